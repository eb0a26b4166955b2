/*
 * Each test writes operands into a small Dag and compares the contains, count and index-of nodes
 * with values worked out by hand or by a plain recomputation. Edits on the decisions stay
 * tentative until commit: tValue shows them once evaluateUpToLevel has run, and value keeps
 * showing the committed state. The same nodes are also run as compiled functions, which must agree
 * with the Dag. An undefined operand has to surface as NaN, so comparisons go through sameNumber,
 * and firstIncorrectlyCommitted is expected to return an empty string when the committed state
 * checks. One test leaves values aside and compares the messages thrown for wrong children.
 */
#include "localsearch/kernel/collections/NodeCollectionQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/FamilyModel.h"

namespace vorlan::node_collection_queries_test {

using namespace testing_family;

// Decisions: a set and a list over 0 .. 5, the value v and the bounds a, b
// of a range; the queries over them.
enum : NodeIndex {
  // Enumerators double as row positions in queryRows, with kNbNodes as the row count, and operands
  // come before the nodes that read them.
  kSet, kList, kV, kA, kB, kRange, kConstArray, kUndefined, kUndefinedList,
  kInSet, kInList, kInRange, kInConstArray, kInUndefined,
  kCountSet, kCountList, kCountRange, kCountConstArray, kCountUndefined,
  kIndexInList, kIndexInUndefined, kNbNodes
};

// Every row starts as a constant and is then overwritten by its own assignment, so an enumerator
// added without one would silently stay a constant.
std::vector<Row> queryRows() {
  std::vector<Row> rows(kNbNodes, Row{kind::kConstant});
  rows[kSet] = setRow(6);
  rows[kList] = listRow(6);
  // The range of v is wider than the 0 .. 5 held by the set and the list, so lookups can also ask
  // for values that neither can contain.
  rows[kV] = intRow(-10, 10);
  rows[kA] = intRow(-10, 10);
  rows[kB] = intRow(-10, 10);
  rows[kRange] = Row{kind::kRange, kInt, 0, 0, {kA, kB}};
  rows[kConstArray] = Row{kind::kConstArray, kInt, 2, 11, {}, {2, 5, 11}};
  rows[kUndefined] = setRow(6);       // given an undefined stand-in
  rows[kUndefinedList] = listRow(6);  // the same
  rows[kInSet] = boolRow(kind::kContains, {kSet, kV});
  rows[kInList] = boolRow(kind::kContains, {kList, kV});
  rows[kInRange] = boolRow(kind::kContains, {kRange, kV});
  rows[kInConstArray] = boolRow(kind::kContains, {kConstArray, kV});
  rows[kInUndefined] = boolRow(kind::kContains, {kUndefined, kV});
  rows[kCountSet] = intOf(kind::kCount, {kSet});
  rows[kCountList] = intOf(kind::kCount, {kList});
  rows[kCountRange] = intOf(kind::kCount, {kRange});
  rows[kCountConstArray] = intOf(kind::kCount, {kConstArray});
  rows[kCountUndefined] = intOf(kind::kCount, {kUndefined});
  rows[kIndexInList] = intOf(kind::kIndexOf, {kList, kV});
  rows[kIndexInUndefined] = intOf(kind::kIndexOf, {kUndefinedList, kV});
  return rows;
}

struct QueryModel : Model {
  QueryModel()
      : Model(queryRows(), [](Dag& dag, NodeIndex node) {
          // Returning true reports that the handler was installed here; false leaves the node to
          // the usual creation, which all nodes but the two undefined ones need.
          if (node != kUndefined && node != kUndefinedList) return false;
          dag.emplaceHandler<UndefinedCollection>(node);
          return true;
        }) {}

