// How far a point (a solution candidate) is from satisfying a factored
// model: bound, integrality, constraint and relation violations, counted
// against the feasibility tolerance and summed.
//
// Every largest value keeps a NaN once one is met, so that a point with an
// undefined value never reads as feasible through maxViolation.
//
// The record is filled by FactoredModel::computeViolationStats.
#pragma once

#include <cstdint>

namespace vorlan {

struct ViolationStatistics {
  double maxRelationViolation = 0.0;
  // Violation > tolerance * max(1, |value of the result variable|).
  std::uint64_t nbScaledRelationViolations = 0;
  std::uint64_t nbRelationViolations = 0;  // violation > tolerance
  double maxConstraintViolation = 0.0;     // linear and quadratic rows
  // Violation > tolerance * the row's violationScale at the point.
  std::uint64_t nbScaledConstraintViolations = 0;
  std::uint64_t nbConstraintViolations = 0;
  // Integer variables farther than the tolerance from the nearest integer.
  std::uint64_t nbIntegralityViolations = 0;
  // Integrality + relation + constraint violations; bounds do not count.
  std::uint64_t nbViolations = 0;
  // Over every violation measured: bounds, integrality, rows, relations.
  double sumViolation = 0.0;
  double sumSquaredViolation = 0.0;
  double maxViolation = 0.0;
  double tolerance = 0.0;

  // Books one linear or quadratic row's violation v with its scale.
  void addConstraintViolation(double v, double scale) noexcept;
  // Books one relation's violation v with its scale.
  void addRelationViolation(double v, double scale) noexcept;
  // Adds v to the sums and the largest violation, and to no counter.
  void addMeasure(double v) noexcept;
};

}  // namespace vorlan
