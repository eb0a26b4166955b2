// Reified comparisons of two variables. The result exists exactly when both
// operands do; an operand's value is narrowed only where the comparison
// binds it, that is when the other operand is present or is known to be
// present whenever this one is.
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"

#include <memory>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolPairListeners.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace {

// Links the truth value of a comparison with the ranges and presence of its two operands, in both
// directions. attach first runs checkOperands, which records whether one operand's presence
// implies the other's, and connects listeners only if the two can coexist. propagateOperand then
// derives the result from the operands, and propagateResult pushes a decided result back; both
// settle presence first and end in the same narrowing helper. That helper asks mayNarrowFirst and
// mayNarrowSecond before it touches an operand, so an operand that may exist alone keeps its
// values.
constexpr double kBinaryFloatTolerance = 1e-6;

// These overloads hide that intervals hold their node in a field and the others behind a call, so
// checkOperands can be written once for all operand types.
SLogNetNode* binaryOperandNode(const SIntegerVar* v) { return v->logNetNode(); }
SLogNetNode* binaryOperandNode(const SFloatVar* v) { return v->logNetNode(); }
SLogNetNode* binaryOperandNode(const SIntervalVar* v) { return v->logNode; }

bool boolPairNearlyEqual(double a, double b) { return approxEqual(a, b, kBinaryFloatTolerance); }

// The presence part that opens every operand-side routine. Answers whether
// the routine stops there; `changed` collects the setters' answers.
template <class X, class Y>
bool boolPairPresenceFromOperands(X* x, Y* y, SIntegerBoolVar* b, bool& changed) {
  if (x->isAbsent() || y->isAbsent()) {
    changed |= b->setAbsent();
    return true;
  }
  // An absent result means that the operands are not both present, so one present operand rules
  // out the other. If neither is known to be present, nothing follows yet.
  if (b->isAbsent()) {
    if (x->isPresent()) changed |= y->setAbsent();
    if (y->isPresent()) changed |= x->setAbsent();
  }
  if (x->isPresent() && y->isPresent()) changed |= b->setPresent();
  // An undecided result does not stop the routine: values may still be compared and, under the
  // guards, narrowed.
  return b->isAbsent();
}

// The presence part that opens every result-side routine, pull-first rule
// included. Answers whether the routine stops there.
template <class E>
bool boolPairPresenceFromResult(E& e, bool& changed) {
  changed |= e.pullResult();
  // The narrowing predicates also serve presence here. If x present implies y present, then x
  // present would make the result present too; as the result is absent, x must be absent. Without
  // that implication x could exist alone and is left as it is.
  if (e.result->isAbsent()) {
    if (e.mayNarrowFirst()) changed |= e.x->setAbsent();
    if (e.mayNarrowSecond()) changed |= e.y->setAbsent();
    return true;
  }
  if (e.result->isPresent()) {
    changed |= e.x->setPresent();
    changed |= e.y->setPresent();
  }
  return false;
}

template <class E>
std::string boolPairText(const E& e, bool verbose, const char* op) {
  std::string text = exprPrintHead(e, *e.result, verbose);
  if (!verbose) return text;
  return text + " = (" + e.x->print(false) + " " + op + " " + e.y->print(false) + ")";
}

}  // namespace

// --- the shared base ------------------------------------------------------------

template <class X, class Y>
SIntegerBoolBinaryExpr<X, Y>::SIntegerBoolBinaryExpr(SModel& model, X* first, Y* second)
    : SIntegerBoolExpr(model), x(first), y(second) {}

// Returns false, with the result made absent, when the operands can never be present together; the
// callers then attach no listeners. Otherwise it stores the two implication flags that the
// narrowing predicates read, so it has to run before propagation relies on them. Without a network
// or a node the flags are not touched.
template <class X, class Y>
bool SIntegerBoolBinaryExpr<X, Y>::checkOperands() {
  bool dead = x->isAbsent() || y->isAbsent();
  const SLogNetNode* xNode = binaryOperandNode(x);
  const SLogNetNode* yNode = binaryOperandNode(y);
  if (!dead && model->logNet != nullptr && xNode != nullptr && yNode != nullptr) {
    const SLogNet& net = *model->logNet;
    firstImpliesSecond = net.nodeImplies(xNode, yNode);
    secondImpliesFirst = net.nodeImplies(yNode, xNode);
    // x present forcing y absent: the two are never present together.
    if (xNode->positive != nullptr && yNode->negative != nullptr &&
        net.graph.implies(xNode->positive, yNode->negative)) {
      dead = true;
    }
  }
  if (dead) {
    result->setAbsent();
    return false;
  }
  return true;
}

