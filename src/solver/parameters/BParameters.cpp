/*
 * Fills the parameter container from the registry table and guards its numeric setters with each
 * row's rule. A setter looks up the rule, throws if the value breaks it, and otherwise leaves
 * storing to the base class. Reads through handles go straight to an entry by its row number, so
 * they depend on registerParameters having added the rows in table order.
 */
#include "solver/parameters/BParameters.h"

#include <cassert>
#include <vector>

#include "core/Errors.h"
#include "solver/parameters/ParameterTable.h"

namespace vorlan {

namespace {

void registerRow(AttributeCategoryRegistrar& registrar, const ParameterRow& row) {
  const std::string name(row.name);
  // The value type selects which field of the row holds the default: booleans and both integer
  // widths share `integer`, where anything but 0 means true.
  switch (row.type) {
    case AttributeType::Bool: registrar.addBool(name, row.integer != 0); break;
    case AttributeType::Int: registrar.addInt(name, static_cast<std::int32_t>(row.integer)); break;
    case AttributeType::Llong: registrar.addLlong(name, row.integer); break;
    case AttributeType::Double: registrar.addDouble(name, row.real); break;
    case AttributeType::String: registrar.addString(name, std::string(row.text)); break;
    case AttributeType::IntArray:
      registrar.addIntArray(name, std::vector<std::int32_t>(row.integers.begin(), row.integers.end()));
      break;
    default:
      // Parameters use no other value type; a row of one is a table error.
      throw ApiError("The parameter '" + name + "' has an unsupported type.");
  }
}

// Throws the refusal of `row`'s rule for an integral value, if any.
void checkIntegral(const ParameterRow& row, std::int64_t value) {
  const std::string name(row.name);
  switch (row.check) {
    case ValueCheck::None: return;
    case ValueCheck::Positive:
      // Zero passes here despite the wording of the message; StrictlyPositive is the rule that
      // refuses it.
      if (value < 0) throw ApiError(name + " must be positive.");
      return;
    case ValueCheck::StrictlyPositive:
      if (value <= 0) throw ApiError(name + " must be strictly positive.");
      return;
    case ValueCheck::Range:
      // Both bounds are themselves accepted.
      if (value < row.low || value > row.high) {
        throw ApiError(name + " must be an integer between " + std::to_string(row.low) + " and " +
                       std::to_string(row.high) + ".");
      }
      return;
    case ValueCheck::Verbosity:
      // Besides 0 to 2, positive values ending in 7 are let through (the
      // remainder keeps the sign, so negative values never pass).
      if ((value < 0 || value > 2) && value % 10 != 7) throw ApiError("Verbosity must be 0, 1 or 2.");
      return;
  }
}

// Null also when the row has another type than the setter called, so no rule is applied and the
// base class setter deals with the mismatch.
const ParameterRow* ruleFor(const std::string& name, AttributeType type) {
  const ParameterRow* row = checkedParameterRow(name);
  return row != nullptr && row->type == type ? row : nullptr;
}

}  // namespace

void BParameters::registerParameters() {
  // Old entries have to go first, or the registry's rows would not start at position 0.
  clearEntries();
  reserve(kCapacity);
  const auto rows = parameterTable();
  // The inner loop does the advancing, and by at least one row, since row i matches its own
  // category. Categories A, A, B give one registrar for rows 0 and 1 and another for row 2; a
  // category that comes back later gets a new registrar, so table order is kept.
  for (std::size_t i = 0; i < rows.size();) {
    AttributeCategoryRegistrar registrar(*this, std::string(rows[i].category));
    const std::string_view category = rows[i].category;
    for (; i < rows.size() && rows[i].category == category; ++i) registerRow(registrar, rows[i]);
  }
}

void BParameters::setInt(const std::string& name, std::int32_t value) {
  if (const ParameterRow* row = ruleFor(name, AttributeType::Int)) checkIntegral(*row, value);
  BMapAttributes::setInt(name, value);
}

void BParameters::setLlong(const std::string& name, std::int64_t value) {
  if (const ParameterRow* row = ruleFor(name, AttributeType::Llong)) checkIntegral(*row, value);
  BMapAttributes::setLlong(name, value);
}

void BParameters::setDouble(const std::string& name, double value) {
  // "must be positive" is the one rule of doubles; NaN and -0.0 compare as
  // not below zero and are accepted.
  const ParameterRow* row = ruleFor(name, AttributeType::Double);
  if (row != nullptr && row->check == ValueCheck::Positive && value < 0) {
    throw ApiError(name + " must be positive.");
  }
  BMapAttributes::setDouble(name, value);
}

const ParameterEntry& BParameters::rowEntry(std::size_t row, std::string_view name, AttributeType type) const {
  // Tested before any access by position: an empty container, as before registration, ends here
  // for every handle.
  if (row >= size()) throwUndefined(std::string(name));
  // Checks in debug builds that positions still follow the registry; with NDEBUG defined it
  // disappears.
  assert(nameAt(row) == name);
  const ParameterEntry& e = entryAt(row);
  // Without this test, std::get in the caller would throw std::bad_variant_access instead of an
  // ApiError naming both types.
  if (e.type != type) throwTypeMismatch(std::string(name), e.type, type);
  return e;
}

// A set, so a name asked for repeatedly is kept once.
void BParameters::noteUndefined(const std::string& name) { undefinedNames_.insert(name); }

std::string BParameters::toString() const {
  std::vector<std::string> names;
  getNames(names);
  std::string text;
  for (const std::string& name : names) {
    // Having a category is what keeps a parameter out of this text.
    if (!entry(name).category.empty()) continue;
    text += name;
    text += " = ";
    text += valueToString(name);
    text += '\n';
  }
  return text;
}

}  // namespace vorlan
