// Aggregates of a constant step function over an interval's span. Each
// propagation keeps the presences equal, keeps a span that must be
// non-empty inside the function's domain, and bounds the result by what
// the spans still allowed can give: the window (the positions some span
// may cover) bounds it from both sides, the core (the positions every span
// covers) from the other. A result range no span can meet empties the
// result, and so removes the interval.
//
// Sums are exact in 128 bits and saturate to the engine's infinities.
#include "scheduling/expressions/interval/SIntervalCstFunctionExprs.h"

#include <algorithm>
#include <memory>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sitvfunction {

using Wide = __int128;

std::int64_t saturate(Wide v) {
  if (v >= static_cast<Wide>(kSPlusInf)) return kSPlusInf;
  if (v <= static_cast<Wide>(kSMinusInf)) return kSMinusInf;
  return static_cast<std::int64_t>(v);
}

// The sums of the negative and of the positive values of f over [a, b).
std::pair<Wide, Wide> signedSums(const SConstantFunction& f, std::int64_t a, std::int64_t b) {
  Wide negative = 0, positive = 0;
  const std::size_t steps = f.stepValues.size();
  for (std::size_t i = 0; i < steps; ++i) {
    const std::int64_t lo = std::max(a, f.breakpoints[i].first);
    const std::int64_t hi = std::min(b, f.breakpoints[i + 1].first);
    if (hi <= lo) continue;
    const Wide part = static_cast<Wide>(f.stepValues[i]) * (static_cast<Wide>(hi) - lo);
    if (part < 0) {
      negative += part;
    } else {
      positive += part;
    }
  }
  return {negative, positive};
}

// The largest run of steps around the core [c0, c1) whose values all
// satisfy keep, clipped to [low, high): every span that covers the core and
// keeps to such values lies inside it. (1, -1) when the core itself breaks
// the rule.
template <class Keep>
std::pair<std::int64_t, std::int64_t> runAround(const SConstantFunction& f, std::int64_t c0, std::int64_t c1,
                                                std::int64_t low, std::int64_t high, const Keep& keep) {
  const std::int32_t first = f.findStep(c0);
  const std::int32_t last = f.findStep(c1 - 1);
  if (first < 0 || last < 0) return {1, -1};
  for (std::int32_t i = first; i <= last; ++i)
    if (!keep(f.stepValues[static_cast<std::size_t>(i)])) return {1, -1};
  std::int32_t a = first;
  while (a > 0 && keep(f.stepValues[static_cast<std::size_t>(a) - 1])) --a;
  std::int32_t b = last;
  const auto steps = static_cast<std::int32_t>(f.stepValues.size());
  while (b + 1 < steps && keep(f.stepValues[static_cast<std::size_t>(b) + 1])) ++b;
  return {std::max(low, f.breakpoints[static_cast<std::size_t>(a)].first),
          std::min(high, f.breakpoints[static_cast<std::size_t>(b) + 1].first)};
}

const char* keyword(SIntervalAggregate k) {
  switch (k) {
    case SIntervalAggregate::Sum: return " = sum(";
    case SIntervalAggregate::Min: return " = min(";
    case SIntervalAggregate::Max: return " = max(";
    case SIntervalAggregate::And: return " = and(";
    default: return " = or(";
  }
}

}  // namespace sitvfunction

template <SIntervalAggregate K>
SIntervalCstFunctionExpr<K>::SIntervalCstFunctionExpr(SModel& model, SIntervalVar* a, SConstantFunction* f)
    : Base(model), interval(a), function(f) {
  if (a->isAbsent()) {
    this->result->setAbsent();
  } else if (a->isPresent()) {
    this->result->setPresent();
  }
}

template <SIntervalAggregate K>
int SIntervalCstFunctionExpr<K>::exprKind() const {
  switch (K) {
    case SIntervalAggregate::Sum: return 21;
    case SIntervalAggregate::Min: return 22;
    case SIntervalAggregate::Max: return 23;
    case SIntervalAggregate::And: return 30;
    default: return 31;
  }
}

