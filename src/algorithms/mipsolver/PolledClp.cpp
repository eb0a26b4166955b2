#include "algorithms/mipsolver/PolledClp.h"

#include <ClpSimplex.hpp>
#include <CoinWarmStartBasis.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

#include "algorithms/mipsolver/RunContext.h"

namespace vorlan::mipsolver {

OsiSolverInterface* PolledClp::clone(bool copyData) const {
  return copyData ? new PolledClp(*this) : new PolledClp(*context_);
}

namespace {

// What a solve's reduced costs under the dual tolerance leave open: each
// column whose cost has the improving sign (CLP took it for zero) times
// the range it can still move over that way, summed, and the cost of the
// largest such term.
struct DualSlop {
  double total = 0.0;
  double largestTermCost = 0.0;
};

// Ranges from this on stand for none (free columns are kept at huge
// stand-in bounds): such a column's slop is not measured.
constexpr double kOpenRange = 1e30;

// Costs up to this many dual tolerances (of the run's start) count as ones
// the simplex took for zero; CLP's reduced costs on its unscaled values,
// where it ran scaled, pass the tolerance by the columns' scales.
constexpr double kTakenForZero = 100.0;

DualSlop dualSlopOf(OsiClpSolverInterface& lp, double largestCost) {
  DualSlop slop;
  const double* x = lp.getColSolution();
  const double* d = lp.getReducedCost();
  if (x == nullptr || d == nullptr) return slop;
  ClpSimplex& clp = *lp.getModelPtr();
  const double sense = lp.getObjSense();
  double largestTerm = 0.0;
  for (int j = 0; j < lp.getNumCols(); ++j) {
    // A basic column's cost is zero but for the rounding.
    if (clp.getColumnStatus(j) == ClpSimplex::basic) continue;
    // Minimisation form: a negative cost improves upward.
    const double c = sense * d[j];
    if (c == 0.0 || std::fabs(c) > largestCost) continue;
    const double room = c < 0.0 ? lp.getColUpper()[j] - x[j] : x[j] - lp.getColLower()[j];
    if (!(room > 0.0) || !(room < kOpenRange)) continue;
    const double term = std::fabs(c) * room;
    slop.total += term;
    if (term > largestTerm) {
      largestTerm = term;
      slop.largestTermCost = std::fabs(c);
    }
  }
  return slop;
}

// The slop a solve may leave, relative to its objective's magnitude
// beyond 1: the tenth of a comparison's band (2e-6) within which the dual
// tolerance already leaves columns of a few units.
constexpr double kSlopShare = 1e-7;
// Each re-solve takes the tolerance under the largest term's cost by this
// factor, down to the floor; a few rounds at most.
constexpr double kTighteningFactor = 0.1;
constexpr double kDualFloor = 1e-11;
constexpr int kTighteningRounds = 4;

}  // namespace

void PolledClp::initialSolve() {
  if (abandonedByStop()) return;
  OsiClpSolverInterface::initialSolve();
  settleDualSlop();
}

// The nodes' re-solves are left as CLP ends them. Settled there too, the
// slop of one node's LP moved its objective from 0.7065 to -0.1144 at a
// tolerance of 1.18e-9, and with the local search's 0.5 as incumbent CBC
// then closed the node of the optimum 1.5 of max(min(...), ...) + 1.5 b2
// over multiples near 1e7 to 9e7 (price-chains seed 1101467, 4 runs in 6);
// restoring the tolerance after the re-solve did not keep it.
void PolledClp::resolve() {
  if (abandonedByStop()) return;
  OsiClpSolverInterface::resolve();
}

void PolledClp::settleDualSlop() {
  ClpSimplex& clp = *getModelPtr();
  if (!(openingDualTolerance_ > 0.0)) openingDualTolerance_ = clp.dualTolerance();
  const double largestCost = kTakenForZero * openingDualTolerance_;
  for (int round = 0; isProvenOptimal(); ++round) {
    const DualSlop slop = dualSlopOf(*this, largestCost);
    if (!(slop.total > kSlopShare * std::max(1.0, std::fabs(getObjValue())))) return;
    const double tolerance = clp.dualTolerance();
    const double next = std::max(kDualFloor, kTighteningFactor * std::min(tolerance, slop.largestTermCost));
    if (round == kTighteningRounds || !(next < tolerance) || abandonedByStop()) break;
    clp.setDualTolerance(next);
    OsiClpSolverInterface::resolve();
  }
  // Optimal still, its objective may pass the LP's optimum by the slop:
  // CBC's bounds from here on are not the LP's.
  if (isProvenOptimal()) context_->boundsUnsettled.store(true, std::memory_order_relaxed);
}

bool PolledClp::abandonedByStop() {
  PollState polls;
  if (!pollRunNow(*context_, polls)) return false;
  keepShapedBasis();
  getModelPtr()->setProblemStatus(4);
  return true;
}

void PolledClp::keepShapedBasis() {
  const int columns = getNumCols();
  const int rows = getNumRows();
  const std::unique_ptr<CoinWarmStart> current(getWarmStart());
  const auto* basis = dynamic_cast<const CoinWarmStartBasis*>(current.get());
  if (basis != nullptr && basis->getNumStructural() == columns && basis->getNumArtificial() == rows) return;
  CoinWarmStartBasis slack;
  slack.setSize(columns, rows);
  const double* lower = getColLower();
  const double* upper = getColUpper();
  const double infinity = getInfinity();
  for (int j = 0; j < columns; ++j) {
    if (lower[j] > -infinity) {
      slack.setStructStatus(j, CoinWarmStartBasis::atLowerBound);
    } else if (upper[j] < infinity) {
      slack.setStructStatus(j, CoinWarmStartBasis::atUpperBound);
    } else {
      slack.setStructStatus(j, CoinWarmStartBasis::isFree);
    }
  }
  for (int i = 0; i < rows; ++i) slack.setArtifStatus(i, CoinWarmStartBasis::basic);
  setWarmStart(&slack);
}

}  // namespace vorlan::mipsolver
