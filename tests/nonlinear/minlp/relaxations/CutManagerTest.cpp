#include "nonlinear/minlp/relaxations/CutManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan::cut_manager_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps every trace text its owner sends.
class TraceRecorder final : public Traceable::Callback {
public:
  explicit TraceRecorder(Traceable& owner) : Traceable::Callback(&owner) {}
  void trace(const std::string& text) override { texts.push_back(text); }
  void trace(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

LinearExpression expression(double constant, std::vector<std::pair<std::uint64_t, double>> terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

SparseLinearFunction function(double constant, std::vector<std::uint64_t> indices, std::vector<double> coefficients) {
  SparseLinearFunction f;
  f.constant = constant;
  f.nbTerms = indices.size();
  f.indices = std::move(indices);
  f.coefficients = std::move(coefficients);
  return f;
}

std::string cutTexts(const std::vector<Cut>& cuts) {
  std::string text;
  for (const Cut& cut : cuts) text += cut.toString() + " @" + std::to_string(cut.nodeTag) + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// The product underestimator.

struct UnderestimatorCase {
  const char* name;
  double d, lx, ux, ly, uy;
  bool valid;
  double p, q, r;
};

TEST(CutManagerTest, ProductUnderestimatorTable) {
  const double e = 0x1p-20;  // within the fixing tolerance of 1
  const UnderestimatorCase cases[] = {
      {"zero coefficient", 0, 1, 3, 2, 5, true, 0, 0, 0},
      {"positive, finite box: upper corner", 2, 1, 3, 2, 5, true, 10, 6, -30},
      {"positive, ux infinite: lower corner", 2, 1, kInf, 2, 5, true, 4, 2, -4},
      {"positive, lx infinite: upper corner", 2, -kInf, 3, 2, 5, true, 10, 6, -30},
      {"positive, x free both ways", 2, -kInf, kInf, 2, 5, false, 0, 0, 0},
      {"negative, finite box", -1, 1, 3, 2, 5, true, -5, -1, 5},
      {"negative, lx infinite", -1, -kInf, 3, 2, 5, true, -2, -3, 6},
      {"negative, ux infinite", -1, 1, kInf, 2, 5, true, -5, -1, 5},
      {"negative, x free both ways", -1, -kInf, kInf, 2, 5, false, 0, 0, 0},
      {"positive, x fixed, uy > 0", 2, 1, 1 + e, -1, 4, true, 0, 2 * (1 + e), -0x1p-17},
      {"positive, x fixed, uy <= 0", 2, 1, 1 + e, -4, -1, true, 0, 2 * (1 + e), 0},
      {"positive, y fixed, ux > 0", 2, -1, 4, 1, 1 + e, true, 2 * (1 + e), 0, -0x1p-17},
      {"positive, y fixed, ux <= 0", 2, -3, -1, 1, 1 + e, true, 2 * (1 + e), 0, 0},
      {"positive, x fixed, lower corner, ly < 0", 2, 1, 1 + e, -2, kInf, true, 0, 2, -0x1p-18},
      {"negative, x fixed, ly < 0", -1, 1, 1 + e, -2, kInf, true, 0, -(1 + e), -0x1p-19},
      {"negative, y fixed, uy > 0, lx < 0", -1, -3, 2, 1, 1 + e, true, -(1 + e), 0, -3 * 0x1p-20},
      {"positive, both fixed: smallest corner", 2, 2, 2, -3, -3 + 3 * e, true, 0, 0, -12},
      {"negative, both fixed: largest corner", -1, 2, 2, -3, -3 + 3 * e, true, 0, 0, 6 - 6 * e},
  };
  for (const UnderestimatorCase& c : cases) {
    const ProductUnderestimator u = boundedProductUnderestimator(c.d, c.lx, c.ux, c.ly, c.uy);
    EXPECT_EQ(u.valid, c.valid) << c.name;
    if (!c.valid || !u.valid) continue;
    EXPECT_EQ(u.p, c.p) << c.name;
    EXPECT_EQ(u.q, c.q) << c.name;
    EXPECT_EQ(u.r, c.r) << c.name;
  }
}

// p x + q y + r <= d x y at points of random boxes, infinite ends included
// (sampled over a finite stretch).
TEST(CutManagerTest, ProductUnderestimatorHoldsOnTheBox) {
  std::mt19937 rng(4120);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto unit = [&rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  int validCount = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    double b[4];
    for (int k = 0; k < 2; ++k) {
      double lo = pick(-40, 40) / 8.0;
      double hi = pick(0, 3) == 0 ? lo + pick(0, 1) * 0x1p-22 : lo + pick(0, 60) / 8.0;
      if (pick(0, 5) == 0) lo = -kInf;
      if (pick(0, 5) == 0) hi = kInf;
      b[2 * k] = lo;
      b[2 * k + 1] = hi;
    }
    const double d = pick(-12, 12) / 4.0;
    const ProductUnderestimator u = boundedProductUnderestimator(d, b[0], b[1], b[2], b[3]);
    if (!u.valid) continue;
    ++validCount;
    for (int s = 0; s < 30; ++s) {
      const auto sample = [&](double lo, double hi) {
        const double a = std::isfinite(lo) ? lo : (std::isfinite(hi) ? hi - 20 : -10);
        const double z = std::isfinite(hi) ? hi : a + 20;
        return a + (z - a) * unit();
      };
      const double x = sample(b[0], b[1]);
      const double y = sample(b[2], b[3]);
      const double lhs = u.p * x + u.q * y + u.r;
      const double rhs = d * x * y;
      const double scale = 1 + std::fabs(u.p * x) + std::fabs(u.q * y) + std::fabs(u.r) + std::fabs(rhs);
      ASSERT_LE(lhs, rhs + 1e-12 * scale) << "d " << d << " x in [" << b[0] << ", " << b[1] << "] y in [" << b[2]
                                          << ", " << b[3] << "] at (" << x << ", " << y << "): p " << u.p << " q "
                                          << u.q << " r " << u.r;
    }
  }
  EXPECT_GT(validCount, 1000);
}

// ---------------------------------------------------------------------------
// Candidates of one row.

// x0 in [lo, hi] (integer when binary), x1 in [0, 2], x2 = x0 * x1.
struct SquareModel {
  NlpParameters parameters;
  FactoredModel model{parameters};
  RltSeparator separator;

  SquareModel(double lo, double hi, bool integer) {
    if (integer) {
      model.addIntVariable(lo, hi);
    } else {
      model.addFloatVariable(lo, hi);
    }
    model.addFloatVariable(0, 2);
    model.addFloatVariable(-kInf, kInf);
    model.addBilinearRelation(2, 0, 1);
    model.finalize();
    model.domain.upperBounds[0] = hi;  // the model clamps infinite bounds
    separator.model = &model;
    separator.buildProductMap();
  }
};

TEST(CutManagerTest, CandidatesOfSquareTerms) {
  struct Case {
    const char* name;
    double lo, hi;
    bool integer;
    FactorSide side;
    const char* text;  // empty: no candidate
  };
  // The row -x0 <= 0 times the factor: with x0 on [1, 3] the lower factor
  // gives d = -1, the secant -4 x0 + 3, plus x0 from the bound; the upper
  // factor d = 1, the tangent at 2: 4 x0 - 4, minus 3 x0 from the bound.
  const Case cases[] = {
      {"secant", 1, 3, false, FactorSide::Lower, "-3 >=  - 3 x0"},
      {"tangent", 1, 3, false, FactorSide::Upper, "4 >=  + x0"},
      {"binary, lower factor", 0, 1, true, FactorSide::Lower, "0 >=  - x0"},
      {"binary, upper factor", 0, 1, true, FactorSide::Upper, "-0 >=  - 0 x0"},
      {"unbounded square", 1, kInf, false, FactorSide::Lower, ""},
  };
  for (const Case& c : cases) {
    SquareModel m(c.lo, c.hi, c.integer);
    const SparseLinearFunction row = function(0, {0}, {-1});
    Cut candidate;
    const bool built = m.separator.classifyTerms(row, 0, c.side, candidate);
    EXPECT_EQ(built, c.text[0] != '\0') << c.name;
    if (built) {
      EXPECT_EQ(candidate.toString(), c.text) << c.name;
    }
  }
}

// The factor of an infinite bound gives no candidate: x1 - 1 <= 0 with x0
// in [1, inf) times (x0 - 1) is x2 - x0 - x1 + 1 <= 0; times (inf - x0)
// nothing.
TEST(CutManagerTest, InfiniteFactorBound) {
  SquareModel m(1, kInf, false);
  const SparseLinearFunction row = function(-1, {1}, {1});
  Cut candidate;
  ASSERT_TRUE(m.separator.classifyTerms(row, 0, FactorSide::Lower, candidate));
  EXPECT_EQ(candidate.toString(), "-1 >=  - x0 - x1 + x2");
  EXPECT_FALSE(m.separator.classifyTerms(row, 0, FactorSide::Upper, candidate));
}

// Inexact arithmetic lowers the constant by its error bound; the secant of
// x0^2 on [0.1, 0.7] has the rounded coefficients -(0.1 + 0.7) and
// 0.1 * 0.7.
TEST(CutManagerTest, RoundingErrorsLowerTheConstant) {
  SquareModel m(0.1, 0.7, false);
  const SparseLinearFunction row = function(0, {0}, {-1});
  Cut candidate;
  ASSERT_TRUE(m.separator.classifyTerms(row, 0, FactorSide::Lower, candidate));
  const double naive = 0.1 * 0.7;
  EXPECT_LT(candidate.constant, naive);
  EXPECT_GT(candidate.constant, naive - 1e-15);
  ASSERT_EQ(candidate.nbTerms, 1u);
  EXPECT_EQ(candidate.coefficients[0], -(0.1 + 0.7) + 0.1);
}

// A rounded coefficient on a variable without finite bounds cannot be made
// safe: 3 x3 - 1 <= 0 times (x0 - l0) has the McCormick coefficient 3 l0 on
// x3, exact for l0 = 0.5, rounded for l0 = 0.1.
TEST(CutManagerTest, RoundedCoefficientOnUnboundedVariable) {
  for (const double l0 : {0.5, 0.1}) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addFloatVariable(l0, 0.7);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 1);
    model.addBilinearRelation(2, 0, 1);
    model.finalize();
    model.domain.upperBounds[3] = kInf;
    RltSeparator separator;
    separator.model = &model;
    separator.buildProductMap();
    Cut candidate;
    const bool built = separator.classifyTerms(function(-1, {3}, {3}), 0, FactorSide::Lower, candidate);
    EXPECT_EQ(built, l0 == 0.5) << l0;
  }
}

// Cuts never tighten bounds and never lock variables, unlike the row with
// the same terms.
TEST(CutManagerTest, CutsNeitherTightenNorLock) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addFloatVariable(0, 5);
  model.addFloatVariable(0, 5);
  model.finalize();
  const SparseLinearFunction f = function(-1, {0, 1}, {1, 1});
  Cut cut(f, 3);
  SparseLinearIneq row(f);
  FactoredDomain& domain = model.domain;
  cut.tightenBounds(domain);
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{5, 5}));
  row.tightenBounds(domain);
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{1, 1}));
  DirectionTracker tracker(model);
  tracker.reset();
  const std::vector<std::uint16_t> before = tracker.codes;
  cut.propagateLocks(tracker, 3);
  EXPECT_EQ(tracker.codes, before);
  EXPECT_TRUE(tracker.queue.empty());
  row.propagateLocks(tracker, 3);
  EXPECT_NE(tracker.codes, before);
  EXPECT_EQ(cut.toString(), "1 >=  + x0 + x1");
  EXPECT_EQ(Cut(cut).nodeTag, 3u);
}

