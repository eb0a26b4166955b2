/*
 * Pushes sets of unbound arguments from operands to parents in one pass over the level order. A
 * node's set is complete when its turn comes, because its operands came earlier; a function then
 * drops the arguments it binds before the rest moves up. The queries only read what build() left.
 */
#include "presolve/graph/PNodeArgumentMap.h"

#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"

namespace vorlan {

namespace {

bool isArgument(NodeKind type) noexcept { return type == kind::kFunArg || type == kind::kArrayFunArg; }

bool isFunction(NodeKind type) noexcept {
  return type == kind::kFunction || type == kind::kArrayFunction || type == kind::kIntervalFunction;
}

}  // namespace

PNodeArgumentMap::PNodeArgumentMap(PDag& dag) : dag_(&dag) { build(); }

void PNodeArgumentMap::build() {
  freeArguments_.clear();
  PDag& dag = *dag_;
  PDagLevels levels(dag);
  levels.computeLevels();
  levels.buildLevelIndex();
  for (const std::uint32_t d : levels.order()) {
    const NodeKind type = dag.type(d);
    if (isArgument(type)) freeArguments_[d].insert(d);
    if (isFunction(type)) {
      ArgumentSet& bound = freeArguments_[d];
      // Only arguments that are direct operands are bound; one that arrives through the body alone
      // stays free.
      for (const std::uint32_t w : dag.operands(d)) {
        if (isArgument(dag.type(w))) bound.erase(w);
      }
    }
    const auto entry = freeArguments_.find(d);
    if (entry == freeArguments_.end() || entry->second.empty()) continue;
    const ArgumentSet& arguments = entry->second;  // elements never move on a rehash
    for (const std::uint32_t q : dag.parents(d)) {
      ArgumentSet& parentArguments = freeArguments_[q];
      parentArguments.insert(arguments.begin(), arguments.end());
    }
  }
}

bool PNodeArgumentMap::dependsOnArgument(PNode node) const {
  if (isFunction(node.type())) return true;
  // A function that binds all its arguments keeps an empty entry, so both null and an empty set
  // mean no free arguments.
  const ArgumentSet* set = freeArguments(node.index);
  return set != nullptr && !set->empty();
}

const PNodeArgumentMap::ArgumentSet* PNodeArgumentMap::freeArguments(std::uint32_t node) const {
  const auto it = freeArguments_.find(node);
  return it == freeArguments_.end() ? nullptr : &it->second;
}

}  // namespace vorlan
