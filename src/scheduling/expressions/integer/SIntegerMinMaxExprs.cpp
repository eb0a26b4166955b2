/*
 * Narrows presence and bounds between an integer result and its operands for minimum, maximum and
 * truncated remainder, against a constant or a second operand. Constructors set up the result from
 * the operands; attach then registers two listeners, propagateOperand for changes of an operand
 * and propagateResult for changes of the result, and both report whether they changed something.
 * Presence is settled before ranges in either direction, and a step may end there. Minimum and
 * maximum also put arcs into the model's precedence network, while the remainder relies on helpers
 * that find the dividends or divisors still possible. An empty range travels as [1, -1].
 */
#include "scheduling/expressions/integer/SIntegerMinMaxExprs.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan {

namespace sminmax {

// x % a over a range, a truncated remainder; empty when either is empty or
// the divisor range is {0}.
SIntRange remainderRange(SIntRange x, SIntRange y) {
  if (x.empty() || y.empty()) return {1, -1};
  const Int64Interval out = moduloInt64Intervals({x.min, x.max}, {y.min, y.max});
  if (out.isEmpty()) return {1, -1};
  return {out.lo, out.hi};
}

// The smallest and the largest d in [lo, hi] (1 <= lo) with p % d == q for
// p >= 0, 0 <= q; 0 for none. Found from the divisors of p - q (or the
// open end above p when q == p), never by visiting the range.
struct DivisorPair {
  std::int64_t smallest = 0;
  std::int64_t largest = 0;
};

// The product is formed in 128 bits because two 64-bit residues would wrap before the reduction. m
// must not be 0.
std::uint64_t mulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

// Square and multiply: a holds the base raised to the current bit of e, and r collects the powers
// whose bit is set. For 3^5 mod 7, r takes 3, a runs through 2 and 4, and r ends as 3 * 4 % 7 = 5.
std::uint64_t powMod(std::uint64_t a, std::uint64_t e, std::uint64_t m) {
  std::uint64_t r = 1 % m;
  a %= m;
  while (e != 0) {
    if ((e & 1) != 0) r = mulMod(r, a, m);
    a = mulMod(a, a, m);
    e >>= 1;
  }
  return r;
}

// Deterministic Miller-Rabin for 64-bit values.
bool isPrime64(std::uint64_t n) {
  if (n < 2) return false;
  // Trial division settles the small values and leaves n above 37 and coprime to these primes, so
  // each of them is a valid base below. These twelve bases are known to decide primality for
  // 64-bit numbers, so the answer is exact.
  for (std::uint64_t p : {2ULL, 3ULL, 5ULL, 7ULL, 11ULL, 13ULL, 17ULL, 19ULL, 23ULL, 29ULL, 31ULL, 37ULL}) {
    if (n % p == 0) return n == p;
  }
  // Writes n - 1 as d * 2^s with d odd; n = 41 gives d = 5 and s = 3. For a prime n, a^d is 1 or n
  // - 1, or becomes n - 1 within s - 1 squarings. A base where none of this happens proves n
  // composite.
  std::uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (std::uint64_t a : {2ULL, 3ULL, 5ULL, 7ULL, 11ULL, 13ULL, 17ULL, 19ULL, 23ULL, 29ULL, 31ULL, 37ULL}) {
    std::uint64_t x = powMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = mulMod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

// A non-trivial factor of the odd composite n (Pollard's rho, Brent's
// cycle search).
std::uint64_t rhoFactor(std::uint64_t n) {
  // Each c gives another sequence v -> v * v + c modulo n, and a c that yields only n itself is
  // followed by the next. A prime n would never leave this loop, which is why factorInto tests for
  // primes first.
  for (std::uint64_t c = 1;; ++c) {
    std::uint64_t y = 2, x = 2, g = 1, q = 1, ys = 2;
    const std::uint64_t step = 128;
    std::uint64_t r = 1;
    auto f = [&](std::uint64_t v) { return (mulMod(v, v, n) + c) % n; };
    do {
      x = y;
      for (std::uint64_t i = 0; i < r; ++i) y = f(y);
      // Differences are multiplied into q and the gcd is taken once per batch of at most 128
      // steps, as a gcd costs far more than a modular product. ys keeps the start of the batch for
      // the replay below.
      for (std::uint64_t k = 0; k < r && g == 1; k += step) {
        ys = y;
        for (std::uint64_t i = 0; i < step && i < r - k; ++i) {
          y = f(y);
          q = mulMod(q, x > y ? x - y : y - x, n);
        }
        g = std::gcd(q, n);
      }
      r <<= 1;
    } while (g == 1);
    // The batch product became 0 modulo n, so its gcd hides the factor. Replaying from ys with one
    // gcd per step can still separate it; if that gives n as well, this c is given up.
    if (g == n) {
      do {
        ys = f(ys);
        g = std::gcd(x > ys ? x - ys : ys - x, n);
      } while (g == 1);
    }
    if (g != n) return g;
  }
}

// The prime factorisation of n >= 1 as (prime, exponent) pairs; a 64-bit
// value has at most 15 distinct primes.
struct Factorisation {
  std::uint64_t prime[64];
  int exponent[64];
  // Entries of both arrays at count and beyond are uninitialised and must not be read.
  int count = 0;

  // Merges repeats, since the two halves of a split can hold the same prime: 67 * 67 ends as one
  // entry with exponent 2. A second entry would make the odometer in qualifyingDivisors visit
  // divisors twice.
  void add(std::uint64_t p) {
    for (int i = 0; i < count; ++i) {
      if (prime[i] == p) {
        ++exponent[i];
        return;
      }
    }
    prime[count] = p;
    exponent[count] = 1;
    ++count;
  }
};

void factorInto(std::uint64_t n, Factorisation& out) {
  if (n == 1) return;
  if (isPrime64(n)) {
    out.add(n);
    return;
  }
  // n is composite here, and odd as rhoFactor requires, because factorise has already removed the
  // factors below 64. Both parts are smaller than n, so the recursion ends.
  const std::uint64_t d = rhoFactor(n);
  factorInto(d, out);
  factorInto(n / d, out);
}

Factorisation factorise(std::uint64_t n) {
  Factorisation f;
  // Composite values of p never divide, as their primes are gone by the time they are reached. For
  // n = 360 this loop alone yields 2^3, 3^2 and 5, leaving 1 for factorInto.
  for (std::uint64_t p = 2; p < 64 && n > 1; ++p) {
    while (n % p == 0) {
      f.add(p);
      n /= p;
    }
  }
  factorInto(n, f);
  return f;
}

DivisorPair qualifyingDivisors(std::int64_t p, std::int64_t q, std::int64_t lo, std::int64_t hi) {
  DivisorPair found;
  if (lo > hi) return found;
  if (q == p) {
    // p % d == p exactly when d > p (and any d when p == 0).
    const std::int64_t from = p == 0 ? lo : std::max(lo, p + 1);
    if (from <= hi) found = {from, hi};
    return found;
  }
  if (q > p) return found;
  // p % d == q < p: d divides p - q and d > q. The divisors come from the
  // factorisation of p - q, so an unbounded range costs no more.
  const std::uint64_t n = static_cast<std::uint64_t>(p - q);
  // A remainder of q needs a divisor above q. For p = 17 and q = 5 the difference is 12, whose
  // divisors above 5 are 6 and 12; a range of [1, 10] keeps only 6, which becomes both ends.
  const std::int64_t from = std::max(lo, q + 1);
  if (from > hi) return found;
  const Factorisation f = factorise(n);
  int power[64] = {};
  std::uint64_t d = 1;
  // Odometer over the exponents: every divisor once.
  while (true) {
    if (d >= static_cast<std::uint64_t>(from) && d <= static_cast<std::uint64_t>(hi)) {
      const auto v = static_cast<std::int64_t>(d);
      if (found.smallest == 0 || v < found.smallest) found.smallest = v;
      if (v > found.largest) found.largest = v;
    }
    int i = 0;
    // A digit at its full exponent is divided out of d and reset, and the carry moves to the next
    // prime. For 12 = 2^2 * 3, d runs 1, 2, 4, then drops to 1 and continues 3, 6, 12. When the
    // carry passes the last prime, every divisor has been seen.
    while (i < f.count && power[i] == f.exponent[i]) {
      for (int k = 0; k < power[i]; ++k) d /= f.prime[i];
      power[i] = 0;
      ++i;
    }
    if (i == f.count) break;
    ++power[i];
    d *= f.prime[i];
  }
  return found;
}

// The smallest and largest j of y's range with j != 0 and p % j == q;
// [1, -1] when none.
SIntRange divisorSupport(std::int64_t p, std::int64_t q, SIntRange y) {
  if (y.empty()) return {1, -1};
  // The remainder carries the dividend's sign.
  if ((p > 0 && q < 0) || (p < 0 && q > 0) || (p == 0 && q != 0)) return {1, -1};
  // The sign of the divisor does not affect a truncated remainder, so one search on magnitudes
  // serves both halves of y.
  const std::int64_t ap = p < 0 ? -p : p;
  const std::int64_t aq = q < 0 ? -q : q;
  DivisorPair positive, negative;
  if (y.max >= 1) positive = qualifyingDivisors(ap, aq, std::max<std::int64_t>(y.min, 1), y.max);
  // The negative part of y is mirrored to positive magnitudes: y = [-20, 10] searches [1, 20] here
  // and [1, 10] above.
  if (y.min <= -1) negative = qualifyingDivisors(ap, aq, y.max <= -1 ? -y.max : 1, -y.min);
  // j becomes the low end and i the high end; 0 can mean "none" because it is never a divisor.
  // With p = 17, q = 5 and y = [-20, 10], the negative side finds 6 and 12 and the positive side
  // 6, giving [-12, 6]. This is a hull: values between the ends, 0 among them, need not qualify.
  std::int64_t j = 0, i = 0;
  if (negative.largest != 0) {
    j = -negative.largest;
  } else if (positive.smallest != 0) {
    j = positive.smallest;
  }
  if (positive.largest != 0) {
    i = positive.largest;
  } else if (negative.smallest != 0) {
    i = -negative.smallest;
  }
  if (j == 0) return {1, -1};
  return {j, i};
}

// Adds the arc of a minimum (result before the operand) or a maximum
// (operand before the result) when both have a precedence node.
void addMinMaxArc(SIntegerRangeVar* result, SIntegerVar* v, bool minimum) {
  SModel& model = *result->model;
  if (result->precNetNode() == nullptr || model.precNet == nullptr) return;
  SIntegerVar* w = v;
  std::int64_t k = 0;
  // A view of the form w + k is unwrapped so that the arc joins the underlying variable's node,
  // with k moved into the delay.
  if (auto* view = dynamic_cast<SIntegerVarProxyCstPlus*>(v)) {
    w = &view->viewed();
    k = view->constant();
  }
  SPrecNetNode* node = w->precNetNode();
  if (node == nullptr) return;
  SPrecNet& net = *model.precNet;
  SPrecNetNode* from = minimum ? result->precNetNode() : node;
  SPrecNetNode* to = minimum ? node : result->precNetNode();
  // For a minimum, result <= w + k means w >= result - k, hence the delay -k from the result to w.
  // For a maximum, w + k <= result gives the delay k from w to the result. The saturating negation
  // covers the smallest 64-bit k, which has no positive counterpart.
  const std::int64_t d = minimum ? saturatingSub(0, k) : k;
  SPrecNetArc* arc = net.addFullArc(d);
  net.network.addArc(from->index(), to->index(), arc);
  if (net.active != 0) arc->attach();
}

// Returns false when absence has settled the step and the caller must leave the ranges alone.
// changed only accumulates, so the caller has to initialise it.
template <class E>
bool unaryPresenceFromOperand(E& e, bool& changed) {
  if (e.x->isAbsent()) {
    changed |= e.result->setAbsent();
    return false;
  }
  if (e.x->isPresent()) changed |= e.result->setPresent();
  return true;
}

template <class E>
bool unaryPresenceFromResult(E& e, bool& changed) {
  SIntegerRangeVar* r = e.result;
  // In this mode the result's lazy listeners run before it is read. attachUnary puts
  // propagateOperand among them, so x is narrowed from a result that already reflects x.
  if (e.model->isPullFirst()) changed |= r->propagateLazyListeners();
  if (r->isAbsent()) {
    changed |= e.x->setAbsent();
    return false;
  }
  if (r->isPresent()) changed |= e.x->setPresent();
  return true;
}

template <class E>
void attachUnary(E& e) {
  SModel& model = *e.model;
  auto* operand = model.addListener(std::make_unique<SListenerB0<E>>(&e, &E::propagateOperand, "propagateOperand"));
  auto* result = model.addListener(std::make_unique<SListenerB0<E>>(&e, &E::propagateResult, "propagateResult"));
  e.x->addPresenceListener(operand);
  e.x->addBoundsListener(operand);
  e.result->addPresenceListener(result);
  e.result->addBoundsListener(result);
  e.x->addFixedListener(operand);
  e.result->addFixedListener(result);
  // The lazy registrations are crosswise: the operand carries the listener that narrows it from
  // the result, and the result the one that narrows it from the operand. A side that is already
  // fixed gets none, as there is nothing left to narrow.
  if (!e.x->isFixed()) e.x->addLazyListener(result);
  if (!e.result->isFixed()) e.result->addLazyListener(operand);
}

template <class E>
void attachBinary(E& e) {
  // When the operand check fails, no listener is registered at all, so later changes do not reach
  // this expression through these steps.
  if (!e.checkOperands()) return;
  SModel& model = *e.model;
  auto* operand = model.addListener(std::make_unique<SListenerB0<E>>(&e, &E::propagateOperand, "propagateOperand"));
  auto* result = model.addListener(std::make_unique<SListenerB0<E>>(&e, &E::propagateResult, "propagateResult"));
  e.x->addPresenceListener(operand);
  e.x->addBoundsListener(operand);
  e.y->addPresenceListener(operand);
  e.y->addBoundsListener(operand);
  e.result->addPresenceListener(result);
  e.result->addBoundsListener(result);
  e.x->addFixedListener(operand);
  e.y->addFixedListener(operand);
  e.result->addFixedListener(result);
  if (!e.x->isFixed()) e.x->addLazyListener(result);
  if (!e.y->isFixed()) e.y->addLazyListener(result);
  if (!e.result->isFixed()) e.result->addLazyListener(operand);
}

// The ends combine separately: [2, 9] and [4, 6] give [2, 6].
SIntRange minRange(SIntRange x, SIntRange y) {
  if (x.empty() || y.empty()) return {1, -1};
  return {std::min(x.min, y.min), std::min(x.max, y.max)};
}

SIntRange maxRange(SIntRange x, SIntRange y) {
  if (x.empty() || y.empty()) return {1, -1};
  return {std::max(x.min, y.min), std::max(x.max, y.max)};
}

}  // namespace sminmax


SIntRange moduloSupport(SIntRange r, SIntRange x, std::int64_t a) {
  if (r.empty() || x.empty()) return {1, -1};
  // 128-bit arithmetic lets the smallest 64-bit a be negated and lets the end steps add or
  // subtract m without overflow.
  const __int128 m = a < 0 ? -static_cast<__int128>(a) : static_cast<__int128>(a);
  // Only remainders of magnitude below the modulus exist: a result range
  // reaching past them is cut first, which keeps the end steps below from
  // overshooting.
  const __int128 b = std::max<__int128>(r.min, 1 - m), t = std::min<__int128>(r.max, m - 1);
  if (t < b) return {1, -1};
  __int128 lo = x.min, hi = x.max;
  // Moves the low end up to the first value whose remainder can lie in [b, t]. With m = 10 and [3,
  // 5], a low end of 21 has remainder 1 and moves to 23.
  const __int128 e = lo % m;
  if (e < b) {
    if (lo >= 0 || b <= 0) {
      lo = lo + (b - e);
    } else {
      // A negative dividend never has a positive remainder, so the first candidate is b itself,
      // which is below m and thus its own remainder.
      lo = b;
    }
  } else if (t < e) {
    if (lo >= 0) {
      // The remainder is past t, so the search goes on in the next block of m: 27 with [3, 5]
      // moves to 33. A negative b counts as 0 because non-negative dividends have no negative
      // remainders.
      lo = lo + ((b > 0 ? b : 0) - e + m);
    } else {
      // For negative dividends the remainder rises towards 0 and then restarts: with m = 10 and
      // [-5, -3], -21 moves to -15.
      lo = lo + (b - e + m);
    }
  }
  // The high end moves down in the same manner. With m = 10 and [3, 5], 39 drops to 35, while 31
  // is below the block's candidates and falls back to 25.
  const __int128 g = hi % m;
  if (g < b) {
    hi = hi + (t - g - m);
  } else if (t < g) {
    if (hi >= 0 && t < 0) {
      // No non-negative dividend gives a negative remainder, so the largest candidate is t itself,
      // which is above -m.
      hi = t;
    } else {
      hi = hi + (t - g);
    }
  }
  // Never wider than x's own range.
  lo = std::max<__int128>(lo, x.min);
  // The step can overshoot when r spans 0: with m = 10, r = [-5, 5] and a high end of -8, it lands
  // on -5, and this line brings it back to -8.
  hi = std::min<__int128>(hi, x.max);
  if (hi < lo) return {1, -1};
  return {clampToInt64(lo), clampToInt64(hi)};
}

// --- min(c, x) ---------------------------------------------------------------

SIntegerMinCstExpr::SIntegerMinCstExpr(SModel& model, SIntegerVar* x_, std::int64_t c_)
    : SIntegerRangeExpr(model), x(x_), c(c_) {
  const SIntRange X = x->getRange();
  sintexpr::applyRange(result, X.empty() ? SIntRange{1, -1} : SIntRange{std::min(c, X.min), std::min(c, X.max)});
  presenceFromOperand(x, result);
}

std::string SIntegerMinCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = min(" + std::to_string(c) + ", " + x->print(false) + ")";
  return text;
}

// Only result <= x becomes an arc; the bound by c is carried by the result's range.
void SIntegerMinCstExpr::finishConstruction() { sminmax::addMinMaxArc(result, x, true); }

void SIntegerMinCstExpr::attach() { sminmax::attachUnary(*this); }

void SIntegerMinCstExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SIntegerMinCstExpr::propagateOperand() {
  bool changed = false;
  if (!sminmax::unaryPresenceFromOperand(*this, changed)) return changed;
  const SIntRange X = x->getRange();
  changed |=
      sintexpr::applyRange(result, X.empty() ? SIntRange{1, -1} : SIntRange{std::min(c, X.min), std::min(c, X.max)});
  return changed;
}

bool SIntegerMinCstExpr::propagateResult() {
  bool changed = false;
  if (!sminmax::unaryPresenceFromResult(*this, changed)) return changed;
  // The result never exceeds x, so its minimum always bounds x. Its maximum does so only when
  // below c, for then x must be the smaller one: with c = 10, a result of [2, 7] caps x at 7, but
  // [2, 10] leaves x free above.
  changed |= x->setMin(result->getMin());
  if (result->getMax() < c) changed |= x->setMax(result->getMax());
  return changed;
}

// --- max(c, x) ---------------------------------------------------------------

SIntegerMaxCstExpr::SIntegerMaxCstExpr(SModel& model, SIntegerVar* x_, std::int64_t c_)
    : SIntegerRangeExpr(model), x(x_), c(c_) {
  const SIntRange X = x->getRange();
  sintexpr::applyRange(result, X.empty() ? SIntRange{1, -1} : SIntRange{std::max(c, X.min), std::max(c, X.max)});
  presenceFromOperand(x, result);
}

std::string SIntegerMaxCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = max(" + std::to_string(c) + ", " + x->print(false) + ")";
  return text;
}