// x0 * x1 has the product variable x2; x3 ... are plain variables whose
// products with x0 are missing.
TEST(CutManagerTest, MissingProductLimit) {
  for (const int others : {10, 11}) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addFloatVariable(0, 1);
    model.addFloatVariable(0, 1);
    model.addFloatVariable(0, 1);
    for (int k = 0; k < others; ++k) model.addFloatVariable(0, 1);
    model.addBilinearRelation(2, 0, 1);
    model.finalize();
    RltSeparator separator;
    separator.model = &model;
    separator.buildProductMap();
    std::vector<std::uint64_t> indices{1};
    std::vector<double> coefficients{1};
    for (int k = 0; k < others; ++k) {
      indices.push_back(3 + k);
      coefficients.push_back(1);
    }
    const SparseLinearFunction row = function(-1, indices, coefficients);
    Cut candidate;
    EXPECT_EQ(separator.classifyTerms(row, 0, FactorSide::Lower, candidate), others <= 10) << others;
    EXPECT_EQ(std::count(separator.termKinds.begin(), separator.termKinds.end(), RltSeparator::kMissingProduct),
              others);
    EXPECT_EQ(separator.termKinds[0], RltSeparator::kProductVariable);
    EXPECT_EQ(separator.termProducts[0], 2u);
  }
}

