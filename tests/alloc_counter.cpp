#include "alloc_counter.h"

#include <algorithm>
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

// Every replaceable global operator new and delete, the whole family: plain, array,
// over-aligned, nothrow and sized, each one onto malloc and free. A form left out would be
// the C++ runtime's (or a sanitizer's), and a block it allocates could come back to the
// delete below, or one from here go to its delete: a mismatch that AddressSanitizer reports
// (libstdc++ allocates nothrow in places, and GoogleTest frees what it allocated).
namespace {

// A block of `size` bytes on an `align` boundary, counted, and made to fail on request. Not
// every C library has aligned_alloc (Windows' has not), so the block is carved from a larger
// malloc, and the address malloc gave is kept just below the aligned one for the release.
// Returns nullptr where it fails.
void* allocate(std::size_t size, std::size_t align) noexcept
{
    if (counting && ++attempts == failAt) {
        return nullptr;
    }
    align = std::max(align, alignof(void*));
    const std::size_t room = size + align + sizeof(void*);
    void* raw = std::malloc(room);
    if (raw == nullptr) {
        return nullptr;
    }
    void* p = static_cast<char*>(raw) + sizeof(void*);
    std::size_t space = room - sizeof(void*);
    std::align(align, size, p, space);  // space holds a whole spare alignment: succeeds
    static_cast<void**>(p)[-1] = raw;
    if (counting) {
        ++allocations;
    }
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr) {
        return;
    }
    if (counting) {
        ++releases;
    }
    std::free(static_cast<void**>(p)[-1]);
}

void* allocateOrThrow(std::size_t size, std::size_t align)
{
    void* p = allocate(size, align);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

constexpr std::size_t plain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t of(std::align_val_t align) { return static_cast<std::size_t>(align); }

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new(std::size_t size, std::align_val_t align)
{
    return allocateOrThrow(size, of(align));
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return allocateOrThrow(size, of(align));
}
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(size, plain);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(size, of(align));
}
void* operator new[](std::size_t size, std::align_val_t align,
                     const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(size, of(align));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { release(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { release(p); }
void operator delete(void* p, std::align_val_t /*align*/) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t /*align*/) noexcept { release(p); }
void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept
{
    release(p);
}
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { release(p); }
void operator delete(void* p, std::align_val_t /*align*/, const std::nothrow_t& /*tag*/) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t /*align*/, const std::nothrow_t& /*tag*/) noexcept
{
    release(p);
}
