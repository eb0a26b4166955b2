// The values at which a value computed along a list restarts. A reset
// found by detectResets (ResetDetection.h) names the list L, the condition
// of its step's if and the nodes through which the condition reads the
// element; since the condition depends on nothing else, it is compiled
// once and evaluated for every value 0 .. n - 1 of L's domain, and the
// values where it equals the target (true when the value restarts where
// the condition holds) are kept.
//
// Also here: shuffleItems, the Fisher-Yates shuffle the list moves and the
// collection initializers use on 64-bit items.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class SubDagFunctionDefinition;

// The local search's kernel model and evaluation context (not owned).
struct ResetContext {
  const KernelDag* kernel = nullptr;
  Dag* dag = nullptr;
};

class ResetValueSet {
public:
  // `entry` is the number of the detected reset; the node indices are
  // kernel-model indices. A list whose domain is empty gets no value. The
  // context is only used here: the set keeps neither of its members.
  ResetValueSet(std::uint32_t entry, const ResetContext* context, NodeIndex listNode, NodeIndex condition,
                bool target, std::vector<NodeIndex> elementNodes);
  // A set of known reset values (sorted here, repeats and values outside
  // 0 .. domainSize - 1 dropped), without a condition.
  ResetValueSet(std::uint32_t entry, NodeIndex listNode, std::vector<std::int64_t> values, std::uint32_t domainSize);
  ~ResetValueSet();
  ResetValueSet(const ResetValueSet&) = delete;
  ResetValueSet& operator=(const ResetValueSet&) = delete;

  std::uint32_t entry() const noexcept { return entry_; }
  NodeIndex listNode() const noexcept { return listNode_; }
  // In increasing order.
  const std::vector<std::int64_t>& resetValues() const noexcept { return resetValues_; }
  bool isResetValue(std::int64_t value) const noexcept {
    return value >= 0 && static_cast<std::uint64_t>(value) < resetMaskBits_ &&
           ((resetMask_[static_cast<std::size_t>(value >> 5)] >> (value & 31)) & 1u) != 0;
  }
  std::uint64_t maskBitCount() const noexcept { return resetMaskBits_; }
  const std::vector<std::uint32_t>& maskWords() const noexcept { return resetMask_; }

private:
  void fillMask(std::uint32_t domainSize);

  std::uint32_t entry_;
  NodeIndex listNode_;
  std::vector<std::int64_t> resetValues_;
  std::vector<std::uint32_t> resetMask_;  // bit v of word v / 32, least significant first
  std::uint64_t resetMaskBits_ = 0;
  std::unique_ptr<SubDagFunctionDefinition> conditionFunction_;
};

// Forward Fisher-Yates: for i = 0 .. s - 2, swap item i with item i + j,
// j drawn in [0, s - i). Exactly s - 1 draws (none below two items).
void shuffleItems(RandomGenerator& random, std::vector<std::uint64_t>& items);
void shuffleItems(RandomGenerator& random, std::vector<std::int64_t>& items);

}  // namespace vorlan
