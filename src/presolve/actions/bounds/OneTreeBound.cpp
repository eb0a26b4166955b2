/*
 * Both bounds run through `bound`, which differs between them only in direction and in the
 * rounding mode its caller has set. It values the 1-tree over the full arc list with zero
 * penalties, lets the candidate graph steer the penalties, then values the full list again with
 * the best penalties found. Only the two full valuations can become the result: a tree limited to
 * candidate arcs may cost more than the true cheapest one, so its value proves nothing. The degree
 * counters carry state from `treeValue` to `movePenalties`, which clears them for the next round.
 */
#include "presolve/actions/bounds/OneTreeBound.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <queue>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "core/UnionFind.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

// Swapping the arguments reverses all three keys at once, ties included. At equal cost, 0->2 comes
// before 1->2 when minimising and after it when maximising.
bool treeEdgeBefore(const TreeEdge& a, const TreeEdge& b, TreeDirection direction) noexcept {
  const TreeEdge& x = direction == TreeDirection::Minimise ? a : b;
  const TreeEdge& y = direction == TreeDirection::Minimise ? b : a;
  if (x.cost != y.cost) return x.cost < y.cost;
  if (x.to != y.to) return x.to < y.to;
  return x.from < y.from;
}

LazyEdgeSorter::LazyEdgeSorter(std::vector<TreeEdge>& edges, TreeDirection direction)
    : edges_(&edges), direction_(direction) {
  // The length stands for a pivot already placed one past the end. It is never popped, so
  // `stack_.back()` has an element whenever `next` gets past its size check.
  stack_.push_back(edges.size());
}

const TreeEdge* LazyEdgeSorter::next() {
  std::vector<TreeEdge>& e = *edges_;
  if (position_ >= e.size()) return nullptr;
  const std::size_t p = position_;
  // The top is never below p: every position under it up to p is placed.
  while (stack_.back() != p) {
    const std::size_t top = stack_.back();
    // The pivot lies in [p, top), so each partition pushes a position below the old top and the
    // loop ends. With costs 7, 3, 9, 5 and the 5 as first pivot, the vector becomes 3, 5, 9, 7 and
    // position 1 is pushed; the second call then returns 5 without partitioning.
    const std::size_t pivot = p + random_.below(static_cast<std::uint32_t>(top - p));
    stack_.push_back(partition(p, top, pivot));
  }
  stack_.pop_back();
  ++position_;
  // Later calls permute only positions after p, so the returned edge stays where it is while the
  // sorter runs on.
  return &e[p];
}

std::size_t LazyEdgeSorter::partition(std::size_t lo, std::size_t hi, std::size_t pivot) {
  std::vector<TreeEdge>& e = *edges_;
  std::swap(e[pivot], e[hi - 1]);
  const TreeEdge pivotEdge = e[hi - 1];
  std::size_t store = lo;
  // The pivot waits at hi - 1, outside the scan. Edges in [lo, store) come before it, those in
  // [store, k) do not.
  for (std::size_t k = lo; k + 1 < hi; ++k) {
    if (treeEdgeBefore(e[k], pivotEdge, direction_)) std::swap(e[k], e[store++]);
  }
  std::swap(e[store], e[hi - 1]);
  return store;
}

OneTreeBound::OneTreeBound(PNode matrix, std::uint32_t count)
    : matrixNode_(matrix), n_(matrix.operandCount()), count_(count), special_(count - 1) {
  assert(count >= 3);
}

// Needs m > 2, as it divides by m - 1 and m - 2. With m = 250 the factor is about 1.006 at i = 0,
// exactly 1 at i = 1 and about 0.002 at i = 249.
double OneTreeBound::stepFactor(std::uint32_t i, std::uint32_t m) noexcept {
  const double x = i, k = m;
  return (2 * k - 5) * (x - 1) / (2 * (k - 1)) - (x - 2) + (x - 1) * (x - 2) / (2 * (k - 1) * (k - 2));
}

double OneTreeBound::lowerBound() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  return bound(TreeDirection::Minimise);
}

double OneTreeBound::upperBound() {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  return bound(TreeDirection::Maximise);
}

