// The Content-Range and Content-Length values `get` reads from a peer.
#include "fuzz/FuzzKit.h"
#include "cli/DownloadReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = svx::fuzz::asText(data, size);
    if (auto range = svx::parseContentRange(text)) {
        // Whatever is taken leaves no sum of two able to overflow, and a
        // range always lies inside its total.
        FUZZ_CHECK(range->total <= svx::MAX_DOWNLOAD_SIZE);
        FUZZ_CHECK(range->unsatisfied ? range->total >= 0
                                      : 0 <= range->start && range->start <= range->end &&
                                            range->end <= svx::MAX_DOWNLOAD_SIZE &&
                                            (range->total < 0 || range->end < range->total));
    }
    if (auto length = svx::parseDownloadSize(text)) FUZZ_CHECK(0 <= *length && *length <= svx::MAX_DOWNLOAD_SIZE);
    return 0;
}
