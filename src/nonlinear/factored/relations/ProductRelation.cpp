// x * y = c: evaluation, derivatives, presolve reasoning and the rows of
// the hyperbola's relaxation.
//
// Interval ends are computed under the caller's rounding toward +infinity:
// an upper end is a plain expression, a lower end the negation of the same
// expression in negated operands. This file is compiled with
// -frounding-math so that the compiler keeps those negations as written.
#include "nonlinear/factored/relations/ProductRelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A practically fixed variable, and abscissae that practically coincide.
constexpr double kPointTolerance = 1.5e-8;
// The margin by which a factor whose sign is known is kept off 0.
constexpr double kSignMargin = 5e-32;

bool cannotBeZero(const FactoredDomain& domain, std::uint64_t v) noexcept {
  return domain.lowerBounds[v] > 0 || domain.upperBounds[v] < 0 || domain.nonzero[v];
}

// [lo, hi] = c / [L, U] with outward rounding; false (nothing known) when
// [L, U] contains 0 or has a NaN end, or c is 0 or NaN.
bool quotient(double c, double L, double U, double& lo, double& hi) noexcept {
  if (!(L > 0 || U < 0) || !(c > 0 || c < 0)) return false;
  const double r1 = -(1.0 / -U);  // 1 / U rounded down
  const double r2 = 1.0 / L;      // 1 / L rounded up
  if (c > 0) {
    lo = -((-c) * r1);
    hi = c * r2;
  } else {
    lo = -((-c) * r2);
    hi = c * r1;
  }
  return true;
}

// Intersects the bounds of v with c / [L, U] when that quotient is known;
// a NaN end keeps the bound it would have replaced.
void tightenByQuotient(FactoredDomain& domain, std::uint64_t v, double c, double L, double U) {
  double lo = -kInf, hi = kInf;
  if (!quotient(c, L, U, lo, hi)) return;
  domain.tighten(v, std::isnan(lo) ? -kInf : lo, std::isnan(hi) ? kInf : hi);
}

void clearRow(Relax2& row) noexcept { row.firstCoef = row.secondCoef = row.constant = 0.0; }

// A row with an infinite or NaN number constrains nothing sound: emptied.
void dropIfNotFinite(Relax2& row) noexcept {
  if (!std::isfinite(row.firstCoef) || !std::isfinite(row.secondCoef) || !std::isfinite(row.constant)) {
    clearRow(row);
  }
}

}  // namespace

bool ProductRelation::isMonotone(const FactoredDomain& domain) const {
  return constant != 0 && (domain.lowerBounds[argument] >= 0 || domain.upperBounds[argument] <= 0);
}

void ProductRelation::normalize(const FactoredDomain&) {
  if (result < argument) std::swap(argument, result);
}

void ProductRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain&) {
  const std::uint64_t other = variable == result ? argument : result;
  const double divisor = point[other];
  point[variable] = divisor == 0 ? kNaN : constant / divisor;
}

void ProductRelation::propagateSigns(FactoredDomain& domain) {
  std::vector<double>& lower = domain.lowerBounds;
  std::vector<double>& upper = domain.upperBounds;
  const std::uint64_t x = argument, y = result;
  if (constant > 0) {
    if (lower[x] >= 0 && lower[y] < 0) lower[y] = 0;
    if (upper[x] <= 0 && upper[y] > 0) upper[y] = 0;
    if (lower[y] >= 0 && lower[x] < 0) lower[x] = 0;
    if (upper[y] <= 0 && upper[x] > 0) upper[x] = 0;
  } else if (constant < 0) {
    if (lower[x] >= 0 && upper[y] > 0) upper[y] = 0;
    if (upper[x] <= 0 && lower[y] < 0) lower[y] = 0;
    if (lower[y] >= 0 && upper[x] > 0) upper[x] = 0;
    if (upper[y] <= 0 && lower[x] < 0) lower[x] = 0;
  }
}

