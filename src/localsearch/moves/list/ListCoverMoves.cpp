/*
 * Carries out two moves that change which lists of a cover family hold a value and how its
 * quantity is divided among them. Both draw their lists from the shared candidate picker and their
 * positions from the list structure, and finish each test that can return false before touching
 * the solution. Lists and quantities are read in their tentative state, so a cost computed after
 * an edit already sees that edit. The swap therefore exchanges first and prices the reinsertion
 * second, while the dispatch keeps the value in its source until the receiving lists are served.
 * Quantities are reached through one lookup, whose -1 means there is nothing to write.
 */
#include "localsearch/moves/list/ListCoverMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionQuantityTable.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_cover_moves {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The cast is unchecked: the node must be a list decision, which both apply methods establish with
// isList before they read a list through this helper.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

// The value at `position`, -1 before the list's start and past its end.
std::int64_t valueAt(const Dag& dag, NodeIndex list, std::int64_t position) {
  // The bounds are tested on the signed position, so the -1 that insertionCost uses for a missing
  // neighbour comes back as -1 and is passed on to the distance as a route end.
  const NodeListVar& node = listNode(dag, list);
  if (position < 0 || position >= static_cast<std::int64_t>(node.tentativeLength())) return -1;
  return static_cast<std::int64_t>(node.tentativeElementAt(position));
}

}  // namespace list_cover_moves

std::int64_t listQuantityDecision(const ListMoveStructure& structure, NodeIndex list, std::uint32_t value) {
  const CollectionQuantityTable* table = structure.fixedFields().quantities;
  if (table == nullptr) return -1;
  const std::int32_t node = table->elementNodeOf(list, value);
  if (node < 0) return -1;
  const KernelDag& kernel = structure.dag().kernel();
  if (!isScalarDecisionNode(kernel, static_cast<NodeIndex>(node))) return -1;
  return node;
}

// A list decision is required as well as a cover, and neither count is restricted to one objective
// level.
bool isListCoverMoveApplicable(const KernelDag& kernel) {
  return kernel.category(KernelCategory::ListDecisions).count() > 0 &&
         kernel.category(KernelCategory::Covers).count() > 0;
}

// ---------------------------------------------------------------------------
// MoveListCoverSwap

MoveListCoverSwap::MoveListCoverSwap(std::string name, int weight, ListMoveStructure& structure,
                                     std::uint32_t segmentKind)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()) {
  name_ = std::move(name);
  // Both picks of apply use this one request, so each yields a single value and both positions are
  // drawn by the same kind. The exchange of two segments of length one keeps both list lengths, so
  // the drawn positions stay valid afterwards.
  segment_.minLength = 1;
  segment_.maxLength = 1;
  segment_.kind = segmentKind;
  segment_.reversed = 0;
  segment_.slack = 0;
}

MoveListCoverSwap::~MoveListCoverSwap() = default;

double MoveListCoverSwap::bonus() const {
  if (segment_.kind == SegmentRequest::kInner) return 4.0;
  if (segment_.kind == SegmentRequest::kHead || segment_.kind == SegmentRequest::kTail) return 3.0;
  return 2.0;
}

// Infinity makes a list without a quantity decision compare as the larger amount. The infinite or
// NaN differences that apply then computes belong to that same missing decision, so setAmount
// returns before using them.
double MoveListCoverSwap::amountOf(NodeIndex list, std::uint32_t v) const {
  const std::int64_t node = listQuantityDecision(*structure_, list, v);
  if (node < 0) return list_cover_moves::kInfinity;
  return structure_->dag().tValue(static_cast<NodeIndex>(node));
}

void MoveListCoverSwap::setAmount(NodeIndex list, std::uint32_t v, double x) {
  const std::int64_t node = listQuantityDecision(*structure_, list, v);
  // Leaving early here lets apply run the same sequence of writes for models with and without
  // quantities. An amount outside the bounds is dropped rather than clamped, so the decision keeps
  // its present value.
  if (node < 0) return;
  const KernelDag& kernel = structure_->dag().kernel();
  const auto n = static_cast<NodeIndex>(node);
  // A NaN fails both tests and is not written either.
  if (!(x >= kernel.minBound[n] && x <= kernel.maxBound[n])) return;
  structure_->dag().assignValue(n, x);
}

