// y = f(x) for a piecewise-linear f: evaluation, slopes and ranges,
// presolve reasoning, locks and the convex-hull relaxation.
//
// Interval ends are computed under the caller's rounding toward +infinity:
// an upper end is a plain expression, a lower end the negation of the same
// expression in negated operands. Products and reciprocals go through the
// DoubleInterval operations, which set their own rounding. This file is
// compiled with -frounding-math -ffp-contract=off so that the compiler
// keeps those negations and the order of every operation as written.
#include "nonlinear/factored/relations/PiecewiseRelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// p - q as an interval: [p - q rounded down, p - q rounded up].
DoubleInterval difference(double p, double q) noexcept { return {-(q - p), p - q}; }

// s + t as an interval for an interval s and a number t.
DoubleInterval shifted(DoubleInterval s, double t) noexcept { return {-((-s.lo) - t), s.hi + t}; }

// The crossing of the segment from (x0, y0) to (x1, y1), x0 < x1, with the
// level c, which lies between y0 and y1: x0 + (x1 - x0) (y0 - c) / (y0 - y1)
// rounded outward and kept inside [x0, x1]. Empty when undefined (NaN).
DoubleInterval crossing(double x0, double y0, double x1, double y1, double c) noexcept {
  DoubleInterval q = DoubleInterval::multiply(difference(y0, c), DoubleInterval::inverse(difference(y0, y1)));
  if (q.isEmpty()) return DoubleInterval::empty();
  q = {std::max(q.lo, 0.0), std::min(q.hi, 1.0)};
  const DoubleInterval p = DoubleInterval::multiply(difference(x1, x0), q);
  if (p.isEmpty()) return DoubleInterval::empty();
  const DoubleInterval r = shifted(p, x0);
  if (r.isEmpty()) return DoubleInterval::empty();
  return {std::max(r.lo, x0), std::min(r.hi, x1)};
}

struct Point {
  double x, y;
};

// The squared distance of two points.
double distance2(Point a, Point b) noexcept {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

void emptyRow(Relax2& row) noexcept { row.firstCoef = row.secondCoef = row.constant = 0.0; }

}  // namespace

PiecewiseLinearFunction::PiecewiseLinearFunction(std::vector<double> breakpoints, std::vector<double> values)
    : breakpoints(std::move(breakpoints)), values(std::move(values)) {
  computeSlopes();
}

bool PiecewiseLinearFunction::locate(double x, std::size_t& left, std::size_t& right) const noexcept {
  const std::size_t n = breakpoints.size();
  if (n == 0) return false;
  // The breakpoints strictly below x, counted without branches.
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) k += static_cast<std::size_t>(breakpoints[i] < x);
  if (k == n) return false;                   // above the last breakpoint
  if (k == 0 && breakpoints[0] > x) return false;  // below the first one
  // At a jump the value after it is taken.
  if (k + 1 < n && breakpoints[k + 1] == x) ++k;
  right = k;
  left = k > 0 ? k - 1 : 0;
  return true;
}

double PiecewiseLinearFunction::evaluate(double x) const noexcept {
  if (std::isnan(x) || std::isinf(x)) return x;
  std::size_t left = 0, right = 0;
  if (!locate(x, left, right)) return kNaN;
  const double a = breakpoints[left], b = breakpoints[right];
  if (x == b) return values[right];
  if (x == a) return values[left];
  const double fa = values[left], fb = values[right];
  return (fb - fa) * (x - a) / (b - a) + fa;
}

DoubleInterval PiecewiseLinearFunction::enclose(double x) const noexcept {
  if (std::isnan(x) || std::isinf(x)) return {x, x};
  std::size_t left = 0, right = 0;
  if (!locate(x, left, right)) return {kNaN, kNaN};
  const double a = breakpoints[left], b = breakpoints[right];
  if (x == b) return {values[right], values[right]};
  if (x == a) return {values[left], values[left]};
  const double fa = values[left], fb = values[right];
  // The same operations as evaluate, each enclosed.
  DoubleInterval p = DoubleInterval::multiply(difference(fb, fa), difference(x, a));
  p = DoubleInterval::multiply(p, DoubleInterval::inverse(difference(b, a)));
  if (p.isEmpty()) return {kNaN, kNaN};
  const DoubleInterval r = shifted(p, fa);
  // f stays between the values at the segment's ends.
  return {std::max(r.lo, std::min(fa, fb)), std::min(r.hi, std::max(fa, fb))};
}