void SIntegerMaxCstExpr::finishConstruction() { sminmax::addMinMaxArc(result, x, false); }

void SIntegerMaxCstExpr::attach() { sminmax::attachUnary(*this); }

void SIntegerMaxCstExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SIntegerMaxCstExpr::propagateOperand() {
  bool changed = false;
  if (!sminmax::unaryPresenceFromOperand(*this, changed)) return changed;
  const SIntRange X = x->getRange();
  changed |=
      sintexpr::applyRange(result, X.empty() ? SIntRange{1, -1} : SIntRange{std::max(c, X.min), std::max(c, X.max)});
  return changed;
}

bool SIntegerMaxCstExpr::propagateResult() {
  bool changed = false;
  if (!sminmax::unaryPresenceFromResult(*this, changed)) return changed;
  // Mirror of the minimum: x never exceeds the result, and x must reach the result's minimum only
  // when c cannot. With c = 3, a result of [5, 9] forces x >= 5, but [3, 9] says nothing about x's
  // low end.
  changed |= x->setMax(result->getMax());
  if (result->getMin() > c) changed |= x->setMin(result->getMin());
  return changed;
}

// --- x % c -------------------------------------------------------------------

SIntegerModuloCstExpr::SIntegerModuloCstExpr(SModel& model, SIntegerVar* x_, std::int64_t c_)
    : SIntegerRangeExpr(model), x(x_), c(absSaturated(c_)) {
  // No remainder exists for modulus 0, so both variables become absent before a range is computed.
  if (c == 0) {
    result->setAbsent();
    x->setAbsent();
    return;
  }
  sintexpr::applyRange(result, sminmax::remainderRange(x->getRange(), {c, c}));
  presenceFromOperand(x, result);
}

