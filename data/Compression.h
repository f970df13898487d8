#pragma once
// zlib framing of list bodies and playlist files (zlib format, RFC 1950).
// Both functions touch only their arguments and may run on any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace svx {

// The most text decompressStream produces by default. A list body comes from
// a peer we do not control, and a few kilobytes of deflate data can inflate
// to gigabytes (a zip bomb); 128 MiB holds well over a million tracks, yet
// stays far from the address space of our 32-bit Windows build.
inline constexpr std::size_t MAX_LIST_TEXT = 128u * 1024 * 1024;

// Compresses the rest of `src` into `dst` at the default level, in 4096-byte
// chunks, and flushes `dst`. Returns 0 on success or the non-zero status of
// deflateEnd, which is logged as "Compressing file, ZLibError: <code>". A
// StreamError of either stream is logged as "Compressing Stream : <message>"
// and returns Z_ERRNO. `logError` is called on this thread.
int compressStream(InStream& src, OutStream& dst, const std::function<void(const std::string&)>& logError);

// Inflates the zlib stream in `src` into `dst` and flushes `dst`, stopping
// after `outputLimit` bytes. Damaged or truncated input ends early; what was
// inflated up to then is still written and nothing is logged. The status
// tells whether the text is whole: Z_OK for a complete stream, Z_BUF_ERROR
// when output was cut at `outputLimit`, Z_DATA_ERROR when the input was
// damaged or ended early, Z_ERRNO when a stream threw StreamError.
int decompressStream(InStream& src, OutStream& dst, std::size_t outputLimit = MAX_LIST_TEXT);

// As decompressStream, from a body in memory: the same text, handed to `sink`
// piece by piece as it is inflated, and the same status. Whatever `sink`
// throws reaches the caller.
int decompressTo(std::string_view body, const std::function<void(std::string_view)>& sink,
                 std::size_t outputLimit = MAX_LIST_TEXT);

// As decompressTo, collecting the text in `text` (replaced).
int decompressText(std::string_view body, std::string& text, std::size_t outputLimit = MAX_LIST_TEXT);

}  // namespace svx
