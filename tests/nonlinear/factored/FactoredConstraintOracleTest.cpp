// Oracles for the relations of the factored model, one table of relation
// kinds shared by every check so that each new kind joins them all:
// - propagation soundness: random boxes are propagated (bounds under
//   rounding toward +infinity, as the search runs it, and signs); every
//   exactly feasible point drawn inside the original box must lie inside
//   the propagated box, and a box with a feasible point must stay
//   consistent;
// - relaxation validity: every row a relation writes holds at feasible
//   points of the box it was written for;
// - derivatives: gradients and Hessians equal central finite differences
//   of the residual, and every storage form of the derivatives (triples,
//   dense, sparse values through a pattern, products, accumulators) agrees
//   with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/BilinearRelation.h"
#include "nonlinear/factored/FactoredConstraint.h"
#include "nonlinear/factored/FactoredDomain.h"
#include "nonlinear/factored/PiecewiseRelation.h"
#include "nonlinear/factored/SparsityPattern.h"
#include "nonlinear/minlp/RelaxationRowLists.h"

namespace vorlan {
namespace factored_constraint_oracle_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Rng = std::mt19937_64;

struct Box {
  std::vector<double> lo, hi;
  std::vector<bool> integer, nonzero;
};

double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// v rounded to 20 significant bits: products of two such numbers are exact.
double snap(double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  int e = 0;
  const double m = std::frexp(v, &e);
  return std::ldexp(std::round(std::ldexp(m, 20)), e - 20);
}

std::string boxText(const Box& box) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < box.lo.size(); ++v) {
    out << "x" << v << " [" << box.lo[v] << ", " << box.hi[v] << "]" << (box.integer[v] ? " int" : "")
        << (box.nonzero[v] ? " nonzero" : "") << "; ";
  }
  return out.str();
}

std::string pointText(const std::vector<double>& point) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < point.size(); ++v) out << "x" << v << " = " << point[v] << "; ";
  return out.str();
}

std::unique_ptr<FactoredDomain> makeDomain(const Box& box) {
  auto d = std::make_unique<FactoredDomain>();
  d->lowerBounds = box.lo;
  d->upperBounds = box.hi;
  d->integer = box.integer;
  d->nonzero = box.nonzero;
  return d;
}

Box boxOf(const FactoredDomain& d) { return {d.lowerBounds, d.upperBounds, d.integer, d.nonzero}; }

bool inBox(const Box& box, const std::vector<double>& point) {
  for (std::size_t v = 0; v < point.size(); ++v) {
    const double x = point[v];
    if (!(box.lo[v] <= x && x <= box.hi[v])) return false;
    if (box.integer[v] && x != std::round(x)) return false;
    if (box.nonzero[v] && x == 0) return false;
  }
  return true;
}

// The part of a variable's range that values are drawn from.
struct Range {
  double lo, hi;
};
Range drawRange(const Box& box, std::uint64_t v) { return {std::max(box.lo[v], -1024.0), std::min(box.hi[v], 1024.0)}; }

// A value of variable v inside [a, b] (an end now and then), snapped, or
// rounded for an integer variable; NaN when [a, b] is empty.
double drawValue(const Box& box, std::uint64_t v, double a, double b, Rng& rng) {
  a = std::max(a, drawRange(box, v).lo);
  b = std::min(b, drawRange(box, v).hi);
  if (!(a <= b)) return std::numeric_limits<double>::quiet_NaN();
  double x = chance(rng, 0.1) ? (chance(rng, 0.5) ? a : b) : uniform(rng, a, b);
  x = box.integer[v] ? std::round(x) : snap(x);
  return x;
}

