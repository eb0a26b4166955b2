/*
 * Repairs collections and list dimensions by tentative edits made through the Dag, either directly
 * or through a repair helper. Set growth is worked out here: one pass builds a table of unheld
 * values per family, each short set draws what it lacks, and the tables are updated after each
 * growth so that later sets see it. The needed-value and family repairers select which collections
 * or violated ties to treat and leave the edits to their helper, in an order that matters.
 * Dimension repair passes lists on to the routing dimensions.
 */
#include "localsearch/moves/repair/CollectionRepairers.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace collection_repairers_detail {

// Size bounds of a collection with count node z: lo = the lower bound
// truncated, raised to 0; hi = the upper bound truncated, lowered to the
// value count n. NaN stays NaN and takes part in no comparison.
struct SizeBounds {
  double lo = 0;
  double hi = 0;
};

// With minBound -1.5, maxBound 9.9 and n = 6, lo goes from -1 to 0 and hi from 9 to 6. A lower
// bound above n is not lowered, so lo > hi marks a set that cannot be filled; growSet rejects it.
SizeBounds sizeBounds(const KernelDag& kernel, NodeIndex z, std::uint32_t n) {
  SizeBounds b;
  b.lo = std::trunc(kernel.minBound[z]);
  if (b.lo < 0) b.lo = 0;
  b.hi = std::trunc(kernel.maxBound[z]);
  if (b.hi > static_cast<double>(n)) b.hi = static_cast<double>(n);
  return b;
}

bool withinLevel(const Dag& dag, NodeIndex node) { return dag.kernel().priority[node] <= dag.optimizedPriority(); }

}  // namespace collection_repairers_detail

namespace crd = collection_repairers_detail;

bool isViolatedTie(const Dag& dag, NodeIndex tie) {
  const KernelDag& kernel = dag.kernel();
  return crd::withinLevel(dag, tie) && dag.value(tie) == 0 && kernel.minBound[tie] == 1;
}

// --- RepairSetSize

SetSizeRepairer::SetSizeRepairer(CollectionVarMoveStructure& structure)
    : Repairer("RepairSetSize"), dag_(&structure.dag()), structure_(&structure), fields_(&structure.fixedFields()) {}

// Tables are indexed by the family's position in the CollectionFamilies category, the same index
// passes and addValues look up. Each starts with the whole domain 0 .. n-1 active, then loses what
// the members hold now.
void SetSizeRepairer::prepareAvailability() {
  const KernelDag& kernel = dag_->kernel();
  const Category& families = kernel.category(KernelCategory::CollectionFamilies);
  familyAvailability_.resize(families.count());
  for (std::uint32_t f = 0; f < families.count(); ++f) {
    const NodeIndex family = families.at(f);
    const std::uint32_t n = familyDomainSize(kernel, family);
    IndexedPermutation& available = familyAvailability_[f];
    available.reset(n);
    available.setTop(n);
    for (const NodeIndex child : kernel.childrenOf(family)) {
      forEachCollectionMember(*dag_, child, [&](std::uint32_t v) {
        // A member may hold values outside this family's domain; the test keeps them from indexing
        // past the table.
        if (v < n) available.remove(v);
      });
    }
  }
}

bool SetSizeRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  const KernelDag& kernel = dag_->kernel();
  const Category& sets = kernel.category(KernelCategory::SetDecisions);
  // Built once, before any set grows. From then on addValues keeps the tables current, so two sets
  // of one family do not receive the same value in one pass.
  prepareAvailability();
  bool result = false;
  for (std::uint32_t i = 0; i < sets.count(); ++i) {
    const NodeIndex set = sets.at(i);
    if (!crd::withinLevel(*dag_, set) || fields_->hasLinks(set)) continue;
    result |= growSet(set);
  }
  // Both readers skip a family whose index lies beyond the tables, so emptying them means a direct
  // growSet call later runs without family tables rather than with outdated ones.
  familyAvailability_.clear();
  return result;
}

// Tests run on a single drawn value: group counters first, then exclusion from the set, then every
// family of the set that has a table. A value outside a family's domain is refused.
bool SetSizeRepairer::passes(NodeIndex set, std::uint32_t value) const {
  if (!structure_->groupCounters().allBelowLimit(set, value)) return false;
  if (!fields_->valueNotForced(value, set)) return false;
  const std::uint32_t position = fields_->positionOf(set);
  const Category& families = dag_->kernel().category(KernelCategory::CollectionFamilies);
  for (const CollectionMembership& membership : fields_->familyMemberships(position)) {
    const std::uint32_t f = families.indexOf(membership.node);
    if (f >= familyAvailability_.size()) continue;
    const IndexedPermutation& available = familyAvailability_[f];
    if (value >= available.size() || !available.contains(value)) return false;
  }
  return true;
}

