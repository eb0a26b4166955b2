/*
 * Keeps the table of operator descriptors and uses it to print expressions and to match them with
 * operand rules. Lookups by code go through operatorDescriptor, which throws for an unknown code,
 * while lookup by name returns null. Printing is a mutual recursion: printExpression dispatches to
 * the descriptor's print, which divides a budget among the operands and calls back. For matching,
 * selectRule picks the first fitting rule or else the closest one, and checkRule turns the reason
 * for a misfit into a BuilderError.
 */
#include "model/Operator.h"

#include <ostream>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BSolutionPropagator.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

// Built on first use, under the runtime's thread-safe initialisation of
// function-local statics; read-only afterwards.
const OperatorRegistry& registry() {
  static const OperatorRegistry instance = [] {
    OperatorRegistry r;
    registerDecisionOperators(r);
    registerArithmeticOperators(r);
    registerLogicalOperators(r);
    registerMathOperators(r);
    registerArrayArithmeticOperators(r);
    registerArrayOperators(r);
    registerFunctionOperators(r);
    registerCollectionQueryOperators(r);
    registerSetAlgebraOperators(r);
    registerIntervalOperators(r);
    return r;
  }();
  return instance;
}

[[noreturn]] void unknownOperator(std::int32_t code) {
  throw BuilderError("The operator " + std::to_string(code) + " is not recognized");
}

std::int32_t precedenceOf(const BModel& model, std::uint32_t expr) {
  return operatorDescriptor(model.op(expr)).precedence;
}

Associativity associativityOf(const BModel& model, std::uint32_t expr) {
  return operatorDescriptor(model.op(expr)).associativity;
}

void printParenthesised(const BModel& model, std::uint32_t expr, std::int32_t budget, bool bare, std::ostream& out) {
  if (!bare) out << '(';
  printExpression(model, expr, budget, out);
  if (!bare) out << ')';
}

}  // namespace

// --- descriptors ---

Operator::Operator(std::int32_t code, std::string name) : code(code), name(std::move(name)) {}

Operator::~Operator() = default;

std::uint32_t Operator::dimensions(BModelPropagator&, std::uint32_t) const { return 0; }

void Operator::collectOperands(OperandCollector& collector, std::uint32_t expr) const {
  const BModel& model = collector.evaluator().model();
  const std::uint32_t n = model.operandCount(expr);
  for (std::uint32_t j = 0; j < n; ++j) collector.add(model.operandAt(expr, j));
}

// The summary fields are unions over the rules, so they accept at least what each single rule
// accepts: rules taking 1 and 2 to 3 operands give the range 1 to 3. With a return policy, the
// result mask comes from the policy and the rule's own resultType is ignored. The rule is moved
// into the list last, after its fields have been read.
void Operator::addRule(OperandRule rule) {
  if (rule.minOperands < minOperands) minOperands = rule.minOperands;
  if (rule.maxOperands > maxOperands) maxOperands = rule.maxOperands;
  resultTypes |= rule.returnPolicy ? rule.returnPolicy->resultTypes() : maskOf(rule.resultType);
  for (int i = 0; i < 3; ++i) operandTypes[i] |= rule.operandTypes[i];
  rules.push_back(std::move(rule));
}

void Operator::print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const {
  printCallForm(model, expr, budget, out);
}

void Operator::printCallForm(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const {
  if (model.hasName(expr)) {
    out << model.name(expr);
    return;
  }
  const std::uint32_t n = model.operandCount(expr);
  // The sign is tested before the cast, since -1 would become 4294967295 and pass as ample budget.
  // A budget smaller than the operand count shortens the expression to its operator name and
  // index.
  if (budget < 0 || static_cast<std::uint32_t>(budget) < n) {
    out << name << '#' << expr;
    return;
  }
  out << name;
  // The index tells apart decisions whose operands print alike.
  if (isDecision) out << '#' << expr;
  out << '(';
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i > 0) out << ", ";
    // A budget of 10 over 3 operands leaves (10 - 1) / 3 = 3 for each. The share is always smaller
    // than the budget, which bounds the depth of the output.
    printExpression(model, model.operandAt(expr, i), (budget - 1) / static_cast<std::int32_t>(n), out);
  }
  out << ')';
}

