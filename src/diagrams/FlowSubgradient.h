#pragma once
// SubgradientMethod: a Lagrangian lower bound of the constrained flow
// problem. Each side constraint, normalised to sum(coefficient x flow) / K
// = 1 (or <= 1), moves into the arc costs with a multiplier lambda:
//
//   L(lambda) = min over flows of sum (cost + sum lambda x coefficient / K)
//               x flow - sum lambda,
//
// solved by an inner LemonFlow, and the multipliers follow a subgradient step
// with a target-value (Polyak) step size:
//
//   lambda <- lambda + (T - L) / |g|^2 x g,
//
// where g is the normalised left-hand side minus 1, measured on the arcs of
// the recorded paths (each counted once, whatever its flow). Multipliers of
// at-most constraints stay non-negative, so every L is a valid lower bound.
// The target T starts 5 % of |best bound| above the best bound and
// approaches it as 5 / (k + 100); a known upper bound pulls it down to the
// midpoint (subgradientTarget).
//
// One run() is one iteration: InProgress after an ordinary step, Solved when
// the subgradient vanishes (every constraint holds with equality on the used
// arcs; always so without constraints), Infeasible or Interrupted from the
// inner solve. Multipliers, the best bound and the iteration count persist
// across runs while the diagram underneath is refined; constraints
// registered later start from their initial multiplier when first met.
//
// The relaxation divides by K, so it has no meaning for constraints whose
// bound is 0 (the Makespan kind, bounded by a min-max variable instead): a
// diagram holding one ends every run Interrupted without touching the
// solution, the multipliers or the bound. Those diagrams need an LP/MIP
// flow solver.

#include "core/NumericHelpers.h"
#include "diagrams/FlowNetworkSimplex.h"
#include "diagrams/FlowSolver.h"

#include <lemon/list_graph.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vorlan {

// The step's target value for the best bound seen so far, the number of
// completed updates and an optional known upper bound.
double subgradientTarget(double bestBound, uint32_t iteration, std::optional<double> upperBound) noexcept;

template <class State, class Label>
class SubgradientMethod : public AbstractFlowSolver<State, Label> {
  using Base = AbstractFlowSolver<State, Label>;
  using Graph = lemon::ListDigraph;

 public:
  SubgradientMethod(typename Base::Diagram& diagram, int32_t flowAmount)
      : Base(diagram, flowAmount), lagrangianCosts_(diagram.graph(), 0.0), inner_(diagram, flowAmount) {
    inner_.setCostMap(&lagrangianCosts_);
  }

  // The Lagrangian bound of the last iteration.
  double objectiveValue() override { return inner_.objectiveValue() + constantTerm_; }
  void setFlowAmount(int32_t flowAmount) override {
    Base::setFlowAmount(flowAmount);
    inner_.setFlowAmount(flowAmount);
  }
  void addListener(typename Base::Listener* listener) override {
    Base::addListener(listener);
    inner_.addListener(listener);
  }
  void stop() override {
    Base::stop();
    inner_.stop();
  }
  double arcFlow(int32_t arc) override { return inner_.arcFlow(arc); }

  FlowStatus run() override {
    if (!relaxable()) return FlowStatus::Interrupted;
    setUpCosts();
    if (this->stopRequested()) return FlowStatus::Interrupted;
    const FlowStatus status = inner_.solve();
    if (status == FlowStatus::Infeasible || status == FlowStatus::Interrupted) return status;
    this->decomposePaths();
    const double bound = objectiveValue();
    lastBound_ = bound;
    if (bound > bestBound_) bestBound_ = bound;
    if (this->stopRequested()) return FlowStatus::InProgress;
    computeSubgradient();
    if (approxEqual(normSquared_, 0, 1e-6)) return FlowStatus::Solved;
    step(subgradientTarget(bestBound_, iteration_, this->upperBound_), bound);
    ++iteration_;
    return FlowStatus::InProgress;
  }

