/*
 * Asks a Dag for decisions through small hand-built kernels whose nodes carry stub handlers. A
 * test puts the question to the Dag, which hands it to the handler of the node asked. A passing
 * handler sends it back into the Dag for its first child, and a decision handler ends the search
 * by writing its own index and logging the direction it was asked for. The random state travels by
 * reference along the whole path, so tests can check exactly how many draws were made. Handlers
 * have to be in place before the first question.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace dag_finders_test {

enum class Direction : char { Down = 'D', Up = 'U', Any = 'A' };

// Fills the overrides that the finder tests don't exercise with empty bodies, so a derived handler
// only has to override the questions it answers.
class TestHandler : public Node {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
};

// A decision: answers every question with itself and logs the direction.
class DecisionHandler final : public TestHandler {
public:
  explicit DecisionHandler(std::vector<Direction>* log) : log_(log) {}
  bool findDecreasingDecision(Dag&, std::uint32_t&, NodeIndex& decision, NodeIndex node) override {
    return answer(Direction::Down, decision, node);
  }
  bool findIncreasingDecision(Dag&, std::uint32_t&, NodeIndex& decision, NodeIndex node) override {
    return answer(Direction::Up, decision, node);
  }
  bool findChangingDecision(Dag&, std::uint32_t&, NodeIndex& decision, NodeIndex node) override {
    return answer(Direction::Any, decision, node);
  }

private:
  bool answer(Direction d, NodeIndex& decision, NodeIndex node) {
    log_->push_back(d);
    decision = node;
    return true;
  }
  // Not owned, and shared by all decision handlers of a test. Some tests declare the log after the
  // Dag, so it is gone before the handlers are; that works because the handlers' destructor
  // doesn't touch it.
  std::vector<Direction>* log_;
};

// Passes an increasing question on to its first child.
class PassHandler final : public TestHandler {
public:
  // Goes back through the Dag instead of calling the child's handler, so each link of a chain adds
  // one nested finder call.
  bool findIncreasingDecision(Dag& dag, std::uint32_t& rng, NodeIndex& decision, NodeIndex node) override {
    return dag.findIncreasingDecision(dag.kernel().child(node, 0), decision, rng);
  }
};

struct Row {
  NodeKind kind;
  std::uint8_t valueType;
  double hi;
  std::vector<NodeIndex> children = {};
};

// Turns rows into the builder's parallel columns, where entry i of each column belongs to node i.
// A leaf therefore still gets an empty children entry, otherwise the lists of later nodes would
// shift. Lower bounds are 0 for all nodes.
KernelDag kernelOf(const std::vector<Row>& rows) {
  KernelDagBuilder b;
  for (const Row& row : rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(0);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
  }
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  return KernelDag(std::move(b));
}

// Node 0 is an integer decision; node i > 0 passes the question to i - 1.
TEST(DagFindersTest, NestingBeyondTheLimitStopsTheSearch) {
  struct Case {
    std::uint32_t chainLength;
    bool found;
  };
  // A chain of n nodes takes n nested finder calls, the test's own included. With 501 nodes the
  // last call still reaches the decision at node 0; with 502 one call too many is needed and the
  // answer is false. The depth has to be back at 0 in both outcomes, or later searches would start
  // with part of the limit used up.
  for (const Case c : {Case{2, true}, Case{501, true}, Case{502, false}, Case{600, false}}) {
    SCOPED_TRACE(c.chainLength);
    std::vector<Row> rows{{kind::kInteger, 1, 10}};
    for (NodeIndex i = 1; i < c.chainLength; ++i) rows.push_back({kind::kAbs, 1, 10, {i - 1}});
    const KernelDag k = kernelOf(rows);
    Dag dag(k);
    std::vector<Direction> log;
    dag.emplaceHandler<DecisionHandler>(0, &log);
    for (NodeIndex i = 1; i < c.chainLength; ++i) dag.emplaceHandler<PassHandler>(i);
    NodeIndex decision = 77;
    std::uint32_t rng = 5;
    EXPECT_EQ(dag.findIncreasingDecision(c.chainLength - 1, decision, rng), c.found);
    EXPECT_EQ(dag.finderDepth(), 0u);
    if (c.found) {
      EXPECT_EQ(decision, 0u);
    }
  }
}

TEST(DagFindersTest, FloatDecisionsAreNeverReported) {
  struct Case {
    NodeKind kind;
    std::uint8_t valueType;
    bool found;
  };
  for (const Case c : {Case{kind::kBoolean, 0, true}, Case{kind::kInteger, 1, true}, Case{kind::kFloat, 2, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const KernelDag k = kernelOf({{c.kind, c.valueType, 1}, {kind::kAbs, c.valueType, 1, {0}}});
    Dag dag(k);
    std::vector<Direction> log;
    dag.emplaceHandler<DecisionHandler>(0, &log);
    dag.emplaceHandler<PassHandler>(1);
    NodeIndex decision = 77;
    std::uint32_t rng = 5;
    EXPECT_EQ(dag.findIncreasingDecision(1, decision, rng), c.found);
    // Holds for the float case too: the handler has already written node 0 when the Dag answers
    // false, so callers must go by the returned flag and not by the decision.
    EXPECT_EQ(decision, 0u);
    EXPECT_EQ(dag.finderDepth(), 0u);
  }
}

// Children 0 .. c-1 are integer decisions at 0 of [0, 10]; node c is a sum
// of them.
TEST(DagFindersTest, RandomChildDrawsTheChildThenTheDirection) {
  for (std::uint32_t count : {1u, 3u}) {
    std::vector<Row> rows;
    std::vector<NodeIndex> children;
    for (NodeIndex i = 0; i < count; ++i) {
      rows.push_back({kind::kInteger, 1, 10});
      children.push_back(i);
    }
    rows.push_back({kind::kSum, 1, 30, children});
    const KernelDag k = kernelOf(rows);
    Dag dag(k);
    std::vector<Direction> log;
    for (NodeIndex i = 0; i < count; ++i) dag.emplaceHandler<DecisionHandler>(i, &log);
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
      SCOPED_TRACE(testing::Message() << count << " children, seed " << seed);
      // Replays the expected draws on a second generator with the same seed. With 3 children one
      // draw picks the child and the next gives the direction, where a set top bit means down. A
      // single child costs no draw, so only the direction is drawn. Comparing the final states
      // catches an extra or missing draw even when the answer is right.
      RandomGenerator expected(seed * 0x9E3779B9u);
      const NodeIndex wanted = count >= 2 ? expected.below(count) : 0;
      const Direction direction = (expected.next() >> 31) != 0 ? Direction::Down : Direction::Up;
      log.clear();
      NodeIndex decision = 77;
      std::uint32_t rng = seed * 0x9E3779B9u;
      EXPECT_TRUE(dag.findDecisionViaRandomChild(count, decision, rng));
      EXPECT_EQ(decision, wanted);
      EXPECT_EQ(log, std::vector<Direction>{direction});
      EXPECT_EQ(rng, expected.state());
    }
  }
}

TEST(DagFindersTest, ChildAtItsUpperBoundIsSearchedDownward) {
  struct Case {
    NodeKind kind;
    std::uint8_t valueType;
    double value;
    double hi;
    bool alwaysDown;
  };
  const Case cases[] = {
      {kind::kInteger, 1, 10, 10, true},
      {kind::kInteger, 1, 9, 10, false},
      {kind::kFloat, 2, 1000 - 1e-4, 1000, true},  // within 1e-6 relative
      {kind::kFloat, 2, 999, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const KernelDag k = kernelOf({{c.kind, c.valueType, c.hi}, {kind::kAbs, c.valueType, c.hi, {0}}});
    Dag dag(k);
    std::vector<Direction> log;
    dag.emplaceHandler<DecisionHandler>(0, &log);
    // Writes the committed value directly, with no edit or commit. For the float rows, 1000 - 1e-4
    // is 1e-7 away from the bound in relative terms and counts as being at it, while 999 is 1e-3
    // away and leaves the direction to chance.
    dag.values(0).value = c.value;
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
      NodeIndex decision;
      std::uint32_t rng = seed * 0x9E3779B9u;  // spread over the whole state range
      (void)dag.findDecisionViaRandomChild(1, decision, rng);
    }
    const auto downs = std::count(log.begin(), log.end(), Direction::Down);
    EXPECT_EQ(log.size(), 64u);
    if (c.alwaysDown) {
      EXPECT_EQ(downs, 64);
    } else {
      EXPECT_GT(downs, 0);
      EXPECT_LT(downs, 64);
    }
  }
}

TEST(DagFindersTest, NodeWithoutChildrenHasNoRandomChild) {
  const KernelDag k = kernelOf({{kind::kSum, 1, 0}});
  Dag dag(k);
  NodeIndex decision = 77;
  std::uint32_t rng = 9;
  // Besides the false answer, neither the decision nor the random state may change, so a failed
  // call costs no draw.
  EXPECT_FALSE(dag.findDecisionViaRandomChild(0, decision, rng));
  EXPECT_EQ(decision, 77u);
  EXPECT_EQ(rng, 9u);
}

}  // namespace
}  // namespace vorlan
