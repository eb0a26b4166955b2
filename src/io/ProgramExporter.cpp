/*
 * Turns a closed model into program text in one run of write, with states_ recording how far each
 * expression has come. Expressions that nothing uses seed pending_; flush declares them after
 * their operands, while plan decides on the way down which operands get a line of their own and
 * which stay inside their user's text. The statements follow, then writeFunction gives each lambda
 * a function, reusing pending_ and flush for its body. text writes a bare name for whatever
 * states_ holds as declared, so an expression may be marked declared only once its own line is
 * out.
 */
#include "io/ProgramExporter.h"

#include <algorithm>
#include <cmath>
#include <ios>
#include <locale>
#include <string_view>

#include "core/Errors.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kWrapCount = 20;
constexpr std::string_view kIndent = "    ";
constexpr std::string_view kWrap = "\n        ";

// Not std::isalnum, whose answer depends on the locale and which is undefined for negative char
// values, which the bytes of a UTF-8 name can be.
bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// First operands over which a reduction through a lambda is written in
// function form: intervals, bool, integer and double arrays, collections.
bool isIterableCode(ExprType t) {
  switch (t) {
    case ExprType::Interval:
    case ExprType::BoolArray:
    case ExprType::IntArray:
    case ExprType::DoubleArray:
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      return true;
    default:
      return false;
  }
}

// One step of writing an expression's text: a piece of literal text, or an
// expression to expand.
struct TextTask {
  std::uint32_t e;  // kNoExpression for literal text
  std::int32_t budget;
  bool inner;
  // A view, not a copy: the characters must outlive the stack in text, where a piece can wait
  // while its neighbours are expanded.
  std::string_view literal;

  static TextTask text(std::string_view literal) { return {kNoExpression, 0, false, literal}; }
  static TextTask expression(std::uint32_t e, bool inner, std::int32_t budget) { return {e, budget, inner, {}}; }
};

}  // namespace

// out_ shares the buffer of `out` but has format flags and a precision of its own, so the
// switching in writeDouble does not show in the caller's stream. The expansion limit is read once,
// here.
ProgramExporter::ProgramExporter(BSolver& solver, std::ostream& out)
    : model_(solver.model()),
      propagator_(std::make_unique<BModelPropagator>(solver.model())),
      target_(out),
      out_(out.rdbuf()),
      limit_(solver.parameters().get(param::cvpExpansionLimit)) {
  out_.imbue(std::locale::classic());
  out_.precision(17);
}

// Defined here because the header only forward-declares BModelPropagator, and unique_ptr needs the
// complete type to delete it.
ProgramExporter::~ProgramExporter() = default;

// The index keeps names unique when the cleaned text does not: x[1] and x(1) both end in x_1_. The
// separator after the index is no part of a run, so a name that starts with a bracket, such as [a,
// gives two underscores: n12__a.
std::string ProgramExporter::name(std::uint32_t e) const {
  std::string text = "n" + std::to_string(e);
  if (!model_.hasName(e)) return text;
  text += '_';
  bool inRun = false;
  for (const char c : model_.name(e)) {
    if (isAsciiAlphanumeric(c)) {
      text += c;
      inRun = false;
    } else if (!inRun) {
      text += '_';
      inRun = true;
    }
  }
  return text;
}

bool ProgramExporter::isRoleExpression(std::uint32_t e) const {
  return (model_.flags(e) & (exprflags::kObjective | exprflags::kConstraint)) != 0;
}

// One unit pays for e itself and the rest is split evenly, rounding down: a budget of 10 over 3
// operands leaves (10 - 1) / 3 = 3 for each. A budget of 0 over one operand would give -1, hence
// the clamp.
std::int32_t ProgramExporter::childBudget(std::uint32_t e, std::int32_t budget) const {
  const std::uint32_t count = model_.operandCount(e);
  if (count == 0) return 0;
  const std::int64_t share = (static_cast<std::int64_t>(budget) - 1) / static_cast<std::int64_t>(count);
  return static_cast<std::int32_t>(std::max<std::int64_t>(share, 0));
}

// The count is tested first because the last test reads operands 0 and 1. A single operand takes
// function form even when the operator has a symbol, as there is nothing to put the symbol
// between.
bool ProgramExporter::usesFunctionForm(std::uint32_t e) const {
  if (model_.operandCount(e) < 2) return true;
  if (operatorDescriptor(model_.op(e)).symbol.empty()) return true;
  return isIterableCode(propagator_->typeOf(model_.operandAt(e, 0))) &&
         model_.op(model_.operandAt(e, 1)) == op::kLambdaFunction;
}