  const std::vector<double>& multipliers() const { return multipliers_; }
  const std::vector<double>& subgradient() const { return subgradient_; }
  double bestBound() const { return bestBound_; }
  double lastBound() const { return lastBound_; }
  double constantTerm() const { return constantTerm_; }
  uint32_t iteration() const { return iteration_; }
  // The penalised costs of the last iteration, by arc.
  const Graph::ArcMap<double>& lagrangianCosts() const { return lagrangianCosts_; }

 private:
  std::size_t constraintCount() const { return this->constraints_->constraints.size(); }
  const FlowConstraint<State, Label>& constraint(std::size_t i) const { return *this->constraints_->constraints[i]; }

  bool relaxable() const {
    for (std::size_t i = 0; i < constraintCount(); ++i) {
      if (constraint(i).kind == FlowConstraintKind::Makespan || constraint(i).bound() == 0) return false;
    }
    return true;
  }

  // coefficient / K of arc `arc` in constraint u.
  double weight(unsigned u, int32_t arc) {
    auto& diagram = *this->diagram_;
    const Graph& graph = diagram.graph();
    const Graph::Arc a = graph.arcFromId(arc);
    const FlowConstraint<State, Label>& c = constraint(u);
    const int32_t coefficient = c.coefficient(diagram.state(graph.id(graph.source(a))), arc, diagram.label(arc),
                                              diagram.state(graph.id(graph.target(a))));
    return static_cast<double>(coefficient) / static_cast<double>(c.bound());
  }

  void setUpCosts() {
    constantTerm_ = 0;
    for (std::size_t i = 0; i < constraintCount(); ++i) {
      if (multipliers_.size() <= i) {
        const double initial = constraint(i).initialMultiplier;
        multipliers_.push_back(constraint(i).kind == FlowConstraintKind::Exactly ? -initial : initial);
      }
      constantTerm_ -= multipliers_[i];
    }
    const Graph& graph = this->diagram_->graph();
    const int32_t maxArc = graph.maxArcId();
    for (int32_t arc = 0; arc <= maxArc; ++arc) {
      if (this->stopRequested()) return;
      const Graph::Arc a = graph.arcFromId(arc);
      if (!graph.valid(a)) continue;
      double cost = this->diagram_->cost(arc);
      for (const unsigned u : this->constraints_->constraintsOf(arc)) cost += weight(u, arc) * multipliers_[u];
      lagrangianCosts_[a] = cost;
    }
  }

  void computeSubgradient() {
    if (subgradient_.size() < constraintCount()) subgradient_.resize(constraintCount());
    for (double& g : subgradient_) g = -1;
    for (const int32_t arc : this->solution_.usedArcs) {
      for (const unsigned u : this->constraints_->constraintsOf(arc)) subgradient_[u] += weight(u, arc);
    }
    normSquared_ = 0;
    for (const double g : subgradient_) normSquared_ += g * g;
  }

  void step(double target, double bound) {
    const double size = (target - bound) / normSquared_;
    for (std::size_t i = 0; i < multipliers_.size(); ++i) {
      multipliers_[i] += size * subgradient_[i];
      if (constraint(i).kind == FlowConstraintKind::LessEqual && multipliers_[i] < 0) multipliers_[i] = 0;
    }
  }

  Graph::ArcMap<double> lagrangianCosts_;  // the inner solver's cost map
  LemonFlow<State, Label> inner_;
  uint32_t iteration_ = 0;  // completed multiplier updates
  double bestBound_ = -std::numeric_limits<double>::infinity();
  std::vector<double> multipliers_;  // by constraint index
  std::vector<double> subgradient_;  // by constraint index
  double constantTerm_ = 0;          // -sum of the multipliers
  double lastBound_ = -std::numeric_limits<double>::infinity();
  double normSquared_ = 0;
};

}  // namespace vorlan