// Used for a set under no disjoint node. Exclusions are filtered out before drawing, so a shortage
// is detected without consuming a random number.
bool SetSizeRepairer::drawAbsentValues(NodeIndex set, std::uint32_t k) {
  // The absent values; an excluded value never counts as one to draw.
  const std::uint32_t n = fields_->valueCount(set);
  candidates_.clear();
  for (std::uint32_t v = 0; v < n; ++v) {
    if (!collectionHolds(*dag_, set, v) && fields_->valueNotForced(v, set)) candidates_.push_back(v);
  }
  if (candidates_.size() < k) return false;
  RandomGenerator& random = structure_->random();
  const auto h = static_cast<std::uint32_t>(candidates_.size());
  out_.clear();
  for (std::uint32_t i = 0; i < k; ++i) {
    // Partial shuffle: position i swaps with a random position in i .. h-1, so no value is drawn
    // twice. With h = 5 and k = 2, the first draw covers positions 0 to 4 and the second 1 to 4.
    // The generator is not called when one candidate remains.
    const std::uint32_t j = i + (h - i < 2 ? 0 : random.below(h - i));
    std::swap(candidates_[i], candidates_[j]);
    out_.push_back(candidates_[i]);
  }
  return true;
}

// Unlike drawAbsentValues, candidates are tested only when drawn. The loop ends once k are
// accepted or all h have been tried, so refusals cannot make it run forever.
bool SetSizeRepairer::sampleValues(NodeIndex set, std::uint32_t k) {
  const auto h = static_cast<std::uint32_t>(candidates_.size());
  draw_.reset(h);
  draw_.setTop(h);
  out_.clear();
  RandomGenerator& random = structure_->random();
  std::uint32_t accepted = 0;
  std::uint32_t rejected = 0;
  while (accepted < k && accepted + rejected < h) {
    const std::uint32_t present = draw_.top();
    // draw_ permutes indices into candidates_, not the values themselves; removing an index
    // shrinks the active part, so accepted and refused candidates alike are never drawn again.
    const std::uint32_t index = draw_.item(present < 2 ? 0 : random.below(present));
    draw_.remove(index);
    const std::uint32_t value = candidates_[index];
    if (passes(set, value)) {
      out_.push_back(value);
      ++accepted;
    } else {
      ++rejected;
    }
  }
  return accepted == k;
}

// The only step that edits the set, reached once all k values are known, so a failed draw changes
// nothing.
void SetSizeRepairer::addValues(NodeIndex set) {
  for (const std::uint32_t v : out_) {
    if (!collectionHolds(*dag_, set, v)) dag_->addSetElement(set, v);
  }
  const std::uint32_t position = fields_->positionOf(set);
  const Category& families = dag_->kernel().category(KernelCategory::CollectionFamilies);
  for (const CollectionMembership& membership : fields_->familyMemberships(position)) {
    const std::uint32_t f = families.indexOf(membership.node);
    if (f >= familyAvailability_.size()) continue;
    IndexedPermutation& available = familyAvailability_[f];
    for (const std::uint32_t v : out_) {
      if (v < available.size()) available.remove(v);
    }
  }
}

bool SetSizeRepairer::growSet(NodeIndex set) {
  if (!fields_->isSet(set)) return false;
  const std::int32_t count = fields_->countNode(set);
  if (count < 0) return false;
  const std::uint32_t n = fields_->valueCount(set);
  const crd::SizeBounds b = crd::sizeBounds(dag_->kernel(), static_cast<NodeIndex>(count), n);
  // Written as a negation so that a NaN bound also ends here. It also ensures lo <= n, which keeps
  // the conversion to k below in range.
  if (!(b.hi >= b.lo)) return false;
  const auto size = static_cast<double>(collectionSize(*dag_, set));
  // Only a set below its lower bound acts; one above its upper bound is
  // left as it is.
  if (!(size < b.lo)) return false;
  // A lower bound of 3.7 gives lo = 3; a set of size 1 then needs k = 2.
  const auto k = static_cast<std::uint32_t>(b.lo - size);
  const std::uint32_t position = fields_->positionOf(set);
  bool found = false;
  if (fields_->disjointMemberships(position).empty()) {
    found = drawAbsentValues(set, k);
  } else {
    candidates_.clear();
    for (std::uint32_t v = 0; v < n; ++v) {
      if (!collectionHolds(*dag_, set, v)) candidates_.push_back(v);
    }
    // The size test comes first so that a hopeless draw uses no random numbers.
    found = candidates_.size() >= k && sampleValues(set, k);
  }
  if (!found) return false;
  addValues(set);
  return true;
}

