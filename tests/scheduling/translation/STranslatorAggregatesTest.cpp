// The translation of aggregates of per-element constants over lists and
// sets (sum, min, max, distinct values) in their three operand shapes, and
// of `if` nodes: the conditional minimum or maximum with a default for the
// empty collection in its mirrored spellings, and the plain conditional.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/integer/SIntegerCollectionConstMinMaxExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerIfExpr.h"
#include "scheduling/expressions/integer/SIntegerSumBoolConstExpr.h"
#include "scheduling/expressions/collection/SSetAlgebraExprs.h"
#include "scheduling/translation/SAggregatePatterns.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_aggregates_test {

using Kind = SchedulingTranslator::SAggregateKind;

struct Harness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  explicit Harness(std::int64_t setExprsMaxSize = 1000) {
    STranslatorSettings settings;
    settings.setExprsMaxSize = setExprsMaxSize;
    translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, settings);
  }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  // A node that cannot fail, over the operands.
  PNode node(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    dag.setFailableFlag(n.index, false);
    return n;
  }
  // A list or set decision over n values, with its engine variable.
  PNode collection(bool list, std::uint32_t n) {
    const PNode c = dag.addNode(list ? kind::kList : kind::kSet, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    if (list) {
      t().recordNodeObject(c, m().createListVar(n));
    } else {
      t().recordNodeObject(c, m().createSetVar(n));
    }
    return c;
  }
  // A constant integer array, its engine array recorded as the walk would
  // unless told otherwise.
  PNode array(const std::vector<std::int64_t>& values, bool record = true) {
    const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
    dag.setFailableFlag(a.index, false);
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t v : values) {
      a.addCoefficient(static_cast<double>(v));
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (values.empty()) {
      dag.setBoundColumns(a.index, 1, -1);
    } else {
      dag.setBoundColumns(a.index, static_cast<double>(lo), static_cast<double>(hi));
    }
    if (record) t().recordNodeObject(a, t().constantIntArrayFor(values));
    return a;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // i => body(i), the function node and its argument.
  template <class Body>
  PNode function(Body body) {
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode b = body(argument);
    return node(kind::kFunction, subvalue::kInt, {argument, b});
  }
  // i => A[i].
  PNode lookup(PNode a) {
    return function([&](PNode i) { return node(kind::kAt, subvalue::kInt, {a, i}); });
  }
  // i => coef * A[i] + offset, as a one-operand scalar sum.
  PNode affineLookup(PNode a, std::int64_t coef, std::int64_t offset) {
    return function([&](PNode i) {
      const PNode at = node(kind::kAt, subvalue::kInt, {a, i});
      const PNode s = node(kind::kScalarSum, subvalue::kInt, {at});
      s.addCoefficient(static_cast<double>(coef));
      dag.setValue(s.index, static_cast<double>(offset));
      return s;
    });
  }
  // i => i + offset.
  PNode shifted(std::int64_t offset) {
    return function([&](PNode i) {
      const PNode s = node(kind::kSum, subvalue::kInt, {i});
      dag.setValue(s.index, static_cast<double>(offset));
      return s;
    });
  }
  PNode count(PNode x) { return node(kind::kCount, subvalue::kInt, {x}); }
  // union(a, b) of two set decisions, not translated yet.
  PNode pendingUnion() { return node(kind::kUnion, subvalue::kInt, {collection(false, 3), collection(false, 3)}); }
};

NodeKind funKindOf(Kind k) {
  switch (k) {
    case Kind::Sum:
      return kind::kFunSum;
    case Kind::Min:
      return kind::kFunMin;
    case Kind::Max:
      return kind::kFunMax;
    default:
      return kind::kFunDistinct;
  }
}

const char* nameOf(Kind k) {
  switch (k) {
    case Kind::Sum:
      return "sum";
    case Kind::Min:
      return "min";
    case Kind::Max:
      return "max";
    default:
      return "distinct";
  }
}

// The constant array an aggregate's engine expression reads, or null when
// the result is not defined by one of the four families over C.
template <class C>
const SConstantArray<long long>* arrayRead(const SVar* result, Kind k) {
  SExpr* e = result->definingExpression();
  switch (k) {
    case Kind::Sum:
      if (auto* s = dynamic_cast<SIntegerSumBoolConstExpr<C*>*>(e)) return s->weights;
      return nullptr;
    case Kind::Min:
      if (auto* s = dynamic_cast<SIntegerMinCollectionConstExpr<C>*>(e)) return s->array;
      return nullptr;
    case Kind::Max:
      if (auto* s = dynamic_cast<SIntegerMaxCollectionConstExpr<C>*>(e)) return s->array;
      return nullptr;
    default:
      if (auto* s = dynamic_cast<SSetDistinctExpr<C>*>(e)) return s->values;
      return nullptr;
  }
}

std::vector<std::int64_t> valuesOf(const SConstantArray<long long>* a) {
  if (a == nullptr) return {};
  return std::vector<std::int64_t>(a->values.begin(), a->values.end());
}

// The values the aggregate's engine expression reads, whichever collection
// class it is over; `built` false when nothing was recorded for the node.
struct Built {
  bool built = false;
  bool overList = false;
  std::vector<std::int64_t> values;
  bool present = false;
};

Built builtOf(Harness& h, PNode n, Kind k) {
  Built b;
  b.built = h.t().buildNode(n);
  if (!b.built) return b;
  auto* result = dynamic_cast<SVar*>(h.t().engineObjectOf(n));
  if (result == nullptr) return b;
  if (const auto* a = arrayRead<SListVar>(result, k)) {
    b.overList = true;
    b.values = valuesOf(a);
  } else if (const auto* a2 = arrayRead<SSetVar>(result, k)) {
    b.values = valuesOf(a2);
  }
  if (auto* r = dynamic_cast<SIntegerVar*>(result)) b.present = r->isPresent();
  return b;
}

}  // namespace stranslator_aggregates_test

