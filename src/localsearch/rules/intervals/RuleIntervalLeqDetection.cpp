/*
 * Turns a comparison or "before" constraint into one linear relation between two interval end
 * points and wraps it in a RuleIntervalLeq. detect() sets the starting relation and right-hand
 * side, then walk() descends both operands with a signed coefficient and files each leaf as a
 * constant, a parameter or an end point. validate() has the last word, since walk() can succeed on
 * shapes that are no precedence. Results travel through the detector's public fields, which are
 * meaningful only after detect() returned true.
 */
#include "localsearch/rules/intervals/RuleIntervalLeqDetection.h"

#include "localsearch/rules/intervals/RuleIntervalLeq.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace interval_leq_detection {

bool isIntegerTyped(const KernelDag& kernel, NodeIndex node) {
  return kernel.valueType[node] != KernelDag::kFloatType;
}

bool isIntervalDecision(const KernelDag& kernel, NodeIndex node) { return kernel.kind[node] == kind::kInterval; }

// Coefficient i of a weighted sum; an empty row stands for coefficients 1.
double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t i) {
  // The caller keeps i below the number of children; a non-empty row is indexed without a check.
  const auto row = kernel.coefficientsOf(node);
  return row.empty() ? 1.0 : row[i];
}

}  // namespace interval_leq_detection

bool RuleIntervalLeqDetector::acceptsKind(const KernelDag& kernel, NodeIndex node) const {
  switch (kernel.kind[node]) {
    case kind::kExternal: case kind::kExternalEval: case kind::kArrayExternal: case kind::kArrayExternalEval:
    case kind::kBlackBox: case kind::kBlackBoxEval: case kind::kArrayBlackBox: case kind::kArrayBlackBoxEval:
    case kind::kFunDistinct: case kind::kFunHull: case kind::kFunSum: case kind::kFunProduct: case kind::kFunMin:
    case kind::kFunMax: case kind::kFunAnd: case kind::kFunOr: case kind::kFunXor: case kind::kFunCumulative:
    case kind::kFunState: case kind::kScalarSum: case kind::kSum: case kind::kFunArray: case kind::kPureFunArray:
    case kind::kArrayFunArray: case kind::kStart: case kind::kEnd:
      return false;
    case kind::kProduct:
      // Only a product with exactly one operand is refused here, because walk() can carry its -1
      // or +1 into the coefficient; a product of several operands may still be a parameter.
      return kernel.nbChildren(node) != 1;
    default:
      return true;
  }
}

bool RuleIntervalLeqDetector::detect(const KernelDag& kernel, NodeIndex node) {
  using interval_leq_detection::isIntervalDecision;
  const NodeKind k = kernel.kind[node];
  if (k != kind::kEq && k != kind::kGeq && k != kind::kGt && k != kind::kLeq && k != kind::kLt &&
      k != kind::kBefore) {
    return false;
  }
  if (kernel.nbChildren(node) != 2) return false;
  parameters_.clear();
  parameterCoefficients_.clear();
  parameterLeaves_.clear();
  watchedNodes_.clear();
  generalParameters_ = false;
  relation = k == kind::kEq ? 2 : 1;
  // Over integers x < y is x - y <= -1. For start(a) > end(b) + 3 the value begins at -1, the
  // constant 3 lowers it to -4, and the result reads end(b) - start(a) <= -4.
  rightHandSide = (k == kind::kGt || k == kind::kLt) ? -1 : 0;
  intervalTerms = 0;
  const NodeIndex first = kernel.child(node, 0);
  const NodeIndex second = kernel.child(node, 1);
  if (k == kind::kBefore) {
    // The operands of "before" must be interval decisions themselves; the relation is end(first) -
    // start(second) <= 0, so no walk is needed.
    if (!isIntervalDecision(kernel, first) || !isIntervalDecision(kernel, second)) return false;
    positiveInterval = first;
    positiveAccessor = kind::kEnd;
    positiveCoefficient = 1;
    negativeInterval = second;
    negativeAccessor = kind::kStart;
    negativeCoefficient = -1;
    rightHandSide = 0;
    intervalTerms = 2;
    return validate(kernel);
  }
  // Negating both sides turns >= and > into <= and <, so one form serves every comparison.
  const double c = (k == kind::kGeq || k == kind::kGt) ? -1 : 1;
  // The second operand gets the opposite sign because its terms move over to the left-hand side.
  if (!walk(kernel, first, c, 0) || !walk(kernel, second, -c, 0)) return false;
  return validate(kernel);
}

