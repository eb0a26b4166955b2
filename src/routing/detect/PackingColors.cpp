// Limits on what a bin may hold together: at most U items of a constant
// item class, at most U distinct colours, or items of pairwise distinct
// colours.
//
// Each pass collects its matches over the whole graph, then files them per
// candidate, keyed by the constant array (the class or the colours) in the
// order the arrays are first met.
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_colors_detail {

// A limit U on the items of class (or the colours of) array `array` in
// the set `set`; `limit` is unused by the all-different rule.
struct ArrayLimit {
  PNode set;
  PNode array;
  std::int32_t limit = 0;
};

std::int32_t truncated(double x) { return static_cast<std::int32_t>(toInt64Saturated(x)); }

bool hasIntegerValues(PNode array) {
  return array.subValueType() == subvalue::kBool || array.subValueType() == subvalue::kInt;
}

bool boundsEmpty(PNode node) { return !(node.lower() <= node.upper()); }

// count(fun_distinct(S, x => A[x])): S a set in slot 1, A a constant array
// in slot 2, x an integer argument in slot 3 (the same node as the
// function's argument and as the index).
PAndPattern distinctColorCount() {
  const PAndPattern argument = routing_rules::intOrBool(kind::kFunArg).withSubMatch(3);
  const PAndPattern read(routing_rules::kindIn({kind::kAt}),
                         PChildrenPattern(routing_rules::constArrayIn(2), argument));
  const PAndPattern function(routing_rules::kindIn({kind::kFunction}), PChildrenPattern(argument, read));
  const PAndPattern distinct(
      routing_rules::kindIn({kind::kFunDistinct}),
      PChildrenPattern(PAndPattern(routing_rules::kindIn({kind::kSet}), PSubMatchFilter(1)), function));
  return PAndPattern(routing_rules::kindIn({kind::kCount}), PChildrenPattern(distinct));
}

// Per constant array in order of first appearance, the limit of each bin
// (a later record of the same bin replacing the earlier one).
struct LimitTable {
  NodeOrderedMap<NodeOrderedMap<std::int32_t>> byArray;

  void set(PNode array, PNode bin, std::int32_t limit) { byArray[array].set(bin, limit); }
};

// The limits of `limits` in the candidate's bin order.
NodeOrderedMap<std::int32_t> inBinOrder(const PackingCandidate& c, const NodeOrderedMap<std::int32_t>& limits) {
  NodeOrderedMap<std::int32_t> out;
  for (const PNode b : c.bins) {
    if (const std::int32_t* u = limits.find(b)) out.set(b, *u);
  }
  return out;
}

}  // namespace packing_colors_detail