using AggregatesHarness = stranslator_aggregates_test::Harness;
using AggregateKind = stranslator_aggregates_test::Kind;

// A direct lookup i => A[i] with A as long as the collection's domain
// becomes the family's expression over the collection's own class, reading
// A itself; min and max are made present.
TEST(STranslatorAggregatesTest, DirectLookupBuildsEachFamilyOverListsAndSets) {
  const std::vector<std::int64_t> a{3, 1, 4, 1, 5};
  for (const AggregateKind k : {AggregateKind::Sum, AggregateKind::Min, AggregateKind::Max, AggregateKind::Distinct}) {
    for (const bool list : {true, false}) {
      SCOPED_TRACE(std::string(stranslator_aggregates_test::nameOf(k)) + (list ? " over a list" : " over a set"));
      AggregatesHarness h;
      const PNode x = h.collection(list, 5);
      const PNode n = h.node(stranslator_aggregates_test::funKindOf(k), subvalue::kInt, {x, h.lookup(h.array(a))});
      const auto b = stranslator_aggregates_test::builtOf(h, n, k);
      ASSERT_TRUE(b.built);
      EXPECT_EQ(b.overList, list);
      EXPECT_EQ(b.values, a);
      // A sum is always present; min and max are made present.
      EXPECT_EQ(b.present, k != AggregateKind::Distinct);
      if (k == AggregateKind::Distinct) {
        // The result ranges over the values 0 .. max(A).
        SSetVar* r = h.t().setVarOf(n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->universeSize(), 6u);
      }
    }
  }
}

