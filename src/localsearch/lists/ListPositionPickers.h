// Position pickers of the list moves: the lengths, start positions and
// segments a list move works on, always inside the free zone of a list.
//
// Free zone. A list decision of n tentative items whose fixed prefix holds P
// values and whose fixed suffix holds S (ListFixedEnds; both 0 when no ends
// were detected) has the free positions P .. n - S - 1, F = n - P - S of
// them. No list move may touch the fixed ends, so every pick below stays in
// [P, n - S); a list with n < P + S has no free zone and every pick fails.
//
// Randomness. Every draw is uniform and comes from the task's generator; a
// draw over a range of one value consumes no generator step, so that the
// number of steps a pick takes depends only on the ranges it meets.
//
// Failure is an empty result (std::nullopt or false), never an exception:
// a move whose pick fails simply does not happen.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CandidateLists;
class CollectionVarFixedFields;
class Dag;

// A segment of a list's tentative value: positions [start, start + length).
struct ListSegment {
  NodeIndex list = 0;
  const CollectionData<double>* value = nullptr;  // the list's current value
  std::uint32_t start = 0;
  std::uint32_t length = 0;

  std::uint32_t end() const noexcept { return start + length; }
  // Whether some value of the segment belongs to a group (of the segment's
  // list) with a member that is absent from the list or lies outside the
  // segment. False when the list has no groups.
  bool breaksGroup(const CollectionVarFixedFields& fields) const;
};

// How a multi-segment move wants one of its segments.
struct SegmentRequest {
  enum Kind : std::uint32_t { kHead = 0, kTail = 1, kInner = 2, kLongest = 3 };
  std::uint32_t minLength = 0;
  std::uint32_t maxLength = 0;
  std::uint32_t kind = kInner;
  std::uint8_t reversed = 0;
  // How far from its end of the room a head (tail) segment may start (end).
  std::uint32_t slack = 0;
};

// The segment description the move factories hand to list moves, as the
// factories write it: maxLength -1 for no limit, anchor 0 head (after the
// preceding segment), 1 tail (before the following one), 2 anywhere, 3 the
// longest; gap is the largest distance to the neighbouring segment for
// anchors 0 and 1 (0: adjacent). The picker reads it as a SegmentRequest.
struct ListIntervalConstraint {
  std::int32_t minLength = 0;
  std::int32_t maxLength = 0;
  std::int32_t anchor = SegmentRequest::kInner;
  std::uint8_t mirrored = 0;
  std::int32_t gap = 0;

  // Negative lengths and gaps read as 0, a negative maxLength as no limit.
  SegmentRequest request() const noexcept {
    SegmentRequest r;
    r.minLength = minLength > 0 ? static_cast<std::uint32_t>(minLength) : 0;
    r.maxLength = maxLength < 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(maxLength);
    r.kind = static_cast<std::uint32_t>(anchor);
    r.reversed = mirrored;
    r.slack = gap > 0 ? static_cast<std::uint32_t>(gap) : 0;
    return r;
  }
};

// The free zone of a list at the time of a pick.
struct ListFreeZone {
  std::uint32_t size = 0;    // n
  std::uint32_t prefix = 0;  // P
  std::uint32_t suffix = 0;  // S

  bool exists() const noexcept { return std::uint64_t{prefix} + suffix <= size; }
  // F; 0 without a free zone.
  std::uint32_t count() const noexcept { return exists() ? size - prefix - suffix : 0; }
  // n - S, the end (exclusive) of the free positions.
  std::uint32_t end() const noexcept { return size - suffix; }
};

class ListPositionPicker {
public:
  // Positions are signed: kNoPosition stands for "no position given".
  static constexpr std::int64_t kNoPosition = -1;
  static constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();

  // The Dag, the generator and the collection structure record must outlive
  // the picker.
  ListPositionPicker(const Dag& dag, RandomGenerator& random, const CollectionVarFixedFields& fields)
      : dag_(&dag), rng_(&random), fields_(&fields) {}

  // The free zone of a list decision's tentative value.
  ListFreeZone freeZone(NodeIndex list) const;

  // A uniform length in [min(a, F), min(b, F)]; fails without a free zone
  // and when that range is empty (a > b).
  std::optional<std::uint32_t> drawLength(std::uint32_t a, std::uint32_t b, NodeIndex list);
  // A uniform start s such that [s, s + k) lies in the window
  // [max(lo, P), min(hi, n - S)); when x is in the window and k > 0, the
  // segment also covers x. Fails without a free zone and when the window
  // holds no such segment.
  std::optional<std::uint32_t> drawStart(NodeIndex list, std::int64_t lo, std::int64_t hi, std::uint32_t k,
                                         std::int64_t x);

