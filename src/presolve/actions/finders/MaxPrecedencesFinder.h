// The action that groups precedence constraints between elements of
// collection families.
//
// A precedence find(F, k1) <= find(F, k2) says that the collection holding
// k1 comes no later than the one holding k2. When many such constraints
// share an element, each group is replaced by one constraint against an
// extremum: find(F, k2) >= max(find(F, k1), ...) over every predecessor k1
// of k2 written as `geq`(find(F, k2), find(F, k1)), and find(F, k1) <=
// min(find(F, k2), ...) over every successor written as `leq`(find(F, k1),
// find(F, k2)). Groups are formed in the order their first member occurs,
// so a run numbers its new nodes the same way every time.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class MaxPrecedencesFinder final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action. Nothing changes when
  // the precedences found, minus their distinct keys, stay below `limit`.
  MaxPrecedencesFinder(PDag& dag, std::int64_t limit) noexcept : dag_(&dag), limit_(limit) {}

  void run() override;
  std::string name() const override { return "MaxPrecedencesFinder"; }

private:
  PDag* dag_;
  std::int64_t limit_;
};

}  // namespace vorlan
