// The operators that build and read arrays: array (from its operands, or a
// lambda mapped over an interval or a list, possibly carrying the previous
// result along), at (an element or a sub-array of an array, an element of a
// list, a collection of a family) and stepArray (a constant array given by
// breakpoints and values), with the rule objects only they use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/ExprType.h"
#include "model/Operator.h"

namespace vorlan {

class BArray;

class OpArray final : public Operator {
public:
  OpArray();
  // One more than the dimensions of an element: the initial value of a
  // recursive lambda array, the body of a mapped one, else operand 0; an
  // empty array has one dimension.
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

class OpAt final : public Operator {
public:
  OpAt();
  // 0 for a scalar or collection result; otherwise the dimensions of
  // operand 0 minus the number of indices.
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
  // Reading an array that lists its elements (an `array` expression, not a
  // lambda array) needs only the indices and the one element expression
  // they select through the nested `array` expressions: the indices are
  // named first, then that expression (an element, a sub-array, or the
  // first array-valued expression that is not an `array`, whose value the
  // remaining indices read), and nothing when an index is out of range.
  // Any other at needs every operand.
  void collectOperands(OperandCollector& collector, std::uint32_t expr) const override;
};

class OpStepArray final : public Operator {
public:
  OpStepArray();
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Array operands of one array expression all have the same dimensions, and
// none is a multi-dimensional array built by a lambda.
class SameArrayDimensionChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Accepts an array expression whose operand 1 is a two-argument lambda
// (element, previous result) whose body type, at the fixed point of feeding
// the body's type back as the previous result, is in `returnTypes`.
// Expressions with fewer than two operands are accepted.
class RecursiveLambdaDiscriminator final : public OperatorDiscriminator {
public:
  explicit RecursiveLambdaDiscriminator(TypeMask returnTypes) : returnTypes_(returnTypes) {}

  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;

private:
  // The fixed point; BuilderError when it does not settle within
  // kMaxRecursiveTypeRounds rounds.
  ExprType bodyType(BModelPropagator& propagator, std::uint32_t expr) const;

  TypeMask returnTypes_;
};

// Rounds of typing a recursive lambda's body with the type it returned
// before its type is declared unsettled. A body that settles does so in a
// few rounds; the cap stops one whose type cycles instead of looping.
inline constexpr std::uint32_t kMaxRecursiveTypeRounds = 64;

// The fixed point of typeBody from `guess`: the first type t reached by
// feeding typeBody its own result with typeBody(t) == t, or nothing when
// none is reached within kMaxRecursiveTypeRounds calls of typeBody.
std::optional<ExprType> settleRecursiveType(ExprType guess, const std::function<ExprType(ExprType)>& typeBody);

// at with at least one index and fewer indices than operand 0 has
// dimensions: the result is still an array.
class PartialArrayAtDiscriminator final : public OperatorDiscriminator {
public:
  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// at with exactly as many indices as operand 0 has dimensions.
class FullArrayAtDiscriminator final : public OperatorDiscriminator {
public:
  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// A partial at: `oneDimensionalType` when exactly one dimension remains,
// else `multiDimensionalType`.
class PartialArrayReturnPolicy final : public OperatorReturnPolicy {
public:
  PartialArrayReturnPolicy(ExprType oneDimensionalType, ExprType multiDimensionalType)
      : oneDimensionalType_(oneDimensionalType), multiDimensionalType_(multiDimensionalType) {}

  ExprType resultType(BModelPropagator& propagator, std::uint32_t expr) const override;
  TypeMask resultTypes() const override;

private:
  ExprType oneDimensionalType_;
  ExprType multiDimensionalType_;
};

// Breakpoints (operand 0) and values (operand 1) of a stepArray are constant
// arrays of one length, and the breakpoints are strictly ascending from at
// least 1.
class StepArrayOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// The value of `expr` when the model alone fixes it, as a new array owned by
// the caller, or null when it has none:
// - a constArray: a view of its stored values;
// - a stepArray whose two operands are arrays: a step array over the
//   constant values of its operands, of doubles when operand 1 is a double
//   array and of integers when it is a bool or int array. Null when an
//   operand has no constant value, the lengths differ or the breakpoints do
//   not ascend strictly from at least 1 (a stepArray its own check refuses);
// - an `array` expression whose operands are all constants: a view of them,
//   of doubles when one of them is a double and of integers otherwise (also
//   when there is none).
// Views read the model and must not outlive it. Step arrays nested through
// either operand are resolved without recursion, at any depth, and are
// never expanded element by element.
std::unique_ptr<BArray> constantArrayOf(BModelPropagator& propagator, std::uint32_t expr);

// Whether the length of array expression `expr` is known without evaluating
// it, and if so that length: a constArray's element count, the operand count
// of an `array` expression that does not map a lambda, else the length of
// its constant array value (for a step array its full length, which may
// exceed the 32 bits of BArray::count()). `length` is written only on true.
bool constantArrayLength(BModelPropagator& propagator, std::uint32_t expr, std::int64_t& length);

enum class ElementOrder { StrictlyAscending, NonDecreasing };

// Whether the elements of `array` are in that order. Integer arrays compare
// as 64-bit integers, double arrays as doubles (a NaN is out of order);
// arrays of any other element kind are never in order. A step array is
// walked by its steps, so the test costs its number of steps however many
// elements it describes.
bool elementsInOrder(const BArray& array, ElementOrder order);

}  // namespace vorlan
