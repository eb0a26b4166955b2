// Random models of interval decisions, ranges, at_interval over (nested)
// interval arrays, intersections of two intervals and the scalar readers,
// with scalar functions whose bodies are built the same way. Random moves
// set the decisions through the Dag, then commit or roll back; after each
// evaluation every node's value equals the one this test recomputes from
// the decisions' values alone, every node is correctly committed after
// each commit, and every call of a function equals its twin expression
// built in the Dag over the same arguments. Every 40 moves the root
// solution layer takes the committed state and a new context over it
// shows the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace interval_oracle_test {

using testing_interval::constant;
using testing_interval::Domain;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Row;
using testing_interval::sameCell;
using testing_interval::sameNumber;
using testing_interval::Spec;
using testing_interval::tentativeOf;

// NaN is spelled out by hand because streams differ by platform in how they print it, sometimes
// with a sign.
std::string text(double x) {
  if (std::isnan(x)) return "NaN";
  std::ostringstream os;
  os << x;
  return os.str();
}

// The last letter is p for present and a for absent, so (5, 3, a) is an absent interval that still
// carries its bounds.
std::string text(const IntervalCell& c) {
  return "(" + text(c.start) + ", " + text(c.end) + ", " + (c.present ? "p" : "a") + ")";
}

// A piece of an expression, built over two scalar leaves (x, y): inside a
// function they are its parameters, in the Dag two integer decisions.
struct Op {
  enum Type { Range, Decision, Intersect, ArrayAt, NestedAt, Reader } type;
  // Operand ops are named by their position in the recipe and come earlier in it than their user,
  // so one forward pass can build the nodes. Decision reads its single entry as an index into
  // Generator::decisions, and NestedAt also stores a row size here.
  std::vector<int> args;  // operand ops, leaves (-1 x, -2 y, -3 - k the constant k) or a decision index
  NodeKind kind = 0;      // of a reader
};

// Holds the state shared by the recipe and node builders: one random stream, the rows so far, and
// the decisions that recipes may name. The seed fixes the sequence of draws, so a failing seed
// rebuilds the same model.
struct Generator {
  explicit Generator(std::uint32_t seed) : rng(seed) {}

  // A node's index is its position in the rows, so children have to be added before the parent
  // that names them.
  NodeIndex add(const Row& row) {
    spec.rows.push_back(row);
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  }
  std::uint32_t below(std::uint32_t n) { return rng.below(n); }

  RandomGenerator rng;
  Spec spec;
  std::vector<NodeIndex> decisions;  // interval decisions
  std::vector<NodeIndex> integers;   // integer decisions
  // One node per constant value, shared by the expressions in the Dag and the function bodies.
  std::map<int, NodeIndex> constants;
};

// The draws below(4) and below(3) in randomRecipe index these two tables, so adding or removing a
// kind means changing those limits too.
const NodeKind kUnaryReaders[] = {kind::kStart, kind::kEnd, kind::kLength, kind::kPresence};
const NodeKind kBinaryReaders[] = {kind::kBefore, kind::kIntervalEq, kind::kIntervalContains};

