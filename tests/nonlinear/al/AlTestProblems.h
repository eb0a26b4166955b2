// Small smooth problems for the augmented-Lagrangian tests, written out by
// hand: value, gradient, constraint values and Jacobian, and the dense
// Hessian of the weighted Lagrangian.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nonlinear/al/AlSmoothModel.h"

namespace vorlan::al_test {

// Drives the solver from plain callbacks, with no expression graph behind the model. hsProblems
// fills Problem values, a FunctionModel takes one by value, and the solver's virtual calls then
// end in the matching callback. Rows are ordered with the mE equalities (c = 0) first and the mI
// inequalities (c <= 0) after them, and Jacobian rows and multipliers w follow the same order.
// Hessian callbacks add to their output, so whoever owns the buffer zeroes it beforehand.
struct Problem {
  std::string name;
  int n = 0;
  int mE = 0;
  int mI = 0;
  // Each holds n entries; a missing bound is an infinity of the right sign.
  std::vector<double> lower, upper, start;
  std::function<double(const double*)> f;
  std::function<void(const double*, double*)> grad;
  // c(x) into c; Jacobian row-major m x n into J.
  std::function<void(const double*, double*)> cons;
  // Row k starts at J[k * n]. The model zeroes J before the call, so a callback may write the
  // nonzero entries alone.
  std::function<void(const double*, double*)> jac;
  // Adds w0 H_f + sum w_k H_k, full n x n.
  std::function<void(const double*, double, const double*, double*)> hess;
  // out += (w0 H_f + sum w_k H_k) v, for problems too large for `hess`.
  std::function<void(const double*, double, const double*, const double*, double*)> hessProd;
  double optimum = 0.0;
};

class FunctionModel final : public AlSmoothModel {
public:
  // The setup calls belong in this body: during the base constructor p_ does not exist yet and
  // virtual calls would not reach the overrides below.
  FunctionModel(const NlpParameters* params, Problem problem, bool boundsAsRows = false)
      : AlSmoothModel(params), p_(std::move(problem)) {
    setBoundsAsRows(boundsAsRows);
    initRecords();
  }
  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return p_.n; }
  std::int32_t nbVariables() const override { return p_.n; }
  std::int32_t nbEqualities() const override { return p_.mE; }
  std::int32_t nbInequalities() const override { return p_.mI; }
  std::int64_t constraintSize() const override { return p_.mE + p_.mI; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return p_.lower; }
  const std::vector<double>& upperBounds() const override { return p_.upper; }
  double objectiveLowerBound() const override { return -INFINITY; }
  double objectiveUpperBound() const override { return INFINITY; }
  // Either Hessian callback is enough. With neither, as in a problem that sets just f and grad,
  // the model reports no second derivatives.
  bool isQuadratizable() const override { return static_cast<bool>(p_.hess) || static_cast<bool>(p_.hessProd); }
  double objectiveConstant() const override { return 0.0; }

  double objectiveValue(const double* x) override { return p_.f(x); }
  void objectiveGradientAt(const double* x, double* g) override { p_.grad(x, g); }
  void constraintValues(const double* x, double* c) override { p_.cons(x, c); }
  // Evaluates the whole Jacobian for a single row, which is cheap enough at these sizes. The
  // pattern depends on x: hs006 at x[0] = 0 has J = (0, 10), so its row holds just {1, 10}.
  void constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) override {
    const int m = p_.mE + p_.mI;
    jac_.assign(static_cast<std::size_t>(m * p_.n), 0.0);
    p_.jac(x, jac_.data());
    row.clear();
    for (int j = 0; j < p_.n; ++j) {
      const double a = jac_[static_cast<std::size_t>(k * p_.n + j)];
      if (a != 0.0) row.push_back({j, a});
    }
  }
  // Accumulates into out on both paths, so earlier contents of out stay in the sum.
  void lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                double* out) override {
    if (p_.hessProd) {
      p_.hessProd(x, w0, w, v, out);
      return;
    }
    // The dense fallback needs n * n doubles: 128 bytes for n = 4, but 800 MB for n = 10000, hence
    // hessProd for large problems.
    const std::size_t n = static_cast<std::size_t>(p_.n);
    dense_.assign(n * n, 0.0);
    p_.hess(x, w0, w, dense_.data());
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) out[i] += dense_[i * n + j] * v[j];
    }
  }
  // Needs hess itself: with hessProd alone the empty function throws std::bad_function_call.
  void lagrangianHessianDense(const double* x, double w0, const double* w, double* out) override {
    p_.hess(x, w0, w, out);
  }

  const Problem& problem() const { return p_; }

