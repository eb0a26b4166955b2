/*
 * Keeps the objective's terms in order of importance, records their ranges as plain values, and
 * propagates a cut that forbids solutions worse than a recorded reference. A snapshot copies each
 * integer or float term into a table of its type, and comparisons walk two snapshots term by term
 * until one decides. The cut reads its reference and pushes bounds onto the live variables through
 * boundTerm, moving to a less important term only when the one before it can no longer improve.
 * The model refreshes that reference through updateObjectiveCut, which also raises the pending
 * mark that a normal propagation clears.
 */
#include "scheduling/engine/SObjective.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace sobjective_detail {

// -v in the value space; the undefined value stays undefined.
std::int64_t negateValue(std::int64_t v) { return v == kSUndefined ? kSUndefined : -v; }

// a + b on integer ranges with the empty range [1, -1] for an empty operand
// or result.
void addIntegerRanges(std::int64_t alo, std::int64_t ahi, std::int64_t blo, std::int64_t bhi, std::int64_t& lo,
                      std::int64_t& hi) {
  // The operands come by value, so lo and hi may refer to the very record they were read from, as
  // in improvementOver.
  if (ahi < alo || bhi < blo) {
    lo = 1;
    hi = -1;
    return;
  }
  lo = saturatingAdd(alo, blo);
  hi = saturatingAdd(ahi, bhi);
  if (hi < lo) {
    lo = 1;
    hi = -1;
  }
}

// Bounds term x on the side a better value moves away from: the max of a
// minimised term, the min of a maximised one; a finite bound also makes the
// term present. True when a domain changed.
template <class Var, class Value>
bool boundTerm(Var& x, bool maximize, Value bound, Value plusInf) {
  // Minimising with bound 10 makes the term present and sets its max to 10; an infinite bound
  // leaves its presence open. The |= runs both calls even when the first already changed
  // something.
  bool changed = false;
  if (!maximize) {
    if (bound < plusInf) changed |= x.setPresent();
    changed |= x.setMax(bound);
  } else {
    if (bound > -plusInf) changed |= x.setPresent();
    changed |= x.setMin(bound);
  }
  return changed;
}

}  // namespace sobjective_detail

// --- SObjective --------------------------------------------------------------

void SObjective::addTerm(std::int32_t direction, SVar* variable) {
  // The two vectors are parallel: directions[i] belongs to terms[i], so they must grow together.
  // The order of the calls is the order of importance used by the comparisons and the cut.
  directions.push_back(direction);
  terms.push_back(variable);
}

std::string SObjective::print(bool verbose) const {
  std::string out = "   o" + std::to_string(id);
  if (!verbose) return out;
  const std::string padding = sObjectPrintPadding(*this);
  // Later terms start in the column of the first one.
  const std::string indent(out.size() + padding.size(), ' ');
  for (std::size_t i = 0; i < terms.size(); ++i) {
    out += i == 0 ? padding : indent;
    out += directions[i] != 0 ? "maximize(" : "minimize(";
    out += terms[i]->print(false);
    out += ")\n";
  }
  return out;
}

// --- SObjectiveValues --------------------------------------------------------

SObjectiveValues::SObjectiveValues(const SModel& model) {
  // Without an objective the term list stays empty, and comparing such a value with another gives
  // 0.
  if (model.objective != nullptr) *this = snapshot(*model.objective);
}

