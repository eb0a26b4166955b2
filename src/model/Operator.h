// Operator descriptors and their registry.
//
// Every operator code has one immutable descriptor, built when the library
// loads. A descriptor holds the operator's names and printer data and its
// ordered list of operand rules: each rule is one accepted signature (operand
// count range, accepted types per position, result type) with optional extra
// checks, an optional way to compute the result type, and the function that
// computes the value. Type inference picks the first rule that fits an
// expression; the C interface reads the summary masks to check operands early.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/ExprType.h"

namespace vorlan {

class BModel;
class BModelPropagator;
class BSolutionPropagator;

inline constexpr std::uint32_t kUnbounded = 0xFFFFFFFF;

// Computes the value of an expression from its operands' values.
using EvaluateFn = void (*)(BSolutionPropagator& evaluator, std::uint32_t expr);

// An extra check of a rule: returns normally or throws BuilderError.
class OperatorChecker {
public:
  virtual ~OperatorChecker() = default;
  virtual void check(BModelPropagator& propagator, std::uint32_t expr) const = 0;
};

// Consulted while choosing a rule; `check` explains why `test` failed.
class OperatorDiscriminator : public OperatorChecker {
public:
  virtual bool test(BModelPropagator& propagator, std::uint32_t expr) const = 0;
};

// Computes a rule's result type from the operands.
class OperatorReturnPolicy {
public:
  virtual ~OperatorReturnPolicy() = default;
  virtual ExprType resultType(BModelPropagator& propagator, std::uint32_t expr) const = 0;
  virtual TypeMask resultTypes() const = 0;
};

// One accepted signature of an operator.
struct OperandRule {
  OperandRule(std::uint32_t minOperands, std::uint32_t maxOperands, TypeMask operand0, TypeMask operand1,
              TypeMask operandsFrom2, ExprType resultType)
      : resultType(resultType),
        operandTypes{operand0, operand1, operandsFrom2},
        minOperands(minOperands),
        maxOperands(maxOperands) {}

  OperandRule&& withEvaluate(EvaluateFn f) && { evaluate = f; return std::move(*this); }
  OperandRule&& withDiscriminator(std::unique_ptr<OperatorDiscriminator> d) && {
    discriminator = std::move(d);
    return std::move(*this);
  }
  OperandRule&& withChecker(std::unique_ptr<OperatorChecker> c) && {
    checker = std::move(c);
    return std::move(*this);
  }
  OperandRule&& withReturnPolicy(std::unique_ptr<OperatorReturnPolicy> p) && {
    returnPolicy = std::move(p);
    return std::move(*this);
  }

  // The accepted types at operand position i (positions 2 and beyond share).
  TypeMask typesAt(std::uint32_t i) const noexcept { return operandTypes[i < 2 ? i : 2]; }

  ExprType resultType;
  TypeMask operandTypes[3];
  std::uint32_t minOperands;
  std::uint32_t maxOperands;  // kUnbounded: no limit
  EvaluateFn evaluate = nullptr;
  std::unique_ptr<OperatorDiscriminator> discriminator;
  std::unique_ptr<OperatorChecker> checker;
  std::unique_ptr<OperatorReturnPolicy> returnPolicy;
};

enum class Associativity : std::int32_t { None = 0, Left = 1, Right = 2 };

// Receives, from Operator::collectOperands, the operands whose values the
// evaluation of one expression needs. The evaluator computes those not yet
// computed, then asks the descriptor again; it evaluates the expression on
// the first round that names nothing left to compute. An operand may be
// named more than once.
class OperandCollector {
public:
  OperandCollector(BSolutionPropagator& evaluator, std::vector<std::uint32_t>& list)
      : evaluator_(evaluator), list_(list) {}
  OperandCollector(const OperandCollector&) = delete;
  OperandCollector& operator=(const OperandCollector&) = delete;

