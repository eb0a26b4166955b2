/*
 * Checks the node that watches several sets and lists over the same values and keeps, for each
 * value, how many members hold it and which member owns it, along with totals of over-covered and
 * uncovered values. Tests edit the members, evaluate to get the tentative state, then commit or
 * roll back. The expected state is recomputed from plain member contents by expectedOf and
 * compared by differenceFrom, in either the tentative or the committed view. The last test repeats
 * this cycle over random families and moves.
 */
#include "localsearch/kernel/collections/NodeCollectionFamily.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/FamilyModel.h"
#include "localsearch/kernel/solution/ValueSource.h"

namespace vorlan::node_collection_family_test {

using namespace testing_family;

// What a family should hold for the given member contents over n values.
struct Expected {
  // Indexed by value: the number of members that hold it.
  std::vector<std::int32_t> counts;
  // Indexed by value: the smallest position of a member holding it, or -1 when there is none.
  std::vector<std::int32_t> owners;
  // Counts values, not surplus copies: a value held by three members adds 1.
  std::int32_t overCovered = 0;
  std::int32_t uncovered = 0;
};

// Recomputes everything from scratch, independently of the node's incremental updates. For {{0,
// 1}, {1}} over 3 values the counts are 1, 2, 0 and the owners 0, 0, -1, with one value
// over-covered and one uncovered.
Expected expectedOf(const std::vector<std::vector<std::int64_t>>& members, std::uint32_t n) {
  Expected e;
  e.counts.assign(n, 0);
  e.owners.assign(n, -1);
  for (std::size_t j = 0; j < members.size(); ++j) {
    for (std::int64_t v : members[j]) {
      // Must come before the indexing below; a value outside 0 .. n - 1 belongs to no counter.
      if (v < 0 || v >= static_cast<std::int64_t>(n)) continue;
      ++e.counts[v];
      // Members are visited in rising position, so the first one to claim a value is the smallest,
      // and later holders leave it alone.
      if (e.owners[v] == -1) e.owners[v] = static_cast<std::int32_t>(j);
    }
  }
  for (std::int32_t c : e.counts) {
    e.overCovered += c > 1 ? 1 : 0;
    e.uncovered += c < 1 ? 1 : 0;
  }
  return e;
}

// The first difference between the family's tentative (or committed)
// state and the expected one, or "".
std::string differenceFrom(const NodeCollectionFamily& f, const Expected& e, bool tentative) {
  // Differences are gathered in one text, so that a failing test shows how counts, owners and
  // totals disagree together.
  std::ostringstream os;
  // The expected state must have been built for the same number of values, since its vectors are
  // indexed up to this size.
  const std::uint32_t n = f.domainSize();
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::int32_t count = tentative ? f.tentativeCount(v) : f.committedCount(v);
    const std::int32_t owner = tentative ? f.tentativeOwnerOf(v) : f.ownerOf(v);
    if (count != e.counts[v]) os << "count of " << v << " is " << count << ", expected " << e.counts[v] << "; ";
    if (owner != e.owners[v]) os << "owner of " << v << " is " << owner << ", expected " << e.owners[v] << "; ";
    // The set of uncovered values is compared in the committed view only. This membership test and
    // the size test at the end together prove that it holds exactly the values with count 0.
    if (!tentative && f.uncoveredValues().contains(v) != (e.counts[v] == 0)) os << "uncovered set at " << v << "; ";
  }
  const std::int32_t over = tentative ? f.tentativeOverCovered() : f.committedOverCovered();
  const std::int32_t under = tentative ? f.tentativeUncovered() : f.committedUncovered();
  const std::int32_t violations = tentative ? f.tentativeViolations() : f.committedViolations();
  if (over != e.overCovered) os << "over-covered " << over << ", expected " << e.overCovered << "; ";
  if (under != e.uncovered) os << "uncovered " << under << ", expected " << e.uncovered << "; ";
  // The violations are the sum of the two totals, so a value adds at most 1, either as
  // over-covered or as uncovered.
  if (violations != e.overCovered + e.uncovered) os << "violations " << violations << "; ";
  if (!tentative && f.uncoveredValues().size() != static_cast<std::uint32_t>(e.uncovered)) os << "uncovered set size; ";
  return os.str();
}

