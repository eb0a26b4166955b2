// The left and right variants of a move are one routine over a direction:
// "left" raises the earlier flow (or pair) and lowers the later one, which
// lifts the levels in between; "right" does the opposite. Amounts are in
// flow units and are turned into decision changes through the sensitivity
// the walk reports, whatever its sign, so that the earlier flow moves by
// exactly the amount the later one gives back.
#include "localsearch/moves/stock/StockLevelMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/stock/StockMoveStructure.h"
#include "localsearch/moves/stock/StockSumIndex.h"

namespace vorlan {

namespace stock_level_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = StockMoveStructure::kTolerance;

bool nearZero(double x) noexcept { return approxEqual(x, 0, kTol); }

// min that keeps a NaN on either side.
double minKeepingNaN(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::min(a, b);
}

// A usable amount of flow to move: positive, finite, not about 0.
bool isUsableAmount(double a) noexcept { return a > 0 && std::isfinite(a) && !nearZero(a); }

// The stock of a move and what the moves read of it; false when the
// structure has no stock or the stock has fewer than `minFlows` flows or
// no level bounds of its own.
struct StockView {
  NodeIndex stock = 0;
  std::uint32_t n = 0;
  const NodeStockStructure* bounds = nullptr;
};

bool pickStock(StockMoveStructure& s, std::uint32_t minFlows, StockView& view) {
  if (s.index().stocks().empty()) return false;
  view.stock = s.pickStock();
  view.n = s.nbFlows(view.stock);
  if (view.n < minFlows) return false;
  view.bounds = s.levelBounds(view.stock);
  return view.bounds != nullptr;
}

// The room the levels of steps `from` and later leave: up to their upper
// bounds and down to their lower bounds (+inf without such steps).
void levelRoom(const StockView& view, const std::vector<double>& levels, std::uint32_t from, double& up,
               double& down) {
  up = kInf;
  down = kInf;
  for (std::uint32_t i = from; i < view.n; ++i) {
    up = minKeepingNaN(up, view.bounds->upperBounds[i] - levels[i]);
    down = minKeepingNaN(down, levels[i] - view.bounds->lowerBounds[i]);
  }
}

// The stock is violated and a draw in [0, 100) is at most the rate.
bool isTargeted(StockMoveStructure& s, NodeIndex stock, std::int32_t rate) {
  if (!s.dag().isViolatedNow(stock)) return false;
  return static_cast<std::int64_t>(s.random().below(100)) <= rate;
}

// The first step of [0, n - 2) whose level lies below its lower bound
// (`below`) or above its upper bound, not approximately at it, and the
// largest such gap; false when there is none.
bool findViolatedStep(const StockView& view, const std::vector<double>& levels, bool below, std::uint32_t& first,
                      double& gap) {
  bool found = false;
  gap = 0;
  for (std::uint32_t i = 0; i + 2 < view.n; ++i) {
    const double bound = below ? view.bounds->lowerBounds[i] : view.bounds->upperBounds[i];
    const double g = below ? bound - levels[i] : levels[i] - bound;
    if (!(g > 0) || approxEqual(levels[i], bound, kTol)) continue;
    if (!found) first = i;
    found = true;
    gap = std::max(gap, g);
  }
  return found;
}

// The start step of a level move and the most it may move: the violated
// step and its gap in targeted mode, else a random step and no limit. The
// step is then moved one on when that leaves room after it.
bool chooseStep(StockMoveStructure& s, const StockView& view, const std::vector<double>& levels,
                std::int32_t rate, bool below, std::uint32_t& step, double& limit) {
  if (isTargeted(s, view.stock, rate)) {
    if (!findViolatedStep(view, levels, below, step, limit)) return false;
  } else {
    step = s.random().below(view.n - 2);
    limit = kInf;
  }
  if (step + 3 < view.n) ++step;
  return true;
}

// How much flow a decision can add (`up`) or take (otherwise) to a node of
// sensitivity s to it before reaching a bound.
double flowRoom(const StockMoveStructure& s, NodeIndex d, double sensitivity, bool up) {
  const bool decisionUp = (sensitivity > 0) == up;
  const double v = s.current(d);
  return (decisionUp ? s.upper(d) - v : v - s.lower(d)) * std::fabs(sensitivity);
}

// Moves amount A from the later flow to the earlier one (dir +1) or back
// (dir -1): the earlier-flow search goes from `start` down to flow 1, the
// later one from a random flow after it up to flow n - 2.
bool moveBetweenFlows(Move& move, StockMoveStructure& s, std::int32_t rate, bool left,
                      std::vector<double>& levels) {
  StockMoveFlag flag(s);
  StockView view;
  if (!pickStock(s, 3, view)) return false;
  s.computeLevels(view.stock, levels);
  const bool violated = s.dag().isViolatedNow(view.stock);
  std::uint32_t c = 0;
  double limit = kInf;
  if (!chooseStep(s, view, levels, rate, left, c, limit)) return false;
  const double dir = left ? 1 : -1;
  Dag& dag = s.dag();

  StockTarget first;
  std::uint32_t p = c;
  for (; p >= 1; --p) {
    const NodeIndex f = s.flow(view.stock, p);
    if (s.targetValue(f, dag.value(f) + dir, first)) break;
  }
  if (p == 0) return false;
  StockTarget second;
  std::uint32_t q = p + 1 + s.random().below(view.n - p - 1);
  for (; q + 1 < view.n; ++q) {
    const NodeIndex f = s.flow(view.stock, q);
    if (s.targetValue(f, dag.value(f) - dir, second)) break;
  }
  if (q + 1 >= view.n) return false;
  if (!s.isScalarDecision(first.decision) || !s.isScalarDecision(second.decision)) return false;

  double amount = std::min({flowRoom(s, first.decision, first.sensitivity, left),
                            flowRoom(s, second.decision, second.sensitivity, !left), limit});
  if (!violated) amount *= s.uniformFraction();
  if (!isUsableAmount(amount) || nearZero(first.sensitivity) || nearZero(second.sensitivity)) return false;
  const double v1 = s.current(first.decision);
  const double v2 = s.current(second.decision);
  const bool changed1 = s.applyValue(move, first.decision, v1 + dir * amount / first.sensitivity);
  const bool changed2 = s.applyValue(move, second.decision, v2 - dir * amount / second.sensitivity);
  return changed1 || changed2;
}

// Two decisions found from two consecutive flows moved the same way.
struct Pair {
  StockTarget a;
  StockTarget b;
  double sensitivity() const noexcept { return a.sensitivity + b.sensitivity; }
};

// Both flows of positions (i, i + 1) walked to their value + dir; false
// when either walk fails or the pair's sensitivity is about 0.
bool findPair(StockMoveStructure& s, NodeIndex stock, std::uint32_t i, double dir, Pair& pair) {
  const NodeIndex fa = s.flow(stock, i);
  const NodeIndex fb = s.flow(stock, i + 1);
  Dag& dag = s.dag();
  const bool foundA = s.targetValue(fa, dag.value(fa) + dir, pair.a);
  const bool foundB = s.targetValue(fb, dag.value(fb) + dir, pair.b);
  return foundA && foundB && !nearZero(pair.sensitivity());
}

// The total flow a pair can move in direction dir when both decisions end
// at one common value within both decisions' bounds.
double pairRoom(const StockMoveStructure& s, const Pair& pair, double dir) {
  const NodeIndex x = pair.a.decision;
  const NodeIndex y = pair.b.decision;
  const double bound = dir > 0 ? std::min(s.upper(x), s.upper(y)) : std::max(s.lower(x), s.lower(y));
  return dir * ((bound - s.current(x)) * pair.a.sensitivity + (bound - s.current(y)) * pair.b.sensitivity);
}

// The common value that moves the pair's total flow by dir times amount.
double pairValue(const StockMoveStructure& s, const Pair& pair, double dir, double amount) {
  const double x = s.current(pair.a.decision);
  const double y = s.current(pair.b.decision);
  return x + dir * (dir * (y - x) * pair.b.sensitivity + amount) / pair.sensitivity();
}

bool movePairs(Move& move, StockMoveStructure& s, std::int32_t rate, bool left, std::vector<double>& levels) {
  StockMoveFlag flag(s);
  StockView view;
  if (!pickStock(s, 3, view)) return false;
  s.computeLevels(view.stock, levels);
  const bool violated = s.dag().isViolatedNow(view.stock);
  std::uint32_t m = 0;
  double limit = kInf;
  if (!chooseStep(s, view, levels, rate, left, m, limit)) return false;
  const double dir = left ? 1 : -1;

  Pair earlier;
  std::uint32_t p = m;
  for (; p >= 1; --p) {
    if (findPair(s, view.stock, p - 1, dir, earlier)) break;
  }
  if (p == 0) return false;
  Pair later;
  const std::uint32_t range = view.n > p + 2 ? view.n - p - 2 : 0;
  std::uint32_t q = p + 1 + s.random().below(range);
  for (; q + 1 < view.n; ++q) {
    if (findPair(s, view.stock, q, -dir, later)) break;
  }
  if (q + 1 >= view.n) return false;
  for (const NodeIndex d : {earlier.a.decision, earlier.b.decision, later.a.decision, later.b.decision}) {
    if (!s.isScalarDecision(d)) return false;
  }

  double amount = std::min({pairRoom(s, earlier, dir), pairRoom(s, later, -dir), limit});
  if (!violated) amount *= s.uniformFraction();
  if (!isUsableAmount(amount)) return false;
  const double earlierValue = pairValue(s, earlier, dir, amount);
  const double laterValue = pairValue(s, later, -dir, amount);
  bool changed = s.applyValue(move, earlier.a.decision, earlierValue);
  changed = s.applyValue(move, earlier.b.decision, earlierValue) || changed;
  changed = s.applyValue(move, later.a.decision, laterValue) || changed;
  changed = s.applyValue(move, later.b.decision, laterValue) || changed;
  return changed;
}

}  // namespace stock_level_detail

