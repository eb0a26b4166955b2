// Writes a model expression by expression into the internal model, with the
// same operations as the C interface writer of the test model builders, so
// that a benchmark can build the structures of the search from the model it
// also solves through the C interface.
#pragma once

#include <cstdint>
#include <vector>

#include "model/BModel.h"
#include "vorlan/vorlan.h"

namespace vorlan::bench {

struct InternalModelWriter {
  BModel* model;
  int constant(std::int64_t v) { return static_cast<int>(model->intConstant(v)); }
  int intArray(const std::vector<std::int64_t>& values) {
    return static_cast<int>(model->createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size())));
  }
  int argument() { return static_cast<int>(model->createExpression(static_cast<std::uint8_t>(VN_OPERATOR_ARGUMENT))); }
  int expression(int code, const std::vector<int>& operands) {
    const std::uint32_t e = model->createExpression(static_cast<std::uint8_t>(code));
    for (const int x : operands) model->addOperand(e, static_cast<std::uint32_t>(x));
    return static_cast<int>(e);
  }
  void constraint(int e) { model->addConstraint(static_cast<std::uint32_t>(e)); }
  void minimize(int e) { model->addObjective(static_cast<std::uint32_t>(e), ObjectiveDirection::Minimize); }
};

}  // namespace vorlan::bench
