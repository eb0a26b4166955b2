/*
 * Checks that two decisions forced to be equal are merged into one node, and that pairs with a
 * weaker relation are left alone. The graphs are built by hand with the helpers below; mostly an
 * objective reads both decisions, so after the run its operands show whether they became the same
 * node. The equality comes from a required eq, a weighted difference fixed at its constant, or a
 * negated interval equality fixed at false. Further tests cover the common range of the merged
 * node, the trace output, chains of equalities and the mode that selects which kinds of twins are
 * sought.
 */
#include "presolve/actions/finders/TwinFinder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace twin_finder_test {

class TextHandler final : public TraceHandler {
public:
  // Appends, so a message delivered in several calls is collected whole; the explicit length means
  // no terminating zero is needed.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

PNode decision(PDag& dag, NodeKind k, double lo, double hi) {
  const SubValueType s = k == kind::kBoolean ? subvalue::kBool : k == kind::kFloat ? subvalue::kFloat : subvalue::kInt;
  const PNode n = dag.addNode(k, s);
  n.setBounds({lo, hi});
  return n;
}

PNode node(PDag& dag, NodeKind k, SubValueType s, std::vector<PNode> operands) {
  const PNode n = dag.addNode(k, s);
  for (const PNode o : operands) n.addOperand(o);
  // Nodes start out not failable here, so a case that needs a failable one has to set it after
  // this call.
  n.setFailable(false);
  return n;
}

// A required eq(a, b).
PNode requireEqual(PDag& dag, PNode a, PNode b) {
  const PNode e = node(dag, kind::kEq, subvalue::kBool, {a, b});
  dag.addConstraint(e);
  return e;
}

// c1·a + c2·b + k with bounds [fixed, fixed], read by a required geq.
PNode fixedDifference(PDag& dag, PNode a, PNode b, double c1, double c2, double k, double fixed) {
  const PNode s = node(dag, kind::kScalarSum, subvalue::kInt, {a, b});
  // Coefficients are added in operand order, so c1 belongs to a and c2 to b. With 3, -3, constant
  // 5 and the sum fixed at 5, what remains is 3a - 3b = 0, that is a = b.
  s.addCoefficient(c1);
  s.addCoefficient(c2);
  dag.setValue(s.index, k);
  s.setBounds({fixed, fixed});
  // The comparison holds for the fixed values used in this test (1, 5 and 6). It gives the sum a
  // reader, while the equality itself follows only from the sum's bounds.
  dag.addConstraint(node(dag, kind::kGeq, subvalue::kBool, {s, dag.addIntConstant(-100)}));
  return s;
}

std::uint32_t countOfKind(const PDag& dag, NodeKind k) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) n += dag.type(i) == k ? 1 : 0;
  return n;
}

// Both decisions are read by the objective sum(x, y), which keeps them in
// the graph; the case builds the equality. After the run, the sum reads
// twice the kept decision, or still both.
struct PairCase {
  const char* label;
  NodeKind xKind;
  NodeKind yKind;
  std::function<void(PDag&, PNode, PNode)> relate;
  // 'x' or 'y': the decision kept; '-' both stay.
  char kept;
};