  // A segment starting at P of a length drawn in [a, b]; when x + 1 lies
  // in [a, b] the length is at least x + 1.
  std::optional<ListSegment> headSegment(NodeIndex list, std::uint32_t a, std::uint32_t b, std::int64_t x);
  // The segment from P up to position e (exclusive), empty when e <= P.
  std::optional<ListSegment> firstPartSegment(NodeIndex list, std::int64_t e);
  // A segment of a length drawn in [a, b] anywhere in the free zone,
  // covering x when x is a free position.
  std::optional<ListSegment> innerSegment(NodeIndex list, std::uint32_t a, std::uint32_t b, std::int64_t x);
  // A segment ending at n - S of a length drawn in [a, b]; when n - x lies
  // in [a, b] the length is at least n - x.
  std::optional<ListSegment> tailSegment(NodeIndex list, std::uint32_t a, std::uint32_t b, std::int64_t x);
  // The segment of the request's kind with a length in
  // [max(request.min, a), min(request.max, b, F)], near the position of value v
  // (kNoValue: anywhere). Fails when that range is empty or the kind is
  // unknown.
  std::optional<ListSegment> pickSegment(NodeIndex list, const SegmentRequest& request, std::int64_t v, std::uint32_t a,
                                         std::uint32_t b);

  // One segment per request, in request order and without overlap, into `out`
  // (resized to the number of requests). With `sameLength` every segment gets
  // one common length. When x is given, one request drawn at random (the
  // anchor) covers x where it can. False when some segment cannot be
  // placed; `out` then holds nothing meaningful.
  //
  // With `candidates` (the neighbour lists of the list's distance) and two
  // requests, the second segment placed first tries a start next to a close
  // value of the first one's ends: right after a value that is near the
  // placed segment's first item, or right before one near its last item
  // (ends swapped for a reversed request). An end that is not a valid item
  // raises KernelError "LeftValue is invalid" or "RightValue is invalid".
  bool placeSegments(NodeIndex list, const std::vector<SegmentRequest>& requests, std::vector<ListSegment>& out,
                     bool sameLength, std::int64_t x, const CandidateLists* candidates = nullptr);

  // Shrinks a block in place to its marked ends: its start moves right past
  // unmarked values, then its end moves left past unmarked values (the
  // block may become empty). `marked` is indexed by value, non-zero for a
  // marked one; an empty table marks every value and keeps the block.
  static void trimBlockToMarkedEnds(ListSegment& block, std::span<const std::uint8_t> marked);

  RandomGenerator& random() const noexcept { return *rng_; }

private:
  const CollectionData<double>* listValue(NodeIndex list) const;
  ListSegment segment(NodeIndex list, std::uint32_t start, std::uint32_t length) const {
    return ListSegment{list, listValue(list), start, length};
  }
  // A uniform draw in [0, m]; no step when m == 0.
  std::uint32_t drawUpTo(std::uint32_t m) { return m == 0 ? 0 : rng_->below(m + 1); }
  // The next request to place; -1 when none is placeable.
  std::int32_t nextRequest(const std::vector<SegmentRequest>& requests) const;
  bool placeSegment(NodeIndex list, const ListFreeZone& zone, const std::vector<SegmentRequest>& requests,
                    std::vector<ListSegment>& out, std::uint32_t t, std::int64_t x);
  // The neighbour-guided start of request t in the room [d, m) with length
  // k, next to the placed segment of request o; none when no close value
  // gives a valid start.
  std::optional<std::uint32_t> neighbourStart(NodeIndex list, const ListFreeZone& zone,
                                              const std::vector<SegmentRequest>& requests,
                                              const std::vector<ListSegment>& out, std::uint32_t t, std::uint32_t o,
                                              std::int64_t d, std::int64_t m, std::uint32_t k);

  const Dag* dag_;
  RandomGenerator* rng_;
  const CollectionVarFixedFields* fields_;
  // State of the current multi-segment placement: which requests are placed,
  // how many are left, the common length (-1: each draws its own) and the
  // anchor request (-1: none).
  std::vector<bool> placed_;
  std::uint32_t requestsLeft_ = 0;
  std::int32_t commonLength_ = -1;
  std::int32_t anchor_ = -1;
  const CandidateLists* candidates_ = nullptr;
};

}  // namespace vorlan
