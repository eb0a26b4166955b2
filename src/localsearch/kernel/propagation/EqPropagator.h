// The propagator of a scalar node compared with many constants by
// eq(x, c) nodes.
//
// An eq node compares its operands truncated to int64 (the integer value
// space), so a change of x from a to b can only flip the eq parents whose
// constant has the integer value of a or of b. The propagator keeps a table
// from the integer value of each constant to its eq parent, over the span
// [minimum, maximum] of those values, and on a change looks up the two
// values: two table lookups whatever the number of parents. An undefined
// (NaN) side makes every eq parent undefined or defined again, so then it
// marks every parent it tracks.
//
// The table spans the integer values of the constants, so constants far
// apart would cost memory without bound: the propagator is built only when
// the span holds at most kEntriesPerParent entries per eligible parent plus
// kExtraEntries. Constants that are not finite numbers are not eligible and
// their parents stay generic, as does a second eq parent of the same
// integer value.
//
// Invariants once set up: table_.size() == maximum_ - minimum_ + 1 (empty
// when no parent is eligible or the span is too wide); each entry is -1 or
// an eq parent of the node whose constant's integer value is minimum_ +
// index; taken_ lists those parents in acceptance order.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/propagation/NodePropagator.h"

namespace vorlan {

class EqPropagator final : public NodePropagator {
public:
  static constexpr std::uint64_t kEntriesPerParent = 16;
  static constexpr std::uint64_t kExtraEntries = 1024;

  // Marks the eligible parent positions of `node` and sizes the table; init
  // still has to run (when hasTable()). When the span is too wide no
  // position is left eligible.
  EqPropagator(const KernelDag& kernel, NodeIndex node);

  // The constant an eq parent compares `node` with, when the parent is an
  // eq of two children, one being `node` and the other a constant holding
  // a finite number: true and c set; else false.
  static bool eqConstantOf(const KernelDag& kernel, NodeIndex parent, NodeIndex node, double& c) noexcept;

  // Some parent is eligible and the span of their values fits the cap.
  bool hasTable() const noexcept { return !table_.empty(); }
  const KernelBitset& eligibility() const noexcept { return eligible_; }
  const std::vector<std::int32_t>& table() const noexcept { return table_; }
  const std::vector<std::uint32_t>& takenParents() const noexcept { return taken_; }
  // The smallest and the largest integer value of an eligible constant.
  std::int64_t minimum() const noexcept { return minimum_; }
  std::int64_t maximum() const noexcept { return maximum_; }

  // An eligible parent whose value has no parent yet.
  bool acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                    std::uint32_t parent) override;
  bool hasChanges(const Dag&) const override { return true; }
  // The parents of the committed and the tentative value of the node, or
  // every taken parent when either is NaN.
  bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) override;

private:
  // The table entry of integer value v, -1 outside the span.
  std::int32_t lookup(std::int64_t v) const noexcept;

  KernelBitset eligible_;
  std::vector<std::int32_t> table_;
  std::vector<std::uint32_t> taken_;
  std::int64_t minimum_ = 0;
  std::int64_t maximum_ = -1;
};

}  // namespace vorlan