// Cutting x is sound only if y exists whenever x does. Suppose x <= y is true for an optional y
// fixed at 3: cutting x to 3 would wrongly lose x = 7, which is possible when y is absent. The
// flag is stored, but y's presence is read at each call because it can become known later.
template <class X, class Y>
bool SIntegerBoolBinaryExpr<X, Y>::mayNarrowFirst() const {
  return firstImpliesSecond || y->isPresent();
}

template <class X, class Y>
bool SIntegerBoolBinaryExpr<X, Y>::mayNarrowSecond() const {
  return secondImpliesFirst || x->isPresent();
}

// The member templates are defined in this source file, so each operand pair used elsewhere needs
// its instantiation here or it will not link.
template class SIntegerBoolBinaryExpr<SIntegerVar, SIntegerVar>;
template class SIntegerBoolBinaryExpr<SFloatVar, SFloatVar>;
template class SIntegerBoolBinaryExpr<SIntervalVar, SIntervalVar>;
template class SIntegerBoolBinaryExpr<SIntegerEnumVar, SIntegerEnumVar>;
template class SIntegerBoolBinaryExpr<SIntegerEnumVar, SIntegerVar>;

// --- integer comparisons --------------------------------------------------------

template <SBinaryCompare C>
SBoolBinaryIntegerExpr<C>::SBoolBinaryIntegerExpr(SModel& model, SIntegerVar* first, SIntegerVar* second)
    : SIntegerBoolBinaryExpr<SIntegerVar, SIntegerVar>(model, first, second) {
  presenceFromOperands(x, y, result);
}

template <SBinaryCompare C>
std::string SBoolBinaryIntegerExpr<C>::print(bool verbose) const {
  return boolPairText(*this, verbose, C == SBinaryCompare::Eq ? "==" : C == SBinaryCompare::Le ? "<=" : "<");
}

template <SBinaryCompare C>
void SBoolBinaryIntegerExpr<C>::attach() {
  // A dead pair already has an absent result, so there is nothing to listen for.
  if (!this->checkOperands()) return;
  sboolpair::attachBoolPair(this);
}

template <SBinaryCompare C>
void SBoolBinaryIntegerExpr<C>::initialPropagation() {
  // The result goes first, so that propagateOperand reads operand ranges already cut by a decided
  // result.
  propagateResult();
  propagateOperand();
}

namespace {

// The narrowings a decided result asks of two integer operands, from their
// ranges as read; each operand's change is guarded by its predicate, read
// when the step runs.
template <SBinaryCompare C, class E>
bool narrowBoolIntegerPair(E& e, SIntRange X, SIntRange Y) {
  // X and Y are snapshots: the second narrowing uses X as passed in, not x's range after the
  // first. For equality this loses nothing: [0, 10] and [5, 20] both become [5, 10].
  bool changed = false;
  if constexpr (C == SBinaryCompare::Eq) {
    if (boolIsTrue(e.result)) {
      if (e.mayNarrowFirst()) changed |= e.x->setRange(Y.min, Y.max);
      if (e.mayNarrowSecond()) changed |= e.y->setRange(X.min, X.max);
    } else if (boolIsFalse(e.result)) {
      // Only a fixed side can cut the other, and only at an end.
      if (Y.min == Y.max) {
        // With y fixed at 4 and x in [4, 9], x's min becomes 5. With x in [2, 9] nothing changes,
        // as a range cannot hold a hole. If x is fixed at 4 too, both cuts apply and empty it.
        // Saturation keeps v + 1 and v - 1 from wrapping.
        const std::int64_t v = Y.min;
        if (v == X.min && e.mayNarrowFirst()) changed |= e.x->setMin(saturatingAdd(v, 1));
        if (v == X.max && e.mayNarrowFirst()) changed |= e.x->setMax(saturatingSub(v, 1));
      }
      if (X.min == X.max) {
        const std::int64_t v = X.min;
        if (v == Y.min && e.mayNarrowSecond()) changed |= e.y->setMin(saturatingAdd(v, 1));
        if (v == Y.max && e.mayNarrowSecond()) changed |= e.y->setMax(saturatingSub(v, 1));
      }
    }
  } else {
    // Le: x <= y; Lt: x < y, i.e. x <= y - 1.
    const std::int64_t gap = C == SBinaryCompare::Le ? 0 : 1;
    // Take X = [2, 9] and Y = [0, 7]. A true x < y has gap 1, so x's max becomes 6 and y's min 3.
    // A false x <= y has gap 0 and means x >= y + 1, so x's min is raised only to 1, which changes
    // nothing, and y's max is 8, which also changes nothing.
    if (boolIsTrue(e.result)) {
      if (e.mayNarrowFirst()) changed |= e.x->setMax(saturatingSub(Y.max, gap));
      if (e.mayNarrowSecond()) changed |= e.y->setMin(saturatingAdd(X.min, gap));
    } else if (boolIsFalse(e.result)) {
      // Not (x <= y - gap): x >= y + 1 - gap.
      if (e.mayNarrowFirst()) changed |= e.x->setMin(saturatingAdd(Y.min, 1 - gap));
      if (e.mayNarrowSecond()) changed |= e.y->setMax(saturatingSub(X.max, 1 - gap));
    }
  }
  return changed;
}

}  // namespace