double MoveListCoverSwap::insertionCost(NodeIndex list, std::uint32_t v, std::uint32_t p) const {
  const Dag& dag = structure_->dag();
  const auto n = static_cast<std::int64_t>(list_cover_moves::listNode(dag, list).tentativeLength());
  const bool ends = distance_->hasRouteEndTerms();
  // Alone in a closed tour, v costs nothing.
  if (n == 0 && !ends) return 0.0;
  // q and s are the indices around the gap at p. With three values and no end terms, p = 0 gives q
  // = 2 and s = 3, which wraps to 0, so v is priced between the last and the first value. With end
  // terms the same p gives q = -1 and s = 0, and p = 3 gives q = 2 and s = -1.
  std::int64_t q = static_cast<std::int64_t>(p) - 1;
  if (p == 0) q = ends ? -1 : n - 1;
  std::int64_t s = q + 1;
  if (q + 1 == n) s = ends ? -1 : 0;
  const std::int64_t e = list_cover_moves::valueAt(dag, list, q);
  const std::int64_t f = list_cover_moves::valueAt(dag, list, s);
  Dag& d = structure_->dag();
  return distance_->distance(d, e, v) + distance_->distance(d, v, f) - distance_->distance(d, e, f);
}

void MoveListCoverSwap::reinsertNextTo(std::uint32_t p, std::uint32_t v, NodeIndex list) {
  // This must run after the exchange: position p then holds the other list's value, and both costs
  // are measured against that new content. The distance is drawn again for the list that gets its
  // value back.
  distance_ = structure_->routing().distances().pickElementForList(random(), list);
  std::uint32_t position = p + 1;
  if (distance_ != nullptr) {
    const double k1 = insertionCost(list, v, p);
    const double k2 = insertionCost(list, v, p + 1);
    // The place before p has to be clearly cheaper. Costs of 5 and 7 choose p, while costs equal
    // within the tolerance keep the default p + 1.
    if (k1 < k2 && !approxEqual(k1, k2, 1e-6)) position = p;
  } else if (random().below(2) == 1) {
    position = p;
  }
  structure_->editor().appendValue(list, position, v);
}

bool MoveListCoverSwap::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  picker.reset();
  distance_ = nullptr;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  const NodeIndex a = picker.picked.front();
  const std::int64_t family = picker.pickFromThirdList(a);
  if (family < 0) return false;
  picker.linkage = 1;
  if (!picker.pickForValue(family, picker.currentListSlot())) return false;
  // The exchange needs two different lists. The picker may have added none or the same one again,
  // so the count and the identity are both checked.
  if (picker.picked.size() != 2 || picker.picked[0] == picker.picked[1]) return false;
  const NodeIndex b = picker.picked[1];
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (!fields.isList(a) || !fields.isList(b)) return false;

  ListPositionPicker& positions = structure_->picker();
  std::optional<ListSegment> first = positions.pickSegment(a, segment_, ListPositionPicker::kNoValue, 0, 4294967295u);
  if (!first || first->length != 1) return false;
  std::optional<ListSegment> second = positions.pickSegment(b, segment_, ListPositionPicker::kNoValue, 0, 4294967295u);
  if (!second || second->length != 1) return false;
  const Dag& dag = structure_->dag();
  const std::uint32_t c = first->start;
  const std::uint32_t d = second->start;
  const auto x = static_cast<std::uint32_t>(list_cover_moves::valueAt(dag, a, c));
  const auto y = static_cast<std::uint32_t>(list_cover_moves::valueAt(dag, b, d));
  // A value both lists visit at the picked places: the exchange would
  // leave the lists as they are and only move its amount about.
  if (x == y) return false;
  // Under a cover a value may sit in both lists already (elsewhere in B, or
  // y elsewhere in A): the exchange would then drop it from the list
  // rewritten around it and overwrite the amount it holds there, so such a
  // pair is no swap.
  if (list_cover_moves::listNode(dag, b).tentativePositionOf(x) >= 0 ||
      list_cover_moves::listNode(dag, a).tentativePositionOf(y) >= 0) {
    return false;
  }
  // Both amounts are read before any write, because the branches below overwrite them and still
  // need the old figures.
  const double m = amountOf(a, x);
  const double o = amountOf(b, y);

  structure_->editor().exchangeSegments(a, *first, b, *second);
  // The smaller amount travels both ways and the larger one's value stays in its old list with the
  // rest. With m = 7 and o = 4, list a ends with y at 4 and x at 3, and list b with x at 4. When
  // these writes are within bounds, both values keep their totals and both lists their loads.
  // Equal amounts take the other branch.
  if (m > o) {
    reinsertNextTo(c, x, a);
    setAmount(a, y, o);
    setAmount(b, x, o);
    setAmount(a, x, m - o);
    shared_ = x;
  } else {
    reinsertNextTo(d, y, b);
    setAmount(a, y, m);
    setAmount(b, x, m);
    setAmount(b, y, o - m);
    shared_ = y;
  }
  lists_[0] = a;
  lists_[1] = b;
  x_ = x;
  y_ = y;
  return true;
}

