// The transition node and the recognisers of successor and end-position
// facts on list decisions.
//
// Membership of x in L is written contains(L, x), compared with 0 or 1, or
// as a comparison of indexOf(L, x) with -1 or 0. A successor fact reads
// indexOf(L, b) = indexOf(L, a) + 1; an end fact indexOf(L, a) = 0 or
// indexOf(L, a) = count(L) - 1 (or a constant position when the size is
// fixed). Either is posted plainly or guarded by membership, in the many
// equivalent shapes of or, if and not.
//
// The node's elements index the engine list's per-element tables, so an
// element value outside the list's universe [0, n) never reaches a node:
// the fact the model states about it has a known truth value (such a value
// is never a member, and its indexOf is -1), and the recogniser either
// condenses the root without a node (known true), records the root as
// inconsistent (a required fact known false), or declines when the truth
// depends on something it does not know.
#include "scheduling/condenser/sequences/STransitions.h"

#include <cstdint>
#include <memory>

#include "core/NumericHelpers.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

// --- the node -------------------------------------------------------------------------

CPNodeTransitionCt::CPNodeTransitionCt(const SCondenser& condenser, std::uint32_t listIndex, bool isNegated,
                                       std::int32_t first, std::int32_t second, bool presence)
    : list(listIndex), negated(isNegated), before(first), after(second), requirePresence(presence) {
  const PNode node = condenser.listVars.at(list).node;
  if (!node.isEmpty()) read.push_back(node);
}

bool CPNodeTransitionCt::build(SchedulingTranslator& translator) {
  // The list's model node is the one read at construction.
  if (read.empty()) return false;
  SListVar* l = translator.listVarOf(read.front());
  if (l == nullptr) return false;
  SModel& m = translator.model();
  SIntegerVar* b = nullptr;
  if (before == -1) {
    b = m.createIsFirst(l, after);
  } else if (after == -1) {
    b = m.createIsLast(l, before);
  } else {
    b = m.createIsNext(l, before, after);
  }
  if (negated) {
    b->setMax(0);
  } else {
    b->setMin(1);
  }
  if (requirePresence) b->setPresent();
  return true;
}

std::string CPNodeTransitionCt::toString(const SCondenser&) const { return "transition"; }

CPNodeTransitionCt* addTransitionNode(SCondenser& condenser, const std::uint32_t& list, const bool& negated,
                                      const std::int32_t& before, const std::int32_t& after,
                                      const bool& requirePresence) {
  auto node = std::make_unique<CPNodeTransitionCt>(condenser, list, negated, before, after, requirePresence);
  CPNodeTransitionCt* raw = node.get();
  condenser.cpNodes.push_back(std::move(node));
  return raw;
}

