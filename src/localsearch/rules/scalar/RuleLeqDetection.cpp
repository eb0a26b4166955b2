/*
 * Turns one comparison node into a two-decision leq rule, or yields nothing. detectRuleLeq runs
 * decompose, which walks both operands and passes a running coefficient down through sums and
 * one-operand products. Constants fold into the right-hand side on the way, while parameters and
 * decisions go to hooks that RuleLeqDetector fills in from its two bases. After the walk
 * completeTerms may turn boolean parameters into decisions, and validate checks the outcome. A
 * single refused sub-expression refuses the whole comparison.
 */
#include "localsearch/rules/scalar/RuleLeqDetection.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include "localsearch/rules/scalar/RuleLeq.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace leq_detection {

// The long long detectors stay exact by walking only nodes that are not float valued; the double
// detectors walk every node.
template <class T>
bool walksValueType(const KernelDag& kernel, NodeIndex node) {
  if constexpr (std::is_same_v<T, long long>) {
    return kernel.valueType[node] != KernelDag::kFloatType;
  } else {
    (void)kernel;
    (void)node;
    return true;
  }
}

template <class T>
bool isWalkedDecision(NodeKind k) {
  if (k == kind::kBoolean || k == kind::kInteger) return true;
  return !std::is_same_v<T, long long> && k == kind::kFloat;
}

// Coefficient i of a weighted sum; an empty row stands for coefficients 1.
double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t i) {
  const auto row = kernel.coefficientsOf(node);
  return row.empty() ? 1.0 : row[i];
}

bool isIntegerValued(const KernelDag& kernel, NodeIndex node) {
  return kernel.valueType[node] != KernelDag::kFloatType;
}

// Linear search, suited to the short lists it is given here.
bool contains(std::span<const NodeIndex> nodes, NodeIndex node) {
  for (const NodeIndex n : nodes) {
    if (n == node) return true;
  }
  return false;
}

// A constant array whose elements fit an "at" of value type `t`, or an
// array of arrays made only of such arrays. `checked` holds the arrays of
// arrays already found compatible, so shared inner arrays are read once.
bool isCompatibleConstantArray(const KernelDag& kernel, NodeIndex array, std::uint8_t t,
                               std::vector<NodeIndex>& checked) {
  const NodeKind k = kernel.kind[array];
  if (k == kind::kConstArray) {
    // The element type may be narrower than the access but not wider: a boolean access needs
    // booleans, an integer one takes booleans or integers, and any other takes every constant
    // array.
    const std::uint8_t v = kernel.valueType[array];
    if (t == KernelDag::kBooleanType) return v == KernelDag::kBooleanType;
    if (t == KernelDag::kIntegerType) return v != KernelDag::kFloatType;
    return true;
  }
  if (k != kind::kArrayOfArrays) return false;
  if (contains(checked, array)) return true;
  for (const NodeIndex inner : kernel.childrenOf(array)) {
    if (!isCompatibleConstantArray(kernel, inner, t, checked)) return false;
  }
  // Recorded only once all inner arrays have passed. A failure needs no record, since it ends the
  // whole check.
  checked.push_back(array);
  return true;
}

}  // namespace leq_detection

// ---- the walk ----

