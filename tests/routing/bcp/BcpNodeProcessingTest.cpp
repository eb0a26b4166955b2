#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/bcp/BcpCandidates.h"
#include "routing/bcp/BcpNode.h"
#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/bcp/BranchingDecisions.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace bcp_node_processing_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using vrp_instances::traceVrp;

// ---- Saved duals ---------------------------------------------------------

struct SaveDualsCase {
  std::size_t nbDecisions;
  std::size_t start;
  std::vector<double> duals;
  std::vector<double> branch;
  std::vector<double> others;
};

TEST(BcpNodeProcessingTest, SaveDualsSplitsOffTheNodesOwnRows) {
  const std::vector<SaveDualsCase> cases = {
      {2, 3, {0, 1, 2, 3, 4, 5, 6, 7}, {3, 4}, {0, 1, 2, 5, 6, 7}},
      {0, 0, {0, 1, 2}, {}, {0, 1, 2}},
      {1, 0, {9, 1, 2}, {9}, {1, 2}},
      {3, 5, {0, 1, 2, 3, 4, 5, 6, 7}, {5, 6, 7}, {0, 1, 2, 3, 4}},
      // Rows not in the duals read 0.
      {2, 6, {0, 1, 2, 3, 4, 5, 6}, {6, 0}, {0, 1, 2, 3, 4, 5}},
  };
  VrpBcpArcBranching d(0, 1, true);
  for (const SaveDualsCase& c : cases) {
    BcpNode node;
    node.decisions.assign(c.nbDecisions, &d);
    node.savedDuals = {42.0};
    node.savedBranchDuals = {43.0};
    node.saveDuals(c.duals, c.start);
    EXPECT_EQ(node.savedBranchDuals, c.branch) << "start " << c.start;
    EXPECT_EQ(node.savedDuals, c.others) << "start " << c.start;
  }
}

// ---- A tree over a small CVRP ------------------------------------------

// Every capacity-feasible customer subset, visited in increasing order,
// in the order of the subset masks.
std::vector<VrpColgenColumn> allRoutes(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  std::vector<VrpColgenColumn> routes;
  for (std::uint32_t s = 1; s < (1u << n); ++s) {
    bool fits = true;
    for (const CapacityConstraint& cc : m.capacityConstraints) {
      double load = 0;
      for (std::uint32_t j = 0; j < n; ++j)
        if (s & (1u << j)) load += cc.demands[j];
      fits = fits && load <= m.truckFormats[m.truckTypes[0].formatIndex].capacities[0] + 1e-9;
    }
    if (!fits) continue;
    VrpColgenColumn column;
    for (std::uint32_t j = 0; j < n; ++j)
      if (s & (1u << j)) column.customers.push_back(j);
    routes.push_back(std::move(column));
  }
  return routes;
}

struct Tree {
  std::unique_ptr<vrp_instances::VrpInstance> inst;
  VrpSolverSettings settings;
  std::unique_ptr<VrpBranchCutPriceSolver> solver;

  VrpColGenSolver& colgen() { return solver->colgen; }
  // The pool gets the routes (as columns of the master).
  void addRoutes(const std::vector<VrpColgenColumn>& routes) {
    for (const VrpColgenColumn& r : routes) colgen().pendingColumns.push_back(r);
    colgen().addPendingColumns();
  }
};

std::unique_ptr<Tree> makeTree(std::uint32_t n, std::uint32_t seed) {
  auto tree = std::make_unique<Tree>();
  std::mt19937 rng(seed);
  tree->inst = cvrp_oracles::makeOracleCvrp(n, rng);
  tree->settings.seed = seed;
  tree->settings.gapLimit = 1e-6;
  tree->solver = std::make_unique<VrpBranchCutPriceSolver>(tree->inst->model, tree->settings);
  return tree;
}

// The entries of a master row, dense over the columns.
std::vector<double> rowEntries(mipsolver::MipSolver& lp, std::int32_t row) {
  const std::int32_t columns = lp.variableCount();
  std::vector<std::int32_t> index(static_cast<std::size_t>(columns));
  std::vector<double> value(static_cast<std::size_t>(columns));
  const std::int32_t k = lp.getRow(row, index.data(), value.data());
  std::vector<double> dense(static_cast<std::size_t>(columns), 0.0);
  for (std::size_t e = 0; e < static_cast<std::size_t>(k); ++e) dense[static_cast<std::size_t>(index[e])] = value[e];
  return dense;
}

// What the row of a decision must hold, computed from the decision alone.
std::vector<double> expectedDecisionRow(VrpColGenSolver& cg, const VrpBcpBranchingDecision& d) {
  std::vector<double> dense(static_cast<std::size_t>(cg.master.variableCount()), 0.0);
  for (std::uint32_t t = 0; t < cg.nbTruckTypes; ++t) dense[t] = d.truckTypeCoefficient(static_cast<std::int32_t>(t));
  for (std::size_t p = 0; p < cg.columns.size(); ++p)
    dense[cg.nbTruckTypes + p] = d.columnCoefficient(*cg.columns[p]);
  for (double& v : dense)
    if (std::fabs(v) <= 1e-6) v = 0.0;
  return dense;
}

std::vector<double> expectedCutRow(VrpColGenSolver& cg, const VrpColgenCapacityCut& cut) {
  std::vector<double> dense(static_cast<std::size_t>(cg.master.variableCount()), 0.0);
  for (std::uint32_t t = 0; t < cg.nbTruckTypes; ++t) dense[t] = cut.truckTypeCoefficient(static_cast<std::int32_t>(t));
  for (std::size_t p = 0; p < cg.columns.size(); ++p)
    dense[cg.nbTruckTypes + p] = cut.columnCoefficient(*cg.columns[p]);
  return dense;
}

VrpColgenCapacityCut makeCut(VrpColGenSolver& cg, std::vector<std::uint32_t> customers, double vehicles) {
  VrpColgenCapacityCut cut;
  static_cast<VrpColgenCustomerSubset&>(cut) =
      VrpColgenCustomerSubset(customers, static_cast<std::int32_t>(cg.nbCustomers));
  cut.rhs = cut.rowRightHandSide(static_cast<double>(customers.size()) - vehicles);
  cut.row = cg.master.constraintCount();
  return cut;
}