TEST(CutManagerTest, ModerateCoefficientRange) {
  struct Case {
    std::vector<std::uint64_t> indices;
    std::vector<double> coefficients;
    bool moderate;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{0}, {1e-9}, true},
      {{0, 1}, {1, 1e-4}, false},
      {{0, 1}, {1, 2e-4}, true},
      {{0, 1}, {-3, 3}, true},
      {{0, 1, 2}, {2, 0, 1}, false},
      {{0, 1}, {-1e4, 1.0000001}, true},
  };
  for (const Case& c : cases) {
    const Cut cut(function(0, c.indices, c.coefficients), 0);
    EXPECT_EQ(cut.hasModerateRange(), c.moderate) << cut.toString();
  }
}

// ---------------------------------------------------------------------------
// Separation rounds.

// x0, x1 in [0, 2], x2 = x0 * x1 in [0, 4]; the equality x1 - 1 = 0 and the
// inequality x0 + x1 - 3 <= 0.
struct SmallModel {
  NlpParameters parameters;
  FactoredModel model{parameters};

  SmallModel() {
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 4);
    model.addBilinearRelation(2, 0, 1);
    model.addLinearEq(expression(-1, {{1, 1}}));
    model.addLinearIneq(expression(-3, {{0, 1}, {1, 1}}));
    model.finalize();
  }
};

