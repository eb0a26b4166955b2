// Maximum-weight clique by branch and bound with weighted coloring bounds.
//
// The vertices are first ordered by repeatedly removing one of least degree
// (a degeneracy order), which leaves a clique to start from. A greedy pass
// then tries, for each vertex, the clique that peeling low-score vertices off
// its later neighbours leaves. The exact phase takes the vertices from the
// last in that order to the first, each as the root of a search restricted to
// its later neighbours, so every clique is searched from its earliest vertex
// only.
//
// A search node bounds the weight its candidates can add by packing them
// into color classes (independent sets) whose weight is the largest weight in
// the class; a vertex may be split across several classes, each carrying a
// share of its weight, in the manner of the weighted coloring bounds of Jiang,
// Li and Manya ("An exact algorithm for the maximum weight clique problem in
// large graphs", AAAI 2017). Vertices that do not fit within the slack left
// by the best clique become the branching vertices. Candidate sets are
// counters: a branch decrements the counters of the vertices it excludes and
// undoes it after. The search keeps its frames on an explicit stack.

#include "algorithms/MaxWeightClique.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace vorlan {

MaxWeightClique::MaxWeightClique(const std::vector<std::vector<int32_t>>& neighbours,
                                 const std::vector<double>* weights, int32_t nodeLimit)
    : vertexCount_(static_cast<int32_t>(neighbours.size())), weights_(weights), nodeLimit_(nodeLimit) {
  if (weights == nullptr || weights->size() != neighbours.size()) {
    throw std::invalid_argument("A clique search over " + std::to_string(vertexCount_) + " vertices needs " +
                                std::to_string(vertexCount_) + " weights.");
  }
  for (int32_t i = 0; i < vertexCount_; ++i) {
    for (const int32_t j : neighbours[i]) {
      if (j < 0 || j >= vertexCount_ || j == i) {
        throw std::invalid_argument("Vertex " + std::to_string(i) + " lists " + std::to_string(j) +
                                    " as a neighbour, which is " + (j == i ? "itself." : "not a vertex."));
      }
    }
  }
  buildAdjacency(neighbours);
  buildAdjacencyBits(neighbours);
}

void MaxWeightClique::buildAdjacency(const std::vector<std::vector<int32_t>>& neighbours) {
  std::vector<std::unordered_set<int32_t>> sets(static_cast<std::size_t>(vertexCount_));
  for (int32_t i = vertexCount_ - 1; i >= 0; --i) {
    for (const int32_t j : neighbours[i]) {
      sets[i].insert(j);
      sets[j].insert(i);
    }
  }
  adjacency_.assign(static_cast<std::size_t>(vertexCount_), {});
  for (int32_t i = 0; i < vertexCount_; ++i) {
    adjacency_[i].assign(sets[i].begin(), sets[i].end());
    std::sort(adjacency_[i].begin(), adjacency_[i].end());  // repeatable sums
  }
}

void MaxWeightClique::buildAdjacencyBits(const std::vector<std::vector<int32_t>>& neighbours) {
  const std::size_t words = (static_cast<std::size_t>(vertexCount_) + 63) / 64;
  adjacencyBits_.assign(static_cast<std::size_t>(vertexCount_), std::vector<uint64_t>(words, 0));
  for (int32_t i = 0; i < vertexCount_; ++i) {
    for (const int32_t j : neighbours[i]) {
      adjacencyBits_[i][j / 64] |= uint64_t{1} << (j % 64);
      adjacencyBits_[j][i / 64] |= uint64_t{1} << (i % 64);
    }
  }
}

bool MaxWeightClique::adjacent(int32_t u, int32_t v) const {
  return (adjacencyBits_[u][v / 64] >> (v % 64) & 1) != 0;
}

int32_t MaxWeightClique::pickMinScore(const std::vector<int32_t>& flags, const std::vector<double>& scores) {
  int32_t chosen = -1;
  for (int32_t v = 0; v < static_cast<int32_t>(flags.size()); ++v) {
    if (flags[v] > 0 && (chosen < 0 || scores[v] < scores[chosen])) chosen = v;
  }
  return chosen;
}

