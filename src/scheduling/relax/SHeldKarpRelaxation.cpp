#include "scheduling/relax/SHeldKarpRelaxation.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/IncrementalArcSorter.h"
#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/UnionFind.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

namespace sheld_karp_relaxation {

constexpr double kInf = std::numeric_limits<double>::infinity();

// a + b in the engine's integers: +infinity wins (the arc does not exist),
// then -infinity; a finite sum beyond the range saturates.
std::int64_t arcSum(std::int64_t a, std::int64_t b) noexcept {
  if (a >= kSPlusInf || b >= kSPlusInf) return kSPlusInf;
  if (a <= kSMinusInf || b <= kSMinusInf) return kSMinusInf;
  return addInt64Saturated(a, b);
}

// The better of two candidate connections of the special node.
const HeldKarpArc& cheaper(const HeldKarpArc& fromSpecial, const HeldKarpArc& toSpecial) {
  return toSpecial.cost < fromSpecial.cost ? toSpecial : fromSpecial;
}

// The matrix whose entries bound the time between two intervals that end
// up adjacent among the present ones, or null when none is known to. With
// every interval decided the present ones are adjacent in the sequence and
// the raw entries hold; an undecided interval may still come in between,
// and a detour through it may be shorter than the direct entry unless the
// triangle inequality holds: then only the shortest-path closure bounds
// the time.
const SConstantMatrix* boundingMatrix(const SDisjointBaseCt& ct) {
  const bool decided = std::all_of(ct.intervals.begin(), ct.intervals.end(),
                                   [](const SIntervalVar* a) { return a->isPresent() || a->isAbsent(); });
  if (decided || ct.triangleInequalityHolds()) return ct.matrix;
  return ct.matrix->closure.get();
}

}  // namespace sheld_karp_relaxation

// --- HeldKarpJobs -----------------------------------------------------------

std::int64_t HeldKarpJobs::cost(std::uint32_t i, std::uint32_t j) const noexcept {
  const auto intervalOf = [this](std::uint32_t k) -> const SIntervalVar& {
    return *(*intervals)[static_cast<std::size_t>((*jobs)[k])];
  };
  if (i == jobCount) return j == jobCount ? 0 : intervalOf(j).domain.startMin;
  const SIntervalVar& a = intervalOf(i);
  if (j == jobCount) {
    const SPrecNetEndNode* node = a.endNode;
    const std::int64_t tail = node != nullptr && node->index() < tails->size() ? (*tails)[node->index()] : 0;
    return sheld_karp_relaxation::arcSum(a.domain.lengthMin, tail);
  }
  return sheld_karp_relaxation::arcSum(a.domain.lengthMin, matrix->at((*jobs)[i], (*jobs)[j]));
}

// --- HeldKarpBound ------------------------------------------------------------

HeldKarpBound::HeldKarpBound(std::uint32_t jobCount, CostFunction cost)
    : nodeCount(jobCount + 1), specialNode(static_cast<std::int32_t>(jobCount)), costOf_(std::move(cost)) {
  inMultipliers.assign(nodeCount, 0.0);
  outMultipliers.assign(nodeCount, 0.0);
  bestIn.assign(nodeCount, 0.0);
  bestOut.assign(nodeCount, 0.0);
  inDegree.assign(nodeCount, 0);
  outDegree.assign(nodeCount, 0);
  prevInDegree.assign(nodeCount, 0);
  prevOutDegree.assign(nodeCount, 0);
  plainCosts_.assign(static_cast<std::size_t>(nodeCount) * nodeCount, sheld_karp_relaxation::kInf);
  allArcs.reserve(static_cast<std::size_t>(nodeCount) * (nodeCount - 1));
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    for (std::uint32_t j = 0; j < nodeCount; ++j) {
      if (i == j) continue;
      const std::int64_t c = costOf_(i, j);
      if (c >= kSPlusInf) continue;  // no such arc
      // Rounded down, so that no cost claims more than the integer.
      const double d = sRelaxLowerAsDouble(c);
      plainCosts_[static_cast<std::size_t>(i) * nodeCount + j] = d;
      if (c <= kSMinusInf) {
        unboundedBelow_ = true;
        continue;
      }
      allArcs.push_back(HeldKarpArc{i, j, d});
    }
  }
}

bool HeldKarpBound::poll() {
  for (const auto& p : pollers) p(*this);
  return !stop;
}

void HeldKarpBound::resetDegrees() {
  std::fill(inDegree.begin(), inDegree.end(), 0);
  std::fill(outDegree.begin(), outDegree.end(), 0);
}

