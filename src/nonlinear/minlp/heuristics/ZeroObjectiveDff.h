// ZeroObjectiveDff: a first feasible point from the feasibility version of
// the model. The DFF's constraints (and the nodes they use) under the
// constant objective 0 are solved by a nested MinlpSolver over a copy of
// the parameter and statistics records, and its first solution, mapped back
// to the variables of the DFF, goes to the heuristic's callbacks as a DFF
// point.
//
// The nested solve reports to the heuristic alone (never to the task's
// message bus): it ends at its first solution, as soon as the outer search
// knows a finite objective value, and whenever the outer search must stop:
// every tick of the nested solve asks the outer factored model's stop
// sources, which reach the outer solver's stop state (vn_stop included).
// Its trace lines reach the outer trace, indented by four blanks, from the
// outer trace level 8 on.
//
// "minlpZeroObjDffLevel": 0 switches the heuristic off, 1 runs the nested
// solve only when the feasibility DFF is markedly simpler than the DFF
// (feasibilityDffIsSimpler), any other value always.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nonlinear/minlp/MinlpCallback.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class MinlpSolver;

class ZeroObjectiveDff final : public PrimalHeuristic {
public:
  // The receiver of the nested solver's events. Registers with the solver
  // on construction, unregisters when destroyed.
  class SubMinlpCallback final : public MinlpCallback {
  public:
    SubMinlpCallback(ZeroObjectiveDff& heuristic, MinlpSolver& solver);
    ~SubMinlpCallback() override;
    SubMinlpCallback(const SubMinlpCallback&) = delete;
    SubMinlpCallback& operator=(const SubMinlpCallback&) = delete;

    // Stops the nested solve on an outer stop or a finite outer primal
    // value.
    void onTick() override;
    // The first solution is enough.
    void onNewSolution() override;
    void onNewDualBound() override {}
    void onTrace(const char* text) override;
    void onSolutionRequest(const std::vector<double>&, std::optional<std::vector<double>>&) override {}

  private:
    ZeroObjectiveDff* heuristic_;
    MinlpSolver* solver_;
  };

  static constexpr int kNestedVerbosity = 2;
  static constexpr int kNestedTraceLevel = 8;
  static constexpr double kSimplerShare = 0.2;

  ZeroObjectiveDff(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                   MinlpStatistics& statistics);

  // "minlpZeroObjDffLevel" is not 0.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return false; }
  bool run() override;
  double* bestValueStatistic() override;
};

// Whether the feasibility DFF is markedly simpler than the DFF: at most a
// fifth of its nodes, or of its nodes plus operand links; or the DFF is
// not piecewise linear and the feasibility DFF is; or the feasibility DFF
// is linear and the DFF is not.
bool feasibilityDffIsSimpler(const LightDff& dff, const LightDff& feasibility);

// The feasibility DFF of `dff`: its constraints and the nodes they use
// (variables keep their numbering) under one minimised constant objective
// 0. Null when no DFF can be created.
std::unique_ptr<LightDff> makeFeasibilityDff(const LightDff& dff);

}  // namespace vorlan