// A random recipe of interval ops, ending with a reader unless
// `intervalRoot`.
std::vector<Op> randomRecipe(Generator& g, bool intervalRoot) {
  std::vector<Op> ops;
  // Positions in ops whose value is an interval. anyInterval draws from this list and needs it
  // non-empty, which the two unconditional pushes below ensure.
  std::vector<int> intervals;
  // Half the leaves are x or y and half are constants 0 to 5. A draw of r = 1 gives -2, which is
  // y; a constant 4 is encoded as -7, and instantiate decodes it as -3 - (-7) = 4.
  const auto leaf = [&] {
    const std::uint32_t r = g.below(4);
    return r < 2 ? -1 - static_cast<int>(r) : -3 - static_cast<int>(g.below(6));
  };
  const auto anyInterval = [&] { return intervals[g.below(static_cast<std::uint32_t>(intervals.size()))]; };
  const auto push = [&](Op op, bool isInterval) {
    ops.push_back(std::move(op));
    if (isInterval) intervals.push_back(static_cast<int>(ops.size() - 1));
  };
  // Braced lists evaluate their elements from left to right, so the order of the draws, and with
  // it the recipe of a seed, doesn't depend on the compiler.
  push(Op{Op::Range, {leaf(), leaf()}}, true);
  push(Op{Op::Decision, {static_cast<int>(g.below(static_cast<std::uint32_t>(g.decisions.size())))}}, true);
  const std::uint32_t count = 1 + g.below(5);
  for (std::uint32_t i = 0; i < count; ++i) {
    switch (g.below(5)) {
      case 0: push(Op{Op::Range, {leaf(), leaf()}}, true); break;
      case 1: push(Op{Op::Intersect, {anyInterval(), anyInterval()}}, true); break;
      case 2: {
        Op op{Op::ArrayAt, {leaf()}};
        // An array gets one to three elements, and the same interval may appear twice. The index
        // leaf can be negative or past the last element, which brings undefined intervals into the
        // model.
        for (std::uint32_t n = 1 + g.below(3); n > 0; --n) op.args.push_back(anyInterval());
        push(op, true);
        break;
      }
      case 3: {
        // args: two indices, the size of the first row, then the elements.
        Op op{Op::NestedAt, {leaf(), leaf()}};
        // The rows have one or two elements each and may differ in length, so which second index
        // is valid depends on the first. With first = 1 and second = 2 the args are i, j, 1, e0,
        // e1, e2.
        const int first = 1 + static_cast<int>(g.below(2));
        const int second = 1 + static_cast<int>(g.below(2));
        op.args.push_back(first);
        for (int n = 0; n < first + second; ++n) op.args.push_back(anyInterval());
        push(op, true);
        break;
      }
      default:
        push(Op{Op::Decision, {static_cast<int>(g.below(static_cast<std::uint32_t>(g.decisions.size())))}}, true);
        break;
    }
  }
  if (intervalRoot) {
    // A Decision op makes no node of its own. Ending an interval recipe with one would make the
    // function's body a decision of the Dag itself, so an intersection is appended to give the
    // body its own root.
    if (ops.back().type == Op::Decision) push(Op{Op::Intersect, {anyInterval(), anyInterval()}}, true);
  } else if (g.below(2) == 0) {
    // A reader's value is scalar, so it isn't registered as an interval. It is pushed last because
    // callers take the last op's node as the root of the expression.
    push(Op{Op::Reader, {anyInterval()}, kUnaryReaders[g.below(4)]}, false);
  } else {
    push(Op{Op::Reader, {anyInterval(), anyInterval()}, kBinaryReaders[g.below(3)]}, false);
  }
  return ops;
}

NodeIndex constantNode(Generator& g, int k) {
  const auto it = g.constants.find(k);
  if (it != g.constants.end()) return it->second;
  return g.constants[k] = g.add(constant(k));
}

