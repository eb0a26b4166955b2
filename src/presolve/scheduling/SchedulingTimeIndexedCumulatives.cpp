// Capacity over a time range of a sum over a small collection:
//   for t in range(s, e): sum(C, i -> start[i] <= t and t < end[i]) <= cap
// with cap a constant or a constant array indexed by t, optionally with a
// demand d[i] and a constant factor. Each constraint becomes a capacity
// structure over C (kind 1), one task per value of C.
#include <cmath>
#include <cstdint>
#include <limits>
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
namespace time_indexed_cumulatives_detail {

namespace sp = scheduling_patterns;
namespace us = usage_slots;

// Matching comes first and only collects nodes by slot number. Each match is then validated: its
// accesses are unrolled over the values 0 to n - 1 of the collection, and its horizon and capacity
// become steps in time. A match that fails this is skipped; one that passes gets a collection,
// tasks, bindings and finally a structure in the context. The slots here are read by the same
// capture() as those of usage_slots, so a new number must not clash with either set.
inline constexpr std::uint32_t kRangeStartSlot = 9;
inline constexpr std::uint32_t kRangeEndSlot = 10;
inline constexpr std::uint32_t kCapacitySlot = 12;
inline constexpr std::uint32_t kComparisonSlot = 14;

// The nodes come from the captures; productTerm and weightAccess are empty when the constraint has
// no such part. The vectors are filled during validation: starts, ends, durations and demands are
// all indexed by the value k, and each capacity step is a time with the capacity that holds from
// there to the next step.
struct TimeIndexedUsageMatch {
  PNode constraint;
  PNode collection;
  PNode time;
  PNode horizonStart;
  PNode horizonEnd;
  PNode argument;
  PNode startAccess;
  PNode endAccess;
  PNode endComparison;
  PNode weightAccess;
  PNode productTerm;
  PNode usageSum;
  PNode capacity;
  PNode capacityComparison;
  std::vector<PNode> starts;
  std::vector<PNode> ends;
  std::vector<std::int64_t> durations;
  std::vector<std::int64_t> demands;
  std::vector<std::pair<std::int64_t, std::int64_t>> capacitySteps;
  std::uint32_t domainSize = 0;
};

POrPattern rootPattern(std::uint32_t maxCollectionSize) {
  const PAndPattern t = sp::captured(sp::integerKinds({kind::kFunArg}), us::kTime);
  const PPatternPtr usage = copyPattern(taskUsageSumPattern(t, maxCollectionSize));
  const PPatternPtr family = copyPattern(sp::captured(sp::kinds({kind::kCollectionFamily}), us::kFamily));
  const IndexedAccessPattern table(nullptr, copyPattern(freeIndexTermPattern(family)), {copyPattern(t)},
                                   copyPattern(sp::integerKinds({kind::kConstArray, kind::kCompactArray})));
  const PPatternPtr capacity = copyPattern(sp::captured(POrPattern(sp::intConstant(), table), kCapacitySlot));
  // The children are matched in order, so the sum has to be on the smaller side: usage <= cap or
  // cap >= usage. The reverse, cap <= usage, would be a lower limit on the usage.
  const PAndPattern comparison = sp::captured(
      POrPattern(PAndPattern(sp::kinds({kind::kLeq, kind::kLt}), PChildrenPattern(std::vector<PPatternPtr>{usage, capacity})),
                 PAndPattern(sp::kinds({kind::kGeq, kind::kGt}), PChildrenPattern(std::vector<PPatternPtr>{capacity, usage}))),
      kComparisonSlot);
  const PAndPattern function(sp::integerKinds({kind::kFunction}), PChildrenPattern(t, comparison));
  // The start must be an integer constant, while the end may be any node; buildCapacityProfile()
  // works from the bounds of the end.
  const PAndPattern horizon = sp::node(kind::kRange, sp::captured(sp::intConstant(), kRangeStartSlot),
                                       sp::captured(PTrueFilter(), kRangeEndSlot));
  const POrPattern quantifier(sp::node(kind::kFunAnd, horizon, function),
                              PAndPattern(sp::kinds({kind::kFunCumulative}), PartialChildrenPattern(horizon, function, PTrueFilter())));
  return sp::holds(quantifier);
}

bool buildCapacityProfile(TimeIndexedUsageMatch& m) {
  const std::int64_t s = m.horizonStart.getIntValue();
  const DoubleInterval bounds = m.horizonEnd.getBounds();
  const double u = bounds.hi >= bounds.lo ? bounds.hi : -1.0;
  // This test must precede the cast below, because converting a double outside the 64-bit range to
  // an integer is undefined.
  if (std::isnan(u) || u >= numeric_detail::kTwoPow63 || u <= -numeric_detail::kTwoPow63) return false;
  const auto e = static_cast<std::int64_t>(std::trunc(u));
  if (s == kIntUndefined || numeric_detail::isInfinity(s) || !(s < e)) return false;
  // Usage and capacity are integers, so usage < cap is the same as usage <= cap - 1.
  const std::int64_t strict = isStrictOrderKind(m.capacityComparison.type()) ? 1 : 0;
  if (m.capacity.type() == kind::kConstant) {
    // With a strict comparison, a capacity of 4 leaves 3, and a capacity of 0 leaves -1, which is
    // rejected.
    const std::int64_t c = subIntValues(m.capacity.getIntValue(), strict);
    if (c < 0 || c == kIntUndefined) return false;
    // A range from 0 to 10 with capacity 3 gives {0, 3} and {10, max}: the 3 holds for the
    // instants 0 to 9, and from 10 on the largest integer stands for no limit.
    m.capacitySteps = {{s, c}, {e, std::numeric_limits<std::int64_t>::max()}};
    return true;
  }
  const std::optional<std::vector<std::int64_t>> values =
      evaluateCapacityArray(m.capacity, m.time, s, e, strict, m.collection);
  if (!values) return false;
  m.capacitySteps = capacityStepsOf(s, e, *values, strict);
  return true;
}

// Fills the derived fields as it goes, so after false a match may be half filled and must be
// dropped, as the caller does.
bool validateTimeIndexedMatch(TimeIndexedUsageMatch& m) {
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
  if (!m.productTerm.isEmpty() && !m.weightAccess.isEmpty()) {
    const std::optional<std::vector<std::int64_t>> weights =
        unrollConstantValues(m.weightAccess, m.collection, m.argument, n);
    if (!weights) return false;
    // With factor 3 and weights 2 and 5 the demands are 6 and 15. The product saturates, so a
    // large one stays at the limit instead of wrapping round to another sign.
    for (const std::int64_t w : *weights) m.demands.push_back(multiplyInt64Saturated(w, factor));
  } else {
    // Without a weight array under a product, all values share one demand: the factor, or 1 if
    // there is no product.
    m.demands.assign(std::size_t(n), factor);
  }
  return buildCapacityProfile(m);
}

}  // namespace time_indexed_cumulatives_detail

