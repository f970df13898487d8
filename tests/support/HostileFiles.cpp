/*
 * Builds ID3v2-tagged MP3s and nested MP4 box streams in memory from small helpers: frame prefixes
 * a body with its ID, a size and two flag bytes, tag wraps frames in the ID3 header with a
 * synchsafe total size, and box prefixes a body with a big-endian length that counts its own eight
 * header bytes. The public generators add one silent MPEG frame so the result still looks like a
 * playable file. Sizes are written from the outside in, so each container's length covers
 * everything nested inside it.
 */
#include "HostileFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace svx::test {

std::string bigEndian32(std::uint32_t v) {
    // Each cast keeps only the low eight bits of its shift, so 0x01020304 becomes the bytes 01 02
    // 03 04.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string synchsafe(std::uint32_t v) {
    // Seven bits per byte with the top bit clear: 200 becomes 00 00 01 48. Bits above the 28th are
    // dropped.
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

namespace {

std::string frame(const std::string& id, const std::string& body, int version = 3, char flags2 = 0) {
    // Version 4 writes the size synchsafe, any other version plain big-endian; the first flag byte
    // is always zero and flags2 is the second.
    return id + (version == 4 ? synchsafe(static_cast<std::uint32_t>(body.size())) : bigEndian32(body.size())) +
           std::string(1, '\0') + std::string(1, flags2) + body;
}

std::string textFrame(const std::string& id, const std::string& text, int version = 3) {
    // The leading zero is the text-encoding byte, which selects Latin-1.
    return frame(id, std::string(1, '\0') + text, version);
}

std::string tag(const std::string& frames, int version = 3) {
    // The two zero bytes after the version are the revision and the header flags; the size counts
    // the frames only, not this header.
    return std::string("ID3") + static_cast<char>(version) + std::string(2, '\0') +
           synchsafe(static_cast<std::uint32_t>(frames.size())) + frames;
}

// One MPEG-1 layer III frame, 128 kbit/s, 44.1 kHz, of silence.
std::string mpegFrame() {
    std::string f = "\xFF\xFB\x90\x64";
    f.resize(417, '\0');
    return f;
}

std::string deflate(const std::string& in) {
    // compressBound gives the worst-case output size; compress2 writes the real size back into
    // size, which then trims out.
    uLongf size = compressBound(in.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size(),
                  9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string box(const std::string& type, const std::string& body) {
    // The length includes the 8-byte header, so an empty body gives a box length of 8.
    return bigEndian32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}

}  // namespace

std::string taggedMp3(const std::string& title, const std::string& artist, const std::string& album) {
    std::string frames = textFrame("TIT2", title);
    // An empty artist or album is left out, while the title frame is always written, even when
    // empty.
    if (!artist.empty()) frames += textFrame("TPE1", artist);
    if (!album.empty()) frames += textFrame("TALB", album);
    return tag(frames) + mpegFrame();
}

std::string taggedMp3Utf8(const std::string& title, const std::string& artist, const std::string& album) {
    // Each text starts with encoding byte 3, and all three frames are written even when their text
    // is empty.
    auto utf8Frame = [](const char* id, const std::string& text) { return frame(id, "\x03" + text, 4); };
    return tag(utf8Frame("TIT2", title) + utf8Frame("TPE1", artist) + utf8Frame("TALB", album), 4) + mpegFrame();
}

std::string compressedTitleMp3(std::size_t textBytes, int version) {
    // The leading zero is the encoding byte, so the inflated body is textBytes + 1 bytes, the
    // length the field below states.
    std::string text = std::string(1, '\0') + std::string(textBytes, 'A');
    // Length before compression, then the zlib stream; the flags say
    // compressed (2.3: 0x80; 2.4: 0x08 with the data length flag 0x01).
    std::string lengthField = version == 4 ? synchsafe(static_cast<std::uint32_t>(text.size()))
                                           : bigEndian32(static_cast<std::uint32_t>(text.size()));
    std::string body = lengthField + deflate(text);
    char flags = version == 4 ? 0x09 : static_cast<char>(0x80);
    return tag(frame("TIT2", body, version, flags) + textFrame("TPE1", "Bomb artist", version), version) + mpegFrame();
}

std::string compressedPicturesMp3(std::size_t pictureBytes, int count) {
    // Deflated as a stream, so that making it costs no more memory than
    // reading it should.
    const std::string head("\0image/jpeg\0\x03\0\xFF\xD8\xFF\xE0", 18);
    const std::string zeros(1u << 16, '\0');
    // The stated length is the inflated size: the head plus the zeros, less the four JPEG bytes
    // already in the head, so the picture data totals pictureBytes; pictureBytes is expected to be
    // at least 4.
    std::string packed = bigEndian32(static_cast<std::uint32_t>(head.size() + pictureBytes - 4));
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    char out[1u << 16];
    std::size_t left = pictureBytes - 4;
    // Deflates n bytes of in into packed, emptying out in 64 KiB pieces until a pass leaves room
    // in out, meaning deflate has nothing more to give for this input.
    auto feed = [&](const std::string& in, std::size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, head.size(), Z_NO_FLUSH);
    while (left > 0) {
        std::size_t n = std::min(left, zeros.size());
        left -= n;
        // Only the last chunk is fed with Z_FINISH, which closes the zlib stream.
        feed(zeros, n, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    std::string frames;
    // The same compressed body is reused for every frame, with flag byte 0x80 marking it
    // compressed for version 2.3.
    for (int i = 0; i < count; ++i) frames += frame("APIC", packed, 3, static_cast<char>(0x80));
    return tag(frames + textFrame("TIT2", "After the pictures")) + mpegFrame();
}

std::string nestedChaptersMp3(int depth, bool tableOfContents) {
    // CHAP: element ID, four 32-bit times, embedded frames. CTOC: element
    // ID, flags, a child count of 0, embedded frames.
    const std::string head =
        tableOfContents ? std::string("t\0\x03\x00", 4) : std::string("c\0", 2) + std::string(16, '\0');
    const std::string innermost = textFrame("TIT2", "Innermost");
    // Written from the outside in, each frame's size counting all inside it.
    std::string frames = textFrame("TIT2", "Outer title");
    frames.reserve(frames.size() + static_cast<std::size_t>(depth) * (10 + head.size()) + innermost.size());
    for (int level = depth; level > 0; --level) {
        // A level's body holds its own head plus everything deeper: level heads, level-1 frame
        // headers of 10 bytes, and the innermost frame. With CHAP's 18-byte head, level 2 states
        // 2*18 + 10 + the innermost size.
        std::size_t body = static_cast<std::size_t>(level) * head.size() +
                           static_cast<std::size_t>(level - 1) * 10 + innermost.size();
        // Only a frame header and head are appended per level; the single innermost TIT2 then
        // completes every level at once.
        frames += (tableOfContents ? "CTOC" : "CHAP") + bigEndian32(static_cast<std::uint32_t>(body)) +
                  std::string(2, '\0') + head;
    }
    frames += innermost;
    return tag(frames) + mpegFrame();
}

std::string nestedMoovM4a(int depth) {
    std::string out = box("ftyp", std::string("M4A \0\0\0\0M4A mp42isom", 20));
    const std::string innermost = box("free", "");
    out.reserve(out.size() + static_cast<std::size_t>(depth) * 8 + innermost.size());
    for (int level = depth; level > 0; --level)
        out += bigEndian32(static_cast<std::uint32_t>(level * 8 + innermost.size())) + "moov";
    return out + innermost;
}

}  // namespace svx::test
