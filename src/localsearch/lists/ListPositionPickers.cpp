/*
 * Chooses random segments of a list inside its free zone, the part between the fixed prefix and
 * the fixed suffix. The single-segment pickers draw a length first and then a start, optionally
 * steered to cover a given position. placeSegments handles several requests at once: it resets the
 * shared state (common length, anchor, placed flags, candidates), then nextRequest names the
 * request whose turn it is and placeSegment fits it into the room left by the others. That state
 * lives in members, so one picker serves one placement at a time. Failure is reported by an empty
 * optional or false, and nothing here edits a list.
 */
#include "localsearch/lists/ListPositionPickers.h"

#include <algorithm>
#include <cmath>

#include "core/Errors.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/CandidateLists.h"

namespace vorlan {

namespace {

const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

}  // namespace

// True as soon as one value in the segment has a group member positioned outside [start, end), a
// negative position included. For start 3 and length 3, members at 4 and 8 break the group, since
// 8 is not below end 6. Elements that do not fit 32 bits are skipped before the cast, which would
// otherwise wrap them onto another value.
bool ListSegment::breaksGroup(const CollectionVarFixedFields& fields) const {
  if (fields.nbGroups() == 0 || value == nullptr) return false;
  for (std::uint32_t p = start; p < end(); ++p) {
    const std::int64_t v = value->elementAt(p);
    if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) continue;
    const ValueGroup* group = fields.valueGroupOf(static_cast<std::uint32_t>(v), list);
    if (group == nullptr) continue;
    for (std::uint32_t member : group->values) {
      const std::int64_t q = value->listPositionOf(member);
      if (q < std::int64_t{start} || q >= std::int64_t{end()}) return true;
    }
  }
  return false;
}

// Shrinks the block until its first and last values are marked; unmarked values between them stay.
// Positions 2 to 6 with marks at 3 and 5 become start 3, length 3. An empty table leaves the block
// as it is, whereas a table that marks none of its values reduces it to length 0.
void ListPositionPicker::trimBlockToMarkedEnds(ListSegment& block, std::span<const std::uint8_t> marked) {
  if (marked.empty() || block.value == nullptr) return;
  const auto isMarked = [&](std::uint32_t p) {
    const std::int64_t v = block.value->elementAt(p);
    return v >= 0 && static_cast<std::uint64_t>(v) < marked.size() && marked[static_cast<std::size_t>(v)] != 0;
  };
  std::uint32_t start = block.start;
  std::uint32_t end = block.end();
  while (start < end && !isMarked(start)) ++start;
  while (end > start && !isMarked(end - 1)) --end;
  block.start = start;
  block.length = end - start;
}

const CollectionData<double>* ListPositionPicker::listValue(NodeIndex list) const {
  return collectionDataOf<double>(*dag_, list);
}

// The size is the tentative length, so a zone read before an edit of the list is stale after it. A
// list without an entry in the fixed ends keeps the zone's default prefix and suffix.
ListFreeZone ListPositionPicker::freeZone(NodeIndex list) const {
  ListFreeZone zone;
  zone.size = listNode(*dag_, list).tentativeLength();
  const ListFixedEnds* ends = fields_->listFixedEnds;
  if (ends != nullptr) {
    const std::uint32_t index = dag_->kernel().category(KernelCategory::ListDecisions).indexOf(list);
    if (index < ends->nbLists()) {
      zone.prefix = static_cast<std::uint32_t>(ends->prefix(index).size());
      zone.suffix = static_cast<std::uint32_t>(ends->suffix(index).size());
    }
  }
  return zone;
}

// Both bounds are cut to the zone, so the length can fall below a: with a = 5, b = 8 and 3 free
// positions the result is 3. Callers that need a strict minimum have to test it themselves, as
// pickSegment and placeSegment do.
std::optional<std::uint32_t> ListPositionPicker::drawLength(std::uint32_t a, std::uint32_t b, NodeIndex list) {
  const ListFreeZone zone = freeZone(list);
  if (!zone.exists()) return std::nullopt;
  const std::uint32_t lo = std::min(a, zone.count());
  const std::uint32_t hi = std::min(b, zone.count());
  if (lo > hi) return std::nullopt;
  return lo + drawUpTo(hi - lo);
}

