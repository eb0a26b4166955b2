// Test support for the comparison, logical and interval factories: a short
// text for what a factory answered (the absent singleton, a memoised
// constant, a view, an expression's class with its operands, a new
// variable), so that tables of cases compare one string per call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"
#include "scheduling/expressions/bool/SBoolEnumEqExprs.h"
#include "scheduling/expressions/bool/SBoolConnectiveExprs.h"
#include "scheduling/expressions/bool/SBoolExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerSumBoolConstExpr.h"
#include "scheduling/expressions/interval/SIntervalBoolExprs.h"
#include "scheduling/expressions/interval/SIntervalHullExpr.h"
#include "scheduling/expressions/interval/SIntervalIntersectionExprs.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"

namespace vorlan::sfactorytest {

inline std::string name(const SObject* object) { return object->print(false); }

// Operands. An absent one is made absent while the model is still built.
inline SIntegerVar* intVar(SModel& m, bool optional, std::int64_t lo, std::int64_t hi) {
  return m.createIntegerVar(optional, lo, hi);
}
inline SIntegerVar* absentIntVar(SModel& m) {
  SIntegerVar* x = m.createIntegerVar(true, 0, 5);
  x->setAbsent();
  return x;
}
inline SIntegerVar* enumVar(SModel& m, bool optional, std::int64_t lo, std::int64_t hi) {
  return m.createEnumVar(optional, lo, hi);
}
inline SIntegerVar* boolVar(SModel& m, bool optional, std::int64_t lo, std::int64_t hi) {
  return m.createBoolVar(optional, lo, hi);
}
inline SIntegerVar* absentBoolVar(SModel& m) {
  SIntegerVar* x = m.createBoolVar(true, 0, 1);
  x->setAbsent();
  return x;
}
inline SFloatVar* floatVar(SModel& m, bool optional, double lo, double hi) {
  return m.createFloatVar(optional, lo, hi);
}
inline SFloatVar* absentFloatVar(SModel& m) {
  SFloatVar* x = m.createFloatVar(true, 0, 5);
  x->setAbsent();
  return x;
}
// An interval with start [s0, s1], end [e0, e1] and any length that fits.
inline SIntervalVar* itv(SModel& m, bool optional, std::int64_t s0, std::int64_t s1, std::int64_t e0,
                         std::int64_t e1) {
  return m.createIntervalVar(optional, s0, s1, e0, e1, 0, kSPlusInf);
}
inline SIntervalVar* absentItv(SModel& m) {
  SIntervalVar* a = m.createIntervalVar(true, 0, 10, 0, 10, 0, 10);
  a->setAbsent();
  return a;
}
// Text of the optional constant of an open operand.
inline std::string optionalText(const SObject* operand, std::int64_t v) {
  return "view optional(" + name(operand) + "," + std::to_string(v) + ")";
}

// "SClass(operand,constant)" for the expressions these factories build.
inline std::string expressionText(const SExpr* e) {
  if (auto* p = dynamic_cast<const SBoolIntegerEqCstExpr*>(e))
    return "SBoolIntegerEqCstExpr(" + name(p->x) + "," + std::to_string(p->c) + ")";
  if (auto* p = dynamic_cast<const SBoolIntegerLeCstExpr*>(e))
    return "SBoolIntegerLeCstExpr(" + name(p->x) + "," + std::to_string(p->c) + ")";
  if (auto* p = dynamic_cast<const SBoolIntegerGeCstExpr*>(e))
    return "SBoolIntegerGeCstExpr(" + name(p->x) + "," + std::to_string(p->c) + ")";
  if (auto* p = dynamic_cast<const SBoolEnumEqCstExpr*>(e))
    return "SBoolEnumEqCstExpr(" + name(p->x) + "," + std::to_string(p->c) + ")";
  if (auto* p = dynamic_cast<const SBoolFloatLeCstExpr*>(e)) return "SBoolFloatLeCstExpr(" + name(p->x) + ")";
  if (auto* p = dynamic_cast<const SBoolFloatGeCstExpr*>(e)) return "SBoolFloatGeCstExpr(" + name(p->x) + ")";
  if (auto* p = dynamic_cast<const SBoolBinaryIntegerEqExpr*>(e))
    return "SBoolBinaryIntegerEqExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SBoolBinaryIntegerEnumEqExpr*>(e))
    return "SBoolBinaryIntegerEnumEqExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SBoolEnumIntegerEqExpr*>(e))
    return "SBoolEnumIntegerEqExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SBoolBinaryIntegerLeExpr*>(e))
    return "SBoolBinaryIntegerLeExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SBoolBinaryIntegerLtExpr*>(e))
    return "SBoolBinaryIntegerLtExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SBoolBinaryFloatEqExpr*>(e))
    return "SBoolBinaryFloatEqExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SBoolBinaryFloatLeExpr*>(e))
    return "SBoolBinaryFloatLeExpr(" + name(p->x) + "," + name(p->y) + ")";
  if (auto* p = dynamic_cast<const SIntegerValueExpr*>(e))
    return "SIntegerValueExpr(" + name(p->x) + "," + std::to_string(p->d) + ")";
  if (auto* p = dynamic_cast<const SIntervalHullExpr*>(e)) {
    std::string text = "SIntervalHullExpr(";
    for (std::size_t i = 0; i < p->members.size(); ++i) text += (i == 0 ? "" : ",") + name(p->members[i]);
    return text + ")";
  }
  // The connectives and the interval expressions: their class alone.
  if (dynamic_cast<const SBoolBinaryOrExpr*>(e)) return "SBoolBinaryOrExpr";
  if (dynamic_cast<const SBoolBinaryXorExpr*>(e)) return "SBoolBinaryXorExpr";
  if (dynamic_cast<const SBoolBinaryAndExpr*>(e)) return "SBoolBinaryAndExpr";
  if (dynamic_cast<const SBoolSetOrExpr*>(e)) return "SBoolSetOrExpr";
  if (dynamic_cast<const SBoolSetAndExpr*>(e)) return "SBoolSetAndExpr";
  if (dynamic_cast<const SBoolBinaryIntervalEqExpr*>(e)) return "SBoolBinaryIntervalEqExpr";
  if (dynamic_cast<const SBoolIntervalContainsCstExpr*>(e)) return "SBoolIntervalContainsCstExpr";
  if (dynamic_cast<const SBoolIntervalContainsIntegerExpr*>(e)) return "SBoolIntervalContainsIntegerExpr";
  if (dynamic_cast<const SBoolIntervalContainsIntervalExpr*>(e)) return "SBoolIntervalContainsIntervalExpr";
  if (dynamic_cast<const SIntegerIntervalOverlapExpr*>(e)) return "SIntegerIntervalOverlapExpr";
  if (dynamic_cast<const SIntegerIntervalOverlapCstExpr*>(e)) return "SIntegerIntervalOverlapCstExpr";
  if (dynamic_cast<const SIntervalIntersectionCstExpr*>(e)) return "SIntervalIntersectionCstExpr";
  if (dynamic_cast<const SIntervalIntersectionExpr*>(e)) return "SIntervalIntersectionExpr";
  if (dynamic_cast<const SIntegerAtCstFunctionExpr*>(e)) return "SIntegerAtCstFunctionExpr";
  if (dynamic_cast<const SIntegerSumBoolSetExpr*>(e)) return "SIntegerSumBoolConstExpr<SSetVar*>";
  if (dynamic_cast<const SIntegerSumBoolListExpr*>(e)) return "SIntegerSumBoolConstExpr<SListVar*>";
  return "other expression";
}

// The text of an integer answer. An expression's result must be the last
// entry of the model's constraints list and be defined by it.
inline std::string integerAnswer(SModel& m, SIntegerVar* v) {
  if (v == m.absentInteger) return "absent";
  if (v->kind() == SIntegerKind::Constant) {
    const std::int64_t value = v->getMin();
    return (v == m.getIntegerConstant(value) ? "const " : "unmemoised const ") + std::to_string(value);
  }
  if (SExpr* e = v->definingExpression()) {
    const bool registered = !m.constraints.empty() && m.constraints.back() == e && e->resultVar() == v;
    return (registered ? "" : "unregistered ") + expressionText(e);
  }
  if (v->kind() == SIntegerKind::View) return "view " + v->print(false);
  return "var " + v->print(false);
}

inline std::string intervalAnswer(SModel& m, SIntervalVar* a) {
  if (a == m.absentInterval) return "absent interval";
  if (SExpr* e = a->definingExpression()) {
    const bool registered = !m.constraints.empty() && m.constraints.back() == e && e->resultVar() == a;
    return (registered ? "" : "unregistered ") + expressionText(e);
  }
  return "interval " + a->print(false) + " {" + a->domain.toString() + "}";
}

// Runs a factory call; a refusal or modelling error becomes "error: " and
// its message.
inline std::string answerOrError(const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const SError& error) {
    return std::string("error: ") + error.what();
  }
}

inline std::string refusal(const std::string& className) {
  return "error: " + className + " is not available in the scheduling engine.";
}

// One row of a factory table: builds its operands in a fresh model, calls
// the factory and answers {what came back, what should}.
struct AnswerCase {
  const char* label;
  std::function<std::pair<std::string, std::string>(SModel&)> run;
};

inline void checkAnswerTable(const std::vector<AnswerCase>& cases) {
  for (const AnswerCase& c : cases) {
    SModel m;
    std::pair<std::string, std::string> got;
    try {
      got = c.run(m);
    } catch (const SError& error) {
      got = {std::string("error: ") + error.what(), "no error"};
    }
    EXPECT_EQ(got.first, got.second) << c.label;
  }
}

}  // namespace vorlan::sfactorytest
