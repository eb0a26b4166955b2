// Evaluation of not, and, or, xor, iif (with the operands it asks for) and
// the agreement of the six comparisons, through a solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/Operator.h"
#include "model/SegmentAnalysis.h"

namespace vorlan {
namespace logical_evaluation_test {


constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A boolean expression whose value is undefined.
std::uint32_t undefinedBool(EvaluationTestModel& t) {
  // A comparison is boolean whatever its operands hold, so the undefined integer inside makes an
  // expression that and, or, xor, not and iif accept as an operand while it has no value.
  return t.node(op::kEq, {t.integer(5), t.integer(kIntUndefined)});
}

// A boolean constant (true or false) or, for kIntUndefined, undefinedBool.
std::uint32_t boolean(EvaluationTestModel& t, std::int64_t v) {
  // The constants 0 and 1 count as boolean operands and are used directly; only the undefined
  // value needs the detour through a comparison.
  return v == kIntUndefined ? undefinedBool(t) : t.integer(v);
}

// Builds the form of a fold with two operands, an iterable and a function. The body receives the
// index of the lambda's argument and returns the index of the expression to fold.
std::uint32_t lambdaFold(EvaluationTestModel& t, std::uint8_t code, std::uint32_t iterable,
                         const std::function<std::uint32_t(std::uint32_t)>& body) {
  // The iterable stays operand 0: SegmentedFoldsMatchThePointByPointFold fetches it by that
  // position.
  return t.node(code, {iterable, t.lambda(body)});
}

TEST(LogicalEvaluationTest, BooleanResults) {
  // The first three builders capture this list by reference, so it has to live until the cases
  // have run.
  const std::vector<std::uint32_t> none;
  // Each case holds a label, a builder and the expected value, where 0 is false, 1 is true and
  // kIntUndefined is undefined. A fold over nothing gives its neutral value: 1 for and, 0 for or
  // and xor.
  const IntResultCase cases[] = {
      {"and()", [&](auto& t) { return t.node(op::kAnd, none); }, 1},
      {"or()", [&](auto& t) { return t.node(op::kOr, none); }, 0},
      {"xor()", [&](auto& t) { return t.node(op::kXor, none); }, 0},
      {"and(true, false, undefined)",
       [](auto& t) {
         // The false operand would settle a short-circuiting and. The expected result is undefined
         // all the same, so one undefined operand outweighs it.
         return t.node(op::kAnd, {t.integer(1), t.integer(0), undefinedBool(t)});
       },
       kIntUndefined},
      {"or(undefined, true)",
       [](auto& t) {
         // The same rule for or, with the undefined operand ahead of the deciding true one.
         return t.node(op::kOr, {undefinedBool(t), t.integer(1)});
       },
       kIntUndefined},
      {"xor(true, true, true)",
       [](auto& t) {
         // Three true operands are an odd number, so the parity is 1.
         return t.node(op::kXor, {t.integer(1), t.integer(1), t.integer(1)});
       },
       1},
      {"and(array 1, 1, 0)",
       [](auto& t) {
         return t.node(op::kAnd, {t.intArray({1, 1, 0})});
       },
       0},
      {"or(array 0, 0, 1)",
       [](auto& t) {
         return t.node(op::kOr, {t.intArray({0, 0, 1})});
       },
       1},
      {"xor(array 1, 1, 1, 0)",
       [](auto& t) {
         return t.node(op::kXor, {t.intArray({1, 1, 1, 0})});
       },
       1},
      {"and(empty bool array)", [](auto& t) { return t.node(op::kAnd, {t.intArray({})}); }, 1},
      {"or(empty bool array)", [](auto& t) { return t.node(op::kOr, {t.intArray({})}); }, 0},
      {"and over [0, 5) of x >= 0",
       [](auto& t) {
         return lambdaFold(t, op::kAnd, t.range(0, 5), [&t](auto x) { return t.node(op::kGeq, {x, t.integer(0)}); });
       },
       1},
      {"and over [0, 5) of x < 4",
       [](auto& t) {
         // Only the last point fails, since 4 < 4 is false; a fold that dropped the end of the
         // interval would give 1.
         return lambdaFold(t, op::kAnd, t.range(0, 5), [&t](auto x) { return t.node(op::kLt, {x, t.integer(4)}); });
       },
       0},
      {"or over [0, 5) of x == 3",
       [](auto& t) {
         return lambdaFold(t, op::kOr, t.range(0, 5), [&t](auto x) { return t.node(op::kEq, {x, t.integer(3)}); });
       },
       1},
      {"xor over [0, 3) of x >= 0",
       [](auto& t) {
         return lambdaFold(t, op::kXor, t.range(0, 3), [&t](auto x) { return t.node(op::kGeq, {x, t.integer(0)}); });
       },
       1},
      {"xor over [0, 4) of x >= 0",
       [](auto& t) {
         // Four true values cancel out, where the three of the case before leave 1.
         return lambdaFold(t, op::kXor, t.range(0, 4), [&t](auto x) { return t.node(op::kGeq, {x, t.integer(0)}); });
       },
       0},
      {"and over [3, 3)",
       [](auto& t) {
         // The interval is empty, so the body, false for 3 and above, has no say and the result is
         // the neutral 1.
         return lambdaFold(t, op::kAnd, t.range(3, 3), [&t](auto x) { return t.node(op::kLt, {x, t.integer(0)}); });
       },
       1},
      {"or over the empty set",
       [](auto& t) {
         return lambdaFold(t, op::kOr, t.set(3), [&t](auto x) { return t.node(op::kEq, {x, t.integer(0)}); });
       },
       0},
      {"and over [undefined, 5)",
       [](auto& t) {
         // An undefined bound makes the fold undefined. It is not treated like an empty interval,
         // which would give 1.
         return lambdaFold(t, op::kAnd, t.node(op::kRange, {t.integer(kIntUndefined), t.integer(5)}), [&t](auto x) {
           return t.node(op::kLt, {x, t.integer(9)});
         });
       },
       kIntUndefined},
      {"or over array 1, 2, 3 of x == 2",
       [](auto& t) {
         return lambdaFold(t, op::kOr, t.intArray({1, 2, 3}), [&t](auto x) {
           return t.node(op::kEq, {x, t.integer(2)});
         });
       },
       1},
      {"not(undefined)", [](auto& t) { return t.node(op::kNot, {undefinedBool(t)}); }, kIntUndefined},
      {"not(true)", [](auto& t) { return t.node(op::kNot, {t.integer(1)}); }, 0},
      {"not(false)", [](auto& t) { return t.node(op::kNot, {t.integer(0)}); }, 1},
  };
  expectIntResults(cases, ExprType::Bool);
}

// Takes the value away from an array that was already evaluated and checks that each fold over it
// turns undefined.
TEST(LogicalEvaluationTest, AnUndefinedBoolArrayGivesUndefined) {
  for (std::uint8_t code : {op::kAnd, op::kOr, op::kXor}) {
    EvaluationTestModel t;
    // With 1 and 0 the folds are defined at first (and gives 0, or and xor give 1), so an
    // undefined result can come only from the value removed below.
    const std::uint32_t values = t.intArray({1, 0});
    const std::uint32_t fold = t.node(code, {values});
    BSolution& s = t.close();
    BSolutionPropagator& p = t.evaluator();
    p.evaluate(fold);
    // The array keeps its evaluated bit but loses its value.
    p.setArrayValue(values, nullptr);
    // Only the fold's bit is cleared. The second evaluate then computes the fold again, while the
    // array, still marked as evaluated, is not filled anew.
    s.setEvaluatedBit(fold, false);
    p.evaluate(fold);
    EXPECT_EQ(s.slotInt(fold), kIntUndefined) << operatorName(code);
  }
}

// Every sequence of up to four values from {false, true, undefined}.
TEST(LogicalEvaluationTest, VariadicFoldsMatchTheirDefinitions) {
  const std::int64_t values[] = {0, 1, kIntUndefined};
  // The list starts with the empty sequence, so the folds without operands are covered too.
  std::vector<std::vector<std::int64_t>> sequences = {{}};
  // The range from begin to end holds the sequences of the previous length, and each is extended
  // by the three values. The rounds add 3, 9, 27 and 81 sequences to the empty one, 121 in all.
  for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
    const std::size_t end = sequences.size();
    for (std::size_t k = begin; k < end; ++k) {
      for (std::int64_t v : values) {
        // This has to be a copy: the shorter sequence stays in the list, and push_back may move
        // the list's elements, which is also why the loop goes by index.
        std::vector<std::int64_t> longer = sequences[k];
        longer.push_back(v);
        sequences.push_back(std::move(longer));
      }
    }
    // The next round starts at the sequences just added; starting from 0 again would produce
    // duplicates.
    begin = end;
  }
  EvaluationTestModel t;
  // Keeps the plain values beside the three folds built on them, so the expected results are
  // worked out without the evaluator.
  struct Probe {
    std::vector<std::int64_t> values;
    std::uint32_t conjunction;
    std::uint32_t disjunction;
    std::uint32_t parity;
  };
  std::vector<Probe> probes;
  for (const auto& sequence : sequences) {
    std::vector<std::uint32_t> operands;
    for (std::int64_t v : sequence) operands.push_back(boolean(t, v));
    probes.push_back({sequence, t.node(op::kAnd, operands), t.node(op::kOr, operands), t.node(op::kXor, operands)});
  }
  BSolution& s = t.close();
  for (const Probe& p : probes) {
    const auto has = [&](std::int64_t v) { return std::find(p.values.begin(), p.values.end(), v) != p.values.end(); };
    // An undefined value anywhere decides all three results, so it is tested before the values 0
    // and 1 are looked at.
    const bool undefined = has(kIntUndefined);
    const auto trues = std::count(p.values.begin(), p.values.end(), 1);
    std::string text;
    for (std::int64_t v : p.values) text += v == kIntUndefined ? "undefined " : std::to_string(v) + " ";
    // For 1, 1, 0 the results are and 0, or 1 and xor 2 % 2 = 0. For the empty sequence has()
    // finds nothing, which leaves 1, 0 and 0.
    EXPECT_EQ(s.intValue(p.conjunction), undefined ? kIntUndefined : has(0) ? 0 : 1) << "and of " << text;
    EXPECT_EQ(s.intValue(p.disjunction), undefined ? kIntUndefined : has(1) ? 1 : 0) << "or of " << text;
    EXPECT_EQ(s.intValue(p.parity), undefined ? kIntUndefined : trues % 2) << "xor of " << text;
  }
}

// and and or over long intervals combine one body value per segment; xor
// goes point by point. All must equal the point-by-point fold.
TEST(LogicalEvaluationTest, SegmentedFoldsMatchThePointByPointFold) {
  // The seed is fixed, so a failing trial comes back on the next run.
  std::mt19937_64 random(5);
  std::uniform_int_distribution<std::int64_t> bound(-300, 300);
  for (int trial = 0; trial < 40; ++trial) {
    const std::int64_t start = bound(random);
    // The interval has 450 plus or minus up to 300 points, so between 150 and 750, and is never
    // empty. Nothing orders c1 and c2 or keeps them inside it, so some bodies are constant over
    // the whole interval.
    const std::int64_t end = start + 450 + bound(random);
    const std::int64_t c1 = bound(random);
    const std::int64_t c2 = bound(random);
    // x < c1 or x >= c2, and x >= c1 and x < c2 (or x == c2).
    auto build = [&](EvaluationTestModel& t, bool segments, std::uint8_t code, bool outside) {
      // This switch is the only difference between the two models; the expressions built in them
      // are the same.
      t.model.stepEvalEnabled = segments;
      return lambdaFold(t, code, t.range(start, end), [&](std::uint32_t x) {
        if (outside) {
          // False exactly on [c1, c2), and true everywhere when c1 >= c2.
          return t.node(op::kOr, {t.node(op::kLt, {x, t.integer(c1)}), t.node(op::kGeq, {x, t.integer(c2)})});
        }
        // True from c1 up to and including c2. With c1 = 10 and c2 = 20 that is 11 points, so xor
        // gives 1 if the interval covers them all. With c1 > c2 only x == c2 is left.
        return t.node(op::kOr,
                      {t.node(op::kAnd, {t.node(op::kGeq, {x, t.integer(c1)}), t.node(op::kLt, {x, t.integer(c2)})}),
                       t.node(op::kEq, {x, t.integer(c2)})});
      });
    };
    for (std::uint8_t code : {op::kAnd, op::kOr, op::kXor}) {
      for (bool outside : {false, true}) {
        // The switch belongs to the model, so each way of evaluating needs a model of its own.
        EvaluationTestModel segmented;
        EvaluationTestModel pointwise;
        const std::uint32_t e1 = build(segmented, true, code, outside);
        const std::uint32_t e2 = build(pointwise, false, code, outside);
        BSolution& s1 = segmented.close();
        BSolution& s2 = pointwise.close();
        const std::string where = operatorName(code) + " over [" + std::to_string(start) + ", " + std::to_string(end) +
                                  ") c1 " + std::to_string(c1) + " c2 " + std::to_string(c2) +
                                  (outside ? " outside" : " inside");
        // The shape is one the analysis splits into segments.
        segmented.evaluator().evaluate(segmented.model.operandAt(e1, 0));
        // Without this check the comparison below could pass with both models going point by
        // point. It is made for xor as well, although xor does not use the segments.
        ASSERT_TRUE(SegmentAnalysis(segmented.evaluator(), e1).usable()) << where;
        EXPECT_EQ(s1.intValue(e1), s2.intValue(e2)) << where;
      }
    }
  }
}

// --- iif and the operands it asks for ---

TEST(LogicalEvaluationTest, TheUnselectedBranchOfIifIsNotEvaluated) {
  EvaluationTestModel t;
  const std::uint32_t i = t.intDecision(-10, 10);
  const std::uint32_t condition = t.node(op::kEq, {i, t.integer(2)});
  const std::uint32_t thenBranch = t.node(op::kSum, {i, t.integer(100)});
  const std::uint32_t elseBranch = t.node(op::kProd, {i, t.integer(3)});
  const std::uint32_t choice = t.node(op::kIf, {condition, thenBranch, elseBranch});
  BSolution& s = t.close();

  // With i = 2 the condition holds and the result is 2 + 100 = 102. The evaluated bits show which
  // operands were computed on the way.
  s.setIntChecked(i, 2);
  EXPECT_EQ(s.intValue(choice), 102);
  EXPECT_TRUE(s.isEvaluated(condition));
  EXPECT_TRUE(s.isEvaluated(thenBranch));
  EXPECT_FALSE(s.isEvaluated(elseBranch));

  // Now the result is 5 * 3 = 15. The change of i must also clear the bit the then branch got from
  // the first read, or the check on it below would fail.
  s.setIntChecked(i, 5);
  EXPECT_EQ(s.intValue(choice), 15);
  EXPECT_FALSE(s.isEvaluated(thenBranch));
  EXPECT_TRUE(s.isEvaluated(elseBranch));
}

TEST(LogicalEvaluationTest, AnUndefinedConditionEvaluatesNeitherBranch) {
  EvaluationTestModel t;
  const std::uint32_t condition = undefinedBool(t);
  // Both branches are double sums, so the result is a double and an undefined condition shows as
  // NaN rather than kIntUndefined.
  const std::uint32_t thenBranch = t.node(op::kSum, {t.real(1.5), t.integer(2)});
  const std::uint32_t elseBranch = t.node(op::kSum, {t.real(2.5), t.integer(2)});
  const std::uint32_t choice = t.node(op::kIf, {condition, thenBranch, elseBranch});
  BSolution& s = t.close();
  EXPECT_TRUE(std::isnan(s.doubleValue(choice)));
  EXPECT_FALSE(s.isEvaluated(thenBranch));
  EXPECT_FALSE(s.isEvaluated(elseBranch));
}

TEST(LogicalEvaluationTest, AnUndefinedBranchThatIsNotSelectedIsNeverRead) {
  EvaluationTestModel t;
  const std::uint32_t undefined = t.integer(kIntUndefined);
  // The condition is the constant false, which selects operand 2. Unlike an undefined operand of
  // and or or, the undefined branch does not spread to the result.
  const std::uint32_t choice = t.node(op::kIf, {t.integer(0), undefined, t.integer(3)});
  BSolution& s = t.close();
  EXPECT_EQ(s.intValue(choice), 3);
  EXPECT_FALSE(s.isEvaluated(undefined));
}

TEST(LogicalEvaluationTest, ABooleanDecisionConditionIsReadAsItStands) {
  EvaluationTestModel t;
  const std::uint32_t b = t.boolDecision();
  const std::uint32_t thenBranch = t.node(op::kSum, {t.integer(4), t.integer(5)});
  const std::uint32_t elseBranch = t.node(op::kSum, {t.integer(6), t.integer(7)});
  const std::uint32_t choice = t.node(op::kIf, {b, thenBranch, elseBranch});
  BSolution& s = t.close();
  // False selects 6 + 7 = 13, and true further down selects 4 + 5 = 9.
  s.setIntChecked(b, 0);
  EXPECT_EQ(s.intValue(choice), 13);
  EXPECT_FALSE(s.isEvaluated(thenBranch));
  s.setIntChecked(b, 1);
  EXPECT_EQ(s.intValue(choice), 9);
  // This sum was computed for the first read and does not depend on b, so the check relies on a
  // change of b clearing its evaluated bit as well.
  EXPECT_FALSE(s.isEvaluated(elseBranch));
}

// Each iif is the condition of the next: the conditions are computed on the
// evaluator's work stack, not by nested native calls.
TEST(LogicalEvaluationTest, LongChainsOfConditionsEvaluate) {
  EvaluationTestModel t;
  constexpr std::uint32_t kDepth = 200000;
  const std::uint32_t yes = t.integer(1);
  const std::uint32_t no = t.integer(0);
  const std::uint32_t b = t.boolDecision();
  std::uint32_t e = b;
  // Each step picks no when e is true and yes when it is false, so it negates e. The expected
  // value needs an even kDepth; an odd one would turn the result into 0.
  for (std::uint32_t k = 0; k < kDepth; ++k) e = t.node(op::kIf, {e, no, yes});
  BSolution& s = t.close();
  s.setIntChecked(b, 1);
  EXPECT_EQ(s.intValue(e), 1);  // negated an even number of times
}

TEST(LogicalEvaluationTest, IifAsksForTheConditionThenOnlyTheSelectedBranch) {
  EvaluationTestModel t;
  const std::uint32_t i = t.intDecision(0, 10);
  const std::uint32_t condition = t.node(op::kLt, {i, t.integer(5)});
  const std::uint32_t thenBranch = t.node(op::kSum, {i, t.integer(1)});
  const std::uint32_t elseBranch = t.node(op::kSum, {i, t.integer(2)});
  const std::uint32_t choice = t.node(op::kIf, {condition, thenBranch, elseBranch});
  // Uses the same two branches as choice, so only the condition tells the two apart.
  const std::uint32_t undefinedChoice = t.node(op::kIf, {undefinedBool(t), thenBranch, elseBranch});
  BSolution& s = t.close();
  // 7 < 5 is false, so the else branch is the one to be asked for.
  s.setIntChecked(i, 7);
  BSolutionPropagator& p = t.evaluator();
  // Returns the operands the operator asks for in the evaluator's present state. The same
  // expression can therefore give another list once its condition has been evaluated.
  const auto collect = [&](std::uint32_t e) {
    std::vector<std::uint32_t> list;
    OperandCollector collector(p, list);
    operatorDescriptor(t.model.op(e)).collectOperands(collector, e);
    return list;
  };
  const std::uint32_t first = t.model.operandAt(thenBranch, 0);
  const std::uint32_t second = t.model.operandAt(thenBranch, 1);
  EXPECT_EQ(collect(thenBranch), (std::vector<std::uint32_t>{first, second}));  // every operand, in order

  // The condition has no value yet, so it is the only operand asked for and no branch is chosen.
  EXPECT_EQ(collect(choice), std::vector<std::uint32_t>{condition});
  p.evaluate(condition);
  // With the condition known, the list holds the selected branch alone and the condition is not
  // repeated.
  EXPECT_EQ(collect(choice), std::vector<std::uint32_t>{elseBranch});

  const std::uint32_t undefinedCondition = t.model.operandAt(undefinedChoice, 0);
  p.evaluate(undefinedCondition);
  // An undefined condition selects nothing: the list names the condition, which is already
  // evaluated, and neither branch.
  EXPECT_EQ(collect(undefinedChoice), std::vector<std::uint32_t>{undefinedCondition});
}

// --- the six comparisons agree with each other ---

// An operand of a comparison: an integer or double constant, or the sum of
// two double constants, whose larger constant widens the tolerance.
struct Operand {
  // The kind says which fields count: i for Int, d for Double, d and large for Sum. The others
  // stay 0.
  enum class Kind : std::uint8_t { Int, Double, Sum } kind;
  std::int64_t i = 0;
  double d = 0;      // the double, or the sum's small constant
  double large = 0;  // the sum's large constant
};

// Text for the failure messages; the undefined integer is spelled out instead of being shown as
// its reserved code.
std::string describe(const Operand& o) {
  switch (o.kind) {
    case Operand::Kind::Int:
      return o.i == kIntUndefined ? std::string("undefined") : std::to_string(o.i);
    case Operand::Kind::Double:
      return std::to_string(o.d) + " (double)";
    case Operand::Kind::Sum:
      return "sum(" + std::to_string(o.large) + ", " + std::to_string(o.d) + ")";
  }
  return {};
}

// Turns a pool entry into an expression of the model, the large constant first in a sum.
std::uint32_t build(EvaluationTestModel& t, const Operand& o) {
  switch (o.kind) {
    case Operand::Kind::Int:
      return t.integer(o.i);
    case Operand::Kind::Double:
      return t.real(o.d);
    case Operand::Kind::Sum:
      return t.node(op::kSum, {t.real(o.large), t.real(o.d)});
  }
  return 0;
}

// Pairs of doubles near each other around several scales, the infinities,
// NaN, integers (with their reserved codes) and sums of a large and a small
// constant that come out small.
std::vector<Operand> comparisonPool() {
  std::vector<Operand> pool;
  // The steps around 1 and 1e6 lie on both sides of the tolerance. 1e6 against 1e6 + 2 differs by
  // 2 / 1000002, just under 2e-6, and counts as equal; 1e6 + 3 does not.
  for (double d : {0.0,
                   -0.0,
                   1.0,
                   1.0 + 1e-7,
                   1.0 + 1.5e-6,
                   1.0 + 2e-6,
                   1.0 + 2.5e-6,
                   1.0 + 3e-6,
                   1.0 - 1.5e-6,
                   -1.0,
                   1.5,
                   1e6,
                   1e6 + 1,
                   1e6 + 2,
                   1e6 + 3,
                   1e-7,
                   -1e-7,
                   2e-6,
                   3e-6,
                   kInf,
                   -kInf,
                   kNaN,
                   9223372036854775808.0,
                   1e300}) {
    pool.push_back({Operand::Kind::Double, 0, d, 0});
  }
  // 1000000 and 1000002 are distinct as integers, yet either one equals the other's double
  // counterpart within the tolerance.
  for (std::int64_t i : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{-1}, std::int64_t{1000000},
                         std::int64_t{1000002}, kIntPlusInfinity, kIntMinusInfinity, kIntUndefined}) {
    pool.push_back({Operand::Kind::Int, i, 0, 0});
  }
  // The sums come to 1.5, 0.25, 0, 3, about 0.001 and NaN, all tiny beside their constants apart
  // from the NaN.
  for (const auto& [large, small] : {std::pair{1e6, -999998.5}, std::pair{1e6, -999999.75}, std::pair{1e6, -1e6},
                                     std::pair{-1e6, 1e6 + 3}, std::pair{1e3, -999.999}, std::pair{1e6, kNaN}}) {
    pool.push_back({Operand::Kind::Sum, 0, small, large});
  }
  return pool;
}

