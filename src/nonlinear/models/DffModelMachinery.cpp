// The shared machinery of the DFF models.
//
// The convexity test looks at the exact forms of the polynomial nodes only:
// a form of degree at most 2 is convex when its (constant) Hessian is
// positive semidefinite. Cheap tests come first: diagonal signs and 2x2
// principal minors refute, diagonal dominance (Gershgorin) proves; only
// the undecided forms pay for a sparse LDL^T factorization of the matrix
// shifted by a small multiple of the identity, whose pivots are its
// inertia.
#include "nonlinear/models/DffModelMachinery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/linalg/IpmLinearSolver.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {

namespace {

using T = DffNodeType;

// Slack of the semidefiniteness tests, on the matrix Q of x^T Q x.
constexpr double kDefinitenessSlack = 1.5e-8;

// Tells whether a row is written a >= b or a > b. The row values, the row signs and the curvature
// test all branch on this one answer, so they agree on the orientation.
bool isReversedInequality(int type) { return type == dffCode(T::Geq) || type == dffCode(T::Gt); }

// The comparison with zero is exact: a stored term whose coefficient cancelled to 0 does not
// count, but one of 1e-12 does.
bool hasNonZeroQuadraticTerm(const QuadraticExpression& form) {
  return std::any_of(form.quadraticTerms.begin(), form.quadraticTerms.end(),
                     [](const QuadraticExpression::QuadraticTerm& q) { return q.coefficient != 0.0; });
}

// The symmetric matrix Q of a quadratic part (Q_ii = c for (i, i, c), Q_ij =
// c / 2 for (i, j, c)) over the variables it uses, numbered locally by
// increasing variable.
struct LocalMatrix {
  struct OffDiagonal {
    std::int32_t row;  // row < col
    std::int32_t col;
    double value;
  };
  std::vector<std::uint64_t> variables;
  // Holds an entry for each variable in use, 0 for one that appears in products only, so that its
  // size is the order of the matrix.
  std::vector<double> diagonal;
  std::vector<OffDiagonal> offDiagonal;
};

// For 2 x4^2 + 3 x4 x9 the variables are {4, 9}, the diagonal is {2, 0} and the one off-diagonal
// entry is (0, 1, 1.5). The local numbering keeps the matrix as small as the variables the form
// really uses.
LocalMatrix localMatrix(const std::vector<QuadraticExpression::QuadraticTerm>& terms) {
  QuadraticExpression merged;
  merged.quadraticTerms = terms;
  merged.normalize();
  LocalMatrix m;
  for (const auto& q : merged.quadraticTerms) {
    m.variables.push_back(q.i);
    m.variables.push_back(q.j);
  }
  std::sort(m.variables.begin(), m.variables.end());
  m.variables.erase(std::unique(m.variables.begin(), m.variables.end()), m.variables.end());
  m.diagonal.assign(m.variables.size(), 0.0);
  // The search always finds v, because both variables of every merged term were put in the sorted
  // list above.
  const auto local = [&](std::uint64_t v) {
    return static_cast<std::int32_t>(std::lower_bound(m.variables.begin(), m.variables.end(), v) -
                                     m.variables.begin());
  };
  for (const auto& q : merged.quadraticTerms) {
    const std::int32_t i = local(q.i);
    if (q.i == q.j) {
      m.diagonal[static_cast<std::size_t>(i)] += q.coefficient;
    } else {
      m.offDiagonal.push_back({i, local(q.j), q.coefficient / 2});
    }
  }
  return m;
}

// Diagonal signs, then every 2x2 principal minor Q_ii Q_jj - Q_ij^2 >= -slack.
// Once the diagonal has one sign a pair with Q_ij = 0 has a non-negative
// minor, so only the stored pairs are checked.
bool passesMinorTest(const LocalMatrix& m, bool concave) {
  for (double d : m.diagonal) {
    if (d != 0.0 && (concave ? d > 0.0 : d < 0.0)) return false;
  }
  for (const auto& e : m.offDiagonal) {
    // The product of two diagonal entries of the same sign is nonnegative, so one formula serves
    // the convex and the concave test. With diagonal 2 and 0 and an off-diagonal 1.5 the minor is
    // -2.25, which refutes both.
    const double minor = m.diagonal[static_cast<std::size_t>(e.row)] * m.diagonal[static_cast<std::size_t>(e.col)] -
                         e.value * e.value;
    // Written as a negated >= so that a NaN minor fails the test.
    if (!(minor >= -kDefinitenessSlack)) return false;
  }
  return true;
}

// By Gershgorin's theorem each eigenvalue lies within a row's off-diagonal sum of that row's
// diagonal entry. For x^2 + xy + y^2 each row gives 1 - 0.5 = 0.5, so no eigenvalue is negative. A
// false result leaves the question open: it does not refute.
bool diagonalDominance(const LocalMatrix& m, bool concave) {
  std::vector<double> offSums(m.diagonal.size(), 0.0);
  for (const auto& e : m.offDiagonal) {
    offSums[static_cast<std::size_t>(e.row)] += std::fabs(e.value);
    offSums[static_cast<std::size_t>(e.col)] += std::fabs(e.value);
  }
  for (std::size_t i = 0; i < m.diagonal.size(); ++i) {
    const bool ok = concave ? m.diagonal[i] + offSums[i] <= kDefinitenessSlack
                            : m.diagonal[i] - offSums[i] >= -kDefinitenessSlack;
    if (!ok) return false;
  }
  return true;
}

bool diagonalDominanceConvex(const LocalMatrix& m) { return diagonalDominance(m, false); }
bool diagonalDominanceConcave(const LocalMatrix& m) { return diagonalDominance(m, true); }

// Factorizes Q + slack I (Q - slack I for the concave test) and reads the
// inertia from the pivots.
bool shiftedFactorizationIsSemidefinite(const LocalMatrix& m, bool concave, const DffModelContext& context) {
  const std::size_t k = m.diagonal.size();
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> cols;
  std::vector<double> values;
  rows.reserve(k + m.offDiagonal.size());
  cols.reserve(k + m.offDiagonal.size());
  values.reserve(k + m.offDiagonal.size());
  // The shift moves a zero eigenvalue of a semidefinite matrix off zero, towards the accepted
  // sign, so rounding in the factorization is less likely to turn it into a pivot of the wrong
  // sign.
  const double shift = concave ? -kDefinitenessSlack : kDefinitenessSlack;
  // Every diagonal position is entered, zeros included, because the shift applies to all of them.
  for (std::size_t i = 0; i < k; ++i) {
    rows.push_back(static_cast<std::int32_t>(i));
    cols.push_back(static_cast<std::int32_t>(i));
    values.push_back(m.diagonal[i] + shift);
  }
  for (const auto& e : m.offDiagonal) {
    rows.push_back(e.row);
    cols.push_back(e.col);
    values.push_back(e.value);
  }
  IpmLinearSolver solver;
  // Declared after the solver it points to, so it is destroyed before it.
  StopCallback<void> hook(&solver, StopCallback<void>::Predicate(context.shouldStop));
  LinearSolverOptions options;
  options.computeInertia = true;
  LinearSolverInfo info;
  const std::int32_t status = solver.factorize(static_cast<std::int64_t>(values.size()), rows.data(), cols.data(),
                                               values.data(), static_cast<std::int32_t>(k), &info, options);
  // A factorization that does not succeed decides nothing, and the form then counts as not proven
  // semidefinite.
  if (status != kLinearSolverSuccess) return false;
  // By Sylvester's law of inertia the pivots have the same signs as the eigenvalues of the shifted
  // matrix, so having none of the wrong sign settles the question.
  return concave ? info.nbPositive == 0 : info.nbNegative == 0;
}

}  // namespace

