// The aggregate function-array simplifier: an aggregate over the array
// fun_array(C, f) is the function aggregate over C and f. aggregate_sum,
// _product, _min, _max, _and, _or and _xor of a fun_array, pure_fun_array
// or array_fun_array of exactly two operands (a collection C, a function f
// of one argument) become fun_sum(C, f) and so on, in place, keeping their
// sub value type; the function array is left to the node remover.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class AggregateFunArraySimplifier final : public PAction<void> {
public:
  explicit AggregateFunArraySimplifier(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "AggregateFunArraySimplifier"; }

private:
  PDag* dag_;  // not owned
};

}  // namespace vorlan
