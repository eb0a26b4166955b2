// The phase exports through libvorlan.so.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace phase_exports_test {

// Exercises the phase functions of the C interface, first at compile time and then on live
// optimizers. The assertions pin each exact function type, so a changed parameter or return type
// stops the build. The tests then add phases, read them back by index, change them through their
// attributes and compare their text. Expected failures are checked by return value and by error
// code, message and function name.
static_assert(std::is_same_v<decltype(&vn_add_phase), VnPhase* (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_phase), VnPhase* (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_nb_phases), int (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_phase_params), VnAttributes* (*)(VnPhase*)>);
static_assert(std::is_same_v<decltype(&vn_phase_to_string), int (*)(VnPhase*, char*, int)>);

std::string phaseText(VnPhase* phase) {
  // The first call, with no buffer, only measures. The length excludes a terminator, so "phase
  // disabled" gives a string of exactly 14 characters, which the second call fills. The phase must
  // not be null: the -1 returned for it would convert to an enormous size.
  std::string text(static_cast<std::size_t>(vn_phase_to_string(phase, nullptr, 0)), '\0');
  vn_phase_to_string(phase, text.data(), static_cast<int>(text.size()));
  return text;
}

class PhaseExportsTest : public ApiTest {};

TEST_F(PhaseExportsTest, PhasesAreAddedInOrderWithDefaultAttributes) {
  OptimizerPtr o = createOptimizer();
  EXPECT_EQ(vn_nb_phases(o.get()), 0);
  // Added before the objective exists, because the default of optimizedObjective is settled on
  // addition: this phase keeps -1 even after the model gains an objective, while the second one
  // starts at 0.
  VnPhase* first = vn_add_phase(o.get());
  buildSmallKnapsack(o.get());  // one objective from now on
  VnPhase* second = vn_add_phase(o.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(vn_nb_phases(o.get()), 2);
  EXPECT_EQ(vn_phase(o.get(), 0), first);
  EXPECT_EQ(vn_phase(o.get(), 1), second);

  VnAttributes* params = vn_phase_params(second);
  ASSERT_NE(params, nullptr);
  // Repeated requests must give the same attributes handle.
  EXPECT_EQ(vn_phase_params(second), params);
  EXPECT_EQ(vn_attrs_get_int(params, "timeLimit"), INT_MAX);
  EXPECT_EQ(vn_attrs_get_llong(params, "iterationLimit"), INT64_MAX);
  EXPECT_EQ(vn_attrs_get_int(params, "optimizedObjective"), 0);
  EXPECT_TRUE(vn_attrs_get_bool(params, "enabled"));
  EXPECT_EQ(vn_attrs_get_int(vn_phase_params(first), "optimizedObjective"), -1);  // no objective when added
  expectNoError();

  // Stopped allows new phases too; the handles stay valid.
  vn_close(o.get());
  EXPECT_NE(vn_add_phase(o.get()), nullptr);
  EXPECT_EQ(vn_nb_phases(o.get()), 3);
  EXPECT_EQ(vn_phase(o.get(), 0), first);
  expectNoError();
}

TEST_F(PhaseExportsTest, AnIndexOutsideThePhasesIsRefused) {
  struct Case {
    int phases;
    int index;
    const char* message;
  };
  // With two phases the valid indices are 0 and 1, so -1 and 2 probe just beyond each end. An
  // empty collection has its own message, since it has no range to quote.
  const Case cases[] = {
      {0, 0, "Phase with index 0 does not exist. The collection is empty."},
      {2, -1, "Phase with index -1 does not exist. Only indices from 0 to 1 are currently allowed."},
      {2, 2, "Phase with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
  };
  for (const Case& c : cases) {
    OptimizerPtr o = createOptimizer();
    for (int i = 0; i < c.phases; ++i) vn_add_phase(o.get());
    EXPECT_EQ(vn_phase(o.get(), c.index), nullptr);
    expectError(VN_ERROR_API, c.message, "vn_phase");
  }
}

TEST_F(PhaseExportsTest, NullHandlesAreRefused) {
  EXPECT_EQ(vn_add_phase(nullptr), nullptr);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_add_phase");
  EXPECT_EQ(vn_phase(nullptr, 0), nullptr);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_phase");
  // Functions returning an int answer -1, which can't be mistaken for the valid count 0.
  EXPECT_EQ(vn_nb_phases(nullptr), -1);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_nb_phases");
  EXPECT_EQ(vn_phase_params(nullptr), nullptr);
  expectError(VN_ERROR_API, "Argument phase cannot be null.", "vn_phase_params");
  // A null buffer of size 0 is accepted for a real phase, so the null phase alone causes this
  // refusal.
  EXPECT_EQ(vn_phase_to_string(nullptr, nullptr, 0), -1);
  expectError(VN_ERROR_API, "Argument phase cannot be null.", "vn_phase_to_string");
}

TEST_F(PhaseExportsTest, TheTextOfAPhaseShowsItsLimitsAndObjective) {
  struct Case {
    const char* attribute;
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, 0, "no time limit, no iteration limit, optimized objective = 0"},
      {"timeLimit", 10, "time limit = 10 sec, no iteration limit, optimized objective = 0"},
      {"iterationLimit", 5000, "no time limit, iteration limit = 5000, optimized objective = 0"},
      {"enabled", 0, "phase disabled"},
  };
  for (const Case& c : cases) {
    OptimizerPtr o = createOptimizer();
    buildSmallKnapsack(o.get());
    VnPhase* phase = vn_add_phase(o.get());
    // The int setter serves all rows, including the 64-bit iterationLimit and the boolean enabled,
    // where 0 means false. The null row keeps the defaults, whose maximum values print as "no
    // limit".
    if (c.attribute != nullptr) vn_attrs_set_int(vn_phase_params(phase), c.attribute, static_cast<int>(c.value));
    EXPECT_EQ(phaseText(phase), c.text);
    expectNoError();
  }

  OptimizerPtr o = createOptimizer();
  VnPhase* phase = vn_add_phase(o.get());
  vn_attrs_set_bool(vn_phase_params(phase), "enabled", false);
  // The sixth byte is a guard: with size 5 the call writes "phase", adds no terminator and leaves
  // the last 'x' alone, yet still returns the full length.
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(vn_phase_to_string(phase, buffer, 5), 14);  // "phase disabled"
  EXPECT_EQ(std::string(buffer, 6), "phasex");
  EXPECT_EQ(vn_phase_to_string(phase, buffer, -1), -1);
  expectError(VN_ERROR_API, "bufferSize must be positive.", "vn_phase_to_string");
}

TEST_F(PhaseExportsTest, TheTwentyThousandFirstPhaseIsRefused) {
  OptimizerPtr o = createOptimizer();
  // ASSERT stops at the first failed addition and prints its index.
  for (int i = 0; i < 20000; ++i) ASSERT_NE(vn_add_phase(o.get()), nullptr) << i;
  EXPECT_EQ(vn_add_phase(o.get()), nullptr);
  expectError(VN_ERROR_MODEL, "Number of phases cannot exceed 20000.", "vn_add_phase");
  // The refused addition must leave the count unchanged and the last phase, at index 19999,
  // reachable.
  EXPECT_EQ(vn_nb_phases(o.get()), 20000);
  EXPECT_NE(vn_phase(o.get(), 19999), nullptr);
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