template <SBinaryCompare C>
bool SBoolBinaryIntegerExpr<C>::propagateOperand() {
  bool changed = false;
  if (boolPairPresenceFromOperands(x, y, result, changed)) return changed;
  const SIntRange X = x->getRange();
  const SIntRange Y = y->getRange();
  if constexpr (C == SBinaryCompare::Eq) {
    // Once equality is decided by the ranges there is nothing left to narrow, hence the early
    // returns. The setter stands left of || because a true changed in that place would skip the
    // call.
    if (rangesDisjoint(X, Y)) return result->setMax(0) || changed;
    if (X.min == X.max && Y.min == Y.max && X.min == Y.min) return result->setMin(1) || changed;
  } else if (!X.empty() && !Y.empty()) {
    // Touching ends separate the two comparisons. X = [1, 4] and Y = [4, 9] settle x <= y as true
    // but leave x < y open, since 4 < 4 fails.
    if constexpr (C == SBinaryCompare::Le) {
      if (Y.max < X.min) {
        changed |= result->setMax(0);
      } else if (Y.min >= X.max) {
        changed |= result->setMin(1);
      }
    } else {
      // X = [5, 8] and Y = [2, 5] settle x < y as false, while x <= y would stay open because of 5
      // <= 5.
      if (X.min >= Y.max) {
        changed |= result->setMax(0);
      } else if (Y.min > X.max) {
        changed |= result->setMin(1);
      }
    }
  }
  // Runs after the result was updated, so a result decided just above, or earlier by something
  // else, acts on the operands in the same call.
  changed |= narrowBoolIntegerPair<C>(*this, X, Y);
  return changed;
}

template <SBinaryCompare C>
bool SBoolBinaryIntegerExpr<C>::propagateResult() {
  bool changed = false;
  if (boolPairPresenceFromResult(*this, changed)) return changed;
  // The ranges are read only now, after the presence step, which pulls the result and may change
  // the operands.
  changed |= narrowBoolIntegerPair<C>(*this, x->getRange(), y->getRange());
  return changed;
}

template class SBoolBinaryIntegerExpr<SBinaryCompare::Eq>;
template class SBoolBinaryIntegerExpr<SBinaryCompare::Le>;
template class SBoolBinaryIntegerExpr<SBinaryCompare::Lt>;

// --- float comparisons ----------------------------------------------------------

template <SBinaryCompare C>
SBoolBinaryFloatExpr<C>::SBoolBinaryFloatExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SIntegerBoolBinaryExpr<SFloatVar, SFloatVar>(model, first, second) {
  presenceFromOperands(x, y, result);
}

template <SBinaryCompare C>
std::string SBoolBinaryFloatExpr<C>::print(bool verbose) const {
  return boolPairText(*this, verbose, C == SBinaryCompare::Eq ? "==" : "<=");
}

template <SBinaryCompare C>
void SBoolBinaryFloatExpr<C>::attach() {
  if (!this->checkOperands()) return;
  sboolpair::attachBoolPair(this);
}

template <SBinaryCompare C>
void SBoolBinaryFloatExpr<C>::initialPropagation() {
  propagateResult();
  propagateOperand();
}

