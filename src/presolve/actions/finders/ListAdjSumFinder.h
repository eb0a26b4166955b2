// Sums over a range whose function reads one list or array at the index and
// at the next position become adjacency sums:
//
//   fun_sum(range(lo, hi), i -> g(X[i + m], X[i + m + 1]))
//     becomes list_adj_sum(range(lo + m, hi + m), X, (x, y) -> g(x, y)),
//
// and a function reading X[i + m] alone becomes a one-argument
// list_adj_sum over the shifted range. The window of offsets must span at
// most two consecutive positions, and every read of X must be evaluated
// whenever the function is: a read under a branch of an `if`, or inside a
// nested function, may be skipped by the sum while the adjacency sum reads
// every window, so such a sum is left alone. A sum over a closed walk
// written with a modulo successor is first split into the walk and its
// closing term (ModuloSuccessorSplitter.h).
#pragma once

#include <string>

#include "presolve/actions/finders/VariadicAnalyzer.h"

namespace vorlan {

class ListAdjSumFinder final : public VariadicAnalyzer {
public:
  explicit ListAdjSumFinder(PDag& dag) : VariadicAnalyzer(dag) {}

  void run() override;
  std::string name() const override { return "ListAdjSumFinder"; }

protected:
  void apply(PNode aggregate) override;
  // A fun_sum.
  bool accept() override;
  // At most two consecutive offsets, every read evaluated unconditionally.
  bool acceptWindow() override;

private:
  bool readsAreUnconditional() const;
};

}  // namespace vorlan
