// The environment of the continuous nonlinear engine, for models whose
// decisions are floats or fixed integers.
//
// Its preprocessing admits the presolved model (admitNlpModel), works on a
// private copy of the common preprocessor so that the other engines keep
// the common result, runs its own action list on that copy
// (appendNlpPreprocessingActions), exports what maps model decisions to
// DFF variables (node map, fixed values, removed collections, objective bounds) and,
// when the private graph is consistent, builds the light DFF and writes its
// operator counts on the "nlp" channel at level 2 (the full report at 3).
// A refused or inconsistent model leaves no DFF.
//
// The engine's own answer (dffApplicable): a DFF was built, "nlp" is above
// 0 and the DFF's size (nodes plus operand links) is within "nlpSizeLimit"
// ("nlp" 2 and above ignores the limit). Within its thread budget it plans
// one task on a linear DFF or a DFF calling external functions, else one
// task of the algorithm "nlpPrimalSolver" names or, by default, two side by
// side (plannedAlgorithms, appendTasks). It takes part in a solve exactly
// when it would search the DFF (isApplicable is dffApplicable), and then
// createTasks appends the planned tasks within the solve's budget.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/DffEnvironment.h"

namespace vorlan {

class BCorvane;
class Preprocessor;

class NlpEnvironment final : public DffEnvironment {
public:
  explicit NlpEnvironment(BCorvane& solver);
  ~NlpEnvironment() override;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override {}
  std::uint32_t reservedTasks() const override { return 0; }
  bool isApplicable() const override { return dffApplicable(); }
  std::string refusal() const override;
  // Whether the engine would search the DFF: nlpDffApplicable.
  bool dffApplicable() const;
  // The algorithm codes of the tasks for a budget of threads; none unless
  // dffApplicable.
  std::vector<std::int32_t> plannedAlgorithms(std::uint32_t budget) const;
  // Appends the planned tasks, one progress step each.
  void appendTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t budget);
};

// Appends the continuous engine's action list to `preprocessor`: the
// variable-type simplifier (integers bounded [0, 1] to booleans), the
// naturally-defined calculator, the domain converter, the constraintifier
// (leaving out the bounds the constraints state already: the interior
// point would meet them as near-duplicate rows), the light-DFF simplifier
// and the reorderer, in this order.
void appendNlpPreprocessingActions(Preprocessor& preprocessor);

// Installs the factory of this environment in the solver's engine registry.
void registerNlpEnvironment();

}  // namespace vorlan