namespace {

// Two float ranges as read, with their widened ends.
struct SBoolFloatPairBounds {
  double xlo, xhi, ylo, yhi;
  double wxlo, wxhi, wylo, wyhi;  // widenDown of the lows, widenUp of the highs
  double uylo, dxhi;              // widenUp(ylo), widenDown(xhi)
};

SBoolFloatPairBounds readBoolFloatPair(const SFloatVar* x, const SFloatVar* y) {
  SBoolFloatPairBounds p{};
  p.xlo = x->getMin();
  p.xhi = x->getMax();
  p.ylo = y->getMin();
  p.yhi = y->getMax();
  p.wxlo = widenDown(p.xlo);
  p.wxhi = widenUp(p.xhi);
  p.wylo = widenDown(p.ylo);
  p.wyhi = widenUp(p.yhi);
  // These two ends are moved the opposite way from the others. They serve the strict side, where x
  // must lie above y, and the test that proves x <= y.
  p.uylo = widenUp(p.ylo);
  p.dxhi = widenDown(p.xhi);
  return p;
}

// Sets a float range, passing a crossed pair as the empty range.
bool setBoolPairFloatRange(SFloatVar* v, double lo, double hi) {
  if (lo > hi) return v->setRange(1.0, -1.0);
  return v->setRange(lo, hi);
}

template <SBinaryCompare C, class E>
bool narrowBoolFloatPair(E& e, const SBoolFloatPairBounds& p) {
  bool changed = false;
  if constexpr (C == SBinaryCompare::Eq) {
    // A true equality confines each operand to the other's widened range, so the float margin is
    // kept and values just outside the raw ends survive.
    if (boolIsTrue(e.result)) {
      if (e.mayNarrowFirst()) changed |= setBoolPairFloatRange(e.x, p.wylo, p.wyhi);
      if (e.mayNarrowSecond()) changed |= setBoolPairFloatRange(e.y, p.wxlo, p.wxhi);
    } else if (boolIsFalse(e.result)) {
      // A nearly fixed side keeps the other clear of its point.
      if (boolPairNearlyEqual(p.ylo, p.yhi)) {
        if (p.xlo >= p.wylo && e.mayNarrowFirst()) changed |= e.x->setMin(p.wyhi);
        if (p.wyhi >= p.xhi && e.mayNarrowFirst()) changed |= e.x->setMax(p.wylo);
      }
      if (boolPairNearlyEqual(p.xlo, p.xhi)) {
        if (p.ylo >= p.wxlo && e.mayNarrowSecond()) changed |= e.y->setMin(p.wxhi);
        if (p.wxhi >= p.yhi && e.mayNarrowSecond()) changed |= e.y->setMax(p.wxlo);
      }
    }
  } else {
    if (boolIsTrue(e.result)) {
      if (e.mayNarrowFirst()) changed |= e.x->setMax(p.wyhi);
      if (e.mayNarrowSecond()) changed |= e.y->setMin(p.wxlo);
    } else if (boolIsFalse(e.result)) {
      // The float counterpart of the integer step of 1: x > y puts x at or above the widened low
      // of y, and y at or below the lowered high of x.
      if (e.mayNarrowFirst()) changed |= e.x->setMin(p.uylo);
      if (e.mayNarrowSecond()) changed |= e.y->setMax(p.dxhi);
    }
  }
  return changed;
}

}  // namespace

template <SBinaryCompare C>
bool SBoolBinaryFloatExpr<C>::propagateOperand() {
  bool changed = false;
  if (boolPairPresenceFromOperands(x, y, result, changed)) return changed;
  const SBoolFloatPairBounds p = readBoolFloatPair(x, y);
  if constexpr (C == SBinaryCompare::Eq) {
    // Equality is refuted only when the gap between the ranges exceeds the widening, so ranges
    // that barely miss each other stay undecided.
    if (p.xlo > p.wyhi || p.ylo > p.wxhi) {
      changed |= result->setMax(0);
    } else if (boolPairNearlyEqual(p.xlo, p.yhi) && boolPairNearlyEqual(p.ylo, p.xhi)) {
      // Comparing opposite ends is enough: since each low is at most its own high, xlo near yhi
      // and ylo near xhi draw all four ends close to one point.
      changed |= result->setMin(1);
    }
  } else {
    if (p.xlo > p.wyhi) {
      changed |= result->setMax(0);
    } else if (p.uylo >= p.xhi) {
      // Uses the same uylo that a false result imposes as x's min, so an x whose high only just
      // passes y's low already counts as not greater.
      changed |= result->setMin(1);
    }
  }
  // Unlike integer equality, nothing returns early here, so the narrowing also runs right after
  // the result has been decided.
  changed |= narrowBoolFloatPair<C>(*this, p);
  return changed;
}

template <SBinaryCompare C>
bool SBoolBinaryFloatExpr<C>::propagateResult() {
  bool changed = false;
  if (boolPairPresenceFromResult(*this, changed)) return changed;
  changed |= narrowBoolFloatPair<C>(*this, readBoolFloatPair(x, y));
  return changed;
}

// Only these two are instantiated: the branches for anything but Eq implement <=, and print shows
// it that way, so another comparison would need branches of its own.
template class SBoolBinaryFloatExpr<SBinaryCompare::Eq>;
template class SBoolBinaryFloatExpr<SBinaryCompare::Le>;

}  // namespace vorlan
