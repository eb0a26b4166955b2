// Helpers of the tests that close and solve through the C interface: the
// state messages and a small model built with the model exports.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "vorlan/vorlan.h"

namespace vorlan::test {

inline constexpr const char* kOptimizerNull = "Argument optimizer cannot be null.";
inline constexpr const char* kModelingOnly =
    "This method is only allowed in state Modeling (the model must not be closed).";
inline constexpr const char* kStoppedOnly =
    "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped).";
inline constexpr const char* kPausedOrStoppedOnly =
    "This method is only allowed in states Paused or Stopped (the model must be closed and the solver must be "
    "paused or stopped).";
inline constexpr const char* kModelingOrStoppedOnly =
    "This method is only allowed in states Modeling or Stopped (the model must not be closed or the solver must "
    "be stopped).";
inline constexpr const char* kNotWhileRunning =
    "This method cannot be called in state Running (the model must not be closed or the solver must be paused or "
    "stopped).";

// A knapsack of three items: bool x0..x2, 2 x0 + 3 x1 + 4 x2 <= 5, maximize
// 3 x0 + 4 x1 + 5 x2, with the log silenced ("verbosity" 0: tests that read
// the log raise it) and an iteration limit of 1000, which the search reaches
// at once. Returns the objective expression.
inline int buildSmallKnapsack(VnOptimizer* o) {
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 1000);
  const int weights[] = {2, 3, 4};
  const int values[] = {3, 4, 5};
  std::vector<int> weighted;
  std::vector<int> valued;
  for (int i = 0; i < 3; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weights[i]), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, values[i]), x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), 3);
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), 3);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, 5)));
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  return value;
}

}  // namespace vorlan::test
