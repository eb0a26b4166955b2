// The settings of one external function of a model, as named attributes: the
// interval its results must lie in, whether it may return NaN, the
// evaluation budget of the black-box optimizer, whether that optimizer works
// on a surrogate model, and whether the function comes from the modeling
// language. The function's data object owns one and hosts reach it through
// the attribute handle of the function's expression.
//
// Unlike the other containers, the setters themselves refuse the values the
// engine cannot use (a bound at the very bottom of the integer range, a NaN
// bound, an evaluation limit below 1), so that every consumer may rely on
// the stored values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "model/ExprType.h"
#include "solver/attributes/BMapAttributes.h"

namespace vorlan {

// Entries, in listing order, each writable with an empty category:
//   every function: "surrogateEnabled" (bool, false), "evaluationLimit" (int,
//   2147483647), "fromPavLanguage" (bool, false);
//   functions returning doubles (double, double array, multi-dimensional
//   double array): "doubleLowerBound" (double, -inf), "doubleUpperBound"
//   (double, +inf), "nanable" (bool, true);
//   every other function: "intLowerBound" (llong, -9223372036854775807),
//   "intUpperBound" (llong, 9223372036854775807).
class BFunctionContext final : public BMapAttributes {
public:
  // The entries of a function whose calls have the value type `returnType`,
  // at their defaults. `owner` is the solver the function was created for.
  BFunctionContext(BSolver* owner, ExprType returnType);

  // Refusals throw BuilderError before anything is stored (old value and set
  // flag kept, no listener called); every other value is stored as by the
  // container's setter.
  //   "evaluationLimit" below 1;
  void setInt(const std::string& name, std::int32_t value) override;
  //   "intLowerBound" or "intUpperBound" equal to the smallest 64-bit value;
  void setLlong(const std::string& name, std::int64_t value) override;
  //   "doubleLowerBound" or "doubleUpperBound" NaN (infinities are stored).
  void setDouble(const std::string& name, double value) override;

  // "nanable" when the function has it; false for integer functions.
  bool isNanable() const;
  // (intLowerBound, intUpperBound), or the empty pair (1, -1) when the upper
  // bound is below the lower one. Integer functions only.
  std::pair<std::int64_t, std::int64_t> getIntBounds() const;
  // (doubleLowerBound, doubleUpperBound), or the empty pair (1.0, -1.0)
  // unless upper >= lower (so also when either is NaN). Functions returning
  // doubles only.
  std::pair<double, double> getDoubleBounds() const;
};

}  // namespace vorlan
