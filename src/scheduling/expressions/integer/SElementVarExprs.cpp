/*
 * Propagates result = operands[index] among the result, the index and the operands. Changes arrive
 * through the routines that attach wires up; as needed they drop index positions whose operand
 * cannot match, refresh the two cached supports, and normally finish in propagateToResult, which
 * bounds the result by the supports or equates it with the one selected operand. Calling
 * resetSupports before repairSupports forces a full walk of the index; without it the walk may be
 * skipped or stop early. Supports may be stale between repairs, which only leaves the result's
 * bounds too wide as long as ranges shrink.
 */
#include "scheduling/expressions/integer/SElementVarExprs.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SElementExprs.h"
#include "scheduling/expressions/integer/SElementVarSupport.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace selementvar {

using selement::leastValue;
using selement::mostValue;

// Whether the two variables' ranges are both non-empty and meet (a NaN
// bound makes a range empty).
template <class A, class B>
bool rangesMeet(const A* a, const B* b) {
  const auto alo = a->getMin();
  const auto ahi = a->getMax();
  const auto blo = b->getMin();
  const auto bhi = b->getMax();
  // The ranges are closed: 1..3 meets 3..5 at a single point but does not meet 4..6. Bounds alone
  // are compared, so a hole in a domain is not noticed.
  return alo <= ahi && blo <= bhi && alo <= bhi && blo <= ahi;
}

}  // namespace selementvar

template <class Base, class Var, class T>
SAtVarExpr<Base, Var, T>::SAtVarExpr(SModel& model, const std::vector<Var*>& vars, SIntegerVar* i)
    : Base(model),
      operands(vars),
      index(i),
      enumIndex(selement::enumView(i)),
      supportMin(selementvar::mostValue<T>()),
      supportMax(selementvar::leastValue<T>()) {
  auto* r = this->result;
  if (!selement::indexMeets(index, n())) {
    r->setAbsent();
    return;
  }
  T lo = selementvar::mostValue<T>();
  T hi = selementvar::leastValue<T>();
  bool any = false;
  bool allPresent = true;
  // This first hull covers the whole array, including operands the index cannot choose;
  // propagation tightens it later. With operands 2..5, 4..9 and an absent one, the result starts
  // as 2..9.
  for (const Var* v : operands) {
    if (!v->isPresent()) allPresent = false;
    if (v->isAbsent()) continue;
    const T vlo = static_cast<T>(v->getMin());
    const T vhi = static_cast<T>(v->getMax());
    // Written as a negation so that a NaN bound, for which every comparison is false, skips the
    // operand just as an empty range does.
    if (!(vlo <= vhi)) continue;
    lo = any ? std::min(lo, vlo) : vlo;
    hi = any ? std::max(hi, vhi) : vhi;
    any = true;
  }
  if (any) {
    r->setRange(lo, hi);
  } else {
    // No operand offers a value, so the result gets an empty range (minimum above maximum).
    r->setRange(static_cast<T>(1), static_cast<T>(-1));
  }
  if (allPresent && selement::indexInside(index, n())) r->setPresent();
}