// Compares bytes, not numbers: 0.0 against -0.0 is a miss and costs one more computation, while a
// NaN with the same bits is a hit. An empty cache never hits, and with n = 0 memcmp is not called,
// so x may then be null.
bool DffPointCache::hits(const double* x, std::size_t n) const noexcept {
  if (!point_ || point_->size() != n) return false;
  return n == 0 || std::memcmp(point_->data(), x, n * sizeof(double)) == 0;
}

void DffPointCache::store(const double* x, std::size_t n) {
  if (!point_) point_.emplace();
  point_->assign(x, x + n);
}

// Only the addresses of the point and the parameters are kept here, so both must outlive the
// machinery.
DffModelMachinery::DffModelMachinery(DffSolution& point, const NlpParameters& parameters)
    : params(&parameters),
      solution(&point),
      evaluator(parameters, point),
      differentiator(point),
      quadratizator(point, parameters) {
  evaluator.ownerFlag = 1;
}

std::size_t DffModelMachinery::nbVariables() const noexcept { return static_cast<std::size_t>(dff().nbVariables); }

bool DffModelMachinery::hasObjective() const noexcept { return dff().nbObjectives > 0; }

double DffModelMachinery::objectiveSign() const noexcept {
  // Testing for an objective first keeps minimizeObjective[0] from being read when there is none;
  // the sign is then 1.
  return hasObjective() && !dff().minimizeObjective[0] ? -1.0 : 1.0;
}

