// Starting duals for the column generation, before its first pricing.
//
// Either a quick estimate from the cheapest arcs around each customer, or a
// compact arc-flow relaxation of the routing problem whose first rows copy
// the master's leading rows (customers, fleet, links, counts and the
// lateness budget): the row duals of those copies become the starting duals
// and the relaxation's value becomes the matching bound. Every route of the
// master is a feasible flow of the relaxation, so those duals price every
// route at a non-negative reduced cost and the value never exceeds the
// master's optimum.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan {

class VrpColGenSolver;
struct TimeWindow;

struct InitialDuals {
  // One value per leading master row, in master row order.
  std::vector<double> duals;
  // -infinity: no result; +infinity: the flow model is infeasible.
  double bound = -std::numeric_limits<double>::infinity();
};

// One index position of a column block of the flow model.
struct VrpFlowIndexRange {
  std::int32_t offset = 0;
  std::int32_t stride = 1;
  std::int32_t extent = 0;
};

// Consecutive columns of the flow model, indexed by up to three indices
// (fastest first): column = first + sum of index * stride.
struct VrpFlowColumnBlock {
  std::int32_t first = 0;
  std::array<VrpFlowIndexRange, 3> index{};
  std::int32_t at(std::int32_t a, std::int32_t b = 0, std::int32_t c = 0) const noexcept {
    return first + a * index[0].stride + b * index[1].stride + c * index[2].stride;
  }
};

class VrpColgenDualInitializer {
public:
  // Forwards the stop of the column generation to the running flow solve.
  class TickCallBack final : public mipsolver::MipSolverCallbackTick {
  public:
    explicit TickCallBack(VrpColGenSolver* owner) noexcept : solver(owner) {}
    void tick(mipsolver::MipSolver* lp, std::int32_t where) override;
    VrpColGenSolver* solver;
  };

  explicit VrpColgenDualInitializer(VrpColGenSolver& solver);
  ~VrpColgenDualInitializer();
  VrpColgenDualInitializer(const VrpColgenDualInitializer&) = delete;
  VrpColgenDualInitializer& operator=(const VrpColgenDualInitializer&) = delete;

  // Customer duals from the cheapest arcs into and out of each customer,
  // the fleet dual from the cheapest depot legs; no LP.
  InitialDuals estimateDuals();
  // Builds and solves the flow relaxation; call at most once.
  InitialDuals solveFlowModel();

  // The earliest start of service at j when coming straight from i served
  // as early as possible (customers; NaN operands give NaN).
  double earliestStartVia(std::uint32_t i, std::uint32_t j) const;

  // Data, in order.
  VrpColGenSolver* solver;
  mipsolver::MipSolver lp;
  mipsolver::MipSolver builder;  // views of lp
  mipsolver::MipSolver reader;
  std::uint32_t nbCustomers = 0;
  std::uint32_t nbTruckTypes = 0;
  std::uint32_t nbCapacityConstraints = 0;
  bool timeRows = false;
  bool latenessRows = false;
  VrpFlowColumnBlock visit, arcFlow, departureFlow, returnFlow, arcTotal, departureTotal, returnTotal, trucks, load,
      delay, returnDelay, late, returnLate;
  std::int32_t mirroredRowCount = 0;

private:
  VrpFlowColumnBlock makeBlock(std::int32_t e0, std::int32_t e1 = 1, std::int32_t e2 = 1);
  void fixColumn(std::int32_t column);
  void addRow(const std::vector<std::int32_t>& columns, const std::vector<double>& values,
              mipsolver::BoundKind kind, double lower, double upper);
  void addMirroredRow(const std::vector<std::int32_t>& columns, const std::vector<double>& values,
                      std::int32_t masterRow);
  void createBlocks();
  void fixImpossibleColumns();
  void setObjective();
  // Customers, fleet, links, counts, then the lateness budget.
  void addMirroredRows();
  void addLatenessRows();
  void addFlowRows();
  void addDelayBound(std::int32_t total, std::int32_t delayColumn, double earliest, double latest);
  void addTimeRows();
  void addCapacityRows();
  void addAggregationRows();
  // Time quantities of customers (the depot is index n).
  double travel(std::int32_t i, std::int32_t j) const;
  const TimeWindow& window(std::int32_t c) const;
  double earliestDeparture(std::int32_t c) const;
  double earliestReturn(std::int32_t c) const;
  double earliestVia(std::int32_t i, std::int32_t j) const;
};

}  // namespace vorlan
