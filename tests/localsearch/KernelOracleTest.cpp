// The whole-model oracle: random small models over every operator the
// kernel has a handler for (negation written as a product by -1), with
// constants that include both zeros, 1e-7, the double infinities and the
// integer infinities, built through the model layer, closed and
// converted; each kernel node's value at random
// decision values must equal the model evaluator's value of the expression
// it stands for, undefined values included. Once with the handlers driven
// rank by rank (initialisation, then moves of every decision), once in the
// search's own context through the commit engine's incremental
// evaluation, commits and rollbacks. Bit for bit, except where the
// converter legitimately computes in another form than the model
// (flattened or distributed double sums, double products of three or more
// factors, x / k as the coefficient 1 / k): those nodes agree within a few
// roundings of the magnitude of their terms. Sums, minima and maxima take
// -0 and +0 as one value (the kernel's sum starts from its folded
// constant, its weighted extremes see c * 0 as -0 for c < 0). A node whose
// operand already differs at that point is not held to the model's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/ModelTestSupport.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace kernel_oracle_test {

using testing_kernel::ConvertedModel;
using testing_kernel::initialiseInRankOrder;
using testing_kernel::reevaluateInRankOrder;

enum class Type : std::uint8_t { Bool, Int, Double };

// The generator's code for a negation, which the model writes as a product.
constexpr std::uint8_t kNeg = 0xFF;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string show(double x) {
  std::ostringstream os;
  os.precision(17);
  os << x;
  return os.str();
}

bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One expression of a random model, as the generator built it.
struct Entry {
  std::uint32_t expression;
  Type type;
  std::uint8_t code;                   // op::kConst for a constant
  std::vector<std::uint32_t> operands;  // positions in the entry list
  bool constantTerm = false;            // its terms bring a constant into an enclosing sum
  bool used = false;
  std::string text;
  bool rewritten = false;  // the converter computes it in another form (see rewrittenByConverter)
};

// A random model: decisions first, then operators over earlier entries
// and fresh constants. Every unused boolean becomes a constraint and every
// unused number an objective, so that the converter reaches everything.
class RandomModel {
public:
  explicit RandomModel(std::mt19937& rng) : rng_(rng) {
    for (int i = 0; i < 2; ++i) addDecision(Type::Bool);
    for (int i = 0; i < 3; ++i) addDecision(Type::Int);
    for (int i = 0; i < 2; ++i) addDecision(Type::Double);
    nbDecisions_ = entries_.size();
    const int count = 4 + static_cast<int>(rng_() % 12);
    for (int i = 0; i < count; ++i) addOperator();
    bool objective = false;
    for (Entry& e : entries_) {
      if (e.used || e.code == op::kConst || isDecision(e)) continue;
      if (e.type == Type::Bool) {
        m_.model.addConstraint(e.expression);
      } else {
        m_.model.addObjective(e.expression, ObjectiveDirection::Minimize);
        objective = true;
      }
    }
    if (!objective) m_.model.addObjective(entries_[2].expression, ObjectiveDirection::Minimize);
  }

