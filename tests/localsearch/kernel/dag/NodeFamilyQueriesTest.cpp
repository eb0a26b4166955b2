/*
 * Checks the nodes that ask questions about a family of collections: which member holds a value,
 * whether one does, and whether the members are disjoint, cover all values or do both. Contents
 * are set on the member decisions, then evaluated, committed or rolled back, and the results are
 * read as committed values, as tentative values and from the compiled steps. Further tests cover
 * violation amounts, undefined tests, stray elements and the messages of the child checks. A final
 * random test compares the queries with answers recomputed from the members' plain contents.
 */
#include "localsearch/kernel/dag/NodeFamilyQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/FamilyModel.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"

namespace vorlan::node_family_queries_test {

using namespace testing_family;

// Members 0 .. m - 1 (sets over n values), then the family, the value v and
// the queries; the tests get bounds [lo, hi] and may be constraints.
struct QueryFamily : Model {
  struct Shape {
    std::uint32_t members = 3;
    std::uint32_t n = 5;
    double testLo = 0;
    double testHi = 1;
    // When set, partition, disjoint and cover are all posted as constraints, with the bounds
    // above.
    bool constraints = false;
  };

  // A row's position is its node index, so the push order here and the accessors below must change
  // together. With 3 members the family is node 3, v is 4, find 5, contains 6, partition 7,
  // disjoint 8, cover 9 and the count 10.
  static std::vector<Row> rowsOf(const Shape& s) {
    std::vector<Row> rows;
    std::vector<NodeIndex> members;
    for (std::uint32_t j = 0; j < s.members; ++j) {
      rows.push_back(setRow(s.n));
      members.push_back(j);
    }
    rows.push_back(Row{kind::kCollectionFamily, kInt, 0, 0, members});
    const NodeIndex family = s.members;
    // The range is wider than the sets' values on both sides, so that v can also name values that
    // no member may hold.
    rows.push_back(intRow(-10, 10));
    const NodeIndex v = family + 1;
    rows.push_back(intOf(kind::kFind, {family, v}));
    rows.push_back(boolRow(kind::kFamilyContains, {family, v}));
    for (NodeKind k : {kind::kPartition, kind::kDisjoint, kind::kCover}) {
      rows.push_back(Row{k, kBool, s.testLo, s.testHi, {family}, {}, 0, 0, s.constraints});
    }
    rows.push_back(intOf(kind::kCount, {family}));
    return rows;
  }

  // The base is built before `members` is set. That works because rowsOf is static and reads only
  // the shape.
  explicit QueryFamily(const Shape& s) : Model(rowsOf(s)), members(s.members) {}

  NodeIndex family() const { return members; }
  NodeIndex v() const { return members + 1; }
  NodeIndex find() const { return members + 2; }
  NodeIndex contains() const { return members + 3; }
  NodeIndex partition() const { return members + 4; }
  NodeIndex disjoint() const { return members + 5; }
  NodeIndex cover() const { return members + 6; }
  NodeIndex countOfFamily() const { return members + 7; }

  // Entry j of `contents` goes to member j, so there must be no more entries than members: a
  // further one would address the family node. Callers read the values right after, without
  // evaluating first.
  void commit(const std::vector<std::vector<std::int64_t>>& contents, double value) {
    for (NodeIndex j = 0; j < contents.size(); ++j) setSet(j, contents[j]);
    dag->setScalarValue(v(), value);
    dag->commit();
  }

