/*
 * Checks scheduling pattern builders and the index-reading helper against small expression graphs
 * built by hand. A test creates nodes through Graph or ArrayGraph, builds a pattern, and runs
 * match with a PMatcherContext whose root is the node under test; the context then holds the
 * operands captured in numbered slots. Expected results come mostly from tables of cases, while
 * unordered pairing is also compared with an exhaustive search over random instances. Failed
 * matches matter as much as successful ones, since captures made during abandoned trials must not
 * remain.
 */
#include "presolve/patterns/SchedulingPatternBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PNodePattern.h"

namespace vorlan {
namespace scheduling_pattern_builders_test {

// Owns the graph its node handles point into, so a test keeps one Graph alive for as long as it
// uses nodes from it. The helpers append operands through the returned handle, which changes the
// node stored in the graph.
struct Graph {
  PDag dag;

  PNode var() { return dag.addNode(kind::kInteger, subvalue::kInt); }
  PNode interval() { return dag.addNode(kind::kInterval, subvalue::kInt); }
  // The subtype is chosen separately from the value, so a test can build an integer 3 and a float
  // 3 that differ only in type.
  PNode constant(double v, SubValueType s = subvalue::kInt) {
    PNode n = dag.addNode(kind::kConstant, s);
    dag.setValue(n.index, v);
    return n;
  }
  // Operands are added in list order, and position carries meaning: leq(x, 4) and leq(4, x) are
  // different cases in the tests below.
  PNode node(NodeKind t, std::initializer_list<PNode> operands, SubValueType s = subvalue::kInt) {
    PNode n = dag.addNode(t, s);
    for (PNode o : operands) n.addOperand(o);
    return n;
  }
  // Coefficients are stored on the node itself and run parallel to the operands, so
  // coefficients[i] belongs to operand i.
  PNode scalarSum(std::vector<PNode> operands, std::vector<double> coefficients) {
    PNode n = dag.addNode(kind::kScalarSum, subvalue::kInt);
    n.addOperands(operands);
    n.appendCoefficients(coefficients);
    return n;
  }
};

PMatcherContext contextAt(PNode root) {
  PMatcherContext c;
  c.root = root;
  return c;
}

// The context is discarded on return, so this only answers yes or no. Tests that look at captures
// build their own context with contextAt.
bool matches(const PPattern& p, PNode n) {
  PMatcherContext c = contextAt(n);
  return p.match(n, c);
}

// --- Kind patterns and comparison shapes ---

TEST(SchedulingPatternBuildersTest, TypeWithSubMatchCapturesOnlyForNonNegativeSlots) {
  Graph g;
  const PNode x = g.var();
  const PNode s = g.node(kind::kStart, {g.interval()});
  const PTypePattern start = kindPattern({kind::kStart});
  // Slot -1 asks for matching without a capture, 0 is the lowest slot, and 3 leaves a gap, so
  // slots 0 to 2 must still read as unbound after the match.
  for (std::int32_t slot : {-1, 0, 3}) {
    const PAndPattern p = typeWithSubMatch(start, slot);
    PMatcherContext c = contextAt(s);
    ASSERT_TRUE(p.match(s, c)) << slot;
    // Checking slots 0 to 4 reaches one past the largest slot used. For slot -1 no k compares
    // equal, so each of the five has to be unbound.
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(c.isBound(k), static_cast<std::int32_t>(k) == slot) << "slot " << slot << " k " << k;
    if (slot >= 0) {
      EXPECT_EQ(c.capture(static_cast<std::size_t>(slot)), s);
    }
    EXPECT_FALSE(matches(p, x)) << slot;
  }
}

TEST(SchedulingPatternBuildersTest, IntConstComparisonsInBothOrientations) {
  Graph g;
  const PNode x = g.var();
  const PNode y = g.var();
  const PNode c = g.constant(4);
  const PNode b = g.constant(1, subvalue::kBool);
  const PNode d = g.constant(2.5, subvalue::kFloat);
  const PNodePattern isX(x);
  // The first pattern accepts x <= constant and the second x < constant, each also when written
  // from the other side as geq(4, x) or gt(4, x).
  const POrPattern le = eitherOrientationIntConstPattern11(isX);
  const POrPattern lt = eitherOrientationIntConstPattern12(isX);
  struct Case {
    const char* text;
    PNode node;
    bool le;
    bool lt;
  };
  // Rows expected to fail differ from a matching one in a single respect: leq(4, x) bounds x from
  // below, 2.5 has a float subtype, and y is not the node isX stands for. A boolean constant does
  // count as an integer one.
  const std::vector<Case> cases = {
      {"leq(x, 4)", g.node(kind::kLeq, {x, c}), true, false},
      {"double_leq(x, 4)", g.node(kind::kDoubleLeq, {x, c}), true, false},
      {"geq(4, x)", g.node(kind::kGeq, {c, x}), true, false},
      {"double_geq(4, x)", g.node(kind::kDoubleGeq, {c, x}), true, false},
      {"leq(x, true)", g.node(kind::kLeq, {x, b}), true, false},
      {"leq(4, x)", g.node(kind::kLeq, {c, x}), false, false},
      {"geq(x, 4)", g.node(kind::kGeq, {x, c}), false, false},
      {"leq(x, 2.5)", g.node(kind::kLeq, {x, d}), false, false},
      {"leq(y, 4)", g.node(kind::kLeq, {y, c}), false, false},
      {"leq(x, y)", g.node(kind::kLeq, {x, y}), false, false},
      {"lt(x, 4)", g.node(kind::kLt, {x, c}), false, true},
      {"double_lt(x, 4)", g.node(kind::kDoubleLt, {x, c}), false, true},
      {"gt(4, x)", g.node(kind::kGt, {c, x}), false, true},
      {"double_gt(4, x)", g.node(kind::kDoubleGt, {c, x}), false, true},
      {"gt(x, 4)", g.node(kind::kGt, {x, c}), false, false},
      {"eq(x, 4)", g.node(kind::kEq, {x, c}), false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(matches(le, k.node), k.le) << k.text;
    EXPECT_EQ(matches(lt, k.node), k.lt) << k.text;
  }
}

TEST(SchedulingPatternBuildersTest, ConstantOrAlternativesAndOneOperandSums) {
  Graph g;
  const PNode x = g.var();
  const PNode y = g.var();
  const PNode z = g.var();
  const PNodePattern isX(x);
  const PNodePattern isY(y);
  // The first pattern takes an integer constant or either alternative. The second takes x itself
  // or an integer sum whose only operand is x. The rows for float 3 and float sum(x) show that the
  // subtype decides, even when value or shape would fit.
  const POrPattern either = intConstantOr(isX, isY);
  const POrPattern wrapped = maybeInSum1(isX);
  struct Case {
    const char* text;
    PNode node;
    bool either;
    bool wrapped;
  };
  const std::vector<Case> cases = {
      {"x", x, true, true},
      {"y", y, true, false},
      {"z", z, false, false},
      {"int 3", g.constant(3), true, false},
      {"float 3", g.constant(3, subvalue::kFloat), false, false},
      {"sum(x)", g.node(kind::kSum, {x}), false, true},
      {"float sum(x)", g.node(kind::kSum, {x}, subvalue::kFloat), false, false},
      {"sum(x, y)", g.node(kind::kSum, {x, y}), false, false},
      {"sum(y)", g.node(kind::kSum, {y}), false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(matches(either, k.node), k.either) << k.text;
    EXPECT_EQ(matches(wrapped, k.node), k.wrapped) << k.text;
  }
}

// --- Operands paired with coefficients ---

TEST(SchedulingPatternBuildersTest, CoefficientsDecideWhichChildTakesWhichOperand) {
  Graph g;
  const PNode q = g.interval();
  const PNode r = g.interval();
  const PNode endQ = g.node(kind::kEnd, {q});
  const PNode startR = g.node(kind::kStart, {r});
  // The children capture into different slots, start into 0 and end into 1, so the captures reveal
  // which operand each child took.
  const PAndPattern startChild(kindPattern({kind::kStart}), PSubMatchFilter(0));
  const PAndPattern endChild(kindPattern({kind::kEnd}), PSubMatchFilter(1));
  // Coefficient i of the pattern belongs to child i, so the start child needs an operand weighted
  // 1 and the end child one weighted -1.
  const PUnorderedChildrenWithCoeffsPattern<double> p({1.0, -1.0}, startChild, endChild);

  // end(q) - start(r) pairs start(r) with -1, not with the child's +1.
  const PNode minus = g.scalarSum({endQ, startR}, {1.0, -1.0});
  PMatcherContext c = contextAt(minus);
  EXPECT_FALSE(p.match(minus, c));
  // Both operands fit a child by kind, so only the coefficients cause the refusal, and it must
  // leave no capture behind.
  EXPECT_TRUE(c.captures.empty());

  // start(r) - end(q) written the other way round: the first child takes
  // operand 1.
  const PNode swapped = g.scalarSum({endQ, startR}, {-1.0, 1.0});
  c = contextAt(swapped);
  ASSERT_TRUE(p.match(swapped, c));
  EXPECT_EQ(c.capture(0), startR);
  EXPECT_EQ(c.capture(1), endQ);

  // One operand too many never matches, whatever its coefficients.
  const PNode longer = g.scalarSum({endQ, startR, g.var()}, {-1.0, 1.0, 0.0});
  EXPECT_FALSE(matches(p, longer));
  // A NaN coefficient never equals.
  const PUnorderedChildrenWithCoeffsPattern<double> nanPattern({std::nan(""), -1.0}, startChild, endChild);
  // The operands are in child order and fit by kind, and -1 agrees with -1, so the NaN comparison
  // alone makes this fail.
  EXPECT_FALSE(matches(nanPattern, g.scalarSum({startR, endQ}, {std::nan(""), -1.0})));
}

TEST(SchedulingPatternBuildersTest, BacktrackingGivesUpTheFirstTrialOfTheWiderChild) {
  Graph g;
  const PNode o0 = g.var();
  const PNode o1 = g.var();
  // Equal coefficients leave the choice entirely to the child patterns.
  const PNode sum = g.scalarSum({o0, o1}, {1.0, 1.0});
  // A matches both operands, B only operand 0.
  const PAndPattern a(POrPattern(PNodePattern(o0), PNodePattern(o1)), PSubMatchFilter(0));
  const PAndPattern b(PNodePattern(o0), PSubMatchFilter(1));
  const PUnorderedChildrenWithCoeffsPattern<double> p({1.0, 1.0}, a, b);
  PMatcherContext c = contextAt(sum);
  // Operand 0 first goes to A, which leaves operand 1 with B, and B rejects it. The matcher has to
  // go back, give operand 0 to B and operand 1 to A. Slot 0 must then hold o1 and not the o0
  // captured in the abandoned trial.
  ASSERT_TRUE(p.match(sum, c));
  EXPECT_EQ(c.capture(0), o1);
  EXPECT_EQ(c.capture(1), o0);
}

TEST(SchedulingPatternBuildersTest, NodesWiderThanTheLimitAreRefused) {
  // Tests the limit itself and one past it, so the limit is inclusive: kMaxUnorderedOperands
  // operands still match.
  for (std::size_t n : {kMaxUnorderedOperands, kMaxUnorderedOperands + 1}) {
    Graph g;
    std::vector<PNode> operands;
    for (std::size_t i = 0; i < n; ++i) operands.push_back(g.var());
    const PNode sum = g.scalarSum(operands, std::vector<double>(n, 1.0));
    // Each child fits each operand and the coefficients are all 1, so the very first pairing works
    // and width is the only possible reason for refusal.
    const PTypePattern anyVar = kindPattern({kind::kInteger});
    std::vector<PPatternPtr> children(n, copyPattern(anyVar));
    const PUnorderedChildrenWithCoeffsPattern<double> p(std::vector<double>(n, 1.0), children);
    EXPECT_EQ(matches(p, sum), n <= kMaxUnorderedOperands) << n;
  }
}

// The first pairing in the trial order (operand 0's child lowest, then
// operand 1's, ...) that the table and coefficients allow, by enumerating
// every permutation in lexicographic order.
std::optional<std::vector<std::size_t>> bruteForcePairing(const std::vector<std::vector<bool>>& fits,
                                                          const std::vector<double>& childCoefficients,
                                                          const std::vector<double>& nodeCoefficients) {
  const std::size_t n = childCoefficients.size();
  // childOf[p] is the child that takes operand p. Comparing these vectors lexicographically is
  // what gives the trial order.
  std::vector<std::size_t> childOf(n);
  // Starting from the sorted sequence is required, because next_permutation stops after the last
  // ordering and would skip those before a later start. For n = 0 the body still runs once and
  // returns an empty pairing, so an empty node counts as matched.
  std::iota(childOf.begin(), childOf.end(), std::size_t{0});
  do {
    bool ok = true;
    // With equal coefficients, child 0 fitting both operands and child 1 only operand 0, {0, 1}
    // fails because child 1 does not fit operand 1. The next permutation {1, 0} passes and is
    // returned.
    for (std::size_t p = 0; p < n && ok; ++p)
      ok = fits[childOf[p]][p] && childCoefficients[childOf[p]] == nodeCoefficients[p];
    if (ok) return childOf;
  } while (std::next_permutation(childOf.begin(), childOf.end()));
  return std::nullopt;
}

TEST(SchedulingPatternBuildersTest, UnorderedPairingAgreesWithBruteForce) {
  // A fixed seed with plain modulo draws repeats the same rounds on each run and each standard
  // library, which the standard distributions would not promise.
  std::mt19937 rng(20261229);
  const std::vector<double> values = {1.0, -1.0, 2.0};
  int matchedRounds = 0;
  int failedRounds = 0;
  for (int round = 0; round < 400; ++round) {
    // Sizes run from 0 to 5, so the empty sum is included and the brute force tries at most 120
    // permutations per round.
    const std::size_t n = rng() % 6;
    Graph g;
    std::vector<PNode> operands;
    for (std::size_t p = 0; p < n; ++p) operands.push_back(g.var());
    std::vector<std::vector<bool>> fits(n, std::vector<bool>(n));
    std::vector<double> childCoefficients(n);
    std::vector<double> nodeCoefficients(n);
    for (std::size_t i = 0; i < n; ++i) {
      // About two thirds of the table entries allow the pairing.
      for (std::size_t p = 0; p < n; ++p) fits[i][p] = rng() % 3 != 0;
      // Half the draws give 1 outright and a third of the rest do too, so about two thirds of the
      // coefficients are 1. Uniform draws would make the two coefficient lists agree less often.
      childCoefficients[i] = values[rng() % 2 == 0 ? 0 : rng() % values.size()];
      nodeCoefficients[i] = values[rng() % 2 == 0 ? 0 : rng() % values.size()];
    }
    // Child i matches the operands its table row allows and captures the
    // operand in slot i + 1; slot 0 holds an earlier capture.
    std::vector<PPatternPtr> children;
    for (std::size_t i = 0; i < n; ++i) {
      // This stays empty when the table row has no allowed operand. Such a child fits nowhere, so
      // the or-pattern without alternatives must match nothing for the result to agree with the
      // brute force.
      std::vector<PPatternPtr> allowed;
      for (std::size_t p = 0; p < n; ++p)
        if (fits[i][p]) allowed.push_back(copyPattern(PNodePattern(operands[p])));
      children.push_back(copyPattern(
          PAndPattern(POrPattern(std::move(allowed)), PSubMatchFilter(static_cast<std::uint32_t>(i + 1)))));
    }
    const PUnorderedChildrenWithCoeffsPattern<double> pattern(childCoefficients, children);
    const PNode sum = g.scalarSum(operands, nodeCoefficients);

    // Spells out the table rows, then child coefficient (c) and node coefficient (k) per index, so
    // a failing round can be rebuilt from the message alone.
    std::ostringstream instance;
    instance << "round " << round << " n " << n << " fits";
    for (std::size_t i = 0; i < n; ++i) {
      instance << " [";
      for (std::size_t p = 0; p < n; ++p) instance << (fits[i][p] ? '1' : '0');
      instance << "] c" << childCoefficients[i] << " k" << nodeCoefficients[i];
    }

    const auto expected = bruteForcePairing(fits, childCoefficients, nodeCoefficients);
    PMatcherContext c = contextAt(sum);
    // Occupying slot 0 beforehand tells a proper rollback, which returns to the captures present
    // at entry, from one that simply clears them.
    c.captures.assign(1, sum);
    const bool matched = pattern.match(sum, c);
    ASSERT_EQ(matched, expected.has_value()) << instance.str();
    ++(matched ? matchedRounds : failedRounds);
    if (!matched) {
      // Children write to slots 1 and up, so a size of 1 proves that the captures of failed trials
      // were removed.
      ASSERT_EQ(c.captures.size(), 1u) << instance.str();
      EXPECT_EQ(c.capture(0), sum) << instance.str();
      continue;
    }
    EXPECT_EQ(c.capture(0), sum) << instance.str();
    // Operand p must sit in the slot of the child the brute force assigned to it. This demands the
    // same first pairing, not just any valid one, so a change in the matcher's trial order fails
    // here.
    for (std::size_t p = 0; p < n; ++p)
      EXPECT_EQ(c.capture((*expected)[p] + 1), operands[p]) << instance.str() << " p " << p;
  }
  // The random tables exercise both outcomes.
  EXPECT_GT(matchedRounds, 50);
  // Without these floors, a change to the random draws could leave one outcome nearly untested
  // while the test still passed.
  EXPECT_GT(failedRounds, 50);
}

// --- Reading indexing nodes ---

struct ArrayGraph : Graph {
  // rows[r][c] is an integer variable, inside array literals under an
  // array_of_arrays.
  std::vector<std::vector<PNode>> cells;
  // Rows are its operands in order, so cells[r][c] is operand c of operand r of this node.
  PNode table;

  ArrayGraph(std::size_t rows, std::size_t columns) {
    table = dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
    for (std::size_t r = 0; r < rows; ++r) {
      PNode row = dag.addNode(kind::kArray, subvalue::kInt);
      cells.emplace_back();
      for (std::size_t k = 0; k < columns; ++k) {
        cells.back().push_back(var());
        row.addOperand(cells.back().back());
      }
      table.addOperand(row);
    }
  }
  // The table is operand 0 and the indexes follow, so index d is operand d + 1. The number of
  // indexes is not checked against the table's depth.
  PNode at(std::initializer_list<PNode> indexes) {
    PNode n = dag.addNode(kind::kAt, subvalue::kInt);
    n.addOperand(table);
    for (PNode i : indexes) n.addOperand(i);
    return n;
  }
};

TEST(SchedulingPatternBuildersTest, IntConstantValueOfReadsOnlyIntegerConstants) {
  Graph g;
  EXPECT_EQ(intConstantValueOf(g.constant(7)), 7);
  EXPECT_EQ(intConstantValueOf(g.constant(1, subvalue::kBool)), 1);
  // 1e30 does not fit in 64 bits, so the expected result is the largest representable value, not
  // an undefined conversion.
  EXPECT_EQ(intConstantValueOf(g.constant(1e30)), std::numeric_limits<std::int64_t>::max());
  // The value 2 is integral, yet the float subtype alone makes the constant unreadable as an
  // index.
  EXPECT_EQ(intConstantValueOf(g.constant(2, subvalue::kFloat)), kUndefinedIndex);
  EXPECT_EQ(intConstantValueOf(g.var()), kUndefinedIndex);
}

TEST(SchedulingPatternBuildersTest, AnalysisOfIndexOperands) {
  ArrayGraph g(3, 4);
  const PNode i = g.var();
  const PNode j = g.var();
  const PNode two = g.constant(2);
  struct Case {
    const char* text;
    PNode node;
    std::vector<PNode> wanted;
    bool valid;
    // One entry per index operand: its constant value, or kUndefinedIndex when it is not an
    // integer constant.
    std::vector<std::int64_t> fixed;
    // One entry per index operand: its place in the wanted list, or -1. For t[j][i] with [i, j]
    // wanted, j is at place 1 and i at place 0, giving {1, 0}.
    std::vector<std::int32_t> positions;
  };
  const std::int64_t u = kUndefinedIndex;
  // In these rows a match is valid when each index is either wanted or an integer constant, and
  // the number of wanted hits equals the length of the wanted list. So t[i][i] gives two hits, too
  // many for [i] but the right count for [i, j], even though j never occurs.
  const std::vector<Case> cases = {
      {"t[i][2] for [i]", g.at({i, two}), {i}, true, {u, 2}, {0, -1}},
      {"t[j][i] for [i, j]", g.at({j, i}), {i, j}, true, {u, u}, {1, 0}},
      {"t[i][j] for [i]: j unknown", g.at({i, j}), {i}, false, {u, u}, {0, -1}},
      {"t[i][2.0] double index", g.at({i, g.constant(2, subvalue::kFloat)}), {i}, false, {u, u}, {0, -1}},
      {"t[i][i] for [i]: counted twice", g.at({i, i}), {i}, false, {u, u}, {0, 0}},
      {"t[i][i] for [i, j]", g.at({i, i}), {i, j}, true, {u, u}, {0, 0}},
      {"t[2][2] for [i]: not found", g.at({two, two}), {i}, false, {2, 2}, {-1, -1}},
      {"sum(t, i) not indexing", g.node(kind::kSum, {g.table, i}), {i}, false, {u}, {-1}},
  };
  for (const Case& k : cases) {
    const OrderedChildrenMatch m(k.node, k.wanted, intConstantValueOf);
    EXPECT_EQ(m.isValid(), k.valid) << k.text;
    EXPECT_EQ(m.fixedIndexes(), k.fixed) << k.text;
    EXPECT_EQ(m.wantedPositions(), k.positions) << k.text;
  }
}

TEST(SchedulingPatternBuildersTest, CollectListsTheDesignatedElements) {
  ArrayGraph g(3, 4);
  const PNode i = g.var();
  const PNode j = g.var();
  const PNode one = g.constant(1);
  const auto& t = g.cells;
  struct Case {
    const char* text;
    PNode node;
    std::vector<PNode> wanted;
    // Ranges are half-open and listed in the order of the wanted variables: {i, 2, 3} fixes i at
    // 2.
    std::vector<IndexRange> ranges;
    // An empty list and nullopt are different answers: an empty range designates no elements,
    // while nullopt says the elements could not be listed.
    std::optional<std::vector<PNode>> expected;
  };
  // At most one index may vary. In t[j][i] with i in [0,2) and j = 1, the row is fixed at 1 and
  // the column runs over 0 and 1, giving t[1][0] and t[1][1]. The diagonal is refused because i
  // moves row and column together, and [0,4) because the table has only three rows.
  const std::vector<Case> cases = {
      {"t[i][1], i in [0,3)", g.at({i, one}), {i}, {{i, 0, 3}}, std::vector<PNode>{t[0][1], t[1][1], t[2][1]}},
      {"t[1][j], j in [1,4)", g.at({one, j}), {j}, {{j, 1, 4}}, std::vector<PNode>{t[1][1], t[1][2], t[1][3]}},
      {"t[i][j], i = 2, j in [0,2)", g.at({i, j}), {i, j}, {{i, 2, 3}, {j, 0, 2}},
       std::vector<PNode>{t[2][0], t[2][1]}},
      {"t[j][i], i in [0,2), j = 1", g.at({j, i}), {i, j}, {{i, 0, 2}, {j, 1, 2}},
       std::vector<PNode>{t[1][0], t[1][1]}},
      {"t[i][1], empty range", g.at({i, one}), {i}, {{i, 2, 2}}, std::vector<PNode>{}},
      {"t[i][1], i past the rows", g.at({i, one}), {i}, {{i, 0, 4}}, std::nullopt},
      {"t[i][j], both ranges wide", g.at({i, j}), {i, j}, {{i, 0, 2}, {j, 0, 2}}, std::nullopt},
      {"t[i][i], diagonal", g.at({i, i}), {i, j}, {{i, 0, 2}, {j, 0, 1}}, std::nullopt},
      {"t[i][j] for [i]: invalid", g.at({i, j}), {i}, {{i, 0, 2}}, std::nullopt},
      {"t[i][1], no ranges", g.at({i, one}), {i}, {}, std::nullopt},
  };
  for (const Case& k : cases) {
    const OrderedChildrenMatch m(k.node, k.wanted, intConstantValueOf);
    // The vectors are compared element by element, so the order of the listed elements is checked
    // too.
    EXPECT_EQ(m.collect(k.ranges), k.expected) << k.text;
  }
}

TEST(SchedulingPatternBuildersTest, CollectThroughAConstantTableYieldsNothing) {
  Graph g;
  const PNode i = g.var();
  const PNode table = g.dag.addNode(kind::kConstArray, subvalue::kInt);
  table.addOperand(g.constant(4));
  table.addOperand(g.constant(5));
  const PNode at = g.node(kind::kAt, {table, i});
  const OrderedChildrenMatch m(at, {i}, intConstantValueOf);
  // Asserting validity first shows that the nullopt below comes from the kind of table and not
  // from the index analysis. A valid match therefore does not guarantee that collect can list
  // anything.
  ASSERT_TRUE(m.isValid());
  const std::vector<IndexRange> ranges = {{i, 0, 2}};
  EXPECT_EQ(m.collect(ranges), std::nullopt);

  // The same through an array literal lists the operands.
  const PNode literal = g.node(kind::kArray, {g.var(), g.var()});
  const OrderedChildrenMatch n(g.node(kind::kAt, {literal, i}), {i}, intConstantValueOf);
  EXPECT_EQ(n.collect(ranges), (std::vector<PNode>{literal.operand(0), literal.operand(1)}));
}

// if(C, V, k) with its variants: the default must be a boolean or integer
// constant equal to k in third place, among exactly three operands; the
// captures of C and V are kept.
TEST(SchedulingPatternBuildersTest, IfElseConstantPatternMatchesOnlyTheDefaultInThirdPlace) {
  struct Case {
    const char* name;
    std::int32_t k;
    int form;  // 0 if(c, v, d), 1 if(not c, d, v), 2 if(c, v, d, d)
    double defaultValue;
    SubValueType defaultType;
    bool matches;
  };
  const Case cases[] = {
      {"if(C, V, 0)", 0, 0, 0.0, subvalue::kInt, true},
      {"if(C, V, 1) against 0", 0, 0, 1.0, subvalue::kInt, false},
      {"if(C, V, 1) against 1", 1, 0, 1.0, subvalue::kInt, true},
      {"boolean default", 1, 0, 1.0, subvalue::kBool, true},
      {"float default 0", 0, 0, 0.0, subvalue::kFloat, false},
      {"negative default", -3, 0, -3.0, subvalue::kInt, true},
      {"swapped form", 0, 1, 0.0, subvalue::kInt, false},
      {"fourth operand", 0, 2, 0.0, subvalue::kInt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode list = g.dag.addNode(kind::kList, subvalue::kInt);
    const PNode count = g.node(kind::kCount, {list});
    const PNode condition = g.node(kind::kGt, {count, g.constant(0)}, subvalue::kBool);
    const PNode value = g.var();
    const PNode d = g.constant(c.defaultValue, c.defaultType);
    // Exactly one form applies per case. In form 1 the constant is in second place and the
    // variable in third, so the pattern must refuse it; in form 2 the first three operands fit and
    // only the extra one rules it out.
    PNode root;
    if (c.form == 0) root = g.node(kind::kIf, {condition, value, d});
    if (c.form == 1) root = g.node(kind::kIf, {g.node(kind::kNot, {condition}, subvalue::kBool), d, value});
    if (c.form == 2) root = g.node(kind::kIf, {condition, value, d, d});
    // The condition built above, count(list) > 0, satisfies the first alternative. The kGeq
    // alternative is not exercised by these cases.
    const POrPattern conditionPattern(
        PAndPattern(PTypePattern({kind::kGt}), PChildrenPattern(PTypePattern({kind::kCount}), typeIntConstant)),
        PAndPattern(PTypePattern({kind::kGeq})));
    // Capturing into slot 4 from inside the value pattern shows that a capture made by a nested
    // pattern is still present once the whole if has matched.
    const PAndPattern valuePattern(PTypePattern({kind::kInteger}), PSubMatchFilter(4));
    const PAndPattern p = ifElseConstantPattern(conditionPattern, valuePattern, c.k);
    PMatcherContext context = contextAt(root);
    EXPECT_EQ(p.match(root, context), c.matches);
    if (c.matches) {
      EXPECT_EQ(context.capture(4), value);
    }
  }
}

}  // namespace scheduling_pattern_builders_test
}  // namespace vorlan
