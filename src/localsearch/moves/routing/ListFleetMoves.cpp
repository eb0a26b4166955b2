/*
 * Hands the free contents of one list to another as tentative edits and, in the shifting forms,
 * rotates the receiving lists afterwards. An attempt runs startPicks, opens the occurrence tracker
 * scope, picks two lists through the context's picker, records their free parts in source_ and
 * target_, edits them through the structure's editor and ends with the super-group propagation.
 * Copies of the contents in before_ and after_ decide whether anything changed. startPicks must
 * come first, because the picker and the segment records outlive an attempt. The list groups are
 * computed once, at construction, and steer only the choice of partner in the exchange.
 */
#include "localsearch/moves/routing/ListFleetMoves.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/EraseFirst.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/values/OccurrenceTrackerScope.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace fleet_moves {

// The cast is unchecked, so the index must be that of a list decision. The result refers to the
// node held by the Dag, and reading it again after an edit gives the new tentative contents.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

// Counts the list and set decisions of the whole kernel, whatever their level, whereas
// decisionsAtLevel is restricted to the optimized one. The first operand is widened so that the
// sum is formed in 64 bits.
std::uint64_t collectionDecisions(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  return std::uint64_t{kernel.category(KernelCategory::ListDecisions).count()} +
         kernel.category(KernelCategory::SetDecisions).count();
}

std::uint64_t decisionsAtLevel(const Dag& dag) {
  return dag.kernel().aggregate(KernelAggregate::Decisions).countAt(dag.optimizedPriority());
}

}  // namespace fleet_moves

// ---------------------------------------------------------------------------
// ListGroups

ListGroups::ListGroups(const RoutingStructure& routing) {
  // Each list is keyed by the distances that serve it, and lists with equal keys share a group.
  // With lists 4, 7 and 9 served by {2, 5}, {5, 2} and {3}, the groups become {4, 7} and {9}.
  const CollectionVarFixedFields& fields = routing.collections();
  std::map<std::vector<std::uint64_t>, std::int32_t> byDistances;
  const NodeCategory& lists = fields.kernel().category(KernelCategory::ListDecisions);
  const auto& served = routing.distances().listDistances();
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    const NodeIndex list = lists.at(i);
    const auto found = served.find(list);
    // Such a list stays out of groupOf_, which is how groupOf later reports it as having no group.
    if (found == served.end() || found->second.empty()) continue;
    std::vector<std::uint64_t> key = found->second;
    // Sorting a copy makes the key independent of the order in which the distances are stored;
    // otherwise {2, 5} and {5, 2} would open two groups.
    std::sort(key.begin(), key.end());
    // The candidate index is the current number of groups, so it is right only if a new key is
    // followed at once by a new entry in groups_. For a known key the map keeps the older index
    // and the candidate is dropped.
    const auto [at, fresh] = byDistances.emplace(std::move(key), static_cast<std::int32_t>(groups_.size()));
    if (fresh) groups_.emplace_back();
    groups_[static_cast<std::size_t>(at->second)].push_back(list);
    groupOf_[list] = at->second;
  }
}

std::int32_t ListGroups::groupOf(NodeIndex list) const noexcept {
  const auto found = groupOf_.find(list);
  return found == groupOf_.end() ? kNoGroup : found->second;
}

// The span views the vector stored in groups_ and is valid only as long as this object lives. A
// caller that wants to add to the members has to copy them first, as exchange does.
std::span<const NodeIndex> ListGroups::groupMembers(NodeIndex list) const noexcept {
  const std::int32_t g = groupOf(list);
  if (g == kNoGroup) return {};
  return groups_[static_cast<std::size_t>(g)];
}

bool hasSeveralListGroups(const Dag& dag, const ListGroups& groups) {
  return dag.kernel().category(KernelCategory::ListDecisions).countAt(dag.optimizedPriority()) >= 2 &&
         groups.nbGroups() >= 2;
}

