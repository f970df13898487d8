/*
 * Buffered input and output streams over a raw read or write that subclasses supply, with memory
 * and file ends and an atomic file writer built on them. InStream reads from a window data_[pos_,
 * end_) that fill() refills, first from a block held in lent_, else by rawRead into its own
 * buffer; the line, token and skip readers scan that window and advance pos_. OutStream gathers
 * bytes in buf_ up to capacity_ and hands them to rawWrite on flush or overflow. AtomicFileWriter
 * writes PATH.tmp through a FileOutStream, and commit() syncs, closes and renames it over PATH.
 */
#include "platform/Stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileSystem.h"

#ifdef _WIN32
#include <io.h>
// Seek and tell with 64-bit or off_t offsets instead of long, so positions past 2 GiB can be
// reached where long has 32 bits.
#define svx_fseek _fseeki64
#define svx_ftell _ftelli64
#else
#include <unistd.h>
#define svx_fseek fseeko
#define svx_ftell ftello
#endif

namespace svx {

namespace {
std::FILE* asFile(void* f) { return static_cast<std::FILE*>(f); }

// Reads errno for the message, so it must be called right after the failing call, before anything
// else can change errno.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw StreamError(what + " " + path + ": " + std::strerror(errno));
}
}  // namespace

// ---- InStream ----

InStream::InStream(std::size_t bufferSize) : capacity_(bufferSize) {}
InStream::~InStream() = default;

// True while unread bytes remain. eof_ stays set until discardBuffer(), so after rawRead once
// returned 0 it is not called again. Bytes in lent_ are served before any raw read, and the own
// buffer is allocated only at the first raw read.
bool InStream::fill() {
    if (pos_ < end_) return true;
    if (eof_) return false;
    pos_ = end_ = 0;
    if (!lent_.empty()) {
        data_ = lent_.data();
        end_ = lent_.size();
        lent_ = {};
        return true;
    }
    if (!buf_) buf_.reset(new char[capacity_]);
    data_ = buf_.get();
    std::size_t n = rawRead(buf_.get(), capacity_);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ = n;
    return true;
}

void InStream::discardBuffer() {
    pos_ = end_ = 0;
    lent_ = {};
    eof_ = false;
}

std::size_t InStream::read(char* buf, std::size_t n) {
    if (n == 0) return 0;
    if (pos_ == end_) {
        // Large reads bypass the buffer.
        if (n >= capacity_ && !eof_ && lent_.empty()) {
            std::size_t got = rawRead(buf, n);
            if (got == 0) eof_ = true;
            return got;
        }
        if (!fill()) return 0;
    }
    // Returns at most what the window holds, so a read may return fewer than n bytes before the
    // end.
    std::size_t k = std::min(n, end_ - pos_);
    std::memcpy(buf, data_ + pos_, k);
    pos_ += k;
    return k;
}

int InStream::get() {
    if (!fill()) return -1;
    return static_cast<unsigned char>(data_[pos_++]);
}

int InStream::peek() {
    if (!fill()) return -1;
    return static_cast<unsigned char>(data_[pos_]);
}

bool InStream::atEnd() { return !fill(); }

// CR, LF and CR LF each end a line; the line end is consumed but neither returned nor counted
// against limit. At the end of input the partial line is returned, so "" may mean an empty line or
// no more data.
std::string InStream::line(std::size_t limit) {
    std::string out;
    while (fill()) {
        const char* start = data_ + pos_;
        std::size_t avail = end_ - pos_;
        std::size_t i = 0;
        while (i < avail && start[i] != '\n' && start[i] != '\r') ++i;
        if (out.size() + i > limit) throw StreamError("Token too long");
        out.append(start, i);
        pos_ += i;
        if (i < avail) {
            char c = data_[pos_++];
            // pos_ is already past the CR, so if peek() refills at the window's end, the LF is
            // found at the start of the new window and nothing is dropped.
            if (c == '\r' && peek() == '\n') ++pos_;
            return out;
        }
    }
    return out;
}

