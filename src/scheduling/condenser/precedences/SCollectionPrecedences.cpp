// Precedences that hold only under a membership: when two items share a
// resource (the same collection of their families), or when an item sits on
// a given resource. Each becomes precedence nodes over optional copies of
// the intervals, a copy being present exactly when its collection holds its
// item, so that the engine's optional-interval semantics carry the
// condition. The copies leave their membership unstated: the translation
// ties each to it (a membership-presence constraint while both stay open),
// so a precedence under an undecided membership is kept, not relaxed.
#include <algorithm>
#include <optional>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/precedences/SDisjointPairs.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/precedences/SPrecedences.h"

namespace vorlan {
namespace collection_precedences {

template <PatternClass P>
PAndPattern inSlot(const P& p, std::uint32_t slot) {
  return PAndPattern(p, PSubMatchFilter(slot));
}

// The root stating q under a condition, from the condition (`holds`) and
// its negation (`fails`): or(fails, q) with the operands in the order given
// by `failsFirstOnly` or in any order; if(holds, q, 1); if(fails, 1, q);
// q >= holds written either way round.
POrPattern conditioned(const POrPattern& holds, const POrPattern& fails, const POrPattern& q, bool failsFirstOnly) {
  const PNodeIntConstantPattern one(1);
  const PAndPattern orForm = failsFirstOnly ? PAndPattern(typeOr, PChildrenPattern(fails, q))
                                            : PAndPattern(typeOr, PUnorderedChildrenPattern(fails, q));
  return POrPattern(orForm, PAndPattern(typeIntIf, PChildrenPattern(holds, q, one)),
                    PAndPattern(typeIntIf, PChildrenPattern(fails, one, q)),
                    eitherOrientationPattern11(PAndPattern(holds), PAndPattern(q)));
}

}  // namespace collection_precedences

void SCondenser::detectSameCollectionPrecedences() {
  using collection_precedences::inSlot;
  const ConditionPatterns same = sameCollectionCondition(1, 2, 3, 4, 5, 6);
  // The delay index reads one of the two searches; which one is checked
  // once the whole root has matched.
  const PAndPattern index = inSlot(typeFind, 7);
  const PAndPattern i1 = inSlot(nonVoidIntervalValued, 8);
  const PAndPattern i2 = inSlot(nonVoidIntervalValued, 9);
  const PAndPattern p = makeTimePointRelationPattern(i1, i2, 10, 11, 12, 13, 14, 15);
  const POrPattern cv = makeEndPlusDelayPrecedencePattern(index, i1, i2, 16);
  const POrPattern q(p, cv, PAndPattern(typeOr, PChildrenPattern(POrPattern(p, cv))));
  const PAndPattern rule = makeTriOrPattern(collection_precedences::conditioned(same.holds, same.fails, q, true));

  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& m) {
    const PNode root = m.root;
    const std::optional<std::int32_t> item1 = itemValueOf(m.capture(3));
    const std::optional<std::int32_t> item2 = itemValueOf(m.capture(4));
    if (!item1 || !item2) return;
    std::optional<std::vector<std::int64_t>> delays;
    std::optional<TimePointRelation> relation;
    if (m.isBound(16)) {
      const PNode k = m.capture(7);
      if (k != m.capture(5) && k != m.capture(6)) return;
      delays = elementDelays(m.capture(16), k);
      if (!delays) return;
      // An infinite setup forbids the two copies together, which a
      // precedence range cannot say; the root stays as it is.
      if (std::find(delays->begin(), delays->end(), kIntPlusInfinity) != delays->end()) return;
    } else {
      relation = timePointRelationRange(m.capture(10), m.capture(11), m.capture(12), m.capture(13), m.capture(14),
                                        m.capture(15));
      if (!relation) return;
    }
    const PNode family1 = m.capture(1);
    const PNode family2 = m.capture(2);
    const PNode interval1 = m.capture(8);
    const PNode interval2 = m.capture(9);
    const std::uint32_t n = std::min(family1.operandCount(), family2.operandCount());
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto [j1, j2] = sharedCollectionCopies(*this, interval1, interval2, family1.operand(i), *item1,
                                                   family2.operand(i), *item2);
      if (intervalVars[j1].absent != 0 || intervalVars[j2].absent != 0) continue;
      if (delays) {
        cpNodes.push_back(std::make_unique<CPNodePrecedenceCt>(*this, false, j1, true, j2,
                                                               Int64Interval{(*delays)[i], kIntPlusInfinity}));
      } else {
        cpNodes.push_back(std::make_unique<CPNodePrecedenceCt>(*this, relation->firstIsStart, j1,
                                                               relation->secondIsStart, j2, relation->range));
      }
    }
    markCondensed(root);
  });
  matcher.matchAll();
}

void SCondenser::detectMembershipPrecedences() {
  using collection_precedences::inSlot;
  const ConditionPatterns cond = membershipCondition(1, 2, 3, 6, 7);
  const PAndPattern i1 = inSlot(nonVoidIntervalValued, 4);
  const PAndPattern i2 = inSlot(nonVoidIntervalValued, 5);
  const PAndPattern p = makeTimePointRelationPattern(i1, i2, 9, 10, 11, 12, 13, 14);
  const POrPattern q(p, PAndPattern(typeOr, PChildrenPattern(p)));
  const PAndPattern rule = makeTriOrPattern(collection_precedences::conditioned(cond.holds, cond.fails, q, false));

  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& m) {
    const PNode root = m.root;
    const std::optional<std::int32_t> item = itemValueOf(m.capture(2));
    if (!item) return;
    const PNode list = membershipCollection(m, 1, 6, 7);
    if (list.isEmpty()) return;
    const std::optional<TimePointRelation> relation = timePointRelationRange(
        m.capture(9), m.capture(10), m.capture(11), m.capture(12), m.capture(13), m.capture(14));
    if (!relation) return;
    const auto [j1, j2] = membershipCopies(*this, m.capture(4), m.capture(5), list, *item);
    cpNodes.push_back(std::make_unique<CPNodePrecedenceCt>(*this, relation->firstIsStart, j1, relation->secondIsStart,
                                                           j2, relation->range));
    markCondensed(root);
  });
  matcher.matchAll();
}

}  // namespace vorlan
