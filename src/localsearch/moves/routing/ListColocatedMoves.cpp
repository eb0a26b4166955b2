/*
 * Finds runs of consecutive list values whose mutual distance is zero within 1e-6, and moves them
 * through a list or between lists. ColocatedRunScanner walks one list and yields such runs. The
 * swap move exchanges two of them and the slide move shifts one, both only when the arc cost
 * drops. The relocate move works the other way round: it takes a value or group that touches no
 * colocated neighbour and reinserts it next to one. Mode 0 stays inside one list, while mode 1
 * works between lists and checks groups and packing. Each apply resets the picker and the shared
 * tried_ count first, then edits through the structure's editor.
 */
#include "localsearch/moves/routing/ListColocatedMoves.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace colocated_moves {

const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

std::uint32_t sizeOf(const Dag& dag, NodeIndex list) { return listNode(dag, list).tentativeLength(); }

// Reads the tentative content, so edits made earlier in the same move are seen. The result -1
// stands for the route end on either side: callers pass positions such as start - 1 or end()
// without a bounds test and hand the -1 on to distance().
std::int64_t valueAt(const Dag& dag, NodeIndex list, std::int64_t position) {
  if (position < 0 || position >= static_cast<std::int64_t>(sizeOf(dag, list))) return -1;
  return static_cast<std::int64_t>(listNode(dag, list).tentativeElementAt(position));
}

// The segment must lie inside the list, since past the end valueAt gives -1 and the cast would
// turn it into a huge value. The copy stays usable after the list is edited, when the segment's
// positions no longer hold.
std::vector<std::uint32_t> valuesOf(const Dag& dag, const ListSegment& s) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = s.start; p < s.end(); ++p) out.push_back(static_cast<std::uint32_t>(valueAt(dag, s.list, p)));
  return out;
}

// A run is valid for an inter-list move when every member of the group of
// each of its values lies inside it.
bool keepsGroupsWhole(const ListMoveStructure& structure, const ListSegment& run) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  if (fields.nbGroups() == 0) return true;
  const Dag& dag = structure.dag();
  const NodeListVar& node = listNode(dag, run.list);
  for (std::uint32_t p = run.start; p < run.end(); ++p) {
    const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(p));
    const ValueGroup* group = fields.valueGroupOf(v, run.list);
    if (group == nullptr) continue;
    for (const std::uint32_t m : group->values) {
      const std::int64_t at = node.tentativePositionOf(m);
      // A member absent from the list has position -1 and so fails the first test, which rejects
      // the run. For run [2, 5) with a group whose members stand at 3 and 6, the 6 lies outside
      // and the answer is false.
      if (at < static_cast<std::int64_t>(run.start) || at >= static_cast<std::int64_t>(run.end())) return false;
    }
  }
  return true;
}

// The picker belongs to the structure's context and is shared, so each apply calls this before its
// first pick to drop what an earlier use left. The rate is a percentage: 30 turns targeting on for
// about 30 draws in 100, and 0 leaves the setting that reset gave.
void resetPicker(CollectionCandidatePicker& picker, RandomGenerator& random, std::uint32_t rate, std::int32_t mode) {
  picker.reset();
  if (rate > 0) picker.targeted = random.below(100) < rate;
  if (mode == 1) picker.linkage = 1;
}

// Whether v may stand at q of the list under the order of its ordered
// group: the members before it in group order lie before q, those after it
// at or after q (a member absent from the list counts as lying before).
// Members standing in [movingStart, movingEnd) of the list move with v and
// are not compared.
bool orderAllows(const ListMoveStructure& structure, NodeIndex list, std::uint32_t v, std::uint32_t q,
                 std::uint32_t movingStart = 0, std::uint32_t movingEnd = 0) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  if (fields.nbOrderedGroups() == 0) return true;
  const ValueGroup* group = fields.orderedGroupOf(v, list);
  if (group == nullptr) return true;
  const NodeListVar& node = listNode(structure.dag(), list);
  // Index of v in the group's order. Comparing i with it tells which members have to stand before
  // v and which after.
  const auto self = std::find(group->values.begin(), group->values.end(), v) - group->values.begin();
  for (std::size_t i = 0; i < group->values.size(); ++i) {
    if (static_cast<std::ptrdiff_t>(i) == self) continue;
    const std::int64_t at = node.tentativePositionOf(group->values[i]);
    // With the default empty range [0, 0) this skips nothing. An absent member, at -1, is not
    // skipped here either and goes on to the comparison below.
    if (at >= static_cast<std::int64_t>(movingStart) && at < static_cast<std::int64_t>(movingEnd)) continue;
    const bool before = at < 0 || at < static_cast<std::int64_t>(q);
    // For group order a, b, c with v = b and q = 3: a at 1 lies before the gap and passes, while c
    // at 2 would end up ahead of b, so the answer is false. An absent c counts as before and also
    // gives false, whereas an absent a passes.
    if (static_cast<std::ptrdiff_t>(i) < self ? !before : before) return false;
  }
  return true;
}

