// The tree search of the MINLP configurations against brute force: random
// small integer models with convex and nonconvex quadratic objectives and
// linear rows, searched by the linear and the quadratic configuration. The
// search must end optimal at the enumerated optimum, and no bound it
// publishes on the way may exceed that optimum. Also the statuses of the
// limits (node limit, iteration budget) and of an infeasible model.
#include "nonlinear/minlp/search/BbSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../ConfigurationTestSupport.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/configurations/Configurations.h"

namespace vorlan::bb_search_test {

using configuration_test_support::Bench;
using configuration_test_support::Recorder;
using configuration_test_support::runStages;
using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::N;
constexpr double kInf = std::numeric_limits<double>::infinity();

// min sum_i c_i x_i + sum_k q_k x_a(k) x_b(k) s.t. rows a.x <= rhs over an
// integer box (a square when a(k) == b(k)).
struct Instance {
  struct Term {
    int a, b, q;
  };
  struct Row {
    std::vector<int> a;
    int rhs;
  };
  std::vector<int> lower, upper, linear;
  std::vector<Term> terms;
  std::vector<Row> rows;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < lower.size(); ++i) out << "x" << i << " in [" << lower[i] << ", " << upper[i] << "] ";
    out << "\nmin";
    for (std::size_t i = 0; i < linear.size(); ++i) out << " + " << linear[i] << " x" << i;
    for (const Term& t : terms) out << " + " << t.q << " x" << t.a << " x" << t.b;
    for (const Row& row : rows) {
      out << "\n";
      for (std::size_t i = 0; i < row.a.size(); ++i) out << " + " << row.a[i] << " x" << i;
      out << " <= " << row.rhs;
    }
    return out.str();
  }

  double value(const std::vector<int>& x) const {
    double v = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) v += linear[i] * x[i];
    for (const Term& t : terms) v += t.q * x[t.a] * x[t.b];
    return v;
  }

  double bruteForce() const {
    const std::size_t n = lower.size();
    std::vector<int> x(lower);
    double best = kInf;
    for (;;) {
      bool feasible = true;
      for (const Row& row : rows) {
        long sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += static_cast<long>(row.a[i]) * x[i];
        feasible = feasible && sum <= row.rhs;
      }
      if (feasible) best = std::min(best, value(x));
      std::size_t k = 0;
      while (k < n && x[k] == upper[k]) x[k] = lower[k], ++k;
      if (k == n) break;
      ++x[k];
    }
    return best;
  }

  std::unique_ptr<LightDff> dff() const {
    DffTestBuilder b;
    std::vector<std::uint64_t> x;
    for (std::size_t i = 0; i < lower.size(); ++i) x.push_back(b.intVar(lower[i], upper[i]));
    for (const Row& row : rows) {
      std::vector<double> coefficients(row.a.begin(), row.a.end());
      coefficients.push_back(0.0);
      b.constraint(b.add(N::Leq, {b.add(N::SSum, x, coefficients), b.constant(row.rhs)}));
    }
    std::vector<std::uint64_t> parts(x);
    std::vector<double> weights(linear.begin(), linear.end());
    for (const Term& t : terms) {
      parts.push_back(b.add(N::Prod, {x[t.a], x[t.b]}, {1.0}));
      weights.push_back(t.q);
    }
    weights.push_back(0.0);
    b.objective(b.add(N::SSum, parts, weights), true);
    return b.build();
  }
};

Instance randomInstance(std::mt19937& rng, bool convex) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance instance;
  const int n = pick(3, 5);
  for (int i = 0; i < n; ++i) {
    instance.lower.push_back(pick(-3, 0));
    instance.upper.push_back(pick(0, 3));
    instance.linear.push_back(pick(-4, 4));
  }
  if (convex) {
    for (int i = 0; i < n; ++i) {
      if (pick(0, 2) != 0) instance.terms.push_back({i, i, pick(1, 3)});
    }
  } else {
    for (int k = pick(1, 3); k > 0; --k) {
      const int a = pick(0, n - 1);
      const int b = pick(0, n - 1);
      int q = 0;
      while (q == 0) q = pick(-3, 3);
      instance.terms.push_back({std::min(a, b), std::max(a, b), q});
    }
  }
  for (int r = pick(1, 2); r > 0; --r) {
    Instance::Row row;
    for (int i = 0; i < n; ++i) row.a.push_back(pick(-2, 2));
    row.rhs = pick(0, 5);
    instance.rows.push_back(row);
  }
  return instance;
}

