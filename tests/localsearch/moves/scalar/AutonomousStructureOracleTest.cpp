// The constraint table and the flips the structure generates, against
// brute force.
//
// Table: random kernel models mixing tracked kinds with kinds that have no
// tracker (integer decisions, not, xor, max, product, neq), long chains
// that climb past rank 4, constraints on random boolean nodes. A node is
// expected to be tracked exactly when it is no constant, it and every node
// below it have rank at most 4 and a tracked kind, and a path of such nodes
// leads up from it to a constraint; its index, class, decision position
// and children list are read off the kernel directly.
//
// Generator: random boolean sub-models (see TrackingOracleModel.h) go
// through random attempts made only of the structure's own proposals:
// drawing a violated or a tracked constraint and taking repair steps on
// it, undoing a drawn flip, committing the flips or giving the attempt up.
// After every step the trackers must agree with the recomputation from the
// committed decisions plus the flips; every draw must be the one the
// generator's state gives; a successful repair step flips exactly one more
// decision, below the repaired node; after every commit the context must
// hold the values a context built from scratch over the same decisions
// computes. A failure prints the model and the steps made so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tracking/AndOrTrackers.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/DoubleSumTrackers.h"
#include "localsearch/tracking/SumTrackers.h"
#include "localsearch/tracking/TrackingOracleModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace autonomous_structure_oracle_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;
using testing_tracking_oracle::describe;
using testing_tracking_oracle::ModelBuilder;
using testing_tracking_oracle::TrackedRun;

constexpr std::uint8_t B = KernelDag::kBooleanType;
constexpr std::uint8_t I = KernelDag::kIntegerType;
constexpr std::uint8_t F = KernelDag::kFloatType;

// --- The table ---------------------------------------------------------------------

struct MixedModelBuilder {
  explicit MixedModelBuilder(std::mt19937& g) : g(g) {}

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(g() % n); }
  NodeIndex add(Row row) {
    spec.rows.push_back(std::move(row));
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  }
  NodeIndex any(const std::vector<NodeIndex>& pool) { return pool[below(static_cast<std::uint32_t>(pool.size()))]; }
  std::vector<NodeIndex> distinct(const std::vector<NodeIndex>& pool, std::uint32_t k) {
    std::vector<NodeIndex> chosen = pool;
    std::shuffle(chosen.begin(), chosen.end(), g);
    chosen.resize(std::min<std::size_t>(k, chosen.size()));
    std::sort(chosen.begin(), chosen.end());
    return chosen;
  }
  void addBoolean(Row row) { bools.push_back(add(std::move(row))); }

  KernelSpec build() {
    const std::uint32_t nbBools = 2 + below(5);
    for (std::uint32_t i = 0; i < nbBools; ++i) addBoolean({kind::kBoolean, B, 0, 1});
    for (std::uint32_t i = below(3); i > 0; --i) numbers.push_back(add({kind::kInteger, I, 0, 3}));
    numbers.push_back(add({kind::kConstant, I, 2, 2, {}, {}, 2}));
    bools.push_back(add({kind::kConstant, B, 1, 1, {}, {}, 1}));
    const std::uint32_t nbOperators = 3 + below(14);
    for (std::uint32_t op = 0; op < nbOperators; ++op) addOperator();
    for (const NodeIndex node : bools) {
      if (spec.rows[node].kind != kind::kConstant && spec.rows[node].kind != kind::kBoolean && below(3) != 0) {
        spec.constraints.push_back(node);
      }
    }
    if (below(4) == 0) spec.constraints.push_back(bools[0]);  // a decision as a constraint
    spec.objectives = {static_cast<NodeIndex>(spec.rows.size() - 1)};
    spec.directions = {0};
    return spec;
  }

  void addOperator() {
    switch (below(11)) {
      case 0: addBoolean({below(2) == 0 ? kind::kAnd : kind::kOr, B, 0, 1, distinct(bools, 1 + below(3))}); return;
      case 1: {
        // A sum over booleans, now and then over a number as well.
        std::vector<NodeIndex> children = distinct(bools, 1 + below(3));
        if (below(3) == 0) children.push_back(any(numbers));
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        numbers.push_back(add({kind::kSum, below(4) == 0 ? F : I, 0, 9, children}));
        return;
      }
      case 2: {
        const std::vector<NodeIndex> children = distinct(bools, 1 + below(3));
        const std::vector<double> coefficients(children.size(), below(2) == 0 ? 2.0 : -1.0);
        numbers.push_back(add({kind::kScalarSum, below(4) == 0 ? F : I, -9, 9, children, coefficients}));
        return;
      }
      case 3:
      case 4: {
        static constexpr NodeKind kKinds[] = {kind::kLeq, kind::kGeq, kind::kEq, kind::kDoubleLeq, kind::kDoubleGeq,
                                              kind::kDoubleEq, kind::kNeq};
        std::vector<NodeIndex> sides = numbers;
        sides.insert(sides.end(), bools.begin(), bools.end());
        const NodeIndex a = any(sides);
        const NodeIndex b = any(sides);
        if (a == b) return addOperator();
        addBoolean({kKinds[below(7)], B, 0, 1, {a, b}});
        return;
      }
      case 5: addBoolean({kind::kNot, B, 0, 1, {any(bools)}}); return;
      case 6: addBoolean({kind::kXor, B, 0, 1, distinct(bools, 2)}); return;
      case 7: numbers.push_back(add({kind::kMax, I, 0, 9, distinct(numbers, 1 + below(2))})); return;
      case 8: numbers.push_back(add({kind::kProduct, I, 0, 9, distinct(numbers, 2)})); return;
      default: {
        // A chain of eq nodes over a boolean node: ranks climb by one.
        NodeIndex top = any(bools);
        for (std::uint32_t k = 2 + below(4); k > 0; --k) {
          const NodeIndex other = bools[below(2)];
          if (other == top) break;
          addBoolean({kind::kEq, B, 0, 1, {top, other}});
          top = bools.back();
        }
        return;
      }
    }
  }

  std::mt19937& g;
  KernelSpec spec;
  std::vector<NodeIndex> bools;    // boolean-valued nodes
  std::vector<NodeIndex> numbers;  // integer- and double-valued nodes
};

