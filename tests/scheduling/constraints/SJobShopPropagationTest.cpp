// The precedence network on the 6x6 job shop of Fisher and Thompson (ft06)
// with every machine's order fixed: the job chains and the machine orders
// form a directed acyclic graph, so the propagated bounds of every operation
// are its longest paths from the origin and to the horizon, which a plain
// topological pass in the test computes. With the machine orders of an
// optimal schedule the earliest makespan is the instance's optimum, 55.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/STestModel.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {
namespace job_shop_propagation_test {

constexpr int kJobs = 6;
constexpr int kMachines = 6;
constexpr int kOps = kJobs * kMachines;

struct JsOperation {
  int machine;
  int duration;
};

// ft06: per job, its operations in order as (machine, duration).
constexpr std::array<std::array<JsOperation, kMachines>, kJobs> kFt06 = {{
    {{{2, 1}, {0, 3}, {1, 6}, {3, 7}, {5, 3}, {4, 6}}},
    {{{1, 8}, {2, 5}, {4, 10}, {5, 10}, {0, 10}, {3, 4}}},
    {{{2, 5}, {3, 4}, {5, 8}, {0, 9}, {1, 1}, {4, 7}}},
    {{{1, 5}, {0, 5}, {2, 5}, {3, 3}, {4, 8}, {5, 9}}},
    {{{2, 9}, {1, 3}, {4, 5}, {5, 4}, {0, 3}, {3, 1}}},
    {{{1, 3}, {3, 3}, {5, 9}, {0, 10}, {4, 4}, {2, 1}}},
}};

// Starts of an optimal schedule (makespan 55), job by job in operation order.
constexpr std::array<std::array<int, kMachines>, kJobs> kFt06OptimalStarts = {{
    {{0, 1, 16, 22, 38, 49}},
    {{0, 8, 13, 28, 38, 48}},
    {{1, 6, 10, 18, 27, 30}},
    {{8, 13, 22, 29, 37, 45}},
    {{13, 22, 25, 41, 48, 52}},
    {{13, 16, 19, 28, 45, 49}},
}};

int jsOp(int job, int k) { return job * kMachines + k; }
const JsOperation& jsData(int op) {
  return kFt06[static_cast<std::size_t>(op / kMachines)][static_cast<std::size_t>(op % kMachines)];
}

// A sequence of all operations that respects the job chains; the machine
// orders are the orders in which it meets each machine's operations.
using JsSequence = std::vector<int>;

std::array<std::vector<int>, kMachines> jsMachineOrders(const JsSequence& sequence) {
  std::array<std::vector<int>, kMachines> orders;
  for (int op : sequence) orders[static_cast<std::size_t>(jsData(op).machine)].push_back(op);
  return orders;
}

// Earliest starts and latest starts (against the horizon) by one pass over
// the sequence in each direction.
struct JsBounds {
  std::vector<std::int64_t> earliest, latest;
};

JsBounds jsLongestPaths(const JsSequence& sequence, std::int64_t horizon) {
  std::array<std::vector<int>, kOps> successors;
  std::array<std::vector<int>, kOps> predecessors;
  const auto link = [&](int u, int v) {
    successors[static_cast<std::size_t>(u)].push_back(v);
    predecessors[static_cast<std::size_t>(v)].push_back(u);
  };
  for (int j = 0; j < kJobs; ++j)
    for (int k = 0; k + 1 < kMachines; ++k) link(jsOp(j, k), jsOp(j, k + 1));
  for (const std::vector<int>& order : jsMachineOrders(sequence))
    for (std::size_t k = 0; k + 1 < order.size(); ++k) link(order[k], order[k + 1]);
  JsBounds b{std::vector<std::int64_t>(kOps, 0), std::vector<std::int64_t>(kOps, 0)};
  for (int op : sequence)
    for (int p : predecessors[static_cast<std::size_t>(op)])
      b.earliest[static_cast<std::size_t>(op)] = std::max(b.earliest[static_cast<std::size_t>(op)],
                                                          b.earliest[static_cast<std::size_t>(p)] + jsData(p).duration);
  for (auto it = sequence.rbegin(); it != sequence.rend(); ++it) {
    const int op = *it;
    std::int64_t finish = horizon;
    for (int s : successors[static_cast<std::size_t>(op)])
      finish = std::min(finish, b.latest[static_cast<std::size_t>(s)]);
    b.latest[static_cast<std::size_t>(op)] = finish - jsData(op).duration;
  }
  return b;
}

// The operations as present intervals of fixed length within
// [0, horizon], the job chains and machine orders as precedences.
struct JsModel {
  SModel model;
  std::vector<SIntervalVar*> ops;

