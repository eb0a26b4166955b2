/*
 * Checks that a fold over the index range of a collection, whose body only reads that collection
 * at the index, becomes a fold over the collection itself. A table of small graphs compares the
 * printed result with an expected text, and a second test looks at which nodes and argument bounds
 * remain. The last part is an independent evaluator that computes a graph's value at a given
 * point; random folds are evaluated before and after the finder runs and must agree. Graphs are
 * built through a Builder bound to one PDag, and the root is looked up again after a run because
 * the nodes are renumbered.
 */
#include "presolve/actions/finders/FullRangeFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace full_range_finder_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::graphText;

constexpr SubValueType kI = subvalue::kInt;

PNode list(Builder& b, const std::string& name, std::int64_t n) {
  return b.named(addCollectionDecision(b.dag, kind::kList, n), name);
}

PNode constArray(Builder& b, const std::vector<std::int64_t>& values) { return addConstArray(b.dag, kI, values); }

// function(i, body(i)) with the argument named "i".
PNode lambda(Builder& b, const std::function<PNode(PNode)>& body) {
  // The argument exists before the body is built, so the callback can place it anywhere in its
  // expression. Operand 0 is the argument and operand 1 the body; the evaluator and the bounds
  // test rely on that order.
  const PNode i = b.named(b.dag.addNode(kind::kFunArg, kI), "i");
  const PNode f = b.dag.addNode(kind::kFunction, kI);
  f.addOperand(i);
  f.addOperand(body(i));
  return f;
}

// Builds range(lower, count(c)), whose upper end is exclusive. With four elements, lower 0 gives
// 0, 1, 2, 3, while lower 1 gives 1, 2, 3 and so misses the first element.
PNode fullRange(Builder& b, PNode c, std::int64_t lower = 0) {
  return b.op(kind::kRange, kI, {b.constant(static_cast<double>(lower)), b.op(kind::kCount, kI, {c})});
}

PNode at(Builder& b, PNode c, PNode i) { return b.op(kind::kAt, kI, {c, i}); }

// The root is the only objective, found again after the renumbering.
PNode root(PDag& dag) { return dag.node(dag.objectives().front()); }

// The build callback returns the node that becomes the objective, and expected is the printed form
// of that objective after the run. An expected text that still contains the range means the fold
// must be left alone.
struct Case {
  const char* name;
  std::function<PNode(Builder&)> build;
  const char* expected;
};

