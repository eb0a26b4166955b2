// The translation of membership tests, find, index_of, interval
// containment and the reads of a list's elements: hand-built graphs and
// condensers, translated node by node, and the engine objects they give
// read back (class, presence, what the condenser already decided).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SContainsCts.h"
#include "scheduling/constraints/intervals/SIntervalContainsCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/bool/SBoolContainsExprs.h"
#include "scheduling/expressions/bool/SBoolEnumEqExprs.h"
#include "scheduling/expressions/integer/SIntegerEnumExprs.h"
#include "scheduling/expressions/integer/SIntegerFindExpr.h"
#include "scheduling/expressions/collection/SListElementExprs.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_membership_test {

// A graph with its condenser; the translator is made once the condenser's
// variables are in place (its constructor creates their engine objects).
struct Harness {
  condenser_test::LiteralGraph g;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  SModel& m() { return *slot; }
  SchedulingTranslator& t() {
    if (translator == nullptr) {
      translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, STranslatorSettings{});
    }
    return *translator;
  }

  // A list or set decision over 0..n-1 with its condenser variable.
  PNode collection(NodeKind k, std::int64_t n) {
    const PNode c = g.collection(k, n);
    if (k == kind::kList) {
      condenser.createListVar(c);
    } else {
      condenser.createSetVar(c);
    }
    return c;
  }
  SCondenser::CollectionVar& var(PNode c) { return condenser.collectionVarOf(c); }
  // An optional interval copy standing for the membership of e in c.
  std::uint32_t membershipInterval(PNode c, std::int32_t e) {
    const std::uint32_t i = condenser.createIntervalVar(SCondenser::VarKey(g.interval(), c, e));
    SCondenser::IntervalVar& v = condenser.intervalVars[i];
    v.start = {0, 10};
    v.end = {0, 20};
    v.length = {0, 10};
    return i;
  }
  PNode withBounds(PNode n, double lo, double hi) {
    n.setBounds({lo, hi});
    return n;
  }
  // A scalar integer node standing for the engine variable x.
  PNode integer(SIntegerVar* x) {
    const PNode n = g.dag.addNode(kind::kInteger, subvalue::kInt);
    t().recordNodeObject(n, x);
    return n;
  }
  PNode interval(SIntervalVar* a) {
    const PNode n = g.interval();
    t().recordNodeObject(n, a);
    return n;
  }
  SIntegerVar* built(PNode n) {
    if (!t().buildNode(n)) return nullptr;
    return static_cast<SIntegerVar*>(t().integerVarOf(n));
  }
};

bool isConstant(const SIntegerVar* x, std::int64_t v) {
  return x != nullptr && x->isPresent() && x->getMin() == v && x->getMax() == v && x->definingExpression() == nullptr;
}

template <class T>
std::size_t countOf(const SModel& m) {
  std::size_t n = 0;
  for (SConstraint* ct : m.constraints) n += dynamic_cast<T*>(ct) != nullptr ? 1 : 0;
  return n;
}

}  // namespace stranslator_membership_test

namespace stmemb = stranslator_membership_test;

