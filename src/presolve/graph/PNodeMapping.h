// Maps from the nodes of a sub-graph to their copies, used while a sub-graph
// is copied node by node with PDag::cloneNode.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// Source nodes and their images as two parallel vectors, with an index from
// source node index to position. Invariant: position_[s.index] == j exactly
// for the last j with sources_[j] == s; every other entry is -1.
class PNodeMapping {
public:
  // Replaces both vectors (of equal length) and rebuilds the index; a source
  // listed twice keeps its last position.
  void assign(std::span<const PNode> sources, std::span<const PNode> images);

  const std::vector<PNode>& sources() const noexcept { return sources_; }
  const std::vector<PNode>& images() const noexcept { return images_; }
  // The position of the node in sources(), or -1 when it is not mapped.
  std::int64_t positionOf(PNode node) const noexcept {
    return node.index < position_.size() ? position_[node.index] : -1;
  }
  // The image of the node, or the node itself when it is not mapped.
  PNode imageOf(PNode node) const noexcept {
    const std::int64_t at = positionOf(node);
    return at < 0 ? node : images_[static_cast<std::size_t>(at)];
  }

private:
  std::vector<PNode> sources_;
  std::vector<PNode> images_;
  std::vector<std::int64_t> position_;
};

using PNodeImageMap = std::unordered_map<std::uint32_t, PNode>;

// Clears the map and inserts (sources[j].index, images[j]) for every j in
// order, a later duplicate overwriting an earlier one.
void assignNodeImageMap(PNodeImageMap& map, std::span<const PNode> sources, std::span<const PNode> images);

}  // namespace vorlan
