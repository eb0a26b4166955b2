// The solver's parameters: every registered parameter with its default, the
// value checks of the numeric setters, and the names hosts asked for that do
// not exist (the next solve warns about them).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "solver/BMapAttributes.h"

namespace vorlan {

// Invariant: undefinedNames_ only grows; it holds names that were never
// registered parameters when they were noted.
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

  void noteUndefined(const std::string& name) override;
  const std::set<std::string>& undefinedNames() const noexcept { return undefinedNames_; }

  using BMapAttributes::toString;
  // The public parameters only: "<name> = <value>\n" each, in listing order.
  std::string toString() const override;

private:
  std::set<std::string> undefinedNames_;
};

}  // namespace vorlan
