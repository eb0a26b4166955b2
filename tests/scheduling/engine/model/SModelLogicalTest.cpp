// The connective factories: the boolean check, every decided answer, the
// negation views, the operand scan of the n-ary or and and, and the values
// of what they answer against the model layer's evaluator.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../SModelEvaluation.h"
#include "model/OperatorCodes.h"
#include "scheduling/engine/SFactoryAnswerText.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::sfactorytest {

using LogicPair = std::pair<std::string, std::string>;

// The whole message is rebuilt here, the operand's own printed form included, so the comparison
// below fails on any change of wording or on a message that prints another operand.
std::string logicNotBoolean(const SIntegerVar* x) {
  return "error: Variable " + x->print(true) + " is not boolean whereas it should be.";
}

// x ranges over 0..2 and is the one operand that is not boolean, on either side of the binary
// calls. The check has to come before the shortcuts: without it createOr(x, x) could answer x as
// the "same operand" case, and a set of one could hand x straight back.
TEST(SModelLogicalTest, NonBooleanOperandsAreRefusedFirst) {
  SModel m;
  SIntegerVar* x = intVar(m, false, 0, 2);
  SIntegerVar* b = boolVar(m, false, 0, 1);
  // Counted after x and b exist, so the comparison at the end sees just what the refused calls
  // would have added.
  const std::size_t objectsBefore = m.objects.size();
  const std::vector<std::pair<const char*, std::function<SIntegerVar*()>>> calls = {
      {"not", [&] { return m.createNot(x); }},
      {"or same", [&] { return m.createOr(x, x); }},
      {"or second", [&] { return m.createOr(b, x); }},
      {"xor", [&] { return m.createXor(x, b); }},
      {"and same", [&] { return m.createAnd(x, x); }},
      {"set or", [&] { return m.createSetOr({b, x}); }},
      {"set and of one", [&] { return m.createSetAnd({x}); }},
  };
  for (const auto& entry : calls) {
    const auto& call = entry.second;
    // The factory runs inside the lambda, so that answerOrError sees the error it raises. Calling
    // it outside would end the test instead of giving a text to compare.
    EXPECT_EQ(answerOrError([&] { return integerAnswer(m, call()); }), logicNotBoolean(x)) << entry.first;
  }
  // A refusal leaves nothing behind: after seven failed calls the model still holds the same
  // number of objects.
  EXPECT_EQ(m.objects.size(), objectsBefore);
}

TEST(SModelLogicalTest, NotTable) {
  const std::vector<AnswerCase> cases = {
      {"double negation", [](SModel& m) {
         // Negating the view has to lead back to b itself and not to a view of a view, so the
         // second half of the text names the variable. Since b is optional and open, neither
         // answer can be a constant.
         auto* b = boolVar(m, true, 0, 1);
         SIntegerVar* n = m.createNot(b);
         return LogicPair{integerAnswer(m, n) + " / " + integerAnswer(m, m.createNot(n)),
                          "view !" + name(b) + " / var " + name(b)};
       }},
      {"absent", [](SModel& m) { return LogicPair{integerAnswer(m, m.createNot(absentBoolVar(m))), "absent"}; }},
      {"optional fixed at 1", [](SModel& m) {
         // An optional operand fixed at 1 cannot become a plain constant, because it may still
         // turn out absent. The expected text therefore ties the value 1 - 1 = 0 to b, while the
         // present operand at 0 in the next row does give "const 1".
         auto* b = boolVar(m, true, 1, 1);
         return LogicPair{integerAnswer(m, m.createNot(b)), optionalText(b, 0)};
       }},
      {"present fixed at 0", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createNot(boolVar(m, false, 0, 0))), "const 1"};
       }},
      {"range variable over 0..1", [](SModel& m) {
         // An integer variable passes as boolean when its range lies within 0..1. Its negation is
         // then 1 - x, so it is compared with the answer of createConstantMinus(x, 1) on the same
         // variable instead of a literal text.
         auto* x = intVar(m, false, 0, 1);
         SIntegerVar* n = m.createNot(x);
         SIntegerVar* viaMinus = m.createConstantMinus(x, 1);
         return LogicPair{integerAnswer(m, n), integerAnswer(m, viaMinus)};
       }},
  };
  checkAnswerTable(cases);
}

