// Random expressions compiled through the driver and run on the machine,
// checked against a direct evaluation under the machine's operator rules:
// integer arithmetic wraps, a double on either side makes a double, && and
// || keep their left operand when it decides, ?: picks one branch for a
// boolean or 0/1 condition and needs a model expression otherwise.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/CompileDriver.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/Value.h"

namespace vorlan {
namespace expression_oracle_test {

// And, Or and Ternary are kept apart from Binary because they may leave an operand unevaluated.
enum class Kind { Int, Double, Bool, Nil, Local, Global, Unary, Binary, And, Or, Ternary, Call };

// One node type for all kinds: literals and names use integer or real, operators use op and
// operands. A Bool keeps 0 or 1 in integer, and a Call keeps its arguments in operands.
struct Expr {
  Kind kind = Kind::Nil;
  Opcode op = Opcode::OP_NOOP;
  std::int64_t integer = 0;  // literal, or index of the local, global, function
  double real = 0;
  std::vector<Expr> operands;
};

// A failed evaluation: the text the machine reports.
struct EvalError {
  std::string message;
};

// Must be at least the largest arity, which is 3. It is also the parameter count of each generated
// main function.
constexpr int kLocalCount = 3;
constexpr int kGlobalCount = 4;
constexpr int kFunctionCount = 4;

std::string localName(std::int64_t i) { return "a" + std::to_string(i); }
std::string globalName(std::int64_t i) { return "g" + std::to_string(i); }
std::string functionName(std::int64_t i) { return "f" + std::to_string(i); }
// Function k takes k % 3 + 1 parameters a0, a1, ...
int arity(std::int64_t k) { return static_cast<int>(k % 3) + 1; }

std::string text(const Expr& e);

std::string doubleText(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return "inf";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  std::string s = buffer;
  // Keeps a whole double apart from an integer in reports: 1.0 prints as "1" and becomes "1.0".
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Parenthesises each operator, so the tree can be read from the text without knowing any
// precedence.
std::string text(const Expr& e) {
  switch (e.kind) {
    case Kind::Int: return std::to_string(e.integer);
    case Kind::Double: return doubleText(e.real);
    case Kind::Bool: return e.integer ? "true" : "false";
    case Kind::Nil: return "nil";
    case Kind::Local: return localName(e.integer);
    case Kind::Global: return globalName(e.integer);
    case Kind::Unary:
      return "(" + std::string(operatorText(e.op)) + text(e.operands[0]) + ")";
    case Kind::Binary:
      return "(" + text(e.operands[0]) + " " + std::string(operatorText(e.op)) + " " +
             text(e.operands[1]) + ")";
    case Kind::And: return "(" + text(e.operands[0]) + " && " + text(e.operands[1]) + ")";
    case Kind::Or: return "(" + text(e.operands[0]) + " || " + text(e.operands[1]) + ")";
    case Kind::Ternary:
      return "(" + text(e.operands[0]) + " ? " + text(e.operands[1]) + " : " +
             text(e.operands[2]) + ")";
    case Kind::Call: {
      std::string s = functionName(e.integer) + "(";
      for (std::size_t i = 0; i < e.operands.size(); ++i) {
        if (i) s += ", ";
        s += text(e.operands[i]);
      }
      return s + ")";
    }
  }
  return "?";
}

// --- Generation ----------------------------------------------------------------

class Generator {
public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  // An expression of at most `depth` levels; calls only when `withCalls`.
  Expr expression(int depth, bool withCalls) {
    // Depth 0 forces a leaf, which bounds the recursion; above that, one draw in four stops early
    // and gives trees of uneven shape.
    if (depth <= 0 || pick(4) == 0) return leaf();
    Expr e;
    // Drawing from 9 leaves the default case out of reach, so a tree made without calls has none
    // at any level, as the flag is handed down unchanged.
    switch (pick(withCalls ? 10 : 9)) {
      case 0:
      case 1: {
        static constexpr Opcode kArithmetic[] = {Opcode::OP_ADD, Opcode::OP_SUB, Opcode::OP_MUL,
                                                 Opcode::OP_DIV, Opcode::OP_MOD};
        e.kind = Kind::Binary;
        e.op = kArithmetic[pick(5)];
        break;
      }
      case 2:
      case 3: {
        static constexpr Opcode kComparison[] = {Opcode::OP_LT,  Opcode::OP_GT, Opcode::OP_LEQ,
                                                 Opcode::OP_GEQ, Opcode::OP_EQ, Opcode::OP_NEQ};
        e.kind = Kind::Binary;
        e.op = kComparison[pick(6)];
        break;
      }
      case 4: {
        static constexpr Opcode kUnary[] = {Opcode::OP_NEG, Opcode::OP_POS, Opcode::OP_NOT};
        e.kind = Kind::Unary;
        e.op = kUnary[pick(3)];
        e.operands.push_back(expression(depth - 1, withCalls));
        return e;
      }
      case 5:
      case 6:
        e.kind = pick(2) ? Kind::And : Kind::Or;
        e.operands.push_back(condition(depth - 1, withCalls));
        e.operands.push_back(condition(depth - 1, withCalls));
        return e;
      case 7:
      case 8:
        e.kind = Kind::Ternary;
        e.operands.push_back(condition(depth - 1, withCalls));
        // The condition is operand 0; the two branches are added by the shared lines after the
        // switch, just as a Binary gets its two sides.
        break;
      default: {
        e.kind = Kind::Call;
        e.integer = pick(kFunctionCount);
        // The argument count has to equal the callee's arity, as its body reads all of those
        // locals.
        for (int i = 0; i < arity(e.integer); ++i) e.operands.push_back(expression(depth - 1, withCalls));
        return e;
      }
    }
    e.operands.push_back(expression(depth - 1, withCalls));
    e.operands.push_back(expression(depth - 1, withCalls));
    return e;
  }

  // Mostly a comparison, so that conditions are often booleans.
  Expr condition(int depth, bool withCalls) {
    // Depth 0 must go to expression, which then returns a leaf. Otherwise half the draws build a
    // comparison directly.
    if (depth <= 0 || pick(2) == 0) return expression(depth, withCalls);
    static constexpr Opcode kComparison[] = {Opcode::OP_LT, Opcode::OP_GEQ, Opcode::OP_EQ, Opcode::OP_NEQ};
    Expr e;
    e.kind = Kind::Binary;
    e.op = kComparison[pick(4)];
    e.operands.push_back(expression(depth - 1, withCalls));
    e.operands.push_back(expression(depth - 1, withCalls));
    return e;
  }

  // Leaves read locals 0 .. locals-1.
  void setLocals(int locals) { locals_ = locals; }

  Expr leaf() {
    Expr e;
    switch (pick(12)) {
      case 0:
      case 1:
      // Small values 0..5 make 0 and 1 frequent, which decide conditions and also supply zero
      // divisors.
      case 2: e.kind = Kind::Int; e.integer = pick(6); break;
      case 3: e.kind = Kind::Int; e.integer = bigInt(); break;
      case 4: e.kind = Kind::Double; e.real = someDouble(); break;
      case 5: e.kind = Kind::Bool; e.integer = pick(2); break;
      case 6: e.kind = Kind::Nil; break;
      case 7:
      case 8:
      // locals_ must be at least 1, since pick(0) would ask for an empty range.
      case 9: e.kind = Kind::Local; e.integer = pick(locals_); break;
      default: e.kind = Kind::Global; e.integer = pick(kGlobalCount); break;
    }
    return e;
  }

  Value scalar() {
    switch (pick(6)) {
      case 0: return Value::fromBool(pick(2) == 1);
      case 1: return Value::fromDouble(someDouble());
      case 2: return Value::nil();
      case 3: return Value::fromInt(bigInt());
      default: return Value::fromInt(pick(5));
    }
  }

  // The distribution includes both ends, hence n - 1: pick(3) gives 0, 1 or 2.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
  std::int64_t bigInt() {
    // Holds both ends of the 64-bit range for wrapping, and -1 for the remainder special case. The
    // 7 in the draw below must match the number of entries.
    static constexpr std::int64_t kBig[] = {16777215,
                                            16777216,
                                            -1,
                                            -7,
                                            std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min(),
                                            std::int64_t{1} << 40};
    return kBig[pick(7)];
  }
  double someDouble() {
    static constexpr double kDoubles[] = {0.0, 0.5, 1.0, 2.5, -3.25, 1e308,
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()};
    // The 8 must match the number of entries in kDoubles.
    return kDoubles[pick(8)];
  }

  std::mt19937 random_;
  int locals_ = kLocalCount;
};

// --- Direct evaluation -----------------------------------------------------------

bool isNumber(const Value& v) { return v.isIntegerKind() || v.isDouble(); }
// Callers check isNumber first. Large integers may round here, as a double holds 53 significant
// bits.
double toDouble(const Value& v) { return v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt()); }
// True and false must pass these two tests like 1 and 0, because a boolean condition picks its
// branch through them.
bool isOne(const Value& v) { return v.isIntegerKind() && v.payload == 1; }
bool isZero(const Value& v) { return v.isIntegerKind() && v.payload == 0; }

// Marked noreturn so that functions returning a Value can end in it without a return statement.
[[noreturn]] void fail(std::string message) { throw EvalError{std::move(message)}; }

Value arithmetic(Opcode op, const Value& l, const Value& r) {
  if (l.isIntegerKind() && r.isIntegerKind()) {
    switch (op) {
      // The sum is formed on the payloads and then read as signed, so the largest integer plus 1
      // becomes the smallest.
      case Opcode::OP_ADD: return Value::fromInt(static_cast<std::int64_t>(l.payload + r.payload));
      case Opcode::OP_SUB: return Value::fromInt(static_cast<std::int64_t>(l.payload - r.payload));
      case Opcode::OP_MUL: return Value::fromInt(static_cast<std::int64_t>(l.payload * r.payload));
      case Opcode::OP_DIV:
        // Dividing integers yields a double: 1 / 2 is 0.5, and 1 / 0 is infinity and no error.
        return Value::fromDouble(static_cast<double>(l.asInt()) / static_cast<double>(r.asInt()));
      default:
        if (r.asInt() == 0) fail(std::string(kDivisionByZeroMessage));
        // The smallest integer % -1 overflows in C++, so the remainder, which is 0 for any
        // dividend, is given directly. Otherwise the sign follows the dividend: -7 % 5 is -2.
        return Value::fromInt(r.asInt() == -1 ? 0 : l.asInt() % r.asInt());
    }
  }
  // OP_MOD is left out, so a double on either side of % ends in the operator error below.
  if (isNumber(l) && isNumber(r) && op != Opcode::OP_MOD) {
    const double x = toDouble(l);
    const double y = toDouble(r);
    switch (op) {
      case Opcode::OP_ADD: return Value::fromDouble(x + y);
      case Opcode::OP_SUB: return Value::fromDouble(x - y);
      case Opcode::OP_MUL: return Value::fromDouble(x * y);
      default: return Value::fromDouble(x / y);
    }
  }
  fail(binaryOperatorMessage(operatorText(op), l, r));
}

Value comparison(Opcode op, const Value& l, const Value& r) {
  if (op == Opcode::OP_EQ || op == Opcode::OP_NEQ) {
    bool same;
    // Unlike the ordering operators, equality accepts any pair: nil equals nil, and nil == 0 is
    // false without an error.
    if (l.isIntegerKind() && r.isIntegerKind()) same = l.payload == r.payload;
    else if (isNumber(l) && isNumber(r)) same = toDouble(l) == toDouble(r);
    else same = l.isNil() && r.isNil();
    // For OP_NEQ the right side is false, which inverts the answer. NaN != NaN is therefore true.
    return Value::fromBool(same == (op == Opcode::OP_EQ));
  }
  if (!isNumber(l) || !isNumber(r)) fail(binaryOperatorMessage(operatorText(op), l, r));
  // Two integers are compared as integers, since neighbours near the 64-bit limit would become the
  // same double.
  if (l.isIntegerKind() && r.isIntegerKind()) {
    const std::int64_t x = l.asInt(), y = r.asInt();
    return Value::fromBool(op == Opcode::OP_LT ? x < y : op == Opcode::OP_GT ? x > y : op == Opcode::OP_LEQ ? x <= y : x >= y);
  }
  const double x = toDouble(l), y = toDouble(r);
  return Value::fromBool(op == Opcode::OP_LT ? x < y : op == Opcode::OP_GT ? x > y : op == Opcode::OP_LEQ ? x <= y : x >= y);
}

Value unary(Opcode op, const Value& v) {
  if (op == Opcode::OP_NOT) {
    // An operand that is not boolean-like, such as 2.5 or nil, drops through to the error at the
    // end.
    if (v.isBooleanLike()) return Value::fromBool(v.payload == 0);
  } else if (v.isIntegerKind()) {
    // Negating the smallest integer wraps back to itself. Unary plus hands the operand back
    // unchanged, type included.
    return op == Opcode::OP_NEG ? Value::fromInt(static_cast<std::int64_t>(0 - v.payload)) : v;
  } else if (v.isDouble()) {
    return op == Opcode::OP_NEG ? Value::fromDouble(-v.asDouble()) : v;
  }
  fail(unaryOperatorMessage(operatorText(op), v));
}

// Reached when the left operand did not decide. By then the right one has been evaluated, so in
// nil && (1 % 0) the division error is reported and not the operand error.
Value logical(Opcode op, const Value& l, const Value& r) {
  if (!l.isBooleanLike() || !r.isBooleanLike()) fail(binaryOperatorMessage(operatorText(op), l, r));
  const bool x = l.payload != 0, y = r.payload != 0;
  return Value::fromBool(op == Opcode::OP_AND ? x && y : x || y);
}

struct Program {
  std::vector<Value> globals;
  std::vector<Expr> bodies;  // one per function, over its parameters
};

// The locals vector must cover each index the expression reads. A call starts over with its
// arguments as the new locals.
Value evaluate(const Program& program, const Expr& e, const std::vector<Value>& locals) {
  switch (e.kind) {
    case Kind::Int: return Value::fromInt(e.integer);
    case Kind::Double: return Value::fromDouble(e.real);
    case Kind::Bool: return Value::fromBool(e.integer != 0);
    case Kind::Nil: return Value::nil();
    case Kind::Local: return locals[static_cast<std::size_t>(e.integer)];
    case Kind::Global: return program.globals[static_cast<std::size_t>(e.integer)];
    case Kind::Unary: return unary(e.op, evaluate(program, e.operands[0], locals));
    case Kind::Binary: {
      // Left first, as in the compiled code: if both sides fail, the left error is the one
      // reported.
      const Value l = evaluate(program, e.operands[0], locals);
      const Value r = evaluate(program, e.operands[1], locals);
      // Relies on the six comparison opcodes lying between OP_LT and OP_NEQ, with the arithmetic
      // ones outside that range.
      if (e.op >= Opcode::OP_LT && e.op <= Opcode::OP_NEQ) return comparison(e.op, l, r);
      return arithmetic(e.op, l, r);
    }
    case Kind::And:
    case Kind::Or: {
      const Value l = evaluate(program, e.operands[0], locals);
      // Returns the left value itself, so 0 && x gives the integer 0, while 1 && 1 goes through
      // logical and gives true. An error in the skipped operand does not occur.
      if (e.kind == Kind::And ? isZero(l) : isOne(l)) return l;
      const Value r = evaluate(program, e.operands[1], locals);
      return logical(e.kind == Kind::And ? Opcode::OP_AND : Opcode::OP_OR, l, r);
    }
    case Kind::Ternary: {
      const Value c = evaluate(program, e.operands[0], locals);
      if (isOne(c)) return evaluate(program, e.operands[1], locals);
      if (isZero(c)) return evaluate(program, e.operands[2], locals);
      // A condition that is neither 0 nor 1 evaluates both branches, because the message describes
      // all three values. An error inside a branch therefore comes before this one.
      const Value a = evaluate(program, e.operands[1], locals);
      const Value b = evaluate(program, e.operands[2], locals);
      fail(conditionalOperatorMessage(c, a, b));
    }
    case Kind::Call: {
      std::vector<Value> arguments;
      for (const Expr& argument : e.operands) arguments.push_back(evaluate(program, argument, locals));
      // Ends after one level, as function bodies are generated without calls.
      return evaluate(program, program.bodies[static_cast<std::size_t>(e.integer)], arguments);
    }
  }
  fail("unknown expression");
}

// Same value: same type, same bits (any NaN matches any NaN).
bool sameValue(const Value& a, const Value& b) {
  if (a.isDouble() && b.isDouble() && std::isnan(a.asDouble()) && std::isnan(b.asDouble())) return true;
  // Stricter than ==: the integer 1 differs from true by type, and 0.0 differs from -0.0 by its
  // bits.
  return a.typeName() == b.typeName() && a.payload == b.payload;
}

std::string shownValue(const Value& v) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.isDouble()) return doubleText(v.asDouble());
  return std::string(v.typeName());
}

