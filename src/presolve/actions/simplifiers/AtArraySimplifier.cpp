#include "presolve/actions/simplifiers/AtArraySimplifier.h"

#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

std::vector<NodeKind> atArraySpecialisedKinds() {
  using namespace kind;
  return {kAtScalarArray, kAtFunArray, kAtArrayOfArrays, kAtList, kAtSet, kAtInterval, kAtIntervalArray};
}

std::vector<NodeKind> atArrayIndexingKinds() {
  std::vector<NodeKind> kinds = atArraySpecialisedKinds();
  kinds.push_back(kind::kAt);
  return kinds;
}

std::vector<NodeKind> atArrayContainersOfContainers() {
  using namespace kind;
  return {kArrayOfArrays, kAtArrayOfArrays, kIntervalArray, kAtIntervalArray, kCollectionFamily};
}

}  // namespace

void AtArraySimplifier::flattenMatches() {
  std::vector<PNode> operands;
  for (const auto& [root, inner] : matches_) {
    // A root is recorded once per pass and only its own rewrite changes its
    // operands, so its first operand is still the inner node.
    operands.clear();
    for (const PNode x : inner.operands()) operands.push_back(x);
    for (std::uint32_t k = 1; k < root.operandCount(); ++k) operands.push_back(root.operand(k));
    root.clearOperands();
    root.addOperands(operands);
    innerNodes_.push_back(inner);
  }
}

void AtArraySimplifier::run() {
  const PAndPattern container{PTypePattern(atArrayContainersOfContainers())};
  const PAndPattern inner(PTypePattern(atArraySpecialisedKinds()), PartialChildrenPattern(container, PTrueFilter()),
                          PSubMatchFilter(1));
  const PAndPattern rule(PTypePattern(atArrayIndexingKinds()), PartialChildrenPattern(inner, PTrueFilter()));
  for (;;) {
    matches_.clear();
    PMatcher matcher(*dag_);
    matcher.addRule(rule, [this](const PMatcherContext& m) { matches_.emplace_back(m.root, m.capture(1)); });
    matcher.matchAll();
    if (matches_.empty()) break;
    flattenMatches();
  }
  if (!innerNodes_.empty()) {
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    PDagCleaner cleaner;
    cleaner.collectRemovable(*dag_, innerNodes_, CleanerSeeds::Judged);
    removeNodes(*dag_, cleaner.output());
  }
  innerNodes_.clear();
  matches_.clear();
}

}  // namespace vorlan
