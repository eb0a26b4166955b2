// The contract between the interior-point engine and its solve methods.
//
// The engine (Ipm) creates one method per run. On a cold start it asks the
// method for an initialGuess and refines it with defaultInitialPoint; on a
// warm start it builds the start itself. Then it calls attach once and
// iterate once per iteration. A method reaches the run's parameters, the
// log switch and the trace through its owner. Stops travel inward: the
// engine registers a StopCallback<Ipm> on the method, the method registers
// a StopCallback<IpmSolveMethod> on its KKT system for each of its calls.
//
// Besides the contract, this file holds the operations several methods
// share: taking a step, the empty result, the bounds-based starting points,
// the default initial point of the line-search methods and the centering
// rule of the predictor-corrector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/ipm/IpmStepResult.h"
#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

class Ipm;
class IpmAbstractHessian;
class IpmAbstractKKTSystem;
class IpmPresolvedModel;

// A column value of the iteration log: the default formatting of a stream
// (six significant digits).
std::string streamedColumnValue(double value);
struct IpmParams;
struct IpmRegularization;
struct IpmStatistics;
struct SparseTripletMatrix;

// Status codes of the step results of the solve methods, as the engine
// acts on them.
inline constexpr std::int32_t kIpmStepTaken = 0;           // adopt the whole iterate
inline constexpr std::int32_t kIpmStepMultipliersOnly = 1;  // adopt y; no iteration counted
inline constexpr std::int32_t kIpmStepStopped = 2;
inline constexpr std::int32_t kIpmStepSolveFailed = 3;      // the engine raises its regularisation
inline constexpr std::int32_t kIpmStepFailed = 4;           // the run ends ("Unhandled error")

// The fraction-to-the-boundary factor of the steps.
inline constexpr double kIpmStepFraction = 0.9999;

class IpmSolveMethod : public Stoppable {
public:
  // owner is the engine running the method; not owned, may be null (no
  // parameters, log off).
  explicit IpmSolveMethod(Ipm* owner) : owner_(owner) {}
  ~IpmSolveMethod() override = default;

  // One step from (x, s, y). J is the Jacobian of the rows, f the objective
  // value, g its gradient, r the dual residual, c the constraint residuals,
  // mu the mean complementarity of the iterate.
  virtual IpmStepResult iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H, const SparseTripletMatrix& J,
                                double f, const IpmDecisionsVector& g, const IpmDecisionsVector& x,
                                const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                const IpmMultipliersVector& c, double mu, IpmRegularization& regularization,
                                IpmStatistics& statistics) = 0;
  // A first iterate built from the model's sizes and bounds.
  virtual IpmIterate initialGuess(const IpmPresolvedModel& model) = 0;
  // The starting iterate of a cold start, refined from the guess.
  virtual IpmIterate defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics,
                                         const IpmIterate& guess, IpmAbstractHessian& H,
                                         const SparseTripletMatrix& J) = 0;
  // Makes sure the method holds a KKT system for H.
  virtual void attach(const IpmIterate& iterate, IpmAbstractHessian& H) = 0;
  // The two method-specific columns of the iteration log.
  virtual std::string firstColumnTitle() const = 0;
  virtual std::string secondColumnTitle() const = 0;
  virtual std::string firstColumnValue() const = 0;
  virtual std::string secondColumnValue() const = 0;

  Ipm* owner() const noexcept { return owner_; }
  // The run's parameters (the owner's record); std::logic_error without.
  const IpmParams& params() const;
  // The owner's trace level is not 0.
  bool logOn() const noexcept;
  // Hands the text to the owner's trace (callers test logOn first).
  void trace(const std::string& text) const;

private:
  Ipm* owner_;
};

// (x + alphaP dx, s + alphaP ds, y + alphaD dy), ds the direction's slack
// block and dy its multiplier block; the result has the blocks of (x, s, y).
IpmIterate takeStep(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                    const IpmSearchDirection& d, double alphaP, double alphaD);

// An empty iterate, the status and residual +inf.
IpmStepResult emptyStepResult(std::int32_t status);

// x_i = max(l_i + t_i, min(u_i - t_i, 0)), t_i = min(0.2 (u_i - l_i), 1):
// the point nearest 0 in the box shrunk by t_i (a free variable gets 0);
// s and y zero with the model's block sizes.
IpmIterate boundsGuess(const IpmPresolvedModel& model);

// x from boundsGuess; with the residuals c at (x, s = 0): s_L = -c_L,
// s_U = -c_U, s_I,k = max(1, -c_I,k) (1 when not a number); y_E = 0 and
// y_I, z_L, z_U all 1.
IpmIterate boundsStart(const IpmPresolvedModel& model);

// The default initial point of the line-search methods; x stays that of
// the guess. The multiplier estimate y_E comes from one solve with the
// regularised KKT system and is dropped (message "default initial point:
// stepNorm = %f") when one of its entries reaches 10000 in absolute value
// or is not finite.
IpmIterate commonDefaultInitialPoint(IpmSolveMethod& method, const IpmPresolvedModel& model, IpmStatistics& statistics,
                                     const IpmIterate& guess, IpmAbstractHessian& H, const SparseTripletMatrix& J,
                                     IpmAbstractKKTSystem& kkt);

// The predictor-corrector's centering parameter for the affine direction
// p at (x, s, y): 0 without slacks; otherwise min(1, (mu_aff / mu)^3),
// floored at 0.1 when mu > 1000 and at 0.05 when 10 < mu <= 1000. None
// when mu is not positive and finite or mu_aff is negative or not finite.
std::optional<double> centeringParameter(const IpmSearchDirection& p, const IpmDecisionsVector& x,
                                         const IpmSlacksVector& s, const IpmMultipliersVector& y);

}  // namespace vorlan
