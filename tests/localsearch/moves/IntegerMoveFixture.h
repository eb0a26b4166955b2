// A search context over a small kernel model with everything the integer
// moves are built on (fixed fields, move structure, targeting manager), and
// a targeting module that proposes one fixed decision and value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan::testing_intmoves {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelObjective;
using testing_engine::ModelRow;

class MoveContext {
public:
  MoveContext(const std::vector<ModelRow>& rows, const std::vector<ModelObjective>& objectives,
              std::uint32_t nbPriorities, std::uint32_t seed)
      : kernel_(buildKernel(rows, objectives, nbPriorities)),
        dag_(kernel_, nullptr, DagSettings{}),
        fields_(kernel_),
        random_(seed),
        structure_(dag_, fields_, random_),
        targeting_(dag_, random_) {}

  const KernelDag& kernel() const { return kernel_; }
  Dag& dag() { return dag_; }
  const BasicMoveFixedFields& fields() const { return fields_; }
  RandomGenerator& random() { return random_; }
  BasicMoveStructure& structure() { return structure_; }
  TargetingManager& targeting() { return targeting_; }

  // Commits the given decision values.
  void commitValues(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag_.setScalarValue(node, x);
    dag_.commit();
  }
  // The modified decisions of the pending attempt, then a rollback.
  std::vector<NodeIndex> rollBack() {
    std::vector<NodeIndex> modified = dag_.commitEngine().modifiedDecisions();
    dag_.rollback();
    return modified;
  }

private:
  KernelDag kernel_;
  Dag dag_;
  BasicMoveFixedFields fields_;
  RandomGenerator random_;
  BasicMoveStructure structure_;
  TargetingManager targeting_;
};

// Proposes `decision` with `value` on every value request and counts them;
// answers nothing else.
class FixedProposal final : public TargetingOptimModule {
public:
  FixedProposal(NodeIndex decision, double value, int* requests)
      : decision_(decision), value_(value), requests_(requests) {}
  bool targetValue(NodeIndex& decision, double* value) override {
    ++*requests_;
    decision = decision_;
    if (value != nullptr) *value = value_;
    return true;
  }
  bool targetDecision(NodeIndex&) override { return false; }
  bool targetCollectionValue(NodeIndex&, std::int64_t&) override { return false; }
  bool targetIntervalValue(NodeIndex&, double&, IntervalPart&) override { return false; }
  std::uint32_t weight() const override { return 1; }

private:
  NodeIndex decision_;
  double value_;
  int* requests_;
};

}  // namespace vorlan::testing_intmoves
