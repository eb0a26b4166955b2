#include "routing/colgen/TruckCountBoundModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan {
namespace truck_count_bound_test {

using mipsolver::BoundKind;
using mipsolver::MipSolver;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A stand-in for the column-generation master over n customers and T truck
// types: truck-count columns 0..T-1, empty customer rows, the fleet row n,
// the link rows, the count rows and one capacity row.
struct MasterStandIn {
  // These rows hold no truck-count column, so their duals can reach the model only through the
  // dual vector given with a cut, not through a copied row.
  std::uint32_t n = 3;
  std::uint32_t T = 1;
  MipSolver lp;
  // The three vectors need T entries each before build(), which indexes the counts by type and
  // hands the capacities to the LP as a raw array.
  std::vector<double> countLower, countUpper, capacities;
  double fleetLower = 0, fleetUpper = 0, demand = 0;

  // These index formulas repeat the order in which build() adds the rows. With n = 3 and T = 2 the
  // customers are rows 0 to 2, the fleet row is 3, the links are 4 and 5, the counts 6 and 7, the
  // capacity row 8, and rowCount() is 9.
  std::int32_t fleetRow() const { return static_cast<std::int32_t>(n); }
  std::int32_t linkRow(std::uint32_t t) const { return static_cast<std::int32_t>(n + 1 + t); }
  std::int32_t countRow(std::uint32_t t) const { return static_cast<std::int32_t>(n + T + 1 + t); }
  std::int32_t capacityRow() const { return static_cast<std::int32_t>(n + 2 * T + 1); }
  std::int32_t rowCount() const { return capacityRow() + 1; }

  // Adds the truck columns first, because the rows refer to them by index, and then the rows in
  // exactly the order the accessors above assume. Moving one addConstraint call shifts the indices
  // behind it without any error.
  void build() {
    const auto nt = static_cast<std::int32_t>(T);
    lp.addVariables(nt);
    // An empty row fixed at 1 cannot be satisfied, which does no harm here because the tests only
    // read rows from this LP and do not optimize it.
    for (std::uint32_t c = 0; c < n; ++c) lp.addConstraint(0, nullptr, nullptr, BoundKind::Fixed, 1, 1);
    std::vector<std::int32_t> all(T);
    for (std::uint32_t t = 0; t < T; ++t) all[t] = static_cast<std::int32_t>(t);
    const std::vector<double> ones(T, 1.0);
    lp.addConstraint(nt, all.data(), ones.data(), BoundKind::Ranged, fleetLower, fleetUpper);
    for (std::int32_t t = 0; t < nt; ++t) {
      const double minusOne = -1;
      lp.addConstraint(1, &t, &minusOne, BoundKind::Fixed, 0, 0);
    }
    for (std::int32_t t = 0; t < nt; ++t) {
      const double one = 1;
      lp.addConstraint(1, &t, &one, BoundKind::Ranged, countLower[static_cast<std::size_t>(t)],
                       countUpper[static_cast<std::size_t>(t)]);
    }
    // The capacities of the trucks used must add up to at least the demand. The missing upper side
    // is +infinity, which rowHalfspaces() has to skip.
    lp.addConstraint(nt, all.data(), capacities.data(), BoundKind::Lower, demand, kInf);
  }

  std::vector<std::int32_t> columns() const { return std::vector<std::int32_t>(allColumns()); }
  std::vector<std::int32_t> allColumns() const {
    std::vector<std::int32_t> c(T);
    for (std::uint32_t t = 0; t < T; ++t) c[t] = static_cast<std::int32_t>(t);
    return c;
  }
  std::vector<std::int32_t> links() const {
    std::vector<std::int32_t> l(T);
    for (std::uint32_t t = 0; t < T; ++t) l[t] = linkRow(t);
    return l;
  }
  // The rows that restrict the truck counts alone. The model, cutOf() and rowHalfspaces() all go
  // through this one list, so the reference and the model see the same rows. Link rows are left
  // out, and cutOf() accordingly ignores their duals.
  std::vector<std::int32_t> copiedRows() const {
    std::vector<std::int32_t> rows;
    for (std::uint32_t t = 0; t < T; ++t) rows.push_back(countRow(t));
    rows.push_back(fleetRow());
    rows.push_back(capacityRow());
    return rows;
  }

