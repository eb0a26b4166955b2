/*
 * Keeps a lower and an upper step profile of an integer function of time and tightens them in
 * batches. Requests write into pending profiles and queue the variable; the bounds themselves move
 * in notify, which merges what was gathered, looks for a crossing over the touched stretch,
 * empties the pending profiles and then calls the listeners. Until then isFixed and stepsAt answer
 * from the old bounds. Save copies the two bounds alone, so a restore drops whatever was pending.
 */
#include "scheduling/engine/variables/SFunctionVar.h"

#include <algorithm>
#include <iterator>

#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace function_var {

// True when the profile is the constant v.
bool isConstantProfile(const SkipList& profile, std::int64_t v) {
  const SkipList::Piece first = *profile.begin();
  return first.end == SkipList::kPlusInfinity && first.value == v;
}

// The span a pending profile touches: from its first piece away from the
// neutral value to the start of its last piece, or to the end of time when
// the last piece is not neutral either.
std::pair<std::int64_t, std::int64_t> pendingSpan(const SkipList& pending, std::int64_t neutral) {
  // Neutral pieces between two touched stretches stay inside the span: adds on [0, 5) and [10, 20)
  // give [0, 20). A single neutral piece gives {1, -1}, which checkProfiles and cover both treat
  // as empty.
  auto it = pending.begin();
  const SkipList::Piece first = *it;
  std::int64_t lo = first.key;
  if (first.value == neutral) {
    ++it;
    if (it == pending.end()) return {1, -1};
    lo = (*it).key;
  }
  const SkipList::Piece last = *std::prev(pending.end());
  const std::int64_t hi = last.value == neutral ? last.key : SkipList::kPlusInfinity;
  return {lo, hi};
}

}  // namespace function_var

// The pending profiles start at their neutral values, so notify skips them until something is
// recorded. Nothing here compares lo with hi; finishConstruction does so over the whole line.
SFunctionVar::SFunctionVar(SModel& owner, std::int64_t lo, std::int64_t hi, std::size_t expectedSteps)
    : SVar(owner),
      savedLower(owner.randomA.stateWord(), lo, expectedSteps),
      savedUpper(owner.randomA.stateWord(), hi, expectedSteps),
      lower(owner.randomA.stateWord(), lo, expectedSteps),
      upper(owner.randomA.stateWord(), hi, expectedSteps),
      pendingAddMin(owner.randomA.stateWord(), 0, expectedSteps),
      pendingSubMax(owner.randomA.stateWord(), 0, expectedSteps),
      pendingRaiseMin(owner.randomA.stateWord(), kNoRaise, 0),
      pendingLowerMax(owner.randomA.stateWord(), kNoLowering, 0) {}

SFunctionVar::~SFunctionVar() = default;

void SFunctionVar::finishConstruction() {
  if (!checkProfiles(SkipList::kMinusInfinity, SkipList::kPlusInfinity)) fail();
}

void SFunctionVar::releaseListeners() {
  releaseListenerList(minListeners);
  releaseListenerList(maxListeners);
  releaseListenerList(otherListeners);
}

void SFunctionVar::save() {
  savedLower.copyFrom(lower);
  savedUpper.copyFrom(upper);
}

void SFunctionVar::restore() {
  lower.copyFrom(savedLower);
  upper.copyFrom(savedUpper);
  resetPending();
  lowerChange_ = ChangeSpan{};
  upperChange_ = ChangeSpan{};
  // A conflict found before the restore belongs to the abandoned state.
  clearFlag(sflag::kFailed);
}

void SFunctionVar::resetPending() {
  pendingAddMin.reset(0);
  pendingSubMax.reset(0);
  pendingRaiseMin.reset(kNoRaise);
  pendingLowerMax.reset(kNoLowering);
}

std::string SFunctionVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "e" + std::to_string(functionIndex) + " function(min=" + lower.toString() + ", max=" + upper.toString() + ")";
  return text;
}

bool SFunctionVar::isFixed() const {
  auto l = lower.begin();
  auto u = upper.begin();
  for (; l != lower.end() && u != upper.end(); ++l, ++u) {
    if (!(*l == *u)) return false;
  }
  return l == lower.end() && u == upper.end();
}

bool SFunctionVar::raiseMin(std::int64_t a, std::int64_t b, std::int64_t c) {
  // The smallest c let through is kNoRaise + 1, so a recorded raise cannot be mistaken for an
  // untouched piece. In lowerMax the largest is kNoLowering - 1, for the same reason.
  if (a >= b || c < -(std::numeric_limits<std::int64_t>::max() - 2)) return false;
  return recordBound(lower, pendingRaiseMin, a, b, c, true);
}

bool SFunctionVar::lowerMax(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (a >= b || c > std::numeric_limits<std::int64_t>::max() - 2) return false;
  return recordBound(upper, pendingLowerMax, a, b, c, false);
}

// Compares c with the merged bound and not with pending, so the same raise asked twice before a
// notification is answered true twice. With lower at 0 on [0, 10) and 5 on [10, 20), raiseMin(5,
// 15, 3) records 3 on [5, 10) alone.
bool SFunctionVar::recordBound(const SkipList& bound, SkipList& pending, std::int64_t a, std::int64_t b,
                               std::int64_t c, bool raise) {
  bool recorded = false;
  for (auto it = bound.pieceAt(a); it != bound.end(); ++it) {
    const SkipList::Piece piece = *it;
    if (piece.key >= b) break;
    if (raise ? piece.value < c : piece.value > c) {
      const std::int64_t from = std::max(piece.key, a);
      const std::int64_t to = std::min(piece.end, b);
      if (raise) {
        pending.raiseTo(from, to, c);
      } else {
        pending.capAt(from, to, c);
      }
      recorded = true;
    }
  }
  if (recorded) enqueue();
  return recorded;
}

