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
// extraction fails at its end. Everything else becomes a new variable
// standing for a relation between model variables (a bilinear or product
// relation, a power, exp, log, sqrt, abs, a trigonometric function, a
// minimum or a maximum), obtained through the extractor's get-or-create
// operations so that equal relations exist once. Powers are collected
// while translating and created by the final step, which pairs x^p with
// x^-p.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "core/RoundingModeGuard.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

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

// Whether `node` may take an infinite value at finite operands: its graph
// bounds leave it unbounded on some side while the range of its operand
// `pole` holds 0 (log at 0, a division by 0, a negative power of 0 give
// infinities, which are values of the model, not failures). The factored
// model keeps every variable finite and so would cut those points off:
// such a node answers "no model" with a trace line naming it.
bool refusesInfiniteValue(ModelExtractor& ex, std::uint64_t node, std::uint64_t pole, const char* function) {
  const LightDff& g = *ex.dff;
  const bool zeroInRange = g.lower[pole] <= 0.0 && g.upper[pole] >= 0.0;
  const bool unbounded = g.lower[node] == -kInf || g.upper[node] == kInf;
  if (!zeroInRange || !unbounded) return false;
  ex.answerNoModel(std::string("infinite value of ") + function + " at node " + std::to_string(node));
  return true;
}

