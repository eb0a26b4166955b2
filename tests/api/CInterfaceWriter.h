// Writes a model expression by expression through the C interface, for the
// model builders that can also write into the internal model (constants,
// integer constant arrays, lambda arguments, expressions, constraints and
// a minimised objective).
#pragma once

#include <cstdint>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test {

struct CInterfaceWriter {
  VnOptimizer* m;
  int constant(std::int64_t v) { return vn_create_int_constant(m, v); }
  int intArray(const std::vector<std::int64_t>& values) {
    return vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
  }
  int argument() { return vn_create_expression(m, VN_OPERATOR_ARGUMENT); }
  int expression(int code, const std::vector<int>& operands) {
    return vn_create_expression_n(m, code, operands.data(), static_cast<int>(operands.size()));
  }
  void constraint(int e) { vn_add_constraint(m, e); }
  void minimize(int e) { vn_add_objective(m, e, VN_OBJECTIVE_MINIMIZE); }
};

}  // namespace vorlan::test
