#pragma once
// Suites of the win32 build see mingw's <unistd.h> through this one, which
// adds the POSIX calls mingw lacks that suites use to lay out test files.
#include_next <unistd.h>

#ifdef __cplusplus
#include <cstddef>

// Writes n bytes at a 64-bit offset, as POSIX pwrite does, in binary (no
// line-end translation); -1 on failure. Past the end, the gap reads as zeros.
long pwrite(int fd, const void* buf, std::size_t n, long long offset);
#endif
