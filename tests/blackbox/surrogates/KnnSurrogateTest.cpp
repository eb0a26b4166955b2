/*
 * Tests the mean and weighted nearest-neighbour surrogates against slow computations written from
 * the definitions. A test fills a PointSet, builds a surrogate over the parameters of an Outer and
 * a seeded generator, calls fit with the set's view, and then reads the chosen k and measure or
 * asks for predictions. The surrogate is handed pointers to points, parameters and generator that
 * the test owns, so these are declared first and outlive it. Further tests cover tie order, NaN
 * results, the external callback, the trace line and the inner solver's parameters.
 */
#include "blackbox/surrogates/KnnSurrogate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "model/BArguments.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace knn_surrogate_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// `owned` and `view` run in parallel: index i means the same point in both, and it is also the
// index that leave-one-out predictions take. The points sit behind unique_ptr so that the raw
// pointers in `view` stay valid when `owned` grows. Add points through add(), or the two vectors
// get out of step.
struct PointSet {
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;

  void add(std::vector<double> x, double value) {
    owned.push_back(std::make_unique<FunctionPoint>(std::move(x), std::vector<double>{value}));
    view.push_back(owned.back().get());
  }
  double value(std::size_t i) const { return owned[i]->returnValues[0]; }
  std::string describe() const {
    std::ostringstream os;
    for (const auto& p : owned) os << p->toString() << "\n";
    return os.str();
  }
};

// n distinct points of the integer grid [0, side)^d (so that distances tie)
// with small integer values (so that errors tie too).
PointSet gridPoints(std::mt19937& rng, std::uint32_t d, std::uint32_t side, std::uint32_t n) {
  // The grid has side^d cells, for example 5^3 = 125. The caller must keep n at or below that
  // number, because the first n entries of the shuffled list are read below. Taking shuffled cell
  // numbers makes the points distinct without a test for duplicates.
  std::uint32_t cells = 1;
  for (std::uint32_t k = 0; k < d; ++k) cells *= side;
  std::vector<std::uint32_t> all(cells);
  for (std::uint32_t c = 0; c < cells; ++c) all[c] = c;
  std::shuffle(all.begin(), all.end(), rng);
  std::uniform_int_distribution<int> value(-3, 3);
  PointSet set;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<double> x(d);
    // The cell number is read as d digits in base `side`, lowest digit first: with side 4 and d =
    // 2, cell 7 gives 7 % 4 = 3 and then 7 / 4 = 1, the point (3, 1).
    std::uint32_t c = all[i];
    for (std::uint32_t k = 0; k < d; ++k) {
      x[k] = static_cast<double>(c % side);
      c /= side;
    }
    set.add(x, value(rng));
  }
  return set;
}

PointSet floatPoints(std::mt19937& rng, std::uint32_t d, std::uint32_t n) {
  std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
  PointSet set;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<double> x(d);
    for (auto& v : x) v = coordinate(rng);
    // The value depends on the first and the last coordinate; with d = 1 both terms read the same
    // one.
    set.add(x, std::sin(x[0]) + x[d - 1] * x[d - 1]);
  }
  return set;
}

// --- the brute-force reference: distances by their definitions, the k
// nearest by repeated minimum scans (smallest index on ties) ---

double referenceDistance(std::uint32_t norm, const std::vector<double>& q, const std::vector<double>& p) {
  // Measure 0 counts the coordinates that differ, 1 sums the gaps, and other codes sum their
  // squares. No root is taken: (1, 2) and (1, 4) are at 1, 2 and 4. The root would not change the
  // ranking, but it would change the weights of the weighted prediction, which are the inverses of
  // this value.
  double d = 0;
  for (std::size_t j = 0; j < q.size(); ++j) {
    const double gap = std::fabs(q[j] - p[j]);
    if (norm == 0) {
      // The gap is relative to the larger magnitude, and absolute when both are below 1. On the
      // integer grids used here the closest distinct pair is 3 and 4, with 1 / 4 = 0.25, far above
      // the tolerance.
      const double scale = std::max({1.0, std::fabs(q[j]), std::fabs(p[j])});
      d += (gap / scale <= 2e-6) ? 0.0 : 1.0;
    } else if (norm == 1) {
      d += gap;
    } else {
      d += gap * gap;
    }
  }
  return d;
}

