// Where the local search finds the nonlinear solver of its floats repair.
//
// The floats repair of a model whose floats enter nonlinear expressions
// re-optimises those floats with the combinatorial values held fixed. The
// solver that does it (the interior point) lives in the nonlinear engines,
// a peer of the local search that it may not include; both see the
// presolve graph, so the solver is plugged in here, as a factory over a
// copy of the graph the kernel model was built from, by the registration
// function of the C interface. Without a factory the repair of such a
// model deactivates itself.
//
// The slot is written only by that registration and by the tests' scoped
// overrides, while no search runs; searches on any thread read it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vorlan {

class BParameters;
class PDag;

// The outcome of one repair, the codes the callers store.
enum class FloatsNlpRepairResult : int {
  Optimal = 0,     // solved to optimality: the floats are written
  Feasible = 1,    // feasible, not proven optimal (written when accepted)
  Infeasible = 2,  // no float values satisfy the model with these fixings
  NotDone = 3,     // nothing computed (unsupported model, failed or stopped solve)
};

// One repairer per floats repair, built over its own copy of the graph.
// Node numbers are those of the graph (and of the kernel model built from
// it).
class FloatsNlpRepairSolver {
public:
  using Entry = std::pair<std::uint32_t, double>;

  virtual ~FloatsNlpRepairSolver() = default;

  // Re-optimises the float decisions with the nodes of `fixings` held at
  // their values and the first objective kept within [objectiveLower,
  // objectiveUpper]. When the result is Optimal (or Feasible and accepted),
  // `floats` holds (node, value) for every float decision, every value
  // finite; otherwise it is left empty. `stop` is polled during the solve.
  virtual FloatsNlpRepairResult repair(const std::vector<Entry>& fixings, double objectiveLower,
                                       double objectiveUpper, const std::function<bool()>& stop,
                                       std::vector<Entry>& floats) = 0;
};

// Builds a repairer over `graph` (copied, the caller keeps it); null when
// the model is beyond the solver (the repair then deactivates itself).
using FloatsNlpRepairFactory =
    std::function<std::unique_ptr<FloatsNlpRepairSolver>(const PDag& graph, const BParameters& parameters)>;

// Installs (empty: removes) the factory.
void registerFloatsNlpRepairFactory(FloatsNlpRepairFactory factory);
// The factory; empty when none is registered.
const FloatsNlpRepairFactory& floatsNlpRepairFactory() noexcept;

}  // namespace vorlan
