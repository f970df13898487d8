#pragma once
// The wall clock in whole seconds, as 64 bits on both targets: the 32-bit
// Windows C library's time_t ends in 2038. Any thread.
#include <cstdint>

namespace svx {

// Seconds since 1970-01-01 00:00 UTC.
std::int64_t secondsSince1970();

}  // namespace svx
