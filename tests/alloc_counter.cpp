#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> attempts{0};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};
std::atomic<long> failAt{0};
}  // namespace

namespace alloc_counter {

void start(long fail)
{
    attempts = 0;
    allocations = 0;
    releases = 0;
    failAt = fail;
    counting = true;
}

Counts stop()
{
    counting = false;
    return {attempts, allocations - releases};
}

}  // namespace alloc_counter

namespace {

// malloc, counted, and made to fail on request.
void* counted(std::size_t size)
{
    if (counting && ++attempts == failAt) {
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (counting) {
        ++allocations;
    }
    return p;
}

void uncounted(void* p)
{
    if (counting && p != nullptr) {
        ++releases;
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { uncounted(p); }

// The over-aligned forms, for the pair pass's working space. Not every C library has
// aligned_alloc (Windows' has not), so the block is carved from a larger malloc, and the
// address malloc gave is kept just below the aligned one for the release.
void* operator new(std::size_t size, std::align_val_t align)
{
    const auto a = static_cast<std::size_t>(align);
    void* raw = counted(size + a + sizeof(void*));
    void* p = static_cast<char*>(raw) + sizeof(void*);
    std::size_t room = size + a;
    std::align(a, size, p, room);  // room holds a whole spare alignment: always succeeds
    static_cast<void**>(p)[-1] = raw;
    return p;
}
void operator delete(void* p, std::align_val_t /*align*/) noexcept
{
    if (p != nullptr) {
        uncounted(static_cast<void**>(p)[-1]);
    }
}
void operator delete(void* p, std::size_t /*size*/, std::align_val_t align) noexcept
{
    operator delete(p, align);
}
// The array forms too: a sanitizer runtime replaces them on its own, bypassing the above.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { operator delete(p); }
