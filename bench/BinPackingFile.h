// Reader of the OR-Library bin-packing files (binpack1 ... binpack8): the
// number of problems, then per problem its name, the bin capacity, the number
// of items, the best known number of bins and the item sizes. A truncated
// file gives the problems read up to that point.
#pragma once

#include <cstddef>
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

}  // namespace bench_binpacking