  std::string text() const {
    std::ostringstream os;
    os << "T=" << T << " fleet=[" << fleetLower << "," << fleetUpper << "] demand=" << demand;
    for (std::uint32_t t = 0; t < T; ++t)
      os << " type" << t << " count=[" << countLower[t] << "," << countUpper[t] << "] cap=" << capacities[t];
    return os.str();
  }
};

// One halfspace a . x >= b over (y_0 .. y_{T-1}, theta).
struct Halfspace {
  // Has T + 1 entries. The last one belongs to theta: it is 0 for a master row and 1 for a cut.
  std::vector<double> a;
  double b = 0;
};

// The lower bound one iteration gives as a function of the truck counts:
// value minus the copied rows' duals times their bounds, plus per type the
// pricing value and the copied rows' duals times the type's coefficients.
struct LinearCut {
  double constant = 0;
  std::vector<double> slopes;
  double at(const std::vector<double>& y) const {
    double v = constant;
    for (std::size_t t = 0; t < y.size(); ++t) v += slopes[t] * y[t];
    return v;
  }
};

// An entry the LP does not store counts as 0, so callers can ask for any type in any row.
double entry(const MipSolver& lp, std::int32_t row, std::int32_t column) {
  return lp.getCoefficient(row, column).value_or(0.0);
}

// Rebuilds independently what addCut() should store. For example value 100, a fleet dual of 3 with
// fleet lower bound 0 and a slope of -5 give the constant 100 - 3 * 0 = 100 and the slope -5 + 3 =
// -2, so at 12 trucks the cut is worth 76.
LinearCut cutOf(const MasterStandIn& m, double value, const std::vector<double>& pi, const std::vector<double>& rho) {
  LinearCut cut;
  cut.constant = value;
  cut.slopes = rho;
  for (const std::int32_t r : m.copiedRows()) {
    const double y = pi[static_cast<std::size_t>(r)];
    const BoundKind kind = m.lp.getConstraintKind(r);
    double rhs = 0;
    // In a ranged row the sign of the dual picks the side: the lower bound for y >= 0, the upper
    // one for y < 0. One-sided rows have a single finite side and use it whatever the sign.
    if (kind == BoundKind::Lower || (kind == BoundKind::Ranged && y >= 0)) rhs = m.lp.getConstraintLower(r);
    if (kind == BoundKind::Upper || kind == BoundKind::Fixed || (kind == BoundKind::Ranged && y < 0))
      rhs = m.lp.getConstraintUpper(r);
    cut.constant -= y * rhs;
    // The dual now charges the row's real activity instead of its bound. Where the truck counts
    // put the row exactly on that bound, this term and the one taken from the constant cancel.
    for (std::uint32_t t = 0; t < m.T; ++t) cut.slopes[t] += y * entry(m.lp, r, static_cast<std::int32_t>(t));
  }
  return cut;
}

// Writes both sides of a row in the one form a . x >= b. A count in [1, 4] becomes y >= 1 and -y
// >= -4; a fixed row also gives two halfspaces.
std::vector<Halfspace> rowHalfspaces(const MasterStandIn& m) {
  std::vector<Halfspace> out;
  for (const std::int32_t r : m.copiedRows()) {
    Halfspace h;
    h.a.assign(m.T + 1, 0.0);
    for (std::uint32_t t = 0; t < m.T; ++t) h.a[t] = entry(m.lp, r, static_cast<std::int32_t>(t));
    const BoundKind kind = m.lp.getConstraintKind(r);
    if (kind != BoundKind::Upper) {
      h.b = m.lp.getConstraintLower(r);
      out.push_back(h);
    }
    // An infinite upper side restricts nothing, and as a halfspace it would put -infinity on the
    // right-hand side of the equations solved later.
    if (kind != BoundKind::Lower && m.lp.getConstraintUpper(r) < kInf) {
      Halfspace g = h;
      for (double& v : g.a) v = -v;
      g.b = -m.lp.getConstraintUpper(r);
      out.push_back(g);
    }
  }
  return out;
}

// Gauss-Jordan elimination with row pivoting. The matrix and right-hand side come by value because
// they are overwritten. On false, x is left untouched and must not be read.
bool solveSquare(std::vector<std::vector<double>> a, std::vector<double> b, std::vector<double>& x) {
  const std::size_t k = b.size();
  for (std::size_t col = 0; col < k; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < k; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    // A vanishing pivot means the chosen planes are dependent, for instance the two sides of one
    // row, and do not meet in a single point.
    if (std::fabs(a[pivot][col]) < 1e-10) return false;
    std::swap(a[pivot], a[col]);
    std::swap(b[pivot], b[col]);
    // Clears the column above the pivot as well as below it, so the matrix ends up diagonal and
    // one division per row gives the solution.
    for (std::size_t r = 0; r < k; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (std::size_t c = col; c < k; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  x.resize(k);
  for (std::size_t r = 0; r < k; ++r) x[r] = b[r] / a[r][r];
  return true;
}

// min theta over the rows and above every cut, by enumerating the vertices
// of the polyhedron in (y, theta).
double vertexMinimum(const MasterStandIn& m, const std::vector<LinearCut>& cuts) {
  // The count rows bound y on both sides and the cuts bound theta from below, so a minimum, if
  // there is one, lies on a vertex. The function returns +infinity when no vertex satisfies the
  // rows.
  std::vector<Halfspace> hs = rowHalfspaces(m);
  for (const LinearCut& c : cuts) {
    Halfspace h;
    h.a.assign(m.T + 1, 0.0);
    // Theta >= constant + slopes . y is rearranged to theta - slopes . y >= constant, hence the
    // changed sign.
    for (std::uint32_t t = 0; t < m.T; ++t) h.a[t] = -c.slopes[t];
    h.a[m.T] = 1.0;
    h.b = c.constant;
    hs.push_back(h);
  }
  const std::size_t k = m.T + 1;
  double best = kInf;
  std::vector<std::size_t> pick(k);
  // The lambda receives itself as an argument in order to recurse. It picks k = T + 1 halfspaces
  // with rising indices, so each subset is tried once. Two types with eight cuts give 7 + 8 = 15
  // halfspaces and 455 subsets of three.
  const auto choose = [&](auto&& self, std::size_t from, std::size_t depth) -> void {
    if (depth == k) {
      std::vector<std::vector<double>> a;
      std::vector<double> b;
      for (const std::size_t p : pick) {
        a.push_back(hs[p].a);
        b.push_back(hs[p].b);
      }
      std::vector<double> x;
      if (!solveSquare(a, b, x)) return;
      for (const Halfspace& h : hs) {
        double lhs = 0;
        for (std::size_t i = 0; i < k; ++i) lhs += h.a[i] * x[i];
        // The tolerance grows with the right-hand side, since the elimination's rounding error
        // does too. Without it a vertex could be rejected by one of the planes that define it.
        if (lhs < h.b - 1e-7 * std::max(1.0, std::fabs(h.b))) return;
      }
      best = std::min(best, x[m.T]);
      return;
    }
    for (std::size_t i = from; i < hs.size(); ++i) {
      pick[depth] = i;
      self(self, i + 1, depth + 1);
    }
  };
  choose(choose, 0, 0);
  return best;
}

// The best bound over integer truck counts that satisfy the rows.
double integerMinimum(const MasterStandIn& m, const std::vector<LinearCut>& cuts) {
  const std::vector<Halfspace> hs = rowHalfspaces(m);
  std::vector<double> y(m.T, 0.0);
  double best = kInf;
  // Walks through the grid of the count box in steps of 1 and tests the remaining rows only once
  // all types are set. The starting values are whole numbers in these tests, so the grid holds
  // only integers.
  const auto walk = [&](auto&& self, std::uint32_t t) -> void {
    if (t == m.T) {
      for (const Halfspace& h : hs) {
        double lhs = 0;
        for (std::uint32_t i = 0; i < m.T; ++i) lhs += h.a[i] * y[i];
        if (lhs < h.b - 1e-9) return;
      }
      // For fixed truck counts the smallest theta allowed is the largest cut value, so no LP is
      // needed here.
      double worst = -kInf;
      for (const LinearCut& c : cuts) worst = std::max(worst, c.at(y));
      best = std::min(best, worst);
      return;
    }
    for (double v = m.countLower[t]; v <= m.countUpper[t]; v += 1) {
      y[t] = v;
      self(self, t + 1);
    }
  };
  walk(walk, 0);
  return best;
}

// The parameter is the number of truck types T.
class TruckCountBoundOracle : public ::testing::TestWithParam<std::uint32_t> {};

// After every cut the model's bound is the exact minimum over the truck
// counts of the largest cut, never above the best integer truck counts, and
// its counts reach that bound; the combined customer duals mix the cuts'.
TEST_P(TruckCountBoundOracle, BoundMatchesVertexEnumeration) {
  const std::uint32_t T = GetParam();
  std::mt19937 rng(600 + T);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 25; ++round) {
    MasterStandIn m;
    m.T = T;
    double capacityTotal = 0;
    for (std::uint32_t t = 0; t < T; ++t) {
      // Lower counts are 0 or 1 and upper counts 2 to 4, so the box of a type is never empty.
      // Capacities run from 5 to 15.
      m.countLower.push_back(static_cast<double>(rng() % 2));
      m.countUpper.push_back(static_cast<double>(2 + rng() % 3));
      m.capacities.push_back(static_cast<double>(5 + rng() % 11));
      capacityTotal += m.capacities.back() * m.countUpper.back();
    }
    m.fleetLower = 1;
    m.fleetUpper = 0;
    for (const double u : m.countUpper) m.fleetUpper += u;
    m.fleetUpper -= static_cast<double>(rng() % 2);
    // The demand is 20 to 70 percent of the full capacity. If the fleet is also one truck short,
    // the rows can contradict each other: with one type, capacity 10 and upper count 2, a single
    // truck carries 10 while the demand may reach 14.
    m.demand = std::floor(capacityTotal * (0.2 + 0.5 * unit(rng)));
    m.build();

    TruckCountBoundModel model(m.allColumns(), m.links());
    // cutOf() charges the duals of all copied rows to each cut, so the rows have to be in the
    // model before the first addCut().
    for (const std::int32_t r : m.copiedRows()) model.copyMasterRow(m.lp, r);
    std::vector<LinearCut> expected;
    std::vector<std::vector<double>> added;
    std::ostringstream log;
    log << m.text() << "\n";
    for (int iteration = 0; iteration < 8; ++iteration) {
      std::vector<double> pi(static_cast<std::size_t>(m.rowCount()));
      for (double& v : pi) v = -20 + 40 * unit(rng);
      for (std::uint32_t c = 0; c < m.n; ++c) pi[c] = 10 + 40 * unit(rng);
      std::vector<double> rho(T, 0.0);
      if (iteration > 0)
        for (double& v : rho) v = -30 * unit(rng);
      const double value = 50 + 150 * unit(rng);
      log << "cut value=" << value << " pi=";
      for (const double v : pi) log << v << ",";
      log << " rho=";
      for (const double v : rho) log << v << ",";
      log << "\n";
      model.addCut(value, pi, rho);
      expected.push_back(cutOf(m, value, pi, rho));
      added.push_back(pi);
      const TruckCountBound result = model.solve();
      SCOPED_TRACE(log.str());
      ASSERT_FALSE(result.failed);
      const double exact = vertexMinimum(m, expected);
      // Further cuts only raise theta and cannot make the truck counts feasible, so the round ends
      // here.
      if (exact == kInf) {
        // No truck counts satisfy the rows.
        EXPECT_EQ(result.bound, kInf);
        break;
      }
      EXPECT_NEAR(result.bound, exact, 1e-6 * std::max(1.0, std::fabs(exact)));
      // The integer counts are a subset of the points the model minimizes over, so their best
      // value cannot be lower.
      EXPECT_LE(result.bound, integerMinimum(m, expected) + 1e-6);
      ASSERT_EQ(result.counts.size(), T);
      // The reference cuts are evaluated at the returned counts. This catches counts that do not
      // belong to the returned bound even when the bound itself is right.
      double reached = -kInf;
      for (const LinearCut& c : expected) reached = std::max(reached, c.at(result.counts));
      EXPECT_NEAR(reached, result.bound, 1e-6 * std::max(1.0, std::fabs(exact)));
      ASSERT_GE(result.duals.size(), static_cast<std::size_t>(m.rowCount()));
      double muSum = 0;
      // Theta appears with coefficient 1 in the cut rows, so their duals act as weights that sum
      // to 1. The combined customer duals are then a weighted mean: weights 0.25 and 0.75 on 12
      // and 40 give 33, which lies between the two.
      for (const TruckCountCut& cut : model.cuts) muSum += model.lp.getConstraintDual(cut.row);
      EXPECT_NEAR(muSum, 1.0, 1e-6);
      for (std::uint32_t c = 0; c < m.n; ++c) {
        double lo = kInf, hi = -kInf;
        // The range covers all cuts ever added, including those the model has dropped since, so it
        // may be wider than the range of the cuts still in use.
        for (const std::vector<double>& p : added) {
          lo = std::min(lo, p[c]);
          hi = std::max(hi, p[c]);
        }
        EXPECT_GE(result.duals[c], lo - 1e-6);
        EXPECT_LE(result.duals[c], hi + 1e-6);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TypeCounts, TruckCountBoundOracle, ::testing::Values(1U, 2U));

// One type over y in [0, 12]: the tangent of y^2 at a is 2a y - a^2; no
// tangent dominates another on the box.
void addTangent(TruckCountBoundModel& model, double a) { model.addCut(-a * a, {}, {2 * a}); }

// With the default three customers the fleet row is 3, the link 4, the count 5 and the capacity
// row 6. Count and fleet both say 0 to 12, and a demand of 0 makes the capacity row slack.
MasterStandIn oneTypeMaster() {
  MasterStandIn m;
  m.T = 1;
  m.countLower = {0};
  m.countUpper = {12};
  m.capacities = {10};
  m.fleetLower = 0;
  m.fleetUpper = 12;
  m.demand = 0;
  m.build();
  return m;
}

// Neither of two equal cuts is above the other by more than the tolerance, so dominance removes
// none. The copied count row is the model's row 0, and the cuts follow as rows 1 and 2.
TEST(TruckCountBoundDominance, IdenticalCutsAreBothKept) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.countRow(0));
  addTangent(model, 3);
  addTangent(model, 3);
  ASSERT_EQ(model.cuts.size(), 2U);
  EXPECT_EQ(model.cuts[0].row, 1);
  EXPECT_EQ(model.cuts[1].row, 2);
  EXPECT_EQ(model.lp.constraintCount(), 3);
}

TEST(TruckCountBoundDominance, HigherCutReplacesTheLowerAndRowsShift) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.countRow(0));  // own row 0
  model.addCut(10, {}, {1});                  // row 1: theta >= 10 + y
  model.copyMasterRow(m.lp, m.fleetRow());    // own row 2
  model.addCut(12, {}, {1});                  // above by 2 everywhere
  ASSERT_EQ(model.cuts.size(), 1U);
  EXPECT_DOUBLE_EQ(model.cuts[0].constant, 12);
  // Dropping the old cut deletes the model's row 1. The fleet row moves from 2 to 1 and the new
  // cut from 3 to 2, so stored row numbers must be renumbered with every deletion.
  EXPECT_EQ(model.cuts[0].row, 2);
  EXPECT_EQ(model.ownRowOf(m.countRow(0)), 0);
  EXPECT_EQ(model.ownRowOf(m.fleetRow()), 1);
  EXPECT_EQ(model.lp.constraintCount(), 3);
  EXPECT_DOUBLE_EQ(model.lp.getConstraintLower(2), 12);
  const TruckCountBound result = model.solve();
  ASSERT_FALSE(result.failed);
  EXPECT_NEAR(result.bound, 12, 1e-9);
}

TEST(TruckCountBoundDominance, LowerCutIsNotAdded) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.countRow(0));
  model.addCut(10, {}, {1});
  model.addCut(9, {}, {0.5});  // 9 + y/2 < 10 + y on [0, 12]
  ASSERT_EQ(model.cuts.size(), 1U);
  EXPECT_DOUBLE_EQ(model.cuts[0].constant, 10);
  EXPECT_EQ(model.lp.constraintCount(), 2);
  // Within the tolerance neither side goes.
  model.addCut(10 - 5e-7, {}, {1});
  EXPECT_EQ(model.cuts.size(), 2U);
}

