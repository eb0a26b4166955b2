/*
 * Finds the eq parents a change of a scalar node can flip by indexing a table with integer values.
 * The constructor scans the parents once to fix the table's bounds and size, acceptParent fills
 * the entries during set-up, and markAffectedParents only reads them. Constructor and acceptParent
 * both take the constant from eqConstantOf, so an eligible parent's index falls inside the table.
 */
#include "localsearch/kernel/propagation/EqPropagator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The node may be either operand. eq(x, x) is refused because its other operand is the node
// itself, not a constant.
bool EqPropagator::eqConstantOf(const KernelDag& kernel, NodeIndex parent, NodeIndex node, double& c) noexcept {
  if (kernel.kind[parent] != kind::kEq || kernel.nbChildren(parent) != 2) return false;
  const NodeIndex a = kernel.child(parent, 0);
  const NodeIndex b = kernel.child(parent, 1);
  const NodeIndex other = a == node ? b : a;
  if ((a != node && b != node) || other == node || kernel.kind[other] != kind::kConstant) return false;
  c = kernel.extraAsDouble(other);
  return std::isfinite(c);
}

EqPropagator::EqPropagator(const KernelDag& kernel, NodeIndex node) : NodePropagator(node) {
  const std::span<const NodeIndex> parents = kernel.parentsOf(node);
  eligible_.resize(static_cast<std::uint32_t>(parents.size()));
  std::int64_t lo = std::numeric_limits<std::int64_t>::max();
  std::int64_t hi = std::numeric_limits<std::int64_t>::min();
  std::uint64_t count = 0;
  for (std::uint32_t j = 0; j < parents.size(); ++j) {
    double c = 0;
    if (!eqConstantOf(kernel, parents[j], node, c)) continue;
    eligible_.set(j);
    const std::int64_t v = toInt64Saturated(c);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    ++count;
  }
  if (count == 0) return;
  // Unsigned: the difference of two int64 values always fits.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // The table needs span + 1 entries, hence >= here. With two constants the cap is 16 * 2 + 1024 =
  // 1056: values 0 and 1055 get a table, 0 and 1056 do not.
  if (span >= kEntriesPerParent * count + kExtraEntries) {
    eligible_.resize(eligible_.bitCount);  // every parent stays generic
    return;
  }
  minimum_ = lo;
  maximum_ = hi;
  table_.assign(static_cast<std::size_t>(span) + 1, -1);
}

// Without a table the bounds keep their defaults 0 and -1, which every v fails, so the empty
// vector is never indexed.
std::int32_t EqPropagator::lookup(std::int64_t v) const noexcept {
  if (v < minimum_ || v > maximum_) return -1;
  return table_[static_cast<std::size_t>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(minimum_))];
}

bool EqPropagator::acceptParent(const KernelDag& kernel, const PropagatorSettings&, std::uint32_t k,
                                std::uint32_t parent) {
  double c = 0;
  // The eligibility test must come first: it is what guarantees that the table exists and that v
  // lies within its bounds.
  if (!eligible_.test(k) || !eqConstantOf(kernel, parent, node(), c)) return false;
  const std::int64_t v = toInt64Saturated(c);
  std::int32_t& entry =
      table_[static_cast<std::size_t>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(minimum_))];
  if (entry >= 0) return false;
  entry = static_cast<std::int32_t>(parent);
  taken_.push_back(parent);
  return true;
}

bool EqPropagator::markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) {
  const double a = dag.value(node());
  const double b = dag.tValue(node());
  bool pending = false;
  // NaN has no integer value to look up, so this test precedes the conversions.
  if (std::isnan(a) || std::isnan(b)) {
    for (std::uint32_t parent : taken_) markParent(dag, engine, parent, first, last, pending);
    return pending;
  }
  const std::int64_t va = toInt64Saturated(a);
  const std::int64_t vb = toInt64Saturated(b);
  if (const std::int32_t p = lookup(va); p >= 0) markParent(dag, engine, static_cast<std::uint32_t>(p), first, last, pending);
  // Both values share one entry here, already handled above. With constants 3, 5 and 7, a move
  // from 3 to 7 marks the first and last parent and leaves that of 5 alone.
  if (vb == va) return pending;
  if (const std::int32_t p = lookup(vb); p >= 0) markParent(dag, engine, static_cast<std::uint32_t>(p), first, last, pending);
  return pending;
}

}  // namespace vorlan