template <SIntervalAggregate K>
std::string SIntervalCstFunctionExpr<K>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *this->result, verbose);
  if (!verbose) return text;
  return text + sitvfunction::keyword(K) + interval->print(false) + ", " + function->print(false) + ")";
}

template <SIntervalAggregate K>
void SIntervalCstFunctionExpr<K>::attach() {
  SModel& m = *this->model;
  using Self = SIntervalCstFunctionExpr<K>;
  auto* all = m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateAll, "propagateAll"));
  if (!interval->isPresenceFixed()) interval->addPresenceListener(all);
  interval->addBoundsListener(all);
  interval->addFixedListener(all);
  interval->addLazyListener(all);
  auto* r = this->result;
  r->addPresenceListener(all);
  r->addBoundsListener(all);
  r->addFixedListener(all);
  r->addLazyListener(all);
}

template <SIntervalAggregate K>
bool SIntervalCstFunctionExpr<K>::propagateAll() {
  using sitvfunction::Wide;
  bool changed = this->pullResult();
  SIntervalVar* a = interval;
  SIntegerVar* r = this->result;
  const SConstantFunction& f = *function;
  if (a->isAbsent()) return r->setAbsent() || changed;
  if (r->isAbsent()) return a->setAbsent() || changed;
  if (a->isPresent()) changed |= r->setPresent();
  if (r->isPresent()) changed |= a->setPresent();
  const std::int64_t low = std::max<std::int64_t>(0, f.breakpoints.front().first);
  const std::int64_t high = f.horizon();
  constexpr bool kNeedsSpan = K == SIntervalAggregate::Min || K == SIntervalAggregate::Max;
  if (kNeedsSpan) changed |= a->setLengthMin(1);
  if (kNeedsSpan || a->domain.lengthMin > 0) {
    changed |= a->setStartMin(low);
    changed |= a->setEndMax(high);
  }
  if (a->isAbsent()) return r->setAbsent() || changed;
  const SIntervalDomain d = a->domain;
  const std::int64_t wLo = std::max(low, d.startMin);
  const std::int64_t wHi = std::min(high, d.endMax);
  if (wHi <= wLo) {
    // No non-empty span fits: only the empty one is left.
    changed |= a->setLengthMax(0);
    if (a->isAbsent()) return r->setAbsent() || changed;
    if constexpr (K == SIntervalAggregate::Sum) changed |= r->setRange(0, 0);
    if constexpr (K == SIntervalAggregate::And) changed |= r->setRange(1, 1);
    if constexpr (K == SIntervalAggregate::Or) changed |= r->setRange(0, 0);
    if (r->isAbsent()) changed |= a->setAbsent();
    return changed;
  }
  const std::int64_t least = f.minOver(wLo, wHi).value;
  const std::int64_t greatest = f.maxOver(wLo, wHi).value;
  const bool hasCore = d.startMax < d.endMin;
  const SStepValue coreLeast = hasCore ? f.minOver(d.startMax, d.endMin) : SStepValue{-1, 0};
  const SStepValue coreGreatest = hasCore ? f.maxOver(d.startMax, d.endMin) : SStepValue{-1, 0};
  const bool core = coreLeast.position >= 0 && coreGreatest.position >= 0;
  std::int64_t lo = kSMinusInf, hi = kSPlusInf;
  if constexpr (K == SIntervalAggregate::Min) {
    lo = least;
    hi = core ? coreLeast.value : greatest;
  } else if constexpr (K == SIntervalAggregate::Max) {
    lo = core ? coreGreatest.value : least;
    hi = greatest;
  } else if constexpr (K == SIntervalAggregate::And) {
    const bool canOne = d.lengthMin == 0 || (greatest >= 1 && !(core && coreLeast.value <= 0));
    const bool canZero = d.lengthMax > 0 && least <= 0;
    lo = canZero ? 0 : 1;
    hi = canOne ? 1 : 0;
  } else if constexpr (K == SIntervalAggregate::Or) {
    const bool canOne = d.lengthMax > 0 && greatest >= 1;
    const bool canZero = d.lengthMin == 0 || (least <= 0 && !(core && coreGreatest.value >= 1));
    lo = canOne && !canZero ? 1 : 0;
    hi = canOne ? 1 : 0;
    if (!canOne && !canZero) lo = 1;
  } else {
    const auto [negative, positive] = sitvfunction::signedSums(f, wLo, wHi);
    Wide wideLo = negative, wideHi = positive;
    const Wide coreArea = core ? sitvfunction::signedSums(f, d.startMax, d.endMin).second +
                                     sitvfunction::signedSums(f, d.startMax, d.endMin).first
                               : 0;
    if (least >= 0) {
      wideLo = std::max(wideLo, coreArea);
      wideLo = std::max(wideLo, static_cast<Wide>(least) * d.lengthMin);
      if (d.lengthMax < kSPlusInf) wideHi = std::min(wideHi, static_cast<Wide>(greatest) * d.lengthMax);
    } else if (greatest <= 0) {
      wideHi = std::min(wideHi, coreArea);
      wideHi = std::min(wideHi, static_cast<Wide>(greatest) * d.lengthMin);
      if (d.lengthMax < kSPlusInf) wideLo = std::max(wideLo, static_cast<Wide>(least) * d.lengthMax);
    }
    lo = sitvfunction::saturate(wideLo);
    hi = sitvfunction::saturate(wideHi);
  }
  if (hi < lo) {
    changed |= r->setRange(1, -1);
  } else {
    changed |= r->setRange(lo, hi);
  }
  if (r->isAbsent()) return a->setAbsent() || changed;
  if constexpr (K == SIntervalAggregate::Sum) {
    // The result side of the sum: a non-zero sum needs a non-empty span;
    // over a window where f is positive, each point adds between the least
    // and the greatest value, which bounds the span's length.
    const std::int64_t rLo = r->getMin();
    const std::int64_t rHi = r->getMax();
    if (rLo > 0 || rHi < 0) changed |= a->setLengthMin(1);
    if (least > 0 && rHi >= 0 && rHi < kSPlusInf) changed |= a->setLengthMax(rHi / least);
    if (greatest > 0 && least >= 0 && rLo > 0 && rLo < kSPlusInf)
      changed |= a->setLengthMin(sitvfunction::saturate((static_cast<Wide>(rLo) + greatest - 1) / greatest));
    if (a->isAbsent()) changed |= r->setAbsent();
    return changed;
  }
  // The result side: a span whose every point must keep to a bound (the
  // minimum at least r's min, the maximum at most r's max, an and at 1 or an
  // or at 0 over a span that cannot be empty) lies in the run of such
  // points around its core.
  if (!core || a->isAbsent()) return changed;
  const std::int64_t rLo = r->getMin();
  const std::int64_t rHi = r->getMax();
  std::pair<std::int64_t, std::int64_t> run{kSMinusInf, kSPlusInf};
  bool bounded = false;
  if constexpr (K == SIntervalAggregate::Min || K == SIntervalAggregate::And) {
    if (K == SIntervalAggregate::Min || (rLo >= 1 && d.lengthMin > 0)) {
      run = sitvfunction::runAround(f, d.startMax, d.endMin, low, high, [rLo](std::int64_t v) { return v >= rLo; });
      bounded = true;
    }
  } else if constexpr (K == SIntervalAggregate::Max || K == SIntervalAggregate::Or) {
    if (K == SIntervalAggregate::Max || (rHi <= 0 && d.lengthMin > 0)) {
      run = sitvfunction::runAround(f, d.startMax, d.endMin, low, high, [rHi](std::int64_t v) { return v <= rHi; });
      bounded = true;
    }
  }
  if (!bounded) return changed;
  if (run.second < run.first) return a->setAbsent() || changed;
  changed |= a->setStartMin(run.first);
  changed |= a->setEndMax(run.second);
  return changed;
}

template class SIntervalCstFunctionExpr<SIntervalAggregate::Sum>;
template class SIntervalCstFunctionExpr<SIntervalAggregate::Min>;
template class SIntervalCstFunctionExpr<SIntervalAggregate::Max>;
template class SIntervalCstFunctionExpr<SIntervalAggregate::And>;
template class SIntervalCstFunctionExpr<SIntervalAggregate::Or>;

}  // namespace vorlan
