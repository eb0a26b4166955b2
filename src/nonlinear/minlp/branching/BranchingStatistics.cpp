/*
 * Books each violation on the slot its variable maps to, so variables mapped to one slot pool
 * their sum and extremes.
 */
#include "nonlinear/minlp/branching/BranchingStatistics.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace vorlan {

BranchingStatistics::BranchingStatistics(std::uint64_t nbVariables)
    : slotOfVariable(nbVariables),
      violationSum(nbVariables, 0.0),
      maxViolation(nbVariables, -std::numeric_limits<double>::infinity()),
      minViolation(nbVariables, std::numeric_limits<double>::infinity()),
      scores(nbVariables, 0.0) {
  std::iota(slotOfVariable.begin(), slotOfVariable.end(), std::uint64_t{0});
}

void BranchingStatistics::addViolation(std::uint64_t variable, double amount) noexcept {
  const std::uint64_t slot = slotOfVariable[variable];
  violationSum[slot] += amount;
  // Comparisons with NaN are false, so NaN needs its own test to get in; once stored it stays, as
  // no later amount compares larger or smaller.
  if (amount > maxViolation[slot] || std::isnan(amount)) maxViolation[slot] = amount;
  if (amount < minViolation[slot] || std::isnan(amount)) minViolation[slot] = amount;
}

}  // namespace vorlan
