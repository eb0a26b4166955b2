/*
 * Tightens the root of the search in three passes over the precedence network of a model: start
 * minima from the energy that ancestors must spend on shared resources, interval lengths from
 * longest paths, and new end-to-start arcs between present intervals that may not overlap. The
 * passes share no data but the model, its variable bounds and the network's arcs, so a pass that
 * returns early does not stop the next. The length pass comes before any arc is added. Arcs added
 * by the last pass are propagated at its end once it has oriented a pair, and a failure there is
 * recorded as the model's conflict.
 */
#include "scheduling/constraints/networks/SRootCt.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "scheduling/constraints/disjunctive/SCtOverlapIndex.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjNetPair.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

namespace vorlan {

namespace root_ct {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// A capacity at least this large does not count energy.
constexpr std::int64_t kUnboundedCapacity = kInt64Max - 1;

// Addition can overflow only when both operands have the same sign, so the sign of b alone picks
// the end of the range to clamp to.
inline std::int64_t addSat(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kInt64Max : kInt64Min;
  return r;
}

// An overflowing product is never zero, so comparing the signs of the operands is enough to pick
// the clamp.
inline std::int64_t mulSat(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kInt64Min : kInt64Max;
  return r;
}

// Derives a second, coarser resource from a cumulative one: small weights and a small capacity
// that any feasible schedule also respects. With capacity 10 and heights 8, 5, 4, 1, the first
// three sum to 17 but 5+4+1 does not exceed 10, so k is 3; 8 conflicts even with 4 and weighs 2, 5
// and 4 weigh 1 each, the last 0, and the new capacity is 2. On false, newCapacity is left
// untouched and weights must not be used.
bool computeCliqueWeights(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights,
                          std::int64_t capacity, std::vector<std::int64_t>& weights, std::int64_t& newCapacity) {
  const std::size_t n = heights.size();
  if (n < 2 || lengths.size() != n) return false;
  weights.assign(n, 0);
  if (n == 2) {
    // Two tasks give a useful result only if they cannot run together; they then form a plain
    // disjunction of capacity 1.
    if (addSat(heights[0], heights[1]) <= capacity) return false;
    weights[0] = 1;
    weights[1] = 1;
    newCapacity = 1;
    return true;
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Sorts positions rather than heights, so that the weights can be written back in the caller's
  // operand order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return heights[a] > heights[b]; });
  auto h = [&](std::size_t rank) { return heights[order[rank]]; };
  auto exceedsThree = [&](std::size_t a, std::size_t b, std::size_t c) {
    return addSat(addSat(h(a), h(b)), h(c)) > capacity;
  };
  // If even the three tallest fit together, no three tasks exceed the capacity and there is
  // nothing to derive.
  if (!exceedsThree(0, 1, 2)) return false;
  // The k tallest tasks: any three of them exceed the capacity as soon as
  // the three shortest of them do, so at most two of them run together.
  std::size_t k = 3;
  while (k < n && exceedsThree(k - 2, k - 1, k)) ++k;
  const std::int64_t shortest = h(k - 1);
  const std::int64_t secondShortest = h(k - 2);
  for (std::size_t rank = 0; rank < k; ++rank) {
    // A task that exceeds the capacity with every other weighed task runs
    // alone among them and may weigh the whole capacity.
    const std::int64_t partner = rank == k - 1 ? secondShortest : shortest;
    // The shortest weighed task cannot be its own partner, so it is tested against the second
    // shortest; every other rank is tested against the shortest, its easiest companion.
    weights[order[rank]] = addSat(h(rank), partner) > capacity ? 2 : 1;
  }
  newCapacity = 2;
  return true;
}

// The intervals reachable from `from` in the graph, each once, in the
// order of a breadth-first walk.
void descendants(const std::vector<std::vector<std::uint32_t>>& successors, std::uint32_t from,
                 std::vector<std::uint8_t>& seen, std::vector<std::uint32_t>& out) {
  out.clear();
  std::size_t head = 0;
  for (std::uint32_t s : successors[from]) {
    if (seen[s] == 0) {
      seen[s] = 1;
      out.push_back(s);
    }
  }
  while (head < out.size()) {
    const std::uint32_t v = out[head++];
    for (std::uint32_t s : successors[v]) {
      if (seen[s] == 0) {
        seen[s] = 1;
        out.push_back(s);
      }
    }
  }
  // Clearing only the entries that were set lets one array serve every walk without a full reset.
  for (std::uint32_t v : out) seen[v] = 0;
}

// Sparse energy rows: (column, energy), ascending columns.
using EnergyRow = std::vector<std::pair<std::uint32_t, std::int64_t>>;

// Relies on columns being filled in ascending order, so only the last entry can match. An interval
// listed twice in one constraint keeps the energy set last, not the sum.
void setEnergy(EnergyRow& row, std::uint32_t column, std::int64_t energy) {
  if (!row.empty() && row.back().first == column) {
    row.back().second = energy;
  } else {
    row.emplace_back(column, energy);
  }
}

// Whether the index forbids a and b to overlap. A pair of the disjunction
// network binds only while its order variable may not say "overlapping":
// a reified pair that can be switched off forbids nothing yet.
bool forbidsOverlap(const SModel& model, const SCtOverlapIndex& index, const SIntervalVar& a, const SIntervalVar& b) {
  if (index.canOverlap(a, b)) return false;
  // For any other kind of index the answer of canOverlap is final; only pairwise disjunctions need
  // their order variable checked.
  if (dynamic_cast<const SCtOverlapIndexManager::SPairwiseDisjointCtOverlapIndex*>(&index) == nullptr) return true;
  const SDisjNet& net = *model.disjNet;
  const std::vector<std::uint32_t>& la = net.pairsOfInterval[index.positionOf(a.intervalIndex)];
  const std::vector<std::uint32_t>& lb = net.pairsOfInterval[index.positionOf(b.intervalIndex)];
  std::size_t i = 0;
  std::size_t j = 0;
  // Both lists hold pair numbers in ascending order, so a merge finds the pairs that contain a and
  // b alike. One binding pair is enough, and a pair without an order variable always binds.
  while (i < la.size() && j < lb.size()) {
    if (la[i] < lb[j]) {
      ++i;
    } else if (lb[j] < la[i]) {
      ++j;
    } else {
      const SIntegerVar* order = net.pairs[la[i]].orderVar;
      if (order == nullptr || (order->isPresent() && order->getMin() >= 1)) return true;
      ++i;
      ++j;
    }
  }
  return false;
}

}  // namespace root_ct

SRootCt::SRootCt(SModel& owner) noexcept : SConstraint(owner) {
  clearFlag(static_cast<std::uint8_t>(0x01 | 0x02));
}

std::string SRootCt::print(bool /*verbose*/) const { return {}; }

// The results are dropped on purpose of control flow: they tell whether a pass did its work or
// gave up early, not whether the model is still feasible.
void SRootCt::initialPropagation() {
  ++runs;
  (void)propagateEnergeticPrecedences();
  (void)propagateLengths();
  (void)orientNonOverlaps();
}

// Computes, for each interval, a start minimum from its ancestors: at the moment the earliest
// remaining ancestor can start, the energy of all remaining ancestors still has to fit before the
// interval. Ancestors are retired one by one in order of their estimates, and each retirement
// gives a new bound. Bounds are written to the variables only at the very end.
bool SRootCt::propagateEnergeticPrecedences() {
  using root_ct::EnergyRow;
  SModel& m = *model;
  const std::size_t n = m.intervalVars.size();
  if (n > kEnergeticIntervalLimit || m.precNet == nullptr) return false;
  // Each disjunctive takes one column; each cumulative takes two, one for its real energy and one
  // for the clique weights.
  const std::size_t columnCount = m.disjoints.size() + 2 * m.intervalCumuls.size();
  if (columnCount == 0) return false;

  std::vector<SIntervalVar*> firsts;
  std::vector<SIntervalVar*> seconds;
  m.precNet->collectEndStartPairs(firsts, seconds);
  // With fewer than two pairs no interval has two ancestors, so there are no energies to add up.
  if (firsts.size() < 2) return false;

  // Arc a -> b when b's presence implies a's: b cannot run without a
  // spending its energy first.
  std::vector<std::vector<std::uint32_t>> successors(n);
  std::vector<std::uint32_t> inDegree(n, 0);
  for (std::size_t p = 0; p < firsts.size(); ++p) {
    SIntervalVar* a = firsts[p];
    SIntervalVar* b = seconds[p];
    if (!SIntervalVar::presenceImplies(*b, *a)) continue;
    // The same pair may be linked by several arcs; it is then listed and counted several times,
    // which stays consistent because the sort below takes off one count per listed arc.
    successors[a->intervalIndex].push_back(b->intervalIndex);
    ++inDegree[b->intervalIndex];
  }
  {
    // Topological sort used only as a cycle test. On a cycle, intervals would be each other's
    // ancestors and never become ready in the queue further down, so the pass gives up.
    std::vector<std::uint32_t> stack;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (inDegree[i] == 0) stack.push_back(i);
    }
    std::size_t ordered = 0;
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      ++ordered;
      for (std::uint32_t s : successors[v]) {
        if (--inDegree[s] == 0) stack.push_back(s);
      }
    }
    if (ordered != n) return false;
  }

