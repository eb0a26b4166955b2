// Golden test of the parameter registry: a fresh BParameters must hold
// exactly the rows of data/parameter_registry.tsv, in the same order, each
// with its group, type and default, and every bounded parameter must accept
// its limits and refuse one step beyond them with its message.
#include "solver/parameters/BParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"

#ifndef VORLAN_PARAMETER_REGISTRY_FILE
#error "VORLAN_PARAMETER_REGISTRY_FILE must name the expected registry rows"
#endif

namespace vorlan {
namespace parameter_registry_test {

// One expected row, as written in the data file ("-" already turned into
// the empty string for the group, the string default and the message).
struct ExpectedRow {
  std::string name;
  std::string group;
  std::string type;
  // Kept as written in the file, because the meaning of "-" depends on the type: expectDefault
  // turns it into the empty string for a string parameter, once the type is known.
  std::string defaultText;
  std::string bounds;  // "-" when the parameter has none
  std::string message;
  // Counts from 1 over all lines of the file, comments and blanks included, so that a failure
  // trace leads straight to the row.
  int line = 0;
};

// Just the lone "-" stands for empty; a field such as "-1" passes through unchanged.
std::string orEmpty(const std::string& field) { return field == "-" ? std::string() : field; }

std::vector<ExpectedRow> loadExpectedRows() {
  std::ifstream in(VORLAN_PARAMETER_REGISTRY_FILE);
  // An unreadable file is recorded as a failure and yields no rows, which the counts of 711 rows
  // and 18 bounded rows then catch too. A fatal ASSERT cannot stand here, since it returns without
  // a value.
  EXPECT_TRUE(in.good()) << "cannot read " << VORLAN_PARAMETER_REGISTRY_FILE;
  std::vector<ExpectedRow> rows;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    // std::getline gives no item for an empty last column: five fields and a trailing tab make
    // five, not six. An absent value must therefore be written "-", or the row is dropped with a
    // failure.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() != 6) {
      ADD_FAILURE() << "line " << number << " has " << fields.size() << " fields: " << line;
      continue;
    }
    rows.push_back(ExpectedRow{fields[0], orEmpty(fields[1]), fields[2], fields[3], fields[4], orEmpty(fields[5]),
                               number});
  }
  return rows;
}

// The file is read once, at the first call, so a malformed row is reported in whichever test asks
// first.
const std::vector<ExpectedRow>& expectedRows() {
  static const std::vector<ExpectedRow> rows = loadExpectedRows();
  return rows;
}

// An unknown word gives nullopt, which the tests turn into a fatal failure before they dereference
// the type.
std::optional<AttributeType> parseType(const std::string& text) {
  if (text == "bool") return AttributeType::Bool;
  if (text == "int") return AttributeType::Int;
  if (text == "llong") return AttributeType::Llong;
  if (text == "double") return AttributeType::Double;
  if (text == "string") return AttributeType::String;
  if (text == "int array") return AttributeType::IntArray;
  return std::nullopt;
}

std::int64_t parseInteger(const std::string& text) {
  std::size_t used = 0;
  const long long value = std::stoll(text, &used);
  // std::stoll stops at the first character that is not part of the number, so `used` must reach
  // the end: "12x" leaves it at 2 of 3. Text without digits, or beyond 64 bits, throws instead.
  EXPECT_EQ(used, text.size()) << "not an integer: " << text;
  return value;
}

// Takes items such as "1, 2, 3", with blanks allowed after a comma; an empty text has no items and
// gives an empty list.
std::vector<std::int32_t> parseIntList(const std::string& text) {
  std::vector<std::int32_t> values;
  std::istringstream split(text);
  for (std::string item; std::getline(split, item, ',');) {
    values.push_back(static_cast<std::int32_t>(parseInteger(item.substr(item.find_first_not_of(' ')))));
  }
  return values;
}