// The values computed by the affine and identity shapes, and the cases
// that leave the node untranslated.
TEST(STranslatorAggregatesTest, ComputedValuesOfTheAffineAndIdentityShapes) {
  constexpr std::int64_t kBig = std::int64_t{1} << 62;
  struct Case {
    const char* name;
    AggregateKind kind;
    bool list;
    std::uint32_t n;
    // Builds the aggregate node over x.
    PNode (*make)(AggregatesHarness&, PNode);
    bool built;
    std::vector<std::int64_t> values;
    std::int64_t cap = 1000;
  };
  const std::vector<Case> cases{
      {"A longer than the domain goes to the affine shape, which reads its first values", AggregateKind::Sum, false, 4,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunSum, subvalue::kInt, {x, h.lookup(h.array({3, 1, 4, 1, 5}))}); },
       true, {3, 1, 4, 1}},
      {"A shorter than the domain runs out of range", AggregateKind::Sum, false, 6,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunSum, subvalue::kInt, {x, h.lookup(h.array({3, 1, 4, 1, 5}))}); },
       false, {}},
      {"aggregate_sum of a set gives the elements", AggregateKind::Sum, false, 4,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kAggregateSum, subvalue::kInt, {x}); }, true, {0, 1, 2, 3}},
      {"x => x + 10", AggregateKind::Sum, true, 4,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunSum, subvalue::kInt, {x, h.shifted(10)}); }, true,
       {10, 11, 12, 13}},
      {"3 * A[x] - 1 over two elements", AggregateKind::Max, true, 2,
       [](AggregatesHarness& h, PNode x) {
         return h.node(kind::kFunMax, subvalue::kInt, {x, h.affineLookup(h.array({2, 5}), 3, -1)});
       },
       true, {5, 14}},
      {"3 * A[x] - 1 over three elements runs out of range", AggregateKind::Max, true, 3,
       [](AggregatesHarness& h, PNode x) {
         return h.node(kind::kFunMax, subvalue::kInt, {x, h.affineLookup(h.array({2, 5}), 3, -1)});
       },
       false, {}},
      {"0 * A[x] + 7 is not translated", AggregateKind::Min, false, 2,
       [](AggregatesHarness& h, PNode x) {
         return h.node(kind::kFunMin, subvalue::kInt, {x, h.affineLookup(h.array({2, 5}), 0, 7)});
       },
       false, {}},
      {"a product past the largest value saturates", AggregateKind::Sum, false, 2,
       [](AggregatesHarness& h, PNode x) {
         return h.node(kind::kFunSum, subvalue::kInt, {x, h.affineLookup(h.array({kBig, 1}), 4, 0)});
       },
       true, {kIntPlusInfinity, 4}},
      {"A[P[x]] reads through the inner table", AggregateKind::Min, false, 3,
       [](AggregatesHarness& h, PNode x) {
         const PNode a = h.array({10, 20, 30, 40});
         const PNode p = h.array({3, 0, 2});
         const PNode f = h.function([&](PNode i) {
           return h.node(kind::kAt, subvalue::kInt, {a, h.node(kind::kAt, subvalue::kInt, {p, i})});
         });
         return h.node(kind::kFunMin, subvalue::kInt, {x, f});
       },
       true, {40, 10, 30}},
      {"distinct of x + c with a negative c fails for the first element", AggregateKind::Distinct, true, 4,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.shifted(-1)}); }, false, {}},
      {"distinct of x + 98 over four elements passes a cap of 100", AggregateKind::Distinct, true, 4,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.shifted(98)}); }, false, {},
       100},
      {"distinct of x + 98 over three elements stays within a cap of 100", AggregateKind::Distinct, true, 3,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.shifted(98)}); }, true,
       {98, 99, 100}, 100},
      {"a direct lookup over a negative value is no distinct expression", AggregateKind::Distinct, false, 2,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.lookup(h.array({-1, 2}))}); },
       false, {}},
      {"an aggregate over an empty set reads an empty array", AggregateKind::Sum, false, 0,
       [](AggregatesHarness& h, PNode x) { return h.node(kind::kAggregateSum, subvalue::kInt, {x}); }, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatesHarness h(c.cap);
    const PNode x = h.collection(c.list, c.n);
    const PNode n = c.make(h, x);
    const std::size_t objectsBefore = h.m().objects.size();
    const auto b = stranslator_aggregates_test::builtOf(h, n, c.kind);
    ASSERT_EQ(b.built, c.built);
    if (!c.built) {
      // Nothing of the expression is left in the model (the constant
      // arrays of computed values aside, which are shared).
      EXPECT_FALSE(h.t().hasNodeObject(n));
      for (std::size_t i = objectsBefore; i < h.m().objects.size(); ++i) {
        EXPECT_EQ(dynamic_cast<SExpr*>(h.m().objects[i].get()), nullptr) << i;
      }
      continue;
    }
    EXPECT_EQ(b.overList, c.list);
    EXPECT_EQ(b.values, c.values);
  }
}

// Min and max in their optional instance keep the result absent for an
// empty collection; the present instance requires an element.
TEST(STranslatorAggregatesTest, OptionalExtremaFollowTheCollection) {
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "present" : "optional");
    AggregatesHarness h;
    const PNode x = h.collection(false, 3);
    const PNode n = h.node(kind::kFunMin, subvalue::kInt, {x, h.lookup(h.array({7, 2, 9}))});
    auto* r = dynamic_cast<SIntegerVar*>(h.t().translateCollectionAggregate(n, AggregateKind::Min, present));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->isPresent(), present);
    h.m().close();
    ASSERT_EQ(h.m().conflict, nullptr);
    SSetVar* s = h.t().setVarOf(x);
    for (std::uint32_t e = 0; e < 3; ++e) s->exclude(e);
    h.m().propagate();
    if (present) {
      EXPECT_NE(h.m().conflict, nullptr);
    } else {
      EXPECT_EQ(h.m().conflict, nullptr);
      EXPECT_TRUE(r->isAbsent());
    }
  }
}