TEST(FullRangeFinderTest, FoldsOverTheWholeIndexRangeBecomeFoldsOverTheCollection) {
  using namespace kind;
  const Case cases[] = {
      {"fun_sum(range(0, count(c)), i -> 2·c[i])",
       [](Builder& b) {
         const PNode c = list(b, "c", 4);
         // The 2 is the product's own coefficient, printed in brackets, so it stays in place while
         // the read c[i] collapses to the argument.
         return b.op(kFunSum, kI, {fullRange(b, c), lambda(b, [&](PNode i) { return b.op(kProduct, kI, {at(b, c, i)}, 2, {}); })});
       },
       "fun_sum(c, function(i, product[2](i)))"},
      {"fun_max(range(0, count(c)), i -> c[i])",
       [](Builder& b) {
         const PNode c = list(b, "c", 4);
         return b.op(kFunMax, kI, {fullRange(b, c), lambda(b, [&](PNode i) { return at(b, c, i); })});
       },
       "fun_max(c, function(i, i))"},
      {"a lower end of 1",
       [](Builder& b) {
         // Folding over c here would also add element 0, which this range skips.
         const PNode c = list(b, "c", 4);
         return b.op(kFunSum, kI, {fullRange(b, c, 1), lambda(b, [&](PNode i) { return at(b, c, i); })});
       },
       "fun_sum(range(1, count(c)), function(i, at(c, i)))"},
      {"a read at offset 1",
       [](Builder& b) {
         // The body reads c[i + 1], not c[i], so the argument can't simply stand for the element.
         const PNode c = list(b, "c", 4);
         return b.op(kFunSum, kI, {fullRange(b, c), lambda(b, [&](PNode i) { return at(b, c, b.op(kSum, kI, {i}, 1, {})); })});
       },
       "fun_sum(range(0, count(c)), function(i, at(c, sum[1](i))))"},
      {"another collection read",
       [](Builder& b) {
         // The range counts c but the body reads d; a fold over c would hand the body elements of
         // the wrong collection.
         const PNode c = list(b, "c", 4);
         const PNode d = list(b, "d", 4);
         return b.op(kFunSum, kI, {fullRange(b, c), lambda(b, [&](PNode i) { return at(b, d, i); })});
       },
       "fun_sum(range(0, count(c)), function(i, at(d, i)))"},
      {"the index used directly",
       [](Builder& b) {
         // One use of i lies outside the read. After a rewrite the argument would hold an element,
         // and the plain index needed here would be gone.
         const PNode c = list(b, "c", 4);
         return b.op(kFunSum, kI, {fullRange(b, c), lambda(b, [&](PNode i) { return b.op(kProduct, kI, {i, at(b, c, i)}, 1, {}); })});
       },
       "fun_sum(range(0, count(c)), function(i, product[1](i, at(c, i))))"},
      {"fun_array over a numeric array",
       [](Builder& b) {
         // The same range and read are rewritten for fun_sum over a numeric array and for
         // fun_array over a list, but this combination has to stay as built.
         const PNode a = constArray(b, {3, 1, 2});
         return b.op(kFunArray, kI, {fullRange(b, a), lambda(b, [&](PNode i) { return at(b, a, i); })});
       },
       "fun_array(range(0, count(const_array{3, 1, 2})), function(i, at(const_array{3, 1, 2}, i)))"},
      {"fun_sum over a numeric array",
       [](Builder& b) {
         const PNode a = constArray(b, {3, 1, 2});
         return b.op(kFunSum, kI, {fullRange(b, a), lambda(b, [&](PNode i) { return b.op(kSum, kI, {at(b, a, i)}, 1, {}); })});
       },
       "fun_sum(const_array{3, 1, 2}, function(i, sum[1](i)))"},
      {"fun_array over a list",
       [](Builder& b) {
         const PNode c = list(b, "c", 4);
         return b.op(kFunArray, kI, {fullRange(b, c), lambda(b, [&](PNode i) { return at(b, c, i); })});
       },
       "fun_array(c, function(i, i))"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    dag.addObjective(c.build(b), 0);
    FullRangeFinder(dag).run();
    EXPECT_EQ(describe(root(dag), b.names), c.expected) << c.name << "\n" << graphText(dag);
    dag.checkInvariants();
  }
}

// The reads and the range the rewrite detaches go; the argument, which
// held the indices 0..2, now holds every element value.
TEST(FullRangeFinderTest, RemovesTheDetachedReadsAndWidensTheArgumentToTheElements) {
  PDag dag;
  Builder b(dag);
  const PNode a = constArray(b, {7, 5, 9});
  dag.addObjective(b.op(kind::kFunSum, kI, {fullRange(b, a), lambda(b, [&](PNode i) {
                                              // These are the exact bounds of the indices of three
                                              // elements. They contain none of 7, 5 and 9, so
                                              // keeping them after the rewrite would be wrong.
                                              i.setBounds({0, 2});
                                              return b.op(kind::kSum, kI, {at(b, a, i)}, 1, {});
                                            })}),
                   0);
  FullRangeFinder(dag).run();
  // Scans every node in the graph, not just those reachable from the root, so a detached node left
  // behind is caught as well.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    EXPECT_NE(dag.node(i).type(), kind::kAt) << graphText(dag);
    EXPECT_NE(dag.node(i).type(), kind::kRange) << graphText(dag);
  }
  const PNode argument = root(dag).operand(1).operand(0);
  // The smallest element is 5 and the largest 9. The checks are inequalities, so looser bounds
  // pass too.
  EXPECT_LE(argument.lower(), 5);
  EXPECT_GE(argument.upper(), 9);
  dag.checkInvariants();
}

// --- Oracle ---

