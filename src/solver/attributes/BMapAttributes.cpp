#include "solver/attributes/BMapAttributes.h"

#include <algorithm>

namespace vorlan {

ParameterEntry ParameterEntry::make(AttributeValue defaultValue, std::string category, bool readOnly) {
  ParameterEntry e;
  e.category = std::move(category);
  e.type = typeOf(defaultValue);
  e.readOnly = readOnly;
  e.currentValue = defaultValue;
  e.defaultValue = std::move(defaultValue);
  return e;
}

void BMapAttributes::getNames(std::vector<std::string>& names) const {
  names.clear();
  names.reserve(entries_.size());
  for (const Named& n : entries_) names.push_back(n.name);
}

bool BMapAttributes::addListener(BAttributesListener* listener) {
  listeners_.push_back(listener);
  return true;
}

bool BMapAttributes::removeListener(BAttributesListener* listener) {
  const auto removed = std::erase(listeners_, listener);
  return removed > 0;
}

void BMapAttributes::define(const std::string& name, ParameterEntry entry) {
  const auto [it, inserted] = index_.try_emplace(name, entries_.size());
  if (inserted) {
    entries_.push_back(Named{name, std::move(entry)});
  } else {
    entries_[it->second].entry = std::move(entry);
  }
}

void BMapAttributes::addStatistic(const std::string& name) {
  define(name, ParameterEntry::make(AttributeValue(std::in_place_type<std::int64_t>, 0), {}, true));
}

BMapAttributes& BMapAttributes::addBool(const std::string& name, bool value) {
  define(name, ParameterEntry::make(AttributeValue(std::in_place_type<bool>, value)));
  return *this;
}

BMapAttributes& BMapAttributes::addInt(const std::string& name, std::int32_t value) {
  define(name, ParameterEntry::make(AttributeValue(std::in_place_type<std::int32_t>, value)));
  return *this;
}

BMapAttributes& BMapAttributes::addLlong(const std::string& name, std::int64_t value) {
  define(name, ParameterEntry::make(AttributeValue(std::in_place_type<std::int64_t>, value)));
  return *this;
}

BMapAttributes& BMapAttributes::addDouble(const std::string& name, double value) {
  define(name, ParameterEntry::make(AttributeValue(std::in_place_type<double>, value)));
  return *this;
}

BMapAttributes& BMapAttributes::addString(const std::string& name, const std::string& value) {
  define(name, ParameterEntry::make(AttributeValue(std::in_place_type<std::string>, value)));
  return *this;
}

void BMapAttributes::clearEntries() {
  entries_.clear();
  index_.clear();
}

void BMapAttributes::reserve(std::size_t count) {
  entries_.reserve(count);
  index_.reserve(count);
}

void BMapAttributes::assignEntries(const BMapAttributes& other) {
  if (&other == this) return;
  entries_ = other.entries_;
  index_ = other.index_;
}

std::size_t BMapAttributes::indexOf(const std::string& name) const {
  const auto it = index_.find(name);
  if (it == index_.end()) throwUndefined(name);
  return it->second;
}

void BMapAttributes::writeValue(const std::string& name, AttributeValue value) {
  ParameterEntry& e = entries_[indexOf(name)].entry;
  if (typeOf(value) != e.type) throwTypeMismatch(name, e.type, typeOf(value));
  e.currentValue = value;
  e.set = true;
  // The listeners get the local copy and the list is walked by index, so a
  // listener that defines entries or edits the list reads no freed storage.
  for (std::size_t i = 0; i < listeners_.size(); ++i) notify(*listeners_[i], name, value);
}

void BMapAttributes::notify(BAttributesListener& listener, const std::string& name,
                            const AttributeValue& value) const {
  switch (typeOf(value)) {
    case AttributeType::Bool: return listener.onBoolChanged(name, std::get<bool>(value));
    case AttributeType::Int: return listener.onIntChanged(name, std::get<std::int32_t>(value));
    case AttributeType::Llong: return listener.onLlongChanged(name, std::get<std::int64_t>(value));
    case AttributeType::Double: return listener.onDoubleChanged(name, std::get<double>(value));
    case AttributeType::String: return listener.onStringChanged(name, std::get<std::string>(value));
    case AttributeType::BoolArray: return listener.onBoolArrayChanged(name, std::get<std::vector<bool>>(value));
    case AttributeType::IntArray:
      return listener.onIntArrayChanged(name, std::get<std::vector<std::int32_t>>(value));
    case AttributeType::LlongArray:
      return listener.onLlongArrayChanged(name, std::get<std::vector<std::int64_t>>(value));
    case AttributeType::DoubleArray:
      return listener.onDoubleArrayChanged(name, std::get<std::vector<double>>(value));
    case AttributeType::StringArray:
      return listener.onStringArrayChanged(name, std::get<std::vector<std::string>>(value));
  }
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::add(const std::string& name, AttributeValue value) {
  container_.define(name, ParameterEntry::make(std::move(value), category_, readOnly_));
  return *this;
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::addBool(const std::string& name, bool value) {
  return add(name, AttributeValue(std::in_place_type<bool>, value));
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::addInt(const std::string& name, std::int32_t value) {
  return add(name, AttributeValue(std::in_place_type<std::int32_t>, value));
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::addLlong(const std::string& name, std::int64_t value) {
  return add(name, AttributeValue(std::in_place_type<std::int64_t>, value));
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::addDouble(const std::string& name, double value) {
  return add(name, AttributeValue(std::in_place_type<double>, value));
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::addString(const std::string& name, const std::string& value) {
  return add(name, AttributeValue(std::in_place_type<std::string>, value));
}

AttributeCategoryRegistrar& AttributeCategoryRegistrar::addIntArray(const std::string& name,
                                                                    const std::vector<std::int32_t>& value) {
  return add(name, AttributeValue(std::in_place_type<std::vector<std::int32_t>>, value));
}

}  // namespace vorlan