bool hasTrackedKind(const KernelDag& kernel, NodeIndex node) {
  static constexpr NodeKind kTracked[] = {kind::kBoolean, kind::kAnd,       kind::kConstant,  kind::kEq,
                                          kind::kGeq,     kind::kLeq,       kind::kOr,        kind::kScalarSum,
                                          kind::kSum,     kind::kDoubleEq,  kind::kDoubleGeq, kind::kDoubleLeq};
  return std::find(std::begin(kTracked), std::end(kTracked), kernel.kind[node]) != std::end(kTracked);
}

// Admissible: rank at most 4, a tracked kind, and the same all the way down.
bool admissible(const KernelDag& kernel, NodeIndex node) {
  if (kernel.rank[node] > ConstraintNodeTable::kMaxTrackedRank || !hasTrackedKind(kernel, node)) return false;
  const auto children = kernel.childrenOf(node);
  return std::all_of(children.begin(), children.end(), [&](NodeIndex c) { return admissible(kernel, c); });
}

// Tracked: admissible, no constant, and a path of admissible nodes leads up
// to a constraint (the node itself being one included).
std::vector<bool> bruteForceTracked(const KernelDag& kernel) {
  std::vector<bool> ok(kernel.nbNodes);
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) ok[n] = admissible(kernel, n);
  std::vector<bool> tracked(kernel.nbNodes, false);
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    if (!ok[n] || kernel.kind[n] == kind::kConstant) continue;
    std::vector<NodeIndex> stack = {n};
    std::vector<bool> seen(kernel.nbNodes, false);
    seen[n] = true;
    while (!stack.empty() && !tracked[n]) {
      const NodeIndex x = stack.back();
      stack.pop_back();
      if (kernel.constraintIndex[x] >= 0) tracked[n] = true;
      for (const NodeIndex p : kernel.parentsOf(x)) {
        if (ok[p] && !seen[p]) {
          seen[p] = true;
          stack.push_back(p);
        }
      }
    }
  }
  return tracked;
}

