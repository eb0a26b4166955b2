// Evaluable functions of the combinatorial decisions that the floats repair
// needs before the Dag has evaluated a move, and reverse indexes from the
// decisions to the functions' outputs.
//
// When a move has set its decisions, only the decisions carry new tentative
// values; the repairer must know at once whether the move breaks a
// constraint that no float can mend, and what the LP's variable bounds and
// node-dependent coefficients become. Three sub-DAG functions, each over
// every decision of the kernel model as parameters, compute exactly the
// nodes needed from the decisions' tentative values, without evaluating
// the rest of the model:
//   - combinatorial constraints: the constraints that depend on no float;
//     an output whose value truncated to a 64-bit integer is 0 is violated;
//   - bound values: the nodes the LP's column bounds are computed from;
//   - coefficient sources: the source node of every binary coefficient, in
//     coefficient order.
//
// The definitions are built once, with the LP model, and shared by every
// search thread; each thread compiles them through its own Dag's cache
// (compile) and evaluates them there. A node shared by two outputs is
// computed in the share of the first one only, so a function's outputs are
// read together, in order (evaluateAll).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BinaryCoefficientsContainer;
class CompiledSubDagFunction;
class Dag;
class FloatsRepairClassification;
class FloatsRepairLpModel;
class SubDagFunctionDefinition;

class FloatsRepairSubDagFunctions {
public:
  enum class Function : std::uint8_t {
    CombinatorialConstraints = 0,
    BoundValues = 1,
    CoefficientSources = 2,
  };
  static constexpr std::size_t kNbFunctions = 3;
  static constexpr std::int32_t kNoOutput = -1;

  // The empty record (a model of the nonlinear path): no function, empty
  // lists and indexes.
  FloatsRepairSubDagFunctions(const FloatsRepairLpModel* lpModel, const KernelDag& kernel);
  // The record of a model of the linear path. `classification` has its
  // decision lists collected; `bounds` are the LP model's bound nodes
  // (ascending, distinct); `binaryCoefficients` is the LP model's
  // registry of node-value terms. The kernel model must be finalised.
  FloatsRepairSubDagFunctions(const FloatsRepairLpModel* lpModel, const KernelDag& kernel,
                              const FloatsRepairClassification& classification,
                              std::span<const std::int32_t> bounds,
                              const BinaryCoefficientsContainer& binaryCoefficients);
  ~FloatsRepairSubDagFunctions();
  FloatsRepairSubDagFunctions(const FloatsRepairSubDagFunctions&) = delete;
  FloatsRepairSubDagFunctions& operator=(const FloatsRepairSubDagFunctions&) = delete;

  const FloatsRepairLpModel* lpModel() const noexcept { return lpModel_; }
  const KernelDag& kernel() const noexcept { return *kernel_; }
  // False for the empty record.
  bool isBuilt() const noexcept { return definitions_[0] != nullptr; }

  // The definition of a function; null in the empty record. Its parameters
  // are the kernel's decisions (aggregate order), its roots the function's
  // outputs.
  const SubDagFunctionDefinition* definition(Function which) const noexcept {
    return definitions_[static_cast<std::size_t>(which)].get();
  }
  std::uint32_t outputCount(Function which) const noexcept;

  // The function compiled in the Dag's cache, every parameter bound to the
  // Dag's value of its decision (the tentative value of a scalar decision,
  // the view of a collection decision), so that evaluating reads the
  // decisions' current values. The bindings designate the Dag's storage and
  // stay valid for its life, so a caller keeps the result and evaluates it
  // again (binding costs one pass over the decisions). Null in the empty
  // record. The compiler's KernelError (a node that cannot be computed
  // inside a function) passes.
  CompiledSubDagFunction* compile(Dag& dag, Function which) const;
  // Every output of a compiled function, in order, into `values` (resized
  // to the output count).
  static void evaluateOutputs(CompiledSubDagFunction& function, std::vector<double>& values);
  // compile, then evaluateOutputs; `values` emptied in the empty record.
  void evaluateAll(Dag& dag, Function which, std::vector<double>& values) const;
  // Whether `value`, output `output` of the combinatorial-constraints
  // function, violates its constraint: an undefined value does, and so
  // does a value outside the constraint's bounds as the kernel checks them
  // (for a boolean constraint of bounds [1, 1]: a value that truncates to
  // 0).
  bool violatesConstraint(std::uint32_t output, double value) const noexcept;

  // Roots of the combinatorial-constraints function: the kernel's
  // constraints, in their order, that depend on no float decision.
  std::vector<std::int32_t> combinatorialConstraints;
  // Roots of the bound-values function: the LP model's bound nodes.
  std::vector<std::int32_t> boundNodes;
  // Roots of the coefficient-sources function: the source node of binary
  // coefficient i at position i.
  std::vector<std::int32_t> coefficientSources;
  // By kernel node: its output in the bound-values function, kNoOutput for
  // a node that is no bound node.
  std::vector<std::int32_t> boundOutputOfNode;
  // By kernel node: for a combinatorial decision, the bound nodes that
  // depend on it, in boundNodes order; empty for any other node.
  std::vector<std::vector<std::int32_t>> boundNodesOfDecision;

private:
  void buildDefinitions();
  void bindToDag(Dag& dag, CompiledSubDagFunction& function) const;

  const FloatsRepairLpModel* lpModel_;
  const KernelDag* kernel_;
  std::unique_ptr<SubDagFunctionDefinition> definitions_[kNbFunctions];
};

}  // namespace vorlan
