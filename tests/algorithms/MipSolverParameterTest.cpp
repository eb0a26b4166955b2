// Parameters by code and by option name, and the information items.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "algorithms/mipsolver/MipSolverOptions.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_parameter_test {

// Checks how numeric parameter codes, option names and information codes become solver options and
// readings. The code tables call applyDoubleParameter and applyIntParameter on a bare
// MipSolverOptions, where a refusal is a false return; the later tests go through a MipSolver,
// where a refusal surfaces as failure code 33. The table-driven loops build a fresh object for
// each case, so no case sees an earlier value. The tests that run models depend on call order:
// what an item reads, and whether the log reaches the console, follows from the earlier calls on
// the same solver.
TEST(MipSolverParameterTest, DoubleCodesTranslateToOptions) {
  struct Case {
    std::int32_t code;
    double value;
    OptionId option;
    double expected;
  };
  // Code 14 is the one whose value changes on the way: it is divided by 100, so 1.0 arrives in
  // MipRelGap as 0.01. The others are stored as given, negative objective bounds included.
  const Case cases[] = {
      {0, 1e-6, OptionId::PrimalFeasibilityTolerance, 1e-6},
      {1, 2e-6, OptionId::DualFeasibilityTolerance, 2e-6},
      {12, 5.0, OptionId::TimeLimit, 5.0},
      {14, 1.0, OptionId::MipRelGap, 0.01},
      {14, 0.0, OptionId::MipRelGap, 0.0},
      {15, 2.5, OptionId::MipAbsGap, 2.5},
      {20, -7.0, OptionId::ObjectiveBound, -7.0},
  };
  for (const Case& c : cases) {
    MipSolverOptions options;
    ASSERT_TRUE(applyDoubleParameter(options, c.code, c.value)) << c.code;
    EXPECT_DOUBLE_EQ(c.expected, options.doubleValue(c.option)) << c.code;
  }
  MipSolverOptions options;
  EXPECT_TRUE(applyDoubleParameter(options, 13, 5.0));
  EXPECT_FALSE(applyDoubleParameter(options, 12, -1.0));
  // Covers both calls above: the limit is still infinite, so code 13 was accepted without writing
  // its 5.0 here, and the refused -1.0 left nothing behind.
  EXPECT_EQ(kInf, options.doubleValue(OptionId::TimeLimit));
}

TEST(MipSolverParameterTest, IntegerCodesTranslateToOptions) {
  struct Case {
    std::int32_t code;
    std::int32_t value;
    OptionId option;
    std::string expected;  // the option's value as text
  };
  // One code can set two options, so values 1 and 2 of code 0 take two rows each: both choose
  // "simplex" and differ only in the strategy, 4 or 1. An unlisted value such as 9 falls back to
  // "choose" and is not refused. Codes 43 and 200 are accepted too, and Threads staying at 0 shows
  // that they do not touch it.
  const Case cases[] = {
      {0, 0, OptionId::Solver, "choose"},
      {0, 1, OptionId::Solver, "simplex"},
      {0, 1, OptionId::SimplexStrategy, "4"},
      {0, 2, OptionId::Solver, "simplex"},
      {0, 2, OptionId::SimplexStrategy, "1"},
      {0, 3, OptionId::Solver, "ipx"},
      {0, 4, OptionId::Solver, "hipo"},
      {0, 9, OptionId::Solver, "choose"},
      {1, 1, OptionId::Presolve, "on"},
      {1, 0, OptionId::Presolve, "off"},
      {29, 100, OptionId::SimplexIterationLimit, "100"},
      {40, 4, OptionId::Threads, "4"},
      {41, 10, OptionId::MipMaxNodes, "10"},
      {84, 5, OptionId::RandomSeed, "5"},
      {131, 7, OptionId::MipHeuristicEffort, "0.05"},
      {131, 1, OptionId::MipHeuristicEffort, "0.05"},
      {131, -2, OptionId::MipHeuristicEffort, "0"},
      {132, 0, OptionId::RunCrossover, "off"},
      {132, 1, OptionId::RunCrossover, "on"},
      {132, 2, OptionId::RunCrossover, "on"},
      {43, 1, OptionId::Threads, "0"},
      {200, 1, OptionId::Threads, "0"},
  };
  for (const Case& c : cases) {
    MipSolverOptions options;
    ASSERT_TRUE(applyIntParameter(options, c.code, c.value, false)) << c.code << " " << c.value;
    std::string actual;
    // The accessor has to match the option's type, so a row for a further string or double option
    // needs its own case here; the default reads an integer.
    switch (c.option) {
      case OptionId::Solver:
      case OptionId::Presolve:
      case OptionId::RunCrossover:
        actual = options.stringValue(c.option);
        break;
      case OptionId::MipHeuristicEffort: {
        const double effort = options.doubleValue(c.option);
        // std::to_string on a double would give "0.050000", so 0.05 is matched by hand. Other
        // values are truncated to an integer, which limits the expected texts for this option to
        // "0.05" and whole numbers.
        actual = effort == 0.05 ? "0.05" : std::to_string(static_cast<int>(effort));
        break;
      }
      default:
        actual = std::to_string(options.intValue(c.option));
    }
    EXPECT_EQ(c.expected, actual) << c.code << " " << c.value;
  }
  MipSolverOptions options;
  EXPECT_FALSE(applyIntParameter(options, 29, -1, false));
  EXPECT_FALSE(applyIntParameter(options, 40, -3, false));
}

