// The resource rows of the energy LP: one row per disjunctive resource, the
// energy rows of the cumulative resources (with and without an energy cut,
// on the plain and on the transformed capacity) and the clique row.
//
// Each row reads "the resource is busy from its earliest start through the
// work of its tasks, and the makespan follows after the least tail". Only
// intervals whose end bounds the makespan take part: the row of a subset of
// a resource's tasks still holds, a task that may end after the makespan
// would not. When no task of a row is known present, its constant part only
// holds if one of them is: a resource-used column z >= x_i carries it, so
// the row costs nothing when all are absent.
//
// The cumulative row compares, over [s0, C), the capacity K (C - s0) with
// the energy of the tasks and the idle energy: the capacity that even all
// tasks whose windows cover a time cannot use before the latest certain end
// (Baptiste, Le Pape and Nuijten, "Constraint-Based Scheduling", 2001, for
// the energetic reasoning behind it). An energy cut at time T counts, of
// the tasks that may start before T, only the part that must run after T.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "algorithms/MaxWeightClique.h"
#include "core/SkipList.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/energylp/SEnergyLp.h"
#include "scheduling/energylp/SEnergyLpNumbers.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

namespace vorlan {

namespace energy_lp_rows {

// The clique search's budget of search nodes.
constexpr std::int32_t kCliqueBudget = 20000;

// One pulse of a cumulative resource that takes part in its rows.
struct Pulse {
  SIntervalVar* interval;
  std::int64_t height;
};

// The pulses of a cumul function that take part: interval not absent,
// height present with a minimum of at least 1.
std::vector<Pulse> takingPart(const SFunctionPositiveIntervalCumulExpr& cumul) {
  std::vector<Pulse> pulses;
  for (std::size_t i = 0; i < cumul.intervals.size() && i < cumul.heights.size(); ++i) {
    SIntervalVar* x = cumul.intervals[i];
    const SIntegerVar* h = cumul.heights[i];
    if (x->isAbsent() || !h->isPresent() || h->getMin() < 1) continue;
    pulses.push_back({x, h->getMin()});
  }
  return pulses;
}

// The exact sum of a skip list over [a, b) as a 128-bit value.
energy_lp::Wide integral(const SkipList& f, std::int64_t a, std::int64_t b) {
  const auto words = f.integral(a, b);
  const unsigned __int128 bits = (static_cast<unsigned __int128>(words[1]) << 64) | words[0];
  return static_cast<energy_lp::Wide>(bits);
}

bool rangesIntersect(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { return a <= d && c <= b; }

// The symmetric edge list of the conflict graph, one list per vertex.
class ConflictGraph {
 public:
  explicit ConflictGraph(std::size_t n) : neighbours_(n) {}
  void join(std::int32_t a, std::int32_t b) {
    if (a < 0 || b < 0 || a == b) return;
    neighbours_[static_cast<std::size_t>(a)].push_back(b);
  }
  const std::vector<std::vector<std::int32_t>>& neighbours() const { return neighbours_; }

 private:
  std::vector<std::vector<std::int32_t>> neighbours_;
};

}  // namespace energy_lp_rows

// --- disjunctive resources --------------------------------------------------------------

void SRelaxNRJLP::addDisjointRows() {
  SModel& model = *context->model;
  for (SConstraint* c : model.disjoints) {
    const auto* ct = static_cast<const SDisjointBaseCt*>(c);
    const std::uint32_t n = ct->size();
    // Setups are the least transition out of each interval to any other
    // that may run on the resource; measured through an intensity they are
    // not times, so none is used then.
    const bool withSetups = ct->matrix != nullptr && ct->intensity == nullptr;
    std::vector<Term> terms{{makespanColumn_, 1.0}};
    std::vector<std::int32_t> presences;
    energy_lp::Wide minStart = energy_lp::wide(kSPlusInf);
    energy_lp::Wide minTail = energy_lp::wide(kSPlusInf);
    energy_lp::Wide maxSetup = 0;
    bool anyPresent = false;
    bool exact = true;
    for (std::uint32_t i = 0; i < n; ++i) {
      const SIntervalVar* x = ct->intervals[i];
      if (x->isAbsent() || !leadsToMakespan(*x)) continue;
      energy_lp::Wide setup = 0;
      if (withSetups) {
        bool first = true;
        for (std::uint32_t j = 0; j < n; ++j) {
          if (j == i || ct->intervals[j]->isAbsent()) continue;
          const energy_lp::Wide t = energy_lp::wide(ct->rawTransition(i, j));
          setup = first ? t : std::min(setup, t);
          first = false;
        }
      }
      exact = exact && energy_lp::isExact(setup);
      terms.emplace_back(durationColumn(*x), -1.0);
      if (setup != 0) terms.emplace_back(presenceColumn(*x), -energy_lp::toDouble(setup));
      presences.push_back(presenceColumn(*x));
      minStart = std::min(minStart, energy_lp::wide(x->domain.startMin));
      minTail = std::min(minTail, energy_lp::wide(tailOf(*x)));
      maxSetup = std::max(maxSetup, setup);
      anyPresent = anyPresent || x->isPresent();
    }
    if (presences.empty() || !exact) continue;
    const energy_lp::Wide bound = energy_lp::add(energy_lp::add(minStart, minTail), -maxSetup);
    const energy_lp::Wide lb = energy_lp::wide(lowerBound);
    if (!anyPresent && lb < bound) {
      const energy_lp::Wide gap = energy_lp::add(lb, -bound);
      if (!energy_lp::isExact(gap) || !energy_lp::isExact(lb)) continue;
      terms.emplace_back(addUsedColumn(presences), energy_lp::toDouble(gap));
      addRow(terms, Kind::Lower, energy_lp::toDouble(lb), 0.0);
    } else if (energy_lp::isExact(bound)) {
      addRow(terms, Kind::Lower, energy_lp::toDouble(bound), 0.0);
    }
  }
}

// --- cumulative resources -------------------------------------------------------------------

bool SRelaxNRJLP::transformCapacity(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights,
                                    std::int64_t capacity, std::vector<std::int64_t>& newHeights,
                                    std::int64_t& newCapacity) {
  // The tallest tasks, as long as the two smallest of them exceed the
  // capacity together, pairwise exclude each other: on capacity 1 they
  // weigh 1 each, the others nothing.
  const std::size_t n = heights.size();
  if (n < 2 || lengths.size() != n) return false;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return heights[a] > heights[b]; });
  std::size_t kept = 1;
  while (kept < n &&
         energy_lp::Wide{heights[order[kept - 1]]} + energy_lp::Wide{heights[order[kept]]} > energy_lp::Wide{capacity})
    ++kept;
  if (kept < 2) return false;
  newHeights.assign(n, 0);
  for (std::size_t k = 0; k < kept; ++k) newHeights[order[k]] = 1;
  newCapacity = 1;
  return true;
}

