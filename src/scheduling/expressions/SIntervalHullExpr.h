// Interval expressions: the base of every expression whose result is an
// interval, and the hull of optional intervals (the smallest interval that
// covers every present member), kept both ways with supports.
#pragma once

#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntervalVar;

class SIntervalExpr : public SExpr {
 public:
  // Creates the result: an optional interval, start and end within
  // [-(2^63-1) + 1, 2^63 - 2], length in [0, 2^63 - 1], defined by this
  // expression, not a decision.
  explicit SIntervalExpr(SModel& model);

  SExprType exprType() const override { return SExprType::Interval; }
  SVar* resultVar() const override;

  SIntervalVar* result;
};

class SIntervalHullExpr final : public SIntervalExpr {
 public:
  // Copies the members, sorted by id without duplicates.
  SIntervalHullExpr(SModel& model, const std::vector<SIntervalVar*>& members);
  ~SIntervalHullExpr() override;

  int exprKind() const override { return 0; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void addPrecedenceArcs() override;
  void releaseListeners() override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  std::vector<SIntervalVar*> members;
};

}  // namespace vorlan