  // Energies and capacities, column by column.
  std::vector<EnergyRow> energy(n);
  std::vector<std::int64_t> capacity(columnCount, 0);
  std::uint32_t column = 0;
  for (SConstraint* c : m.disjoints) {
    const auto* d = static_cast<const SDisjointBaseCt*>(c);
    for (SIntervalVar* x : d->intervals) {
      if (x->isAbsent()) continue;
      root_ct::setEnergy(energy[x->intervalIndex], column, x->domain.lengthMin);
    }
    capacity[column] = 1;
    ++column;
  }
  for (SConstraint* c : m.intervalCumuls) {
    const auto* f = static_cast<const SFunctionPositiveIntervalCumulExpr*>(c);
    const std::size_t operands = f->intervals.size();
    std::vector<std::int64_t> lengths(operands, 0);
    std::vector<std::int64_t> heights(operands, 0);
    std::vector<std::uint8_t> passed(operands, 0);
    // The window from the earliest start to the latest end of the counted operands. It stays
    // inverted when no operand counts.
    std::int64_t u = root_ct::kInt64Max;
    std::int64_t v = root_ct::kInt64Min;
    for (std::size_t i = 0; i < operands; ++i) {
      SIntervalVar* x = f->intervals[i];
      SIntegerVar* y = f->heights[i];
      // An operand counts only if its height is present whenever the interval is; otherwise its
      // height minimum promises no energy. Skipped operands keep length and height 0.
      if (x->isAbsent() || !SIntervalVar::presenceImplies(*x, *y)) continue;
      passed[i] = 1;
      lengths[i] = x->domain.lengthMin;
      heights[i] = y->getMin();
      root_ct::setEnergy(energy[x->intervalIndex], column, root_ct::mulSat(lengths[i], heights[i]));
      u = std::min(u, x->domain.startMin);
      v = std::max(v, x->domain.endMax);
    }
    // The largest upper level inside the window bounds what can be spent per time unit. With an
    // inverted window the column is treated as unbounded.
    capacity[column] = u < v ? f->result->upper.maxOver(u, v) : root_ct::kInt64Max;
    std::vector<std::int64_t> weights;
    std::int64_t cliqueCapacity = 0;
    if (root_ct::computeCliqueWeights(lengths, heights, capacity[column], weights, cliqueCapacity)) {
      for (std::size_t i = 0; i < operands; ++i) {
        if (passed[i] == 0) continue;
        root_ct::setEnergy(energy[f->intervals[i]->intervalIndex], column + 1,
                           root_ct::mulSat(lengths[i], weights[i]));
      }
      capacity[column + 1] = cliqueCapacity;
    } else {
      // No clique was found, so the second column holds no energy; it just repeats the first
      // capacity.
      capacity[column + 1] = capacity[column];
    }
    column += 2;
  }
  // Zero energies count for nothing.
  for (EnergyRow& row : energy) {
    row.erase(std::remove_if(row.begin(), row.end(), [](const auto& e) { return e.second == 0; }), row.end());
  }

