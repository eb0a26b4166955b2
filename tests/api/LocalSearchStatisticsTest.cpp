// The statistics of a local-search solve read by the host while the solve
// runs: a callback of a four-thread solve reads every statistic at every
// tick (the threads are parked meanwhile), and the values it sees only go
// forward and add up: each bare counter is the sum over the tasks of their
// own counts, so no closed period of the move counters is counted twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_statistics_test {

constexpr int kThreads = 4;
constexpr int kItems = 40;

// A knapsack of kItems items (weights and values drawn in [1, 50], capacity
// a third of the total weight) with two objectives: the value, maximised,
// then the number of chosen items, minimised. The second objective makes
// the tasks change their optimised priority, which closes the move
// counters' periods during the search.
void buildTwoObjectiveKnapsack(VnOptimizer* o, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> draw(1, 50);
  std::vector<int> items;
  std::vector<int> weighted;
  std::vector<int> valued;
  int total = 0;
  for (int i = 0; i < kItems; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    const int weight = draw(random);
    total += weight;
    items.push_back(x);
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weight), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, draw(random)), x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), kItems);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, total / 3)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), kItems), VN_OBJECTIVE_MAXIMIZE);
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, items.data(), kItems), VN_OBJECTIVE_MINIMIZE);
}

// Reads a statistic of an integer type (int or llong); false for the others,
// which are read too (so that every getter runs during the solve).
bool readInteger(VnAttributes* statistics, const std::string& name, std::int64_t& value) {
  switch (vn_attrs_type(statistics, name.c_str())) {
    case VN_ATTRIBUTE_INT:
      value = vn_attrs_get_int(statistics, name.c_str());
      return true;
    case VN_ATTRIBUTE_LLONG:
      value = vn_attrs_get_llong(statistics, name.c_str());
      return true;
    case VN_ATTRIBUTE_BOOL:
      vn_attrs_get_bool(statistics, name.c_str());
      return false;
    case VN_ATTRIBUTE_DOUBLE:
      vn_attrs_get_double(statistics, name.c_str());
      return false;
    default:
      return false;
  }
}

// The counters that only ever grow during one solve: the bare counters, the
// running time, and every move and rules counter of a task.
bool isCounter(const std::string& name) {
  if (name == "runningTime") return true;
  if (name.find('.') == std::string::npos) return name.rfind("nb", 0) == 0;
  return name.find(".heuristic.nb") != std::string::npos || name.find(".rules.totalNb") != std::string::npos;
}

std::string taskKey(int task, const char* name) { return "ls" + std::to_string(task) + ".heuristic." + name; }

constexpr const char* kMoveCounters[] = {"nbMoves", "nbAcceptedMoves", "nbImprovingMoves", "nbInfeasibleMoves",
                                         "nbRejectedMoves"};

// What the callback saw, tick after tick.
struct Reader {
  std::vector<std::string> names;
  std::map<std::string, std::int64_t> last;
  int ticks = 0;
  std::vector<std::string> failures;

  void fail(const std::string& what) {
    if (failures.size() < 20) failures.push_back("tick " + std::to_string(ticks) + ": " + what);
  }

  void read(VnOptimizer* o) {
    ++ticks;
    VnAttributes* statistics = vn_stats(o);
    std::map<std::string, std::int64_t> seen;
    for (const std::string& name : names) {
      std::int64_t value = 0;
      if (readInteger(statistics, name, value)) seen[name] = value;
    }
    if (vn_check_last_error(nullptr)) fail("a statistic could not be read");
    for (const auto& [name, value] : seen) {
      const auto before = last.find(name);
      if (isCounter(name) && before != last.end() && value < before->second) {
        fail(name + " went back from " + std::to_string(before->second) + " to " + std::to_string(value));
      }
    }
    checkSums(seen);
    last = std::move(seen);
  }

  // The bare move counters are the sums of the tasks' counts; each task's
  // outcomes add up to at most its moves.
  void checkSums(const std::map<std::string, std::int64_t>& seen) {
    for (const char* counter : kMoveCounters) {
      std::int64_t sum = 0;
      for (int t = 0; t < kThreads; ++t) sum += seen.at(taskKey(t, counter));
      if (seen.at(counter) != sum) {
        fail(std::string(counter) + " is " + std::to_string(seen.at(counter)) + ", the tasks' sum " +
             std::to_string(sum));
      }
    }
    for (int t = 0; t < kThreads; ++t) {
      const std::int64_t outcomes = seen.at(taskKey(t, "nbAcceptedMoves")) +
                                    seen.at(taskKey(t, "nbRejectedMoves")) +
                                    seen.at(taskKey(t, "nbInfeasibleMoves"));
      if (outcomes > seen.at(taskKey(t, "nbMoves"))) fail("task " + std::to_string(t) + " has more outcomes than moves");
      if (seen.at(taskKey(t, "nbImprovingMoves")) > seen.at(taskKey(t, "nbAcceptedMoves"))) {
        fail("task " + std::to_string(t) + " improved more than it accepted");
      }
    }
  }
};

void readEverything(VnOptimizer* o, VnCallbackType, void* data) { static_cast<Reader*>(data)->read(o); }

class LocalSearchStatisticsTest : public ApiTest {};

TEST_F(LocalSearchStatisticsTest, ACallbackReadsEveryStatisticAtEveryTickOfAFourThreadSolve) {
  OptimizerPtr o = createOptimizer();
  buildTwoObjectiveKnapsack(o.get(), 20251218);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", kThreads);
  // Every thread to the local search: the mixed-integer engine would take
  // one of them.
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  vn_close(o.get());
  // A first solve that stops at once gives the names of every statistic.
  vn_attrs_set_llong(params, "iterationLimit", 0);
  vn_solve(o.get());
  Reader reader;
  reader.names = attributeNames(vn_stats(o.get()));
  ASSERT_TRUE(vn_attrs_is_defined(vn_stats(o.get()), taskKey(kThreads - 1, "nbMoves").c_str()))
      << "the solve did not run " << kThreads << " tasks";
  ASSERT_TRUE(vn_attrs_is_defined(vn_stats(o.get()), "ls0.rules.totalNbPropagatedRules"));

  vn_attrs_set_llong(params, "iterationLimit", 40000);
  VnCallbackOptions iterations{};
  iterations.iterationBetweenTicks = 500;
  iterations.timeBetweenTicks = -1;
  VnCallbackOptions seconds{};
  seconds.iterationBetweenTicks = -1;
  seconds.timeBetweenTicks = 1;
  vn_add_callback_2(o.get(), VN_CALLBACK_ITERATION_TICKED, readEverything, &iterations, &reader);
  vn_add_callback_2(o.get(), VN_CALLBACK_TIME_TICKED, readEverything, &seconds, &reader);
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
  EXPECT_GT(reader.ticks, 10);
  for (const std::string& failure : reader.failures) ADD_FAILURE() << failure;

  // Once the solve is over, the same reading holds on the final values,
  // which are at least those of the last tick.
  const std::map<std::string, std::int64_t> lastTick = reader.last;
  reader.read(o.get());
  for (const std::string& failure : reader.failures) ADD_FAILURE() << failure;
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"), 40000);
  EXPECT_GE(reader.last.at("nbMoves"), lastTick.at("nbMoves"));
  EXPECT_GE(reader.last.at("nbMoves"), reader.last.at("nbIterations"));
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
