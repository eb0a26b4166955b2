// Critical multipliers: refused instances, the pit and its reports, the
// documented edge cases of a scan, stops, and oracles on small random
// instances (the pit against every closed set, the bound against every
// integral schedule and against the Lagrangian value of each period).
#include "algorithms/CriticalMultiplier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan::CMA {
namespace critical_multiplier_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An instance with its data; instance() builds the view (call it once the
// data is final).
struct Problem {
  // precedences[i] lists the blocks that block i needs, by index.
  std::vector<std::vector<uint32_t>> precedences;
  std::vector<double> values;
  std::vector<std::vector<double>> capacities;  // T rows of K
  std::vector<std::vector<double>> weights;     // K rows of N
  std::vector<double> discounts;
  bool maximize = true;
  // Owns the views that an instance refers to; each points at one row of weights, so adding or
  // removing rows after instance() leaves them pointing at the wrong place.
  std::vector<std::unique_ptr<CPIT::ResourceWeights>> resources;

  // The result holds pointers to this object's members, so the Problem must stay alive and in
  // place while an algorithm uses it.
  CPIT::Instance instance() {
    // Without the clear, a second call would append the K views again and double the resource
    // count.
    resources.clear();
    for (const std::vector<double>& row : weights) resources.push_back(std::make_unique<CPIT::DoubleWeights>(&row));
    return {&precedences, &values, &capacities, &resources, &discounts, maximize};
  }

  std::size_t blocks() const { return values.size(); }
  // Turns costs into profits by negation, so the oracles can maximize in both modes: a cost of -5
  // counts as 5.
  double signedValue(std::size_t i) const { return maximize ? values[i] : -values[i]; }

  // Prints the whole instance for failure messages, so that a failing random round can be rebuilt
  // by hand.
  std::string describe() const {
    std::ostringstream out;
    out << (maximize ? "profits" : "costs") << ":";
    for (double v : values) out << ' ' << v;
    out << "\nprecedences:";
    for (std::size_t i = 0; i < precedences.size(); ++i) {
      out << " " << i << "->{";
      for (uint32_t j : precedences[i]) out << ' ' << j;
      out << " }";
    }
    for (std::size_t r = 0; r < weights.size(); ++r) {
      out << "\nweights " << r << ":";
      for (double w : weights[r]) out << ' ' << w;
    }
    out << "\ncapacities:";
    for (const auto& row : capacities) {
      out << " [";
      for (double c : row) out << ' ' << c;
      out << " ]";
    }
    out << "\ndiscounts:";
    for (double d : discounts) out << ' ' << d;
    return out.str();
  }
};

// Records the reports; stops at poll number stopAt (0-based) and after.
struct RecordingCallback : CmaCallback {
  // The default of -1 never stops and just counts the polls.
  explicit RecordingCallback(int stopAt = -1) : stopAt(stopAt) {}
  bool shouldStop() override {
    // The comparison comes before the increment, so polls is the 0-based number of the current
    // poll: stopAt 0 stops the first poll and leaves polls at 1. Using >= keeps the answer at stop
    // if the same callback is passed to a later call.
    const bool stop = stopAt >= 0 && polls >= stopAt;
    ++polls;
    return stop;
  }
  void newBound(double value) override { bounds.push_back(value); }
  void newSolution(const BitSet& bits) override { pits.push_back(bits); }
  int stopAt;
  int polls = 0;
  std::vector<double> bounds;
  std::vector<BitSet> pits;
};

// Lists the set bits in ascending order, so results compare directly with sorted literals.
std::vector<int> members(const BitSet& bits) {
  std::vector<int> result;
  for (uint32_t i = 0; i < bits.size(); ++i)
    if (bits.test(i)) result.push_back(static_cast<int>(i));
  return result;
}

// Three blocks: 0 (ore, value 10, needs 1 and 2), 1 (waste, -3), 2 (waste,
// -4), and block 3 (waste, -1) alone. The pit is {0, 1, 2} worth 3.
Problem smallPit() {
  Problem p;
  p.precedences = {{1, 2}, {}, {}, {}};
  p.values = {10, -3, -4, -1};
  p.weights = {{2, 1, 1, 5}};
  // The pit uses 2 + 1 + 1 = 4 of the resource, and the capacities add up over the periods to 1, 2
  // and 4, so it is covered just in the last period.
  p.capacities = {{1}, {1}, {2}};
  p.discounts = {1.0, 0.5, 0.25};
  return p;
}

TEST(CriticalMultiplierTest, RefusesMalformedInstancesBeforeRunning) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the edits capture nothing; each one spoils a
    // fresh valid instance in one respect.
    void (*edit)(Problem&);
    const char* message;
  };
  const Case cases[] = {
      {"no period", [](Problem& p) { p.discounts.clear(); p.capacities.clear(); },
       "The instance has 0 periods; at least 1 is required."},
      {"precedence index N", [](Problem& p) { p.precedences[2] = {4}; },
       "Block 2 depends on block 4, but the instance has 4 blocks."},
      {"precedence index far out", [](Problem& p) { p.precedences[0] = {1, 4000000000u}; },
       "Block 0 depends on block 4000000000, but the instance has 4 blocks."},
      {"a precedence list missing", [](Problem& p) { p.precedences.pop_back(); },
       "The instance has 3 precedence lists for 4 blocks."},
      {"a capacity row missing", [](Problem& p) { p.capacities.pop_back(); },
       "The instance has 2 capacity rows for 3 periods."},
      {"a capacity row too long", [](Problem& p) { p.capacities[1].push_back(1); },
       "Capacity row 1 has 2 entries for 1 resources."},
      {"NaN value", [](Problem& p) { p.values[3] = kNaN; }, "The value of block 3 is NaN."},
      {"NaN discount", [](Problem& p) { p.discounts[1] = kNaN; }, "The discount of period 1 is NaN."},
      {"NaN capacity", [](Problem& p) { p.capacities[2][0] = kNaN; },
       "The capacity of resource 0 in period 2 is NaN."},
      {"NaN weight", [](Problem& p) { p.weights[0][1] = kNaN; }, "The weight of block 1 on resource 0 is NaN."},
      {"infinite value", [](Problem& p) { p.values[0] = std::numeric_limits<double>::infinity(); },
       "The value of block 0 is infinite."},
      {"infinite weight", [](Problem& p) { p.weights[0][3] = -std::numeric_limits<double>::infinity(); },
       "The weight of block 3 on resource 0 is infinite."},
  };
  for (const Case& c : cases) {
    Problem p = smallPit();
    c.edit(p);
    try {
      CriticalMultiplierAlgorithm algorithm(p.instance());
      // The constructor itself must throw, so the failure below is reached when it accepts the
      // instance. Another exception type would escape the handler and fail the test as well.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(CriticalMultiplierTest, WithoutResourcesCapacitiesAreNeverReadAndTheRunIsThePit) {
  Problem p = smallPit();
  p.weights.clear();
  p.capacities = {{}, {7, 7}};  // meaningless rows, ignored with K = 0
  CriticalMultiplierAlgorithm algorithm(p.instance());
  RecordingCallback callback;
  // Position 0 is accepted even with no resource to scan: the call computes and reports the pit,
  // worth 10 - 3 - 4 = 3 at discount 1, and succeeds.
  EXPECT_TRUE(algorithm.runResource(callback, 0));
  EXPECT_EQ(callback.bounds, std::vector<double>{-3.0});
  ASSERT_EQ(callback.pits.size(), 1u);
  EXPECT_EQ(members(callback.pits[0]), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(algorithm.resourceOrder().empty());
  // No scan has taken place, so there is no result to read, although the run returned true; the
  // order, in contrast, is available and empty.
  EXPECT_THROW(algorithm.objectiveValue(), std::logic_error);
  EXPECT_THROW(algorithm.expectedPeriods(0), std::logic_error);
}

TEST(CriticalMultiplierTest, PitIsReportedOnceAsMinusItsDiscountedValue) {
  struct Case {
    bool maximize;
    std::vector<double> values;
    double bound;
    std::vector<int> pit;
  };
  // The bound is minus the pit's signed value times the first discount, 0.8; the later discounts
  // play no part. In the third case block 0 would bring 1 - 2 - 2 = -3 with its needs and stays
  // out, leaving block 3 worth 1. In the last case nothing pays, yet the empty pit is still
  // reported, with bound 0.
  const Case cases[] = {
      {true, {10, -3, -4, -1}, -3.0 * 0.8, {0, 1, 2}},
      // Costs: signed values 5, -2, -2, 1; the pit costs -5 + 2 + 2 - 1.
      {false, {-5, 2, 2, -1}, -2.0 * 0.8, {0, 1, 2, 3}},
      {false, {-1, 2, 2, -1}, -1.0 * 0.8, {3}},
      {true, {-1, -1, -1, -1}, 0.0, {}},
  };
  for (const Case& c : cases) {
    Problem p = smallPit();
    p.maximize = c.maximize;
    p.values = c.values;
    p.discounts = {0.8, 0.5, 0.25};
    CriticalMultiplierAlgorithm algorithm(p.instance());
    RecordingCallback callback;
    ASSERT_TRUE(algorithm.computePit(callback)) << p.describe();
    ASSERT_EQ(callback.bounds.size(), 1u);
    EXPECT_NEAR(callback.bounds[0], c.bound, 1e-12) << p.describe();
    ASSERT_EQ(callback.pits.size(), 1u);
    EXPECT_EQ(callback.pits[0].size(), 4u);
    EXPECT_EQ(members(callback.pits[0]), c.pit) << p.describe();

    // Cached: no closure step, so not even a stopping callback is polled.
    RecordingCallback stopping(0);
    EXPECT_TRUE(algorithm.computePit(stopping));
    EXPECT_EQ(stopping.polls, 0);
    EXPECT_TRUE(stopping.bounds.empty());
  }
}

TEST(CriticalMultiplierTest, StopAtTheFirstPivotFailsThePitWithoutReports) {
  Problem p = smallPit();
  CriticalMultiplierAlgorithm algorithm(p.instance());
  // Answers stop from the first poll on, including the polls of the runResource call further down.
  RecordingCallback stopping(0);
  EXPECT_FALSE(algorithm.computePit(stopping));
  // One poll means the search ended at the first stop answer and did not ask again.
  EXPECT_EQ(stopping.polls, 1);
  EXPECT_TRUE(stopping.bounds.empty());
  EXPECT_TRUE(stopping.pits.empty());
  // A scan needs the pit first, so it fails at the same point; as no pit exists yet, the resource
  // order cannot be read either.
  EXPECT_FALSE(algorithm.runResource(stopping, 0));
  EXPECT_THROW(algorithm.resourceOrder(), std::logic_error);

  // A failure is not cached: a later call without a stop finds the pit.
  RecordingCallback callback;
  EXPECT_TRUE(algorithm.computePit(callback));
  EXPECT_EQ(callback.bounds, std::vector<double>{-3.0});
}

TEST(CriticalMultiplierTest, StoppedScanFailsAndARerunMatchesAFreshObject) {
  Problem p = smallPit();
  // The capacities add up to 1, 2.5 and 3, below the pit's usage of 4 in each period, so the scan
  // cannot settle a period by taking the whole pit.
  p.capacities = {{1}, {1.5}, {0.5}};
  CriticalMultiplierAlgorithm fresh(p.instance());
  RecordingCallback counting;
  ASSERT_TRUE(fresh.runResource(counting, 0)) << p.describe();
  // Counts the polls of the pit alone on a separate object. The changed capacities do not matter
  // for this, since the pit depends on values and precedences.
  const int pitPolls = [&] {
    Problem q = smallPit();
    CriticalMultiplierAlgorithm pitOnly(q.instance());
    RecordingCallback c;
    EXPECT_TRUE(pitOnly.computePit(c));
    return c.polls;
  }();
  // If the scan never polled, the stop set below would not fire and the test would prove nothing.
  ASSERT_GT(counting.polls, pitPolls) << "the scan made no closure step";

  CriticalMultiplierAlgorithm algorithm(p.instance());
  // Polls are numbered from 0, so the pit uses numbers 0 to pitPolls - 1 and number pitPolls is
  // the first one of the scan.
  RecordingCallback stopping(pitPolls);  // the pit completes, the first scan step stops
  EXPECT_FALSE(algorithm.runResource(stopping, 0));
  // The single bound shows that the pit was finished and reported before the stop; the failed scan
  // leaves no objective behind.
  EXPECT_EQ(stopping.bounds.size(), 1u);
  EXPECT_THROW(algorithm.objectiveValue(), std::logic_error);
  RecordingCallback callback;
  ASSERT_TRUE(algorithm.runResource(callback, 0));
  EXPECT_TRUE(callback.bounds.empty());  // the pit is not reported twice
  // Exact equality is meant: the rerun must give the same numbers as an undisturbed object, with
  // nothing carried over from the stopped scan.
  EXPECT_EQ(algorithm.objectiveValue(), fresh.objectiveValue());
  EXPECT_EQ(algorithm.expectedPeriods(0), fresh.expectedPeriods(0));
}

TEST(CriticalMultiplierTest, ScanEdgeCases) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<double> weights;
    std::vector<double> capacities;  // one resource
    double objective;
    // Period 0 counts as 1 and a block that is never taken counts as T + 1, here 4. A block taken
    // half in period 0 and half in period 1 gets 0.5 * 1 + 0.5 * 2 = 1.5.
    std::vector<double> periods;  // expectedPeriods(0)
  };
  // An objective is the sum over the periods of the value held by then, times the drop to the next
  // discount (the last period keeps its full discount). With discounts 1, 0.5, 0.25 the factors
  // are 0.5, 0.25, 0.25, so the third case gives 0.75 + 0.75 + 0.75 = 2.25. That equals 1.5 taken
  // at discount 1 plus 1.5 taken at 0.5.
  const Case cases[] = {
      // The pit {0, 1, 2} uses 4 <= 4 in period 0.
      {"period 0 covers the pit", {10, -3, -4, -1}, {2, 1, 1, 5}, {4, 0, 0}, 3.0, {1, 1, 1, 4}},
      {"capacity always zero", {10, -3, -4, -1}, {2, 1, 1, 5}, {0, 0, 0}, 0.0, {4, 4, 4, 4}},
      // The pit fits only from period 1 on, where it is taken whole; in
      // period 0 half of it (capacity 2 of usage 4) is taken.
      {"period 1 covers the pit", {10, -3, -4, -1}, {2, 1, 1, 5}, {2, 2, 0}, 1.5 * 0.5 + 3.0 * 0.25 + 3.0 * 0.25,
       {1.5, 1.5, 1.5, 4}},
      // No block worth more than 1e-6 consumes more than 1e-6: lambdaMax is
      // 0, both starting intervals sit at 0 and the bracket is read as the pit.
      {"lambdaMax zero", {10, -3, -4, -1}, {1e-6, 1, 1, 5}, {1, 0, 0}, 3.0, {1, 1, 1, 4}},
  };
  for (const Case& c : cases) {
    Problem p = smallPit();
    p.values = c.values;
    p.weights = {c.weights};
    p.capacities = {{c.capacities[0]}, {c.capacities[1]}, {c.capacities[2]}};
    CriticalMultiplierAlgorithm algorithm(p.instance());
    RecordingCallback callback;
    ASSERT_TRUE(algorithm.runResource(callback, 0)) << c.name;
    EXPECT_NEAR(algorithm.objectiveValue(), c.objective, 1e-9) << c.name;
    const std::vector<double> periods = algorithm.expectedPeriods(0);
    // Argument 1 asks for the same periods with the sign turned; the loop checks this exactly,
    // without a tolerance.
    const std::vector<double> negated = algorithm.expectedPeriods(1);
    ASSERT_EQ(periods.size(), c.periods.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
      EXPECT_NEAR(periods[i], c.periods[i], 1e-9) << c.name << " block " << i;
      EXPECT_EQ(negated[i], -periods[i]) << c.name << " block " << i;
    }
  }
}

