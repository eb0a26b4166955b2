// Intensities: the table that merges the ranges of one key, the engine
// expressions of the descriptors, the family-indexed and conditional
// recognisers with their declined variants, the engine expressions against
// the model layer's evaluation of the expressions they stand for, and the
// propagation of recognised models against enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/SModelEvaluation.h"
#include "scheduling/engine/STestModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/cumulative/SIntensities.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SIntervalCstFunctionExprs.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sintensities_test {

using condenser_test::LiteralGraph;
using Literal = SCondenser::Literal;
using Ints = std::vector<std::int64_t>;

// These two values stand for an open side of a range. A descriptor from kMinusInf to 10 has just
// an upper bound, and one from kMinusInf to kPlusInf restricts nothing.
constexpr std::int64_t kMinusInf = kIntMinusInfinity;
constexpr std::int64_t kPlusInf = kIntPlusInfinity;

// Renders a table for failure messages with single spaces between the values, so {1, 0, 2} becomes
// "[1 0 2]" and an empty table "[]".
std::string text(const Ints& v) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
  return out.str() + "]";
}

// Builders that put on each node the domains, bounds and failure flags the recognisers depend on.
// A node made without them may be declined for a reason the test did not intend, so new cases
// should go through these helpers.
struct Graph : LiteralGraph {
  PNode c(std::int64_t v) { return constant(v); }
  // A step array of bool or int values, its bounds those of its values.
  PNode profile(const Ints& values, SubValueType sub = subvalue::kInt) {
    // The node is added first and its data set filled in place afterwards. The static_cast is
    // unchecked: it relies on a kCompactArray node carrying a 64-bit integer data set whatever
    // `sub` is, so bool profiles are stored as 0 and 1 in the same type.
    const PNode n = dag.addNode(kind::kCompactArray, sub);
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array =
        CompactArray<std::int64_t>::fromValues(values);
    // An empty table has no smallest or largest element, and reading through the iterators
    // minmax_element returns for it would be undefined, so its bounds stay as the node was
    // created.
    if (!values.empty()) {
      const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
      n.setBounds(DoubleInterval{static_cast<double>(*lo), static_cast<double>(*hi)});
    }
    return n;
  }
  // A present or optional interval whose start and end lie in [0, horizon].
  PNode task(bool optional, std::int64_t horizon) {
    const PNode i = optional ? interval() : presentInterval();
    // The reference form of dynamic_cast throws if the node's domain is not an interval domain, so
    // a wrongly built node stops the test here and not in a later expectation.
    auto& d = dynamic_cast<IntervalDomain&>(*i.domain());
    d.restrictStart(i, DoubleInterval{0, static_cast<double>(horizon)});
    // The horizon is included on both sides. A start equal to the horizon is thus possible, but
    // then the end is there too and the span is empty; profiles read at a start or an end need
    // horizon + 1 values to cover every case.
    d.restrictEnd(i, DoubleInterval{0, static_cast<double>(horizon)});
    i.setBounds(DoubleInterval{0, static_cast<double>(horizon)});
    return i;
  }
  // compact_array_<k>(operands...) of bool or int value, never failing,
  // within [lo, hi].
  PNode aggregate(NodeKind k, const std::vector<PNode>& operands, double lo = -1e18, double hi = 1e18,
                  SubValueType sub = subvalue::kInt) {
    const PNode a = node(k, sub, operands);
    // The family recogniser declines an aggregate that may fail, so the flag is cleared here; the
    // case for a failable aggregate sets it again by hand. The default bounds are so wide that
    // they leave the range to the comparison around the aggregate.
    a.setFailable(false);
    a.setBounds(DoubleInterval{lo, hi});
    return a;
  }
  PNode find(PNode family, std::int64_t v) {
    // The value is the index of the member of `family` that holds item v. With three members it
    // selects one of three profiles, or one of three entries of a table.
    const PNode f = integer(kind::kFind, {family, c(v)});
    f.setFailable(false);
    return f;
  }
  PNode at(const std::vector<PNode>& operands) {
    const PNode a = integer(kind::kAt, operands);
    a.setFailable(false);
    return a;
  }
  PNode cmp(NodeKind k, PNode a, PNode b) { return boolean(k, {a, b}); }
  PNode sumOf(PNode a, double constant) { return integer(kind::kSum, {a}, constant); }
  PNode attribute(NodeKind k, PNode i) { return integer(k, {i}); }
  // A family over n items whose values lie in exactly one member (or, when
  // `exact` is false, in at most one).
  PNode partition(const std::vector<PNode>& members, std::int64_t n, bool exact = true) {
    const PNode f = family(members, n);
    // The occurrence range is how many members an item lies in. From 1 to 1 makes the members a
    // partition, so a find has an answer for every item; from 0 to 1 an item may be in no member,
    // and the family passes must then decline.
    dynamic_cast<CollectionFamilyDomain&>(*f.domain()).restrictGlobalOccurrence(f, DoubleInterval{exact ? 1.0 : 0.0, 1.0});
    return f;
  }
};