SObjectiveValues SObjectiveValues::snapshot(const SObjective& objective) {
  SObjectiveValues values;
  // During a conflict the domains are not read at all: each term is recorded as optional with an
  // infinite range and counted as unfixed, so it cannot pass for a solution.
  const bool inConflict = objective.model->conflict != nullptr;
  for (std::size_t i = 0; i < objective.terms.size(); ++i) {
    SVar* var = objective.terms[i];
    Term term;
    term.direction = objective.directions[i];
    bool fixed = false;
    if (var->type() == SVarType::Integer) {
      const auto* x = static_cast<const SIntegerVar*>(var);
      IntegerRecord r;
      if (inConflict) {
        r = {0, 0, kSMinusInf, kSPlusInf};
      } else {
        r = {static_cast<std::uint8_t>(x->isPresent()), static_cast<std::uint8_t>(x->isAbsent()), x->getMin(),
             x->getMax()};
        fixed = x->isFixed();
      }
      // The slot is the index in the table of the term's own type, so it must be taken before the
      // push. Terms integer, float, integer get slots 0, 0 and 1.
      term.slot = static_cast<std::uint32_t>(values.integerRanges.size());
      term.isInteger = 1;
      values.integerRanges.push_back(r);
    } else if (var->type() == SVarType::Float) {
      const auto* x = static_cast<const SFloatVar*>(var);
      FloatRecord r;
      if (inConflict) {
        r = {0, 0, -kSInf, kSInf};
      } else {
        r = {static_cast<std::uint8_t>(x->isPresent()), static_cast<std::uint8_t>(x->isAbsent()), x->getMin(),
             x->getMax()};
        fixed = x->isFixed();
      }
      term.slot = static_cast<std::uint32_t>(values.floatRanges.size());
      term.isInteger = 0;
      values.floatRanges.push_back(r);
    } else {
      continue;
    }
    values.terms.push_back(term);
    if (!fixed) ++values.unfixedCount;
  }
  return values;
}

// An absent term counts as fixed whatever its range. An optional one does not, even with lo equal
// to hi, because its presence is still undecided.
bool SObjectiveValues::isTermFixed(std::size_t i) const {
  const Term& term = terms[i];
  if (term.isInteger != 0) {
    const IntegerRecord& r = integerRanges[term.slot];
    return r.absent != 0 || (r.present != 0 && r.lo == r.hi);
  }
  const FloatRecord& r = floatRanges[term.slot];
  return r.absent != 0 || (r.present != 0 && approxEqual(r.lo, r.hi, 1e-6));
}

// Raises the recorded lower end only; the variable's domain is untouched. Integer ends are rounded
// inwards, so 3.2 becomes 4. NaN, a bound that is not tighter and a range that is already empty
// change nothing.
bool SObjectiveValues::setLowerBound(std::size_t i, double v) {
  if (std::isnan(v)) return false;
  // Fixedness must be read before the range changes: unfixedCount goes down only on the step that
  // turns an unfixed term into a fixed one.
  const bool wasFixed = isTermFixed(i);
  const Term& term = terms[i];
  bool changed = false;
  if (term.isInteger != 0) {
    IntegerRecord& r = integerRanges[term.slot];
    const std::int64_t bound = toInt64Saturated(std::ceil(v));
    if (r.lo <= r.hi && bound > r.lo) {
      r.lo = bound;
      changed = true;
    }
  } else {
    FloatRecord& r = floatRanges[term.slot];
    if (r.lo <= r.hi && v > r.lo) {
      r.lo = v;
      changed = true;
    }
  }
  if (changed && !wasFixed && isTermFixed(i)) --unfixedCount;
  return changed;
}

// Mirror of setLowerBound: an integer bound is rounded down, so 3.8 becomes 3, and only a value
// below the current upper end is taken.
bool SObjectiveValues::setUpperBound(std::size_t i, double v) {
  if (std::isnan(v)) return false;
  const bool wasFixed = isTermFixed(i);
  const Term& term = terms[i];
  bool changed = false;
  if (term.isInteger != 0) {
    IntegerRecord& r = integerRanges[term.slot];
    const std::int64_t bound = toInt64Saturated(std::floor(v));
    if (r.lo <= r.hi && bound < r.hi) {
      r.hi = bound;
      changed = true;
    }
  } else {
    FloatRecord& r = floatRanges[term.slot];
    if (r.lo <= r.hi && v < r.hi) {
      r.hi = v;
      changed = true;
    }
  }
  if (changed && !wasFixed && isTermFixed(i)) --unfixedCount;
  return changed;
}