void OneTreeBound::readMatrix() {
  matrix_.assign(std::size_t{n_} * n_, 0.0);
  for (std::uint32_t i = 0; i < n_; ++i) {
    const PNode row = matrixNode_.operand(i);
    for (std::uint32_t j = 0; j < n_; ++j) matrix_[std::size_t{i} * n_ + j] = row.valueAt(j);
  }
}

double OneTreeBound::kruskal(std::vector<TreeEdge>& edges, TreeDirection direction,
                             std::vector<TreeEdge>* accepted) {
  UnionFind components(count_);
  LazyEdgeSorter sorter(edges, direction);
  double sum = 0;
  // The count - 1 nodes other than the special one need count - 2 arcs: 3 arcs when count is 5.
  // Writing it as an addition keeps the unsigned arithmetic from wrapping.
  for (std::uint32_t taken = 0; taken + 2 < count_;) {
    const TreeEdge* e = sorter.next();
    if (e == nullptr) break;  // a partial tree counts as it is
    if (e->from == special_ || e->to == special_) continue;
    if (components.find(e->to) == components.find(e->from)) continue;
    components.unite(e->to, e->from);
    ++taken;
    sum += e->cost;
    // Collecting arcs leaves the degree counters alone, so the tree built for the candidates does
    // not leak into the first subgradient step.
    if (accepted != nullptr) {
      accepted->push_back(*e);
    } else {
      ++degIn_[e->to];
      ++degOut_[e->from];
    }
  }
  return sum;
}

// Degrees are added to the counters, not reset here, so the counters must be zero on entry if the
// next step is to read this tree alone.
double OneTreeBound::treeValue(std::vector<TreeEdge>& edges, TreeDirection direction) {
  for (TreeEdge& e : edges) e.cost = cost(e.from, e.to);
  const double treeSum = kruskal(edges, direction, nullptr);
  // The two best arcs at the special node, to two distinct neighbours: a
  // tour enters and leaves it through different nodes.
  TreeEdge first, second;
  bool haveFirst = false, haveSecond = false;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (i == special_) continue;
    const TreeEdge out{special_, i, cost(special_, i)};
    const TreeEdge in{i, special_, cost(i, special_)};
    // Each neighbour offers only its better arc, which keeps the two picks on different nodes.
    // With arcs costing 1 and 2 at one neighbour and 6 and 3 at another, minimising takes 1 + 3,
    // not 1 + 2. As count is at least 3, there are two neighbours to fill both picks.
    const TreeEdge c = treeEdgeBefore(in, out, direction) ? in : out;
    if (!haveFirst || treeEdgeBefore(c, first, direction)) {
      second = first;
      haveSecond = haveFirst;
      first = c;
      haveFirst = true;
    } else if (!haveSecond || treeEdgeBefore(c, second, direction)) {
      second = c;
      haveSecond = true;
    }
  }
  for (const TreeEdge& e : {first, second}) {
    ++degIn_[e.to];
    ++degOut_[e.from];
  }
  double value = treeSum + first.cost + second.cost;
  // One subtraction per penalty, each rounded in the bound's direction.
  for (std::uint32_t j = 0; j < count_; ++j) {
    value -= piOut_[j];
    value -= piIn_[j];
  }
  return value;
}