// The argument would allow a removal, but no solve has run and new cuts start as active, so
// nothing qualifies.
TEST(TruckCountBoundTrimming, AllActiveCutsStay) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.countRow(0));
  for (int k = 0; k < 12; ++k) addTangent(model, 0.5 + k);
  ASSERT_EQ(model.cuts.size(), 12U);  // T + 11
  model.removeInactiveCuts(1);
  EXPECT_EQ(model.cuts.size(), 12U);
}

TEST(TruckCountBoundTrimming, LowestScoresGoEarlierFirst) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.countRow(0));
  for (int k = 0; k < 13; ++k) addTangent(model, 0.5 + k);
  ASSERT_EQ(model.cuts.size(), 13U);  // T + 12
  // The other cuts get a clearly higher score and stay active, so only the three changed below are
  // candidates. Cut 9 goes first with 0.1; cuts 3 and 7 tie at 0.5 and the earlier one, 3, goes.
  for (TruckCountCut& cut : model.cuts) cut.score = 2;
  model.cuts[3].active = false;
  model.cuts[3].score = 0.5;
  model.cuts[7].active = false;
  model.cuts[7].score = 0.5;
  model.cuts[9].active = false;
  model.cuts[9].score = 0.1;
  model.removeInactiveCuts(2);
  ASSERT_EQ(model.cuts.size(), 11U);
  std::vector<double> left;
  // A tangent at 0.5 + k has slope 1 + 2k, so half the slope minus 0.5 gives back its number k.
  for (const TruckCountCut& cut : model.cuts) left.push_back(cut.slopes[0] / 2 - 0.5);
  EXPECT_EQ(left, (std::vector<double>{0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12}));
  for (std::size_t c = 0; c < model.cuts.size(); ++c) EXPECT_EQ(model.cuts[c].row, static_cast<std::int32_t>(c + 1));
}

