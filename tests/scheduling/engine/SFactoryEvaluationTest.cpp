// The view and arithmetic factories against the model layer's evaluator:
// the same expression over the same fixed operands gives the same value.
//
// Left out, for want of a model counterpart: the presence of an integer
// (the model's presence reads intervals only), the value-or-default of an
// optional integer (no model operator gives a default for an undefined
// value), and the integer-to-float conversion; the float expressions this
// engine does not build yet are refused by their factories and tested there.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SModelEvaluation.h"
#include "model/OperatorCodes.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace sfactory_evaluation_test {

using seval::EngineOperands;
using seval::Operand;
using seval::Timing;

TEST(FactoryEvaluationViews, ShiftsAndDifferencesMatchTheModel) {
  std::mt19937 rng(20261229);
  std::uniform_int_distribution<std::int64_t> constant(-8, 8);
  for (int round = 0; round < 60; ++round) {
    const std::vector<Operand> ops = {seval::randomSmallInteger(rng)};
    const std::int64_t c = constant(rng);
    const std::int64_t d = constant(rng);
    for (Timing timing : seval::kAllTimings) {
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

// A factory over integer operands and its model-layer counterpart.
struct FactoryEvalCase {
  const char* name;
  int arity;
  seval::EngineBuild engine;
  seval::ReferenceBuild reference;
};

std::uint32_t factoryEvalNode(EvaluationTestModel& t, std::uint8_t code, std::vector<std::uint32_t> operands) {
  return t.node(code, operands);
}

// Integer factories with constants drawn from [-8, 8] for each round.
std::vector<FactoryEvalCase> factoryEvalIntegerCases(std::int64_t c) {
  using E = const EngineOperands&;
  using R = const std::vector<std::uint32_t>&;
  return {
      {"abs", 1, [](SModel& m, E v) { return m.createAbs(v.integer(0)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kAbs, {e[0]}); }},
      {"square", 1, [](SModel& m, E v) { return m.createSquare(v.integer(0)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kProd, {e[0], e[0]}); }},
      {"minus", 1, [](SModel& m, E v) { return m.createMinus(v.integer(0)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kSub, {t.integer(0), e[0]}); }},
      {"plus constant", 1, [c](SModel& m, E v) { return m.createPlusConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kSum, {e[0], t.integer(c)}); }},
      {"times constant", 1, [c](SModel& m, E v) { return m.createTimesConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kProd, {e[0], t.integer(c)}); }},
      {"min constant", 1, [c](SModel& m, E v) { return m.createMinConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kMin, {e[0], t.integer(c)}); }},
      {"max constant", 1, [c](SModel& m, E v) { return m.createMaxConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kMax, {e[0], t.integer(c)}); }},
      {"modulo constant", 1, [c](SModel& m, E v) { return m.createModuloConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kMod, {e[0], t.integer(c)}); }},
      {"plus", 2, [](SModel& m, E v) { return m.createPlus(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kSum, {e[0], e[1]}); }},
      {"plus of a shift", 2,
       [c](SModel& m, E v) { return m.createPlus(m.createPlusConstant(v.integer(0), c), v.integer(1)); },
       [c](EvaluationTestModel& t, R e) {
         return factoryEvalNode(t, op::kSum, {factoryEvalNode(t, op::kSum, {e[0], t.integer(c)}), e[1]});
       }},
      {"times", 2, [](SModel& m, E v) { return m.createTimes(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kProd, {e[0], e[1]}); }},
      {"times itself", 1, [](SModel& m, E v) { return m.createTimes(v.integer(0), v.integer(0)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kProd, {e[0], e[0]}); }},
      {"min", 2, [](SModel& m, E v) { return m.createMin(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kMin, {e[0], e[1]}); }},
      {"max", 2, [](SModel& m, E v) { return m.createMax(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kMax, {e[0], e[1]}); }},
      {"modulo", 2, [](SModel& m, E v) { return m.createModulo(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kMod, {e[0], e[1]}); }},
  };
}

