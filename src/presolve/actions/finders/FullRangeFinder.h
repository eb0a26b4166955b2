// Aggregates over the whole index range of a collection that read only
// its elements at the index: fun_sum(range(0, count(c)), i -> f(c[i]))
// becomes fun_sum(c, x -> f(x)), so that later steps and the engines see a
// fold over the collection's values rather than an index loop. The array
// forms (fun_array, pure_fun_array, array_fun_array) are rewritten over a
// list only.
#pragma once

#include <string>

#include "presolve/actions/finders/VariadicAnalyzer.h"

namespace vorlan {

class FullRangeFinder final : public VariadicAnalyzer {
public:
  explicit FullRangeFinder(PDag& dag) : VariadicAnalyzer(dag) {}

  std::string name() const override { return "FullRangeFinder"; }

protected:
  void apply(PNode aggregate) override;
  // range(0, count(c)); c a list for the array forms.
  bool accept() override;
  // Only c[i] is read, c the collection counted.
  bool acceptWindow() override;
};

}  // namespace vorlan
