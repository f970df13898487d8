#pragma once
// Defuses an ID3v2 tag body before the tag library parses it. The library
// inflates a compressed frame whole (a 51 KB frame can become a 50 MiB
// title) and parses chapter frames (CHAP, CTOC) inside chapter frames by
// recursion, so a tag nested 20,000 deep overflows the stack. The node
// needs neither chapters nor more than a few KiB of any frame, so:
// - a compressed frame is inflated here to at most MAX_INFLATED_FRAME bytes
//   (a picture to at most MAX_INFLATED_PICTURES, below) and put back
//   uncompressed in its place;
// - a chapter frame is replaced by an empty one, without embedded frames.
// Every other byte stays as it was; the body may grow or shrink, and the
// library walks the frames of the body it is given.
#include <cstddef>

namespace TagLib {
class ByteVector;
namespace ID3v2 {
class Header;
}
}  // namespace TagLib

namespace svx {

// Enough for a text of 1023 bytes of UTF-8 in any of the tag's encodings.
inline constexpr std::size_t MAX_INFLATED_FRAME = 4096;
// A compressed picture frame (APIC) is inflated whole, up to its stated
// length: cut at MAX_INFLATED_FRAME a cover would be lost. All of a tag's
// pictures together get at most this much: the largest cover the reader
// takes (library/Thumbnails.h) with its frame's header.
inline constexpr std::size_t MAX_INFLATED_PICTURES = (20u << 20) + 4096;

// `body` is the tag after its 10-byte header, `header` that header.
// Rewrites `body` where needed; an odd tag whose frames cannot be
// found the library's way (a version 2.3 tag unsynchronised as a whole that
// holds a compressed or chapter frame) is zeroed whole: no frames.
void sanitizeId3v2Body(TagLib::ByteVector& body, const TagLib::ID3v2::Header& header);

}  // namespace svx
