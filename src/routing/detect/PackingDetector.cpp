// The packing detector's run: the passes in their fixed order, the size
// filter, the bins' model expressions and the final order of the
// candidates.
#include "routing/detect/PackingDetector.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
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
  assignmentCapacities_.clear();
  assignmentUses_.clear();
  readLoadNodes_.clear();
  unreadLoads_.clear();

  wrapObjectives();
  findCandidates();
  findIntegerAssignments();
  if (candidates_.empty()) return;

  findCapacityConstraints();
  findCardinalityBounds();
  buildCapacities();
  declineBinsReadByFind();
  declineUnreadLoads();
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

namespace packing_detector_detail {

// An item's bin compared with a given bin, find(bins, i) == k, inside an
// expression that is none of the loads `read` (with the iifs they read
// it in): a use of a bin counted item by item, a load not read. The finds
// that compare two items' bins (precedences, conflicts) are read.
PNode binTestOf(PNode find, const std::unordered_set<std::uint32_t>& read) {
  for (const PNode p : find.parents()) {
    if (p.isConstraint() || p.operandCount() != 2) continue;
    if (p.type() != kind::kEq && p.type() != kind::kNeq) continue;
    const PNode other = p.operand(0) == find ? p.operand(1) : p.operand(0);
    if (other.type() != kind::kConstant) continue;
    for (const PNode q : p.parents()) {
      if (!read.contains(q.index)) return p;
    }
  }
  return PNode();
}

}  // namespace packing_detector_detail

void PackingDetector::declineBinsReadByFind() {
  using packing_detector_detail::binTestOf;
  std::vector<PackingCandidate> kept;
  kept.reserve(candidates_.size());
  for (PackingCandidate& c : candidates_) {
    PNode reader;
    for (const PNode bin : c.bins) {
      for (const PNode p : bin.parents()) {
        const auto consider = [&reader, this](PNode x) {
          if (reader.isEmpty() && x.type() == kind::kFind) reader = binTestOf(x, readLoadNodes_);
        };
        consider(p);
        for (const PNode q : p.parents()) consider(q);
        if (!reader.isEmpty()) break;
      }
      if (!reader.isEmpty()) break;
    }
    if (reader.isEmpty()) {
      kept.push_back(std::move(c));
      continue;
    }
    if (auto* os = trace(TraceChannel::Vrp, 2)) {
      *os << "Packing: the bins are read by " << reader.toShortString()
          << ", not by a load, a count or contains: the structure is declined" << std::endl;
    }
  }
  candidates_ = std::move(kept);
}

void PackingDetector::declineUnreadLoads() {
  std::vector<PackingCandidate> kept;
  kept.reserve(candidates_.size());
  for (PackingCandidate& c : candidates_) {
    PNode unread;
    for (const PNode bin : c.bins) {
      if (const PNode* constraint = unreadLoads_.find(bin)) {
        unread = *constraint;
        break;
      }
    }
    if (unread.isEmpty()) {
      kept.push_back(std::move(c));
      continue;
    }
    if (auto* os = trace(TraceChannel::Vrp, 2)) {
      *os << "Packing: the load under " << unread.toShortString() << " is not read: the structure is declined" << std::endl;
    }
  }
  candidates_ = std::move(kept);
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
    if (!c.assignment.empty()) {
      c.binExpressions = c.assignment.binIds;
      continue;
    }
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
