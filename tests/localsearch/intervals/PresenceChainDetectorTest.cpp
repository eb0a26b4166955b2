/*
 * Checks how chains of optional intervals are found in a presolve graph. A link from a to b needs
 * two facts, that b present implies a present and that a ends before b starts whenever b is
 * present; links that meet end to end join into one chain with a delay per link. Each test writes
 * nodes through a small graph builder, runs the detector and compares intervals, delays and length
 * flags. The last test builds the kernel model from the same graph and inserts windows through the
 * detected chain.
 */
#include "localsearch/intervals/PresenceChainDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace presence_chain_detector_test {

// Upper end of the default length range, so an interval without a given length counts as variable.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Presolve graphs written node by node.
struct Graph {
  // Tests also write to this graph directly, to set the constant part of a sum or add an
  // objective. Nodes are added in call order, and some expected results depend on that order.
  PDag dag;

  PNode interval(DoubleInterval length = {0, kInf}) {
    const PNode x = dag.addNode(kind::kInterval, subvalue::kInt);
    // Without an interval domain the restriction is skipped silently, and the interval keeps
    // whatever length range it has.
    if (auto* d = dynamic_cast<IntervalDomain*>(x.domain())) d->restrictLength(x, length);
    return x;
  }
  // Operands are added in the order given. That order carries meaning for comparisons, for the if
  // and, as one case shows, for the and of two presences.
  PNode op(NodeKind k, std::initializer_list<PNode> operands, SubValueType t = subvalue::kBool) {
    const PNode n = dag.addNode(k, t);
    for (PNode o : operands) n.addOperand(o);
    return n;
  }
  // The value is stored twice, as the node's value and as bounds of zero width, so readers of
  // either see the same constant.
  PNode constant(double v, SubValueType t = subvalue::kInt) {
    const PNode n = dag.addNode(kind::kConstant, t);
    dag.setValue(n.index, v);
    n.setBounds({v, v});
    return n;
  }
  // The bounds are not checked, and one case passes lo above hi on purpose to get an empty range.
  PNode integer(double lo, double hi) {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({lo, hi});
    return n;
  }
  PNode presence(PNode x) { return op(kind::kPresence, {x}); }
  PNode start(PNode x) { return op(kind::kStart, {x}, subvalue::kInt); }
  PNode end(PNode x) { return op(kind::kEnd, {x}, subvalue::kInt); }
  // presence(b) <= presence(a): b present implies a present.
  PNode implication(PNode a, PNode b) { return op(kind::kLeq, {presence(b), presence(a)}); }
  // if(presence(b), prec, 1).
  PNode optional(PNode b, PNode prec) { return op(kind::kIf, {presence(b), prec, constant(1)}); }
  // if(presence(b), end(a) + delay <= start(b), 1), the delay a constant
  // part of a one-operand sum (none when 0).
  PNode precedence(PNode a, PNode b, double delay = 0) {
    PNode e = end(a);
    if (delay != 0) {
      e = op(kind::kSum, {e}, subvalue::kInt);
      // On a sum the node's value is its constant part, so the sum reads end(a) + delay with a
      // single operand.
      dag.setValue(e.index, delay);
    }
    return optional(b, op(kind::kLeq, {e, start(b)}));
  }
  // Both facts.
  void link(PNode a, PNode b, double delay = 0) {
    implication(a, b);
    precedence(a, b, delay);
  }

  // A new detector for each call, so nothing found in one graph can reach the next.
  std::vector<PresenceChain> detect() { return PresenceChainDetector().detect(dag); }
};

// Text for failure messages: each chain with its node indices, the delay after each interval and
// the flags. It needs as many delays as intervals.
std::string text(const std::vector<PresenceChain>& chains) {
  std::ostringstream os;
  for (const PresenceChain& c : chains) {
    os << "{";
    for (std::size_t i = 0; i < c.intervals.size(); ++i) os << " #" << c.intervals[i] << " d" << c.delays[i];
    os << " }" << (c.hasVariableLength ? " variable" : "") << (c.hasEqualFixedLengths ? " equal" : "") << "\n";
  }
  return os.str();
}