// Compares the stored default of `row.name` with the expected text.
void expectDefault(const BParameters& params, const ExpectedRow& row, AttributeType type) {
  const std::string& text = row.defaultText;
  switch (type) {
    case AttributeType::Bool:
      // The fatal check leaves this helper alone; the calling test goes on with its next row.
      ASSERT_TRUE(text == "true" || text == "false") << text;
      EXPECT_EQ(params.getBool(row.name), text == "true");
      break;
    case AttributeType::Int: EXPECT_EQ(params.getInt(row.name), parseInteger(text)); break;
    case AttributeType::Llong: EXPECT_EQ(params.getLlong(row.name), parseInteger(text)); break;
    case AttributeType::Double: {
      const double expected = std::strtod(text.c_str(), nullptr);
      const double actual = params.getDouble(row.name);
      // NaN is unequal to itself, so EXPECT_EQ would fail even on a matching default.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
      } else {
        // Compared without a tolerance: the text in the file must parse to the very double that is
        // registered.
        EXPECT_EQ(actual, expected);
      }
      break;
    }
    case AttributeType::String: EXPECT_EQ(params.getString(row.name), orEmpty(text)); break;
    case AttributeType::IntArray: EXPECT_EQ(params.getIntArray(row.name), parseIntList(text)); break;
    default: FAIL() << "no parameter has this type";
  }
}

TEST(ParameterRegistryTest, RegistryListsExactlyTheExpectedRowsInOrder) {
  const std::vector<ExpectedRow>& rows = expectedRows();
  // Pins the size of the data file itself, so a new parameter needs both its row and a new count
  // here. Fatal, because comparing names against a truncated file would bury the cause under a
  // long diff.
  ASSERT_EQ(rows.size(), 711u);
  BParameters params(nullptr);
  params.registerParameters();
  std::vector<std::string> expected;
  for (const ExpectedRow& row : rows) expected.push_back(row.name);
  std::vector<std::string> names;
  params.getNames(names);
  // Vector equality goes position by position, so a parameter registered in another place fails
  // just as a missing one does.
  EXPECT_EQ(names, expected);
  EXPECT_EQ(params.size(), rows.size());
  EXPECT_LE(params.size(), BParameters::kCapacity);
}

TEST(ParameterRegistryTest, EveryRowHasItsGroupTypeAndDefault) {
  BParameters params(nullptr);
  params.registerParameters();
  for (const ExpectedRow& row : expectedRows()) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.name);
    // Fatal, so that the getters below are not asked for a name the registry lacks.
    ASSERT_TRUE(params.isDefined(row.name));
    const std::optional<AttributeType> type = parseType(row.type);
    ASSERT_TRUE(type.has_value()) << row.type;
    EXPECT_EQ(params.getType(row.name), *type);
    EXPECT_EQ(params.getCategory(row.name), row.group);
    // Holding a default does not count as being set; the flag must turn true with the first
    // accepted write, which expectAccepted checks.
    EXPECT_FALSE(params.isSet(row.name));
    EXPECT_FALSE(params.isReadOnly(row.name));
    expectDefault(params, row, *type);
  }
}

// A value written to a numeric parameter through the setter of its type.
struct Probe {
  // A caller fills the member its type needs; the other stays zero and appears as zero in the
  // trace text.
  std::int64_t integer = 0;
  double real = 0.0;
};

// Writes `probe` to `name`; returns the refusal message, "" when accepted.
std::string write(BParameters& params, const std::string& name, AttributeType type, Probe probe) {
  try {
    switch (type) {
      // The value must fit 32 bits, or the cast would wrap it and test another number.
      case AttributeType::Int: params.setInt(name, static_cast<std::int32_t>(probe.integer)); break;
      case AttributeType::Llong: params.setLlong(name, probe.integer); break;
      case AttributeType::Double: params.setDouble(name, probe.real); break;
      default: ADD_FAILURE() << "bounds on a non-numeric parameter"; break;
    }
  } catch (const ApiError& e) {
    // Other exceptions pass through and fail the test; just the API's own refusal becomes text to
    // compare.
    return e.what();
  }
  return {};
}

void expectAccepted(BParameters& params, const ExpectedRow& row, AttributeType type, Probe probe) {
  SCOPED_TRACE("accepting " + std::to_string(probe.integer) + " / " + std::to_string(probe.real));
  EXPECT_EQ(write(params, row.name, type, probe), "");
  EXPECT_TRUE(params.isSet(row.name));
  if (type == AttributeType::Double) {
    EXPECT_EQ(params.getDouble(row.name), probe.real);
  } else {
    EXPECT_EQ(type == AttributeType::Int ? params.getInt(row.name) : params.getLlong(row.name), probe.integer);
  }
}

