// What the second-order models over a light DFF share: a point written into
// the DffSolution and evaluated once, the objective gradient by one reverse
// sweep, the local quadratic forms of the objective and the constraints
// refreshed once per point, the assembly of Jacobian rows and Hessian
// triplets from those forms, and the convexity test.
//
// Each of the three computations remembers the last point it ran at in a
// DffPointCache, so a solver asking for the value, the constraint rows, the
// gradient, the Jacobian and the Hessian at one point pays for one
// evaluation, one sweep and one refresh. The caches compare points byte for
// byte: -0.0 and 0.0 are different points, and a NaN equals only the same
// NaN bits. Writing the DffSolution from elsewhere at an unchanged point is
// not noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/NodeQuadratizator.h"
#include "nonlinear/dff/ReverseDifferentiator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

class LightDff;
struct NlpParameters;
struct QuadraticExpression;
struct SparseTripletMatrix;

// What the caller of a model factory lends it: the predicate asked whether
// to give up a long construction (an empty predicate never stops).
struct DffModelContext {
  std::function<bool()> shouldStop;

  bool stopRequested() const { return shouldStop && shouldStop(); }
};

// The last point of one computation.
class DffPointCache {
public:
  // True when a point of n values is stored and equals x byte for byte.
  bool hits(const double* x, std::size_t n) const noexcept;
  void store(const double* x, std::size_t n);
  void clear() noexcept { point_.reset(); }
  bool engaged() const noexcept { return point_.has_value(); }

private:
  std::optional<std::vector<double>> point_;
};

// The state of one DFF model. Points are arrays of nbVariables() values in
// the graph's `variables` order. The graph must have at most one objective.
class DffModelMachinery {
public:
  // Binds everything to the solution (and its graph) and the parameters;
  // the evaluator's owner flag is set, the caches are empty and `convex`
  // is absent.
  DffModelMachinery(DffSolution& point, const NlpParameters& parameters);

  const LightDff& dff() const noexcept { return *solution->dff; }
  std::size_t nbVariables() const noexcept;
  bool hasObjective() const noexcept;
  // +1 for a minimised objective, -1 for a maximised one (and without one).
  double objectiveSign() const noexcept;

  // Writes x into the variable nodes and evaluates the graph, unless x is
  // the point evaluated last.
  void setPoint(const double* x);
  // At the point set last: s * value of the objective node (0 without
  // objective); equality i as operand 0 - operand 1; inequality i in the
  // orientation h <= 0.
  double objectiveValue() const;
  double equalityValue(std::size_t i) const;
  double inequalityValue(std::size_t i) const;
  // +1 for Leq and Lt, -1 for Geq and Gt inequality rows.
  double inequalitySign(std::size_t i) const;

  // differentiator.gradient becomes the gradient of the objective (times
  // its sign) at x.
  void computeGradient(const double* x);
  // The quadratizator's forms of the objective and the constraints become
  // their local quadratic models at x (linear part: the gradient; quadratic
  // part: the second-order terms). Returns the quadratizator's result of
  // the refresh at x (remembered when x was cached).
  int refreshSecondOrder(const double* x);

  // Rows of the constraint gradients from the refreshed forms: row i for
  // equality i, row mE + i for inequality i in the <= orientation.
  void appendJacobian(SparseTripletMatrix& out) const;
  // The Hessian of f + sum y_i g_i + sum y_(offset + i) h_i from the
  // refreshed forms; y holds at least offset + mI entries and mE <= offset.
  void appendLagrangianHessian(const double* y, std::size_t inequalityOffset, SparseTripletMatrix& out) const;

  // Refills lower and upper from the current node bounds of the variables.
  void fillBounds();

  const NlpParameters* params;
  DffSolution* solution;
  DffEvaluator evaluator;
  ReverseDifferentiator differentiator;
  NodeQuadratizator quadratizator;
  std::vector<double> lower;
  std::vector<double> upper;
  // The result of the convexity test, once run.
  std::optional<std::uint8_t> convex;
  DffPointCache valuesCache;
  DffPointCache gradientCache;
  DffPointCache secondOrderCache;
  // Result of the last refresh that ran.
  int lastRefreshResult = NodeQuadratizator::kDone;
};

// Appends the second derivatives of weight * form: (i, i, 2 c w) for a
// diagonal term (i, i, c) and (i, j, c w) for i != j.
void appendHessianTerms(const QuadraticExpression& form, double weight, SparseTripletMatrix& out);

// Whether the objective and constraints of the quadratized graph are proven
// convex: a minimised objective convex (a maximised one concave), the
// equalities linear, Leq and Lt rows convex, Geq and Gt rows concave. Terms
// below `tolerance` in magnitude are ignored. The quadratizator's
// `linearOnly` switch asks for linear constraints and a linear objective.
// False when the quadratization is disabled or the context asks to stop.
bool convexityTest(const NodeQuadratizator& quadratizator, double tolerance, const DffModelContext& context);

// Whether the quadratic part of the form is positive semidefinite (negative
// semidefinite with concave), up to 1.5e-8, over a graph of nbVariables
// variables: sign and 2x2 minor checks, diagonal dominance, then an LDL^T
// factorization of the matrix shifted by 1.5e-8.
bool quadraticFormIsConvex(const QuadraticExpression& form, std::uint64_t nbVariables, bool concave,
                           double tolerance, const DffModelContext& context);

}  // namespace vorlan