// A node with two decisions between two capacity-cut rows: the cut added
// after the node's rows moves down when they go, the one before stays.
TEST(BcpNodeProcessingTest, NodeRowsComeAndGoAndCutRowsFollow) {
  auto tree = makeTree(6, 11);
  VrpColGenSolver& cg = tree->colgen();
  tree->addRoutes(allRoutes(tree->inst->model));
  VrpBranchCutPriceSolver& s = *tree->solver;

  const VrpColgenCapacityCut before = makeCut(cg, {0, 1, 2}, 1);
  cg.addCapacityCut(before);
  const std::int32_t first = cg.master.constraintCount();

  VrpBcpArcBranching arc(0, 1, true);
  VrpBcpNbTrucksBranching trucks(false, 0, 2.0);
  BcpNode& node = s.nodeStore.newNode();
  node.isRoot = false;
  node.decisions = {&arc, &trucks};
  s.applyNodeDecisions(node);
  ASSERT_EQ(cg.master.constraintCount(), first + 2);
  ASSERT_EQ(cg.branchingRows.size(), 2u);
  EXPECT_EQ(cg.branchingRows[0].row, first);
  EXPECT_EQ(cg.branchingRows[0].decision, &arc);
  EXPECT_EQ(cg.branchingRows[1].row, first + 1);
  EXPECT_EQ(cg.branchingRows[1].decision, &trucks);
  EXPECT_EQ(rowEntries(cg.master, first), expectedDecisionRow(cg, arc));
  EXPECT_EQ(rowEntries(cg.master, first + 1), expectedDecisionRow(cg, trucks));
  EXPECT_EQ(cg.master.getConstraintKind(first), mipsolver::BoundKind::Lower);
  EXPECT_EQ(cg.master.getConstraintLower(first), 1.0);
  EXPECT_EQ(cg.master.getConstraintKind(first + 1), mipsolver::BoundKind::Upper);
  EXPECT_EQ(cg.master.getConstraintUpper(first + 1), 2.0);

  // A cut found while the node is evaluated lands behind its rows.
  // Four of six customers: held as the complement, -1 on the truck columns.
  const VrpColgenCapacityCut after = makeCut(cg, {1, 2, 3, 4}, 2);
  ASSERT_FALSE(after.storedAsGiven);
  cg.addCapacityCut(after);
  ASSERT_EQ(cg.capacityCuts.size(), 2u);
  ASSERT_EQ(cg.capacityCuts[1].row, first + 2);

  s.removeNodeDecisionRows(node);
  EXPECT_TRUE(cg.branchingRows.empty());
  ASSERT_EQ(cg.master.constraintCount(), first + 1);
  EXPECT_EQ(cg.capacityCuts[0].row, first - 1);
  EXPECT_EQ(cg.capacityCuts[1].row, first);
  EXPECT_EQ(rowEntries(cg.master, cg.capacityCuts[0].row), expectedCutRow(cg, before));
  EXPECT_EQ(rowEntries(cg.master, cg.capacityCuts[1].row), expectedCutRow(cg, after));
  EXPECT_EQ(cg.master.getConstraintUpper(cg.capacityCuts[1].row), after.rhs);

  // A root adds and removes nothing.
  BcpNode& root = s.nodeStore.newNode();
  const std::int32_t rows = cg.master.constraintCount();
  s.applyNodeDecisions(root);
  EXPECT_EQ(cg.master.constraintCount(), rows);
  cg.branchingRows.push_back({rows - 1, &arc});
  s.removeNodeDecisionRows(root);
  EXPECT_EQ(cg.master.constraintCount(), rows);
  cg.branchingRows.clear();
}

// ---- Strong branching ----------------------------------------------------

// The LP value of the master with the decision's row, solved from scratch;
// +infinity when it has no solution.
double valueWith(VrpColGenSolver& cg, const VrpBcpBranchingDecision* d) {
  if (d != nullptr) appendDecisionRow(cg.master, *d, static_cast<std::int32_t>(cg.nbTruckTypes), cg.columns);
  cg.master.clearSolution();
  cg.master.setIntParameter(mipsolver::kParamAlgorithm, 1);
  cg.master.Optimize();
  const bool solved = cg.master.getStatus() == mipsolver::SolveStatus::Optimal;
  const double v = solved ? cg.master.getObjectiveValue() : kInf;
  if (d != nullptr) cg.master.removeConstraint(cg.master.constraintCount() - 1);
  return v;
}

double gainOf(double v, double parent, double norm) { return std::clamp((v - parent) / norm, 1e-6, 10000.0); }

// The draw of the strong branching: one step of the 32-bit linear
// congruential generator, scaled to n.
std::int32_t lcgIndex(std::uint32_t& state, std::uint32_t n) {
  state = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * 1664525u + 1013904223u) & 0xffffffffu);
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(n) * state) >> 32);
}

std::vector<BranchingCandidate> candidatesOfMaster(VrpBranchCutPriceSolver& s) {
  std::vector<BranchingCandidate> out;
  s.colgen.computeArcFlows();
  s.generateEdgeCandidates(out, 5);
  s.generateTruckCandidates(out, 5);
  s.generateClusterCandidates(out, 5);
  return out;
}

