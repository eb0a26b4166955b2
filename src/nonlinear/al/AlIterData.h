// The working state of one augmented-Lagrangian solve: the three points
// (current, previous, trial) with their values, gradients and direction,
// the constraint store's measures and updates, the stopping tests the
// subsolvers run after every inner iteration, and the iteration log.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/linalg/DoubleDouble.h"

namespace vorlan {

class IterData;
class NLPALModel;
class Traceable;
struct NlpParameters;

// Compensated sums of the method: the pair accumulates error-free.
inline void addTo(DoubleDouble& sum, double value) noexcept { sum += toDoubleDouble(value); }
inline void addProduct(DoubleDouble& sum, double a, double b) noexcept {
  sum += DoubleDouble::twoProd(a, b);
}
inline double finiteOrInf(double v) noexcept { return std::isfinite(v) ? v : INFINITY; }

// One point of the method. The header (bounds, sizes, mode) is shared by
// the three points; swap exchanges the per-point part only.
struct AlPoint {
  // Header.
  const NlpParameters* params = nullptr;
  double objectiveConstant = 0.0;
  const std::vector<double>* lowerBounds = nullptr;
  const std::vector<double>* upperBounds = nullptr;
  std::uint64_t n = 0;
  bool isPrimal = true;
  bool boundsAsConstraints = false;
  IterData* owner = nullptr;
  std::uint64_t m = 0;  // equalities plus inequalities, bound rows not counted

  // The point.
  std::vector<double> x;
  DoubleDouble alValue{INFINITY, 0.0};  // objective + penalty terms
  DoubleDouble objective{NAN, 0.0};
  DoubleDouble penalty{NAN, 0.0};
  DoubleDouble constraintTerm;
  std::vector<double> gradient;
  std::vector<DoubleDouble> objectiveGradient, constraintGradient, boundGradient;
  double gradNormSq = INFINITY;
  double objectiveGradNormSq = INFINITY;
  double kktViolation = INFINITY;
  DoubleDouble iterationLowerBound{-INFINITY, 0.0};
  DoubleDouble lowerBound{-INFINITY, 0.0};
  DoubleDouble certificate{-INFINITY, 0.0};
  std::int64_t nbViolated = 4294967295LL;
  double complementarity = INFINITY;
  std::vector<double> direction;
  double dirNormSq = INFINITY;
  double gtd = INFINITY;
  bool invalid = true;

  void swap(AlPoint& other) noexcept;
  // The KKT stationarity test against the owner's dual term and start
  // violation.
  bool kktHolds() const;
  // dirNormSq and gtd of the stored direction (gtd compensated, +inf when
  // not finite).
  void updateDirectionMetrics();
};

// The table of constraint entries as the method sees it: the model's
// records plus the largest penalty and multiplier.
class ALConstraintStore {
public:
  ALConstraintStore(NLPALModel* model, const NlpParameters* params);

  void setIterData(IterData* data) noexcept { iterData_ = data; }
  // Every entry back to value 0, penalty 0, multiplier 0, scale 1, its
  // tolerance, active; the maxima and the dual term 0.
  void reset();
  // Sum of -lambda^2 / (2 rho) over the non-bound entries with rho != 0.
  DoubleDouble dualTerm() const;
  double maxComplementarity() const;
  std::int64_t countViolated() const;
  double maxViolation() const;
  // Largest violation / scale over the bound entries, and their violated count.
  double maxBoundViolation() const;
  std::int64_t countViolatedBounds() const;
  // One multiplier and penalty update after an inner minimisation.
  void updateMultipliersAndPenalties();

  double maxPenalty = 0.0;
  double maxMultiplier = 0.0;
  std::size_t firstBoundEntry() const;

private:
  NLPALModel* model_;
  const NlpParameters* params_;
  IterData* iterData_ = nullptr;
};

// Inner termination reasons.
enum class AlInnerReason : std::int16_t {
  None = 0, IterationLimit, Stationary, OptimalGap, NegativeGap, FeasibleOptimal, TinySteps,
  SmallSteps, NoImprovement
};
const char* innerReasonText(AlInnerReason reason) noexcept;

// Status of an inner minimisation.
enum class SubSolverStatus : std::int16_t { Finished = 0, InnerDone, Failed, Stopped, Pruned };

class IterData : public Stoppable {
public:
  class NewDffSolutionCallback {
  public:
    virtual ~NewDffSolutionCallback() = default;
    virtual void newSolution() = 0;
  };

  IterData(NLPALModel* model, ALConstraintStore* store);

  void acceptTrial();
  void updateBounds();
  double trialDirectionalDerivative();
  bool isDescentDirection() const;
  void projectGradient();
  void projectDirection(std::vector<double>& d) const;
  void setScaledSteepestDescent();
  void setSteepestDescent();
  // Copies the current x into the trial point, evaluates it with its
  // gradient and makes it current.
  void reevaluateCurrentPoint();

  using Stoppable::checkStop;
  // The stopping test after an inner iteration; writes the status when it
  // ends the inner minimisation.
  bool checkStop(SubSolverStatus& status);
  bool checkOptimality();
  bool checkInnerTermination();
  double saturatedBoundsRatio() const;

  // Log (nothing without a tracer).
  void logHeader();
  void logLine(const std::string& message);
  static std::string gapText(double lower, double upper);
  static std::int64_t digits(std::uint64_t k) noexcept;

  // Run and outer fields.
  void resetRun();
  void resetOuter();

  const NlpParameters* params;
  NLPALModel* model;
  ALConstraintStore* store;
  Traceable* tracer = nullptr;  // set by a verbose method
  std::uint64_t n;
  std::uint64_t m;
  const std::vector<double>* lowerBounds;
  const std::vector<double>* upperBounds;
  std::uint64_t totalInnerIterations = 0;
  std::int64_t outerCount = 0;
  std::uint64_t badInnerCount = 0;
  double lb = -INFINITY;
  double ub = INFINITY;
  std::vector<double> bestX;
  bool hasFeasible = false;
  std::int16_t optimalityCondition = 0;
  std::int64_t innerIterations = 0;
  std::uint64_t innerIterationLimit = 4294967295ULL;
  DoubleDouble dualTerm;
  double startViolation = INFINITY;
  std::uint64_t tinySteps = 0, smallSteps = 0, noImprovement = 0;
  double iterLowerBound = -INFINITY;
  double iterUpperBound = INFINITY;
  AlInnerReason innerReason = AlInnerReason::None;
  AlPoint current, previous, trial;
  double stepLength = 1.0;
  double stepNorm = 0.0;
  double trialSlope = INFINITY;
  std::int64_t startTime = 0, lastTick = 0, now = 0;
  std::uint64_t logLineCount = 0;
  std::int64_t constraintDigits, variableDigits;
  std::uint64_t lineSearchEvaluations = 0;
  std::uint64_t directionIterations = 0;
  std::vector<NewDffSolutionCallback*> newPointCallbacks;

private:
  void initPoint(AlPoint& p);
};

// Wall-clock seconds.
std::int64_t alClockSeconds();

}  // namespace vorlan
