// The registry of solver parameters as data: one row per parameter, in
// registration order, with its category, type, default and value check. The
// rows are listed once, in solver/Parameters.def, which also gives the typed
// handles of solver/parameters/ParameterHandles.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "solver/attributes/BAttributes.h"

namespace vorlan {

// The value rule a parameter's setter applies before storing.
enum class ValueCheck : std::uint8_t {
  None,
  Positive,          // refused below 0:  "<name> must be positive."
  StrictlyPositive,  // refused below 1:  "<name> must be strictly positive."
  Range,             // refused outside [low, high]: "<name> must be an integer between <low> and <high>."
  Verbosity,         // 0, 1, 2 or a positive value ending in 7: "Verbosity must be 0, 1 or 2."
};

// One parameter. The default sits in the field of its type: `integer` for
// bool, int and llong, `real` for double, `text` for string, `integers` for
// int arrays.
struct ParameterRow {
  std::string_view name{};
  std::string_view category{};  // empty: a public parameter
  AttributeType type = AttributeType::Bool;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view text{};
  std::span<const std::int32_t> integers{};
  ValueCheck check = ValueCheck::None;
  std::int64_t low = 0;   // bounds of a Range check
  std::int64_t high = 0;
  // Read only while the model closes (a VN_CLOSE_PARAMETER row): a change on
  // a closed model waits for the next close.
  bool readAtClose = false;
};

// Every row, public parameters first, then each category in turn; the rows
// of one category are contiguous.
std::span<const ParameterRow> parameterTable() noexcept;

// Whether `name` is a parameter that only closing the model reads; false for
// unknown names.
bool isReadAtClose(std::string_view name);

// The row of `name` when it has a value check, else null.
const ParameterRow* checkedParameterRow(std::string_view name);

}  // namespace vorlan
