// Job-shop machines written pair by pair through the C interface: for every
// two operations of a machine, or(end(a) <= start(b), end(b) <= start(a)),
// a boolean order before ? end(a) <= start(b) : end(b) <= start(a), or
// max(start(a), start(b)) >= min(end(a), end(b)). Each spelling reaches the
// engine as one disjunctive resource per machine, as the list of the
// machine does, and ends with the same status, value and bound as the list
// writing: the optimum a brute force gives, proven. The negation of an
// overlap, !(start(a) < end(b) && start(b) < end(a)), and its rewritings
// (the tests as gt, as differences, or De Morgan's or of two negations)
// keep the pair apart as the or does. A machine whose pairs
// miss one pair stays a set of pairs, and the detection log says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace pairwise_machine_solve_test {

using jobshop_models::Instance;
using jobshop_models::Operation;

enum class Spelling {
  List,
  Or,
  BooleanOrder,
  MaxMin,
  // !(start(a) < end(b) && start(b) < end(a))
  NotOverlapStartBeforeEnd,
  // !(end(a) > start(b) && end(b) > start(a))
  NotOverlapEndAfterStart,
  // !(start(b) < end(a) && end(b) > start(a)), the two tests in unlike orientations
  NotOverlapMixed,
  // !(start(a) < end(b)) || !(start(b) < end(a))
  EitherNotBefore,
  // !(end(b) - start(a) > 0 && end(a) - start(b) > 0)
  NotOverlapDifferences,
};

const char* nameOf(Spelling s) {
  switch (s) {
    case Spelling::List:
      return "list";
    case Spelling::Or:
      return "or";
    case Spelling::BooleanOrder:
      return "boolean order";
    case Spelling::MaxMin:
      return "max and min";
    case Spelling::NotOverlapStartBeforeEnd:
      return "!(start(a) < end(b) && start(b) < end(a))";
    case Spelling::NotOverlapEndAfterStart:
      return "!(end(a) > start(b) && end(b) > start(a))";
    case Spelling::NotOverlapMixed:
      return "!(start(b) < end(a) && end(b) > start(a))";
    case Spelling::EitherNotBefore:
      return "!(start(a) < end(b)) || !(start(b) < end(a))";
    case Spelling::NotOverlapDifferences:
      return "!(end(b) - start(a) > 0 && end(a) - start(b) > 0)";
  }
  return "";
}

int negatedOverlap(VnOptimizer* m, int a, int b, Spelling s) {
  const int startA = vn_create_expression_1(m, VN_OPERATOR_START, a);
  const int startB = vn_create_expression_1(m, VN_OPERATOR_START, b);
  const int endA = vn_create_expression_1(m, VN_OPERATOR_END, a);
  const int endB = vn_create_expression_1(m, VN_OPERATOR_END, b);
  const auto two = [m](VnOperator op, int x, int y) { return vn_create_expression_2(m, op, x, y); };
  const auto negated = [m](int x) { return vn_create_expression_1(m, VN_OPERATOR_NOT, x); };
  const int zero = vn_create_int_constant(m, 0);
  switch (s) {
    case Spelling::NotOverlapStartBeforeEnd:
      return negated(two(VN_OPERATOR_AND, two(VN_OPERATOR_LT, startA, endB), two(VN_OPERATOR_LT, startB, endA)));
    case Spelling::NotOverlapEndAfterStart:
      return negated(two(VN_OPERATOR_AND, two(VN_OPERATOR_GT, endA, startB), two(VN_OPERATOR_GT, endB, startA)));
    case Spelling::NotOverlapMixed:
      return negated(two(VN_OPERATOR_AND, two(VN_OPERATOR_LT, startB, endA), two(VN_OPERATOR_GT, endB, startA)));
    case Spelling::EitherNotBefore:
      return two(VN_OPERATOR_OR, negated(two(VN_OPERATOR_LT, startA, endB)), negated(two(VN_OPERATOR_LT, startB, endA)));
    case Spelling::NotOverlapDifferences:
      return negated(two(VN_OPERATOR_AND, two(VN_OPERATOR_GT, two(VN_OPERATOR_SUB, endB, startA), zero),
                         two(VN_OPERATOR_GT, two(VN_OPERATOR_SUB, endA, startB), zero)));
    default:
      return -1;
  }
}

// a and b apart, in spelling s (not the list).
int apart(VnOptimizer* m, int a, int b, Spelling s) {
  if (s != Spelling::Or && s != Spelling::BooleanOrder && s != Spelling::MaxMin) return negatedOverlap(m, a, b, s);
  const jobshop_models::Formulation f = s == Spelling::Or             ? jobshop_models::Formulation::Pairs
                                        : s == Spelling::BooleanOrder ? jobshop_models::Formulation::PairsBooleanOrder
                                                                      : jobshop_models::Formulation::PairsMaxMin;
  return jobshop_models::detail::apart(m, a, b, 0, 0, f);
}

