#include "freeflight.h"

#include "IdealGaz.h"
#include "instruction_sets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

// Free flight, proved step by step.
//
// The pair force is far too weak to change a velocity (its size: pairs.cpp), so a step
// leaves almost every velocity bit for bit as it was, and the pair pass (4950
// square roots and divisions) is almost always work that changes nothing. A step skips it
// only where it proves that it changes nothing: a component v != 0 keeps its bits under a
// kick of at most |v| 2^-55, which holds for every component of particle i when
// d2min_i |v|min_i >= flightBound. d2min_i needs no pair pass: the pairs' calendar
// (windows.h) knows every pair outside its window to be at least the cut apart in z, and
// the few in their window are measured in 3-D. The speeds (speeds.h) are slow below
// slowSpeed, and never proven. The premise: positions and velocities change only in the
// steps the parts watch; a caller's write (through a field, a setting of the box or a pass)
// or a full step makes the next step learn it all anew from the arrays. Proof: doc/proof.md,
// claims 1 to 7 (the premise, claim 1; the step, claim 17).
//
// The positions are the arrays x, y, z. Only inside cycle() may a step leave them behind
// (writeOut false), as the walls' calendar knows where each coordinate is; FreeFlight owns
// that lag and writes them out for whoever reads them whole next (freeflight.h). step()
// writes them every step (claim 18).
namespace {

constexpr double C = IdealGaz::flightBound;  // claim 4

}  // namespace

// Every particle moved one step, compiled for each instruction set of the pair pass: the same
// sum for each coordinate on every entry, bit for bit, as none fuses a multiply-add.
[[gnu::always_inline]] inline void IdealGaz::moveAll(IdealGaz& g)
{
    double *const xa = g.x.raw(), *const ya = g.y.raw(), *const za = g.z.raw();
    const double *const vxa = g.vx.get(), *const vya = g.vy.get(), *const vza = g.vz.get();
#pragma omp simd
    for (int i = 0; i < IdealGaz::N; ++i) {
        xa[i] = IdealGaz::flown(xa[i], vxa[i]);
        ya[i] = IdealGaz::flown(ya[i], vya[i]);
        za[i] = IdealGaz::flown(za[i], vza[i]);
    }
}

IdealGaz::Pass* IdealGaz::moveFor(instruction_sets::Set set)
{
    return instruction_sets::compiled<&IdealGaz::moveAll>(set);
}

std::span<const int> IdealGaz::pushed() const { return flight->pushed(); }

bool IdealGaz::lastStepFree() const { return flight->wallsKnown(); }

// Every field current after it: the move of every step writes the positions. Where the
// arrays held the positions of step n, that move gives what the walls' calendar's closed form
// gives for step n + 1, bit for bit: the calendar flies each coordinate c <- fl(c + s) with
// s = fl(v dt) from its last change (flight.cpp), which is the move's own sum, and a
// coordinate the walls turn in step n is flown on from fl(c + v dt) with its new v, which is
// what the move computes after the walls. So the arrays stay what cycle()'s settle() would
// write, and the calendars hold as they do in cycle() (claim 18).
void IdealGaz::step() { advance(true); }

void IdealGaz::FreeFlight::settle()
{
    if (!behind_) {
        return;
    }
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < N; ++i) {
            coordinates_[a][i] = walls_.position(i, a, now_);
        }
    }
    behind_ = false;
}

// Prove, push the few, walls, move; or, where the proof declines, the full step. The parts
// this file holds are inlined into it (flatten): a step that finds nothing to do is cheap.
// The force on the pushed, the move and the full step read the arrays whole, and are given
// them current; a step with none of them leaves its move to the walls' calendar, and nothing
// reads the arrays whole before they are written out again (claim 18).
[[gnu::flatten]] void IdealGaz::advanceProving(bool writeOut)
{
    impxhigh = impxlow = impylow = impyhigh = impzhigh = impzlow = 0;
    E = 0;
    FreeFlight& w = *flight;
    const bool free = !fullSteps && freeflight();
    const bool whole = !free || w.pushes() || writeOut;
    w.arraysRead(whole);
    if (!free) {
        fullStep();
    } else if (whole) {
        pushFew();
        meetWalls();
        pairPath().move(*this);
        kickFew();
    } else {
        meetWalls();
        kickFew();
    }
    w.stepped();
}

