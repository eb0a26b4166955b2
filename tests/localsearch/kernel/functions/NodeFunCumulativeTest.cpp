/*
 * Checks a constraint that adds up the heights of cumuls over a time range and compares the level
 * with a bound at the times where something changes. The bound comes from a node or from a stored
 * profile, and a flag in the node's data picks which. The fixture commits a starting state; the
 * tests then change spans, range or bound and read the value and the counts of failed and
 * undefined times, either after a commit or tentatively before a rollback. The last test builds
 * faulty models and compares the errors raised while the Dag is constructed.
 */
#include "localsearch/kernel/functions/NodeFunCumulative.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeCumul.h"
#include "localsearch/kernel/ProfileModel.h"

namespace vorlan {
namespace node_fun_cumulative_test {

using testing_interval::constant;
using testing_interval::kInt;
using testing_interval::Row;
using testing_interval::Spec;
using testing_profile::collectionOf;
using testing_profile::Model;
using testing_profile::Structures;

constexpr EvaluationRequest kAll{1, false};

// Node 0 the range (an interval decision), nodes 1 .. 3 the function
// (parameter, constant body, function), node 4 the bound 2, node 5 the
// item set {0}, nodes 6 .. 9 the spans of the items of cumul A (node 10,
// height 1) and B (node 11, height 2), node 12 the fun_cumulative.
struct CumulativeModel {
  // Leaves a committed state behind: A has height 1 over [0, 5) and B height 2 over [3, 4), so the
  // level is 1, then 3 at time 3, then 1 again, and 0 from time 5.
  CumulativeModel(std::uint8_t relation, const std::vector<std::int64_t>& profile, bool boundFromChild)
      : model(spec(), structures(relation, profile, boundFromChild)), dag(*model.dag) {
    dag.setIntervalValue(0, 0, 10, true);  // times 0 .. 9
    dag.addSetElement(5, 0);
    span(0, 0, 5);
    span(1, 3, 4);
    dag.commit();
  }
  static Spec spec() {
    Spec s{{{kind::kInterval},
            {kind::kFunArg, {}, kInt},
            constant(1),
            {kind::kFunction, {1, 2}, kInt},
            {kind::kInteger, {}, kInt, 0, 10},
            {kind::kSet, {}, kInt, 0, 0}},
           {},
           12};
    // Nodes 6 .. 9 are start and end of A, then start and end of B. They allow values outside the
    // range, so an item can lie partly or wholly beyond it.
    for (int i = 0; i < 4; ++i) s.rows.push_back({kind::kInteger, {}, kInt, -100, 100});
    s.rows.push_back({kind::kIntCumul, {0, 5, 6, 7}});
    s.rows.push_back({kind::kIntCumul, {0, 5, 8, 9}});
    s.rows.push_back({kind::kFunCumulative, {0, 3, 4, 10, 11}, KernelDag::kBooleanType, 1, 1});
    // Makes node 12 a constraint of the model.
    s.constraints = {12};
    return s;
  }
  static std::unique_ptr<NodeStructure> cumulOf(double height) {
    IntCumulDataSet data;
    // Each column has one entry because there is a single item. The height is what distinguishes A
    // from B.
    data.thirdValues = {height};
    data.firstValues = {0};
    data.secondValues = {0};
    data.firstGroupSize = 1;
    return std::make_unique<NodeIntCumulStructure>(data);
  }
  static Structures structures(std::uint8_t relation, const std::vector<std::int64_t>& profile, bool boundFromChild) {
    // One slot per node, 0 .. 12; the nodes that need no data keep an empty slot.
    Structures s(13);
    s[5] = collectionOf(5, 1);
    s[10] = cumulOf(1);
    s[11] = cumulOf(2);
    CumulativeDataSet data;
    data.profile = CompactArray<std::int64_t>::fromValues(profile);
    // True compares with the value of node 4, false with the profile entry of the time in
    // question. With true, the tests pass a profile of {0} that plays no part in the result.
    data.firstFlag = boundFromChild;
    data.secondFlag = relation;
    data.value = 0;
    s[12] = std::make_unique<NodeFunCumulativeStructure>(data);
    return s;
  }
  // Sets both ends without evaluating or committing, so the caller decides whether the change is
  // committed or looked at as a move.
  void span(int item, double start, double end) {
    dag.setScalarValue(6 + 2 * item, start);
    dag.setScalarValue(7 + 2 * item, end);
  }
  const NodeFunCumulative& node() const { return static_cast<const NodeFunCumulative&>(dag.handler(12)); }

