// Second-method check of the engine's factories against the model layer.
//
// The same expression is built twice over the same fixed operand values: in
// the engine, through a factory over fresh operand variables, and in the
// model layer (BModel), over decisions set to the operand values, whose
// solution evaluator computes the reference value. The engine side attaches
// and propagates what the factory built, then fixes every operand (present
// at its value, or absent) and propagates again; its result must then be
// decided and agree with the reference.
//
// Absent operands map to the model's undefined values: an absent integer or
// boolean is the undefined integer constant, an absent float is NaN, an
// absent interval is the absent value of an optional interval decision. An
// undefined reference value stands for an absent result, which the engine
// may also answer by a conflict (a result forced present that cannot be).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "STestModel.h"
#include "core/NumericHelpers.h"
#include "model/EvaluationTestModel.h"
#include "model/OperatorCodes.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::seval {

// One operand of a case: its family, its presence and its value (start and
// end for an interval, `real` for a float).
struct Operand {
  enum class Family { Integer, Boolean, Float, Interval };
  Family family = Family::Integer;
  bool present = true;
  std::int64_t value = 0;
  std::int64_t end = 0;
  double real = 0.0;

  std::string text() const {
    if (!present) return "absent";
    std::ostringstream out;
    switch (family) {
      case Family::Integer:
      case Family::Boolean:
        out << value;
        break;
      case Family::Float:
        out << real;
        break;
      case Family::Interval:
        out << "[" << value << ", " << end << ")";
        break;
    }
    return out.str();
  }
};

inline Operand integerOperand(std::int64_t v) { return {Operand::Family::Integer, true, v, 0, 0.0}; }
inline Operand absentInteger() { return {Operand::Family::Integer, false, 0, 0, 0.0}; }
inline Operand booleanOperand(bool v) { return {Operand::Family::Boolean, true, v ? 1 : 0, 0, 0.0}; }
inline Operand absentBoolean() { return {Operand::Family::Boolean, false, 0, 0, 0.0}; }
inline Operand floatOperand(double v) { return {Operand::Family::Float, true, 0, 0, v}; }
inline Operand absentFloat() { return {Operand::Family::Float, false, 0, 0, 0.0}; }
inline Operand intervalOperand(std::int64_t start, std::int64_t end) {
  return {Operand::Family::Interval, true, start, end, 0.0};
}
inline Operand absentInterval() { return {Operand::Family::Interval, false, 0, 0, 0.0}; }

// A random integer operand in [-6, 6], absent one time in five.
inline Operand randomSmallInteger(std::mt19937& rng) {
  if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) return absentInteger();
  return integerOperand(std::uniform_int_distribution<int>(-6, 6)(rng));
}

// How the engine's operands look when the factory runs.
enum class Timing {
  // Optional variables over a wide range: the factory builds its general
  // form; the operands are fixed after posting.
  OpenOptional,
  // The same, but present operands are created present (absent ones stay
  // optional until fixed).
  OpenPresent,
  // The operands are fixed before the factory runs: its folds apply.
  FixedFirst,
};

inline const char* timingText(Timing timing) {
  switch (timing) {
    case Timing::OpenOptional:
      return "open optional";
    case Timing::OpenPresent:
      return "open present";
    case Timing::FixedFirst:
      return "fixed first";
  }
  return "?";
}

// Every timing, for the loops that run a case under each.
inline constexpr Timing kAllTimings[] = {Timing::OpenOptional, Timing::OpenPresent, Timing::FixedFirst};

// The engine's operand variables, in the order of the case's operands.
struct EngineOperands {
  std::vector<SVar*> vars;
  SIntegerVar* integer(std::size_t i) const { return static_cast<SIntegerVar*>(vars[i]); }
  SFloatVar* real(std::size_t i) const { return static_cast<SFloatVar*>(vars[i]); }
  SIntervalVar* interval(std::size_t i) const { return static_cast<SIntervalVar*>(vars[i]); }
};

// Builds the engine expression over the operands and answers its result.
using EngineBuild = std::function<SVar*(SModel&, const EngineOperands&)>;
// Builds the model-layer expression over the operands' expression indices.
using ReferenceBuild = std::function<std::uint32_t(EvaluationTestModel&, const std::vector<std::uint32_t>&)>;

// The half-width of the ranges open operands start with.
inline constexpr std::int64_t kOpenBound = 100;

// --- engine side ------------------------------------------------------------

