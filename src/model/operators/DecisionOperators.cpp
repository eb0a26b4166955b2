/*
 * Builds the leaf operators of a model and hands one shared instance of each to the registry. A
 * constructor describes its operator through operand rules: how many operands are allowed, their
 * types, the result type and, where needed, a checker or an evaluation function. Decisions are
 * flagged as such and carry at most a checker, while constants carry a function that loads the
 * value stored in the model into the evaluator. Printing a constant reads the model directly, so
 * it needs no evaluation first.
 */
#include "model/operators/DecisionOperators.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <type_traits>

#include "core/NumberWriters.h"
#include "model/BConstantArray.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

// A decision with two constant bounds of the accepted types.
OperandRule boundedRule(TypeMask boundTypes, ExprType result) {
  // The two counts are the least and greatest number of operands; the masks after them apply to
  // operand 0, operand 1 and any later ones, hence 0 for the last.
  return OperandRule(2, 2, boundTypes, boundTypes, 0, result).withChecker(std::make_unique<DecisionBoundsChecker>());
}

// A collection decision over the domain 0 .. n - 1.
OperandRule collectionRule(ExprType result) {
  return OperandRule(1, 1, masks::kIntegral, 0, 0, result).withChecker(std::make_unique<CollectionDomainChecker>());
}

OperandRule leafRule(ExprType result) { return OperandRule(0, 0, 0, 0, 0, result); }

// --- evaluation (decisions have none: their values are the solution's) ---

void loadInteger(BSolutionPropagator& evaluator, std::uint32_t expr) {
  // Serves bool constants as well as int ones: both are stored and evaluated as integers.
  evaluator.setIntValue(expr, evaluator.model().intValue(expr));
}

void loadDouble(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluator.setDoubleValue(expr, evaluator.model().doubleValue(expr));
}

// A view over the expression's own data: no copy, valid while the model is.
void constantArrayView(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BExpressionData* data = evaluator.model().data(expr);
  const ExprType type = evaluator.typeOf(expr);
  std::unique_ptr<BArray> view;
  // The expression's type picks the branch and the cast then confirms the data's element type. If
  // the two disagree, or there is no data, the view stays null and is stored as such.
  if (inMask(maskOf(ExprType::DoubleArray, ExprType::DoubleArrayN), type)) {
    if (const auto* doubles = dynamic_cast<const BDoubleConstArrayData*>(data)) {
      view = std::make_unique<BConstantArray<double>>(*doubles);
    }
  } else if (inMask(maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::BoolArrayN, ExprType::IntArrayN),
                    type)) {
    if (const auto* ints = dynamic_cast<const BIntConstArrayData*>(data)) {
      view = std::make_unique<BConstantArray<std::int64_t>>(*ints);
    }
  }
  evaluator.setArrayValue(expr, std::move(view));
}

template <typename T>
void writeValue(std::streambuf& out, T v) {
  // Chosen at compile time, so an integer is never converted to double, which would lose digits
  // above 2^53.
  if constexpr (std::is_same_v<T, double>) {
    writeDoubleText(out, v);
  } else {
    writeInt64Text(out, v);
  }
}

template <typename T>
void writeValues(std::streambuf& out, const BTypedConstArrayData<T>& values) {
  // The separator goes before each value but the first: 4, 5 and 6 give "4, 5, 6", and an empty
  // array writes nothing.
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      putCharChecked(out, ',');
      putCharChecked(out, ' ');
    }
    writeValue(out, values[i]);
  }
}

// Null data, or data of another kind, counts as 0 elements, since the casts then yield null.
std::uint32_t elementCount(const BExpressionData* data) {
  if (const auto* d = dynamic_cast<const BDoubleConstArrayData*>(data)) return d->size();
  if (const auto* i = dynamic_cast<const BIntConstArrayData*>(data)) return i->size();
  return 0;
}

}  // namespace

OpBool::OpBool() : Operator(op::kBool, "bool") {
  addRule(leafRule(ExprType::Bool));
  isDecision = true;
}

OpFloat::OpFloat() : Operator(op::kFloat, "float") {
  addRule(boundedRule(masks::kNumeric, ExprType::Double));
  isDecision = true;
}

OpInt::OpInt() : Operator(op::kInt, "int") {
  addRule(boundedRule(masks::kIntegral, ExprType::Int));
  isDecision = true;
}

