// Extraction rules of the arithmetic and function operators: constants,
// sums, products, division, powers, the unary and trigonometric functions,
// absolute value, minima and maxima.
//
// Each rule gives the node being translated its expression over model
// variables. Sums and products of at most two affine factors stay in the
// expressions (a product of two proportional affine forms becomes one
// square of a new variable instead of k^2 bilinear terms); a function of
// constant operands is folded, and an undefined folded value (division by
// a constant 0, a logarithm of 0, ...) marks the graph invalid so that the
// extraction fails at its end. Everything else needs a relation between
// model variables (a bilinear or product relation, a power, exp, log, abs,
// a trigonometric function, a minimum or a maximum); the model has no such
// relations yet, so those operators answer "no model" through the
// extractor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/RoundingModeGuard.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/ModelExtractor.h"
#include "nonlinear/factored/QuadraticExpression.h"

namespace vorlan {

// File-local helpers, in a named namespace so that unity batches keep
// the two rule files apart.
namespace operator_rules {

using T = DffNodeType;
using Expr = QuadraticExpression;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Largest relative difference between the coefficient ratios of two affine
// forms that still counts as proportional (two units in the last place).
constexpr double kProportionalRatioTolerance = 4.46e-16;
// 2^63: integer-node minimum and maximum constants at or beyond it are
// infinite.
constexpr double kInt64Range = 9.223372036854776e18;

Expr& expressionOf(ModelExtractor& ex, std::uint64_t node) { return ex.expressions[node]; }
std::uint64_t operandNode(const ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  return ex.dff->operand(node, k);
}
Expr& operandExpression(ModelExtractor& ex, std::uint64_t node, std::uint64_t k) {
  return ex.expressions[operandNode(ex, node, k)];
}

void setConstant(Expr& e, double c) {
  e.clear();
  e.constant = c;
}

void scaleAll(Expr& e, double x) {
  if (x == 1.0) return;
  e.scaleAffine(x);
  e.scaleQuadraticTerms(x);
}

// An undefined folded constant: the expression stays empty and the graph is
// marked invalid.
void foldOrInvalidate(ModelExtractor& ex, Expr& e, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    e.clear();
    ex.markInvalid();
    return;
  }
  setConstant(e, v);
}

// --- Constants, sums, scaled sums ---

void constantRule(ModelExtractor& ex, std::uint64_t node) {
  setConstant(expressionOf(ex, node), ex.dff->coef(node, 0));
}

// Sum: E_0 + c_0 + E_1 + ...; SSum: c_0 E_0 + ... + c_(n-1) E_(n-1) + c_n.
// Two operands merge in place; more are appended and normalised once.
void sumRule(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const bool scaled = g.nodeType(node) == dffCode(T::SSum);
  const std::uint64_t n = g.nbOperands(node);
  const double constantTerm = scaled ? g.coef(node, n) : g.coef(node, 0);
  const auto scaleOf = [&](std::uint64_t k) { return scaled ? g.coef(node, k) : 1.0; };
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, constantTerm);
    return;
  }
  e = operandExpression(ex, node, 0);
  scaleAll(e, scaleOf(0));
  e.constant += constantTerm;
  if (n == 2) {
    const Expr& other = operandExpression(ex, node, 1);
    const double c1 = scaleOf(1);
    e.constant += c1 * other.constant;
    e.mergeLinearTerms(c1, other);
    e.mergeQuadraticTerms(c1, other.quadraticTerms);
  } else if (n > 2) {
    for (std::uint64_t k = 1; k < n; ++k) e.addScaled(scaleOf(k), operandExpression(ex, node, k));
    e.normalize();
  }
}

// --- Products ---

// Whether two affine forms have the same variables in the same order and
// proportional coefficients; d receives the ratio A / B.
bool proportionalForms(const Expr& a, const Expr& b, double& d) {
  const std::size_t k = a.linearTerms.size();
  if (k == 0 || k != b.linearTerms.size() || !a.quadraticTerms.empty() || !b.quadraticTerms.empty()) return false;
  for (std::size_t i = 0; i < k; ++i) {
    if (a.linearTerms[i].variable != b.linearTerms[i].variable) return false;
  }
  d = a.linearTerms[0].coefficient / b.linearTerms[0].coefficient;
  if (!std::isfinite(d) || d == 0.0) return false;
  for (std::size_t i = 1; i < k; ++i) {
    const double ratio = a.linearTerms[i].coefficient / b.linearTerms[i].coefficient;
    const double relative = std::isinf(ratio) ? 1.0
                                              : std::abs(ratio - d) / std::max({1.0, std::abs(d), std::abs(ratio)});
    if (!(relative <= kProportionalRatioTolerance)) return false;
  }
  return true;
}

