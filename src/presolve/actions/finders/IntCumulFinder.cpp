/*
 * Recognises a sum of item heights, each counted when t lies between the item's start and end, and
 * replaces it by a single int_cumul node. The pattern builders describe two sources: an explicit
 * sum with one term per item, and a fun_sum over a set or list whose function body is such a term.
 * After a match, run clears the member vectors, lets one of the two collect methods fill them with
 * starts, ends, strictness flags and heights, and then builds the node from them. The vectors hold
 * state for one call only, so the clearing has to come first.
 */
#include "presolve/actions/finders/IntCumulFinder.h"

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

// Capture slots shared by the patterns and the collect methods. Slot 0 is not listed because it
// belongs to t, which run checks against its own argument.
constexpr std::uint32_t kRngCollection = 1;
constexpr std::uint32_t kRngItem = 2;
constexpr std::uint32_t kRngStart = 3;
constexpr std::uint32_t kRngEnd = 4;
constexpr std::uint32_t kRngHeight = 7;
constexpr std::uint32_t kRngIndicator = 8;
constexpr std::uint32_t kRngProduct3 = 9;
constexpr std::uint32_t kRngTerm = 10;
constexpr std::uint32_t kRngFunSum = 11;
constexpr std::uint32_t kRngSum = 12;
constexpr std::uint32_t kRngLower = 13;
constexpr std::uint32_t kRngUpper = 14;

PAndPattern rngIntegerSum() {
  return PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PSubValueTypePattern({subvalue::kInt}));
}

// Booleans count as integers here, so a start or end may be a boolean expression.
PAndPattern rngIntegerScalar() {
  return PAndPattern(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
}

PAndPattern rngCompare(std::vector<NodeKind> kinds, const PAndPattern& a, const PAndPattern& b) {
  return PAndPattern(PTypePattern(std::move(kinds)), PChildrenPattern(a, b));
}

// s <= t or s < t, written either way round.
PAndPattern rngLower(const PAndPattern& s, const PAndPattern& t, bool capturing) {
  // The order of the operands, not the kind alone, tells a lower test from an upper one: s <= t
  // and t >= s are both accepted here, while t <= e belongs to rngUpper.
  const POrPattern lower(rngCompare({kind::kLeq, kind::kDoubleLeq}, s, t), rngCompare({kind::kGeq, kind::kDoubleGeq}, t, s),
                         rngCompare({kind::kLt, kind::kDoubleLt}, s, t), rngCompare({kind::kGt, kind::kDoubleGt}, t, s));
  return capturing ? lower.withSubMatch(kRngLower) : PAndPattern(lower);
}

// t < e or t <= e, written either way round.
PAndPattern rngUpper(const PAndPattern& e, const PAndPattern& t, bool capturing) {
  const POrPattern upper(rngCompare({kind::kGt, kind::kDoubleGt}, e, t), rngCompare({kind::kLt, kind::kDoubleLt}, t, e),
                         rngCompare({kind::kGeq, kind::kDoubleGeq}, e, t), rngCompare({kind::kLeq, kind::kDoubleLeq}, t, e));
  return capturing ? upper.withSubMatch(kRngUpper) : PAndPattern(upper);
}

// The window test appears either as a node of its own or with its two comparisons flattened into a
// product beside the height, and the two shapes need separate patterns.
struct RngParts {
  PAndPattern indicator;
  PAndPattern product3;
};

// The indicator and the product of a height over the start s and end e.
RngParts rngParts(const PAndPattern& s, const PAndPattern& e, const PAndPattern& t, const PAndPattern& h,
                  bool capturing) {
  const PAndPattern lower = rngLower(s, t, capturing);
  const PAndPattern upper = rngUpper(e, t, capturing);
  PAndPattern indicator(PTypePattern({kind::kAnd, kind::kProduct}), PUnorderedChildrenPattern(lower, upper));
  // Covers h * (s <= t) * (t < e) in any operand order, where no separate node stands for the
  // window test.
  PAndPattern product3(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(h, lower, upper));
  if (capturing) {
    indicator = indicator.withSubMatch(kRngIndicator);
    product3 = product3.withSubMatch(kRngProduct3);
  }
  return {indicator, product3};
}

// The term of the sum form; with `capturing` every slot of one item is
// captured.
PAndPattern rngSumTerm(const PAndPattern& t, bool capturing) {
  // Start and end must be integer or boolean scalars, but the height may be any scalar.
  PAndPattern s = rngIntegerScalar();
  PAndPattern e = rngIntegerScalar();
  PAndPattern h(PValueTypePattern({NodeValueType::Scalar}));
  if (capturing) {
    s = s.withSubMatch(kRngStart);
    e = e.withSubMatch(kRngEnd);
    h = h.withSubMatch(kRngHeight);
  }
  const RngParts p = rngParts(s, e, t, h, capturing);
  // Four shapes are accepted: the bare window test, a product holding only that test, the
  // flattened three-factor product, and the test times a height. A one-operand product matters
  // because it can carry a constant factor, which collectFromSum reads from the term.
  const POrPattern term(p.indicator, PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(p.indicator)),
                        p.product3, PAndPattern(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(p.indicator, h)));
  return capturing ? term.withSubMatch(kRngTerm) : PAndPattern(term);
}

