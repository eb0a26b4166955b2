/*
 * Matches are gathered as (at node, family, index) triples while the matcher runs, and the nodes
 * are edited in place only after it has finished. The index must have intrinsic bounds that hold
 * exactly one integer, which then selects the family operand to read.
 */
#include "presolve/actions/simplifiers/AtCollectionFamilySimplifier.h"

#include <cmath>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

void AtCollectionFamilySimplifier::run() {
  struct Match {
    PNode root;
    PNode family;
    PNode index;
  };
  std::vector<Match> matches;
  {
    PPostponedMatcher matcher(*dag_);
    const PAndPattern index(PValueTypePattern({NodeValueType::Scalar}),
                            PSubValueTypePattern({subvalue::kBool, subvalue::kInt}), PNonFailablePattern(),
                            PSubMatchFilter(1));
    const PAndPattern family(PTypePattern({kind::kCollectionFamily}), PSubMatchFilter(2));
    const PAndPattern rule(PTypePattern({kind::kAt}), PChildrenPattern(family, index, PTrueFilter()),
                           PSubMatchFilter(3));
    matcher.addRule(rule, [&matches](const PMatcherContext& m) {
      matches.push_back({m.capture(3), m.capture(2), m.capture(1)});
    });
    matcher.run();
  }
  if (matches.empty()) return;
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  IntrinsicBounds intrinsic;
  intrinsic.reset(*dag_);
  for (const Match& m : matches) {
    const DoubleInterval b = intrinsic.of(m.index);
    if (b.isEmpty()) continue;
    // Rounding inward finds the integers within the bounds: [1.5, 2.3] gives 2 and 2, so d = 2,
    // while [2, 3] gives 2 and 3 and is skipped.
    const double lo = std::ceil(b.lo);
    if (lo != std::floor(b.hi) || !std::isfinite(lo)) continue;
    const std::int64_t d = toInt64Saturated(lo);
    if (d < 0 || d >= static_cast<std::int64_t>(m.family.operandCount())) continue;
    const PNode collection = m.family.operand(static_cast<std::uint32_t>(d));
    // The element must be read before clearOperands, which drops it from the node.
    const PNode element = m.root.operand(2);
    m.root.clearOperands();
    m.root.addOperand(collection);
    m.root.addOperand(element);
  }
}

}  // namespace vorlan