inline SVar* makeEngineOperand(SModel& model, const Operand& op, Timing timing) {
  const bool optional = timing == Timing::OpenOptional || !op.present;
  switch (op.family) {
    case Operand::Family::Integer: {
      const std::int64_t lo = std::min(op.value, -kOpenBound);
      const std::int64_t hi = std::max(op.value, kOpenBound);
      return model.createIntegerVar(optional, lo, hi);
    }
    case Operand::Family::Boolean:
      return model.createBoolVar(optional, 0, 1);
    case Operand::Family::Float: {
      const double lo = std::min(op.real, -static_cast<double>(kOpenBound));
      const double hi = std::max(op.real, static_cast<double>(kOpenBound));
      return model.createFloatVar(optional, lo, hi);
    }
    case Operand::Family::Interval: {
      const std::int64_t lo = std::min(op.value, -kOpenBound);
      const std::int64_t hi = std::max(op.end, kOpenBound);
      return model.createIntervalVar(optional, lo, hi, lo, hi, 0, hi - lo);
    }
  }
  return nullptr;
}

// Fixes the operand to its case value; false when the engine refuses it.
inline bool fixEngineOperand(SVar* var, const Operand& op) {
  switch (op.family) {
    case Operand::Family::Integer:
    case Operand::Family::Boolean: {
      auto* x = static_cast<SIntegerVar*>(var);
      if (!op.present) return x->setAbsent() || x->isAbsent();
      x->setPresent();
      x->setRange(op.value, op.value);
      return x->isPresent() && x->getMin() == op.value && x->getMax() == op.value;
    }
    case Operand::Family::Float: {
      auto* x = static_cast<SFloatVar*>(var);
      if (!op.present) return x->setAbsent() || x->isAbsent();
      x->setPresent();
      x->setRange(op.real, op.real);
      return x->isPresent();
    }
    case Operand::Family::Interval: {
      auto* a = static_cast<SIntervalVar*>(var);
      if (!op.present) return a->setAbsent() || a->isAbsent();
      a->setPresent();
      a->setStartRange(op.value, op.value);
      a->setEndRange(op.end, op.end);
      return a->isPresent();
    }
  }
  return false;
}

// What the engine decided for the result once every operand is fixed.
struct EngineOutcome {
  bool conflict = false;
  bool absent = false;
  bool present = false;
  double lo = 0.0;  // the result's range (integers converted)
  double hi = 0.0;
  std::int64_t intLo = 0;
  std::int64_t intHi = 0;

  std::string text() const {
    std::ostringstream out;
    if (conflict) return "conflict";
    out << (absent ? "absent" : present ? "present" : "optional") << " [" << lo << ", " << hi << "]";
    return out.str();
  }
};

inline void readEngineResult(SVar* result, bool integral, EngineOutcome& out) {
  if (integral) {
    auto* r = static_cast<SIntegerVar*>(result);
    out.absent = r->isAbsent();
    out.present = r->isPresent();
    out.intLo = r->getMin();
    out.intHi = r->getMax();
    out.lo = static_cast<double>(out.intLo);
    out.hi = static_cast<double>(out.intHi);
  } else {
    auto* r = static_cast<SFloatVar*>(result);
    out.absent = r->isAbsent();
    out.present = r->isPresent();
    out.lo = r->getMin();
    out.hi = r->getMax();
  }
}

// Builds, posts, fixes and propagates; `integral` tells how to read the
// result. A refusal (SError) of the factory is reported through `error`.
inline EngineOutcome runEngine(const std::vector<Operand>& operands, Timing timing, bool integral,
                               const EngineBuild& build, std::string& error) {
  SModel model;
  EngineOperands vars;
  for (const Operand& op : operands) vars.vars.push_back(makeEngineOperand(model, op, timing));
  EngineOutcome out;
  if (timing == Timing::FixedFirst) {
    for (std::size_t i = 0; i < operands.size(); ++i) fixEngineOperand(vars.vars[i], operands[i]);
  }
  SVar* result = nullptr;
  try {
    result = build(model, vars);
  } catch (const std::exception& e) {
    error = e.what();
    return out;
  }
  if (result == nullptr) {
    error = "no result";
    return out;
  }
  if (!stest::postExpressions(model)) {
    out.conflict = true;
    return out;
  }
  if (timing != Timing::FixedFirst) {
    for (std::size_t i = 0; i < operands.size(); ++i) fixEngineOperand(vars.vars[i], operands[i]);
    model.propagate();
  }
  if (model.conflict != nullptr) {
    out.conflict = true;
    return out;
  }
  readEngineResult(result, integral, out);
  return out;
}

// --- model side -------------------------------------------------------------

// The reference value: an integer (kIntUndefined when undefined) or a double
// (NaN when undefined).
struct ReferenceValue {
  std::int64_t integer = kIntUndefined;
  double real = std::numeric_limits<double>::quiet_NaN();
};

