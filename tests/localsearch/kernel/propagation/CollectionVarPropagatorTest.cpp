/*
 * Checks on small fixed models how the propagators of a set and a list decision sort their parents
 * and which parents they mark after a change. A parent the propagator can tie to a constant goes
 * into a table indexed by value or position, and the rest stay generic. The first tests read those
 * tables straight from a built kernel. The later ones edit a decision, evaluate up to a level,
 * compare the dirty parents with a hand-written list, then commit and check values. Expected lists
 * name nodes by number, which is their place in the row vector, so the order of rows is part of
 * each test.
 */
#include "localsearch/kernel/propagation/CollectionVarPropagator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/CollectionPropagatorModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace collection_var_propagator_test {

using namespace testing_collection_propagator;

using Table = std::vector<std::int32_t>;
using Nodes = std::vector<NodeIndex>;

// A set S and a list L over [0, 10) with parents of every shape the
// propagators look at, none reaching an objective.
constexpr NodeIndex kS = 0;
// The two decisions must stay rows 0 and 1. A row inserted anywhere but at the end shifts the
// numbers in every expected list and table that follows.
constexpr NodeIndex kL = 1;
// Built anew on each call, so each test case gets its own rows. The number after a row is its node
// index, and the queries refer to earlier rows by it.
std::vector<Row> shapesRows() {
  std::vector<Row> rows = {
      setRow(kS, 10),
      listRow(kL, 10),
      constantRow(5),                        // 2
      constantRow(7),                        // 3
      constantRow(-1),                       // 4
      constantRow(10),                       // 5
      constantRow(2.5),                      // 6
      constArrayRow({12, 3, 3, 7}),          // 7
      constArrayRow({20, -4, 30}),           // 8
      {kind::kCompactArray, kInt, 0, 10, {}, {}, 0,
       [] {
         auto s = std::make_unique<NodeCompactArrayStructure>();
         // Each pair is a start position and the value from there on, and the last pair only marks
         // the end at 5. The five entries hold two distinct values, 4 and 8.
         s->runs = {{0, 4}, {2, 8}, {5, 0}};  // [4, 4, 8, 8, 8]
         return std::unique_ptr<NodeStructure>(std::move(s));
       }},                                   // 9
      queryRow(kind::kContains, {kS, 2}),    // 10
      queryRow(kind::kContains, {kS, 2}),    // 11: a second contains(S, 5)
      queryRow(kind::kContains, {kS, 4}),    // 12: -1
      queryRow(kind::kContains, {kS, 5}),    // 13: 10 = n
      queryRow(kind::kContains, {kS, 6}),    // 14: 2.5, read as 2
      queryRow(kind::kCount, {kS}),          // 15
      queryRow(kind::kCount, {kS}),          // 16: a second count
      queryRow(kind::kIntersection, {kS, 7}),   // 17
      queryRow(kind::kIntersection, {8, kS}),   // 18: no value in [0, 10)
      queryRow(kind::kIntersection, {kS, kL}),  // 19: no constant array
      queryRow(kind::kIntersection, {9, kS}),   // 20: compact array
      queryRow(kind::kContains, {kS, 3}),    // 21
      queryRow(kind::kAt, {kL, 2}),          // 22
      queryRow(kind::kAt, {kL, 2}),          // 23: a second at(L, 5)
      queryRow(kind::kAt, {kL, 5}),          // 24: position 10 = n
      queryRow(kind::kIndexOf, {kL, 3}),     // 25
      queryRow(kind::kIndexOf, {kL, 3}),     // 26: a second index_of(L, 7)
      queryRow(kind::kIndexOf, {kL, 4}),     // 27: -1
      queryRow(kind::kContains, {kL, 3}),    // 28
      queryRow(kind::kCount, {kL}),          // 29
      queryRow(kind::kIntersection, {kL, 7}),  // 30
  };
  return rows;
}

// Gives null both for an empty slot and for a propagator of another type. The kernel keeps
// ownership.
const CollectionVarPropagator* propagatorOf(const KernelDag& kernel, NodeIndex node) {
  return dynamic_cast<const CollectionVarPropagator*>(kernel.propagator(node));
}

