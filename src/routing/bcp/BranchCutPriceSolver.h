// A best-first branch-cut-price tree over the column generation of a
// routing model.
//
// Every node is the master of `colgen` with one extra row per branching
// decision on its path from the root; the column generation prices routes,
// separates cuts and gives the node its bound. Open nodes wait in a binary
// min-heap on their lower bound. A fractional node is pushed back with its
// branching candidates and, when popped again, split by strong branching.
//
// Bounds. lowerBound is the smallest bound over the open nodes and the nodes
// closed since the last reset (closedLowerBound); upperBound is the cost of
// the best solution known. The tree reports through the VrpCallback objects
// of `callbacks`: dual bounds (only proven ones), accepted solutions, ticks,
// message processing and requests for external solutions. A bound reported
// once is never reported lower afterwards (publishedLowerBound keeps the
// high-water mark) unless the problem itself was relaxed.
//
// Outcome. After run, stopReason OPT proves upperBound optimal (within
// gapLimit) and INCONS proves that no solution exists; every other reason
// (TIME, ERROR, EMPTY_QUEUE, ...) proves nothing beyond the last reported
// bound. A column-generation error stops the tree with ERROR and closes no
// node; a node is closed as infeasible only on the column generation's
// infeasibility report, which carries its phase-one proof.
//
// Threads: everything runs on the caller of run, except requestStop, which
// may come from any thread; the stop flags and the stop reason are atomic
// for that reason (relaxed order: they are only ever raised by that path).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "routing/bcp/BcpNode.h"
#include "routing/bcp/BranchingDecisions.h"
#include "routing/bcp/LagrangianBound.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {

class VrpModel;
class CustomerClustering;

// What the routing task hands to the tree (read only here).
struct VrpSolverSettings {
  std::uint32_t seed = 0;              // initial state of the random draws
  // Stop as optimal at or below this relative gap; the column generation
  // uses it as its convergence tolerance too, and needs it positive.
  double gapLimit = 0;
  std::uint32_t vrpSolverVerbosity = 0;  // passed to the column generation
};

class VrpBranchCutPriceSolver final : public VrpArcCostOracle {
public:
  // The tree's answer to the column generation: node bounds, integral
  // solutions, infeasibility proofs and errors of the node being evaluated.
  class VrpBcpCallbackToColgenSolver final : public VrpColgenCallback {
  public:
    VrpBcpCallbackToColgenSolver() = default;
    VrpBcpCallbackToColgenSolver(const VrpBcpCallbackToColgenSolver&) = delete;
    VrpBcpCallbackToColgenSolver& operator=(const VrpBcpCallbackToColgenSolver&) = delete;
    // Removes every occurrence of this object from colgen's callbacks.
    ~VrpBcpCallbackToColgenSolver() override;
    // Sets both pointers and appends this object to colgen's callbacks.
    void attach(VrpBranchCutPriceSolver* owner, VrpColGenSolver* columnGeneration);

    void tick() override;
    void onDualBounds(std::pair<double, double> bounds) override;
    void processMessages() override;
    void onSolution(const VrpSolution& solution) override;
    bool getExternalSolution(VrpSolution& solution) override;
    void onNodeInfeasible() override;
    void onError() override;

    VrpBranchCutPriceSolver* solver = nullptr;
    VrpColGenSolver* colgen = nullptr;
  };

  static constexpr std::uint64_t kMaxIterations = 2'147'483'647;

  // Builds the column generation, the clustering and the candidate types.
  // model and settings are not owned and must outlive the solver.
  VrpBranchCutPriceSolver(const VrpModel& model, const VrpSolverSettings& settings);
  ~VrpBranchCutPriceSolver() override;
  VrpBranchCutPriceSolver(const VrpBranchCutPriceSolver&) = delete;
  VrpBranchCutPriceSolver& operator=(const VrpBranchCutPriceSolver&) = delete;

  // The search: returns when a stop reason is set, or at once when the
  // model has no initial solution. Call once.
  void run();

  // The top of a main-loop round: the lower bound from the queue's top; an
  // empty queue takes the closed-node bound and sets EMPTY_QUEUE when an
  // incumbent exists, and registers inconsistency otherwise.
  void refineFromQueue();
  // Records the first reason other than RUNNING (compare-and-set), logs it
  // unless quiet, and raises stopRequested and colgen's stopRequested. Safe
  // from any thread.
  void requestStop(BcpStopReason reason);
  // The main loop's stop test.
  bool shouldStop();
  // Ticks the callbacks and tests the gap; true when the tree must stop.
  bool isStopRequested();
  // Rebuilds the tree from a new root seeded with the best external
  // solution; RESTART goes back to RUNNING.
  void restart();
  // Empties the queue, the store and the decision list; lowerBound back to
  // -infinity and closedLowerBound to +infinity. upperBound is kept.
  void resetTree();
  void pushNode(BcpNode& node);
  // Precondition: the queue is not empty. The node stays in the store.
  BcpNode& popNode();
  // The lower bound of the queue's top node, +infinity for an empty queue.
  double queueTopBound() const noexcept;
  // True when upperBound is finite and the relative gap is at most gapLimit.
  bool gapClosed() const;