// Picks the intensities out of the condensed nodes, in the order the condenser holds them. The
// pointers are borrowed from the condenser and must not outlive it. An index into the result is
// not an index into cpNodes.
std::vector<const CPNodeIntensityExpr*> intensityNodes(const SCondenser& condenser) {
  std::vector<const CPNodeIntensityExpr*> nodes;
  for (const auto& n : condenser.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeIntensityExpr*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// Expands the stored table back to one value per time, so that a test can compare it with the list
// it gave. `function` is an index into the condenser's tables and is not range checked.
Ints valuesOf(const SCondenser& condenser, std::uint32_t function) {
  Ints values;
  const CompactArray<std::int64_t>& a = condenser.compactArrays()[function].payload.array;
  for (std::int64_t t = 0; t < a.length(); ++t) values.push_back(a.valueAt(t));
  return values;
}

// --- the table ---------------------------------------------------------------

IntensityKey keyOf(std::uint32_t var, std::uint32_t function, std::uint8_t kind, std::int64_t lo, std::int64_t hi,
                   PNode node = PNode()) {
  IntensityKey key;
  key.node = node;
  key.intervalVar = var;
  key.function = function;
  key.kind = kind;
  key.lo = lo;
  key.hi = hi;
  // The returned hash is dropped; the call matters for what it leaves in the key. It comes last
  // because it folds the node, variable, kind and function, so a field changed later would need
  // another call.
  key.computeHash();
  return key;
}

// Adding a key that is already in the table must return the existing node and narrow its range, so
// that several conditions on one interval and profile end as a single engine expression.
TEST(SIntensitiesTest, RangesOfOneKeyIntersectAndAnEmptyRangeStaysEmpty) {
  Graph g;
  const PNode i = g.presentInterval();
  SCondenser condenser(g.dag, {});
  const std::uint32_t var = condenser.intervalVarOf(SCondenser::VarKey(i));
  IntensityTable table;
  EXPECT_EQ(table.bucket_count() >= 8, true);
  EXPECT_EQ(table.max_load_factor(), 1.0f);
  // The two ranges 0 to 10 and 5 to 20 share a key, so the second call returns the node of the
  // first, now holding max(0, 5) = 5 and min(10, 20) = 10.
  CPNodeIntensityExpr* first = condenser.addOrIntersectIntensity(table, keyOf(var, 0, IntensityFunction::kSum, 0, 10));
  CPNodeIntensityExpr* second = condenser.addOrIntersectIntensity(table, keyOf(var, 0, IntensityFunction::kSum, 5, 20));
  ASSERT_EQ(first, second);
  ASSERT_EQ(intensityNodes(condenser).size(), 1u);
  EXPECT_EQ(first->descriptor.lo, 5);
  EXPECT_EQ(first->descriptor.hi, 10);
  // Nothing lies both in 5 to 10 and in 12 to 15. The empty result is told by lo > hi, the one
  // property checked here; the exact pair is saved next and just has to stay the same.
  condenser.addOrIntersectIntensity(table, keyOf(var, 0, IntensityFunction::kSum, 12, 15));
  EXPECT_GT(first->descriptor.lo, first->descriptor.hi);
  const std::pair<std::int64_t, std::int64_t> empty{first->descriptor.lo, first->descriptor.hi};
  // Further adds, even of a wide range, leave it as it is.
  condenser.addOrIntersectIntensity(table, keyOf(var, 0, IntensityFunction::kSum, kMinusInf, kPlusInf));
  condenser.addOrIntersectIntensity(table, keyOf(var, 0, IntensityFunction::kSum, 0, 20));
  EXPECT_EQ(std::make_pair(first->descriptor.lo, first->descriptor.hi), empty);
  EXPECT_EQ(intensityNodes(condenser).size(), 1u);
  // The node reads the interval's model node and defines nothing.
  EXPECT_TRUE(first->defined.empty());
  // The key has no model node, so the intensity is a pure condition: it depends on the interval
  // but provides the value of no node. The keyed counterpart is checked in the next test.
  EXPECT_EQ(first->read, std::vector<PNode>{i});
  EXPECT_EQ(first->toString(condenser), "intensity");
  EXPECT_EQ(first->kind(), 0);
}

// Entries are told apart by node, interval variable, kind and function, and not by range. Merging
// two that differ in any of these would apply one condition's bounds to another quantity.
TEST(SIntensitiesTest, KeysDifferingByKindFunctionIntervalOrNodeAreApart) {
  Graph g;
  const PNode i = g.presentInterval();
  const PNode j = g.presentInterval();
  const PNode a = g.integer(kind::kCompactArraySum, {});
  SCondenser condenser(g.dag, {});
  const std::uint32_t vi = condenser.intervalVarOf(SCondenser::VarKey(i));
  const std::uint32_t vj = condenser.intervalVarOf(SCondenser::VarKey(j));
  IntensityTable table;
  // Each key after the first changes a single field of it: the kind, the function, the interval,
  // and last the node. A comparison that ignored one of the fields would show up as fewer than
  // five entries.
  const IntensityKey keys[] = {
      keyOf(vi, 0, IntensityFunction::kSum, 0, 9),  keyOf(vi, 0, IntensityFunction::kMin, 0, 9),
      keyOf(vi, 1, IntensityFunction::kSum, 0, 9),  keyOf(vj, 0, IntensityFunction::kSum, 0, 9),
      keyOf(vi, 0, IntensityFunction::kSum, 0, 9, a),
  };
  for (const IntensityKey& k : keys) condenser.addOrIntersectIntensity(table, k);
  EXPECT_EQ(intensityNodes(condenser).size(), 5u);
  EXPECT_EQ(table.size(), 5u);
  // The same keys with other ranges are the same entries.
  for (const IntensityKey& k : keys) condenser.addOrIntersectIntensity(table, keyOf(k.intervalVar, k.function, k.kind, 3, 4, k.node));
  EXPECT_EQ(intensityNodes(condenser).size(), 5u);
  for (const CPNodeIntensityExpr* n : intensityNodes(condenser)) {
    // Every entry held 0 to 9 and now met 3 to 4, so the intersection is 3 to 4. Were the range
    // part of the key, the second round would have added five entries instead.
    EXPECT_EQ(n->descriptor.lo, 3);
    EXPECT_EQ(n->descriptor.hi, 4);
  }
  // A key with a node makes the node its defined node.
  const CPNodeIntensityExpr* withNode = intensityNodes(condenser).back();
  EXPECT_EQ(withNode->defined, std::vector<PNode>{a});
  EXPECT_EQ(withNode->node, a);
  // The hash folds the node, the interval variable, the kind and the function.
  IntensityKey k = keys[0];
  // The order of folding is part of the expectation: the kind goes in first and then the function,
  // as a hash of their own, which is then folded in after the interval variable.
  const std::uint64_t g0 = SCondenser::hashCombine(SCondenser::hashCombine(0, IntensityFunction::kSum), 0);
  EXPECT_EQ(k.computeHash(), SCondenser::hashCombine(SCondenser::hashCombine(0, vi), g0));
  // With a node, its index is folded in before the interval variable. Without one that step is
  // skipped altogether, not replaced by a folded zero, as the expectation above shows.
  k = keys[4];
  EXPECT_EQ(k.computeHash(),
            SCondenser::hashCombine(SCondenser::hashCombine(SCondenser::hashCombine(0, a.index), vi), g0));
}

// --- engine expressions of descriptors -----------------------------------------

SConstantFunction* engineProfile(SModel& m, const Ints& values) {
  // Builds the engine's function straight from a list of values, without a condenser, so that the
  // tests of buildIntensityExpr depend on no recogniser. Each run gives a breakpoint of its start
  // time and the value from there on.
  SStepFunction f;
  const CompactArray<std::int64_t> a = CompactArray<std::int64_t>::fromValues(values);
  for (const auto& run : a.runs()) f.breakpoints.emplace_back(run.start, run.value);
  return m.createConstantFunction(f);
}

template <class E>
bool definedBy(SIntegerVar* v) {
  // A variable without a defining expression gives false, since a dynamic_cast of a null pointer
  // is null. That is how the cases tell an expression that was folded away from one that was
  // really built.
  return v != nullptr && dynamic_cast<const E*>(v->definingExpression()) != nullptr;
}

// Checks which engine expression each kind becomes, and when none is needed because the profile is
// constant or the span has length 0. Folding must keep two things: the value, and the link between
// the expression's presence and the interval's.
TEST(SIntensitiesTest, DescriptorBuildsFoldConstantProfilesAndEmptySpans) {
  struct Case {
    const char* name;
    Ints profile;
    std::uint8_t kind;
    std::int64_t lengthMax;
    std::function<bool(SModel&, SIntervalVar*, SIntegerVar*)> expect;
  };
  // Expects the single value v, but not a plain constant: the expression must be present exactly
  // when the interval is already known to be. For an optional interval it stays undecided, so it
  // may still become absent.
  const auto optionalConstant = [](std::int64_t v) {
    return [v](SModel&, SIntervalVar* a, SIntegerVar* e) {
      return e != nullptr && e->getMin() == v && e->getMax() == v && !e->isAbsent() && e->isPresent() == a->isPresent();
    };
  };
  // Each profile has ten values, for the times 0 to 9. An empty span has a defined sum (0),
  // conjunction (1) and disjunction (0) but no minimum, which is why the constant 4 case expects
  // the build to raise the interval's least length from 0 to 1.
  const std::vector<Case> cases = {
      {"sum over a span always empty", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1}, IntensityFunction::kSum, 0, optionalConstant(0)},
      {"sum of a constant 3: 3 times the length", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, IntensityFunction::kSum, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) {
         // With the constant 3 and lengths 0 to 4 the sum is three times the length, hence 0 to
         // 12, and no expression over the profile is needed to compute it.
         return e != nullptr && !definedBy<SIntegerSumIntervalCstFunctionExpr>(e) && e->getMin() == 0 && e->getMax() == 12;
       }},
      {"sum of a constant 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, IntensityFunction::kSum, 4, optionalConstant(0)},
      {"sum of a varying profile", {1, 0, 2, 0, 1, 1, 1, 0, 2, 2}, IntensityFunction::kSum, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SIntegerSumIntervalCstFunctionExpr>(e); }},
      {"min over 0/1 values: a conjunction", {1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, IntensityFunction::kMin, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SBoolAndIntervalCstFunctionExpr>(e); }},
      {"max over 0/1 values: a disjunction", {1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, IntensityFunction::kMax, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SBoolOrIntervalCstFunctionExpr>(e); }},
      {"min over 0/5 values: an integer minimum", {5, 5, 0, 5, 5, 5, 0, 5, 5, 5}, IntensityFunction::kMin, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SIntegerMinIntervalCstFunctionExpr>(e); }},
      {"max over -1/1 values: an integer maximum", {1, -1, 1, -1, 1, 1, 1, 1, 1, 1}, IntensityFunction::kMax, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SIntegerMaxIntervalCstFunctionExpr>(e); }},
      {"min of a constant 4, the span at least 1", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, IntensityFunction::kMin, 4,
       [](SModel&, SIntervalVar* a, SIntegerVar* e) { return a->domain.lengthMin == 1 && e->getMin() == 4 && e->getMax() == 4; }},
      {"and over an empty span", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, IntensityFunction::kAnd, 0, optionalConstant(1)},
      {"or over an empty span", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, IntensityFunction::kOr, 0, optionalConstant(0)},
      {"and of a constant 1", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, IntensityFunction::kAnd, 4, optionalConstant(1)},
      {"or of a constant 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, IntensityFunction::kOr, 4, optionalConstant(0)},
      {"and of a varying profile", {0, 1, 1, 1, 0, 1, 1, 1, 1, 1}, IntensityFunction::kAnd, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SBoolAndIntervalCstFunctionExpr>(e); }},
      {"value at the start", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, IntensityFunction::kAtStart, 4,
       [](SModel&, SIntervalVar*, SIntegerVar* e) { return definedBy<SIntegerAtCstFunctionExpr>(e); }},
  };
  for (const Case& c : cases) {
    for (const bool optional : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (optional ? ", optional" : ", present"));
      SModel m;
      SConstantFunction* f = engineProfile(m, c.profile);
      // Starts run over 0 to 6, ends over 0 to 10 and lengths from 0 to the case's maximum. With
      // length 4 the latest start 6 ends at 10, the end of the profile, so no placement is lost
      // for lack of values.
      SIntervalVar* a = m.createIntervalVar(optional, 0, 6, 0, 10, 0, c.lengthMax);
      // The range is open on both sides, so whatever narrowing the case sees comes from the
      // profile and the span and not from the descriptor.
      SIntegerVar* e = buildIntensityExpr(m, a, f, c.kind, kMinusInf, kPlusInf);
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(c.expect(m, a, e)) << e->print(true);
    }
  }
  // An absent interval gives the absent value, whatever the kind.
  for (std::uint8_t kind = 0; kind <= IntensityFunction::kAtLength; ++kind) {
    // The loop takes the kinds to be consecutive numbers with kAtLength the last. A kind added
    // after it would not be covered until the bound is changed, here and in the next test.
    SModel m;
    SConstantFunction* f = engineProfile(m, {1, 0, 2});
    SIntervalVar* a = m.createIntervalVar(true, 0, 1, 0, 3, 0, 3);
    // The interval is made absent before the expression is built, so this exercises the build
    // itself and not the later propagation of an absence.
    a->setAbsent();
    SIntegerVar* e = buildIntensityExpr(m, a, f, kind, kMinusInf, kPlusInf);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isAbsent()) << intensityKindName(kind);
  }
}