namespace stranslator_aggregates_test {

// The emptiness tests of a collection x in every spelling.
enum class Test { Eq0, ZeroEq, Leq0, ZeroGeq, Lt1, OneGt, Neq0, Gt0, ZeroLt, Geq1, OneLeq };

bool testsEmpty(Test t) { return t == Test::Eq0 || t == Test::ZeroEq || t == Test::Leq0 || t == Test::ZeroGeq ||
                                 t == Test::Lt1 || t == Test::OneGt; }

PNode emptinessTest(Harness& h, PNode x, Test t) {
  const PNode c = h.count(x);
  switch (t) {
    case Test::Eq0:
      return h.node(kind::kEq, subvalue::kBool, {c, h.constant(0)});
    case Test::ZeroEq:
      return h.node(kind::kEq, subvalue::kBool, {h.constant(0), c});
    case Test::Leq0:
      return h.node(kind::kLeq, subvalue::kBool, {c, h.constant(0)});
    case Test::ZeroGeq:
      return h.node(kind::kGeq, subvalue::kBool, {h.constant(0), c});
    case Test::Lt1:
      return h.node(kind::kLt, subvalue::kBool, {c, h.constant(1)});
    case Test::OneGt:
      return h.node(kind::kGt, subvalue::kBool, {h.constant(1), c});
    case Test::Neq0:
      return h.node(kind::kNeq, subvalue::kBool, {c, h.constant(0)});
    case Test::Gt0:
      return h.node(kind::kGt, subvalue::kBool, {c, h.constant(0)});
    case Test::ZeroLt:
      return h.node(kind::kLt, subvalue::kBool, {h.constant(0), c});
    case Test::Geq1:
      return h.node(kind::kGeq, subvalue::kBool, {c, h.constant(1)});
    default:
      return h.node(kind::kLeq, subvalue::kBool, {h.constant(1), c});
  }
}

// if(test, F, c) or if(test, c, F) as the test asks.
PNode conditional(Harness& h, PNode test, bool empty, PNode aggregate, std::int64_t c) {
  const PNode fallback = h.constant(c);
  return empty ? h.node(kind::kIf, subvalue::kInt, {test, fallback, aggregate})
               : h.node(kind::kIf, subvalue::kInt, {test, aggregate, fallback});
}

}  // namespace stranslator_aggregates_test

// Every spelling of the emptiness test, each aggregate form: the node is
// value-or-default over the optional extremum, which takes the default for
// the empty collection and the extremum otherwise.
TEST(STranslatorAggregatesTest, ConditionalAggregatesTakeTheirDefaultForTheEmptyCollection) {
  using stranslator_aggregates_test::Test;
  const std::vector<Test> tests{Test::Eq0, Test::ZeroEq, Test::Leq0, Test::ZeroGeq, Test::Lt1, Test::OneGt,
                                Test::Neq0, Test::Gt0,   Test::ZeroLt, Test::Geq1,  Test::OneLeq};
  enum Form { Lookup, Affine, Identity };
  for (const Test test : tests) {
    for (const Form form : {Lookup, Affine, Identity}) {
      for (const bool max : {false, true}) {
        SCOPED_TRACE("test " + std::to_string(static_cast<int>(test)) + " form " + std::to_string(form) +
                     (max ? " max" : " min"));
        AggregatesHarness h;
        const PNode x = h.collection(false, 3);
        PNode f;
        // The values over the three elements.
        std::vector<std::int64_t> values;
        if (form == Lookup) {
          f = h.lookup(h.array({7, 2, 9}));
          values = {7, 2, 9};
        } else if (form == Affine) {
          f = h.affineLookup(h.array({7, 2, 9}), 2, 1);
          values = {15, 5, 19};
        } else {
          f = h.shifted(4);
          values = {4, 5, 6};
        }
        const PNode aggregate = h.node(max ? kind::kFunMax : kind::kFunMin, subvalue::kInt, {x, f});
        const bool empty = stranslator_aggregates_test::testsEmpty(test);
        const PNode n = stranslator_aggregates_test::conditional(
            h, stranslator_aggregates_test::emptinessTest(h, x, test), empty, aggregate, -3);
        PMatcherContext context = aggregateContextAt(n);
        EXPECT_EQ(matchIfLookupAggregate(n, context), form == Lookup);
        ASSERT_TRUE(h.t().buildNode(n));
        auto* r = dynamic_cast<SIntegerVar*>(h.t().engineObjectOf(n));
        ASSERT_NE(r, nullptr);
        auto* valueOr = dynamic_cast<SIntegerValueExpr*>(r->definingExpression());
        ASSERT_NE(valueOr, nullptr);
        EXPECT_EQ(valueOr->d, -3);
        // No engine conditional.
        EXPECT_EQ(dynamic_cast<SIntegerIfExpr*>(r->definingExpression()), nullptr);
        h.m().close();
        ASSERT_EQ(h.m().conflict, nullptr);
        SSetVar* s = h.t().setVarOf(x);
        s->require(1);
        s->exclude(2);
        h.m().propagate();
        ASSERT_EQ(h.m().conflict, nullptr);
        // x holds 1 and maybe 0.
        const std::int64_t lo = max ? values[1] : std::min(values[0], values[1]);
        const std::int64_t hi = max ? std::max(values[0], values[1]) : values[1];
        EXPECT_EQ(r->getMin(), lo);
        EXPECT_EQ(r->getMax(), hi);
      }
    }
  }
  // With x empty the default comes in.
  AggregatesHarness h;
  const PNode x = h.collection(true, 3);
  const PNode aggregate = h.node(kind::kAggregateMax, subvalue::kInt, {x});
  const PNode n = stranslator_aggregates_test::conditional(
      h, stranslator_aggregates_test::emptinessTest(h, x, Test::Gt0), false, aggregate, 11);
  ASSERT_TRUE(h.t().buildNode(n));
  auto* r = dynamic_cast<SIntegerVar*>(h.t().engineObjectOf(n));
  ASSERT_NE(r, nullptr);
  h.m().close();
  SListVar* l = h.t().listVarOf(x);
  for (std::uint32_t e = 0; e < 3; ++e) l->exclude(e);
  h.m().propagate();
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_EQ(r->getMin(), 11);
  EXPECT_EQ(r->getMax(), 11);
}