TEST(FactoryEvaluationArithmetic, IntegerFactoriesMatchTheModel) {
  std::mt19937 rng(7031);
  std::uniform_int_distribution<std::int64_t> constant(-8, 8);
  for (int round = 0; round < 40; ++round) {
    const std::int64_t c = constant(rng);
    for (const FactoryEvalCase& k : factoryEvalIntegerCases(c)) {
      std::vector<Operand> ops;
      for (int i = 0; i < k.arity; ++i) ops.push_back(seval::randomSmallInteger(rng));
      const std::string name = std::string(k.name) + " c=" + std::to_string(c);
      for (Timing timing : seval::kAllTimings) {
        EXPECT_TRUE(seval::sameIntegerValue(name, ops, timing, k.engine, k.reference));
      }
    }
  }
}

// Operands at and near the infinities: saturation must agree with the
// model's (a finite result past the range is the infinity of its sign).
TEST(FactoryEvaluationArithmetic, ValuesNearTheInfinitiesMatchTheModel) {
  const std::int64_t big = kIntPlusInfinity - 1;
  const std::int64_t values[] = {kIntPlusInfinity, big, std::int64_t{1} << 62, -(std::int64_t{1} << 62), -big,
                                 kIntMinusInfinity, 3, -2};
  const std::int64_t constants[] = {2, -3};
  for (std::int64_t c : constants) {
    for (const FactoryEvalCase& k : factoryEvalIntegerCases(c)) {
      const std::string name(k.name);
      // The one-operand factories answer views or constants here. The
      // remainder's model counterpart reads the infinities as numbers, and
      // the expressions built for squares, sums and products of two
      // variables saturate in their own propagation: not part of this check.
      if (k.arity != 1 || name.find("modulo") != std::string::npos || name.find("square") != std::string::npos ||
          name.find("times itself") != std::string::npos) {
        continue;
      }
      for (std::int64_t a : values) {
        const std::vector<Operand> ops = {seval::integerOperand(a)};
        for (Timing timing : seval::kAllTimings) {
          EXPECT_TRUE(seval::sameIntegerValue(name + " c=" + std::to_string(c), ops, timing, k.engine, k.reference));
        }
      }
    }
  }
}