// The prediction at q from the points other than `excluded` (-1: none).
double referencePrediction(bool weighted, std::uint32_t norm, std::uint32_t k, const std::vector<double>& q,
                           const PointSet& set, long excluded) {
  const std::size_t n = set.owned.size();
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = referenceDistance(norm, q, set.owned[i]->coordinates);
  std::vector<bool> taken(n, false);
  // Marking the left-out point as taken before the search keeps the other indices unchanged, so
  // ties are still broken by fitting order.
  if (excluded >= 0) taken[static_cast<std::size_t>(excluded)] = true;
  double sum = 0, weightedSum = 0, weights = 0;
  std::uint32_t used = 0;
  // `used` counts the neighbours really found. With k = 6 and four candidates the loop stops after
  // four, and the mean divides by 4.
  for (; used < k; ++used) {
    long best = -1;
    for (std::size_t i = 0; i < n; ++i)
      if (!taken[i] && (best < 0 || d[i] < d[static_cast<std::size_t>(best)])) best = static_cast<long>(i);
    if (best < 0) break;
    taken[static_cast<std::size_t>(best)] = true;
    const double v = set.value(static_cast<std::size_t>(best));
    const double di = d[static_cast<std::size_t>(best)];
    // A zero distance would lead to inf / inf, or to 0 / 0 for a zero value, so the result is NaN
    // in both cases. Returning here states that rule openly.
    if (weighted && di == 0.0) return std::nan("");
    sum += v;
    weightedSum += v / di;
    weights += 1.0 / di;
  }
  // No neighbour at all gives NaN for both kinds. Otherwise values 10 at distance 1 and 20 at
  // distance 3 give a mean of 15 and a weighted value of (10 + 20 / 3) / (1 + 1 / 3) = 12.5.
  if (used == 0) return std::nan("");
  return weighted ? weightedSum / weights : sum / used;
}

// Stands for the solver that owns the search. The surrogate receives a pointer to its parameters,
// so an Outer must live longer than the surrogates built on it. `cvPoints` sets the size of the
// cross-validation sample, and 0 turns the sampling off.
struct Outer {
  BCorvane solver;
  explicit Outer(int cvPoints = 5) { solver.parameters().setInt("bbNbMaxLoopsCrossValidation", cvPoints); }
  const BParameters* parameters() const { return &solver.parameters(); }
};

// Returns the base type so that one test body can run both kinds. The candidates for k are kMin to
// kMax, both included; the same value twice fixes k.
std::unique_ptr<KNearestNeighborsSurrogate> makeKnn(bool weighted, const std::vector<std::int32_t>& kinds,
                                                    const Outer& outer, RandomGenerator* generator,
                                                    std::uint32_t kMin, std::uint32_t kMax) {
  if (weighted)
    return std::make_unique<WeightedKNearestNeighborsSurrogate>(kinds, outer.parameters(), 0, generator, kMin, kMax);
  return std::make_unique<MeanKNearestNeighborsSurrogate>(kinds, outer.parameters(), 0, generator, kMin, kMax);
}

