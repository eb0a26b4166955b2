#pragma once
// MipFlow: the flow solver that states the flow over a decision diagram as an
// arc-flow linear program and solves it through the LP/MIP facade (CLP for
// the relaxation, CBC when the columns are integer):
//
//   min  sum cost(a) x_a
//   s.t. inflow(v) - outflow(v) = -F at the root, +F at the terminal, 0 else
//        sum coefficient(a) x_a = K      (Exactly constraints)
//        0 <= sum coefficient(a) x_a <= K (LessEqual constraints)
//        sum cost(a) x_a <= 0 (Makespan constraints; <= z with the min-max
//                              objective, which then minimises z alone)
//        0 <= x_a <= capacity(a)
//
// Unlike the network simplex and the Lagrangian solver it imposes every side
// constraint exactly, so on a relaxed diagram its value is the strongest of
// the three bounds. The model is rebuilt from scratch on every run (the
// diagram changes between runs): one column per live arc of nonzero
// capacity, row v for node slot v (erased slots get free empty rows), row
// N + i for constraint i. objectiveValue() is the facade's dual bound, which
// stays a valid lower bound when an integer run is cut short.
//
// Stopping: stop() raises the flag and interrupts the facade, which ends a
// running CLP or CBC at its next check (every simplex iteration, and every
// few milliseconds of the library's work); the facade's own tick also
// re-sends the interrupt while the flag is raised, so a stop that arrives
// just before Optimize starts (which clears the facade's request) still
// ends that run. Every later run ends Interrupted after the model building.
//
// Integer runs first ask the listeners for a known solution as diagram paths
// and hand it to CBC as a start. A run whose LP solution splits flow over
// paths merges fractional paths that serve the same constraints (see
// mergeFractionalPaths) before the solution goes to the refiner.

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "core/NumericHelpers.h"
#include "diagrams/FlowSolver.h"

#include <lemon/list_graph.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace vorlan {

struct MipFlowOptions {
  // Integer columns, and a start solution requested from the listeners
  // before each run.
  bool integer = false;
  // Minimise the largest cost over the Makespan constraints' arcs (a free
  // column z >= each of them) instead of the total arc cost.
  bool minMax = false;
  // Trace channel of the bound message: 0 "vrp", 1 "scheduling", any other
  // value: none.
  int32_t channel = -1;
};

// The facade's tick, forwarded to a function without arguments.
class MipFlowTickCallback final : public mipsolver::MipSolverCallbackTick {
 public:
  explicit MipFlowTickCallback(std::function<void()> function) : function_(std::move(function)) {}
  void tick(mipsolver::MipSolver* solver, int32_t where) override;

 private:
  std::function<void()> function_;
};

// Every new MIP dual bound, forwarded to a function of the bound.
class MipFlowBoundCallback final : public mipsolver::MipSolverCallbackNewDualBound {
 public:
  explicit MipFlowBoundCallback(std::function<void(double)> function) : function_(std::move(function)) {}
  void newDualBound(mipsolver::MipSolver* solver, int32_t where, double bound) override;

 private:
  std::function<void(double)> function_;
};

// Writes "Column elimination: Sending MIP bound: <bound>" on the trace
// channel the option names, when the calling thread's context lets it
// through (vrp at level 2, scheduling at level 5).
void traceMipFlowBound(int32_t channel, double bound);

template <class State, class Label>
class MipFlow : public AbstractFlowSolver<State, Label> {
  using Base = AbstractFlowSolver<State, Label>;
  using Graph = lemon::ListDigraph;
  using BoundKind = mipsolver::BoundKind;
  using Integrality = mipsolver::Integrality;

 public:
  // collectionBound: the engine's lower bound on the number of vehicles or
  // bins, sent as the first component of every bound.
  MipFlow(typename Base::Diagram& diagram, int32_t flowAmount, uint32_t collectionBound, MipFlowOptions options)
      : Base(diagram, flowAmount),
        collectionBound_(collectionBound),
        options_(options),
        tickCallback_([this] { onTick(); }),
        boundCallback_([this](double bound) { onBound(bound); }) {
    mip_.setIntParameter(mipsolver::kParamLogging, 0);
    mip_.setIntParameter(mipsolver::kParamPresolve, 0);
    mip_.addCallback(&tickCallback_);
    mip_.addCallback(&boundCallback_);
  }
  ~MipFlow() override {
    mip_.removeCallback(&boundCallback_);
    mip_.removeCallback(&tickCallback_);
  }

  double objectiveValue() override { return mip_.getDualBound(); }

