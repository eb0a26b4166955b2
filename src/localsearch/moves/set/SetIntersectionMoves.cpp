/*
 * Grows bounded intersections by inserting the same values into several sets at once. Both moves
 * first choose without touching a decision: a value is tested against one packing checker per set
 * and, when accepted, reserved there, so that later candidates are judged with the earlier ones
 * counted. The intersection's deficit caps how many values are kept. Only then does the inserter
 * change the sets, and the super-group check comes last because it judges the changed content.
 */
#include "localsearch/moves/set/SetIntersectionMoves.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/values/CollectionValueInserter.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

namespace set_intersection_moves_detail {

// One checker per collection of the record, started from its committed
// content.
std::vector<CollectionPackingChecker> checkersFor(const CollectionVarMoveStructure& structure,
                                                  const IntersectionFixedFields& record) {
  // Checker i belongs to record.collections[i]; the tests and reservations get the record and this
  // vector together, so the two must stay in the same order.
  std::vector<CollectionPackingChecker> checkers(record.collections.size());
  for (std::size_t i = 0; i < record.collections.size(); ++i) {
    checkers[i].reset(structure, record.collections[i], CollectionPackingChecker::kStartCommitted);
  }
  return checkers;
}

}  // namespace set_intersection_moves_detail

// ---------------------------------------------------------------------------
// MoveSetIntersectionAdd

MoveSetIntersectionAdd::MoveSetIntersectionAdd(std::string name, int weight, std::uint32_t targetingRate,
                                               std::uint32_t count, CollectionVarMoveStructure& structure,
                                               const IntersectionsFixedFields* intersections, int entryMode)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      count_(count),
      structure_(&structure),
      selector_(structure, intersections),
      entryMode_(entryMode) {
  name_ = std::move(name);
}

bool MoveSetIntersectionAdd::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  const IntersectionFixedFields* entry = selector_.chooseIntersection(entryMode_, targetingRate_);
  if (entry == nullptr || IntersectionSelector::hasList(*entry) || selector_.sharesExclusiveFamily(*entry)) {
    return false;
  }
  std::uint64_t deficit = selector_.deficit(*entry);
  // With count_ 5 and a deficit of 3, three values are asked for; a deficit of 0 ends the move.
  // The minimum never exceeds the 32-bit count_, so the cast loses nothing.
  const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, deficit));
  if (wanted == 0) return false;
  if (!selector_.chooseNewValues(*entry, wanted, candidates_)) return false;

  const CollectionValueInserter inserter(structure.dag(), structure);
  std::vector<CollectionPackingChecker> checkers = set_intersection_moves_detail::checkersFor(structure, *entry);
  // The buffer is a member reused from one call to the next, so values of an earlier apply must go
  // first.
  kept_.clear();
  for (const std::uint32_t v : candidates_) {
    if (deficit == 0) break;
    // A refused candidate costs no deficit: if the second of three does not fit, the first and
    // third can still be kept. The reservation below has to follow each acceptance, or two values
    // that fit only one at a time would both pass.
    if (!inserter.canInsertInAll(*entry, v, checkers)) continue;
    kept_.push_back(v);
    inserter.reserveInAll(*entry, v, checkers);
    --deficit;
  }
  if (kept_.empty()) return false;
  inserter.insertAll(entry->collections, kept_);
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetIntersectionDuplicate

MoveSetIntersectionDuplicate::MoveSetIntersectionDuplicate(std::string name, int weight, std::uint32_t targetingRate,
                                                           CollectionVarMoveStructure& structure,
                                                           const IntersectionsFixedFields* intersections, bool oneWay,
                                                           int sourceMode, int targetMode)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      selector_(structure, intersections),
      oneWay_(oneWay),
      sourceMode_(sourceMode),
      targetMode_(targetMode) {
  name_ = std::move(name);
}

// Only fills `out` and leaves the decisions as they are, so apply can call it for both directions
// before it changes anything.
void MoveSetIntersectionDuplicate::valuesToCopy(const IntersectionFixedFields& from, const IntersectionFixedFields& to,
                                                std::vector<std::uint32_t>& out) {
  CollectionVarMoveStructure& structure = *structure_;
  out.clear();
  std::vector<std::uint32_t> values;
  for (const std::uint32_t x : selector_.currentValues(from)) {
    // A value already in every set of `to` would not enlarge that intersection, and an impossible
    // one could never be common to it.
    if (IntersectionSelector::isPossible(to, x) && !selector_.inAllCollections(to, x)) values.push_back(x);
  }
  RandomGenerator& random = structure.random();
  // Shuffling matters when the deficit or the packing keeps only part of the values: the loop
  // below takes them in order. Writing the bound as i + 1 < size avoids an unsigned wrap on an
  // empty list.
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const std::size_t j = i + random.below(static_cast<std::uint32_t>(values.size() - i));
    std::swap(values[i], values[j]);
  }
  std::uint64_t deficit = selector_.deficit(to);
  // `out` is already cleared, so this return means nothing to copy.
  if (values.empty() || deficit == 0) return;
  const CollectionValueInserter inserter(structure.dag(), structure);
  std::vector<CollectionPackingChecker> checkers = set_intersection_moves_detail::checkersFor(structure, to);
  for (const std::uint32_t v : values) {
    if (deficit == 0) break;
    if (!inserter.canInsertInAll(to, v, checkers)) continue;
    out.push_back(v);
    inserter.reserveInAll(to, v, checkers);
    --deficit;
  }
}

bool MoveSetIntersectionDuplicate::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  const IntersectionFixedFields* source = selector_.chooseIntersection(sourceMode_, targetingRate_);
  if (source == nullptr) return false;
  const IntersectionFixedFields* target = selector_.chooseIntersection(targetMode_, targetingRate_);
  if (target == nullptr || source == target) return false;
  if (IntersectionSelector::hasList(*source) || IntersectionSelector::hasList(*target)) return false;
  if (selector_.sharesExclusiveFamily(*target) || selector_.sharesExclusiveFamily(*source)) return false;

  onlySource_.clear();
  onlyTarget_.clear();
  // set_difference needs both ranges sorted by the same order, so the collections of a record must
  // be in ascending order.
  std::set_difference(source->collections.begin(), source->collections.end(), target->collections.begin(),
                      target->collections.end(), std::back_inserter(onlySource_));
  std::set_difference(target->collections.begin(), target->collections.end(), source->collections.begin(),
                      source->collections.end(), std::back_inserter(onlyTarget_));
  // If one intersection's sets include all of the other's, one side has no set of its own to
  // receive values, and the move stops.
  if (onlySource_.empty() || onlyTarget_.empty()) return false;

  // Both directions are computed before any insertion, so each sees the same committed content.
  valuesToCopy(*source, *target, toTarget_);
  valuesToCopy(*target, *source, toSource_);
  // With two values for the target and one for the source, a one-way move is refused while a
  // two-way move goes on.
  const bool goOn = oneWay_ ? !toTarget_.empty() && toSource_.empty() : !toTarget_.empty() || !toSource_.empty();
  if (!goOn) return false;
  const CollectionValueInserter inserter(structure.dag(), structure);
  // The sets of both intersections keep what they hold under a cover.
  keep_.assign(source->collections.begin(), source->collections.end());
  keep_.insert(keep_.end(), target->collections.begin(), target->collections.end());
  // Inserting into the target's own sets is enough: a value common to the source is already in
  // every set the two share.
  inserter.insertAll(onlyTarget_, toTarget_, keep_);
  inserter.insertAll(onlySource_, toSource_, keep_);
  return structure.superGroupCheck().propagate();
}

}  // namespace vorlan
