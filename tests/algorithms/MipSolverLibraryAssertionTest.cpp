// The containment of the LP/MIP library's assertions (LibraryAssertions.h),
// and the facade's repairs of what it hands the library: an assertion of
// CoinUtils reached through its own interface ends the contained call alone,
// whether an exception can leave its frame or the frame has to be
// abandoned; every other assertion still ends the process; a facade whose
// run met one refuses the library until clearModel; bounds crossed within
// the tolerance meet, start values that are not finite stay out, and a
// model whose comparison windows make narrow ranges (on which CBC's
// heuristics once failed CLP's bound check) solves.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <CoinIndexedVector.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/LibraryAssertions.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

// The C library's assertion handler, which assert.h leaves undeclared under
// NDEBUG: this test's own assertions call it directly.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

namespace vorlan::mipsolver::testing {
namespace mip_solver_library_assertion_test {

using library_assertions::Containment;

// Two assertions of CoinUtils, each reached through its public interface:
// one in a frame an exception can leave (sorting a vector as packed that is
// not), one in a frame whose call-site table leaves the assertion's call
// out, so that unwinding through it would end the process (an indexed read
// of a packed vector).
enum class Trip { Unwinds, Jumps };

const char* nameOf(Trip t) { return t == Trip::Unwinds ? "an unwinding frame" : "a frame to abandon"; }

// The vector lives in the caller's frame, which the containment never
// abandons: what an abandoned frame holds is never freed.
class Tripwire {
public:
  explicit Tripwire(Trip t) : trip_(t) {
    vector_.reserve(8);
    if (t == Trip::Unwinds) {
      vector_.insert(3, 1.0);
    } else {
      vector_.setPackedMode(true);
    }
  }
  void trip() {
    if (trip_ == Trip::Unwinds) {
      vector_.sortPacked();
    } else {
      const CoinIndexedVector& read = vector_;
      static_cast<void>(read[3]);
    }
  }

private:
  Trip trip_;
  CoinIndexedVector vector_;
};

const char* conditionOf(Trip t) { return t == Trip::Unwinds ? "`packedMode_' failed" : "`!packedMode_' failed"; }

// The COIN-OR libraries loaded into this process.
int loadedCoinLibraries() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        name.remove_prefix(std::min(name.size(), name.rfind('/') + 1));
        for (const std::string_view prefix : {"libClp", "libCbc", "libCgl", "libOsi", "libCoinUtils"}) {
          if (name.substr(0, prefix.size()) == prefix) ++*static_cast<int*>(data);
        }
        return 0;
      },
      &count);
  return count;
}

TEST(LibraryAssertionsTest, EveryLoadedCoinLibraryIsRebound) {
  const MipSolver installs;
  // This executable links CLP, CBC, CGL, OSI and CoinUtils; each imports
  // __assert_fail through one slot.
  EXPECT_GE(loadedCoinLibraries(), 5);
  EXPECT_GE(library_assertions::reboundSlots(), loadedCoinLibraries());
}

