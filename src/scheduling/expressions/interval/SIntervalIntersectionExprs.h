// Interval intersections: the common part of an interval and a constant
// window, and of a list of intervals. The result is present exactly when
// every operand is present and they meet (the larger start at most the
// smaller end; a common part of length 0 counts); its start is then the
// largest start and its end the smallest end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/interval/SIntervalHullExpr.h"

namespace vorlan {

class SIntervalVar;

class SIntervalIntersectionCstExpr final : public SIntervalExpr {
 public:
  SIntervalIntersectionCstExpr(SModel& model, SIntervalVar* x, std::int64_t s, std::int64_t e);
  int exprKind() const override { return 1; }
  std::string print(bool verbose) const override;
  // At model close: an absent or fixed operand settles the result, and the
  // expression is never attached.
  void addPrecedenceArcs() override;
  void attach() override;
  void initialPropagation() override { propagateOperand(); }
  bool propagateOperand();
  bool propagateResult();

  SIntervalVar* operand;
  std::int64_t constStart;
  std::int64_t constEnd;
};

class SIntervalIntersectionExpr final : public SIntervalExpr {
 public:
  // Copies the members, sorted by id without duplicates.
  SIntervalIntersectionExpr(SModel& model, const std::vector<SIntervalVar*>& members);

  int exprKind() const override { return 2; }
  std::string print(bool verbose) const override;
  // At model close: members whose windows share no point make the result
  // absent, and the expression is never attached.
  void finishConstruction() override;
  // The structural arcs: the result starts no earlier than any member and
  // ends no later, once it is present.
  void addPrecedenceArcs() override;
  void releaseListeners() override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  bool propagateAll();

  std::vector<SIntervalVar*> members;
};

}  // namespace vorlan