TEST(SModelLogicalTest, BinaryConnectivesTable) {
  const std::vector<AnswerCase> cases = {
      {"or same", [](SModel& m) {
         auto* b = boolVar(m, true, 0, 1);
         return LogicPair{integerAnswer(m, m.createOr(b, b)), "var " + name(b)};
       }},
      {"or x at 1", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createOr(boolVar(m, false, 1, 1), boolVar(m, false, 0, 1))), "const 1"};
       }},
      {"or y at 1", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createOr(boolVar(m, false, 0, 1), boolVar(m, false, 1, 1))), "const 1"};
       }},
      {"or both at 0", [](SModel& m) {
         // One operand is an integer variable with range 0..0, mixed with a boolean one: the
         // shortcut looks at the fixed value, not at the way the variable was created.
         return LogicPair{integerAnswer(m, m.createOr(boolVar(m, false, 0, 0), intVar(m, false, 0, 0))), "const 0"};
       }},
      {"or one at 0 is built", [](SModel& m) {
         // A present 0 is neutral for an or, yet the binary form does not reduce to its other
         // operand and builds the expression. createSetOr behaves differently on a like pair, see
         // "or false and one optional" in the set table.
         return LogicPair{answerOrError([&] { return integerAnswer(m, m.createOr(boolVar(m, false, 0, 0), boolVar(m, true, 0, 1))); }),
                          std::string("SBoolBinaryOrExpr")};
       }},
      {"or optional at 1 is built", [](SModel& m) {
         // A 1 decides the or only when its operand is present. Here the operand may be absent, so
         // answering "const 1" would lose that case and the expression is built.
         return LogicPair{answerOrError([&] { return integerAnswer(m, m.createOr(boolVar(m, true, 1, 1), boolVar(m, false, 0, 1))); }),
                          std::string("SBoolBinaryOrExpr")};
       }},
      {"xor 1 0", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createXor(boolVar(m, false, 1, 1), boolVar(m, false, 0, 0))), "const 1"};
       }},
      {"xor 0 1", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createXor(boolVar(m, false, 0, 0), boolVar(m, false, 1, 1))), "const 1"};
       }},
      {"xor 0 0", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createXor(boolVar(m, false, 0, 0), boolVar(m, false, 0, 0))), "const 0"};
       }},
      {"xor 1 1", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createXor(boolVar(m, false, 1, 1), intVar(m, false, 1, 1))), "const 0"};
       }},
      {"xor same has no rule", [](SModel& m) {
         // Unlike or and and, which answer b for two equal operands, xor goes on to build its
         // expression even when both operands are the same variable.
         auto* b = boolVar(m, true, 0, 1);
         return LogicPair{answerOrError([&] { return integerAnswer(m, m.createXor(b, b)); }), std::string("SBoolBinaryXorExpr")};
       }},
      {"and same", [](SModel& m) {
         auto* b = boolVar(m, false, 0, 1);
         return LogicPair{integerAnswer(m, m.createAnd(b, b)), "var " + name(b)};
       }},
      {"and both at 1", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createAnd(boolVar(m, false, 1, 1), boolVar(m, false, 1, 1))), "const 1"};
       }},
      {"and x at 0", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createAnd(boolVar(m, false, 0, 0), boolVar(m, false, 0, 1))), "const 0"};
       }},
      {"and y at 0", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createAnd(boolVar(m, false, 0, 1), boolVar(m, false, 0, 0))), "const 0"};
       }},
      {"and one at 1 is built", [](SModel& m) {
         // The mirror of the or with one operand at 0: a present 1 is neutral for and, but the
         // binary form still builds the expression.
         return LogicPair{answerOrError([&] { return integerAnswer(m, m.createAnd(boolVar(m, false, 1, 1), boolVar(m, false, 0, 1))); }),
                          std::string("SBoolBinaryAndExpr")};
       }},
  };
  checkAnswerTable(cases);
}