bool SFunctionVar::addToMin(std::int64_t a, std::int64_t b, std::int64_t d) {
  if (a >= b || d == 0) return false;
  // Amounts add up where calls overlap, and neither bound is consulted: a crossing this causes is
  // found by checkSpan after the merge.
  pendingAddMin.add(a, b, d);
  enqueue();
  return true;
}

bool SFunctionVar::subtractFromMax(std::int64_t a, std::int64_t b, std::int64_t d) {
  if (a >= b || d == 0) return false;
  pendingSubMax.add(a, b, d);
  enqueue();
  return true;
}

std::pair<SkipList::Piece, SkipList::Piece> SFunctionVar::stepsAt(std::int64_t t) const {
  return {*upper.pieceAt(t), *lower.pieceAt(t)};
}

bool SFunctionVar::checkProfiles(std::int64_t lo, std::int64_t hi) const {
  if (lo >= hi) return true;
  auto u = upper.pieceAt(lo);
  auto l = lower.pieceAt(lo);
  while (u != upper.end() && l != lower.end()) {
    const SkipList::Piece up = *u;
    const SkipList::Piece low = *l;
    if (up.key >= hi || low.key >= hi) break;
    if (up.value < low.value) return false;
    // The piece that ends first is left behind, or both when they end together, so no overlapping
    // pair is missed. With upper cut at 10 and lower at 20, upper moves on alone at 10.
    const bool advanceUpper = up.end <= low.end;
    const bool advanceLower = low.end <= up.end;
    if (advanceUpper) ++u;
    if (advanceLower) ++l;
  }
  return true;
}

void SFunctionVar::ChangeSpan::cover(std::int64_t a, std::int64_t b) noexcept {
  if (a >= b) return;
  // An empty span is replaced, not widened: its ends 1 and -1 are no real times, and covering [5,
  // 9) from them would otherwise give [1, 9).
  if (empty()) {
    from = a;
    to = b;
    return;
  }
  from = std::min(from, a);
  to = std::max(to, b);
}

void SFunctionVar::checkSpan(const SkipList& pending, std::int64_t neutral, ChangeSpan& change) {
  const auto [lo, hi] = function_var::pendingSpan(pending, neutral);
  // A merge can create a crossing only where it moved a bound, so the rest of the line is not
  // walked again.
  if (!checkProfiles(lo, hi)) fail();
  if (wholeLineSpans) {
    change.cover(SkipList::kMinusInfinity, SkipList::kPlusInfinity);
  } else {
    change.cover(lo, hi);
  }
}

void SFunctionVar::notify() {
  lowerChange_ = ChangeSpan{};
  upperChange_ = ChangeSpan{};
  bool lowerChanged = false;
  bool upperChanged = false;
  // The sum goes in before the raise. With lower at 2, an add of 3 and a raise to 4 give max(2 +
  // 3, 4) = 5; the other order would give 4 + 3 = 7.
  if (!function_var::isConstantProfile(pendingAddMin, 0)) {
    lower.addFunction(pendingAddMin);
    checkSpan(pendingAddMin, 0, lowerChange_);
    lowerChanged = true;
  }
  if (!function_var::isConstantProfile(pendingRaiseMin, kNoRaise)) {
    lower.maxWith(pendingRaiseMin);
    checkSpan(pendingRaiseMin, kNoRaise, lowerChange_);
    lowerChanged = true;
  }
  if (!function_var::isConstantProfile(pendingSubMax, 0)) {
    for (const SkipList::Piece piece : pendingSubMax) {
      if (piece.value != 0) upper.subtract(piece.key, piece.end, piece.value);
    }
    checkSpan(pendingSubMax, 0, upperChange_);
    upperChanged = true;
  }
  if (!function_var::isConstantProfile(pendingLowerMax, kNoLowering)) {
    upper.minWith(pendingLowerMax);
    checkSpan(pendingLowerMax, kNoLowering, upperChange_);
    upperChanged = true;
  }
  // Cleared before the listeners run: what they ask of this variable is the
  // next notification's work and must not be wiped with what was merged.
  // The change spans stay readable until the next notification.
  resetPending();
  // A changed profile always reports a span its listeners act on.
  if (lowerChanged && lowerChange_.empty()) lowerChange_.cover(SkipList::kMinusInfinity, SkipList::kPlusInfinity);
  if (upperChanged && upperChange_.empty()) upperChange_.cover(SkipList::kMinusInfinity, SkipList::kPlusInfinity);
  // Both profiles are merged before the first listener runs, so a min listener already sees the
  // new upper bound.
  if (lowerChanged) callListeners(minListeners);
  if (upperChanged) callListeners(maxListeners);
}

SFunctionVar* SModel::createFunctionVar(std::int64_t lo, std::int64_t hi, std::size_t expectedSteps) {
  SFunctionVar* var = registerObject<SFunctionVar>(lo, hi, expectedSteps);
  var->setFlag(sflag::kListed);
  // Read before push_back, so the index is the position the variable takes in functionVars.
  var->functionIndex = static_cast<std::uint32_t>(functionVars.size());
  functionVars.push_back(var);
  return var;
}

}  // namespace vorlan
