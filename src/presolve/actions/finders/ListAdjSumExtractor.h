// Sums of matrix reads along a list become adjacency sums:
//
//   sum(M[L[0]][L[1]], M[L[1]][L[2]], ..., M[L[n-2]][L[n-1]], t...)
//     becomes sum(list_adj_sum(range(0, n - 1), L, (x, y) -> M[x][y]), t...)
//
// where M is an array_of_arrays, L a list of domain size n, and the read
// positions are integer constants. The terms need not come in order: the
// reads whose second position follows the first are sorted by their first
// position and must chain from 0 to n - 1 without a gap; the terms left out
// of the chain stay in the sum. A sum made of the chain alone, without a
// constant part, becomes the list_adj_sum itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class ListAdjSumExtractor final : public PAction<void> {
public:
  explicit ListAdjSumExtractor(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "ListAdjSumExtractor"; }

  // A sum whose every operand reads `matrix` at two elements of `list`.
  struct Match {
    PNode sum;
    PNode matrix;
    PNode list;
  };
  // One term matrix[list[k1]][list[k2]] with k2 = k1 + 1.
  struct Link {
    PNode term;
    PNode first;   // the constant k1
    PNode second;  // the constant k2
    std::int64_t k1 = 0;
    std::int64_t k2 = 0;
  };

  // The links of the sum's terms that chain from position 0 without a gap,
  // by increasing first position.
  static std::vector<Link> chainOf(PNode sum);

private:
  void rewrite(const Match& match);

  PDag* dag_;  // not owned
};

}  // namespace vorlan
