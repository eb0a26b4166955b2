// A bound of the column generation over the truck counts, built from all
// pricing iterations at once.
//
// Each iteration's master duals, with the best reduced cost found per truck
// type, give a linear lower bound on the master's value as a function of
// the truck counts y: value(y) >= constant + slopes . y. A small LP over
// (y, theta) minimizes theta above every kept cut and within the master
// rows that involve only truck counts; its optimum bounds the master using
// every iteration together, and its cut duals mix the iterations' dual
// vectors into one dual vector for the master.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan {

struct TruckCountCut {
  std::vector<double> duals;   // the iteration's master duals, adjusted
  std::vector<double> slopes;  // one per position
  double constant = 0;
  std::int32_t row = std::numeric_limits<std::int32_t>::max();
  double score = 0;   // decayed activity
  bool active = true;  // dual above 1e-6 in magnitude at the last solve
};

struct TruckCountBound {
  std::vector<double> counts;
  std::vector<double> duals;
  double bound = -std::numeric_limits<double>::infinity();
  bool failed = false;
};

class TruckCountBoundModel {
public:
  // columns: the master column of every position; linkRows: the master row
  // linking each position's routes to its truck count.
  TruckCountBoundModel(const std::vector<std::int32_t>& columns, const std::vector<std::int32_t>& linkRows);
  TruckCountBoundModel(const TruckCountBoundModel&) = delete;
  TruckCountBoundModel& operator=(const TruckCountBoundModel&) = delete;

  // Copies master row r; a row on any column but the truck counts throws
  // std::out_of_range.
  void copyMasterRow(mipsolver::MipSolver& master, std::int32_t r);
  // The model's row holding the copy of master row r (std::out_of_range
  // when it was not copied).
  std::int32_t ownRowOf(std::int32_t r) const { return rowMap.at(r); }
  // Re-reads a single-entry copied row after its bounds changed.
  void tightenBoundsFromRow(std::int32_t ownRow);
  // The cut of one pricing iteration: value is the dual objective of duals,
  // pricingValues the best reduced cost per position.
  void addCut(double value, const std::vector<double>& duals, const std::vector<double>& pricingValues);
  TruckCountBound solve();

  TruckCountCut makeCut(double value, const std::vector<double>& duals,
                        const std::vector<double>& pricingValues);
  // Sum over the copied rows of v[r] times the row's coefficients, per position.
  std::vector<double> rowGradient(const std::vector<double>& v);
  // The range of diff + w . y over the positions' bounds.
  std::pair<double, double> boxRange(double diff, const std::vector<double>& w) const;
  // Drops up to k inactive cuts, lowest score first (earlier first among
  // equal scores).
  void removeInactiveCuts(std::size_t k);

  // Data, in order.
  std::uint32_t len = 0;
  std::uint32_t maxCuts = 0;
  std::vector<std::int32_t> linkRows;
  std::vector<std::pair<double, double>> bounds;
  mipsolver::MipSolver lp;
  mipsolver::MipSolver builder;  // views of lp
  mipsolver::MipSolver reader;
  std::unordered_map<std::int32_t, std::int32_t> columnMap;
  std::unordered_map<std::int32_t, std::int32_t> rowMap;
  std::vector<TruckCountCut> cuts;
  double decay = 0.9;

private:
  void tightenPosition(std::int32_t position, double coefficient, mipsolver::BoundKind kind, double lower,
                       double upper);
  // True when the new cut is dominated; removes the kept cuts it dominates.
  bool filterDominated(const TruckCountCut& cut);
  void addCutRow(TruckCountCut& cut);
  std::vector<double> columnValues() const;
  std::vector<double> combinedDuals();
  void removeCuts(std::vector<std::size_t> positions);
  std::int32_t largestCopiedRow() const;
};

}  // namespace vorlan