// The first solve leaves every inactive cut at score 0 and the active ones
// at 1, so the trimming drops the first inactive cuts of the list.
TEST(TruckCountBoundTrimming, SolveTrimsTowardsTheLimit) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.countRow(0));
  const std::vector<double> order{6.5, 0.5, 12.5, 1.5, 2.5, 3.5, 4.5, 5.5, 7.5, 8.5, 9.5, 10.5, 11.5};
  for (const double a : order) addTangent(model, a);
  const TruckCountBound result = model.solve();
  ASSERT_FALSE(result.failed);
  // The upper envelope of the tangents is lowest at y = 0, under the
  // tangent at 0.5.
  EXPECT_NEAR(result.bound, -0.25, 1e-6);
  ASSERT_EQ(model.cuts.size(), 11U);
  std::vector<double> kept;
  // The tangent points are multiples of 0.5, so doubling and halving them is exact and the search
  // below may compare doubles for equality.
  for (const TruckCountCut& cut : model.cuts) kept.push_back(cut.slopes[0] / 2);
  std::vector<double> removed;
  for (const double a : order)
    if (std::find(kept.begin(), kept.end(), a) == kept.end()) removed.push_back(a);
  ASSERT_EQ(removed.size(), 2U);
  // Every cut before the second removed one that was kept is active.
  const auto secondRemoved = std::find(order.begin(), order.end(), removed[1]) - order.begin();
  for (std::ptrdiff_t i = 0; i < secondRemoved; ++i) {
    const auto it = std::find(kept.begin(), kept.end(), order[static_cast<std::size_t>(i)]);
    if (it != kept.end()) {
      EXPECT_TRUE(model.cuts[static_cast<std::size_t>(it - kept.begin())].active) << order[static_cast<std::size_t>(i)];
    }
  }
}

