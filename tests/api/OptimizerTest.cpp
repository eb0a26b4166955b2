/*
 * Checks an optimizer's life outside any solve through the C interface: the state and parameters
 * it starts with, the calls refused on a null handle or in the wrong state, and creation on
 * several threads. Apart from the null-handle checks, the tests work on optimizers that are never
 * closed, so these stay in the modeling state. Refusals are checked twice, by the fallback value
 * returned and by the error recorded with its function name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace optimizer_test {

constexpr const char* kOptimizerNull = "Argument optimizer cannot be null.";

class OptimizerTest : public ApiTest {};

TEST_F(OptimizerTest, ANewOptimizerIsModelingWithDefaultParameters) {
  OptimizerPtr o = createOptimizer();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
  VnAttributes* params = vn_params(o.get());
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(vn_params(o.get()), params);  // owned by the optimizer: the same handle
  EXPECT_EQ(vn_attrs_get_int(params, "nbThreads"), 0);
  EXPECT_EQ(vn_attrs_get_int(params, "timeBetweenDisplays"), 1);
  // Exact comparison of doubles: the default has to be the very double that the literal 0.0001
  // gives.
  EXPECT_EQ(vn_attrs_get_double(params, "gapLimit"), 0.0001);
  EXPECT_EQ(vn_attrs_get_llong(params, "iterationLimit"), INT64_MAX);
  expectNoError();
}

TEST_F(OptimizerTest, OptimizersAreIndependent) {
  OptimizerPtr a = createOptimizer();
  OptimizerPtr b = createOptimizer();
  EXPECT_NE(vn_params(a.get()), vn_params(b.get()));
  vn_attrs_set_int(vn_params(a.get()), "nbThreads", 4);
  EXPECT_EQ(vn_attrs_get_int(vn_params(a.get()), "nbThreads"), 4);
  EXPECT_EQ(vn_attrs_get_int(vn_params(b.get()), "nbThreads"), 0);
}

TEST_F(OptimizerTest, StatisticsNeedAPausedOrStoppedOptimizer) {
  OptimizerPtr o = createOptimizer();
  EXPECT_EQ(vn_stats(o.get()), nullptr);
  expectError(VN_ERROR_API,
              "This method is only allowed in states Paused or Stopped (the model must be closed and the solver "
              "must be paused or stopped).",
              "vn_stats");
}

TEST_F(OptimizerTest, ANullOptimizerIsRefusedByEveryExportThatTakesOne) {
  // A new optimizer returns this same state, so only the error tells a null handle apart.
  EXPECT_EQ(vn_state(nullptr), VN_STATE_MODELING);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_state");
  EXPECT_EQ(vn_params(nullptr), nullptr);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_params");
  EXPECT_EQ(vn_stats(nullptr), nullptr);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_stats");
  vn_delete_optimizer(nullptr);  // allowed: does nothing
  expectNoError();
}

TEST_F(OptimizerTest, OptimizersLiveAndDieOnAnyThread) {
  // Sized before the threads start: each writes only its own element, so no lock is needed and no
  // reallocation moves the slots.
  std::vector<VnOptimizer*> created(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < created.size(); ++i) {
    // The index is captured by value, since the loop goes on changing it while the thread runs.
    threads.emplace_back([&created, i] {
      created[i] = vn_create_optimizer();
      vn_attrs_set_int(vn_params(created[i]), "seed", static_cast<int>(i));
    });
  }
  // Joining first makes the threads' writes visible to the reads below.
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < created.size(); ++i) {
    ASSERT_NE(created[i], nullptr);
    EXPECT_EQ(vn_attrs_get_int(vn_params(created[i]), "seed"), static_cast<int>(i));
    // Deleted on the test's thread, though created on another.
    vn_delete_optimizer(created[i]);
  }
}

}  // namespace
}  // namespace vorlan::test
