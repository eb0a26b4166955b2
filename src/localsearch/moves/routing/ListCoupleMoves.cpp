/*
 * Builds random changes of one or two routes that treat linked values as units, working on the
 * tentative contents of the lists. Each apply first draws its lists and runs its tests, and
 * touches a list once they have passed. The couple and block exchanges share drawCouples, which
 * settles the lists and activates them in the picker; they then overwrite single elements or hand
 * segments to the insertion helper. The cross exchange builds both new contents in member vectors,
 * checks the route dimensions on them, writes them and then reinserts the separated pairs. Its
 * member vectors, maps and set describe one attempt and are cleared when the next begins.
 */
#include "localsearch/moves/routing/ListCoupleMoves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_couple_moves {

// The cast is unchecked, so the node must be a list decision; drawCouples tests isList before it
// calls this on a child of a family.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

// Returns a copy, which later writes to the list do not change. The cross exchange relies on this:
// the same vectors feed the new contents and restore the lists when a pair finds no place.
std::vector<std::int64_t> itemsOf(const Dag& dag, NodeIndex list) {
  const NodeListVar& node = listNode(dag, list);
  std::vector<std::int64_t> out;
  out.reserve(node.tentativeLength());
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) {
    out.push_back(static_cast<std::int64_t>(node.tentativeElementAt(p)));
  }
  return out;
}

// A structure without a couple table counts as having no couples, so the applicability tests need
// no null check of their own.
std::size_t nbCouples(ListMoveStructure& structure) {
  const ListCouples* couples = structure.coupleView().couples;
  return couples == nullptr ? 0 : couples->entries.size();
}

bool hasLinkingNode(const Dag& dag) {
  return dag.kernel().aggregate(KernelAggregate::CollectionConstraints).countAt(dag.optimizedPriority()) > 0;
}

// A collection family of the optimized priority level, drawn uniformly;
// false when there is none.
bool drawFamily(const Dag& dag, RandomGenerator& random, NodeIndex& family) {
  const NodeCategory& families = dag.kernel().category(KernelCategory::CollectionFamilies);
  const std::uint32_t n = families.countAt(dag.optimizedPriority());
  // An empty category has to be refused before the draw, which needs at least one node to choose
  // from.
  if (n == 0) return false;
  family = families.at(random.below(n));
  return true;
}

ListSegment segmentOf(const Dag& dag, NodeIndex list, std::uint32_t start, std::uint32_t length) {
  return ListSegment{list, collectionDataOf<double>(dag, list), start, length};
}

}  // namespace list_couple_moves

// ---------------------------------------------------------------------------
// Couples

CoupleMoveBase::CoupleMoveBase(std::string name, int weight, ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()) {
  name_ = std::move(name);
}

bool CoupleMoveBase::isApplicable(const Dag& dag, ListMoveStructure& structure) {
  return list_couple_moves::hasLinkingNode(dag) && list_couple_moves::nbCouples(structure) >= 2;
}

