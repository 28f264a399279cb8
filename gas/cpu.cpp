#include "cpu.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace cpu {

namespace {

// CPUID bits (Intel SDM vol. 2A, CPUID; AMD APM vol. 3, appendix E) and XCR0 state components.
constexpr std::uint32_t fma = 1U << 12;       // leaf 1 ecx
constexpr std::uint32_t osxsave = 1U << 27;   // leaf 1 ecx: XGETBV may be used
constexpr std::uint32_t avx2 = 1U << 5;       // leaf 7 ebx
constexpr std::uint32_t avx512f = 1U << 16;   // leaf 7 ebx
constexpr std::uint32_t avx512vl = 1U << 31;  // leaf 7 ebx
constexpr std::uint64_t ymmState = 0x6;       // XCR0: SSE and AVX state (xmm, upper ymm)
constexpr std::uint64_t zmmState = 0xe6;      // ... and opmask, upper zmm0-15, zmm16-31

// "AuthenticAMD" and "GenuineIntel" as leaf 0 returns them: four characters a register, the
// first in the lowest byte, in the order ebx, edx, ecx.
constexpr std::uint32_t amd[3] = {0x68747541, 0x69746e65, 0x444d4163};
constexpr std::uint32_t intel[3] = {0x756e6547, 0x49656e69, 0x6c65746e};

bool same(const std::uint32_t (&a)[3], const std::uint32_t (&b)[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

unsigned baseFamily(const Registers& r) { return (r.signature >> 8) & 0xfU; }

bool osSaves(const Registers& r, std::uint64_t state)
{
    return (r.features1 & osxsave) != 0 && (r.xcr0 & state) == state;
}

Registers read()
{
    Registers r;
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
        return r;
    }
    const unsigned maxLeaf = eax;
    r.vendor[0] = ebx;
    r.vendor[1] = edx;
    r.vendor[2] = ecx;
    if (maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        r.signature = eax;
        r.features1 = ecx;
    }
    if (maxLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        r.features7 = ebx;
    }
    if ((r.features1 & osxsave) != 0) {
        unsigned low = 0, high = 0;
        // XGETBV with ecx = 0 reads XCR0; written out, since its intrinsic needs -mxsave.
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        r.xcr0 = (std::uint64_t{high} << 32) | low;
    }
#endif
    return r;
}

const Registers* pretended = nullptr;

}  // namespace

Vendor vendor(const Registers& r)
{
    if (same(r.vendor, amd)) {
        return Vendor::amd;
    }
    return same(r.vendor, intel) ? Vendor::intel : Vendor::other;
}

unsigned family(const Registers& r)
{
    const unsigned base = baseFamily(r);
    return base == 0xfU ? base + ((r.signature >> 20) & 0xffU) : base;
}

unsigned model(const Registers& r)
{
    const unsigned base = (r.signature >> 4) & 0xfU;
    const unsigned f = baseFamily(r);
    return f == 0x6U || f == 0xfU ? base | (((r.signature >> 16) & 0xfU) << 4) : base;
}

bool hasAvx2Fma(const Registers& r)
{
    return (r.features7 & avx2) != 0 && (r.features1 & fma) != 0 && osSaves(r, ymmState);
}

bool hasAvx512(const Registers& r)
{
    return (r.features7 & avx512f) != 0 && (r.features7 & avx512vl) != 0 &&
           (r.features1 & fma) != 0 && osSaves(r, zmmState);
}

bool dividesFullWidth512(const Registers& r)
{
    return vendor(r) == Vendor::amd && family(r) == 0x1aU;
}

bool splits256BitOperations(const Registers& r)
{
    return vendor(r) == Vendor::amd && family(r) == 0x17U && model(r) < 0x30U;
}

const Registers& registers()
{
    static const Registers live = read();
    return pretended != nullptr ? *pretended : live;
}

Pretend::Pretend(const Registers& r) : held_(r), previous_(pretended) { pretended = &held_; }
Pretend::~Pretend() { pretended = previous_; }

}  // namespace cpu