// The forms that do not match: an array shorter than the domain (which the
// lookup form refuses and the affine form cannot evaluate), a count over
// another collection, a non-constant default.
TEST(STranslatorAggregatesTest, ConditionalsOutsideTheFormsAreNotAggregates) {
  using stranslator_aggregates_test::Test;
  {
    // A of 4 values over a set of 5: the lookup form does not match and no
    // value can be given to the fifth element.
    AggregatesHarness h;
    const PNode x = h.collection(false, 5);
    const PNode aggregate = h.node(kind::kFunMin, subvalue::kInt, {x, h.lookup(h.array({1, 2, 3, 4}))});
    const PNode n = stranslator_aggregates_test::conditional(
        h, stranslator_aggregates_test::emptinessTest(h, x, Test::Gt0), false, aggregate, 7);
    PMatcherContext context = aggregateContextAt(n);
    EXPECT_FALSE(matchIfLookupAggregate(n, context));
    EXPECT_FALSE(h.t().buildNode(n));
    EXPECT_FALSE(h.t().hasNodeObject(n));
  }
  {
    // count(y) > 0 with y another set: a plain conditional, built over the
    // operands' own variables.
    AggregatesHarness h;
    const PNode x = h.collection(false, 3);
    const PNode y = h.collection(false, 3);
    const PNode test = stranslator_aggregates_test::emptinessTest(h, y, Test::Gt0);
    const PNode aggregate = h.node(kind::kFunMin, subvalue::kInt, {x, h.lookup(h.array({7, 2, 9}))});
    const PNode n = stranslator_aggregates_test::conditional(h, test, false, aggregate, 7);
    PMatcherContext context = aggregateContextAt(n);
    EXPECT_FALSE(matchIfLookupAggregate(n, context));
    EXPECT_FALSE(matchIfAffineAggregate(n, context));
    EXPECT_FALSE(matchIfAggregate(n, context));
    h.t().recordNodeObject(test, h.m().createBoolVar(false, 0, 1));
    h.t().recordNodeObject(aggregate, h.m().createIntegerVar(false, 2, 9));
    h.dag.setFailableFlag(aggregate.index, false);
    h.dag.setFailableFlag(n.operand(2).index, false);
    h.t().recordNodeObject(n.operand(2), h.m().getIntegerConstant(7));
    ASSERT_TRUE(h.t().buildNode(n));
    auto* r = dynamic_cast<SIntegerVar*>(h.t().engineObjectOf(n));
    ASSERT_NE(r, nullptr);
    EXPECT_NE(dynamic_cast<SIntegerIfExpr*>(r->definingExpression()), nullptr);
  }
  {
    // A default that is no constant.
    AggregatesHarness h;
    const PNode x = h.collection(false, 3);
    const PNode aggregate = h.node(kind::kFunMin, subvalue::kInt, {x, h.lookup(h.array({7, 2, 9}))});
    const PNode other = h.dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode n = h.node(kind::kIf, subvalue::kInt,
                           {stranslator_aggregates_test::emptinessTest(h, x, Test::Gt0), aggregate, other});
    PMatcherContext context = aggregateContextAt(n);
    EXPECT_FALSE(matchIfLookupAggregate(n, context));
    EXPECT_FALSE(matchIfAggregate(n, context));
  }
}