void OpUnary::print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const {
  if (model.hasName(expr)) {
    out << model.name(expr);
    return;
  }
  if (budget > 0 && model.operandCount(expr) == 1) {
    const std::uint32_t x = model.operandAt(expr, 0);
    out << symbol;
    // Parentheses appear only when the operand binds more loosely; at equal precedence it stays
    // bare.
    printParenthesised(model, x, budget - 1, !(precedence < precedenceOf(model, x)), out);
    return;
  }
  printCallForm(model, expr, budget, out);
}

void OpBinary::print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const {
  if (model.hasName(expr)) {
    out << model.name(expr);
    return;
  }
  // An expression without exactly two operands falls through to the call form, so it can still be
  // printed before its operand count has been checked.
  if (budget > 1 && model.operandCount(expr) == 2) {
    const std::uint32_t left = model.operandAt(expr, 0);
    const std::uint32_t right = model.operandAt(expr, 1);
    const std::int32_t half = (budget - 1) / 2;
    const std::int32_t pl = precedenceOf(model, left);
    const std::int32_t pr = precedenceOf(model, right);
    // At equal precedence an operand stays bare only on the side both operators associate to. With
    // a left-associative minus, (a - b) - c prints as a - b - c, but a - (b - c) keeps its
    // parentheses, without which the text would mean something else.
    const bool bareLeft = pl < precedence || (pl == precedence && associativity == Associativity::Left &&
                                              associativityOf(model, left) == Associativity::Left);
    const bool bareRight = pr < precedence || (pr == precedence && associativity == Associativity::Right &&
                                               associativityOf(model, right) == Associativity::Right);
    printParenthesised(model, left, half, bareLeft, out);
    out << ' ' << symbol << ' ';
    printParenthesised(model, right, half, bareRight, out);
    return;
  }
  printCallForm(model, expr, budget, out);
}

void printExpression(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) {
  operatorDescriptor(model.op(expr)).print(model, expr, budget, out);
}

// --- registry ---

void OperatorRegistry::add(const Operator& descriptor) {
  // Only the address is stored, so a descriptor must outlive the registry's use and must not move.
  byName_[descriptor.name] = &descriptor;
  const auto code = static_cast<std::size_t>(descriptor.code);
  // Code 10 grows an empty table to 20 slots; code + 1 matters for code 0, where doubling gives no
  // slot. Unassigned slots stay null, which find reports as unknown. Codes must not be negative,
  // as the cast would make them huge.
  if (code >= byCode_.size()) byCode_.resize(std::max(2 * code, code + 1), nullptr);
  byCode_[code] = &descriptor;
}

const Operator* OperatorRegistry::find(std::int32_t code) const noexcept {
  if (code < 0 || static_cast<std::size_t>(code) >= byCode_.size()) return nullptr;
  return byCode_[static_cast<std::size_t>(code)];
}

const Operator* OperatorRegistry::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

const Operator& operatorDescriptor(std::int32_t code) {
  const Operator* d = registry().find(code);
  if (d == nullptr) unknownOperator(code);
  return *d;
}

const std::string& operatorName(std::int32_t code) { return operatorDescriptor(code).name; }

TypeMask operatorOperandTypes(std::int32_t code, std::uint32_t position) {
  return operatorDescriptor(code).operandTypes[position < 2 ? position : 2];
}

std::uint32_t operatorMaxOperands(std::int32_t code) { return operatorDescriptor(code).maxOperands; }

