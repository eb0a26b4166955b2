// The BLAS behind the surrogates' dense solves runs on one thread unless
// the user chose otherwise: a threaded BLAS busy-waits on its own pool for
// systems of a few hundred rows, beside the engine's worker threads.
#include "core/BlasThreads.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "blackbox/BbPoints.h"
#include "blackbox/surrogates/RbfSurrogate.h"

namespace vorlan {
namespace blas_threads_test {

TEST(BlasThreadsTest, AFitLeavesTheBlasOnOneThreadUnlessTheUserChoseACount) {
  for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}) {
    if (std::getenv(name) != nullptr) GTEST_SKIP() << name << " is set: the user's count stands";
  }
  using GetThreads = int (*)();
  auto* get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  if (get == nullptr) GTEST_SKIP() << "the installed BLAS has no thread count to read";
  // A fit is what makes the first LAPACK call.
  RbfCubicSurrogate surrogate(2, 0, nullptr);
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;
  const double xs[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.25}};
  for (const auto& x : xs) {
    owned.push_back(std::make_unique<FunctionPoint>(std::vector<double>{x[0], x[1]}, std::vector<double>{x[0] + x[1]}));
    view.push_back(owned.back().get());
  }
  ASSERT_TRUE(surrogate.fit(view));
  EXPECT_EQ(get(), 1);
  // Asking again changes nothing.
  useOneBlasThreadUnlessChosen();
  EXPECT_EQ(get(), 1);
}

}  // namespace blas_threads_test
}  // namespace vorlan
