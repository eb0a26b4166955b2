// The condensed node that hands the ranges of one condenser interval
// variable to the engine interval standing for it.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

// Reads the variable's presence and ranges when built, so bounds folded into
// the variable after the node was created reach the engine too. Defines no
// model node; reads the variable's interval node when it has one.
class CPNodeIntervalBoundCt final : public SCondenser::CPNode {
 public:
  // `condenser` holds the variable and must outlive the node (it owns it).
  CPNodeIntervalBoundCt(const SCondenser& condenser, std::uint32_t intervalVar)
      : intervalVar(intervalVar), condenser_(&condenser) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::IntervalBound); }
  // Absent variable: the engine interval becomes absent. Otherwise present
  // when the variable is, then start, end and length ranges in this order.
  // False when the variable has no engine interval.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "bounds"; }

  std::uint32_t intervalVar;

 private:
  const SCondenser* condenser_;
};

}  // namespace vorlan
