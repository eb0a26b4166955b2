/*
 * Brings exclusion gauges back between their fill and trim targets by moving values in and out of
 * collections. For each collection in scope, apply repairs first its linked gauges, then its own.
 * Both repairs read a gauge's held and candidate values into members_ and candidates_, filter them
 * down to the values that can move, and let planChanges draw toAdd_ or toRemove_ from what is
 * left. These scratch vectors are shared and overwritten gauge by gauge, so a plan must be carried
 * out before the next gauge is read. canTake and canGive only test, while take and give make the
 * change and expect the matching test to have passed.
 */
#include "localsearch/moves/repair/ExclusionGaugeRepairer.h"

#include <algorithm>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace exclusion_gauge_repairer_detail {

// The kinds of constraint above a family: partition, disjoint, cover.
struct Ties {
  // A partition matters both when a value is taken and when it is given up. A disjoint family
  // matters only for taking, since losing a value cannot create a duplicate, and a cover only for
  // giving, since gaining one cannot uncover anything.
  bool partition = false;
  bool disjoint = false;
  bool cover = false;
};

// The flags accumulate over the parents, so a family under both a disjoint and a cover constraint
// gets both. A family with none of these parents gets three false flags and is skipped by the
// callers.
Ties tiesOf(const KernelDag& kernel, NodeIndex family) {
  Ties t;
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    const NodeKind k = kernel.kind[parent];
    t.partition = t.partition || k == kind::kPartition;
    t.disjoint = t.disjoint || k == kind::kDisjoint;
    t.cover = t.cover || k == kind::kCover;
  }
  return t;
}

// Moves `count` entries drawn uniformly from `from` to `to`, keeping the
// order of the rest (no draw for a single entry).
void drawInto(RandomGenerator& random, std::vector<std::uint32_t>& from, std::vector<std::uint32_t>& to,
              std::uint32_t count) {
  // Stops early when `from` runs dry, so `to` may receive fewer than `count` entries and a gauge
  // may be repaired only in part.
  for (std::uint32_t i = 0; i < count && !from.empty(); ++i) {
    const auto n = static_cast<std::uint32_t>(from.size());
    const std::uint32_t at = n == 1 ? 0 : random.below(n);
    to.push_back(from[at]);
    from.erase(from.begin() + at);
  }
}

}  // namespace exclusion_gauge_repairer_detail

ExclusionGaugeRepairer::ExclusionGaugeRepairer(CollectionVarMoveStructure& structure)
    : Repairer("RepairExclusionGauge"),
      dag_(&structure.dag()),
      structure_(&structure),
      fields_(&structure.fixedFields()) {}

bool ExclusionGaugeRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  // Both repair methods dereference exclusionGauges without testing it and rely on this exit.
  if (!fields_->hasExclusionGauges()) return false;
  bool result = false;
  for (std::uint32_t p = 0; p < fields_->nbCollections(); ++p) {
    const NodeIndex c = fields_->collectionAt(p);
    if (dag_->kernel().priority[c] > dag_->optimizedPriority()) continue;
    // Both results are stored before they are combined: written directly into the || expression, a
    // change by the first repair would skip the second.
    const bool linked = repairLinkedGauges(c, p);
    const bool own = repairOwnGauges(c, p);
    result = result || linked || own;
  }
  return result;
}

// `held` is passed separately because members_ has already been filtered and may be shorter than
// the real count. With fillTarget 3 and held 1, two candidates are drawn, or one if only one is
// left. With trimTarget 4 and held 6, two members are drawn. At most one of the two output lists
// is filled.
void ExclusionGaugeRepairer::planChanges(const ExclusionGauge& gauge, std::uint32_t held) {
  toAdd_.clear();
  toRemove_.clear();
  RandomGenerator& random = structure_->random();
  if (held < gauge.fillTarget) {
    exclusion_gauge_repairer_detail::drawInto(random, candidates_, toAdd_, gauge.fillTarget - held);
  } else if (held > gauge.trimTarget) {
    exclusion_gauge_repairer_detail::drawInto(random, members_, toRemove_, held - gauge.trimTarget);
  }
}