// An exp whose argument may pass log of the factored model's largest bound
// takes values that no variable of the model holds: its result would be
// clamped there, and the argument with it, cutting off the points beyond
// (exp(533 x) over x up to 3.5 read as if x stopped at 0.13). The model
// still searches for points, but claims nothing (restricted).
void restrictPastLargestBound(ModelExtractor& ex, std::uint64_t node) {
  const double reach = ex.dff->upper[operandNode(ex, node, 0)];
  const double limit = ex.freeBound();
  if (reach <= std::log(limit) || ex.model->restricted) return;
  ex.model->restricted = true;
  std::ostringstream line;
  line << "No claim from the model as extracted: exp at node " << node << " takes values past " << limit
       << ", the largest bound of the factored model";
  ex.traceLine(2, line.str());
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
  if (g.isIntegerNode(node)) {
    std::vector<ModelExtractor::WeightedOperand> parts;
    parts.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k) parts.push_back({scaleOf(k), operandNode(ex, node, k)});
    ex.settleIntegerSum(parts, constantTerm, e);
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
  std::vector<double> constants{c0};
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() == 0) {
      f *= o.constant;
      constants.push_back(o.constant);
    } else {
      allConstant = false;
    }
  }
  if (allConstant || f == 0.0) {
    setConstant(e, g.isIntegerNode(node) ? ex.integerProduct(constants) : f);
    return;
  }
  if (n == 1) {
    e = operandExpression(ex, node, 0);
    scaleAll(e, c0);
    if (g.isIntegerNode(node)) ex.settleIntegerSum({{c0, operandNode(ex, node, 0)}}, 0.0, e);
    return;
  }
  if (n == 2) {
    bilinearRule(ex, node);
    scaleAll(e, c0);
    // A constant factor beside one expression: c0 c E, exact where its
    // integers are (settleIntegerSum).
    for (std::uint64_t k = 0; k < 2 && g.isIntegerNode(node); ++k) {
      const Expr& constant = operandExpression(ex, node, k);
      if (constant.termCount() != 0 || operandExpression(ex, node, 1 - k).termCount() == 0) continue;
      ex.settleIntegerSum({{ex.integerProduct({c0, constant.constant}), operandNode(ex, node, 1 - k)}}, 0.0, e);
      break;
    }
    return;
  }
  // Three or more factors, each a constant or a*x: the factors' variables,
  // their coefficients folded into f. More than one variable needs squares,
  // powers or bilinear relations.
  std::vector<std::uint64_t> variables;
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() == 0) continue;
    variables.push_back(o.linearTerms[0].variable);
    f *= o.linearTerms[0].coefficient;
  }
  // Runs of equal variables become squares (two) or powers (more), until a
  // pass changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    std::sort(variables.begin(), variables.end());
    std::vector<std::uint64_t> merged;
    for (std::size_t i = 0; i < variables.size();) {
      std::size_t j = i;
      while (j < variables.size() && variables[j] == variables[i]) ++j;
      const std::size_t run = j - i;
      if (run == 1) {
        merged.push_back(variables[i]);
      } else {
        merged.push_back(run == 2 ? ex.getUnary(variables[i], static_cast<std::int16_t>(UnaryKind::Square))
                                  : ex.getPower(variables[i], static_cast<double>(run)));
        changed = true;
      }
      i = j;
    }
    variables = std::move(merged);
  }
  std::int64_t& maxprod = ex.statistics->model.maxprod;
  maxprod = std::max<std::int64_t>(maxprod, static_cast<std::int64_t>(variables.size()));
  std::uint64_t l = variables[0];
  for (std::size_t i = 1; i < variables.size(); ++i) l = ex.getProduct(variables[i], l);
  e.clear();
  e.addTerm(l, f);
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
  FactoredDomain& domain = ex.model->domain;
  const std::uint64_t denominatorNode = operandNode(ex, node, 1);
  // A constant numerator n: n / (a x) = f w with x w = n / a; any other
  // denominator becomes a variable y first, n / y = n f w with y w = 1.
  if (numerator.termCount() == 0) {
    if (refusesInfiniteValue(ex, node, denominatorNode, "Div")) return;
    const double n = numerator.constant;
    if (isScaledVariable(denominator)) {
      const std::uint64_t x = denominator.linearTerms[0].variable;
      domain.nonzero[x] = true;
      const auto [w, f] = ex.getProductPartner(x, n / denominator.linearTerms[0].coefficient);
      e.clear();
      e.addTerm(w, f);
      return;
    }
    const std::uint64_t y = ex.toVariable(denominatorNode, false);
    const auto [w, f] = ex.getProductPartner(y, 1.0);
    e.clear();
    e.addTerm(w, n * f);
    return;
  }
  // Both are a*x + c here (or a*x when the denominator is not a Cte node).
  const std::uint64_t xN = numerator.linearTerms[0].variable;
  const std::uint64_t xD = denominator.linearTerms[0].variable;
  const double aN = numerator.linearTerms[0].coefficient;
  const double aD = denominator.linearTerms[0].coefficient;
  const double cN = numerator.constant;
  const double cD = denominator.constant;
  if (xN == xD) {
    if (aN / aD == cN / cD) {
      setConstant(e, aN / aD);
      return;
    }
    if (cN == 0.0 && cD == 0.0) {
      domain.nonzero[xN] = true;
      setConstant(e, aN / aD);
      return;
    }
    // Not proportional: the numerator is not 0 where the denominator is.
    if (refusesInfiniteValue(ex, node, denominatorNode, "Div")) return;
    if (cD == 0.0) {
      // (aN x + cN) / (aD x) = aN / aD + (cN / aD) / x
      domain.nonzero[xN] = true;
      const auto [w, f] = ex.getProductPartner(xN, 1.0);
      e.clear();
      e.addTerm(w, cN / aD * f);
      e.constant = aN / aD;
      return;
    }
    // (aN x + cN) / y with y = aD x + cD: aN / aD + (cN - cD aN / aD) / y
    const std::uint64_t y = ex.toVariable(denominatorNode, false);
    const auto [w, f] = ex.getProductPartner(y, 1.0);
    e.clear();
    e.addTerm(w, (cN - cD * aN / aD) * f);
    e.constant = aN / aD;
    return;
  }
  if (refusesInfiniteValue(ex, node, denominatorNode, "Div")) return;
  if (cN == 0.0 && cD == 0.0) {
    domain.nonzero[xD] = true;
    const std::uint64_t q = ex.getQuotient(xN, xD);
    e.clear();
    e.addTerm(q, aN / aD);
    return;
  }
  // Shifted forms become variables of their own, coefficient 1.
  double numeratorCoefficient = aN;
  double denominatorCoefficient = aD;
  std::uint64_t top = xN;
  std::uint64_t bottom = xD;
  if (cN != 0.0) {
    top = ex.toVariable(operandNode(ex, node, 0), false);
    numeratorCoefficient = 1.0;
  }
  if (cD != 0.0) {
    bottom = ex.toVariable(denominatorNode, false);
    denominatorCoefficient = 1.0;
  }
  domain.nonzero[bottom] = true;
  const std::uint64_t q = ex.getQuotient(top, bottom);
  e.clear();
  e.addTerm(q, numeratorCoefficient / denominatorCoefficient);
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
  if (p < 0.0 && refusesInfiniteValue(ex, node, operandNode(ex, node, 0), "Pow")) return;
  const std::uint64_t x = base.linearTerms[0].variable;
  const double a = base.linearTerms[0].coefficient;
  if (p == -1.0) {
    const auto [w, f] = ex.getProductPartner(x, 1.0 / a);
    e.clear();
    e.addTerm(w, f);
    return;
  }
  if (a < 0.0 && p != std::floor(p + 0.5)) {
    const std::uint64_t y = ex.toVariable(operandNode(ex, node, 0), true);
    e.clear();
    e.addTerm(ex.getPower(y, p), 1.0);
    return;
  }
  double scale = 0.0;
  {
    RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    scale = std::pow(a, p);
  }
  const std::uint64_t y = ex.getPower(x, p);
  e.clear();
  e.addTerm(y, scale);
}

