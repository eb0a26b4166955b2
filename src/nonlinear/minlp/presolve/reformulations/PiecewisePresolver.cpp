// The piecewise presolver and the piecewise-linear function operations it
// uses.
#include "nonlinear/minlp/presolve/reformulations/PiecewisePresolver.h"

#include <cmath>
#include <memory>
#include <utility>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/minlp/tightening/DualTighteningStructure.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/reformulations/MinMaxAbsPresolver.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

// Rewrites f so that its points start at lo and end at hi. The caller must ensure lo <= hi and
// that both lie within f's breakpoints. The new points go to separate vectors because evaluate
// still reads the old ones.
void restrictToDomain(PiecewiseLinearFunction& f, double lo, double hi) {
  const std::size_t n = f.breakpoints.size();
  std::vector<double> breakpoints;
  std::vector<double> values;
  if (lo == hi) {
    const double v = f.evaluate(lo);
    // Two equal points keep the size at two, and presolveRelation takes them as the sign of a
    // fixed argument.
    breakpoints = {lo, lo};
    values = {v, v};
  } else {
    // At lo, the value after a jump there, which is f(lo).
    breakpoints.push_back(lo);
    values.push_back(f.evaluate(lo));
    for (std::size_t k = 0; k < n; ++k) {
      if (lo < f.breakpoints[k] && f.breakpoints[k] < hi) {
        breakpoints.push_back(f.breakpoints[k]);
        values.push_back(f.values[k]);
      }
    }
    // At hi, every point of a jump there: the segment before it ends at
    // the value before the jump.
    bool atHi = false;
    // With points (0,0), (2,4), (2,6), (5,9) and hi = 2, both points at 2 are kept, so the first
    // segment keeps slope 2. evaluate(2) alone would give one value and lose the jump.
    for (std::size_t k = 0; k < n; ++k) {
      if (f.breakpoints[k] == hi) {
        breakpoints.push_back(hi);
        values.push_back(f.values[k]);
        atHi = true;
      }
    }
    if (!atHi) {
      breakpoints.push_back(hi);
      values.push_back(f.evaluate(hi));
    }
  }
  f.breakpoints = std::move(breakpoints);
  f.values = std::move(values);
  f.shapeAnalyzed = false;
  f.computeSlopes();
}

// Merges neighbouring segments of equal slope; the two end points stay. Points (0,0), (1,2),
// (2,4), (3,5) have slopes 2, 2, 1, so only (1,2) goes.
void removeRedundantBreakpoints(PiecewiseLinearFunction& f) {
  const std::size_t n = f.breakpoints.size();
  if (n <= 2) return;
  if (!f.slopesReady) f.computeSlopes();
  std::vector<double> breakpoints{f.breakpoints.front()};
  std::vector<double> values{f.values.front()};
  double current = f.slopes.front();
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double slope = f.slopes[k];
    // The first test keeps the second point of a jump whatever the slopes are. Slopes are compared
    // exactly, so a point between slopes that differ by rounding stays.
    if (f.breakpoints[k] == breakpoints.back() || slope != current) {
      breakpoints.push_back(f.breakpoints[k]);
      values.push_back(f.values[k]);
      current = slope;
    }
  }
  breakpoints.push_back(f.breakpoints.back());
  values.push_back(f.values.back());
  f.breakpoints = std::move(breakpoints);
  f.values = std::move(values);
  f.shapeAnalyzed = false;
  f.computeSlopes();
}

// Sets the shape flags from the slopes of the segments that overlap the open interval (lo, hi).
// All flags start true and are only ever cleared.
void analyzeShape(PiecewiseLinearFunction& f, double lo, double hi) {
  if (!f.slopesReady) f.computeSlopes();
  f.shapeAnalyzed = true;
  f.linearOnDomain = true;
  f.nondecreasingOnDomain = true;
  f.nonincreasingOnDomain = true;
  f.convexOnDomain = true;
  f.concaveOnDomain = true;
  double current = 0.0;
  for (std::size_t k = 1; k < f.breakpoints.size(); ++k) {
    const double left = f.breakpoints[k - 1];
    const double right = f.breakpoints[k];
    // This also skips a jump located exactly at lo or hi, so the flags can say convex although f
    // jumps at its end.
    if (lo >= right || hi <= left) continue;
    const double d = f.slopes[k - 1];
    if (right == left) {
      f.linearOnDomain = f.nondecreasingOnDomain = f.nonincreasingOnDomain = false;
      f.convexOnDomain = f.concaveOnDomain = false;
      return;
    }
    if (left <= lo && lo < right) {
      current = d;
    } else if (d != current) {
      f.linearOnDomain = false;
      // Slopes 1, 3, 2 clear concave at the 3 and convex at the 2.
      if (current > d) {
        f.convexOnDomain = false;
      } else {
        f.concaveOnDomain = false;
      }
      current = d;
    }
    if (d > 0.0) f.nonincreasingOnDomain = false;
    if (d < 0.0) f.nondecreasingOnDomain = false;
  }
}

// Looks at all points, including a jump at the domain's end that analyzeShape passes over.
bool hasJump(const PiecewiseLinearFunction& f) {
  for (std::size_t k = 1; k < f.breakpoints.size(); ++k) {
    if (f.breakpoints[k] == f.breakpoints[k - 1]) return true;
  }
  return false;
}

