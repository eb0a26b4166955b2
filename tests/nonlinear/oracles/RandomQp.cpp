/*
 * Builds small QP and LP instances whose feasibility is known by construction, and evaluates
 * points against them. A generator seeds its own engine, draws bound shapes, lets feasibleSkeleton
 * place a point with bounds and rows around it, then fills in the costs and, for a QP, the
 * quadratic term. The infeasible and unbounded generators start from such an instance and add the
 * rows or the variable that spoil it. Adding, dropping or reordering a draw changes what a given
 * seed yields. Equality rows must stay ahead of inequality rows, since the row index alone tells
 * them apart.
 */
#include "nonlinear/oracles/RandomQp.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace vorlan {
namespace random_qp {

namespace detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Says which sides of a variable get a finite bound. The shapes are drawn ahead of the bound
// values because feasibleSkeleton needs them for the bounds and linearProgram needs them again for
// the cost signs.
enum class BoundShape { Boxed, LowerOnly, UpperOnly, Free };

double uniform(std::mt19937_64& rng, double low, double high) {
  // The distribution is built anew for each draw, so the engine holds the whole random state. The
  // standard fixes the engine's output but not the distribution's algorithm, so a seed may give
  // other instances with another standard library.
  return std::uniform_real_distribution<double>(low, high)(rng);
}

bool chance(std::mt19937_64& rng, double probability) { return uniform(rng, 0.0, 1.0) < probability; }

// A nonzero coefficient of magnitude 0.1 .. 2 and random sign.
double coefficient(std::mt19937_64& rng) {
  const double magnitude = uniform(rng, 0.1, 2.0);
  return chance(rng, 0.5) ? magnitude : -magnitude;
}

// Sparse random row over n columns with at least one entry.
std::vector<std::pair<std::int32_t, double>> randomRow(std::mt19937_64& rng, std::int32_t n, double density) {
  std::vector<std::pair<std::int32_t, double>> row;
  for (std::int32_t j = 0; j < n; ++j) {
    // The coefficient is drawn only on a hit, so the number of draws depends on the outcomes.
    if (chance(rng, density)) row.emplace_back(j, coefficient(rng));
  }
  // At low density every column can miss, and an empty row would constrain nothing. The fallback
  // needs n >= 1 for the range 0 .. n - 1 to be valid.
  if (row.empty()) {
    row.emplace_back(std::uniform_int_distribution<std::int32_t>(0, n - 1)(rng), coefficient(rng));
  }
  return row;
}

double dot(const std::vector<std::pair<std::int32_t, double>>& row, const std::vector<double>& x) {
  double sum = 0.0;
  for (const auto& [j, v] : row) sum += v * x[static_cast<std::size_t>(j)];
  return sum;
}

// Numbers the row by the size of b before the push, so its entries and its right-hand side share
// one index. The equality and inequality counts are left alone: keeping them in step is up to the
// caller.
void appendRow(RandomQp& qp, const std::vector<std::pair<std::int32_t, double>>& row, double rhs) {
  const std::int32_t index = static_cast<std::int32_t>(qp.b.size());
  for (const auto& [j, v] : row) qp.a.add(index, j, v);
  qp.b.push_back(rhs);
  qp.a.nbRows = static_cast<std::int64_t>(qp.b.size());
}

// Variables, interior point, bounds, rows around the interior point; no
// objective yet.
RandomQp feasibleSkeleton(std::mt19937_64& rng, const RandomQpShape& shape, const std::vector<BoundShape>& bounds) {
  assert(shape.n >= 1 && shape.equalities >= 0 && shape.inequalities >= 0);
  assert(shape.equalities < shape.n || shape.equalities == 0);
  RandomQp qp;
  qp.n = shape.n;
  qp.equalities = shape.equalities;
  qp.inequalities = shape.inequalities;
  const std::size_t n = static_cast<std::size_t>(shape.n);
  qp.interior.resize(n);
  qp.lower.assign(n, -kInfinity);
  qp.upper.assign(n, kInfinity);
  for (std::size_t j = 0; j < n; ++j) {
    const double x0 = uniform(rng, -2.0, 2.0);
    qp.interior[j] = x0;
    // Offsets of at least 0.5 keep x0 strictly inside: x0 = 1.0 with draws 0.5 and 2.0 gives the
    // box [0.5, 3.0].
    if (bounds[j] == BoundShape::Boxed || bounds[j] == BoundShape::LowerOnly) qp.lower[j] = x0 - uniform(rng, 0.5, 3.0);
    if (bounds[j] == BoundShape::Boxed || bounds[j] == BoundShape::UpperOnly) qp.upper[j] = x0 + uniform(rng, 0.5, 3.0);
  }
  qp.q.nbRows = qp.q.nbCols = shape.n;
  qp.a.nbCols = shape.n;
  for (std::int32_t i = 0; i < shape.equalities; ++i) {
    const auto row = randomRow(rng, shape.n, shape.density);
    // The right-hand side is the row's own value at x0, so the equality rows cannot contradict one
    // another, however many there are.
    appendRow(qp, row, dot(row, qp.interior));
  }
  for (std::int32_t i = 0; i < shape.inequalities; ++i) {
    const auto row = randomRow(rng, shape.n, shape.density);
    // The added draw is the slack at x0: a row worth 1.2 there with a draw of 0.3 becomes row.x <=
    // 1.5.
    appendRow(qp, row, dot(row, qp.interior) + uniform(rng, 0.1, 1.0));
  }
  return qp;
}

// Q = F^T F with F of random rank, plus a diagonal term of 0.5 .. 1.5 on
// every variable that lacks a finite lower or upper bound.
void fillConvexQ(std::mt19937_64& rng, RandomQp& qp, double density) {
  const std::int32_t n = qp.n;
  const std::int32_t rank = std::uniform_int_distribution<std::int32_t>(1, n)(rng);
  // Several rows of F can hit the same position, so the products are summed densely first and each
  // position is emitted once. Memory grows with n squared.
  std::vector<double> dense(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  auto at = [&](std::int32_t i, std::int32_t j) -> double& {
    return dense[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)];
  };
  for (std::int32_t r = 0; r < rank; ++r) {
    const auto row = randomRow(rng, n, density);
    for (const auto& [i, vi] : row) {
      // Adds the outer product of one row of F. The row (1, 2) adds 1, 2, 2, 4, stored below as
      // (0,0,1), (0,1,2), (1,1,4).
      for (const auto& [j, vj] : row) at(i, j) += vi * vj;
    }
  }
  for (std::int32_t j = 0; j < n; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    // Reads the bounds, so it must run after feasibleSkeleton. Along a direction d with F d = 0
    // the product F^T F has no curvature; without this term a variable with an open side could
    // follow it for ever.
    if (!std::isfinite(qp.lower[k]) || !std::isfinite(qp.upper[k])) at(j, j) += uniform(rng, 0.5, 1.5);
  }
  qp.q.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i; j < n; ++j) {
      if (at(i, j) != 0.0) qp.q.add(i, j, at(i, j));
    }
  }
}