// The choice is the first candidate of the best product of gains, each
// computed here from cold solves of the two children.
TEST(BcpNodeProcessingTest, StrongBranchingPicksTheFirstBestProductOfGains) {
  std::int32_t checked = 0;
  for (std::uint32_t seed = 1; seed <= 40 && checked < 6; ++seed) {
    auto tree = makeTree(6, seed);
    VrpColGenSolver& cg = tree->colgen();
    VrpBranchCutPriceSolver& s = *tree->solver;
    tree->addRoutes(allRoutes(tree->inst->model));
    const double parent = valueWith(cg, nullptr);
    ASSERT_LT(parent, kInf) << tree->inst->text();
    std::vector<BranchingCandidate> candidates = candidatesOfMaster(s);
    if (candidates.size() < 2) continue;
    // An infeasible first side: at most zero trucks.
    BranchingCandidate blocked;
    blocked.first = std::make_unique<VrpBcpNbTrucksBranching>(false, 0, 0.0);
    blocked.second = std::make_unique<VrpBcpNbTrucksBranching>(true, 0, 1.0);
    if (seed % 2 == 0) candidates.insert(candidates.begin() + 1, std::move(blocked));

    s.upperBound = parent * 1.5 + 10;
    const double norm = std::max(1e-6, s.upperBound - parent);
    std::vector<double> scores;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double left = valueWith(cg, candidates[i].first.get());
      const double right = valueWith(cg, candidates[i].second.get());
      scores.push_back(gainOf(left, parent, norm) * gainOf(right, parent, norm));
    }
    const double best = *std::max_element(scores.begin(), scores.end());
    std::uint32_t state = s.rngState;
    lcgIndex(state, static_cast<std::uint32_t>(candidates.size()));

    std::int32_t chosen = -2;
    const std::string log = traceVrp(3, [&] { chosen = s.selectBranchingCandidate(candidates); });
    ASSERT_GE(chosen, 0) << tree->inst->text();
    ASSERT_LT(chosen, static_cast<std::int32_t>(candidates.size()));
    // The best score, and no earlier candidate clearly better; values equal
    // up to the solver's rounding may tie either way.
    const auto k = static_cast<std::size_t>(chosen);
    EXPECT_GE(scores[k], best * (1 - 1e-7)) << tree->inst->text();
    for (std::size_t i = 0; i < k; ++i) EXPECT_LT(scores[i], scores[k] * (1 - 1e-7) + 1e-300) << i;
    EXPECT_EQ(s.rngState, state);
    // Every trial row is gone again.
    EXPECT_TRUE(cg.branchingRows.empty());
    EXPECT_EQ(cg.master.constraintCount(), cg.baseRowCount());
    EXPECT_NE(log.find("BCP strong branching selected decision of type " + candidates[k].first->typeName() + "\n"),
              std::string::npos)
        << log;
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

TEST(BcpNodeProcessingTest, StrongBranchingTieKeepsTheFirst) {
  auto tree = makeTree(6, 5);
  VrpBranchCutPriceSolver& s = *tree->solver;
  tree->addRoutes(allRoutes(tree->inst->model));
  const double parent = valueWith(s.colgen, nullptr);
  s.upperBound = parent + 100;
  // Two copies of one candidate, then a third that is worse than neither:
  // the first copy is chosen whatever the draw.
  std::vector<BranchingCandidate> candidates;
  for (std::int32_t k = 0; k < 2; ++k) {
    BranchingCandidate c;
    c.first = std::make_unique<VrpBcpNbTrucksBranching>(false, 0, 0.0);  // infeasible: gain 10000
    c.second = std::make_unique<VrpBcpNbTrucksBranching>(true, 0, 1.0);
    candidates.push_back(std::move(c));
  }
  BranchingCandidate same;
  same.first = std::make_unique<VrpBcpNbTrucksBranching>(false, 0, 0.0);
  same.second = std::make_unique<VrpBcpNbTrucksBranching>(true, 0, 1.0);
  candidates.push_back(std::move(same));
  for (std::uint32_t seed : {0u, 1u, 7u, 123456789u}) {
    s.rngState = seed;
    EXPECT_EQ(s.selectBranchingCandidate(candidates), 0) << "seed " << seed;
  }
}

// When the parent's re-solve fails, the random index drawn from the state
// stands; one candidate needs no solve and no draw.
TEST(BcpNodeProcessingTest, StrongBranchingFallsBackToTheDrawOrAnswersNoSolution) {
  auto tree = makeTree(6, 9);
  VrpBranchCutPriceSolver& s = *tree->solver;
  VrpColGenSolver& cg = s.colgen;
  tree->addRoutes(allRoutes(tree->inst->model));
  std::vector<BranchingCandidate> candidates;
  for (std::int32_t k = 0; k < 7; ++k) {
    BranchingCandidate c;
    c.first = std::make_unique<VrpBcpEdgeBranching>(k % 6, (k + 1) % 6, true);
    c.second = std::make_unique<VrpBcpEdgeBranching>(k % 6, (k + 1) % 6, false);
    candidates.push_back(std::move(c));
  }
  for (std::uint32_t seed : {0u, 3u, 99u, 4000000000u}) {
    for (std::uint32_t n : {2u, 5u, 7u}) {
      std::vector<BranchingCandidate> some;
      for (std::uint32_t k = 0; k < n; ++k) {
        BranchingCandidate c;
        c.first = std::make_unique<VrpBcpEdgeBranching>(0, 1, true);
        c.second = std::make_unique<VrpBcpEdgeBranching>(0, 1, false);
        some.push_back(std::move(c));
      }
      s.rngState = seed;
      std::uint32_t state = seed;
      const std::int32_t expected = lcgIndex(state, n);
      cg.masterError = true;  // a failed solve earlier: every re-solve fails
      EXPECT_EQ(s.selectBranchingCandidate(some), expected) << "seed " << seed << " n " << n;
      EXPECT_EQ(s.rngState, state);
      cg.masterError = false;
    }
  }
  // One candidate: no draw.
  std::vector<BranchingCandidate> one;
  one.push_back(std::move(candidates[0]));
  s.rngState = 17;
  const std::string log = traceVrp(3, [&] { EXPECT_EQ(s.selectBranchingCandidate(one), 0); });
  EXPECT_EQ(s.rngState, 17u);
  EXPECT_NE(log.find("BCP strong branching selected decision of type EDGE (only candidate)\n"), std::string::npos)
      << log;

  // A master without solution: nothing to branch on.
  cg.master.setConstraintUpper(cg.fleetRow(), 0.0);
  std::vector<BranchingCandidate> two;
  for (std::size_t k = 1; k < 3; ++k) two.push_back(std::move(candidates[k]));
  EXPECT_EQ(s.selectBranchingCandidate(two), -1);
}

}  // namespace bcp_node_processing_test
}  // namespace vorlan