  // Bounds, solutions and callbacks.
  //
  // Raises lowerBound to min(x, closedLowerBound, queue top) when that is
  // higher; stops with ERROR when it crosses upperBound.
  void refineLowerBound(double x);
  // Precondition: x improves on upperBound (the callers check).
  void refineUpperBound(double x);
  // onSolution(node.solution) on every callback (nothing without solution).
  void publishSolution(const BcpNode& node);
  void processMessages();
  // Keeps in out the best of out and the callbacks' external solutions.
  void fetchExternalSolution(std::optional<VrpSolution>& out);
  // The model has no solution: consistent = false, (0, +infinity) reported.
  void registerInconsistency();
  // The model's initial routes become pending columns, and a solution when
  // they fit in the fleet and the model accepts them.
  void initializeSolution();
  // The cheapest cost over the truck types of the arc from -> to (customers
  // 0..n-1, depot n), +infinity when no route within latenessBound can use
  // it.
  double arcCostWithLateness(std::uint32_t from, std::uint32_t to) const override;
  // onDualBounds((0, bound)) on every callback, unless that would report a
  // bound below one reported before.
  void publishLowerBound(double bound);

  // The limits an external solution of lateness a, nbTrucks trucks and cost
  // distance implies: lateness, truck limit and upper bound, with a tree
  // restart when the problem changed. True when neither the lateness nor
  // the truck limit changed.
  bool applyExternalSolution(double lateness, std::int64_t nbTrucks, double distance);
  // After a change of the problem: the tree restarts unless the root is
  // under its first evaluation (the master already carries the change).
  void resetTreeState();

  // Node processing.
  void processNextNode();
  void applyNodeDecisions(BcpNode& node);
  void removeNodeDecisionRows(BcpNode& node);
  // Evaluates currentNode by column generation: closed, or pushed back
  // with candidates.
  void evaluateNode();
  // A child of parent with the decision moved out of slot.
  void createChild(BcpNode& parent, std::unique_ptr<VrpBcpBranchingDecision>& slot);
  // The index of the chosen candidate, -1 when the master has no solution.
  std::int32_t selectBranchingCandidate(std::vector<BranchingCandidate>& candidates);

  // Candidate generators: append at most count candidates of their family.
  void generateArcCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateGubArcCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateEdgeCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateTruckCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateCustomerTruckCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateGubCustomerTruckCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateClusterCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);
  void generateBetweenClustersCandidates(std::vector<BranchingCandidate>& out, std::int32_t count);

  BcpStopReason reason() const noexcept { return stopReason.load(std::memory_order_relaxed); }
  void setReason(BcpStopReason r) noexcept { stopReason.store(r, std::memory_order_relaxed); }

  // Data.
  BcpNode* currentNode = nullptr;
  const VrpModel* model;
  const VrpSolverSettings* settings;
  std::atomic<bool> quiet{false};
  std::atomic<bool> stopRequested{false};
  double lowerBound = -std::numeric_limits<double>::infinity();
  double upperBound = std::numeric_limits<double>::infinity();
  double closedLowerBound = std::numeric_limits<double>::infinity();
  bool consistent = true;
  double latenessBound = 0;
  std::uint32_t truckLimit = 0;
  std::vector<VrpCallback*> callbacks;  // not owned
  BcpNodeStore nodeStore;
  std::vector<BcpNode*> openNodes;  // binary min-heap on lowerBound
  std::vector<std::unique_ptr<VrpBcpBranchingDecision>> decisions;
  std::uint64_t iterations = 0;
  VrpColGenSolver colgen;
  VrpBcpCallbackToColgenSolver colgenCallback;
  std::atomic<BcpStopReason> stopReason{BcpStopReason::RUNNING};
  std::uint32_t rngState = 0;
  std::unique_ptr<CustomerClustering> clustering;
  std::map<std::int32_t, std::int32_t> candidateTypes;  // decision type -> candidates per node
  // The highest cost bound reported through onDualBounds. The earlier
  // bounds stay valid while the problem only tightens (lower lateness or
  // truck limits); the mark is forgotten only when a lateness refinement
  // gives back the whole fleet after a lower truck limit.
  double publishedLowerBound = -std::numeric_limits<double>::infinity();
};

}  // namespace vorlan