inline ReferenceValue runReference(const std::vector<Operand>& operands, bool integral,
                                   const ReferenceBuild& build) {
  EvaluationTestModel t;
  std::vector<std::uint32_t> exprs;
  std::vector<std::uint32_t> decisions;  // the decision of each operand, or kNoExpression
  for (const Operand& op : operands) {
    std::uint32_t e = kNoExpression;
    std::uint32_t d = kNoExpression;
    switch (op.family) {
      case Operand::Family::Integer:
        if (op.present) {
          d = e = t.intDecision(std::min(op.value, -kOpenBound), std::max(op.value, kOpenBound));
        } else {
          e = t.integer(kIntUndefined);
        }
        break;
      case Operand::Family::Boolean:
        if (op.present) {
          d = e = t.boolDecision();
        } else {
          e = t.integer(kIntUndefined);
        }
        break;
      case Operand::Family::Float:
        if (op.present) {
          d = e = t.floatDecision(std::min(op.real, -static_cast<double>(kOpenBound)),
                                  std::max(op.real, static_cast<double>(kOpenBound)));
        } else {
          e = t.real(std::numeric_limits<double>::quiet_NaN());
        }
        break;
      case Operand::Family::Interval:
        d = e = op.present ? t.intervalDecision(std::min(op.value, -kOpenBound), std::max(op.end, kOpenBound))
                           : t.optionalInterval(-kOpenBound, kOpenBound);
        break;
    }
    exprs.push_back(e);
    decisions.push_back(d);
  }
  const std::uint32_t root = build(t, exprs);
  BSolution& s = t.close();
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const Operand& op = operands[i];
    if (decisions[i] == kNoExpression) continue;
    switch (op.family) {
      case Operand::Family::Integer:
      case Operand::Family::Boolean:
        s.setIntChecked(decisions[i], op.value);
        break;
      case Operand::Family::Float:
        s.setDoubleChecked(decisions[i], op.real);
        break;
      case Operand::Family::Interval:
        s.setIntervalChecked(decisions[i], op.present ? std::pair{op.value, op.end} : std::pair{kOpenBound, -kOpenBound});
        break;
    }
  }
  ReferenceValue value;
  if (integral) {
    value.integer = s.intValue(root);
  } else {
    value.real = s.doubleValue(root);
  }
  return value;
}

// --- comparison -------------------------------------------------------------

inline std::string describeCase(const std::string& name, const std::vector<Operand>& operands, Timing timing) {
  std::ostringstream out;
  out << name << " (";
  for (std::size_t i = 0; i < operands.size(); ++i) out << (i == 0 ? "" : ", ") << operands[i].text();
  out << "; " << timingText(timing) << ")";
  return out.str();
}

// Integer or boolean result: the engine's result is absent (or the model in
// conflict) exactly when the reference is undefined, else present and fixed
// at the reference value.
inline ::testing::AssertionResult sameIntegerValue(const std::string& name, const std::vector<Operand>& operands,
                                                   Timing timing, const EngineBuild& engine,
                                                   const ReferenceBuild& reference) {
  std::string error;
  const EngineOutcome got = runEngine(operands, timing, true, engine, error);
  const ReferenceValue want = runReference(operands, true, reference);
  const std::string where = describeCase(name, operands, timing);
  if (!error.empty()) return ::testing::AssertionFailure() << where << ": the factory failed: " << error;
  if (want.integer == kIntUndefined) {
    if (got.conflict || got.absent) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": reference undefined, engine " << got.text();
  }
  if (!got.conflict && got.present && got.intLo == want.integer && got.intHi == want.integer) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << where << ": reference " << want.integer << ", engine " << got.text();
}

// Float result: absent exactly when the reference is NaN, else present with a
// range that holds the reference value and is no wider than `tolerance`
// (relative to the value's magnitude when above 1).
inline ::testing::AssertionResult sameFloatValue(const std::string& name, const std::vector<Operand>& operands,
                                                 Timing timing, const EngineBuild& engine,
                                                 const ReferenceBuild& reference, double tolerance = 1e-9) {
  std::string error;
  const EngineOutcome got = runEngine(operands, timing, false, engine, error);
  const ReferenceValue want = runReference(operands, false, reference);
  const std::string where = describeCase(name, operands, timing);
  if (!error.empty()) return ::testing::AssertionFailure() << where << ": the factory failed: " << error;
  if (std::isnan(want.real)) {
    if (got.conflict || got.absent) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": reference undefined, engine " << got.text();
  }
  const double slack = tolerance * std::max(1.0, std::fabs(want.real));
  if (!got.conflict && got.present && got.lo <= want.real + slack && want.real - slack <= got.hi &&
      got.hi - got.lo <= 2 * slack) {
    return ::testing::AssertionSuccess();
  }
  std::ostringstream out;
  out.precision(17);
  out << where << ": reference " << want.real << ", engine " << got.text();
  return ::testing::AssertionFailure() << out.str();
}

}  // namespace vorlan::seval
