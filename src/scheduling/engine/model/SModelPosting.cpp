// Posting of the integer and interval relations of a scheduling model.
//
// A relation costs as little as its operands allow: it is dropped when
// already true, settled by one bound change when an operand is fixed,
// recorded as implications of the logical network when both sides are
// presences, as an arc of the precedence network when both sides are time
// points (shifted by constants or by a present variable), and only otherwise
// built as a constraint object that propagates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/intervals/SContainsCts.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPairConstraints.h"
#include "scheduling/constraints/cumulative/SStateCt.h"
#include "scheduling/constraints/intervals/SWithinCts.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"

namespace vorlan {

namespace {

// Proxy kinds of the three presence views.
constexpr int kPostIntegerPresenceView = 0;
constexpr int kPostFloatPresenceView = 1;
constexpr int kPostIntervalPresenceView = 2;

// Compares kinds only and creates nothing. The three constants are matched against proxyKind(), so
// they must stay in step with it: logNetLiteral picks its cast of the underlying variable from the
// same numbers.
bool postIsPresenceView(const SIntegerVar* x) {
  if (x->kind() != SIntegerKind::View) return false;
  const int k = static_cast<const SIntegerVarProxy*>(x)->proxyKind();
  return k == kPostIntegerPresenceView || k == kPostFloatPresenceView || k == kPostIntervalPresenceView;
}

// Guards the shortcut of postLessOrEqual. With an empty range such as 5..3, a comparison of max
// with min could pass by accident and the relation would be dropped.
bool postBothRangesNonEmpty(const SIntegerVar* x, const SIntegerVar* y) {
  return x->getMin() <= x->getMax() && y->getMin() <= y->getMax();
}

// x + k as (x, k) when x is a plus-constant view, else (x, 0).
SIntegerVar* postPeelPlusConstant(SIntegerVar* x, std::int64_t& k) {
  // Written before the test, so the caller reads 0 whenever x is returned unchanged.
  k = 0;
  // One layer is peeled per call; an underlying variable that is itself a shifted view is returned
  // as it is.
  if (auto* view = dynamic_cast<SIntegerVarProxyCstPlus*>(x)) {
    k = view->constant();
    return static_cast<SIntegerVar*>(view->underlying());
  }
  return x;
}

// The two literals of nodes a and b with the given polarities, or null when
// a node is missing or has no literal.
Sat2::Lit* postPolarLiteral(SLogNetNode* node, bool positive) {
  if (node == nullptr) return nullptr;
  return SLogNet::literal(node, positive);
}

}  // namespace

// --- integer relations --------------------------------------------------------

void SModel::postLessOrEqual(SIntegerVar* x, SIntegerVar* y) {
  // A relation with an absent operand enforces nothing, so it is dropped before any bound is
  // touched.
  if (x->isAbsent() || y->isAbsent()) return;
  // With x in 0..5 and y in 7..9 the test is 5 <= 7 and nothing is posted. The presence of either
  // side does not matter here.
  if (postBothRangesNonEmpty(x, y) && x->getMax() <= y->getMin()) return;
  // A side is settled only when it was fixed before the other side was
  // narrowed: when one views the other, narrowing one moves both.
  if (x->isPresent()) {
    const bool fixed = x->isFixed();
    // Only a present side may push its bound onto the other, since an operand that may still
    // become absent must not constrain anything. With both present, x in 3..10 and y in 0..8
    // become 3..8 and 3..8.
    y->setMin(x->getMin());
    if (fixed) return;
  }
  if (y->isPresent()) {
    const bool fixed = y->isFixed();
    x->setMax(y->getMax());
    if (fixed) return;
  }
  // The cheaper forms come first, and each returns false when it cannot express the relation. The
  // narrowing above stays in place whichever form is chosen.
  if (tryPostLogical(x, y, false)) return;
  if (tryPostPrecedence(x, y, false)) return;
  auto* ct = create<SIntegerPairLeqCt>(x, y);
  addConstraint(ct);
  pairConstraints.push_back(ct);
}

// Symmetric in x and y. Two enumerated variables exchange whole value sets, other pairs exchange
// only bounds, and whatever this does not settle goes to the logical network, then the precedence
// network, then to constraints.
void SModel::postEqual(SIntegerVar* x, SIntegerVar* y) {
  if (x->isAbsent() || y->isAbsent()) return;
  // Already true when both are reduced to the same single value, even if their presence is still
  // open.
  if (x->getMin() == x->getMax() && y->getMin() == y->getMax() && x->getMin() == y->getMin()) return;
  auto* ex = dynamic_cast<SIntegerEnumVar*>(x);
  auto* ey = dynamic_cast<SIntegerEnumVar*>(y);
  if (ex != nullptr && ey != nullptr) {
    if (x->isPresent()) {
      // Passes the values themselves, so holes inside the range are removed too; a bounds update
      // would miss them.
      ey->restrictValues(ex->current.domain);
      if (x->isFixed()) return;
    }
    if (y->isPresent()) {
      ex->restrictValues(ey->current.domain);
      if (y->isFixed()) return;
    }
  } else {
    if (x->isPresent()) {
      const bool fixed = x->isFixed();
      // With both present, x in 2..9 and y in 4..12 give y 4..9 here and then x 4..9 below. As in
      // postLessOrEqual, whether a side is fixed is read before the other is narrowed.
      y->setRange(x->getMin(), x->getMax());
      if (fixed) return;
    }
    if (y->isPresent()) {
      const bool fixed = y->isFixed();
      x->setRange(y->getMin(), y->getMax());
      if (fixed) return;
    }
  }
  if (tryPostLogical(x, y, true)) return;
  if (tryPostPrecedence(x, y, true)) return;
  if (ex != nullptr && ey != nullptr) {
    addConstraint(create<SIntegerEnumPairEqCt>(ex, ey));
  } else if (ex != nullptr) {
    addConstraint(create<SIntegerEnumIntegerEqCt>(ex, y));
  } else if (ey != nullptr) {
    // Equality has no direction, so the operands are swapped to put the enumerated variable first,
    // where the constraint expects it.
    addConstraint(create<SIntegerEnumIntegerEqCt>(ey, x));
  }
  // The bounds part, also for two enumerated variables: it is what the
  // relaxations read from the pair list.
  auto* ct = create<SIntegerPairEqCt>(x, y);
  addConstraint(ct);
  pairConstraints.push_back(ct);
}

// Finds the logical network node that stands for b being true. Null means there is none: b may be
// absent, or be neither decided nor a presence view, or its underlying variable may have no node.
// Callers must handle null.
SLogNetNode* SModel::logNetLiteral(SIntegerVar* b) const {
  if (!b->isPresent()) return nullptr;
  // Decided values map to the two constant nodes before the kind is looked at, so a fixed boolean
  // that is no presence view also gets a node.
  if (b->getMin() >= 1) return logNet->trueNode;
  if (b->getMax() <= 0) return logNet->falseNode;
  if (b->kind() != SIntegerKind::View) return nullptr;
  auto* view = static_cast<SIntegerVarProxy*>(b);
  // The proxy kind is what makes each static_cast below valid, so a new presence view needs its
  // own case with the matching type.
  switch (view->proxyKind()) {
    case kPostIntegerPresenceView:
      return static_cast<SIntegerVar*>(view->underlying())->logNetNode();
    case kPostFloatPresenceView:
      return static_cast<SFloatVar*>(view->underlying())->logNetNode();
    case kPostIntervalPresenceView:
      return static_cast<SIntervalVar*>(view->underlying())->logNode;
    default:
      return nullptr;
  }
}

// Returns true when the relation has been fully posted and the caller must stop, false when the
// caller must try another form. Both sides have to be presence views.
bool SModel::tryPostLogical(SIntegerVar* x, SIntegerVar* y, bool equivalent) {
  if (!postIsPresenceView(x) || !postIsPresenceView(y)) return false;
  requireBooleanVar(*x);
  requireBooleanVar(*y);
  Sat2::Lit* lx = postPolarLiteral(logNetLiteral(x), true);
  Sat2::Lit* ly = postPolarLiteral(logNetLiteral(y), true);
  if (equivalent) {
    // Without both literals the equality is left to a pair constraint:
    // posting it again as an equality would come straight back here.
    if (lx == nullptr || ly == nullptr) return false;
    // Polarities are both positive, so this links x true with y true, and x false with y false.
    logNet->addEquivalence(lx, ly);
    return true;
  }
  if (lx != nullptr && ly != nullptr) {
    logNet->addImplication(lx, ly);
  } else {
    // x <= y on booleans is the clause (not x) or y. It is posted as an expression bounded below
    // by 1, so the implication is handled even without literals.
    createOr(createNot(x), y)->setMin(1);
  }
  return true;
}

// Posts (x == px) => (y == py), or the equivalence of the two sides when equivalent is set.
// Polarity goes into the literals when both exist; otherwise it is turned into negated variables.
void SModel::postLiteralRelation(bool equivalent, bool px, SIntegerVar* x, bool py, SIntegerVar* y) {
  requireBooleanVar(*x);
  requireBooleanVar(*y);
  Sat2::Lit* lx = postPolarLiteral(logNetLiteral(x), px);
  Sat2::Lit* ly = postPolarLiteral(logNetLiteral(y), py);
  if (lx != nullptr && ly != nullptr) {
    if (equivalent) {
      logNet->addEquivalence(lx, ly);
    } else {
      logNet->addImplication(lx, ly);
    }
    return;
  }
  // From here y stands for (y == py), so only the polarity of x is left to handle. For an
  // equivalence with px true and py false, this ends as x equal to (not y).
  if (!py) y = createNot(y);
  if (equivalent) {
    if (!px) x = createNot(x);
    postEqual(x, y);
  } else {
    // (x == px) => y is (x != px) or y.
    if (px) x = createNot(x);
    createOr(x, y)->setMin(1);
  }
}

// Rewrites x as node + other + constant. With node alone it is a time point, with both a time
// point shifted by a variable, and with other alone a variable that has no network node yet.
SModel::SPrecedenceTerm SModel::splitPrecedenceTerm(SIntegerVar* x) const {
  SPrecedenceTerm term;
  x = postPeelPlusConstant(x, term.constant);
  // Tested before the sum below, so a variable that already has a node is used whole even if it is
  // defined by an expression.
  if (x->precNetNode() != nullptr) {
    term.node = x;
    return term;
  }
  if (auto* plus = dynamic_cast<SIntegerBinaryPlusExpr*>(x->definingExpression())) {
    std::int64_t kp = 0;
    std::int64_t kq = 0;
    SIntegerVar* p = postPeelPlusConstant(plus->x, kp);
    SIntegerVar* q = postPeelPlusConstant(plus->y, kq);
    // Constants at all three places are gathered: for (s + 3) + (d + 4) with an outer + 2, c is 9,
    // and s becomes the node if it has one, with d as the other part.
    const std::int64_t c = addIntValues(addIntValues(term.constant, kp), kq);
    if (p->precNetNode() != nullptr) return SPrecedenceTerm{p, q, c};
    if (q->precNetNode() != nullptr) return SPrecedenceTerm{q, p, c};
  }
  // Neither operand of a sum has a node, or x is no sum: x is kept whole, with only the outer
  // constant taken off.
  term.other = x;
  return term;
}

// Moves everything to one side: nodeX + cx + ox <= nodeY + cy + oy becomes nodeX + (cx - cy) + (ox
// - oy) <= nodeY. Returns false, with no arc added, when a side does not fit this form.
bool SModel::tryPostPrecedence(SIntegerVar* x, SIntegerVar* y, bool equivalent) {
  const SPrecedenceTerm tx = splitPrecedenceTerm(x);
  // A term without a node is usable only if it is a range variable, because only that type is
  // asked for a node below.
  if (tx.node == nullptr && dynamic_cast<SIntegerRangeVar*>(tx.other) == nullptr) return false;
  const SPrecedenceTerm ty = splitPrecedenceTerm(y);
  if (ty.node == nullptr && dynamic_cast<SIntegerRangeVar*>(ty.other) == nullptr) return false;
  const bool xOffset = tx.node != nullptr && tx.other != nullptr;
  const bool yOffset = ty.node != nullptr && ty.other != nullptr;
  if (xOffset || yOffset) {
    // A variable delay binds only when every variable of it exists.
    for (SIntegerVar* v : {tx.node, tx.other, ty.node, ty.other}) {
      if (v != nullptr && !v->isPresent()) return false;
    }
  }
  // Nodes are requested only after every check that can refuse the relation, so a refused one
  // leaves no new node behind.
  SPrecNetNode* nodeX = tx.node != nullptr ? tx.node->precNetNode()
                                           : static_cast<SIntegerRangeVar*>(tx.other)->ensurePrecNetNode();
  SPrecNetNode* nodeY = ty.node != nullptr ? ty.node->precNetNode()
                                           : static_cast<SIntegerRangeVar*>(ty.other)->ensurePrecNetNode();
  SIntegerVar* offset = xOffset ? tx.other : nullptr;
  if (yOffset) {
    // The variable shift of y changes sign as it crosses to the side of x, and is added to the
    // shift of x if there is one.
    SIntegerVar* d = createMinus(ty.other);
    offset = offset != nullptr ? createPlus(offset, d) : d;
  }
  // For s + 5 <= e + 2 the delay is 3, that is s + 3 <= e.
  const std::int64_t delay = subIntValues(tx.constant, ty.constant);
  if (offset != nullptr) {
    addVariablePrecedenceArc(nodeX, delay, offset, nodeY, equivalent);
  } else {
    addPrecedenceArc(nodeX, delay, nodeY, equivalent);
  }
  return true;
}

// --- interval relations -----------------------------------------------------------

void SModel::postIntervalEqual(SIntervalVar* a, SIntervalVar* b) {
  // Equality binds only while both intervals can exist. Below, a present interval restricts the
  // other one, and a fixed present one settles the relation without a constraint object.
  if (a->isAbsent() || b->isAbsent()) return;
  if (a->isPresent()) {
    b->restrictRanges(a->domain);
    if (a->isFixed()) return;
  }
  if (b->isPresent()) {
    a->restrictRanges(b->domain);
    if (b->isFixed()) return;
  }
  addConstraint(create<SIntervalPairEqCt>(a, b));
}

namespace {

// Passing null for keep makes every interval of the list absent, as no element matches it.
void postMakeAbsentExcept(const std::vector<SIntervalVar*>& bs, const SIntervalVar* keep) {
  for (SIntervalVar* b : bs) {
    if (b != keep) b->setAbsent();
  }
}

// Drops every occurrence of a and keeps the order of the others, so the difference in size is the
// number of times a was listed.
std::vector<SIntervalVar*> postWithoutInterval(const std::vector<SIntervalVar*>& bs, const SIntervalVar* a) {
  std::vector<SIntervalVar*> rest;
  rest.reserve(bs.size());
  for (SIntervalVar* b : bs) {
    if (b != a) rest.push_back(b);
  }
  return rest;
}

}  // namespace

// The constraint is built only when a is not in its own list; the other cases are settled by
// absences alone.
void SModel::postAlternative(SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
  std::size_t occurrences = 0;
  for (const SIntervalVar* b : bs) occurrences += b == a ? 1 : 0;
  if (occurrences == 0) {
    addAlternative(create<SSimpleAlternativeCt>(a, bs));
    return;
  }
  if (occurrences == 1) {
    // a stands as its own chosen alternative, so no other candidate may be present.
    postMakeAbsentExcept(bs, a);
    return;
  }
  // a would have to be one of its own alternatives twice over.
  postMakeAbsentExcept(bs, nullptr);
}

void SModel::postAlternativeCount(SIntervalVar* a, const std::vector<SIntervalVar*>& bs, std::int64_t k) {
  const std::vector<SIntervalVar*> rest = postWithoutInterval(bs, a);
  // Each occurrence of a already fills one of the k places. With bs = {a, b, c, d} and k = 3, rest
  // is {b, c, d} and m is 2.
  const std::int64_t m = k - static_cast<std::int64_t>(bs.size() - rest.size());
  if (m >= 2) {
    addAlternative(create<SVariableAlternativeCt>(a, rest, getIntegerConstant(m)));
    return;
  }
  if (m == 1) {
    addAlternative(create<SSimpleAlternativeCt>(a, rest));
    return;
  }
  if (m == 0) {
    // The occurrences of a use up the whole count, so the remaining candidates must be absent.
    postMakeAbsentExcept(bs, a);
    return;
  }
  a->fail();
}

void SModel::postAlternativeCountVar(SIntervalVar* a, const std::vector<SIntervalVar*>& bs, SIntegerVar* y) {
  const std::vector<SIntervalVar*> rest = postWithoutInterval(bs, a);
  // z is y less the occurrences of a. Both sizes are cast before the subtraction, since the
  // unsigned difference would wrap around whenever a is listed.
  SIntegerVar* z = createPlusConstant(y, static_cast<std::int64_t>(rest.size()) - static_cast<std::int64_t>(bs.size()));
  if (!z->isFixed()) {
    addAlternative(create<SVariableAlternativeCt>(a, rest, z));
    return;
  }
  if (z->isAbsent()) return;  // no count: nothing to enforce
  if (z->getMax() < 0) {
    y->fail();
  } else if (z->getMin() > 0) {
    // Passes rest together with the reduced count, so a is not deducted twice: with y = 3 and a
    // listed once, the call gets k = 2 and a list without a.
    postAlternativeCount(a, rest, z->getMin());
  } else {
    postMakeAbsentExcept(bs, a);
  }
}

// Returns the one synchronization constraint whose master is the interval, creating it on first
// request. Later requests for the same interval get the same object.
SSynchronizeCt* SModel::getSynchronize(SIntervalVar* interval) {
  if (interval->intervalIndex == UINT32_MAX) {
    // An interval outside the typed list has no slot: look it up by master.
    for (SSynchronizeCt* s : synchronizes) {
      if (s->master == interval) return s;
    }
    SSynchronizeCt* made = create<SSynchronizeCt>(interval);
    constraints.push_back(made);
    // This list is what the search above reads; without the entry, a second request would build a
    // duplicate.
    synchronizes.push_back(made);
    return made;
  }
  const std::size_t index = interval->intervalIndex;
  if (index >= synchronizeByInterval.size()) synchronizeByInterval.resize(index + 1, nullptr);
  // The reference is taken after the resize, which may move the elements, and the new constraint
  // is stored through it.
  SSynchronizeCt*& slot = synchronizeByInterval[index];
  if (slot == nullptr) {
    slot = create<SSynchronizeCt>(interval);
    constraints.push_back(slot);
    synchronizes.push_back(slot);
  }
  return slot;
}

// --- disjunctive and state constraints ------------------------------------------

void SModel::postDisjoint(const std::vector<SIntervalVar*>& as, SConstantMatrix* m, SConstantFunction* intensity,
                          SListVar* list) {
  // Fewer than two intervals cannot overlap, so only the link with the list remains to be posted.
  if (as.size() <= 1) {
    // Element 0 is in the list exactly when the interval is present.
    if (as.size() == 1 && list != nullptr) postContainsPresence(list, 0, as[0]);
    return;
  }
  if (as.size() == 2 && intensity == nullptr && list == nullptr) {
    // Two intervals share the disjunction network.
    const std::int64_t d01 = m != nullptr ? m->at(0, 1) : 0;
    // Both directions are read because the matrix need not be symmetric; without a matrix both
    // distances are 0.
    const std::int64_t d10 = m != nullptr ? m->at(1, 0) : 0;
    createDisjointPair(as[0], as[1], d01, d10)->setMin(1);
    return;
  }
  // An intensity, a list or a third interval needs the full constraint. It is entered both in the
  // general list and in the list of its own type.
  SDisjointCt* ct = appendObject(make<SDisjointCt>(as, m, intensity, list));
  constraints.push_back(ct);
  disjoints.push_back(ct);
}

void SModel::postDisjointGroup(const std::vector<SIntervalVar*>& as, SConstantMatrix* m,
                               SConstantArray<long long>* groups, SConstantFunction* intensity, SListVar* list) {
  if (as.size() <= 1) {
    if (as.size() == 1 && list != nullptr) postContainsPresence(list, 0, as[0]);
    return;
  }
  // Unlike postDisjoint there is no shortcut for two intervals: a pair also gets the full
  // constraint, which receives the groups.
  SDisjointGroupCt* ct = appendObject(make<SDisjointGroupCt>(as, groups, m, intensity, list));
  constraints.push_back(ct);
  disjointGroups.push_back(ct);
}

void SModel::postState(const std::vector<SIntervalVar*>& as, const std::vector<SIntegerVar*>& vs,
                       SConstantMatrix* m, SConstantFunction* calendar) {
  std::vector<SIntervalVar*> keptIntervals;
  std::vector<SIntegerVar*> keptStates;
  for (std::size_t i = 0; i < as.size() && i < vs.size(); ++i) {
    // An interval and its state are dropped together, which keeps equal positions in the two kept
    // vectors paired. If the second of three is absent, the third pair moves to position 1.
    if (as[i]->isAbsent() || vs[i]->isAbsent()) continue;
    keptIntervals.push_back(as[i]);
    keptStates.push_back(vs[i]);
  }
  // A state relation needs two intervals to compare, so with fewer nothing is created.
  if (keptIntervals.size() < 2) return;
  addStateConstraint(appendObject(make<SStateCt>(keptIntervals, keptStates, m, calendar)));
}

void SModel::postWithin(SIntegerVar* x, SConstantIntervalSet* set) {
  // Built without looking at the presence or bounds of x; postIntervalWithin does the same for an
  // interval.
  constraints.push_back(appendObject(make<SIntegerWithinCt>(x, set)));
}

void SModel::postIntervalWithin(SIntervalVar* a, SConstantIntervalSet* set) {
  constraints.push_back(appendObject(make<SIntervalWithinCt>(a, set)));
}

void SModel::postListTransition(SListVar* list, const std::vector<SIntervalVar*>& intervals,
                                const std::vector<SIntervalVar*>& nextIntervals, SListTransition* transition) {
  addListTransitionConstraint(appendObject(make<SListTransitionCt>(list, intervals, nextIntervals, transition)));
}

SConstraint* SModel::postArrayContains(SConstantArray<long long>* a, SIntegerVar* x) {
  // Checked before anything is created, so the exception leaves the model unchanged.
  if (a == nullptr) throw SError("The values of a membership in a constant array are missing.");
  SArrayContainsCt* ct = create<SArrayContainsCt>(a, x);
  constraints.push_back(ct);
  return ct;
}

}  // namespace vorlan
