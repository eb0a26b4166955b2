// The condensed node of the length two intervals share, or an interval and
// a constant window: count(interval_intersection(A, B)).
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodeOverlapExpr final : public SCondenser::CPNode {
 public:
  static constexpr std::uint32_t kWindow = 0xFFFFFFFFu;

  CPNodeOverlapExpr(std::uint32_t first, std::uint32_t second, std::int64_t windowStart, std::int64_t windowEnd)
      : first(first), second(second), windowStart(windowStart), windowEnd(windowEnd) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::Overlap); }
  // The engine overlap of the two intervals, or of the first and the
  // window [windowStart, windowEnd), recorded for the count node.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "overlap"; }

  std::uint32_t first;
  std::uint32_t second;  // kWindow: the window
  std::int64_t windowStart;
  std::int64_t windowEnd;
};

}  // namespace vorlan
