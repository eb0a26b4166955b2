#pragma once
// The small records that the pieces of the decision-diagram subsystem pass
// between them: one arc of a root-to-terminal walk (PathArc), the result of a
// flow run (FlowSolution), the side constraints that dynamic programs attach
// to arcs (FlowConstraint and its K-classes) and the listener through which
// diagrams, flow solvers and the column-elimination loop report to their
// owner (VrpColElimCallback). All are templates over the diagram's state and
// label types and depend on nothing else of the subsystem, so the diagram
// base, the flow solvers and the engine can all be built on them.

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vorlan {

// One arc of a path. A path is a vector of PathArc from the root towards the
// terminal in walking order. `from` and `to` point into the diagram's state
// store, which never moves a stored state while nodes are added.
template <class State, class Label>
struct PathArc {
  const State* from = nullptr;
  const State* to = nullptr;
  Label label{};
  int32_t fromNode = -1;
  int32_t toNode = -1;
  int32_t arc = -1;
};

template <class State, class Label>
using DiagramPath = std::vector<PathArc<State, Label>>;

// True when x is within 1e-6 of the nearest integer (rounded half up with the
// same tolerance), the test by which a recorded path flow counts as integral.
bool isIntegralPathFlow(double x) noexcept;

// The result of a flow run: weighted paths in recording order.
// Invariants: pathFlows.size() == paths.size(); usedArcs holds the arc index
// of every arc of every recorded path once; fractional is true exactly when
// some recorded flow is not integral within 1e-6.
template <class State, class Label>
struct FlowSolution {
  std::vector<DiagramPath<State, Label>> paths;
  std::vector<double> pathFlows;
  std::unordered_set<int32_t> usedArcs;
  bool fractional = false;

  void addPath(DiagramPath<State, Label> path, double flow) {
    for (const PathArc<State, Label>& arc : path) usedArcs.insert(arc.arc);
    paths.push_back(std::move(path));
    pathFlows.push_back(flow);
    if (!isIntegralPathFlow(flow)) fractional = true;
  }

  void clear() {
    paths.clear();
    pathFlows.clear();
    usedArcs.clear();
    fractional = false;
  }
};

enum class FlowConstraintKind : int32_t {
  Exactly = 0,    // the weighted sum of the flows on its arcs equals K
  LessEqual = 1,  // the weighted sum is at most K
  Makespan = 2,   // the sum of cost x flow is bounded by a min-max variable
};

// A side constraint over a set of arcs. The diagram's constraint table owns
// the objects and keeps, per arc, the indices of the constraints it takes
// part in; `coefficient` weighs one such arc given its end states and label.
template <class State, class Label>
class FlowConstraint {
 public:
  FlowConstraint(FlowConstraintKind kind, double initialMultiplier) : kind(kind), initialMultiplier(initialMultiplier) {}
  virtual ~FlowConstraint() = default;
  FlowConstraint(const FlowConstraint&) = delete;
  FlowConstraint& operator=(const FlowConstraint&) = delete;

  virtual int32_t coefficient(const State& from, int32_t arc, const Label& label, const State& to) const = 0;
  virtual int32_t bound() const = 0;

  const FlowConstraintKind kind;
  // Starting value of the constraint's Lagrange multiplier; only the
  // Lagrangian solver reads it.
  const double initialMultiplier;
};

// Every arc of the constraint counts 1; the flows sum to exactly k.
template <class State, class Label>
class ExactlyKFlowConstraint : public FlowConstraint<State, Label> {
 public:
  ExactlyKFlowConstraint(int32_t k, double initialMultiplier)
      : FlowConstraint<State, Label>(FlowConstraintKind::Exactly, initialMultiplier), k(k) {}
  int32_t coefficient(const State&, int32_t, const Label&, const State&) const override { return 1; }
  int32_t bound() const override { return k; }

  const int32_t k;
};

template <class State, class Label>
class Exactly1FlowConstraint : public ExactlyKFlowConstraint<State, Label> {
 public:
  explicit Exactly1FlowConstraint(double initialMultiplier) : ExactlyKFlowConstraint<State, Label>(1, initialMultiplier) {}
};

// Every arc of the constraint counts 1; the flows sum to at most k.
template <class State, class Label>
class LessEqualKFlowConstraint : public FlowConstraint<State, Label> {
 public:
  LessEqualKFlowConstraint(int32_t k, double initialMultiplier)
      : FlowConstraint<State, Label>(FlowConstraintKind::LessEqual, initialMultiplier), k(k) {}
  int32_t coefficient(const State&, int32_t, const Label&, const State&) const override { return 1; }
  int32_t bound() const override { return k; }

  const int32_t k;
};

template <class State, class Label>
class LessEqual1FlowConstraint : public LessEqualKFlowConstraint<State, Label> {
 public:
  explicit LessEqual1FlowConstraint(double initialMultiplier)
      : LessEqualKFlowConstraint<State, Label>(1, initialMultiplier) {}
};

// The owner's side of diagrams, flow solvers and the column-elimination
// loop. Listeners are never owned by what they are registered with and are
// called on the thread that runs the work.
template <class State, class Label>
class VrpColElimCallback {
 public:
  virtual ~VrpColElimCallback() = default;
  // Called at every step where the caller can be interrupted: a chance to
  // yield and to notice a stop request. Must be cheap.
  virtual void tick() = 0;
  // A lower bound: first a bound on the number of collections, second a
  // bound on the cost (+infinity when the flow problem is infeasible).
  virtual void newBound(std::pair<double, double> bound) = 0;
  // Before a flow solve: take in what other solvers published.
  virtual void synchronize() = 0;
  // Fill `incumbent` with a known feasible solution as diagram paths, or
  // leave it empty.
  virtual void incumbentFlow(std::optional<FlowSolution<State, Label>>& incumbent) = 0;
};

}  // namespace vorlan
