// The interval converter: the ranges that non-optional interval decisions
// become, and an oracle checking on random records that the converted
// graph allows exactly the (start, end) pairs the decision allowed.
#include "presolve/actions/rewriters/IntervalConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace interval_converter_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::graphText;
using rewrite_test::kInf;

constexpr SubValueType kI = subvalue::kInt;

// The cast is unchecked, so x must be an interval decision. The reference gives access to the
// node's own record, so a restriction made through it is seen by the pass.
IntervalDomain& recordOf(PNode x) { return static_cast<IntervalDomain&>(*x.domain()); }

// Names the integer decisions the pass added n1, n2, ... in index order.
void nameNewDecisions(Builder& b, std::uint32_t firstNew) {
  // firstNew has to be the node count taken after the instance is built and before the pass runs.
  // The number is the offset among all new nodes, not among the integer ones: new nodes of kinds
  // integer, sum, integer would give n1 and n3.
  for (std::uint32_t i = firstNew; i < b.dag.nodeCount(); ++i) {
    if (b.dag.node(i).type() == kind::kInteger) b.named(b.dag.node(i), "n" + std::to_string(i - firstNew + 1));
  }
}

// The nodes the pass added without a parent, with their bounds.
std::string parentlessText(Builder& b, std::uint32_t firstNew) {
  // A restriction between new decisions is not an operand of anything, so the missing parent is
  // what identifies it. A new decision that nothing reads would be listed as well and would fail
  // the comparison.
  std::string text;
  for (std::uint32_t i = firstNew; i < b.dag.nodeCount(); ++i) {
    const PNode n = b.dag.node(i);
    if (n.parentCount() == 0) text += describe(n, b.names) + " in " + n.boundsText() + "; ";
  }
  return text;
}

struct Case {
  const char* name;
  std::function<PNode(Builder&)> build;  // gives the interval decision
  const char* expected;                  // the decision, then each operand's bounds
  const char* restrictions;
};

TEST(IntervalConverterTest, NonOptionalIntervalsBecomeRanges) {
  const Case cases[] = {
      {"fixed length, free start",
       [](Builder& b) {
         // With the length fixed at 5 the end is the start plus 5, so one new decision is enough.
         // The start can reach 15 - 5 = 10 and the end begins at 0 + 5 = 5.
         const PNode x = b.named(addIntervalDecision(b.dag, 0, 15, false), "x");
         recordOf(x).restrictLength(x, {5, 5});
         return x;
       },
       "range(n1, sum[5](n1)): [ 0, 10 ] [ 5, 15 ]", ""},
      {"fixed start and end",
       [](Builder& b) {
         // Both ends are single values, so the operands are the constants 3 and 8 and no decision
         // n1 is expected.
         const PNode x = b.named(addIntervalDecision(b.dag, 0, 15, false), "x");
         recordOf(x).restrictStart(x, {3, 3});
         recordOf(x).restrictEnd(x, {8, 8});
         return x;
       },
       "range(3, 8): [ 3 ] [ 8 ]", ""},
      {"length(x) == d with d independent of x",
       [](Builder& b) {
         // The end can be written as start plus d, which makes the equation hold by construction
         // and needs no restriction node. The expected bounds stay at the horizon [0, 15] for both
         // operands, although d is at least 1.
         const PNode x = b.named(addIntervalDecision(b.dag, 0, 15, false), "x");
         const PNode d = b.integer("d", 1, 3);
         b.dag.addConstraint(b.op(kind::kEq, subvalue::kBool, {b.op(kind::kLength, kI, {x}), d}));
         return x;
       },
       "range(n1, sum[0](n1, d)): [ 0, 15 ] [ 0, 15 ]", ""},
      {"length(x) == start(x) + 1 depends on x",
       [](Builder& b) {
         // Here the length equals a term that reads start(x). Writing the end from that term would
         // make the range an operand of itself through start(x), so two free decisions are
         // expected, tied by end - start in [0, 15].
         const PNode x = b.named(addIntervalDecision(b.dag, 0, 15, false), "x");
         const PNode t = b.op(kind::kSum, kI, {b.op(kind::kStart, kI, {x})}, 1, {});
         b.dag.addConstraint(b.op(kind::kEq, subvalue::kBool, {b.op(kind::kLength, kI, {x}), t}));
         return x;
       },
       "range(n1, n2): [ 0, 15 ] [ 0, 15 ]", "scalar_sum[0](1*n2, -1*n1) in [ 0, 15 ]; "},
      {"optional interval stays",
       [](Builder& b) { return b.named(addIntervalDecision(b.dag, 0, 15, true), "x"); }, "x", ""},
      {"infinite ranges",
       [](Builder& b) { return b.named(addIntervalDecision(b.dag, -kInf, kInf, false), "x"); },
       "range(n1, n2): [ -int_inf, int_inf ] [ -int_inf, int_inf ]",
       "scalar_sum[0](1*n2, -1*n1) in [ 0, int_inf ]; "},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    // The pass rewrites the interval node in place, so this handle and any start(x) or length(x)
    // built on it refer to the range afterwards. The node count is read between build and run so
    // that it separates old nodes from new ones.
    const PNode x = c.build(b);
    const std::uint32_t firstNew = dag.nodeCount();
    IntervalConverter(dag).run();
    dag.checkInvariants();
    nameNewDecisions(b, firstNew);
    // A node that is still an interval is described by its name, which is how the optional case
    // gives plain "x".
    std::string text = x.type() == kind::kRange ? "" : describe(x, b.names);
    if (x.type() == kind::kRange) {
      // While x has its name, describe would print that instead of the operands. The name is
      // cleared first because its key is the model index, which the next line removes.
      b.names[x.modelIndex()] = "";
      dag.setModelIndex(x.index, kNoNode);
      text = describe(x, b.names) + ":";
      for (const PNode o : x.operands()) text += " " + o.boundsText();
    }
    EXPECT_EQ(text, c.expected) << c.name << "\n" << graphText(dag);
    EXPECT_EQ(parentlessText(b, firstNew), c.restrictions) << c.name << "\n" << graphText(dag);
  }
}