void PiecewiseLinearFunction::computeSlopes() {
  const std::size_t n = breakpoints.size();
  slopes.assign(n > 0 ? n - 1 : 0, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double dv = values[i + 1] - values[i];
    if (breakpoints[i + 1] != breakpoints[i]) {
      slopes[i] = dv / (breakpoints[i + 1] - breakpoints[i]);
    } else if (values[i + 1] < values[i]) {
      slopes[i] = kInf;
    } else if (values[i + 1] > values[i]) {
      slopes[i] = -kInf;
    } else {
      slopes[i] = 0.0;
    }
  }
  slopesReady = true;
}

namespace {

// The range of f over [lo, hi] from the enclosures of f(lo) and f(hi) and
// the values of the breakpoints inside.
template <class EndValue>
DoubleInterval rangeOver(const std::vector<double>& breakpoints, const std::vector<double>& values, double lo,
                         double hi, EndValue endValue) noexcept {
  DoubleInterval range{kInf, -kInf};
  const auto enter = [&range](DoubleInterval v) {
    if (std::isnan(v.lo) || std::isnan(v.hi)) return;
    range.lo = std::min(range.lo, v.lo);
    range.hi = std::max(range.hi, v.hi);
  };
  enter(endValue(lo));
  enter(endValue(hi));
  const std::size_t n = breakpoints.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double b = breakpoints[i];
    if (!(lo <= b && b <= hi)) continue;
    // f(lo) already holds the value after a jump at lo.
    if (b == lo && i + 1 < n && breakpoints[i + 1] == lo) continue;
    enter({values[i], values[i]});
  }
  return range;
}

}  // namespace

DoubleInterval PiecewiseLinearFunction::computeRange(double lo, double hi) const noexcept {
  return rangeOver(breakpoints, values, lo, hi, [this](double x) {
    const double v = evaluate(x);
    return DoubleInterval{v, v};
  });
}

DoubleInterval PiecewiseLinearFunction::computeEnclosingRange(double lo, double hi) const noexcept {
  return rangeOver(breakpoints, values, lo, hi, [this](double x) { return enclose(x); });
}

PiecewiseRelation::PiecewiseRelation(std::uint64_t result, std::uint64_t argument, std::vector<double> breakpoints,
                                     std::vector<double> values)
    : PresolvableBinaryConstraint(argument, result),
      PiecewiseLinearFunction(std::move(breakpoints), std::move(values)) {}

void PiecewiseRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain&) {
  if (variable == result) point[result] = PiecewiseLinearFunction::evaluate(point[argument]);
}

void PiecewiseRelation::inferIntegrality(FactoredDomain& domain) {
  if (!domain.integer[argument]) return;
  for (const double b : breakpoints) {
    if (!isIntegerValue(b)) return;
  }
  for (const double v : values) {
    if (!isIntegerValue(v)) return;
  }
  for (std::size_t i = 0; i + 1 < breakpoints.size(); ++i) {
    if (breakpoints[i + 1] == breakpoints[i]) continue;
    if (!isIntegerValue((values[i + 1] - values[i]) / (breakpoints[i + 1] - breakpoints[i]))) return;
  }
  domain.integer[result] = true;
}