namespace lvl = stock_level_detail;

StockMove::StockMove(int weight, StockMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), false), structure_(&structure) {}

MoveFloatStockChange::MoveFloatStockChange(int weight, StockMoveStructure& structure) : StockMove(weight, structure) {
  name_ = "MoveStockChange";
}

bool MoveFloatStockChange::apply(HeuristicPulsar*) {
  StockMoveStructure& s = structure();
  StockMoveFlag flag(s);
  lvl::StockView view;
  if (!lvl::pickStock(s, 1, view)) return false;
  const std::uint32_t p = s.random().below(view.n);
  s.computeLevels(view.stock, levels_);
  double up = 0;
  double down = 0;
  lvl::levelRoom(view, levels_, p, up, down);
  const bool raise = s.coin();
  const double u = s.uniformFraction();
  const NodeIndex f = s.flow(view.stock, p);
  const double target = s.dag().value(f) + (raise ? u * up : -u * down);
  StockTarget found;
  if (!s.targetValue(f, target, found)) return false;
  if (!s.isScalarDecision(found.decision)) return false;
  return s.applyValue(*this, found.decision, s.chooseValue(found));
}

MoveFloatStockConsecutiveChange::MoveFloatStockConsecutiveChange(int weight, StockMoveStructure& structure)
    : StockMove(weight, structure) {
  name_ = "MoveStockConsChange";
}

