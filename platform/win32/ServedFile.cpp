/*
 * A read-only file served to clients, with each open handle counted against served_file_limit.
 * open takes a slot before CreateFileA and gives it back on every failure path and in park, so
 * slots always match open handles. open also records an Identity of volume serial, file index,
 * size and last-write time; the constructor takes size_ from it. readAt reads at an explicit
 * offset, so no file position is shared between reads.
 */
#include "platform/ServedFile.h"

#include <windows.h>

#include "platform/Error.h"
#include "platform/ServedFileLimit.h"
#include "platform/win32/SystemErrorText.h"

namespace svx {

namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

ServedFile::ServedFile(const std::string& path) : path_(path) {
    open();
    size_ = identity_.size;
}

ServedFile::~ServedFile() { park(); }

void ServedFile::open() {
    // With no slot left it fails before touching the system.
    if (!served_file_limit::take()) throw NoDescriptorLeft("Couldn't open file " + path_ + ": no handle left");
    // The sharing modes let other processes write, delete or rename the file while it is served.
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        served_file_limit::give();
        std::string message = "Couldn't open file " + path_ + ": " + win32::systemErrorText(err);
        // Handle exhaustion is thrown as NoDescriptorLeft, like an empty slot budget, while other
        // failures are thrown as StreamError.
        if (err == ERROR_TOO_MANY_OPEN_FILES || err == ERROR_NO_SYSTEM_RESOURCES) throw NoDescriptorLeft(message);
        throw StreamError(message);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        std::string reason = win32::systemErrorText(GetLastError());
        CloseHandle(h);
        served_file_limit::give();
        throw StreamError("Couldn't open file " + path_ + ": " + reason);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    // For example, high 1 and low 5 give 0x100000005, which is 4294967301.
    auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
    identity_ = Identity{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                         join(info.nFileSizeHigh, info.nFileSizeLow),
                         join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

void ServedFile::park() {
    // Repeat calls are no-ops, so the destructor after an explicit park gives no slot back twice.
    if (handle_ == -1) return;
    CloseHandle(handleOf(handle_));
    handle_ = -1;
    served_file_limit::give();
}

std::size_t ServedFile::readAt(char* buf, std::size_t n, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    // The 64-bit offset is split into the two 32-bit halves OVERLAPPED holds.
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile takes a DWORD count, so requests are capped at 1 GiB; callers get a short count and
    // read again.
    DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (ReadFile(handleOf(handle_), buf, ask, &got, &at)) return got;
    DWORD err = GetLastError();
    // A read at or past the end returns 0 instead of throwing.
    if (err == ERROR_HANDLE_EOF) return 0;
    throw StreamError("Couldn't read " + path_ + ": " + win32::systemErrorText(err));
}

}  // namespace svx
