#include "localsearch/moves/FloatSumDirection.h"

#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelNodeTests.h"
#include "localsearch/kernel/NodeClassification.h"
#include "localsearch/moves/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveStructures.h"
#include "localsearch/moves/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

double operandCoefficient(const KernelDag& kernel, NodeIndex node, std::uint32_t position) {
  if (kernel.kind[node] != kind::kScalarSum) return 1.0;
  const auto coefficients = kernel.coefficientsOf(node);
  return position < coefficients.size() ? coefficients[position] : 0.0;
}

double operandCoefficient(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return operandCoefficient(dag.kernel(), node, position);
}

std::uint32_t firstAdmissibleFloatLink(const Dag& dag, const DecisionSumRecord& links, std::uint32_t from,
                                       std::uint32_t count, NodeIndex excluded) {
  const auto size = static_cast<std::uint32_t>(links.floatSums.size());
  for (std::uint32_t p = from; p < count && p < size; ++p) {
    const std::int32_t sum = links.floatSums[p];
    if (sum < 0 || static_cast<NodeIndex>(sum) == excluded) continue;
    if (dag.kernel().priority[static_cast<NodeIndex>(sum)] <= dag.optimizedPriority()) return p;
  }
  return count;
}

bool analyseArrayLookup(const KernelDag&, NodeIndex, ArrayLookupPattern&) { return false; }

FloatSumDirection::FloatSumDirection(BasicMoveStructure& structure, TargetingManager& targeting)
    : structure_(&structure), targeting_(&targeting) {
  const std::uint32_t n = structure.fixedFields().floatSums().count();
  sumChange_.assign(n, 0.0);
  blocked_.reset(n);
  changed_.reset(n);
}

Dag& FloatSumDirection::dag() const noexcept { return structure_->dag(); }
const BasicMoveFixedFields& FloatSumDirection::fixedFields() const noexcept { return structure_->fixedFields(); }
RandomGenerator& FloatSumDirection::random() const noexcept { return structure_->random(); }
NodeIndex FloatSumDirection::sumNode(std::uint32_t i) const { return fixedFields().floatSums().at(i); }

void FloatSumDirection::addDecision(NodeIndex, double, bool) {}
void FloatSumDirection::setSumChange(std::uint32_t, double, bool) {}
bool FloatSumDirection::rebalance(std::uint32_t, bool) { return false; }
std::pair<std::int64_t, double> FloatSumDirection::pickRebalancingOperand(std::uint32_t) { return {-1, 0.0}; }
bool FloatSumDirection::canMove(NodeIndex, double) const { return false; }
std::int64_t FloatSumDirection::tightnessBalance() const { return 0; }
void FloatSumDirection::applyStep(Move&) {}

void FloatSumDirection::clear() {
  for (std::uint32_t p = 0; p < changed_.top(); ++p) sumChange_[changed_.item(p)] = 0.0;
  changed_.setTop(0);
  blocked_.setTop(0);
  deltas_.clear();
  step_ = std::numeric_limits<double>::infinity();
}

FloatDirectionMove::FloatDirectionMove(FloatSumDirection& direction, std::uint32_t rate, bool strict,
                                       const char* name)
    : Move(1, &direction.dag(), &direction.random(), false),
      direction_(&direction),
      rate_(rate),
      strict_(strict ? 1 : 0) {
  name_ = name;
}

void FloatDirectionMove::onOutcome(MoveOutcome outcome, bool record) {
  Move::onOutcome(outcome, record);
  direction_->clear();
}

bool FloatDirectionMove::start(NodeIndex&, double&) { return false; }

MoveFloatMortage::MoveFloatMortage(FloatSumDirection& direction, std::uint32_t rate, bool strict)
    : FloatDirectionMove(direction, rate, strict, "MoveFloatMortage") {}
bool MoveFloatMortage::apply(HeuristicPulsar*) { return false; }

MoveFloatClique::MoveFloatClique(FloatSumDirection& direction, std::uint32_t rate, bool strict)
    : FloatDirectionMove(direction, rate, strict, "MoveFloatClique") {}
bool MoveFloatClique::apply(HeuristicPulsar*) { return false; }

MoveFloatIncreaseInSum::MoveFloatIncreaseInSum(std::uint32_t rate, BasicMoveStructure& structure,
                                               TargetingManager& targeting)
    : Move(1, &structure.dag(), &structure.random(), false),
      rate_(rate),
      structure_(&structure),
      targeting_(&targeting) {
  name_ = "FloatIncreaseInSum";
}
bool MoveFloatIncreaseInSum::apply(HeuristicPulsar*) { return false; }
bool MoveFloatIncreaseInSum::redistribute(NodeIndex, std::uint32_t, double) { return false; }

}  // namespace vorlan