  BModel& model() { return m_.model; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t nbDecisions() const { return nbDecisions_; }

  // The model, one expression a line.
  std::string text() const {
    std::string out;
    for (const Entry& e : entries_) {
      if (e.code != op::kConst) out += "  " + e.text + "\n";
    }
    return out;
  }

private:
  static bool isDecision(const Entry& e) {
    return e.code == op::kBool || e.code == op::kInt || e.code == op::kFloat;
  }

  std::string name(std::uint32_t position) const {
    const Entry& e = entries_[position];
    return e.code == op::kConst ? e.text : "e" + std::to_string(e.expression);
  }

  std::uint32_t push(Entry e) {
    entries_.push_back(std::move(e));
    return static_cast<std::uint32_t>(entries_.size() - 1);
  }

  void addDecision(Type type) {
    std::uint32_t e = 0;
    std::string text;
    if (type == Type::Bool) {
      e = m_.boolDecision();
      text = "bool()";
    } else if (type == Type::Int) {
      e = m_.intDecision(-6, 6);
      text = "int(-6, 6)";
    } else {
      e = m_.floatDecision(-3.0, 3.0);
      text = "float(-3, 3)";
    }
    const std::uint8_t code = type == Type::Bool ? op::kBool : type == Type::Int ? op::kInt : op::kFloat;
    push({e, type, code, {}, false, false, "e" + std::to_string(e) + " = " + text});
  }

  // Doubles include both zeros, a value within the rounding tolerance of
  // 0 and the two infinities, so that signed zeros, tolerances and
  // undefined results (inf - inf, 0 * inf, log(-inf)) come up. Integers
  // include the two integer infinities (INT64_MAX and -INT64_MAX).
  std::uint32_t constant(Type type) {
    static constexpr double kDoubles[] = {-2.5, -0.5, 0.0, -0.0, 1e-7, 0.25, 1.5, 3.0, kInfinity, -kInfinity};
    if (type == Type::Double) {
      const double x = kDoubles[rng_() % std::size(kDoubles)];
      return push({m_.real(x), Type::Double, op::kConst, {}, false, false, show(x)});
    }
    if (type == Type::Int && !foldedOperand_ && rng_() % 8 == 0) {
      // The integer infinities: integer arithmetic keeps them, double
      // contexts read them as +-2^63.
      const bool plus = rng_() % 2 == 0;
      const std::int64_t v = plus ? kIntPlusInfinity : -kIntPlusInfinity;
      return push({m_.integer(v), Type::Int, op::kConst, {}, false, false, plus ? "intinf" : "-intinf"});
    }
    const std::int64_t v = type == Type::Bool ? static_cast<std::int64_t>(rng_() % 2)
                                              : static_cast<std::int64_t>(rng_() % 9) - 4;
    return push({m_.integer(v), v == 0 || v == 1 ? Type::Bool : Type::Int, op::kConst, {}, false, false,
                 std::to_string(v)});
  }

  // A random earlier non-constant entry of one of the types, or a fresh
  // constant of the first type now and then.
  std::uint32_t pick(std::initializer_list<Type> types, bool allowConstant = true) {
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.code == op::kConst) continue;
      for (Type t : types) {
        if (e.type == t) candidates.push_back(i);
      }
    }
    if (candidates.empty() || (allowConstant && rng_() % 5 == 0)) return constant(*types.begin());
    return candidates[rng_() % candidates.size()];
  }

  std::uint32_t pickNumber(bool allowConstant = true) {
    return rng_() % 2 ? pick({Type::Int, Type::Double}, allowConstant) : pick({Type::Double, Type::Int}, allowConstant);
  }

  static Type widest(const std::vector<Type>& types) {
    for (Type t : types) {
      if (t == Type::Double) return Type::Double;
    }
    return Type::Int;
  }

  void addOperator() {
    // kNeg stands for prod(-1, x), the model's negation.
    static constexpr std::uint8_t kCodes[] = {
        op::kSum, op::kSub, op::kProd, op::kMax, op::kMin, op::kEq,  op::kNeq,  op::kGeq,  op::kLeq,
        op::kGt,  op::kLt,  op::kIf,   op::kNot, op::kAnd, op::kOr,  op::kXor, op::kAbs,  op::kDist, op::kDiv,
        op::kMod, op::kCeil, op::kFloor, op::kRound, op::kSqrt, op::kLog, op::kExp, op::kPow, op::kCos,
        op::kSin, op::kTan, op::kPiecewise, kNeg};
    const std::uint8_t code = kCodes[rng_() % std::size(kCodes)];
    std::vector<std::uint32_t> operands;
    Type type = Type::Int;
    bool constantTerm = false;
    switch (code) {
      case op::kSum:
      case op::kSub:
      case op::kProd:
      case op::kMax:
      case op::kMin: {
        const std::size_t n = code == op::kSub ? 2 : 1 + rng_() % 4;
        bool constantSeen = false;
        // Constant operands are folded into the node's constant term by the
        // converter, which is not the kernel's reading: no integer infinity
        // among them.
        foldedOperand_ = true;
        while (operands.size() < n) {
          // A sum holds at most one constant term, even once nested sums
          // are flattened and scaled sums distributed: the comparison scale
          // of a sum with several constant operands is a known difference of
          // the two sides.
          const bool additive = code == op::kSum || code == op::kSub;
          const std::uint32_t p = pickNumber(!(additive && constantSeen));
          if (additive && (entries_[p].constantTerm || (entries_[p].code == op::kConst && constantSeen))) continue;
          if (additive && entries_[p].code == op::kConst) constantSeen = true;
          if (code == op::kProd && entries_[p].constantTerm) constantTerm = true;  // k * (x + c) is distributed
          operands.push_back(p);
        }
        foldedOperand_ = false;
        constantTerm = constantTerm || constantSeen;
        std::vector<Type> types;
        for (std::uint32_t p : operands) types.push_back(entries_[p].type);
        type = widest(types);
        break;
      }
      case op::kEq:
      case op::kNeq:
      case op::kGeq:
      case op::kLeq:
      case op::kGt:
      case op::kLt:
        operands = {pickNumber(), pickNumber()};
        type = Type::Bool;
        break;
      case op::kIf: {
        operands = {pick({Type::Bool})};
        const std::uint32_t a = pick({Type::Bool, Type::Int, Type::Double});
        const Type t = entries_[a].type;
        const std::uint32_t b = t == Type::Bool ? pick({Type::Bool}) : pickNumber();
        operands.push_back(a);
        operands.push_back(b);
        type = t == Type::Bool ? Type::Bool : widest({t, entries_[b].type});
        break;
      }
      case op::kNot:
        operands = {pick({Type::Bool}, false)};
        type = Type::Bool;
        break;
      case op::kAnd:
      case op::kOr:
      case op::kXor:
        for (std::size_t n = 1 + rng_() % 3; operands.size() < n;) operands.push_back(pick({Type::Bool}));
        type = Type::Bool;
        break;
      case op::kAbs:
        operands = {pickNumber(false)};
        type = entries_[operands[0]].type;
        break;
      case op::kDist:
        operands = {pickNumber(), pickNumber()};
        type = widest({entries_[operands[0]].type, entries_[operands[1]].type});
        break;
      case op::kMod:
        operands = {pick({Type::Int}), pick({Type::Int})};
        break;
      case op::kCeil:
      case op::kFloor:
      case op::kRound:
        operands = {pickNumber(false)};
        break;
      case op::kDiv:
        operands = {pickNumber(), pickNumber()};
        constantTerm = entries_[operands[0]].constantTerm;  // (x + c) / k is distributed
        type = Type::Double;
        break;
      case op::kPow:
        operands = {pickNumber(), pickNumber()};
        type = Type::Double;
        break;
      case op::kPiecewise:
        return addPiecewise();
      case kNeg:
        return addNeg();
      default:  // sqrt, log, exp, cos, sin, tan
        operands = {pickNumber(false)};
        type = Type::Double;
        break;
    }
    std::vector<std::uint32_t> expressions;
    std::string text;
    for (std::uint32_t p : operands) {
      expressions.push_back(entries_[p].expression);
      entries_[p].used = true;
      text += (text.empty() ? "" : ", ") + name(p);
    }
    const std::uint32_t e = m_.node(code, expressions);
    const std::uint32_t position = push({e, type, code, operands, constantTerm, false,
                                         "e" + std::to_string(e) + " = " + opName(code) + "(" + text + ")"});
    entries_[position].rewritten = rewrittenByConverter(entries_[position]);
  }

  bool isDouble(std::uint32_t position) const { return entries_[position].type == Type::Double; }
  bool isConstant(std::uint32_t position) const { return entries_[position].code == op::kConst; }

  // Whether the converter computes the double expression `e` in another
  // form than the model's operator does: a product of three or more
  // factors, or one with a nested product, is multiplied in the kernel's
  // order of children; a sum, minimum or maximum takes into its node (with
  // other roundings) nested double sums, quotients x / k as the coefficient
  // 1 / k, scaled products k * y of such forms, and nested extremes of its
  // own operator that are themselves rewritten.
  bool rewrittenByConverter(const Entry& e) const {
    if (e.type != Type::Double) return false;
    if (e.code == op::kProd) {
      if (e.operands.size() >= 3) return true;
      for (std::uint32_t p : e.operands) {
        if (entries_[p].code == op::kProd) return true;
      }
      return false;
    }
    if (e.code != op::kSum && e.code != op::kSub && e.code != op::kMin && e.code != op::kMax) return false;
    for (std::uint32_t p : e.operands) {
      if (foldedWithOtherRounding(e.code, p)) return true;
    }
    return false;
  }

  bool foldedWithOtherRounding(std::uint8_t parent, std::uint32_t position) const {
    const Entry& p = entries_[position];
    if (p.type != Type::Double) return false;
    const bool additive = parent == op::kSum || parent == op::kSub;
    if (additive && (p.code == op::kSum || p.code == op::kSub)) return true;
    if (!additive && p.code == parent) return p.rewritten;
    if (p.code == op::kDiv) return isConstant(p.operands[1]);
    if (p.code != op::kProd) return false;
    if (p.rewritten) return true;
    for (std::uint32_t q : p.operands) {
      const std::uint8_t c = entries_[q].code;
      if (isDouble(q) && (c == op::kSum || c == op::kSub || c == op::kMin || c == op::kMax || c == op::kDiv)) {
        return true;
      }
    }
    return false;
  }

  void addPiecewise() {
    const std::uint32_t x = pickNumber(false);
    entries_[x].used = true;
    std::vector<double> xs = {-2, -0.5, -0.5, 1, 2.5};
    std::vector<double> ys = {3, 1, -1, 0.5, 2};
    const std::uint32_t e = m_.node(op::kPiecewise, {m_.doubleArray(xs), m_.doubleArray(ys), entries_[x].expression});
    push({e, Type::Double, op::kPiecewise, {x}, false, false,
          "e" + std::to_string(e) + " = piecewise([-2, -0.5, -0.5, 1, 2.5], [3, 1, -1, 0.5, 2], " + name(x) + ")"});
  }

  // neg(x) as the product -1 * x.
  void addNeg() {
    const std::uint32_t x = pickNumber(false);
    entries_[x].used = true;
    const std::uint32_t minusOne = constantOf(-1);
    const std::uint32_t e = m_.node(op::kProd, {entries_[minusOne].expression, entries_[x].expression});
    const std::uint32_t position =
        push({e, entries_[x].type == Type::Double ? Type::Double : Type::Int, op::kProd, {minusOne, x},
              entries_[x].constantTerm, false, "e" + std::to_string(e) + " = neg(" + name(x) + ")"});
    entries_[position].rewritten = rewrittenByConverter(entries_[position]);
  }

  std::uint32_t constantOf(std::int64_t v) {
    return push({m_.integer(v), Type::Int, op::kConst, {}, false, false, std::to_string(v)});
  }

  static std::string opName(std::uint8_t code) {
    switch (code) {
      case op::kSum: return "sum";
      case op::kSub: return "sub";
      case op::kProd: return "prod";
      case op::kMax: return "max";
      case op::kMin: return "min";
      case op::kEq: return "eq";
      case op::kNeq: return "neq";
      case op::kGeq: return "geq";
      case op::kLeq: return "leq";
      case op::kGt: return "gt";
      case op::kLt: return "lt";
      case op::kIf: return "iif";
      case op::kNot: return "not";
      case op::kAnd: return "and";
      case op::kOr: return "or";
      case op::kXor: return "xor";
      case op::kAbs: return "abs";
      case op::kDist: return "dist";
      case op::kDiv: return "div";
      case op::kMod: return "mod";
      case op::kCeil: return "ceil";
      case op::kFloor: return "floor";
      case op::kRound: return "round";
      case op::kSqrt: return "sqrt";
      case op::kLog: return "log";
      case op::kExp: return "exp";
      case op::kPow: return "pow";
      case op::kCos: return "cos";
      case op::kSin: return "sin";
      case op::kTan: return "tan";
      default: return "op" + std::to_string(code);
    }
  }

  std::mt19937& rng_;
  ModelBuilder m_;
  std::vector<Entry> entries_;
  std::size_t nbDecisions_ = 0;
  bool foldedOperand_ = false;  // picking operands of a sum, product, minimum or maximum
};