// Emits the recipe's nodes over the leaves; returns every op's node.
std::vector<NodeIndex> instantiate(Generator& g, const std::vector<Op>& ops, NodeIndex x, NodeIndex y) {
  // Each op pushes exactly one node, even a Decision, which pushes an existing one. That keeps
  // nodes[i] the result of ops[i]; the helper array rows made on the way are deliberately not
  // pushed.
  std::vector<NodeIndex> nodes;
  const auto scalar = [&](int a) -> NodeIndex {
    if (a == -1) return x;
    if (a == -2) return y;
    return constantNode(g, -3 - a);
  };
  for (const Op& op : ops) {
    switch (op.type) {
      case Op::Range: nodes.push_back(g.add({kind::kRange, {scalar(op.args[0]), scalar(op.args[1])}})); break;
      case Op::Decision: nodes.push_back(g.decisions[static_cast<std::size_t>(op.args[0])]); break;
      case Op::Intersect:
        nodes.push_back(g.add({kind::kIntervalIntersection,
                               {nodes[static_cast<std::size_t>(op.args[0])], nodes[static_cast<std::size_t>(op.args[1])]}}));
        break;
      case Op::ArrayAt: {
        // The index leaf is args[0], so the elements start at 1. In the at_interval row the order
        // is reversed: the array is child 0 and the index follows it.
        Row array{kind::kIntervalArray};
        for (std::size_t i = 1; i < op.args.size(); ++i) array.children.push_back(nodes[static_cast<std::size_t>(op.args[i])]);
        const NodeIndex a = g.add(array);
        nodes.push_back(g.add({kind::kAtInterval, {a, scalar(op.args[0])}}));
        break;
      }
      case Op::NestedAt: {
        const auto first = static_cast<std::size_t>(op.args[2]);
        // Splits the flat element list by the stored size: with args i, j, 1, e0, e1, e2 the first
        // row gets e0 and the second gets e1 and e2.
        Row row0{kind::kIntervalArray}, row1{kind::kIntervalArray};
        for (std::size_t i = 3; i < op.args.size(); ++i) {
          (i - 3 < first ? row0 : row1).children.push_back(nodes[static_cast<std::size_t>(op.args[i])]);
        }
        const NodeIndex r0 = g.add(row0);
        const NodeIndex r1 = g.add(row1);
        const NodeIndex outer = g.add({kind::kIntervalArray, {r0, r1}});
        nodes.push_back(g.add({kind::kAtInterval, {outer, scalar(op.args[0]), scalar(op.args[1])}}));
        break;
      }
      case Op::Reader: {
        Row reader{op.kind};
        for (int a : op.args) reader.children.push_back(nodes[static_cast<std::size_t>(a)]);
        // Start, end and length keep the Row's default value type and bounds, while the four other
        // readers are declared as booleans in 0 to 1.
        if (op.kind != kind::kStart && op.kind != kind::kEnd && op.kind != kind::kLength) {
          reader.valueType = kBool;
          reader.lo = 0;
          reader.hi = 1;
        }
        nodes.push_back(g.add(reader));
        break;
      }
    }
  }
  return nodes;
}

struct RandomModel {
  Spec spec;
  // (call, twin): a function call and the same expression in the Dag, of
  // a scalar function, of an interval function.
  std::vector<std::pair<NodeIndex, NodeIndex>> twins;
  std::vector<std::pair<NodeIndex, NodeIndex>> intervalTwins;
  // The nodes made for function bodies: the Dag never evaluates them.
  std::vector<bool> inBody;
};

