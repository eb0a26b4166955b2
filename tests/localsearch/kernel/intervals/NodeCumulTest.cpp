/*
 * Runs cumul nodes inside small Dags made of a horizon interval, a set of items, the items' dates
 * and the cumul itself. The tests edit the decisions through the Dag, evaluate or commit, then
 * read the cumul's list of values: pairs of a time and a height change, followed by a closing
 * pair. Expected lists are written as sorted events without that closing pair. One group follows a
 * single model through moves and rollbacks, another builds a new model for each kind of item, and
 * the last checks the errors raised when a Dag is built over wrong children.
 */
#include "localsearch/kernel/intervals/NodeCumul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/ProfileModel.h"

namespace vorlan {
namespace node_cumul_test {

using testing_interval::constant;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::Row;
using testing_interval::Spec;
using testing_profile::collectionOf;
using testing_profile::Model;
using testing_profile::sortedEvents;
using testing_profile::Structures;
using Events = std::vector<std::pair<double, double>>;

constexpr EvaluationRequest kAll{1, false};

// Node 0 the horizon (an interval decision), node 1 a set of items 0..2,
// nodes 2 .. 7 the starts and ends of the items, node 8 the int_cumul
// with heights 1, 2, 4.
struct IntCumulModel {
  IntCumulModel() : model(spec(), structures()), dag(*model.dag) {
    // The horizon's end is exclusive, so 31 makes 30 the last time.
    dag.setIntervalValue(0, 0, 31, true);  // times 0 .. 30
    dag.commit();
  }
  static Spec spec() {
    Spec s{{{kind::kInterval}, {kind::kSet, {}, kInt, 0, 0}}, {}, 2};
    for (int i = 0; i < 6; ++i) s.rows.push_back({kind::kInteger, {}, kInt, -100, 100});
    // After the horizon and the set, the children are start and end pairs by item: item i has its
    // start at node 2 + 2i and its end at 3 + 2i, so item 2 uses nodes 6 and 7.
    s.rows.push_back({kind::kIntCumul, {0, 1, 2, 3, 4, 5, 6, 7}});
    return s;
  }
  static Structures structures() {
    // Indexed by node; the entries of nodes that need no structure stay empty.
    Structures s(9);
    s[1] = collectionOf(1, 3);
    IntCumulDataSet data;
    // Heights by item. They differ, so the height in an event tells which item it comes from.
    data.thirdValues = {1, 2, 4};
    data.firstValues = {0};
    data.secondValues = {0};
    data.firstGroupSize = 3;
    s[8] = std::make_unique<NodeIntCumulStructure>(data);
    return s;
  }
  const NodeCumul& cumul() const { return static_cast<const NodeCumul&>(dag.handler(8)); }
  // Sets both dates without evaluating or committing, so that callers can combine it with other
  // edits in one move.
  void span(int item, double start, double end) {
    dag.setScalarValue(2 + 2 * item, start);
    dag.setScalarValue(3 + 2 * item, end);
  }
  // The closing time of the tentative value.
  double bound() const {
    // The list is flat, time then height, so the closing time is the second value from the end.
    // NaN equals no expected bound, so a list too short to hold a pair fails the comparison
    // instead of being read out of range.
    const std::vector<double>& v = cumul().tentativeValues();
    return v.size() >= 2 ? v[v.size() - 2] : std::numeric_limits<double>::quiet_NaN();
  }

