// Machines written pair by pair with the operations' durations as
// constants or as length(x), through the C interface: for every two
// operations a and b of a machine, the negated overlap
// !(start(a) < start(b) + db && start(b) < start(a) + da), De Morgan's or
// of the two negations, the or of the two precedences start(a) >=
// start(b) + db, their <= and > forms, the terms on either side or as
// differences, and the plain end(b) <= start(a) || end(a) <= start(b).
// The normal form moves a delay beside the earlier point (start(a) - 4 <=
// start(b) for start(a) < start(b) + 5), the merge of opposite
// inequalities makes start(a) != start(b) of two unit operations, and the
// interval operators make a before or a containment of some tests; every
// spelling still reaches the engine as one disjunctive resource per
// machine, and the solve proves the optimum the brute force gives. A
// delayed negated overlap stays a pair of its own, and ft06 written with
// constant durations is proven at 55.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace no_overlap_spellings_solve_test {

using jobshop_models::Instance;
using jobshop_models::Operation;

enum class Spelling {
  // !(start(a) < start(b) + db && start(b) < start(a) + da)
  Nand,
  // !(start(a) <= start(b) + db - 1 && start(b) + 1 <= start(a) + da)
  NandLeq,
  // !(start(b) + db > start(a) && da + start(a) > start(b))
  NandSwapped,
  // !(start(a) - start(b) < db && start(b) - start(a) < da)
  NandDifferences,
  // !(start(a) < end(b) && start(b) < start(a) + da)
  NandMixed,
  // !(start(a) < start(b) + db) || !(start(b) < start(a) + da)
  EitherNot,
  // start(a) >= start(b) + db || start(b) >= start(a) + da
  OrGeq,
  // start(b) + db <= start(a) || da + start(a) <= start(b)
  OrLeq,
  // start(a) - start(b) >= db || start(b) - start(a) >= da
  OrDifferences,
  // start(a) > start(b) + db - 1 || start(b) + 1 > start(a) + da
  OrGt,
  // end(b) <= start(a) || end(a) <= start(b)
  OrEnds,
};

const char* nameOf(Spelling s) {
  switch (s) {
    case Spelling::Nand: return "!(start(a) < start(b) + db && start(b) < start(a) + da)";
    case Spelling::NandLeq: return "!(start(a) <= start(b) + db - 1 && start(b) + 1 <= start(a) + da)";
    case Spelling::NandSwapped: return "!(start(b) + db > start(a) && da + start(a) > start(b))";
    case Spelling::NandDifferences: return "!(start(a) - start(b) < db && start(b) - start(a) < da)";
    case Spelling::NandMixed: return "!(start(a) < end(b) && start(b) < start(a) + da)";
    case Spelling::EitherNot: return "!(start(a) < start(b) + db) || !(start(b) < start(a) + da)";
    case Spelling::OrGeq: return "start(a) >= start(b) + db || start(b) >= start(a) + da";
    case Spelling::OrLeq: return "start(b) + db <= start(a) || da + start(a) <= start(b)";
    case Spelling::OrDifferences: return "start(a) - start(b) >= db || start(b) - start(a) >= da";
    case Spelling::OrGt: return "start(a) > start(b) + db - 1 || start(b) + 1 > start(a) + da";
    case Spelling::OrEnds: return "end(b) <= start(a) || end(a) <= start(b)";
  }
  return "";
}

const Spelling kSpellings[] = {Spelling::Nand,      Spelling::NandLeq,      Spelling::NandSwapped,
                               Spelling::NandDifferences, Spelling::NandMixed, Spelling::EitherNot,
                               Spelling::OrGeq,     Spelling::OrLeq,        Spelling::OrDifferences,
                               Spelling::OrGt,      Spelling::OrEnds};

// One operation: its interval and its duration.
struct Op {
  int interval = -1;
  std::int64_t duration = 0;
};

