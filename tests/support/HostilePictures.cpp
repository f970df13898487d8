/*
 * Produces picture files for decoder tests: plausible JPEGs and PNGs from a seeded pseudo-random
 * gradient, and variants with a GPS Exif block, impossible dimensions, a decompression bomb, a
 * truncated stream or CMYK progressive coding. mp3With embeds such pictures as APIC frames in an
 * ID3v2.3 tag followed by ten silent MPEG frames. JPEGs come from libjpeg-turbo's compressor; PNGs
 * are assembled by hand from zlib-compressed scanlines and CRC-checked chunks.
 */
#include "HostilePictures.h"
#include "HostileFiles.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace svx::test {

namespace {

std::string encode(const std::vector<unsigned char>& pixels, int width, int height, int format, int flags) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Pitch 0 lets turbojpeg work out the row length from width and format; 4:2:0 subsampling at
    // quality 90.
    int rc = tjCompress2(tj, pixels.data(), width, 0, height, format, &out, &size, TJSAMP_420, 90, flags);
    // The handle is freed before the result is checked, so a failed compress does not leak it; out
    // is freed once copied.
    tjDestroy(tj);
    if (rc != 0) throw std::runtime_error("tjCompress2 failed");
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    return jpeg;
}

std::vector<unsigned char> gradient(int width, int height, int channels, int seed) {
    std::vector<unsigned char> p(static_cast<std::size_t>(width) * height * channels);
    // The seed only starts a linear congruential sequence, so the same seed always gives the same
    // pixels and the files are reproducible.
    std::uint32_t noise = static_cast<std::uint32_t>(seed) * 2654435761u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1103515245u + 12345u;
                p[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<unsigned char>((x * 255 / width + y * 255 / height * c + (noise >> 28)) & 0xFF);
            }
    return p;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string typed = type + data;
    // The CRC covers the type and the data but not the length, which is why typed is hashed as one
    // string.
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + typed +
           bigEndian32(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

std::string png(int width, int height, int colourType, const std::string& raw) {
    uLongf size = compressBound(raw.size());
    std::string idat(size, '\0');
    // The whole raw scanline buffer becomes one zlib stream in a single IDAT; size is trimmed to
    // the compressed length.
    compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    idat.resize(size);
    std::string ihdr = bigEndian32(static_cast<std::uint32_t>(width)) + bigEndian32(static_cast<std::uint32_t>(height)) +
                       std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

std::string id3Frame(const std::string& id, const std::string& body) {
    // The size excludes this 10-byte header and is plain big-endian as in version 2.3; two zero
    // flag bytes follow.
    return id + bigEndian32(static_cast<std::uint32_t>(body.size())) + std::string(2, '\0') + body;
}

std::string apic(const std::string& data, int type) {
    // Latin-1 encoding byte, MIME type, picture type, an empty description ended by its zero byte,
    // then the picture data.
    return id3Frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') +
                                std::string(1, static_cast<char>(type)) + std::string(1, '\0') + data);
}

}  // namespace

std::string testJpeg(int width, int height, bool exif, int seed) {
    std::string jpeg = encode(gradient(width, height, 3, seed), width, height, TJPF_RGB, 0);
    if (!exif) return jpeg;
    // "Exif\0\0", a little-endian TIFF head, one IFD entry pointing at a GPS IFD.
    std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string("\x01\0", 2) +
                       std::string("\x25\x88\x04\0\x01\0\0\0\x1A\0\0\0", 12) + std::string(4, '\0') +
                       std::string("\x01\0\x01\0\x02\0\x02\0\0\0N\0\0\0\0\0", 16);
    std::string body = std::string("Exif\0\0", 6) + tiff;
    // The segment length is big-endian and counts its own two bytes but not the FF E1 marker.
    std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>((body.size() + 2) >> 8) +
                       static_cast<char>((body.size() + 2) & 0xFF) + body;
    // The APP1 segment is placed right after the two-byte start-of-image marker.
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

std::string testPng(int width, int height) {
    std::vector<unsigned char> p = gradient(width, height, 3, 7);
    std::string raw;
    // Each row is one filter byte and width*3 colour bytes.
    raw.reserve(static_cast<std::size_t>(width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        // Filter type 0: the row is stored unfiltered.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&p[static_cast<std::size_t>(y) * width * 3]), width * 3);
    }
    return png(width, height, 2, raw);
}

std::string hugeHeaderJpeg() {
    std::string jpeg = testJpeg(16, 16);
    // The baseline frame header: FF C0, length, precision, height, width.
    std::size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos) throw std::runtime_error("no SOF0");
    // Bytes 5 to 8 after the marker are the height and width; all FF states 65535 by 65535 for a
    // 16 by 16 scan.
    jpeg[sof + 5] = jpeg[sof + 6] = jpeg[sof + 7] = jpeg[sof + 8] = '\xFF';
    return jpeg;
}

std::string pngBomb() {
    const int side = 10000;
    // Colour type 0 at depth 8 is one grey byte per pixel plus a filter byte per row, so 10001 *
    // 10000 zero bytes, about 100 MB, shrink to a small IDAT.
    return png(side, side, 0, std::string(static_cast<std::size_t>(side + 1) * side, '\0'));
}

std::string truncatedJpeg() {
    std::string jpeg = testJpeg(800, 600);
    // Keeping the first half cuts the data off partway and drops the end-of-image marker.
    return jpeg.substr(0, jpeg.size() / 2);
}

std::string cmykProgressiveJpeg() {
    return encode(gradient(256, 256, 4, 3), 256, 256, TJPF_CMYK, TJFLAG_PROGRESSIVE);
}

std::string mp3With(const Mp3Fields& f) {
    auto text = [](const char* id, const std::string& value) {
        // An empty value gives no frame; a present one gets a Latin-1 encoding byte.
        return value.empty() ? std::string() : id3Frame(id, std::string(1, '\0') + value);
    };
    std::string frames = text("TIT2", f.title) + text("TRCK", f.track) + text("TPOS", f.disc) + text("TYER", f.year) +
                         text("TCON", f.genre);
    // The type-0 picture comes before the main one, so a reader that takes the first APIC gets the
    // wrong picture when both are set.
    if (!f.otherPicture.empty()) frames += apic(f.otherPicture, 0);
    if (!f.picture.empty()) frames += apic(f.picture, f.pictureType);
    // Version 3, revision 0, no flags, then the synchsafe size of the frames alone.
    std::string head = std::string("ID3\x03\0\0", 6) + synchsafe(static_cast<std::uint32_t>(frames.size()));
    // Ten MPEG-1 layer III frames of silence, 128 kbit/s, 44.1 kHz.
    std::string mpeg;
    for (int i = 0; i < 10; ++i) {
        std::string frame = "\xFF\xFB\x90\x64";
        frame.resize(417, '\0');
        mpeg += frame;
    }
    return head + frames + mpeg;
}

}  // namespace svx::test