namespace stransitions {

// --- pattern vocabulary -------------------------------------------------------------------

constexpr std::uint32_t kSlotList = 1;
constexpr std::uint32_t kSlotA = 2;
constexpr std::uint32_t kSlotB = 3;  // successors: b; end positions: the constant position c
constexpr std::uint32_t kSlotCountMinusOne = 4;
constexpr std::uint32_t kSlotIndexOf = 5;
constexpr std::uint32_t kSlotFixedIndexOf = 6;
constexpr std::uint32_t kSlotPlainEq = 7;
constexpr std::uint32_t kSlotPlainNeq = 8;

// The folded constant part of an arithmetic node equals c.
struct ConstantPartIs {
  double c;
  bool operator()(const PNode& node) const { return node.value() == c; }
};

PAndPattern intConstant(std::int64_t v) { return PAndPattern(typeIntConstant, PNodeIntConstantPattern(v)); }
PAndPattern capturedConstant(std::uint32_t slot) { return PAndPattern(typeIntConstant, PSubMatchFilter(slot)); }
PAndPattern listDecision() { return PAndPattern(typeList, PSubMatchFilter(kSlotList)); }
PAndPattern containsOf(const PAndPattern& x) { return PAndPattern(typeContains, PChildrenPattern(listDecision(), x)); }
PAndPattern indexOfOf(const PAndPattern& x) { return PAndPattern(typeIndexOf, PChildrenPattern(listDecision(), x)); }

PAndPattern eqOf(const PAndPattern& x, const PAndPattern& y) { return eitherOrderPattern7(x, y); }
PAndPattern neqOf(const PAndPattern& x, const PAndPattern& y) { return eitherOrderPattern16(x, y); }
PAndPattern gtConst(const PAndPattern& x, std::int64_t k) { return PAndPattern(eitherOrientationPattern9(x, intConstant(k))); }
PAndPattern geConst(const PAndPattern& x, std::int64_t k) { return PAndPattern(eitherOrientationPattern8(x, intConstant(k))); }
PAndPattern ltConst(const PAndPattern& x, std::int64_t k) {
  return PAndPattern(eitherOrientationPattern12(x, intConstant(k)));
}
PAndPattern leConst(const PAndPattern& x, std::int64_t k) {
  return PAndPattern(eitherOrientationPattern11(x, intConstant(k)));
}
PAndPattern notOf(const PAndPattern& x) { return PAndPattern(typeNot, PChildrenPattern(x)); }

template <PatternClass... Ps>
PAndPattern andOfAny(const Ps&... ps) {
  return PAndPattern(typeAnd, PUnorderedChildrenPattern(ps...));
}
template <PatternClass... Ps>
PAndPattern orOfAny(const Ps&... ps) {
  return PAndPattern(typeOr, PUnorderedChildrenPattern(ps...));
}
template <PatternClass C, PatternClass T, PatternClass E>
PAndPattern ifOf(const C& c, const T& t, const E& e) {
  return PAndPattern(typeIntIf, PChildrenPattern(c, t, e));
}

// x alone in an integer sum whose constant part is c.
PAndPattern plusConst(const PAndPattern& x, double c) {
  return PAndPattern(typeIntSum, PLambdaPatternWithoutMatcher<ConstantPartIs>(ConstantPartIs{c}), PChildrenPattern(x));
}
// x + y, in either order, without constant part.
PAndPattern sumOfTwo(const PAndPattern& x, const PAndPattern& y) {
  return PAndPattern(typeIntSum, PLambdaPatternWithoutMatcher<ConstantPartIs>(ConstantPartIs{0.0}),
                     PUnorderedChildrenPattern(x, y));
}

// x is in L.
PAndPattern inList(const PAndPattern& x) {
  const PAndPattern c = containsOf(x);
  const PAndPattern i = indexOfOf(x);
  return PAndPattern(POrPattern(c, eqOf(c, intConstant(1)), neqOf(c, intConstant(0)), neqOf(i, intConstant(-1)),
                                geConst(i, 0), gtConst(i, -1)));
}
// x is not in L.
PAndPattern notInList(const PAndPattern& x) {
  const PAndPattern c = containsOf(x);
  const PAndPattern i = indexOfOf(x);
  return PAndPattern(POrPattern(notOf(c), eqOf(c, intConstant(0)), neqOf(c, intConstant(1)), eqOf(i, intConstant(-1)),
                                leConst(i, -1), ltConst(i, 0)));
}

// Holds(G, N): G required, in any of the ways a model can require it.
PAndPattern holds(const PAndPattern& g, const PAndPattern& negation) {
  return PAndPattern(POrPattern(makeTriOrPattern(g), PAndPattern(eqOf(g, intConstant(1)), PConstraintPattern()),
                                PAndPattern(neqOf(g, intConstant(0)), PConstraintPattern()),
                                makeFalseNonFailablePattern(notOf(g)), makeFalseNonFailablePattern(negation)));
}

// --- successor patterns ---------------------------------------------------------------------

struct SuccessorKit {
  PAndPattern a = capturedConstant(kSlotA);
  PAndPattern b = capturedConstant(kSlotB);
  PAndPattern inA = inList(a);
  PAndPattern inB = inList(b);
  PAndPattern notInA = notInList(a);
  PAndPattern notInB = notInList(b);
  PAndPattern s = sumOfTwo(inA, inB);
  PAndPattern t = sumOfTwo(notInA, notInB);
  PAndPattern bothIn = PAndPattern(POrPattern(gtConst(s, 1), eqOf(s, intConstant(2)), geConst(s, 2), ltConst(t, 1),
                                              leConst(t, 0), eqOf(t, intConstant(0)), andOfAny(inA, inB),
                                              andOfAny(PAndPattern(POrPattern(inA, inB)), eqOf(inA, inB))));
  PAndPattern notBothIn = PAndPattern(POrPattern(notOf(bothIn), leConst(s, 1), neqOf(s, intConstant(2)), ltConst(s, 2),
                                                 geConst(t, 1), gtConst(t, 0), neqOf(t, intConstant(0)),
                                                 orOfAny(notInA, notInB)));
  PAndPattern idxA = indexOfOf(a);
  PAndPattern idxB = indexOfOf(b);
  PAndPattern next =
      PAndPattern(POrPattern(eqOf(idxB, plusConst(idxA, 1.0)), eqOf(idxA, plusConst(idxB, -1.0))));
  PAndPattern notNext =
      PAndPattern(POrPattern(neqOf(idxB, plusConst(idxA, 1.0)), neqOf(idxA, plusConst(idxB, -1.0))));