// The expected bounds are those of type 0 after both rows, the common one and the one from this
// case.
struct BoundsCase {
  BoundKind kind;
  double coefficient;
  double lower, upper;
  double expectLower, expectUpper;
};

class TruckCountBoundTightening : public ::testing::TestWithParam<BoundsCase> {};

// A single-entry row on type 0, copied after a row 2 y_0 in [4, 10].
TEST_P(TruckCountBoundTightening, SingleEntryRowsTightenTheBox) {
  const BoundsCase bc = GetParam();
  MipSolver master;
  master.addVariables(2);
  const std::int32_t zero = 0;
  const double two = 2;
  master.addConstraint(1, &zero, &two, BoundKind::Ranged, 4, 10);
  master.addConstraint(1, &zero, &bc.coefficient, bc.kind, bc.lower, bc.upper);
  TruckCountBoundModel model({0, 1}, {5, 6});
  model.copyMasterRow(master, 0);
  // Dividing 2 y_0 in [4, 10] by the coefficient gives the box [2, 5], which the second row may
  // only narrow.
  EXPECT_EQ(model.bounds[0], (std::pair<double, double>{2, 5}));
  model.copyMasterRow(master, 1);
  EXPECT_EQ(model.bounds[0].first, bc.expectLower);
  EXPECT_EQ(model.bounds[0].second, bc.expectUpper);
  EXPECT_EQ(model.bounds[1], (std::pair<double, double>{0, kInf}));
}

