#include "presolve/actions/finders/TwinFinder.h"

#include <algorithm>
#include <ostream>

#include "core/TraceContext.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

PAndPattern twinScalarDecision(std::int32_t slot) {
  return PAndPattern(PTypePattern({kind::kBoolean, kind::kInteger, kind::kFloat})).withSubMatch(slot);
}

PAndPattern twinIntervalDecision(std::int32_t slot) {
  return PAndPattern(PTypePattern({kind::kInterval})).withSubMatch(slot);
}

// c1·x + c2·y + b fixed at b with c1 = -c2 != 0, so that x = y.
bool twinOppositeTerms(const PNode& node) {
  if (node.coefficientCount() != 2) return false;
  const DoubleInterval b = node.getBounds();
  if (b.isEmpty() || b.lo != b.hi || node.value() != b.lo) return false;
  const double c1 = node.coefficient(0);
  const double c2 = node.coefficient(1);
  return c1 != 0.0 && c1 == -c2;
}

PPatternPtr numericTwinsPattern() {
  const PAndPattern equality = eitherOrderPattern7(twinScalarDecision(1), twinScalarDecision(2)).withBounds(1, 1);
  const auto opposite = PLambdaPatternWithoutMatcher(twinOppositeTerms);
  const PAndPattern difference(PTypePattern({kind::kScalarSum, kind::kSum}),
                               PUnorderedChildrenPattern(twinScalarDecision(1), twinScalarDecision(2)), opposite);
  return copyPattern(POrPattern(equality, difference));
}

PPatternPtr intervalTwinsPattern() {
  const PAndPattern equality(PTypePattern({kind::kIntervalEq}),
                             PUnorderedChildrenPattern(twinIntervalDecision(1), twinIntervalDecision(2)));
  const PAndPattern negated =
      PAndPattern(PTypePattern({kind::kNot}), PChildrenPattern(equality)).withBounds(0, 0);
  return copyPattern(POrPattern(equality.withBounds(1, 1), negated));
}

// Not an objective, not failable.
class TwinRootFilter final : public PPattern {
public:
  bool match(const PNode& node, PMatcherContext&) const override { return !node.isObjective() && !node.isFailable(); }
  bool canOccur(const PDagTypeCounts&) const override { return true; }
};

void twinClearFailable(PDag& dag, PNode node) {
  if (!node.isFailable()) return;
  dag.clearFlag(node.index, PNodeFlag::Failable);
  dag.notifyFailabilityChanged(node.index);
}

}  // namespace

void TwinFinder::run() {
  BatchReplacerUtils replacer;
  replacer.attach(dag_);
  {
    PPostponedMatcher matcher(dag_);
    PPatternPtr twins;
    if (mode_ == kNumericTwins) {
      twins = numericTwinsPattern();
    } else if (mode_ == kIntervalTwins) {
      twins = intervalTwinsPattern();
    } else {
      twins = copyPattern(POrPattern(std::vector<PPatternPtr>{numericTwinsPattern(), intervalTwinsPattern()}));
    }
    const PAndPattern rule(std::vector<PPatternPtr>{twins, copyPattern(TwinRootFilter())});
    matcher.addRule(rule, [this, &replacer](const PMatcherContext& context) {
      const PNode root = context.root;
      const PNode rx = replacer.find(context.capture(1));
      const PNode ry = replacer.find(context.capture(2));
      // A double equality holds within the model's tolerance: two ranges
      // apart by less than it still meet, while the merge keeps only their
      // common values, none then. Such a pair stays for the tolerant
      // propagation of the equality.
      if (rx.type() == kind::kFloat || ry.type() == kind::kFloat) {
        const DoubleInterval bx = rx.getBounds();
        const DoubleInterval by = ry.getBounds();
        if (std::max(bx.lo, by.lo) > std::min(bx.hi, by.hi)) return;
      }
      // Integers the model's window of a double equality holds apart
      // (far from 0 it spans whole units: x == max(0.75, y) over x in
      // [2147483651, 2147483652], y in [2147483648, 2147483649] holds at
      // every point) are no twins.
      if (root.type() == kind::kDoubleEq && !(toleratedComparisonWindow(root) < 1.0)) return;
      replacer.addExtraRemoval(root);
      PNode dropped = rx;
      PNode kept = ry;
      if ((ry.type() == kind::kInteger && rx.type() == kind::kBoolean) ||
          (ry.type() == kind::kFloat && rx.type() != kind::kFloat)) {
        dropped = ry;
        kept = rx;
      }
      if (!(dropped == kept)) replacer.record(dropped, kept);
      twinClearFailable(dag_, dropped);
      twinClearFailable(dag_, kept);
      if (nodeValueTypeOf(dropped.type()) == NodeValueType::Interval) {
        for (const PNode n : {dropped, kept}) {
          if (auto* domain = dynamic_cast<IntervalDomain*>(n.domain())) domain->requirePresent(n);
        }
      }
      if (auto* os = trace(TraceChannel::Preprocessing, 7)) *os << "Found twin in " << root.toString() << std::endl;
    });
    matcher.run();
  }
  if (replacer.pending()) replacer.replaceBatch(kReplaceMergeAndDrop);
  replacer.detach();
}

}  // namespace vorlan
