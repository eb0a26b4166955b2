/*
 * Changes two interval windows per attempt, computing and checking both before the first write.
 * The swap samples two present intervals, may replace the first by a targeted one, and exchanges
 * their starts. The share runs a fixed sequence: pick a giver, collect the group whose lengths are
 * summed with the giver's, pick a receiver from that group, then shift one unit of length. The
 * receiver step reads the member lists that the collecting step has just refilled, so the two
 * cannot trade places.
 */
#include "localsearch/intervals/IntervalSwapShareMoves.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// MoveIntervalSwap

MoveIntervalSwap::MoveIntervalSwap(int weight, std::int32_t targetingRate, IntervalMoveStructure& structure)
    : IntervalMoveBase(weight, targetingRate, structure) {
  name_ = "IntervalSwap";
  samples_.reserve(2);
}

bool MoveIntervalSwap::apply(HeuristicPulsar*) {
  const std::uint32_t n = presentCount();
  if (n < 2) return false;
  sample(n, 2);
  IntervalProposal p;
  NodeIndex a = presentAt(samples_[0]);
  // Only the proposed interval is used: a start or an end says it should
  // move, the value says nothing about where the swap takes it.
  if (propose(p) && isIntervalDecision(p.decision) &&
      (p.part == IntervalPart::Start || p.part == IntervalPart::End) && window(p.decision).present) {
    a = p.decision;
  }
  // The second interval stays the sampled one even when a target replaced the first. If the target
  // is that same interval, both computed windows are simply its own.
  const NodeIndex b = presentAt(samples_[1]);
  const IntervalCell wa = window(a);
  const IntervalCell wb = window(b);
  // Lengths travel with their intervals. For a = [2, 5] and b = [10, 14], a becomes [10, 13] and b
  // becomes [2, 6].
  const double newStartA = wb.start;
  const double newEndA = wb.start + (wa.end - wa.start);
  const double newStartB = wa.start;
  const double newEndB = wa.start + (wb.end - wb.start);
  const IntervalDecisionBounds ba = bounds(a);
  const IntervalDecisionBounds bb = bounds(b);
  // Lengths need no test, since the exchange leaves them as they were; just the four new ends can
  // leave their ranges.
  if (!ba.startWithin(newStartA) || !ba.endWithin(newEndA) || !bb.startWithin(newStartB) ||
      !bb.endWithin(newEndB)) {
    return false;
  }
  if (ba.presenceMode == IntervalDecisionBounds::kAlwaysAbsent ||
      bb.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) {
    return false;
  }
  // Both windows come from the copies wa and wb, so writing a first does not disturb what b
  // receives.
  write(a, newStartA, newEndA, wa.present);
  write(b, newStartB, newEndB, wb.present);
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntervalShare

namespace {

// A type outside 0 to 2 is named as type 3, in line with apply, where such a value takes both else
// branches and moves the two starts.
const char* shareTypeName(std::int32_t type) {
  switch (type) {
    case 0: return "AESE";
    case 1: return "AESS";
    case 2: return "ASSE";
    default: return "ASSS";
  }
}

// A choice other than 0 or 1 gets no suffix and takes the final branch of pickReceiver, the draw
// among the other members.
const char* shareChoiceName(std::int32_t choice) {
  switch (choice) {
    case 0: return "-Gap";
    case 1: return "-0";
    default: return "";
  }
}

bool isLengthReader(const KernelDag& kernel, NodeIndex node) {
  return kernel.kind[node] == kind::kLength || kernel.kind[node] == kind::kCount;
}

// The interval decision a length or count reader reads, when it reads one.
bool readsIntervalDecision(const KernelDag& kernel, NodeIndex reader, NodeIndex& decision) {
  // The child count is tested before child 0 is read. On a false result the output may already
  // hold a node that is not an interval, so callers must not use it.
  if (!isLengthReader(kernel, reader) || kernel.nbChildren(reader) == 0) return false;
  decision = kernel.child(reader, 0);
  return kernel.kind[decision] == kind::kInterval;
}

}  // namespace

MoveIntervalShare::MoveIntervalShare(int weight, std::int32_t targetingRate, IntervalMoveStructure& structure,
                                     std::int32_t type, std::int32_t choice)
    : IntervalMoveBase(weight, targetingRate, structure), type_(type), choice_(choice) {
  name_ = std::string("IntervalShare") + shareTypeName(type) + shareChoiceName(choice);
}

// Tries the targeting proposal first and falls back to a scan of the present intervals. The giver
// has to be present with positive length, because it is about to lose one unit.
bool MoveIntervalShare::pickGiver(NodeIndex& giver) {
  IntervalProposal p;
  if (propose(p) && !std::isnan(p.value)) {
    // A proposal with a usable value but no interval part ends the attempt, whereas one for an
    // unsuitable interval falls through to the scan.
    if (p.part == IntervalPart::None) return false;
    if (isIntervalDecision(p.decision)) {
      const IntervalCell w = window(p.decision);
      if (w.present && w.end > w.start) {
        giver = p.decision;
        return true;
      }
    }
  }
  const std::uint32_t n = presentCount();
  if (n < 2) return false;
  // The scan starts at a random position and wraps round, so it finds a giver whenever one exists.
  // With n = 4 and first = 2 it visits 2, 3, 0, 1.
  const std::uint32_t first = random().below(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeIndex d = presentAt((first + i) % n);
    const IntervalCell w = window(d);
    if (w.present && w.end > w.start) {
      giver = d;
      return true;
    }
  }
  return false;
}

bool MoveIntervalShare::collectShareGroup(NodeIndex giver) {
  // Cleared before any early return, so a failed collection cannot leave the previous giver's
  // group behind. A failure at a later operand does leave the entries gathered so far.
  members_.clear();
  emptyMembers_.clear();
  const KernelDag& k = kernel();
  const auto parents = k.parentsOf(giver);
  const auto reader = std::find_if(parents.begin(), parents.end(), [&](NodeIndex p) { return isLengthReader(k, p); });
  if (reader == parents.end()) return false;
  const auto readerParents = k.parentsOf(*reader);
  const auto sum = std::find_if(readerParents.begin(), readerParents.end(),
                                [&](NodeIndex p) { return k.kind[p] == kind::kSum; });
  if (sum == readerParents.end()) return false;
  for (const NodeIndex operand : k.childrenOf(*sum)) {
    NodeIndex x = 0;
    if (!readsIntervalDecision(k, operand, x)) return false;
    const IntervalCell w = window(x);
    const ShareGroupEntry entry{w.start, w.end, x};
    members_.push_back(entry);
    // An empty member is in both lists: it can still be met by the gap search or the general draw.
    if (!w.present || w.end <= w.start) emptyMembers_.push_back(entry);
  }
  return true;
}

bool MoveIntervalShare::pickReceiver(NodeIndex giver, NodeIndex& receiver) {
  if (choice_ == 0) return pickGapReceiver(giver, receiver);
  if (choice_ == 1) {
    // No comparison with the giver is needed, since pickGiver accepts just intervals of positive
    // length and this list holds the others. The test also keeps size() - 1 from wrapping.
    if (emptyMembers_.empty()) return false;
    const auto last = static_cast<double>(emptyMembers_.size() - 1);
    receiver = emptyMembers_[static_cast<std::size_t>(uniformInteger(0, last))].decision;
    return true;
  }
  // The redraw loop below ends only when some member is not the giver (a
  // sum may read the giver twice).
  const bool hasOther = std::any_of(members_.begin(), members_.end(),
                                    [&](const ShareGroupEntry& m) { return m.decision != giver; });
  if (members_.size() < 2 || !hasOther) return false;
  const auto size = static_cast<std::uint32_t>(members_.size());
  do {
    receiver = members_[random().below(size)].decision;
  } while (receiver == giver);
  return true;
}

bool MoveIntervalShare::pickGapReceiver(NodeIndex giver, NodeIndex& receiver) {
  // Sorts members_ in place, so after a gap search members() is in start order and no longer in
  // the order of the sum's operands.
  std::sort(members_.begin(), members_.end(), [](const ShareGroupEntry& x, const ShareGroupEntry& y) {
    return x.start < y.start || (x.start == y.start && x.end < y.end);
  });
  const auto n = static_cast<std::uint32_t>(members_.size());
  const std::uint32_t first = random().below(n);
  const bool growsEnd = type_ == 0 || type_ == 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t p = (first + i) % n;
    const ShareGroupEntry& m = members_[p];
    if (m.decision == giver) continue;
    bool room = false;
    if (growsEnd) {
      // Growing to the right is limited by the next member's start. For members [0, 3], [3, 5],
      // [8, 9], the first has no room (3 > 3 fails) and the second has (8 > 5); the third is
      // measured against its own latest end.
      const double next = p + 1 < n ? members_[p + 1].start : bounds(m.decision).endMax;
      room = next > m.end;
    } else {
      // Growing to the left mirrors this, with the previous member's end, or the interval's own
      // earliest start at position 0.
      const double previous = p > 0 ? members_[p - 1].end : bounds(m.decision).startMin;
      room = m.start > previous;
    }
    if (room) {
      receiver = m.decision;
      return true;
    }
  }
  return false;
}