void IdealGaz::fullStep()
{
    FreeFlight& w = *flight;
    w.pushNobody();  // the full pass pushes every particle alike
    changeforce();
    changespeedwall();
    Verle();
    w.forget();
    changed_ = false;
}

bool IdealGaz::freeflight()
{
    FreeFlight& w = *flight;
    if (changed_) {  // a caller wrote the gas, where every position is written out
        w.forget();
        changed_ = false;
    }
    w.pushNobody();
    return w.quiet() || prove();
}

// Its parts inlined into it (flatten), as into advanceProving(): a gas with someone pushed
// proves in every step.
[[gnu::flatten]] bool IdealGaz::prove()
{
    FreeFlight& w = *flight;
    const double l[3] = {lx, ly, lz};
    return w.knowSpeeds() && w.knowCalendars(l, r) && w.weighWatched();
}

bool IdealGaz::FreeFlight::knowSpeeds()
{
    Speeds& sp = speeds_;
    if (!sp.known() || sp.extent() > reach) {
        settle();
        sp.learn(gas_);
    }
    // From never / 2 on the steps are full: the calendars' sums of steps stay below never
    // (claim 16).
    if (!sp.finite() || sp.slow().size() > maxPushed || sp.extent() > reach || sp.vmax() > reach ||
        now_ >= never / 2) {
        return false;
    }
    sp.fly();  // where the particles may be after this step's flight, rounding included (claim 6)
    return true;
}

bool IdealGaz::FreeFlight::knowCalendars(const double (&l)[3], double r)
{
    if (!wallsKnown_) {
        settle();
        wallsKnown_ = walls_.rebuild(gas_, l, r, now_);
        if (!wallsKnown_) {
            return false;
        }
    }
    if (!pairs_.fits(now_, speeds_.dcut())) {
        double zs[N], ss[N];
        Step turn[N];
        const double* const v = gas_.v[2];
        for (int i = 0; i < N; ++i) {
            zs[i] = at(i, 2);
            ss[i] = v[i] * dt;
            turn[i] = walls_.next(i, 2);
        }
        if (!pairs_.rebuild(zs, ss, turn, now_, speeds_.dcut())) {
            return false;
        }
    }
    return pairs_.open(now_);
}

// The slow, and the particles of the pairs in their window, weighed in 3-D: every other pair
// is at least dcut apart in z. Each particle of a watched pair is weighed once, at its first
// pair: near[] is reset as read (claim 7).
bool IdealGaz::FreeFlight::weighWatched()
{
    const auto slow = speeds_.slow();
    std::copy(slow.begin(), slow.end(), pushed_);
    npushed_ = static_cast<int>(slow.size());

    const auto watched = pairs_.watching();
    for (const auto& p : watched) {
        const double dx = at(p.a, 0) - at(p.b, 0), dy = at(p.a, 1) - at(p.b, 1),
                     dz = at(p.a, 2) - at(p.b, 2);
        const double d2 = dx * dx + dy * dy + dz * dz;
        near_[p.a] = std::min(near_[p.a], d2);
        near_[p.b] = std::min(near_[p.b], d2);
    }
    bool proven = true;
    for (const auto& p : watched) {
        for (const int i : {p.a, p.b}) {
            proven = weigh(i) && proven;
        }
    }
    // Nobody slow or watched, and nothing new for the pairs: every step proves the same until
    // a window opens or the calendar's horizon comes, unless a reference changes first (a
    // reflection in z, which ends the stretch), or the extent outgrows its reach (claim 13).
    quietUntil_ = proven && npushed_ == 0 ? pairs_.quietUntil() : 0;  // 0 if watching
    return proven;
}

// Particle i of a watched pair, its nearest partner gathered in near[i]: pushed where the
// proof's test fails for it; false where it would be one too many.
bool IdealGaz::FreeFlight::weigh(int i)
{
    const double d2 = near_[i], v = speeds_.vmin(i);
    near_[i] = std::numeric_limits<double>::infinity();
    // Listed unless within the cut's proof or its own, NaN included (claim 7).
    if (!(d2 < speeds_.d2cut() && v >= Speeds::slowSpeed && !(d2 * v >= C))) {
        return true;
    }
    if (npushed_ == maxPushed) {
        return false;
    }
    pushed_[npushed_++] = i;
    return true;
}

// The force on the pushed, from the positions of this step.
void IdealGaz::pushFew()
{
    const FreeFlight& w = *flight;
    if (w.pushes()) {  // in practice a component drawn as 0
        pairPath().some(*this, w.pushed());
    }
}

