// Typed handles of the solver parameters, generated from the registry rows
// (solver/Parameters.def). param::<identifier> names one row by its position
// in the registry and carries the C++ type of its value, so that code inside
// the engine reads a parameter without a name lookup and a misspelt name
// fails to compile:
//
//   const std::int32_t limit = solver.parameters().get(param::timeLimit);
//
// Identifier rule: a parameter's identifier is its name with every '.'
// turned into '_' ("ls.moves" is param::ls_moves). Each row states both and
// a compile-time check below holds the rows to the rule. Hosts keep reading
// parameters by name through the string interface of BAttributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solver/attributes/BAttributes.h"

namespace vorlan {

// One registry row: its position (row i of the registry is entry i of a
// registered BParameters) and its name; T is the C++ type of its value
// (bool, std::int32_t, std::int64_t, double, std::string or
// std::vector<std::int32_t>).
template <typename T>
class ParamHandle {
public:
  using Value = T;

  constexpr ParamHandle(std::uint16_t row, std::string_view name) noexcept : row_(row), name_(name) {}

  constexpr std::size_t row() const noexcept { return row_; }
  constexpr std::string_view name() const noexcept { return name_; }

private:
  std::uint16_t row_;
  std::string_view name_;
};

// Whether `identifier` is the handle identifier of the parameter `name`
// under the rule above.
constexpr bool isParameterIdentifier(std::string_view identifier, std::string_view name) noexcept {
  if (identifier.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (identifier[i] != (name[i] == '.' ? '_' : name[i])) return false;
  }
  return true;
}

namespace detail {
// Row positions in registry order.
enum class ParameterPosition : std::uint16_t {
#define VN_PARAMETER(kind, identifier, ...) identifier,
#include "solver/parameters/Parameters.def"
};
}  // namespace detail

namespace param {
#define VN_PARAMETER(kind, identifier, name, ...)                                                 \
  inline constexpr ParamHandle<AttributeValueOf<AttributeType::kind>> identifier{                 \
      static_cast<std::uint16_t>(::vorlan::detail::ParameterPosition::identifier), name};         \
  static_assert(isParameterIdentifier(#identifier, name), "the identifier of " name " breaks the rule");
#include "solver/parameters/Parameters.def"
}  // namespace param

}  // namespace vorlan