// Lexicographic: 1 when this value is better, -1 when the other is, 0 on a tie. The lower ends
// stand for the values, which is exact for fixed terms. With a minimised then a maximised term,
// (10, 5) against (10, 7) ties on the first and gives -1 on the second. Terms past the shorter
// list are ignored.
int SObjectiveValues::compare(const SObjectiveValues& other) const {
  const std::size_t n = terms.size() < other.terms.size() ? terms.size() : other.terms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Term& ta = terms[i];
    const Term& tb = other.terms[i];
    if (ta.isInteger != tb.isInteger) continue;
    const bool maximize = ta.direction == 1;
    int result = 0;
    if (ta.isInteger != 0) {
      const std::int64_t a = integerRanges[ta.slot].lo;
      const std::int64_t b = other.integerRanges[tb.slot].lo;
      // An undefined end decides nothing, so the next term is asked, just as for two floats within
      // 1e-6 of each other.
      if (a != kSUndefined && b != kSUndefined) {
        if (a > b) result = maximize ? 1 : -1;
        if (a < b) result = maximize ? -1 : 1;
      }
    } else {
      const double a = floatRanges[ta.slot].lo;
      const double b = other.floatRanges[tb.slot].lo;
      if (!approxEqual(a, b, 1e-6)) {
        if (a > b) result = maximize ? 1 : -1;
        if (a < b) result = maximize ? -1 : 1;
      }
    }
    if (result != 0) return result;
  }
  return 0;
}

// The sign tells how the bound stands against this value: 1 when the bound is better, so there is
// room left, and -1 when the value already beats it. Minimising with value 10, a lower bound of 8
// gives 1 and one of 12 gives -1. The optimistic end is used: hi when maximising, lo when
// minimising.
int SObjectiveValues::compareToBounds(const SObjectiveValues& bounds) const {
  const std::size_t n = terms.size() < bounds.terms.size() ? terms.size() : bounds.terms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Term& ta = terms[i];
    const Term& tb = bounds.terms[i];
    if (ta.isInteger != tb.isInteger) continue;
    const bool maximize = ta.direction == 1;
    int result = 0;
    if (ta.isInteger != 0) {
      const std::int64_t v = integerRanges[ta.slot].lo;
      const SObjectiveValues::IntegerRecord& b = bounds.integerRanges[tb.slot];
      const std::int64_t bound = maximize ? b.hi : b.lo;
      if (maximize) {
        if (bound > v) result = 1;
        if (bound < v) result = -1;
      } else {
        if (bound < v) result = 1;
        if (bound > v) result = -1;
      }
    } else {
      const double v = floatRanges[ta.slot].lo;
      const SObjectiveValues::FloatRecord& b = bounds.floatRanges[tb.slot];
      const double bound = maximize ? b.hi : b.lo;
      if (!approxEqual(bound, v, 1e-6)) {
        if (maximize) {
          if (bound > v) result = 1;
          if (bound < v) result = -1;
        } else {
          if (bound < v) result = 1;
          if (bound > v) result = -1;
        }
      }
    }
    if (result != 0) return result;
  }
  return 0;
}

// Overwrites the ranges of this value with the gain over the other, positive where this one is
// better. Minimising, [8, 10] against [14, 14] becomes [14 - 10, 14 - 8] = [4, 6]. Afterwards lo
// and hi are differences, no longer levels of the objective.
void SObjectiveValues::improvementOver(const SObjectiveValues& other) {
  const std::size_t n = terms.size() < other.terms.size() ? terms.size() : other.terms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Term& ta = terms[i];
    const Term& tb = other.terms[i];
    if (ta.isInteger != tb.isInteger) continue;
    const bool maximize = ta.direction == 1;
    if (ta.isInteger != 0) {
      IntegerRecord& a = integerRanges[ta.slot];
      const IntegerRecord& b = other.integerRanges[tb.slot];
      // maximize: a - b; minimize: b - a.
      const std::int64_t plo = maximize ? a.lo : b.lo;
      const std::int64_t phi = maximize ? a.hi : b.hi;
      const std::int64_t mlo = maximize ? b.lo : a.lo;
      const std::int64_t mhi = maximize ? b.hi : a.hi;
      // Nothing can be subtracted from an empty range, so the gain is empty too; an empty first
      // operand is caught in addIntegerRanges.
      if (mhi < mlo) {
        a.lo = 1;
        a.hi = -1;
        continue;
      }
      sobjective_detail::addIntegerRanges(plo, phi, sobjective_detail::negateValue(mhi),
                                          sobjective_detail::negateValue(mlo), a.lo, a.hi);
    } else {
      FloatRecord& a = floatRanges[ta.slot];
      const FloatRecord& b = other.floatRanges[tb.slot];
      const DoubleInterval plus = maximize ? DoubleInterval{a.lo, a.hi} : DoubleInterval{b.lo, b.hi};
      const DoubleInterval minus = maximize ? DoubleInterval{b.lo, b.hi} : DoubleInterval{a.lo, a.hi};
      DoubleInterval result = DoubleInterval::empty();
      if (!plus.isEmpty() && !minus.isEmpty()) {
        // Subtraction is done as adding the negated range, whose ends swap: [8, 10] turns into
        // [-10, -8].
        result = addDoubleIntervals(plus, DoubleInterval{-minus.hi, -minus.lo});
        if (result.isEmpty()) result = DoubleInterval::empty();
      }
      a.lo = result.lo;
      a.hi = result.hi;
    }
  }
}

