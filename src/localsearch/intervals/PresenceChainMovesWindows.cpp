// The presence-chain moves that adjust windows in place: boundary slides,
// start shifts and changes, length rotations, and the small window carved
// out of (or added to) several chains at once. Rooms are computed from the
// element's bounds and its neighbours with their delays, so that on a
// consistent chain every move but the length rotation keeps the windows
// ordered; the chain operations still refuse any window out of bounds.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/PresenceChainMoves.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// MovePresenceChainSlide

MovePresenceChainSlide::MovePresenceChainSlide(int weight, IntervalMoveStructure& structure)
    : PresenceChainMoveBase(weight, structure) {
  name_ = "MovePresenceChainSlide";
}

// The outer ends sF and eG stay fixed and the gap between the windows keeps its width; only the
// boundary travels.
bool MovePresenceChainSlide::apply(HeuristicPulsar*) {
  PresentWindow w;
  if (!drawNeighbourWindows(w)) return false;
  const PresenceChain* chain = w.chain;
  const std::uint32_t c = w.position;
  const IntervalDecisionBounds f = boundsOf(*chain, c);
  const IntervalDecisionBounds g = boundsOf(*chain, c + 1);
  const double sF = w.start;
  const double eF = w.end;
  const double sG = startOf(*chain, c + 1);
  const double eG = endOf(*chain, c + 1);
  // Without spare length beyond both minimums and the delay, there is nothing to slide.
  if (f.lengthMin + chain->delays[c] + g.lengthMin >= eG - sF) return false;
  const double lenF = eF - sF;
  const double lenG = eG - sG;
  // Leftwards, the limits are the second window's earliest start and largest length and the first
  // one's smallest length; rightwards, the reverse. For windows [0, 10] and [12, 20], lengths from
  // 3 to 15 and a second start within [0, 18], the range is [-7, 5]; an amount of -4 gives [0, 6]
  // and [8, 20].
  const double lo = -std::min({sG - g.startMin, g.lengthMax - lenG, lenF - f.lengthMin});
  const double hi = std::min({lenG - g.lengthMin, g.startMax - sG, f.lengthMax - lenF});
  const double amount = uniformInteger(lo, hi);
  return chain->place(dag(), c, sF, eF + amount) && chain->place(dag(), c + 1, sG + amount, eG);
}

// ---------------------------------------------------------------------------
// MovePresenceChainShift

MovePresenceChainShift::MovePresenceChainShift(int weight, IntervalMoveStructure& structure, std::int32_t size,
                                               std::int32_t side)
    : PresenceChainMoveBase(weight, structure), size_(size), side_(side) {
  name_ = std::string("MovePresenceChainShift") + (size == 0 ? "Small" : "Random") + (side == 0 ? "Left" : "Right");
}

double MovePresenceChainShift::drawStep(double room) {
  // Small mode draws its cap before the room is tested, so that draw is spent even when the step
  // turns out to be 0. A NaN room passes through std::min unchanged and is caught by the next
  // test.
  if (size_ == 0) room = std::min(room, 1.0 + random().below(3));
  // 2^63: the largest room whose truncation an int64 holds.
  if (!(room >= 1) || room >= 9223372036854775808.0) return 0;
  // With a room of 7.6, Random mode draws a step from 0 to 7, and Small mode with a cap of 2 one
  // from 0 to 2.
  return uniformInteger(0, std::trunc(room));
}

bool MovePresenceChainShift::apply(HeuristicPulsar*) {
  PresentWindow w;
  if (!drawPresentWindow(w)) return false;
  const PresenceChain* chain = w.chain;
  const std::uint32_t c = w.position;
  const IntervalDecisionBounds b = boundsOf(*chain, c);
  const double start = w.start;
  const double end = w.end;
  if (side_ == 0) {
    double floor = b.startMin;
    if (c > 0) floor = std::max(floor, endOf(*chain, c - 1) + chain->delays[c - 1]);
    const double room = start - floor;
    // No room refuses at once, whereas a room between 0 and 1 goes on with a step of 0.
    if (!(room > 0)) return false;
    return chain->place(dag(), c, start - drawStep(room), end);
  }
  // The rightward room is measured at the window's end, as if the window moved whole, although
  // only the start moves. For [5, 10] with a latest start of 20, a successor at 16 and a delay of
  // 2, the ceiling is min(25, 14) = 14 and the room 4; a step of 3 gives [8, 10]. The minimum
  // length is not part of this room, so place has the last word.
  double ceiling = b.startMax + (end - start);
  if (static_cast<std::int64_t>(c) != w.last) ceiling = std::min(ceiling, startOf(*chain, c + 1) - chain->delays[c]);
  const double room = ceiling - end;
  if (!(room > 0)) return false;
  return chain->place(dag(), c, start + drawStep(room), end);
}