bool restricting(const CandidateLists* candidates) { return candidates != nullptr && !candidates->complete(); }

// Quick filter for values that can't have a colocated partner according to the candidate lists.
// With grouped lists a partner needs a group of at least two, as v itself fills one place. Without
// candidate lists nothing can be ruled out, so the answer is true.
bool hasCandidates(const CandidateLists* candidates, std::uint32_t v) {
  if (candidates == nullptr) return true;
  if (candidates->grouped()) {
    const std::int64_t g = candidates->groupOf(v);
    return g >= 0 && candidates->groupLists()[static_cast<std::size_t>(g)].size() >= 2;
  }
  return candidates->outView(v, CandidateLists::kBoth).size() > 0 ||
         candidates->inView(v, CandidateLists::kBoth).size() > 0;
}

}  // namespace colocated_moves

// Mode 1 moves values between lists and so needs at least two of them; mode 0 works with a single
// list. Both need a routing distance, because runs are defined by it.
bool isColocatedMoveApplicable(const KernelDag& kernel, const ListMoveStructure& structure, std::int32_t mode) {
  const std::uint32_t lists = kernel.category(KernelCategory::ListDecisions).count();
  if (lists == 0 || structure.routing().distances().distances().empty()) return false;
  return mode == 0 || lists > 1;
}

// ---------------------------------------------------------------------------
// ColocatedRunScanner

ColocatedRunScanner::ColocatedRunScanner(ListMoveStructure& structure, NodeIndex list,
                                         const DistanceFixedFields& distance, std::int32_t& tried, std::int32_t limit)
    : structure_(&structure),
      list_(list),
      distance_(&distance),
      candidates_(distance.candidateLists()),
      // Lists built from a sample of the pairs may miss colocated values:
      // their filters apply only then.
      restricts_(candidates_ != nullptr && !candidates_->complete()),
      tried_(&tried),
      limit_(limit),
      size_(colocated_moves::sizeOf(structure.dag(), list)) {}

// Tests the direction a to b only, which is the direction a run is travelled in. The tolerance
// absorbs rounding in computed distances.
bool ColocatedRunScanner::colocated(std::int64_t a, std::int64_t b) const {
  return approxEqual(distance_->distance(structure_->dag(), a, b), 0.0, 1e-6);
}

std::int64_t ColocatedRunScanner::valueAt(std::int64_t position) const {
  return colocated_moves::valueAt(structure_->dag(), list_, position);
}

// Spares a distance evaluation for values that have no listed neighbour. When the lists are
// incomplete, such a value is treated as having no colocated predecessor even if one exists.
// mayHaveSuccessor does the same for the other direction with the outgoing view.
bool ColocatedRunScanner::mayHavePredecessor(std::int64_t v) const {
  if (!restricts_ || v < 0) return true;
  const auto item = static_cast<std::uint64_t>(v);
  if (candidates_->grouped()) {
    const std::int64_t g = candidates_->groupOf(item);
    return g >= 0 && candidates_->groupLists()[static_cast<std::size_t>(g)].size() >= 2;
  }
  return candidates_->inView(item, CandidateLists::kBoth).size() > 0;
}

bool ColocatedRunScanner::mayHaveSuccessor(std::int64_t v) const {
  if (!restricts_ || v < 0) return true;
  const auto item = static_cast<std::uint64_t>(v);
  if (candidates_->grouped()) {
    const std::int64_t g = candidates_->groupOf(item);
    return g >= 0 && candidates_->groupLists()[static_cast<std::size_t>(g)].size() >= 2;
  }
  return candidates_->outView(item, CandidateLists::kBoth).size() > 0;
}

// The scan goes once round the list and stops when the cursor is back at this origin, so the
// position should not lie inside a run. With a run on 1 to 3 and an origin of 2, only 2 to 3 would
// be reported, and the part opened at 1 would be dropped on reaching the origin. An empty list is
// finished at once.
void ColocatedRunScanner::startAt(std::uint32_t position) {
  origin_ = position;
  cursor_ = position;
  finished_ = size_ == 0;
}

void ColocatedRunScanner::randomStart() {
  // The last position is left out of the draw, since no run can open there: with size 5 the draw
  // covers 0 to 3.
  std::uint32_t p = size_ <= 2 ? 0 : structure_->random().below(size_ - 1);
  // Walks back to the first position of the run that was hit, so that the circular scan does not
  // cut it in two.
  while (p > 0) {
    if (!mayHavePredecessor(valueAt(p))) break;
    if (!colocated(valueAt(p - 1), valueAt(p))) break;
    --p;
  }
  startAt(p);
}