// One random interval: finite, touching 0, half-infinite, free, a point or
// wide; integer variables get integer ends.
void randomInterval(Rng& rng, double& lo, double& hi, bool integer) {
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  double a = snap(uniform(rng, -8, 8)), b = snap(uniform(rng, -8, 8));
  if (a > b) std::swap(a, b);
  switch (kind) {
    case 0:
    case 1:
    case 2:
      lo = a, hi = b;
      break;
    case 3:
      lo = 0, hi = std::fabs(b) + 0.5;
      break;
    case 4:
      lo = -std::fabs(a) - 0.5, hi = 0;
      break;
    case 5:
      lo = a, hi = kInf;
      break;
    case 6:
      lo = -kInf, hi = b;
      break;
    case 7:
      lo = -kInf, hi = kInf;
      break;
    case 8:
      lo = hi = chance(rng, 0.5) ? 0.0 : a;
      break;
    default:
      lo = -1000, hi = 1000;
      break;
  }
  if (integer) {
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi) hi = lo;
  }
}

struct RelationKind {
  std::string name;
  std::uint64_t nbVariables;
  std::function<std::unique_ptr<FactoredConstraint>()> make;
  // A random box; finite asks for finite bounds only.
  std::function<Box(Rng&, bool finite)> randomBox;
  // A point satisfying the relation exactly, inside the box; false when the
  // draw failed.
  std::function<bool(const Box&, Rng&, std::vector<double>&)> drawFeasible;
};

// z = x * y over variables (x, y, z) = roles.
struct BilinearRoles {
  std::uint64_t x, y, z;
};

Box bilinearBox(Rng& rng, bool finite, BilinearRoles r) {
  Box box{std::vector<double>(3), std::vector<double>(3), std::vector<bool>(3), std::vector<bool>(3)};
  for (const std::uint64_t v : {r.x, r.y}) {
    box.integer[v] = chance(rng, 0.2);
    box.nonzero[v] = chance(rng, 0.15);
    do {
      randomInterval(rng, box.lo[v], box.hi[v], box.integer[v]);
    } while (finite && !(std::isfinite(box.lo[v]) && std::isfinite(box.hi[v])));
  }
  box.integer[r.z] = chance(rng, 0.15);
  const int zKind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (zKind < 5) {
    // Around the product of a point of the factor box, so that the result
    // box cuts into the factors' range.
    const double x0 = drawValue(box, r.x, -kInf, kInf, rng);
    const double y0 = drawValue(box, r.y, -kInf, kInf, rng);
    const double z0 = std::isnan(x0) || std::isnan(y0) ? 0.0 : x0 * y0;
    const double w = std::fabs(z0) + 1;
    box.lo[r.z] = z0 - uniform(rng, 0, 0.5) * w;
    box.hi[r.z] = z0 + uniform(rng, 0, 0.5) * w;
  } else if (zKind == 5) {
    box.lo[r.z] = box.hi[r.z] = 0;
  } else {
    do {
      randomInterval(rng, box.lo[r.z], box.hi[r.z], false);
    } while (finite && !(std::isfinite(box.lo[r.z]) && std::isfinite(box.hi[r.z])));
  }
  if (box.integer[r.z]) {
    box.lo[r.z] = std::ceil(box.lo[r.z]);
    box.hi[r.z] = std::max(box.lo[r.z], std::floor(box.hi[r.z]));
  }
  return box;
}

bool drawBilinear(const Box& box, Rng& rng, std::vector<double>& point, BilinearRoles r) {
  point.assign(3, 0.0);
  const int strategy = std::uniform_int_distribution<int>(0, 2)(rng);
  double x = 0, y = 0;
  if (strategy == 0) {
    x = drawValue(box, r.x, -kInf, kInf, rng);
    y = drawValue(box, r.y, -kInf, kInf, rng);
  } else {
    // One factor first, the other inside the quotient of the result box.
    const std::uint64_t first = strategy == 1 ? r.x : r.y, second = strategy == 1 ? r.y : r.x;
    const double f = drawValue(box, first, -kInf, kInf, rng);
    if (std::isnan(f)) return false;
    double a = -kInf, b = kInf;
    if (f != 0) {
      a = box.lo[r.z] / f;
      b = box.hi[r.z] / f;
      if (f < 0) std::swap(a, b);
    }
    const double s = drawValue(box, second, a, b, rng);
    (strategy == 1 ? x : y) = f;
    (strategy == 1 ? y : x) = s;
  }
  if (std::isnan(x) || std::isnan(y)) return false;
  point[r.x] = x;
  point[r.y] = y;
  point[r.z] = x * y;
  return std::fma(x, y, -point[r.z]) == 0 && inBox(box, point);
}

