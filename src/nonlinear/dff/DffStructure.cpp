// The degree tests share one walk (degreeTest) that applies the rules
// common to the three of them and asks a per-test hook for the constraint
// nodes and for the node types only that test knows.
#include "nonlinear/dff/DffStructure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/dff/ReverseDifferentiator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace {

using T = DffNodeType;
using Degree = std::optional<int>;  // empty: the test fails at the node

enum class DegreeTest { Linear, PiecewiseLinear, ConvexQuadratic };

bool isComparison(T t) { return t == T::Eq || t == T::Leq || t == T::Lt || t == T::Geq || t == T::Gt; }

bool isPiecewiseOperator(T t) {
  switch (t) {
    case T::Abs:
    case T::Min:
    case T::Max:
    case T::SMin:
    case T::SMax:
    case T::Or:
    case T::And:
    case T::Xor:
      return true;
    default:
      return false;
  }
}

class DegreeWalk {
public:
  DegreeWalk(const LightDff& dff, DegreeTest test)
      : dff_(dff), test_(test), constant_(constantNodes(dff)), degree_(dff.nbNodes, 0) {}

  // Walks the order; false at the first failing node.
  bool run(int limit) {
    for (std::uint64_t i : dff_.order) {
      const Degree d = dff_.isConstraint[i] ? constraintDegree(i) : nodeDegree(i);
      if (!d || *d > limit) return false;
      degree_[i] = *d;
    }
    return true;
  }
  int degree(std::uint64_t node) const { return degree_[node]; }

private:
  int highestOperandDegree(std::uint64_t i) const {
    int d = 0;
    for (std::uint64_t k = 0; k < dff_.nbOperands(i); ++k) d = std::max(d, degree_[dff_.operand(i, k)]);
    return d;
  }
  // The exponent of a Pow node when it is a constant node holding it.
  std::optional<double> constantExponent(std::uint64_t i) const {
    const std::uint64_t e = dff_.secondOperand(i);
    if (static_cast<T>(dff_.nodeType(e)) != T::Cte) return std::nullopt;
    return dff_.coef(e, 0);
  }

  Degree constraintDegree(std::uint64_t i) const {
    const T t = static_cast<T>(dff_.nodeType(i));
    const bool parentless = dff_.parentCount[i] == 0;
    if (test_ == DegreeTest::Linear) {
      if ((t == T::Eq || t == T::Leq || t == T::Geq) && parentless) return highestOperandDegree(i);
      return std::nullopt;
    }
    if (test_ == DegreeTest::PiecewiseLinear) {
      if (isPiecewiseOperator(t) || (isComparison(t) && parentless)) return highestOperandDegree(i);
      return std::nullopt;
    }
    return std::nullopt;  // the quadratic objective test admits no constraint
  }

  Degree nodeDegree(std::uint64_t i) const {
    const T t = static_cast<T>(dff_.nodeType(i));
    switch (t) {
      case T::Float:
        return 1;
      case T::Int:
        if (test_ != DegreeTest::ConvexQuadratic) return 1;
        break;
      case T::Cte:
      case T::Lift:
        return 0;
      case T::Sum:
      case T::SSum:
        return highestOperandDegree(i);
      case T::Prod:
        return productDegree(i);
      case T::Div:
        if (!constant_[dff_.secondOperand(i)]) return std::nullopt;
        // The divisor's sign is lost at the all-zero point of the weights.
        if (test_ == DegreeTest::ConvexQuadratic && degree_[dff_.firstOperand(i)] == 2) return std::nullopt;
        return degree_[dff_.firstOperand(i)];
      case T::Pow:
        return powerDegree(i);
      default:
        if (test_ == DegreeTest::PiecewiseLinear &&
            (isPiecewiseOperator(t) || t == T::Pw || t == T::CteA || t == T::OneDArr || t == T::NDArr ||
             t == T::CompA || t == T::At)) {
          return highestOperandDegree(i);
        }
        break;
    }
    if (constant_[i]) return 0;
    return std::nullopt;
  }

  Degree productDegree(std::uint64_t i) const {
    int d = 0;
    for (std::uint64_t k = 0; k < dff_.nbOperands(i); ++k) d += degree_[dff_.operand(i, k)];
    // A product of two different linear forms (x * y) is indefinite, so in
    // the convexity test a quadratic product of several operands must be a
    // positive square: exactly two operands, the same node, and a positive
    // factor. (The weights are taken at 0, where a constant factor's sign
    // is lost, so c * q with a constant node c cannot be judged either.)
    if (test_ == DegreeTest::ConvexQuadratic && dff_.nbOperands(i) >= 2 && d >= 2) {
      const bool square = dff_.nbOperands(i) == 2 && dff_.firstOperand(i) == dff_.secondOperand(i) &&
                          dff_.coef(i, 0) > 0;
      if (!square) return std::nullopt;
    }
    return d;
  }

  Degree powerDegree(std::uint64_t i) const {
    const std::uint64_t base = dff_.firstOperand(i);
    const std::optional<double> exponent = constantExponent(i);
    if (test_ == DegreeTest::ConvexQuadratic) {
      if (exponent && *exponent == 2.0) return 2 * degree_[base];
      return std::nullopt;
    }
    // A constant base with a varying exponent (2^x) is no polynomial: only
    // a power that is constant altogether, or a first power, keeps a degree.
    if (constant_[i]) return 0;
    if (exponent && *exponent == 1.0) return degree_[base];
    return std::nullopt;
  }

  const LightDff& dff_;
  DegreeTest test_;
  std::vector<bool> constant_;
  std::vector<int> degree_;
};

}  // namespace

