// The three solve configurations of an objective and their factories.
//
// "Mip" solves the whole linearized model with the MIP solver (or the LP
// solver when the model is continuous and linear); "Minlp linear" and
// "Minlp quadratic" solve a convex relaxation at the root with their dual
// solver and leave the tree search to their branch and bound.
//
// A factory first applies its admission rule (on the parameters, the
// objective context and the DFF); an admitted configuration gets its own
// clone of the queue's factored model (made with the factory's stop
// function; no configuration when the clone is stopped), clones of the
// queue's presolve plan and postsolve stack and a solution handler over
// the clone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nonlinear/minlp/configurations/ClaimGate.h"
#include "nonlinear/minlp/configurations/Configuration.h"

namespace vorlan {

class FactoredModel;
class PostsolveStack;
class PresolvePlan;
class RandomGenerator;
struct DffObjectiveContext;
struct DffSolution;
struct MinlpContext;

// What every factory receives; all borrowed and outliving the
// configurations made from them.
struct ConfigurationSources {
  RandomGenerator& random;
  DffSolution& working;
  DffObjectiveContext& objective;
  // The queue's model (extracted, maybe presolved).
  const FactoredModel& model;
  const PresolvePlan& plan;
  const PostsolveStack& postsolve;
  // Parameter record and statistics.
  MinlpContext& context;
  // The stop function for the model clone.
  std::function<bool()> stop;
};

// Admission rules, by the parameters, the objective context and the DFF
// (objective.dff) alone.
// dualStrategy not 2, no lifted and no relaxed node, and dualStrategy
// neither 0 nor 3 or a mixed-integer linear DFF.
bool admitsMipConfiguration(const ConfigurationSources& sources);
// Not for dualStrategy 2, nor for 3 with bbUseSolvers off or a convex
// quadratic DFF.
bool admitsLinearConfiguration(const ConfigurationSources& sources);
// Not for dualStrategy 0 or 1, nor for 3 with a mixed-integer linear DFF
// or, with minlp below 2, a DFF of more than 1,000,000 nodes plus links or
// more than 80,000 variables.
bool admitsQuadraticConfiguration(const ConfigurationSources& sources);

// A comparison of `model` the LP/MIP library's MIP cannot decide while the
// engine's own search can (ClaimGate.h): a relation whose linearization
// writes a big-M that puts a whole unit inside the library's integrality
// tolerance (values of 1e6 or more). Such a model stays with the
// configurations that branch on the relations themselves, whose claims
// stand; none when the library decides as much as the own search does.
std::optional<UndecidedComparison> comparisonOnlyTheOwnSearchDecides(const FactoredModel& model);

// The MIP configuration, or none. An admitted one is not built in
// fast-solve mode, where `skip` is set when the DFF has exactly one
// objective; otherwise it is built only when the model is MIP
// representable. The clone's quadratic terms are not kept.
std::unique_ptr<Configuration> makeMipConfiguration(const ConfigurationSources& sources, bool& skip);
std::unique_ptr<MinlpConfiguration> makeLinearConfiguration(const ConfigurationSources& sources);
std::unique_ptr<MinlpConfiguration> makeQuadraticConfiguration(const ConfigurationSources& sources);
// The MIP configuration that takes over the model, plan, postsolve stack,
// solution handler and start values of a linear configuration: its
// relations are linearized (carrying the start values) and, when the
// linear configuration had a relaxation, a linear-only one is built anew.
// The linear configuration is consumed; none for a null argument.
std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration> linear);

}  // namespace vorlan