// What the condenser knows decides first: a negative value, an excluded or
// a required one give constants without any engine object, a value whose
// membership an optional interval stands for gives that interval's
// presence, and only the other values get a membership expression.
TEST(STranslatorMembershipTest, ContainsValueReadsTheCondenserFirst) {
  for (const NodeKind k : {kind::kList, kind::kSet}) {
    SCOPED_TRACE(k == kind::kList ? "list" : "set");
    stmemb::Harness h;
    const PNode c = h.collection(k, 5);
    h.var(c).require(1);
    h.var(c).exclude(2);
    const std::uint32_t copy = h.membershipInterval(c, 3);
    h.condenser.intervalVars[h.membershipInterval(c, 4)].absent = 1;
    SModel& m = h.m();
    SchedulingTranslator& t = h.t();
    const std::size_t before = m.constraints.size();
    EXPECT_TRUE(stmemb::isConstant(t.containsValue(c, -1), 0));
    EXPECT_TRUE(stmemb::isConstant(t.containsValue(c, 1), 1));
    EXPECT_TRUE(stmemb::isConstant(t.containsValue(c, 2), 0));
    EXPECT_TRUE(stmemb::isConstant(t.containsValue(c, 4), 0));
    EXPECT_TRUE(stmemb::isConstant(t.containsValue(c, 7), 0));
    EXPECT_EQ(m.constraints.size(), before);
    SIntegerVar* presence = t.containsValue(c, 3);
    auto* view = dynamic_cast<SIntegerVarProxyIntervalPresence*>(presence);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(SVar::proxiedVar(view), t.engineIntervals()[copy]);
    SIntegerVar* open = t.containsValue(c, 0);
    ASSERT_NE(open, nullptr);
    if (k == kind::kList) {
      EXPECT_NE(dynamic_cast<SBoolCollectionContainsExp<SListVar>*>(open->definingExpression()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<SBoolCollectionContainsExp<SSetVar>*>(open->definingExpression()), nullptr);
    }
  }
}

// contains over a collection and a constant, a constant array and a
// scalar, an interval or a constant range and a scalar, each in its
// constraint form and as a boolean.
TEST(STranslatorMembershipTest, ContainsFormsBuildTheirEngineObjects) {
  stmemb::Harness h;
  const PNode list = h.collection(kind::kList, 4);
  SModel& m = h.m();
  SchedulingTranslator& t = h.t();
  auto contains = [&](PNode a, PNode b, bool constraint) {
    const PNode n = h.g.boolean(kind::kContains, {a, b});
    if (constraint) n.setBounds({1, 1});
    return n;
  };
  // A collection and a constant.
  SIntegerVar* held = h.built(contains(list, h.g.constant(2), false));
  ASSERT_NE(held, nullptr);
  EXPECT_NE(dynamic_cast<SBoolCollectionContainsExp<SListVar>*>(held->definingExpression()), nullptr);
  EXPECT_TRUE(stmemb::isConstant(h.built(contains(list, h.g.constant(-4), false)), 0));

  // A constant array and a variable: the boolean, or the posted constraint.
  const PNode array = h.g.dag.addNode(kind::kConstArray, subvalue::kInt);
  t.recordNodeObject(array, t.constantIntArrayFor({4, 1, 7}));
  SIntegerVar* x = m.createIntegerVar(false, 0, 9);
  const PNode xn = h.integer(x);
  SIntegerVar* among = h.built(contains(array, xn, false));
  ASSERT_NE(among, nullptr);
  EXPECT_NE(dynamic_cast<SBoolCstArrayContainsIntegerExpr*>(among->definingExpression()), nullptr);
  const std::size_t arrayCts = stmemb::countOf<SArrayContainsCt>(m);
  EXPECT_TRUE(stmemb::isConstant(h.built(contains(array, xn, true)), 1));
  EXPECT_EQ(stmemb::countOf<SArrayContainsCt>(m), arrayCts + 1);

  // A constant range: decided for a constant, bounds for a variable.
  const PNode range = h.withBounds(h.g.integer(kind::kRange, {h.g.constant(2), h.g.constant(5)}), 2, 4);
  EXPECT_TRUE(stmemb::isConstant(h.built(contains(range, h.g.constant(4), false)), 1));
  EXPECT_TRUE(stmemb::isConstant(h.built(contains(range, h.g.constant(5), false)), 0));
  SIntegerVar* y = m.createIntegerVar(false, 0, 9);
  const PNode yn = h.integer(y);
  SIntegerVar* within = h.built(contains(range, yn, false));
  ASSERT_NE(within, nullptr);
  EXPECT_NE(within->definingExpression(), nullptr);
  EXPECT_EQ(y->getMin(), 0);
  const std::size_t objects = m.constraints.size();
  EXPECT_TRUE(stmemb::isConstant(h.built(contains(range, yn, true)), 1));
  EXPECT_EQ(m.constraints.size(), objects);
  EXPECT_EQ(y->getMin(), 2);
  EXPECT_EQ(y->getMax(), 4);

  // An interval variable: containment of a constant or of a variable.
  SIntervalVar* a = m.createIntervalVar(false, 0, 10, 5, 20, 5, 10);
  const PNode an = h.interval(a);
  SIntegerVar* atTime = h.built(contains(an, h.g.constant(7), false));
  ASSERT_NE(atTime, nullptr);
  EXPECT_FALSE(stmemb::isConstant(atTime, 0));
  EXPECT_TRUE(stmemb::isConstant(h.built(contains(an, h.g.constant(30), false)), 0));
  SIntegerVar* z = m.createIntegerVar(false, 0, 30);
  SIntegerVar* atZ = h.built(contains(an, h.integer(z), false));
  ASSERT_NE(atZ, nullptr);
  EXPECT_NE(atZ->definingExpression(), nullptr);

  // A float constant fits no form.
  const PNode half = h.g.dag.addNode(kind::kConstant, subvalue::kFloat);
  h.g.dag.setValue(half.index, 2.5);
  EXPECT_FALSE(t.buildNode(contains(list, half, false)));
}

// family_contains and find over three members: the literals of the members
// in order, find told that every value lies in exactly one member when the
// family's domain says so.
TEST(STranslatorMembershipTest, FindOverDisjointMembersIsAnAlternative) {
  stmemb::Harness h;
  const std::vector<PNode> members{h.collection(kind::kList, 4), h.collection(kind::kList, 4),
                                   h.collection(kind::kSet, 4)};
  const PNode family = h.g.family(members, 4);
  dynamic_cast<CollectionFamilyDomain&>(*family.domain()).restrictGlobalOccurrence(family, {1, 1});
  SModel& m = h.m();
  (void)h.t();
  const PNode find = h.withBounds(h.g.integer(kind::kFind, {family, h.g.constant(2)}), 0, 2);
  SIntegerVar* r = h.built(find);
  ASSERT_NE(r, nullptr);
  auto* e = dynamic_cast<SIntegerFindExpr*>(r->definingExpression());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->alternative & 1U, 1U);
  EXPECT_EQ(e->members.size(), 3u);
  EXPECT_EQ(e->valueIndex.values, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(r->isPresent());
  ASSERT_TRUE(stest::postExpressions(m));
  // The second member holding 2 makes the result 1 and the others false.
  h.t().listVarOf(members[1])->require(2);
  m.propagate();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_EQ(r->getMin(), 1);
  EXPECT_EQ(r->getMax(), 1);
  EXPECT_TRUE(h.t().listVarOf(members[0])->domain.isExcluded(2));
  EXPECT_TRUE(h.t().setVarOf(members[2])->isExcluded(2));

  // family_contains of the same members is their disjunction.
  SIntegerVar* any = h.built(h.g.boolean(kind::kFamilyContains, {family, h.g.constant(3)}));
  ASSERT_NE(any, nullptr);
  EXPECT_NE(any->definingExpression(), nullptr);
}

// Members that may share a value: find's result is optional, -1 when no
// member holds the value, and the first member holding it otherwise.
TEST(STranslatorMembershipTest, FindWithoutUniqueOccurrenceDefaultsToMinusOne) {
  stmemb::Harness h;
  const std::vector<PNode> members{h.collection(kind::kSet, 4), h.collection(kind::kList, 4),
                                   h.collection(kind::kSet, 4)};
  const PNode family = h.g.family(members, 4);
  SModel& m = h.m();
  SIntegerVar* r = h.built(h.withBounds(h.g.integer(kind::kFind, {family, h.g.constant(3)}), -1, 2));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(dynamic_cast<SIntegerEnumValueExpr*>(r->definingExpression()), nullptr);
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(r->getMin(), -1);
  EXPECT_EQ(r->getMax(), 2);
  struct Step {
    int member;
    bool hold;
    std::int64_t lo, hi;
  };
  // The third member holds 3, then the first does not, then the second does.
  for (const Step& s : {Step{2, true, 0, 2}, Step{0, false, 1, 2}, Step{1, true, 1, 1}}) {
    SCOPED_TRACE(s.member);
    const PNode c = members[static_cast<std::size_t>(s.member)];
    if (SListVar* l = h.t().listVarOf(c)) {
      if (s.hold) l->require(3); else l->exclude(3);
    } else if (s.hold) {
      h.t().setVarOf(c)->require(3);
    } else {
      h.t().setVarOf(c)->exclude(3);
    }
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(r->getMin(), s.lo);
    EXPECT_EQ(r->getMax(), s.hi);
  }
}

// A value that no member may hold: find is -1 and family_contains false,
// both decided without an engine expression.
TEST(STranslatorMembershipTest, FindOfAValueNoMemberHoldsIsMinusOne) {
  stmemb::Harness h;
  const std::vector<PNode> members{h.collection(kind::kSet, 4), h.collection(kind::kList, 4)};
  for (const PNode c : members) h.var(c).exclude(1);
  const PNode family = h.g.family(members, 4);
  const std::size_t before = h.m().constraints.size();
  EXPECT_TRUE(stmemb::isConstant(h.built(h.withBounds(h.g.integer(kind::kFind, {family, h.g.constant(1)}), -1, 1)), -1));
  EXPECT_TRUE(stmemb::isConstant(h.built(h.withBounds(h.g.integer(kind::kFind, {family, h.g.constant(-2)}), -1, 1)), -1));
  EXPECT_TRUE(stmemb::isConstant(h.built(h.g.boolean(kind::kFamilyContains, {family, h.g.constant(1)})), 0));
  EXPECT_EQ(h.m().constraints.size(), before);
}

// index_of(L, v): -1 for a v outside the list's values, otherwise the
// position expression, present when the node's bounds exclude -1.
TEST(STranslatorMembershipTest, IndexOfOutsideTheListIsMinusOne) {
  stmemb::Harness h;
  const PNode list = h.collection(kind::kList, 4);
  (void)h.t();
  for (const std::int64_t v : {-3, 4, 9}) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(stmemb::isConstant(h.built(h.withBounds(h.g.integer(kind::kIndexOf, {list, h.g.constant(v)}), -1, 3)), -1));
  }
  SIntegerVar* r = h.built(h.withBounds(h.g.integer(kind::kIndexOf, {list, h.g.constant(2)}), 0, 3));
  ASSERT_NE(r, nullptr);
  auto* e = dynamic_cast<SIntegerIndexOfListExpr*>(r->definingExpression());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->element, 2u);
  EXPECT_TRUE(r->isPresent());
  // With -1 among the node's values the position is optional and -1 stands
  // for its absence.
  SIntegerVar* open = h.built(h.withBounds(h.g.integer(kind::kIndexOf, {list, h.g.constant(1)}), -1, 3));
  ASSERT_NE(open, nullptr);
  EXPECT_NE(dynamic_cast<SIntegerEnumValueExpr*>(open->definingExpression()), nullptr);
  EXPECT_EQ(open->getMin(), -1);
  // A present position requires the element in the list; the element left
  // out of the list makes the other one -1.
  ASSERT_TRUE(stest::postExpressions(h.m()));
  EXPECT_TRUE(h.t().listVarOf(list)->domain.isRequired(2));
  h.t().listVarOf(list)->exclude(1);
  h.m().propagate();
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_TRUE(open->isPresent());
  EXPECT_EQ(open->getMin(), -1);
  EXPECT_EQ(open->getMax(), -1);
  // A value that is not a constant is not translated.
  SIntegerVar* x = h.m().createIntegerVar(false, 0, 3);
  EXPECT_FALSE(h.t().buildNode(h.g.integer(kind::kIndexOf, {list, h.integer(x)})));
}