SRelaxNRJLP::EnergyCut SRelaxNRJLP::findEnergyCut(const std::vector<SIntervalVar*>& intervals,
                                                  const std::vector<std::int64_t>& heights, std::int64_t capacity) {
  EnergyCut cut;
  cut.heights = heights;
  const std::size_t n = intervals.size();
  if (n <= 2 || capacity <= 0) return cut;
  SModel& model = *context->model;
  const std::size_t steps = 2 * n + 1;
  SkipList free(model.randomA.stateWord(), capacity, steps);
  SkipList load(model.randomA.stateWord(), 0, steps);
  SkipList tails(model.randomA.stateWord(), SkipList::kPlusInfinity, steps);
  std::int64_t maxEndMin = kSMinusInf;
  energy_lp::Wide energy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const SIntervalVar* x = intervals[i];
    const SIntervalDomain& d = x->domain;
    if (x->isPresent()) maxEndMin = std::max(maxEndMin, d.endMin);
    if (heights[i] <= 0) continue;
    const std::int64_t compulsoryEnd =
        energy_lp::saturate(energy_lp::add(energy_lp::wide(d.startMin), energy_lp::wide(d.lengthMin)));
    free.subtract(d.startMin, d.endMax, heights[i]);
    load.add(d.startMin, compulsoryEnd, heights[i]);
    // Until the task's earliest end, its tail is still ahead.
    tails.capAt(SkipList::kMinusInfinity, compulsoryEnd, tailOf(*x));
    energy = energy_lp::add(energy, energy_lp::mul(energy_lp::wide(heights[i]), energy_lp::wide(d.lengthMin)));
  }
  // The capacity nobody can use counts as load.
  free.raiseTo(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 0);
  load.addFunction(free);
  energy_lp::Wide best = energy_lp::wide(kSMinusInf);
  bool first = true;
  for (const SkipList::Piece piece : load) {
    if (first) {
      first = false;
      if (piece.key <= SkipList::kMinusInfinity) continue;
    }
    if (piece.key > maxEndMin) break;
    const std::int64_t u = tails.valueAt(piece.key);
    if (u < SkipList::kPlusInfinity - 1 && u > SkipList::kMinusInfinity) {
      energy_lp::Wide value = energy_lp::add(energy_lp::wide(piece.key), energy_lp::wide(u));
      if (energy > 0) value = energy_lp::add(value, (energy + capacity - 1) / capacity);
      if (value > best) {
        best = value;
        cut.time = piece.key;
        cut.found = true;
      }
    }
    energy = energy_lp::add(energy,
                            -energy_lp::mul(energy_lp::wide(piece.value),
                                            energy_lp::add(energy_lp::wide(piece.end), -energy_lp::wide(piece.key))));
  }
  return cut;
}

