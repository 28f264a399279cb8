#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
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

void* operator new(std::size_t size)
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
void operator delete(void* p) noexcept
{
    if (counting && p != nullptr) {
        ++releases;
    }
    std::free(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept { operator delete(p); }
// The over-aligned form, for the pair pass's working space.
void* operator new(std::size_t size, std::align_val_t align)
{
    if (counting && ++attempts == failAt) {
        throw std::bad_alloc();
    }
    const auto a = static_cast<std::size_t>(align);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (counting) {
        ++allocations;
    }
    return p;
}
void operator delete(void* p, std::align_val_t /*align*/) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept
{
    operator delete(p);
}
// The array forms too: a sanitizer runtime replaces them on its own, bypassing the above.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { operator delete(p); }
