// The optional-interval intensity recogniser: an aggregate of a constant
// profile over an interval's span, or the profile read at its start, end or
// length, guarded by a condition equivalent to the interval's presence with
// a constant for the absent case, gives one node defining the `if`; the
// built expression takes the intensity plus the offset, or the absent
// value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/cumulative/SIntensities.h"
#include "scheduling/condenser/cumulative/SOptionalIntensity.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SModelEvaluation.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace soptional_intensity_test {

using Ints = std::vector<std::int64_t>;
using VarKey = SCondenser::VarKey;

// Latest start and end of the intervals made by task(). The profiles below hold twelve values,
// times 0 to 11, while the first oracle adds a thirteenth so that time 12 can be read too.
constexpr std::int64_t kHorizon = 12;

// Adds the shapes the recogniser looks for to the literal graph: profiles, bounded optional
// intervals, aggregates and guarded reads. Nodes live in the graph's dag, so each case builds its
// own Graph and shares nothing with the next.
struct Graph : condenser_test::LiteralGraph {
  // A step array of bool or int values, its bounds those of its values.
  PNode profile(const Ints& values, SubValueType sub = subvalue::kInt) {
    // The values must not be empty, because the smallest and largest are dereferenced below. A
    // bool profile is stored as 64-bit integers as well; only the node's value type differs.
    const PNode n = dag.addNode(kind::kCompactArray, sub);
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array = CompactArray<std::int64_t>::fromValues(values);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // For kSigned the bounds become [-2, 3]. The cases below expect a sum over that profile to be
    // declined and a maximum over it to be accepted, so the bounds have to match the values.
    n.setBounds(DoubleInterval{static_cast<double>(*lo), static_cast<double>(*hi)});
    return n;
  }
  // The table form of a profile: its values are the node's coefficients, in index order. Reads
  // through kAt are expected to be recognised over this form as well as over a compact array.
  PNode constArray(const Ints& values) {
    const PNode n = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const std::int64_t v : values) n.addCoefficient(static_cast<double>(v));
    return n;
  }
  // An optional interval whose start and end lie in [0, kHorizon].
  PNode task() {
    const PNode i = interval();
    // The reference cast throws if the node carries another kind of domain, so a wrong graph fails
    // the test at once instead of corrupting memory.
    auto& d = dynamic_cast<IntervalDomain&>(*i.domain());
    d.restrictStart(i, {0, static_cast<double>(kHorizon)});
    d.restrictEnd(i, {0, static_cast<double>(kHorizon)});
    return i;
  }
  // compact_array_<kind>(i, 0, f).
  PNode aggregate(NodeKind k, PNode i, PNode f, SubValueType sub = subvalue::kInt) {
    // The middle operand is the constant 0 that the recogniser asks for. The declined variant with
    // a 1 there has to build its node by hand.
    return node(k, sub, {i, constant(0), f});
  }
  // Operands are the condition, the value when it holds and the value otherwise. Under a negated
  // presence the absent value therefore comes second.
  PNode iif(PNode c, PNode a, PNode b) { return integer(kind::kIf, {c, a, b}); }
};