bool HeldKarpBound::spanningTree(std::vector<HeldKarpArc>& list, const std::function<void(const HeldKarpArc&)>& take,
                                 std::uint32_t& taken) {
  taken = 0;
  const std::uint32_t special = static_cast<std::uint32_t>(specialNode);
  const std::uint32_t wanted = nodeCount - 2;
  // Every 5 % of the list, rounded up.
  const std::size_t every = std::max<std::size_t>(1, (list.size() + 19) / 20);
  IncrementalArcSorter<HeldKarpArc> sorter(list);
  UnionFind sets(nodeCount);
  for (std::size_t p = 0; p < sorter.size() && taken < wanted; ++p) {
    if (p % every == 0 && !poll()) return false;
    const HeldKarpArc& a = sorter.at(p);
    if (a.from == special || a.to == special) continue;
    if (sets.find(a.from) == sets.find(a.to)) continue;  // closes a cycle, either direction
    sets.unite(a.from, a.to);
    take(a);
    ++taken;
  }
  return true;
}

HeldKarpBound::Evaluation HeldKarpBound::evaluate(std::vector<HeldKarpArc>& list) {
  Evaluation e;
  for (HeldKarpArc& a : list) a.cost = plain(a.from, a.to) + inMultipliers[a.to] + outMultipliers[a.from];
  double value = 0.0;
  std::uint32_t taken = 0;
  const auto take = [this, &value](const HeldKarpArc& a) {
    value += a.cost;
    inDegree[a.to] += 1;
    outDegree[a.from] += 1;
  };
  if (!spanningTree(list, take, taken)) return e;
  // The special node joins the two best nodes, each by its cheaper
  // direction; one candidate per node, so they are two different nodes.
  const std::uint32_t s = static_cast<std::uint32_t>(specialNode);
  HeldKarpArc best[2];
  int found = 0;
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    if (i == s) continue;
    const HeldKarpArc out{s, i, plain(s, i) + inMultipliers[i] + outMultipliers[s]};
    const HeldKarpArc in{i, s, plain(i, s) + inMultipliers[s] + outMultipliers[i]};
    const bool hasOut = plain(s, i) < sheld_karp_relaxation::kInf;
    const bool hasIn = plain(i, s) < sheld_karp_relaxation::kInf;
    if (!hasOut && !hasIn) continue;
    const HeldKarpArc c = !hasIn ? out : !hasOut ? in : sheld_karp_relaxation::cheaper(out, in);
    if (found == 0 || arcOrderLess(c, best[0])) {
      best[1] = best[0];
      best[0] = c;
    } else if (found == 1 || arcOrderLess(c, best[1])) {
      best[1] = c;
    }
    found = std::min(found + 1, 2);
  }
  for (int k = 0; k < found; ++k) take(best[k]);
  // The penalty is subtracted as a sum of negated terms: under the
  // downward rounding of the caller every partial result then stays below
  // the exact one, and so does the value.
  double negatedPenalty = 0.0;
  for (std::uint32_t j = 0; j < nodeCount; ++j) negatedPenalty += -inMultipliers[j] + -outMultipliers[j];
  e.value = value + negatedPenalty;
  e.valid = true;
  e.spanning = taken == nodeCount - 2 && found == 2;
  return e;
}

void HeldKarpBound::selectCandidates() {
  const std::uint32_t g = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(candidatesPerNode, 1)), nodeCount - 1);
  std::unordered_set<std::uint64_t> seen;
  candidateArcs.clear();
  const auto put = [this, &seen](std::uint32_t from, std::uint32_t to) {
    const double c = plain(from, to);
    if (c == sheld_karp_relaxation::kInf) return;
    if (seen.insert((static_cast<std::uint64_t>(from) << 32) | to).second) candidateArcs.push_back(HeldKarpArc{from, to, c});
  };
  const auto keepSmallest = [g](std::vector<HeldKarpArc>& v) {
    if (v.size() <= g) {
      std::sort(v.begin(), v.end(), arcOrderLess<HeldKarpArc>);
      return;
    }
    std::partial_sort(v.begin(), v.begin() + g, v.end(), arcOrderLess<HeldKarpArc>);
    v.resize(g);
  };
  std::vector<HeldKarpArc> outgoing;
  std::vector<HeldKarpArc> incoming;
  for (std::uint32_t m = 0; m < nodeCount; ++m) {
    outgoing.clear();
    incoming.clear();
    for (std::uint32_t o = 0; o < nodeCount; ++o) {
      if (o == m) continue;
      if (plain(m, o) < sheld_karp_relaxation::kInf) outgoing.push_back(HeldKarpArc{m, o, plain(m, o)});
      if (plain(o, m) < sheld_karp_relaxation::kInf) incoming.push_back(HeldKarpArc{o, m, plain(o, m)});
    }
    if (g < nodeCount - 1) {
      keepSmallest(outgoing);
      keepSmallest(incoming);
    }
    for (std::size_t i = 0; i < std::max(outgoing.size(), incoming.size()); ++i) {
      if (i < outgoing.size()) put(outgoing[i].from, outgoing[i].to);
      if (i < incoming.size()) put(incoming[i].from, incoming[i].to);
    }
  }
  // The plain spanning tree keeps the candidate graph connected; both
  // directions of its arcs come in.
  for (HeldKarpArc& a : allArcs) a.cost = plain(a.from, a.to);
  std::uint32_t taken = 0;
  spanningTree(
      allArcs,
      [&put](const HeldKarpArc& a) {
        put(a.from, a.to);
        put(a.to, a.from);
      },
      taken);
}

