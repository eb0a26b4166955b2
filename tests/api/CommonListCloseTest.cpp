// The common preprocessing list as a host sees it through libvorlan.so:
// with the default parameters a close announces every entry of the list at
// presolve verbosity 2, in list order; every entry runs. (The local
// search's list, run after it, is LocalSearchListCloseTest's.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace common_list_close_test {

// Closes a two-variable model without solving it and compares the preprocessing actions announced
// in the log with a fixed sequence. The log writer collects the text in a string, announcedActions
// extracts the names, and a vector comparison checks names, order and repetitions together.
// Verbosity and writer are set before the close, because the announcements are made during it.
class CommonListCloseTest : public ApiTest {};

// x int in [0, 9], y int in [0, 9], x <= y, minimize x + y.
TEST_F(CommonListCloseTest, ACloseAnnouncesTheCommonListInOrder) {
  // Declared ahead of the optimizer so that it outlives it; the writer holds its address.
  std::string log;
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  // The general output is set to 0 and only the preprocessing output is raised.
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "preprocessingVerbosity", 2);
  vn_set_log_writer(m, appendToStringLog, &log, 0);
  // The bounds are passed as constant expressions, not as plain numbers.
  const int x = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 9));
  const int y = vn_create_expression_2(m, VN_OPERATOR_INT, vn_create_int_constant(m, 0), vn_create_int_constant(m, 9));
  // The model is deliberately small: it has no array, interval or lambda, yet entries for those
  // are expected too. An announcement therefore shows that an entry was run, not that it changed
  // anything.
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, x, y));
  vn_add_objective(m, vn_create_expression_2(m, VN_OPERATOR_SUM, x, y), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  // Repetitions belong to the sequence: UnaryFinder stands in it four times, and
  // NormalFormRewriter, DuplicatesRemover, InequalityCoupleSimplifier and NodeRemover twice each.
  // Removing a repeat or swapping neighbours makes the test fail.
  const std::vector<std::string> expected{"NormalFormRewriter",
                                          "DuplicatesRemover",
                                          "LambdaDuplicatesRemover",
                                          "UnaryFinder",
                                          "AtArraySimplifier",
                                          "Array2DSimplifier",
                                          "InequalityCoupleSimplifier",
                                          "AtCollectionFamilySimplifier",
                                          "CumulativeFinder",
                                          "CompactArrayAggregateFinder",
                                          "InOutValueFinder",
                                          "ContainsFinder",
                                          "BooleanProductFinder",
                                          "VariadicOperatorUnroller",
                                          "UnaryFinder",
                                          "AggregateFunArraySimplifier",
                                          "CompactArrayAggregateSimplifier",
                                          "PiecewiseFinder",
                                          "ConstantSimplifier",
                                          "UnaryFinder",
                                          "NarySimplifier",
                                          "UnaryFinder",
                                          "FullRangeFinder",
                                          "MishMashSimplifier",
                                          "IntervalOperatorSimplifier",
                                          "TwinFinder",
                                          "CollectionCountSumSimplifier",
                                          "NodeRemover",
                                          "ListSetifier",
                                          "NormalFormRewriter",
                                          "DuplicatesRemover",
                                          "InequalityCoupleSimplifier",
                                          "NodeRemover",
                                          "MinMaxBoundsCalculator",
                                          "MaxPrecedencesFinder"};
  // Guards the table itself: an entry added or dropped by accident is reported here, before the
  // log is compared. A deliberate change has to update this count as well.
  ASSERT_EQ(expected.size(), 35u);
  EXPECT_EQ(announcedActions(log), expected) << log;
}

}  // namespace common_list_close_test
}  // namespace vorlan::test
