/*
 * Holds a subset of a finite universe as two bits per element and narrows it in batches. A request
 * is tested against the current bits and is answered at once, fails, or is queued; notify then
 * sets the bits, keeps both counts in step and hands the deltas to one listener list, chosen by
 * the model's mode. Saving copies the decided state but not the queue, so restoring drops whatever
 * was waiting.
 */
#include "scheduling/engine/variables/SSetVar.h"

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerCountExpr.h"

namespace vorlan {

// Two bits per element, rounded up to whole words: n = 40 needs 80 bits, hence (80 + 63) / 64 = 2
// words. The saved copy is filled too, so a restore before any save gives back the undecided set.
SSetVar::SSetVar(SModel& owner, std::uint32_t n)
    : SVar(owner), bits((2 * static_cast<std::uint64_t>(n) + 63) / 64, 0), bitCount(2 * static_cast<std::uint64_t>(n)) {
  savedBits = bits;
  savedBitCount = bitCount;
  setFlag(sflag::kDecision);
}

SSetVar::~SSetVar() = default;

void SSetVar::releaseListeners() {
  releaseListenerList(normalListeners);
  releaseListenerList(lazyModeListeners);
}

void SSetVar::save() {
  savedBits = bits;
  savedBitCount = bitCount;
  savedRequiredCount = requiredCount;
  savedExcludedCount = excludedCount;
}

void SSetVar::restore() {
  bits = savedBits;
  bitCount = savedBitCount;
  requiredCount = savedRequiredCount;
  excludedCount = savedExcludedCount;
  pending.clear();
  requiredDelta.clear();
  excludedDelta.clear();
  clearFlag(sflag::kFailed);
}

std::string SSetVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "e" + std::to_string(setIndex) + " set{ ";
  const std::uint32_t n = universeSize();
  for (std::uint32_t e = 0; e < n; ++e) {
    // Required elements print bare, undecided ones in parentheses, excluded ones not at all: with
    // n = 4, 0 required and 2 excluded, the braces hold 0 (1) (3).
    if (isRequired(e)) {
      text += std::to_string(e) + " ";
    } else if (!isExcluded(e)) {
      text += "(" + std::to_string(e) + ") ";
    }
  }
  text += "}";
  return text;
}

bool SSetVar::isRequired(std::uint32_t e) const noexcept {
  const std::uint64_t bit = 2 * static_cast<std::uint64_t>(e);
  // The bound check keeps testBit inside the words. An element outside the universe therefore
  // reads as neither required nor excluded, which is why require and exclude compare with
  // universeSize themselves.
  return bit < bitCount && testBit(bit);
}

bool SSetVar::isExcluded(std::uint32_t e) const noexcept {
  const std::uint64_t bit = 2 * static_cast<std::uint64_t>(e) + 1;
  return bit < bitCount && testBit(bit);
}

bool SSetVar::isFixed() const {
  // notify never sets both bits of an element, so no element is counted twice; requests still
  // pending do not count.
  return static_cast<std::int64_t>(requiredCount) + excludedCount == static_cast<std::int64_t>(universeSize());
}

void SSetVar::queueChange(std::uint8_t kind, std::uint32_t e) {
  pending.push_back(PendingChange{kind, e});
  // While the listeners run, commitSelfUpdates queues the set afterwards.
  if (!isNotifying()) enqueue();
}

bool SSetVar::require(std::uint32_t e) {
  // An element outside the universe can never belong to the set.
  if (e >= universeSize() || isExcluded(e)) {
    fail();
    return true;
  }
  if (isRequired(e)) return false;
  queueChange(PendingChange::kRequire, e);
  return true;
}

bool SSetVar::exclude(std::uint32_t e) {
  if (e >= universeSize() || isExcluded(e)) return false;
  if (isRequired(e)) {
    fail();
    return true;
  }
  queueChange(PendingChange::kExclude, e);
  return true;
}

void SSetVar::notify() {
  SModel& m = *model;
  // Each request is checked again against the state the earlier requests of
  // the batch left; a contradiction fails, and the rest is still applied.
  for (const PendingChange& change : pending) {
    const std::uint64_t bit = 2 * static_cast<std::uint64_t>(change.element);
    const std::uint64_t own = change.kind == PendingChange::kRequire ? bit : bit + 1;
    const std::uint64_t opposite = change.kind == PendingChange::kRequire ? bit + 1 : bit;
    // The same request can be queued twice before a notification; the repeat is skipped here, so
    // counts and deltas take each element once.
    if (testBit(own)) continue;
    if (testBit(opposite)) {
      fail();
      continue;
    }
    setBit(own);
    if (change.kind == PendingChange::kRequire) {
      ++requiredCount;
      requiredDelta.push_back(change.element);
    } else {
      ++excludedCount;
      excludedDelta.push_back(change.element);
    }
  }
  // Emptied before the listeners run, so that requests they make stay queued for
  // commitSelfUpdates.
  pending.clear();
  if (m.conflict == nullptr && (!requiredDelta.empty() || !excludedDelta.empty())) {
    callListeners(m.isLazyMode() ? lazyModeListeners : normalListeners);
  }
  requiredDelta.clear();
  excludedDelta.clear();
}

void SSetVar::commitSelfUpdates() {
  if (!pending.empty()) enqueue();
}

SIntegerVar* SSetVar::countVar() {
  if (countResult != nullptr) return countResult;
  SModel& m = *model;
  auto* expression = m.create<SIntegerCountExpr<SSetVar>>(this);
  ++userCount;
  // Cached, so later calls neither build a second expression nor raise userCount again.
  countResult = static_cast<SIntegerVar*>(m.addExpression(expression));
  return countResult;
}

SSetVar* SModel::createSetVarUnlisted(std::uint32_t n) { return registerObject<SSetVar>(n); }

SSetVar* SModel::createSetVar(std::uint32_t n) {
  SSetVar* var = createSetVarUnlisted(n);
  var->setFlag(sflag::kListed);
  // Taken before the push, so it equals the variable's place in setVars.
  var->setIndex = static_cast<std::uint32_t>(setVars.size());
  setVars.push_back(var);
  return var;
}

}  // namespace vorlan
