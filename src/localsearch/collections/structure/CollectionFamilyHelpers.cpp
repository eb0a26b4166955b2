/*
 * Indexes, for each collection position, the families that sit under a disjoint or a cover node,
 * and draws from them values a move may add to or remove from a collection. Both build calls fill
 * their rows through the same listing pass, and both pickers look the rows up again by position.
 * The first family of a row supplies the candidates and the whole row then filters them. The build
 * calls keep the addresses of the Dag and the fields, so both must outlive the helpers. The
 * mutable buffers are reused between const calls, so one object must not serve two threads at
 * once.
 */
#include "localsearch/collections/structure/CollectionFamilyHelpers.h"

#include <algorithm>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"

namespace vorlan {

namespace collection_family_helpers_detail {

using FamilyRows = std::vector<std::vector<const NodeCollectionFamily*>>;

// Per collection position, the family states whose family has the wanted
// kind of parent, in family order; the largest value count among them.
std::uint32_t listFamilies(const Dag& dag, const CollectionVarFixedFields& fields, bool disjoint, FamilyRows& rows) {
  const KernelDag& kernel = dag.kernel();
  rows.assign(fields.nbCollections(), {});
  std::uint32_t largest = 0;
  const NodeCategory& families = kernel.category(KernelCategory::CollectionFamilies);
  for (std::uint32_t i = 0; i < families.count(); ++i) {
    const NodeIndex family = families.at(i);
    const auto* state = dynamic_cast<const NodeCollectionFamily*>(dag.handlerOrNull(family));
    // A family with both kinds of parent passes either filter, so it can appear in the rows of
    // both classes.
    if (state == nullptr || !(disjoint ? state->hasDisjointParent() : state->hasCoverParent())) continue;
    for (const NodeIndex c : kernel.childrenOf(family)) {
      const std::uint32_t p = fields.positionOf(c);
      // The bound drops children for which positionOf yields no position in the table.
      if (p < rows.size()) rows[p].push_back(state);
    }
    largest = std::max(largest, state->domainSize());
  }
  return largest;
}

// Null means either that build has not run or that the node has no row; an empty row means the
// collection is in no listed family.
const std::vector<const NodeCollectionFamily*>* rowOf(const FamilyRows& rows, const CollectionVarFixedFields* fields,
                                                      NodeIndex collection) noexcept {
  if (fields == nullptr) return nullptr;
  const std::uint32_t p = fields->positionOf(collection);
  return p < rows.size() ? &rows[p] : nullptr;
}

}  // namespace collection_family_helpers_detail

void CollectionGroupCounters::build(const Dag& dag, const CollectionVarFixedFields& fields) {
  dag_ = &dag;
  fields_ = &fields;
  // The listing runs first because its largest value count gives the size of valueMarks, one mark
  // per value.
  const std::uint32_t largest = collection_family_helpers_detail::listFamilies(dag, fields, true, families_);
  valueMarks.assign(largest, false);
  scratch.clear();
}

bool CollectionGroupCounters::allBelowLimit(NodeIndex collection, std::uint32_t value) const noexcept {
  const auto* row = collection_family_helpers_detail::rowOf(families_, fields_, collection);
  if (row == nullptr) return true;
  for (const NodeCollectionFamily* f : *row) {
    // The range test comes first because families may differ in value count; a value outside a
    // family's domain cannot conflict there.
    if (value < f->domainSize() && f->committedCount(value) > 0) return false;
  }
  return true;
}

// Samples without replacement by rejection: items leave the permutation as they are drawn, and
// accepted plus rejected reaches c once every free value has been tried. With c = 5 and k = 2,
// four rejections and one acceptance end the loop and the call returns false. Nothing is written
// to out unless all k values were found.
bool CollectionGroupCounters::pickAddableValues(NodeIndex collection, RandomGenerator& random,
                                                std::vector<std::uint32_t>& out) const {
  const auto* row = collection_family_helpers_detail::rowOf(families_, fields_, collection);
  if (row == nullptr || row->empty()) return false;
  const NodeCollectionFamily& first = *row->front();
  const SparseIndexSet& free = first.uncoveredValues();
  const std::uint32_t c = free.size();
  const auto k = static_cast<std::uint32_t>(out.size());
  if (c < k) return false;
  if (k == 0) return true;
  const std::uint32_t n = fields_->valueCount(collection);
  IndexedPermutation& order = random.permutationFor(c);
  accepted_.clear();
  std::uint32_t rejected = 0;
  while (accepted_.size() < k && accepted_.size() + rejected < c && order.top() > 0) {
    const std::uint32_t top = order.top();
    const std::uint32_t item = order.item(top == 1 ? 0 : random.below(top));
    order.remove(item);
    // Such an item maps to no free value, so it counts as neither accepted nor rejected; counting
    // it would end the loop before all c values were tried.
    if (item >= c) continue;  // the scratch permutation may be larger than c
    const std::uint32_t v = free.begin()[item];
    // The collection may have fewer values than the family, so v is checked against n before the
    // other tests use it.
    if (v < n && allBelowLimit(collection, v) && fields_->valueNotForced(v, collection)) {
      accepted_.push_back(v);
    } else {
      ++rejected;
    }
  }
  if (accepted_.size() < k) return false;
  std::copy(accepted_.begin(), accepted_.end(), out.begin());
  return true;
}

void CollectionCoverFamilies::build(const Dag& dag, const CollectionVarFixedFields& fields) {
  dag_ = &dag;
  fields_ = &fields;
  collection_family_helpers_detail::listFamilies(dag, fields, false, families_);
}

bool CollectionCoverFamilies::pickRemovableValues(NodeIndex collection, RandomGenerator& random,
                                                  std::vector<std::uint32_t>& out) const {
  const auto* row = collection_family_helpers_detail::rowOf(families_, fields_, collection);
  if (row == nullptr || row->empty()) return false;
  const NodeCollectionFamily& first = *row->front();
  const auto k = static_cast<std::uint32_t>(out.size());
  // Values past either bound are either unknown to the family or impossible in the collection, so
  // the scan stops at the smaller one.
  const std::uint32_t n = std::min(first.domainSize(), fields_->valueCount(collection));
  // The collection's values that another member of its first cover family
  // holds too, in increasing order.
  candidates_.clear();
  for (std::uint32_t v = 0; v < n; ++v) {
    // The count is read from the committed state and the membership from the tentative one; the
    // two describe the same state while no move is pending.
    if (first.committedCount(v) > 1 && collectionHolds(*dag_, collection, v)) candidates_.push_back(v);
  }
  const auto m = static_cast<std::uint32_t>(candidates_.size());
  if (m < k) return false;
  if (k == 0) return true;
  // The scan above looked at the first family only; here every family of the row must keep a
  // holder once this collection gives the value up.
  const auto removable = [&](std::uint32_t v) {
    if (!fields_->valueAllowed(v, collection)) return false;  // required there
    return std::all_of(row->begin(), row->end(), [&](const NodeCollectionFamily* f) {
      return v < f->domainSize() && f->committedCount(v) >= 2;
    });
  };
  slots_.assign(k, 0);
  random.sampleDistinct(m, k, slots_);
  std::sort(slots_.begin(), slots_.end());
  std::uint32_t j = 0;
  // Walks k sorted random starting points forward, round the candidate list, for at most m tests.
  // With m = 5 and slots {1, 3}: 1 fails, 2 is accepted, 3 and 4 fail, slot 1 wraps to 0, and if 0
  // passes the result is candidates 2 and 0. The output is therefore not necessarily sorted.
  for (std::uint32_t tests = 0; tests < m; ++tests) {
    const std::uint32_t candidate = slots_[j];
    // A slot that wrapped round onto an accepted one is no new value.
    const bool repeated = std::find(slots_.begin(), slots_.begin() + j, candidate) != slots_.begin() + j;
    if (!repeated && removable(candidates_[candidate])) {
      if (j + 1 == k) {
        for (std::uint32_t i = 0; i < k; ++i) out[i] = candidates_[slots_[i]];
        return true;
      }
      // Pushes the next slot past the index just accepted: with slots {1, 2}, if 1 fails and 2 is
      // accepted, the next slot moves from 2 to 3.
      slots_[j + 1] = std::max(slots_[j + 1], (candidate + 1) % m);
      ++j;
      continue;
    }
    slots_[j] = (candidate + 1) % m;
    // Back at the first accepted index, the walk has gone full circle for this slot.
    if (j > 0 && slots_[j] == slots_[0]) return false;
  }
  return false;
}

}  // namespace vorlan
