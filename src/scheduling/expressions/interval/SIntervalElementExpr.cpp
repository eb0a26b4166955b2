/*
 * Keeps an optional result interval consistent with the operand that an integer index selects.
 * While the index is open, six supports record which operand gives each extreme bound; together
 * they form a box that narrows the result, and operands that can no longer match lose their index
 * position. Once the index is fixed, the supports are bypassed and the result and the selected
 * operand are related directly. Most listener routines repair or rebuild the supports and end in
 * propagateToResult, while an operand change that touches a support leaves the repair to
 * delayedPropagation.
 */
#include "scheduling/expressions/interval/SIntervalElementExpr.h"

#include <algorithm>
#include <memory>

#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SElementExprs.h"
#include "scheduling/expressions/integer/SElementVarSupport.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sintervalelement {

// The attribute a support of that rank reads, and whether it keeps the
// least (even ranks) or the greatest value.
inline std::int64_t attribute(const SIntervalDomain& d, int k) {
  // propagateToResult unpacks the supports by these same ranks, so the two orders must change
  // together.
  switch (k) {
    case 0: return d.startMin;
    case 1: return d.startMax;
    case 2: return d.lengthMin;
    case 3: return d.lengthMax;
    case 4: return d.endMin;
    default: return d.endMax;
  }
}
inline bool least(int k) { return k % 2 == 0; }
// Any finite bound beats this value under the strict comparison in considerSupport, and a pair of
// ranks left at it forms an inverted range.
inline std::int64_t resetValue(int k) { return least(k) ? kSPlusInf : kSMinusInf; }

}  // namespace sintervalelement

SIntervalAtVarExpr::SIntervalAtVarExpr(SModel& model, const std::vector<SIntervalVar*>& vars, SIntegerVar* i)
    : SIntervalExpr(model), operands(vars), index(i), enumIndex(selement::enumView(i)) {
  resetSupports();
  if (!selement::indexMeets(index, n())) {
    result->setAbsent();
    return;
  }
  // Starts inverted and grows over the operands that are not absent, whatever positions the index
  // still holds. Start, end and length are merged separately: starts [2, 5] and [8, 9] give [2,
  // 9], gap included.
  SIntervalDomain hull;
  hull.startMin = kSPlusInf;
  hull.startMax = kSMinusInf;
  hull.endMin = kSPlusInf;
  hull.endMax = kSMinusInf;
  hull.lengthMin = kSPlusInf;
  hull.lengthMax = kSMinusInf;
  bool allPresent = true;
  for (const SIntervalVar* v : operands) {
    if (!v->isPresent()) allPresent = false;
    if (v->isAbsent()) continue;
    const SIntervalDomain& d = v->domain;
    if (!d.startEmpty()) {
      hull.startMin = std::min(hull.startMin, d.startMin);
      hull.startMax = std::max(hull.startMax, d.startMax);
    }
    if (!d.endEmpty()) {
      hull.endMin = std::min(hull.endMin, d.endMin);
      hull.endMax = std::max(hull.endMax, d.endMax);
    }
    if (!d.lengthEmpty()) {
      hull.lengthMin = std::min(hull.lengthMin, d.lengthMin);
      hull.lengthMax = std::max(hull.lengthMax, d.lengthMax);
    }
  }
  result->restrictRanges(hull);
  if (allPresent && selement::indexInside(index, n())) result->setPresent();
}

void SIntervalAtVarExpr::save() { saved = state; }

void SIntervalAtVarExpr::restore() { state = saved; }

std::string SIntervalAtVarExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = at([" + joinObjects(asObjects(operands), ",") + "], " + index->print(false) + ")";
  return text;
}

void SIntervalAtVarExpr::attach() { selementvar::attachAtVar(this); }

void SIntervalAtVarExpr::resetSupports() {
  for (int k = 0; k < kSupports; ++k) state.supports[k] = Support{-1, nullptr, sintervalelement::resetValue(k)};
}

// Counts only operands at positions the index can still take, so the totals go stale as soon as
// the index or a presence changes; propagateToResult recounts before using them.
void SIntervalAtVarExpr::countOperands() {
  state.nbPresent = 0;
  state.nbUndecided = 0;
  state.nbAbsent = 0;
  selementvar::forEachPosition(index, enumIndex, n(), [&](std::int64_t p) {
    const SIntervalVar* v = operands[static_cast<std::size_t>(p)];
    if (v->isPresent()) {
      ++state.nbPresent;
    } else if (v->isAbsent()) {
      ++state.nbAbsent;
    } else {
      ++state.nbUndecided;
    }
    return true;
  });
}

