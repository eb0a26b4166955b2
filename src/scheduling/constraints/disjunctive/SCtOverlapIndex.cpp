/*
 * Tells whether some constraint of the model keeps two intervals from overlapping. build clears
 * the old state, then passes each constraint's intervals to add, which records their positions in
 * a new index and appends that index's id to the list of every interval it took. forbidsOverlap
 * walks two such lists in step and asks canOverlap of the shared indices until one refuses. The
 * indices hold plain pointers to the constraints, so build must run first and the constraints must
 * outlive the queries.
 */
#include "scheduling/constraints/disjunctive/SCtOverlapIndex.h"

#include <algorithm>

#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/cumulative/SStateCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

namespace vorlan {

std::uint32_t SCtOverlapIndex::positionOf(std::uint32_t modelIndex) const {
  const auto it = positions.find(modelIndex);
  return it == positions.end() ? kNoPosition : it->second;
}

std::vector<std::uint32_t> SCtOverlapIndex::intervals() const {
  std::vector<std::uint32_t> out;
  out.reserve(positions.size());
  for (const auto& [key, position] : positions) out.push_back(key);
  return out;
}

// Looks up no positions: forbidsOverlap asks only indices that hold both intervals, and sharing a
// disjunctive is enough to forbid the overlap.
bool SCtOverlapIndexManager::SDisjointCtOverlapIndex::canOverlap(const SIntervalVar&, const SIntervalVar&) const {
  return false;
}

bool SCtOverlapIndexManager::SDisjointGroupCtIndex::canOverlap(const SIntervalVar& a, const SIntervalVar& b) const {
  const std::uint32_t pa = positionOf(a.intervalIndex);
  const std::uint32_t pb = positionOf(b.intervalIndex);
  if (pa == kNoPosition || pb == kNoPosition) return false;
  if (constraint->groups != nullptr) return constraint->groupOf(pa) == constraint->groupOf(pb);
  return true;
}

bool SCtOverlapIndexManager::SStateCtOverlapIndex::canOverlap(const SIntervalVar& a, const SIntervalVar& b) const {
  const std::uint32_t pa = positionOf(a.intervalIndex);
  const std::uint32_t pb = positionOf(b.intervalIndex);
  if (pa == kNoPosition || pb == kNoPosition) return false;
  return constraint->canShareState(pa, pb);
}

bool SCtOverlapIndexManager::SIntervalCumulCtOverlapIndex::canOverlap(const SIntervalVar& a,
                                                                      const SIntervalVar& b) const {
  const std::uint32_t pa = positionOf(a.intervalIndex);
  const std::uint32_t pb = positionOf(b.intervalIndex);
  if (pa == kNoPosition || pb == kNoPosition) return false;
  const std::int64_t ha = constraint->heights[pa]->getMin();
  const std::int64_t hb = constraint->heights[pb]->getMin();
  // With a minimum height below 1 the sum proves nothing, so overlap stays possible. Otherwise
  // both minima must fit under the highest level: heights 3 and 4 against a level of 6 give 6 >=
  // 7, which is false, so the overlap is forbidden. The saturated sum keeps huge heights from
  // wrapping round.
  if (ha < 1 || hb < 1) return true;
  return constraint->maxLevelInHull() >= addInt64Saturated(ha, hb);
}

bool SCtOverlapIndexManager::SPairwiseDisjointCtOverlapIndex::canOverlap(const SIntervalVar& a,
                                                                         const SIntervalVar& b) const {
  const std::uint32_t pa = positionOf(a.intervalIndex);
  const std::uint32_t pb = positionOf(b.intervalIndex);
  if (pa == kNoPosition || pb == kNoPosition) return false;
  // Both lists ascend because SDisjNet::attach appends pair positions in order, so one walk finds
  // a common pair: {0, 3, 5} and {1, 3} meet at 3. With a null network the map is empty, and the
  // check above returns before network is read.
  const std::vector<std::uint32_t>& la = network->pairsOfInterval[pa];
  const std::vector<std::uint32_t>& lb = network->pairsOfInterval[pb];
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < la.size() && j < lb.size()) {
    if (la[i] == lb[j]) return false;
    if (la[i] < lb[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return true;
}

void SCtOverlapIndexManager::add(std::unique_ptr<SCtOverlapIndex> index, const std::vector<SIntervalVar*>& intervals) {
  const auto id = static_cast<std::uint32_t>(indices.size());
  for (std::size_t p = 0; p < intervals.size(); ++p) {
    const SIntervalVar* v = intervals[p];
    // Optional intervals stay out, so no prohibition rests on one that may turn out absent. The
    // size test guards the indexing of idsByInterval below.
    if (v == nullptr || !v->isPresent() || v->intervalIndex >= idsByInterval.size()) continue;
    index->positions[v->intervalIndex] = static_cast<std::uint32_t>(p);
  }
  // Ids are handed out from the map, not from the list, so an interval listed twice gets the id
  // once and keeps its last position. This has to come before index is moved away.
  for (const auto& [key, position] : index->positions) idsByInterval[key].push_back(id);
  indices.push_back(std::move(index));
}

void SCtOverlapIndexManager::build(SModel& m) {
  model = &m;
  indices.clear();
  idsByInterval.assign(m.intervalVars.size(), {});
  for (SConstraint* c : m.disjoints) {
    auto* ct = dynamic_cast<SDisjointCt*>(c);
    if (ct != nullptr) add(std::make_unique<SDisjointCtOverlapIndex>(), ct->intervals);
  }
  for (SConstraint* c : m.disjointGroups) {
    auto* ct = dynamic_cast<SDisjointGroupCt*>(c);
    if (ct != nullptr) add(std::make_unique<SDisjointGroupCtIndex>(ct), ct->intervals);
  }
  for (SConstraint* c : m.states) {
    auto* ct = dynamic_cast<SStateCt*>(c);
    if (ct == nullptr) continue;
    // held repeats the entries one for one and in order, so the position add records is also the
    // entry number that canShareState expects.
    std::vector<SIntervalVar*> held;
    held.reserve(ct->entries.size());
    for (const SStateCt::Entry& e : ct->entries) held.push_back(e.interval);
    add(std::make_unique<SStateCtOverlapIndex>(ct), held);
  }
  for (SConstraint* c : m.intervalCumuls) {
    auto* e = dynamic_cast<SFunctionPositiveIntervalCumulExpr*>(c);
    if (e != nullptr) add(std::make_unique<SIntervalCumulCtOverlapIndex>(e), e->intervals);
  }
  static const std::vector<SIntervalVar*> kNone;
  if (m.disjNet != nullptr) {
    add(std::make_unique<SPairwiseDisjointCtOverlapIndex>(m.disjNet), m.disjNet->intervals);
  } else {
    add(std::make_unique<SPairwiseDisjointCtOverlapIndex>(nullptr), kNone);
  }
  // forbidsOverlap advances through two lists in step and would miss shared ids if either were out
  // of order.
  for (auto& ids : idsByInterval) std::sort(ids.begin(), ids.end());
}

std::vector<std::uint32_t> SCtOverlapIndexManager::indexedIntervals() const {
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < idsByInterval.size(); ++k) {
    if (!idsByInterval[k].empty()) out.push_back(static_cast<std::uint32_t>(k));
  }
  return out;
}

bool SCtOverlapIndexManager::forbidsOverlap(const SIntervalVar& a, const SIntervalVar& b) const {
  // An interval beyond the table, such as one added to the model after build, is in no index and
  // counts as free to overlap.
  if (a.intervalIndex >= idsByInterval.size() || b.intervalIndex >= idsByInterval.size()) return false;
  const std::vector<std::uint32_t>& la = idsByInterval[a.intervalIndex];
  const std::vector<std::uint32_t>& lb = idsByInterval[b.intervalIndex];
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < la.size() && j < lb.size()) {
    if (la[i] == lb[j]) {
      if (!indices[la[i]]->canOverlap(a, b)) return true;
      ++i;
      ++j;
    } else if (la[i] < lb[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

}  // namespace vorlan