TEST(CriticalMultiplierTest, ResourceOrderFollowsTheFirstPeriodCoveringThePit) {
  Problem p = smallPit();  // the pit {0, 1, 2}
  // Block 3 weighs 9 on each resource but lies outside the pit, so it must not enter the needs;
  // counting it would change the periods in which they are covered.
  p.weights = {{3, 1, 1, 9}, {1, 0, 0, 9}, {2, 2, 2, 9}, {1, 1, 1, 9}};
  // Needs 5, 1, 6, 3: covered in periods 2, 0, never (key 2), 1.
  p.capacities = {{2, 2, 1, 1}, {2, 0, 1, 2.5}, {2, 0, 1, 0}};
  CriticalMultiplierAlgorithm algorithm(p.instance());
  RecordingCallback callback;
  ASSERT_TRUE(algorithm.computePit(callback));
  // The running capacities are 2, 4, 6 for resource 0, 2 at once for resource 1, 1, 2, 3 for
  // resource 2 and 1, 3.5 for resource 3. Resources 0 and 2 share the key 2, and the lower index
  // comes first.
  EXPECT_EQ(algorithm.resourceOrder(), (std::vector<uint32_t>{1, 3, 0, 2}));

  // Position 0 scans resource 1, which period 0 covers.
  ASSERT_TRUE(algorithm.runResource(callback, 0));
  EXPECT_NEAR(algorithm.objectiveValue(), 3.0, 1e-9);
  try {
    // The argument is a position in the sorted order and not a resource index; with four
    // resources, 4 is the first position out of range.
    algorithm.runResource(callback, 4);
    ADD_FAILURE() << "position 4 accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Resource position 4 is out of range: the instance has 4 resources.");
  }
}

