/*
 * Moves values between two lists that a partition, disjoint or cover family links, and builds the
 * pool entries for the different segment shapes. One class covers relocations, swaps and their
 * mirrored forms: a relocation is an exchange whose second segment is empty. apply picks the first
 * list and the family, finds both segments either beside a candidate neighbour or at random, takes
 * snapshots and exchanges the segments. first_, second_ and family_ carry the choice from the
 * picking step to exchange, so they must be set before it runs. An attempt succeeds when a list
 * really changed and the super-group propagation returns true.
 */
#include "localsearch/moves/list/InterListMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/EraseFirst.h"
#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionFamilyHelpers.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/values/OccurrenceTrackerScope.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace inter_list_moves {

constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();

const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

// The value an end of the first segment holds, as the guided pick needs
// it: an undefined element, or -1, cannot be looked up in the candidate
// lists.
std::uint32_t endValue(const NodeListVar& node, std::uint32_t position, const char* message) {
  const double x = node.tentativeElementAt(position);
  // The range test precedes the cast because converting a NaN, or a double outside the integer
  // range, is undefined behaviour. The largest 32-bit value is refused as well.
  if (std::isnan(x) || x < 0.0 || x >= 4294967295.0) throw KernelError(message);
  return static_cast<std::uint32_t>(x);
}

// A uniform length in [lo, hi]; no step for a single value.
std::uint32_t drawIn(RandomGenerator& rng, std::uint32_t lo, std::uint32_t hi) {
  // hi - lo + 1 would wrap to 0 for the full 32-bit range; pickGuided caps hi by the room in the
  // list before it calls.
  return hi > lo ? lo + rng.below(hi - lo + 1) : lo;
}

// The anchor letters of the move names.
struct Anchors {
  const char* letters;
  std::int32_t first;
  std::int32_t second;
};

constexpr Anchors kRelocations[] = {{"TH", SegmentRequest::kTail, SegmentRequest::kHead},
                                    {"HH", SegmentRequest::kHead, SegmentRequest::kHead},
                                    {"RR", SegmentRequest::kInner, SegmentRequest::kInner},
                                    {"TT", SegmentRequest::kTail, SegmentRequest::kTail}};

// One exchange form: its letters, whether it has a same-length form, and
// how its unmirrored form is spelled.
struct SwapPair {
  Anchors anchors;
  // False for HT, since with equal lengths HT is TH with the roles of the two lists traded.
  bool sameLengthForm;
  bool allMarks;        // the four marks, else "__", "M_" and "MM"
  const char* plain;    // the unmirrored marks
};

constexpr SwapPair kSwapPairs[] = {
    {{"TH", SegmentRequest::kTail, SegmentRequest::kHead}, true, true, "__"},
    {{"HT", SegmentRequest::kHead, SegmentRequest::kTail}, false, true, "__"},
    {{"HH", SegmentRequest::kHead, SegmentRequest::kHead}, true, false, "S__"},
    {{"RR", SegmentRequest::kInner, SegmentRequest::kInner}, true, false, "__"},
    {{"TT", SegmentRequest::kTail, SegmentRequest::kTail}, true, false, "s__"},
};

struct Marks {
  bool first;
  bool second;
};

// The order counts: exchange forms without allMarks take the first three entries, so the pair
// mirrored on the second side alone has to come last.
constexpr Marks kMarks[] = {{false, false}, {true, false}, {true, true}, {false, true}};

ListIntervalConstraint constraint(std::int32_t minLength, std::int32_t maxLength, std::int32_t anchor, bool mirrored) {
  return ListIntervalConstraint{minLength, maxLength, anchor, static_cast<std::uint8_t>(mirrored ? 1 : 0), 0};
}

bool interListModel(const ListMoveStructure& structure) {
  return MoveInterList::isApplicable(structure.dag(), structure, 0);
}

}  // namespace inter_list_moves

