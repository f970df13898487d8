#pragma once
// Buffered byte streams: the base of file, memory and socket streams.
//
// An InStream reads through a buffer from a raw source that a subclass
// provides; lines end at LF, CR or CR LF, and tokens are runs of bytes of a
// CharSet. An OutStream writes through a buffer to a raw sink. A stream is
// used by one thread at a time; subclasses say if anything may be called from
// another thread (socket streams allow close()).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CharSet.h"
#include "platform/Error.h"

namespace svx {

inline constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

class InStream {
public:
    explicit InStream(std::size_t bufferSize = 8192);
    virtual ~InStream();
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;

    // Up to n bytes; 0 only at the end of the stream. Throws StreamError.
    std::size_t read(char* buf, std::size_t n);
    // The next byte, or -1 at the end.
    int get();
    int peek();
    bool atEnd();

    // Bytes up to the next LF, CR or CR LF, which is consumed and dropped. At
    // the end of the stream, what was read (possibly nothing). More than
    // `limit` bytes before the line end throws StreamError("Token too long").
    std::string line(std::size_t limit = NO_LIMIT);
    // The longest run of bytes in `set` (possibly empty); over `limit` bytes
    // throws StreamError("Token too long").
    std::string token(const CharSet& set, std::size_t limit = NO_LIMIT);
    // Skips the run of bytes in `set`.
    void skip(const CharSet& set);
    // Everything up to the end, at most `limit` bytes (the rest stays unread).
    std::string readAll(std::size_t limit = NO_LIMIT);

protected:
    // Reads at most n raw bytes into buf; returns 0 at the end. Throws
    // StreamError on failure. May block.
    virtual std::size_t rawRead(char* buf, std::size_t n) = 0;
    // Drops buffered bytes (after a seek).
    void discardBuffer();
    // Bytes read into the buffer but not yet consumed.
    std::size_t buffered() const { return end_ - pos_; }
    // The next reads take these bytes, in place, before any from rawRead().
    // They must outlive the reads.
    void lend(std::string_view bytes) { lent_ = bytes; }

private:
    bool fill();  // false at end of stream

    // Taken at the first raw read and kept: a stream read only from lent
    // bytes, or not read at all, costs no buffer.
    std::unique_ptr<char[]> buf_;
    std::size_t capacity_;
    std::string_view lent_;
    const char* data_ = nullptr;  // buf_ or lent bytes; [pos_, end_) unread
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

class OutStream {
public:
    explicit OutStream(std::size_t bufferSize = 8192);
    virtual ~OutStream();
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    void write(const char* data, std::size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    void put(char c) { write(&c, 1); }
    // Writes s followed by CR LF.
    void writeLine(std::string_view s);
    // Hands every buffered byte to the sink. Throws StreamError.
    void flush();

protected:
    // Writes all n bytes or throws StreamError.
    virtual void rawWrite(const char* data, std::size_t n) = 0;
    // Drops unwritten bytes (a subclass whose sink failed or closed).
    void discardBuffer() { buf_.clear(); }

private:
    std::vector<char> buf_;  // grows as written, up to about capacity_
    std::size_t capacity_;
};

// Reads an in-memory byte string (copied or moved in).
class MemoryInStream : public InStream {
public:
    explicit MemoryInStream(std::string data);

protected:
    std::size_t rawRead(char* buf, std::size_t n) override;

private:
    std::string data_;
    std::size_t next_ = 0;
};

// Collects bytes in memory; str() flushes and returns them.
class MemoryOutStream : public OutStream {
public:
    MemoryOutStream() : OutStream(4096) {}
    const std::string& str();
    std::string take();

protected:
    void rawWrite(const char* data, std::size_t n) override;

private:
    std::string data_;
};

// Reads a file. The constructor opens it and throws StreamError when it
// cannot ("Couldn't open file <path>: <reason>"). While it is open the file
// may still be replaced or removed by others; this stream keeps reading the
// bytes it opened (platform/FileSystem.h).
class FileInStream : public InStream {
public:
    explicit FileInStream(const std::string& path);
    ~FileInStream() override;
    // Length of the file in bytes.
    std::uint64_t size();
    // Moves the read position to `offset` from the start.
    void seek(std::uint64_t offset);

protected:
    std::size_t rawRead(char* buf, std::size_t n) override;

private:
    void* file_ = nullptr;  // std::FILE*
    std::string path_;
};

// Writes a file, truncating it or appending to it. close() flushes and
// closes, reporting failures; the destructor closes quietly.
class FileOutStream : public OutStream {
public:
    enum class Mode { Truncate, Append };
    explicit FileOutStream(const std::string& path, Mode mode = Mode::Truncate);
    ~FileOutStream() override;
    void close();
    // Flushes and forces the bytes to the disk.
    void sync();

protected:
    void rawWrite(const char* data, std::size_t n) override;

private:
    void* file_ = nullptr;  // std::FILE*
    std::string path_;
};

// Replaces a file atomically: bytes go to a temporary file beside it, and
// commit() flushes it to the disk and renames it over the target, also
// while readers have the old file open. Until commit() succeeds the old file
// stays whole. A failed commit throws StreamError ("Couldn't replace
// <path>: <reason>" when the rename fails); the temporary file goes after a
// failed commit and with a writer destroyed without a commit.
class AtomicFileWriter : public OutStream {
public:
    // ownerOnly: the new file is readable by its owner only
    // (restrictToOwner), from before its first byte is written.
    explicit AtomicFileWriter(const std::string& path, bool ownerOnly = false);
    ~AtomicFileWriter() override;
    void commit();

protected:
    void rawWrite(const char* data, std::size_t n) override;

private:
    std::string path_;
    std::string tempPath_;
    std::unique_ptr<FileOutStream> out_;
};

// Convenience: the whole content of a file (throws StreamError), and an
// atomic replace of a file by the given bytes.
std::string readFile(const std::string& path);
void replaceFile(const std::string& path, std::string_view content, bool ownerOnly = false);

}  // namespace svx