// For example 0.5 y >= 2 gives y >= 4 and thus [4, 5], and 4 y <= 8 gives y <= 2 and thus [2, 2].
// The range [1, 20] is wider than the box on both sides and changes nothing; the row with
// coefficient -1 and the free row leave the box alone too.
INSTANTIATE_TEST_SUITE_P(Rows, TruckCountBoundTightening,
                         ::testing::Values(BoundsCase{BoundKind::Ranged, 1, 3, 8, 3, 5},
                                           BoundsCase{BoundKind::Ranged, 1, 1, 20, 2, 5},
                                           BoundsCase{BoundKind::Lower, 0.5, 2, kInf, 4, 5},
                                           BoundsCase{BoundKind::Upper, 4, -kInf, 8, 2, 2},
                                           BoundsCase{BoundKind::Fixed, 1, 3, 3, 3, 3},
                                           BoundsCase{BoundKind::Ranged, -1, -4, -3, 2, 5},
                                           BoundsCase{BoundKind::Free, 1, -kInf, kInf, 2, 5}));

TEST(TruckCountBoundTightening, ChangedFleetBoundIsReadBack) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  model.copyMasterRow(m.lp, m.fleetRow());
  EXPECT_EQ(model.bounds[0], (std::pair<double, double>{0, 12}));
  const std::int32_t own = model.ownRowOf(m.fleetRow());
  // The change is made in the model's own copy of the row, so the index comes from ownRowOf() and
  // not from the master.
  model.lp.setConstraintUpper(own, 7);
  model.tightenBoundsFromRow(own);
  EXPECT_EQ(model.bounds[0], (std::pair<double, double>{0, 7}));
  model.lp.setConstraintUpper(own, 9);  // bounds never loosen
  model.tightenBoundsFromRow(own);
  EXPECT_EQ(model.bounds[0], (std::pair<double, double>{0, 7}));
}

