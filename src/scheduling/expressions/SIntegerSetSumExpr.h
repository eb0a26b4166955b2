// The sum over a vector of optional integer members (an absent member
// counts 0), with 128-bit running sums so that no bound wraps, and member
// narrowing deferred to the delayed propagation.
#pragma once

#include <string>
#include <vector>

#include "scheduling/expressions/SIntegerExpr.h"

namespace vorlan {

// A 128-bit value mapped into the engine's integer space: beyond the finite
// values it gives the infinity of its sign, never the undefined value.
std::int64_t clampToInt64(__int128 value);

class SIntegerSetSumExpr final : public SIntegerRangeExpr {
 public:
  // Makes the result present and narrows it to the sum of the members'
  // contributions.
  SIntegerSetSumExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  ~SIntegerSetSumExpr() override;

  int exprKind() const override { return 17; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;

  std::vector<SIntegerVar*> members;
};

}  // namespace vorlan
