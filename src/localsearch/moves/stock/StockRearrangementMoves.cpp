// Exchanges and rotations read every value they copy before writing it, so
// a decision that appears in several of the flows involved is copied from
// its tentative value at that moment, as the search will see it.
#include "localsearch/moves/stock/StockRearrangementMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/stock/StockMoveStructure.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace stock_rearrangement_detail {

// Carries out the stock moves that rearrange term values, reading and writing the model through
// the shared StockMoveStructure. Most apply methods draw a stock and some flow positions with the
// helpers below, limit themselves to term positions that the flows involved have in common, then
// write through applyValue. The path move instead lets the structure build its path and only works
// out how far to go along it. Success is judged from the changes applyValue reports, and a write
// already made is not undone here when the answer is false. The position and term vectors are
// buffers refilled by each call.
constexpr double kTol = StockMoveStructure::kTolerance;

// Does no range check: callers keep term below the smallest term count of the flows they touch.
NodeIndex termOf(const StockMoveStructure& s, NodeIndex stock, std::uint32_t flowPosition, std::uint32_t term) {
  return s.kernel().child(s.flow(stock, flowPosition), term);
}

// A stock with at least `minFlows` flows, or false (no stock at all also
// fails).
bool pickStock(StockMoveStructure& s, std::uint32_t minFlows, NodeIndex& stock, std::uint32_t& n) {
  // Must come first, because the structure's draw requires at least one stock.
  if (s.index().stocks().empty()) return false;
  stock = s.pickStock();
  n = s.nbFlows(stock);
  return n >= minFlows;
}

// Two distinct positions of [0, range), sorted.
std::pair<std::uint32_t, std::uint32_t> drawPositions(StockMoveStructure& s, std::uint32_t range,
                                                      std::vector<std::uint32_t>& scratch) {
  scratch.resize(2);
  s.random().sampleDistinct(range, 2, scratch);
  // std::minmax yields references into scratch; the declared return type copies them, so the pair
  // stays valid when scratch is refilled.
  return std::minmax(scratch[0], scratch[1]);
}

// A stock of at least two flows and two distinct sorted flow positions
// i < j of it, or false.
bool pickFlowRange(StockMoveStructure& s, std::vector<std::uint32_t>& scratch, NodeIndex& stock, std::uint32_t& i,
                   std::uint32_t& j) {
  std::uint32_t n = 0;
  // Two flows are the least from which two distinct positions can be drawn.
  if (!pickStock(s, 2, stock, n)) return false;
  std::tie(i, j) = drawPositions(s, n, scratch);
  return true;
}

// Exchanges the tentative values of two nodes; the number of changes.
int exchange(Move& move, StockMoveStructure& s, NodeIndex x, NodeIndex y) {
  const double vx = s.current(x);
  const double vy = s.current(y);
  int changes = s.applyValue(move, x, vy) ? 1 : 0;
  changes += s.applyValue(move, y, vx) ? 1 : 0;
  return changes;
}

}  // namespace stock_rearrangement_detail

namespace rea = stock_rearrangement_detail;

MoveFloatStockZeroSumSwap::MoveFloatStockZeroSumSwap(int weight, std::uint32_t length, StockMoveStructure& structure)
    : StockMove(weight, structure), length_(length) {
  name_ = makeMoveName(length, "MoveStockZeroSumSwap");
}

bool MoveFloatStockZeroSumSwap::fits(NodeIndex decision, double x) const {
  const StockMoveStructure& s = structure();
  // Also stops the NaN or infinity that the division by a coefficient can produce, as a NaN would
  // pass both bound comparisons below.
  if (!std::isfinite(x)) return false;
  if (x < s.lower(decision) && !approxEqual(x, s.lower(decision), rea::kTol)) return false;
  if (x > s.upper(decision) && !approxEqual(x, s.upper(decision), rea::kTol)) return false;
  // Any type other than float needs an integral value, so 2.5 is refused for an integer or a
  // boolean while 3.0000001 passes within the tolerance.
  return s.kernel().valueType[decision] == KernelDag::kFloatType || approxEqual(x, std::round(x), rea::kTol);
}