std::vector<std::vector<std::uint32_t>> intervalsOf(const std::vector<PresenceChain>& chains) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const PresenceChain& c : chains) out.push_back(c.intervals);
  return out;
}

// Both precedences are unconditional and there is no implication, so neither can give a link.
TEST(PresenceChainDetectorTest, AGraphWithoutPresencesYieldsNothing) {
  Graph g;
  const PNode a = g.interval();
  const PNode b = g.interval();
  g.op(kind::kLeq, {g.end(a), g.start(b)});
  g.op(kind::kBefore, {a, b});
  EXPECT_TRUE(g.detect().empty());
}

TEST(PresenceChainDetectorTest, AnImplicationWithAnOptionalPrecedenceIsAChain) {
  Graph g;
  const PNode a = g.interval();
  const PNode b = g.interval();
  g.link(a, b);
  const std::vector<PresenceChain> chains = g.detect();
  ASSERT_EQ(chains.size(), 1u) << text(chains);
  EXPECT_EQ(chains[0].intervals, (std::vector<std::uint32_t>{a.index, b.index}));
  // Entry i is the delay between interval i and the next one. The last interval has no successor
  // and its entry is 0, so one link gives two entries.
  EXPECT_EQ(chains[0].delays, (std::vector<double>{0, 0}));
}

