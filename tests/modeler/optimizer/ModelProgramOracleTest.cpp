// Random model programs checked against a direct evaluation of what they
// build.
//
// A seeded generator writes a program whose function model() declares
// decisions (bool, int and float), a few maps, and a chain of module globals
// e0, e1, ... built with the modeling functions, the expression operators,
// ranges, arrays and lambdas. For every global it keeps the tree that the
// program must produce: either the number a call folds into (with its
// modeler tag), or the model expression with the operands the functions and
// operators are meant to give it. The program runs in an optimizer of its
// own; the model is closed, random values are set on the decisions of the
// best solution, and every global is read back: numbers as modeler values,
// expressions through the solution's evaluator (value type, undefinedness,
// value), each compared with the tree's own evaluation below.
//
// The direct evaluation states when it cannot decide: doubles that fall
// within a hair of a comparison's or a rounding's tolerance edge, integers
// that leave the exactly representable range, sums that cancel large terms.
// Those values are skipped; the test checks that they stay rare.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/SanitizerSupport.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/local/EngineRegistry.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"

namespace vorlan {
namespace model_program_oracle_test {

// Builds each test program twice in step: ModelGenerator writes source text and, with the same
// random draws, a table of nodes saying what that text must produce. ModelProgramRunner runs the
// text and matches each global with its node, and TreeEvaluator computes the expected value from
// the table and the decision values alone. Nodes refer to one another by position in
// GeneratedModel::nodes, and operands are added before the node that uses them, so there are no
// cycles though subtrees may be shared. A program is fixed by its seed, whereas decision values
// come from one stream running through the whole test, so they also depend on the programs before
// it.
constexpr std::uint64_t kSeed = 34002026;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --- numbers and trees ---

// The model's scalar types; for a modeler number, its tag (Bool: a boolean).
enum class Kind : std::uint8_t { Bool, Int, Double };

// Booleans count as integers: they hold 0 or 1 and mix with Int operands without making a result
// Double.
bool integral(Kind k) { return k != Kind::Double; }

const char* kindName(Kind k) { return k == Kind::Bool ? "bool" : k == Kind::Int ? "int" : "double"; }

// A modeler number.
struct Number {
  // The tag decides which field holds the value: `i` for Bool and Int, `d` for Double. The other
  // one stays 0.
  Kind tag = Kind::Int;
  std::int64_t i = 0;
  double d = 0;

  static Number ofInt(std::int64_t v) { return {Kind::Int, v, 0}; }
  static Number ofBool(bool b) { return {Kind::Bool, b ? 1 : 0, 0}; }
  static Number ofDouble(double v) { return {Kind::Double, 0, v}; }
  bool isInteger() const { return tag != Kind::Double; }
  // Converting to double rounds integers beyond 2^53; the largest 64-bit integer, for example,
  // becomes 2^63.
  double real() const { return isInteger() ? static_cast<double>(i) : d; }
  // Refuses a double of the same value, unlike equals(): 1.0 equals 1 there but is not the integer
  // value 1 here. Folding rules that need a true integer use this one.
  bool isIntegerValue(std::int64_t v) const { return isInteger() && i == v; }
  bool equals(double v) const { return real() == v; }
};

// The type of the model constant of a number: the integers 0 and 1 are
// booleans.
Kind constantType(const Number& n) {
  // Goes by value, not by tag: the integer 1 gives Bool just as true does, 2 gives Int, and 1.0
  // gives Double.
  if (!n.isInteger()) return Kind::Double;
  return n.i == 0 || n.i == 1 ? Kind::Bool : Kind::Int;
}

std::string numberText(const Number& n) {
  std::ostringstream s;
  // Seventeen digits are enough to read a double back exactly, so a reported difference in the
  // last bits stays visible.
  s.precision(17);
  if (n.tag == Kind::Bool) return n.i != 0 ? "true" : "false";
  if (n.tag == Kind::Int) return std::to_string(n.i);
  s << n.d;
  return std::string(kindName(n.tag)) + " " + s.str();
}

// Number is the one kind that isExpression() rejects. Linked holds the same value but counts as an
// expression, because `<-` turns a number into a constant of the model.
enum class NodeKind : std::uint8_t {
  Number,    // a modeler number: literal, folded, or read from a map
  Linked,    // the constant expression a number was linked into
  Decision,  // decision `slot`
  Argument,  // argument `slot` of a lambda
  Operator,  // expression of operator `code` over `operands`
  Array,     // array expression over `operands`
  Range,     // range over `operands` (start, exclusive end)
  Lambda,    // aggregate `code` over `operands` (iterable, body); argument `slot`
};

// Which fields mean something depends on the kind: `number` for Number and Linked, `code` for
// Operator and Lambda, `slot` for Decision, Argument and Lambda.
struct Node {
  NodeKind kind = NodeKind::Number;
  int code = 0;
  // Decides exact or tolerant comparison and integer or real arithmetic in the evaluator, and is
  // compared with the type the model gives the expression. A Range keeps the default, which is not
  // read as a type of its own.
  Kind type = Kind::Int;  // the model type; the element type of an array
  Number number;
  int slot = -1;
  // Positions in GeneratedModel::nodes. The same position may appear under several nodes, as when
  // two globals use one decision.
  std::vector<int> operands;
};

// Int uses lo and hi, Double uses dlo and dhi, both ends included. The defaults 0 and 1 are the
// range of a bool, so a bool decision can be drawn with the same integer code.
struct DecisionSpec {
  Kind kind = Kind::Bool;
  std::int64_t lo = 0;
  std::int64_t hi = 1;
  double dlo = 0;
  double dhi = 1;
};

// Several globals may share a node: when a statement's whole expression is an earlier global, the
// new name gets that global's node.
struct Global {
  std::string name;
  int node = 0;
};

// A program and what it must build: decision k is the global "x<k>".
struct GeneratedModel {
  std::string source;
  std::vector<Node> nodes;
  std::vector<DecisionSpec> decisions;
  std::vector<Global> globals;
  // Number of lambda arguments numbered so far. It sizes the evaluator's argument table, so it
  // must exceed each slot in use.
  int argumentSlots = 0;
  double largestConstant = 1;  // widens the comparisons' undecidable band
};

// --- generator ---

enum class Want : std::uint8_t { Bool, Integral, Number };

// Produces one program per object. The form methods return an E, whose text and node must describe
// the same thing, and the order of random draws is part of a program's identity: one added draw
// changes what follows it for every seed.
class ModelGenerator {
public:
  explicit ModelGenerator(std::uint64_t seed) : rng_(seed), limitRng_(seed ^ 0x5eed1e55) {}

  GeneratedModel generate() {
    out_ << "function model() {\n";
    declareDecisions();
    declareMaps();
    // Gives 3 to 9 statements. Decisions and maps come first because the statements refer to them
    // by name.
    const int statements = 3 + below(7);
    for (int k = 0; k < statements; ++k) statement(k);
    // Folds at the 64-bit limits, kept out of the other statements' reach.
    const int limits = static_cast<int>(limitRng_() % 3);
    for (int k = 0; k < limits; ++k) limitStatement(k);
    out_ << "  minimize x0;\n";
    std::vector<int> expressions;
    for (std::size_t g = 0; g < m_.globals.size(); ++g) {
      // Globals that are plain numbers are left out, since the maximize statement is given a model
      // expression. Limit statements consist of constants and so fold to numbers, which excludes
      // them too.
      if (m_.nodes[m_.globals[g].node].kind != NodeKind::Number) expressions.push_back(static_cast<int>(g));
    }
    if (!expressions.empty() && chance(50)) {
      out_ << "  maximize " << m_.globals[expressions[below(static_cast<int>(expressions.size()))]].name
           << ";\n";
    }
    out_ << "}\n";
    m_.source = out_.str();
    // Moves the result out, so generate() is meant to be called once per object; the tests
    // construct a new generator for each program.
    return std::move(m_);
  }

private:
  // Some helpers fill one half only: operand() looks at the text, so callers pass node 0 with it,
  // and the arguments of the bracketed iterator form carry nodes with empty text.
  struct E {
    std::string text;
    int node;
  };
  // Either `values` or `rows` is filled, and an empty `rows` marks a flat map. `rowArrays` runs
  // parallel to `rows` once `array` has been made.
  struct MapSpec {
    std::string name;
    Want category;
    std::vector<int> values;             // a map of numbers and decisions
    std::vector<std::vector<int>> rows;  // or a map of such maps
    int array = -1;                      // the array expression, made at its first conversion
    std::vector<int> rowArrays;
  };
  // A lambda argument that can be used by name, listed while the lambda's body is being generated.
  struct Scope {
    std::string name;
    int node;
  };

  // Plain modulo on the raw engine output, as the standard fixes that output while library
  // distributions may differ between implementations. `n` must be positive, so callers check that
  // a list is not empty before choosing from it.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& oneOf(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

  const Node& node(int id) const { return m_.nodes[static_cast<std::size_t>(id)]; }
  bool isExpression(int id) const { return node(id).kind != NodeKind::Number; }
  // A number is typed by its value and an expression by its stored type; for an array that is the
  // type of its elements.
  Kind modelType(int id) const {
    const Node& n = node(id);
    return n.kind == NodeKind::Number ? constantType(n.number) : n.type;
  }

  // Growing the table may move it, so a reference obtained from node() must not be used after a
  // call that adds a node. Copy the value first where both are needed.
  int add(Node n) {
    m_.nodes.push_back(std::move(n));
    return static_cast<int>(m_.nodes.size()) - 1;
  }
  int number(const Number& v) {
    Node n;
    n.number = v;
    n.type = constantType(v);
    // Also records constants of attempts that gen() later rejects. That can only widen the
    // evaluator's undecided band, so more comparisons are skipped but none is judged wrongly.
    // Infinite and NaN values are left out, as they would make the band useless.
    if (std::isfinite(v.real())) m_.largestConstant = std::max(m_.largestConstant, std::fabs(v.real()));
    return add(n);
  }
  // An expression of operator `code`; its type follows the operator's rule
  // for the operands' types.
  int expression(int code, std::vector<int> operands) {
    Node n;
    n.kind = NodeKind::Operator;
    n.code = code;
    n.operands = std::move(operands);
    // Reads the operands from the node, because the parameter has just been moved from.
    n.type = operatorType(code, n.operands);
    return add(n);
  }

  // States the type that the model must give each operator. runAndCompare() checks it against the
  // real expression before comparing values, so a wrong rule here shows up as a type mismatch.
  Kind operatorType(int code, const std::vector<int>& operands) const {
    const auto allIntegral = [&](std::size_t from) {
      for (std::size_t j = from; j < operands.size(); ++j) {
        if (!integral(modelType(operands[j]))) return false;
      }
      return true;
    };
    switch (code) {
      case op::kSum:
      case op::kProd:
      case op::kMin:
      case op::kMax:
        // An aggregate over a single array takes its type from the elements, not from the array
        // operand. Booleans widen: the sum of a bool array is Int.
        if (operands.size() == 1 && node(operands[0]).kind == NodeKind::Array) {
          return integral(node(operands[0]).type) ? Kind::Int : Kind::Double;
        }
        // Never Bool, even for boolean operands: sum(x0) over a bool decision is an Int.
        return allIntegral(0) ? Kind::Int : Kind::Double;
      case op::kSub:
      case op::kDist:
      case op::kAbs: return allIntegral(0) ? Kind::Int : Kind::Double;
      case op::kMod:
      case op::kCount:
      case op::kStart:
      case op::kEnd:
      case op::kLength:
      case op::kCeil:
      case op::kFloor:
      case op::kRound: return Kind::Int;
      case op::kEq:
      case op::kNeq:
      case op::kGeq:
      case op::kLeq:
      case op::kGt:
      case op::kLt:
      case op::kNot:
      case op::kAnd:
      case op::kOr:
      case op::kXor:
      case op::kPresence: return Kind::Bool;
      case op::kIf:
        // Looks at the two branches and skips the condition. Two boolean branches keep Bool, a
        // bool with an int gives Int, and one double branch makes the result Double.
        if (modelType(operands[1]) == Kind::Bool && modelType(operands[2]) == Kind::Bool) return Kind::Bool;
        return allIntegral(1) ? Kind::Int : Kind::Double;
      case op::kAt: return node(operands[0]).type;
      default:  // div, sqrt, log, exp, pow, cos, sin, tan
        return Kind::Double;
    }
  }

  // --- declarations ---

