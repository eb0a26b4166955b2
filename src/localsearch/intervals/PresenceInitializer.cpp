/*
 * Raises presence sums towards their lower bounds by switching absent optional intervals on in the
 * tentative solution. Each sum is handled in one pass: count the operands already present, collect
 * the positions that may be switched, draw some of them, then write the intervals and mark them
 * modified. Presence is read afresh from the handlers for every sum, so an interval switched on
 * for one sum counts as present in later sums that share it.
 */
#include "localsearch/intervals/PresenceInitializer.h"

#include <algorithm>
#include <cmath>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr NodeIndex kNoInterval = ~NodeIndex{0};

// The interval decision presence operand `operand` reads, or kNoInterval
// when it reads none, or one that must stay absent.
NodeIndex writableInterval(const KernelDag& kernel, NodeIndex operand) {
  // The child count is tested before child 0 is read.
  if (kernel.kind[operand] != kind::kPresence || kernel.nbChildren(operand) != 1) return kNoInterval;
  const NodeIndex interval = kernel.child(operand, 0);
  if (!kernel.isInterval(interval)) return kNoInterval;
  const NodeIntervalStructure* d = intervalDomainOf(kernel, interval);
  // Only an explicit always-absent mode rejects the decision; one without a domain structure stays
  // eligible.
  if (d != nullptr && d->presenceMode == NodeIntervalStructure::kAlwaysAbsent) return kNoInterval;
  return interval;
}

// The tentative presence of the interval a presence operand reads, any
// interval-valued node.
bool isPresentNow(const Dag& dag, NodeIndex operand) {
  // Wider than writableInterval: a present interval that is no decision still counts towards the
  // need, though an absent one can't be drawn.
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(operand) != 1) return false;
  const auto* interval = dynamic_cast<const NodeInterval*>(&dag.handler(kernel.child(operand, 0)));
  return interval != nullptr && interval->tentativePresent();
}

}  // namespace

bool InitPresence::apply(HeuristicPulsar*) {
  Dag& d = dag();
  const KernelDag& kernel = d.kernel();
  const std::uint32_t nbSums = presenceSums_->countAt(Category::kTopLevel);
  for (std::uint32_t c = 0; c < nbSums; ++c) {
    const NodeIndex sum = presenceSums_->at(c);
    const std::uint32_t k = kernel.nbChildren(sum);
    const double need = kernel.minBound[sum] - kernel.extraAsDouble(sum);
    // Written as a negation so that a NaN need is skipped too.
    if (!(need > 0) || need > static_cast<double>(k)) continue;
    absent_.clear();
    std::uint32_t present = 0;
    for (std::uint32_t j = 0; j < k; ++j) {
      const NodeIndex operand = kernel.child(sum, j);
      if (isPresentNow(d, operand)) {
        ++present;
      } else if (writableInterval(kernel, operand) != kNoInterval) {
        absent_.push_back(j);
      }
    }
    if (static_cast<double>(present) >= need) continue;
    // Present is a whole number below need, so the subtraction can't wrap: need 2.5 with 2 present
    // gives 0, and need 3 with 1 present gives 2.
    const auto wanted = static_cast<std::uint32_t>(std::trunc(need)) - present;
    const std::uint32_t m = std::min(wanted, static_cast<std::uint32_t>(absent_.size()));
    if (m == 0) continue;
    drawn_.assign(m, 0);
    rng_->sampleDistinct(static_cast<std::uint32_t>(absent_.size()), m, drawn_);
    for (std::uint32_t position : drawn_) {
      // A draw indexes absent_, not the sum: with absent_ = {1, 4}, a draw of 1 selects operand 4.
      const NodeIndex interval = kernel.child(kernel.child(sum, absent_[position]), 0);
      const NodeInterval& h = intervalValueOf(d, interval);
      const double start = h.tentativeStart();
      const double end = h.tentativeEnd();
      // A repeated term: its interval was made present by an earlier draw.
      if (h.tentativePresent() && isDefinedInterval(IntervalCell{start, end, true})) continue;
      d.setIntervalValue(interval, start, end, true);
      d.commitEngine().markModified(d, interval);
    }
  }
  return !d.commitEngine().modifiedDecisions().empty();
}

}  // namespace vorlan
