// Reverse-mode differentiation over a light DFF.
//
// One adjoint rule per node type. Nodes whose value does not depend
// smoothly on their operands (roundings, logical nodes, comparisons that are
// no constraint, branches) either pass their adjoint through or stop it,
// and in both cases mark the gradient as non-differentiable, so that a
// solver knows the gradient is a guess.
#include "nonlinear/dff/ReverseDifferentiator.h"

#include <cmath>

#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace {

using T = DffNodeType;

// Above this magnitude an adjoint is taken as an overflow.
constexpr double kHugeAdjoint = 1e32;

}  // namespace

ReverseDifferentiator::ReverseDifferentiator(DffSolution& point)
    : dff(point.dff),
      solution(&point),
      values(&point.values),
      adjoints(&point.adjoints),
      gradient(point.dff->nbVariables, 0.0) {}

void ReverseDifferentiator::backward() {
  differentiable = 1;
  for (std::uint64_t p = dff->nbNodes; p-- > 0;) {
    const std::uint64_t i = dff->order[p];
    propagate(i);
    const double a = (*adjoints)[i];
    if (std::isnan(a) || std::fabs(a) > kHugeAdjoint) differentiable = 0;
  }
}

void ReverseDifferentiator::propagate(std::uint64_t i) {
  const std::vector<double>& v = *values;
  std::vector<double>& adj = *adjoints;
  const double a = adj[i];
  const auto op = [&](std::uint64_t k) { return dff->operand(i, k); };
  const auto arg = [&](std::uint64_t k) { return v[dff->operand(i, k)]; };
  const std::uint64_t n = dff->nbOperands(i);
  switch (static_cast<T>(dff->nodeType(i))) {
    case T::Float:
      gradient[dff->variableOfNode[i]] = a;
      return;
    case T::Int:
    case T::Or:
    case T::And:
    case T::Xor:
    case T::Not:
    case T::Mod:
    case T::At:
      differentiable = 0;
      return;
    case T::CteA:
    case T::OneDArr:
    case T::NDArr:
    case T::CompA:
      // An array read from is on the way only when an adjoint reached it;
      // the breakpoint arrays of a Pw node never get one.
      if (a != 0) differentiable = 0;
      return;
    case T::Sum:
      for (std::uint64_t k = 0; k < n; ++k) adj[op(k)] += a;
      return;
    case T::SSum:
      for (std::uint64_t k = 0; k < n; ++k) adj[op(k)] += dff->coef(i, k) * a;
      return;
    case T::Prod:
      propagateProduct(i, a);
      return;
    case T::Div:
      adj[op(0)] += a / arg(1);
      adj[op(1)] -= a * arg(0) / (arg(1) * arg(1));
      return;
    case T::Pow:
      // The exponent is taken as a constant.
      if (arg(0) != 0) adj[op(0)] += arg(1) * a * v[i] / arg(0);
      return;
    case T::Sqrt:
      adj[op(0)] += a / (2 * v[i]);
      return;
    case T::Exp:
      adj[op(0)] += v[i] * a;
      return;
    case T::Log:
      adj[op(0)] += a / arg(0);
      return;
    case T::Sin:
      adj[op(0)] += std::cos(arg(0)) * a;
      return;
    case T::Cos:
      adj[op(0)] -= std::sin(arg(0)) * a;
      return;
    case T::Tan:
      adj[op(0)] += (v[i] * v[i] + 1) * a;
      return;
    case T::Abs: {
      if (v[i] == 0) differentiable = 0;
      const double x = arg(0);
      const double sign = x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0;
      adj[op(0)] += sign * a;
      return;
    }
    case T::Min:
    case T::Max:
      propagateExtremum(i, a, false);
      return;
    case T::SMin:
    case T::SMax:
      propagateExtremum(i, a, true);
      return;
    case T::If: {
      differentiable = 0;
      const double condition = arg(0);
      if (!std::isnan(condition)) adj[op(ifBranch(condition))] += a;
      return;
    }
    case T::Eq:
    case T::Leq:
    case T::Lt:
      if (!dff->isConstraint[i]) differentiable = 0;
      adj[op(0)] += a;
      adj[op(1)] -= a;
      return;
    case T::Geq:
    case T::Gt:
      if (!dff->isConstraint[i]) differentiable = 0;
      adj[op(0)] -= a;
      adj[op(1)] += a;
      return;
    case T::Ceil:
    case T::Floor:
    case T::Round:
      differentiable = 0;
      adj[op(0)] += a;
      return;
    case T::Pw:
      propagatePiecewise(i, a);
      return;
    case T::ExtCall:
      propagateExternalCall(i, a);
      return;
    default:  // Cte, Neq, Lift, Ext
      return;
  }
}