// --- Oracles ---------------------------------------------------------------

Problem randomProblem(std::mt19937& random, bool linearDiscounts) {
  // The sizes are kept small for the exhaustive oracles: 7 blocks give at most 2^7 = 128 subsets,
  // and with 3 periods at most 4^7 = 16384 schedules.
  std::uniform_int_distribution<int> blockCount(1, 7), periodCount(1, 3), resourceCount(1, 2);
  // Whole weights and capacities keep the oracles' usage sums exact, so they can be compared
  // without a tolerance. Weights start at 1, while a capacity may be 0.
  std::uniform_int_distribution<int> value(-10, 10), weight(1, 6), capacity(0, 12), coin(0, 3);
  Problem p;
  const int n = blockCount(random), t = periodCount(random), k = resourceCount(random);
  p.maximize = coin(random) != 0;
  for (int i = 0; i < n; ++i) {
    p.values.push_back(value(random));
    std::vector<uint32_t> needs;
    for (int j = 0; j < n; ++j)
      if (j != i && coin(random) == 0) needs.push_back(static_cast<uint32_t>(j));  // cycles allowed
    p.precedences.push_back(needs);
  }
  p.weights.assign(k, {});
  for (auto& row : p.weights)
    for (int i = 0; i < n; ++i) row.push_back(weight(random));
  p.capacities.assign(t, {});
  for (auto& row : p.capacities)
    for (int r = 0; r < k; ++r) row.push_back(capacity(random));
  // Linear discounts run T, T-1, ..., 1, so each drop between periods, and the last discount, is
  // 1. The others shrink by a factor of 1.1 per period, starting at 1.
  for (int s = 0; s < t; ++s) p.discounts.push_back(linearDiscounts ? t - s : std::pow(1.1, -s));
  return p;
}