bool rngIsStrict(PNode comparison) {
  const NodeKind k = comparison.type();
  return k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
}

// One entry when all entries are equal.
std::vector<double> rngCompressed(const std::vector<double>& xs) {
  // An empty vector stays empty. {1, 1, 1} becomes {1}, so a single entry has to be read as
  // applying to all items, while {0, 1} is kept whole.
  if (!xs.empty() && std::all_of(xs.begin(), xs.end(), [&](double x) { return x == xs[0]; })) return {xs[0]};
  return xs;
}

}  // namespace

// Only the sum itself is captured. A slot holds one node, so the parts of several terms can't be
// kept in one match; collectFromSum matches each operand again with capturing on.
PAndPattern IntCumulFinder::sumPattern(const PAndPattern& t) {
  return PAndPattern(rngIntegerSum(), PAllChildrenPattern(copyPattern(rngSumTerm(t, false)), 1),
                     PSubMatchFilter(kRngSum));
}

// One function body stands for all items, so its parts can be captured directly. Start and end
// must be lookups in integer or boolean arrays, indexed by the function's argument and otherwise
// by integer constants.
PAndPattern IntCumulFinder::funSumPattern(const PAndPattern& t) {
  const PAndPattern item = argumentPattern(kRngItem);
  const PAndPattern intConstant(PTypePattern({kind::kConstant}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  const PAndPattern table(PTypePattern({kind::kArray}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  const AtDeepPattern lookup(copyPattern(table), copyPattern(intConstant), copyPattern(item));
  const PAndPattern s = PAndPattern(trueFilteredAtDeep(lookup)).withSubMatch(kRngStart);
  const PAndPattern e = PAndPattern(trueFilteredAtDeep(lookup)).withSubMatch(kRngEnd);
  const PAndPattern h = PAndPattern(PValueTypePattern({NodeValueType::Scalar})).withSubMatch(kRngHeight);
  const RngParts p = rngParts(s, e, t, h, true);
  const PAndPattern term =
      POrPattern(p.indicator, PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(p.indicator)), p.product3,
                 PAndPattern(PTypePattern({kind::kProduct}), PUnorderedChildrenPattern(p.indicator, h)))
          .withSubMatch(kRngTerm);
  const PAndPattern function(PTypePattern({kind::kFunction}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                             PChildrenPattern(item, term));
  const PAndPattern collection = PAndPattern(PTypePattern({kind::kSet, kind::kList})).withSubMatch(kRngCollection);
  const PAndPattern funSum(PTypePattern({kind::kFunSum}), PSubValueTypePattern({subvalue::kInt}),
                           PChildrenPattern(collection, function), PSubMatchFilter(kRngFunSum));
  // The fun_sum may stand alone or be the only operand of an integer sum. The sum slot takes the
  // outer node, which is where run finds an added constant or a coefficient.
  return POrPattern(funSum, PAndPattern(rngIntegerSum(), PChildrenPattern(funSum))).withSubMatch(kRngSum);
}

// Returns false when the captures don't fit; out and constant are written only on success. The
// coefficient multiplies both the heights and the sum's constant: for 3 + 2 * fun_sum with
// coefficient 5, the heights are doubled first, then scaled by 5, and constant becomes 15.
bool IntCumulFinder::run(const PMatcherContext& captures, PNode t, PNode leading, double coefficient, PNode& out,
                         double& constant) {
  clearBase();
  starts_.clear();
  ends_.clear();
  startExcluded_.clear();
  endIncluded_.clear();
  if (!captures.isBound(0) || captures.capture(0) != t) return false;
  const PNode sum = captures.capture(kRngSum);
  if (sum.isEmpty()) return false;
  // The fun_sum slot is bound only by funSumPattern, so it tells which of the two forms matched.
  if (!captures.isBound(kRngFunSum)) {
    if (!collectFromSum(sum, t)) return false;
  } else {
    if (!collectFromFunSum(captures, t)) return false;
    if (sum.type() == kind::kScalarSum) {
      const std::int64_t k = sum.coefficientCount() > 0 ? sum.getIntCoefficient(0) : 1;
      for (std::int64_t& x : heights_) x = multiplyInt64Saturated(x, k);
    }
  }
  // Also turns away a sum without terms, which would give a node with no items.
  if (indexNode_.isEmpty() || starts_.empty()) return false;

  const PNode node = dag_->addNode(kind::kIntCumul, subvalue::kInt);
  node.setFailable(sum.isFailable());
  // Operand order is part of the node's layout: leading, index node, start and end pairs, then
  // height expressions. With 3 items the height expressions begin at operand 8, and the group
  // sizes stored below let a reader work that out.
  node.addOperand(leading);
  node.addOperand(indexNode_);
  for (std::size_t k = 0; k < starts_.size(); ++k) {
    node.addOperand(starts_[k]);
    node.addOperand(ends_[k]);
  }
  for (const PNode h : heightExpressions_) node.addOperand(h);
  auto* data = static_cast<IntCumulDataSet*>(node.dataSet());
  data->firstValues = rngCompressed(startExcluded_);
  data->secondValues = rngCompressed(endIncluded_);
  data->thirdValues = scaledHeights(coefficient);
  data->firstGroupSize = static_cast<std::int64_t>(starts_.size());
  data->secondGroupSize = static_cast<std::int64_t>(heightExpressions_.size());
  out = node;
  constant = sum.type() == kind::kSum || sum.type() == kind::kScalarSum ? sum.value() * coefficient : 0.0;
  return true;
}

// The flags describe departures from s <= t < e, which gives 0 and 0; s < t <= e gives 1 and 1.
// The sum form adds one pair per item, the fun_sum form one pair for all.
void IntCumulFinder::appendStrictness(PNode lower, PNode upper) {
  startExcluded_.push_back(rngIsStrict(lower) ? 1.0 : 0.0);
  endIncluded_.push_back(rngIsStrict(upper) ? 0.0 : 1.0);
}

bool IntCumulFinder::collectFromSum(PNode sum, PNode t) {
  const PAndPattern termPattern = rngSumTerm(argumentPattern(0), true);
  for (std::uint32_t k = 0; k < sum.operandCount(); ++k) {
    PMatcherContext context;
    context.root = sum.operand(k);
    // Seeds slot 0 with t, so each fresh context starts with the same binding as the outer match.
    context.captures.assign(1, t);
    if (!termPattern.match(sum.operand(k), context)) return false;
    const PNode start = context.capture(kRngStart);
    const PNode end = context.capture(kRngEnd);
    // An item whose start or end depends on t is refused, since the items must stay fixed while t
    // varies.
    if (start.isEmpty() || end.isEmpty() || dependsOn(t, start) || dependsOn(t, end)) return false;
    starts_.push_back(start);
    ends_.push_back(end);
    appendStrictness(context.capture(kRngLower), context.capture(kRngUpper));

    // The constant height is the term's coefficient times the product's own factor: coefficient 2
    // on a product with factor 3 gives 6. The multiplication saturates instead of wrapping.
    std::int64_t height = sum.type() == kind::kScalarSum ? sum.getIntCoefficient(k) : 1;
    const PNode term = context.capture(kRngTerm);
    if (term.type() == kind::kProduct &&
        (term.subValueType() == subvalue::kBool || term.subValueType() == subvalue::kInt)) {
      height = multiplyInt64Saturated(height, term.getIntValue());
    }
    heights_.push_back(height);

    if (context.isBound(kRngHeight)) {
      const PNode h = context.capture(kRngHeight);
      if (dependsOn(t, h)) return false;
      // Height expressions are either absent for all items or aligned one to one with them. If
      // terms 0 and 1 have none and term 2 has h, two fillers go in first so that h lands at index
      // 2; the step after the loop fills the tail.
      if (heightExpressions_.size() < k) padHeightExpressions(k - heightExpressions_.size());
      heightExpressions_.push_back(h);
    }
  }
  if (!heightExpressions_.empty() && heightExpressions_.size() < starts_.size()) {
    padHeightExpressions(starts_.size() - heightExpressions_.size());
  }
  if (heights_.size() > 1 && std::all_of(heights_.begin(), heights_.end(), [&](std::int64_t x) {
        return static_cast<double>(x) == static_cast<double>(heights_[0]);
      })) {
    heights_.resize(1);
  }
  // There is no collection in this form, so an index array over the terms takes the place that
  // collectFromFunSum gives to the set or list.
  makeIndexArray(sum.operandCount());
  return true;
}

bool IntCumulFinder::collectFromFunSum(const PMatcherContext& captures, PNode t) {
  const PNode collection = captures.capture(kRngCollection);
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  if (size == nullptr) return false;
  indexNode_ = collection;
  // Items are the values of the collection's universe, not its current elements, so n starts and n
  // ends are instantiated.
  const std::uint64_t n = static_cast<std::uint32_t>(size->domainSize);
  const PNode item = captures.capture(kRngItem);
  const PNode start = captures.capture(kRngStart);
  const PNode end = captures.capture(kRngEnd);
  if (!instantiateOverArgument(start, n, item, starts_) || dependsOn(t, start)) return false;
  if (!instantiateOverArgument(end, n, item, ends_) || dependsOn(t, end)) return false;
  appendStrictness(captures.capture(kRngLower), captures.capture(kRngUpper));
  const PNode h = captures.capture(kRngHeight);
  // A height that varies with the item is accepted only as an array lookup; one that is the same
  // for every item may have any form. Neither may depend on t.
  if (!h.isEmpty() && (dependsOn(t, h) || (h.type() != kind::kAt && dependsOn(item, h)))) return false;
  return collectArrayHeights(captures.capture(kRngIndicator), captures.capture(kRngProduct3),
                             captures.capture(kRngTerm), h, n, item);
}

}  // namespace vorlan
