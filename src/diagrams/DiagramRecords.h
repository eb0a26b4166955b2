#pragma once
// The small records that the pieces of the decision-diagram layer hand to one
// another: a path through a diagram, the result of a flow run, the side
// constraints a dynamic program attaches to arcs, and the listener through
// which diagrams and flow solvers report to their owner.
//
// Only the interfaces the diagram base and its users need live here; the
// concrete side constraints belong with the programs and solvers that use
// them.

#include <tsl/hopscotch_set.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorlan {

// One arc of a walk through a diagram. The state pointers point into the
// diagram's state store, which never moves a stored state.
template <class State, class Label>
struct PathArc {
  const State* from = nullptr;
  const State* to = nullptr;
  Label label{};
  int32_t fromNode = -1;
  int32_t toNode = -1;
  int32_t arc = -1;
};

// A walk from the root towards the terminal, in walking order.
template <class State, class Label>
using DiagramPath = std::vector<PathArc<State, Label>>;

// The paths of a flow, each with its flow value.
template <class State, class Label>
struct FlowSolution {
  std::vector<DiagramPath<State, Label>> paths;
  std::vector<double> pathFlows;  // parallel to paths
  tsl::hopscotch_set<int32_t> usedArcs;  // every arc of every recorded path
  bool fractional = false;  // some recorded flow is not integral

  void clear() {
    paths.clear();
    pathFlows.clear();
    usedArcs.clear();
    fractional = false;
  }

  // Records a path with flow x. A flow counts as integral within 1e-6 of the
  // nearest integer (rounding half up with the same slack).
  void addPath(DiagramPath<State, Label> path, double x) {
    for (const PathArc<State, Label>& step : path) usedArcs.insert(step.arc);
    paths.push_back(std::move(path));
    pathFlows.push_back(x);
    if (std::fabs(x - std::floor(x + 0.5 + 1e-6)) >= 1e-6) fractional = true;
  }
};

// How the weighted flow over a constraint's arcs is bounded.
enum class FlowConstraintKind : int32_t {
  Exactly = 0,    // the sum equals the bound
  LessEqual = 1,  // the sum is at most the bound
  Makespan = 2,   // cost x flow over the arcs is bounded by a min-max variable
};

// A side constraint over the flow of a diagram. The diagram's constraint table
// numbers its constraints and records, per arc, the constraints the arc takes
// part in.
template <class State, class Label>
class FlowConstraint {
 public:
  FlowConstraint(FlowConstraintKind kind, double initialMultiplier)
      : kind(kind), initialMultiplier(initialMultiplier) {}
  virtual ~FlowConstraint() = default;

  // Weight of an arc in the constrained sum; the states are those of the
  // arc's source and target nodes.
  virtual int32_t coefficient(const State& from, int32_t arc, const Label& label, const State& to) const = 0;
  // Right-hand side of the constraint.
  virtual int32_t bound() const = 0;

  FlowConstraintKind kind;
  double initialMultiplier;  // starting Lagrange multiplier
};

// What a diagram, its flow solvers and the loop around them report to their
// owner. Never owned by what it is registered with.
template <class State, class Label>
class VrpColElimCallback {
 public:
  virtual ~VrpColElimCallback() = default;
  // Called at every point where work can be interrupted: a chance to yield
  // the time slice and to notice a stop request.
  virtual void tick() = 0;
  // A lower bound: on the number of collections and on the cost (+infinity
  // when the flow problem is infeasible).
  virtual void newBound(std::pair<double, double> bound) = 0;
  // Before every flow solve: take in what other solvers published.
  virtual void synchronize() = 0;
  // Fill with a known feasible solution as diagram paths, or leave empty.
  virtual void incumbentFlow(std::optional<FlowSolution<State, Label>>& solution) = 0;
};

}  // namespace vorlan