template <class T>
bool RuleLeqTerDetectorBase<T>::decompose(const KernelDag& kernel, NodeIndex node) {
  const NodeKind k = kernel.kind[node];
  double first = 0;
  switch (k) {
    // Everything is brought to the form left - right <= rhs, so a "greater" comparison enters with
    // its left operand negated. For 2x + 3 >= y the left side is walked with -1, giving -2 on x
    // and a right-hand side of 3, then y gets +1: -2x + y <= 3.
    case kind::kGeq: case kind::kGt:
      first = -1;
      break;
    case kind::kLeq: case kind::kLt:
      first = 1;
      break;
    case kind::kDoubleGeq:
      if (std::is_same_v<T, long long>) return false;
      first = -1;
      break;
    case kind::kDoubleLeq:
      if (std::is_same_v<T, long long>) return false;
      first = 1;
      break;
    default:
      return false;
  }
  if (kernel.nbChildren(node) != 2) return false;
  foundDecisions_ = 0;
  rightHandSide_ = (k == kind::kGt || k == kind::kLt) ? -1 : 0;
  if (!addExpression(kernel, kernel.child(node, 0), first, 0)) return false;
  if (!addExpression(kernel, kernel.child(node, 1), -first, 0)) return false;
  completeTerms(kernel);
  // The count has to be tested first: validate reads every decision slot, and a slot that was
  // never filled still holds kNoNode, which is no index into the bounds.
  return foundDecisions_ == expectedDecisions_ && validate(kernel);
}

template <class T>
bool RuleLeqTerDetectorBase<T>::addExpression(const KernelDag& kernel, NodeIndex node, double c,
                                              std::uint32_t depth) {
  // The operands of the comparison are at depth 0 and each sum or product adds one level, so
  // recursion stops, and the comparison is refused, beyond depth kMaxDepth.
  if (depth > kMaxDepth) return false;
  const NodeKind k = kernel.kind[node];
  const bool walked = leq_detection::walksValueType<T>(kernel, node);
  if (k == kind::kConstant && walked) {
    rightHandSide_ -= kernel.extraAsDouble(node) * c;
    return true;
  }
  // Tested before the decision case, so a detector that accepts boolean decisions as parameters
  // receives them here and not as decisions; completeTerms can promote them later.
  if (isParameter(kernel, node, c)) return addParameter(node, c);
  if ((k == kind::kSum || k == kind::kScalarSum) && walked) {
    // A sum carries its own constant term, which moves to the right-hand side scaled by the
    // coefficient reached so far.
    rightHandSide_ -= kernel.extraAsDouble(node) * c;
    for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
      const double ci = k == kind::kSum ? c : c * leq_detection::coefficientAt(kernel, node, i);
      if (!addExpression(kernel, kernel.child(node, i), ci, depth + 1)) return false;
    }
    return true;
  }
  if (k == kind::kProduct && walked) {
    if (kernel.nbChildren(node) != 1) return false;
    // The product's constant factor multiplies the coefficient: reached with 2, a product of 3 and
    // x continues on x with 6.
    return addExpression(kernel, kernel.child(node, 0), c * kernel.extraAsDouble(node), depth + 1);
  }
  if (k == kind::kAt && walked) return matchAt(kernel, node, c, depth);
  if (leq_detection::isWalkedDecision<T>(k)) {
    // One decision too many refuses the comparison, which also keeps addDecision within the
    // detector's fixed-size slots.
    if (foundDecisions_ < expectedDecisions_) return addDecision(kernel, node, c);
    return false;
  }
  return false;
}

template <class T>
bool RuleLeqTerDetectorBase<T>::matchAt(const KernelDag&, NodeIndex, double, std::uint32_t) {
  return false;
}

template <class T>
bool RuleLeqTerDetectorBase<T>::addParameter(NodeIndex, double) {
  return false;
}

// With this default no node is a parameter, so boolean decisions reach the decision case of the
// walk.
template <class T>
bool RuleLeqTerDetectorBase<T>::isParameter(const KernelDag&, NodeIndex, double) {
  return false;
}

template <class T>
void RuleLeqTerDetectorBase<T>::completeTerms(const KernelDag&) {}

// ---- parameters ----