// Collects the longest run of bytes in set across refills and stops before the first byte outside
// it, which stays unread. Throws as soon as the run would pass limit, with the bytes of earlier
// windows already consumed.
std::string InStream::token(const CharSet& set, std::size_t limit) {
    std::string out;
    while (fill()) {
        const char* start = data_ + pos_;
        std::size_t avail = end_ - pos_;
        std::size_t i = 0;
        while (i < avail && set.contains(static_cast<unsigned char>(start[i]))) ++i;
        if (out.size() + i > limit) throw StreamError("Token too long");
        out.append(start, i);
        pos_ += i;
        if (i < avail) break;
    }
    return out;
}

// Leaves pos_ on the first byte outside set, or at the end of input.
void InStream::skip(const CharSet& set) {
    while (fill()) {
        while (pos_ < end_ && set.contains(static_cast<unsigned char>(data_[pos_]))) ++pos_;
        if (pos_ < end_) return;
    }
}

// Stops after limit bytes even when more remain; those stay for later reads.
std::string InStream::readAll(std::size_t limit) {
    std::string out;
    while (out.size() < limit && fill()) {
        std::size_t k = std::min(end_ - pos_, limit - out.size());
        out.append(data_ + pos_, k);
        pos_ += k;
    }
    return out;
}

// ---- OutStream ----

OutStream::OutStream(std::size_t bufferSize) : capacity_(bufferSize) {}
OutStream::~OutStream() = default;

// When the bytes do not fit, the buffer is flushed first to keep their order; a write of capacity_
// or more then goes to rawWrite directly. Capacity 8192, 100 buffered, write 9000: flush 100, then
// one rawWrite of 9000.
void OutStream::write(const char* data, std::size_t n) {
    if (buf_.size() + n > capacity_) {
        flush();
        if (n >= capacity_) {
            rawWrite(data, n);
            return;
        }
    }
    buf_.insert(buf_.end(), data, data + n);
}

void OutStream::writeLine(std::string_view s) {
    write(s);
    write("\r\n", 2);
}

void OutStream::flush() {
    if (buf_.empty()) return;
    // Cleared even when the sink fails, so it is never retried with the
    // same bytes.
    try {
        rawWrite(buf_.data(), buf_.size());
    } catch (...) {
        buf_.clear();
        throw;
    }
    buf_.clear();
}

// ---- memory ----

MemoryInStream::MemoryInStream(std::string data) : InStream(4096), data_(std::move(data)) {}

std::size_t MemoryInStream::rawRead(char* buf, std::size_t n) {
    std::size_t k = std::min(n, data_.size() - next_);
    std::memcpy(buf, data_.data() + next_, k);
    next_ += k;
    return k;
}

// Flushes first, so bytes still buffered are included.
const std::string& MemoryOutStream::str() {
    flush();
    return data_;
}

std::string MemoryOutStream::take() {
    flush();
    return std::move(data_);
}

void MemoryOutStream::rawWrite(const char* data, std::size_t n) { data_.append(data, n); }

// ---- files ----

FileInStream::FileInStream(const std::string& path) : path_(path) { file_ = openFileForReading(path); }

FileInStream::~FileInStream() {
    if (file_) std::fclose(asFile(file_));
}

// Measures the file as it is now by seeking to the end and back to the old position; the stream's
// buffered bytes stay as they were.
std::uint64_t FileInStream::size() {
    auto* f = asFile(file_);
    auto here = svx_ftell(f);
    if (here < 0 || svx_fseek(f, 0, SEEK_END) != 0) fail("Couldn't seek in", path_);
    auto end = svx_ftell(f);
    if (end < 0 || svx_fseek(f, here, SEEK_SET) != 0) fail("Couldn't seek in", path_);
    return static_cast<std::uint64_t>(end);
}

void FileInStream::seek(std::uint64_t offset) {
    // Drops buffered bytes and the end flag, so the next read comes from the new offset.
    discardBuffer();
    if (svx_fseek(asFile(file_), static_cast<long long>(offset), SEEK_SET) != 0)
        fail("Couldn't seek in", path_);
}