// --- Compilation through the driver ----------------------------------------------

class ExpressionOracleTest : public compile_test::CompileFixture {
protected:
  // The grammar's calls for `x`, operands first.
  void compile(const Expr& x) {
    CodeEmitter& e = emitter();
    switch (x.kind) {
      case Kind::Int: e.pushInt(x.integer); return;
      case Kind::Double: e.pushDouble(x.real); return;
      case Kind::Bool: e.emit(Opcode::OP_PUSH_BOOL, static_cast<std::uint32_t>(x.integer)); return;
      case Kind::Nil: e.emit(Opcode::OP_PUSH_NIL); return;
      case Kind::Local: e.pushVariable(name(localName(x.integer))); return;
      case Kind::Global: e.pushVariable(name(globalName(x.integer))); return;
      case Kind::Unary:
        compile(x.operands[0]);
        e.emit(x.op);
        return;
      case Kind::Binary:
        compile(x.operands[0]);
        compile(x.operands[1]);
        e.emit(x.op);
        return;
      case Kind::And:
      case Kind::Or: {
        compile(x.operands[0]);
        const bool isAnd = x.kind == Kind::And;
        // Emitted with distance 0 because the right operand has no length yet; the returned index
        // lets endAnd or endOr complete the jump.
        const std::uint32_t jump =
            e.emit(isAnd ? Opcode::OP_JUMP_FWD_IF_FALSE : Opcode::OP_JUMP_FWD_IF_TRUE, 0);
        compile(x.operands[1]);
        if (isAnd) e.endAnd(jump); else e.endOr(jump);
        return;
      }
      case Kind::Ternary: {
        compile(x.operands[0]);
        const std::uint32_t first = e.emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0);
        compile(x.operands[1]);
        // Closes the first branch: it takes the conditional jump and returns the jump that skips
        // the else part, which endTernary completes.
        const std::uint32_t second = e.ternaryElse(first);
        compile(x.operands[2]);
        e.endTernary(second);
        return;
      }
      case Kind::Call:
        // The callee goes on the stack ahead of its arguments.
        e.pushVariable(name(functionName(x.integer)));
        e.beginArguments();
        for (const Expr& argument : x.operands) {
          compile(argument);
          // Counted after the argument is compiled, when any call nested in it has already ended
          // its own count.
          e.countArgument();
        }
        e.endCall();
        return;
    }
  }

  // function <functionName>(a0 .. a<arity-1>) { return x; }
  RefPtr<UserFunction> compileFunction(std::string_view functionName, int parameters, const Expr& x) {
    // The names must agree with localName, through which the body refers to its parameters.
    switch (parameters) {
      case 1: beginFunction(functionName, {"a0"}); break;
      case 2: beginFunction(functionName, {"a0", "a1"}); break;
      default: beginFunction(functionName, {"a0", "a1", "a2"}); break;
    }
    compile(x);
    emitter().returnValue();
    return endFunction();
  }

  // What the machine makes of `f` on `arguments`: its value or its error.
  std::string run(const RefPtr<UserFunction>& f, const std::vector<Value>& arguments, Value& result) {
    // An empty text means success. On an error, result stays as the caller set it.
    try {
      // The HeldValue ends with this statement, but the copied result needs no owner: these
      // expressions yield numbers, booleans or nil.
      result = call(Value::fromReference(f.get()), arguments).get();
    } catch (const UncaughtModelerError& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(ExpressionOracleTest, MachineAgreesWithDirectEvaluation) {
  // A fixed seed repeats the same expressions on a given standard library; another library's
  // distribution may draw different ones.
  Generator generator(20261217);
  Program program;
  for (int g = 0; g < kGlobalCount; ++g) {
    program.globals.push_back(generator.scalar());
    // The machine and the direct evaluation get the same value; no generated expression assigns,
    // so the two stay equal throughout.
    module->addGlobal(name(globalName(g)), kGlobalAssigned, program.globals.back());
  }
  for (int k = 0; k < kFunctionCount; ++k) {
    // A body may read only its own parameters, so the limit is lowered to its arity and restored
    // after the loop.
    generator.setLocals(arity(k));
    program.bodies.push_back(generator.expression(2, false));
    compileFunction(functionName(k), arity(k), program.bodies.back());
  }
  generator.setLocals(kLocalCount);
  int failures = 0;
  // Stops after five disagreements, as one fault can break thousands of expressions.
  for (int n = 0; n < 10000 && failures < 5; ++n) {
    const Expr x = generator.expression(4, true);
    const std::vector<Value> arguments = {generator.scalar(), generator.scalar(), generator.scalar()};
    Value expected;
    std::string expectedError;
    try {
      expected = evaluate(program, x, arguments);
    } catch (const EvalError& e) {
      expectedError = e.message;
    }
    Value actual;
    const std::string actualError = run(compileFunction("main", kLocalCount, x), arguments, actual);
    // Either both succeed with the same value or both fail with the same text; an error on one
    // side alone is a disagreement.
    const bool agree = expectedError.empty() ? actualError.empty() && sameValue(expected, actual)
                                             : actualError == expectedError;
    if (!agree) {
      ++failures;
      // Gathers the expression, arguments, globals and function bodies, which is all that is
      // needed to work the case out by hand.
      std::string context = "expression " + text(x) + " with";
      for (std::size_t i = 0; i < arguments.size(); ++i) context += " a" + std::to_string(i) + " = " + shownValue(arguments[i]);
      for (std::size_t i = 0; i < program.globals.size(); ++i) context += " g" + std::to_string(i) + " = " + shownValue(program.globals[i]);
      for (std::size_t k = 0; k < program.bodies.size(); ++k) context += "; f" + std::to_string(k) + " = " + text(program.bodies[k]);
      ADD_FAILURE() << context << "\n  expected: " << (expectedError.empty() ? shownValue(expected) : expectedError)
                    << "\n  machine:  " << (actualError.empty() ? shownValue(actual) : actualError);
    }
  }
  expectAtRest();
}

}  // namespace
}  // namespace vorlan