// NaN compares unequal to itself, so a plain equality test would reject two NaN results. Other
// values must match to the last bit, so adding the neighbours in another order in the reference
// could make the comparison fail through rounding.
bool sameOrBothNaN(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(KnnSurrogateTest, PredictionsMatchABruteForceNeighbourSearch) {
  std::mt19937 rng(8101);
  for (int trial = 0; trial < 60; ++trial) {
    const bool weighted = trial % 2 == 1;
    // The kind and the dimension both follow trial % 3: float sets have one coordinate, integer
    // sets two or three. An integer grid of side 4 then has at least 16 cells, which is also the
    // largest n drawn below (5 + 11).
    const bool integer = trial % 3 != 0;
    const std::uint32_t d = 1 + static_cast<std::uint32_t>(trial % 3);
    const std::uint32_t n = 5 + static_cast<std::uint32_t>(rng() % 12);
    PointSet set = integer ? gridPoints(rng, d, 4, std::min<std::uint32_t>(n, d == 1 ? 4 : n)) : floatPoints(rng, d, n);
    const std::vector<std::int32_t> kinds(d, integer ? kBbIntegerArgument : kBbFloatArgument);
    Outer outer;
    RandomGenerator generator(static_cast<std::uint32_t>(trial) + 1);
    auto s = makeKnn(weighted, kinds, outer, &generator, 1, 6);
    ASSERT_TRUE(s->fit(set.view));
    SCOPED_TRACE("trial " + std::to_string(trial) + " k " + std::to_string(s->k()) + " norm " +
                 std::to_string(s->norm()) + "\n" + set.describe());
    // Queries on the grid and between its nodes, and every fitting point.
    std::vector<std::vector<double>> queries;
    for (int q = 0; q < 12; ++q) {
      std::vector<double> x(d);
      for (auto& v : x) v = integer ? static_cast<double>(rng() % 4) : (rng() % 400) / 100.0 - 2.0;
      queries.push_back(x);
    }
    // Fitting points are queries as well, since they have a neighbour at distance zero: the
    // weighted surrogate must answer NaN there when that neighbour is used, and the mean a number.
    for (const auto& p : set.owned) queries.push_back(p->coordinates);
    for (const auto& q : queries) {
      const double expected = referencePrediction(weighted, s->norm(), s->k(), q, set, -1);
      EXPECT_TRUE(sameOrBothNaN(s->predict(FunctionPoint(q)), expected)) << FunctionPoint(q).toString();
    }
    for (std::uint32_t i = 0; i < set.owned.size(); ++i) {
      const double expected =
          referencePrediction(weighted, s->norm(), s->k(), set.owned[i]->coordinates, set, static_cast<long>(i));
      EXPECT_TRUE(sameOrBothNaN(s->predictLeaveOneOut(i), expected)) << "left out " << i;
    }
    // One index past the last point must give NaN.
    EXPECT_TRUE(std::isnan(s->predictLeaveOneOut(static_cast<std::uint32_t>(set.owned.size()))));
  }
}

// The choice of k and measure recomputed from the definitions: the same
// sample from a generator with the same seed, leave-one-out errors summed
// in sample order, the first smallest error per measure and over measures.
TEST(KnnSurrogateTest, CrossValidationChoosesKAndMeasureLikeADirectComputation) {
  std::mt19937 rng(4711);
  // Counts how often each measure wins. The checks after the loop need every count above zero, so
  // a change to the seed, the trials or the value range can fail there although the surrogate is
  // unchanged.
  int choicesOfNorm[3] = {0, 0, 0};
  for (int trial = 0; trial < 150; ++trial) {
    const bool weighted = trial % 2 == 0;
    const std::uint32_t d = 1 + static_cast<std::uint32_t>(rng() % 3);
    const bool integer = trial % 5 != 0;
    const std::uint32_t kMin = 1 + static_cast<std::uint32_t>(rng() % 3);
    const std::uint32_t kMax = kMin + static_cast<std::uint32_t>(rng() % 5);
    const int cv = 1 + static_cast<int>(rng() % 7);
    const std::uint32_t cells = d == 1 ? 5 : (d == 2 ? 25 : 125);
    // At least kMin + 2 points are needed for one k to be tried. kMin is at most 3, so this asks
    // for at most 5, which even the one-dimensional grid of 5 cells can supply.
    const std::uint32_t n = std::min<std::uint32_t>(cells, kMin + 2 + static_cast<std::uint32_t>(rng() % 10));
    PointSet set = integer ? gridPoints(rng, d, 5, n) : floatPoints(rng, d, n);
    std::vector<std::int32_t> kinds(d, integer ? kBbIntegerArgument : kBbFloatArgument);
    if (integer && d > 1) kinds[0] = kBbBooleanArgument;  // still three measures: one integer remains

    Outer outer(cv);
    const std::uint32_t seed = 977u * static_cast<std::uint32_t>(trial) + 3u;
    RandomGenerator generator(seed);
    auto s = makeKnn(weighted, kinds, outer, &generator, kMin, kMax);
    ASSERT_TRUE(s->fit(set.view));

    RandomGenerator reference(seed);
    const std::uint32_t m = std::min<std::uint32_t>(static_cast<std::uint32_t>(cv), n);
    std::vector<std::uint32_t> sample(m);
    // Same seed, same n and same m as the fit should use, so both draw the same indices in the
    // same order. The order matters because the errors are summed in it and compared exactly.
    reference.sampleDistinct(n, m, sample);
    const std::uint32_t norms = integer ? 3 : 1;
    double bestError = kInf;
    std::uint32_t bestK = 0, bestNorm = 0;
    for (std::uint32_t t = 0; t < norms; ++t) {
      // The measures are tried from 2 down to 0, so t = 0 is L2, t = 1 is L1 and t = 2 is L0.
      const std::uint32_t norm = 2 - t;
      double normError = kInf;
      std::uint32_t normK = std::min(n, kMin);
      for (std::uint32_t kappa = kMin; kappa <= kMax; ++kappa) {
        // Leaving one point out leaves n - 1, and kappa must stay below that, so at least one
        // remaining point is no neighbour. With n = 6 the largest kappa tried is 4.
        if (kappa + 1 >= n) continue;
        double error = 0;
        for (std::uint32_t i : sample) {
          const double r =
              referencePrediction(weighted, norm, kappa, set.owned[i]->coordinates, set, static_cast<long>(i)) -
              set.value(i);
          error += r * r;
        }
        // The strict comparison keeps the smaller kappa when two errors are equal, and a NaN error
        // cannot win.
        if (error < normError) {
          normError = error;
          normK = kappa;
        }
      }
      // The first measure is taken without a comparison, so a choice exists even if its error is
      // infinite. After that an equal error keeps the earlier measure, which puts L2 before L1 and
      // L1 before L0.
      if (t == 0 || normError < bestError) {
        bestError = normError;
        bestK = normK;
        bestNorm = norm;
      }
    }
    EXPECT_EQ(s->nbNorms(), norms);
    EXPECT_EQ(s->k(), bestK) << "trial " << trial << " kMin " << kMin << " kMax " << kMax << " cv " << cv << "\n"
                             << set.describe();
    EXPECT_EQ(s->norm(), bestNorm) << "trial " << trial << "\n" << set.describe();
    // Equal states show that the fit moved the generator exactly as the one sample draw did, so
    // choosing k and the measure used no further random steps.
    EXPECT_EQ(generator.state(), reference.state());
    // The inner model's copy follows the choice.
    EXPECT_EQ(s->functionParams().k, s->k());
    EXPECT_EQ(s->functionParams().norm, s->norm());
    EXPECT_EQ(s->functionParams().points, set.view);
    ++choicesOfNorm[s->norm()];
  }
  // The instances exercise every measure.
  EXPECT_GT(choicesOfNorm[0], 0);
  EXPECT_GT(choicesOfNorm[1], 0);
  EXPECT_GT(choicesOfNorm[2], 0);
}

// With kMin and kMax both 1, cross-validation has no other k to choose, and the float arguments
// leave L2 as the one measure. The nearest point can therefore be found here by a plain scan over
// squared distances.
TEST(KnnSurrogateTest, OneNeighbourReturnsTheNearestPointsValue) {
  std::mt19937 rng(17);
  for (bool weighted : {false, true}) {
    for (int trial = 0; trial < 20; ++trial) {
      const std::uint32_t d = 1 + static_cast<std::uint32_t>(trial % 3);
      PointSet set = floatPoints(rng, d, 8);
      Outer outer;
      RandomGenerator generator(5);
      auto s = makeKnn(weighted, std::vector<std::int32_t>(d, kBbFloatArgument), outer, &generator, 1, 1);
      ASSERT_TRUE(s->fit(set.view));
      ASSERT_EQ(s->k(), 1u);
      std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
      for (int q = 0; q < 10; ++q) {
        std::vector<double> x(d);
        for (auto& v : x) v = coordinate(rng);
        std::size_t nearest = 0;
        double nearestDistance = kInf;
        for (std::size_t i = 0; i < set.owned.size(); ++i) {
          double s2 = 0;
          for (std::size_t j = 0; j < d; ++j) s2 += std::pow(x[j] - set.owned[i]->coordinates[j], 2);
          if (s2 < nearestDistance) {
            nearestDistance = s2;
            nearest = i;
          }
        }
        // The weighted value is (v / d) / (1 / d), which rounding may move slightly away from v,
        // so it gets a tolerance of a few units in the last place. The mean is v / 1 and must be
        // exact.
        if (weighted) {
          EXPECT_DOUBLE_EQ(s->predict(FunctionPoint(x)), set.value(nearest));
        } else {
          EXPECT_EQ(s->predict(FunctionPoint(x)), set.value(nearest));
        }
      }
      // At a fitting point the mean returns that point's own value. The weighted kind is left out
      // because its distance there is zero, which gives NaN.
      if (!weighted) {
        for (std::size_t i = 0; i < set.owned.size(); ++i) EXPECT_EQ(s->predict(*set.view[i]), set.value(i));
      }
    }
  }
}

// No fit is made here: these properties are ready after construction. The cases show the rule for
// the measures: three when there is an integer argument and no float one, otherwise one, also for
// booleans alone and for no arguments.
TEST(KnnSurrogateTest, MeasuresTriedFollowTheArgumentKinds) {
  const std::int32_t I = kBbIntegerArgument, F = kBbFloatArgument, B = kBbBooleanArgument;
  struct Case {
    std::vector<std::int32_t> kinds;
    std::uint32_t norms;
  };
  const Case cases[] = {
      {{I}, 3}, {{I, B}, 3}, {{B, B, I}, 3}, {{F}, 1}, {{I, F}, 1}, {{B, F}, 1}, {{B}, 1}, {{B, B}, 1}, {{}, 1},
  };
  Outer outer;
  RandomGenerator generator(1);
  for (const Case& c : cases) {
    for (bool weighted : {false, true}) {
      auto s = makeKnn(weighted, c.kinds, outer, &generator, 2, 20);
      EXPECT_EQ(s->nbNorms(), c.norms) << c.kinds.size() << " arguments";
      // With k from 2 to 20, a fit needs kMin + 2 = 4 points and there are 20 - 2 + 1 = 19
      // candidates. The mean is flat because it stays the same while its neighbours do; the
      // weighted value moves with the distances.
      EXPECT_EQ(s->minPoints(), 4u);
      EXPECT_EQ(s->nbK(), 19u);
      EXPECT_EQ(s->flatPredictions(), !weighted);
      EXPECT_EQ(s->name(), weighted ? "WeightedKNearestNeighbors" : "MeanKNearestNeighbors");
    }
  }
  EXPECT_EQ(KNearestNeighborsSurrogate::normOfTrial(0), 2u);
  EXPECT_EQ(KNearestNeighborsSurrogate::normOfTrial(1), 1u);
  EXPECT_EQ(KNearestNeighborsSurrogate::normOfTrial(2), 0u);
}

TEST(KnnSurrogateTest, DistanceMeasuresAndTheirNames) {
  const std::vector<double> q{1.0, 2.0, -3.0, 1e7};
  const std::vector<double> p{1.0, 4.0, -1.5, 1e7 + 1.0};
  EXPECT_EQ(knnDistance(0, q, p), 2.0);  // 1e7 and 1e7 + 1 are equal within 1e-6
  EXPECT_EQ(knnDistance(1, q, p), 2.0 + 1.5 + 1.0);
  EXPECT_EQ(knnDistance(2, q, p), 4.0 + 2.25 + 1.0);
  // Any code other than 0 and 1 is expected to be measured like 2, although the names below
  // distinguish 3 from L2.
  EXPECT_EQ(knnDistance(7, q, p), 4.0 + 2.25 + 1.0);
  // Over the query's coordinates only.
  EXPECT_EQ(knnDistance(2, {1.0}, {3.0, 100.0}), 4.0);
  EXPECT_STREQ(knnNormName(0), "L0");
  EXPECT_STREQ(knnNormName(1), "L1");
  EXPECT_STREQ(knnNormName(2), "L2");
  EXPECT_STREQ(knnNormName(3), "UNDEF_NORM");
  // The order is stable: 0.5 at index 4 comes first, then the two 1.0 entries at 1 and 3, then the
  // two 3.0 entries at 0 and 2.
  EXPECT_EQ(knnNeighbourOrder({3.0, 1.0, 3.0, 1.0, 0.5}), (std::vector<std::uint32_t>{4, 1, 3, 0, 2}));
}

// Integer arguments would allow three measures and seven values of k, yet without a sample there
// are no errors to compare, so the first candidate of each stands. The unchanged generator state
// shows that the sampling was skipped.
TEST(KnnSurrogateTest, NoCrossValidationSampleGivesKMinAndL2) {
  std::mt19937 rng(99);
  for (bool weighted : {false, true}) {
    PointSet set = gridPoints(rng, 2, 5, 15);
    Outer outer(0);
    RandomGenerator generator(123);
    auto s = makeKnn(weighted, {kBbIntegerArgument, kBbIntegerArgument}, outer, &generator, 3, 9);
    EXPECT_EQ(s->cvPoints(), 0u);
    ASSERT_TRUE(s->fit(set.view));
    EXPECT_EQ(s->k(), 3u);
    EXPECT_EQ(s->norm(), 2u);
    EXPECT_EQ(generator.state(), 123u);  // nothing drawn
  }
  // A negative sample size is read as zero.
  Outer negative(-4);
  RandomGenerator generator(1);
  EXPECT_EQ(makeKnn(false, {kBbFloatArgument}, negative, &generator, 2, 3)->cvPoints(), 0u);
}

TEST(KnnSurrogateTest, WithKMinPlusTwoPointsOnlyKMinIsTried) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    const std::uint32_t kMin = 1 + static_cast<std::uint32_t>(trial % 4);
    // With n = kMin + 2, the condition k + 1 < n leaves kMin alone: for kMin = 2 and four points,
    // 2 + 1 < 4 holds and 3 + 1 < 4 does not. The larger kMax has no effect.
    PointSet set = floatPoints(rng, 2, kMin + 2);
    Outer outer;
    RandomGenerator generator(static_cast<std::uint32_t>(trial));
    auto s = makeKnn(trial % 2 == 0, {kBbFloatArgument, kBbFloatArgument}, outer, &generator, kMin, kMin + 10);
    ASSERT_TRUE(s->fit(set.view));
    EXPECT_EQ(s->k(), kMin);
  }
  // Fewer points than that (the manager never fits them): no k is tried
  // and k is min(n, kMin).
  PointSet few = floatPoints(rng, 1, 3);
  Outer outer;
  RandomGenerator generator(2);
  auto s = makeKnn(false, {kBbFloatArgument}, outer, &generator, 5, 8);
  ASSERT_TRUE(s->fit(few.view));
  EXPECT_EQ(s->k(), 3u);
  // An empty fit reports failure and also drops the earlier one: the prediction after it is NaN
  // although three points had been fitted before.
  EXPECT_FALSE(s->fit({}));
  EXPECT_TRUE(std::isnan(s->predict(FunctionPoint({0.0}))));
}

