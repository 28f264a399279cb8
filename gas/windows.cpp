#include "windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The drift bound (doc/proof.md, claim 10). A particle's z moves each step by fl(z + s) with
// |s - S| <= moveSlack, each rounding at most 2^-53 of the result's magnitude (2^-1074
// among the subnormals): after t - t0 steps within the horizon, z lies within (t - t0) beta
// of z0 + (t - t0) S, with beta = moveSlack + 2^-53 reach + 2^-1074, and reach a bound on |z|
// until the horizon.
//
// A pair's window (claim 11). The gap U = fl(A_a - A_b) of the predicted places A =
// fl(z0 + fl((t - t0) S)) is within 2^-51 (reach_a + reach_b) of the gap the references
// predict; k steps on, the gap is within D' + k delta of U + k g, g = fl(S_a - S_b) (oriented
// so that g > 0 moves the pair apart), delta = beta_a + beta_b + 2^-52 |g|, D' those rounding
// and age bounds. The true gap is below the cut only where |U + k g| < cut + D' + k delta (D
// below is cut + D'), an interval of k, rounded outward to whole steps. A pair closing in z
// has such a window at its crossing, about 1e-8 of a step wide for the program's gases: it
// seldom holds a whole step, and the margins (claim 12) tell the few that may.
namespace {

constexpr double slack = 0x1p-50;  // relative room for a few roundings (claims 11, 12)
constexpr double inf = std::numeric_limits<double>::infinity();

constexpr auto later = [](const PairCalendar::Window& p, const PairCalendar::Window& q) {
    return p.step > q.step;
};

}  // namespace

void PairCalendar::retrack(int a, double z, IdealGaz::Step t, double s, IdealGaz::Step turn)
{
    until[a] = turn;
    ++version[a];
    z0[a] = z;
    t0[a] = t;
    S[a] = s;
    // The 2^-20 holds the 2^16 roundings reach leaves out, at most 2^-53 each (claim 10).
    reach[a] =
        (std::abs(z) + static_cast<double>(horizon) * (std::abs(s) + moveSlack)) * (1 + 0x1p-20);
    beta[a] = moveSlack + 0x1p-53 * reach[a] + 0x1p-1074;
    if (!isChanged[a]) {
        isChanged[a] = true;
        changed[nchanged++] = a;
    }
}

bool PairCalendar::rebuild(std::span<const double> z, std::span<const double> s,
                           std::span<const IdealGaz::Step> turn, IdealGaz::Step t, double dcut)
{
    known = true;
    cut = dcut;
    since = t;
    pending.clear();
    nwatched = 0;
    for (int a = 0; a < N; ++a) {
        retrack(a, z[a], t, s[a], turn[a]);
        isChanged[a] = false;
    }
    nchanged = 0;
    for (int a = 0; a < N - 1; ++a) {
        if (!windows(a, a + 1, t)) {
            return false;
        }
    }
    return true;
}

void PairCalendar::push(const Window& w)
{
    pending.push_back(w);
    std::push_heap(pending.begin(), pending.end(), later);
}

// A pair as the windows see it at step t: the gap u of the predicted places, its rate g per
// step (> 0: apart, < 0: closing), the cut D with the bounds of the rounding and of the
// references' ages, the drift delta per step, and the steps L that both references hold.
struct PairCalendar::Gap {
    // cppcheck-suppress unusedStructMember ; read through structured bindings
    double u, g, D, delta, L;
};

[[gnu::always_inline]] inline PairCalendar::Gap PairCalendar::gapOf(const Reference& a, int b,
                                                                    IdealGaz::Step t) const
{
    // Steps as doubles, exactly, through int: the reference's age is within the horizon, and
    // so is L, to which what b's reference holds beyond the horizon adds nothing.
    const auto age = static_cast<double>(static_cast<int>(t - t0[b]));
    const auto left = static_cast<double>(static_cast<int>(std::min(until[b] - t, horizon)));
    const double zb = z0[b] + age * S[b];
    const double g = a.z >= zb ? a.S - S[b] : S[b] - a.S;
    // The bounds of rounding and drift of claim 11.
    const double D = a.D + 0x1p-51 * reach[b] + age * beta[b];
    const double delta = (a.beta + beta[b] + 0x1p-52 * std::abs(g)) * (1 + slack);
    return {std::abs(a.z - zb), g, D, delta, std::min(a.L, left)};
}