std::string SIntegerModuloCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + x->print(false) + " % " + std::to_string(c);
  return text;
}

void SIntegerModuloCstExpr::attach() { sminmax::attachUnary(*this); }

void SIntegerModuloCstExpr::initialPropagation() {
  if (c == 0) {
    result->setAbsent();
    x->setAbsent();
    return;
  }
  propagateResult();
  propagateOperand();
}

bool SIntegerModuloCstExpr::propagateOperand() {
  // attach registers the listeners for modulus 0 too, so both propagation methods need this early
  // exit.
  if (c == 0) return false;
  bool changed = false;
  if (!sminmax::unaryPresenceFromOperand(*this, changed)) return changed;
  changed |= sintexpr::applyRange(result, sminmax::remainderRange(x->getRange(), {c, c}));
  // The freshly narrowed result is applied back to x at once, since a gap in the remainders can
  // trim x's ends even when only x has changed.
  changed |= sintexpr::applyRange(x, moduloSupport(result->getRange(), x->getRange(), c));
  return changed;
}

bool SIntegerModuloCstExpr::propagateResult() {
  if (c == 0) return false;
  bool changed = false;
  if (!sminmax::unaryPresenceFromResult(*this, changed)) return changed;
  changed |= sintexpr::applyRange(x, moduloSupport(result->getRange(), x->getRange(), c));
  return changed;
}