// fun_and over an empty constant range holds whatever the function: the
// constant 1. Any range that may hold a value, or whose ends are not
// constants, is not translated.
TEST(STranslatorMembershipTest, FunAndOnlyOverAnEmptyConstantRange) {
  struct Case {
    std::int64_t a, b;
    bool translated;
  };
  for (const Case c : {Case{3, 3, true}, Case{5, 2, true}, Case{3, 4, false}, Case{-2, 7, false}}) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    stmemb::Harness h;
    SIntegerVar* x = h.m().createIntegerVar(false, 0, 9);
    const PNode f = h.g.boolean(kind::kLeq, {h.integer(x), h.g.constant(4)});
    const PNode range = h.g.integer(kind::kRange, {h.g.constant(c.a), h.g.constant(c.b)});
    const PNode n = h.g.boolean(kind::kFunAnd, {range, f});
    const std::size_t before = h.m().constraints.size();
    if (c.translated) {
      EXPECT_TRUE(stmemb::isConstant(h.built(n), 1));
    } else {
      EXPECT_FALSE(h.t().buildNode(n));
    }
    EXPECT_EQ(h.m().constraints.size(), before);
  }
  stmemb::Harness h;
  SIntegerVar* y = h.m().createIntegerVar(false, 0, 9);
  const PNode open = h.g.integer(kind::kRange, {h.integer(y), h.g.constant(0)});
  EXPECT_FALSE(h.t().buildNode(h.g.boolean(kind::kFunAnd, {open, h.g.constant(1)})));
}

