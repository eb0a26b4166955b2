// Primal network simplex on a rooted spanning tree.
//
// The tree is kept as parent links, a preorder thread (next/prev), the last
// node of every subtree and subtree sizes, as in the classic implementations
// (Ahuja, Magnanti and Orlin, "Network Flows", ch. 11; Kelly and O'Neill's
// "The minimum cost flow problem and the network simplex solution method").
// Subtree sizes find the apex of a pivot cycle without depth labels and tell
// which side of the new tree is smaller, so that potentials are shifted on
// that side only. The leaving arc is the last blocking arc met when the cycle
// is walked in its flow direction from the apex, which keeps a strongly
// feasible tree strongly feasible (Cunningham's rule) and so prevents cycling
// on degenerate pivots. Pricing scans blocks of about sqrt(m) arcs and
// pivots on the largest violation of the first block that holds one.
//
// Costs are pairs (M count, value) so that the artificial arcs of the
// initial basis cost a symbolic M above every real cost.

#include "algorithms/NetworkSimplex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorlan {

namespace {

std::size_t artificialSlot(NetworkSimplex::ArcKind kind) {
  return kind == NetworkSimplex::ArcKind::ToRoot ? 0 : 1;
}

}  // namespace

// ---------------------------------------------------------------- problem

NetworkSimplex::Problem::Problem(uint32_t nodeCount, uint32_t arcCount) {
  demand_.reserve(nodeCount);
  balance_.reserve(nodeCount);
  inArcs_.reserve(nodeCount);
  outArcs_.reserve(nodeCount);
  tail_.reserve(arcCount);
  head_.reserve(arcCount);
  upper_.reserve(arcCount);
  lower_.reserve(arcCount);
  cost_.reserve(arcCount);
  fixed_.reserve(arcCount);
}

uint32_t NetworkSimplex::Problem::addNode(double demand) {
  const auto index = nodeCount();
  demand_.push_back(demand);
  balance_.push_back(demand);
  inArcs_.emplace_back();
  outArcs_.emplace_back();
  totalDemand_ += demand;
  totalAbsDemand_ += std::fabs(demand);
  dirty_ = true;
  return index;
}

uint32_t NetworkSimplex::Problem::addArc(uint32_t tail, uint32_t head, double lower, double upper, double cost) {
  for (uint32_t node : {tail, head}) {
    if (node >= nodeCount()) {
      throw std::out_of_range("Node " + std::to_string(node) + " of a new arc is not in the network, which has " +
                              std::to_string(nodeCount()) + " nodes.");
    }
  }
  const auto index = arcCount();
  tail_.push_back(tail);
  head_.push_back(head);
  upper_.push_back(upper);
  lower_.push_back(lower);
  cost_.push_back(cost);
  fixed_.push_back(0);
  outArcs_[tail].push_back(index);
  inArcs_[head].push_back(index);
  classify(index);
  balance_[tail] += lower;
  balance_[head] -= lower;
  totalCapacity_ += std::max(upper - lower, 0.0);
  dirty_ = true;
  return index;
}

void NetworkSimplex::Problem::checkArc(uint32_t arc) const {
  if (arc >= arcCount()) {
    throw std::out_of_range("Arc " + std::to_string(arc) + " is not in the network, which has " +
                            std::to_string(arcCount()) + " arcs.");
  }
}

void NetworkSimplex::Problem::classify(uint32_t arc) {
  const bool invalid = lower_[arc] > upper_[arc] + kTolerance;
  fixed_[arc] = invalid || std::fabs(upper_[arc] - lower_[arc]) < kTolerance ? 1 : 0;
  if (invalid) {
    invalidArcs_.insert(arc);
  } else {
    invalidArcs_.erase(arc);
  }
}

double NetworkSimplex::Problem::setCost(uint32_t arc, double cost) {
  checkArc(arc);
  const double change = std::fabs(cost_[arc] - cost);
  if (change < kTolerance) return change;
  cost_[arc] = cost;
  dirty_ = true;
  return change;
}