// Whether the static node is of the class its kind and value type call for.
bool hasItsClass(const KernelDag& kernel, NodeIndex node, const StaticConstraintNode& s) {
  const bool isDouble = kernel.valueType[node] == F;
  switch (kernel.kind[node]) {
    case kind::kBoolean: return dynamic_cast<const StaticConstraintNodeBool*>(&s) != nullptr;
    case kind::kAnd: return dynamic_cast<const StaticConstraintNodeAnd*>(&s) != nullptr;
    case kind::kOr: return dynamic_cast<const StaticConstraintNodeOr*>(&s) != nullptr;
    case kind::kEq: return dynamic_cast<const StaticConstraintNodeEq*>(&s) != nullptr;
    case kind::kGeq: return dynamic_cast<const StaticConstraintNodeGeq*>(&s) != nullptr;
    case kind::kLeq: return dynamic_cast<const StaticConstraintNodeLeq*>(&s) != nullptr;
    case kind::kDoubleEq: return dynamic_cast<const StaticConstraintNodeDoubleEq*>(&s) != nullptr;
    case kind::kDoubleGeq: return dynamic_cast<const StaticConstraintNodeDoubleGeq*>(&s) != nullptr;
    case kind::kDoubleLeq: return dynamic_cast<const StaticConstraintNodeDoubleLeq*>(&s) != nullptr;
    case kind::kSum:
      return isDouble ? dynamic_cast<const StaticConstraintNodeDoubleSum*>(&s) != nullptr
                      : dynamic_cast<const StaticConstraintNodeSum*>(&s) != nullptr;
    case kind::kScalarSum:
      return isDouble ? dynamic_cast<const StaticConstraintNodeDoubleScalarSum*>(&s) != nullptr
                      : dynamic_cast<const StaticConstraintNodeScalarSum*>(&s) != nullptr;
    default: return false;
  }
}

// The first disagreement between the table and brute force, or "".
std::string compareTable(const KernelDag& kernel, const ConstraintNodeTable& table) {
  const std::vector<bool> tracked = bruteForceTracked(kernel);
  // Tracked nodes by increasing rank, in the kernel's order within a rank.
  std::vector<NodeIndex> order;
  for (const auto& nodes : kernel.nodesByRank) {
    for (const NodeIndex n : nodes) {
      if (tracked[n]) order.push_back(n);
    }
  }
  if (table.nbNodes() != order.size()) {
    return "the table holds " + std::to_string(table.nbNodes()) + " nodes, expected " + std::to_string(order.size());
  }
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    const NodeIndex n = order[i];
    const StaticConstraintNode& s = table.node(i);
    if (s.node() != n || s.index() != i || table.indexOfNode(n) != static_cast<std::int32_t>(i)) {
      return "index " + std::to_string(i) + " holds node " + std::to_string(s.node()) + ", expected " +
             std::to_string(n);
    }
    if (!hasItsClass(kernel, n, s)) return "node " + std::to_string(n) + " has the static node of another class";
    const auto children = kernel.childrenOf(n);
    const bool overLeaves = std::all_of(children.begin(), children.end(),
                                        [&](NodeIndex c) { return kernel.nbChildren(c) == 0; });
    const NodeKind k = kernel.kind[n];
    const bool nary = k == kind::kAnd || k == kind::kOr || k == kind::kSum || k == kind::kScalarSum;
    const bool lists = k == kind::kBoolean || (nary && overLeaves);
    if (s.listsChildren(table) != lists) return "node " + std::to_string(n) + " lists its children wrongly";
    std::set<std::uint32_t> expected;
    if (lists) {
      for (const NodeIndex c : children) {
        if (!tracked[c]) continue;
        expected.insert(static_cast<std::uint32_t>(std::find(order.begin(), order.end(), c) - order.begin()));
      }
    }
    const std::vector<std::uint32_t> held(s.childIndices().begin(), s.childIndices().end());
    if (held != std::vector<std::uint32_t>(expected.begin(), expected.end())) {
      return "node " + std::to_string(n) + " has the wrong children list";
    }
  }
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    if (!tracked[n] && table.indexOfNode(n) != -1) return "node " + std::to_string(n) + " is tracked";
  }
  const NodeCategory& decisions = kernel.category(KernelCategory::BooleanDecisions);
  if (table.nbBoolPositions() != decisions.count()) return "wrong number of decision positions";
  for (std::uint32_t p = 0; p < decisions.count(); ++p) {
    const StaticConstraintNodeBool* b = table.boolNode(p);
    const NodeIndex n = decisions.at(p);
    if ((b != nullptr) != tracked[n]) return "decision position " + std::to_string(p) + " has the wrong static node";
    if (b != nullptr && (b->node() != n || b->decision() != p)) {
      return "decision position " + std::to_string(p) + " names node " + std::to_string(b->node());
    }
  }
  return {};
}

