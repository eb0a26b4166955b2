// 2-SAT network: dumps and relations of small networks, contradictions,
// known values, propagation, brute-force oracles on random networks, and deep
// implication chains on a small call stack.
#include "algorithms/Sat2.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace sat2_test {

// A boolean that counts what it is told: free (-1), false (0) or true (1).
class TestNode : public Sat2::Node {
 public:
  bool isTrue() const override { return value == 1; }
  bool isFalse() const override { return value == 0; }
  // The first value told to a free node sticks. Repeating it returns true, while the opposite
  // value returns false, adds a refusal and leaves value alone: setValue(true) then
  // setValue(false) ends with value 1, calls 2 and refusals 1.
  bool setValue(bool v) override {
    ++calls;
    if (value == -1) value = v ? 1 : 0;
    if (value == (v ? 1 : 0)) return true;
    ++refusals;
    return false;
  }

  // Tests also write this field directly to preset or decide a node, which leaves calls and
  // refusals untouched.
  int value = -1;
  int calls = 0;
  int refusals = 0;
};

// Literal codes: 2k is node k, 2k + 1 its negation.
using Implication = std::pair<int, int>;

// Nodes first, so that they outlive the network.
struct Network {
  // The vector gets its final size here because the network is handed the addresses of its
  // elements; growing it later would move them. Presets are written before the nodes are added,
  // and nodes past the end of preset stay free. preset must not be longer than nodeCount.
  explicit Network(int nodeCount, const std::vector<int>& preset = {}) : nodes(static_cast<std::size_t>(nodeCount)) {
    for (std::size_t k = 0; k < preset.size(); ++k) nodes[k].value = preset[k];
    for (TestNode& node : nodes) sat.addNode(&node);
  }
  // The delegated constructor adds all nodes first, so both literals of each node can be looked up
  // when the implications are added.
  Network(int nodeCount, const std::vector<Implication>& implications, const std::vector<int>& preset = {})
      : Network(nodeCount, preset) {
    for (const auto& [a, b] : implications) sat.addImplication(lit(a), lit(b));
  }
  // Code 5 gives node 2 and is odd, so it selects the negative literal of that node.
  Sat2::Lit* lit(int code) {
    TestNode& node = nodes[static_cast<std::size_t>(code / 2)];
    return code % 2 == 0 ? node.positive : node.negative;
  }
  std::string relations() const {
    std::vector<Sat2::Lit*> from;
    std::vector<Sat2::Lit*> to;
    std::vector<bool> equivalence;
    // The three vectors are parallel: entry k of each describes one relation, and the flag chooses
    // between " == " and " -> ".
    sat.collectRelations(from, to, equivalence);
    std::string text;
    for (std::size_t k = 0; k < from.size(); ++k) {
      if (k > 0) text += ", ";
      text += from[k]->toString() + (equivalence[k] ? " == " : " -> ") + to[k]->toString();
    }
    return text;
  }

  std::vector<TestNode> nodes;
  Sat2 sat;
};