// Each expression is built twice from one recipe: over two integer decisions in the Dag, and
// usually again over two parameters as the body of a function called on the same decisions. Both
// copies read the same interval decisions, which a body refers to directly and not through
// parameters.
RandomModel randomModel(std::uint32_t seed) {
  Generator g(seed);
  const std::uint32_t nbDecisions = 2 + g.below(3);
  for (std::uint32_t i = 0; i < nbDecisions; ++i) {
    const NodeIndex d = g.add({kind::kInterval});
    g.decisions.push_back(d);
    // A quarter of the decisions keep no explicit domain.
    if (g.below(4) != 0) {
      Domain domain;
      // The draws leave every such domain non-empty: with s the lowest start, the interval from s
      // to s + 2 always fits. The lowest end is at most s + 2, the highest at least s + 4, and
      // length 2 lies between a minimum of at most 2 and a maximum of at least 2.
      const double s = static_cast<double>(g.below(6)) - 2;
      domain.start = {s, s + g.below(6)};
      domain.end = {s + g.below(3), s + 4 + g.below(8)};
      domain.length = {static_cast<double>(g.below(3)), 2.0 + g.below(6)};
      domain.presenceMode = static_cast<std::int32_t>(g.below(3));
      g.spec.domains[d] = domain;
    }
  }
  for (int i = 0; i < 3; ++i) g.integers.push_back(g.add({kind::kInteger, {}, kInt, -2, 8}));
  RandomModel model;
  // Fallback objective: if every recipe drawn ends in an interval, there is still a scalar node to
  // use.
  NodeIndex last = g.integers[0];
  for (std::uint32_t e = 0, count = 2 + g.below(4); e < count; ++e) {
    const bool intervalRoot = g.below(3) == 0;
    const std::vector<Op> recipe = randomRecipe(g, intervalRoot);
    // a and b may be the same decision, so a function can be called with equal arguments.
    const NodeIndex a = g.integers[g.below(3)];
    const NodeIndex b = g.integers[g.below(3)];
    // The Dag copy comes first so that the recipe's constants exist before the body is built. The
    // body then reuses them, and the range marked in inBody holds no node that the Dag copy
    // depends on.
    const NodeIndex root = instantiate(g, recipe, a, b).back();
    if (intervalRoot) {
      // h(x, y) = the recipe's interval, called on (a, b).
      const auto first = static_cast<NodeIndex>(g.spec.rows.size());
      const NodeIndex x = g.add({kind::kFunArg});
      const NodeIndex y = g.add({kind::kFunArg});
      const NodeIndex body = instantiate(g, recipe, x, y).back();
      const NodeIndex h = g.add({kind::kIntervalFunction, {x, y, body}});
      // Resizing fills the entries of nodes added since the last function with false; the loop
      // then marks the nodes from first on. The call is added afterwards and stays unmarked.
      model.inBody.resize(g.spec.rows.size());
      for (NodeIndex n = first; n < g.spec.rows.size(); ++n) model.inBody[n] = true;
      const NodeIndex call = g.add({kind::kIntervalFunCall, {h, a, b}});
      model.intervalTwins.push_back({call, root});
      continue;
    }
    last = root;
    if (g.below(3) != 0) {
      const auto first = static_cast<NodeIndex>(g.spec.rows.size());
      const NodeIndex x = g.add({kind::kFunArg});
      const NodeIndex y = g.add({kind::kFunArg});
      const NodeIndex body = instantiate(g, recipe, x, y).back();
      model.inBody.resize(g.spec.rows.size());
      for (NodeIndex n = first; n < g.spec.rows.size(); ++n) model.inBody[n] = true;
      const NodeIndex f = g.add({kind::kFunction, {x, y, body}});
      const NodeIndex call = g.add({kind::kScalarFunCall, {f, a, b}});
      model.twins.push_back({call, last});
    }
  }
  g.spec.objective = last;
  model.spec = testing_interval::allFailable(g.spec);
  // Covers the nodes added after the last function, since matches indexes inBody with every node
  // of the spec.
  model.inBody.resize(model.spec.rows.size());
  return model;
}

// Prints one line per node with its index, kind, children and domain, so that a failure trace
// shows the whole model of its seed.
std::string describe(const Spec& spec) {
  std::ostringstream os;
  for (NodeIndex i = 0; i < spec.rows.size(); ++i) {
    const Row& r = spec.rows[i];
    os << "  " << i << " " << kernelKindName(r.kind);
    if (r.kind == kind::kConstant) os << " " << r.constant;
    for (NodeIndex c : r.children) os << " " << c;
    const auto d = spec.domains.find(i);
    if (d != spec.domains.end()) {
      os << " start [" << d->second.start.lo << ", " << d->second.start.hi << "] end [" << d->second.end.lo << ", "
         << d->second.end.hi << "] length [" << d->second.length.lo << ", " << d->second.length.hi << "] mode "
         << d->second.presenceMode;
    }
    os << "\n";
  }
  return os.str();
}

// The values this test gives the nodes from the decisions' values alone.
struct Reference {
  // Points to the model's spec, which must outlive this object. Values are recomputed recursively
  // without a cache, so copying a Reference copies just the decisions' values and no derived value
  // can go stale.
  const Spec* spec;
  std::map<NodeIndex, IntervalCell> intervalDecisions;
  std::map<NodeIndex, double> integerDecisions;

  // The kinds that interval() computes and matches() compares as intervals. Arrays are left out,
  // so an at_interval that stops at an array is undefined. Function calls are left out too, and
  // are checked against their twins instead.
  bool isIntervalKind(NodeKind k) const {
    return k == kind::kInterval || k == kind::kRange || k == kind::kIntervalIntersection || k == kind::kAtInterval;
  }

