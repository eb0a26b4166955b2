/*
 * Recognises comparison nodes that bound the start, end or length of an interval and turns them
 * into rules or rule factories. Both matchers flatten the two sides into one linear relation, the
 * left side with coefficient 1 and the right side with -1, gathering constants into a right-hand
 * side and binding a single end point. The sign of that end point's coefficient then decides the
 * direction of the comparison. RuleEndPointDetector handles a direct interval and allows integer
 * parameters; AtEndPointMatch handles an interval picked from an array by a find and allows
 * constants only. A node that does not fit yields a null pointer.
 */
#include "localsearch/rules/intervals/RuleEndPointDetection.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/intervals/RuleEndPoint.h"
#include "localsearch/rules/collections/RuleLength.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_end_point_detection {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The double comparisons are left out because the detectors turn a strict comparison into a wide
// one by moving it by 1, which is valid between integers only.
bool isRecognisedComparison(NodeKind k) noexcept {
  return k == kind::kEq || k == kind::kGeq || k == kind::kGt || k == kind::kLeq || k == kind::kLt;
}

bool isIntegerValued(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueType[node] == KernelDag::kBooleanType || kernel.valueType[node] == KernelDag::kIntegerType;
}

bool isIntConstant(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kConstant && isIntegerValued(kernel, node);
}

// A child beyond the end of the coefficient row counts with coefficient 1.
double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t i) noexcept {
  const auto row = kernel.coefficientsOf(node);
  return i < row.size() ? row[i] : 1.0;
}

// The conversion of divideExactly: NaN the undefined INT64_MIN, saturated
// at and beyond +-2^63, truncated otherwise.
std::int64_t toInt64(double x) noexcept {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(x)) return std::numeric_limits<std::int64_t>::min();
  // The limits are tested before the cast because converting a double outside the int64 range is
  // undefined.
  if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  // The lower limit saturates to INT64_MIN + 1, which keeps INT64_MIN itself reserved as the mark
  // for NaN.
  if (x <= -kTwo63) return std::numeric_limits<std::int64_t>::min() + 1;
  return static_cast<std::int64_t>(x);
}

// The range of the measured quantity of an interval decision.
std::pair<double, double> measuredRange(const KernelDag& kernel, NodeIndex interval, NodeKind endPointKind) {
  // An interval without a domain structure gets the widest range: [0, +inf] for a length and
  // [-inf, +inf] for a start or an end. isNeeded then treats a finite bound on its start or end as
  // a real restriction.
  const NodeIntervalStructure* d = intervalDomainOf(kernel, interval);
  if (endPointKind == kind::kLength) return d ? std::pair{d->length.lo, d->length.hi} : std::pair{0.0, kInf};
  if (d == nullptr) return {-kInf, kInf};
  return endPointKind == kind::kStart ? std::pair{d->start.lo, d->start.hi} : std::pair{d->end.lo, d->end.hi};
}

// A node without a collection structure gives 0, and with a universe of 0 AtEndPointMatch::match
// refuses every find value.
std::uint32_t setDomainSize(const KernelDag& kernel, NodeIndex node) {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s != nullptr ? s->domainSize : 0;
}

}  // namespace rule_end_point_detection

// The relation has the form a * x (comparison) r, and dividing by a negative a reverses it: -x >=
// -8 becomes x <= 8, so kGeq with a = -1 gives "leq". Equality has no direction and ignores a. An
// a of 0 gives no meaningful direction; detect rejects it afterwards through divideExactly.
std::int32_t comparisonTypeOf(NodeKind k, double a) noexcept {
  switch (k) {
    case kind::kEq: case kind::kDoubleEq: return kIntervalEq;
    case kind::kGeq: case kind::kGt: case kind::kDoubleGeq: case kind::kDoubleGt: return a > 0 ? kIntervalGeq : kIntervalLeq;
    case kind::kLeq: case kind::kLt: case kind::kDoubleLeq: case kind::kDoubleLt: return a < 0 ? kIntervalGeq : kIntervalLeq;
    default: return kIntervalLeq;
  }
}