TEST(MipSolverParameterTest, LoggingCodesRespectLoggingCallbacks) {
  struct Case {
    std::int32_t code;
    std::int32_t value;
    bool loggingCallbacks;
    bool console;
    bool output;
  };
  // With logging callbacks present, code 9 keeps the console off even when asked for 1, while
  // OutputFlag stays on. Code 10 moves both flags together: 0 clears them, 3 sets them.
  const Case cases[] = {
      {9, 1, false, true, true},
      {9, 1, true, false, true},
      {10, 0, false, false, false},
      {10, 3, false, true, true},
  };
  for (const Case& c : cases) {
    MipSolverOptions options;
    ASSERT_TRUE(applyIntParameter(options, c.code, c.value, c.loggingCallbacks));
    EXPECT_EQ(c.console, options.boolValue(OptionId::LogToConsole));
    EXPECT_EQ(c.output, options.boolValue(OptionId::OutputFlag));
  }
}

TEST(MipSolverParameterTest, OptionsByNameAreTypedAndRanged) {
  struct Case {
    const char* name;
    const char* text;  // set through setStringOption
    bool accepted;
  };
  // The threads rows pin the upper limit from both sides: 1024 passes and 1025 does not. Text must
  // parse in full as the option's type, so "4.5" fails for threads although 4 would be in range.
  const Case cases[] = {
      {"solver", "pdlp", true},
      {"solver", "magic", false},
      {"presolve", "off", true},
      {"time_limit", "10", true},
      {"time_limit", "-1", false},
      {"time_limit", "ten", false},
      {"time_limit", "inf", true},
      {"threads", "4", true},
      {"threads", "4.5", false},
      {"threads", "1024", true},
      {"threads", "1025", false},
      {"threads", "2147483647", false},
      {"output_flag", "true", true},
      {"output_flag", "maybe", false},
      {"mip_rel_gap", "0.1", true},
      {"mip_heuristic_effort", "2", false},
      {"no_such_option", "1", false},
      {"mip_lp_solver", "ipm", true},
  };
  for (const Case& c : cases) {
    MipSolver solver;
    // Here -1 stands for a call that went through without a failure.
    EXPECT_EQ(c.accepted ? -1 : 33, failureCode([&] { solver.setStringOption(c.name, c.text); }))
        << c.name << " = " << c.text;
  }
  MipSolver solver;
  // An integer is accepted for the double option time_limit, but no such widening exists for
  // booleans: an integer for output_flag and a boolean for time_limit are both refused below.
  EXPECT_EQ(-1, failureCode([&] { solver.setIntOption("time_limit", 5); }));
  EXPECT_EQ(-1, failureCode([&] { solver.setIntOption("mip_max_separation_rounds", 3); }));
  EXPECT_EQ(33, failureCode([&] { solver.setIntOption("no_such_option", 5); }));
  EXPECT_EQ(33, failureCode([&] { solver.setIntOption("output_flag", 1); }));
  EXPECT_EQ(33, failureCode([&] { solver.setBoolOption("time_limit", true); }));
  EXPECT_EQ(-1, failureCode([&] { solver.setBoolOption("mip_heuristic_run_feasibility_jump", false); }));
  EXPECT_EQ(33, failureCode([&] { solver.setStringOption(nullptr, "1"); }));
  EXPECT_EQ(-1, failureCode([&] { solver.setIntParameter(0, 9); }));
  EXPECT_EQ(33, failureCode([&] { solver.setIntParameter(29, -5); }));
  // The ceiling of 1024 threads holds by code as well as by name.
  EXPECT_EQ(-1, failureCode([&] { solver.setIntParameter(kParamThreads, 1024); }));
  EXPECT_EQ(33, failureCode([&] { solver.setIntParameter(kParamThreads, 100000); }));
  EXPECT_EQ(33, failureCode([&] { solver.setIntOption("threads", 2147483647); }));
  EXPECT_EQ(33, failureCode([&] { solver.setDoubleParameter(14, -1.0); }));
}

