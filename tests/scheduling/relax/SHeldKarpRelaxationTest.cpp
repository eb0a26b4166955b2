// The Held-Karp makespan bound: the Lagrangian 1-tree bound against the
// shortest sequence found by enumeration (infinite and saturating entries
// included), its documented cases, and the relaxation on engine models
// against the best schedule over every order and every choice of the
// optional intervals.
#include "scheduling/relax/SHeldKarpRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan::scheduling {
namespace sheld_karp_relaxation_test {

using Table = std::vector<std::vector<std::int64_t>>;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string describe(const Table& t) {
  std::ostringstream out;
  for (const auto& row : t) {
    out << "[";
    for (std::int64_t v : row) out << " " << (v == kSPlusInf ? std::string("inf") : std::to_string(v));
    out << " ] ";
  }
  return out.str();
}

// A + b with +inf winning, as the length of a sequence counts.
std::int64_t add(std::int64_t a, std::int64_t b) {
  if (a >= kSPlusInf || b >= kSPlusInf) return kSPlusInf;
  const __int128 s = static_cast<__int128>(a) + b;
  return s >= kSPlusInf ? kSPlusInf : static_cast<std::int64_t>(s);
}

// The shortest sequence over the n + 1 nodes of the table (node n the
// special one), +inf when none is finite.
std::int64_t shortestPath(const Table& c) {
  const std::size_t n = c.size() - 1;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::int64_t best = kSPlusInf;
  do {
    std::int64_t length = c[n][order[0]];
    for (std::size_t k = 0; k + 1 < n; ++k) length = add(length, c[order[k]][order[k + 1]]);
    length = add(length, c[order[n - 1]][n]);
    best = std::min(best, length);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

HeldKarpBound boundOf(const Table& c) {
  return HeldKarpBound(static_cast<std::uint32_t>(c.size() - 1),
                       [&c](std::uint32_t i, std::uint32_t j) { return c[i][j]; });
}

// Starts, then lengths plus transitions (some infinite, some so large that
// the sum saturates, a few negative), then lengths plus tails.
Table randomTable(std::mt19937& rng, std::size_t n, double infinite, bool huge) {
  std::uniform_int_distribution<int> start(0, 10);
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<int> transition(-2, 15);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  Table c(n + 1, std::vector<std::int64_t>(n + 1, 0));
  std::vector<std::int64_t> len(n);
  for (std::size_t i = 0; i < n; ++i) len[i] = length(rng);
  for (std::size_t j = 0; j < n; ++j) c[n][j] = start(rng);
  for (std::size_t i = 0; i < n; ++i) {
    c[i][n] = len[i] + start(rng);
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const double u = coin(rng);
      if (u < infinite) {
        c[i][j] = kSPlusInf;
      } else if (huge && u < infinite + 0.05) {
        c[i][j] = kSPlusInf - 3;  // finite, but any path through it saturates
      } else {
        c[i][j] = len[i] + transition(rng);
      }
    }
  }
  return c;
}

TEST(SHeldKarpRelaxationTest, NeverAboveTheShortestSequence) {
  std::mt19937 rng(31337);
  int infinite = 0;
  int finite = 0;
  int improved = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 2 + static_cast<std::size_t>(round % 6);  // 2 to 7 jobs
    const double share = round % 4 == 0 ? 0.0 : (round % 4) * 0.2;
    const Table c = randomTable(rng, n, share, round % 3 == 0);
    SCOPED_TRACE(describe(c));
    const std::int64_t truth = shortestPath(c);
    HeldKarpBound hk = boundOf(c);
    const double b = hk.solve();
    ASSERT_FALSE(std::isnan(b));
    if (truth < kSPlusInf) {
      ASSERT_LE(b, static_cast<double>(truth));
      ASSERT_LT(b, kInf) << "a resource that can be sequenced got +inf";
    }
    if (b == kInf) ++infinite;
    if (truth < kSPlusInf) ++finite;
    HeldKarpBound plain = boundOf(c);
    const HeldKarpBound::Evaluation first = plain.evaluate(plain.allArcs);
    if (first.spanning && b > first.value + 0.5) ++improved;
  }
  // The rounds do exercise both kinds of resources and the iterations.
  EXPECT_GT(infinite, 10);
  EXPECT_GT(finite, 200);
  EXPECT_GT(improved, 50);
}

TEST(SHeldKarpRelaxationTest, SparseCandidatesStillGiveABound) {
  // 30 jobs: the iterations work on 20 candidates per node; the bound stays
  // below every sequence tried.
  std::mt19937 rng(77);
  for (int round = 0; round < 5; ++round) {
    const Table c = randomTable(rng, 30, round * 0.1, false);
    HeldKarpBound hk = boundOf(c);
    const double b = hk.solve();
    EXPECT_LT(hk.candidateArcs.size(), hk.allArcs.size());
    std::vector<std::size_t> order(30);
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (int trial = 0; trial < 3000; ++trial) {
      std::shuffle(order.begin(), order.end(), rng);
      std::int64_t length = c[30][order[0]];
      for (std::size_t k = 0; k + 1 < 30; ++k) length = add(length, c[order[k]][order[k + 1]]);
      length = add(length, c[order[29]][30]);
      if (length < kSPlusInf) {
        ASSERT_LE(b, static_cast<double>(length)) << describe(c);
      }
    }
  }
}

TEST(SHeldKarpRelaxationTest, EveryArcIsACandidateUpToTwentyJobs) {
  std::mt19937 rng(5);
  const Table c = randomTable(rng, 20, 0.0, false);
  HeldKarpBound hk = boundOf(c);
  hk.selectCandidates();
  EXPECT_EQ(hk.candidateArcs.size(), 21U * 20U);
}

TEST(SHeldKarpRelaxationTest, ConnectionsComeFromTwoNodes) {
  // Node 0 has both cheapest connections; the second must come from node 1.
  const Table c{{0, 5, 5, 0}, {5, 0, 5, 10}, {5, 5, 0, 20}, {0, 10, 20, 0}};
  HeldKarpBound hk = boundOf(c);
  const HeldKarpBound::Evaluation e = hk.evaluate(hk.allArcs);
  ASSERT_TRUE(e.valid && e.spanning);
  EXPECT_EQ(e.value, 20.0);
  EXPECT_EQ(hk.inDegree[3] + hk.outDegree[3], 2);
  EXPECT_EQ(hk.outDegree[3], 2);  // s -> 0 (the tie goes out of s) and s -> 1
}

TEST(SHeldKarpRelaxationTest, ATourAsFirstTreeIsTheResult) {
  // A chain 0 -> 1 -> 2 -> 3 of cheap arcs, entered at 0 and left at 3:
  // the first 1-tree is that sequence, no multiplier moves and the result is
  // the first value, the optimum.
  const std::int64_t X = 50;
  const Table c{{0, 1, X, X, X}, {X, 0, 1, X, X}, {X, X, 0, 1, X}, {X, X, X, 0, 2}, {0, X, X, X, 0}};
  HeldKarpBound hk = boundOf(c);
  EXPECT_EQ(hk.solve(), 5.0);
  EXPECT_EQ(shortestPath(c), 5);
  for (double u : hk.inMultipliers) EXPECT_EQ(u, 0.0);
}

TEST(SHeldKarpRelaxationTest, InfiniteEntries) {
  const std::int64_t I = kSPlusInf;
  struct Case {
    const char* name;
    Table c;
    double lo;
    double hi;
  };
  const Case cases[] = {
      // Job 0 can neither follow nor precede another job: no sequence.
      {"an isolated job", {{0, I, I, 1}, {I, 0, 1, 1}, {I, 1, 0, 1}, {0, 0, 0, 0}}, kInf, kInf},
      // Only 0 -> 1 -> 2 is finite; the skipped entries leave that order.
      {"a single order", {{0, 2, I, I}, {I, 0, 3, I}, {I, I, 0, 4}, {1, I, I, 0}}, 10.0, 10.0},
      // Entries just below the infinity are arcs, costly ones.
      {"huge finite entries", {{0, I - 1, 2, 1}, {2, 0, I - 2, 1}, {I - 5, 2, 0, 1}, {0, 0, 0, 0}}, 4.0, 5.0},
      // An unbounded start leaves no bound.
      {"unbounded start", {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {kSMinusInf, 0, 0, 0}}, -kInf, -kInf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HeldKarpBound hk = boundOf(k.c);
    const double b = hk.solve();
    EXPECT_GE(b, k.lo);
    EXPECT_LE(b, k.hi);
    if (b == kInf) {
      EXPECT_EQ(shortestPath(k.c), kSPlusInf);
    }
  }
}

TEST(SHeldKarpRelaxationTest, AStopAbandonsTheIterations) {
  std::mt19937 rng(3);
  const Table c = randomTable(rng, 7, 0.0, false);
  HeldKarpBound first = boundOf(c);
  const double value0 = first.evaluate(first.allArcs).value;
  // A stop raised during the first evaluation: no bound at all.
  HeldKarpBound early = boundOf(c);
  early.pollers.emplace_back([](HeldKarpBound& b) { b.stop = true; });
  EXPECT_EQ(early.solve(), -kInf);
  // A stop raised in the iterations: the first value.
  HeldKarpBound late = boundOf(c);
  int calls = 0;
  late.pollers.emplace_back([&calls](HeldKarpBound& b) { b.stop = ++calls > 40; });
  EXPECT_EQ(late.solve(), value0);
}

// --- on engine models -------------------------------------------------------

struct Instance {
  std::vector<std::int64_t> release;
  std::vector<std::int64_t> length;
  std::vector<bool> optional;
  Table transition;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < release.size(); ++i) {
      out << "(r " << release[i] << ", p " << length[i] << (optional[i] ? ", optional" : "") << ") ";
    }
    return out.str() + sheld_karp_relaxation_test::describe(transition);
  }
};

