/*
 * Computes a lower bound for an open path by adding a dummy node and repeatedly building 1-trees
 * under changing penalties. compute() first evaluates all arcs without penalties, then
 * buildCandidates() picks a sparse arc set on which the iterations adjust the penalties. Each
 * oneTree() call prices its arcs from the current penalties, lets spanningTree() join the real
 * nodes and adds two arcs at the dummy. The degree counters carry the outcome back to compute(),
 * which must clear them between trees. A last tree over all arcs turns the best penalties into a
 * valid bound.
 */
#include "scheduling/expressions/collection/SHeldKarpBound.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "core/UnionFind.h"

namespace vorlan {

namespace {
// Ascending cost, then ascending to, then ascending from.
bool heldKarpArcBefore(const HeldKarpBound::Arc& x, const HeldKarpBound::Arc& y) {
  // Two arcs of a list differ in from or to, so the order is total and equal costs give the same
  // tree on each run.
  if (x.cost != y.cost) return x.cost < y.cost;
  if (x.to != y.to) return x.to < y.to;
  return x.from < y.from;
}
}  // namespace

// The dummy takes index n, behind the real nodes. Three nodes give count = 4 and 4 * 3 = 12
// directed arcs, with no arc from a node to itself.
HeldKarpBound::HeldKarpBound(std::uint32_t n, CostFunction cost)
    : nodeCount(n), costs(std::move(cost)), count(n + 1), special(n) {
  inPenalty.assign(count, 0.0);
  outPenalty.assign(count, 0.0);
  bestInPenalty.assign(count, 0.0);
  bestOutPenalty.assign(count, 0.0);
  inDegree.assign(count, 0);
  outDegree.assign(count, 0);
  previousInDegree.assign(count, 0);
  previousOutDegree.assign(count, 0);
  arcs.reserve(static_cast<std::size_t>(count) * (count - 1));
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::uint32_t j = 0; j < count; ++j) {
      if (i != j) arcs.push_back(Arc{i, j, rawCost(i, j)});
    }
  }
}

double HeldKarpBound::rawCost(std::uint32_t i, std::uint32_t j) const {
  if (i >= nodeCount || j >= nodeCount) return 0.0;
  return static_cast<double>(costs(i, j));
}

bool HeldKarpBound::spanningTree(std::vector<Arc>& list, bool countDegrees, double& total,
                                 std::vector<Arc>* accepted) {
  std::sort(list.begin(), list.end(), heldKarpArcBefore);
  UnionFind sets(count);
  // The interval between stop checks, at least 1 so that the modulo below is defined: 90 arcs give
  // ceil(4.5) = 5, 12 arcs give 1. Index 0 is checked too.
  const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(0.05 * list.size())));
  std::uint32_t taken = 0;
  // The dummy is left out, so count - 1 real nodes need count - 2 arcs.
  const std::uint32_t wanted = count >= 2 ? count - 2 : 0;
  for (std::size_t j = 0; j < list.size() && taken < wanted; ++j) {
    if (j % every == 0) {
      for (auto& check : stopChecks) check(*this);
      if (stopped != 0) return false;
    }
    const Arc& a = list[j];
    if (a.from == special || a.to == special) continue;
    // Direction plays no part in joining components: of i -> j and j -> i, the one sorted first
    // can enter and the other then closes a cycle.
    const std::uint32_t rf = sets.find(a.from);
    const std::uint32_t rt = sets.find(a.to);
    if (rf == rt) continue;
    sets.unite(rf, rt);
    if (countDegrees) {
      inDegree[a.to] += 1;
      outDegree[a.from] += 1;
    }
    total += a.cost;
    if (accepted != nullptr) accepted->push_back(a);
    ++taken;
  }
  return true;
}

HeldKarpBound::TreeResult HeldKarpBound::oneTree(std::vector<Arc>& list) {
  // Costs are rebuilt from the raw cost each time, so penalties of earlier rounds do not pile up
  // in the list.
  for (Arc& a : list) a.cost = rawCost(a.from, a.to) + inPenalty[a.to] + outPenalty[a.from];
  double total = 0.0;
  if (!spanningTree(list, true, total, nullptr)) return TreeResult{0.0, false};
  // Two arcs at the dummy need two real nodes; with a single one, index 1 below would be the dummy
  // itself.
  if (nodeCount < 2) return TreeResult{0.0, false};
  const std::uint32_t b = special;
  const auto arcOf = [&](std::uint32_t from, std::uint32_t to) {
    return Arc{from, to, rawCost(from, to) + inPenalty[to] + outPenalty[from]};
  };
  const auto beats = [](const Arc& x, const Arc& y) {
    if (x.cost != y.cost) return x.cost < y.cost;
    return std::make_pair(x.to, x.from) < std::make_pair(y.to, y.from);
  };
  Arc best = arcOf(b, 0);
  Arc second = arcOf(b, 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i == b) continue;
    const Arc out = arcOf(b, i);
    const Arc in = arcOf(i, b);
    const Arc chosen = out.cost <= in.cost ? out : in;
    if (beats(out, best) || beats(in, best)) {
      second = best;
      best = chosen;
    } else if (beats(out, second) || beats(in, second)) {
      second = chosen;
    }
  }
  inDegree[best.to] += 1;
  inDegree[second.to] += 1;
  outDegree[best.from] += 1;
  outDegree[second.from] += 1;
  // A tour enters and leaves each node once, so it pays each penalty exactly once. Taking the sum
  // off again makes the value a bound on the raw cost.
  double penalties = 0.0;
  for (std::uint32_t i = 0; i < count; ++i) penalties += inPenalty[i] + outPenalty[i];
  return TreeResult{total + best.cost + second.cost - penalties, true};
}