// --- Functions of one operand ---

std::int16_t unaryKindOf(T type) {
  switch (type) {
    case T::Sqrt: return static_cast<std::int16_t>(UnaryKind::Sqrt);
    case T::Exp: return static_cast<std::int16_t>(UnaryKind::Exp);
    default: return static_cast<std::int16_t>(UnaryKind::Log);
  }
}

std::int16_t trigoKindOf(T type) {
  switch (type) {
    case T::Sin: return TrigoRelation::kSin;
    case T::Cos: return TrigoRelation::kCos;
    default: return TrigoRelation::kTan;
  }
}

// Sqrt, Exp and Log: a constant folds (an undefined value marks the graph
// invalid); x gives y = f(x); a*x (Sqrt and Log) gives sqrt(a) y or
// y + log(a), a negative a taking the operand as a variable first.
void unaryRule(ModelExtractor& ex, std::uint64_t node) {
  const std::int16_t kind = unaryKindOf(static_cast<T>(ex.dff->nodeType(node)));
  Expr& e = expressionOf(ex, node);
  const Expr& operand = operandExpression(ex, node, 0);
  if (operand.termCount() == 0) {
    foldOrInvalidate(ex, e, UnaryRelation::forwardValue(kind, operand.constant, 0.0));
    return;
  }
  if (kind == static_cast<std::int16_t>(UnaryKind::Log) && refusesInfiniteValue(ex, node, operandNode(ex, node, 0), "Log")) {
    return;
  }
  if (kind == static_cast<std::int16_t>(UnaryKind::Exp)) restrictPastLargestBound(ex, node);
  if (isExactlyOneVariable(operand)) {
    const std::uint64_t y = ex.getUnary(operand.linearTerms[0].variable, kind);
    e.clear();
    e.addTerm(y, 1.0);
    return;
  }
  double a = operand.linearTerms[0].coefficient;
  std::uint64_t x = operand.linearTerms[0].variable;
  if (a < 0.0) {
    x = ex.toVariable(operandNode(ex, node, 0), true);
    a = 1.0;
  }
  const std::uint64_t y = ex.getUnary(x, kind);
  e.clear();
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  if (kind == static_cast<std::int16_t>(UnaryKind::Log)) {
    e.addTerm(y, 1.0);
    e.constant = std::log(a);
  } else {
    e.addTerm(y, std::sqrt(a));
  }
}

