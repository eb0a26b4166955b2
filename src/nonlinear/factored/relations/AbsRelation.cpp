// y = |x|: evaluation, derivatives, presolve reasoning and relaxation rows.
#include "nonlinear/factored/relations/AbsRelation.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {

namespace {

// The larger of a and b; NaN when either is NaN.
double nanMax(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? b : a;
}

}  // namespace

void AbsRelation::computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) {
  if (variable == result) {
    point[result] = std::fabs(point[argument]);
    return;
  }
  const double a = point[result];
  const bool fits = domain.lowerBounds[variable] <= a && a <= domain.upperBounds[variable];
  point[variable] = fits ? a : -a;
}

void AbsRelation::inferIntegrality(FactoredDomain& domain) {
  if (domain.integer[argument]) domain.integer[result] = true;
  if (domain.integer[result]) domain.integer[argument] = true;
}

void AbsRelation::propagateSigns(FactoredDomain& domain) {
  double& lower = domain.lowerBounds[result];
  if (lower < 0) lower = 0.0;
}

void AbsRelation::tightenBounds(FactoredDomain& domain) {
  const double lx = domain.lowerBounds[argument], ux = domain.upperBounds[argument];
  const double ly = domain.lowerBounds[result], uy = domain.upperBounds[result];
  if (lx >= 0) {
    domain.tighten(argument, ly, uy);
  } else if (ux <= 0) {
    domain.tighten(argument, -uy, -ly);
  } else {
    domain.tighten(argument, -uy, uy);
  }
  if (!domain.consistent) return;
  if (lx >= 0) {
    domain.tighten(result, lx, ux);
  } else if (ux <= 0) {
    domain.tighten(result, -ux, -lx);
  } else {
    domain.tighten(result, 0.0, nanMax(std::fabs(lx), std::fabs(ux)));
  }
}

void AbsRelation::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  const FactoredDomain& domain = tracker.model().domain;
  if (domain.lowerBounds[argument] >= 0) {
    tracker.linkSame(argument, result);
  } else if (domain.upperBounds[argument] <= 0) {
    tracker.linkOpposite(argument, result);
  } else {
    tracker.markBoth(argument);
    tracker.markBoth(result);
  }
}

void AbsRelation::reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain&) {
  rows.reserveBoundRelax2(1);
  rows.reserveStaticRelax2(2);
}

void AbsRelation::addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain&) {
  for (const double sign : {1.0, -1.0}) {
    Relax2& row = rows.nextStaticRelax2();
    row.firstVar = result;
    row.secondVar = argument;
    row.firstCoef = -1.0;
    row.secondCoef = sign;
    row.constant = 0.0;
  }
}

void AbsRelation::addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) {
  const double lo = domain.lowerBounds[argument], hi = domain.upperBounds[argument];
  const double tolerance = rows.parameters != nullptr ? rows.parameters->epsilonFeas : NlpParameters{}.epsilonFeas;
  Relax2& row = rows.nextBoundRelax2();
  row.firstVar = argument;
  row.secondVar = result;
  if (relativeDifference(hi, lo) <= tolerance) {
    row.firstCoef = row.secondCoef = row.constant = 0.0;
    return;
  }
  row.setSecantOver(lo, std::fabs(lo), hi, std::fabs(hi));
}

double AbsRelation::evaluate(const std::vector<double>& point) {
  cachedValue = std::fabs(point[argument]);
  return cachedValue - point[result];
}

void AbsRelation::computeDerivatives(const std::vector<double>& point) {
  const double x = point[argument];
  gradX = x > 0 ? 1.0 : (x == 0 ? 0.0 : -1.0);
  gradY = -1.0;
  hessXX = hessXY = hessYY = 0.0;
}

void AbsRelation::recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const {
  const double value = std::fabs(point[argument]);
  statistics.addViolation(argument, std::fabs(value - point[result]));
}

std::string AbsRelation::toString() const {
  std::ostringstream out;
  out << 'x' << result << " = |x" << argument << '|';
  return out.str();
}

}  // namespace vorlan
