// The choice of a pair path as a function of what CPUID reports: the decode of vendor, family
// and model, and the path that real CPUs get, from their published signatures and feature bits.
// The emulated CPUs (EmulatedCpu) prove the same on the CPUs qemu has, through the real CPUID;
// these reach the CPUs it has not (AVX-512, Zen 3 to Zen 5).
#include "gas/IdealGaz.h"
#include "gas/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Leaf 0's vendor registers (ebx, edx, ecx) of "AuthenticAMD" and "GenuineIntel".
constexpr std::uint32_t amdVendor[3] = {0x68747541, 0x69746e65, 0x444d4163};
constexpr std::uint32_t intelVendor[3] = {0x756e6547, 0x49656e69, 0x6c65746e};

// Feature bits: leaf 1 ecx, leaf 7 ebx, and XCR0 as Linux sets it.
constexpr std::uint32_t fma = 1U << 12, osxsave = 1U << 27, avx = 1U << 28;
constexpr std::uint32_t avx2 = 1U << 5, avx512f = 1U << 16, avx512vl = 1U << 31;
constexpr std::uint64_t x87Sse = 0x3, ymm = 0x7, zmm = 0xe7;

struct Signature {
    const char* cpu;
    bool isAmd;
    std::uint32_t eax1;  // leaf 1 eax
    std::uint32_t ecx1;  // leaf 1 ecx (the bits above)
    std::uint32_t ebx7;  // leaf 7 ebx (the bits above)
    std::uint64_t xcr0;
    unsigned family, model;
    const char* path;  // in a g++ build for x86-64; clang++ has no avx2-fma-128
};

void PrintTo(const Signature& s, std::ostream* os) { *os << s.cpu; }

cpu::Registers registersOf(const Signature& s)
{
    cpu::Registers r;
    const auto& v = s.isAmd ? amdVendor : intelVendor;
    std::copy(std::begin(v), std::end(v), std::begin(r.vendor));
    r.signature = s.eax1;
    r.features1 = s.ecx1;
    r.features7 = s.ebx7;
    r.xcr0 = s.xcr0;
    return r;
}

constexpr std::uint32_t avxFma = avx | fma | osxsave;
constexpr std::uint32_t avx512 = avx2 | avx512f | avx512vl;

const Signature signatures[] = {
    // Family 17h: Zen 1 and Zen+ split each 256-bit operation in two; Zen 2 (models 30h and up)
    // does not.
    {"EPYC 7601 (Zen 1, Naples)", true, 0x00800f12, avxFma, avx2, ymm, 0x17, 0x01, "avx2-fma-128"},
    {"Ryzen 7 2700X (Zen+)", true, 0x00800f82, avxFma, avx2, ymm, 0x17, 0x08, "avx2-fma-128"},
    {"Athlon 3000G (Zen 1, Dali)", true, 0x00820f01, avxFma, avx2, ymm, 0x17, 0x20, "avx2-fma-128"},
    {"EPYC 7742 (Zen 2, Rome)", true, 0x00830f10, avxFma, avx2, ymm, 0x17, 0x31, "avx2-fma"},
    {"Ryzen 9 3950X (Zen 2)", true, 0x00870f10, avxFma, avx2, ymm, 0x17, 0x71, "avx2-fma"},
    // Family 19h: Zen 3, and Zen 4 with AVX-512 that it splits in two halves.
    {"EPYC 7763 (Zen 3, Milan)", true, 0x00a00f11, avxFma, avx2, ymm, 0x19, 0x01, "avx2-fma"},
    {"EPYC 9654 (Zen 4, Genoa)", true, 0x00a10f11, avxFma, avx512, zmm, 0x19, 0x11, "avx2-fma"},
    {"Ryzen 9 7950X (Zen 4)", true, 0x00a60f12, avxFma, avx512, zmm, 0x19, 0x61, "avx2-fma"},
    // Family 1Ah: Zen 5, whose divider takes 512 bits at the rate of 256.
    {"Ryzen 9 9950X (Zen 5)", true, 0x00b40f40, avxFma, avx512, zmm, 0x1a, 0x44, "avx512"},
    {"EPYC 9575F (Zen 5, Turin)", true, 0x00b00f21, avxFma, avx512, zmm, 0x1a, 0x02, "avx512"},
    // ... but not where the operating system leaves the zmm state unsaved.
    {"Zen 5, zmm state not enabled", true, 0x00b40f40, avxFma, avx512, ymm, 0x1a, 0x44, "avx2-fma"},
    // AVX and FMA without AVX2 (family 15h), and AVX alone.
    {"FX-8350 (Piledriver)", true, 0x00600f20, avxFma, 0, ymm, 0x15, 0x02, "default"},
    {"Core i7-2600 (Sandy Bridge)", false, 0x000206a7, avx | osxsave, 0, ymm, 6, 0x2a, "default"},
    // Intel: AVX2, and AVX-512 whose benefit here was never measured.
    {"Core i7-4770 (Haswell)", false, 0x000306c3, avxFma, avx2, ymm, 6, 0x3c, "avx2-fma"},
    {"Xeon Platinum 8180 (Skylake-SP)", false, 0x00050654, avxFma, avx512, zmm, 6, 0x55,
     "avx2-fma"},
    {"Xeon Gold 6338 (Ice Lake-SP)", false, 0x000606a6, avxFma, avx512, zmm, 6, 0x6a, "avx2-fma"},
    // An operating system that saves no ymm state: no AVX of any kind.
    {"Haswell, ymm state not enabled", false, 0x000306c3, avxFma, avx2, x87Sse, 6, 0x3c, "default"},
    {"Haswell, no OSXSAVE", false, 0x000306c3, avx | fma, avx2, 0, 6, 0x3c, "default"},
    {"Core 2 Duo E8400 (no AVX)", false, 0x00010676, 0, 0, 0, 6, 0x17, "default"},
};