// ---------------------------------------------------------------------------
// MovePresenceChainChangeStart

MovePresenceChainChangeStart::MovePresenceChainChangeStart(int weight, IntervalMoveStructure& structure,
                                                           std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  name_ = std::string("MovePresenceChainChangeStart") + (mode == 0 ? "Small" : "Random");
}

bool MovePresenceChainChangeStart::apply(HeuristicPulsar*) {
  PresentWindow w;
  if (!drawPresentWindow(w)) return false;
  const PresenceChain* chain = w.chain;
  const std::uint32_t i = w.position;
  const IntervalDecisionBounds b = boundsOf(*chain, i);
  const double start = w.start;
  const double end = w.end;
  const double low = i > 0 ? endOf(*chain, i - 1) + chain->delays[i - 1] : b.startMin;
  // A window already against its lower limit is refused outright, even if its start could still
  // move right.
  if (!(start > low)) return false;
  // Moving left lengthens the window and moving right shortens it, hence the length bounds. For
  // [10, 16] with low 4, earliest start 0, latest start 30 and lengths from 2 to 9, the rooms are
  // 3 and 4.
  double leftRoom = std::min({start - b.startMin, b.lengthMax - (end - start), start - low});
  double rightRoom = std::min(end - start - b.lengthMin, b.startMax - start);
  if (mode_ == 0) {
    // One cap serves both sides. With the rooms above and a cap of 2, the new start lies between 8
    // and 12.
    const double cap = 1.0 + random().below(3);
    leftRoom = std::min(leftRoom, cap);
    rightRoom = std::min(rightRoom, cap);
  }
  return chain->place(dag(), i, start + uniformInteger(-leftRoom, rightRoom), end);
}

// ---------------------------------------------------------------------------
// MovePresenceChainSwapDuration

MovePresenceChainSwapDuration::MovePresenceChainSwapDuration(int weight, IntervalMoveStructure& structure,
                                                             std::uint32_t k)
    : PresenceChainMoveBase(weight, structure), k_(k), positions_(k) {
  name_ = "MovePresenceChain" + std::to_string(k) + "SwapDuration";
}

bool MovePresenceChainSwapDuration::apply(HeuristicPulsar*) {
  std::uint32_t index = 0;
  const PresenceChain* chain = drawVariableChain(index);
  // A k_ of 0 must stop here: positions_[0] and k_ - 1 below need at least one position.
  if (chain == nullptr || k_ == 0) return false;
  const std::int32_t last = chain->lastPresent(dag());
  if (last + 1 < static_cast<std::int64_t>(k_)) return false;
  positions_.resize(k_);
  random().sampleDistinct(static_cast<std::uint32_t>(last + 1), k_, positions_);
  // Saved now because the loop overwrites this window first, while the last one needs its length
  // at the end. Drawn lengths 3, 5, 8 become 5, 8, 3.
  const double firstLength = lengthOf(*chain, positions_[0]);
  for (std::uint32_t j = 0; j + 1 < k_; ++j) {
    const std::uint32_t p = positions_[j];
    // q is written only later, so its length is still the one to take.
    const double length = lengthOf(*chain, positions_[j + 1]);
    // place may answer false when nothing changes, which would end the whole rotation over two
    // equal lengths.
    if (length == lengthOf(*chain, p)) continue;
    // The start moves earlier only if the new length would pass the latest end: a start of 10 with
    // length 6 and latest end 14 becomes 8.
    const double start = std::min(startOf(*chain, p), boundsOf(*chain, p).endMax - length);
    if (!chain->place(dag(), p, start, start + length)) return false;
  }
  const std::uint32_t p = positions_[k_ - 1];
  const double start = std::min(startOf(*chain, p), boundsOf(*chain, p).endMax - firstLength);
  return chain->place(dag(), p, start, start + firstLength);
}