// The model evaluator's value of `e` as a kernel value: integers and
// booleans through their int64 code (undefined gives NaN).
double modelValue(BSolution& solution, std::uint32_t e) {
  if (solution.model().type(e) == ExprType::Double) return solution.doubleValue(e);
  return int64ToDouble(solution.intValue(e));
}

// How a node's value is held to the model's.
enum class Check : std::uint8_t {
  Exact,       // bit for bit
  SignedZero,  // bit for bit, but -0 equals +0
  Rounding,    // within kRoundingEpsilons of the magnitude of its terms
};

const char* checkName(Check c) {
  switch (c) {
    case Check::Exact: return "bit for bit";
    case Check::SignedZero: return "bit for bit with -0 == +0";
    case Check::Rounding: return "within the rounding tolerance";
  }
  return "";
}

// Both sides sum doubles with compensation and round each product and
// quotient once, so each side is within about half an epsilon of the
// magnitude of the terms per rounding of a nested sum, product or quotient,
// and the two differ by a few of those (under two epsilons on these random
// models). A wrong term or factor is off by far more than four.
constexpr double kRoundingEpsilons = 4;

Check checkFor(const Entry& e) {
  if (e.rewritten) return Check::Rounding;
  const bool signedZeroFree = e.code == op::kSum || e.code == op::kSub || e.code == op::kMin || e.code == op::kMax;
  return signedZeroFree ? Check::SignedZero : Check::Exact;
}