  void declareDecisions() {
    const int count = 3 + below(3);
    for (int k = 0; k < count; ++k) {
      DecisionSpec d;
      // The first three decisions are a bool, an int and a float in that order. This guarantees
      // decisionLeaf() a candidate for each Want, and makes x0, the minimized objective, a bool.
      d.kind = k < 3 ? static_cast<Kind>(k) : static_cast<Kind>(below(3));
      out_ << "  x" << k << " <- ";
      if (d.kind == Kind::Bool) {
        out_ << "bool();\n";
      } else if (d.kind == Kind::Int) {
        // The lower bound lies in -4 to 2 and the upper one 1 to 8 above it, so the decision has
        // at least two values.
        d.lo = below(7) - 4;
        d.hi = d.lo + 1 + below(8);
        out_ << "int(" << d.lo << ", " << d.hi << ");\n";
      } else {
        static const char* const kLows[] = {"-2.5", "-1", "0", "0.5"};
        static const char* const kWidths[] = {"1.5", "3", "4.25", "6"};
        const std::string lo = oneOf(kLows);
        const std::string width = oneOf(kWidths);
        // The listed bounds and widths are multiples of a quarter, so the sum is exact and the
        // default stream precision prints it in full. The text and the specification therefore
        // hold the same bounds.
        d.dlo = std::stod(lo);
        d.dhi = d.dlo + std::stod(width);
        std::ostringstream hi;
        hi << d.dhi;
        out_ << "float(" << lo << ", " << hi.str() << ");\n";
      }
      Node n;
      n.kind = NodeKind::Decision;
      // Slot k stands for the global x<k>, which is how the runner later pairs drawn values with
      // decisions.
      n.slot = k;
      n.type = d.kind;
      decisionNodes_.push_back(add(n));
      m_.decisions.push_back(d);
    }
  }

  void declareMaps() {
    const int count = below(3);
    for (int k = 0; k < count; ++k) {
      MapSpec map;
      map.name = "m" + std::to_string(k);
      map.category = static_cast<Want>(below(3));
      std::string text;
      if (chance(25)) {
        // Two or three rows of 1 to 4 values each. Rows may differ in length, so a column that
        // exists in one row can be out of range in another.
        const int rows = 2 + below(2);
        for (int r = 0; r < rows; ++r) {
          map.rows.emplace_back();
          text += (r > 0 ? ", {" : "{") + mapValues(map.category, 1 + below(4), map.rows.back()) + "}";
        }
      } else {
        text = mapValues(map.category, 2 + below(4), map.values);
      }
      out_ << "  " << map.name << " = {" << text << "};\n";
      maps_.push_back(map);
    }
  }

  std::string mapValues(Want category, int size, std::vector<int>& values) {
    std::string text;
    for (int j = 0; j < size; ++j) {
      // Elements are literals or decisions, not built expressions, so maps depend on nothing but
      // the decisions declared before them.
      const E value = chance(50) ? literal(category) : decisionLeaf(category);
      text += (j > 0 ? ", " : "") + value.text;
      values.push_back(value.node);
    }
    return text;
  }

  void statement(int k) {
    const Want want = static_cast<Want>(below(3));
    E e = gen(want, 1 + below(4));
    const std::string name = "e" + std::to_string(k);
    // A folded number is usually stored with `=` and compared as a modeler value. Otherwise `<-`
    // links it and it is read back through the solution; expressions take `<-` in every case.
    if (node(e.node).kind == NodeKind::Number && chance(70)) {
      out_ << "  " << name << " = " << e.text << ";\n";
    } else {
      if (node(e.node).kind == NodeKind::Number) {
        // Linking works on a copy, because other nodes and globals may still refer to the original
        // as a plain number.
        Node linked = node(e.node);
        linked.kind = NodeKind::Linked;
        e.node = add(linked);
      }
      out_ << "  " << name << " <- " << e.text << ";\n";
    }
    // Registered after its expression is complete, so a statement cannot name itself, while later
    // statements can reuse it.
    m_.globals.push_back({name, e.node});
  }

  // l<k> = f(...) of constants, most of them at or near the 64-bit limits
  // and the integer infinities: the fold must give what the model's
  // evaluation of the unfolded call gives. Drawn from a generator of their
  // own, so that the rest of the program does not depend on them.
  void limitStatement(int k) {
    // Besides the ends of the range, the values include a pair around the square root of the
    // maximum: 3037000500 squared exceeds the largest 64-bit integer, 3037000499 squared does not.
    static const std::int64_t kLimits[] = {
        std::numeric_limits<std::int64_t>::max(),     -std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::max() - 1, -std::numeric_limits<std::int64_t>::max() + 3,
        std::int64_t{1} << 62,                         -(std::int64_t{1} << 62),
        3037000500,                                    -3037000499};
    const auto pick = [this](int n) { return static_cast<int>(limitRng_() % static_cast<std::uint64_t>(n)); };
    const auto argument = [&](bool doubles) -> E {
      // Rolls 0 to 5 give a limit value and 6 to 8 a small integer from -4 to 4. Roll 9 gives a
      // double, or a small integer where doubles are not accepted.
      const int roll = pick(10);
      if (roll < 6) {
        const std::int64_t v = kLimits[pick(static_cast<int>(std::size(kLimits)))];
        return {std::to_string(v), number(Number::ofInt(v))};
      }
      if (roll < 9 || !doubles) {
        const std::int64_t v = pick(9) - 4;
        return {std::to_string(v), number(Number::ofInt(v))};
      }
      // A multiple of a quarter between -4 and 4 is exact in binary, which lets aggregate() add it
      // without rounding next to huge integers.
      const double d = static_cast<double>(pick(33) - 16) / 4;
      std::ostringstream text;
      text << d;
      return {text.str().find('.') == std::string::npos ? text.str() + ".0" : text.str(),
              number(Number::ofDouble(d))};
    };
    static const char* const kNames[] = {"sum", "prod", "min", "max", "sub", "dist", "mod", "abs"};
    static const int kCodes[] = {op::kSum, op::kProd, op::kMin, op::kMax, op::kSub, op::kDist, op::kMod, op::kAbs};
    const double largestConstant = m_.largestConstant;
    const int f = pick(8);
    std::vector<E> args;
    int result = 0;
    if (f < 4) {
      const int count = 1 + pick(4);
      for (int j = 0; j < count; ++j) args.push_back(argument(true));
      result = aggregate(kCodes[f], args);
    } else if (f < 7) {
      // The operands of mod must be integers, hence no doubles for f == 6. A zero divisor is then
      // drawn again, since the fold computes x % y directly. The smallest 64-bit integer is not
      // among the values, so x % -1 cannot overflow.
      args = {argument(f != 6), argument(f != 6)};
      while (kCodes[f] == op::kMod && node(args[1].node).number.i == 0) args[1] = argument(false);
      result = binary(kCodes[f], args[0].node, args[1].node);
    } else {
      args = {argument(false)};
      result = unary(op::kAbs, args[0].node);
    }
    const std::string name = "l" + std::to_string(k);
    out_ << "  " << name << " = " << call(kNames[f], args) << ";\n";
    m_.globals.push_back({name, result});
    // No expression uses these constants: they must not widen the bands.
    m_.largestConstant = largestConstant;
  }

  // --- expressions ---

  bool fits(Want w, int id) const {
    const Node& n = node(id);
    if (n.kind == NodeKind::Number) {
      // An integer 0 or 1 serves as a boolean whatever its tag, while the doubles 0.0 and 1.0 do
      // not.
      if (w == Want::Bool) return n.number.isInteger() && (n.number.i == 0 || n.number.i == 1);
      return w == Want::Number || n.number.isInteger();
    }
    // Acceptance goes one way: a boolean expression fits where an integral one is wanted, but an
    // Int expression does not fit Bool.
    return w == Want::Number || (w == Want::Integral ? integral(n.type) : n.type == Kind::Bool);
  }

  // Folded numbers must stay usable as model constants (finite) and small.
  bool usable(Want w, int id) const {
    if (!fits(w, id)) return false;
    const Node& n = node(id);
    // Applies to folded values alone. exp(20) as a constant is about 4.9e8 and is rejected,
    // whereas exp of a decision is accepted whatever its value will be.
    return n.kind != NodeKind::Number || (std::isfinite(n.number.real()) && std::fabs(n.number.real()) < 1e6);
  }

  // Draws until a candidate fits and falls back to a literal after twelve tries, so it always
  // returns something usable. Rejected candidates leave their nodes, argument slots and iterator
  // numbers behind; nothing refers to those nodes.
  E gen(Want w, int depth) {
    for (int attempt = 0; attempt < 12; ++attempt) {
      const E e = depth <= 0 || chance(20) ? leaf(w) : composite(w, depth);
      if (usable(w, e.node)) return e;
    }
    return literal(w);
  }

  // Doubles within the tolerances of the comparisons and of the rounding.
  E nearInteger() {
    // These sit within 1e-6 of where a rounding changes. ceil(1.0000001) becomes the ceiling of
    // 0.9999991 and gives 1, not 2, and round(2.4999995) takes the floor of 3.0000005 and gives 3.
    static const char* const kNearIntegers[] = {"1.0000001", "2.4999995", "2.9999995", "3.0000005",
                                                "-0.4999999"};
    const std::string text = oneOf(kNearIntegers);
    return {text, number(Number::ofDouble(std::stod(text)))};
  }

  E literal(Want w) {
    static const std::int64_t kInts[] = {-3, -2, -1, 0, 1, 1, 2, 3, 4, 5, 7, 10};
    static const char* const kDoubles[] = {"0.5",  "1.5",  "2.5", "-0.5", "-1.25",
                                           "0.25", "3.75", "2.0", "1.0",  "0.0"};
    // Booleans now and then wherever integers are accepted.
    if (w == Want::Bool || chance(12)) {
      // 0 and 1 give the boolean literals, 2 and 3 the integers 0 and 1. The same values thus
      // occur under both tags, which the folds must tell apart in their results.
      const int k = below(4);
      const Number v = k < 2 ? Number::ofBool(k == 1) : Number::ofInt(k - 2);
      return {k == 0 ? "false" : k == 1 ? "true" : std::to_string(v.i), number(v)};
    }
    if (w == Want::Number && chance(40)) {
      if (chance(15)) return nearInteger();
      const std::string text = oneOf(kDoubles);
      return {text, number(Number::ofDouble(std::stod(text)))};
    }
    const std::int64_t v = oneOf(kInts);
    return {std::to_string(v), number(Number::ofInt(v))};
  }

  E decisionLeaf(Want w) {
    std::vector<int> fitting;
    for (std::size_t k = 0; k < decisionNodes_.size(); ++k) {
      if (fits(w, decisionNodes_[k])) fitting.push_back(static_cast<int>(k));
    }
    // Cannot be empty: a bool, an int and a float decision exist in each program, and between them
    // they satisfy the three wants.
    const int k = fitting[below(static_cast<int>(fitting.size()))];
    return {"x" + std::to_string(k), decisionNodes_[k]};
  }

  E leaf(Want w) {
    // 30% literals, 15% earlier globals, 20% lambda arguments and 35% decisions. When no global or
    // argument fits, the choice falls through to a decision.
    const int roll = below(100);
    if (roll < 30) return literal(w);
    if (roll < 45) {
      std::vector<int> fitting;
      for (std::size_t g = 0; g < m_.globals.size(); ++g) {
        if (fits(w, m_.globals[g].node)) fitting.push_back(static_cast<int>(g));
      }
      if (!fitting.empty()) {
        const Global& g = m_.globals[fitting[below(static_cast<int>(fitting.size()))]];
        return {g.name, g.node};
      }
    } else if (roll < 65) {
      std::vector<const Scope*> fitting;
      for (const Scope& s : scopes_) {
        if (fits(w, s.node)) fitting.push_back(&s);
      }
      if (!fitting.empty()) {
        const Scope& s = *fitting[below(static_cast<int>(fitting.size()))];
        return {s.name, s.node};
      }
    }
    return decisionLeaf(w);
  }

  E composite(Want w, int depth) {
    // Children get one level less, which bounds the nesting together with gen() switching to
    // leaves at depth 0.
    const int d = depth - 1;
    if (w == Want::Bool) {
      switch (below(14)) {
        case 0: return compareCall(d);
        case 1: return compareOperator(d);
        case 2: return unaryCall("not", op::kNot, gen(Want::Bool, d));
        case 3: return notOperator(d);
        case 4: return logicalCall(d);
        case 5: return logicalOperator(d);
        case 6: return iifCall(w, d);
        case 7: return ternary(w, d);
        case 8: return mapAccess(w, d);
        case 9: return lambda(w, d);
        case 10: return elements(w, d);
        case 11: return rangeQuery(w, d);
        case 12: return variadicCall(w, d);
        default: return arrayAt(w, d);
      }
    }
    if (w == Want::Integral) {
      switch (below(14)) {
        case 0: return aggregateCall(w, d);
        case 1: return binaryCall(w, d);
        case 2: return roundingOrAbs(d);
        case 3: return arithmeticOperator(w, d);
        case 4: return iifCall(w, d);
        case 5: return ternary(w, d);
        case 6: return mapAccess(w, d);
        case 7: return countCall();
        case 8: return lambda(w, d);
        case 9: return elements(w, d);
        case 10: return arrayAt(w, d);
        case 11: return rangeQuery(w, d);
        case 12: return variadicCall(w, d);
        // Passes `depth`, not `d`: turning to a narrower want adds no nesting. The chain ends at
        // Bool, whose own default builds an array access.
        default: return composite(Want::Bool, depth);
      }
    }
    switch (below(12)) {
      case 0: return aggregateCall(w, d);
      case 1: return binaryCall(w, d);
      case 2: return mathCall(d);
      case 3: return arithmeticOperator(w, d);
      case 4: return iifCall(w, d);
      case 5: return ternary(w, d);
      case 6: return mapAccess(w, d);
      case 7: return lambda(w, d);
      case 8: return elements(w, d);
      case 9: return arrayAt(w, d);
      case 10: return variadicCall(w, d);
      default: return composite(Want::Integral, depth);
    }
  }

