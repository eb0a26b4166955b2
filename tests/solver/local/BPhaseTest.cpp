/*
 * Exercises solver phases: the defaults a new phase receives, its index, its enabled flag, its
 * parameter range checks, its one-line description and the way the solver combines phase limits
 * with its own. Each test builds fresh TestSolver objects and reaches phase settings through
 * params(). The order of adding objectives and adding a phase matters, because the default
 * objective index is taken when the phase is added, while the range check looks at the model at
 * the moment of the set.
 */
#include "solver/local/BPhase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_phase_test {

constexpr std::int32_t kLargestInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLargestLlong = std::numeric_limits<std::int64_t>::max();

// Adds `count` minimized integer objectives to the solver's model.
void addObjectives(BSolver& solver, std::uint32_t count) {
  BModel& m = solver.model();
  for (std::uint32_t k = 0; k < count; ++k) {
    // Each objective gets an expression of its own, so repeated calls append: a call with 1
    // followed by a call with 2 leaves three objectives, with indices 0 to 2.
    const std::uint32_t x = m.createExpression(op::kInt);
    m.addOperand(x, m.intConstant(0));
    m.addOperand(x, m.intConstant(10));
    m.addObjective(x, ObjectiveDirection::Minimize);
  }
}

// The message of the ApiError `f` throws, or "(no error)".
template <typename F>
std::string apiErrorOf(F&& f) {
  // Only ApiError is turned into text. Another exception type passes through and fails the calling
  // test, and a normal return yields the marker that callers compare with to assert acceptance.
  try {
    f();
  } catch (const ApiError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(BPhaseTest, NewPhaseHasTheDefaultsInOrderAndNothingSet) {
  struct Case {
    std::uint32_t objectives;
    std::int32_t optimizedObjective;
  };
  // The default objective index is that of the last objective, the count minus one: 3 objectives
  // give 2, and an empty model gives -1.
  const Case cases[] = {{0, -1}, {1, 0}, {3, 2}};
  for (const Case& c : cases) {
    TestSolver solver;
    addObjectives(solver, c.objectives);
    const BPhase& phase = solver.addPhase();
    const BPhaseParameters& p = phase.params();
    std::vector<std::string> names;
    p.getNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"timeLimit", "iterationLimit", "optimizedObjective", "enabled"}));
    // A default can be read although isSet is false, so isSet tells an explicit set from a value
    // that merely equals the default.
    for (const std::string& name : names) EXPECT_FALSE(p.isSet(name)) << name;
    EXPECT_EQ(p.getInt("timeLimit"), kLargestInt);
    EXPECT_EQ(p.getLlong("iterationLimit"), kLargestLlong);
    EXPECT_EQ(p.getInt("optimizedObjective"), c.optimizedObjective) << c.objectives;
    EXPECT_TRUE(p.getBool("enabled"));
    EXPECT_EQ(p.getOwner(), &solver);
    EXPECT_EQ(&phase.owner(), &solver);
  }
}

TEST(BPhaseTest, OptimizedObjectiveDefaultIsFixedAtCreation) {
  TestSolver solver;
  addObjectives(solver, 1);
  const BPhase& phase = solver.addPhase();
  // The model now has three objectives. The first phase keeps 0, computed from one objective,
  // while a phase added from here on gets 3 - 1 = 2.
  addObjectives(solver, 2);
  EXPECT_EQ(phase.params().optimizedObjective(), 0);
  EXPECT_EQ(solver.addPhase().params().optimizedObjective(), 2);
}

