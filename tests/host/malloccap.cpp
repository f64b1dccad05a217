// Preloaded into Pd by a host test whose PATH.env sets LOOMWORK_MALLOC_CAP
// to a number of bytes: every allocation larger than that fails as it does
// when memory has run out (a null pointer, errno ENOMEM), so that a test
// knows which allocations fail: those of a store's size, not Pd's own.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

size_t cap = SIZE_MAX;

__attribute__((constructor)) void readCap() {
    if (const char* value = std::getenv("LOOMWORK_MALLOC_CAP")) cap = std::strtoull(value, nullptr, 10);
}

bool refused(size_t size) {
    if (size <= cap) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return refused(size) ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return __libc_calloc(count, size);
    return refused(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) { return refused(size) ? nullptr : __libc_realloc(memory, size); }

void* memalign(size_t alignment, size_t size) {
    return refused(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** memory, size_t alignment, size_t size) {
    if (refused(size)) return ENOMEM;
    void* got = __libc_memalign(alignment, size);
    if (!got) return ENOMEM;
    *memory = got;
    return 0;
}

}  // extern "C"