// Divisibility is tested on int64 copies, while the quotient is computed on the doubles. 12 by -3
// succeeds and leaves -4; 7 by 2 has remainder 1, returns false and leaves value untouched.
bool divideExactly(double& value, double divisor) noexcept {
  using rule_end_point_detection::toInt64;
  const std::int64_t v = toInt64(value);
  const std::int64_t d = toInt64(divisor);
  // INT64_MIN / -1 overflows; the undefined value never divides.
  if (d == 0 || v == std::numeric_limits<std::int64_t>::min() || d == std::numeric_limits<std::int64_t>::min()) {
    return false;
  }
  if (v % d != 0) return false;
  value = value / divisor;
  return true;
}

// Sums, one-child products and interval end points are refused as parameters here; addExpression
// takes the sums and products apart itself and binds the end point of its own kind. A product with
// several children is not a mere scaling and stays acceptable as a whole.
bool RuleEndPointDetector::acceptsKind(const KernelDag& kernel, NodeIndex node) const {
  switch (kernel.kind[node]) {
    case kind::kExternal: case kind::kExternalEval: case kind::kArrayExternal: case kind::kArrayExternalEval:
    case kind::kBlackBox: case kind::kBlackBoxEval: case kind::kArrayBlackBox: case kind::kArrayBlackBoxEval:
    case kind::kFunDistinct: case kind::kFunHull: case kind::kFunSum: case kind::kFunProduct: case kind::kFunMin:
    case kind::kFunMax: case kind::kFunAnd: case kind::kFunOr: case kind::kFunXor: case kind::kFunCumulative:
    case kind::kFunState: case kind::kScalarSum: case kind::kSum: case kind::kFunArray: case kind::kPureFunArray:
    case kind::kArrayFunArray: case kind::kStart: case kind::kEnd: case kind::kLength:
      return false;
    case kind::kProduct:
      return kernel.nbChildren(node) != 1;
    default:
      return true;
  }
}

// Clears the results of an earlier call first, so one detector can be used repeatedly; the getters
// describe a rule only after a true return. For start(x) + 3 > 10, the 3 brings the right-hand
// side to -3, the 10 entering with coefficient -1 brings it to 7, and the strict comparison makes
// it 8: start(x) >= 8.
bool RuleEndPointDetector::detect(const KernelDag& kernel, NodeIndex node) {
  parameters_.clear();
  parameterCoefficients_.clear();
  watchedNodes_.clear();
  generalParameters_ = false;
  intervalNode_ = Rule::kNoNode;
  const NodeKind k = kernel.kind[node];
  if (!rule_end_point_detection::isRecognisedComparison(k) || kernel.nbChildren(node) != 2) return false;
  rightHandSide_ = 0;
  endPointCoefficient_ = 0;
  if (!addExpression(kernel, kernel.child(node, 0), 1, 0)) return false;
  if (!addExpression(kernel, kernel.child(node, 1), -1, 0)) return false;
  // Between integer expressions a strict comparison is a wide one moved by 1.
  if (k == kind::kGt) rightHandSide_ += 1;
  // The move by 1 must come before the division, while the relation is still between integers. For
  // 2 * start > 7 the side becomes 8 and then 4, giving start >= 4.
  if (k == kind::kLt) rightHandSide_ -= 1;
  comparisonType_ = comparisonTypeOf(k, endPointCoefficient_);
  if (intervalNode_ == Rule::kNoNode) return false;
  // A right-hand side that is not a multiple of the coefficient is refused, not rounded: 2 * start
  // > 6 becomes 7 over 2 and yields no rule.
  if (!divideExactly(rightHandSide_, endPointCoefficient_)) return false;
  for (double& p : parameterCoefficients_) {
    // Each parameter coefficient has to divide as well, so that the target stays integral for
    // integer parameters. A failure here leaves earlier coefficients already divided, so the
    // collected state must not be used after false.
    if (!divideExactly(p, endPointCoefficient_)) return false;
  }
  return checkEndPointParameters(kernel);
}

