// A peer's details body.
#include "node/ServerDetails.h"
#include "fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svx::NodeRecord record;
    svx::readServerDetails(std::string(svx::fuzz::asText(data, size)), record);
    // Every playlist pair costs at least two bytes of body.
    FUZZ_CHECK(record.playlists.size() <= size / 2);
    return 0;
}
