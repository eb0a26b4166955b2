// Building small presolve graphs by hand, writing them as terms and
// evaluating them at a point, for the tests of the rewriting actions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan::rewrite_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Nodes are built with their bounds computed from their operands and their
// failability inferred, as the converter leaves them. Decisions carry
// their position in `names` as model index, so that they keep their names
// when the graph is renumbered.
struct Builder {
  PDag& dag;
  std::vector<std::string> names;

  explicit Builder(PDag& graph) : dag(graph) {}

  PNode decision(const std::string& name, NodeKind k, double lo, double hi) {
    const SubValueType s =
        k == kind::kBoolean ? subvalue::kBool : (k == kind::kFloat ? subvalue::kFloat : subvalue::kInt);
    const PNode n = dag.addNode(k, s);
    n.setBounds({lo, hi});
    n.setFailable(false);
    return named(n, name);
  }
  // Names a node made elsewhere (a collection decision).
  PNode named(PNode n, const std::string& name) {
    dag.setModelIndex(n.index, static_cast<std::uint32_t>(names.size()));
    names.push_back(name);
    return n;
  }
  PNode boolean(const std::string& name) { return decision(name, kind::kBoolean, 0, 1); }
  PNode integer(const std::string& name, double lo, double hi) { return decision(name, kind::kInteger, lo, hi); }

  PNode constant(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return dag.addIntConstant(static_cast<std::int64_t>(v));
    return dag.addFloatConstant(v);
  }

  // The folded constant a fresh operator of the kind starts with.
  static double neutralConstant(NodeKind k) {
    switch (k) {
      case kind::kProduct: return 1;
      case kind::kMax: case kind::kScalarMax: return -kInf;
      case kind::kMin: case kind::kScalarMin: return kInf;
      default: return 0;
    }
  }

  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    return op(k, s, operands, neutralConstant(k), {});
  }
  PNode op(NodeKind k, SubValueType s, const std::vector<PNode>& operands, double value,
           const std::vector<double>& coefficients) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    if (!coefficients.empty()) n.appendCoefficients(coefficients);
    if (kindHasValueAttribute(k)) dag.setValue(n.index, value);
    finish(n);
    return n;
  }

  // Bounds from the operands, failability by kind.
  static void finish(PNode n) {
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    n.refreshFloatBounds();
    n.updateFailableByKind();
  }
};

// A list decision over n values, named.
inline PNode namedList(Builder& b, const std::string& name, std::int64_t n) {
  return b.named(addCollectionDecision(b.dag, kind::kList, n), name);
}

// An array_of_arrays of const_array rows, named.
inline PNode namedMatrix(Builder& b, const std::string& name, const std::vector<std::vector<double>>& rows,
                         SubValueType s) {
  const PNode m = b.dag.addNode(kind::kArrayOfArrays, s);
  for (const auto& row : rows) {
    const PNode r = addConstArray(b.dag, s, row);
    Builder::finish(r);
    m.addOperand(r);
  }
  Builder::finish(m);
  return b.named(m, name);
}