void PiecewisePresolver::apply(Presolver& presolver, int) {
  // One refresh serves the whole loop. Rows added on the way hold only the argument and result of
  // the relation they replace, and a result is relaxed only if it occurs in a single relation, so
  // its row lists still hold.
  presolver.refreshIndexes();
  for (std::uint64_t k = 0; k < presolver.model.piecewiseRelations.size(); ++k) {
    if (!presolver.model.domain.consistent) return;
    presolveRelation(presolver, k);
  }
}

void PiecewisePresolver::presolveRelation(Presolver& presolver, std::uint64_t index) {
  FactoredModel& model = presolver.model;
  FactoredDomain& d = model.domain;
  PiecewiseRelation& r = model.piecewiseRelations[index];
  if (r.argument == kDeletedIndex || r.result == kDeletedIndex || r.breakpoints.size() < 2) return;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  // f is defined on its breakpoint range only.
  d.tighten(x, r.breakpoints.front(), r.breakpoints.back());
  if (!d.consistent) return;
  const double lo = d.lowerBounds[x];
  const double hi = d.upperBounds[x];
  // Written as a negation so that a NaN bound also leaves the relation alone.
  if (!(lo >= r.breakpoints.front() && hi <= r.breakpoints.back() && lo <= hi)) return;
  const bool changed = lo != r.breakpoints.front() || hi != r.breakpoints.back();
  const std::size_t before = r.breakpoints.size();
  restrictToDomain(r, lo, hi);
  removeRedundantBreakpoints(r);
  const bool simplified = changed || r.breakpoints.size() != before;
  if (r.breakpoints.size() > 2) {
    analyzeShape(r, lo, hi);
    // The postsolve moves y back onto f(x), which would break any other relation that holds y.
    const bool single = y < model.relationOccurrences.size() && model.relationOccurrences[y].size() == 1;
    if (single && !d.integer[y] && !hasJump(r)) {
      const std::uint16_t code = lockCode(model, y);
      const DoubleInterval range = r.computeRange(lo, hi);
      // For a convex f, y can only move down to f(x), so only its lower bound is at risk. With y
      // >= 0 and a range starting at -2, the relaxation would admit an x whose f(x) y cannot take.
      if ((code == VariableLockAnalysis::kLockedUp && r.convexOnDomain && range.lo >= d.lowerBounds[y]) ||
          (code == VariableLockAnalysis::kLockedDown && r.concaveOnDomain && d.upperBounds[y] >= range.hi)) {
        relaxToSegments(presolver, r);
        return;
      }
    }
    // A function rewritten in place counts, so that the round goes on.
    if (simplified) ++reductions;
    return;
  }
  if (r.breakpoints[0] != r.breakpoints[1]) {
    const double e = r.slopes[0];
    // y = y0 + e (x - x0).
    model.addLinearEq2(1.0, y, -e, x, -(r.values[0] - e * r.breakpoints[0]));
    presolver.linearEqualityIndexValid = false;
  } else {
    // x is fixed: so is y.
    d.tighten(y, r.values[1], r.values[1]);
  }
  presolver.relationIndexValid = false;
  // The slot is emptied, not erased, so the positions of the other relations stay valid during the
  // loop in apply.
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  ++reductions;
}

// Replaces y = f(x) by one row or bound per segment. This is exact up to the move of y because a
// convex f is the maximum of its segment lines, and a concave f the minimum.
void PiecewisePresolver::relaxToSegments(Presolver& presolver, PiecewiseRelation& r) {
  FactoredModel& model = presolver.model;
  FactoredDomain& d = model.domain;
  const std::uint64_t x = r.argument;
  const std::uint64_t y = r.result;
  const bool convex = r.convexOnDomain;
  const double s = convex ? 1.0 : -1.0;
  if (!r.slopesReady) r.computeSlopes();
  // The record must be built before the argument and result are overwritten below.
  presolver.postsolve.push(std::make_unique<PivotPiecewise>(r));
  markDetermined(presolver, y);
  const double lo = d.lowerBounds[x];
  const double hi = d.upperBounds[x];
  for (std::size_t k = 0; k + 1 < r.breakpoints.size(); ++k) {
    if (r.breakpoints[k + 1] <= lo || r.breakpoints[k] >= hi) continue;
    const double slope = r.slopes[k];
    // Points (0,0), (2,2), (3,5) give y >= x and y >= 3x - 4; at x = 1 the larger is 1, which is
    // f(1).
    const double b = r.values[k + 1] - slope * r.breakpoints[k + 1];
    if (slope != 0.0) {
      // convex: y >= slope x + b; concave: y <= slope x + b.
      model.addLinearIneq2(-s, y, s * slope, x, s * b);
      presolver.linearInequalityIndexValid = false;
    } else if (convex) {
      // A flat segment of a convex f is its minimum, so this bound cuts off no value of f.
      d.tightenLower(y, b);
    } else {
      d.tightenUpper(y, b);
    }
  }
  presolver.relationIndexValid = false;
  r.argument = kDeletedIndex;
  r.result = kDeletedIndex;
  ++reductions;
}

}  // namespace vorlan
