// Seeded generator behind every choice the simulator makes (encodings, faults), so that a
// failing run can be repeated exactly with the same --seed.
#pragma once

#include <cstdint>

namespace hostsim {

struct Rng {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
};

void SeedRng(Rng& rng, std::uint64_t seed);
std::uint64_t NextRandom(Rng& rng);
// A number from 0 to n - 1 (0 when n is 0).
unsigned RandomBelow(Rng& rng, unsigned n);
// True with probability p (0 never, 1 always).
bool RandomChance(Rng& rng, double p);

}  // namespace hostsim