void IdealGaz::turnDue(std::span<const int> due)
{
    // Per axis, as constant tables rather than arrays built anew in each call: a call turns
    // one or two coordinates (in seed 1, 10609 in 6589 calls).
    static constexpr Field IdealGaz::*coordinates[3] = {&IdealGaz::x, &IdealGaz::y, &IdealGaz::z};
    static constexpr Field IdealGaz::*velocities[3] = {&IdealGaz::vx, &IdealGaz::vy, &IdealGaz::vz};
    static constexpr double IdealGaz::*sums[3][2] = {{&IdealGaz::impxlow, &IdealGaz::impxhigh},
                                                     {&IdealGaz::impylow, &IdealGaz::impyhigh},
                                                     {&IdealGaz::impzlow, &IdealGaz::impzhigh}};
    FreeFlight& w = *flight;
    for (const int coordinate : due) {
        const int i = coordinate / 3, axis = coordinate % 3;
        // The arrays may lag behind the flights: this coordinate's own place is put there,
        // where the tests read it.
        w.bringUp(coordinate);
        const double c = (this->*coordinates[axis]).get()[i];
        double& v = (this->*velocities[axis]).raw()[i];
        if (w.walls().apart(axis)) {
            // The tests' outcome, without them (claim 9): the direction is as often one way
            // as the other, and a branch on it is missed.
            bounce(v, this->*sums[axis][static_cast<int>(v > 0)]);
        } else {
            reflectAxis(i, axis);
        }
        w.turned(i, axis, c, v);
    }
}

inline void IdealGaz::FreeFlight::turned(int i, int axis, double c, double v)
{
    walls_.retrack(i, axis, flown(c, v), now_ + 1, v);
    if (axis == 2) {
        pairs_.retrack(i, c, now_, v * dt, walls_.next(i, 2));
        quietUntil_ = 0;  // the next step makes its windows (claim 14)
    }
}

// The integration step of Verle() where the force acts on the pushed alone: the others'
// velocities keep their bits (freeflight() proved it), so they are not touched. The energy
// is the same sum of the same squares unless a term changed, and the sum, taken in particle
// order, is the same up to the first term that did (claim 15).
void IdealGaz::kickFew()
{
    FreeFlight& w = *flight;
    int from = w.energyKnown() ? N : 0;
    for (const int i : w.pushed()) {
        from = std::min(from, kick(i));
    }
    E = w.energy(from);
}

// Particle i accelerated by its force; i where its share of the energy changed, else N.
int IdealGaz::kick(int i)
{
    double* const v[3] = {vx.raw(), vy.raw(), vz.raw()};
    const double* const f[3] = {fx.get(), fy.get(), fz.get()};
    const double before[3] = {v[0][i], v[1][i], v[2][i]};
    for (int a = 0; a < 3; ++a) {
        v[a][i] = kicked(v[a][i], f[a][i]);
    }
    const double after[3] = {v[0][i], v[1][i], v[2][i]};
    flight->kicked(i, before, after);
    const bool same =
        energyof(after[0], after[1], after[2]) == energyof(before[0], before[1], before[2]);
    return same ? N : i;
}

void IdealGaz::FreeFlight::kicked(int i, const double (&before)[3], const double (&after)[3])
{
    speeds_.keeps(i, after[0], after[1], after[2]);
    // The calendars follow the new velocities from the next step on, where the move of this
    // one has put the particle (claim 14).
    const Step next = now_ + 1;
    const double place[3] = {gas_.c[0][i], gas_.c[1][i], gas_.c[2][i]};
    for (int a = 0; a < 3; ++a) {
        if (after[a] != before[a] || std::signbit(after[a]) != std::signbit(before[a])) {
            walls_.retrack(i, a, place[a], next, after[a]);
        }
    }
    if (after[2] != before[2]) {
        pairs_.moved(i, place[2], next, after[2] * dt, walls_.next(i, 2));
    }
}

double IdealGaz::FreeFlight::sumEnergy(int from)
{
    const double* const* const v = gas_.v;
    double e = from == 0 ? 0.0 : partial_[from];
    for (int i = from; i < N; ++i) {
        partial_[i] = e;
        e += energyof(v[0][i], v[1][i], v[2][i]);
    }
    partial_[N] = e;
    energyKnown_ = true;
    return e;
}