  // Throws the facade's exception when it holds no values.
  double arcFlow(int32_t arc) override {
    const int32_t column = columnOf(arc);
    return column < 0 ? 0.0 : mip_.getVariableValue(column);
  }

  void stop() override {
    Base::stop();
    mip_.interrupt();
  }

  FlowStatus run() override {
    try {
      if (!hasEnds()) return FlowStatus::Infeasible;
      if (!buildModel() || this->stopRequested()) return FlowStatus::Interrupted;
      if (options_.integer) setStartSolution();
      mip_.Optimize();
      switch (mip_.getStatus()) {
        case mipsolver::SolveStatus::Infeasible:
          return FlowStatus::Infeasible;
        case mipsolver::SolveStatus::Unbounded:
          // Only a min-max objective without Makespan rows leaves z free
          // below: there is no optimum to decompose.
          return FlowStatus::Interrupted;
        default:
          break;
      }
      this->decomposePaths();
      if (this->solution_.fractional) mergeFractionalPaths();
      return FlowStatus::Solved;
    } catch (...) {
      // Limits, interruptions, numerical failures and missing values: the
      // facade's results stay readable, but this run has no flow.
      return FlowStatus::Interrupted;
    }
  }

  // The facade, for reading its results and setting its limits.
  mipsolver::MipSolver& mip() { return mip_; }
  uint32_t collectionBound() const { return collectionBound_; }
  void setCollectionBound(uint32_t collectionBound) { collectionBound_ = collectionBound; }
  const MipFlowOptions& options() const { return options_; }
  // The column of an arc in the last model, -1 when it has none.
  int32_t columnOf(int32_t arc) const {
    if (arc < 0 || static_cast<size_t>(arc) >= arcColumn_.size()) return -1;
    return arcColumn_[static_cast<size_t>(arc)];
  }

 protected:
  // After an LP run that split flow, a fractional path is merged into an
  // earlier kept path that meets the same (non-Makespan) constraints, or a
  // superset of them, at no higher cost; the refiner then sees one path per
  // such group instead of many slivers of the same route. A kept path whose
  // constraints are a strict subset of the new path's, and which costs no
  // less, is absorbed by the new path (with the min-max objective, any path
  // within the optimum's value counts as cheap enough). Paths left without
  // flow are dropped; the total flow is unchanged.
  void mergeFractionalPaths() {
    auto& solution = this->solution_;
    const size_t count = solution.paths.size();
    std::vector<double> flows = solution.pathFlows;
    struct Record {
      std::vector<unsigned> keys;
      size_t path;
      double cost;
    };
    std::vector<Record> records;
    bool moved = false;
    const bool minMax = options_.minMax;
    auto cheapEnough = [&](double candidate, double other) {
      if (candidate <= other || approxEqual(candidate, other, 1e-6)) return true;
      if (!minMax) return false;
      const double optimum = objectiveValue();
      return candidate <= optimum || approxEqual(candidate, optimum, 1e-6);
    };
    for (size_t i = 0; i < count; ++i) {
      const double f = flows[i];
      if (!(std::fabs(f - std::floor(f + 0.500001)) >= 1e-6)) continue;
      const auto& path = solution.paths[i];
      double cost = 0;
      std::vector<unsigned> keys;
      for (const auto& step : path) {
        cost += this->diagram_->cost(step.arc);
        for (unsigned c : this->constraints_->constraintsOf(step.arc)) {
          if (this->constraints_->constraints[c]->kind != FlowConstraintKind::Makespan) keys.push_back(c);
        }
      }
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      bool absorbed = false;
      for (size_t r = 0; r < records.size();) {
        Record& other = records[r];
        const int relation = compareKeys(keys, other.keys);
        bool dropOther = false;
        if (relation == kEqual) {
          if (other.cost <= cost) {
            absorbed = true;
          } else {
            dropOther = true;
          }
        } else if (relation == kContains) {
          dropOther = cheapEnough(cost, other.cost);
        } else if (relation == kContained) {
          absorbed = cheapEnough(other.cost, cost);
        }
        if (absorbed) {
          flows[other.path] += flows[i];
          flows[i] = 0;
          moved = true;
          break;
        }
        if (dropOther) {
          flows[i] += flows[other.path];
          flows[other.path] = 0;
          moved = true;
          records.erase(records.begin() + static_cast<std::ptrdiff_t>(r));
          continue;
        }
        ++r;
      }
      if (!absorbed) records.push_back(Record{std::move(keys), i, cost});
    }
    if (!moved) return;
    FlowSolution<State, Label> merged;
    for (size_t i = 0; i < count; ++i) {
      if (!approxEqual(flows[i], 0, 1e-6)) merged.addPath(std::move(solution.paths[i]), flows[i]);
    }
    solution = std::move(merged);
  }

