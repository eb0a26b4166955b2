// Branch-and-refine: a best-first branch-and-bound whose nodes are views of
// one decision diagram, each restricted by the branching decisions on its
// way from the root (FlowBranchingConstraintTree).
//
// On the best open node the engine runs column elimination one iteration
// per step: solve the flow over the node's view, refine the diagram where a
// path of the flow has a conflict, solve again. Once an optimal flow has no
// conflict left, the tree either branches the node (the flow is not yet a
// solution) or the flow is accepted as the node's solution. Lower bounds
// (the smallest bound of what is left open, never above the best accepted
// solution) and accepted solutions go to the callbacks.
//
// Only a completed flow solve gives a bound: a solve ended by a stop or a
// limit leaves every bound as it was, and the engine ends interrupted.
//
// The engine runs on its owner's thread; stop may be called from another
// one (it ends a compilation or a flow solve in progress through their own
// stop flags). Statuses 3 (closed), 4 (infeasible) and 5 (interrupted) are
// final.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "diagrams/ColumnElimination.h"
#include "diagrams/FlowBranchingConstraintTree.h"

namespace vorlan::scheduling {

enum class BranchAndRefineStatus : std::int32_t {
  kNew = 0,
  kRunning = 1,
  kFeasible = 2,  // a solution is held while open nodes with smaller bounds remain
  kClosed = 3,
  kInfeasible = 4,
  kInterrupted = 5,
};

inline bool isFinal(BranchAndRefineStatus status) noexcept {
  return status == BranchAndRefineStatus::kClosed || status == BranchAndRefineStatus::kInfeasible ||
         status == BranchAndRefineStatus::kInterrupted;
}

struct BranchAndRefineSettings {
  // The flow solver of chooseFlowSolver (ColumnElimination.h).
  std::int32_t flowSolverKind = 2;
  // 1: a conflict-free flow the solver reports solved is exact even when
  // fractional; 0: it must also be integral.
  std::int32_t exactOnSuccess = 1;
  // 0 "vrp", 1 "scheduling" (three levels higher), other: silent.
  std::int32_t traceChannel = 1;
  bool dumpDiagrams = false;
};

namespace branch_and_refine {

inline constexpr const char* kPrefix = "Branch-and-refine: ";

// A node queued by bound; equal bounds keep their insertion order.
struct OpenNodeOrder {
  bool operator()(const BranchAndRefineNode& a, const BranchAndRefineNode& b) const { return a.bound < b.bound; }
};

}  // namespace branch_and_refine

template <class State, class Label>
class BranchAndRefine {
 public:
  using Tree = FlowBranchingConstraintTree<State, Label>;
  using Diagram = AbstractDecisionDiagram<State, Label>;
  using Callback = BranchAndRefineCallback<State, Label>;
  using Solution = FlowSolution<State, Label>;
  using Loop = ColumnEliminationLoop<State, Label>;
  using Status = BranchAndRefineStatus;
  // Writes a node's view as a DOT file, highlighting a flow's arcs when one
  // is given.
  using DotWriter = std::function<void(Diagram& view, const std::string& fileName, const Solution* solution)>;

  // The tree is not owned and must outlive the engine; its root view
  // (node 0) is the first diagram the column elimination runs on.
  BranchAndRefine(Tree& tree, std::uint32_t flowUnits, std::uint32_t objectiveIndex, BranchAndRefineSettings settings,
                  DotWriter dotWriter = {})
      : tree_(tree),
        objectiveIndex_(objectiveIndex),
        settings_(settings),
        dotWriter_(std::move(dotWriter)),
        loop_(&tree.nodeView(0),
              [this](const std::string& fileName, const Solution* solution) {
                if (dotWriter_) dotWriter_(*loop_.diagram, fileName, solution);
              }),
        relay_(*this) {
    loop_.flowAmount = flowUnits;
    loop_.collectionBound = 0;
    loop_.flowSolverKind = settings.flowSolverKind;
    loop_.acceptFractional = settings.exactOnSuccess;
    loop_.traceChannel = settings.traceChannel;
    loop_.dumpDiagrams = settings.dumpDiagrams;
    loop_.addListener(&relay_);
  }
  BranchAndRefine(const BranchAndRefine&) = delete;
  BranchAndRefine& operator=(const BranchAndRefine&) = delete;

