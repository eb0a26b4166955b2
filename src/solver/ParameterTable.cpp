/*
 * Holds the solver's parameters as one constant table and answers two questions about it: the
 * whole table as a span, and the row of a name whose values must be checked. Small builders, one
 * per value type, fill the rows so that each states just its name, category, default and rule.
 * Both answers point into the table, which lives as long as the program.
 */
#include "solver/ParameterTable.h"

#include <array>
#include <limits>
#include <vector>

namespace vorlan {

namespace {

// The largest 32-bit value is the default of timeLimit and the 64-bit one that of iterationLimit,
// so adding anything to such a default overflows.
constexpr std::int32_t kLargestInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLargestLlong = std::numeric_limits<std::int64_t>::max();

// A bool shares the integer field with the int rows, as 1 or 0; the type tells them apart.
constexpr ParameterRow boolRow(std::string_view name, std::string_view category, bool value) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Bool, .integer = value ? 1 : 0};
}

// The rows with the Range check give low and high, as annealingLevel does with 0 and 9; the others
// leave both at 0.
constexpr ParameterRow intRow(std::string_view name, std::string_view category, std::int32_t value,
                              ValueCheck check = ValueCheck::None, std::int64_t low = 0, std::int64_t high = 0) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Int, .integer = value,
                      .check = check, .low = low, .high = high};
}

constexpr ParameterRow llongRow(std::string_view name, std::string_view category, std::int64_t value,
                                ValueCheck check = ValueCheck::None) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Llong, .integer = value,
                      .check = check};
}

constexpr ParameterRow doubleRow(std::string_view name, std::string_view category, double value,
                                 ValueCheck check = ValueCheck::None) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::Double, .real = value,
                      .check = check};
}

constexpr ParameterRow stringRow(std::string_view name, std::string_view category, std::string_view value) {
  return ParameterRow{.name = name, .category = category, .type = AttributeType::String, .text = value};
}

constexpr std::string_view kPublic = "";

constexpr ValueCheck kPositive = ValueCheck::Positive;
constexpr ValueCheck kStrictlyPositive = ValueCheck::StrictlyPositive;
constexpr ValueCheck kRange = ValueCheck::Range;

// The array deduces its length, so a new row needs no count. Names must be unique, because the
// lookup by name stops at the first match.
constexpr std::array kRows = {
    // Public parameters: the only ones the parameters' text form shows.
    intRow("seed", kPublic, 0, kPositive),
    intRow("timeBetweenDisplays", kPublic, 1, kStrictlyPositive),
    intRow("timeBetweenTicks", kPublic, 1, kStrictlyPositive),
    llongRow("iterationBetweenTicks", kPublic, 10000, kStrictlyPositive),
    intRow("annealingLevel", kPublic, 1, kRange, 0, 9),
    intRow("nbThreads", kPublic, 0, kRange, 0, 1024),
    intRow("nbDisplayedObjectives", kPublic, 7, kPositive),
    intRow("nbDisplayedViolatedConstraints", kPublic, 6, kPositive),
    intRow("warningLevel", kPublic, 1, kRange, 0, 2),
    intRow("verbosity", kPublic, 1, ValueCheck::Verbosity),
    stringRow("logFile", kPublic, ""),
    intRow("timeLimit", kPublic, kLargestInt, kPositive),
    llongRow("iterationLimit", kPublic, kLargestLlong, kPositive),
    doubleRow("gapLimit", kPublic, 0.0001, kPositive),

    intRow("timeSchedulerMicrosSlice", "main", 50000, kPositive),

    intRow("preprocessingVerbosity", "preprocessing", 0),

    intRow("lsVerbosity", "localsearch", 0),

    intRow("bbVerbosity", "bb", 0),

    intRow("vrpVerbosity", "vrp", 0),

    intRow("schedulingVerbosity", "scheduling", 0),

    intRow("gapDisplayPeriod", "other", 10),
    intRow("builderVerbosity", "other", 0),
    boolRow("builderStepEvalEnabled", "other", true),
    intRow("builderStepEvalMinSize", "other", 100),

    boolRow("useAdvancedFormats", "io", false),
    stringRow("dumpFile", "io", ""),
    boolRow("advancedStatsEnabled", "io", false),

    intRow("minlpVerbosity", "verbosities", 0),
    intRow("nlpVerbosity", "verbosities", 0),

    intRow("cloudVerbosity", "cloud", 0),
};

}  // namespace

std::span<const ParameterRow> parameterTable() noexcept { return kRows; }

// Null means that the name has no rule or is not in the table at all, so it does not prove that a
// parameter exists. For example "seed" gives its row, while "lsVerbosity" gives null.
const ParameterRow* checkedParameterRow(std::string_view name) {
  // The few rows with a rule, collected once: a setter then compares its
  // name with each rule's name and nothing else.
  static const std::vector<const ParameterRow*> checked = [] {
    // Runs at the first call only, and the language makes that initialisation thread-safe. The
    // collected pointers stay valid because the table never changes.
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