// The empty profile (a family row past the table) is defined nowhere: a
// read, a minimum or a maximum leave the interval absent; a sum, and or or
// keeps the interval's span empty and takes its value there.
TEST(SIntensitiesTest, AnEmptyProfileLeavesOnlyAnEmptySpanOrAbsence) {
  for (std::uint8_t kind = 0; kind <= IntensityFunction::kAtLength; ++kind) {
    SCOPED_TRACE(intensityKindName(kind));
    SModel m;
    SIntervalVar* a = m.createIntervalVar(true, 0, 6, 0, 10, 0, 4);
    // A null function stands for the empty profile. The interval has lengths 0 to 4 and is
    // optional, so both ways out, an empty span and absence, are open before the build.
    SIntegerVar* e = buildIntensityExpr(m, a, nullptr, kind, kMinusInf, kPlusInf);
    ASSERT_NE(e, nullptr);
    // These three kinds have a value on an empty span. The others need at least one time, or one
    // position, at which the profile is defined, and an empty profile has none.
    const bool spanless = kind == IntensityFunction::kSum || kind == IntensityFunction::kAnd || kind == IntensityFunction::kOr;
    if (!spanless) {
      EXPECT_TRUE(a->isAbsent());
      EXPECT_TRUE(e->isAbsent());
      continue;
    }
    EXPECT_FALSE(a->isAbsent());
    // Any span of length 1 or more would cover a time without a value, so the length is forced to
    // 0, while the interval stays possible.
    EXPECT_EQ(a->domain.lengthMax, 0);
    // The value on an empty span is the neutral element of the operation: 1 for a conjunction, 0
    // for a sum or a disjunction.
    EXPECT_EQ(e->getMin(), kind == IntensityFunction::kAnd ? 1 : 0);
    EXPECT_EQ(e->getMax(), kind == IntensityFunction::kAnd ? 1 : 0);
  }
}

TEST(SIntensitiesTest, TheRangeOfTheDescriptorNarrowsTheExpression) {
  SModel m;
  SConstantFunction* f = engineProfile(m, {1, 0, 2, 0, 1, 1, 1, 0, 2, 2});
  SIntervalVar* a = m.createIntervalVar(true, 0, 6, 0, 10, 0, 4);
  // Without a range the sum could go from 0, on an empty span, to 5, on the times 6 to 9 with the
  // values 1, 0, 2 and 2. The range 2 to 3 therefore cuts on both sides.
  SIntegerVar* e = buildIntensityExpr(m, a, f, IntensityFunction::kSum, 2, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_GE(e->getMin(), 2);
  EXPECT_LE(e->getMax(), 3);
  // An empty range leaves only absence to an optional interval.
  SIntervalVar* b = m.createIntervalVar(true, 0, 6, 0, 10, 0, 4);
  // From 1 to -1 holds no value, so no placement of b can satisfy it. The build still returns an
  // expression, because absence remains a valid outcome.
  SIntegerVar* none = buildIntensityExpr(m, b, f, IntensityFunction::kSum, 1, -1);
  ASSERT_NE(none, nullptr);
  // The absence is checked after posting, not right after the build. Posting has to succeed: an
  // impossible range is no conflict as long as the interval may be absent.
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_TRUE(b->isAbsent());
}

// --- the family-indexed recognisers -------------------------------------------

using TablePass = void (SCondenser::*)(IntensityTable&);

// Runs one intensity pass over a fresh table, the logical network closed.
void runPass(SCondenser& condenser, TablePass pass) {
  // The passes ask which presences imply which others, and the network answers for indirect
  // implications once it is solved. An implication a test wants to be seen must therefore be added
  // before this call.
  condenser.logNet.solve();
  // Each call starts from an empty table, so ranges merge within one pass but not across two
  // calls. A test that wants a pass to meet its own earlier entries has to hold the table itself.
  IntensityTable table;
  (condenser.*pass)(table);
}

// Three members over items 0..3, the item v = 1 out of member 1; a never
// absent interval over [0, 30]; one profile per member and a table D of
// one value per member.
struct FamilySetup {
  // The members below are initialised in the order they are declared and all use the graph, so it
  // has to stay first.
  Graph g;
  PNode interval = g.task(false, 30);
  // Item 1 can be in member 0 or member 2 but not in member 1. The recognisers should thus give
  // two intensities, and the missing one shows that impossible members are left out.
  std::vector<PNode> members = {g.collection(kind::kSet, 4), g.collectionWithout(kind::kSet, 4, {1}),
                                g.collection(kind::kSet, 4)};
  PNode family;
  PNode find;
  std::vector<PNode> profiles;
  // The entry 7 belongs to the impossible member 1. The two live members have different bounds, 5
  // and 9, so an entry taken from the wrong member changes the expected range.
  PNode table = g.profile({5, 7, 9});
  PNode element;

  explicit FamilySetup(bool exact = true, Ints shift = {0, 1, 2}) {
    family = g.partition(members, 4, exact);
    // The selector of the profiles and the index into the table are the same find node. The
    // recogniser pairs profile k with entry k on that ground, and a second find on another item is
    // one of the declined cases.
    find = g.find(family, 1);
    element = g.at({table, find});
    for (const std::int64_t k : shift) {
      Ints values(30);
      // The profiles are the cycle 0, 1, 2 shifted by k, so with the default shifts no two are
      // equal. Equal ones could not be told apart by their function index.
      for (std::int64_t t = 0; t < 30; ++t) values[static_cast<std::size_t>(t)] = (t + k) % 3;
      profiles.push_back(g.profile(values));
    }
  }
  PNode aggregate(NodeKind k, PNode selector, SubValueType sub = subvalue::kInt) {
    // The operand order is the interval, the selector, then one profile for each member in the
    // order of the family. The position of a profile is what ties it to its member.
    std::vector<PNode> ops = {interval, selector};
    ops.insert(ops.end(), profiles.begin(), profiles.end());
    return g.aggregate(k, ops, -100, 100, sub);
  }
  PNode sum() { return aggregate(kind::kCompactArraySum, find); }
};

// What one member's intensity must be: none (nullopt) or its range.
struct MemberRange {
  bool present;
  std::int64_t lo;
  std::int64_t hi;
};

// Stands for a member that must have no intensity; its two range values are not read.
constexpr MemberRange kSkipped{false, 0, 0};

// Checks the intensities of a family one member at a time and then their total. An empty
// `functions` skips the check of the profile indices.
void expectMemberIntensities(const SCondenser& condenser, const FamilySetup& s, std::uint8_t kind,
                             const std::vector<MemberRange>& expected, const std::vector<std::uint32_t>& functions) {
  const auto nodes = intensityNodes(condenser);
  std::size_t seen = 0;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const CPNodeIntensityExpr* found = nullptr;
    for (const CPNodeIntensityExpr* n : nodes) {
      const SCondenser::VarKey& key = condenser.intervalVars[n->intervalVar].key;
      // A member's intensity is not on the interval itself but on a copy, keyed by the interval,
      // the member's set and item 1. The copy stands for the interval in the case where that set
      // holds the item.
      if (key.node == s.interval && key.collection == s.members[k] && key.element == 1) found = n;
    }
    if (!expected[k].present) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    ++seen;
    EXPECT_EQ(found->descriptor.kind, kind);
    EXPECT_EQ(found->descriptor.lo, expected[k].lo);
    EXPECT_EQ(found->descriptor.hi, expected[k].hi);
    // No member's intensity may claim the aggregate as its node: the aggregate takes the value of
    // whichever member is chosen, which none of them gives alone.
    EXPECT_TRUE(found->node.isEmpty());
    EXPECT_TRUE(found->defined.empty());
    if (!functions.empty()) {
      EXPECT_EQ(found->descriptor.function, functions[k]);
    }
  }
  // Every intensity must have been matched to an expected member. This catches additional ones,
  // such as an intensity on the plain interval or a second one for the same copy.
  EXPECT_EQ(nodes.size(), seen);
}