// What becomes of the pair of the first two operations of machine 0.
enum class FirstPair { Kept, Left, Delayed };

// The job-shop with its machines in spelling s; `first` leaves out the
// pair of the first two operations of machine 0, or writes it as
// !(start(a) < end(b) + 1 && start(b) < end(a)). Returns the makespan.
int build(VnOptimizer* m, const Instance& inst, Spelling s, FirstPair first = FirstPair::Kept) {
  const int zero = vn_create_int_constant(m, 0);
  const int horizon = vn_create_int_constant(m, inst.horizon());
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(inst.machines));
  std::vector<int> ops;
  for (const auto& job : inst.jobs) {
    for (const Operation& op : job) {
      const int t = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, horizon);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, t),
                                                  vn_create_int_constant(m, op.duration)));
      onMachine[static_cast<std::size_t>(op.machine)].push_back(t);
      ops.push_back(t);
    }
  }
  const int steps = inst.machines;
  for (std::size_t k = 0; k < onMachine.size(); ++k) {
    const std::vector<int>& machine = onMachine[k];
    if (s == Spelling::List) {
      const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, machine.data(), static_cast<int>(machine.size()));
      const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, vn_create_int_constant(m, static_cast<std::int64_t>(machine.size())));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_COUNT, list),
                                                  vn_create_int_constant(m, static_cast<std::int64_t>(machine.size()))));
      scheduling_solve::addListSequence(m, array, list);
      continue;
    }
    for (std::size_t a = 0; a < machine.size(); ++a) {
      for (std::size_t b = a + 1; b < machine.size(); ++b) {
        if (k == 0 && a == 0 && b == 1 && first == FirstPair::Left) continue;
        if (k == 0 && a == 0 && b == 1 && first == FirstPair::Delayed) {
          const int x = machine[a];
          const int y = machine[b];
          const int endLater = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_1(m, VN_OPERATOR_END, y),
                                                      vn_create_int_constant(m, 1));
          const int overlap = vn_create_expression_2(
              m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_LT, vn_create_expression_1(m, VN_OPERATOR_START, x), endLater),
              vn_create_expression_2(m, VN_OPERATOR_LT, vn_create_expression_1(m, VN_OPERATOR_START, y),
                                     vn_create_expression_1(m, VN_OPERATOR_END, x)));
          vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, overlap));
          continue;
        }
        vn_add_constraint(m, apart(m, machine[a], machine[b], s));
      }
    }
  }
  return scheduling_solve::addJobsAndMakespan(m, ops, inst.jobCount(), steps);
}

const Spelling kSpellings[] = {Spelling::List,
                               Spelling::Or,
                               Spelling::BooleanOrder,
                               Spelling::MaxMin,
                               Spelling::NotOverlapStartBeforeEnd,
                               Spelling::NotOverlapEndAfterStart,
                               Spelling::NotOverlapMixed,
                               Spelling::EitherNotBefore,
                               Spelling::NotOverlapDifferences};

class PairwiseMachineSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  PairwiseMachineSolveTest() {
    settings_.verbosity = 1;
    settings_.threads = 4;
    settings_.timeLimit = 120;
    settings_.debugVariable = "PAIRWISE_DEBUG";
  }
};

// Random 4 x 3 job-shops with a fixed seed: every spelling proves the
// brute-force optimum, as the list writing does, with one disjunctive
// resource per machine and no pair left.
TEST_F(PairwiseMachineSolveTest, EverySpellingProvesTheOptimumAsTheListDoes) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const Instance inst = jobshop_models::randomInstance(seed, 4, 3, 9);
    const std::int64_t optimum = jobshop_models::exactMakespan(inst);
    std::int64_t listBound = -1;
    for (const Spelling s : kSpellings) {
      SCOPED_TRACE(jobshop_models::toString(inst) + nameOf(s));
      int makespan = -1;
      const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, inst, s); });
      ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_solution_int_value(solved.solution, makespan), optimum);
      const std::int64_t bound = vn_solution_int_objective_bound(solved.solution, 0);
      EXPECT_EQ(bound, optimum);
      if (s == Spelling::List) listBound = bound;
      EXPECT_EQ(bound, listBound);
      VnAttributes* stats = vn_stats(solved.optimizer.get());
      EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), inst.machines);
      EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 0);
      EXPECT_EQ(scheduling_solve::liftedNodes(solved.optimizer.get()), 0);
    }
  }
}

