// Models of interval decisions as a host sees them through libvorlan.so: the
// local search searches a chain of intervals, and an array of intervals
// read at a decided index, without warning and with iterations made; beside
// an operator it does not take, its warning names that operator only.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_interval_set_up_test {

using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchIntervalSetUpTest : public LocalSearchSolveFixture {};

// Five intervals of length 2 to 5 in [0, 50], each ending before the next
// starts, their lengths summing to 15 at least; the last end is minimised.
void writeChain(VnOptimizer* m) {
  const int zero = vn_create_int_constant(m, 0);
  const int fifty = vn_create_int_constant(m, 50);
  int previous = -1;
  int lengths[5];
  for (int i = 0; i < 5; ++i) {
    const int interval = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, fifty);
    lengths[i] = vn_create_expression_1(m, VN_OPERATOR_LENGTH, interval);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, lengths[i], vn_create_int_constant(m, 2)));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, lengths[i], vn_create_int_constant(m, 5)));
    if (previous >= 0) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, previous),
                                                  vn_create_expression_1(m, VN_OPERATOR_START, interval)));
    }
    previous = interval;
  }
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_n(m, VN_OPERATOR_SUM, lengths, 5),
                                              vn_create_int_constant(m, 15)));
  vn_add_objective(m, vn_create_expression_1(m, VN_OPERATOR_END, previous), VN_OBJECTIVE_MINIMIZE);
}

// The chain, and three intervals in [0, 20] of which the one at a decided
// index has its end minimised after the chain's.
void writeChainAndAt(VnOptimizer* m) {
  writeChain(m);
  const int zero = vn_create_int_constant(m, 0);
  const int twenty = vn_create_int_constant(m, 20);
  int intervals[3];
  for (int& interval : intervals) {
    interval = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, twenty);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_START, interval),
                                                vn_create_int_constant(m, 1)));
  }
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, intervals, 3);
  const int index = vn_create_expression_2(m, VN_OPERATOR_INT, zero, vn_create_int_constant(m, 2));
  const int chosen = vn_create_expression_2(m, VN_OPERATOR_AT, array, index);
  vn_add_objective(m, vn_create_expression_1(m, VN_OPERATOR_END, chosen), VN_OBJECTIVE_MINIMIZE);
}

struct SearchedCase {
  const char* label;
  void (*write)(VnOptimizer*);
};

TEST_F(LocalSearchIntervalSetUpTest, IntervalModelsAreSearchedWithoutWarning) {
  const SearchedCase cases[] = {{"chain", writeChain}, {"chain and an interval read at a decided index", writeChainAndAt}};
  for (const SearchedCase& c : cases) {
    log_.clear();
    OptimizerPtr o = searchOnly();
    // The scheduling engine would answer these alone.
    vn_attrs_set_int(vn_params(o.get()), "scheduling", 0);
    c.write(o.get());
    expectNoError();
    runSearch(o.get());
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << c.label << "\n" << log_;
  }
}

// The chain beside an operator the search does not take yet: the list read
// at a decided index of an array of two lists.
void writeChainAndListAt(VnOptimizer* m) {
  writeChain(m);
  const int three = vn_create_int_constant(m, 3);
  const int lists[2] = {vn_create_expression_1(m, VN_OPERATOR_LIST, three), vn_create_expression_1(m, VN_OPERATOR_LIST, three)};
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, lists, 2);
  const int index = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 1));
  const int chosen = vn_create_expression_2(m, VN_OPERATOR_AT, array, index);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_1(m, VN_OPERATOR_COUNT, chosen),
                                              vn_create_int_constant(m, 2)));
}

// The warning names what the search does not take, and only that: the
// interval decisions beside it are no longer among them.
TEST_F(LocalSearchIntervalSetUpTest, AKindStillUnhandledIsTheOnlyOneTheWarningNames) {
  OptimizerPtr o = searchOnly();
  vn_attrs_set_int(vn_params(o.get()), "scheduling", 0);
  writeChainAndListAt(o.get());
  expectNoError();
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  const std::size_t warning = log_.find("The local search does not handle ");
  ASSERT_NE(warning, std::string::npos) << log_;
  const std::string line = log_.substr(warning, log_.find('\n', warning) - warning);
  EXPECT_EQ(line, "The local search does not handle the operator at_set yet: it does not run, and the decisions keep "
                  "their starting values.");
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "nbIterations"), 0) << log_;
}

}  // namespace local_search_interval_set_up_test
}  // namespace vorlan::test