TEST(BPhaseTest, PhasesKeepTheirIndexInCreationOrder) {
  TestSolver solver;
  EXPECT_EQ(solver.nbPhases(), 0);
  std::vector<BPhase*> added;
  // The addresses are taken while more phases are still being added, so the comparison below also
  // fails if a later addition moves an earlier phase.
  for (int k = 0; k < 5; ++k) added.push_back(&solver.addPhase());
  ASSERT_EQ(solver.nbPhases(), 5);
  for (std::int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(added[static_cast<std::size_t>(k)]->index(), k);
    EXPECT_EQ(&solver.phase(k), added[static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(BSolver::kMaxPhases, 20000);
}

TEST(BPhaseTest, CountsEnabledPhases) {
  TestSolver solver;
  EXPECT_EQ(solver.nbEnabledPhases(), 0);
  for (int k = 0; k < 4; ++k) solver.addPhase();
  solver.phase(1).params().setBool("enabled", false);
  solver.phase(3).params().setBool("enabled", false);
  EXPECT_EQ(solver.nbEnabledPhases(), 2);
}

// A phase of the effective-limit cases: its limit (nullopt: the default)
// and whether it is enabled.
struct PhaseLimit {
  // The type is 64 bits wide so that the time and the iteration tests can share the struct. An
  // empty initializer leaves the limit unset and the phase enabled.
  std::optional<std::int64_t> limit;
  bool enabled = true;
};

TEST(BPhaseTest, EffectiveTimeLimitSumsEnabledPhasesUnderTheParameter) {
  struct Case {
    std::int32_t parameter;
    std::vector<PhaseLimit> phases;
    std::int32_t expected;
  };
  // The expected value is the smaller of the parameter and the sum over the enabled phases: 10 +
  // 20 = 30 stays under 60, while 100 is cut to 60. With no enabled phase the parameter stands
  // alone, so disabling all phases does not give 0, whereas an enabled phase with limit 0 does.
  const Case cases[] = {
      {60, {}, 60},
      {60, {{10}, {20}}, 30},
      {60, {{100}}, 60},
      {60, {{}, {}}, 60},                          // default limits saturate
      {kLargestInt, {{kLargestInt - 5}, {10}}, kLargestInt},  // saturation, not overflow
      {60, {{10, false}, {20, false}}, 60},        // all disabled: the parameter
      {60, {{10, false}, {20}}, 20},
      {kLargestInt, {{0}}, 0},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    solver.parameters().setInt("timeLimit", c.parameter);
    for (const PhaseLimit& p : c.phases) {
      BPhaseParameters& params = solver.addPhase().params();
      // A phase without a limit is not touched, so the sum really sees the default. The narrowing
      // cast loses nothing, since the limits in the table are at most kLargestInt.
      if (p.limit) params.setInt("timeLimit", static_cast<std::int32_t>(*p.limit));
      params.setBool("enabled", p.enabled);
    }
    EXPECT_EQ(solver.effectiveTimeLimit(), c.expected) << c.parameter << " with " << c.phases.size() << " phases";
  }
}

TEST(BPhaseTest, EffectiveIterationLimitSumsEnabledPhasesUnderTheParameter) {
  struct Case {
    std::int64_t parameter;
    std::vector<PhaseLimit> phases;
    std::int64_t expected;
  };
  // The same rule in 64 bits, where no wider standard integer is at hand to absorb the sum:
  // kLargestLlong - 5 plus 10 must stop at the maximum instead of wrapping to a negative number. A
  // default limit plus 1 stops there too.
  const Case cases[] = {
      {6000, {}, 6000},
      {6000, {{1000}, {2000}}, 3000},
      {6000, {{10000}}, 6000},
      {6000, {{}, {}}, 6000},
      {kLargestLlong, {{kLargestLlong - 5}, {10}}, kLargestLlong},
      {kLargestLlong, {{}, {1}}, kLargestLlong},
      {6000, {{1000, false}}, 6000},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    solver.parameters().setLlong("iterationLimit", c.parameter);
    for (const PhaseLimit& p : c.phases) {
      BPhaseParameters& params = solver.addPhase().params();
      if (p.limit) params.setLlong("iterationLimit", *p.limit);
      params.setBool("enabled", p.enabled);
    }
    EXPECT_EQ(solver.effectiveIterationLimit(), c.expected) << c.parameter << " with " << c.phases.size() << " phases";
  }
}

TEST(BPhaseTest, DescribesItselfOnOneLine) {
  struct Case {
    std::optional<std::int32_t> timeLimit;
    std::optional<std::int64_t> iterationLimit;
    bool enabled;
    std::string expected;
  };
  // An explicit 0 is printed as a limit, while an unset limit is worded as absent. For a disabled
  // phase the short text replaces everything, even when both limits are set.
  const Case cases[] = {
      {{}, {}, true, "no time limit, no iteration limit, optimized objective = 0"},
      {5, 1000, true, "time limit = 5 sec, iteration limit = 1000, optimized objective = 0"},
      {0, {}, true, "time limit = 0 sec, no iteration limit, optimized objective = 0"},
      {5, 1000, false, "phase disabled"},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    addObjectives(solver, 1);
    BPhase& phase = solver.addPhase();
    if (c.timeLimit) phase.params().setInt("timeLimit", *c.timeLimit);
    if (c.iterationLimit) phase.params().setLlong("iterationLimit", *c.iterationLimit);
    phase.params().setBool("enabled", c.enabled);

    std::stringbuf text;
    ConsoleLogger logger(1, 1);
    logger.addTarget(&text, ColourMode::None);
    // The returned reference must be the logger passed in, which lets calls be chained. The text
    // carries no newline, so a caller that wants a full line has to end it.
    EXPECT_EQ(&phase.print(logger), &logger);
    EXPECT_EQ(text.str(), c.expected);
    EXPECT_EQ(phase.toString(), c.expected);
  }
}

TEST(BPhaseTest, DescriptionIsSilentOnAnInactiveLogger) {
  TestSolver solver;
  const BPhase& phase = solver.addPhase();
  std::stringbuf text;
  // The first argument is 0 here and 1 in the test above, and that alone must silence print,
  // although a target is attached.
  ConsoleLogger logger(0, 1);
  logger.addTarget(&text, ColourMode::ColoursOnly);
  phase.print(logger);
  EXPECT_EQ(text.str(), "");
}

TEST(BPhaseTest, SettersRefuseOutOfRangeValuesAndKeepThePreviousOne) {
  struct Case {
    std::uint32_t objectives;
    std::string name;
    std::int64_t value;
    std::string message;  // empty: accepted
  };
  // Zero is accepted for both limits and -1 is refused. For the objective index the bounds come
  // from the model, so with three objectives 0 passes while -1 and 3 do not, and an empty model
  // refuses even 0 with a message of its own.
  const Case cases[] = {
      {1, "timeLimit", -1, "timeLimit must be positive."},
      {1, "timeLimit", 0, ""},
      {1, "iterationLimit", -1, "iterationLimit must be positive."},
      {1, "iterationLimit", 0, ""},
      {3, "optimizedObjective", -1,
       "Objective with index -1 does not exist. Only indices from 0 to 2 are currently allowed."},
      {3, "optimizedObjective", 3,
       "Objective with index 3 does not exist. Only indices from 0 to 2 are currently allowed."},
      {3, "optimizedObjective", 0, ""},
      {0, "optimizedObjective", 0, "Objective with index 0 does not exist. The collection is empty."},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    addObjectives(solver, c.objectives);
    BPhaseParameters& p = solver.addPhase().params();
    const bool isLong = p.getType(c.name) == AttributeType::Llong;
    // Reads through the getter that matches the attribute's type and widens to 64 bits, so one
    // comparison serves both kinds of parameter.
    const auto read = [&] { return isLong ? p.getLlong(c.name) : std::int64_t{p.getInt(c.name)}; };
    const std::int64_t before = read();
    const std::string error = apiErrorOf([&] {
      if (isLong) {
        p.setLlong(c.name, c.value);
      } else {
        p.setInt(c.name, static_cast<std::int32_t>(c.value));
      }
    });
    if (c.message.empty()) {
      EXPECT_EQ(error, "(no error)") << c.name;
      EXPECT_EQ(read(), c.value) << c.name;
      EXPECT_TRUE(p.isSet(c.name)) << c.name;
    } else {
      EXPECT_EQ(error, c.message) << c.name << " " << c.value;
      // The check must come before the store: a refused value changes neither the value nor the
      // set flag. With three objectives the objective index still reads 2 after -1 was refused.
      EXPECT_EQ(read(), before) << c.name;
      EXPECT_FALSE(p.isSet(c.name)) << c.name;
    }
  }
}

TEST(BPhaseTest, OptimizedObjectiveRangeFollowsTheCurrentModel) {
  TestSolver solver;
  // The phase is created on an empty model and stays the same object throughout. Index 1 is
  // refused now and accepted once two objectives exist, so the upper bound must not be cached at
  // creation.
  BPhaseParameters& p = solver.addPhase().params();
  EXPECT_EQ(apiErrorOf([&] { p.setInt("optimizedObjective", 1); }),
            "Objective with index 1 does not exist. The collection is empty.");
  addObjectives(solver, 2);
  p.setInt("optimizedObjective", 1);
  EXPECT_EQ(p.getInt("optimizedObjective"), 1);
}

}  // namespace
}  // namespace vorlan