RelationKind bilinearKind(const std::string& name, BilinearRoles r) {
  return {name, 3, [r] { return std::make_unique<BilinearRelation>(r.z, r.x, r.y); },
          [r](Rng& rng, bool finite) { return bilinearBox(rng, finite, r); },
          [r](const Box& box, Rng& rng, std::vector<double>& point) { return drawBilinear(box, rng, point, r); }};
}

// y = f(x) for a piecewise-linear f over variables (x, y) = roles. The
// breakpoints are small integers whose differences are powers of two and
// the values small dyadic numbers, so that f is exact at many points;
// `integral` says that an integer x gives an integer y.
struct PiecewiseRoles {
  std::uint64_t x, y;
};
struct PiecewiseShape {
  std::vector<double> breakpoints, values;
  bool integral = false;
};

// s = a + b exactly.
bool exactSum(double a, double b, double s) {
  const double z = s - a;
  return (a - (s - z)) + (b - z) == 0;
}

// f(x) computed as the relation computes it, when that value is exact.
bool exactPiecewiseValue(const PiecewiseShape& shape, double x, double& y) {
  const PiecewiseLinearFunction f(shape.breakpoints, shape.values);
  y = f.evaluate(x);
  if (!std::isfinite(y)) return false;
  const std::vector<double>& bp = shape.breakpoints;
  for (std::size_t i = 0; i < bp.size(); ++i) {
    if (bp[i] == x) return true;  // a value of the table
  }
  std::size_t i = 0;
  while (!(bp[i] < x && x < bp[i + 1])) ++i;
  const double a = bp[i], b = bp[i + 1], fa = shape.values[i], fb = shape.values[i + 1];
  const double d = fb - fa, dx = x - a, db = b - a, p = d * dx, q = p / db;
  return exactSum(fb, -fa, d) && exactSum(x, -a, dx) && exactSum(b, -a, db) && std::fma(d, dx, -p) == 0 &&
         std::fma(q, db, -p) == 0 && exactSum(q, fa, y);
}

Box piecewiseBox(Rng& rng, bool finite, PiecewiseRoles r, const PiecewiseShape& shape) {
  Box box{std::vector<double>(2), std::vector<double>(2), std::vector<bool>(2), std::vector<bool>(2)};
  box.integer[r.x] = chance(rng, 0.2);
  box.nonzero[r.x] = chance(rng, 0.1);
  do {
    randomInterval(rng, box.lo[r.x], box.hi[r.x], box.integer[r.x]);
  } while (finite && !(std::isfinite(box.lo[r.x]) && std::isfinite(box.hi[r.x])));
  box.integer[r.y] = shape.integral && box.integer[r.x] && chance(rng, 0.7);
  const PiecewiseLinearFunction f(shape.breakpoints, shape.values);
  if (std::uniform_int_distribution<int>(0, 9)(rng) < 6) {
    // Around the value at a point of the argument's box.
    const double x0 = drawValue(box, r.x, shape.breakpoints.front(), shape.breakpoints.back(), rng);
    const double y0 = std::isnan(x0) ? 0.0 : f.evaluate(x0);
    const double w = std::fabs(y0) + 1;
    box.lo[r.y] = snap(y0 - uniform(rng, 0, 0.6) * w);
    box.hi[r.y] = snap(y0 + uniform(rng, 0, 0.6) * w);
  } else {
    do {
      randomInterval(rng, box.lo[r.y], box.hi[r.y], false);
    } while (finite && !(std::isfinite(box.lo[r.y]) && std::isfinite(box.hi[r.y])));
  }
  if (box.integer[r.y]) {
    box.lo[r.y] = std::ceil(box.lo[r.y]);
    box.hi[r.y] = std::max(box.lo[r.y], std::floor(box.hi[r.y]));
  }
  return box;
}