  // Reachable sets, and the energy every interval's ancestors spend before
  // it starts (dense per interval over the columns its ancestors use).
  std::vector<std::vector<std::uint32_t>> reach(n);
  // Counts all ancestors, not only direct predecessors, because the reachable sets are transitive.
  // An interval becomes ready when its count falls to zero.
  std::vector<std::uint32_t> ancestorsLeft(n, 0);
  std::vector<EnergyRow> acc(n);
  {
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::vector<std::int64_t>> dense;
    for (std::uint32_t i = 0; i < n; ++i) {
      root_ct::descendants(successors, i, seen, reach[i]);
      for (std::uint32_t j : reach[i]) ++ancestorsLeft[j];
    }
    // acc[j]: the sums of the ancestors' rows, merged column by column.
    std::vector<std::int64_t> sum(columnCount, 0);
    std::vector<std::uint8_t> used(columnCount, 0);
    std::vector<std::uint32_t> usedList;
    std::vector<std::vector<std::uint32_t>> ancestors(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j : reach[i]) ancestors[j].push_back(i);
    }
    // The scratch arrays are shared by all intervals, so only the touched columns are reset.
    // Sorting the columns keeps each accumulated row ascending, which the merge in the main loop
    // needs.
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t i : ancestors[j]) {
        for (const auto& [r, e] : energy[i]) {
          if (used[r] == 0) {
            used[r] = 1;
            usedList.push_back(r);
          }
          sum[r] = root_ct::addSat(sum[r], e);
        }
      }
      std::sort(usedList.begin(), usedList.end());
      for (std::uint32_t r : usedList) {
        acc[j].emplace_back(r, sum[r]);
        sum[r] = 0;
        used[r] = 0;
      }
      usedList.clear();
    }
  }

  bool someCapacity = false;
  for (std::int64_t cap : capacity) someCapacity = someCapacity || cap != 0;

  std::vector<std::int64_t> est(n);
  using Entry = std::pair<std::int64_t, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (std::uint32_t i = 0; i < n; ++i) {
    const SIntervalVar* x = m.intervalVars[i];
    // Absent intervals take part in no collected pair, so this very low estimate reaches no other
    // interval.
    est[i] = x->isAbsent() ? root_ct::kInt64Min + 2 : x->domain.startMin;
    if (ancestorsLeft[i] == 0) queue.emplace(est[i], i);
  }
  // The ready interval with the smallest estimate is retired first. Any ancestor not yet retired
  // is either in the queue with an estimate no smaller, or waits behind one that is, so the
  // remaining energy cannot be spent before est[i].
  while (!queue.empty()) {
    const std::uint32_t i = queue.top().second;
    queue.pop();
    const EnergyRow& own = energy[i];
    for (std::uint32_t j : reach[i]) {
      std::int64_t value = est[j];
      // A column without energy still bounds j by est[i] once it has a
      // capacity: only columns holding energy are visited one by one.
      if (someCapacity) value = std::max(value, est[i]);
      EnergyRow& row = acc[j];
      std::size_t k = 0;
      for (auto& [r, a] : row) {
        const std::int64_t cap = capacity[r];
        if (a > 0) {
          if (cap == 0) {
            // Positive energy on a resource without capacity can never be spent, so the start is
            // pushed to the far end of the range.
            value = root_ct::kInt64Max - 1;
          } else if (cap >= root_ct::kUnboundedCapacity) {
            // Capacity sets no rate here, but positive energy still needs a positive length, hence
            // at least one time unit.
            value = std::max(value, root_ct::addSat(est[i], 1));
          } else if (cap > 0) {
            // Rounds the duration up: with est[i] = 10, remaining energy 7 and capacity 2, the
            // bound is 10 + (7 + 1) / 2 = 14.
            value = std::max(value, root_ct::addSat(est[i], root_ct::addSat(a, cap - 1) / cap));
          }
        }
        // Take i's own energy off the column (rows ascend by column).
        while (k < own.size() && own[k].first < r) ++k;
        // Done after the bound is taken, because i's own energy is also spent from est[i] on;
        // later ancestors must no longer count it.
        if (k < own.size() && own[k].first == r) a = root_ct::addSat(a, -own[k].second);
      }
      est[j] = std::max(est[j], value);
      // The last ancestor is gone, so est[j] is final and may serve as a key in the queue, whose
      // entries are never updated.
      if (--ancestorsLeft[j] == 0) queue.emplace(est[j], j);
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) (void)m.intervalVars[i]->setStartMin(est[i]);
  return true;
}