void ReverseDifferentiator::propagateProduct(std::uint64_t i, double a) {
  const std::vector<double>& v = *values;
  std::vector<double>& adj = *adjoints;
  const std::uint64_t n = dff->nbOperands(i);
  const double c = dff->coef(i, 0);
  if (n == 1) {
    adj[dff->operand(i, 0)] += c * a;
    return;
  }
  if (n == 2) {
    const std::uint64_t x = dff->operand(i, 0);
    const std::uint64_t y = dff->operand(i, 1);
    adj[x] += c * a * v[y];
    adj[y] += c * a * v[x];
    return;
  }
  // v[i] / v[k] is the product of the other factors unless some factor is
  // 0: then only a single zero factor has a non-zero derivative.
  double nonZeroProduct = c;
  std::uint64_t zeros = 0;
  std::uint64_t zeroOperand = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t x = dff->operand(i, k);
    if (v[x] == 0) {
      ++zeros;
      zeroOperand = x;
    } else {
      nonZeroProduct *= v[x];
    }
  }
  if (zeros == 0) {
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t x = dff->operand(i, k);
      adj[x] += v[i] * a / v[x];
    }
  } else if (zeros == 1) {
    adj[zeroOperand] += nonZeroProduct * a;
  }
}

void ReverseDifferentiator::propagateExtremum(std::uint64_t i, double a, bool scaled) {
  const std::vector<double>& v = *values;
  std::vector<double>& adj = *adjoints;
  bool attained = false;
  for (std::uint64_t k = 0; k < dff->nbOperands(i); ++k) {
    const std::uint64_t x = dff->operand(i, k);
    const double factor = scaled ? dff->coef(i, k) : 1.0;
    if (factor * v[x] != v[i]) continue;
    if (attained) {
      differentiable = 0;  // a tie: the extremum has a kink here
      continue;
    }
    attained = true;
    adj[x] += factor * a;
  }
}

void ReverseDifferentiator::propagatePiecewise(std::uint64_t i, double a) {
  const std::vector<double>& v = *values;
  const std::uint64_t xs = dff->operand(i, 0);
  const std::uint64_t ys = dff->operand(i, 1);
  const double x = v[dff->operand(i, 2)];
  const std::uint64_t m = dff->nbCoefs(xs);
  if (std::isnan(x) || std::isinf(x) || m == 0) {
    differentiable = 0;
    return;
  }
  const double* X = dff->firstCoef(xs);
  const double* Y = dff->firstCoef(ys);
  const auto [k, j] = piecewisePiece(X, m, x);
  if (!(X[k] < x && x < X[j])) differentiable = 0;
  const double width = X[j] == X[k] ? 1.0 : X[j] - X[k];
  (*adjoints)[dff->operand(i, 2)] += (Y[j] - Y[k]) / width * a;
}

void ReverseDifferentiator::propagateExternalCall(std::uint64_t i, double a) {
  const std::vector<double>& v = *values;
  std::vector<double>& adj = *adjoints;
  const std::uint64_t n = dff->nbOperands(i);
  callArguments.resize(n - 1);
  for (std::uint64_t k = 1; k < n; ++k) callArguments[k - 1] = v[dff->operand(i, k)];
  callGradient.assign(n - 1, 0.0);
  dff->externalFunction(dff->operand(i, 0)).gradient(callArguments, callGradient);
  if (callGradient.size() != n - 1) {
    // A callable that resized its output gave no usable derivative.
    differentiable = 0;
    return;
  }
  for (std::uint64_t k = 1; k < n; ++k) adj[dff->operand(i, k)] += a * callGradient[k - 1];
}

}  // namespace vorlan
