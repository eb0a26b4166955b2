// Guide ranges keyed by variable and aspect; a missing key answers the
// empty range, which guides nothing.
#include <functional>

#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

std::size_t SGuideTable::KeyHash::operator()(const std::pair<const SVar*, std::uint8_t>& key) const noexcept {
  const std::size_t h = std::hash<const SVar*>{}(key.first);
  return h ^ (static_cast<std::size_t>(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

void SGuideTable::set(const SVar* variable, std::uint8_t aspect, std::pair<double, double> range) {
  ranges_[{variable, aspect}] = range;
}

std::pair<double, double> SGuideTable::get(const SVar* variable, std::uint8_t aspect) const {
  const auto it = ranges_.find({variable, aspect});
  if (it == ranges_.end()) return {1.0, -1.0};
  return it->second;
}

}  // namespace vorlan::scheduling