std::vector<bool> constantNodes(const LightDff& dff) {
  std::vector<bool> constant(dff.nbNodes, true);
  for (std::uint64_t i : dff.order) {
    if (dff.variableOfNode[i] < kDffNone) {
      constant[i] = false;
      continue;
    }
    for (std::uint64_t k = 0; k < dff.nbOperands(i); ++k) {
      if (!constant[dff.operand(i, k)]) constant[i] = false;
    }
  }
  return constant;
}

bool isSmoothContinuous(const LightDff& dff) {
  for (std::uint64_t i : dff.order) {
    const T t = static_cast<T>(dff.nodeType(i));
    if (isComparison(t)) {
      if (!dff.isConstraint[i]) return false;
      continue;
    }
    switch (t) {
      case T::Float:
      case T::Cte:
      case T::Sum:
      case T::SSum:
      case T::Prod:
      case T::Div:
      case T::Pow:
      case T::Sqrt:
      case T::Exp:
      case T::Log:
      case T::Sin:
      case T::Cos:
      case T::Tan:
      case T::Ext:
      case T::ExtCall:
        break;
      default:
        return false;
    }
  }
  return true;
}

bool isLinearModel(const LightDff& dff) { return DegreeWalk(dff, DegreeTest::Linear).run(1); }

bool isPiecewiseLinearModel(const LightDff& dff) { return DegreeWalk(dff, DegreeTest::PiecewiseLinear).run(1); }

bool isConvexQuadraticObjective(const LightDff& dff) {
  if (dff.nbConstraints > 0 || dff.nbObjectives != 1) return false;
  const ObjectiveLevel level(dff, 0);
  // The signed weight of every node in the objective: its adjoint at the
  // all-zero point, the objective seeded with its direction sign.
  DffSolution zero(dff);
  zero.adjoints[level.objectiveNode] = dff.minimizeObjective[0] ? 1.0 : -1.0;
  ReverseDifferentiator sweep(zero);
  sweep.backward();
  DegreeWalk walk(dff, DegreeTest::ConvexQuadratic);
  if (!walk.run(2)) return false;
  // Curvature comes from the squares (Pow and Prod nodes of degree 2); the
  // sums above them only combine it, so only a square may not enter the
  // objective with a negative weight.
  for (std::uint64_t i = 0; i < dff.nbNodes; ++i) {
    const T t = static_cast<T>(dff.nodeType(i));
    if ((t == T::Pow || t == T::Prod) && walk.degree(i) == 2 && zero.adjoints[i] < 0) return false;
  }
  return walk.degree(level.objectiveNode) == 2;
}

namespace {

bool isIntegralNumber(double c) { return std::isfinite(c) && std::floor(c) == c; }

// The neutral constant of a min or max without one (an infinity) leaves
// the result one of the operands.
bool isIntegralOrInfinite(double c) { return std::isinf(c) || isIntegralNumber(c); }

}  // namespace

std::vector<bool> integralNodes(const LightDff& dff) {
  std::vector<bool> integral(dff.nbNodes, false);
  const auto operandsIntegral = [&](std::uint64_t i, std::uint64_t first) {
    for (std::uint64_t k = first; k < dff.nbOperands(i); ++k) {
      if (!integral[dff.operand(i, k)]) return false;
    }
    return true;
  };
  const auto coefsIntegral = [&](std::uint64_t i, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count && k < dff.nbCoefs(i); ++k) {
      if (!isIntegralNumber(dff.coef(i, k))) return false;
    }
    return true;
  };
  // The constant c_0 of a node, the last of its constants.
  const auto lastCoef = [&](std::uint64_t i) { return dff.nbCoefs(i) == 0 ? 0.0 : *dff.lastCoef(i); };
  for (const std::uint64_t i : dff.order) {
    if (dff.isIntegerNode(i)) {
      integral[i] = true;
      continue;
    }
    bool value = false;
    switch (static_cast<T>(dff.nodeType(i))) {
      case T::Cte:
        value = dff.nbCoefs(i) == 1 && isIntegralNumber(dff.coef(i, 0));
        break;
      case T::Sum:
      case T::Prod:
        value = dff.nbCoefs(i) <= 1 && isIntegralNumber(lastCoef(i)) && operandsIntegral(i, 0);
        break;
      case T::SSum:
        value = coefsIntegral(i, dff.nbCoefs(i)) && operandsIntegral(i, 0);
        break;
      case T::Min:
      case T::Max:
        value = dff.nbCoefs(i) <= 1 && isIntegralOrInfinite(lastCoef(i)) && operandsIntegral(i, 0);
        break;
      case T::SMin:
      case T::SMax:
        value = dff.nbCoefs(i) >= 1 && coefsIntegral(i, dff.nbCoefs(i) - 1) &&
                isIntegralOrInfinite(lastCoef(i)) && operandsIntegral(i, 0);
        break;
      case T::Abs:
      case T::Not:
        value = dff.nbOperands(i) == 1 && operandsIntegral(i, 0);
        break;
      case T::If:
        value = dff.nbOperands(i) == 3 && operandsIntegral(i, 1);
        break;
      case T::Eq:
      case T::Neq:
      case T::Leq:
      case T::Lt:
      case T::Geq:
      case T::Gt:
      case T::Or:
      case T::And:
      case T::Xor:
      case T::Ceil:
      case T::Floor:
      case T::Round:
        value = true;
        break;
      default:
        break;
    }
    integral[i] = value;
  }
  return integral;
}

}  // namespace vorlan
