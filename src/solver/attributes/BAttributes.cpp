/*
 * Turns typed attribute values into text and supplies the default behaviour of the attribute
 * containers. A container's full listing asks getNames for the names, then sends each one through
 * toString(name) and valueToString, which reads the value with the getter of its type and hands it
 * to valueText. Because the listing takes this path, the masking of secret names in valueToString
 * covers single values and whole listings alike. The type codes tie the pieces together: they
 * index the name table and select both the empty values and the getters.
 */
#include "solver/attributes/BAttributes.h"

#include <array>
#include <cctype>
#include <locale>
#include <sstream>

#include "core/Errors.h"

namespace vorlan {

namespace {

// Indexed by the AttributeType code, so the order must follow the enum: code 5, BoolArray, gives
// "bool[]".
constexpr std::array<const char*, 10> kStoredTypeNames = {
    "bool", "int", "long", "double", "string", "bool[]", "int[]", "long[]", "double[]", "string[]",
};

// Numbers through a classic-locale stream: decimal integers and the default
// floating format (6 significant digits, the shorter of fixed and exponent).
class ValueWriter {
public:
  // A new stream takes the global locale, which a host may have changed; without this, 1234567
  // could come out with grouping marks or 0.5 with a decimal comma.
  ValueWriter() { out_.imbue(std::locale::classic()); }

  void scalar(bool v) { out_ << (v ? "true" : "false"); }
  void scalar(std::int32_t v) { out_ << v; }
  void scalar(std::int64_t v) { out_ << v; }
  void scalar(double v) { out_ << v; }
  void scalar(const std::string& v) { out_ << v; }

  template <typename T>
  void sequence(const std::vector<T>& values) {
    out_ << '{';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ << ", ";
      if constexpr (std::is_same_v<T, bool>) {
        out_ << (values[i] ? '1' : '0');  // digits, unlike a lone boolean
      } else {
        scalar(static_cast<const T&>(values[i]));
      }
    }
    out_ << '}';
  }

  std::string text() const { return out_.str(); }

private:
  std::ostringstream out_;
};

// Separates sequences from scalars at compile time. A std::string is not a vector, so it is
// written whole and not character by character.
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace

// The range check keeps a code cast from an arbitrary integer from reading past the table.
const char* storedTypeName(AttributeType type) noexcept {
  const auto code = static_cast<std::size_t>(type);
  return code < kStoredTypeNames.size() ? kStoredTypeNames[code] : "unknown";
}

// Each alternative is named explicitly, so that the literal 0 for Llong is stored as a 64-bit
// value and the variant's index equals the requested code.
AttributeValue emptyValue(AttributeType type) {
  switch (type) {
    case AttributeType::Bool: return AttributeValue(std::in_place_type<bool>, false);
    case AttributeType::Int: return AttributeValue(std::in_place_type<std::int32_t>, 0);
    case AttributeType::Llong: return AttributeValue(std::in_place_type<std::int64_t>, 0);
    case AttributeType::Double: return AttributeValue(std::in_place_type<double>, 0.0);
    case AttributeType::String: return AttributeValue(std::in_place_type<std::string>);
    case AttributeType::BoolArray: return AttributeValue(std::in_place_type<std::vector<bool>>);
    case AttributeType::IntArray: return AttributeValue(std::in_place_type<std::vector<std::int32_t>>);
    case AttributeType::LlongArray: return AttributeValue(std::in_place_type<std::vector<std::int64_t>>);
    case AttributeType::DoubleArray: return AttributeValue(std::in_place_type<std::vector<double>>);
    case AttributeType::StringArray: return AttributeValue(std::in_place_type<std::vector<std::string>>);
  }
  // Reached only for a code outside the enum; the default variant holds its first alternative, a
  // false boolean.
  return AttributeValue();
}

// The text is for display and cannot always be read back: the double 1234567.0 becomes
// "1.23457e+06", and a string element containing ", " looks like two elements.
std::string valueText(const AttributeValue& value) {
  ValueWriter writer;
  std::visit(
      [&writer](const auto& v) {
        if constexpr (IsVector<std::decay_t<decltype(v)>>::value) {
          writer.sequence(v);
        } else {
          writer.scalar(v);
        }
      },
      value);
  return writer.text();
}

void BAttributes::noteUndefined(const std::string&) {}

bool BAttributes::addListener(BAttributesListener*) { return false; }

bool BAttributes::removeListener(BAttributesListener*) { return false; }

std::string BAttributes::toString(const std::string& name) const { return name + " = " + valueToString(name); }

std::string BAttributes::toString() const {
  std::vector<std::string> names;
  getNames(names);
  std::string text;
  for (const std::string& name : names) {
    text += toString(name);
    text += '\n';
  }
  return text;
}

// Tries every start position at which six characters still fit. For "cloudSecret", 11 characters
// long, these are 0 to 5, and the match is found at 5. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which bytes beyond ASCII may have.
bool isSecretAttributeName(std::string_view name) noexcept {
  constexpr std::string_view kSecret = "secret";
  if (name.size() < kSecret.size()) return false;
  for (std::size_t start = 0; start + kSecret.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < kSecret.size() && std::tolower(static_cast<unsigned char>(name[start + i])) == kSecret[i]) ++i;
    if (i == kSecret.size()) return true;
  }
  return false;
}

std::string BAttributes::valueToString(const std::string& name) const {
  // Checked first, so that an undefined name still fails like any other.
  const AttributeType type = getType(name);
  // Decided by the name alone, before any getter runs and whatever the type. The replacement has a
  // fixed length, so it does not give away the length of the value.
  if (isSecretAttributeName(name)) return kHiddenValueText;
  switch (type) {
    case AttributeType::Bool: return valueText(AttributeValue(std::in_place_type<bool>, getBool(name)));
    case AttributeType::Int: return valueText(AttributeValue(std::in_place_type<std::int32_t>, getInt(name)));
    case AttributeType::Llong: return valueText(AttributeValue(std::in_place_type<std::int64_t>, getLlong(name)));
    case AttributeType::Double: return valueText(AttributeValue(std::in_place_type<double>, getDouble(name)));
    case AttributeType::String: return getString(name);
    case AttributeType::BoolArray: return valueText(AttributeValue(getBoolArray(name)));
    case AttributeType::IntArray: return valueText(AttributeValue(getIntArray(name)));
    case AttributeType::LlongArray: return valueText(AttributeValue(getLlongArray(name)));
    case AttributeType::DoubleArray: return valueText(AttributeValue(getDoubleArray(name)));
    case AttributeType::StringArray: return valueText(AttributeValue(getStringArray(name)));
  }
  return std::string();
}

void BAttributes::throwUndefined(const std::string& name) {
  throw ApiError("The attribute or parameter '" + name + "' doesn't exist.");
}

// Must not return: TypedAttributes::read ends with this call and has no value to give back after
// it.
void BAttributes::throwTypeMismatch(const std::string& name, AttributeType actual, AttributeType requested) {
  throw ApiError("The attribute or parameter '" + name + "' is of type " + storedTypeName(actual) + ", not " +
                 storedTypeName(requested) + ".");
}

}  // namespace vorlan