void ProgramExporter::writeDouble(double value) {
  // Infinity equals its own floor, so the finite test is what keeps it out of this branch. Flags
  // and precision are put back afterwards, or the next fractional value would lose digits.
  if (std::isfinite(value) && value == std::floor(value)) {
    out_ << std::fixed;
    out_.precision(1);
    out_ << value;
    out_.unsetf(std::ios_base::floatfield);
    out_.precision(17);
    return;
  }
  out_ << value;
}

void ProgramExporter::writeConstant(std::uint32_t e) {
  // The inferred type picks the accessor; a whole double such as 5 then comes out as 5.0 and is
  // still a double when the program is run.
  if (propagator_->typeOf(e) == ExprType::Double) {
    writeDouble(model_.doubleValue(e));
  } else {
    out_ << model_.intValue(e);
  }
}

void ProgramExporter::writeConstArray(std::uint32_t e) {
  out_ << "constArray({";
  const BExpressionData* data = model_.data(e);
  if (const auto* doubles = dynamic_cast<const BDoubleConstArrayData*>(data)) {
    for (std::uint32_t i = 0; i < doubles->size(); ++i) {
      if (i > 0) out_ << ", ";
      writeDouble((*doubles)[i]);
    }
  } else if (const auto* integers = dynamic_cast<const BIntConstArrayData*>(data)) {
    for (std::uint32_t i = 0; i < integers->size(); ++i) {
      if (i > 0) out_ << ", ";
      out_ << (*integers)[i];
    }
  }
  out_ << "})";
}

// Expands with an explicit stack, so that deep inline trees need no native
// recursion: each expansion pushes its pieces in reverse order.
void ProgramExporter::text(std::uint32_t root, bool rootInner, std::int32_t rootBudget) {
  std::vector<TextTask> stack{TextTask::expression(root, rootInner, rootBudget)};
  std::vector<TextTask> pieces;
  while (!stack.empty()) {
    const TextTask task = stack.back();
    stack.pop_back();
    if (task.e == kNoExpression) {
      out_ << task.literal;
      continue;
    }
    const std::uint32_t e = task.e;
    const std::uint8_t code = model_.op(e);
    // The declared test comes before the constant tests, so a constant that has its own line is
    // referred to by name. Lambdas are named in any state, since their functions are written
    // later.
    if (code == op::kLambdaFunction || states_[e] == kDeclared) {
      out_ << name(e);
      continue;
    }
    if (code == op::kConst) {
      writeConstant(e);
      continue;
    }
    if (code == op::kConstArray) {
      writeConstArray(e);
      continue;
    }
    const std::uint32_t count = model_.operandCount(e);
    pieces.clear();
    // The second operand of a range is exclusive while the written form includes its upper end,
    // hence the " - 1": a range over 0 and 10 is written 0..10 - 1.
    if (code == op::kRange && count == 2) {
      const std::int32_t c = std::max<std::int32_t>((task.budget - 1) / 2, 0);
      pieces.push_back(TextTask::expression(model_.operandAt(e, 0), false, c));
      pieces.push_back(TextTask::text(".."));
      pieces.push_back(TextTask::expression(model_.operandAt(e, 1), false, c));
      pieces.push_back(TextTask::text(" - 1"));
    } else if (usesFunctionForm(e)) {
      const std::int32_t c = childBudget(e, task.budget);
      pieces.push_back(TextTask::text(operatorName(code)));
      pieces.push_back(TextTask::text("("));
      // A list of more than 20 operands starts on a fresh line, and the loop breaks again before
      // operands 20, 40 and so on. Exactly 20 operands stay on one line.
      if (count > kWrapCount) pieces.push_back(TextTask::text(kWrap));
      for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) pieces.push_back(TextTask::text(i % kWrapCount == 0 ? ",\n        " : ", "));
        pieces.push_back(TextTask::expression(model_.operandAt(e, i), false, c));
      }
      pieces.push_back(TextTask::text(")"));
    } else {
      const std::int32_t c = childBudget(e, task.budget);
      const std::string& symbol = operatorDescriptor(code).symbol;
      if (task.inner) pieces.push_back(TextTask::text("("));
      for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
          // In an infix chain the break goes before the symbol, so a continued line begins with
          // the operator.
          pieces.push_back(TextTask::text(i % kWrapCount == 0 ? kWrap : std::string_view(" ")));
          pieces.push_back(TextTask::text(symbol));
          pieces.push_back(TextTask::text(" "));
        }
        // Operands are marked inner, so an infix operand gets parentheses and the program's
        // grouping does not rest on operator precedence. Function arguments above are not, the
        // commas already separate them.
        pieces.push_back(TextTask::expression(model_.operandAt(e, i), true, c));
      }
      if (task.inner) pieces.push_back(TextTask::text(")"));
    }
    // Reversed, so that the first piece ends on top of the stack and is written next, fully
    // expanded before the second one starts.
    stack.insert(stack.end(), pieces.rbegin(), pieces.rend());
  }
}

