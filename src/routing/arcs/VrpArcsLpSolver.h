// The linear relaxation of the arc-flow bounder: one continuous variable
// x(a) in [0, 1] per directed arc a of the routing graph (customers
// 0 .. n-1, the depot n), an out-degree and an in-degree row per node, one
// row per routing cut, and the pair rows that probing adds. All LP work goes
// through the LP/MIP facade.
//
// The LP starts from a sparse graph (the cheapest arcs of every node and the
// arcs of a heuristic solution) and grows by pricing: an arc outside the LP
// has the reduced cost c(a) - y(out-row of its tail) - y(in-row of its head)
// - the duals of the cut rows that contain it. Columns and rows are only
// appended; fixings and bound changes are undone explicitly by the caller.
//
// Bounds. The LP's reported objective carries the solver's tolerances, so
// no bound handed out here is read from it alone. Any row multipliers y
// give the Lagrangian bound
//   L(y) = sum_rows (y_i > 0 ? y_i lower_i : y_i upper_i)
//        + sum_arcs min over the arc's bounds of d(a) x(a),  d = c - A'y,
// a lower bound on every point of the LP over all non-forbidden arcs
// (arcs outside the LP count with bounds [0, 1]), whether or not y is dual
// feasible. It is computed with a rounding-error margin, so that it stays
// below the exact value of L(y). `pricingBound` and `fixArcsByReducedCost`
// rest on it; a bound of an LP that the facade ended by a limit or a stop
// is refused (-infinity) rather than taken from a point that is not
// optimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {

class VrpModel;

// What the LP needs of the bounder that owns it.
class VrpArcsLpHost {
public:
  virtual ~VrpArcsLpHost() = default;
  // Whether the bounder is stopped (finished or asked to stop).
  virtual bool isStopped() const = 0;
  // Ticks every callback of the bounder; may raise its stop flags.
  virtual void tick() = 0;
  // Hands a feasible solution of the construction heuristic to every
  // callback of the bounder.
  virtual void newSolution(const VrpSolution& solution) = 0;
};

// The outcome of `VrpArcsLpSolver::solve`.
enum class VrpLpSolveResult : std::int32_t {
  Solved = 0,   // the facade returned normally and the bounder is not stopped
  Stopped = 1,  // the bounder is stopped
  Failed = 2,   // the facade threw (a failure, a limit, an interruption)
};

// One directed arc of the table. Invariants: inLp exactly when column >= 0;
// reducedCost is the value of the last pricing, meaningful for arcs outside
// the LP only.
struct VrpArcEntry {
  std::uint32_t tail = 0;
  std::uint32_t head = 0;
  std::int32_t column = -1;
  bool inLp = false;
  bool inInitialSolution = false;
  bool forbidden = false;
  double reducedCost = 0;
};

// A row of the LP built from a cut of the bounder's pool (not owned).
struct VrpCutRow {
  const VrpCut* cut = nullptr;
  std::int32_t row = -1;
};

// A row x(i, j) + x(j, i) in [lower, upper] added by probing.
struct VrpPairRow {
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  std::int32_t row = -1;
};

struct VrpArcsLpOptions {
  // The number of cheapest arcs per node the first graph takes; 0 means
  // max(5, 5000 / n).
  std::uint32_t arcsPerNode = 0;
};

class VrpArcsLpSolver {
public:
  // Ticks the bounder during every LP solve and interrupts the solve once
  // the bounder is stopped.
  class VrpMipCallback final : public mipsolver::MipSolverCallbackTick {
  public:
    explicit VrpMipCallback(VrpArcsLpHost& host) noexcept : host_(host) {}
    void tick(mipsolver::MipSolver* solver, std::int32_t where) override;

  private:
    VrpArcsLpHost& host_;
  };

  static constexpr double kIntegralityTolerance = 1e-6;
  static constexpr double kPricingTolerance = 1e-6;
  static constexpr double kDualTolerance = 1e-8;

