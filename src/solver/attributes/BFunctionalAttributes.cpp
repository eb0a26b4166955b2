#include "solver/attributes/BFunctionalAttributes.h"

#include "core/Errors.h"

namespace vorlan {

bool BFunctionalAttributes::isSet(const std::string& name) const {
  entry(name);  // an undefined name is refused like every other query
  return false;
}

void BFunctionalAttributes::getNames(std::vector<std::string>& names) const {
  names.clear();
  names.reserve(entries_.size());
  for (const auto& [name, e] : entries_) names.push_back(name);
}

void BFunctionalAttributes::defineEntry(FunctionalAttributeEntry entry) {
  std::string key = entry.name;
  entries_.insert_or_assign(std::move(key), std::move(entry));
}

void BFunctionalAttributes::writeValue(const std::string& name, AttributeValue value) {
  const FunctionalAttributeEntry& e = entry(name);
  if (typeOf(value) != e.type) throwTypeMismatch(name, e.type, typeOf(value));
  if (!e.setter) throw ApiError("The attribute or parameter '" + name + "' is read-only and can't be modified.");
  e.setter(value);
}

const FunctionalAttributeEntry& BFunctionalAttributes::entry(const std::string& name) const {
  const auto it = entries_.find(name);
  if (it == entries_.end()) throwUndefined(name);
  return it->second;
}

}  // namespace vorlan
