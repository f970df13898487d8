// Base64 as read from Basic credentials, the passwords file and details.
#include "fuzz/FuzzKit.h"
#include "data/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = svx::fuzz::asText(data, size);
    std::string decoded = svx::base64Decode(bytes);
    FUZZ_CHECK(decoded.size() <= (size + 3) / 4 * 3);
    // Whatever we write, we read back, with or without line breaks.
    FUZZ_CHECK(svx::base64Decode(svx::base64Encode(bytes, true)) == bytes);
    FUZZ_CHECK(svx::base64Decode(svx::base64Encode(bytes, false)) == bytes);
    return 0;
}