  std::uint32_t members;
};

// The answer of find is the 0-based index of the first member holding v, or -1. A fractional v is
// truncated: 3.7 is looked up as 3, which the third set holds, so find gives 2. An undefined v
// makes both queries undefined.
TEST(NodeFamilyQueriesTest, FindAndFamilyContainsReadTheOwners) {
  struct Case {
    double v;
    double find, contains;
  };
  const Case cases[] = {
      {7, -1, 0},  // beyond the 5 values
      {-1, -1, 0},
      {3, 2, 1},   // held by the third set
      {1, 1, 1},
      {0, 0, 1},   // held by the first and the third: the first
      {4, -1, 0},  // held by none
      {3.7, 2, 1},
      {kNaN, kNaN, kNaN},
  };
  QueryFamily m(QueryFamily::Shape{});
  for (const Case& c : cases) {
    m.commit({{0}, {1}, {0, 3}}, c.v);
    // NaN differs from itself, so EXPECT_EQ would fail on the last row even when the result is
    // right.
    EXPECT_TRUE(sameNumber(m.dag->value(m.find()), c.find)) << c.v;
    EXPECT_TRUE(sameNumber(m.dag->value(m.contains()), c.contains)) << c.v;
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "") << c.v;
    // The compiled step must agree with the handler on the same state.
    EXPECT_TRUE(sameNumber(m.compiled(m.find()).evaluate(0, nullptr), c.find)) << c.v;
    EXPECT_TRUE(sameNumber(m.compiled(m.contains()).evaluate(0, nullptr), c.contains)) << c.v;
  }
  // The family's own value: its members.
  EXPECT_EQ(m.dag->value(m.countOfFamily()), 3);
  EXPECT_EQ(m.compiled(m.countOfFamily()).evaluate(0, nullptr), 3);
  // In a move, the tentative owner.
  m.commit({{0}, {1}, {0, 3}}, 0);
  // Value 0 is held by the first and the third set. Taking it from the first leaves the third as
  // owner, so the tentative answer becomes 2 while the committed one stays 0 until a commit.
  m.dag->removeSetElement(0, 0);
  ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
  EXPECT_EQ(m.dag->tValue(m.find()), 2);
  EXPECT_EQ(m.dag->value(m.find()), 0);
  // Undoes the removal, so the tentative answer falls back to the committed owner, 0.
  m.dag->rollback();
  EXPECT_EQ(m.dag->tValue(m.find()), 0);
}

TEST(NodeFamilyQueriesTest, PartitionDisjointAndCoverFollowTheFamilyCounters) {
  struct Case {
    std::vector<std::vector<std::int64_t>> sets;
    double partition, disjoint, cover;
  };
  const Case cases[] = {
      {{{0, 1}, {2}}, 1, 1, 1},
      {{{0, 1}, {1, 2}}, 0, 0, 1},  // one overlap
      {{{0}, {2}}, 0, 1, 0},        // one uncovered value
      {{{}, {}}, 0, 1, 0},
      {{{0, 1, 2}, {0, 1, 2}}, 0, 0, 1},
  };
  // Two sets over the values 0, 1 and 2. Disjoint needs no value held twice, cover needs no value
  // left out, and partition needs both: {0, 1} with {1, 2} covers everything but shares 1, so only
  // cover holds.
  QueryFamily m(QueryFamily::Shape{2, 3});
  for (const Case& c : cases) {
    m.commit(c.sets, 0);
    const std::string where = text(c.sets[0]) + " " + text(c.sets[1]);
    EXPECT_EQ(m.dag->value(m.partition()), c.partition) << where;
    EXPECT_EQ(m.dag->value(m.disjoint()), c.disjoint) << where;
    EXPECT_EQ(m.dag->value(m.cover()), c.cover) << where;
    EXPECT_EQ(m.compiled(m.partition()).evaluate(0, nullptr), c.partition) << where;
    EXPECT_EQ(m.compiled(m.disjoint()).evaluate(0, nullptr), c.disjoint) << where;
    EXPECT_EQ(m.compiled(m.cover()).evaluate(0, nullptr), c.cover) << where;
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "") << where;
  }
}