void NetworkSimplex::Problem::setBounds(uint32_t arc, double lower, double upper) {
  checkArc(arc);
  const double oldLower = lower_[arc];
  const double oldUpper = upper_[arc];
  if (std::fabs(lower - oldLower) <= kTolerance && std::fabs(upper - oldUpper) <= kTolerance) return;
  totalCapacity_ -= std::max(oldUpper - oldLower, 0.0);
  totalCapacity_ += std::max(upper - lower, 0.0);
  if (std::fabs(lower - oldLower) > kTolerance) {
    balance_[tail_[arc]] += lower - oldLower;
    balance_[head_[arc]] -= lower - oldLower;
  }
  lower_[arc] = lower;
  upper_[arc] = upper;
  classify(arc);
  dirty_ = true;
}

// ---------------------------------------------------------------- arcs

NetworkSimplex::NetworkSimplex(const Problem& problem) : problem_(problem) {
  reset();
  allocate();
}

uint32_t NetworkSimplex::tailNode(ArcId arc) const {
  switch (arc.kind) {
    case ArcKind::Regular: return problem_.tail_[arc.index] + 1;
    case ArcKind::ToRoot: return arc.index + 1;
    default: return 0;
  }
}

uint32_t NetworkSimplex::headNode(ArcId arc) const {
  switch (arc.kind) {
    case ArcKind::Regular: return problem_.head_[arc.index] + 1;
    case ArcKind::FromRoot: return arc.index + 1;
    default: return 0;
  }
}

NetworkSimplex::CostPair NetworkSimplex::costOf(ArcId arc) const {
  if (arc.kind == ArcKind::Regular) return {0, problem_.cost_[arc.index]};
  return {1, 0.0};
}

double NetworkSimplex::capacity(ArcId arc) const {
  if (arc.kind == ArcKind::Regular) return problem_.upper_[arc.index] - problem_.lower_[arc.index];
  return problem_.totalCapacity_ + problem_.totalAbsDemand_;
}

double& NetworkSimplex::flowRef(ArcId arc) {
  if (arc.kind == ArcKind::Regular) return flowReg_[arc.index];
  return flowArt_[artificialSlot(arc.kind)][arc.index];
}

int8_t& NetworkSimplex::stateRef(ArcId arc) {
  if (arc.kind == ArcKind::Regular) return stateReg_[arc.index];
  return stateArt_[artificialSlot(arc.kind)][arc.index];
}

double NetworkSimplex::arcFlow(ArcId arc) const { return const_cast<NetworkSimplex*>(this)->flowRef(arc); }

int32_t NetworkSimplex::arcState(ArcId arc) const { return const_cast<NetworkSimplex*>(this)->stateRef(arc); }

NetworkSimplex::CostPair NetworkSimplex::reducedCost(ArcId arc) const {
  return costOf(arc) + potential_[tailNode(arc)] - potential_[headNode(arc)];
}