double slack(double value) { return 1e-4 * std::max(1.0, std::abs(value)) + 1e-6; }

enum class Kind { Linear, Quadratic };

struct Outcome {
  bool searched = false;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> stops;
  std::vector<double> bounds;
  double best = kInf;
  double finalBound = -kInf;
  std::int64_t nodes = 0;
  std::int64_t depth = 0;
  // The pool's records: the most in use at once, the count from which the
  // search goes depth first; whether it went depth first.
  std::uint64_t peakRecords = 0;
  std::uint64_t depthFirstNodes = 0;
  bool wentDepthFirst = false;
};

// Root stages, then the search in slices of `budget` nodes until it ends.
Outcome solve(const Instance& instance, Kind kind, const std::function<void(NlpParameters&)>& configure = nullptr,
              std::uint64_t budget = 1000, double memoryBudget = BbNodePool::kDefaultMemoryBudget,
              double depthFirstBudget = BbNodePool::kDefaultDepthFirstBudget) {
  Outcome outcome;
  Bench bench(instance.dff(), [&](NlpParameters& p) {
    p.dualStrategy = 3;
    if (configure) configure(p);
  });
  if (bench.run->model == nullptr) return outcome;
  bench.run->dff->isLinear = 0;
  bench.presolveQueueModel();
  if (!bench.run->model->domain.consistent || bench.run->model->nbVariables == 0) return outcome;
  std::unique_ptr<MinlpConfiguration> configuration =
      kind == Kind::Linear ? makeLinearConfiguration(bench.sources()) : makeQuadraticConfiguration(bench.sources());
  if (configuration == nullptr) return outcome;
  Recorder recorder(*configuration);
  runStages(*configuration, recorder);
  if (recorder.stops.empty() && recorder.retired.empty()) {
    configuration->setBranchAndBound(makeBbSearch(*configuration, true, memoryBudget, depthFirstBudget));
    if (configuration->branchAndBound() != nullptr) {
      outcome.searched = true;
      const auto* search = dynamic_cast<const BbSearch*>(configuration->branchAndBound());
      for (int slice = 0; slice < 20000; ++slice) {
        const std::uint32_t end = configuration->runBranchAndBound(budget);
        outcome.ends.push_back(end);
        if (search != nullptr) outcome.wentDepthFirst = outcome.wentDepthFirst || search->depthFirst();
        if (end != BranchAndBound::kBudgetReached) break;
      }
      if (search != nullptr) {
        outcome.peakRecords = search->pool().peakUsedCount();
        outcome.depthFirstNodes = search->pool().depthFirstNodes();
      }
    }
  }
  outcome.stops = recorder.stops;
  outcome.bounds = recorder.bounds;
  outcome.best = recorder.best;
  outcome.finalBound = configuration->bestBound();
  outcome.nodes = bench.run->minlp.statistics.bb.nodes;
  outcome.depth = bench.run->minlp.statistics.bb.depth;
  return outcome;
}