  // One node step: at most one flow solve. Returns the new status.
  Status runStep() {
    namespace ce = column_elimination;
    if (isFinal(status_)) return status_;
    if (status_ == Status::kNew) {
      publishedBound_ = -kInfinity;
      status_ = Status::kRunning;
      openNodes_.insert(BranchAndRefineNode{0, -kInfinity});
    }
    if (openNodes_.empty()) {
      if (incumbentValue_) {
        if (*incumbentValue_ > publishedBound_) publish(*incumbentValue_);
        traceValue("Optimal solution: ", *incumbentValue_);
        return status_ = Status::kClosed;
      }
      if (auto* os = ce::traceLine(settings_.traceChannel, 1)) {
        *os << branch_and_refine::kPrefix << "No feasible solution was found" << std::endl;
      }
      return status_ = Status::kInfeasible;
    }
    if (stopRequested_.load(std::memory_order_relaxed)) return status_ = Status::kInterrupted;

    const BranchAndRefineNode node = *openNodes_.begin();
    openNodes_.erase(openNodes_.begin());
    if (incumbentValue_ && *incumbentValue_ <= node.bound) {
      openNodes_.clear();
      if (*incumbentValue_ > publishedBound_) publish(*incumbentValue_);
      traceValue("Optimal solution: ", *incumbentValue_);
      return status_ = Status::kClosed;
    }
    if (node.bound > publishedBound_) publish(node.bound);

    enterNode(node.id);
    const LoopState r = loop_.step();
    if (r == LoopState::Stopped) return status_ = Status::kInterrupted;
    if (r == LoopState::Infeasible) return status_;  // the node is dropped

    const double nodeBound = loop_.bestBound;
    double global = nodeBound;
    if (incumbentValue_ && (std::isnan(*incumbentValue_) || *incumbentValue_ < global)) global = *incumbentValue_;
    if (!openNodes_.empty()) {
      const double first = openNodes_.begin()->bound;
      if (std::isnan(first) || first < global) global = first;
    }
    if (global > publishedBound_) publish(global);
    for (Callback* callback : callbacks) callback->synchronize();

    if (incumbentValue_ && *incumbentValue_ <= nodeBound) {
      if (!openNodes_.empty() && openNodes_.begin()->bound < *incumbentValue_) return status_;
      return status_ = Status::kClosed;
    }
    if (upperBound_ && nodeBound > *upperBound_) return status_;
    if (r != LoopState::Optimal) {
      openNodes_.insert(BranchAndRefineNode{node.id, nodeBound});
      return status_;
    }
    const Solution& flow = loop_.flowSolver->solution();
    const bool branched =
        tree_.branch(node.id, flow, [this, nodeBound](std::uint32_t child) {
          openNodes_.insert(BranchAndRefineNode{child, nodeBound});
        });
    if (branched) return status_;

    incumbentValue_ = nodeBound;
    incumbent_ = flow;
    for (Callback* callback : callbacks) callback->onSolution(BranchAndRefineNode{node.id, nodeBound}, incumbent_);
    if (!openNodes_.empty()) {
      const double first = openNodes_.begin()->bound;
      if (first < nodeBound && !approxEqual(first, nodeBound, 1e-6)) {
        traceValue("Feasible solution: ", nodeBound);
        return status_ = Status::kFeasible;
      }
    }
    traceValue("Optimal solution: ", nodeBound);
    openNodes_.clear();
    return status_ = Status::kClosed;
  }