// Preorder with an explicit stack: operands are pushed in reverse so that
// they are planned in operand order, as a recursive walk would.
void ProgramExporter::plan(std::uint32_t root, std::int32_t rootBudget) {
  struct Step {
    std::uint32_t e;
    std::int32_t budget;
  };
  std::vector<Step> stack{{root, rootBudget}};
  const auto pushOperands = [&](std::uint32_t e, std::int32_t budget) {
    for (std::uint32_t i = model_.operandCount(e); i-- > 0;) stack.push_back({model_.operandAt(e, i), budget});
  };
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const std::uint32_t e = step.e;
    const std::uint8_t code = model_.op(e);
    // Constants are written by value at each use, and arguments get their names from the function
    // that owns them.
    if (code == op::kConst || code == op::kArgument) continue;
    // The walk goes through the lambda into its body, so that parts of the body that depend on no
    // argument are declared in `model`. The body itself is left to writeFunction, which gives it a
    // line of its own; that is why its operands start again from the full limit.
    if (code == op::kLambdaFunction) {
      states_[e] = kPlanned;
      const std::uint32_t count = model_.operandCount(e);
      if (count == 0) continue;
      const std::uint32_t body = model_.operandAt(e, count - 1);
      pushOperands(body, childBudget(body, limit_));
      continue;
    }
    // Arguments do not exist in `model`, so such an expression cannot be declared there, whatever
    // its name or number of users. It stays inline in its function and only its operands are
    // searched further.
    if (model_.isArgumentDependent(e)) {
      pushOperands(e, childBudget(e, step.budget));
      continue;
    }
    // With a limit of 10, an expression of 3 operands leaves 3 to each: an operand that has 4
    // operands itself is declared, as 3 < 4, while one with 2 stays inline and passes on (3 - 1) /
    // 2 = 1. A shared expression is declared at any size, or its text would build it twice.
    const bool declared = operatorDescriptor(code).isDecision || states_[e] == kDeclared || model_.hasName(e) ||
                          users_[e] > 1 || static_cast<std::int64_t>(step.budget) < model_.operandCount(e) ||
                          isRoleExpression(e);
    if (declared) {
      pending_.push_back(e);
    } else {
      pushOperands(e, childBudget(e, step.budget));
    }
  }
}

void ProgramExporter::planChildren(std::uint32_t e) {
  const std::int32_t budget = childBudget(e, limit_);
  for (std::uint32_t i = 0; i < model_.operandCount(e); ++i) plan(model_.operandAt(e, i), budget);
}

void ProgramExporter::flush() {
  while (!pending_.empty()) {
    const std::uint32_t e = pending_.back();
    const std::uint8_t state = states_[e];
    // An expression can be pending several times, once for each user that pushed it. The copy
    // nearest the top is handled first and the others are dropped here.
    if (state == kWrittenWhereUsed || state == kDeclared) {
      pending_.pop_back();
      continue;
    }
    // Coming back to e in state kPlanned means that everything pushed above it has been dealt
    // with; as the graph has no cycles, none of that could be e itself.
    if (state == kNotVisited) {
      // e stays under what its operands push, so they are declared first.
      planChildren(e);
      states_[e] = kPlanned;
      continue;
    }
    pending_.pop_back();
    // A lambda is written as a function of its own once `model` or the
    // function being written is complete; its text is its name.
    if (model_.op(e) == op::kLambdaFunction) continue;
    // Written in its statement only when there is exactly one: an
    // expression that is both constraint and objective (or listed twice)
    // is declared, so that the program builds it once.
    if (statements_[e] == 1 && users_[e] == 0 && !model_.hasName(e)) {
      states_[e] = kWrittenWhereUsed;
      continue;
    }
    out_ << kIndent << name(e) << " <- ";
    text(e, false, limit_);
    out_ << ";\n";
    // Marked after text has run; set earlier, text would write e's own name and the line would
    // read n7 <- n7.
    states_[e] = kDeclared;
  }
}

void ProgramExporter::writeStatementText(std::uint32_t e) {
  if (states_[e] == kWrittenWhereUsed) {
    // A constant that is also an operand is skipped by plan and may have no line of its own, so
    // its value is written here instead of a name that might not be declared.
    text(e, false, limit_);
  } else if (model_.op(e) == op::kConst) {
    writeConstant(e);
  } else {
    out_ << name(e);
  }
}