// --- min(x, y) ---------------------------------------------------------------

SIntegerBinaryMinExpr::SIntegerBinaryMinExpr(SModel& model, SIntegerVar* x_, SIntegerVar* y_)
    : SIntegerRangeBinaryExpr(model, x_, y_) {
  sintexpr::applyRange(result, sminmax::minRange(x->getRange(), y->getRange()));
  presenceFromOperands(x, y, result);
}

std::string SIntegerBinaryMinExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = min(" + x->print(false) + ", " + y->print(false) + ")";
  return text;
}

void SIntegerBinaryMinExpr::finishConstruction() {
  sminmax::addMinMaxArc(result, x, true);
  sminmax::addMinMaxArc(result, y, true);
}

void SIntegerBinaryMinExpr::attach() { sminmax::attachBinary(*this); }

void SIntegerBinaryMinExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

namespace sminmax {

// The range part of the binary minimum (minimum true) or maximum.
template <class E>
bool minMaxRangePart(E& e, bool minimum) {
  bool changed = false;
  const SIntRange X = e.x->getRange();
  const SIntRange Y = e.y->getRange();
  changed |= sintexpr::applyRange(e.result, minimum ? minRange(X, Y) : maxRange(X, Y));
  // An absent result has no range to narrow from; its presence rules act
  // when the result's listener runs.
  if (e.result->isAbsent()) return changed;
  SIntegerRangeVar* r = e.result;
  auto step = [&](SIntegerVar* v, SIntegerVar* other) {
    if (minimum) {
      changed |= v->setMin(r->getMin());
      // If the other operand lies wholly above the result's maximum, it cannot give the minimum,
      // so v must. With x in [0, 20], y in [10, 15] and a result of at most 7, x is capped at 7.
      if (r->getMax() < other->getMin()) changed |= v->setMax(r->getMax());
    } else {
      changed |= v->setMax(r->getMax());
      if (other->getMax() < r->getMin()) changed |= v->setMin(r->getMin());
    }
  };
  // The relation involves both operands, so x is narrowed only when the other one is present or
  // implied by x. Otherwise x would lose values on account of an operand that may be missing.
  if (e.xImpliesY || e.y->isPresent()) step(e.x, e.y);
  if (e.yImpliesX || e.x->isPresent()) step(e.y, e.x);
  return changed;
}

}  // namespace sminmax

