// Reader of the OR-Library bin-packing files (binpack1 ... binpack8): the
// number of problems, then per problem its name, the bin capacity, the number
// of items, the best known number of bins and the item sizes. A truncated
// file gives the problems read up to that point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench_binpacking {

// Problem holds name, capacity, sizes (a vector) and bestKnown; each bench
// keeps the number types it computes with.
template <class Problem>
std::vector<Problem> readBinPackingFile(const std::string& path) {
  std::ifstream in(path);
  std::vector<Problem> problems;
  std::size_t count = 0;
  if (!(in >> count)) return problems;
  for (std::size_t p = 0; p < count; ++p) {
    Problem problem;
    std::size_t n = 0;
    if (!(in >> problem.name >> problem.capacity >> n >> problem.bestKnown)) break;
    problem.sizes.resize(n);
    for (auto& s : problem.sizes) in >> s;
    if (!in) break;
    problems.push_back(std::move(problem));
  }
  return problems;
}

// The number of bins first-fit decreasing uses: the fleet a bench offers,
// so that its model always has a solution.
template <class Problem>
std::int64_t firstFitDecreasing(const Problem& p) {
  std::vector<std::int64_t> sizes(p.sizes.begin(), p.sizes.end());
  std::sort(sizes.begin(), sizes.end(), std::greater<std::int64_t>());
  std::vector<std::int64_t> loads;
  for (const std::int64_t s : sizes) {
    auto bin = std::find_if(loads.begin(), loads.end(), [&](std::int64_t l) { return l + s <= p.capacity; });
    if (bin == loads.end()) {
      loads.push_back(s);
    } else {
      *bin += s;
    }
  }
  return static_cast<std::int64_t>(loads.size());
}

}  // namespace bench_binpacking