bool ExclusionGaugeRepairer::canTake(NodeIndex collection, std::uint32_t v) const {
  // The range test comes first because value counts differ between collections. In this class
  // valueNotForced decides whether a collection may receive a value, and valueAllowed whether it
  // may lose one.
  if (v >= fields_->valueCount(collection) || !fields_->valueNotForced(v, collection)) return false;
  const KernelDag& kernel = dag_->kernel();
  for (const CollectionMembership& m : fields_->familyMemberships(fields_->positionOf(collection))) {
    const exclusion_gauge_repairer_detail::Ties t = exclusion_gauge_repairer_detail::tiesOf(kernel, m.node);
    if (!t.partition && !t.disjoint) continue;
    std::uint32_t holders = 0;
    std::uint32_t staying = 0;
    for (const NodeIndex other : kernel.childrenOf(m.node)) {
      if (other == collection || v >= fields_->valueCount(other) || !structure_->holds(other, v)) continue;
      ++holders;
      // Counts the holders that take will leave untouched, by the same valueAllowed test that take
      // uses.
      if (!fields_->valueAllowed(v, other)) ++staying;
    }
    // A single holder that must keep the value would share it: the family
    // held the value once and would hold it twice. A value already held
    // twice may be taken (the holders that must keep it do).
    if (staying > 0 && holders <= 1) return false;
  }
  return true;
}

// Expects canTake to have accepted v. Holders that must keep the value are passed over, and the
// collection receives it once the other members have been dealt with.
void ExclusionGaugeRepairer::take(NodeIndex collection, std::uint32_t v) {
  const KernelDag& kernel = dag_->kernel();
  for (const CollectionMembership& m : fields_->familyMemberships(fields_->positionOf(collection))) {
    const exclusion_gauge_repairer_detail::Ties t = exclusion_gauge_repairer_detail::tiesOf(kernel, m.node);
    if (!t.partition && !t.disjoint) continue;
    for (const NodeIndex other : kernel.childrenOf(m.node)) {
      if (other != collection && v < fields_->valueCount(other) && structure_->holds(other, v) &&
          fields_->valueAllowed(v, other)) {
        structure_->removeValue(other, v);
      }
    }
  }
  structure_->addValue(collection, v);
}

// Each partition or cover family is judged on its own, and a single one that would be left without
// v is enough to refuse.
bool ExclusionGaugeRepairer::canGive(NodeIndex collection, std::uint32_t v) const {
  if (!fields_->valueAllowed(v, collection)) return false;
  const KernelDag& kernel = dag_->kernel();
  for (const CollectionMembership& m : fields_->familyMemberships(fields_->positionOf(collection))) {
    const exclusion_gauge_repairer_detail::Ties t = exclusion_gauge_repairer_detail::tiesOf(kernel, m.node);
    if (!t.partition && !t.cover) continue;
    bool kept = false;
    for (const NodeIndex other : kernel.childrenOf(m.node)) {
      if (other == collection || v >= fields_->valueCount(other)) continue;
      if (structure_->holds(other, v) || fields_->valueNotForced(v, other)) kept = true;
    }
    if (!kept) return false;
  }
  return true;
}

// Expects canGive to have accepted v, which means that each partition or cover family has another
// holder or a possible destination.
void ExclusionGaugeRepairer::give(NodeIndex collection, std::uint32_t v) {
  const KernelDag& kernel = dag_->kernel();
  for (const CollectionMembership& m : fields_->familyMemberships(fields_->positionOf(collection))) {
    const exclusion_gauge_repairer_detail::Ties t = exclusion_gauge_repairer_detail::tiesOf(kernel, m.node);
    if (!t.partition && !t.cover) continue;
    destinations_.clear();
    bool held = false;
    for (const NodeIndex other : kernel.childrenOf(m.node)) {
      if (other == collection || v >= fields_->valueCount(other)) continue;
      // Holding is asked again for each family, so a value just placed in a member that also
      // belongs to a later family counts there and is not added a second time.
      held = held || structure_->holds(other, v);
      if (fields_->valueNotForced(v, other)) destinations_.push_back(other);
    }
    if (held || destinations_.empty()) continue;
    const auto n = static_cast<std::uint32_t>(destinations_.size());
    structure_->addValue(destinations_[n == 1 ? 0 : structure_->random().below(n)], v);
  }
  // Removed last, after the families that need v covered have been given another holder.
  structure_->removeValue(collection, v);
}

