#include "algorithms/mipsolver/PolledClp.h"

#include <ClpSimplex.hpp>
#include <CoinError.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinWarmStartBasis.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/RunContext.h"

namespace vorlan::mipsolver {

OsiSolverInterface* PolledClp::clone(bool copyData) const {
  return copyData ? new PolledClp(*this) : new PolledClp(*context_);
}

namespace {

// What a solve's reduced costs under the dual tolerance leave open: each
// column or row whose cost has the improving sign (CLP took it for zero)
// times the range it can still move over that way, summed, and the cost
// of the largest such term.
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

// A move no longer than the rounding of the value it moves is none: in
// the LP that checks a point of min -x0 - 68187 iif(1844103 x2 !=
// 262521693 x3, -1549400 x0, 1549400 x3), its integers fixed, a row whose
// activity, summed from terms near 2.96, stood 2.8e-14 inside its side
// was priced by a dual of 6.3e8: an objective of 1.8e-5 read as left open
// past the slop allowed at an objective near 0 (its terms of 1e11
// cancelling), and the run's bounds were unsettled where no pivot had
// been refused (price-chains seed 1600015).
constexpr double kRounding = 0x1p-44;

// Calls `move(cost, room)` for each nonbasic column and row whose cost
// has the improving sign, with the range it can still move over that
// way, past the rounding of the value it moves; with `atBoundsOnly`, only
// for those at one of their bounds (not the superbasic values a
// heuristic's point leaves). A row moves as its activity does, priced by its dual: within its
// own sides and the activities its columns' bounds allow (z - t1 <= 0,
// with t1 up to 3.6e7, left at 0 with a dual of 1.5e-7 of the wrong sign,
// held the LP 5.2 short of its optimum 721).
bool atABound(ClpSimplex::Status status) {
  return status == ClpSimplex::atLowerBound || status == ClpSimplex::atUpperBound || status == ClpSimplex::isFixed;
}

template <class Move>
void forEachImprovingMove(OsiClpSolverInterface& lp, bool atBoundsOnly, Move&& move) {
  const double* x = lp.getColSolution();
  const double* d = lp.getReducedCost();
  const double* y = lp.getRowPrice();
  const double* activity = lp.getRowActivity();
  if (x == nullptr || d == nullptr || y == nullptr || activity == nullptr) return;
  ClpSimplex& clp = *lp.getModelPtr();
  const double sense = lp.getObjSense();
  const double* lower = lp.getColLower();
  const double* upper = lp.getColUpper();
  for (int j = 0; j < lp.getNumCols(); ++j) {
    // A basic column's cost is zero but for the rounding.
    if (clp.getColumnStatus(j) == ClpSimplex::basic) continue;
    if (atBoundsOnly && !atABound(clp.getColumnStatus(j))) continue;
    // Minimisation form: a negative cost improves upward.
    const double c = sense * d[j];
    if (c == 0.0) continue;
    const double end = c < 0.0 ? upper[j] : lower[j];
    const double room = c < 0.0 ? end - x[j] : x[j] - end;
    if (!(room > kRounding * std::max(std::fabs(x[j]), std::fabs(end))) || !(room < kOpenRange)) continue;
    move(std::fabs(c), room);
  }
  const CoinPackedMatrix* rows = nullptr;
  for (int i = 0; i < lp.getNumRows(); ++i) {
    if (clp.getRowStatus(i) == ClpSimplex::basic) continue;
    if (atBoundsOnly && !atABound(clp.getRowStatus(i))) continue;
    // The objective moves by the dual times the activity's move.
    const double c = sense * y[i];
    if (c == 0.0) continue;
    if (rows == nullptr) rows = lp.getMatrixByRow();
    if (rows == nullptr) return;
    const CoinShallowPackedVector row = rows->getVector(i);
    double reach = 0.0;
    double magnitude = 0.0;
    for (int k = 0; k < row.getNumElements(); ++k) {
      const double a = row.getElements()[k];
      const int j = row.getIndices()[k];
      // The activity's reach that way from its columns' bounds.
      const double end = (a > 0.0) == (c < 0.0) ? upper[j] : lower[j];
      reach += a * end;
      magnitude += std::fabs(a * x[j]);
    }
    const double side = c < 0.0 ? lp.getRowUpper()[i] : lp.getRowLower()[i];
    const double end = c < 0.0 ? std::min(side, reach) : std::max(side, reach);
    const double room = c < 0.0 ? end - activity[i] : activity[i] - end;
    if (!(room > kRounding * (magnitude + std::fabs(end))) || !(room < kOpenRange)) continue;
    move(std::fabs(c), room);
  }
}

DualSlop dualSlopOf(OsiClpSolverInterface& lp, double largestCost) {
  DualSlop slop;
  double largestTerm = 0.0;
  forEachImprovingMove(lp, false, [&](double cost, double room) {
    if (cost > largestCost) return;
    const double term = cost * room;
    slop.total += term;
    if (term > largestTerm) {
      largestTerm = term;
      slop.largestTermCost = cost;
    }
  });
  return slop;
}

// The largest objective move a column or row CLP left nonbasic with a
// cost past those taken for zero, of the improving sign, could still
// make. Any such term means the solve stopped short of the optimum,
// whatever CLP reports.
double stalledTermOf(OsiClpSolverInterface& lp, double largestCost) {
  double largest = 0.0;
  forEachImprovingMove(lp, true, [&](double cost, double room) {
    if (cost > largestCost) largest = std::max(largest, cost * room);
  });
  return largest;
}

// A row's activity at `x`, summed in long doubles.
double activityAt(const CoinShallowPackedVector& row, const double* x) {
  long double activity = 0.0L;
  for (int k = 0; k < row.getNumElements(); ++k) {
    activity += static_cast<long double>(row.getElements()[k]) * x[row.getIndices()[k]];
  }
  return static_cast<double>(activity);
}

// Whether the solver's answer meets the optimality test of an unscaled
// solve at its tolerances: each column and row within the primal
// tolerance of its bounds, as the point and the rows give them, and no
// nonbasic column or row priced to improve past the dual tolerance that
// is not at the end it moves to. A scaled solve holds its tolerances in
// the scaled units; an answer that meets this holds them in the model's.
bool meetsUnscaledTolerances(OsiClpSolverInterface& lp) {
  const double* x = lp.getColSolution();
  const double* d = lp.getReducedCost();
  const double* y = lp.getRowPrice();
  const CoinPackedMatrix* rows = lp.getMatrixByRow();
  if (x == nullptr || d == nullptr || y == nullptr || rows == nullptr) return false;
  ClpSimplex& clp = *lp.getModelPtr();
  const double primal = clp.primalTolerance();
  const double dual = clp.dualTolerance();
  const double sense = lp.getObjSense();
  // Whether a value in [lower, upper] up to the primal tolerance, priced
  // by `cost` (minimisation form), has no room the way the cost improves.
  const auto holds = [&](double value, double lower, double upper, double cost, bool basic) {
    if (!(value >= lower - primal) || !(value <= upper + primal)) return false;
    if (basic) return true;
    if (cost < -dual && value < upper - primal) return false;
    return !(cost > dual && value > lower + primal);
  };
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const bool basic = clp.getColumnStatus(j) == ClpSimplex::basic;
    if (!holds(x[j], lp.getColLower()[j], lp.getColUpper()[j], sense * d[j], basic)) return false;
  }
  for (int i = 0; i < lp.getNumRows(); ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    const bool basic = clp.getRowStatus(i) == ClpSimplex::basic;
    if (!holds(activityAt(row, x), lp.getRowLower()[i], lp.getRowUpper()[i], sense * y[i], basic)) {
      return false;
    }
  }
  return true;
}

// A violation within this many roundings of the magnitudes a row's terms
// (or a column's bound) reach is one the doubles cannot decide.
constexpr double kUndecidedRoundings = 16.0 * 0x1p-52;

// Whether every row and column bound the solver's point misses, it misses
// by no more than the rounding of the values it reaches: an infeasibility
// read off such a point rests on the last bits of its sums, not on the
// rows. Unscaled, under a primal tolerance of 9.7e-10 beside rows of
// 9.8e8 x1, the root after probing ended infeasible by 1.2e-7 on one row
// whose terms reach 2e9 (their last bit is 2.4e-7); a scaled re-solve
// called it infeasible too, and the search ended "optimal" at -1.8e9
// where -2.36e9 is feasible (price-chains seed 2567757).
bool infeasibleOnlyByRounding(OsiClpSolverInterface& lp) {
  const double* x = lp.getColSolution();
  const CoinPackedMatrix* rows = lp.getMatrixByRow();
  if (x == nullptr || rows == nullptr) return false;
  const double* lower = lp.getColLower();
  const double* upper = lp.getColUpper();
  bool missed = false;
  const auto within = [&](double value, double low, double high, double magnitude) {
    const double miss = std::max(low - value, value - high);
    if (!(miss > 0.0)) return true;
    missed = true;
    return miss <= kUndecidedRoundings * magnitude;
  };
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const double bound = x[j] < lower[j] ? lower[j] : upper[j];
    if (!within(x[j], lower[j], upper[j], std::max(std::fabs(x[j]), std::fabs(bound)))) return false;
  }
  for (int i = 0; i < lp.getNumRows(); ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    double magnitude = 0.0;
    for (int k = 0; k < row.getNumElements(); ++k) magnitude += std::fabs(row.getElements()[k] * x[row.getIndices()[k]]);
    const double value = activityAt(row, x);
    const double side = value < lp.getRowLower()[i] ? lp.getRowLower()[i] : lp.getRowUpper()[i];
    if (!within(value, lp.getRowLower()[i], lp.getRowUpper()[i], magnitude + std::fabs(side))) return false;
  }
  return missed;
}