void SRelaxNRJLP::addCumulRow(const std::vector<SIntervalVar*>& intervals, const std::vector<std::int64_t>& heights,
                              std::int64_t capacity, std::int64_t cutTime) {
  SModel& model = *context->model;
  const energy_lp::Wide k = energy_lp::wide(capacity);
  SkipList room(model.randomA.stateWord(), capacity, 2 * intervals.size() + 1);
  std::vector<Term> terms;
  std::vector<std::int32_t> presences;
  energy_lp::Wide minStart = energy_lp::wide(kSPlusInf);
  energy_lp::Wide minTail = energy_lp::wide(kSPlusInf);
  std::int64_t maxEndMin = kSMinusInf;
  bool anyPresent = false;
  bool exact = energy_lp::isExact(k);
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const SIntervalVar* x = intervals[i];
    const SIntervalDomain& d = x->domain;
    if (x->isAbsent() || heights[i] <= 0) continue;
    std::int64_t s = d.startMin;
    bool contributes = true;
    bool full = true;
    energy_lp::Wide rest = 0;
    if (s < cutTime) {
      // Only the part that must run after the cut counts.
      rest = std::clamp<energy_lp::Wide>(energy_lp::add(energy_lp::wide(d.endMin), -energy_lp::wide(cutTime)), 0,
                                         energy_lp::wide(d.lengthMin));
      s = cutTime;
      contributes = rest > 0;
      full = false;
    }
    room.subtract(s, d.endMax, heights[i]);
    minStart = std::min(minStart, energy_lp::wide(s));
    minTail = std::min(minTail, energy_lp::wide(tailOf(*x)));
    if (!contributes) continue;
    if (x->isPresent()) {
      anyPresent = true;
      maxEndMin = std::max(maxEndMin, d.endMin);
    }
    const energy_lp::Wide h = energy_lp::wide(heights[i]);
    const energy_lp::Wide coefficient = full ? h : energy_lp::mul(rest, h);
    exact = exact && energy_lp::isExact(coefficient);
    terms.emplace_back(full ? durationColumn(*x) : presenceColumn(*x), -energy_lp::toDouble(coefficient));
    presences.push_back(presenceColumn(*x));
  }
  if (presences.empty() || !exact) return;
  energy_lp::Wide idle = 0;
  if (minStart < energy_lp::wide(maxEndMin)) {
    const auto from = energy_lp::saturate(minStart);
    room.raiseTo(from, maxEndMin, 0);
    idle = energy_lp_rows::integral(room, from, maxEndMin);
  }
  terms.emplace_back(makespanColumn_, energy_lp::toDouble(k));
  const energy_lp::Wide bound = energy_lp::add(energy_lp::mul(energy_lp::add(minStart, minTail), k), idle);
  const energy_lp::Wide lb = energy_lp::mul(energy_lp::wide(lowerBound), k);
  if (!anyPresent && lb < bound) {
    const energy_lp::Wide gap = energy_lp::add(lb, -bound);
    if (!energy_lp::isExact(gap) || !energy_lp::isExact(lb)) return;
    terms.emplace_back(addUsedColumn(presences), energy_lp::toDouble(gap));
    addRow(terms, Kind::Lower, energy_lp::toDouble(lb), 0.0);
  } else if (energy_lp::isExact(bound)) {
    addRow(terms, Kind::Lower, energy_lp::toDouble(bound), 0.0);
  }
}

