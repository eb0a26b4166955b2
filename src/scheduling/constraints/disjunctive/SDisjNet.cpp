/*
 * Prepares the pairs of intervals that must not overlap and reruns their rules when something they
 * depend on changes. Pairs are first appended, then merged by finishConstruction, then filtered
 * and indexed by attach, which also subscribes the listeners. Those listeners know an interval or
 * a pair by its position, so pairs and intervals must keep their order afterwards. The deductions
 * themselves are made in SDisjNetPair::propagate; the methods here choose which pairs to run and
 * report whether a pull changed anything.
 */
#include "scheduling/constraints/disjunctive/SDisjNet.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/NumericHelpers.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

SDisjNet::~SDisjNet() = default;

// Key of the merge: the two intervals of an unreified pair.
struct SDisjNetPairKeyHash {
  std::size_t operator()(const std::pair<const SIntervalVar*, const SIntervalVar*>& key) const noexcept {
    const std::size_t h1 = std::hash<const void*>{}(key.first);
    const std::size_t h2 = std::hash<const void*>{}(key.second);
    return h1 ^ (h2 + 0x9e3779b97f4a7c15ULL + (h1 << 6) + (h1 >> 2));
  }
};

void SDisjNet::finishConstruction() {
  std::unordered_map<std::pair<const SIntervalVar*, const SIntervalVar*>, std::size_t, SDisjNetPairKeyHash> seen;
  std::size_t i = 0;
  while (i < pairs.size()) {
    SDisjNetPair& pair = pairs[i];
    if (pair.orderVar != nullptr) {
      ++i;
      continue;
    }
    // The key is ordered: a pair posted as (b, a) stays apart from (a, b), since its two delays
    // have swapped roles.
    const auto [it, inserted] = seen.emplace(std::make_pair(pair.first, pair.second), i);
    if (inserted) {
      ++i;
      continue;
    }
    SDisjNetPair& kept = pairs[it->second];
    // Both pairs must hold, so the larger delay in each direction covers the other: delays (2, 0)
    // and (1, 3) merge into (2, 3).
    kept.delayFirstSecond = std::max(kept.delayFirstSecond, pair.delayFirstSecond);
    kept.delaySecondFirst = std::max(kept.delaySecondFirst, pair.delaySecondFirst);
    // The last pair takes the merged one's place, which is examined again.
    pairs[i] = pairs.back();
    // Only position i and the end of the vector change here. The positions stored in seen are
    // below i and stay valid.
    pairs.pop_back();
  }
}

void SDisjNet::attach() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // isUseful also stores the implication flags in the pair, so the copy has to follow the call.
    // kept never passes i, so no pair is overwritten before it is examined.
    if (pairs[i].isUseful()) {
      pairs[kept++] = pairs[i];
    } else if (pairs[i].orderVar != nullptr && (pairs[i].first->isAbsent() || pairs[i].second->isAbsent())) {
      // A pair left out because an interval is absent: its order variable
      // exists exactly when both intervals do, and nothing else would say
      // so once the pair is gone.
      pairs[i].orderVar->setAbsent();
    }
  }
  pairs.resize(kept);
  intervals.clear();
  pairsOfInterval.clear();
  if (pairs.empty()) return;
  std::unordered_map<const SIntervalVar*, std::size_t> position;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    for (SIntervalVar* interval : {pairs[i].first, pairs[i].second}) {
      // The size is taken before the push, so a new interval is mapped to the slot it is about to
      // fill. intervals and pairsOfInterval grow together and share that position.
      const auto [it, inserted] = position.emplace(interval, intervals.size());
      if (inserted) {
        intervals.push_back(interval);
        pairsOfInterval.emplace_back();
      }
      pairsOfInterval[it->second].push_back(static_cast<std::uint32_t>(i));
    }
  }
  // One listener per interval for all its pairs.
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    SIntervalVar* interval = intervals[k];
    // The pairs of a fixed interval still run in initialPropagation and through the listener of
    // the other interval, if that one is not fixed.
    if (interval->isFixed()) continue;
    const auto position32 = static_cast<unsigned int>(k);
    SListener* run = model->addListener(std::make_unique<SListenerV1<SDisjNet, unsigned int>>(
        this, &SDisjNet::propagatePair, "propagatePair", position32));
    if (!interval->isPresent() && !interval->isAbsent()) interval->addPresenceListener(run);
    interval->addBoundsListener(run);
    interval->addFixedListener(run);
    interval->addLazyListener(model->addListener(
        std::make_unique<SListenerB1<SDisjNet, unsigned int>>(this, &SDisjNet::pullPair, "pullPair", position32)));
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SIntegerVar* x = pairs[i].orderVar;
    if (x == nullptr || x->isFixed()) continue;
    const auto index32 = static_cast<unsigned int>(i);
    SListener* run = model->addListener(std::make_unique<SListenerV1<SDisjNet, unsigned int>>(
        this, &SDisjNet::propagateResult, "propagateResult", index32));
    if (!x->isPresenceFixed()) x->addPresenceListener(run);
    x->addBoundsListener(run);
    x->addFixedListener(run);
    x->addLazyListener(model->addListener(std::make_unique<SListenerB2<SDisjNet, SIntegerVar*, unsigned int>>(
        this, &SDisjNet::pullResult, "pullResult", x, index32)));
  }
}