bool SIntegerBinaryMinExpr::propagateOperand() {
  bool go = false;
  const bool changed = presenceFromOperandsPart(go);
  if (!go) return changed;
  // The range part stands left of the || so that it runs even when the presence part has already
  // changed something.
  return sminmax::minMaxRangePart(*this, true) || changed;
}

bool SIntegerBinaryMinExpr::propagateResult() {
  bool go = false;
  const bool changed = presenceFromResultPart(go);
  if (!go) return changed;
  return sminmax::minMaxRangePart(*this, true) || changed;
}

// --- max(x, y) ---------------------------------------------------------------

SIntegerBinaryMaxExpr::SIntegerBinaryMaxExpr(SModel& model, SIntegerVar* x_, SIntegerVar* y_)
    : SIntegerRangeBinaryExpr(model, x_, y_) {
  sintexpr::applyRange(result, sminmax::maxRange(x->getRange(), y->getRange()));
  presenceFromOperands(x, y, result);
}

std::string SIntegerBinaryMaxExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = max(" + x->print(false) + ", " + y->print(false) + ")";
  return text;
}

void SIntegerBinaryMaxExpr::finishConstruction() {
  sminmax::addMinMaxArc(result, x, false);
  sminmax::addMinMaxArc(result, y, false);
}