  // Builds the facade (output and presolve off) with the tick callback, the
  // arc table (forbidden marks from the model's arc test of truck type 0
  // without time windows), the first graph, the arcs of the heuristic
  // solution (reported to the host when the model accepts it) and the
  // degree rows. The first graph polls the host once per node and stops
  // growing once the host is stopped. The model and the host are not owned
  // and must outlive the LP. Throws std::invalid_argument for a model
  // without truck types.
  VrpArcsLpSolver(VrpArcsLpHost& host, const VrpModel& model, VrpArcsLpOptions options = {});
  ~VrpArcsLpSolver();
  VrpArcsLpSolver(const VrpArcsLpSolver&) = delete;
  VrpArcsLpSolver& operator=(const VrpArcsLpSolver&) = delete;

  // ---- The arc table -------------------------------------------------

  std::uint32_t nbCustomers() const noexcept { return n_; }
  std::uint32_t depot() const noexcept { return n_; }
  // Position of (i, j), i != j, both at most n: i * n + j - (i < j).
  std::size_t arcIndex(std::uint32_t i, std::uint32_t j) const noexcept {
    return static_cast<std::size_t>(i) * n_ + j - (i < j ? 1 : 0);
  }
  const std::vector<VrpArcEntry>& arcs() const noexcept { return arcs_; }
  const VrpArcEntry& arc(std::uint32_t i, std::uint32_t j) const { return arcs_[checkedIndex(i, j)]; }
  // Sets or clears the forbidden mark (the bounder's lateness elimination).
  void setForbidden(std::uint32_t i, std::uint32_t j, bool forbidden);
  bool everSolved() const noexcept { return everSolved_; }

  // ---- Columns -------------------------------------------------------

  std::int32_t columnCount() const noexcept { return static_cast<std::int32_t>(columnArcs_.size()); }
  // The arc-table index of column j.
  std::size_t columnArc(std::int32_t column) const { return columnArcs_.at(static_cast<std::size_t>(column)); }
  // Makes the arc the next column: bounds [0, 1], continuous, cost of truck
  // type 0, entries in the degree rows and the cut rows that hold it. With
  // respectForbidden, a forbidden arc is left out. Nothing happens for an
  // arc already in the LP.
  void addColumn(std::size_t arcIndex, bool respectForbidden);
  // Clears the forbidden mark while the LP was never solved, then adds the
  // arc if absent (respecting the marks).
  void ensureArc(std::uint32_t i, std::uint32_t j);
  // Adds the arc if absent (respecting the marks) and fixes its column to
  // value, 0 or 1. A forbidden arc outside the LP stays out (it is 0).
  // Throws std::invalid_argument for a value outside [0, 1].
  void fixArc(std::uint32_t i, std::uint32_t j, double value);
  // Fixes the column of an arc already in the LP; throws
  // std::invalid_argument when the arc has no column.
  void fixColumn(std::size_t arcIndex, double value);
  // Gives the column back its bounds [0, 1]; an arc outside the LP is left
  // alone.
  void unfixArc(std::uint32_t i, std::uint32_t j);
  // True when the arc is not in the LP or its column is fixed.
  bool isFixed(std::size_t arcIndex) const;
  // In the LP, fixed, and fixed to value.
  bool isFixedTo(std::size_t arcIndex, double value) const;

  // ---- Rows ----------------------------------------------------------

  std::int32_t outDegreeRow(std::uint32_t v) const noexcept { return static_cast<std::int32_t>(v); }
  std::int32_t inDegreeRow(std::uint32_t v) const noexcept { return static_cast<std::int32_t>(n_ + 1 + v); }
  // The upper bound the depot's degree rows were built with; the bounder
  // moves it when it refines the truck count.
  std::uint32_t degreeTruckCount() const noexcept { return degreeTruckCount_; }
  void setDegreeTruckCount(std::uint32_t count) noexcept { degreeTruckCount_ = count; }