// A lower bound of cost'x over the LP's rows and box that holds in any
// rounding, from row multipliers `y` (minimisation form): each row times
// its multiplier is at least the multiplier times the side its sign
// bounds, so cost'x >= (cost - A'y)'x + y'side over the box. Products and
// sums run in long doubles, each term's rounding bounded by a share of the
// magnitudes summed, and the bound is lowered by the whole. Without
// `cost` (all zero), a bound above 0 proves the rows infeasible. -inf
// where a side the multipliers need is infinite, or a column the reduced
// costs price towards an open end.
long double lagrangeanLeast(const OsiClpSolverInterface& lp, const double* y, const double* cost, double sense) {
  constexpr long double kNone = -std::numeric_limits<long double>::infinity();
  const CoinPackedMatrix* byColumn = lp.getMatrixByCol();
  if (byColumn == nullptr) return kNone;
  const int rows = lp.getNumRows();
  const double infinity = lp.getInfinity();
  // The relative rounding of a long double sum of `terms` products.
  const auto rounding = [](int terms) { return static_cast<long double>(terms + 4) * 0x1p-63L; };
  long double bound = 0.0L;
  long double size = 0.0L;
  int used = 0;
  for (int i = 0; i < rows; ++i) {
    if (y[i] == 0.0) continue;
    if (!std::isfinite(y[i])) return kNone;
    const double side = y[i] > 0.0 ? lp.getRowLower()[i] : lp.getRowUpper()[i];
    if (!(std::fabs(side) < infinity)) return kNone;
    const long double term = static_cast<long double>(y[i]) * side;
    bound += term;
    size += std::fabs(term);
    ++used;
  }
  long double roundings = rounding(used) * size;
  size = 0.0L;
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const CoinShallowPackedVector column = byColumn->getVector(j);
    long double d = cost == nullptr ? 0.0L : static_cast<long double>(sense * cost[j]);
    long double magnitude = std::fabs(d);
    for (int k = 0; k < column.getNumElements(); ++k) {
      const long double term = static_cast<long double>(y[column.getIndices()[k]]) * column.getElements()[k];
      d -= term;
      magnitude += std::fabs(term);
    }
    if (magnitude == 0.0L) continue;
    // The reduced cost lies within [d - e, d + e]; the least of it times
    // the column over its box is at one of the corners.
    const long double e = rounding(column.getNumElements() + 1) * magnitude;
    const double lower = lp.getColLower()[j];
    const double upper = lp.getColUpper()[j];
    if (!(std::fabs(lower) < infinity) && d + e > 0.0L) return kNone;
    if (!(std::fabs(upper) < infinity) && d - e < 0.0L) return kNone;
    long double corner = std::numeric_limits<long double>::infinity();
    for (const long double slope : {d - e, d + e}) {
      for (const double end : {lower, upper}) {
        if (std::fabs(end) < infinity) corner = std::min(corner, slope * end);
      }
    }
    if (!std::isfinite(corner)) return kNone;
    bound += corner;
    size += std::fabs(corner);
  }
  roundings += rounding(lp.getNumCols()) * size;
  return bound - roundings;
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