TEST(CutManagerTest, SeparationRounds) {
  struct Case {
    const char* name;
    std::vector<double> point;
    const char* cuts;
  };
  // At (0.5, 1.5, 0.6) x2 is below x0 x1 and every mark is 1: the equality
  // still gives both factors of x0, x0 (x1 - 1) <= 0 and
  // (2 - x0)(x1 - 1) <= 0, both violated; the upper factors of the
  // inequality, (2 - x0)(x0 + x1 - 3) <= 0 with the secant of x0^2 and the
  // same for x1, hold at the point and are dropped. At (0.5, 0.5, 1.2) the
  // marks are 2: only x0 (x1 - 1) <= 0 is violated. At (1, 1, 1) every
  // product is exact and no row is marked.
  const Case cases[] = {
      {"x2 below the product", {0.5, 1.5, 0.6},
       "-0 >=  - x0 + x2 @9\n2 >=  + x0 + 2 x1 - x2 @9\n"},
      {"x2 above the product", {0.5, 0.5, 1.2}, "-0 >=  - x0 + x2 @9\n"},
      {"exact products", {1, 1, 1}, ""},
  };
  for (const Case& c : cases) {
    SmallModel m;
    CutManager manager(m.parameters, m.model);
    ASSERT_TRUE(manager.enabled());
    const std::uint64_t found = manager.separate(c.point, 9);
    EXPECT_EQ(cutTexts(manager.pool()), c.cuts) << c.name;
    EXPECT_EQ(found, manager.pool().size()) << c.name;
    for (const Cut& cut : manager.pool()) {
      Cut copy = cut;
      EXPECT_GT(copy.evaluate(c.point), 1e-6) << c.name << ": " << cut.toString();
    }
  }
}

// A candidate whose value is exactly eps is dropped, one just above kept.
TEST(CutManagerTest, ViolationMustExceedEps) {
  SmallModel m;
  const std::vector<double> point{0.5, 1.5, 0.6};
  RltSeparator separator;
  separator.model = &m.model;
  separator.eps = 0;
  const std::vector<Cut> all = separator.separate(point, 1);
  ASSERT_FALSE(all.empty());
  Cut first = all.front();
  const double value = first.evaluate(point);
  separator.eps = value;
  std::vector<Cut> atEps = separator.separate(point, 1);
  EXPECT_TRUE(std::none_of(atEps.begin(), atEps.end(), [&](const Cut& c) { return c.toString() == first.toString(); }));
  separator.eps = std::nextafter(value, -kInf);
  std::vector<Cut> belowEps = separator.separate(point, 1);
  ASSERT_FALSE(belowEps.empty());
  EXPECT_EQ(belowEps.front().toString(), first.toString());
}

TEST(CutManagerTest, DisabledManagerFindsNothing) {
  struct Case {
    const char* name;
    bool bilinear;
    std::int32_t maxCuts;
  };
  const Case cases[] = {{"no bilinear relation", false, 4096}, {"minlpMaxSepaCuts 0", true, 0}};
  for (const Case& c : cases) {
    NlpParameters parameters;
    parameters.minlpMaxSepaCuts = c.maxCuts;
    FactoredModel model(parameters);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 4);
    if (c.bilinear) {
      model.addBilinearRelation(2, 0, 1);
    } else {
      model.addBilinearRelation(2, 0, 0);  // a square only
    }
    model.addLinearIneq(expression(-3, {{0, 1}, {1, 1}, {2, 1}}));
    model.finalize();
    CutManager manager(parameters, model);
    manager.setTraceLevel(10);
    TraceRecorder log(manager);
    EXPECT_FALSE(manager.enabled()) << c.name;
    EXPECT_EQ(manager.separate({2, 2, 0}, 1), 0u) << c.name;
    EXPECT_TRUE(manager.pool().empty()) << c.name;
    EXPECT_TRUE(log.texts.empty()) << c.name;
  }
}

