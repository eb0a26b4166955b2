/*
 * Turns a kernel graph and one solution into program text on a stream. The model writer walks the
 * ranks and hands each node to the line writer, which picks a form from the node's kind and leaves
 * the operand list of operator nodes to the argument writer. The parameter writer is independent
 * of it, but uses the same n<id> names, so its assignments refer to the nodes of the model text.
 * Operands, coefficients and decision values reach this code as doubles, and the helpers in the
 * detail namespace convert them to 64-bit integers where a node isn't of float type. No method
 * keeps state between calls.
 */
#include "localsearch/KernelDumper.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace kernel_dump_detail {

// Exactly representable as a double, unlike the largest 64-bit integer, 2^63 - 1, which would
// round up to this value in a comparison with a double.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr std::int64_t kIntegerPlusInfinity = std::numeric_limits<std::int64_t>::max();
// One above the smallest 64-bit integer, so that the smallest stays free for the undefined value.
constexpr std::int64_t kIntegerMinusInfinity = -std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kIntegerUndefined = std::numeric_limits<std::int64_t>::min();

// The name the language rebuilds a node of kind `k` with; null for the
// kinds it cannot rebuild.
const char* writtenName(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kBoolean: return "bool";
    case kAbs: return "abs";
    case kAnd: return "and";
    case kDistance: return "dist";
    // Integer and double variants of a comparison share one written name, so the text doesn't show
    // which variant the kernel uses.
    case kEq: case kDoubleEq: return "eq";
    case kGeq: case kDoubleGeq: return "geq";
    case kGt: case kDoubleGt: return "gt";
    case kIf: return "iif";
    case kLeq: case kDoubleLeq: return "leq";
    case kLt: case kDoubleLt: return "lt";
    case kMax: case kScalarMax: return "max";
    case kMin: case kScalarMin: return "min";
    case kModulo: return "mod";
    case kNeq: case kDoubleNeq: return "neq";
    case kNot: return "not";
    case kOr: return "or";
    case kProduct: return "prod";
    case kScalarSum: case kSum: return "sum";
    case kXor: return "xor";
    case kArrayOfArrays: case kArray: case kConstArray: return "array";
    case kAt: return "at";
    case kDoubleDivide: return "div";
    case kDoubleCeil: return "ceil";
    case kDoubleFloor: return "floor";
    case kDoubleRound: return "round";
    case kDoubleSqrt: return "sqrt";
    case kDoubleLog: return "log";
    case kDoubleExp: return "exp";
    case kDoublePow: return "pow";
    case kDoubleCos: return "cos";
    case kDoubleSin: return "sin";
    case kDoubleTan: return "tan";
    case kSort: return "sort";
    case kCompactArray: return "compactArray";
    case kCompactArraySum: return "compactArraySum";
    case kCompactArrayMin: return "compactArrayMin";
    case kCompactArrayMax: return "compactArrayMax";
    case kCompactArrayAnd: return "compactArrayAnd";
    case kCompactArrayOr: return "compactArrayOr";
    // Integers, floats and constants land here too, but writeNodeLine writes them before it asks
    // for a name.
    default: return nullptr;
  }
}

// The kinds whose node folds a constant operand into its extra word.
bool hasConstantOperand(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kMax: case kMin: case kProduct: case kScalarMax: case kScalarMin: case kScalarSum: case kSum: case kXor:
      return true;
    default:
      return false;
  }
}

// The kinds whose children are weighted by one coefficient each.
bool hasCoefficients(NodeKind k) noexcept {
  using namespace kind;
  return k == kScalarMax || k == kScalarMin || k == kScalarSum || k == kConstArray;
}

// A double as a 64-bit integer: NaN is the undefined value, values at or
// beyond 2^63 in magnitude the integer infinities, others truncated.
std::int64_t saturatedInteger(double x) noexcept {
  // NaN has to be tested first: both comparisons below are false for it, and it would reach the
  // cast, which is undefined for NaN.
  if (std::isnan(x)) return kIntegerUndefined;
  if (x >= kTwoPow63) return kIntegerPlusInfinity;
  if (x <= -kTwoPow63) return kIntegerMinusInfinity;
  // Here x lies strictly between -2^63 and 2^63, so the cast is defined; it drops the fraction:
  // 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(x);
}

double extraOf(const KernelDag& kernel, NodeIndex node) noexcept {
  // The extra column may be shorter than the node count; a node past its end reads as 0.
  return node < kernel.extra.size() ? kernel.extraAsDouble(node) : 0.0;
}

// Writes the constant operand of an aggregate node; false when it is not
// written (an infinity, which the operation ignores).
bool writeConstantOperand(std::ostream& os, double constant, bool integerForm) {
  if (integerForm) {
    if (std::isnan(constant)) {
      os << kIntegerUndefined;
      return true;
    }
    // Out-of-range values are left out here, whereas saturatedInteger would clamp them; the test
    // also keeps the cast below defined.
    if (constant >= kTwoPow63 || constant <= -kTwoPow63) return false;
    const auto value = static_cast<std::int64_t>(constant);
    if (value == kIntegerPlusInfinity || value == kIntegerMinusInfinity) return false;
    os << value;
    return true;
  }
  if (std::isinf(constant)) return false;
  os << constant;
  return true;
}

}  // namespace kernel_dump_detail

