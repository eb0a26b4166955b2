/*
 * Builds up a model for a host: each request is checked, then BModel creates the constant,
 * constant array, external function or expression, and its index goes back as a signed 32-bit
 * number. The optimizer pointer is tested first, because modelForCreation dereferences it to test
 * state and room before it hands out the model. Expression creators then check the operator code,
 * unless the operator is fixed, and any operands, and end in create, which writes the operands.
 * External functions instead get a ContextSettings object, handed over with the function. A failed
 * check throws, so the order of checks decides which error a host sees.
 */
#include "solver/checked/CheckedModelOperations.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BFunctionContext.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr std::int32_t kLastOperator = 65;
constexpr std::int32_t kDeprecatedOperator = 50;
// One above the type's minimum, so INT64_MIN is the single value refused. Every constant that
// passes can therefore be negated without overflow.
constexpr std::int64_t kSmallestConstant = std::numeric_limits<std::int64_t>::min() + 1;

// The settings of a function created through the C interface: its function
// context, which hosts edit by name through the expression's attributes.
// The context holds the bounds of its own result type only; the other kind
// answers the unbounded defaults.
class ContextSettings final : public BFunctionSettings {
public:
  ContextSettings(BSolver* owner, ExprType resultType) : resultType_(resultType), context_(owner, resultType) {}

  // The copy gets a BFunctionContext of its own, built for the same owner and result type, and
  // then takes over the entries. functionContext() on the copy thus returns a different object
  // from the one the original returns.
  std::unique_ptr<BFunctionSettings> clone() const override {
    auto copy = std::make_unique<ContextSettings>(context_.getOwner(), resultType_);
    copy->context_.assignEntries(context_);
    return copy;
  }
  // Read from the context at each call and not cached here, so an edit made through
  // functionContext() shows at the next read.
  bool surrogateEnabled() const override { return context_.getBool("surrogateEnabled"); }
  bool isNanable() const override { return context_.isNanable(); }
  std::pair<std::int64_t, std::int64_t> getIntBounds() const override {
    // The lower bound is tested on behalf of the pair, so a context must define both int bounds or
    // neither. With ExprType::Double, for example, the int bounds come from a temporary
    // BFunctionSettingValues and the double bounds from the context.
    if (!context_.isDefined("intLowerBound")) return BFunctionSettingValues(resultType_).getIntBounds();
    return context_.getIntBounds();
  }
  std::pair<double, double> getDoubleBounds() const override {
    if (!context_.isDefined("doubleLowerBound")) return BFunctionSettingValues(resultType_).getDoubleBounds();
    return context_.getDoubleBounds();
  }
  // Points into this object, which keeps ownership; the pointer is valid no longer than the
  // settings are.
  BFunctionContext* functionContext() noexcept override { return &context_; }

private:
  // Kept beside the context because clone() and the fallback bounds both need the result type
  // again.
  ExprType resultType_;
  BFunctionContext context_;
};

// Makes a fresh object per call, so no two functions share settings. The result type given here
// must match what the callback yields, since it decides which bounds the context holds.
std::unique_ptr<BFunctionSettings> contextSettings(BSolver* optimizer, ExprType resultType) {
  return std::make_unique<ContextSettings>(optimizer, resultType);
}

// The model of an optimizer in state Modeling with room for one more
// expression.
BModel& modelForCreation(BSolver& optimizer) {
  checkModeling(optimizer);
  checkExpressionLimit(optimizer);
  return optimizer.model();
}

// The argument-null check of a host function pointer.
template <typename Function>
void checkFunction(Function function, const char* name) {
  // A function pointer does not convert implicitly to an object pointer, so the address of the
  // parameter is passed as a non-null value. Nothing but its being non-null matters, as it points
  // to a local.
  checkArgument(function != nullptr ? &function : nullptr, name);
}

// " in array at position <position>", or nothing for a scalar.
std::string arrayPlace(std::int32_t position) {
  return position < 0 ? std::string() : " in array at position " + std::to_string(position);
}

// --- expressions ---