TEST(ConstraintNodeTableOracleTest, TheTableIsTheBruteForceSetOfTrackedNodes) {
  std::mt19937 g(20270113);
  std::uint32_t beyondRankFour = 0;
  std::uint32_t dropped = 0;
  for (int model = 0; model < 600; ++model) {
    MixedModelBuilder builder(g);
    const KernelSpec spec = builder.build();
    const KernelDag kernel = buildKernel(spec);
    const ConstraintNodeTable table(kernel, true);
    if (kernel.nodesByRank.size() > ConstraintNodeTable::kMaxTrackedRank + 1) ++beyondRankFour;
    const std::vector<bool> tracked = bruteForceTracked(kernel);
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (!tracked[n] && kernel.kind[n] != kind::kConstant && admissible(kernel, n)) ++dropped;
    }
    if (const std::string failure = compareTable(kernel, table); !failure.empty()) {
      ADD_FAILURE() << "model " << model << ": " << failure << "\n" << describe(kernel, table);
      return;
    }
  }
  // The models reach past rank 4 and have admissible nodes outside every
  // constraint.
  EXPECT_GT(beyondRankFour, 50u);
  EXPECT_GT(dropped, 50u);
}

// --- The generator ------------------------------------------------------------------

// Whether `decision` lies below (or is) `node`.
bool isBelow(const KernelDag& kernel, NodeIndex decision, NodeIndex node) {
  if (node == decision) return true;
  const auto children = kernel.childrenOf(node);
  return std::any_of(children.begin(), children.end(), [&](NodeIndex c) { return isBelow(kernel, decision, c); });
}

// The context's values against those of a context built from scratch over
// its committed decisions.
std::string compareWithScratch(TrackedRun& run) {
  Dag fresh(run.kernel, nullptr, DagSettings{});
  const NodeCategory& decisions = run.kernel.category(KernelCategory::BooleanDecisions);
  for (std::uint32_t p = 0; p < decisions.count(); ++p) {
    fresh.setScalarValue(decisions.at(p), run.dag.value(decisions.at(p)));
  }
  fresh.commit();
  for (NodeIndex n = 0; n < run.kernel.nbNodes; ++n) {
    const double a = run.dag.value(n);
    const double b = fresh.value(n);
    if (!(a == b || (std::isnan(a) && std::isnan(b)))) {
      std::ostringstream os;
      os << "node " << n << " holds " << a << " in the context, " << b << " from scratch";
      return os.str();
    }
  }
  return {};
}

// The positions of the flipped decisions.
std::set<std::uint32_t> flippedSet(const AutonomousStructure& s) {
  const IndexedPermutation& p = s.flippedDecisions();
  return {p.items(), p.items() + p.top()};
}

// A repair step of tracker `index`: a flip happens exactly when it says so,
// and it is one new decision below the tracker's node.
std::string checkedRepair(TrackedRun& run, std::uint32_t index, bool only, std::ostream& log) {
  AutonomousStructure& s = *run.structure;
  const std::set<std::uint32_t> before = flippedSet(s);
  const bool result = s.repairStep(index, only);
  log << "  repair tracker " << index << " (only " << only << ") -> " << result << "\n";
  std::set<std::uint32_t> added = flippedSet(s);
  for (const std::uint32_t p : before) {
    if (added.erase(p) == 0) return "a repair step undid a flip";
  }
  if (added.size() != (result ? 1u : 0u)) {
    return std::string("the repair step answered ") + (result ? "true" : "false") + " with " +
           std::to_string(added.size()) + " new flips";
  }
  if (result && !isBelow(run.kernel, s.decisionNode(*added.begin()), run.table.node(index).node())) {
    return "the repair step flipped a decision outside its node";
  }
  return {};
}

