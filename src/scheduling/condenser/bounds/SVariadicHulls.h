// The condensed node of hull(S, i => T[a * i + b]): the engine hull over one
// interval per possible element of the list or set S, the element's interval
// itself or its copy present exactly when S holds the element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodeVariadicHullExpr final : public SCondenser::CPNode {
 public:
  explicit CPNodeVariadicHullExpr(std::vector<std::uint32_t> intervals) : intervals(std::move(intervals)) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::VariadicHull); }
  // The engine hull of the intervals (the absent interval when there is
  // none), recorded for the hull node.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "hull"; }

  // Condenser interval variables, one per element value 0 .. n - 1 of S.
  std::vector<std::uint32_t> intervals;
};

}  // namespace vorlan