// The reads of a list: first, last, and the element at a scalar index
// (count(M) - 1 of another list M is such an index), each required
// present; an index that can only be negative or only past the list's
// values is not translated.
TEST(STranslatorMembershipTest, ListReadsBuildFirstLastAndElement) {
  stmemb::Harness h;
  const PNode list = h.collection(kind::kList, 4);
  const PNode other = h.collection(kind::kList, 4);
  SchedulingTranslator& t = h.t();
  SModel& m = h.m();
  auto at = [&](PNode index) { return h.g.integer(kind::kAt, {list, index}); };
  auto lastOf = [&](PNode l) {
    const PNode count = h.g.integer(kind::kCount, {l});
    t.recordNodeObject(count, t.listVarOf(l)->countVar());
    const PNode minusOne = h.g.integer(kind::kSum, {count}, -1);
    t.recordNodeObject(minusOne, m.createPlusConstant(t.listVarOf(l)->countVar(), -1));
    return minusOne;
  };
  enum Want { First, Last, Element, None };
  struct Case {
    std::string name;
    PNode index;
    Want want;
  };
  const std::vector<Case> cases{
      {"at(L, 0)", h.g.constant(0), First},
      {"at(L, count(L) - 1)", lastOf(list), Last},
      {"at(L, count(M) - 1)", lastOf(other), Element},
      {"at(L, [-3, 1])", h.integer(m.createIntegerVar(false, -3, 1)), Element},
      {"at(L, [-3, -1])", h.integer(m.createIntegerVar(false, -3, -1)), None},
      {"at(L, [4, 6])", h.integer(m.createIntegerVar(false, 4, 6)), None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool matched = false;
    SIntegerVar* r = t.translateListAt(at(c.index), matched);
    EXPECT_TRUE(matched);
    if (c.want == None) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isPresent());
    SExpr* e = r->definingExpression();
    EXPECT_EQ(dynamic_cast<SIntegerEnumListFirstExpr*>(e) != nullptr, c.want == First);
    EXPECT_EQ(dynamic_cast<SIntegerEnumListLastExpr*>(e) != nullptr, c.want == Last);
    EXPECT_EQ(dynamic_cast<SIntegerEnumListAtExpr*>(e) != nullptr, c.want == Element);
  }
  // A read of something else than a list is left to the other forms.
  const PNode array = h.g.dag.addNode(kind::kConstArray, subvalue::kInt);
  bool matched = true;
  EXPECT_EQ(t.translateListAt(h.g.integer(kind::kAt, {array, h.g.constant(0)}), matched), nullptr);
  EXPECT_FALSE(matched);
}