bool hasListThatMayBeEmpty(const Dag& dag, const CollectionVarFixedFields& fields) {
  const KernelDag& kernel = dag.kernel();
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  // Indices below countAt are taken as the lists of the optimized level, which relies on the
  // category storing that level first.
  for (std::uint32_t i = 0; i < lists.countAt(dag.optimizedPriority()); ++i) {
    const std::int32_t count = fields.countNode(lists.at(i));
    // A negative index means that no count node limits the list. The negated comparison also
    // accepts a NaN bound as one that allows an empty list.
    if (count < 0 || !(kernel.minBound[static_cast<std::size_t>(count)] > 0.0)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// FleetMoveBase

FleetMoveBase::FleetMoveBase(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                             OccurrenceTracker& tracker)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      tracker_(&tracker),
      targetingRate_(targetingRate),
      groups_(structure.routing()) {
  name_ = std::move(name);
}

void FleetMoveBase::startPicks() {
  CollectionCandidatePicker& picker = *picker_;
  picker.reset();
  picker.linkage = 1;
  // With a rate of 30, draws 0 to 29 out of 0 to 99 turn targeting on. A rate of 0 draws nothing,
  // so the random sequence does not advance and the flag stays as reset left it.
  if (targetingRate_ > 0) picker.targeted = random().below(100) < targetingRate_;
  // Cleared so that an attempt that stops early does not report the segments of the one before.
  source_ = FleetSegment{};
  target_ = FleetSegment{};
  shift_ = FleetSegment{};
}

FleetSegment FleetMoveBase::freePart(NodeIndex list) const {
  const ListFreeZone zone = structure_->picker().freeZone(list);
  FleetSegment s;
  s.list = list;
  // The list is already recorded here, so an invalid segment still names it. A zone that exists
  // but holds no value gives a valid segment of length 0, which is what lets an empty list act as
  // receiver.
  if (!zone.exists()) return s;
  s.start = zone.prefix;
  s.length = zone.count();
  s.valid = true;
  return s;
}

// True means only that the edit was requested. The editor may leave values where they were, so
// callers compare snapshots to learn whether the lists differ.
bool FleetMoveBase::exchangeFreeParts() {
  if (!source_.valid || !target_.valid) return false;
  ListSegment a{source_.list, nullptr, source_.start, source_.length};
  ListSegment b{target_.list, nullptr, target_.start, target_.length};
  structure_->editor().exchangeSegments(source_.list, a, target_.list, b);
  return true;
}

// Works on the tentative contents, so it must run after the exchange to rotate the values just
// received. A true result does not promise a new order: several paths below leave the list as it
// is.
bool FleetMoveBase::rotateHead(NodeIndex list, std::uint32_t limit) {
  const ListFreeZone zone = structure_->picker().freeZone(list);
  const std::uint32_t m = zone.count();
  if (!zone.exists() || m == 0) return false;
  const std::uint32_t lo = std::min(m, 1u);
  const std::uint32_t hi = std::min(m, limit);
  // With 5 free values and a limit of 3, lo is 1 and hi is 3, so k is 1, 2 or 3. When only one
  // length is possible, no random number is drawn.
  const std::uint32_t k = hi > lo ? lo + random().below(hi - lo + 1) : lo;
  ListSegment head{list, nullptr, std::min(zone.prefix, zone.size), k};
  // Linked groups: the moved block carries the later members of the
  // ordered groups it cuts; when neither it nor a single value can, the
  // list keeps its order.
  if (structure_->fixedFields().nbOrderedGroups() != 0 && !structure_->extendBlockToGroups(list, head, hi)) {
    return true;
  }
  // Recorded before the test for an empty rest, so the segment can be valid although nothing
  // moved. Its start is the position before the rotation, and when two lists are rotated the
  // second record replaces the first.
  shift_ = FleetSegment{list, head.start, head.length, true};
  // The inner minimum keeps the unsigned difference at 0 when the head reaches the end of the
  // zone. For a b c d e f with a fixed and k = 2, the head is b c and the rest d e f, giving a d e
  // f b c.
  ListSegment rest{list, nullptr, head.end(), zone.end() - std::min(zone.end(), head.end())};
  // A head covering the whole free part has nothing to pass. This can happen although callers cap
  // the limit below the list length: with 6 values, 1 of them fixed, a limit of 5 allows all 5
  // free values.
  if (head.length == 0 || rest.length == 0) return true;
  structure_->editor().swapBlocks(list, head, rest);
  return true;
}

// Contents are stored in the order of the lists given, so before_ and after_ compare correctly
// only when both calls pass the same lists in the same order. Clearing the inner vectors instead
// of replacing them reuses their storage from one attempt to the next.
void FleetMoveBase::snapshot(std::span<const NodeIndex> lists, std::vector<std::vector<double>>& out) const {
  out.resize(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const NodeListVar& node = fleet_moves::listNode(structure_->dag(), lists[i]);
    out[i].clear();
    for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) out[i].push_back(node.tentativeElementAt(p));
  }
}

// ---------------------------------------------------------------------------
// MoveListTransferToEmpty

MoveListTransferToEmpty::MoveListTransferToEmpty(std::string name, int weight, std::uint32_t targetingRate,
                                                 ListMoveStructure& structure, OccurrenceTracker& tracker)
    : FleetMoveBase(std::move(name), weight, targetingRate, structure, tracker) {
  // Default bound, which the shifting form inherits; buildMoveListTransferToEmpty replaces it
  // after construction.
  setAttemptBound(fleet_moves::decisionsAtLevel(structure.dag()) + 500);
}

MoveListTransferToEmpty::~MoveListTransferToEmpty() = default;

bool MoveListTransferToEmpty::isApplicable(const Dag& dag, const ListMoveStructure& structure) {
  return hasSeveralListGroups(dag, ListGroups(structure.routing())) &&
         hasListThatMayBeEmpty(dag, structure.fixedFields());
}

// Every test comes before the only edit, so an early false leaves both lists untouched. If S is 3
// 7 4 9 with its first and last values fixed and T is empty, S becomes 3 9 and T becomes 7 4.
bool MoveListTransferToEmpty::transfer() {
  CollectionCandidatePicker& picker = *picker_;
  const Dag& dag = structure_->dag();
  if (!picker.pickEmptyList() || picker.picked.empty()) return false;
  const NodeIndex t = picker.picked.back();
  if (fleet_moves::listNode(dag, t).tentativeLength() != 0) return false;
  const std::int64_t family = picker.pickLinkingFamily(t);
  if (family < 0) return false;
  // T itself is excluded from the draw. The result is signed and wide so that a negative value can
  // say that no list was found; it is converted to a node index only after that test.
  const std::int64_t s = picker.pickFromNeighbors(static_cast<NodeIndex>(family), picker.currentListSlot(),
                                                  std::span<const NodeIndex>(&t, 1), 0);
  if (s < 0 || static_cast<NodeIndex>(s) == t) return false;
  const auto source = static_cast<NodeIndex>(s);
  picker.activate(source);
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.valueCount(source) != fields.valueCount(t)) return false;
  source_ = freePart(source);
  target_ = freePart(t);
  // An empty free part has nothing to hand over.
  if (!source_.valid || !target_.valid || source_.length == 0) return false;
  const NodeIndex both[] = {source, t};
  snapshot(both, before_);
  exchangeFreeParts();
  snapshot(both, after_);
  // Equal snapshots mean the editor moved nothing, so false still leaves the lists as they were.
  return after_ != before_;
}

bool MoveListTransferToEmpty::apply(HeuristicPulsar* /*pulsar*/) {
  startPicks();
  const bool tracked = structure_->fixedFields().nbSuperGroups() > 0;
  // The scope must open before the edit and stay open until the propagation has returned, which
  // holds because the return value is computed before locals are destroyed. Without super groups
  // it receives a null tracker.
  const OccurrenceTrackerScope scope(structure_->dag(), tracked ? tracker_ : nullptr);
  if (!transfer()) return false;
  // A false from the propagation comes after the edit, unlike the false above, and the contents
  // are not put back here.
  return structure_->context().superGroupCheck().propagate();
}

MoveListTransferToEmptyAndShift::MoveListTransferToEmptyAndShift(std::string name, int weight,
                                                                 std::uint32_t targetingRate,
                                                                 ListMoveStructure& structure,
                                                                 OccurrenceTracker& tracker, std::int32_t shiftLimit)
    : MoveListTransferToEmpty(std::move(name), weight, targetingRate, structure, tracker), shiftLimit_(shiftLimit) {}

MoveListTransferToEmptyAndShift::~MoveListTransferToEmptyAndShift() = default;

bool MoveListTransferToEmptyAndShift::apply(HeuristicPulsar* /*pulsar*/) {
  startPicks();
  const bool tracked = structure_->fixedFields().nbSuperGroups() > 0;
  const OccurrenceTrackerScope scope(structure_->dag(), tracked ? tracker_ : nullptr);
  if (!transfer()) return false;
  const NodeIndex t = target_.list;
  // Read after the transfer, since T was empty before it. No second change check is needed when T
  // is rotated: it held nothing and now holds at least two values, in whatever order.
  const std::uint32_t n = fleet_moves::listNode(structure_->dag(), t).tentativeLength();
  // A single value (or none) is not rotated; the limit never reaches all
  // the values of the list.
  if (n >= 2) {
    // A negative limit means no limit. With n = 5, limits of -1 and 8 both become 4, while a limit
    // of 2 stays 2. The sign is tested before the cast, which would otherwise turn -1 into a huge
    // number.
    std::uint32_t limit = shiftLimit_ < 0 ? n - 1 : static_cast<std::uint32_t>(shiftLimit_);
    if (limit >= n) limit = n - 1;
    if (!rotateHead(t, limit)) return false;
  }
  return structure_->context().superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveListExchange

MoveListExchange::MoveListExchange(std::string name, int weight, std::uint32_t targetingRate,
                                   ListMoveStructure& structure, OccurrenceTracker& tracker)
    : FleetMoveBase(std::move(name), weight, targetingRate, structure, tracker) {
  setAttemptBound(fleet_moves::decisionsAtLevel(structure.dag()) + 500);
}

MoveListExchange::~MoveListExchange() = default;

bool MoveListExchange::isApplicable(const Dag& dag, const ListMoveStructure& structure) {
  return hasSeveralListGroups(dag, ListGroups(structure.routing()));
}

// True means that the exchange was made, not that it changed anything. The comparison is left to
// apply, so that the shifting form can compare once, after its rotations. before_ is filled here,
// just ahead of the edit.
bool MoveListExchange::exchange() {
  CollectionCandidatePicker& picker = *picker_;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  const NodeIndex a = picker.picked.back();
  const std::int64_t family = picker.pickLinkingFamily(a);
  if (family < 0) return false;
  // B comes from another list group than A (A itself included when A has
  // no group).
  std::vector<NodeIndex> exclude(groups_.groupMembers(a).begin(), groups_.groupMembers(a).end());
  if (exclude.empty()) exclude.push_back(a);
  // With groups {4, 7} and {9}, A = 4 excludes 4 and 7, so of these three only 9 can be drawn. A
  // list without a group appears in no other list's exclusions and can therefore partner any A of
  // its family.
  const std::int64_t found = picker.pickFromNeighbors(static_cast<NodeIndex>(family), picker.currentListSlot(),
                                                      exclude, 0);
  if (found < 0 || static_cast<NodeIndex>(found) == a) return false;
  const auto b = static_cast<NodeIndex>(found);
  picker.activate(b);
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.valueCount(a) != fields.valueCount(b)) return false;
  source_ = freePart(a);
  target_ = freePart(b);
  // One empty free part is accepted, in which case the exchange amounts to a one-way transfer;
  // only two empty ones leave nothing to do.
  if (!source_.valid || !target_.valid || source_.length + target_.length == 0) return false;
  if (rotatesBoth()) {
    // After the exchange each list must have a free value and two values
    // at least for its rotation.
    const std::uint32_t sizeA = fleet_moves::listNode(structure_->dag(), a).tentativeLength();
    const std::uint32_t sizeB = fleet_moves::listNode(structure_->dag(), b).tentativeLength();
    if (source_.length == 0 || target_.length == 0) return false;
    // Predicts the lengths after the exchange. If A has 5 values with 3 free and B has 2, both
    // free, they end with 4 and 3 and pass. If A has 3 free values and B a single free one, A
    // would end with 1 and the pair is refused. Subtracting first cannot wrap, because a free part
    // is no longer than its list.
    if (sizeA - source_.length + target_.length < 2 || sizeB - target_.length + source_.length < 2) return false;
  }
  const NodeIndex both[] = {a, b};
  snapshot(both, before_);
  exchangeFreeParts();
  return true;
}

bool MoveListExchange::apply(HeuristicPulsar* /*pulsar*/) {
  startPicks();
  const bool tracked = structure_->fixedFields().nbSuperGroups() > 0;
  const OccurrenceTrackerScope scope(structure_->dag(), tracked ? tracker_ : nullptr);
  if (!exchange()) return false;
  const NodeIndex both[] = {source_.list, target_.list};
  snapshot(both, after_);
  // Two lists can trade without any difference, for instance when the editor keeps every value in
  // place; such an attempt is not reported as a move.
  if (after_ == before_) return false;
  return structure_->context().superGroupCheck().propagate();
}

MoveListExchangeAndShift::MoveListExchangeAndShift(std::string name, int weight, std::uint32_t targetingRate,
                                                   ListMoveStructure& structure, OccurrenceTracker& tracker,
                                                   std::uint32_t maxShift)
    : MoveListExchange(std::move(name), weight, targetingRate, structure, tracker), maxShift_(maxShift) {}

MoveListExchangeAndShift::~MoveListExchangeAndShift() = default;

bool MoveListExchangeAndShift::apply(HeuristicPulsar* /*pulsar*/) {
  startPicks();
  const bool tracked = structure_->fixedFields().nbSuperGroups() > 0;
  const OccurrenceTrackerScope scope(structure_->dag(), tracked ? tracker_ : nullptr);
  if (!exchange()) return false;
  Dag& dag = structure_->dag();
  // Both lists are rotated, A first; a list of at most one value, or
  // without a free value, fails the move. Such an exchange is refused
  // before it is made, and should the exchange still leave one (values that
  // had to stay), the lists get their contents back before the refusal.
  const NodeIndex both[] = {source_.list, target_.list};
  bool rotated = true;
  for (const NodeIndex list : both) {
    const std::uint32_t n = fleet_moves::listNode(dag, list).tentativeLength();
    // The length test comes first, so n - 1 is at least 1 when the limit is formed. The unlimited
    // value is the largest unsigned number, which the minimum reduces to n - 1.
    if (n <= 1 || !rotateHead(list, std::min(maxShift_, n - 1))) {
      rotated = false;
      break;
    }
  }
  // Taken on the failing path too, because the restoration uses it to find which lists differ from
  // before_.
  snapshot(both, after_);
  if (!rotated) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (after_[i] == before_[i]) continue;
      // The list is emptied and refilled from its copy, which brings back the order as well as the
      // values, including those of a rotation already made.
      dag.truncateList(both[i], 0);
      for (const double x : before_[i]) dag.appendListElement(both[i], x);
    }
    return false;
  }
  // Compares the state after both rotations with the one before the exchange, so a rotation alone
  // is enough to count as a change.
  if (after_ == before_) return false;
  return structure_->context().superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// Builders