  // Must stay declared before dag, which is bound to the Dag this member owns.
  Model model;
  Dag& dag;
};

TEST(NodeCumulTest, AnEmptyCollectionGivesTheClosingPairAlone) {
  IntCumulModel m;
  EXPECT_EQ(m.cumul().committedValues(), (std::vector<double>{0, 0}));
  EXPECT_FALSE(m.cumul().committedUndefined());
  EXPECT_TRUE(m.dag.handler(8).isCorrectlyCommitted(m.dag, 8));
}

TEST(NodeCumulTest, TheClosingTimeBoundsWhatTheMoveChanged) {
  IntCumulModel m;
  Dag& dag = m.dag;
  m.span(0, 5, 20);
  // Item 1 gets its span now but isn't in the set yet, so it adds no event until a case below adds
  // it.
  m.span(1, 2, 40);
  m.span(2, 10, 12);
  dag.addSetElement(1, 0);
  dag.addSetElement(1, 2);
  dag.commit();
  EXPECT_EQ(sortedEvents(m.cumul().committedValues()), (Events{{5, 1}, {10, 4}, {12, -4}, {20, -1}}));

  struct Case {
    const char* name;
    void (*move)(IntCumulModel&);
    // The latest time the move touched, old or new, cut to the horizon's last time. Moving a start
    // from 5 to 8 gives 8, shortening an end from 20 to 15 gives 20, and adding the item that ends
    // at 40 gives 30.
    double bound;
    Events events;
  };
  const std::vector<Case> cases = {
      {"start 5 -> 8", [](IntCumulModel& x) { x.dag.setScalarValue(2, 8); }, 8,
       {{8, 1}, {10, 4}, {12, -4}, {20, -1}}},
      {"add item 1, end past last", [](IntCumulModel& x) { x.dag.addSetElement(1, 1); }, 30,
       {{2, 2}, {5, 1}, {10, 4}, {12, -4}, {20, -1}}},
      {"remove item 2", [](IntCumulModel& x) { x.dag.removeSetElement(1, 2); }, 12, {{5, 1}, {20, -1}}},
      {"end 20 -> 15", [](IntCumulModel& x) { x.dag.setScalarValue(3, 15); }, 20,
       {{5, 1}, {10, 4}, {12, -4}, {15, -1}}},
      {"end 12 -> 11", [](IntCumulModel& x) { x.dag.setScalarValue(7, 11); }, 12,
       {{5, 1}, {10, 4}, {11, -4}, {20, -1}}},
      {"item 0 to [-10, -1) before the horizon", [](IntCumulModel& x) { x.span(0, -10, -1); }, 20,
       {{10, 4}, {12, -4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.move(m);
    dag.evaluateUpToLevel(kAll);
    EXPECT_EQ(m.bound(), c.bound);
    EXPECT_EQ(sortedEvents(m.cumul().tentativeValues()), c.events);
    // Returns to the committed state, so each case starts from the same events and their order
    // doesn't matter.
    dag.rollback();
    EXPECT_TRUE(dag.handler(8).isCorrectlyCommitted(dag, 8));
  }
}

TEST(NodeCumulTest, UndefinedAndEmptyHorizons) {
  IntCumulModel m;
  Dag& dag = m.dag;
  m.span(0, 5, 20);
  dag.addSetElement(1, 0);
  dag.commit();
  // A horizon from 3 to 3 is defined but holds no time: the list is empty, without even a closing
  // pair, and the value isn't undefined. A NaN bound also empties the list but does make it
  // undefined.
  dag.setIntervalValue(0, 3, 3, true);  // no time
  dag.commit();
  EXPECT_TRUE(m.cumul().committedValues().empty());
  EXPECT_FALSE(m.cumul().committedUndefined());
  dag.setIntervalValue(0, std::nan(""), 10, true);
  dag.commit();
  EXPECT_TRUE(m.cumul().committedValues().empty());
  EXPECT_TRUE(m.cumul().committedUndefined());
  dag.setIntervalValue(0, 0, 31, true);
  dag.setScalarValue(3, std::nan(""));  // an item's end
  dag.commit();
  EXPECT_TRUE(m.cumul().committedUndefined());
  // One end changes, yet the whole list has to come back, because the previous committed value was
  // undefined.
  dag.setScalarValue(3, 20);
  dag.commit();
  EXPECT_EQ(sortedEvents(m.cumul().committedValues()), (Events{{5, 1}, {20, -1}}));
}

// Node 0 the horizon [0, 10), node 1 a set holding items 0 and 1, nodes 2
// and 3 the items' children (intervals, or integers when `scalarItems`),
// node 4 the cumul (height 3 for both). The committed value of the cumul.
struct KindResult {
  Events events;
  bool undefined = false;
};

// Builds a new two-item model, sets everything in one commit and returns a copy of the events,
// since the Dag dies with this call. With scalarItems just the starts of a and b are used; their
// ends and presence are ignored.
KindResult eventsOf(NodeKind k, std::unique_ptr<NodeStructure> structure, bool scalarItems, const IntervalCell& a,
                    const IntervalCell& b) {
  const Row item = scalarItems ? Row{kind::kInteger, {}, kInt, -100, 100} : Row{kind::kInterval};
  Spec s{{{kind::kInterval}, {kind::kSet, {}, kInt, 0, 0}, item, item, {k, {0, 1, 2, 3}}}, {}, 4};
  for (NodeIndex i = 0; i < 5; ++i) s.failable.push_back(i);
  Structures st(5);
  st[1] = collectionOf(1, 2);
  st[4] = std::move(structure);
  Model m(s, std::move(st));
  Dag& dag = *m.dag;
  dag.setIntervalValue(0, 0, 10, true);
  dag.addSetElement(1, 0);
  dag.addSetElement(1, 1);
  if (scalarItems) {
    dag.setScalarValue(2, a.start);
    dag.setScalarValue(3, b.start);
  } else {
    dag.setIntervalValue(2, a.start, a.end, a.present);
    dag.setIntervalValue(3, b.start, b.end, b.present);
  }
  dag.commit();
  const auto& cumul = static_cast<const NodeCumul&>(dag.handler(4));
  EXPECT_TRUE(dag.handler(4).isCorrectlyCommitted(dag, 4));
  return {sortedEvents(cumul.committedValues()), cumul.committedUndefined()};
}

// The single height 3 serves both items. The rule decides what an absent interval does: under
// kContains it adds no event, under kStart it makes the whole value undefined.
std::unique_ptr<NodeStructure> intervalCumul(std::uint8_t absentRule) {
  IntervalCumulDataSet data;
  data.values = {3};
  data.kind = absentRule;
  data.firstGroupSize = 2;
  return std::make_unique<NodeIntervalCumulStructure>(data);
}

// Each list holds either one entry used for both items or one entry per item. A false direction
// adds the height from the date on, a true one up to and including the date.
std::unique_ptr<NodeStructure> stepCumul(std::vector<std::uint8_t> dateKinds, std::vector<bool> directions) {
  StepCumulDataSet data;
  data.firstValues = {3};
  data.codes = std::move(dateKinds);
  data.secondValues = {0};
  data.marks = std::move(directions);
  data.firstGroupSize = 2;
  return std::make_unique<NodeStepCumulStructure>(data);
}

TEST(NodeCumulTest, ItemSpansOfTheIntervalAndStepKinds) {
  // Its bounds lie inside the horizon, so counting it by mistake would show as events at 2 and 4.
  const IntervalCell absent{2, 4, false};
  struct Case {
    const char* name;
    NodeKind kind;
    // A factory instead of the structure itself, because the initializer list below copies its
    // cases and a unique_ptr can't be copied.
    std::unique_ptr<NodeStructure> (*structure)();
    bool scalarItems;
    IntervalCell a, b;
    KindResult expected;
  };
  // The horizon is 0 to 10. An interval from 6 to 12 has no closing event, since 12 is past the
  // end. One ending at -1 gives nothing, but one ending at 0 keeps both events, even the start at
  // -3. Up to date 4, the height begins at minus infinity and is removed at 5, the first time
  // after the date; up to date 12 it is never removed.
  const std::vector<Case> cases = {
      {"intervals, one past the end", kind::kIntervalCumul, [] { return intervalCumul(kind::kContains); }, false,
       {1, 4, true}, {6, 12, true}, {{{1, 3}, {4, -3}, {6, 3}}, false}},
      {"an absent interval under contains", kind::kIntervalCumul, [] { return intervalCumul(kind::kContains); },
       false, {1, 4, true}, absent, {{{1, 3}, {4, -3}}, false}},
      {"an absent interval under another rule", kind::kIntervalCumul, [] { return intervalCumul(kind::kStart); },
       false, {1, 4, true}, absent, {{}, true}},
      {"one ending before the horizon, one ending at its start", kind::kIntervalCumul,
       [] { return intervalCumul(kind::kContains); }, false, {-5, -1, true}, {-3, 0, true}, {{{-3, 3}, {0, -3}}, false}},
      {"an item with start above end", kind::kIntervalCumul, [] { return intervalCumul(kind::kContains); }, false,
       {5, 3, true}, {1, 2, true}, {{{1, 3}, {2, -3}}, false}},
      {"scalar dates, from the date on", kind::kStepCumul, [] { return stepCumul({1}, {false}); }, true, {4, 0, true},
       {7, 0, true}, {{{4, 3}, {7, 3}}, false}},
      {"scalar dates, up to the date", kind::kStepCumul, [] { return stepCumul({1}, {true}); }, true, {4, 0, true},
       {12, 0, true}, {{{-kInf, 3}, {-kInf, 3}, {5, -3}}, false}},
      {"interval starts and ends", kind::kStepCumul, [] { return stepCumul({kind::kStart, kind::kEnd}, {false}); },
       false, {2, 6, true}, {1, 3, true}, {{{2, 3}, {3, 3}}, false}},
      {"an absent interval date", kind::kStepCumul, [] { return stepCumul({kind::kStart}, {false}); }, false,
       {2, 6, true}, absent, {{}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KindResult r = eventsOf(c.kind, c.structure(), c.scalarItems, c.a, c.b);
    EXPECT_EQ(r.events, c.expected.events);
    EXPECT_EQ(r.undefined, c.expected.undefined);
  }
}

TEST(NodeCumulTest, ChildChecks) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::int64_t nbItems, nbWeights;
    std::string opening, ending;
  };
  const Row horizon{kind::kInterval};
  const Row items{kind::kSet, {}, kInt, 0, 0};
  const Row integer{kind::kInteger, {}, kInt, 0, 9};
  const Row real{kind::kInteger, {}, KernelDag::kFloatType, 0, 9};
  // Each case has one wrong child or count. Five children fail with no weight declared, but with
  // nbWeights at 1 the count is accepted, and the check reaches child 4, where the horizon
  // interval stands in place of a weight.
  const std::vector<Case> cases = {
      {"three children", {horizon, items, integer, {kind::kIntCumul, {0, 1, 2}}}, 1, 0, "Node ",
       " must have at least 4 children."},
      {"odd children", {horizon, items, integer, {kind::kIntCumul, {0, 1, 2, 2, 2}}}, 1, 0, "Node ",
       " have a wrong number of children.\n2n 'date' children are expected, with potentially n 'weights' children"},
      {"no interval horizon", {integer, items, integer, {kind::kIntCumul, {0, 1, 2, 2}}}, 1, 0, "Child #0 of ",
       " must have an interval domain."},
      {"no collection", {horizon, integer, integer, {kind::kIntCumul, {0, 1, 2, 2}}}, 1, 0, "Child #1 of ",
       " must be a constant array or a collection."},
      {"float date", {horizon, items, real, {kind::kIntCumul, {0, 1, 2, 2}}}, 1, 0, "Child #2 of ",
       " must have integer value."},
      {"an interval weight", {horizon, items, integer, {kind::kIntCumul, {0, 1, 2, 2, 0}}}, 1, 1, "Child #4 of ",
       " must have scalar value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeIndex node = static_cast<NodeIndex>(c.rows.size() - 1);
    Spec spec{c.rows, {}, node};
    Structures s(c.rows.size());
    // The case without a collection has an integer at node 1, which must not get a collection
    // structure.
    if (c.rows[1].kind == kind::kSet) s[1] = collectionOf(1, 2);
    IntCumulDataSet data;
    data.thirdValues = {1};
    data.firstGroupSize = c.nbItems;
    data.secondGroupSize = c.nbWeights;
    s[node] = std::make_unique<NodeIntCumulStructure>(data);
    // Built outside the try block: the error has to come from constructing the Dag, and the
    // handler still needs the kernel to describe the node.
    const auto kernel = testing_profile::kernelOf(spec, std::move(s));
    try {
      Dag dag(*kernel, nullptr, DagSettings{});
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      // The text between opening and ending is the description of the cumul node, the last row,
      // even when the message is about one of its children.
      EXPECT_EQ(std::string(e.what()), c.opening + kernel->describeNode(node) + c.ending);
    }
  }
}

}  // namespace node_cumul_test
}  // namespace vorlan