void PackingDetector::findItemClassLimits() {
  std::vector<packing_colors_detail::ArrayLimit> records;
  {
    PMatcher matcher(*dag_);
    const PAndPattern shared(routing_rules::kindIn({kind::kIntersection}),
                             PChildrenPattern(PAndPattern(routing_rules::kindIn({kind::kSet}), PSubMatchFilter(1)),
                                              routing_rules::constArrayIn(2)));
    const PAndPattern rule(routing_rules::kindIn({kind::kCount}), PChildrenPattern(shared));
    matcher.addRule(rule, [&records](const PMatcherContext& context) {
      const PNode count = context.root;
      if (packing_colors_detail::boundsEmpty(count)) return;
      records.push_back({context.capture(1), context.capture(2), packing_colors_detail::truncated(count.upper())});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    packing_colors_detail::LimitTable table;
    for (const packing_colors_detail::ArrayLimit& r : records) {
      if (c.bins.contains(r.set) && static_cast<std::uint32_t>(r.limit) < c.nbItems) table.set(r.array, r.set, r.limit);
    }
    for (const auto& [array, limits] : table.byArray) {
      // A bin without a limit below n may hold the whole class: the rule
      // does not hold on every bin.
      if (limits.size() < c.bins.size()) continue;
      ItemClassLimit limit;
      const std::uint64_t m = array.nbValues();
      for (std::uint64_t i = 0; i < m; ++i) {
        const std::int32_t v = packing_colors_detail::truncated(array.valueAt(i));
        // A value that names no item counts for nothing.
        if (v < 0 || static_cast<std::uint32_t>(v) >= c.nbItems) continue;
        limit.items.insert(static_cast<std::uint32_t>(v));
        c.unconstrainedItems.reset(static_cast<std::uint32_t>(v));
      }
      limit.maxCount = packing_colors_detail::inBinOrder(c, limits);
      c.itemClassLimits.push_back(std::move(limit));
    }
  }
}

void PackingDetector::findMaxColorsLimits() {
  std::vector<packing_colors_detail::ArrayLimit> records;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(packing_colors_detail::distinctColorCount(), [&records](const PMatcherContext& context) {
      const PNode count = context.root;
      const PNode array = context.capture(2);
      if (!packing_colors_detail::hasIntegerValues(array) || packing_colors_detail::boundsEmpty(count)) return;
      const std::int32_t u = packing_colors_detail::truncated(count.upper());
      std::unordered_set<std::int32_t> colors;
      const std::uint64_t m = array.nbValues();
      for (std::uint64_t i = 0; i < m; ++i) colors.insert(packing_colors_detail::truncated(array.valueAt(i)));
      // A limit of at least the number of colours never binds.
      if (static_cast<std::uint32_t>(u) >= colors.size()) return;
      records.push_back({context.capture(1), array, u});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    packing_colors_detail::LimitTable table;
    for (const packing_colors_detail::ArrayLimit& r : records) {
      if (c.bins.contains(r.set)) table.set(r.array, r.set, r.limit);
    }
    for (const auto& [array, limits] : table.byArray) {
      if (array.nbValues() < c.nbItems) continue;
      MaxColorsLimit limit;
      std::unordered_map<std::int32_t, std::int32_t> number;  // colour value -> its number
      limit.colorOfItem.reserve(c.nbItems);
      for (std::uint32_t i = 0; i < c.nbItems; ++i) {
        const auto [it, inserted] = number.try_emplace(packing_colors_detail::truncated(array.valueAt(i)),
                                                       static_cast<std::int32_t>(number.size()));
        limit.colorOfItem.push_back(it->second);
      }
      limit.nbColors = static_cast<std::int32_t>(number.size());
      limit.maxColors = packing_colors_detail::inBinOrder(c, limits);
      c.maxColorsLimits.push_back(std::move(limit));
    }
  }
}

void PackingDetector::findAllDifferentColors() {
  std::vector<packing_colors_detail::ArrayLimit> records;
  {
    PMatcher matcher(*dag_);
    const PAndPattern distinct = packing_colors_detail::distinctColorCount();
    const PAndPattern size(routing_rules::kindIn({kind::kCount}),
                           PChildrenPattern(PAndPattern(routing_rules::kindIn({kind::kSet}), PSubMatchFilter(1))));
    // The rule must hold: a comparison that is only a value of the model
    // (an operand of an or, say) restricts nothing.
    const POrPattern rule(PAndPattern(routing_rules::kindIn({kind::kEq}), PChildrenPattern(distinct, size)),
                          PAndPattern(routing_rules::kindIn({kind::kEq}), PChildrenPattern(size, distinct)),
                          PAndPattern(routing_rules::kindIn({kind::kGeq}), PChildrenPattern(distinct, size)),
                          PAndPattern(routing_rules::kindIn({kind::kLeq}), PChildrenPattern(size, distinct)));
    matcher.addRule(withBounds(rule, 1, 1), [&records](const PMatcherContext& context) {
      const PNode array = context.capture(2);
      if (!packing_colors_detail::hasIntegerValues(array)) return;
      records.push_back({context.capture(1), array, 0});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    NodeOrderedMap<NodeOrderedSet> binsOf;
    for (const packing_colors_detail::ArrayLimit& r : records) {
      if (c.bins.contains(r.set)) binsOf[r.array].insert(r.set);
    }
    for (const auto& [array, bins] : binsOf) {
      if (array.nbValues() < c.nbItems) continue;
      AllDifferentColors rule;
      for (std::uint32_t i = 0; i < c.nbItems; ++i)
        rule.itemsOfColor[packing_colors_detail::truncated(array.valueAt(i))].insert(i);
      rule.bins = bins;
      c.allDifferentColors.push_back(std::move(rule));
    }
  }
}

}  // namespace vorlan
