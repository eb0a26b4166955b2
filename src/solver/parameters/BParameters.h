// The solver's parameters: every registered parameter with its default, the
// value checks of the numeric setters, and the names hosts asked for that do
// not exist (the next solve warns about them).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

// Invariants: undefinedNames_ only grows; it holds names that were never
// registered parameters when they were noted. Once registered, entry i of
// the listing is registry row i (define keeps a name's place and appends new
// names), which the handle reads rely on.
class BParameters : public BMapAttributes {
public:
  // Room reserved before registration, above the size of the registry.
  static constexpr std::size_t kCapacity = 1000;

  explicit BParameters(BSolver* owner) noexcept : BMapAttributes(owner) {}

  // Replaces every entry with the registry's parameters at their defaults
  // (set flags false); no listener is called.
  void registerParameters();

  // Refuse a value outside the parameter's rule with ApiError (nothing is
  // stored, no listener called); otherwise behave as the container's setter.
  void setInt(const std::string& name, std::int32_t value) override;
  void setLlong(const std::string& name, std::int64_t value) override;
  void setDouble(const std::string& name, double value) override;

  // Typed reads through a handle (param::timeLimit): the entry at the
  // handle's row, found without a name lookup. They throw ApiError as the
  // name-based reads do: "... doesn't exist." before registerParameters, "...
  // is of type <t>, not <u>." for an entry redefined with another type.
  template <typename T>
  T get(ParamHandle<T> parameter) const {
    return std::get<T>(rowEntry(parameter.row(), parameter.name(), kAttributeTypeOf<T>).currentValue);
  }
  template <typename T>
  bool isSet(ParamHandle<T> parameter) const {
    return rowEntry(parameter.row(), parameter.name(), kAttributeTypeOf<T>).set;
  }
  using BMapAttributes::isSet;

  void noteUndefined(const std::string& name) override;
  const std::set<std::string>& undefinedNames() const noexcept { return undefinedNames_; }

  using BMapAttributes::toString;
  // The public parameters only: "<name> = <value>\n" each, in listing order.
  std::string toString() const override;

private:
  // The entry of registry row `row`, named `name` and holding `type`.
  const ParameterEntry& rowEntry(std::size_t row, std::string_view name, AttributeType type) const;

  std::set<std::string> undefinedNames_;
};

}  // namespace vorlan
