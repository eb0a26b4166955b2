// A KKT system and a Hessian for the solve-method tests: the system answers
// with scripted statuses and directions and records what it was asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmKktSystem.h"

namespace vorlan {
namespace scripted_kkt {

// The test owns the script and must keep it alive as long as any system or Hessian that points to
// it. Answers are read at call time, so they can be changed between calls. Counters are never
// reset here, so a reused script continues its count.
struct Script {
  // Answers.
  std::int32_t factorizeStatus = 0;
  std::int32_t solveStatus = 0;
  bool solveExtended = false;
  double solveResidual = 1e-14;
  std::int32_t correctorStatus = 0;
  double correctorResidual = 2e-14;
  IpmSearchDirection solveDirection;
  IpmSearchDirection correctorDirection;
  bool factorizeExtended = false;
  // Per-call answers of solve: when not empty, call k (from 0) gets entry
  // min(k, size - 1) instead of solveDirection / solveStatus.
  std::vector<IpmSearchDirection> solveDirections;
  // The two lists are chosen independently and may differ in length: with two statuses, calls 0,
  // 1, 2 and 3 get entries 0, 1, 1 and 1.
  std::vector<std::int32_t> solveStatuses;

  // Records.
  int factorizeCalls = 0;
  int solveCalls = 0;
  int correctorCalls = 0;
  std::size_t callbacksWhileFactorizing = 0;
  KKTSolveOptions factorizeOptions;
  KKTSolveOptions solveOptions;
  KKTSolveOptions correctorOptions;
  IpmRegularization regularization;
  IpmIterate factorizedAt;
  // The negative start value stays until solve is first called.
  double solveMu = -1.0;
  double correctorMu = -1.0;
  std::vector<double> solveR;
  std::vector<double> solveC;
  // Every solve call in order.
  std::vector<double> solveMus;
  // Keeps the options of each call, whereas solveOptions holds just the latest.
  std::vector<KKTSolveOptions> solveOptionsSeen;
};

class ScriptedKkt final : public IpmAbstractKKTSystem {
public:
  explicit ScriptedKkt(Script* script) : script_(script) {}

  KKTFactorizeResult factorize(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                               const IpmAbstractHessian&, const SparseTripletMatrix&, IpmRegularization& regularization,
                               const std::vector<std::int64_t>&, const std::vector<std::int64_t>&,
                               const KKTSolveOptions& options, IpmStatistics&) override {
    ++script_->factorizeCalls;
    script_->callbacksWhileFactorizing = callbacks().size();
    script_->factorizeOptions = options;
    // Copied as it arrives; this system leaves the caller's regularization unchanged.
    script_->regularization = regularization;
    script_->factorizedAt = IpmIterate{x, s, y};
    KKTFactorizeResult result;
    // A stop request takes precedence over the script: the status is then 1 even if
    // factorizeStatus is 0. The call has already been recorded by this point.
    result.status = checkStop() ? 1 : script_->factorizeStatus;
    result.extended = script_->factorizeExtended;
    return result;
  }

  KKTSolveResult solve(double mu, const IpmDecisionsVector&, const IpmSlacksVector&, const IpmMultipliersVector&,
                       const IpmDecisionsVector& r, const IpmMultipliersVector& c, const std::vector<double>&,
                       const std::vector<double>&, const std::vector<std::int64_t>&, const std::vector<std::int64_t>&,
                       IpmSearchDirection& out, const KKTSolveOptions& options, IpmStatistics&) override {
    // Read before the increment, so that the first call on a fresh script uses entry 0.
    const std::size_t call = static_cast<std::size_t>(script_->solveCalls);
    ++script_->solveCalls;
    script_->solveMu = mu;
    script_->solveOptions = options;
    script_->solveMus.push_back(mu);
    script_->solveOptionsSeen.push_back(options);
    script_->solveR = r.values();
    script_->solveC = c.values();
    // Calls past the end repeat the last entry. The list must not be empty, since size() - 1 would
    // wrap around to a huge index; both uses below check that first.
    const auto pick = [call](const auto& list) { return list[std::min(call, list.size() - 1)]; };
    // The assignment replaces out as a whole, so the scripted direction must have the layout the
    // calling method expects.
    out = script_->solveDirections.empty() ? script_->solveDirection : pick(script_->solveDirections);
    KKTSolveResult result;
    result.status = script_->solveStatuses.empty() ? script_->solveStatus : pick(script_->solveStatuses);
    result.residual = script_->solveResidual;
    result.extended = script_->solveExtended;
    return result;
  }

  KKTSolveResult solveCorrector(double mu, const IpmDecisionsVector&, const IpmSlacksVector&,
                                const IpmMultipliersVector&, const std::vector<std::int64_t>&,
                                const std::vector<std::int64_t>&, const IpmSearchDirection&, IpmSearchDirection& out,
                                const KKTSolveOptions& options, IpmStatistics&) override {
    // Corrector calls have their own counter and one fixed answer, so they do not shift the entry
    // that the next solve picks. The direction passed in is ignored.
    ++script_->correctorCalls;
    script_->correctorMu = mu;
    script_->correctorOptions = options;
    out = script_->correctorDirection;
    KKTSolveResult result;
    result.status = script_->correctorStatus;
    result.residual = script_->correctorResidual;
    return result;
  }

private:
  // Not owned; the records stay readable after this system is destroyed.
  Script* script_;
};

// An exact Hessian whose KKT systems follow the script.
class ScriptedHessian final : public IpmAbstractHessian {
public:
  ScriptedHessian(std::int64_t order, Script* script) : matrix_(order), script_(script) {}

  // Lets the test fill in the matrix that the products and the quadratic form use. The scripted
  // directions do not depend on these entries.
  SparseTripletMatrix& entries() { return matrix_.entries(); }
  void multiply(const double* v, double* r) const override { matrix_.multiply(v, r); }
  double quadraticForm(const double* v) const override { return matrix_.quadraticForm(v); }
  void appendTo(SparseTripletMatrix* target) const override { matrix_.appendTo(target); }
  std::int64_t nonZeros() const override { return matrix_.nonZeros(); }
  // Each call creates a new system on the same script, so call counts and the solve index carry on
  // across systems.
  std::unique_ptr<IpmAbstractKKTSystem> createKKTSystem() override { return std::make_unique<ScriptedKkt>(script_); }

private:
  IpmHessianMatrix matrix_;
  Script* script_;
};

}  // namespace scripted_kkt
}  // namespace vorlan