// Sin, Cos and Tan: a constant folds as the relation evaluates it; x gives
// the result of the one relation of (x, kind).
void trigonometricRule(ModelExtractor& ex, std::uint64_t node) {
  const std::int16_t kind = trigoKindOf(static_cast<T>(ex.dff->nodeType(node)));
  Expr& e = expressionOf(ex, node);
  const Expr& operand = operandExpression(ex, node, 0);
  if (operand.termCount() == 0) {
    setConstant(e, TrigoRelation::forwardValue(kind, operand.constant));
    return;
  }
  const std::uint64_t y = ex.getTrigo(operand.linearTerms[0].variable, kind);
  e.clear();
  e.addTerm(y, 1.0);
}

// |c| (with -0 becoming 0), |x|, or |a| |x|.
void absRule(ModelExtractor& ex, std::uint64_t node) {
  Expr& e = expressionOf(ex, node);
  const Expr& operand = operandExpression(ex, node, 0);
  if (operand.termCount() == 0) {
    const double c = operand.constant;
    setConstant(e, c == 0.0 ? 0.0 : std::abs(c));
    return;
  }
  const double a = operand.linearTerms[0].coefficient;
  const std::uint64_t y = ex.getAbs(operand.linearTerms[0].variable);
  e.clear();
  e.addTerm(y, std::abs(a));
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

// Adds the relation y = min (max) of d and the operand variables, with y
// as its support.
void addExtremumRelation(ModelExtractor& ex, bool isMin, std::uint64_t y, std::vector<std::uint64_t> operands,
                         double d) {
  if (isMin) {
    MinRelation relation(y, std::move(operands), d);
    relation.support = y;
    ex.model->addMinRelation(relation);
  } else {
    MaxRelation relation(y, std::move(operands), d);
    relation.support = y;
    ex.model->addMaxRelation(relation);
  }
}

// Min and Max over constants and single variables: constants fold into the
// relation's constant, variables are its operands.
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
  const std::uint64_t y = ex.addFreeVariable();
  double d = startingConstant(g, node, isMin, c0);
  std::vector<std::uint64_t> operands;
  for (std::uint64_t k = 0; k < n; ++k) {
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() == 0) {
      d = foldInto(isMin, d, o.constant);
    } else {
      operands.push_back(o.linearTerms[0].variable);
    }
  }
  if (operands.empty()) {
    setConstant(e, d);
    return;
  }
  addExtremumRelation(ex, isMin, y, std::move(operands), d);
  e.clear();
  e.addTerm(y, 1.0);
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
    const double scaled = g.coef(node, 0) * operandExpression(ex, node, 0).constant;
    setConstant(e, pick(isMin, g.coef(node, 1),
                        g.isIntegerNode(node) ? ex.integerProduct({g.coef(node, 0), operandExpression(ex, node, 0).constant})
                                              : scaled));
    return;
  }
  const std::uint64_t y = ex.addFreeVariable();
  double d = startingConstant(g, node, isMin, g.coef(node, n));
  std::vector<std::uint64_t> operands;
  for (std::uint64_t k = 0; k < n; ++k) {
    const double c = g.coef(node, k);
    const Expr& o = operandExpression(ex, node, k);
    if (o.termCount() == 0) {
      d = foldInto(isMin, d, g.isIntegerNode(node) ? ex.integerProduct({c, o.constant}) : c * o.constant);
    } else if (c == 1.0 && isExactlyOneVariable(o)) {
      operands.push_back(o.linearTerms[0].variable);
    } else {
      // t = c E
      const std::uint64_t t = ex.addFreeVariable();
      Expr row = o;
      scaleAll(row, c);
      if (g.isIntegerNode(node)) ex.settleIntegerSum({{c, operandNode(ex, node, k)}}, 0.0, row);
      row.addLinearTerm(-1.0, t);
      ex.addEquality(row);
      operands.push_back(t);
    }
  }
  addExtremumRelation(ex, isMin, y, std::move(operands), d);
  e.clear();
  e.addTerm(y, 1.0);
}