void checkAgainstBruteForce(std::uint32_t seed, bool convex, Kind kind) {
  std::mt19937 rng(seed);
  int searched = 0;
  int branched = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const Instance instance = randomInstance(rng, convex);
    const double optimum = instance.bruteForce();
    const Outcome outcome = solve(instance, kind);
    for (const double b : outcome.bounds) EXPECT_LE(b, optimum + slack(optimum)) << instance.describe();
    EXPECT_LE(outcome.finalBound, optimum + slack(optimum)) << instance.describe();
    if (optimum < kInf) {
      EXPECT_GE(outcome.best, optimum - slack(optimum)) << instance.describe();
    }
    if (!outcome.searched) continue;
    ++searched;
    if (outcome.nodes > 1) ++branched;
    ASSERT_FALSE(outcome.ends.empty());
    const std::uint32_t end = outcome.ends.back();
    if (optimum == kInf) {
      EXPECT_TRUE(end == BranchAndBound::kTreeExhausted) << "end " << end << "\n" << instance.describe();
    } else {
      EXPECT_EQ(end, BranchAndBound::kGapClosed) << instance.describe();
      EXPECT_NEAR(outcome.best, optimum, slack(optimum)) << instance.describe();
      EXPECT_GE(outcome.finalBound, optimum - slack(optimum)) << instance.describe();
    }
  }
  EXPECT_GT(searched, 5);
  // A good share of the instances needs a tree, not only the root.
  EXPECT_GE(3 * branched, searched);
}

TEST(BbSearch, ConvexQuadraticObjectivesReachTheEnumeratedOptimumWithTheLinearConfiguration) {
  checkAgainstBruteForce(5, true, Kind::Linear);
}

TEST(BbSearch, ConvexQuadraticObjectivesReachTheEnumeratedOptimumWithTheQuadraticConfiguration) {
  checkAgainstBruteForce(6, true, Kind::Quadratic);
}

TEST(BbSearch, NonconvexProductsReachTheEnumeratedOptimumWithTheLinearConfiguration) {
  checkAgainstBruteForce(7, false, Kind::Linear);
}

TEST(BbSearch, NonconvexProductsReachTheEnumeratedOptimumWithTheQuadraticConfiguration) {
  checkAgainstBruteForce(8, false, Kind::Quadratic);
}

// A model whose tree has many nodes: eight integers in [-3, 3], each
// term x^2 - x least at both 0 and 1, and a row that keeps the relaxation
// at 3/8 in every variable, so that ties have to be split one by one.
Instance largerInstance() {
  Instance instance;
  instance.lower.assign(8, -3);
  instance.upper.assign(8, 3);
  instance.linear.assign(8, -1);
  for (int a = 0; a < 8; ++a) instance.terms.push_back({a, a, 1});
  instance.rows = {{std::vector<int>(8, 1), 3}};
  return instance;
}

TEST(BbSearch, ANodeLimitEndsTheSearchWithTheTimeStatusAndAValidBound) {
  const Instance instance = largerInstance();
  const double optimum = instance.bruteForce();
  const Outcome outcome = solve(instance, Kind::Linear, [](NlpParameters& p) { p.nodeLimit = 3; });
  ASSERT_TRUE(outcome.searched);
  EXPECT_EQ(outcome.ends.back(), BranchAndBound::kStopped) << instance.describe();
  EXPECT_LE(outcome.finalBound, optimum + slack(optimum));
  for (const double b : outcome.bounds) EXPECT_LE(b, optimum + slack(optimum));
}

TEST(BbSearch, APoolWithoutRoomEndsTheSearchWithTheMemoryStatusAndAValidBound) {
  const Instance instance = largerInstance();
  const double optimum = instance.bruteForce();
  // A budget of one byte leaves the pool its first ten records and no
  // growth: the tree outgrows them within a few branchings.
  const Outcome outcome = solve(instance, Kind::Linear, nullptr, 1000, 1.0);
  ASSERT_TRUE(outcome.searched);
  EXPECT_EQ(outcome.ends.back(), BranchAndBound::kLimitReached) << instance.describe();
  EXPECT_EQ(outcome.stops, std::vector<std::uint32_t>{3});
  EXPECT_LE(outcome.finalBound, optimum + slack(optimum));
  for (const double b : outcome.bounds) EXPECT_LE(b, optimum + slack(optimum));
}

