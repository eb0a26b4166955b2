/*
 * Brings one solution layer to the state of another through three member lists, one each for
 * decisions, tracked positions and collections. Collecting fills the lists, applying only reads
 * them, and clearing makes them ready for the next pair of layers. The lists persist between
 * calls, so one collection can serve several applications, and a collection without a clear before
 * it extends the earlier one.
 */
#include "localsearch/kernel/solution/SolutionLoader.h"

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/Solution.h"

namespace vorlan {

namespace {

void listOnce(KernelBitset& listed, std::vector<std::uint32_t>& list, std::uint32_t position) {
  if (listed.test(position)) return;
  listed.set(position);
  list.push_back(position);
}

}  // namespace

SolutionLoader::SolutionLoader(const KernelDag& kernel) {
  decisionSet_.resize(kernel.aggregate(KernelAggregate::Decisions).count());
  trackedSet_.resize(kernel.category(KernelCategory::FormerDecisions).count());
  collectionSet_.resize(static_cast<std::uint32_t>(kernel.collectionVariables.size()));
}

void SolutionLoader::collectDifferences(const LoadableSolution& from, const LoadableSolution& to) {
  const Solution* ancestor = Solution::commonAncestor(&from, &to);
  const auto addDecision = [this](std::uint32_t p) { listOnce(decisionSet_, decisions_, p); };
  // Both sides are walked because a position changed only in `to` must also be overwritten. If
  // `from` changed 2 and 5 and `to` changed 5 and 7, the list is 2, 5, 7.
  from.forEachChangedDecision(ancestor, addDecision);
  to.forEachChangedDecision(ancestor, addDecision);
  const auto addTracked = [this](std::uint32_t p) { listOnce(trackedSet_, tracked_, p); };
  from.forEachChangedTracked(ancestor, addTracked);
  to.forEachChangedTracked(ancestor, addTracked);
  const auto addCollection = [this](std::uint32_t c) { listOnce(collectionSet_, collections_, c); };
  from.forEachChangedCollection(ancestor, addCollection);
  to.forEachChangedCollection(ancestor, addCollection);
}

void SolutionLoader::apply(const LoadableSolution& from, LoadableSolution& to) const {
  for (std::uint32_t p : decisions_) to.decisionChanged(p, to.decisionValue(p), from.decisionValue(p));
  for (std::uint32_t p : tracked_) to.trackedChanged(p, to.trackedValue(p), from.trackedValue(p));
  for (std::uint32_t c : collections_) {
    const NodeIndex node = from.collectionNode(c);
    to.nodeSolution(node)->copyFrom(*from.nodeSolution(node));
  }
  to.snapshot() = from.snapshot();
}

void SolutionLoader::clear() {
  // The lists are the only cheap record of which bits are set, so the bits are reset before the
  // lists are emptied. A bit left set would make listOnce skip that position next time.
  for (std::uint32_t p : decisions_) decisionSet_.reset(p);
  for (std::uint32_t p : tracked_) trackedSet_.reset(p);
  for (std::uint32_t c : collections_) collectionSet_.reset(c);
  decisions_.clear();
  tracked_.clear();
  collections_.clear();
}

}  // namespace vorlan
