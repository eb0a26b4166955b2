// Handle of one node of the presolve graph: the graph and the node's index.
//
// A handle is a plain value, passed by value and compared by both fields. It
// owns nothing and stays meaningful only while the graph keeps the node at
// that index (removals and reorderings renumber nodes). The handle whose
// graph pointer is null is the empty handle.
#pragma once

#include <cstdint>

namespace vorlan {

class PDag;

struct PNode {
  PDag* dag = nullptr;
  std::uint32_t index = 0;

  constexpr PNode() noexcept = default;
  constexpr PNode(PDag* graph, std::uint32_t nodeIndex) noexcept : dag(graph), index(nodeIndex) {}

  constexpr bool isEmpty() const noexcept { return dag == nullptr; }

  friend constexpr bool operator==(PNode a, PNode b) noexcept { return a.dag == b.dag && a.index == b.index; }
};

}  // namespace vorlan