// Null while the index is open, absent or fixed outside the operands. The index may still be
// optional here, so callers check its presence before acting on the operand.
SIntervalVar* SIntervalAtVarExpr::selectedOperand() const {
  if (index->isAbsent() || index->getMin() != index->getMax()) return nullptr;
  const std::int64_t v = index->getMin();
  if (v < 0 || v >= n()) return nullptr;
  return operands[static_cast<std::size_t>(v)];
}

// Whether choosing this operand would contradict the result. An absent result rules out a present
// operand. A present result needs an operand that can be present and overlaps it. While the result
// is undecided, a disjoint operand is excluded only if it is present, since otherwise both could
// still be absent.
bool SIntervalAtVarExpr::isExcluded(const SIntervalVar* operand) const {
  if (result->isAbsent()) return operand->isPresent();
  const bool disjoint = result->domain.isDisjoint(operand->domain);
  if (result->isPresent()) return operand->isAbsent() || disjoint;
  return operand->isPresent() && disjoint;
}

// Not the opposite of isExcluded: with an undecided result, an absent operand keeps its index
// position yet contributes no bounds.
bool SIntervalAtVarExpr::canSupport(const SIntervalVar* operand) const {
  return !operand->isAbsent() && !result->domain.isDisjoint(operand->domain);
}

int SIntervalAtVarExpr::considerSupport(std::int32_t p, SIntervalVar* operand,
                                        const std::array<std::int64_t, kSupports>& old) {
  int settled = 0;
  for (int k = 0; k < kSupports; ++k) {
    const std::int64_t value = sintervalelement::attribute(operand->domain, k);
    Support& s = state.supports[k];
    // Strict, so on ties the first operand considered stays the support.
    if (sintervalelement::least(k) ? value < s.value : value > s.value) {
      s = Support{p, operand, value};
      // Reaching the old extreme settles the rank, because domains only shrink during propagation
      // and nothing can beat it. If the old start min was 5, a candidate at 7 is kept
      // provisionally and a later one at 5 ends the search.
      if (value == old[k]) ++settled;
    }
  }
  return settled;
}

// Keeps the supports that still hold and searches replacements for the others. After resetSupports
// the old values are the reset values, which no strict improvement can equal, so no rank settles
// and the scan is not cut short.
bool SIntervalAtVarExpr::repairSupports() {
  std::array<std::int64_t, kSupports> old{};
  for (int k = 0; k < kSupports; ++k) old[k] = state.supports[k].value;
  int settled = 0;
  for (int k = 0; k < kSupports; ++k) {
    Support& s = state.supports[k];
    const bool valid = s.operand != nullptr && selement::indexContains(index, enumIndex, s.position) &&
                       canSupport(s.operand) && sintervalelement::attribute(s.operand->domain, k) == s.value;
    if (valid) {
      ++settled;
    } else {
      s = Support{-1, nullptr, sintervalelement::resetValue(k)};
    }
  }
  // Leaving here also skips the removal of excluded positions, which is why callers that need that
  // removal reset the supports first.
  if (settled == kSupports) return false;
  return selementvar::removeExcludedPositions(
      index, enumIndex, operands, [&](const SIntervalVar* v) { return isExcluded(v); },
      [&](std::int32_t p, SIntervalVar* v) {
        if (canSupport(v)) settled += considerSupport(p, v, old);
        return settled < kSupports;
      });
}

bool SIntervalAtVarExpr::propagateToResult() {
  SModel& m = *model;
  if (m.conflict != nullptr) return false;
  bool changed = false;
  if (SIntervalVar* e = selectedOperand()) {
    if (e->isAbsent()) return result->setAbsent();
    // With an optional index the result may be absent because the index is, so the operand is left
    // alone.
    if (result->isAbsent()) return index->isPresent() && e->setAbsent();
    changed |= result->restrictRanges(e->domain);
    if (m.conflict != nullptr) return true;
    // Narrowing flows back to the operand only when the index is surely present; otherwise the
    // operand need not match the result.
    if (index->isPresent()) {
      changed |= e->restrictRanges(result->domain);
      if (m.conflict != nullptr) return true;
    }
    if (e->isPresent() && index->isPresent()) {
      changed |= result->setPresent();
    } else if (result->isPresent()) {
      changed |= e->setPresent();
    }
    return changed;
  }
  countOperands();
  if (!selement::indexMeets(index, n()) || state.nbPresent + state.nbUndecided == 0) return result->setAbsent();
  if (selement::indexInside(index, n()) && state.nbAbsent + state.nbUndecided == 0) changed |= result->setPresent();
  if (m.conflict != nullptr || result->isAbsent()) return changed;
  const auto& s = state.supports;
  SIntervalDomain box;
  box.startMin = s[0].value;
  box.startMax = s[1].value;
  box.lengthMin = s[2].value;
  box.lengthMax = s[3].value;
  box.endMin = s[4].value;
  box.endMax = s[5].value;
  // A rank without support keeps its reset value, so with no usable operand start min is plus
  // infinity and start max minus infinity, and the result becomes absent.
  if (box.startMax < box.startMin || box.lengthMax < box.lengthMin || box.endMax < box.endMin) {
    return result->setAbsent() || changed;
  }
  return result->restrictRanges(box) || changed;
}

