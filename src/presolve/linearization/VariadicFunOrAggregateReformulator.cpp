#include "presolve/linearization/VariadicFunOrAggregateReformulator.h"

#include <unordered_map>

#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"

namespace vorlan {

// The nodes of a lambda that depend on its arguments: walked upward from
// the arguments through the parents, up to the lambda itself.
class FunctionSubDagCollector {
public:
  std::vector<bool> visited;
  std::vector<PNode> nodes;
  std::vector<PNode> stack;
};

// Copies of a collected sub-graph with the argument bound to a node.
class FunctionSubDagCopier {
public:
  explicit FunctionSubDagCopier(PDag& dag) noexcept : dag_(&dag) {}

private:
  PDag* dag_;
};

VariadicFunOrAggregateReformulator::VariadicFunOrAggregateReformulator(Preprocessor& preprocessor, PDag& dag,
                                                                       std::int32_t maxRange)
    : Reformulator(preprocessor, dag),
      purity_(dag),
      nonEmptyRequired_((dag.nodeCount() + 31) / 32, 0),
      maxRange_(maxRange) {}

VariadicFunOrAggregateReformulator::~VariadicFunOrAggregateReformulator() = default;

bool VariadicFunOrAggregateReformulator::isRewrittenKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kFunSum: case kAggregateSum: case kFunProduct: case kAggregateProduct: case kFunMin: case kAggregateMin:
    case kFunMax: case kAggregateMax: case kFunAnd: case kFunOr: case kFunXor:
      return true;
    default:
      return false;
  }
}

}  // namespace vorlan