OpInterval::OpInterval() : Operator(op::kInterval, "interval") {
  addRule(boundedRule(masks::kIntegral, ExprType::Interval));
  isDecision = true;
}

// Has the same operands and result type as interval, so only the operator code tells the two
// apart, not the expression's type.
OpOptionalInterval::OpOptionalInterval() : Operator(op::kOptionalInterval, "optionalInterval") {
  addRule(boundedRule(masks::kIntegral, ExprType::Interval));
  isDecision = true;
}

OpList::OpList() : Operator(op::kList, "list") {
  addRule(collectionRule(ExprType::OrderedCollection));
  isDecision = true;
}

OpSet::OpSet() : Operator(op::kSet, "set") {
  addRule(collectionRule(ExprType::UnorderedCollection));
  isDecision = true;
}

OpConst::OpConst() : Operator(op::kConst, "const") {
  addRule(leafRule(ExprType::Bool).withEvaluate(loadInteger));
  addRule(leafRule(ExprType::Int).withEvaluate(loadInteger));
  addRule(leafRule(ExprType::Double).withEvaluate(loadDouble));
}

void OpConst::print(const BModel& model, std::uint32_t expr, std::int32_t, std::ostream& out) const {
  if (model.hasName(expr)) {
    out << model.name(expr);
    return;
  }
  switch (model.type(expr)) {
    case ExprType::Double:
      // Writing to the stream's buffer bypasses its formatting state: a precision or width set by
      // the caller does not alter the text. A bool constant is likewise written as an integer.
      writeDoubleText(*out.rdbuf(), model.doubleValue(expr));
      break;
    case ExprType::Bool:
    case ExprType::Int:
      writeInt64Text(*out.rdbuf(), model.intValue(expr));
      break;
    default:
      break;  // not typed yet: there is no value to show
  }
}

OpConstArray::OpConstArray() : Operator(op::kConstArray, "constArray") {
  addRule(leafRule(ExprType::BoolArray).withEvaluate(constantArrayView));
  addRule(leafRule(ExprType::IntArray).withEvaluate(constantArrayView));
  addRule(leafRule(ExprType::DoubleArray).withEvaluate(constantArrayView));
  hasData = true;
}

std::uint32_t OpConstArray::dimensions(BModelPropagator&, std::uint32_t) const { return 1; }

void OpConstArray::print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const {
  if (model.hasName(expr)) {
    out << model.name(expr);
    return;
  }
  const BExpressionData* data = model.data(expr);
  // Compared as 64-bit signed values so that a negative budget stays below every count; as
  // unsigned, -1 would become 4294967295 and print everything. With three elements, budget 2 gives
  // the short form and budget 3 the values; an empty array prints "constArray()" at budget 0.
  if (budget < static_cast<std::int64_t>(elementCount(data))) {
    out << name << '#';
    writeUInt64Text(*out.rdbuf(), expr);
    return;
  }
  out << name << '(';
  // The values are read through the data's own element type: the record's
  // type was derived from that data when the model created the expression.
  if (const auto* d = dynamic_cast<const BDoubleConstArrayData*>(data)) {
    writeValues(*out.rdbuf(), *d);
  } else if (const auto* i = dynamic_cast<const BIntConstArrayData*>(data)) {
    writeValues(*out.rdbuf(), *i);
  }
  out << ')';
}

double maxOfFour(double a, double b, double c, double d) {
  // Tested first because fmax ignores a NaN when its other argument is a number: (1, NaN, 3, 2)
  // would otherwise give 3.
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return std::nan("");
  return std::fmax(std::fmax(a, b), std::fmax(c, d));
}

void registerDecisionOperators(OperatorRegistry& registry) {
  // Function-local statics are built once, on the first call, and live until the program ends, so
  // a later call passes the same objects to its registry.
  static const OpBool boolOp;
  static const OpFloat floatOp;
  static const OpInt intOp;
  static const OpInterval intervalOp;
  static const OpOptionalInterval optionalIntervalOp;
  static const OpList listOp;
  static const OpSet setOp;
  static const OpConst constOp;
  static const OpConstArray constArrayOp;
  registry.add(boolOp);
  registry.add(floatOp);
  registry.add(intOp);
  registry.add(intervalOp);
  registry.add(optionalIntervalOp);
  registry.add(listOp);
  registry.add(setOp);
  registry.add(constOp);
  registry.add(constArrayOp);
}

}  // namespace vorlan
