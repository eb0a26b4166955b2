// The view and arithmetic factories against the model layer's evaluator:
// the same expression over the same fixed operands gives the same value.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SModelEvaluation.h"
#include "model/OperatorCodes.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

namespace sfactory_evaluation_test {

using seval::EngineOperands;
using seval::Operand;
using seval::Timing;

// A random integer operand in [-6, 6], absent one time in five.
Operand factoryEvalRandomInteger(std::mt19937& rng) {
  std::uniform_int_distribution<int> value(-6, 6);
  std::uniform_int_distribution<int> coin(0, 4);
  if (coin(rng) == 0) return seval::absentInteger();
  return seval::integerOperand(value(rng));
}

const Timing kFactoryEvalTimings[] = {Timing::OpenOptional, Timing::OpenPresent, Timing::FixedFirst};

TEST(FactoryEvaluationViews, ShiftsAndDifferencesMatchTheModel) {
  std::mt19937 rng(20261229);
  std::uniform_int_distribution<std::int64_t> constant(-8, 8);
  for (int round = 0; round < 60; ++round) {
    const std::vector<Operand> ops = {factoryEvalRandomInteger(rng)};
    const std::int64_t c = constant(rng);
    const std::int64_t d = constant(rng);
    for (Timing timing : kFactoryEvalTimings) {
      // (x + c) + d
      EXPECT_TRUE(seval::sameIntegerValue(
          "(x + " + std::to_string(c) + ") + " + std::to_string(d), ops, timing,
          [c, d](SModel& m, const EngineOperands& v) {
            return m.createPlusConstantView(m.createPlusConstantView(v.integer(0), c), d);
          },
          [c, d](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) {
            return t.node(op::kSum, {t.node(op::kSum, {e[0], t.integer(c)}), t.integer(d)});
          }));
      // c - (d - x)
      EXPECT_TRUE(seval::sameIntegerValue(
          std::to_string(c) + " - (" + std::to_string(d) + " - x)", ops, timing,
          [c, d](SModel& m, const EngineOperands& v) {
            return m.createConstantMinus(m.createConstantMinus(v.integer(0), d), c);
          },
          [c, d](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) {
            return t.node(op::kSub, {t.integer(c), t.node(op::kSub, {t.integer(d), e[0]})});
          }));
    }
  }
}

// The harness itself: a wrong reference, or an engine result that is not
// decided, is reported.
TEST(FactoryEvaluationViews, TheHarnessReportsDisagreement) {
  const std::vector<Operand> ops = {seval::integerOperand(4)};
  const auto shift = [](SModel& m, const EngineOperands& v) { return m.createPlusConstantView(v.integer(0), 2); };
  EXPECT_TRUE(seval::sameIntegerValue("x + 2", ops, Timing::OpenOptional, shift,
                                      [](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) {
                                        return t.node(op::kSum, {e[0], t.integer(2)});
                                      }));
  EXPECT_FALSE(seval::sameIntegerValue("x + 2 against x + 3", ops, Timing::OpenOptional, shift,
                                       [](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) {
                                         return t.node(op::kSum, {e[0], t.integer(3)});
                                       }));
  // An absent operand: the engine's absent result matches the undefined sum.
  EXPECT_TRUE(seval::sameIntegerValue("absent + 2", {seval::absentInteger()}, Timing::OpenOptional, shift,
                                      [](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) {
                                        return t.node(op::kSum, {e[0], t.integer(2)});
                                      }));
  // A result left open (a fresh variable unrelated to the operand) fails.
  EXPECT_FALSE(seval::sameIntegerValue(
      "unrelated", ops, Timing::OpenOptional,
      [](SModel& m, const EngineOperands&) { return m.createIntegerVar(true, 0, 10); },
      [](EvaluationTestModel&, const std::vector<std::uint32_t>& e) { return e[0]; }));
}

}  // namespace sfactory_evaluation_test

}  // namespace vorlan
