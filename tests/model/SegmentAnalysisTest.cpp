/*
 * Checks when a sum over a range can be cut into segments on which its body stays constant, and
 * where those segments start. The first four tests go through analyse, which builds the sum,
 * evaluates its range and returns the breakpoints, or nullopt when the analysis gives up. The last
 * two also read the sum through a solution, so they check the totals and not just the cuts. A
 * breakpoint is the first point of a segment, and the start of the range is one of them.
 */
#include "model/SegmentAnalysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "core/StepFunction.h"
#include "model/BConstantArray.h"

namespace vorlan {
namespace segment_analysis_test {

using Body = std::function<std::uint32_t(EvaluationTestModel&, std::uint32_t x)>;
using Breakpoints = std::set<std::int64_t>;

// The analysis of sum(range(start, end), x => body(x)); nullopt when it is
// not usable.
std::optional<Breakpoints> analyse(const Body& body, std::int64_t start = 0, std::int64_t end = 1000,
                                   const std::function<void(EvaluationTestModel&)>& prepare = {}) {
  EvaluationTestModel t;
  const std::uint32_t r = t.range(start, end);
  const std::uint32_t sum = t.sumOver(r, [&](std::uint32_t x) { return body(t, x); });
  t.close();
  // Runs after the model is closed and before anything is evaluated, so a test can still flip a
  // switch or replace an array value that the analysis will read.
  if (prepare) prepare(t);
  // The range needs its value before the analysis is constructed; the random test below keeps the
  // same order.
  t.evaluator().evaluate(r);
  SegmentAnalysis analysis(t.evaluator(), sum);
  // The analysis must leave the evaluator's stack and scopes as empty as it found them. This is
  // checked before usable(), so it also covers analyses that give up.
  EXPECT_EQ(t.evaluator().depth(), 0u);
  EXPECT_EQ(t.evaluator().types().scopes().depth(), 0u);
  if (!analysis.usable()) return std::nullopt;
  return analysis.breakpoints();
}

std::uint32_t compare(EvaluationTestModel& t, std::uint8_t code, std::uint32_t a, std::uint32_t b) {
  return t.node(code, {a, b});
}

std::uint32_t plus(EvaluationTestModel& t, std::uint32_t x, std::int64_t k) {
  return t.node(op::kSum, {x, t.integer(k)});
}

// 1000 values whose changes sit at the given positions.
std::vector<std::int64_t> valuesChangingAt(const std::set<std::int64_t>& changes) {
  std::vector<std::int64_t> values(1000);
  std::int64_t v = 3;
  for (std::int64_t i = 0; i < 1000; ++i) {
    // Flips between 3 and 4 at each listed position, so neighbours differ exactly there. A change
    // listed at 0 would merely start the array with 4.
    if (changes.contains(i)) v = v == 3 ? 4 : 3;
    values[static_cast<std::size_t>(i)] = v;
  }
  return values;
}

TEST(SegmentAnalysisTest, FindsTheBreakpointsOfEachPattern) {
  struct Case {
    const char* name;
    Body body;
    std::optional<Breakpoints> expected;
  };
  // Breakpoints follow from where the condition flips: x == 7 opens a segment at 7 and closes it
  // at 8, x > 10 and x <= 10 both flip at 11, and x < 10 flips at 10. An offset moves the point
  // back, so x + 3 >= 500 flips at 497. A flip outside the range, or a comparison with undefined,
  // leaves the single segment at 0. For neq the analysis gives up.
  const Case cases[] = {
      {"iif(x >= 500, 1, 2)",
       [](auto& t, auto x) {
         return t.node(op::kIf, {compare(t, op::kGeq, x, t.integer(500)), t.integer(1), t.integer(2)});
       },
       Breakpoints{0, 500}},
      {"x == 7", [](auto& t, auto x) { return compare(t, op::kEq, x, t.integer(7)); }, Breakpoints{0, 7, 8}},
      {"x != 7", [](auto& t, auto x) { return compare(t, op::kNeq, x, t.integer(7)); }, std::nullopt},
      {"x * 2",
       [](auto& t, auto x) {
         // The product differs at each point, so no segment is constant.
         return t.node(op::kProd, {x, t.integer(2)});
       },
       std::nullopt},
      {"x > 10", [](auto& t, auto x) { return compare(t, op::kGt, x, t.integer(10)); }, Breakpoints{0, 11}},
      {"x <= 10", [](auto& t, auto x) { return compare(t, op::kLeq, x, t.integer(10)); }, Breakpoints{0, 11}},
      {"x < 10", [](auto& t, auto x) { return compare(t, op::kLt, x, t.integer(10)); }, Breakpoints{0, 10}},
      {"10 < x", [](auto& t, auto x) { return compare(t, op::kLt, t.integer(10), x); }, Breakpoints{0, 11}},
      {"10 >= x", [](auto& t, auto x) { return compare(t, op::kGeq, t.integer(10), x); }, Breakpoints{0, 11}},
      {"x + 3 >= 500", [](auto& t, auto x) { return compare(t, op::kGeq, plus(t, x, 3), t.integer(500)); },
       Breakpoints{0, 497}},
      {"x + 3 >= x", [](auto& t, auto x) { return compare(t, op::kGeq, plus(t, x, 3), x); }, Breakpoints{0}},
      {"x >= undefined", [](auto& t, auto x) { return compare(t, op::kGeq, x, t.integer(kIntUndefined)); },
       Breakpoints{0}},
      {"x >= 2000 (outside)", [](auto& t, auto x) { return compare(t, op::kGeq, x, t.integer(2000)); }, Breakpoints{0}},
      {"5", [](auto& t, auto) { return t.integer(5); }, Breakpoints{0}},
      {"x", [](auto&, auto x) { return x; }, std::nullopt},
      {"iif(x >= 200, iif(x < 700, 1, 2), 3)",
       [](auto& t, auto x) {
         const std::uint32_t inner =
             t.node(op::kIf, {compare(t, op::kLt, x, t.integer(700)), t.integer(1), t.integer(2)});
         // Breakpoints of the outer condition and of the nested iif end up in one set.
         return t.node(op::kIf, {compare(t, op::kGeq, x, t.integer(200)), inner, t.integer(3)});
       },
       Breakpoints{0, 200, 700}},
      {"contains(range(100, 200), x + 5)",
       [](auto& t, auto x) {
         // x + 5 enters [100, 200) at x = 95 and leaves it at x = 195.
         return t.node(op::kContains, {t.range(100, 200), plus(t, x, 5)});
       },
       Breakpoints{0, 95, 195}},
      {"sum(range(0, 3), y => iif(x + y >= 500, 1, 0))",
       [](auto& t, auto x) {
         // y takes the values 0, 1 and 2, so x + y reaches 500 at x = 500, 499 and 498; each inner
         // point adds its own breakpoint.
         return t.sumOver(t.range(0, 3), [&t, x](std::uint32_t y) {
           return t.node(op::kIf,
                         {compare(t, op::kGeq, t.node(op::kSum, {x, y}), t.integer(500)), t.integer(1), t.integer(0)});
         });
       },
       Breakpoints{0, 498, 499, 500}},
      {"t[x + 3], t changing 10 times",
       [](auto& t, auto x) {
         const std::uint32_t a = t.intArray(valuesChangingAt({50, 150, 250, 350, 450, 550, 650, 750, 850, 950}));
         return t.node(op::kAt, {a, plus(t, x, 3)});
       },
       // The change points shifted by -3, and the end of the array.
       Breakpoints{0, 47, 147, 247, 347, 447, 547, 647, 747, 847, 947, 997}},
      {"t[x + 3], t changing 600 times",
       [](auto& t, auto x) {
         // 600 changes are more than the analysis accepts for a constant array, whereas the ten of
         // the case above are fine.
         std::set<std::int64_t> changes;
         for (std::int64_t i = 1; i <= 600; ++i) changes.insert(i);
         return t.node(op::kAt, {t.intArray(valuesChangingAt(changes)), plus(t, x, 3)});
       },
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(analyse(c.body), c.expected) << c.name;
}

TEST(SegmentAnalysisTest, ReadsTheChangesOfAStepArrayDirectly) {
  // Steps of length 5 alternating 0 and 1 over [0, 1000): a change every 5.
  StepFunction<std::int64_t> steps(0);
  for (int k = 0; k < 200; ++k) steps.appendSegment(k % 2, 5);
  // Captured by reference: the index is known once the body has been built, and the prepare step
  // needs it to replace the value.
  std::uint32_t array = 0;
  const auto result = analyse(
      [&](auto& t, auto x) {
        array = t.intArray({0, 1, 0, 1});
        return t.node(op::kAt, {array, plus(t, x, 3)});
      },
      0, 1000,
      [&](EvaluationTestModel& t) {
        // Replaces the four constants by the 1000-element step array. The expected breakpoints can
        // come from this value alone, not from the constants in the model.
        t.evaluator().setArrayValue(array, std::make_unique<BStepArray<std::int64_t>>(steps));
      });
  Breakpoints expected{0};
  // The shift of 3 turns the change at 5 into a breakpoint at 2. The last one, 1000 - 3 = 997, is
  // the end of the array and not a change of value.
  for (std::int64_t c = 5; c <= 1000; c += 5) expected.insert(c - 3);
  EXPECT_EQ(result, expected);
}

TEST(SegmentAnalysisTest, IsTriedOnlyWhenEnabledAndLongerThanTheMinimumSize) {
  const Body body = [](auto& t, auto x) { return compare(t, op::kGeq, x, t.integer(50)); };
  struct Case {
    std::int64_t end;
    bool enabled;
    bool usable;
  };
  // The size limit is strict: 100 points are not enough, 101 are. The last case shows that the
  // switch wins even over a long range.
  const Case cases[] = {{100, true, false}, {101, true, true}, {1000, false, false}};
  for (const Case& c : cases) {
    const auto result = analyse(body, 0, c.end, [&](EvaluationTestModel& t) { t.model.stepEvalEnabled = c.enabled; });
    EXPECT_EQ(result.has_value(), c.usable) << c.end << " " << c.enabled;
  }
}

TEST(SegmentAnalysisTest, GivesUpOnDeepOrHighlySharedBodies) {
  // not(not(...(x >= 500))): x sits at depth n + 1 below the body.
  const auto notChain = [](std::uint32_t n) -> Body {
    return [n](auto& t, auto x) {
      std::uint32_t e = compare(t, op::kGeq, x, t.integer(500));
      for (std::uint32_t i = 0; i < n; ++i) e = t.node(op::kNot, {e});
      return e;
    };
  };
  // With 14 negations x sits at depth 15, which is still accepted; one more puts it at 16 and the
  // analysis gives up.
  EXPECT_EQ(analyse(notChain(14)), (Breakpoints{0, 500}));
  EXPECT_EQ(analyse(notChain(15)), std::nullopt);
  // and(e, e, e, e) nested k times: 4^k paths to x.
  const auto shared = [](std::uint32_t k) -> Body {
    return [k](auto& t, auto x) {
      std::uint32_t e = compare(t, op::kGeq, x, t.integer(500));
      for (std::uint32_t i = 0; i < k; ++i) e = t.node(op::kAnd, {e, e, e, e});
      return e;
    };
  };
  // Five levels make 4^5 = 1024 paths to x, which is accepted.
  EXPECT_EQ(analyse(shared(5)), (Breakpoints{0, 500}));
  // x lies at depth 13 here, less than the chain accepted above, so it is the number of paths that
  // makes the analysis give up.
  EXPECT_EQ(analyse(shared(12)), std::nullopt);  // 16777216 paths
}

TEST(SegmentAnalysisTest, SumsABillionPointsOneSegmentAtATime) {
  EvaluationTestModel t;
  const std::uint32_t sum = t.sumOver(t.range(0, 1000000000), [&](std::uint32_t x) {
    return t.node(op::kIf, {compare(t, op::kGeq, x, t.integer(500000000)), t.integer(1), t.integer(2)});
  });
  BSolution& s = t.close();
  // Two segments never reach the interruption poll of a point-by-point fold.
  requestInterrupt("point by point", nullptr);
  // The first 500000000 points give 2 each and the rest give 1: 1000000000 + 500000000.
  EXPECT_EQ(s.intValue(sum), 1500000000);
  EXPECT_TRUE(interruptRequest().requested);
  // The request lives outside the model, so a pending one would reach tests that run later.
  clearInterrupt();
}

TEST(SegmentAnalysisTest, SegmentSumsMatchPointByPointSumsOnRandomBodies) {
  std::mt19937 random(20240611);
  const std::uint8_t comparisons[] = {op::kEq, op::kNeq, op::kGeq, op::kLeq, op::kGt, op::kLt};
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  int segmented = 0;
  for (int instance = 0; instance < 60; ++instance) {
    EvaluationTestModel t;
    const std::int64_t start = pick(-50, 50);
    // At least 101 points, just above the size limit, so the length never keeps the analysis from
    // being tried.
    const std::int64_t end = start + pick(101, 300);
    // Reaches up to 20 beyond both ends, so some comparisons flip outside the range or not at all.
    auto constant = [&] { return t.integer(pick(start - 20, end + 20)); };
    auto small = [&] { return t.integer(pick(-5, 9)); };
    auto comparison = [&](std::uint32_t a, std::uint32_t b) {
      const std::uint8_t code = comparisons[pick(0, 5)];
      // Puts the operands in either order, so x is met on both sides of a comparison.
      return pick(0, 1) == 0 ? t.node(code, {a, b}) : t.node(code, {b, a});
    };
    const std::int64_t shape = pick(0, 3);
    const std::uint32_t points = t.range(start, end);
    const std::uint32_t sum = t.sumOver(points, [&](std::uint32_t x) -> std::uint32_t {
      const std::uint32_t shifted = t.node(op::kSum, {x, small()});
      switch (shape) {
        case 0:
          return t.node(op::kIf, {comparison(shifted, constant()), small(), small()});
        case 1: {
          const std::uint32_t inner = t.node(op::kIf, {comparison(x, constant()), small(), small()});
          return t.node(op::kIf, {comparison(constant(), shifted), inner, small()});
        }
        case 2:
          return t.sumOver(t.range(0, pick(1, 3)), [&](std::uint32_t y) {
            return t.node(op::kIf, {comparison(t.node(op::kSum, {x, y}), constant()), small(), small()});
          });
        default:
          return t.node(op::kSum, {t.node(op::kIf, {comparison(x, constant()), small(), small()}),
                                   t.node(op::kIf, {comparison(shifted, constant()), small(), small()})});
      }
    });
    // Not used by the sum. It exists so that a decision can be changed later without altering the
    // expected total.
    const std::uint32_t decision = t.intDecision(0, 10);
    BSolution& s = t.close();
    t.evaluator().evaluate(points);
    if (SegmentAnalysis(t.evaluator(), sum).usable()) ++segmented;
    const std::int64_t bySegments = s.intValue(sum);
    // Turning the switch off does not by itself recompute a sum already read; the change of the
    // decision on the next line forces that. Without it both readings could be the same stored
    // value.
    t.model.stepEvalEnabled = false;
    s.setIntChecked(decision, 1);  // drops the computed values
    const std::int64_t byPoints = s.intValue(sum);
    EXPECT_EQ(bySegments, byPoints) << "over [" << start << ", " << end
                                    << "): " << t.model.expressionToString(sum, 100);
  }
  // Guards against an empty test: if no instance were segmented, both totals would come from the
  // same point-by-point path and agree trivially.
  EXPECT_GE(segmented, 30);  // most shapes avoid neq
}

}  // namespace
}  // namespace vorlan
