// Makespans the scheduling solve tests check the engine against: the
// least over every order of the jobs of one machine, the earliest schedule
// of operations under precedence arcs (longest paths), and the least one
// of a job-shop on two machines over every assignment of its operations to
// the machines and every order on each.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace vorlan::test::scheduling_solve {

// The least of makespan(order) over every order of jobs 0 .. n - 1 (a
// vector of std::size_t), the orders where it is negative (nothing fits)
// left out; -1 when no order fits.
template <class Makespan>
std::int64_t leastOverOrders(std::size_t n, Makespan makespan) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = -1;
  do {
    const std::int64_t end = makespan(order);
    if (end >= 0 && (best < 0 || end < best)) best = end;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// {u, v, d}: start(v) >= start(u) + d.
using Arc = std::array<std::int64_t, 3>;

// The makespan of operations 0 .. n - 1, operation i lasting length(i),
// each starting as early as `arcs` allow, by relaxing the longest paths;
// none when no fixpoint comes within n rounds (the arcs hold a cycle).
template <class Length>
std::optional<std::int64_t> earliestMakespan(int n, const std::vector<Arc>& arcs, Length length) {
  std::vector<std::int64_t> start(static_cast<std::size_t>(n), 0);
  for (int round = 0; round <= n; ++round) {
    bool moved = false;
    for (const Arc& arc : arcs) {
      const auto u = static_cast<std::size_t>(arc[0]);
      const auto v = static_cast<std::size_t>(arc[1]);
      if (start[u] + arc[2] > start[v]) {
        start[v] = start[u] + arc[2];
        moved = true;
      }
    }
    if (!moved) {
      std::int64_t makespan = 0;
      for (int i = 0; i < n; ++i) makespan = std::max(makespan, start[static_cast<std::size_t>(i)] + length(i));
      return makespan;
    }
  }
  return std::nullopt;
}

// The least makespan of a job-shop of `jobs` jobs of `steps` operations on
// two machines, operation j * steps + s being step s of job j and lasting
// durations[op][k] on machine k, over every assignment of the operations to
// the machines and every order of the operations on each: each operation
// as early as its job, its machine's order and the arcs `extra(mask,
// length, arcs)` appends allow (bit op of mask is the machine of op,
// length(op) its duration there), counting only the machine orders
// `accept(onMachine)` takes; the largest std::int64_t when none fits.
template <class Durations, class Accept, class Extra>
std::int64_t leastTwoMachineMakespan(const Durations& durations, int jobs, int steps, Accept accept, Extra extra) {
  const int ops = static_cast<int>(durations.size());
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int mask = 0; mask < (1 << ops); ++mask) {
    std::array<std::vector<int>, 2> onMachine;
    for (int i = 0; i < ops; ++i) onMachine[static_cast<std::size_t>((mask >> i) & 1)].push_back(i);
    const auto length = [&](int op) {
      return durations[static_cast<std::size_t>(op)][static_cast<std::size_t>((mask >> op) & 1)];
    };
    std::sort(onMachine[0].begin(), onMachine[0].end());
    do {
      std::sort(onMachine[1].begin(), onMachine[1].end());
      do {
        if (!accept(onMachine)) continue;
        std::vector<Arc> arcs;
        for (int j = 0; j < jobs; ++j) {
          for (int s = 0; s + 1 < steps; ++s) arcs.push_back({j * steps + s, j * steps + s + 1, length(j * steps + s)});
        }
        for (const auto& seq : onMachine) {
          for (std::size_t p = 0; p + 1 < seq.size(); ++p) arcs.push_back({seq[p], seq[p + 1], length(seq[p])});
        }
        extra(mask, length, arcs);
        const std::optional<std::int64_t> makespan = earliestMakespan(ops, arcs, length);
        if (makespan) best = std::min(best, *makespan);
      } while (std::next_permutation(onMachine[1].begin(), onMachine[1].end()));
    } while (std::next_permutation(onMachine[0].begin(), onMachine[0].end()));
  }
  return best;
}

}  // namespace vorlan::test::scheduling_solve