using Value = std::optional<double>;

// A point: the list decision's elements (by model index) and the integer
// decisions' values.
struct Point {
  // Keyed by model index rather than node index, so the same point serves the graph before and
  // after renumbering.
  std::map<std::uint32_t, std::vector<double>> lists;
  std::map<std::uint32_t, double> scalars;
};

// Node indices change when the finder runs, so an Env belongs to a single evaluation of one graph.
struct Env {
  std::map<std::uint32_t, double> arguments;  // fun_arg node index -> value
};

Value value(PNode n, const Point& p, Env& env);

// The elements a fold runs over: a list's, an array's, or a range's
// integers [lo, hi).
std::optional<std::vector<double>> elements(PNode n, const Point& p, Env& env) {
  using namespace kind;
  if (n.type() == kList) return p.lists.at(n.modelIndex());
  if (n.type() == kConstArray) return std::vector<double>(n.coefficients().begin(), n.coefficients().end());
  if (n.type() == kRange) {
    const Value lo = value(n.operand(0), p, env), hi = value(n.operand(1), p, env);
    if (!lo || !hi) return std::nullopt;
    std::vector<double> xs;
    // A lower end at or above the upper end yields no elements, as with range(1, count(c)) on an
    // empty list.
    for (double v = *lo; v < *hi; ++v) xs.push_back(v);
    return xs;
  }
  ADD_FAILURE() << "no elements for " << kernelKindName(n.type());
  return std::nullopt;
}

// Evaluates a node recursively. An empty result means the expression is undefined at this point,
// and it spreads to each enclosing node.
Value value(PNode n, const Point& p, Env& env) {
  using namespace kind;
  switch (n.type()) {
    case kConstant: return n.value();
    case kInteger: return p.scalars.at(n.modelIndex());
    case kFunArg: return env.arguments.at(n.index);
    case kCount: {
      const auto xs = elements(n.operand(0), p, env);
      return xs ? Value(static_cast<double>(xs->size())) : std::nullopt;
    }
    case kAt: {
      const auto xs = elements(n.operand(0), p, env);
      const Value i = value(n.operand(1), p, env);
      // The bounds are tested while the index is still a double, before the cast to an unsigned
      // type. A read such as c[i - 1] at i = 0 is therefore undefined rather than a huge index.
      if (!xs || !i || *i < 0 || *i >= static_cast<double>(xs->size())) return std::nullopt;
      return (*xs)[static_cast<std::size_t>(*i)];
    }
    case kSum: case kProduct: case kMax: {
      // The node's own constant starts the accumulation: product[2] applied to 3 gives 6, and
      // sum[1] applied to 3 gives 4.
      double r = n.value();
      for (const PNode o : n.operands()) {
        const Value v = value(o, p, env);
        // One undefined operand makes the whole node undefined, even in a product whose
        // coefficient is 0.
        if (!v) return std::nullopt;
        r = n.type() == kSum ? r + *v : n.type() == kProduct ? r * *v : std::max(r, *v);
      }
      return r;
    }
    case kFunSum: case kFunMax: case kFunMin: {
      const auto xs = elements(n.operand(0), p, env);
      if (!xs) return std::nullopt;
      const PNode f = n.operand(1);
      // Each fold starts from its neutral value, which is also its result over no elements: 0 for
      // a sum, minus infinity for a maximum, plus infinity for a minimum.
      double r = n.type() == kFunSum ? 0 : n.type() == kFunMax ? -rewrite_test::kInf : rewrite_test::kInf;
      for (const double x : *xs) {
        // Rebinds the argument for each element before the body is evaluated; the body finds it by
        // the argument's node index.
        env.arguments[f.operand(0).index] = x;
        const Value v = value(f.operand(1), p, env);
        if (!v) return std::nullopt;
        r = n.type() == kFunSum ? r + *v : n.type() == kFunMax ? std::max(r, *v) : std::min(r, *v);
      }
      return r;
    }
    default:
      ADD_FAILURE() << "no meaning for " << kernelKindName(n.type());
      return std::nullopt;
  }
}

