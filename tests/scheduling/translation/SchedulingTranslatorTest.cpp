/*
 * Builds condensed problems by hand, runs the translator over them and checks the engine
 * variables, constants and lookup tables that result. The graph and the condenser entries have to
 * be complete before a translator is constructed, because the constructor does the bulk of the
 * translation and later calls mostly look up or fill in on demand. Condenser entries and engine
 * tables share their indices, so many checks address an entry by number. Required and excluded
 * members and collection sizes are read after the engine model is closed. Several checks compare
 * pointers, since the sharing of objects is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "core/ConstantMatrix.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace scheduling_translator_test {

// Passing false for present makes the interval optional, not absent. Absence is a separate field,
// which a test sets itself when it needs it.
SCondenser::IntervalVar intervalVar(PNode node, bool present, Int64Interval start, Int64Interval end,
                                    Int64Interval length) {
  SCondenser::IntervalVar v;
  v.key = SCondenser::VarKey(node);
  v.present = present ? 1 : 0;
  v.start = start;
  v.end = end;
  v.length = length;
  return v;
}

// Takes a key instead of a node because an entry may stand for an element of a collection and have
// no node of its own. The flags decide the engine class: in these tests kBooleanValued gives a
// boolean variable, kStateUsed an enumerated one and 0 a range one.
SCondenser::IntegerVar integerVar(SCondenser::VarKey key, bool present, Int64Interval range, std::uint8_t flags) {
  SCondenser::IntegerVar v;
  v.key = key;
  v.present = present ? 1 : 0;
  v.valueRange = range;
  v.flags = flags;
  return v;
}

// Serves list and set entries alike, as both carry the same field names. The bit sets must be
// allocated to n before a bit is set. The counts come from the vector lengths, so neither vector
// may hold duplicates: n = 5 with {1} required and {3} excluded gives 1 required and 4 possible.
// The size stays at the widest range, {0, n}, and a test that wants a tighter one overwrites it
// afterwards.
template <class C>
void fillCollection(C& var, PNode node, std::int64_t n, const std::vector<std::int64_t>& required,
                    const std::vector<std::int64_t>& excluded) {
  var.node = node;
  var.universeSize = n;
  var.size = {0, n};
  var.required.allocate(n);
  var.excluded.allocate(n);
  for (std::int64_t r : required) var.required.set(r);
  for (std::int64_t e : excluded) var.excluded.set(e);
  var.requiredCount = static_cast<std::int64_t>(required.size());
  var.possibleCount = n - static_cast<std::int64_t>(excluded.size());
}

// Finds the index by trying the concrete engine classes in turn, since each class keeps its index
// in a field of its own. A null pointer or an object of another class falls through to -2, which
// the caller's check for a non-negative index turns into a failure.
std::int32_t decisionIndexOf(const SObject* o) {
  if (const auto* v = dynamic_cast<const SIntervalVar*>(o)) return static_cast<std::int32_t>(v->intervalIndex);
  if (const auto* v = dynamic_cast<const SIntegerBoolVar*>(o)) return static_cast<std::int32_t>(v->boolIndex);
  if (const auto* v = dynamic_cast<const SIntegerEnumVar*>(o)) return static_cast<std::int32_t>(v->enumIndex);
  if (const auto* v = dynamic_cast<const SIntegerRangeVar*>(o)) return static_cast<std::int32_t>(v->integerIndex);
  if (const auto* v = dynamic_cast<const SFloatRangeVar*>(o)) return static_cast<std::int32_t>(v->floatIndex);
  if (const auto* v = dynamic_cast<const SListVar*>(o)) return static_cast<std::int32_t>(v->listIndex);
  if (const auto* v = dynamic_cast<const SSetVar*>(o)) return static_cast<std::int32_t>(v->setIndex);
  return -2;
}

// A graph with one node per variable kind and a condenser holding one
// variable of each, with distinct domains.
struct Fixture {
  PDag dag;
  PNode interval, range, other, boolean, enumerated, integer, floating, list, set;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();

  Fixture() {
    interval = dag.addNode(kind::kInterval, subvalue::kInt);
    range = dag.addNode(kind::kRange, subvalue::kInt);
    other = dag.addNode(kind::kList, subvalue::kInt);
    boolean = dag.addNode(kind::kBoolean, subvalue::kBool);
    enumerated = dag.addNode(kind::kInteger, subvalue::kInt);
    integer = dag.addNode(kind::kInteger, subvalue::kInt);
    floating = dag.addNode(kind::kFloat, subvalue::kFloat);
    list = dag.addNode(kind::kList, subvalue::kInt);
    set = dag.addNode(kind::kSet, subvalue::kInt);
    // The order of insertion matters, because tests refer to entries by number. Slot 0 is the
    // shared absent interval, so this entry is number 1, the range node's is 2 and the list node's
    // is 3. Intervals appended by a test start at 4.
    condenser.intervalVars.push_back(intervalVar(interval, false, {0, 10}, {5, 20}, {2, 8}));
    condenser.intervalVars.push_back(intervalVar(range, true, {1, 3}, {4, 6}, {1, 5}));
    condenser.intervalVars.push_back(intervalVar(other, false, {0, 1}, {0, 1}, {0, 1}));
    // Integers are numbered the same way after a reserved slot 0: boolean 1, enumerated 2, integer
    // 3. Entries appended by a test start at 4.
    condenser.integerVars.push_back(integerVar(SCondenser::VarKey(boolean), false, {0, 1}, SCondenser::kBooleanValued));
    condenser.integerVars.push_back(integerVar(SCondenser::VarKey(enumerated), true, {2, 9}, SCondenser::kStateUsed));
    condenser.integerVars.push_back(integerVar(SCondenser::VarKey(integer), true, {-4, 7}, 0));
    // Float, list and set entries have no reserved slot, so the single entry of each kind is
    // number 0.
    SCondenser::FloatVar f;
    f.node = floating;
    f.valueRange = {-1.5, 2.25};
    condenser.floatVars.push_back(f);
    condenser.listVars.emplace_back();
    fillCollection(condenser.listVars.back(), list, 5, {1}, {3});
    condenser.setVars.emplace_back();
    fillCollection(condenser.setVars.back(), set, 4, {0, 2}, {1});
  }
};

// Nothing is called between construction and the first checks, so they describe what the
// constructor alone produces.
TEST(SchedulingTranslatorTest, CondenserVariablesBecomeEngineVariablesWithTheirDomains) {
  Fixture f;
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  SModel& m = *f.model;

  // Intervals: the absent one is shared, those of interval and range nodes
  // are created with their ranges, the one of another node waits.
  ASSERT_EQ(t.engineIntervals().size(), 4u);
  EXPECT_EQ(t.engineIntervals()[0], m.absentInterval);
  struct IntervalCase {
    std::size_t index;
    PNode node;
    bool optional;
    std::int64_t sMin, sMax, eMin, eMax, lMin, lMax;
  };
  // The optional column is the inverse of the present flag given to the fixture, and the index
  // column counts the reserved slot 0.
  const IntervalCase intervals[] = {{1, f.interval, true, 0, 10, 5, 20, 2, 8}, {2, f.range, false, 1, 3, 4, 6, 1, 5}};
  for (const IntervalCase& c : intervals) {
    SIntervalVar* v = t.engineIntervals()[c.index];
    ASSERT_NE(v, nullptr) << c.index;
    EXPECT_EQ(t.engineObjectOf(c.node), v);
    EXPECT_EQ(v->isPresent(), !c.optional) << c.index;
    EXPECT_FALSE(v->isAbsent());
    // The bounds are checked from one side because the engine may tighten them against each other.
    // In the first case a start of at most 10 and a length of at most 8 allow an end of at most
    // 18, below the 20 asked for.
    EXPECT_GE(v->domain.startMin, c.sMin);
    EXPECT_LE(v->domain.startMax, c.sMax);
    EXPECT_GE(v->domain.endMin, c.eMin);
    EXPECT_LE(v->domain.endMax, c.eMax);
    EXPECT_GE(v->domain.lengthMin, c.lMin);
    EXPECT_LE(v->domain.lengthMax, c.lMax);
  }
  // The slot exists but stays null, which keeps the engine table aligned with the condenser's
  // numbering until the entry is resolved.
  EXPECT_EQ(t.engineIntervals()[3], nullptr);
  EXPECT_FALSE(t.hasNodeObject(f.other));

  // Integers: boolean, enumerated and range variables by the condenser's flags.
  ASSERT_EQ(t.engineIntegers().size(), 4u);
  EXPECT_EQ(t.engineIntegers()[0], m.absentInteger);
  auto* b = dynamic_cast<SIntegerBoolVar*>(t.engineIntegers()[1]);
  auto* e = dynamic_cast<SIntegerEnumVar*>(t.engineIntegers()[2]);
  auto* r = dynamic_cast<SIntegerRangeVar*>(t.engineIntegers()[3]);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(b->isPresent());
  EXPECT_EQ(b->getMin(), 0);
  EXPECT_EQ(b->getMax(), 1);
  EXPECT_TRUE(e->isPresent());
  EXPECT_EQ(e->getMin(), 2);
  EXPECT_EQ(e->getMax(), 9);
  EXPECT_TRUE(r->isPresent());
  EXPECT_EQ(r->getMin(), -4);
  EXPECT_EQ(r->getMax(), 7);
  EXPECT_EQ(t.integerVarOf(f.boolean), b);
  EXPECT_EQ(t.integerVarOf(f.enumerated), e);
  EXPECT_EQ(t.integerVarOf(f.integer), r);

  ASSERT_EQ(t.engineFloats().size(), 1u);
  SFloatRangeVar* x = t.engineFloats()[0];
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(x->getMin(), -1.5);
  EXPECT_EQ(x->getMax(), 2.25);
  EXPECT_EQ(t.floatVarOf(f.floating), x);

  ASSERT_EQ(t.engineLists().size(), 1u);
  SListVar* l = t.engineLists()[0];
  EXPECT_EQ(t.listVarOf(f.list), l);
  // Asking for the wrong kind of collection gives null, whereas a node with no engine object at
  // all makes the lookup throw.
  EXPECT_EQ(t.setVarOf(f.list), nullptr);
  ASSERT_EQ(t.engineSets().size(), 1u);
  SSetVar* s = t.engineSets()[0];
  EXPECT_EQ(t.setVarOf(f.set), s);
  EXPECT_EQ(t.listVarOf(f.set), nullptr);
  // Membership requests take effect when the model closes.
  m.close();
  // A contradiction found while closing would make the domain checks below meaningless, so the
  // test stops here in that case.
  ASSERT_EQ(m.rootFlags & SModel::kRootInconsistent, 0);
  EXPECT_EQ(l->domain.size(), 5u);
  // Elements 0, 2 and 4 must come out neither required nor excluded, so a request applied to the
  // wrong position is noticed as well.
  for (std::uint32_t j = 0; j < 5; ++j) {
    EXPECT_EQ(l->domain.isRequired(j), j == 1) << j;
    EXPECT_EQ(l->domain.isExcluded(j), j == 3) << j;
  }
  EXPECT_EQ(s->universeSize(), 4u);
  for (std::uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(s->isRequired(j), j == 0 || j == 2) << j;
    EXPECT_EQ(s->isExcluded(j), j == 1) << j;
  }
}

// Each exported word packs a decision into 64 bits, with the type code in the upper half and the
// index within the engine's class in the lower half.
TEST(SchedulingTranslatorTest, DecisionMapCodes) {
  Fixture f;
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  struct Case {
    PNode node;
    std::int32_t type;
  };
  const Case cases[] = {
      {f.interval, SchedulingTranslator::kDecisionInterval},   {f.range, SchedulingTranslator::kDecisionInterval},
      {f.boolean, SchedulingTranslator::kDecisionBoolean},     {f.enumerated, SchedulingTranslator::kDecisionEnumerated},
      {f.integer, SchedulingTranslator::kDecisionIntegerRange}, {f.floating, SchedulingTranslator::kDecisionFloat},
      {f.list, SchedulingTranslator::kDecisionList},           {f.set, SchedulingTranslator::kDecisionSet},
  };
  // Expression e stands for cases[e]; then one expression without node and
  // one whose node is not a decision.
  std::vector<std::uint32_t> nodeMap;
  for (const Case& c : cases) nodeMap.push_back(c.node.index);
  nodeMap.push_back(kNoNode);
  nodeMap.push_back(f.other.index);
  // The vector starts with stale values to show that the export replaces the contents: the result
  // must have exactly one word per entry of the node map, not two more.
  std::vector<std::int64_t> out = {42, 43};
  t.exportDecisionMap(nodeMap, out);
  ASSERT_EQ(out.size(), nodeMap.size());
  for (std::size_t e = 0; e < std::size(cases); ++e) {
    // The expected index is read from the engine object itself, so the test does not depend on how
    // the engine numbers its variables.
    const std::int32_t index = decisionIndexOf(t.engineObjectOf(cases[e].node));
    ASSERT_GE(index, 0) << e;
    // The word is made unsigned before it is split, so the shift brings in zeros and not copies of
    // a sign bit.
    const std::uint64_t word = static_cast<std::uint64_t>(out[e]);
    EXPECT_EQ(static_cast<std::int32_t>(word >> 32), cases[e].type) << e;
    EXPECT_EQ(static_cast<std::int32_t>(word & 0xFFFFFFFFu), index) << e;
  }
  // This is type 0 with index -1: the lower 32 bits are all ones and the upper half is zero. As a
  // 64-bit number it is positive, so a check for a negative word would not recognise it.
  const std::int64_t none = static_cast<std::int64_t>(0x00000000FFFFFFFFull);
  EXPECT_EQ(out[std::size(cases)], none);
  EXPECT_EQ(out[std::size(cases) + 1], none);
  // The index comes first in the pair and the type second: {3, 6} packs to 6 * 2^32 + 3 =
  // 25769803779.
  EXPECT_EQ(SchedulingTranslator::packDecision({3, 6}), (std::int64_t{6} << 32) | 3);

  // Without a preprocessor there is no expression.
  t.exportDecisionMap(out);
  // The vector still held the ten words of the previous export, so this also shows that the
  // overload clears it.
  EXPECT_TRUE(out.empty());
}

TEST(SchedulingTranslatorTest, LookupOfANodeWithoutEngineObjectIsOutOfRange) {
  Fixture f;
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  const PNode unknown = f.dag.addNode(kind::kInteger, subvalue::kInt);
  // The text is compared exactly, so the lookups below have to fail with the same wording as well
  // as the same exception type.
  const std::string message = "invalid unordered_map<K, T> key";
  // Runs one lookup and records a failure if it returns normally. Only std::out_of_range is
  // caught, so an exception of another type leaves the lambda and fails the test as a whole.
  auto expectOutOfRange = [&](auto&& call, const char* name) {
    try {
      call();
      ADD_FAILURE() << name << " did not throw";
    } catch (const std::out_of_range& error) {
      EXPECT_EQ(std::string(error.what()), message) << name;
    }
  };
  expectOutOfRange([&] { t.engineObjectOf(unknown); }, "engineObjectOf");
  expectOutOfRange([&] { t.integerVarOf(unknown); }, "integerVarOf");
  expectOutOfRange([&] { t.floatVarOf(unknown); }, "floatVarOf");
  expectOutOfRange([&] { t.listVarOf(unknown); }, "listVarOf");
  expectOutOfRange([&] { t.setVarOf(unknown); }, "setVarOf");
  expectOutOfRange([&] { t.capturingNodeOf(unknown); }, "capturingNodeOf");
  // The interval of a node not translated yet is looked up through its node.
  expectOutOfRange([&] { t.intervalVarOf(3); }, "intervalVarOf");
  // This query answers false for an unknown node where the lookups above throw, so it can be asked
  // first.
  EXPECT_FALSE(t.isCapturedNode(unknown));
}

TEST(SchedulingTranslatorTest, LazyVariablesAreResolvedOnceAndCached) {
  Fixture f;
  const PNode element = f.dag.addNode(kind::kInterval, subvalue::kInt);
  // Element 2 of the list: a fresh interval; an absent one; element 0 of
  // the set with a fixed present value; element 1 with an open range.
  SCondenser::IntervalVar member = intervalVar(element, false, {0, 4}, {1, 9}, {1, 3});
  // The key now names the element's node together with the list and position 2. An entry keyed
  // this way is resolved by its number and leaves nothing recorded under the element's node, as
  // checked below.
  member.key = SCondenser::VarKey(element, f.list, 2);
  f.condenser.intervalVars.push_back(member);
  const PNode decided = f.dag.addNode(kind::kInterval, subvalue::kInt);
  SCondenser::IntervalVar absent = intervalVar(decided, false, {0, 4}, {1, 9}, {1, 3});
  // Marks interval entry 5 as absent. Its ranges remain filled in but no longer matter: the lookup
  // by number gives the shared absent interval.
  absent.absent = 1;
  f.condenser.intervalVars.push_back(absent);
  // Integer entry 4 has no node of its own, just the set and element 0. Being present with the
  // single value 5, it needs no variable and resolves to the engine's constant 5. Entry 5, added
  // next, is optional and open, so it becomes a real boolean variable.
  f.condenser.integerVars.push_back(integerVar(SCondenser::VarKey(PNode(), f.set, 0), true, {5, 5}, 0));
  f.condenser.integerVars.push_back(integerVar(SCondenser::VarKey(PNode(), f.set, 1), false, {0, 1},
                                               SCondenser::kBooleanValued));
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  SModel& m = *f.model;

  // The first request creates the interval and later ones must return the same pointer. Otherwise
  // two constraints over this element would refer to unrelated variables.
  SIntervalVar* a = t.intervalVarOf(4);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, m.absentInterval);
  EXPECT_FALSE(a->isPresent());
  EXPECT_EQ(a->domain.startMin, 0);
  EXPECT_EQ(t.intervalVarOf(4), a);
  EXPECT_FALSE(t.hasNodeObject(element));
  EXPECT_EQ(t.intervalVarOf(5), m.absentInterval);
  EXPECT_EQ(t.intervalVarOf(5), m.absentInterval);
  // The decision the presolve found absent reads as an absent interval of
  // its own, a decision that carries its absence back to the model.
  ASSERT_TRUE(t.hasNodeObject(decided));
  auto* own = dynamic_cast<SIntervalVar*>(t.engineObjectOf(decided));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->isAbsent());
  EXPECT_TRUE(own->hasFlag(sflag::kListed));

  // The interval of another node is that node's engine object once recorded.
  SIntervalVar* recorded = m.createIntervalVar(false, 0, 1, 0, 1, 0, 1);
  // Entry 3 belongs to a list node, so the constructor left its slot null. Recording an object for
  // the node has to come before the lookup, which would otherwise throw.
  t.recordNodeObject(f.other, recorded);
  EXPECT_EQ(t.intervalVarOf(3), recorded);

  SObject* five = t.condensedIntegerVarOf(4);
  // Pointer equality holds because asking the model for the same constant again gives the same
  // object.
  EXPECT_EQ(five, m.getIntegerConstant(5));
  auto* open = dynamic_cast<SIntegerBoolVar*>(t.condensedIntegerVarOf(5));
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->isPresent());
  EXPECT_EQ(t.condensedIntegerVarOf(5), open);
  // Entries that the constructor has already translated can be reached by number too and give the
  // same object as the lookup by node.
  EXPECT_EQ(t.condensedIntegerVarOf(1), t.integerVarOf(f.boolean));
}

TEST(SchedulingTranslatorTest, FloatLookupsOverIntegerAndFloatEntries) {
  Fixture f;
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  // A node holding only float variables has no integer variable.
  EXPECT_EQ(t.integerVarOf(f.floating), nullptr);
  // An integer node gets one cast view, recorded after its integer.
  SFloatVar* view = t.floatVarOf(f.integer);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(t.floatVarOf(f.integer), view);
  ASSERT_EQ(t.nodeObjectsOf(f.integer).size(), 2u);
  // The integer variable was recorded first and remains the node's main object. The view is
  // appended after it and must not displace it.
  EXPECT_EQ(t.engineObjectOf(f.integer), t.engineIntegers()[3]);
  EXPECT_EQ(view->getMin(), -4.0);
  EXPECT_EQ(view->getMax(), 7.0);
}

// A node absorbed by the condenser has no variable of its own, but if its bounds leave a single
// integer, the constructor records that constant for it.
TEST(SchedulingTranslatorTest, AbsorbedNodesWithFixedIntegerBoundsAreBoundToConstants) {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  struct Case {
    NodeKind kind;
    SubValueType sub;
    DoubleInterval bounds;
    bool bound;
    std::int64_t value;
    // A node that may have no value is bound only when every solution
    // gives it one: it is a constraint, or a comparison posted as a
    // constraint reads it.
    bool failable = false;
    // Says what refers to the node: nothing, a comparison that is itself a constraint, a
    // comparison that is not, or the constraint list directly.
    enum Reader { None, ComparisonConstraint, Comparison, Constraint } reader = None;
  };
  // Bounds are narrowed to the integers inside them: {2.5, 3.2} contains just 3 and binds, {2, 4}
  // contains three values and {4, 2} none, so neither binds. A float node stays unbound even at
  // {2, 2}. The four failable rows have fixed bounds too, and there the reader decides.
  const Case cases[] = {
      {kind::kBoolean, subvalue::kBool, {1, 1}, true, 1},   {kind::kInteger, subvalue::kInt, {-3, -3}, true, -3},
      {kind::kInteger, subvalue::kInt, {2.5, 3.2}, true, 3}, {kind::kFloat, subvalue::kFloat, {2, 2}, false, 0},
      {kind::kInteger, subvalue::kInt, {2, 4}, false, 0},   {kind::kInteger, subvalue::kInt, {4, 2}, false, 0},
      {kind::kInteger, subvalue::kInt, {4, 4}, false, 0, true},
      {kind::kInteger, subvalue::kInt, {4, 4}, true, 4, true, Case::ComparisonConstraint},
      {kind::kInteger, subvalue::kInt, {4, 4}, false, 0, true, Case::Comparison},
      {kind::kBoolean, subvalue::kBool, {1, 1}, true, 1, true, Case::Constraint},
  };
  std::vector<PNode> nodes;
  for (const Case& c : cases) {
    nodes.push_back(dag.addNode(c.kind, c.sub));
    const PNode n = nodes.back();
    n.setBounds(c.bounds);
    n.setFailable(c.failable);
    if (c.reader == Case::Constraint) dag.addConstraint(n);
    if (c.reader == Case::ComparisonConstraint || c.reader == Case::Comparison) {
      // The comparison sets the node against a fresh integer. Only when it is posted as a
      // constraint must it hold, which forces the node to have a value. An unposted comparison
      // forces nothing, so that case stays unbound.
      const PNode eq = dag.addNode(kind::kEq, subvalue::kBool);
      eq.addOperand(n);
      eq.addOperand(dag.addNode(kind::kInteger, subvalue::kInt));
      if (c.reader == Case::ComparisonConstraint) dag.addConstraint(eq);
    }
    // Membership in this set is what makes a node a candidate. The extra node below has the fixed
    // bounds {7, 7} but is not inserted, and so it must stay without an object.
    condenser.condensedNodes.insert(n);
  }
  const PNode free = dag.addNode(kind::kInteger, subvalue::kInt);
  free.setBounds({7, 7});
  SchedulingTranslator t(nullptr, condenser, model, {});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(t.hasNodeObject(nodes[i]), cases[i].bound) << i;
    if (cases[i].bound) {
      EXPECT_EQ(t.engineObjectOf(nodes[i]), model->getIntegerConstant(cases[i].value)) << i;
    }
  }
  EXPECT_FALSE(t.hasNodeObject(free));
}

// Constants interned before construction become engine objects at the same index, which is why the
// indices returned by the condenser can be used directly on the engine tables.
TEST(SchedulingTranslatorTest, CondenserConstantsBecomeSharedEngineConstants) {
  PDag dag;
  SCondenser condenser;
  const std::uint32_t a = condenser.internIntArray({4, -2, 9});
  EXPECT_EQ(condenser.internIntArray({4, -2, 9}), a);
  const std::uint32_t d = condenser.internFloatArray({0.5, -1.0});
  const std::uint32_t steps = condenser.internValueList({3, 3, 5});
  const std::uint32_t empty = condenser.internValueList({});
  // The pairs are given out of order on purpose: the engine set below lists {1, 2} before {7, 9}.
  const std::uint32_t pairs = condenser.internPairVector(SIntervalSetEntry::fromPairs({{7, 9}, {1, 2}}));
  const std::uint32_t pw = condenser.internPiecewise({0.0, 1.0, 3.0}, {2.0, 4.0, 0.0});
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, {});

  ASSERT_EQ(t.engineIntArrays().size(), condenser.intArrays().size());
  ASSERT_EQ(t.engineFloatArrays().size(), condenser.floatArrays().size());
  ASSERT_EQ(t.engineFunctions().size(), condenser.compactArrays().size());
  ASSERT_EQ(t.engineIntervalSets().size(), condenser.intervalSets().size());
  ASSERT_EQ(t.enginePiecewises().size(), condenser.piecewiseTables().size());

  SConstantArray<long long>* ints = t.engineIntArrays()[a];
  EXPECT_EQ(ints->values, (std::vector<long long>{4, -2, 9}));
  EXPECT_EQ(ints->valueRange(), (std::pair<long long, long long>{-2, 9}));
  EXPECT_EQ(t.engineFloatArrays()[d]->values, (std::vector<double>{0.5, -1.0}));
  SConstantFunction* fn = t.engineFunctions()[steps];
  ASSERT_NE(fn, nullptr);
  // A value list is stored as the positions where the value changes plus a closing point at its
  // length. {3, 3, 5} gives 3 from position 0, 5 from position 2, and the end at 3 with value 0.
  // That closing 0 is not a list value, so the minimum stays 3.
  EXPECT_EQ(fn->breakpoints, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {2, 5}, {3, 0}}));
  EXPECT_EQ(fn->minValue, 3);
  EXPECT_EQ(fn->maxValue, 5);
  // The empty array has no step and gets no engine function.
  EXPECT_EQ(t.engineFunctions()[empty], nullptr);
  EXPECT_EQ(t.engineIntervalSets()[pairs]->intervals,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {7, 9}}));
  EXPECT_EQ(t.enginePiecewises()[pw]->xs, (std::vector<double>{0.0, 1.0, 3.0}));
  EXPECT_EQ(t.enginePiecewises()[pw]->ys, (std::vector<double>{2.0, 4.0, 0.0}));

  // Equal constants asked later give the existing engine constant; new ones
  // are appended at the condenser's index.
  const std::size_t objects = model->objects.size();
  EXPECT_EQ(t.constantIntArrayFor({4, -2, 9}), ints);
  EXPECT_EQ(t.constantFunctionFor({3, 3, 5}), fn);
  EXPECT_EQ(t.constantDoubleArrayFor({0.5, -1.0}), t.engineFloatArrays()[d]);
  EXPECT_EQ(model->objects.size(), objects);
  SConstantArray<long long>* fresh = t.constantIntArrayFor({1});
  EXPECT_EQ(t.constantIntArrayFor({1}), fresh);
  EXPECT_EQ(t.engineIntArrays().size(), condenser.intArrays().size());
  // Interning {1} again just returns its index, which shows that the new engine array sits where
  // the condenser numbers it.
  EXPECT_EQ(t.engineIntArrays()[condenser.internIntArray({1})], fresh);
  SConstantFunction* other = t.constantFunctionFor({0, 0, 0, 2});
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, fn);
  // The leading zeros form a real step at position 0, distinct from the closing zero at 4.
  EXPECT_EQ(other->breakpoints, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {3, 2}, {4, 0}}));
  EXPECT_EQ(t.engineFunctions().size(), condenser.compactArrays().size());
  // The two new objects are the array {1} and the function for {0, 0, 0, 2}. The repeated request
  // for {1} added nothing.
  EXPECT_EQ(model->objects.size(), objects + 2);
}

TEST(SchedulingTranslatorTest, MatricesKeepTheirTableAndRowMap) {
  SCondenser condenser;
  ConstantMatrix plain(2);
  plain.rows = {{0, 4}, {7, 0}};
  ConstantMatrix mapped(2);
  mapped.rows = {{1, 2}, {3, 5}};
  // Three logical rows share two stored ones: rows 0 and 2 use stored row 1, and row 1 uses stored
  // row 0. The matrix therefore has size 3 over a 2 by 2 table.
  mapped.remap = {1, 0, 1};
  const std::uint32_t p = condenser.internMatrix(plain);
  const std::uint32_t q = condenser.internMatrix(mapped);
  EXPECT_EQ(condenser.internMatrix(plain), p);
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, {});
  ASSERT_EQ(t.engineMatrices().size(), 2u);
  for (std::uint32_t index : {p, q}) {
    const ConstantMatrix& source = condenser.matrices()[index];
    SConstantMatrix* engine = t.engineMatrices()[index];
    // Without a map the size is the number of stored rows, and with one it is the length of the
    // map.
    const std::size_t n = source.remap.empty() ? source.rows.size() : source.remap.size();
    ASSERT_EQ(engine->size(), static_cast<std::int32_t>(n)) << index;
    EXPECT_EQ(engine->hasIndexMap(), !source.remap.empty()) << index;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        // Both sides are read through their accessors, so the comparison covers the values after
        // mapping and does not depend on how either side lays out its table.
        EXPECT_EQ(engine->at(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)), source.at(i, j))
            << index << " " << i << " " << j;
      }
    }
  }
}

TEST(SchedulingTranslatorTest, NodeArraysAndStepFunctionsConvertBothWays) {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, {});
  const PNode arrayNode = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode functionNode = dag.addNode(kind::kInteger, subvalue::kInt);
  SConstantArray<long long>* array = t.constantIntArrayFor({3, 3, 5});
  t.recordNodeObject(arrayNode, array);
  EXPECT_EQ(t.constantIntArrayOf(arrayNode), array);

  // The node holds just an array, so the function is built from the array's values and recorded on
  // the node as a second object. Repeating the call finds it there, and the array stays the main
  // object.
  SConstantFunction* f = t.constantFunctionOf(arrayNode);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->breakpoints, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {2, 5}, {3, 0}}));
  EXPECT_EQ(f->minValue, 3);
  EXPECT_EQ(f->maxValue, 5);
  EXPECT_EQ(t.constantFunctionOf(arrayNode), f);
  ASSERT_EQ(t.nodeObjectsOf(arrayNode).size(), 2u);
  EXPECT_EQ(t.engineObjectOf(arrayNode), array);

  // Back from the function: the same values, hence the same interned array.
  t.recordNodeObject(functionNode, f);
  // The steps are expanded back to {3, 3, 5}, and interning finds the array made at the start,
  // hence the same pointer.
  EXPECT_EQ(t.constantIntArrayOf(functionNode), array);
  EXPECT_EQ(t.constantFunctionOf(functionNode), f);

  // Round trips over arrays of several shapes.
  const std::vector<std::vector<std::int64_t>> arrays = {{7}, {1, 2, 3}, {4, 4, 4, 4}, {-2, 0, 0, -2, 9, 9}};
  for (const auto& values : arrays) {
    const PNode node = dag.addNode(kind::kInteger, subvalue::kInt);
    t.recordNodeObject(node, t.constantFunctionFor(values));
    SConstantArray<long long>* back = t.constantIntArrayOf(node);
    ASSERT_NE(back, nullptr);
    // The values are copied into a new vector because long long and std::int64_t may be different
    // types, and vectors of different element types cannot be compared.
    EXPECT_EQ(std::vector<std::int64_t>(back->values.begin(), back->values.end()), values);
  }
}

TEST(SchedulingTranslatorTest, CollectionSizesAreRestrictedOnlyWhenTighter) {
  PDag dag;
  SCondenser condenser;
  // Universe 5, element 1 required and 3 excluded: the implied size is [1, 4].
  struct Case {
    bool isList;
    Int64Interval size;
    bool restricted;
  };
  // {1, 4} equals the implied range and {0, 5} is wider, so neither restricts anything. {2, 3}
  // tightens both ends, {1, 2} just the upper and {3, 4} just the lower, so one tighter end is
  // enough.
  const Case cases[] = {{true, {1, 4}, false}, {true, {2, 3}, true}, {true, {1, 2}, true},
                        {false, {0, 5}, false}, {false, {3, 4}, true}};
  std::vector<PNode> nodes;
  for (const Case& c : cases) {
    nodes.push_back(dag.addNode(c.isList ? kind::kList : kind::kSet, subvalue::kInt));
    if (c.isList) {
      condenser.listVars.emplace_back();
      fillCollection(condenser.listVars.back(), nodes.back(), 5, {1}, {3});
      // Has to follow fillCollection, which sets the size to {0, 5}.
      condenser.listVars.back().size = c.size;
    } else {
      condenser.setVars.emplace_back();
      fillCollection(condenser.setVars.back(), nodes.back(), 5, {1}, {3});
      condenser.setVars.back().size = c.size;
    }
  }
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, {});
  // Only a restriction builds the size variable.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The fields are read directly because countVar() gives a variable for unrestricted
    // collections too and could not tell the cases apart. Lists and sets keep the variable under
    // different names.
    const SIntegerVar* built = cases[i].isList ? t.listVarOf(nodes[i])->sizeVar : t.setVarOf(nodes[i])->countResult;
    EXPECT_EQ(built != nullptr, cases[i].restricted) << i;
  }
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SIntegerVar* size = c.isList ? t.listVarOf(nodes[i])->countVar() : t.setVarOf(nodes[i])->countVar();
    // An unrestricted collection must still show the implied [1, 4], even where its own entry said
    // {0, 5}.
    const std::int64_t lo = c.restricted ? c.size.lo : 1;
    const std::int64_t hi = c.restricted ? c.size.hi : 4;
    EXPECT_EQ(size->getMin(), lo) << i;
    EXPECT_EQ(size->getMax(), hi) << i;
  }
}

TEST(SchedulingTranslatorTest, ProxiedVariablesOfANode) {
  Fixture f;
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  SModel& m = *f.model;
  auto* x = static_cast<SIntegerVar*>(t.integerVarOf(f.integer));
  using Pairs = std::vector<std::pair<SObject*, SVar*>>;
  // With no integer view recorded, the variable is listed by itself and the second member is null.
  EXPECT_EQ(t.proxiedVarsOf(f.integer), (Pairs{{x, nullptr}}));
  // A node without an integer variable still gives one pair, with both members null, and not an
  // empty list.
  EXPECT_EQ(t.proxiedVarsOf(f.floating), (Pairs{{nullptr, nullptr}}));
  // The float cast view is skipped; integer views are listed with their variable.
  t.floatVarOf(f.integer);
  SIntegerVar* shifted = m.createCstPlusView(x, 3);
  SIntegerVar* flipped = m.createConstantMinusView(x, 10);
  // Makes sure the model returned real views and not the variable itself, as the pairs expected
  // below rely on the difference.
  ASSERT_NE(shifted, x);
  ASSERT_NE(flipped, x);
  t.recordNodeObject(f.integer, shifted);
  t.recordNodeObject(f.integer, flipped);
  // Once integer views are recorded, the variable no longer has a pair of its own and appears as
  // the second member of each view's pair. The views come in the order they were recorded.
  EXPECT_EQ(t.proxiedVarsOf(f.integer), (Pairs{{shifted, x}, {flipped, x}}));
}

}  // namespace scheduling_translator_test
}  // namespace vorlan
