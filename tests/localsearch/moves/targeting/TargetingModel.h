// A search context over a small kernel model written as one row per node,
// with a targeting context over it, for the tests of the between-targeting
// handlers: commit decision values, then run one handler step or a whole
// walk from a given target.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/KernelRows.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_targeting {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TargetRow {
  NodeKind kind;
  std::uint8_t valueType;
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  double constant = 0;            // a constant's value, an n-ary node's constant term
  std::uint32_t domainSize = 0;   // list and set decisions: values 0 .. domainSize - 1
  std::vector<double> levels = {};  // stocks: lower levels, then upper levels
  // Interval decisions (always present): start, end and length ranges as
  // {start lo, start hi, end lo, end hi, length lo, length hi}.
  std::vector<double> domain = {};
};

// The model of `rows`; `objective` (default: the last row) is minimised.
inline KernelDag buildTargetKernel(const std::vector<TargetRow>& rows, NodeIndex objective = ~NodeIndex{0}) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const TargetRow& row = rows[i];
    std::unique_ptr<NodeStructure> structure;
    if (row.kind == kind::kList || row.kind == kind::kSet) {
      std::unique_ptr<NodeCollectionStructure> s;
      if (row.kind == kind::kList) {
        s = std::make_unique<NodeListStructure>();
      } else {
        s = std::make_unique<NodeSetStructure>();
      }
      s->node = i;
      s->domainSize = row.domainSize;
      s->minSize = 0;
      s->maxSize = row.domainSize;
      structure = std::move(s);
    } else if (row.kind == kind::kStock) {
      auto s = std::make_unique<NodeStockStructure>();
      const std::size_t n = row.levels.size() / 2;
      s->lowerBounds.assign(row.levels.begin(), row.levels.begin() + static_cast<std::ptrdiff_t>(n));
      s->upperBounds.assign(row.levels.begin() + static_cast<std::ptrdiff_t>(n), row.levels.end());
      const auto shape = NodeStockStructure::treeShape(n);
      s->treeSize = shape.first;
      s->firstLeaf = shape.second;
      structure = std::move(s);
    }
    if (row.kind == kind::kInterval && row.domain.size() == 6) {
      auto s = std::make_unique<NodeIntervalStructure>();
      s->start = {row.domain[0], row.domain[1]};
      s->end = {row.domain[2], row.domain[3]};
      s->length = {row.domain[4], row.domain[5]};
      s->presenceMode = NodeIntervalStructure::kAlwaysPresent;
      structure = std::move(s);
    }
    testing_kernel::appendKernelRow(
        b, {row.kind, row.valueType, row.lo, row.hi, row.children, row.coefficients, row.constant, std::move(structure)});
  }
  b.objectives = {objective == ~NodeIndex{0} ? static_cast<NodeIndex>(rows.size() - 1) : objective};
  b.objectiveDirections = {0};
  // Undefined values (an index out of range) are no error here.
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex i = 0; i < rows.size(); ++i) b.failable.set(i);
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// The walk state after a handler step or a walk.
struct WalkState {
  bool success;
  NodeIndex next;
  double low;
  double high;
  NodeIndex found;
  double foundLow;
  double foundHigh;
  double pendingValue;
  IntervalPart part;
};

class TargetingModel {
public:
  explicit TargetingModel(const std::vector<TargetRow>& rows, std::uint32_t seed = 1,
                          NodeIndex objective = ~NodeIndex{0})
      : kernel_(buildTargetKernel(rows, objective)),
        dag_(kernel_, nullptr, DagSettings{}),
        // Small seeds spread over the state space: the generator's first
        // draws from nearby small states agree.
        random_(seed * 2654435761u),
        context_(dag_, random_, nullptr) {}

  const KernelDag& kernel() const { return kernel_; }
  Dag& dag() { return dag_; }
  RandomGenerator& random() { return random_; }
  TargetingContext& context() { return context_; }
  FindBetweenVisitor& visitor() { return context_.betweenVisitor(); }

  // Gives the scalar decisions their values and commits.
  void commitValues(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag_.setScalarValue(node, x);
    dag_.commit();
  }

  // One step of the walk: the handler of `node` with the target [lo, hi]
  // as its parent left it (no clamping).
  WalkState step(NodeIndex node, double lo, double hi, double pendingValue = kNaN) {
    FindBetweenVisitor& v = visitor();
    v.targetLow = lo;
    v.targetHigh = hi;
    v.pendingValue = pendingValue;
    v.next = kNoTargetNode;
    v.success = false;
    v.found = kNoTargetNode;
    dag_.handler(node).accept(v, node);
    return state();
  }

  // A whole walk from `node` aimed at [lo, hi] through setTarget.
  WalkState walk(NodeIndex node, double lo, double hi) {
    FindBetweenVisitor& v = visitor();
    v.success = false;
    v.found = kNoTargetNode;
    v.next = kNoTargetNode;
    v.intervalPart = IntervalPart::None;
    v.setTarget(node, lo, hi);
    walkTarget_ = {v.targetLow, v.targetHigh};
    context_.runBetweenWalk();
    return state();
  }
  // The target the last walk started from (after setTarget's clamping).
  std::pair<double, double> walkTarget() const { return walkTarget_; }

  WalkState state() {
    const FindBetweenVisitor& v = visitor();
    return WalkState{v.success,  v.next,      v.targetLow,    v.targetHigh, v.found,
                     v.foundLow, v.foundHigh, v.pendingValue, v.intervalPart};
  }

private:
  KernelDag kernel_;
  Dag dag_;
  RandomGenerator random_;
  TargetingContext context_;
  std::pair<double, double> walkTarget_{0, 0};
};

}  // namespace vorlan::testing_targeting
