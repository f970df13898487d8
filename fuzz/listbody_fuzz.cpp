// A list body as received: zlib data straight from a peer, damaged,
// truncated or inflating far past its size.
#include "fuzz/ListChecks.h"

using namespace svx;

// Small, so a body that inflates to the default limit does not slow the run.
constexpr std::size_t TEXT_LIMIT = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(fuzz::asText(data, size));
    fuzz::parseAndCheck(body, TEXT_LIMIT, 10000);
    return 0;
}