// Two sets over 0 .. 2 and their family.
struct TwoSets : Model {
  // These are row positions, and so node ids. The ids of the two sets equal their positions in the
  // family, so an owner of 0 or 1 matches kFirst or kSecond.
  static constexpr NodeIndex kFirst = 0, kSecond = 1, kFamily = 2;
  TwoSets() : Model({setRow(3), setRow(3), Row{kind::kCollectionFamily, kInt, 0, 0, {kFirst, kSecond}}}) {}
  NodeCollectionFamily& family() const { return static_cast<NodeCollectionFamily&>(dag->handler(kFamily)); }
};

// Value 0 is held once, value 1 twice and value 2 not at all. That makes one over-covered and one
// uncovered value, so 2 violations. The shared value 1 belongs to the first set, the smaller
// position.
TEST(NodeCollectionFamilyTest, CountsOwnersAndCountersOfTwoSets) {
  TwoSets m;
  m.setSet(TwoSets::kFirst, {0, 1});
  m.setSet(TwoSets::kSecond, {1});
  m.dag->commit();
  NodeCollectionFamily& f = m.family();
  EXPECT_EQ(f.domainSize(), 3u);
  const std::int32_t counts[] = {1, 2, 0};
  const std::int32_t owners[] = {0, 0, -1};
  for (std::uint32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(f.committedCount(v), counts[v]) << v;
    EXPECT_EQ(f.ownerOf(v), owners[v]) << v;
  }
  // 3 is just past the last value; asking for its owner gives -1 like an uncovered value.
  EXPECT_EQ(f.ownerOf(3), -1);
  EXPECT_EQ(f.committedOverCovered(), 1);
  EXPECT_EQ(f.committedUncovered(), 1);
  EXPECT_EQ(f.committedViolations(), 2);
  ASSERT_EQ(f.uncoveredValues().size(), 1u);
  EXPECT_EQ(*f.uncoveredValues().begin(), 2u);
  EXPECT_TRUE(f.isCorrectlyCommitted(*m.dag, TwoSets::kFamily));
  // Its value: the members' node ids, in child order.
  const CollectionDataBase& view = *f.collectionView();
  EXPECT_EQ(ValueSource::collectionSize(view), 2);
  EXPECT_EQ(ValueSource::indexRange(view, 0), TwoSets::kFirst);
  EXPECT_EQ(ValueSource::indexRange(view, 1), TwoSets::kSecond);
  EXPECT_EQ(f.dimension(*m.dag, TwoSets::kFamily), 2u);
}

// When the first set drops value 1, its count falls from 2 to 1 but the count does not tell who is
// left. The node has to find the second set as the new owner, and must keep the old owner for a
// rollback.
TEST(NodeCollectionFamilyTest, AnOwnerLeavingIsReplacedBySearchAndARollbackRestoresEverything) {
  for (const bool keep : {false, true}) {
    TwoSets m;
    m.setSet(TwoSets::kFirst, {0, 1});
    m.setSet(TwoSets::kSecond, {1});
    m.dag->commit();
    NodeCollectionFamily& f = m.family();
    m.dag->removeSetElement(TwoSets::kFirst, 1);
    // Evaluation updates the tentative state only; the committed getters keep answering for the
    // state before the move.
    ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
    EXPECT_EQ(f.tentativeOwnerOf(1), 1);  // found by the search
    EXPECT_EQ(f.ownerOf(1), 0);           // committed still
    EXPECT_EQ(differenceFrom(f, expectedOf({{0}, {1}}, 3), true), "");
    // In {{0}, {1}} only value 2 is still wrong, as uncovered. The committed state also has value
    // 1 held twice.
    EXPECT_EQ(f.tentativeViolations(), 1);
    EXPECT_EQ(f.committedViolations(), 2);
    if (keep) {
      m.dag->commit();
      EXPECT_EQ(differenceFrom(f, expectedOf({{0}, {1}}, 3), false), "");
      EXPECT_EQ(f.ownerOf(1), 1);
    } else {
      m.dag->rollback();
      EXPECT_EQ(differenceFrom(f, expectedOf({{0, 1}, {1}}, 3), false), "");
      // After a rollback the tentative view must match the committed one again, or the next move
      // would build on leftovers.
      EXPECT_EQ(differenceFrom(f, expectedOf({{0, 1}, {1}}, 3), true), "");
      EXPECT_EQ(f.ownerOf(1), 0);
      EXPECT_EQ(f.tentativeOwnerOf(1), 0);
    }
    EXPECT_TRUE(f.isCorrectlyCommitted(*m.dag, TwoSets::kFamily));
  }
}