  // One committed move: the set, the list, v, and the range [a, b).
  void commit(const std::vector<std::int64_t>& set, const std::vector<std::int64_t>& list, double v, double a,
              double b) {
    // All five operands are written before the single commit, so the queries go straight from one
    // case to the next and no state with, say, the new a and the old b is ever committed.
    setSet(kSet, set);
    setList(kList, list);
    dag->setScalarValue(kV, v);
    dag->setScalarValue(kA, a);
    dag->setScalarValue(kB, b);
    dag->commit();
  }
};

TEST(NodeCollectionQueriesTest, ContainsReadsSetsListsIntervalsAndConstantArrays) {
  struct Case {
    std::vector<std::int64_t> set;
    std::vector<std::int64_t> list;
    double v, a, b;
    double inSet, inList, inRange, inConstArray;
  };
  // For v = 5 with set {1, 4}, list {3, 1} and [0, 9), neither decision holds 5, the interval
  // does, and so does the array {2, 5, 11}: 0, 0, 1, 1. An undefined v makes every answer NaN,
  // while an undefined bound touches only the interval query.
  const Case cases[] = {
      {{}, {}, 3, 1, 3, 0, 0, 0, 0},          // [1, 3) does not hold 3
      {{}, {}, 1, 1, 3, 0, 0, 1, 0},          // but holds 1
      {{}, {}, 3, 5, 2, 0, 0, 0, 0},          // an absent interval holds nothing
      {{}, {}, 2, 2, 2, 0, 0, 0, 1},          // [2, 2) is present and empty
      {{1, 4}, {3, 1}, 4, 0, 9, 1, 0, 1, 0},
      {{1, 4}, {3, 1}, 1, 0, 9, 1, 1, 1, 0},
      {{1, 4}, {3, 1}, 5, 0, 9, 0, 0, 1, 1},
      {{0, 5}, {5, 0}, 7, -3, 8, 0, 0, 1, 0},  // outside the domain of the decisions
      {{0, 5}, {5, 0}, -1, -3, 8, 0, 0, 1, 0},
      {{0, 5}, {5, 0}, 11, 0, 9, 0, 0, 0, 1},
      {{0, 5}, {5, 0}, kNaN, 0, 9, kNaN, kNaN, kNaN, kNaN},
      {{0, 5}, {5, 0}, 0, kNaN, 9, 1, 1, kNaN, 0},  // an undefined interval
  };
  // One model serves all cases, so each commit is also a change from the previous case and stale
  // results would show.
  QueryModel m;
  for (const Case& c : cases) {
    m.commit(c.set, c.list, c.v, c.a, c.b);
    const std::string where = text(c.set) + " " + text(c.list) + " v=" + std::to_string(c.v) + " [" +
                              std::to_string(c.a) + ", " + std::to_string(c.b) + ")";
    // The expected value may be NaN, which never equals itself under ==, hence sameNumber instead
    // of EXPECT_EQ.
    EXPECT_TRUE(sameNumber(m.dag->value(kInSet), c.inSet)) << where;
    EXPECT_TRUE(sameNumber(m.dag->value(kInList), c.inList)) << where;
    EXPECT_TRUE(sameNumber(m.dag->value(kInRange), c.inRange)) << where;
    EXPECT_TRUE(sameNumber(m.dag->value(kInConstArray), c.inConstArray)) << where;
    EXPECT_TRUE(std::isnan(m.dag->value(kInUndefined))) << where;
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "") << where;
  }
}

TEST(NodeCollectionQueriesTest, CountIsTheElementCountOrNaN) {
  struct Case {
    std::vector<std::int64_t> set;
    std::vector<std::int64_t> list;
    double a, b;
    double countSet, countList, countRange;
  };
  // The absent interval [5, 2) counts 0, not 2 - 5 = -3, and a single NaN bound on either side is
  // enough to make the count NaN.
  const Case cases[] = {
      {{}, {}, 2, 7, 0, 0, 5},                        // [2, 7) has 5 elements
      {{1, 4}, {3, 1, 0, 2}, 5, 2, 2, 4, 0},          // an absent interval has none
      {{0, 1, 2, 3, 4, 5}, {5}, 4, 4, 6, 1, 0},
      {{2}, {}, kNaN, 4, 1, 0, kNaN},                 // an undefined interval
      {{2}, {}, -3, kNaN, 1, 0, kNaN},
  };
  QueryModel m;
  for (const Case& c : cases) {
    // No count reads v, so it stays 0.
    m.commit(c.set, c.list, 0, c.a, c.b);
    const std::string where = text(c.set) + " " + text(c.list);
    EXPECT_TRUE(sameNumber(m.dag->value(kCountSet), c.countSet)) << where;
    EXPECT_TRUE(sameNumber(m.dag->value(kCountList), c.countList)) << where;
    EXPECT_TRUE(sameNumber(m.dag->value(kCountRange), c.countRange)) << where;
    // These two do not depend on the move: the constant array has its three elements and the
    // undefined collection has no count in every case.
    EXPECT_EQ(m.dag->value(kCountConstArray), 3);
    EXPECT_TRUE(std::isnan(m.dag->value(kCountUndefined)));
  }
}

