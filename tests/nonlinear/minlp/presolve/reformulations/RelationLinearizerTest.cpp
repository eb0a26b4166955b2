#include "nonlinear/minlp/presolve/reformulations/RelationLinearizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::RelationLinearizerTest {

using presolve_test_support::PresolveState;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-9;

using Builder = std::function<void(FactoredModel&)>;

// Removes the deleted relations, as the clean-up pass does after the action.
void dropDeleted(FactoredModel& m) {
  const auto binary = [](auto& relations) {
    std::erase_if(relations, [](const auto& r) { return r.argument == kDeletedIndex; });
  };
  binary(m.absRelations);
  binary(m.unaryRelations);
  binary(m.trigoRelations);
  binary(m.oddPowerRelations);
  binary(m.productRelations);
  binary(m.comparisonRelations);
  std::erase_if(m.minRelations, [](const MinRelation& r) { return r.result == kDeletedIndex; });
  std::erase_if(m.maxRelations, [](const MaxRelation& r) { return r.result == kDeletedIndex; });
  std::erase_if(m.bilinearRelations, [](const BilinearRelation& r) { return r.result == kDeletedIndex; });
}

// Two copies of one model: `original` untouched, `linear` after one run of
// the linearizer (deleted relations dropped).
struct Linearized {
  std::unique_ptr<PresolveState> original = std::make_unique<PresolveState>();
  std::unique_ptr<PresolveState> linear = std::make_unique<PresolveState>();
  std::uint64_t originalVariables = 0;
  std::uint64_t reductions = 0;
};

Linearized linearize(const Builder& build, bool full) {
  Linearized run;
  build(run.original->model);
  build(run.linear->model);
  run.originalVariables = run.original->model.nbVariables;
  RelationLinearizer action(full);
  action.apply(run.linear->start(), 0);
  run.reductions = action.reductions;
  dropDeleted(run.linear->model);
  return run;
}

