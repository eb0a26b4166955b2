// The graph of search decisions of an engine model: numbered nodes, each
// with its ordered decisions and its ordered successor nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SDecGraph final : public SObject {
 public:
  struct Node {
    std::uint32_t number = 0;
    std::vector<SObject*> decisions;
    std::vector<Node*> successors;
  };

  explicit SDecGraph(SModel& owner) noexcept : SObject(owner) {}

  SCategory category() const override { return SCategory::DecisionGraph; }
  bool isDynamic() const override { return true; }
  // "g" + id; verbose: the line "Decisions:", then a line per node and one
  // per arc to a successor.
  std::string print(bool verbose) const override;

  std::vector<std::unique_ptr<Node>> nodes;
};

}  // namespace vorlan
