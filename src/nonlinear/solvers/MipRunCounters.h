// Counters of the LP and MIP wrappers that outlive any one wrapper: the
// mixed-integer search keeps one record for all the relaxations and
// subproblems it solves, reads them for its statistics and cost estimates,
// and sets the two run-time fields the wrappers read.
#pragma once

#include <cstdint>

namespace vorlan {

struct MipRunCounters {
  // Wrapper runs started (a root dump is named before the count moves).
  std::int64_t runCount = 0;
  std::int64_t totalSimplexIterations = 0;
  // Size of the last model built: matrix entries, columns and rows.
  std::int64_t matrixEntries = 0;
  std::int64_t columnCount = 0;
  std::int64_t rowCount = 0;
  std::int64_t totalMipNodes = 0;
  // The library's primal-dual integral of the last MIP run, -1 when it gave
  // none.
  double lastPrimalDualIntegral = -1.0;
  // Kept by the branch and bound; dump files are named after it.
  std::int64_t branchAndBoundTicks = 0;
  // Set by the branch and bound while it evaluates branching candidates:
  // LP runs then get a short iteration budget.
  bool evaluatingCandidates = false;

  // Safe LP dual bounds: runs that ended with an infeasible verdict, those
  // of them whose dual ray proved it, and infeasibility proofs found after a
  // run the library did not call infeasible.
  std::int64_t inconsistentLps = 0;
  std::int64_t acceptedInconsistencies = 0;
  std::int64_t undetectedInconsistencies = 0;
};

}  // namespace vorlan