TEST(Sat2Test, DumpsAndRelationsOfSmallNetworks) {
  struct Case {
    const char* name;
    int nodeCount;
    std::vector<Implication> implications;
    const char* dump;
    const char* relations;
  };
  // In a dump, square brackets hold the literals of one class and arrows inside parentheses join
  // the classes of one chain, while a fork puts the arrow between separate chains. Each
  // implication also shows up as its contrapositive: {0, 3} is v0 => !v1 and brings v1 => !v0 with
  // it.
  const Case cases[] = {
      {"one node", 1, {}, "([v0])\n([!v0])\n", ""},
      {"x => y", 2, {{0, 2}}, "([v0] => [v1])\n([!v1] => [!v0])\n", "v0 -> v1"},
      {"duplicates and a => a change nothing", 2, {{0, 2}, {0, 2}, {0, 0}, {3, 3}},
       "([v0] => [v1])\n([!v1] => [!v0])\n", "v0 -> v1"},
      {"x <=> y", 2, {{0, 2}, {2, 0}}, "([v0, v1])\n([!v0, !v1])\n", "v0 == v1"},
      {"path", 3, {{0, 2}, {2, 4}}, "([v0] => [v1] => [v2])\n([!v2] => [!v1] => [!v0])\n", "v0 -> v1, v1 -> v2"},
      {"fork", 3, {{0, 2}, {0, 4}},
       "([v0]) => ([v1])\n([v0]) => ([v2])\n([!v1]) => ([!v0])\n([!v2]) => ([!v0])\n", "v0 -> v1, v0 -> v2"},
      {"at most one", 2, {{0, 3}}, "([v0] => [!v1])\n([v1] => [!v0])\n", "v0 -> !v1, v1 -> !v0"},
      {"at least one", 2, {{1, 2}}, "([!v1] => [v0])\n([!v0] => [v1])\n", "!v0 -> v1"},
      {"equivalence inside a path", 3, {{0, 2}, {2, 4}, {4, 2}},
       "([v0] => [v1, v2])\n([!v1, !v2] => [!v0])\n", "v1 == v2, v0 -> v1"},
  };
  for (const Case& c : cases) {
    Network net(c.nodeCount, c.implications);
    ASSERT_TRUE(net.sat.solve()) << c.name;
    EXPECT_TRUE(net.sat.solved()) << c.name;
    EXPECT_EQ(net.sat.toString(), c.dump) << c.name;
    EXPECT_EQ(net.relations(), c.relations) << c.name;
    // None of these networks forces a value, so solving must not tell a node anything.
    for (const TestNode& node : net.nodes) EXPECT_EQ(node.calls, 0) << c.name;
  }
}

TEST(Sat2Test, LiteralsAreNumberedPerNode) {
  Network net(3);
  ASSERT_EQ(net.sat.literals().size(), 6u);
  for (int k = 0; k < 3; ++k) {
    const TestNode& node = net.nodes[static_cast<std::size_t>(k)];
    EXPECT_EQ(node.index, k);
    // This numbering equals the literal codes used by Network::lit. relationClosure depends on it
    // when it uses literal indices as row numbers and flips the lowest bit to negate.
    EXPECT_EQ(node.positive->index, 2 * k);
    EXPECT_EQ(node.negative->index, 2 * k + 1);
    EXPECT_EQ(node.positive->negation, node.negative);
    EXPECT_EQ(node.negative->negation, node.positive);
  }
}

TEST(Sat2Test, QueriesOnAPathAndAnEquivalence) {
  Network net(4, {{0, 2}, {2, 4}, {6, 4}, {4, 6}});  // x => y => z, z <=> w
  ASSERT_TRUE(net.sat.solve());
  const Sat2& sat = net.sat;
  EXPECT_FALSE(sat.implies(net.lit(0), net.lit(1)));
  EXPECT_TRUE(sat.implies(net.lit(0), net.lit(4)));
  EXPECT_TRUE(sat.implies(net.lit(0), net.lit(6)));
  // !z => !x was never added; it follows as the contrapositive of x => y => z.
  EXPECT_TRUE(sat.implies(net.lit(5), net.lit(1)));
  EXPECT_FALSE(sat.implies(net.lit(4), net.lit(0)));
  EXPECT_TRUE(sat.equivalent(net.lit(4), net.lit(6)));
  // Codes 5 and 7 are !z and !w, so an equivalence has to hold for the negations too.
  EXPECT_TRUE(sat.equivalent(net.lit(5), net.lit(7)));
  EXPECT_FALSE(sat.equivalent(net.lit(0), net.lit(2)));
}

TEST(Sat2Test, QueriesBeforeSolvingAnswerFromValuesOnly) {
  // v2 is known true. Before solving, v0 => v2 holds because its right side is true and v0 => v0
  // holds trivially, but the added implication v0 => v1 is not yet visible to the query.
  Network net(3, {{0, 2}}, {-1, -1, 1});
  EXPECT_TRUE(net.sat.implies(net.lit(0), net.lit(0)));
  EXPECT_FALSE(net.sat.implies(net.lit(0), net.lit(2)));
  EXPECT_TRUE(net.sat.implies(net.lit(0), net.lit(4)));
  EXPECT_FALSE(net.sat.solved());
}

