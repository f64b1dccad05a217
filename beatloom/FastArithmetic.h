// Integer steps of the one-pass engine in their quickest portable form: the
// remainder by a divisor fixed in advance, and the bit operations on a beat's
// onsets. Each has a plain fallback for compilers without the faster way.
#pragma once

#include <cstdint>

// For the steps of the engine's innermost loops, which the compiler would
// otherwise call rather than inline.
#if defined(__GNUC__) || defined(__clang__)
#define LOOMWORK_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LOOMWORK_ALWAYS_INLINE inline
#endif

// a % d for a divisor d known in advance, with magic = magicOf(d): exact for
// every 32-bit a, without a division where the compiler has 128-bit products
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
#if defined(__SIZEOF_INT128__)
constexpr uint64_t magicOf(uint32_t d) { return UINT64_MAX / d + 1; }
inline uint32_t remainderOf(uint32_t a, uint64_t magic, uint32_t d) {
    const uint64_t low = magic * a;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}
#else
constexpr uint64_t magicOf(uint32_t) { return 0; }
inline uint32_t remainderOf(uint32_t a, uint64_t, uint32_t d) { return a % d; }
#endif

struct Divisor {
    uint64_t magic;
    uint32_t d;
    explicit Divisor(uint32_t divisor) : magic(magicOf(divisor)), d(divisor) {}
    uint32_t mod(uint32_t a) const { return remainderOf(a, magic, d); }
};

// The index of the lowest set bit of v, which must not be 0.
inline int lowestBit(unsigned v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(v);
#else
    int n = 0;
    while ((v & 1u) == 0) {
        v >>= 1;
        ++n;
    }
    return n;
#endif
}