TEST(SIntensitiesTest, FamilyIndexedAggregatesGiveOneIntensityPerMember) {
  struct Case {
    const char* name;
    std::function<PNode(FamilySetup&)> build;
    bool accepted;
    std::uint8_t kind;
    std::vector<MemberRange> ranges;
  };
  // The aggregates lie within [-100, 100]: each is also met as a node of
  // its own, which bounds its members' intensities by its own bounds, so
  // the comparisons' ranges come out intersected with them.
  const MemberRange own{true, -100, 100};
  const std::vector<MemberRange> ownOnly = {own, kSkipped, own};
  // In the first case the constant moves to the other side: sum + 2 >= 5 becomes sum >= 3 for
  // member 0, and sum + 2 >= 9 becomes sum >= 7 for member 2.
  const std::vector<Case> cases = {
      {"sum(I, find, P0, P1, P2) + 2 >= D[find]",
       [](FamilySetup& s) { return s.g.constraint(s.g.cmp(kind::kGeq, s.g.sumOf(s.sum(), 2), s.element)); }, true,
       IntensityFunction::kSum, {{true, 3, 100}, kSkipped, {true, 7, 100}}},
      {"max < D[find]: strict",
       [](FamilySetup& s) {
         // Values are integers, so a strict bound moves by one: max < 5 gives at most 4 and max <
         // 9 gives at most 8.
         return s.g.constraint(s.g.cmp(kind::kLt, s.aggregate(kind::kCompactArrayMax, s.find), s.element));
       },
       true, IntensityFunction::kMax, {{true, -100, 4}, kSkipped, {true, -100, 8}}},
      {"D[find] = min: the element first",
       [](FamilySetup& s) {
         // With the element on the left the comparison has to be read mirrored. An equality bounds
         // both sides, so each member's range is a single value, 5 or 9.
         return s.g.constraint(s.g.cmp(kind::kEq, s.element, s.aggregate(kind::kCompactArrayMin, s.find)));
       },
       true, IntensityFunction::kMin, {{true, 5, 5}, kSkipped, {true, 9, 9}}},
      {"D[find] double_geq or(...)",
       [](FamilySetup& s) {
         // Read from the aggregate's side this is an upper bound, 5 or 9. The range is kept as
         // computed, even though a disjunction takes no value above 1.
         return s.g.constraint(s.g.cmp(kind::kDoubleGeq, s.element,
                                       s.aggregate(kind::kCompactArrayOr, s.find, subvalue::kBool)));
       },
       true, IntensityFunction::kOr, {{true, -100, 5}, kSkipped, {true, -100, 9}}},
      {"and(...) > sum(D[find]) - 1",
       [](FamilySetup& s) {
         // The constant is on the element's side here: and(...) > 5 - 1 is and(...) >= 5, and for
         // member 2 the same steps give 9.
         return s.g.constraint(s.g.cmp(kind::kGt, s.aggregate(kind::kCompactArrayAnd, s.find, subvalue::kBool),
                                       s.g.sumOf(s.element, -1)));
       },
       true, IntensityFunction::kAnd, {{true, 5, 100}, kSkipped, {true, 9, 100}}},
      {"the aggregate alone: its own bounds per member",
       [](FamilySetup& s) {
         const PNode a = s.sum();
         // With no comparison around it, the aggregate is itself the thing condensed, and its
         // bounds 2 to 6 go to both live members unchanged.
         a.setBounds(DoubleInterval{2, 6});
         return a;
       },
       true, IntensityFunction::kSum, {{true, 2, 6}, kSkipped, {true, 2, 6}}},
      // Declined comparisons: only the aggregate's own bounds remain.
      {"compared with a plain constant",
       [](FamilySetup& s) { return s.g.constraint(s.g.cmp(kind::kGeq, s.g.sumOf(s.sum(), 2), s.g.c(3))); }, false,
       IntensityFunction::kSum, ownOnly},
      {"not a constraint", [](FamilySetup& s) { return s.g.cmp(kind::kGeq, s.sum(), s.element); }, false,
       IntensityFunction::kSum, ownOnly},
      {"the element read at another find",
       [](FamilySetup& s) {
         // Item 2 may be in another member than item 1, so the entry read says nothing about the
         // profile selected for item 1. No bound per member follows from the comparison.
         return s.g.constraint(s.g.cmp(kind::kGeq, s.sum(), s.g.at({s.table, s.g.find(s.family, 2)})));
       },
       false, IntensityFunction::kSum, ownOnly},
      {"a comparison that is no bound (neq)",
       [](FamilySetup& s) { return s.g.constraint(s.g.cmp(kind::kNeq, s.sum(), s.element)); }, false,
       IntensityFunction::kSum, ownOnly},
      {"an aggregate that may fail: nothing",
       [](FamilySetup& s) {
         const PNode a = s.sum();
         // Clearing the guarantee removes the intensities from the aggregate's own bounds too, not
         // just those of the comparison, so this case expects no intensity for any member.
         a.setFailable(true);
         return s.g.constraint(s.g.cmp(kind::kGeq, a, s.element));
       },
       false, 0, {kSkipped, kSkipped, kSkipped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamilySetup s;
    // The case adds its nodes before the condenser is created on the graph. The root is the
    // comparison, or the aggregate itself in the case that has no comparison.
    const PNode root = c.build(s);
    SCondenser condenser(s.g.dag, {});
    runPass(condenser, &SCondenser::detectFamilyIndexedIntensity);
    // A declined comparison stays in the model, but intensities may exist all the same, from the
    // aggregate's own bounds. The two checks are therefore independent: this one for the root, the
    // next for the ranges.
    EXPECT_EQ(condenser.isCondensed(root), c.accepted);
    std::vector<std::uint32_t> functions;
    for (const PNode p : s.profiles) functions.push_back(condenser.compactArrayOf(p));
    expectMemberIntensities(condenser, s, c.kind, c.ranges, functions);
  }
}

TEST(SIntensitiesTest, FamilyIndexedAggregatesNeedEveryItemInExactlyOneMember) {
  // Item 1 may now be in no member, and then the find has no member to name. Splitting the
  // comparison by member would lose that case, so not even the aggregate's own bounds give an
  // intensity.
  FamilySetup s(false);
  const PNode root = s.g.constraint(s.g.cmp(kind::kGeq, s.sum(), s.element));
  SCondenser condenser(s.g.dag, {});
  runPass(condenser, &SCondenser::detectFamilyIndexedIntensity);
  EXPECT_TRUE(intensityNodes(condenser).empty());
  EXPECT_FALSE(condenser.isCondensed(root));
}

TEST(SIntensitiesTest, ANegativeProfileIsRefusedForASumOnly) {
  for (const NodeKind k : {kind::kCompactArraySum, kind::kCompactArrayMin, kind::kCompactArrayMax}) {
    SCOPED_TRACE(kernelKindName(k));
    FamilySetup s;
    // The negative profile is that of member 1, which cannot hold item 1. The sum is refused all
    // the same, so every profile of the aggregate counts, not just those of the live members.
    s.profiles[1] = s.g.profile(Ints(30, -1));
    const PNode root = s.g.constraint(s.g.cmp(kind::kGeq, s.aggregate(k, s.find), s.element));
    SCondenser condenser(s.g.dag, {});
    runPass(condenser, &SCondenser::detectFamilyIndexedIntensity);
    EXPECT_EQ(condenser.isCondensed(root), k != kind::kCompactArraySum);
    // A minimum or maximum accepts negative values and gives one intensity each for members 0 and
    // 2. For a sum no member gets one.
    EXPECT_EQ(intensityNodes(condenser).size(), k == kind::kCompactArraySum ? 0u : 2u);
  }
}

// compact_array_sum(I, 0, P) as a node of its own: one intensity standing
// for it over its bounds on the plain interval; the node is not condensed
// and meeting it again changes nothing.
TEST(SIntensitiesTest, APlainAggregateStandsForItsNode) {
  Graph g;
  const PNode i = g.task(false, 20);
  const PNode p = g.profile({1, 0, 2, 2, 0, 1, 1, 1, 0, 0, 3, 0, 1, 1, 1, 1, 0, 0, 2, 2});
  // The constant selector 0 picks the one profile listed, so no family is involved and the
  // intensity can stand for the node itself, with the node's bounds 2 to 7 as its range.
  const PNode a = g.aggregate(kind::kCompactArraySum, {i, g.c(0), p}, 2, 7);
  SCondenser condenser(g.dag, {});
  condenser.logNet.solve();
  // The table is held here, not inside runPass, so that the second pass finds the entry of the
  // first. With a fresh table the second call could not recognise its own earlier work.
  IntensityTable table;
  condenser.detectFamilyIndexedIntensity(table);
  condenser.detectFamilyIndexedIntensity(table);
  const auto nodes = intensityNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(condenser.isCondensed(a));
  EXPECT_EQ(nodes[0]->node, a);
  // Other parts of the model may still use the aggregate's value, so the intensity announces that
  // it defines the node. This is what lets the translation find it below.
  EXPECT_EQ(nodes[0]->defined, std::vector<PNode>{a});
  EXPECT_EQ(nodes[0]->descriptor.lo, 2);
  EXPECT_EQ(nodes[0]->descriptor.hi, 7);
  EXPECT_EQ(nodes[0]->descriptor.kind, IntensityFunction::kSum);
  EXPECT_EQ(condenser.intervalVars[nodes[0]->intervalVar].key, SCondenser::VarKey(i));
  EXPECT_EQ(valuesOf(condenser, nodes[0]->descriptor.function), (Ints{1, 0, 2, 2, 0, 1, 1, 1, 0, 0, 3, 0, 1, 1, 1, 1, 0, 0, 2, 2}));
  // The translation takes the built expression as the node's engine object.
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, slot, STranslatorSettings{});
  // The mapping from model nodes to the condensed nodes that define them must exist before the
  // translator can be asked about the aggregate.
  t.mapCapturedNodes();
  ASSERT_TRUE(t.isCapturedNode(a));
  // The engine object of the node exists once the capturing node has been built, so this has to
  // succeed before the object is fetched.
  ASSERT_TRUE(t.capturingNodeOf(a)->build(t));
  ASSERT_TRUE(t.hasNodeObject(a));
  // This cast is unchecked and relies on the aggregate being an integer value. The dynamic check
  // on the next line looks at the defining expression, not at this type.
  auto* e = static_cast<SIntegerVar*>(t.engineObjectOf(a));
  EXPECT_TRUE(definedBy<SIntegerSumIntervalCstFunctionExpr>(e)) << e->print(true);
  EXPECT_GE(e->getMin(), 2);
  EXPECT_LE(e->getMax(), 7);
}

// at(R, find(F, 1), X) with R one row per member, X the start, end or
// length of the interval, compared with D[find].
TEST(SIntensitiesTest, FamilyIndexedReadsAtAnAttributeGiveOneIntensityPerMember) {
  struct Case {
    const char* name;
    NodeKind attribute;
    NodeKind comparison;
    bool exact;
    bool compared;
    bool accepted;
    std::uint8_t kind;
    std::vector<MemberRange> ranges;
  };
  const std::vector<Case> cases = {
      {"R[find][start] >= D[find]", kind::kStart, kind::kGeq, true, true, true, IntensityFunction::kAtStart,
       {{true, 5, 100}, kSkipped, {true, 9, 100}}},
      {"R[find][end] < D[find]", kind::kEnd, kind::kLt, true, true, true, IntensityFunction::kAtEnd,
       {{true, -100, 4}, kSkipped, {true, -100, 8}}},
      {"R[find][length] = D[find]", kind::kLength, kind::kEq, true, true, true, IntensityFunction::kAtLength,
       {{true, 5, 5}, kSkipped, {true, 9, 9}}},
      {"the read alone: its own bounds", kind::kStart, kind::kEq, true, false, true, IntensityFunction::kAtStart,
       {{true, 0, 3}, kSkipped, {true, 0, 3}}},
      {"a family where an item may be in no member", kind::kStart, kind::kGeq, false, true, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamilySetup s(c.exact);
    std::vector<PNode> rows;
    for (std::int64_t k = 0; k < 3; ++k) {
      Ints values(31);
      // Row k holds t * (k + 1) modulo 4: row 0 is 0, 1, 2, 3 repeated, row 1 is 0, 2 repeated,
      // row 2 is 0, 3, 2, 1 repeated. There are 31 values because a start, end or length may be 30
      // itself.
      for (std::int64_t t = 0; t < 31; ++t) values[static_cast<std::size_t>(t)] = (t * (k + 1)) % 4;
      rows.push_back(s.g.profile(values));
    }
    const PNode r = s.g.node(kind::kArrayOfArrays, subvalue::kInt, rows);
    const PNode read = s.g.at({r, s.find, s.g.attribute(c.attribute, s.interval)});
    // The read lies within [-100, 100]; met alone it bounds its members by that.
    read.setBounds(c.compared ? DoubleInterval{-100, 100} : DoubleInterval{0, 3});
    const PNode root = c.compared ? s.g.constraint(s.g.cmp(c.comparison, read, s.element)) : read;
    SCondenser condenser(s.g.dag, {});
    runPass(condenser, &SCondenser::detectFamilyIndexedAtIntensity);
    // When an item may be in no member, the read is declined entirely, including the intensities
    // from its own bounds.
    if (!c.accepted) {
      EXPECT_TRUE(intensityNodes(condenser).empty());
      EXPECT_FALSE(condenser.isCondensed(root));
      continue;
    }
    EXPECT_TRUE(condenser.isCondensed(root));
    std::vector<std::uint32_t> functions;
    for (const PNode p : rows) functions.push_back(condenser.compactArrayOf(p));
    expectMemberIntensities(condenser, s, c.kind, c.ranges, functions);
  }
}

// --- the conditional recogniser -------------------------------------------------

// An interval over [0, 12], a 0/1 calendar C and a value table T over the
// times, a list L over 5 values.
struct ConditionalSetup {
  // The constructor builds the interval from this graph, so the graph must be declared before it.
  Graph g;
  PNode interval;
  // The list holds values from 0 to 4, so 3 is an ordinary member value while -1 and 5 fall just
  // outside on either side. Two of the declined cases depend on that.
  PNode list = g.collection(kind::kList, 5);
  // There are 13 values for the times 0 to 12. A span inside the horizon uses the first 12; the
  // last is there for reads at a start or end equal to 12.
  PNode calendar = g.profile({1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}, subvalue::kBool);
  PNode values = g.profile({3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});

  explicit ConditionalSetup(bool optional) : interval(g.task(optional, 12)) {}
  PNode aggregate(NodeKind k, SubValueType sub = subvalue::kInt) {
    // The bounds are so wide that the ranges expected below come from the comparison alone, with
    // the open side left infinite.
    return g.aggregate(k, {interval, g.c(0), calendar}, -1e18, 1e18, sub);
  }
  PNode read(NodeKind attribute) { return g.at({values, g.attribute(attribute, interval)}); }
  // The else branch is 1, meaning that nothing is asked when the condition is false. That is what
  // makes the whole expression an implication.
  PNode ifThen(PNode condition, PNode body) { return g.boolean(kind::kIf, {condition, body, g.c(1)}); }
  // The same implication in its other form: either c is not in the list or the body holds.
  PNode unlessMember(std::int64_t c, PNode body) { return g.boolean(kind::kOr, {g.notOf(g.contains(list, c)), body}); }
};

TEST(SIntensitiesTest, ConditionalIntensitiesInEveryWrittenForm) {
  // Where the intensity must sit. A presence condition puts it on the interval itself; a
  // membership condition puts it on a copy of the interval that exists when 3 is in the list, so
  // that the bound does not touch the interval in the other case.
  enum class On { Nothing, Interval, Copy };
  struct Case {
    const char* name;
    std::function<PNode(ConditionalSetup&)> build;
    bool optional;
    bool implication;  // contains(L, 3) implies the interval's presence
    On on;
    std::uint8_t kind;
    std::int64_t lo;
    std::int64_t hi;
  };
  using S = ConditionalSetup;
  const std::vector<Case> cases = {
      {"if(presence(I), min(I, 0, C) >= 1, 1)",
       [](S& s) {
         // The body asks for a minimum of at least 1, which sets the lower end and leaves the
         // upper end open.
         return s.g.constraint(s.ifThen(s.g.presence(s.interval),
                                        s.g.cmp(kind::kGeq, s.aggregate(kind::kCompactArrayMin), s.g.c(1))));
       },
       true, false, On::Interval, IntensityFunction::kMin, 1, kPlusInf},
      {"or(not(contains(L, 3)), at(T, start(I)) <= 10)",
       [](S& s) { return s.g.constraint(s.unlessMember(3, s.g.cmp(kind::kLeq, s.read(kind::kStart), s.g.c(10)))); },
       true, true, On::Copy, IntensityFunction::kAtStart, kMinusInf, 10},
      {"or(at(T, end(I)) >= 6, not(contains(L, 3))): the guard second",
       [](S& s) {
         // The operands of a disjunction have no order, so the guard must be found in the second
         // place as well as in the first.
         return s.g.constraint(s.g.boolean(
             kind::kOr, {s.g.cmp(kind::kGeq, s.read(kind::kEnd), s.g.c(6)), s.g.notOf(s.g.contains(s.list, 3))}));
       },
       true, true, On::Copy, IntensityFunction::kAtEnd, 6, kPlusInf},
      {"if(contains(L, 3), sum(I, 0, C) > 4, 1): a membership condition",
       [](S& s) {
         return s.g.constraint(s.ifThen(s.g.contains(s.list, 3),
                                        s.g.cmp(kind::kGt, s.aggregate(kind::kCompactArraySum), s.g.c(4))));
       },
       true, true, On::Copy, IntensityFunction::kSum, 5, kPlusInf},
      {"if(presence(I), sum < 4, 1)",
       [](S& s) {
         return s.g.constraint(
             s.ifThen(s.g.presence(s.interval), s.g.cmp(kind::kLt, s.aggregate(kind::kCompactArraySum), s.g.c(4))));
       },
       true, false, On::Interval, IntensityFunction::kSum, kMinusInf, 3},
      {"if(presence(I), 4 = max, 1)",
       [](S& s) {
         return s.g.constraint(
             s.ifThen(s.g.presence(s.interval), s.g.cmp(kind::kEq, s.g.c(4), s.aggregate(kind::kCompactArrayMax))));
       },
       true, false, On::Interval, IntensityFunction::kMax, 4, 4},
      {"if(not(presence(I)), 1, at(T, length(I)) double_leq 7)",
       [](S& s) {
         // A negated condition swaps the branches: the 1 is now in the place of "then" and the
         // body in the place of "else". The double comparison with 7 gives the same bound as an
         // integer one.
         return s.g.constraint(s.g.boolean(kind::kIf, {s.g.notOf(s.g.presence(s.interval)), s.g.c(1),
                                                       s.g.cmp(kind::kDoubleLeq, s.read(kind::kLength), s.g.c(7))}));
       },
       true, false, On::Interval, IntensityFunction::kAtLength, kMinusInf, 7},
      {"if(presence(I), and(I, 0, C), 1): a bare boolean body",
       [](S& s) {
         return s.g.constraint(
             s.ifThen(s.g.presence(s.interval), s.aggregate(kind::kCompactArrayAnd, subvalue::kBool)));
       },
       true, false, On::Interval, IntensityFunction::kAnd, 1, 1},
      {"contains(L, 3) <= (or(I, 0, C) >= 1)",
       [](S& s) {
         // Between two booleans, a <= b says that a implies b, so this is the membership condition
         // once more with contains(L, 3) as the guard.
         return s.g.constraint(s.g.cmp(kind::kLeq, s.g.contains(s.list, 3),
                                       s.g.cmp(kind::kGeq, s.aggregate(kind::kCompactArrayOr, subvalue::kBool), s.g.c(1))));
       },
       true, true, On::Copy, IntensityFunction::kOr, 1, kPlusInf},
      {"(2 <= sum) >= contains(L, 3)",
       [](S& s) {
         // Both comparisons are mirrored here: the outer one has its guard on the right, and the
         // inner one has its constant on the left, so 2 <= sum is a lower bound of 2.
         return s.g.constraint(s.g.cmp(kind::kGeq, s.g.cmp(kind::kLeq, s.g.c(2), s.aggregate(kind::kCompactArraySum)),
                                       s.g.contains(s.list, 3)));
       },
       true, true, On::Copy, IntensityFunction::kSum, 2, kPlusInf},
      {"a never absent interval under its presence",
       [](S& s) {
         // The condition holds in every solution because the interval cannot be absent. The form
         // must still be accepted, and the intensity sits on the interval itself.
         return s.g.constraint(s.ifThen(s.g.presence(s.interval),
                                        s.g.cmp(kind::kGeq, s.aggregate(kind::kCompactArrayMin), s.g.c(1))));
       },
       false, false, On::Interval, IntensityFunction::kMin, 1, kPlusInf},
      // Declined variants.
      {"a membership that does not imply the presence",
       [](S& s) { return s.g.constraint(s.unlessMember(3, s.g.cmp(kind::kLeq, s.read(kind::kStart), s.g.c(10)))); },
       true, false, On::Nothing, 0, 0, 0},
      {"a negative value", [](S& s) { return s.g.constraint(s.unlessMember(-1, s.g.cmp(kind::kLeq, s.read(kind::kStart), s.g.c(10)))); },
       true, true, On::Nothing, 0, 0, 0},
      {"a value beyond the list's values",
       [](S& s) { return s.g.constraint(s.unlessMember(5, s.g.cmp(kind::kLeq, s.read(kind::kStart), s.g.c(10)))); },
       true, true, On::Nothing, 0, 0, 0},
      {"not a constraint",
       [](S& s) {
         // The value of this expression is not forced to be true, so its body may be false in a
         // solution. Turning it into a bound would remove valid solutions.
         return s.ifThen(s.g.presence(s.interval), s.g.cmp(kind::kGeq, s.aggregate(kind::kCompactArrayMin), s.g.c(1)));
       },
       true, false, On::Nothing, 0, 0, 0},
      {"the aggregate's second operand is not 0",
       [](S& s) {
         // The selector 1 picks the second of the two profiles. The recogniser takes just the form
         // with selector 0 and a single profile, so this is declined.
         const PNode a = s.g.aggregate(kind::kCompactArrayMin, {s.interval, s.g.c(1), s.calendar, s.calendar});
         return s.g.constraint(s.ifThen(s.g.presence(s.interval), s.g.cmp(kind::kGeq, a, s.g.c(1))));
       },
       true, false, On::Nothing, 0, 0, 0},
      {"four operands",
       [](S& s) {
         // The selector is 0 as required; what differs from the accepted form is the additional
         // profile. The case checks the operand count apart from the selector's value.
         const PNode a = s.g.aggregate(kind::kCompactArrayMin, {s.interval, s.g.c(0), s.calendar, s.calendar});
         return s.g.constraint(s.ifThen(s.g.presence(s.interval), s.g.cmp(kind::kGeq, a, s.g.c(1))));
       },
       true, false, On::Nothing, 0, 0, 0},
      {"if(presence(I), min >= 1, 0): else 0",
       [](S& s) {
         // With 0 in the else branch an absent interval would violate the constraint. It then also
         // forces the presence, which an intensity does not express, so condensing it would lose a
         // condition.
         return s.g.constraint(s.g.boolean(kind::kIf, {s.g.presence(s.interval),
                                                       s.g.cmp(kind::kGeq, s.aggregate(kind::kCompactArrayMin), s.g.c(1)),
                                                       s.g.c(0)}));
       },
       true, false, On::Nothing, 0, 0, 0},
      {"a bare integer sum as body",
       [](S& s) { return s.g.constraint(s.ifThen(s.g.presence(s.interval), s.aggregate(kind::kCompactArraySum))); },
       true, false, On::Nothing, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConditionalSetup s(c.optional);
    const PNode root = c.build(s);
    SCondenser condenser(s.g.dag, {});
    // The literal pairs a node with a value, and -1 with the interval stands for its presence. The
    // implication has to be in place before runPass solves the network; without it the copy's
    // condition is declined, as one case checks.
    if (c.implication) condenser.logNet.addImplication(true, Literal(s.list, 3), false, true, Literal(s.interval, -1));
    runPass(condenser, &SCondenser::detectConditionalIntensity);
    const auto nodes = intensityNodes(condenser);
    if (c.on == On::Nothing) {
      EXPECT_TRUE(nodes.empty());
      EXPECT_FALSE(condenser.isCondensed(root));
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(condenser.isCondensed(root));
    const CPNodeIntensityExpr& n = *nodes[0];
    const SCondenser::VarKey& key = condenser.intervalVars[n.intervalVar].key;
    EXPECT_EQ(key.node, s.interval);
    if (c.on == On::Copy) {
      EXPECT_EQ(key.collection, s.list);
      EXPECT_EQ(key.element, 3);
    } else {
      EXPECT_FALSE(key.hasCollection());
    }
    EXPECT_EQ(n.descriptor.kind, c.kind);
    EXPECT_EQ(n.descriptor.lo, c.lo);
    EXPECT_EQ(n.descriptor.hi, c.hi);
    EXPECT_TRUE(n.node.isEmpty());
    // The comparison relies on the three read kinds being numbered after the aggregate kinds. It
    // selects the expected table: T for a read, the calendar C for an aggregate.
    const bool read = c.kind >= IntensityFunction::kAtStart;
    EXPECT_EQ(valuesOf(condenser, n.descriptor.function),
              read ? (Ints{3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) : (Ints{1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}));
  }
}

// --- the engine expressions against the model layer --------------------------------

// The engine function of a condenser step table.
SConstantFunction* engineFunctionOf(SModel& m, const SCondenser& condenser, std::uint32_t function) {
  // Rebuilds the engine function from the table the condenser stored, so the test also covers what
  // the recogniser kept of the profile. Fewer than two breakpoints give null, which
  // buildIntensityExpr takes as a profile with no values.
  SStepFunction f;
  for (const auto& run : condenser.compactArrays()[function].payload.array.runs()) {
    f.breakpoints.emplace_back(run.start, run.value);
  }
  return f.breakpoints.size() < 2 ? nullptr : m.createConstantFunction(f);
}

// For each kind, a random profile over [0, 8) read by the form the
// conditional recogniser takes: if(presence(I), A >= -1000, 1) with A the
// aggregate compact_array_<agg>(I, 0, P) or the read at(P, X). The
// intensity the recogniser builds (its range widened to every value), over
// a fixed interval, must take the value the model layer gives the
// expression A stands for: sum(I, t => P[t]), min, max, and, or over the
// interval's times, or P[start(I)], P[end(I)], P[length(I)]. Spans reaching
// past the profile, and reads outside it, are undefined in the model: the
// engine must then leave the intensity absent or fail.
TEST(SIntensitiesTest, BuiltIntensitiesTakeTheModelsValueOnFixedIntervals) {
  constexpr std::int64_t kLength = 8;
  // The seed is fixed, and the sequence of this generator is set by the standard, so a failing
  // round comes back in every run. Adding or removing a draw changes all the instances after it.
  std::mt19937 rng(20270101u);
  const std::uint8_t kinds[] = {IntensityFunction::kSum,     IntensityFunction::kMin,   IntensityFunction::kMax,
                                IntensityFunction::kAnd,     IntensityFunction::kOr,    IntensityFunction::kAtStart,
                                IntensityFunction::kAtEnd,   IntensityFunction::kAtLength};
  for (const std::uint8_t kind : kinds) {
    for (int round = 0; round < 12; ++round) {
      const bool boolean = kind == IntensityFunction::kAnd || kind == IntensityFunction::kOr;
      Ints values(kLength);
      // A conjunction or disjunction is given bool profiles, so its values are 0 or 1; the other
      // kinds draw from 0 to 3.
      for (std::int64_t& v : values) v = boolean ? static_cast<std::int64_t>(rng() % 2) : static_cast<std::int64_t>(rng() % 4);
      // The recogniser's intensity for this profile.
      Graph g;
      const PNode i = g.task(true, kLength);
      const PNode p = g.profile(values, boolean ? subvalue::kBool : subvalue::kInt);
      PNode a;
      if (kind >= IntensityFunction::kAtStart) {
        const NodeKind x = kind == IntensityFunction::kAtStart ? kind::kStart
                           : kind == IntensityFunction::kAtEnd ? kind::kEnd
                                                               : kind::kLength;
        a = g.at({p, g.attribute(x, i)});
      } else {
        const NodeKind k = kind == IntensityFunction::kSum   ? kind::kCompactArraySum
                           : kind == IntensityFunction::kMin ? kind::kCompactArrayMin
                           : kind == IntensityFunction::kMax ? kind::kCompactArrayMax
                           : kind == IntensityFunction::kAnd ? kind::kCompactArrayAnd
                                                             : kind::kCompactArrayOr;
        a = g.aggregate(k, {i, g.c(0), p}, -1e18, 1e18, boolean ? subvalue::kBool : subvalue::kInt);
      }
      // No value here is below 0, so the bound -1000 excludes nothing. It is there to give the
      // recogniser a comparison to accept, and it can be checked in the descriptor afterwards.
      g.constraint(g.boolean(kind::kIf, {g.presence(i), g.cmp(kind::kGeq, a, g.c(-1000)), g.c(1)}));
      SCondenser condenser(g.dag, {});
      runPass(condenser, &SCondenser::detectConditionalIntensity);
      const auto nodes = intensityNodes(condenser);
      ASSERT_EQ(nodes.size(), 1u) << intensityKindName(kind);
      // A copy, so the engine lambda below can hold it by value. The lambda refers to the
      // condenser, which it needs for the table and which lives until the end of the round.
      const IntensityFunction d = nodes[0]->descriptor;
      ASSERT_EQ(d.kind, kind);
      ASSERT_EQ(d.lo, -1000);

      const seval::EngineBuild engine = [&condenser, d](SModel& m, const seval::EngineOperands& ops) -> SVar* {
        // The open range replaces the recorded one starting at -1000, so the expression can be
        // compared for its value alone.
        return buildIntensityExpr(m, ops.interval(0), engineFunctionOf(m, condenser, d.function), d.kind, kMinusInf,
                                  kPlusInf);
      };
      // Builds the same quantity as a plain expression of the model layer, from the list of values
      // and not from the condenser's table. An error in the recogniser therefore cannot appear on
      // both sides.
      const seval::ReferenceBuild reference = [&values, kind](EvaluationTestModel& t,
                                                              const std::vector<std::uint32_t>& ops) {
        const std::uint32_t table = t.intArray(values);
        const std::uint32_t itv = ops[0];
        if (kind >= IntensityFunction::kAtStart) {
          const std::uint8_t x = kind == IntensityFunction::kAtStart ? op::kStart
                                 : kind == IntensityFunction::kAtEnd ? op::kEnd
                                                                     : op::kLength;
          return t.node(op::kAt, {table, t.node(x, {itv})});
        }
        const std::uint8_t code = kind == IntensityFunction::kSum   ? op::kSum
                                  : kind == IntensityFunction::kMin ? op::kMin
                                  : kind == IntensityFunction::kMax ? op::kMax
                                  : kind == IntensityFunction::kAnd ? op::kAnd
                                                                    : op::kOr;
        // Wraps the table as the function t => P[t], the form in which the model layer takes an
        // aggregate over an interval. A time outside the table makes the read undefined, and with
        // it the aggregate.
        const std::uint32_t f = t.lambda([&t, table](std::uint32_t x) { return t.node(op::kAt, {table, x}); });
        return t.node(code, {itv, f});
      };
      const std::int64_t start = static_cast<std::int64_t>(rng() % (kLength + 1));
      // The end runs from the start up to 9, one more than the profile's length. From start 8 it
      // is 8 or 9: an empty span, or a span over a time with no value. Both edge cases are thus
      // drawn.
      const std::int64_t end = start + static_cast<std::int64_t>(rng() % (kLength + 2 - start));
      const std::vector<seval::Operand> ops = {seval::intervalOperand(start, end)};
      for (const seval::Timing timing : seval::kAllTimings) {
        EXPECT_TRUE(seval::sameIntegerValue(std::string(intensityKindName(kind)) + " of " + text(values), ops, timing,
                                            engine, reference));
      }
    }
  }
}

// --- propagation against enumeration -----------------------------------------------

// One task of a random instance: the form of its condition and its bound.
struct TaskForm {
  // Count is the number of forms and not a form; the random draw uses it as its modulus. It has to
  // stay last, and a form added before it needs a name in describe and a branch in holds.
  enum Kind { MinAtLeast, SumAtLeast, SumAtMost, MaxAtMost, StartValueAtLeast, AndHolds, Count };
  Kind kind;
  std::int64_t bound;
  bool optional;
};

std::string describe(const Ints& calendar, const std::vector<TaskForm>& tasks) {
  // Indexed by the form, so the names must follow the order of the enumerators. The bound is
  // printed after each name, even for the conjunction, which does not use it.
  static const char* const names[] = {"min >= ", "sum >= ", "sum <= ", "max <= ", "C[start] >= ", "and(C != 0)"};
  std::ostringstream out;
  out << "calendar " << text(calendar);
  for (const TaskForm& t : tasks) out << "; " << (t.optional ? "optional " : "") << names[t.kind] << t.bound;
  return out.str();
}

// Whether a task placed on [s, e) satisfies its condition (an absent task
// always does): the model's value of the aggregate over the span, an empty
// span giving no minimum or maximum and a start past the calendar no value.
bool holds(const Ints& calendar, const TaskForm& t, std::int64_t s, std::int64_t e) {
  const auto span = [&](std::int64_t& lo, std::int64_t& hi, std::int64_t& sum) {
    // The starting values lie far outside the calendar's 0 to 2, so the first time replaces both.
    // An empty span leaves them as they are, and each form then has to say what that means.
    lo = 1 << 20;
    hi = -(1 << 20);
    sum = 0;
    // The indices are not checked, so the caller must keep e within the calendar's length. The
    // enumeration does so by stopping at the horizon.
    for (std::int64_t x = s; x < e; ++x) {
      const std::int64_t v = calendar[static_cast<std::size_t>(x)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
    }
  };
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t sum = 0;
  span(lo, hi, sum);
  switch (t.kind) {
    case TaskForm::MinAtLeast:
      // Without the test of the length an empty span would pass, since its untouched minimum is
      // far above any bound.
      return e > s && lo >= t.bound;
    case TaskForm::SumAtLeast:
      // An empty span has sum 0, so it satisfies the condition exactly when the bound is 0.
      return sum >= t.bound;
    case TaskForm::SumAtMost:
      return sum <= t.bound;
    case TaskForm::MaxAtMost:
      return e > s && hi <= t.bound;
    case TaskForm::StartValueAtLeast:
      // A start equal to the calendar's length occurs for the empty span at the horizon. It reads
      // no value and so cannot satisfy the condition; the first test also keeps the index inside
      // the table.
      return s < static_cast<std::int64_t>(calendar.size()) && calendar[static_cast<std::size_t>(s)] >= t.bound;
    case TaskForm::AndHolds:
      // The conjunction holds when no time of the span has value 0, that is, when the minimum is
      // at least 1. An empty span satisfies it.
      return lo >= 1 || e == s;
    default:
      return false;
  }
}

// The model: each task an interval over [0, H] (H the calendar's length),
// its condition stated under its presence, condensed by the conditional
// recogniser and translated. Fills the engine interval of each task.
struct BruteInstance {
  // The order of the members matters for destruction, which runs from last to first: the
  // translator goes before the model, the condenser and the graph it was built on.
  Graph g;
  std::vector<PNode> intervals;
  std::vector<PNode> roots;
  std::unique_ptr<SCondenser> condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;
  std::vector<SIntervalVar*> engine;

  BruteInstance(const Ints& calendar, const std::vector<TaskForm>& tasks) {
    const auto horizon = static_cast<std::int64_t>(calendar.size());
    const PNode c = g.profile(calendar);
    Ints ones;
    // The calendar also has values of 2, while the conjunction is stated over a bool profile. So
    // {2, 0, 1} becomes {1, 0, 1}, which is 1 where the calendar is not 0.
    for (const std::int64_t v : calendar) ones.push_back(v != 0 ? 1 : 0);
    const PNode open = g.profile(ones, subvalue::kBool);
    for (const TaskForm& t : tasks) {
      const PNode i = g.task(t.optional, horizon);
      PNode body;
      const auto agg = [&](NodeKind k, PNode profile, SubValueType sub = subvalue::kInt) {
        return g.aggregate(k, {i, g.c(0), profile}, -1e18, 1e18, sub);
      };
      switch (t.kind) {
        case TaskForm::MinAtLeast:
          body = g.cmp(kind::kGeq, agg(kind::kCompactArrayMin, c), g.c(t.bound));
          break;
        case TaskForm::SumAtLeast:
          body = g.cmp(kind::kGeq, agg(kind::kCompactArraySum, c), g.c(t.bound));
          break;
        case TaskForm::SumAtMost:
          body = g.cmp(kind::kLeq, agg(kind::kCompactArraySum, c), g.c(t.bound));
          break;
        case TaskForm::MaxAtMost:
          body = g.cmp(kind::kLeq, agg(kind::kCompactArrayMax, c), g.c(t.bound));
          break;
        case TaskForm::StartValueAtLeast:
          body = g.cmp(kind::kGeq, g.at({c, g.attribute(kind::kStart, i)}), g.c(t.bound));
          break;
        default:
          body = agg(kind::kCompactArrayAnd, open, subvalue::kBool);
          break;
      }
      intervals.push_back(i);
      // Every task gets the same outer form, a condition under its own presence, so an absent task
      // is free. The roots are kept so that the test can check that each one was condensed.
      roots.push_back(g.constraint(g.boolean(kind::kIf, {g.presence(i), body, g.c(1)})));
    }
    condenser = std::make_unique<SCondenser>(g.dag, SCondenser::RunSettings{});
    // Runs just the conditional pass and not the whole condenser, so the engine model contains
    // what this recogniser found. It must come before the translator, which is built from the
    // result.
    runPass(*condenser, &SCondenser::detectConditionalIntensity);
    translator = std::make_unique<SchedulingTranslator>(nullptr, *condenser, slot, STranslatorSettings{});
    for (const PNode i : intervals) {
      // Goes from the model node to the condenser's variable and from there to the engine's. The
      // results are pushed in task order, so engine[k] belongs to tasks[k].
      engine.push_back(translator->intervalVarOf(condenser->findIntervalVar(SCondenser::VarKey(i))));
    }
  }
};

// Random instances of 3 to 5 tasks over a calendar of the values 0, 1 and
// 2: after the engine's propagation, every placement (or absence) of a
// task that satisfies its condition is still in its domain; fixing the
// tasks to placements that satisfy them leaves the engine consistent, and
// fixing one task to a placement that breaks its condition fails.
TEST(SIntensitiesTest, PropagationKeepsEveryEnumeratedSolutionAndRefusesTheOthers) {
  std::mt19937 rng(4202701u);
  for (int instance = 0; instance < 60; ++instance) {
    // The horizon is 5, 6 or 7, small enough to enumerate. With horizon 5 there are 21 pairs of
    // start and end for each task.
    const std::int64_t horizon = 5 + static_cast<std::int64_t>(rng() % 3);
    Ints calendar(static_cast<std::size_t>(horizon));
    for (std::int64_t& v : calendar) v = static_cast<std::int64_t>(rng() % 3);
    std::vector<TaskForm> tasks(3 + rng() % 3);
    for (TaskForm& t : tasks) {
      t.kind = static_cast<TaskForm::Kind>(rng() % TaskForm::Count);
      // Sums get bounds from 0 to 6, and the other forms 1 or 2, which lie inside the calendar's
      // values of 0 to 2. Both satisfied and violated placements are therefore common.
      t.bound = t.kind == TaskForm::SumAtLeast || t.kind == TaskForm::SumAtMost ? static_cast<std::int64_t>(rng() % 7)
                                                                                 : 1 + static_cast<std::int64_t>(rng() % 2);
      t.optional = rng() % 2 == 0;
    }
    SCOPED_TRACE(describe(calendar, tasks));
    // The placements each task may take by enumeration: (s, e), s <= e.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> good(tasks.size());
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> bad(tasks.size());
    for (std::size_t k = 0; k < tasks.size(); ++k) {
      for (std::int64_t s = 0; s <= horizon; ++s) {
        // Each pair goes to exactly one of the two lists. Empty spans are included, because the
        // forms differ in whether they accept one.
        for (std::int64_t e = s; e <= horizon; ++e) (holds(calendar, tasks[k], s, e) ? good : bad)[k].emplace_back(s, e);
      }
    }
    {
      BruteInstance b(calendar, tasks);
      for (std::size_t k = 0; k < tasks.size(); ++k) ASSERT_TRUE(b.condenser->isCondensed(b.roots[k])) << k;
      const bool consistent = stest::postExpressions(*b.slot);
      // Every task can be absent, or placed, unless it is never absent and
      // no placement satisfies it.
      const bool solvable = std::all_of(tasks.begin(), tasks.end(), [&](const TaskForm& t) {
        // The index of the task comes from its address, so the lambda has to take the element by
        // reference; a copy would give a meaningless difference.
        return t.optional || !good[static_cast<std::size_t>(&t - tasks.data())].empty();
      });
      ASSERT_EQ(consistent, solvable);
      if (!consistent) continue;
      for (std::size_t k = 0; k < tasks.size(); ++k) {
        SCOPED_TRACE("task " + std::to_string(k));
        const SIntervalDomain& d = b.engine[k]->domain;
        if (tasks[k].optional) {
          // Absence satisfies every form, so propagation has no ground to decide that an optional
          // task is present, however narrow its range.
          EXPECT_FALSE(b.engine[k]->isPresent());
        }
        if (good[k].empty()) continue;
        EXPECT_FALSE(b.engine[k]->isAbsent());
        for (const auto& [s, e] : good[k]) {
          // Start, end and length are compared with their bounds separately. The domain is a box
          // around the solutions, so it may still hold placements that violate the condition; what
          // it must not do is cut off one that satisfies it.
          EXPECT_TRUE(d.startMin <= s && s <= d.startMax && d.endMin <= e && e <= d.endMax && d.lengthMin <= e - s &&
                      e - s <= d.lengthMax)
              << "[" << s << ", " << e << ") left out of " << d.toString();
        }
      }
    }
    const bool feasible = std::all_of(tasks.begin(), tasks.end(), [&](const TaskForm& t) {
      return t.optional || !good[static_cast<std::size_t>(&t - tasks.data())].empty();
    });
    if (!feasible) continue;
    // A joint placement of satisfying values (absent where none): consistent.
    for (int draw = 0; draw < 4; ++draw) {
      // Each draw gets a new model, since the previous one was narrowed to its placements. No
      // constraint links the tasks, so any combination of placements that satisfy their own
      // conditions is a joint solution.
      BruteInstance b(calendar, tasks);
      ASSERT_TRUE(stest::postExpressions(*b.slot));
      std::ostringstream chosen;
      for (std::size_t k = 0; k < tasks.size(); ++k) {
        SIntervalVar* a = b.engine[k];
        // A task with no satisfying placement has to be absent, which the feasibility test above
        // allows just for optional ones. Other optional tasks are made absent about one time in
        // four.
        if (good[k].empty() || (tasks[k].optional && rng() % 4 == 0)) {
          a->setAbsent();
          chosen << " absent";
          continue;
        }
        const auto [s, e] = good[k][rng() % good[k].size()];
        a->setPresent();
        a->setStartRange(s, s);
        a->setEndRange(e, e);
        chosen << " [" << s << ", " << e << ")";
      }
      // The narrowings made by the setters are carried through the constraints here, so the
      // conflict is read afterwards. For a solution there must be none.
      b.slot->propagate();
      EXPECT_EQ(b.slot->conflict, nullptr) << "placements" << chosen.str();
    }
    // One task on a placement that breaks its condition: a failure.
    for (std::size_t k = 0; k < tasks.size(); ++k) {
      if (bad[k].empty()) continue;
      BruteInstance b(calendar, tasks);
      ASSERT_TRUE(stest::postExpressions(*b.slot));
      const auto [s, e] = bad[k][rng() % bad[k].size()];
      SIntervalVar* a = b.engine[k];
      // The chain stops at the first setter that refuses. A refusal is already the failure wanted,
      // because propagation may have cut the placement from the domain beforehand.
      const bool ok = a->setPresent() && a->setStartRange(s, s) && a->setEndRange(e, e);
      if (ok) b.slot->propagate();
      // Either the domain refused the placement or propagation found the conflict. If neither
      // happens, the engine would accept a span that breaks the task's condition.
      EXPECT_TRUE(!ok || b.slot->conflict != nullptr) << "task " << k << " on [" << s << ", " << e << ")";
    }
  }
}

// The family form translated: with the copy of the interval for member m
// present on a fixed span and the other copy absent, the engine fails
// exactly when the comparison read for member m (its profile, its entry of
// D) does not hold, on random profiles over [0, 8) and random tables D,
// for a sum and a maximum.
TEST(SIntensitiesTest, FamilyIntensitiesInTheEngineAgreeWithEnumeration) {
  constexpr std::int64_t kHorizon = 8;
  std::mt19937 rng(1442u);
  for (int instance = 0; instance < 12; ++instance) {
    // Even instances use the sum and odd ones the maximum, so each form gets six random instances.
    const bool useMax = instance % 2 == 1;
    Graph g;
    const PNode interval = g.task(false, kHorizon);
    const std::vector<PNode> members = {g.collection(kind::kSet, 4), g.collectionWithout(kind::kSet, 4, {1}),
                                        g.collection(kind::kSet, 4)};
    const PNode family = g.partition(members, 4);
    const PNode find = g.find(family, 1);
    std::vector<Ints> profiles(3);
    std::vector<PNode> profileNodes;
    for (Ints& p : profiles) {
      for (std::int64_t t = 0; t < kHorizon; ++t) p.push_back(static_cast<std::int64_t>(rng() % 3));
      profileNodes.push_back(g.profile(p));
    }
    Ints d;
    // The bounds are drawn to fit the form: 0 to 2 for a maximum over values of 0 to 2, and 0 to 6
    // for a sum, so that spans of different lengths fall on both sides.
    for (int k = 0; k < 3; ++k) d.push_back(static_cast<std::int64_t>(rng() % (useMax ? 3 : 7)));
    const PNode element = g.at({g.profile(d), find});
    std::vector<PNode> ops = {interval, find};
    ops.insert(ops.end(), profileNodes.begin(), profileNodes.end());
    const PNode a = g.aggregate(useMax ? kind::kCompactArrayMax : kind::kCompactArraySum, ops, -100, 100);
    // sum + 2 >= D[find], or max < D[find].
    const PNode root = useMax ? g.constraint(g.cmp(kind::kLt, a, element))
                              : g.constraint(g.cmp(kind::kGeq, g.sumOf(a, 2), element));
    std::ostringstream shown;
    shown << (useMax ? "max < D" : "sum + 2 >= D") << ", D " << text(d);
    for (const Ints& p : profiles) shown << ", profile " << text(p);
    SCOPED_TRACE(shown.str());
    // Member 1 cannot hold item 1 and has no copy of the interval to place, so it is left out.
    for (const int member : {0, 2}) {
      for (std::int64_t s = 0; s <= kHorizon; ++s) {
        for (std::int64_t e = s; e <= kHorizon; ++e) {
          std::int64_t sum = 0;
          std::int64_t most = -1;
          for (std::int64_t t = s; t < e; ++t) {
            sum += profiles[static_cast<std::size_t>(member)][static_cast<std::size_t>(t)];
            most = std::max(most, profiles[static_cast<std::size_t>(member)][static_cast<std::size_t>(t)]);
          }
          const std::int64_t bound = d[static_cast<std::size_t>(member)];
          // For D = 5 the sum form needs a sum of at least 3. The maximum form also rejects an
          // empty span, where `most` is still -1 and would pass below any bound.
          const bool holds = useMax ? (e > s && most < bound) : sum + 2 >= bound;

          // Every placement is tried on a new condenser and engine model, because fixing the
          // copies narrows the model for good. The graph is shared between them.
          SCondenser condenser(g.dag, {});
          // This is the full run and not a single pass, so the family form has to be recognised
          // along with everything else the condenser does. The check on the root makes sure that
          // it was.
          ASSERT_TRUE(condenser.run());
          ASSERT_TRUE(condenser.isCondensed(root));
          std::unique_ptr<SModel> slot = std::make_unique<SModel>();
          SchedulingTranslator t(nullptr, condenser, slot, STranslatorSettings{});
          ASSERT_TRUE(t.succeeded);
          // The find places item 1 in exactly one member: when neither
          // member's comparison can hold, the model fails at once.
          if (!stest::postExpressions(*slot)) {
            // If the model fails as soon as it is posted, no placement can satisfy the comparison
            // in any member, so the enumeration must reject this one too. There is then nothing to
            // place.
            EXPECT_FALSE(holds) << "item in member " << member << ", interval [" << s << ", " << e << ")";
            continue;
          }
          // The copy of the interval for member m present on [s, e), the
          // other copy absent: what the membership of item 1 in m means for
          // them. (The link of a copy's presence to its set is the
          // translation's, and the engine posts it only once one side is
          // decided.) The setters queue the narrowings; a refusal shows as
          // the conflict.
          for (const int k : {0, 2}) {
            // The copy is looked up by the key the recogniser gave it: the interval, the member's
            // set and item 1.
            SIntervalVar* copy = t.intervalVarOf(
                condenser.findIntervalVar(SCondenser::VarKey(interval, members[static_cast<std::size_t>(k)], 1)));
            if (k == member) {
              copy->setPresent();
              copy->setStartRange(s, s);
              copy->setEndRange(e, e);
            } else {
              copy->setAbsent();
            }
          }
          slot->propagate();
          const bool ok = slot->conflict == nullptr;
          // Checked in both directions: a conflict on a span that satisfies the comparison is an
          // error, and so is the lack of one on a span that does not.
          EXPECT_EQ(ok, holds) << "item in member " << member << ", interval [" << s << ", " << e << ")";
        }
      }
    }
  }
}

}  // namespace sintensities_test
}  // namespace vorlan