// Adds c * node to the relation. The order of the tests matters: constants and whole parameters
// are taken first, then the end point, and only what remains is split into its children. A false
// return may leave part of the expression recorded, and detect then gives up the whole node.
bool RuleEndPointDetector::addExpression(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth) {
  using namespace rule_end_point_detection;
  if (depth > kMaxDepth) return false;
  const NodeKind k = kernel.kind[node];
  if (isIntConstant(kernel, node)) {
    // A constant on the left of the relation crosses to the right, hence the subtraction.
    rightHandSide_ -= kernel.extraAsDouble(node) * c;
    return true;
  }
  if (isScalarIntParameter(kernel, node, c)) return add(node, c);
  if (k == endPointKind_) {
    // One rule holds one interval, so a second end point of this kind is refused, even on the same
    // interval.
    if (intervalNode_ != Rule::kNoNode || kernel.nbChildren(node) != 1) return false;
    const NodeIndex operand = kernel.child(node, 0);
    if (kernel.kind[operand] != kind::kInterval) return false;
    intervalNode_ = operand;
    endPointCoefficient_ = c;
    return true;
  }
  // Products and sums are opened only when integer valued, because the move by 1 and the exact
  // division both rest on integer terms.
  if (!isIntegerValued(kernel, node)) return false;
  if (k == kind::kProduct) {
    if (kernel.nbChildren(node) != 1) return false;
    // The extra value of a one-child product is its factor, so nested factors multiply on the way
    // down to the leaf.
    return addExpression(kernel, kernel.child(node, 0), c * kernel.extraAsDouble(node), depth + 1);
  }
  if (k == kind::kSum || k == kind::kScalarSum) {
    // The extra value of a sum is its constant term. For a scalar sum 2 * start + 3 * n + 4
    // reached with c = 1, the right-hand side drops by 4, the end point gets coefficient 2 and n
    // is added with 3.
    rightHandSide_ -= kernel.extraAsDouble(node) * c;
    for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
      const double ci = k == kind::kSum ? c : c * coefficientAt(kernel, node, i);
      if (!addExpression(kernel, kernel.child(node, i), ci, depth + 1)) return false;
    }
    return true;
  }
  return false;
}

// Fills watchedNodes_ with one entry per parameter, in the same order. A boolean or integer
// decision is watched directly; a simple array access is watched through its second child instead
// of the access node itself.
bool RuleEndPointDetector::checkEndPointParameters(const KernelDag& kernel) {
  for (const NodeIndex p : parameters_) {
    const NodeKind k = kernel.kind[p];
    if (k == kind::kBoolean || k == kind::kInteger) {
      watchedNodes_.push_back(p);
      continue;
    }
    if (k != kind::kAt || !isSimpleArrayAccess(kernel, p)) {
      // A general sub-expression would need a compiled function over its
      // leaves, which parameter blocks do not evaluate.
      generalParameters_ = true;
      // The flag is raised and the node refused together, so a detection that ends here never
      // reaches blockOf.
      return false;
    }
    watchedNodes_.push_back(kernel.child(p, 1));
  }
  return true;
}

RuleStartDetector::RuleStartDetector() noexcept : RuleEndPointDetector(kind::kStart) {}
RuleEndDetector::RuleEndDetector() noexcept : RuleEndPointDetector(kind::kEnd) {}
RuleLengthDetector::RuleLengthDetector() noexcept : RuleEndPointDetector(kind::kLength) {}

namespace rule_end_point_detection {

std::unique_ptr<RuleParameterBlock> blockOf(const RuleEndPointDetector& d) {
  // Also without parameters: the rules always hold a block.
  return makeRuleParameterBlock(d.generalParameters(), d.parameterCoefficients(), d.parameters(),
                                d.parameterLeaves());
}

// detect has to succeed before the getters are read, because their values are incomplete after a
// failure. The divided right-hand side becomes the constant of the rule, and the parameters go
// into its block.
std::unique_ptr<Rule> endPointRule(const KernelDag& kernel, NodeIndex node, RuleEndPointDetector& d) {
  if (!d.detect(kernel, node)) return nullptr;
  return std::make_unique<RuleEndPoint>(d.intervalNode(), d.endPointKind(), d.comparisonType(), d.rightHandSide(),
                                        blockOf(d), d.watchedNodes());
}

}  // namespace rule_end_point_detection

std::unique_ptr<Rule> detectRuleStart(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleStartDetector detector;
  return rule_end_point_detection::endPointRule(fixedFields.kernel(), node, detector);
}

std::unique_ptr<Rule> detectRuleEnd(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleEndDetector detector;
  return rule_end_point_detection::endPointRule(fixedFields.kernel(), node, detector);
}

// Shares the detection of the start and end forms, but builds a RuleLength, which takes no end
// point kind.
std::unique_ptr<Rule> detectRuleLength(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleLengthDetector detector;
  if (!detector.detect(fixedFields.kernel(), node)) return nullptr;
  return std::make_unique<RuleLength>(detector.intervalNode(), detector.comparisonType(), detector.rightHandSide(),
                                      rule_end_point_detection::blockOf(detector), detector.watchedNodes());
}