TEST(CutManagerTest, TraceTexts) {
  struct Case {
    std::int32_t level;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {8,
       {"[SEPA] RLT found 2 new cuts.\n", "[SEPA] Cutmanager stores 2 of which 2 are selected.\n",
        "[SEPA] RLT found 0 new cuts.\n", "[SEPA] Cutmanager stores 2 of which 0 are selected.\n"}},
      {7, {}},
  };
  for (const Case& c : cases) {
    SmallModel m;
    CutManager manager(m.parameters, m.model);
    manager.setTraceLevel(c.level);
    TraceRecorder log(manager);
    manager.separate({0.5, 1.5, 0.6}, 1);
    manager.selectCuts({1});
    manager.traceCutPool();
    manager.separate({1, 1, 1}, 2);
    manager.selectCuts({2});
    manager.traceCutPool();
    EXPECT_EQ(log.texts, c.texts) << c.level;
  }
}

// ---------------------------------------------------------------------------
// Selection by node path.

// Runs rounds at the nodes of a small tree, then checks selections against
// a filter of the pool: the cuts whose tag is on the path, in pool order,
// the first maxCuts of them.
TEST(CutManagerTest, SelectionByPath) {
  // Tree: 1 -> {2, 3}, 2 -> {7, 8}, 7 -> {11}.
  const std::vector<std::uint64_t> order{1, 2, 3, 7, 8, 11};
  const std::vector<std::vector<double>> points{
      {0.5, 1.5, 0.6}, {0.5, 0.5, 1.2}, {1.5, 0.5, 0.1}, {0.5, 1.5, 0.6}, {1.8, 0.2, 2}, {0.2, 1.9, 0.1}};
  struct Case {
    std::vector<std::uint64_t> path;
    std::int32_t maxCuts;
  };
  const Case cases[] = {
      {{1, 2, 7, 11}, 4096}, {{1, 2, 7}, 4096}, {{1, 2, 8}, 4096}, {{1, 3}, 4096}, {{1}, 4096},
      {{}, 4096},            {{1, 2, 7, 11}, 3}, {{1, 2, 7, 11}, 1}, {{3, 1}, 2},   {{1, 2, 7, 11}, -1},
  };
  for (const Case& c : cases) {
    SmallModel m;
    CutManager manager(m.parameters, m.model);
    for (std::size_t k = 0; k < order.size(); ++k) manager.separate(points[k], order[k]);
    ASSERT_GE(manager.pool().size(), 8u);
    m.parameters.minlpMaxSepaCuts = c.maxCuts;
    manager.selectCuts(c.path);
    std::vector<std::uint64_t> expected;
    const auto cap = static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.maxCuts));
    for (std::uint64_t index = 0; index < manager.pool().size() && expected.size() < cap; ++index) {
      const std::uint64_t tag = manager.pool()[index].nodeTag;
      if (std::find(c.path.begin(), c.path.end(), tag) != c.path.end()) expected.push_back(index);
    }
    std::ostringstream label;
    for (const std::uint64_t node : c.path) label << node << " ";
    label << "cap " << c.maxCuts;
    EXPECT_EQ(manager.selectedIndices(), expected) << label.str();
    ASSERT_EQ(manager.selectedCuts().size(), expected.size()) << label.str();
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const Cut& pooled = manager.pool()[expected[k]];
      EXPECT_EQ(manager.selectedCuts()[k].toString(), pooled.toString()) << label.str();
      EXPECT_EQ(manager.selectedCuts()[k].nodeTag, pooled.nodeTag) << label.str();
    }
  }
}

TEST(CutManagerTest, ChildSeesParentCutsSiblingDoesNot) {
  SmallModel m;
  CutManager manager(m.parameters, m.model);
  ASSERT_EQ(manager.separate({0.5, 0.5, 1.2}, 7), 1u);
  manager.selectCuts({1, 2, 7, 12});
  ASSERT_EQ(manager.selectedCuts().size(), 1u);
  EXPECT_EQ(manager.selectedCuts()[0].nodeTag, 7u);
  manager.selectCuts({1, 2, 8});
  EXPECT_TRUE(manager.selectedCuts().empty());
  EXPECT_TRUE(manager.selectedIndices().empty());
}

// ---------------------------------------------------------------------------
// Validity oracle.

// A random model: base variables, products of pairs of them (squares
// included) with their own variables, and linear rows over all variables.
struct RandomModel {
  NlpParameters parameters;
  FactoredModel model{parameters};
  std::uint64_t nbBase = 0;
  struct Product {
    std::uint64_t z, a, b;
  };
  std::vector<Product> products;
  std::vector<std::uint64_t> unbounded;  // base variables without upper bound
  std::string text;
};

double productHullEnd(double la, double ua, double lb, double ub, bool upper) {
  const double corners[4] = {la * lb, la * ub, ua * lb, ua * ub};
  double v = corners[0];
  for (const double c : corners) {
    if (std::isnan(c)) return upper ? kInf : -kInf;
    v = upper ? std::max(v, c) : std::min(v, c);
  }
  return v;
}