// The accepted relative difference is 2e-6 of the largest of the magnitudes
// and 1; for eq, geq and leq the large constants of sum operands widen it,
// for neq, lt and gt they do not.
TEST(LogicalEvaluationTest, ComparisonsAreConsistentAndMatchTheirTolerance) {
  // The order fixes the meaning of six[0] to six[5] below, so the two must change together.
  const std::uint8_t codes[] = {op::kEq, op::kNeq, op::kGeq, op::kLeq, op::kGt, op::kLt};
  const std::vector<Operand> pool = comparisonPool();
  EvaluationTestModel t;
  std::vector<std::uint32_t> operands;
  for (const Operand& o : pool) operands.push_back(build(t, o));
  std::vector<std::vector<std::uint32_t>> comparisons;  // per pair, one per code
  for (std::uint32_t a : operands) {
    for (std::uint32_t b : operands) {
      std::vector<std::uint32_t> six;
      for (std::uint8_t code : codes) six.push_back(t.node(code, {a, b}));
      comparisons.push_back(six);
    }
  }
  BSolution& s = t.close();
  std::size_t k = 0;
  for (std::size_t ia = 0; ia < pool.size(); ++ia) {
    for (std::size_t ib = 0; ib < pool.size(); ++ib) {
      const Operand& a = pool[ia];
      const Operand& b = pool[ib];
      // The pairs were built row by row in this same order. The index moves on before the NaN case
      // can skip the rest of the body, which keeps both in step.
      const std::vector<std::uint32_t>& six = comparisons[k++];
      const std::int64_t eq = s.intValue(six[0]);
      const std::int64_t neq = s.intValue(six[1]);
      const std::int64_t geq = s.intValue(six[2]);
      const std::int64_t leq = s.intValue(six[3]);
      const std::int64_t gt = s.intValue(six[4]);
      const std::int64_t lt = s.intValue(six[5]);
      const std::string where = describe(a) + " against " + describe(b);
      // The sums' own values are the sum operator's business.
      const double x = s.doubleValue(operands[ia]);
      const double y = s.doubleValue(operands[ib]);
      // An undefined integer reads as NaN here, so this covers it as well as NaN constants and
      // sums. All six results must then be undefined, even neq.
      if (std::isnan(x) || std::isnan(y)) {
        for (std::int64_t v : {eq, neq, geq, leq, gt, lt}) EXPECT_EQ(v, kIntUndefined) << where;
        continue;
      }
      EXPECT_EQ(eq, geq & leq) << where;
      const bool scaled = a.kind == Operand::Kind::Sum || b.kind == Operand::Kind::Sum;
      // With a sum the complements can fail. sum(1e6, -999998.5) is 1.5, and against 1.0 the
      // difference 0.5 is 5e-7 of 1e6, so eq gives 1; it is a third of 1.5, so neq gives 1 too.
      if (!scaled) {  // without a sum operand the two groups are complements
        EXPECT_EQ(eq + neq, 1) << where;
        EXPECT_EQ(geq + lt, 1) << where;
        EXPECT_EQ(leq + gt, 1) << where;
      }
      bool equalScaled = false;  // the test of eq, geq and leq
      bool equalPlain = false;   // the test of neq, lt and gt
      if (a.kind == Operand::Kind::Int && b.kind == Operand::Kind::Int) {
        equalScaled = equalPlain = a.i == b.i;  // integers compare exactly
      } else {
        // Takes the larger magnitude of the two constants, since in one sum of the pool the small
        // constant is the bigger one. Other operands add nothing beyond the 1 already in plain.
        const auto constantScale = [](const Operand& o) {
          return o.kind == Operand::Kind::Sum ? std::max(std::fabs(o.large), std::fabs(o.d)) : 1.0;
        };
        const double plain = std::max({1.0, std::fabs(x), std::fabs(y)});
        const double scale = std::max({plain, constantScale(a), constantScale(b)});
        // x == y is needed for equal infinities, whose difference is NaN. An infinity against a
        // finite number gives infinity over infinity, also NaN, so the test fails and the two stay
        // distinct.
        equalScaled = x == y || std::fabs(x - y) / scale <= 2e-6;
        equalPlain = x == y || std::fabs(x - y) / plain <= 2e-6;
      }
      EXPECT_EQ(eq, equalScaled ? 1 : 0) << where;
      EXPECT_EQ(geq, x >= y || equalScaled ? 1 : 0) << where;
      EXPECT_EQ(leq, x <= y || equalScaled ? 1 : 0) << where;
      EXPECT_EQ(neq, equalPlain ? 0 : 1) << where;
      // A strict comparison needs the right order and a difference beyond the tolerance: 1 against
      // 1 + 1.5e-6 is not lt, although x < y holds.
      EXPECT_EQ(lt, x < y && !equalPlain ? 1 : 0) << where;
      EXPECT_EQ(gt, x > y && !equalPlain ? 1 : 0) << where;
    }
  }
}

}  // namespace
}  // namespace vorlan