template <class T>
bool RuleParamDetector<T>::acceptsKind(const KernelDag& kernel, NodeIndex node) const {
  switch (kernel.kind[node]) {
    case kind::kInteger: case kind::kFloat: case kind::kScalarSum: case kind::kSum:
    case kind::kFunArray: case kind::kPureFunArray: case kind::kArrayFunArray:
    case kind::kFunSum: case kind::kFunProduct: case kind::kFunMin: case kind::kFunMax:
    case kind::kFunAnd: case kind::kFunOr: case kind::kFunXor: case kind::kFunCumulative:
    case kind::kFunState: case kind::kExternal: case kind::kExternalEval: case kind::kArrayExternal:
    case kind::kArrayExternalEval: case kind::kBlackBox: case kind::kBlackBoxEval:
    case kind::kArrayBlackBox: case kind::kArrayBlackBoxEval: case kind::kFunDistinct: case kind::kFunHull:
      return false;
    case kind::kProduct:
      // A one-operand product is left to the walk, which folds its factor into the coefficient.
      // With several operands it is not linear and can only be read as one quantity.
      return kernel.nbChildren(node) != 1;
    default:
      return true;
  }
}

// A term 2p on the left is stored with -2, as it is read on the right. A full list makes the walk,
// and so the detection, fail.
template <class T>
bool RuleParamDetector<T>::add(NodeIndex node, double coefficient) {
  if (parameters_.size() >= maxParameters_) return false;
  parameters_.push_back(node);
  parameterCoefficients_.push_back(-coefficient);
  return true;
}

template <class T>
bool RuleParamDetector<T>::isScalarIntParameter(const KernelDag& kernel, NodeIndex node, double) const {
  return acceptsKind(kernel, node) && kernel.valueStructure(node) == 0 && leq_detection::isIntegerValued(kernel, node);
}

template <class T>
bool RuleParamDetector<T>::checkParameters(const KernelDag& kernel, std::span<const NodeIndex> decisions) {
  for (const NodeIndex p : parameters_) {
    // Boolean decisions are read directly, so they have no array or index to check.
    if (kernel.kind[p] == kind::kBoolean) continue;
    if (kernel.kind[p] != kind::kAt || !isSimpleArrayAccess(kernel, p)) {
      generalParameters_ = true;
      return false;
    }
    const NodeIndex index = kernel.child(p, 1);
    // A repair moves the decisions; if one also indexed a parameter's array, moving it would shift
    // the right-hand side that the repair was computed from.
    if (leq_detection::contains(decisions, index)) return false;
    const NodeIndex array = kernel.child(p, 0);
    if (kernel.kind[array] == kind::kConstArray && leq_detection::isIntegerValued(kernel, array)) {
      watchedNodes_.push_back(index);
    }
  }
  return true;
}

bool isSimpleArrayAccess(const KernelDag& kernel, NodeIndex at) {
  const std::uint32_t count = kernel.nbChildren(at);
  if (count < 2) return false;
  std::vector<NodeIndex> checked;
  if (!leq_detection::isCompatibleConstantArray(kernel, kernel.child(at, 0), kernel.valueType[at], checked)) {
    return false;
  }
  // Operands 0 and 1 are the array and the varying index; with the others constant, the value
  // depends on a single decision.
  for (std::uint32_t i = 2; i < count; ++i) {
    const NodeIndex operand = kernel.child(at, i);
    if (kernel.kind[operand] != kind::kConstant || !leq_detection::isIntegerValued(kernel, operand)) return false;
  }
  // Find-based indices are not read by parameter blocks yet.
  const NodeKind index = kernel.kind[kernel.child(at, 1)];
  return index == kind::kBoolean || index == kind::kInteger;
}

// Each decision is compared with the ones before it, so a pair is tested once. A decision standing
// twice, as in x + x <= 4, is refused, not merged.
bool distinctFiniteDecisions(const KernelDag& kernel, std::span<const NodeIndex> decisions) {
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const NodeIndex d = decisions[i];
    if (std::isinf(kernel.minBound[d]) || std::isinf(kernel.maxBound[d])) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (decisions[j] == d) return false;
    }
  }
  return true;
}

