#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <span>

// A model gas of N charged point particles in a closed box with reflecting walls.
//
// A full step is three passes over the particle arrays, in this order:
//   changeforce()      pair forces, all N(N-1)/2 pairs
//   changespeedwall()  reflection at the six walls, counting the momentum handed over
//   Verle()            move, accelerate, sum the kinetic energy
// cycle() runs the steps in blocks and reports the pressure measured at the walls
// ("experiment") against the ideal-gas law at the temperature of the gas ("formula").
//
// The force is far too weak to change a velocity (doc/proof.md proves where; the claims cited
// in gas/ are its claims), so the steps cycle() runs are free flight: each first proves which
// velocities the force cannot change, computes it only on the particles it cannot prove (or
// takes a full step when they are many), and runs the walls and the motion by calendar,
// where they act.
//
// The passes hand their results to one another through the fields below. The fields are
// public so that a test can lay out a fixture (two particles near one wall) and run one pass.
class IdealGaz {
public:
    static constexpr int N = 100;             // number of particles; length of every array
    static constexpr double m = 0.01;         // particle mass, model mass units
    static constexpr double k = 1.38e-23;     // Boltzmann constant, energy per temperature unit
    static constexpr double h = 0.00899211;   // coupling of the pair force (Coulomb-like)
    static constexpr double q = 1.6e-19;      // particle charge
    static constexpr double kq2 = h * q * q;  // pair force constant: |f| = kq2 / d^2
    static constexpr double nk = N * k;       // N k of the ideal-gas law P V = N k T
    static constexpr double twom = 2 * m;     // momentum handed to a wall per unit normal speed
    static constexpr double dt = 0.01;        // time step, model time units

    static constexpr int blocks = 10;           // blocks per run, one report line each
    static constexpr int stepsPerBlock = 1000;  // steps averaged into one block

    // A step number of the clock that free flight's parts share, counted from the gas's
    // making (restart() keeps it): 64 bits on every platform, as a long has 32 on i386 and on
    // 64-bit Windows.
    using Step = std::int64_t;
    // The step of no reflection and no end in the calendars (claim 16). The proof takes no
    // step from never / 2 on, and what it proved last holds for at most the pairs'
    // horizon, 2^16 steps, so every step the parts count from is at most never / 2 + 2^16.
    // Every sum of steps they form is at most never: a flight's last step, as they fly at most
    // never - n steps from step n, and a window's ends, within the horizon. So no sum nears
    // 2^63, and every step count is exact as a double, as the pairs' calendar computes them.
    static constexpr Step never = Step{1} << 53;

    IdealGaz();                             // random gas, seeded from the clock in seconds
    explicit IdealGaz(std::uint32_t seed);  // the same gas for the same seed
    ~IdealGaz();
    IdealGaz(const IdealGaz&) = delete;
    IdealGaz& operator=(const IdealGaz&) = delete;
    IdealGaz(IdealGaz&&) = delete;
    IdealGaz& operator=(IdealGaz&&) = delete;

    void changeforce();      // fx, fy, fz from x, y, z, by the pair path the CPU gets
    void changespeedwall();  // reflects vx, vy, vz at the walls, sums the impulses
    void Verle();            // x += v dt, v += f/m dt, E += kinetic energy
    void cycle(std::ostream& out = std::cout);  // the whole experiment and its report

    // The formulas of a step, each written once: free flight is exact only where it computes
    // what the passes compute, bit for bit.
    static double flown(double c, double v) { return c + v * dt; }       // c moved one step
    static double kicked(double v, double f) { return v + f / m * dt; }  // v accelerated by f
    static double energyof(double vx, double vy, double vz)              // one particle's share
    {
        return ((vx * vx + vy * vy) + vz * vz) * m * 0.5;
    }
    static void bounce(double& v, double& impulse)  // v reversed by a wall, which gets 2 m |v|
    {
        v = -v;
        impulse += v * twom;
    }

