#include "library/Thumbnails.h"

#include <spng.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "data/TrackInfo.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace svx {

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3
};

bool isJpeg(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }
bool isPng(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8); }

// Whether the JPEG's frame is progressive (SOF2, or SOF6/10/14): the
// decoder then holds every coefficient of the whole picture at once.
bool isProgressive(std::string_view b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) return false;
        unsigned char marker = static_cast<unsigned char>(b[i + 1]);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return true;
        if (marker == 0xDA) return false;  // the first scan: no progressive frame before it
        std::size_t length = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        i += 2 + length;
    }
    return false;
}

using TjHandle = std::unique_ptr<void, int (*)(tjhandle)>;

std::optional<Image> decodeJpeg(std::string_view b, std::string& problem, const PictureLimits& limits) {
    TjHandle tj(tjInitDecompress(), tjDestroy);
    if (!tj) {
        problem = "no JPEG decoder";
        return std::nullopt;
    }
    auto* data = reinterpret_cast<const unsigned char*>(b.data());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, b.size(), &width, &height, &subsampling, &colorspace) != 0) {
        problem = std::string("damaged JPEG: ") + tjGetErrorStr2(tj.get());
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || width > limits.maxSide || height > limits.maxSide) {
        problem = "JPEG of " + std::to_string(width) + "x" + std::to_string(height) + " px";
        return std::nullopt;
    }
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        problem = "CMYK JPEG";
        return std::nullopt;
    }
    const std::size_t components = colorspace == TJCS_GRAY ? 1 : 3;
    if (isProgressive(b) &&
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * components * 2 > limits.maxDecodedBytes) {
        problem = "progressive JPEG above the decoder's memory budget";
        return std::nullopt;
    }
    // The smallest scaled decode still at least the large thumbnail.
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    int bestLong = std::max(width, height);
    for (int i = 0; factors && i < count; ++i) {
        int w = TJSCALED(width, factors[i]);
        int h = TJSCALED(height, factors[i]);
        int longSide = std::max(w, h);
        if (longSide >= std::min(ART_LARGE, std::max(width, height)) && longSide < bestLong) {
            best = factors[i];
            bestLong = longSide;
        }
    }
    Image image;
    image.width = TJSCALED(width, best);
    image.height = TJSCALED(height, best);
    std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    if (size > limits.maxDecodedBytes) {
        problem = "JPEG above the decoder's memory budget";
        return std::nullopt;
    }
    image.rgb.resize(size);
    // A warning (a truncated stream, a damaged scan) is a refusal, and the
    // scans of a progressive picture are bounded.
    if (tjDecompress2(tj.get(), data, b.size(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        problem = std::string("damaged JPEG: ") + tjGetErrorStr2(tj.get());
        return std::nullopt;
    }
    return image;
}

std::optional<Image> decodePng(std::string_view b, std::string& problem, const PictureLimits& limits) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) {
        problem = "no PNG decoder";
        return std::nullopt;
    }
    spng_set_image_limits(ctx.get(), static_cast<std::uint32_t>(limits.maxSide),
                          static_cast<std::uint32_t>(limits.maxSide));
    // Ancillary chunks (text, ICC profiles) are never needed: keep them small.
    spng_set_chunk_limits(ctx.get(), 1u << 20, 4u << 20);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_png_buffer(ctx.get(), b.data(), b.size());
    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) {
        problem = std::string("PNG refused: ") + spng_strerror(rc);
        return std::nullopt;
    }
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) != 0 || size > limits.maxDecodedBytes) {
        problem = "PNG of " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
                  " px above the decoder's memory budget";
        return std::nullopt;
    }
    Image image;
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    image.rgb.resize(size);
    if (int rc = spng_decode_image(ctx.get(), image.rgb.data(), size, SPNG_FMT_RGB8, 0); rc != 0) {
        problem = std::string("damaged PNG: ") + spng_strerror(rc);
        return std::nullopt;
    }
    return image;
}