class KnownCpu : public testing::TestWithParam<Signature> {};

TEST_P(KnownCpu, DecodesVendorFamilyAndModel)
{
    const Signature& s = GetParam();
    const cpu::Registers r = registersOf(s);
    EXPECT_EQ(cpu::vendor(r), s.isAmd ? cpu::Vendor::amd : cpu::Vendor::intel);
    EXPECT_EQ(cpu::family(r), s.family);
    EXPECT_EQ(cpu::model(r), s.model);
}

// The path this build's table gives the CPU: the first entry whose predicates, reading these
// registers, say it is supported and suits.
TEST_P(KnownCpu, GetsItsPath)
{
    const Signature& s = GetParam();
    const auto paths = IdealGaz::pairPaths();
    if (paths.size() == 1) {
        GTEST_SKIP() << "this build has one pair path, " << paths.front().name;
    }
    std::string expected = s.path;
#if defined(__clang__)
    if (expected == "avx2-fma-128") {
        expected = "avx2-fma";
    }
#endif
    static_cast<void>(IdealGaz::pairPath());  // this CPU's choice, made before pretending
    const cpu::Pretend pretend(registersOf(s));
    const auto chosen = std::find_if(paths.begin(), paths.end(), [](const IdealGaz::PairPath& p) {
        return p.supported() && p.suits();
    });
    ASSERT_NE(chosen, paths.end());
    EXPECT_EQ(chosen->name, expected);
}

INSTANTIATE_TEST_SUITE_P(Signatures, KnownCpu, testing::ValuesIn(signatures),
                         [](const testing::TestParamInfo<Signature>& info) {
                             std::string name;
                             for (const char c : std::string_view(info.param.cpu)) {
                                 const bool keep = (c >= 'A' && c <= 'Z') ||
                                                   (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                                 name += keep ? c : '_';
                             }
                             return name;
                         });

// Neither vendor: no family-based choice, whatever the family bits say.
TEST(CpuDecode, AnotherVendorGetsNoVendorChoice)
{
    cpu::Registers r;
    r.vendor[0] = 0x746e6543;  // "CentaurHauls"
    r.vendor[1] = 0x48727561;
    r.vendor[2] = 0x736c7561;
    r.signature = 0x00b40f40;  // the bits of a Zen 5 signature
    r.features1 = avxFma;
    r.features7 = avx512;
    r.xcr0 = zmm;
    EXPECT_EQ(cpu::vendor(r), cpu::Vendor::other);
    EXPECT_FALSE(cpu::dividesFullWidth512(r));
    r.signature = 0x00800f12;  // and of a Zen 1
    EXPECT_FALSE(cpu::splits256BitOperations(r));
    EXPECT_TRUE(cpu::hasAvx512(r));
}

// The registers are this CPU's again once the pretence ends.
TEST(CpuDecode, PretendEndsWithItsScope)
{
    const cpu::Registers live = cpu::registers();
    {
        cpu::Registers other = live;
        other.signature ^= 0xf00U;
        const cpu::Pretend pretend(other);
        EXPECT_EQ(cpu::registers().signature, other.signature);
    }
    EXPECT_EQ(cpu::registers().signature, live.signature);
}

}  // namespace