TEST(IntervalConverterTest, NameIsTheClassName) {
  PDag dag;
  EXPECT_EQ(IntervalConverter(dag).name(), "IntervalConverter");
}

// --- Oracle ---

// Values of the decisions by node index; an interval as (start, end).
using Assignment = std::map<std::uint32_t, double>;

// The value of a scalar node; start and end of a range through `pair`.
double valueOf(PNode n, const Assignment& at);
// Works on a range only, whose operands are start and end in that order. An interval decision that
// was not converted has no such operands.
std::pair<double, double> pairOf(PNode n, const Assignment& at) {
  return {valueOf(n.operand(0), at), valueOf(n.operand(1), at)};
}
double valueOf(PNode n, const Assignment& at) {
  using namespace kind;
  switch (n.type()) {
    case kInteger: return at.at(n.index);
    case kConstant: return n.value();
    case kSum: case kScalarSum: {
      // The constant part comes first, then the operands. A plain sum counts each with weight 1; a
      // scalar sum uses its coefficients, so scalar_sum[0](1*n2, -1*n1) at n1 = 2, n2 = 5 gives 3.
      double s = n.value();
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        s += (n.type() == kScalarSum ? n.coefficient(i) : 1.0) * valueOf(n.operand(i), at);
      }
      return s;
    }
    // length(x) and start(x) nodes built before the pass are evaluated through the range that x
    // has become.
    case kLength: {
      const auto [s, e] = pairOf(n.operand(0), at);
      return e - s;
    }
    case kStart: return pairOf(n.operand(0), at).first;
    // Truth is 1 or 0, so a constraint is tested like other scalar nodes, by comparing this value
    // with the node's bounds.
    case kEq: return valueOf(n.operand(0), at) == valueOf(n.operand(1), at) ? 1 : 0;
    // A node of an unexpected kind fails the test instead of passing unnoticed; the 0 merely lets
    // the evaluation go on.
    default: ADD_FAILURE() << "no meaning for " << kernelKindName(n.type()); return 0;
  }
}