  static std::string call(std::string_view name, const std::vector<E>& args) {
    std::string s(name);
    s += '(';
    for (std::size_t j = 0; j < args.size(); ++j) s += (j > 0 ? ", " : "") + args[j].text;
    return s + ')';
  }
  // Operands of operator forms are parenthesised, negative literals too.
  static std::string operand(const E& e) { return e.text[0] == '-' ? "(" + e.text + ")" : e.text; }

  // --- modeling functions and their folds ---

  // Integer arithmetic of the model's value space, in 128 bits: the largest
  // integer is plus infinity, the smallest plus one minus infinity, the
  // smallest undefined; finite results beyond them saturate.
  static constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();
  static bool infinite(std::int64_t v) { return v == kPlusInfinity || v == -kPlusInfinity; }
  static std::int64_t saturated(__int128 v) {
    // Clamps to plus or minus the maximum, so saturation cannot yield the smallest integer, which
    // is reserved for undefined.
    return v >= kPlusInfinity ? kPlusInfinity : v <= -kPlusInfinity ? -kPlusInfinity : static_cast<std::int64_t>(v);
  }
  static std::int64_t valueSum(std::int64_t a, std::int64_t b) {
    if (a == kUndefined || b == kUndefined) return kUndefined;
    // Equal infinities add up to themselves and opposite ones are undefined: max + max gives max,
    // max + (-max) gives the undefined value.
    if (infinite(a) && infinite(b)) return a == b ? a : kUndefined;
    if (infinite(a)) return a;
    if (infinite(b)) return b;
    return saturated(static_cast<__int128>(a) + b);
  }
  static std::int64_t valueProduct(std::int64_t a, std::int64_t b) {
    if (a == kUndefined || b == kUndefined) return kUndefined;
    // Needs no case for infinities. They are multiplied as the maximum and clamped again, so
    // infinity times -2 is minus infinity and infinity times 0 is 0. A product of two 64-bit
    // values fits in 128 bits.
    return saturated(static_cast<__int128>(a) * b);
  }
  static std::int64_t valueDifference(std::int64_t a, std::int64_t b) {
    // The smallest integer has no negation in 64 bits, so it must be dealt with before -b is
    // computed.
    if (b == kUndefined) return kUndefined;
    return valueSum(a, b == kPlusInfinity ? -kPlusInfinity : b == -kPlusInfinity ? kPlusInfinity : -b);
  }

  E aggregateCall(Want w, int d) {
    static const int kCodes[] = {op::kSum, op::kProd, op::kMin, op::kMax};
    static const char* const kNames[] = {"sum", "prod", "min", "max"};
    const int k = below(4);
    // sum and prod may be called without arguments, giving 0 and 1. min and max get at least one,
    // having no such value.
    const int count = (k >= 2 ? 1 : 0) + below(4);
    std::vector<E> args;
    for (int j = 0; j < count; ++j) args.push_back(gen(w, d));
    return {call(kNames[k], args), aggregate(kCodes[k], args)};
  }

  // The operator of the expression behind node `id`.
  int operatorCode(int id) const {
    // Meant for expressions; collectionForm() rules out plain numbers before asking. Operator and
    // Lambda nodes answer with their own code.
    const Node& n = node(id);
    switch (n.kind) {
      case NodeKind::Linked: return op::kConst;
      case NodeKind::Decision:
        return n.type == Kind::Bool ? op::kBool : n.type == Kind::Int ? op::kInt : op::kFloat;
      case NodeKind::Argument: return op::kArgument;
      case NodeKind::Array: return op::kArray;
      case NodeKind::Range: return op::kRange;
      default: return n.code;
    }
  }

  // The aggregates take their collection form, every argument an operand,
  // when the first argument is an expression of an operator that can yield
  // an interval, a one-dimensional array or a collection, and the second is
  // not an expression (a lambda is the usual second argument).
  bool collectionForm(const std::vector<E>& args) const {
    if (args.size() < 2 || isExpression(args[1].node) || !isExpression(args[0].node)) return false;
    const TypeMask iterable =
        maskOf(ExprType::Interval, ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray,
               ExprType::UnorderedCollection, ExprType::OrderedCollection);
    // Tests what the operator can yield in general, not the type of this expression. A scalar
    // result of such an operator followed by a number therefore also takes the collection form,
    // and its constants are not merged.
    return (operatorDescriptor(operatorCode(args[0].node)).resultTypes & iterable) != 0;
  }

  int allOperands(int code, const std::vector<E>& args) {
    std::vector<int> operands;
    for (const E& a : args) operands.push_back(a.node);
    return expression(code, operands);
  }

  // sum, prod, min and max: constants are accumulated apart (integers and
  // doubles separately) and become at most one leading constant operand.
  int aggregate(int code, const std::vector<E>& args) {
    // Comes before the accumulation, since in the collection form constants stay in place as
    // operands.
    if (collectionForm(args)) return allOperands(code, args);
    const bool isMin = code == op::kMin;
    const bool isMax = code == op::kMax;
    // Each accumulator starts at the neutral value of its function. For max that is the smallest
    // integer plus one, minus infinity, because the smallest itself means undefined.
    std::int64_t intAcc = code == op::kProd ? 1
                          : isMin           ? std::numeric_limits<std::int64_t>::max()
                          : isMax           ? std::numeric_limits<std::int64_t>::min() + 1
                                            : 0;
    double doubleAcc = code == op::kProd ? 1.0 : isMin ? HUGE_VAL : isMax ? -HUGE_VAL : 0.0;
    bool anyInt = false;
    bool anyDouble = false;
    // Integer constants merge unless one is infinite or their magnitudes
    // reach 2^62: the model's saturating sum would then depend on where the
    // expressions come in, so every argument stays an operand.
    bool intsMerge = true;
    __int128 magnitude = 0;
    // Every number read as a double, in argument order: the constant the
    // double rules of sum and prod see.
    long double numberSum = 0;
    double numberProduct = 1;
    // Exactly, in quarters, when every number is a multiple of a quarter
    // (the limit statements' are): large terms may cancel.
    __int128 quarters = 0;
    bool inQuarters = true;
    std::vector<int> expressions;
    for (const E& a : args) {
      if (isExpression(a.node)) {
        expressions.push_back(a.node);
        continue;
      }
      const Number& v = node(a.node).number;
      numberSum += v.real();
      numberProduct *= v.real();
      const long double q = static_cast<long double>(v.real()) * 4;
      // Once a number is not a multiple of a quarter the flag stays false. The bound of 1e30 also
      // rejects infinities and keeps the conversion to a 128-bit integer within range.
      inQuarters = inQuarters && q == std::floor(q) && std::fabs(q) < 1e30L;
      if (inQuarters) quarters += static_cast<__int128>(q);
      if (v.isInteger()) {
        anyInt = true;
        magnitude += v.i < 0 ? -static_cast<__int128>(v.i) : v.i;
        // Works on the sum of magnitudes, so terms that cancel still count: 2^62 alone is enough
        // to stop merging, even next to -2^62.
        intsMerge = intsMerge && !infinite(v.i) && magnitude < (__int128{1} << 62);
        intAcc = code == op::kSum    ? valueSum(intAcc, v.i)
                 : code == op::kProd ? valueProduct(intAcc, v.i)
                 : isMin             ? std::min(intAcc, v.i)
                                     : std::max(intAcc, v.i);
      } else {
        anyDouble = true;
        doubleAcc = code == op::kSum    ? doubleAcc + v.d
                    : code == op::kProd ? doubleAcc * v.d
                    : isMin             ? std::min(doubleAcc, v.d)
                                        : std::max(doubleAcc, v.d);
      }
    }
    const double asDouble = static_cast<double>(intAcc);
    // The exact total replaces the rounded one. For 0.25, max and -max it gives 0.25, where adding
    // plain doubles in that order would lose the quarter and give 0.
    if (inQuarters) numberSum = static_cast<long double>(quarters) / 4;
    const double combined = code == op::kSum    ? static_cast<double>(numberSum)
                            : code == op::kProd ? numberProduct
                            : isMin             ? std::min(asDouble, doubleAcc)
                                                : std::max(asDouble, doubleAcc);
    // Constants alone fold to one number, Double as soon as one double took part: sum(1, 2) is the
    // integer 3 and sum(1, 2.0) the double 3.
    if (expressions.empty()) return number(anyDouble ? Number::ofDouble(combined) : Number::ofInt(intAcc));
    std::vector<int> operands;
    if (code == op::kSum) {
      // sum(2, x1, 0.5) becomes sum(2.5, x1). When the doubles add up to zero, as in sum(2, x1,
      // 0.0), they are dropped and the integer rule applies, giving sum(2, x1) with an integer
      // constant.
      if (doubleAcc != 0.0) {
        operands.push_back(number(Number::ofDouble(combined)));
      } else if (!intsMerge) {
        return allOperands(code, args);
      } else if (intAcc != 0) {
        operands.push_back(number(Number::ofInt(intAcc)));
      }
    } else if (code == op::kProd) {
      // A zero constant absorbs the expressions and the whole call is a number. The double zero is
      // tested first, so prod(x1, 0, 0.0) is the double 0 and prod(x1, 0) the integer 0.
      if (anyDouble && doubleAcc == 0.0) return number(Number::ofDouble(0.0));
      if (intAcc == 0) return number(Number::ofInt(0));
      // prod(3, 0.5, x1) leads with the double 1.5. If the doubles multiply to 1.0 they vanish and
      // the integer product leads alone, so prod(3, 1.0, x1) is prod(3, x1).
      if (doubleAcc != 1.0) {
        operands.push_back(number(Number::ofDouble(combined)));
      } else if (intAcc != 1) {
        operands.push_back(number(Number::ofInt(intAcc)));
      }
    } else if (anyInt && anyDouble) {
      // Mixed constants of min and max merge as a double even when the integer wins: min(2, 3.5,
      // x1) leads with 2.0, and the result is Double.
      operands.push_back(number(Number::ofDouble(combined)));
    } else if (anyInt) {
      operands.push_back(number(Number::ofInt(intAcc)));
    } else if (anyDouble) {
      operands.push_back(number(Number::ofDouble(doubleAcc)));
    }
    // The merged constant comes first and the expressions keep their argument order. Without a
    // constant, a single expression still gets an operator around it, as in sum(x1).
    operands.insert(operands.end(), expressions.begin(), expressions.end());
    return expression(code, operands);
  }

  E logicalCall(int d) {
    static const int kCodes[] = {op::kAnd, op::kOr, op::kXor};
    static const char* const kNames[] = {"and", "or", "xor"};
    const int k = below(3);
    std::vector<E> args;
    const int count = below(5);
    for (int j = 0; j < count; ++j) args.push_back(gen(Want::Bool, d));
    return {call(kNames[k], args), logical(kCodes[k], args)};
  }

  // Counts the constants equal to 1 and to 0 and keeps the expressions in order. The arguments
  // were generated as Bool, so constants hold an integer 0 or 1.
  int logical(int code, const std::vector<E>& args) {
    if (collectionForm(args)) return allOperands(code, args);
    std::vector<int> expressions;
    int ones = 0;
    int zeros = 0;
    for (const E& a : args) {
      if (isExpression(a.node)) {
        expressions.push_back(a.node);
      } else {
        (node(a.node).number.i == 1 ? ones : zeros) += 1;
      }
    }
    if (code == op::kAnd) {
      // One false constant decides the conjunction whatever the expressions are; constants that
      // are true simply disappear. The disjunction below mirrors this.
      if (zeros > 0) return number(Number::ofBool(false));
      return expressions.empty() ? number(Number::ofBool(true)) : expression(code, expressions);
    }
    if (code == op::kOr) {
      if (ones > 0) return number(Number::ofBool(true));
      return expressions.empty() ? number(Number::ofBool(false)) : expression(code, expressions);
    }
    // A fold of xor has the integer tag, unlike the boolean results of and and or, and the runner
    // compares tags as well as values.
    if (expressions.empty()) return number(Number::ofInt(ones % 2));
    // Pairs of ones cancel: with three of them and x0, a single leading 1 remains, giving xor(1,
    // x0); with two, the result is xor(x0).
    if (ones % 2 == 1) expressions.insert(expressions.begin(), number(Number::ofInt(1)));
    return expression(code, expressions);
  }

