#include "IdealGaz.h"
#include "freeflight.h"
#include "report.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>

// Blocks of steps, each step forces, walls and motion (free flight: step()). Per step the wall
// impulses give the experiment pressure (momentum per wall area per unit time, the mean
// of the three axes) and the kinetic energy gives the temperature and, through
// P V = N k T, the formula pressure. Block means are reported; the summary line gives the
// means of the block means.
//
// The two pressures do not agree exactly, and should not: a wall stops a particle's centre
// at r from its face, so the gas pushes harder than P = N k T / V with the whole box
// volume says (gas/theory.h gives what kinetic theory predicts for this box).
void IdealGaz::cycle(std::ostream& out)
{
    constexpr double twoThirds = 0.6666666666666666;  // E = (3/2) N k T
    // 1 / stepsPerBlock. The block mean of the experiment pressure divides by the count and
    // that of the formula pressure multiplies by this: the two can differ in the last bit,
    // and the report has always been made this way, so both stay.
    constexpr double perStep = 0.001;
    static_assert(perStep == 1.0 / stepsPerBlock);

    changed_ = true;  // learnt anew from the fields, as every run starts
    sumP1 = 0;
    sumP2 = 0;
    // A step in which no wall is met adds +0 to P1, which leaves it as it is; a step whose
    // energy is that of the last adds the same formula pressure. So both are computed only
    // where they can differ.
    double lastE = 0, formula = 0;
    bool first = true;
    for (int b = 0; b < blocks; ++b) {
        P1 = 0;
        P2 = 0;
        for (int n = 0; n < stepsPerBlock; ++n) {
            advance(false);
            const double onX = std::abs(impxhigh) + std::abs(impxlow),
                         onY = std::abs(impylow) + std::abs(impyhigh),
                         onZ = std::abs(impzhigh) + std::abs(impzlow);
            if (onX + onY + onZ != 0) {  // magnitudes: 0 only where no wall was met
                P1 += (onX / ((ly + ly) * lz) + onY / ((lx + lx) * lz) + onZ / ((lx + lx) * ly)) /
                      3 / dt;
            }
            if (first || std::bit_cast<std::uint64_t>(E) != std::bit_cast<std::uint64_t>(lastE)) {
                first = false;
                lastE = E;
                T = (E * twoThirds) / nk;
                formula = (T * nk) / ((lx * ly) * lz);
            }
            P2 += formula;
        }
        P1 = P1 / stepsPerBlock;
        P2 = P2 * perStep;
        report::writeLine(out, report::blockExperiment, P1, report::blockFormula, P2);
        sumP1 += P1;
        sumP2 += P2;
    }
    flight->settle();  // the arrays hold the run's last positions for the caller
    sumP1 = sumP1 / blocks;
    sumP2 = sumP2 / blocks;
    report::writeLine(out, report::summaryExperiment, sumP1, report::summaryFormula, sumP2);
}
