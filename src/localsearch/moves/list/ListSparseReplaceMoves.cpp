/*
 * Replaces a stretch of a variable-size list by a path of values that connects the same two
 * neighbours, the path being found by walking distance candidate lists instead of scoring every
 * value. An attempt picks the list with a precomputed distance, then a segment, and records both
 * in attempt_, which the later steps and the acceptance test share. The search grows paths from
 * the value before the segment and closes them with the arc to the value after it, either through
 * a beam or through random draws. The list is edited only after a path has passed the last checks,
 * so an attempt that returns false leaves it as it was. The marks in inSegment_ outlive an attempt
 * and are cleared at the start of the next one.
 */
#include "localsearch/moves/list/ListSparseReplaceMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionFamilyHelpers.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

namespace list_sparse_replace_detail {

constexpr std::uint32_t kPulseEvery = 1024;
constexpr std::uint32_t kNoMaxLength = std::numeric_limits<std::uint32_t>::max();
// A draw below this scale, divided by it, gives a fraction from 0 up to but not including 1.
constexpr std::uint32_t kFactorScale = 2147483647u;

bool inPath(const SparsePath& path, std::uint32_t v) {
  return std::find(path.values.begin(), path.values.end(), v) != path.values.end();
}

// The walk skips the item itself when it heads a group of colocated items.
std::int64_t excludedFor(const CandidateLists& candidates, std::int64_t item) {
  return candidates.groupOf(static_cast<std::uint64_t>(item)) >= 0 ? item : -1;
}

// Keeps the `width` cheapest paths, the earlier of equally cheap ones first.
void keepCheapest(std::vector<SparsePath>& paths, std::uint32_t width) {
  // With no more paths than `width` nothing is sorted, so the result is ordered by cost only when
  // paths were dropped.
  if (paths.size() <= width) return;
  std::stable_sort(paths.begin(), paths.end(),
                   [](const SparsePath& a, const SparsePath& b) { return a.cost < b.cost; });
  paths.resize(width);
}

// The cast is unchecked: `list` must be the index of a list decision.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

}  // namespace list_sparse_replace_detail

// ---------------------------------------------------------------------------
// SparsePathSearch

void SparsePathSearch::pulse(HeuristicPulsar* pulsar) {
  // Counts the candidates walked and passes a pulse on at each 1024th, so the cost of the call
  // stays small beside the walk. A null pulsar is accepted.
  if (++visits_ % list_sparse_replace_detail::kPulseEvery == 0 && pulsar != nullptr) pulsar->pulse();
}

// The arc from the path's end to the value after the segment; problem.after is -1 when the segment
// reaches the end of the list.
double SparsePathSearch::closingArc(const SparsePath& path, const Problem& problem) const {
  return distance_->distance(*dag_, lastOf(path, problem), problem.after);
}