// Yields the next maximal run of at least two positions, or nothing once the circle is closed or
// the budget is spent. The budget is the caller's counter, shared by reference, so successive
// scanners on different lists draw on the same limit. The list must not change between calls,
// because its size is read once at construction.
std::optional<ListSegment> ColocatedRunScanner::nextRun() {
  std::int64_t open = -1;
  while (!finished_) {
    if (*tried_ >= limit_) {
      finished_ = true;
      return std::nullopt;
    }
    ++*tried_;
    const std::uint32_t w = cursor_;
    const std::int64_t v = valueAt(w);
    // The last position always closes the run: a run never wraps.
    const bool ends = w + 1 == size_ || !mayHaveSuccessor(v) || !colocated(v, valueAt(w + 1));
    if (ends && open >= 0) {
      const auto s = static_cast<std::uint32_t>(open);
      // The cursor stays on the closing position, which the next call examines again. There it
      // closes with no run open, so the scan just steps on, at the price of one more try. If
      // positions 0 and 1 are colocated, the first call returns start 0 with length 2 and the
      // second resumes at 1.
      return ListSegment{list_, nullptr, s, w - s + 1};
    }
    if (!ends && open < 0) open = w;
    cursor_ = w + 1 == size_ ? 0 : w + 1;
    if (cursor_ == origin_) finished_ = true;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// ColocatedMove

ColocatedMove::ColocatedMove(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                             std::int32_t mode, std::int32_t listLimit, std::int32_t positionLimit)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      rate_(targetingRate),
      mode_(mode),
      listLimit_(listLimit),
      positionLimit_(positionLimit) {
  name_ = std::move(name);
}

// ---------------------------------------------------------------------------
// MoveListColocatedSwap

MoveListColocatedSwap::~MoveListColocatedSwap() = default;

// Compares the boundary arcs that the exchange removes with those it creates. Arcs inside the runs
// are not counted. firstCost holds the two arcs around p, computed once by findRun and reused for
// every candidate s.
bool MoveListColocatedSwap::exchangeShortens(ListMoveStructure& structure, const ListSegment& p,
                                             const DistanceFixedFields& dp, double firstCost, const ListSegment& s,
                                             const DistanceFixedFields& ds) {
  Dag& dag = structure.dag();
  const auto at = [&](NodeIndex list, std::int64_t position) {
    return colocated_moves::valueAt(dag, list, position);
  };
  const bool sameList = p.list == s.list;
  const std::int64_t sFirst = s.start;
  const std::int64_t sLast = static_cast<std::int64_t>(s.end()) - 1;
  double removed = firstCost;
  // When the runs touch, the arc joining them is already part of firstCost and must not be counted
  // twice. This leaves three removed arcs instead of four.
  if (!(sameList && p.end() == s.start)) removed += ds.distance(dag, at(s.list, sFirst - 1), at(s.list, sFirst));
  if (!(sameList && s.end() == p.start)) removed += ds.distance(dag, at(s.list, sLast), at(s.list, sLast + 1));
  // x is the run that stands first in a shared list, so the arcs below can be written for one
  // order only. For different lists x is p, which keeps dp on the arcs of p's list and ds on those
  // of the other.
  const ListSegment& x = sameList && s.start < p.start ? s : p;
  const ListSegment& y = &x == &p ? s : p;
  const std::int64_t xFirst = x.start;
  const std::int64_t xLast = static_cast<std::int64_t>(x.end()) - 1;
  const std::int64_t yFirst = y.start;
  const std::int64_t yLast = static_cast<std::int64_t>(y.end()) - 1;
  double added = dp.distance(dag, at(x.list, xFirst - 1), at(y.list, yFirst)) +
                 ds.distance(dag, at(x.list, xLast), at(y.list, yLast + 1));
  // Early exit on the two arcs that exist in both layouts. It relies on the remaining distances
  // not being negative, so that adding them can't bring the cost back down.
  if (added >= removed || approxEqual(added, removed, 1e-6)) return false;
  if (sameList && x.end() == y.start) {
    // Touching runs turn from x y into y x, so a single arc joins them: the last value of y to the
    // first of x. Runs apart from each other need two arcs here, one to what follows x and one
    // from what precedes y.
    added += ds.distance(dag, at(y.list, yLast), at(x.list, xFirst));
  } else {
    added += dp.distance(dag, at(y.list, yLast), at(x.list, xLast + 1)) +
             ds.distance(dag, at(y.list, yFirst - 1), at(x.list, xFirst));
  }
  return added < removed && !approxEqual(added, removed, 1e-6);
}

// Feasibility of exchanging s with the first run, tested before any cost. Mode 1 simulates both
// lists, each giving up its own run before receiving the other, because the incoming values may
// fit only in the space that is freed. Mode 0 keeps the same values in the list, so only ordered
// groups can be broken.
bool MoveListColocatedSwap::pairs(const ListSegment& s) const {
  const ListSegment& p = *first_;
  const Dag& dag = structure_->dag();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (mode_ == 1) {
    const std::vector<std::uint32_t> pv = colocated_moves::valuesOf(dag, p);
    const std::vector<std::uint32_t> sv = colocated_moves::valuesOf(dag, s);
    CollectionPackingChecker checker;
    checker.reset(structure_->context(), p.list, CollectionPackingChecker::kStartCommitted);
    for (const std::uint32_t v : pv) checker.remove(v);
    if (!checker.canAddAll(sv)) return false;
    checker.reset(structure_->context(), s.list, CollectionPackingChecker::kStartCommitted);
    for (const std::uint32_t v : sv) checker.remove(v);
    return checker.canAddAll(pv);
  }
  if (fields.nbOrderedGroups() == 0) return true;
  // From here both runs are in the same list, and e is the earlier one.
  const ListSegment& e = p.start < s.start ? p : s;
  const ListSegment& f = &e == &p ? s : p;
  const NodeListVar& node = colocated_moves::listNode(dag, p.list);
  const auto membersIn = [&](const ListSegment& run, std::int64_t lo, std::int64_t hi) {
    for (std::uint32_t q = run.start; q < run.end(); ++q) {
      const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(q));
      const ValueGroup* group = fields.orderedGroupOf(v, run.list);
      if (group == nullptr) continue;
      for (const std::uint32_t m : group->values) {
        if (m == v) continue;
        const std::int64_t at = node.tentativePositionOf(m);
        if (at >= lo && at < hi) return true;
      }
    }
    return false;
  };
  // e moves behind everything up to f's end and f moves ahead of everything from e's start, so a
  // fellow group member in either stretch would change sides. With e = [1, 3) and f = [5, 7), e is
  // checked against positions 3 to 6 and f against 1 to 4. Members inside the same run travel
  // along and don't matter.
  if (membersIn(e, e.end(), f.end())) return false;
  return !membersIn(f, e.start, f.start);
}

// Finds the first run, or with second set a run that pairs with it. The second search reads
// first_, firstDistance_ and firstCost_, so the first search must have succeeded before. Both draw
// on the same tried_ budget.
std::optional<ListSegment> MoveListColocatedSwap::findRun(bool second) {
  CollectionCandidatePicker& picker = *picker_;
  const RoutingDistances& distances = structure_->routing().distances();
  for (std::int32_t i = 0;; ++i) {
    NodeIndex list = 0;
    if (!second) {
      if (!picker.pickListBySize(2, CollectionCandidatePicker::kNoMaxSize) || picker.picked.empty()) break;
      list = picker.picked.back();
    } else if (mode_ == 1) {
      if (!picker.pickListNeighbor(first_->list, 2) || picker.picked.empty()) break;
      list = picker.picked.back();
    } else {
      // In mode 0 the partner has to come from the first run's own list, so there is one pass and
      // no further list to try.
      if (i > 0) break;
      list = first_->list;
    }
    // The test is on the index, so a listLimit_ of 3 allows four picks, at indices 0 to 3.
    if (i > listLimit_) break;
    if (tried_ >= positionLimit_) return std::nullopt;
    if (!distances.hasDistance(list)) continue;
    const DistanceFixedFields* distance = distances.pickElementForList(random(), list);
    if (distance == nullptr) continue;
    ColocatedRunScanner scanner(*structure_, list, *distance, tried_, positionLimit_);
    scanner.randomStart();
    while (std::optional<ListSegment> run = scanner.nextRun()) {
      if (mode_ == 1 && !colocated_moves::keepsGroupsWhole(*structure_, *run)) continue;
      if (!second) {
        Dag& dag = structure_->dag();
        const std::int64_t last = static_cast<std::int64_t>(run->end()) - 1;
        // The first acceptable run is taken without comparing it with others. Its distance and
        // boundary cost are kept here for the checks on each candidate partner.
        firstDistance_ = distance;
        firstCost_ = distance->distance(dag, scanner.valueAt(static_cast<std::int64_t>(run->start) - 1),
                                        scanner.valueAt(run->start)) +
                     distance->distance(dag, scanner.valueAt(last), scanner.valueAt(last + 1));
        return run;
      }
      // Overlapping runs in the same list can't be exchanged. The half-open test also rejects the
      // first run itself, while runs that merely touch pass.
      if (run->list == first_->list && run->start < first_->end() && first_->start < run->end()) continue;
      if (!pairs(*run)) continue;
      if (exchangeShortens(*structure_, *first_, *firstDistance_, firstCost_, *run, *distance)) return run;
    }
  }
  return std::nullopt;
}

bool MoveListColocatedSwap::apply(HeuristicPulsar* /*pulsar*/) {
  colocated_moves::resetPicker(*picker_, random(), rate_, mode_);
  tried_ = 0;
  first_.reset();
  first_ = findRun(false);
  if (!first_) return false;
  std::optional<ListSegment> second = findRun(true);
  if (!second) return false;
  // Both runs are recorded with their positions before the exchange. Until the edit below nothing
  // in the lists has changed, so the earlier returns of false need no undo.
  lastFirst_ = *first_;
  lastSecond_ = *second;
  structure_->editor().exchangeSegments(first_->list, *first_, second->list, *second);
  return true;
}

// ---------------------------------------------------------------------------
// MoveListColocatedSlide

MoveListColocatedSlide::~MoveListColocatedSlide() = default;

// Tests each value of the run against gap q, counted with the run still in place. The run's own
// range is passed as moving, so its values aren't compared with one another: their relative order
// survives the slide.
bool MoveListColocatedSlide::ordersAllow(NodeIndex list, std::uint32_t q) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.nbOrderedGroups() == 0) return true;
  const NodeListVar& node = colocated_moves::listNode(structure_->dag(), list);
  const ListSegment& run = *run_;
  for (std::uint32_t p = run.start; p < run.end(); ++p) {
    const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(p));
    if (!colocated_moves::orderAllows(*structure_, list, v, q, run.start, run.end())) return false;
  }
  return true;
}

