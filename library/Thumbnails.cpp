#include "library/Thumbnails.h"

#include <spng.h>
#include <turbojpeg.h>
#include <sys/stat.h>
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
    // scans of a progressive picture are bounded. The fast transform's
    // error is lost in the shrinking.
    if (tjDecompress2(tj.get(), data, b.size(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_FASTDCT) != 0) {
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

// Both sides halved, each output pixel the mean of a 2 x 2 block: the cheap
// first steps of a large reduction. An odd last row or column is dropped.
Image halve(const Image& in) {
    Image out;
    out.width = in.width / 2;
    out.height = in.height / 2;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    const std::size_t inStride = static_cast<std::size_t>(in.width) * 3;
    for (int oy = 0; oy < out.height; ++oy) {
        const unsigned char* a = &in.rgb[static_cast<std::size_t>(oy) * 2 * inStride];
        const unsigned char* b = a + inStride;
        unsigned char* dst = &out.rgb[static_cast<std::size_t>(oy) * out.width * 3];
        for (int ox = 0; ox < out.width; ++ox, a += 6, b += 6, dst += 3) {
            dst[0] = static_cast<unsigned char>((a[0] + a[3] + b[0] + b[3] + 2) >> 2);
            dst[1] = static_cast<unsigned char>((a[1] + a[4] + b[1] + b[4] + 2) >> 2);
            dst[2] = static_cast<unsigned char>((a[2] + a[5] + b[2] + b[5] + 2) >> 2);
        }
    }
    return out;
}

// An area average to width x height: each output pixel is the mean of the
// input pixels that fall in it.
Image average(const Image& in, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // Input columns [columnStart[ox], columnStart[ox + 1]) make output column ox.
    std::vector<int> columnStart(width + 1);
    for (int ox = 0; ox <= width; ++ox)
        columnStart[ox] = static_cast<int>((static_cast<long>(ox) * in.width + width - 1) / width);
    // Multiplied by, not divided: a division for each byte of the output
    // cost more than everything else the averaging does.
    std::vector<double> columnShare(width);
    for (int ox = 0; ox < width; ++ox) columnShare[ox] = 1.0 / std::max(1, columnStart[ox + 1] - columnStart[ox]);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
    int y0 = 0;
    for (int oy = 0; oy < height; ++oy) {
        int y1 = static_cast<int>(static_cast<long>(oy + 1) * in.height / height);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const unsigned char* row = &in.rgb[static_cast<std::size_t>(y) * in.width * 3];
            for (int ox = 0; ox < width; ++ox) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (int x = columnStart[ox]; x < columnStart[ox + 1]; ++x) {
                    r += row[x * 3];
                    g += row[x * 3 + 1];
                    b += row[x * 3 + 2];
                }
                sums[ox * 3] += r;
                sums[ox * 3 + 1] += g;
                sums[ox * 3 + 2] += b;
            }
        }
        unsigned char* dst = &out.rgb[static_cast<std::size_t>(oy) * width * 3];
        const double rowShare = 1.0 / std::max(1, y1 - y0);
        for (int ox = 0; ox < width; ++ox) {
            const double share = columnShare[ox] * rowShare;
            for (int c = 0; c < 3; ++c)
                dst[ox * 3 + c] = static_cast<unsigned char>(std::min(255.0, sums[ox * 3 + c] * share + 0.5));
        }
        y0 = y1;
    }
    return out;
}

// `in` reduced to `longSide` px on its long side (never enlarged): halved
// while it stays at least the size asked for, then area-averaged. The
// halving costs a fraction of the averaging per pixel and leaves it a
// quarter of the pixels each time.
Image shrink(const Image& in, int longSide) {
    int inLong = std::max(in.width, in.height);
    if (inLong <= longSide) return in;
    // Rounded, so that a 512 x 341 picture makes 96 x 64, not 96 x 63.
    int width = std::max(1, static_cast<int>((static_cast<long>(in.width) * longSide + inLong / 2) / inLong));
    int height = std::max(1, static_cast<int>((static_cast<long>(in.height) * longSide + inLong / 2) / inLong));
    if (in.width / 2 < width || in.height / 2 < height)
        return in.width == width && in.height == height ? in : average(in, width, height);
    Image half = halve(in);
    while (half.width / 2 >= width && half.height / 2 >= height) half = halve(half);
    return average(half, width, height);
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

// A temporary name of this process's, then a rename: a reader never sees
// half a file, and two tag readers making the same cover do not write into
// one temporary file. No fsync: a thumbnail lost to a power cut is made
// again (an empty file counts as missing), and two hundred syncs would cost
// a first scan seconds.
bool writeWhole(const std::string& path, const std::string& bytes) {
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    try {
        {
            FileOutStream out(temp, FileOutStream::Mode::Truncate);
            out.write(bytes);
            out.close();
        }
        if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    } catch (const StreamError&) {
    }
    ::unlink(temp.c_str());
    return false;
}

bool present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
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
    if (present(smallPath) && present(largePath)) return StoredPicture::Stored;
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
