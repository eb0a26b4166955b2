// The interval union pass on models written in the modeling layer and
// converted to the presolve graph: which disjunctions it records, the
// indicator of the allowed values, and, on random unions, that the
// indicator is 1 exactly on the values the disjunction allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/scheduling/SchedulingDetection.h"

namespace vorlan {
namespace interval_union_pass_test {

using Expr = std::uint32_t;
using Steps = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Expressions are plain ids into m, so calls nest: the id one call returns is an operand of the
// next. A Detection closes m when it is built, so a test writes its whole model first.
struct Model {
  BModel m;
  // Operands are appended in the order given. An empty list is allowed and gives a node whose
  // operands follow later through addOperand, which is how the tests with a variable number of
  // disjuncts build their or.
  Expr node(std::uint8_t code, const std::vector<Expr>& operands) {
    const Expr e = m.createExpression(code);
    for (const Expr o : operands) m.addOperand(e, o);
    return e;
  }
  Expr c(std::int64_t v) { return m.intConstant(v); }
  Expr integer(std::int64_t lo, std::int64_t hi) { return node(op::kInt, {c(lo), c(hi)}); }
};

// The intervals recorded for the model's constraints.
struct Detection {
  Preprocessor preprocessor;
  std::unique_ptr<SchedulingDetectionContext> context;

