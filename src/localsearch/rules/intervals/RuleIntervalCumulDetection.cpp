#include "localsearch/rules/intervals/RuleIntervalCumulDetection.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/intervals/RuleIntervalCumul.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_interval_cumul_detection {

// What the detection gathers from the contributions and the range.
struct CumulRecord {
  std::vector<NodeIndex> intervals;
  std::vector<NodeIndex> staticIntervals;
  std::vector<NodeIndex> memberCollections;
  std::int64_t windowStart = 0;
  std::int64_t windowEnd = 0;
  NodeIndex cumulativeNode = 0;
  std::vector<NodeIndex> cumulNodes;
};

void appendOnce(std::vector<NodeIndex>& nodes, NodeIndex node) {
  if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
}

// At "lsVerbosity" 2, the operand that stopped the reading of a
// cumulative, so that a user sees why its capacity gets no cumul rule.
void traceStop(NodeIndex cumulative, NodeIndex stop, NodeKind stopKind, const char* why) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  *os << "No cumul rule from cumulative node " << cumulative << ": its operand node " << stop << " ("
      << kernelKindName(stopKind) << ") " << why << "\n";
}

// An interval_cumul over interval decisions with one shared height or one
// per interval, none negative (nor NaN).
bool readContribution(const KernelDag& kernel, NodeIndex cumul, CumulRecord& record) {
  const auto stop = [&](NodeIndex node, const char* why) {
    traceStop(record.cumulativeNode, node, kernel.kind[node], why);
    return false;
  };
  if (kernel.kind[cumul] != kind::kIntervalCumul) return stop(cumul, "is no sum of pulses of interval decisions");
  const std::uint32_t nbChildren = kernel.nbChildren(cumul);
  if (nbChildren < 3) return stop(cumul, "has no interval");
  const std::uint32_t n = nbChildren - 2;
  for (std::uint32_t p = 0; p < n; ++p) {
    const NodeIndex item = kernel.child(cumul, p + 2);
    if (kernel.kind[item] != kind::kInterval) return stop(item, "is no interval decision");
  }
  const auto* description = dynamic_cast<const NodeIntervalCumulStructure*>(kernel.structure(cumul));
  if (description == nullptr) return stop(cumul, "has no description");
  const std::vector<double>& heights = description->coefficients;
  if (heights.size() != 1 && heights.size() != n) return stop(cumul, "has no height per interval");
  if (!std::all_of(heights.begin(), heights.end(), [](double h) { return h >= 0; })) {
    return stop(cumul, "has a negative height");
  }
  record.cumulNodes.push_back(cumul);
  const NodeIndex membership = kernel.child(cumul, 1);
  const bool constant = kernel.kind[membership] == kind::kConstArray;
  for (std::uint32_t p = 0; p < n; ++p) {
    const NodeIndex interval = kernel.child(cumul, p + 2);
    if (constant) appendOnce(record.staticIntervals, interval);
    appendOnce(record.intervals, interval);
  }
  if (!constant) record.memberCollections.push_back(membership);
  return true;
}

// max(end(a), end(b), end(hull(c, d)), ...) naming every interval of the
// contributions.
bool isMakespan(const KernelDag& kernel, NodeIndex node, const std::vector<NodeIndex>& intervals) {
  if (kernel.kind[node] != kind::kMax) return false;
  std::unordered_set<NodeIndex> covered;
  for (const NodeIndex operand : kernel.childrenOf(node)) {
    if (kernel.kind[operand] != kind::kEnd || kernel.nbChildren(operand) != 1) return false;
    const NodeIndex inner = kernel.child(operand, 0);
    if (kernel.kind[inner] == kind::kInterval) {
      covered.insert(inner);
    } else if (kernel.kind[inner] == kind::kHull) {
      for (const NodeIndex part : kernel.childrenOf(inner)) covered.insert(part);
    } else {
      return false;
    }
  }
  return std::all_of(intervals.begin(), intervals.end(), [&](NodeIndex i) { return covered.contains(i); });
}

bool readRange(const KernelDag& kernel, NodeIndex range, CumulRecord& record) {
  if (kernel.kind[range] != kind::kRange || kernel.nbChildren(range) != 2) return false;
  const NodeIndex start = kernel.child(range, 0);
  if (kernel.kind[start] != kind::kConstant) return false;
  record.windowStart = toInt64Saturated(kernel.extraAsDouble(start));
  const NodeIndex end = kernel.child(range, 1);
  if (kernel.kind[end] == kind::kConstant) {
    record.windowEnd = toInt64Saturated(kernel.extraAsDouble(end));
    return true;
  }
  // The latest end of the intervals: the window runs on to the right.
  record.windowEnd = std::numeric_limits<std::int64_t>::max();
  if (isMakespan(kernel, end, record.intervals)) return true;
  if (kernel.nbChildren(end) != 2) return false;
  const NodeIndex a = kernel.child(end, 0);
  const NodeIndex b = kernel.child(end, 1);
  const auto isNonNegativeConstant = [&](NodeIndex c) {
    return kernel.kind[c] == kind::kConstant && kernel.extraAsDouble(c) >= 0;
  };
  return (isMakespan(kernel, a, record.intervals) && isNonNegativeConstant(b)) ||
         (isMakespan(kernel, b, record.intervals) && isNonNegativeConstant(a));
}

}  // namespace rule_interval_cumul_detection

std::unique_ptr<Rule> detectRuleIntervalCumul(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  namespace d = rule_interval_cumul_detection;
  const KernelDag& kernel = fixedFields.kernel();
  if (kernel.kind[node] != kind::kFunCumulative || kernel.nbChildren(node) < 3) return nullptr;
  if (kernel.kind[kernel.child(node, 1)] != kind::kFunction) return nullptr;
  const auto* function = dynamic_cast<const NodeFunCumulativeStructure*>(kernel.structure(node));
  // A capacity given by an expression, or a limit from below, is not ours.
  if (function == nullptr) return nullptr;
  if (function->data.firstFlag) {
    const NodeIndex capacity = kernel.child(node, 2);
    d::traceStop(node, capacity, kernel.kind[capacity], "is a capacity given by an expression, no constant or table");
    return nullptr;
  }
  if (function->data.secondFlag != kind::kLeq && function->data.secondFlag != kind::kLt) {
    const NodeIndex capacity = kernel.child(node, 2);
    d::traceStop(node, capacity, kernel.kind[capacity], "is no limit from above");
    return nullptr;
  }
  d::CumulRecord record;
  record.cumulativeNode = node;
  for (std::uint32_t i = 3; i < kernel.nbChildren(node); ++i) {
    if (!d::readContribution(kernel, kernel.child(node, i), record)) return nullptr;
  }
  if (record.cumulNodes.empty()) return nullptr;
  const NodeIndex range = kernel.child(node, 0);
  if (!d::readRange(kernel, range, record)) {
    d::traceStop(node, range, kernel.kind[range], "does not run from a constant to a constant or the latest end");
    return nullptr;
  }
  if (record.windowStart >= record.windowEnd) return nullptr;
  return std::make_unique<RuleIntervalCumul>(std::move(record.staticIntervals), std::move(record.intervals),
                                             std::move(record.memberCollections), node,
                                             std::move(record.cumulNodes), record.windowStart, record.windowEnd);
}

}  // namespace vorlan
