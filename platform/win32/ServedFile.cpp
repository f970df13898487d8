#include "platform/ServedFile.h"

#include <windows.h>

#include "platform/Error.h"
#include "platform/win32/SystemErrorText.h"

namespace svx {

namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

ServedFile::ServedFile(const std::string& path) : path_(path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw StreamError("Couldn't open file " + path + ": " + win32::systemErrorText(GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        std::string reason = win32::systemErrorText(GetLastError());
        CloseHandle(h);
        throw StreamError("Couldn't open file " + path + ": " + reason);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

ServedFile::~ServedFile() { CloseHandle(handleOf(handle_)); }

std::size_t ServedFile::readAt(char* buf, std::size_t n, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (ReadFile(handleOf(handle_), buf, ask, &got, &at)) return got;
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return 0;
    throw StreamError("Couldn't read " + path_ + ": " + win32::systemErrorText(err));
}

}  // namespace svx
