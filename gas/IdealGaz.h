#pragma once

#include <concepts>
#include <cstddef>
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
// in gas/ are its claims), so the steps step() and cycle() run are free flight: each first
// proves which velocities the force cannot change, computes it only on the particles it cannot
// prove (or takes a full step when they are many), and runs the walls and the motion by
// calendar, where they act.
//
// The fields below are public, so that a test can lay out a fixture (two particles near one
// wall) and run one pass. What free flight knows of the gas (the calendars, the speeds, the
// energy's sums) is private to the step, and every write a caller makes to the state it
// rests on, the positions, the velocities, the box and r, through a field or a pass, tells
// the next step to learn it anew from the fields: no caller has anything to remember (the
// premise: claim 1).
class PairCalendar;
namespace instruction_sets {
enum class Set;
}

class IdealGaz {
    bool changed_ = true;  // a caller wrote the state since free flight last learnt it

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
    // making (nothing resets it): 64 bits on every platform, as a long has 32 on i386 and on
    // 64-bit Windows.
    using Step = std::int64_t;
    // The step of no reflection and no end in the calendars (claim 16). The proof takes no
    // step from never / 2 on, and what it proved last holds for at most the pairs'
    // horizon, 2^16 steps, so every step the parts count from is at most never / 2 + 2^16.
    // Every sum of steps they form is at most never: a flight's last step, as they fly at most
    // never - n steps from step n, and a window's ends, within the horizon. So no sum nears
    // 2^63, and every step count is exact as a double, as the pairs' calendar computes them.
    static constexpr Step never = Step{1} << 53;

    // An array of the gas that a caller may read and write: a write through it tells free
    // flight that the state it knew is gone.
    class Field {
    public:
        // One element, written as a double.
        class Element {
        public:
            Element(double& d, bool& changed) : d_(d), changed_(changed) {}
            Element(const Element&) = default;
            Element(Element&&) noexcept = default;
            ~Element() = default;
            operator double() const { return d_; }  // NOLINT(google-explicit-constructor)
            Element& operator=(double v)
            {
                d_ = v;
                changed_ = true;
                return *this;
            }
            Element& operator=(const Element& e) { return *this = static_cast<double>(e); }
            Element& operator=(Element&& e) noexcept { return *this = static_cast<double>(e); }
            Element& operator+=(double v) { return *this = d_ + v; }
            Element& operator-=(double v) { return *this = d_ - v; }
            Element& operator*=(double v) { return *this = d_ * v; }

        private:
            double& d_;
            bool& changed_;
        };

        explicit Field(bool& changed) : data_(std::make_unique<Block>()), changed_(&changed) {}
        // Any index type, as a caller's loop may count in int or std::size_t.
        template <std::integral I>
        double operator[](I i) const
        {
            return data_->d[static_cast<std::size_t>(i)];
        }
        template <std::integral I>
        Element operator[](I i)
        {
            return {data_->d[static_cast<std::size_t>(i)], *changed_};
        }
        const double* get() const { return data_->d; }

    private:
        friend class IdealGaz;
        double* raw() { return data_->d; }
        // On a 64-byte boundary, where a plain new double[] gives 16: the kernels' vectors of
        // the arrays (the move, the force on the pushed, the pass's copy in) then each lie in
        // one cache line, and none is split across two.
        struct alignas(64) Block {
            double d[N];
        };
        std::unique_ptr<Block> data_;
        bool* changed_;
    };

    // A number of the box that a caller may read and set, as Field's elements.
    class Setting {
    public:
        Setting(double v, bool& changed) : v_(v), changed_(&changed) {}
        operator double() const { return v_; }  // NOLINT(google-explicit-constructor)
        Setting& operator=(double v)
        {
            v_ = v;
            *changed_ = true;
            return *this;
        }
        Setting(const Setting&) = delete;
        Setting& operator=(const Setting&) = delete;
        Setting(Setting&&) = delete;
        Setting& operator=(Setting&&) = delete;
        ~Setting() = default;

    private:
        double v_;
        bool* changed_;
    };

    IdealGaz();                             // random gas, seeded from the clock in seconds
    explicit IdealGaz(std::uint32_t seed);  // the same gas for the same seed
    // The same, its clock started at step `clock` (a step number has no physics in it: the
    // gas is the seed's, at any clock).
    IdealGaz(std::uint32_t seed, Step clock);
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

