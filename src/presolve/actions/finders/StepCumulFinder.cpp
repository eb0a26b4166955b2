/*
 * Recognises sums of step terms in t and rebuilds each as one step_cumul node. A pattern builder
 * captures a candidate sum, then run() picks a decoder by whether the fun_sum slot is bound. The
 * decoder fills the position, code, mark and offset lists along with the inherited index node,
 * integer heights and height expressions, which run() copies into the new node. These lists are
 * members and a refused match can leave them half filled, so run() clears them before decoding.
 */
#include "presolve/actions/finders/StepCumulFinder.h"

#include <algorithm>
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

constexpr std::uint32_t kStepCollection = 1;
constexpr std::uint32_t kStepItem = 2;
constexpr std::uint32_t kStepPosition = 3;
constexpr std::uint32_t kStepInterval = 4;
constexpr std::uint32_t kStepBound = 5;
constexpr std::uint32_t kStepComparison = 6;
constexpr std::uint32_t kStepHeight = 7;
constexpr std::uint32_t kStepTerm = 9;
constexpr std::uint32_t kStepFunSum = 10;
constexpr std::uint32_t kStepSum = 11;

PAndPattern stepIntegerSum() {
  return PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PSubValueTypePattern({subvalue::kInt}));
}

// leq, lt, geq or gt of the position p and t, in either order.
PAndPattern stepComparison(const PAndPattern& p, const PAndPattern& t) {
  // The operand order is lost in the match; appendStep() recovers it from the comparison node.
  return PAndPattern(PTypePattern({kind::kLeq, kind::kLt, kind::kGeq, kind::kGt}), PUnorderedChildrenPattern(p, t));
}

// The explicit term; with `capturing` the position (3), the comparison (6),
// the height (7) and the term (9) are captured.
PAndPattern stepExplicitTerm(const PAndPattern& t, bool capturing) {
  PAndPattern p(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  PAndPattern h(PValueTypePattern({NodeValueType::Scalar}));
  if (capturing) {
    p = p.withSubMatch(kStepPosition);
    h = h.withSubMatch(kStepHeight);
  }
  PAndPattern c = stepComparison(p, t);
  if (capturing) c = c.withSubMatch(kStepComparison);
  // The constant factor of a product is not an operand: 3 * [x <= t] matches product(C), and the
  // decoder reads the 3 from the product node itself.
  const POrPattern term(c, PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(c)),
                        PAndPattern(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(c, h)));
  return capturing ? term.withSubMatch(kStepTerm) : PAndPattern(term);
}

}  // namespace

PAndPattern StepCumulFinder::explicitStepSumPattern(const PAndPattern& t) {
  // Terms are matched without captures, since one slot cannot hold a part of several operands.
  // decodeExplicitSum() matches each operand again in a context of its own to get the parts.
  return PAndPattern(stepIntegerSum(), PAllChildrenPattern(copyPattern(stepExplicitTerm(t, false)), 1),
                     PSubMatchFilter(kStepSum));
}

