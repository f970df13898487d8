#pragma once
// What every stream the tag library is given shares: it refuses every write,
// so the reader can never change a user's file.
#include <taglib/tiostream.h>

namespace svx {

class ReadOnlyIOStream : public TagLib::IOStream {
public:
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}
    bool readOnly() const override { return true; }
};

}  // namespace svx
