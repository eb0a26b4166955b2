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

class SIntegerVar;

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

  // --- arc factories
  // Each makes an arc with no ends, appends it to the owned arc list and
  // returns it; the caller registers it at once with network.addArc, which
  // keeps the owned list and the graph's list parallel. A delay of 0 gives
  // the plain class, any other the constant class holding it.
  SPrecNetArc* addFullArc(std::int64_t d);
  // A precedence between present nodes.
  SPrecNetArc* addFullListedArc(std::int64_t d);
  SPrecNetArc* addFullArcOpposite(std::int64_t d) { return addFullListedArc(d); }
  // A precedence with an end whose presence is open.
  SPrecNetArc* addGeneralArc(std::int64_t d);
  // One of the four arcs tying two equal intervals.
  SPrecNetArc* addGeneralEqualityArc();
  SPrecNetArc* newGeneralArc() { return addGeneralEqualityArc(); }
  SPrecNetArc* addGeneralInternalArc();
  SPrecNetArc* addOnTargetListedArc();
  SPrecNetArc* addOnTargetEqualityArc();
  SPrecNetArc* addOnTargetArc(std::int64_t d);
  SPrecNetArc* addOnSourceEqualityArc();
  SPrecNetArc* addOnSourceArc(std::int64_t d);
  // Takes ownership of an arc built by its user (variable-delay and
  // positional arcs); the same registration rule applies.
  SPrecNetArc* adoptArc(std::unique_ptr<SPrecNetArc> arc);
  // The listeners of the variable-delay arcs, x being the delay variable of
  // the arc at arcIndex: in lazy mode one local push from each end of the
  // arc, otherwise the arc's length grew when x's minimum rose (x's maximum
  // fell for the opposite arc).
  void propagateArcVarMin(SIntegerVar* x, std::uint32_t arcIndex);
  void propagateArcVarMax(SIntegerVar* x, std::uint32_t arcIndex);
};

}  // namespace vorlan