  // A cutoff: nodes whose flow bound lies above it are dropped. Kept only
  // when below the one already held; handed to the flow solver too.
  void setUpperBound(double x) {
    if (upperBound_ && !(x < *upperBound_)) return;
    upperBound_ = x;
    if (!loop_.upperBound || x < *loop_.upperBound) {
      loop_.upperBound = x;
      if (loop_.flowSolver) loop_.flowSolver->setUpperBound(x);
    }
  }

  // Ends the engine at its next stop test; a compilation or flow solve in
  // progress ends through the view's and the solver's stop flags.
  void stop() {
    stopRequested_.store(true, std::memory_order_relaxed);
    loop_.stop();
  }

  Status status() const noexcept { return status_; }
  double publishedBound() const noexcept { return publishedBound_; }
  const std::optional<double>& incumbentValue() const noexcept { return incumbentValue_; }
  const Solution& incumbent() const noexcept { return incumbent_; }
  const std::optional<double>& upperBound() const noexcept { return upperBound_; }
  std::size_t openNodeCount() const noexcept { return openNodes_.size(); }
  // The column elimination of the current node: its diagram, its flow
  // solver and its iteration count (counted across nodes).
  Loop& columnElimination() noexcept { return loop_; }
  const Loop& columnElimination() const noexcept { return loop_; }

  // Not owned, called in order.
  std::vector<Callback*> callbacks;

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  // What the column elimination's listeners receive: ticks, iteration
  // starts and start-solution requests go on to the engine's callbacks;
  // the loop's own bounds are the node's and reach the callbacks through
  // the engine only.
  class Relay final : public VrpColElimCallback<State, Label> {
   public:
    explicit Relay(BranchAndRefine& engine) : engine_(engine) {}
    void tick() override {
      for (Callback* callback : engine_.callbacks) callback->tick();
    }
    void newBound(std::pair<double, double>) override {}
    void synchronize() override {
      for (Callback* callback : engine_.callbacks) callback->synchronize();
    }
    void incumbentFlow(std::optional<Solution>& solution) override {
      for (Callback* callback : engine_.callbacks) {
        callback->incumbentFlow(solution);
        if (solution) return;
      }
    }

   private:
    BranchAndRefine& engine_;
  };

  // Points the column elimination at a node. Its diagram's capacities and
  // costs are those of the view evaluated last: a node other than the one
  // stepped last is evaluated again, and gets a flow solver of its own view.
  void enterNode(std::uint32_t id) {
    Diagram* view = &tree_.nodeView(id);
    if (!lastNode_ || *lastNode_ != id) {
      if (lastNode_ && view->status == 1) view->status = 0;
      if (loop_.diagram != view) {
        loop_.flowSolverForStop.store(nullptr, std::memory_order_release);
        loop_.flowSolver.reset();
        loop_.diagram = view;
      }
    }
    lastNode_ = id;
    loop_.state = LoopState::Initial;
    loop_.bestBound = -kInfinity;
    // A stop that came while no solver existed reaches the view here.
    if (stopRequested_.load(std::memory_order_relaxed)) view->stop();
  }

  void publish(double x) {
    publishedBound_ = x;
    traceValue("Lower bound: ", x);
    for (Callback* callback : callbacks) {
      callback->newBound({static_cast<double>(objectiveIndex_), x});
    }
  }

  void traceValue(const char* what, double value) const {
    if (auto* os = column_elimination::traceLine(settings_.traceChannel, 1)) {
      *os << branch_and_refine::kPrefix << what << column_elimination::fixedSix(value) << std::endl;
    }
  }

  Tree& tree_;
  std::uint32_t objectiveIndex_;
  BranchAndRefineSettings settings_;
  DotWriter dotWriter_;
  Loop loop_;
  Relay relay_;
  std::multiset<BranchAndRefineNode, branch_and_refine::OpenNodeOrder> openNodes_;
  double publishedBound_ = -kInfinity;
  std::optional<double> incumbentValue_;
  Solution incumbent_;
  std::optional<double> upperBound_;
  std::optional<std::uint32_t> lastNode_;
  Status status_ = Status::kNew;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace vorlan::scheduling