  // withPairs also posts a disjoint pair for every two operations of one
  // machine, which the fixed orders make redundant.
  JsModel(const JsSequence& sequence, std::int64_t horizon, bool withPairs = false) {
    for (int op = 0; op < kOps; ++op) {
      const std::int64_t d = jsData(op).duration;
      ops.push_back(model.createIntervalVar(false, 0, horizon, 0, horizon, d, d));
    }
    for (int j = 0; j < kJobs; ++j)
      for (int k = 0; k + 1 < kMachines; ++k) precede(jsOp(j, k), jsOp(j, k + 1));
    for (const std::vector<int>& order : jsMachineOrders(sequence))
      for (std::size_t k = 0; k + 1 < order.size(); ++k) precede(order[k], order[k + 1]);
    if (withPairs) {
      for (const std::vector<int>& order : jsMachineOrders(sequence))
        for (std::size_t a = 0; a < order.size(); ++a)
          for (std::size_t b = a + 1; b < order.size(); ++b)
            model.addDisjointPair(ops[static_cast<std::size_t>(order[a])], ops[static_cast<std::size_t>(order[b])], 0,
                                  0, nullptr);
    }
    const bool opened = stest::openNetworks(model);
    EXPECT_TRUE(opened || model.conflict != nullptr) << "the network failed without a conflict";
    if (model.conflict == nullptr) model.disjNet->initialPropagation();
    if (model.conflict == nullptr) model.propagate();
  }

  void precede(int u, int v) {
    model.addPrecedenceArc(ops[static_cast<std::size_t>(u)]->endNode, 0, ops[static_cast<std::size_t>(v)]->startNode,
                           false);
  }

  std::int64_t makespan() const {
    std::int64_t m = 0;
    for (const SIntervalVar* x : ops) m = std::max(m, x->domain.endMin);
    return m;
  }
};

JsSequence jsRandomSequence(std::mt19937& engine) {
  std::array<int, kJobs> next{};
  JsSequence sequence;
  while (sequence.size() < static_cast<std::size_t>(kOps)) {
    std::vector<int> open;
    for (int j = 0; j < kJobs; ++j)
      if (next[static_cast<std::size_t>(j)] < kMachines) open.push_back(j);
    const int j = open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(engine)];
    sequence.push_back(jsOp(j, next[static_cast<std::size_t>(j)]++));
  }
  return sequence;
}

// The optimal schedule's operations by start time (ties by job): a
// sequence that respects the job chains since starts grow along each job.
JsSequence jsOptimalSequence() {
  JsSequence sequence(kOps);
  for (int op = 0; op < kOps; ++op) sequence[static_cast<std::size_t>(op)] = op;
  const auto start = [](int op) {
    return kFt06OptimalStarts[static_cast<std::size_t>(op / kMachines)][static_cast<std::size_t>(op % kMachines)];
  };
  std::stable_sort(sequence.begin(), sequence.end(), [&](int a, int b) { return start(a) < start(b); });
  return sequence;
}

std::string jsDescribe(const JsSequence& sequence) {
  std::ostringstream out;
  const auto orders = jsMachineOrders(sequence);
  for (int m = 0; m < kMachines; ++m) {
    out << "machine " << m << ":";
    for (int op : orders[static_cast<std::size_t>(m)]) out << " j" << op / kMachines << "." << op % kMachines;
    out << "\n";
  }
  return out.str();
}

// The earliest and the latest schedules of the fixed orders satisfy every
// disjoint pair too, so redundant pairs leave the bounds as they are.
void jsExpectLongestPaths(const JsSequence& sequence, std::int64_t horizon, bool withPairs = false) {
  SCOPED_TRACE(jsDescribe(sequence));
  const JsBounds truth = jsLongestPaths(sequence, horizon);
  JsModel m(sequence, horizon, withPairs);
  ASSERT_EQ(m.model.conflict, nullptr);
  for (int op = 0; op < kOps; ++op) {
    SCOPED_TRACE("operation j" + std::to_string(op / kMachines) + "." + std::to_string(op % kMachines));
    const SIntervalDomain& d = m.ops[static_cast<std::size_t>(op)]->domain;
    const std::int64_t length = jsData(op).duration;
    EXPECT_EQ(d.startMin, truth.earliest[static_cast<std::size_t>(op)]);
    EXPECT_EQ(d.endMin, truth.earliest[static_cast<std::size_t>(op)] + length);
    EXPECT_EQ(d.startMax, truth.latest[static_cast<std::size_t>(op)]);
    EXPECT_EQ(d.endMax, truth.latest[static_cast<std::size_t>(op)] + length);
  }
}