// ---------------------------------------------------------------------------
// MovePresenceChainSmallWindowFlip

MovePresenceChainSmallWindowFlip::MovePresenceChainSmallWindowFlip(int weight, IntervalMoveStructure& structure,
                                                                   std::uint32_t n)
    : PresenceChainMoveBase(weight, structure), n_(n) {
  name_ = makeMoveName(n, "MovePresenceChainSmallWindowFlip");
}

bool MovePresenceChainSmallWindowFlip::apply(HeuristicPulsar*) {
  PresentWindow w;
  if (!drawPresentWindow(w)) return false;
  const std::uint32_t a = w.index;
  const double width = std::max(boundsOf(*w.chain, w.position).lengthMin, 1.0 + random().below(4));
  // When the window is narrower than `width`, the range is empty and ws is the window's own start,
  // so we then lies past its end.
  const double ws = uniformInteger(w.start, w.end - width);
  const double we = ws + width;

  const auto nbChains = static_cast<std::uint32_t>(variableChains().size());
  const std::uint32_t m = std::min(n_, nbChains);
  chains_.resize(m);
  random().sampleDistinct(nbChains, m, chains_);
  // The first chain takes slot 0 if the sample missed it; as it was not in the sample, the chains
  // stay distinct.
  if (m > 0 && std::find(chains_.begin(), chains_.end(), a) == chains_.end()) chains_[0] = a;
  for (const std::uint32_t c : chains_) {
    // Each chain gets the same ws and we, since flipWindow widens only its own copies. One chain
    // that cannot be flipped fails the move for all.
    if (!flipWindow(variableChains()[c], ws, we)) return false;
  }
  return m > 0;
}

bool MovePresenceChainSmallWindowFlip::flipWindow(const PresenceChain& chain, double ws, double we) {
  if (!passesPrecheck(chain)) return false;
  const std::int32_t last = chain.lastPresent(dag());
  // Checked before the case is known, because both a split and an insertion need a free element.
  if (isFull(chain, last)) return false;
  for (std::int32_t k = 0; k <= last; ++k) {
    const auto i = static_cast<std::uint32_t>(k);
    const double d = startOf(chain, i);
    const double e = endOf(chain, i);
    if (ws >= e) continue;
    if (we <= d) break;
    // Too small an overlap leaves this window alone and tries the next. The small window [10, 14]
    // skips a window ending at 11 (2 < 4) but carves one ending at 12 (4 is not below 4).
    if (2 * (std::min(we, e) - std::max(ws, d)) < we - ws) continue;
    const double m = boundsOf(chain, i).lengthMin;
    const double delay = chain.delays[i];
    const bool leftOk = ws >= d + m;
    const bool rightOk = e >= we + m;
    if (leftOk && rightOk && e - d >= 2 * m + delay) {
      // The hole must be as wide as the delay between the two parts; it
      // widens around its centre, pushed back inside the window's margins.
      if (we - ws < delay) {
        // For the window [0, 20] with m = 3 and a delay of 6, a hole [9, 11] gives u = 2 and
        // becomes [7, 13]. A hole [4, 6] would start at 2, inside the left margin, and becomes [3,
        // 9]. The length test above ensures that a hole pushed to one margin still leaves m on the
        // other side.
        const double u = std::floor((delay + ws - we) / 2);
        if (d + m > ws - u) {
          ws = d + m;
          we = ws + delay;
        } else if (ws + delay - u > e - m) {
          we = e - m;
          ws = we - delay;
        } else {
          ws -= u;
          we = ws + delay;
        }
      }
      // The front part stays at position i and the back part becomes a new window right after it,
      // which uses the free element checked at the top.
      return chain.place(dag(), i, d, ws) && chain.insertAt(dag(), i + 1, last, we, e);
    }
    // Reached when only one part is long enough, or when both are but do not fit together with the
    // delay; the front part is preferred then.
    if (leftOk) return chain.place(dag(), i, d, ws);
    if (rightOk) return chain.place(dag(), i, we, e);
    return chain.removeAt(dag(), i, last);
  }
  // No window was overlapped by half, so the small window is added; those it overlaps slightly are
  // left to the merge.
  return chain.insertMerged(dag(), last, ws, we);
}

}  // namespace vorlan
