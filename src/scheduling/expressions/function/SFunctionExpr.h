// Cumul function expressions: the base shared by the expressions whose
// result is a step function of time, the sum of the contributions of their
// operands (pulses of intervals, with or without an intensity, and steps at
// integer positions).
//
// The base owns what the three kinds share: the result function variable,
// the propagators built over the expression (woken after every operand
// reaction), the set of operands not yet settled, the internal function
// whose lower profile accumulates the contributions that are already
// certain, and the rule that makes that function exactly known once every
// operand is settled. Levels and times use the saturated encoding of the
// engine: INT64_MAX is plus infinity, INT64_MIN + 1 minus infinity and
// INT64_MIN undefined.
//
// The flags of a function variable that the expressions read are set by the
// bound constraints on the result: upperNeeded (some "function <= bound"
// exists, hasUpperBound), lowerNeeded (some "function >= bound" exists,
// hasLowerBound) and variableBounded (a bound is a variable or lies on a
// window that is not fixed, so the function must become exactly known once
// its operands are settled, needsFixing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SConstantFunction;
class SFunctionVar;
class SIntervalVar;

// The kind of a cumul function, as functionKind answers it.
enum class SFunctionKind : std::uint8_t {
  IntegerCumul = 0,
  PositiveIntervalCumul = 1,
  IntensityCumul = 2,
};

class SFunctionExpr : public SExpr {
 public:
  // Creates the result through the model: lower profile INT64_MIN + 2 and
  // upper profile INT64_MAX - 1 everywhere, its profiles pooling
  // 2 * operandCount + 1 steps, defined by this expression and not a
  // decision. The model owns the variable.
  SFunctionExpr(SModel& model, std::size_t operandCount);
  ~SFunctionExpr() override;

  SExprType exprType() const override { return SExprType::Function; }
  // The function kind's code.
  int exprKind() const override { return functionKind(); }
  SVar* resultVar() const override;
  bool isDynamic() const override { return true; }
  // Resets active to every operand (top = operandCount). Derived classes
  // choose internal before or after calling it.
  void finishConstruction() override;
  // Nothing: the profiles are saved by their function variables.
  void save() override {}
  int priorityBucket() const override { return 0; }
  void delayedPropagation() override { initialPropagation(); }

  // --- the operations of every cumul function ---------------------------------

  // 0 integer cumul, 1 positive interval cumul, 2 intensity cumul
  // (SFunctionKind).
  virtual int functionKind() const = 0;
  // True when every operand surely lies inside interval x (its start taken
  // as non-strict when startNonStrict, its end when endNonStrict), so that a
  // bound on x's window covers every contribution.
  virtual bool contributesWithin(SIntervalVar* x, bool startNonStrict, bool endNonStrict) const = 0;
  // The range of the level before every contribution; unknown
  // ([INT64_MIN + 1, INT64_MAX]) here.
  virtual SIntRange initialLevelRange() const;
  // The range of the level after every contribution; unknown here.
  virtual SIntRange finalLevelRange() const;
  // Hooks of the bound constraints, called when they bound the result on
  // [a, b) (by the constant function f, or by the level c), so that the
  // expression keeps its own bookkeeping in step. The bound constraints
  // narrow the result variable themselves.
  virtual void applyUpperBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) = 0;
  virtual void applyUpperBound(std::int64_t a, std::int64_t b, std::int64_t c) = 0;
  virtual void applyLowerBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) = 0;
  virtual void applyLowerBound(std::int64_t a, std::int64_t b, std::int64_t c) = 0;

  // --- shared operations --------------------------------------------------------

  // Appends p to dependents; when global propagation is on and the model's
  // initial propagation has completed, runs p's delayed propagation at once.
  void addDependentPropagator(SConstraint* p);
  // When global propagation is on, puts every dependent that is not queued
  // into its delayed-propagation bucket and starts the fix-point unless the
  // model propagates already. Called at the end of every operand listener
  // of the classes that have dependents.
  void wakeDependents();
  // When internal needs fixing and operand i is still active: takes i out
  // of active, then fixes the internal profile once none is left.
  void deactivateOperand(std::uint32_t i);
  // When internal needs fixing, unsettled is 0 and internal is not queued or
  // is being notified: internal's upper profile becomes a copy of its lower
  // profile (the function is then exactly known). True when it copied.
  bool fixInternalProfile(std::uint32_t unsettled);
  // The same with the number of active operands as unsettled.
  bool fixInternalProfile() { return fixInternalProfile(active.top()); }
  // Restore of the active set: every operand active again, then those for
  // which settled(i) answers true taken out; fixes the internal profile
  // when none is left.
  template <class Settled>
  void restoreActiveOperands(Settled settled) {
    active.setTop(active.size());
    for (std::uint32_t i = 0; i < active.size(); ++i) {
      if (settled(i)) active.remove(i);
    }
    fixInternalProfile();
  }

  // For each i: the short form of xs[i], ":", the short form of ys[i];
  // items joined by separator. xs and ys have the same length.
  template <class X, class Y>
  static std::string printOperandPairs(const std::vector<X*>& xs, const std::vector<Y*>& ys,
                                       const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (i != 0) text += separator;
      text += shortText(xs[i]) + ":" + shortText(ys[i]);
    }
    return text;
  }
  // The same with a second ":" and the short form of gs[i].
  template <class X, class Y, class G>
  static std::string printOperandTriples(const std::vector<X*>& xs, const std::vector<Y*>& ys,
                                         const std::vector<G*>& gs, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (i != 0) text += separator;
      text += shortText(xs[i]) + ":" + shortText(ys[i]) + ":" + shortText(gs[i]);
    }
    return text;
  }
  // The expression's text: "c<id>"; verbose: the alignment padding, the
  // result's short form, " = sum([", operandList, "])".
  std::string printSum(const std::string& operandList, bool verbose) const;

  // --- members --------------------------------------------------------------------

  SFunctionVar* result;
  // Propagators built over this expression; the model owns them.
  std::vector<SConstraint*> dependents;
  // The function variable whose lower profile (and, for the integer class,
  // upper profile) accumulates the contributions that are certain; chosen by
  // the derived class at finishConstruction. Null before.
  SFunctionVar* internal = nullptr;
  // Operand indices; the first active.top() items are the operands not yet
  // settled.
  IndexedPermutation active;
  std::uint32_t operandCount;

 private:
  static std::string shortText(const SObject* object) { return object->print(false); }
};

}  // namespace vorlan
