// The boolean connectives: not, binary or, xor and and, and the n-ary or
// and and over optional operands.
//
// Every operand is checked to be a 0/1 variable before anything else, so a
// misuse throws before anything is created. Decided answers need no
// propagator: a double negation is the variable under it, a negation of a
// plain 0/1 variable is the view 1 - x, and connectives over present fixed
// operands are constants. A binary connective with a single fixed operand
// (x or 0, x and 1) is left to its expression.
//
// The n-ary forms treat an absent operand as missing, not as false: the
// disjunction of absent operands is absent, and one present false operand
// is enough to make it present. Absent operands and present neutral ones
// are dropped so that the propagator watches only operands that can still
// matter; one neutral operand is kept back while some kept operand may
// vanish, since it carries the presence.
#include <cstdint>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolConnectiveExprs.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace {

bool logicFixedAt(const SIntegerVar* x, std::int64_t v) {
  const SIntRange r = x->getRange();
  return r.min == v && r.max == v;
}

void logicRequireAll(const std::vector<SIntegerVar*>& xs) {
  for (const SIntegerVar* x : xs) requireBooleanVar(*x);
}

// The common scan of the n-ary connectives. neutral is the value that does
// not change the answer (0 for or, 1 for and); the other value decides it.
// Answers the variable when decided, else null with the kept operands in
// kept (the held-back neutral operand appended when it must stay).
SIntegerVar* logicScanSet(SModel& model, const std::vector<SIntegerVar*>& xs, std::int64_t neutral,
                          std::vector<SIntegerVar*>& kept) {
  const std::int64_t deciding = 1 - neutral;
  if (xs.empty()) return model.absentInteger;
  if (xs.size() == 1) return xs.front();
  SIntegerVar* heldNeutral = nullptr;
  bool someUndecided = false;
  for (SIntegerVar* x : xs) {
    if (x->isAbsent()) continue;
    if (x->isPresent()) {
      const SIntRange r = x->getRange();
      if (neutral == 0 ? r.max == 0 : r.min == 1) {
        heldNeutral = x;
        continue;
      }
      if (neutral == 0 ? r.min == 1 : r.max == 0) return model.getIntegerConstant(deciding);
      kept.push_back(x);
      continue;
    }
    kept.push_back(x);
    someUndecided = true;
  }
  if (kept.size() >= 2) {
    if (heldNeutral != nullptr && someUndecided) kept.push_back(heldNeutral);
    return nullptr;
  }
  if (kept.size() == 1) {
    // One operand left beside a present neutral one: its value, or the
    // neutral value when it turns out absent.
    if (heldNeutral != nullptr) return model.createEnumValueExpr(kept.front(), neutral);
    return kept.front();
  }
  if (heldNeutral != nullptr) return model.getIntegerConstant(neutral);
  return model.absentInteger;
}

}  // namespace

SIntegerVar* SModel::createNot(SIntegerVar* x) {
  requireBooleanVar(*x);
  if (integerViewKind(x) == 6)
    return static_cast<SIntegerVar*>(static_cast<SIntegerVarProxy*>(x)->underlying());
  if (x->isAbsent()) return absentInteger;
  const SIntRange r = x->getRange();
  if (r.min == r.max) return createOptionalConstant(x, 1 - r.min);
  if (x->kind() != SIntegerKind::Bool) return createConstantMinus(x, 1);
  return SIntegerBoolVarProxyNot::create(*this, *x);
}

SIntegerVar* SModel::createOr(SIntegerVar* x, SIntegerVar* y) {
  requireBooleanVar(*x);
  requireBooleanVar(*y);
  if (x == y) return x;
  if (x->isPresent() && y->isPresent()) {
    if (logicFixedAt(x, 1) || logicFixedAt(y, 1)) return getIntegerConstant(1);
    if (logicFixedAt(x, 0) && logicFixedAt(y, 0)) return getIntegerConstant(0);
  }
  return static_cast<SIntegerVar*>(addExpression(create<SBoolBinaryOrExpr>(x, y)));
}

SIntegerVar* SModel::createXor(SIntegerVar* x, SIntegerVar* y) {
  requireBooleanVar(*x);
  requireBooleanVar(*y);
  // No same-variable rule: x xor x is 0 only where x is present, which the
  // expression keeps.
  if (x->isPresent() && y->isPresent()) {
    for (std::int64_t vx = 0; vx <= 1; ++vx)
      for (std::int64_t vy = 0; vy <= 1; ++vy)
        if (logicFixedAt(x, vx) && logicFixedAt(y, vy)) return getIntegerConstant(vx != vy ? 1 : 0);
  }
  return static_cast<SIntegerVar*>(addExpression(create<SBoolBinaryXorExpr>(x, y)));
}

SIntegerVar* SModel::createAnd(SIntegerVar* x, SIntegerVar* y) {
  requireBooleanVar(*x);
  requireBooleanVar(*y);
  if (x == y) return x;
  if (x->isPresent() && y->isPresent()) {
    if (logicFixedAt(x, 1) && logicFixedAt(y, 1)) return getIntegerConstant(1);
    if (logicFixedAt(x, 0) || logicFixedAt(y, 0)) return getIntegerConstant(0);
  }
  return static_cast<SIntegerVar*>(addExpression(create<SBoolBinaryAndExpr>(x, y)));
}

SIntegerVar* SModel::createSetOr(const std::vector<SIntegerVar*>& xs) {
  logicRequireAll(xs);
  std::vector<SIntegerVar*> kept;
  if (SIntegerVar* answer = logicScanSet(*this, xs, 0, kept)) return answer;
  return static_cast<SIntegerVar*>(addExpression(create<SBoolSetOrExpr>(kept)));
}

SIntegerVar* SModel::createSetAnd(const std::vector<SIntegerVar*>& xs) {
  logicRequireAll(xs);
  std::vector<SIntegerVar*> kept;
  if (SIntegerVar* answer = logicScanSet(*this, xs, 1, kept)) return answer;
  return static_cast<SIntegerVar*>(addExpression(create<SBoolSetAndExpr>(kept)));
}

}  // namespace vorlan