// Refuses instead of redrawing whenever a draw does not fit, so one call costs one attempt. On
// false the draw may be partly filled and must not be used.
bool CoupleMoveBase::drawCouples(CoupleDraw& draw) {
  const ListCouples* couples = structure_->coupleView().couples;
  if (couples == nullptr || couples->entries.empty()) return false;
  RandomGenerator& shared = structure_->random();
  const auto n = static_cast<std::uint32_t>(couples->entries.size());
  const std::uint32_t i = shared.below(n);
  const std::uint32_t j = shared.below(n);
  // Both indices come from the full range, so equal ones are common in small tables: with two
  // couples, half of the draws end here.
  if (i == j) return false;
  draw.first = couples->entries[i];
  draw.second = couples->entries[j];
  const std::uint32_t values[] = {draw.first.first, draw.first.second, draw.second.first, draw.second.second};
  // Compares all six pairs of the four values. A shared value would break the value-for-value
  // exchange: with the list 3, 7, 9 and the couples (3, 7) and (7, 9), the four writes would give
  // 7, 3, 7, which holds 7 twice and loses 9.
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      if (values[a] == values[b]) return false;
    }
  }

  NodeIndex family = 0;
  if (!list_couple_moves::drawFamily(dag(), random(), family)) return false;
  const auto* handler = dynamic_cast<const NodeCollectionFamily*>(&dag().handler(family));
  if (handler == nullptr) return false;
  const auto members = dag().kernel().childrenOf(family);
  // The list of the family holding v, -1 when none does.
  const auto holder = [&](std::uint32_t v) -> std::int64_t {
    // The owner is an index among the children of the family, not a node index, hence the bounds
    // test and the lookup in members.
    const std::int32_t owner = handler->tentativeOwnerOf(v);
    if (owner < 0 || static_cast<std::size_t>(owner) >= members.size()) return -1;
    const NodeIndex list = members[static_cast<std::size_t>(owner)];
    // A family child that is not a list is refused here because listNode would cast it unchecked.
    if (!structure_->fixedFields().isList(list)) return -1;
    return list_couple_moves::listNode(dag(), list).tentativePositionOf(v) < 0 ? -1 : static_cast<std::int64_t>(list);
  };
  const std::int64_t a = holder(draw.first.first);
  const std::int64_t b = holder(draw.first.second);
  const std::int64_t c = holder(draw.second.first);
  const std::int64_t d = holder(draw.second.second);
  // Each couple must lie whole in one list, but a may equal c: both couples in the same list is a
  // valid draw that the callers handle.
  if (a < 0 || a != b || c < 0 || c != d) return false;
  draw.firstList = static_cast<NodeIndex>(a);
  draw.secondList = static_cast<NodeIndex>(c);
  // The fixed ends of a list keep their values.
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.inListFixedValues(draw.firstList, draw.first.first) ||
      fields.inListFixedValues(draw.firstList, draw.first.second) ||
      fields.inListFixedValues(draw.secondList, draw.second.first) ||
      fields.inListFixedValues(draw.secondList, draw.second.second)) {
    return false;
  }
  // The picker is reset only after every test has passed, so a refused draw leaves its activations
  // as they were.
  picker_->reset();
  picker_->activate(draw.firstList);
  picker_->activate(draw.secondList);
  return true;
}

MoveListCoupleExchange::MoveListCoupleExchange(std::string name, int weight, ListMoveStructure& structure)
    : CoupleMoveBase(std::move(name), weight, structure) {}

bool MoveListCoupleExchange::apply(HeuristicPulsar* /*pulsar*/) {
  CoupleDraw draw;
  if (!drawCouples(draw)) return false;
  const NodeListVar& first = list_couple_moves::listNode(dag(), draw.firstList);
  const NodeListVar& second = list_couple_moves::listNode(dag(), draw.secondList);
  // All four positions are read before the first write, since the writes duplicate values for a
  // while. In the list 5, 1, 2, 6 with the couples (1, 2) and (5, 6), the first two writes give 5,
  // 5, 6, 6 and the last two give 1, 5, 6, 2. The lengths of the lists do not change.
  const auto a1 = static_cast<std::uint32_t>(first.tentativePositionOf(draw.first.first));
  const auto b1 = static_cast<std::uint32_t>(first.tentativePositionOf(draw.first.second));
  const auto a2 = static_cast<std::uint32_t>(second.tentativePositionOf(draw.second.first));
  const auto b2 = static_cast<std::uint32_t>(second.tentativePositionOf(draw.second.second));
  // Within one list the values taken from their places leave holes that
  // the last two writes fill.
  dag().setListElement(draw.firstList, a1, static_cast<double>(draw.second.first));
  dag().setListElement(draw.firstList, b1, static_cast<double>(draw.second.second));
  dag().setListElement(draw.secondList, a2, static_cast<double>(draw.first.first));
  dag().setListElement(draw.secondList, b2, static_cast<double>(draw.first.second));
  return true;
}

MoveListBlockExchange::MoveListBlockExchange(std::string name, int weight, ListMoveStructure& structure)
    : CoupleMoveBase(std::move(name), weight, structure) {}