// A product c_0 F_1 ... F_m of positive factors (graph variables or
// powers) as c_0 exp(sum e_i log(a_i x_i) + s): one exp relation and one
// log relation per factor instead of a chain of bilinear relations.
void patternRule(ModelExtractor& ex, std::uint64_t node) {
  const LightDff& g = *ex.dff;
  LinearExpression sum;
  double s = 0.0;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  for (std::uint64_t k = 0; k < g.nbOperands(node); ++k) {
    const std::uint64_t factor = operandNode(ex, node, k);
    std::uint64_t b = 0;
    double a = 1.0;
    double exponent = 1.0;
    if (g.variableOfNode[factor] != kDffNone) {
      // The factor is another node than the one translated: its new term
      // counts among the live ones.
      const auto before = static_cast<std::int64_t>(ex.expressions[factor].termCount());
      ex.useNodeVariable(factor);
      ex.liveTerms += static_cast<std::int64_t>(ex.expressions[factor].termCount()) - before;
      b = g.variableOfNode[factor];
    } else {
      const std::uint64_t baseNode = g.operand(factor, 0);
      exponent = g.coef(g.operand(factor, 1), 0);
      const Expr& base = ex.expressions[baseNode];
      if (g.nodeType(baseNode) == dffCode(T::Cte) || base.termCount() == 0) {
        const double constant = g.nodeType(baseNode) == dffCode(T::Cte) ? g.coef(baseNode, 0) : base.constant;
        s += std::log(constant) * exponent;
        continue;
      }
      b = base.linearTerms[0].variable;
      a = base.linearTerms[0].coefficient;
      if (a < 0.0) {
        const std::uint64_t t = ex.model->addFloatVariable(0.0, 1e32);
        ex.model->addLinearEq2(1.0, t, -a, b, 0.0);
        b = t;
        a = 1.0;
      }
    }
    sum.terms.push_back({ex.getUnary(b, static_cast<std::int16_t>(UnaryKind::Log)), exponent});
    s += std::log(a) * exponent;
  }
  const std::uint64_t y = ex.addFreeVariable();
  const std::uint64_t w = ex.getUnary(y, static_cast<std::int16_t>(UnaryKind::Exp));
  sum.terms.push_back({y, -1.0});
  sum.constant = s;
  ex.model->addLinearEq(std::move(sum));
  Expr& e = expressionOf(ex, node);
  e.clear();
  e.addTerm(w, g.coef(node, 0));
}

// The final step: the relations of the pending powers, x^p * x^-p = 1
// for each pair, y = x^p for p > 0, and a product partner for the others.
void resolvePowers(ModelExtractor& ex) {
  if (ex.pendingPowers.empty()) return;
  std::vector<std::pair<std::pair<std::uint64_t, double>, std::uint64_t>> kept;
  for (const auto& [key, y] : ex.pendingPowers) {
    if (key.second < 0.0) {
      const auto partner = ex.pendingPowers.find({key.first, -key.second});
      if (partner != ex.pendingPowers.end()) {
        ex.model->addProductRelation(y, partner->second, 1.0);
        continue;
      }
    }
    kept.emplace_back(key, y);
  }
  for (const auto& [key, y] : kept) {
    const auto [x, p] = key;
    if (p > 0.0) {
      ex.model->addPowerOf(x, y, p);
      continue;
    }
    const auto [w, f] = ex.getProductPartner(y, 1.0);
    if (f == 1.0) {
      ex.model->addPowerOf(x, w, -p);
    } else {
      const std::uint64_t h = ex.addFreeVariable();
      ex.model->addPowerOf(x, h, -p);
      LinearExpression row;
      row.terms.push_back({w, f});
      row.terms.push_back({h, -1.0});
      ex.model->addLinearEq(std::move(row));
    }
  }
  ex.pendingPowers.clear();
}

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
  rules.resolvePowers = resolvePowers;
}

}  // namespace vorlan