// An integer column of a point within this of its fixing is one CBC may
// have taken for integral (its integrality tolerance is at most 1e-6).
constexpr double kTakenForIntegral = 1e-5;
// How many primal tolerances a point may miss its rows and bounds by, per
// unit of a row's largest coefficient (or of a column's largest bound),
// and still be one a scaled simplex answered.
constexpr double kPlausibleMisses = 10.0;
// A rounding that moves the objective by less than this share of its
// magnitude (at least 1) loses nothing a claim reads.
constexpr double kRoundingLossShare = 1e-9;
// How many of an infeasible basis's violated rows are tried for a ray.
constexpr std::size_t kRaysTried = 4;

// c'x over the solver's costs, without the objective's constant.
double linearObjectiveAt(const OsiClpSolverInterface& lp, const double* x) {
  const double* c = lp.getObjCoefficients();
  long double sum = 0.0L;
  for (int j = 0; j < lp.getNumCols(); ++j) {
    if (c[j] != 0.0) sum += static_cast<long double>(c[j]) * x[j];
  }
  return static_cast<double>(sum);
}

}  // namespace

void PolledClp::initialSolve() {
  if (abandonedByStop()) return;
  const RoundingCheck check = roundingCheckOf();
  OsiClpSolverInterface::initialSolve();
  settleStalledOptimum();
  settleDualSlop();
  settleRoundingCheck(check);
}