// The window [lo, hi) must hold the whole segment, not just its start; it is first cut to the free
// zone. A position x outside the window is ignored rather than refused.
std::optional<std::uint32_t> ListPositionPicker::drawStart(NodeIndex list, std::int64_t lo, std::int64_t hi,
                                                           std::uint32_t k, std::int64_t x) {
  const ListFreeZone zone = freeZone(list);
  if (!zone.exists()) return std::nullopt;
  lo = std::max<std::int64_t>(lo, zone.prefix);
  hi = std::min<std::int64_t>(hi, zone.end());
  if (x != kNoPosition && k > 0 && lo <= x && x < hi) {
    // Narrow the window to the starts whose segment covers x.
    lo = std::max<std::int64_t>(lo, x - k + 1);
    // For x = 7 and k = 3 the window becomes [5, 10), which leaves the starts 5 to 7. Narrowing
    // never rules out a window that had room for k, because x itself lies inside it.
    hi = std::min<std::int64_t>(hi, x + k);
  }
  // A window too short for k would place the segment past its end, into
  // the fixed suffix or beyond the list: no start then.
  if (hi - lo < std::int64_t{k}) return std::nullopt;
  return static_cast<std::uint32_t>(lo + drawUpTo(static_cast<std::uint32_t>(hi - k - lo)));
}

// Raising the minimum to x + 1 makes the segment reach x: without a fixed prefix, x = 4 with
// bounds 2 and 8 gives a length of at least 5. When x + 1 is outside the bounds, the segment may
// miss x.
std::optional<ListSegment> ListPositionPicker::headSegment(NodeIndex list, std::uint32_t a, std::uint32_t b,
                                                           std::int64_t x) {
  if (x != kNoPosition && x + 1 >= std::int64_t{a} && x + 1 <= std::int64_t{b}) a = static_cast<std::uint32_t>(x + 1);
  const std::optional<std::uint32_t> k = drawLength(a, b, list);
  if (!k) return std::nullopt;
  const ListFreeZone zone = freeZone(list);
  return segment(list, std::min(zone.prefix, zone.size), *k);
}

// The end e is exclusive and clamped to the zone, so an e in front of the prefix gives an empty
// segment, not a failure.
std::optional<ListSegment> ListPositionPicker::firstPartSegment(NodeIndex list, std::int64_t e) {
  const ListFreeZone zone = freeZone(list);
  if (!zone.exists()) return std::nullopt;
  const std::int64_t end = std::max<std::int64_t>(zone.prefix, std::min<std::int64_t>(zone.end(), e));
  return segment(list, zone.prefix, static_cast<std::uint32_t>(end - zone.prefix));
}

std::optional<ListSegment> ListPositionPicker::innerSegment(NodeIndex list, std::uint32_t a, std::uint32_t b,
                                                            std::int64_t x) {
  const std::optional<std::uint32_t> k = drawLength(a, b, list);
  if (!k) return std::nullopt;
  const ListFreeZone zone = freeZone(list);
  const std::optional<std::uint32_t> s = drawStart(list, zone.prefix, zone.end(), *k, x);
  if (!s) return std::nullopt;
  return segment(list, *s, *k);
}

std::optional<ListSegment> ListPositionPicker::tailSegment(NodeIndex list, std::uint32_t a, std::uint32_t b,
                                                           std::int64_t x) {
  const ListFreeZone zone = freeZone(list);
  if (x != kNoPosition) {
    // The count of elements from x to the end of the list; taken as the minimum length, it makes
    // the segment reach back to x.
    const std::int64_t rest = std::int64_t{zone.size} - x;
    if (rest >= std::int64_t{a} && rest <= std::int64_t{b}) a = static_cast<std::uint32_t>(rest);
  }
  const std::optional<std::uint32_t> k = drawLength(a, b, list);
  if (!k) return std::nullopt;
  return segment(list, zone.end() - *k, *k);
}

std::optional<ListSegment> ListPositionPicker::pickSegment(NodeIndex list, const SegmentRequest& request, std::int64_t v,
                                                           std::uint32_t a, std::uint32_t b) {
  const ListFreeZone zone = freeZone(list);
  if (!zone.exists()) return std::nullopt;
  const std::int64_t x = v == kNoValue ? kNoPosition : listNode(*dag_, list).tentativePositionOf(v);
  const std::uint32_t lo = std::max(request.minLength, a);
  // The upper bound is cut to the zone but the lower one is not, so a minimum longer than the zone
  // fails here instead of being shortened by drawLength.
  const std::uint32_t hi = std::min({request.maxLength, b, zone.count()});
  if (lo > hi) return std::nullopt;
  switch (request.kind) {
    case SegmentRequest::kHead: return headSegment(list, lo, hi, x);
    case SegmentRequest::kTail: return tailSegment(list, lo, hi, x);
    case SegmentRequest::kInner: return innerSegment(list, lo, hi, x);
    // The longest segment the bounds allow, from the start of the free zone.
    case SegmentRequest::kLongest: return firstPartSegment(list, std::int64_t{zone.prefix} + hi);
    default: return std::nullopt;
  }
}