// A count alone does not settle the owner. When value 2 passes from the second set to the first,
// its count is 1 before and after, yet the owner changes from 1 to 0. The cases combine adding,
// leaving and staying at both positions, and the smallest holder must win in each.
TEST(NodeCollectionFamilyTest, OwnerChangesFollowThePositionsOfAddingAndRemovingMembers) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> first, second;          // committed
    std::vector<std::int64_t> firstNow, secondNow;    // after the move
  };
  const Case cases[] = {
      {"a smaller member adds the value", {}, {2}, {2}, {2}},
      {"a larger member adds it", {2}, {}, {2}, {2}},
      {"both add it", {}, {}, {2}, {2}},
      {"the owner leaves, no one holds it", {2}, {}, {}, {}},
      {"the owner leaves, a larger member adds it", {2}, {}, {}, {2}},
      {"the owner hands over to a smaller one", {}, {2}, {2}, {}},
      {"the second holder leaves", {2}, {2}, {2}, {}},
  };
  for (const Case& c : cases) {
    TwoSets m;
    m.setSet(TwoSets::kFirst, c.first);
    m.setSet(TwoSets::kSecond, c.second);
    m.dag->commit();
    // The new contents are assigned after the commit, so the family sees them as one move with
    // changes in up to two members.
    m.setSet(TwoSets::kFirst, c.firstNow);
    m.setSet(TwoSets::kSecond, c.secondNow);
    ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
    EXPECT_EQ(differenceFrom(m.family(), expectedOf({c.firstNow, c.secondNow}, 3), true), "") << c.what;
    m.dag->commit();
    EXPECT_EQ(differenceFrom(m.family(), expectedOf({c.firstNow, c.secondNow}, 3), false), "") << c.what;
    EXPECT_TRUE(m.family().isCorrectlyCommitted(*m.dag, TwoSets::kFamily)) << c.what;
  }
}

// With no members there is no value to cover or to count twice, so there are no violations and the
// partition above holds with value 1. Owner queries must give -1 even for value 0, as there is no
// entry to read.
TEST(NodeCollectionFamilyTest, AFamilyWithoutMembersHasNoValues) {
  Model m({Row{kind::kCollectionFamily, kInt, 0, 0, {}}, boolRow(kind::kPartition, {0})});
  auto& f = static_cast<NodeCollectionFamily&>(m.dag->handler(0));
  EXPECT_NO_THROW(f.checkChildren(*m.dag, 0));
  EXPECT_EQ(f.domainSize(), 0u);
  EXPECT_EQ(f.nbMembers(), 0u);
  EXPECT_EQ(f.committedViolations(), 0);
  EXPECT_EQ(f.ownerOf(0), -1);
  EXPECT_EQ(f.tentativeOwnerOf(0), -1);
  EXPECT_TRUE(f.hasPartitionParent());
  EXPECT_EQ(m.dag->value(1), 1);
  EXPECT_TRUE(m.dag->handler(0).isCorrectlyCommitted(*m.dag, 0));
}

// A disjoint and a cover parent are noted separately; having both does not count as having a
// partition parent.
TEST(NodeCollectionFamilyTest, ParentKindsAreNoted) {
  Model m({setRow(3), Row{kind::kCollectionFamily, kInt, 0, 0, {0}}, boolRow(kind::kDisjoint, {1}),
           boolRow(kind::kCover, {1})});
  const auto& f = static_cast<const NodeCollectionFamily&>(m.dag->handler(1));
  EXPECT_FALSE(f.hasPartitionParent());
  EXPECT_TRUE(f.hasDisjointParent());
  EXPECT_TRUE(f.hasCoverParent());
}

