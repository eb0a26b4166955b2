#include "localsearch/collections/ListFixedEnds.h"

#include <cmath>
#include <utility>

namespace vorlan {

ListFixedEnds::ListFixedEnds(std::uint32_t nbLists)
    : prefixes_(nbLists), suffixes_(nbLists), prefixValues_(nbLists), suffixValues_(nbLists) {}

void ListFixedEnds::assign(std::uint32_t listIndex, std::vector<std::uint32_t> prefix,
                           std::vector<std::uint32_t> suffix) {
  nbFixed_ -= prefixes_[listIndex].size() + suffixes_[listIndex].size();
  prefixValues_[listIndex] = std::unordered_set<std::uint32_t>(prefix.begin(), prefix.end());
  suffixValues_[listIndex] = std::unordered_set<std::uint32_t>(suffix.begin(), suffix.end());
  prefixes_[listIndex] = std::move(prefix);
  suffixes_[listIndex] = std::move(suffix);
  nbFixed_ += prefixes_[listIndex].size() + suffixes_[listIndex].size();
}

bool ListFixedEnds::holds(std::uint32_t listIndex, double value) const noexcept {
  if (listIndex >= prefixes_.size()) return false;
  if (!(value >= 0 && value < 4294967296.0) || std::trunc(value) != value) return false;
  const auto v = static_cast<std::uint32_t>(value);
  return inPrefix(listIndex, v) || inSuffix(listIndex, v);
}

}  // namespace vorlan
