// Named, typed values exposed to hosts: parameters, statistics, the settings
// of an external function. Every container answers the same interface,
// addressed by attribute name; the C interface checks that a name exists, is
// writable and suits the value before it calls a getter or setter, so the
// containers themselves check nothing on well-formed calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorlan {

class BSolver;

// Value type of an attribute; the codes are part of the C interface.
enum class AttributeType : std::uint8_t {
  Bool = 0,
  Int = 1,
  Llong = 2,
  Double = 3,
  String = 4,
  BoolArray = 5,
  IntArray = 6,
  LlongArray = 7,
  DoubleArray = 8,
  StringArray = 9,
};

// A tagged attribute value. The alternative index is the AttributeType code.
using AttributeValue =
    std::variant<bool, std::int32_t, std::int64_t, double, std::string, std::vector<bool>, std::vector<std::int32_t>,
                 std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>>;

namespace detail {
template <typename T, typename Variant>
struct VariantIndex;
template <typename T, typename... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    std::size_t i = 0;
    while (i < sizeof...(Ts) && !matches[i]) ++i;
    return i;
  }();
};
}  // namespace detail

// The AttributeType of the C++ value type T (bool, std::int32_t, ...).
template <typename T>
inline constexpr AttributeType kAttributeTypeOf =
    static_cast<AttributeType>(detail::VariantIndex<T, AttributeValue>::value);

// The C++ value type of an AttributeType (AttributeType::Int: std::int32_t).
template <AttributeType type>
using AttributeValueOf = std::variant_alternative_t<static_cast<std::size_t>(type), AttributeValue>;

inline AttributeType typeOf(const AttributeValue& value) noexcept {
  return static_cast<AttributeType>(value.index());
}

// The name used where attributes are written out with their type: "bool",
// "int", "long", "double", "string" and those followed by "[]".
const char* storedTypeName(AttributeType type) noexcept;

// The empty value of a type: false, 0, 0.0, "" or the empty sequence.
AttributeValue emptyValue(AttributeType type);

// Text of a value: booleans "true"/"false", numbers in decimal, doubles as
// "%g" does (1e-05, 2.14748e+09), strings unquoted, sequences "{a, b}" with
// boolean elements written 1 and 0.
std::string valueText(const AttributeValue& value);

// Whether an attribute of that name may hold the access secret of remote
// solving ("cloudSecret", "CLOUD_SECRET", ...): any name that contains
// "secret" in any case. The text forms of every container show the value of
// such an attribute as kHiddenValueText, so that it reaches no log and no
// printed description; hosts read it with getString only.
bool isSecretAttributeName(std::string_view name) noexcept;
inline constexpr const char* kHiddenValueText = "********";

// Receives every value stored into a container that supports listeners.
class BAttributesListener {
public:
  virtual ~BAttributesListener() = default;
  virtual void onBoolChanged(const std::string& name, bool value) = 0;
  virtual void onIntChanged(const std::string& name, std::int32_t value) = 0;
  virtual void onLlongChanged(const std::string& name, std::int64_t value) = 0;
  virtual void onDoubleChanged(const std::string& name, double value) = 0;
  virtual void onStringChanged(const std::string& name, const std::string& value) = 0;
  virtual void onBoolArrayChanged(const std::string& name, const std::vector<bool>& value) = 0;
  virtual void onIntArrayChanged(const std::string& name, const std::vector<std::int32_t>& value) = 0;
  virtual void onLlongArrayChanged(const std::string& name, const std::vector<std::int64_t>& value) = 0;
  virtual void onDoubleArrayChanged(const std::string& name, const std::vector<double>& value) = 0;
  virtual void onStringArrayChanged(const std::string& name, const std::vector<std::string>& value) = 0;
};

// Base of concrete listeners: every notification it does not override is
// ignored.
class BAbstractAttributesListener : public BAttributesListener {
public:
  void onBoolChanged(const std::string&, bool) override {}
  void onIntChanged(const std::string&, std::int32_t) override {}
  void onLlongChanged(const std::string&, std::int64_t) override {}
  void onDoubleChanged(const std::string&, double) override {}
  void onStringChanged(const std::string&, const std::string&) override {}
  void onBoolArrayChanged(const std::string&, const std::vector<bool>&) override {}
  void onIntArrayChanged(const std::string&, const std::vector<std::int32_t>&) override {}
  void onLlongArrayChanged(const std::string&, const std::vector<std::int64_t>&) override {}
  void onDoubleArrayChanged(const std::string&, const std::vector<double>&) override {}
  void onStringArrayChanged(const std::string&, const std::vector<std::string>&) override {}
};

// A set of attributes addressed by name (byte-wise, case-sensitive).
//
// Every operation taking a name, except isDefined and noteUndefined, expects
// a defined name; for an undefined one the typed accessors throw ApiError
// "The attribute or parameter '<name>' doesn't exist.", and for a value of
// another type than the attribute's they throw ApiError "The attribute or
// parameter '<name>' is of type <t>, not <u>." (stored type names). The
// C interface checks first, so hosts never meet the second message.
//
// Invariant: owner_ is the solver whose state governs host access, or null;
// it is not owned.
class BAttributes {
public:
  explicit BAttributes(BSolver* owner) noexcept : owner_(owner) {}
  virtual ~BAttributes() = default;
  BAttributes(const BAttributes&) = delete;
  BAttributes& operator=(const BAttributes&) = delete;