// Sets and lists may be mixed as long as their domain sizes agree. A range is refused although it
// has elements, because it is not a collection decision. With children of sizes 3 and 4 followed
// by an integer, the size of child 1 is reported first, so the children are checked in order and
// the first failure wins.
TEST(NodeCollectionFamilyTest, ChildChecksGiveTheirMessages) {
  // The names are positions in the rows built below; change both together.
  enum : NodeIndex { cSet3, cList3, cSet4, cList4, cInt, cRange, cFamily };
  struct Case {
    std::vector<NodeIndex> children;
    std::string message;  // "%" stands for the family's description
  };
  const Case cases[] = {
      {{}, ""},
      {{cSet3, cList3}, ""},
      {{cInt}, "Child #0 of  % must be a collection."},
      {{cSet3, cRange}, "Child #1 of  % must be a collection."},
      {{cSet3, cList3, cList4}, "Child 2 of % has a different domainSize than other children."},
      {{cSet4, cSet3}, "Child 1 of % has a different domainSize than other children."},
      {{cSet3, cSet4, cInt}, "Child 1 of % has a different domainSize than other children."},
  };
  for (const Case& c : cases) {
    const std::vector<Row> rows = {setRow(3), listRow(3), setRow(4), listRow(4), intRow(0, 3),
                                   Row{kind::kRange, kInt, 0, 0, {cInt, cInt}},
                                   Row{kind::kCollectionFamily, kInt, 0, 0, c.children}};
    const auto kernel = kernelOf(rows);
    Dag dag(*kernel);
    // Only the family's own handler is created, so the check must work without handlers for the
    // children.
    Node& handler = createNode(dag, cFamily);
    std::string message;
    try {
      handler.checkChildren(dag, cFamily);
    } catch (const KernelError& e) {
      message = e.what();
    }
    std::string expected = c.message;
    // The family's description is known only once the kernel exists, so it replaces the "%" here.
    // The other characters, double spaces included, must match exactly.
    if (const std::size_t at = expected.find('%'); at != std::string::npos) {
      expected.replace(at, 1, kernel->describeNode(cFamily));
    }
    EXPECT_EQ(message, expected);
  }
}

// 0.0 and -0.0 compare equal but differ in their bits, so a hash over raw bits would give equal
// bounds different hashes.
TEST(NodeCollectionFamilyTest, StructureHashTakesNegativeZeroForZero) {
  // Only the two bounds vary between calls, so a difference in the hashes can come from nothing
  // else.
  const auto hashOf = [](double lo, double hi) {
    NodeCollectionFamilyStructure s;
    s.nbValues = 4;
    s.globalOccurrence.lo = lo;
    s.globalOccurrence.hi = hi;
    return s.hash();
  };
  EXPECT_EQ(hashOf(0.0, 0.0), hashOf(-0.0, -0.0));
  EXPECT_EQ(hashOf(0.0, 0.0), hashOf(-0.0, 0.0));
  // Guards against a hash that meets the checks above by leaving out the bounds.
  EXPECT_NE(hashOf(0.0, 0.0), hashOf(0.0, 1.0));
}

TEST(NodeCollectionFamilyTest, ElementsOutsideTheValuesAreIgnored) {
  // A member whose content strays outside 0 .. n - 1 (which decisions
  // never do) leaves the counters of the other values exact.
  Model m({setRow(3), setRow(3), Row{kind::kCollectionFamily, kInt, 0, 0, {0, 1}}},
          [](Dag& dag, NodeIndex node) {
            // Only member 1 gets the fixed content; for the other nodes the callback declines by
            // returning false.
            if (node != 1) return false;
            // Of these elements only 1 lies in 0 .. 2. The values 5 and -1 are out of range and
            // NaN is no value at all, so the member must count as {1}.
            dag.emplaceHandler<FixedCollection>(node, std::vector<double>{5, -1, 1, kNaN});
            return true;
          });
  m.setSet(0, {0});
  m.dag->commit();
  const auto& f = static_cast<const NodeCollectionFamily&>(m.dag->handler(2));
  // Values 0 and 1 are each held once and value 2 is uncovered, just as if the stray elements were
  // not there.
  EXPECT_EQ(differenceFrom(f, expectedOf({{0}, {1}}, 3), false), "");
}