std::unique_ptr<MoveListExchange> buildMoveListExchange(std::string name, int weight, std::uint32_t targetingRate,
                                                        ListMoveStructure& structure, OccurrenceTracker& tracker) {
  auto move = std::make_unique<MoveListExchange>(std::move(name), weight, targetingRate, structure, tracker);
  // Replaces the bound set by the constructor. With 40 list and 10 set decisions it is 550,
  // whatever the number at the optimized level.
  move->setAttemptBound(500 + fleet_moves::collectionDecisions(structure.dag()));
  return move;
}

std::unique_ptr<MoveListTransferToEmpty> buildMoveListTransferToEmpty(std::string name, int weight,
                                                                      std::uint32_t targetingRate,
                                                                      ListMoveStructure& structure,
                                                                      OccurrenceTracker& tracker) {
  auto move = std::make_unique<MoveListTransferToEmpty>(std::move(name), weight, targetingRate, structure, tracker);
  move->setAttemptBound(500 + fleet_moves::collectionDecisions(structure.dag()));
  return move;
}

std::unique_ptr<MoveListExchangeAndShift> buildMoveListExchangeShiftFull(std::string name, int weight,
                                                                         std::uint32_t targetingRate,
                                                                         ListMoveStructure& structure,
                                                                         OccurrenceTracker& tracker) {
  // No bound is set here, so the one from the MoveListExchange constructor stays in force.
  return std::make_unique<MoveListExchangeAndShift>(std::move(name), weight, targetingRate, structure, tracker,
                                                    MoveListExchangeAndShift::kNoLimit);
}

