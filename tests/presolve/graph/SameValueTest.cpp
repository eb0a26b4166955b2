/*
 * Checks when two graph nodes count as computing the same value, by shape and content rather than
 * by identity. Each table entry builds a pair of nodes in a new graph, and the loop compares them
 * in both orders against the expected answer. The last two tests cover the depth limit of the
 * comparison and a pattern capture slot that relies on the same notion of equality. Decisions and
 * free arguments equal only themselves, while arguments bound by two compared lambdas are paired
 * up.
 */
#include "presolve/graph/SameValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {
namespace same_value_test {

// Two NaN constants are expected to differ, so a comparison of their bits alone would not do. Nor
// would plain ==, since the table also wants +0 and -0 kept apart.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

PNode add(PDag& dag, NodeKind type, std::initializer_list<PNode> operands, SubValueType sub = subvalue::kInt) {
  const PNode n = dag.addNode(type, sub);
  n.addOperands(std::vector<PNode>(operands));
  return n;
}

// i + c over the argument i, the way the graph holds i - 1.
PNode shifted(PDag& dag, PNode i, double c) {
  const PNode n = add(dag, kind::kSum, {i});
  // The offset is the sum's constant, not a second operand, so i - 1 and i + 1 have the same
  // operands and differ only in this value.
  dag.setValue(n.index, c);
  return n;
}

// Operands are the arguments first and the body last: {x, y, body} stands for (x, y) => body.
PNode lambda(PDag& dag, std::initializer_list<PNode> operands) { return add(dag, kind::kFunction, operands); }

struct Case {
  const char* what;
  // Builds a graph and returns the two nodes compared.
  std::function<std::pair<PNode, PNode>(PDag&)> build;
  // Expected for both orders of the pair.
  bool same;
};

const Case kCases[] = {
    {"a node and itself",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       return std::pair{x, x};
     },
     true},
    {"two decisions of one shape",
     [](PDag& dag) { return std::pair{add(dag, kind::kInteger, {}), add(dag, kind::kInteger, {})}; },
     false},
    {"two arguments outside a comparison of lambdas",
     [](PDag& dag) { return std::pair{add(dag, kind::kFunArg, {}), add(dag, kind::kFunArg, {})}; },
     false},
    {"L[i - 1] read twice",
     [](PDag& dag) {
       const PNode i = add(dag, kind::kFunArg, {});
       const PNode l = add(dag, kind::kList, {});
       // l and i are shared, but each read gets its own sum node, so the comparison has to look
       // below the operands of kAt to find them equal.
       return std::pair{add(dag, kind::kAt, {l, shifted(dag, i, -1)}), add(dag, kind::kAt, {l, shifted(dag, i, -1)})};
     },
     true},
    {"L[i - 1] and L[i + 1]",
     [](PDag& dag) {
       const PNode i = add(dag, kind::kFunArg, {});
       const PNode l = add(dag, kind::kList, {});
       return std::pair{add(dag, kind::kAt, {l, shifted(dag, i, -1)}), add(dag, kind::kAt, {l, shifted(dag, i, 1)})};
     },
     false},
    {"L[i] and L[j]",
     [](PDag& dag) {
       const PNode l = add(dag, kind::kList, {});
       // The two arguments belong to no compared lambda, so nothing pairs them and they remain
       // different nodes.
       return std::pair{add(dag, kind::kAt, {l, add(dag, kind::kFunArg, {})}),
                        add(dag, kind::kAt, {l, add(dag, kind::kFunArg, {})})};
     },
     false},
    {"end(T[L[i]]) read twice, failable",
     [](PDag& dag) {
       const PNode i = add(dag, kind::kFunArg, {});
       const PNode l = add(dag, kind::kList, {});
       const PNode t = add(dag, kind::kIntervalArray, {add(dag, kind::kInterval, {}), add(dag, kind::kInterval, {})});
       // Each call builds a new chain over the shared i, l and t. Both copies carry the failable
       // flag, which must not prevent them from being the same.
       const auto read = [&] {
         const PNode e = add(dag, kind::kEnd, {add(dag, kind::kAtInterval, {t, add(dag, kind::kAt, {l, i})})});
         dag.setFailableFlag(e.index, true);
         return e;
       };
       return std::pair{read(), read()};
     },
     true},
    {"reads of two interval arrays of the same intervals",
     [](PDag& dag) {
       const PNode a = add(dag, kind::kInterval, {});
       const PNode b = add(dag, kind::kInterval, {});
       return std::pair{add(dag, kind::kIntervalArray, {a, b}), add(dag, kind::kIntervalArray, {a, b})};
     },
     true},
    {"operand order matters for a comparison",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       const PNode y = add(dag, kind::kInteger, {});
       // With x = 1 and y = 2 the first holds and the second does not, so these operands may not
       // be reordered the way those of a sum may.
       return std::pair{add(dag, kind::kLeq, {x, y}), add(dag, kind::kLeq, {y, x})};
     },
     false},
    {"x + y and y + x",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       const PNode y = add(dag, kind::kInteger, {});
       return std::pair{add(dag, kind::kSum, {x, y}), add(dag, kind::kSum, {y, x})};
     },
     true},
    {"2x + 3y and 3y + 2x, each weight with its operand",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       const PNode y = add(dag, kind::kInteger, {});
       const PNode a = add(dag, kind::kScalarSum, {x, y});
       a.appendCoefficients(std::vector<double>{2, 3});
       const PNode b = add(dag, kind::kScalarSum, {y, x});
       // The weights follow the swapped operands: y gets 3 and x gets 2, as in the first sum.
       b.appendCoefficients(std::vector<double>{3, 2});
       return std::pair{a, b};
     },
     true},
    {"2x + 3y and 2y + 3x",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       const PNode y = add(dag, kind::kInteger, {});
       const PNode a = add(dag, kind::kScalarSum, {x, y});
       a.appendCoefficients(std::vector<double>{2, 3});
       const PNode b = add(dag, kind::kScalarSum, {y, x});
       // The same weight list over swapped operands gives 2y + 3x. At x = 1, y = 0 the sums are 2
       // and 3, so matching operands and weights separately would be wrong.
       b.appendCoefficients(std::vector<double>{2, 3});
       return std::pair{a, b};
     },
     false},
    {"sub value types differ",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       // Same operand and same kind; only the int and float result types set the two apart.
       return std::pair{add(dag, kind::kSum, {x}, subvalue::kInt), add(dag, kind::kSum, {x}, subvalue::kFloat)};
     },
     false},
    {"coefficients differ",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kInteger, {});
       const double c2[] = {2.0};
       const double c3[] = {3.0};
       const PNode a = add(dag, kind::kScalarSum, {x});
       a.appendCoefficients(c2);
       const PNode b = add(dag, kind::kScalarSum, {x});
       b.appendCoefficients(c3);
       return std::pair{a, b};
     },
     false},
    {"constants +0 and -0",
     [](PDag& dag) { return std::pair{dag.addFloatConstant(0.0), dag.addFloatConstant(-0.0)}; },
     false},
    {"NaN constants",
     [](PDag& dag) { return std::pair{dag.addFloatConstant(kNaN), dag.addFloatConstant(kNaN)}; },
     false},
    {"equal constants",
     [](PDag& dag) { return std::pair{dag.addIntConstant(7), dag.addIntConstant(7)}; },
     true},
    {"data sets of unequal content",
     [](PDag& dag) {
       const PNode s = add(dag, kind::kSet, {});
       const PNode a = add(dag, kind::kAtSet, {s});
       const PNode b = add(dag, kind::kAtSet, {s});
       // The cast is unchecked and relies on a kAtSet node holding a DomainSizeDataSet. The domain
       // size is the only difference between a and b.
       static_cast<DomainSizeDataSet*>(a.dataSet())->domainSize = 4;
       static_cast<DomainSizeDataSet*>(b.dataSet())->domainSize = 5;
       return std::pair{a, b};
     },
     false},
    {"data sets of equal content",
     [](PDag& dag) {
       const PNode s = add(dag, kind::kSet, {});
       const PNode a = add(dag, kind::kAtSet, {s});
       const PNode b = add(dag, kind::kAtSet, {s});
       static_cast<DomainSizeDataSet*>(a.dataSet())->domainSize = 4;
       // Two separate data sets with equal content: they must be compared by content, not by
       // address.
       static_cast<DomainSizeDataSet*>(b.dataSet())->domainSize = 4;
       return std::pair{a, b};
     },
     true},
    {"x => x + 1 and y => y + 1",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kFunArg, {});
       const PNode y = add(dag, kind::kFunArg, {});
       // x and y are paired by their position as arguments, and inside the bodies a read of x then
       // equals a read of y.
       return std::pair{lambda(dag, {x, shifted(dag, x, 1)}), lambda(dag, {y, shifted(dag, y, 1)})};
     },
     true},
    {"x => x + 1 and y => y + 2",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kFunArg, {});
       const PNode y = add(dag, kind::kFunArg, {});
       return std::pair{lambda(dag, {x, shifted(dag, x, 1)}), lambda(dag, {y, shifted(dag, y, 2)})};
     },
     false},
    {"(x, y) => x - y and (u, v) => v - u",
     [](PDag& dag) {
       const PNode x = add(dag, kind::kFunArg, {});
       const PNode y = add(dag, kind::kFunArg, {});
       const PNode u = add(dag, kind::kFunArg, {});
       const PNode v = add(dag, kind::kFunArg, {});
       const double weights[] = {1.0, -1.0};
       const PNode a = add(dag, kind::kScalarSum, {x, y});
       a.appendCoefficients(weights);
       // Pairing x with u and y with v turns x - y into u - v, but this body is v - u. For the
       // arguments (5, 3) the results are 2 and -2. Since operands of a sum may match in any
       // order, it is the weights that must tell the two apart.
       const PNode b = add(dag, kind::kScalarSum, {v, u});
       b.appendCoefficients(weights);
       return std::pair{lambda(dag, {x, y, a}), lambda(dag, {u, v, b})};
     },
     false},
    // sum(range(end(A), start(B)), t => C[t]) written twice inside one
    // loop body: the windows are copies, the lambdas pair t with t'.
    {"two sums of a calendar over copies of one window",
     [](PDag& dag) {
       const PNode i = add(dag, kind::kFunArg, {});
       const PNode c = add(dag, kind::kConstArray, {});
       // Each call makes its own t, window and lambda, while i and c are shared. Equality
       // therefore needs both the copied windows and the pairing of the two t.
       const auto work = [&] {
         const PNode t = add(dag, kind::kFunArg, {});
         const PNode window = add(dag, kind::kRange, {shifted(dag, i, -1), shifted(dag, i, 0)});
         return add(dag, kind::kFunSum, {window, lambda(dag, {t, add(dag, kind::kAt, {c, t})})});
       };
       return std::pair{work(), work()};
     },
     true},
    {"a lambda reading its own argument against one reading the outer one",
     [](PDag& dag) {
       const PNode i = add(dag, kind::kFunArg, {});
       const PNode x = add(dag, kind::kFunArg, {});
       const PNode y = add(dag, kind::kFunArg, {});
       // The second body reads the outer i, not its own y. x is paired with y, so x against i has
       // to fail, although both bodies are an argument plus 1.
       return std::pair{lambda(dag, {x, shifted(dag, x, 1)}), lambda(dag, {y, shifted(dag, i, 1)})};
     },
     false},
};