void ProductRelation::tightenBounds(FactoredDomain& domain) {
  const std::uint64_t x = argument, y = result;
  const double c = constant;
  if (std::isnan(c)) return;
  if (c == 0) {
    if (cannotBeZero(domain, x)) {
      domain.tighten(y, 0.0, 0.0);
    } else if (cannotBeZero(domain, y)) {
      domain.tighten(x, 0.0, 0.0);
    }
    return;
  }

  const double a = std::fabs(c);
  double Lx = domain.lowerBounds[x], Ux = domain.upperBounds[x];
  double Ly = domain.lowerBounds[y], Uy = domain.upperBounds[y];
  // A nonzero integer factor has magnitude at least 1, so the other factor
  // has magnitude at most |c|.
  if (domain.integer[x]) {
    Ly = std::max(Ly, -a);
    Uy = std::min(Uy, a);
  }
  if (domain.integer[y]) {
    Lx = std::max(Lx, -a);
    Ux = std::min(Ux, a);
  }
  // Neither factor can be 0.
  const auto keepOffZero = [](double& L, double& U, bool integer) {
    if (U == 0) U = integer ? -1.0 : nextDown(0.0);
    if (L == 0) L = integer ? 1.0 : nextUp(0.0);
  };
  keepOffZero(Lx, Ux, domain.integer[x]);
  keepOffZero(Ly, Uy, domain.integer[y]);
  if (Lx > Ux || Ly > Uy) {
    domain.consistent = false;
    return;
  }

  if (Lx <= 0 && 0 <= Ux) {
    if (Ly <= 0 && 0 <= Uy) {
      fixSigns(domain);
      return;
    }
    tightenByQuotient(domain, x, c, Ly, Uy);
    if (!domain.consistent) return;
    tightenByQuotient(domain, y, c, domain.lowerBounds[x], domain.upperBounds[x]);
  } else {
    tightenByQuotient(domain, y, c, Lx, Ux);
    if (!domain.consistent) return;
    tightenByQuotient(domain, x, c, domain.lowerBounds[y], domain.upperBounds[y]);
  }
}

// Both factors' ranges contain 0: only the signs can be decided, from the
// largest product of each sign pattern. The products are rounded toward the
// side that keeps the test sound.
void ProductRelation::fixSigns(FactoredDomain& domain) const {
  const std::uint64_t x = argument, y = result;
  const double c = constant;
  const double lx = domain.lowerBounds[x], ux = domain.upperBounds[x];
  const double ly = domain.lowerBounds[y], uy = domain.upperBounds[y];
  if (c > 0) {
    // No positive pair reaches c: both negative; no negative pair: both
    // positive. The largest products are rounded up.
    if (c > ux * uy) {
      domain.tightenUpper(x, -kSignMargin);
      domain.tightenUpper(y, -kSignMargin);
    } else if (c > ly * lx) {
      domain.tightenLower(x, kSignMargin);
      domain.tightenLower(y, kSignMargin);
    }
  } else {
    // The least negative products, rounded down.
    if (-((-ux) * ly) > c) {
      domain.tightenUpper(x, -kSignMargin);
      domain.tightenLower(y, kSignMargin);
    } else if (-((-lx) * uy) > c) {
      domain.tightenLower(x, kSignMargin);
      domain.tightenUpper(y, -kSignMargin);
    }
  }
}

void ProductRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  const FactoredDomain& domain = tracker.model().domain;
  const std::vector<double>& lower = domain.lowerBounds;
  const std::vector<double>& upper = domain.upperBounds;
  const std::uint64_t x = argument, y = result;
  if (constant == 0) {
    // A factor that can already reach 0 in the direction it may move keeps
    // the product at 0 whatever the other does.
    const auto reachesZero = [&](std::uint64_t v) {
      return (tracker.codes[v] == DirectionTracker::kLockedDown && upper[v] == 0) ||
             (tracker.codes[v] == DirectionTracker::kLockedUp && lower[v] == 0);
    };
    if (reachesZero(x) || reachesZero(y)) return;
  } else {
    const auto fixedSign = [&](std::uint64_t v) { return lower[v] >= 0 || upper[v] <= 0; };
    if (fixedSign(x) && fixedSign(y)) {
      if (constant > 0) {
        tracker.linkOpposite(x, y);
        return;
      }
      if (constant < 0) {
        tracker.linkSame(x, y);
        return;
      }
    }
  }
  tracker.markBoth(x);
  tracker.markBoth(y);
}

std::uint64_t ProductRelation::relaxationRowCount(const RelaxationRowLists& rows) noexcept {
  if (!rows.tangentRows) return 4;
  const std::int32_t cuts = rows.parameters != nullptr ? rows.parameters->convexityCuts : NlpParameters{}.convexityCuts;
  return static_cast<std::uint64_t>(std::max(cuts, 0)) + 4;
}

void ProductRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  rows.reserveBoundRelax2(relaxationRowCount(rows));
}

void ProductRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  const std::uint64_t k = relaxationRowCount(rows);
  const std::uint64_t first = rows.boundRelax2Count;
  for (std::uint64_t i = 0; i < k; ++i) {
    Relax2& row = rows.nextBoundRelax2();
    row.firstVar = argument;
    row.secondVar = result;
    clearRow(row);
  }
  Relax2* out = &rows.boundRelax2[first];
  const double c = constant;
  const double Lx = domain.lowerBounds[argument], Ux = domain.upperBounds[argument];
  const double Ly = domain.lowerBounds[result], Uy = domain.upperBounds[result];
  if (relativeDifference(Ux, Lx) <= kPointTolerance || relativeDifference(Uy, Ly) <= kPointTolerance) return;

  if (c == 0) {
    // The hull of the cross within the box, taken over the box grown to
    // contain the origin: a box beside an axis has only a segment of the
    // cross, which the diamond of the grown box still contains.
    const double lx = std::min(Lx, 0.0), ux = std::max(Ux, 0.0);
    const double ly = std::min(Ly, 0.0), uy = std::max(Uy, 0.0);
    out[0].setSecantOver(0.0, uy, ux, 0.0);
    out[1].setSecantUnder(lx, 0.0, 0.0, ly);
    out[2].setSecantUnder(0.0, ly, ux, 0.0);
    out[3].setSecantOver(lx, 0.0, 0.0, uy);
  } else if (Ly > 0 || Uy < 0) {
    // y keeps one sign: the branch of the hyperbola it lies on is convex
    // (y > 0) or concave (y < 0).
    const bool convex = Ly > 0;
    std::uint64_t next = 0;
    if (rows.tangentRows) {
      const std::uint64_t n = k - 2;
      for (std::uint64_t i = 0; i <= n; ++i) {
        const double w = (static_cast<double>(n - i) * Lx + static_cast<double>(i) * Ux) / static_cast<double>(n);
        if (convex) {
          out[next].setTangentUnder(w, c / w, -c / (w * w));
        } else {
          out[next].setTangentOver(w, c / w, -c / (w * w));
        }
        ++next;
      }
    }
    // A secant between the two branches would cut through the curve.
    if (!(Lx < 0 && 0 < Ux)) {
      if (convex) {
        out[next].setSecantOver(Lx, c / Lx, Ux, c / Ux);
      } else {
        out[next].setSecantUnder(Lx, c / Lx, Ux, c / Ux);
      }
    }
  } else if (Lx < 0 && 0 < Ux) {
    // Both ranges contain 0: the secants through the points where the
    // hyperbola leaves the box. With x of one sign only one branch meets
    // the box and these secants would not enclose it: no rows then.
    const double xLy = c / Ly, xUy = c / Uy;
    if (!(relativeAbsDifference(Lx, xLy) < kPointTolerance)) out[0].setSecantUnder(Lx, c / Lx, xLy, Ly);
    if (!(relativeAbsDifference(Ux, xLy) < kPointTolerance)) out[1].setSecantUnder(xLy, Ly, Ux, c / Ux);
    if (!(relativeAbsDifference(Ux, xUy) < kPointTolerance)) out[2].setSecantOver(Ux, c / Ux, xUy, Uy);
    if (!(relativeAbsDifference(Lx, xUy) < kPointTolerance)) out[3].setSecantOver(xUy, Uy, Lx, c / Lx);
  }
  for (std::uint64_t i = 0; i < k; ++i) dropIfNotFinite(out[i]);
}

double ProductRelation::evaluate(const std::vector<double>& point) {
  cachedValue = point[argument] * point[result];
  return cachedValue - constant;
}

void ProductRelation::computeDerivatives(const std::vector<double>& point) {
  gradX = point[result];
  gradY = point[argument];
  hessXX = 0.0;
  hessXY = 1.0;
  hessYY = 0.0;
}

void ProductRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  const double product = point[argument] * point[result];
  const double violation = product == constant ? 0.0 : std::fabs(product - constant);
  statistics.addViolation(argument, violation);
  statistics.addViolation(result, violation);
}

std::string ProductRelation::toString() const {
  std::ostringstream out;
  out << 'x' << argument << " * x" << result << " = " << constant;
  return out.str();
}

}  // namespace vorlan
