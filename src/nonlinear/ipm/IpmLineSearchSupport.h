// What the line searches of the interior-point method share: the trial
// point of a Newton step with the fraction-to-the-boundary rule, the
// logarithmic barrier merit function and its directional derivative, and
// the filter record of the filter line search (Fletcher and Leyffer,
// "Nonlinear programming without a penalty function", Math. Program. 91
// (2002); Waechter and Biegler, Math. Program. 106 (2006)).
#pragma once

#include <array>
#include <vector>

#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

class IpmAbstractKKTSystem;
class IpmPresolvedModel;
struct IpmStatistics;

// Solves the KKT system for barrier parameter mu at (x, s, y) with the dual
// residual r and the constraint residuals c into d, without inertia or
// residual checks. On a solve that is stopped or fails returns false,
// leaving the step lengths and the trial vectors untouched (d may have been
// written). Otherwise alphas = (0.9999 times the largest primal step
// keeping s >= 0, the same for the sign-constrained multipliers),
// xTrial = x + alphaP dx, sTrial = s + alphaP ds, yTrial = y + alphaD dy
// (equality multipliers included), and returns true.
bool computeTrialPoint(const IpmPresolvedModel& model, IpmSearchDirection& d, std::array<double, 2>& alphas,
                       IpmAbstractKKTSystem& kktSystem, const IpmDecisionsVector& r, const IpmDecisionsVector& x,
                       const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, IpmDecisionsVector& xTrial,
                       IpmSlacksVector& sTrial, IpmMultipliersVector& yTrial, const IpmMultipliersVector& c,
                       IpmStatistics& statistics);

// f - mu sum_i ln(s_i) over every slack entry (f without slacks).
double barrierValue(double f, const IpmSlacksVector& s, double mu);

// The directional derivative of barrierValue along d:
// sum_{i < n} g_i dx_i - mu sum_i ds_i / s_i, n = d.nbDecisions().
double barrierSlope(const IpmSearchDirection& d, const IpmSlacksVector& s, const IpmDecisionsVector& g, double mu);

// The filter: pairs (barrier merit bound, infeasibility bound), entry i of
// both lists forming one pair; the margins are set by the line search that
// owns the filter.
struct IpmFilter {
  bool initialized = false;
  std::vector<double> phiEntries;
  std::vector<double> thetaEntries;
  double gammaPhi = 0.0;
  double gammaTheta = 0.0;
  double thetaMax = 0.0;

  // Keeps thetaMax and restarts the filter with the single pair
  // (-inf, thetaMax): no point of infeasibility thetaMax or more passes.
  void reset(double thetaMax);
  // Appends (phi - gammaPhi theta, (1 - gammaTheta) theta).
  void add(double phi, double theta);
};

}  // namespace vorlan