TEST(KnnSurrogateTest, TiedDistancesKeepFittingOrder) {
  // Around the query 0: +1 and -1 tie, then +2 and -2.
  PointSet set;
  // The insertion order is the point of this test. The squared distances from 0 are 1, 4, 1, 4 in
  // this order, so the neighbours come as indices 0, 2, 1, 3 with values 10, 20, 40, 30.
  set.add({1.0}, 10.0);
  set.add({-2.0}, 40.0);
  set.add({-1.0}, 20.0);
  set.add({2.0}, 30.0);
  Outer outer(0);
  RandomGenerator generator(1);
  for (std::uint32_t kMin : {1u, 3u}) {
    auto mean = makeKnn(false, {kBbFloatArgument}, outer, &generator, kMin, kMin);
    ASSERT_TRUE(mean->fit(set.view));
    ASSERT_EQ(mean->k(), kMin);
    // k = 1: the point fitted first of the tied pair; k = 3: then the tie
    // at distance 4 goes to -2, fitted before +2.
    EXPECT_EQ(mean->predict(FunctionPoint({0.0})), kMin == 1 ? 10.0 : (10.0 + 20.0 + 40.0) / 3);
  }
}

TEST(KnnSurrogateTest, WeightedIsNaNOnANeighbourAtDistanceZero) {
  std::mt19937 rng(3);
  PointSet set = gridPoints(rng, 2, 4, 10);
  Outer outer;
  RandomGenerator generator(8);
  auto weighted = makeKnn(true, {kBbIntegerArgument, kBbIntegerArgument}, outer, &generator, 2, 5);
  // Both surrogates share one generator, so the second fit samples from the state that the first
  // one left. Swapping the two fits can change the chosen k and measure.
  auto mean = makeKnn(false, {kBbIntegerArgument, kBbIntegerArgument}, outer, &generator, 2, 5);
  ASSERT_TRUE(weighted->fit(set.view));
  ASSERT_TRUE(mean->fit(set.view));
  for (std::size_t i = 0; i < set.view.size(); ++i) {
    EXPECT_TRUE(std::isnan(weighted->predict(*set.view[i]))) << i;
    EXPECT_FALSE(std::isnan(mean->predict(*set.view[i]))) << i;
    // Without the point itself the weights are finite again, unless the
    // measure is L0, where other points may share every coordinate.
    if (weighted->norm() != 0) {
      EXPECT_FALSE(std::isnan(weighted->predictLeaveOneOut(static_cast<std::uint32_t>(i))));
    }
  }
  // The aggregates themselves, with explicit distances.
  EXPECT_TRUE(std::isnan(weighted->aggregate(2, {3.0, 0.0, 5.0, 1.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0})));
  // Infinite distances (a left-out point) weigh nothing.
  const double v0 = set.value(0), v1 = set.value(1);
  // Two finite distances and two neighbours: the infinite entries rank behind them and do not
  // enter the result. The weights are 1 and 1 / 3.
  std::vector<double> distances(set.view.size(), kInf);
  distances[0] = 1.0;
  distances[1] = 3.0;
  EXPECT_DOUBLE_EQ(weighted->aggregate(2, distances), (v0 / 1.0 + v1 / 3.0) / (1.0 + 1.0 / 3.0));
  EXPECT_DOUBLE_EQ(mean->aggregate(2, distances), (v0 + v1) / 2);
}