// Narrows lengths by longest paths between the two ends of an interval. The work is metered by the
// network's own counter; a stop or an exhausted budget ends the loop early, keeps the bounds
// already set and still returns true.
bool SRootCt::propagateLengths() {
  SModel& m = *model;
  if (m.precNet == nullptr || m.precNetPathLimit != 0 || m.initLengthPropBudget == 0) return false;
  SPrecNet& net = *m.precNet;
  // The counter is cumulative, so the budget is added to its present value, saturating for very
  // large budgets.
  const std::int64_t limit = root_ct::addSat(net.network.workDone(), m.initLengthPropBudget);
  std::vector<SIntervalVar*> candidates;
  for (SIntervalVar* x : m.intervalVars) {
    if (x->startNode == nullptr || x->endNode == nullptr || x->isAbsent()) continue;
    // Presumably one arc on each side is the interval's own length arc; a different path from
    // start to end needs a second arc at both nodes.
    if (x->startNode->outArcs().size() >= 2 && x->endNode->inArcs().size() >= 2) candidates.push_back(x);
  }
  if (candidates.size() > kLengthCandidateLimit) return false;
  std::vector<std::int64_t> distances;
  for (SIntervalVar* x : candidates) {
    if (m.stopRequested.load(std::memory_order_relaxed) != 0) break;
    net.distancesFrom(*x->startNode, distances);
    (void)x->setLengthMin(distances[x->endNode->index()]);
    if (net.network.workDone() > limit) break;
    // A path from end back to start of length -8 says start >= end - 8, so the length is at most
    // 8. The test below also keeps the most negative value from being negated, which would
    // overflow.
    net.distancesFrom(*x->endNode, distances);
    const std::int64_t back = distances[x->startNode->index()];
    // An unreached start (the most negative value) leaves the maximum.
    (void)x->setLengthMax(back <= root_ct::kInt64Min + 1 ? root_ct::kInt64Max : -back);
    if (net.network.workDone() > limit) break;
  }
  return true;
}