TEST(SJobShopPropagationTest, OptimalScheduleIsFeasibleData) {
  // The table itself: job chains and machines never overlap, makespan 55.
  std::int64_t makespan = 0;
  for (int a = 0; a < kOps; ++a) {
    const int sa = kFt06OptimalStarts[static_cast<std::size_t>(a / kMachines)][static_cast<std::size_t>(a % kMachines)];
    makespan = std::max<std::int64_t>(makespan, sa + jsData(a).duration);
    if (a % kMachines + 1 < kMachines) {
      EXPECT_LE(
          sa + jsData(a).duration,
          kFt06OptimalStarts[static_cast<std::size_t>(a / kMachines)][static_cast<std::size_t>(a % kMachines + 1)]);
    }
    for (int b = a + 1; b < kOps; ++b) {
      if (jsData(a).machine != jsData(b).machine) continue;
      const int sb =
          kFt06OptimalStarts[static_cast<std::size_t>(b / kMachines)][static_cast<std::size_t>(b % kMachines)];
      EXPECT_TRUE(sa + jsData(a).duration <= sb || sb + jsData(b).duration <= sa) << a << " and " << b;
    }
  }
  EXPECT_EQ(makespan, 55);
}

TEST(SJobShopPropagationTest, OptimalMachineOrdersGiveMakespan55) {
  const JsSequence sequence = jsOptimalSequence();
  {
    JsModel m(sequence, 1000);
    ASSERT_EQ(m.model.conflict, nullptr);
    EXPECT_EQ(m.makespan(), 55);
    // The earliest schedule is never later than the optimal one.
    for (int op = 0; op < kOps; ++op)
      EXPECT_LE(m.ops[static_cast<std::size_t>(op)]->domain.startMin,
                kFt06OptimalStarts[static_cast<std::size_t>(op / kMachines)][static_cast<std::size_t>(op % kMachines)]);
  }
  // With the horizon at the optimum every start of the optimal schedule lies
  // in its propagated range; one less is a conflict.
  {
    JsModel m(sequence, 55);
    ASSERT_EQ(m.model.conflict, nullptr);
    for (int op = 0; op < kOps; ++op) {
      const SIntervalDomain& d = m.ops[static_cast<std::size_t>(op)]->domain;
      const int s =
          kFt06OptimalStarts[static_cast<std::size_t>(op / kMachines)][static_cast<std::size_t>(op % kMachines)];
      EXPECT_LE(d.startMin, s);
      EXPECT_GE(d.startMax, s);
    }
  }
  {
    JsModel m(sequence, 54);
    EXPECT_NE(m.model.conflict, nullptr);
  }
  jsExpectLongestPaths(sequence, 55);
}

TEST(SJobShopPropagationTest, RandomMachineOrdersGiveLongestPaths) {
  std::mt19937 engine(606);
  for (int round = 0; round < 40 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    jsExpectLongestPaths(jsRandomSequence(engine), 1000);
  }
}

TEST(SJobShopPropagationTest, RedundantMachinePairsKeepTheLongestPaths) {
  std::mt19937 engine(66);
  for (int round = 0; round < 10 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    jsExpectLongestPaths(jsRandomSequence(engine), 1000, true);
  }
  jsExpectLongestPaths(jsOptimalSequence(), 55, true);
}

TEST(SJobShopPropagationTest, UnboundedHorizonKeepsInfiniteMaxima) {
  std::mt19937 engine(6);
  for (int round = 0; round < 5 && !::testing::Test::HasFailure(); ++round) {
    const JsSequence sequence = jsRandomSequence(engine);
    SCOPED_TRACE(jsDescribe(sequence));
    const JsBounds truth = jsLongestPaths(sequence, 1000);
    JsModel m(sequence, kSPlusInf);
    ASSERT_EQ(m.model.conflict, nullptr);
    for (int op = 0; op < kOps; ++op) {
      const SIntervalDomain& d = m.ops[static_cast<std::size_t>(op)]->domain;
      EXPECT_EQ(d.startMin, truth.earliest[static_cast<std::size_t>(op)]);
      EXPECT_EQ(d.endMin, truth.earliest[static_cast<std::size_t>(op)] + jsData(op).duration);
      EXPECT_EQ(d.startMax, kSPlusInf);
      EXPECT_EQ(d.endMax, kSPlusInf);
    }
  }
}

}  // namespace job_shop_propagation_test
}  // namespace vorlan
