// The thumbnail maker over any bytes: whatever it accepts comes out as two
// JPEGs within their sizes; whatever it refuses says why; and nothing
// crashes, hangs or holds more than the decoder's budget (set low here, so
// that the fuzzer's memory limit would catch a decode past it).
#include <turbojpeg.h>

#include "data/TrackInfo.h"
#include "fuzz/FuzzKit.h"
#include "library/Thumbnails.h"

using namespace svx;

namespace {

bool jpegWithin(const std::string& jpeg, int longSide) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h, &sub,
                                  &cs) == 0;
    tjDestroy(tj);
    return ok && w > 0 && h > 0 && w <= longSide && h <= longSide && (w == longSide || h == longSide || w < longSide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PictureLimits limits;
    limits.maxSide = 4096;
    limits.maxDecodedBytes = 32u << 20;
    std::string problem;
    auto thumbs = makeThumbnails(fuzz::asText(data, size), problem, limits);
    if (!thumbs) {
        FUZZ_CHECK(!problem.empty());
        return 0;
    }
    FUZZ_CHECK(jpegWithin(thumbs->large, ART_LARGE));
    FUZZ_CHECK(jpegWithin(thumbs->small, ART_SMALL));
    FUZZ_CHECK(thumbs->large.find("Exif") == std::string::npos);
    return 0;
}