std::string SObjectiveValues::termToString(std::size_t i) const {
  const Term& term = terms[i];
  if (term.isInteger != 0) {
    const IntegerRecord& r = integerRanges[term.slot];
    if (r.absent != 0) return "absent";
    return (r.present != 0 ? "" : "optional, ") + formatRange(r.lo, r.hi);
  }
  const FloatRecord& r = floatRanges[term.slot];
  if (r.absent != 0) return "absent";
  return (r.present != 0 ? "" : "optional, ") + formatFloatRange(r.lo, r.hi);
}

std::string SObjectiveValues::toString() const {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ' ';
    out += termToString(i);
  }
  return out;
}

// --- SObjectiveCut -----------------------------------------------------------

SObjectiveCut::SObjectiveCut(SModel& owner, SObjective& objectiveRef)
    : SConstraint(owner), objective(&objectiveRef), reference(SObjectiveValues::snapshot(objectiveRef)) {}

// The snapshot is taken again because terms may have been added, or their domains narrowed, since
// the constructor took the first one.
void SObjectiveCut::finishConstruction() {
  strict = 0;
  reference = SObjectiveValues::snapshot(*objective);
}

std::string SObjectiveCut::print(bool verbose) const {
  std::string out = "c" + std::to_string(id);
  if (!verbose) return out;
  out += sObjectPrintPadding(*this);
  out += "objective_cut([" + reference.toString() + "]";
  if (strict == 1) out += ", strict";
  out += ")";
  return out;
}

void SObjectiveCut::attach() {
  for (SVar* term : objective->terms) {
    // One listener per term serves its presence, bounds and fixed lists alike, so whichever event
    // fires reruns the whole cut. The model owns it; the variables' lists hold plain pointers.
    SListener* listener = model->addListener(
        std::make_unique<SListenerV0<SObjectiveCut>>(this, &SObjectiveCut::initialPropagation, "propagate"));
    if (term->type() == SVarType::Integer) {
      auto* x = static_cast<SIntegerVar*>(term);
      x->addPresenceListener(listener);
      x->addBoundsListener(listener);
      x->addFixedListener(listener);
    } else if (term->type() == SVarType::Float) {
      auto* x = static_cast<SFloatVar*>(term);
      x->addPresenceListener(listener);
      x->addBoundsListener(listener);
      x->addFixedListener(listener);
    } else {
      continue;
    }
    // Variables that do not override addLazyListener drop this subscription, since the base
    // version does nothing.
    term->addLazyListener(listener);
  }
}

bool SObjectiveCut::propagate() { return applyCut(false); }

// Applies the lexicographic cut and returns whether a domain changed. With minimised terms,
// reference (10, 5), x in [10, 20] and y in [0, 9], x gets max 10 and cannot go below 10, so y
// gets max 5, or 4 when strict.
bool SObjectiveCut::applyCut(bool keepPending) {
  // The mark raised by updateObjectiveCut is used up by this run unless the caller asks to keep
  // it.
  if (!keepPending) pending = 0;
  const std::size_t n = objective->terms.size();
  // The exit test of the loop compares k + 1 with n and would not stop at zero terms.
  if (n == 0) return false;
  bool changed = false;
  std::size_t k = 0;
  for (;; ++k) {
    changed |= restrictTerm(k, false);
    // Once term k can still beat the reference, less important terms must stay free, since a gain
    // at k outweighs a loss there. The last term ends the loop in any case.
    if (k + 1 == n || canImprove(k)) break;
  }
  if (strict != 0) {
    for (std::size_t j = k + 1; j < n; ++j) {
      // The strict gain could still come from a later term, so forcing it on term k would cut
      // valid solutions: with reference (10, 5) and x in [7, 20], (10, 4) must remain possible.
      if (canImprove(j)) return changed;
    }
    changed |= restrictTerm(k, true);
  }
  return changed;
}