// Returns false at the first match that conflicts with the context; whatever was added up to that
// point stays there. A match that fails validation does not affect the result.
bool detectTimeIndexedCumulatives(SchedulingDetectionContext& context) {
  namespace ti = time_indexed_cumulatives_detail;
  namespace us = usage_slots;
  std::vector<ti::TimeIndexedUsageMatch> matches;
  {
    PMatcher matcher(*context.dag, context.typeCounts);
    matcher.addRule(ti::rootPattern(context.maxCollectionSize), [&matches](const PMatcherContext& m) {
      ti::TimeIndexedUsageMatch match;
      match.constraint = m.root;
      match.collection = m.capture(us::kCollection);
      match.time = m.capture(us::kTime);
      match.horizonStart = m.capture(ti::kRangeStartSlot);
      match.horizonEnd = m.capture(ti::kRangeEndSlot);
      match.argument = m.capture(us::kArgument);
      match.startAccess = m.capture(us::kStart);
      match.endAccess = m.capture(us::kEnd);
      match.endComparison = m.capture(us::kEndComparison);
      match.weightAccess = m.capture(us::kWeight);
      match.productTerm = m.capture(us::kProduct);
      match.usageSum = m.capture(us::kSum);
      match.capacity = m.capture(ti::kCapacitySlot);
      match.capacityComparison = m.capture(ti::kComparisonSlot);
      matches.push_back(std::move(match));
    });
    matcher.matchAll();
  }
  for (ti::TimeIndexedUsageMatch& m : matches) {
    if (!ti::validateTimeIndexedMatch(m)) continue;
    if (context.collectionIndexOf(m.collection) != -1) return false;
    // The number passed is the index this structure gets when it is pushed at the end of the
    // iteration, so no other structure may be pushed in between.
    const int c = context.findOrAddCollection(m.collection, kTaskCollection, int(context.cumulativeStructures.size()));
    const int g = int(context.collections[std::size_t(c)].group);
    const std::size_t n = m.domainSize;
    if (!context.groups[std::size_t(g)].bindings.empty() && context.groups[std::size_t(g)].bindings.size() != n)
      return false;
    // Read once before the loop, because the loop itself fills an empty group. Tested inside, it
    // would turn true after k = 0, and bindings[1] would then be read past the end.
    const bool known = !context.groups[std::size_t(g)].bindings.empty();
    for (std::size_t k = 0; k < n; ++k) {
      const PNode second = SchedulingDetectionContext::endNodeOf(m.starts[k], m.ends[k]);
      if (known) {
        const DetectedTask& task =
            context.tasks[std::size_t(context.bindings[std::size_t(context.groups[std::size_t(g)].bindings[k])].task)];
        // The group already ties value k to a task, so this constraint must give the same start
        // and end. Two different constant nodes with equal values count as the same time.
        if (!sameNodeOrEqualConstant(task.start, m.starts[k]) || !sameNodeOrEqualConstant(task.end, second))
          return false;
        continue;
      }
      const int t = context.findOrAddTaskOfPair(m.starts[k], second);
      if (t == -1) return false;
      const int binding = context.findOrAddBinding(g, t, int(k));
      // Pushed in order of k, so that bindings[k] belongs to value k; the demands below and later
      // lookups in the group rely on it.
      context.groups[std::size_t(g)].bindings.push_back(binding);
    }
    CumulativeStructure s;
    s.collection = std::uint32_t(c);
    s.capacitySteps = m.capacitySteps;
    s.constraints = {m.constraint};
    s.horizonStart = m.horizonStart;
    s.horizonEnd = m.horizonEnd;
    const std::vector<int>& bindings = context.groups[std::size_t(g)].bindings;
    for (std::size_t k = 0; k < bindings.size(); ++k) s.demands.push_back({bindings[k], m.durations[k], m.demands[k]});
    context.cumulativeStructures.push_back(std::move(s));
  }
  return true;
}

}  // namespace vorlan