TEST(SameValueTest, ReadsThatComputeTheSameValueAreTheSame) {
  for (const Case& c : kCases) {
    PDag dag;
    const auto [a, b] = c.build(dag);
    EXPECT_EQ(computeSameValue(a, b), c.same) << c.what << "\n" << toString(dag);
    // The answer must not depend on which node comes first, including for the pairing of lambda
    // arguments.
    EXPECT_EQ(computeSameValue(b, a), c.same) << c.what << " (swapped)";
  }
}

// Past the depth two operands agree only when they are the same node.
TEST(SameValueTest, TheDepthBoundsTheComparison) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger, {});
  PNode a = x;
  PNode b = x;
  // Builds two separate chains of five abs nodes that meet only in x.
  for (int level = 0; level < 5; ++level) {
    a = add(dag, kind::kAbs, {a});
    b = add(dag, kind::kAbs, {b});
  }
  // Depth 4 runs out at the innermost abs nodes, which are different nodes. Depth 5 gets one level
  // further, where both sides are x itself.
  EXPECT_FALSE(computeSameValue(a, b, 4));
  EXPECT_TRUE(computeSameValue(a, b, 5));
  // The default depth has to reach at least these five levels.
  EXPECT_TRUE(computeSameValue(a, b));
  // Identity needs no descent, so it holds even at depth 0.
  EXPECT_TRUE(computeSameValue(a, a, 0));
}

// A capture slot used twice accepts a copy of the node it holds and keeps
// the first one.
TEST(SameValueTest, ASlotUsedTwiceAcceptsACopy) {
  PDag dag;
  const PNode i = add(dag, kind::kFunArg, {});
  const PNode l = add(dag, kind::kList, {});
  const PNode first = add(dag, kind::kAt, {l, shifted(dag, i, -1)});
  const PNode copy = add(dag, kind::kAt, {l, shifted(dag, i, -1)});
  const PNode other = add(dag, kind::kAt, {l, shifted(dag, i, 1)});
  PMatcherContext context;
  context.root = first;
  const PSubMatchFilter slot(2);
  // Asserted, because the following matches are only meaningful once the slot holds `first`.
  ASSERT_TRUE(slot.match(first, context));
  EXPECT_TRUE(slot.match(copy, context));
  EXPECT_FALSE(slot.match(other, context));
  // Neither the accepted copy nor the rejected node may replace the capture. Code that uses the
  // slot later gets the node matched first.
  EXPECT_EQ(context.capture(2), first);
}

}  // namespace same_value_test
}  // namespace vorlan