// x drawn in the box (a breakpoint now and then), or y first and x where a
// segment crosses it; the point counts when f is exact there.
bool drawPiecewise(const Box& box, Rng& rng, std::vector<double>& point, PiecewiseRoles r,
                   const PiecewiseShape& shape) {
  point.assign(2, 0.0);
  const std::vector<double>& bp = shape.breakpoints;
  double x;
  const int strategy = std::uniform_int_distribution<int>(0, 9)(rng);
  if (strategy < 4) {
    x = drawValue(box, r.x, bp.front(), bp.back(), rng);
  } else if (strategy < 6) {
    x = bp[std::uniform_int_distribution<std::size_t>(0, bp.size() - 1)(rng)];
  } else {
    const Range yr = drawRange(box, r.y);
    if (!(yr.lo <= yr.hi)) return false;
    const double y = chance(rng, 0.1) ? (chance(rng, 0.5) ? yr.lo : yr.hi) : uniform(rng, yr.lo, yr.hi);
    const std::size_t i = std::uniform_int_distribution<std::size_t>(0, bp.size() - 2)(rng);
    const double y0 = shape.values[i], y1 = shape.values[i + 1];
    if (!(std::min(y0, y1) <= y && y <= std::max(y0, y1)) || bp[i] == bp[i + 1] || y0 == y1) return false;
    x = bp[i] + (bp[i + 1] - bp[i]) * (y0 - y) / (y0 - y1);
    x = box.integer[r.x] ? std::round(x) : snap(x);
  }
  if (std::isnan(x)) return false;
  double y = 0;
  if (!exactPiecewiseValue(shape, x, y)) return false;
  point[r.x] = x;
  point[r.y] = y;
  return inBox(box, point);
}

RelationKind piecewiseKind(const std::string& name, PiecewiseRoles r, const PiecewiseShape& shape) {
  return {name, 2,
          [r, shape]() -> std::unique_ptr<FactoredConstraint> {
            return std::make_unique<PiecewiseRelation>(r.y, r.x, shape.breakpoints, shape.values);
          },
          [r, shape](Rng& rng, bool finite) { return piecewiseBox(rng, finite, r, shape); },
          [r, shape](const Box& box, Rng& rng, std::vector<double>& point) {
            return drawPiecewise(box, rng, point, r, shape);
          }};
}

// Kinds whose propagateSigns has no rule to apply.
const std::set<std::string> kindsWithoutSignRules = {
    "piecewise convex", "piecewise concave", "piecewise mixed with a rising jump",
    "piecewise with a falling jump, result first"};

std::vector<RelationKind> relationKinds() {
  return {
      bilinearKind("bilinear z = x0 * x1", {0, 1, 2}),
      bilinearKind("bilinear with factors given in decreasing order", {2, 0, 1}),
      piecewiseKind("piecewise convex", {0, 1}, {{-8, -4, -2, 0, 1, 3, 4, 8}, {10, 2, 0, 0, 1, 5, 8, 24}, true}),
      piecewiseKind("piecewise concave", {0, 1},
                    {{-8, -4, -2, 0, 1, 3, 4, 8}, {-10, -2, 0, 0, -1, -5, -8, -24}, true}),
      piecewiseKind("piecewise mixed with a rising jump", {0, 1},
                    {{-8, -4, -2, 0, 0, 1, 3, 4, 8}, {0, 4, -2, 1, 3, 3, -1, 0, 0}, false}),
      piecewiseKind("piecewise with a falling jump, result first", {1, 0},
                    {{-6, -2, -2, 2, 6}, {1, -3, 2, 2, -0.5}, false}),
  };
}

// Draws up to `wanted` feasible points of the box (a bounded number of
// attempts) and hands each to `check`, which answers false to stop.
std::uint64_t forFeasiblePoints(const RelationKind& kind, const Box& box, Rng& rng, std::uint64_t wanted,
                                const std::function<bool(const std::vector<double>&)>& check) {
  std::vector<double> point;
  std::uint64_t found = 0;
  for (std::uint64_t attempt = 0; attempt < 20 * wanted && found < wanted; ++attempt) {
    if (!kind.drawFeasible(box, rng, point)) continue;
    ++found;
    if (!check(point)) break;
  }
  return found;
}