// The size against which the roundings of a rewritten expression are
// measured: the sum of its terms' magnitudes, multiplied through products
// and divided through quotients, so that a cancelling sum is not measured
// by its small result. Other expressions measure their own value.
std::vector<double> termMagnitudes(const RandomModel& random, BSolution& solution) {
  const std::vector<Entry>& entries = random.entries();
  std::vector<double> m(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    double v = std::fabs(modelValue(solution, e.expression));
    if (e.type == Type::Double && (e.code == op::kSum || e.code == op::kSub)) {
      v = 0;
      for (std::uint32_t p : e.operands) v += m[p];
    } else if (e.type == Type::Double && e.code == op::kProd) {
      v = 1;
      for (std::uint32_t p : e.operands) v *= m[p];
    } else if (e.type == Type::Double && (e.code == op::kMin || e.code == op::kMax)) {
      v = 0;
      for (std::uint32_t p : e.operands) v = std::max(v, m[p]);
    } else if (e.code == op::kDiv) {
      v = m[e.operands[0]] / std::fabs(modelValue(solution, entries[e.operands[1]].expression));
    }
    m[i] = std::isfinite(v) ? v : 0;
  }
  return m;
}

bool agrees(Check check, double kernel, double model, double magnitude) {
  if (sameBits(kernel, model)) return true;
  switch (check) {
    case Check::Exact:
      return false;
    case Check::SignedZero:
      return kernel == 0 && model == 0;
    case Check::Rounding:
      if (std::isnan(kernel) || std::isnan(model) || std::isinf(kernel) || std::isinf(model)) return false;
      return std::fabs(kernel - model) <=
             kRoundingEpsilons * DBL_EPSILON * std::max({std::fabs(kernel), std::fabs(model), magnitude});
  }
  return false;
}