  // The comma expression closes the model before the preprocessor receives it. The context takes
  // the presolve graph, so it can only be built after convert has filled that graph; it sits
  // behind a pointer because a member initializer would run too early.
  explicit Detection(Model& model) : preprocessor((model.m.close(), model.m)) {
    preprocessor.convert(ConversionRequest{});
    context = std::make_unique<SchedulingDetectionContext>(preprocessor.pdag(), 316);
    detectIntervalUnions(*context);
  }
};

// A run is reduced to its first value and its height, and it reaches up to the start of the next
// pair. The expected lists therefore end with a pair at top + 1.
Steps stepsOf(const ValueSetState& indicator) {
  Steps out;
  for (const auto& run : indicator.runs()) out.emplace_back(run.start, run.value);
  return out;
}

// A disjunct of a union over s.
enum class Shape { AtMost, AtLeast, Between, Equal, TwiceAtMost, AtLeastInAnd };
struct Disjunct {
  // Only Between reads b; the other shapes leave it at 0 or carry a drawn value that has no
  // effect.
  Shape shape;
  std::int64_t a = 0;
  std::int64_t b = 0;
};

// Turns a disjunct into model nodes, while allows evaluates the same disjunct on a number. The
// random test compares the pass against allows, so the two switches must describe the same set of
// values for each shape.
Expr written(Model& m, Expr s, const Disjunct& d) {
  switch (d.shape) {
    case Shape::AtMost: return m.node(op::kLeq, {s, m.c(d.a)});
    case Shape::AtLeast: return m.node(op::kGeq, {s, m.c(d.a)});
    case Shape::Between: return m.node(op::kAnd, {m.node(op::kGeq, {s, m.c(d.a)}), m.node(op::kLeq, {s, m.c(d.b)})});
    case Shape::Equal: return m.node(op::kEq, {s, m.c(d.a)});
    // 2·s + 1 <= a
    case Shape::TwiceAtMost:
      return m.node(op::kLeq, {m.node(op::kSum, {m.node(op::kProd, {m.c(2), s}), m.c(1)}), m.c(d.a)});
    // The constant stands on the left and the bound is strict, so a = 6 allows values from 7 on.
    // The and has this single operand.
    case Shape::AtLeastInAnd: return m.node(op::kAnd, {m.node(op::kLt, {m.c(d.a), s})});
  }
  return s;
}

bool allows(const Disjunct& d, std::int64_t v) {
  switch (d.shape) {
    case Shape::AtMost: return v <= d.a;
    case Shape::AtLeast: return v >= d.a;
    case Shape::Between: return v >= d.a && v <= d.b;
    case Shape::Equal: return v == d.a;
    // Evaluated without dividing, so no rounding can creep in: with a = 4, v = 1 gives 3 and is
    // allowed, v = 2 gives 5 and is not.
    case Shape::TwiceAtMost: return 2 * v + 1 <= d.a;
    case Shape::AtLeastInAnd: return d.a < v;
  }
  return false;
}

// Prints the numeric shape with both bounds, enough to rebuild a failing random trial by hand.
std::string describe(const std::vector<Disjunct>& ds, std::int64_t top) {
  std::ostringstream os;
  os << "s in [0, " << top << "], or(";
  for (const Disjunct& d : ds) os << " shape " << static_cast<int>(d.shape) << " (" << d.a << ", " << d.b << ")";
  os << " )";
  return os.str();
}

// The union of the issue: runs 1 over 0..5, 0 over 6..9, 1 over 10..12, 0
// over 13..19, 1 over 20, 0 over 21..30.
TEST(IntervalUnionPassTest, AUnionOfBoundsAndAPointGivesItsIndicator) {
  Model m;
  const Expr s = m.integer(0, 30);
  const Expr u = m.node(op::kOr, {written(m, s, {Shape::AtMost, 5}), written(m, s, {Shape::Between, 10, 12}),
                                  written(m, s, {Shape::Equal, 20})});
  m.m.addConstraint(u);
  m.m.addObjective(s, ObjectiveDirection::Minimize);
  Detection d(m);
  ASSERT_EQ(d.context->intervalUnions.size(), 1u);
  const IntervalUnion& found = d.context->intervalUnions[0];
  EXPECT_EQ(found.constraint.type(), kind::kOr);
  EXPECT_EQ(found.expression.type(), kind::kInteger);
  // Each disjunct opens a run of 1 at its lower end and a run of 0 just past its upper end, so
  // 10..12 yields steps at 10 and 13. The last step, at 31, lies one past the upper bound 30.
  EXPECT_EQ(stepsOf(found.indicator), (Steps{{0, 1}, {6, 0}, {10, 1}, {13, 0}, {20, 1}, {21, 0}, {31, 0}}));
  // Each entry counts the allowed values before the run at the same index: 6 before 6 and before
  // 10, 9 once 10..12 are passed, 10 once the point 20 is passed.
  EXPECT_EQ(found.indicator.prefixSums(), (std::vector<std::int64_t>{0, 6, 6, 9, 9, 10, 10}));
  EXPECT_EQ(found.indicator.bounds().lo, 0);
  EXPECT_EQ(found.indicator.bounds().hi, 1);
}

TEST(IntervalUnionPassTest, RunsOfTheWrittenForms) {
  struct Case {
    const char* name;
    std::int64_t top;
    std::vector<Disjunct> disjuncts;
    Steps steps;
  };
  // With top = 9 the closing step is at 10. It stays a step of its own even after a run of 0,
  // hence the neighbouring {9, 0} and {10, 0} in the merging cases; if the last allowed run
  // reaches 9, it is the only step down.
  const std::vector<Case> cases = {
      {"unsorted, no final run of 0", 9, {{Shape::AtLeast, 3}, {Shape::AtMost, 1}}, {{0, 1}, {2, 0}, {3, 1}, {10, 0}}},
      {"overlapping disjuncts merge", 9, {{Shape::Between, 0, 5}, {Shape::Between, 3, 8}}, {{0, 1}, {9, 0}, {10, 0}}},
      {"touching disjuncts join in one run", 9, {{Shape::Between, 0, 5}, {Shape::Between, 6, 8}},
       {{0, 1}, {9, 0}, {10, 0}}},
      {"a lower bound below 0 reads as 0", 9, {{Shape::Between, -4, 2}, {Shape::Equal, 7}},
       {{0, 1}, {3, 0}, {7, 1}, {8, 0}, {10, 0}}},
      {"2s + 1 <= 9 bounds s by 4", 9, {{Shape::TwiceAtMost, 9}, {Shape::Equal, 8}}, {{0, 1}, {5, 0}, {8, 1}, {9, 0}, {10, 0}}},
      {"a strict bound alone in an and", 9, {{Shape::AtLeastInAnd, 6}, {Shape::Equal, 0}}, {{0, 1}, {1, 0}, {7, 1}, {10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    const Expr s = m.integer(0, c.top);
    // The disjuncts are added one by one in the order listed, so the unsorted case reaches the
    // pass with its upper interval first.
    const Expr u = m.node(op::kOr, {});
    for (const Disjunct& d : c.disjuncts) m.m.addOperand(u, written(m, s, d));
    m.m.addConstraint(u);
    m.m.addObjective(s, ObjectiveDirection::Minimize);
    Detection d(m);
    ASSERT_EQ(d.context->intervalUnions.size(), 1u);
    EXPECT_EQ(stepsOf(d.context->intervalUnions[0].indicator), c.steps);
  }
}

// Near misses: nothing is recorded.
TEST(IntervalUnionPassTest, OtherDisjunctionsAreNotRecorded) {
  const std::vector<std::pair<const char*, std::function<void(Model&)>>> cases = {
      {"an expression that can be negative",
       [](Model& m) {
         const Expr s = m.integer(-3, 9);
         m.m.addConstraint(m.node(op::kOr, {written(m, s, {Shape::AtMost, 1}), written(m, s, {Shape::AtLeast, 5})}));
       }},
      {"two expressions",
       [](Model& m) {
         const Expr s = m.integer(0, 9);
         const Expr t = m.integer(0, 9);
         m.m.addConstraint(m.node(op::kOr, {written(m, s, {Shape::AtMost, 1}), written(m, t, {Shape::AtLeast, 5})}));
       }},
      {"a disjunct that is no bound",
       [](Model& m) {
         const Expr s = m.integer(0, 9);
         const Expr t = m.integer(0, 9);
         m.m.addConstraint(m.node(op::kOr, {written(m, s, {Shape::AtMost, 1}), m.node(op::kLeq, {s, t})}));
       }},
      {"every interval empty",
       [](Model& m) {
         const Expr s = m.integer(0, 9);
         // The first interval is empty because 6 exceeds 4, the second because 12..15 lies above
         // the upper bound 9.
         m.m.addConstraint(
             m.node(op::kOr, {written(m, s, {Shape::Between, 6, 4}), written(m, s, {Shape::Between, 12, 15})}));
       }},
  };
  for (const auto& [name, write] : cases) {
    SCOPED_TRACE(name);
    Model m;
    write(m);
    // The objective uses a decision of its own, since the decisions of each case are local to its
    // lambda.
    m.m.addObjective(m.integer(0, 1), ObjectiveDirection::Minimize);
    Detection d(m);
    EXPECT_TRUE(d.context->intervalUnions.empty());
  }
}

// On random unions the indicator is 1 exactly where some disjunct allows
// the value, over 0 .. the upper bound, and its prefix sums count them.
TEST(IntervalUnionPassTest, TheIndicatorHoldsExactlyTheAllowedValues) {
  std::mt19937 rng(20270102);
  // Both ends of the range can be drawn.
  const auto pick = [&rng](int lo, int hi) { return std::int64_t(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  for (int trial = 0; trial < 200; ++trial) {
    // The bound may be 0, which leaves a domain of a single value.
    const std::int64_t top = pick(0, 15);
    std::vector<Disjunct> ds;
    const int count = int(pick(1, 4));
    for (int k = 0; k < count; ++k) {
      const auto shape = static_cast<Shape>(pick(0, 5));
      // The bounds reach past both ends of the domain, whose top is at most 15, and a may exceed
      // b, so empty, clipped and outside intervals all come up.
      ds.push_back({shape, pick(-2, 17), pick(-2, 17)});
    }
    SCOPED_TRACE(describe(ds, top));
    Model m;
    const Expr s = m.integer(0, top);
    const Expr u = m.node(op::kOr, {});
    for (const Disjunct& d : ds) m.m.addOperand(u, written(m, s, d));
    m.m.addConstraint(u);
    m.m.addObjective(s, ObjectiveDirection::Minimize);
    Detection d(m);
    bool any = false;
    for (std::int64_t v = 0; v <= top; ++v) {
      for (const Disjunct& x : ds) any = any || allows(x, v);
    }
    // A union that allows nothing over the domain records nothing, except
    // for a point outside it, which the pass keeps as it is written.
    if (d.context->intervalUnions.empty()) {
      EXPECT_FALSE(any);
      continue;
    }
    ASSERT_EQ(d.context->intervalUnions.size(), 1u);
    const ValueSetState& indicator = d.context->intervalUnions[0].indicator;
    std::int64_t allowed = 0;
    for (std::int64_t v = 0; v <= top; ++v) {
      bool expected = false;
      for (const Disjunct& x : ds) expected = expected || allows(x, v);
      // Stops the trial before valueAt is asked for a position past the end of the indicator.
      ASSERT_LT(v, indicator.length());
      EXPECT_EQ(indicator.valueAt(v), expected ? 1 : 0) << "at " << v;
      allowed += expected ? 1 : 0;
    }
    // An indicator longer than the domain can count values beyond top, which the loop above did
    // not add to allowed, so the totals are compared only when the lengths agree.
    if (indicator.length() == top + 1) {
      EXPECT_EQ(indicator.prefixSums().back(), allowed);
    }
  }
}

}  // namespace interval_union_pass_test
}  // namespace vorlan