bool MoveListColocatedSlide::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  colocated_moves::resetPicker(picker, random(), rate_, mode_);
  tried_ = 0;
  run_.reset();
  Dag& dag = structure_->dag();
  const RoutingDistances& distances = structure_->routing().distances();

  // The run to move and the arcs its removal saves.
  while (!run_ && tried_ < positionLimit_ &&
         picker.pickListBySize(2, CollectionCandidatePicker::kNoMaxSize) && !picker.picked.empty()) {
    const NodeIndex list = picker.picked.back();
    if (!distances.hasDistance(list)) continue;
    const DistanceFixedFields* distance = distances.pickElementForList(random(), list);
    if (distance == nullptr) continue;
    ColocatedRunScanner scanner(*structure_, list, *distance, tried_, positionLimit_);
    scanner.randomStart();
    while (std::optional<ListSegment> run = scanner.nextRun()) {
      if (mode_ == 1 && !colocated_moves::keepsGroupsWhole(*structure_, *run)) continue;
      const std::int64_t s = run->start;
      const std::int64_t last = static_cast<std::int64_t>(run->end()) - 1;
      const std::int64_t before = scanner.valueAt(s - 1);
      const std::int64_t after = scanner.valueAt(last + 1);
      // Cost saved by closing the gap behind the run: the arcs in and out, less the new arc that
      // joins its neighbours. With arcs of 4 and 5 and a joining arc of 3, the gain is 6.
      gain_ = distance->distance(dag, before, scanner.valueAt(s)) +
              distance->distance(dag, scanner.valueAt(last), after) - distance->distance(dag, before, after);
      run_ = run;
      break;
    }
  }
  if (!run_) return false;
  ListSegment& run = *run_;
  const NodeIndex source = run.list;
  // A run that fills its whole list has no other gap to go to.
  if (mode_ == 0 && run.length == colocated_moves::sizeOf(dag, source)) return false;
  const std::vector<std::uint32_t> values = colocated_moves::valuesOf(dag, run);
  const auto firstValue = static_cast<std::int64_t>(values.front());
  const auto lastValue = static_cast<std::int64_t>(values.back());

  for (std::int32_t j = 0;; ++j) {
    NodeIndex target = source;
    if (mode_ == 1) {
      // A minimum size of 0 admits empty lists as targets, unlike the source, which needs two
      // values to hold a run.
      if (!picker.pickListNeighbor(source, 0) || picker.picked.empty()) return false;
      target = picker.picked.back();
      if (target == source) continue;
    } else if (j > 0) {
      return false;
    }
    if (j > listLimit_) return false;
    if (!distances.hasDistance(target)) continue;
    if (target != source) {
      CollectionPackingChecker checker;
      checker.reset(structure_->context(), target, CollectionPackingChecker::kStartFromContent);
      if (!checker.canAddAll(values)) continue;
    }
    const DistanceFixedFields* d = distances.pickElementForList(random(), target);
    if (d == nullptr) continue;
    const std::uint32_t n = colocated_moves::sizeOf(dag, target);
    const std::uint32_t e = n == 0 ? 0 : random().below(n + 1);
    // A list of n values has n + 1 gaps, and gap q lies just before position q. The circle starts
    // at a random gap and the first improving one is taken.
    for (std::uint32_t k = 0; k <= n; ++k) {
      std::uint32_t q = (e + k) % (n + 1);
      // Gaps at the run's start and end would leave it where it is, and those between would split
      // it.
      if (mode_ == 0 && q >= run.start && q <= run.end()) continue;
      if (tried_ >= positionLimit_) return false;
      ++tried_;
      if (mode_ == 0 && !ordersAllow(target, q)) continue;
      const std::int64_t l = colocated_moves::valueAt(dag, target, static_cast<std::int64_t>(q) - 1);
      const std::int64_t h = colocated_moves::valueAt(dag, target, q);
      const double added = d->distance(dag, l, firstValue) + d->distance(dag, lastValue, h) - d->distance(dag, l, h);
      // Strict, so a slide that only breaks even is refused.
      if (!(gain_ > added)) continue;

      lastRun_ = run;
      target_ = target;
      ListSegment into{target, nullptr, q, 0};
      if (target != source) {
        // Values of the run the target already holds leave it first.
        const NodeListVar& node = colocated_moves::listNode(dag, target);
        std::vector<std::uint32_t> held;
        for (const std::uint32_t v : values) {
          const std::int64_t at = node.tentativePositionOf(v);
          if (at >= 0) held.push_back(static_cast<std::uint32_t>(at));
        }
        std::sort(held.begin(), held.end());
        // Removing from the highest position down keeps the remaining ones valid, and each removal
        // before the gap shifts the gap by one. With q = 5 and held positions 2, 4 and 7: 7
        // changes nothing, 4 brings q to 4, and 2 brings it to 3.
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
          structure_->editor().removeSegment(target, *it, 1);
          if (*it < q) --q;
        }
        // The length stays 0, so the exchange with an empty segment amounts to inserting the run
        // at q.
        into.start = q;
      } else if (run.start < q) {
        // A slide inside a list is an exchange of the run with the stretch it jumps over. For run
        // [1, 3) and q = 5 that stretch is [3, 5), so a b c d e f becomes a d e b c f. When q lies
        // before the run, the stretch is [q, run.start) instead.
        into.start = run.end();
        into.length = q - run.end();
      } else {
        into.start = q;
        into.length = run.start - q;
      }
      position_ = q;
      structure_->editor().exchangeSegments(source, run, target, into);
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// MoveListColocatedRelocate

MoveListColocatedRelocate::~MoveListColocatedRelocate() = default;

// Tells whether v, or in mode 1 any present member of its group, already has a colocated neighbour
// from outside the group; apply leaves such values alone. Group members next to each other don't
// count, since they are moved together. Zero distance in either direction is enough. It needs
// distance_ to be set for the list.
bool MoveListColocatedRelocate::besideColocated(NodeIndex list, std::uint32_t v) const {
  Dag& dag = structure_->dag();
  const NodeListVar& node = colocated_moves::listNode(dag, list);
  const ValueGroup* group = mode_ == 1 ? structure_->fixedFields().valueGroupOf(v, list) : nullptr;
  const auto inGroup = [&](std::int64_t u) {
    if (group == nullptr) return u == static_cast<std::int64_t>(v);
    return u >= 0 && std::find(group->values.begin(), group->values.end(), static_cast<std::uint32_t>(u)) !=
                         group->values.end();
  };
  const bool ends = distance_->hasRouteEndTerms();
  const auto colocatedOutsider = [&](std::int64_t m, std::int64_t u) {
    // A route end counts as a neighbour only if the distance has terms for it.
    if (u < 0 && !ends) return false;
    if (inGroup(u)) return false;
    return approxEqual(distance_->distance(dag, m, u), 0.0, 1e-6) ||
           approxEqual(distance_->distance(dag, u, m), 0.0, 1e-6);
  };
  const std::vector<std::uint32_t> single{v};
  for (const std::uint32_t m : group != nullptr ? group->values : single) {
    const std::int64_t c = node.tentativePositionOf(m);
    if (c < 0) continue;
    if (colocatedOutsider(m, colocated_moves::valueAt(dag, list, c - 1))) return true;
    if (colocatedOutsider(m, colocated_moves::valueAt(dag, list, c + 1))) return true;
  }
  return false;
}

// Inserts values_ one by one, each next to a neighbour, and either places them all or takes back
// those already placed. The values must be out of the list beforehand. With ordered set, each one
// has to land behind the one before it.
bool MoveListColocatedRelocate::reinsert(NodeIndex list, bool ordered) {
  Dag& dag = structure_->dag();
  RandomGenerator& rng = random();
  const CandidateLists* candidates = distance_->candidateLists();
  const bool restricts = colocated_moves::restricting(candidates);
  const NodeListVar& node = colocated_moves::listNode(dag, list);
  const auto colocated = [&](std::int64_t a, std::int64_t b) {
    return approxEqual(distance_->distance(dag, a, b), 0.0, 1e-6);
  };
  std::int64_t last = -1;
  std::uint32_t b = rng.below(node.tentativeLength() + 1);
  std::vector<std::uint32_t> inserted;
  const auto qualifies = [&](std::uint32_t v, std::uint32_t p) {
    // After an insertion at last, gap last lies ahead of that value and gap last + 1 just behind
    // it, so only greater gaps keep the order.
    if (ordered && static_cast<std::int64_t>(p) <= last) return false;
    return mode_ != 0 || colocated_moves::orderAllows(*structure_, list, v, p);
  };
  for (const std::uint32_t v : values_) {
    std::int64_t found = -1;
    // Read again for each value, because every insertion makes the list one longer.
    const std::uint32_t n = node.tentativeLength();
    if (restricts) {
      const bool successors = rng.below(2) == 1;
      NeighborCursor cursor =
          successors ? candidates->randomCursor(rng, v, CandidateLists::kBoth)
                     : candidates->randomInCursor(rng, v, CandidateLists::kBoth);
      for (cursor.begin(); !cursor.done() && found < 0; cursor.next()) {
        const std::uint64_t u = cursor.current().item;
        if (u == v) continue;
        const std::int64_t at = node.tentativePositionOf(static_cast<std::int64_t>(u));
        if (at < 0) continue;
        // A listed successor u gets v in front of it, at u's own position; a listed predecessor
        // gets v just behind, at the next one. The candidate lists stand in for the distance test
        // here, and these steps don't count towards tried_.
        const auto p = static_cast<std::uint32_t>(successors ? at : at + 1);
        if (qualifies(v, p)) found = p;
      }
    } else {
      for (std::uint32_t k = 0; k <= n && found < 0; ++k) {
        const std::uint32_t q = (b + k) % (n + 1);
        if (tried_ >= positionLimit_) break;
        if (!qualifies(v, q)) continue;
        ++tried_;
        const std::int64_t o = colocated_moves::valueAt(dag, list, static_cast<std::int64_t>(q) - 1);
        const std::int64_t w = colocated_moves::valueAt(dag, list, q);
        const auto x = static_cast<std::int64_t>(v);
        if (o == x || w == x) continue;
        const bool ow = colocated(o, w);
        const bool vo = colocated(o, x) || colocated(x, o);
        const bool vw = colocated(x, w) || colocated(w, x);
        // Between two colocated values v must be colocated with both, otherwise it would break up
        // their run. Between values that are apart, one colocated side is enough.
        if ((ow && vo && vw) || (!ow && (vo || vw))) found = q;
      }
    }
    if (found < 0) {
      // Positions are looked up again, since later insertions may have shifted the earlier values.
      // The list ends up as it was on entry.
      for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
        const std::int64_t at = node.tentativePositionOf(*it);
        if (at >= 0) structure_->editor().removeSegment(list, static_cast<std::uint32_t>(at), 1);
      }
      return false;
    }
    structure_->editor().insertValue(list, static_cast<std::uint32_t>(found), v);
    inserted.push_back(v);
    last = found;
    // The next value starts its search in the gap right behind this one, which tends to keep a
    // group together.
    if (!restricts) b = static_cast<std::uint32_t>(found) + 1;
  }
  return true;
}