struct Counts {
  int compared = 0;
  int rounded = 0;  // nodes of rewritten forms, compared within the tolerance
  int excused = 0;  // nodes that differ after an operand already differed
};

// Compares the value of every node standing for an expression of `random`
// (read through `valueOf`) with the model evaluator's value at the
// decisions of `solution`; returns the first disagreement with the model,
// or "" when all agree.
template <class ValueOf>
std::string firstDisagreement(const RandomModel& random, const std::vector<std::uint32_t>& nodeOf,
                              const KernelDag& kernel, BSolution& solution, const ValueOf& valueOf, Counts& counts) {
  const std::vector<Entry>& entries = random.entries();
  const std::vector<double> magnitude = termMagnitudes(random, solution);
  std::vector<bool> differs(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    bool operandDiffers = false;
    for (std::uint32_t p : e.operands) operandDiffers = operandDiffers || differs[p];
    const std::uint32_t node = nodeOf[e.expression];
    if (node == kNoNode) {  // folded into the nodes of its users
      differs[i] = operandDiffers;
      continue;
    }
    const double value = valueOf(node);
    const double expected = modelValue(solution, e.expression);
    differs[i] = !sameBits(value, expected);
    const Check check = checkFor(e);
    ++counts.compared;
    if (check == Check::Rounding) ++counts.rounded;
    if (agrees(check, value, expected, magnitude[i])) continue;
    if (operandDiffers) {
      ++counts.excused;
      continue;
    }
    std::ostringstream os;
    os << "e" << e.expression << " (node " << node << ", " << kernel.describeNode(node) << "): kernel "
       << show(value) << ", model " << show(expected) << ", compared " << checkName(check)
       << (check == Check::Rounding ? " of magnitude " + show(magnitude[i]) : std::string()) << "\nmodel:\n"
       << random.text();
    return os.str();
  }
  return "";
}