// Every feasible point of the original box lies in the propagated one.
bool checkSound(const RelationKind& kind, const std::string& what, const Box& original, const FactoredDomain& after,
                Rng& rng, std::uint64_t& pointsChecked) {
  const Box propagated = boxOf(after);
  bool sound = true;
  pointsChecked += forFeasiblePoints(kind, original, rng, 1000, [&](const std::vector<double>& point) {
    if (!after.consistent || !inBox(propagated, point)) {
      ADD_FAILURE() << kind.name << ", " << what << ": feasible point " << pointText(point) << "cut off.\n  box "
                    << boxText(original) << "\n  after " << boxText(propagated)
                    << (after.consistent ? "" : "(inconsistent)");
      sound = false;
    }
    return sound;
  });
  return sound;
}

bool changed(const Box& a, const FactoredDomain& b) {
  return !b.consistent || a.lo != b.lowerBounds || a.hi != b.upperBounds;
}

TEST(FactoredConstraintOracleTest, PropagationKeepsEveryFeasiblePoint) {
  for (const RelationKind& kind : relationKinds()) {
    Rng rng(20261220);
    std::uint64_t points = 0, tightened = 0, signsTightened = 0, inconsistent = 0;
    const int boxes = 400;
    for (int b = 0; b < boxes; ++b) {
      const Box box = kind.randomBox(rng, false);
      const auto bounds = makeDomain(box);
      const auto signs = makeDomain(box);
      const std::unique_ptr<FactoredConstraint> relation = kind.make();
      {
        RoundingModeGuard upward(RoundingModeGuard::kUpward);
        for (int round = 0; round < 4 && bounds->consistent; ++round) relation->tightenBounds(*bounds);
      }
      relation->propagateSigns(*signs);
      tightened += changed(box, *bounds);
      signsTightened += changed(box, *signs);
      inconsistent += !bounds->consistent;
      if (!checkSound(kind, "tightenBounds", box, *bounds, rng, points)) break;
      if (!checkSound(kind, "propagateSigns", box, *signs, rng, points)) break;
    }
    // The oracle must have had something to check.
    EXPECT_GT(points, 200000u) << kind.name;
    EXPECT_GT(tightened, boxes / 4u) << kind.name;
    if (!kindsWithoutSignRules.count(kind.name)) {
      EXPECT_GT(signsTightened, boxes / 20u) << kind.name;
    }
    EXPECT_GT(inconsistent, 0u) << kind.name;
  }
}

double rowSlack(const std::vector<double>& point, const Relax2& row, double& magnitude) {
  const double a = row.firstCoef * point[row.firstVar], b = row.secondCoef * point[row.secondVar];
  magnitude = std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(row.constant)});
  return a + b + row.constant;
}

double rowSlack(const std::vector<double>& point, const Relax3& row, double& magnitude) {
  const double a = row.firstCoef * point[row.firstVar], b = row.secondCoef * point[row.secondVar];
  const double c = row.thirdCoef * point[row.thirdVar];
  magnitude = std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(row.constant)});
  return a + b + c + row.constant;
}

template <class Row>
bool rowsHold(const std::vector<Row>& rows, const std::vector<double>& point, std::string& failure) {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double magnitude = 0;
    const double slack = rowSlack(point, rows[k], magnitude);
    if (!(slack <= 1e-9 * magnitude)) {
      std::ostringstream out;
      out << "row " << k << " has value " << slack;
      failure = out.str();
      return false;
    }
  }
  return true;
}