// The ways of writing the two facts, each with the delay found (none when
// the pair is not linked).
TEST(PresenceChainDetectorTest, EachFormOfTheTwoFactsGivesItsDelay) {
  // One way of writing the pair of facts. An empty delay means that no chain may be found; a value
  // is the delay expected on the link from a to b.
  struct Case {
    const char* name;
    std::function<void(Graph&, PNode, PNode)> implication;
    std::function<void(Graph&, PNode, PNode)> precedence;
    std::optional<double> delay;
  };
  // Most cases take one of these two plain forms for one fact and vary the other, so a failure
  // points to the form that was varied.
  const auto leqImplication = [](Graph& g, PNode a, PNode b) { g.implication(a, b); };
  const auto plain = [](Graph& g, PNode a, PNode b) { g.precedence(a, b); };
  const std::vector<Case> cases = {
      {"end(a) <= start(b)", leqImplication, plain, 0},
      {"geq implication", [](Graph& g, PNode a, PNode b) { g.op(kind::kGeq, {g.presence(a), g.presence(b)}); }, plain,
       0},
      {"double_leq implication",
       [](Graph& g, PNode a, PNode b) { g.op(kind::kDoubleLeq, {g.presence(b), g.presence(a)}); }, plain, 0},
      {"reversed implication", [](Graph& g, PNode a, PNode b) { g.implication(b, a); }, plain, std::nullopt},
      {"start(b) >= end(a)", leqImplication,
       [](Graph& g, PNode a, PNode b) { g.optional(b, g.op(kind::kGeq, {g.start(b), g.end(a)})); }, 0},
      {"before(a, b)", leqImplication,
       [](Graph& g, PNode a, PNode b) { g.optional(b, g.op(kind::kBefore, {a, b})); }, 0},
      {"when both are present", leqImplication,
       [](Graph& g, PNode a, PNode b) {
         // The presence of the later interval comes first. The next case differs only in the order
         // of these two operands and is expected to give no link.
         const PNode both = g.op(kind::kAnd, {g.presence(b), g.presence(a)});
         g.op(kind::kIf, {both, g.op(kind::kLeq, {g.end(a), g.start(b)}), g.constant(1)});
       },
       0},
      {"when both are present, operands swapped", leqImplication,
       [](Graph& g, PNode a, PNode b) {
         const PNode both = g.op(kind::kAnd, {g.presence(a), g.presence(b)});
         g.op(kind::kIf, {both, g.op(kind::kLeq, {g.end(a), g.start(b)}), g.constant(1)});
       },
       std::nullopt},
      {"one-operand sum with constant part 3", leqImplication,
       [](Graph& g, PNode a, PNode b) { g.precedence(a, b, 3); }, 3},
      {"two-operand sum with v in [2, 9]", leqImplication,
       [](Graph& g, PNode a, PNode b) {
         // The delay is the least value v can take: with v in [2, 9] the gap is at least 2
         // whatever v becomes, while a larger number would not hold for v = 2.
         const PNode sum = g.op(kind::kSum, {g.end(a), g.integer(2, 9)}, subvalue::kInt);
         g.optional(b, g.op(kind::kLeq, {sum, g.start(b)}));
       },
       2},
      {"two-operand sum, v first, constant part 3", leqImplication,
       [](Graph& g, PNode a, PNode b) {
         // The order of the two operands does not matter here. The expected delay is v's lower
         // bound 2, not 5: the constant part 3 does not enter it.
         const PNode sum = g.op(kind::kSum, {g.integer(2, 9), g.end(a)}, subvalue::kInt);
         g.dag.setValue(sum.index, 3);
         g.optional(b, g.op(kind::kLeq, {sum, g.start(b)}));
       },
       2},
      {"two-operand sum with an empty v", leqImplication,
       [](Graph& g, PNode a, PNode b) {
         // The range [5, 4] is empty. The pair is still linked, with delay 1 rather than the bound
         // 5.
         const PNode sum = g.op(kind::kSum, {g.end(a), g.integer(5, 4)}, subvalue::kInt);
         g.optional(b, g.op(kind::kLeq, {sum, g.start(b)}));
       },
       1},
      {"strict start(b) > end(a)", leqImplication,
       [](Graph& g, PNode a, PNode b) { g.optional(b, g.op(kind::kGt, {g.start(b), g.end(a)})); }, std::nullopt},
      {"double_leq precedence", leqImplication,
       [](Graph& g, PNode a, PNode b) { g.optional(b, g.op(kind::kDoubleLeq, {g.end(a), g.start(b)})); },
       std::nullopt},
      {"unconditional precedence", leqImplication,
       [](Graph& g, PNode a, PNode b) { g.op(kind::kLeq, {g.end(a), g.start(b)}); }, std::nullopt},
      {"else branch 0", leqImplication,
       [](Graph& g, PNode a, PNode b) {
         // With 0 in the else branch the condition fails when b is absent, so it is no longer a
         // precedence that applies only to a present b.
         g.op(kind::kIf, {g.presence(b), g.op(kind::kLeq, {g.end(a), g.start(b)}), g.constant(0)});
       },
       std::nullopt},
      {"no precedence", leqImplication, [](Graph&, PNode, PNode) {}, std::nullopt},
      {"precedence without implication", [](Graph&, PNode, PNode) {}, plain, std::nullopt},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    c.implication(g, a, b);
    c.precedence(g, a, b);
    const std::vector<PresenceChain> chains = g.detect();
    if (!c.delay) {
      EXPECT_TRUE(chains.empty()) << c.name << "\n" << text(chains);
      continue;
    }
    ASSERT_EQ(chains.size(), 1u) << c.name << "\n" << text(chains);
    EXPECT_EQ(chains[0].intervals, (std::vector<std::uint32_t>{a.index, b.index})) << c.name;
    // The second entry is the closing 0 of the chain, whatever the delay of the link.
    EXPECT_EQ(chains[0].delays, (std::vector<double>{*c.delay, 0})) << c.name;
  }
}

TEST(PresenceChainDetectorTest, TheFirstPrecedenceOfAPairKeepsItsDelay) {
  Graph g;
  const PNode a = g.interval();
  const PNode b = g.interval();
  g.implication(a, b);
  g.precedence(a, b, 5);
  g.precedence(a, b, 2);
  const std::vector<PresenceChain> chains = g.detect();
  ASSERT_EQ(chains.size(), 1u) << text(chains);
  // The later precedence with delay 2 neither replaces the 5 nor adds a second link for the same
  // pair.
  EXPECT_EQ(chains[0].delays, (std::vector<double>{5, 0}));
}