// Every parent found in the propagator's intersection lists, in list order.
Nodes intersectionParents(const CollectionVarPropagator& p) {
  Nodes out;
  // A parent appears once for each of its distinct values in the domain, so the parent of [12, 3,
  // 3, 7] is found twice, for 3 and for 7.
  for (const auto& list : p.intersectionLists()) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// The first tracked parent of a constant takes the table slot, and a second one falls back to the
// generic list, as do constants outside the domain. Turning a switch off moves the parents it
// covers to the generic list and leaves their table empty.
TEST(CollectionVarPropagatorTest, AcceptParentTracksOneParentPerConstantUnderItsSwitch) {
  struct Case {
    const char* name;
    // The one switch to turn off; null keeps the default settings.
    bool PropagatorSettings::*off;
    Nodes setGeneric;
    Nodes listGeneric;
  };
  // With all on, the set's generic parents are 11 and 16 (second contains and second count), 12
  // and 13 (constants -1 and 10, outside [0, 10)) and 19 (no constant array). With contains off,
  // 10, 14 and 21 join them. Parent 18 is generic only when the intersection switch is off;
  // otherwise it is left out altogether.
  const Case cases[] = {
      {"all on", nullptr, {11, 12, 13, 16, 19}, {19, 23, 24, 26, 27}},
      {"count off", &PropagatorSettings::collectionCount, {11, 12, 13, 15, 16, 19}, {19, 23, 24, 26, 27, 29}},
      {"contains off", &PropagatorSettings::collectionContainsConstant, {10, 11, 12, 13, 14, 16, 19, 21},
       {19, 23, 24, 26, 27, 28}},
      {"intersection off", &PropagatorSettings::collectionIntersectionConstArray, {11, 12, 13, 16, 17, 18, 19, 20},
       {19, 23, 24, 26, 27, 30}},
      {"index_of off", &PropagatorSettings::listIndexOfConstant, {11, 12, 13, 16, 19}, {19, 23, 24, 25, 26, 27}},
      {"at off", &PropagatorSettings::listAtConstant, {11, 12, 13, 16, 19}, {19, 22, 23, 24, 26, 27}},
  };
  for (const Case& c : cases) {
    PropagatorSettings settings;
    if (c.off != nullptr) settings.*c.off = false;
    const auto kernel = kernelOf(shapesRows(), {}, settings);
    const CollectionVarPropagator* set = propagatorOf(*kernel, kS);
    const auto* list = dynamic_cast<const ListVarPropagator*>(propagatorOf(*kernel, kL));
    ASSERT_NE(set, nullptr) << c.name;
    ASSERT_NE(list, nullptr) << c.name;
    EXPECT_NE(dynamic_cast<const SetVarPropagator*>(set), nullptr) << c.name;
    EXPECT_EQ(set->domainSize(), 10u) << c.name;
    // Compared as vectors, so the order counts too: generic parents are expected in ascending node
    // order.
    EXPECT_EQ(set->genericParents(), c.setGeneric) << c.name;
    EXPECT_EQ(list->genericParents(), c.listGeneric) << c.name;

    const bool count = settings.collectionCount;
    const bool contains = settings.collectionContainsConstant;
    const bool intersection = settings.collectionIntersectionConstArray;
    // -1 means that no count parent is tracked, and it is also the empty entry in the tables
    // below.
    EXPECT_EQ(set->countParent(), count ? 15 : -1) << c.name;
    EXPECT_EQ(list->countParent(), count ? 29 : -1) << c.name;
    // The position is the constant and the entry is the parent: slot 5 holds 10, and slot 2 holds
    // 14, whose constant 2.5 is read as 2. A table ends at its largest tracked constant, here 7,
    // and not at the domain size, so a lookup of 8 or 9 has to check the length first.
    EXPECT_EQ(set->containsTable(), contains ? (Table{-1, -1, 14, -1, -1, 10, -1, 21}) : Table{}) << c.name;
    EXPECT_EQ(list->containsTable(), contains ? (Table{-1, -1, -1, -1, -1, -1, -1, 28}) : Table{}) << c.name;
    // 3 and 7 of the const_array, 4 and 8 of the compact array's runs; the
    // parent of [20, -4, 30] is in no list.
    EXPECT_EQ(set->intersectionIndex(), intersection ? (Table{-1, -1, -1, 0, 2, -1, -1, 1, 3}) : Table{}) << c.name;
    EXPECT_EQ(intersectionParents(*set), intersection ? (Nodes{17, 17, 20, 20}) : Nodes{}) << c.name;
    EXPECT_EQ(list->intersectionIndex(), intersection ? (Table{-1, -1, -1, 0, -1, -1, -1, 1}) : Table{}) << c.name;
    EXPECT_EQ(intersectionParents(*list), intersection ? (Nodes{30, 30}) : Nodes{}) << c.name;
    // Indexed by position, not by value. at(L, 5) is node 22, so the table has six entries.
    EXPECT_EQ(list->atTable(), settings.listAtConstant ? (Table{-1, -1, -1, -1, -1, 22}) : Table{}) << c.name;
    EXPECT_EQ(list->indexOfTable(), settings.listIndexOfConstant ? (Table{-1, -1, -1, -1, -1, -1, -1, 25}) : Table{})
        << c.name;
  }
}

TEST(CollectionVarPropagatorTest, AnIntersectionWithNoValueInTheDomainIsNeverMarked) {
  const auto kernel = kernelOf(shapesRows(), {});
  const auto dag = contextOf(*kernel);
  // Adds every value of the domain, so an intersection parent with at least one value in it must
  // be marked.
  for (int v = 0; v < 10; ++v) ASSERT_TRUE(dag->flipSetElement(kS, v));
  // These parents reach no objective, so the window is opened up to nbPriorities to have them
  // evaluated as well.
  ASSERT_TRUE(dag->evaluateUpToLevel({kernel->nbPriorities, false}));
  // Every other intersection over S is marked (19 as a generic parent).
  EXPECT_EQ(dirtyAmong(*dag, {17, 18, 19, 20}), (Nodes{17, 19, 20}));
  // The array is [12, 3, 3, 7]: 12 is not in the set and the repeated 3 counts once.
  EXPECT_EQ(dag->tValue(17), 2);  // 3 and 7
  dag->commit();
  // Never marking 18 is right because none of 20, -4 and 30 can enter the set, so its value stays
  // 0 even for the full domain.
  EXPECT_EQ(dag->value(18), 0);
}

// Runs all four combinations, so it also shows that neither switch affects the other decision's
// propagator.
TEST(CollectionVarPropagatorTest, EachDecisionSwitchDecidesWhetherItsPropagatorIsBuilt) {
  for (const bool setVar : {false, true}) {
    for (const bool listVar : {false, true}) {
      PropagatorSettings settings;
      settings.setVar = setVar;
      settings.listVar = listVar;
      const auto kernel = kernelOf(shapesRows(), {}, settings);
      EXPECT_EQ(dynamic_cast<const SetVarPropagator*>(kernel->propagator(kS)) != nullptr, setVar);
      EXPECT_EQ(dynamic_cast<const ListVarPropagator*>(kernel->propagator(kL)) != nullptr, listVar);
      // Only the two decisions own a propagator here; the slots of constants, arrays and queries
      // stay null.
      for (NodeIndex n = 2; n < kernel->nbNodes; ++n) EXPECT_EQ(kernel->propagator(n), nullptr) << n;
    }
  }
}

TEST(CollectionVarPropagatorTest, ABuilderReplacesThePropagatorInTheSlot) {
  auto kernel = kernelOf(shapesRows(), {});
  // A weak pointer watches the old propagator without keeping it alive. The check that it has not
  // expired yet gives the later one its meaning.
  const std::weak_ptr<NodePropagator> old = kernel->propagators[kS];
  ASSERT_FALSE(old.expired());
  PropagatorSettings settings;
  settings.collectionCount = false;
  kernel->addSetVarPropagators(settings);
  // Expired means that the builder dropped the old object instead of keeping it next to the new
  // one, where parents could have been marked twice.
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(propagatorOf(*kernel, kS)->countParent(), -1);
  // Rebuilding the set propagators leaves the list's alone: it still tracks its count parent
  // although the new settings turn count off.
  EXPECT_EQ(propagatorOf(*kernel, kL)->countParent(), 29);
}

// S over [0, 1000) with contains(S, c) for c = 0 .. 999 (node 1001 + c), a
// second contains(S, 5) (2001) and count(S) (2002), all in the objective.
constexpr std::uint32_t kN = 1000;
// Node 0 is the set and nodes 1 to 1000 are the constants, so contains(S, 0) is node 1001 and
// contains(S, 999) is node 2000.
constexpr NodeIndex kContains0 = kN + 1;
constexpr NodeIndex kSecondContains5 = 2 * kN + 1;
constexpr NodeIndex kCount = 2 * kN + 2;
std::unique_ptr<KernelDag> thousandContains() {
  std::vector<Row> rows = {setRow(kS, kN)};
  for (std::uint32_t c = 0; c < kN; ++c) rows.push_back(constantRow(c));
  // The constant c is node 1 + c because the set takes node 0.
  for (std::uint32_t c = 0; c < kN; ++c) rows.push_back(queryRow(kind::kContains, {kS, 1 + c}));
  rows.push_back(queryRow(kind::kContains, {kS, 1 + 5}));
  rows.push_back(queryRow(kind::kCount, {kS}));
  Nodes parents;
  for (NodeIndex p = kContains0; p <= kCount; ++p) parents.push_back(p);
  // The sum comes last, as node 2003, and is the only objective, so every parent has to be
  // evaluated at its level.
  rows.push_back(sumRow(parents));
  return kernelOf(rows, {static_cast<NodeIndex>(rows.size() - 1)});
}

TEST(CollectionVarPropagatorTest, AChangedValueMarksOnlyItsParentsAndTheGenericOnes) {
  const auto kernel = thousandContains();
  // Node 1006 already holds the slot of value 5, which leaves the second contains(S, 5) as the
  // only generic parent among 1002.
  EXPECT_EQ(kernel->propagator(kS)->genericParents(), Nodes{kSecondContains5});
  const auto dag = contextOf(*kernel);
  Nodes parents;
  for (NodeIndex p = kContains0; p <= kCount; ++p) parents.push_back(p);

  struct Step {
    const char* name;
    // Edits of one step are evaluated together, so the propagator sees their net effect.
    std::vector<std::pair<bool, double>> edits;  // (add, value)
    Nodes dirty;
    double contains5;
    double count;
  };
  // The steps share one context and each is committed, so the set carries over: {5}, {5, 7}, {5,
  // 7}, {0, 5, 999}, {0, 6, 999}. In the last step one value leaves and one enters, the size stays
  // 3, and count is not marked. The generic parent is dirty in each step, even in those that leave
  // 5 alone.
  const Step steps[] = {
      {"add 5", {{true, 5}}, {kContains0 + 5, kSecondContains5, kCount}, 1, 1},
      {"add 7", {{true, 7}}, {kContains0 + 7, kSecondContains5, kCount}, 1, 2},
      // Toggled back: the value's parents are left alone, the size is the same.
      {"add 9, remove 9", {{true, 9}, {false, 9}}, {kSecondContains5}, 1, 2},
      {"add 0 and 999, remove 7", {{true, 0}, {true, 999}, {false, 7}},
       {kContains0, kContains0 + 7, kContains0 + 999, kSecondContains5, kCount}, 1, 3},
      {"remove 5, add 6", {{false, 5}, {true, 6}}, {kContains0 + 5, kContains0 + 6, kSecondContains5}, 0, 3},
  };
  for (const Step& s : steps) {
    for (const auto& [add, v] : s.edits) {
      // The call must report a real change; an edit that did nothing would make the expected dirty
      // list meaningless.
      ASSERT_TRUE(add ? dag->addSetElement(kS, v) : dag->removeSetElement(kS, v)) << s.name;
    }
    ASSERT_TRUE(dag->evaluateUpToLevel({1, false})) << s.name;
    EXPECT_EQ(dirtyAmong(*dag, parents), s.dirty) << s.name;
    EXPECT_EQ(dag->tValue(kContains0 + 5), s.contains5) << s.name;
    // The generic parent has to agree with the tracked one, though it is marked by another path.
    EXPECT_EQ(dag->tValue(kSecondContains5), s.contains5) << s.name;
    EXPECT_EQ(dag->tValue(kCount), s.count) << s.name;
    dag->commit();
    // Looks at all parents, not just the dirty ones. A parent wrongly left unmarked would still
    // hold its old value, and this is where it would show.
    for (NodeIndex p : parents) EXPECT_TRUE(dag->handler(p).isCorrectlyCommitted(*dag, p)) << s.name << " " << p;
  }
}

// L over [0, 10): at(L, i) (node 11 + i), index_of(L, v) (21 + v),
// contains(L, v) (31 + v), count(L) (41), all in the objective.
constexpr NodeIndex kAt0 = 11;
constexpr NodeIndex kIndexOf0 = 21;
constexpr NodeIndex kListContains0 = 31;
constexpr NodeIndex kListCount = 41;
std::unique_ptr<KernelDag> listParents() {
  std::vector<Row> rows = {listRow(0, 10)};
  for (int v = 0; v < 10; ++v) rows.push_back(constantRow(v));
  // The order of kinds fixes the node numbers: at from 11, index_of from 21, contains from 31.
  // Changing it means changing the constants above.
  for (NodeKind k : {kind::kAt, kind::kIndexOf, kind::kContains}) {
    for (NodeIndex v = 0; v < 10; ++v) rows.push_back(queryRow(k, {0, 1 + v}));
  }
  rows.push_back(queryRow(kind::kCount, {0}));
  Nodes parents;
  for (NodeIndex p = kAt0; p <= kListCount; ++p) parents.push_back(p);
  rows.push_back(sumRow(parents));
  return kernelOf(rows, {static_cast<NodeIndex>(rows.size() - 1)});
}

// Follows the rule of at(): a position past the end has no element and reads as NaN.
double elementOrNaN(const std::vector<std::int64_t>& list, std::size_t i) {
  return i < list.size() ? static_cast<double>(list[i]) : std::numeric_limits<double>::quiet_NaN();
}

// A changed position marks its at parent, and both its old and its new value mark their index_of
// and contains parents. Count is marked only when the length changes. Writing 5 over 7 and 6 over
// 9 thus marks two at parents and two parents for each of 5, 6, 7 and 9, ten in all. A swap marks
// the contains parents of both values too, although neither leaves the list.
TEST(CollectionVarPropagatorTest, AListChangeMarksThePositionsAndTheValuesThatLeftAndEntered) {
  struct Edit {
    // Set writes b at position a, Truncate makes the length a and ignores b, and Swap exchanges
    // positions a and b.
    enum { Set, Truncate, Swap } op;
    std::uint32_t a;
    double b;
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::int64_t> after;
    // The smallest int64 stands for a position that had no committed element, as when the list
    // grows.
    std::vector<std::pair<std::int64_t, std::int64_t>> changes;  // (position, previous value)
    Nodes dirty;
  };
  // At 2 the list held 7 and at 4 it held 9.
  const Case cases[] = {
      {"write 5 at 2 and 6 at 4",
       {{Edit::Set, 2, 5}, {Edit::Set, 4, 6}},
       {0, 1, 5, 3, 6},
       {{2, 7}, {4, 9}},
       {kAt0 + 2, kAt0 + 4, kIndexOf0 + 5, kIndexOf0 + 6, kIndexOf0 + 7, kIndexOf0 + 9, kListContains0 + 5,
        kListContains0 + 6, kListContains0 + 7, kListContains0 + 9}},
      {"swap 2 and 4", {{Edit::Swap, 2, 4}}, {0, 1, 9, 3, 7}, {{2, 7}, {4, 9}},
       {kAt0 + 2, kAt0 + 4, kIndexOf0 + 7, kIndexOf0 + 9, kListContains0 + 7, kListContains0 + 9}},
      {"cut to 3",
       {{Edit::Truncate, 3, 0}},
       {0, 1, 7},
       {{3, 3}, {4, 9}},
       {kAt0 + 3, kAt0 + 4, kIndexOf0 + 3, kIndexOf0 + 9, kListContains0 + 3, kListContains0 + 9, kListCount}},
      {"grow by 8",
       {{Edit::Truncate, 6, 0}, {Edit::Set, 5, 8}},
       {0, 1, 7, 3, 9, 8},
       {{5, std::numeric_limits<std::int64_t>::min()}},
       {kAt0 + 5, kIndexOf0 + 8, kListContains0 + 8, kListCount}},
      // Back to the committed list: no change is left, nothing is marked.
      {"write 5 at 2, then 7 again", {{Edit::Set, 2, 5}, {Edit::Set, 2, 7}}, {0, 1, 7, 3, 9}, {}, {}},
  };
  for (const Case& c : cases) {
    // Each case gets a new kernel and context, so all of them start from the same committed list.
    const auto kernel = listParents();
    const auto dag = contextOf(*kernel);
    const std::vector<std::int64_t> before = {0, 1, 7, 3, 9};
    // The list starts empty, so this call lengthens it to five positions before they are written.
    // The commit below makes [0, 1, 7, 3, 9] the state that changes are measured against.
    ASSERT_TRUE(dag->truncateList(0, 5));
    for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(dag->setListElement(0, i, static_cast<double>(before[i])));
    dag->commit();

    for (const Edit& e : c.edits) {
      const bool changed = e.op == Edit::Set        ? dag->setListElement(0, e.a, e.b)
                           : e.op == Edit::Truncate ? dag->truncateList(0, e.a)
                                                    : dag->swapListElements(0, e.a, static_cast<std::uint32_t>(e.b));
      ASSERT_TRUE(changed) << c.name;
    }
    const auto& list = static_cast<const NodeListVar&>(dag->handler(0));
    std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    for (const ListChangeEntry& e : list.changes()) {
      const double previous = list.committedElementAt(e.position);
      // previous == previous fails only for NaN. It has to be tested first, since converting NaN
      // to an integer is undefined.
      changes.emplace_back(e.position, previous == previous ? static_cast<std::int64_t>(previous)
                                                            : std::numeric_limits<std::int64_t>::min());
    }
    // The test fixes which positions changed, not the order in which the list reports them.
    std::sort(changes.begin(), changes.end());
    ASSERT_EQ(changes, c.changes) << c.name;

    ASSERT_TRUE(dag->evaluateUpToLevel({1, false})) << c.name;
    Nodes parents;
    for (NodeIndex p = kAt0; p <= kListCount; ++p) parents.push_back(p);
    // In the last case no entry is left after 7 is written back, so even the edited position's
    // parent stays unmarked.
    EXPECT_EQ(dirtyAmong(*dag, parents), c.dirty) << c.name;
    dag->commit();
    // Runs over all ten positions and values, so parents that were not marked are checked against
    // the final list as well.
    for (std::uint32_t i = 0; i < 10; ++i) {
      const double at = dag->value(kAt0 + i);
      const double want = elementOrNaN(c.after, i);
      // NaN never equals itself, so two NaN values are accepted through their self-inequality.
      EXPECT_TRUE(at == want || (at != at && want != want)) << c.name << " at " << i << ": " << at;
      const auto where = std::find(c.after.begin(), c.after.end(), std::int64_t{i});
      // As values in the list are distinct, the first match is the only one; -1 stands for an
      // absent value.
      EXPECT_EQ(dag->value(kIndexOf0 + i), where == c.after.end() ? -1.0 : double(where - c.after.begin()))
          << c.name << " " << i;
      EXPECT_EQ(dag->value(kListContains0 + i), where == c.after.end() ? 0 : 1) << c.name << " " << i;
    }
    EXPECT_EQ(dag->value(kListCount), static_cast<double>(c.after.size())) << c.name;
  }
}

// S over [0, 10): contains(S, 3) a constraint (level 0), contains(S, 4) in
// the second objective only (level 2), and optionally a second
// contains(S, 4), generic, at level 2 as well.
TEST(CollectionVarPropagatorTest, AParentAboveTheWindowIsMarkedWhenTheEngineReachesItsLevel) {
  struct Case {
    const char* name;
    // Adds node 7, a generic parent at level 2. A generic parent is marked whichever value
    // changed, so adding 3 alone is then enough to leave work for the higher level.
    bool secondParent;
    std::vector<double> added;
    Nodes dirtyAtLevel0;
    bool pendingAfterLevel0;
    Nodes dirtyAtLevel2;
  };
  const Case cases[] = {
      {"3 only", false, {3}, {3}, false, {3}},
      {"4 only", false, {4}, {}, true, {4}},
      {"3 and 4", false, {3, 4}, {3}, true, {3, 4}},
      {"3, generic parent above", true, {3}, {3}, true, {3, 7}},
      {"4, generic parent above", true, {4}, {}, true, {4, 7}},
  };
  for (const Case& c : cases) {
    // Node numbers follow the rows: contains(S, 3) is 3, contains(S, 4) is 4, and their sums are 5
    // and 6.
    std::vector<Row> rows = {setRow(kS, 10),
                             constantRow(3),
                             constantRow(4),
                             queryRow(kind::kContains, {kS, 1}, true),
                             queryRow(kind::kContains, {kS, 2}),
                             sumRow({3}),
                             sumRow({4})};
    if (c.secondParent) {
      rows.push_back(queryRow(kind::kContains, {kS, 2}));
      // The extra row goes at the end so that nodes 0 to 6 keep their numbers in both variants.
      // The sum is therefore linked afterwards and has a child with a higher index than its own.
      rows[6].children.push_back(7);
    }
    const auto kernel = kernelOf(rows, {5, 6});
    // The expected lists rest on these levels; if the priorities came out otherwise, the checks
    // below would test nothing useful.
    ASSERT_EQ(kernel->priority[3], 0u);
    ASSERT_EQ(kernel->priority[4], 2u);
    const auto dag = contextOf(*kernel);
    const Nodes parents = c.secondParent ? Nodes{3, 4, 7} : Nodes{3, 4};
    for (double v : c.added) ASSERT_TRUE(dag->addSetElement(kS, v));

    // Opens the window to level 0 only. With 4 alone added, no parent is marked yet, and the
    // decision must remain pending or contains(S, 4) would be missed later.
    dag->evaluateUpToLevel({0, false});
    EXPECT_EQ(dirtyAmong(*dag, parents), c.dirtyAtLevel0) << c.name;
    // contains(S, 3) waits for its objective's level as well.
    const Nodes& pending = dag->commitEngine().pendingPropagations();
    // The comparison is with exactly one, so it also rules out a decision that is queued twice.
    EXPECT_EQ(std::count(pending.begin(), pending.end(), kS), c.pendingAfterLevel0 ? 1 : 0) << c.name;

    ASSERT_TRUE(dag->evaluateUpToLevel({2, false})) << c.name;
    // Marks add up over the two evaluations: node 3, marked at level 0, is still dirty here next
    // to the parents reached at level 2.
    EXPECT_EQ(dirtyAmong(*dag, parents), c.dirtyAtLevel2) << c.name;
    EXPECT_TRUE(dag->commitEngine().pendingPropagations().empty()) << c.name;
    const bool has4 = std::find(c.added.begin(), c.added.end(), 4) != c.added.end();
    EXPECT_EQ(dag->tValue(4), has4 ? 1 : 0) << c.name;
    // With the second parent the sum reads contains(S, 4) twice, so it is 2 when 4 is in the set
    // and 0 when it is not.
    EXPECT_EQ(dag->tValue(6), (has4 ? 1 : 0) * (c.secondParent ? 2 : 1)) << c.name;
    dag->commit();
    EXPECT_EQ(dag->value(3), std::find(c.added.begin(), c.added.end(), 3) != c.added.end() ? 1 : 0) << c.name;
  }
}

}  // namespace collection_var_propagator_test
}  // namespace vorlan