TEST(FactoredConstraintOracleTest, RelaxationRowsHoldAtFeasiblePoints) {
  for (const RelationKind& kind : relationKinds()) {
    Rng rng(777);
    std::uint64_t points = 0;
    for (int b = 0; b < 300; ++b) {
      const Box box = kind.randomBox(rng, true);
      const auto domain = makeDomain(box);
      const std::unique_ptr<FactoredConstraint> relation = kind.make();
      RelaxationRowLists lists;
      relation->reserveRelaxation(lists, *domain);
      relation->addRelaxationRows(lists, *domain);
      relation->addBoundRelaxationRows(lists, *domain);
      ASSERT_EQ(lists.staticRelax2Count, lists.staticRelax2.size()) << kind.name << ": " << boxText(box);
      ASSERT_EQ(lists.boundRelax2Count, lists.boundRelax2.size()) << kind.name << ": " << boxText(box);
      ASSERT_EQ(lists.staticRelax3Count, lists.staticRelax3.size()) << kind.name << ": " << boxText(box);
      ASSERT_EQ(lists.boundRelax3Count, lists.boundRelax3.size()) << kind.name << ": " << boxText(box);
      bool ok = true;
      points += forFeasiblePoints(kind, box, rng, 1000, [&](const std::vector<double>& point) {
        std::string failure;
        ok = rowsHold(lists.staticRelax2, point, failure) && rowsHold(lists.boundRelax2, point, failure) &&
             rowsHold(lists.staticRelax3, point, failure) && rowsHold(lists.boundRelax3, point, failure);
        if (!ok) ADD_FAILURE() << kind.name << ": " << failure << " at " << pointText(point) << "\n  box " << boxText(box);
        return ok;
      });
      if (!ok) break;
    }
    EXPECT_GT(points, 100000u) << kind.name;
  }
}

// Each McCormick row is tight at three corners of the factor box: the
// under-estimators z >= Uy x + Ux y - Ux Uy and z >= Ly x + Lx y - Lx Ly
// leave out (Lx, Ly) and (Ux, Uy) respectively, the over-estimators
// z <= Ly x + Ux y - Ux Ly and z <= Uy x + Lx y - Lx Uy leave out (Lx, Uy)
// and (Ux, Ly).
TEST(FactoredConstraintOracleTest, McCormickRowsAreTightAtTheBoxCorners) {
  Rng rng(4242);
  const BilinearRoles r{0, 1, 2};
  for (int b = 0; b < 500; ++b) {
    const Box box = bilinearBox(rng, true, r);
    const auto domain = makeDomain(box);
    BilinearRelation relation(r.z, r.x, r.y);
    RelaxationRowLists lists;
    relation.reserveRelaxation(lists, *domain);
    relation.addRelaxationRows(lists, *domain);
    relation.addBoundRelaxationRows(lists, *domain);
    const std::vector<Relax3>& rows = relation.binaryFactors ? lists.staticRelax3 : lists.boundRelax3;
    ASSERT_EQ(rows.size(), 4u);
    const double xs[2] = {box.lo[r.x], box.hi[r.x]}, ys[2] = {box.lo[r.y], box.hi[r.y]};
    // loose[k]: the corner (i, j) where row k need not be tight.
    const int loose[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          if (i == loose[k][0] && j == loose[k][1]) continue;
          std::vector<double> corner(3);
          corner[r.x] = xs[i];
          corner[r.y] = ys[j];
          corner[r.z] = xs[i] * ys[j];
          double magnitude = 0;
          const double slack = rowSlack(corner, rows[k], magnitude);
          EXPECT_LE(std::fabs(slack), 1e-12 * magnitude)
              << "row " << k << " at " << pointText(corner) << "\n  box " << boxText(box);
        }
      }
    }
  }
}

// Derivatives of the residual by central differences at random interior
// points, and every storage form checked against them.
struct DerivativeOracle {
  FactoredConstraint& relation;
  std::uint64_t n;

  std::vector<double> gradient(const std::vector<double>& p) {
    relation.evaluate(p);
    relation.computeDerivatives(p);
    std::vector<std::uint64_t> indices;
    std::vector<double> values;
    relation.getGradient(&indices, &values);
    std::vector<double> g(n, 0.0);
    for (std::size_t k = 0; k < indices.size(); ++k) g[indices[k]] += values[k];
    return g;
  }