// A condition that is not boolean is refused by the engine's check: the
// node is not translated.
TEST(STranslatorAggregatesTest, PlainConditionalWithANonBooleanConditionIsNotTranslated) {
  AggregatesHarness h;
  const PNode c = h.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode a = h.dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode b = h.dag.addNode(kind::kInteger, subvalue::kInt);
  for (const PNode v : {c, a, b}) h.dag.setFailableFlag(v.index, false);
  h.t().recordNodeObject(c, h.m().createIntegerVar(false, 0, 2));
  h.t().recordNodeObject(a, h.m().createIntegerVar(false, 0, 5));
  h.t().recordNodeObject(b, h.m().createIntegerVar(false, 0, 5));
  const PNode n = h.node(kind::kIf, subvalue::kInt, {c, a, b});
  EXPECT_FALSE(h.t().buildNode(n));
  EXPECT_FALSE(h.t().hasNodeObject(n));
}

// The operand step: a direct lookup requests the collection and the array,
// the computed shapes the collection only (the lookup tables they read are
// constants of the translation, not operands); no shape, or a distinct
// lookup whose array leaves [0, cap], refuses. The decisions have their
// engine variables already, so only the other requested nodes are pushed.
TEST(STranslatorAggregatesTest, OperandStepRequestsWhatTheShapeReads) {
  struct Case {
    const char* name;
    std::int64_t cap;
    // Builds the node; `pushed` gets the nodes that must be pushed.
    PNode (*make)(AggregatesHarness&, std::vector<PNode>& pushed);
    bool accepted;
  };
  const std::vector<Case> cases{
      {"direct lookup", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode x = h.collection(true, 3);
         const PNode a = h.array({1, 2, 3}, false);
         pushed = {a};
         return h.node(kind::kFunSum, subvalue::kInt, {x, h.lookup(a)});
       },
       true},
      {"affine lookup", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode x = h.pendingUnion();
         pushed = {x};
         return h.node(kind::kFunMax, subvalue::kInt, {x, h.affineLookup(h.array({1, 2, 3}, false), 2, 0)});
       },
       true},
      {"identity", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode x = h.pendingUnion();
         pushed = {x};
         return h.node(kind::kAggregateMin, subvalue::kInt, {x});
       },
       true},
      {"distinct lookup within the cap", 3,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode x = h.collection(false, 3);
         const PNode a = h.array({1, 2, 3}, false);
         pushed = {a};
         return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.lookup(a)});
       },
       true},
      {"distinct lookup past the cap", 2,
       [](AggregatesHarness& h, std::vector<PNode>&) {
         const PNode x = h.collection(false, 3);
         return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.lookup(h.array({1, 2, 3}, false))});
       },
       false},
      {"distinct lookup under a negative cap", -1,
       [](AggregatesHarness& h, std::vector<PNode>&) {
         const PNode x = h.collection(false, 3);
         return h.node(kind::kFunDistinct, subvalue::kInt, {x, h.lookup(h.array({0, 0, 0}, false))});
       },
       false},
      {"sum of a square has no shape", 100,
       [](AggregatesHarness& h, std::vector<PNode>&) {
         const PNode x = h.collection(false, 3);
         const PNode f = h.function([&](PNode i) { return h.node(kind::kProduct, subvalue::kInt, {i, i}); });
         return h.node(kind::kFunSum, subvalue::kInt, {x, f});
       },
       false},
      {"conditional lookup requests the collection and the array", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode x = h.collection(false, 3);
         const PNode a = h.array({1, 2, 3}, false);
         pushed = {a};
         const PNode f = h.node(kind::kFunMin, subvalue::kInt, {x, h.lookup(a)});
         return stranslator_aggregates_test::conditional(
             h, stranslator_aggregates_test::emptinessTest(h, x, stranslator_aggregates_test::Test::Gt0), false, f, 0);
       },
       true},
      {"conditional identity requests the collection", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode x = h.pendingUnion();
         pushed = {x};
         const PNode f = h.node(kind::kAggregateMax, subvalue::kInt, {x});
         return stranslator_aggregates_test::conditional(
             h, stranslator_aggregates_test::emptinessTest(h, x, stranslator_aggregates_test::Test::Eq0), true, f, 0);
       },
       true},
      {"conditional whose collection is refused falls back to every operand", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         // A union that may fail is neither translated nor lifted.
         const PNode x = h.pendingUnion();
         h.dag.setFailableFlag(x.index, true);
         const PNode f = h.node(kind::kAggregateMax, subvalue::kInt, {x});
         const PNode n = stranslator_aggregates_test::conditional(
             h, stranslator_aggregates_test::emptinessTest(h, x, stranslator_aggregates_test::Test::Gt0), false, f, 0);
         h.dag.setFailableFlag(n.operand(2).index, false);
         pushed = {n.operand(0), n.operand(1), n.operand(2)};
         return n;
       },
       true},
      {"plain conditional requests every operand", 100,
       [](AggregatesHarness& h, std::vector<PNode>& pushed) {
         const PNode c = h.node(kind::kNot, subvalue::kBool, {h.node(kind::kBoolean, subvalue::kBool, {})});
         const PNode a = h.node(kind::kAbs, subvalue::kInt, {h.node(kind::kInteger, subvalue::kInt, {})});
         const PNode b = h.constant(4);
         h.dag.setFailableFlag(b.index, false);
         pushed = {c, a, b};
         return h.node(kind::kIf, subvalue::kInt, {c, a, b});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatesHarness h(c.cap);
    std::vector<PNode> pushed;
    const PNode n = c.make(h, pushed);
    EXPECT_EQ(h.t().scheduleOperands(n), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(h.t().pendingNodes(), pushed);
  }
}


namespace stranslator_aggregates_test {

// One random aggregate: its node, the value each element contributes, and
// for a conditional the default.
struct RandomAggregate {
  PNode node;
  PNode collection;
  std::vector<std::int64_t> values;
  bool conditional = false;
  std::int64_t fallback = 0;
  std::string text;
};

RandomAggregate randomAggregate(Harness& h, std::mt19937& draw, Kind k, bool list, std::uint32_t n) {
  RandomAggregate r;
  r.collection = h.collection(list, n);
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw); };
  const bool distinct = k == Kind::Distinct;
  // Distinct values must not be negative: small non-negative data then.
  const std::int64_t lo = distinct ? 0 : -5;
  const int shape = static_cast<int>(pick(0, 2));
  std::ostringstream text;
  text << nameOf(k) << (list ? " list " : " set ") << n;
  PNode f;
  if (shape == 0) {
    std::vector<std::int64_t> a;
    for (std::uint32_t i = 0; i < n; ++i) a.push_back(pick(lo, 6));
    f = h.lookup(h.array(a));
    r.values = a;
    text << " lookup";
  } else if (shape == 1) {
    std::vector<std::int64_t> a;
    const std::uint32_t extra = static_cast<std::uint32_t>(pick(0, 2));
    for (std::uint32_t i = 0; i < n + extra; ++i) a.push_back(pick(lo, 6));
    std::int64_t coef = distinct ? pick(1, 3) : pick(-3, 2);
    if (coef == 0) coef = 3;
    const std::int64_t offset = distinct ? pick(0, 4) : pick(-4, 4);
    f = h.affineLookup(h.array(a), coef, offset);
    for (std::uint32_t i = 0; i < n; ++i) r.values.push_back(coef * a[i] + offset);
    text << " affine " << coef << " * A + " << offset;
  } else {
    const std::int64_t offset = distinct ? pick(0, 3) : pick(-3, 3);
    f = h.shifted(offset);
    for (std::uint32_t i = 0; i < n; ++i) r.values.push_back(static_cast<std::int64_t>(i) + offset);
    text << " identity + " << offset;
  }
  r.node = h.node(funKindOf(k), subvalue::kInt, {r.collection, f});
  if ((k == Kind::Min || k == Kind::Max) && pick(0, 1) == 1) {
    r.conditional = true;
    r.fallback = pick(-9, 9);
    const Test test = static_cast<Test>(pick(0, static_cast<int>(Test::OneLeq)));
    r.node = conditional(h, emptinessTest(h, r.collection, test), testsEmpty(test), r.node, r.fallback);
    text << " under if, default " << r.fallback << ", test " << static_cast<int>(test);
  }
  text << " values";
  for (const std::int64_t v : r.values) text << " " << v;
  r.text = text.str();
  return r;
}

}  // namespace stranslator_aggregates_test