double MaxWeightClique::flaggedNeighbourWeight(int32_t v, const std::vector<int32_t>& flags) const {
  double sum = 0;
  for (const int32_t u : adjacency_[v]) {
    if (flags[u] > 0) sum += weight(u);
  }
  return sum;
}

std::vector<int32_t> MaxWeightClique::initialOrder() {
  std::vector<bool> alive(static_cast<std::size_t>(vertexCount_), true);
  std::vector<int32_t> degree(static_cast<std::size_t>(vertexCount_));
  for (int32_t v = 0; v < vertexCount_; ++v) degree[v] = static_cast<int32_t>(adjacency_[v].size());
  std::vector<int32_t> order;
  for (int32_t aliveCount = vertexCount_; aliveCount > 0; --aliveCount) {
    int32_t u = -1;
    for (int32_t v = 0; v < vertexCount_; ++v) {
      if (alive[v] && (u < 0 || degree[v] < degree[u])) u = v;
    }
    if (degree[u] >= aliveCount - 1) break;  // the alive vertices form a clique
    alive[u] = false;
    for (const int32_t v : adjacency_[u]) --degree[v];
    order.push_back(u);
  }
  bestClique_.clear();
  bestWeight_ = 0;
  for (int32_t v = 0; v < vertexCount_; ++v) {
    if (!alive[v]) continue;
    order.push_back(v);
    bestClique_.push_back(v);
    bestWeight_ += weight(v);
  }
  position_.assign(static_cast<std::size_t>(vertexCount_), 0);
  candidate_.assign(static_cast<std::size_t>(vertexCount_), false);
  for (int32_t i = 0; i < vertexCount_; ++i) position_[order[i]] = i;
  for (int32_t v = 0; v < vertexCount_; ++v) {
    double reach = weight(v);
    for (const int32_t u : adjacency_[v]) reach += weight(u);
    candidate_[v] = weight(v) > 0 && reach > bestWeight_;
  }
  return order;
}

std::pair<std::vector<int32_t>, double> MaxWeightClique::greedyClique(std::vector<int32_t>& flags) const {
  std::vector<double> scores(flags.size(), 0.0);
  double total = 0;
  for (int32_t v = 0; v < vertexCount_; ++v) {
    if (flags[v] <= 0) continue;
    scores[v] = weight(v) + flaggedNeighbourWeight(v, flags);
    total += weight(v);
  }
  for (int32_t u = pickMinScore(flags, scores); u >= 0 && scores[u] < total; u = pickMinScore(flags, scores)) {
    flags[u] = 0;
    for (const int32_t v : adjacency_[u]) scores[v] -= weight(u);
    total -= weight(u);
  }
  std::vector<int32_t> clique;
  for (int32_t v = 0; v < vertexCount_; ++v) {
    if (flags[v] > 0) clique.push_back(v);
  }
  return {clique, total};
}

double MaxWeightClique::laterAdjacentCandidates(int32_t v, int32_t at, std::vector<int32_t>& flags) const {
  double total = 0;
  for (const int32_t u : adjacency_[v]) {
    if (candidate_[u] && position_[u] > at) {
      flags[u] = 1;
      total += weight(u);
    }
  }
  return total;
}

void MaxWeightClique::solve() {
  const std::vector<int32_t> order = initialOrder();
  heuristicPhase(order);
  exactPhase(order);
}

void MaxWeightClique::heuristicPhase(const std::vector<int32_t>& order) {
  std::vector<int32_t> flags(static_cast<std::size_t>(vertexCount_), 0);
  for (int32_t i = 0; i < vertexCount_; ++i) {
    const int32_t v = order[i];
    if (!candidate_[v]) continue;
    laterAdjacentCandidates(v, i, flags);
    auto [clique, cliqueWeight] = greedyClique(flags);
    for (const int32_t u : adjacency_[v]) flags[u] = 0;
    if (bestWeight_ < cliqueWeight + weight(v)) {
      bestClique_ = std::move(clique);
      bestClique_.push_back(v);
      bestWeight_ = cliqueWeight + weight(v);
    }
  }
}

