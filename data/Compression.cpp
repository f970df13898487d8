#include "data/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace svx {

namespace {

constexpr std::size_t CHUNK = 4096;

// The input and output chunks, kept off the stack of the calling thread.
struct ChunkBuffers {
    unsigned char in[CHUNK];
    unsigned char out[CHUNK];
};

// Reads the next input chunk when zlib has used up the last one; false at
// the end of `src`.
bool refill(z_stream& zs, InStream& src, unsigned char* in) {
    if (zs.avail_in > 0) return true;
    std::size_t n = src.read(reinterpret_cast<char*>(in), CHUNK);
    if (n == 0) return false;
    zs.next_in = in;
    zs.avail_in = static_cast<uInt>(n);
    return true;
}

void resetOutput(z_stream& zs, unsigned char* out) {
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(CHUNK);
}

}  // namespace

int compressStream(InStream& src, OutStream& dst, const std::function<void(const std::string&)>& logError) {
    z_stream zs{};
    int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        logError("Compressing file, ZLibError: " + std::to_string(rc));
        return rc;
    }
    auto buffers = std::make_unique<ChunkBuffers>();
    resetOutput(zs, buffers->out);
    auto drain = [&]() {
        std::size_t produced = CHUNK - zs.avail_out;
        dst.write(reinterpret_cast<const char*>(buffers->out), produced);
        resetOutput(zs, buffers->out);
        return produced;
    };
    try {
        do {
            if (!refill(zs, src, buffers->in)) break;
            rc = deflate(&zs, Z_NO_FLUSH);
            drain();
        } while (rc == Z_OK);
        std::size_t produced;
        do {
            rc = deflate(&zs, Z_FINISH);
            produced = drain();
        } while (produced > 0 && rc == Z_OK);
        dst.flush();
    } catch (const StreamError& e) {
        deflateEnd(&zs);
        logError("Compressing Stream : " + e.message());
        // The output is incomplete; a status of 0 would report it as written.
        return Z_ERRNO;
    }
    rc = deflateEnd(&zs);
    if (rc != Z_OK) logError("Compressing file, ZLibError: " + std::to_string(rc));
    return rc;
}

int decompressStream(InStream& src, OutStream& dst, std::size_t outputLimit) {
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) return rc;
    auto buffers = std::make_unique<ChunkBuffers>();
    resetOutput(zs, buffers->out);
    std::size_t total = 0;
    bool capped = false;
    bool ended = false;
    auto drain = [&]() {
        std::size_t produced = CHUNK - zs.avail_out;
        std::size_t keep = std::min(produced, outputLimit - total);
        dst.write(reinterpret_cast<const char*>(buffers->out), keep);
        total += keep;
        if (keep < produced) capped = true;
        resetOutput(zs, buffers->out);
        return produced;
    };
    try {
        do {
            if (!refill(zs, src, buffers->in)) break;
            rc = inflate(&zs, Z_NO_FLUSH);
            ended = ended || rc == Z_STREAM_END;
            drain();
        } while (rc == Z_OK && !capped);
        std::size_t produced = 0;
        while (!capped) {
            rc = inflate(&zs, Z_FINISH);
            ended = ended || rc == Z_STREAM_END;
            produced = drain();
            // Z_BUF_ERROR with output only means the chunk was full; keep
            // draining. Without output the input is used up or damaged.
            if (produced == 0 || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
        }
        dst.flush();
    } catch (const StreamError&) {
        inflateEnd(&zs);
        return Z_ERRNO;
    }
    inflateEnd(&zs);
    if (capped) return Z_BUF_ERROR;
    return ended ? Z_OK : Z_DATA_ERROR;
}

int decompressTo(std::string_view body, const std::function<void(std::string_view)>& sink,
                 std::size_t outputLimit) {
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) return rc;
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    // Small enough to stay in cache while the sink reads it.
    constexpr std::size_t PIECE = 64 * 1024;
    auto out = std::make_unique<unsigned char[]>(PIECE);
    std::size_t fed = 0;
    std::size_t total = 0;
    for (;;) {
        if (zs.avail_in == 0 && fed < body.size()) {
            // zlib counts in uInt; a larger body is fed in pieces.
            std::size_t piece = std::min<std::size_t>(1u << 30, body.size() - fed);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + fed));
            zs.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (total == outputLimit) {
            // Full: one more byte of output means the text was cut.
            unsigned char probe;
            zs.next_out = &probe;
            zs.avail_out = 1;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (zs.avail_out == 0) return Z_BUF_ERROR;
            return rc == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
        }
        std::size_t room = std::min(PIECE, outputLimit - total);
        zs.next_out = out.get();
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        std::size_t got = room - zs.avail_out;
        total += got;
        if (got > 0) sink(std::string_view(reinterpret_cast<const char*>(out.get()), got));
        if (rc == Z_STREAM_END) return Z_OK;
        // With room to write, anything but progress means the input is
        // used up or damaged.
        if (rc != Z_OK) return Z_DATA_ERROR;
    }
}

int decompressText(std::string_view body, std::string& text, std::size_t outputLimit) {
    text.clear();
    return decompressTo(
        body, [&](std::string_view piece) { text.append(piece); }, outputLimit);
}

}  // namespace svx