  // Guarded(p) with p' its opposite. The successor pattern is matched
  // first in every shape, so that it decides which constant is a and which
  // is b before the symmetric membership tests bind them.
  PAndPattern guarded(const PAndPattern& p, const PAndPattern& opposite) const {
    const PTrueFilter any;
    const PAndPattern one = intConstant(1);
    return PAndPattern(POrPattern(
        PAndPattern(typeOr, PAnyChildrenPattern(p), PUnorderedChildrenPattern(notBothIn, p)),
        PAndPattern(typeOr, PAnyChildrenPattern(p), PUnorderedChildrenPattern(notInA, notInB, p)),
        PAndPattern(typeIntIf, PChildrenPattern(any, p, any), PChildrenPattern(bothIn, p, one)),
        PAndPattern(typeIntIf, PChildrenPattern(any, any, p), PChildrenPattern(notBothIn, one, p)),
        PAndPattern(typeIntIf, PChildrenPattern(opposite, any, any), PChildrenPattern(opposite, notBothIn, one)),
        ifOf(p, one, notBothIn), notOf(explicitNegation(opposite))));
  }
  // and(BothIn, x) or and(In(a), In(b), x), x matched first.
  PAndPattern explicitNegation(const PAndPattern& x) const {
    return PAndPattern(typeAnd, PAnyChildrenPattern(x),
                       PAndPattern(POrPattern(PUnorderedChildrenPattern(bothIn, x),
                                              PUnorderedChildrenPattern(inA, inB, x))));
  }
};

// --- end-position patterns ------------------------------------------------------------------

struct PositionKit {
  PAndPattern a = capturedConstant(kSlotA);
  PAndPattern inA = inList(a);
  PAndPattern notInA = notInList(a);
  PAndPattern index = PAndPattern(typeIndexOf, PChildrenPattern(listDecision(), a), PSubMatchFilter(kSlotIndexOf));
  PAndPattern position = PAndPattern(POrPattern(
      capturedConstant(kSlotB),
      PAndPattern(plusConst(PAndPattern(typeCount, PChildrenPattern(listDecision())), -1.0),
                  PSubMatchFilter(kSlotCountMinusOne))));
  PAndPattern eq = eqOf(index, position);
  PAndPattern neq = neqOf(index, position);