// Bit i of the mask stands for block i, and each block in the set must have its needs in the set
// too. For smallPit, mask 7 (blocks 0, 1, 2) is closed and mask 1 is not; the empty mask is
// closed.
bool closed(const Problem& p, uint32_t mask) {
  for (std::size_t i = 0; i < p.blocks(); ++i)
    if (mask >> i & 1u)
      for (uint32_t j : p.precedences[i])
        if (!(mask >> j & 1u)) return false;
  return true;
}

struct Closure {
  double value;  // signed
  double usage;  // of the scanned resource
};

// Tries each subset as a bit mask, which needs fewer than 32 blocks. Mask 0 is closed and adds the
// pair (0, 0), so the result is never empty and taking nothing is a choice for the callers.
std::vector<Closure> closedSets(const Problem& p, const std::vector<double>& weights) {
  std::vector<Closure> sets;
  for (uint32_t mask = 0; mask < (1u << p.blocks()); ++mask) {
    if (!closed(p, mask)) continue;
    Closure c{0, 0};
    for (std::size_t i = 0; i < p.blocks(); ++i)
      if (mask >> i & 1u) c.value += p.signedValue(i), c.usage += weights[i];
    sets.push_back(c);
  }
  return sets;
}

// max { s.y : y in the closure polytope, w.y <= X }, as the Lagrangian dual
// min over lambda >= 0 of lambda X + max over closed sets of s - lambda w
// (exact: the closure polytope is integral). The minimum of this convex
// piecewise-linear function lies at 0 or where two of its lines cross.
double fractionalBest(const std::vector<Closure>& sets, double capacity) {
  // Each closed set is a line in lambda with slope capacity - usage; the dual is the upper
  // envelope of these lines.
  auto dual = [&](double lambda) {
    double best = -std::numeric_limits<double>::infinity();
    for (const Closure& c : sets) best = std::max(best, c.value - lambda * c.usage);
    return lambda * capacity + best;
  };
  // At lambda 0 the capacity has no price, so this is the best closed set regardless of usage; it
  // is the answer when that set fits.
  double result = dual(0);
  for (std::size_t a = 0; a < sets.size(); ++a)
    for (std::size_t b = a + 1; b < sets.size(); ++b)
      if (sets[a].usage != sets[b].usage) {
        // Solves value_a - lambda usage_a = value_b - lambda usage_b. Lines of equal usage are
        // parallel and skipped, which also avoids dividing by zero. For the sets (0, 0) and (3, 4)
        // with capacity 2, lambda is 0.75 and the dual is 0.75 * 2 + 0 = 1.5, half the pit's
        // value.
        const double lambda = (sets[a].value - sets[b].value) / (sets[a].usage - sets[b].usage);
        // A negative price is outside the dual's domain and could give a value below the true
        // minimum.
        if (lambda > 0) result = std::min(result, dual(lambda));
      }
  return result;
}