// Places values_ in another list of a family linked to source. Each target must accept the values
// and have room for them before reinsert edits it, and a failed reinsert undoes its own edits, so
// the next target starts from unchanged content.
bool MoveListColocatedRelocate::relocateToFamily(NodeIndex source, bool ordered) {
  CollectionCandidatePicker& picker = *picker_;
  Dag& dag = structure_->dag();
  RandomGenerator& rng = random();
  const std::int64_t family = picker.pickLinkingFamily(source);
  if (family < 0) return false;
  const auto familyNode = static_cast<NodeIndex>(family);
  const std::span<const NodeIndex> members = dag.kernel().childrenOf(familyNode);
  if (members.empty()) return false;
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const RoutingDistances& distances = structure_->routing().distances();
  std::vector<NodeIndex> tried;
  const auto tryTarget = [&](NodeIndex t) {
    // Several candidate neighbours may be owned by the same list; remembering the targets tests
    // each only once.
    if (std::find(tried.begin(), tried.end(), t) != tried.end()) return false;
    tried.push_back(t);
    if (t == source || !fields.isList(t) || !distances.hasDistance(t)) return false;
    const NodeListVar& node = colocated_moves::listNode(dag, t);
    for (const std::uint32_t v : values_) {
      if (!fields.valueNotForced(v, t) || node.tentativePositionOf(v) >= 0) return false;
    }
    CollectionPackingChecker checker;
    checker.reset(structure_->context(), t, CollectionPackingChecker::kStartCommitted);
    if (!checker.canAddAll(values_)) return false;
    if (!reinsert(t, ordered)) return false;
    target_ = t;
    return true;
  };
  const CandidateLists* candidates = distance_->candidateLists();
  // With incomplete candidate lists, the targets are the owners of neighbours of the first value
  // only, as another list would offer it no listed neighbour. The owner is used as an index into
  // the family's members and is negative when the value belongs to none.
  if (colocated_moves::restricting(candidates)) {
    const auto& handler = static_cast<const NodeCollectionFamily&>(dag.handler(familyNode));
    const std::uint32_t first = values_.front();
    NeighborCursor cursor = rng.below(2) == 1 ? candidates->randomCursor(rng, first, CandidateLists::kBoth)
                                              : candidates->randomInCursor(rng, first, CandidateLists::kBoth);
    for (cursor.begin(); !cursor.done(); cursor.next()) {
      const std::uint64_t u = cursor.current().item;
      if (u >= handler.domainSize()) continue;
      const std::int32_t owner = handler.ownerOf(static_cast<std::uint32_t>(u));
      if (owner < 0 || static_cast<std::size_t>(owner) >= members.size()) continue;
      if (tryTarget(members[static_cast<std::size_t>(owner)])) return true;
    }
    return false;
  }
  const auto m = static_cast<std::uint32_t>(members.size());
  // Visits each member once from a random start, so that the first lists of the family aren't
  // favoured.
  const std::uint32_t from = rng.below(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    if (tryTarget(members[(from + i) % m])) return true;
  }
  return false;
}