// Picks the intensity nodes out of all the nodes the condenser made, by their dynamic type. The
// pointers are borrowed from the condenser, so they must not be used after it is gone.
std::vector<const CPNodeOptItvIntensityExpr*> intensityNodes(const SCondenser& c) {
  std::vector<const CPNodeOptItvIntensityExpr*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeOptItvIntensityExpr*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// No value is negative, so a sum over any span is at least 0 and the whole profile adds up to 15.
const Ints kProfile = {0, 2, 2, 1, 3, 0, 0, 1, 2, 3, 1, 0};
// The same profile with the values at times 1 and 8 negated, which lets two cases differ from
// their accepted or declined twin by sign alone.
const Ints kSigned = {0, -2, 2, 1, 3, 0, 0, 1, -2, 3, 1, 0};
// Only 0 and 1, as the conjunction and disjunction cases declare their profile with the bool value
// type.
const Ints kCalendar = {0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0};

// Each case builds one guarded read in a fresh graph, runs the condenser and compares the
// resulting node field by field, or checks that there is none. Only recognition is tested here; no
// engine model is built.
TEST(SOptionalIntensityTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    // Adds the side constraints and returns the guarded read over interval i.
    std::function<PNode(Graph&, PNode i, PNode j, PNode s)> root;
    // Whether a node is expected. When false, the four fields after it are not looked at, which is
    // why the declined cases fill them with zeros and a null text.
    bool node;
    std::uint8_t kind;
    std::int64_t offset;
    // The value taken when the interval is absent. The offset is not added to it: the minimum case
    // has offset 4 and absent value 10, and expects 10.
    std::int64_t absent;
    const char* text;  // with #i for i's index and F for the function
  };
  const Case cases[] = {
      {"iif(presence(I), compact_array_sum(I, 0, F), 0)",
       [](Graph& g, PNode i, PNode, PNode) {
         return g.iif(g.presence(i), g.aggregate(kind::kCompactArraySum, i, g.profile(kProfile)), g.constant(0));
       },
       true, IntensityFunction::kSum, 0, 0, "value(sum(#i, F), 0)"},
      {"a sum over a profile that may be negative",
       [](Graph& g, PNode i, PNode, PNode) {
         // Differs from the first case only in the signs of the profile, so this pins the decline
         // on the negative values.
         return g.iif(g.presence(i), g.aggregate(kind::kCompactArraySum, i, g.profile(kSigned)), g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"the maximum of that profile",
       [](Graph& g, PNode i, PNode, PNode) {
         // A maximum does not need a non-negative profile, so the profile refused for the sum is
         // accepted here.
         return g.iif(g.presence(i), g.aggregate(kind::kCompactArrayMax, i, g.profile(kSigned)), g.constant(0));
       },
       true, IntensityFunction::kMax, 0, 0, "value(max(#i, F), 0)"},
      {"iif(presence(I), compact_array_min(I, 0, F) + 4, 10)",
       [](Graph& g, PNode i, PNode, PNode) {
         // The offset is the constant of a sum node with a single operand. The expected text does
         // not show it, so only the check of the offset field below covers the 4.
         return g.iif(g.presence(i),
                      g.integer(kind::kSum, {g.aggregate(kind::kCompactArrayMin, i, g.profile(kProfile))}, 4.0),
                      g.constant(10));
       },
       true, IntensityFunction::kMin, 4, 10, "value(min(#i, F), 10)"},
      {"a conjunction under not(presence), branches swapped",
       [](Graph& g, PNode i, PNode, PNode) {
         // The negation puts the absent value in the second operand and the aggregate in the
         // third. The node must come out as if the condition were the plain presence with the
         // branches the other way round.
         return g.iif(g.notOf(g.presence(i)), g.constant(1),
                      g.aggregate(kind::kCompactArrayAnd, i, g.profile(kCalendar, subvalue::kBool), subvalue::kBool));
       },
       true, IntensityFunction::kAnd, 0, 1, "value(and(#i, F), 1)"},
      {"a disjunction",
       [](Graph& g, PNode i, PNode, PNode) {
         return g.iif(g.presence(i),
                      g.aggregate(kind::kCompactArrayOr, i, g.profile(kCalendar, subvalue::kBool), subvalue::kBool),
                      g.constant(0));
       },
       true, IntensityFunction::kOr, 0, 0, "value(or(#i, F), 0)"},
      {"iif(not(presence(I)), -1, at(T, length(I)))",
       [](Graph& g, PNode i, PNode, PNode) {
         // Negated like the conjunction above, but with a read at the interval's length and a
         // negative absent value, which must keep its sign.
         return g.iif(g.notOf(g.presence(i)), g.constant(-1),
                      g.integer(kind::kAt, {g.constArray(kProfile), g.integer(kind::kLength, {i})}));
       },
       true, IntensityFunction::kAtLength, 0, -1, "value(at(F, length(#i)), -1)"},
      {"the value at the end",
       [](Graph& g, PNode i, PNode, PNode) {
         return g.iif(g.presence(i), g.integer(kind::kAt, {g.constArray(kProfile), g.integer(kind::kEnd, {i})}),
                      g.constant(0));
       },
       true, IntensityFunction::kAtEnd, 0, 0, "value(at(F, end(#i)), 0)"},
      {"the value at the start plus 2 over a compact array",
       [](Graph& g, PNode i, PNode, PNode) {
         // Reads the compact array form of the profile, with a 2 added. The absent value stays 7
         // and does not become 9.
         return g.iif(g.presence(i),
                      g.integer(kind::kSum, {g.integer(kind::kAt, {g.profile(kProfile), g.integer(kind::kStart, {i})})},
                                2.0),
                      g.constant(7));
       },
       true, IntensityFunction::kAtStart, 2, 7, "value(at(F, start(#i)), 7)"},
      {"and(contains(S, 2), presence(I)), presence implying the membership",
       [](Graph& g, PNode i, PNode, PNode s) {
         // Presence <= membership means that a present interval forces 2 into S. The conjunction
         // is then 1 exactly when the interval is present: presence 1 gives 1 and 1, presence 0
         // gives 0.
         g.constraint(g.boolean(kind::kLeq, {g.presence(i), g.contains(s, 2)}));
         return g.iif(g.boolean(kind::kAnd, {g.contains(s, 2), g.presence(i)}),
                      g.aggregate(kind::kCompactArraySum, i, g.profile(kProfile)), g.constant(0));
       },
       true, IntensityFunction::kSum, 0, 0, "value(sum(#i, F), 0)"},
      // Declined.
      {"an aggregate whose second operand is not 0",
       [](Graph& g, PNode i, PNode, PNode) {
         // Built with node() because aggregate() fixes the middle operand at 0. Everything else
         // equals the first accepted case.
         return g.iif(g.presence(i), g.node(kind::kCompactArraySum, subvalue::kInt, {i, g.constant(1), g.profile(kProfile)}),
                      g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"the presence of another interval",
       [](Graph& g, PNode i, PNode j, PNode) {
         // The guard speaks of j while the aggregate runs over i, so the guard holding says
         // nothing about i being present.
         return g.iif(g.presence(j), g.aggregate(kind::kCompactArraySum, i, g.profile(kProfile)), g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"a membership only implied by the presence",
       [](Graph& g, PNode i, PNode, PNode s) {
         // The same implication as in the accepted conjunction, but the guard is the membership
         // alone. S may contain 2 while the interval is absent, so the guard is implied by the
         // presence without being equivalent to it.
         g.constraint(g.boolean(kind::kLeq, {g.presence(i), g.contains(s, 2)}));
         return g.iif(g.contains(s, 2), g.aggregate(kind::kCompactArraySum, i, g.profile(kProfile)), g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"a variable default",
       [](Graph& g, PNode i, PNode, PNode) {
         // The branch for the absent case is an integer decision, so there is no single number to
         // store as the node's absent value.
         return g.iif(g.presence(i), g.aggregate(kind::kCompactArraySum, i, g.profile(kProfile)),
                      g.dag.addNode(kind::kInteger, subvalue::kInt));
       },
       false, 0, 0, 0, nullptr},
      {"the aggregate under a product",
       [](Graph& g, PNode i, PNode, PNode) {
         // A one-operand sum is accepted as an offset, but a one-operand product with factor 2 is
         // a scaling, and the node has a field for an offset only.
         return g.iif(g.presence(i),
                      g.integer(kind::kProduct, {g.aggregate(kind::kCompactArraySum, i, g.profile(kProfile))}, 2.0),
                      g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"a read at a decision, not an attribute",
       [](Graph& g, PNode i, PNode, PNode) {
         (void)i;
         // The index is a free integer decision rather than the start, end or length of an
         // interval, so the read depends on no interval even though the guard does.
         return g.iif(g.presence(i),
                      g.integer(kind::kAt, {g.constArray(kProfile), g.dag.addNode(kind::kInteger, subvalue::kInt)}),
                      g.constant(0));
       },
       false, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode i = g.task();
    const PNode j = g.task();
    const PNode s = g.collection(kind::kSet, 5);
    const PNode root = c.root(g, i, j, s);
    // Uses the guarded read in a constraint. The limit is far above what the profiles give: the
    // largest sum is 15.
    g.constraint(g.boolean(kind::kLeq, {root, g.constant(100)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = intensityNodes(condenser);
    // Declining is not an error: the run above must still succeed, and it merely leaves no
    // intensity node behind.
    if (!c.node) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    const CPNodeOptItvIntensityExpr& n = *nodes[0];
    EXPECT_EQ(n.kind(), 3);
    // The node stands for the whole conditional, not for the aggregate inside it, and the interval
    // is the one thing it reads.
    EXPECT_EQ(n.defined, (std::vector<PNode>{root}));
    EXPECT_EQ(n.read, (std::vector<PNode>{i}));
    EXPECT_EQ(n.interval, condenser.intervalVarOf(VarKey(i)));
    EXPECT_EQ(n.descriptor.kind, c.kind);
    // The intensity carries no range of its own here. The limit of 100 on the conditional must not
    // show up in the descriptor.
    EXPECT_EQ(n.descriptor.lo, kIntMinusInfinity);
    EXPECT_EQ(n.descriptor.hi, kIntPlusInfinity);
    EXPECT_EQ(n.offset, c.offset);
    EXPECT_EQ(n.absentValue, c.absent);
    // The conditional keeps its place as a node with a value of its own that other expressions can
    // refer to.
    EXPECT_FALSE(condenser.isCondensed(root));
    std::string text = c.text;
    // Fills in the two numbers known only after the run. With interval index 4 and function 0,
    // "value(sum(#i, F), 0)" becomes "value(sum(#4, F0), 0)". Each template must contain both
    // marks, since replacing at a position not found throws.
    text.replace(text.find("#i"), 2, "#" + std::to_string(i.index));
    text.replace(text.find('F'), 1, "F" + std::to_string(n.descriptor.function));
    EXPECT_EQ(n.toString(condenser), text);
  }
}

// The model's value of an aggregate of `values` over [s, e), or of the
// profile read at s, e or e - s.
std::int64_t modelValue(NodeKind k, NodeKind attribute, const Ints& values, std::int64_t s, std::int64_t e) {
  // There is no range check here, so callers keep every time they read below the number of values.
  const auto at = [&values](std::int64_t t) { return values[static_cast<std::size_t>(t)]; };
  // Anything other than start or end counts as the length. For the placement [2, 5) the three
  // reads are values[2], values[5] and values[3]. The attribute is ignored by the aggregates.
  if (k == kind::kAt) return at(attribute == kind::kStart ? s : attribute == kind::kEnd ? e : e - s);
  // Starts from the neutral value of each aggregate: 0 for sum and disjunction, 1 for conjunction,
  // the extreme integers for minimum and maximum. An empty span returns this start value, which is
  // meaningful for all but the minimum and maximum, so callers handle those two themselves.
  std::int64_t v = k == kind::kCompactArraySum || k == kind::kCompactArrayOr || k == kind::kCompactArrayMax
                       ? (k == kind::kCompactArrayMax ? std::numeric_limits<std::int64_t>::min() : 0)
                       : (k == kind::kCompactArrayMin ? std::numeric_limits<std::int64_t>::max() : 1);
  // The end is excluded: over [2, 5) the times 2, 3 and 4 count.
  for (std::int64_t t = s; t < e; ++t) {
    if (k == kind::kCompactArraySum) v += at(t);
    if (k == kind::kCompactArrayMin) v = std::min(v, at(t));
    if (k == kind::kCompactArrayMax) v = std::max(v, at(t));
    if (k == kind::kCompactArrayAnd) v = v && at(t) != 0;
    if (k == kind::kCompactArrayOr) v = v || at(t) != 0;
  }
  return v;
}

// Oracle: on random profiles, forms, offsets and absent values, and random
// fixed placements of the interval (absent ones included), the engine
// expression built for the guarded read takes the model's value: the
// intensity plus the offset when the interval is present, the absent value
// when it is absent.
TEST(SOptionalIntensityTest, TheBuiltValueIsTheModelsOnFixedIntervals) {
  // A fixed seed makes a failing round come back on the next run. Adding, removing or reordering a
  // draw below changes all the later rounds.
  std::mt19937 rng(36132);
  static const NodeKind kinds[] = {kind::kCompactArraySum, kind::kCompactArrayMin, kind::kCompactArrayMax,
                                   kind::kCompactArrayAnd, kind::kCompactArrayOr,  kind::kAt};
  // One of these is drawn in each round but matters only when the form is a read.
  static const NodeKind attributes[] = {kind::kStart, kind::kEnd, kind::kLength};
  std::uniform_int_distribution<int> pick(0, 5);
  std::uniform_int_distribution<int> small(-5, 5);
  std::uniform_int_distribution<std::int64_t> position(0, kHorizon);
  // Four equally likely outcomes: a test for 0 holds in one round out of four, a test for non-zero
  // in three out of four.
  std::uniform_int_distribution<int> coin(0, 3);
  for (int round = 0; round < 300; ++round) {
    const NodeKind k = kinds[pick(rng)];
    const NodeKind attribute = attributes[pick(rng) % 3];
    const bool connective = k == kind::kCompactArrayAnd || k == kind::kCompactArrayOr;
    // Connectives draw 0 or 1 and sums 0 to 4, because a sum over a possibly negative profile is
    // declined and would leave no node to test. The other forms draw from -3 to 4.
    std::uniform_int_distribution<std::int64_t> value(connective ? 0 : k == kind::kCompactArraySum ? 0 : -3,
                                                      connective ? 1 : 4);
    // One value more than the horizon, since an end or a length of 12 reads index 12.
    Ints values(kHorizon + 1);
    for (std::int64_t& v : values) v = value(rng);
    // A profile of one run has no engine function: keep two.
    values[0] = values[1] == 0 ? 1 : 0;
    const std::int64_t offset = coin(rng) == 0 ? 0 : small(rng);
    // Multiples of 3 from -15 to 15, so the absent value is often outside the range the intensity
    // can take.
    const std::int64_t absent = small(rng) * 3;
    const bool negated = coin(rng) == 0;
    const bool present = coin(rng) != 0;
    std::int64_t s = position(rng);
    std::int64_t e = position(rng);
    if (s > e) std::swap(s, e);
    // A span [5, 5) grows to [5, 6), and [12, 12) becomes [11, 12), so the placement stays within
    // the horizon.
    if (k == kind::kCompactArrayMin || k == kind::kCompactArrayMax) {
      // Undefined on an empty span: the engine keeps the span at 1 or more.
      if (e == s) e < kHorizon ? ++e : --s;
    }
    // The whole input is written out before anything is checked, so any failure further down shows
    // the data needed to repeat it by hand.
    std::ostringstream text;
    text << "round " << round << ": " << kernelKindName(k) << (k == kind::kAt ? std::string(" at ") + kernelKindName(attribute) : "")
         << " over";
    for (const std::int64_t v : values) text << " " << v;
    text << ", offset " << offset << ", absent " << absent << (negated ? ", negated" : "") << ", interval ";
    if (present) {
      text << "[" << s << ", " << e << ")";
    } else {
      text << "absent";
    }
    SCOPED_TRACE(text.str());

    Graph g;
    const PNode i = g.task();
    const SubValueType sub = connective ? subvalue::kBool : subvalue::kInt;
    const PNode read = k == kind::kAt ? g.integer(kind::kAt, {g.profile(values), g.integer(attribute, {i})})
                                      : g.aggregate(k, i, g.profile(values, sub), sub);
    // Without an offset the read is used bare, so both shapes, with and without the enclosing sum,
    // come up over the rounds.
    const PNode w = offset == 0 ? read : g.integer(kind::kSum, {read}, static_cast<double>(offset));
    const PNode root = negated ? g.iif(g.notOf(g.presence(i)), g.constant(absent), w)
                               : g.iif(g.presence(i), w, g.constant(absent));
    // Marks the read, its shifted form and the conditional as never failing. With offset 0 the
    // first two are the same node and setting it twice changes nothing.
    for (const PNode n : {read, w, root}) n.setFailable(false);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    ASSERT_EQ(intensityNodes(condenser).size(), 1u);
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    // The graph has no constraint that uses the conditional, so its translation is asked for
    // explicitly. Only after this can its engine object be looked up.
    ASSERT_TRUE(translator.translateNode(root).second);
    auto* x = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(root));
    ASSERT_NE(x, nullptr);
    SIntervalVar* engineI = translator.intervalVarOf(condenser.intervalVarOf(VarKey(i)));
    ASSERT_NE(engineI, nullptr);
    // The model is closed before the interval is fixed, so an inconsistency found here comes from
    // the build and not from the placement.
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    if (present) {
      // Presence is set first, then start and end are fixed to single values, which leaves the
      // propagation below nothing to choose.
      engineI->setPresent();
      engineI->setStartRange(s, s);
      engineI->setEndRange(e, e);
    } else {
      engineI->setAbsent();
    }
    model->propagate();
    ASSERT_EQ(model->conflict, nullptr);
    // The offset belongs to the present branch only. An intensity of 6 with offset -2 gives 4,
    // while an absent value of 9 stays 9.
    const std::int64_t expected = present ? modelValue(k, attribute, values, s, e) + offset : absent;
    // Both bounds are compared, so the expression has to be fixed to the expected value and not
    // merely allow it.
    EXPECT_EQ(x->getMin(), expected);
    EXPECT_EQ(x->getMax(), expected);
  }
}

// The engine function of a condenser step table.
SConstantFunction* engineFunctionOf(SModel& m, const SCondenser& condenser, std::uint32_t function) {
  // Each run of equal values gives one breakpoint, at its start. The values 0, 0, 2, 2, 1 give (0,
  // 0), (2, 2) and (4, 1).
  SStepFunction f;
  for (const auto& run : condenser.compactArrays()[function].payload.array.runs()) {
    f.breakpoints.emplace_back(run.start, run.value);
  }
  // A constant profile has a single run and yields null. The test below makes the first two values
  // differ, so it always has at least two runs.
  return f.breakpoints.size() < 2 ? nullptr : m.createConstantFunction(f);
}

// Model-layer oracle: for each form, the node the recogniser makes for
// iif(presence(I), A + offset, K) over a random profile, built over an
// engine interval fixed to a random placement or absent, takes the value
// the model layer gives the expression: A the sum, min, max, and or or of
// P[t] over I's times, or P read at I's start, end or length. Where the
// model leaves the value undefined (a minimum over an empty span), the
// engine leaves it absent or fails.
TEST(SOptionalIntensityTest, BuiltValuesAreTheModelLayersOnFixedIntervals) {
  // The latest time used in this test. It hides nothing of kind::kLength, which is written with
  // its qualifier wherever the attribute is meant.
  constexpr std::int64_t kLength = 8;
  std::mt19937 rng(3613201u);
  // The last three are attributes, not aggregates: they stand for a read of the profile at that
  // attribute.
  static const NodeKind kinds[] = {kind::kCompactArraySum, kind::kCompactArrayMin, kind::kCompactArrayMax,
                                   kind::kCompactArrayAnd, kind::kCompactArrayOr,  kind::kStart,
                                   kind::kEnd,             kind::kLength};
  for (const NodeKind k : kinds) {
    for (int round = 0; round < 10; ++round) {
      const bool connective = k == kind::kCompactArrayAnd || k == kind::kCompactArrayOr;
      const bool read = k == kind::kStart || k == kind::kEnd || k == kind::kLength;
      Ints values(kLength + 1);
      // Values run from 0 to 3, or 0 to 1 for the connectives. None is negative, so the sum is
      // recognised in every round.
      for (std::int64_t& v : values) v = connective ? static_cast<std::int64_t>(rng() % 2) : static_cast<std::int64_t>(rng() % 4);
      values[0] = values[1] == 0 ? 1 : 0;
      const std::int64_t offset = static_cast<std::int64_t>(rng() % 7) - 3;
      const std::int64_t absent = static_cast<std::int64_t>(rng() % 11) - 5;

      Graph g;
      const PNode i = g.task();
      const SubValueType sub = connective ? subvalue::kBool : subvalue::kInt;
      const PNode a = read ? g.integer(kind::kAt, {g.profile(values), g.integer(k, {i})})
                           : g.aggregate(k, i, g.profile(values, sub), sub);
      const PNode w = offset == 0 ? a : g.integer(kind::kSum, {a}, static_cast<double>(offset));
      // The result is not kept, because the node stays in the graph and the condenser finds it
      // there without any constraint around it.
      g.iif(g.presence(i), w, g.constant(absent));
      SCondenser condenser(g.dag, {});
      ASSERT_TRUE(condenser.run());
      const auto nodes = intensityNodes(condenser);
      ASSERT_EQ(nodes.size(), 1u) << kernelKindName(k);
      // A copy, which the engine builder below captures in turn. The condenser is captured by
      // reference and must live until the comparisons of this round are over.
      const CPNodeOptItvIntensityExpr n = *nodes[0];

      // Rebuilds the expression from the node's fields alone, so a wrong descriptor, offset or
      // absent value shows up as a different result. A null intensity is passed on as null rather
      // than wrapped.
      const seval::EngineBuild engine = [&condenser, n](SModel& m, const seval::EngineOperands& ops) -> SVar* {
        const IntensityFunction& d = n.descriptor;
        SIntegerVar* v = buildIntensityExpr(m, ops.interval(0), engineFunctionOf(m, condenser, d.function), d.kind, d.lo, d.hi);
        return v == nullptr ? nullptr : createOptionalIntensityValue(m, v, n.offset, n.absentValue);
      };
      // Writes the same expression in the model layer from the drawn data, without looking at the
      // condenser's node, so the two sides are independent.
      const seval::ReferenceBuild reference = [&values, k, read, offset, absent](EvaluationTestModel& t,
                                                                               const std::vector<std::uint32_t>& ops) {
        const std::uint32_t table = t.intArray(values);
        const std::uint32_t itv = ops[0];
        std::uint32_t x = 0;
        if (read) {
          const std::uint8_t attribute = k == kind::kStart ? op::kStart : k == kind::kEnd ? op::kEnd : op::kLength;
          x = t.node(op::kAt, {table, t.node(attribute, {itv})});
        } else {
          // The final alternative is the disjunction: the attribute kinds went through the branch
          // above, and the other four aggregates are listed.
          const std::uint8_t code = k == kind::kCompactArraySum   ? op::kSum
                                    : k == kind::kCompactArrayMin ? op::kMin
                                    : k == kind::kCompactArrayMax ? op::kMax
                                    : k == kind::kCompactArrayAnd ? op::kAnd
                                                                  : op::kOr;
          // Maps a time y to P[y]. The aggregate then ranges over the interval's times.
          const std::uint32_t f = t.lambda([&t, table](std::uint32_t y) { return t.node(op::kAt, {table, y}); });
          x = t.node(code, {itv, f});
        }
        if (offset != 0) x = t.node(op::kSum, {x, t.integer(offset)});
        return t.node(op::kIf, {t.node(op::kPresence, {itv}), x, t.integer(absent)});
      };
      // The start is in 0 to 8 and the end between the start and 8. A start of 8 leaves a
      // remainder by 1, so the end is 8 as well. Empty spans are kept on purpose, even for the
      // minimum and maximum.
      const std::int64_t start = static_cast<std::int64_t>(rng() % (kLength + 1));
      const std::int64_t end = start + static_cast<std::int64_t>(rng() % (kLength + 1 - start));
      // Each expression is checked both at the drawn placement and with the interval absent, under
      // every timing in the list.
      for (const seval::Operand& operand : {seval::intervalOperand(start, end), seval::absentInterval()}) {
        for (const seval::Timing timing : seval::kAllTimings) {
          EXPECT_TRUE(seval::sameIntegerValue(std::string(kernelKindName(k)) + " + " + std::to_string(offset) +
                                                  " or " + std::to_string(absent),
                                              {operand}, timing, engine, reference));
        }
      }
    }
  }
}

// Random instances of 3 to 5 optional tasks over a calendar of three
// values, each task bounding its guarded read,
// iif(presence(I), agg(I, 0, C) + offset, K) >= or <= a bound, agg a sum,
// minimum or maximum, or C read at the start: through the engine, fixing a
// task to a placement [s, e) or to absence stays consistent exactly when
// the model's value there meets the bound (no feasible placement removed).
TEST(SOptionalIntensityTest, PropagationKeepsEveryEnumeratedPlacementAndRefusesTheOthers) {
  // Inside this test the name means the latest time, 6, and hides the calendar values declared at
  // the top.
  constexpr std::int64_t kCalendar = 6;
  std::mt19937 rng(3613202u);
  static const NodeKind kinds[] = {kind::kCompactArraySum, kind::kCompactArrayMin, kind::kCompactArrayMax, kind::kAt};
  // One guarded read and its bound. The bound lies in 0 to 4, the offset in -1 to 1 and the absent
  // value in -1 to 5, so often only part of the placements are feasible.
  struct Task {
    NodeKind kind;
    bool atLeast;
    std::int64_t bound;
    std::int64_t offset;
    std::int64_t absent;
  };
  for (int instance = 0; instance < 30; ++instance) {
    // Seven values, as a start of 6 reads index 6.
    Ints calendar(kCalendar + 1);
    for (std::int64_t& v : calendar) v = static_cast<std::int64_t>(rng() % 3);
    calendar[0] = calendar[1] == 0 ? 1 : 0;
    std::vector<Task> tasks(3 + rng() % 3);
    std::ostringstream text;
    text << "calendar";
    for (const std::int64_t v : calendar) text << " " << v;
    for (Task& t : tasks) {
      t.kind = kinds[rng() % 4];
      t.atLeast = rng() % 2 == 0;
      t.bound = static_cast<std::int64_t>(rng() % 5);
      t.offset = static_cast<std::int64_t>(rng() % 3) - 1;
      t.absent = static_cast<std::int64_t>(rng() % 7) - 1;
      text << "; " << kernelKindName(t.kind) << " + " << t.offset << " or " << t.absent << (t.atLeast ? " >= " : " <= ")
           << t.bound;
    }
    SCOPED_TRACE(text.str());
    // A pair whose start exceeds its end stands for absence. Together with the 28 pairs 0 <= st <=
    // en <= 6 this makes 29 placements for each task.
    std::vector<std::pair<std::int64_t, std::int64_t>> placements = {{1, -1}};  // absent first
    for (std::int64_t st = 0; st <= kCalendar; ++st) {
      for (std::int64_t en = st; en <= kCalendar; ++en) placements.emplace_back(st, en);
    }
    // Whether task t meets its bound at [st, en) (absent when st > en). The
    // model's minimum or maximum over an empty span is undefined and meets
    // no bound.
    const auto meets = [&calendar](const Task& t, std::int64_t st, std::int64_t en) {
      // The absent value is compared as it is, without the offset: with offset 1, absent value 3
      // and the bound >= 4, absence is refused.
      if (st > en) return t.atLeast ? t.absent >= t.bound : t.absent <= t.bound;
      if ((t.kind == kind::kCompactArrayMin || t.kind == kind::kCompactArrayMax) && st == en) return false;
      // Reads in this test are at the start only, so the attribute is fixed. The aggregates ignore
      // it.
      const std::int64_t v = modelValue(t.kind, kind::kStart, calendar, st, en) + t.offset;
      return t.atLeast ? v >= t.bound : v <= t.bound;
    };
    // An instance with a task that meets its bound nowhere has no solution
    // at all: it says nothing of one task's placements.
    bool solvable = true;
    for (const Task& t : tasks) {
      bool any = false;
      for (const auto& [st, en] : placements) any = any || meets(t, st, en);
      solvable = solvable && any;
    }
    if (!solvable) continue;
    for (std::size_t task = 0; task < tasks.size(); ++task) {
      for (const auto& [st, en] : placements) {
        const bool present = st <= en;
        // Looking at one task is enough: the tasks share only the constant calendar, and the skip
        // above made sure that each of the others has a feasible placement.
        const bool feasible = meets(tasks[task], st, en);

        // Graph, condenser and model are rebuilt for every placement, because fixing an interval
        // narrows the engine model and nothing here undoes that.
        Graph g;
        // One calendar node serves all the tasks of the instance.
        const PNode c = g.profile(calendar);
        std::vector<PNode> intervals;
        std::vector<PNode> roots;
        for (const Task& u : tasks) {
          // Built directly instead of through task(), whose limit would be 12 and would allow
          // times beyond this calendar.
          const PNode i = g.interval();
          auto& d = dynamic_cast<IntervalDomain&>(*i.domain());
          d.restrictStart(i, {0, static_cast<double>(kCalendar)});
          d.restrictEnd(i, {0, static_cast<double>(kCalendar)});
          const PNode a = u.kind == kind::kAt ? g.integer(kind::kAt, {c, g.integer(kind::kStart, {i})})
                                              : g.aggregate(u.kind, i, c);
          const PNode w = u.offset == 0 ? a : g.integer(kind::kSum, {a}, static_cast<double>(u.offset));
          const PNode root = g.iif(g.presence(i), w, g.constant(u.absent));
          const PNode ct = g.constraint(g.boolean(u.atLeast ? kind::kGeq : kind::kLeq, {root, g.constant(u.bound)}));
          intervals.push_back(i);
          roots.push_back(ct);
        }
        // Clears the flags and marks of every node, then the next loop marks the constraints. The
        // order matters: clearing afterwards would wipe out the marks on the constraints.
        for (std::uint32_t n = 0; n < g.dag.nodeCount(); ++n) {
          g.dag.setFailableFlag(n, false);
          g.dag.setKeepMarks(n, 0);
          g.dag.setRestrictionMarks(n, 0);
        }
        for (const PNode ct : roots) g.dag.setRestrictionMarks(ct.index, 1);
        SCondenser condenser(g.dag, {});
        ASSERT_TRUE(condenser.run());
        // Every task must be recognised. Otherwise its constraint could be handled another way and
        // the test would not exercise the intensity expression.
        ASSERT_EQ(intensityNodes(condenser).size(), tasks.size());
        std::unique_ptr<SModel> model = std::make_unique<SModel>();
        SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
        ASSERT_EQ(translator.liftedCount, 0);
        model->close();
        // Failure can show in two places: the root flag and the model's conflict. Both are read on
        // every call, so the answer follows the current state of the model.
        const auto consistent = [&model] {
          return (model->rootFlags & SModel::kRootInconsistent) == 0 && model->conflict == nullptr;
        };
        // Nothing is fixed yet and each task has a feasible placement, so a failure here would
        // already mean that a solution was lost.
        ASSERT_TRUE(consistent());
        SIntervalVar* e = translator.intervalVarOf(condenser.intervalVarOf(VarKey(intervals[task])));
        if (present) {
          e->setPresent();
          // Each step runs only while the model is still consistent. A refused placement may fail
          // at any of them, and further changes to a failed model would prove nothing.
          if (consistent()) e->setStartRange(st, st);
          if (consistent()) e->setEndRange(en, en);
        } else {
          e->setAbsent();
        }
        if (consistent()) model->propagate();
        // Checks both directions: a feasible placement that fails means the propagation removed
        // too much, and an infeasible one that survives means a fixed value was not checked
        // against its bound.
        EXPECT_EQ(consistent(), feasible) << "task " << task << (present ? " at [" + std::to_string(st) + ", " + std::to_string(en) + ")" : std::string(" absent"));
      }
    }
  }
}

}  // namespace soptional_intensity_test
}  // namespace vorlan