// Holds term i to the reference's pessimistic end: hi when minimising, lo when maximising. A
// missing index or a type that differs from the record leaves the domain alone.
bool SObjectiveCut::restrictTerm(std::size_t i, bool strictStep) {
  if (i >= reference.terms.size() || i >= objective->terms.size()) return false;
  SVar* var = objective->terms[i];
  const bool maximize = objective->directions[i] != 0;
  const SObjectiveValues::Term& term = reference.terms[i];
  if (var->type() == SVarType::Integer && term.isInteger != 0) {
    // A strict step moves the bound by one, from 12 to 11 when minimising.
    const SObjectiveValues::IntegerRecord& r = reference.integerRanges[term.slot];
    // The undefined value has nothing below it: it stays as it is.
    const std::int64_t bound = !maximize ? (strictStep && r.hi != kSUndefined ? r.hi - 1 : r.hi)
                                         : (strictStep && r.lo != kSPlusInf ? r.lo + 1 : r.lo);
    return sobjective_detail::boundTerm(*static_cast<SIntegerVar*>(var), maximize, bound, kSPlusInf);
  }
  if (var->type() == SVarType::Float && term.isInteger == 0) {
    const SObjectiveValues::FloatRecord& r = reference.floatRanges[term.slot];
    // The strict float step equals the tolerance used when comparing, so a gain counted here is
    // also seen by canImprove.
    const double bound = !maximize ? r.hi - (strictStep ? 1e-6 : 0.0) : r.lo + (strictStep ? 1e-6 : 0.0);
    return sobjective_detail::boundTerm(*static_cast<SFloatVar*>(var), maximize, bound, kSInf);
  }
  return false;
}

// Tests the variable's optimistic end against the reference and changes no domain. Minimising with
// reference hi 10, a minimum of 9 can improve and 10 cannot; an absent term never can.
bool SObjectiveCut::canImprove(std::size_t i) const {
  if (i >= reference.terms.size() || i >= objective->terms.size()) return false;
  const SVar* var = objective->terms[i];
  const bool maximize = objective->directions[i] != 0;
  const SObjectiveValues::Term& term = reference.terms[i];
  if (var->type() == SVarType::Integer && term.isInteger != 0) {
    const auto* x = static_cast<const SIntegerVar*>(var);
    if (x->isAbsent()) return false;
    const SObjectiveValues::IntegerRecord& r = reference.integerRanges[term.slot];
    return maximize ? r.lo < x->getMax() : x->getMin() < r.hi;
  }
  if (var->type() == SVarType::Float && term.isInteger == 0) {
    const auto* x = static_cast<const SFloatVar*>(var);
    if (x->isAbsent()) return false;
    const SObjectiveValues::FloatRecord& r = reference.floatRanges[term.slot];
    return maximize ? x->getMax() >= r.lo + 1e-6 : r.hi - 1e-6 >= x->getMin();
  }
  return false;
}

// Demands a gain of at least margin over the reference. Maximising from lo 100 with margin 2.5,
// the integer demand is 3 and the new minimum 103; minimising from hi 100 gives 97. A negative
// margin allows a loss instead.
bool SObjectiveCut::restrictTermBy(std::size_t i, double margin) {
  // An undefined or infinite demand (a level without a finite bound to
  // measure its room against) leaves the level unrestricted.
  if (!std::isfinite(margin)) return false;
  if (i >= reference.terms.size() || i >= objective->terms.size()) return false;
  SVar* var = objective->terms[i];
  const bool maximize = objective->directions[i] != 0;
  const SObjectiveValues::Term& term = reference.terms[i];
  if (var->type() == SVarType::Integer && term.isInteger != 0) {
    const SObjectiveValues::IntegerRecord& r = reference.integerRanges[term.slot];
    // The demand is rounded up after a tolerance, so a margin of at most
    // 1e-6 demands nothing beyond the reference; a margin beyond the
    // integers is no demand at all.
    const std::int64_t g = ceilWithTolerance(margin);
    if (g == kSUndefined) return false;
    const std::int64_t bound =
        maximize ? saturatingAdd(r.lo, g) : saturatingAdd(r.hi, sobjective_detail::negateValue(g));
    // An infinite reference with an infinite margin of the other sign bounds
    // nothing.
    if (bound == kSUndefined) return false;
    return sobjective_detail::boundTerm(*static_cast<SIntegerVar*>(var), maximize, bound, kSPlusInf);
  }
  if (var->type() == SVarType::Float && term.isInteger == 0) {
    const SObjectiveValues::FloatRecord& r = reference.floatRanges[term.slot];
    const double bound = maximize ? r.lo + margin : r.hi - margin;
    if (std::isnan(bound)) return false;
    return sobjective_detail::boundTerm(*static_cast<SFloatVar*>(var), maximize, bound, kSInf);
  }
  return false;
}

