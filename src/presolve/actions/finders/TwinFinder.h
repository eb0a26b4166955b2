// The twin finder: finds pairs of decisions that a required equality forces
// to be equal and keeps one decision of each pair.
//
// Recognised: x == y required (eq, double_eq or interval_eq fixed at true
// between two scalar decisions), c·x - c·y + b fixed at b (a two-term sum
// with opposite non-zero coefficients), and, between two interval
// decisions, interval_eq(x, y) required or not(interval_eq(x, y)) required
// false. The equality must be neither an objective nor failable. Every use
// of the dropped decision goes to the kept one, the dropped decision and the
// equality are removed, and chains (x == y, y == z) collapse in one run.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class TwinFinder final : public PAction<void> {
public:
  // Modes: numeric twins only, interval twins only; any other value both.
  static constexpr std::int32_t kNumericTwins = 1;
  static constexpr std::int32_t kIntervalTwins = 2;

  TwinFinder(PDag& dag, std::int32_t mode) : dag_(dag), mode_(mode) {}

  void run() override;
  std::string name() const override { return "TwinFinder"; }
  std::int32_t mode() const noexcept { return mode_; }

private:
  PDag& dag_;  // not owned
  std::int32_t mode_;
};

}  // namespace vorlan