bool MoveFloatStockZeroSumSwap::apply(HeuristicPulsar*) {
  StockMoveStructure& s = structure();
  const KernelDag& kernel = s.kernel();
  NodeIndex stock = 0;
  std::uint32_t n = 0;
  if (length_ == 0 || !rea::pickStock(s, length_, stock, n)) return false;
  // The window p to p + length_ - 1 stays inside the stock: with 5 flows and length 3, p is drawn
  // from 0 to 2. The minimum passed to pickStock keeps the unsigned subtraction from wrapping.
  const std::uint32_t p = s.random().below(n - length_ + 1);
  flows_.clear();
  std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
  for (std::uint32_t i = 0; i < length_; ++i) {
    const NodeIndex f = s.flow(stock, p + i);
    // Two distinct terms are drawn below, so each flow of the window needs at least two children.
    if (kernel.kind[f] != kind::kScalarSum || kernel.nbChildren(f) < 2) return false;
    m = std::min(m, kernel.nbChildren(f));
    flows_.push_back(f);
  }
  // The same two positions serve every flow of the window, hence the draw below the smallest child
  // count m.
  terms_.resize(2);
  s.random().sampleDistinct(m, 2, terms_);
  const std::uint32_t a = terms_[0];
  const std::uint32_t b = terms_[1];

  // Everything is checked before the first write, so that a refusal
  // changes nothing, and every node is written once.
  values_.clear();
  std::vector<NodeIndex> written;
  for (const NodeIndex f : flows_) {
    const NodeIndex ta = kernel.child(f, a);
    const NodeIndex tb = kernel.child(f, b);
    if (!s.isSettable(ta) || !s.isSettable(tb)) return false;
    const double ca = kernel.coefficientsOf(f)[a];
    const double cb = kernel.coefficientsOf(f)[b];
    if (approxEqual(cb, 0, rea::kTol) || !s.isScalarDecision(ta) || !s.isScalarDecision(tb)) return false;
    // Keeps ca * ta + cb * tb constant once ta is 0. With ca = 2, cb = 4, ta = 6 and tb = 1, the
    // flow gets 12 + 4 = 16; tb becomes 1 + 0.5 * 6 = 4, which again gives 16.
    const double absorbed = s.current(tb) + ca / cb * s.current(ta);
    if (!fits(ta, 0) || !fits(tb, absorbed)) return false;
    written.push_back(ta);
    written.push_back(tb);
    values_.push_back(absorbed);
  }
  // Sorting a copy leaves written in its (ta, tb) pairs, which the write loop indexes as 2 * i and
  // 2 * i + 1. A node found twice refuses the move, because its absorbing value was computed from
  // values that the other write would alter.
  std::vector<NodeIndex> sorted = written;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;

  bool changed = false;
  for (std::size_t i = 0; i < flows_.size(); ++i) {
    // The call stands left of the || so that it runs even when changed is already true; the other
    // way round would skip writes and break the balance.
    changed = s.applyValue(*this, written[2 * i], 0) || changed;
    changed = s.applyValue(*this, written[2 * i + 1], values_[i]) || changed;
  }
  return changed;
}

MoveFloatStockPath::MoveFloatStockPath(int weight, std::uint32_t length, StockMoveStructure& structure)
    : StockMove(weight, structure), length_(length) {
  name_ = makeMoveName(length, "MoveStockPath");
}

bool MoveFloatStockPath::apply(HeuristicPulsar*) {
  StockMoveStructure& s = structure();
  // Drops the path and marks of the previous call before anything can return, so an early failure
  // leaves no old path behind.
  s.clearPath();
  if (s.index().stocks().empty()) return false;
  // The sign decides whether the first node of the path goes down or up.
  const double direction = s.coin() ? -1 : 1;
  s.buildPath(direction, length_);
  const std::vector<NodeIndex>& nodes = s.pathNodes();
  const std::vector<double>& steps = s.pathSteps();
  // A path of one or two nodes is refused before any write.
  if (nodes.size() <= 2) return false;
  // Starts at infinity, so a path without a limiting bound, or with only negligible steps, is
  // still infinite after the loop and is refused.
  double size = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const double r = steps[i];
    if (approxEqual(r, 0, rea::kTol)) continue;
    const double v = s.current(nodes[i]);
    // Room is measured on the side the node will move to. With r = -0.5, a value of 3 and a lower
    // bound of 1, the room is 2 and the size at most 4, which takes the node exactly to 1.
    const double room = r > 0 ? s.upper(nodes[i]) - v : v - s.lower(nodes[i]);
    size = std::min(size, room / std::fabs(r));
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(size > 0) || !std::isfinite(size) || approxEqual(size, 0, rea::kTol)) return false;
  int changes = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    changes += s.applyValue(*this, nodes[i], s.current(nodes[i]) + steps[i] * size) ? 1 : 0;
  }
  // At least three nodes must really have changed.
  return changes > 2;
}