// The grid values of variable v: every integer of its range for an integer
// variable, else the range by `step` and the extra values inside it.
std::vector<double> gridOf(const FactoredModel& m, std::uint64_t v, double step, const std::vector<double>& extras) {
  const double lo = m.domain.lowerBounds[v];
  const double hi = m.domain.upperBounds[v];
  std::vector<double> values;
  if (m.domain.integer[v]) {
    for (double k = std::ceil(lo); k <= hi; k += 1) values.push_back(k);
    return values;
  }
  for (double t = lo; t <= hi; t += step) values.push_back(t);
  values.push_back(hi);
  for (const double e : extras) {
    if (lo <= e && e <= hi) values.push_back(e);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::string describePoint(const std::vector<double>& point) {
  std::ostringstream out;
  out.precision(17);
  for (const double x : point) out << ' ' << x;
  return out.str();
}

// Calls visit(point) for every point of the product of the grids.
void forEachPoint(const std::vector<std::vector<double>>& grids, const std::function<void(std::vector<double>&)>& visit) {
  for (const auto& grid : grids) {
    if (grid.empty()) return;
  }
  std::vector<std::size_t> at(grids.size(), 0);
  std::vector<double> point(grids.size());
  while (true) {
    for (std::size_t i = 0; i < grids.size(); ++i) point[i] = grids[i][at[i]];
    visit(point);
    std::size_t i = 0;
    while (i < grids.size() && ++at[i] == grids[i].size()) at[i++] = 0;
    if (i == grids.size()) return;
  }
}

// Whether some integer values of the variables the linearizer added make
// `point` (the original variables) feasible for the linearized model.
bool liftable(FactoredModel& linear, const std::vector<double>& point, std::uint64_t originalVariables) {
  if (!linear.domain.consistent) return false;
  std::vector<std::vector<double>> added;
  for (std::uint64_t v = originalVariables; v < linear.nbVariables; ++v) added.push_back(gridOf(linear, v, 1, {}));
  std::vector<double> full = point;
  full.resize(linear.nbVariables);
  bool found = false;
  if (added.empty()) return isFeasiblePoint(linear, full, kTolerance);
  forEachPoint(added, [&](std::vector<double>& extra) {
    if (found) return;
    std::copy(extra.begin(), extra.end(), full.begin() + static_cast<std::ptrdiff_t>(originalVariables));
    found = isFeasiblePoint(linear, full, kTolerance);
  });
  return found;
}

// The grid of the original variables, checked point by point: feasible for
// the original model exactly when liftable into the linearized one (only
// "never gained" when `subsetOnly`). Feasible original points are also
// pushed forward through the records and must then be feasible for the
// linearized model. Returns the first failure, empty when none; counts the
// feasible original points into `feasible` when given.
std::string compareProjections(Linearized& run, double step, const std::vector<double>& extras, bool subsetOnly = false,
                               std::size_t* feasible = nullptr) {
  FactoredModel& original = run.original->model;
  FactoredModel& linear = run.linear->model;
  std::vector<std::vector<double>> grids;
  for (std::uint64_t v = 0; v < run.originalVariables; ++v) grids.push_back(gridOf(original, v, step, extras));
  std::string failure;
  forEachPoint(grids, [&](std::vector<double>& point) {
    if (!failure.empty()) return;
    const bool before = isFeasiblePoint(original, point, kTolerance);
    const bool after = liftable(linear, point, run.originalVariables);
    if (subsetOnly ? (after && !before) : (before != after)) {
      failure = "point" + describePoint(point) + (before ? " feasible" : " infeasible") + " before, " +
                (after ? "liftable" : "not liftable") + " after";
      return;
    }
    if (before && feasible != nullptr) ++*feasible;
    if (!before || subsetOnly) return;
    std::vector<double> carried = point;
    for (std::size_t r = 0; r < run.linear->postsolve.size(); ++r) run.linear->postsolve[r].presolve(carried);
    if (!isFeasiblePoint(linear, carried, kTolerance)) failure = "start" + describePoint(carried) + " carried infeasible";
  });
  return failure;
}

struct ProjectionCase {
  std::string name;
  bool full;
  Builder build;
  std::uint64_t reductions;
  double step = 0.5;
  std::vector<double> extras = {};
};

std::uint64_t binaryVar(FactoredModel& m) { return m.addIntVariable(0, 1); }

Builder unaryOfBinary(UnaryKind kind, double p) {
  return [kind, p](FactoredModel& m) {
    const std::uint64_t x = binaryVar(m);
    const std::uint64_t y = m.addFloatVariable(-1, 3);
    if (kind == UnaryKind::Power) {
      m.addPowerRelation(y, x, p);
    } else {
      m.addUnaryRelation(y, x, kind);
    }
  };
}

std::vector<double> unaryValues(UnaryKind kind, double p) {
  const auto code = static_cast<std::int16_t>(kind);
  return {UnaryRelation::forwardValue(code, 0, p), UnaryRelation::forwardValue(code, 1, p)};
}

Builder powerOfBinaryResult(double p, double lo, double hi) {
  return [p, lo, hi](FactoredModel& m) {
    const std::uint64_t x = m.addFloatVariable(lo, hi);
    const std::uint64_t y = binaryVar(m);
    m.addPowerRelation(y, x, p);
  };
}

Builder comparison(bool integer, double lo, double hi, std::uint16_t kind, double v) {
  return [=](FactoredModel& m) {
    const std::uint64_t x = integer ? m.addIntVariable(lo, hi) : m.addFloatVariable(lo, hi);
    const std::uint64_t z = binaryVar(m);
    m.addComparisonRelation(z, x, kind, v);
  };
}

Builder absOf(bool binary, double lo, double hi) {
  return [=](FactoredModel& m) {
    const std::uint64_t x = binary ? binaryVar(m) : m.addFloatVariable(lo, hi);
    const std::uint64_t y = m.addFloatVariable(-1, 6);
    m.addAbsRelation(y, x);
  };
}

// z = x * b over x in [lo, hi] (integer or not), b binary.
Builder bilinearWithBinary(bool integer, double lo, double hi) {
  return [=](FactoredModel& m) {
    const std::uint64_t x = integer ? m.addIntVariable(lo, hi) : m.addFloatVariable(lo, hi);
    const std::uint64_t b = binaryVar(m);
    const std::uint64_t z = m.addFloatVariable(-4, 6);
    m.addBilinearRelation(z, x, b);
  };
}

Builder productWithBinary(bool bothBinary, double c) {
  return [=](FactoredModel& m) {
    const std::uint64_t x = binaryVar(m);
    const std::uint64_t y = bothBinary ? binaryVar(m) : m.addFloatVariable(-3, 5);
    m.addProductRelation(x, y, c);
  };
}

// z = min or max of x1 in [0, 4], x2 in [1, 3] and the constant.
Builder extremum(bool min, double c, double zlo, double zhi) {
  return [=](FactoredModel& m) {
    const std::uint64_t x1 = m.addFloatVariable(0, 4);
    const std::uint64_t x2 = m.addFloatVariable(1, 3);
    const std::uint64_t z = m.addFloatVariable(zlo, zhi);
    if (min) {
      MinRelation r(z, {x1, x2}, c);
      m.addMinRelation(r);
    } else {
      MaxRelation r(z, {x1, x2}, c);
      m.addMaxRelation(r);
    }
  };
}

Builder trigoOfBinary(std::int16_t kind) {
  return [kind](FactoredModel& m) {
    const std::uint64_t x = binaryVar(m);
    const std::uint64_t y = m.addFloatVariable(-2, 2);
    m.addTrigoRelation(y, x, kind);
  };
}

std::vector<double> trigoValues() {
  std::vector<double> values;
  for (std::int16_t k = 0; k < 3; ++k) {
    values.push_back(TrigoRelation::forwardValue(k, 0));
    values.push_back(TrigoRelation::forwardValue(k, 1));
  }
  return values;
}

std::vector<ProjectionCase> projectionCases() {
  constexpr double minAbsent = kInf;
  constexpr double maxAbsent = -kInf;
  std::vector<ProjectionCase> cases = {
      {"odd power of a binary", false,
       [](FactoredModel& m) {
         const std::uint64_t x = binaryVar(m);
         const std::uint64_t y = m.addFloatVariable(-2, 2);
         m.addOddPowerRelation(y, x, 1);
       },
       1},
      {"cos of a binary", false, trigoOfBinary(TrigoRelation::kCos), 1, 0.5, trigoValues()},
      {"sin of a binary", false, trigoOfBinary(TrigoRelation::kSin), 1, 0.5, trigoValues()},
      {"tan of a binary", true, trigoOfBinary(TrigoRelation::kTan), 1, 0.5, trigoValues()},
      {"exp of a binary", false, unaryOfBinary(UnaryKind::Exp, 0), 1, 0.5, unaryValues(UnaryKind::Exp, 0)},
      {"sqrt of a binary", false, unaryOfBinary(UnaryKind::Sqrt, 0), 1, 0.5, unaryValues(UnaryKind::Sqrt, 0)},
      {"square of a binary", false, unaryOfBinary(UnaryKind::Square, 0), 1, 0.5, {}},
      {"power 2.5 of a binary", false, unaryOfBinary(UnaryKind::Power, 2.5), 1, 0.5, {}},
      {"binary square over [-1, 1]", false, powerOfBinaryResult(2, -1, 1), 1, 0.25},
      {"binary square over [-1, 0]", false, powerOfBinaryResult(2, -1, 0), 1, 0.25},
      {"binary square over [0, 1]", true, powerOfBinaryResult(2, 0, 1), 1, 0.25},
      {"binary cube over [-1, 1]", false, powerOfBinaryResult(3, -1, 1), 1, 0.25},
      {"binary cube over [-1, 0]", true, powerOfBinaryResult(3, -1, 0), 1, 0.25},
      {"binary fourth power over [-1, 1]", false, powerOfBinaryResult(4, -1, 1), 1, 0.25},
      {"binary square over [-2, 2] kept", true, powerOfBinaryResult(2, -2, 2), 0, 0.25},
      {"binary power 0 kept", true, powerOfBinaryResult(0, 0, 1), 0, 0.25},
      {"binary power -1 kept", true, powerOfBinaryResult(-1, 0, 1), 0, 0.25},
      {"abs of a binary", false, absOf(true, 0, 1), 1},
      {"abs of a sign-changing float", true, absOf(false, -3, 5), 1},
      {"abs of a nonnegative float", true, absOf(false, 1, 4), 1},
      {"abs of a nonpositive float", true, absOf(false, -4, -1), 1},
      {"abs of a sign-changing float, binary mode", false, absOf(false, -3, 5), 0},
      {"bilinear x b, x integer in [-3, 5]", true, bilinearWithBinary(true, -3, 5), 1},
      {"bilinear x b, x float in [-3, 5]", true, bilinearWithBinary(false, -3, 5), 1},
      {"bilinear x b, x in [0, 4]", true, bilinearWithBinary(false, 0, 4), 1},
      {"bilinear x b, x in [-3, 0]", true, bilinearWithBinary(false, -3, 0), 1},
      {"bilinear x b, x in [0, 0]", true, bilinearWithBinary(false, 0, 0), 1},
      {"bilinear of two binaries", true,
       [](FactoredModel& m) {
         const std::uint64_t x = binaryVar(m);
         const std::uint64_t y = binaryVar(m);
         const std::uint64_t z = m.addFloatVariable(-1, 2);
         m.addBilinearRelation(z, x, y);
       },
       1},
      {"bilinear, binary mode", false, bilinearWithBinary(false, -3, 5), 0},
      {"product of two binaries", false, productWithBinary(true, 0), 1},
      {"product binary times float", false, productWithBinary(false, 0), 1},
      {"product binary times float = 2", true, productWithBinary(false, 2), 1, 0.5},
      {"product of two binaries = 1", false, productWithBinary(true, 1), 1},
      {"product of two binaries = 3", false, productWithBinary(true, 3), 1},
      {"min of two, no constant", true, extremum(true, minAbsent, 0, 3), 1},
      {"min of two and 2", true, extremum(true, 2, 0, 3), 1},
      {"min of two and 0 = lo(z)", true, extremum(true, 0, 0, 3), 1},
      {"max of two, no constant", true, extremum(false, maxAbsent, 1, 4), 1},
      {"max of two and 2", true, extremum(false, 2, 0, 4), 1},
      {"max of two and 4 = hi(z)", true, extremum(false, 4, 1, 4), 1},
      {"min, binary mode", false, extremum(true, 2, 0, 3), 0},
  };
  // Comparisons of a binary operand against 0 and 1, in both modes.
  for (std::uint16_t kind = 0; kind < 3; ++kind) {
    for (const double v : {0.0, 1.0}) {
      cases.push_back({"binary x op " + std::to_string(v) + " kind " + std::to_string(kind), kind == 1,
                       comparison(true, 0, 1, kind, v), 1});
    }
  }
  // Integer operands: integral, fractional and nearly integral thresholds,
  // thresholds at and beyond the bounds.
  for (std::uint16_t kind = 0; kind < 3; ++kind) {
    for (const double v : {2.0, 2.5, -3.0, 7.0, 3.0000001, 2.9999999, 20.0, -10.0, 0.5}) {
      cases.push_back({"integer x op " + std::to_string(v) + " kind " + std::to_string(kind), true,
                       comparison(true, -3, 7, kind, v), 1});
    }
    cases.push_back({"integer x, binary mode, kind " + std::to_string(kind), false,
                     comparison(true, -3, 7, kind, 2.0), 0});
  }
  // Continuous operands over [0, 10]: inside, at either bound, beyond.
  for (std::uint16_t kind = 0; kind < 3; ++kind) {
    for (const double v : {2.5, 0.0, 10.0, -1.0, 12.0}) {
      cases.push_back({"float x op " + std::to_string(v) + " kind " + std::to_string(kind), true,
                       comparison(false, 0, 10, kind, v), 1, 0.25});
    }
  }
  return cases;
}

// Every rule, both modes: the linearized model's feasible set, projected on
// the original variables (new binaries enumerated), equals the relation's
// own over a grid, and a feasible start carried through the records stays
// feasible.
TEST(RelationLinearizerTest, ProjectionsMatchTheRelationsOverAGrid) {
  for (const ProjectionCase& c : projectionCases()) {
    Linearized run = linearize(c.build, c.full);
    EXPECT_EQ(run.reductions, c.reductions) << c.name;
    std::size_t feasible = 0;
    EXPECT_EQ(compareProjections(run, c.step, c.extras, false, &feasible), "") << c.name;
    // Only x * y = 3 over two binaries has no solution.
    EXPECT_EQ(feasible == 0, c.name == "product of two binaries = 3") << c.name;
  }
}

// The continuous comparison rows follow the relation's tolerance: a value
// that compares equal to v (inside the separation gap) keeps z = 1, one at
// the gap or beyond keeps z = 0, on both sides of v; nothing the relation
// accepts is lost and nothing is gained.
TEST(RelationLinearizerTest, ToleranceBandMatchesTheRelation) {
  for (std::uint16_t kind = 0; kind < 3; ++kind) {
    Linearized run = linearize(comparison(false, 0, 10, kind, 2.5), true);
    const double g = separationGap(2.5);
    // The points right at the gap are left out: the check lifts within a
    // tolerance of its own.
    const std::vector<double> band = {2.5 - 3 * g, 2.5 - 2 * g, 2.5 - g / 2, 2.5 - 1e-7,
                                      2.5 + 1e-7, 2.5 + g / 2, 2.5 + 2 * g, 2.5 + 3 * g};
    EXPECT_EQ(compareProjections(run, 20, band, false), "") << kind;
  }
}

// The gap of the continuous comparison, rounded outward at every step.
TEST(RelationLinearizerTest, SeparationGap) {
  EXPECT_EQ(separationGap(2.5), 5.000010000255629e-06);
  EXPECT_EQ(separationGap(0.0), 2.000000000000001e-06);
}

// z = (x == 2.5) over x in [0, 10]: two side binaries s, p, two rows over
// x, s and p, z + s + p - 1 == 0, and the records cleaner, cleaner,
// modifier. z = 1 keeps x within the tolerance of 2.5, up to the band's
// last point on each side (narrower below 2.5, toward 0), s = 1 from the
// first point above it, p = 1 from the first point below it, each end a
// few doubles inside (the rows are read within 1e-12).
TEST(RelationLinearizerTest, TwoSidedEqualityRows) {
  Linearized run = linearize(comparison(false, 0, 10, ComparisonRelation::kEqual, 2.5), true);
  const FactoredModel& m = run.linear->model;
  const double g = separationGap(2.5);
  ASSERT_EQ(m.nbVariables, 4u);
  EXPECT_TRUE(m.isBinary(2));
  EXPECT_TRUE(m.isBinary(3));
  ASSERT_EQ(m.linearIneqs.size(), 2u);
  ASSERT_EQ(m.linearEqs.size(), 1u);
  EXPECT_EQ(m.linearIneqs[0].indices, (std::vector<std::uint64_t>{0, 2, 3}));
  EXPECT_EQ(m.linearIneqs[1].indices, (std::vector<std::uint64_t>{0, 2, 3}));
  struct Point {
    double x, s, p;
    bool feasible;
  };
  const double inLow = lastPointWithin(2.5, -1.0, 1e-6), inHigh = lastPointWithin(2.5, 1.0, 1e-6);
  const double outLow = firstPointBeyond(2.5, -1.0, 1e-6), outHigh = firstPointBeyond(2.5, 1.0, 1e-6);
  EXPECT_GT(inLow, 2.5 - g * (1 - 1e-6));
  // (x, s, p) against both rows: the windows of z = 1, s = 1 and p = 1.
  for (const Point q : {Point{2.5, 0, 0, true}, Point{2.5 + g / 2, 0, 0, true}, Point{2.5 - g / 2, 0, 0, true},
                        Point{inHigh, 0, 0, true}, Point{inLow, 0, 0, true}, Point{2.5 + 1.01 * g, 0, 0, false},
                        Point{2.5 - g, 0, 0, false}, Point{outHigh, 1, 0, true},
                        Point{10, 1, 0, true}, Point{2.5 + g / 4, 1, 0, false}, Point{outLow, 0, 1, true},
                        Point{0, 0, 1, true}, Point{2.5 - g / 4, 0, 1, false}}) {
    const std::vector<double> point = {q.x, 0, q.s, q.p};
    SparseLinearIneq first = m.linearIneqs[0];
    SparseLinearIneq second = m.linearIneqs[1];
    const bool holds = first.evaluate(point) <= 1e-12 && second.evaluate(point) <= 1e-12;
    EXPECT_EQ(holds, q.feasible) << q.x << " s " << q.s << " p " << q.p;
  }
  EXPECT_EQ(m.linearEqs[0].indices, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(m.linearEqs[0].constant, -1.0);
  EXPECT_TRUE(m.comparisonRelations.empty());
  const PostsolveStack& records = run.linear->postsolve;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(dynamic_cast<const NewVariableCleaner*>(&records[0]), nullptr);
  EXPECT_NE(dynamic_cast<const NewVariableCleaner*>(&records[1]), nullptr);
  EXPECT_NE(dynamic_cast<const SolutionModifier*>(&records[2]), nullptr);
  // Forward rule: z = 0 below v sets p, above v sets s; z = 1 clears both.
  for (const auto& [x, z, s, p] : {std::tuple{1.0, 0.0, 0.0, 1.0}, std::tuple{4.0, 0.0, 1.0, 0.0},
                                   std::tuple{2.5, 1.0, 0.0, 0.0}}) {
    std::vector<double> values = {x, z};
    for (std::size_t r = 0; r < records.size(); ++r) records[r].presolve(values);
    EXPECT_EQ(values, (std::vector<double>{x, z, s, p})) << x;
  }
}

// z = min(x1, x2), x1 in [0, 4], x2 in [1, 3], z in [0, 3]: z <= x1,
// x1 - z + 4 b1 - 4 <= 0, z <= x2, x2 - z + 3 b2 - 3 <= 0, b1 + b2 - 1 == 0;
// the start takes the first argument equal to z.
TEST(RelationLinearizerTest, MinRows) {
  Linearized run = linearize(extremum(true, kInf, 0, 3), true);
  const FactoredModel& m = run.linear->model;
  ASSERT_EQ(m.nbVariables, 5u);
  ASSERT_EQ(m.linearIneqs.size(), 4u);
  const std::vector<std::vector<std::uint64_t>> indices = {{0, 2}, {0, 2, 3}, {1, 2}, {1, 2, 4}};
  const std::vector<std::vector<double>> coefficients = {{-1, 1}, {1, -1, 4}, {-1, 1}, {1, -1, 3}};
  const std::vector<double> constants = {0, -4, 0, -3};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m.linearIneqs[i].indices, indices[i]) << i;
    EXPECT_EQ(m.linearIneqs[i].coefficients, coefficients[i]) << i;
    EXPECT_EQ(m.linearIneqs[i].constant, constants[i]) << i;
  }
  ASSERT_EQ(m.linearEqs.size(), 1u);
  EXPECT_EQ(m.linearEqs[0].indices, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(m.linearEqs[0].coefficients, (std::vector<double>{1, 1}));
  EXPECT_EQ(m.linearEqs[0].constant, -1.0);
  const PostsolveStack& records = run.linear->postsolve;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(dynamic_cast<const SolutionModifier*>(&records[2]), nullptr);
  std::vector<double> values = {2, 2, 2};
  for (std::size_t r = 0; r < records.size(); ++r) records[r].presolve(values);
  EXPECT_EQ(values, (std::vector<double>{2, 2, 2, 1, 0}));
  EXPECT_FALSE(run.linear->presolver->linearEqualityIndexValid);
  EXPECT_FALSE(run.linear->presolver->relationIndexValid);
  EXPECT_FALSE(run.linear->presolver->objectivePositionsValid);
}

// Exact rewrites: cos of a binary is y = 1 + (cos 1 - 1) x; (x >= 0) fixes
// z to 1; (x == 0) gives z = 1 - x.
TEST(RelationLinearizerTest, BinaryRewrites) {
  Linearized cosine = linearize(trigoOfBinary(TrigoRelation::kCos), false);
  ASSERT_EQ(cosine.linear->model.linearEqs.size(), 1u);
  const SparseLinearEq& row = cosine.linear->model.linearEqs[0];
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{1 - TrigoRelation::forwardValue(0, 1), 1}));
  EXPECT_EQ(row.constant, -1.0);

  Linearized atLeast = linearize(comparison(true, 0, 1, ComparisonRelation::kGreaterEqual, 0), false);
  EXPECT_EQ(atLeast.linear->model.domain.lowerBounds[1], 1.0);
  EXPECT_TRUE(atLeast.linear->model.linearEqs.empty());
  EXPECT_TRUE(atLeast.linear->model.comparisonRelations.empty());

  Linearized equal = linearize(comparison(true, 0, 1, ComparisonRelation::kEqual, 0), false);
  ASSERT_EQ(equal.linear->model.linearEqs.size(), 1u);
  EXPECT_EQ(equal.linear->model.linearEqs[0].indices, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(equal.linear->model.linearEqs[0].coefficients, (std::vector<double>{1, 1}));
  EXPECT_EQ(equal.linear->model.linearEqs[0].constant, -1.0);
  EXPECT_FALSE(equal.linear->presolver->linearEqualityIndexValid);
  EXPECT_TRUE(equal.linear->presolver->linearInequalityIndexValid);
}

// A model with one relation of every handled kind. Binary mode rewrites the
// exact ones and leaves min, max, bilinear, the abs of a sign-changing
// float and the comparison of a float; full mode leaves no relation.
void everyKind(FactoredModel& m) {
  const std::uint64_t b0 = binaryVar(m);
  const std::uint64_t b1 = binaryVar(m);
  const std::uint64_t f = m.addFloatVariable(-3, 5);
  const std::uint64_t g = m.addFloatVariable(-6, 6);
  const std::uint64_t h = m.addFloatVariable(-6, 6);
  MinRelation minimum(g, {f, h});
  m.addMinRelation(minimum);
  MaxRelation maximum(h, {f, g}, 1.0);
  m.addMaxRelation(maximum);
  m.addComparisonRelation(b1, f, ComparisonRelation::kLessEqual, 1.5);
  m.addComparisonRelation(b1, b0, ComparisonRelation::kEqual, 1.0);
  m.addAbsRelation(g, f);
  m.addAbsRelation(h, b0);
  m.addUnaryRelation(g, b0, UnaryKind::Exp);
  m.addTrigoRelation(h, b1, TrigoRelation::kSin);
  m.addOddPowerRelation(g, b1, 2);
  m.addProductRelation(b0, f, 0.0);
  m.addBilinearRelation(h, f, b1);
}

TEST(RelationLinearizerTest, ModesOverEveryKind) {
  Linearized binary = linearize(everyKind, false);
  EXPECT_EQ(binary.reductions, 6u);
  const FactoredModel& kept = binary.linear->model;
  EXPECT_EQ(kept.minRelations.size(), 1u);
  EXPECT_EQ(kept.maxRelations.size(), 1u);
  EXPECT_EQ(kept.comparisonRelations.size(), 1u);
  EXPECT_EQ(kept.absRelations.size(), 1u);
  EXPECT_EQ(kept.bilinearRelations.size(), 1u);
  EXPECT_EQ(kept.countRelations(), 5u);
  EXPECT_EQ(kept.nbVariables, 5u);

  Linearized full = linearize(everyKind, true);
  EXPECT_EQ(full.reductions, 11u);
  EXPECT_EQ(full.linear->model.countRelations(), 0u);
  EXPECT_TRUE(full.linear->model.domain.consistent);
}

// z = b o beside rows that hold o next to 0 at one value of b: a capacity
// o <= cap b as the extraction writes it (its window 1.9e-6 at b = 0), an
// equality o = cap b - s, o <= cap (1 - b) that empties o at b = 1, an o of
// both signs held to +-1e-6 at b = 0, and o = H load through a weight of
// 1000. Binary mode writes the rows of that side alone; every point of the
// grid that the relation and the rows accept is a point of the rows
// written, and every point they accept with b binary holds z within the
// forced range's width of b o. Rows that leave o farther from 0 at both
// values (a window of 0.5 under a range of 10, no row at all) keep the
// relation for full mode.
struct ForcedProductCase {
  std::string name;
  double lo, hi;        // o's bounds
  double width;         // the width of o's range that the rows leave at the forcing value
  std::function<void(FactoredModel&, std::uint64_t b, std::uint64_t o)> rows;
  bool rewritten;
};

TEST(RelationLinearizerTest, ProductsOfABinaryForcedNextToZero) {
  const ForcedProductCase cases[] = {
      {"capacity o <= 8 b", 0, 9, 1.9e-6,
       [](FactoredModel& m, std::uint64_t b, std::uint64_t o) {
         m.addLinearIneq2(0.999998, o, -8.0, b, -1.9e-6);
       },
       true},
      {"equality o = 5 b - s", 0, 5, 0,
       [](FactoredModel& m, std::uint64_t b, std::uint64_t o) {
         const std::uint64_t s = m.addFloatVariable(0, 5);
         m.addLinearEq3(1.0, o, -5.0, b, 1.0, s, 0.0);
       },
       true},
      {"o <= 6 (1 - b)", 0, 6, 0,
       [](FactoredModel& m, std::uint64_t b, std::uint64_t o) { m.addLinearIneq2(1.0, o, 6.0, b, -6.0); }, true},
      {"both signs within 1e-6 at b = 0", -4, 5, 2e-6,
       [](FactoredModel& m, std::uint64_t b, std::uint64_t o) {
         m.addLinearIneq2(1.0, o, -5.0, b, -1e-6);
         m.addLinearIneq2(-1.0, o, -4.0, b, -1e-6);
       },
       true},
      {"o = 1000 load, load <= 3 b", 0, 3000, 1.90001e-3,
       [](FactoredModel& m, std::uint64_t b, std::uint64_t o) { m.addLinearIneq2(0.999998e-3, o, -3.0, b, -1.9e-6); },
       true},
      {"a window of 0.5 under a range of 10", 0, 10, 0.5,
       [](FactoredModel& m, std::uint64_t b, std::uint64_t o) { m.addLinearIneq2(1.0, o, -10.0, b, -0.5); }, false},
      {"no row", 0, 4, 4, [](FactoredModel&, std::uint64_t, std::uint64_t) {}, false},
  };
  for (const ForcedProductCase& c : cases) {
    SCOPED_TRACE(c.name);
    Linearized run = linearize(
        [&c](FactoredModel& m) {
          const std::uint64_t b = binaryVar(m);
          const std::uint64_t o = m.addFloatVariable(c.lo, c.hi);
          const std::uint64_t z = m.addFloatVariable(std::min(0.0, c.lo), std::max(0.0, c.hi));
          m.addBilinearRelation(z, b, o);
          c.rows(m, b, o);
        },
        false);
    EXPECT_EQ(run.reductions, c.rewritten ? 1u : 0u);
    EXPECT_EQ(run.linear->model.bilinearRelations.size(), c.rewritten ? 0u : 1u);
    if (!c.rewritten) continue;
    FactoredModel& original = run.original->model;
    FactoredModel& linear = run.linear->model;
    ASSERT_EQ(linear.nbVariables, original.nbVariables);
    std::vector<std::vector<double>> grids;
    const std::vector<double> extras = {-c.width, -c.width / 2, c.width / 2, c.width, 1.9e-3, 1e-6, 1.9e-6, 1.3};
    const double step = std::max(0.25, (c.hi - c.lo) / 24);
    for (std::uint64_t v = 0; v < original.nbVariables; ++v) grids.push_back(gridOf(original, v, step, extras));
    std::size_t accepted = 0;
    forEachPoint(grids, [&](std::vector<double>& point) {
      // The relation's point: z = b o, with the rows checked as written
      // (a tolerance of 1e-9 on a row of 1e-3 o would pass o by 1e-6).
      point[2] = point[0] * point[1];
      if (isFeasiblePoint(original, point, 0.0)) {
        ++accepted;
        EXPECT_TRUE(isFeasiblePoint(linear, point, kTolerance)) << "point" << describePoint(point);
      }
    });
    EXPECT_GT(accepted, 0u);
    forEachPoint(grids, [&](std::vector<double>& point) {
      if (!isFeasiblePoint(linear, point, kTolerance)) return;
      EXPECT_LE(std::fabs(point[2] - point[0] * point[1]), c.width * (1 + 1e-9) + kTolerance)
          << "point" << describePoint(point);
    });
  }
}

// The action's frame: code, mode kept by clone, statistics, the standard
// table's entries.
TEST(RelationLinearizerTest, ActionFrame) {
  RelationLinearizer action(true);
  EXPECT_EQ(action.code, "RLIN");
  action.reductions = 4;
  const std::unique_ptr<PresolveAction> copy = action.clone();
  ASSERT_NE(dynamic_cast<RelationLinearizer*>(copy.get()), nullptr);
  EXPECT_TRUE(dynamic_cast<RelationLinearizer&>(*copy).full);
  EXPECT_EQ(copy->reductions, 4u);
  MinlpStatistics statistics;
  statistics.presolve.nlin = 3;
  action.reportStatistics(statistics.presolve);
  EXPECT_EQ(statistics.presolve.nlin, 7);

  const PresolveActionFactories& table = standardPresolveActions();
  NlpParameters parameters;
  ASSERT_EQ(table.actions.count("RLIN"), 1u);
  const auto inSequence = table.actions.at("RLIN")(parameters);
  ASSERT_NE(dynamic_cast<RelationLinearizer*>(inSequence.get()), nullptr);
  EXPECT_FALSE(dynamic_cast<RelationLinearizer&>(*inSequence).full);
  ASSERT_TRUE(table.fullRelationLinearizer);
  const auto outside = table.fullRelationLinearizer(parameters);
  ASSERT_NE(dynamic_cast<RelationLinearizer*>(outside.get()), nullptr);
  EXPECT_TRUE(dynamic_cast<RelationLinearizer&>(*outside).full);
}

// Presolver::linearizeRelations runs the full linearizer of the table and
// carries the starts forward.
TEST(RelationLinearizerTest, LinearizeRelationsUsesTheFullMode) {
  PresolveState s;
  s.factories = standardPresolveActions();
  s.factories.cleanUp = [](Presolver& p) { dropDeleted(p.model); };
  extremum(true, kInf, 0, 3)(s.model);
  Presolver& p = s.start();
  p.initialSolutions.push_back(std::vector<double>{2.0, 2.5, 2.0});
  p.linearizeRelations();
  EXPECT_TRUE(s.model.minRelations.empty());
  EXPECT_EQ(s.model.nbVariables, 5u);
  // The start is carried through the records: the first argument selected.
  ASSERT_TRUE(p.initialSolutions[0].has_value());
  const std::vector<double> expected = {2.0, 2.5, 2.0, 1.0, 0.0};
  ASSERT_EQ(p.initialSolutions[0]->size(), expected.size());
  for (std::size_t v = 0; v < expected.size(); ++v) {
    // The completion re-propagates the values under upward rounding.
    EXPECT_NEAR((*p.initialSolutions[0])[v], expected[v], 1e-12) << v << describePoint(*p.initialSolutions[0]);
  }
  EXPECT_TRUE(isFeasiblePoint(s.model, *p.initialSolutions[0], kTolerance));
}

struct KeptCase {
  std::string name;
  Builder build;
};

// Rules whose big-M constants would need an infinite bound keep their
// relation and count nothing; so do the relations without a sound line.
TEST(RelationLinearizerTest, InfiniteBoundsKeepTheRelation) {
  const KeptCase cases[] = {
      {"abs over [-inf, 5]", absOf(false, -kInf, 5)},
      {"abs over [-3, inf]", absOf(false, -3, kInf)},
      {"abs over [-3, 1e10]", absOf(false, -3, 1e10)},
      {"float comparison over [-inf, 10]", comparison(false, -kInf, 10, ComparisonRelation::kGreaterEqual, 2.5)},
      {"float equality over [0, inf]", comparison(false, 0, kInf, ComparisonRelation::kEqual, 2.5)},
      {"integer comparison over [-3, inf]", comparison(true, -3, kInf, ComparisonRelation::kLessEqual, 2)},
      {"integer equality over [-inf, inf]", comparison(true, -kInf, kInf, ComparisonRelation::kEqual, 2)},
      {"bilinear with x in [-3, inf]", bilinearWithBinary(false, -3, kInf)},
      {"product with y in [-inf, inf]",
       [](FactoredModel& m) {
         const std::uint64_t b = binaryVar(m);
         const std::uint64_t y = m.addFloatVariable(-kInf, kInf);
         m.addProductRelation(b, y, 0);
       }},
      {"min with z unbounded below", extremum(true, kInf, -kInf, 3)},
      {"min with an operand unbounded above",
       [](FactoredModel& m) {
         const std::uint64_t x = m.addFloatVariable(0, kInf);
         const std::uint64_t z = m.addFloatVariable(0, 3);
         MinRelation r(z, {x});
         m.addMinRelation(r);
       }},
      {"max with z unbounded above", extremum(false, -kInf, 0, kInf)},
      {"log of a binary",
       [](FactoredModel& m) {
         const std::uint64_t x = binaryVar(m);
         const std::uint64_t y = m.addFloatVariable(-5, 5);
         m.addUnaryRelation(y, x, UnaryKind::Log);
         m.unaryRelations.back().inverted = false;
       }},
      {"power -1 of a binary", unaryOfBinary(UnaryKind::Power, -1)},
      {"comparison of an unknown kind", comparison(true, 0, 1, 3, 1)},
  };
  for (const KeptCase& c : cases) {
    Linearized run = linearize(c.build, true);
    EXPECT_EQ(run.reductions, 0u) << c.name;
    EXPECT_EQ(run.linear->model.countRelations(), run.original->model.countRelations()) << c.name;
    EXPECT_TRUE(run.linear->model.linearEqs.empty() && run.linear->model.linearIneqs.empty()) << c.name;
    EXPECT_EQ(run.linear->model.nbVariables, run.original->model.nbVariables) << c.name;
    EXPECT_TRUE(run.linear->postsolve.empty()) << c.name;
  }
}

// Sound rewrites where the plain rule would lose or invent solutions.
TEST(RelationLinearizerTest, FaultsMended) {
  // x * y = 2 with x binary: x = 1 and y = 2 (not the complementarity).
  Linearized product = linearize(productWithBinary(false, 2), false);
  EXPECT_EQ(product.linear->model.domain.lowerBounds[0], 1.0);
  EXPECT_EQ(product.linear->model.domain.lowerBounds[1], 2.0);
  EXPECT_EQ(product.linear->model.domain.upperBounds[1], 2.0);
  // x * y = 3 with both binary has no solution.
  Linearized impossible = linearize(productWithBinary(true, 3), false);
  EXPECT_FALSE(impossible.linear->model.domain.consistent);
  // z = min(x1, x2, 2) with z in [0, 3]: z never exceeds 2.
  Linearized minimum = linearize(extremum(true, 2, 0, 3), true);
  EXPECT_EQ(minimum.linear->model.domain.upperBounds[2], 2.0);
  Linearized maximum = linearize(extremum(false, 2, 0, 4), true);
  EXPECT_EQ(maximum.linear->model.domain.lowerBounds[2], 2.0);
  // (x == 2.5) with x in [2.5 + 1e-7, 2.5 + 2e-7]: z = 1, x keeps its range.
  Linearized narrow = linearize(comparison(false, 2.5 + 1e-7, 2.5 + 2e-7, ComparisonRelation::kEqual, 2.5), true);
  EXPECT_TRUE(narrow.linear->model.domain.consistent);
  EXPECT_EQ(narrow.linear->model.domain.lowerBounds[1], 1.0);
  EXPECT_EQ(narrow.linear->model.domain.lowerBounds[0], 2.5 + 1e-7);
  EXPECT_EQ(narrow.linear->model.domain.upperBounds[0], 2.5 + 2e-7);
  EXPECT_EQ(narrow.reductions, 1u);
  // z = x y over two binaries, z in [-1, 2]: z >= 0 besides the three rows.
  Linearized binaries = linearize(
      [](FactoredModel& m) {
        const std::uint64_t x = binaryVar(m);
        const std::uint64_t y = binaryVar(m);
        const std::uint64_t z = m.addFloatVariable(-1, 2);
        m.addBilinearRelation(z, x, y);
      },
      true);
  EXPECT_EQ(binaries.linear->model.domain.lowerBounds[2], 0.0);
  EXPECT_EQ(binaries.linear->model.linearIneqs.size(), 3u);
  // y = x^3 with y binary and x in [-1, 1]: x = y, not y = |x|.
  Linearized cube = linearize(powerOfBinaryResult(3, -1, 1), false);
  EXPECT_TRUE(cube.linear->model.absRelations.empty());
  ASSERT_EQ(cube.linear->model.linearEqs.size(), 1u);
  EXPECT_EQ(cube.linear->model.linearEqs[0].coefficients, (std::vector<double>{1, -1}));
  // z = z b is left alone.
  Linearized self = linearize(
      [](FactoredModel& m) {
        const std::uint64_t z = m.addFloatVariable(-2, 2);
        const std::uint64_t b = binaryVar(m);
        m.addBilinearRelation(z, z, b);
      },
      true);
  EXPECT_EQ(self.reductions, 0u);
  EXPECT_EQ(self.linear->model.bilinearRelations.size(), 1u);
}

// Random models of two binaries, an integer and an integer or float
// variable with several relations sharing them, both modes: the projection
// of the linearized feasible set equals the original one over every integer
// point (floats by steps of 0.5), and feasible starts carry over.
TEST(RelationLinearizerTest, RandomModelsOracle) {
  std::mt19937 random(2026);
  std::uint64_t reductions = 0;
  std::size_t feasibleInstances = 0;
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int instance = 0; instance < 200; ++instance) {
    // Variables 0, 1 binary; 2, 3 integer in small ranges.
    const double lo2 = pick(-2, 0), hi2 = lo2 + pick(1, 3);
    const double lo3 = pick(-2, 1), hi3 = lo3 + pick(1, 3);
    std::vector<int> kinds;
    for (int r = pick(2, 3); r > 0; --r) kinds.push_back(pick(0, 8));
    std::vector<int> params;
    for (int k = 0; k < 12; ++k) params.push_back(pick(0, 3));
    const bool full = pick(0, 3) != 0;
    const bool float2 = pick(0, 1) == 1;
    const Builder build = [=](FactoredModel& m) {
      binaryVar(m);
      binaryVar(m);
      if (float2) {
        m.addFloatVariable(lo2, hi2);
      } else {
        m.addIntVariable(lo2, hi2);
      }
      m.addIntVariable(lo3, hi3);
      std::size_t at = 0;
      for (const int kind : kinds) {
        const int a = params[at++ % params.size()];
        const int b = params[at++ % params.size()];
        switch (kind) {
          case 0: m.addAbsRelation(3, 2 - (a & 1) * 2); break;
          case 1: {
            MinRelation r(3, {2, static_cast<std::uint64_t>(a & 1)}, b == 0 ? kInf : b - 1.0);
            m.addMinRelation(r);
            break;
          }
          case 2: {
            MaxRelation r(2, {3, static_cast<std::uint64_t>(a & 1)}, b == 0 ? -kInf : b - 2.0);
            m.addMaxRelation(r);
            break;
          }
          case 3: m.addComparisonRelation(a & 1, 2 + (b & 1), static_cast<std::uint16_t>(a % 3), b - 1.5 + (a & 1) * 0.5); break;
          case 4: m.addProductRelation(a & 1, 2 + (b & 1), 0.0); break;
          case 5: m.addBilinearRelation(3 - (b & 1), 2 + (b & 1), a & 1); break;
          case 6: m.addOddPowerRelation(2 + (a & 1), b & 1, 1); break;
          case 7: m.addPowerRelation(a & 1, 2 + (b & 1), 2.0 + (a & 2) / 2); break;
          default: m.addComparisonRelation(a & 1, 1 - (a & 1), static_cast<std::uint16_t>(b % 3), b & 1); break;
        }
      }
    };
    Linearized run = linearize(build, full);
    std::ostringstream name;
    name << "instance " << instance << (full ? " full" : " binary") << (float2 ? " float" : " integer") << " x2 in [" << lo2 << ", " << hi2
         << "], x3 in [" << lo3 << ", " << hi3 << "], relations:";
    std::ostringstream relations;
    run.original->model.writeRelations(relations);
    std::size_t feasible = 0;
    EXPECT_EQ(compareProjections(run, 0.5, {}, false, &feasible), "") << name.str() << relations.str();
    reductions += run.reductions;
    if (feasible > 0) ++feasibleInstances;
  }
  // The instances exercise the rules and are mostly feasible.
  EXPECT_GT(reductions, 300u);
  EXPECT_GT(feasibleInstances, 100u);
}

}  // namespace vorlan::RelationLinearizerTest