std::vector<BoundShape> convexBoundShapes(std::mt19937_64& rng, std::int32_t n) {
  std::vector<BoundShape> shapes(static_cast<std::size_t>(n));
  for (BoundShape& shape : shapes) {
    const double u = uniform(rng, 0.0, 1.0);
    // Shares are 40% boxed and 20% for each other shape; u = 0.65 fails the first two tests and
    // gives UpperOnly.
    shape = u < 0.4 ? BoundShape::Boxed : u < 0.6 ? BoundShape::LowerOnly : u < 0.8 ? BoundShape::UpperOnly : BoundShape::Free;
  }
  return shapes;
}

std::vector<BoundShape> linearBoundShapes(std::mt19937_64& rng, std::int32_t n) {
  std::vector<BoundShape> shapes(static_cast<std::size_t>(n));
  for (BoundShape& shape : shapes) {
    const double u = uniform(rng, 0.0, 1.0);
    // Free is left out: with Q = 0, a free variable has no bound for its cost to point at.
    shape = u < 0.6 ? BoundShape::Boxed : u < 0.8 ? BoundShape::LowerOnly : BoundShape::UpperOnly;
  }
  return shapes;
}

RandomQp convexQp(std::mt19937_64& rng, const RandomQpShape& shape) {
  RandomQp qp = feasibleSkeleton(rng, shape, convexBoundShapes(rng, shape.n));
  fillConvexQ(rng, qp, shape.density);
  qp.c.resize(static_cast<std::size_t>(qp.n));
  for (double& cj : qp.c) cj = uniform(rng, -2.0, 2.0);
  qp.constant = uniform(rng, -5.0, 5.0);
  return qp;
}