// integer: integer variables on integer boxes (every point enumerable);
// otherwise float variables with bounds on a grid of tenths, some infinite.
void generate(std::mt19937& rng, bool integer, RandomModel& m) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::ostringstream text;
  m.nbBase = static_cast<std::uint64_t>(pick(2, 3));
  for (std::uint64_t v = 0; v < m.nbBase; ++v) {
    double lo = 0, hi = 1;
    if (integer) {
      if (pick(0, 2) != 0) {
        lo = pick(-3, 1);
        hi = lo + pick(0, 4);
      }
      m.model.addIntVariable(lo, hi);
    } else {
      lo = pick(-30, 10) / 10.0;
      hi = lo + pick(1, 40) / 10.0;
      if (pick(0, 6) == 0) {
        hi = kInf;
        m.unbounded.push_back(v);
      }
      m.model.addFloatVariable(lo, hi);
    }
    text << "x" << v << " in [" << lo << ", " << hi << "]\n";
  }
  bool bilinear = false;
  for (int k = 0, count = pick(1, 3); k < count || !bilinear; ++k) {
    const auto a = static_cast<std::uint64_t>(pick(0, static_cast<int>(m.nbBase) - 1));
    const auto b = static_cast<std::uint64_t>(pick(0, static_cast<int>(m.nbBase) - 1));
    const FactoredDomain& d = m.model.domain;
    double lo = productHullEnd(d.lowerBounds[a], d.upperBounds[a], d.lowerBounds[b], d.upperBounds[b], false);
    double hi = productHullEnd(d.lowerBounds[a], d.upperBounds[a], d.lowerBounds[b], d.upperBounds[b], true);
    if (a == b) lo = std::max(lo, 0.0);
    const std::uint64_t z = integer ? m.model.addIntVariable(lo, hi) : m.model.addFloatVariable(lo, hi);
    m.model.addBilinearRelation(z, a, b);
    m.products.push_back({z, a, b});
    bilinear = bilinear || a != b;
    text << "x" << z << " = x" << a << " * x" << b << " in [" << lo << ", " << hi << "]\n";
  }
  // A feasible point the rows are built around, so that boxes keep
  // feasible points.
  const int n = static_cast<int>(m.model.nbVariables);
  std::vector<double> anchor(static_cast<std::size_t>(n), 0.0);
  for (std::uint64_t v = 0; v < m.nbBase; ++v) {
    const double lo = m.model.domain.lowerBounds[v];
    const double hi = std::min(m.model.domain.upperBounds[v], lo + 4);
    anchor[v] = integer ? lo + pick(0, static_cast<int>(hi - lo))
                        : std::ceil(lo * 64) / 64 + pick(0, static_cast<int>(std::floor((hi - lo) * 64) - 1)) / 64.0;
  }
  for (const auto& p : m.products) anchor[p.z] = anchor[p.a] * anchor[p.b];
  for (int r = 0, rows = pick(1, 3); r < rows; ++r) {
    LinearExpression e;
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    for (int k = 0, terms = pick(1, 4); k < terms; ++k) {
      const auto v = static_cast<std::uint64_t>(pick(0, n - 1));
      if (used[v]) continue;
      used[v] = true;
      int a = 0;
      while (a == 0) a = pick(-3, 3);
      e.terms.push_back({v, static_cast<double>(a)});
    }
    const bool equality = integer && pick(0, 3) == 0;
    double activity = 0;
    for (const auto& t : e.terms) activity += t.coefficient * anchor[t.variable];
    e.constant = equality ? -activity : (pick(0, 1) == 0 ? std::floor(-activity) - pick(0, 1) : pick(-4, 4));
    text << (equality ? "eq: " : "ineq: ") << e.constant;
    for (const auto& t : e.terms) text << " + " << t.coefficient << " x" << t.variable;
    text << (equality ? " == 0\n" : " <= 0\n");
    if (equality) {
      m.model.addLinearEq(e);
    } else {
      m.model.addLinearIneq(e);
    }
  }
  m.model.finalize();
  // The model stores infinite bounds clamped: put the infinities back.
  FactoredDomain& d = m.model.domain;
  for (const std::uint64_t v : m.unbounded) d.upperBounds[v] = kInf;
  for (const auto& p : m.products) {
    const double lo = productHullEnd(d.lowerBounds[p.a], d.upperBounds[p.a], d.lowerBounds[p.b], d.upperBounds[p.b], false);
    d.lowerBounds[p.z] = p.a == p.b ? std::max(lo, 0.0) : lo;
    d.upperBounds[p.z] = productHullEnd(d.lowerBounds[p.a], d.upperBounds[p.a], d.lowerBounds[p.b], d.upperBounds[p.b], true);
  }
  m.text = text.str();
}

