// What the compiler made of the pair pass, read back from this test program's own object
// code: each path's code must hold packed square roots and divisions of its vector width, the
// plain pair loop none. The report is the same on every path, so the forces alone cannot tell
// a vectorised pass from a scalar one: a lost flag (IDEALGAZ_PAIR_OPTIONS) or a lost target
// attribute shows here, not only on the clock.
#include "gas/IdealGaz.h"
#include "pair_paths.h"
#include "tests/reference/plain_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#include <link.h>
#endif

namespace {

constexpr std::string_view objdump = IDEALGAZ_OBJDUMP;  // empty where none runs the build's code

// Vector registers by width; a packed operation of one width names registers of that width
// (and perhaps a mask register, %k).
constexpr std::array<std::string_view, 3> widths = {"xmm", "ymm", "zmm"};

// The packed square roots and divisions of a function's code, by the widest register each
// names (index in `widths`).
struct PackedCounts {
    std::array<int, widths.size()> sqrt{}, div{};
};

// Why this build's object code cannot be read here, or empty.
std::string cannotRead()
{
#if !(defined(__x86_64__) && defined(__GNUC__) && defined(__linux__))
    return "the object code is read on x86-64 Linux builds of g++ and clang++ only";
#elif defined(__SANITIZE_ADDRESS__)
    return "a build under AddressSanitizer, whose checks on every access keep the loops "
           "scalar: its object code is not what users run";
#else
    if (objdump.empty()) {
        return "no objdump for this build's code (a cross build, or binutils missing)";
    }
    return "";
#endif
}

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)

// Where the function at `code` lies in the file: its address less the program's load bias,
// the address objdump gives it.
std::uintptr_t fileAddress(const void* code)
{
    std::uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* out) {
            *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
            return 1;  // the first object is the program itself
        },
        &bias);
    return reinterpret_cast<std::uintptr_t>(code) - bias;
}

// objdump's listing of the function that starts at `code`: from its label to the next one.
std::string disassembly(const void* code)
{
    constexpr std::uintptr_t span = 0x10000;  // more than the largest pair path's code
    const std::uintptr_t start = fileAddress(code);
    std::ostringstream command;
    command << objdump << " -d --no-show-raw-insn --start-address=0x" << std::hex << start
            << " --stop-address=0x" << start + span << ' ' << IDEALGAZ_TESTS_EXE;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.str().c_str(), "r"), pclose);
    if (!pipe) {
        return "";
    }
    std::string listing, line;
    bool inside = false;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        line = buffer.data();
        const bool label = line.find(">:") != std::string::npos && line[0] != ' ';
        if (label && inside) {
            break;  // the next function
        }
        inside = inside || label;
        if (inside) {
            listing += line;
        }
    }
    return listing;
}

PackedCounts packedCounts(const std::string& listing)
{
    PackedCounts counts;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // An instruction line: "  addr:\tmnemonic operands".
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(tab + 1));
        std::string mnemonic, operands;
        fields >> mnemonic >> operands;
        int* count = nullptr;
        if (mnemonic == "sqrtpd" || mnemonic == "vsqrtpd") {
            count = counts.sqrt.data();
        } else if (mnemonic == "divpd" || mnemonic == "vdivpd") {
            count = counts.div.data();
        } else {
            continue;
        }
        for (std::size_t w = widths.size(); w-- > 0;) {
            const auto at = operands.find(widths[w]);
            if (at != std::string::npos && at > 0 && operands[at - 1] == '%') {
                ++count[w];
                break;
            }
        }
    }
    return counts;
}

#endif

// The vector width each path's code must use: the widest of its packed square roots and
// divisions, which it must also hold. A native build's one path is the build machine's
// code, of whatever width its compiler chose for that machine.
struct Width {
    std::string_view path;  // cppcheck-suppress unusedStructMember ; read by the test
    std::string_view reg;   // cppcheck-suppress unusedStructMember ; empty: any width
};
constexpr Width pathWidths[] = {
    {"avx512", "zmm"},  {"avx2-fma", "ymm"}, {"avx2-fma-128", "xmm"},
    {"default", "xmm"}, {"native", ""},
};

class ObjectCode : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        if (const std::string why = cannotRead(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)

// The code at `code`, one of the kernels of a path whose vectors are `reg` wide (empty: any).
void expectPackedOfWidth(const void* code, std::string_view reg, const std::string& what)
{
    const std::string listing = disassembly(code);
    ASSERT_FALSE(listing.empty()) << "objdump listed nothing for " << what;
    const PackedCounts counts = packedCounts(listing);

    std::size_t widest = 0;  // index in `widths` of the widest packed operation, plus one
    for (std::size_t w = 0; w < widths.size(); ++w) {
        if (counts.sqrt[w] + counts.div[w] > 0) {
            widest = w + 1;
        }
    }
    ASSERT_GT(widest, 0u) << what << ": no packed square root or division";
    const std::size_t w = reg.empty()
                              ? widest - 1
                              : static_cast<std::size_t>(
                                    std::find(widths.begin(), widths.end(), reg) - widths.begin());
    EXPECT_GT(counts.sqrt[w], 0) << what << ": no packed square root on " << widths[w];
    EXPECT_GT(counts.div[w], 0) << what << ": no packed division on " << widths[w];
    EXPECT_EQ(widest - 1, w) << what << ": the widest packed operations are on "
                             << widths[widest - 1] << ", not " << widths[w];
}

#endif

// Both kernels of the path: the pass over every pair, and the one for some particles alone.
TEST_P(ObjectCode, ThePathHasPackedSquareRootsAndDivisionsOfItsWidth)
{
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
    const IdealGaz::PairPath& path = IdealGaz::pairPaths()[GetParam()];
    const auto* const expected =
        std::find_if(std::begin(pathWidths), std::end(pathWidths),
                     [&path](const Width& w) { return w.path == path.name; });
    ASSERT_NE(expected, std::end(pathWidths)) << "no vector width is known for " << path.name;
    const std::string name = path.name;
    expectPackedOfWidth(reinterpret_cast<const void*>(path.pass), expected->reg,
                        name + ", every pair");
    expectPackedOfWidth(reinterpret_cast<const void*>(path.some), expected->reg,
                        name + ", some particles");
#endif
}

INSTANTIATE_TEST_SUITE_P(Paths, ObjectCode, everyPairPath(), pairPathName);

// The plain loop stays scalar, at plain -O2 and with the pair pass's own flags alike: its
// speed-up in the benchmark is the pass's layout and vector width, not the flags.
TEST(ObjectCode, ThePlainLoopHasNoPackedSquareRootOrDivision)
{
    if (const std::string why = cannotRead(); !why.empty()) {
        GTEST_SKIP() << why;
    }
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
    const struct {
        const char* what;
        void (*loop)(IdealGaz&);
    } builds[] = {{"plain -O2", plainchangeforce}, {"same flags", plainchangeforceSameFlags}};
    for (const auto& build : builds) {
        const std::string listing = disassembly(reinterpret_cast<const void*>(build.loop));
        ASSERT_FALSE(listing.empty()) << "objdump listed nothing for " << build.what;
        // Its one square root a pair, scalar: the listing is the loop's.
        EXPECT_NE(listing.find("sqrtsd"), std::string::npos) << build.what << '\n' << listing;
        const PackedCounts counts = packedCounts(listing);
        for (std::size_t w = 0; w < widths.size(); ++w) {
            EXPECT_EQ(counts.sqrt[w] + counts.div[w], 0)
                << build.what << ": packed square roots or divisions on " << widths[w] << '\n'
                << listing;
        }
    }
#endif
}

}  // namespace