void MaxWeightClique::exactPhase(const std::vector<int32_t>& order) {
  std::vector<int32_t> flags(static_cast<std::size_t>(vertexCount_), 0);
  available_.assign(static_cast<std::size_t>(vertexCount_), 0);
  std::vector<int32_t> candidateOrder;
  for (int32_t i = vertexCount_ - 1; i >= 0; --i) {
    const int32_t v = order[i];
    if (!candidate_[v]) continue;
    const double reach = weight(v) + laterAdjacentCandidates(v, i, flags);
    if (bestWeight_ < reach && orderCandidates(flags, bestWeight_ - weight(v), candidateOrder)) {
      search(v, candidateOrder);
      for (const int32_t u : candidateOrder) available_[u] = 0;
    }
    for (const int32_t u : adjacency_[v]) flags[u] = 0;
  }
}

bool MaxWeightClique::orderCandidates(std::vector<int32_t>& flags, double threshold,
                                      std::vector<int32_t>& candidateOrder) {
  std::vector<double> scores(flags.size(), 0.0);
  double total = 0;
  double peak = std::numeric_limits<double>::infinity();
  for (int32_t u = 0; u < vertexCount_; ++u) {
    if (flags[u] <= 0) continue;
    scores[u] = weight(u) + flaggedNeighbourWeight(u, flags);
    total += weight(u);
    peak = std::min(peak, scores[u]);
  }
  if (peak == std::numeric_limits<double>::infinity()) peak = 0;
  std::vector<int32_t> sequence;
  std::vector<double> bounds;
  for (int32_t u = pickMinScore(flags, scores); u >= 0 && total > scores[u]; u = pickMinScore(flags, scores)) {
    peak = std::max(peak, scores[u]);
    sequence.push_back(u);
    bounds.push_back(scores[u]);
    for (const int32_t w : adjacency_[u]) scores[w] -= weight(u);
    flags[u] = 0;
    total -= weight(u);
  }
  for (int32_t u = 0; u < vertexCount_; ++u) {
    if (flags[u] <= 0) continue;
    sequence.push_back(u);
    bounds.push_back(total);
    total -= weight(u);
    flags[u] = 0;
  }
  if (peak <= threshold) return false;
  std::size_t first = 0;
  while (first < sequence.size() && bounds[first] <= threshold) ++first;
  candidateOrder.assign(sequence.begin() + static_cast<std::ptrdiff_t>(first), sequence.end());
  for (const int32_t u : candidateOrder) available_[u] = 1;
  return true;
}

void MaxWeightClique::search(int32_t v, const std::vector<int32_t>& candidateOrder) {
  struct Frame {
    std::vector<int32_t> branching;
    std::size_t next;
    double weight;  // of the frame's clique
  };
  std::vector<Frame> stack;
  clique_.assign(1, v);
  auto enter = [&](double cliqueWeight) {
    std::vector<int32_t> branching = expand(cliqueWeight, candidateOrder);
    if (!branching.empty()) stack.push_back({std::move(branching), 0, cliqueWeight});
  };
  enter(weight(v));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next > 0) {  // back from the previous branch
      clique_.pop_back();
      shiftCandidates(candidateOrder, frame.branching, frame.next - 1, +1);
    }
    if (frame.next == frame.branching.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t k = frame.next++;
    const int32_t b = frame.branching[k];
    shiftCandidates(candidateOrder, frame.branching, k, -1);
    clique_.push_back(b);
    enter(frame.weight + weight(b));  // may move the frames
  }
}