template <class T>
bool isLinearParameter(const RuleParamDetector<T>& detector, const KernelDag& kernel, NodeIndex node) {
  if constexpr (std::is_same_v<T, long long>) {
    // The coefficient argument is unused by the test, so 0 is passed.
    return detector.isScalarIntParameter(kernel, node, 0);
  } else {
    return detector.acceptsKind(kernel, node) && kernel.valueStructure(node) == 0;
  }
}

// ---- two decisions ----

template <class T>
bool RuleLeqDetector<T>::addDecision(const KernelDag&, NodeIndex node, double coefficient) {
  // The count is both the next free slot and the number found; the walk has checked that it is
  // below 2.
  decision_[this->foundDecisions_] = node;
  coefficient_[this->foundDecisions_] = coefficient;
  ++this->foundDecisions_;
  return true;
}

// Joins the two bases: the walk calls this hook, and the parameter base stores the term.
template <class T>
bool RuleLeqDetector<T>::addParameter(NodeIndex node, double coefficient) {
  return this->add(node, coefficient);
}

template <class T>
bool RuleLeqDetector<T>::isParameter(const KernelDag& kernel, NodeIndex node, double) {
  return isLinearParameter<T>(*this, kernel, node);
}

template <class T>
void RuleLeqDetector<T>::completeTerms(const KernelDag& kernel) {
  // Keeps the unsigned subtraction below from wrapping.
  if (this->foundDecisions_ > 2) return;
  const std::uint32_t missing = 2 - this->foundDecisions_;
  // In x + b <= 5 with b boolean, the walk finds one decision and one parameter; the single
  // missing term lets b become the second decision with coefficient 1. With both decisions found
  // nothing is missing, and booleans stay parameters.
  this->promoteBooleans(kernel, missing, [this](NodeIndex node, double c) {
    decision_[this->foundDecisions_] = node;
    coefficient_[this->foundDecisions_] = c;
    ++this->foundDecisions_;
  });
}

template <class T>
bool RuleLeqDetector<T>::validate(const KernelDag& kernel) {
  if (!distinctFiniteDecisions(kernel, decision_)) return false;
  if (this->parameters_.empty()) return true;
  // Runs after promotion, so it sees only the parameters that remain and the final pair of
  // decisions.
  return this->checkParameters(kernel, decision_);
}

template <class T>
std::unique_ptr<RuleParameterBlock> parameterBlockOf(const RuleParamDetector<T>& detector) {
  if (detector.parameters().empty()) return nullptr;
  return makeRuleParameterBlock(detector.generalParameters(), detector.parameterCoefficients(),
                                detector.parameters(), detector.parameterLeaves());
}

template <class T>
std::unique_ptr<Rule> detectRuleLeq(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleLeqDetector<T> detector;
  if (!detector.decompose(fixedFields.kernel(), node)) return nullptr;
  return std::make_unique<RuleLeq<T>>(detector.coefficient(0), detector.coefficient(1), detector.rightHandSide(),
                                      detector.decision(0), detector.decision(1), parameterBlockOf(detector));
}

// The templates are defined in this source file, so other sources can link only against the
// instantiations listed here; another value type would need its own lines.
template class RuleLeqTerDetectorBase<long long>;
template class RuleLeqTerDetectorBase<double>;
template class RuleParamDetector<long long>;
template class RuleParamDetector<double>;
template class RuleLeqDetector<long long>;
template class RuleLeqDetector<double>;
template bool isLinearParameter<long long>(const RuleParamDetector<long long>&, const KernelDag&, NodeIndex);
template bool isLinearParameter<double>(const RuleParamDetector<double>&, const KernelDag&, NodeIndex);
template std::unique_ptr<RuleParameterBlock> parameterBlockOf<long long>(const RuleParamDetector<long long>&);
template std::unique_ptr<RuleParameterBlock> parameterBlockOf<double>(const RuleParamDetector<double>&);
template std::unique_ptr<Rule> detectRuleLeq<long long>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleLeq<double>(RulesNetworkFixedFields&, NodeIndex);

}  // namespace vorlan