  PAndPattern guarded(const PAndPattern& p, const PAndPattern& opposite, std::uint32_t plainSlot) const {
    const PAndPattern one = intConstant(1);
    return PAndPattern(POrPattern(PAndPattern(PAndPattern(POrPattern(p, notOf(opposite))), PSubMatchFilter(plainSlot)),
                                  orOfAny(notInA, p), ifOf(inA, p, one), ifOf(notInA, one, p),
                                  ifOf(opposite, notInA, one), ifOf(p, one, notInA), notOf(andOfAny(inA, opposite))));
  }
};

// --- callbacks ------------------------------------------------------------------------------

const CollectionDomain* listDomainOf(PNode list) {
  return list.isEmpty() ? nullptr : dynamic_cast<const CollectionDomain*>(list.domain());
}

bool inUniverse(std::int64_t v, std::int64_t n) { return v >= 0 && v < n; }

std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF)); }

// The fact of a successor rule. `plain`: rules 3 and 4, posted without
// membership guard, accepted only when the domain says both elements are
// members.
void onSuccessor(SCondenser& condenser, const PMatcherContext& context, bool negated, bool plain) {
  const PNode l = context.capture(kSlotList);
  if (l.isEmpty() || !context.isBound(kSlotA) || !context.isBound(kSlotB)) return;
  const std::int64_t a = context.capture(kSlotA).getIntValue();
  const std::int64_t b = context.capture(kSlotB).getIntValue();
  if (plain) {
    const CollectionDomain* d = listDomainOf(l);
    // Without a domain nothing is known about membership.
    if (d == nullptr) return;
    const bool all = d->certainlyContainsAll();
    if (!(all || d->isIn(a)) || !(all || d->isIn(b))) return;
  }
  const std::uint32_t list = condenser.listVarOf(l);
  const std::int64_t n = condenser.listVars[list].universeSize;
  const bool inA = inUniverse(a, n);
  const bool inB = inUniverse(b, n);
  if (inA && inB) {
    addTransitionNode(condenser, list, negated, low32(a), low32(b), false);
    condenser.markCondensed(context.root);
    return;
  }
  // A value outside the universe is never a member. Guarded, the fact is
  // required only for members: it holds.
  if (!plain) {
    condenser.markCondensed(context.root);
    return;
  }
  // Plainly, indexOf of such a value is -1: b right after it means b first
  // (b is a member here); a value b outside never follows a member.
  if (!inA && inB) {
    const std::int32_t start = -1;
    addTransitionNode(condenser, list, negated, start, low32(b), false);
    condenser.markCondensed(context.root);
    return;
  }
  if (negated) {
    condenser.markCondensed(context.root);
  } else {
    condenser.inconsistentNodes.insert(context.root);
  }
}