// The nodes' re-solves are left as CLP ends them. Settled there too, the
// slop of one node's LP moved its objective from 0.7065 to -0.1144 at a
// tolerance of 1.18e-9, and with the local search's 0.5 as incumbent CBC
// then closed the node of the optimum 1.5 of max(min(...), ...) + 1.5 b2
// over multiples near 1e7 to 9e7 (price-chains seed 1101467, 4 runs in 6);
// restoring the tolerance after the re-solve did not keep it.
void PolledClp::resolve() {
  if (abandonedByStop()) return;
  const RoundingCheck check = roundingCheckOf();
  OsiClpSolverInterface::resolve();
  settleStalledOptimum();
  settleRoundingCheck(check);
}

PolledClp::RoundingCheck PolledClp::roundingCheckOf() const {
  RoundingCheck check;
  const double* x = getColSolution();
  if (x == nullptr) return check;
  const double* lower = getColLower();
  const double* upper = getColUpper();
  // A point's miss of its rows and bounds, per unit of the row's largest
  // coefficient (or of the column's largest bound), that a simplex run
  // at the solver's primal tolerance, scaled, may still have answered.
  const double plausibleMiss = kPlausibleMisses * getModelPtr()->primalTolerance();
  // The integer columns first: on a node's solve the first one a branch
  // has not fixed ends the test.
  bool integers = false;
  for (int j = 0; j < getNumCols(); ++j) {
    if (!isInteger(j)) continue;
    integers = true;
    if (lower[j] != upper[j] || lower[j] != std::nearbyint(lower[j])) return check;
    if (!(std::fabs(x[j] - lower[j]) <= kTakenForIntegral)) return check;
  }
  bool continuous = false;
  for (int j = 0; j < getNumCols(); ++j) {
    if (isInteger(j)) continue;
    const double reach = plausibleMiss * std::max(1.0, std::max(std::fabs(lower[j]), std::fabs(upper[j])));
    if (!(x[j] >= lower[j] - reach) || !(x[j] <= upper[j] + reach)) return check;
    if (lower[j] != upper[j]) continuous = true;
  }
  // CBC's check solves the continuous columns again; without one, a node
  // whose branches fixed every integer is no check.
  if (!integers || !continuous) return check;
  // Only a point the relaxation could have answered is one CBC took for
  // integral: a solver's point left by an infeasible solve, or the
  // columns' bounds of one never solved, is none (a node of fixed
  // integers solved from it reads as a check that failed).
  const CoinPackedMatrix* rows = getMatrixByRow();
  if (rows == nullptr) return check;
  for (int i = 0; i < getNumRows(); ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    double largest = 1.0;
    for (int k = 0; k < row.getNumElements(); ++k) largest = std::max(largest, std::fabs(row.getElements()[k]));
    const double reach = plausibleMiss * largest;
    const double value = activityAt(row, x);
    if (!(value >= getRowLower()[i] - reach) || !(value <= getRowUpper()[i] + reach)) return check;
  }
  check.active = true;
  check.objective = linearObjectiveAt(*this, x);
  return check;
}