TEST(NodeCollectionQueriesTest, IndexOfTruncatesTheValueAndAnswersMinusOneWhenAbsent) {
  struct Case {
    std::vector<std::int64_t> list;
    double v;
    double index;
  };
  // Positions start at 0, so 0 in {3, 1, 2, 0} is found at 3. Both 4, which the list could hold
  // but does not, and 9, which it could never hold, answer -1.
  const Case cases[] = {
      {{3, 1, 2, 0}, 2.9, 2},  // 2.9 looks up 2
      {{3, 1, 2, 0}, 3, 0},
      {{3, 1, 2, 0}, 0, 3},
      {{3, 1, 2, 0}, 4, -1},
      {{3, 1, 2, 0}, 9, -1},   // beyond the domain
      {{3, 1, 2, 0}, -1, -1},
      {{}, 1, -1},
      {{3, 1}, kNaN, kNaN},
  };
  QueryModel m;
  for (const Case& c : cases) {
    m.commit({}, c.list, c.v, 0, 0);
    EXPECT_TRUE(sameNumber(m.dag->value(kIndexInList), c.index)) << text(c.list) << " v=" << c.v;
    // Undefined is kept apart from absent: an undefined list answers NaN where a defined list
    // without the value answers -1.
    EXPECT_TRUE(std::isnan(m.dag->value(kIndexInUndefined)));
  }
}

TEST(NodeCollectionQueriesTest, AMoveShowsInTheTentativeValueAndARollbackRestoresIt) {
  QueryModel m;
  // Before the move 4 is not in {1}, sits at position 1 of {2, 4} and lies outside [0, 3), which
  // has 3 elements.
  m.commit({1}, {2, 4}, 4, 0, 3);
  ASSERT_EQ(m.dag->value(kInSet), 0);
  m.dag->addSetElement(kSet, 4);
  // This turns the list into {3, 4}, so 4 keeps position 1 and the index must survive an edit
  // elsewhere in the list.
  m.dag->setListElement(kList, 0, 3);
  m.dag->setScalarValue(kB, 5);
  // The tentative values below are read only after this evaluation; the edits alone are not
  // expected to refresh the queries.
  ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
  EXPECT_EQ(m.dag->tValue(kInSet), 1);
  EXPECT_EQ(m.dag->tValue(kInRange), 1);
  EXPECT_EQ(m.dag->tValue(kCountSet), 2);
  EXPECT_EQ(m.dag->tValue(kCountRange), 5);
  EXPECT_EQ(m.dag->tValue(kIndexInList), 1);
  // The move is evaluated but not committed, so value still gives the old answer where tValue
  // gives 1.
  EXPECT_EQ(m.dag->value(kInSet), 0);
  m.dag->rollback();
  // No evaluation runs after the rollback, so the rollback itself has to restore the tentative
  // values.
  EXPECT_EQ(m.dag->tValue(kInSet), 0);
  EXPECT_EQ(m.dag->tValue(kInRange), 0);
  EXPECT_EQ(m.dag->tValue(kCountRange), 3);
  EXPECT_EQ(m.dag->tValue(kIndexInList), 1);  // 4 at position 1 again
  EXPECT_EQ(m.firstIncorrectlyCommitted(), "");
}