TEST(MipSolverParameterTest, InformationCodes) {
  MipSolver solver;
  // A refused code throws from the has-methods as well as the get-methods; a false answer is kept
  // for valid codes that have no value yet.
  EXPECT_EQ(33, failureCode([&] { solver.getDoubleInfo(2); }));
  EXPECT_EQ(33, failureCode([&] { solver.hasDoubleInfo(2); }));
  EXPECT_EQ(33, failureCode([&] { solver.getIntInfo(16); }));
  EXPECT_EQ(33, failureCode([&] { solver.hasIntInfo(0); }));
  EXPECT_TRUE(solver.hasDoubleInfo(kInfoRunTime));
  EXPECT_EQ(0.0, solver.getDoubleInfo(kInfoRunTime));
  // Nothing yet: unavailable, and 0.
  for (std::int32_t code : {kInfoSimplexIterations, kInfoSimplexIterations2, kInfoNodeCount}) {
    EXPECT_FALSE(solver.hasIntInfo(code));
    EXPECT_EQ(0, solver.getIntInfo(code));
  }
  EXPECT_FALSE(solver.hasDoubleInfo(kInfoPrimalDualIntegral));
  EXPECT_EQ(0.0, solver.getDoubleInfo(kInfoPrimalDualIntegral));
  EXPECT_FALSE(solver.hasDoubleInfo(kInfoObjectiveValue));

  buildSmallLp(solver, true);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_TRUE(solver.hasIntInfo(kInfoSimplexIterations));
  EXPECT_GT(solver.getIntInfo(kInfoSimplexIterations), 0);
  EXPECT_EQ(solver.getIntInfo(kInfoSimplexIterations), solver.getIntInfo(kInfoSimplexIterations2));
  EXPECT_TRUE(solver.hasIntInfo(kInfoNodeCount));
  EXPECT_EQ(0, solver.getIntInfo(kInfoNodeCount));
  EXPECT_FALSE(solver.hasDoubleInfo(kInfoPrimalDualIntegral));  // an LP run has none
  EXPECT_TRUE(solver.hasDoubleInfo(kInfoObjectiveValue));
  // For a solved LP the objective and both bounds coincide, here at 11.
  EXPECT_DOUBLE_EQ(11.0, solver.getDoubleInfo(kInfoObjectiveValue));
  EXPECT_DOUBLE_EQ(11.0, solver.getDoubleInfo(kInfoDualBound));
  EXPECT_DOUBLE_EQ(11.0, solver.getDoubleInfo(kInfoMipDualBound));
  const double afterOneRun = solver.getDoubleInfo(kInfoRunTime);
  EXPECT_GT(afterOneRun, 0.0);

  // A change reaches the solver at the next transfer; the items go then.
  solver.setVariableUpper(0, 2.0);
  // The bound change withdraws the objective value at once, yet the iteration count stays readable
  // until the constraint is removed below.
  EXPECT_TRUE(solver.hasIntInfo(kInfoSimplexIterations));
  EXPECT_FALSE(solver.hasDoubleInfo(kInfoObjectiveValue));
  solver.removeConstraint(1);
  EXPECT_FALSE(solver.hasIntInfo(kInfoSimplexIterations));
  EXPECT_EQ(0, solver.getIntInfo(kInfoSimplexIterations));
  // Exact equality is right here: no run has happened since the value was taken, and the run time
  // outlives the items that were dropped.
  EXPECT_EQ(afterOneRun, solver.getDoubleInfo(kInfoRunTime));
}

