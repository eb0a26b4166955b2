// Small scheduling models solved through libvorlan.so with the local search
// moving interval decisions: the optimum is reached with the scheduling
// engine off (the local search alone) and with it on, the returned windows
// satisfy the model by the test's own evaluation (IntervalModels.h), and the
// search made iterations without the "does not handle" warning.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntervalModels.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_interval_solve_test {

namespace im = interval_models;
using local_search_solve_support::appendToLog;

// A, B, C, D of lengths 3, 2, 4, 1 in [0, 100]; A before B, B and C before
// D, A and C apart; the end of D minimised. A, C (or C, A) then B and D:
// 3 + 4 + 1 at best.
im::Model precedenceModel() {
  im::Model m;
  const std::int64_t lengths[] = {3, 2, 4, 1};
  for (const std::int64_t length : lengths) {
    m.constraints.push_back(im::eq(im::length(static_cast<int>(m.intervals.size())), im::constant(length)));
    m.intervals.push_back({0, 100, false});
  }
  enum { A, B, C, D };
  m.constraints.push_back(im::leq(im::end(A), im::start(B)));
  m.constraints.push_back(im::leq(im::end(B), im::start(D)));
  m.constraints.push_back(im::leq(im::end(C), im::start(D)));
  m.constraints.push_back(im::anyOf({im::leq(im::end(A), im::start(C)), im::leq(im::end(C), im::start(A))}));
  m.objective = im::end(D);
  return m;
}

// Three optional intervals of lengths 5, 3, 4 in [0, 100], exactly one
// present; the end of the present one minimised: the shortest one at 0.
im::Model alternativeModel() {
  im::Model m;
  const std::int64_t lengths[] = {5, 3, 4};
  std::vector<im::ExprPtr> presences;
  std::vector<im::ExprPtr> ends;
  for (const std::int64_t length : lengths) {
    const int i = static_cast<int>(m.intervals.size());
    m.intervals.push_back({0, 100, true});
    m.constraints.push_back(im::iif(im::presence(i), im::eq(im::length(i), im::constant(length)), im::constant(1)));
    presences.push_back(im::presence(i));
    ends.push_back(im::iif(im::presence(i), im::end(i), im::constant(0)));
  }
  m.constraints.push_back(im::eq(im::sum(presences), im::constant(1)));
  m.objective = im::sum(ends);
  return m;
}

struct SolveCase {
  const char* label;
  std::function<im::Model()> model;
  std::int64_t optimum;
  int scheduling;  // the "scheduling" parameter
};

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchIntervalSolveTest : public ApiTest, public ::testing::WithParamInterface<SolveCase> {
protected:
  std::string log_;
};

TEST_P(LocalSearchIntervalSolveTest, TheSearchReachesTheOptimumWithinTheModel) {
  const SolveCase& c = GetParam();
  const im::Model model = c.model();
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", c.scheduling);
  vn_attrs_set_int(params, "seed", 3);
  vn_attrs_set_llong(params, "iterationLimit", 200000);
  // A guard against a hang only; the iteration limit ends the search.
  vn_attrs_set_int(params, "timeLimit", 30);
  vn_set_log_writer(o.get(), appendToLog, &log_, 0);
  const im::Built built = im::build(o.get(), model);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  if (c.scheduling == 0) {
    EXPECT_GT(vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"), 0) << log_;
  }
  VnSolution* solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
      << status << "\n" << im::toString(model) << log_;
  const std::vector<im::Value> values = im::read(solution, built);
  EXPECT_TRUE(im::isFeasible(model, values)) << im::toString(model) << im::toString(values);
  EXPECT_EQ(im::evaluate(*model.objective, values), c.optimum) << im::toString(model) << im::toString(values);
  EXPECT_EQ(vn_solution_int_value(solution, built.objective), c.optimum);
}

INSTANTIATE_TEST_SUITE_P(Models, LocalSearchIntervalSolveTest,
                         ::testing::Values(SolveCase{"precedencesSearchOnly", precedenceModel, 8, 0},
                                           SolveCase{"precedencesBothEngines", precedenceModel, 8, 1},
                                           SolveCase{"alternativeSearchOnly", alternativeModel, 3, 0},
                                           SolveCase{"alternativeBothEngines", alternativeModel, 3, 1}),
                         [](const ::testing::TestParamInfo<SolveCase>& info) { return std::string(info.param.label); });

// The interval moves in the pool of the local-search task. Over the four
// precedence intervals: k-flips up to k = 4 (no more intervals to redraw),
// the swap, the flips to a bound, no stretch (the presolve fixes the
// lengths), no share (no constraint bounds a sum of lengths) and no
// presence move (no optional interval). Over the three optional intervals
// with one present: presence flips up to k = 3, alternative swaps for k = 1
// only (2k members needed) and alternative flips up to k = 3. Over three
// intervals of free lengths whose total lies in [9, 10]: the stretches and the
// twelve shares; with a neighbourhood of size 1, no k-move but the swap,
// the flips to a bound, the stretches and the shares; with only a neq on
// their total, no share. The moves were attempted where the first solution
// left something to search.
im::Model lengthSumModel() {
  im::Model m;
  std::vector<im::ExprPtr> lengths;
  for (int i = 0; i < 3; ++i) {
    m.intervals.push_back({0, 30, false});
    m.constraints.push_back(im::leq(im::constant(1), im::length(i)));
    m.constraints.push_back(im::leq(im::length(i), im::constant(6)));
    lengths.push_back(im::length(i));
  }
  m.constraints.push_back(im::leq(im::sum(lengths), im::constant(10)));
  m.constraints.push_back(im::leq(im::constant(9), im::sum(lengths)));
  m.constraints.push_back(im::leq(im::end(0), im::start(1)));
  m.objective = im::sum({im::end(0), im::end(1), im::end(2)});
  return m;
}

// Three intervals of free lengths, the first before the second, and a
// constraint that their total length differs from 3: a neq keeps no total.
im::Model freeLengthsModel() {
  im::Model m;
  for (int i = 0; i < 3; ++i) m.intervals.push_back({0, 30, false});
  m.constraints.push_back(im::leq(im::end(0), im::start(1)));
  m.objective = im::sum({im::end(0), im::end(1), im::end(2)});
  return m;
}

void addTotalLengthNeq(VnOptimizer* o, const im::Built& built) {
  std::vector<int> lengths;
  for (const int interval : built.intervals) lengths.push_back(vn_create_expression_1(o, VN_OPERATOR_LENGTH, interval));
  const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, lengths.data(), static_cast<int>(lengths.size()));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_NEQ, total, vn_create_int_constant(o, 3)));
}

