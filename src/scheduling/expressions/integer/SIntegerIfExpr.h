// The integer conditional r = c ? a : b: a when the 0/1 condition c is 1,
// b when it is 0. c, a and b may each be optional; r is present exactly
// when c is present and the chosen branch is present.
#pragma once

#include <string>

#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SIntegerIfExpr final : public SIntegerRangeExpr {
 public:
  SIntegerIfExpr(SModel& model, SIntegerVar* c, SIntegerVar* a, SIntegerVar* b);
  int exprKind() const override { return 13; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  // Both ways at once: the three states of c (absent, 1, 0) that the
  // domains still allow bound the result, and a state left alone narrows
  // c, and the branch it chooses when it is the only one.
  bool propagateAll();

  SIntegerVar* condition;
  SIntegerVar* thenBranch;
  SIntegerVar* elseBranch;
};

}  // namespace vorlan