double HeldKarpBound::solve() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  std::fill(inMultipliers.begin(), inMultipliers.end(), 0.0);
  std::fill(outMultipliers.begin(), outMultipliers.end(), 0.0);
  std::fill(bestIn.begin(), bestIn.end(), 0.0);
  std::fill(bestOut.begin(), bestOut.end(), 0.0);
  std::fill(prevInDegree.begin(), prevInDegree.end(), 0);
  std::fill(prevOutDegree.begin(), prevOutDegree.end(), 0);
  resetDegrees();
  candidateArcs.clear();
  if (unboundedBelow_ || nodeCount < 3) return -sheld_karp_relaxation::kInf;
  const Evaluation first = evaluate(allArcs);
  if (!first.valid) return -sheld_karp_relaxation::kInf;
  // The finite arcs hold no 1-tree, hence no sequence of finite length.
  if (!first.spanning) return sheld_karp_relaxation::kInf;
  const double value0 = first.value;
  resetDegrees();
  selectCandidates();
  double best = value0;
  // The step schedule divides by (M - 1)(M - 2).
  const std::int32_t rounds = iterations >= 3 ? iterations : 0;
  const double m = rounds;
  for (std::int32_t k = 0; k < rounds; ++k) {
    const Evaluation r = evaluate(candidateArcs);
    if (stop || !r.valid) return value0;
    if (r.value > best) {
      best = r.value;
      bestIn = inMultipliers;
      bestOut = outMultipliers;
    }
    const double d = best / (2.0 * nodeCount);
    const double x = k;
    const double t = d * ((2 * m - 5) / (2 * (m - 1)) * (x - 1) - (x - 2) + (x - 1) * (x - 2) / (2 * (m - 1) * (m - 2)));
    for (std::uint32_t j = 0; j < nodeCount; ++j) {
      if (inDegree[j] != 1) {
        inMultipliers[j] += 0.6 * t * (inDegree[j] - 1);
        inMultipliers[j] += 0.4 * t * (prevInDegree[j] - 1);
      }
      if (outDegree[j] != 1) {
        outMultipliers[j] += 0.6 * t * (outDegree[j] - 1);
        outMultipliers[j] += 0.4 * t * (prevOutDegree[j] - 1);
      }
      prevInDegree[j] = inDegree[j];
      prevOutDegree[j] = outDegree[j];
      inDegree[j] = 0;
      outDegree[j] = 0;
    }
  }
  inMultipliers = bestIn;
  outMultipliers = bestOut;
  const Evaluation last = evaluate(allArcs);
  if (!stop && last.valid && last.value > value0) return last.value;
  return value0;
}

// --- SRelaxHeldKarp -------------------------------------------------------------

std::uint8_t SRelaxHeldKarp::boundGlobally() {
  SModel& model = *manager->model;
  for (SConstraint* c : model.disjoints) {
    const auto* ct = static_cast<const SDisjointBaseCt*>(c);
    // Under an intensity function a transition is work, not time: it may
    // pass faster than its value.
    if (ct->matrix == nullptr || ct->intensity != nullptr) continue;
    const SConstantMatrix* matrix = sheld_karp_relaxation::boundingMatrix(*ct);
    if (matrix == nullptr) continue;
    std::vector<std::int32_t> present;
    for (std::size_t i = 0; i < ct->intervals.size(); ++i) {
      if (ct->intervals[i]->isPresent()) present.push_back(static_cast<std::int32_t>(i));
    }
    if (present.size() < 3) continue;
    const HeldKarpJobs jobs{static_cast<std::uint32_t>(present.size()), &present, &ct->intervals, matrix, &manager->tails};
    HeldKarpBound bound(jobs.jobCount, [&jobs](std::uint32_t i, std::uint32_t j) { return jobs.cost(i, j); });
    bound.pollers.emplace_back([&model](HeldKarpBound& b) {
      if (model.stopRequested != 0) b.stop = true;
    });
    const double b = bound.solve();
    const std::int64_t v = b == -sheld_karp_relaxation::kInf ? kSMinusInf : ceilToInt64(b);
    manager->makespanBound = std::max(manager->makespanBound, v);
  }
  return srelaxstatus::kDone;
}

}  // namespace vorlan::scheduling
