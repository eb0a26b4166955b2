// Bin packing whose bin uses the packing detector does not read: sets under
// a partition, each bin's load and use written item by item through
// find(bins, i) == k, the use an or over the items. The detector reads the
// loads but declines the structure for the uses: it states no capacity the
// model does not state, and no packing model is built.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace packing_unread_load_test {

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

class PackingUnreadLoadTest : public ApiTest {};

TEST_F(PackingUnreadLoadTest, BinUsesWrittenThroughFindStateNoCapacity) {
  const int n = 24;
  const int k = 12;
  const std::int64_t capacity = 100;
  std::mt19937 random(5);
  std::uniform_int_distribution<std::int64_t> weight(20, 60);
  std::vector<std::int64_t> weights;
  for (int i = 0; i < n; ++i) weights.push_back(weight(random));
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "vrpVerbosity", 2);
  vn_attrs_set_int(params, "timeLimit", 2);
  vn_attrs_set_int(params, "nbThreads", 2);
  std::string log;
  vn_set_log_writer(m, appendToLog, &log, 0);
  const int table = vn_create_int_const_array(m, weights.data(), n);
  std::vector<int> bins, used;
  for (int b = 0; b < k; ++b) bins.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, n)));
  const int all = vn_create_expression_n(m, VN_OPERATOR_ARRAY, bins.data(), k);
  std::vector<int> where;
  for (int i = 0; i < n; ++i) where.push_back(vn_create_expression_2(m, VN_OPERATOR_FIND, all, vn_create_int_constant(m, i)));
  for (int b = 0; b < k; ++b) {
    std::vector<int> terms, tests;
    for (int i = 0; i < n; ++i) {
      const int here = vn_create_expression_2(m, VN_OPERATOR_EQ, where[i], vn_create_int_constant(m, b));
      tests.push_back(here);
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD,
                                             vn_create_expression_2(m, VN_OPERATOR_AT, table, vn_create_int_constant(m, i)),
                                             here));
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), n);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, capacity)));
    used.push_back(vn_create_expression_n(m, VN_OPERATOR_OR, tests.data(), n));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), k));
  vn_add_objective(m, vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), k), VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  // No capacity of unit weights for the items (the count of a bin's
  // items, which the model does not limit) and no packing model: the
  // report says which expression stopped the detector, a test of a use.
  EXPECT_EQ(log.find("capacity: 24"), std::string::npos) << log;
  EXPECT_EQ(log.find("VRP models found but cannot be treated"), std::string::npos) << log;
  EXPECT_NE(log.find("Packing: the bins are read by"), std::string::npos) << log;
  EXPECT_NE(log.find("not by a load, a count or contains: the structure is declined"), std::string::npos) << log;
  EXPECT_NE(log.find("Detector has not found tsp or vrp structure"), std::string::npos) << log;
}

}  // namespace packing_unread_load_test
}  // namespace vorlan::test
