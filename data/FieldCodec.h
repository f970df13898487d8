#pragma once
// The field codec of list bodies and node details: percent-encoding of texts
// into a fixed-size buffer, and the matching lenient decoder.
//
// Texts are C texts: encoding stops at a NUL byte in the input, and a decoded
// NUL (from "%00") ends the decoded text. Both functions are pure and may be
// called from any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/CharSet.h"
#include "platform/Stream.h"

namespace svx {

// Buffer sizes (terminating NUL included) that bound encoded and decoded
// fields; peers rely on them, so they are part of the wire format.
inline constexpr std::size_t LIST_FIELD_BUFFER = 1024;
inline constexpr std::size_t DETAILS_ENCODE_BUFFER = 256;
inline constexpr std::size_t DETAILS_DECODE_BUFFER = 255;

// Tokens of a list body are runs of FIELD_SET bytes separated by runs of
// SEPARATOR_SET bytes.
inline const CharSet FIELD_SET = CharSet::allBut(":");
inline const CharSet SEPARATOR_SET = CharSet::of(":");

// Keeps A-Z, a-z, 0-9, '-', '.', '_' and writes every other byte as '%' and
// two upper-case hex digits. Stops when the room left in a buffer of
// `bufferSize` bytes is 4 or less, so the result is at most bufferSize - 2
// characters; the rest of the input is dropped.
std::string percentEncode(std::string_view in, std::size_t bufferSize);

// '+' becomes a space; '%' and two digits-or-letters become one byte (a
// letter counts its alphabet position plus 10, the sum is taken mod 256);
// any other '%' is kept literally. At most bufferSize - 1 bytes are produced.
std::string percentDecode(std::string_view in, std::size_t bufferSize);

// As percentDecode, into `out`, a buffer of `bufferSize` bytes; returns how
// many bytes were written (no terminating NUL is added).
std::size_t percentDecodeInto(char* out, std::size_t bufferSize, std::string_view in);

// As percentDecode, into `out` (its content replaced, its storage reused).
void percentDecodeTo(std::string& out, std::string_view in, std::size_t bufferSize);

// Writes one list field: the encoding of `text` in a LIST_FIELD_BUFFER, or of
// a single space when `text` is empty, followed by ':'. Throws StreamError
// when the stream does.
void writeListField(OutStream& out, std::string_view text);

}  // namespace svx