// Inner requests go first, heads follow from left to right, tails from right to left, and a
// longest request is taken when none of these is ready. Returns -1 when the remaining requests
// wait for each other: a tail followed by a head blocks both, and placeSegments then fails.
std::int32_t ListPositionPicker::nextRequest(const std::vector<SegmentRequest>& requests) const {
  const auto size = static_cast<std::int32_t>(requests.size());
  for (std::int32_t t = 0; t < size; ++t) {
    if (!placed_[t] && requests[t].kind == SegmentRequest::kInner) return t;
  }
  // A head segment waits for the segment before it: its room starts there.
  for (std::int32_t t = 0; t < size; ++t) {
    if (!placed_[t] && requests[t].kind == SegmentRequest::kHead && (t == 0 || placed_[t - 1])) return t;
  }
  for (std::int32_t t = size - 1; t >= 0; --t) {
    if (!placed_[t] && requests[t].kind == SegmentRequest::kTail && (t == size - 1 || placed_[t + 1])) return t;
  }
  for (std::int32_t t = 0; t < size; ++t) {
    if (!placed_[t] && requests[t].kind == SegmentRequest::kLongest) return t;
  }
  return -1;
}

bool ListPositionPicker::placeSegment(NodeIndex list, const ListFreeZone& zone, const std::vector<SegmentRequest>& requests,
                                      std::vector<ListSegment>& out, std::uint32_t t, std::int64_t x) {
  const auto reserved = [&](std::uint32_t i) -> std::int64_t {
    return commonLength_ >= 0 ? commonLength_ : std::int64_t{requests[i].minLength};
  };
  // The room of request t: after the requests before it, before the requests after
  // it (an unplaced one keeps room for its common or minimum length).
  std::int64_t d = zone.prefix;
  // A placed request resets the bound to its end, while an unplaced one adds its reserve. If
  // request 0 ends at 6 and request 1 is unplaced with minimum 2, request 2 starts no earlier than
  // 8.
  for (std::uint32_t i = 0; i < t; ++i) d = placed_[i] ? std::int64_t{out[i].end()} : d + reserved(i);
  std::int64_t m = zone.end();
  for (std::uint32_t i = static_cast<std::uint32_t>(requests.size()); i-- > t + 1;) {
    m = placed_[i] ? std::int64_t{out[i].start} - 1 : m - reserved(i);
  }
  const SegmentRequest& request = requests[t];
  if (m < d || m - d < std::int64_t{request.minLength}) return false;
  const auto room = static_cast<std::uint32_t>(m - d);

  std::optional<std::uint32_t> k;
  // A common length overrides the request's own bounds and is not compared with the room here; the
  // choice of the start refuses it when it does not fit.
  if (commonLength_ >= 0) {
    k = static_cast<std::uint32_t>(commonLength_);
  } else if (request.kind == SegmentRequest::kLongest) {
    k = std::min(request.maxLength, room);
  } else {
    k = drawLength(request.minLength, std::min(request.maxLength, room), list);
  }
  if (!k) return false;

  std::optional<std::uint32_t> s;
  if (candidates_ != nullptr && requests.size() == 2) {
    const std::uint32_t o = 1 - t;
    // A start found through the candidates takes precedence and does not consult x; without one,
    // the random draw below decides.
    if (placed_[o] && out[o].length > 0) s = neighbourStart(list, zone, requests, out, t, o, d, m, *k);
  }
  const std::int64_t slack = request.slack;
  if (!s) switch (request.kind) {
    // The slack widens the window beyond k, so a head may start at d up to d + slack. With d = 2,
    // k = 3 and slack 1 the window is [2, 6) and the starts are 2 and 3; a tail mirrors this from
    // m.
    case SegmentRequest::kHead: s = drawStart(list, d, std::min(m, *k + slack + d), *k, x); break;
    case SegmentRequest::kTail: s = drawStart(list, std::max(d, m - slack - *k), m, *k, x); break;
    case SegmentRequest::kInner:
    case SegmentRequest::kLongest: s = drawStart(list, d, m, *k, x); break;
    default: return false;
  }
  if (!s) return false;
  out[t] = segment(list, *s, std::min(zone.size - *s, *k));
  return true;
}