// Random families of two to four list and set decisions over n values
// (small n copies the whole count vector, larger n only what changed);
// random moves of one to four edits, sometimes evaluated twice; committed
// or rolled back. After each evaluation the
// tentative state equals a recomputation from the members' plain
// contents; after each commit or rollback the committed state does and
// the self-check holds.
TEST(NodeCollectionFamilyTest, OracleOverRandomFamiliesAndMoves) {
  // The fixed seed repeats the same instances and moves in each run, so a failure can be
  // reproduced.
  std::mt19937 rng(53233);
  for (int instance = 0; instance < 40; ++instance) {
    // Even instances draw 1 to 12 values and odd ones 17 to 76, so both ways of copying the counts
    // are exercised.
    const std::uint32_t n = instance % 2 == 0 ? 1 + rng() % 12 : 17 + rng() % 60;
    const std::uint32_t count = 2 + rng() % 3;
    std::vector<Row> rows;
    std::vector<NodeIndex> members;
    std::ostringstream shape;
    shape << "instance " << instance << ", n = " << n << ", members";
    for (std::uint32_t j = 0; j < count; ++j) {
      const bool isSet = rng() % 2 == 0;
      rows.push_back(isSet ? setRow(n) : listRow(n));
      // The members are the first rows, so a member's node id equals its position in the family.
      members.push_back(j);
      shape << (isSet ? " set" : " list");
    }
    rows.push_back(Row{kind::kCollectionFamily, kInt, 0, 0, members});
    const NodeIndex family = count;
    Model m(rows);
    const auto& f = static_cast<const NodeCollectionFamily&>(m.dag->handler(family));
    // Reads the members as they stand at the time of the call: the moved contents before a commit
    // or rollback, the settled ones after it.
    const auto contents = [&] {
      std::vector<std::vector<std::int64_t>> out;
      for (NodeIndex j : members) out.push_back(m.content(j));
      return out;
    };
    const auto describe = [&](const std::vector<std::vector<std::int64_t>>& c) {
      std::string s;
      for (const auto& member : c) s += text(member) + " ";
      return s;
    };
    // Collects the settled state after each move and is printed on failure, so the path to a wrong
    // state can be followed.
    std::string history;
    for (int move = 0; move < 60; ++move) {
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // The same member may be drawn several times in one move, and flipping an element twice
        // cancels out, so the node also meets moves whose net change is smaller than the number of
        // edits.
        const NodeIndex j = members[rng() % count];
        if (m.kernel->kind[j] == kind::kSet) {
          // A rare clear removes many values at once, where a flip changes just one.
          if (rng() % 8 == 0) {
            m.dag->clearSet(j);
          } else {
            m.dag->flipSetElement(j, static_cast<double>(rng() % n));
          }
        } else {
          randomListEdit(m, j, n, rng);
        }
      }
      ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
      const auto moved = contents();
      ASSERT_EQ(differenceFrom(f, expectedOf(moved, n), true), "")
          << shape.str() << ", move " << move << ": " << describe(moved) << "\n" << history;
      if (rng() % 4 == 0) {
        // Evaluated again in the same move: the same state.
        m.dag->handler(family).evaluate(*m.dag, family);
        ASSERT_EQ(differenceFrom(f, expectedOf(moved, n), true), "")
            << shape.str() << ", move " << move << " evaluated twice\n" << history;
      }
      // About two moves in three are committed, so the contents drift while rollbacks still occur
      // often.
      const bool keep = rng() % 3 != 0;
      if (keep) {
        m.dag->commit();
      } else {
        m.dag->rollback();
      }
      const auto now = contents();
      history += (keep ? "committed " : "rolled back to ") + describe(now) + "\n";
      // Both views are compared, because after a commit as well as after a rollback they must
      // describe the same contents.
      ASSERT_EQ(differenceFrom(f, expectedOf(now, n), false), "") << shape.str() << "\n" << history;
      ASSERT_EQ(differenceFrom(f, expectedOf(now, n), true), "") << shape.str() << "\n" << history;
      ASSERT_EQ(m.firstIncorrectlyCommitted(), "") << shape.str() << "\n" << history;
    }
  }
}

}  // namespace vorlan::node_collection_family_test