// Past its record budget the search goes depth first: it still ends optimal
// at the enumerated optimum with no published bound above it, and the
// records in use stay within the budget's count plus two per level of the
// tree (the stacked sibling and its primal copy) and the two children being
// solved. The budget of one byte gives
// the least count, 10 records; the largest instance holds more than twice
// as many at once in best-bound order (35 against 15). Slices of one node check that the order survives
// the resumption.
TEST(BbSearch, PastItsRecordBudgetTheSearchGoesDepthFirstToTheSameOptimum) {
  std::mt19937 rng(11);
  std::vector<Instance> instances{largerInstance()};
  for (int trial = 0; trial < 24; ++trial) instances.push_back(randomInstance(rng, trial % 2 == 0));
  int depthFirst = 0;
  std::uint64_t depthFirstPeak = 0;
  for (std::size_t k = 0; k < instances.size(); ++k) {
    const Instance& instance = instances[k];
    const double optimum = instance.bruteForce();
    for (const std::uint64_t budget : {std::uint64_t{1000}, std::uint64_t{1}}) {
      const Outcome outcome =
          solve(instance, k % 2 == 0 ? Kind::Linear : Kind::Quadratic, nullptr, budget,
                BbNodePool::kDefaultMemoryBudget, 1.0);
      for (const double b : outcome.bounds) EXPECT_LE(b, optimum + slack(optimum)) << instance.describe();
      EXPECT_LE(outcome.finalBound, optimum + slack(optimum)) << instance.describe();
      if (!outcome.searched) continue;
      ASSERT_FALSE(outcome.ends.empty());
      if (optimum == kInf) {
        EXPECT_EQ(outcome.ends.back(), BranchAndBound::kTreeExhausted) << instance.describe();
      } else {
        EXPECT_EQ(outcome.ends.back(), BranchAndBound::kGapClosed) << instance.describe();
        EXPECT_NEAR(outcome.best, optimum, slack(optimum)) << instance.describe();
      }
      EXPECT_EQ(outcome.depthFirstNodes, BbNodePool::kInitialSlots);
      const std::uint64_t levels = static_cast<std::uint64_t>(std::max<std::int64_t>(0, outcome.depth)) + 1;
      EXPECT_LE(outcome.peakRecords, outcome.depthFirstNodes + 2 * levels + 2) << instance.describe();
      if (outcome.wentDepthFirst) ++depthFirst;
      if (k == 0) depthFirstPeak = std::max(depthFirstPeak, outcome.peakRecords);
    }
  }
  EXPECT_GE(depthFirst, 2);
  // In best-bound order the largest instance holds more records at once
  // than the depth-first bound allows.
  const Outcome bestBound = solve(largerInstance(), Kind::Linear);
  ASSERT_TRUE(bestBound.searched);
  EXPECT_FALSE(bestBound.wentDepthFirst);
  EXPECT_EQ(bestBound.ends.back(), BranchAndBound::kGapClosed);
  EXPECT_LT(depthFirstPeak, bestBound.peakRecords);
}

TEST(BbSearch, AOneNodeBudgetResumesSliceBySliceToTheSameOptimum) {
  const Instance instance = largerInstance();
  const double optimum = instance.bruteForce();
  const Outcome outcome = solve(instance, Kind::Linear, nullptr, 1);
  ASSERT_TRUE(outcome.searched);
  ASSERT_GE(outcome.ends.size(), 2u);
  for (std::size_t k = 0; k + 1 < outcome.ends.size(); ++k) EXPECT_EQ(outcome.ends[k], BranchAndBound::kBudgetReached);
  EXPECT_EQ(outcome.ends.back(), BranchAndBound::kGapClosed);
  EXPECT_NEAR(outcome.best, optimum, slack(optimum));
}

