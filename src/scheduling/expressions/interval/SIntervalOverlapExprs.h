// Integer expressions that read a constant step function at a position, and
// the overlap length of two intervals or of an interval and a fixed window.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SConstantFunction;
class SIntervalVar;

// r = f(x) for a constant step function f over the positions [0, L); the
// result is present exactly when x is. Two cached positions, where f
// reaches its least and its greatest value over x's range, are reused
// while they stay inside that range.
class SIntegerAtCstFunctionExpr final : public SIntegerRangeExpr {
 public:
  SIntegerAtCstFunctionExpr(SModel& model, SConstantFunction* f, SIntegerVar* x);
  int exprKind() const override { return 14; }
  bool isDynamic() const override { return true; }
  void restore() override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SConstantFunction* function;
  SIntegerVar* x;
  std::int64_t minPosition = -1;
  std::int64_t maxPosition = -1;
};

// The overlap bounds of two interval domains, or of one and a window: the
// lower and upper bound of max(0, min(lA, lB, eA - sB, eB - sA)).
struct SOverlapBounds {
  std::int64_t lo;
  std::int64_t hi;
};

// R = overlap(A, B), the length of the common part of two intervals;
// present exactly when both are.
class SIntegerIntervalOverlapExpr final : public SIntegerRangeExpr {
 public:
  SIntegerIntervalOverlapExpr(SModel& model, SIntervalVar* first, SIntervalVar* second);
  int exprKind() const override { return 25; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SOverlapBounds bounds() const;
  bool narrowFromResult();

  SIntervalVar* first;
  SIntervalVar* second;
  bool firstImpliesSecond = false;
  bool secondImpliesFirst = false;

 private:
  bool firstNarrowable() const;
  bool secondNarrowable() const;
};

// R = overlap(A, [c, d]), the length of the common part of an interval and
// the window [c, d); present exactly when A is.
class SIntegerIntervalOverlapCstExpr final : public SIntegerRangeExpr {
 public:
  SIntegerIntervalOverlapCstExpr(SModel& model, SIntervalVar* interval, std::int64_t c, std::int64_t d);
  int exprKind() const override { return 24; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SOverlapBounds bounds() const;
  bool narrowFromResult();

  SIntervalVar* interval;
  std::int64_t windowStart;
  std::int64_t windowEnd;
};

}  // namespace vorlan