// x is indexed by variable position, and d.variables maps it to the node. A hit skips both the
// writing and the evaluation, so the variables' values must not be changed elsewhere between
// calls.
void DffModelMachinery::setPoint(const double* x) {
  const std::size_t n = nbVariables();
  if (valuesCache.hits(x, n)) return;
  valuesCache.store(x, n);
  const LightDff& d = dff();
  for (std::size_t j = 0; j < n; ++j) solution->values[d.variables[j]] = x[j];
  evaluator.evaluate();
}

double DffModelMachinery::objectiveValue() const {
  if (!hasObjective()) return 0.0;
  return objectiveSign() * solution->values[dff().objectives[0]];
}

// Reads the values left by the last evaluation, so setPoint must have run for the point of
// interest.
double DffModelMachinery::equalityValue(std::size_t i) const {
  const LightDff& d = dff();
  const std::uint64_t node = d.equalities[i];
  return solution->values[d.firstOperand(node)] - solution->values[d.secondOperand(node)];
}

double DffModelMachinery::inequalityValue(std::size_t i) const {
  const LightDff& d = dff();
  const std::uint64_t node = d.inequalities[i];
  const double a = solution->values[d.firstOperand(node)];
  const double b = solution->values[d.secondOperand(node)];
  // For 3 >= 5 this gives 5 - 3 = 2, positive and hence violated, as 5 <= 3 would.
  return isReversedInequality(d.nodeType(node)) ? b - a : a - b;
}

double DffModelMachinery::inequalitySign(std::size_t i) const {
  return isReversedInequality(dff().nodeType(dff().inequalities[i])) ? -1.0 : 1.0;
}

// Reverse differentiation: the objective's adjoint is seeded with its sign and the backward pass
// leaves the gradient in the solution's adjoints. The values are set first, even when the gradient
// is cached, so that values and adjoints both belong to x on return.
void DffModelMachinery::computeGradient(const double* x) {
  setPoint(x);
  const std::size_t n = nbVariables();
  if (gradientCache.hits(x, n)) return;
  gradientCache.store(x, n);
  // Clears what the previous point left; without an objective nothing is seeded afterwards.
  std::fill(solution->adjoints.begin(), solution->adjoints.end(), 0.0);
  if (hasObjective()) solution->adjoints[dff().objectives[0]] = objectiveSign();
  differentiator.backward();
}

int DffModelMachinery::refreshSecondOrder(const double* x) {
  setPoint(x);
  const std::size_t n = nbVariables();
  // A repeated point returns the stored code, so the caller sees the same result as from the
  // refresh that really ran.
  if (secondOrderCache.hits(x, n)) return lastRefreshResult;
  secondOrderCache.store(x, n);
  lastRefreshResult = quadratizator.refresh();
  return lastRefreshResult;
}

// Takes the linear coefficients of the forms as the rows' first derivatives, so refreshSecondOrder
// must have run at the current point. Entries are appended to what `out` already holds.
void DffModelMachinery::appendJacobian(SparseTripletMatrix& out) const {
  const LightDff& d = dff();
  const std::size_t mE = static_cast<std::size_t>(d.nbEqualities);
  for (std::size_t i = 0; i < mE; ++i) {
    for (const auto& t : quadratizator.equalityForms[i]->linearTerms) {
      out.add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(t.variable), t.coefficient);
    }
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.nbInequalities); ++i) {
    const double sign = inequalitySign(i);
    // Inequalities follow the equalities: with 3 equalities, inequality 0 is row 3.
    const auto row = static_cast<std::int32_t>(mE + i);
    for (const auto& t : quadratizator.inequalityForms[i]->linearTerms) {
      out.add(row, static_cast<std::int32_t>(t.variable), sign * t.coefficient);
    }
  }
}

// The multipliers apply to rows in the <= 0 orientation, so the row's sign goes into the weight: a
// >= b with multiplier 2 adds its form with weight -2. The offset lets the caller keep the
// inequality multipliers somewhere other than right after the equalities.
void DffModelMachinery::appendLagrangianHessian(const double* y, std::size_t inequalityOffset,
                                                SparseTripletMatrix& out) const {
  const LightDff& d = dff();
  if (hasObjective() && quadratizator.objectiveForm != nullptr) {
    appendHessianTerms(*quadratizator.objectiveForm, objectiveSign(), out);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.nbEqualities); ++i) {
    appendHessianTerms(*quadratizator.equalityForms[i], y[i], out);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.nbInequalities); ++i) {
    appendHessianTerms(*quadratizator.inequalityForms[i], inequalitySign(i) * y[inequalityOffset + i], out);
  }
}

