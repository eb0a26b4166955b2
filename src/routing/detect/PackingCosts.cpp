// Objective terms whose value depends on which items a bin holds: a cost
// per item placed in the bin, the unused capacity of a used bin, and a cost
// read in a table at the bin's load when the table measures the distance
// to the next breakpoint.
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_costs_detail {

bool isIndexArgument(PNode x) {
  return x.type() == kind::kFunArg && (x.subValueType() == subvalue::kInt || x.subValueType() == subvalue::kBool);
}

// A[x] with A a const_array: A, or the null node.
PNode arrayReadAt(PNode read, PNode x) {
  if (read.type() != kind::kAt || read.operandCount() != 2 || read.operand(1) != x) return PNode{};
  const PNode a = read.operand(0);
  return a.type() == kind::kConstArray ? a : PNode{};
}

// fun_sum(S, function(x, body)), S a set and x an integer argument.
struct SetSum {
  PNode set;
  PNode argument;
  PNode body;
};
bool isSetSum(PNode n, SetSum& out) {
  if (n.type() != kind::kFunSum || n.operandCount() != 2) return false;
  const PNode s = n.operand(0);
  const PNode f = n.operand(1);
  if (s.type() != kind::kSet || f.type() != kind::kFunction || f.operandCount() != 2) return false;
  if (!isIndexArgument(f.operand(0))) return false;
  out = {s, f.operand(0), f.operand(1)};
  return true;
}

// The load sum(S, x => W[x]): the set S, or the null node.
PNode loadSet(PNode load) {
  SetSum s;
  if (!isSetSum(load, s) || arrayReadAt(s.body, s.argument).isEmpty()) return PNode{};
  return s.set;
}

// sum(S, x => A1[x]) or sum(S, x => A1[x] * A2[x]).
struct AllocationShape {
  PNode set;
  PNode first;
  PNode second;   // null for the single-array form
  PNode product;  // the product node of the two-array form
};
bool isAllocationTerm(PNode o, AllocationShape& out) {
  SetSum s;
  if (!isSetSum(o, s)) return false;
  if (const PNode a = arrayReadAt(s.body, s.argument); !a.isEmpty()) {
    out = {s.set, a, PNode{}, PNode{}};
    return true;
  }
  const PNode b = s.body;
  if (b.type() != kind::kProduct || b.operandCount() != 2) return false;
  const PNode a1 = arrayReadAt(b.operand(0), s.argument);
  const PNode a2 = arrayReadAt(b.operand(1), s.argument);
  if (a1.isEmpty() || a2.isEmpty()) return false;
  out = {s.set, a1, a2, b};
  return true;
}

// count(S) > 0, >= 1 or != 0 of a set S: S, or the null node.
PNode usedIndicatorSet(PNode node) {
  static const POrPattern pattern = routing_rules::countTest(routing_rules::collectionIn(1, 1));
  PMatcherContext context;
  context.root = node;
  if (!pattern.match(node, context)) return PNode{};
  return context.capture(1);
}

// if(I, D, K) or product(I, D), I a used indicator of S and D = c - L with
// L a load of S; the first coefficient of D is checked by the caller.
struct WasteShape {
  PNode set;
  PNode difference;
  PNode load;
};
bool isWasteTerm(PNode o, WasteShape& out) {
  PNode indicator, difference;
  if (o.type() == kind::kIf && o.operandCount() == 3 && o.operand(2).type() == kind::kConstant) {
    indicator = o.operand(0);
    difference = o.operand(1);
  } else if (o.type() == kind::kProduct && o.operandCount() == 2) {
    indicator = o.operand(0);
    difference = o.operand(1);
  } else {
    return false;
  }
  const PNode s = usedIndicatorSet(indicator);
  if (s.isEmpty() || difference.type() != kind::kScalarSum || difference.operandCount() != 1) return false;
  const PNode load = difference.operand(0);
  if (loadSet(load) != s) return false;
  out = {s, difference, load};
  return true;
}

// A[L], A a const_array and L a load of a set S.
struct LoadTableShape {
  PNode set;
  PNode table;
  PNode load;
};
bool isLoadTableTerm(PNode o, LoadTableShape& out) {
  if (o.type() != kind::kAt || o.operandCount() != 2 || o.operand(0).type() != kind::kConstArray) return false;
  const PNode s = loadSet(o.operand(1));
  if (s.isEmpty()) return false;
  out = {s, o.operand(0), o.operand(1)};
  return true;
}

// The sums and scalar sums with at least one operand accepted by `term`.
template <class Term>
std::vector<PNode> sumsWithTerm(PDag& dag, Term term) {
  std::vector<PNode> sums;
  PMatcher matcher(dag);
  matcher.addRule(PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}),
                              PAnyChildrenPattern(PLambdaPatternWithoutMatcher(term))),
                  [&sums](const PMatcherContext& context) { sums.push_back(context.root); });
  matcher.matchAll();
  return sums;
}

// Load node index -> capacity dimension, over every bin of every dimension.
std::unordered_map<std::uint32_t, std::uint32_t> loadDimensions(const PackingCandidate& c) {
  std::unordered_map<std::uint32_t, std::uint32_t> dims;
  for (std::uint32_t j = 0; j < c.capacities.size(); ++j) {
    for (const auto& [bin, limit] : c.capacities[j].bins) dims.emplace(limit.load.index, j);
  }
  return dims;
}