private:
  Problem p_;
  // Scratch reused between calls, so one model must not be evaluated from two threads at once.
  std::vector<double> jac_, dense_;
};

// Tests pick problems by position (0 is hs071, 2 hs035, 3 hs028, 4 hs001), so new ones go at the
// end. The list is built afresh on each call, and a test may alter its copy.
inline std::vector<Problem> hsProblems() {
  const double inf = INFINITY;
  std::vector<Problem> list;
  {
    Problem p;  // HS071
    p.name = "hs071";
    p.n = 4, p.mE = 1, p.mI = 1;
    // The start violates the equality: 1 + 25 + 25 + 1 - 40 = 12, while the inequality is exactly
    // active, 25 - 25 = 0. The outer-limit test relies on an infeasible start.
    p.lower.assign(4, 1.0), p.upper.assign(4, 5.0), p.start = {1, 5, 5, 1};
    p.f = [](const double* x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; };
    p.grad = [](const double* x, double* g) {
      g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
      g[1] = x[0] * x[3];
      g[2] = x[0] * x[3] + 1;
      g[3] = x[0] * (x[0] + x[1] + x[2]);
    };
    p.cons = [](const double* x, double* c) {
      c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40.0;
      // The product must be at least 25, negated to fit the c <= 0 form; the Jacobian and Hessian
      // terms of this row carry the same minus sign.
      c[1] = 25.0 - x[0] * x[1] * x[2] * x[3];
    };
    p.jac = [](const double* x, double* J) {
      for (int j = 0; j < 4; ++j) J[j] = 2 * x[j];
      J[4] = -x[1] * x[2] * x[3], J[5] = -x[0] * x[2] * x[3], J[6] = -x[0] * x[1] * x[3],
      J[7] = -x[0] * x[1] * x[2];
    };
    p.hess = [](const double* x, double w0, const double* w, double* H) {
      // Takes each pair i <= j once and mirrors it; a diagonal entry is added a single time, or it
      // would count double.
      const auto add = [H](int i, int j, double v) {
        H[i * 4 + j] += v;
        if (i != j) H[j * 4 + i] += v;
      };
      add(0, 0, w0 * 2 * x[3]);
      add(0, 1, w0 * x[3]), add(0, 2, w0 * x[3]), add(0, 3, w0 * (2 * x[0] + x[1] + x[2]));
      add(1, 3, w0 * x[0]), add(2, 3, w0 * x[0]);
      for (int j = 0; j < 4; ++j) add(j, j, w[0] * 2);
      add(0, 1, -w[1] * x[2] * x[3]), add(0, 2, -w[1] * x[1] * x[3]), add(0, 3, -w[1] * x[1] * x[2]);
      add(1, 2, -w[1] * x[0] * x[3]), add(1, 3, -w[1] * x[0] * x[2]), add(2, 3, -w[1] * x[0] * x[1]);
    };
    p.optimum = 17.0140172891519;
    list.push_back(p);
  }
  {
    Problem p;  // HS006
    p.name = "hs006";
    p.n = 2, p.mE = 1, p.mI = 0;
    p.lower.assign(2, -inf), p.upper.assign(2, inf), p.start = {-1.2, 1.0};
    p.f = [](const double* x) { return (1 - x[0]) * (1 - x[0]); };
    p.grad = [](const double* x, double* g) { g[0] = -2 * (1 - x[0]), g[1] = 0; };
    p.cons = [](const double* x, double* c) { c[0] = 10 * (x[1] - x[0] * x[0]); };
    p.jac = [](const double* x, double* J) { J[0] = -20 * x[0], J[1] = 10; };
    // The row is linear in x[1], so only H[0] is touched: 2 from the objective and -20 from the
    // row.
    p.hess = [](const double*, double w0, const double* w, double* H) { H[0] += 2 * w0 - 20 * w[0]; };
    p.optimum = 0.0;
    list.push_back(p);
  }
  {
    Problem p;  // HS035
    p.name = "hs035";
    p.n = 3, p.mE = 0, p.mI = 1;
    p.lower.assign(3, 0.0), p.upper.assign(3, inf), p.start = {0.5, 0.5, 0.5};
    p.f = [](const double* x) {
      return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
             2 * x[0] * x[1] + 2 * x[0] * x[2];
    };
    p.grad = [](const double* x, double* g) {
      g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
      g[1] = -6 + 4 * x[1] + 2 * x[0];
      g[2] = -4 + 2 * x[2] + 2 * x[0];
    };
    p.cons = [](const double* x, double* c) { c[0] = x[0] + x[1] + 2 * x[2] - 3; };
    p.jac = [](const double*, double* J) { J[0] = 1, J[1] = 1, J[2] = 2; };
    p.hess = [](const double*, double w0, const double*, double* H) {
      // The objective is quadratic and the row linear, so the Hessian depends on neither x nor w.
      const double h[9] = {4, 2, 2, 2, 4, 0, 2, 0, 2};
      for (int i = 0; i < 9; ++i) H[i] += w0 * h[i];
    };
    // Reached at (4/3, 7/9, 4/9), where the row is active: 4/3 + 7/9 + 8/9 = 3.
    p.optimum = 1.0 / 9.0;
    list.push_back(p);
  }
  {
    Problem p;  // HS028
    p.name = "hs028";
    p.n = 3, p.mE = 1, p.mI = 0;
    p.lower.assign(3, -inf), p.upper.assign(3, inf), p.start = {-4, 1, 1};
    p.f = [](const double* x) { return (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]); };
    p.grad = [](const double* x, double* g) {
      g[0] = 2 * (x[0] + x[1]);
      g[1] = 2 * (x[0] + x[1]) + 2 * (x[1] + x[2]);
      g[2] = 2 * (x[1] + x[2]);
    };
    p.cons = [](const double* x, double* c) { c[0] = x[0] + 2 * x[1] + 3 * x[2] - 1; };
    p.jac = [](const double*, double* J) { J[0] = 1, J[1] = 2, J[2] = 3; };
    p.hess = [](const double*, double w0, const double*, double* H) {
      // Singular: (1, -1, 1) is in its null space. The row makes the minimiser (0.5, -0.5, 0.5)
      // unique; a test that drops the row has a whole line of minimisers.
      const double h[9] = {2, 2, 0, 2, 4, 2, 0, 2, 2};
      for (int i = 0; i < 9; ++i) H[i] += w0 * h[i];
    };
    p.optimum = 0.0;
    list.push_back(p);
  }
  {
    Problem p;  // HS001
    p.name = "hs001";
    p.n = 2, p.mE = 0, p.mI = 0;
    // The bound on x[1] is inactive at the minimiser (1, 1), so the optimum is the unconstrained
    // one.
    p.lower = {-inf, -1.5}, p.upper = {inf, inf}, p.start = {-2, 1};
    p.f = [](const double* x) {
      return 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1 - x[0]) * (1 - x[0]);
    };
    p.grad = [](const double* x, double* g) {
      g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
      g[1] = 200 * (x[1] - x[0] * x[0]);
    };
    // Does nothing instead of staying unset, because calling an empty std::function throws even
    // when there are no rows.
    p.cons = [](const double*, double*) {};
    p.jac = [](const double*, double*) {};
    p.hess = [](const double* x, double w0, const double*, double* H) {
      // Can be negative, for example 2 - 400 = -398 at (0, 1), so Newton methods meet indefinite
      // Hessians here.
      H[0] += w0 * (1200 * x[0] * x[0] - 400 * x[1] + 2);
      H[1] += w0 * -400 * x[0];
      H[2] += w0 * -400 * x[0];
      H[3] += w0 * 200;
    };
    p.optimum = 0.0;
    list.push_back(p);
  }
  return list;
}

}  // namespace vorlan::al_test