namespace vorlan {
namespace bcp_node_processing_test {

// Records what the tree reports to the routing task.
class RecordingCallback final : public VrpCallback {
public:
  explicit RecordingCallback(const VrpModel& m) : model(&m) {}
  void tick() override {}
  void onDualBounds(std::pair<double, double> bounds) override { dualBounds.push_back(bounds.second); }
  void processMessages() override {}
  void onSolution(const VrpSolution& solution) override {
    solutions.push_back(solution);
    costs.push_back(computeRoutesCost(solution, *model));
  }
  bool getExternalSolution(VrpSolution&) override { return false; }

  const VrpModel* model;
  std::vector<double> dualBounds;
  std::vector<VrpSolution> solutions;
  std::vector<double> costs;
};

// A failure of the column generation at a chosen moment of its run: the
// k-th tick, the first bound at or above a value, or the first solution.
// Joined after the tree's own callback, it fails once the tree has taken
// the event in.
class FailingColgenCallback final : public VrpColgenCallback {
public:
  enum class When : std::uint8_t { tick, bound, solution };
  FailingColgenCallback(VrpColGenSolver& cg, When failWhen, std::int32_t ticks, double bound)
      : colgen(&cg), when(failWhen), ticksLeft(ticks), threshold(bound) {}
  void tick() override {
    if (when == When::tick && --ticksLeft == 0) failOnce();
  }
  void onDualBounds(std::pair<double, double> bounds) override {
    if (when == When::bound && bounds.second >= threshold) failOnce();
  }
  void processMessages() override {}
  void onSolution(const VrpSolution&) override {
    if (when == When::solution) failOnce();
  }
  bool getExternalSolution(VrpSolution&) override { return false; }
  void onNodeInfeasible() override {}
  void onError() override { ++errors; }

  void failOnce() {
    if (failed) return;
    failed = true;
    colgen->fail();
  }