void SRelaxNRJLP::addCumulRows() {
  SModel& model = *context->model;
  for (SConstraint* c : model.intervalCumuls) {
    const auto* cumul = static_cast<const SFunctionPositiveIntervalCumulExpr*>(c);
    std::vector<SIntervalVar*> intervals;
    std::vector<std::int64_t> heights;
    std::vector<std::int64_t> lengths;
    std::int64_t minStart = kSPlusInf;
    std::int64_t maxEnd = kSMinusInf;
    for (const energy_lp_rows::Pulse& p : energy_lp_rows::takingPart(*cumul)) {
      if (!leadsToMakespan(*p.interval)) continue;
      intervals.push_back(p.interval);
      heights.push_back(p.height);
      lengths.push_back(p.interval->domain.lengthMin);
      minStart = std::min(minStart, p.interval->domain.startMin);
      maxEnd = std::max(maxEnd, p.interval->domain.endMax);
    }
    if (intervals.size() < 2 || minStart >= maxEnd || cumul->result == nullptr) continue;
    const std::int64_t cap = cumul->result->upper.maxOver(minStart, maxEnd);
    if (cap >= SFunctionVar::kNoLowering || cap <= 0) continue;
    std::vector<std::pair<std::vector<std::int64_t>, std::int64_t>> modes{{heights, cap}};
    std::vector<std::int64_t> unitHeights;
    std::int64_t unitCapacity = 0;
    if (transformCapacity(lengths, heights, cap, unitHeights, unitCapacity))
      modes.emplace_back(unitHeights, unitCapacity);
    for (const auto& [modeHeights, capacity] : modes) {
      addCumulRow(intervals, modeHeights, capacity, kSMinusInf);
      const EnergyCut cut = findEnergyCut(intervals, modeHeights, capacity);
      if (cut.found) addCumulRow(intervals, cut.heights, capacity, cut.time);
    }
  }
}

// --- the clique row ----------------------------------------------------------------------------