template <class Base, class Var, class T>
int SAtVarExpr<Base, Var, T>::exprKind() const {
  return std::is_same_v<T, double> ? 28 : 39;
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::save() {
  // The initializers are positional and must follow the field order of State; swapping two of the
  // integer fields would still compile. There is one slot, so a second save overwrites the first.
  saved = State{nbPresent, nbUndecided, nbAbsent, minSupport, minOperand, supportMin,
                maxSupport, maxOperand, supportMax};
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::restore() {
  nbPresent = saved.nbPresent;
  nbUndecided = saved.nbUndecided;
  nbAbsent = saved.nbAbsent;
  minSupport = saved.minSupport;
  minOperand = saved.minOperand;
  supportMin = saved.supportMin;
  maxSupport = saved.maxSupport;
  maxOperand = saved.maxOperand;
  supportMax = saved.supportMax;
}

template <class Base, class Var, class T>
std::string SAtVarExpr<Base, Var, T>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *this->result, verbose);
  if (verbose) text += " = at([" + joinObjects(asObjects(operands), ",") + "], " + index->print(false) + ")";
  return text;
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::attach() {
  // Variables already fixed get no listeners there, so whatever they imply has to be drawn by
  // initialPropagation.
  selementvar::attachAtVar(this);
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::resetSupports() {
  // The sentinels are inverted, least bound at the top of T and greatest at the bottom, so the
  // first usable operand replaces both, and supportMax < supportMin means that no support was
  // found.
  minSupport = -1;
  minOperand = nullptr;
  supportMin = selementvar::mostValue<T>();
  maxSupport = -1;
  maxOperand = nullptr;
  supportMax = selementvar::leastValue<T>();
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::countOperands() {
  nbPresent = 0;
  nbUndecided = 0;
  nbAbsent = 0;
  // An absent index, or one with no value inside V, yields no positions and leaves all three
  // counters at zero; propagateToResult then makes the result absent.
  selementvar::forEachPosition(index, enumIndex, n(), [&](std::int64_t p) {
    const Var* v = operands[static_cast<std::size_t>(p)];
    if (v->isPresent()) {
      ++nbPresent;
    } else if (v->isAbsent()) {
      ++nbAbsent;
    } else {
      ++nbUndecided;
    }
    return true;
  });
}

template <class Base, class Var, class T>
Var* SAtVarExpr<Base, Var, T>::selectedOperand() const {
  // An optional index with one value left still selects its operand, so callers must test the
  // index's presence before narrowing that operand.
  if (index->isAbsent() || index->getMin() != index->getMax()) return nullptr;
  const std::int64_t v = index->getMin();
  if (v < 0 || v >= n()) return nullptr;
  return operands[static_cast<std::size_t>(v)];
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::isExcluded(const Var* operand) const {
  const auto* r = this->result;
  // An absent result rules out choosing a present operand. A present result needs an operand that
  // can be present and overlap it. While the result is undecided, an optional operand with a
  // disjoint range stays, since choosing it could still make the result absent by the operand's
  // own absence.
  if (r->isAbsent()) return operand->isPresent();
  if (r->isPresent()) return operand->isAbsent() || !selementvar::rangesMeet(operand, r);
  return operand->isPresent() && !selementvar::rangesMeet(operand, r);
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::canSupport(const Var* operand) const {
  return !operand->isAbsent() && selementvar::rangesMeet(operand, this->result);
}

template <class Base, class Var, class T>
int SAtVarExpr<Base, Var, T>::considerSupport(std::int32_t p, Var* operand, T oldMin, T oldMax) {
  int settled = 0;
  const T lo = static_cast<T>(operand->getMin());
  const T hi = static_cast<T>(operand->getMax());
  if (lo < supportMin) {
    minSupport = p;
    minOperand = operand;
    supportMin = lo;
    // Returning to the bound held before the repair settles this side: operand ranges only shrink,
    // so no later position can go below it. If the old minimum was 3 and another operand also
    // starts at 3, the search for the minimum is over.
    if (lo == oldMin) ++settled;
  }
  if (hi > supportMax) {
    maxSupport = p;
    maxOperand = operand;
    supportMax = hi;
    if (hi == oldMax) ++settled;
  }
  return settled;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::repairSupports() {
  const T oldMin = supportMin;
  const T oldMax = supportMax;
  // A cached support survives if the index can still choose it, it can still match the result, and
  // its bound has not moved. A support cached with minimum 3 whose operand now starts at 6 fails
  // the last test.
  const auto valid = [&](std::int32_t p, const Var* v, bool least) {
    if (v == nullptr || !selement::indexContains(index, enumIndex, p) || !canSupport(v)) return false;
    return least ? static_cast<T>(v->getMin()) == supportMin : static_cast<T>(v->getMax()) == supportMax;
  };
  int settled = 0;
  if (valid(minSupport, minOperand, true)) {
    ++settled;
  } else {
    minSupport = -1;
    minOperand = nullptr;
    supportMin = selementvar::mostValue<T>();
  }
  if (valid(maxSupport, maxOperand, false)) {
    ++settled;
  } else {
    maxSupport = -1;
    maxOperand = nullptr;
    supportMax = selementvar::leastValue<T>();
  }
  if (settled == 2) return false;
  // After resetSupports the old bounds are sentinels that no strictly better operand can equal, so
  // the walk visits every position and finds all excluded ones. Otherwise it stops once both sides
  // are settled, leaving later positions untested.
  return selementvar::removeExcludedPositions(
      index, enumIndex, operands, [&](const Var* v) { return isExcluded(v); },
      [&](std::int32_t p, Var* v) {
        if (canSupport(v)) settled += considerSupport(p, v, oldMin, oldMax);
        return settled < 2;
      });
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateToResult() {
  auto* r = this->result;
  SModel& m = *this->model;
  if (m.conflict != nullptr) return false;
  bool changed = false;
  if (Var* e = selectedOperand()) {
    if (e->isAbsent()) return r->setAbsent();
    // The absence may come from the index, so it passes to the operand only when the index is
    // present. The same condition guards narrowing the operand's range below.
    if (r->isAbsent()) return index->isPresent() && e->setAbsent();
    changed |= r->setRange(static_cast<T>(e->getMin()), static_cast<T>(e->getMax()));
    if (m.conflict != nullptr) return true;
    if (index->isPresent()) {
      changed |= e->setRange(static_cast<T>(r->getMin()), static_cast<T>(r->getMax()));
      if (m.conflict != nullptr) return true;
    }
    if (e->isPresent() && index->isPresent()) {
      changed |= r->setPresent();
    } else if (r->isPresent()) {
      changed |= e->setPresent();
    }
    return changed;
  }
  countOperands();
  // From here no single operand is selected. The counters have just been recounted, but the
  // supports are used as cached; stale ones are merely too wide.
  if (!selement::indexMeets(index, n()) || nbPresent + nbUndecided == 0) return r->setAbsent();
  if (selement::indexInside(index, n()) && nbAbsent + nbUndecided == 0) changed |= r->setPresent();
  if (m.conflict != nullptr || r->isAbsent()) return changed;
  if (supportMax < supportMin) {
    changed |= r->setRange(static_cast<T>(1), static_cast<T>(-1));
  } else {
    changed |= r->setRange(supportMin, supportMax);
  }
  return changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::restrictIndexByPresentResult() {
  if (!this->result->isPresent()) return false;
  bool changed = index->setPresent();
  // With no operands this is the range 0..-1, which is empty.
  changed |= index->setRange(0, n() - 1);
  return changed;
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::initialPropagation() {
  countOperands();
  // Done before the walk so that the supports are sought only among positions the narrowed index
  // still allows.
  restrictIndexByPresentResult();
  if (this->model->conflict != nullptr) return;
  resetSupports();
  repairSupports();
  propagateToResult();
}

template <class Base, class Var, class T>
void SAtVarExpr<Base, Var, T>::delayedPropagation() {
  if (this->model->conflict != nullptr) return;
  repairSupports();
  propagateToResult();
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateResultPresence() {
  auto* r = this->result;
  bool changed = restrictIndexByPresentResult();
  if (this->model->conflict != nullptr) return true;
  // When a result that is not absent changed its bounds too, the full walk is left to
  // propagateResultRange, which listens to those bounds.
  if (r->isAbsent() || (!r->minChanged() && !r->maxChanged())) {
    resetSupports();
    changed |= repairSupports();
  }
  return propagateToResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateResultRange() {
  // A narrower result can exclude operands that are not supports, so the supports are dropped to
  // force a walk over every position.
  resetSupports();
  const bool changed = repairSupports();
  return propagateToResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::pushResult() {
  bool changed = restrictIndexByPresentResult();
  if (this->model->conflict != nullptr) return true;
  resetSupports();
  changed |= repairSupports();
  return propagateToResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateOperands() {
  const bool changed = repairSupports();
  return propagateToResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateIndexPresence() {
  return propagateToResult();
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateIndexDomain() {
  // The counters are recounted from the index domain when they are read.
  if (enumIndex == nullptr) resetSupports();
  // After the reset for a range index this is a full walk, which can remove excluded positions
  // newly exposed at an end. If position 1 of 0..3 was excluded while inside, it can go once the
  // minimum reaches 1.
  const bool changed = repairSupports();
  return propagateToResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::pushIndex() {
  if (!selement::indexMeets(index, n())) return this->result->setAbsent();
  return propagateToResult();
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::pullIndex() {
  bool changed = false;
  // The result's lazy listeners, propagateOperands among them, run first in this mode, so
  // pushResult works from an up-to-date result.
  if (this->model->isPullFirst()) changed |= this->result->propagateLazyListeners();
  return pushResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::onOperandChanged(Var* operand, std::uint32_t position) {
  bool changed = false;
  bool moved = false;
  const std::int64_t p = position;
  // An enumerated index loses the position wherever it lies, a range index only at an end: with
  // index 0..4, excluding 0 moves the minimum to 1, while excluding 2 changes nothing yet.
  if (isExcluded(operand)) {
    if (enumIndex != nullptr) {
      changed |= enumIndex->removeValue(p);
    } else if (index->getMin() == p) {
      changed |= index->setMin(p + 1);
    } else if (index->getMax() == p) {
      changed |= index->setMax(p - 1);
    }
    moved = true;
  } else {
    moved = operand->minChanged() || operand->maxChanged() || (operand->presenceChanged() && operand->isAbsent());
  }
  if (this->model->conflict != nullptr) return true;
  // An operand that is not a support cannot shift the hull by shrinking, so the costly walk is
  // scheduled only when a support moved. The call below meanwhile uses the old, wider bounds.
  if (moved && (operand == minOperand || operand == maxOperand)) this->model->scheduleDelayed(this);
  return propagateToResult() || changed;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateValuePresence(Var* operand, std::uint32_t position) {
  if (!selement::indexContains(index, enumIndex, position)) return false;
  // A present operand whose bounds also changed is left to propagateValueRange, which avoids
  // handling the same change twice.
  if (!operand->isPresent() || (!operand->minChanged() && !operand->maxChanged())) {
    return onOperandChanged(operand, position);
  }
  return false;
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::propagateValueRange(Var* operand, std::uint32_t position) {
  if (!selement::indexContains(index, enumIndex, position)) return false;
  return onOperandChanged(operand, position);
}

template <class Base, class Var, class T>
bool SAtVarExpr<Base, Var, T>::pushValue(Var* operand, std::uint32_t position) {
  if (!selement::indexContains(index, enumIndex, position)) return false;
  return onOperandChanged(operand, position);
}

// These match the extern template declarations in the header; a new operand type needs a line in
// both places.
template class SAtVarExpr<SAtVarIntegerExpr, SIntegerVar, long long>;
template class SAtVarExpr<SAtVarFloatExpr, SFloatVar, double>;

}  // namespace vorlan