// A row bound the LP library refuses makes both attempts fail: the result
// says so and the cuts keep their state.
TEST(TruckCountBoundErrors, RepeatedLpFailureIsReported) {
  MipSolver master;
  master.addVariables(1);
  const std::int32_t zero = 0;
  const double one = 1;
  master.addConstraint(1, &zero, &one, BoundKind::Lower, std::numeric_limits<double>::quiet_NaN(), kInf);
  TruckCountBoundModel model({0}, {3});
  model.copyMasterRow(master, 0);
  EXPECT_TRUE(std::isnan(model.bounds[0].first));  // a NaN quotient replaces the bound
  model.addCut(5, {}, {1});
  // A value that differs from the 0 and 1 a first solve would write, so the check at the end shows
  // that the failed solve did not touch it.
  model.cuts[0].score = 0.5;
  const TruckCountBound result = model.solve();
  EXPECT_TRUE(result.failed);
  // Minus infinity is a lower bound that holds for any problem, so even a caller that overlooks
  // the flag does not raise its bound.
  EXPECT_EQ(result.bound, -kInf);
  EXPECT_TRUE(result.counts.empty());
  EXPECT_TRUE(result.duals.empty());
  ASSERT_EQ(model.cuts.size(), 1U);
  EXPECT_EQ(model.cuts[0].score, 0.5);
  EXPECT_TRUE(model.cuts[0].active);
}