// The convex MIQP x, y int in [0, 10], z float in [0, 10], x + y + z >= 6.5,
// 2x + y <= 12, min (x - 2.3)^2 + (y - 3.7)^2 + xy + 3z^2. Its continuous
// optimum is 8.77 at (1.6, 4.4, 0.5) (the first row active with multiplier
// 3), its integer optimum 8.93 at (2, 4, 0.5).
std::unique_ptr<LightDff> convexMiqp() {
  DffTestBuilder b;
  const auto x = b.intVar(0, 10);
  const auto y = b.intVar(0, 10);
  const auto z = b.floatVar(0, 10);
  b.constraint(b.add(N::Geq, {b.add(N::SSum, {x, y, z}, {1, 1, 1, 0}), b.constant(6.5)}));
  b.constraint(b.add(N::Leq, {b.add(N::SSum, {x, y}, {2, 1, 0}), b.constant(12)}));
  const auto xx = b.add(N::Prod, {x, x}, {1.0});
  const auto yy = b.add(N::Prod, {y, y}, {1.0});
  const auto xy = b.add(N::Prod, {x, y}, {1.0});
  const auto zz = b.add(N::Prod, {z, z}, {1.0});
  b.objective(b.add(N::SSum, {xx, yy, xy, zz, x, y}, {1, 1, 1, 3, -4.6, -7.4, 2.3 * 2.3 + 3.7 * 3.7}), true);
  return b.build();
}

TEST(BbSearch, TheConvexMiqpEndsOptimalWithBothConfigurationsAndItsRootBoundsBoundTheRelaxation) {
  constexpr double kContinuous = 8.77;
  constexpr double kInteger = 8.93;
  for (const Kind kind : {Kind::Linear, Kind::Quadratic}) {
    Bench bench(convexMiqp(), [](NlpParameters& p) { p.dualStrategy = 3; });
    ASSERT_NE(bench.run->model, nullptr);
    bench.run->dff->isLinear = 0;
    bench.presolveQueueModel();
    std::unique_ptr<MinlpConfiguration> configuration =
        kind == Kind::Linear ? makeLinearConfiguration(bench.sources()) : makeQuadraticConfiguration(bench.sources());
    ASSERT_NE(configuration, nullptr);
    Recorder recorder(*configuration);
    runStages(*configuration, recorder);
    const double root = configuration->rootRelaxationBound();
    EXPECT_LE(root, kContinuous + 1e-9);
    // The interior point's bound of the exact convex relaxation (it charges
    // the residual of its approximate multipliers, some 4e-5 here).
    if (kind == Kind::Quadratic) {
      EXPECT_GE(root, kContinuous - 1e-4);
    }
    configuration->setBranchAndBound(makeBbSearch(*configuration, true));
    ASSERT_NE(configuration->branchAndBound(), nullptr);
    std::uint32_t end = BranchAndBound::kBudgetReached;
    for (int slice = 0; slice < 1000 && end == BranchAndBound::kBudgetReached; ++slice) {
      end = configuration->runBranchAndBound(100);
    }
    EXPECT_EQ(end, BranchAndBound::kGapClosed);
    EXPECT_NEAR(recorder.best, kInteger, 1e-3);
    EXPECT_LE(configuration->bestBound(), kInteger + 1e-9);
    for (const double bound : recorder.bounds) EXPECT_LE(bound, kInteger + 1e-9);
  }
}

// A nonconvex QP whose product has a free factor, minimised:
//   min -(1.5 x - 2 z + 0.5 w + x^2 / 2 + 2.5 x y)
//   x + y + z <= 9,  x - y >= -2,  x + w <= 6,  y + 3 z = 5,
//   x in [0, 30], y free, z >= 0, w >= 0.
// The optimum is -3389/52 (x = 6, y = 50/13, z = 5/13, w = 0). Along
// y -> -inf (z rising) the objective grows without bound, but the product's
// relaxation rows there carry the huge bounds and are left out, so that
// the boxes far out close on the objective's range alone.
constexpr double kFreeFactorOptimum = -3389.0 / 52.0;