// An area average: each output pixel is the mean of the input pixels it covers.
Image shrink(const Image& in, int longSide) {
    int inLong = std::max(in.width, in.height);
    if (inLong <= longSide) return in;
    Image out;
    // Rounded, so that a 512 x 341 picture makes 96 x 64, not 96 x 63.
    out.width = std::max(1, static_cast<int>((static_cast<long>(in.width) * longSide + inLong / 2) / inLong));
    out.height = std::max(1, static_cast<int>((static_cast<long>(in.height) * longSide + inLong / 2) / inLong));
    out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.width) * 3);
    std::vector<std::uint32_t> columnOf(in.width);
    for (int x = 0; x < in.width; ++x)
        columnOf[x] = static_cast<std::uint32_t>(static_cast<long>(x) * out.width / in.width);
    int y0 = 0;
    for (int oy = 0; oy < out.height; ++oy) {
        int y1 = static_cast<int>(static_cast<long>(oy + 1) * in.height / out.height);
        std::fill(sums.begin(), sums.end(), 0);
        std::vector<std::uint32_t> counts(out.width, 0);
        for (int y = y0; y < y1; ++y) {
            const unsigned char* row = &in.rgb[static_cast<std::size_t>(y) * in.width * 3];
            for (int x = 0; x < in.width; ++x) {
                std::uint32_t ox = columnOf[x];
                sums[ox * 3] += row[x * 3];
                sums[ox * 3 + 1] += row[x * 3 + 1];
                sums[ox * 3 + 2] += row[x * 3 + 2];
                ++counts[ox];
            }
        }
        unsigned char* dst = &out.rgb[static_cast<std::size_t>(oy) * out.width * 3];
        for (int ox = 0; ox < out.width; ++ox) {
            std::uint32_t n = std::max<std::uint32_t>(1, counts[ox]);
            for (int c = 0; c < 3; ++c) dst[ox * 3 + c] = static_cast<unsigned char>((sums[ox * 3 + c] + n / 2) / n);
        }
        y0 = y1;
    }
    return out;
}

// Plain JFIF: the encoder writes no EXIF, ICC or comment.
std::optional<std::string> encodeJpeg(const Image& image, std::string& problem) {
    TjHandle tj(tjInitCompress(), tjDestroy);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!tj || tjCompress2(tj.get(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB, &buffer, &size,
                           TJSAMP_420, 85, 0) != 0) {
        problem = "cannot encode the thumbnail";
        if (buffer) tjFree(buffer);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return out;
}

bool writeWhole(const std::string& path, const std::string& bytes) {
    try {
        AtomicFileWriter out(path);
        out.write(bytes);
        out.commit();
        return true;
    } catch (const StreamError&) {
        return false;
    }
}

}  // namespace

std::string pictureKey(std::string_view bytes) {
    XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

std::optional<Thumbnails> makeThumbnails(std::string_view picture, std::string& problem,
                                         const PictureLimits& limits) {
    if (picture.size() > limits.maxBytes) {
        problem = "picture of " + std::to_string(picture.size()) + " bytes";
        return std::nullopt;
    }
    std::optional<Image> image;
    if (isJpeg(picture)) {
        image = decodeJpeg(picture, problem, limits);
    } else if (isPng(picture)) {
        image = decodePng(picture, problem, limits);
    } else {
        problem = "not a JPEG or PNG picture";
    }
    if (!image) return std::nullopt;
    Image large = shrink(*image, ART_LARGE);
    image.reset();
    Image small = shrink(large, ART_SMALL);
    auto largeJpeg = encodeJpeg(large, problem);
    auto smallJpeg = encodeJpeg(small, problem);
    if (!largeJpeg || !smallJpeg) return std::nullopt;
    return Thumbnails{std::move(*smallJpeg), std::move(*largeJpeg)};
}

std::string thumbnailPath(const std::string& artDir, const std::string& key, int size) {
    return artDir + "/" + key + "-" + std::to_string(size) + ".jpg";
}

StoredPicture storeThumbnails(std::string_view picture, const std::string& key, const std::string& artDir,
                              std::string& problem, const PictureLimits& limits) {
    std::string smallPath = thumbnailPath(artDir, key, ART_SMALL);
    std::string largePath = thumbnailPath(artDir, key, ART_LARGE);
    if (fileExists(smallPath) && fileExists(largePath)) return StoredPicture::Stored;
    auto thumbs = makeThumbnails(picture, problem, limits);
    if (!thumbs) return StoredPicture::Refused;
    // The large one first: the small one's presence says both are there.
    if (!writeWhole(largePath, thumbs->large) || !writeWhole(smallPath, thumbs->small)) {
        problem = "cannot write thumbnails in " + artDir;
        ::unlink(largePath.c_str());
        return StoredPicture::Refused;
    }
    return StoredPicture::Stored;
}

}  // namespace svx
