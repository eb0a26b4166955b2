/*
 * Finds, by matching patterns on the presolve graph, where the distinct values of a function over
 * a list or set are taken, and where comparing counts forces those values to be all different. Two
 * matcher rules share one callback, which appends each match to parallel vectors. The
 * all-different entries can then be passed on as typed collection constraints.
 */
#include "localsearch/collections/values/DistinctValueExpressions.h"

#include <limits>

#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

void recordDistinctValueExpression(const PMatcherContext& context, bool allDifferent, DistinctValueExpressions& out) {
  const PNode distinct = context.capture(3);
  std::pair<double, double> range{0.0, std::numeric_limits<double>::infinity()};
  if (!distinct.isEmpty()) {
    // The cast gives null for a domain of another type, so the open range set above stays in
    // force.
    if (const auto* domain = dynamic_cast<const CollectionDomain*>(distinct.domain())) {
      const DoubleInterval count = domain->count();
      range = {count.lo, count.hi};
    }
  }
  // All four vectors grow together: index i in each describes the same entry, and
  // addAllDifferentTypes relies on that.
  out.collections.push_back(context.capture(1).index);
  out.countRanges.push_back(range);
  out.functions.push_back(context.capture(2).index);
  out.allDifferent.push_back(allDifferent);
}

DistinctValueExpressions detectDistinctValueExpressions(PDag& graph) {
  DistinctValueExpressions out;
  // The numbers given to PSubMatchFilter here and below are the capture slots
  // recordDistinctValueExpression reads, so both places must change together.
  const PAndPattern collection(PTypePattern({kind::kList, kind::kSet}), PSubMatchFilter(1));
  const PAndPattern function(PTypeAndSubValueTypePattern({typeKeyOf(kind::kFunction, subvalue::kBool),
                                                          typeKeyOf(kind::kFunction, subvalue::kInt)}),
                             PSubMatchFilter(2));
  const PAndPattern distinct(PAndPattern(PTypePattern({kind::kFunDistinct}), PChildrenPattern(collection, function)),
                             PSubMatchFilter(3));
  const PAndPattern countDistinct(PTypePattern({kind::kCount}), PChildrenPattern(distinct));
  const PAndPattern countCollection(PTypePattern({kind::kCount}), PChildrenPattern(collection));
  // A collection never has more distinct values than elements, so >= already forces equality,
  // while the opposite direction always holds and is not matched. With three elements mapped to 5,
  // 5 and 7 the counts are 2 and 3 and the comparison fails; 5, 6 and 7 give 3 and 3.
  const POrPattern comparison(
      PAndPattern(PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                  POrPattern(PChildrenPattern(countDistinct, countCollection),
                             PChildrenPattern(countCollection, countDistinct))),
      POrPattern(PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(countDistinct, countCollection)),
                 PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}),
                             PChildrenPattern(countCollection, countDistinct))));
  // A comparison that may still turn out false says nothing about f, hence this second condition
  // on the node.
  const POrPattern active(PConstraintPattern(),
                          PAndPattern(PBoundsPattern<std::int64_t>(1, 1), PNonFailablePattern()));
  PMatcher matcher(graph);
  // The fun_distinct node inside an all-different constraint matches this rule too, so one such
  // constraint yields two entries, one with each flag.
  matcher.addRule(distinct, [&out](const PMatcherContext& c) { recordDistinctValueExpression(c, false, out); });
  matcher.addRule(PAndPattern(comparison, active),
                  [&out](const PMatcherContext& c) { recordDistinctValueExpression(c, true, out); });
  matcher.matchAll();
  return out;
}

void addAllDifferentTypes(TypedCollectionConstraints& out, const DistinctValueExpressions& found) {
  for (std::size_t i = 0; i < found.collections.size(); ++i) {
    // Plain entries only describe an expression and impose nothing, so they are left out.
    if (!found.allDifferent[i]) continue;
    out.add(found.collections[i], found.countRanges[i].first, found.countRanges[i].second, found.functions[i], true);
  }
}

}  // namespace vorlan
