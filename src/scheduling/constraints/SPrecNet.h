// The precedence network of an engine model: the time points of intervals
// and integer variables as the nodes of a simple temporal network, the
// precedences between them as its arcs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/Stn.h"
#include "scheduling/constraints/SPrecNetNodes.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SPrecNet final : public SConstraint {
 public:
  explicit SPrecNet(SModel& owner) noexcept : SConstraint(owner) {}

  int classCode() const override { return 5; }
  bool isDynamic() const override { return true; }
  // "c" + id; verbose: the listed arcs, one entry each (none yet).
  std::string print(bool verbose) const override;

  // Network operations are called only while set.
  std::uint8_t active = 0;
  // Owned; a node's position equals its number in the temporal network.
  std::vector<std::unique_ptr<SPrecNetNode>> nodes;
  std::vector<std::unique_ptr<SPrecNetArc>> arcs;
  Stn<std::int64_t> network;
};

}  // namespace vorlan