// Writes the ranking already decided in list variables into the network. With A, B, C ranked and
// D, E not yet ranked, it adds A-B, B-C, C-D and C-E; the rest follows by transitivity. The caller
// must have checked that the network exists.
void SRootCt::chainRankedIntervals() {
  SModel& m = *model;
  SPrecNet& net = *m.precNet;
  auto link = [&](SPrecNetArc* arc, const SIntervalVar* from, const SIntervalVar* to) {
    const std::uint32_t index = net.network.addArc(from->endNode->index(), to->startNode->index(), arc);
    net.network.noteArcChanged(index);
  };
  for (SConstraint* c : m.disjoints) {
    const auto* d = static_cast<const SDisjointBaseCt*>(c);
    if (d->list == nullptr) continue;
    const BlockPartition& blocks = d->list->domain.blocks;
    const std::uint32_t headStart = blocks.blockStart(SListDomain::kHead);
    const std::uint32_t headEnd = blocks.blockEnd(SListDomain::kHead);
    // Lists with fewer than two ranked intervals get no arcs at all, not even towards the unranked
    // ones.
    if (headEnd - headStart < 2) continue;
    auto intervalAt = [&](std::uint32_t position) { return d->intervals[blocks.elements[position]]; };
    for (std::uint32_t p = headStart; p + 1 < headEnd; ++p) {
      link(net.addFullListedArc(0), intervalAt(p), intervalAt(p + 1));
    }
    const SIntervalVar* last = intervalAt(headEnd - 1);
    // One loop covers the blocks from candidates to rest, so it depends on their layout in the
    // partition.
    for (std::uint32_t p = blocks.blockStart(SListDomain::kCandidates); p < blocks.blockEnd(SListDomain::kRest); ++p) {
      link(net.addOnTargetListedArc(), last, intervalAt(p));
    }
  }
}