// structure and tracker are kept by pointer and must outlive the move. Each constraint is turned
// into its segment request once, here, and the picks work from the requests. stay_ and move_ are
// sized by the value bound for use in group mode 2.
MoveInterList::MoveInterList(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                             OccurrenceTracker& tracker, const ListIntervalConstraint& first,
                             const ListIntervalConstraint& second, std::int32_t lengthRelation,
                             std::int32_t alternativeMode, double weightFactor, std::int32_t groupMode)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      tracker_(&tracker),
      firstConstraint_(first),
      secondConstraint_(second),
      firstSpec_(first.request()),
      secondSpec_(second.request()),
      targetingRate_(targetingRate),
      lengthRelation_(lengthRelation),
      alternativeMode_(alternativeMode),
      weightFactor_(weightFactor),
      groupMode_(groupMode) {
  name_ = std::move(name);
  const std::uint32_t bound = structure.routing().valueBound();
  stay_.resize(bound);
  move_.resize(bound);
}

MoveInterList::~MoveInterList() = default;

// Counts families over the whole model, so true does not mean that a given list has one; apply
// still gives up when pickLinkingFamily finds none for the list it picked.
bool MoveInterList::isApplicable(const Dag& dag, const ListMoveStructure& structure, std::int32_t alternativeMode) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.category(KernelCategory::ListDecisions).count() < 2) return false;
  const std::uint32_t linking = kernel.category(KernelCategory::Partitions).count() +
                                kernel.category(KernelCategory::Disjoints).count() +
                                kernel.category(KernelCategory::Covers).count();
  if (linking == 0) return false;
  return alternativeMode == 0 || structure.fixedFields().hasMembershipRelations();
}

// Goes from the value to its owner's position, from there to the child node of the family, and
// answers -1 as soon as a link is missing: no family, no owner, an owner that is not a list, or a
// list whose tentative content lacks the value.
std::int64_t MoveInterList::listHolding(std::int64_t family, std::uint32_t value) const {
  if (family < 0) return -1;
  const Dag& dag = structure_->dag();
  const auto& handler = static_cast<const NodeCollectionFamily&>(dag.handler(static_cast<NodeIndex>(family)));
  const std::int32_t owner = handler.ownerOf(value);
  if (owner < 0) return -1;
  const NodeIndex holder = dag.kernel().childrenOf(static_cast<NodeIndex>(family))[static_cast<std::size_t>(owner)];
  if (!structure_->fixedFields().isList(holder)) return -1;
  if (inter_list_moves::listNode(dag, holder).tentativePositionOf(value) < 0) return -1;
  return holder;
}

void MoveInterList::snapshot(NodeIndex list, std::uint32_t from, std::vector<double>& out) const {
  const NodeListVar& node = inter_list_moves::listNode(structure_->dag(), list);
  out.clear();
  const std::uint32_t n = node.tentativeLength();
  // The length goes first, then the elements: [4, 7, 9] read from position 2 gives 3, 9. It makes
  // a change of length visible even when both tails are empty.
  out.push_back(static_cast<double>(n));
  for (std::uint32_t p = from; p < n; ++p) out.push_back(node.tentativeElementAt(p));
}