// A test that must hold is violated by the number of wrong values: shared ones for disjoint,
// missing ones for cover, and their sum for partition. With {0, 1} twice over three values that is
// 2, 1 and 3. A test that must fail is violated by 1 when it holds, whatever the contents, and one
// with bounds [0, 1] never is.
TEST(NodeFamilyQueriesTest, ViolationsCountTheValuesTheFamilyGetsWrong) {
  struct Case {
    double lo, hi;
    std::vector<std::vector<std::int64_t>> sets;
    double partition, disjoint, cover;  // violation amounts
  };
  const Case cases[] = {
      {1, 1, {{0, 1}, {0, 1}}, 3, 2, 1},  // 2 overlaps, 1 uncovered value
      {1, 1, {{0, 1}, {2}}, 0, 0, 0},
      {1, 1, {{0}, {}}, 2, 0, 2},
      {0, 0, {{0, 1}, {2}}, 1, 1, 1},     // must fail, and holds
      {0, 0, {{0, 1}, {0, 1}}, 0, 0, 0},
      {0, 1, {{0, 1}, {0, 1}}, 0, 0, 0},  // free
  };
  for (const Case& c : cases) {
    // The bounds are part of the rows, so each case needs a model of its own.
    QueryFamily m(QueryFamily::Shape{2, 3, c.lo, c.hi, true});
    m.commit(c.sets, 0);
    const std::string where = "[" + std::to_string(c.lo) + ", " + std::to_string(c.hi) + "] " + text(c.sets[0]) +
                              " " + text(c.sets[1]);
    const double expected[] = {c.partition, c.disjoint, c.cover};
    const NodeIndex tests[] = {m.partition(), m.disjoint(), m.cover()};
    for (int t = 0; t < 3; ++t) {
      const Node& h = m.dag->handler(tests[t]);
      EXPECT_EQ(h.intViolation(*m.dag, tests[t]), expected[t]) << where << " test " << t;
      // Right after a commit no move is open, so the tentative amount equals the committed one.
      EXPECT_EQ(h.intTentativeViolation(*m.dag, tests[t]), expected[t]) << where << " test " << t;
      // The whole amount is reported through the integer violation; the double one stays 0.
      EXPECT_EQ(h.doubleViolation(*m.dag, tests[t]), 0) << where;
    }
    // The tentative amount follows a move; the committed one waits.
    m.setSet(0, {});
    m.setSet(1, {});
    ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
    const Node& p = m.dag->handler(m.partition());
    EXPECT_EQ(p.intViolation(*m.dag, m.partition()), c.partition) << where;
    // With both sets emptied all three values are uncovered. A partition that must hold is then
    // violated by 3, one that must fail is satisfied, and a free one costs nothing.
    EXPECT_EQ(p.intTentativeViolation(*m.dag, m.partition()), c.hi == 0 ? 0 : (c.lo == 1 ? 3 : 0)) << where;
    m.dag->rollback();
  }
}

TEST(NodeFamilyQueriesTest, AnUndefinedTestIsViolatedUnlessFailable) {
  // A test whose child is no family has no value.
  for (const bool failable : {false, true}) {
    // The partition's only child is the set itself, not a family, so it evaluates to NaN.
    std::vector<Row> rows = {setRow(3), Row{kind::kPartition, kBool, 1, 1, {0}}};
    auto kernel = kernelOf(rows);
    // Marks the partition node, and does so before the dag is built on the kernel.
    if (failable) kernel->failable.set(1);
    Dag dag(*kernel);
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(dag, node);
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) dag.handler(node).init(dag, node);
    EXPECT_TRUE(std::isnan(dag.value(1)));
    // An undefined constraint costs 1, as there is no count of wrong values to report, and nothing
    // once the node is failable.
    EXPECT_EQ(dag.handler(1).intViolation(dag, 1), failable ? 0 : 1);
  }
}