// Random records over the horizon [0, 6] (start, end and length ranges,
// some fixed), some with length(x) == d for a decision d: the (start, end,
// d) triples the decision allows before the pass are exactly those the
// converted graph allows (every decision within its bounds, every scalar
// node within its bounds, every constraint true).
TEST(IntervalConverterTest, ConvertedGraphAllowsExactlyTheDecisionsValues) {
  // The fixed seed makes each run see the same instances.
  std::mt19937 rng(20261218);
  int checked = 0;
  // Both ends are included, and hi must not be below lo: pick(0, 4) takes the generator's output
  // modulo 5.
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int round = 0; round < 300; ++round) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.named(addIntervalDecision(dag, 0, 6, false), "x");
    IntervalDomain& domain = recordOf(x);
    // Each upper limit is drawn from its lower one, so no single range is empty. Start, end and
    // length are drawn independently, though, so together they may leave no interval at all.
    const int s0 = pick(0, 4), s1 = pick(s0, 6), e0 = pick(0, 6), e1 = pick(e0, 6), l0 = pick(0, 3);
    // One draw in three fixes the length outright, so that the form with end = start + constant is
    // exercised often.
    const int l1 = pick(0, 2) == 0 ? l0 : pick(l0, 6);
    domain.restrictStart(x, {double(s0), double(s1)});
    domain.restrictEnd(x, {double(e0), double(e1)});
    domain.restrictLength(x, {double(l0), double(l1)});
    const bool withD = pick(0, 1) == 1;
    const int d0 = pick(0, 3), d1 = pick(d0, 5);
    PNode d;
    if (withD) {
      d = b.integer("d", d0, d1);
      dag.addConstraint(b.op(kind::kEq, subvalue::kBool, {b.op(kind::kLength, kI, {x}), d}));
    }
    // The bounds and the text are copied before the run, since x is no longer an interval decision
    // afterwards.
    const IntervalBounds record = domain.bounds();
    const std::string instance = "round " + std::to_string(round) + ": " + record.toString() +
                                 (withD ? ", length(x) == d in [" + std::to_string(d0) + ", " + std::to_string(d1) + "]" : "");
    // Records without a value, or whose void_ part can be other than 0, are left out. The count at
    // the end ensures that enough instances remain.
    if (record.isEmpty() || record.void_.hi != 0) continue;
    // The reference set comes from the record alone. For example, start [1, 2], end [3, 4] and
    // length [2, 2] give (1, 3) and (2, 4); a decision d in [0, 1] would then leave nothing.
    // Without d the third entry is 0 on both sides.
    std::set<std::tuple<int, int, int>> expected;
    for (int s = int(record.start.lo); s <= int(record.start.hi); ++s) {
      for (int e = int(record.end.lo); e <= int(record.end.hi); ++e) {
        if (e - s < record.length.lo || e - s > record.length.hi) continue;
        if (!withD) expected.insert({s, e, 0});
        if (withD && e - s >= d0 && e - s <= d1) expected.insert({s, e, e - s});
      }
    }
    const std::uint32_t firstNew = dag.nodeCount();
    IntervalConverter(dag).run();
    dag.checkInvariants();
    ASSERT_EQ(x.type(), kind::kRange) << instance;
    // Collected after the run, so the list holds d, if present, together with the decisions the
    // pass created.
    std::vector<PNode> decisions;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.node(i).type() == kind::kInteger) decisions.push_back(dag.node(i));
    }
    std::set<std::tuple<int, int, int>> allowed;
    Assignment at;
    const std::function<void(std::size_t)> enumerate = [&](std::size_t k) {
      if (k < decisions.size()) {
        const PNode v = decisions[k];
        // The window [-1, 8] reaches beyond the horizon [0, 6] on both sides. Bounds that the pass
        // left too wide therefore show up as extra pairs, while the loop stays finite even for an
        // infinite bound.
        for (double y = std::max(v.lower(), -1.0); y <= std::min(v.upper(), 8.0); ++y) {
          at[v.index] = y;
          enumerate(k + 1);
        }
        return;
      }
      // All decisions have a value here. The first scalar node outside its bounds rejects the
      // assignment; ranges and intervals are skipped because they have no single value.
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
        const PNode n = dag.node(i);
        if (n.type() == kind::kRange || n.type() == kind::kInterval) continue;
        const double v = valueOf(n, at);
        if (v < n.lower() || v > n.upper()) return;
      }
      // Several assignments may give the same triple, and the set keeps one of them. d is read
      // only when it was created.
      const auto [s, e] = pairOf(x, at);
      allowed.insert({int(s), int(e), withD ? int(at.at(d.index)) : 0});
    };
    enumerate(0);
    ++checked;
    EXPECT_EQ(allowed, expected) << instance << "\n" << graphText(dag) << "first new node " << firstNew;
  }
  // Guards against a generator that skips so many records that the comparison means little.
  EXPECT_GT(checked, 150);
}

}  // namespace interval_converter_test
}  // namespace vorlan