  // In the same order as the function names in compareCall() and the symbols in compareOperator(),
  // which share the index k.
  static constexpr int kComparisonCodes[] = {op::kEq, op::kNeq, op::kGeq, op::kLeq, op::kGt, op::kLt};

  E compareCall(int d) {
    static const char* const kNames[] = {"eq", "neq", "geq", "leq", "gt", "lt"};
    const int k = below(6);
    // A braced list is evaluated from left to right, so the two draws happen in the same order
    // with each compiler.
    std::vector<E> args = {gen(Want::Number, d), gen(Want::Number, d)};
    if (chance(20)) {  // two numbers apart by less than, or about, the tolerance
      // Placed on both sides of the 2e-6 tolerance. Near 1, an offset of 1.5e-6 still counts as
      // equal and -2.5e-6 does not; near 10 the tolerance is relative and 1e-5 counts as equal.
      static const double kOffsets[] = {1e-7, -1e-7, 1.5e-6, -2.5e-6, 3e-6, 1e-5};
      const E a = literal(Want::Number);
      std::ostringstream text;
      text.precision(17);
      // The recorded number is parsed back from the text the program will contain, so both sides
      // work with the same double and not with one that printing has altered.
      text << node(a.node).number.real() + oneOf(kOffsets);
      const double b = std::stod(text.str());
      args = {a,
              {text.str().find_first_of(".e") == std::string::npos ? text.str() + ".0" : text.str(),
               number(Number::ofDouble(b))}};
    }
    return {call(kNames[k], args), compare(kComparisonCodes[k], args[0].node, args[1].node)};
  }

  // One expression among the operands is enough to keep the comparison in the model. Two numbers
  // fold here: exactly if both are integers, within the tolerance otherwise.
  int compare(int code, int a, int b) {
    if (isExpression(a) || isExpression(b)) return expression(code, {a, b});
    const Number& x = node(a).number;
    const Number& y = node(b).number;
    if (x.isInteger() && y.isInteger()) return number(Number::ofBool(exactComparison(code, x.i, y.i)));
    const double u = x.real();
    const double v = y.real();
    const bool near = toleranceEqual(u, v);
    bool r = false;
    switch (code) {
      case op::kEq: r = near; break;
      case op::kNeq: r = !near; break;
      // Nearness makes the inclusive comparisons true and the strict ones false: geq(1.0,
      // 1.0000001) holds although the left side is smaller, and lt(1.0, 1.0000001) does not.
      case op::kGeq: r = v <= u || near; break;
      case op::kLeq: r = v >= u || near; break;
      case op::kGt: r = u > v && !near; break;
      default: r = u < v && !near; break;
    }
    return number(Number::ofBool(r));
  }

  static bool toleranceEqual(double a, double b) {
    // Settles equal infinities first, as their difference would be NaN and the quotient below
    // would call them different.
    if (a == b) return true;
    if (std::isnan(a) || std::isnan(b)) return false;
    return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}) <= 2e-6;
  }

  static bool exactComparison(int code, std::int64_t a, std::int64_t b) {
    switch (code) {
      case op::kEq: return a == b;
      case op::kNeq: return a != b;
      case op::kGeq: return a >= b;
      case op::kLeq: return a <= b;
      case op::kGt: return a > b;
      default: return a < b;
    }
  }

  E binaryCall(Want w, int d) {
    struct Binary {
      const char* name;
      int code;
      bool integralOnly;
    };
    // sub, dist and mod keep integers integral. div and pow give doubles and so appear in the list
    // for numbers alone.
    static const Binary kIntegral[] = {
        {"sub", op::kSub, false}, {"dist", op::kDist, false}, {"mod", op::kMod, true}};
    static const Binary kNumber[] = {{"sub", op::kSub, false},
                                     {"dist", op::kDist, false},
                                     {"div", op::kDiv, false},
                                     {"pow", op::kPow, false}};
    const Binary& f = w == Want::Integral ? oneOf(kIntegral) : oneOf(kNumber);
    const Want operands = f.integralOnly ? Want::Integral : w;
    E a = gen(operands, d);
    E b = gen(operands, d);
    // mod refuses a constant zero divisor outright.
    while (f.code == op::kMod && !isExpression(b.node) && node(b.node).number.i == 0) b = gen(operands, d);
    return {call(f.name, {a, b}), binary(f.code, a.node, b.node)};
  }

  int binary(int code, int a, int b) {
    const bool folds = !isExpression(a) && !isExpression(b);
    // Copies, not references, because number() and expression() append to the node table.
    const Number x = node(a).number;
    const Number y = node(b).number;
    switch (code) {
      case op::kSub:
        // Returns the first operand unchanged, expression or not, so sub(x1, 0) is the node of x1
        // itself. The test accepts 0, false and 0.0 alike.
        if (!isExpression(b) && y.equals(0.0)) return a;
        if (!folds) break;
        if (x.isInteger() && y.isInteger()) return number(Number::ofInt(valueDifference(x.i, y.i)));
        return number(Number::ofDouble(x.real() - y.real()));
      case op::kDiv:
        if (!isExpression(b) && y.equals(1.0)) return a;
        if (!folds) break;
        // A constant zero divisor gives an infinity or NaN here; usable() then rejects the
        // candidate, so no program uses it as a constant.
        return number(Number::ofDouble(x.real() / y.real()));
      case op::kMod:
        if (!folds) break;
        // Callers see to it that both operands are integers and the divisor is not zero. The
        // remainder takes the sign of the dividend: mod(-3, 2) is -1.
        return number(Number::ofInt(x.i % y.i));
      case op::kDist:
        if (!folds) break;
        if (x.isInteger() && y.isInteger()) {
          // The distance is taken in 128 bits because it can be almost twice the 64-bit range:
          // dist(max, -max) saturates to max.
          const __int128 difference = static_cast<__int128>(x.i) - y.i;
          return number(Number::ofInt(saturated(difference < 0 ? -difference : difference)));
        }
        return number(Number::ofDouble(std::fabs(y.real() - x.real())));
      default:  // pow
        if (!folds) break;
        // A square is a product, as in the evaluator; std::pow could round differently.
        return number(Number::ofDouble(y.equals(2.0) ? x.real() * x.real() : std::pow(x.real(), y.real())));
    }
    return expression(code, {a, b});
  }

  E roundingOrAbs(int d) {
    static const char* const kNames[] = {"abs", "ceil", "floor", "round"};
    static const int kCodes[] = {op::kAbs, op::kCeil, op::kFloor, op::kRound};
    const int k = below(4);
    if (k > 0 && chance(30)) {  // a hair off an integer: the rounding tolerance decides
      if (chance(40)) return unaryCall(kNames[k], kCodes[k], nearInteger());
      const E x = expressionOf(Want::Integral, d);
      const E near = nearInteger();
      // Adds the near integer to an expression so that the tolerance is applied when the model is
      // evaluated. The nearInteger() call above has no expression and tests the fold.
      return unaryCall(kNames[k], kCodes[k],
                       {"(" + x.text + " + " + operand(near) + ")", arithmetic(op::kSum, x.node, near.node)});
    }
    // abs keeps its operand's type, so an integral operand is needed for an integral result. The
    // roundings give integers from doubles as well.
    return unaryCall(kNames[k], kCodes[k], gen(k == 0 ? Want::Integral : Want::Number, d));
  }

  E mathCall(int d) {
    static const char* const kNames[] = {"abs", "sqrt", "log", "exp", "cos", "sin", "tan"};
    static const int kCodes[] = {op::kAbs, op::kSqrt, op::kLog, op::kExp, op::kCos, op::kSin, op::kTan};
    const int k = below(7);
    return unaryCall(kNames[k], kCodes[k], gen(Want::Number, d));
  }

  E unaryCall(std::string_view name, int code, const E& a) { return {call(name, {a}), unary(code, a.node)}; }

  // Folds a constant argument and keeps an expression as an operand. sqrt or log of a negative
  // constant gives NaN, which usable() rejects later.
  int unary(int code, int a) {
    if (isExpression(a)) return expression(code, {a});
    const Number x = node(a).number;
    constexpr double kTolerance = 1e-6;
    switch (code) {
      case op::kAbs:
        return number(x.isInteger() ? Number::ofInt(x.i < 0 ? -x.i : x.i) : Number::ofDouble(std::fabs(x.d)));
      case op::kCeil:
        // An integer passes through as the same node, so its tag survives as well: ceil(true)
        // stays a boolean. For doubles the tolerance is subtracted first, which makes
        // ceil(3.0000005) equal 3.
        return x.isInteger() ? a
                             : number(Number::ofInt(static_cast<std::int64_t>(std::ceil(x.d - kTolerance))));
      case op::kFloor:
        return x.isInteger() ? a
                             : number(Number::ofInt(static_cast<std::int64_t>(std::floor(x.d + kTolerance))));
      case op::kRound:
        // Halves go up, also below zero: round(2.5) is 3 and round(-0.5) is 0.
        return x.isInteger()
                   ? a
                   : number(Number::ofInt(static_cast<std::int64_t>(std::floor(x.d + 0.5 + kTolerance))));
      case op::kNot: return number(Number::ofBool(x.i == 0));
      default: return number(Number::ofDouble(mathFunction(code, x.real())));
    }
  }

  static double mathFunction(int code, double x) {
    switch (code) {
      case op::kSqrt: return std::sqrt(x);
      case op::kLog: return std::log(x);
      case op::kExp: return std::exp(x);
      case op::kCos: return std::cos(x);
      case op::kSin: return std::sin(x);
      default: return std::tan(x);
    }
  }

  E iifCall(Want w, int d) {
    const E c = gen(Want::Bool, d);
    const E a = gen(w, d);
    const E b = gen(w, d);
    int result = 0;
    if (isExpression(c.node)) {
      result = expression(op::kIf, {c.node, a.node, b.node});
    } else {
      // A constant condition selects a branch at once and no if expression is made. Both branches
      // have still been generated and written to the text.
      result = node(c.node).number.i == 1 ? a.node : b.node;
    }
    return {call("iif", {c, a, b}), result};
  }

  // f[j in a..b](body): the body is evaluated once per value of j, an
  // integer, and the values are the arguments of one call of f. The body
  // reads a map at j, multiplies an expression by j (0 * x is 0), or, for
  // the logical functions, compares an expression with j.
  E variadicCall(Want w, int d) {
    const Aggregate& f = aggregateFor(w);
    // A running number keeps iterator names distinct when such forms are nested.
    const std::string j = "j" + std::to_string(iterators_++);
    std::vector<MapSpec*> fitting;
    for (MapSpec& m : maps_) {
      const bool fitsCategory =
          w == Want::Number || m.category == w || (w == Want::Integral && m.category == Want::Bool);
      if (m.rows.empty() && fitsCategory) fitting.push_back(&m);
    }
    std::vector<E> args;
    std::string range;
    std::string body;
    if (!fitting.empty() && chance(35)) {
      const MapSpec& map = *fitting[below(static_cast<int>(fitting.size()))];
      range = "0..." + std::to_string(map.values.size());
      body = map.name + "[" + j + "]";
      // The arguments are the map's values in key order, as if they had been listed in the call.
      for (const int v : map.values) args.push_back({"", v});
    } else {
      const bool extremum = f.code == op::kMin || f.code == op::kMax;
      const int a = below(4) - 1;
      // For most functions the end runs from a - 1 to a + 2, so the range may be empty. For min
      // and max it runs from a to a + 3 and yields at least one value.
      const int b = a + below(4) - (extremum ? 0 : 1);  // an empty range only where no argument is allowed
      range = std::to_string(a) + ".." + operand({std::to_string(b), 0});
      // Generated once and shared by all the arguments: the body is one piece of text, so each
      // value of j refers to the same expression.
      const E x = expressionOf(w == Want::Bool ? Want::Number : w, d);
      body = w == Want::Bool ? "(" + x.text + " > " + j + ")" : "(" + j + " * " + x.text + ")";
      // `..` includes its end. For 0..2 and x1 the arguments are the integer 0, prod(1, x1) and
      // prod(2, x1); multiplying by 1 is not simplified.
      for (int v = a; v <= b; ++v) {
        const int value = number(Number::ofInt(v));
        args.push_back(
            {"", w == Want::Bool ? compare(op::kGt, x.node, value) : arithmetic(op::kProd, value, x.node)});
      }
    }
    const int result = w == Want::Bool ? logical(f.code, args) : aggregate(f.code, args);
    return {std::string(f.name) + "[" + j + " in " + range + "](" + body + ")", result};
  }