MoveFloatStockMirror::MoveFloatStockMirror(int weight, StockMoveStructure& structure) : StockMove(weight, structure) {
  name_ = "MoveStockMirror";
}

bool MoveFloatStockMirror::apply(HeuristicPulsar*) {
  NodeIndex stock = 0;
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  return rea::pickFlowRange(structure(), positions_, stock, i, j) && mirror(stock, i, j);
}

bool MoveFloatStockMirror::mirror(NodeIndex stock, std::uint32_t i, std::uint32_t j) {
  StockMoveStructure& s = structure();
  // The minimum covers the middle flow too, although an odd range leaves it untouched; one flow
  // that is not pure makes m zero and fails the move.
  const std::uint32_t m = s.smallestTermCount(stock, i, j);
  if (m == 0) return false;
  int changes = 0;
  // For i = 2 and j = 6 this exchanges flows 2 and 6, then 3 and 5, and stops at 4.
  for (; i < j; ++i, --j) {
    for (std::uint32_t k = 0; k < m; ++k) {
      changes += rea::exchange(*this, s, rea::termOf(s, stock, i, k), rea::termOf(s, stock, j, k));
    }
  }
  // Asks for as many changes as one complete pair of flows gives, whichever pairs they come from:
  // with m = 3, six changes are enough even if the range holds two pairs.
  return changes >= static_cast<int>(2 * m);
}

MoveFloatStockShift::MoveFloatStockShift(int weight, StockMoveStructure& structure, bool towardFirst,
                                         const char* name)
    : StockMove(weight, structure), towardFirst_(towardFirst) {
  name_ = name;
}

bool MoveFloatStockShift::apply(HeuristicPulsar*) {
  NodeIndex stock = 0;
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  return rea::pickFlowRange(structure(), positions_, stock, i, j) && shift(stock, i, j);
}

// With one term per flow holding 5, 7, 9, a shift toward the first flow gives 7, 9, 5 and the
// opposite one 9, 5, 7.
bool MoveFloatStockShift::shift(NodeIndex stock, std::uint32_t i, std::uint32_t j) {
  StockMoveStructure& s = structure();
  const std::uint32_t m = s.smallestTermCount(stock, i, j);
  if (m == 0) return false;
  // Each flow from `from` to `to` (exclusive) takes the values of its
  // neighbour toward `to`; `to` takes the saved values of `from`.
  const std::uint32_t from = towardFirst_ ? i : j;
  const std::uint32_t to = towardFirst_ ? j : i;
  const auto next = [this](std::uint32_t p) { return towardFirst_ ? p + 1 : p - 1; };
  saved_.resize(m);
  // The first flow written is from, so its values must be saved before the loop overwrites them.
  for (std::uint32_t k = 0; k < m; ++k) saved_[k] = s.current(rea::termOf(s, stock, from, k));
  int changes = 0;
  // Walking from from toward to means that each neighbour is read before its own turn to be
  // written. next is not called on to, so the unsigned p - 1 cannot wrap below flow 0.
  for (std::uint32_t p = from; p != to; p = next(p)) {
    for (std::uint32_t k = 0; k < m; ++k) {
      const double value = s.current(rea::termOf(s, stock, next(p), k));
      changes += s.applyValue(*this, rea::termOf(s, stock, p, k), value) ? 1 : 0;
    }
  }
  for (std::uint32_t k = 0; k < m; ++k) changes += s.applyValue(*this, rea::termOf(s, stock, to, k), saved_[k]) ? 1 : 0;
  // A range of two flows must change in full to reach 2 * m; longer ranges may keep some values.
  return changes >= static_cast<int>(2 * m);
}

MoveFloatStockConsecutiveSwap::MoveFloatStockConsecutiveSwap(int weight, std::uint32_t length,
                                                             StockMoveStructure& structure)
    : StockMove(weight, structure), length_(length) {
  name_ = makeMoveName(length, "MoveStockConsecutiveSwap");
}