// A refused write leaves the value and the set flag as they were.
void expectRefused(BParameters& params, const ExpectedRow& row, AttributeType type, Probe probe) {
  SCOPED_TRACE("refusing " + std::to_string(probe.integer) + " / " + std::to_string(probe.real));
  // Compared as text, so one check serves the integer and the real parameters alike.
  const std::string before = params.valueToString(row.name);
  // Callers try a refusal both on a fresh parameter and after an accepted write, so the flag may
  // be false or true here and must merely stay the same.
  const bool wasSet = params.isSet(row.name);
  EXPECT_EQ(write(params, row.name, type, probe), row.message);
  EXPECT_EQ(params.valueToString(row.name), before);
  EXPECT_EQ(params.isSet(row.name), wasSet);
}

// The limits of a bounds text: ">=L" (up to the type's largest value) or
// "L..H", optionally followed by "|last digit 7".
struct Limits {
  std::int64_t low = 0;
  std::int64_t high = 0;
  bool lastDigitSeven = false;
};

// For an int, ">=1" gives 1 to 2147483647, while "0..1024" gives 0 and 1024 for either integer
// type.
Limits parseLimits(const std::string& bounds, AttributeType type) {
  Limits limits;
  std::string text = bounds;
  // The suffix is cut off first, since parseInteger would otherwise find it after the upper limit
  // and report leftover characters.
  if (const std::size_t bar = text.find('|'); bar != std::string::npos) {
    EXPECT_EQ(text.substr(bar), "|last digit 7");
    limits.lastDigitSeven = true;
    text.resize(bar);
  }
  if (text.starts_with(">=")) {
    limits.low = parseInteger(text.substr(2));
    limits.high = type == AttributeType::Int ? std::numeric_limits<std::int32_t>::max()
                                             : std::numeric_limits<std::int64_t>::max();
  } else {
    const std::size_t dots = text.find("..");
    EXPECT_NE(dots, std::string::npos) << bounds;
    limits.low = parseInteger(text.substr(0, dots));
    limits.high = parseInteger(text.substr(dots + 2));
  }
  return limits;
}

void checkIntegralBounds(const ExpectedRow& row, AttributeType type) {
  const Limits limits = parseLimits(row.bounds, type);
  const std::int64_t largest = type == AttributeType::Int ? std::numeric_limits<std::int32_t>::max()
                                                          : std::numeric_limits<std::int64_t>::max();
  BParameters params(nullptr);
  params.registerParameters();
  // The first refusal meets the untouched default with the set flag off; the same probe after the
  // accepted write below meets a stored value with the flag on. The subtraction needs a lower
  // limit above the type's minimum.
  expectRefused(params, row, type, {.integer = limits.low - 1});
  expectAccepted(params, row, type, {.integer = limits.low});
  expectRefused(params, row, type, {.integer = limits.low - 1});
  expectAccepted(params, row, type, {.integer = limits.high});
  // At the type's largest value there is no step beyond: the int cast would wrap to the minimum,
  // and the 64-bit addition would overflow.
  if (limits.high < largest) expectRefused(params, row, type, {.integer = limits.high + 1});
  // The limits were accepted above, so they must satisfy the digit rule too; the largest int,
  // 2147483647, and the largest 64-bit value both end in 7. The range must also contain 7 and 17.
  if (limits.lastDigitSeven) {
    expectAccepted(params, row, type, {.integer = 7});
    expectAccepted(params, row, type, {.integer = 17});
    expectRefused(params, row, type, {.integer = -7});
  }
}

void checkRealBounds(const ExpectedRow& row) {
  ASSERT_EQ(row.bounds, ">=0");
  BParameters params(nullptr);
  params.registerParameters();
  // The negative double closest to zero, so even the smallest step below the limit must be
  // refused. The trace prints it as -0.000000.
  const double belowZero = std::nextafter(0.0, -1.0);
  expectRefused(params, row, AttributeType::Double, {.real = belowZero});
  expectAccepted(params, row, AttributeType::Double, {.real = 0.0});
  expectRefused(params, row, AttributeType::Double, {.real = belowZero});
  expectAccepted(params, row, AttributeType::Double, {.real = std::numeric_limits<double>::max()});
  // The bound is one-sided: infinity is accepted as well as the largest finite value.
  expectAccepted(params, row, AttributeType::Double, {.real = std::numeric_limits<double>::infinity()});
}

