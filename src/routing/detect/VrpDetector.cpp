// The detector's run: the passes in their fixed order, and the final order
// of the candidates.
#include "routing/detect/VrpDetector.h"

#include <algorithm>

#include "core/RoundingModeGuard.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "presolve/routing/RoutingPatterns.h"
#include "routing/detect/UsedCount.h"

namespace vorlan {

VrpDetector::VrpDetector(PDag& dag, ConstantArrayStore* arrayStore, std::uint32_t maxSize)
    : dag_(&dag), arrayStore_(arrayStore), maxSize_(maxSize) {
  // Past this point arrayStore_ is non-null, which arrayStore() needs because it dereferences
  // without checking.
  if (arrayStore_ == nullptr) {
    ownStore_ = std::make_unique<ConstantArrayStore>();
    arrayStore_ = ownStore_.get();
  }
}

// Defined here because the header only forward-declares ConstantArrayStore, and unique_ptr needs
// the complete type to delete it.
VrpDetector::~VrpDetector() = default;

void VrpDetector::detect() {
  // The passes read bounds the presolve computed under this mode, and the
  // rewrites must keep them sound.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  candidates_.clear();
  capacityBounds_.clear();

  // These two rewrite reads into the forms the later passes match, so they come first.
  restoreFixedCounts();
  unshiftTableReads();
  findRouteFamilies();
  findSingleTours();
  if (candidates_.empty()) return;

  // Runs before the passes that skip candidates with status kClosedTour, such as
  // findEndElementTerms().
  findClosedTours();
  findSumCapacities();
  // Both capacity kinds share capacityBounds_, so each attach must directly follow its own
  // collecting pass.
  attachCapacities(0);
  findRunningLoadCapacities();
  attachCapacities(1);
  findVisitLimits();
  findEndElementTerms();
  findCountTerms();
  findElementSumTerms();
  findTimeWindows();
  extractUsedCounts();
  findPrecedences();
  findForbiddenCustomers();
  findFixedRouteEnds();

  selectObjectiveTotals();

  buildRouteRecords();

  sortCandidates();
}

void VrpDetector::extractUsedCounts() {
  std::vector<UsedIndicatorMatch> indicators;
  {
    // The matcher only collects here and is gone before extractUsedCount() touches the graph.
    PMatcher matcher(*dag_);
    addUsedIndicatorRule(matcher, indicators);
    matcher.matchAll();
  }
  for (VrpCandidate& candidate : candidates_) {
    if (candidate.status == VrpCandidate::kClosedTour) continue;
    if (const std::optional<PNode> count = extractUsedCount(candidate.lists, indicators)) candidate.rewrittenNode = *count;
  }
}

void VrpDetector::sortCandidates() {
  // Stability keeps ties in discovery order: indices 1, 0, 1 become 0, 1, 1 with the first 1 still
  // ahead.
  std::stable_sort(candidates_.begin(), candidates_.end(), [](const VrpCandidate& a, const VrpCandidate& b) {
    return a.objectiveIndex < b.objectiveIndex;
  });
}

}  // namespace vorlan
