/*
 * Reads the system clock as 64-bit whole seconds since 1970.
 */
#include "platform/Clock.h"

#include <ctime>

namespace svx {

static_assert(sizeof(std::time_t) >= 8, "a 32-bit time_t ends in 2038");

std::int64_t secondsSince1970() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace svx