// Tries values from a random position on until one can be moved. Each attempt really takes the
// values out of the list, so a failed one has to put them back before the loop goes on: n and the
// remaining positions assume unchanged content.
bool MoveListColocatedRelocate::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  colocated_moves::resetPicker(picker, random(), rate_, mode_);
  tried_ = 0;
  Dag& dag = structure_->dag();
  const RoutingDistances& distances = structure_->routing().distances();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  for (std::int32_t examined = 0;
       examined <= listLimit_ && picker.pickListBySize(2, CollectionCandidatePicker::kNoMaxSize) &&
       !picker.picked.empty();
       ++examined) {
    const NodeIndex list = picker.picked.back();
    if (!distances.hasDistance(list)) continue;
    // Has to be set before besideColocated, reinsert and relocateToFamily are called, since they
    // measure with it.
    distance_ = distances.pickElementForList(random(), list);
    if (distance_ == nullptr) continue;
    const CandidateLists* candidates = distance_->candidateLists();
    const NodeListVar& node = colocated_moves::listNode(dag, list);
    const std::uint32_t n = node.tentativeLength();
    if (n == 0) continue;
    const std::uint32_t o = random().below(n);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (tried_ >= positionLimit_) return false;
      const std::uint32_t w = (j + o) % n;
      const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(w));
      if (!colocated_moves::hasCandidates(candidates, v)) continue;
      ++tried_;
      if (besideColocated(list, v)) continue;
      // The values to move with their positions, taken out from the
      // highest position down.
      const ValueGroup* group = mode_ == 1 ? fields.valueGroupOf(v, list) : nullptr;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;  // (position, value)
      bool whole = true;
      if (group != nullptr) {
        for (const std::uint32_t m : group->values) {
          const std::int64_t at = node.tentativePositionOf(m);
          if (at < 0) whole = false;
          // The 0 for an absent member is only a filler: whole is false then, and the entry is
          // dropped before any position is used.
          moved.emplace_back(static_cast<std::uint32_t>(at < 0 ? 0 : at), m);
        }
      } else {
        moved.emplace_back(w, v);
      }
      if (!whole) continue;
      std::sort(moved.begin(), moved.end());
      values_.clear();
      // Sorted by position, the values are in list order, which is the order reinsert follows when
      // the group is ordered.
      for (const auto& entry : moved) values_.push_back(entry.second);
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) structure_->editor().removeSegment(list, it->first, 1);
      bool done = false;
      if (mode_ == 0) {
        done = reinsert(list, false);
        if (done) target_ = list;
      } else {
        done = relocateToFamily(list, group != nullptr && group->ordered);
      }
      if (done) return true;
      // Putting back from the lowest position up makes each recorded position exact again. For
      // values taken from 2 and 5, the one at 2 returns first, and only then does index 5 mean the
      // old place.
      for (const auto& entry : moved) structure_->editor().insertValue(list, entry.first, entry.second);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Builders

