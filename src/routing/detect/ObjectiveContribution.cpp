/*
 * Searches a presolve graph upward, breadth first, for the objective a node feeds, and rebuilds a
 * node in place as a scalar sum. The search carries the product of the edge factors along each
 * path and replaces its result only by a strictly better objective. The reset saves what it must
 * keep before the content is rewritten and puts it back afterwards.
 */
#include "routing/detect/ObjectiveContribution.h"

#include <deque>
#include <memory>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr std::int32_t kResetTraceLevel = 7;

struct SearchEntry {
  std::uint32_t depth;
  double multiplier;
  PNode node;
};

// The first position of the node in the objective list.
std::uint32_t objectivePosition(const PDag& dag, PNode node) {
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  for (std::uint32_t k = 0; k < objectives.size(); ++k) {
    if (objectives[k] == node.index) return k;
  }
  return 0;
}

// The factor by which `parent` scales its operand `child`.
double edgeFactor(PNode parent, PNode child) {
  if (parent.type() == kind::kProduct) return parent.value();
  if (parent.type() != kind::kScalarSum) return 1.0;
  for (std::uint32_t i = 0; i < parent.operandCount(); ++i) {
    // Slots past the stored coefficients count as 1: with three operands and two coefficients, the
    // third operand is unscaled.
    if (parent.operand(i) == child) return i < parent.coefficientCount() ? parent.coefficient(i) : 1.0;
  }
  return 1.0;
}

}  // namespace

void findObjectiveContribution(ObjectiveContribution& result, PDag& dag, PNode start) {
  std::deque<SearchEntry> queue;
  queue.push_back({0, 1.0, start});
  // A node queued twice at one depth cannot change the outcome: the earlier
  // entry wins every tie.
  std::unordered_set<std::uint64_t> queued;
  // Depth fills the high 32 bits and the node index the low ones, so a node reached again at
  // another depth is a separate entry.
  const auto key = [](std::uint32_t depth, PNode node) { return (std::uint64_t{depth} << 32) | node.index; };
  queued.insert(key(0, start));
  while (!queue.empty()) {
    const SearchEntry entry = queue.front();
    queue.pop_front();
    if (entry.node.isObjective()) {
      const std::uint32_t k = objectivePosition(dag, entry.node);
      // `result` is read before it is written, so one already found on entry competes with this
      // search.
      if (!result.found || entry.depth < result.depth || (entry.depth == result.depth && k < result.objectiveIndex)) {
        result = {k, entry.depth, entry.multiplier, true};
      }
    }
    // Parents lie one step deeper and could not win; entries already queued at this depth are
    // still compared by objective index.
    if (result.found && entry.depth >= result.depth) continue;
    // The parent range is invalidated by edits only; copy it since the
    // loop below reads the graph.
    std::vector<PNode> parents;
    for (const PNode p : entry.node.parents()) parents.push_back(p);
    for (const PNode parent : parents) {
      if (!queued.insert(key(entry.depth + 1, parent)).second) continue;
      // A start with coefficient 3 in a scalar sum under a product of constant -2 arrives with 1 *
      // 3 * -2 = -6.
      queue.push_back({entry.depth + 1, entry.multiplier * edgeFactor(parent, entry.node), parent});
    }
  }
}

void resetAsScalarSum(PNode node, SubValueType subValueType) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (auto* os = trace(TraceChannel::Preprocessing, kResetTraceLevel)) *os << "Resetting " << node.toString() << std::endl;
  std::unique_ptr<PDomain> kept;
  // Cloned before the reset, since the facts are transferred into the domain the node has after
  // it.
  if (!node.checkDomain()) kept = node.domain()->manager().clone(*node.domain());
  const std::uint8_t marks = node.restrictionMarks();
  resetNodeContent(node, kind::kScalarSum, subValueType, 0);
  if (kept && node.domain() != nullptr) (void)kept->transferTo(node, node.domain());
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kResetTraceLevel)) *os << "       to " << node.toString() << std::endl;
}

}  // namespace vorlan