// A drawn constraint is item `below(count)` of its list with the state the
// generator had, and the generator then holds the state of that draw.
std::string checkedDraw(TrackedRun& run, bool violated, std::uint32_t& drawn, std::ostream& log) {
  AutonomousStructure& s = *run.structure;
  RandomGenerator expected(run.random.state());
  const IndexedPermutation& v = s.violatedConstraints();
  const auto count = static_cast<std::uint32_t>(violated ? v.top() : s.trackedConstraints().size());
  std::uint32_t want = kNoTracker;
  if (count > 0) {
    const std::uint32_t k = expected.below(count);
    want = violated ? v.item(k) : s.trackedConstraints()[k];
  }
  drawn = violated ? s.drawViolatedConstraint() : s.drawTrackedConstraint();
  log << "  draw a " << (violated ? "violated" : "tracked") << " constraint -> " << drawn << "\n";
  if (drawn != want || run.random.state() != expected.state()) {
    return "drew " + std::to_string(drawn) + ", expected " + std::to_string(want);
  }
  return {};
}

// One attempt step; counts the commits that apply at least one flip.
std::string step(TrackedRun& run, std::mt19937& g, int& commitsWithFlips, std::ostream& log) {
  AutonomousStructure& s = *run.structure;
  const std::uint32_t what = static_cast<std::uint32_t>(g() % 10);
  const bool only = g() % 2 == 0;
  std::uint32_t drawn = kNoTracker;
  if (what <= 4) {
    if (std::string f = checkedDraw(run, what <= 2, drawn, log); !f.empty()) return f;
    return drawn == kNoTracker ? std::string() : checkedRepair(run, drawn, only, log);
  }
  if (what == 5 && s.flippedDecisions().top() > 0) {
    const std::uint32_t count = s.flippedDecisions().top();
    RandomGenerator expected(run.random.state());
    static_cast<void>(expected.below(count));
    s.unflipRandom();
    log << "  unflip a drawn flip\n";
    if (s.flippedDecisions().top() != count - 1 || run.random.state() != expected.state()) {
      return "unflipRandom left " + std::to_string(s.flippedDecisions().top()) + " of " + std::to_string(count) +
             " flips, or drew otherwise";
    }
    return {};
  }
  if (what <= 7) {
    if (s.flippedDecisions().top() > 0) ++commitsWithFlips;
    s.applyFlips();
    run.dag.commit();
    log << "  commit the flips\n";
    if (s.flippedDecisions().top() != 0) return "flips left after a commit";
    return compareWithScratch(run);
  }
  // The attempt is given up.
  s.unflipAll();
  run.dag.rollback();
  log << "  give the attempt up\n";
  return s.flippedDecisions().top() == 0 ? std::string() : "flips left after unflipAll";
}

TEST(AutonomousStructureOracleTest, GeneratedFlipsKeepTheTrackersAndTheContextConsistent) {
  for (const std::uint32_t seed : {7u, 20270113u, 31337u}) {
    std::mt19937 g(seed);
    int commitsWithFlips = 0;
    for (int model = 0; model < 200; ++model) {
      ModelBuilder builder(g);
      TrackedRun run(builder.build());
      run.random.setState(static_cast<std::uint32_t>(g()));
      run.start(g);
      std::ostringstream log;
      std::string failure = run.verify();
      if (failure.empty()) failure = compareWithScratch(run);
      for (int k = 0; failure.empty() && k < 80; ++k) {
        failure = step(run, g, commitsWithFlips, log);
        if (failure.empty()) failure = run.verify();
      }
      if (!failure.empty()) {
        ADD_FAILURE() << "seed " << seed << ", model " << model << ": " << failure << "\n"
                      << describe(run.kernel, run.table) << "steps:\n"
                      << log.str();
        return;
      }
    }
    EXPECT_GT(commitsWithFlips, 500) << "seed " << seed;
  }
}

// A disabled table generates nothing and draws nothing.
TEST(AutonomousStructureOracleTest, ADisabledTableProposesNothing) {
  std::mt19937 g(5);
  ModelBuilder builder(g);
  const KernelDag kernel = buildKernel(builder.build());
  const ConstraintNodeTable table(kernel);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(99);
  TargetingManager targeting(dag, random);
  AutonomousStructure s(dag, table, random, targeting);
  EXPECT_TRUE(s.trackedConstraints().empty());
  EXPECT_EQ(s.drawTrackedConstraint(), kNoTracker);
  EXPECT_EQ(s.drawViolatedConstraint(), kNoTracker);
  EXPECT_EQ(random.state(), 99u);
  EXPECT_EQ(&s.random(), &random);
  EXPECT_EQ(&s.targeting(), &targeting);
}

}  // namespace autonomous_structure_oracle_test
}  // namespace vorlan