// The start, end and length of an interval, and sums over them that the
// view rules rewrite. An absent interval gives undefined readers.
TEST(FactoryEvaluationArithmetic, IntervalReadersAndTheirSumsMatchTheModel) {
  std::mt19937 rng(1229);
  std::uniform_int_distribution<std::int64_t> start(-6, 6);
  std::uniform_int_distribution<std::int64_t> length(0, 6);
  std::uniform_int_distribution<std::int64_t> constant(-8, 8);
  std::uniform_int_distribution<int> coin(0, 4);
  using E = const EngineOperands&;
  using R = const std::vector<std::uint32_t>&;
  for (int round = 0; round < 60; ++round) {
    const std::int64_t s = start(rng);
    const Operand a = coin(rng) == 0 ? seval::absentInterval() : seval::intervalOperand(s, s + length(rng));
    const std::int64_t c = constant(rng);
    const FactoryEvalCase cases[] = {
        {"start", 1, [](SModel& m, E v) { return m.createIntervalStart(v.interval(0)); },
         [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kStart, {e[0]}); }},
        {"end", 1, [](SModel& m, E v) { return m.createIntervalEnd(v.interval(0)); },
         [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kEnd, {e[0]}); }},
        {"length", 1, [](SModel& m, E v) { return m.createIntervalLength(v.interval(0)); },
         [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kLength, {e[0]}); }},
        {"start + c", 1, [c](SModel& m, E v) { return m.createPlusConstant(m.createIntervalStart(v.interval(0)), c); },
         [c](EvaluationTestModel& t, R e) {
           return factoryEvalNode(t, op::kSum, {factoryEvalNode(t, op::kStart, {e[0]}), t.integer(c)});
         }},
        {"c - start", 1, [c](SModel& m, E v) { return m.createConstantMinus(m.createIntervalStart(v.interval(0)), c); },
         [c](EvaluationTestModel& t, R e) {
           return factoryEvalNode(t, op::kSub, {t.integer(c), factoryEvalNode(t, op::kStart, {e[0]})});
         }},
        {"start + length", 1,
         [](SModel& m, E v) {
           return m.createPlus(m.createIntervalStart(v.interval(0)), m.createIntervalLength(v.interval(0)));
         },
         [](EvaluationTestModel& t, R e) {
           return factoryEvalNode(t, op::kSum,
                                  {factoryEvalNode(t, op::kStart, {e[0]}), factoryEvalNode(t, op::kLength, {e[0]})});
         }},
        {"end + (c - length)", 1,
         [c](SModel& m, E v) {
           return m.createPlus(m.createIntervalEnd(v.interval(0)),
                               m.createConstantMinus(m.createIntervalLength(v.interval(0)), c));
         },
         [c](EvaluationTestModel& t, R e) {
           return factoryEvalNode(
               t, op::kSum,
               {factoryEvalNode(t, op::kEnd, {e[0]}),
                factoryEvalNode(t, op::kSub, {t.integer(c), factoryEvalNode(t, op::kLength, {e[0]})})});
         }},
    };
    for (const FactoryEvalCase& k : cases) {
      for (Timing timing : seval::kAllTimings) {
        EXPECT_TRUE(seval::sameIntegerValue(std::string(k.name) + " c=" + std::to_string(c), {a}, timing, k.engine,
                                            k.reference));
      }
    }
  }
}

// Float views: shifts, scalings and the fixed-divisor quotient. The binary
// float expressions are not built by this engine yet, so only the view
// forms take part (the quotient with its divisor fixed first).
TEST(FactoryEvaluationArithmetic, FloatViewsMatchTheModel) {
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> value(-12, 12);
  std::uniform_int_distribution<int> coin(0, 4);
  using E = const EngineOperands&;
  using R = const std::vector<std::uint32_t>&;
  for (int round = 0; round < 60; ++round) {
    const Operand x = coin(rng) == 0 ? seval::absentFloat() : seval::floatOperand(value(rng) / 4.0);
    const double c = value(rng) / 2.0;
    const double divisor = value(rng) == 0 ? 2.0 : value(rng) / 2.0;
    const FactoryEvalCase cases[] = {
        {"x + c", 1, [c](SModel& m, E v) { return m.createFloatPlusConstant(v.real(0), c); },
         [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kSum, {e[0], t.real(c)}); }},
        {"x * c", 1, [c](SModel& m, E v) { return m.createFloatTimesConstant(v.real(0), c); },
         [c](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kProd, {e[0], t.real(c)}); }},
        {"pow(x, 1)", 1, [](SModel& m, E v) { return m.createPow(v.real(0), 1.0); },
         [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kPow, {e[0], t.real(1.0)}); }},
    };
    for (const FactoryEvalCase& k : cases) {
      for (Timing timing : seval::kAllTimings) {
        EXPECT_TRUE(seval::sameFloatValue(std::string(k.name) + " c=" + std::to_string(c), {x}, timing, k.engine,
                                          k.reference));
      }
    }
    if (divisor != 0.0) {
      EXPECT_TRUE(seval::sameFloatValue(
          "x / y", {x, seval::floatOperand(divisor)}, Timing::OpenOptional,
          [divisor](SModel& m, E v) {
            // Only the divisor is fixed when the factory runs.
            v.real(1)->setPresent();
            v.real(1)->setRange(divisor, divisor);
            return m.createFloatDivide(v.real(0), v.real(1));
          },
          [](EvaluationTestModel& t, R e) { return factoryEvalNode(t, op::kDiv, {e[0], e[1]}); }));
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
