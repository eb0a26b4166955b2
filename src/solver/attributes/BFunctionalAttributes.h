// Attributes whose values are computed when read: each is a getter (and,
// when writable, a setter) over live data such as a task's counter or the
// clock. Nothing is stored, so there is no set flag and no listener.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solver/attributes/BAttributes.h"

namespace vorlan {

// Invariant: `getter` yields values of `type`; `setter` is empty for a
// read-only attribute and otherwise receives values of `type`.
struct FunctionalAttributeEntry {
  std::string name;
  std::string category;
  std::function<AttributeValue()> getter;
  std::function<void(const AttributeValue&)> setter;
  AttributeType type = AttributeType::Bool;
};

// Entries in byte-wise order of their names. isSet is always false; an
// attribute is read-only exactly when it has no setter. A read runs the
// getter on the calling thread at the time of the call.
class BFunctionalAttributes : public TypedAttributes {
public:
  explicit BFunctionalAttributes(BSolver* owner) noexcept : TypedAttributes(owner) {}

  AttributeType getType(const std::string& name) const override { return entry(name).type; }
  bool isDefined(const std::string& name) const override { return entries_.find(name) != entries_.end(); }
  bool isReadOnly(const std::string& name) const override { return !entry(name).setter; }
  bool isSet(const std::string& name) const override;
  void getNames(std::vector<std::string>& names) const override;
  std::string getCategory(const std::string& name) const override { return entry(name).category; }

  // Stores the attribute of that name, replacing a previous definition
  // whole. T is one of the ten value types of AttributeValue.
  template <typename T>
  void define(const std::string& name, std::function<T()> getter, std::function<void(const T&)> setter = {},
              std::string category = {}) {
    FunctionalAttributeEntry e;
    e.name = name;
    e.category = std::move(category);
    e.type = kAttributeTypeOf<T>;
    e.getter = [get = std::move(getter)]() { return AttributeValue(std::in_place_type<T>, get()); };
    if (setter) {
      e.setter = [set = std::move(setter)](const AttributeValue& v) { set(std::get<T>(v)); };
    }
    defineEntry(std::move(e));
  }

  void defineEntry(FunctionalAttributeEntry entry);

protected:
  AttributeValue readValue(const std::string& name) const override { return entry(name).getter(); }
  void writeValue(const std::string& name, AttributeValue value) override;

private:
  const FunctionalAttributeEntry& entry(const std::string& name) const;

  std::map<std::string, FunctionalAttributeEntry, std::less<>> entries_;
};

// Defines the attributes of one family (the per-move statistics of a task,
// for example): every definition made through it gets its category. An
// attribute is writable exactly when it is given a setter.
class FunctionalAttributeRegistrar {
public:
  FunctionalAttributeRegistrar(BFunctionalAttributes& container, std::string category)
      : container_(container), category_(std::move(category)) {}

  template <typename T>
  FunctionalAttributeRegistrar& define(const std::string& name, std::function<T()> getter,
                                       std::function<void(const T&)> setter = {}) {
    container_.define<T>(name, std::move(getter), std::move(setter), category_);
    return *this;
  }

private:
  BFunctionalAttributes& container_;
  std::string category_;
};

}  // namespace vorlan
