// Resource usage written point by point in time: integer sums
//   sum(C, i -> start[i] <= t and t < end[i])       (t an integer constant)
// optionally weighted by d[i] and a constant factor. Sums of the same shape
// (same collection, accesses and factor) at different times are one
// resource; the upper bounds presolve has put on them give its capacity
// over time. Each resource becomes a capacity structure over C (kind 1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/IndexExpressions.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"
#include "presolve/scheduling/SchedulingResourceChecks.h"

namespace vorlan {
namespace pointwise_cumulatives_detail {

namespace sp = scheduling_patterns;
namespace us = usage_slots;

inline constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

struct PointwiseUsageMatch {
  std::vector<PNode> sums;
  PNode collection;
  PNode argument;
  PNode startAccess;
  PNode endAccess;
  PNode endComparison;
  PNode weightAccess;
  PNode productTerm;
  std::vector<std::pair<PNode, PNode>> timePoints;  // (time constant, sum)
  std::vector<PNode> starts;
  std::vector<PNode> ends;
  std::vector<std::int64_t> durations;
  std::vector<std::int64_t> demands;
  std::vector<std::pair<std::int64_t, std::int64_t>> capacitySteps;
  std::uint32_t domainSize = 0;
};

// The entries of an access in the usage key: its array, then every operand
// (the argument as 0).
void appendAccessKey(PNode access, PNode argument, std::vector<std::uint32_t>& key) {
  if (access.isEmpty()) {
    key.push_back(kAbsent);
    return;
  }
  key.push_back(access.operandCount() > 0 ? access.operand(0).index : kAbsent);
  for (const PNode op : access.operands()) key.push_back(op == argument ? 0u : op.index);
}

std::vector<std::uint32_t> usageKey(const PointwiseUsageMatch& m) {
  std::vector<std::uint32_t> key{m.collection.index};
  appendAccessKey(m.startAccess, m.argument, key);
  appendAccessKey(m.endAccess, m.argument, key);
  appendAccessKey(m.weightAccess, m.argument, key);
  key.push_back(m.productTerm.isEmpty() ? kAbsent : static_cast<std::uint32_t>(m.productTerm.getIntValue()));
  return key;
}

// The capacity profile from the bounds of the sums: the pairs (time, upper
// bound) and a sentinel after the last time, sorted; the capacity at a time
// is its smallest bound, and a step starts wherever it changes.
bool buildPointwiseProfile(PointwiseUsageMatch& m) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  std::int64_t largest = kIntMinusInfinity;
  for (const auto& [time, sum] : m.timePoints) {
    const std::int64_t t = time.getIntValue();
    const DoubleInterval b = sum.getBounds();
    if (b.lo > b.hi || std::isnan(b.hi) || b.hi <= -numeric_detail::kTwoPow63) return false;
    const std::int64_t capacity = b.hi >= numeric_detail::kTwoPow63 ? std::numeric_limits<std::int64_t>::max()
                                                                    : static_cast<std::int64_t>(std::trunc(b.hi));
    if (capacity < 0) return false;
    pairs.emplace_back(t, capacity);
    largest = std::max(largest, t);
  }
  pairs.emplace_back(addInt64Saturated(largest, 1), std::numeric_limits<std::int64_t>::max());
  std::stable_sort(pairs.begin(), pairs.end());
  // The first pair of each time holds its smallest bound, which is the
  // capacity there; the later pairs of that time say nothing more. (Taking
  // a later pair of the same time whenever its capacity differs from the
  // last step would raise the capacity above a bound that holds there.)
  m.capacitySteps.clear();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k > 0 && pairs[k].first == pairs[k - 1].first) continue;
    if (m.capacitySteps.empty() || pairs[k].second != m.capacitySteps.back().second)
      m.capacitySteps.push_back(pairs[k]);
  }
  return true;
}