TEST(KnnSurrogateTest, ExternalCallbackAgreesWithPredict) {
  std::mt19937 rng(61);
  for (bool weighted : {false, true}) {
    PointSet set = gridPoints(rng, 3, 4, 30);
    // The first argument boolean-valued on the grid's {0, 1} part,
    // the second integer, the third float.
    Outer outer;
    RandomGenerator generator(77);
    auto s = makeKnn(weighted, {kBbIntegerArgument, kBbIntegerArgument, kBbFloatArgument}, outer, &generator, 2, 6);
    ASSERT_TRUE(s->fit(set.view));
    // The callback finds the points, k and the measure through this pointer into the surrogate, so
    // the surrogate has to stay alive while it is in use. The const_cast is needed because user
    // data is a plain void pointer.
    void* userData = const_cast<ExternalFunctionParams*>(&s->functionParams());
    for (int q = 0; q < 40; ++q) {
      const std::int64_t a = rng() % 2, b = rng() % 4;
      const double c = (rng() % 300) / 100.0;
      BDynamicArguments arguments;
      arguments.addInt(a);
      arguments.addInt(b);
      arguments.addDouble(c);
      const double expected = s->predict(FunctionPoint({static_cast<double>(a), static_cast<double>(b), c}));
      EXPECT_TRUE(sameOrBothNaN(KNearestNeighborsSurrogate::evaluateExternal(nullptr, &arguments, userData), expected));
    }
    // On a fitting point the weighted callback is NaN as well.
    BDynamicArguments onPoint;
    // The coordinates are whole numbers, so the conversion loses nothing. The third argument is
    // passed as an integer here although its kind is float, which the callback must accept.
    for (double x : set.owned[0]->coordinates) onPoint.addInt(static_cast<std::int64_t>(x));
    const double atPoint = KNearestNeighborsSurrogate::evaluateExternal(nullptr, &onPoint, userData);
    EXPECT_EQ(std::isnan(atPoint), weighted);
  }
}