void HeldKarpBound::buildCandidates() {
  // With the default of 20 neighbours and at most 20 real nodes, g equals count - 1 and no arc is
  // dropped.
  const std::uint32_t g = std::min(neighbours, count - 1);
  std::map<std::pair<std::uint32_t, std::uint32_t>, double> kept;
  std::vector<Arc> outgoing;
  std::vector<Arc> incoming;
  const auto keep = [&](std::vector<Arc>& v) {
    if (g < count - 1) {
      std::partial_sort(v.begin(), v.begin() + (g - 1), v.end(), heldKarpArcBefore);
      v.resize(g);
    }
    // An arc can be picked from both of its ends; the map keeps one copy.
    for (const Arc& a : v) kept[{a.from, a.to}] = a.cost;
  };
  for (std::uint32_t m = 0; m < count; ++m) {
    outgoing.clear();
    incoming.clear();
    for (std::uint32_t o = 0; o < count; ++o) {
      if (o == m) continue;
      outgoing.push_back(Arc{m, o, rawCost(m, o)});
      incoming.push_back(Arc{o, m, rawCost(o, m)});
    }
    keep(outgoing);
    keep(incoming);
  }
  std::vector<Arc> all = arcs;
  for (Arc& a : all) a.cost = rawCost(a.from, a.to);
  std::vector<Arc> tree;
  double ignored = 0.0;
  // The raw-cost tree goes in with both directions, so the sparse set still connects the real
  // nodes.
  if (spanningTree(all, false, ignored, &tree)) {
    for (const Arc& a : tree) {
      kept[{a.from, a.to}] = rawCost(a.from, a.to);
      kept[{a.to, a.from}] = rawCost(a.to, a.from);
    }
  }
  candidateArcs.clear();
  for (const auto& [key, cost] : kept) candidateArcs.push_back(Arc{key.first, key.second, cost});
}

double HeldKarpBound::compute() {
  std::fill(inPenalty.begin(), inPenalty.end(), 0.0);
  std::fill(outPenalty.begin(), outPenalty.end(), 0.0);
  std::fill(bestInPenalty.begin(), bestInPenalty.end(), 0.0);
  std::fill(bestOutPenalty.begin(), bestOutPenalty.end(), 0.0);
  std::fill(inDegree.begin(), inDegree.end(), 0);
  std::fill(outDegree.begin(), outDegree.end(), 0);
  std::fill(previousInDegree.begin(), previousInDegree.end(), 0);
  std::fill(previousOutDegree.begin(), previousOutDegree.end(), 0);
  candidateArcs.clear();
  const TreeResult r0 = oneTree(arcs);
  if (!r0.ok) return -std::numeric_limits<double>::infinity();
  // The counts of the first tree must not leak into the first iteration.
  std::fill(inDegree.begin(), inDegree.end(), 0);
  std::fill(outDegree.begin(), outDegree.end(), 0);
  buildCandidates();
  if (stopped != 0) return r0.value;
  double best = r0.value;
  const double m = static_cast<double>(iterations);
  for (std::uint32_t it = 0; it < iterations; ++it) {
    const TreeResult r = oneTree(candidateArcs);
    if (stopped != 0 || !r.ok) return r0.value;
    // This value only ranks penalties: a tree limited to candidate arcs can cost more than one
    // over all arcs, so it is no proven bound.
    if (r.value > best) {
      bestInPenalty = inPenalty;
      bestOutPenalty = outPenalty;
      best = r.value;
    }
    const double i = static_cast<double>(it);
    const double d = best / (2.0 * count);
    // The step shrinks over the run. With 250 iterations it falls from about 1.006 * d at i = 0 to
    // about 0.002 * d at i = 249. The divisors presume more than 2 iterations.
    const double t = d * ((2 * m - 5) / (2 * (m - 1)) * (i - 1) - (i - 2) + (i - 1) * (i - 2) / ((m - 1) * (m - 2)) * 0.5);
    for (std::uint32_t j = 0; j < count; ++j) {
      // Degree 1 is what a tour needs and is left alone. A higher degree makes arcs at the node
      // dearer, degree 0 cheaper. For t = 10, degree 3 and previous degree 2 the change is 0.6 *
      // 10 * 2 + 0.4 * 10 * 1 = 16.
      if (inDegree[j] != 1) inPenalty[j] += 0.6 * t * (inDegree[j] - 1) + 0.4 * t * (previousInDegree[j] - 1);
      if (outDegree[j] != 1) outPenalty[j] += 0.6 * t * (outDegree[j] - 1) + 0.4 * t * (previousOutDegree[j] - 1);
      previousInDegree[j] = inDegree[j];
      previousOutDegree[j] = outDegree[j];
      inDegree[j] = 0;
      outDegree[j] = 0;
    }
  }
  inPenalty = bestInPenalty;
  outPenalty = bestOutPenalty;
  const TreeResult r = oneTree(arcs);
  // The tuned penalties count only if they beat the plain tree over all arcs; a stop or a smaller
  // value falls back to that first bound.
  if (stopped == 0 && r.ok && r.value > r0.value) return r.value;
  return r0.value;
}

}  // namespace vorlan