  VrpColGenSolver* colgen;
  When when;
  std::int32_t ticksLeft;
  double threshold;
  bool failed = false;
  std::int32_t errors = 0;
};

bool inQueue(const VrpBranchCutPriceSolver& s, const BcpNode& node) {
  return std::find(s.openNodes.begin(), s.openNodes.end(), &node) != s.openNodes.end();
}

double tolerance(double v) { return 1e-6 * std::max(1.0, std::fabs(v)); }

bool has(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

// The first round of a tree on the model's initial routes: the root is
// popped, loaded and evaluated. The callback joins after the initial
// solution was offered.
std::string evaluateRoot(Tree& tree, BcpNode*& root, VrpCallback* callback = nullptr) {
  VrpBranchCutPriceSolver& s = *tree.solver;
  s.initializeSolution();
  if (callback != nullptr) s.callbacks.push_back(callback);
  root = &s.nodeStore.newNode();
  s.pushNode(*root);
  return traceVrp(3, [&] { s.processNextNode(); });
}

TEST(BcpNodeProcessingTest, RootWithAnIntegralOptimumIsClosedAndPublished) {
  auto tree = makeTree(7, 21);
  const double optimum = cvrp_oracles::bruteForceOptimum(tree->inst->model);
  VrpBranchCutPriceSolver& s = *tree->solver;
  RecordingCallback cb(tree->inst->model);
  BcpNode* root = nullptr;
  const std::string log = evaluateRoot(*tree, root, &cb);
  SCOPED_TRACE(tree->inst->text() + log);
  ASSERT_TRUE(has(log, "BCP solver's current processed node (with id = 0) has a valid integer solution"));
  EXPECT_EQ(root->status, 1u);
  EXPECT_FALSE(inQueue(s, *root));
  EXPECT_EQ(s.currentNode, nullptr);
  EXPECT_NEAR(s.upperBound, optimum, tolerance(optimum));
  EXPECT_EQ(s.closedLowerBound, root->lowerBound);
  EXPECT_LE(root->lowerBound, optimum + tolerance(optimum));
  ASSERT_FALSE(cb.solutions.empty());
  EXPECT_NEAR(cb.costs.back(), optimum, tolerance(optimum));
  EXPECT_EQ(vrp_instances::checkRoutes(*tree->inst, cb.solutions.back().routes), "");
}

TEST(BcpNodeProcessingTest, NodeAtTheUpperBoundIsClosedWithoutPublishing) {
  auto tree = makeTree(7, 21);
  const double optimum = cvrp_oracles::bruteForceOptimum(tree->inst->model);
  VrpBranchCutPriceSolver& s = *tree->solver;
  // The optimum is known already: the root, integral as it is, cannot
  // improve on it, and its columns from this run go.
  s.upperBound = optimum;
  RecordingCallback cb(tree->inst->model);
  BcpNode* root = nullptr;
  const std::string log = evaluateRoot(*tree, root, &cb);
  SCOPED_TRACE(tree->inst->text() + log);
  EXPECT_TRUE(has(log, "BCP solver's current processed node (with id = 0) cannot improve global bounds"));
  EXPECT_FALSE(has(log, "BCP solver's current processed node (with id = 0) has a valid integer solution"));
  EXPECT_TRUE(cb.solutions.empty());
  EXPECT_EQ(s.upperBound, optimum);
  EXPECT_EQ(s.closedLowerBound, root->lowerBound);
  EXPECT_FALSE(inQueue(s, *root));
  EXPECT_TRUE(s.colgen.columns.empty());
}

// A node whose decision leaves no truck: the column generation proves it
// infeasible, and the node is closed with that line and no bound counted.
TEST(BcpNodeProcessingTest, InfeasibleChildIsClosedOnItsProof) {
  auto tree = makeTree(6, 31);
  VrpBranchCutPriceSolver& s = *tree->solver;
  s.initializeSolution();
  s.colgen.addPendingColumns();
  const std::size_t columns = s.colgen.columns.size();
  const std::int32_t rows = s.colgen.master.constraintCount();
  s.decisions.push_back(std::make_unique<VrpBcpNbTrucksBranching>(false, 0, 0.0));
  BcpNode& child = s.nodeStore.newNode();
  child.isRoot = false;
  child.decisions = {s.decisions.back().get()};
  s.pushNode(child);
  const std::string log = traceVrp(3, [&] { s.processNextNode(); });
  SCOPED_TRACE(log);
  EXPECT_TRUE(has(log, "BCP solver's current processed node (with id = 0) is infeasible"));
  EXPECT_EQ(child.lowerBound, kInf);
  EXPECT_EQ(s.reason(), BcpStopReason::RUNNING);
  EXPECT_EQ(s.closedLowerBound, kInf);
  EXPECT_FALSE(inQueue(s, child));
  // Its rows and the columns priced for it are gone.
  // Cut rows found on the way stay (there were none before).
  EXPECT_EQ(s.colgen.master.constraintCount(), rows + static_cast<std::int32_t>(s.colgen.capacityCuts.size()));
  EXPECT_EQ(s.colgen.columns.size(), columns);
  EXPECT_TRUE(s.colgen.branchingRows.empty());
}

// A run that fails proves nothing: the node is neither closed nor counted,
// even when the bound it reached meets the upper bound, and the tree stops
// on the error. A solution the model accepted before the failure is kept.
TEST(BcpNodeProcessingTest, FailedRunLeavesTheNodeUncounted) {
  using When = FailingColgenCallback::When;
  struct Case {
    When when;
    std::int32_t ticks;
    bool knownOptimum;  // the upper bound starts at the optimum
  };
  const Case cases[] = {{When::tick, 1, false}, {When::tick, 3, false}, {When::tick, 6, true},
                        {When::bound, 0, true}, {When::solution, 0, false}};
  for (const Case& c : cases) {
    auto tree = makeTree(7, 21);
    VrpBranchCutPriceSolver& s = *tree->solver;
    const double optimum = cvrp_oracles::bruteForceOptimum(tree->inst->model);
    if (c.knownOptimum) s.upperBound = optimum;
    FailingColgenCallback failing(s.colgen, c.when, c.ticks, optimum - tolerance(optimum));
    s.colgen.callbacks.push_back(&failing);
    RecordingCallback cb(tree->inst->model);
    BcpNode* root = nullptr;
    const std::string log = evaluateRoot(*tree, root, &cb);
    SCOPED_TRACE(log);
    EXPECT_EQ(failing.errors, 1);
    EXPECT_EQ(s.reason(), BcpStopReason::ERROR);
    EXPECT_EQ(s.closedLowerBound, kInf);
    EXPECT_FALSE(inQueue(s, *root));
    EXPECT_EQ(log.find("BCP solver's current processed node"), std::string::npos);
    if (c.when == When::solution) {
      ASSERT_TRUE(root->solution.has_value());
      ASSERT_EQ(cb.solutions.size(), 1u);
      EXPECT_EQ(vrp_instances::checkRoutes(*tree->inst, cb.solutions[0].routes), "");
      EXPECT_EQ(s.upperBound, root->solutionValue);
    } else {
      EXPECT_TRUE(cb.solutions.empty());
      EXPECT_EQ(s.upperBound, c.knownOptimum ? optimum : kInf);
    }
    if (c.when == When::bound) {
      EXPECT_GE(root->lowerBound, optimum - tolerance(optimum));
    }
    // The main loop's next stop test ends the run, without a proof.
    if (!s.gapClosed()) {
      EXPECT_TRUE(s.shouldStop());
    }
    s.colgen.callbacks.erase(std::find(s.colgen.callbacks.begin(), s.colgen.callbacks.end(), &failing));
  }
}

// Instances whose root stays fractional once rank-one cuts are off.
struct BranchingCase {
  std::uint32_t n;
  std::uint32_t seed;
};
const BranchingCase kFractionalRoots[] = {{11, 11033}, {11, 11078}, {12, 12047}, {13, 13028}};

std::unique_ptr<Tree> makeFractionalTree(const BranchingCase& c) {
  auto tree = makeTree(c.n, c.seed);
  tree->solver->colgen.maxRankOneCuts = 0;
  return tree;
}

// A fractional root goes back to the queue with its candidates; popped
// again, it is split into two children that inherit its bound and duals,
// and the master is back to its rows.
TEST(BcpNodeProcessingTest, FractionalRootIsPushedBackThenSplitIntoTwoChildren) {
  auto tree = makeFractionalTree(kFractionalRoots[0]);
  VrpBranchCutPriceSolver& s = *tree->solver;
  BcpNode* root = nullptr;
  const std::string first = evaluateRoot(*tree, root);
  SCOPED_TRACE(tree->inst->text() + first);
  ASSERT_EQ(root->status, 1u);
  ASSERT_TRUE(inQueue(s, *root));
  ASSERT_FALSE(root->candidates.empty());
  EXPECT_EQ(first.find("BCP solver's current processed node"), std::string::npos);
  EXPECT_TRUE(has(first, "BCP solver added node with id = 0 (root node)"));
  // At most five candidates per family, each fractional.
  std::vector<std::int32_t> perType(9, 0);
  for (const BranchingCandidate& c : root->candidates) {
    ASSERT_NE(c.first, nullptr);
    ASSERT_NE(c.second, nullptr);
    EXPECT_EQ(c.first->type(), c.second->type());
    EXPECT_LE(++perType[static_cast<std::size_t>(c.first->type())], 5);
    EXPECT_GT(c.fraction, 0.0);
    EXPECT_LT(c.fraction, 1.0);
  }
  // The root has no rows of its own: every dual is kept.
  EXPECT_EQ(root->savedDuals.size(), static_cast<std::size_t>(s.colgen.master.constraintCount()));
  EXPECT_TRUE(root->savedBranchDuals.empty());

  const std::int32_t rows = s.colgen.master.constraintCount();
  const std::size_t nbCandidates = root->candidates.size();
  const std::string second = traceVrp(3, [&] { s.processNextNode(); });
  SCOPED_TRACE(second);
  EXPECT_TRUE(has(second, "BCP solver popped node with id = 0 (root node)"));
  EXPECT_NE(second.find("BCP strong branching selected decision of type "), std::string::npos);
  EXPECT_TRUE(has(second, "BCP solver added node with id = 1"));
  EXPECT_TRUE(has(second, "BCP solver added node with id = 2"));
  EXPECT_EQ(s.colgen.master.constraintCount(), rows);
  EXPECT_FALSE(inQueue(s, *root));
  ASSERT_EQ(s.openNodes.size(), 2u);
  ASSERT_EQ(s.decisions.size(), 2u);
  ASSERT_EQ(s.nodeStore.size(), 3u);
  // Exactly one candidate gave its two decisions away.
  std::int32_t emptied = 0;
  for (const BranchingCandidate& c : root->candidates) emptied += c.first == nullptr && c.second == nullptr ? 1 : 0;
  EXPECT_EQ(emptied, 1);
  EXPECT_EQ(root->candidates.size(), nbCandidates);
  for (std::size_t k = 0; k < 2; ++k) {
    const BcpNode& child = *s.nodeStore.nodes[k + 1];
    EXPECT_EQ(child.id, k + 1);
    EXPECT_FALSE(child.isRoot);
    EXPECT_EQ(child.status, 0u);
    EXPECT_EQ(child.lowerBound, root->lowerBound);
    EXPECT_EQ(child.solutionValue, kInf);
    EXPECT_FALSE(child.solution.has_value());
    EXPECT_TRUE(child.candidates.empty());
    ASSERT_EQ(child.decisions.size(), 1u);
    EXPECT_EQ(child.decisions[0], s.decisions[k].get());
    EXPECT_EQ(child.savedDuals, root->savedDuals);
    EXPECT_TRUE(child.savedBranchDuals.empty());
  }
  EXPECT_EQ(s.decisions[0]->type(), s.decisions[1]->type());

  // The first child: its row is loaded, priced and unloaded again (rows
  // of cuts found meanwhile stay); pushed back fractional, it keeps the
  // dual of its own row apart.
  const std::size_t cutsBefore = s.colgen.capacityCuts.size();
  const BcpNode& next = *s.openNodes.front();
  const bool undirected = next.decisions[0]->undirectedCompatible();
  const std::string third = traceVrp(3, [&] { s.processNextNode(); });
  SCOPED_TRACE(third);
  EXPECT_EQ(s.colgen.master.constraintCount(),
            rows + static_cast<std::int32_t>(s.colgen.capacityCuts.size() - cutsBefore));
  EXPECT_TRUE(s.colgen.branchingRows.empty());
  EXPECT_EQ(s.colgen.symmetricPricing, undirected);
  EXPECT_FALSE(s.colgen.rankOneEnabled);
  for (const auto& node : s.nodeStore.nodes) {
    if (node->isRoot || node->status != 1 || !inQueue(s, *node)) continue;
    EXPECT_EQ(node->savedBranchDuals.size(), 1u);
    EXPECT_EQ(node->savedDuals.size(), static_cast<std::size_t>(s.colgen.master.constraintCount()));
  }
}

// Along a tree processed round by round: between rounds the master holds
// no branching row, every open node carries the duals of its own rows only
// once evaluated (a child not yet evaluated has its parent's), and every
// child has exactly one decision more than the node it came from.
TEST(BcpNodeProcessingTest, NodeInvariantsHoldAlongATree) {
  for (const BranchingCase& c : kFractionalRoots) {
    auto tree = makeFractionalTree(c);
    VrpBranchCutPriceSolver& s = *tree->solver;
    VrpColGenSolver& cg = s.colgen;
    s.initializeSolution();
    s.pushNode(s.nodeStore.newNode());
    std::int32_t rounds = 0;
    bool branched = false;
    while (!s.openNodes.empty() && rounds < 40) {
      s.refineLowerBound(s.openNodes.front()->lowerBound);
      if (s.shouldStop()) break;
      const std::size_t before = s.nodeStore.size();
      s.processNextNode();
      ++rounds;
      SCOPED_TRACE("round " + std::to_string(rounds));
      branched = branched || s.nodeStore.size() > before;
      EXPECT_TRUE(cg.branchingRows.empty());
      EXPECT_EQ(cg.master.constraintCount(),
                cg.baseRowCount() + static_cast<std::int32_t>(cg.capacityCuts.size() + cg.rankOneCuts.size() +
                                                              cg.subsetRowCuts.size()));
      for (std::size_t k = 0; k < cg.capacityCuts.size(); ++k) {
        const VrpColgenCapacityCut& cut = cg.capacityCuts[k];
        ASSERT_LT(cut.row, cg.master.constraintCount());
        EXPECT_EQ(cg.master.getConstraintUpper(cut.row), cut.rhs) << "cut " << k;
        EXPECT_EQ(rowEntries(cg.master, cut.row), expectedCutRow(cg, cut)) << "cut " << k;
      }
      for (const BcpNode* node : s.openNodes) {
        if (node->isRoot) continue;
        const std::size_t own = node->status == 1 ? node->decisions.size() : node->decisions.size() - 1;
        EXPECT_EQ(node->savedBranchDuals.size(), own) << "node " << node->id;
      }
    }
    EXPECT_TRUE(branched) << tree->inst->text();
  }
}

// Records the stability center the column generation starts from.
class CenterProbe final : public VrpColgenCallback {
public:
  explicit CenterProbe(VrpColGenSolver& cg) : colgen(&cg) {}
  void tick() override {
    if (!seen) center = colgen->stabilityCenter;
    seen = true;
  }
  void onDualBounds(std::pair<double, double>) override {}
  void processMessages() override {}
  void onSolution(const VrpSolution&) override {}
  bool getExternalSolution(VrpSolution&) override { return false; }
  void onNodeInfeasible() override {}
  void onError() override {}

  VrpColGenSolver* colgen;
  bool seen = false;
  std::vector<double> center;
};

// A node evaluated before starts from its saved duals: the other rows'
// duals (missing ones 0) in row order, then its branching rows' duals, the
// row of its newest decision at 0. A node without a bound starts from the
// column generation's own dual estimate.
TEST(BcpNodeProcessingTest, EvaluationStartsFromTheNodesSavedDuals) {
  auto tree = makeTree(6, 41);
  VrpBranchCutPriceSolver& s = *tree->solver;
  VrpColGenSolver& cg = s.colgen;
  s.initializeSolution();
  cg.addPendingColumns();
  CenterProbe probe(cg);
  cg.callbacks.push_back(&probe);
  const auto rows = static_cast<std::size_t>(cg.master.constraintCount());

  s.decisions.push_back(std::make_unique<VrpBcpEdgeBranching>(0, 1, false));
  s.decisions.push_back(std::make_unique<VrpBcpEdgeBranching>(2, 3, true));
  BcpNode& node = s.nodeStore.newNode();
  node.isRoot = false;
  node.lowerBound = 1.0;
  node.decisions = {s.decisions[0].get(), s.decisions[1].get()};
  for (std::size_t r = 0; r + 2 < rows; ++r) node.savedDuals.push_back(0.5 + static_cast<double>(r));
  node.savedBranchDuals = {-7.5};
  s.pushNode(node);
  const std::string log = traceVrp(3, [&] { s.processNextNode(); });
  ASSERT_TRUE(probe.seen);
  ASSERT_GE(probe.center.size(), rows + 2);
  for (std::size_t r = 0; r < rows; ++r) EXPECT_EQ(probe.center[r], r + 2 < rows ? 0.5 + static_cast<double>(r) : 0.0);
  EXPECT_EQ(probe.center[rows], -7.5);
  EXPECT_EQ(probe.center[rows + 1], 0.0);
  EXPECT_EQ(log.find("Dual solution initialization"), std::string::npos) << log;

  BcpNode& root = s.nodeStore.newNode();
  s.pushNode(root);
  probe.seen = false;
  const std::string rootLog = traceVrp(3, [&] { s.processNextNode(); });
  EXPECT_TRUE(has(rootLog, "Dual solution initialization")) << rootLog;
  EXPECT_TRUE(cg.rankOneEnabled);
  cg.callbacks.erase(std::find(cg.callbacks.begin(), cg.callbacks.end(), &probe));
}

// Without any candidate family the fractional root cannot be split: it
// leaves the queue with its bound kept as the closed bound, so the tree
// never proves more than that bound; with only the arc family switched
// off (as undirected pricing does), the arcs stand in.
TEST(BcpNodeProcessingTest, FractionalNodeWithoutCandidatesKeepsItsBound) {
  {
    auto tree = makeFractionalTree(kFractionalRoots[0]);
    VrpBranchCutPriceSolver& s = *tree->solver;
    s.candidateTypes = {{0, 0}};
    BcpNode* root = nullptr;
    const std::string log = evaluateRoot(*tree, root);
    SCOPED_TRACE(log);
    EXPECT_TRUE(has(log, "BCP solver's current processed node (with id = 0) is fractional without branching "
                         "candidate, dropped with its bound"));
    EXPECT_TRUE(root->candidates.empty());
    EXPECT_FALSE(inQueue(s, *root));
    EXPECT_EQ(s.closedLowerBound, root->lowerBound);
    EXPECT_LT(root->lowerBound, kInf);
  }
  {
    auto tree = makeFractionalTree(kFractionalRoots[0]);
    VrpBranchCutPriceSolver& s = *tree->solver;
    s.candidateTypes.clear();
    BcpNode* root = nullptr;
    const std::string log = evaluateRoot(*tree, root);
    SCOPED_TRACE(log);
    ASSERT_TRUE(inQueue(s, *root));
    ASSERT_FALSE(root->candidates.empty());
    EXPECT_LE(root->candidates.size(), 5u);
    for (const BranchingCandidate& c : root->candidates) EXPECT_EQ(c.first->typeName(), "ARC");
  }
  {
    // The whole run: the bound reported never passes the root's.
    auto tree = makeFractionalTree(kFractionalRoots[0]);
    VrpBranchCutPriceSolver& s = *tree->solver;
    s.candidateTypes = {{0, 0}};
    const double optimum = cvrp_oracles::bruteForceOptimum(tree->inst->model);
    RecordingCallback cb(tree->inst->model);
    s.callbacks.push_back(&cb);
    const std::string log = traceVrp(3, [&] { s.run(); });
    SCOPED_TRACE(log);
    for (double b : cb.dualBounds) EXPECT_LE(b, optimum + tolerance(optimum));
    if (s.reason() == BcpStopReason::OPT) {
      EXPECT_NEAR(s.upperBound, optimum, tolerance(optimum));
    } else {
      EXPECT_EQ(s.reason(), BcpStopReason::EMPTY_QUEUE);
    }
  }
}

// A full node store takes the first child only; the second's subtree is
// given up with its bound (the parent's) counted, and the run stops on
// the node limit.
TEST(BcpNodeProcessingTest, FullNodeStoreCountsTheLostChild) {
  auto tree = makeFractionalTree(kFractionalRoots[0]);
  VrpBranchCutPriceSolver& s = *tree->solver;
  BcpNode* root = nullptr;
  evaluateRoot(*tree, root);
  ASSERT_TRUE(inQueue(s, *root));
  ASSERT_EQ(s.closedLowerBound, kInf);
  s.nodeStore.maxNodes = 2;
  traceVrp(3, [&] { s.processNextNode(); });
  EXPECT_EQ(s.nodeStore.size(), 2u);
  ASSERT_EQ(s.openNodes.size(), 1u);
  EXPECT_EQ(s.openNodes[0]->id, 1u);
  EXPECT_EQ(s.decisions.size(), 2u);
  EXPECT_EQ(s.closedLowerBound, root->lowerBound);
  EXPECT_TRUE(s.shouldStop());
  EXPECT_EQ(s.reason(), BcpStopReason::MEMORY);
}

// The whole tree: generated CVRPs end proven optimal at the brute-force
// optimum, and no reported bound exceeds it.
void expectOptimalRun(Tree& tree, bool mustBranch) {
  VrpBranchCutPriceSolver& s = *tree.solver;
  const double optimum = cvrp_oracles::bruteForceOptimum(tree.inst->model);
  RecordingCallback cb(tree.inst->model);
  s.callbacks.push_back(&cb);
  const std::string log = traceVrp(3, [&] { s.run(); });
  SCOPED_TRACE(tree.inst->text());
  EXPECT_EQ(s.reason(), BcpStopReason::OPT) << bcpStopReasonName(s.reason()) << '\n' << log;
  EXPECT_NEAR(s.upperBound, optimum, tolerance(optimum));
  for (double b : cb.dualBounds) EXPECT_LE(b, optimum + tolerance(optimum));
  ASSERT_FALSE(cb.costs.empty());
  EXPECT_NEAR(cb.costs.back(), optimum, tolerance(optimum));
  EXPECT_EQ(vrp_instances::checkRoutes(*tree.inst, cb.solutions.back().routes), "");
  if (mustBranch) {
    EXPECT_NE(log.find("BCP strong branching selected decision of type "), std::string::npos) << log;
  }
}

TEST(BcpNodeProcessingTest, TreeEndsOptimalOnSmallCvrps) {
  for (std::uint32_t n = 6; n <= 9; ++n)
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      auto tree = makeTree(n, 1000 * n + seed);
      expectOptimalRun(*tree, false);
    }
}

TEST(BcpNodeProcessingTest, TreeBranchesToTheOptimum) {
  for (const BranchingCase& c : kFractionalRoots) {
    auto tree = makeFractionalTree(c);
    expectOptimalRun(*tree, true);
  }
}

}  // namespace bcp_node_processing_test
}  // namespace vorlan

