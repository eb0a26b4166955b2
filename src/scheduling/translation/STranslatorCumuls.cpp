// Cumul functions: the engine function of a condenser cumul expression and
// the bounds of a cumul constraint node posted on it.
//
// An expression becomes one of three engine forms. When every term is a
// pulse (and no term carries a constant function), the pulses go to the
// interval form, whose propagators reason on intervals. With constant
// functions, the pulses are suspended by them (a term without one is
// suspended by the unit function). Otherwise every term becomes steps at
// time points: a pulse is a step of h at its start and of -h at its end.
// Terms attached to an element of a list or a set count only while the
// element is in the collection; one membership constraint per collection
// ties each element to the presence of its terms' variables.
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/cumulative/SCumulCt.h"
#include "scheduling/condenser/cumulative/SCumulExpr.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_cumuls {

SIntegerVar* asIntegerVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(var) : nullptr;
}

SIntegerVar* requireIntegerVar(SObject* object) {
  SIntegerVar* v = asIntegerVar(object);
  if (v == nullptr) throw SError("A cumul function reads an integer operand that has no integer engine variable.");
  return v;
}

SIntervalVar* requireIntervalVar(SIntervalVar* v) {
  if (v == nullptr) throw SError("A cumul function reads an interval operand that has no engine interval.");
  return v;
}

// The 0/1 literal of an interval's or an integer's presence: a constant
// when decided.
SIntegerVar* presenceLiteral(SModel& model, SIntervalVar* a) {
  if (a->isPresent()) return model.getIntegerConstant(1);
  if (a->isAbsent()) return model.getIntegerConstant(0);
  return a->makePresenceVar();
}

SIntegerVar* presenceLiteral(SModel& model, SIntegerVar* x) { return model.createPresence(x); }

template <class C>
C* requireCollection(C* c) {
  if (c == nullptr) throw SError("A cumul function reads a collection that has no engine variable.");
  return c;
}

// The contributions of an expression's terms, in term order, in the
// vectors of the form that takes them.
struct CumulOperands {
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> times;
  std::vector<SIntegerVar*> heights;
  std::vector<SConstantFunction*> functions;
};

}  // namespace translator_cumuls

SConstantFunction* SchedulingTranslator::unitFunction() {
  if (unitFunction_ == nullptr) {
    // One run of value 1 over [0, INT64_MAX - 1): every finite time of the
    // engine's time line.
    SStepFunction one;
    one.breakpoints = {{0, 1}, {std::numeric_limits<std::int64_t>::max() - 1, 0}};
    unitFunction_ = model().create<SConstantFunction>(one);
  }
  return unitFunction_;
}

SFunctionVar* SchedulingTranslator::cumulExprOf(std::uint32_t index) {
  using namespace translator_cumuls;
  if (engineCumuls_[index] != nullptr) return engineCumuls_[index];
  const SCondenser::CumulExpr& expr = *condenser_.cumulExprs[index];
  const bool pulses = expr.hasFlag(SCondenser::CumulExpr::kPositivePulses);
  const bool suspended = expr.hasFlag(SCondenser::CumulExpr::kFunctionHeight);
  // A constant function on a step would need a suspended form over time
  // points, which the engine does not have: the caller leaves the
  // expression out.
  if (suspended && !pulses) return nullptr;
  SModel& m = model();
  CumulOperands ops;
  // Collections in node order, each processed once.
  std::map<std::uint32_t, PNode> collections;
  for (const CumulTerm& term : expr.terms) {
    if (term.timeKey.hasCollection()) collections.emplace(term.timeKey.collection.index, term.timeKey.collection);
    if (suspended) {
      const std::int32_t f = term.height.function;
      SConstantFunction* g = f < 0 ? unitFunction() : engineFunctions_.at(static_cast<std::size_t>(f));
      if (g == nullptr) throw SError("A cumul term names a constant function without steps.");
      ops.functions.push_back(g);
    }
    SIntegerVar* h = term.height.variable.isEmpty()
                         ? static_cast<SIntegerVar*>(m.getIntegerConstant(term.height.coefficient))
                         : m.createTimesConstant(requireIntegerVar(integerVarOf(term.height.variable)),
                                                 term.height.coefficient);
    if (term.kind == CumulTermKind::stepAtValue) {
      SIntegerVar* x = requireIntegerVar(condensedIntegerVarOf(condenser_.findIntegerVar(term.timeKey)));
      ops.times.push_back(m.createPlusConstant(x, term.offset));
      ops.heights.push_back(h);
      continue;
    }
    SIntervalVar* a = requireIntervalVar(intervalVarOf(condenser_.findIntervalVar(term.timeKey)));
    if (pulses) {
      ops.intervals.push_back(a);
      ops.heights.push_back(h);
      continue;
    }
    switch (term.kind) {
      case CumulTermKind::stepAtStart:
        ops.times.push_back(m.createPlusConstant(m.createIntervalStart(a), term.offset));
        ops.heights.push_back(h);
        break;
      case CumulTermKind::stepAtEnd:
        ops.times.push_back(m.createPlusConstant(m.createIntervalEnd(a), term.offset));
        ops.heights.push_back(h);
        break;
      default:
        // A pulse among steps: up by h at its start, down by h at its end.
        ops.times.push_back(m.createIntervalStart(a));
        ops.heights.push_back(h);
        ops.times.push_back(m.createIntervalEnd(a));
        ops.heights.push_back(m.createMinus(h));
        break;
    }
  }
  for (const auto& entry : collections) linkCumulMembership(expr, entry.second);
  SFunctionVar* f = nullptr;
  if (suspended) {
    f = m.createSuspendedIntervalCumul(ops.intervals, ops.heights, ops.functions);
  } else if (pulses) {
    f = m.createIntervalCumul(ops.intervals, ops.heights);
  } else {
    f = m.createIntegerCumul(ops.times, ops.heights);
  }
  engineCumuls_[index] = f;
  return f;
}