// Without bounds, the extremes of the type are stored as given.
void checkUnbounded(const ExpectedRow& row, AttributeType type) {
  EXPECT_EQ(row.message, "");
  BParameters params(nullptr);
  params.registerParameters();
  switch (type) {
    case AttributeType::Int:
      expectAccepted(params, row, type, {.integer = std::numeric_limits<std::int32_t>::min()});
      expectAccepted(params, row, type, {.integer = std::numeric_limits<std::int32_t>::max()});
      break;
    case AttributeType::Llong:
      expectAccepted(params, row, type, {.integer = std::numeric_limits<std::int64_t>::min()});
      expectAccepted(params, row, type, {.integer = std::numeric_limits<std::int64_t>::max()});
      break;
    case AttributeType::Double:
      // lowest() is the most negative double; min() would be the smallest positive normal one.
      expectAccepted(params, row, type, {.real = std::numeric_limits<double>::lowest()});
      expectAccepted(params, row, type, {.real = std::numeric_limits<double>::max()});
      break;
    default: break;  // no setter of the other types checks anything
  }
}

TEST(ParameterRegistryTest, EveryBoundHoldsAtItsLimits) {
  int bounded = 0;
  for (const ExpectedRow& row : expectedRows()) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.name);
    const std::optional<AttributeType> type = parseType(row.type);
    ASSERT_TRUE(type.has_value()) << row.type;
    if (row.bounds == "-") {
      checkUnbounded(row, *type);
      continue;
    }
    ++bounded;
    // write() returns "" for an accepted value, so with an empty message expectRefused could not
    // tell a refusal from an acceptance by the text.
    ASSERT_FALSE(row.message.empty());
    if (*type == AttributeType::Double) {
      checkRealBounds(row);
    } else {
      checkIntegralBounds(row, *type);
    }
  }
  // Guards against rows that lose their bounds: with "-" in that column they would take the
  // unbounded path above. A new bounded parameter needs a new count.
  EXPECT_EQ(bounded, 18);
}

TEST(ParameterRegistryTest, RefusalsGiveTheirMessagesAndKeepTheOldValue) {
  struct Case {
    const char* name;
    AttributeType type;
    Probe accepted;
    Probe refused;
    const char* message;
  };
  // The messages are spelled out here, apart from the data file, so a wording changed in both the
  // registry and the file still fails. The refused values lie just past a limit, such as 1025
  // after 1024, except for the gap.
  const Case cases[] = {
      {"nbThreads", AttributeType::Int, {.integer = 8}, {.integer = 1025},
       "nbThreads must be an integer between 0 and 1024."},
      {"nbThreads", AttributeType::Int, {.integer = 8}, {.integer = -1},
       "nbThreads must be an integer between 0 and 1024."},
      {"verbosity", AttributeType::Int, {.integer = 2}, {.integer = 3}, "Verbosity must be 0, 1 or 2."},
      {"verbosity", AttributeType::Int, {.integer = 0}, {.integer = -1}, "Verbosity must be 0, 1 or 2."},
      {"timeBetweenDisplays", AttributeType::Int, {.integer = 5}, {.integer = 0},
       "timeBetweenDisplays must be strictly positive."},
      {"gapLimit", AttributeType::Double, {.real = 0.01}, {.real = -1.0}, "gapLimit must be positive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BParameters params(nullptr);
    params.registerParameters();
    // Writing an accepted value first gives the refusal a stored value and a raised set flag to
    // preserve.
    ASSERT_EQ(write(params, c.name, c.type, c.accepted), "");
    const std::string kept = params.valueToString(c.name);
    EXPECT_EQ(write(params, c.name, c.type, c.refused), c.message);
    EXPECT_EQ(params.valueToString(c.name), kept);
    EXPECT_TRUE(params.isSet(c.name));
  }
}

}  // namespace
}  // namespace vorlan