bool operandAcceptsResultOf(std::int32_t codeA, std::uint32_t position, std::int32_t codeB) {
  // The masks merge all rules, so true means only that some rule of each operator allows the type
  // at that position, not that a complete signature fits.
  return (operatorOperandTypes(codeA, position) & operatorDescriptor(codeB).resultTypes) != 0;
}

const Operator* operatorByName(const std::string& name) { return registry().find(name); }

std::size_t registeredOperatorCount() { return registry().size(); }

// --- rule matching ---

std::uint32_t countMismatches(const OperandRule& rule, BModelPropagator& propagator, std::uint32_t expr) {
  const BModel& model = propagator.model();
  const std::uint32_t n = model.operandCount(expr);
  std::uint32_t count = 0;
  if (n < rule.minOperands) count += rule.minOperands - n;
  if (n > rule.maxOperands) count += n - rule.maxOperands;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Surplus operands are type-checked too, against the mask shared from position 2 on, so one
    // can count twice: a two-operand rule given three operands, the last of a wrong type, scores 1
    // + 1 = 2.
    if ((rule.typesAt(i) & maskOf(propagator.typeOf(model.operandAt(expr, i)))) == 0) ++count;
  }
  return count;
}

OperandRuleChoice selectRule(const std::vector<OperandRule>& rules, BModelPropagator& propagator, std::uint32_t expr) {
  OperandRuleChoice choice;
  std::uint32_t best = kUnbounded;
  for (const OperandRule& rule : rules) {
    const std::uint32_t mismatches = countMismatches(rule, propagator, expr);
    // The strict comparison keeps the earliest of equally close rules. A rule that fits by count
    // and type but is refused by its discriminator scores 0, so no later rule displaces it as the
    // fallback, though a later full match is still returned.
    if (choice.rule == nullptr || mismatches < best) {
      best = mismatches;
      choice.rule = &rule;
    }
    // The discriminator runs only once counts and types fit, so it may rely on both.
    if (mismatches == 0 && (!rule.discriminator || rule.discriminator->test(propagator, expr))) {
      return OperandRuleChoice{&rule, true};
    }
  }
  return choice;
}

void checkRule(const OperandRule& rule, BModelPropagator& propagator, std::uint32_t expr) {
  const BModel& model = propagator.model();
  const std::uint32_t n = model.operandCount(expr);
  // The display name is built only when an error is actually thrown.
  const auto name = [&] { return model.displayName(expr); };
  // Rules with a fixed count are handled first to get the "Exactly" wording; the next two tests
  // then concern ranges.
  if (rule.minOperands == rule.maxOperands && n != rule.maxOperands) {
    throw BuilderError("Exactly " + std::to_string(rule.maxOperands) + " operands are expected for " + name() +
                       " but " + std::to_string(n) + " provided.");
  }
  if (n > rule.maxOperands) {
    throw BuilderError("Number of operands is too large for " + name() + ": " + "at most " +
                       std::to_string(rule.maxOperands) + " operands are expected " + "but " + std::to_string(n) +
                       " provided.");
  }
  if (n < rule.minOperands) {
    throw BuilderError("Number of operands is too small for " + name() + ": " + "at least " +
                       std::to_string(rule.minOperands) + " operands are expected " + "but " + std::to_string(n) +
                       " provided.");
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const ExprType t = propagator.typeOf(model.operandAt(expr, i));
    const TypeMask m = rule.typesAt(i);
    if ((m & maskOf(t)) == 0) {
      throw BuilderError("Operand " + std::to_string(i) + " of " + name() + " must be " + typeListText(m) +
                         ". Type provided: " + typeListText(maskOf(t)) + ".");
    }
  }
  // These run after the count and type tests and can depend on them. selectRule never consults the
  // checker, so an expression with a full match can still be rejected here.
  if (rule.discriminator) rule.discriminator->check(propagator, expr);
  if (rule.checker) rule.checker->check(propagator, expr);
}

}  // namespace vorlan