void SchedulingTranslator::linkCumulMembership(const SCondenser::CumulExpr& expr, PNode collection) {
  using namespace translator_cumuls;
  SModel& m = model();
  const bool isList = collection.type() == kind::kList;
  const SCondenser::CollectionVar& var = isList ? static_cast<const SCondenser::CollectionVar&>(
                                                      condenser_.listVars[condenser_.listVarIndex(collection)])
                                                : condenser_.setVars[condenser_.setVarIndex(collection)];
  std::vector<SIntegerVar*> literals(static_cast<std::size_t>(var.universeSize), nullptr);
  for (const CumulTerm& term : expr.terms) {
    if (term.timeKey.collection != collection) continue;
    SIntegerVar* literal = nullptr;
    if (term.kind == CumulTermKind::stepAtValue) {
      literal = presenceLiteral(m, requireIntegerVar(condensedIntegerVarOf(condenser_.findIntegerVar(term.timeKey))));
    } else {
      literal = presenceLiteral(m, requireIntervalVar(intervalVarOf(condenser_.findIntervalVar(term.timeKey))));
    }
    const auto k = static_cast<std::size_t>(term.timeKey.element);
    if (k >= literals.size()) throw SError("A cumul term names an element outside its collection.");
    if (literals[k] != nullptr) {
      m.postEqual(literals[k], literal);
    } else {
      literals[k] = literal;
    }
  }
  for (SIntegerVar*& literal : literals) {
    if (literal == nullptr) literal = m.getIntegerConstant(0);
  }
  if (isList) {
    m.postContainsBooleans(translator_cumuls::requireCollection(listVarOf(collection)), literals);
  } else {
    m.postContainsBooleans(translator_cumuls::requireCollection(setVarOf(collection)), literals);
  }
}

bool SchedulingTranslator::buildCumulCt(const CPNodeCumulCt& node) {
  SFunctionVar* f = cumulExprOf(node.expression);
  if (f == nullptr) return false;
  const SCondenser::CumulExpr& expr = *condenser_.cumulExprs[node.expression];
  SIntervalVar* w = nullptr;
  if (node.window != CPNodeCumulCt::kNoWindow) w = translator_cumuls::requireIntervalVar(intervalVarOf(node.window));
  if (node.upper.present) postCumulBound(w, f, node.upper, true);
  // Pulses of non-negative heights never go below 0: a lower side that
  // the recogniser left with this flag bounds nothing.
  if (expr.hasFlag(SCondenser::CumulExpr::kPositivePulses) || !node.lower.present) return true;
  postCumulBound(w, f, node.lower, false);
  return true;
}

void SchedulingTranslator::postCumulBound(SIntervalVar* w, SFunctionVar* f, const CumulBound& side, bool upper) {
  SModel& m = model();
  if (side.function >= 0) {
    SConstantFunction* g = engineFunctions_.at(static_cast<std::size_t>(side.function));
    if (g == nullptr) throw SError("A cumul bound names a constant function without steps.");
    if (w != nullptr) {
      upper ? m.postFunctionLeqFunctionOver(w, f, g) : m.postFunctionGeqFunctionOver(w, f, g);
    } else if (upper) {
      // Over the whole time line: the bound constraint without a window,
      // as the model's posts build it, marking f as bounded above.
      m.addConstraint(m.create<SIntervalFunctionLeqCFunctionCt>(nullptr, f, g));
      f->upperNeeded = 1;
    } else {
      m.addConstraint(m.create<SIntervalFunctionGeqCFunctionCt>(nullptr, f, g));
      f->lowerNeeded = 1;
    }
    return;
  }
  if (!side.expression.isEmpty()) {
    SIntegerVar* x = translator_cumuls::requireIntegerVar(integerVarOf(side.expression));
    SIntegerVar* v = m.createPlusConstant(x, side.constant);
    if (w == nullptr) {
      upper ? m.postFunctionLeqInt(f, v) : m.postFunctionGeqInt(f, v);
    } else {
      upper ? m.postFunctionLeqIntOver(w, f, v) : m.postFunctionGeqIntOver(w, f, v);
    }
    return;
  }
  if (w == nullptr) {
    upper ? m.postFunctionLeqValue(f, side.constant) : m.postFunctionGeqValue(f, side.constant);
  } else {
    upper ? m.postFunctionLeqValueOver(w, f, side.constant) : m.postFunctionGeqValueOver(w, f, side.constant);
  }
}

}  // namespace vorlan
