// This executable holds two copies of the LP/MIP facade: its own (the
// static subsystem library) and libvorlan.so's. Each rebinds the COIN-OR
// libraries' __assert_fail slots to its handler the first time it builds a
// facade; the later one forwards what is not its own to the earlier one.
// Once both have done so, an assertion of the library inside this
// executable's containment ends the contained call alone, whichever copy
// holds the slots, and one outside every containment still ends the
// process.
#include <unistd.h>

#include <CoinIndexedVector.hpp>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "algorithms/mipsolver/LibraryAssertions.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace mip_library_assertion_copies_test {

// An assertion of CoinUtils reached through its interface: a vector sorted
// as packed that is not.
void trip() {
  CoinIndexedVector v;
  v.reserve(4);
  v.insert(1, 1.0);
  v.sortPacked();
}

class MipLibraryAssertionCopiesTest : public ScratchFolderApiTest {
protected:
  // A linear program solved through the C interface: libvorlan.so builds
  // its facades.
  void solveThroughTheLibrary() {
    const std::filesystem::path file =
        writeFile("lp.lp", "Maximize\n obj: 3 x + 2 y\nSubject To\n c1: x + y <= 4\n c2: x + 3 y <= 6\nBounds\n x <= 3\nEnd\n");
    const OptimizerPtr o = solveModelFile(file.string(), 1, kProofAllowance, false);
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    ASSERT_NEAR(vn_solution_double_value(solution, vn_objective(o.get(), 0)), 11.0, 1e-9);
  }
};

TEST_F(MipLibraryAssertionCopiesTest, BothCopiesContainTheirOwnAndForwardTheRest) {
  solveThroughTheLibrary();
  const mipsolver::MipSolver installs;
  EXPECT_GT(mipsolver::library_assertions::reboundSlots(), 0);
  for (int round = 0; round < 2; ++round) {
    mipsolver::library_assertions::Containment containment;
    EXPECT_FALSE(containment.run(trip));
    EXPECT_NE(containment.failure().find("`packedMode_' failed"), std::string::npos) << containment.failure();
    // The library's own facades solve as before.
    solveThroughTheLibrary();
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(trip(), "CoinIndexedVector.cpp:[0-9]+: .*Assertion .packedMode_. failed");
}

}  // namespace mip_library_assertion_copies_test
}  // namespace vorlan::test