bool ExclusionGaugeRepairer::repairLinkedGauges(NodeIndex collection, std::uint32_t position) {
  const ExclusionGauges& gauges = *fields_->exclusionGauges;
  bool changed = false;
  for (const std::uint32_t g : gauges.linkedGauges(position)) {
    const ExclusionGauge& gauge = gauges.gauges()[g];
    // Tested inside the loop because repairing an earlier gauge may have changed the values this
    // one counts.
    if (gauges.isSatisfied(*structure_, gauge)) continue;
    gauges.state(*structure_, gauge, members_, candidates_);
    // Must be read before the filters below. If five values are held and only two may leave, the
    // excess is still measured from five.
    const auto held = static_cast<std::uint32_t>(members_.size());
    std::erase_if(candidates_, [&](std::uint32_t v) { return !canTake(collection, v); });
    std::erase_if(members_, [&](std::uint32_t v) { return !canGive(collection, v); });
    planChanges(gauge, held);
    for (const std::uint32_t v : toAdd_) {
      take(collection, v);
      changed = true;
    }
    for (const std::uint32_t v : toRemove_) {
      give(collection, v);
      changed = true;
    }
  }
  return changed;
}

// The gauge counts values over a whole family, so the filters ask about its children instead of
// one collection.
bool ExclusionGaugeRepairer::repairOwnGauges(NodeIndex /*collection*/, std::uint32_t position) {
  const ExclusionGauges& gauges = *fields_->exclusionGauges;
  const KernelDag& kernel = dag_->kernel();
  bool changed = false;
  for (const std::uint32_t g : gauges.ownGauges(position)) {
    const ExclusionGauge& gauge = gauges.gauges()[g];
    if (gauges.isSatisfied(*structure_, gauge)) continue;
    gauges.state(*structure_, gauge, members_, candidates_);
    const auto held = static_cast<std::uint32_t>(members_.size());
    const auto children = kernel.childrenOf(gauge.node);
    // A candidate some child may take; a member may leave when every child
    // holding it allows it.
    std::erase_if(candidates_, [&](std::uint32_t v) {
      return std::none_of(children.begin(), children.end(), [&](NodeIndex child) { return canTake(child, v); });
    });
    std::erase_if(members_, [&](std::uint32_t v) {
      return std::any_of(children.begin(), children.end(), [&](NodeIndex child) {
        // A child too small to contain v, or not holding it, has no say. One holder that must keep
        // v rules it out, since removing it from the others would leave it in the family.
        return v < fields_->valueCount(child) && structure_->holds(child, v) && !fields_->valueAllowed(v, child);
      });
    });
    planChanges(gauge, held);
    for (const std::uint32_t v : toAdd_) {
      // The filter above established only that some child can take v, not which one, so the
      // eligible children are collected here for the draw.
      destinations_.clear();
      for (const NodeIndex child : children) {
        if (canTake(child, v)) destinations_.push_back(child);
      }
      if (destinations_.empty()) continue;
      const auto n = static_cast<std::uint32_t>(destinations_.size());
      take(destinations_[n == 1 ? 0 : structure_->random().below(n)], v);
      changed = true;
    }
    for (const std::uint32_t v : toRemove_) {
      // The loop does not stop at the first holder: if two children hold v, removing it from one
      // would leave the family still holding it.
      for (const NodeIndex child : children) {
        if (v < fields_->valueCount(child) && structure_->holds(child, v)) {
          structure_->removeValue(child, v);
          changed = true;
        }
      }
    }
  }
  return changed;
}

}  // namespace vorlan
