#include <io.h>
#include <windows.h>

#include <climits>

#include <unistd.h>

long pwrite(int fd, const void* buf, std::size_t n, long long offset) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || n > LONG_MAX) return -1;
    // WriteFile bypasses the C runtime's text mode; the offset goes in the
    // OVERLAPPED record, 64 bits wide.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD written = 0;
    if (!::WriteFile(h, buf, static_cast<DWORD>(n), &written, &at)) return -1;
    return static_cast<long>(written);
}