std::size_t FileInStream::rawRead(char* buf, std::size_t n) {
    auto* f = asFile(file_);
    std::size_t k = std::fread(buf, 1, n, f);
    // Zero bytes without the error flag is the end of the file; a short count is fine, as InStream
    // simply reads again.
    if (k == 0 && std::ferror(f)) fail("Couldn't read", path_);
    return k;
}

FileOutStream::FileOutStream(const std::string& path, Mode mode) : path_(path) {
    file_ = std::fopen(path.c_str(), mode == Mode::Append ? "ab" : "wb");
    if (!file_) fail("Couldn't open file", path);
}

// A destructor must not throw, so a failed last flush is swallowed; close() is the way to learn of
// it.
FileOutStream::~FileOutStream() {
    if (!file_) return;
    try {
        flush();
    } catch (const StreamError&) {
    }
    std::fclose(asFile(file_));
}

void FileOutStream::rawWrite(const char* data, std::size_t n) {
    if (!file_) throw StreamError("File is closed: " + path_);
    if (std::fwrite(data, 1, n, asFile(file_)) != n) fail("Couldn't write", path_);
}

void FileOutStream::sync() {
    flush();
    auto* f = asFile(file_);
    // fflush only hands stdio's buffer to the system; _commit or fsync then asks the system to put
    // the bytes on the disk.
    if (std::fflush(f) != 0) fail("Couldn't write", path_);
#ifdef _WIN32
    _commit(_fileno(f));
#else
    fsync(fileno(f));
#endif
}

// The file is closed and file_ cleared on every path, so the destructor never closes it twice; a
// failing fclose is reported, as buffered bytes may not have reached the file.
void FileOutStream::close() {
    if (!file_) return;
    try {
        flush();
    } catch (...) {
        std::fclose(asFile(file_));
        file_ = nullptr;
        throw;
    }
    int rc = std::fclose(asFile(file_));
    file_ = nullptr;
    if (rc != 0) fail("Couldn't write", path_);
}

AtomicFileWriter::AtomicFileWriter(const std::string& path, bool ownerOnly)
    : OutStream(8192), path_(path), tempPath_(path + ".tmp") {
    out_ = std::make_unique<FileOutStream>(tempPath_);
    std::string reason;
    // The temporary file is restricted before any byte goes into it; on failure it is closed and
    // removed before the throw.
    if (ownerOnly && !restrictToOwner(tempPath_, &reason)) {
        out_.reset();
        removeFile(tempPath_);
        throw StreamError("Couldn't protect " + tempPath_ + ": " + reason);
    }
}

// Without a commit the temporary file is closed and removed, and PATH stays as it was.
AtomicFileWriter::~AtomicFileWriter() {
    if (!out_) return;
    discardBuffer();
    out_.reset();
    removeFile(tempPath_);
}

void AtomicFileWriter::rawWrite(const char* data, std::size_t n) {
    if (!out_) throw StreamError("File is closed: " + path_);
    out_->write(data, n);
}

// Flush, sync and close come before the rename, so PATH is only ever replaced by a complete file.
// out_ is reset before the rename, so after it the destructor removes nothing; an earlier throw
// leaves out_ set, and the destructor removes the temporary.
void AtomicFileWriter::commit() {
    if (!out_) throw StreamError("File is closed: " + path_);
    flush();
    out_->sync();
    out_->close();
    out_.reset();
    try {
        replaceFileWith(tempPath_, path_);
    } catch (const StreamError&) {
        // The message names the failed replace; the clean-up has no say in it.
        removeFile(tempPath_);
        throw;
    }
}

std::string readFile(const std::string& path) {
    FileInStream in(path);
    return in.readAll();
}

// The content goes to PATH.tmp first, so a failure leaves the old file in place.
void replaceFile(const std::string& path, std::string_view content, bool ownerOnly) {
    AtomicFileWriter out(path, ownerOnly);
    out.write(content);
    out.commit();
}

}  // namespace svx