TEST(Sat2Test, LiteralEquivalentToItsNegationFailsAndTellsTheNodeBothValues) {
  // v0 and !v0 imply each other, which no value satisfies. v1 => !v1 alone would only make v1
  // false, but solve fails before it tells node 1 anything.
  Network net(2, {{0, 1}, {1, 0}, {2, 3}});
  EXPECT_FALSE(net.sat.solve());
  EXPECT_FALSE(net.sat.solved());
  EXPECT_EQ(net.nodes[0].calls, 2);
  EXPECT_EQ(net.nodes[0].value, 1);  // told true first, then refused false
  EXPECT_EQ(net.nodes[0].refusals, 1);
  EXPECT_EQ(net.nodes[1].calls, 0);
}

TEST(Sat2Test, LiteralImplyingItsNegationIsMadeFalseAndPropagated) {
  // x has to be false. That makes y true through !x => y, and z false through the contrapositive
  // !x => !z.
  Network net(3, {{0, 1}, {1, 2}, {4, 0}});  // x => !x, !x => y, z => x
  ASSERT_TRUE(net.sat.solve());
  EXPECT_EQ(net.nodes[0].value, 0);
  EXPECT_EQ(net.nodes[1].value, 1);
  EXPECT_EQ(net.nodes[2].value, 0);
  for (const TestNode& node : net.nodes) EXPECT_EQ(node.refusals, 0);
}

TEST(Sat2Test, KnownValuesArePushedAndTheirClassesLeave) {
  // x (known true) => y => z, w => !z; u => v stays.
  Network net(6, {{0, 2}, {2, 4}, {6, 5}, {8, 10}}, {1});
  ASSERT_TRUE(net.sat.solve());
  EXPECT_EQ(net.nodes[1].value, 1);
  EXPECT_EQ(net.nodes[2].value, 1);
  EXPECT_EQ(net.nodes[3].value, 0);
  EXPECT_EQ(net.nodes[4].value, -1);
  EXPECT_EQ(net.sat.toString(), "([v4] => [v5])\n([!v5] => [!v4])\n");
  // The four classes left are v4, v5 and their negations.
  EXPECT_EQ(net.sat.classes().size(), 4u);
  // Codes 0 to 7 are the literals of the four fixed nodes. A null chain is the sign that a class
  // has left the network, and the oracle below reads it the same way.
  for (int code = 0; code < 8; ++code) EXPECT_EQ(net.lit(code)->eqClass->chain, nullptr) << code;
}

TEST(Sat2Test, RefusalWhilePushingKnownValuesFailsSolve) {
  Network net(2, {{0, 2}}, {1, 0});  // x => y with x true and y false
  EXPECT_FALSE(net.sat.solve());
  // The conflict can surface at either end, as x pushes y to true and !y pushes x to false. The
  // test therefore accepts a refusal from either node, but only one, since solving stops there.
  EXPECT_EQ(net.nodes[0].refusals + net.nodes[1].refusals, 1);
}

TEST(Sat2Test, PropagationFollowsChainsBothWays) {
  Network net(4, {{0, 2}, {2, 4}, {4, 6}});  // x => y => z => w
  ASSERT_TRUE(net.sat.solve());
  // The value is written directly, as a search would do, and propagate then spreads it. y being
  // true fixes z and w but says nothing about x.
  net.nodes[1].value = 1;
  EXPECT_TRUE(Sat2::propagate(net.nodes[1].positive));
  EXPECT_TRUE(Sat2::propagate(net.nodes[1].negative));
  EXPECT_EQ(net.nodes[0].value, -1);
  EXPECT_EQ(net.nodes[2].value, 1);
  EXPECT_EQ(net.nodes[3].value, 1);
  // x false agrees with everything fixed so far: x => y puts no demand on y when x is false, so no
  // node may refuse.
  net.nodes[0].value = 0;
  EXPECT_TRUE(Sat2::propagate(net.nodes[0].positive));
  EXPECT_TRUE(Sat2::propagate(net.nodes[0].negative));
  for (const TestNode& node : net.nodes) EXPECT_EQ(node.refusals, 0);
}

