// The value of an `array` expression that lists its elements: a view over
// the values the evaluator holds for the expression's operands.
//
// Building the view copies nothing, so an array of n expressions costs one
// small allocation however large n is. The view reads the evaluator's
// stores at each access: inside a lambda body those values change with the
// lambda's argument and are restored when the use ends, so a view of an
// argument-dependent expression must be detached (deep-copied) before the
// use ends; `detachOnClone` makes clone do exactly that.
#pragma once

#include <cstdint>
#include <memory>

#include "model/BArray.h"

namespace vorlan {

class BSolutionPropagator;

// Element i is the value of operand i (operands[i]) in the evaluator, read
// as T:
// - int64: the integer value of a boolean or integer operand, a double
//   operand truncated (NaN undefined, beyond +-2^63 the infinities);
// - double: a double operand's value, an integral one as the number it is
//   (the undefined integer as NaN);
// - BInterval: the operand's interval, both bounds undefined when absent;
// - const BCollection* / const BArray*: the operand's stored object, null
//   when absent.
// The operand list belongs to the model and the values to the evaluator;
// the view must outlive neither, and the operands must be evaluated before
// elements are read.
template <typename T>
class BOperandsArray final : public ArrayClassOf<T> {
public:
  BOperandsArray(const BSolutionPropagator& evaluator, bool detachOnClone, const std::uint32_t* operands,
                 std::uint32_t operandCount)
      : evaluator_(&evaluator), detachOnClone_(detachOnClone), operands_(operands), operandCount_(operandCount) {}

  std::uint32_t count() const override { return operandCount_; }
  T get(std::uint32_t i) const override;
  // With detachOnClone clear, another view of the same operands; with it
  // set, a read-only dynamic array holding the current elements (deep
  // copies of collection and array elements, absent ones staying absent).
  std::unique_ptr<BArray> clone() const override;

  bool detachOnClone() const noexcept { return detachOnClone_; }
  // The viewed expressions, count() of them. A view owns no sub-value: its
  // collection and array elements are the evaluator's values of these
  // expressions, which their owner detaches itself.
  const std::uint32_t* operands() const noexcept { return operands_; }

private:
  const BSolutionPropagator* evaluator_;
  bool detachOnClone_;
  const std::uint32_t* operands_;  // owned by the model
  std::uint32_t operandCount_;
};

extern template class BOperandsArray<std::int64_t>;
extern template class BOperandsArray<double>;
extern template class BOperandsArray<BInterval>;
extern template class BOperandsArray<const BCollection*>;
extern template class BOperandsArray<const BArray*>;

}  // namespace vorlan
