// The branch-cut-price tree: construction, the main loop, the node queue,
// the stop reasons and the restarts.
//
// The loop refines the global lower bound from the top of the queue, tests
// the stop conditions, processes one node and tests them again. A change of
// the problem from outside (a lower lateness or truck limit) cannot be taken
// into the running tree, whose nodes carry bounds of the old problem: it
// raises RESTART, and the loop rebuilds the tree from a new root, keeping
// the columns, cuts and master rows of the column generation.
#include "routing/bcp/BranchCutPriceSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "model/ObjectiveComparator.h"
#include "routing/bcp/CustomerClustering.h"
#include "routing/bcp/LagrangianBound.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace bcp_solver_detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t kCandidatesPerType = 5;

// The order in which the decision types are tried at construction.
constexpr std::int32_t kCandidateTypeOrder[] = {0, 1, 2, 4, 3, 5, 6, 7, 8};

const char* rootSuffix(const BcpNode& node) { return node.isRoot ? " (root node)" : ""; }

}  // namespace bcp_solver_detail

const char* bcpStopReasonName(BcpStopReason reason) noexcept {
  switch (reason) {
    case BcpStopReason::RUNNING: return "RUNNING";
    case BcpStopReason::OPT: return "OPT";
    case BcpStopReason::TIME: return "TIME";
    case BcpStopReason::INCONS: return "INCONS";
    case BcpStopReason::ITERLIMIT: return "ITERLIMIT";
    case BcpStopReason::MEMORY: return "MEMORY";
    case BcpStopReason::RESTART: return "RESTART";
    case BcpStopReason::ERROR: return "ERROR";
    default: return "XXXXXXXXXXX";
  }
}

BcpNode& BcpNodeStore::newNode() {
  auto node = std::make_unique<BcpNode>();
  node->id = nextId++;
  node->isRoot = true;
  nodes.push_back(std::move(node));
  return *nodes.back();
}

void BcpNodeStore::clear() noexcept {
  nodes.clear();
  nextId = 0;
}

VrpBranchCutPriceSolver::VrpBranchCutPriceSolver(const VrpModel& vrpModel, const VrpSolverSettings& solverSettings)
    : model(&vrpModel),
      settings(&solverSettings),
      latenessBound(vrpModel.hasTimeWindows() && !vrpModel.latenessForbidden ? bcp_solver_detail::kInfinity : 0.0),
      truckLimit(std::max(vrpModel.nbTrucks(), vrpModel.nbCustomers())),
      colgen(vrpModel, solverSettings.gapLimit, static_cast<std::int32_t>(solverSettings.vrpSolverVerbosity)),
      rngState(solverSettings.seed),
      clustering(std::make_unique<CustomerClustering>()) {
  colgenCallback.attach(this, &colgen);
  clustering->build(vrpModel);
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "VRP branch cut price solver created" << std::endl;
  for (std::int32_t code : bcp_solver_detail::kCandidateTypeOrder) {
    if ((code == 0 || code == 1) && colgen.symmetricPricing) continue;
    if ((code == 5 || code == 6) && vrpModel.nbTruckTypes() == 1) continue;
    candidateTypes[code] = bcp_solver_detail::kCandidatesPerType;
  }
}

VrpBranchCutPriceSolver::~VrpBranchCutPriceSolver() = default;