TEST(Sat2Test, PropagatingOneLiteralReachesItsWholeClass) {
  for (const int value : {0, 1}) {
    Network net(3, {{0, 2}, {2, 0}, {2, 4}});  // x <=> y, y => z
    ASSERT_TRUE(net.sat.solve());
    net.nodes[0].value = value;
    // Propagating only the positive literal is enough even when it is false: y shares the class of
    // x and takes the same value. z follows only for value 1, because y => z demands nothing when
    // y is false.
    EXPECT_TRUE(Sat2::propagate(net.nodes[0].positive));
    EXPECT_EQ(net.nodes[1].value, value);
    EXPECT_EQ(net.nodes[2].value, value == 1 ? 1 : -1);
  }
}

TEST(Sat2Test, PropagationStopsAtTheFirstRefusal) {
  Network net(3, {{0, 2}, {2, 4}});  // x => y => z
  ASSERT_TRUE(net.sat.solve());
  // y is already false when x becomes true, so pushing x => y is refused by y, and the walk must
  // end before it reaches z.
  net.nodes[1].value = 0;  // set by the search without propagation
  net.nodes[0].value = 1;
  EXPECT_FALSE(Sat2::propagate(net.nodes[0].positive));
  EXPECT_EQ(net.nodes[1].refusals, 1);
  EXPECT_EQ(net.nodes[2].value, -1);
}

TEST(Sat2Test, ShrinkToFitKeepsTheNetwork) {
  // v0 => v1 => v2 => v0 is a cycle, so all three nodes fall into one class. That is why v1 => v0
  // must still hold after shrinking although it was never added directly.
  Network net(3, {{0, 2}, {2, 4}, {0, 4}, {4, 0}});
  ASSERT_TRUE(net.sat.solve());
  const std::string before = net.sat.toString();
  const std::string relations = net.relations();
  net.sat.shrinkToFit();
  EXPECT_EQ(net.sat.toString(), before);
  EXPECT_EQ(net.relations(), relations);
  EXPECT_TRUE(net.sat.implies(net.lit(2), net.lit(0)));
}

// ---- Oracle: random networks of up to six nodes against every assignment.

struct Instance {
  int nodeCount = 0;
  std::vector<Implication> implications;
  std::vector<int> preset;

  std::string describe() const {
    std::ostringstream out;
    out << nodeCount << " nodes, preset";
    for (int v : preset) out << ' ' << v;
    out << ", implications";
    for (const auto& [a, b] : implications) out << ' ' << (a % 2 ? "!" : "") << 'v' << a / 2 << "=>" << (b % 2 ? "!" : "") << 'v' << b / 2;
    return out.str();
  }
};

// Draws one to six nodes and up to eight implications, which may repeat or join a literal to
// itself. About one node in eight gets a known value, so some instances have no solution at all.
Instance randomInstance(std::mt19937& rng) {
  Instance instance;
  instance.nodeCount = 1 + static_cast<int>(rng() % 6);
  const int literalCount = 2 * instance.nodeCount;
  const int implicationCount = static_cast<int>(rng() % 9);
  for (int k = 0; k < implicationCount; ++k) {
    instance.implications.emplace_back(static_cast<int>(rng() % literalCount), static_cast<int>(rng() % literalCount));
  }
  for (int k = 0; k < instance.nodeCount; ++k) instance.preset.push_back(rng() % 8 == 0 ? static_cast<int>(rng() % 2) : -1);
  return instance;
}

// Bit k of the assignment is the value of node k, and an odd code inverts it. In assignment 5,
// binary 101, code 2 reads bit 1 and is false, while code 3 is true.
bool literalValue(unsigned assignment, int code) { return (((assignment >> (code / 2)) & 1u) != 0) != (code % 2 == 1); }

// Assignments satisfying the implications and the values nodes hold.
std::vector<unsigned> models(const Instance& instance, const std::vector<TestNode>& nodes) {
  std::vector<unsigned> result;
  for (unsigned assignment = 0; assignment < (1u << instance.nodeCount); ++assignment) {
    bool ok = true;
    // An implication is broken only when its left side is true and its right side false. With at
    // most six nodes there are at most 64 assignments to try.
    for (const auto& [a, b] : instance.implications) ok = ok && (!literalValue(assignment, a) || literalValue(assignment, b));
    for (int k = 0; k < instance.nodeCount; ++k) {
      const int value = nodes[static_cast<std::size_t>(k)].value;
      ok = ok && (value == -1 || literalValue(assignment, 2 * k) == (value == 1));
    }
    if (ok) result.push_back(assignment);
  }
  return result;
}