// The operands each list read needs: the list alone for the first and the
// last element (count(L) - 1 is not requested), every operand for the
// element at an index.
TEST(STranslatorMembershipTest, ListReadsScheduleTheirOperands) {
  enum Shape { First, Last, Element };
  for (const Shape shape : {First, Last, Element}) {
    SCOPED_TRACE(static_cast<int>(shape));
    stmemb::Harness h;
    const PNode list = h.collection(kind::kList, 4);
    SchedulingTranslator& t = h.t();
    const PNode i = h.g.dag.addNode(kind::kInteger, subvalue::kInt);
    i.setBounds({0, 3});
    i.setFailable(false);
    PNode index = i;
    if (shape == First) index = h.g.constant(0);
    if (shape == Last) index = h.g.integer(kind::kSum, {h.g.integer(kind::kCount, {list})}, -1);
    bool matched = false;
    EXPECT_TRUE(t.scheduleListAtOperands(h.g.integer(kind::kAt, {list, index}), matched));
    EXPECT_TRUE(matched);
    const std::vector<PNode> want = shape == Element ? std::vector<PNode>{i} : std::vector<PNode>{};
    EXPECT_EQ(t.pendingNodes(), want);
  }
}

// interval_contains(A, B) as a boolean, and in constraint form decided on
// the current domains or posted.
TEST(STranslatorMembershipTest, IntervalContainsIntervalConstraintForms) {
  enum Want { Nothing, BAbsent, Posted };
  struct Case {
    std::string name;
    bool aOptional, bOptional, bAbsent;
    std::int64_t aStartMin, aStartMax, bStartMin, bStartMax;
    Want want;
    bool aPresent;
  };
  // A: start in [aStartMin, aStartMax], length 10; B: length 2 to 4.
  const std::vector<Case> cases{
      {"B absent", false, true, true, 0, 5, 0, 5, Nothing, true},
      {"B starts before A can", true, true, false, 5, 8, 0, 4, BAbsent, false},
      {"B present inside A already", true, false, false, 0, 0, 3, 4, Nothing, true},
      {"B present, open", true, false, false, 0, 5, 0, 10, Posted, true},
      {"both optional, open", true, true, false, 0, 5, 0, 10, Posted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stmemb::Harness h;
    SModel& m = h.m();
    SIntervalVar* a = m.createIntervalVar(c.aOptional, c.aStartMin, c.aStartMax, c.aStartMin + 10, c.aStartMax + 10, 10, 10);
    SIntervalVar* b = m.createIntervalVar(c.bOptional, c.bStartMin, c.bStartMax, c.bStartMin + 2, c.bStartMax + 4, 2, 4);
    if (c.bAbsent) b->setAbsent();
    const PNode n = h.g.boolean(kind::kIntervalContains, {h.interval(a), h.interval(b)});
    n.setBounds({1, 1});
    const std::size_t before = stmemb::countOf<SIntervalContainsCt>(m);
    EXPECT_TRUE(stmemb::isConstant(h.built(n), 1));
    EXPECT_EQ(stmemb::countOf<SIntervalContainsCt>(m), before + (c.want == Posted ? 1 : 0));
    EXPECT_EQ(b->isAbsent(), c.want == BAbsent || c.bAbsent);
    EXPECT_EQ(a->isPresent(), c.aPresent);
  }
  stmemb::Harness h;
  SModel& m = h.m();
  SIntervalVar* a = m.createIntervalVar(true, 0, 5, 10, 15, 10, 10);
  SIntervalVar* b = m.createIntervalVar(true, 0, 10, 2, 14, 2, 4);
  SIntegerVar* r = h.built(h.g.boolean(kind::kIntervalContains, {h.interval(a), h.interval(b)}));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->definingExpression(), nullptr);
}