TEST(KernelOracleTest, EveryNodeAgreesWithTheModelEvaluator) {
  std::mt19937 rng(20261217);
  Counts counts;
  std::vector<bool> kindSeen(kMaxNodeKind + 1, false);
  for (int round = 0; round < 2000; ++round) {
    RandomModel random(rng);
    ConvertedModel converted(random.model());
    const std::unique_ptr<KernelDag> kernel = converted.kernel();
    BSolution solution(random.model());
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) kindSeen[kernel->kind[i]] = true;
    // The first point initialises the handlers, the later ones are moves
    // of every decision at once.
    Dag dag(*kernel);
    bool initialised = false;
    for (int draw = 0; draw < 8; ++draw) {
      std::string decisions;
      for (std::size_t d = 0; d < random.nbDecisions(); ++d) {
        const Entry& e = random.entries()[d];
        double v = 0;
        if (e.type == Type::Double) {
          v = static_cast<double>(static_cast<int>(rng() % 25) - 12) / 4;
          if (rng() % 4 == 0) v = std::ldexp(static_cast<double>(rng() % 1000), -8) - 1.9;
          solution.setDoubleChecked(e.expression, v);
        } else {
          const std::int64_t x = e.type == Type::Bool ? static_cast<std::int64_t>(rng() % 2)
                                                      : static_cast<std::int64_t>(rng() % 13) - 6;
          solution.setIntChecked(e.expression, x);
          v = static_cast<double>(x);
        }
        decisions += "  e" + std::to_string(e.expression) + " = " + show(v) + "\n";
        const std::uint32_t node = converted.nodeOf[e.expression];
        if (node != kNoNode) (initialised ? dag.values(node).tValue : dag.values(node).value) = v;
      }
      if (initialised) {
        reevaluateInRankOrder(dag);
      } else {
        initialiseInRankOrder(dag);
        initialised = true;
      }
      const std::string failure = firstDisagreement(random, converted.nodeOf, *kernel, solution,
                                                    [&](NodeIndex n) { return dag.value(n); }, counts);
      ASSERT_EQ(failure, "") << "decisions:\n" << decisions;
    }
  }
  const int compared = counts.compared;
  const int rounded = counts.rounded;
  const int excused = counts.excused;
  EXPECT_GT(compared, 100000);
  // The rewritten forms come up, and few nodes go unchecked behind an
  // operand that already differs.
  EXPECT_GT(rounded, 1000);
  EXPECT_LT(excused, compared / 1000);
  // Every kind with a scalar handler came up.
  for (NodeKind k :
       {kind::kBoolean, kind::kInteger, kind::kFloat, kind::kConstant, kind::kAbs, kind::kAnd, kind::kDistance,
        kind::kEq, kind::kGeq, kind::kGt, kind::kIf, kind::kLeq, kind::kLt, kind::kMax, kind::kMin, kind::kModulo,
        kind::kNeq, kind::kNot, kind::kOr, kind::kProduct, kind::kScalarMax, kind::kScalarMin, kind::kScalarSum,
        kind::kSum, kind::kXor, kind::kDoubleDivide, kind::kDoubleEq, kind::kDoubleGeq, kind::kDoubleGt,
        kind::kDoubleLeq, kind::kDoubleLt, kind::kDoubleNeq, kind::kDoubleCeil, kind::kDoubleFloor,
        kind::kDoubleRound, kind::kDoubleSqrt, kind::kDoubleLog, kind::kDoubleExp, kind::kDoublePow,
        kind::kDoubleCos, kind::kDoubleSin, kind::kDoubleTan, kind::kPiecewise}) {
    EXPECT_TRUE(kindSeen[k]) << kernelKindName(k);
  }
}

