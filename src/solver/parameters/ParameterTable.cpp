#include "solver/parameters/ParameterTable.h"

#include <iterator>
#include <limits>
#include <vector>

#include "core/NumericConstants.h"

namespace vorlan {

namespace {

constexpr std::int32_t kLargestInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLargestLlong = std::numeric_limits<std::int64_t>::max();
using numeric_constants::kNaN;

constexpr ParameterRow rowBool(std::string_view name, std::string_view category, bool value) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Bool, .integer = value ? 1 : 0};
}

constexpr ParameterRow rowInt(std::string_view name, std::string_view category, std::int32_t value,
                              ValueCheck check = ValueCheck::None, std::int64_t low = 0, std::int64_t high = 0) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Int, .integer = value,
                      .check = check, .low = low, .high = high};
}

constexpr ParameterRow rowLlong(std::string_view name, std::string_view category, std::int64_t value,
                                ValueCheck check = ValueCheck::None) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Llong, .integer = value,
                      .check = check};
}

constexpr ParameterRow rowDouble(std::string_view name, std::string_view category, double value,
                                 ValueCheck check = ValueCheck::None) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Double, .real = value,
                      .check = check};
}

constexpr ParameterRow rowString(std::string_view name, std::string_view category, std::string_view value) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::String, .text = value};
}

constexpr ParameterRow closeTimeRow(ParameterRow row) {
  row.readAtClose = true;
  return row;
}

constexpr ParameterRow rowIntArray(std::string_view name, std::string_view category,
                                   std::span<const std::int32_t> value) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::IntArray, .integers = value};
}

constexpr std::string_view kPublic = "";

constexpr ValueCheck kPositive = ValueCheck::Positive;
constexpr ValueCheck kStrictlyPositive = ValueCheck::StrictlyPositive;
constexpr ValueCheck kRange = ValueCheck::Range;

// Defaults of the int-array parameters (move weights by move size).
constexpr std::int32_t kMoveFlipWeights[] = {0, 8, 8, 2, 1, 1, 1, 1, 1};
constexpr std::int32_t kMoveSwapWeights[] = {0, 4, 2, 1, 1};
constexpr std::int32_t kMoveBalanceWeights[] = {0, 4, 2, 1, 1};
constexpr std::int32_t kMoveFlipRange[] = {1, 10000};
constexpr std::int32_t kMovePathWeights[] = {0, 0, 6, 6, 8, 8, 4, 2, 1};
constexpr std::int32_t kMoveCycleWeights[] = {0, 0, 2, 4, 8, 8, 4, 2, 1};
constexpr std::int32_t kMoveRollWeights[] = {0, 4, 8, 8, 8, 8, 8, 8, 8};
constexpr std::int32_t kMoveMirrorWeights[] = {0, 4, 8, 8, 8, 8, 8, 8, 8};
constexpr std::int32_t kMoveScrambleWeights[] = {0, 0, 0, 4, 8, 8, 4, 2, 1};
constexpr std::int32_t kMoveIntOptWeights[] = {0, 8, 8, 2};
constexpr std::int32_t kMove2ForkCycleWeights[] = {0, 0, 0, 2};
constexpr std::int32_t kMove3ForkCycleWeights[] = {0, 0, 0, 1};
constexpr std::int32_t kMove2BranchCycleWeights[] = {0, 0, 0, 2};
constexpr std::int32_t kMove3BranchCycleWeights[] = {0, 0, 0, 1};
constexpr std::int32_t kMove2ForkPathWeights[] = {0, 0, 0, 1};
constexpr std::int32_t kMove3ForkPathWeights[] = {0, 0, 0, 1};
constexpr std::int32_t kMove2BranchPathWeights[] = {0, 0, 0, 1};
constexpr std::int32_t kMove3BranchPathWeights[] = {0, 0, 0, 1};
constexpr std::int32_t kMoveToSlackWeights[] = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};

// Every parameter in registration order, from the one list of rows. A plain
// array: deducing a std::array of this size instantiates a fold over every
// row, deeper than clang's nesting limit.
constexpr ParameterRow kRows[] = {
#define VN_PARAMETER(kind, identifier, name, category, ...) row##kind(name, category, __VA_ARGS__),
#define VN_CLOSE_PARAMETER(kind, identifier, name, category, ...) closeTimeRow(row##kind(name, category, __VA_ARGS__)),
#include "solver/parameters/Parameters.def"
};
// Handles hold row positions as 16-bit numbers.
static_assert(std::size(kRows) <= std::numeric_limits<std::uint16_t>::max());

}  // namespace

std::span<const ParameterRow> parameterTable() noexcept { return kRows; }

bool isReadAtClose(std::string_view name) {
  for (const ParameterRow& row : kRows) {
    if (row.name == name) return row.readAtClose;
  }
  return false;
}

const ParameterRow* checkedParameterRow(std::string_view name) {
  // The few rows with a rule, collected once: a setter then compares its
  // name with each rule's name and nothing else.
  static const std::vector<const ParameterRow*> checked = [] {
    std::vector<const ParameterRow*> rows;
    for (const ParameterRow& row : kRows) {
      if (row.check != ValueCheck::None) rows.push_back(&row);
    }
    return rows;
  }();
  for (const ParameterRow* row : checked) {
    if (row->name == name) return row;
  }
  return nullptr;
}

}  // namespace vorlan