// Seeks a start for request t at which the other segment's content, put in t's place, would touch
// a close value: one just before its left end or one just after its right end. The other segment
// must not be empty, since both its end values are read; reversed content swaps those ends.
std::optional<std::uint32_t> ListPositionPicker::neighbourStart(NodeIndex list, const ListFreeZone& zone,
                                                                const std::vector<SegmentRequest>& requests,
                                                                const std::vector<ListSegment>& out, std::uint32_t t,
                                                                std::uint32_t o, std::int64_t d, std::int64_t m,
                                                                std::uint32_t k) {
  const NodeListVar& node = listNode(*dag_, list);
  const ListSegment& other = out[o];
  std::uint32_t leftAt = other.start;
  std::uint32_t rightAt = other.end() - 1;
  if (requests[o].reversed != 0) std::swap(leftAt, rightAt);
  const auto item = [&](std::uint32_t p, const char* message) {
    const double v = node.tentativeElementAt(p);
    if (std::isnan(v) || v < 0.0) throw KernelError(message);
    return static_cast<std::uint64_t>(v);
  };
  const std::uint64_t right = item(rightAt, "RightValue is invalid");
  const std::uint64_t left = item(leftAt, "LeftValue is invalid");
  // The first candidate, from a random offset, that the list holds.
  const auto firstHeld = [&](NeighborCursor cursor) -> std::int64_t {
    for (cursor.begin(); !cursor.done(); cursor.next()) {
      const std::int64_t p = node.tentativePositionOf(static_cast<std::int64_t>(cursor.current().item));
      if (p >= 0) return p;
    }
    return -1;
  };
  const std::int64_t successor = firstHeld(candidates_->randomCursor(*rng_, right, CandidateLists::kBoth));
  const std::int64_t predecessor = firstHeld(candidates_->randomInCursor(*rng_, left, CandidateLists::kBoth));

  const std::int64_t lo = std::max<std::int64_t>(d, zone.prefix);
  const std::int64_t hi = std::min<std::int64_t>(m, zone.end());
  // The anchored request gets one position of play at its end of the window. With lo = 2, hi = 12
  // and length 3, a head must start at 2, or at 2 or 3 when anchored; a tail at 9, or at 8 or 9.
  const std::int64_t e = static_cast<std::int32_t>(t) == anchor_ ? 1 : 0;
  const std::int64_t length = k;
  const auto valid = [&](std::int64_t s) {
    if (s < 0) return false;
    switch (requests[t].kind) {
      case SegmentRequest::kHead: return lo <= s && s <= std::min(hi - length, lo + e);
      case SegmentRequest::kTail: return std::max(lo, hi - length - e) <= s && s <= hi - length;
      default: return lo <= s && s <= hi - length;
    }
  };
  // After the close value of the left end, or before that of the right end.
  const std::int64_t after = predecessor >= 0 ? predecessor + 1 : -1;
  const std::int64_t before = successor >= 0 ? successor - length : -1;
  const bool afterValid = valid(after);
  const bool beforeValid = valid(before);
  if (afterValid && beforeValid) return static_cast<std::uint32_t>(rng_->below(2) == 0 ? after : before);
  if (afterValid) return static_cast<std::uint32_t>(after);
  if (beforeValid) return static_cast<std::uint32_t>(before);
  return std::nullopt;
}

bool ListPositionPicker::placeSegments(NodeIndex list, const std::vector<SegmentRequest>& requests,
                                       std::vector<ListSegment>& out, bool sameLength, std::int64_t x,
                                       const CandidateLists* candidates) {
  candidates_ = candidates;
  const ListFreeZone zone = freeZone(list);
  const auto nbRequests = static_cast<std::uint32_t>(requests.size());
  out.assign(nbRequests, ListSegment{});
  // Returning here also keeps the division by nbRequests below from dividing by zero.
  if (nbRequests == 0) return true;
  commonLength_ = -1;
  if (sameLength) {
    std::uint32_t lower = 0;
    // An equal share of the zone caps the common length, so 10 free positions and 3 requests allow
    // at most 3 values each.
    std::uint32_t upper = zone.count() / nbRequests;
    for (const SegmentRequest& request : requests) {
      lower = std::max(lower, request.minLength);
      upper = std::min(upper, request.maxLength);
    }
    const std::optional<std::uint32_t> k = drawLength(lower, upper, list);
    if (!k) return false;
    commonLength_ = static_cast<std::int32_t>(*k);
  }
  anchor_ = -1;
  if (x != kNoPosition) {
    std::uint32_t i = rng_->below(nbRequests);
    // A request that can only be empty cannot cover x, so the next one becomes the anchor, or
    // request 0 past the end.
    if (requests[i].maxLength == 0) ++i;
    anchor_ = i < nbRequests ? static_cast<std::int32_t>(i) : 0;
  }
  placed_.assign(nbRequests, false);
  requestsLeft_ = nbRequests;
  while (requestsLeft_ > 0) {
    const std::int32_t t = nextRequest(requests);
    if (t < 0) return false;
    const auto ut = static_cast<std::uint32_t>(t);
    // The first request that does not fit ends the attempt without a retry; out then holds the
    // segments placed so far and default records for the rest.
    if (!placeSegment(list, zone, requests, out, ut, t == anchor_ ? x : kNoPosition)) return false;
    placed_[ut] = true;
    --requestsLeft_;
  }
  return true;
}

}  // namespace vorlan