  E countCall() {
    if (maps_.empty()) return literal(Want::Integral);
    const MapSpec& map = maps_[below(static_cast<int>(maps_.size()))];
    // The count of a map of maps is its number of rows, not of elements.
    const std::size_t size = map.rows.empty() ? map.values.size() : map.rows.size();
    return {"count(" + map.name + ")", number(Number::ofInt(static_cast<std::int64_t>(size)))};
  }

  // --- operators ---

  // An operand of the operator forms that is an expression.
  E expressionOf(Want w, int d) {
    for (int attempt = 0; attempt < 12; ++attempt) {
      const E e = gen(w, d);
      if (isExpression(e.node)) return e;
    }
    return decisionLeaf(w);
  }

  E compareOperator(int d) {
    static const char* const kSymbols[] = {" == ", " != ", " >= ", " <= ", " > ", " < "};
    const int k = below(6);
    E a = gen(Want::Number, d);
    E b = gen(Want::Number, d);
    if (!isExpression(a.node) && !isExpression(b.node)) a = expressionOf(Want::Number, d);
    return {"(" + operand(a) + kSymbols[k] + operand(b) + ")", compare(kComparisonCodes[k], a.node, b.node)};
  }

  // No parentheses are needed around the operand: boolean expressions are written as names, calls,
  // index accesses, parenthesised forms or further negations.
  E notOperator(int d) {
    const E a = expressionOf(Want::Bool, d);
    return {"!" + a.text, expression(op::kNot, {a.node})};
  }

  // && and || with an expression on the left: a constant on the right is an
  // identity or absorbs the expression.
  E logicalOperator(int d) {
    const bool isAnd = chance(50);
    const E a = expressionOf(Want::Bool, d);
    const E b = gen(Want::Bool, d);
    int result = 0;
    if (isExpression(b.node)) {
      result = expression(isAnd ? op::kAnd : op::kOr, {a.node, b.node});
    } else {
      const bool one = node(b.node).number.i == 1;
      // Reads as: 1 is the identity of && and 0 that of ||, leaving the expression; the other
      // constant absorbs it. In that case the result is b's own node, with its tag.
      result = isAnd == one ? a.node : b.node;
    }
    return {"(" + a.text + (isAnd ? " && " : " || ") + operand(b) + ")", result};
  }

  E ternary(Want w, int d) {
    // The condition must be an expression here, so an if expression results even when both
    // branches are constants.
    const E c = expressionOf(Want::Bool, d);
    const E a = gen(w, d);
    const E b = gen(w, d);
    return {"(" + c.text + " ? " + operand(a) + " : " + operand(b) + ")",
            expression(op::kIf, {c.node, a.node, b.node})};
  }

  E arithmeticOperator(Want w, int d) {
    const int k = below(5);
    if (k == 4) {
      const E a = expressionOf(w, d);
      // Parentheses keep two minus signs from meeting when the operand's text begins with one.
      const std::string text = a.text[0] == '-' ? "-(" + a.text + ")" : "-" + a.text;
      // Negation has no operator of its own: it is a product with -1 as first operand.
      return {text, expression(op::kProd, {number(Number::ofInt(-1)), a.node})};
    }
    // +, -, *, then % for integers and / for numbers.
    const int code = k == 0                ? op::kSum
                     : k == 1              ? op::kSub
                     : k == 2              ? op::kProd
                     : w == Want::Integral ? op::kMod
                                           : op::kDiv;
    static const char* const kFunctions[] = {"sum", "sub", "prod", "mod", "div"};
    const char* function = kFunctions[code == op::kSum    ? 0
                                      : code == op::kSub  ? 1
                                      : code == op::kProd ? 2
                                      : code == op::kMod  ? 3
                                                          : 4];
    E a = gen(w, d);
    E b = gen(w, d);
    const auto isBoolean = [&](const E& e) {
      return !isExpression(e.node) && node(e.node).number.tag == Kind::Bool;
    };
    if ((!isExpression(a.node) && !isExpression(b.node)) || isBoolean(a) || isBoolean(b)) {
      // Two numbers (or a boolean literal) take the function form.
      while (code == op::kMod && !isExpression(b.node) && node(b.node).number.i == 0) b = gen(w, d);
      const std::vector<E> args = {a, b};
      // sum and prod go through the variadic fold, which collects constants at the front, while
      // the other three use the binary rules.
      return {call(function, args),
              code == op::kSum || code == op::kProd ? aggregate(code, args) : binary(code, a.node, b.node)};
    }
    static const char* const kSymbols[] = {" + ", " - ", " * ", " % ", " / "};
    const char* symbol = kSymbols[code == op::kSum    ? 0
                                  : code == op::kSub  ? 1
                                  : code == op::kProd ? 2
                                  : code == op::kMod  ? 3
                                                      : 4];
    const std::string text = "(" + operand(a) + symbol + operand(b) + ")";
    // At least one operand is an expression at this point. Unlike in the function form, a constant
    // zero on the right of % is kept and gives an expression whose value is undefined.
    return {text, arithmetic(code, a.node, b.node)};
  }

  // The identities of the operator forms, then the expression.
  int arithmetic(int code, int a, int b) {
    // Called with at least one expression. `other` is the operand opposite to it, and its number
    // means something only if `constant` holds.
    const bool left = isExpression(a);
    const int other = left ? b : a;
    const bool constant = !isExpression(other);
    const Number& y = node(other).number;
    switch (code) {
      case op::kSum:
        // Zero vanishes on either side of +, and a double 0.0 does too, so x1 + 0.0 stays the
        // integer expression x1.
        if (constant && y.equals(0.0)) return left ? a : b;
        break;
      case op::kSub:
        // Needs the constant on the right: x1 - 0 is x1, but 0 - x1 remains a subtraction.
        if (left && constant && y.equals(0.0)) return a;
        break;
      case op::kProd:
        // Returns the zero itself with its tag, so x1 * 0.0 gives the double 0 and x1 * 0 the
        // integer 0.
        if (constant && y.equals(0.0)) return other;
        break;
      case op::kDiv:
        if (left && constant && y.equals(1.0)) return a;
        break;
      default:  // mod
        // Requires an integer 1: x1 % 1 is the number 0, not an expression.
        if (left && constant && y.isIntegerValue(1)) return number(Number::ofInt(0));
        break;
    }
    return expression(code, {a, b});
  }

  // --- maps, arrays, lambdas ---

  // An integer expression used as an index or a range bound.
  E indexExpression(int d) {
    const int roll = below(100);
    if (roll < 20) {
      // Takes the first integral argument from the outside inwards, so of two nested integral
      // arguments the outer one is used.
      for (const Scope& s : scopes_) {
        if (integral(node(s.node).type)) return {s.name, s.node};
      }
    }
    if (roll < 40 && d > 0) {
      const E x = decisionLeaf(Want::Integral);
      // Offsets from -2 to 2. Zero is passed over because x + 0 would fold to x and the node built
      // here would not match. Such indices may well leave the array, which is how undefined
      // accesses arise.
      const std::int64_t c = below(5) - 2;
      if (c != 0)
        return {"(" + x.text + " + " + operand({std::to_string(c), 0}) + ")",
                expression(op::kSum, {x.node, number(Number::ofInt(c))})};
    }
    return decisionLeaf(Want::Integral);
  }

  int arrayNode(std::vector<int> elements) {
    Node n;
    n.kind = NodeKind::Array;
    n.operands = std::move(elements);
    // One element of a wider type widens the whole array: {true, 2} is Int and {true, 2, 0.5} is
    // Double. Elements are converted when they are read.
    bool allBool = true;
    bool allIntegral = true;
    for (const int e : n.operands) {
      allBool = allBool && modelType(e) == Kind::Bool;
      allIntegral = allIntegral && integral(modelType(e));
    }
    n.type = allBool ? Kind::Bool : allIntegral ? Kind::Int : Kind::Double;
    return add(n);
  }

  E mapAccess(Want w, int d) {
    std::vector<MapSpec*> fitting;
    for (MapSpec& m : maps_) {
      if (w == Want::Number || m.category == w || (w == Want::Integral && m.category == Want::Bool)) {
        fitting.push_back(&m);
      }
    }
    if (fitting.empty()) return arrayAt(w, d);
    // The reference stays valid while nodes are added, because the list of maps no longer grows
    // once the declarations are done.
    MapSpec& map = *fitting[below(static_cast<int>(fitting.size()))];
    if (!map.rows.empty()) return nestedMapAccess(map, d);
    const bool atForm = chance(50);
    if (chance(40)) {
      const int key = below(static_cast<int>(map.values.size()));
      const std::string text = atForm ? "at(" + map.name + ", " + std::to_string(key) + ")"
                                      : map.name + "[" + std::to_string(key) + "]";
      // A constant key is resolved by the modeler, so the element itself results, number or
      // decision, and no array is created.
      return {text, map.values[static_cast<std::size_t>(key)]};
    }
    const E index = indexExpression(d);
    // One array node per map, reused by later accesses with an expression as index.
    if (map.array < 0) map.array = arrayNode(map.values);
    const std::string text =
        atForm ? "at(" + map.name + ", " + index.text + ")" : map.name + "[" + index.text + "]";
    return {text, expression(op::kAt, {map.array, index.node})};
  }

  // m[i][j] over a map of maps: with two constant keys the element itself;
  // with a constant first key the row (a map) indexed by an expression;
  // otherwise one at expression with both indices (m[x] is a temporary at
  // expression that the second index extends).
  E nestedMapAccess(MapSpec& map, int d) {
    // The row arrays must exist before the outer array, whose operands they are; its type is the
    // widest among the rows.
    if (map.array < 0) {
      for (const std::vector<int>& row : map.rows) map.rowArrays.push_back(arrayNode(row));
      map.array = arrayNode(map.rowArrays);
    }
    // 15% two constant keys, 25% a constant row, 15% a constant column, 25% two bracketed
    // expressions and 20% the at() call with both.
    const int roll = below(100);
    const int row = below(static_cast<int>(map.rows.size()));
    const std::string rowText = std::to_string(row);
    const auto& values = map.rows[static_cast<std::size_t>(row)];
    if (roll < 15) {
      const int column = below(static_cast<int>(values.size()));
      return {map.name + "[" + rowText + "][" + std::to_string(column) + "]",
              values[static_cast<std::size_t>(column)]};
    }
    const E j = indexExpression(d);
    if (roll < 40) {
      return {map.name + "[" + rowText + "][" + j.text + "]",
              expression(op::kAt, {map.rowArrays[static_cast<std::size_t>(row)], j.node})};
    }
    const E i = indexExpression(d);
    if (roll < 55) {
      // Chosen from 0 to 3 without regard to row lengths, since the row is known only at
      // evaluation; a column past the end of the selected row is undefined.
      const int column = below(4);
      return {map.name + "[" + i.text + "][" + std::to_string(column) + "]",
              expression(op::kAt, {map.array, i.node, number(Number::ofInt(column))})};
    }
    const std::string text = roll < 80 ? map.name + "[" + i.text + "][" + j.text + "]"
                                       : "at(" + map.name + ", " + i.text + ", " + j.text + ")";
    return {text, expression(op::kAt, {map.array, i.node, j.node})};
  }

  // count, start, end and length of a range, or the count of an array (an
  // integer); the presence of a range (a boolean).
  E rangeQuery(Want w, int d) {
    if (w == Want::Bool) {
      const auto [text, range] = rangeIterable(d);
      return {"presence(" + text + ")", expression(op::kPresence, {range})};
    }
    static const char* const kNames[] = {"count", "start", "end", "length"};
    static const int kCodes[] = {op::kCount, op::kStart, op::kEnd, op::kLength};
    const int k = below(5);
    if (k == 4) {
      const auto [text, array] = arrayCall(Want::Number);
      return {"count(" + text + ")", expression(op::kCount, {array})};
    }
    const auto [text, range] = rangeIterable(d);
    return {std::string(kNames[k]) + "(" + text + ")", expression(kCodes[k], {range})};
  }

  // array(...) of 1 to 4 elements of `w`; `w` Bool gives a bool array.
  std::pair<std::string, int> arrayCall(Want w) {
    std::vector<E> elements;
    const int count = 1 + below(4);
    // Depth 0 or 1 keeps elements simple, whatever depth the surrounding expression has left.
    for (int j = 0; j < count; ++j) elements.push_back(gen(w, below(2)));
    std::vector<int> nodes;
    for (const E& e : elements) nodes.push_back(e.node);
    return {call("array", elements), arrayNode(nodes)};
  }