bool MoveInterList::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = structure_->context().random();
  Dag& dag = structure_->dag();
  family_ = -1;
  guided_ = false;

  picker.reset();
  picker.linkage = 1;
  if (targetingRate_ > 0) picker.targeted = rng.below(100) < targetingRate_;
  // Only super-group implications read the tracker.
  const bool tracked = structure_->fixedFields().nbSuperGroups() > 0;
  // The scope lives until apply returns, so the edits in exchange and the final propagate both run
  // inside it.
  const OccurrenceTrackerScope scope(dag, tracked ? tracker_ : nullptr);

  if (!picker.pickListBySize(firstSpec_.minLength, CollectionCandidatePicker::kNoMaxSize) || picker.picked.empty()) {
    return false;
  }
  const NodeIndex a = picker.picked.back();
  family_ = picker.pickLinkingFamily(a);
  if (family_ < 0) return false;

  const RoutingDistances& distances = structure_->routing().distances();
  // A list with routing distances tries the guided pick half of the time. If that fails, for
  // instance because the neighbour sits in the same list, the random pick takes over with the same
  // first list.
  if (distances.listDistances().count(a) != 0 && rng.below(2) == 0) {
    const DistanceFixedFields* distance = distances.pickElementForList(rng, a);
    const CandidateLists* candidates = distance != nullptr ? distance->candidateLists() : nullptr;
    if (candidates != nullptr) guided_ = pickGuided(a, *candidates);
  }
  if (!guided_ && !pickAtRandom(a)) return false;
  const NodeIndex b = picker.picked[1];

  const std::uint32_t sizeA = inter_list_moves::listNode(dag, a).tentativeLength();
  const std::uint32_t sizeB = inter_list_moves::listNode(dag, b).tentativeLength();
  if (first_.length == 0 && second_.length == 0) return false;
  // Two whole lists trading places change no family.
  if (first_.length == sizeA && second_.length == sizeB) return false;

  firstList_ = a;
  secondList_ = b;
  chosenFirst_ = first_;
  chosenSecond_ = second_;
  // What the exchange may change: both lists from their segment on.
  snapshot(a, first_.start, beforeA_);
  snapshot(b, second_.start, beforeB_);
  // exchange works on first_ and second_ themselves and may alter them, so the starts are copied
  // beforehand; otherwise the snapshots before and after might cover different ranges.
  const std::uint32_t fromA = first_.start;
  const std::uint32_t fromB = second_.start;
  exchange(a, b);
  snapshot(a, fromA, afterScratch_);
  bool changed = afterScratch_ != beforeA_;
  if (!changed) {
    snapshot(b, fromB, afterScratch_);
    changed = afterScratch_ != beforeB_;
  }
  // An exchange whose values all had to stay where they were is no move.
  if (!changed) return false;
  return structure_->context().superGroupCheck().propagate();
}

// Draws the first segment under a limit that leaves the second list able to satisfy the length
// relation, then draws the second segment from the length obtained. With a second list of 5 values
// and the longer relation, the first takes at most 4; if it gets 3, the second must have 4 or
// more.
bool MoveInterList::pickAtRandom(NodeIndex a) {
  CollectionCandidatePicker& picker = *picker_;
  ListPositionPicker& positions = structure_->picker();
  const Dag& dag = structure_->dag();
  if (!picker.pickListNeighbor(a, secondSpec_.minLength) || picker.picked.size() < 2) return false;
  const NodeIndex b = picker.picked.back();
  const std::uint32_t sizeB = inter_list_moves::listNode(dag, b).tentativeLength();
  const std::int64_t target = picker.targetValue;

  std::uint32_t lo = 0;
  std::uint32_t hi = inter_list_moves::kNoLimit;
  switch (lengthRelation_) {
    // A first segment of at least 1 leaves 0 as a shorter length for the second, which is the
    // relocation case.
    case kSecondShorter: lo = 1; break;
    case kSameLength: hi = sizeB; break;
    default:
      // Without this test, hi = sizeB - 1 would wrap around to the largest value for an empty
      // list.
      if (sizeB == 0) return false;
      hi = sizeB - 1;
      break;
  }
  const std::optional<ListSegment> first = positions.pickSegment(a, firstSpec_, target, lo, hi);
  if (!first) return false;
  const std::uint32_t length = first->length;
  switch (lengthRelation_) {
    case kSecondShorter:
      if (length == 0) return false;
      lo = 0;
      hi = length - 1;
      break;
    case kSameLength: lo = hi = length; break;
    default:
      lo = length + 1;
      hi = inter_list_moves::kNoLimit;
      break;
  }
  const std::optional<ListSegment> second = positions.pickSegment(b, secondSpec_, ListPositionPicker::kNoValue, lo, hi);
  if (!second) return false;
  // The picker may shorten a range to the free zone: the relation must
  // still hold.
  if (lengthRelation_ == kSameLength && second->length != length) return false;
  if (lengthRelation_ == kSecondLonger && second->length <= length) return false;
  if (lengthRelation_ == kSecondShorter && second->length >= length) return false;
  first_ = *first;
  second_ = *second;
  return true;
}

