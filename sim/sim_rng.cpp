/*
 * Each draw advances one 64-bit state, so the same seed and the same order of calls give the same
 * results.
 */
#include "sim_rng.h"

namespace hostsim {

void SeedRng(Rng& rng, std::uint64_t seed) {
    rng.state = seed * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull;
    NextRandom(rng);
}

// splitmix64: small, fast and the same on every platform.
std::uint64_t NextRandom(Rng& rng) {
    std::uint64_t z = (rng.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

unsigned RandomBelow(Rng& rng, unsigned n) {
    if (n == 0) return 0;
    return static_cast<unsigned>(NextRandom(rng) % n);
}

bool RandomChance(Rng& rng, double p) {
    if (p <= 0.0) return false;
    if (p >= 1.0) return true;
    // The top 53 bits over 2^53 give a value from 0 up to but not including 1, exact in a double.
    return static_cast<double>(NextRandom(rng) >> 11) * (1.0 / 9007199254740992.0) < p;
}

}  // namespace hostsim