    // One step of cycle(): clears the impulse sums and E, then proves, pushes the few, runs
    // the walls and moves; afterwards every field is current. A step keeps what it learnt
    // (the velocities' smallest components, the energy, the calendars of the walls and of the
    // pairs) for the next. A caller may change any field between steps (positions,
    // velocities, lx, ly, lz, r, or by calling a pass itself): it calls restart() then,
    // before the next step, as cycle() does at its start. restart() is enough for every
    // change; a full step (fullSteps, or a step the proof declines) forgets all of it too
    // (the premise: claim 1).
    void step();
    void restart();

    // The parts of a step of free flight. advance() is step() but for the positions, which it
    // may leave to the walls' calendar: x, y, z then lag until settle() writes them out
    // (restart() settles first, so a change a caller makes to them comes after a settle()).
    void advance();
    void settle();
    // The proof: lists in pushed() the particles whose velocity this step's force might
    // change, and returns false when that cannot be shown for all but maxPushed.
    bool freeflight();
    std::span<const int> pushed() const;          // the particles the last proof could not rule out
    void changeforce(std::span<const int> some);  // fx, fy, fz of `some`, from all partners
    void Verle(std::span<const int> some);        // moves all; accelerates `some` alone
    void reflect(int i);                          // changespeedwall() for particle i
    void reflect(int i, int axis);  // ... for its coordinate along axis (x, y, z: 0, 1, 2)

    // Every component v of a velocity keeps its bits in a step when d2min |v| >= flightBound,
    // d2min the smallest squared distance of its particle to another: the kick is then below
    // |v| 2^-55, which rounds away, with a factor 2 for the roundings (claims 2 to 4).
    static constexpr double flightBound = 2 * 0x1p55 * (N - 1) * kq2 * dt / m;
    // Particles whose force is computed one by one, at most; more, and the step is full. 16
    // of them cost 16 N pair terms, a third of the full pass's N(N-1)/2, and a gas with more
    // slow or close particles than that is not the free flight this shortcut is for. It sets
    // the cost alone (claim 7).
    static constexpr int maxPushed = 16;
    // Every step computes every force: the yardstick of the tests and the benchmark.
    bool fullSteps = false;

    using Array = std::unique_ptr<double[]>;

    Array fx, fy, fz;  // force on each particle, summed over its pairs

    // Signed momentum handed to each wall in the current step: "low" is the wall at
    // coordinate 0, "high" the one at the box edge. Low walls collect positive sums,
    // high walls negative ones; the pressure takes magnitudes.
    double impylow = 0, impxhigh = 0, impzhigh = 0;
    double E = 0;  // kinetic energy of the gas in the current step
    double impyhigh = 0, impxlow = 0, impzlow = 0;

    double lx = 10, ly = 10, lz = 100;  // box edges; the box is [0,lx] x [0,ly] x [0,lz]
    double r = 0.39;                    // particle radius, seen only by the walls

    double P1 = 0, P2 = 0;        // experiment and formula pressure of the current block
    double sumP1 = 0, sumP2 = 0;  // sums of the block pressures, then their run means
    double T = 0;                 // temperature of the current step

    Array x, y, z;     // positions
    Array vx, vy, vz;  // velocities

    static constexpr int rowPartners = 48;  // partners each particle meets in one row
    struct PairWork;                        // working space of the pair pass (pairwork.h)
    std::unique_ptr<PairWork> pairwork;
    struct FreeFlight;  // what the proof keeps from step to step (freeflight.h)
    std::unique_ptr<FreeFlight> flight;

    // The pair pass is compiled for each instruction set of instruction_sets.h;
    // changeforce() runs the first that the CPU supports and suits, chosen once, at the first
    // call of pairPath().
    struct PairPath {
        const char* name;         // "avx2-fma", "default", ...
        bool (*supported)();      // whether this CPU can run it
        bool (*suits)();          // whether to choose it on this CPU, where it can run
        void (*pass)(IdealGaz&);  // the pass itself: fx, fy, fz from x, y, z
        void (*some)(IdealGaz&, std::span<const int>);  // the same for some particles alone
    };
    static std::span<const PairPath> pairPaths();  // in order of choice; the last runs anywhere
    static const PairPath& pairPath();             // the one changeforce() runs
};
