#pragma once
// The only way the tag library sees a file: read-only, within a budget, and
// with every ID3v2 tag defused (library/Id3v2Sanitizer.h) as it is read.
//
// The budget bounds what one file can cost: a 3 GiB file of zeros named
// .mp3 makes the library look for an audio frame block by block through the
// whole file. Past the budget every read returns nothing, which the library
// takes for the end of the file. One object per file; one thread.
#include "library/ReadOnlyIOStream.h"

#include <chrono>
#include <cstdint>

namespace svx {

struct ReadBudget {
    std::uint64_t bytes = 64u << 20;  // a tag with a large cover picture fits
    // Tags need a few dozen reads. The library scans for an audio frame in
    // 1 KiB reads at some 8 MB/s: 512 of them cost about 60 ms.
    unsigned reads = 512;
    std::chrono::milliseconds time{2000};  // a slow disk, not a file, should hit this
};

class TagStream : public ReadOnlyIOStream {
public:
    // Reads through `inner`, which must outlive this stream.
    TagStream(TagLib::IOStream& inner, ReadBudget budget = {});

    // True once a read was refused for the budget.
    bool budgetSpent() const { return spent_; }

    TagLib::FileName name() const override { return inner_.name(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    bool isOpen() const override { return inner_.isOpen(); }
    void seek(long offset, Position p = Beginning) override { inner_.seek(offset, p); }
    void clear() override { inner_.clear(); }
    long tell() const override { return inner_.tell(); }
    // Asked for again and again by the library, and each time a seek to the
    // end and back on a file: kept from the first time.
    long length() override {
        if (length_ < 0) length_ = inner_.length();
        return length_;
    }

private:
    bool withinBudget(unsigned long length);

    TagLib::IOStream& inner_;
    ReadBudget budget_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t bytesRead_ = 0;
    unsigned reads_ = 0;
    bool spent_ = false;
    long length_ = -1;
    // The ID3v2 header just read: the tag body follows at bodyAt_.
    long bodyAt_ = -1;
    unsigned bodySize_ = 0;
    TagLib::ByteVector header_;
};

}  // namespace svx