namespace vorlan {
namespace bcp_node_processing_test {

// The optimum of a model with several truck types and one capacity each:
// per type the cheapest tour of every customer subset it can carry
// (Held-Karp on the type's costs), then the cheapest cover of all
// customers by such tours within every type's number of trucks.
double multiTypeOptimum(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t types = m.nbTruckTypes();
  const std::uint32_t full = (1u << n) - 1;
  std::vector<std::vector<double>> tour(types, std::vector<double>(full + 1, kInf));
  for (std::uint32_t t = 0; t < types; ++t) {
    const TruckFormat& format = m.truckFormats[m.truckTypes[t].formatIndex];
    std::vector<std::vector<double>> path(full + 1, std::vector<double>(n, kInf));
    for (std::uint32_t j = 0; j < n; ++j) path[1u << j][j] = m.depotArcCost(t, j);
    for (std::uint32_t s = 1; s <= full; ++s)
      for (std::uint32_t j = 0; j < n; ++j) {
        if (!(s & (1u << j)) || path[s][j] == kInf) continue;
        for (std::uint32_t k = 0; k < n; ++k) {
          if (s & (1u << k)) continue;
          double& next = path[s | (1u << k)][k];
          next = std::min(next, path[s][j] + m.arcCost(t, j, k));
        }
      }
    for (std::uint32_t s = 1; s <= full; ++s) {
      bool fits = true;
      for (std::size_t k = 0; k < m.capacityConstraints.size(); ++k) {
        double load = 0;
        for (std::uint32_t j = 0; j < n; ++j)
          if (s & (1u << j)) load += m.capacityConstraints[k].demands[j];
        fits = fits && load <= format.capacities[k] + 1e-9;
      }
      if (!fits) continue;
      for (std::uint32_t j = 0; j < n; ++j)
        if (s & (1u << j)) tour[t][s] = std::min(tour[t][s], path[s][j] + m.returnArcCost(t, j));
    }
  }
  // Truck counts per type in mixed radix.
  std::vector<std::uint32_t> radix(types);
  std::uint32_t codes = 1;
  for (std::uint32_t t = 0; t < types; ++t) {
    radix[t] = codes;
    codes *= m.nbTrucksOfType(t) + 1;
  }
  std::vector<std::vector<double>> best(codes, std::vector<double>(full + 1, kInf));
  best[0][0] = 0;
  for (std::uint32_t s = 0; s < full; ++s)
    for (std::uint32_t code = 0; code < codes; ++code) {
      if (best[code][s] == kInf) continue;
      const std::uint32_t rest = full & ~s;
      const std::uint32_t low = rest & (~rest + 1);
      const std::uint32_t others = rest ^ low;
      for (std::uint32_t sub = others;; sub = (sub - 1) & others) {
        const std::uint32_t r = sub | low;
        for (std::uint32_t t = 0; t < types; ++t) {
          if ((code / radix[t]) % (m.nbTrucksOfType(t) + 1) == m.nbTrucksOfType(t) || tour[t][r] == kInf) continue;
          double& target = best[code + radix[t]][s | r];
          target = std::min(target, best[code][s] + tour[t][r]);
        }
        if (sub == 0) break;
      }
    }
  double optimum = kInf;
  for (std::uint32_t code = 0; code < codes; ++code) optimum = std::min(optimum, best[code][full]);
  return optimum;
}

// Two truck types of their own costs and capacities, two trucks each: the
// tree ends proven optimal at the enumerated optimum, its reported bounds
// never above it; without rank-one cuts some roots stay fractional and
// are branched.
TEST(BcpNodeProcessingTest, TreeWithTwoTruckTypesEndsOptimal) {
  std::int32_t branchedRuns = 0;
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    std::mt19937 rng(seed);
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 6 + seed % 3;
    o.nbTruckTypes = 2;
    o.trucksPerType = 2;
    auto inst = vrp_instances::makeVrpInstance(o, rng);
    const double optimum = multiTypeOptimum(inst->model);
    VrpSolverSettings settings;
    settings.seed = seed;
    settings.gapLimit = 1e-6;
    VrpBranchCutPriceSolver s(inst->model, settings);
    if (seed % 2 == 0) s.colgen.maxRankOneCuts = 0;
    RecordingCallback cb(inst->model);
    s.callbacks.push_back(&cb);
    const std::string log = traceVrp(3, [&] { s.run(); });
    SCOPED_TRACE(inst->text());
    branchedRuns += log.find("BCP strong branching selected decision of type ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(s.reason(), BcpStopReason::OPT) << bcpStopReasonName(s.reason());
    EXPECT_NEAR(s.upperBound, optimum, tolerance(optimum));
    for (double b : cb.dualBounds) EXPECT_LE(b, optimum + tolerance(optimum));
    ASSERT_FALSE(cb.solutions.empty());
    EXPECT_NEAR(cb.costs.back(), optimum, tolerance(optimum));
    EXPECT_EQ(vrp_instances::checkRoutes(*inst, cb.solutions.back().routes), "");
  }
  EXPECT_GE(branchedRuns, 1);
}

}  // namespace bcp_node_processing_test
}  // namespace vorlan