constexpr std::int64_t kHorizon = 1000;

// The smallest latest end over every choice of the optional intervals and
// every order of the chosen ones, each interval as early as its release and
// the transition from its predecessor allow; +inf when nothing fits.
std::int64_t bestMakespan(const Instance& inst) {
  const std::size_t n = inst.release.size();
  std::int64_t best = kSPlusInf;
  for (std::uint32_t set = 0; set < (1U << n); ++set) {
    std::vector<std::size_t> order;
    bool keeps = true;
    for (std::size_t i = 0; i < n; ++i) {
      const bool in = ((set >> i) & 1U) != 0;
      if (!in && !inst.optional[i]) keeps = false;
      if (in) order.push_back(i);
    }
    if (!keeps || order.empty()) continue;
    do {
      std::int64_t end = 0;
      std::int64_t latest = 0;
      bool fits = true;
      for (std::size_t k = 0; k < order.size() && fits; ++k) {
        std::int64_t s = inst.release[order[k]];
        if (k > 0) {
          const std::int64_t t = inst.transition[order[k - 1]][order[k]];
          if (t >= kSPlusInf) {
            fits = false;
            break;
          }
          s = std::max(s, end + t);
        }
        end = s + inst.length[order[k]];
        fits = fits && end <= kHorizon;
        latest = std::max(latest, end);
      }
      if (fits) best = std::min(best, latest);
    } while (std::next_permutation(order.begin(), order.end()));
  }
  return best;
}