// The product of two affine operands A and B.
void bilinearRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& a = operandExpression(ex, node, 0);
  const Expr& b = operandExpression(ex, node, 1);
  if (a.termCount() == 0 || b.termCount() == 0) {
    e = a;
    e.multiply(b);
    return;
  }
  double d = 0.0;
  if (proportionalForms(a, b, d)) {
    // A * B = d o^2 - f^2 / (4d) with o = B_lin + const(B) + f / (2d) and
    // f = const(A) - d const(B).
    const double f = a.constant - d * b.constant;
    const std::uint64_t o = ex.addFreeVariable();
    Expr row;
    row.linearTerms = b.linearTerms;
    row.constant = b.constant + f / (2.0 * d);
    row.addLinearTerm(-1.0, o);
    ex.addEquality(row);
    e.clear();
    e.addQuadraticTerm(d, o, o);
    e.constant = -(f * f) / (4.0 * d);
    return;
  }
  for (std::uint64_t k = 0; k < 2; ++k) {
    if (operandExpression(ex, node, k).linearTerms.size() > 1) ex.toVariable(operandNode(ex, node, k), true);
  }
  e = operandExpression(ex, node, 0);
  e.multiply(operandExpression(ex, node, 1));
}

void productRule(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const std::uint64_t n = g.nbOperands(node);
  const double c0 = g.coef(node, 0);
  Expr& e = expressionOf(ex, node);
  double f = c0;
  bool allConstant = true;
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() == 0) {
      f *= o.constant;
    } else {
      allConstant = false;
    }
  }
  if (allConstant || f == 0.0) {
    setConstant(e, f);
    return;
  }
  if (n == 1) {
    e = operandExpression(ex, node, 0);
    scaleAll(e, c0);
    return;
  }
  if (n == 2) {
    bilinearRule(ex, node);
    scaleAll(e, c0);
    return;
  }
  // Three or more factors, each a constant or a*x: the factors' variables,
  // their coefficients folded into f. More than one variable needs squares,
  // powers or bilinear relations.
  std::vector<std::uint64_t> variables;
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() == 0) continue;
    if (!o.quadraticTerms.empty() || o.linearTerms.size() != 1 || o.constant != 0.0) {
      ex.answerNoModel(node);
      return;
    }
    variables.push_back(o.linearTerms[0].variable);
    f *= o.linearTerms[0].coefficient;
  }
  if (variables.size() > 1) {
    ex.answerNoModel(node);
    return;
  }
  std::int64_t& maxprod = ex.statistics->model.maxprod;
  maxprod = std::max<std::int64_t>(maxprod, 1);
  e.clear();
  e.addTerm(variables[0], f);
}

// --- Division ---

void divisionRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& numerator = operandExpression(ex, node, 0);
  const Expr& denominator = operandExpression(ex, node, 1);
  const bool constantDenominator = denominator.termCount() == 0;
  // A constant zero denominator is undefined even over a zero numerator
  // (0 / 0 is NaN for the graph's evaluator too).
  if (constantDenominator && denominator.constant == 0.0) {
    e.clear();
    ex.markInvalid();
    return;
  }
  if (numerator.termCount() == 0 && numerator.constant == 0.0) {
    e.clear();
    return;
  }
  if (constantDenominator) {
    e = numerator;
    scaleAll(e, 1.0 / denominator.constant);
    return;
  }
  // Both are constants or a*x + c here. Over one variable x, a quotient of
  // proportional forms is a constant, and so is a_N x / a_D x (x != 0).
  if (numerator.termCount() == 1 && denominator.termCount() == 1 && numerator.quadraticTerms.empty() &&
      denominator.quadraticTerms.empty() && numerator.linearTerms[0].variable == denominator.linearTerms[0].variable) {
    const double aN = numerator.linearTerms[0].coefficient;
    const double aD = denominator.linearTerms[0].coefficient;
    const double cN = numerator.constant;
    const double cD = denominator.constant;
    if (aN / aD == cN / cD) {
      setConstant(e, aN / aD);
      return;
    }
    if (cN == 0.0 && cD == 0.0) {
      ex.model->domain.nonzero[numerator.linearTerms[0].variable] = true;
      setConstant(e, aN / aD);
      return;
    }
  }
  // Every other quotient needs a product relation.
  ex.answerNoModel(node);
}

// --- Powers ---

void powerRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& base = operandExpression(ex, node, 0);
  const Expr& exponent = operandExpression(ex, node, 1);
  if (exponent.termCount() != 0) {
    ex.answerNoModel(node);  // a variable exponent
    return;
  }
  const double p = exponent.constant;
  if (base.termCount() == 0) {
    const double b = base.constant;
    double v = 0.0;
    if (p == 2.0) {
      v = b * b;
    } else {
      RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
      v = std::pow(b, p);
    }
    foldOrInvalidate(ex, e, v);
    return;
  }
  if (p == 2.0) {
    e = base;
    e.square();
    return;
  }
  if (p == 1.0) {
    e = base;
    return;
  }
  ex.answerNoModel(node);  // powers and reciprocals need relations
}

// --- Functions of one operand ---

double elementaryValue(T type, double c) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  switch (type) {
    case T::Sqrt: return std::sqrt(c);
    case T::Exp: return std::exp(c);
    case T::Log: return std::log(c);
    case T::Sin: return std::sin(c);
    case T::Cos: return std::cos(c);
    default: return std::tan(c);
  }
}