// Q gets its dimensions from the skeleton but no entries, which is what isLinear() tests.
RandomQp linearProgram(std::mt19937_64& rng, const RandomQpShape& shape) {
  const std::vector<BoundShape> shapes = linearBoundShapes(rng, shape.n);
  RandomQp qp = feasibleSkeleton(rng, shape, shapes);
  qp.c.resize(static_cast<std::size_t>(qp.n));
  for (std::size_t j = 0; j < qp.c.size(); ++j) {
    // A one-sided variable's cost points at its bound: no direction of the
    // feasible set lowers the objective for ever.
    switch (shapes[j]) {
      case BoundShape::LowerOnly: qp.c[j] = uniform(rng, 0.1, 2.0); break;
      case BoundShape::UpperOnly: qp.c[j] = -uniform(rng, 0.1, 2.0); break;
      // Boxed variables land here; their range is finite, so either cost sign keeps the objective
      // bounded.
      default: qp.c[j] = uniform(rng, -2.0, 2.0); break;
    }
  }
  qp.constant = uniform(rng, -5.0, 5.0);
  return qp;
}

// Inserts an equality row after the existing ones (the inequality rows move
// down by one).
void insertEqualityRow(RandomQp& qp, const std::vector<std::pair<std::int32_t, double>>& row, double rhs) {
  // Renumber before adding the new entries, or they would be shifted too. With 2 equalities and 3
  // inequalities, rows 2, 3, 4 become 3, 4, 5 and the new row takes index 2, in b as well.
  for (std::int32_t& r : qp.a.rows) {
    if (r >= qp.equalities) ++r;
  }
  for (const auto& [j, v] : row) qp.a.add(qp.equalities, j, v);
  qp.b.insert(qp.b.begin() + qp.equalities, rhs);
  ++qp.equalities;
  // rowCount() reads the equality count, so this has to follow the increment.
  qp.a.nbRows = qp.rowCount();
}

void formatVector(std::string& out, const char* name, const std::vector<double>& values) {
  char buffer[64];
  out += name;
  out += " =";
  for (double v : values) {
    // 17 significant digits are enough to read a double back exactly, so a printed instance can be
    // reproduced.
    std::snprintf(buffer, sizeof buffer, " %.17g", v);
    out += buffer;
  }
  out += '\n';
}

void formatTriplets(std::string& out, const char* name, const SparseTripletMatrix& m) {
  char buffer[96];
  out += name;
  out += " =";
  for (std::size_t k = 0; k < m.entryCount(); ++k) {
    std::snprintf(buffer, sizeof buffer, " (%d,%d,%.17g)", m.rows[k], m.cols[k], m.values[k]);
    out += buffer;
  }
  out += '\n';
}

}  // namespace detail

double RandomQp::objective(std::span<const double> x) const {
  double sum = constant;
  for (std::size_t j = 0; j < c.size(); ++j) sum += c[j] * x[j];
  for (std::size_t k = 0; k < q.entryCount(); ++k) {
    const double term = q.values[k] * x[static_cast<std::size_t>(q.rows[k])] * x[static_cast<std::size_t>(q.cols[k])];
    // An off-diagonal entry stands for two equal halves, hence the full term: (0,1,4) at x = (1,
    // 2) adds 8, not 4.
    sum += q.rows[k] == q.cols[k] ? 0.5 * term : term;
  }
  return sum;
}

std::vector<double> RandomQp::rowActivities(std::span<const double> x) const {
  std::vector<double> activity(static_cast<std::size_t>(rowCount()), 0.0);
  for (std::size_t k = 0; k < a.entryCount(); ++k) {
    activity[static_cast<std::size_t>(a.rows[k])] += a.values[k] * x[static_cast<std::size_t>(a.cols[k])];
  }
  return activity;
}

double RandomQp::maxViolation(std::span<const double> x) const {
  const std::vector<double> activity = rowActivities(x);
  double worst = 0.0;
  for (std::int32_t i = 0; i < rowCount(); ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const double residual = activity[k] - b[k];
    // An equality is violated on either side, an inequality only above its right-hand side.
    worst = std::max(worst, i < equalities ? std::abs(residual) : std::max(0.0, residual));
  }
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    // An absent bound yields -infinity here for finite x, which never beats worst.
    worst = std::max({worst, lower[j] - x[j], x[j] - upper[j]});
  }
  return worst;
}

std::string RandomQp::describe() const {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%s: n = %d, equalities = %d, inequalities = %d, constant = %.17g\n",
                label.c_str(), n, equalities, inequalities, constant);
  std::string out = buffer;
  detail::formatTriplets(out, "Q (upper triangle)", q);
  detail::formatVector(out, "c", c);
  detail::formatTriplets(out, "A", a);
  detail::formatVector(out, "b", b);
  detail::formatVector(out, "lower", lower);
  detail::formatVector(out, "upper", upper);
  detail::formatVector(out, "interior", interior);
  return out;
}