TEST(SModelLogicalTest, SetConnectivesTable) {
  const std::vector<AnswerCase> cases = {
      {"or of none", [](SModel& m) { return LogicPair{integerAnswer(m, m.createSetOr({})), "absent"}; }},
      {"or of one absent", [](SModel& m) {
         // A set of one gives back its operand unchanged, even an absent one, so the text names
         // the variable. Two absent operands, a few rows below, give the text "absent" instead.
         auto* a = absentBoolVar(m);
         return LogicPair{integerAnswer(m, m.createSetOr({a})), "var " + name(a)};
       }},
      {"or false and one optional", [](SModel& m) {
         // The present 0 keeps the result present whatever happens to q: it is q's value when q is
         // present and 0 when q is absent. That is why q is paired with the default 0 and not
         // returned alone.
         auto* q = boolVar(m, true, 0, 1);
         return LogicPair{integerAnswer(m, m.createSetOr({boolVar(m, false, 0, 0), q})), "SIntegerValueExpr(" + name(q) + ",0)"};
       }},
      {"or false and two optional", [](SModel& m) {
         // With two optional operands left open, no single operand plus a default can state the
         // answer, so the n-ary expression is needed.
         return LogicPair{answerOrError([&] {
                            return integerAnswer(m, m.createSetOr({boolVar(m, false, 0, 0), boolVar(m, true, 0, 1), boolVar(m, true, 0, 1)}));
                          }),
                          std::string("SBoolSetOrExpr")};
       }},
      {"or two false", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createSetOr({boolVar(m, false, 0, 0), boolVar(m, false, 0, 0)})), "const 0"};
       }},
      {"or true after undecided", [](SModel& m) {
         // The deciding operand comes last on purpose: the scan may not settle for an expression
         // after two undecided operands, because the present 1 at the end still decides the whole
         // or.
         return LogicPair{integerAnswer(m, m.createSetOr({boolVar(m, true, 0, 1), boolVar(m, true, 0, 1), boolVar(m, false, 1, 1)})),
                          "const 1"};
       }},
      {"or absent only", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createSetOr({absentBoolVar(m), absentBoolVar(m)})), "absent"};
       }},
      {"or absent and one optional", [](SModel& m) {
         // Nothing present remains beside q, so the result is absent exactly when q is, and q
         // itself is the answer without a default. Compare {0, q}, where the present 0 forces one.
         auto* q = boolVar(m, true, 0, 1);
         return LogicPair{integerAnswer(m, m.createSetOr({absentBoolVar(m), q})), "var " + name(q)};
       }},
      {"or absent dropped, false and present kept", [](SModel& m) {
         // Dropping the absent operand and the neutral 0 leaves p alone. As p is present, a
         // default for its absence would never be used, so p is returned as it is.
         auto* p = boolVar(m, false, 0, 1);
         return LogicPair{integerAnswer(m, m.createSetOr({absentBoolVar(m), boolVar(m, false, 0, 0), p})),
                          "var " + name(p)};
       }},
      {"and of none", [](SModel& m) { return LogicPair{integerAnswer(m, m.createSetAnd({})), "absent"}; }},
      {"and true and absent", [](SModel& m) {
         // An absent operand counts as missing: it neither makes the result absent nor blocks the
         // answer, and the present 1 alone gives 1.
         return LogicPair{integerAnswer(m, m.createSetAnd({boolVar(m, false, 1, 1), absentBoolVar(m)})), "const 1"};
       }},
      {"and false decides", [](SModel& m) {
         return LogicPair{integerAnswer(m, m.createSetAnd({boolVar(m, true, 0, 1), boolVar(m, false, 0, 0)})), "const 0"};
       }},
      {"and true and one optional", [](SModel& m) {
         // The default is now 1, the neutral value of and. The open operand stands before the
         // fixed one here, the reverse of the or case, so the answer cannot depend on operand
         // order.
         auto* q = boolVar(m, true, 0, 1);
         return LogicPair{integerAnswer(m, m.createSetAnd({q, boolVar(m, false, 1, 1)})), "SIntegerValueExpr(" + name(q) + ",1)"};
       }},
      {"and two open", [](SModel& m) {
         return LogicPair{answerOrError([&] { return integerAnswer(m, m.createSetAnd({boolVar(m, true, 0, 1), boolVar(m, false, 0, 1)})); }),
                          std::string("SBoolSetAndExpr")};
       }},
  };
  checkAnswerTable(cases);
}

}  // namespace vorlan::sfactorytest