void checkOperatorCode(std::int32_t op) {
  checkEnum(op, 0, kLastOperator, "VnOperator.");
  if (op == kDeprecatedOperator) throw BuilderError("This operator is deprecated.");
  // The parameter op does not hide the namespace op here: a name before :: is looked up among
  // namespaces, types and templates, not variables.
  if (op == op::kConst) throw BuilderError("Cannot create constants with this method. Use 'createConstant' instead.");
}

// The checks every expression creation starts with; the model.
BModel& checkCreation(BSolver* optimizer, std::int32_t op) {
  // Has to come before the dereference in the next statement. The state and limit tests follow, so
  // a bad operator code is reported only for an optimizer that could take a new expression.
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  checkOperatorCode(op);
  return model;
}

// The checks after the operator code of a creation with operands given as
// arguments (all known to exist up front).
void checkGivenOperands(BSolver& optimizer, std::int32_t op, const std::uint32_t* operands, std::uint32_t count) {
  // Existence is settled for all operands before any type is looked at, because checkOperandType
  // reads the operand's operator from the model. The cast back gives the host's own number: -1 was
  // stored as 4294967295 and is tested as -1 again.
  for (std::uint32_t i = 0; i < count; ++i) checkExpressionExists(optimizer, static_cast<std::int32_t>(operands[i]));
  const BModel& model = optimizer.model();
  const Operator& descriptor = operatorDescriptor(op);
  checkOperandTotal(model, count);
  checkOperandCount(descriptor, count);
  for (std::uint32_t i = 0; i < count; ++i) checkOperandType(model, descriptor, i, operands[i]);
}

// Appends the expression, which notifies the model's listener, then writes
// its operands in order.
std::int32_t create(BModel& model, std::int32_t op, const std::uint32_t* operands, std::uint32_t count) {
  // The narrowing to 8 bits loses nothing for a code that passed checkOperatorCode, since that
  // allows at most 65.
  const std::uint32_t e = model.createExpression(static_cast<std::uint8_t>(op));
  // The expression is already in the model at this point and nothing here would take it back, so
  // every reason to refuse must be tested before create is called.
  model.assignOperands(e, operands, count);
  return static_cast<std::int32_t>(e);
}

}  // namespace

// --- rules of constants and operands ---

// The position, when given, names the value's place in a host array.
void checkIntConstant(std::int64_t value, std::int32_t position) {
  // -9223372036854775808 is refused and -9223372036854775807 passes; there is no upper limit to
  // test, as the type itself sets it.
  if (value < kSmallestConstant) {
    throw BuilderError("Cannot use this number as an integer constant" + arrayPlace(position) +
                       ". Constants cannot be smaller than " + std::to_string(kSmallestConstant));
  }
}

void checkDoubleConstant(double value, std::int32_t position) {
  if (std::isnan(value)) {
    throw BuilderError("Cannot use NaN (Not a Number) as a double constant" + arrayPlace(position) + ".");
  }
  if (std::isinf(value)) throw BuilderError("Cannot use infinity as a double constant" + arrayPlace(position) + ".");
}

void checkOperandTotal(const BModel& model, std::uint32_t added) {
  // The sum is taken in 64 bits, because 2000000000 + 2294967296 would wrap to 0 in 32 bits and
  // pass. Reaching the limit exactly is allowed: at a total of 1999999999, adding 1 passes and
  // adding 2 throws.
  if (std::uint64_t{model.operandTotal()} + added > kMaxOperandTotal) {
    throw BuilderError("The total number of operands in the model cannot exceed " + std::to_string(kMaxOperandTotal) +
                       ".");
  }
}

// Tests the upper limit alone, so an expression may start with fewer operands than its operator
// needs. The 64-bit count lets a caller pass the sum of two 32-bit counts without wrapping.
void checkOperandCount(const Operator& descriptor, std::uint64_t count) {
  if (count > descriptor.maxOperands) {
    throw BuilderError("Number of operands is too large for " + descriptor.name + ": at most " +
                       std::to_string(descriptor.maxOperands) + " operands are expected but " +
                       std::to_string(count) + " provided.");
  }
}

