// The targeting manager's interval requests on a violated precedence: the
// feasibility answer names the side of the interval the constraint reads
// (the end of the earlier interval, the start of the later one), so that
// the interval moves change that side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "localsearch/intervals/IntervalMoveHarness.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan {
namespace interval_targeting_test {

using interval_move_harness::Domain;
using interval_move_harness::Harness;
using interval_move_harness::IntervalModelSpec;
using interval_move_harness::IntervalSpec;
using interval_move_harness::kPresent;

std::string partName(IntervalPart part) {
  switch (part) {
    case IntervalPart::None: return "none";
    case IntervalPart::Start: return "start";
    case IntervalPart::End: return "end";
    case IntervalPart::Length: return "length";
  }
  return "?";
}

TEST(IntervalTargetingTest, AViolatedPrecedenceAimsAtTheEndBeforeAndTheStartAfter) {
  struct Case {
    const char* label;
    double delay;
  };
  const Case cases[] = {{"no delay", 0}, {"delay 2", 2}};
  for (const Case& c : cases) {
    // Interval 0 at [5, 10) must end (plus the delay) before interval 1,
    // at [0, 3), starts.
    const Domain d{{0, 100}, {0, 100}, {1, 10}, kPresent};
    const IntervalModelSpec spec{
        {IntervalSpec{d, {5, 10, true}}, IntervalSpec{d, {0, 3, true}}}, {{0, 1, c.delay}}, {}, false};
    Harness h(spec, 13);
    h.targeting().addSolutionModules([] { return 0u; });
    ASSERT_GT(h.dag().commitEngine().nbViolatedConstraints(), 0u) << c.label;
    int ends = 0;
    int starts = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      NodeIndex decision = kNoTargetNode;
      double value = 0;
      IntervalPart part = IntervalPart::None;
      if (!h.targeting().targetIntervalValue(decision, value, part)) continue;
      ASSERT_TRUE(decision == 0 || decision == 1) << c.label << ": decision " << decision;
      if (decision == 0) {
        EXPECT_EQ(part, IntervalPart::End) << c.label << ": " << partName(part);
        ++ends;
      } else {
        EXPECT_EQ(part, IntervalPart::Start) << c.label << ": " << partName(part);
        ++starts;
      }
    }
    EXPECT_GT(ends, 0) << c.label;
    EXPECT_GT(starts, 0) << c.label;
  }
}

}  // namespace interval_targeting_test
}  // namespace vorlan