struct PoolCase {
  const char* label;
  std::function<im::Model()> model;
  int neighborhoodSize;  // 0 for the default
  std::vector<std::pair<const char*, bool>> moves;  // name, in the pool
  void (*extra)(VnOptimizer*, const im::Built&) = nullptr;
  // The first solution is already optimal: the search stops before moving.
  bool solvedAtOnce = false;
};

TEST_F(LocalSearchIntervalSolveTest, ThePoolHoldsTheIntervalMovesTheModelAllows) {
  const PoolCase cases[] = {
      {"precedences",
       precedenceModel,
       0,
       {{"1-IntervalKFlipStartEnd", true},
        {"1-IntervalKFlipEndStart", true},
        {"4-IntervalKFlipStartEnd", true},
        {"4-IntervalKFlipEndStart", true},
        {"5-IntervalKFlipStartEnd", false},
        {"1-IntervalSlideLeft", true},
        {"4-IntervalSlideRight", true},
        {"IntervalSwap", true},
        {"1-IntervalFlipMin", true},
        {"1-IntervalFlipMax", true},
        {"1-IntervalExpandRight", false},
        {"IntervalShareAESE-Gap", false},
        {"1-IntervalKFlipPresence", false}}},
      {"alternative",
       alternativeModel,
       0,
       {{"3-IntervalKFlipEndStart", true},
        {"1-IntervalKFlipPresence", true},
        {"3-IntervalKFlipPresence", true},
        {"4-IntervalKFlipPresence", false},
        {"1-IntervalSwapAlternative", true},
        {"2-IntervalSwapAlternative", false},
        {"1-IntervalFlipAlternative", true},
        {"3-IntervalFlipAlternative", true},
        {"4-IntervalFlipAlternative", false}}},
      {"length sum",
       lengthSumModel,
       0,
       {{"3-IntervalKFlipStartEnd", true},
        {"4-IntervalKFlipStartEnd", false},
        {"3-IntervalSlideLeft", true},
        {"4-IntervalSlideLeft", false},
        {"1-IntervalExpandRight", true},
        {"1-IntervalRetractRight", true},
        {"1-IntervalExpandLeft", true},
        {"1-IntervalRetractLeft", true},
        {"IntervalShareAESE-Gap", true},
        {"IntervalShareASSS-Gap", true},
        {"IntervalShareAESE-0", true},
        {"IntervalShareASSS", true}}},
      {"length sum, neighbourhood 1",
       lengthSumModel,
       1,
       {{"1-IntervalKFlipStartEnd", false},
        {"1-IntervalSlideLeft", false},
        {"IntervalSwap", true},
        {"1-IntervalFlipMax", true},
        {"1-IntervalExpandRight", true},
        {"IntervalShareASSE", true},
        {"1-IntervalKFlipPresence", false}}},
      {"total length neq 3",
       freeLengthsModel,
       0,
       {{"1-IntervalExpandRight", true}, {"IntervalShareAESE-Gap", false}, {"IntervalShareASSS", false}},
       addTotalLengthNeq,
       true},
  };
  for (const PoolCase& c : cases) {
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_llong(params, "iterationLimit", 5000);
    vn_attrs_set_int(params, "timeLimit", 30);
    if (c.neighborhoodSize > 0) vn_attrs_set_int(params, "neighborhoodSize", c.neighborhoodSize);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    const im::Built built = im::build(o.get(), c.model());
    if (c.extra != nullptr) c.extra(o.get(), built);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnAttributes* stats = vn_stats(o.get());
    const auto key = [](const std::string& move) { return "ls0.moves.movesPool." + move + ".nbAttempted"; };
    std::int64_t attempts = 0;
    for (const auto& [move, inPool] : c.moves) {
      EXPECT_EQ(vn_attrs_is_defined(stats, key(move).c_str()), inPool) << c.label << ": " << move;
      if (inPool && vn_attrs_is_defined(stats, key(move).c_str())) attempts += vn_attrs_get_llong(stats, key(move).c_str());
    }
    if (!c.solvedAtOnce) {
      EXPECT_GT(attempts, 0) << c.label;
    }
  }
}

}  // namespace local_search_interval_solve_test
}  // namespace vorlan::test