// The mean of the k smallest values is a lower bound on any prediction, since a prediction
// averages k of the same values; the k largest give the upper bound. With values 1, 2, 5 and k = 2
// the bounds are 1.5 and 3.5.
TEST(KnnSurrogateTest, MeanThresholdIsTheMeanOfTheKBestValues) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 30; ++trial) {
    PointSet set = floatPoints(rng, 2, 6 + static_cast<std::uint32_t>(trial % 9));
    Outer outer;
    RandomGenerator generator(static_cast<std::uint32_t>(trial));
    MeanKNearestNeighborsSurrogate s({kBbFloatArgument, kBbFloatArgument}, outer.parameters(), 0, &generator, 1, 4);
    ASSERT_TRUE(s.fit(set.view));
    std::vector<double> values;
    for (std::size_t i = 0; i < set.owned.size(); ++i) values.push_back(set.value(i));
    std::sort(values.begin(), values.end());
    double smallest = 0, largest = 0;
    for (std::uint32_t r = 0; r < s.k(); ++r) {
      smallest += values[r];
      largest += values[values.size() - 1 - r];
    }
    EXPECT_DOUBLE_EQ(s.bestMean(true), smallest / s.k()) << set.describe();
    EXPECT_DOUBLE_EQ(s.bestMean(false), largest / s.k()) << set.describe();
    // No prediction beats it.
    for (int q = 0; q < 20; ++q) {
      const double p = s.predict(FunctionPoint({(rng() % 400) / 100.0 - 2.0, (rng() % 400) / 100.0 - 2.0}));
      // The small slack allows for rounding, because a prediction may add the same values in
      // another order than the bound does.
      EXPECT_GE(p, s.bestMean(true) - 1e-12);
      EXPECT_LE(p, s.bestMean(false) + 1e-12);
    }
  }
}