// Every list of distinct values of [0, n), in every order and length.
std::vector<std::vector<double>> allLists(int n) {
  std::vector<std::vector<double>> out{{}};
  // The vector grows while it is walked, so each list found is later extended in turn. It ends
  // because a list holding all n values has no extension. For n = 2 the result is [], [0], [1],
  // [0, 1], [1, 0].
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (int v = 0; v < n; ++v) {
      if (std::find(out[k].begin(), out[k].end(), v) != out[k].end()) continue;
      // Works on a copy, since push_back on out may reallocate and invalidate references into it.
      std::vector<double> longer = out[k];
      longer.push_back(v);
      out.push_back(longer);
    }
  }
  return out;
}

// Random folds over a list or a constant array, some of the finder's shape
// and some not, keep their value at every point.
TEST(FullRangeFinderTest, RewrittenFoldsKeepTheirValueAtEveryPoint) {
  using namespace kind;
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20261218);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    Builder b(dag);
    const int n = 2 + pick(2);
    const PNode c = list(b, "c", n);
    const PNode v = b.integer("v", -2, 2);
    std::vector<std::int64_t> values;
    // Zero to three values from -3 to 3, so empty arrays and duplicates occur, which the list
    // points never contain together with a nonempty list.
    for (int k = 0, m = pick(4); k < m; ++k) values.push_back(pick(7) - 3);
    const PNode a = constArray(b, values);
    const PNode collection = pick(3) == 0 ? a : c;
    // About one round in six counts a different collection from the one read, a shape where reads
    // can also run past the end.
    const PNode counted = pick(6) == 0 ? (collection == a ? c : a) : collection;
    const NodeKind folds[3] = {kFunSum, kFunMax, kFunMin};
    const int offset = pick(5) == 0 ? pick(3) - 1 : 0;
    const PNode fold = b.op(folds[pick(3)], kI, {fullRange(b, counted, pick(6) == 0 ? 1 : 0), lambda(b, [&](PNode i) {
                                  const PNode index = offset == 0 ? i : b.op(kSum, kI, {i}, offset, {});
                                  const PNode read = at(b, collection, index);
                                  switch (pick(4)) {
                                    case 0: return read;
                                    case 1: return b.op(kProduct, kI, {read}, pick(5) - 2, {});
                                    case 2: return b.op(kMax, kI, {read, v}, -rewrite_test::kInf, {});
                                    // One time in four the bare index joins the sum, which rules
                                    // out the rewrite; otherwise the same read appears twice and
                                    // both uses must be replaced.
                                    default: return b.op(kSum, kI, {read, pick(4) == 0 ? i : read}, pick(3), {});
                                  }
                                })});
    dag.addObjective(fold, 0);
    const std::string original = describe(fold, b.names);
    std::vector<Point> points;
    for (const auto& l : allLists(n)) {
      for (int x = -2; x <= 2; ++x) {
        Point p;
        p.lists[c.modelIndex()] = l;
        p.scalars[v.modelIndex()] = x;
        points.push_back(p);
      }
    }
    std::vector<Value> before;
    for (const Point& p : points) {
      Env env;
      // The reference values have to be taken before the run, while the fold handle still refers
      // to the graph as built.
      before.push_back(value(fold, p, env));
    }
    FullRangeFinder(dag).run();
    dag.checkInvariants();
    const PNode now = root(dag);
    for (std::size_t k = 0; k < points.size(); ++k) {
      Env env;
      const Value after = value(now, points[k], env);
      std::string listText;
      for (const double e : points[k].lists.at(c.modelIndex())) listText += " " + rewrite_test::numberText(e);
      // Two undefined results compare equal, so a fold must also stay undefined wherever it was.
      // Exact comparison works because the finite values are small integers, which doubles hold
      // exactly.
      ASSERT_EQ(before[k], after) << "round " << round << ": " << original << "\n  became " << describe(now, b.names)
                                  << "\n  with c = [" << listText << " ], v = " << points[k].scalars.at(v.modelIndex());
    }
  }
}

}  // namespace full_range_finder_test
}  // namespace vorlan
