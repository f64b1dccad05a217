// A global operator new that fails on demand, for the one test program that
// includes this header: after failAfter(k), k more allocations succeed and
// every one after them throws std::bad_alloc, as when memory has run out,
// until succeedAgain().
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_new {
// Allocations left before they fail; negative: none fails.
inline long left = -1;
inline void failAfter(long k) { left = k; }
inline void succeedAgain() { left = -1; }
// Whether the allocations ran out since failAfter().
inline bool ranOut() { return left == 0; }
}  // namespace failing_new

void* operator new(std::size_t size) {
    if (failing_new::left == 0) throw std::bad_alloc();
    if (failing_new::left > 0) --failing_new::left;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