TEST(NodeCollectionQueriesTest, CompiledStepsReadTheBoundArgument) {
  QueryModel m;
  // The Dag keeps v = 0 throughout, which would answer 0, 0, -1, 0. The first case expects 1, 1,
  // -1, 0, so a step reading the Dag's v instead of the bound one fails.
  m.commit({1, 4}, {3, 1, 2}, 0, 2, 7);
  SubDagFunctionBuilderFromParams builder(*m.kernel);
  builder.reset();
  builder.addParameter(kV);
  // The order of the roots fixes the output numbers, and expected[] below has to list its values
  // in this same order.
  for (NodeIndex root : {kInSet, kInRange, kIndexInList, kInConstArray}) builder.addRoot(root);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  CompiledSubDagFunction* f = m.dag->subDagContext().getOrCompileSubDagFunction(*definition);
  struct Case {
    double v;
    double inSet, inRange, index, inConstArray;
  };
  // With v = 2.5 the index query truncates to 2 and finds position 2 in {3, 1, 2}. The constant
  // array holds 2 as well but answers 0, because it compares 2.5 itself.
  const Case cases[] = {
      {4, 1, 1, -1, 0}, {1, 1, 0, 1, 0}, {2.5, 0, 1, 2, 0}, {7, 0, 0, -1, 0}, {5, 0, 1, -1, 1}, {kNaN, kNaN, kNaN, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    // Only the argument is rebound between cases, with no commit, so each evaluation must follow
    // the new binding.
    f->bindArguments(&c.v, 1);
    const double expected[] = {c.inSet, c.inRange, c.index, c.inConstArray};
    for (std::uint32_t k = 0; k < 4; ++k) {
      EXPECT_TRUE(sameNumber(f->evaluate(k, nullptr), expected[k])) << "v=" << c.v << " output " << k;
    }
  }
}

// The child checks name the node; "%" stands for its description.
TEST(NodeCollectionQueriesTest, ChildChecksGiveTheirMessages) {
  // An empty message means that the children are accepted.
  struct Case {
    Row row;
    std::string message;
  };
  // The names follow the order of base, and cNode is the position right after it, where each
  // case's row is appended.
  enum : NodeIndex { cSet, cList, cInt, cFloat, cRange, cIntArray, cFloatArray, cValueArray, cNode };
  const std::vector<Row> base = {
      setRow(4), listRow(4), intRow(0, 9), Row{kind::kFloat, kFloat, 0, 9}, Row{kind::kRange, kInt, 0, 0, {cInt, cInt}},
      Row{kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}}, Row{kind::kConstArray, kFloat, 1, 3, {}, {1.5, 2}},
      Row{kind::kArray, kInt, 0, 9, {cInt, cInt}},
  };
  // Count takes float arrays and arrays of nodes, which contains refuses. Messages are compared
  // character by character, including the double space in one index-of message.
  const Case cases[] = {
      {boolRow(kind::kContains, {cSet}), "Node % must have exactly two children."},
      {boolRow(kind::kContains, {cSet, cInt, cInt}), "Node % must have exactly two children."},
      {boolRow(kind::kContains, {cInt, cInt}),
       "Child #1 of % must be a list, a set, a constant 1D int array or an interval."},
      {boolRow(kind::kContains, {cFloatArray, cInt}),
       "Child #1 of % must be a list, a set, a constant 1D int array or an interval."},
      {boolRow(kind::kContains, {cValueArray, cInt}),
       "Child #1 of % must be a list, a set, a constant 1D int array or an interval."},
      {boolRow(kind::kContains, {cSet, cFloat}), "Child #2 of % must have an integer domain."},
      {boolRow(kind::kContains, {cSet, cList}), "Child #2 of % must have an integer domain."},
      {boolRow(kind::kContains, {cIntArray, cInt}), ""},
      {boolRow(kind::kContains, {cRange, cInt}), ""},
      {boolRow(kind::kContains, {cList, cInt}), ""},
      {intOf(kind::kCount, {}), "Node % must have exactly one child."},
      {intOf(kind::kCount, {cSet, cList}), "Node % must have exactly one child."},
      {intOf(kind::kCount, {cInt}), "Child #1 of % must be iterable."},
      {intOf(kind::kCount, {cValueArray}), ""},
      {intOf(kind::kCount, {cFloatArray}), ""},
      {intOf(kind::kCount, {cRange}), ""},
      {intOf(kind::kIndexOf, {cList}), "Node % must have exactly two children."},
      {intOf(kind::kIndexOf, {cSet, cInt}), "Child #1 of % must be a list variable."},
      {intOf(kind::kIndexOf, {cIntArray, cInt}), "Child #1 of % must be a list variable."},
      {intOf(kind::kIndexOf, {cList, cFloat}), "Child #2 of  % must have an integer domain."},
      {intOf(kind::kIndexOf, {cList, cInt}), ""},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows = base;
    rows.push_back(c.row);
    const auto kernel = kernelOf(rows);
    Dag dag(*kernel);
    Node& handler = createNode(dag, cNode);
    std::string message;
    // Nothing is thrown for accepted children, so message stays empty and matches the empty
    // expectation.
    try {
      handler.checkChildren(dag, cNode);
    } catch (const KernelError& e) {
      message = e.what();
    }
    std::string expected = c.message;
    // Just the first "%" is replaced, which suffices because no message has more than one; the
    // empty message has none and is left alone.
    if (const std::size_t at = expected.find('%'); at != std::string::npos) {
      expected.replace(at, 1, kernel->describeNode(cNode));
    }
    EXPECT_EQ(message, expected) << kernelKindName(c.row.kind);
  }
}