TEST(TruckCountBoundErrors, RowsOutsideTheTruckCountsAreRefused) {
  MasterStandIn m = oneTypeMaster();
  m.lp.addVariables(1);  // a route column
  const std::int32_t cols[2] = {0, 1};
  const double vals[2] = {1, 1};
  m.lp.addConstraint(2, cols, vals, BoundKind::Lower, 1, kInf);
  TruckCountBoundModel model(m.allColumns(), m.links());
  // The new row also contains column 1, which is not among the model's truck columns. Copying only
  // part of the row would change its meaning, so the call throws.
  EXPECT_THROW(model.copyMasterRow(m.lp, m.lp.constraintCount() - 1), std::out_of_range);
  EXPECT_THROW((void)model.ownRowOf(m.countRow(0)), std::out_of_range);
}

// The duals of a single cut are the iteration's duals with the copied rows
// replaced by the model's own row duals and the links corrected so that the
// truck counts price at zero.
TEST(TruckCountBoundDuals, SingleCutKeepsTheIterationsCustomerDuals) {
  MasterStandIn m = oneTypeMaster();
  TruckCountBoundModel model(m.allColumns(), m.links());
  for (const std::int32_t r : m.copiedRows()) model.copyMasterRow(m.lp, r);
  std::vector<double> pi(static_cast<std::size_t>(m.rowCount()), 0.0);
  pi[0] = 11;
  pi[1] = 13;
  pi[2] = 17;
  pi[static_cast<std::size_t>(m.linkRow(0))] = 4;
  pi[static_cast<std::size_t>(m.fleetRow())] = 3;
  model.addCut(100, pi, {-5});
  const TruckCountBound result = model.solve();
  ASSERT_FALSE(result.failed);
  // theta >= 100 - 3 * 0 (fleet lower 0) + (-5 + 3) y on y in [0, 12]: y = 12.
  EXPECT_NEAR(result.bound, 100 - 24, 1e-6);
  ASSERT_EQ(result.counts.size(), 1U);
  EXPECT_NEAR(result.counts[0], 12, 1e-6);
  ASSERT_GE(result.duals.size(), static_cast<std::size_t>(m.rowCount()));
  // A single cut carries the whole weight 1, so its customer duals come back unmixed.
  EXPECT_NEAR(result.duals[0], 11, 1e-9);
  EXPECT_NEAR(result.duals[1], 13, 1e-9);
  EXPECT_NEAR(result.duals[2], 17, 1e-9);
  // The link moves by the copied rows' duals on the truck count: the
  // iteration's (fleet 3) out, the model's own (-2 from y <= 12, held by the
  // count and fleet rows together) in: 4 - 3 - 2.
  EXPECT_NEAR(result.duals[static_cast<std::size_t>(m.linkRow(0))], -1, 1e-6);
  const auto dual = [&result](std::int32_t row) { return result.duals[static_cast<std::size_t>(row)]; };
  // With one type both rows state y <= 12, so the LP may split the dual of -2 between them in any
  // way. Only the sum is determined.
  EXPECT_NEAR(dual(m.countRow(0)) + dual(m.fleetRow()), -2, 1e-6);
  EXPECT_NEAR(model.lp.getConstraintDual(model.cuts[0].row), 1, 1e-9);
}

}  // namespace truck_count_bound_test
}  // namespace vorlan