PAndPattern StepCumulFinder::aggregateStepSumPattern(const PAndPattern& t) {
  const PAndPattern item = argumentPattern(kStepItem);
  const PAndPattern intConstant(PTypePattern({kind::kConstant}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  const PAndPattern table(PTypePattern({kind::kArray}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  // A position is either an integer array read at the item (slot 3) or the start or end of an
  // interval read at the item (slots 4 and 5). decodeAggregate() branches on whether slot 3 is
  // bound.
  const PAndPattern position =
      PAndPattern(trueFilteredAtDeep(AtDeepPattern(copyPattern(table), copyPattern(intConstant), copyPattern(item))))
          .withSubMatch(kStepPosition);
  const PAndPattern interval =
      PAndPattern(trueFilteredAtDeep(AtDeepPattern(copyPattern(intConstant), copyPattern(item))))
          .withSubMatch(kStepInterval);
  const PAndPattern bound =
      PAndPattern(PTypePattern({kind::kStart, kind::kEnd}), PChildrenPattern(interval), PSubMatchFilter(kStepBound));
  const PAndPattern c = stepComparison(PAndPattern(POrPattern(position, bound)), t).withSubMatch(kStepComparison);
  const PAndPattern h = PAndPattern(PValueTypePattern({NodeValueType::Scalar})).withSubMatch(kStepHeight);
  // if(C, h, 0) has the value of product(C, h). The else branch must be the constant 0, because a
  // step contributes nothing while its comparison is false.
  const PAndPattern term =
      POrPattern(c, PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(c)),
                 PAndPattern(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(c, h)),
                 PAndPattern(PTypePattern({kind::kIf}), PChildrenPattern(c, h, PNodeIntConstantPattern(0))))
          .withSubMatch(kStepTerm);
  const PAndPattern function(PTypePattern({kind::kFunction}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                             PChildrenPattern(item, term));
  const PAndPattern collection = PAndPattern(PTypePattern({kind::kSet, kind::kList})).withSubMatch(kStepCollection);
  const PAndPattern funSum(PTypePattern({kind::kFunSum}), PSubValueTypePattern({subvalue::kInt}),
                           PChildrenPattern(collection, function), PSubMatchFilter(kStepFunSum));
  // Slot 11 holds the outermost node, so it is the fun_sum itself or the sum around it. run()
  // tests its type to find a weight and a constant.
  return POrPattern(funSum, PAndPattern(stepIntegerSum(), PChildrenPattern(funSum))).withSubMatch(kStepSum);
}

// On failure `out` is left untouched and `constant` is 0; the step_cumul node is added only after
// decoding has succeeded.
bool StepCumulFinder::run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient, PNode& out,
                          double& constant) {
  clearBase();
  positions_.clear();
  codes_.clear();
  marks_.clear();
  offsets_.clear();
  constant = 0.0;
  if (!captures.isBound(0) || captures.capture(0) != t) return false;
  const PNode sum = captures.capture(kStepSum);
  if (sum.isEmpty()) return false;
  if (captures.isBound(kStepFunSum)) {
    if (!decodeAggregate(captures, t)) return false;
    if (sum.type() == kind::kScalarSum) {
      // The weight of a scalar_sum around the fun_sum applies to every item, so it goes into the
      // heights; without stored coefficients it counts as 1.
      const std::int64_t k = sum.coefficientCount() > 0 ? sum.getIntCoefficient(0) : 1;
      for (std::int64_t& x : heights_) x = multiplyInt64Saturated(x, k);
    }
  } else if (!decodeExplicitSum(sum, t)) {
    return false;
  }
  if (indexNode_.isEmpty() || positions_.empty()) return false;

  const PNode node = dag_->addNode(kind::kStepCumul, subvalue::kInt);
  node.setFailable(sum.isFailable());
  // The operand order is fixed: leading, index node, positions, height expressions. The two group
  // sizes set below tell where each group ends: 3 positions and 3 height expressions give 2 + 3 +
  // 3 = 8 operands.
  node.addOperand(leading);
  node.addOperand(indexNode_);
  for (const PNode p : positions_) node.addOperand(p);
  for (const PNode h : heightExpressions_) node.addOperand(h);
  auto* data = static_cast<StepCumulDataSet*>(node.dataSet());
  data->firstValues = scaledHeights(coefficient);
  data->codes = codes_;
  data->secondValues = offsets_;
  // Equal marks are stored once: {true, true} becomes {true}, while {true, false} stays per
  // position.
  if (std::all_of(marks_.begin(), marks_.end(), [&](bool m) { return m == marks_[0]; })) {
    data->marks.assign(1, marks_[0]);
  } else {
    data->marks = marks_;
  }
  data->firstGroupSize = static_cast<std::int64_t>(positions_.size());
  data->secondGroupSize = static_cast<std::int64_t>(heightExpressions_.size());
  out = node;
  // Only a sum or scalar_sum carries an additive constant. With a constant of 5 and a coefficient
  // of 3 the caller gets 15 to add outside the node; a bare fun_sum gives 0.
  constant = sum.type() == kind::kSum || sum.type() == kind::kScalarSum ? sum.value() * coefficient : 0.0;
  return true;
}

// The mark is false when the step is on from the position onwards (x <= t) and true when it is on
// up to it (t <= x). Strict forms shift the position by one: x < t gives offset 1 (x + 1 <= t), t
// < x gives -1 (t <= x - 1). t >= x has t first and so reads as x <= t.
void StepCumulFinder::appendStep(PNode comparison, PNode t) {
  const NodeKind k = comparison.type();
  const bool tSecond = comparison.operand(1) == t;
  const bool after = ((k == kind::kLeq || k == kind::kLt) && tSecond) || ((k == kind::kGeq || k == kind::kGt) && !tSecond);
  marks_.push_back(!after);
  offsets_.push_back(k == kind::kLeq || k == kind::kGeq ? 0.0 : after ? 1.0 : -1.0);
}

bool StepCumulFinder::decodeExplicitSum(PNode sum, PNode t) {
  const PAndPattern termPattern = stepExplicitTerm(argumentPattern(0), true);
  for (std::uint32_t k = 0; k < sum.operandCount(); ++k) {
    PMatcherContext context;
    context.root = sum.operand(k);
    // Slot 0 is seeded with t, so that the argument pattern has the variable to compare with.
    context.captures.assign(1, t);
    if (!termPattern.match(sum.operand(k), context)) return false;
    const PNode position = context.capture(kStepPosition);
    if (position.isEmpty() || dependsOn(t, position)) return false;
    positions_.push_back(position);
    appendStep(context.capture(kStepComparison), t);

    std::int64_t weight = sum.type() == kind::kScalarSum ? sum.getIntCoefficient(k) : 1;
    const PNode term = context.capture(kStepTerm);
    // The weight in the sum and the constant of the product multiply: 2 in the scalar_sum and 3 in
    // the product give a height of 6.
    if (term.type() == kind::kProduct &&
        (term.subValueType() == subvalue::kBool || term.subValueType() == subvalue::kInt)) {
      weight = multiplyInt64Saturated(weight, term.getIntValue());
    }
    heights_.push_back(weight);

    if (context.isBound(kStepHeight)) {
      const PNode h = context.capture(kStepHeight);
      if (dependsOn(t, h)) return false;
      // Height expressions must stay aligned with positions. If terms 0 and 1 have none and term 2
      // does, two entries are padded first so that h lands at index 2; the block after the loop
      // pads the tail.
      if (heightExpressions_.size() < k) padHeightExpressions(k - heightExpressions_.size());
      heightExpressions_.push_back(h);
    }
  }
  if (!heightExpressions_.empty() && heightExpressions_.size() < positions_.size()) {
    padHeightExpressions(positions_.size() - heightExpressions_.size());
  }
  // One entry stands for equal heights: {4, 4, 4} becomes {4}.
  if (heights_.size() > 1 &&
      std::all_of(heights_.begin(), heights_.end(), [&](std::int64_t x) { return x == heights_[0]; })) {
    heights_.resize(1);
  }
  codes_.push_back(1);
  makeIndexArray(sum.operandCount());
  return true;
}

bool StepCumulFinder::decodeAggregate(const PMatcherContext& captures, PNode t) {
  const PNode collection = captures.capture(kStepCollection);
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  if (size == nullptr) return false;
  indexNode_ = collection;
  // A negative size is clamped to 0 before the cast, which would otherwise turn it into a huge
  // unsigned count.
  const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(size->domainSize, 0));
  const PNode item = captures.capture(kStepItem);
  if (captures.isBound(kStepPosition)) {
    const PNode lookup = captures.capture(kStepPosition);
    if (!instantiateOverArgument(lookup, n, item, positions_) || dependsOn(t, lookup)) return false;
    codes_.push_back(1);
  } else {
    const PNode lookup = captures.capture(kStepInterval);
    if (!instantiateOverArgument(lookup, n, item, positions_) || dependsOn(t, lookup)) return false;
    // Here the positions are intervals, and the code, the kind start or end, says which of their
    // bounds is meant. Integer positions use code 1.
    codes_.push_back(captures.capture(kStepBound).type());
  }
  const PNode h = captures.capture(kStepHeight);
  // A height may vary with the item only as an array lookup, which can be read entry by entry; any
  // other h must be the same for all items. No height may depend on t.
  if (!h.isEmpty() && (dependsOn(t, h) || (h.type() != kind::kAt && dependsOn(item, h)))) return false;
  const PNode comparison = captures.capture(kStepComparison);
  if (!collectArrayHeights(comparison, PNode{}, captures.capture(kStepTerm), h, n, item)) return false;
  appendStep(comparison, t);
  return true;
}

}  // namespace vorlan