// Completes the products of a point of the base variables; false when the
// point leaves the box or breaks a row (rows and products are exact on the
// test grids).
bool completeFeasible(RandomModel& m, std::vector<double>& x) {
  const FactoredDomain& d = m.model.domain;
  for (const auto& p : m.products) x[p.z] = x[p.a] * x[p.b];
  for (std::uint64_t v = 0; v < m.model.nbVariables; ++v) {
    if (x[v] < d.lowerBounds[v] || x[v] > d.upperBounds[v]) return false;
  }
  for (auto& row : m.model.linearEqs) {
    if (row.evaluate(x) != 0) return false;
  }
  for (auto& row : m.model.linearIneqs) {
    if (row.evaluate(x) > 0) return false;
  }
  return true;
}

std::string describeBox(const FactoredDomain& d) {
  std::ostringstream out;
  for (std::size_t v = 0; v < d.lowerBounds.size(); ++v) {
    out << " x" << v << " [" << d.lowerBounds[v] << ", " << d.upperBounds[v] << "]";
  }
  return out.str();
}

std::string describePoint(const std::vector<double>& x) {
  std::ostringstream out;
  out.precision(17);
  for (const double v : x) out << " " << v;
  return out.str();
}

// The cut's value at a point in quadruple precision: every product of two
// doubles is exact there, the sum of a few terms nearly so, so that only
// errors below 1e-24 remain (the rounding margins of the cuts are of the
// order of 1e-16).
double preciseValue(const Cut& cut, const std::vector<double>& x) {
  __float128 sum = cut.constant;
  for (std::uint64_t t = 0; t < cut.nbTerms; ++t) {
    sum += static_cast<__float128>(cut.coefficients[t]) * static_cast<__float128>(x[cut.indices[t]]);
  }
  return static_cast<double>(sum);
}

// Every cut of a round holds, up to 1e-24, at every feasible point
// of the node's box: all integer points for integer models; for float
// models the points of a grid of 1/64 steps (products and rows exact),
// while the boxes and bounds lie on tenths, so that the cut coefficients
// are rounded and only the error margins keep the cuts valid.
void runValidityOracle(bool integer, std::uint32_t seed, int instances, int& cutCount, int& checkCount) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto unit = [&rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  for (int instance = 0; instance < instances; ++instance) {
    RandomModel m;
    generate(rng, integer, m);
    m.parameters.minlpEpsCutSeparation = 1e-6;
    CutManager manager(m.parameters, m.model);
    ASSERT_TRUE(manager.enabled()) << m.text;
    FactoredDomain& d = m.model.domain;
    const std::vector<double> rootLower = d.lowerBounds, rootUpper = d.upperBounds;
    for (std::uint64_t node = 1; node <= 6; ++node) {
      // The node's box: a random sub-box of the base variables, the
      // product variables' bounds kept or tightened to the product hull.
      for (std::uint64_t v = 0; v < m.nbBase; ++v) {
        double lo = rootLower[v], hi = rootUpper[v];
        if (node > 1) {
          const double top = std::min(hi, lo + 4);
          if (integer) {
            lo = lo + pick(0, static_cast<int>(top - lo));
            hi = std::min(hi, lo + pick(0, static_cast<int>(top - lo)));
          } else {
            lo = std::round((lo + (top - lo) * unit() * 0.5) * 10) / 10;
            if (pick(0, 3) != 0) hi = std::max(lo, std::round((lo + (top - lo) * unit()) * 10) / 10);
          }
        }
        d.lowerBounds[v] = lo;
        d.upperBounds[v] = hi;
      }
      for (const auto& p : m.products) {
        d.lowerBounds[p.z] = rootLower[p.z];
        d.upperBounds[p.z] = rootUpper[p.z];
        if (pick(0, 1) == 0) {
          const double lo = productHullEnd(d.lowerBounds[p.a], d.upperBounds[p.a], d.lowerBounds[p.b],
                                           d.upperBounds[p.b], false);
          const double hi = productHullEnd(d.lowerBounds[p.a], d.upperBounds[p.a], d.lowerBounds[p.b],
                                           d.upperBounds[p.b], true);
          d.lowerBounds[p.z] = std::max(d.lowerBounds[p.z], p.a == p.b ? std::max(lo, 0.0) : lo);
          d.upperBounds[p.z] = std::min(d.upperBounds[p.z], hi);
        }
      }
      // The relaxation point: anywhere in the box.
      std::vector<double> x(m.model.nbVariables);
      for (std::uint64_t v = 0; v < x.size(); ++v) {
        const double lo = d.lowerBounds[v];
        const double hi = std::min(d.upperBounds[v], lo + 5);
        x[v] = lo + (hi - lo) * unit();
      }
      const std::uint64_t before = manager.pool().size();
      const std::uint64_t found = manager.separate(x, node);
      ASSERT_EQ(manager.pool().size(), before + found);
      for (std::uint64_t c = before; c < manager.pool().size(); ++c) {
        Cut cut = manager.pool()[c];
        ++cutCount;
        const std::string context = m.text + "box:" + describeBox(d) + "\npoint:" + describePoint(x) +
                                    "\ncut: " + cut.toString();
        ASSERT_EQ(cut.nodeTag, node) << context;
        ASSERT_GT(cut.evaluate(x), 1e-6) << context;
        ASSERT_TRUE(cut.hasModerateRange()) << context;
        // The base variables' feasible points of the box.
        std::vector<double> lo(m.nbBase), step(m.nbBase), count(m.nbBase);
        for (std::uint64_t v = 0; v < m.nbBase; ++v) {
          const double a = d.lowerBounds[v];
          const double b = std::min(d.upperBounds[v], a + 4);
          step[v] = integer ? 1.0 : 1.0 / 64;
          lo[v] = integer ? a : std::ceil(a * 64) / 64;
          count[v] = std::floor((b - lo[v]) / step[v]) + 1;
        }
        std::vector<double> p(m.model.nbVariables, 0.0);
        if (integer) {
          std::vector<double> digit(m.nbBase, 0.0);
          while (*std::min_element(count.begin(), count.end()) >= 1) {
            for (std::uint64_t v = 0; v < m.nbBase; ++v) p[v] = lo[v] + digit[v] * step[v];
            if (completeFeasible(m, p)) {
              ++checkCount;
              ASSERT_LE(preciseValue(cut, p), 1e-24) << context << "\nfeasible point:" << describePoint(p);
            }
            std::uint64_t v = 0;
            while (v < m.nbBase && digit[v] + 1 >= count[v]) digit[v++] = 0;
            if (v == m.nbBase) break;
            digit[v] += 1;
          }
        } else if (*std::min_element(count.begin(), count.end()) >= 1) {
          for (int sample = 0; sample < 400; ++sample) {
            for (std::uint64_t v = 0; v < m.nbBase; ++v) {
              // Box ends are favoured: the cuts are tight there.
              const int k = pick(0, 3) == 0 ? (pick(0, 1) == 0 ? 0 : static_cast<int>(count[v]) - 1)
                                            : pick(0, static_cast<int>(count[v]) - 1);
              p[v] = lo[v] + k * step[v];
            }
            if (completeFeasible(m, p)) {
              ++checkCount;
              ASSERT_LE(preciseValue(cut, p), 1e-24) << context << "\nfeasible point:" << describePoint(p);
            }
          }
        }
      }
    }
  }
}

