/*
 * Builds small graphs by hand in which a precedence between two tasks depends on where their items
 * lie, and checks how SCondenser turns them into interval precedences. The usual path posts the
 * root as a constraint, runs one detection pass on a condenser, then reads back cpNodes, the keys
 * in intervalVars and isCondensed(root). A recognised root becomes precedences on optional task
 * copies, keyed by task, collection and item, so the condition turns into the presence of the
 * copies. Copies and exclusions made on the condenser before the pass change its outcome. The last
 * test goes through run() and the translator instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "SPrecedenceGraphs.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/precedences/SPrecedences.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace scollection_precedences_test {

using namespace precedence_graphs;

constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();

// Task t1 is item 1 of family f1, task t2 item 2 of family f2 (f1 itself
// when lists2 < 0); both tasks are never absent.
struct Resources {
  PDag dag;
  PNode f1, f2, t1, t2, g1, g2;

  // The arguments are the numbers of collections in the families. A negative lists2 makes f2 the
  // very node f1, so both finds search the same collections; zero would create a second family
  // without members.
  Resources(std::int64_t lists1, std::int64_t lists2) {
    f1 = family(dag, lists1, 4);
    f2 = lists2 < 0 ? f1 : family(dag, lists2, 4);
    t1 = interval(dag, false);
    t2 = interval(dag, false);
    g1 = node(dag, kind::kFind, subvalue::kInt, {f1, dag.addIntConstant(1)}, {-1, 10});
    g2 = node(dag, kind::kFind, subvalue::kInt, {f2, dag.addIntConstant(2)}, {-1, 10});
  }
  PNode same() { return boolNode(dag, kind::kEq, {g1, g2}); }
  PNode one() { return dag.addIntConstant(1); }
  // If both items lie at the same position of their families, q must hold; otherwise the value is
  // the constant 1, which satisfies a posted root whatever q is.
  PNode ifSame(PNode q) { return node(dag, kind::kIf, subvalue::kBool, {same(), q, one()}, {0, 1}); }
};

// The pointers are borrowed from condenser.cpNodes and are valid only while the condenser lives. A
// node of another type fails the test but is left out of the result, so callers can dereference
// what they get.
std::vector<const CPNodePrecedenceCt*> precedences(const SCondenser& condenser) {
  std::vector<const CPNodePrecedenceCt*> out;
  for (const auto& cp : condenser.cpNodes) {
    const auto* p = dynamic_cast<const CPNodePrecedenceCt*>(cp.get());
    EXPECT_NE(p, nullptr);
    if (p != nullptr) out.push_back(p);
  }
  return out;
}

TEST(SCollectionPrecedencesTest, EveryShapeOfTheSharedCollectionConditionGivesOnePrecedencePerCommonCollection) {
  enum RootShape { OrNe, OrNotEq, IfEq, IfNe, GeqImplied, LeqImplied, IfEqOneOperandOr };
  for (const RootShape shape : {OrNe, OrNotEq, IfEq, IfNe, GeqImplied, LeqImplied, IfEqOneOperandOr}) {
    // The families have 3 and 5 collections, so the items can share positions 0, 1 and 2 and three
    // precedences are expected. Positions 3 and 4 exist in f2 alone and give nothing.
    Resources r(3, 5);
    // end(t1) + 2 <= start(t2).
    const PNode q = precedence(r.dag, r.t1, r.t2, Form{Shape::Shifted, false, false, false, true, 2});
    // The operands are g2, g1, the reverse of same(), so the shapes built on it also check that
    // the order of the two finds does not matter.
    const PNode ne = boolNode(r.dag, kind::kNeq, {r.g2, r.g1});
    PNode root;
    switch (shape) {
      case OrNe: root = boolNode(r.dag, kind::kOr, {ne, q}); break;
      case OrNotEq: root = boolNode(r.dag, kind::kOr, {boolNode(r.dag, kind::kNot, {r.same()}), q}); break;
      case IfEq: root = r.ifSame(q); break;
      case IfNe: root = node(r.dag, kind::kIf, subvalue::kBool, {ne, r.one(), q}, {0, 1}); break;
      // Booleans count as 0 and 1, so q >= same is an implication: same = 1 forces q = 1, and same
      // = 0 leaves q free. The next case writes it from the other side.
      case GeqImplied: root = boolNode(r.dag, kind::kGeq, {q, r.same()}); break;
      case LeqImplied: root = boolNode(r.dag, kind::kLeq, {r.same(), q}); break;
      // An or over one operand has that operand's value, so the pass must look through it to find
      // the precedence.
      case IfEqOneOperandOr: root = r.ifSame(boolNode(r.dag, kind::kOr, {q})); break;
    }
    r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    condenser.detectSameCollectionPrecedences();
    EXPECT_TRUE(condenser.isCondensed(root)) << shape;
    const std::vector<const CPNodePrecedenceCt*> nodes = precedences(condenser);
    ASSERT_EQ(nodes.size(), 3u) << shape;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const CPNodePrecedenceCt& p = *nodes[i];
      EXPECT_EQ(p.kind(), 5);
      const SCondenser::VarKey first = condenser.intervalVars[p.firstInterval].key;
      const SCondenser::VarKey second = condenser.intervalVars[p.secondInterval].key;
      // The searches may be named in either order; both copies are present
      // exactly when the items share collection i either way.
      const bool straight = first == SCondenser::VarKey(r.t1, r.f1.operand(i), 1) &&
                            second == SCondenser::VarKey(r.t2, r.f2.operand(i), 2);
      const bool crossed = first == SCondenser::VarKey(r.t1, r.f2.operand(i), 2) &&
                           second == SCondenser::VarKey(r.t2, r.f1.operand(i), 1);
      EXPECT_TRUE(straight || crossed) << shape << " " << SCondenser::varKeyToString(first) << " "
                                       << SCondenser::varKeyToString(second);
      // The delay runs from the end of the first interval to the start of the second, so end(t1) +
      // 2 <= start(t2) becomes the range [2, kInf] in each shared collection.
      EXPECT_FALSE(p.firstIsStart());
      EXPECT_TRUE(p.secondIsStart());
      EXPECT_EQ(p.delayRange, (Int64Interval{2, kInf})) << shape;
    }
  }
}

// Each row breaks one requirement and meets the others, so a failure points at that requirement. A
// declined root must leave no node behind and must not be marked as condensed.
TEST(SCollectionPrecedencesTest, SharedCollectionRootsThatAreNotRecognised) {
  struct Row {
    const char* label;
    bool constraint;
    bool optionalTask;
    bool reversedOr;  // or(q, ne): the condition must come first
  };
  const Row rows[] = {
      {"a root that need not hold", false, false, false},
      {"an optional task", true, true, false},
      {"the precedence before the condition", true, false, true},
  };
  for (const Row& row : rows) {
    Resources r(2, -1);
    // The replacement comes before q is built, so the precedence is over the optional task;
    // changing t1 later would leave q on the original interval.
    if (row.optionalTask) r.t1 = interval(r.dag, true);
    const PNode q = precedence(r.dag, r.t1, r.t2, Form{});
    const PNode ne = boolNode(r.dag, kind::kNeq, {r.g1, r.g2});
    const PNode root = row.reversedOr ? boolNode(r.dag, kind::kOr, {q, ne}) : r.ifSame(q);
    if (row.constraint) r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    condenser.detectSameCollectionPrecedences();
    EXPECT_TRUE(condenser.cpNodes.empty()) << row.label;
    EXPECT_FALSE(condenser.isCondensed(root)) << row.label;
  }
}

// The families have min(0, 3) = 0 positions in common, so the items cannot meet and q need not be
// enforced. The root is satisfied by that alone, which is why it counts as condensed although no
// node stands for it.
TEST(SCollectionPrecedencesTest, AFamilyWithoutCollectionGivesNoNodeButTheRootIsCondensed) {
  Resources r(0, 3);
  const PNode root = r.ifSame(precedence(r.dag, r.t1, r.t2, Form{}));
  r.dag.addConstraint(root);
  SCondenser condenser(r.dag, {});
  condenser.detectSameCollectionPrecedences();
  EXPECT_TRUE(condenser.cpNodes.empty());
  EXPECT_TRUE(condenser.isCondensed(root));
}

// The delay is table[find(F, 2)]. Under the condition both finds give the same i, so the delay in
// collection i is table[i]: {4, 0, 7} gives the ranges [4, kInf], [0, kInf] and [7, kInf]. One
// missing or infinite entry makes the pass decline the whole root instead of posting the
// collections that would work.
TEST(SCollectionPrecedencesTest, ASetupTableIndexedByTheCollectionGivesOneRangePerCollection) {
  struct Row {
    const char* label;
    std::vector<std::int64_t> table;
    bool condensed;
    std::vector<std::int64_t> delays;
  };
  const Row rows[] = {
      {"one setup per collection", {4, 0, 7}, true, {4, 0, 7}},
      {"a table shorter than the family", {4, 0}, false, {}},
      {"an infinite setup", {4, kInf, 7}, false, {}},
  };
  for (const Row& row : rows) {
    Resources r(3, -1);
    const PNode table = r.dag.addNode(kind::kConstArray, subvalue::kInt);
    // The table stores doubles. A direct conversion of kInf would give a large finite number, so
    // the infinite entry is passed as HUGE_VAL.
    for (const std::int64_t v : row.table) table.addCoefficient(v == kInf ? HUGE_VAL : double(v));
    const PNode setup = node(r.dag, kind::kAt, subvalue::kInt, {table, r.g2}, {-1e9, 1e9});
    const PNode shifted = sum(r.dag, {endOf(r.dag, r.t1), setup}, 0);
    const PNode q = boolNode(r.dag, kind::kLeq, {shifted, startOf(r.dag, r.t2)});
    const PNode root = r.ifSame(q);
    r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    condenser.detectSameCollectionPrecedences();
    EXPECT_EQ(condenser.isCondensed(root), row.condensed) << row.label;
    const std::vector<const CPNodePrecedenceCt*> nodes = precedences(condenser);
    ASSERT_EQ(nodes.size(), row.delays.size()) << row.label;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_FALSE(nodes[i]->firstIsStart());
      EXPECT_TRUE(nodes[i]->secondIsStart());
      EXPECT_EQ(nodes[i]->delayRange, (Int64Interval{row.delays[i], kInf})) << row.label << " " << i;
      EXPECT_EQ(condenser.intervalVars[nodes[i]->firstInterval].key,
                SCondenser::VarKey(r.t1, r.f1.operand(static_cast<std::uint32_t>(i)), 1));
    }
  }
}

// Both ways to name the copies mean the same, so the pair with more copies already made is
// expected, and the straight pair when the counts are equal. In the third row one crossed copy
// stands against no straight one and crossed wins; in the last it is 1 against 1 and straight
// wins.
TEST(SCollectionPrecedencesTest, CopiesCreatedEarlierDecideBetweenTheStraightAndTheCrossedKeys) {
  struct Row {
    const char* label;
    bool crossedT2, crossedT1, straightT1;
    bool expectCrossed;
  };
  const Row rows[] = {
      {"no copy yet", false, false, false, false},
      {"both crossed copies exist", true, true, false, true},
      {"one crossed copy exists", true, false, false, true},
      {"a tie", true, false, true, false},
  };
  for (const Row& row : rows) {
    Resources r(2, 2);
    const PNode root = r.ifSame(precedence(r.dag, r.t1, r.t2, Form{}));
    r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    for (std::uint32_t i = 0; i < 2; ++i) {
      // These calls are made for their effect, the copy they leave in intervalVars, and must
      // precede the detection, which chooses by what exists.
      if (row.crossedT2) condenser.intervalVarOf(SCondenser::VarKey(r.t2, r.f1.operand(i), 1));
      if (row.crossedT1) condenser.intervalVarOf(SCondenser::VarKey(r.t1, r.f2.operand(i), 2));
      if (row.straightT1) condenser.intervalVarOf(SCondenser::VarKey(r.t1, r.f1.operand(i), 1));
    }
    condenser.detectSameCollectionPrecedences();
    const std::vector<const CPNodePrecedenceCt*> nodes = precedences(condenser);
    ASSERT_EQ(nodes.size(), 2u) << row.label;
    for (std::uint32_t i = 0; i < 2; ++i) {
      const SCondenser::VarKey first = condenser.intervalVars[nodes[i]->firstInterval].key;
      const SCondenser::VarKey second = condenser.intervalVars[nodes[i]->secondInterval].key;
      if (row.expectCrossed) {
        EXPECT_EQ(first, SCondenser::VarKey(r.t1, r.f2.operand(i), 2)) << row.label;
        EXPECT_EQ(second, SCondenser::VarKey(r.t2, r.f1.operand(i), 1)) << row.label;
      } else {
        EXPECT_EQ(first, SCondenser::VarKey(r.t1, r.f1.operand(i), 1)) << row.label;
        EXPECT_EQ(second, SCondenser::VarKey(r.t2, r.f2.operand(i), 2)) << row.label;
      }
    }
  }
}

TEST(SCollectionPrecedencesTest, ACollectionWhoseCopyIsAbsentGetsNoNode) {
  Resources r(2, -1);
  const PNode root = r.ifSame(precedence(r.dag, r.t1, r.t2, Form{}));
  r.dag.addConstraint(root);
  SCondenser condenser(r.dag, {});
  // Item 1 can never be in the first collection.
  condenser.collectionVarOf(r.f1.operand(0)).exclude(1);
  condenser.detectSameCollectionPrecedences();
  const std::vector<const CPNodePrecedenceCt*> nodes = precedences(condenser);
  // With item 1 out of the first collection, the copy of t1 there cannot be present and a
  // precedence on it would be void. The second collection keeps its node, and the root is
  // condensed all the same.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(condenser.intervalVars[nodes[0]->firstInterval].key, SCondenser::VarKey(r.t1, r.f1.operand(1), 1));
  EXPECT_TRUE(condenser.isCondensed(root));
}

// The condition concerns one item and one collection, so one optional copy is enough: while it is
// absent the precedence does not apply, and the other interval can stay the plain task. The second
// task gets the copy by default; if the first already has one, that copy is reused and no new one
// is needed.
TEST(SCollectionPrecedencesTest, APrecedenceUnderAMembershipRestrictsOneOfTheTwoIntervals) {
  struct Row {
    const char* label;
    int condition;  // 0 contains(S, x), 1 find(F, x) == k, 2 not(contains) in an or, 3 find != k in an or
    std::int64_t position;
    bool firstCopyExists;
    bool condensed;
  };
  const Row rows[] = {
      {"contains", 0, 0, false, true},
      {"contains with the first copy made earlier", 0, 0, true, true},
      {"find == 1", 1, 1, false, true},
      {"find == 2 on two collections", 1, 2, false, false},
      {"or(not(contains), q)", 2, 0, false, true},
      {"or(q, find != 0)", 3, 0, false, true},
  };
  for (const Row& row : rows) {
    PDag dag;
    const PNode f = family(dag, 2, 5);
    const PNode t1 = interval(dag, false);
    const PNode t2 = interval(dag, false);
    const PNode x = dag.addIntConstant(3);
    // Position 2 lies outside the two collections, so that row takes collection 0 to keep the
    // operand index valid; its root tests k and does not use s.
    const PNode s = f.operand(row.position < 2 ? static_cast<std::uint32_t>(row.position) : 0);
    const PNode g = node(dag, kind::kFind, subvalue::kInt, {f, x}, {-1, 10});
    const PNode k = dag.addIntConstant(row.position);
    // start(t2) - start(t1) >= 4 as a bound on the difference.
    const PNode q = boolNode(dag, kind::kGeq, {difference(dag, startOf(dag, t2), startOf(dag, t1), 0, true),
                                               dag.addIntConstant(4)});
    const PNode contains = boolNode(dag, kind::kContains, {s, x});
    PNode root;
    switch (row.condition) {
      case 0: root = node(dag, kind::kIf, subvalue::kBool, {contains, q, dag.addIntConstant(1)}, {0, 1}); break;
      case 1:
        root = node(dag, kind::kIf, subvalue::kBool, {boolNode(dag, kind::kEq, {g, k}), q, dag.addIntConstant(1)},
                    {0, 1});
        break;
      case 2: root = boolNode(dag, kind::kOr, {boolNode(dag, kind::kNot, {contains}), q}); break;
      // Here the precedence comes before the condition and the constant before the find. Both
      // orders are accepted by this pass, whereas the shared-collection pass declines or(q, ne).
      case 3: root = boolNode(dag, kind::kOr, {q, boolNode(dag, kind::kNeq, {k, g})}); break;
    }
    dag.addConstraint(root);
    SCondenser condenser(dag, {});
    if (row.firstCopyExists) condenser.intervalVarOf(SCondenser::VarKey(t1, s, 3));
    condenser.detectMembershipPrecedences();
    EXPECT_EQ(condenser.isCondensed(root), row.condensed) << row.label;
    const std::vector<const CPNodePrecedenceCt*> nodes = precedences(condenser);
    if (!row.condensed) {
      EXPECT_TRUE(nodes.empty()) << row.label;
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u) << row.label;
    const SCondenser::VarKey first = condenser.intervalVars[nodes[0]->firstInterval].key;
    const SCondenser::VarKey second = condenser.intervalVars[nodes[0]->secondInterval].key;
    EXPECT_EQ(first, row.firstCopyExists ? SCondenser::VarKey(t1, s, 3) : SCondenser::VarKey(t1)) << row.label;
    EXPECT_EQ(second, row.firstCopyExists ? SCondenser::VarKey(t2) : SCondenser::VarKey(t2, s, 3)) << row.label;
    EXPECT_TRUE(nodes[0]->firstIsStart());
    EXPECT_TRUE(nodes[0]->secondIsStart());
    EXPECT_EQ(nodes[0]->delayRange, (Int64Interval{4, kInf})) << row.label;
  }
}

TEST(SCollectionPrecedencesTest, TheRestrictedCopiesTranslateWithTheRestOfTheModel) {
  for (const bool sameCollection : {true, false}) {
    Resources r(2, -1);
    const PNode q = precedence(r.dag, r.t1, r.t2, Form{Shape::Shifted, false, false, false, true, 3});
    const PNode root = sameCollection
                           ? r.ifSame(q)
                           : node(r.dag, kind::kIf, subvalue::kBool,
                                  {boolNode(r.dag, kind::kContains, {r.f1.operand(1), r.dag.addIntConstant(1)}), q,
                                   r.one()},
                                  {0, 1});
    r.dag.addConstraint(root);
    SCondenser condenser(r.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_TRUE(condenser.isCondensed(root)) << sameCollection;
    EXPECT_EQ(precedences(condenser).size(), sameCollection ? 2u : 1u);
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    // Only the condensed nodes and the links of the copies are translated:
    // the hand-built graph's other nodes carry no marks.
    for (std::uint32_t i = 0; i < r.dag.nodeCount(); ++i) r.dag.setRestrictionMarks(i, 0);
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    EXPECT_TRUE(translator.succeeded) << sameCollection;
    // Every precedence has both its engine intervals.
    for (const CPNodePrecedenceCt* p : precedences(condenser)) {
      EXPECT_NE(translator.intervalVarOf(p->firstInterval), nullptr);
      EXPECT_NE(translator.intervalVarOf(p->secondInterval), nullptr);
    }
    // The flags are read after close(), so an inconsistency raised while closing would be seen
    // too.
    model->close();
    EXPECT_EQ(model->rootFlags & SModel::kRootInconsistent, 0) << sameCollection;
  }
}

}  // namespace scollection_precedences_test
}  // namespace vorlan
