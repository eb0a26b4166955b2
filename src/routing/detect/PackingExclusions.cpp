// Items a bin may not hold, and pairs of items that may not share a bin.
//
// Exclusions come from contains(bin, k) that presolve fixed: fixed to false
// the item may not go into that bin, fixed to true into any other bin.
// Conflicts come from find(F, i) != find(F, j) constraints and from
// count(intersection(F[find(F, c)], A)) == 0, under which no item of A
// shares the bin of c. Conflicts are kept symmetric, and every item a
// conflict involves no longer counts as unconstrained.
//
// The domain of a bin may know the same facts without a contains node left
// in the graph (presolve states some of them only there): the values it
// excludes are forbidden in the bin, the values it holds in every other
// bin.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_exclusions_detail {

struct ContainsRecord {
  PNode set;
  std::int32_t item = 0;
  bool excluded = false;
};

// Items of the family `family` that may not share a bin: `item` with each
// of `others`.
struct ConflictRecord {
  PNode family;
  std::int32_t item = 0;
  std::vector<std::int32_t> others;
};

std::int32_t itemOfConstant(PNode constant) { return static_cast<std::int32_t>(toInt64Saturated(constant.value())); }

// A collection family bound to `slot` with at least two operands, all sets.
PAndPattern familyOfSets(std::uint32_t slot) {
  return withAllChildren(PAndPattern(routing_rules::kindIn({kind::kCollectionFamily}), PSubMatchFilter(slot)),
                         routing_rules::kindIn({kind::kSet}));
}

void addConflict(PackingCandidate& c, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  c.conflicts[ua].insert(ub);
  c.conflicts[ub].insert(ua);
}

// Clears the item's bit; an item outside 0 .. n - 1 touches nothing.
void markConstrained(PackingCandidate& c, std::int32_t item) {
  if (item >= 0) c.unconstrainedItems.reset(static_cast<std::uint32_t>(item));
}

// The values the domain of `bin` always holds and never holds.
void domainFacts(PNode bin, std::vector<std::int64_t>& in, std::vector<std::int64_t>& out) {
  const PDomain* domain = bin.domain();
  if (domain == nullptr || !isCollectionDomainKind(domain->kind())) return;
  static_cast<const CollectionDomain*>(domain)->sortedInOutValues(&in, &out);
}

}  // namespace packing_exclusions_detail

void PackingDetector::findExclusions() {
  std::vector<packing_exclusions_detail::ContainsRecord> records;
  {
    PMatcher matcher(*dag_);
    const PAndPattern rule(routing_rules::kindIn({kind::kContains}),
                           PChildrenPattern(PAndPattern(routing_rules::kindIn({kind::kSet}), PSubMatchFilter(1)),
                                            PAndPattern(routing_rules::kindIn({kind::kConstant}), PSubMatchFilter(2))));
    matcher.addRule(rule, [&records](const PMatcherContext& context) {
      const PNode r = context.root;
      const double lo = r.lower();
      const double hi = r.upper();
      if (std::isnan(lo) || std::isnan(hi) || lo != hi) return;
      records.push_back({context.capture(1), packing_exclusions_detail::itemOfConstant(context.capture(2)),
                         !approxEqual(lo, 1.0, 1e-6)});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const PNode bin : c.bins) {
      std::vector<std::int64_t> in, out;
      packing_exclusions_detail::domainFacts(bin, in, out);
      for (const std::int64_t v : out) {
        if (v >= 0 && v < c.nbItems) c.forbiddenItems[bin].insert(static_cast<std::int32_t>(v));
      }
      for (const std::int64_t v : in) {
        if (v < 0 || v >= c.nbItems) continue;
        for (const PNode b : c.bins) {
          if (b != bin) c.forbiddenItems[b].insert(static_cast<std::int32_t>(v));
        }
      }
    }
    for (const packing_exclusions_detail::ContainsRecord& r : records) {
      if (!c.bins.contains(r.set)) continue;
      if (r.excluded) {
        c.forbiddenItems[r.set].insert(r.item);
        continue;
      }
      for (const PNode b : c.bins) {
        if (b != r.set) c.forbiddenItems[b].insert(r.item);
      }
    }
  }
}

void PackingDetector::findPairConflicts() {
  std::vector<packing_exclusions_detail::ConflictRecord> records;
  {
    PMatcher matcher(*dag_);
    const PAndPattern family = packing_exclusions_detail::familyOfSets(1);
    const PAndPattern first(routing_rules::kindIn({kind::kFind}),
                            PChildrenPattern(family, routing_rules::constantIn(2)));
    const PAndPattern second(routing_rules::kindIn({kind::kFind}),
                             PChildrenPattern(family, routing_rules::constantIn(3)));
    const PAndPattern rule(routing_rules::kindIn({kind::kNeq, kind::kDoubleNeq}), PBoundsPattern<std::int64_t>(1, 1),
                           PUnorderedChildrenPattern(first, second));
    matcher.addRule(rule, [&records](const PMatcherContext& context) {
      records.push_back({context.capture(1),
                         packing_exclusions_detail::itemOfConstant(context.capture(2)),
                         {packing_exclusions_detail::itemOfConstant(context.capture(3))}});
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const packing_exclusions_detail::ConflictRecord& r : records) {
      if (r.family != c.family) continue;
      const std::int32_t j = r.others.front();
      // An item cannot be kept apart from itself: such a constraint leaves
      // no solution, which presolve reports; it is no conflict.
      if (j == r.item) continue;
      packing_exclusions_detail::addConflict(c, r.item, j);
      packing_exclusions_detail::markConstrained(c, r.item);
      packing_exclusions_detail::markConstrained(c, j);
    }
  }
}

void PackingDetector::findSetConflicts() {
  std::vector<packing_exclusions_detail::ConflictRecord> records;
  {
    PMatcher matcher(*dag_);
    const PAndPattern family = packing_exclusions_detail::familyOfSets(3);
    const PAndPattern find(routing_rules::kindIn({kind::kFind}),
                           PChildrenPattern(family, routing_rules::constantIn(1)));
    const PAndPattern binOfItem(routing_rules::kindIn({kind::kAtSet}), PChildrenPattern(family, find));
    const PAndPattern shared(routing_rules::kindIn({kind::kIntersection}),
                             PChildrenPattern(binOfItem, routing_rules::constArrayIn(2)));
    const PAndPattern rule(routing_rules::kindIn({kind::kCount}), PChildrenPattern(shared));
    matcher.addRule(rule, [&records](const PMatcherContext& context) {
      const PNode k = context.root;
      const bool empty = !(k.lower() <= k.upper());
      if (!empty && !(k.upper() <= 0)) return;
      const PNode array = context.capture(2);
      packing_exclusions_detail::ConflictRecord r{
          context.capture(3), packing_exclusions_detail::itemOfConstant(context.capture(1)), {}};
      const std::uint64_t m = array.nbValues();
      r.others.reserve(static_cast<std::size_t>(m));
      for (std::uint64_t i = 0; i < m; ++i) {
        r.others.push_back(static_cast<std::int32_t>(toInt64Saturated(array.valueAt(i))));
      }
      records.push_back(std::move(r));
    });
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    for (const packing_exclusions_detail::ConflictRecord& r : records) {
      if (r.family != c.family) continue;
      packing_exclusions_detail::markConstrained(c, r.item);
      for (const std::int32_t a : r.others) {
        // The item itself always shares its own bin.
        if (a == r.item) continue;
        packing_exclusions_detail::addConflict(c, r.item, a);
        packing_exclusions_detail::markConstrained(c, a);
      }
    }
  }
}

}  // namespace vorlan
