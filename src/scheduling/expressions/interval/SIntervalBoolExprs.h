// Booleans over interval variables: whether two intervals are equal, and
// whether an interval contains a time point, the value of an integer
// variable or another interval. An interval occupies [start, end); an
// absent container contains nothing (the boolean is then false, not
// absent).
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/expressions/bool/SBoolBinaryExprs.h"

namespace vorlan {

class SIntervalVar;
class SIntegerVar;

// b = (x == y): both present with equal start and equal end. b is present
// exactly when both intervals are.
class SBoolBinaryIntervalEqExpr final : public SIntegerBoolBinaryExpr<SIntervalVar, SIntervalVar> {
 public:
  SBoolBinaryIntervalEqExpr(SModel& model, SIntervalVar* x, SIntervalVar* y);
  int exprKind() const override { return 19; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

 private:
  bool makeEqual();
  bool makeDifferent();
};

// b = contains(x, t): x present and start(x) <= t < end(x). b is always
// present.
class SBoolIntervalContainsCstExpr final : public SIntegerBoolExpr {
 public:
  SBoolIntervalContainsCstExpr(SModel& model, SIntervalVar* x, std::int64_t t);
  int exprKind() const override { return 21; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  bool propagateAll();

  SIntervalVar* x;
  std::int64_t t;
};

// b = contains(x, v): x present and start(x) <= v < end(x); b is present
// exactly when v is.
class SBoolIntervalContainsIntegerExpr final : public SIntegerBoolExpr {
 public:
  SBoolIntervalContainsIntegerExpr(SModel& model, SIntervalVar* x, SIntegerVar* v);
  int exprKind() const override { return 22; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  bool propagateAll();

  bool firstImpliesSecond = false;  // x present implies v present
  bool secondImpliesFirst = false;  // v present implies x present
  SIntervalVar* x;
  SIntegerVar* v;
};

// b = contains(x, y): x present, start(x) <= start(y) and end(y) <= end(x);
// b is present exactly when y is.
class SBoolIntervalContainsIntervalExpr final : public SIntegerBoolExpr {
 public:
  SBoolIntervalContainsIntervalExpr(SModel& model, SIntervalVar* x, SIntervalVar* y);
  int exprKind() const override { return 23; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  bool propagateAll();

  bool firstImpliesSecond = false;  // x present implies y present
  bool secondImpliesFirst = false;  // y present implies x present
  SIntervalVar* x;
  SIntervalVar* y;
};

}  // namespace vorlan