  // Central differences of f along every coordinate.
  template <class F>
  std::vector<std::vector<double>> differences(const std::vector<double>& p, F f) {
    std::vector<std::vector<double>> columns;
    for (std::uint64_t i = 0; i < n; ++i) {
      const double h = 1e-5 * std::max(1.0, std::fabs(p[i]));
      std::vector<double> up = p, down = p;
      up[i] += h;
      down[i] -= h;
      const std::vector<double> a = f(up), b = f(down);
      std::vector<double> column(a.size());
      for (std::size_t k = 0; k < a.size(); ++k) column[k] = (a[k] - b[k]) / (up[i] - down[i]);
      columns.push_back(column);
    }
    return columns;
  }
};

std::vector<std::vector<double>> denseOf(const DenseMatrix& m) {
  std::vector<std::vector<double>> rows(m.dimension, std::vector<double>(m.dimension));
  for (std::uint64_t i = 0; i < m.dimension; ++i) {
    for (std::uint64_t j = 0; j < m.dimension; ++j) rows[i][j] = m.at(i, j);
  }
  return rows;
}

// The symmetric matrix of pattern entries and their sparse values (one
// triangle, diagonal at half value).
std::vector<std::vector<double>> fromPattern(const SparsityPattern& pattern, const std::vector<double>& values,
                                             std::uint64_t n) {
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < pattern.entries().size(); ++k) {
    const auto& e = pattern.entries()[k];
    if (e.row == e.column) {
      m[e.row][e.row] += 2 * values[k];
    } else {
      m[e.row][e.column] += values[k];
      m[e.column][e.row] += values[k];
    }
  }
  return m;
}

void expectNear(const std::vector<double>& a, const std::vector<double>& b, double tolerance, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_NEAR(a[k], b[k], tolerance * std::max(1.0, std::fabs(b[k]))) << what << ", entry " << k;
  }
}

void expectNear(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b,
                double tolerance, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); ++k) expectNear(a[k], b[k], tolerance, what + ", row " + std::to_string(k));
}