TEST(CutManagerTest, CutsHoldAtEveryFeasibleIntegerPointOfTheNode) {
  int cuts = 0, checks = 0;
  runValidityOracle(true, 42120, 1000, cuts, checks);
  EXPECT_GT(cuts, 4000);
  EXPECT_GT(checks, 3000);
}

TEST(CutManagerTest, CutsHoldAtFeasibleGridPointsOfFloatNodes) {
  int cuts = 0, checks = 0;
  runValidityOracle(false, 4212, 300, cuts, checks);
  EXPECT_GT(cuts, 700);
  EXPECT_GT(checks, 50000);
}

// The caller's rounding mode does not change the cuts.
TEST(CutManagerTest, SeparationIgnoresTheCallersRoundingMode) {
  std::mt19937 rng(1212);
  int compared = 0;
  for (int instance = 0; instance < 60; ++instance) {
    RandomModel m;
    generate(rng, false, m);
    std::vector<double> x(m.model.nbVariables);
    for (std::uint64_t v = 0; v < x.size(); ++v) {
      const double lo = m.model.domain.lowerBounds[v];
      x[v] = lo + (std::min(m.model.domain.upperBounds[v], lo + 5) - lo) * std::uniform_real_distribution<double>()(rng);
    }
    CutManager nearest(m.parameters, m.model);
    CutManager upward(m.parameters, m.model);
    nearest.separate(x, 1);
    {
      RoundingModeGuard guard(RoundingModeGuard::kUpward);
      upward.separate(x, 1);
    }
    ASSERT_EQ(nearest.pool().size(), upward.pool().size()) << m.text;
    for (std::size_t k = 0; k < nearest.pool().size(); ++k) {
      EXPECT_EQ(nearest.pool()[k].indices, upward.pool()[k].indices) << m.text;
      EXPECT_EQ(nearest.pool()[k].coefficients, upward.pool()[k].coefficients) << m.text;
      EXPECT_EQ(nearest.pool()[k].constant, upward.pool()[k].constant) << m.text;
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);
}

}  // namespace vorlan::cut_manager_test