void ProgramExporter::writeFunction(std::uint32_t lambda) {
  if (states_[lambda] == kDeclared || functionStarted_[lambda]) return;
  // Set before the walk, which can call back into writeFunction; a chain of functions that leads
  // back to this one then stops instead of recursing without end.
  functionStarted_[lambda] = true;
  const std::uint32_t count = model_.operandCount(lambda);
  if (count == 0) {
    out_ << "\nfunction " << name(lambda) << "() {\n}\n";
    states_[lambda] = kDeclared;
    return;
  }
  const std::uint32_t body = model_.operandAt(lambda, count - 1);

  // The functions whose arguments the body uses are written first. An
  // expression is met once per walk: its mark is then the walk's number (a
  // nested walk may renumber some, which costs a second visit, nothing more).
  const std::uint32_t walkMark = ++walks_;
  std::vector<std::uint32_t> walk{body};
  walkMarks_[body] = walkMark;
  while (!walk.empty()) {
    const std::uint32_t e = walk.back();
    walk.pop_back();
    const std::uint8_t code = model_.op(e);
    if (code == op::kArgument) {
      const auto owner = argumentOwners_.find(e);
      // An inner lambda may use an argument of the lambda around it. That outer function assigns
      // the argument to its global name, and until then the argument is not marked declared and
      // text could not write it as a name.
      if (owner != argumentOwners_.end() && owner->second != lambda) writeFunction(owner->second);
      continue;
    }
    if (code == op::kLambdaFunction) continue;
    for (std::uint32_t i = 0; i < model_.operandCount(e); ++i) {
      const std::uint32_t x = model_.operandAt(e, i);
      if (walkMarks_[x] == walkMark) continue;
      walkMarks_[x] = walkMark;
      walk.push_back(x);
    }
  }

  // Output starts only after the walk, so the functions written by nested calls stand before this
  // one and not inside it.
  out_ << "\nfunction " << name(lambda) << "(";
  for (std::uint32_t i = 0; i + 1 < count; ++i) out_ << (i == 0 ? "" : ", ") << "arg" << i;
  out_ << ") {\n";
  if (count > 1) {
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
      const std::uint32_t argument = model_.operandAt(lambda, i);
      out_ << (i == 0 ? kIndent : std::string_view(" ")) << name(argument) << " <- arg" << i << ";";
      // From here on text writes the argument's global name, in this function and in those written
      // after it.
      states_[argument] = kDeclared;
    }
    out_ << "\n";
  }
  // The nested calls share pending_, but they ended with the walk, so nothing of theirs is lost.
  pending_.clear();
  pending_.push_back(body);
  flush();
  out_ << kIndent << "return " << name(body) << ";\n";
  out_ << "}\n";
  states_[lambda] = kDeclared;
}

void ProgramExporter::write() {
  if (!model_.closed()) throw ApiError("The model must be closed before being exported to VNM format");
  if (model_.operatorCount(op::kExternalFunction) > 0) {
    throw ApiError("Models involving external functions cannot be exported to VNM format.");
  }
  const std::uint32_t n = model_.expressionCount();
  // The tables are sized once for all expressions of the closed model and indexed by expression
  // without further checks.
  users_.assign(n, 0);
  states_.assign(n, kNotVisited);
  functionStarted_.assign(n, false);
  walkMarks_.assign(n, 0);
  walks_ = 0;
  pending_.clear();
  argumentOwners_.clear();
  statements_.assign(n, 0);
  for (const std::uint32_t c : model_.constraints()) ++statements_[c];
  for (const std::uint32_t o : model_.objectives()) ++statements_[o];
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::uint32_t count = model_.operandCount(e);
    // Counts operand positions, not distinct users: in x * x, x counts twice and is therefore
    // declared.
    for (std::uint32_t i = 0; i < count; ++i) ++users_[model_.operandAt(e, i)];
    if (model_.op(e) != op::kLambdaFunction) continue;
    // The last operand is the body and has no owner entry: for operands (a, b, body), a and b map
    // to this lambda.
    for (std::uint32_t i = 0; i + 1 < count; ++i) argumentOwners_.emplace(model_.operandAt(e, i), e);
  }

  out_ << "function model() {\n";
  // Pushed from the highest index down, so that the lowest ends on top and is declared first.
  for (std::uint32_t e = n; e-- > 0;) {
    if (users_[e] == 0 && !model_.isArgumentDependent(e)) pending_.push_back(e);
  }
  flush();
  for (const std::uint32_t c : model_.constraints()) {
    out_ << kIndent << "constraint ";
    writeStatementText(c);
    out_ << ";\n";
  }
  const std::vector<std::uint32_t>& objectives = model_.objectives();
  for (std::uint32_t position = 0; position < objectives.size(); ++position) {
    out_ << kIndent
         << (model_.objectiveDirection(position) == ObjectiveDirection::Maximize ? "maximize " : "minimize ");
    writeStatementText(objectives[position]);
    out_ << ";\n";
  }
  out_ << "}\n";
  // A call may write other functions ahead of its own, so the state is tested again at each step.
  for (std::uint32_t e = 0; e < n; ++e) {
    if (model_.op(e) == op::kLambdaFunction && states_[e] != kDeclared) writeFunction(e);
  }
  if (!out_) target_.setstate(std::ios_base::badbit);
}

}  // namespace vorlan