bool validateGroup(PointwiseUsageMatch& m) {
  const std::optional<std::int64_t> size = SchedulingDetectionContext::domainSizeOf(m.collection);
  if (!size || *size < 0) return false;
  m.domainSize = std::uint32_t(*size);
  const std::int64_t n = *size;
  if (!usageIndexOperandsResolvable(m.startAccess, m.endAccess, m.collection, m.argument, m.domainSize)) return false;
  if (!readTaskSpans(m.startAccess, m.endAccess, m.endComparison, m.collection, m.argument, n, m.starts, m.ends,
                     m.durations)) {
    return false;
  }
  const std::int64_t factor = m.productTerm.isEmpty() ? 1 : m.productTerm.getIntValue();
  if (!m.weightAccess.isEmpty()) {
    const std::optional<std::vector<std::int64_t>> weights =
        unrollConstantValues(m.weightAccess, m.collection, m.argument, n);
    if (!weights) return false;
    for (const std::int64_t w : *weights) m.demands.push_back(multiplyInt64Saturated(w, factor));
  } else {
    m.demands.assign(std::size_t(n), factor);
  }
  return buildPointwiseProfile(m);
}

}  // namespace pointwise_cumulatives_detail

bool detectPointwiseCumulatives(SchedulingDetectionContext& context) {
  namespace pc = pointwise_cumulatives_detail;
  namespace sp = scheduling_patterns;
  namespace us = usage_slots;
  std::vector<pc::PointwiseUsageMatch> matches;
  {
    PMatcher matcher(*context.dag, context.typeCounts);
    matcher.addRule(taskUsageSumPattern(PAndPattern(sp::intConstant()), context.maxCollectionSize),
                    [&matches](const PMatcherContext& m) {
                      pc::PointwiseUsageMatch match;
                      match.sums = {m.capture(us::kSum)};
                      match.collection = m.capture(us::kCollection);
                      match.argument = m.capture(us::kArgument);
                      match.startAccess = m.capture(us::kStart);
                      match.endAccess = m.capture(us::kEnd);
                      match.endComparison = m.capture(us::kEndComparison);
                      match.weightAccess = m.capture(us::kWeight);
                      match.productTerm = m.capture(us::kProduct);
                      match.timePoints = {{m.capture(us::kTime), m.capture(us::kSum)}};
                      matches.push_back(std::move(match));
                    });
    matcher.matchAll();
  }
  // Group the matches of one shape, in the order of their keys.
  std::vector<std::vector<std::uint32_t>> keys;
  keys.reserve(matches.size());
  for (const pc::PointwiseUsageMatch& m : matches) keys.push_back(pc::usageKey(m));
  std::vector<std::size_t> order(matches.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<pc::PointwiseUsageMatch> groups;
  const std::vector<std::uint32_t>* lastKey = nullptr;
  for (const std::size_t i : order) {
    if (lastKey != nullptr && *lastKey == keys[i]) {
      pc::PointwiseUsageMatch& g = groups.back();
      g.timePoints.insert(g.timePoints.end(), matches[i].timePoints.begin(), matches[i].timePoints.end());
      g.sums.insert(g.sums.end(), matches[i].sums.begin(), matches[i].sums.end());
      continue;
    }
    groups.push_back(std::move(matches[i]));
    lastKey = &keys[i];
  }
  for (pc::PointwiseUsageMatch& m : groups) {
    if (!pc::validateGroup(m)) continue;
    if (context.collectionIndexOf(m.collection) != -1) return false;
    const int c = context.findOrAddCollection(m.collection, kTaskCollection, int(context.cumulativeStructures.size()));
    const int g = int(context.collections[std::size_t(c)].group);
    const std::size_t n = m.domainSize;
    const bool known = !context.groups[std::size_t(g)].bindings.empty();
    if (known && context.groups[std::size_t(g)].bindings.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
      const PNode second = SchedulingDetectionContext::endNodeOf(m.starts[k], m.ends[k]);
      if (known) {
        const DetectedTask& task =
            context.tasks[std::size_t(context.bindings[std::size_t(context.groups[std::size_t(g)].bindings[k])].task)];
        if (!sameNodeOrEqualConstant(task.start, m.starts[k]) || !sameNodeOrEqualConstant(task.end, second))
          return false;
        continue;
      }
      const int t = context.findOrAddTaskOfPair(m.starts[k], second);
      if (t == -1) return false;
      const int binding = context.findOrAddBinding(g, t, int(k));
      context.groups[std::size_t(g)].bindings.push_back(binding);
    }
    CumulativeStructure s;
    s.collection = std::uint32_t(c);
    s.capacitySteps = m.capacitySteps;
    s.constraints = m.sums;
    const std::vector<int>& bindings = context.groups[std::size_t(g)].bindings;
    for (std::size_t k = 0; k < bindings.size(); ++k) s.demands.push_back({bindings[k], m.durations[k], m.demands[k]});
    context.cumulativeStructures.push_back(std::move(s));
  }
  return true;
}

}  // namespace vorlan