bool MoveFloatStockConsecutiveChange::apply(HeuristicPulsar*) {
  StockMoveStructure& s = structure();
  StockMoveFlag flag(s);
  lvl::StockView view;
  if (!lvl::pickStock(s, 2, view)) return false;
  const std::uint32_t p = s.random().below(view.n - 1);
  s.computeLevels(view.stock, levels_);
  double up = 0;
  double down = 0;
  lvl::levelRoom(view, levels_, p + 1, up, down);
  const NodeIndex a = s.flow(view.stock, p);
  const NodeIndex b = s.flow(view.stock, p + 1);
  if (up < 0) return shiftPair(a, b, -up, false);
  if (down < 0) return shiftPair(a, b, -down, true);
  return s.coin() ? shiftPair(a, b, up, true) : shiftPair(a, b, down, false);
}

// Both decisions end at one value w: the nearer of the bounds and of the
// values that move the pair's total by x.
bool MoveFloatStockConsecutiveChange::shiftPair(NodeIndex a, NodeIndex b, double x, bool raise) {
  StockMoveStructure& s = structure();
  Dag& dag = s.dag();
  const double dir = raise ? 1 : -1;
  StockTarget first;
  if (!s.targetValue(a, dag.value(a) + dir * x, first)) return false;
  StockTarget second;
  if (!s.targetValue(b, dag.value(b) + dir * x, second)) return false;
  const double sensitivity = first.sensitivity + second.sensitivity;
  if (lvl::nearZero(sensitivity)) return false;
  const NodeIndex f = first.decision;
  const NodeIndex h = second.decision;
  if (!s.isScalarDecision(f) || !s.isScalarDecision(h)) return false;
  const double step = x / sensitivity;
  const double vf = s.current(f);
  const double vh = s.current(h);
  const double w = raise ? std::min({s.upper(f), vf + step, s.upper(h), vh + step})
                         : std::max({s.lower(f), vf - step, s.lower(h), vh - step});
  if (!std::isfinite(w) || approxEqual(w, vf, lvl::kTol) || approxEqual(w, vh, lvl::kTol)) return false;
  const bool changedF = s.applyValue(*this, f, w);
  const bool changedH = s.applyValue(*this, h, w);
  return changedF || changedH;
}