// Both blocks are computed and tested before the editor is called, so a refusal leaves the lists
// untouched. Unlike the couple exchange, the values between the two members of a couple travel
// along.
bool MoveListBlockExchange::apply(HeuristicPulsar* /*pulsar*/) {
  CoupleDraw draw;
  if (!drawCouples(draw)) return false;
  const auto block = [&](NodeIndex list, std::pair<std::uint32_t, std::uint32_t> couple, ListSegment& out) {
    const NodeListVar& node = list_couple_moves::listNode(dag(), list);
    const std::int64_t p1 = node.tentativePositionOf(couple.first);
    const std::int64_t p2 = node.tentativePositionOf(couple.second);
    // The couple may stand in either order in the list. Positions 6 and 3 give start 3 and length
    // 4, which covers positions 3 to 6 with both members included.
    const auto start = static_cast<std::uint32_t>(std::min(p1, p2));
    const auto length = static_cast<std::uint32_t>(std::llabs(p1 - p2) + 1);
    out = list_couple_moves::segmentOf(dag(), list, start, length);
    // The fixed list ends stay where they are.
    const ListFreeZone zone = structure_->picker().freeZone(list);
    // The whole block has to lie inside the free zone, not just its two ends, and a list without a
    // free zone offers no block.
    return zone.exists() && start >= zone.prefix && out.end() <= zone.end();
  };
  ListSegment b1;
  ListSegment b2;
  if (!block(draw.firstList, draw.first, b1) || !block(draw.secondList, draw.second, b2)) return false;
  ListInsertionHelper& editor = structure_->editor();
  if (draw.firstList == draw.secondList) {
    // Blocks are half-open ranges, so neighbours are allowed: [2, 5) and [5, 8) pass because 5 < 5
    // is false, while [2, 5) and [4, 7) share position 4 and are refused.
    if (b1.start < b2.end() && b2.start < b1.end()) return false;
    // The earlier block is passed first, whichever couple was drawn first.
    if (b1.start < b2.start) {
      editor.swapBlocks(draw.firstList, b1, b2);
    } else {
      editor.swapBlocks(draw.firstList, b2, b1);
    }
    return true;
  }
  editor.exchangeSegments(draw.firstList, b1, draw.secondList, b2);
  return true;
}

// ---------------------------------------------------------------------------
// Cross exchange

MoveListCrossExchange::MoveListCrossExchange(std::string name, int weight, ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()) {
  name_ = std::move(name);
}

MoveListCrossExchange::~MoveListCrossExchange() = default;

bool MoveListCrossExchange::isApplicable(const Dag& dag, ListMoveStructure& structure) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t level = dag.optimizedPriority();
  if (kernel.category(KernelCategory::ListDecisions).countAt(level) < 2) return false;
  if (kernel.category(KernelCategory::CollectionFamilies).countAt(level) == 0) return false;
  if (structure.routing().distances().distances().empty()) return false;
  if (!list_couple_moves::hasLinkingNode(dag)) return false;
  return list_couple_moves::nbCouples(structure) >= 2;
}

// Up to five draws in the current list slot, keeping the first free,
// allowed list that is a child of the family.
bool MoveListCrossExchange::pickList(NodeIndex family, NodeIndex& list) {
  const CandidateSlot& slot = picker_->currentListSlot();
  // An empty slot is refused before the loop because the draw below needs a nonempty range.
  if (slot.category == nullptr || slot.memberCount == 0) return false;
  const auto members = dag().kernel().childrenOf(family);
  for (int t = 0; t < kPickTries; ++t) {
    const std::uint32_t index = random().below(slot.memberCount);
    // The slot's member count is not taken as a bound on the category, so an index past its end
    // just uses up a try, as do the tests below.
    if (index >= slot.category->count()) continue;
    const NodeIndex c = slot.category->at(index);
    if (!picker_->isFree(c) || !picker_->isAllowed(c)) continue;
    if (std::find(members.begin(), members.end(), c) == members.end()) continue;
    // The activation stays in place even if the caller refuses later; the reset at the start of
    // the next apply clears it.
    picker_->activate(c);
    list = c;
    return true;
  }
  return false;
}