TEST(NodeFamilyQueriesTest, CompiledTestsOverNoCollectionAndStrayElements) {
  // No collection and no value: partition, disjoint and cover hold.
  {
    // With no members and no values nothing can be shared or missing, so all three tests hold.
    Model m({Row{kind::kCollectionFamily, kInt, 0, 0, {}}, boolRow(kind::kPartition, {0}),
             boolRow(kind::kDisjoint, {0}), boolRow(kind::kCover, {0})});
    for (NodeIndex t : {1u, 2u, 3u}) {
      EXPECT_EQ(m.compiled(t).evaluate(0, nullptr), 1) << t;
      EXPECT_EQ(m.dag->value(t), 1) << t;
    }
  }
  // A member whose elements stray outside 0 .. n - 1 (decisions never do):
  // each such element is a repetition, and nothing is written outside the
  // bitset.
  struct Case {
    std::vector<double> stray;
    double partition, disjoint, cover;
  };
  // The first set holds 0 and 1, so the stray member has to supply 2. In {2, 5} it does, hence
  // cover holds, but 5 counts as a repetition and breaks disjoint and partition. With NaN alone, 2
  // is missing as well and all three fail.
  const Case cases[] = {
      {{2}, 1, 1, 1},
      {{2, 5}, 0, 0, 1},
      {{2, -1}, 0, 0, 1},
      {{2, 64}, 0, 0, 1},
      {{1000000, 2}, 0, 0, 1},
      {{kNaN}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Model m({setRow(3), setRow(3), Row{kind::kCollectionFamily, kInt, 0, 0, {0, 1}}, boolRow(kind::kPartition, {2}),
             boolRow(kind::kDisjoint, {2}), boolRow(kind::kCover, {2})},
            [&](Dag& dag, NodeIndex node) {
              if (node != 1) return false;
              dag.emplaceHandler<FixedCollection>(node, c.stray);
              return true;
            });
    m.setSet(0, {0, 1});
    m.dag->commit();
    EXPECT_EQ(m.compiled(3).evaluate(0, nullptr), c.partition);
    EXPECT_EQ(m.compiled(4).evaluate(0, nullptr), c.disjoint);
    EXPECT_EQ(m.compiled(5).evaluate(0, nullptr), c.cover);
  }
}

TEST(NodeFamilyQueriesTest, ChildChecksGiveTheirMessages) {
  // These indices must match the order of the rows built in the loop below, where the row under
  // test comes last.
  enum : NodeIndex { cSet, cFamily, cInt, cFloat, cNode };
  struct Case {
    Row row;
    std::string message;
  };
  // The % stands for the description of the node under test, and an empty message means that the
  // check passes. The double spaces are part of the expected texts. Partition, disjoint and cover
  // accept an extra child or none at all here.
  const Case cases[] = {
      {intOf(kind::kFind, {cFamily}), "Node % must have two children."},
      {intOf(kind::kFind, {cFamily, cInt, cInt}), "Node % must have two children."},
      {intOf(kind::kFind, {cSet, cInt}), "Child #1 of  % must be a family of collections."},
      {intOf(kind::kFind, {cFamily, cFloat}), "Child #2 of  % must have an integer domain."},
      {intOf(kind::kFind, {cFamily, cSet}), "Child #2 of  % must have an integer domain."},
      {intOf(kind::kFind, {cFamily, cInt}), ""},
      {boolRow(kind::kFamilyContains, {cFamily}), "Node % must have exactly two children."},
      {boolRow(kind::kFamilyContains, {cInt, cInt}), "Child #1 of % must be a family of collections."},
      {boolRow(kind::kFamilyContains, {cFamily, cFloat}), "Child #2 of  % must have an integer domain."},
      {boolRow(kind::kFamilyContains, {cFamily, cInt}), ""},
      {boolRow(kind::kPartition, {cFamily}), ""},
      {boolRow(kind::kDisjoint, {cFamily, cInt}), ""},
      {boolRow(kind::kCover, {}), ""},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows = {setRow(3), Row{kind::kCollectionFamily, kInt, 0, 0, {cSet}}, intRow(0, 3),
                             Row{kind::kFloat, kFloat, 0, 3}, c.row};
    const auto kernel = kernelOf(rows);
    Dag dag(*kernel);
    Node& handler = createNode(dag, cNode);
    // Stays empty if checkChildren returns normally, which is what the rows without a message
    // expect.
    std::string message;
    try {
      handler.checkChildren(dag, cNode);
    } catch (const KernelError& e) {
      message = e.what();
    }
    std::string expected = c.message;
    // Filled in here because the description depends on the kernel, which exists only inside the
    // loop.
    if (const std::size_t at = expected.find('%'); at != std::string::npos) {
      expected.replace(at, 1, kernel->describeNode(cNode));
    }
    EXPECT_EQ(message, expected) << kernelKindName(c.row.kind);
  }
}

// Random families of set and list decisions, random moves on them and on
// v, committed or rolled back: after each evaluation every query equals
// its value computed from the members' plain contents, and so does its
// compiled step; after each commit or rollback every handler's committed
// state checks.
TEST(NodeFamilyQueriesTest, OracleOverRandomFamiliesMovesAndCompiledSteps) {
  // The seed is fixed and the draws in this test use plain remainders, not the standard
  // distributions, whose results vary between libraries. A failing instance can therefore be
  // replayed.
  std::mt19937 rng(14108);
  for (int instance = 0; instance < 30; ++instance) {
    // Every third instance may have up to 40 values, the others up to 8. Few values make shared
    // ones and complete covers more frequent.
    const std::uint32_t n = 1 + rng() % (instance % 3 == 0 ? 40 : 8);
    const std::uint32_t count = 1 + rng() % 4;
    std::vector<Row> rows;
    std::vector<NodeIndex> members;
    std::ostringstream shape;
    shape << "instance " << instance << ", n = " << n << ", members";
    for (std::uint32_t j = 0; j < count; ++j) {
      const bool isSet = rng() % 2 == 0;
      rows.push_back(isSet ? setRow(n) : listRow(n));
      members.push_back(j);
      shape << (isSet ? " set" : " list");
    }
    // With 2 members the family is node 2, v is 3 and the five queries are 4 to 8, in the order in
    // which their rows are pushed.
    const NodeIndex family = count, v = count + 1;
    rows.push_back(Row{kind::kCollectionFamily, kInt, 0, 0, members});
    rows.push_back(intRow(-10, 100));
    rows.push_back(intOf(kind::kFind, {family, v}));
    rows.push_back(boolRow(kind::kFamilyContains, {family, v}));
    rows.push_back(Row{kind::kPartition, kBool, 1, 1, {family}, {}, 0, 0, true});
    rows.push_back(Row{kind::kDisjoint, kBool, 1, 1, {family}, {}, 0, 0, true});
    rows.push_back(Row{kind::kCover, kBool, 0, 1, {family}});
    Model m(rows);
    const NodeIndex queries[] = {v + 1, v + 2, v + 3, v + 4, v + 5};
    std::vector<CompiledSubDagFunction*> compiled;
    // Fetched once and used through all moves, so a step must read the current state at each call
    // and its address must survive later calls of compiled.
    for (NodeIndex q : queries) compiled.push_back(&m.compiled(q));
    std::string history;
    for (int move = 0; move < 50; ++move) {
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // A draw below count picks a member to edit; count itself picks v.
        const std::uint32_t what = static_cast<std::uint32_t>(rng() % (count + 1));
        if (what == count) {
          // Gives values from -2 to n + 1, so both sides of the valid range are tried. The cast to
          // int comes before the subtraction because the draw is unsigned and would wrap below 0.
          m.dag->setScalarValue(v, static_cast<double>(static_cast<int>(rng() % (n + 4)) - 2));
        } else if (m.kernel->kind[what] == kind::kSet) {
          m.dag->flipSetElement(what, static_cast<double>(rng() % n));
        } else {
          randomListEdit(m, what, n, rng);
        }
      }
      // One to four edits are evaluated together as a single move, as they would be before a
      // decision to keep it.
      ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
      std::vector<std::vector<std::int64_t>> contents;
      std::string described;
      for (NodeIndex j : members) {
        contents.push_back(m.content(j));
        described += text(contents.back()) + " ";
      }
      const double x = m.dag->tValue(v);
      std::vector<int> counts(n, 0);
      // Members are scanned in order and only the first holder is stored, matching the rule that
      // find returns the lowest index.
      double owner = -1;
      for (std::size_t j = 0; j < contents.size(); ++j) {
        for (std::int64_t e : contents[j]) {
          ++counts[e];
          if (e == static_cast<std::int64_t>(x) && owner == -1) owner = static_cast<double>(j);
        }
      }
      // Counts values, not surplus copies: a value held by three members adds 1. With counts {2,
      // 0, 1, 3}, over is 2 and uncovered is 1, so the expected partition violation is 3.
      const auto over = std::count_if(counts.begin(), counts.end(), [](int c) { return c > 1; });
      const auto uncovered = std::count(counts.begin(), counts.end(), 0);
      const double expected[] = {owner, owner >= 0 ? 1.0 : 0.0, over + uncovered == 0 ? 1.0 : 0.0,
                                 over == 0 ? 1.0 : 0.0, uncovered == 0 ? 1.0 : 0.0};
      const std::string where = shape.str() + ", move " + std::to_string(move) + ": " + described + "v " +
                                std::to_string(x) + "\n" + history;
      for (int q = 0; q < 5; ++q) {
        // Read before the commit or rollback, so the tentative values are compared; the compiled
        // steps must follow the same open move.
        ASSERT_EQ(m.dag->tValue(queries[q]), expected[q]) << "query " << q << ", " << where;
        ASSERT_EQ(compiled[q]->evaluate(0, nullptr), expected[q]) << "compiled query " << q << ", " << where;
      }
      const Node& partition = m.dag->handler(v + 3);
      // The partition has bounds [1, 1], so its tentative violation is the full number of wrong
      // values.
      ASSERT_EQ(partition.intTentativeViolation(*m.dag, v + 3), static_cast<double>(over + uncovered)) << where;
      // About two moves in three are kept, so rollbacks happen on states that earlier commits have
      // changed.
      const bool keep = rng() % 3 != 0;
      history += described + "v " + std::to_string(x) + (keep ? " committed\n" : " rolled back\n");
      if (keep) {
        m.dag->commit();
      } else {
        m.dag->rollback();
      }
      // Checked after a rollback too, since undoing a move must leave every handler's committed
      // state consistent for the next one.
      ASSERT_EQ(m.firstIncorrectlyCommitted(), "") << shape.str() << "\n" << history;
    }
  }
}

}  // namespace vorlan::node_family_queries_test