// Breadth-first search in rounds: each round tries to close the paths long enough, extends them
// all by one value and keeps the kBeamWidth cheapest. Returns the cheapest closed path met, its
// cost including the closing arc, or nothing when none could be closed. A path never repeats a
// value, so the rounds are bounded by the number of acceptable values.
std::optional<SparsePath> SparsePathSearch::beam(const Problem& problem, const Acceptable& acceptable,
                                                 HeuristicPulsar* pulsar) {
  namespace detail = list_sparse_replace_detail;
  std::vector<SparsePath> current(1);  // the empty path
  std::vector<SparsePath> next;
  std::optional<SparsePath> best;
  const std::int32_t limit = candidates_->limit();
  while (!current.empty()) {
    // Stops once no open path costs less than the best closed one, as further arcs of non-negative
    // length cannot win. For example, with target 1, paths costing 3 and 6 that close with 5 and 1
    // give totals 8 and 7; if their children all cost 8, the next round ends here with 7.
    if (best && std::none_of(current.begin(), current.end(),
                             [&](const SparsePath& p) { return p.cost < best->cost; })) {
      break;
    }
    next.clear();
    for (const SparsePath& path : current) {
      std::uint32_t results = 0;
      // Shorter paths are only extended. One that has reached the target may be closed and
      // extended too, so the result can be longer than the target.
      if (path.values.size() >= problem.target) {
        const double closing = closingArc(path, problem);
        if (closing <= problem.segmentCost) {
          // A successful closing uses one of the node's kChildrenPerNode results, leaving one
          // child fewer.
          ++results;
          const double total = path.cost + closing;
          if (!best || total < best->cost) {
            best = path;
            // Only the copy in `best` carries the closing arc; the open path keeps its own cost
            // because its children do not use that arc.
            best->cost = total;
          }
        }
      }
      const std::int64_t last = lastOf(path, problem);
      if (last < 0) continue;
      NeighborCursor cursor(candidates_->outView(static_cast<std::uint64_t>(last), CandidateLists::kBoth), 0,
                            detail::excludedFor(*candidates_, last), limit);
      for (cursor.begin(); !cursor.done() && results < kChildrenPerNode; cursor.next()) {
        pulse(pulsar);
        const NeighborEntry& entry = cursor.current();
        // Items are wider than list values; without this test the cast below would turn a large
        // item into some other value.
        if (entry.item > std::numeric_limits<std::uint32_t>::max()) continue;
        const auto v = static_cast<std::uint32_t>(entry.item);
        // The bound applies to each arc alone, not to the path's sum. Written as a negated
        // comparison, it also refuses a distance that is not a number.
        if (!(entry.distance <= problem.segmentCost) || detail::inPath(path, v) || !acceptable(v)) continue;
        SparsePath child = path;
        child.values.push_back(v);
        child.cost += entry.distance;
        next.push_back(std::move(child));
        ++results;
      }
    }
    if (next.empty()) break;
    detail::keepCheapest(next, kBeamWidth);
    current.swap(next);
  }
  return best;
}