bool isScalarDecisionNode(const KernelDag& kernel, NodeIndex node) {
  const NodeKind k = kernel.kind[node];
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

// A random value of the decision of entry `e` in its model domain.
double randomDecisionValue(std::mt19937& rng, const Entry& e) {
  if (e.type == Type::Bool) return static_cast<double>(rng() % 2);
  if (e.type == Type::Int) return static_cast<double>(static_cast<int>(rng() % 13) - 6);
  if (rng() % 4 == 0) return std::ldexp(static_cast<double>(rng() % 1000), -8) - 1.9;
  return static_cast<double>(static_cast<int>(rng() % 25) - 12) / 4;
}

// The same models driven by the search's own context: the commit engine
// evaluates the moves incrementally, and every node agrees with the model
// evaluator on the tentative values after the evaluation, on the new values
// after a commit and on the old ones after a rollback.
TEST(KernelOracleTest, EveryNodeAgreesThroughMovesCommitsAndRollbacks) {
  std::mt19937 rng(20261218);
  Counts counts;
  int commits = 0;
  int rollbacks = 0;
  for (int round = 0; round < 1000; ++round) {
    RandomModel random(rng);
    ConvertedModel converted(random.model());
    const std::unique_ptr<KernelDag> kernel = converted.kernel();
    // The search's context builds a handler for every node: the constant
    // arrays of a piecewise function have none yet.
    bool handled = true;
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) handled = handled && hasNodeHandler(kernel->kind[i]);
    if (!handled) continue;
    BSolution solution(random.model());
    Dag dag(*kernel, nullptr, DagSettings{});
    // The model's decisions that have a decision node, with that node.
    std::vector<std::pair<std::size_t, NodeIndex>> movable;
    for (std::size_t d = 0; d < random.nbDecisions(); ++d) {
      const std::uint32_t node = converted.nodeOf[random.entries()[d].expression];
      if (node != kNoNode && isScalarDecisionNode(*kernel, node)) movable.emplace_back(d, node);
    }
    // Gives the model the decisions of the context, committed or
    // tentative, and describes them.
    const auto loadDecisions = [&](bool tentative) {
      std::string text;
      for (const auto& [d, node] : movable) {
        const Entry& e = random.entries()[d];
        const double v = tentative ? dag.tValue(node) : dag.value(node);
        if (e.type == Type::Double) {
          solution.setDoubleChecked(e.expression, v);
        } else {
          solution.setIntChecked(e.expression, static_cast<std::int64_t>(v));
        }
        text += "  e" + std::to_string(e.expression) + " = " + show(v) + "\n";
      }
      return text;
    };
    std::string moves;
    const auto expectAgreement = [&](bool tentative, const char* when) {
      const std::string decisions = loadDecisions(tentative);
      const std::string failure = firstDisagreement(random, converted.nodeOf, *kernel, solution, [&](NodeIndex n) {
        return tentative ? dag.tValue(n) : dag.value(n);
      }, counts);
      return failure.empty() ? std::string()
                             : std::string(when) + ": " + failure + "moves:\n" + moves + "decisions:\n" + decisions;
    };
    ASSERT_EQ(expectAgreement(false, "after initialisation"), "");
    if (movable.empty()) continue;
    for (int step = 0; step < 12; ++step) {
      const int nbChanges = 1 + static_cast<int>(rng() % 3);
      moves += "  move " + std::to_string(step) + ":";
      for (int c = 0; c < nbChanges; ++c) {
        const auto& [d, node] = movable[rng() % movable.size()];
        const double v = randomDecisionValue(rng, random.entries()[d]);
        dag.setScalarValue(node, v);
        moves += " e" + std::to_string(random.entries()[d].expression) + "=" + show(v);
      }
      dag.evaluateUpToLevel({kernel->nbPriorities, false});
      ASSERT_EQ(expectAgreement(true, "after the evaluation"), "");
      if (rng() % 2 == 0) {
        moves += " commit\n";
        dag.commit();
        ++commits;
        ASSERT_EQ(expectAgreement(false, "after the commit"), "");
      } else {
        moves += " rollback\n";
        dag.rollback();
        ++rollbacks;
        ASSERT_EQ(expectAgreement(false, "after the rollback"), "");
        ASSERT_EQ(expectAgreement(true, "tentative values after the rollback"), "");
      }
    }
  }
  EXPECT_GT(counts.compared, 100000);
  EXPECT_LT(counts.excused, counts.compared / 1000);
  EXPECT_GT(commits, 1000);
  EXPECT_GT(rollbacks, 1000);
}

}  // namespace
}  // namespace vorlan