// Best schedule of whole blocks (period or never) respecting the precedences
// and the cumulative capacities of one resource.
double integralBest(const Problem& p, const std::vector<double>& weights, const std::vector<double>& cumulative) {
  const std::size_t n = p.blocks(), periods = p.discounts.size();
  // Starts with each block at never, which is feasible and worth 0, matching the initial best.
  std::vector<std::size_t> period(n, periods);  // periods = never
  double best = 0;
  while (true) {
    bool feasible = true;
    // A need may fall in the same period but not later. Since never is the largest number, a
    // scheduled block whose need is never taken fails the same comparison.
    for (std::size_t i = 0; i < n && feasible; ++i)
      if (period[i] < periods)
        for (uint32_t j : p.precedences[i]) feasible = feasible && period[j] <= period[i];
    // Usage counts the blocks taken up to and including period t, because the capacity left over
    // from earlier periods carries on.
    for (std::size_t t = 0; t < periods && feasible; ++t) {
      double used = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (period[i] <= t) used += weights[i];
      feasible = used <= cumulative[t];
    }
    if (feasible) {
      double value = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (period[i] < periods) value += p.signedValue(i) * p.discounts[period[i]];
      best = std::max(best, value);
    }
    // Counts down like an odometer: a block at period 0 goes back to never and the next one moves
    // down by one. With one block and 3 periods the values are 3, 2, 1, 0; then the carry runs
    // past the last block and the search is complete.
    std::size_t i = 0;
    while (i < n && period[i] == 0) period[i++] = periods;
    if (i == n) return best;
    --period[i];
  }
}