// ---------------------------------------------------------------------------
// MoveListCoverDispatch

MoveListCoverDispatch::MoveListCoverDispatch(std::string name, int weight, ListMoveStructure& structure,
                                             std::uint32_t maxDispatch)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      maxDispatch_(std::max<std::uint32_t>(2, maxDispatch)) {
  name_ = std::move(name);
}

MoveListCoverDispatch::~MoveListCoverDispatch() = default;

double MoveListCoverDispatch::remainingCapacity(NodeIndex list) const {
  const CollectionQuantityTable* table = structure_->fixedFields().quantities;
  if (table == nullptr || !table->hasElements(list)) return list_cover_moves::kInfinity;
  const Dag& dag = structure_->dag();
  double left = table->capacityOf(list);
  const NodeListVar& node = list_cover_moves::listNode(dag, list);
  // Starts from the capacity and subtracts the quantity of each value now in the list: capacity 10
  // with quantities 4 and 3 leaves 3. The result can be negative for an overfull list.
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) {
    const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(p));
    // The table is asked directly instead of through listQuantityDecision, so quantities that are
    // not decisions use up capacity too.
    const std::int32_t q = table->elementNodeOf(list, v);
    if (q >= 0) left -= dag.tValue(static_cast<NodeIndex>(q));
  }
  return left;
}