  // Appends the row lowerBound <= sum x <= upperBound of the cut over its
  // LP columns, each with the number of times the cut enumerates it; later
  // columns enter it through the cut's coefficient. The cut is not owned
  // and must outlive the LP. Returns the row index. Throws
  // std::invalid_argument for an arc outside the graph (nothing changes).
  std::int32_t addCutRow(const VrpCut& cut);
  // Throws std::invalid_argument when `row` is not a cut row.
  void setCutRowBounds(std::int32_t row, double lower, double upper);
  // Appends x(i, j) + x(j, i) in [lower, upper] after making both arcs
  // columns (respecting the forbidden marks). Returns the row index.
  std::int32_t addPairRow(std::uint32_t i, std::uint32_t j, double lower, double upper);
  const std::vector<VrpCutRow>& cutRows() const noexcept { return cutRows_; }
  std::int32_t cutRowCount() const noexcept { return static_cast<std::int32_t>(cutRows_.size()); }
  const std::vector<VrpPairRow>& pairRows() const noexcept { return pairRows_; }
  // Whether the cut's value at the last optimal point (arcs outside the LP
  // count 0) lies within 1e-6 of an integer; false without such a point.
  bool isCutRowIntegral(const VrpCutRow& cutRow) const;

  // ---- Solving -------------------------------------------------------

  // Runs the facade. An exception of the facade is swallowed: Stopped when
  // the host is stopped, else Failed.
  [[nodiscard]] VrpLpSolveResult solve();
  // The facade's status of the last run (NoResult after a change).
  mipsolver::SolveStatus status() const { return lp_.getStatus(); }
  // Whether the last solve returned normally and found the LP optimal: the
  // only state in which its point, objective and duals are used. An LP the
  // facade ended by a time or iteration limit is not optimal.
  bool isOptimal() const;
  // Whether the last solve returned normally and proved the LP over every
  // non-forbidden arc infeasible under the current bounds: the facade's
  // Farkas ray, checked with a rounding margin over the arcs outside the LP
  // too, or, without a ray, the facade's verdict on an LP that holds every
  // non-forbidden arc. The infeasibility of an LP that lacks arcs proves
  // nothing by itself.
  bool isProvenInfeasible();
  // The facade's objective of the last run; meaningful when isOptimal.
  double objectiveValue() const { return lp_.getObjectiveValue(); }
  // Not stopped, optimal, and every LP arc below 1e-6 or above 0.999999.
  bool isIntegral() const;
  // The value of column j at the last optimal point.
  double columnValue(std::int32_t column) const { return lp_.getVariableValue(column); }
  // The value of the arc (0 outside the LP) at the last optimal point.
  double arcValue(std::size_t arcIndex) const;
  // The duals of every row at the last optimal point.
  std::vector<double> rowDuals() const;

  // The bound of the current LP over the whole arc table and the arcs worth
  // adding. -infinity when the host is stopped (also when it stops while
  // pricing) or the last solve is not optimal; +infinity when
  // isProvenInfeasible. When the LP is infeasible without that proof, the
  // bound is -infinity and the arcs to add are those that break the ray's
  // certificate (every missing arc without a ray). Otherwise the reduced costs of the arcs outside the LP are
  // stored in the table and the least of
  //   z + the sum of the m most negative of them (at most -1e-6), m at most
  //   n + degree truck count (no route set uses more arcs), z the objective,
  // and the Lagrangian bound of the LP's duals with the same arc-count
  // argument (rounding margin included) is returned; the arcs to add are
  // the leading candidates (see arcsToAdd).
  double pricingBound();
  // The arcs the last pricingBound proposes, most negative reduced cost
  // first.
  const std::vector<VrpArc>& arcsToAdd() const noexcept { return arcsToAdd_; }

  // The Lagrangian bound of the multipliers (one per LP row) with its
  // rounding margin, over the current row and column bounds and every
  // non-forbidden arc outside the LP in [0, 1]; with countArcs, the arcs
  // outside the LP contribute at most as many negative reduced costs as the
  // out-degree rows admit arcs. Valid for any finite multipliers; a
  // multiplier of the wrong sign for an infinite row bound counts as 0.
  // Throws std::invalid_argument unless there is one multiplier per row.
  double lagrangianBound(std::span<const double> multipliers, bool countArcs) const;
  // lagrangianBound of the LP's duals; -infinity unless isOptimal, and
  // while the host is stopped.
  double safeBound() const;