// The fact of an end-position rule; `negated` for rule 2.
void onEndPosition(SCondenser& condenser, const PMatcherContext& context, bool negated) {
  const PNode l = context.capture(kSlotList);
  if (l.isEmpty() || !context.isBound(kSlotA)) return;
  const std::int64_t a = context.capture(kSlotA).getIntValue();
  const CollectionDomain* d = listDomainOf(l);
  const bool fixedIndex = !negated && context.isBound(kSlotFixedIndexOf);
  bool requirePresence = false;
  bool last = true;
  std::int64_t k = -1;
  bool countForm = false;
  if (fixedIndex) {
    const DoubleInterval bounds = context.capture(kSlotFixedIndexOf).getBounds();
    k = bounds.isEmpty() ? 1 : toInt64Saturated(bounds.lo);
    requirePresence = true;
  } else if (context.isBound(kSlotB)) {
    k = context.capture(kSlotB).getIntValue();
    requirePresence = !negated && context.isBound(kSlotPlainEq);
  } else {
    countForm = true;
    requirePresence = !negated && context.isBound(kSlotPlainEq);
  }
  if (!countForm) {
    // A negative position is no place in the list (indexOf is -1 for a
    // non-member): it states membership, not an end.
    if (k < 0) return;
    if (k == 0) {
      last = false;
    } else {
      if (d == nullptr) return;
      const Int64Interval size = toIntInterval(d->count());
      if (size.isEmpty() || size.lo != size.hi || size.lo - 1 != k) return;
    }
  }
  const bool plain = context.isBound(negated ? kSlotPlainNeq : kSlotPlainEq);
  const std::uint32_t list = condenser.listVarOf(l);
  const std::int64_t n = condenser.listVars[list].universeSize;
  const bool member = inUniverse(a, n);
  if (countForm && plain) {
    // On an empty list indexOf is -1 and so is count - 1, whatever a: the
    // plain comparison is about the end of the list only when the list
    // surely has one. For a value outside the universe (indexOf -1 on
    // every list) it says exactly whether the list is empty.
    if (d == nullptr) return;
    const Int64Interval size = toIntInterval(d->count());
    if (size.isEmpty()) return;
    if (!member) {
      if (size.lo >= 1 || size.hi <= 0) {
        const bool equal = size.hi <= 0;
        if (equal != negated) {
          condenser.markCondensed(context.root);
        } else {
          condenser.inconsistentNodes.insert(context.root);
        }
      }
      return;
    }
    if (size.lo < 1) return;
  }
  if (member) {
    const std::int32_t none = -1;
    const std::int32_t element = low32(a);
    if (last) {
      addTransitionNode(condenser, list, negated, element, none, requirePresence);
    } else {
      addTransitionNode(condenser, list, negated, none, element, requirePresence);
    }
    condenser.markCondensed(context.root);
    return;
  }
  // a is never a member and its indexOf is -1.
  if (fixedIndex) {
    // The presolve fixed indexOf to a place that a non-member never has.
    condenser.inconsistentNodes.insert(context.root);
    return;
  }
  if (!plain) {
    // Guarded by membership: nothing is asked.
    condenser.markCondensed(context.root);
    return;
  }
  // The plain comparison of -1 with a constant position (never -1 here).
  if (negated) {
    condenser.markCondensed(context.root);
  } else {
    condenser.inconsistentNodes.insert(context.root);
  }
}

}  // namespace stransitions

// --- passes ----------------------------------------------------------------------------------

void SCondenser::detectListSuccessors() {
  if (dag() == nullptr) return;
  using namespace stransitions;
  const SuccessorKit kit;
  const PAndPattern guardedNext = kit.guarded(kit.next, kit.notNext);
  const PAndPattern guardedNotNext = kit.guarded(kit.notNext, kit.next);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(holds(guardedNext, kit.explicitNegation(kit.notNext)),
                  [this](const PMatcherContext& c) { onSuccessor(*this, c, false, false); });
  matcher.addRule(holds(guardedNotNext, kit.explicitNegation(kit.next)),
                  [this](const PMatcherContext& c) { onSuccessor(*this, c, true, false); });
  matcher.addRule(POrPattern(makeTriOrPattern(kit.next), makeFalseNonFailablePattern(kit.notNext)),
                  [this](const PMatcherContext& c) { onSuccessor(*this, c, false, true); });
  matcher.addRule(POrPattern(makeTriOrPattern(kit.notNext), makeFalseNonFailablePattern(kit.next)),
                  [this](const PMatcherContext& c) { onSuccessor(*this, c, true, true); });
  matcher.matchAll();
}

void SCondenser::detectListEndPositions() {
  if (dag() == nullptr) return;
  using namespace stransitions;
  const PositionKit kit;
  const PAndPattern fixedIndex =
      PAndPattern(kit.index, PSingletonBoundsPattern<std::int64_t>(), PSubMatchFilter(kSlotFixedIndexOf));
  const PAndPattern guardedEq = kit.guarded(kit.eq, kit.neq, kSlotPlainEq);
  const PAndPattern guardedNeq = kit.guarded(kit.neq, kit.eq, kSlotPlainNeq);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(POrPattern(fixedIndex, holds(guardedEq, andOfAny(kit.inA, kit.neq))),
                  [this](const PMatcherContext& c) { onEndPosition(*this, c, false); });
  matcher.addRule(holds(guardedNeq, andOfAny(kit.inA, kit.eq)),
                  [this](const PMatcherContext& c) { onEndPosition(*this, c, true); });
  matcher.matchAll();
}

}  // namespace vorlan