void KernelDumper::writeModelFunction(std::ostream& os) const {
  os << "function model() {" << std::endl;
  for (std::size_t r = 0; r < kernel_.nodesByRank.size(); ++r) {
    const std::vector<NodeIndex>& nodes = kernel_.nodesByRank[r];
    if (r > 0) os << std::endl;
    os << "    // rank " << r << ", has " << nodes.size() << " node(s)" << std::endl;
    for (const NodeIndex node : nodes) {
      writeNodeLine(os, node);
      os << std::endl;
    }
  }
  for (const NodeIndex c : kernel_.constraints) {
    os << "    constraint n" << c << "; // " << kernel_.describeNode(c) << std::endl;
  }
  for (std::size_t o = 0; o < kernel_.objectives.size(); ++o) {
    const NodeIndex node = kernel_.objectives[o];
    // Only a direction of 1 maximizes; an objective without a stored direction is written as
    // minimized.
    const bool maximize = o < kernel_.objectiveDirections.size() && kernel_.objectiveDirections[o] == 1;
    os << (maximize ? "    maximize n" : "    minimize n") << node << "; // " << kernel_.describeNode(node)
       << std::endl;
  }
  os << "}" << std::endl;
  os << std::endl;
}

void KernelDumper::writeNodeLine(std::ostream& os, std::uint32_t node) const {
  const NodeKind k = kernel_.kind[node];
  os << "    n" << node << " <- ";
  if (k == kind::kInteger || k == kind::kFloat) {
    os << (k == kind::kInteger ? "int(" : "float(") << kernel_.minBound[node] << ", " << kernel_.maxBound[node]
       << ");";
    return;
  }
  // A constant has its value in the extra word, the same column that holds the folded operand of
  // an aggregate.
  if (k == kind::kConstant) {
    os << kernel_dump_detail::extraOf(kernel_, node) << ";";
    return;
  }
  const char* name = kernel_dump_detail::writtenName(k);
  if (name == nullptr) {
    os << "error(\"" << kernelKindName(k) << " isn't supported in kernel dump\");";
    return;
  }
  os << name;
  writeArguments(os, node);
  os << "; // " << kernel_.describeNode(node);
}

void KernelDumper::writeArguments(std::ostream& os, std::uint32_t node) const {
  const NodeKind k = kernel_.kind[node];
  const std::uint32_t m = kernel_.nbChildren(node);
  // Only a scalar (value class 0) of float type is written with doubles; everything else takes the
  // integer form.
  const bool integerForm = kernel_.valueClass[node] != 0 || kernel_.valueType[node] != KernelDag::kFloatType;
  os << "(";
  // The order of the tests matters: the operand is written as a side effect of the second one, and
  // the separator follows only if something was written and a child comes next. A sum with operand
  // 3 and children 5 and 8 starts "(3, n5, "; without children it is "(3)".
  if (kernel_dump_detail::hasConstantOperand(k) &&
      kernel_dump_detail::writeConstantOperand(os, kernel_dump_detail::extraOf(kernel_, node), integerForm) &&
      m > 0) {
    os << ", ";
  }
  if (m > 20) os << "\n        ";
  const bool weighted = kernel_dump_detail::hasCoefficients(k);
  // Start of this node's run in the coefficient array shared by the nodes; child j uses entry
  // start + j.
  const std::uint32_t coefficientBegin = node < kernel_.coefficientStart.size() ? kernel_.coefficientStart[node] : 0;
  for (std::uint32_t j = 0; j < m; ++j) {
    if (weighted) {
      const std::size_t at = static_cast<std::size_t>(coefficientBegin) + j;
      // A child whose entry lies past the end of the array gets weight 1.
      const double coefficient = at < kernel_.coefficients.size() ? kernel_.coefficients[at] : 1.0;
      if (integerForm) {
        os << kernel_dump_detail::saturatedInteger(coefficient);
      } else {
        os << coefficient;
      }
      os << " * n" << kernel_.child(node, j);
    } else {
      os << "n" << kernel_.child(node, j);
    }
    // Breaks the line after every 20th child unless it is the last: 45 children give lines of 20,
    // 20 and 5, while exactly 20 stay on the opening line.
    if (j + 1 < m) os << ((j + 1) % 20 == 0 ? ",\n        " : ", ");
  }
  os << ")";
}

void KernelDumper::writeParamFunction(std::ostream& os) const {
  os << "function param() {" << std::endl;
  const AgregatedCategory& decisions = kernel_.aggregate(KernelAggregate::Decisions);
  const std::uint32_t count = decisions.count();
  // The position i indexes both the decision list and the solution's values, so the loop stops at
  // the shorter of the two.
  for (std::uint32_t i = 0; i < count && i < solution_.nbDecisions(); ++i) {
    const NodeIndex node = decisions.at(i);
    // Skipping a non-scalar decision still advances i, which keeps later nodes paired with their
    // own values.
    if (node >= kernel_.nbNodes || kernel_.valueClass[node] != 0) continue;
    const double value = solution_.decisionValue(i);
    os << "    n" << node << ".value = ";
    if (kernel_.valueType[node] == KernelDag::kFloatType) {
      os << value;
    } else {
      os << kernel_dump_detail::saturatedInteger(value);
    }
    os << ";" << std::endl;
  }
  os << "}" << std::endl;
}

}  // namespace vorlan
