/*
 * Seeds a PDagCleaner with the whole graph and passes what it collects to removeNodes, both under
 * downward rounding.
 */
#include "presolve/actions/rewriters/NodeRemover.h"

#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

void NodeRemover::run() {
  PDag& dag = *dag_;
  std::vector<PNode> seeds;
  seeds.reserve(dag.nodeCount());
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) seeds.push_back(dag.node(i));
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PDagCleaner cleaner;
  (void)cleaner.collectRemovable(dag, seeds, CleanerSeeds::Judged);  // every node is a seed: most stay
  // Runs after collection has ended, because removal renumbers the nodes.
  removeNodes(dag, cleaner.output());
}

}  // namespace vorlan
