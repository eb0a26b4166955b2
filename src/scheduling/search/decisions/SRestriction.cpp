/*
 * Tightens variable domains around an incumbent solution in three independent ways, each driven by
 * a probability or share that the caller passes in. Landscape items are cut to the range they
 * reach at the incumbent's level, the variables under an objective term are pushed, relaxed or
 * held, and kept intervals and integers are pinned to incumbent values. The constructors register
 * their learners in a list shared with the caller. The objects draw from the model's randomB
 * generator, so adding, dropping or reordering a draw changes the later decisions of a run. Bounds
 * are set directly on the model variables, and values outside the current domain are mostly
 * skipped rather than forced.
 */
#include "scheduling/search/decisions/SRestriction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/constraints/cumulative/SStateCt.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalSuspendedCumulExpr.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"

namespace vorlan::scheduling {

namespace restriction_objects {

// The parameters every learner of the search uses.
constexpr double kLearningRate = 0.03;
constexpr double kExplorationRate = 0.01;
constexpr double kResetThreshold = 1e-12;
constexpr double kResetFloor = 1e-9;
constexpr std::uint32_t kWarmupRounds = 5;

// Returns the same pointer that it appends to learners, so the caller's field and the list share
// one learner. The order of calls in a constructor is therefore the order in the list.
template <class T>
SLearner<T>* makeLearner(RandomGenerator* rng, std::vector<T> values, std::vector<SLearnerBase*>& learners) {
  auto* learner = new SLearner<T>(rng, std::move(values), kLearningRate, kExplorationRate, kResetThreshold,
                                  kResetFloor, kWarmupRounds);
  learners.push_back(learner);
  return learner;
}

// Converting an out-of-range double to an integer is undefined in C++, so such values and NaN are
// caught first. The upper test uses >= because 2^63 is exactly representable as a double while the
// largest 64-bit integer is not.
std::int64_t toInt64(double x) noexcept {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(x) || x >= kTwo63 || x < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// pending holds indices into items. A learner with no pending choice, or with two or more, gives
// false even if those choices were true.
bool exactlyOneTrue(const SLearner<bool>* learner) {
  return learner != nullptr && learner->pending.size() == 1 && learner->items[learner->pending[0]];
}

// Whether the solution gives x a single value, and that value.
bool solutionValue(const SSolution& solution, SVar* x, double& value) {
  if (auto* i = dynamic_cast<SIntegerVar*>(x)) {
    std::int64_t v = 0;
    if (!solution.integerValue(*i, v)) return false;
    value = static_cast<double>(v);
    return true;
  }
  if (auto* f = dynamic_cast<SFloatVar*>(x)) return solution.floatValue(*f, value);
  return false;
}

}  // namespace restriction_objects

// For a state below 2^32 the product fits in 64 bits and the shift leaves 0 to 2147483646, so the
// quotient stays below 1. A state of 2^31 gives 1073741823 / 2147483647, just under 0.5.
double restrictionDraw(RandomGenerator& rng) noexcept {
  const std::uint64_t state = rng.next();
  return static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
}

// The tolerance absorbs floating-point noise next to an integer: 4.9999995 rounds down to 5 rather
// than 4, and 5.0000005 rounds up to 5 rather than 6.
std::int64_t restrictionRoundDown(double x) noexcept { return restriction_objects::toInt64(std::floor(x + 1e-6)); }
std::int64_t restrictionRoundUp(double x) noexcept { return restriction_objects::toInt64(std::ceil(x - 1e-6)); }

// --- landscape --------------------------------------------------------------

SLandscapeRestrict::SLandscapeRestrict(SPosNetwork* net, SModel* m, std::vector<SLearnerBase*>& learners,
                                       SSearch* owner)
    : network(net), model(m), rng(&m->randomB), search(owner) {
  applyLearner = restriction_objects::makeLearner<bool>(rng, {false, true}, learners);
  probabilityLearner = restriction_objects::makeLearner<double>(rng, {0.1, 0.2, 0.3, 0.5, 0.8, 0.9}, learners);
}

// For each drawn item, takes the incumbent's range, finds the worse level of its two ends, and
// asks the item which range that level allows. That range then becomes new bounds on the variable,
// according to the item's aspect.
void SLandscapeRestrict::apply(const SSolution& solution, const SObjectiveLandscape& landscape, double p) {
  for (const auto& item : landscape.items) {
    // The draw comes before the other tests, so one number is consumed per item whether or not the
    // item is usable. With p = 0 nothing is narrowed.
    if (restrictionDraw(*rng) >= p) continue;
    const auto current = item->currentRange();
    // A range whose first end exceeds its second is empty; neither an empty current range nor an
    // empty incumbent range gives a level to work from.
    if (current.first > current.second) continue;
    const auto [d, c] = item->solutionRange(solution);
    if (d > c) continue;
    double f = item->level(d);
    if (c != d) {
      const double g = item->level(c);
      // std::max(f, g) would return f when g alone is NaN and so hide it, hence the explicit test.
      f = (std::isnan(f) || std::isnan(g)) ? std::numeric_limits<double>::quiet_NaN() : std::max(f, g);
    }
    // An infinite level puts no limit on the item, so there is nothing to narrow.
    if (f == std::numeric_limits<double>::infinity()) continue;
    const auto [lo, hi] = item->rangeAtLevel(f);
    const SVarAspect aspect = item->aspect;
    SVar* x = item->variable;
    if (auto* iv = dynamic_cast<SIntegerVar*>(x)) {
      if (aspect == SVarAspect::Presence) {
        // A presence range of [0, 1] matches neither branch and leaves the presence undecided.
        if (hi == 0) {
          iv->setAbsent();
        } else if (lo == 1) {
          iv->setPresent();
        }
      } else if (aspect == SVarAspect::Value) {
        // The bounds are rounded outward so that no integer inside the range is lost: 3.4 to 7.2
        // becomes 3 to 8.
        iv->setMin(restrictionRoundDown(lo));
        iv->setMax(restrictionRoundUp(hi));
      }
    } else if (auto* fv = dynamic_cast<SFloatVar*>(x)) {
      if (aspect == SVarAspect::Presence) {
        if (hi == 0) {
          fv->setAbsent();
        } else if (lo == 1) {
          fv->setPresent();
        }
      } else if (aspect == SVarAspect::Value) {
        fv->setMin(lo);
        fv->setMax(hi);
      }
    } else if (auto* itv = dynamic_cast<SIntervalVar*>(x)) {
      // Rounded once for the start, end and length cases; the presence case reads the raw lo and
      // hi instead.
      const std::int64_t l = restrictionRoundDown(lo);
      const std::int64_t h = restrictionRoundUp(hi);
      switch (aspect) {
        case SVarAspect::Presence:
          if (hi == 0) {
            itv->setAbsent();
          } else if (lo == 1) {
            itv->setPresent();
          }
          break;
        case SVarAspect::Start:
          itv->setStartMin(l);
          itv->setStartMax(h);
          break;
        case SVarAspect::End:
          itv->setEndMin(l);
          itv->setEndMax(h);
          break;
        case SVarAspect::Length:
          itv->setLengthMin(l);
          itv->setLengthMax(h);
          break;
        default:
          break;
      }
    }
  }
}

// --- objective sum -----------------------------------------------------------

std::string learnerItemText(const SObjectiveSumRestrict::Proportions& p) {
  std::ostringstream os;
  os << '(' << p.first << ", " << p.second << ')';
  return os.str();
}

// The terms are collected once here, from the objective the model has at this moment.
SObjectiveSumRestrict::SObjectiveSumRestrict(SPosNetwork* net, SModel* m, std::vector<SLearnerBase*>& learners)
    : network(net), model(m), rng(&m->randomB) {
  collectTerms();
  applyLearner = restriction_objects::makeLearner<bool>(rng, {false, true}, learners);
  proportionsLearner = restriction_objects::makeLearner<Proportions>(
      rng,
      {{0.01, 0}, {0.05, 0}, {0.15, 0}, {0.3, 0}, {0.5, 0}, {1.0, 0}, {0.01, 0.01}, {0.05, 0.05}, {0.15, 0.15},
       {0.3, 0.3}, {0.5, 0.5}, {1.0, 1.0}},
      learners);
  stepLearner = restriction_objects::makeLearner<double>(rng, {0.01, 0.05, 0.15, 0.3, 0.5, 1.0}, learners);
}

namespace restriction_objects {

using Stack = std::vector<std::pair<SVar*, bool>>;

// Replaces e by its direct operands on the stack and returns true, or returns false when e has to
// be kept as a leaf. The flag b tells whether a smaller value is better, and it travels down with
// each operand.
bool expandInteger(SVar* e, bool b, Stack& stack) {
  if (auto* sum = dynamic_cast<SIntegerSetSumExpr*>(e->definingExpression())) {
    for (SIntegerVar* operand : sum->members) stack.emplace_back(operand, b);
    // An empty sum pushes nothing and is reported as a leaf, so the caller still records it.
    return !sum->members.empty();
  }
  if (auto* times = dynamic_cast<SIntegerVarProxyPosCstTimes*>(e)) {
    // Scaling by a positive constant keeps the direction. A view with any other constant is kept
    // whole instead of passing down a wrong flag.
    if (times->constant() <= 0) return false;
    stack.emplace_back(times->underlying(), b);
    return true;
  }
  if (auto* minus = dynamic_cast<SIntegerVarProxyCstMinus*>(e)) {
    // In c - x a smaller x makes the value larger, so the flag is inverted.
    stack.emplace_back(minus->underlying(), !b);
    return true;
  }
  return false;
}

// The engine has no float set-sum expression yet: float terms expand
// through their views only.
bool expandFloat(SVar* e, bool b, Stack& stack) {
  if (auto* times = dynamic_cast<SFloatVarProxyPosCstTimes*>(e)) {
    // Written as a negated comparison so that a NaN constant is refused as well.
    if (!(times->constant() > 0)) return false;
    stack.emplace_back(times->underlying(), b);
    return true;
  }
  if (auto* minus = dynamic_cast<SFloatVarProxyMinus*>(e)) {
    stack.emplace_back(minus->underlying(), !b);
    return true;
  }
  return false;
}

}  // namespace restriction_objects

// Flattens each objective term into its leaf variables, depth first. Minimising a sum of 3*a and 5
// - b, with a and b leaves, gives b with false and then a with true, since the last operand pushed
// is popped first. A variable reached along two paths is listed twice.
void SObjectiveSumRestrict::collectTerms() {
  terms.clear();
  if (model->objective == nullptr) return;
  const SObjective& objective = *model->objective;
  for (std::size_t i = 0; i < objective.terms.size(); ++i) {
    Term term;
    // Direction 0 marks a term to minimise, which is the flag its root starts with.
    const bool b = objective.directions[i] == 0;
    SVar* root = objective.terms[i];
    const bool isInteger = dynamic_cast<SIntegerVar*>(root) != nullptr;
    auto expand = isInteger ? restriction_objects::expandInteger : restriction_objects::expandFloat;
    restriction_objects::Stack stack;
    // The result is ignored on purpose of the loop below: a root that cannot be expanded leaves
    // the stack empty, and the term gets no variables.
    expand(root, b, stack);
    while (!stack.empty()) {
      const auto [e, bit] = stack.back();
      stack.pop_back();
      if (!expand(e, bit, stack)) {
        term.vars.push_back(e);
        term.minimizeBits.push_back(bit);
      }
    }
    // A term without variables is still stored so that positions in terms match those in
    // objective.terms. Only empty terms at the end are dropped: variable counts of 3, 0, 2, 0
    // leave three entries.
    terms.push_back(std::move(term));
  }
  while (!terms.empty() && terms.back().vars.empty()) terms.pop_back();
  terms.shrink_to_fit();
}

// True when the current bounds still leave room on the better side of the incumbent value. A
// variable to minimise with value 7 and bounds 7 to 12 cannot improve.
bool SObjectiveSumRestrict::canImprove(std::uint32_t index, const Term& term, const SSolution& solution) const {
  SVar* x = term.vars[index];
  double v = 0;
  if (!restriction_objects::solutionValue(solution, x, v)) return false;
  double lo = 0;
  double hi = 0;
  if (auto* i = dynamic_cast<SIntegerVar*>(x)) {
    lo = static_cast<double>(i->getMin());
    hi = static_cast<double>(i->getMax());
  } else {
    // The cast holds because solutionValue succeeds for integer and float variables alone, and the
    // integer case is already taken.
    auto* f = static_cast<SFloatVar*>(x);
    lo = f->getMin();
    hi = f->getMax();
  }
  return term.minimizeBits[index] ? lo < v : hi > v;
}

// Mirror of canImprove: looks for room on the worse side, above the value when minimising and
// below it when maximising.
bool SObjectiveSumRestrict::canWorsen(std::uint32_t index, const Term& term, const SSolution& solution) const {
  SVar* x = term.vars[index];
  double v = 0;
  if (!restriction_objects::solutionValue(solution, x, v)) return false;
  double lo = 0;
  double hi = 0;
  if (auto* i = dynamic_cast<SIntegerVar*>(x)) {
    lo = static_cast<double>(i->getMin());
    hi = static_cast<double>(i->getMax());
  } else {
    auto* f = static_cast<SFloatVar*>(x);
    lo = f->getMin();
    hi = f->getMax();
  }
  return term.minimizeBits[index] ? hi > v : lo < v;
}

void SObjectiveSumRestrict::sampleFront(std::uint32_t from, std::uint32_t to, std::uint32_t count) {
  // Position j receives a random entry from those not yet placed, itself included, which avoids
  // duplicates. The test j < to also keeps the argument of below from reaching zero.
  for (std::uint32_t j = from; j < from + count && j < to; ++j) {
    const std::uint32_t k = rng->below(to - j);
    std::swap(indices[j], indices[j + k]);
  }
}

// Rounding up means that any positive product asks for at least one variable: u = 0.01, n = 10 and
// share 0.05 give 0.005, hence 1. A zero share gives 0.
std::uint32_t SObjectiveSumRestrict::sampleSize(double u, std::uint32_t n, double share) noexcept {
  return static_cast<std::uint32_t>(std::ceil(u * n * share));
}

// Orders indices into three runs: variables to improve, variables to relax, and the rest.
// Precondition: i is below terms.size(). The whole split is settled before the first bound is
// changed, so one adjustment cannot affect the classification of the next variable.
void SObjectiveSumRestrict::apply(std::uint32_t i, const SSolution& solution, Proportions proportions) {
  const Term& term = terms[i];
  const auto n = static_cast<std::uint32_t>(term.vars.size());
  indices.resize(n);
  for (std::uint32_t j = 0; j < n; ++j) indices[j] = j;
  // Both draws are made even when a share is zero, so the generator advances equally for each
  // proportion pair.
  const double u1 = restrictionDraw(*rng);
  const std::uint32_t a = sampleSize(u1, n, proportions.first);
  const double u2 = restrictionDraw(*rng);
  const std::uint32_t r = sampleSize(u2, n, proportions.second);

  auto firstRest = std::stable_partition(indices.begin(), indices.end(),
                                         [&](std::uint32_t j) { return canImprove(j, term, solution); });
  const auto k1 = static_cast<std::uint32_t>(firstRest - indices.begin());
  // The share is taken of all n variables but capped by those able to improve: with n = 10, a = 5
  // and k1 = 3, three are improved.
  const std::uint32_t improveCount = std::min(a, k1);
  sampleFront(0, k1, improveCount);
  // The improvable variables left out of the sample join the others.
  auto secondRest = std::stable_partition(indices.begin() + improveCount, indices.end(),
                                          [&](std::uint32_t j) { return canWorsen(j, term, solution); });
  const auto k2 = static_cast<std::uint32_t>(secondRest - (indices.begin() + improveCount));
  const std::uint32_t relaxCount = std::min(r, k2);
  sampleFront(improveCount, improveCount + k2, relaxCount);

  // One step is chosen for the whole term; adjust scales it by a separate draw per moved variable.
  const double s = stepLearner->choose();
  for (std::uint32_t j = 0; j < n; ++j) {
    const Mode mode = j < improveCount ? Mode::improve : j < improveCount + relaxCount ? Mode::relax : Mode::keep;
    adjust(term.vars[indices[j]], solution, s, mode, term.minimizeBits[indices[j]]);
  }
}

// Moves a single bound: the maximum when minimising, the minimum otherwise. In improve mode the
// bound passes beyond the incumbent value and demands a gain, in relax mode it stops short and
// permits a loss, and in keep mode it sits on the value itself. The other bound is not touched.
void SObjectiveSumRestrict::adjust(SVar* x, const SSolution& solution, double step, Mode mode, bool minimize) {
  auto* iv = dynamic_cast<SIntegerVar*>(x);
  auto* fv = dynamic_cast<SFloatVar*>(x);
  if (iv == nullptr && fv == nullptr) return;
  if (iv != nullptr ? iv->isAbsent() : fv->isAbsent()) return;
  double v = 0;
  if (!restriction_objects::solutionValue(solution, x, v)) return;
  const double lo = iv != nullptr ? static_cast<double>(iv->getMin()) : fv->getMin();
  const double hi = iv != nullptr ? static_cast<double>(iv->getMax()) : fv->getMax();
  const double u = mode == Mode::keep ? 0.0 : restrictionDraw(*rng);
  // Toward better (down when minimising) or toward worse.
  const bool down = (mode == Mode::relax) ? !minimize : minimize;
  double target = 0;
  if (mode == Mode::keep) {
    // If the value already lies outside the bound on the better side, the target is the variable's
    // own current bound, which amounts to no change.
    target = minimize ? (lo <= v ? v : hi) : (v <= hi ? v : lo);
  } else if (down) {
    // Covers a fraction u * step of the distance from the value to the bound. Minimising with v =
    // 10, lo = 0, u = 0.5 and step = 0.3 gives 8.5.
    target = lo <= v ? v - u * step * (v - lo) : (minimize ? hi : lo);
  } else {
    target = v <= hi ? v + u * step * (hi - v) : (minimize ? hi : lo);
  }
  if (iv != nullptr) {
    // Integers round away from the incumbent value, so a fractional move still counts as a whole
    // unit. An improving target of 8.5 becomes a maximum of 8; a relaxing target of 11.5 becomes
    // 12.
    const bool roundDown = down;
    const double t = roundDown ? std::floor(target) : std::ceil(target);
    // A bound at or beyond the current one changes nothing (and an infinite
    // bound does not fit the 64-bit range).
    if (minimize ? t >= hi : t <= lo) return;
    const std::int64_t value = restriction_objects::toInt64(t);
    if (minimize) {
      iv->setMax(value);
    } else {
      iv->setMin(value);
    }
  } else if (minimize) {
    fv->setMax(target);
  } else {
    fv->setMin(target);
  }
}

// --- incumbent ----------------------------------------------------------------

SIncumbentRestrict::SIncumbentRestrict(SPosNetwork* net, SModel* m, std::vector<SLearnerBase*>& learners)
    : network(net), model(m), rng(&m->randomB) {
  intervalLearner = restriction_objects::makeLearner<bool>(rng, {false, true}, learners);
  intervalProbabilityLearner = restriction_objects::makeLearner<double>(rng, {0.3, 0.8, 1.0}, learners);
  integerLearner = restriction_objects::makeLearner<bool>(rng, {false, true}, learners);
  integerProbabilityLearner = restriction_objects::makeLearner<double>(rng, {0.5, 0.9, 0.95, 1.0}, learners);
  // Without value decisions links stays empty, and fixIntegers then fixes integers without regard
  // to released intervals.
  if (model->decGraph != nullptr && model->decGraph->hasValueDecisions()) buildLinks();
}

void SIncumbentRestrict::buildLinks() {
  // The number of members an alternative chooses goes with its master.
  for (SConstraint* c : model->alternatives) {
    const auto* alternative = dynamic_cast<const SAlternativeCt*>(c);
    // Only the variable form is asked for a cardinality variable.
    if (alternative == nullptr || !alternative->isVariableForm()) continue;
    linkVar(alternative->cardinalityVar(), alternative->master);
  }

  // The height of a pulse is chosen with its interval: fixing it to its
  // incumbent value would hold a released interval to its old share.
  const auto linkPulses = [this](const std::vector<SIntervalVar*>& intervals,
                                 const std::vector<SIntegerVar*>& heights) {
    // The shorter of the two lists sets the limit, so an interval without a matching height is
    // passed over.
    for (std::size_t i = 0; i < intervals.size() && i < heights.size(); ++i) linkVar(heights[i], intervals[i]);
  };
  for (SConstraint* c : model->intervalCumuls) {
    const auto* f = static_cast<const SFunctionPositiveIntervalCumulExpr*>(c);
    linkPulses(f->intervals, f->heights);
  }
  for (SConstraint* c : model->suspendedCumuls) {
    const auto* f = static_cast<const SFunctionPositiveIntervalSuspendedCumulExpr*>(c);
    linkPulses(f->intervals, f->heights);
  }
  // A reservoir step placed by an interval (its presence, start, end or
  // length) goes with that interval.
  for (SConstraint* c : model->integerCumuls) {
    const auto* r = static_cast<const SFunctionIntegerCumulExpr*>(c);
    for (std::size_t i = 0; i < r->positions.size() && i < r->heights.size(); ++i) {
      // The position may be a view, so the variable behind it is examined. A position that does
      // not come from an interval creates no link.
      const auto* interval = dynamic_cast<const SIntervalVar*>(SVar::proxiedVar(r->positions[i]));
      if (interval != nullptr) linkVar(r->heights[i], interval);
    }
  }

  // The state of an interval is chosen with the interval.
  for (SConstraint* c : model->states) {
    const auto* state = dynamic_cast<const SStateCt*>(c);
    if (state == nullptr) continue;
    for (const SStateCt::Entry& entry : state->entries) linkVar(entry.state, entry.interval);
  }
}

// Variables computed from an expression are left out, as fixIntegers does not fix them either.
// Registration is checked before the node is requested. A variable may collect several nodes, for
// instance a state shared by two entries.
void SIncumbentRestrict::linkVar(SVar* var, const SIntervalVar* interval) {
  if (var == nullptr || interval == nullptr || var->definingExpression() != nullptr || var->isFixed()) return;
  if (!network->isRegistered(interval)) return;
  SPosNodeIntervalVar* node = network->nodeOf(interval);
  if (node == nullptr) return;
  links[var].push_back(node);
}

// Released intervals are passed over before drawing, so the number of draws depends on how many
// are kept. Since p >= u fixes the node, p = 1 fixes each kept one.
void SIncumbentRestrict::fixIntervals(const SSolution& solution, double p) {
  for (const auto& node : network->intervalNodes) {
    if (node->released != 0) continue;
    const double u = restrictionDraw(*rng);
    if (p >= u) node->fixToIncumbent(solution);
  }
}

void SIncumbentRestrict::fixIntegers(const SSolution& solution, double p) {
  // A draw can be exactly 0, which would pass the test below even with p = 0, so that case leaves
  // early and consumes no draws.
  if (p == 0) return;
  auto fixOne = [&](SIntegerVar* x) {
    if (x->definingExpression() != nullptr || x->isAbsent()) return;
    if (restrictionDraw(*rng) > p) return;
    const auto it = links.find(x);
    if (it != links.end()) {
      for (const SPosNodeIntervalVar* node : it->second) {
        // One released interval among the linked ones is enough to leave the variable free.
        if (node->isReleased()) return;
      }
    }
    std::int64_t v = 0;
    if (!solution.integerValue(*x, v)) {
      // Absent variables were filtered out above, so one that is not present here is undecided.
      // Having no single value in the solution, it is made absent; a present one is left as it is.
      if (!x->isPresent()) x->setAbsent();
      return;
    }
    // Earlier tightening may have moved the bounds past the incumbent value; the variable then
    // keeps its domain instead of failing.
    if (v >= x->getMin() && v <= x->getMax()) x->setRange(v, v);
  };
  for (SIntegerBoolVar* x : model->boolVars) fixOne(x);
  for (SIntegerRangeVar* x : model->integerVars) fixOne(x);
  for (SIntegerEnumVar* x : model->enumVars) fixOne(x);
}

std::string SIncumbentRestrict::describe() const {
  std::string text;
  if (restriction_objects::exactlyOneTrue(intervalLearner)) text += " fixitv";
  if (restriction_objects::exactlyOneTrue(integerLearner)) text += " fixint";
  return text;
}

}  // namespace vorlan::scheduling