// --- RepairNeededValues

NeededValuesRepairer::NeededValuesRepairer(CollectionVarMoveStructure& structure)
    : Repairer("RepairNeededValues"), dag_(&structure.dag()), structure_(&structure), helper_(structure) {}

bool NeededValuesRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  bool result = false;
  for (std::uint32_t p = 0; p < fields.nbCollections(); ++p) {
    const NodeIndex c = fields.collectionAt(p);
    if (!crd::withinLevel(*dag_, c)) continue;
    // Each result is stored before being combined: written directly into the || chain, a success
    // would skip the remaining calls.
    const bool prefix = helper_.repairListPrefix(c);
    const bool suffix = helper_.repairListSuffix(c);
    const bool needed = helper_.insertNeededValues(c, nullptr);
    result = result || prefix || suffix || needed;
  }
  return result;
}

// --- RepairFamilyUnder

FamilyUnderRepairer::FamilyUnderRepairer(CollectionVarMoveStructure& structure)
    : Repairer("RepairFamilyUnder"), dag_(&structure.dag()), structure_(&structure), helper_(structure) {}

bool FamilyUnderRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  const KernelDag& kernel = dag_->kernel();
  bool result = false;
  for (const NodeIndex family : structure_->fixedFields().flaggedFamilies()) {
    helper_.fillFamily(family);
    // True records that a family was handled; what fillFamily managed to place is not consulted.
    result = true;
  }
  const AgregatedCategory& ties = kernel.aggregate(KernelAggregate::CollectionConstraints);
  for (std::uint32_t i = 0; i < ties.count(); ++i) {
    const NodeIndex tie = ties.at(i);
    const NodeKind k = kernel.kind[tie];
    // A disjoint node is skipped because leaving values uncovered does not violate it.
    if (k != kind::kPartition && k != kind::kCover) continue;
    if (!isViolatedTie(*dag_, tie) || kernel.childrenOf(tie).empty()) continue;
    const NodeIndex family = kernel.childrenOf(tie)[0];
    helper_.fillFamily(family);
    helper_.insertNeededValuesOfFamily(family, nullptr);
    result = true;
  }
  return result;
}

// --- RepairFamilyOver

FamilyOverRepairer::FamilyOverRepairer(CollectionVarMoveStructure& structure)
    : Repairer("RepairFamilyOver"), dag_(&structure.dag()), structure_(&structure), helper_(structure) {}

bool FamilyOverRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  const KernelDag& kernel = dag_->kernel();
  const AgregatedCategory& ties = kernel.aggregate(KernelAggregate::CollectionConstraints);
  bool result = false;
  for (std::uint32_t i = 0; i < ties.count(); ++i) {
    const NodeIndex tie = ties.at(i);
    const NodeKind k = kernel.kind[tie];
    // A cover is skipped because it allows a value in several members.
    if (k != kind::kPartition && k != kind::kDisjoint) continue;
    if (!isViolatedTie(*dag_, tie) || kernel.childrenOf(tie).empty()) continue;
    const NodeIndex family = kernel.childrenOf(tie)[0];
    // Duplicates go first, then a partition is filled, since it may be violated both ways. Over
    // values 0 .. 3 with members {0, 1} and {1}, removal leaves 1 in one member, and filling then
    // deals with 2 and 3.
    helper_.removeFamilyDuplicates(family);
    if (k == kind::kPartition) {
      helper_.fillFamily(family);
      helper_.insertNeededValuesOfFamily(family, nullptr);
    }
    result = true;
  }
  return result;
}

// --- DimensionVariablesRepairer

DimensionVariablesRepairer::DimensionVariablesRepairer(Dag& dag, RoutingDimensions& dimensions,
                                                       RandomGenerator& random)
    : Repairer("DimensionVariablesRepairer"), dag_(&dag), dimensions_(&dimensions), random_(&random) {}

bool DimensionVariablesRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  const Category& lists = dag_->kernel().category(KernelCategory::ListDecisions);
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    const NodeIndex list = lists.at(i);
    if (dimensions_->hasDimensionVariables(list)) dimensions_->adjustList(*dag_, *random_, list);
  }
  return true;
}

}  // namespace vorlan
