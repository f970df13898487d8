#pragma once
// A 15-bit pseudo-random generator (0 to 32767) seeded like srand, the same
// on every platform, so tokens and ids are drawn alike everywhere. One
// generator per process, as the C runtime's; thread-safe.
namespace svx {

inline constexpr int RANDOM15_MAX = 32767;

void seedRandom15(unsigned seed);
int random15();

}  // namespace svx
