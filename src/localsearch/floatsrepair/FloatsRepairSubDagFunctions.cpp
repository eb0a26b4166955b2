/*
 * Builds three functions of the model's decisions, so that constraint violations, column bounds
 * and coefficients can be read from a move's tentative values. Construction gathers the root nodes
 * of each function, turns them into definitions, then indexes decisions and nodes back to the
 * bound outputs. A caller later compiles a definition through a Dag, which also binds the
 * parameters to that Dag's storage, and evaluates the outputs. Output numbers are positions in the
 * root lists, so those lists must not be reordered once the definitions exist.
 */
#include "localsearch/floatsrepair/FloatsRepairSubDagFunctions.h"

#include <cmath>

#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/FloatsRepairClassification.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {

// Leaves the definitions null, which outputCount answers with 0, compile with null and evaluateAll
// with an empty vector.
FloatsRepairSubDagFunctions::FloatsRepairSubDagFunctions(const FloatsRepairLpModel* lpModel, const KernelDag& kernel)
    : lpModel_(lpModel), kernel_(&kernel) {}

FloatsRepairSubDagFunctions::FloatsRepairSubDagFunctions(const FloatsRepairLpModel* lpModel, const KernelDag& kernel,
                                                         const FloatsRepairClassification& classification,
                                                         std::span<const std::int32_t> bounds,
                                                         const BinaryCoefficientsContainer& binaryCoefficients)
    : lpModel_(lpModel), kernel_(&kernel) {
  for (const NodeIndex c : kernel.constraints) {
    if (!classification.isFloatDependent(c)) combinatorialConstraints.push_back(static_cast<std::int32_t>(c));
  }
  boundNodes.assign(bounds.begin(), bounds.end());
  boundNodesOfDecision.resize(kernel.nbNodes);
  // Inverts the decision lists: if bound nodes 7 and 9 both depend on decision 3, entry 3 becomes
  // {7, 9}, so a change of decision 3 leads directly to the bounds it affects.
  for (const std::int32_t b : boundNodes) {
    for (const std::int32_t d : classification.decisionsOf[static_cast<std::size_t>(b)]) {
      boundNodesOfDecision[static_cast<std::size_t>(d)].push_back(b);
    }
  }
  for (const std::int32_t n : binaryCoefficients.nodeOfCoefficient) {
    if (n != -1) coefficientSources.push_back(n);
  }
  buildDefinitions();
  // Must follow buildDefinitions, since the output numbers come from the definition's own roots:
  // with roots {12, 20}, entry 20 becomes 1.
  boundOutputOfNode.assign(kernel.nbNodes, kNoOutput);
  const std::vector<NodeIndex>& roots = definition(Function::BoundValues)->roots;
  for (std::size_t i = 0; i < roots.size(); ++i) boundOutputOfNode[roots[i]] = static_cast<std::int32_t>(i);
}

// Defined here because the header only forward-declares the definition type, and unique_ptr needs
// the complete type to delete it.
FloatsRepairSubDagFunctions::~FloatsRepairSubDagFunctions() = default;

void FloatsRepairSubDagFunctions::buildDefinitions() {
  const KernelDag& k = *kernel_;
  const AgregatedCategory& decisions = k.aggregate(KernelAggregate::Decisions);
  std::vector<NodeIndex> parameters;
  parameters.reserve(decisions.count());
  for (std::uint32_t i = 0; i < decisions.count(); ++i) parameters.push_back(decisions.at(i));

  // The order must match the values of Function, because definition() uses the enum value as the
  // index into definitions_.
  const std::vector<std::int32_t>* rootLists[kNbFunctions] = {&combinatorialConstraints, &boundNodes,
                                                              &coefficientSources};
  SubDagFunctionBuilderFromParams builder(k);
  for (std::size_t f = 0; f < kNbFunctions; ++f) {
    // One builder serves the three functions, so it is reset and given the parameters again before
    // each set of roots.
    builder.reset();
    builder.addParameters(parameters);
    for (const std::int32_t root : *rootLists[f]) builder.addRoot(static_cast<NodeIndex>(root));
    definitions_[f] = builder.makeDefinition();
  }
}

std::uint32_t FloatsRepairSubDagFunctions::outputCount(Function which) const noexcept {
  const SubDagFunctionDefinition* d = definition(which);
  return d != nullptr ? static_cast<std::uint32_t>(d->outputs.size()) : 0;
}

void FloatsRepairSubDagFunctions::bindToDag(Dag& dag, CompiledSubDagFunction& function) const {
  // The same reading as the compiler's for a node outside the function:
  // the view of a handler that keeps a collection, else the tentative value.
  const std::vector<NodeIndex>& parameters = definitions_[0]->parameters;
  // The first definition's parameters serve whichever function is passed, as all three were built
  // from the same list in the same order. Requires a non-empty record, which compile checks first.
  for (std::uint32_t i = 0; i < function.parameterCount() && i < parameters.size(); ++i) {
    const NodeIndex d = parameters[i];
    const Node* handler = dag.handlerOrNull(d);
    const CollectionDataBase* view = nullptr;
    if (handler != nullptr && (handler->holdsNumbers() || handler->holdsNodeIds() || handler->holdsVectors())) {
      view = collectionViewOf(dag, d);
    }
    if (view != nullptr) {
      function.bindArgument(i, view);
    } else {
      // Binds the address, not the value, so a later evaluation reads the new tentative value
      // without another binding.
      function.bindArgument(i, &dag.values(d).tValue);
    }
  }
}

CompiledSubDagFunction* FloatsRepairSubDagFunctions::compile(Dag& dag, Function which) const {
  const SubDagFunctionDefinition* d = definition(which);
  if (d == nullptr) return nullptr;
  CompiledSubDagFunction* f = dag.subDagContext().getOrCompileSubDagFunction(*d);
  if (f != nullptr) bindToDag(dag, *f);
  return f;
}

void FloatsRepairSubDagFunctions::evaluateOutputs(CompiledSubDagFunction& function, std::vector<double>& values) {
  values.resize(function.outputCount());
  for (std::uint32_t k = 0; k < function.outputCount(); ++k) values[k] = function.evaluate(k, nullptr);
}

void FloatsRepairSubDagFunctions::evaluateAll(Dag& dag, Function which, std::vector<double>& values) const {
  CompiledSubDagFunction* f = compile(dag, which);
  if (f == nullptr) {
    // Emptied so that the caller cannot read values left from an earlier evaluation.
    values.clear();
    return;
  }
  evaluateOutputs(*f, values);
}

bool FloatsRepairSubDagFunctions::violatesConstraint(std::uint32_t output, double value) const noexcept {
  // NaN is refused first: a failable constraint may be undefined in the
  // Dag, but the repair cannot tell what its floats would make of it.
  if (std::isnan(value)) return true;
  // The output number indexes the root list without a range check, so it must be below the size of
  // combinatorialConstraints.
  const auto node = static_cast<NodeIndex>(combinatorialConstraints[output]);
  return scalarViolation(*kernel_, node, value) > 0;
}

}  // namespace vorlan
