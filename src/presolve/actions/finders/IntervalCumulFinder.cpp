/*
 * Recognises a sum over the intervals that hold t and rebuilds it as one kIntervalCumul node. The
 * two pattern builders only describe accepted shapes; run takes the captures of such a match,
 * fills the interval and height lists through one of the two collectors, and builds the node last.
 * A bound kItvFunSum means one body shared by all items; otherwise each operand of the sum is its
 * own item and is matched a second time. The lists belong to the finder and are cleared at the
 * start of every run.
 */
#include "presolve/actions/finders/IntervalCumulFinder.h"

#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// Slot 0 has no constant because the pattern for t is handed in by the caller. run and the
// collectors read these slots back, so a pattern and its readers must change together.
constexpr std::uint32_t kItvCollection = 1;
constexpr std::uint32_t kItvItem = 2;
constexpr std::uint32_t kItvInterval = 3;
constexpr std::uint32_t kItvHeight = 4;
constexpr std::uint32_t kItvIndicator = 5;
constexpr std::uint32_t kItvProduct3 = 6;
constexpr std::uint32_t kItvTerm = 7;
constexpr std::uint32_t kItvFunSum = 8;
constexpr std::uint32_t kItvSum = 9;

PAndPattern itvOfKinds(std::vector<NodeKind> kinds) { return PAndPattern(PTypePattern(std::move(kinds))); }

PAndPattern itvIntegerSum() {
  return PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PSubValueTypePattern({subvalue::kInt}));
}

// Tests the value type alone, so a height that varies with t still matches here; the collectors
// reject it with dependsOn.
PAndPattern itvScalar() { return PAndPattern(PValueTypePattern({NodeValueType::Scalar})); }

// contains(I, t) with I of the given pattern.
PAndPattern itvContains(const PAndPattern& interval, const PAndPattern& t) {
  return PAndPattern(PTypePattern({kind::kContains}), PChildrenPattern(interval, t));
}

// The three written forms of one term around an indicator: the indicator,
// product(indicator), product(indicator, h) in either order.
POrPattern itvProductForms(const PAndPattern& indicator, const PAndPattern& h) {
  return POrPattern(indicator, PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(indicator)),
                    PAndPattern(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(indicator, h)));
}

// The term of the sum form; with `capturing` the height (4), the contains
// (5) and the term (7) are captured.
PAndPattern itvSumTerm(const PAndPattern& t, bool capturing) {
  const PAndPattern interval(PValueTypePattern({NodeValueType::Interval}));
  PAndPattern contains = itvContains(interval, t);
  PAndPattern h = itvScalar();
  if (capturing) {
    contains = contains.withSubMatch(kItvIndicator);
    h = h.withSubMatch(kItvHeight);
  }
  const POrPattern term = itvProductForms(contains, h);
  // sumPattern tests every operand with the slots off, since one slot cannot hold the height of
  // each term; collectFromSum then matches term by term with them on.
  return capturing ? term.withSubMatch(kItvTerm) : PAndPattern(term);
}

// start(I) <= t and end(I) > t, the comparisons written either way.
POrPattern itvLowerComparison(const PAndPattern& interval, const PAndPattern& t) {
  const PAndPattern start(PTypePattern({kind::kStart}), PChildrenPattern(interval));
  return POrPattern(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(start, t)),
                    PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(t, start)));
}

// The end is strict and the start is not: for start 3 and end 5 the pair holds at t = 3 and 4 but
// not at 5.
POrPattern itvUpperComparison(const PAndPattern& interval, const PAndPattern& t) {
  const PAndPattern end(PTypePattern({kind::kEnd}), PChildrenPattern(interval));
  return POrPattern(PAndPattern(PTypePattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(end, t)),
                    PAndPattern(PTypePattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(t, end)));
}

bool itvIsSum(PNode n) { return n.type() == kind::kSum || n.type() == kind::kScalarSum; }

}  // namespace

PAndPattern IntervalCumulFinder::sumPattern(const PAndPattern& t) {
  return PAndPattern(itvIntegerSum(), PAllChildrenPattern(copyPattern(itvSumTerm(t, false)), 1),
                     PSubMatchFilter(kItvSum));
}