// Collects the trace text in memory. Both methods take the lock, so writes from several threads do
// not mix within one piece of text, and text() returns a copy that later writes leave alone.
class RecordingHandler final : public TraceHandler {
public:
  // The length decides how much is taken, so the text need not end with a null character.
  void write(const char* text, std::int32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text, static_cast<std::size_t>(length));
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Without a sample the fit settles on kMin = 2 and L2, so the trace line is known in advance and
// can be compared whole.
TEST(KnnSurrogateTest, FitTraceNamesTheChoiceFromBbVerbosityFour) {
  PointSet set;
  for (int i = 0; i < 6; ++i) set.add({static_cast<double>(i)}, i * 1.0);
  for (std::int32_t verbosity : {3, 4}) {
    // Handler and context are declared before the scope that installs them, so the scope ends
    // first and no installed pointer outlives its target.
    RecordingHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Bb).verbosity = verbosity;
    context.channel(TraceChannel::Bb).handler = &handler;
    ScopedTraceContext scope(&context);
    Outer outer(0);
    RandomGenerator generator(1);
    auto s = makeKnn(true, {kBbFloatArgument}, outer, &generator, 2, 5);
    ASSERT_TRUE(s->fit(set.view));
    if (verbosity == 3) {
      EXPECT_EQ(handler.text(), "");
    } else {
      EXPECT_EQ(handler.text(), "<bb...> Fit of : WeightedKNearestNeighbors: best k = 2, best norm = L2\n");
    }
  }
}

