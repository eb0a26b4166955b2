// Bin-order precedences between items: constraints stating, through find
// (the position of the bin of a family that holds an item), that an item
// goes into a bin no earlier than another one.
#include <cstdint>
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

namespace packing_precedences_detail {

// The bin position of `later` is at least that of `earlier`, both find
// nodes over `family`.
struct FindOrder {
  PNode family;
  PNode later;
  PNode earlier;
};

// find(F, k), F a collection family bound to slot 1 (so that every find of
// one match reads the same family) and k an integer constant.
PAndPattern findPattern() {
  const PAndPattern family(routing_rules::kindIn({kind::kCollectionFamily}), PSubMatchFilter(1));
  return PAndPattern(routing_rules::kindIn({kind::kFind}),
                     PChildrenPattern(family, routing_rules::intOrBool(kind::kConstant)));
}

// The item a find node names: its constant truncated to 32 bits.
std::uint32_t itemOf(PNode find) { return static_cast<std::uint32_t>(toInt64Saturated(find.operand(1).value())); }

// a <= b: leq(a, b) or geq(b, a), the double comparisons too, as a
// constraint.
POrPattern atMost(const PAndPattern& a, const PAndPattern& b) {
  return POrPattern(
      PAndPattern(routing_rules::kindIn({kind::kLeq, kind::kDoubleLeq}), PConstraintPattern(), PChildrenPattern(a, b)),
      PAndPattern(routing_rules::kindIn({kind::kGeq, kind::kDoubleGeq}), PConstraintPattern(), PChildrenPattern(b, a)));
}

void appendForFamily(std::vector<PackingCandidate>& candidates, const std::vector<FindOrder>& orders) {
  for (PackingCandidate& c : candidates) {
    for (const FindOrder& o : orders) {
      if (o.family != c.family) continue;
      const std::uint32_t later = itemOf(o.later);
      const std::uint32_t earlier = itemOf(o.earlier);
      // A number that names no item has no group to order: the export would
      // find no group for it.
      if (later >= c.nbItems || earlier >= c.nbItems) continue;
      c.precedences.emplace_back(later, earlier);
    }
  }
}

}  // namespace packing_precedences_detail

void PackingDetector::findGroupPrecedences() {
  std::vector<packing_precedences_detail::FindOrder> orders;
  {
    PMatcher matcher(*dag_);
    const PAndPattern find = packing_precedences_detail::findPattern();
    const PAndPattern single = find.withSubMatch(2);
    const PPatternPtr everyFind = copyPattern(find);
    const PAndPattern maxOfFinds =
        PAndPattern(routing_rules::kindIn({kind::kMax}), PAllChildrenPattern(everyFind, 1)).withSubMatch(3);
    const PAndPattern minOfFinds =
        PAndPattern(routing_rules::kindIn({kind::kMin}), PAllChildrenPattern(everyFind, 1)).withSubMatch(3);
    // F >= max(...) or F <= min(...), either way round.
    const POrPattern rule(packing_precedences_detail::atMost(maxOfFinds, single),
                          packing_precedences_detail::atMost(single, minOfFinds));
    matcher.addRule(rule, [&orders](const PMatcherContext& context) {
      const PNode family = context.capture(1);
      const PNode f = context.capture(2);
      const PNode g = context.capture(3);
      if (family.isEmpty() || f.isEmpty() || g.isEmpty()) return;
      const bool isMax = g.type() == kind::kMax;
      for (const PNode o : g.operands()) {
        if (isMax) {
          orders.push_back({family, f, o});
        } else {
          orders.push_back({family, o, f});
        }
      }
    });
    matcher.matchAll();
  }
  packing_precedences_detail::appendForFamily(candidates_, orders);
}

void PackingDetector::findPairPrecedences() {
  std::vector<packing_precedences_detail::FindOrder> orders;
  {
    PMatcher matcher(*dag_);
    const PAndPattern find = packing_precedences_detail::findPattern();
    matcher.addRule(packing_precedences_detail::atMost(find, find).withSubMatch(2),
                    [&orders](const PMatcherContext& context) {
                      const PNode c = context.root;
                      const PNode family = context.capture(1);
                      if (family.isEmpty() || c.operandCount() != 2) return;
                      const bool lessForm = c.type() == kind::kLeq || c.type() == kind::kDoubleLeq;
                      const PNode smaller = c.operand(lessForm ? 0 : 1);
                      const PNode larger = c.operand(lessForm ? 1 : 0);
                      orders.push_back({family, larger, smaller});
                    });
    matcher.matchAll();
  }
  packing_precedences_detail::appendForFamily(candidates_, orders);
}

}  // namespace vorlan
