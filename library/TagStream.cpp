/*
 * Each read passes to the inner stream only while the budget holds, and a refusal is final:
 * `spent_` makes every later read fail, whatever its size. A 10-byte ID3v2 header read with a
 * nonzero tag size arms `bodyAt_`, `bodySize_` and `header_`. The next read, if it starts at
 * `bodyAt_` with exactly `bodySize_` bytes, is sanitized before the library sees it.
 */
#include "library/TagStream.h"

#include <taglib/id3v2header.h>

#include "library/Id3v2Sanitizer.h"

namespace svx {

TagStream::TagStream(TagLib::IOStream& inner, ReadBudget budget)
    : inner_(inner), budget_(budget), deadline_(std::chrono::steady_clock::now() + budget.time) {}

bool TagStream::withinBudget(unsigned long length) {
    // Compared against what is left rather than as a sum. With 64 MiB allowed and 63 MiB read, a 2
    // MiB request is refused.
    if (!spent_ && reads_ < budget_.reads && length <= budget_.bytes - bytesRead_ &&
        std::chrono::steady_clock::now() < deadline_)
        return true;
    spent_ = true;
    return false;
}

TagLib::ByteVector TagStream::readBlock(unsigned long length) {
    if (!withinBudget(length)) return {};
    const long at = inner_.tell();
    TagLib::ByteVector block = inner_.readBlock(length);
    ++reads_;
    bytesRead_ += block.size();

    // The library reads an ID3v2 tag as its 10-byte header, then its body
    // in one read right after; whatever the container around it.
    if (bodyAt_ >= 0 && at == bodyAt_ && length == bodySize_) {
        sanitizeId3v2Body(block, TagLib::ID3v2::Header(header_));
        bodyAt_ = -1;
        return block;
    }
    // Any other read disarms the header, so a body read later is not taken for this tag's body.
    bodyAt_ = -1;
    if (block.size() == TagLib::ID3v2::Header::size() && block.startsWith(TagLib::ID3v2::Header::fileIdentifier())) {
        TagLib::ID3v2::Header header(block);
        if (header.tagSize() > 0) {
            header_ = block;
            bodyAt_ = at + static_cast<long>(block.size());
            bodySize_ = header.tagSize();
        }
    }
    return block;
}

}  // namespace svx