  E arrayAt(Want w, int d) {
    const auto [text, array] = arrayCall(w);
    const E index = indexExpression(d);
    const std::string access =
        chance(50) ? "at(" + text + ", " + index.text + ")" : text + "[" + index.text + "]";
    return {access, expression(op::kAt, {array, index.node})};
  }

  struct Aggregate {
    const char* name;
    int code;
  };

  const Aggregate& aggregateFor(Want w) {
    // sum is listed twice in the arithmetic table to make it twice as likely as the others.
    static const Aggregate kLogical[] = {{"and", op::kAnd}, {"or", op::kOr}, {"xor", op::kXor}};
    static const Aggregate kArithmetic[] = {
        {"sum", op::kSum}, {"sum", op::kSum}, {"prod", op::kProd}, {"min", op::kMin}, {"max", op::kMax}};
    return w == Want::Bool ? oneOf(kLogical) : oneOf(kArithmetic);
  }

  // sum(array(...)) and the like: an aggregate over an array's elements.
  E elements(Want w, int d) {
    (void)d;
    const Aggregate& f = aggregateFor(w);
    const auto [text, array] = arrayCall(w);
    // Built by hand instead of through aggregate(): an array operand is an expression even if its
    // elements are constants, so nothing folds.
    Node n;
    n.kind = NodeKind::Operator;
    n.code = f.code;
    n.operands = {array};
    n.type = w == Want::Bool ? Kind::Bool : integral(node(array).type) ? Kind::Int : Kind::Double;
    return {std::string(f.name) + "(" + text + ")", add(n)};
  }

  int rangeNode(int start, int end) {
    Node n;
    n.kind = NodeKind::Range;
    n.operands = {start, end};
    return add(n);
  }

  // The iterable of a lambda form: a constant range, a range with an
  // expression bound, or an array expression; `argument` receives the type
  // of the values it yields.
  std::pair<std::string, int> iterable(int d, Kind& argument) {
    argument = Kind::Int;
    if (chance(75)) return rangeIterable(d);
    const auto result = arrayCall(chance(50) ? Want::Integral : Want::Number);
    argument = node(result.second).type;
    return result;
  }

  // A range of the language (void ones become range(1, 0)), or a range with
  // an expression bound.
  std::pair<std::string, int> rangeIterable(int d) {
    if (chance(60)) {
      // The start lies in -2 to 3 and the stated end between 2 below it and 5 above it, so empty
      // and reversed ranges occur.
      const std::int64_t a = below(6) - 2;
      const std::int64_t b = a + below(8) - 2;
      const bool inclusive = chance(50);
      const std::int64_t end = inclusive ? b + 1 : b;
      // 2..0 has the exclusive end 1, below its start, and becomes range(1, 0). 2..1 has the end 2
      // and stays the empty range from 2 to 2.
      const int range = end < a ? rangeNode(number(Number::ofInt(1)), number(Number::ofInt(0)))
                                : rangeNode(number(Number::ofInt(a)), number(Number::ofInt(end)));
      return {std::to_string(a) + (inclusive ? ".." : "...") + operand({std::to_string(b), 0}), range};
    }
    const E x = indexExpression(d);
    const std::int64_t c = below(6) - 2;
    const std::string cText = operand({std::to_string(c), 0});
    const bool inclusive = chance(50);
    if (chance(50)) {  // the constant first: the end is sum(1, x) for an inclusive range
      const int end = inclusive ? expression(op::kSum, {number(Number::ofInt(1)), x.node}) : x.node;
      return {cText + (inclusive ? ".." : "...") + x.text, rangeNode(number(Number::ofInt(c)), end)};
    }
    // With the expression first, the end is a constant and the 1 of an inclusive range is folded
    // into it: x1..3 ends at 4.
    const int end = number(Number::ofInt(inclusive ? c + 1 : c));
    return {x.text + (inclusive ? ".." : "...") + cText, rangeNode(x.node, end)};
  }

  E lambda(Want w, int d) {
    const Aggregate& f = aggregateFor(w);
    Kind argumentType = Kind::Int;
    const auto [iterableText, iterableNode] = iterable(d, argumentType);
    Node argument;
    argument.kind = NodeKind::Argument;
    // A fresh slot per lambda, so nested lambdas do not overwrite each other's argument during
    // evaluation. The slot also gives the argument its name.
    argument.slot = m_.argumentSlots++;
    argument.type = argumentType;
    const std::string name = "i" + std::to_string(argument.slot);
    // Entered after the iterable has been generated, so the iterable cannot use the argument, and
    // removed right after the body, so no later expression can.
    scopes_.push_back({name, add(argument)});
    const E body = gen(w, d);
    scopes_.pop_back();
    Node n;
    n.kind = NodeKind::Lambda;
    n.code = f.code;
    n.slot = argument.slot;
    n.operands = {iterableNode, body.node};
    // A boolean body widens to Int under sum, prod, min and max and stays Bool under the logical
    // functions.
    n.type = w == Want::Bool ? Kind::Bool : integral(modelType(body.node)) ? Kind::Int : Kind::Double;
    return {std::string(f.name) + "(" + iterableText + ", " + name + " => " + body.text + ")", add(n)};
  }

  std::mt19937_64 rng_;
  std::mt19937_64 limitRng_;
  std::ostringstream out_;
  GeneratedModel m_;
  // Node of each decision, by decision number.
  std::vector<int> decisionNodes_;
  std::vector<MapSpec> maps_;
  std::vector<Scope> scopes_;
  int iterators_ = 0;
};

// --- direct evaluation ---

// The value of a tree under decision values. `unsure`: this evaluation
// cannot decide the value (see the file comment).
struct Outcome {
  // `i` holds Bool and Int values and `d` holds Double ones. When `unsure` is set the value is a
  // placeholder and must not be compared.
  Kind type = Kind::Int;
  bool undefined = false;
  bool unsure = false;
  std::int64_t i = 0;
  double d = 0;

  // An undefined integer becomes NaN here, so undefinedness carries through real arithmetic
  // without separate checks.
  double real() const { return type == Kind::Double ? d : undefined ? kNaN : static_cast<double>(i); }
};

Outcome undefinedOf(Kind type) {
  Outcome o;
  o.type = type;
  o.undefined = true;
  o.d = kNaN;
  return o;
}

// NaN is how a real value is undefined; an infinity is a defined value, such as the result of 1 /
// 0.
Outcome realOutcome(double v) {
  Outcome o;
  o.type = Kind::Double;
  o.d = v;
  o.undefined = std::isnan(v);
  return o;
}

// An integer result; one beyond the exactly representable range is left
// undecided (the evaluator saturates where plain arithmetic would not).
Outcome integerOutcome(__int128 v, Kind type = Kind::Int) {
  Outcome o;
  o.type = type;
  constexpr __int128 kLimit = __int128{1} << 53;
  // The limit of 2^53 is the range in which integers convert to double and back unchanged. 2^53
  // itself is accepted and one more is undecided.
  o.unsure = v > kLimit || v < -kLimit;
  o.i = o.unsure ? 0 : static_cast<std::int64_t>(v);
  return o;
}

std::string outcomeText(const Outcome& o) {
  if (o.undefined) return std::string("undefined ") + kindName(o.type);
  std::ostringstream s;
  s.precision(17);
  if (o.type == Kind::Double) {
    s << "double " << o.d;
  } else {
    s << kindName(o.type) << " " << o.i;
  }
  return s.str();
}

// Evaluates by recursion without a cache, because a node under a lambda has another value for each
// argument value. It keeps a reference to the generated model, which must outlive it.
class TreeEvaluator {
public:
  TreeEvaluator(const GeneratedModel& model, std::vector<Outcome> decisions)
      : m_(model),
        decisions_(std::move(decisions)),
        arguments_(static_cast<std::size_t>(model.argumentSlots)) {
    // Tolerant comparisons may be widened by the largest constant of a sum
    // operand: values closer than this band are not decided here.
    band_ = 1e-5 * std::max(100.0, model.largestConstant);
  }

  Outcome value(int id) {
    const Node& n = m_.nodes[static_cast<std::size_t>(id)];
    switch (n.kind) {
      case NodeKind::Number:
      case NodeKind::Linked:
        return n.number.isInteger() ? integerOutcome(n.number.i, constantType(n.number))
                                    : realOutcome(n.number.d);
      case NodeKind::Decision: return decisions_[static_cast<std::size_t>(n.slot)];
      // Set by lambdaValue() just before it evaluates the body.
      case NodeKind::Argument: return arguments_[static_cast<std::size_t>(n.slot)];
      case NodeKind::Lambda: return lambdaValue(n);
      default: return operatorValue(n);
    }
  }

private:
  const Node& node(int id) const { return m_.nodes[static_cast<std::size_t>(id)]; }

  static Outcome convert(Outcome o, Kind to) {
    // An integral value is turned into a double through real(), so undefined becomes NaN;
    // otherwise the type label alone changes. Callers convert towards an equal or wider type, as a
    // double is not rounded here.
    if (to == Kind::Double && o.type != Kind::Double) {
      Outcome r = realOutcome(o.real());
      r.unsure = o.unsure;
      return r;
    }
    o.type = to;
    return o;
  }

  std::vector<Outcome> arrayValues(const Node& array) {
    std::vector<Outcome> values;
    for (const int e : array.operands) values.push_back(convert(value(e), array.type));
    return values;
  }

  Outcome operatorValue(const Node& n) {
    // if and at come first because they evaluate only the operand they select. Evaluating the
    // others would let an unused undefined or undecided value spoil the result.
    if (n.code == op::kIf) return ifValue(n);
    if (n.code == op::kAt) return atValue(n);
    if (n.code == op::kCount || n.code == op::kStart || n.code == op::kEnd || n.code == op::kLength ||
        n.code == op::kPresence) {
      return rangeQueryValue(n);
    }
    std::vector<Outcome> in;
    // A single array operand stands for its elements, so sum(array(a, b)) is computed like sum(a,
    // b), after conversion to the array's type.
    if (n.operands.size() == 1 && node(n.operands[0]).kind == NodeKind::Array) {
      in = arrayValues(node(n.operands[0]));
    } else {
      for (const int e : n.operands) in.push_back(value(e));
    }
    Outcome r = compute(n, in);
    // Doubt about one input makes the result doubtful even where that input might not matter, as
    // for and with a zero. This costs a few comparisons and avoids false failures.
    for (const Outcome& o : in) r.unsure = r.unsure || o.unsure;
    return r;
  }

  Outcome ifValue(const Node& n) {
    const Outcome c = value(n.operands[0]);
    if (c.undefined) {
      Outcome r = undefinedOf(n.type);
      r.unsure = c.unsure;
      return r;
    }
    // The untaken branch is not looked at: an undefined value in it does not make the result
    // undefined.
    Outcome r = convert(value(n.operands[c.i == 1 ? 1 : 2]), n.type);
    r.unsure = r.unsure || c.unsure;
    return r;
  }

  // One index per dimension: each selects an operand of the array reached.
  Outcome atValue(const Node& n) {
    int current = n.operands[0];
    bool unsure = false;
    for (std::size_t j = 1; j < n.operands.size(); ++j) {
      const Node& array = node(current);
      const Outcome k = value(n.operands[j]);
      unsure = unsure || k.unsure;
      // Negative, too large and undefined indices all give an undefined value of the access's
      // type. An undecided index reads as 0, but the result is marked undecided.
      if (k.undefined || k.i < 0 || k.i >= static_cast<std::int64_t>(array.operands.size())) {
        Outcome r = undefinedOf(n.type);
        r.unsure = unsure;
        return r;
      }
      current = array.operands[static_cast<std::size_t>(k.i)];
    }
    Outcome r = convert(value(current), n.type);
    r.unsure = r.unsure || unsure;
    return r;
  }

  // count, start, end, length and presence of a range [start, end): absent
  // when end < start (then only count, 0, and presence, false, are
  // defined); count of an array.
  Outcome rangeQueryValue(const Node& n) {
    const Node& operand = node(n.operands[0]);
    // The elements are not evaluated: the count is defined even when one of them is undefined.
    if (operand.kind == NodeKind::Array)
      return integerOutcome(static_cast<std::int64_t>(operand.operands.size()));
    const Outcome start = value(operand.operands[0]);
    const Outcome end = value(operand.operands[1]);
    Outcome r;
    if (start.undefined || end.undefined) {
      r = undefinedOf(n.type);
    } else if (n.code == op::kCount) {
      r = integerOutcome(std::max<std::int64_t>(0, end.i - start.i));
    } else if (n.code == op::kPresence) {
      r = integerOutcome(end.i < start.i ? 0 : 1, Kind::Bool);
    } else if (end.i < start.i) {
      // Must follow the count and presence cases, which are defined for an absent range. For the
      // range from 3 to 1 the count is 0, the presence false, and start, end and length are
      // undefined.
      r = undefinedOf(n.type);
    } else {
      r = integerOutcome(n.code == op::kStart ? start.i : n.code == op::kEnd ? end.i : end.i - start.i);
    }
    r.unsure = r.unsure || start.unsure || end.unsure;
    return r;
  }