// Picks a segment of a, looks up a candidate neighbour for one of its end values, and places the
// second segment right beside that neighbour in the list that holds it, so that a plain exchange
// makes the two values adjacent. Nothing is stored in first_ or second_ unless the whole pick
// succeeds.
bool MoveInterList::pickGuided(NodeIndex a, const CandidateLists& candidates) {
  CollectionCandidatePicker& picker = *picker_;
  ListPositionPicker& positions = structure_->picker();
  RandomGenerator& rng = structure_->context().random();
  const Dag& dag = structure_->dag();
  const NodeListVar& nodeA = inter_list_moves::listNode(dag, a);

  const std::optional<ListSegment> picked = positions.pickSegment(
      a, firstSpec_, picker.targetValue, lengthRelation_ == kSameLength ? 1 : 0, inter_list_moves::kNoLimit);
  if (!picked) return false;
  ListSegment first = *picked;
  // No list category records marked values, so the block keeps its ends.
  ListPositionPicker::trimBlockToMarkedEnds(first, {});
  // An empty segment has no end values to look up, and length - 1 below would wrap.
  if (first.length == 0) return false;
  const std::uint32_t length = first.length;
  const bool reversed = firstSpec_.reversed != 0;

  // The lengths the second segment may take, before the room next to the
  // chosen neighbour bounds them.
  std::uint32_t lo = secondSpec_.minLength;
  std::uint32_t hi = secondSpec_.maxLength;
  if (lengthRelation_ == kSameLength) lo = hi = length;
  if (lengthRelation_ == kSecondLonger) lo = std::max(lo, length + 1);
  if (lengthRelation_ == kSecondShorter) hi = std::min(hi, length - 1);

  std::optional<ListSegment> candidate[2];
  // Left: the first segment's content will follow the neighbour c.
  if (secondSpec_.kind != SegmentRequest::kHead) {
    // Reversal swaps the ends: the segment 5, 8, 2 arrives as 2, 8, 5, so its left value is the
    // last element, 2.
    const std::uint32_t left =
        inter_list_moves::endValue(nodeA, reversed ? first.end() - 1 : first.start, "LeftValue is invalid");
    const std::int64_t c = candidates.randomInNeighbor(rng, left);
    const std::int64_t family = c >= 0 ? picker.pickLinkingFamily(a) : -1;
    const std::int64_t list = c >= 0 ? listHolding(family, static_cast<std::uint32_t>(c)) : -1;
    if (list >= 0 && list != a && picker.isFree(static_cast<NodeIndex>(list))) {
      const auto b = static_cast<NodeIndex>(list);
      const ListFreeZone zone = positions.freeZone(b);
      const auto d = static_cast<std::uint32_t>(inter_list_moves::listNode(dag, b).tentativePositionOf(c));
      // The neighbour stays in place, so it may sit just before the zone; the segment starting at
      // d + 1 has to lie inside. With a zone from 2 to end 7 and d = 3, the segment starts at 4
      // and has room for 7 - 4 = 3 values.
      if (zone.exists() && d + 1 >= zone.prefix && d + 1 <= zone.end()) {
        const std::uint32_t room = zone.end() - d - 1;
        std::uint32_t l = lo;
        std::uint32_t h = std::min(hi, room);
        // A tail segment must run to the end of the zone, so its minimum is raised to the whole
        // room; together with h this leaves one length, or none when the maximum is smaller.
        if (secondSpec_.kind == SegmentRequest::kTail) l = std::max(l, room);
        const bool fits = lengthRelation_ != kSecondLonger || length < zone.size;
        if (l <= h && fits) {
          candidate[0] = ListSegment{b, collectionDataOf<double>(dag, b), d + 1, inter_list_moves::drawIn(rng, l, h)};
        }
      }
    }
  }
  // Right: the content will precede the neighbour c.
  if (secondSpec_.kind != SegmentRequest::kTail) {
    const std::uint32_t right =
        inter_list_moves::endValue(nodeA, reversed ? first.start : first.end() - 1, "RightValue is invalid");
    const std::int64_t c = candidates.randomOutNeighbor(rng, right);
    const std::int64_t family = c >= 0 ? picker.pickLinkingFamily(a) : -1;
    const std::int64_t list = c >= 0 ? listHolding(family, static_cast<std::uint32_t>(c)) : -1;
    if (list >= 0 && list != a && picker.isFree(static_cast<NodeIndex>(list))) {
      const auto b = static_cast<NodeIndex>(list);
      const ListFreeZone zone = positions.freeZone(b);
      const auto d = static_cast<std::uint32_t>(inter_list_moves::listNode(dag, b).tentativePositionOf(c));
      if (zone.exists() && d >= zone.prefix && d <= zone.end()) {
        const std::uint32_t room = d - zone.prefix;
        std::uint32_t l = lo;
        std::uint32_t h = std::min(hi, room);
        if (secondSpec_.kind == SegmentRequest::kHead) l = std::max(l, room);
        const bool fits = lengthRelation_ != kSecondLonger || length < zone.size;
        if (l <= h && fits) {
          // The segment ends right before the neighbour at d: with prefix 2, d = 5 and k = 2 it
          // covers positions 3 and 4. For a head segment k equals the room, so it begins at the
          // prefix.
          const std::uint32_t k = inter_list_moves::drawIn(rng, l, h);
          candidate[1] = ListSegment{b, collectionDataOf<double>(dag, b), d - k, k};
        }
      }
    }
  }
  std::size_t chosen = 0;
  if (candidate[0] && candidate[1]) {
    chosen = rng.below(2);
  } else if (candidate[1]) {
    chosen = 1;
  } else if (!candidate[0]) {
    return false;
  }
  picker.activate(candidate[chosen]->list);
  // apply takes the second list from picked[1], so exactly the two lists must be active.
  if (picker.picked.size() != 2) return false;
  first_ = first;
  second_ = *candidate[chosen];
  return true;
}