void VrpBranchCutPriceSolver::run() {
  using bcp_solver_detail::kInfinity;
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "VRP branch cut price started" << std::endl;
  // A stop of an earlier run that did not come from outside (the gap test,
  // an error) must not end this one at its first stop test; an external
  // stop is final.
  if (!quiet.load(std::memory_order_relaxed)) {
    stopRequested.store(false, std::memory_order_relaxed);
    colgen.stopRequested = false;
  }
  for (VrpCallback* cb : callbacks) cb->onDualBounds({static_cast<double>(model->minNbTrucks()), lowerBound});

  if (colgen.columns.empty()) {
    if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Initializing solution" << std::endl;
    initializeSolution();
    if (!consistent) return;
    processMessages();

    const std::uint32_t n = model->nbCustomers();
    VrpLagrangianBound forest(*this, *model, n + 1, static_cast<std::uint32_t>(std::max(0, model->minNbTrucks())),
                              model->nbTrucks());
    forest.maxIterations = 100;
    const double forestBound = forest.run();
    if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "New lower bound found: " << forestBound << std::endl;
    // An infinite forest bound would claim infeasibility; the tree proves
    // that itself, so only finite values are reported.
    if (std::isfinite(forestBound)) publishLowerBound(forestBound);

    const auto nInt = static_cast<std::int32_t>(colgen.nbCustomers);
    for (const std::vector<std::uint32_t>& cluster : clustering->clusters) {
      const std::uint32_t needed = colgen.minTrucksForCustomers(cluster);
      if (needed <= 1) continue;
      VrpColgenCapacityCut cut;
      static_cast<VrpColgenCustomerSubset&>(cut) = VrpColgenCustomerSubset(cluster, nInt);
      const auto size = static_cast<std::int64_t>(cluster.size());
      // Integer arithmetic: the right-hand side is an exact integer.
      const std::int64_t shift = cut.storedAsGiven ? 0 : static_cast<std::int64_t>(nInt) - 2 * size;
      cut.rhs = static_cast<double>(shift + size - static_cast<std::int64_t>(needed));
      cut.row = colgen.master.constraintCount();
      colgen.addCapacityCut(cut);
    }
  }

  iterations = 0;
  setReason(BcpStopReason::RUNNING);
  pushNode(nodeStore.newNode());

  for (;;) {
    refineFromQueue();
    if (shouldStop()) break;
    if (reason() == BcpStopReason::RESTART) restart();
    processNextNode();
    if (shouldStop()) break;
    if (reason() == BcpStopReason::RESTART) restart();
    ++iterations;
  }
  resetTree();
}

void VrpBranchCutPriceSolver::refineFromQueue() {
  if (!openNodes.empty()) {
    refineLowerBound(openNodes.front()->lowerBound);
    return;
  }
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "BCP solver node stack is empty" << std::endl;
  // A node left without a proof (one that could not be split or stored)
  // keeps its bound in closedLowerBound: an empty queue then proves that
  // bound, never that no solution exists.
  if (upperBound < bcp_solver_detail::kInfinity || closedLowerBound < bcp_solver_detail::kInfinity) {
    // Every node is closed: the closed-node bound, or the incumbent when it
    // is lower, is proven for the whole tree.
    refineLowerBound(std::min(closedLowerBound, upperBound));
    BcpStopReason expected = BcpStopReason::RUNNING;
    stopReason.compare_exchange_strong(expected, BcpStopReason::EMPTY_QUEUE, std::memory_order_relaxed);
  } else {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "BCP solver has no integer solution, registering inconsistency" << std::endl;
    registerInconsistency();
  }
}

void VrpBranchCutPriceSolver::requestStop(BcpStopReason why) {
  BcpStopReason expected = BcpStopReason::RUNNING;
  if (stopReason.compare_exchange_strong(expected, why, std::memory_order_relaxed) &&
      !quiet.load(std::memory_order_relaxed)) {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "BCP solver has received an internal stop (" << bcpStopReasonName(why) << ")" << std::endl;
  }
  stopRequested.store(true, std::memory_order_relaxed);
  colgen.stopRequested.store(true, std::memory_order_relaxed);
}

bool VrpBranchCutPriceSolver::gapClosed() const {
  return upperBound < bcp_solver_detail::kInfinity && relativeDifference(upperBound, lowerBound) <= settings->gapLimit;
}

bool VrpBranchCutPriceSolver::isStopRequested() {
  for (VrpCallback* cb : callbacks) cb->tick();
  if (gapClosed()) {
    requestStop(BcpStopReason::OPT);
    return true;
  }
  return stopRequested.load(std::memory_order_relaxed);
}