// Randomised counterpart of the beam: each round fills a new generation by extending randomly
// drawn paths, and the first path that closes is returned at once, even if a cheaper one exists.
// `limit` bounds both the consecutive failed attempts of a round and the candidates walked per
// attempt; a limit of 0 finds nothing.
std::optional<SparsePath> SparsePathSearch::randomized(const Problem& problem, std::uint32_t limit,
                                                       const Acceptable& acceptable, HeuristicPulsar* pulsar) {
  namespace detail = list_sparse_replace_detail;
  std::vector<SparsePath> current(1);  // the empty path
  std::vector<SparsePath> next;
  // A limit above the signed maximum would become negative in the cast, so it is capped first.
  const auto walkLimit = static_cast<std::int32_t>(
      std::min<std::uint32_t>(limit, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
  // Every round lengthens the paths by one distinct value, so the rounds
  // end within the number of values.
  for (;;) {
    next.clear();
    std::uint32_t failures = 0;
    while (next.size() < kBeamWidth && failures < limit) {
      const auto size = static_cast<std::uint32_t>(current.size());
      // The reference stays valid while children are added, since they go into `next` and
      // `current` changes only between rounds. The same path may be drawn several times in a
      // round.
      const SparsePath& path = current[size > 1 ? random_->below(size) : 0];
      if (path.values.size() >= problem.target) {
        const double closing = closingArc(path, problem);
        // The comparison is strict, unlike the beam's: an empty path over an empty segment closes
        // at exactly segmentCost and is therefore extended instead of returned.
        if (closing < problem.segmentCost) {
          SparsePath result = path;
          result.cost += closing;
          return result;
        }
      }
      const std::int64_t last = lastOf(path, problem);
      bool grown = false;
      if (last >= 0) {
        const NeighborView view = candidates_->outView(static_cast<std::uint64_t>(last), CandidateLists::kBoth);
        const std::uint32_t total = view.size();
        // A random start lets repeated draws of one path lead to different children.
        const std::uint32_t start = total > 1 ? random_->below(total) : 0;
        NeighborCursor cursor(view, start, detail::excludedFor(*candidates_, last), walkLimit);
        for (cursor.begin(); !cursor.done(); cursor.next()) {
          pulse(pulsar);
          const NeighborEntry& entry = cursor.current();
          if (entry.item > std::numeric_limits<std::uint32_t>::max()) continue;
          const auto v = static_cast<std::uint32_t>(entry.item);
          if (detail::inPath(path, v) || !acceptable(v)) continue;
          // The first acceptable candidate decides the attempt.
          if (entry.distance < problem.segmentCost) {
            SparsePath child = path;
            child.values.push_back(v);
            child.cost += entry.distance;
            next.push_back(std::move(child));
            grown = true;
          }
          break;
        }
      }
      // Only failures in a row count: with a limit of 3, two failures, a success and two more
      // failures still leave the round running.
      failures = grown ? 0 : failures + 1;
    }
    // Nothing could be extended and no drawn path closed, so a further round would have no paths
    // to draw from.
    if (next.empty()) return std::nullopt;
    detail::keepCheapest(next, kBeamWidth);
    current.swap(next);
  }
}

// ---------------------------------------------------------------------------
// MoveListSparseReplace

MoveListSparseReplace::MoveListSparseReplace(std::string name, int weight, ListMoveStructure& structure,
                                             std::int32_t mode, std::int32_t attempts)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      mode_(mode),
      attempts_(attempts),
      links_(structure.fixedFields()) {
  name_ = std::move(name);
}

// Needs a list decision at the current priority level, at least one distance and at least one
// variable link, the things pickListAndDistance looks for on each attempt.
bool MoveListSparseReplace::isApplicable(ListMoveStructure& structure) {
  const Dag& dag = structure.dag();
  if (dag.kernel().category(KernelCategory::ListDecisions).countAt(dag.optimizedPriority()) == 0) return false;
  if (structure.routing().distances().distances().empty()) return false;
  return CollectionLinkTables::countVariableLinks(structure.fixedFields()) > 0;
}

// Draws a variable-size list, then one of its link nodes, and follows first children from link to
// family to the list through which the distances are looked up. The output arguments may be set
// even when it returns false, so they are to be read only on true.
bool MoveListSparseReplace::pickListAndDistance(NodeIndex& list, const DistanceFixedFields*& distance,
                                                const CandidateLists*& candidates) {
  CollectionVarMoveStructure& context = structure_->context();
  CollectionCandidatePicker& picker = context.picker();
  picker.reset();
  picker.sizeKind = 1;  // the variable-size lists
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  list = picker.picked.back();
  attempt_.list = list;

  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::uint32_t position = fields.positionOf(list);
  if (links_.variableLinks(position).empty()) return false;
  const auto nodes = links_.linkNodes(position);
  if (nodes.empty()) return false;
  const auto count = static_cast<std::uint32_t>(nodes.size());
  const NodeIndex link = nodes[count > 1 ? context.random().below(count) : 0];
  const KernelDag& kernel = fields.kernel();
  if (kernel.nbChildren(link) == 0) return false;
  const NodeIndex family = kernel.child(link, 0);
  if (kernel.nbChildren(family) == 0) return false;
  const NodeIndex served = kernel.child(family, 0);
  const RoutingDistances& distances = structure_->routing().distances();
  // The lookup uses the family's first list, not the list being changed, as the distance is
  // registered under that one.
  if (distances.listDistances().count(served) == 0) return false;
  const auto* state = dynamic_cast<const NodeCollectionFamily*>(dag().handlerOrNull(family));
  // Serves as the attempt limit of the randomised search; the list's own value count stands in
  // when the family has no collection family handler.
  attempt_.familySize = state != nullptr ? state->domainSize() : fields.valueCount(list);

  // The families in which a value held by another list may not join L.
  partitionFamilies_.clear();
  for (const CollectionMembership& entry : fields.partitionMemberships(position)) {
    if (kernel.nbChildren(entry.node) == 0) continue;
    const auto* partition = dynamic_cast<const NodeCollectionFamily*>(dag().handlerOrNull(kernel.child(entry.node, 0)));
    if (partition != nullptr) partitionFamilies_.push_back(partition);
  }

  // Several distances may serve the list, and a draw may hit one that is not precomputed or has no
  // candidate lists; the draws are bounded so that a list with only such distances ends the
  // attempt.
  for (std::uint32_t draw = 0; draw < kDistanceDraws; ++draw) {
    distance = distances.pickElementForList(structure_->random(), served);
    if (distance == nullptr) return false;
    candidates = distance->candidateLists();
    // A distance whose every value is known without evaluating the model
    // checks pairs directly.
    if (distance->isPrecomputed() && candidates != nullptr) return true;
  }
  return false;
}

// Draws the segment and fills attempt_ with its bounds, its neighbours and its cost. An empty
// segment is allowed behind a value and makes the move a pure insertion.
bool MoveListSparseReplace::pickSegment(NodeIndex list, const DistanceFixedFields& distance) {
  namespace detail = list_sparse_replace_detail;
  const NodeListVar& node = detail::listNode(dag(), list);
  const std::uint32_t n = node.tentativeLength();
  ListPositionPicker& positions = structure_->picker();
  SegmentRequest request;
  request.minLength = 0;
  // The first draw takes at most half of the list; the redraws below lift that cap.
  request.maxLength = n / 2;
  request.kind = SegmentRequest::kInner;
  std::optional<ListSegment> segment = positions.pickSegment(list, request, ListPositionPicker::kNoValue, 0, n / 2);
  if (!segment) return false;
  request.maxLength = detail::kNoMaxLength;
  // An empty segment at position 0 has no value before it to start a path from, so it is drawn
  // again, at most kSegmentDraws times. After the loop a segment starting at 0 holds at least one
  // value, which the subtraction below relies on.
  for (std::uint32_t redraws = 0; segment->length == 0 && segment->start == 0; ++redraws) {
    if (redraws == kSegmentDraws) return false;
    segment = positions.pickSegment(list, request, ListPositionPicker::kNoValue, 0, detail::kNoMaxLength);
    if (!segment) return false;
  }
  std::uint32_t start = segment->start;
  std::uint32_t length = segment->length;
  if (start == 0) {
    // Every segment needs a value before it.
    start = 1;
    // The first value stays in the list and becomes the one before the segment: start 0 with
    // length 3 becomes start 1 with length 2, and length 1 becomes an empty segment at 1.
    length -= 1;
    attempt_.movedFromHead = true;
  }
  attempt_.start = start;
  attempt_.length = length;
  attempt_.before = static_cast<std::int64_t>(node.tentativeElementAt(start - 1));
  attempt_.after = start + length < n ? static_cast<std::int64_t>(node.tentativeElementAt(start + length)) : -1;
  std::int64_t previous = attempt_.before;
  double cost = 0.0;
  for (std::uint32_t p = start; p < start + length; ++p) {
    const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(p));
    attempt_.segment.push_back(v);
    // The marks are indexed by value and grow on demand, so readers must check the size before
    // indexing.
    if (v >= inSegment_.size()) inSegment_.resize(std::size_t{v} + 1, 0);
    inSegment_[v] = 1;
    cost += distance.distance(dag(), previous, v);
    previous = v;
  }
  // The cost covers the arcs at both ends: for 7, 2 between 4 and 9 it is d(4,7) + d(7,2) +
  // d(2,9). An empty segment costs the single arc between its neighbours.
  attempt_.segmentCost = cost + distance.distance(dag(), previous, attempt_.after);
  return true;
}

// Whether a path may use the value, judged while the list still holds its segment.
bool MoveListSparseReplace::acceptable(NodeIndex list, std::uint32_t value) const {
  CollectionVarMoveStructure& context = structure_->context();
  const CollectionVarFixedFields& fields = context.fixedFields();
  if (value >= fields.valueCount(list) || !fields.valueNotForced(value, list)) return false;
  // Must come before the position test: segment values are still in the list and would all be
  // refused there, although the path may reuse them.
  if (value < inSegment_.size() && inSegment_[value] != 0) return true;
  // L holds it outside the segment.
  if (list_sparse_replace_detail::listNode(dag(), list).tentativePositionOf(value) >= 0) return false;
  if (!context.groupCounters().allBelowLimit(list, value)) return false;
  // Without alternative (cover) groups, no cover counter limits a value.
  return std::none_of(partitionFamilies_.begin(), partitionFamilies_.end(), [value](const NodeCollectionFamily* f) {
    // A value outside the family's domain has no count to read, so the domain is tested first.
    return value < f->domainSize() && f->committedCount(value) > 0;
  });
}

bool MoveListSparseReplace::apply(HeuristicPulsar* pulsar) {
  // The marks of the previous attempt (which may have been interrupted).
  for (const std::uint32_t v : attempt_.segment) inSegment_[v] = 0;
  // Reset only after the marks are cleared, because attempt_.segment is the record of which marks
  // are set.
  attempt_ = Attempt{};

  NodeIndex list = 0;
  const DistanceFixedFields* distance = nullptr;
  const CandidateLists* candidates = nullptr;
  if (!pickListAndDistance(list, distance, candidates)) return false;
  if (!pickSegment(list, *distance)) return false;

  const std::uint32_t k = random().below(list_sparse_replace_detail::kFactorScale);
  const double factor =
      std::clamp(0.5 + static_cast<double>(k) / list_sparse_replace_detail::kFactorScale, 0.5, 1.5);
  // Half to one and a half times the old length, rounded up: length 4 gives a target from 2 to 6
  // and length 1 gives 1 or 2. Only an empty segment gives 0.
  attempt_.target = static_cast<std::uint32_t>(std::ceil(static_cast<double>(attempt_.length) * factor));

  SparsePathSearch search(dag(), *distance, *candidates, structure_->context().random());
  const SparsePathSearch::Problem problem{attempt_.before, attempt_.after, attempt_.segmentCost, attempt_.target};
  const SparsePathSearch::Acceptable accept = [this, list](std::uint32_t v) { return acceptable(list, v); };
  attempt_.searched = true;
  if (mode_ == kBeam) {
    attempt_.path = search.beam(problem, accept, pulsar);
  } else {
    const std::uint32_t size = attempt_.familySize;
    const auto configured = static_cast<std::uint32_t>(std::max(0, attempts_));
    // A configured count of 0, a negative one or one above the family size falls back to the
    // family size: with 50 values, 100 attempts become 50 while 20 stay 20.
    const std::uint32_t limit = configured != 0 && configured <= size ? configured : size;
    attempt_.path = search.randomized(problem, limit, accept, pulsar);
  }
  // Putting the same values back in the same order would report a change where there is none.
  if (!attempt_.path || attempt_.path->values == attempt_.segment) return false;
  // A value the list may not lose stays only through the path.
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  for (const std::uint32_t v : attempt_.segment) {
    if (!fields.valueAllowed(v, list) && !list_sparse_replace_detail::inPath(*attempt_.path, v)) return false;
  }
  ListInsertionHelper& editor = structure_->editor();
  // Removal brings the value after the segment to `start`, so inserting there puts the path
  // between the two old neighbours. The path is never empty here: a non-empty segment has a target
  // of at least 1, and an empty path over an empty segment was refused above.
  if (attempt_.length != 0) editor.removeSegment(list, attempt_.start, attempt_.length);
  editor.insertValues(list, attempt_.start, attempt_.path->values);
  return true;
}

std::unique_ptr<MoveListSparseReplace> buildMoveListSparseReplaceS(std::string name, int weight,
                                                                   ListMoveStructure& structure) {
  return std::make_unique<MoveListSparseReplace>(std::move(name), weight, structure, MoveListSparseReplace::kBeam,
                                                 100);
}

// `attempts` of 0 or less leaves the limit to the family size of the list drawn.
std::unique_ptr<MoveListSparseReplace> buildMoveListSparseReplaceR(std::string name, int weight,
                                                                   ListMoveStructure& structure,
                                                                   std::int32_t attempts) {
  return std::make_unique<MoveListSparseReplace>(std::move(name), weight, structure,
                                                 MoveListSparseReplace::kRandomized, attempts);
}

}  // namespace vorlan