// The pair comes back in the order of the group, whichever of its two values is asked about. Both
// members therefore yield the same key, which is what lets keepSide record a pair once.
bool MoveListCrossExchange::linkedPair(std::uint32_t value, NodeIndex list, NodeIndex other,
                                       std::pair<std::uint32_t, std::uint32_t>& pair) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const ValueGroup* group = fields.orderedGroupOf(value, list);
  if (group == nullptr || !group->ordered || group->values.size() != 2) return false;
  // The groups are compared by address: both lists must refer to the same group object, otherwise
  // the pair could not be put into either list.
  if (fields.orderedGroupOf(value, other) != group) return false;
  pair = {group->values[0], group->values[1]};
  return true;
}

// The position map must belong to the same items, as positions are compared with the cut. The
// value at the cut itself counts as head. With 10, 11, 12, 13, 14, 15, the cut at 2 and the linked
// pair (11, 14), 11 stands at 1 and 14 at 4, so the head keeps 10, 12 and the tail 13, 15.
void MoveListCrossExchange::keepSide(const std::vector<std::int64_t>& items, std::size_t from, std::size_t to,
                                     std::size_t cut, const std::map<std::int64_t, std::uint32_t>& positions,
                                     NodeIndex list, NodeIndex other, std::vector<std::int64_t>& out) {
  for (std::size_t p = from; p < to; ++p) {
    const std::int64_t x = items[p];
    std::pair<std::uint32_t, std::uint32_t> pair;
    // Negative items are copied without a lookup, since the cast would turn them into huge
    // unsigned values.
    if (x >= 0 && linkedPair(static_cast<std::uint32_t>(x), list, other, pair)) {
      const std::int64_t mate = pair.first == static_cast<std::uint32_t>(x) ? pair.second : pair.first;
      const auto it = positions.find(mate);
      // A value whose partner is absent from this list is kept, as the cut does not separate the
      // two here.
      if (it != positions.end() && (it->second <= cut) != (p <= cut)) {
        // The second member is met when the other side of the same list is processed; the set then
        // rejects the pair, so the vector holds it once, in the order found. That order is also
        // the order of reinsertion.
        if (pairSet_.insert(pair).second) pairs_.push_back(pair);
        continue;
      }
    }
    out.push_back(x);
  }
}

// Evaluates the given content rather than what the list holds, so a candidate can be judged before
// it is written. Inactive dimensions add nothing, and a list without dimensions yields 0 and
// passes.
double MoveListCrossExchange::dimensionViolation(NodeIndex list, const std::vector<std::int64_t>& content) const {
  const RoutingDimensions& dimensions = structure_->routing().dimensions();
  double total = 0.0;
  for (const DimensionFixedFields* dimension : dimensions.dimensionsOf(list)) {
    if (dimension->isInactive()) continue;
    total += dimension->evaluate(dag(), list, content, dimensions).violations;
  }
  return std::fabs(total);
}

// Clearing first makes the result independent of what the list held, so the same method writes a
// new content and restores an old one.
void MoveListCrossExchange::write(NodeIndex list, const std::vector<std::int64_t>& content) {
  dag().clearList(list);
  for (const std::int64_t x : content) dag().appendListElement(list, static_cast<double>(x));
}