// The two time limits differ on purpose: 7 or 30 in the inner solver shows which outer parameter
// was taken. Choice 0 takes the default inner limit with 50000 iterations; choice 3 takes the
// outer time limit with 10000. No fit is needed for this set-up.
TEST(KnnSurrogateTest, InnerSetUpRunsTheLocalSearchAlone) {
  for (int choice : {0, 3}) {
    Outer outer;
    outer.solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", choice);
    outer.solver.parameters().setInt("bbDefaultInnerSolverTimeLimit", 7);
    outer.solver.parameters().setInt("timeLimit", 30);
    RandomGenerator generator(1);
    auto s = makeKnn(false, {kBbIntegerArgument}, outer, &generator, 2, 5);
    BCorvane inner;
    s->configureInnerSolver(inner, outer.solver.parameters());
    const BParameters& p = inner.parameters();
    EXPECT_EQ(p.getInt("minlp"), 0);
    EXPECT_EQ(p.getInt("nlp"), 0);
    EXPECT_EQ(p.getInt("ls"), 1);
    EXPECT_EQ(p.getInt("bb"), 0);
    EXPECT_EQ(p.getInt("verbosity"), 0);
    EXPECT_EQ(p.getInt("bbInnerSolverChoiceForReproducibility"), choice);
    EXPECT_EQ(p.getLlong("iterationLimit"), choice == 0 ? 50000 : 10000);
    EXPECT_EQ(p.getInt("timeLimit"), choice == 0 ? 7 : 30);
  }
}

}  // namespace knn_surrogate_test
}  // namespace vorlan
