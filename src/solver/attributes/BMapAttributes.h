// The general attribute container: named entries that store their values
// and tell listeners about every value stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solver/attributes/BAttributes.h"

namespace vorlan {

// One attribute of a BMapAttributes.
// Invariant: defaultValue and currentValue both hold `type`.
struct ParameterEntry {
  std::string category;  // empty for ordinary attributes, else the family name
  AttributeType type = AttributeType::Bool;
  bool set = false;      // true once any setter stored a value
  bool readOnly = false;
  AttributeValue defaultValue;
  AttributeValue currentValue;

  // A fresh entry: not set, current value equal to the default.
  static ParameterEntry make(AttributeValue defaultValue, std::string category = {}, bool readOnly = false);
};

// Entries by name, listed in the order their names were first defined.
//
// Setters store the value, set the entry's set flag, then call the matching
// notification of every listener in list order with (name, value). They do
// not compare with the old value and do not look at the read-only flag; a
// listener that throws stops the notification after the value is stored.
//
// Invariants: index_ maps each name to its position in entries_; listeners_
// are not owned and may repeat.
class BMapAttributes : public TypedAttributes {
public:
  explicit BMapAttributes(BSolver* owner) noexcept : TypedAttributes(owner) {}

  AttributeType getType(const std::string& name) const override { return entry(name).type; }
  bool isDefined(const std::string& name) const override { return index_.find(name) != index_.end(); }
  bool isReadOnly(const std::string& name) const override { return entry(name).readOnly; }
  bool isSet(const std::string& name) const override { return entry(name).set; }
  void getNames(std::vector<std::string>& names) const override;
  std::string getCategory(const std::string& name) const override { return entry(name).category; }

  // Appends the listener (again if it is there already); true.
  bool addListener(BAttributesListener* listener) override;
  // Removes every occurrence; true when there was one.
  bool removeListener(BAttributesListener* listener) override;

  // Inserts the entry, or replaces the whole entry of a name already defined
  // (it keeps its place in the listing). No listener is called.
  void define(const std::string& name, ParameterEntry entry);
  // A read-only llong counter with default and value 0.
  void addStatistic(const std::string& name);
  // Writable entries with an empty category, default and value `value`.
  BMapAttributes& addBool(const std::string& name, bool value);
  BMapAttributes& addInt(const std::string& name, std::int32_t value);
  BMapAttributes& addLlong(const std::string& name, std::int64_t value);
  BMapAttributes& addDouble(const std::string& name, double value);
  BMapAttributes& addString(const std::string& name, const std::string& value);

  // Removes every entry (the listeners stay).
  void clearEntries();
  void reserve(std::size_t count);
  std::size_t size() const noexcept { return entries_.size(); }
  // Copies every entry of `other` (names, categories, types, flags, values)
  // in place of this container's entries; owner and listeners stay.
  void assignEntries(const BMapAttributes& other);

  // The entry of a defined name; throws ApiError for an undefined one.
  const ParameterEntry& entry(const std::string& name) const { return entries_[indexOf(name)].entry; }

protected:
  // The name and entry at a position of the listing (position < size()).
  const std::string& nameAt(std::size_t position) const { return entries_[position].name; }
  const ParameterEntry& entryAt(std::size_t position) const { return entries_[position].entry; }

  AttributeValue readValue(const std::string& name) const override { return entry(name).currentValue; }
  void writeValue(const std::string& name, AttributeValue value) override;

private:
  struct Named {
    std::string name;
    ParameterEntry entry;
  };

  std::size_t indexOf(const std::string& name) const;
  void notify(BAttributesListener& listener, const std::string& name, const AttributeValue& value) const;

  std::vector<Named> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<BAttributesListener*> listeners_;
};

// Defines entries of one category with one read-only flag; each add returns
// the registrar so that a family is registered as one chain of calls.
class AttributeCategoryRegistrar {
public:
  AttributeCategoryRegistrar(BMapAttributes& container, std::string category, bool readOnly = false)
      : container_(container), category_(std::move(category)), readOnly_(readOnly) {}

  AttributeCategoryRegistrar& addBool(const std::string& name, bool value);
  AttributeCategoryRegistrar& addInt(const std::string& name, std::int32_t value);
  AttributeCategoryRegistrar& addLlong(const std::string& name, std::int64_t value);
  AttributeCategoryRegistrar& addDouble(const std::string& name, double value);
  AttributeCategoryRegistrar& addString(const std::string& name, const std::string& value);
  AttributeCategoryRegistrar& addIntArray(const std::string& name, const std::vector<std::int32_t>& value);

private:
  AttributeCategoryRegistrar& add(const std::string& name, AttributeValue value);

  BMapAttributes& container_;
  std::string category_;
  bool readOnly_;
};

}  // namespace vorlan
