// The condensed node of a master interval carried out by a number of its
// optional copies, one per collection that may hold the master's value:
// the engine's alternative constraint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

// When the master is present, the number of present alternatives is
// `cardinality` (countVar -1, no defined node), the value of the count
// variable plus `cardinality` (countVar set), or the defined sum's value
// minus `cardinality` (the expression form); when the master is absent,
// none is present.
class CPNodeAlternativeCt final : public SCondenser::CPNode {
 public:
  CPNodeAlternativeCt(std::uint32_t master, std::vector<std::uint32_t> alternatives, std::int64_t cardinality,
                      std::int32_t countVar)
      : master(master), alternatives(std::move(alternatives)), cardinality(cardinality), countVar(countVar) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::Alternative); }
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "alternative"; }

  std::uint32_t master;
  // Condenser interval variables in the order of their collections
  // (duplicates possible).
  std::vector<std::uint32_t> alternatives;
  std::int64_t cardinality;
  std::int32_t countVar;
};

}  // namespace vorlan
