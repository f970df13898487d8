#include "library/Id3v2Sanitizer.h"

#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/tbytevector.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace svx {

namespace {

constexpr unsigned FRAME_HEADER = 10;  // versions 2.3 and 2.4

// The library's own frame header parser, so that frames are found exactly
// where it finds them; it is a protected member of its frame class.
struct FrameAccess : TagLib::ID3v2::Frame {
    using Header = TagLib::ID3v2::Frame::Header;
};
using FrameHeader = FrameAccess::Header;

bool isChapterFrame(const TagLib::ByteVector& id) { return id == "CHAP" || id == "CTOC"; }

// What the library takes for a frame: an ID of four capitals or digits and a
// size that fits in the data left. It stops at the first thing that is not.
bool isFrame(const FrameHeader& h, unsigned left) {
    const TagLib::ByteVector id = h.frameID();
    if (id.size() != 4) return false;
    for (char c : id)
        if ((c < 'A' || c > 'Z') && (c < '0' || c > '9')) return false;
    unsigned size = h.frameSize();
    return size > (h.dataLengthIndicator() ? 4u : 0u) && size <= left;
}

// Inflates `in`, at most `room` bytes of it.
std::string inflateCapped(const TagLib::ByteVector& in, std::size_t room) {
    std::string out(room, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = in.size();
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(room);
    inflate(&z, Z_SYNC_FLUSH);  // it stops when `room` is full
    out.resize(room - z.avail_out);
    inflateEnd(&z);
    return out;
}

TagLib::ByteVector frameSize(std::size_t size, unsigned version) {
    return version >= 4 ? TagLib::ID3v2::SynchData::fromUInt(static_cast<unsigned>(size))
                        : TagLib::ByteVector::fromUInt(static_cast<unsigned>(size));
}

// A frame of `id` holding `body` as it is: no compression, data length,
// unsynchronisation or encryption flags.
TagLib::ByteVector plainFrame(const TagLib::ByteVector& id, const TagLib::ByteVector& body, unsigned version) {
    return id + frameSize(body.size(), version) + TagLib::ByteVector(2, '\0') + body;
}

// The frame at `pos` made harmless, or nothing when it is harmless already.
// `pictureRoom` is what the tag's compressed pictures may still inflate to.
bool defuseFrame(const TagLib::ByteVector& data, unsigned pos, const FrameHeader& h, bool tagUnsynced,
                 unsigned version, std::size_t& pictureRoom, TagLib::ByteVector& out) {
    const TagLib::ByteVector id = h.frameID();
    if (isChapterFrame(id)) {
        // The shortest body the library takes for a chapter, with no
        // embedded frames.
        out = plainFrame(id, TagLib::ByteVector(18, '\0'), version);
        return true;
    }
    if (!h.compression() || h.encryption()) return false;
    TagLib::ByteVector stored = data.mid(pos + FRAME_HEADER, h.frameSize());
    if (tagUnsynced || h.unsynchronisation()) stored = TagLib::ID3v2::SynchData::decode(stored);
    // A compressed frame starts with its length before compression.
    std::size_t room = MAX_INFLATED_FRAME;
    if (id == "APIC" && stored.size() > 4) {
        std::size_t stated = version >= 4 ? TagLib::ID3v2::SynchData::toUInt(stored.mid(0, 4)) : stored.toUInt(0u);
        room = std::max(room, std::min(stated, pictureRoom));
    }
    std::string text = stored.size() > 4 ? inflateCapped(stored.mid(4), room) : "";
    if (room > MAX_INFLATED_FRAME) pictureRoom -= std::min(pictureRoom, text.size());
    // An empty frame would end the library's walk: keep one byte.
    if (text.empty()) text.assign(1, '\0');
    out = plainFrame(id, TagLib::ByteVector(text.data(), static_cast<unsigned>(text.size())), version);
    return true;
}

// Walks the frames of `data` as the library does. Returns whether a frame
// needs defusing; when `rebuilt` is given, fills it with the tag defused.
bool walkFrames(const TagLib::ByteVector& data, const TagLib::ID3v2::Header& header, TagLib::ByteVector* rebuilt) {
    const unsigned version = header.majorVersion();
    const bool tagUnsynced = header.unsynchronisation() && version >= 4;
    unsigned pos = 0;
    const unsigned end = data.size();
    if (header.extendedHeader()) {
        unsigned extended = TagLib::ID3v2::SynchData::toUInt(data.mid(0, 4));
        if (extended <= data.size()) pos = extended;
    }
    bool found = false;
    std::size_t pictureRoom = MAX_INFLATED_PICTURES;
    unsigned copied = 0;  // data before this was handled
    while (end >= FRAME_HEADER && pos < end - FRAME_HEADER) {
        if (data[pos] == 0) break;  // padding
        FrameHeader h(data.mid(pos), version);
        if (!isFrame(h, end - pos)) break;
        TagLib::ByteVector replacement;
        if (defuseFrame(data, pos, h, tagUnsynced, version, pictureRoom, replacement)) {
            if (!rebuilt) return true;
            found = true;
            rebuilt->append(data.mid(copied, pos - copied));
            rebuilt->append(replacement);
            copied = pos + FRAME_HEADER + h.frameSize();
        }
        pos += FRAME_HEADER + h.frameSize();
    }
    if (rebuilt && found) rebuilt->append(data.mid(copied));
    return found;
}

}  // namespace

void sanitizeId3v2Body(TagLib::ByteVector& body, const TagLib::ID3v2::Header& header) {
    const unsigned version = header.majorVersion();
    if (version < 3) return;  // version 2.2 has neither compressed nor chapter frames
    if (header.unsynchronisation() && version == 3) {
        // The library decodes the whole tag before it looks for frames, and
        // would decode a rebuilt one again: such a tag goes whole.
        if (walkFrames(TagLib::ID3v2::SynchData::decode(body), header, nullptr))
            body = TagLib::ByteVector(body.size(), '\0');
        return;
    }
    TagLib::ByteVector rebuilt;
    if (walkFrames(body, header, &rebuilt)) body = rebuilt;
}

}  // namespace svx
