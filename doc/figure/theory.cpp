// idealgaz_theory FIRST LAST: for the gases of seeds FIRST to LAST, what the two laws predict
// for their pressures, one line a seed: "SEED IDEAL_GAS KINETIC_THEORY". The figure in doc/
// sets the programs' measured pressures against these; the tests use the same functions.
#include "gas/theory.h"
#include "gas/IdealGaz.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

bool parse(std::string_view arg, std::uint32_t& value)
{
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
    return ec == std::errc() && end == arg.data() + arg.size();
}

// Standard output could not take a line: say why, as the programs do, and fail.
int writeFailed()
{
    const int reason = errno;
    std::fprintf(stderr,
                 "idealgaz_theory: could not write the predictions to standard output: %s\n",
                 std::strerror(reason));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint32_t first = 0, last = 0;
    if (argc != 3 || !parse(argv[1], first) || !parse(argv[2], last) || first > last) {
        std::fputs("usage: idealgaz_theory FIRST LAST  (seeds, FIRST <= LAST)\n", stderr);
        return 2;
    }
    for (std::uint32_t seed = first;; ++seed) {
        const IdealGaz gas(seed);
        if (std::printf("%u %.9g %.9g\n", seed, theory::idealGasPressure(gas),
                        theory::kineticTheoryPressure(gas)) < 0) {
            return writeFailed();
        }
        if (seed == last) {
            break;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : writeFailed();
}