// The quick type test: judged by what the operand's operator can give, not
// by its inferred type, which is known only once the model is closed.
void checkOperandType(const BModel& model, const Operator& descriptor, std::uint32_t position, std::uint32_t operand) {
  const Operator& given = operatorDescriptor(model.op(operand));
  // The descriptor has its own entry for positions 0 and 1, and one shared by all later positions:
  // position 5 reads entry 2.
  const TypeMask accepted = descriptor.operandTypes[position < 2 ? position : 2];
  // One type in common is enough. An operand whose operator may give either an integer or a double
  // passes where only integers are accepted, even if it turns out to be a double later.
  if ((accepted & given.resultTypes) == 0) {
    throw BuilderError("Operand " + std::to_string(position) + " of " + descriptor.name + " must be " +
                       typeListText(accepted) + " but " + given.name + " provided.");
  }
}

// The operands of a list or set decision: one integer constant of at least 1.
void checkDomainSize(const BModel& model, std::int32_t op, std::uint32_t size) {
  // Any code other than kList is worded as a set, so callers must come here for these two
  // operators only.
  const std::string what = op == op::kList ? "List" : "Set";
  if (model.op(size) != op::kConst) throw BuilderError(what + " domain size must be constant.");
  // The value may be read as an integer only after the operand is known to be a constant and not a
  // double, hence the order of these three tests.
  if (model.type(size) == ExprType::Double) throw BuilderError(what + " domain size must be an integer.");
  if (model.intValue(size) < 1) throw BuilderError(what + " domain size must be strictly positive.");
}

// The bounds of an int decision: integer constants in order.
void checkIntBounds(const BModel& model, std::uint32_t lower, std::uint32_t upper) {
  // Both operands must be constants before their types and values are read, so each stage covers
  // the two bounds together.
  if (model.op(lower) != op::kConst || model.op(upper) != op::kConst) {
    throw BuilderError("Int boundaries must be constant");
  }
  if (model.type(lower) == ExprType::Double || model.type(upper) == ExprType::Double) {
    throw BuilderError("Int boundaries must be integers");
  }
  const std::int64_t lo = model.intValue(lower);
  const std::int64_t hi = model.intValue(upper);
  // Equal bounds are accepted and leave the decision one value: 5 and 5 pass, while 7 and 3 throw
  // with "(7 > 3)".
  if (lo > hi) {
    throw BuilderError("Int boundaries are inconsistent (" + std::to_string(lo) + " > " + std::to_string(hi) + ").");
  }
}

// The bounds of a float decision: constants in order, integers read as
// doubles; the message writes them as a text stream does by default.
void checkFloatBounds(const BModel& model, std::uint32_t lower, std::uint32_t upper) {
  if (model.op(lower) != op::kConst || model.op(upper) != op::kConst) {
    throw BuilderError("Float boundaries must be constant");
  }
  const double lo = model.constantAsDouble(lower);
  const double hi = model.constantAsDouble(upper);
  // A comparison with NaN is false, so this test relies on checkDoubleConstant having kept NaN out
  // of the constants.
  if (lo > hi) {
    std::ostringstream message;
    // std::to_string would write 2.5 as 2.500000; the stream writes 2.5.
    message << "Float boundaries are inconsistent (" << lo << " > " << hi << ").";
    throw BuilderError(message.str());
  }
}

// --- constants ---

std::int32_t apiCheckedCreateIntConstant(BSolver* optimizer, std::int64_t value) {
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  checkIntConstant(value);
  // The limit was tested before the model was asked, so in a full model the call is refused even
  // for a value that already has its shared constant.
  return static_cast<std::int32_t>(model.intConstant(value));
}

std::int32_t apiCheckedCreateDoubleConstant(BSolver* optimizer, double value) {
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  checkDoubleConstant(value);
  return static_cast<std::int32_t>(model.doubleConstant(value));
}