// Random aggregates of every family, shape and collection class, with and
// without a conditional default: once the collection's memberships are all
// decided, the translated result is the aggregate of the contributed values
// over the members (the default for an empty collection under a
// conditional, a conflict for a present minimum or maximum without one).
TEST(STranslatorAggregatesTest, RandomAggregatesAgreeWithTheirDefinitionOnceTheMembersAreDecided) {
  std::mt19937 draw(35123);
  int conflicts = 0;
  int defaults = 0;
  for (int round = 0; round < 400; ++round) {
    const auto k = static_cast<AggregateKind>(round % 4);
    const bool list = (round / 4) % 2 == 0;
    const auto n = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(0, 5)(draw));
    AggregatesHarness h;
    const auto r = stranslator_aggregates_test::randomAggregate(h, draw, k, list, n);
    std::vector<bool> member(n);
    for (std::uint32_t e = 0; e < n; ++e) member[e] = (draw() & 1) != 0;
    std::ostringstream members;
    for (std::uint32_t e = 0; e < n; ++e) members << (member[e] ? "1" : "0");
    SCOPED_TRACE(r.text + ", members " + members.str());
    ASSERT_TRUE(h.t().buildNode(r.node));
    SObject* result = h.t().engineObjectOf(r.node);
    const bool presentExtremum = (k == AggregateKind::Min || k == AggregateKind::Max) && !r.conditional;
    h.m().close();
    if (n == 0 && presentExtremum) {
      // A minimum over an empty universe that must be present.
      EXPECT_TRUE(h.m().conflict != nullptr || (h.m().rootFlags & SModel::kRootInconsistent) != 0);
      continue;
    }
    ASSERT_EQ(h.m().conflict, nullptr);
    for (std::uint32_t e = 0; e < n; ++e) {
      if (list) {
        SListVar* l = h.t().listVarOf(r.collection);
        member[e] ? l->require(e) : l->exclude(e);
      } else {
        SSetVar* c = h.t().setVarOf(r.collection);
        member[e] ? c->require(e) : c->exclude(e);
      }
      if (h.m().conflict != nullptr) break;
    }
    h.m().propagate();
    std::vector<std::int64_t> held;
    for (std::uint32_t e = 0; e < n; ++e) {
      if (member[e]) held.push_back(r.values[e]);
    }
    if (held.empty() && presentExtremum) {
      EXPECT_NE(h.m().conflict, nullptr);
      ++conflicts;
      continue;
    }
    ASSERT_EQ(h.m().conflict, nullptr);
    if (k == AggregateKind::Distinct) {
      auto* s = dynamic_cast<SSetVar*>(result);
      ASSERT_NE(s, nullptr);
      for (std::uint32_t v = 0; v < s->universeSize(); ++v) {
        const bool expected = std::find(held.begin(), held.end(), static_cast<std::int64_t>(v)) != held.end();
        EXPECT_EQ(s->isRequired(v), expected) << v;
        EXPECT_EQ(s->isExcluded(v), !expected) << v;
      }
      continue;
    }
    auto* x = dynamic_cast<SIntegerVar*>(result);
    ASSERT_NE(x, nullptr);
    std::int64_t expected = 0;
    if (k == AggregateKind::Sum) {
      for (const std::int64_t v : held) expected += v;
    } else if (held.empty()) {
      expected = r.fallback;
      ++defaults;
    } else {
      expected = k == AggregateKind::Min ? *std::min_element(held.begin(), held.end())
                                          : *std::max_element(held.begin(), held.end());
    }
    EXPECT_TRUE(x->isPresent());
    EXPECT_EQ(x->getMin(), expected);
    EXPECT_EQ(x->getMax(), expected);
  }
  // The draw reaches both empty-collection outcomes.
  EXPECT_GT(conflicts, 0);
  EXPECT_GT(defaults, 0);
}