// The state of the previous attempt is dropped before the first possible refusal, so the accessors
// describe this attempt even when it ends early.
bool MoveListCrossExchange::apply(HeuristicPulsar* pulsar) {
  reinsertionTried_ = false;
  newFirst_.clear();
  newSecond_.clear();
  positionsFirst_.clear();
  positionsSecond_.clear();
  pairSet_.clear();
  pairs_.clear();

  picker_->reset();
  NodeIndex family = 0;
  if (!list_couple_moves::drawFamily(dag(), random(), family)) return false;
  NodeIndex p = 0;
  NodeIndex q = 0;
  if (!pickList(family, p) || !pickList(family, q)) return false;
  if (!structure_->routing().distances().hasDistance(p)) return false;

  const std::vector<std::int64_t> first = list_couple_moves::itemsOf(dag(), p);
  const std::vector<std::int64_t> second = list_couple_moves::itemsOf(dag(), q);
  if (first.size() < kMinLength || second.size() < kMinLength) return false;
  // The fixed ends stay: both cuts lie inside the free zones.
  const ListFreeZone zoneP = structure_->picker().freeZone(p);
  const ListFreeZone zoneQ = structure_->picker().freeZone(q);
  // The exchanged tails run to the end of the list, so a list with a fixed suffix cannot take
  // part.
  if (zoneP.suffix != 0 || zoneQ.suffix != 0) return false;
  for (std::uint32_t i = 0; i < first.size(); ++i) positionsFirst_[first[i]] = i;
  for (std::uint32_t i = 0; i < second.size(); ++i) positionsSecond_[second[i]] = i;

  // The cut is the last position of the head and is drawn from 0 to size - 2, which leaves a value
  // on both sides. With four values it is 0, 1 or 2, and the head holds one to three of them.
  const std::size_t f = random().below(static_cast<std::uint32_t>(first.size() - 1));
  const std::size_t h = random().below(static_cast<std::uint32_t>(second.size() - 1));
  // The head of f + 1 values must contain the whole fixed prefix. With a prefix of 2, a cut at 0
  // is refused and a cut at 1 passes.
  if (f + 1 < zoneP.prefix || h + 1 < zoneQ.prefix) return false;

  // Each new content is the list's own head followed by the other list's tail. With 1, 2, 3, 4 cut
  // at 1, 5, 6, 7, 8 cut at 2 and the linked pair (2, 3), the first becomes 1, 8 and the second 5,
  // 6, 7, 4, while (2, 3) waits for reinsertion.
  keepSide(first, 0, f + 1, f, positionsFirst_, p, q, newFirst_);
  keepSide(second, h + 1, second.size(), h, positionsSecond_, q, p, newFirst_);
  keepSide(second, 0, h + 1, h, positionsSecond_, q, p, newSecond_);
  keepSide(first, f + 1, first.size(), f, positionsFirst_, p, q, newSecond_);
  if (pairs_.empty()) return false;

  // Both contents are judged before either is written, so a refusal here has nothing to restore.
  // The separated pairs are not part of these contents yet.
  if (dimensionViolation(p, newFirst_) >= kViolationTolerance) return false;
  if (dimensionViolation(q, newSecond_) >= kViolationTolerance) return false;

  write(p, newFirst_);
  write(q, newSecond_);
  reinsertionTried_ = true;
  // The search covers both lists, so a separated pair may return to its old list or change to the
  // other one.
  ListBestInsertion insertion(*structure_, p, 1, ListBestInsertion::kNoLevelLimit, false);
  insertion.addList(q);
  for (const auto& pair : pairs_) {
    BestInsertionState state(insertion, pulsar);
    // The group is marked as ordered because linkedPair accepts ordered groups only, and its
    // values are listed in that order.
    const InsertionGroup group{{static_cast<std::int64_t>(pair.first), static_cast<std::int64_t>(pair.second)}, true};
    // One failing pair cancels the whole exchange. Since write clears a list first, pairs placed
    // earlier in this loop disappear with the restore as well.
    if (!insertion.evaluatePair(group, state)) {
      // A pair without a place: both lists get their content back.
      write(p, first);
      write(q, second);
      return false;
    }
  }
  return true;
}

std::unique_ptr<MoveListCoupleExchange> buildMoveListCoupleExchange(std::string name, int weight,
                                                                    ListMoveStructure& structure) {
  return std::make_unique<MoveListCoupleExchange>(std::move(name), weight, structure);
}

std::unique_ptr<MoveListBlockExchange> buildMoveListBlockExchange(std::string name, int weight,
                                                                  ListMoveStructure& structure) {
  return std::make_unique<MoveListBlockExchange>(std::move(name), weight, structure);
}

std::unique_ptr<MoveListCrossExchange> buildMoveListCrossExchange(std::string name, int weight,
                                                                  ListMoveStructure& structure) {
  return std::make_unique<MoveListCrossExchange>(std::move(name), weight, structure);
}

}  // namespace vorlan