    // One step, that of cycle(): clears the impulse sums and E, then proves, pushes the few,
    // runs the walls and moves; afterwards every field is that of a full step (fullSteps, or
    // a step the proof declines). A step keeps what it learnt for the next, where no write
    // came between.
    void step();
    // The walls' tests of particle i (changespeedwall() for it alone), and of its coordinate
    // along axis (x, y, z: 0, 1, 2).
    void reflect(int i);
    void reflect(int i, int axis);

    // The proof alone, as the next step makes it: lists in pushed() the particles whose
    // velocity this step's force might change, and returns false when that cannot be shown
    // for all but maxPushed. It changes no field.
    bool freeflight();
    std::span<const int> pushed() const;  // the particles the last proof could not rule out
    // Whether the last step was one of free flight, the calendars' knowledge kept after it.
    bool lastStepFree() const;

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

    Field fx{changed_}, fy{changed_},
        fz{changed_};  // force on each particle, summed over its pairs

    // Signed momentum handed to each wall in the current step: "low" is the wall at
    // coordinate 0, "high" the one at the box edge. Low walls collect positive sums,
    // high walls negative ones; the pressure takes magnitudes.
    double impylow = 0, impxhigh = 0, impzhigh = 0;
    double E = 0;  // kinetic energy of the gas in the current step
    double impyhigh = 0, impxlow = 0, impzlow = 0;

    // box edges; the box is [0,lx] x [0,ly] x [0,lz]
    Setting lx{10, changed_}, ly{10, changed_}, lz{100, changed_};
    Setting r{0.39, changed_};  // particle radius, seen only by the walls

    double P1 = 0, P2 = 0;        // experiment and formula pressure of the current block
    double sumP1 = 0, sumP2 = 0;  // sums of the block pressures, then their run means
    double T = 0;                 // temperature of the current step

    Field x{changed_}, y{changed_}, z{changed_};     // positions
    Field vx{changed_}, vy{changed_}, vz{changed_};  // velocities

    static constexpr int rowPartners = 48;  // partners each particle meets in one row

    // What the parts of free flight read of the gas: per axis (x, y, z) its coordinates and
    // velocity components.
    struct Particles {
        const double* c[3];
        const double* v[3];
    };
    Particles particles() const;

    // The kernels of every pass that vectorises, compiled for each instruction set of
    // instruction_sets.h, one entry per set; changeforce() and the parts of free flight run
    // the first that the CPU supports and suits, chosen once, at the first call of
    // pairPath().
    struct PairPath {
        const char* name;         // "avx2-fma", "default", ...
        bool (*supported)();      // whether this CPU can run it
        bool (*suits)();          // whether to choose it on this CPU, where it can run
        void (*pass)(IdealGaz&);  // the pair pass: fx, fy, fz from x, y, z
        void (*some)(IdealGaz&, std::span<const int>);     // the same for some particles alone
        void (*margins)(PairCalendar&, int from, Step t);  // the windows' margins (windows.h)
        void (*move)(IdealGaz&);                           // every particle moved one step
    };
    static std::span<const PairPath> pairPaths();  // in order of choice; the last runs anywhere
    static const PairPath& pairPath();             // the one changeforce() runs

private:
    struct PairWork;  // working space of the pair pass (pairwork.h)
    std::unique_ptr<PairWork> pairwork;
    class FreeFlight;  // what the step keeps from step to step (freeflight.h)
    std::unique_ptr<FreeFlight> flight;

    // The kernels of PairPath, each compiled for every instruction set in its own file.
    static void pairPass(IdealGaz& g);
    static void somePass(IdealGaz& g, std::span<const int> some);
    static void moveAll(IdealGaz& g);
    using Pass = void(IdealGaz&);
    using SomePass = void(IdealGaz&, std::span<const int>);
    static Pass* passFor(instruction_sets::Set set);
    static SomePass* someFor(instruction_sets::Set set);
    static Pass* moveFor(instruction_sets::Set set);

    // The step (freeflight.cpp). advance() is step() but for the positions, which it may
    // leave to the walls' calendar (writeOut false, in cycle()): x, y, z then lag until
    // FreeFlight, which owns that lag, writes them out. It runs a step of the quiet stretch
    // inline (freeflight.h), and any other by advanceProving().
    void advance(bool writeOut);
    void advanceProving(bool writeOut);
    void fullStep();
    // The proof where the last one no longer holds as it stands: once for each reflection in
    // z, say, where the quiet stretch comes every step.
    [[gnu::noinline]] bool prove();
    void pushFew();
    void meetWalls();
    [[gnu::noinline]] void turnDue(std::span<const int> due);
    void kickFew();
    int kick(int i);
    void reflectAxis(int i, int axis);  // reflect(i, axis), as the step runs it
};