void PolledClp::settleRoundingCheck(const RoundingCheck& check) {
  if (!check.active || context_->stopping()) return;
  const double sense = getObjSense();
  // The point's value as the solver states its objective (CBC's bounds
  // are read the same way), in minimisation form.
  double constant = -getModelPtr()->objectiveOffset();
  if (isProvenOptimal()) {
    const double* x = getColSolution();
    const double rounded = linearObjectiveAt(*this, x);
    constant = getObjValue() - rounded;
    const double loss = sense * (rounded - check.objective);
    if (!(loss > kRoundingLossShare * std::max(1.0, std::fabs(check.objective) + std::fabs(constant)))) return;
  } else if (!isProvenPrimalInfeasible()) {
    return;
  }
  noteRoundingShortfall(*context_, sense * (check.objective + constant));
}

void PolledClp::settleStalledOptimum() {
  ClpSimplex& clp = *getModelPtr();
  if (!(openingDualTolerance_ > 0.0)) openingDualTolerance_ = clp.dualTolerance();
  const double largestCost = kTakenForZero * openingDualTolerance_;
  const auto stalled = [&] {
    return stalledTermOf(*this, largestCost) > kSlopShare * std::max(1.0, std::fabs(getObjValue()));
  };
  // Scaled, CLP's answers stand as they are.
  if (clp.scalingFlag() != 0) return;
  const bool infeasible = isProvenPrimalInfeasible();
  if (!infeasible && !(isProvenOptimal() && stalled())) return;
  // Unscaled, a pivot on a column the rows hold at 2^-19 beside ones of
  // 1e2 is refused: the column is left at its bound with its cost, or a
  // point the rows allow (x0 = -3, x1 = 5.9992 under 1804710 x0 - 1260 x1
  // within a unit of its least) is not reached and the LP is taken for
  // infeasible. A scaled re-solve passes such pivots, and one more
  // unscaled from its basis holds the rows to the tolerances the claims
  // were judged at again.
  if (abandonedByStop()) return;
  const bool undecided = infeasible && infeasibleOnlyByRounding(*this);
  clp.scaling(3);
  setHintParam(OsiDoScale, true, OsiHintDo);
  OsiClpSolverInterface::resolve();
  const bool scaledInfeasible = isProvenPrimalInfeasible();
  const bool scaledHolds = isProvenOptimal() && meetsUnscaledTolerances(*this);
  clp.scaling(0);
  setHintParam(OsiDoScale, false, OsiHintDo);
  // The scaled optimum meets the unscaled tolerances: it is the answer.
  // Re-solved unscaled from its basis, the root of a max of iifs over
  // copies near 1.4e7 (z <= t1 with both at -13805820.17, beside CBC's
  // Gomory cuts of coefficients 1e-4 to 1.4e4) computed that basis 8.4e-7
  // off a row under a primal tolerance of 5.6e-9, refused the pivots that
  // would mend it and ended infeasible, where the scaled point misses no
  // row by more than 1.8e-11 (price-chains seed 1510636).
  if (scaledHolds) return;
  // Infeasible scaled too: the first answer stands, unless either point
  // misses the rows only by their rounding.
  if (infeasible && scaledInfeasible) {
    if (undecided || infeasibleOnlyByRounding(*this)) settleInfeasibilityByRounding();
    return;
  }
  if (abandonedByStop()) return;
  OsiClpSolverInterface::resolve();
  if (isProvenOptimal() && !stalled()) return;
  // Short of the LP's optimum, or infeasible where the scaled solve found
  // a point: nothing CBC proves from here on is trusted.
  if (isProvenOptimal() || isProvenPrimalInfeasible()) context_->boundsUnsettled.store(true, std::memory_order_relaxed);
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

void PolledClp::settleInfeasibilityByRounding() {
  const int rows = getNumRows();
  const int columns = getNumCols();
  const double* x = getColSolution();
  const double* activity = getRowActivity();
  const double* price = getRowPrice();
  ClpSimplex& clp = *getModelPtr();
  const auto unsettle = [&] { context_->boundsUnsettled.store(true, std::memory_order_relaxed); };
  // The dual simplex stopped at CBC's cutoff: the node is closed by its
  // bound, as every node of the run whose LP passes the cutoff is.
  const double sense = getObjSense();
  const double value = sense * getObjValue();
  double limit = 0.0;
  const bool hasLimit = getDblParam(OsiDualObjectiveLimit, limit) && std::fabs(limit) < getInfinity();
  if (hasLimit && sense == 1.0 && value >= limit) return;
  if (rows == 0 || x == nullptr || activity == nullptr || price == nullptr) return unsettle();
  // The dual simplex ends infeasible at a basic variable off its bounds
  // that no pivot can move: the row of the basis inverse at it is a ray
  // (of either sign, as the solver writes its slacks). The few most
  // violated are tried. Reading the basis inverse refactorizes, which
  // leaves the solver's status at "optimal": it is put back.
  const int status = clp.problemStatus();
  const int secondary = clp.secondaryStatus();
  std::vector<double> y(static_cast<std::size_t>(rows));
  bool proven = false;
  bool factorized = false;
  try {
    enableFactorization();
    factorized = true;
    std::vector<int> basics(static_cast<std::size_t>(rows));
    getBasics(basics.data());
    std::vector<std::pair<double, int>> missed;
    for (int k = 0; k < rows; ++k) {
      const int v = basics[static_cast<std::size_t>(k)];
      const bool column = v < columns;
      const double at = column ? x[v] : activity[v - columns];
      const double lower = column ? getColLower()[v] : getRowLower()[v - columns];
      const double upper = column ? getColUpper()[v] : getRowUpper()[v - columns];
      const double miss = std::max(lower - at, at - upper);
      if (miss > 0.0) missed.emplace_back(miss, k);
    }
    std::sort(missed.begin(), missed.end(), std::greater<>());
    if (missed.size() > kRaysTried) missed.resize(kRaysTried);
    for (std::size_t t = 0; t < missed.size() && !proven; ++t) {
      getBInvRow(missed[t].second, y.data());
      proven = lagrangeanLeast(*this, y.data(), nullptr, 1.0) > 0.0L;
      for (double& v : y) v = -v;
      proven = proven || lagrangeanLeast(*this, y.data(), nullptr, 1.0) > 0.0L;
    }
    disableFactorization();
  } catch (const CoinError&) {
    // A basis CLP cannot factorize here proves nothing.
    if (factorized) {
      try {
        disableFactorization();
      } catch (const CoinError&) {
      }
    }
    clp.setProblemStatus(status);
    clp.setSecondaryStatus(secondary);
    return unsettle();
  }
  clp.setProblemStatus(status);
  clp.setSecondaryStatus(secondary);
  if (proven) return;
  // No ray proves it: the point is as feasible as the doubles can tell.
  // The duals the dual simplex kept feasible bound the LP from below; where
  // that bound meets the point's value the point is the LP's optimum, and
  // the solve is answered so. Where it passes CBC's cutoff the node holds
  // nothing better than the incumbent either way.
  for (int i = 0; i < rows; ++i) y[static_cast<std::size_t>(i)] = sense * price[i];
  const long double least =
      lagrangeanLeast(*this, y.data(), getObjCoefficients(), sense) - sense * clp.objectiveOffset();
  if (least >= value - kSlopShare * std::max(1.0, std::fabs(value))) {
    clp.setProblemStatus(0);
    clp.setSecondaryStatus(0);
    return;
  }
  if (hasLimit && least > sense * limit) return;
  unsettle();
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