// Orders pairs of present intervals that may not overlap when one of the two orders is already
// impossible. The scan compares every indexed interval with every other, hence the limit on their
// number, which is tested before the graph is changed.
bool SRootCt::orientNonOverlaps() {
  SModel& m = *model;
  if (m.precNet == nullptr) return false;
  SCtOverlapIndexManager table;
  table.build(m);
  const std::vector<std::uint32_t> indexed = table.indexedIntervals();
  if (static_cast<std::int64_t>(indexed.size()) > m.rootNonOverlap) return false;
  // Comes before the scan, so that the ranked chains are in the graph when its distances are
  // computed.
  chainRankedIntervals();

  SPrecNet& net = *m.precNet;
  std::vector<std::pair<SIntervalVar*, SIntervalVar*>> pairs;
  std::vector<std::int64_t> fromStart;
  std::vector<std::int64_t> fromEnd;
  for (std::uint32_t ii : indexed) {
    if (m.stopRequested.load(std::memory_order_relaxed) != 0) break;
    SIntervalVar* i = m.intervalVars[ii];
    // Both intervals must be present: only then does forbidding the overlap force one of them to
    // come first.
    if (!i->isPresent() || i->startNode == nullptr || i->endNode == nullptr) continue;
    net.distancesFrom(*i->startNode, fromStart);
    net.distancesFrom(*i->endNode, fromEnd);
    const std::vector<std::uint32_t>& idsOfI = table.idsByInterval[ii];
    for (std::uint32_t wi : indexed) {
      if (wi == ii) continue;
      SIntervalVar* w = m.intervalVars[wi];
      if (!w->isPresent() || w->startNode == nullptr || w->endNode == nullptr) continue;
      // w surely ends after i starts, and is not already known to start
      // after i ends: w cannot come first, so it comes after.
      if (fromStart[w->endNode->index()] <= 0 || fromEnd[w->startNode->index()] >= 0) continue;
      const std::vector<std::uint32_t>& idsOfW = table.idsByInterval[wi];
      std::size_t a = 0;
      std::size_t b = 0;
      // The id lists ascend, so a merge finds the indices covering both intervals. The first one
      // that forbids overlap settles the pair, which is then recorded once for this direction.
      while (a < idsOfI.size() && b < idsOfW.size()) {
        if (idsOfI[a] < idsOfW[b]) {
          ++a;
        } else if (idsOfW[b] < idsOfI[a]) {
          ++b;
        } else {
          if (root_ct::forbidsOverlap(m, *table.indices[idsOfI[a]], *i, *w)) {
            pairs.emplace_back(i, w);
            break;
          }
          ++a;
          ++b;
        }
      }
    }
  }
  // All arcs after the scan, so that no distance of the scan saw them.
  for (const auto& [i, w] : pairs) {
    // If neither interval can come first, the scan has recorded both directions, and the two arcs
    // contradict each other.
    const std::uint32_t index = net.network.addArc(i->endNode->index(), w->startNode->index(), net.addFullListedArc(0));
    net.network.noteArcChanged(index);
  }
  // A failed propagation must leave a conflict behind, but one that is already recorded is kept.
  if (!pairs.empty() && !net.network.propagate() && m.conflict == nullptr) m.conflict = m.absentInteger;
  return true;
}

}  // namespace vorlan