MoveFloatStockMoveLeft::MoveFloatStockMoveLeft(int weight, std::int32_t targetingRate, StockMoveStructure& structure)
    : StockMove(weight, structure), targetingRate_(targetingRate) {
  name_ = "MoveStockMoveLeft";
}

bool MoveFloatStockMoveLeft::apply(HeuristicPulsar*) {
  return lvl::moveBetweenFlows(*this, structure(), targetingRate_, true, levels_);
}

MoveFloatStockMoveRight::MoveFloatStockMoveRight(int weight, std::int32_t targetingRate,
                                                 StockMoveStructure& structure)
    : StockMove(weight, structure), targetingRate_(targetingRate) {
  name_ = "MoveStockMoveRight";
}

bool MoveFloatStockMoveRight::apply(HeuristicPulsar*) {
  return lvl::moveBetweenFlows(*this, structure(), targetingRate_, false, levels_);
}

MoveFloatStockConsecutiveMoveLeft::MoveFloatStockConsecutiveMoveLeft(int weight, std::int32_t targetingRate,
                                                                     StockMoveStructure& structure)
    : StockMove(weight, structure), targetingRate_(targetingRate) {
  name_ = "MoveStockConsMoveLeft";
}

bool MoveFloatStockConsecutiveMoveLeft::apply(HeuristicPulsar*) {
  return lvl::movePairs(*this, structure(), targetingRate_, true, levels_);
}

MoveFloatStockConsecutiveMoveRight::MoveFloatStockConsecutiveMoveRight(int weight, std::int32_t targetingRate,
                                                                       StockMoveStructure& structure)
    : StockMove(weight, structure), targetingRate_(targetingRate) {
  name_ = "MoveStockConsMoveRight";
}

bool MoveFloatStockConsecutiveMoveRight::apply(HeuristicPulsar*) {
  return lvl::movePairs(*this, structure(), targetingRate_, false, levels_);
}

}  // namespace vorlan