TEST(TwinFinderTest, KeepsOneDecisionOfEachTwinPair) {
  const auto eq = [](PDag& d, PNode x, PNode y) { requireEqual(d, x, y); };
  // When the kinds differ, the expected survivor has the more restrictive one: Boolean before
  // integer, integer before float, whichever side of the equality it is on.
  const std::vector<PairCase> cases = {
      {"int x == bool y keeps y", kind::kInteger, kind::kBoolean, eq, 'y'},
      {"bool x == int y keeps x", kind::kBoolean, kind::kInteger, eq, 'x'},
      {"float x == float y keeps y", kind::kFloat, kind::kFloat, eq, 'y'},
      {"int x == float y keeps x", kind::kInteger, kind::kFloat, eq, 'x'},
      {"float x == int y keeps y", kind::kFloat, kind::kInteger, eq, 'y'},
      {"3x - 3y + 5 fixed at 5", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) { fixedDifference(d, x, y, 3, -3, 5, 5); }, 'y'},
      {"-2y + 2x + 1 fixed at 1", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) { fixedDifference(d, y, x, -2, 2, 1, 1); }, 'x'},
      {"3x - 2y + 5 fixed at 5", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) { fixedDifference(d, x, y, 3, -2, 5, 5); }, '-'},
      {"3x - 3y + 5 fixed at 6", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) { fixedDifference(d, x, y, 3, -3, 5, 6); }, '-'},
      {"0x - 0y + 5 fixed at 5", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) { fixedDifference(d, x, y, 0, -0.0, 5, 5); }, '-'},
      {"eq as an objective", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) {
         // Fixed at true by its bounds, but entered as an objective instead of a constraint, so
         // the pair stays.
         PNode e = node(d, kind::kEq, subvalue::kBool, {x, y});
         e.setBounds({1, 1});
         d.addObjective(e, 0);
       },
       '-'},
      {"failable eq", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) {
         PNode e = node(d, kind::kEq, subvalue::kBool, {x, y});
         d.addConstraint(e);
         // Set after the eq became a constraint, so being failable is all that separates this case
         // from a plain required equality.
         e.setFailable(true);
       },
       '-'},
      {"eq not required", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) {
         // Here the eq is only a 0/1 term of a sum and may be false, so merging would lose the
         // solutions where x and y differ.
         PNode e = node(d, kind::kEq, subvalue::kBool, {x, y});
         d.addObjective(node(d, kind::kSum, subvalue::kInt, {e}), 0);
       },
       '-'},
      {"x == y + 0 (an expression)", kind::kInteger, kind::kInteger,
       [](PDag& d, PNode x, PNode y) { requireEqual(d, x, node(d, kind::kSum, subvalue::kInt, {y})); }, '-'},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.label);
    PDag dag;
    const PNode x = decision(dag, c.xKind, 0, 10);
    const PNode y = decision(dag, c.yKind, 0, c.yKind == kind::kBoolean ? 1 : 10);
    const PNode total = node(dag, kind::kSum, subvalue::kFloat, {x, y});
    dag.addObjective(total, 0);
    c.relate(dag, x, y);
    const NodeKind keptKind = c.kept == 'x' ? c.xKind : c.yKind;
    // Counted after the relation is built, so a case that keeps both decisions must end with
    // exactly this many nodes.
    const std::uint32_t before = dag.nodeCount();
    TwinFinder(dag, TwinFinder::kNumericTwins).run();
    dag.checkInvariants();
    const PNode sum = dag.node(dag.objectives()[0]);
    ASSERT_EQ(sum.operandCount(), 2u);
    // The fixed sums that stay do not imply x = y. 3x - 2y = 0 also holds for x = 2, y = 3; 3x -
    // 3y = 1 has no integer solution; and with zero coefficients any pair satisfies the sum,
    // although 0 and -0.0 look like opposite weights.
    if (c.kept == '-') {
      EXPECT_EQ(dag.nodeCount(), before);
      EXPECT_NE(sum.operand(0), sum.operand(1));
    } else {
      // Both operands must be the same node, not merely two nodes of the same kind.
      EXPECT_EQ(sum.operand(0), sum.operand(1));
      EXPECT_EQ(sum.operand(0).type(), keptKind);
      EXPECT_LT(dag.nodeCount(), before);
      EXPECT_FALSE(sum.operand(0).isFailable());
    }
  }
}

// Float decisions whose ranges are apart by less than the tolerance of the
// double equality: eq still holds between their near ends, so the pair is
// not merged into the empty common range; ranges that meet are merged.
TEST(TwinFinderTest, FloatRangesApartByLessThanTheToleranceStay) {
  struct RangeCase {
    const char* label;
    NodeKind yKind;
    double xLo, xHi, yLo, yHi;
    bool merged;
  };
  // A merged decision needs the intersection of both ranges. For [1e-7, 0.5] and [-1, 0] that
  // would run from 1e-7 to 0, which is empty. [0, 0.5] and [-1, 0] share the single point 0, which
  // is enough to merge, and [-2, 3] and [1, 4] share [1, 3].
  const std::vector<RangeCase> cases = {
      {"[1e-7, 0.5] and [-1, 0]", kind::kFloat, 1e-7, 0.5, -1, 0, false},
      {"[1e-7, 0.5] and the integers [-1, 0]", kind::kInteger, 1e-7, 0.5, -1, 0, false},
      {"[0, 0.5] and [-1, 0]", kind::kFloat, 0, 0.5, -1, 0, true},
      {"[-2, 3] and [1, 4]", kind::kFloat, -2, 3, 1, 4, true},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    PDag dag;
    const PNode x = decision(dag, kind::kFloat, c.xLo, c.xHi);
    const PNode y = decision(dag, c.yKind, c.yLo, c.yHi);
    dag.addObjective(node(dag, kind::kSum, subvalue::kFloat, {x, y}), 0);
    requireEqual(dag, x, y);
    TwinFinder(dag, TwinFinder::kNumericTwins).run();
    dag.checkInvariants();
    const PNode sum = dag.node(dag.objectives()[0]);
    ASSERT_EQ(sum.operandCount(), 2u);
    EXPECT_EQ(sum.operand(0) == sum.operand(1), c.merged);
    EXPECT_EQ(countOfKind(dag, kind::kEq), c.merged ? 0u : 1u);
  }
}