std::unique_ptr<MoveListExchangeAndShift> buildMoveListExchangeShiftSmall(std::string name, int weight,
                                                                          std::uint32_t targetingRate,
                                                                          ListMoveStructure& structure,
                                                                          OccurrenceTracker& tracker,
                                                                          std::uint32_t maxShift) {
  return std::make_unique<MoveListExchangeAndShift>(std::move(name), weight, targetingRate, structure, tracker,
                                                    maxShift);
}

std::unique_ptr<MoveListTransferToEmptyAndShift> buildMoveListTrToEmptyShiftFull(std::string name, int weight,
                                                                                  std::uint32_t targetingRate,
                                                                                  ListMoveStructure& structure,
                                                                                  OccurrenceTracker& tracker) {
  // The unlimited value is negative here and is handled by its sign in apply, while the exchange
  // form uses the largest unsigned number; the two constants are not interchangeable.
  return std::make_unique<MoveListTransferToEmptyAndShift>(std::move(name), weight, targetingRate, structure, tracker,
                                                           MoveListTransferToEmptyAndShift::kNoLimit);
}

std::unique_ptr<MoveListTransferToEmptyAndShift> buildMoveListTrToEmptyShiftSmall(std::string name, int weight,
                                                                                   std::uint32_t targetingRate,
                                                                                   ListMoveStructure& structure,
                                                                                   OccurrenceTracker& tracker,
                                                                                   std::int32_t shiftLimit) {
  return std::make_unique<MoveListTransferToEmptyAndShift>(std::move(name), weight, targetingRate, structure, tracker,
                                                           shiftLimit);
}

}  // namespace vorlan
