// The contains finder, the collection count-sum simplifier and the list
// setifier as a host meets them through libvorlan.so: every close runs
// them, a test of a list index becomes a membership and a list whose order
// nothing reads becomes a set, and the model still solves.
#include <gtest/gtest.h>

#include <string>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace membership_close_test {

class MembershipCloseTest : public ApiTest {
protected:
  OptimizerPtr optimizer() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", 7);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "iterationLimit", 200);
    vn_set_log_writer(o.get(), appendToStringLog, &log_, 0);
    return o;
  }

  bool logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  // The lines the action traced under its heading.
  std::string resetsOf(const std::string& action) const {
    const std::size_t at = log_.find("--- Executing " + action + " ---");
    if (at == std::string::npos) return {};
    const std::size_t next = log_.find("--- Executing ", at + 1);
    return log_.substr(at, next == std::string::npos ? std::string::npos : next - at);
  }

  std::string log_;
};

// L a list over 5 values, x int in [0, 4]: index_of(L, x) >= 0 is required
// and count(L) + (L contains 2) maximised.
TEST_F(MembershipCloseTest, IndexTestsBecomeMembershipsAndOrderFreeListsSets) {
  for (const bool indexed : {true, false}) {
    log_.clear();
    OptimizerPtr o = optimizer();
    VnOptimizer* h = o.get();
    const int l = vn_create_expression_1(h, VN_OPERATOR_LIST, vn_create_int_constant(h, 5));
    const int x = vn_create_expression_2(h, VN_OPERATOR_INT, vn_create_int_constant(h, 0), vn_create_int_constant(h, 4));
    if (indexed) {
      const int position = vn_create_expression_2(h, VN_OPERATOR_INDEXOF, l, x);
      vn_add_constraint(h, vn_create_expression_2(h, VN_OPERATOR_GEQ, position, vn_create_int_constant(h, 0)));
    }
    const int count = vn_create_expression_1(h, VN_OPERATOR_COUNT, l);
    const int two = vn_create_expression_2(h, VN_OPERATOR_CONTAINS, l, vn_create_int_constant(h, 2));
    vn_add_objective(h, vn_create_expression_2(h, VN_OPERATOR_SUM, count, two), VN_OBJECTIVE_MAXIMIZE);
    vn_close(h);
    expectNoError();
    for (const char* line : {"--- Executing ContainsFinder ---", "--- Executing CollectionCountSumSimplifier ---",
                             "--- Executing ListSetifier ---"}) {
      EXPECT_TRUE(logged(line)) << line << "\n" << log_;
    }
    EXPECT_FALSE(logged(": not available ---\n--- Executing ListSetifier")) << log_;
    const std::string rewrites = resetsOf(indexed ? "ContainsFinder" : "ListSetifier");
    EXPECT_NE(rewrites.find(indexed ? "to N  C  #4 contains[ true ]( #2 list, #1 integer )" : "to N     #1 set[ 0, 4 ]"), std::string::npos) << log_;
    vn_solve(h);
    expectNoError();
  }
}

}  // namespace membership_close_test
}  // namespace vorlan::test
