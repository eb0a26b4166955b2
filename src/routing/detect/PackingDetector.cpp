// The packing detector's run: the passes in their fixed order, the size
// filter, the bins' model expressions and the final order of the
// candidates.
#include "routing/detect/PackingDetector.h"

#include <algorithm>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

PackingDetector::PackingDetector(PDag& dag, std::uint32_t maxSize, std::uint32_t cmaMaxSize)
    : dag_(&dag), maxSize_(maxSize), cmaMaxSize_(cmaMaxSize) {}

void PackingDetector::run() {
  // The passes read bounds the presolve computed under this mode, and the
  // rewrites must keep them sound.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  candidates_.clear();
  capacityMatches_.clear();

  wrapObjectives();
  findCandidates();
  if (candidates_.empty()) return;

  findCapacityConstraints();
  findCardinalityBounds();
  buildCapacities();
  if (candidates_.empty()) return;

  findUsedBins();
  findOpeningCosts();
  findAllocationCosts();
  findCountCosts();
  findWasteCosts();
  findLoadTableCosts();
  chooseObjective();
  if (candidates_.empty()) return;

  findGroupPrecedences();
  findPairPrecedences();

  keepBySize();
  if (candidates_.empty()) return;

  findExclusions();
  findPairConflicts();
  findSetConflicts();
  findItemClassLimits();
  findMaxColorsLimits();
  findAllDifferentColors();

  fillBinExpressions();

  groupItems();
  findBinTypes();

  sortCandidates();
}

void PackingDetector::keepBySize() {
  std::vector<PackingCandidate> kept;
  kept.reserve(candidates_.size());
  for (PackingCandidate& c : candidates_) {
    if (!c.precedences.empty() || c.nbItems <= maxSize_) kept.push_back(std::move(c));
  }
  candidates_ = std::move(kept);
}

void PackingDetector::fillBinExpressions() {
  for (PackingCandidate& c : candidates_) {
    const std::uint32_t n = c.family.operandCount();
    c.binExpressions.assign(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) c.binExpressions[i] = c.family.operand(i).modelIndex();
  }
}

void PackingDetector::sortCandidates() {
  std::stable_sort(candidates_.begin(), candidates_.end(), [](const PackingCandidate& a, const PackingCandidate& b) {
    if (a.objectivePosition != b.objectivePosition) return a.objectivePosition < b.objectivePosition;
    return a.nbItems < b.nbItems;
  });
}

}  // namespace vorlan