// ---- at form ----

bool AtEndPointMatch::match(const KernelDag& kernel, NodeIndex node) {
  // Only rightHandSide is reset here; the found flags keep what an earlier call set, so each match
  // needs a fresh object, as atFactory provides.
  const NodeKind k = kernel.kind[node];
  if (!rule_end_point_detection::isRecognisedComparison(k) || kernel.nbChildren(node) != 2) return false;
  rightHandSide = 0;
  if (!addExpression(kernel, kernel.child(node, 0), 1, 0)) return false;
  if (!addExpression(kernel, kernel.child(node, 1), -1, 0)) return false;
  if (!familyFound || !arrayFound) return false;
  comparisonType = comparisonTypeOf(k, coefficient);
  // addExpression accepts an end point coefficient of 1 or -1 only, so this division merely
  // applies the sign.
  double b = rightHandSide / coefficient;
  // The strict move comes after the division here, so it follows the final direction. For -start <
  // -7, b is 7 and the comparison has become "geq", giving start >= 8.
  if (k == kind::kGt || k == kind::kLt) b += comparisonType == kIntervalGeq ? 1 : -1;
  rightHandSide = b;
  // A value outside the family's range is never found.
  if (findValue < 0 || findValue >= static_cast<std::int64_t>(universeSize) ||
      findValue > std::numeric_limits<std::int32_t>::max()) {
    // The int32 limit is needed because the value becomes a key of the factory's bound table, and
    // the cast in atFactory would not preserve a larger one.
    return false;
  }
  if (kernel.kind[family] != kind::kCollectionFamily || kernel.kind[intervalArray] != kind::kIntervalArray) {
    return false;
  }
  // The position that find yields in the family is used as an index into the array, so the two
  // need the same number of children.
  if (kernel.nbChildren(intervalArray) != kernel.nbChildren(family)) return false;
  return isNeeded(kernel);
}

// Unlike the detector's version, this one has no parameter branch: whatever is not a constant, a
// sum, a sign change or the end point ends the match.
bool AtEndPointMatch::addExpression(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth) {
  using namespace rule_end_point_detection;
  if (depth > kMaxDepth) return false;
  const NodeKind k = kernel.kind[node];
  if (isIntConstant(kernel, node)) {
    rightHandSide -= kernel.extraAsDouble(node) * c;
    return true;
  }
  if (k == kind::kProduct) {
    const double factor = kernel.extraAsDouble(node);
    // A factor other than 1 or -1 is refused at once, even if only constants lie below it.
    if (kernel.nbChildren(node) != 1 || (factor != 1 && factor != -1)) return false;
    return addExpression(kernel, kernel.child(node, 0), c * factor, depth + 1);
  }
  if ((k == kind::kSum || k == kind::kScalarSum) && isIntegerValued(kernel, node)) {
    rightHandSide -= kernel.extraAsDouble(node) * c;
    for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
      const double ci = k == kind::kSum ? c : c * coefficientAt(kernel, node, i);
      if (!addExpression(kernel, kernel.child(node, i), ci, depth + 1)) return false;
    }
    return true;
  }
  if (k == endPointKind) {
    // Here c is the product of the factors met on the way down, including the coefficients of
    // scalar sums, which are not restricted where they are read.
    if (endPointFound || kernel.nbChildren(node) != 1 || (c != 1 && c != -1)) return false;
    const NodeIndex operand = kernel.child(node, 0);
    if (kernel.kind[operand] != kind::kAtInterval) return false;
    endPointFound = true;
    coefficient = c;
    return matchAtInterval(kernel, operand);
  }
  return false;
}