void checkDerivatives(const RelationKind& kind, const std::vector<double>& p, double w) {
  const std::unique_ptr<FactoredConstraint> relation = kind.make();
  const std::uint64_t n = kind.nbVariables;
  DerivativeOracle oracle{*relation, n};
  const std::string where = kind.name + " at " + pointText(p);

  const auto fdGradient = oracle.differences(p, [&](const std::vector<double>& q) {
    return std::vector<double>{relation->evaluate(q)};
  });
  const auto fdHessian = oracle.differences(p, [&](const std::vector<double>& q) { return oracle.gradient(q); });
  const std::vector<double> g = oracle.gradient(p);  // leaves the caches at p
  std::vector<std::vector<double>> h(n, std::vector<double>(n, 0.0));
  {
    std::vector<std::uint64_t> rows, columns;
    std::vector<double> values;
    relation->getHessian(&rows, &columns, &values);
    ASSERT_EQ(rows.size(), values.size()) << where;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_LE(rows[k], columns[k]) << where;
      h[rows[k]][columns[k]] += values[k];
      if (rows[k] != columns[k]) h[columns[k]][rows[k]] += values[k];
    }
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    EXPECT_NEAR(g[i], fdGradient[i][0], 1e-6 * std::max(1.0, std::fabs(g[i]))) << where << ": d/dx" << i;
    for (std::uint64_t j = 0; j < n; ++j) {
      EXPECT_NEAR(h[i][j], fdHessian[j][i], 1e-5 * std::max(1.0, std::fabs(h[i][j])))
          << where << ": d2/dx" << i << "dx" << j;
    }
  }

  std::vector<double> wg(n), wh(n * n), wgg(n * n);
  for (std::uint64_t i = 0; i < n; ++i) {
    wg[i] = w * g[i];
    for (std::uint64_t j = 0; j < n; ++j) {
      wh[i * n + j] = w * h[i][j];
      wgg[i * n + j] = w * g[i] * g[j];
    }
  }
  const auto asMatrix = [n](const std::vector<double>& flat) {
    std::vector<std::vector<double>> m(n);
    for (std::uint64_t i = 0; i < n; ++i) m[i].assign(flat.begin() + i * n, flat.begin() + (i + 1) * n);
    return m;
  };

  std::vector<double> plain(n, 0.0);
  relation->addScaledGradientUncompensated(plain, w);
  expectNear(plain, wg, 1e-14, where + ": uncompensated gradient");
  std::vector<CompensatedPair> acc(n);
  relation->addScaledGradient(acc, w);
  std::vector<double> sums(n);
  for (std::uint64_t i = 0; i < n; ++i) sums[i] = acc[i].sum + acc[i].error;
  expectNear(sums, wg, 1e-14, where + ": compensated gradient");
  std::set<std::uint64_t> support;
  std::vector<std::uint64_t> indices;
  relation->getGradient(&indices, nullptr);
  support.insert(indices.begin(), indices.end());
  EXPECT_EQ(support.size(), relation->nbVariables()) << where;

  DenseMatrix dense{n, std::vector<double>(n * n, 0.0)};
  relation->addScaledHessianDense(dense, w);
  expectNear(denseOf(dense), asMatrix(wh), 1e-14, where + ": dense Hessian");
  DenseMatrix penaltyDense{n, std::vector<double>(n * n, 0.0)};
  relation->addScaledPenaltyHessianDense(penaltyDense, w);
  expectNear(denseOf(penaltyDense), asMatrix(wgg), 1e-14, where + ": dense penalty Hessian");

  std::vector<double> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = 0.5 + static_cast<double>(i) * 1.25 - (i % 2 ? 3.0 : 0.0);
  std::vector<double> hv(n, 0.0), ggv(n, 0.0), product(n, 0.0), penaltyProduct(n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = 0; j < n; ++j) {
      hv[i] += wh[i * n + j] * v[j];
      ggv[i] += wgg[i * n + j] * v[j];
    }
  }
  relation->addScaledHessianProduct(v, product, w);
  expectNear(product, hv, 1e-13, where + ": Hessian product");
  relation->addScaledPenaltyHessianProduct(v, penaltyProduct, w);
  expectNear(penaltyProduct, ggv, 1e-13, where + ": penalty Hessian product");

  for (const bool penalty : {false, true}) {
    SparsityPattern pattern;
    if (penalty) {
      relation->addPenaltyHessianPattern(pattern);
    } else {
      relation->addHessianPattern(pattern);
    }
    const std::uint64_t entries = penalty ? relation->nbPenaltyHessianEntries() : relation->nbHessianEntries();
    ASSERT_EQ(pattern.entries().size(), entries) << where;
    std::vector<std::uint64_t> positions(entries);
    for (std::uint64_t k = 0; k < entries; ++k) positions[k] = k;
    std::vector<double> values(entries, 0.0);
    HessianValueCursor cursor{0, &positions, &values};
    if (penalty) {
      relation->addScaledPenaltyHessianValues(cursor, w);
    } else {
      relation->addScaledHessianValues(cursor, w);
    }
    EXPECT_EQ(cursor.entry, entries) << where;
    HessianValueCursor skipped{0, &positions, &values};
    if (penalty) {
      relation->skipPenaltyHessianValues(skipped);
    } else {
      relation->skipHessianValues(skipped);
    }
    EXPECT_EQ(skipped.entry, entries) << where;
    expectNear(fromPattern(pattern, values, n), asMatrix(penalty ? wgg : wh), 1e-14,
               where + (penalty ? ": sparse penalty Hessian" : ": sparse Hessian"));
  }
}

TEST(FactoredConstraintOracleTest, DerivativesMatchFiniteDifferences) {
  for (const RelationKind& kind : relationKinds()) {
    Rng rng(99);
    for (int t = 0; t < 200; ++t) {
      std::vector<double> p(kind.nbVariables);
      for (double& x : p) x = uniform(rng, -4, 4);
      checkDerivatives(kind, p, uniform(rng, -3, 3));
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace factored_constraint_oracle_test
}  // namespace vorlan