// A comparison of two positions (both enumerated results) is the equality
// over enumerated integers, and one of a position with an integer decision
// the mixed equality: the translation's comparisons produce both.
TEST(STranslatorMembershipTest, EqualitiesOfPositionsAreTheEnumeratedEqualities) {
  stmemb::Harness h;
  const PNode list = h.collection(kind::kList, 4);
  (void)h.t();
  const PNode p2 = h.withBounds(h.g.integer(kind::kIndexOf, {list, h.g.constant(2)}), 0, 3);
  const PNode p3 = h.withBounds(h.g.integer(kind::kIndexOf, {list, h.g.constant(3)}), 0, 3);
  ASSERT_NE(h.built(p2), nullptr);
  ASSERT_NE(h.built(p3), nullptr);
  SIntegerVar* x = h.m().createIntegerVar(false, 0, 3);
  const PNode both = h.withBounds(h.g.boolean(kind::kEq, {p2, p3}), 0, 1);
  const PNode mixed = h.withBounds(h.g.boolean(kind::kEq, {p2, h.integer(x)}), 0, 1);
  SIntegerVar* e = h.built(both);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(dynamic_cast<SBoolBinaryIntegerEnumEqExpr*>(e->definingExpression()), nullptr);
  SIntegerVar* f = h.built(mixed);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<SBoolEnumIntegerEqExpr*>(f->definingExpression()), nullptr);
}

}  // namespace vorlan
