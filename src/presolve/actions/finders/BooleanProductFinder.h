// The boolean product finder: a product of zeros and ones is their
// conjunction. fun_product(C, f), a scalar of bool or int values whose
// function's bounds lie within [0, 1] (or are empty), becomes fun_and(C, f)
// with boolean values, in place, keeping its operands.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class BooleanProductFinder final : public PAction<void> {
public:
  explicit BooleanProductFinder(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "BooleanProductFinder"; }

private:
  PDag* dag_;  // not owned
};

}  // namespace vorlan