bool NetworkSimplex::eligible(ArcId arc, CostPair& violation) const {
  const int32_t state = arcState(arc);
  if (state == kInTree) return false;
  const CostPair rc = reducedCost(arc);
  if (state == kAtUpper && rc.positive()) {
    violation = rc;
    return true;
  }
  if (state == kAtLower && rc.negative()) {
    violation = -rc;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- basis

void NetworkSimplex::reset() {
  treeArc_.clear();
  up_.clear();
  parent_.clear();
  next_.clear();
  prev_.clear();
  last_.clear();
  size_.clear();
  potential_.clear();
  flowReg_.clear();
  stateReg_.clear();
  for (int k = 0; k < 2; ++k) {
    flowArt_[k].clear();
    stateArt_[k].clear();
  }
  dirty_.clear();
  hasResult_ = false;
}

void NetworkSimplex::allocate() {
  const std::size_t n = problem_.nodeCount();
  const std::size_t m = problem_.arcCount();
  treeArc_.resize(n + 1, ArcId{});
  up_.resize(n + 1, 0);
  parent_.resize(n + 1, kNoNode);
  next_.resize(n + 1, kNoNode);
  prev_.resize(n + 1, kNoNode);
  last_.resize(n + 1, 0);
  size_.resize(n + 1, 1);
  potential_.resize(n + 1, CostPair{});
  flowReg_.resize(m, 0.0);
  stateReg_.resize(m, kAtLower);
  for (int k = 0; k < 2; ++k) {
    flowArt_[k].resize(n, 0.0);
    stateArt_[k].resize(n, kAtLower);
  }
}

void NetworkSimplex::initTree() {
  treeArc_[0] = ArcId{};
  parent_[0] = kNoNode;
  next_[0] = 0;
  prev_[0] = 0;
  potential_[0] = CostPair{};
  last_[0] = 0;
  size_[0] = 1;
  for (uint32_t i = 0; i < problem_.nodeCount(); ++i) addNodeToInitialTree(i);
}

// Hangs problem node i under the root by the artificial arc that carries its
// balance, appended at the end of the thread.
void NetworkSimplex::addNodeToInitialTree(uint32_t i) {
  const uint32_t c = i + 1;
  const double b = problem_.balance_[i];
  if (b <= 0) {
    treeArc_[c] = {ArcKind::ToRoot, i};
    up_[c] = 1;
    flowArt_[0][i] = -b;
    stateArt_[0][i] = kInTree;
    potential_[c] = {-1, 0.0};
  } else {
    treeArc_[c] = {ArcKind::FromRoot, i};
    up_[c] = 0;
    flowArt_[1][i] = b;
    stateArt_[1][i] = kInTree;
    potential_[c] = {1, 0.0};
  }
  parent_[c] = 0;
  const uint32_t tail = last_[0];
  next_[tail] = c;
  prev_[c] = tail;
  next_[c] = 0;
  prev_[0] = c;
  last_[c] = c;
  size_[c] = 1;
  size_[0] += 1;
  last_[0] = c;
}

// ---------------------------------------------------------------- pricing

NetworkSimplex::BlockSearch::BlockSearch(const NetworkSimplex& solver)
    : solver_(solver),
      arcCount_(solver.problem_.arcCount()),
      blockSize_(static_cast<uint64_t>(std::max(10.0, std::sqrt(static_cast<double>(arcCount_))))) {
  // A large problem is priced across the whole index range: cut into `runs`
  // runs of about the arcs per node (at least 3), a scan takes one arc from
  // each run in turn, so that every block samples the whole network
  // whatever order the arcs came in. The arcs' ends and costs are copied in
  // scan order, so that the scan reads them in sequence.
  constexpr uint64_t kStridedFrom = 1000;
  const Problem& problem = solver.problem_;
  const uint64_t nodes = std::max<uint64_t>(problem.nodeCount(), 1);
  uint64_t stride = 1;
  if (arcCount_ >= kStridedFrom) {
    const uint64_t runs = std::max<uint64_t>(arcCount_ / nodes, 3);
    stride = (arcCount_ + runs - 1) / runs;
  }
  scan_.reserve(arcCount_);
  for (uint64_t first = 0; first < stride; ++first) {
    for (uint64_t i = first; i < arcCount_; i += stride) {
      scan_.push_back({problem.cost_[i], static_cast<uint32_t>(i), problem.tail_[i] + 1, problem.head_[i] + 1,
                       problem.fixed_[i] != 0});
    }
  }
}

// The reduced cost of a regular arc is computed in place, as reducedCost()
// does: this loop is where a run spends its time.
void NetworkSimplex::BlockSearch::findCandidates(std::vector<Candidate>& candidates) {
  candidates.clear();
  counter_ = 0;
  const CostPair* potential = solver_.potential_.data();
  const int8_t* state = solver_.stateReg_.data();
  uint64_t position = start_;
  for (uint64_t k = 0; k < arcCount_; ++k) {
    const ScanArc& arc = scan_[position];
    const int32_t s = state[arc.index];
    if (s != kInTree && !arc.fixed) {
      const CostPair& tail = potential[arc.tail];
      const CostPair& head = potential[arc.head];
      const CostPair rc{tail.m - head.m, arc.cost + tail.value - head.value};
      if (s == kAtUpper ? rc.positive() : rc.negative()) {
        candidates.push_back({{ArcKind::Regular, arc.index}, s == kAtUpper ? rc : -rc});
      }
    }
    if (++counter_ > blockSize_) {
      if (!candidates.empty()) {
        start_ = position;
        return;
      }
      counter_ = 0;
    }
    if (++position == arcCount_) position = 0;
  }
}

NetworkSimplex::Status NetworkSimplex::pivotLoop(Callback* callback) {
  if (!problem_.invalidArcs_.empty() || std::fabs(problem_.totalDemand_) > kTolerance) {
    status_ = Status::Infeasible;
    hasResult_ = true;
    return status_;
  }
  auto rule = std::make_unique<BlockSearch>(*this);
  augmentations_ = 0;
  const auto finish = [this](Status status) {
    status_ = status;
    hasResult_ = true;
    return status;
  };
  // A throwing callback leaves a valid but unfinished tree: record it as
  // interrupted so that the next run re-optimises instead of serving a cache.
  try {
    CostPair violation;
    for (uint32_t index : firstArcs_) {
      const ArcId arc{ArcKind::Regular, index};
      if (index >= problem_.arcCount() || !eligible(arc, violation)) continue;
      pivot(arc);
      if (callback != nullptr && callback->onPivot()) return finish(Status::Interrupted);
    }
    for (;;) {
      rule->findCandidates(candidates_);
      if (candidates_.empty()) break;
      // One pivot per block, on the largest violation (the first of equals):
      // the block's other candidates are priced again with new potentials.
      const Candidate* best = &candidates_.front();
      for (const Candidate& candidate : candidates_) {
        if ((candidate.violation - best->violation).positive()) best = &candidate;
      }
      pivot(best->arc);
      if (callback != nullptr && callback->onPivot()) return finish(Status::Interrupted);
    }
  } catch (...) {
    finish(Status::Interrupted);
    throw;
  }
  for (int k = 0; k < 2; ++k) {
    for (double f : flowArt_[k]) {
      if (f > kTolerance) return finish(Status::Infeasible);
    }
  }
  return finish(Status::Optimal);
}

// ---------------------------------------------------------------- pivots

void NetworkSimplex::pivot(ArcId entering) {
  Cycle cycle;
  cycle.entering = entering;
  const bool increase = arcState(entering) == kAtLower;
  const uint32_t tail = tailNode(entering);
  const uint32_t head = headNode(entering);
  cycle.first = increase ? head : tail;
  cycle.second = increase ? tail : head;
  findApex(cycle);
  findLeavingArc(cycle);
  if (cycle.delta != 0.0) augment(cycle);

  if (cycle.leavingNode == kNoNode) {  // the entering arc blocks itself
    stateRef(entering) = increase ? kAtUpper : kAtLower;
    flowRef(entering) = increase ? capacity(entering) : 0.0;
    return;
  }
  flowRef(entering) += increase ? cycle.delta : -cycle.delta;
  const ArcId leaving = treeArc_[cycle.leavingNode];
  const uint32_t c = cycle.leavingOnFirst ? cycle.first : cycle.second;
  const uint32_t d = cycle.leavingOnFirst ? cycle.second : cycle.first;
  const CostPair rc = reducedCost(entering);
  changeTree(cycle.leavingNode, c, d, entering, cycle.apex);
  stateRef(entering) = kInTree;
  stateRef(leaving) = cycle.leavingAtUpper ? kAtUpper : kAtLower;
  const CostPair shift = tail == c ? -rc : rc;
  if (shift.m != 0 || shift.value != 0.0) updatePotentials(c, shift);
}

void NetworkSimplex::findApex(Cycle& cycle) const {
  uint32_t u = cycle.first;
  uint32_t v = cycle.second;
  while (u != v) {
    if (size_[u] < size_[v]) {
      u = parent_[u];
    } else {
      v = parent_[v];
    }
  }
  cycle.apex = u;
}

void NetworkSimplex::findLeavingArc(Cycle& cycle) const {
  cycle.delta = capacity(cycle.entering);
  for (uint32_t w = cycle.first; w != cycle.apex; w = parent_[w]) {
    const ArcId a = treeArc_[w];
    const double residual = up_[w] ? capacity(a) - arcFlow(a) : arcFlow(a);
    if (residual <= cycle.delta) {  // ties: the later arc on the cycle wins
      cycle.delta = residual;
      cycle.leavingNode = w;
      cycle.leavingOnFirst = true;
      cycle.leavingAtUpper = up_[w];
    }
  }
  for (uint32_t w = cycle.second; w != cycle.apex; w = parent_[w]) {
    const ArcId a = treeArc_[w];
    const double residual = up_[w] ? arcFlow(a) : capacity(a) - arcFlow(a);
    if (residual < cycle.delta) {
      cycle.delta = residual;
      cycle.leavingNode = w;
      cycle.leavingOnFirst = false;
      cycle.leavingAtUpper = !up_[w];
    }
  }
}

void NetworkSimplex::augment(const Cycle& cycle) {
  const double delta = cycle.delta;
  for (uint32_t w = cycle.first; w != cycle.apex; w = parent_[w]) {
    flowRef(treeArc_[w]) += up_[w] ? delta : -delta;
  }
  for (uint32_t w = cycle.second; w != cycle.apex; w = parent_[w]) {
    flowRef(treeArc_[w]) += up_[w] ? -delta : delta;
  }
  ++augmentations_;
}

// Adds `shift` to the potentials of c's subtree, or subtracts it from every
// other node when that side is smaller; reduced costs only see differences.
void NetworkSimplex::updatePotentials(uint32_t c, CostPair shift) {
  const auto treeNodes = static_cast<int64_t>(parent_.size());
  const uint32_t end = next_[last_[c]];
  if (2 * size_[c] > treeNodes) {
    const CostPair negated = -shift;
    uint32_t x = 0;
    do {
      if (x == c) {
        x = end;  // the thread may close at the root here
        continue;
      }
      potential_[x] = potential_[x] + negated;
      x = next_[x];
    } while (x != 0);
  } else {
    for (uint32_t x = c; x != end; x = next_[x]) potential_[x] = potential_[x] + shift;
  }
}

// ---------------------------------------------------------------- tree edits

// The leaving arc is v's tree arc and v lies on the path from c to the apex:
// the path from c to v (the stem) is reversed, each stem node taking its old
// parent as child, and c is hung under d by e. The thread is spliced so that
// the moved subtree follows d; the cost is the stem, the moved subtree's
// boundary and the two paths up to the apex, never the whole tree.
void NetworkSimplex::changeTree(uint32_t v, uint32_t c, uint32_t d, ArcId e, uint32_t apex) {
  const uint32_t oldPrev = prev_[v];
  const int64_t oldSize = size_[v];
  const uint32_t oldLast = last_[v];
  const uint32_t vParent = parent_[v];
  const bool cUp = headNode(e) == d;

  if (c == v) {
    parent_[c] = d;
    treeArc_[c] = e;
    up_[c] = cUp;
    if (next_[d] != v) {
      uint32_t after = next_[oldLast];
      next_[oldPrev] = after;
      prev_[after] = oldPrev;
      after = next_[d];
      next_[d] = v;
      prev_[v] = d;
      next_[oldLast] = after;
      prev_[after] = oldLast;
    }
  } else {
    // When d precedes v in the thread, the apex is v's parent.
    const uint32_t threadContinue = oldPrev == d ? next_[oldLast] : next_[d];
    uint32_t stem = c;
    uint32_t parentStem = d;
    uint32_t last = last_[c];
    uint32_t after = next_[last];
    next_[d] = c;
    dirty_.clear();
    dirty_.push_back(d);
    while (stem != v) {
      const uint32_t nextStem = parent_[stem];
      next_[last] = nextStem;
      dirty_.push_back(last);
      // Cut the subtree of stem out of the thread.
      const uint32_t before = prev_[stem];
      next_[before] = after;
      prev_[after] = before;
      parent_[stem] = parentStem;
      parentStem = stem;
      stem = nextStem;
      last = last_[stem] == last_[parentStem] ? prev_[parentStem] : last_[stem];
      after = next_[last];
    }
    parent_[v] = parentStem;
    next_[last] = threadContinue;
    prev_[threadContinue] = last;
    last_[v] = last;
    if (oldPrev != d) {
      next_[oldPrev] = after;
      prev_[after] = oldPrev;
    }
    for (const uint32_t u : dirty_) prev_[next_[u]] = u;

    // Stem nodes from v down to c take over their old children's arcs.
    int64_t count = 0;
    const uint32_t lastOfV = last_[v];
    for (uint32_t u = v, p = parent_[u]; u != c; u = p, p = parent_[u]) {
      treeArc_[u] = treeArc_[p];
      up_[u] = !up_[p];
      count += size_[u] - size_[p];
      size_[u] = count;
      last_[p] = lastOfV;
    }
    treeArc_[c] = e;
    up_[c] = cUp;
    size_[c] = oldSize;
  }

  // Lasts on the paths from d and from v's old parent towards the root.
  const uint32_t upLimit = last_[apex] == d ? apex : kNoNode;
  const uint32_t lastOfMoved = last_[v];
  for (uint32_t u = d; u != kNoNode && last_[u] == d; u = parent_[u]) last_[u] = lastOfMoved;
  if (apex != oldPrev && d != oldPrev) {
    for (uint32_t u = vParent; u != upLimit && last_[u] == oldLast; u = parent_[u]) last_[u] = oldPrev;
  } else if (lastOfMoved != oldLast) {
    for (uint32_t u = vParent; u != upLimit && last_[u] == oldLast; u = parent_[u]) last_[u] = lastOfMoved;
  }

  for (uint32_t u = d; u != apex; u = parent_[u]) size_[u] += oldSize;
  for (uint32_t u = vParent; u != apex; u = parent_[u]) size_[u] -= oldSize;
}

// Re-hanging under the root during a repair: detachSubtree and attachSubtree
// move a subtree to the end of the thread, behind the repair's backward walk.
// Cuts v's subtree out of the thread (it keeps its own thread, open at both
// ends). Sizes change only strictly below the apex, under which the subtree
// is hung again within the same pivot.
void NetworkSimplex::detachSubtree(uint32_t v, uint32_t apex) {
  const uint32_t oldParent = parent_[v];
  const uint32_t lastV = last_[v];
  const uint32_t before = prev_[v];
  const uint32_t after = next_[lastV];
  next_[before] = after;
  if (after != kNoNode) prev_[after] = before;
  prev_[v] = kNoNode;
  next_[lastV] = kNoNode;
  treeArc_[v] = ArcId{};
  parent_[v] = kNoNode;

  bool belowApex = true;
  bool fixLast = true;
  for (uint32_t x = oldParent; x != kNoNode && (belowApex || fixLast); x = parent_[x]) {
    if (x == apex) belowApex = false;
    if (belowApex) size_[x] -= size_[v];
    if (fixLast && last_[x] == lastV) {
      last_[x] = before;
    } else {
      fixLast = false;
    }
  }
}

void NetworkSimplex::attachSubtree(uint32_t x, uint32_t p, ArcId arc, bool up, uint32_t apex) {
  treeArc_[x] = arc;
  parent_[x] = p;
  up_[x] = up;
  const uint32_t oldLast = last_[p];
  const uint32_t after = next_[oldLast];
  const uint32_t lastX = last_[x];
  next_[oldLast] = x;
  prev_[x] = oldLast;
  next_[lastX] = after;
  if (after != kNoNode) prev_[after] = lastX;

  bool belowApex = true;
  bool fixLast = true;
  for (uint32_t y = p; y != kNoNode && (belowApex || fixLast); y = parent_[y]) {
    if (y == apex) belowApex = false;
    if (belowApex) size_[y] += size_[x];
    if (fixLast && last_[y] == oldLast) {
      last_[y] = lastX;
    } else {
      fixLast = false;
    }
  }
}

// ---------------------------------------------------------------- self-check

bool NetworkSimplex::treeConsistent() const {
  const std::size_t count = parent_.size();
  const std::size_t n = problem_.nodeCount();
  if (count != n + 1 || parent_[0] != kNoNode) return false;

  // The thread visits every node once, each after its parent, and closes at
  // the root.
  std::vector<std::size_t> position(count, count);
  std::vector<uint32_t> order;
  uint32_t x = 0;
  do {
    const uint32_t following = next_[x];
    if (following >= count || prev_[following] != x) return false;
    if (x != 0 && (position[x] != count || parent_[x] >= count || position[parent_[x]] == count)) return false;
    position[x] = order.size();
    order.push_back(x);
    x = following;
  } while (x != 0 && order.size() <= count);
  if (order.size() != count) return false;

  // Sizes from the parent links; subtrees are contiguous runs of the thread.
  std::vector<int64_t> sizes(count, 1);
  for (std::size_t k = count; k-- > 1;) sizes[parent_[order[k]]] += sizes[order[k]];
  for (uint32_t x = 0; x < count; ++x) {
    const std::size_t end = position[x] + static_cast<std::size_t>(sizes[x]);
    if (sizes[x] != size_[x] || end > count || last_[x] != order[end - 1]) return false;
    if (x != 0 && end > position[parent_[x]] + static_cast<std::size_t>(sizes[parent_[x]])) return false;
  }

  // Tree arcs join each node to its parent, are in the tree and price at zero.
  std::size_t inTree = 0;
  for (uint32_t x = 1; x < count; ++x) {
    const ArcId a = treeArc_[x];
    if (a.kind == ArcKind::None || arcState(a) != kInTree) return false;
    const uint32_t from = up_[x] ? x : parent_[x];
    const uint32_t to = up_[x] ? parent_[x] : x;
    const CostPair rc = reducedCost(a);
    if (tailNode(a) != from || headNode(a) != to || rc.positive() || rc.negative()) return false;
  }

  // Flows within bounds, at the bound their state names, and conserved.
  const double tolerance = kTolerance * (1.0 + problem_.totalAbsDemand_ + problem_.totalCapacity_);
  std::vector<double> net(count, 0.0);
  const auto checkArc = [&](ArcId a) {
    const double f = arcFlow(a);
    const double cap = capacity(a);
    const int32_t state = arcState(a);
    if (state == kInTree) ++inTree;
    if (f < -tolerance || f > cap + tolerance) return false;
    if (state == kAtLower && std::fabs(f) > tolerance) return false;
    if (state == kAtUpper && std::fabs(f - cap) > tolerance) return false;
    net[headNode(a)] += f;
    net[tailNode(a)] -= f;
    return true;
  };
  for (uint32_t a = 0; a < problem_.arcCount(); ++a) {
    if (!checkArc({ArcKind::Regular, a})) return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!checkArc({ArcKind::ToRoot, i}) || !checkArc({ArcKind::FromRoot, i})) return false;
  }
  if (inTree != n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (std::fabs(net[i + 1] - problem_.balance_[i]) > tolerance) return false;
  }
  return true;
}

}  // namespace vorlan