// In the first case {0, 1} and {2, 3} start as two chains, {1, 2} joins the end of one to the
// start of the other, and {3, 4} extends the result. A link into or out of an interval that
// already has a neighbour on that side starts a chain of its own, so an interval can appear in two
// chains. A link that closes a cycle leaves no chain behind.
TEST(PresenceChainDetectorTest, LinksJoinIntoChainsInImplicationOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> links;  // by interval number, in implication order
    std::vector<std::vector<int>> chains;
  };
  const std::vector<Case> cases = {
      {"merge through a middle link", {{0, 1}, {2, 3}, {1, 2}, {3, 4}}, {{0, 1, 2, 3, 4}}},
      {"appended and prepended", {{1, 2}, {2, 3}, {0, 1}}, {{0, 1, 2, 3}}},
      {"a cycle empties its chain", {{0, 1}, {1, 0}}, {}},
      {"a longer cycle", {{0, 1}, {1, 2}, {2, 0}}, {}},
      {"the same implication twice", {{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}},
      {"two linked predecessors", {{0, 2}, {1, 2}}, {{0, 2}, {1, 2}}},
      {"two linked successors", {{0, 1}, {0, 2}}, {{0, 1}, {0, 2}}},
      {"two separate chains", {{0, 1}, {2, 3}, {1, 4}}, {{0, 1, 4}, {2, 3}}},
  };
  for (const Case& c : cases) {
    Graph g;
    std::vector<PNode> xs;
    // Five intervals exist in every case; those without a link must not appear, not even as chains
    // of one.
    for (int i = 0; i < 5; ++i) xs.push_back(g.interval());
    for (const auto& [a, b] : c.links) g.implication(xs[a], xs[b]);
    // All precedences are written after all implications, so the order of the chains cannot come
    // from mixing the two.
    for (const auto& [a, b] : c.links) g.precedence(xs[a], xs[b], 1);
    std::vector<std::vector<std::uint32_t>> expected;
    for (const std::vector<int>& chain : c.chains) {
      expected.emplace_back();
      // The cases use interval numbers, the detector reports node indices; the graph translates
      // between them.
      for (int i : chain) expected.back().push_back(xs[i].index);
    }
    const std::vector<PresenceChain> chains = g.detect();
    EXPECT_EQ(intervalsOf(chains), expected) << c.name << "\n" << text(chains);
    for (const PresenceChain& chain : chains) {
      ASSERT_EQ(chain.delays.size(), chain.intervals.size()) << c.name;
      // Joining must keep each link's delay in place: the chain {0, 1, 4} has the delays 1, 1, 0,
      // with no 0 left in the middle from the end of an earlier, shorter chain.
      for (std::size_t i = 0; i < chain.delays.size(); ++i)
        EXPECT_EQ(chain.delays[i], i + 1 == chain.delays.size() ? 0 : 1) << c.name;
    }
  }
}