RandomQp randomConvexQp(std::uint64_t seed, const RandomQpShape& shape) {
  std::mt19937_64 rng(seed);
  RandomQp qp = detail::convexQp(rng, shape);
  qp.label = "convex QP seed " + std::to_string(seed);
  return qp;
}

RandomQp randomLp(std::uint64_t seed, const RandomQpShape& shape) {
  std::mt19937_64 rng(seed);
  RandomQp qp = detail::linearProgram(rng, shape);
  qp.label = "LP seed " + std::to_string(seed);
  return qp;
}

RandomQp randomInfeasibleQp(std::uint64_t seed, const RandomQpShape& shape, bool linear) {
  std::mt19937_64 rng(seed);
  RandomQp qp = linear ? detail::linearProgram(rng, shape) : detail::convexQp(rng, shape);
  // The point x0 need not satisfy the rows added below, so it must not be offered as feasible.
  qp.interior.clear();
  const double gap = detail::uniform(rng, 0.5, 2.0);
  const auto row = detail::randomRow(rng, qp.n, shape.density);
  // An equality row needs finite bounds on its columns to be out of reach.
  bool boxed = true;
  for (const auto& [j, v] : row) {
    boxed = boxed && std::isfinite(qp.lower[static_cast<std::size_t>(j)]) &&
            std::isfinite(qp.upper[static_cast<std::size_t>(j)]);
  }
  // The coin is tossed only for a fully bounded row; otherwise reach could be infinite.
  if (boxed && detail::chance(rng, 0.5)) {
    double reach = 0.0;  // the largest value of row.x over the box
    for (const auto& [j, v] : row) {
      const std::size_t k = static_cast<std::size_t>(j);
      // A positive coefficient peaks at the upper bound, a negative one at the lower. For 2 x0 -
      // x1 with x0 in [0, 1] and x1 in [-1, 3], reach is 2 + 1 = 3; a gap of 0.5 then demands 3.5.
      reach += std::max(v * qp.lower[k], v * qp.upper[k]);
    }
    detail::insertEqualityRow(qp, row, reach + gap);
    qp.label = std::string(linear ? "infeasible LP" : "infeasible QP") + " (equality beyond the bounds) seed " +
               std::to_string(seed);
    return qp;
  }
  const double beta = detail::uniform(rng, -3.0, 3.0);
  std::vector<std::pair<std::int32_t, double>> negated = row;
  for (auto& entry : negated) entry.second = -entry.second;
  detail::appendRow(qp, row, beta);                 // row.x <= beta
  detail::appendRow(qp, negated, -(beta + gap));   // row.x >= beta + gap
  // appendRow does not count its rows. Both sit at the end, where the inequalities belong.
  qp.inequalities += 2;
  qp.label = std::string(linear ? "infeasible LP" : "infeasible QP") + " (contradictory inequalities) seed " +
             std::to_string(seed);
  return qp;
}

RandomQp randomUnboundedQp(std::uint64_t seed, const RandomQpShape& shape, bool linear) {
  assert(shape.n >= 2);
  std::mt19937_64 rng(seed);
  RandomQpShape inner = shape;
  inner.n = shape.n - 1;
  // Dropping a variable can break the rule that equalities stay below n: n = 6 with 5 equalities
  // becomes 5 with 4.
  inner.equalities = std::min(shape.equalities, inner.n - 1);
  RandomQp qp = linear ? detail::linearProgram(rng, inner) : detail::convexQp(rng, inner);
  // The last variable: free, in no row, no Q entry, a nonzero cost.
  ++qp.n;
  qp.q.nbRows = qp.q.nbCols = qp.n;
  qp.a.nbCols = qp.n;
  // Either sign works because the variable is free both ways: at cost 0.5, moving it to -1000
  // lowers the objective by 500.
  qp.c.push_back(detail::coefficient(rng));
  qp.lower.push_back(-detail::kInfinity);
  qp.upper.push_back(detail::kInfinity);
  // No row or bound limits this variable, so any value keeps the interior point feasible.
  qp.interior.push_back(0.0);
  qp.label = std::string(linear ? "unbounded LP" : "unbounded QP") + " seed " + std::to_string(seed);
  return qp;
}

const char* qpOracleStatusName(QpOracleStatus status) noexcept {
  switch (status) {
    case QpOracleStatus::Optimal: return "optimal";
    case QpOracleStatus::Infeasible: return "infeasible";
    case QpOracleStatus::Unbounded: return "unbounded";
    case QpOracleStatus::Other: return "other";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

}  // namespace random_qp
}  // namespace vorlan