TEST(MipSolverParameterTest, MipRunsReportNodesAndThePrimalDualIntegral) {
  MipSolver solver;
  buildSmallMip(solver);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_TRUE(solver.hasIntInfo(kInfoNodeCount));
  // Zero is allowed, since a small model can be settled without branching.
  EXPECT_GE(solver.getIntInfo(kInfoNodeCount), 0);
  EXPECT_TRUE(solver.hasIntInfo(kInfoSimplexIterations));
  ASSERT_TRUE(solver.hasDoubleInfo(kInfoPrimalDualIntegral));
  const double integral = solver.getDoubleInfo(kInfoPrimalDualIntegral);
  EXPECT_GE(integral, 0.0);
  // The gap function is at most 1, so the integral is at most the run time.
  EXPECT_LE(integral, solver.getDoubleInfo(kInfoRunTime));
}

class LineCollector : public MipSolverLoggingCallback {
public:
  // Stores a copy, so the line stays valid after the caller's buffer is gone.
  void logMessage(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// A callback of a non-logging kind that does nothing; only the act of registering it matters to
// the test below.
class NoTicks : public MipSolverCallbackTick {
public:
  void tick(MipSolver*, std::int32_t) override {}
};

// Registering a logging callback turns the console off; registering another
// kind afterwards keeps it off; removing the logging callback leaves it off
// until the next registration.
TEST(MipSolverParameterTest, LoggingCallbacksTakeTheLogFromTheConsole) {
  MipSolver solver;
  buildSmallLp(solver, true);
  solver.setIntParameter(kParamLogging, 1);
  LineCollector lines;
  NoTicks ticks;
  auto consoleOutputOfARun = [&] {
    solver.clearSolution();
    ::testing::internal::CaptureStdout();
    const std::int32_t code = optimizeCode(solver);
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Checked after the capture has ended, because googletest prints failures to stdout and the
    // message would otherwise count as solver output.
    EXPECT_EQ(0, code);
    return !console.empty();
  };
  EXPECT_TRUE(consoleOutputOfARun());
  solver.addCallback(&lines);
  EXPECT_FALSE(consoleOutputOfARun());
  // The log was redirected, not merely silenced.
  EXPECT_FALSE(lines.lines.empty());
  solver.addCallback(&ticks);
  EXPECT_FALSE(consoleOutputOfARun());
  EXPECT_TRUE(solver.removeCallback(&lines));
  // Emptied so that the check after the next run sees only lines delivered after the removal.
  lines.lines.clear();
  EXPECT_FALSE(consoleOutputOfARun());
  EXPECT_TRUE(lines.lines.empty());
  // Registering again is what brings the console back, as no logging callback is left by now.
  solver.addCallback(&ticks);
  EXPECT_TRUE(consoleOutputOfARun());
  solver.setIntParameter(kParamLogging, 0);
  EXPECT_FALSE(consoleOutputOfARun());
  // ticks is declared after solver and so is destroyed before it; removing it here keeps the
  // solver from holding a pointer to a dead object.
  solver.removeCallback(&ticks);
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