  // Reduced-cost fixing. Removes every arc that is not fixed (in the LP or
  // not forbidden outside it) whose Lagrangian bound with x(a) = 1,
  //   L(y) - min(0, d(a)) + d(a) (both with rounding margins),
  // exceeds incumbent + tolerance: no solution of cost at most incumbent +
  // tolerance uses it. A removed arc is marked forbidden and, when it is a
  // column, fixed to 0. The bound holds for the LP's current bounds, so the
  // removal is valid wherever those bounds are (the root, without probing
  // decisions). Returns the removed arcs. The first form uses the LP's duals
  // and removes nothing unless isOptimal; the second takes any multipliers.
  // Both poll the host once per tail node and stop removing once it is
  // stopped.
  std::vector<VrpArc> fixArcsByReducedCost(double incumbent, double tolerance);
  std::vector<VrpArc> fixArcsByReducedCost(std::span<const double> multipliers, double incumbent,
                                           double tolerance);

  // Solves; after a Solved run with an optimal point, the arcs at 1 (at
  // least 0.999999) as one group of routes: every arc leaving the depot
  // starts a route (column order), the others give successors. Empty when
  // the solve did not succeed or the arcs do not close into routes from the
  // depot.
  std::optional<VrpSolution> extractSolution();

  // The facade, for the bounder's direct reads and writes of the depot's
  // degree rows and its parameters.
  mipsolver::MipSolver& lp() noexcept { return lp_; }
  const mipsolver::MipSolver& lp() const noexcept { return lp_; }
  const VrpModel& model() const noexcept { return model_; }

private:
  // Multipliers clipped to a sign that the row bounds admit, the reduced
  // costs they give every arc and the rounding bound of each.
  struct ReducedCosts;

  std::size_t checkedIndex(std::uint32_t i, std::uint32_t j) const;
  double arcCost(const VrpArcEntry& arc) const;
  void buildArcTable();
  void buildInitialGraph(std::uint32_t perNode);
  void addInitialSolution();
  void addPlainInitialSolution();
  bool addTimeAwareInitialSolution();
  void reportIfFeasible(const std::vector<VrpRoute>& routes);
  void addDegreeRows();
  void checkFixedColumns() const;
  // With withCosts false, the reduced costs of a zero objective (-A'y),
  // the form a Farkas certificate is read in.
  ReducedCosts reducedCosts(std::span<const double> multipliers, bool withCosts = true) const;
  double lagrangianBound(const ReducedCosts& rc, bool countArcs) const;
  // The Farkas ray of the last infeasible run over the rows, if the facade
  // has one.
  std::optional<std::vector<double>> dualRay();
  // Fills arcsToAdd_ with the arcs that break the infeasibility certificate
  // of the ray (every missing arc without a ray); true when the certificate
  // holds over every non-forbidden arc.
  bool priceInfeasibility(bool fillArcs);

  VrpArcsLpHost& host_;
  const VrpModel& model_;
  std::uint32_t n_ = 0;
  mipsolver::MipSolver lp_;
  VrpMipCallback callback_;
  std::vector<VrpArcEntry> arcs_;   // n (n + 1) entries at arcIndex
  std::vector<std::size_t> columnArcs_;  // column -> arc index
  std::vector<VrpCutRow> cutRows_;  // in the order added
  std::vector<VrpPairRow> pairRows_;
  std::uint32_t degreeTruckCount_ = 0;
  bool rowsBuilt_ = false;
  bool everSolved_ = false;
  bool lastSolveReturned_ = false;  // the last solve ran without exception or stop
  std::vector<VrpArc> arcsToAdd_;
  std::vector<std::pair<std::size_t, double>> candidates_;  // pricing scratch
};

}  // namespace vorlan