  Outcome lambdaValue(const Node& n) {
    const Node& iterable = node(n.operands[0]);
    std::vector<Outcome> points;
    bool unsure = false;
    if (iterable.kind == NodeKind::Range) {
      const Outcome start = value(iterable.operands[0]);
      const Outcome end = value(iterable.operands[1]);
      unsure = start.unsure || end.unsure;
      if (start.undefined || end.undefined) {
        Outcome r = undefinedOf(n.type);
        r.unsure = unsure;
        return r;
      }
      for (std::int64_t v = start.i; v < end.i; ++v) points.push_back(integerOutcome(v));
    } else {
      points = arrayValues(iterable);
    }
    std::vector<Outcome> bodies;
    for (const Outcome& p : points) {
      // The body is evaluated once per point with the argument's slot rewritten each time, in the
      // order of the iterable.
      arguments_[static_cast<std::size_t>(n.slot)] = p;
      bodies.push_back(value(n.operands[1]));
    }
    Outcome r;
    // Without points the result is the neutral value of the function: 1 for prod and and, 0 for
    // sum, or and xor. min and max have none and are undefined.
    if (bodies.empty()) {
      r = n.code == op::kMin || n.code == op::kMax ? undefinedOf(n.type)
          : n.code == op::kProd || n.code == op::kAnd
              ? (n.type == Kind::Double ? realOutcome(1.0) : integerOutcome(1, n.type))
              : (n.type == Kind::Double ? realOutcome(0.0) : integerOutcome(0, n.type));
    } else {
      // The body values take the place of operands, so lambdas follow the same rules as ordinary
      // calls.
      r = compute(n, bodies);
    }
    for (const Outcome& o : bodies) r.unsure = r.unsure || o.unsure;
    for (const Outcome& o : points) r.unsure = r.unsure || o.unsure;
    r.unsure = r.unsure || unsure;
    return r;
  }

  // Operator `n.code` over the values `in` (operands, elements or bodies),
  // giving n's type.
  Outcome compute(const Node& n, const std::vector<Outcome>& in) {
    const bool anyUndefined = std::any_of(in.begin(), in.end(), [](const Outcome& o) { return o.undefined; });
    switch (n.code) {
      case op::kSum:
      case op::kProd:
      case op::kMin:
      case op::kMax:
        // Real folds get undefined inputs as NaN and handle them themselves. An integer fold has
        // no such value, so one undefined input decides the result beforehand.
        return n.type == Kind::Double ? realFold(n.code, in)
               : anyUndefined         ? undefinedOf(n.type)
                                      : integerFold(n.code, in);
      case op::kAnd:
      case op::kOr:
      case op::kXor:
      case op::kNot: {
        // No short cut: and with a false and an undefined operand is undefined, not false.
        if (anyUndefined) return undefinedOf(Kind::Bool);
        std::int64_t ones = 0;
        for (const Outcome& o : in) ones += o.i;
        const auto count = static_cast<std::int64_t>(in.size());
        // The number of ones is enough for all four: and needs every value to be 1, or at least
        // one, xor an odd number, and not sees its single operand as 0.
        const bool r = n.code == op::kAnd   ? ones == count
                       : n.code == op::kOr  ? ones > 0
                       : n.code == op::kXor ? ones % 2 == 1
                                            : ones == 0;
        return integerOutcome(r ? 1 : 0, Kind::Bool);
      }
      case op::kEq:
      case op::kNeq:
      case op::kGeq:
      case op::kLeq:
      case op::kGt:
      case op::kLt: return comparison(n, in[0], in[1]);
      case op::kCeil:
      case op::kFloor:
      case op::kRound: return rounding(n.code, in[0]);
      default: break;
    }
    if (n.type != Kind::Double) {
      if (anyUndefined) return undefinedOf(n.type);
      const std::int64_t a = in[0].i;
      const std::int64_t b = in.size() > 1 ? in[1].i : 0;
      switch (n.code) {
        // Subtracting in 128 bits cannot overflow; integerOutcome() then decides whether the
        // result is still comparable.
        case op::kSub: return integerOutcome(__int128{a} - b);
        case op::kDist: return integerOutcome(a >= b ? __int128{a} - b : __int128{b} - a);
        case op::kMod: return b == 0 ? undefinedOf(Kind::Int) : integerOutcome(a % b);
        default: return integerOutcome(a < 0 ? -__int128{a} : __int128{a});  // abs
      }
    }
    // Mixed operands are computed as doubles, and undefined ones arrive as NaN, which these
    // functions pass on; pow is the exception handled at the end.
    const double a = in[0].real();
    const double b = in.size() > 1 ? in[1].real() : 0;
    switch (n.code) {
      case op::kSub: return realOutcome(a - b);
      case op::kDist: return realOutcome(std::fabs(b - a));
      case op::kDiv: return realOutcome(a / b);
      case op::kAbs: return realOutcome(a == 0 ? 0.0 : std::fabs(a));
      case op::kSqrt: return realOutcome(std::sqrt(a));
      case op::kLog: return realOutcome(std::log(a));
      case op::kExp: return realOutcome(std::exp(a));
      case op::kCos: return realOutcome(std::cos(a));
      case op::kSin: return realOutcome(std::sin(a));
      case op::kTan: return realOutcome(std::tan(a));
      default:  // pow: NaN contaminates, a square is a product
        // std::pow returns 1 for an exponent of 0 or a base of 1 even if the other argument is
        // NaN, which would turn an undefined operand into a defined result.
        if (std::isnan(a) || std::isnan(b)) return realOutcome(kNaN);
        return realOutcome(b == 2 ? a * a : std::pow(a, b));
    }
  }

  static Outcome integerFold(int code, const std::vector<Outcome>& in) {
    __int128 acc = code == op::kProd ? 1 : 0;
    bool unsure = false;
    for (std::size_t j = 0; j < in.size(); ++j) {
      const std::int64_t v = in[j].i;
      if (code == op::kSum) {
        acc += v;
      } else if (code == op::kProd) {
        acc *= v;
      } else if (j == 0) {
        // min and max start from their first value, so no artificial limit can slip into the
        // result; the input is not empty for them.
        acc = v;
      } else {
        acc = code == op::kMin ? std::min<__int128>(acc, v) : std::max<__int128>(acc, v);
      }
      constexpr __int128 kLimit = __int128{1} << 60;
      // Checked after each step: an accumulator of at most 2^60 times an input of at most 2^53
      // still fits in 128 bits. Past the limit it restarts at 0, and the result is marked
      // undecided.
      if (acc > kLimit || acc < -kLimit) {
        unsure = true;
        acc = 0;
      }
    }
    Outcome r = integerOutcome(acc);
    r.unsure = r.unsure || unsure;
    return r;
  }

  static Outcome realFold(int code, const std::vector<Outcome>& in) {
    long double sum = 0;
    double acc = code == op::kProd ? 1.0 : code == op::kMin ? HUGE_VAL : code == op::kMax ? -HUGE_VAL : 0.0;
    double largest = 0;
    for (const Outcome& o : in) {
      const double v = o.real();
      largest = std::max(largest, std::fabs(v));
      if (code == op::kSum) {
        // Adding in long double reduces the effect of the order of terms, since the model may add
        // them in another one.
        sum += v;
      } else if (code == op::kProd) {
        acc *= v;
      } else if (std::isnan(acc) || std::isnan(v)) {
        // NaN is carried explicitly, as the result of std::min and std::max with NaN depends on
        // the order of their arguments.
        acc = kNaN;
      } else {
        acc = code == op::kMin ? std::min(acc, v) : std::max(acc, v);
      }
    }
    if (code != op::kSum) return realOutcome(acc);
    // For 1e7, -1e7 and 0.5 the sum is 0.5 and the largest term is 100 times the allowed 1e5, so
    // the value is left undecided.
    Outcome r = realOutcome(static_cast<double>(sum));
    // Terms far larger than their sum: the order of additions decides.
    r.unsure = std::isfinite(largest) && largest > 1e5 * std::max(1.0, std::fabs(r.d));
    return r;
  }

  Outcome comparison(const Node& n, const Outcome& x, const Outcome& y) {
    const Node& left = node(n.operands[0]);
    const Node& right = node(n.operands[1]);
    const auto typeOf = [](const Node& e) {
      return e.kind == NodeKind::Number ? constantType(e.number) : e.type;
    };
    if (x.undefined || y.undefined) return undefinedOf(Kind::Bool);
    // Goes by the operands' types in the model, not by the values: two integral operands are
    // compared exactly, while one Double operand brings in the tolerance even for whole numbers.
    if (integral(typeOf(left)) && integral(typeOf(right))) {
      bool r = false;
      switch (n.code) {
        case op::kEq: r = x.i == y.i; break;
        case op::kNeq: r = x.i != y.i; break;
        case op::kGeq: r = x.i >= y.i; break;
        case op::kLeq: r = x.i <= y.i; break;
        case op::kGt: r = x.i > y.i; break;
        default: r = x.i < y.i; break;
      }
      return integerOutcome(r ? 1 : 0, Kind::Bool);
    }
    const double a = x.real();
    const double b = y.real();
    // near: within the tolerance; decided unless the difference lies in the
    // band where a sum's constant could widen the tolerance or the two
    // evaluations could round apart.
    bool near = a == b;
    bool decided = true;
    if (!near) {
      // Relative for large values and absolute below 1. An infinity against a finite number gives
      // NaN, which counts as decided and not near.
      const double relative = std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
      near = relative <= 1e-9;
      decided = std::isnan(relative) || relative <= 1e-9 || relative > band_;
    }
    const auto result = [&](bool isNear) {
      switch (n.code) {
        case op::kEq: return isNear;
        case op::kNeq: return !isNear;
        case op::kGeq: return a >= b || isNear;
        case op::kLeq: return a <= b || isNear;
        case op::kGt: return a > b && !isNear;
        default: return a < b && !isNear;
      }
    };
    Outcome r = integerOutcome(result(near) ? 1 : 0, Kind::Bool);
    // A difference inside the band matters only if it changes the answer. For 1 and 1.0001, eq
    // could go either way and is undecided, whereas leq is true in both cases and is compared.
    r.unsure = !decided && result(true) != result(false);
    return r;
  }

  static Outcome rounding(int code, const Outcome& x) {
    if (x.undefined) return undefinedOf(Kind::Int);
    // Integral values need no rounding and keep their doubt; a boolean becomes an Int.
    if (x.type != Kind::Double) return convert(x, Kind::Int);
    constexpr double kTolerance = 1e-6;
    const auto apply = [code](double v) {
      return code == op::kCeil    ? std::ceil(v - kTolerance)
             : code == op::kFloor ? std::floor(v + kTolerance)
                                  : std::floor(v + 0.5 + kTolerance);
    };
    const double r = apply(x.d);
    // Written as a negation so that NaN is caught together with infinities and huge values. The
    // bound lies just under 2^53, so what passes is exactly representable.
    if (!(std::fabs(r) < 9e15)) return undefinedOf(Kind::Int);
    const double delta = 1e-9 * std::max(1.0, std::fabs(x.d));
    Outcome o = integerOutcome(static_cast<std::int64_t>(r));
    // The rounding is repeated a hair below and above the value. At 2.999999 the floor gives 2 on
    // one side and 3 on the other, so a tiny rounding difference in the model could go either way.
    o.unsure = apply(x.d - delta) != apply(x.d + delta);
    return o;
  }

  const GeneratedModel& m_;
  std::vector<Outcome> decisions_;
  // Current argument values by slot, rewritten by lambdaValue() for each point.
  std::vector<Outcome> arguments_;
  // Overwritten by the constructor with 1e-5 times the largest constant, counted as at least 100:
  // never under 1e-3, and 2.5e-3 for a constant of 250.
  double band_ = 1e-3;
};

// --- running programs ---

struct Tally {
  int programs = 0;
  int numbers = 0;      // folded globals compared as modeler values
  int expressions = 0;  // expression globals compared through the solution
  int undefined = 0;    // of which undefined
  int undecided = 0;    // skipped: the direct evaluation cannot decide
};

ExprType exprTypeOf(Kind k) {
  return k == Kind::Bool ? ExprType::Bool : k == Kind::Int ? ExprType::Int : ExprType::Double;
}

std::string shownValue(const Value& v) {
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.isDouble()) return numberText(Number::ofDouble(v.asDouble()));
  return v.isNil() ? "nil" : "an object";
}