  virtual AttributeType getType(const std::string& name) const = 0;
  virtual bool isDefined(const std::string& name) const = 0;
  virtual bool isReadOnly(const std::string& name) const = 0;
  virtual bool isSet(const std::string& name) const = 0;
  // Replaces the content of `names` with every listed name.
  virtual void getNames(std::vector<std::string>& names) const = 0;
  virtual std::string getCategory(const std::string& name) const = 0;
  virtual BSolver* getOwner() const noexcept { return owner_; }

  virtual bool getBool(const std::string& name) const = 0;
  virtual std::int32_t getInt(const std::string& name) const = 0;
  virtual std::int64_t getLlong(const std::string& name) const = 0;
  virtual double getDouble(const std::string& name) const = 0;
  virtual std::string getString(const std::string& name) const = 0;
  virtual std::vector<bool> getBoolArray(const std::string& name) const = 0;
  virtual std::vector<std::int32_t> getIntArray(const std::string& name) const = 0;
  virtual std::vector<std::int64_t> getLlongArray(const std::string& name) const = 0;
  virtual std::vector<double> getDoubleArray(const std::string& name) const = 0;
  virtual std::vector<std::string> getStringArray(const std::string& name) const = 0;

  virtual void setBool(const std::string& name, bool value) = 0;
  virtual void setInt(const std::string& name, std::int32_t value) = 0;
  virtual void setLlong(const std::string& name, std::int64_t value) = 0;
  virtual void setDouble(const std::string& name, double value) = 0;
  virtual void setString(const std::string& name, const std::string& value) = 0;
  virtual void setBoolArray(const std::string& name, const std::vector<bool>& value) = 0;
  virtual void setIntArray(const std::string& name, const std::vector<std::int32_t>& value) = 0;
  virtual void setLlongArray(const std::string& name, const std::vector<std::int64_t>& value) = 0;
  virtual void setDoubleArray(const std::string& name, const std::vector<double>& value) = 0;
  virtual void setStringArray(const std::string& name, const std::vector<std::string>& value) = 0;

  // Told about a name a host asked for that is not defined; ignored unless a
  // container keeps such names.
  virtual void noteUndefined(const std::string& name);
  // Containers without listeners ignore these and answer false.
  virtual bool addListener(BAttributesListener* listener);
  virtual bool removeListener(BAttributesListener* listener);

  // "<name> = <value text>".
  virtual std::string toString(const std::string& name) const;
  // One "<name> = <value text>\n" line per name of getNames; "" when empty.
  virtual std::string toString() const;
  // Text of the current value, read with the getter of the attribute's type;
  // kHiddenValueText for a secret (isSecretAttributeName).
  virtual std::string valueToString(const std::string& name) const;

protected:
  [[noreturn]] static void throwUndefined(const std::string& name);
  [[noreturn]] static void throwTypeMismatch(const std::string& name, AttributeType actual, AttributeType requested);

private:
  BSolver* owner_;
};

// Implements the typed accessors of BAttributes over one read and one write
// of a tagged value, for containers that hold or compute whole values.
class TypedAttributes : public BAttributes {
public:
  using BAttributes::BAttributes;

  bool getBool(const std::string& name) const override { return read<bool>(name); }
  std::int32_t getInt(const std::string& name) const override { return read<std::int32_t>(name); }
  std::int64_t getLlong(const std::string& name) const override { return read<std::int64_t>(name); }
  double getDouble(const std::string& name) const override { return read<double>(name); }
  std::string getString(const std::string& name) const override { return read<std::string>(name); }
  std::vector<bool> getBoolArray(const std::string& name) const override { return read<std::vector<bool>>(name); }
  std::vector<std::int32_t> getIntArray(const std::string& name) const override {
    return read<std::vector<std::int32_t>>(name);
  }
  std::vector<std::int64_t> getLlongArray(const std::string& name) const override {
    return read<std::vector<std::int64_t>>(name);
  }
  std::vector<double> getDoubleArray(const std::string& name) const override {
    return read<std::vector<double>>(name);
  }
  std::vector<std::string> getStringArray(const std::string& name) const override {
    return read<std::vector<std::string>>(name);
  }

  void setBool(const std::string& name, bool value) override { write(name, value); }
  void setInt(const std::string& name, std::int32_t value) override { write(name, value); }
  void setLlong(const std::string& name, std::int64_t value) override { write(name, value); }
  void setDouble(const std::string& name, double value) override { write(name, value); }
  void setString(const std::string& name, const std::string& value) override { write(name, value); }
  void setBoolArray(const std::string& name, const std::vector<bool>& value) override { write(name, value); }
  void setIntArray(const std::string& name, const std::vector<std::int32_t>& value) override { write(name, value); }
  void setLlongArray(const std::string& name, const std::vector<std::int64_t>& value) override {
    write(name, value);
  }
  void setDoubleArray(const std::string& name, const std::vector<double>& value) override { write(name, value); }
  void setStringArray(const std::string& name, const std::vector<std::string>& value) override {
    write(name, value);
  }

protected:
  // The current value of a defined name (throws for an undefined one).
  virtual AttributeValue readValue(const std::string& name) const = 0;
  // Stores `value`; throws for an undefined name or a value of another type.
  virtual void writeValue(const std::string& name, AttributeValue value) = 0;

private:
  template <typename T>
  T read(const std::string& name) const {
    AttributeValue value = readValue(name);
    if (T* typed = std::get_if<T>(&value)) return std::move(*typed);
    throwTypeMismatch(name, typeOf(value), kAttributeTypeOf<T>);
  }
  template <typename T>
  void write(const std::string& name, const T& value) {
    writeValue(name, AttributeValue(std::in_place_type<T>, value));
  }
};

}  // namespace vorlan
