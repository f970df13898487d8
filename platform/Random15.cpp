#include "platform/Random15.h"

#include <cstdint>
#include <mutex>

namespace svx {

namespace {
// The generator of the Windows C runtime's rand, so both targets draw the
// same sequence from the same seed.
std::mutex randomMutex;
std::uint32_t randomState = 1;  // guarded by randomMutex; rand's state before any srand
}  // namespace

void seedRandom15(unsigned seed) {
    std::lock_guard lock(randomMutex);
    randomState = seed;
}

int random15() {
    std::lock_guard lock(randomMutex);
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7fff);
}

}  // namespace svx