bool MoveListCoverDispatch::apply(HeuristicPulsar* pulsar) {
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = random();
  Dag& dag = structure_->dag();
  const KernelDag& kernel = dag.kernel();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  picker.reset();
  // The slot pick is a fallback, tried only when the group offers no candidate.
  if (!picker.hasCandidateInGroup() && !picker.pickForSlot(picker.currentListSlot())) return false;
  if (picker.picked.empty()) return false;
  const NodeIndex source = picker.picked.front();
  if (!fields.isList(source)) return false;

  const RoutingDistances& distances = structure_->routing().distances();
  const DistanceFixedFields* distance = distances.pickElementForList(rng, source);
  if (distance == nullptr) return false;
  candidateLists_ = distance->candidateLists();
  if (candidateLists_ == nullptr) return false;

  SegmentRequest one;
  one.minLength = 1;
  one.maxLength = 1;
  one.kind = SegmentRequest::kInner;
  const std::optional<ListSegment> segment =
      structure_->picker().pickSegment(source, one, ListPositionPicker::kNoValue, 0, 4294967295u);
  if (!segment || segment->length != 1) return false;
  const std::uint32_t p = segment->start;
  const auto v = static_cast<std::uint32_t>(list_cover_moves::valueAt(dag, source, p));

  const std::int64_t family = picker.pickLinkingFamily(source);
  if (family < 0) return false;
  const auto familyNode = static_cast<NodeIndex>(family);
  const auto& handler = static_cast<const NodeCollectionFamily&>(dag.handler(familyNode));
  const std::span<const NodeIndex> members = kernel.childrenOf(familyNode);

  // The demand to dispatch: the value's quantity above its lower bound, or
  // a number of receiving lists when the value has no quantity here.
  double demand = 0.0;
  const std::int64_t own = listQuantityDecision(*structure_, source, v);
  if (own >= 0) {
    const auto q = static_cast<NodeIndex>(own);
    demand = dag.tValue(q) - kernel.minBound[q];
    // The source's share drops to its lower bound because the value is about to leave. A quantity
    // of 9 with lower bound 2 gives a demand of 7. This is the first change to the solution, and
    // no path after it returns false.
    dag.assignValue(q, kernel.minBound[q]);
  } else {
    demand = static_cast<double>(rng.inRange(2, static_cast<std::int64_t>(maxDispatch_)));
  }

  NeighborCursor cursor = candidateLists_->randomCursor(rng, v, CandidateLists::kBoth);
  for (cursor.begin(); !cursor.done(); cursor.next()) {
    const std::uint64_t w = cursor.current().item;
    // Candidates may lie outside the family's domain, so this test has to come before the owner
    // lookup. The owner is an index into the family's children, not a node.
    if (w >= handler.domainSize()) continue;
    const std::int32_t owner = handler.ownerOf(static_cast<std::uint32_t>(w));
    if (owner < 0 || static_cast<std::size_t>(owner) >= members.size()) continue;
    const NodeIndex target = members[static_cast<std::size_t>(owner)];
    if (!fields.isList(target) || !distances.hasDistance(target)) continue;
    // The value is still in the source at this point, so this test also rules out the source as a
    // receiver. That keeps p valid for the removal after the loop.
    if (list_cover_moves::listNode(dag, target).tentativePositionOf(v) >= 0) continue;
    double amount = 1.0;
    const CollectionQuantityTable* table = fields.quantities;
    if (table != nullptr && table->hasElements(target)) {
      const double left = remainingCapacity(target);
      if (!(left > 0.0)) continue;
      const std::int64_t r = listQuantityDecision(*structure_, target, v);
      if (r < 0) continue;
      const auto rn = static_cast<NodeIndex>(r);
      // A receiver takes what is left of the demand, cut by its free capacity and its upper bound.
      // Demand 7 with 5 free and bound 10 gives 5 and leaves 2 for later lists. A share under the
      // receiver's lower bound is not allowed, so that list is passed over.
      amount = std::min({demand, left, kernel.maxBound[rn]});
      if (amount < kernel.minBound[rn]) continue;
      dag.assignValue(rn, amount);
    }
    demand -= amount;
    ListBestInsertion insertion(*structure_, target, 0, ListBestInsertion::kNoLevelLimit, true);
    BestInsertionState state(insertion, pulsar);
    insertion.evaluate(v, state);
    // Without quantities each receiver counts as 1, so a drawn demand of 3 ends the loop after
    // three lists. The candidates can also run out first, and the move then goes on with demand
    // left over.
    if (demand <= 0.0) break;
  }
  structure_->editor().removeSegment(source, p, 1);
  source_ = source;
  value_ = v;
  return true;
}

// ---------------------------------------------------------------------------
// Builders

std::unique_ptr<MoveListCoverSwap> buildMoveListCoverSwap(std::string name, int weight, ListMoveStructure& structure,
                                                          std::uint32_t segmentKind) {
  return std::make_unique<MoveListCoverSwap>(std::move(name), weight, structure, segmentKind);
}

std::unique_ptr<MoveListCoverDispatch> buildMoveListCoverDispatch(std::string name, int weight,
                                                                  ListMoveStructure& structure,
                                                                  std::uint32_t maxDispatch) {
  return std::make_unique<MoveListCoverDispatch>(std::move(name), weight, structure, maxDispatch);
}

}  // namespace vorlan