void SDisjNet::initialPropagation() {
  for (const SDisjNetPair& stored : pairs) {
    // A working copy whose length rules are limited to where they can act:
    // lengths too long to ever fit the short-length rule, fixed lengths.
    SDisjNetPair pair = stored;
    const SIntervalDomain& f = pair.first->domain;
    const SIntervalDomain& s = pair.second->domain;
    const std::int64_t shortest = addInt64Saturated(
        addInt64Saturated(addInt64Saturated(f.lengthMin, s.lengthMin), pair.delayFirstSecond), pair.delaySecondFirst);
    // The short-length rule acts only when the maximum lengths and delays sum to 1 or less. The
    // minimum lengths already bound that sum from below: 3 and 4 without delays give 7, so the
    // rule is switched off. Only the copy changes; later runs use the stored options.
    if (shortest > 1) pair.options &= static_cast<std::uint8_t>(~SDisjNetPair::kShortLengthRule);
    // A length cap cannot tighten a length that is already fixed. An optional interval keeps the
    // rule even then, since a cap below its length can still rule the interval out.
    if (f.absent != 0 || (f.present != 0 && f.lengthMin == f.lengthMax)) {
      pair.options &= static_cast<std::uint8_t>(~SDisjNetPair::kBoundFirstLength);
    }
    if (s.absent != 0 || (s.present != 0 && s.lengthMin == s.lengthMax)) {
      pair.options &= static_cast<std::uint8_t>(~SDisjNetPair::kBoundSecondLength);
    }
    pair.propagate();
    if (model->conflict != nullptr) return;
  }
}

std::string SDisjNet::print(bool verbose) const {
  const std::string name = "c" + std::to_string(id);
  if (!verbose) return name;
  std::string text;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) text += "\n D ";
    text += name + sObjectPrintPadding(*this) + pairs[i].toString();
  }
  return text;
}

void SDisjNet::propagatePair(unsigned int interval) {
  for (const std::uint32_t p : pairsOfInterval[interval]) pairs[p].propagate();
}

bool SDisjNet::pullPair(unsigned int interval) {
  SIntervalVar* var = intervals[interval];
  bool changed = false;
  for (;;) {
    // Narrowing by a later pair can give an earlier one something new to deduce, hence the
    // repeated passes. The snapshot must be a copy, as the pairs write to the live domain. Only
    // this interval's domain is compared, so a change to a partner alone does not cause another
    // pass.
    const SIntervalDomain before = var->domain;
    for (const std::uint32_t p : pairsOfInterval[interval]) pairs[p].propagate();
    if (var->domain == before) return changed;
    changed = true;
    // Once the interval was absent before and after a pass, further passes are pointless even if
    // its bounds still moved.
    if (before.absent != 0 && var->domain.absent != 0) return changed;
  }
}

void SDisjNet::propagateResult(unsigned int pair) { pairs[pair].propagate(); }

bool SDisjNet::pullResult(SIntegerVar* orderVar, unsigned int pair) {
  // The state is read before the run, because propagate may change presence and bounds alike.
  // Changes made only to the intervals are not reported.
  const bool present = orderVar->isPresent();
  const bool absent = orderVar->isAbsent();
  const std::int64_t min = orderVar->getMin();
  const std::int64_t max = orderVar->getMax();
  pairs[pair].propagate();
  return present != orderVar->isPresent() || absent != orderVar->isAbsent() || min != orderVar->getMin() ||
         max != orderVar->getMax();
}

}  // namespace vorlan
