// The start offset of a Range header value.
#include "fuzz/FuzzKit.h"
#include "platform/Error.h"
#include "server/FileFetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // The text ends at the first '-', so no start is ever negative.
        FUZZ_CHECK(svx::parseRangeStart(svx::fuzz::asText(data, size)) >= 0);
    } catch (const svx::Error&) {
        // Not a number, or too large: the client gets 404.
    }
    return 0;
}
