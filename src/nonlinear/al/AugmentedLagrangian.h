// The augmented-Lagrangian outer loop: inner minimisations of the
// augmented Lagrangian for fixed multipliers and penalties, each followed
// by a multiplier and penalty update of the constraint store. Primal mode
// looks for a KKT point of the model itself; dual mode (a relaxation)
// tracks bounds and may end on a closed gap, a cutoff or a certificate.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/al/AlIterData.h"
#include "nonlinear/al/AlSubSolvers.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"

namespace vorlan {

class NLPALModel;

enum class AlResultStatus : std::int32_t { Optimal = 0, Inconsistent = 1, Fail = 2, Interrupted = 3 };

struct ALResult {
  double objectiveValue = INFINITY;
  double objectiveBound = -INFINITY;
  std::vector<double> x;
  std::vector<double> equalityMultipliers;
  std::vector<double> inequalityMultipliers;
  AlResultStatus status = AlResultStatus::Fail;
  std::uint64_t innerIterations = 0;
  std::uint64_t evaluations = 0;
  std::uint64_t gradientEvaluations = 0;
  std::uint64_t hessianEvaluations = 0;
  std::uint64_t hessianProducts = 0;
  std::uint64_t factorizations = 0;
  std::uint64_t outerIterations = 0;
  double maxViolation = INFINITY;
  std::int64_t nbViolated = 1;
  std::int64_t nbViolatedCopy = 1;
};

class AL : public Stoppable, public Traceable {
public:
  class NewDffSolutionCallback {
  public:
    virtual ~NewDffSolutionCallback() = default;
    virtual void newSolution() = 0;
  };

  explicit AL(NLPALModel* model);
  ~AL() override;

  void start(const std::vector<double>& x, const std::vector<double>& equalityMultipliers,
             const std::vector<double>& inequalityMultipliers);
  void run(ALResult& result);

  bool verbose = false;
  std::vector<NewDffSolutionCallback*> newDffSolutionCallbacks;

  IterData& iterData() noexcept { return iterData_; }
  SubSolver& subsolver() noexcept { return *subsolver_; }
  ALConstraintStore& store() noexcept { return store_; }
  double finalMaxPenalty() const noexcept { return finalMaxPenalty_; }
  double finalMaxMultiplier() const noexcept { return finalMaxMultiplier_; }

private:
  bool outerStep();
  void setBoundMultipliers(bool all);
  void fillResult(ALResult& result);
  void printBanner();
  void printExitReport(const ALResult& result);
  double boundGradient(std::size_t j) const;

  NLPALModel* model_;
  const NlpParameters* params_;
  ALConstraintStore store_;
  IterData iterData_;
  std::unique_ptr<SubSolver> subsolver_;
  double finalMaxPenalty_ = 0.0;
  double finalMaxMultiplier_ = 0.0;
};

}  // namespace vorlan