 private:
  static constexpr int kEqual = 0;
  static constexpr int kContains = 1;   // the first set strictly contains the second
  static constexpr int kContained = 2;  // the first set is strictly contained in the second
  static constexpr int kUnrelated = 3;

  // Both sorted and without repeats.
  static int compareKeys(const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
    bool aHasMore = false;
    bool bHasMore = false;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
      if (a[i] == b[j]) {
        ++i;
        ++j;
      } else if (a[i] < b[j]) {
        aHasMore = true;
        ++i;
      } else {
        bHasMore = true;
        ++j;
      }
    }
    aHasMore = aHasMore || i < a.size();
    bHasMore = bHasMore || j < b.size();
    if (!aHasMore && !bHasMore) return kEqual;
    if (aHasMore && !bHasMore) return kContains;
    if (!aHasMore && bHasMore) return kContained;
    return kUnrelated;
  }

  // Before compilation, or with a negative amount (set through the signed
  // setter), no flow can be sent.
  bool hasEnds() const {
    const Graph& graph = this->diagram_->graph();
    const int32_t root = this->diagram_->root();
    const int32_t terminal = this->diagram_->terminal();
    return root >= 0 && terminal >= 0 && root <= graph.maxNodeId() && terminal <= graph.maxNodeId() &&
           graph.valid(graph.nodeFromId(root)) && graph.valid(graph.nodeFromId(terminal)) &&
           this->flowAmount_ <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  }

  // Builds the model into the facade; false when a stop abandoned it.
  bool buildModel() {
    const auto& diagram = *this->diagram_;
    const Graph& graph = diagram.graph();
    const auto& table = *this->constraints_;
    const size_t arcSlots = static_cast<size_t>(graph.maxArcId() + 1);
    const size_t nodeSlots = static_cast<size_t>(graph.maxNodeId() + 1);
    const size_t constraintCount = table.constraints.size();

    arcColumn_.assign(arcSlots, -1);
    int32_t arcColumns = 0;
    for (size_t a = 0; a < arcSlots; ++a) {
      const int32_t id = static_cast<int32_t>(a);
      if (graph.valid(graph.arcFromId(id)) && diagram.capacity(id) != 0) arcColumn_[a] = arcColumns++;
    }
    const int32_t columns = arcColumns + (options_.minMax ? 1 : 0);
    mip_.clearModel();
    mip_.addVariables(columns);

    const size_t n = static_cast<size_t>(columns);
    integralities_.assign(n, options_.integer ? Integrality::Integer : Integrality::Continuous);
    columnKinds_.assign(n, BoundKind::Ranged);
    columnLowers_.assign(n, 0.0);
    columnUppers_.assign(n, 0.0);
    costs_.assign(n, 0.0);
    for (size_t a = 0; a < arcSlots; ++a) {
      const int32_t column = arcColumn_[a];
      if (column < 0) continue;
      const int32_t id = static_cast<int32_t>(a);
      columnUppers_[static_cast<size_t>(column)] = static_cast<double>(diagram.capacity(id));
      costs_[static_cast<size_t>(column)] = options_.minMax ? 0.0 : diagram.cost(id);
    }
    if (options_.minMax) {
      const size_t z = n - 1;
      columnKinds_[z] = BoundKind::Free;
      costs_[z] = 1.0;
    }
    mip_.setVariableIntegralities(integralities_);
    mip_.setVariableKinds(columnKinds_);
    mip_.setVariableLowers(columnLowers_);
    mip_.setVariableUppers(columnUppers_);
    mip_.setObjectiveCoefficients(costs_);

    const size_t rows = nodeSlots + constraintCount;
    mip_.addConstraints(static_cast<int32_t>(rows));

    for (size_t a = 0; a < arcSlots; ++a) {
      const int32_t column = arcColumn_[a];
      if (column < 0) continue;
      this->tickListeners();
      if (this->stopRequested()) return false;
      const Graph::Arc arc = graph.arcFromId(static_cast<int32_t>(a));
      const int32_t from = graph.id(graph.source(arc));
      const int32_t to = graph.id(graph.target(arc));
      entryRows_.clear();
      entryValues_.clear();
      entryRows_.push_back(from);
      entryValues_.push_back(-1.0);
      entryRows_.push_back(to);
      entryValues_.push_back(1.0);
      const int32_t id = static_cast<int32_t>(a);
      for (unsigned c : table.constraintsOf(id)) {
        const FlowConstraint<State, Label>& constraint = *table.constraints[c];
        const double weight =
            constraint.kind == FlowConstraintKind::Makespan
                ? diagram.cost(id)
                : static_cast<double>(constraint.coefficient(diagram.state(from), id, diagram.label(id), diagram.state(to)));
        entryRows_.push_back(static_cast<int32_t>(nodeSlots + c));
        entryValues_.push_back(weight);
      }
      mip_.setVariableCoefficients(column, static_cast<int32_t>(entryRows_.size()), entryRows_.data(),
                                   entryValues_.data());
    }

    rowLowers_.assign(rows, 0.0);
    rowUppers_.assign(rows, 0.0);
    rowKinds_.assign(rows, BoundKind::Free);
    const double amount = static_cast<double>(this->flowAmount_);
    const int32_t root = diagram.root();
    const int32_t terminal = diagram.terminal();
    for (size_t v = 0; v < nodeSlots; ++v) {
      const int32_t id = static_cast<int32_t>(v);
      if (!graph.valid(graph.nodeFromId(id))) continue;
      const double balance = id == root ? -amount : id == terminal ? amount : 0.0;
      rowKinds_[v] = BoundKind::Fixed;
      rowLowers_[v] = balance;
      rowUppers_[v] = balance;
    }
    std::vector<int32_t> zRows;
    for (size_t c = 0; c < constraintCount; ++c) {
      const FlowConstraint<State, Label>& constraint = *table.constraints[c];
      const size_t row = nodeSlots + c;
      const double k = static_cast<double>(constraint.bound());
      switch (constraint.kind) {
        case FlowConstraintKind::Makespan:
          rowKinds_[row] = BoundKind::Upper;
          rowUppers_[row] = 0.0;
          zRows.push_back(static_cast<int32_t>(row));
          break;
        case FlowConstraintKind::LessEqual:
          rowKinds_[row] = BoundKind::Ranged;
          rowUppers_[row] = k;
          break;
        default:
          rowKinds_[row] = BoundKind::Fixed;
          rowLowers_[row] = k;
          rowUppers_[row] = k;
          break;
      }
    }
    if (options_.minMax && !zRows.empty()) {
      const std::vector<double> minusOnes(zRows.size(), -1.0);
      mip_.setVariableCoefficients(columns - 1, static_cast<int32_t>(zRows.size()), zRows.data(), minusOnes.data());
    }
    mip_.setConstraintLowers(rowLowers_);
    mip_.setConstraintUppers(rowUppers_);
    mip_.setConstraintKinds(rowKinds_);
    mip_.setMaximize(false);
    return true;
  }

  // Asks the listeners for a known solution; the first answer becomes CBC's
  // start: one unit per arc occurrence on its paths. Occurrences of arcs
  // without a column (capacity 0, or no longer in the diagram) are dropped.
  void setStartSolution() {
    std::optional<FlowSolution<State, Label>> known;
    for (typename Base::Listener* listener : this->listeners_) {
      listener->incumbentFlow(known);
      if (known) break;
    }
    if (!known) return;
    std::vector<double> values(static_cast<size_t>(mip_.variableCount()), 0.0);
    for (const auto& path : known->paths) {
      for (const auto& step : path) {
        const int32_t column = columnOf(step.arc);
        if (column >= 0 && static_cast<size_t>(column) < values.size()) values[static_cast<size_t>(column)] += 1.0;
      }
    }
    mip_.clearSolution();
    for (int32_t i = 0; i < mip_.variableCount(); ++i) {
      mip_.setVariableStart(i, values[static_cast<size_t>(i)], mipsolver::BasisStatus::Nonbasic);
    }
  }

  void onTick() {
    this->tickListeners();
    if (this->stopRequested()) mip_.interrupt();
  }

  void onBound(double bound) {
    traceMipFlowBound(options_.channel, bound);
    for (typename Base::Listener* listener : this->listeners_) {
      listener->newBound({static_cast<double>(collectionBound_), bound});
    }
  }

  mipsolver::MipSolver mip_;
  uint32_t collectionBound_;
  MipFlowOptions options_;
  MipFlowTickCallback tickCallback_;
  MipFlowBoundCallback boundCallback_;
  std::vector<int32_t> arcColumn_;  // by arc slot
  std::vector<Integrality> integralities_;
  std::vector<BoundKind> columnKinds_;
  std::vector<double> columnLowers_;
  std::vector<double> columnUppers_;
  std::vector<double> costs_;
  std::vector<int32_t> entryRows_;
  std::vector<double> entryValues_;
  std::vector<double> rowLowers_;
  std::vector<double> rowUppers_;
  std::vector<BoundKind> rowKinds_;
};

}  // namespace vorlan