// By how much each gap of a's pairs with every b >= from exceeds what the pair can close while
// both references hold, into beyond[b]; negative where a window may hold a whole step.
[[gnu::always_inline]] inline void PairCalendar::margins(PairCalendar& c, int from,
                                                         IdealGaz::Step t)
{
    const Reference& a = c.reference;
    int candidates = 0;
#pragma omp simd reduction(+ : candidates)
    for (int b = from; b < N; ++b) {
        const auto [u, g, D, delta, L] = c.gapOf(a, b, t);
        // A pair closing clearly (|g| >= 2 delta) can be within the cut only within
        // w = 2 (D + k delta) / |g| of its crossing k = u / |g| (the window's ends lie
        // within (D + k delta) / (|g| -+ delta) of it; 2^-30 (k + 1) holds the roundings
        // of both, at most 21 (k + 1) 2^-53: claim 12): a window holds a whole step only if
        // the nearest one is that close. A pair apart has one only while u < D; any other
        // only if it can close the gap to the cut within L at its largest rate.
        const double toward = 1 / std::abs(g), k = u * toward;
        const double w = 2 * (D + k * delta) * toward + 0x1p-30 * (k + 1);
        const double nearest = (k + 0x1p52) - 0x1p52;  // k to a whole number, for k < 2^51
        // Each test as a margin, negative where a window may hold a step.
        const double apartMargin = u - D * (1 + slack);
        const double offStep = std::abs(k - nearest) - w, unrounded = 0x1p51 - k;
        const double nearStep = offStep < unrounded ? offStep : unrounded;
        const double late = k - (L + w);
        const double crossingMargin = late > nearStep ? late : nearStep;
        const double reachMargin = u - (D + L * (std::max(-g, 0.0) + delta)) * (1 + slack);
        const double margin = g > delta         ? apartMargin
                              : g <= -2 * delta ? crossingMargin
                                                : reachMargin;
        c.beyond[b] = margin;
        candidates += margin < 0 ? 1 : 0;
    }
    c.candidates = candidates;
}

PairCalendar::Margins* PairCalendar::marginsFor(instruction_sets::Set set)
{
    return instruction_sets::compiled<&PairCalendar::margins>(set);
}

PairCalendar::PairCalendar(const IdealGaz::PairPath& path) : margin(path.margins)
{
    pending.reserve(pendingRoom);
}

PairCalendar::Reference PairCalendar::referenceOf(int a, IdealGaz::Step t) const
{
    const auto age = static_cast<double>(t - t0[a]);
    return {z0[a] + age * S[a], S[a], cut * (1 + slack) + 0x1p-51 * reach[a] + age * beta[a],
            beta[a], static_cast<double>(std::min(until[a], since + horizon) - t)};
}

// The windows of a's pairs with every b >= from, made at step t, as far as both references
// hold (and the horizon): the next reference of either makes them anew. The margins, which
// vectorise, tell the pairs whose window may hold a whole step; window() solves those few.
bool PairCalendar::windows(int a, int from, IdealGaz::Step t)
{
    reference = referenceOf(a, t);
    margin(*this, from, t);
    // Most often the only candidate is a itself, whose gap of 0 it cannot rule out (claim 12).
    if (candidates == (from <= a && beyond[a] < 0 ? 1 : 0)) {
        return true;
    }
    for (int b = from; b < N; ++b) {
        if (b != a && beyond[b] < 0 && !window(a, b, t)) {
            return false;
        }
    }
    return true;
}

bool PairCalendar::window(int a, int b, IdealGaz::Step t)
{
    const auto [u, g, D, delta, L] = gapOf(reference, b, t);
    const bool apart = g > delta, closing = g < -delta;
    const double lo = apart ? -inf : (u - D) / (std::abs(g) + delta);
    const double hi = apart ? (D - u) / (g - delta) : closing ? (u + D) / (-g - delta) : inf;
    // Whole steps first ... last, outward; none beyond L, where the window no longer counts
    // (claim 11).
    const double first = lo <= 0 ? 0 : std::floor(lo * (1 - slack)) + 1;
    const double last = hi >= L ? inf : std::ceil(hi * (1 + slack)) - 1;
    if (!(first <= last && first <= L)) {
        return true;
    }
    return file({t + static_cast<IdealGaz::Step>(first),
                 last == inf ? IdealGaz::never : t + static_cast<IdealGaz::Step>(last), a, b,
                 version[a], version[b]},
                t);
}

bool PairCalendar::file(const Window& w, IdealGaz::Step t)
{
    const bool now = w.step <= t;
    if (now ? nwatched == N : pending.size() == pendingRoom) {
        known = false;
        return false;
    }
    if (now) {
        watched[nwatched++] = w;
    } else {
        push(w);
    }
    return true;
}

bool PairCalendar::update(IdealGaz::Step t)
{
    for (int u = 0; u < nchanged; ++u) {
        const int a = changed[u];
        isChanged[a] = false;
        if (!windows(a, 0, t)) {
            nchanged = 0;
            return false;
        }
    }
    nchanged = 0;
    while (!pending.empty() && pending.front().step <= t) {
        const Window w = pending.front();
        std::pop_heap(pending.begin(), pending.end(), later);
        pending.pop_back();
        if (w.va == version[w.a] && w.vb == version[w.b]) {
            if (nwatched == N) {
                known = false;
                return false;
            }
            watched[nwatched++] = w;
        }
    }
    for (std::size_t u = 0; u < nwatched;) {
        const Window& w = watched[u];
        if (w.end < t || w.va != version[w.a] || w.vb != version[w.b]) {
            watched[u] = watched[--nwatched];
        } else {
            ++u;
        }
    }
    return true;
}