// An empty solution list entails everything, so callers must make sure that a solution exists
// before they trust the answer.
bool entails(const std::vector<unsigned>& sols, int a, int b) {
  for (unsigned s : sols) {
    if (literalValue(s, a) && !literalValue(s, b)) return false;
  }
  return true;
}

// Every node is fixed exactly when all solutions agree on it, to that value.
void expectForcedValues(const Instance& instance, const std::vector<TestNode>& nodes, const std::vector<unsigned>& sols,
                        const std::string& where) {
  for (int k = 0; k < instance.nodeCount; ++k) {
    // !x => x holds in all solutions only if x is true in each. With solutions 1 and 3 over two
    // nodes, v0 is true in both and expected to be 1, while v1 differs and must stay -1.
    const bool alwaysTrue = entails(sols, 1 + 2 * k, 2 * k);  // !x => x
    const bool alwaysFalse = entails(sols, 2 * k, 1 + 2 * k);
    const int expected = alwaysTrue ? 1 : alwaysFalse ? 0 : -1;
    EXPECT_EQ(nodes[static_cast<std::size_t>(k)].value, expected) << where << ", node " << k << ": " << instance.describe();
  }
}

// Literals reached from `a` over the collected relations and their contrapositives.
std::vector<std::vector<bool>> relationClosure(Network& net, int literalCount) {
  std::vector<Sat2::Lit*> from;
  std::vector<Sat2::Lit*> to;
  std::vector<bool> equivalence;
  net.sat.collectRelations(from, to, equivalence);
  std::vector<std::vector<bool>> reach(static_cast<std::size_t>(literalCount), std::vector<bool>(static_cast<std::size_t>(literalCount)));
  auto arc = [&](int a, int b) {
    reach[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = true;
    // Flipping the lowest bit negates a literal, so each arc also enters its contrapositive.
    // arc(0, 3), meaning v0 => !v1, sets reach[2][1] as well, meaning v1 => !v0.
    reach[static_cast<std::size_t>(b ^ 1)][static_cast<std::size_t>(a ^ 1)] = true;
  };
  // Each literal implies itself, as entails also says, so the diagonal has to be set before the
  // two are compared.
  for (int a = 0; a < literalCount; ++a) arc(a, a);
  for (std::size_t k = 0; k < from.size(); ++k) {
    arc(from[k]->index, to[k]->index);
    if (equivalence[k]) arc(to[k]->index, from[k]->index);
  }
  for (int k = 0; k < literalCount; ++k)
    for (int i = 0; i < literalCount; ++i)
      for (int j = 0; j < literalCount; ++j)
        if (reach[i][k] && reach[k][j]) reach[i][j] = true;
  return reach;
}

void checkSolvedQueries(const Instance& instance, Network& net) {
  const std::vector<unsigned> sols = models(instance, net.nodes);
  const int literalCount = 2 * instance.nodeCount;
  expectForcedValues(instance, net.nodes, sols, "after solve");
  const auto reach = relationClosure(net, literalCount);
  for (int a = 0; a < literalCount; ++a) {
    for (int b = 0; b < literalCount; ++b) {
      const bool expected = entails(sols, a, b);
      EXPECT_EQ(net.sat.implies(net.lit(a), net.lit(b)), expected) << a << " => " << b << ": " << instance.describe();
      EXPECT_EQ(net.sat.equivalent(net.lit(a), net.lit(b)), expected && entails(sols, b, a))
          << a << " <=> " << b << ": " << instance.describe();
      // Relations are compared only where both nodes are free and both classes still belong to a
      // chain. Queries about fixed nodes are answered from their values, but such literals no
      // longer appear among the relations.
      const bool bothFree = net.lit(a)->eqClass->chain != nullptr && net.lit(b)->eqClass->chain != nullptr &&
                            net.nodes[static_cast<std::size_t>(a / 2)].value == -1 &&
                            net.nodes[static_cast<std::size_t>(b / 2)].value == -1;
      if (bothFree) {
        EXPECT_EQ(reach[a][b], expected) << "relations " << a << " => " << b << ": " << instance.describe();
      }
    }
  }
}

TEST(Sat2Test, OracleAgainstAllAssignments) {
  std::mt19937 rng(2801);
  for (int round = 0; round < 3000; ++round) {
    const Instance instance = randomInstance(rng);
    Network net(instance.nodeCount, instance.implications, instance.preset);
    // The models must be counted before solve runs, because solving writes forced values into the
    // same nodes that models reads.
    const bool satisfiable = !models(instance, net.nodes).empty();
    ASSERT_EQ(net.sat.solve(), satisfiable) << instance.describe();
    if (!satisfiable) continue;
    checkSolvedQueries(instance, net);
    // Decide the free nodes one by one as a search would; each decision is
    // pushed through and leaves exactly the forced values behind.
    for (int step = 0; step < instance.nodeCount; ++step) {
      // The draw may hit a node that is already fixed. That step is skipped, so some nodes can
      // still be free when the loop ends.
      TestNode& node = net.nodes[rng() % net.nodes.size()];
      if (node.value != -1 || node.positive->eqClass->chain == nullptr) continue;
      node.value = static_cast<int>(rng() % 2);
      ASSERT_TRUE(Sat2::propagate(node.positive)) << instance.describe();
      ASSERT_TRUE(Sat2::propagate(node.negative)) << instance.describe();
      const std::vector<unsigned> sols = models(instance, net.nodes);
      // A node still free after solving can take either value, so a decision must leave at least
      // one solution.
      ASSERT_FALSE(sols.empty()) << instance.describe();
      expectForcedValues(instance, net.nodes, sols, "after a decision");
    }
    for (const TestNode& node : net.nodes) EXPECT_EQ(node.refusals, 0) << instance.describe();
  }
}

// ---- Deep graphs: every walk runs on a 512 KiB call stack.

template <class Work>
void runOnSmallStack(Work work) {
  // For a chain of a million links this leaves about half a byte of stack per link, so a walk that
  // recursed once per node would overflow.
  constexpr std::size_t kStackBytes = 512 * 1024;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so this lambda captures nothing and gets the
  // work through its argument.
  auto entry = [](void* argument) -> void* {
    (*static_cast<Work*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, entry, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(Sat2Test, MillionImplicationChainSolvesOnASmallStack) {
  constexpr int kImplications = 1000000;
  runOnSmallStack([] {
    Network net(kImplications + 1);
    for (int k = 0; k < kImplications; ++k) net.sat.addImplication(net.lit(2 * k), net.lit(2 * k + 2));
    ASSERT_TRUE(net.sat.solve());
    // One chain holds the positive literals and the other their contrapositives. With no branches,
    // each node contributes one class to each chain.
    ASSERT_EQ(net.sat.chains().size(), 2u);
    EXPECT_EQ(net.sat.chains()[0]->classes.size(), static_cast<std::size_t>(kImplications + 1));
    EXPECT_TRUE(net.sat.implies(net.lit(0), net.lit(2 * kImplications)));
    EXPECT_FALSE(net.sat.implies(net.lit(2 * kImplications), net.lit(0)));
    TestNode& middle = net.nodes[kImplications / 2];
    // Making node 500000 false has to travel back to the front through the contrapositives, while
    // the nodes after it stay free.
    middle.value = 0;
    EXPECT_TRUE(Sat2::propagate(middle.positive));
    EXPECT_TRUE(Sat2::propagate(middle.negative));
    EXPECT_EQ(net.nodes.front().value, 0);
    EXPECT_EQ(net.nodes.back().value, -1);
  });
}

TEST(Sat2Test, LongCycleMergesOnASmallStack) {
  constexpr int kNodes = 100000;
  runOnSmallStack([] {
    Network net(kNodes, {}, {1});  // the first node is known true
    // The modulo closes the ring: the last node, 99999, implies node 0. All nodes become
    // equivalent, so the known value of the first one fixes them all and no class remains.
    for (int k = 0; k < kNodes; ++k) net.sat.addImplication(net.lit(2 * k), net.lit(2 * ((k + 1) % kNodes)));
    ASSERT_TRUE(net.sat.solve());
    EXPECT_TRUE(net.sat.classes().empty());
    EXPECT_EQ(net.nodes.back().value, 1);
  });
}

}  // namespace
}  // namespace vorlan