bool MoveFloatStockConsecutiveSwap::apply(HeuristicPulsar*) {
  StockMoveStructure& s = structure();
  NodeIndex stock = 0;
  std::uint32_t n = 0;
  const std::uint32_t k = length_;
  if (k == 0 || !rea::pickStock(s, 2 * k, stock, n)) return false;
  // The reduced range leaves space for both blocks. With n = 7 and k = 2, positions are drawn from
  // 0 to 4, so a is at most 3.
  auto [a, b] = rea::drawPositions(s, n - 2 * k + 2, positions_);
  // Pushes the second block right behind the first when they would overlap. In the case above, a =
  // 3 and b = 4 become 3 and 5, giving blocks 3 to 4 and 5 to 6, the last flow of the stock.
  if (b - a < k) b = a + k;
  const std::uint32_t m =
      std::min(s.smallestTermCount(stock, a, a + k - 1), s.smallestTermCount(stock, b, b + k - 1));
  if (m == 0) return false;
  int changes = 0;
  for (std::uint32_t i = 0; i < k; ++i) {
    for (std::uint32_t t = 0; t < m; ++t) {
      changes += rea::exchange(*this, s, rea::termOf(s, stock, a + i, t), rea::termOf(s, stock, b + i, t));
    }
  }
  return changes >= static_cast<int>(2 * m);
}

MoveFloatStockConsecutiveTransfert::MoveFloatStockConsecutiveTransfert(int weight, StockMoveStructure& structure)
    : StockMove(weight, structure) {
  name_ = "MoveStockConsTransfert";
}

// up refers to the flow's total, so a negative coefficient turns the direction asked of the term
// around. A zero or NaN coefficient is refused, as the term could not steer the total.
bool MoveFloatStockConsecutiveTransfert::canMoveUnit(NodeIndex flow, std::uint32_t term, bool up) const {
  const StockMoveStructure& s = structure();
  const double x = s.kernel().coefficientsOf(flow)[term];
  if (x == 0 || std::isnan(x)) return false;
  return s.canMove(s.kernel().child(flow, term), (x > 0) == up);
}

// The unit is one of the term, not of the flow: with coefficient -2 and up true, the term drops by
// 1 and the flow rises by 2. Relies on canMoveUnit having accepted the same arguments.
bool MoveFloatStockConsecutiveTransfert::moveUnit(NodeIndex flow, std::uint32_t term, bool up) {
  StockMoveStructure& s = structure();
  const double x = s.kernel().coefficientsOf(flow)[term];
  const NodeIndex node = s.kernel().child(flow, term);
  return s.applyValue(*this, node, s.current(node) + ((x > 0) == up ? 1 : -1));
}

bool MoveFloatStockConsecutiveTransfert::apply(HeuristicPulsar*) {
  StockMoveStructure& s = structure();
  NodeIndex stock = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  if (!rea::pickFlowRange(s, positions_, stock, a, b)) return false;
  stock_ = static_cast<std::int32_t>(stock);
  const std::uint32_t c = s.smallestTermCount(stock, a, b);
  // u and v must be different terms, which takes at least two common positions.
  if (c <= 1) return false;
  terms_.resize(2);
  s.random().sampleDistinct(c, 2, terms_);
  const std::uint32_t u = terms_[0];
  const std::uint32_t v = terms_[1];
  const bool up = s.coin();
  // Tests flows i - 1 and i together; both loops keep i above a, so i - 1 stays in the drawn
  // range.
  auto pairCanMove = [&](std::uint32_t i, std::uint32_t term, bool dir) {
    return canMoveUnit(s.flow(stock, i - 1), term, dir) && canMoveUnit(s.flow(stock, i), term, dir);
  };
  for (std::uint32_t i = a + 1; i <= b; ++i) {
    if (!pairCanMove(i, u, up)) continue;
    // Searches from the far end, so the second pair tends to lie away from the first, though it
    // may be the same pair of flows. All four terms are tested before the first write.
    for (std::uint32_t w = b; w > a; --w) {
      if (!pairCanMove(w, v, !up)) continue;
      bool changed = moveUnit(s.flow(stock, i - 1), u, up);
      changed = moveUnit(s.flow(stock, i), u, up) || changed;
      changed = moveUnit(s.flow(stock, w - 1), v, !up) || changed;
      changed = moveUnit(s.flow(stock, w), v, !up) || changed;
      return changed;
    }
    // Trying a later i would not help: the search over w does not depend on i, and nothing has
    // been written yet.
    return false;
  }
  return false;
}

}  // namespace vorlan