// Bounds a term by a given level without consulting the reference. Levels are in minimising form,
// so a maximised term takes its level negated: -7 sets its minimum to 7, while a minimised term
// takes 7 as its maximum.
bool SObjectiveCut::restrictTermTo(std::size_t i, double level) {
  if (std::isnan(level)) return false;
  if (i >= objective->terms.size()) return false;
  SVar* var = objective->terms[i];
  const bool maximize = objective->directions[i] != 0;
  if (var->type() == SVarType::Integer) {
    // A level beyond the integers saturates: +oo bounds nothing.
    const std::int64_t bound = !maximize ? floorToInt64(level) : -ceilToInt64(level);
    return sobjective_detail::boundTerm(*static_cast<SIntegerVar*>(var), maximize, bound, kSPlusInf);
  }
  if (var->type() == SVarType::Float) {
    return sobjective_detail::boundTerm(*static_cast<SFloatVar*>(var), maximize, !maximize ? level : -level, kSInf);
  }
  return false;
}

// Distance from the variable's worst value to the best end of the given range. Minimising with the
// variable in [10, 30] and a recorded lo of 12, the gap is 30 - 12 = 18. An absent or missing term
// gives infinity, a type mismatch 0.
double SObjectiveCut::termGap(std::size_t i, const SObjectiveValues& values) const {
  if (i >= values.terms.size() || i >= objective->terms.size()) return kSInf;
  const SVar* var = objective->terms[i];
  const bool maximize = objective->directions[i] != 0;
  const SObjectiveValues::Term& term = values.terms[i];
  if (var->type() == SVarType::Integer && term.isInteger != 0) {
    const auto* x = static_cast<const SIntegerVar*>(var);
    if (x->isAbsent()) return kSInf;
    const SObjectiveValues::IntegerRecord& r = values.integerRanges[term.slot];
    // Saturating addition of the negated value replaces a plain subtraction, which could overflow
    // when an end is infinite.
    return maximize ? int64ToDouble(saturatingAdd(r.hi, sobjective_detail::negateValue(x->getMin())))
                    : int64ToDouble(saturatingAdd(x->getMax(), sobjective_detail::negateValue(r.lo)));
  }
  if (var->type() == SVarType::Float && term.isInteger == 0) {
    const auto* x = static_cast<const SFloatVar*>(var);
    if (x->isAbsent()) return kSInf;
    const SObjectiveValues::FloatRecord& r = values.floatRanges[term.slot];
    return maximize ? r.hi - x->getMin() : x->getMax() - r.lo;
  }
  return 0.0;
}

// --- the model's part --------------------------------------------------------

void SModel::updateObjectiveCut() {
  // The model's objectiveCut must already exist, as it is dereferenced without a test.
  SObjectiveValues snap(*this);
  SObjectiveCut& cut = *objectiveCut;
  // Only a fully fixed snapshot can raise pending, and then only against an unfixed reference or
  // by a strict gain: minimising from 10, a 9 raises it and another 10 does not.
  const bool better = snap.unfixedCount == 0 && (cut.reference.unfixedCount != 0 || snap.compare(cut.reference) > 0);
  cut.pending = better ? 1 : 0;
  // The reference is replaced even when it is not better, and only after the comparison, which
  // needs the old one.
  cut.reference = std::move(snap);
}

}  // namespace vorlan
