#pragma once
// A peer's list body for the benchmarks: the generated library's tracks,
// written as a node writes its list and deflated as they are written, so
// neither the library nor the text is ever held whole.
#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "BenchLibrary.h"
#include "data/FileToken.h"
#include "data/ListWriter.h"
#include "platform/Random15.h"
#include "platform/Stream.h"

namespace svx::bench {

struct Body {
    std::string compressed;
    std::size_t textSize = 0;
};

// Deflates text handed to it piece by piece into one zlib stream.
class StreamDeflater {
public:
    explicit StreamDeflater(int level) { deflateInit(&z_, level); }
    ~StreamDeflater() { deflateEnd(&z_); }
    StreamDeflater(const StreamDeflater&) = delete;
    StreamDeflater& operator=(const StreamDeflater&) = delete;

    // `last` ends the stream.
    void add(std::string_view text, bool last) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        do {
            z_.next_out = reinterpret_cast<Bytef*>(out_.data());
            z_.avail_out = static_cast<uInt>(out_.size());
            deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            compressed_.append(out_.data(), out_.size() - z_.avail_out);
        } while (z_.avail_out == 0);
    }
    std::string take() {
        compressed_.shrink_to_fit();
        return std::move(compressed_);
    }

private:
    z_stream z_{};
    std::string out_ = std::string(1 << 16, '\0');
    std::string compressed_;
};

// The list body of `tracks` generated tracks, deflated at `level` as it is
// written, so neither the library nor the text is ever held whole. `seed`
// and `skip` (tracks of the library passed over first) make other bodies.
inline Body makeBody(int tracks, int level = Z_DEFAULT_COMPRESSION, unsigned seed = 1700000000, unsigned skip = 0) {
    Body body;
    StreamDeflater deflater(level);
    seedRandom15(seed);
    LibraryGenerator library;
    for (; skip > 0; --skip) library.next();
    MemoryOutStream chunk;
    for (int i = 0; i < tracks; ++i) {
        Track t = library.next();
        writeListEntry(chunk, makeFileToken(t.file, i), t.title.empty() ? t.file : t.title, t.artist, t.album);
        if (i % 1000 == 999 || i == tracks - 1) {
            std::string text = chunk.take();
            body.textSize += text.size();
            deflater.add(text, i == tracks - 1);
        }
    }
    if (tracks <= 0) deflater.add("", true);
    body.compressed = deflater.take();
    return body;
}

}  // namespace svx::bench