bool RuleIntervalLeqDetector::walk(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth) {
  using interval_leq_detection::isIntegerTyped;
  if (depth > kMaxDepth) return false;
  const NodeKind k = kernel.kind[node];
  if (k == kind::kConstant && isIntegerTyped(kernel, node)) {
    // Constants are caught before the parameter test and change sign as they cross to the
    // right-hand side.
    rightHandSide -= kernel.extraAsDouble(node) * c;
    return true;
  }
  // An expression taken as a parameter is added whole with its coefficient; the walk does not
  // descend into it.
  if (isScalarIntParameter(kernel, node, c)) return add(node, c);
  if (k == kind::kStart || k == kind::kEnd) {
    // A third end point stops the walk at once, since no later term could cancel it.
    if (intervalTerms >= kMaxIntervalTerms || kernel.nbChildren(node) != 1) return false;
    const NodeIndex interval = kernel.child(node, 0);
    if (!interval_leq_detection::isIntervalDecision(kernel, interval)) return false;
    // A second term of the same sign overwrites the first: validation then
    // finds a side missing.
    if (c > 0) {
      positiveInterval = interval;
      positiveAccessor = k;
      positiveCoefficient = c;
    } else {
      negativeInterval = interval;
      negativeAccessor = k;
      negativeCoefficient = c;
    }
    ++intervalTerms;
    return true;
  }
  if (!isIntegerTyped(kernel, node)) return false;
  if (k == kind::kProduct) {
    const double constant = kernel.extraAsDouble(node);
    if (kernel.nbChildren(node) != 1 || (constant != 1 && constant != -1)) return false;
    return walk(kernel, kernel.child(node, 0), c * constant, depth + 1);
  }
  if (k == kind::kSum || k == kind::kScalarSum) {
    rightHandSide -= kernel.extraAsDouble(node) * c;
    for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
      // Coefficients other than -1 and +1 pass here: they may belong to a parameter, and
      // validate() refuses them on an end point.
      const double ci = k == kind::kSum ? c : c * interval_leq_detection::coefficientAt(kernel, node, i);
      if (!walk(kernel, kernel.child(node, i), ci, depth + 1)) return false;
    }
    return true;
  }
  return false;
}

bool RuleIntervalLeqDetector::validate(const KernelDag& kernel) {
  if (intervalTerms != kMaxIntervalTerms) return false;
  if (positiveInterval == Rule::kNoNode || negativeInterval == Rule::kNoNode) return false;
  // Both end points on one interval, as in end(a) - start(a) <= 5, bound a length and order
  // nothing.
  if (positiveInterval == negativeInterval) return false;
  if (positiveCoefficient != 1 || negativeCoefficient != -1) return false;
  const auto isAccessor = [](std::uint8_t a) { return a == kind::kStart || a == kind::kEnd; };
  if (!isAccessor(positiveAccessor) || !isAccessor(negativeAccessor)) return false;
  if (parameters_.empty()) return true;
  const NodeIndex intervals[2] = {positiveInterval, negativeInterval};
  return checkParameters(kernel, intervals);
}

std::unique_ptr<Rule> detectRuleIntervalLeq(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleIntervalLeqDetector detector;
  if (!detector.detect(fixedFields.kernel(), node)) return nullptr;
  return std::make_unique<RuleIntervalLeq>(detector.rightHandSide, detector.positiveInterval,
                                           detector.negativeInterval, detector.positiveAccessor,
                                           detector.negativeAccessor, static_cast<std::int32_t>(detector.relation),
                                           parameterBlockOf<long long>(detector));
}

}  // namespace vorlan
