// The per-node translation into engine objects: the posted and the built
// forms of the comparisons, the boolean connectives, the constant parts of
// the n-ary family, constants, powers, intervals, constant arrays and the
// nodes left untranslated; and an oracle over random expression trees on
// small integer decisions, whose engine values after propagation must
// equal a direct evaluation of the tree for every assignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/float/SFloatPowerExprs.h"
#include "scheduling/expressions/float/SFloatTrigExprs.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_exprs_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A graph, an empty condenser and a translator over a fresh engine model;
// decisions are graph nodes recorded with engine variables made here.
struct Harness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  Harness() { translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, STranslatorSettings{}); }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  PNode intDecision(std::int64_t lo, std::int64_t hi, SIntegerVar** var = nullptr) {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    dag.setBoundColumns(n.index, static_cast<double>(lo), static_cast<double>(hi));
    SIntegerVar* v = m().createIntegerVar(false, lo, hi);
    t().recordNodeObject(n, v);
    if (var != nullptr) *var = v;
    return n;
  }
  PNode boolDecision(SIntegerVar** var = nullptr) {
    const PNode n = dag.addNode(kind::kBoolean, subvalue::kBool);
    SIntegerVar* v = m().createBoolVar(false, 0, 1);
    t().recordNodeObject(n, v);
    if (var != nullptr) *var = v;
    return n;
  }
  PNode floatDecision(double lo, double hi) {
    const PNode n = dag.addNode(kind::kFloat, subvalue::kFloat);
    dag.setBoundColumns(n.index, lo, hi);
    t().recordNodeObject(n, m().createFloatVar(false, lo, hi));
    return n;
  }
  PNode intervalDecision(bool optional, std::int64_t sMin, std::int64_t sMax, std::int64_t length,
                         SIntervalVar** var = nullptr) {
    const PNode n = dag.addNode(kind::kInterval, subvalue::kInt);
    SIntervalVar* v = m().createIntervalVar(optional, sMin, sMax, sMin + length, sMax + length, length, length);
    t().recordNodeObject(n, v);
    if (var != nullptr) *var = v;
    return n;
  }
  PNode constant(double value, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(kind::kConstant, s);
    dag.setValue(n.index, value);
    dag.setBoundColumns(n.index, value, value);
    return n;
  }
  // A node of the kind over the operands, with its bounds and value.
  PNode node(NodeKind k, SubValueType s, const std::vector<PNode>& operands, double lo, double hi,
             double value = 0.0) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    dag.setBoundColumns(n.index, lo, hi);
    dag.setValue(n.index, value);
    return n;
  }

  SIntegerVar* integerOf(PNode n) { return dynamic_cast<SIntegerVar*>(t().engineObjectOf(n)); }
  bool closeConsistent() {
    m().close();
    return m().conflict == nullptr && (m().rootFlags & SModel::kRootInconsistent) == 0;
  }
};

struct IntRange {
  std::int64_t lo, hi;
  friend bool operator==(const IntRange&, const IntRange&) = default;
};

IntRange rangeOf(const SIntegerVar* v) { return {v->getMin(), v->getMax()}; }

std::ostream& operator<<(std::ostream& out, const IntRange& r) { return out << "[" << r.lo << ", " << r.hi << "]"; }

bool isIntegerConstant(const SObject* o) { return dynamic_cast<const SIntegerConstantVar*>(o) != nullptr; }

}  // namespace stranslator_exprs_test

using stranslator_exprs_test::Harness;
using stranslator_exprs_test::IntRange;
using stranslator_exprs_test::isIntegerConstant;
using stranslator_exprs_test::kInf;
using stranslator_exprs_test::rangeOf;