// The contained call ends at the assertion, nothing after it runs, the
// message is the library's; the objects of the call's frames are destroyed
// when an exception leaves them and left as they are when they are
// abandoned. The thread goes on as before: a second assertion is contained
// the same way, an outer containment sees nothing of an inner one's.
TEST(LibraryAssertionsTest, AnAssertionOfTheLibraryEndsTheContainedCallAlone) {
  const MipSolver installs;
  for (const Trip t : {Trip::Unwinds, Trip::Jumps}) {
    SCOPED_TRACE(nameOf(t));
    for (int round = 0; round < 2; ++round) {
      bool after = false;
      bool destroyed = false;
      struct Mark {
        bool& destroyed;
        ~Mark() { destroyed = true; }
      };
      Tripwire wire(t);
      Containment containment;
      const bool ran = containment.run([&] {
        const Mark mark{destroyed};
        wire.trip();
        after = true;
      });
      EXPECT_FALSE(ran);
      EXPECT_FALSE(after);
      EXPECT_EQ(containment.abandoned(), t == Trip::Jumps);
      EXPECT_EQ(destroyed, t == Trip::Unwinds);
      EXPECT_NE(containment.failure().find("CoinIndexedVector.cpp:"), std::string::npos) << containment.failure();
      EXPECT_NE(containment.failure().find(conditionOf(t)), std::string::npos) << containment.failure();
    }
    Tripwire wire(t);
    Containment outer;
    bool innerRan = true;
    EXPECT_TRUE(outer.run([&] {
      Containment inner;
      innerRan = inner.run([&] { wire.trip(); });
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(outer.failure().empty());
    // A call without an assertion, and an exception of its own, pass.
    Containment plain;
    EXPECT_TRUE(plain.run([] {}));
    EXPECT_THROW(plain.run([] { throw std::runtime_error("own"); }), std::runtime_error);
  }
}

// An assertion of our own code (here, of this test) inside a containment,
// one of the library outside every containment, and one of the library on
// a thread without a containment while another thread is inside one, end
// the process with the C library's message, as before.
TEST(LibraryAssertionsDeathTest, EveryOtherAssertionStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const MipSolver installs;
        Containment containment;
        containment.run([] { __assert_fail("our own check", "OwnCode.cpp", 7, "void own()"); });
      },
      "OwnCode.cpp:7: void own\\(\\): Assertion .our own check. failed");
  for (const Trip t : {Trip::Unwinds, Trip::Jumps}) {
    EXPECT_DEATH(
        {
          const MipSolver installs;
          Tripwire(t).trip();
        },
        "CoinIndexedVector.cpp:[0-9]+: .*Assertion");
    EXPECT_DEATH(
        {
          const MipSolver installs;
          Containment containment;
          containment.run([t] { std::thread([t] { Tripwire(t).trip(); }).join(); });
        },
        "CoinIndexedVector.cpp:[0-9]+: .*Assertion");
  }
}

// Trips an assertion of the library at the first tick of a run.
class TrippingTick final : public MipSolverCallbackTick {
public:
  explicit TrippingTick(Trip t) : wire_(t) {}
  void tick(MipSolver*, std::int32_t) override {
    if (ticks_++ == 0) wire_.trip();
  }

private:
  Tripwire wire_;
  int ticks_ = 0;
};

// Whether `action` throws MipLibraryFailure whose message holds `part`.
template <typename Action>
bool failsOnTheLibrary(Action&& action, const std::string& part) {
  try {
    action();
  } catch (const MipLibraryFailure& e) {
    return std::string(e.what()).find(part) != std::string::npos;
  } catch (...) {
    return false;
  }
  return false;
}

// A run during which the library failed an assertion throws
// MipLibraryFailure naming it; the facade then refuses every operation
// that needs the library, keeps its buffered model readable, and is usable
// again after clearModel. Returns the first unmet expectation, or empty.
std::string checkRetiredFacade(bool mip, Trip t) {
  MipSolver solver;
  if (mip) {
    buildSmallMip(solver);
  } else {
    buildSmallLp(solver, true);
  }
  TrippingTick tick(t);
  solver.addCallback(&tick);
  if (!failsOnTheLibrary([&] { solver.Optimize(); }, "MipSolver::Optimize")) return "no failure of the run";
  if (!failsOnTheLibrary([&] { solver.Optimize(); }, conditionOf(t))) return "a second run was not refused";
  if (!failsOnTheLibrary([&] { solver.rowLength(0); }, "internal check")) return "rowLength was not refused";
  if (solver.variableCount() != (mip ? 4 : 2) || solver.getVariableLower(0) != 0.0) return "the model is lost";
  solver.removeCallback(&tick);
  solver.clearModel();
  buildSmallLp(solver, true);
  if (optimizeCode(solver) != 0 || std::fabs(solver.getObjectiveValue() - 11.0) > 1e-9) {
    return "clearModel did not give a usable facade";
  }
  return {};
}

TEST(MipSolverLibraryAssertionTest, ARunThatMetOneRetiresTheSolverUntilClearModel) {
  for (const bool mip : {false, true}) {
    SCOPED_TRACE(mip ? "MIP" : "LP");
    EXPECT_EQ(checkRetiredFacade(mip, Trip::Unwinds), "");
  }
}

// The same when the library's frames are abandoned: what they held is never
// freed, so the check runs in a child that ends without the leak report of
// a sanitizer build.
TEST(MipSolverLibraryAssertionDeathTest, ARunWhoseFramesWereAbandonedRetiresTheSolverToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool mip : {false, true}) {
    SCOPED_TRACE(mip ? "MIP" : "LP");
    EXPECT_EXIT(
        {
          const std::string unmet = checkRetiredFacade(mip, Trip::Jumps);
          if (!unmet.empty()) std::fprintf(stderr, "%s\n", unmet.c_str());
          std::fflush(stderr);
          _exit(unmet.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Collects the facade's log lines.
class LogLines final : public MipSolverLoggingCallback {
public:
  void logMessage(const char* text) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

// Bounds that cross within the primal feasibility tolerance (1e-7, relative
// beyond magnitude 1) meet at their midpoint, an integer column's at the
// integer there; the run says so in its log. Crossed farther, the model is
// infeasible without a run.
TEST(MipSolverRepairTest, BoundsCrossedWithinTheToleranceMeet) {
  struct Case {
    const char* name;
    bool row;  // a row's bounds, else a column's
    bool integer;
    double lower;
    double upper;
    bool feasible;
    double value;  // of the column, or the row's activity (the column)
  };
  const Case cases[] = {
      {"column crossed by 1e-12", false, false, 1.0 + 1e-12, 1.0, true, 1.0},
      {"column crossed by 5e-8", false, false, 2.0 + 5e-8, 2.0, true, 2.0 + 2.5e-8},
      {"column at 1e6 crossed by 0.05", false, false, 1e6 + 0.05, 1e6, true, 1e6 + 0.025},
      {"integer column crossed by 1e-9", false, true, 3.0 + 1e-9, 3.0, true, 3.0},
      {"row crossed by 4e-8", true, false, 1.5 + 4e-8, 1.5, true, 1.5 + 2e-8},
      {"column crossed by 1e-6", false, false, 1.0 + 1e-6, 1.0, false, 0.0},
      {"row crossed by 1e-5", true, false, 1.0 + 1e-5, 1.0, false, 0.0},
  };
  for (const bool mip : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mip ? ", MIP" : ", LP"));
      MipSolver solver;
      if (mip) {
        buildSmallMip(solver);
      } else {
        buildSmallLp(solver, true);
      }
      const std::int32_t j = addColumns(solver, {c.row ? -10.0 : c.lower}, {c.row ? 10.0 : c.upper}, {0.0});
      if (c.integer) solver.setVariableIntegrality(j, Integrality::Integer);
      if (c.row) addRow(solver, {j}, {1.0}, BoundKind::Ranged, c.lower, c.upper);
      LogLines log;
      solver.addCallback(&log);
      solver.setIntParameter(kParamLogging, 1);
      ASSERT_EQ(0, optimizeCode(solver));
      solver.removeCallback(&log);
      if (!c.feasible) {
        EXPECT_EQ(SolveStatus::Infeasible, solver.getStatus());
        EXPECT_EQ(0, solver.getIntInfo(kInfoSimplexIterations));
        continue;
      }
      EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
      EXPECT_NEAR(c.value, solver.getVariableValue(j), 1e-9 * std::max(1.0, c.value));
      EXPECT_NEAR(mip ? 13.25 : 11.0, solver.getObjectiveValue(), 1e-9);
      const std::string named = std::string("The bounds of ") + (c.row ? "row " : "column ") +
                                std::to_string(c.row ? solver.constraintCount() - 1 : j) + " crossed";
      EXPECT_NE(log.lines.find(named), std::string::npos) << log.lines;
      // The stored bounds stay as they were set.
      EXPECT_EQ(c.lower, c.row ? solver.getConstraintLower(solver.constraintCount() - 1) : solver.getVariableLower(j));
    }
  }
}

// Start values that are not finite are not handed to the library: the run
// keeps its own for them and says so; the optimum is the same.
TEST(MipSolverRepairTest, StartValuesThatAreNotFiniteStayOut) {
  for (const bool mip : {false, true}) {
    SCOPED_TRACE(mip ? "MIP" : "LP");
    for (const double bad : {std::nan(""), kInf, -kInf}) {
      MipSolver solver;
      if (mip) {
        buildSmallMip(solver);
      } else {
        buildSmallLp(solver, true);
      }
      solver.setVariableStart(0, bad, BasisStatus::Basic);
      solver.setVariableStart(1, 1.0, BasisStatus::Nonbasic);
      solver.setConstraintStart(0, bad, BasisStatus::Nonbasic);
      LogLines log;
      solver.addCallback(&log);
      solver.setIntParameter(kParamLogging, 1);
      ASSERT_EQ(0, optimizeCode(solver));
      EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
      EXPECT_NEAR(mip ? 13.25 : 11.0, solver.getObjectiveValue(), 1e-9);
      EXPECT_NE(log.lines.find("2 start values were not finite"), std::string::npos) << log.lines;
    }
  }
}

// min x2' + 2 x1 + 3 x0' + 0.5 y0 + 3 y1 over three integers and two floats
// under an equality widened by 1.9e-6 either way through a column of its
// own, as the mixed-integer engine writes a tolerant equality over floats
// (the columns in the order the engine hands them over). CBC's heuristics,
// through their mini branch-and-bound, failed CLP's bound check on it (and
// the CBC command line does at its defaults); the run does without them and
// reaches the optimum -5.7e-6 (the window's reach) on every seed. Its
// narrow twin as a ranged row solves the same.
TEST(MipSolverNarrowRangeTest, AModelOfNarrowWindowsSolvesOnEverySeed) {
  for (const bool ranged : {false, true}) {
    for (std::int32_t seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE(std::string(ranged ? "ranged row" : "window column") + ", seed " + std::to_string(seed));
      MipSolver solver;
      const std::int32_t first = addColumns(solver, {-2.0, -1.0, 1.0, 0.0, 0.0}, {0.0, 1.0, 2.0, 2.0, 2.0},
                                            {3.0, 2.0, 1.0, 3.0, 0.5});
      for (std::int32_t j = first; j < first + 3; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
      const double window = 1.9e-6;
      if (ranged) {
        addRow(solver, {0, 1, 2, 3, 4}, {-3.0, 2.5, 0.5, -1.0, -1.0}, BoundKind::Ranged, -window, window);
      } else {
        const std::int32_t w = addColumns(solver, {-window}, {window}, {0.0});
        addRow(solver, {0, 1, 2, 3, 4, w}, {-3.0, 2.5, 0.5, -1.0, -1.0, -1.0}, BoundKind::Fixed, 0.0, 0.0);
      }
      addRow(solver, {0, 1, 3}, {3.0, -2.0, -1.5}, BoundKind::Upper, -kInf, -4.74999060000475);
      addRow(solver, {0, 1, 2, 4}, {-1.0, 2.0, -0.5, -3.0}, BoundKind::Upper, -kInf, -2.999994100003);
      solver.setIntParameter(kParamRandomSeed, seed);
      ASSERT_EQ(0, optimizeCode(solver));
      EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
      EXPECT_NEAR(-5.7e-6, solver.getObjectiveValue(), 1e-9);
    }
  }
}

}  // namespace mip_solver_library_assertion_test
}  // namespace vorlan::mipsolver::testing
