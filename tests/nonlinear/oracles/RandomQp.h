// Random quadratic programs for the interior-point tests and their oracles.
//
// The instance is stated as the interior-point models state it:
//   minimise   constant + c.x + 0.5 x.Q.x
//   subject to A_E x  = b_E         (the first `equalities` rows of A)
//              A_I x <= b_I         (the `inequalities` rows after them)
//              lower <= x <= upper  (+-infinity where a bound is absent)
// Q holds one triangle: entries with row <= column; an off-diagonal entry
// stands for itself and its mirror. Rows of A and of Q may repeat a position
// (consumers sum repeated positions); the generators never repeat one.
//
// The generators are seeded and deterministic. Feasible instances are built
// around a known point x0 (kept in `interior`): the equality rows hold at
// x0, every inequality row and every finite bound is slack there by at
// least 0.1. Their objective is bounded below on the feasible set: Q is
// positive definite on the variables that lack a finite lower or upper bound
// (a diagonal term of at least 0.5 for each), so every direction in which
// the feasible set recedes raises the objective. LPs (Q = 0) box their
// variables, or leave a variable one-sided with its cost pointing at its
// bound.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace random_qp {

struct RandomQp {
  std::int32_t n = 0;
  std::int32_t equalities = 0;    // m_E: rows 0 .. m_E - 1 of a
  std::int32_t inequalities = 0;  // m_I: rows m_E .. m_E + m_I - 1 of a
  SparseTripletMatrix q;          // n x n, entries with row <= column
  std::vector<double> c;          // n
  double constant = 0.0;
  SparseTripletMatrix a;          // (m_E + m_I) x n
  std::vector<double> b;          // m_E + m_I
  std::vector<double> lower;      // n, -infinity where absent
  std::vector<double> upper;      // n, +infinity where absent
  // A point strictly inside the inequalities and bounds and on the equality
  // rows (feasible instances); empty when the generator knows none.
  std::vector<double> interior;
  // What the instance was made to be, for messages ("convex QP seed 7", ...).
  std::string label;

  std::int32_t rowCount() const noexcept { return equalities + inequalities; }
  bool isLinear() const noexcept { return q.entryCount() == 0; }

  // constant + c.x + 0.5 x.Q.x.
  double objective(std::span<const double> x) const;
  // Row activities A x (m_E + m_I values).
  std::vector<double> rowActivities(std::span<const double> x) const;
  // Largest violation of a row or bound at x: |A_E x - b_E|, max(0, A_I x -
  // b_I), max(0, lower - x), max(0, x - upper); 0 for a feasible point.
  double maxViolation(std::span<const double> x) const;
  // Every number of the instance as text, for failure messages.
  std::string describe() const;
};

// Sizes of a generated instance. equalities must stay below n (the rows are
// then linearly independent with probability one); density is the share of
// nonzero entries of a row of A and of the factor F (each row gets at least
// one entry).
struct RandomQpShape {
  std::int32_t n = 6;
  std::int32_t equalities = 2;
  std::int32_t inequalities = 3;
  double density = 0.5;
};

// Convex QP: Q = F^T F (F random of random rank 1 .. n) plus the diagonal
// terms on the variables without two finite bounds; bounds around x0, some
// boxed, some one-sided, some free.
RandomQp randomConvexQp(std::uint64_t seed, const RandomQpShape& shape);

// LP (Q = 0) with bounded optimum: variables boxed or one-sided with their
// cost towards the bound, rows around x0 as above.
RandomQp randomLp(std::uint64_t seed, const RandomQpShape& shape);

// An instance whose rows contradict one another (one of: a pair of
// inequalities a.x <= beta and -a.x <= -beta - gap; an equality row whose
// value lies beyond what the bounds admit). linear: Q = 0, else a convex Q.
RandomQp randomInfeasibleQp(std::uint64_t seed, const RandomQpShape& shape, bool linear);

// A feasible instance with a free variable that appears in no row and has no
// entry in Q and a nonzero cost: the objective decreases without bound along
// it. linear: Q = 0, else a convex Q on the other variables.
RandomQp randomUnboundedQp(std::uint64_t seed, const RandomQpShape& shape, bool linear);

// Outcome of an oracle solve of a RandomQp.
enum class QpOracleStatus {
  Optimal,
  Infeasible,
  Unbounded,  // unbounded, or (Ipopt) iterates diverging
  Other,      // any other end: limits, numerical trouble, solver errors
};

const char* qpOracleStatusName(QpOracleStatus status) noexcept;

struct QpOracleResult {
  QpOracleStatus status = QpOracleStatus::Other;
  double objective = 0.0;  // constant included; meaningful when Optimal
  std::vector<double> x;   // n values when Optimal
  std::string detail;      // the solver's own status text
  int iterations = 0;      // the solver's iteration count where it gives one
};

}  // namespace random_qp
}  // namespace vorlan