TEST(TwinFinderTest, ARequiredEqualityLeavesOneIntegerDecisionAndIsTraced) {
  PDag dag;
  const PNode x = decision(dag, kind::kInteger, 0, 10);
  const PNode y = decision(dag, kind::kInteger, 3, 12);
  dag.addObjective(node(dag, kind::kSum, subvalue::kInt, {x, y}), 0);
  requireEqual(dag, x, y);
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {7, &handler};
  {
    // The inner block ends this installation before the second half of the test installs the
    // context again with another handler.
    ScopedTraceContext installed(&context);
    TwinFinder(dag, TwinFinder::kNumericTwins).run();
  }
  dag.checkInvariants();
  EXPECT_EQ(countOfKind(dag, kind::kInteger), 1u);
  EXPECT_EQ(countOfKind(dag, kind::kEq), 0u) << "the equality goes";
  EXPECT_TRUE(dag.constraints().empty());
  const PNode kept = dag.node(dag.objectives()[0]).operand(0);
  // The intersection of [0, 10] and [3, 12]; keeping either original range would admit values the
  // other decision forbids.
  EXPECT_EQ(kept.getBounds(), (DoubleInterval{3, 10})) << "the kept decision carries both domains";
  EXPECT_NE(handler.text.find("Found twin in "), std::string::npos) << handler.text;

  // Below verbosity 7 nothing is written.
  PDag quiet;
  // This graph also holds a required equality between two integers, so the silence checked below
  // comes from the verbosity and not from a lack of twins. The two decisions are identical, so the
  // order in which the arguments are evaluated does not matter.
  requireEqual(quiet, decision(quiet, kind::kInteger, 0, 1), decision(quiet, kind::kInteger, 0, 1));
  TextHandler silent;
  context.channel(TraceChannel::Preprocessing) = {6, &silent};
  ScopedTraceContext installed(&context);
  TwinFinder(quiet, TwinFinder::kNumericTwins).run();
  EXPECT_EQ(silent.text, "");
}

TEST(TwinFinderTest, AChainOfEqualitiesCollapsesInOneRun) {
  PDag dag;
  const PNode x = decision(dag, kind::kInteger, 0, 10);
  const PNode y = decision(dag, kind::kInteger, 0, 10);
  const PNode z = decision(dag, kind::kInteger, 0, 10);
  dag.addObjective(node(dag, kind::kSum, subvalue::kInt, {x, y, z}), 0);
  requireEqual(dag, x, y);
  // y occurs in both equalities, so once one pair is merged the other equality has to be read with
  // the surviving decision. A single run must reach one integer, with no second pass.
  requireEqual(dag, y, z);
  TwinFinder(dag, TwinFinder::kNumericTwins).run();
  dag.checkInvariants();
  EXPECT_EQ(countOfKind(dag, kind::kInteger), 1u);
  const PNode sum = dag.node(dag.objectives()[0]);
  EXPECT_EQ(sum.operand(0), sum.operand(1));
  EXPECT_EQ(sum.operand(1), sum.operand(2));
}

// Interval twins are found in mode 2 (and in the mode of both kinds), never
// in mode 1; numeric twins never in mode 2.
TEST(TwinFinderTest, EachModeFindsItsOwnKindOfTwins) {
  struct ModeCase {
    std::int32_t mode;
    std::uint32_t scalarsLeft;
    std::uint32_t intervalsLeft;
  };
  for (const ModeCase c : {ModeCase{1, 1, 2}, ModeCase{2, 2, 1}, ModeCase{3, 1, 1}}) {
    SCOPED_TRACE(c.mode);
    PDag dag;
    const PNode x = decision(dag, kind::kInteger, 0, 10);
    const PNode y = decision(dag, kind::kInteger, 0, 10);
    const PNode a = addIntervalDecision(dag, 0, 10, true);
    const PNode b = addIntervalDecision(dag, 0, 10, true);
    dag.addObjective(node(dag, kind::kSum, subvalue::kInt, {x, y}), 0);
    // Gives the intervals a reader of their own, as the sum does for the integers.
    dag.addObjective(node(dag, kind::kArray, subvalue::kInt, {a, b}), 0);
    requireEqual(dag, x, y);
    // not(interval_eq(a, b)) required false.
    const PNode same = node(dag, kind::kIntervalEq, subvalue::kBool, {a, b});
    const PNode differ = node(dag, kind::kNot, subvalue::kBool, {same});
    // Fixing the negation at 0 forces the interval equality to 1. It is imposed through bounds
    // alone, since this node is never added as a constraint.
    differ.setBounds({0, 0});
    dag.addObjective(node(dag, kind::kSum, subvalue::kInt, {differ}), 0);
    TwinFinder(dag, c.mode).run();
    dag.checkInvariants();
    EXPECT_EQ(countOfKind(dag, kind::kInteger), c.scalarsLeft);
    EXPECT_EQ(countOfKind(dag, kind::kInterval), c.intervalsLeft);
    if (c.intervalsLeft == 1) {
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
        if (dag.type(i) != kind::kInterval) continue;
        const auto* domain = dynamic_cast<const IntervalDomain*>(dag.node(i).domain());
        // Stops the test before the domain is dereferenced if the node carries another type of
        // domain.
        ASSERT_NE(domain, nullptr);
        EXPECT_EQ(domain->bounds().void_.hi, 0.0) << "the kept interval is present";
      }
    }
  }
}

TEST(TwinFinderTest, IsNamedTwinFinder) {
  PDag dag;
  EXPECT_EQ(TwinFinder(dag, 1).name(), "TwinFinder");
}

}  // namespace twin_finder_test
}  // namespace vorlan