// Expects the array as child 0, the find as child 1 and constant indices from child 2 on. The
// indices are only collected here; isNeeded checks them against the array's elements.
bool AtEndPointMatch::matchAtInterval(const KernelDag& kernel, NodeIndex at) {
  using rule_end_point_detection::isIntConstant;
  const std::uint32_t n = kernel.nbChildren(at);
  if (n < 2) return false;
  indexPath.clear();
  for (std::uint32_t i = 2; i < n; ++i) {
    const NodeIndex operand = kernel.child(at, i);
    if (!isIntConstant(kernel, operand)) return false;
    indexPath.push_back(rule_end_point_detection::toInt64(kernel.extraAsDouble(operand)));
  }
  const NodeIndex array = kernel.child(at, 0);
  if (kernel.kind[array] != kind::kIntervalArray || kernel.nbChildren(array) == 0) return false;
  arrayFound = true;
  intervalArray = array;
  const NodeIndex find = kernel.child(at, 1);
  if (kernel.kind[find] != kind::kFind || kernel.nbChildren(find) != 2) return false;
  const NodeIndex value = kernel.child(find, 1);
  const NodeIndex members = kernel.child(find, 0);
  if (!isIntConstant(kernel, value)) return false;
  if (kernel.kind[members] != kind::kCollectionFamily || kernel.nbChildren(members) == 0) return false;
  const NodeIndex first = kernel.child(members, 0);
  if (kernel.kind[first] != kind::kSet) return false;
  findValue = rule_end_point_detection::toInt64(kernel.extraAsDouble(value));
  familyFound = true;
  family = members;
  // The first member supplies the universe size for the whole family, the limit match then sets
  // for the find value.
  universeSize = rule_end_point_detection::setDomainSize(kernel, first);
  return true;
}

// Tells whether the bound restricts at least one interval beyond its own domain; otherwise no
// factory is built. The loop does not stop at the first such interval, because every element must
// still have a valid path that ends at an interval. An empty array gives false.
bool AtEndPointMatch::isNeeded(const KernelDag& kernel) const {
  bool needed = false;
  for (std::uint32_t i = 0; i < kernel.nbChildren(intervalArray); ++i) {
    NodeIndex element = kernel.child(intervalArray, i);
    for (const std::int64_t p : indexPath) {
      // The path is followed inside each element in turn: with path {2}, the interval is the third
      // child of the element, and an element with only two children refuses the match.
      if (p < 0 || p >= static_cast<std::int64_t>(kernel.nbChildren(element))) return false;
      element = kernel.child(element, static_cast<std::uint32_t>(p));
    }
    if (kernel.kind[element] != kind::kInterval) return false;
    const auto [lo, hi] = rule_end_point_detection::measuredRange(kernel, element, endPointKind);
    switch (comparisonType) {
      // With a "geq" bound of 8, a range [0, 100] needs the rule because 8 > 0, while [10, 100]
      // meets the bound already.
      case kIntervalGeq: needed = needed || rightHandSide > lo; break;
      case kIntervalLeq: needed = needed || hi > rightHandSide; break;
      // For "eq" the rule counts as needed when the range holds more than one value.
      default: needed = needed || hi > lo; break;
    }
  }
  return needed;
}

namespace rule_end_point_detection {

// Shared by the start, end and length forms, which differ in the rule type the factory produces
// and in the end point kind to match.
template <class AtRule>
std::unique_ptr<RuleFactory> atFactory(const KernelDag& kernel, NodeIndex node, NodeKind endPointKind) {
  AtEndPointMatch m;
  m.endPointKind = endPointKind;
  if (!m.match(kernel, node)) return nullptr;
  auto factory = std::make_unique<RuleAtFactory<AtRule>>();
  factory->endPointKind = endPointKind;
  factory->intervalArray = m.intervalArray;
  factory->family = m.family;
  // Each match contributes a single entry, from the find value to its bound: with find value 4 and
  // start >= 8, the table is {4: 8}. The rules look up the elements of their collection there.
  factory->values.emplace(static_cast<std::int32_t>(m.findValue), m.rightHandSide);
  factory->comparisonType = m.comparisonType;
  factory->indexPath = m.indexPath;
  return factory;
}

}  // namespace rule_end_point_detection

std::unique_ptr<RuleFactory> detectRuleStartAt(const KernelDag& kernel, NodeIndex node) {
  return rule_end_point_detection::atFactory<RuleEndPointAt>(kernel, node, kind::kStart);
}

std::unique_ptr<RuleFactory> detectRuleEndAt(const KernelDag& kernel, NodeIndex node) {
  return rule_end_point_detection::atFactory<RuleEndPointAt>(kernel, node, kind::kEnd);
}

std::unique_ptr<RuleFactory> detectRuleLengthAt(const KernelDag& kernel, NodeIndex node) {
  return rule_end_point_detection::atFactory<RuleLengthAt>(kernel, node, kind::kLength);
}

}  // namespace vorlan