void PiecewiseRelation::tightenBounds(FactoredDomain& domain) {
  const std::size_t n = breakpoints.size();
  if (n == 0) return;
  const std::uint64_t x = argument, y = result;

  domain.tighten(x, breakpoints.front(), breakpoints.back());
  if (!domain.consistent) return;

  const double lo = domain.lowerBounds[x], hi = domain.upperBounds[x];
  if (!std::isnan(lo) && !std::isnan(hi)) {
    const DoubleInterval range = computeEnclosingRange(lo, hi);
    domain.tighten(y, range.lo, range.hi);
    if (!domain.consistent) return;
  }

  const double ly = domain.lowerBounds[y], uy = domain.upperBounds[y];
  if (std::isnan(ly) || std::isnan(uy)) return;
  const auto within = [ly, uy](double v) { return ly <= v && v <= uy; };
  double plo = kInf, phi = -kInf;
  const auto add = [&](double v) {
    plo = std::min(plo, v);
    phi = std::max(phi, v);
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double x0 = breakpoints[i], x1 = breakpoints[i + 1];
    if (!(x0 < x1)) continue;  // vertical segment
    const double y0 = values[i], y1 = values[i + 1];
    const auto addCrossing = [&](double c) {
      const DoubleInterval r = crossing(x0, y0, x1, y1, c);
      if (r.isEmpty()) {
        // Undefined arithmetic: the whole segment.
        add(x0);
        add(x1);
      } else {
        add(r.lo);
        add(r.hi);
      }
    };
    if (within(y0)) {
      add(x0);
      if (within(y1)) {
        add(x1);
      } else {
        addCrossing(y1 > uy ? uy : ly);
      }
    } else if (y0 < ly) {
      if (within(y1)) {
        addCrossing(ly);
        add(x1);
      } else if (y1 > uy) {
        addCrossing(ly);
        addCrossing(uy);
      }
    } else if (y0 > uy) {
      if (within(y1)) {
        addCrossing(uy);
        add(x1);
      } else if (y1 < ly) {
        addCrossing(uy);
        addCrossing(ly);
      }
    }
  }
  // A breakpoint whose only segments are vertical (a single breakpoint, or
  // jumps only) is still a point of the graph.
  for (std::size_t i = 0; i < n; ++i) {
    if (within(values[i])) add(breakpoints[i]);
  }
  domain.tighten(x, plo, phi);
}

void PiecewiseRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) {
  const std::uint64_t x = argument, y = result;
  const std::uint16_t cy = tracker.codes[y];
  const std::uint16_t cx = tracker.codes[x];
  const auto markAll = [&] {
    tracker.markBoth(y);
    tracker.markBoth(x);
  };
  // The lock `code` of one variable passed on to `other`; false when
  // everything got locked.
  const auto passOn = [&](std::uint16_t code, std::uint64_t other) {
    if (code == DirectionTracker::kLockedBoth) {
      markAll();
      return false;
    }
    if (code == DirectionTracker::kNoLock) return true;
    const bool up = code == DirectionTracker::kLockedUp;
    const bool same = up ? nonincreasingOnDomain : nondecreasingOnDomain;
    const bool opposite = up ? nondecreasingOnDomain : nonincreasingOnDomain;
    if (same) {
      tracker.impose(other, DirectionTracker::kLockedDown);
    } else if (opposite) {
      tracker.impose(other, DirectionTracker::kLockedUp);
    } else {
      markAll();
      return false;
    }
    return true;
  };
  if (!passOn(cy, x)) return;
  if (!passOn(cx, y)) return;
  if ((cy == DirectionTracker::kLockedDown && (permissions & 2) == 0) ||
      (cy == DirectionTracker::kLockedUp && (permissions & 1) == 0)) {
    markAll();
  }
}

std::uint64_t PiecewiseRelation::relaxationRowCount(const RelaxationRowLists& rows) noexcept {
  const std::int32_t cuts = rows.parameters != nullptr ? rows.parameters->convexityCuts : NlpParameters{}.convexityCuts;
  return cuts > 0 ? static_cast<std::uint64_t>(cuts) : 0;
}

void PiecewiseRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  rows.reserveBoundRelax2(relaxationRowCount(rows));
}

void PiecewiseRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  const std::uint64_t k = relaxationRowCount(rows);
  const std::uint64_t start = rows.boundRelax2Count;
  for (std::uint64_t i = 0; i < k; ++i) {
    Relax2& row = rows.boundRelax2[start + i];
    row.firstVar = argument;
    row.secondVar = result;
    emptyRow(row);
  }
  rows.boundRelax2Count = start + k;
  if (breakpoints.empty() || k == 0) return;

  // Feasible points have x inside the breakpoint range: the bounds are
  // clipped to it, so that no point of the hull is undefined.
  double lo = domain.lowerBounds[argument], hi = domain.upperBounds[argument];
  if (!(lo > breakpoints.front())) lo = breakpoints.front();
  if (!(hi < breakpoints.back())) hi = breakpoints.back();
  if (!(lo <= hi)) return;
  // With three or more equal breakpoints at lo, f(lo) is an isolated middle
  // value and the graph right of lo starts elsewhere: no hull is written.
  std::size_t atLo = 0;
  for (const double bpt : breakpoints) atLo += static_cast<std::size_t>(bpt == lo);
  if (atLo >= 3) return;

  std::vector<Point> points;
  points.push_back({lo, PiecewiseLinearFunction::evaluate(lo)});
  for (std::size_t i = 0; i < breakpoints.size(); ++i) {
    if (lo < breakpoints[i] && breakpoints[i] <= hi) points.push_back({breakpoints[i], values[i]});
  }
  points.push_back({hi, PiecewiseLinearFunction::evaluate(hi)});
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // no hull of undefined values
  }

  // Clockwise around P0: p before q when the turn from q - P0 to p - P0 is
  // counter-clockwise.
  const Point p0 = points.front();
  std::stable_sort(points.begin() + 1, points.end(), [p0](const Point& p, const Point& q) {
    return (q.y - p0.y) * (p.x - p0.x) - (p.y - p0.y) * (q.x - p0.x) < 0;
  });

  std::vector<Point> hull;
  if (points.size() > 3) {
    hull.assign(points.begin(), points.begin() + 3);
    for (std::size_t j = 3; j < points.size(); ++j) {
      const Point p = points[j];
      bool dropped = false;
      while (hull.size() >= 2) {
        const Point b = hull.back(), a = hull[hull.size() - 2];
        const double u = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
        if (u > 0) {
          hull.pop_back();
        } else if (u == 0) {
          if (distance2(a, b) <= distance2(a, p)) {
            hull.pop_back();
          } else {
            dropped = true;
            break;
          }
        } else {
          break;
        }
      }
      if (!dropped) hull.push_back(p);
    }
  } else {
    hull = points;
  }

  // The line through a and b into `row`: y <= line when `above`, else
  // y >= line; empty when the numbers are not finite.
  const auto writeLine = [](Relax2& row, Point a, Point b, bool above) {
    Relax2 line;
    line.secantLine(a.x, a.y, b.x, b.y);
    if (!std::isfinite(line.firstCoef) || !std::isfinite(line.constant)) return;
    if (above) {
      row.firstCoef = -line.firstCoef;
      row.secondCoef = 1.0;
      row.constant = -line.constant;
    } else {
      row.firstCoef = line.firstCoef;
      row.secondCoef = -1.0;
      row.constant = line.constant;
    }
  };

  if (hull.size() >= 3) {
    hull.push_back(p0);
    const std::uint64_t edges = std::min<std::uint64_t>(hull.size() - 1, k);
    for (std::uint64_t i = 0; i < edges; ++i) {
      const Point a = hull[i], b = hull[i + 1];
      if (a.x == b.x) continue;  // a vertical edge bounds nothing here
      writeLine(rows.boundRelax2[start + i], a, b, b.x > a.x);
    }
  } else if (hull.size() == 2 && hull[0].x != hull[1].x) {
    // f is linear on the domain: y equals the line.
    writeLine(rows.boundRelax2[start], hull[0], hull[1], true);
    if (k >= 2) writeLine(rows.boundRelax2[start + 1], hull[0], hull[1], false);
  }
}

double PiecewiseRelation::evaluate(const std::vector<double>& point) {
  return PiecewiseLinearFunction::evaluate(point[argument]) - point[result];
}

void PiecewiseRelation::computeDerivatives(const std::vector<double>& point) {
  if (!slopesReady) computeSlopes();
  if (breakpoints.size() >= 2) {
    const double px = point[argument];
    for (std::size_t i = 0; i + 1 < breakpoints.size(); ++i) {
      if (breakpoints[i] <= px && px < breakpoints[i + 1]) {
        gradX = slopes[i];
        break;
      }
    }
  }
  gradY = -1.0;
  hessXX = hessXY = hessYY = 0.0;
}

void PiecewiseRelation::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                   std::vector<double>* entries) const {
  if (rows != nullptr) rows->clear();
  if (columns != nullptr) columns->clear();
  if (entries != nullptr) entries->clear();
}

void PiecewiseRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  const double fx = PiecewiseLinearFunction::evaluate(point[argument]);
  const double y = point[result];
  statistics.addViolation(argument, fx == y ? 0.0 : std::fabs(fx - y));
}

std::string PiecewiseRelation::toString() const {
  std::ostringstream out;
  out << 'x' << result << " = piecewise([";
  for (const double b : breakpoints) out << b << ',';
  out << "], [";
  for (const double v : values) out << v << ',';
  out << "], " << argument << ')';
  return out.str();
}

}  // namespace vorlan