// Replaces the values of a segment by their alternatives and writes them in reverse order, so it
// stands in for the plain reversal in exchange. With values 3, 6, 9 and alternatives 3, 7, 9 the
// segment becomes 9, 7, 3, and 6 goes to where 7 was if a list of the family held it.
void MoveInterList::replaceByAlternatives(NodeIndex list, ListSegment& segment) {
  if (segment.length == 0) return;
  CollectionVarMoveStructure& context = structure_->context();
  CollectionCoverFamilies& covers = context.coverFamilies();
  ListInsertionHelper& editor = structure_->editor();
  Dag& dag = structure_->dag();
  const NodeListVar& node = inter_list_moves::listNode(dag, list);
  std::vector<std::uint32_t>& alternatives = list == static_cast<NodeIndex>(firstList_) ? firstAlternatives_
                                                                                         : secondAlternatives_;
  values_.clear();
  for (std::uint32_t p = segment.start; p < segment.end(); ++p) {
    values_.push_back(static_cast<std::uint32_t>(node.tentativeElementAt(p)));
  }
  covers.alternativeValues(covers.coverGroupOf(list), values_, context.random(), alternatives);
  // A value whose alternative sits in another list of the family takes the
  // alternative's place there.
  for (std::size_t i = 0; i < values_.size() && i < alternatives.size(); ++i) {
    const std::uint32_t b = values_[i];
    const std::uint32_t c = alternatives[i];
    if (c == b) continue;
    const std::int64_t holder = listHolding(family_, c);
    if (holder < 0) continue;
    const auto other = static_cast<NodeIndex>(holder);
    const auto q = static_cast<std::uint32_t>(inter_list_moves::listNode(dag, other).tentativePositionOf(c));
    // q is read before both edits, and c is removed by value, so its position need not be
    // corrected after b is put in.
    editor.appendValue(other, q, b);
    editor.removeValue(other, c);
    const std::vector<NodeIndex>& picked = picker_->picked;
    // The list just edited joins the active ones, once at most, even if several alternatives come
    // from it.
    if (std::find(picked.begin(), picked.end(), other) == picked.end()) picker_->activate(other);
  }
  std::reverse(alternatives.begin(), alternatives.end());
  editor.replaceSegment(list, segment, alternatives);
}