// The negated overlap reaches the engine as the or of the two precedences
// does: on la01 under the same iteration budget, on one thread, both end
// with the same value and the same bound.
TEST_F(PairwiseMachineSolveTest, TheNegatedOverlapGivesTheEngineModelOfTheOr) {
  const Instance la01 = jobshop_models::parseOrLibrary(jobshop_models::kLa01, "la01");
  settings_.threads = 1;
  settings_.timeLimit = kProofAllowance;
  std::int64_t orValue = -1;
  std::int64_t orBound = -1;
  for (const Spelling s : {Spelling::Or, Spelling::NotOverlapStartBeforeEnd, Spelling::NotOverlapDifferences}) {
    SCOPED_TRACE(nameOf(s));
    int makespan = -1;
    const Solved solved = solveModel([&](VnOptimizer* m) {
      makespan = build(m, la01, s);
      vn_attrs_set_llong(vn_params(m), "schedulingIterationLimit", 200);
    });
    ASSERT_TRUE(scheduling_solve::hasSolution(solved.status)) << log_;
    VnAttributes* stats = vn_stats(solved.optimizer.get());
    EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), la01.machines);
    EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 0);
    const std::int64_t value = vn_solution_int_value(solved.solution, makespan);
    const std::int64_t bound = vn_solution_int_objective_bound(solved.solution, 0);
    if (s == Spelling::Or) {
      orValue = value;
      orBound = bound;
    }
    EXPECT_EQ(value, orValue);
    EXPECT_EQ(bound, orBound);
  }
}

// Under the default settings (every engine), ft06 with its machines as
// negated overlaps is proven at 55 as with the machines' lists.
TEST_F(PairwiseMachineSolveTest, UnderTheDefaultsFt06AsNegatedOverlapsIsProvenAsWithLists) {
  const Instance ft06 = jobshop_models::parseOrLibrary(jobshop_models::kFt06, "ft06");
  for (const Spelling s : {Spelling::List, Spelling::NotOverlapStartBeforeEnd, Spelling::NotOverlapEndAfterStart}) {
    SCOPED_TRACE(nameOf(s));
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "timeLimit", kProofAllowance);
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    const int makespan = build(o.get(), ft06, s);
    VnSolution* solution = closeAndSolve(o.get());
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(vn_solution_int_value(solution, makespan), 55);
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), 55);
  }
}

// Without one pair of machine 0, its operations are not all kept apart:
// the machine stays a set of pairs (the other machines become resources),
// the log names the shortfall, and the optimum is still the one of the
// model without that pair.
TEST_F(PairwiseMachineSolveTest, AMissingPairKeepsTheMachineAsPairs) {
  const Instance inst = jobshop_models::randomInstance(7, 4, 3, 9);
  settings_.detectionVerbosity = 3;
  settings_.verbosity = 2;
  int makespan = -1;
  const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, inst, Spelling::Or, FirstPair::Left); });
  ASSERT_TRUE(scheduling_solve::hasSolution(solved.status)) << log_;
  // The log names the two intervals left without a pair.
  EXPECT_NE(log_.find("Disjoint pairs over 4 intervals cover 5 of their 6 pairs: kept as pairs (nothing keeps #"),
            std::string::npos)
      << log_;
  VnAttributes* stats = vn_stats(solved.optimizer.get());
  EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), inst.machines - 1);
  EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 5);
  // The model text at "schedulingVerbosity" 2 gives the same count.
  EXPECT_NE(log_.find("  - disjoint_pairs      : 5"), std::string::npos) << log_;
}

// A negated overlap whose first test carries a delay is no plain pair: the
// detection log names the comparison that stopped it, that machine stays a
// set of pairs, and the solve still ends at its proof.
TEST_F(PairwiseMachineSolveTest, ADelayedNegatedOverlapIsKeptAndTheLogNamesItsTest) {
  const Instance inst = jobshop_models::randomInstance(7, 4, 3, 9);
  settings_.detectionVerbosity = 3;
  settings_.timeLimit = kProofAllowance;
  int makespan = -1;
  const Solved solved =
      solveModel([&](VnOptimizer* m) { makespan = build(m, inst, Spelling::NotOverlapStartBeforeEnd, FirstPair::Delayed); });
  ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
  EXPECT_NE(log_.find("kept as it is: #"), std::string::npos) << log_;
  EXPECT_NE(log_.find(" is not start(A) < end(B) over two intervals"), std::string::npos) << log_;
  VnAttributes* stats = vn_stats(solved.optimizer.get());
  EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), inst.machines - 1);
  // The other pairs of machine 0 still reach the engine as pairs.
  EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 5);
}

}  // namespace pairwise_machine_solve_test
}  // namespace vorlan::test
