/*
 * Checks the rewrite of a sum over a range of positions i, whose body reads a list at i plus
 * constant offsets, into an adjacency sum whose function takes the list's elements as arguments.
 * The offsets may span at most two neighbouring positions, and the index may serve only to read
 * that list. Small helpers and Fixture build the graphs; a table compares printed results, and a
 * second test looks at types, bounds and leftover nodes. The last test evaluates random sums for
 * all lists and all values of v before and after the run, with failures counted as results.
 */
#include "presolve/actions/finders/ListAdjSumFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/support/PDagCollectionEvaluator.h"

namespace vorlan {
namespace list_adj_sum_finder_test {

using pdag_collection_evaluator::CValue;
using pdag_collection_evaluator::PDagCollectionEvaluator;
using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::graphText;
using rewrite_test::namedList;
using rewrite_test::namedMatrix;

constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;

PNode list(Builder& b, const std::string& name, std::int64_t n) { return namedList(b, name, n); }

PNode matrix(Builder& b, const std::string& name, const std::vector<std::vector<double>>& rows, SubValueType s) {
  return namedMatrix(b, name, rows, s);
}

PNode at(Builder& b, PNode a, PNode i, SubValueType s = kI) { return b.op(kind::kAt, s, {a, i}); }
// Two indices give an at node with three operands; the clean-up check further down tells matrix
// reads from list reads by that count.
PNode at(Builder& b, PNode a, PNode i, PNode j, SubValueType s = kI) { return b.op(kind::kAt, s, {a, i, j}); }
// An offset of 0 gives i itself, so the read is printed as at(l, i) and not as at(l, sum[0](i)).
PNode shifted(Builder& b, PNode i, double k) { return k == 0 ? i : b.op(kind::kSum, kI, {i}, k, {}); }
// The upper end is excluded: range(0, 2) covers positions 0 and 1.
PNode range(Builder& b, PNode lo, PNode hi) { return b.op(kind::kRange, kI, {lo, hi}); }

// function(i, body(i)) with the argument named "i".
PNode lambda(Builder& b, const std::function<PNode(PNode)>& body, SubValueType s = kI) {
  // The name shows in the expected texts what happens to this node: the rewrite keeps it as the
  // first argument, where it stands for an element instead of a position, and an added second
  // argument prints as fun_arg().
  const PNode i = b.named(b.dag.addNode(kind::kFunArg, kI), "i");
  const PNode f = b.dag.addNode(kind::kFunction, s);
  // Arguments come first and the body last.
  f.addOperand(i);
  f.addOperand(body(i));
  return f;
}

// Reads the objective anew at each call, so it can be used both before and after a run.
PNode root(PDag& dag) { return dag.node(dag.objectives().front()); }

// The list has domain size 3, which fits the three rows and columns of M and the three entries of
// w, so an element of l is a valid index into both. v takes 0 or 1 and serves as a condition or as
// a plain value.
struct Fixture {
  explicit Fixture(Builder& builder)
      : b(builder),
        l(list(b, "l", 3)),
        m(matrix(b, "M", {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, kI)),
        w(b.named(addConstArray(b.dag, kI, std::vector<std::int64_t>{5, 6, 7}), "w")),
        v(b.integer("v", 0, 1)) {}
  // M[l[i + a]][l[i + c]].
  PNode edge(PNode i, double a, double c) { return at(b, m, at(b, l, shifted(b, i, a)), at(b, l, shifted(b, i, c))); }
  PNode sumOver(PNode span, const std::function<PNode(PNode)>& body) {
    return b.op(kind::kFunSum, kI, {span, lambda(b, body)});
  }
  PNode span(double lo, double hi) { return range(b, b.constant(lo), b.constant(hi)); }

  Builder& b;
  PNode l, m, w, v;
};

struct Case {
  const char* name;
  std::function<PNode(Fixture&)> build;
  const char* expected;
};

TEST(ListAdjSumFinderTest, SumsOverAWindowOfAtMostTwoPositionsBecomeAdjacencySums) {
  using namespace kind;
  // When the lowest offset d is not 0, both ends of the range move by d, so that the first
  // argument stands for the element at the new position. Offsets -1 and 0 over range(1, 3) give
  // range(0, 2), printed as sum[-1](1) and sum[-1](3). Offsets 2 and 1 give d = 1, and since the
  // body reads the later element first, the arguments appear swapped in at(M, fun_arg(), i).
  // Offsets 0 and 2 span three positions and are left alone.
  const Case cases[] = {
      {"M[l[i]][l[i+1]] over 0..1", [](Fixture& f) { return f.sumOver(f.span(0, 2), [&](PNode i) { return f.edge(i, 0, 1); }); },
       "list_adj_sum(range(0, 2), l, function(i, fun_arg(), at(M, i, fun_arg())))"},
      {"M[l[i-1]][l[i]] over 1..2: the range moves down by one",
       [](Fixture& f) { return f.sumOver(f.span(1, 3), [&](PNode i) { return f.edge(i, -1, 0); }); },
       "list_adj_sum(range(sum[-1](1), sum[-1](3)), l, function(i, fun_arg(), at(M, i, fun_arg())))"},
      {"M[l[i+2]][l[i+1]]: offsets 1 and 2, read backwards",
       [](Fixture& f) { return f.sumOver(f.span(0, 1), [&](PNode i) { return f.edge(i, 2, 1); }); },
       "list_adj_sum(range(sum[1](0), sum[1](1)), l, function(i, fun_arg(), at(M, fun_arg(), i)))"},
      {"w[l[i]] over the list's positions: one argument, the range kept",
       [](Fixture& f) {
         // The range ends at the list's own count, and the single offset 0 needs neither a second
         // argument nor a shift.
         return f.sumOver(range(f.b, f.b.constant(0), f.b.op(kCount, kI, {f.l})), [&](PNode i) { return at(f.b, f.w, at(f.b, f.l, i)); });
       },
       "list_adj_sum(range(0, count(l)), l, function(i, at(w, i)))"},
      {"a read in the condition of an if",
       [](Fixture& f) {
         // The condition is evaluated at each position, so its read is too. A read in a branch can
         // be skipped: with v = 0 and an empty l, if(v, l[i], 0) sums to 0, whereas a form that
         // reads l at each position would have no element to read.
         return f.sumOver(f.span(0, 3), [&](PNode i) {
           return f.b.op(kIf, kI, {f.b.op(kLeq, subvalue::kBool, {at(f.b, f.l, i), f.b.constant(1)}), f.b.constant(4), f.v});
         });
       },
       "list_adj_sum(range(0, 3), l, function(i, if(leq(i, 1), 4, v)))"},
      {"offsets 0 and 2", [](Fixture& f) { return f.sumOver(f.span(0, 1), [&](PNode i) { return f.edge(i, 0, 2); }); },
       "fun_sum(range(0, 1), function(i, at(M, at(l, i), at(l, sum[2](i)))))"},
      {"the index used outside a read",
       [](Fixture& f) { return f.sumOver(f.span(0, 3), [&](PNode i) { return f.b.op(kProduct, kI, {i, at(f.b, f.l, i)}, 1, {}); }); },
       "fun_sum(range(0, 3), function(i, product[1](i, at(l, i))))"},
      {"a read in a branch of an if, which the sum may skip",
       [](Fixture& f) { return f.sumOver(f.span(0, 3), [&](PNode i) { return f.b.op(kIf, kI, {f.v, at(f.b, f.l, i), f.b.constant(0)}); }); },
       "fun_sum(range(0, 3), function(i, if(v, at(l, i), 0)))"},
      {"a read left over by an earlier rewrite, outside the body",
       [](Fixture& f) {
         return f.sumOver(f.span(0, 3), [&](PNode i) {
           // The result is dropped on purpose: the node stays in the graph as a user of i that the
           // body does not reach, and the sum is then expected to stay unchanged.
           at(f.b, f.l, shifted(f.b, i, 1));
           return at(f.b, f.w, at(f.b, f.l, i));
         });
       },
       "fun_sum(range(0, 3), function(i, at(w, at(l, i))))"},
      {"two arrays read",
       [](Fixture& f) {
         // Both l and w are indexed by the position itself, but an adjacency sum runs over one
         // array.
         return f.sumOver(f.span(0, 3), [&](PNode i) { return f.b.op(kSum, kI, {at(f.b, f.l, i), at(f.b, f.w, i)}, 0, {}); });
       },
       "fun_sum(range(0, 3), function(i, sum[0](at(l, i), at(w, i))))"},
      {"a maximum, not a sum",
       [](Fixture& f) { return f.b.op(kFunMax, kI, {f.span(0, 2), lambda(f.b, [&](PNode i) { return f.edge(i, 0, 1); })}); },
       "fun_max(range(0, 2), function(i, at(M, at(l, i), at(l, sum[1](i)))))"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    Fixture f(b);
    dag.addObjective(c.build(f), 0);
    ListAdjSumFinder(dag).run();
    EXPECT_EQ(describe(root(dag), b.names), c.expected) << c.name << "\n" << graphText(dag);
    dag.checkInvariants();
  }
}

// A float sum stays float; the reads it detached go, and each argument
// holds the values of the elements it stands for.
TEST(ListAdjSumFinderTest, KeepsTheSumsTypeAndBoundsTheArgumentsByTheElements) {
  PDag dag;
  Builder b(dag);
  const PNode l = list(b, "l", 4);
  const PNode m = matrix(b, "M", {{0, 1.5, 2, 3}, {1, 0, 2, 3}, {1, 2, 0, 3}, {1, 2, 3, 0.5}}, kF);
  // Offsets 0 and 1 need no shift of the range, so after the rewrite no sum node has a reason to
  // remain.
  const PNode sum = b.op(kind::kFunSum, kF,
                         {range(b, b.constant(0), b.constant(3)), lambda(b, [&](PNode i) {
                            return at(b, m, at(b, l, i), at(b, l, shifted(b, i, 1)), kF);
                          }, kF)});
  dag.addObjective(sum, 0);
  ListAdjSumFinder(dag).run();
  dag.checkInvariants();
  const PNode adjacent = root(dag);
  ASSERT_EQ(adjacent.type(), kind::kListAdjSum) << graphText(dag);
  EXPECT_EQ(adjacent.subValueType(), kF);
  const PNode function = adjacent.operand(2);
  // Two arguments and the body.
  ASSERT_EQ(function.operandCount(), 3u);
  for (std::uint32_t a = 0; a < 2; ++a) {
    // Domain size 4 means elements from 0 to 3.
    EXPECT_EQ(function.operand(a).lower(), 0) << a;
    EXPECT_EQ(function.operand(a).upper(), 3) << a;
  }
  // Walks all nodes of the graph instead of following operands from the objective, so a detached
  // node would be noticed as well.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode n = dag.node(i);
    // An at with two operands is a list read; the read of M that the new function needs has three.
    EXPECT_FALSE(n.type() == kind::kAt && n.operandCount() == 2) << "a detached read stayed\n" << graphText(dag);
    EXPECT_FALSE(n.type() == kind::kSum) << "an offset sum stayed\n" << graphText(dag);
  }
}

// --- Oracle ---

// Every list of distinct values of [0, n), in every order and length.
std::vector<std::vector<std::int64_t>> allLists(std::int64_t n) {
  std::vector<std::vector<std::int64_t>> out{{}};
  // out grows during the walk, so the loop goes by index and extends a copy of out[k]; push_back
  // may move the storage. Lists holding all n values add nothing, which ends it.
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (std::int64_t v = 0; v < n; ++v) {
      if (std::find(out[k].begin(), out[k].end(), v) != out[k].end()) continue;
      std::vector<std::int64_t> longer = out[k];
      longer.push_back(v);
      out.push_back(longer);
    }
  }
  return out;
}

// The evaluator returns values indexed by node, and the objective's index is looked up after the
// run too, in case it has changed.
CValue rootValue(PDag& dag, const PDagCollectionEvaluator::Scalars& scalars,
                 const PDagCollectionEvaluator::Collections& collections) {
  return PDagCollectionEvaluator(dag, scalars, collections).evaluate()[dag.objectives().front()];
}

// Random sums over ranges of a list's positions, reading the list at one to
// three offsets through a matrix, a table, arithmetic and conditions, keep
// their value (or their failure) at every point.
TEST(ListAdjSumFinderTest, RewrittenSumsKeepTheirValueAtEveryPoint) {
  using namespace kind;
  std::mt19937 rng(20261218);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int rewritten = 0;
  constexpr int kRounds = 400;
  for (int round = 0; round < kRounds; ++round) {
    PDag dag;
    Builder b(dag);
    const std::int64_t n = 2 + pick(3);
    const PNode l = list(b, "l", n);
    const PNode v = b.integer("v", -1, 2);
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
    for (auto& row : rows) {
      for (std::int64_t c = 0; c < n; ++c) row.push_back(pick(9) - 2);
    }
    const PNode m = matrix(b, "M", rows, kI);
    std::string matrixText;
    for (const PNode row : m.operands()) matrixText += describe(row, {}) + " ";
    std::vector<std::int64_t> table;
    for (std::int64_t c = 0; c < n; ++c) table.push_back(pick(7) - 3);
    const PNode w = b.named(addConstArray(dag, kI, table), "w");
    // The range: constant ends, the list's count, or the integer decision.
    const auto end = [&](bool upper) -> PNode {
      // One draw in four gives the list's count, or that minus 1, and one gives v; the other two
      // give a constant, from 0 to n for the upper end and from -1 to 1 for the lower. Ranges can
      // therefore be empty, start below 0 or run past the end of the list.
      switch (pick(4)) {
        case 0: return b.op(kSum, kI, {b.op(kCount, kI, {l})}, -pick(2), {});
        case 1: return v;
        default: return b.constant(upper ? pick(static_cast<int>(n) + 1) : pick(3) - 1);
      }
    };
    // Drawn in a statement of its own, because C++ does not fix the order in which the arguments
    // of one call are evaluated.
    const PNode lo = end(false);
    const PNode span = range(b, lo, end(true));
    const int first = pick(3) - 1;
    // second - first runs from -1 to 3: differences of -1, 0 and 1 fit into two neighbouring
    // positions, 2 and 3 do not.
    const int second = first + pick(4) - (pick(5) == 0 ? 1 : 0);
    const PNode fold = b.op(kFunSum, kI, {span, lambda(b, [&](PNode i) {
                                           const PNode x = at(b, l, shifted(b, i, first));
                                           // A function, so that the second read is created only
                                           // by the bodies that use it. A read made and then
                                           // dropped would stay in the graph and hold back the
                                           // rewrite, as in the table's case of a leftover read.
                                           const auto y = [&] { return at(b, l, shifted(b, i, second)); };
                                           switch (pick(6)) {
                                             case 0: return at(b, m, x, y());
                                             case 1: return at(b, w, x);
                                             case 2: return b.op(kSum, kI, {at(b, w, x), y()}, pick(3), {});
                                             // x is read at each position through the condition,
                                             // while y sits in a branch and is skipped when x > v.
                                             case 3: return b.op(kIf, kI, {b.op(kLeq, subvalue::kBool, {x, v}), y(), b.constant(7)});
                                             case 4: return b.op(kIf, kI, {v, at(b, m, x, y()), b.constant(1)});
                                             // One time in four the index itself is a factor,
                                             // which uses it outside a list read.
                                             default: return b.op(kProduct, kI, {x, pick(4) == 0 ? i : y()}, 1, {});
                                           }
                                         })});
    dag.addObjective(fold, 0);
    const std::string original = describe(fold, b.names);
    std::vector<CValue> before;
    std::vector<std::string> pointTexts;
    // Visits the points in the same order on each call, so the values of the two passes can be
    // paired by a running counter.
    const auto forEachPoint = [&](const std::function<void(const PDagCollectionEvaluator::Scalars&,
                                                           const PDagCollectionEvaluator::Collections&,
                                                           const std::string&)>& visit) {
      for (const auto& values : allLists(n)) {
        // Covers the whole range -1 to 2 declared for v.
        for (int x = -1; x <= 2; ++x) {
          std::string text = "l = [";
          for (std::size_t k = 0; k < values.size(); ++k) text += (k ? " " : "") + std::to_string(values[k]);
          text += "], v = " + std::to_string(x);
          visit({{v.modelIndex(), static_cast<double>(x)}}, {{l.modelIndex(), values}}, text);
        }
      }
    };
    // Has to run before the finder, which changes the graph that is evaluated.
    forEachPoint([&](const auto& scalars, const auto& collections, const std::string&) {
      before.push_back(rootValue(dag, scalars, collections));
    });
    ListAdjSumFinder(dag).run();
    dag.checkInvariants();
    if (root(dag).type() == kListAdjSum) ++rewritten;
    std::size_t k = 0;
    forEachPoint([&](const auto& scalars, const auto& collections, const std::string& where) {
      const CValue after = rootValue(dag, scalars, collections);
      // k advances at each point, even one that fails, so the pairing with before holds for the
      // rest of the pass.
      ASSERT_EQ(text(before[k++]), text(after)) << "round " << round << ", M = " << matrixText << ", w = "
                                              << describe(w, {}) << ": " << original << "\n  became "
                                              << describe(root(dag), b.names) << "\n  at " << where;
    });
    // ASSERT_EQ inside the lambda returns from the lambda alone; this ends the test instead of
    // going on to the next round.
    if (HasFatalFailure()) return;
  }
  // Between 101 and 359 of the 400 rounds must be rewritten, so the value check above can't pass
  // merely because the finder matched nothing, and the random sums must also include enough that
  // it leaves alone.
  EXPECT_GT(rewritten, kRounds / 4);
  EXPECT_LT(rewritten, kRounds * 9 / 10);
}

}  // namespace list_adj_sum_finder_test
}  // namespace vorlan
