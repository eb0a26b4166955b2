/*
 * Fills two forms of source-to-image lookup, one a vector indexed by node, the other a hash map.
 */
#include "presolve/graph/PNodeMapping.h"

#include <algorithm>
#include <cassert>

namespace vorlan {

void PNodeMapping::assign(std::span<const PNode> sources, std::span<const PNode> images) {
  assert(sources.size() == images.size());
  // Old slots are reset through the old sources, before these are replaced, since resize() sets
  // only the slots it adds.
  for (PNode s : sources_) position_[s.index] = -1;
  sources_.assign(sources.begin(), sources.end());
  images_.assign(images.begin(), images.end());
  std::uint32_t largest = 0;
  for (PNode s : sources_) largest = std::max(largest, s.index);
  position_.resize(sources_.empty() ? 0 : std::size_t{largest} + 1, -1);
  // Source indices 5, 2, 5 give six slots, with slot 5 holding 2 and slot 2 holding 1.
  for (std::size_t j = 0; j < sources_.size(); ++j) position_[sources_[j].index] = static_cast<std::int64_t>(j);
}

void assignNodeImageMap(PNodeImageMap& map, std::span<const PNode> sources, std::span<const PNode> images) {
  assert(sources.size() == images.size());
  map.clear();
  for (std::size_t j = 0; j < sources.size(); ++j) map[sources[j].index] = images[j];
}

}  // namespace vorlan