// The bound of the Held-Karp relaxation alone on the model of the instance
// (a disjunctive constraint with the transition matrix); kSMinusInf when the
// model fails at closing.
struct EngineRun {
  bool closed = false;
  std::int64_t bound = kSMinusInf;
};

EngineRun runEngine(const Instance& inst) {
  SModel model;
  std::vector<SIntervalVar*> intervals;
  for (std::size_t i = 0; i < inst.release.size(); ++i) {
    intervals.push_back(model.createIntervalVar(inst.optional[i], inst.release[i], kHorizon, 0, kHorizon,
                                                inst.length[i], inst.length[i]));
  }
  SConstantMatrix* m = model.create<SConstantMatrix>(inst.transition);
  model.postDisjoint(intervals, m, nullptr, nullptr);
  model.close();
  EngineRun r;
  r.closed = model.conflict == nullptr && (model.rootFlags & SModel::kRootInconsistent) == 0;
  if (!r.closed) return r;
  SRelaxParameters none;
  none.enabled = false;
  SRelaxManager manager(model, nullptr, none);
  if (model.precNet != nullptr) model.precNet->computeTails(manager.tails);
  SRelaxHeldKarp hk(manager);
  EXPECT_EQ(hk.boundGlobally(), srelaxstatus::kDone);
  r.bound = manager.makespanBound;
  return r;
}

Instance randomInstance(std::mt19937& rng, std::size_t n, double infinite, bool optionals) {
  std::uniform_int_distribution<int> release(0, 12);
  std::uniform_int_distribution<int> length(1, 6);
  std::uniform_int_distribution<int> transition(0, 12);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  Instance inst;
  for (std::size_t i = 0; i < n; ++i) {
    inst.release.push_back(release(rng));
    inst.length.push_back(length(rng));
    inst.optional.push_back(optionals && coin(rng) < 0.3);
  }
  inst.transition.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) inst.transition[i][j] = coin(rng) < infinite ? kSPlusInf : transition(rng);
    }
  }
  return inst;
}