TEST(CriticalMultiplierTest, PitIsAMaximumClosure) {
  std::mt19937 random(2812);
  for (int round = 0; round < 300; ++round) {
    Problem p = randomProblem(random, false);
    CriticalMultiplierAlgorithm algorithm(p.instance());
    RecordingCallback callback;
    ASSERT_TRUE(algorithm.computePit(callback)) << p.describe();
    ASSERT_EQ(callback.pits.size(), 1u);
    uint32_t mask = 0;
    for (int i : members(callback.pits[0])) mask |= 1u << i;
    // The empty set is worth 0, so the best closure is never negative.
    double best = 0;
    // Usage plays no part in the pit, so zero weights are passed in.
    for (const Closure& c : closedSets(p, std::vector<double>(p.blocks(), 0))) best = std::max(best, c.value);
    EXPECT_TRUE(closed(p, mask)) << p.describe();
    // Values are compared instead of members, because different closed sets can share the best
    // value.
    EXPECT_NEAR(-callback.bounds[0], best * p.discounts[0], 1e-9) << p.describe();
  }
}

TEST(CriticalMultiplierTest, BoundIsTheFractionalRelaxationAndCoversEveryIntegralSchedule) {
  std::mt19937 random(2807);
  for (int round = 0; round < 400; ++round) {
    // Odd rounds use the linear discounts that the check on held periods further down relies on.
    const bool linear = round % 2 == 1;
    Problem p = randomProblem(random, linear);
    CriticalMultiplierAlgorithm algorithm(p.instance());
    RecordingCallback callback;
    // The pit has to exist before the order is read; the order is fixed by the periods that cover
    // it.
    ASSERT_TRUE(algorithm.computePit(callback)) << p.describe();
    const std::vector<uint32_t> order = algorithm.resourceOrder();
    for (uint32_t position = 0; position < order.size(); ++position) {
      const uint32_t r = order[position];
      ASSERT_TRUE(algorithm.runResource(callback, position)) << "resource " << r << "\n" << p.describe();
      const double objective = algorithm.objectiveValue();

      // Usage is measured on the scanned resource alone: the bound relaxes the other resources, so
      // the oracles leave them out as well.
      const std::vector<Closure> sets = closedSets(p, p.weights[r]);
      const std::size_t periods = p.discounts.size();
      std::vector<double> cumulative;
      double expected = 0;
      for (std::size_t t = 0; t < periods; ++t) {
        cumulative.push_back((t ? cumulative.back() : 0.0) + p.capacities[t][r]);
        // A block taken in period p is held from p on, and the factors from p to the end add up to
        // the discount of p. Discounts 1, 0.5, 0.25 give 0.5, 0.25, 0.25, and from period 1 on
        // they sum to 0.5. This splits the objective into one independent fractional problem per
        // period.
        const double factor = t + 1 < periods ? p.discounts[t] - p.discounts[t + 1] : p.discounts[t];
        expected += factor * fractionalBest(sets, cumulative[t]);
      }
      EXPECT_NEAR(objective, expected, 1e-7 * (1 + std::fabs(expected))) << "resource " << r << "\n" << p.describe();
      // Whole blocks are a special case of fractions, so the best integral schedule cannot exceed
      // the objective; the small slack absorbs rounding.
      EXPECT_GE(objective, integralBest(p, p.weights[r], cumulative) - 1e-9) << "resource " << r << "\n" << p.describe();

      // With discounts T, T-1, ..., 1 every period weighs 1, so the objective
      // is the signed value of each block times the periods it is held.
      const std::vector<double> periodsHeld = algorithm.expectedPeriods(0);
      const std::vector<double> negated = algorithm.expectedPeriods(1);
      double held = 0;
      for (std::size_t i = 0; i < p.blocks(); ++i) {
        EXPECT_GE(periodsHeld[i], 1 - 1e-9);
        EXPECT_LE(periodsHeld[i], periods + 1 + 1e-9);
        EXPECT_EQ(negated[i], -periodsHeld[i]);
        // With T = 3, a block taken in period 0 has the number 1 and is held for 4 - 1 = 3
        // periods; one that is never taken has the number 4 and adds nothing.
        held += p.signedValue(i) * (periods + 1 - periodsHeld[i]);
      }
      if (linear) {
        EXPECT_NEAR(objective, held, 1e-9 * (1 + std::fabs(held))) << p.describe();
      }
    }
  }
}

}  // namespace
}  // namespace vorlan::CMA
