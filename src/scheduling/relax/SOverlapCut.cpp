#include "scheduling/relax/SOverlapCut.h"

#include <algorithm>
#include <numeric>

#include "scheduling/engine/SError.h"

namespace vorlan::scheduling {

namespace soverlap_cut {

// Sums and products are taken in 128 bits: heights and lengths near the
// 64-bit limits must compare, not wrap.
using Wide = __int128;

// The tasks by position in the order of decreasing height, then decreasing
// length.
struct Sorted {
  const std::vector<std::int64_t>* lengths;
  const std::vector<std::int64_t>* heights;
  std::vector<std::size_t> order;

  Wide h(std::size_t k) const { return (*heights)[order[k]]; }
  Wide l(std::size_t k) const { return (*lengths)[order[k]]; }
  // The energy of the task at position k.
  Wide energy(std::size_t k) const { return l(k) * h(k); }
};

Sorted sortTasks(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights) {
  Sorted s{&lengths, &heights, std::vector<std::size_t>(lengths.size())};
  std::iota(s.order.begin(), s.order.end(), std::size_t{0});
  std::sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) {
    if (heights[a] != heights[b]) return heights[a] > heights[b];
    return lengths[a] > lengths[b];
  });
  return s;
}

// The two tallest fit together, the three tallest do not: medium tasks
// from the third on, as long as three consecutive tasks exceed the
// capacity (heights descend, so any three of them then do too).
std::vector<std::int64_t> mediumOnly(const Sorted& s, Wide cap) {
  const std::size_t n = s.order.size();
  std::vector<std::int64_t> c(n, 0);
  for (std::size_t k = 0; k + 2 < n && s.h(k) + s.h(k + 1) + s.h(k + 2) > cap; ++k) c[s.order[k + 2]] = 1;
  return c;
}

// The position of the last big task: from the run of tallest tasks that
// pairwise exceed the capacity, scored by coefficient x energy.
std::size_t chooseSplit(const Sorted& s, Wide cap) {
  const std::size_t n = s.order.size();
  std::size_t last = n - 1;
  std::size_t bigEnd = 0;
  Wide score = 2 * s.energy(0);
  for (std::size_t j = 1; j < n; ++j) {
    if (s.h(j - 1) + s.h(j) > cap) {
      score += 2 * s.energy(j);
      bigEnd = j;
      continue;
    }
    if (j < 2 || s.h(j - 2) + s.h(j - 1) + s.h(j) <= cap) break;
    last = j;
  }
  Wide best = score;
  std::size_t split = bigEnd;
  std::size_t m = bigEnd;
  // Moving the split from j + 1 to j turns task j + 1 into a medium one
  // and lets the tasks that conflict with task j join as medium ones.
  for (std::size_t j = bigEnd; j-- > 0;) {
    score -= 2 * s.energy(j + 1);
    while (m <= last && s.h(m) + s.h(j) > cap) {
      score += s.energy(m);
      ++m;
    }
    if (score > best) {
      best = score;
      split = j;
    }
    if (m >= last) break;
  }
  return split;
}

std::vector<std::int64_t> bigAndMedium(const Sorted& s, Wide cap, std::size_t split) {
  const std::size_t n = s.order.size();
  std::vector<std::int64_t> c(n, 0);
  for (std::size_t k = 0; k <= split; ++k) c[s.order[k]] = 2;
  for (std::size_t k = split + 1; k < n; ++k) {
    if (k != 1 && s.h(k) + s.h(k - 1) + s.h(k - 2) <= cap) break;
    if (s.h(split) + s.h(k) <= cap) break;
    c[s.order[k]] = 1;
  }
  return c;
}

}  // namespace soverlap_cut

bool buildOverlapCut(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights,
                     std::int64_t capacity, std::vector<std::int64_t>& coefficients, std::uint64_t& limit) {
  using namespace soverlap_cut;
  if (lengths.size() != heights.size()) {
    throw SError("An overlap cut needs one height per task length.");
  }
  const std::size_t n = lengths.size();
  if (n < 2) return false;
  if (std::any_of(heights.begin(), heights.end(), [](std::int64_t h) { return h < 0; })) return false;
  const Wide cap = capacity;
  if (n == 2) {
    if (Wide{heights[0]} + heights[1] <= cap) return false;
    coefficients.assign({1, 1});
    limit = 1;
    return true;
  }
  limit = 2;
  const Sorted s = sortTasks(lengths, heights);
  if (s.h(0) + s.h(1) + s.h(2) <= cap) return false;
  if (s.h(0) + s.h(1) <= cap) {
    coefficients = mediumOnly(s, cap);
  } else {
    coefficients = bigAndMedium(s, cap, chooseSplit(s, cap));
  }
  return true;
}

}  // namespace vorlan::scheduling