  // Must stay declared before dag: members are initialized in declaration order, and dag refers
  // into the model.
  Model model;
  Dag& dag;
};

TEST(NodeFunCumulativeTest, LevelsAreCheckedAtTheEventTimes) {
  struct Case {
    const char* name;
    std::uint8_t relation;
    double bound;
    double value;
    std::uint32_t falseCount;
  };
  // Levels 1 at 0, 3 at 3, 1 at 4, 0 at 5 and at 9.
  const std::vector<Case> cases = {
      {"leq 2", kind::kLeq, 2, 0, 1},
      {"leq 3", kind::kLeq, 3, 1, 0},
      {"lt 3", kind::kLt, 3, 0, 1},
      {"geq 1", kind::kGeq, 1, 0, 2},
      {"gt 0", kind::kGt, 0, 0, 2},
      {"eq 1", kind::kEq, 1, 0, 3},
      {"neq 1", kind::kNeq, 1, 0, 2},
      {"a relation outside the six", kind::kSum, 2, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulativeModel m(c.relation, {0}, true);
    m.dag.setScalarValue(4, c.bound);
    m.dag.commit();
    EXPECT_EQ(m.dag.value(12), c.value);
    EXPECT_EQ(m.node().committedCumulator().falseCount(), c.falseCount);
    EXPECT_EQ(m.node().committedCumulator().undefinedCount(), 0u);
    // The violation is the number of failed times, not the height by which the bound is exceeded:
    // leq 2 against level 3 and eq 1 both count times.
    EXPECT_EQ(m.dag.handler(12).intViolation(m.dag, 12), c.falseCount);
    EXPECT_TRUE(m.dag.handler(12).isCorrectlyCommitted(m.dag, 12));
  }
}

TEST(NodeFunCumulativeTest, EmptyAndUndefinedRanges) {
  CumulativeModel m(kind::kLeq, {0}, true);
  Dag& dag = m.dag;
  dag.setScalarValue(4, 2);
  dag.commit();
  EXPECT_EQ(dag.value(12), 0);
  // [4, 4) holds no time, so no comparison can fail and the constraint is satisfied even though
  // the full range violated it.
  dag.setIntervalValue(0, 4, 4, true);
  dag.commit();
  EXPECT_EQ(dag.value(12), 1);
  dag.setIntervalValue(0, std::nan(""), 4, true);
  dag.commit();
  EXPECT_TRUE(std::isnan(dag.value(12)));
  // An undefined range has no times to count, and the violation is a plain 1.
  EXPECT_EQ(dag.handler(12).intViolation(dag, 12), 1);
  // Restores a defined range first, so that the undefined result below can come from cumul B
  // alone.
  dag.setIntervalValue(0, 0, 10, true);
  m.span(1, std::nan(""), 4);  // cumul B undefined
  dag.commit();
  EXPECT_TRUE(std::isnan(dag.value(12)));
  EXPECT_EQ(m.node().committedCumulator().undefinedCount(), 1u);
}

TEST(NodeFunCumulativeTest, AProfileBoundAndTheIncrementalPath) {
  // Bound 3 up to time 4, then 1, then 3 again from time 8; ends at 12.
  CumulativeModel m(kind::kLeq, {3, 3, 3, 3, 1, 1, 1, 1, 3, 3, 3, 3}, false);
  Dag& dag = m.dag;
  m.span(0, 0, 4);  // A over [0, 4): levels 1 (t < 3), 3 at 3, 0 from 4
  // Commits the base for the moves below. B is still at [3, 4), and the level 3 there just meets
  // the bound 3.
  dag.commit();
  EXPECT_EQ(dag.value(12), 1);
  struct Case {
    const char* name;
    double start, end;  // of B
    double value;
    std::uint32_t falseCount;
  };
  // With B over [2, 7) the level stays 2 above the bound 1 during 4, 5 and 6, yet the count is 1,
  // because time 4 is the one event in that stretch. B over [11, 13) starts after the last time 9
  // of the range and changes nothing.
  const std::vector<Case> cases = {
      {"B over [5, 6): 2 above 1", 5, 6, 0, 1},
      {"B over [8, 9): 2 under 3", 8, 9, 1, 0},
      {"B over [2, 7): 3 at 2 and 3, 2 from 4", 2, 7, 0, 1},
      {"B beyond the profile", 11, 13, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.span(1, c.start, c.end);
    dag.evaluateUpToLevel(kAll);
    // Only the span of B moved since the commit, so the node must update its levels and not
    // rebuild them.
    EXPECT_TRUE(m.node().lastWasIncremental());
    EXPECT_EQ(dag.tValue(12), c.value);
    EXPECT_EQ(m.node().tentativeCumulator().falseCount(), c.falseCount);
    EXPECT_EQ(dag.handler(12).intTentativeViolation(dag, 12), c.falseCount);
    // Returns to the committed spans, so the cases do not build on one another.
    dag.rollback();
  }
  // A range reaching past the profile's end asks the profile at time 12.
  dag.setIntervalValue(0, 0, 13, true);
  // The last time is now 12, while the twelve profile entries cover 0 .. 11. The bound is missing
  // there and the whole value becomes undefined.
  dag.commit();
  EXPECT_TRUE(std::isnan(dag.value(12)));
}

TEST(NodeFunCumulativeTest, ChildChecks) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string message;  // before the description, then after it
    std::string ending;
  };
  // Nodes 0 .. 4: a range, the function's parameter and body, the
  // function, an integer; node 5 the float scalar or the node checked.
  const std::vector<Row> base = {{kind::kInterval}, {kind::kFunArg, {}, kInt}, constant(1),
                                 {kind::kFunction, {1, 2}, kInt}, {kind::kInteger, {}, kInt, 0, 9}};
  // The added rows start at node 5, and the checked node is the last of them: 5 as a rule, 6 when
  // the float scalar precedes it.
  const auto with = [&](std::vector<Row> extra) {
    std::vector<Row> rows = base;
    rows.insert(rows.end(), extra.begin(), extra.end());
    return rows;
  };
  const Row real{kind::kInteger, {}, KernelDag::kFloatType, 0, 1};
  const std::vector<Case> cases = {
      {"two children", with({{kind::kFunCumulative, {0, 3}, kInt}}), "Node ", " must have at least 3 children."},
      {"no interval", with({{kind::kFunCumulative, {4, 3, 4}, kInt}}), "Child #0 of ",
       " must have an interval domain."},
      {"no function", with({{kind::kFunCumulative, {0, 4, 4}, kInt}}), "Child #1 of ",
       " must be an integer function."},
      {"float bound", with({real, {kind::kFunCumulative, {0, 3, 5}, kInt}}), "Child #2 of ",
       " must have integer type."},
      {"no cumul", with({{kind::kFunCumulative, {0, 3, 4, 4}, kInt}}), "Child #3 of ", " must be a cumul."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeIndex node = static_cast<NodeIndex>(c.rows.size() - 1);
    Structures s(c.rows.size());
    // The node gets default data, since these cases concern its children and are expected to fail
    // before any evaluation.
    s[node] = std::make_unique<NodeFunCumulativeStructure>(CumulativeDataSet{});
    const auto kernel = testing_profile::kernelOf(Spec{c.rows, {}, node}, std::move(s));
    try {
      // The child checks run inside this constructor, so the error must come from here; getting
      // past it is a failure.
      Dag dag(*kernel, nullptr, DagSettings{});
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.message + kernel->describeNode(node) + c.ending);
    }
  }
}

}  // namespace node_fun_cumulative_test
}  // namespace vorlan