bool SIntervalAtVarExpr::restrictIndexByPresentResult() {
  if (!result->isPresent()) return false;
  bool changed = index->setPresent();
  changed |= index->setRange(0, n() - 1);
  return changed;
}

void SIntervalAtVarExpr::initialPropagation() {
  countOperands();
  // Comes before the scan so that positions outside the operands are already cut when a present
  // result forbids them.
  restrictIndexByPresentResult();
  if (model->conflict != nullptr) return;
  resetSupports();
  repairSupports();
  propagateToResult();
}

void SIntervalAtVarExpr::delayedPropagation() {
  if (model->conflict != nullptr) return;
  repairSupports();
  propagateToResult();
}

bool SIntervalAtVarExpr::propagateResultPresence() {
  bool changed = restrictIndexByPresentResult();
  if (model->conflict != nullptr) return true;
  // A presence change alters what isExcluded answers even for operands that support nothing, so
  // valid supports must not stop the scan.
  if (result->isAbsent() || !result->boundsTightened()) {
    resetSupports();
    changed |= repairSupports();
  }
  return propagateToResult() || changed;
}

// Narrowing the result can exclude an operand while all six supports stay valid; the reset forces
// the scan that finds it.
bool SIntervalAtVarExpr::propagateResultRange() {
  resetSupports();
  const bool changed = repairSupports();
  return propagateToResult() || changed;
}

bool SIntervalAtVarExpr::pushResult() {
  bool changed = restrictIndexByPresentResult();
  if (model->conflict != nullptr) return true;
  resetSupports();
  changed |= repairSupports();
  return propagateToResult() || changed;
}

bool SIntervalAtVarExpr::propagateOperands() {
  const bool changed = repairSupports();
  return propagateToResult() || changed;
}

bool SIntervalAtVarExpr::propagateIndexPresence() { return propagateToResult(); }

bool SIntervalAtVarExpr::propagateIndexDomain() {
  // Without the enumerated view only an end of the index range can be cut, so an excluded position
  // inside it has to wait. With range [0, 4] and position 1 excluded, a min moving to 1 makes it
  // removable, and the reset makes sure the scan runs.
  if (enumIndex == nullptr) resetSupports();
  const bool changed = repairSupports();
  return propagateToResult() || changed;
}

// Needs no support repair, since propagateToResult reads the selected operand itself once the
// index is fixed in range.
bool SIntervalAtVarExpr::pushIndex() {
  if (!selement::indexMeets(index, n())) return result->setAbsent();
  return propagateToResult();
}

bool SIntervalAtVarExpr::pullIndex() {
  bool changed = false;
  // Pending lazy work on the result runs first, so that the rescan in pushResult sees its latest
  // ranges.
  if (model->isLazyMode()) changed |= result->propagateLazyListeners();
  return pushResult() || changed;
}

bool SIntervalAtVarExpr::onOperandChanged(SIntervalVar* operand, std::uint32_t position) {
  bool changed = false;
  bool moved = false;
  const std::int64_t p = position;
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
    // Becoming present does not count, since it leaves the bounds a support recorded intact.
    moved = operand->boundsTightened() || (operand->presenceChanged() && operand->isAbsent());
  }
  if (model->conflict != nullptr) return true;
  if (moved) {
    for (const Support& s : state.supports) {
      if (s.operand == operand) {
        // One repair covers all ranks, so the first match is enough. Until it runs,
        // propagateToResult may use the old support values, which are only looser than the current
        // ones.
        model->scheduleDelayed(this);
        break;
      }
    }
  }
  return propagateToResult() || changed;
}

bool SIntervalAtVarExpr::propagateValuePresence(SIntervalVar* operand, std::uint32_t position) {
  if (!selement::indexContains(index, enumIndex, position)) return false;
  // A present operand whose bounds moved as well is skipped here, as propagateValueRange makes the
  // same call for it.
  if (!operand->isPresent() || !operand->boundsTightened()) return onOperandChanged(operand, position);
  return false;
}

bool SIntervalAtVarExpr::propagateValueRange(SIntervalVar* operand, std::uint32_t position) {
  if (!selement::indexContains(index, enumIndex, position)) return false;
  return onOperandChanged(operand, position);
}

bool SIntervalAtVarExpr::pushValue(SIntervalVar* operand, std::uint32_t position) {
  if (!selement::indexContains(index, enumIndex, position)) return false;
  return onOperandChanged(operand, position);
}

}  // namespace vorlan