bool VrpBranchCutPriceSolver::shouldStop() {
  const auto say = [](std::int32_t level, const char* what) {
    if (auto* os = trace(TraceChannel::Vrp, level)) *os << "BCP solver need to stop: " << what << std::endl;
  };
  if (!consistent && !(upperBound < bcp_solver_detail::kInfinity)) {
    setReason(BcpStopReason::INCONS);
    say(1, "inconsistent state with no solution found");
    return true;
  }
  if (gapClosed()) {
    setReason(BcpStopReason::OPT);
    say(1, "optimal solution found");
    return true;
  }
  if (reason() == BcpStopReason::ERROR) {
    say(1, "solver is on error");
    return true;
  }
  if (reason() == BcpStopReason::EMPTY_QUEUE) {
    say(2, "solver has an empty queue and a feasible solution but is not opt, possible numerical errors");
    return true;
  }
  if (isStopRequested()) {
    // An error reported during these ticks stays an error: it must not
    // read as a plain stop.
    if (reason() != BcpStopReason::ERROR) setReason(BcpStopReason::TIME);
    say(1, "stop received");
    return true;
  }
  if (iterations >= kMaxIterations) {
    setReason(BcpStopReason::ITERLIMIT);
    say(1, "iteration limit reached");
    return true;
  }
  if (!nodeStore.empty() && nodeStore.size() == nodeStore.maxNodes) {
    setReason(BcpStopReason::MEMORY);
    say(1, "max nodes reached");
    return true;
  }
  return false;
}

void VrpBranchCutPriceSolver::resetTree() {
  openNodes.clear();
  currentNode = nullptr;
  nodeStore.clear();
  colgen.branchingRows.clear();
  decisions.clear();
  lowerBound = -bcp_solver_detail::kInfinity;
  closedLowerBound = bcp_solver_detail::kInfinity;
}

void VrpBranchCutPriceSolver::restart() {
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Restarting the BCP solver" << std::endl;
  resetTree();
  pushNode(nodeStore.newNode());
  std::optional<VrpSolution> seed;
  fetchExternalSolution(seed);
  if (seed.has_value()) colgen.loadSolutionColumns(*seed);
  BcpStopReason expected = BcpStopReason::RESTART;
  stopReason.compare_exchange_strong(expected, BcpStopReason::RUNNING, std::memory_order_relaxed);
}

void VrpBranchCutPriceSolver::pushNode(BcpNode& node) {
  openNodes.push_back(&node);
  std::size_t i = openNodes.size() - 1;
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!(openNodes[i]->lowerBound < openNodes[parent]->lowerBound)) break;
    std::swap(openNodes[i], openNodes[parent]);
    i = parent;
  }
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "BCP solver added node with id = " << node.id << bcp_solver_detail::rootSuffix(node) << std::endl;
}

BcpNode& VrpBranchCutPriceSolver::popNode() {
  BcpNode& top = *openNodes.front();
  openNodes.front() = openNodes.back();
  openNodes.pop_back();
  const std::size_t size = openNodes.size();
  std::size_t i = 0;
  for (;;) {
    const std::size_t left = 2 * i + 1;
    if (left >= size) break;
    std::size_t child = left;
    if (left + 1 < size && openNodes[left + 1]->lowerBound < openNodes[left]->lowerBound) child = left + 1;
    if (!(openNodes[child]->lowerBound < openNodes[i]->lowerBound)) break;
    std::swap(openNodes[i], openNodes[child]);
    i = child;
  }
  if (auto* os = trace(TraceChannel::Vrp, 3))
    *os << "BCP solver popped node with id = " << top.id << bcp_solver_detail::rootSuffix(top) << std::endl;
  return top;
}

double VrpBranchCutPriceSolver::queueTopBound() const noexcept {
  return openNodes.empty() ? bcp_solver_detail::kInfinity : openNodes.front()->lowerBound;
}

}  // namespace vorlan