std::unique_ptr<LightDff> freeFactorQp() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 30);
  const auto y = b.floatVar();
  const auto z = b.floatVar(0, kInf);
  const auto w = b.floatVar(0, kInf);
  b.constraint(b.add(N::Leq, {b.add(N::SSum, {x, y, z}, {1, 1, 1, 0}), b.constant(9)}));
  b.constraint(b.add(N::Geq, {b.add(N::SSum, {x, y}, {1, -1, 0}), b.constant(-2)}));
  b.constraint(b.add(N::Leq, {b.add(N::SSum, {x, w}, {1, 1, 0}), b.constant(6)}));
  b.constraint(b.add(N::Eq, {b.add(N::SSum, {y, z}, {1, 3, 0}), b.constant(5)}));
  const auto xx = b.add(N::Prod, {x, x}, {1.0});
  const auto xy = b.add(N::Prod, {x, y}, {1.0});
  b.objective(b.add(N::SSum, {x, z, w, xx, xy}, {-1.5, 2, -0.5, -0.5, -2.5, 0}), true);
  return b.build();
}

// Which presolves know the incumbent's cutoff: in a solve it comes from
// another task or from the engine's own root heuristics, at any point.
enum class CutoffKnown { Never, BeforeTheQueuePresolve, AfterTheQueuePresolve };

// The model's tracked incumbent, for the queue's presolve.
class TrackedCutoff final : public FactoredModel::DualCallback {
public:
  explicit TrackedCutoff(double value) : value_(value) {}
  double objectiveCutoff() override { return value_; }
  void onObjectiveLowerBound(double) override {}

private:
  double value_;
};

TEST(BbSearch, AFreeFactorsFarBoxesCloseWheneverTheCutoffArrives) {
  // The incumbent's cutoff, 1e-4 relative above the optimum.
  const double cutoff = kFreeFactorOptimum + 1e-4 * std::fabs(kFreeFactorOptimum);
  for (const CutoffKnown known :
       {CutoffKnown::Never, CutoffKnown::BeforeTheQueuePresolve, CutoffKnown::AfterTheQueuePresolve}) {
    SCOPED_TRACE(static_cast<int>(known));
    Bench bench(freeFactorQp(), [](NlpParameters& p) { p.dualStrategy = 3; });
    ASSERT_NE(bench.run->model, nullptr);
    bench.run->dff->isLinear = 0;
    TrackedCutoff tracked(cutoff);
    if (known == CutoffKnown::BeforeTheQueuePresolve) bench.run->model->dualCallbacks.push_back(&tracked);
    bench.presolveQueueModel();
    std::erase(bench.run->model->dualCallbacks, &tracked);
    std::unique_ptr<MinlpConfiguration> configuration = makeLinearConfiguration(bench.sources());
    ASSERT_NE(configuration, nullptr);
    Recorder recorder(*configuration);
    if (known != CutoffKnown::Never) recorder.best = cutoff;
    runStages(*configuration, recorder);
    ASSERT_TRUE(recorder.stops.empty());
    configuration->setBranchAndBound(makeBbSearch(*configuration, true));
    ASSERT_NE(configuration->branchAndBound(), nullptr);
    std::uint32_t end = BranchAndBound::kBudgetReached;
    for (int slice = 0; slice < 100 && end == BranchAndBound::kBudgetReached; ++slice) {
      end = configuration->runBranchAndBound(100);
    }
    EXPECT_EQ(end, BranchAndBound::kGapClosed);
    EXPECT_LE(recorder.best, cutoff);
    EXPECT_GE(configuration->bestBound(), kFreeFactorOptimum - slack(kFreeFactorOptimum));
    EXPECT_LE(configuration->bestBound(), kFreeFactorOptimum + 1e-9);
    for (const double bound : recorder.bounds) EXPECT_LE(bound, kFreeFactorOptimum + 1e-9);
  }
}

TEST(BbSearch, StatusNamesFollowTheCodes) {
  const char* const expected[] = {"ERROR", "OPT", "TIME", "INCONS", "ITERLIMIT", "DUAL", "MEMORY", "UNBND"};
  for (std::uint16_t s = 0; s < 8; ++s) EXPECT_STREQ(BbSearch::statusName(s), expected[s]);
  EXPECT_STREQ(BbSearch::statusName(8), "XXXXXXXXXXX");
}

}  // namespace vorlan::bb_search_test