  IntervalCell interval(NodeIndex node) const {
    const Row& r = spec->rows[node];
    const IntervalCell undefined{kNaN, kNaN, true};
    switch (r.kind) {
      case kind::kInterval: return intervalDecisions.at(node);
      case kind::kRange: {
        const double a = scalar(r.children[0]);
        const double b = scalar(r.children[1]);
        // Unlike the other operators, a range keeps the bounds it was given. From 5 to 3 it is (5,
        // 3, a), from 3 to 3 it is present, and with a NaN start and end 3 it is (NaN, 3, p).
        return IntervalCell{a, b, std::isnan(a) || std::isnan(b) || b >= a};
      }
      case kind::kIntervalIntersection: {
        const IntervalCell a = interval(r.children[0]);
        const IntervalCell b = interval(r.children[1]);
        // The NaN test goes before the presence test: intersecting an undefined interval with an
        // absent one is undefined, not absent.
        if (std::isnan(a.start) || std::isnan(a.end) || std::isnan(b.start) || std::isnan(b.end)) return undefined;
        if (!a.present || !b.present) return IntervalCell{kInf, -kInf, false};
        // Takes the later start and the earlier end. (2, 6) and (4, 9) give (4, 6, p); (1, 3) and
        // (3, 5) touch and give (3, 3, p); (1, 3) and (5, 8) give (5, 3, a), which keeps its
        // crossed bounds.
        const double s = a.start > b.start ? a.start : b.start;
        const double e = a.end < b.end ? a.end : b.end;
        return IntervalCell{s, e, e >= s};
      }
      case kind::kAtInterval: {
        // Walks one level down per index: with rows {e0} and {e1, e2}, indices 1 and 0 lead to e1.
        // An index too many meets a node that isn't an array and gives undefined. NaN and negative
        // indices are rejected before the cast, whose result would not be defined for them.
        NodeIndex at = r.children[0];
        for (std::size_t j = 1; j < r.children.size(); ++j) {
          const double x = scalar(r.children[j]);
          const std::vector<NodeIndex>& elements = spec->rows[at].children;
          if (spec->rows[at].kind != kind::kIntervalArray || std::isnan(x) || x < 0 ||
              x >= static_cast<double>(elements.size())) {
            return undefined;
          }
          at = elements[static_cast<std::size_t>(x)];
        }
        if (!isIntervalKind(spec->rows[at].kind)) return undefined;
        const IntervalCell c = interval(at);
        // One NaN bound is enough to return the undefined form, while an absent element is
        // returned with its own bounds.
        return std::isnan(c.start) || std::isnan(c.end) ? undefined : c;
      }
      default: return undefined;
    }
  }

  double scalar(NodeIndex node) const {
    const Row& r = spec->rows[node];
    // Two separate conditions: present needs both bounds to be numbers as well as the flag, while
    // defined ignores the flag. An absent interval is therefore defined but not present.
    const auto present = [](const IntervalCell& c) { return !std::isnan(c.start) && !std::isnan(c.end) && c.present; };
    const auto defined = [](const IntervalCell& c) { return !std::isnan(c.start) && !std::isnan(c.end); };
    switch (r.kind) {
      case kind::kConstant: return r.constant;
      case kind::kInteger: return integerDecisions.at(node);
      case kind::kStart: {
        const IntervalCell c = interval(r.children[0]);
        return present(c) ? c.start : kNaN;
      }
      case kind::kEnd: {
        const IntervalCell c = interval(r.children[0]);
        return present(c) ? c.end : kNaN;
      }
      case kind::kLength: {
        const IntervalCell c = interval(r.children[0]);
        return present(c) ? c.end - c.start : kNaN;
      }
      case kind::kPresence: {
        const IntervalCell c = interval(r.children[0]);
        // Absence is a proper answer here, 0, and just an undefined interval gives NaN. Start, end
        // and length give NaN for both.
        return defined(c) ? (c.present ? 1 : 0) : kNaN;
      }
      case kind::kBefore: {
        const IntervalCell a = interval(r.children[0]), b = interval(r.children[1]);
        // Touching intervals count as ordered: (1, 4) is before (4, 6). If either interval is
        // absent the result is NaN, not 0.
        return present(a) && present(b) ? (a.end <= b.start ? 1 : 0) : kNaN;
      }
      case kind::kIntervalEq: {
        const IntervalCell a = interval(r.children[0]), b = interval(r.children[1]);
        return present(a) && present(b) ? (a.start == b.start && a.end == b.end ? 1 : 0) : kNaN;
      }
      case kind::kIntervalContains: {
        const IntervalCell a = interval(r.children[0]), b = interval(r.children[1]);
        // The two sides differ: an absent container contains nothing and gives 0, but an absent
        // second interval gives NaN. Shared bounds count as contained, so (1, 5) contains (2, 5).
        if (!defined(a) || !present(b)) return kNaN;
        return a.present && a.start <= b.start && b.end <= a.end ? 1 : 0;
      }
      default: return kNaN;
    }
  }
};