// Writes a and b apart in spelling s, each duration a constant or, with
// `lengths`, length(x); `extra` is added to the first test's later side
// (a delayed overlap when 1).
int apart(VnOptimizer* m, Op a, Op b, Spelling s, bool lengths, std::int64_t extra = 0) {
  const auto one = [m](VnOperator op, int x) { return vn_create_expression_1(m, op, x); };
  const auto two = [m](VnOperator op, int x, int y) { return vn_create_expression_2(m, op, x, y); };
  const auto k = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const auto start = [&](Op x) { return one(VN_OPERATOR_START, x.interval); };
  const auto end = [&](Op x) { return one(VN_OPERATOR_END, x.interval); };
  const auto dur = [&](Op x) { return lengths ? one(VN_OPERATOR_LENGTH, x.interval) : k(x.duration); };
  const auto plus = [&](int x, int y) { return two(VN_OPERATOR_SUM, x, y); };
  const auto minus = [&](int x, int y) { return two(VN_OPERATOR_SUB, x, y); };
  // start(b) + db (+ extra): the end of b as the nand's first test reads it.
  const auto endOfB = [&]() { return extra == 0 ? plus(start(b), dur(b)) : plus(plus(start(b), dur(b)), k(extra)); };
  switch (s) {
    case Spelling::Nand:
      return one(VN_OPERATOR_NOT, two(VN_OPERATOR_AND, two(VN_OPERATOR_LT, start(a), endOfB()),
                                      two(VN_OPERATOR_LT, start(b), plus(start(a), dur(a)))));
    case Spelling::NandLeq:
      return one(VN_OPERATOR_NOT,
                 two(VN_OPERATOR_AND, two(VN_OPERATOR_LEQ, start(a), minus(plus(start(b), dur(b)), k(1))),
                     two(VN_OPERATOR_LEQ, plus(start(b), k(1)), plus(start(a), dur(a)))));
    case Spelling::NandSwapped:
      return one(VN_OPERATOR_NOT, two(VN_OPERATOR_AND, two(VN_OPERATOR_GT, plus(start(b), dur(b)), start(a)),
                                      two(VN_OPERATOR_GT, plus(dur(a), start(a)), start(b))));
    case Spelling::NandDifferences:
      return one(VN_OPERATOR_NOT, two(VN_OPERATOR_AND, two(VN_OPERATOR_LT, minus(start(a), start(b)), dur(b)),
                                      two(VN_OPERATOR_LT, minus(start(b), start(a)), dur(a))));
    case Spelling::NandMixed:
      return one(VN_OPERATOR_NOT, two(VN_OPERATOR_AND, two(VN_OPERATOR_LT, start(a), end(b)),
                                      two(VN_OPERATOR_LT, start(b), plus(start(a), dur(a)))));
    case Spelling::EitherNot:
      return two(VN_OPERATOR_OR, one(VN_OPERATOR_NOT, two(VN_OPERATOR_LT, start(a), plus(start(b), dur(b)))),
                 one(VN_OPERATOR_NOT, two(VN_OPERATOR_LT, start(b), plus(start(a), dur(a)))));
    case Spelling::OrGeq:
      return two(VN_OPERATOR_OR, two(VN_OPERATOR_GEQ, start(a), plus(start(b), dur(b))),
                 two(VN_OPERATOR_GEQ, start(b), plus(start(a), dur(a))));
    case Spelling::OrLeq:
      return two(VN_OPERATOR_OR, two(VN_OPERATOR_LEQ, plus(start(b), dur(b)), start(a)),
                 two(VN_OPERATOR_LEQ, plus(dur(a), start(a)), start(b)));
    case Spelling::OrDifferences:
      return two(VN_OPERATOR_OR, two(VN_OPERATOR_GEQ, minus(start(a), start(b)), dur(b)),
                 two(VN_OPERATOR_GEQ, minus(start(b), start(a)), dur(a)));
    case Spelling::OrGt:
      return two(VN_OPERATOR_OR, two(VN_OPERATOR_GT, start(a), minus(plus(start(b), dur(b)), k(1))),
                 two(VN_OPERATOR_GT, plus(start(b), k(1)), plus(start(a), dur(a))));
    case Spelling::OrEnds:
      return two(VN_OPERATOR_OR, two(VN_OPERATOR_LEQ, end(b), start(a)), two(VN_OPERATOR_LEQ, end(a), start(b)));
  }
  return -1;
}

// The job-shop with every machine's pairs in spelling s; with `delayed`,
// the first pair of machine 0 is the negated overlap whose first test
// reads start(a) < start(b) + db + 1. Returns the makespan.
int build(VnOptimizer* m, const Instance& inst, Spelling s, bool lengths, bool delayed = false) {
  const int zero = vn_create_int_constant(m, 0);
  const int horizon = vn_create_int_constant(m, inst.horizon());
  std::vector<std::vector<Op>> onMachine(static_cast<std::size_t>(inst.machines));
  std::vector<int> ops;
  for (const auto& job : inst.jobs) {
    for (const Operation& op : job) {
      const int t = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, horizon);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, t),
                                                  vn_create_int_constant(m, op.duration)));
      onMachine[static_cast<std::size_t>(op.machine)].push_back({t, op.duration});
      ops.push_back(t);
    }
  }
  for (std::size_t k = 0; k < onMachine.size(); ++k) {
    const std::vector<Op>& machine = onMachine[k];
    for (std::size_t a = 0; a < machine.size(); ++a) {
      for (std::size_t b = a + 1; b < machine.size(); ++b) {
        const bool first = delayed && k == 0 && a == 0 && b == 1;
        vn_add_constraint(m, apart(m, machine[a], machine[b], first ? Spelling::Nand : s, lengths, first ? 1 : 0));
      }
    }
  }
  return scheduling_solve::addJobsAndMakespan(m, ops, inst.jobCount(), inst.machines);
}

class NoOverlapSpellingsSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  NoOverlapSpellingsSolveTest() {
    settings_.verbosity = 1;
    settings_.timeLimit = kProofAllowance;
    settings_.debugVariable = "NO_OVERLAP_DEBUG";
  }
};

// Random 3 x 3 job-shops with a fixed seed, durations up to 2 (unit
// operations on most machines), 5 and 9: in every spelling, with constant
// durations and with lengths, each machine is one disjunctive resource,
// no pair is left, and the solve proves the brute-force optimum.
TEST_F(NoOverlapSpellingsSolveTest, EverySpellingGivesEachMachineItsDisjunctiveAndProvesTheOptimum) {
  const std::int64_t longest[] = {2, 5, 9};
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const Instance inst = jobshop_models::randomInstance(seed, 3, 3, longest[seed - 1]);
    const std::int64_t optimum = jobshop_models::exactMakespan(inst);
    for (const Spelling s : kSpellings) {
      for (const bool lengths : {false, true}) {
        SCOPED_TRACE(jobshop_models::toString(inst) + nameOf(s) + (lengths ? " with length(x)" : " with constants"));
        settings_.threads = seed == 2 ? 4 : 1;
        int makespan = -1;
        const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, inst, s, lengths); });
        ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
        EXPECT_EQ(vn_solution_int_value(solved.solution, makespan), optimum);
        EXPECT_EQ(vn_solution_int_objective_bound(solved.solution, 0), optimum);
        VnAttributes* stats = vn_stats(solved.optimizer.get());
        EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), inst.machines);
        EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 0);
        EXPECT_EQ(scheduling_solve::liftedNodes(solved.optimizer.get()), 0);
      }
    }
  }
}

// A negated overlap whose first test reads start(a) < start(b) + db + 1
// is no plain no-overlap: that machine keeps its two other pairs as pairs
// (the other two machines their disjunctives), and the solve still ends
// at a proof, no lower than the plain job-shop's enumerated optimum.
TEST_F(NoOverlapSpellingsSolveTest, ADelayedNegatedOverlapWithConstantDurationsIsNoPlainPair) {
  const Instance inst = jobshop_models::randomInstance(7, 3, 3, 9);
  const std::int64_t plain = jobshop_models::exactMakespan(inst);
  for (const bool lengths : {false, true}) {
    SCOPED_TRACE(jobshop_models::toString(inst) + (lengths ? "with length(x)" : "with constants"));
    int makespan = -1;
    const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, inst, Spelling::Nand, lengths, true); });
    ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
    const std::int64_t value = vn_solution_int_value(solved.solution, makespan);
    EXPECT_GE(value, plain);
    EXPECT_EQ(vn_solution_int_objective_bound(solved.solution, 0), value);
    VnAttributes* stats = vn_stats(solved.optimizer.get());
    EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), inst.machines - 1);
    EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 2);
  }
}

// ft06 with its machines as negated overlaps over constant durations, on
// three threads (the complete search is the third task): six
// disjunctives, and 55 proven.
TEST_F(NoOverlapSpellingsSolveTest, Ft06WithConstantDurationsIsProvenAt55) {
  const Instance ft06 = jobshop_models::parseOrLibrary(jobshop_models::kFt06, "ft06");
  settings_.threads = 3;
  int makespan = -1;
  const Solved solved = solveModel([&](VnOptimizer* m) { makespan = build(m, ft06, Spelling::Nand, false); });
  ASSERT_EQ(solved.status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
  EXPECT_EQ(vn_solution_int_value(solved.solution, makespan), 55);
  EXPECT_EQ(vn_solution_int_objective_bound(solved.solution, 0), 55);
  VnAttributes* stats = vn_stats(solved.optimizer.get());
  EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjoints"), ft06.machines);
  EXPECT_EQ(vn_attrs_get_llong(stats, "scheduling0.model.disjointPairs"), 0);
}

}  // namespace no_overlap_spellings_solve_test
}  // namespace vorlan::test