TEST(SHeldKarpRelaxationTest, EngineBoundNeverAboveTheBestSchedule) {
  std::mt19937 rng(2026);
  int raised = 0;
  int unsequenceable = 0;
  for (int round = 0; round < 150; ++round) {
    const std::size_t n = 3 + static_cast<std::size_t>(round % 4);
    const Instance inst = randomInstance(rng, n, (round % 3) * 0.25, round % 2 == 1);
    SCOPED_TRACE(inst.describe());
    const std::int64_t truth = bestMakespan(inst);
    if (truth == kSPlusInf) ++unsequenceable;
    const EngineRun r = runEngine(inst);
    if (!r.closed) {
      ASSERT_EQ(truth, kSPlusInf) << "the model failed although a schedule exists";
      continue;
    }
    if (truth < kSPlusInf) {
      ASSERT_LE(r.bound, truth);
    }
    if (r.bound > *std::max_element(inst.release.begin(), inst.release.end())) ++raised;
  }
  // The rounds include resources that cannot be sequenced at all (the
  // model fails, or the bound may take any value); the 1-tree bound reaches
  // +infinity only without any 1-tree, a case the unit cases above cover.
  EXPECT_GT(raised, 30);
  EXPECT_GT(unsequenceable, 5);
}

TEST(SHeldKarpRelaxationTest, EngineCases) {
  const std::int64_t I = kSPlusInf;
  struct Case {
    const char* name;
    Instance inst;
    std::int64_t atMost;
    std::int64_t atLeast;
  };
  const Case cases[] = {
      // Every order has length 9; nothing better than 9 may be claimed.
      {"zero transitions", {{0, 0, 0}, {2, 3, 4}, {false, false, false}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, 9, 9},
      // Only 0 -> 1 -> 2 is allowed: 1 + 2 + 1 + 2 + 1.
      {"one allowed order", {{0, 0, 0}, {1, 1, 1}, {false, false, false}, {{0, 2, I}, {I, 0, 2}, {I, I, 0}}}, 7, 7},
      // The optional interval, when present, shortens the way from 0 to 1:
      // the direct entries must not be taken for the time between them.
      {"a shorter detour through an optional interval",
       {{0, 0, 0, 0},
        {1, 1, 1, 1},
        {false, false, false, true},
        {{0, 10, 10, 0}, {10, 0, 10, 0}, {10, 10, 0, 0}, {0, 0, 0, 0}}},
       bestMakespan({{0, 0, 0, 0},
                     {1, 1, 1, 1},
                     {false, false, false, true},
                     {{0, 10, 10, 0}, {10, 0, 10, 0}, {10, 10, 0, 0}, {0, 0, 0, 0}}}),
       kSMinusInf},
      // Without a matrix, or with fewer than three present intervals, the
      // constraint is skipped.
      {"two present intervals", {{0, 0, 0}, {5, 5, 5}, {false, false, true}, {{0, 3, 3}, {3, 0, 3}, {3, 3, 0}}}, kSMinusInf,
       kSMinusInf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const EngineRun r = runEngine(k.inst);
    ASSERT_TRUE(r.closed);
    EXPECT_LE(r.bound, k.atMost);
    EXPECT_GE(r.bound, k.atLeast);
  }
}

TEST(SHeldKarpRelaxationTest, ArcCostsReadStartsLengthsTransitionsAndTails) {
  // Jobs a, b, c share a machine with transitions; a precedes x (delay 2,
  // length 4) on another machine, so a's tail is 6.
  SModel model;
  std::vector<SIntervalVar*> jobs;
  for (std::int64_t r : {3, 5, 7}) jobs.push_back(model.createIntervalVar(false, r, 500, 0, 500, 2, 2));
  std::vector<SIntervalVar*> others;
  for (int i = 0; i < 3; ++i) others.push_back(model.createIntervalVar(false, 0, 500, 0, 500, 4, 4));
  SConstantMatrix* m = model.create<SConstantMatrix>(Table{{0, 1, kSPlusInf}, {4, 0, 5}, {6, 7, 0}});
  model.postDisjoint(jobs, m, nullptr, nullptr);
  model.postDisjoint(others, nullptr, nullptr, nullptr);
  model.addPrecedenceArc(jobs[0]->endNode, 2, others[0]->startNode, false);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SRelaxParameters none;
  none.enabled = false;
  SRelaxManager manager(model, nullptr, none);
  ASSERT_NE(model.precNet, nullptr);
  model.precNet->computeTails(manager.tails);
  const std::vector<std::int32_t> positions{0, 1, 2};
  const HeldKarpJobs context{3, &positions, &jobs, m, &manager.tails};
  EXPECT_EQ(context.cost(3, 0), jobs[0]->domain.startMin);
  EXPECT_EQ(context.cost(3, 2), jobs[2]->domain.startMin);
  EXPECT_EQ(context.cost(3, 3), 0);
  EXPECT_EQ(context.cost(1, 2), 2 + 5);
  EXPECT_EQ(context.cost(0, 2), kSPlusInf);  // saturated, not wrapped
  EXPECT_EQ(context.cost(0, 3), 2 + 6);
  EXPECT_EQ(context.cost(1, 3), 2);
}

}  // namespace sheld_karp_relaxation_test
}  // namespace vorlan::scheduling