// Random moves on the set, the list, v and the range, committed or rolled
// back: after every evaluation each query equals its value recomputed from
// the plain content, and the compiled steps of every query give the Dag's
// value; after every commit or rollback the committed state checks.
TEST(NodeCollectionQueriesTest, OracleOverRandomMovesAndCompiledSteps) {
  // The fixed seed repeats the same moves on every run, so a failing step can be reproduced.
  std::mt19937 rng(20261219);
  QueryModel m;
  // The order must match expected[] in the loop, since both are indexed by q.
  const std::vector<NodeIndex> queries = {kInSet,   kInList,          kInRange,         kInConstArray,
                                          kCountSet, kCountList,      kCountRange,      kCountConstArray,
                                          kIndexInList, kInUndefined, kCountUndefined, kIndexInUndefined};
  std::vector<CompiledSubDagFunction*> compiled;
  // Each query is compiled once, before any move, and the same function is reused on every later
  // state.
  for (NodeIndex q : queries) compiled.push_back(&m.compiled(q));
  const std::vector<double> constants = {2, 5, 11};
  std::ostringstream history;
  for (int step = 0; step < 600; ++step) {
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0: m.dag->flipSetElement(kSet, static_cast<double>(rng() % 6)); break;
        case 1: randomListEdit(m, kList, 6, rng); break;
        // The draw is cast to int before 3 is subtracted, because the generator's unsigned result
        // would wrap below zero. v thus runs over -3 .. 12, and a and b over -3 .. 8, which gives
        // empty and absent intervals too.
        case 2: m.dag->setScalarValue(kV, static_cast<double>(static_cast<int>(rng() % 16) - 3)); break;
        case 3: m.dag->setScalarValue(kA, static_cast<double>(static_cast<int>(rng() % 12) - 3)); break;
        default: m.dag->setScalarValue(kB, static_cast<double>(static_cast<int>(rng() % 12) - 3)); break;
      }
    }
    ASSERT_TRUE(m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false}));
    // The content is read back after the edits and before commit or rollback, so the expectations
    // describe the open move.
    const std::vector<std::int64_t> set = m.setMembers(kSet);
    const std::vector<std::int64_t> list = m.listElements(kList);
    const double v = m.dag->tValue(kV);
    const double a = m.dag->tValue(kA);
    const double b = m.dag->tValue(kB);
    const auto holds = [&](const std::vector<std::int64_t>& c) {
      return std::find(c.begin(), c.end(), static_cast<std::int64_t>(v)) != c.end() ? 1.0 : 0.0;
    };
    const auto at = std::find(list.begin(), list.end(), static_cast<std::int64_t>(v));
    const double expected[] = {
        holds(set),
        holds(list),
        b >= a && a <= v && v < b ? 1.0 : 0.0,
        std::find(constants.begin(), constants.end(), v) != constants.end() ? 1.0 : 0.0,
        static_cast<double>(set.size()),
        static_cast<double>(list.size()),
        b >= a ? b - a : 0.0,
        3,
        at == list.end() ? -1.0 : static_cast<double>(at - list.begin()),
        kNaN,
        kNaN,
        kNaN,
    };
    std::ostringstream instance;
    instance << "step " << step << ": set " << text(set) << " list " << text(list) << " v " << v << " range [" << a
             << ", " << b << ")";
    // Both the Dag and the compiled function are checked while the move is still open; the first
    // mismatch stops the test and prints the history that led to it.
    for (std::size_t q = 0; q < queries.size(); ++q) {
      ASSERT_TRUE(sameNumber(m.dag->tValue(queries[q]), expected[q]))
          << instance.str() << " node " << queries[q] << " value " << m.dag->tValue(queries[q]) << " expected "
          << expected[q] << "\n" << history.str();
      ASSERT_TRUE(sameNumber(compiled[q]->evaluate(0, nullptr), expected[q]))
          << instance.str() << " compiled node " << queries[q] << "\n" << history.str();
    }
    // About one move in three is rolled back, so later moves start from restored states as well as
    // from committed ones.
    const bool keep = rng() % 3 != 0;
    history << instance.str() << (keep ? " committed\n" : " rolled back\n");
    if (keep) {
      m.dag->commit();
    } else {
      m.dag->rollback();
    }
    ASSERT_EQ(m.firstIncorrectlyCommitted(), "") << history.str();
  }
}

}  // namespace vorlan::node_collection_queries_test