// Through the driver's walk the conditional form reads only what its
// aggregate needs: the count of its test, which the engine does not
// express, is neither translated nor lifted.
TEST(STranslatorAggregatesTest, TheWalkTranslatesAConditionalAggregateWithoutItsTest) {
  AggregatesHarness h;
  const PNode x = h.collection(true, 4);
  const PNode a = h.array({6, 1, 8, 3}, false);
  const PNode f = h.node(kind::kFunMax, subvalue::kInt, {x, h.lookup(a)});
  const PNode test = stranslator_aggregates_test::emptinessTest(h, x, stranslator_aggregates_test::Test::ZeroLt);
  const PNode n = stranslator_aggregates_test::conditional(h, test, false, f, -1);
  const auto [object, ok] = h.t().translateNode(n);
  ASSERT_TRUE(ok);
  EXPECT_EQ(h.t().liftedCount, 0);
  EXPECT_TRUE(h.t().hasNodeObject(a));
  EXPECT_FALSE(h.t().hasNodeObject(test));
  EXPECT_FALSE(h.t().hasNodeObject(test.operand(1)));
  auto* r = dynamic_cast<SIntegerVar*>(object);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(dynamic_cast<SIntegerValueExpr*>(r->definingExpression()), nullptr);
  EXPECT_EQ(r->getMin(), -1);
  EXPECT_EQ(r->getMax(), 8);
}

}  // namespace vorlan