TEST(PresenceChainDetectorTest, LengthFlagsFollowTheIntervalDomains) {
  struct Case {
    const char* name;
    std::vector<DoubleInterval> lengths;
    bool variable;
    bool equal;
  };
  // One range makes the chain variable and rules out equal lengths, at the front or at the back.
  // In 4, 5, 4 the first and last agree, so a test of the ends alone would wrongly report equal
  // lengths.
  const std::vector<Case> cases = {
      {"4, 4, 4", {{4, 4}, {4, 4}, {4, 4}}, false, true},
      {"4, 5, 4", {{4, 4}, {5, 5}, {4, 4}}, false, false},
      {"a range first", {{1, 3}, {4, 4}, {4, 4}}, true, false},
      {"a range last", {{4, 4}, {4, 4}, {1, 3}}, true, false},
  };
  for (const Case& c : cases) {
    Graph g;
    std::vector<PNode> xs;
    for (const DoubleInterval& l : c.lengths) xs.push_back(g.interval(l));
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) g.link(xs[i], xs[i + 1]);
    const std::vector<PresenceChain> chains = g.detect();
    ASSERT_EQ(chains.size(), 1u) << c.name << "\n" << text(chains);
    EXPECT_EQ(chains[0].intervals.size(), 3u) << c.name;
    EXPECT_EQ(chains[0].hasVariableLength, c.variable) << c.name;
    EXPECT_EQ(chains[0].hasEqualFixedLengths, c.equal) << c.name;
  }
}

// The detected indices name the interval decisions of the kernel model built
// from the same graph, whose chain operations then read the graph's domains.
TEST(PresenceChainDetectorTest, DetectedChainsWorkOnTheKernelModelOfTheGraph) {
  // Finite start and end ranges and lengths from 2 to 4 give the insertions below real bounds to
  // respect.
  Graph g;
  std::vector<PNode> xs;
  for (int i = 0; i < 3; ++i) {
    const PNode x = g.interval({2, 4});
    auto* d = dynamic_cast<IntervalDomain*>(x.domain());
    d->restrictStart(x, {0, 100});
    d->restrictEnd(x, {0, 100});
    xs.push_back(x);
  }
  g.link(xs[0], xs[1], 1);
  g.link(xs[1], xs[2], 1);
  const PNode objective = g.op(kind::kSum, {g.integer(0, 3)}, subvalue::kInt);
  g.dag.addObjective(objective, 0);
  // Detection runs on the presolve graph before the kernel columns are taken from it; the chain
  // then refers to its intervals by index alone.
  const std::vector<PresenceChain> chains = g.detect();
  ASSERT_EQ(chains.size(), 1u) << text(chains);
  const PresenceChain& chain = chains[0];
  EXPECT_TRUE(chain.hasVariableLength);
  const auto kernel = std::make_unique<KernelDag>(takeKernelColumns(g.dag, 8));
  // The detected numbers are used as kernel nodes from here on, so each must still denote an
  // interval after the conversion.
  for (std::uint32_t node : chain.intervals) ASSERT_TRUE(kernel->isInterval(node)) << node;
  Dag dag(*kernel, nullptr, DagSettings{});
  // -1 stands for no present member, and it is also what the first insertion passes as the last
  // present position.
  ASSERT_EQ(chain.lastPresent(dag), -1);
  ASSERT_TRUE(chain.insertAt(dag, 0, -1, 10, 13));
  // Inserting at position 0 again pushes the member there to position 1. The third argument is the
  // last present position before the insertion, now 0. Length 4 is just within the range, and 9 +
  // 1 = 10 is where the pushed window already starts.
  ASSERT_TRUE(chain.insertAt(dag, 0, 0, 5, 9));
  // A length of 5 leaves the domain's length range.
  EXPECT_FALSE(chain.insertAt(dag, 0, 1, 0, 5));
  // Drops the two accepted insertions along with whatever the refused one touched, so the same two
  // can be repeated from an empty chain.
  dag.rollback();
  ASSERT_TRUE(chain.insertAt(dag, 0, -1, 10, 13));
  ASSERT_TRUE(chain.insertAt(dag, 0, 0, 5, 9));
  // Two insertions fill positions 0 and 1, so the last present position is 1 and the third
  // interval stays absent.
  EXPECT_EQ(chain.lastPresent(dag), 1);
  EXPECT_TRUE(chain.isConsistent(dag));
  // The old window [10, 13] moved up behind [5, 9] plus the delay 1.
  EXPECT_EQ(intervalValueOf(dag, chain.intervals[1]).tentativeStart(), 10);
}

}  // namespace presence_chain_detector_test
}  // namespace vorlan