std::unique_ptr<MoveListColocatedSwap> buildMoveListColocatedSwap(std::string name, int weight,
                                                                  std::uint32_t targetingRate,
                                                                  ListMoveStructure& structure, std::int32_t mode,
                                                                  std::int32_t listLimit, std::int32_t positionLimit) {
  // For a swap, listLimit bounds the lists examined in each of the two searches, and positionLimit
  // bounds the scan steps of both together.
  return std::make_unique<MoveListColocatedSwap>(std::move(name), weight, targetingRate, structure, mode, listLimit,
                                                 positionLimit);
}

// For a slide, listLimit applies to the target lists only; the search for the run is bounded by
// positionLimit, which also covers the gaps tried.
std::unique_ptr<MoveListColocatedSlide> buildMoveListColocatedSlide(std::string name, int weight,
                                                                    std::uint32_t targetingRate,
                                                                    ListMoveStructure& structure, std::int32_t mode,
                                                                    std::int32_t listLimit,
                                                                    std::int32_t positionLimit) {
  return std::make_unique<MoveListColocatedSlide>(std::move(name), weight, targetingRate, structure, mode, listLimit,
                                                  positionLimit);
}

// For a relocate, listLimit applies to the source lists. positionLimit counts the values examined
// together with the gaps tested by distance.
std::unique_ptr<MoveListColocatedRelocate> buildMoveListColocatedRelocate(std::string name, int weight,
                                                                          std::uint32_t targetingRate,
                                                                          ListMoveStructure& structure,
                                                                          std::int32_t mode, std::int32_t listLimit,
                                                                          std::int32_t positionLimit) {
  return std::make_unique<MoveListColocatedRelocate>(std::move(name), weight, targetingRate, structure, mode,
                                                     listLimit, positionLimit);
}

}  // namespace vorlan