// Copies the bounds in the order of setPoint's x. A later change of the graph's bounds shows here
// only after another call.
void DffModelMachinery::fillBounds() {
  const LightDff& d = dff();
  lower.clear();
  upper.clear();
  lower.reserve(d.variables.size());
  upper.reserve(d.variables.size());
  for (std::uint64_t node : d.variables) {
    lower.push_back(d.lower[node]);
    upper.push_back(d.upper[node]);
  }
}

void appendHessianTerms(const QuadraticExpression& form, double weight, SparseTripletMatrix& out) {
  for (const auto& q : form.quadraticTerms) {
    // With weight 2, 3 x^2 gives 12 on the diagonal and 3 x y gives 6, entered once and not
    // mirrored.
    const double value = q.i == q.j ? 2 * q.coefficient * weight : q.coefficient * weight;
    out.add(static_cast<std::int32_t>(q.i), static_cast<std::int32_t>(q.j), value);
  }
}

// True means proven convex; false also covers a disabled quadratizator, exact forms not yet
// computed, a requested stop and an undecided form. The degrees are checked before any exact form
// is read, since only polynomials of low enough degree have a usable one.
bool convexityTest(const NodeQuadratizator& quadratizator, double tolerance, const DffModelContext& context) {
  if (!quadratizator.enabled || !quadratizator.exactPassDone) return false;
  if (context.stopRequested()) return false;
  const LightDff& d = *quadratizator.dff;
  // Status 0 is accepted as the answer, without looking at a single form.
  if (d.convexityStatus == 0) return true;
  const bool strict = quadratizator.linearOnly != 0;
  const int largest = strict ? 1 : 2;
  for (std::uint64_t c : d.constraints) {
    if (quadratizator.degrees[c] > largest) return false;
  }
  if (d.nbObjectives > 0) {
    const std::uint64_t objective = d.objectives[0];
    if (quadratizator.degrees[objective] > largest) return false;
    // Maximising is convex when the objective is concave, hence the negated flag.
    if (!quadraticFormIsConvex(quadratizator.exactForm(objective), d.nbVariables, !d.minimizeObjective[0], tolerance,
                               context)) {
      return false;
    }
  }
  for (std::uint64_t e : d.equalities) {
    // An equality must be affine, as a curved one does not in general bound a convex set. The
    // tolerance is not applied here, unlike for inequalities.
    if (hasNonZeroQuadraticTerm(quadratizator.exactForm(e))) return false;
  }
  for (std::uint64_t i : d.inequalities) {
    const QuadraticExpression& form = quadratizator.exactForm(i);
    if (!hasNonZeroQuadraticTerm(form)) continue;
    // x >= y^2 has the form x - y^2, whose only matrix entry is -1: it must be concave for the row
    // to be convex.
    if (!quadraticFormIsConvex(form, d.nbVariables, isReversedInequality(d.nodeType(i)), tolerance, context)) {
      return false;
    }
  }
  return true;
}

bool quadraticFormIsConvex(const QuadraticExpression& form, std::uint64_t nbVariables, bool concave,
                           double tolerance, const DffModelContext& context) {
  if (form.quadraticTerms.empty() || nbVariables == 0) return true;
  const double n = static_cast<double>(nbVariables);
  // With n = 10 there are 55 possible terms, so the form counts as nearly dense from 50 terms on.
  // The minor test then runs before the filtering below, to refute early.
  const bool nearlyDense = static_cast<double>(form.quadraticTerms.size()) > 0.9 * n * (n + 1) / 2;
  if (nearlyDense && !passesMinorTest(localMatrix(form.quadraticTerms), concave)) return false;

  // Negligible terms go (the constant and the linear part do not bear on
  // convexity); what stays is the matrix over the variables it reads.
  std::vector<QuadraticExpression::QuadraticTerm> kept;
  for (const auto& q : form.quadraticTerms) {
    // The negated comparison keeps a NaN coefficient instead of dropping it as negligible.
    if (!(std::fabs(q.coefficient) < tolerance)) kept.push_back(q);
  }
  const LocalMatrix m = localMatrix(kept);
  if (m.variables.empty()) return true;

  // Take three variables with diagonal 1 and every off-diagonal 0.6: dominance fails (1 - 1.2 =
  // -0.2), the minors pass (1 - 0.36 = 0.64), and the factorization decides. The eigenvalues are
  // 2.2 and 0.4 twice, so the form is convex.
  if (concave ? diagonalDominanceConcave(m) : diagonalDominanceConvex(m)) return true;
  if (!nearlyDense && !passesMinorTest(m, concave)) return false;
  return shiftedFactorizationIsSemidefinite(m, concave, context);
}

}  // namespace vorlan