std::vector<int32_t> MaxWeightClique::expand(double cliqueWeight, const std::vector<int32_t>& candidateOrder) {
  const bool limitPassed = nodeLimit_ >= 0 && searchNodeCount_ > nodeLimit_;
  const bool open = std::any_of(candidateOrder.begin(), candidateOrder.end(),
                                [this](int32_t u) { return available_[u] > 0; });
  if (limitPassed || !open) {
    if (cliqueWeight > bestWeight_) {
      bestClique_ = clique_;
      bestWeight_ = cliqueWeight;
    }
    return {};
  }
  std::vector<int32_t> branching = colorBound(bestWeight_ - cliqueWeight, candidateOrder);
  if (!branching.empty()) ++searchNodeCount_;
  return branching;
}

void MaxWeightClique::shiftCandidates(const std::vector<int32_t>& candidateOrder,
                                      const std::vector<int32_t>& branching, std::size_t k, int32_t delta) {
  const int32_t b = branching[k];
  for (const int32_t u : candidateOrder) {
    if (u == b || !adjacent(u, b)) available_[u] += delta;
  }
  for (std::size_t j = k + 1; j < branching.size(); ++j) available_[branching[j]] += delta;
}

void MaxWeightClique::insertByWeight(ColorClass& colorClass, Pair pair) {
  const auto at = std::find_if(colorClass.begin(), colorClass.end(),
                               [&pair](const Pair& p) { return p.second < pair.second; });
  colorClass.insert(at, pair);
}

std::vector<int32_t> MaxWeightClique::colorBound(double slack, const std::vector<int32_t>& candidateOrder) {
  classes_.clear();
  double bound = 0;
  std::vector<int32_t> branching;
  std::vector<Pair> partial;  // (class, share) in class order
  for (auto it = candidateOrder.rbegin(); it != candidateOrder.rend(); ++it) {
    const int32_t b = *it;
    if (available_[b] <= 0) continue;
    double c = weight(b);
    int32_t split = -1;
    double gain = 0;
    partial.clear();
    if (!absorbInClass(b, c, slack, bound, partial, split, gain)) {
      if (c > 0 && slack >= c + bound - gain) {
        ColorClass fresh;
        if (split >= 0 && gain > 0) {
          // b shares the lead weights of class `split`, which precede its
          // first neighbour of b there.
          const double share = classes_[split].front().second - gain;
          for (Pair& p : classes_[split]) {
            if (p.second <= share) break;
            fresh.emplace_back(p.first, p.second - share);
            p.second = share;
          }
        }
        fresh.emplace_back(b, c);
        classes_.push_back(std::move(fresh));
        bound += std::max(0.0, c - gain);
      } else if (c > 0) {
        branching.push_back(b);
        continue;
      }
    }
    for (const auto& [j, share] : partial) insertByWeight(classes_[j], {b, share});
  }
  return branching;
}

// Tries the classes in order: b joins the first one without a neighbour of b
// that keeps the bound within the slack. A class it could join but for the
// slack takes its lead weight off c (recorded in `partial`); a class with a
// neighbour of b offers a split where that neighbour's weight is lightest.
bool MaxWeightClique::absorbInClass(int32_t b, double& c, double slack, double& bound, std::vector<Pair>& partial,
                                    int32_t& split, double& gain) {
  for (int32_t j = 0; j < static_cast<int32_t>(classes_.size()); ++j) {
    ColorClass& colorClass = classes_[j];
    const double lead = colorClass.empty() ? 0.0 : colorClass.front().second;
    const auto neighbour = std::find_if(colorClass.begin(), colorClass.end(),
                                        [this, b](const Pair& p) { return adjacent(p.first, b); });
    if (neighbour == colorClass.end()) {
      if (slack >= c + bound - lead) {
        insertByWeight(colorClass, {b, c});
        bound += std::max(0.0, c - lead);
        return true;
      }
      partial.emplace_back(j, lead);
      c -= lead;
    } else if (lead - neighbour->second > gain) {
      split = j;
      gain = lead - neighbour->second;
    }
  }
  return false;
}

}  // namespace vorlan
