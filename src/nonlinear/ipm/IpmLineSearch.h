// Line searches of the interior-point method: given a search direction of
// the KKT system and the largest step lengths the fraction-to-the-boundary
// rule allows, they decide the step lengths to take.
//
// IpmFilterLineSearch is the filter method on the barrier objective phi and
// the 1-norm constraint violation theta, with second-order corrections
// (Waechter and Biegler, "On the implementation of an interior-point filter
// line-search algorithm for large-scale nonlinear programming", Math.
// Program. 106, 2006). IpmArmijoLineSearch backtracks on the exact-penalty
// merit function phi + nu ||c||_2 with slack resets and second-order
// corrections. Neither reports a linear-solver failure to its owner: a
// failed correction is abandoned, and the result always carries the pair of
// step lengths to use.
#pragma once

#include <array>
#include <cstdint>

#include "nonlinear/ipm/IpmLineSearchSupport.h"
#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

class IpmAbstractHessian;
class IpmAbstractKKTSystem;
class IpmPresolvedModel;
struct IpmStatistics;

// Status codes of LineSearchResult.
inline constexpr std::int32_t kLineSearchAccepted = 0;
inline constexpr std::int32_t kLineSearchTooManyTrials = 1;
inline constexpr std::int32_t kLineSearchRejected = 2;
inline constexpr std::int32_t kLineSearchAcceptedAfterCorrection = 3;

struct LineSearchResult {
  std::int32_t status = kLineSearchAccepted;
  double alphaP = 0.0;
  double alphaD = 0.0;
  // The count of the regular backtracking sequence at the end (a trial cut
  // short by the minimal step counts, without being evaluated).
  std::int32_t trials = 0;
  // Second-order corrections tried (the filter search reports 0 when it
  // ends below its minimal step).
  std::int32_t corrections = 0;
};

class IpmLineSearch {
public:
  IpmLineSearch() = default;
  IpmLineSearch(const IpmLineSearch&) = delete;
  IpmLineSearch& operator=(const IpmLineSearch&) = delete;
  virtual ~IpmLineSearch();

  // Called once when the owning method is attached, with the current
  // iterate.
  virtual void init(const IpmIterate& iterate) = 0;
  // Called when the owner changes its barrier parameter (the value is not
  // used by the searches here).
  virtual void reset(double mu) = 0;
  // One line search from (x, s, y) along d with the largest step pair
  // maxAlphas = (alpha_P,max, alpha_D,max). f is the objective at x, g its
  // gradient, c the constraint residuals at (x, s) (multipliers layout), r
  // the dual residual; kkt is factorized at (x, s, y). A second-order
  // correction or a slack reset rewrites d in place: the owner steps along
  // d as left here with the returned pair.
  virtual LineSearchResult search(const IpmPresolvedModel& model, IpmSearchDirection& d,
                                  const std::array<double, 2>& maxAlphas, const IpmDecisionsVector& x,
                                  const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, double f,
                                  const IpmDecisionsVector& g, const IpmMultipliersVector& c,
                                  const IpmDecisionsVector& r, IpmAbstractKKTSystem& kkt,
                                  IpmStatistics& statistics) = 0;
};

// The filter line search. Only the primal step is backtracked (halved from
// alpha_P,max); the dual step stays alpha_D,max. The filter starts with the
// single entry (-inf, thetaMax), thetaMax = 1e4 max(1, ||x||_1) at init.
// When four searches in a row had their first trial rejected, the fourth
// either restarts the filter with thetaMax / 10 (when the filter rejected a
// point of it and thetaMax exceeds a tenth of its last trial's theta) or
// returns the maximal pair.
class IpmFilterLineSearch final : public IpmLineSearch {
public:
  IpmFilterLineSearch();

  // thetaMin = 1e-4 max(1, ||x||_1) and the filter reset with
  // 1e4 max(1, ||x||_1).
  void init(const IpmIterate& iterate) override;
  // The filter reset with its current thetaMax.
  void reset(double mu) override;
  LineSearchResult search(const IpmPresolvedModel& model, IpmSearchDirection& d,
                          const std::array<double, 2>& maxAlphas, const IpmDecisionsVector& x,
                          const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, double f,
                          const IpmDecisionsVector& g, const IpmMultipliersVector& c, const IpmDecisionsVector& r,
                          IpmAbstractKKTSystem& kkt, IpmStatistics& statistics) override;

  // True when some filter entry (phi_j, theta_j) has phi_j <= phi and
  // theta_j <= theta.
  bool rejects(double phi, double theta) const noexcept;