namespace vorlan {

namespace smodel_logical_test {

using seval::EngineOperands;
using seval::Operand;
using seval::Timing;

// Takes one draw from the shared generator for each operand, so adding or removing a call shifts
// all the values drawn after it.
Operand logicEvalBoolean(std::mt19937& rng) { return seval::booleanOperand(std::uniform_int_distribution<int>(0, 1)(rng) == 1); }

// The negation is a view whatever its operand's state when built. An
// absent boolean has no counterpart in the model layer (its undefined value
// is an integer, which the model's not refuses); the tables above cover it.
TEST(SModelLogicalEvaluation, NegationMatchesTheModel) {
  // Both boolean values are tried under each timing. Index 0 means the same operand on both sides:
  // v.integer(0) for the engine, e[0] for the model layer.
  for (int x = 0; x <= 1; ++x) {
    const std::vector<Operand> ops = {seval::booleanOperand(x == 1)};
    for (Timing timing : seval::kAllTimings) {
      EXPECT_TRUE(seval::sameIntegerValue(
          "!x", ops, timing, [](SModel& m, const EngineOperands& v) { return m.createNot(v.integer(0)); },
          [](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) { return t.node(op::kNot, {e[0]}); }));
    }
  }
}

// The binary and n-ary connectives over present operands fixed before the
// factory runs, where every answer is decided without an expression (the
// expressions over open operands have their own oracles); the n-ary forms
// read an absent operand as missing while
// the model layer's connectives make the whole value undefined, so absent
// operands have no counterpart there.
TEST(SModelLogicalEvaluation, FixedConnectivesMatchTheModel) {
  using E = const EngineOperands&;
  using R = const std::vector<std::uint32_t>&;
  // Ties an engine factory to the operator code of its model layer node. The two must name the
  // same connective, or the comparison would set two different functions against each other.
  struct Case {
    const char* name;
    std::uint8_t code;
    std::function<SVar*(SModel&, E)> engine;
  };
  const std::vector<Case> binary = {
      {"x or y", op::kOr, [](SModel& m, E v) { return m.createOr(v.integer(0), v.integer(1)); }},
      {"x xor y", op::kXor, [](SModel& m, E v) { return m.createXor(v.integer(0), v.integer(1)); }},
      {"x and y", op::kAnd, [](SModel& m, E v) { return m.createAnd(v.integer(0), v.integer(1)); }},
  };
  for (const Case& c : binary) {
    for (int x = 0; x <= 1; ++x) {
      for (int y = 0; y <= 1; ++y) {
        const std::vector<Operand> ops = {seval::booleanOperand(x == 1), seval::booleanOperand(y == 1)};
        const std::uint8_t code = c.code;
        EXPECT_TRUE(seval::sameIntegerValue(c.name, ops, Timing::FixedFirst, c.engine,
                                            [code](EvaluationTestModel& t, R e) { return t.node(code, {e[0], e[1]}); }));
      }
    }
  }
  // The fixed seed makes the engine's sequence the same on each run. The values drawn through
  // uniform_int_distribution may still differ between standard libraries, so no expectation here
  // relies on a particular draw.
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    // At least two operands, because the empty set answers absent and a set of one returns its
    // operand; neither would exercise the scan.
    const int n = std::uniform_int_distribution<int>(2, 4)(rng);
    std::vector<Operand> ops;
    for (int i = 0; i < n; ++i) ops.push_back(logicEvalBoolean(rng));
    // Looks the operands up in v at each call rather than keeping pointers, since v arrives
    // together with the model the factory runs on. The order follows the indices, as it does in e.
    const auto all = [n](E v) {
      std::vector<SIntegerVar*> xs;
      for (int i = 0; i < n; ++i) xs.push_back(v.integer(static_cast<std::size_t>(i)));
      return xs;
    };
    EXPECT_TRUE(seval::sameIntegerValue(
        "or over all", ops, Timing::FixedFirst, [all](SModel& m, E v) { return m.createSetOr(all(v)); },
        [](EvaluationTestModel& t, R e) { return t.node(op::kOr, e); }));
    EXPECT_TRUE(seval::sameIntegerValue(
        "and over all", ops, Timing::FixedFirst, [all](SModel& m, E v) { return m.createSetAnd(all(v)); },
        [](EvaluationTestModel& t, R e) { return t.node(op::kAnd, e); }));
  }
}

}  // namespace smodel_logical_test

}  // namespace vorlan
