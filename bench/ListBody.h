#pragma once
// A peer's list body for the benchmarks: the generated library's tracks,
// written as a node writes its list and deflated as they are written, so
// neither the library nor the text is ever held whole.
#include <zlib.h>

#include <cstddef>
#include <string>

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

// The list body of `tracks` generated tracks, deflated as it is written, so
// neither the library nor the text is ever held whole.
inline Body makeBody(int tracks) {
    Body body;
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::string out(1 << 16, '\0');
    auto pump = [&](const std::string& text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            body.compressed.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    seedRandom15(1700000000);
    LibraryGenerator library;
    MemoryOutStream chunk;
    for (int i = 0; i < tracks; ++i) {
        Track t = library.next();
        writeListEntry(chunk, makeFileToken(t.file, i), t.title.empty() ? t.file : t.title, t.artist, t.album);
        if (i % 1000 == 999 || i == tracks - 1) {
            std::string text = chunk.take();
            body.textSize += text.size();
            pump(text, i == tracks - 1 ? Z_FINISH : Z_NO_FLUSH);
        }
    }
    deflateEnd(&z);
    body.compressed.shrink_to_fit();
    return body;
}

}  // namespace svx::bench