PAndPattern IntervalCumulFinder::funSumPattern(const PAndPattern& t) {
  const PAndPattern item = argumentPattern(kItvItem);
  const PAndPattern intConstant(PTypePattern({kind::kConstant}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  const PAndPattern interval =
      PAndPattern(trueFilteredAtDeep(AtDeepPattern(copyPattern(intConstant), copyPattern(item))))
          .withSubMatch(kItvInterval);
  const POrPattern lower = itvLowerComparison(interval, t);
  const POrPattern upper = itvUpperComparison(interval, t);
  const PAndPattern indicator =
      POrPattern(itvContains(interval, t),
                 PAndPattern(PTypePattern({kind::kAnd, kind::kProduct}), PUnorderedChildrenPattern(lower, upper)))
          .withSubMatch(kItvIndicator);
  const PAndPattern h = itvScalar().withSubMatch(kItvHeight);
  // A product of the height and both comparisons has no single node for the indicator, so slot 6
  // is captured in place of slot 5.
  const PAndPattern product3(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(h, lower, upper),
                             PSubMatchFilter(kItvProduct3));
  // The `if` form equals the product: with h = 4 both give 4 while the indicator holds and 0
  // otherwise. Any other else value would add height outside the interval.
  const PAndPattern term =
      POrPattern(indicator, PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(indicator)), product3,
                 PAndPattern(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(indicator, h)),
                 PAndPattern(PTypePattern({kind::kIf}), PChildrenPattern(indicator, h, PNodeIntConstantPattern(0))))
          .withSubMatch(kItvTerm);
  const PAndPattern function(PTypePattern({kind::kFunction}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                             PChildrenPattern(item, term));
  const PAndPattern collection = itvOfKinds({kind::kSet, kind::kList}).withSubMatch(kItvCollection);
  const PAndPattern funSum(PTypePattern({kind::kFunSum}), PSubValueTypePattern({subvalue::kInt}),
                           PChildrenPattern(collection, function), PSubMatchFilter(kItvFunSum));
  // Slot 9 lands on the outer sum where there is one, so that run can read its coefficient and
  // constant part; for a bare fun_sum, slots 8 and 9 hold the same node.
  return POrPattern(funSum, PAndPattern(itvIntegerSum(), PChildrenPattern(funSum))).withSubMatch(kItvSum);
}

// On false, `out` and `constant` are untouched, but the member lists may be partly filled until
// the next run clears them.
bool IntervalCumulFinder::run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient,
                              PNode& out, double& constant) {
  clearBase();
  intervals_.clear();
  if (!captures.isBound(0) || captures.capture(0) != t) return false;
  const PNode sum = captures.capture(kItvSum);
  if (sum.isEmpty()) return false;
  if (captures.isBound(kItvFunSum)) {
    if (!collectFromFunSum(captures, t)) return false;
    // The coefficient of the wrapping scalar_sum applies to every item, so it goes into the
    // heights: 2 and 3 under coefficient 4 become 8 and 12.
    if (sum.type() == kind::kScalarSum) {
      const std::int64_t k = sum.coefficientCount() > 0 ? sum.getIntCoefficient(0) : 1;
      for (std::int64_t& x : heights_) x = multiplyInt64Saturated(x, k);
    }
  } else if (!collectFromSum(sum, t)) {
    return false;
  }
  if (indexNode_.isEmpty() || intervals_.empty()) return false;

  const PNode node = dag_->addNode(kind::kIntervalCumul, subvalue::kInt);
  node.setFailable(sum.isFailable());
  node.addOperand(leading);
  node.addOperand(indexNode_);
  // Operand order is fixed: leading, index, intervals, height expressions. With three intervals
  // and three expressions, operands 2 to 4 are intervals and 5 to 7 heights; the group sizes set
  // below record the split.
  for (const PNode i : intervals_) node.addOperand(i);
  for (const PNode h : heightExpressions_) node.addOperand(h);
  auto* data = static_cast<IntervalCumulDataSet*>(node.dataSet());
  data->values = scaledHeights(coefficient);
  // In the sum form neither slot is bound, because sumPattern does not capture inside the terms,
  // and contains is the only indicator it accepts.
  data->kind = captures.isBound(kItvIndicator) ? captures.capture(kItvIndicator).type()
               : captures.isBound(kItvProduct3) ? captures.capture(kItvProduct3).type()
                                                : kind::kContains;
  data->firstGroupSize = static_cast<std::int64_t>(intervals_.size());
  data->secondGroupSize = static_cast<std::int64_t>(heightExpressions_.size());
  out = node;
  // The node does not carry the sum's constant part, so it is handed back scaled: value 3 with
  // coefficient 2 gives 6.
  constant = itvIsSum(sum) ? sum.value() * coefficient : 0.0;
  return true;
}

bool IntervalCumulFinder::collectFromSum(PNode sum, PNode t) {
  const PAndPattern termPattern = itvSumTerm(argumentPattern(0), true);
  for (std::uint32_t k = 0; k < sum.operandCount(); ++k) {
    PMatcherContext context;
    context.root = sum.operand(k);
    context.captures.assign(1, t);
    if (!termPattern.match(sum.operand(k), context)) return false;
    const PNode contains = context.capture(kItvIndicator);
    if (contains.isEmpty() || contains.operand(1) != t) return false;
    const PNode interval = contains.operand(0);
    if (nodeValueTypeOf(interval.type()) != NodeValueType::Interval || dependsOn(t, interval)) return false;
    intervals_.push_back(interval);

    // Two constant factors can apply to a term, the scalar_sum coefficient and the constant held
    // by the product node: 2 and 3 give height 6, while h is kept apart.
    std::int64_t height = sum.type() == kind::kScalarSum ? sum.getIntCoefficient(k) : 1;
    const PNode term = context.capture(kItvTerm);
    if (term.type() == kind::kProduct &&
        (term.subValueType() == subvalue::kBool || term.subValueType() == subvalue::kInt)) {
      height = multiplyInt64Saturated(height, term.getIntValue());
    }
    heights_.push_back(height);

    if (context.isBound(kItvHeight)) {
      const PNode h = context.capture(kItvHeight);
      if (dependsOn(t, h)) return false;
      // Height expressions pair with intervals by position. If the first h appears at k = 2, two
      // fillers go in first so that it lands at index 2; the padding after the loop covers
      // trailing terms without h. With no h at all the list stays empty.
      if (heightExpressions_.size() < k) padHeightExpressions(k - heightExpressions_.size());
      heightExpressions_.push_back(h);
    }
  }
  if (!heightExpressions_.empty() && heightExpressions_.size() < intervals_.size()) {
    padHeightExpressions(intervals_.size() - heightExpressions_.size());
  }
  bool allEqual = true;
  for (const std::int64_t x : heights_) allEqual = allEqual && static_cast<double>(x) == static_cast<double>(heights_[0]);
  // A single entry stands for a height common to all items: 5, 5, 5 is stored as 5.
  if (allEqual && heights_.size() > 1) heights_.resize(1);
  makeIndexArray(sum.operandCount());
  return true;
}

bool IntervalCumulFinder::collectFromFunSum(const PMatcherContext& captures, PNode t) {
  const PNode collection = captures.capture(kItvCollection);
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  if (size == nullptr) return false;
  indexNode_ = collection;
  const std::uint64_t n = static_cast<std::uint32_t>(size->domainSize);
  const PNode item = captures.capture(kItvItem);
  const PNode interval = captures.capture(kItvInterval);
  if (!instantiateOverArgument(interval, n, item, intervals_)) return false;
  if (dependsOn(t, interval)) return false;
  const PNode h = captures.capture(kItvHeight);
  // A height may vary with the item only as an `at` read; a form such as item + 1 is refused.
  if (!h.isEmpty() && (dependsOn(t, h) || (h.type() != kind::kAt && dependsOn(item, h)))) return false;
  return collectArrayHeights(captures.capture(kItvIndicator), captures.capture(kItvProduct3),
                             captures.capture(kItvTerm), h, n, item);
}

}  // namespace vorlan