  IpmFilter& filter() noexcept { return filter_; }
  const IpmFilter& filter() const noexcept { return filter_; }
  // Consecutive searches whose first trial was rejected.
  std::int32_t rejections() const noexcept { return rejections_; }
  void setRejections(std::int32_t value) noexcept { rejections_ = value; }
  // -1 until init.
  double thetaMin() const noexcept { return thetaMin_; }

  std::int32_t maxTrials() const noexcept { return maxTrials_; }
  std::int32_t maxSoc() const noexcept { return maxSoc_; }
  double gammaAlpha() const noexcept { return gammaAlpha_; }
  double delta() const noexcept { return delta_; }
  double etaPhi() const noexcept { return etaPhi_; }
  double sPhi() const noexcept { return sPhi_; }
  double sTheta() const noexcept { return sTheta_; }
  double kappaSoc() const noexcept { return kappaSoc_; }

private:
  IpmFilter filter_;
  std::int32_t rejections_ = 0;
  double thetaMin_ = -1.0;
  std::int32_t maxTrials_ = 20;
  std::int32_t maxSoc_ = 4;
  double gammaAlpha_ = 0.05;
  double delta_ = 1e-5;
  double etaPhi_ = 1e-4;
  double sPhi_ = 2.3;
  double sTheta_ = 1.1;
  double kappaSoc_ = 0.5;
};

// The Armijo search on M = phi + nu ||c||_2. Trials: the maximal pair, then
// b times it with b = backtrackFactor, backtrackFactor/2, ... (both steps
// shortened), at most maxTrials + 1 points. A failed search returns the
// pair (0, 0) and counts in failures. The owner sets the parameters when it
// builds the search and backtrackFactor and the penalty before each search.
class IpmArmijoLineSearch final : public IpmLineSearch {
public:
  IpmArmijoLineSearch() = default;

  // Nothing.
  void init(const IpmIterate& iterate) override;
  // nu = initialPenalty.
  void reset(double mu) override;
  LineSearchResult search(const IpmPresolvedModel& model, IpmSearchDirection& d,
                          const std::array<double, 2>& maxAlphas, const IpmDecisionsVector& x,
                          const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, double f,
                          const IpmDecisionsVector& g, const IpmMultipliersVector& c, const IpmDecisionsVector& r,
                          IpmAbstractKKTSystem& kkt, IpmStatistics& statistics) override;

  // Raises nu so that d is a descent direction of the merit function:
  // with gd the barrier slope, q = dx^T H dx + sum_k w_k ds_k^2 / s_k
  // (w = (y_I, z_L, z_U)), sigma = 1 when q > 0 else 0, and
  // theta = ||c||_2 > 1e-8: t = (sigma q / 2 + gd) / ((1 - rho) theta) and
  // nu = t + 1 when nu <= t. Nothing otherwise.
  void updatePenalty(const IpmAbstractHessian& H, const IpmDecisionsVector& g, const IpmSlacksVector& s,
                     const IpmMultipliersVector& y, const IpmMultipliersVector& c, const IpmSearchDirection& d,
                     double mu);

  std::int32_t maxTrials() const noexcept { return maxTrials_; }
  void setMaxTrials(std::int32_t value) noexcept { maxTrials_ = value; }
  double minStep() const noexcept { return minStep_; }
  void setMinStep(double value) noexcept { minStep_ = value; }
  double backtrackFactor() const noexcept { return backtrackFactor_; }
  void setBacktrackFactor(double value) noexcept { backtrackFactor_ = value; }
  std::int32_t maxSoc() const noexcept { return maxSoc_; }
  void setMaxSoc(std::int32_t value) noexcept { maxSoc_ = value; }
  double kappaSoc() const noexcept { return kappaSoc_; }
  void setKappaSoc(double value) noexcept { kappaSoc_ = value; }
  double eta() const noexcept { return eta_; }
  void setEta(double value) noexcept { eta_ = value; }
  // nu.
  double penalty() const noexcept { return penalty_; }
  void setPenalty(double value) noexcept { penalty_ = value; }
  double initialPenalty() const noexcept { return initialPenalty_; }
  void setInitialPenalty(double value) noexcept { initialPenalty_ = value; }
  double rho() const noexcept { return rho_; }
  void setRho(double value) noexcept { rho_ = value; }
  // Consecutive failed searches.
  std::int32_t failures() const noexcept { return failures_; }
  void setFailures(std::int32_t value) noexcept { failures_ = value; }

private:
  std::int32_t maxTrials_ = 7;
  double minStep_ = 1e-5;
  double backtrackFactor_ = 0.5;
  std::int32_t maxSoc_ = 4;
  double kappaSoc_ = 0.5;
  double eta_ = 1e-8;
  double penalty_ = 1e-6;
  double initialPenalty_ = 1e-6;
  double rho_ = 0.1;
  std::int32_t failures_ = 0;
};

}  // namespace vorlan
