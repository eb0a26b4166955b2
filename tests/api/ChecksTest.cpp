/*
 * Runs the state, expression and operator checks of the C interface from one shared table, first
 * on a newly created optimizer and then on a null one. Each row gives a call and the message
 * expected on the new optimizer, an empty message meaning that the check passes. The null test
 * reuses the calls but ignores that message, since the null argument must be reported instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace checks_test {

constexpr const char* kOptimizerNull = "Argument optimizer cannot be null.";
constexpr const char* kPassed = "";  // the check passes

class ChecksTest : public ApiTest {};

// The function name serves both as the trace label and as the name the recorded error must carry,
// so it has to match the export exactly.
struct CheckCase {
  const char* function;
  std::function<bool(VnOptimizer*)> call;
  const char* messageOnNewOptimizer;  // kPassed when the check passes
};

const std::vector<CheckCase>& checkCases() {
  // A new optimizer is still being modeled and has no expressions. Index 0 therefore fails like
  // -1, and both operator rows report the missing expression, whatever the other number is.
  static const std::vector<CheckCase> cases = {
      {"vn_check_modeling", vn_check_modeling, kPassed},
      {"vn_check_paused_or_stopped", vn_check_paused_or_stopped,
       "This method is only allowed in states Paused or Stopped (the model must be closed and the solver must be "
       "paused or stopped)."},
      {"vn_check_modeling_or_stopped", vn_check_modeling_or_stopped, kPassed},
      {"vn_check_not_running", vn_check_not_running, kPassed},
      {"vn_check_stopped", vn_check_stopped,
       "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped)."},
      {"vn_check_expr_index", [](VnOptimizer* o) { return vn_check_expr_index(o, 0); },
       "Expression with index 0 does not exist. The collection is empty."},
      {"vn_check_expr_index", [](VnOptimizer* o) { return vn_check_expr_index(o, -1); },
       "Expression with index -1 does not exist. The collection is empty."},
      {"vn_check_operator", [](VnOptimizer* o) { return vn_check_operator(o, 0, 2); },
       "The given expression does not exist in this instance of Vorlan Optimizer."},
      {"vn_check_operator", [](VnOptimizer* o) { return vn_check_operator(o, -3, 99); },
       "The given expression does not exist in this instance of Vorlan Optimizer."},
  };
  return cases;
}

TEST_F(ChecksTest, EachCheckOnANewOptimizer) {
  // One optimizer serves all the rows in order, so a refused check must not alter what the later
  // ones answer.
  OptimizerPtr o = createOptimizer();
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.function);
    // The conversion to a string compares the text, not the pointer.
    const bool passes = std::string(c.messageOnNewOptimizer).empty();
    EXPECT_EQ(c.call(o.get()), passes);
    if (passes) {
      expectNoError();
    } else {
      expectError(VN_ERROR_API, c.messageOnNewOptimizer, c.function);
    }
  }
}

// Covers the checks that pass on a new optimizer too, and the rows with bad indices, where null
// still comes first.
TEST_F(ChecksTest, EveryCheckRefusesANullOptimizerFirst) {
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.function);
    EXPECT_FALSE(c.call(nullptr));
    expectError(VN_ERROR_API, kOptimizerNull, c.function);
  }
}

TEST_F(ChecksTest, TheVersionCodeNeedsNothing) {
  EXPECT_EQ(vn_version_code(), 150);
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