// Compares every interval and reader node of the model with the reference;
// the committed values when `committed`, else the tentative ones.
const NodeInterval& intervalOf(const Dag& dag, NodeIndex node) {
  // The cast is unchecked, so callers must pass a node whose handler is a NodeInterval; they
  // select it by kind or take it from intervalTwins.
  return static_cast<const NodeInterval&>(dag.handler(node));
}

::testing::AssertionResult matches(const Dag& dag, const RandomModel& model, const Reference& ref, bool committed) {
  const Spec& spec = model.spec;
  for (NodeIndex node = 0; node < spec.rows.size(); ++node) {
    // Body nodes have parameters as leaves, for which the reference has no value. The others are
    // visited in index order and children come first, so the first mismatch reported is the one
    // nearest to its cause.
    if (model.inBody[node]) continue;
    const NodeKind k = spec.rows[node].kind;
    if (ref.isIntervalKind(k)) {
      const NodeInterval& h = intervalOf(dag, node);
      const IntervalCell got = committed ? testing_interval::committedOf(h) : tentativeOf(h);
      const IntervalCell want = ref.interval(node);
      if (!sameCell(got, want)) {
        return ::testing::AssertionFailure() << "node " << node << " " << kernelKindName(k) << ": " << text(got)
                                             << " instead of " << text(want);
      }
    } else if (k == kind::kStart || k == kind::kEnd || k == kind::kLength || k == kind::kPresence ||
               k == kind::kBefore || k == kind::kIntervalEq || k == kind::kIntervalContains) {
      const double got = committed ? dag.value(node) : dag.tValue(node);
      const double want = ref.scalar(node);
      if (!sameNumber(got, want)) {
        return ::testing::AssertionFailure() << "node " << node << " " << kernelKindName(k) << ": " << text(got)
                                             << " instead of " << text(want);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// One bound in twelve is NaN; the others are integers from -3 to 10.
double randomBound(RandomGenerator& rng) { return rng.below(12) == 0 ? kNaN : static_cast<double>(rng.below(14)) - 3; }

TEST(IntervalOracleTest, EveryValueEqualsItsRecomputationAcrossMovesCommitsAndRollbacks) {
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const RandomModel model = randomModel(seed * 7919u);
    const Spec& spec = model.spec;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", model:\n" + describe(spec));
    const auto kernel = testing_interval::kernelOf(spec);
    // The Dag works over the kernel and the root, so it is declared after them and destroyed
    // before them.
    RootSolution root(*kernel);
    Dag dag(*kernel, &root, DagSettings{});
    // The starting decisions are read from the Dag once, here. From then on this copy changes by
    // the test's own edits alone, which keeps the expected values independent of the Dag.
    Reference committed{&spec, {}, {}};
    for (NodeIndex node = 0; node < spec.rows.size(); ++node) {
      if (spec.rows[node].kind == kind::kInterval) committed.intervalDecisions[node] = tentativeOf(intervalOf(dag, node));
      if (spec.rows[node].kind == kind::kInteger) committed.integerDecisions[node] = dag.value(node);
    }
    // The decisions start at their defaults.
    for (const auto& [node, cell] : committed.intervalDecisions) {
      ASSERT_TRUE(sameCell(cell, dag.intervalDefault(node, 0, 0, false))) << node;
    }
    ASSERT_TRUE(matches(dag, model, committed, true));
    RandomGenerator rng(seed);
    for (int move = 0; move < 120; ++move) {
      // Each edit goes to both the Dag and this copy. A commit makes the copy the new committed
      // reference and a rollback drops it.
      Reference tentative = committed;
      for (std::uint32_t edits = 1 + rng.below(3); edits > 0; --edits) {
        if (rng.below(3) == 0) {
          auto it = tentative.integerDecisions.begin();
          std::advance(it, rng.below(static_cast<std::uint32_t>(tentative.integerDecisions.size())));
          // Gives -2 to 8, the domain declared for the integer decisions.
          const double x = static_cast<double>(rng.below(11)) - 2;
          dag.setScalarValue(it->first, x);
          it->second = x;
          continue;
        }
        auto it = tentative.intervalDecisions.begin();
        std::advance(it, rng.below(static_cast<std::uint32_t>(tentative.intervalDecisions.size())));
        const double s = randomBound(rng);
        // Three times out of four a numeric start gets an end 0 to 6 later. Otherwise the end is
        // drawn on its own, so it can lie before the start or be NaN.
        const double e = std::isnan(s) || rng.below(4) == 0 ? randomBound(rng) : s + static_cast<double>(rng.below(7));
        IntervalCell c{s, e, rng.below(3) != 0};
        if (rng.below(3) == 0) c = dag.intervalDefault(it->first, s, e, c.present);  // within the domain
        const bool changed = dag.setIntervalValue(it->first, c.start, c.end, c.present);
        // A move may edit the same decision twice, so the change is judged against the latest
        // tentative value and not the committed one. Cells outside the domain are expected to be
        // stored as they are.
        ASSERT_EQ(changed, !sameCell(c, it->second));
        it->second = c;
      }
      dag.evaluateUpToLevel(EvaluationRequest{1, false});
      ASSERT_TRUE(matches(dag, model, tentative, false)) << "move " << move;
      for (const auto& [call, twin] : model.intervalTwins) {
        const IntervalCell got = tentativeOf(intervalOf(dag, call));
        const IntervalCell want = tentativeOf(intervalOf(dag, twin));
        // The call gives the undefined interval one form.
        const bool undefined = std::isnan(want.start) || std::isnan(want.end);
        // A twin that is a range may hold (NaN, 4, p), for which the call must show (NaN, NaN, p).
        ASSERT_TRUE(sameCell(got, undefined ? IntervalCell{kNaN, kNaN, true} : want))
            << "move " << move << ": call " << call << " " << text(got) << ", twin " << twin << " " << text(want);
        ++compared;
      }
      for (const auto& [call, twin] : model.twins) {
        ASSERT_TRUE(sameNumber(dag.tValue(call), dag.tValue(twin)))
            << "move " << move << ": call " << call << " " << text(dag.tValue(call)) << ", twin " << twin << " "
            << text(dag.tValue(twin));
        ++compared;
      }
      if (rng.below(5) < 3) {
        dag.commit();
        committed = tentative;
        for (NodeIndex node = 0; node < spec.rows.size(); ++node) {
          // This loop includes the nodes of function bodies, which the value comparison skips.
          ASSERT_TRUE(dag.handler(node).isCorrectlyCommitted(dag, node)) << "move " << move << ", node " << node;
        }
      } else {
        dag.rollback();
      }
      ASSERT_TRUE(matches(dag, model, committed, true)) << "move " << move;
      // With no move pending, tentative and committed values must agree, whether the move was kept
      // or undone.
      ASSERT_TRUE(matches(dag, model, committed, false)) << "move " << move;
      if (move % 40 == 39) {
        // The root layer takes the committed state; a new context over it
        // installs the same decisions and so the same values.
        dag.baseTransaction()->commitChanges();
        Dag copy(*kernel, &root, DagSettings{});
        // No edit or evaluation follows before the comparison, so this call alone must bring the
        // copy's committed values to the root's state.
        copy.baseTransaction()->rollbackChanges();
        ASSERT_TRUE(matches(copy, model, committed, true)) << "move " << move << ", loaded from the root layer";
        ++compared;
      }
    }
  }
  // Guards against a run that passes by comparing nothing. The root layer check adds three per
  // seed (moves 39, 79 and 119), 180 in total, so passing 1000 needs many calls compared with
  // their twins.
  EXPECT_GT(compared, 1000);
}

}  // namespace interval_oracle_test
}  // namespace vorlan