// Mirrors the segments that ask for it first and trades them afterwards, so the exchange itself
// deals with content already in its final order. When neither segment breaks a group a plain
// exchange is enough; otherwise the group-wise variant depends on whether both lists are the same
// and on groupMode_.
void MoveInterList::exchange(NodeIndex a, NodeIndex b) {
  ListInsertionHelper& editor = structure_->editor();
  for (const auto& [list, segment, spec] : {std::tuple{a, &first_, &firstSpec_}, std::tuple{b, &second_, &secondSpec_}}) {
    if (spec->reversed == 0) continue;
    if (alternativeMode_ != 0) {
      replaceByAlternatives(list, *segment);
    } else {
      editor.reverseSegment(list, *segment);
    }
  }
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (!first_.breaksGroup(fields) && !second_.breaksGroup(fields)) {
    editor.exchangeSegments(a, first_, b, second_);
    return;
  }
  if (a == b) {
    editor.exchangeWithinListByGroups(a, first_, second_);
  } else if (groupMode_ == 2) {
    stay_.clear();
    move_.clear();
    editor.classifySegmentByGroups(a, first_, b, second_, stay_, move_);
    // The two sets trade places in this call. After both calls stay_ holds the values that end up
    // in a and move_ those that end up in b. Both segments are classified before either is
    // rewritten, as rewriting a first would change what the second call reads.
    editor.classifySegmentByGroups(b, second_, a, first_, move_, stay_);
    editor.rewriteSegment(a, first_, stay_);
    editor.rewriteSegment(b, second_, move_);
  } else {
    editor.exchangeGroupsBetweenLists(a, first_, b, second_);
  }
}

void addInterListSegmentMoves(Pool& pool, const BParameters& parameters, ListMoveStructure& structure,
                              OccurrenceTracker& tracker, std::uint32_t targetingRate, std::int32_t minLength,
                              std::int32_t maxLength, bool relations) {
  using inter_list_moves::constraint;
  if (!inter_list_moves::interListModel(structure)) return;
  const auto named = [maxLength](const std::string& base) {
    return makeMoveName(static_cast<unsigned>(maxLength), base);
  };

  const auto addRelocations = [&](std::int32_t alternative) {
    const std::int32_t weight = parameters.get(param::moveInterListRelocateWeight);
    const std::string base = alternative != 0 ? "MoveInterListARelocate" : "MoveInterListRelocate";
    for (const inter_list_moves::Anchors& anchors : inter_list_moves::kRelocations) {
      for (const bool mirrored : {false, true}) {
        // exchange applies alternatives to reversed segments and no others, so an unmirrored
        // alternative form would do the same as the plain one.
        if (alternative != 0 && !mirrored) continue;
        pool.add(buildMoveInterList(named(base + anchors.letters + (mirrored ? "M" : "")), weight, targetingRate,
                                    structure, tracker, constraint(minLength, maxLength, anchors.first, mirrored),
                                    constraint(0, 0, anchors.second, false), MoveInterList::kSecondShorter,
                                    alternative));
      }
    }
  };
  const auto addSwaps = [&](bool sameLength, std::int32_t alternative) {
    const std::int32_t weight = parameters.get(param::moveInterListSwapWeight);
    std::string base = alternative != 0 ? "MoveInterListASwap" : "MoveInterListSwap";
    if (sameLength) base += "=";
    for (const inter_list_moves::SwapPair& pair : inter_list_moves::kSwapPairs) {
      if (sameLength && !pair.sameLengthForm) continue;
      for (std::size_t m = 0; m < (pair.allMarks ? 4u : 3u); ++m) {
        const inter_list_moves::Marks marks = inter_list_moves::kMarks[m];
        if (alternative != 0 && !marks.first && !marks.second) continue;
        // Unmirrored forms take their spelling from the table, the others from the marks: HH gives
        // MoveInterListSwapHHS__, then MoveInterListSwapHHM_ and MoveInterListSwapHHMM, before
        // makeMoveName is applied.
        std::string suffix = pair.plain;
        if (marks.first || marks.second) {
          suffix = std::string(marks.first ? "M" : "_") + (marks.second ? "M" : "_");
        }
        pool.add(buildMoveInterList(named(base + pair.anchors.letters + suffix), weight, targetingRate, structure,
                                    tracker, constraint(minLength, maxLength, pair.anchors.first, marks.first),
                                    constraint(minLength, maxLength, pair.anchors.second, marks.second),
                                    sameLength ? MoveInterList::kSameLength : MoveInterList::kSecondLonger,
                                    alternative));
      }
    }
  };

  // The plain calls give 8 relocations, 17 swaps with a longer second segment and 13 of equal
  // length, 38 moves in all; relations adds 4, 12 and 9 alternative forms, which makes 63.
  addRelocations(0);
  if (relations) addRelocations(1);
  addSwaps(false, 0);
  if (relations) addSwaps(false, 1);
  addSwaps(true, 0);
  if (relations) addSwaps(true, 1);
}