// Sqrt, Exp and Log fold a constant operand; an undefined value marks the
// graph invalid.
void unaryRule(ModelExtractor& ex, std::uint64_t node) {
  const Expr& operand = operandExpression(ex, node, 0);
  if (operand.termCount() != 0) {
    ex.answerNoModel(node);
    return;
  }
  foldOrInvalidate(ex, expressionOf(ex, node),
                   elementaryValue(static_cast<T>(ex.dff->nodeType(node)), operand.constant));
}

// Sin, Cos and Tan fold a constant operand.
void trigonometricRule(ModelExtractor& ex, std::uint64_t node) {
  const Expr& operand = operandExpression(ex, node, 0);
  if (operand.termCount() != 0) {
    ex.answerNoModel(node);
    return;
  }
  setConstant(expressionOf(ex, node), elementaryValue(static_cast<T>(ex.dff->nodeType(node)), operand.constant));
}

void absRule(ModelExtractor& ex, std::uint64_t node) {
  const Expr& operand = operandExpression(ex, node, 0);
  if (operand.termCount() != 0) {
    ex.answerNoModel(node);
    return;
  }
  const double c = operand.constant;
  setConstant(expressionOf(ex, node), c == 0.0 ? 0.0 : std::abs(c));
}

// --- Minima and maxima ---

// min (max) of two values, NaN when either is.
double pick(bool isMin, double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return isMin ? std::min(a, b) : std::max(a, b);
}

// The starting constant of a relation: for an integer node the integer
// range's end stands for infinity.
double startingConstant(const LightDff& g, std::uint64_t node, bool isMin, double c) {
  if (!g.isIntegerNode(node)) return c;
  if (isMin && c >= kInt64Range) return kInf;
  if (!isMin && c <= -kInt64Range) return -kInf;
  return c;
}

// Folds constant f into d: f wins when smaller (larger for a maximum) or
// NaN.
double foldInto(bool isMin, double d, double f) {
  if (std::isnan(f) || (isMin ? f < d : f > d)) return f;
  return d;
}

// Min and Max over constants and single variables. Only constant operands
// can be folded; a variable operand needs a min or max relation.
void minMaxRule(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const bool isMin = g.nodeType(node) == dffCode(T::Min);
  const std::uint64_t n = g.nbOperands(node);
  const double c0 = g.coef(node, 0);
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, c0);
    return;
  }
  if (n == 1 && operandExpression(ex, node, 0).termCount() == 0) {
    setConstant(e, pick(isMin, c0, operandExpression(ex, node, 0).constant));
    return;
  }
  // The relation's result is created first; when every operand is a
  // constant it stays unused.
  ex.addFreeVariable();
  double d = startingConstant(g, node, isMin, c0);
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() != 0) {
      ex.answerNoModel(node);
      return;
    }
    d = foldInto(isMin, d, o.constant);
  }
  setConstant(e, d);
}

// SMin and SMax: min or max of c_i E_i and the constant c_n. One constant
// operand folds; any other form is a min or max relation.
void scaledMinMaxRule(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  const bool isMin = g.nodeType(node) == dffCode(T::SMin);
  const std::uint64_t n = g.nbOperands(node);
  Expr& e = expressionOf(ex, node);
  if (n == 0) {
    setConstant(e, g.coef(node, 0));
    return;
  }
  if (n == 1 && operandExpression(ex, node, 0).termCount() == 0) {
    setConstant(e, pick(isMin, g.coef(node, 1), g.coef(node, 0) * operandExpression(ex, node, 0).constant));
    return;
  }
  ex.answerNoModel(node);
}

// Products of positive factors taken as exp of a sum of logarithms need
// exp and log relations.
void patternRule(ModelExtractor& ex, std::uint64_t node) { ex.answerNoModel(node); }

}  // namespace operator_rules

void registerOperatorExtractionRules(ExtractionRules& rules) {
  using namespace operator_rules;
  const auto set = [&](DffNodeType type, ExtractionRule rule) { rules.byType[dffCode(type)] = rule; };
  set(DffNodeType::Cte, constantRule);
  set(DffNodeType::Sum, sumRule);
  set(DffNodeType::SSum, sumRule);
  set(DffNodeType::Prod, productRule);
  set(DffNodeType::Div, divisionRule);
  set(DffNodeType::Pow, powerRule);
  set(DffNodeType::Sqrt, unaryRule);
  set(DffNodeType::Exp, unaryRule);
  set(DffNodeType::Log, unaryRule);
  set(DffNodeType::Sin, trigonometricRule);
  set(DffNodeType::Cos, trigonometricRule);
  set(DffNodeType::Tan, trigonometricRule);
  set(DffNodeType::Abs, absRule);
  set(DffNodeType::Min, minMaxRule);
  set(DffNodeType::Max, minMaxRule);
  set(DffNodeType::SMin, scaledMinMaxRule);
  set(DffNodeType::SMax, scaledMinMaxRule);
  rules.pattern = patternRule;
}

}  // namespace vorlan