void OneTreeBound::buildCandidates(TreeDirection direction) {
  candidates_.clear();
  const auto before = [direction](const TreeEdge& a, const TreeEdge& b) { return treeEdgeBefore(a, b, direction); };
  // The k best arcs of a node in one orientation; the heap's top is the
  // worst one kept.
  const auto keepBest = [&](std::uint32_t c, bool outgoing) {
    std::priority_queue<TreeEdge, std::vector<TreeEdge>, decltype(before)> kept(before);
    // Up to 21 nodes, 20 covers all neighbours. Each arc is then recorded from both of its ends,
    // and the duplicates go in the final `unique`.
    const bool all = kNeighbours >= count_ - 1;
    for (std::uint32_t x = 0; x < count_; ++x) {
      if (x == c) continue;
      const TreeEdge e = outgoing ? TreeEdge{c, x, cost0(c, x)} : TreeEdge{x, c, cost0(x, c)};
      if (all) {
        candidates_.push_back(e);
      } else if (kept.size() < kNeighbours) {
        kept.push(e);
      } else if (before(e, kept.top())) {
        kept.pop();
        kept.push(e);
      }
    }
    for (; !kept.empty(); kept.pop()) candidates_.push_back(kept.top());
  };
  for (std::uint32_t c = 0; c < count_; ++c) {
    keepBest(c, true);
    keepBest(c, false);
  }
  // A spanning tree in both orientations keeps the sparse graph connected.
  for (TreeEdge& e : fullEdges_) e.cost = cost0(e.from, e.to);
  std::vector<TreeEdge> tree;
  kruskal(fullEdges_, direction, &tree);
  // This tree does not reach the special node and need not: `treeValue` looks up that node's arcs
  // through `cost`, not in the candidate list.
  for (const TreeEdge& e : tree) {
    candidates_.push_back({e.to, e.from, cost0(e.to, e.from)});
    candidates_.push_back({e.from, e.to, cost0(e.from, e.to)});
  }
  std::sort(candidates_.begin(), candidates_.end(), [](const TreeEdge& a, const TreeEdge& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end(),
                                [](const TreeEdge& a, const TreeEdge& b) { return a.from == b.from && a.to == b.to; }),
                    candidates_.end());
}

bool OneTreeBound::movePenalties(double t) {
  bool finite = true;
  const auto move = [&](double& pi, std::int32_t& deg, std::int32_t& prev) {
    if (deg != 1) {
      pi += 0.6 * t * (deg - 1);
      pi += 0.4 * t * (prev - 1);
    }
    finite = finite && std::isfinite(pi);
    prev = deg;
    deg = 0;
  };
  for (std::uint32_t j = 0; j < count_; ++j) {
    move(piIn_[j], degIn_[j], prevIn_[j]);
    move(piOut_[j], degOut_[j], prevOut_[j]);
  }
  return finite;
}

double OneTreeBound::bound(TreeDirection direction) {
  const bool minimise = direction == TreeDirection::Minimise;
  // Strict, and false for NaN, so a NaN value never replaces a number.
  const auto better = [minimise](double a, double b) { return minimise ? a > b : a < b; };
  readMatrix();
  for (auto* v : {&piIn_, &piOut_, &bestPiIn_, &bestPiOut_}) v->assign(count_, 0.0);
  for (auto* v : {&degIn_, &degOut_, &prevIn_, &prevOut_}) v->assign(count_, 0);
  // The list survives from one bound to the next; its order and costs may be stale, since they are
  // recomputed before use.
  if (fullEdges_.empty()) {
    fullEdges_.reserve(std::size_t{count_} * (count_ - 1));
    for (std::uint32_t i = 0; i < count_; ++i) {
      for (std::uint32_t j = 0; j < count_; ++j) {
        if (i != j) fullEdges_.push_back({i, j, 0});
      }
    }
  }
  double result = treeValue(fullEdges_, direction);
  // Otherwise the degrees of the full tree would be added to those of the first candidate tree.
  std::fill(degIn_.begin(), degIn_.end(), 0);
  std::fill(degOut_.begin(), degOut_.end(), 0);
  buildCandidates(direction);
  double best = result;
  for (std::uint32_t i = 0; i < kIterations; ++i) {
    const double c = treeValue(candidates_, direction);
    if (better(c, best)) {
      bestPiIn_ = piIn_;
      bestPiOut_ = piOut_;
      best = c;
    }
    const double d = best / static_cast<double>(2u * count_);
    // With best = 1000 and 10 nodes, d is 50 and the step shrinks from about 50.3 to about 0.1.
    const double step = d * stepFactor(i, kIterations);
    if (!movePenalties(minimise ? step : -step)) break;
  }
  piIn_ = bestPiIn_;
  piOut_ = bestPiOut_;
  const double ret = treeValue(fullEdges_, direction);
  // The penalised value can be worse than the unpenalised one; both are valid bounds, so the
  // tighter one is kept.
  if (better(ret, result)) result = ret;
  // A NaN result becomes the infinite bound, which is true for any tour.
  if (std::isnan(result)) return minimise ? -std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::infinity();
  return result;
}

}  // namespace vorlan