void addInterListValueMoves(Pool& pool, const BParameters& parameters, ListMoveStructure& structure,
                            OccurrenceTracker& tracker, std::uint32_t targetingRate, bool relations) {
  using inter_list_moves::constraint;
  const bool removeGroups = parameters.get(param::isGroupSwapRemoveEnabled);
  const bool addGroups = parameters.get(param::isGroupSwapAddEnabled);
  if (!inter_list_moves::interListModel(structure)) return;
  struct GroupMode {
    std::int32_t mode;
    const char* suffix;
  };
  // A model without groups gets one mode and plain names. With groups, each enabled parameter adds
  // a mode; if both are off the list stays empty and the loop adds nothing, while the Swap12 moves
  // further down are still built.
  std::vector<GroupMode> modes;
  if (structure.fixedFields().nbGroups() == 0) {
    modes.push_back({0, ""});
  } else {
    if (addGroups) modes.push_back({1, "_A"});
    if (removeGroups) modes.push_back({2, "_R"});
  }
  // The lengths set the kind of move: one against point relocates a value, one against one swaps
  // two, and one against two trades a single value for a pair.
  const ListIntervalConstraint one = constraint(1, 1, SegmentRequest::kInner, false);
  const ListIntervalConstraint point = constraint(0, 0, SegmentRequest::kInner, false);
  const ListIntervalConstraint two = constraint(2, 2, SegmentRequest::kInner, false);
  const ListIntervalConstraint twoMirrored = constraint(2, 2, SegmentRequest::kInner, true);
  for (const GroupMode& m : modes) {
    pool.add(buildMoveInterList(std::string("MoveInterListRelocate1") + m.suffix,
                                parameters.get(param::moveInterListRelocate1Weight), targetingRate, structure, tracker,
                                one, point, MoveInterList::kSecondShorter, 0, 4.0, m.mode));
    pool.add(buildMoveInterList(std::string("MoveInterListSwap11") + m.suffix,
                                parameters.get(param::moveInterListSwap11Weight), targetingRate, structure, tracker,
                                one, one, MoveInterList::kSameLength, 0, 4.0, m.mode));
  }
  const std::int32_t weight = parameters.get(param::moveInterListSwap12Weight);
  pool.add(buildMoveInterList("MoveInterListSwap12_", weight, targetingRate, structure, tracker, one, two,
                              MoveInterList::kSecondLonger, 0));
  pool.add(buildMoveInterList("MoveInterListSwap12M", weight, targetingRate, structure, tracker, one, twoMirrored,
                              MoveInterList::kSecondLonger, 0));
  // There is just a mirrored form, because replaceByAlternatives acts on reversed segments; here
  // that is the pair, not the single value.
  if (relations) {
    pool.add(buildMoveInterList("MoveInterListASwap12M", weight, targetingRate, structure, tracker, one, twoMirrored,
                                MoveInterList::kSecondLonger, 1));
  }
}

std::unique_ptr<MoveInterList> buildMoveInterList(std::string name, int weight, std::uint32_t targetingRate,
                                                  ListMoveStructure& structure, OccurrenceTracker& tracker,
                                                  const ListIntervalConstraint& first,
                                                  const ListIntervalConstraint& second, std::int32_t lengthRelation,
                                                  std::int32_t alternativeMode, double weightFactor,
                                                  std::int32_t groupMode) {
  return std::make_unique<MoveInterList>(std::move(name), weight, targetingRate, structure, tracker, first, second,
                                         lengthRelation, alternativeMode, weightFactor, groupMode);
}

}  // namespace vorlan
