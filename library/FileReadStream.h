#pragma once
// A file as the tag library reads it: opened read-only, its size taken once,
// and each block read at its offset with one pread. The library's own file
// stream seeks to the end and back to learn the size before every read (a
// stat and three seeks each time), which cost a first scan of small files as
// much as the tag parsing itself. One object per file; one thread.
#include "library/ReadOnlyIOStream.h"

#include <string>

namespace svx {

class FileReadStream : public ReadOnlyIOStream {
public:
    explicit FileReadStream(std::string path);
    ~FileReadStream() override;
    FileReadStream(const FileReadStream&) = delete;
    FileReadStream& operator=(const FileReadStream&) = delete;

    TagLib::FileName name() const override { return path_.c_str(); }
    // At most what is left of the file from the current offset.
    TagLib::ByteVector readBlock(unsigned long length) override;
    bool isOpen() const override { return fd_ >= 0; }
    // An offset before the start of the file leaves the offset as it was.
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return offset_; }
    long length() override { return size_; }

private:
    const std::string path_;
    int fd_ = -1;
    long size_ = 0;
    long offset_ = 0;
};

}  // namespace svx
