// External expressions: a result computed by a function the engine's user
// supplies, from the values of argument variables of any kind (integer,
// float, interval, list, set or function variables).
//
// Nothing is deduced while an argument is open. Once every argument is
// fixed the function is evaluated on them, once, and the result is fixed to
// its value, or made absent when the function declares its value
// undefined. A value outside the result's range, or a NaN, empties the
// range of the result just made present: a conflict.
//
// The bookkeeping of fixed arguments is saved and restored with the model:
// after a restore to a state where an argument was not yet fixed, fixing
// it again evaluates the function again.
//
// A function that throws puts the model in conflict (with a trace line on
// the scheduling channel): the argument values are rejected for this
// branch and nothing else of the model is touched. An interruption raised
// from inside the function (InterruptionError) is not caught: it ends the
// solve, as everywhere else host code runs.
//
// The function may run on several search threads at once, one engine model
// per thread: it must be safe to call concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

// The answer of an external function: a value, or undefined (`defined`
// false, value 0).
template <class T>
struct SExternalResult {
  bool defined = false;
  T value = T{};
};

// The function of an external expression: called with the argument
// variables, every one of them fixed.
template <class T>
using SExternalEvaluator = std::function<SExternalResult<T>(const std::vector<SVar*>&)>;

// The integer form's base: its result and how an answer lands on it.
class SExternalIntegerExpr : public SIntegerRangeExpr {
 public:
  using SIntegerRangeExpr::SIntegerRangeExpr;
  int exprKind() const override { return 40; }

 protected:
  // Present and fixed to the value, or absent.
  void applyAnswer(const SExternalResult<long long>& answer);
  // Present with an empty range: the model's conflict.
  void applyFailure();
};

// The float form's base.
class SExternalFloatExpr : public SFloatExpr {
 public:
  using SFloatExpr::SFloatExpr;
  int exprKind() const override { return 31; }

 protected:
  // Present and fixed to the value (a NaN gives the empty range), or absent.
  void applyAnswer(const SExternalResult<double>& answer);
  void applyFailure();
};

// Base is SExternalIntegerExpr with T = long long, or SExternalFloatExpr
// with T = double.
template <class Base, class T>
class SExternalExpr final : public Base {
 public:
  // Takes the function over (the argument is left empty) and copies the
  // argument list. The result stays optional over its full range.
  SExternalExpr(SModel& model, SExternalEvaluator<T>&& evaluator, const std::vector<SVar*>& operands);

  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  // Verbose: the head, " = external(", the arguments' short texts and ")".
  std::string print(bool verbose) const override;
  // A listener per argument that is not fixed yet, subscribed by the
  // argument's type.
  void attach() override;
  // Marks the arguments fixed now, then evaluates when all are.
  void initialPropagation() override;
  // Listener routine: argument `i` (the variable v) may have become fixed.
  void propagateOperand(std::uint32_t i, SVar* v);

  bool isArgumentMarked(std::uint32_t i) const noexcept {
    return i < fixedBitCount && ((fixedArguments[i / 32] >> (i % 32)) & 1u) != 0;
  }

  SExternalEvaluator<T> function;
  std::vector<SVar*> arguments;
  // One bit per argument, set once the argument has been seen fixed.
  std::vector<std::uint32_t> fixedArguments;
  std::uint32_t fixedBitCount = 0;
  std::int32_t nbFixedArguments = 0;
  std::vector<std::uint32_t> savedFixedArguments;
  std::uint32_t savedFixedBitCount = 0;
  std::int32_t savedNbFixedArguments = 0;

  // Not state: how often the function was called, and how often it failed
  // (the first failure is traced at level 1, the later ones at level 2).
  std::uint64_t evaluations = 0;
  std::uint64_t failures = 0;

 private:
  void markArgument(std::uint32_t i);
  void evaluate();
};

using SExternalIntegerExprImpl = SExternalExpr<SExternalIntegerExpr, long long>;
using SExternalFloatExprImpl = SExternalExpr<SExternalFloatExpr, double>;

extern template class SExternalExpr<SExternalIntegerExpr, long long>;
extern template class SExternalExpr<SExternalFloatExpr, double>;

}  // namespace vorlan