std::pair<bool, std::vector<SIntervalVar*>> SRelaxNRJLP::findClique() {
  SModel& model = *context->model;
  const std::vector<SIntervalVar*>& all = model.intervalVars;
  const auto limit = static_cast<std::size_t>(std::max<std::int32_t>(0, context->maxCliqueNodes));
  if (all.size() > limit) return {false, {}};
  // Vertices are positions in the model's interval list.
  std::vector<std::int32_t> vertexOf;
  auto vertex = [&](const SIntervalVar* x) -> std::int32_t {
    return x->intervalIndex < vertexOf.size() ? vertexOf[x->intervalIndex] : -1;
  };
  std::uint32_t maxIndex = 0;
  for (const SIntervalVar* x : all)
    maxIndex = std::max(maxIndex, x->intervalIndex == UINT32_MAX ? 0 : x->intervalIndex + 1);
  vertexOf.assign(maxIndex, -1);
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k]->intervalIndex < maxIndex) vertexOf[all[k]->intervalIndex] = static_cast<std::int32_t>(k);
  }

  // Without disjunction pairs a clique beyond one resource's row needs an
  // interval shared by two resources.
  if (model.disjNet == nullptr || model.disjNet->pairs.empty()) {
    std::vector<std::uint8_t> bit(all.size(), 0);
    bool shared = false;
    auto set = [&](const SIntervalVar* x) {
      const std::int32_t v = vertex(x);
      if (v < 0) return;
      if (bit[static_cast<std::size_t>(v)] != 0) shared = true;
      bit[static_cast<std::size_t>(v)] = 1;
    };
    for (SConstraint* c : model.disjoints) {
      for (const SIntervalVar* x : static_cast<const SDisjointBaseCt*>(c)->intervals) {
        if (!x->isAbsent()) set(x);
      }
    }
    for (SConstraint* c : model.disjointGroups) {
      for (const SIntervalVar* x : static_cast<const SDisjointBaseCt*>(c)->intervals) {
        if (!x->isAbsent()) shared = true;
      }
    }
    for (SConstraint* c : model.intervalCumuls) {
      const auto* cumul = static_cast<const SFunctionPositiveIntervalCumulExpr*>(c);
      for (std::size_t i = 0; i < cumul->intervals.size(); ++i) {
        const SIntervalVar* x = cumul->intervals[i];
        const SIntegerVar* h = cumul->heights[i];
        if (x->isAbsent() || h->isAbsent() || h->getMin() < 1) continue;
        if (h->isPresent() || (!x->isPresent() && SIntervalVar::presenceImplies(*x, *h))) set(x);
      }
    }
    if (!shared) return {false, {}};
  }

  std::vector<double> weights(all.size(), 0.0);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const SIntervalVar* x = all[k];
    if (!x->isAbsent() && x->hasFlag(sflag::kMark)) weights[k] = static_cast<double>(x->domain.lengthMin);
  }
  energy_lp_rows::ConflictGraph graph(all.size());
  // Precedences: a ends before b starts. Chains join their ends only
  // through present intervals, since an absent one orders nothing.
  if (model.precNet != nullptr) {
    std::vector<SIntervalVar*> firsts;
    std::vector<SIntervalVar*> seconds;
    model.precNet->collectEndStartPairs(firsts, seconds);
    std::vector<std::vector<std::int32_t>> after(all.size());
    for (std::size_t k = 0; k < firsts.size(); ++k) {
      const std::int32_t a = vertex(firsts[k]);
      const std::int32_t b = vertex(seconds[k]);
      if (a >= 0 && b >= 0 && a != b) after[static_cast<std::size_t>(a)].push_back(b);
    }
    std::vector<std::int32_t> seen(all.size(), -1);
    std::vector<std::int32_t> stack;
    for (std::size_t r = 0; r < all.size(); ++r) {
      if (weights[r] <= 0.0) continue;
      const auto root = static_cast<std::int32_t>(r);
      stack.assign(1, root);
      seen[r] = root;
      while (!stack.empty()) {
        const std::int32_t v = stack.back();
        stack.pop_back();
        for (std::int32_t w : after[static_cast<std::size_t>(v)]) {
          if (seen[static_cast<std::size_t>(w)] == root) continue;
          seen[static_cast<std::size_t>(w)] = root;
          if (weights[static_cast<std::size_t>(w)] > 0.0) {
            graph.join(root, w);
            graph.join(w, root);
          }
          if (all[static_cast<std::size_t>(w)]->isPresent()) stack.push_back(w);
        }
      }
    }
  }
  if (model.disjNet != nullptr) {
    for (const SDisjNetPair& p : model.disjNet->pairs) {
      if (p.orderVar != nullptr || p.delayFirstSecond < 0 || p.delaySecondFirst < 0) continue;
      if (p.first->isAbsent() || p.second->isAbsent()) continue;
      graph.join(vertex(p.first), vertex(p.second));
      graph.join(vertex(p.second), vertex(p.first));
    }
  }
  auto joinAll = [&](const SDisjointBaseCt& ct, bool groups) {
    for (std::uint32_t i = 0; i < ct.size(); ++i) {
      const SIntervalVar* a = ct.intervals[i];
      if (a->isAbsent()) continue;
      for (std::uint32_t j = i + 1; j < ct.size(); ++j) {
        const SIntervalVar* b = ct.intervals[j];
        if (b->isAbsent()) continue;
        if (groups) {
          // Two members of one group may form a batch when their ranges meet.
          const long long ga = ct.groups == nullptr ? 0 : ct.groups->at(static_cast<std::int32_t>(i));
          const long long gb = ct.groups == nullptr ? 0 : ct.groups->at(static_cast<std::int32_t>(j));
          const SIntervalDomain& da = a->domain;
          const SIntervalDomain& db = b->domain;
          if (ga == gb && energy_lp_rows::rangesIntersect(da.startMin, da.startMax, db.startMin, db.startMax) &&
              energy_lp_rows::rangesIntersect(da.endMin, da.endMax, db.endMin, db.endMax) &&
              energy_lp_rows::rangesIntersect(da.lengthMin, da.lengthMax, db.lengthMin, db.lengthMax)) {
            continue;
          }
        }
        graph.join(vertex(a), vertex(b));
        graph.join(vertex(b), vertex(a));
      }
    }
  };
  for (SConstraint* c : model.disjoints) joinAll(*static_cast<const SDisjointBaseCt*>(c), false);
  for (SConstraint* c : model.disjointGroups) joinAll(*static_cast<const SDisjointBaseCt*>(c), true);
  for (SConstraint* c : model.intervalCumuls) {
    const auto* cumul = static_cast<const SFunctionPositiveIntervalCumulExpr*>(c);
    std::vector<std::size_t> kept;
    std::int64_t minStart = kSPlusInf;
    std::int64_t maxEnd = kSMinusInf;
    for (std::size_t i = 0; i < cumul->intervals.size(); ++i) {
      const SIntervalVar* x = cumul->intervals[i];
      const SIntegerVar* h = cumul->heights[i];
      if (x->isAbsent() || h->getMin() <= 0 || !SIntervalVar::presenceImplies(*x, *h)) continue;
      kept.push_back(i);
      minStart = std::min(minStart, x->domain.startMin);
      maxEnd = std::max(maxEnd, x->domain.endMax);
    }
    if (kept.size() < 2 || cumul->result == nullptr) continue;
    const std::int64_t cap = cumul->result->upper.maxOver(minStart, maxEnd);
    for (std::size_t a = 0; a < kept.size(); ++a) {
      for (std::size_t b = a + 1; b < kept.size(); ++b) {
        const energy_lp::Wide sum =
            energy_lp::Wide{cumul->heights[kept[a]]->getMin()} + energy_lp::Wide{cumul->heights[kept[b]]->getMin()};
        if (sum <= energy_lp::Wide{cap}) continue;
        graph.join(vertex(cumul->intervals[kept[a]]), vertex(cumul->intervals[kept[b]]));
        graph.join(vertex(cumul->intervals[kept[b]]), vertex(cumul->intervals[kept[a]]));
      }
    }
  }
  MaxWeightClique search(graph.neighbours(), &weights, energy_lp_rows::kCliqueBudget);
  search.solve();
  std::vector<SIntervalVar*> members;
  // Vertices of weight 0 are not makespan intervals: their ends need not
  // bound the makespan, so they stay out of the row.
  for (std::int32_t v : search.bestClique()) {
    if (weights[static_cast<std::size_t>(v)] > 0.0) members.push_back(all[static_cast<std::size_t>(v)]);
  }
  return {members.size() >= 2, members};
}