std::int32_t apiCheckedCreateIntConstArray(BSolver* optimizer, const std::int64_t* values, std::int32_t nbValues) {
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  // Must precede the loop and the cast to unsigned, as it rules out a negative count and a null
  // array with values to read. With a count of 0 the loop does not run, and null is acceptable.
  checkArray(values, nbValues, "values", "nbValues");
  // The default position is left in place, so a refused element gives the same message as a
  // refused scalar.
  for (std::int32_t i = 0; i < nbValues; ++i) checkIntConstant(values[i]);
  return static_cast<std::int32_t>(model.createIntConstArray(values, static_cast<std::uint32_t>(nbValues)));
}

std::int32_t apiCheckedCreateDoubleConstArray(BSolver* optimizer, const double* values, std::int32_t nbValues) {
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  checkArray(values, nbValues, "values", "nbValues");
  // The whole array is tested before the model is asked for anything, so a NaN in the last element
  // leaves no partial array behind.
  for (std::int32_t i = 0; i < nbValues; ++i) checkDoubleConstant(values[i]);
  return static_cast<std::int32_t>(model.createDoubleConstArray(values, static_cast<std::uint32_t>(nbValues)));
}

// --- external functions ---

std::int32_t apiCheckedCreateIntExternalFunction(BSolver* optimizer, IntExternalFunction function, void* userData) {
  checkOptimizer(optimizer);
  // Callbacks are tested before the optimizer's state, unlike the values of constants. A null
  // function given in the wrong state is therefore reported as a null argument.
  checkFunction(function, "func");
  BModel& model = modelForCreation(*optimizer);
  // userData is handed on untested, so null is allowed. The settings go in as a temporary
  // unique_ptr, so no reference to them stays here.
  return static_cast<std::int32_t>(
      model.createIntExternalFunction(optimizer, function, userData, contextSettings(optimizer, ExprType::Int)));
}

std::int32_t apiCheckedCreateDoubleExternalFunction(BSolver* optimizer, DoubleExternalFunction function,
                                                    void* userData) {
  checkOptimizer(optimizer);
  checkFunction(function, "func");
  BModel& model = modelForCreation(*optimizer);
  return static_cast<std::int32_t>(model.createDoubleExternalFunction(optimizer, function, userData,
                                                                      contextSettings(optimizer, ExprType::Double)));
}

std::int32_t apiCheckedCreateDoubleExternalFunctionWithGradient(BSolver* optimizer, DoubleExternalFunction function,
                                                                DoubleGradientFunction gradient, void* userData) {
  checkOptimizer(optimizer);
  checkFunction(function, "func");
  // A gradient is required in this variant; a function without one goes through
  // apiCheckedCreateDoubleExternalFunction.
  checkFunction(gradient, "grad");
  BModel& model = modelForCreation(*optimizer);
  return static_cast<std::int32_t>(model.createDoubleExternalFunctionWithGradient(
      optimizer, function, gradient, userData, contextSettings(optimizer, ExprType::Double)));
}

std::int32_t apiCheckedCreateIntArrayExternalFunction(BSolver* optimizer, IntArrayExternalFunction function,
                                                      void* userData) {
  checkOptimizer(optimizer);
  checkFunction(function, "func");
  BModel& model = modelForCreation(*optimizer);
  return static_cast<std::int32_t>(model.createIntArrayExternalFunction(
      optimizer, function, userData, contextSettings(optimizer, ExprType::IntArray)));
}

std::int32_t apiCheckedCreateDoubleArrayExternalFunction(BSolver* optimizer, DoubleArrayExternalFunction function,
                                                         void* userData) {
  checkOptimizer(optimizer);
  checkFunction(function, "func");
  BModel& model = modelForCreation(*optimizer);
  return static_cast<std::int32_t>(model.createDoubleArrayExternalFunction(
      optimizer, function, userData, contextSettings(optimizer, ExprType::DoubleArray)));
}

// --- expressions ---

std::int32_t apiCheckedCreateExpression(BSolver* optimizer, std::int32_t op) {
  BModel& model = checkCreation(optimizer, op);
  // With no operands there is nothing to test: a count of 0 exceeds no maximum. A list or int
  // decision made this way has no domain size or bounds yet.
  return create(model, op, nullptr, 0);
}

