// The interior-point repair of the floats of a local-search solution.
//
// The local search moves the discrete decisions; when its floats enter
// nonlinear expressions, the floats repair hands the current discrete
// values here: they are held fixed, the objective is kept within the
// caller's range, and the DFF of the model, restricted that way, is solved
// as a continuous program by the interior point. On success the floats of
// the point are written back into the caller's DFF values, which are then
// evaluated again.
//
// The bound calculation, the copy of the DFF that receives its bounds and
// the copy's point are built on the first call and reused by every later
// one; the model, the solver and its solution live for one call. Nothing is
// thrown: every failure is a result code, and a failed or stopped solve
// leaves the caller's values untouched.
//
// registerIpmFloatsRepair plugs this repair into the local search's floats
// repair, through the registry of the presolve layer that both engines see.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffBoundPropagator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmModel.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

// What one repairer keeps from call to call. `parameters` must outlive it.
struct FloatsRepairContext {
  explicit FloatsRepairContext(const NlpParameters& p) : parameters(&p) {}

  const NlpParameters* parameters;
  // When off, the solver's log lines reach no receiver.
  bool logging = false;
  std::vector<std::function<void(const std::string&)>> logReceivers;
  // Polled at every tick of the solve; true stops it (result 3).
  std::function<bool()> stop;

  // Built on first use, over the DFF of the first call.
  std::unique_ptr<DffBoundPropagator> boundCalculator;
  std::unique_ptr<LightDff> dffCopy;
  std::unique_ptr<DffSolution> dffCopySolution;
};

namespace ipm_floats_repair {

// Forwards the solver's log lines to the context's receivers (when its
// logging switch is on) and its ticks to the context's stop request.
// Registered with the solver at construction, unregistered by the
// destructor.
class PrimalSolverCallback final : public AbstractSolverLoggingCallback, public AbstractSolverTickCallback {
public:
  PrimalSolverCallback(AbstractSolver& solver, FloatsRepairContext& context);
  ~PrimalSolverCallback() override;
  PrimalSolverCallback(const PrimalSolverCallback&) = delete;
  PrimalSolverCallback& operator=(const PrimalSolverCallback&) = delete;

  void log(const std::string& line) override;
  void log(const char* line) override;
  void onTick() override;

private:
  void forwardToLogReceivers(const std::string& line);

  AbstractSolver& solver_;
  FloatsRepairContext& context_;
};

}  // namespace ipm_floats_repair

// The result codes of repairFloatsWithIpm.
inline constexpr int kIpmRepairOptimal = 0;     // written back
inline constexpr int kIpmRepairFeasible = 1;    // written back only when "feasAcceptLevel" is nonzero
inline constexpr int kIpmRepairInfeasible = 2;  // bounds contradict, the solver proved inconsistency, or the
                                                // solved point's objective leaves the range
inline constexpr int kIpmRepairNotDone = 3;     // several objectives, unsupported node, no model, failed or stopped

// Re-optimises the floats of `dff` (its graph and values) with the nodes of
// `fixings` held at their values and the objective within [objectiveLower,
// objectiveUpper] (infinite ends are no bound). Every later call must pass
// a point of the same graph. A point with a value that is not finite is
// never written (result 3).
int repairFloatsWithIpm(FloatsRepairContext& context, const std::vector<DffBoundPropagator::Entry>& fixings,
                        DffSolution& dff, double objectiveLower, double objectiveUpper);

// The continuous interior-point model of the repaired copy (mode 1), or
// null.
std::unique_ptr<IpmModel> makeRepairIpmModel(DffSolution& dffSolution, const NlpParameters& parameters,
                                             const std::function<bool()>& stop = {});

// Installs the interior-point repair as the local search's nonlinear floats
// repair.
void registerIpmFloatsRepair();

}  // namespace vorlan
