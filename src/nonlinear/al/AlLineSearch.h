// One-dimensional searches along the current point's direction: an initial
// step rule, a monotone or non-monotone reference value and a curvature
// test chosen per call. The trial point is left evaluated in the iteration
// data's trial record. In projected mode (variables that keep their bounds)
// trial points are projected onto the box, the first breakpoint caps the
// initial step and the halving stops at the smallest step that still
// changes x.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class IterData;
class NLPALModel;
struct NlpParameters;

enum class LineSearchResult : std::int16_t { Accepted = 0, Failed = 1, Interrupted = 2 };

class LineSearch {
public:
  LineSearch(const NlpParameters* params, NLPALModel* model, IterData* data, bool projected);

  LineSearchResult run(int initialRule, int referenceRule, int curvatureRule);
  // The accepted trial value enters the non-monotone memory.
  void pushValue(bool capNearNewest = true);
  // Fills the memory and the reference with the current value.
  void resetMemory();

  std::uint64_t evaluations() const noexcept { return evaluations_; }
  bool gradientMode() const noexcept { return gradientMode_; }
  double alpha() const noexcept { return alpha_; }
  double reference() const noexcept { return reference_; }
  double firstBreakpoint() const noexcept { return firstBreakpoint_; }

private:
  void initialStep(int rule);
  void dropNegligibleComponents();
  void setBreakpoints();
  void limitStep();
  void evaluateTrial();
  bool sufficientDecrease(double slope) const;
  bool sufficientDecrease() const;
  bool relaxedSufficientDecrease() const { return sufficientDecrease(relaxedDecreaseSlope_); }
  bool stepTooSmall() const;
  bool curvatureHolds() const;
  double trialValue() const;
  bool stopRequested();
  LineSearchResult halve();
  LineSearchResult backtrackWithExpansion();
  LineSearchResult wolfeSearch();

  const NlpParameters* params_;
  NLPALModel* model_;
  IterData* data_;
  bool projected_;
  std::vector<double> memory_;
  double reference_ = 0.0;
  bool gradientMode_ = false;
  bool inconsistent_ = false;
  std::uint64_t evaluations_ = 0;
  double alpha_ = 1.0;
  double lo_ = 0.0, hi_ = 0.0, fLo_ = 0.0, fHi_ = 0.0, slopeLo_ = 0.0, slopeHi_ = 0.0;
  double fRef_ = 0.0;
  double decreaseSlope_ = 0.0;
  double relaxedDecreaseSlope_ = 0.0;
  double curvatureLower_ = 0.0, curvatureUpper_ = 0.0;
  double firstBreakpoint_ = 0.0;
  double minChangeStep_ = 5e-32;
  double maxChangeStep_ = 5e-32;
};

}  // namespace vorlan
