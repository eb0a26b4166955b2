// The value of a constant piecewise-linear function at an integer or float
// argument: y = f(x). f is defined between its first and last breakpoint
// only, so y is absent when x lies outside that span, and present when x is
// present inside it.
//
// y is narrowed to the range of f over x's range: the values at x's two
// ends, interpolated on the segments holding them, and the breakpoint
// values strictly between (one constant-time query of the function's range
// table). x is narrowed to the part of its range where f can take a value
// of y's range, searched from two segment cursors: the segment holding x's
// minimum and the one holding its maximum. The cursors only move inward
// while x narrows, so a bounds event costs the breakpoints x's bounds have
// crossed; they are saved and restored with the model.
//
// A vertical segment (a jump) serves no search from y to x, except a jump
// at the last breakpoint: there the function takes the last value, which
// no other segment reaches.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/float/SFloatExpr.h"

namespace vorlan {

class SConstantPiecewise;
class SFloatVar;
class SIntegerVar;

template <class V>
class SFloatAtPiecewiseExpr final : public SFloatExpr {
  static_assert(std::is_same_v<V, SIntegerVar> || std::is_same_v<V, SFloatVar>, "an integer or a float argument");

 public:
  // Creates y (optional, not a decision); y is absent when x surely lies
  // outside f's domain, otherwise bounded by all breakpoint values and
  // present when x is present inside the domain.
  SFloatAtPiecewiseExpr(SModel& model, SConstantPiecewise* f, V* x);

  int exprKind() const override { return std::is_same_v<V, SIntegerVar> ? 29 : 30; }
  // "<y> = at(<f>, <x>)".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;

  // The presence tests of construction and of the listeners.
  static bool isOutside(const SConstantPiecewise& f, const V* x);
  static bool isInside(const SConstantPiecewise& f, const V* x);

  // Listener routines; each answers whether it changed a domain.
  bool propagateXPresence();
  bool propagateXRange();
  bool pushX();
  bool pullX();
  bool propagateYPresence();
  bool propagateYRange();
  bool pushY();
  bool pullY();

  // The range of f over x's range (inside f's domain), from the cursors.
  SFloatRange rangeOverX() const;

  SConstantPiecewise* f;
  V* x;
  // The segment holding x's minimum, -1 while that minimum lies left of the
  // domain; the one holding x's maximum, segmentCount() while it lies right
  // of it. segmentCount() in lowSegment, or -1 in highSegment: no segment
  // can serve.
  std::int32_t lowSegment = -1;
  std::int32_t highSegment = -1;
  std::int32_t savedLowSegment = -1;
  std::int32_t savedHighSegment = -1;

 private:
  std::int32_t segmentCount() const;
  bool presenceRule();
  bool presenceToX();
  void initSegments();
  void updateSegments();
  bool narrowXFromY();
  // Narrows y to f's range over x's range.
  bool narrowY();
};

}  // namespace vorlan
