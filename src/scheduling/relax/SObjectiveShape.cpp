/*
 * Reads the expression that defines an integer variable and, when its operands depend on intervals
 * in one common way, records them as an SRelaxObjective. Classification sets constants and
 * positive factors aside and looks for the first kind that fits the whole operand list; extraction
 * walks the same list again and stores interval, weight and date per term. Both passes call the
 * same recognisers, so extraction ignores their return values and must be given the kind found for
 * exactly these operands. Float variables classify as kNone and add nothing.
 */
#include "scheduling/relax/SObjectiveShape.h"

#include <cmath>
#include <limits>
#include <memory>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/relax/SRelaxationFramework.h"
#include "scheduling/search/SRecognisers.h"

namespace vorlan::scheduling {

namespace sobjective_shape {

// An operand with its positive factor taken off.
struct Unwrapped {
  SVar* x = nullptr;
  double weight = 1.0;
};

// One factor is taken off: an integer view returns at once, while a float one may still have an
// integer cast under it. For 2.5 times the cast of x the result is x with weight 2.5; a factor
// sitting inside the cast stays on x.
Unwrapped unwrap(SVar* s) {
  if (SIntegerVarProxyPosCstTimes* p = asIntegerVarProxyPosCstTimes(s)) {
    return {p->underlying(), static_cast<double>(p->constant())};
  }
  Unwrapped u{s, 1.0};
  if (SFloatVarProxyPosCstTimes* p = asFloatVarProxyPosCstTimes(s)) {
    u = {p->underlying(), p->constant()};
  }
  if (SFloatVarProxyCastInteger* c = asFloatVarProxyCastInteger(u.x)) u.x = c->underlying();
  return u;
}

bool isConstantOperand(SVar* s) {
  double c = 0.0;
  return constantValue(s, c);
}

// The interval whose absence x counts: x is 1 - presence(I).
SIntervalVar* absenceInterval(SVar* x) {
  SIntegerVarProxyCstMinus* m = asIntegerVarProxyCstMinus(x);
  if (m == nullptr || m->constant() != 1) return nullptr;
  SVar* p = m->underlying();
  // The static_cast below is unchecked, so this kind test has to come first.
  if (integerViewKind(p) != 2) return nullptr;
  return &static_cast<SIntegerVarProxyIntervalPresence*>(p)->interval();
}

// x is end(I) + c, or start(I) + c with a fixed length: the interval and
// the offset o such that x = end(I) - o.
bool endPlusTerm(SVar* x, SIntervalVar*& interval, std::int64_t& offset) {
  // With end(I) + 5 the offset is -5. With start(I) + 3 and a fixed length of 10, x is end(I) - 7
  // and the offset is 10 - 3 = 7.
  std::int64_t c = 0;
  SVar* base = x;
  if (SIntegerVarProxyCstPlus* p = asIntegerVarProxyCstPlus(x)) {
    c = p->constant();
    base = p->underlying();
  }
  if (SIntegerVarProxyIntervalEnd* e = asIntegerVarProxyIntervalEnd(base)) {
    interval = &e->interval();
    // Negating the smallest 64-bit value would overflow, hence the wider type and the clamp.
    offset = clampToInt64(-static_cast<__int128>(c));
    return true;
  }
  if (SIntegerVarProxyIntervalStart* s = asIntegerVarProxyIntervalStart(base)) {
    SIntervalVar* a = &s->interval();
    // With a variable length the distance from start to end is not constant, so no single offset
    // exists.
    if (a->domain.lengthMin != a->domain.lengthMax) return false;
    interval = a;
    offset = clampToInt64(static_cast<__int128>(a->domain.lengthMin) - c);
    return true;
  }
  return false;
}

// The interval and offset found here are discarded; extract calls the recognisers again to keep
// them.
bool passesKind(SVar* x, std::int32_t kind) {
  SIntervalVar* a = nullptr;
  std::int64_t k = 0;
  switch (kind) {
    case srelaxkind::kEnd: return completionInterval(x, a);
    case srelaxkind::kAbsent: return absenceInterval(x) != nullptr;
    case srelaxkind::kLate: return lateIndicator(x, a, k);
    case srelaxkind::kEndPlus: return endPlusTerm(x, a, k);
    case srelaxkind::kClipped: return asIntegerVar(x) != nullptr && tardinessTerm(x, a, k);
    default: return false;
  }
}

// The operands of the variable's defining expression and its mode; false
// when the variable is not a sum or a maximum over a set.
bool integerOperands(SIntegerVar* var, std::vector<SVar*>& operands, std::int32_t& mode) {
  // A sum is tried before a maximum, and mode is written only on success.
  if (var == nullptr) return false;
  if (SIntegerSetSumExpr* sum = asIntegerSetSumExpr(var->definingExpression())) {
    operands.assign(sum->members.begin(), sum->members.end());
    mode = srelaxmode::kSum;
    return true;
  }
  if (integerMaxOperands(var, operands)) {
    mode = srelaxmode::kMax;
    return true;
  }
  return false;
}

std::int32_t classify(const std::vector<SVar*>& operands) {
  // Tried in this order: the first kind every term has wins, so a term that
  // is an end and also never negative stays an end.
  constexpr std::int32_t kOrder[] = {srelaxkind::kEnd, srelaxkind::kAbsent, srelaxkind::kLate, srelaxkind::kEndPlus,
                                     srelaxkind::kClipped};
  std::vector<SVar*> xs;
  for (SVar* s : operands) {
    if (!isConstantOperand(s)) xs.push_back(unwrap(s).x);
  }
  // Constants alone contradict no kind: the variable gets kEnd, and its description then holds a
  // constant and no terms.
  if (xs.empty()) return srelaxkind::kEnd;
  for (std::int32_t kind : kOrder) {
    bool all = true;
    for (SVar* x : xs) {
      // One misfit rejects the kind for the whole list: end(A) beside end(B) + 4 fails as kEnd but
      // passes as kEndPlus, with offsets 0 and -4.
      if (!passesKind(x, kind)) {
        all = false;
        break;
      }
    }
    if (all) return kind;
  }
  return srelaxkind::kNone;
}

void extract(SRelaxManager& manager, SVar* var, const std::vector<SVar*>& operands, std::int32_t mode,
             std::int32_t kind) {
  auto d = std::make_unique<SRelaxObjective>();
  d->objective = var;
  d->mode = mode;
  d->kind = kind;
  // The start value is neutral for the mode: a sum over 3, end(A) and 4 records the constant 7, a
  // maximum over them records 4.
  d->constant = mode == srelaxmode::kSum ? 0.0 : -std::numeric_limits<double>::infinity();
  for (SVar* s : operands) {
    double c = 0.0;
    if (constantValue(s, c)) {
      if (mode == srelaxmode::kSum) {
        d->constant += c;
      } else if (c > d->constant) {
        d->constant = c;
      }
      // Constants take no term index, so terms and weights number the remaining operands only.
      continue;
    }
    const Unwrapped u = unwrap(s);
    SIntervalVar* a = nullptr;
    std::int64_t offset = 0;
    switch (kind) {
      case srelaxkind::kEnd: completionInterval(u.x, a); break;
      case srelaxkind::kLate: lateIndicator(u.x, a, offset); break;
      case srelaxkind::kEndPlus: endPlusTerm(u.x, a, offset); break;
      case srelaxkind::kClipped:
        if (asIntegerVar(u.x) != nullptr) tardinessTerm(u.x, a, offset);
        break;
      case srelaxkind::kAbsent: a = absenceInterval(u.x); break;
      default: break;
    }
    d->terms.push_back(a);
    d->weights.push_back(u.weight);
    // For kEnd and kAbsent offsets stays empty and must not be indexed by term.
    if (kind == srelaxkind::kLate || kind == srelaxkind::kEndPlus || kind == srelaxkind::kClipped) {
      d->offsets.push_back(offset);
    }
  }
  manager.objectives.push_back(std::move(d));
}

}  // namespace sobjective_shape

std::int32_t classifyIntegerTerms(SRelaxManager& /*manager*/, SIntegerVar* var) {
  std::vector<SVar*> operands;
  std::int32_t mode = 0;
  if (!sobjective_shape::integerOperands(var, operands, mode)) return srelaxkind::kNone;
  return sobjective_shape::classify(operands);
}

// The engine builds no float aggregate over a set (its factories refuse
// them), so no float variable has one of these shapes.
std::int32_t classifyFloatTerms(SRelaxManager& /*manager*/, SFloatVar* /*var*/) { return srelaxkind::kNone; }

void describeIntegerObjective(SRelaxManager& manager, SIntegerVar* var) {
  std::vector<SVar*> operands;
  std::int32_t mode = 0;
  if (!sobjective_shape::integerOperands(var, operands, mode)) return;
  const std::int32_t kind = sobjective_shape::classify(operands);
  if (kind == srelaxkind::kNone) return;
  sobjective_shape::extract(manager, var, operands, mode, kind);
}

void describeFloatObjective(SRelaxManager& manager, SFloatVar* var) {
  if (classifyFloatTerms(manager, var) == srelaxkind::kNone) return;
}

}  // namespace vorlan::scheduling