bool sameReal(double expected, double got) {
  // Accepts equal infinities, whose difference would be NaN and fail the test below.
  if (expected == got) return true;
  return std::fabs(expected - got) <= 1e-9 * std::max({1.0, std::fabs(expected), std::fabs(got)});
}

// A modeler under the optimizer customization with the module "vorlan";
// each program gets an optimizer of its own, active while it runs.
class ModelProgramRunner {
public:
  ModelProgramRunner() {
    // The machine has to be set up with the customization before the module can be asked for by
    // name.
    modeler_.setUpMachine(std::make_unique<VorlanCustomization>());
    vorlan_ = &static_cast<VorlanModule&>(modeler_.getBuiltinModule("vorlan"));
  }
  // Runs before the members are destroyed, so native resources are closed while the modeler still
  // exists.
  ~ModelProgramRunner() { modeler_.closeNativeResources(kOptimizerResourceKind); }

  // Runs `program` as module `name`, sets decision values drawn from
  // `values`, and compares every global; the mismatches, one per line.
  std::string check(const GeneratedModel& program, const std::string& name, std::mt19937_64& values,
                    Tally& tally) {
    const RefPtr<VVorlanOptimizer> optimizer(vorlan_->createOptimizer());
    // From here until the pop, the modeling statements of the program act on this optimizer.
    vorlan_->pushActiveOptimizer(*optimizer);
    std::string failures;
    // An exception is turned into a mismatch, so the pop and the close after it run in that case
    // too and the next program starts with its own optimizer.
    try {
      failures = runAndCompare(program, name, optimizer->handle().solver(), values, tally);
    } catch (const std::exception& e) {
      failures = std::string("raised: ") + e.what() + "\n";
    }
    vorlan_->popActiveOptimizer();
    optimizer->handle().close();
    return failures;
  }

private:
  std::string runAndCompare(const GeneratedModel& program, const std::string& name, BSolver& solver,
                            std::mt19937_64& values, Tally& tally) {
    solver.parameters().setInt("verbosity", 0);
    const RefPtr<VMemoryInputStream> stream(getIoModule(modeler_).newMemoryInputStream(
        program.source.data(), program.source.data() + program.source.size()));
    VModule& module = modeler_.loadModule(name, *stream, name + ".vnm");
    // Loading defines the function; running it declares the decisions and assigns the globals,
    // which can be read only afterwards.
    modeler_.eval(module, "model()");

    std::string failures;
    std::vector<std::int32_t> decisionIndex;
    for (std::size_t k = 0; k < program.decisions.size(); ++k) {
      decisionIndex.push_back(indexOf(global(module, "x" + std::to_string(k))));
      if (decisionIndex.back() < 0) failures += "x" + std::to_string(k) + " is not an expression\n";
    }
    std::vector<std::int32_t> globalIndex;
    for (const Global& g : program.globals) {
      const Value v = global(module, g.name);
      const Node& n = program.nodes[static_cast<std::size_t>(g.node)];
      // Recorded for numbers too, as -1, so that positions in this list match program.globals in
      // the second loop.
      globalIndex.push_back(indexOf(v));
      if (n.kind != NodeKind::Number) {
        if (globalIndex.back() < 0)
          failures += g.name + ": expected an expression, got " + shownValue(v) + "\n";
        continue;
      }
      ++tally.numbers;
      // The tag is checked before the value, so 1, true and 1.0 are three different results.
      const bool sameTag = n.number.tag == Kind::Bool  ? v.isBool()
                           : n.number.tag == Kind::Int ? v.isInt()
                                                       : v.isDouble();
      const bool same =
          sameTag && (n.number.isInteger() ? v.asInt() == n.number.i : sameReal(n.number.d, v.asDouble()));
      if (!same) failures += g.name + ": expected " + numberText(n.number) + ", got " + shownValue(v) + "\n";
    }
    // Stops before the model is closed: with a wrong kind of global, an index may be -1 and must
    // not be used on the solution.
    if (!failures.empty()) return failures;

    // The model is closed first and the decision values are then set on its best solution, from
    // which the expressions are read.
    apiCheckedClose(&solver);
    BSolution* solution = apiCheckedBestSolution(&solver);
    std::vector<Outcome> decisionValues;
    for (std::size_t k = 0; k < program.decisions.size(); ++k) {
      const DecisionSpec& d = program.decisions[k];
      const auto draw = [&values](std::int64_t n) {
        return static_cast<std::int64_t>(values() % static_cast<std::uint64_t>(n));
      };
      if (d.kind == Kind::Double) {
        // A multiple of 0.125 from the lower bound, with the upper bound included: a width of 1.5
        // gives 13 values. They are exact in binary, so both evaluations start from the same
        // number.
        const double v =
            d.dlo + 0.125 * static_cast<double>(draw(static_cast<std::int64_t>((d.dhi - d.dlo) / 0.125) + 1));
        apiCheckedSetSolutionDoubleValue(solution, decisionIndex[k], v);
        decisionValues.push_back(realOutcome(v));
      } else {
        // Both bounds can be drawn. A bool has the range 0 to 1 and needs no case of its own.
        const std::int64_t v = d.lo + draw(d.hi - d.lo + 1);
        apiCheckedSetSolutionIntValue(solution, decisionIndex[k], v);
        decisionValues.push_back(integerOutcome(v, d.kind));
      }
    }

    TreeEvaluator evaluator(program, decisionValues);
    const BModel& model = solver.model();
    for (std::size_t g = 0; g < program.globals.size(); ++g) {
      const Global& global = program.globals[g];
      const Node& n = program.nodes[static_cast<std::size_t>(global.node)];
      if (n.kind == NodeKind::Number) continue;
      const std::int32_t index = globalIndex[g];
      const Kind expectedType = n.kind == NodeKind::Linked ? constantType(n.number) : n.type;
      const auto gotType = model.type(static_cast<std::uint32_t>(index));
      // Checked before values are read, because the type decides which of the two value accessors
      // applies. It is checked for undecided globals too.
      if (gotType != exprTypeOf(expectedType)) {
        failures += global.name + ": expected an expression of type " + kindName(expectedType) +
                    ", got type " + std::to_string(static_cast<int>(gotType)) + "\n";
        continue;
      }
      const Outcome expected = evaluator.value(global.node);
      // Skipped, but counted, so the test can see whether too many comparisons are lost in this
      // way.
      if (expected.unsure) {
        ++tally.undecided;
        continue;
      }
      ++tally.expressions;
      const bool undefined = apiCheckedSolutionIsUndefined(solution, index);
      std::string got;
      // Undefinedness must agree before values count, and the value of an undefined expression is
      // not read at all.
      bool same = undefined == expected.undefined;
      if (undefined) {
        ++tally.undefined;
        got = "undefined";
      } else if (expectedType == Kind::Double) {
        const double v = apiCheckedSolutionDoubleValue(solution, index);
        got = numberText(Number::ofDouble(v));
        same = same && sameReal(expected.d, v);
      } else {
        const std::int64_t v = apiCheckedSolutionIntValue(solution, index);
        got = std::to_string(v);
        same = same && v == expected.i;
      }
      if (!same) failures += global.name + ": expected " + outcomeText(expected) + ", got " + got + "\n";
    }
    // Added to the report because these values depend on all earlier draws from the shared stream
    // and cannot be found again from the program's seed alone.
    if (!failures.empty()) {
      std::string set = "decision values:";
      for (std::size_t k = 0; k < decisionValues.size(); ++k) {
        set += " x" + std::to_string(k) + " = " + outcomeText(decisionValues[k]);
      }
      failures += set + "\n";
    }
    return failures;
  }

  Value global(VModule& module, const std::string& name) {
    std::uint32_t index = 0;
    // A global that does not exist reads as nil, which then shows up as an ordinary mismatch
    // rather than an error.
    if (!module.findGlobal(modeler_.intern(name), index)) return Value::nil();
    return module.global(index);
  }
  std::int32_t indexOf(const Value& v) const {
    const VNode* node = asNode(v, &vorlan_->vnClass(VnClass::Expression));
    // -1 stands for a value that is not an expression, which is how a global that folded
    // unexpectedly is noticed.
    return node != nullptr ? node->index() : -1;
  }

  VModeler modeler_;
  VorlanModule* vorlan_ = nullptr;  // kept by the modeler's registry
};

// Fixed seeds: every program runs, every folded global is the number its
// arguments give, and every expression evaluates in the closed model to the
// value of its tree under the decision values set.
TEST(ModelProgramOracleTest, GeneratedModelsEvaluateAsTheirTrees) {
  // The sanitizer build runs the machine many times slower.
  constexpr int kPrograms = kUnderAddressSanitizer ? 400 : 2000;
  // One modeler serves 200 programs, so leftovers of earlier programs are exercised as well; the
  // module names p0, p1 and so on keep them apart.
  constexpr int kProgramsPerModeler = 200;
  const ScopedPreprocessorFactory idle(
      [](BModel&) { return std::make_unique<solvetest::IdlePreprocessor>(); });
  std::unique_ptr<ModelProgramRunner> runner;
  std::mt19937_64 values(kSeed);
  Tally tally;
  int failures = 0;
  for (int i = 0; i < kPrograms && failures < 3; ++i) {
    // True for i = 0, which creates the first runner before it is used.
    if (i % kProgramsPerModeler == 0) runner = std::make_unique<ModelProgramRunner>();
    const std::uint64_t seed = kSeed + static_cast<std::uint64_t>(i);
    const GeneratedModel program = ModelGenerator(seed).generate();
    const std::string mismatches = runner->check(program, "p" + std::to_string(i), values, tally);
    ++tally.programs;
    if (!mismatches.empty()) {
      ++failures;
      ADD_FAILURE() << "program " << i << " (seed " << seed << "):\n"
                    << program.source << "--- mismatches:\n"
                    << mismatches;
      runner = std::make_unique<ModelProgramRunner>();  // a failed run may leave anything behind
    }
  }
  // After a failure the loop may have ended early, and the minimum counts below would add
  // misleading messages.
  if (failures > 0) return;
  // The comparisons must not be vacuous: most expressions are decided,
  // and folded numbers and undefined values both occur.
  EXPECT_GT(tally.expressions, 3 * kPrograms);
  // Fewer than 2% as many undecided values as compared ones. With 2000 programs the limits around
  // it ask for over 6000 expressions, 500 folded numbers and 40 undefined values.
  EXPECT_LT(tally.undecided * 50, tally.expressions) << tally.undecided << " undecided";
  EXPECT_GT(tally.numbers, kPrograms / 4);
  EXPECT_GT(tally.undefined, kPrograms / 50);
}

// Relies on each generator starting fresh from its seed. A failing program can then be produced
// again from the seed printed with it.
TEST(ModelProgramGeneratorTest, ASeedGivesOneProgram) {
  for (const std::uint64_t seed : {1u, 77u, 4096u}) {
    const GeneratedModel a = ModelGenerator(seed).generate();
    const GeneratedModel b = ModelGenerator(seed).generate();
    EXPECT_EQ(a.source, b.source);
    EXPECT_NE(a.source, ModelGenerator(seed + 1).generate().source);
  }
}

// Over a few hundred seeds, every form the oracle is meant to cover turns
// up in some program.
TEST(ModelProgramGeneratorTest, ProgramsCoverTheModelingForms) {
  // Fragments of the text exactly as the generator writes it, spaces included, so a change to its
  // spelling has to be repeated here.
  const char* const kForms[] = {
      "bool()", "int(", "float(",  "sum(",      "prod(",  "min(",   "max(",  "sub(",      "dist(",    "div(",
      "mod(",   "pow(", "abs(",    "ceil(",     "floor(", "round(", "sqrt(", "log(",      "exp(",     "cos(",
      "sin(",   "tan(", "eq(",     "neq(",      "geq(",   "leq(",   "gt(",   "lt(",       "not(",     "and(",
      "or(",    "xor(", "iif(",    "at(",       "count(", "array(", " + ",   " - ",       " * ",      " / ",
      " % ",    " == ", " != ",    " < ",       " <= ",   " > ",    " >= ",  " && ",      " || ",     " ? ",
      "!",      "-x",   "..",      "...",       " => ",   "m0 = {", "m0[",   "][",        "[j0 in ",  "= {{",
      "start(", "end(", "length(", "presence(", ")[",     " <- ",   " = ",   "maximize ", "minimize "};
  std::string all;
  // Only generates text and runs nothing. The seeds differ from those of the comparison test, so
  // this checks the generator's variety in general.
  for (std::uint64_t seed = 0; seed < 300; ++seed) all += ModelGenerator(seed).generate().source;
  for (const char* form : kForms) EXPECT_NE(all.find(form), std::string::npos) << form;
}

}  // namespace
}  // namespace vorlan