std::int32_t apiCheckedCreateExpression1(BSolver* optimizer, std::int32_t op, std::int32_t operand0) {
  BModel& model = checkCreation(optimizer, op);
  const std::uint32_t operands[] = {static_cast<std::uint32_t>(operand0)};
  checkGivenOperands(*optimizer, op, operands, 1);
  // Runs after the general checks, since it reads the operand's record and needs the operand to
  // exist.
  if (op == op::kList || op == op::kSet) checkDomainSize(model, op, operands[0]);
  return create(model, op, operands, 1);
}

std::int32_t apiCheckedCreateExpression2(BSolver* optimizer, std::int32_t op, std::int32_t operand0,
                                         std::int32_t operand1) {
  BModel& model = checkCreation(optimizer, op);
  const std::uint32_t operands[] = {static_cast<std::uint32_t>(operand0), static_cast<std::uint32_t>(operand1)};
  checkGivenOperands(*optimizer, op, operands, 2);
  // At most one of these two rules applies, as op has one value; for other operators the general
  // checks are enough.
  if (op == op::kInt) checkIntBounds(model, operands[0], operands[1]);
  if (op == op::kFloat) checkFloatBounds(model, operands[0], operands[1]);
  return create(model, op, operands, 2);
}

std::int32_t apiCheckedCreateExpression3(BSolver* optimizer, std::int32_t op, std::int32_t operand0,
                                         std::int32_t operand1, std::int32_t operand2) {
  BModel& model = checkCreation(optimizer, op);
  const std::uint32_t operands[] = {static_cast<std::uint32_t>(operand0), static_cast<std::uint32_t>(operand1),
                                    static_cast<std::uint32_t>(operand2)};
  checkGivenOperands(*optimizer, op, operands, 3);
  return create(model, op, operands, 3);
}

std::int32_t apiCheckedCreateNot(BSolver* optimizer, std::int32_t operand) {
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  const std::uint32_t operands[] = {static_cast<std::uint32_t>(operand)};
  // The general operand checks still run, so a bad operand gives the same message as creating kNot
  // through apiCheckedCreateExpression1.
  checkGivenOperands(*optimizer, op::kNot, operands, 1);
  return create(model, op::kNot, operands, 1);
}

std::int32_t apiCheckedCreateIif(BSolver* optimizer, std::int32_t condition, std::int32_t ifTrue,
                                 std::int32_t ifFalse) {
  checkOptimizer(optimizer);
  BModel& model = modelForCreation(*optimizer);
  // The order fixes the positions: the condition is tested against the types of position 0, ifTrue
  // against position 1 and ifFalse against the shared entry for position 2 and up.
  const std::uint32_t operands[] = {static_cast<std::uint32_t>(condition), static_cast<std::uint32_t>(ifTrue),
                                    static_cast<std::uint32_t>(ifFalse)};
  checkGivenOperands(*optimizer, op::kIf, operands, 3);
  return create(model, op::kIf, operands, 3);
}

std::int32_t apiCheckedCreateExpressionN(BSolver* optimizer, std::int32_t op, const std::int32_t* operands,
                                         std::int32_t count) {
  BModel& model = checkCreation(optimizer, op);
  checkArray(operands, count, "operands", "count");
  const auto n = static_cast<std::uint32_t>(count);
  const Operator& descriptor = operatorDescriptor(op);
  // Total and count are tested before any element is read, so an oversized count is refused
  // without walking the host's array.
  checkOperandTotal(model, n);
  checkOperandCount(descriptor, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Existence and type go operand by operand. If operand 0 has a wrong type and operand 1 does
    // not exist, the type error is reported; checkGivenOperands would report the missing operand.
    checkExpressionExists(*optimizer, operands[i]);
    checkOperandType(model, descriptor, i, static_cast<std::uint32_t>(operands[i]));
  }
  // The indices passed the existence check, so none is negative; an int and
  // its unsigned variant may be read through each other.
  return create(model, op, reinterpret_cast<const std::uint32_t*>(operands), n);
}

}  // namespace vorlan