void SIntegerBinaryMaxExpr::attach() { sminmax::attachBinary(*this); }

void SIntegerBinaryMaxExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SIntegerBinaryMaxExpr::propagateOperand() {
  bool go = false;
  const bool changed = presenceFromOperandsPart(go);
  if (!go) return changed;
  return sminmax::minMaxRangePart(*this, false) || changed;
}

bool SIntegerBinaryMaxExpr::propagateResult() {
  bool go = false;
  const bool changed = presenceFromResultPart(go);
  if (!go) return changed;
  return sminmax::minMaxRangePart(*this, false) || changed;
}

// --- x % y -------------------------------------------------------------------

SIntegerBinaryModuloExpr::SIntegerBinaryModuloExpr(SModel& model, SIntegerVar* x_, SIntegerVar* y_)
    : SIntegerRangeBinaryExpr(model, x_, y_) {
  sintexpr::applyRange(result, sminmax::remainderRange(x->getRange(), y->getRange()));
  presenceFromOperands(x, y, result);
}

std::string SIntegerBinaryModuloExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + x->print(false) + " % " + y->print(false);
  return text;
}

void SIntegerBinaryModuloExpr::attach() { sminmax::attachBinary(*this); }

void SIntegerBinaryModuloExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

namespace sminmax {

// The range part of the binary remainder; fromOperand adds the step that
// moves the divisor off 0.
bool remainderRangePart(SIntegerBinaryModuloExpr& e, bool fromOperand) {
  bool changed = false;
  const SIntRange X = e.x->getRange();
  const SIntRange Y = e.y->getRange();
  changed |= sintexpr::applyRange(e.result, remainderRange(X, Y));
  if (e.result->isAbsent()) return changed;
  // The dividend is narrowed only by a fixed non-zero divisor, as moduloSupport works with a
  // single modulus.
  if ((e.xImpliesY || e.y->isPresent()) && !Y.empty() && Y.min == Y.max && Y.min != 0) {
    changed |= sintexpr::applyRange(e.x, moduloSupport(e.result->getRange(), e.x->getRange(), Y.min));
  }
  if (e.yImpliesX || e.x->isPresent()) {
    if (fromOperand) {
      // Only an end of the range can be cut, so a 0 strictly inside, as in [-3, 4], stays.
      if (Y.min == 0) {
        changed |= e.y->setMin(1);
      } else if (Y.max == 0) {
        changed |= e.y->setMax(-1);
      }
    }
    // Read again because the step above may have narrowed the result. Once dividend and result are
    // both fixed, the divisor shrinks to the hull of its matching values: 17 % y == 5 turns [1,
    // 10] into [6, 6].
    const SIntRange R = e.result->getRange();
    if (!X.empty() && X.min == X.max && !R.empty() && R.min == R.max) {
      changed |= sintexpr::applyRange(e.y, divisorSupport(X.min, R.min, Y));
    }
  }
  return changed;
}

}  // namespace sminmax

bool SIntegerBinaryModuloExpr::propagateOperand() {
  bool go = false;
  const bool changed = presenceFromOperandsPart(go);
  if (!go) return changed;
  return sminmax::remainderRangePart(*this, true) || changed;
}

bool SIntegerBinaryModuloExpr::propagateResult() {
  bool go = false;
  const bool changed = presenceFromResultPart(go);
  if (!go) return changed;
  // Passing false leaves the removal of a 0 end from the divisor to propagateOperand.
  return sminmax::remainderRangePart(*this, false) || changed;
}

}  // namespace vorlan