  // For overrides that must read a value to know what else is needed.
  BSolutionPropagator& evaluator() const noexcept { return evaluator_; }
  void add(std::uint32_t e) { list_.push_back(e); }

private:
  BSolutionPropagator& evaluator_;
  std::vector<std::uint32_t>& list_;  // appended to only
};

// The descriptor of one operator code. Built once at load; read-only after.
class Operator {
public:
  Operator(std::int32_t code, std::string name);
  virtual ~Operator();
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  // Number of array dimensions of the value of `expr` (0 for scalars).
  virtual std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const;
  // Writes the text of `expr`; the budget limits how much of the tree is
  // written. A named expression prints its name.
  virtual void print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const;
  // Names to `collector` the operands the evaluation of `expr` needs; may
  // be called several times for one evaluation (see OperandCollector). The
  // base names every operand, in operand order.
  virtual void collectOperands(OperandCollector& collector, std::uint32_t expr) const;

  // Appends a rule and updates the summary fields.
  void addRule(OperandRule rule);

  std::int32_t code;
  std::string name;
  std::string symbol;              // infix / prefix symbol, empty for call form
  std::int32_t precedence = -1;    // smaller binds tighter; -1 never needs parentheses
  Associativity associativity = Associativity::None;
  std::vector<OperandRule> rules;  // in selection order
  std::uint32_t minOperands = kUnbounded;
  std::uint32_t maxOperands = 0;
  TypeMask resultTypes = 0;
  TypeMask operandTypes[3] = {0, 0, 0};
  bool isDecision = false;
  bool hasData = false;

protected:
  // Call form: name(operand, operand, ...).
  void printCallForm(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const;
};

// Category classes.
class OpNary : public Operator {
public:
  using Operator::Operator;
};

class OpUnary : public Operator {
public:
  using Operator::Operator;
  void print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const override;
};

class OpBinary : public Operator {
public:
  using Operator::Operator;
  void print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const override;
};

class OpComparison : public OpBinary {
public:
  using OpBinary::OpBinary;
};

class OpSetAlgebra : public Operator {
public:
  using Operator::Operator;
};

// --- registry ---

// The descriptor of `code`; BuilderError "The operator <code> is not
// recognized" for a negative, unassigned or too large code.
const Operator& operatorDescriptor(std::int32_t code);
const std::string& operatorName(std::int32_t code);
TypeMask operatorOperandTypes(std::int32_t code, std::uint32_t position);
std::uint32_t operatorMaxOperands(std::int32_t code);
// True when an expression of operator codeB can, by type, stand at
// `position` of operator codeA.
bool operandAcceptsResultOf(std::int32_t codeA, std::uint32_t position, std::int32_t codeB);
// The descriptor named `name`, or null.
const Operator* operatorByName(const std::string& name);
// Number of registered operators (65).
std::size_t registeredOperatorCount();

// Collects descriptors at load. Each operator family registers its
// singletons through one register function, called from the registry.
class OperatorRegistry {
public:
  void add(const Operator& descriptor);

  const Operator* find(std::int32_t code) const noexcept;
  const Operator* find(const std::string& name) const;
  std::size_t size() const noexcept { return byName_.size(); }

private:
  std::vector<const Operator*> byCode_;
  std::map<std::string, const Operator*> byName_;
};

// --- rule matching ---

std::uint32_t countMismatches(const OperandRule& rule, BModelPropagator& propagator, std::uint32_t expr);

struct OperandRuleChoice {
  const OperandRule* rule = nullptr;  // null when the operator has no rules
  bool fullMatch = false;
};
OperandRuleChoice selectRule(const std::vector<OperandRule>& rules, BModelPropagator& propagator, std::uint32_t expr);

// Throws BuilderError for the first failing check of `rule` on `expr`.
void checkRule(const OperandRule& rule, BModelPropagator& propagator, std::uint32_t expr);

// Prints expression `expr` through its own operator's printer.
void printExpression(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out);

}  // namespace vorlan