// The breakpoints of a table whose last value is 0 and whose every value is
// the distance from its index to the next index at or above it holding 0;
// false when the table is not of that kind.
bool analyseWasteTable(PNode table, std::set<std::int32_t>& breakpoints) {
  const std::uint64_t m = table.nbValues();
  if (m == 0) return false;
  std::int64_t z = static_cast<std::int64_t>(m) - 1;
  for (std::int64_t k = z; k >= 0; --k) {
    const double v = table.valueAt(static_cast<std::uint64_t>(k));
    if (approxEqual(v, 0.0, 1e-6)) {
      if (k >= 1) breakpoints.insert(static_cast<std::int32_t>(k));
      z = k;
    } else if (!approxEqual(v, static_cast<double>(z - k), 1e-6)) {
      return false;
    }
  }
  return true;
}

}  // namespace packing_costs_detail

void PackingDetector::findAllocationCosts() {
  using namespace packing_costs_detail;
  const std::vector<PNode> sums = sumsWithTerm(*dag_, [](PNode o) {
    AllocationShape shape;
    return isAllocationTerm(o, shape);
  });
  for (PackingCandidate& c : candidates_) {
    for (const PNode r : sums) {
      for (std::uint32_t i = 0; i < r.operandCount(); ++i) {
        const PNode o = r.operand(i);
        AllocationShape a;
        if (!isAllocationTerm(o, a) || !c.bins.contains(a.set)) continue;
        if (a.second.isEmpty()) {
          if (a.first.nbValues() < c.nbItems) continue;
        } else if (!approxEqual(a.product.value(), 1.0, 1e-6) || a.first.nbValues() < c.nbItems ||
                   a.second.nbValues() < c.nbItems) {
          continue;
        }
        c.costTerms[r].allocationTerms.set(a.set, {o, a.first, a.second, a.set, 0.0});
      }
    }
  }
}

void PackingDetector::findWasteCosts() {
  using namespace packing_costs_detail;
  const std::vector<PNode> sums = sumsWithTerm(*dag_, [](PNode o) {
    WasteShape shape;
    return isWasteTerm(o, shape);
  });
  for (PackingCandidate& c : candidates_) {
    const std::unordered_map<std::uint32_t, std::uint32_t> dims = loadDimensions(c);
    for (const PNode r : sums) {
      for (std::uint32_t i = 0; i < r.operandCount(); ++i) {
        const PNode o = r.operand(i);
        WasteShape w;
        if (!isWasteTerm(o, w) || !c.bins.contains(w.set)) continue;
        if (w.difference.coefficientCount() < 1 || !approxEqual(w.difference.coefficient(0), -1.0, 1e-6)) continue;
        const auto dim = dims.find(w.load.index);
        if (dim == dims.end()) continue;
        const std::uint32_t j = dim->second;
        const PackingCapacity::BinLimit* limit = c.capacities[j].bins.find(w.set);
        if (limit == nullptr || limit->capacity.value() != w.difference.value()) continue;
        std::vector<PackingBinTerm>& slots = c.costTerms[r].wasteTerms[w.set];
        slots.resize(c.capacities.size());
        slots[j] = {o, w.set, 0.0};
      }
    }
  }
}

void PackingDetector::findLoadTableCosts() {
  using namespace packing_costs_detail;
  const std::vector<PNode> sums = sumsWithTerm(*dag_, [](PNode o) {
    LoadTableShape shape;
    return isLoadTableTerm(o, shape);
  });
  for (PackingCandidate& c : candidates_) {
    const std::unordered_map<std::uint32_t, std::uint32_t> dims = loadDimensions(c);
    for (const PNode r : sums) {
      for (std::uint32_t i = 0; i < r.operandCount(); ++i) {
        const PNode o = r.operand(i);
        LoadTableShape t;
        if (!isLoadTableTerm(o, t) || !c.bins.contains(t.set)) continue;
        const auto dim = dims.find(t.load.index);
        if (dim == dims.end()) continue;
        const std::uint32_t j = dim->second;
        if (const PackingCostTerms* present = c.costTerms.find(r)) {
          const std::vector<PackingBinTerm>* waste = present->wasteTerms.find(t.set);
          if (waste != nullptr && j < waste->size() && !(*waste)[j].term.isEmpty()) continue;
        }
        const PackingCapacity::BinLimit* limit = c.capacities[j].bins.find(t.set);
        if (limit == nullptr) continue;
        const double cap = limit->capacity.value();
        const auto m = static_cast<double>(t.table.nbValues());
        if (cap + 1 > m || !approxEqual(cap, std::round(cap), 1e-6)) continue;
        if (!c.wasteTables.contains(t.table)) {
          std::set<std::int32_t> breakpoints;
          if (!analyseWasteTable(t.table, breakpoints)) continue;
          c.wasteTables.set(t.table, std::move(breakpoints));
        }
        std::vector<PackingLoadTableTerm>& slots = c.costTerms[r].loadTableTerms[t.set];
        slots.resize(c.capacities.size());
        slots[j] = {t.set, t.load, t.table, o, 0.0};
      }
    }
  }
}

}  // namespace vorlan