inline std::string numberText(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

inline bool isDecisionKind(NodeKind k) {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

inline bool hasFoldedConstant(NodeKind k) {
  using namespace kind;
  return k == kSum || k == kScalarSum || k == kMax || k == kMin || k == kScalarMax || k == kScalarMin ||
         k == kProduct;
}

inline bool hasOperandCoefficients(NodeKind k) {
  return k == kind::kScalarSum || k == kind::kScalarMax || k == kind::kScalarMin;
}

// The node as a term: decisions by name, constants by value, operators as
// kind[constant](operands) with "c*" before each operand of the scalar
// kinds, constant arrays as const_array{values}.
inline std::string describe(PNode n, const std::vector<std::string>& names) {
  const NodeKind k = n.type();
  if (n.modelIndex() < names.size()) return names[n.modelIndex()];
  if (k == kind::kConstant) return numberText(n.value());
  std::string text = kernelKindName(k);
  if (k == kind::kConstArray) {
    text += "{";
    for (std::uint32_t i = 0; i < n.coefficientCount(); ++i) text += (i ? ", " : "") + numberText(n.coefficient(i));
    return text + "}";
  }
  if (hasFoldedConstant(k)) text += "[" + numberText(n.value()) + "]";
  text += "(";
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (i) text += ", ";
    if (hasOperandCoefficients(k) && i < n.coefficientCount()) text += numberText(n.coefficient(i)) + "*";
    text += describe(n.operand(i), names);
  }
  return text + ")";
}

// The value of an interval decision: absent, or present from start to
// end (end - start its length).
struct IntervalValue {
  bool present = true;
  double start = 0;
  double end = 0;
};
// The interval decisions' values, by model index.
using IntervalPoint = std::map<std::uint32_t, IntervalValue>;

// The scale a tolerant ==, <= or >= of doubles reads from its operand o:
// the magnitude of a constant, or of a sum's constant, at least 1.
inline double toleranceScaleOf(PNode o) {
  using namespace kind;
  if (o.type() != kConstant && o.type() != kSum && o.type() != kScalarSum) return 1.0;
  const double c = o.value();
  return std::isnan(c) ? std::numeric_limits<double>::quiet_NaN() : std::max(1.0, std::fabs(c));
}

// The node's value when every decision takes the value its model index
// selects in `point`, and every interval decision its value in
// `intervals`; NaN when the evaluation fails (start, end and length of an
// absent interval fail). `tolerant` reads the comparisons of doubles as the
// engines do: ==, <= and >= hold within 2e-6 max(1, s, |a|, |b|) too (s the
// larger scale of the operands, toleranceScaleOf), while !=, < and > hold
// only beyond 2e-6 max(1, |a|, |b|); otherwise they compare exactly.
inline double evaluate(PNode n, const std::vector<double>& point, const IntervalPoint* intervals = nullptr,
                       bool tolerant = false) {
  using namespace kind;
  const NodeKind k = n.type();
  if (isDecisionKind(k)) return point[n.modelIndex()];
  if (k == kConstant) return n.value();
  const std::uint32_t count = n.operandCount();
  if ((k == kStart || k == kEnd || k == kLength || k == kPresence) && count == 1 &&
      n.operand(0).type() == kInterval) {
    if (intervals == nullptr) return kNaN;
    const auto found = intervals->find(n.operand(0).modelIndex());
    if (found == intervals->end()) return kNaN;
    const IntervalValue& v = found->second;
    if (k == kPresence) return v.present ? 1 : 0;
    if (!v.present) return kNaN;
    return k == kStart ? v.start : k == kEnd ? v.end : v.end - v.start;
  }
  const bool weighted = hasOperandCoefficients(k) && n.coefficientCount() == count;
  const auto x = [&](std::uint32_t i) { return evaluate(n.operand(i), point, intervals, tolerant); };
  const auto w = [&](std::uint32_t i) { return weighted ? n.coefficient(i) : 1.0; };
  if (k == kIf) {
    const double c = x(0);
    if (std::isnan(c)) return kNaN;
    return c != 0 ? x(1) : x(2);
  }
  if (k == kAt) {
    const PNode a = n.operand(0);
    const double i = x(1);
    if (std::isnan(i) || i < 0 || i >= a.coefficientCount() || i != std::floor(i)) return kNaN;
    return a.coefficient(static_cast<std::uint32_t>(i));
  }
  std::vector<double> xs;
  for (std::uint32_t i = 0; i < count; ++i) {
    xs.push_back(x(i));
    if (std::isnan(xs.back())) return kNaN;
  }
  if (tolerant && count == 2 &&
      (k == kDoubleEq || k == kDoubleNeq || k == kDoubleGeq || k == kDoubleGt || k == kDoubleLeq || k == kDoubleLt)) {
    const double a = xs[0], b = xs[1];
    if (k == kDoubleEq || k == kDoubleGeq || k == kDoubleLeq) {
      const double scale = std::max(toleranceScaleOf(n.operand(0)), toleranceScaleOf(n.operand(1)));
      const bool near = a == b || (!std::isnan(scale) && nearlyEqual(a, b, scale));
      const bool holds = k == kDoubleEq ? a == b : k == kDoubleGeq ? a >= b : a <= b;
      return holds || near ? 1 : 0;
    }
    const bool holds = k == kDoubleNeq ? a != b : k == kDoubleGt ? a > b : a < b;
    return holds && !approxEqual(a, b, 1e-6) ? 1 : 0;
  }
  switch (k) {
    case kSum:
    case kScalarSum: {
      double s = n.value();
      for (std::uint32_t i = 0; i < count; ++i) s += w(i) * xs[i];
      return s;
    }
    case kMax:
    case kScalarMax:
    case kMin:
    case kScalarMin: {
      const bool max = k == kMax || k == kScalarMax;
      double m = n.value();
      for (std::uint32_t i = 0; i < count; ++i) {
        const double t = w(i) * xs[i];
        if (std::isnan(t)) return kNaN;
        m = max ? std::max(m, t) : std::min(m, t);
      }
      return m;
    }
    case kProduct: {
      double p = n.value();
      for (double v : xs) p *= v;
      return p;
    }
    case kAbs: return std::fabs(xs[0]);
    case kNot: return xs[0] == 0 ? 1 : 0;
    case kAnd:
    case kOr: {
      bool all = true;
      bool any = false;
      for (double v : xs) {
        all = all && v != 0;
        any = any || v != 0;
      }
      return (k == kAnd ? all : any) ? 1 : 0;
    }
    case kXor: {
      int ones = 0;
      for (double v : xs) ones += v != 0 ? 1 : 0;
      return ones % 2;
    }
    case kEq: case kDoubleEq: return xs[0] == xs[1] ? 1 : 0;
    case kNeq: case kDoubleNeq: return xs[0] != xs[1] ? 1 : 0;
    case kGeq: case kDoubleGeq: return xs[0] >= xs[1] ? 1 : 0;
    case kGt: case kDoubleGt: return xs[0] > xs[1] ? 1 : 0;
    case kLeq: case kDoubleLeq: return xs[0] <= xs[1] ? 1 : 0;
    case kLt: case kDoubleLt: return xs[0] < xs[1] ? 1 : 0;
    case kDoubleDivide: return xs[1] == 0 ? kNaN : xs[0] / xs[1];
    default: return kNaN;
  }
}

// Every combination of the integer values of the decisions' bounds, in
// model index order, the first decision varying slowest.
inline std::vector<std::vector<double>> allPoints(PDag& dag, std::size_t nbDecisions) {
  std::vector<std::pair<double, double>> ranges(nbDecisions, {0, 0});
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode n = dag.node(i);
    if (isDecisionKind(n.type()) && n.modelIndex() < nbDecisions) ranges[n.modelIndex()] = {n.lower(), n.upper()};
  }
  std::vector<std::vector<double>> points{{}};
  for (const auto& [lo, hi] : ranges) {
    std::vector<std::vector<double>> next;
    for (const auto& p : points) {
      for (double v = lo; v <= hi; ++v) {
        next.push_back(p);
        next.back().push_back(v);
      }
    }
    points = std::move(next);
  }
  return points;
}

// One line per node, in index order.
inline std::string graphText(PDag& dag) {
  std::string text;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) text += dag.node(i).toString() + "\n";
  return text;
}

}  // namespace vorlan::rewrite_test