void SRelaxNRJLP::addCliqueRow() {
  const auto [found, members] = findClique();
  if (!found) return;
  std::vector<Term> terms{{makespanColumn_, 1.0}};
  std::vector<std::int32_t> presences;
  energy_lp::Wide minStart = energy_lp::wide(kSPlusInf);
  energy_lp::Wide minTail = energy_lp::wide(kSPlusInf);
  bool anyPresent = false;
  for (const SIntervalVar* x : members) {
    terms.emplace_back(durationColumn(*x), -1.0);
    presences.push_back(presenceColumn(*x));
    minStart = std::min(minStart, energy_lp::wide(x->domain.startMin));
    minTail = std::min(minTail, energy_lp::wide(tailOf(*x)));
    anyPresent = anyPresent || x->isPresent();
  }
  const energy_lp::Wide bound = energy_lp::add(minStart, minTail);
  const energy_lp::Wide lb = energy_lp::wide(lowerBound);
  if (!anyPresent && lb < bound) {
    const energy_lp::Wide gap = energy_lp::add(lb, -bound);
    if (!energy_lp::isExact(gap) || !energy_lp::isExact(lb)) return;
    terms.emplace_back(addUsedColumn(presences), energy_lp::toDouble(gap));
    addRow(terms, Kind::Lower, energy_lp::toDouble(lb), 0.0);
  } else if (energy_lp::isExact(bound)) {
    addRow(terms, Kind::Lower, energy_lp::toDouble(bound), 0.0);
  }
}

}  // namespace vorlan