// A relation that must hold is posted and stands for the constant 1; a
// difference that must fail is posted as an equality and stands for 0; any
// other relation is an expression narrowed to the node's bounds, which
// leaves the operands alone.
TEST(STranslatorExprsTest, ComparisonsArePostedOnlyInTheirConstraintForms) {
  struct Case {
    const char* name;
    NodeKind kind;
    double lo, hi;
    IntRange a, b;
    IntRange aAfter, bAfter;
    bool posted;
    std::int64_t value;  // of the node: the constant when posted, the narrowed result otherwise
  };
  const Case cases[] = {
      {"eq [1,1]", kind::kEq, 1, 1, {0, 5}, {3, 9}, {3, 5}, {3, 5}, true, 1},
      {"leq [1,1]", kind::kLeq, 1, 1, {0, 9}, {0, 4}, {0, 4}, {0, 4}, true, 1},
      {"geq [1,1]", kind::kGeq, 1, 1, {0, 4}, {0, 9}, {0, 4}, {0, 4}, true, 1},
      {"lt [1,1] is a <= b - 1", kind::kLt, 1, 1, {0, 9}, {0, 4}, {0, 3}, {1, 4}, true, 1},
      {"gt [1,1] is b <= a - 1", kind::kGt, 1, 1, {0, 4}, {0, 9}, {1, 4}, {0, 3}, true, 1},
      {"neq [0,0] is a == b", kind::kNeq, 0, 0, {0, 5}, {3, 9}, {3, 5}, {3, 5}, true, 0},
      {"neq [1,1] is not posted", kind::kNeq, 1, 1, {0, 5}, {3, 9}, {0, 5}, {3, 9}, false, 1},
      {"eq [0,0] is not posted", kind::kEq, 0, 0, {0, 5}, {3, 9}, {0, 5}, {3, 9}, false, 0},
      {"leq [0,1] is an expression", kind::kLeq, 0, 1, {0, 9}, {0, 4}, {0, 9}, {0, 4}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    SIntegerVar* a = nullptr;
    SIntegerVar* b = nullptr;
    const PNode na = h.intDecision(c.a.lo, c.a.hi, &a);
    const PNode nb = h.intDecision(c.b.lo, c.b.hi, &b);
    const PNode n = h.node(c.kind, subvalue::kBool, {na, nb}, c.lo, c.hi);
    ASSERT_TRUE(h.t().buildNode(n));
    SObject* object = h.t().engineObjectOf(n);
    if (c.posted) {
      EXPECT_EQ(object, h.m().getIntegerConstant(c.value));
    } else {
      EXPECT_FALSE(isIntegerConstant(object));
    }
    ASSERT_TRUE(h.closeConsistent());
    EXPECT_EQ(rangeOf(a), c.aAfter);
    EXPECT_EQ(rangeOf(b), c.bAfter);
    SIntegerVar* result = h.integerOf(n);
    ASSERT_NE(result, nullptr);
    if (c.value >= 0) {
      EXPECT_EQ(rangeOf(result), (IntRange{c.value, c.value}));
    } else {
      EXPECT_EQ(rangeOf(result), (IntRange{0, 1}));
    }
  }
}

// Narrowing the built form enforces the relation on the operands: the
// negated equality of neq [1,1] forbids equal values.
TEST(STranslatorExprsTest, NegatedEqualityHoldsWhenTheOperandsAreFixed) {
  for (const std::int64_t bValue : {2, 3}) {
    Harness h;
    SIntegerVar* a = nullptr;
    SIntegerVar* b = nullptr;
    const PNode na = h.intDecision(2, 2, &a);
    const PNode nb = h.intDecision(0, 9, &b);
    const PNode n = h.node(kind::kNeq, subvalue::kBool, {na, nb}, 1, 1);
    ASSERT_TRUE(h.t().buildNode(n));
    ASSERT_TRUE(h.closeConsistent());
    b->setRange(bValue, bValue);
    EXPECT_EQ(h.m().conflict != nullptr, bValue == 2) << "b = " << bValue;
  }
}

TEST(STranslatorExprsTest, BeforeInConstraintFormPostsEndBeforeStart) {
  Harness h;
  SIntervalVar* x = nullptr;
  SIntervalVar* y = nullptr;
  const PNode nx = h.intervalDecision(false, 0, 10, 3, &x);
  const PNode ny = h.intervalDecision(false, 0, 10, 2, &y);
  const PNode n = h.node(kind::kBefore, subvalue::kBool, {nx, ny}, 1, 1);
  ASSERT_TRUE(h.t().buildNode(n));
  EXPECT_EQ(h.t().engineObjectOf(n), h.m().getIntegerConstant(1));
  ASSERT_TRUE(h.closeConsistent());
  // end(x) <= start(y): x ends by 10, y starts at 3 or later.
  EXPECT_EQ(x->domain.endMax, 10);
  EXPECT_EQ(x->domain.startMax, 7);
  EXPECT_EQ(y->domain.startMin, 3);
}

TEST(STranslatorExprsTest, PresenceOfAnIntervalFollowsItsKnownState) {
  struct Case {
    const char* name;
    bool optional, absent;
    std::int64_t constant;  // -1: a presence variable
  };
  const Case cases[] = {{"present", false, false, 1}, {"absent", true, true, 0}, {"optional", true, false, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    SIntervalVar* x = nullptr;
    const PNode nx = h.intervalDecision(c.optional, 0, 5, 2, &x);
    if (c.absent) x->setAbsent();
    const PNode n = h.node(kind::kPresence, subvalue::kBool, {nx}, 0, 1);
    ASSERT_TRUE(h.t().buildNode(n));
    SObject* object = h.t().engineObjectOf(n);
    if (c.constant >= 0) {
      EXPECT_EQ(object, h.m().getIntegerConstant(c.constant));
    } else {
      EXPECT_EQ(object, static_cast<SObject*>(x->makePresenceVar()));
    }
  }
}

// The interval of range(a, b) is present, no decision, and its ends are a
// and b.
TEST(STranslatorExprsTest, RangeIntervalIsTiedToItsEndsAndIsNoDecision) {
  Harness h;
  SIntegerVar* a = nullptr;
  SIntegerVar* b = nullptr;
  const PNode na = h.intDecision(0, 4, &a);
  const PNode nb = h.intDecision(6, 9, &b);
  const PNode n = h.node(kind::kRange, subvalue::kInt, {na, nb}, -kInf, kInf);
  ASSERT_TRUE(h.t().buildNode(n));
  auto* r = dynamic_cast<SIntervalVar*>(h.t().engineObjectOf(n));
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->hasFlag(sflag::kDecision));
  EXPECT_TRUE(r->isPresent());
  ASSERT_TRUE(h.closeConsistent());
  EXPECT_EQ(r->domain.startMin, 0);
  EXPECT_EQ(r->domain.startMax, 4);
  EXPECT_EQ(r->domain.endMin, 6);
  EXPECT_EQ(r->domain.endMax, 9);
  a->setRange(2, 2);
  b->setRange(7, 7);
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_EQ(r->domain.startMin, 2);
  EXPECT_EQ(r->domain.startMax, 2);
  EXPECT_EQ(r->domain.endMin, 7);
  EXPECT_EQ(r->domain.endMax, 7);
}

// A conjunction bound to 1 fixes its operands at 1, a disjunction bound to
// 0 fixes them at 0; either stands for its constant. Otherwise two free
// booleans need a connective this engine lacks: not translated.
TEST(STranslatorExprsTest, ForcedConnectivesFixTheirOperands) {
  struct Case {
    const char* name;
    NodeKind kind;
    double bound;
    bool translated;
  };
  const Case cases[] = {{"and = 1", kind::kAnd, 1, true}, {"or = 0", kind::kOr, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    SIntegerVar* a = nullptr;
    SIntegerVar* b = nullptr;
    const PNode na = h.boolDecision(&a);
    const PNode nb = h.boolDecision(&b);
    const PNode n = h.node(c.kind, subvalue::kBool, {na, nb}, c.bound, c.bound);
    ASSERT_EQ(h.t().buildNode(n), c.translated);
    if (!c.translated) {
      EXPECT_FALSE(h.t().hasNodeObject(n));
      continue;
    }
    const std::int64_t v = static_cast<std::int64_t>(c.bound);
    EXPECT_EQ(h.t().engineObjectOf(n), h.m().getIntegerConstant(v));
    EXPECT_EQ(rangeOf(a), (IntRange{v, v}));
    EXPECT_EQ(rangeOf(b), (IntRange{v, v}));
  }
}

// A disjunction that must hold, or a conjunction that must fail, over
// present booleans bounds their sum: for every assignment of two and of
// three booleans the engine fails exactly when the constraint is violated.
// Over a boolean that may be absent it is not translated.
TEST(STranslatorExprsTest, DisjunctionsThatMustHoldBoundTheSumOfTheirOperands) {
  for (const NodeKind k : {kind::kOr, kind::kAnd}) {
    const bool isOr = k == kind::kOr;
    const double bound = isOr ? 1 : 0;
    for (int n = 2; n <= 3; ++n) {
      for (int bits = 0; bits < (1 << n); ++bits) {
        SCOPED_TRACE(std::string(isOr ? "or" : "and") + " of " + std::to_string(n) + ", bits " +
                     std::to_string(bits));
        Harness h;
        std::vector<SIntegerVar*> vars(static_cast<std::size_t>(n));
        std::vector<PNode> nodes;
        for (SIntegerVar*& v : vars) nodes.push_back(h.boolDecision(&v));
        const PNode node = h.node(k, subvalue::kBool, nodes, bound, bound);
        ASSERT_TRUE(h.t().buildNode(node));
        EXPECT_EQ(h.t().engineObjectOf(node), h.m().getIntegerConstant(static_cast<std::int64_t>(bound)));
        ASSERT_TRUE(h.closeConsistent());
        int ones = 0;
        for (int i = 0; i < n; ++i) {
          const int bit = (bits >> i) & 1;
          ones += bit;
          if (h.m().conflict == nullptr) vars[static_cast<std::size_t>(i)]->setRange(bit, bit);
        }
        const bool holds = isOr ? ones >= 1 : ones <= n - 1;
        EXPECT_EQ(h.m().conflict == nullptr, holds);
      }
    }
  }
  Harness h;
  const PNode na = h.dag.addNode(kind::kBoolean, subvalue::kBool);
  h.t().recordNodeObject(na, h.m().createBoolVar(true, 0, 1));
  const PNode nb = h.boolDecision();
  const PNode node = h.node(kind::kOr, subvalue::kBool, {na, nb}, 1, 1);
  EXPECT_FALSE(h.t().buildNode(node));
  EXPECT_FALSE(h.t().hasNodeObject(node));
}

// xor of one operand is the operand; of two free booleans, the xor
// expression; of three, the parity of their sum in [0, 1].
TEST(STranslatorExprsTest, XorOfOneTwoAndThreeBooleans) {
  {
    Harness h;
    SIntegerVar* a = nullptr;
    const PNode na = h.boolDecision(&a);
    const PNode n = h.node(kind::kXor, subvalue::kBool, {na}, 0, 1);
    ASSERT_TRUE(h.t().buildNode(n));
    EXPECT_EQ(h.t().engineObjectOf(n), a);
  }
  for (int bits = 0; bits < 4; ++bits) {
    Harness h;
    SIntegerVar* a = nullptr;
    SIntegerVar* b = nullptr;
    const PNode na = h.boolDecision(&a);
    const PNode nb = h.boolDecision(&b);
    const PNode n = h.node(kind::kXor, subvalue::kBool, {na, nb}, 0, 1);
    ASSERT_TRUE(h.t().buildNode(n));
    SIntegerVar* result = h.integerOf(n);
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(h.closeConsistent());
    a->setRange(bits & 1, bits & 1);
    b->setRange((bits >> 1) & 1, (bits >> 1) & 1);
    ASSERT_EQ(h.m().conflict, nullptr) << bits;
    EXPECT_EQ(rangeOf(result), (IntRange{(bits & 1) ^ ((bits >> 1) & 1), (bits & 1) ^ ((bits >> 1) & 1)})) << bits;
  }
  for (int bits = 0; bits < 8; ++bits) {
    Harness h;
    std::vector<SIntegerVar*> vars(3);
    std::vector<PNode> nodes;
    for (SIntegerVar*& v : vars) nodes.push_back(h.boolDecision(&v));
    const PNode n = h.node(kind::kXor, subvalue::kBool, nodes, 0, 1);
    ASSERT_TRUE(h.t().buildNode(n));
    SIntegerVar* result = h.integerOf(n);
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(h.closeConsistent());
    EXPECT_EQ(rangeOf(result), (IntRange{0, 1}));
    int ones = 0;
    for (int i = 0; i < 3; ++i) {
      const int bit = (bits >> i) & 1;
      ones += bit;
      vars[static_cast<std::size_t>(i)]->setRange(bit, bit);
    }
    ASSERT_EQ(h.m().conflict, nullptr) << bits;
    EXPECT_EQ(rangeOf(result), (IntRange{ones % 2, ones % 2})) << bits;
  }
}

// The constant part of an n-ary node is applied last and only when it is
// not the operation's neutral value; a product without operands is its
// constant part.
TEST(STranslatorExprsTest, ConstantPartOfTheNaryFamily) {
  struct Case {
    const char* name;
    NodeKind kind;
    int operands;  // over a in [0, 5] and b in [2, 8]
    double constant;
    bool sameAsA;  // the result is a's own variable
    IntRange range;
  };
  const Case cases[] = {
      {"sum of a, constant 0", kind::kSum, 1, 0, true, {0, 5}},
      {"sum of a, constant 2", kind::kSum, 1, 2, false, {2, 7}},
      {"sum of a and b, constant -1", kind::kSum, 2, -1, false, {1, 12}},
      {"min of a, constant +inf", kind::kMin, 1, kInf, true, {0, 5}},
      {"min of a and b, constant +inf", kind::kMin, 2, kInf, false, {0, 5}},
      {"min of a and b, constant 3", kind::kMin, 2, 3, false, {0, 3}},
      {"max of a, constant -inf", kind::kMax, 1, -kInf, true, {0, 5}},
      {"max of a and b, constant 6", kind::kMax, 2, 6, false, {6, 8}},
      {"product of a, constant 1", kind::kProduct, 1, 1, true, {0, 5}},
      {"product of a and b, constant 2", kind::kProduct, 2, 2, false, {0, 80}},
      {"product without operands", kind::kProduct, 0, 5, false, {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    SIntegerVar* a = nullptr;
    std::vector<PNode> operands;
    if (c.operands >= 1) operands.push_back(h.intDecision(0, 5, &a));
    if (c.operands >= 2) operands.push_back(h.intDecision(2, 8));
    const PNode n = h.node(c.kind, subvalue::kInt, operands, -kInf, kInf, c.constant);
    ASSERT_TRUE(h.t().buildNode(n));
    SIntegerVar* result = h.integerOf(n);
    ASSERT_NE(result, nullptr);
    if (c.sameAsA) {
      EXPECT_EQ(result, a);
    }
    if (c.operands == 0) {
      EXPECT_EQ(result, h.m().getIntegerConstant(5));
    }
    ASSERT_TRUE(h.closeConsistent());
    EXPECT_EQ(rangeOf(result), c.range);
  }
}

TEST(STranslatorExprsTest, FloatProductWithoutOperandsIsItsConstantPart) {
  Harness h;
  const PNode n = h.node(kind::kProduct, subvalue::kFloat, {}, -kInf, kInf, 2.5);
  ASSERT_TRUE(h.t().buildNode(n));
  EXPECT_EQ(h.t().engineObjectOf(n), h.m().getFloatConstant(2.5));
}

// The float forms apply their constant part the same way, over x in
// [0, 2] (a constant bound at or below a min's operand is that constant
// while the operand is present).
TEST(STranslatorExprsTest, ConstantPartOfTheFloatNaryFamily) {
  struct Case {
    const char* name;
    NodeKind kind;
    double constant;
    bool sameAsX;
    double lo, hi;
  };
  const Case cases[] = {
      {"sum, constant 0", kind::kSum, 0, true, 0, 2},
      {"sum, constant 1.5", kind::kSum, 1.5, false, 1.5, 3.5},
      {"product, constant 1", kind::kProduct, 1, true, 0, 2},
      {"product, constant -2", kind::kProduct, -2, false, -4, 0},
      {"min, constant +inf", kind::kMin, kInf, true, 0, 2},
      {"min, constant -1", kind::kMin, -1, false, -1, -1},
      {"max, constant -inf", kind::kMax, -kInf, true, 0, 2},
      {"max, constant 5", kind::kMax, 5, false, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    const PNode x = h.floatDecision(0, 2);
    const PNode n = h.node(c.kind, subvalue::kFloat, {x}, -kInf, kInf, c.constant);
    ASSERT_TRUE(h.t().buildNode(n));
    auto* result = dynamic_cast<SFloatVar*>(h.t().engineObjectOf(n));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result == h.t().floatVarOf(x), c.sameAsX);
    EXPECT_TRUE(result->isPresent());
    EXPECT_DOUBLE_EQ(result->getMin(), c.lo);
    EXPECT_DOUBLE_EQ(result->getMax(), c.hi);
  }
}

// The hull of present intervals spans from the first start to the last end.
TEST(STranslatorExprsTest, HullSpansItsIntervals) {
  Harness h;
  SIntervalVar* x = nullptr;
  SIntervalVar* y = nullptr;
  const PNode nx = h.intervalDecision(false, 0, 4, 2, &x);
  const PNode ny = h.intervalDecision(false, 3, 8, 1, &y);
  const PNode n = h.node(kind::kHull, subvalue::kInt, {nx, ny}, -kInf, kInf);
  ASSERT_TRUE(h.t().buildNode(n));
  auto* hull = dynamic_cast<SIntervalVar*>(h.t().engineObjectOf(n));
  ASSERT_NE(hull, nullptr);
  ASSERT_TRUE(h.closeConsistent());
  x->setStartRange(1, 1);
  y->setStartRange(5, 5);
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_EQ(hull->domain.startMin, 1);
  EXPECT_EQ(hull->domain.startMax, 1);
  EXPECT_EQ(hull->domain.endMin, 6);
  EXPECT_EQ(hull->domain.endMax, 6);
}

// Integer constants read the value saturated: NaN is the undefined
// integer, the infinities the saturated ones, other values truncated.
TEST(STranslatorExprsTest, IntegerConstantsAreSaturated) {
  struct Case {
    double value;
    std::int64_t expected;
  };
  const Case cases[] = {{std::nan(""), kIntUndefined},
                        {kInf, kIntPlusInfinity},
                        {-kInf, kIntMinusInfinity},
                        {2.7, 2},
                        {-2.7, -2},
                        {1e300, kIntPlusInfinity}};
  for (const Case& c : cases) {
    Harness h;
    const PNode n = h.dag.addNode(kind::kConstant, subvalue::kInt);
    h.dag.setValue(n.index, c.value);
    h.dag.setRestrictionMarks(n.index, 0);
    ASSERT_TRUE(h.t().buildNode(n)) << c.value;
    EXPECT_EQ(h.t().engineObjectOf(n), h.m().getIntegerConstant(c.expected)) << c.value;
  }
}

// pow with a constant base: 0 and 1 fold to constants when the exponent
// allows it; the model's pow(0, 0) is 1, so a zero base with an exponent
// that may be 0 is not the constant 0 but the expression c^y, as is any
// other base with a variable exponent (NaN value below).
TEST(STranslatorExprsTest, PowerWithAConstantBase) {
  struct Case {
    const char* name;
    double base;
    double yLo, yHi;
    bool translated;
    double value;
  };
  const double kExpression = std::nan("");
  const Case cases[] = {
      {"base 0, exponent in [1, 3]", 0, 1, 3, true, 0.0},
      {"base 0, exponent fixed at 0", 0, 0, 0, true, 1.0},
      {"base 0, exponent in [0, 3]", 0, 0, 3, true, kExpression},
      {"base 1, exponent in [0, 3]", 1, 0, 3, true, 1.0},
      {"base 2, exponent fixed at 3", 2, 3, 3, true, 8.0},
      {"base 2, exponent in [0, 3]", 2, 0, 3, true, kExpression},
      {"negative base", -1, 2, 2, false, 0},
      {"exponent may be negative", 2, -1, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    const PNode base = h.constant(c.base, subvalue::kFloat);
    const PNode y = h.floatDecision(c.yLo, c.yHi);
    const PNode n = h.node(kind::kDoublePow, subvalue::kFloat, {base, y}, -kInf, kInf);
    EXPECT_EQ(h.t().buildNode(n), c.translated);
    if (!c.translated) {
      EXPECT_FALSE(h.t().hasNodeObject(n));
    } else if (std::isnan(c.value)) {
      auto* r = dynamic_cast<SFloatVar*>(h.t().engineObjectOf(n));
      ASSERT_NE(r, nullptr);
      EXPECT_NE(dynamic_cast<SFloatCstPowPosFloatExpr*>(r->definingExpression()), nullptr);
      EXPECT_TRUE(r->isPresent());
      EXPECT_LE(r->getMin(), std::pow(c.base, c.yHi > 0 ? c.yHi : 0.0));
      EXPECT_GE(r->getMax(), 1.0);
    } else {
      EXPECT_EQ(h.t().engineObjectOf(n), h.m().getFloatConstant(c.value));
    }
  }
}

// pow(x, y) with both operands variable: exp(y log x) for a surely
// positive x, not translated when x may be 0 or negative.
TEST(STranslatorExprsTest, PowerOfTwoVariables) {
  for (const double xLo : {0.5, 0.0, -1.0}) {
    SCOPED_TRACE(xLo);
    Harness h;
    const PNode x = h.floatDecision(xLo, 4);
    const PNode y = h.floatDecision(0.5, 2);
    const PNode n = h.node(kind::kDoublePow, subvalue::kFloat, {x, y}, -kInf, kInf);
    const bool built = h.t().buildNode(n);
    EXPECT_EQ(built, xLo > 0);
    if (!built) continue;
    auto* r = dynamic_cast<SFloatVar*>(h.t().engineObjectOf(n));
    ASSERT_NE(r, nullptr);
    EXPECT_NE(dynamic_cast<SFloatExpExpr*>(r->definingExpression()), nullptr);
    EXPECT_TRUE(r->isPresent());
    // pow(0.5, 2) = 0.25 and pow(4, 2) = 16 are both inside.
    EXPECT_LE(r->getMin(), 0.25);
    EXPECT_GE(r->getMax(), 16.0);
    EXPECT_LT(r->getMax(), 16.0 + 1e-9);
  }
}

// The one-operand float functions build their expressions; the square root
// and the logarithm are required present, the tangent stays absent on a
// pole.
TEST(STranslatorExprsTest, FloatFunctionsBuildTheirExpressions) {
  struct Case {
    NodeKind kind;
    std::function<bool(const SExpr*)> isClass;
    bool requiredPresent;
  };
  const Case cases[] = {
      {kind::kDoubleSqrt, [](const SExpr* e) { return dynamic_cast<const SFloatSqrtExpr*>(e) != nullptr; }, true},
      {kind::kDoubleLog, [](const SExpr* e) { return dynamic_cast<const SFloatLogExpr*>(e) != nullptr; }, true},
      {kind::kDoubleCos, [](const SExpr* e) { return dynamic_cast<const SFloatCosExpr*>(e) != nullptr; }, false},
      {kind::kDoubleSin, [](const SExpr* e) { return dynamic_cast<const SFloatSinExpr*>(e) != nullptr; }, false},
      {kind::kDoubleTan, [](const SExpr* e) { return dynamic_cast<const SFloatTanExpr*>(e) != nullptr; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kernelKindName(c.kind));
    Harness h;
    // Over an optional operand, only a required result is present.
    const PNode a = h.dag.addNode(kind::kFloat, subvalue::kFloat);
    h.dag.setBoundColumns(a.index, 0.5, 1.2);
    SFloatVar* x = h.m().createFloatVar(true, 0.5, 1.2);
    h.t().recordNodeObject(a, x);
    const PNode n = h.node(c.kind, subvalue::kFloat, {a}, -kInf, kInf);
    ASSERT_TRUE(h.t().buildNode(n));
    auto* r = dynamic_cast<SFloatVar*>(h.t().engineObjectOf(n));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(c.isClass(r->definingExpression()));
    EXPECT_EQ(r->isPresent(), c.requiredPresent);
  }
}

// A NaN coefficient leaves an operand without variable (float) or has no
// integer factor (integer): the node is not translated, and no sum over the
// remaining operands is built.
TEST(STranslatorExprsTest, NanCoefficientMakesAScaledSumUntranslatable) {
  for (const SubValueType s : {subvalue::kFloat, subvalue::kInt}) {
    SCOPED_TRACE(s == subvalue::kFloat ? "float" : "integer");
    Harness h;
    const PNode x = s == subvalue::kFloat ? h.floatDecision(0, 1) : h.intDecision(0, 1);
    const PNode y = s == subvalue::kFloat ? h.floatDecision(0, 1) : h.intDecision(0, 1);
    const PNode n = h.node(kind::kScalarSum, s, {x, y}, -kInf, kInf);
    n.addCoefficient(2.0);
    n.addCoefficient(std::nan(""));
    const std::size_t constraintsBefore = h.m().constraints.size();
    EXPECT_FALSE(h.t().buildNode(n));
    EXPECT_FALSE(h.t().hasNodeObject(n));
    EXPECT_EQ(h.m().constraints.size(), constraintsBefore);
  }
}

TEST(STranslatorExprsTest, ConstantArraysBecomeInternedEngineArrays) {
  Harness h;
  const PNode ints = h.node(kind::kConstArray, subvalue::kInt, {}, -kInf, kInf);
  for (const double v : {3.0, -1.0, 4.0}) ints.addCoefficient(v);
  const PNode floats = h.node(kind::kConstArray, subvalue::kFloat, {}, -kInf, kInf);
  for (const double v : {0.5, 2.25}) floats.addCoefficient(v);
  ASSERT_TRUE(h.t().buildNode(ints));
  ASSERT_TRUE(h.t().buildNode(floats));
  EXPECT_EQ(h.t().engineObjectOf(ints), h.t().constantIntArrayFor({3, -1, 4}));
  EXPECT_EQ(h.t().engineObjectOf(floats), h.t().constantDoubleArrayFor({0.5, 2.25}));
}

namespace stranslator_exprs_test {

// A condensed node that records a fixed answer for the nodes it defines.
class RecordingCPNode final : public SCondenser::CPNode {
 public:
  explicit RecordingCPNode(bool answer) : answer_(answer) {}
  std::int32_t kind() const override { return 1; }
  bool build(SchedulingTranslator& translator) override {
    ++calls;
    if (answer_) translator.recordNodeObject(defined.front(), translator.model().getIntegerConstant(42));
    return answer_;
  }
  std::string toString(const SCondenser&) const override { return "recording"; }
  int calls = 0;

 private:
  bool answer_;
};

}  // namespace stranslator_exprs_test

// A node captured by a condensed node is built by it alone: its answer is
// the node's, even for a kind that would translate on its own.
TEST(STranslatorExprsTest, CapturedNodesAreBuiltByTheirCondensedNode) {
  for (const bool answer : {true, false}) {
    Harness h;
    const PNode na = h.intDecision(0, 3);
    const PNode nb = h.intDecision(0, 3);
    const PNode n = h.node(kind::kSum, subvalue::kInt, {na, nb}, -kInf, kInf);
    stranslator_exprs_test::RecordingCPNode cp(answer);
    cp.defined.push_back(n);
    h.t().captureNode(n, &cp);
    EXPECT_EQ(h.t().buildNode(n), answer);
    EXPECT_EQ(cp.calls, 1);
    if (answer) {
      ASSERT_EQ(h.t().nodeObjectsOf(n).size(), 1u);
      EXPECT_EQ(h.t().engineObjectOf(n), h.m().getIntegerConstant(42));
    } else {
      EXPECT_FALSE(h.t().hasNodeObject(n));
    }
  }
}

// Kinds translated elsewhere or not at all are refused without a trace.
TEST(STranslatorExprsTest, KindsWithoutTranslationAreRefused) {
  const NodeKind kinds[] = {kind::kIf, kind::kAt, kind::kCount, kind::kIndexOf, kind::kArray};
  for (const NodeKind k : kinds) {
    Harness h;
    const PNode a = h.intDecision(0, 3);
    const PNode n = h.node(k, subvalue::kInt, {a}, -kInf, kInf);
    EXPECT_FALSE(h.t().buildNode(n)) << kernelKindName(k);
    EXPECT_FALSE(h.t().hasNodeObject(n)) << kernelKindName(k);
  }
}

// Float relations are always expressions (the strict ones negate the
// opposite non-strict one); each takes the value of the relation once both
// operands are fixed.
TEST(STranslatorExprsTest, FloatComparisonsOfFixedValues) {
  struct Kind {
    NodeKind kind;
    bool (*holds)(double, double);
  };
  const Kind kinds[] = {
      {kind::kDoubleEq, [](double a, double b) { return a == b; }},
      {kind::kDoubleNeq, [](double a, double b) { return a != b; }},
      {kind::kDoubleLeq, [](double a, double b) { return a <= b; }},
      {kind::kDoubleGeq, [](double a, double b) { return a >= b; }},
      {kind::kDoubleLt, [](double a, double b) { return a < b; }},
      {kind::kDoubleGt, [](double a, double b) { return a > b; }},
  };
  const double pairs[][2] = {{1.5, 1.5}, {1.5, 2.0}, {2.0, 1.5}};
  for (const Kind& k : kinds) {
    for (const auto& p : pairs) {
      SCOPED_TRACE(std::string(kernelKindName(k.kind)) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]));
      Harness h;
      const PNode na = h.floatDecision(0, 3);
      const PNode nb = h.floatDecision(0, 3);
      const PNode n = h.node(k.kind, subvalue::kBool, {na, nb}, 0, 1);
      ASSERT_TRUE(h.t().buildNode(n));
      SIntegerVar* result = h.integerOf(n);
      ASSERT_NE(result, nullptr);
      ASSERT_TRUE(h.closeConsistent());
      h.t().floatVarOf(na)->setRange(p[0], p[0]);
      h.t().floatVarOf(nb)->setRange(p[1], p[1]);
      ASSERT_EQ(h.m().conflict, nullptr);
      const std::int64_t expected = k.holds(p[0], p[1]) ? 1 : 0;
      EXPECT_EQ(rangeOf(result), (IntRange{expected, expected}));
    }
  }
}

// floor, ceil and round of a float are integer expressions; halves round
// upward.
TEST(STranslatorExprsTest, RoundingsOfAFixedFloat) {
  struct Case {
    double x;
    std::int64_t floor, ceil, round;
  };
  const Case cases[] = {{2.5, 2, 3, 3}, {-2.5, -3, -2, -2}, {1.2, 1, 2, 1}, {3.0, 3, 3, 3}};
  for (const Case& c : cases) {
    const std::pair<NodeKind, std::int64_t> kinds[] = {
        {kind::kDoubleFloor, c.floor}, {kind::kDoubleCeil, c.ceil}, {kind::kDoubleRound, c.round}};
    for (const auto& [k, expected] : kinds) {
      SCOPED_TRACE(std::string(kernelKindName(k)) + " " + std::to_string(c.x));
      Harness h;
      const PNode nx = h.floatDecision(-5, 5);
      const PNode n = h.node(k, subvalue::kInt, {nx}, -kInf, kInf);
      ASSERT_TRUE(h.t().buildNode(n));
      SIntegerVar* result = h.integerOf(n);
      ASSERT_NE(result, nullptr);
      ASSERT_TRUE(h.closeConsistent());
      h.t().floatVarOf(nx)->setRange(c.x, c.x);
      ASSERT_EQ(h.m().conflict, nullptr);
      EXPECT_EQ(rangeOf(result), (IntRange{expected, expected}));
    }
  }
}

// A relation between a variable and a shift of it is settled on posting:
// narrowing one side moves the other, so neither side counts as settled
// by a value it only reached through that narrowing.
TEST(STranslatorExprsTest, RelationsBetweenAVariableAndItsShiftAreSettledSoundly) {
  struct Case {
    const char* name;
    NodeKind kind;
    double shift;  // the second operand is x + shift
    bool consistent;
    IntRange xAfter;
  };
  const Case cases[] = {
      {"x == x - 1", kind::kEq, -1, false, {0, 0}},
      {"x - 1 == x", kind::kEq, -1, false, {0, 0}},
      {"x <= x - 1", kind::kLeq, -1, false, {0, 0}},
      {"x >= x + 1", kind::kGeq, 1, false, {0, 0}},
      {"x <= x + 1", kind::kLeq, 1, true, {-1, 0}},
      {"x < x + 1", kind::kLt, 1, true, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    SIntegerVar* x = nullptr;
    const PNode nx = h.intDecision(-1, 0, &x);
    const PNode shifted = h.node(kind::kSum, subvalue::kInt, {nx}, -kInf, kInf, c.shift);
    ASSERT_TRUE(h.t().buildNode(shifted));
    const bool swap = std::string(c.name) == "x - 1 == x";
    const PNode n = h.node(c.kind, subvalue::kBool, swap ? std::vector<PNode>{shifted, nx} : std::vector<PNode>{nx, shifted}, 1, 1);
    ASSERT_TRUE(h.t().buildNode(n));
    EXPECT_EQ(h.closeConsistent(), c.consistent);
    if (c.consistent) {
      EXPECT_EQ(rangeOf(x), c.xAfter);
    }
  }
}

// --- oracle ------------------------------------------------------------------

namespace stranslator_exprs_test {

// An expression tree over integer decisions, evaluated as the model does.
struct OracleNode {
  NodeKind kind = kind::kConstant;
  bool boolean = false;
  int decision = -1;            // a decision leaf
  std::int64_t value = 0;       // a constant leaf, or the constant part
  std::vector<std::int64_t> coefficients;
  std::vector<int> operands;
};

struct OracleDecision {
  std::int64_t lo, hi;
  bool boolean;
};

struct OracleTree {
  std::vector<OracleDecision> decisions;
  std::vector<OracleNode> nodes;  // operands before their parents; the root last
  bool constraintRoot = false;
  std::int64_t rootValue = 1;  // the value a constraint root is bound to

  std::string text(int i) const {
    const OracleNode& n = nodes[static_cast<std::size_t>(i)];
    std::ostringstream out;
    if (n.decision >= 0) {
      out << "x" << n.decision;
      return out.str();
    }
    if (n.kind == kind::kConstant) {
      out << n.value;
      return out.str();
    }
    out << kernelKindName(n.kind) << "(";
    for (std::size_t j = 0; j < n.operands.size(); ++j) {
      if (j > 0) out << ", ";
      if (!n.coefficients.empty()) out << n.coefficients[j] << "*";
      out << text(n.operands[j]);
    }
    if (n.kind == kind::kSum || n.kind == kind::kScalarSum || n.kind == kind::kProduct || n.kind == kind::kMin ||
        n.kind == kind::kMax || n.kind == kind::kScalarMin || n.kind == kind::kScalarMax) {
      out << "; c=" << n.value;
    }
    out << ")";
    return out.str();
  }
  std::string text() const {
    std::ostringstream out;
    for (std::size_t d = 0; d < decisions.size(); ++d) {
      out << "x" << d << " in [" << decisions[d].lo << ", " << decisions[d].hi << "] ";
    }
    if (constraintRoot) {
      out << "constraint = " << rootValue << ": ";
    } else {
      out << "expression ";
    }
    out << text(static_cast<int>(nodes.size()) - 1);
    return out.str();
  }
};

std::int64_t oracleEvaluate(const OracleTree& tree, int i, const std::vector<std::int64_t>& x) {
  const OracleNode& n = tree.nodes[static_cast<std::size_t>(i)];
  if (n.decision >= 0) return x[static_cast<std::size_t>(n.decision)];
  if (n.kind == kind::kConstant) return n.value;
  std::vector<std::int64_t> v;
  for (std::size_t j = 0; j < n.operands.size(); ++j) {
    const std::int64_t o = oracleEvaluate(tree, n.operands[j], x);
    v.push_back(n.coefficients.empty() ? o : o * n.coefficients[j]);
  }
  std::int64_t r = 0;
  switch (n.kind) {
    case kind::kSum:
    case kind::kScalarSum:
      r = n.value;
      for (const std::int64_t o : v) r += o;
      return r;
    case kind::kProduct:
      r = n.value;
      for (const std::int64_t o : v) r *= o;
      return r;
    case kind::kMin:
    case kind::kScalarMin:
      r = n.value;
      for (const std::int64_t o : v) r = std::min(r, o);
      return r;
    case kind::kMax:
    case kind::kScalarMax:
      r = n.value;
      for (const std::int64_t o : v) r = std::max(r, o);
      return r;
    case kind::kAbs:
      return v[0] < 0 ? -v[0] : v[0];
    case kind::kDistance:
      return v[0] > v[1] ? v[0] - v[1] : v[1] - v[0];
    case kind::kModulo:
      return v[0] % v[1];
    case kind::kEq:
      return v[0] == v[1];
    case kind::kNeq:
      return v[0] != v[1];
    case kind::kLeq:
      return v[0] <= v[1];
    case kind::kGeq:
      return v[0] >= v[1];
    case kind::kLt:
      return v[0] < v[1];
    case kind::kGt:
      return v[0] > v[1];
    case kind::kNot:
      return v[0] == 0;
    case kind::kAnd:
      r = 1;
      for (const std::int64_t o : v) r = r && o != 0;
      return r;
    case kind::kOr:
      for (const std::int64_t o : v) r = r || o != 0;
      return r;
    default:  // xor
      for (const std::int64_t o : v) r ^= o;
      return r;
  }
}

class OracleGenerator {
 public:
  explicit OracleGenerator(std::uint32_t seed) : rng_(seed) {}

  OracleTree make() {
    tree_ = OracleTree{};
    const int count = pick(2, 3);
    for (int d = 0; d < count; ++d) {
      if (pick(0, 3) == 0) {
        tree_.decisions.push_back({0, 1, true});
      } else {
        const std::int64_t lo = pick(-2, 1);
        tree_.decisions.push_back({lo, lo + pick(1, 3), false});
      }
    }
    tree_.constraintRoot = pick(0, 3) == 0;
    if (tree_.constraintRoot) {
      const int shape = pick(0, 3);
      if (shape <= 1) {
        comparison(2);
      } else {
        // A conjunction bound to 1 or a disjunction bound to 0.
        OracleNode n;
        n.kind = shape == 2 ? kind::kAnd : kind::kOr;
        n.boolean = true;
        const int count = pick(2, 3);
        for (int j = 0; j < count; ++j) n.operands.push_back(operand(1, true));
        tree_.rootValue = shape == 2 ? 1 : 0;
        add(n);
      }
    } else {
      internal(2, false);
    }
    return tree_;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  int add(OracleNode n) {
    tree_.nodes.push_back(std::move(n));
    return static_cast<int>(tree_.nodes.size()) - 1;
  }

  int leaf(bool boolean) {
    OracleNode n;
    std::vector<int> candidates;
    for (std::size_t d = 0; d < tree_.decisions.size(); ++d) {
      if (!boolean || tree_.decisions[d].boolean) candidates.push_back(static_cast<int>(d));
    }
    if (!candidates.empty() && pick(0, 4) != 0) {
      n.decision = candidates[static_cast<std::size_t>(pick(0, static_cast<int>(candidates.size()) - 1))];
      n.boolean = tree_.decisions[static_cast<std::size_t>(n.decision)].boolean;
      n.kind = n.boolean ? kind::kBoolean : kind::kInteger;
      return add(n);
    }
    n.boolean = boolean;
    n.value = boolean ? pick(0, 1) : pick(-3, 3);
    return add(n);
  }

  int comparison(int depth) {
    static constexpr NodeKind kinds[] = {kind::kEq, kind::kNeq, kind::kLeq, kind::kGeq, kind::kLt, kind::kGt};
    OracleNode n;
    n.kind = kinds[pick(0, 5)];
    n.boolean = true;
    n.operands = {operand(depth - 1, false), operand(depth - 1, false)};
    return add(n);
  }

  int operand(int depth, bool boolean) {
    if (depth <= 0 || pick(0, 2) == 0) return leaf(boolean);
    return internal(depth, boolean);
  }

  int internal(int depth, bool boolean) {
    if (boolean) {
      const int choice = pick(0, 2);
      if (choice == 0) return comparison(depth);
      OracleNode n;
      n.boolean = true;
      if (choice == 1) {
        n.kind = kind::kNot;
        n.operands = {operand(depth - 1, true)};
      } else {
        n.kind = kind::kXor;
        for (int j = 0; j < 3; ++j) n.operands.push_back(operand(depth - 1, true));
      }
      return add(n);
    }
    static constexpr NodeKind kinds[] = {kind::kSum,      kind::kScalarSum, kind::kMin,      kind::kMax,
                                         kind::kScalarMin, kind::kScalarMax, kind::kProduct, kind::kAbs,
                                         kind::kDistance,  kind::kModulo,    kind::kEq,      kind::kNot};
    const NodeKind k = kinds[pick(0, 11)];
    if (k == kind::kEq) return comparison(depth);
    if (k == kind::kNot || k == kind::kXor) return internal(depth, true);
    OracleNode n;
    n.kind = k;
    if (k == kind::kAbs) {
      n.operands = {operand(depth - 1, false)};
    } else if (k == kind::kDistance) {
      n.operands = {operand(depth - 1, false), operand(depth - 1, false)};
    } else if (k == kind::kModulo) {
      OracleNode divisor;
      static constexpr std::int64_t divisors[] = {2, 3, -2};
      divisor.value = divisors[pick(0, 2)];
      n.operands = {operand(depth - 1, false), -1};
      n.operands[1] = add(divisor);
    } else {
      const int count = pick(k == kind::kProduct ? 0 : 1, 3);
      for (int j = 0; j < count; ++j) n.operands.push_back(operand(depth - 1, pick(0, 3) == 0));
      const bool scaled = k == kind::kScalarSum || k == kind::kScalarMin || k == kind::kScalarMax;
      if (scaled) {
        for (int j = 0; j < count; ++j) n.coefficients.push_back(pick(-2, 3));
      }
      const bool neutral = pick(0, 1) == 0;
      if (k == kind::kSum || k == kind::kScalarSum) n.value = neutral ? 0 : pick(-3, 3);
      if (k == kind::kProduct) n.value = neutral ? 1 : pick(-2, 2);
      if (k == kind::kMin || k == kind::kScalarMin) n.value = neutral ? kIntPlusInfinity : pick(-3, 3);
      if (k == kind::kMax || k == kind::kScalarMax) n.value = neutral ? kIntMinusInfinity : pick(-3, 3);
      // min and max of nothing: keep one operand so that the value exists.
      if (count == 0 && k != kind::kProduct) n.operands.push_back(leaf(false));
      if (n.operands.size() > n.coefficients.size() && scaled) n.coefficients.push_back(1);
    }
    return add(n);
  }

  std::mt19937 rng_;
  OracleTree tree_;
};

// The tree's graph and its engine model; decisions recorded first, every
// other node translated in operand order.
struct OracleModel {
  Harness h;
  std::vector<SIntegerVar*> decisions;
  std::vector<PNode> nodes;
  bool translated = true;

  // viaDriver: the root goes through the driver's walk (every node not
  // failable, no node lifted); otherwise each node is built in turn.
  OracleModel(const OracleTree& tree, bool viaDriver) {
    for (const OracleDecision& d : tree.decisions) {
      if (d.boolean) {
        decisions.push_back(h.m().createBoolVar(false, 0, 1));
      } else {
        decisions.push_back(h.m().createIntegerVar(false, d.lo, d.hi));
      }
    }
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      const OracleNode& o = tree.nodes[i];
      const bool root = i + 1 == tree.nodes.size();
      const SubValueType s = o.boolean ? subvalue::kBool : subvalue::kInt;
      PNode n = h.dag.addNode(o.kind, s);
      nodes.push_back(n);
      if (o.decision >= 0) {
        h.t().recordNodeObject(n, decisions[static_cast<std::size_t>(o.decision)]);
        continue;
      }
      for (const int j : o.operands) n.addOperand(nodes[static_cast<std::size_t>(j)]);
      for (const std::int64_t c : o.coefficients) n.addCoefficient(static_cast<double>(c));
      h.dag.setValue(n.index, int64ToDouble(o.value));
      if (root && tree.constraintRoot) {
        const double bound = static_cast<double>(tree.rootValue);
        h.dag.setBoundColumns(n.index, bound, bound);
      }
      if (viaDriver) {
        h.dag.clearFlag(n.index, PNodeFlag::Failable);
      } else if (!h.t().buildNode(n)) {
        translated = false;
        return;
      }
    }
    if (viaDriver) translated = h.t().translateNode(nodes.back()).second && h.t().liftedCount == 0;
  }
};

// For each random tree whose every node translates, and each assignment of
// its decisions: after closing and fixing the decisions, an expression
// root is fixed at the tree's value, and a constraint root fails exactly
// when the tree's value differs from the one the root is bound to. Closing
// alone must keep every value the root takes.
void runTreeOracle(bool viaDriver) {
  OracleGenerator generator(20261229u);
  int translatedTrees = 0;
  const int treeCount = 600;
  for (int trial = 0; trial < treeCount; ++trial) {
    const OracleTree tree = generator.make();
    const int root = static_cast<int>(tree.nodes.size()) - 1;
    {
      OracleModel probe(tree, viaDriver);
      if (!probe.translated) continue;
    }
    ++translatedTrees;
    std::vector<std::int64_t> x(tree.decisions.size());
    std::int64_t valueMin = kIntPlusInfinity;
    std::int64_t valueMax = kIntMinusInfinity;
    const std::function<void(std::size_t)> visit = [&](std::size_t d) {
      if (d < x.size()) {
        for (std::int64_t v = tree.decisions[d].lo; v <= tree.decisions[d].hi; ++v) {
          x[d] = v;
          visit(d + 1);
        }
        return;
      }
      const std::int64_t expected = oracleEvaluate(tree, root, x);
      valueMin = std::min(valueMin, expected);
      valueMax = std::max(valueMax, expected);
      OracleModel om(tree, viaDriver);
      ASSERT_TRUE(om.translated);
      om.h.m().close();
      const bool rootFailed = om.h.m().conflict != nullptr || (om.h.m().rootFlags & SModel::kRootInconsistent) != 0;
      if (rootFailed) {
        ASSERT_TRUE(tree.constraintRoot) << tree.text();
        ASSERT_NE(expected, tree.rootValue) << tree.text();
        return;
      }
      for (std::size_t i = 0; i < x.size() && om.h.m().conflict == nullptr; ++i) om.decisions[i]->setRange(x[i], x[i]);
      std::ostringstream where;
      where << tree.text() << " at";
      for (const std::int64_t v : x) where << " " << v;
      const bool failed = om.h.m().conflict != nullptr;
      if (tree.constraintRoot) {
        EXPECT_EQ(failed, expected != tree.rootValue) << where.str();
        return;
      }
      ASSERT_FALSE(failed) << where.str();
      SIntegerVar* r = om.h.integerOf(om.nodes.back());
      ASSERT_NE(r, nullptr) << where.str();
      EXPECT_EQ(rangeOf(r), (IntRange{expected, expected})) << where.str();
    };
    visit(0);
    if (::testing::Test::HasFatalFailure()) return;
    if (!tree.constraintRoot) {
      // Before any decision is fixed the root keeps every value it takes.
      OracleModel om(tree, viaDriver);
      om.h.m().close();
      SIntegerVar* r = om.h.integerOf(om.nodes.back());
      ASSERT_NE(r, nullptr);
      EXPECT_LE(r->getMin(), valueMin) << tree.text();
      EXPECT_GE(r->getMax(), valueMax) << tree.text();
    }
  }
  // Most trees use only expressions this engine provides.
  EXPECT_GE(translatedTrees, treeCount / 2);
}

}  // namespace stranslator_exprs_test

TEST(STranslatorExprsTest, OracleRandomTreesBuiltNodeByNodeEvaluateAsTheModel) {
  stranslator_exprs_test::runTreeOracle(false);
}

TEST(STranslatorExprsTest, OracleRandomTreesThroughTheDriverEvaluateAsTheModel) {
  stranslator_exprs_test::runTreeOracle(true);
}

// if(c, a, b) over integers: an open condition gives an engine conditional
// whose value follows the condition once it is decided; a condition known
// at translation picks its branch; a float conditional is not translated.
TEST(STranslatorExprsTest, IntegerConditionalFollowsItsCondition) {
  for (const std::int64_t choice : {0, 1}) {
    SCOPED_TRACE("condition " + std::to_string(choice));
    Harness h;
    SIntegerVar* c = nullptr;
    const PNode nc = h.boolDecision(&c);
    const PNode na = h.intDecision(2, 3);
    const PNode nb = h.intDecision(7, 9);
    // Decisions are never failable; the harness's nodes are until told.
    h.dag.setFailableFlag(na.index, false);
    h.dag.setFailableFlag(nb.index, false);
    const PNode n = h.node(kind::kIf, subvalue::kInt, {nc, na, nb}, -kInf, kInf);
    ASSERT_TRUE(h.t().buildNode(n));
    SIntegerVar* r = h.integerOf(n);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(h.closeConsistent());
    EXPECT_EQ(rangeOf(r), (IntRange{2, 9}));
    c->setRange(choice, choice);
    ASSERT_EQ(h.m().conflict, nullptr);
    EXPECT_EQ(rangeOf(r), choice == 1 ? (IntRange{2, 3}) : (IntRange{7, 9}));
  }
  for (const std::int64_t known : {0, 1}) {
    Harness h;
    const PNode nc = h.intDecision(known, known);
    const PNode na = h.intDecision(2, 3);
    const PNode nb = h.intDecision(7, 9);
    // Decisions are never failable; the harness's nodes are until told.
    h.dag.setFailableFlag(na.index, false);
    h.dag.setFailableFlag(nb.index, false);
    const PNode n = h.node(kind::kIf, subvalue::kInt, {nc, na, nb}, -kInf, kInf);
    ASSERT_TRUE(h.t().buildNode(n));
    EXPECT_EQ(h.t().engineObjectOf(n), h.t().engineObjectOf(known == 1 ? na : nb)) << "condition " << known;
  }
  {
    // A branch that may fail has no engine value.
    Harness h;
    const PNode n = h.node(kind::kIf, subvalue::kInt, {h.boolDecision(), h.intDecision(2, 3), h.intDecision(7, 9)},
                           -kInf, kInf);
    EXPECT_FALSE(h.t().buildNode(n));
  }
  {
    // A float conditional whose branch may fail has no engine value either.
    Harness h;
    const PNode nc = h.boolDecision();
    const PNode n = h.node(kind::kIf, subvalue::kFloat, {nc, h.floatDecision(0, 1), h.floatDecision(2, 3)}, -kInf, kInf);
    EXPECT_FALSE(h.t().buildNode(n));
    EXPECT_FALSE(h.t().hasNodeObject(n));
  }
  {
    // A float conditional takes its condition as an integer variable and
    // its branches as float variables.
    Harness h;
    SIntegerVar* c = nullptr;
    const PNode nc = h.boolDecision(&c);
    const PNode na = h.floatDecision(0, 1);
    const PNode nb = h.floatDecision(2, 3);
    h.dag.setFailableFlag(na.index, false);
    h.dag.setFailableFlag(nb.index, false);
    const PNode n = h.node(kind::kIf, subvalue::kFloat, {nc, na, nb}, -kInf, kInf);
    ASSERT_TRUE(h.t().buildNode(n));
    auto* r = dynamic_cast<SFloatVar*>(h.t().engineObjectOf(n));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->definingExpression(), nullptr);
    EXPECT_EQ(r->definingExpression()->exprKind(), 22);
    ASSERT_TRUE(h.closeConsistent());
    EXPECT_EQ(r->getRange(), (SFloatRange{0, 3}));
    c->setRange(0, 0);
    ASSERT_EQ(h.m().conflict, nullptr);
    EXPECT_EQ(r->getRange(), (SFloatRange{2, 3}));
  }
}

}  // namespace vorlan
