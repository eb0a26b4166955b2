// What branch and bound learns of the variables' violations: per
// statistics slot the sum, largest and smallest violation booked on it and
// a score, and the map from model variables to slots.
//
// Invariants: violationSum, maxViolation, minViolation and scores have one
// entry per slot; every entry of slotOfVariable is a slot index.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class BranchingStatistics {
public:
  // One slot per variable (variable v books on slot v), sums and scores 0,
  // maxima -inf and minima +inf.
  explicit BranchingStatistics(std::uint64_t nbVariables);

  // Adds amount to the sum of the variable's slot, raises its maximum to
  // amount when it is larger or NaN and lowers its minimum to it when it is
  // smaller or NaN.
  void addViolation(std::uint64_t variable, double amount) noexcept;

  std::vector<std::uint64_t> slotOfVariable;
  std::vector<double> violationSum;
  std::vector<double> maxViolation;
  std::vector<double> minViolation;
  std::vector<double> scores;
};

}  // namespace vorlan