bool MoveIntervalShare::apply(HeuristicPulsar*) {
  NodeIndex giver = 0;
  if (!pickGiver(giver)) return false;
  if (!collectShareGroup(giver)) return false;
  NodeIndex receiver = 0;
  if (!pickReceiver(giver, receiver)) return false;
  const IntervalDecisionBounds bg = bounds(giver);
  const IntervalDecisionBounds br = bounds(receiver);
  if (bg.presenceMode == IntervalDecisionBounds::kAlwaysAbsent ||
      br.presenceMode == IntervalDecisionBounds::kAlwaysAbsent) {
    return false;
  }
  IntervalCell g = window(giver);
  IntervalCell r = window(receiver);
  // One unit leaves the giver and one enters the receiver. In type 0, giver [2, 6] and receiver
  // [8, 10] become [2, 5] and [8, 11], and the lengths still add up to 6.
  if (type_ == 0 || type_ == 2) {
    g.end -= 1;
  } else {
    g.start += 1;
  }
  if (type_ == 0 || type_ == 1) {
    r.end += 1;
  } else {
    r.start -= 1;
  }
  // Both windows must pass before either is written. A giver [4, 5] shrinks to [4, 4], which
  // passes just if its length range admits zero.
  if (!bg.windowWithin(g.start, g.end) || !br.windowWithin(r.start, r.end)) return false;
  write(giver, g.start, g.end, true);
  // Writing true is what brings an absent receiver into the schedule.
  write(receiver, r.start, r.end, true);
  return anyDecisionModified();
}

}  // namespace vorlan
