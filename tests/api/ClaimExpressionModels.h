// Random expression models of integer and boolean decisions for the claims
// oracle (ClaimOracle.h), built through the C interface and enumerated
// exactly.
//
// A model maximises or minimises one tree under 0 to 2 constraints: a tree
// compared with its value at a drawn point (moved by one unit, or by a few
// millionths for a double tree, either side of the comparisons' tolerance),
// or a boolean tree of comparisons, and, or and not. The trees mix every
// scalar operator of numbers: sum, sub, prod, min, max, abs, dist, iif,
// the truncating remainder %, the division / (always a double, of the
// operands' doubles), floor, ceil and round (of a double, with the model's
// tolerance of 1e-6; an integer passes through), the comparisons <, <=, >,
// >=, == and != (exact between integers, tolerant between doubles), and,
// or, not, and booleans used as numbers.
//
// Family::WideProducts draws them a few units from 2^31.5, 3e9, 2^31 and
// 2^32, or from 0 to 6: products of such integers beside small ones.
// Family::Wide draws the magnitudes of constants, coefficients and decision
// bounds log-uniformly from 1 to 2^63 (and sometimes 0), with decisions one
// to four values wide, fixed ones too, and double constants of the same
// magnitudes with a fraction. Family::Small draws them from 0 to 4, with
// halves and quarters as double weights: the small models of strict
// comparisons over abs, or and not where a tolerance decides a disjunct.
// Their row families (WideRows, SmallRows) add linear rows (weighted sums of
// decisions and of abs and dist of their differences, decisions shared
// between rows; in the wide one weights up to 2^63 over small decisions or
// small weights over large ones, magnitudes at 2^53, 2^62, 2^63 - 2 and 1e15
// a few units off, and c x + (1 - c) x), disjunctions and conjunctions of
// rows' comparisons with sides negated twice, and remainders of scaled
// decisions ((x + k) * c) % d with a small d.
// Family::PriceChains draws a small objective term (a decision, either
// sign, or a boolean) beside multiples of 1e5 to 1e9 of integers of small
// ranges (up to [0, 10]), the multiples 1 to 3 levels below the objective
// through sums of multiples, min, max, abs, dist, iif, small factors and
// differences, so that the price the small term sets on a unit of a
// multiple passes through 2 to 4 rows or relations (min(a x, max(b y, c z)
// + d x) - y), under sums of decisions or chains compared with their
// values at a drawn point.
//
// The truth is the enumeration of every point: integers in 128 bits, doubles
// computed as the evaluator defines each operator (the operands' doubles, one
// rounding per operation, the compensated sum, the comparisons' relative
// tolerance of 2e-6 widened by a sum operand's largest constant; read a
// second time without the tolerance, see ClaimOracle.h). A model
// where some point takes a value past the finite integers, or an undefined
// value, is skipped: the saturated value space is not what is judged here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/ClaimOracle.h"
#include "model/ExactSum.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::claims {

class ExpressionModel {
public:
  enum class Family { Wide, Small, WideRows, SmallRows, WideProducts, PriceChains };
  enum class Type { Bool, Int, Double };

  ExpressionModel(std::uint32_t seed, Family family) : rng_(seed * 2654435761u + 97), family_(family) {}

  static constexpr long long kMaxPoints = 8192;

  struct Node {
    int op = -1;  // a VN_OPERATOR_*, or kConstant, kIntDecision, kBoolDecision
    Type type = Type::Int;
    Wide value = 0;  // an integer constant, or an int decision's lower bound
    double real = 0;  // a double constant
    Wide width = 0;   // an int decision's upper bound minus its lower bound
    std::vector<int> children;
    std::string name;  // a decision's
  };
  static constexpr int kConstant = -1;
  static constexpr int kIntDecision = -2;
  static constexpr int kBoolDecision = -3;

  struct Value {
    Type type = Type::Int;
    Wide i = 0;
    double d = 0;
    double asDouble() const { return type == Type::Double ? d : static_cast<double>(static_cast<std::int64_t>(i)); }
  };

  // Draws the model (not yet written into an optimizer).
  void draw() {
    if (family_ == Family::PriceChains) {
      drawPriceChain();
      return;
    }
    objective_ = rows() && uniform(0, 1) == 0 ? row() : numeric(3);
    const int constraints = uniform(0, 2);
    for (int k = 0; k < constraints; ++k) {
      Constraint c;
      if (rows() && uniform(0, 1) == 0) {
        // A disjunction of comparisons of rows (strict or not, with a
        // weight of halves in the small family), a side sometimes negated
        // twice.
        static const int kComparisons[] = {VN_OPERATOR_LT,  VN_OPERATOR_LEQ, VN_OPERATOR_GT,
                                           VN_OPERATOR_GEQ, VN_OPERATOR_EQ,  VN_OPERATOR_NEQ};
        const auto side = [&]() {
          const int a = row();
          const int b = uniform(0, 1) ? row() : constant(wide() ? signedMagnitude() : uniform(-4, 4));
          int e = node(kComparisons[uniform(0, 5)], Type::Bool, {a, b});
          if (uniform(0, 2) == 0) e = node(VN_OPERATOR_NOT, Type::Bool, {node(VN_OPERATOR_NOT, Type::Bool, {e})});
          return e;
        };
        const int first = side();
        const int second = side();
        c.root = node(uniform(0, 2) ? VN_OPERATOR_OR : VN_OPERATOR_AND, Type::Bool, {first, second});
      } else if (uniform(0, 2) == 0) {
        c.root = boolean(wide() ? 2 : 3);
      } else {
        // A tree of constants alone is kept once in four draws.
        c.tree = rows() && uniform(0, 1) == 0 ? row() : numeric(2);
        for (int attempt = 0; attempt < 3 && !hasDecision(c.tree) && uniform(0, 3) != 0; ++attempt) c.tree = numeric(2);
        static const int kComparisons[] = {VN_OPERATOR_LEQ, VN_OPERATOR_GEQ, VN_OPERATOR_EQ, VN_OPERATOR_LT,
                                           VN_OPERATOR_GT,  VN_OPERATOR_NEQ};
        c.comparison = kComparisons[uniform(0, 5)];
        c.pendingThreshold = true;
      }
      constraints_.push_back(c);
    }
    maximize_ = uniform(0, 1) == 1;
  }

  // The number of points of the decisions.
  long long pointCount() const {
    long long count = 1;
    for (int d : decisions_) {
      count *= static_cast<long long>(nodes_[static_cast<std::size_t>(d)].width) + 1;
      if (count > kMaxPoints) return kMaxPoints + 1;
    }
    return count;
  }

  // Sets each compared tree's threshold from its value at a drawn point;
  // false when that value is undefined or past the integers.
  bool settleThresholds() {
    for (Constraint& c : constraints_) {
      if (!c.pendingThreshold) continue;
      c.pendingThreshold = false;
      const long long drawn = std::uniform_int_distribution<long long>(0, pointCount() - 1)(rng_);
      long long index = 0;
      bool ok = true;
      forEachPoint([&] {
        if (index++ != drawn) return true;
        bad_ = false;
        const Value v = evaluate(c.tree);
        ok = !bad_;
        if (v.type == Type::Double) {
          static const double kShifts[] = {0, 0, 1e-7, -1e-7, 3e-6, -3e-6, 1e-3, -1e-3};
          const double shift = kShifts[uniform(0, 7)];
          c.threshold.type = Type::Double;
          c.threshold.d = v.d + shift * std::max(1.0, std::fabs(v.d));
        } else {
          c.threshold.type = Type::Int;
          c.threshold.i = std::clamp<Wide>(v.i + uniform(-1, 1), -kLargest, kLargest);
        }
        return false;
      });
      if (!ok) return false;
      Node threshold;
      threshold.op = kConstant;
      threshold.type = c.threshold.type;
      threshold.value = c.threshold.i;
      threshold.real = c.threshold.d;
      nodes_.push_back(threshold);
      Node comparison;
      comparison.op = c.comparison;
      comparison.type = Type::Bool;
      comparison.children = {c.tree, static_cast<int>(nodes_.size()) - 1};
      nodes_.push_back(comparison);
      c.root = static_cast<int>(nodes_.size()) - 1;
    }
    return true;
  }

  // The exact truth over every point, read with the double comparisons'
  // tolerance (the model's own rule) and without it: the bounds and OPTIMAL
  // answer to the worse of the two optima, a returned point's value to the
  // better; nullopt when some point leaves what the enumeration decides.
  std::optional<Truth> truth() {
    exactComparisons_ = false;
    std::optional<Truth> tolerant = reading();
    exactComparisons_ = true;
    std::optional<Truth> strict = reading();
    exactComparisons_ = false;
    if (!tolerant || !strict) return std::nullopt;
    Truth t = *tolerant;
    const auto better = [&](const Rational& a, const Rational& b) { return maximize_ ? a > b : a < b; };
    if (!strict->optimum || (t.optimum && better(*t.optimum, *strict->optimum))) t.optimum = strict->optimum;
    t.top = tolerant->optimum;
    if (strict->optimum && (!t.top || better(*strict->optimum, *t.top))) t.top = strict->optimum;
    t.boundSlack = std::max(tolerant->boundSlack, strict->boundSlack);
    return t;
  }

  std::optional<Truth> reading() {
    Truth t;
    t.maximize = maximize_;
    bool ok = true;
    std::optional<Value> best;
    forEachPoint([&] {
      bool feasible = false;
      const Value f = evaluatePoint(feasible);
      if (bad_) {
        ok = false;
        return false;
      }
      if (feasible && (!best || better(f, *best))) best = f;
      return true;
    });
    if (!ok) return std::nullopt;
    if (best) {
      t.optimum = rationalOf(*best);
      // A double objective's optimum may round once more in the engines'
      // evaluation of it: one unit in its last place.
      if (best->type == Type::Double && best->d != 0) {
        t.boundSlack = abs(exact(std::nextafter(best->d, INFINITY)) - exact(best->d));
      }
    }
    return t;
  }

  // Writes the model into `o` (state Modeling).
  void write(VnOptimizer* o) {
    exprs_.assign(nodes_.size(), -1);
    for (const Constraint& c : constraints_) vn_add_constraint(o, expression(o, c.root));
    const int f = expression(o, objective_);
    vn_add_objective(o, f, maximize_ ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  }

  // Sets the decisions to the values a solution holds.
  void readPoint(VnSolution* solution) {
    for (int d : decisions_) values_[d] = vn_solution_int_value(solution, exprs_[static_cast<std::size_t>(d)]);
  }

  // At the current point: the objective's value; `feasible` tells whether
  // every constraint holds.
  Value evaluatePoint(bool& feasible) {
    bad_ = false;
    feasible = true;
    for (const Constraint& c : constraints_) {
      const Value v = evaluate(c.root);
      if (v.i == 0) feasible = false;
    }
    return evaluate(objective_);
  }
  bool undecided() const { return bad_; }

  Rational rationalOf(const Value& v) const { return v.type == Type::Double ? exact(v.d) : wideRational(v.i); }
  bool integralObjective() const { return nodes_[static_cast<std::size_t>(objective_)].type != Type::Double; }
  int objectiveExpression() const { return exprs_[static_cast<std::size_t>(objective_)]; }
  bool maximize() const { return maximize_; }

  // The model as a program of the modeling language.
  std::string program(const std::string& comment) const {
    std::string out;
    for (std::size_t start = 0; start < comment.size();) {
      const std::size_t end = comment.find('\n', start);
      out += "// " + comment.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out += "function model() {\n";
    for (int d : decisions_) {
      const Node& n = nodes_[static_cast<std::size_t>(d)];
      out += "    " + n.name + " <- " +
             (n.op == kBoolDecision ? std::string("bool()")
                                    : "int(" + wideText(n.value) + ", " + wideText(n.value + n.width) + ")") +
             ";\n";
    }
    for (const Constraint& c : constraints_) out += "    constraint " + text(c.root) + ";\n";
    out += "    f <- " + text(objective_) + ";\n";
    out += std::string("    ") + (maximize_ ? "maximize" : "minimize") + " f;\n}\n";
    out += "function param() { if (vnTimeLimit is nil) vnTimeLimit = 1; }\n";
    out += "function output() { println(\"RESULT \", vnOptimizer.solution.status, \" \", f.value, \" \", "
           "vnOptimizer.solution.objectiveBounds[0]";
    for (int d : decisions_) out += ", \" " + nodes_[static_cast<std::size_t>(d)].name + " = \", " +
                                    nodes_[static_cast<std::size_t>(d)].name + ".value";
    out += "); }\n";
    return out;
  }

  static std::string operatorName(int op) {
    switch (op) {
      case VN_OPERATOR_SUM: return "VN_OPERATOR_SUM";
      case VN_OPERATOR_SUB: return "VN_OPERATOR_SUB";
      case VN_OPERATOR_PROD: return "VN_OPERATOR_PROD";
      case VN_OPERATOR_MAX: return "VN_OPERATOR_MAX";
      case VN_OPERATOR_MIN: return "VN_OPERATOR_MIN";
      case VN_OPERATOR_EQ: return "VN_OPERATOR_EQ";
      case VN_OPERATOR_NEQ: return "VN_OPERATOR_NEQ";
      case VN_OPERATOR_GEQ: return "VN_OPERATOR_GEQ";
      case VN_OPERATOR_LEQ: return "VN_OPERATOR_LEQ";
      case VN_OPERATOR_GT: return "VN_OPERATOR_GT";
      case VN_OPERATOR_LT: return "VN_OPERATOR_LT";
      case VN_OPERATOR_IF: return "VN_OPERATOR_IF";
      case VN_OPERATOR_NOT: return "VN_OPERATOR_NOT";
      case VN_OPERATOR_AND: return "VN_OPERATOR_AND";
      case VN_OPERATOR_OR: return "VN_OPERATOR_OR";
      case VN_OPERATOR_ABS: return "VN_OPERATOR_ABS";
      case VN_OPERATOR_DIST: return "VN_OPERATOR_DIST";
      case VN_OPERATOR_DIV: return "VN_OPERATOR_DIV";
      case VN_OPERATOR_MOD: return "VN_OPERATOR_MOD";
      case VN_OPERATOR_CEIL: return "VN_OPERATOR_CEIL";
      case VN_OPERATOR_FLOOR: return "VN_OPERATOR_FLOOR";
      case VN_OPERATOR_ROUND: return "VN_OPERATOR_ROUND";
      default: return std::to_string(op);
    }
  }

  // The model as a C program of vn_* calls that builds the same
  // expressions in the same order, solves them with `threads` and the local
  // search on or off, and prints the status, the value and the bound (the
  // modeling language folds some constant expressions the C interface keeps).
  std::string cProgram(const std::string& comment) const {
    std::string out = "/* " + comment + " */\n#include <stdio.h>\n#include <stdlib.h>\n#include \"vorlan/vorlan.h\"\n";
    out += "/* usage: PROGRAM THREADS LS */\nint main(int argc, char** argv) {\n";
    out += "  VnOptimizer* o = vn_create_optimizer();\n";
    out += "  vn_attrs_set_int(vn_params(o), \"verbosity\", 0);\n";
    out += "  vn_attrs_set_int(vn_params(o), \"timeLimit\", 1);\n";
    out += "  vn_attrs_set_int(vn_params(o), \"nbThreads\", argc > 1 ? atoi(argv[1]) : 1);\n";
    out += "  if (argc > 2 && atoi(argv[2]) == 0) vn_attrs_set_int(vn_params(o), \"ls\", 0);\n";
    std::vector<bool> done(nodes_.size(), false);
    std::function<void(int)> emit = [&](int index) {
      if (done[static_cast<std::size_t>(index)]) return;
      const Node& n = nodes_[static_cast<std::size_t>(index)];
      for (int c : n.children) emit(c);
      done[static_cast<std::size_t>(index)] = true;
      const std::string e = "e" + std::to_string(index);
      const auto intConstant = [](Wide v) {
        return v == -kLargest - 1 ? std::string("INT64_MIN + 1") : "(int64_t)" + wideText(v) + "LL";
      };
      if (n.op == kConstant) {
        out += "  int " + e + " = " + (n.type == Type::Double ? "vn_create_double_constant(o, " + doubleText(n.real) + ")"
                                                             : "vn_create_int_constant(o, " + intConstant(n.value) + ")") +
               ";\n";
      } else if (n.op == kIntDecision) {
        out += "  int " + e + " = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, " +
               intConstant(n.value) + "), vn_create_int_constant(o, " + intConstant(n.value + n.width) + ")); /* " +
               n.name + " */\n";
      } else if (n.op == kBoolDecision) {
        out += "  int " + e + " = vn_create_expression(o, VN_OPERATOR_BOOL); /* " + n.name + " */\n";
      } else {
        out += "  int " + e + "_operands[] = {";
        for (std::size_t k = 0; k < n.children.size(); ++k) out += (k ? ", e" : "e") + std::to_string(n.children[k]);
        out += "};\n  int " + e + " = vn_create_expression_n(o, " + operatorName(n.op) + ", " + e + "_operands, " +
               std::to_string(n.children.size()) + ");\n";
      }
    };
    for (const Constraint& c : constraints_) emit(c.root);
    emit(objective_);
    for (const Constraint& c : constraints_) out += "  vn_add_constraint(o, e" + std::to_string(c.root) + ");\n";
    out += "  vn_add_objective(o, e" + std::to_string(objective_) + ", " +
           (maximize_ ? "VN_OBJECTIVE_MAXIMIZE" : "VN_OBJECTIVE_MINIMIZE") + ");\n";
    out += "  vn_close(o);\n  if (vn_solution_status(vn_best_solution(o)) == VN_SOLUTION_STATUS_INCONSISTENT) {\n";
    out += "    printf(\"RESULT INCONSISTENT after the close\\n\");\n    return 0;\n  }\n  vn_solve(o);\n";
    out += "  VnSolution* s = vn_best_solution(o);\n";
    const bool integralValue = integralObjective();
    out += std::string("  printf(\"RESULT status %d value ") + (integralValue ? "%lld bound %lld" : "%.17g bound %.17g") +
           "\", (int)vn_solution_status(s), " +
           (integralValue ? "(long long)vn_solution_int_value(s, e" + std::to_string(objective_) +
                                "), (long long)vn_solution_int_objective_bound(s, 0)"
                          : "vn_solution_double_value(s, e" + std::to_string(objective_) +
                                "), vn_solution_double_objective_bound(s, 0)") +
           ");\n";
    for (int d : decisions_) {
      out += "  printf(\" " + nodes_[static_cast<std::size_t>(d)].name + " = %lld\", (long long)vn_solution_int_value(s, e" +
             std::to_string(d) + "));\n";
    }
    out += "  printf(\"\\n\");\n  vn_delete_optimizer(o);\n  return 0;\n}\n";
    return out;
  }

  // Calls visit() at every point of the decisions, the decisions' values set;
  // stops when visit answers false.
  template <class Visit>
  void forEachPoint(Visit visit) {
    std::vector<Wide> offset(decisions_.size(), 0);
    for (;;) {
      for (std::size_t k = 0; k < decisions_.size(); ++k) {
        values_[decisions_[k]] = nodes_[static_cast<std::size_t>(decisions_[k])].value + offset[k];
      }
      if (!visit()) return;
      std::size_t k = 0;
      for (; k < decisions_.size(); ++k) {
        if (++offset[k] <= nodes_[static_cast<std::size_t>(decisions_[k])].width) break;
        offset[k] = 0;
      }
      if (k == decisions_.size()) return;
    }
  }

  std::string pointText() const {
    std::string out;
    for (int d : decisions_) {
      out += (out.empty() ? "" : ", ") + nodes_[static_cast<std::size_t>(d)].name + " = " + wideText(values_.at(d));
    }
    return out;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
  struct Constraint {
    int root = -1;
    int tree = -1;
    int comparison = -1;
    bool pendingThreshold = false;
    Value threshold;
  };

  bool wide() const {
    return family_ == Family::Wide || family_ == Family::WideRows || family_ == Family::WideProducts;
  }
  // The row families draw linear rows and remainders of scaled decisions
  // beside the trees (their own random calls: the other families' draws
  // stay as they were).
  bool rows() const { return family_ == Family::WideRows || family_ == Family::SmallRows; }

  // A magnitude: log-uniform from 1 to 2^63 (sometimes 0) in the wide
  // family, 0 to 4 in the small one.
  Wide magnitude() {
    if (!wide()) return uniform(0, 4);
    // The product family draws integers a few units from 2^31.5 (whose
    // products reach 2^63), 3e9, 2^31 and 2^32 beside small ones (their
    // products near 1e10, times a constant, compared exactly).
    if (family_ == Family::WideProducts) {
      if (uniform(0, 1) == 0) return uniform(0, 6);
      static const Wide kEdges[] = {3037000499, 3000000000, Wide{1} << 31, Wide{1} << 32};
      return kEdges[uniform(0, 3)] + uniform(-3, 3);
    }
    if (uniform(0, 15) == 0) return 0;
    // The row families also draw the edges of the doubles and of the
    // integers: 2^53, 2^62 and 2^63 - 2, a few units off.
    if (rows() && uniform(0, 3) == 0) {
      static const Wide kEdges[] = {Wide{1} << 53, Wide{1} << 62, kLargest - 3, 1000000000000000};
      return kEdges[uniform(0, 3)] + uniform(-3, 3);
    }
    const double e = std::uniform_real_distribution<double>(0, 63 * std::log(2.0))(rng_);
    const long double m = std::floor(std::exp(static_cast<long double>(e)));
    if (m >= static_cast<long double>(kLargest)) return kLargest;
    return std::max<Wide>(1, static_cast<Wide>(m));
  }
  Wide signedMagnitude() {
    const Wide m = magnitude();
    return uniform(0, 1) ? -m : m;
  }
  // A double with a fraction: a magnitude times a number of eighths, or in
  // the small family a half or a quarter.
  double fractional() {
    if (!wide()) {
      static const double kWeights[] = {0.5, 1.5, 2.5, 0.25, 0.75, 3.5};
      const double w = kWeights[uniform(0, 5)];
      return uniform(0, 1) ? -w : w;
    }
    const double m = static_cast<double>(static_cast<std::int64_t>(std::max<Wide>(1, magnitude())));
    const double v = m * (uniform(1, 15) / 8.0);
    return uniform(0, 1) ? -v : v;
  }

  int add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }
  int constant(Wide v) {
    Node n;
    n.op = kConstant;
    n.type = Type::Int;
    n.value = v;
    return add(n);
  }
  int doubleConstant(double v) {
    Node n;
    n.op = kConstant;
    n.type = Type::Double;
    n.real = v;
    return add(n);
  }
  int intDecision() {
    Node n;
    n.op = kIntDecision;
    n.type = Type::Int;
    n.width = wide() ? uniform(0, 3) : rows() ? uniform(1, 3) : uniform(1, 4);
    n.value = wide() ? signedMagnitude() : uniform(-3, 2);
    if (n.value + n.width > kLargest) n.value = kLargest - n.width;
    n.name = "x" + std::to_string(decisions_.size());
    const int index = add(n);
    decisions_.push_back(index);
    return index;
  }
  int boolDecision() {
    Node n;
    n.op = kBoolDecision;
    n.type = Type::Bool;
    n.width = 1;
    n.name = "b" + std::to_string(decisions_.size());
    const int index = add(n);
    decisions_.push_back(index);
    return index;
  }
  int node(int op, Type type, std::vector<int> children) {
    Node n;
    n.op = op;
    n.type = type;
    n.children = std::move(children);
    return add(n);
  }
  Type typeOf(int index) const { return nodes_[static_cast<std::size_t>(index)].type; }
  Type numericType(const std::vector<int>& children) const {
    for (int c : children) {
      if (typeOf(c) == Type::Double) return Type::Double;
    }
    return Type::Int;
  }

  int leaf() {
    const int pick = uniform(0, 9);
    if (pick <= 2) return constant(signedMagnitude());
    if (pick == 3) return doubleConstant(fractional());
    if (pick <= 7) return intDecision();
    return boolDecision();
  }

  // A linear row: a sum of 2 or 3 weighted terms (a decision, or the abs or
  // dist of decisions' differences), sometimes with a constant; the wide
  // family's weights are magnitudes up to 2^63 (now and then a pair c and
  // 1 - c over one decision), the small family's 1 to 3 and halves.
  int row() {
    std::vector<int> terms;
    // A wide row takes large weights over small decisions or small weights
    // over large decisions (else nearly every row leaves the integers).
    const bool largeWeights = wide() && uniform(0, 1) == 0;
    const auto weight = [&]() {
      if (largeWeights) return constant(signedMagnitude());
      if (wide()) return constant(uniform(0, 3) ? (uniform(0, 1) ? 1 : -1) : uniform(-3, 3));
      static const double kHalves[] = {0.5, 1.5, 2.5};
      if (uniform(0, 3) == 0) return doubleConstant((uniform(0, 1) ? 1 : -1) * kHalves[uniform(0, 2)]);
      return constant(uniform(0, 1) ? uniform(1, 3) : -uniform(1, 3));
    };
    const auto decision = [&]() {
      // Rows share decisions now and then (as rows of one model do).
      if (uniform(0, 1) == 0) {
        std::vector<int> shared;
        for (int d : decisions_) {
          const Node& n = nodes_[static_cast<std::size_t>(d)];
          if (n.op == kIntDecision && (!largeWeights || (n.value > -4 && n.value < 4))) shared.push_back(d);
        }
        if (!shared.empty()) return shared[static_cast<std::size_t>(uniform(0, static_cast<int>(shared.size()) - 1))];
      }
      const int d = intDecision();
      if (largeWeights) {
        Node& n = nodes_[static_cast<std::size_t>(d)];
        n.value = uniform(-3, 3);
      }
      return d;
    };
    const auto term = [&]() {
      const int pick = uniform(0, 5);
      if (pick <= 2) return uniform(0, 3) ? decision() : boolDecision();
      const int a = decision();
      const int b = decision();
      if (pick == 3) return node(VN_OPERATOR_ABS, Type::Int, {node(VN_OPERATOR_SUB, Type::Int, {a, b})});
      if (pick == 4) return node(VN_OPERATOR_DIST, Type::Int, {a, b});
      return node(VN_OPERATOR_ABS, Type::Int, {node(VN_OPERATOR_SUM, Type::Int, {a, b, constant(signedMagnitude())})});
    };
    if (wide() && uniform(0, 5) == 0) {
      // c x + (1 - c) x: one x, weights past what a double holds.
      const int x = uniform(0, 1) ? boolDecision() : intDecision();
      const Wide c = std::max<Wide>(2, magnitude());
      const int first = node(VN_OPERATOR_PROD, Type::Int, {constant(c), x});
      const int second = node(VN_OPERATOR_PROD, Type::Int, {constant(1 - c), x});
      return node(uniform(0, 1) ? VN_OPERATOR_SUM : VN_OPERATOR_SUB, Type::Int,
                  {first, uniform(0, 1) ? second : node(VN_OPERATOR_PROD, Type::Int, {constant(c - 1), x})});
    }
    for (int k = uniform(2, 3); k > 0; --k) {
      const int w = weight();
      const int t = term();
      terms.push_back(node(VN_OPERATOR_PROD, numericType({w, t}), {w, t}));
    }
    if (uniform(0, 2) == 0) terms.push_back(wide() ? constant(signedMagnitude()) : constant(uniform(-3, 3)));
    return node(VN_OPERATOR_SUM, numericType(terms), terms);
  }

  // The remainder of a scaled decision: ((x + k) * c) % d, c up to 2^63 and
  // d small (the row families).
  int scaledRemainder() {
    const int x = intDecision();
    {
      Node& n = nodes_[static_cast<std::size_t>(x)];
      n.value = uniform(-3, 3);
    }
    const int shifted = node(VN_OPERATOR_SUM, Type::Int, {x, constant(uniform(-3, 3))});
    const int scaled = node(VN_OPERATOR_PROD, Type::Int, {shifted, constant(wide() ? signedMagnitude() : uniform(-9, 9))});
    const Wide d = uniform(0, 3) ? uniform(2, 12) : uniform(13, 100000);
    return node(VN_OPERATOR_MOD, Type::Int, {scaled, constant(uniform(0, 3) ? d : -d)});
  }

  // A numeric tree of at most `depth` levels of operators.
  int numeric(int depth) {
    if (rows() && depth > 0) {
      const int pick = uniform(0, 5);
      if (pick == 0) return row();
      if (pick == 1) return scaledRemainder();
    }
    if (depth <= 0 || uniform(0, 5) == 0) return leaf();
    switch (uniform(0, 17)) {
      case 0:
      case 1: {
        std::vector<int> c;
        for (int k = uniform(2, 3); k > 0; --k) c.push_back(numeric(depth - 1));
        return node(VN_OPERATOR_SUM, numericType(c), c);
      }
      case 2: {
        std::vector<int> c{numeric(depth - 1), numeric(depth - 1)};
        return node(VN_OPERATOR_SUB, numericType(c), c);
      }
      case 3:
      case 4: {
        // A weight times a tree, or two trees.
        std::vector<int> c{uniform(0, 2) ? leafConstant() : numeric(depth - 1), numeric(depth - 1)};
        if (uniform(0, 1)) std::swap(c[0], c[1]);
        return node(VN_OPERATOR_PROD, numericType(c), c);
      }
      case 5:
      case 6: {
        std::vector<int> c{numeric(depth - 1), numeric(depth - 1)};
        return node(uniform(0, 1) ? VN_OPERATOR_MIN : VN_OPERATOR_MAX, numericType(c), c);
      }
      case 7: {
        std::vector<int> c{numeric(depth - 1)};
        return node(VN_OPERATOR_ABS, numericType(c), c);
      }
      case 8: {
        std::vector<int> c{numeric(depth - 1), numeric(depth - 1)};
        return node(VN_OPERATOR_DIST, numericType(c), c);
      }
      case 9: {
        std::vector<int> c{boolean(depth - 1), numeric(depth - 1), numeric(depth - 1)};
        return node(VN_OPERATOR_IF, numericType({c[1], c[2]}), c);
      }
      case 10:
      case 11: {
        // The remainder of an integral tree by a nonzero constant.
        const int dividend = integral(depth - 1);
        Wide divisor = signedMagnitude();
        if (divisor == 0) divisor = wide() ? 7 : 3;
        return node(VN_OPERATOR_MOD, Type::Int, {dividend, constant(divisor)});
      }
      case 12:
      case 13: {
        // A rounding of a division, of a double tree, or of an integral one.
        static const int kRoundings[] = {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND};
        const int rounding = kRoundings[uniform(0, 2)];
        const int operand = uniform(0, 2) ? division(depth - 1) : numeric(depth - 1);
        return node(rounding, Type::Int, {operand});
      }
      case 14:
        return division(depth);
      case 15:
        // A boolean as a number.
        return boolean(depth - 1);
      default:
        return leaf();
    }
  }

  bool hasDecision(int index) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    if (n.op == kIntDecision || n.op == kBoolDecision) return true;
    for (int c : n.children) {
      if (hasDecision(c)) return true;
    }
    return false;
  }

  int leafConstant() { return uniform(0, 3) ? constant(signedMagnitude()) : doubleConstant(fractional()); }

  // A tree whose value is integral.
  int integral(int depth) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::size_t mark = nodes_.size();
      const std::size_t decisionMark = decisions_.size();
      const int t = numeric(depth);
      if (typeOf(t) != Type::Double) return t;
      nodes_.resize(mark);
      decisions_.resize(decisionMark);
    }
    return intDecision();
  }

  // a / b: b a nonzero constant (integer or double), or an int decision whose
  // domain leaves 0 out.
  int division(int depth) {
    const int dividend = numeric(depth - 1);
    int divisor;
    const int pick = uniform(0, 3);
    if (pick == 0) {
      divisor = doubleConstant(fractional());
    } else if (pick == 1) {
      const int d = intDecision();
      Node& n = nodes_[static_cast<std::size_t>(d)];
      if (n.value <= 0 && n.value + n.width >= 0) n.value = 1;
      divisor = d;
    } else {
      Wide v = signedMagnitude();
      if (v == 0) v = wide() ? 1000 : 2;
      divisor = constant(v);
    }
    return node(VN_OPERATOR_DIV, Type::Double, {dividend, divisor});
  }

  // A boolean tree: comparisons, and, or, not, boolean decisions.
  int boolean(int depth) {
    const int pick = depth <= 0 ? uniform(0, 1) : uniform(0, 7);
    if (pick == 0) return boolDecision();
    if (pick == 1 && depth > 0 && uniform(0, 1) == 0) return node(VN_OPERATOR_NOT, Type::Bool, {node(VN_OPERATOR_NOT, Type::Bool, {boolean(depth - 1)})});
    if (pick <= 4) {
      static const int kComparisons[] = {VN_OPERATOR_LT,  VN_OPERATOR_LEQ, VN_OPERATOR_GT,
                                         VN_OPERATOR_GEQ, VN_OPERATOR_EQ,  VN_OPERATOR_NEQ};
      // The small family compares trees as deep as the boolean's own level.
      const int level = wide() ? std::max(depth - 1, 0) : depth;
      const int a = numeric(level);
      const int b = uniform(0, 1) ? numeric(level) : leafConstant();
      return node(kComparisons[uniform(0, 5)], Type::Bool, {a, b});
    }
    if (pick <= 6) {
      return node(pick == 5 ? VN_OPERATOR_AND : VN_OPERATOR_OR, Type::Bool, {boolean(depth - 1), boolean(depth - 1)});
    }
    return node(VN_OPERATOR_NOT, Type::Bool, {boolean(depth - 1)});
  }

  // --- the price chains (Family::PriceChains) ---

  // A weight of 1e5 to 1e9, log-uniform, negative once in four; now and
  // then one drawn before again, doubled or negated (abs(a x - a y) is 0
  // wherever x = y: ties the small term decides).
  Wide largeWeight() {
    if (!weights_.empty() && uniform(0, 3) == 0) {
      const Wide w = weights_[static_cast<std::size_t>(uniform(0, static_cast<int>(weights_.size()) - 1))];
      const int pick = uniform(0, 3);
      return pick <= 1 ? w : pick == 2 ? 2 * w : -w;
    }
    const double e = std::uniform_real_distribution<double>(std::log(1e5), std::log(1e9))(rng_);
    Wide w = static_cast<Wide>(std::floor(std::exp(e)));
    if (uniform(0, 3) == 0) w = -w;
    weights_.push_back(w);
    return w;
  }

  int chainDecision() { return pool_[static_cast<std::size_t>(uniform(0, static_cast<int>(pool_.size()) - 1))]; }

  // b y: a large weight times a decision of the pool, once in eight a
  // double weight with a half.
  int multiple() {
    const int d = chainDecision();
    if (uniform(0, 7) == 0) {
      const int w = doubleConstant(static_cast<double>(static_cast<std::int64_t>(largeWeight())) + 0.5);
      return node(VN_OPERATOR_PROD, Type::Double, {w, d});
    }
    const int w = constant(largeWeight());
    return node(VN_OPERATOR_PROD, Type::Int, uniform(0, 1) ? std::vector<int>{w, d} : std::vector<int>{d, w});
  }

  // The small term: a decision of the pool or a boolean, either sign, once
  // in four times 2 or 3 (or a half in a double model's way).
  int smallTerm(const std::vector<int>& from = {}) {
    int d = !from.empty() ? from[static_cast<std::size_t>(uniform(0, static_cast<int>(from.size()) - 1))]
            : uniform(0, 7) == 0 ? boolDecision()
                                 : chainDecision();
    const int pick = uniform(0, 7);
    if (pick == 0) return node(VN_OPERATOR_PROD, Type::Int, {constant(uniform(0, 1) ? 2 : -3), d});
    if (pick == 1) return node(VN_OPERATOR_PROD, Type::Double, {doubleConstant(uniform(0, 1) ? 0.5 : -1.5), d});
    if (pick <= 4) d = node(VN_OPERATOR_SUB, Type::Int, {constant(0), d});
    return d;
  }

  // An iif's condition: a boolean, a decision against a constant, or two
  // multiples compared.
  int chainCondition() {
    static const int kComparisons[] = {VN_OPERATOR_LT,  VN_OPERATOR_LEQ, VN_OPERATOR_GT,
                                       VN_OPERATOR_GEQ, VN_OPERATOR_EQ,  VN_OPERATOR_NEQ};
    const int pick = uniform(0, 2);
    if (pick == 0) return boolDecision();
    const int op = kComparisons[uniform(0, 5)];
    if (pick == 1) return node(op, Type::Bool, {chainDecision(), constant(uniform(0, 3))});
    return node(op, Type::Bool, {multiple(), multiple()});
  }

  // A chain of `depth` levels above the multiples, each level a row or a
  // relation the price passes through: a sum of the level below and
  // multiples, a min or max, an abs or a dist, an iif, a small factor
  // times the level below, or a difference with a multiple; a small term
  // now and then beside a level.
  int chain(int depth) {
    if (depth <= 0) return multiple();
    const auto below = [&]() { return uniform(0, 2) ? chain(depth - 1) : multiple(); };
    int e = -1;
    switch (uniform(0, 8)) {
      case 0:
      case 1: {
        std::vector<int> c{chain(depth - 1)};
        for (int k = uniform(1, 2); k > 0; --k) c.push_back(multiple());
        std::shuffle(c.begin(), c.end(), rng_);
        e = node(VN_OPERATOR_SUM, numericType(c), c);
        break;
      }
      case 2:
      case 3: {
        std::vector<int> c{chain(depth - 1), below()};
        if (uniform(0, 1)) std::swap(c[0], c[1]);
        e = node(uniform(0, 1) ? VN_OPERATOR_MIN : VN_OPERATOR_MAX, numericType(c), c);
        break;
      }
      case 4: {
        std::vector<int> c{chain(depth - 1), multiple()};
        if (uniform(0, 1)) {
          e = node(VN_OPERATOR_DIST, numericType(c), c);
        } else {
          const int difference = node(VN_OPERATOR_SUB, numericType(c), c);
          e = node(VN_OPERATOR_ABS, numericType({difference}), {difference});
        }
        break;
      }
      case 5: {
        std::vector<int> c{chainCondition(), chain(depth - 1), below()};
        if (uniform(0, 1)) std::swap(c[1], c[2]);
        e = node(VN_OPERATOR_IF, numericType({c[1], c[2]}), c);
        break;
      }
      case 6: {
        const int inner = chain(depth - 1);
        const int factor = constant((uniform(0, 3) ? 1 : -1) * static_cast<Wide>(uniform(2, 1000)));
        e = node(VN_OPERATOR_PROD, numericType({inner}), {factor, inner});
        break;
      }
      default: {
        std::vector<int> c{chain(depth - 1), multiple()};
        if (uniform(0, 1)) std::swap(c[0], c[1]);
        e = node(VN_OPERATOR_SUB, numericType(c), c);
        break;
      }
    }
    if (uniform(0, 4) == 0) {
      std::vector<int> c{e, smallTerm()};
      e = node(VN_OPERATOR_SUM, numericType(c), c);
    }
    return e;
  }

  bool reaches(int from, int to) const {
    if (from == to) return true;
    for (int c : nodes_[static_cast<std::size_t>(from)].children) {
      if (reaches(c, to)) return true;
    }
    return false;
  }

  // A small term beside a chain of multiples: the objective min(a x, b y)
  // - y and its kin, the chain 1 to 3 levels above its multiples' rows,
  // the small term on either side, under 0 to 2 constraints (a sum of
  // decisions, or a chain, against its value at a drawn point).
  void drawPriceChain() {
    // Most draws are kept only where the small term decides between points
    // the chain ties at its best (min(a x, b y) at 0 wherever x or y is),
    // the constraints left aside; a draw in four is kept as it comes.
    const bool tied = uniform(0, 3) != 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
      nodes_.clear();
      decisions_.clear();
      pool_.clear();
      weights_.clear();
      constraints_.clear();
      drawPriceChainOnce();
      if (!tied || smallTermDecides()) return;
    }
  }

  // Whether, over every point, those where the chain's part of the
  // objective takes its best value give the objective two values or more.
  bool smallTermDecides() {
    if (pointCount() > kMaxPoints) return false;
    std::optional<Rational> best;
    std::vector<std::pair<Rational, Rational>> values;
    bool ok = true;
    forEachPoint([&] {
      bad_ = false;
      const Rational chainValue = rationalOf(evaluate(chainPart_)) * chainSign_;
      const Rational f = rationalOf(evaluate(objective_));
      if (bad_) {
        ok = false;
        return false;
      }
      values.push_back({chainValue, f});
      if (!best || (maximize_ ? chainValue > *best : chainValue < *best)) best = chainValue;
      return true;
    });
    bad_ = false;
    if (!ok || !best) return false;
    std::optional<Rational> first;
    for (const auto& [chainValue, f] : values) {
      if (chainValue != *best) continue;
      if (!first) first = f;
      else if (f != *first) return true;
    }
    return false;
  }

  void drawPriceChainOnce() {
    static const int kWidths[] = {1, 2, 3, 4, 5, 10, 10};
    for (int k = uniform(2, 4); k > 0; --k) {
      Node n;
      n.op = kIntDecision;
      n.type = Type::Int;
      n.width = kWidths[uniform(0, 6)];
      n.value = uniform(0, 3) ? 0 : -uniform(1, 2);
      n.name = "x" + std::to_string(decisions_.size());
      const int index = add(n);
      decisions_.push_back(index);
      pool_.push_back(index);
    }
    // Room for the booleans the conditions and small terms add.
    while (pointCount() > kMaxPoints / 8) {
      Node* widest = nullptr;
      for (int d : pool_) {
        Node& n = nodes_[static_cast<std::size_t>(d)];
        if (widest == nullptr || n.width > widest->width) widest = &n;
      }
      widest->width = std::max<Wide>(1, widest->width / 2);
    }
    if (uniform(0, 3) == 0) pool_.push_back(boolDecision());
    const int big = chain(uniform(1, 3));
    // The objective's small term is over a decision the chain holds.
    std::vector<int> held;
    for (int d : decisions_) {
      if (reaches(big, d)) held.push_back(d);
    }
    const int small = smallTerm(held);
    chainPart_ = big;
    chainSign_ = 1;
    switch (uniform(0, 3)) {
      case 0: objective_ = node(VN_OPERATOR_SUM, numericType({big, small}), {big, small}); break;
      case 1: objective_ = node(VN_OPERATOR_SUM, numericType({big, small}), {small, big}); break;
      case 2: objective_ = node(VN_OPERATOR_SUB, numericType({big, small}), {big, small}); break;
      default:
        objective_ = node(VN_OPERATOR_SUB, numericType({big, small}), {small, big});
        chainSign_ = -1;
        break;
    }
    for (int k = uniform(0, 2); k > 0; --k) {
      Constraint c;
      if (uniform(0, 1) == 0) {
        std::vector<int> terms;
        for (int j = uniform(2, 3); j > 0; --j) terms.push_back(chainDecision());
        c.tree = node(VN_OPERATOR_SUM, Type::Int, terms);
        c.comparison = uniform(0, 2) ? VN_OPERATOR_GEQ : VN_OPERATOR_LEQ;
      } else {
        c.tree = chain(uniform(0, 2));
        static const int kComparisons[] = {VN_OPERATOR_LEQ, VN_OPERATOR_GEQ, VN_OPERATOR_EQ};
        c.comparison = kComparisons[uniform(0, 2)];
      }
      c.pendingThreshold = true;
      constraints_.push_back(c);
    }
    maximize_ = uniform(0, 1) == 1;
    // A decision of the pool no tree took is no decision of the model.
    std::vector<bool> used(nodes_.size(), false);
    std::vector<int> open{objective_};
    for (const Constraint& c : constraints_) open.push_back(c.tree);
    while (!open.empty()) {
      const int e = open.back();
      open.pop_back();
      if (used[static_cast<std::size_t>(e)]) continue;
      used[static_cast<std::size_t>(e)] = true;
      for (int child : nodes_[static_cast<std::size_t>(e)].children) open.push_back(child);
    }
    decisions_.erase(std::remove_if(decisions_.begin(), decisions_.end(),
                                    [&](int d) { return !used[static_cast<std::size_t>(d)]; }),
                     decisions_.end());
  }

  bool better(const Value& a, const Value& b) const {
    const Rational x = rationalOf(a);
    const Rational y = rationalOf(b);
    return maximize_ ? x > y : x < y;
  }

  // --- evaluation as the model's evaluator defines each operator ---

  Value integer(Wide v) {
    if (v > kLargest || v < -kLargest) bad_ = true;
    Value out;
    out.type = Type::Int;
    out.i = v;
    return out;
  }
  Value real(double d) {
    if (!std::isfinite(d)) bad_ = true;
    Value out;
    out.type = Type::Double;
    out.d = d;
    return out;
  }
  Value boolValue(bool b) {
    Value out;
    out.type = Type::Int;
    out.i = b ? 1 : 0;
    return out;
  }
  // A rounding's result: undefined outside the 64-bit range.
  Value rounded(double r) {
    if (std::isnan(r) || r <= -9223372036854775808.0 || r >= 9223372036854775808.0) {
      bad_ = true;
      return integer(0);
    }
    return integer(static_cast<std::int64_t>(r));
  }

  // The largest constant among a sum's direct operands (at least 1): the
  // tolerant comparisons eq, leq and geq widen their tolerance by it.
  double sumConstantScale(int index) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    if (n.op != VN_OPERATOR_SUM) return 1;
    double scale = 1;
    for (int c : n.children) {
      const Node& k = nodes_[static_cast<std::size_t>(c)];
      if (k.op != kConstant) continue;
      const double v = k.type == Type::Double ? k.real : static_cast<double>(static_cast<std::int64_t>(k.value));
      scale = std::max(scale, std::fabs(v));
    }
    return scale;
  }

  static bool nearlyEqual(double a, double b, double s) {
    if (a == b) return true;
    const double scale = std::max(std::max(1.0, s), std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) / scale <= 1e-6 * 2;
  }
  static bool approxEqual(double a, double b) {
    if (a == b) return true;
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) / scale <= 2 * 1e-6;
  }

  Value evaluate(int index) {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    if (bad_) return integer(0);
    std::vector<Value> v;
    if (n.op == kConstant) return n.type == Type::Double ? real(n.real) : integer(n.value);
    if (n.op == kIntDecision || n.op == kBoolDecision) return integer(values_.at(index));
    if (n.op == VN_OPERATOR_IF) {
      const Value condition = evaluate(n.children[0]);
      Value branch = evaluate(condition.i == 1 ? n.children[1] : n.children[2]);
      if (n.type == Type::Double && branch.type != Type::Double) branch = real(branch.asDouble());
      return branch;
    }
    for (int c : n.children) {
      v.push_back(evaluate(c));
      if (bad_) return integer(0);
    }
    const bool doubles = n.type == Type::Double;
    switch (n.op) {
      case VN_OPERATOR_SUM: {
        if (!doubles) {
          Wide total = 0;
          for (const Value& x : v) {
            total = integer(total + x.i).i;
            if (bad_) return integer(0);
          }
          return integer(total);
        }
        ExactSum sum;
        for (const Value& x : v) sum.add(x.asDouble());
        return real(sum.value());
      }
      case VN_OPERATOR_SUB:
        return doubles ? real(v[0].asDouble() - v[1].asDouble()) : integer(v[0].i - v[1].i);
      case VN_OPERATOR_PROD: {
        if (!doubles) {
          Wide total = 1;
          for (const Value& x : v) {
            total = integer(total * x.i).i;
            if (bad_) return integer(0);
          }
          return integer(total);
        }
        double total = 1;
        for (const Value& x : v) total *= x.asDouble();
        return real(total);
      }
      case VN_OPERATOR_MIN:
      case VN_OPERATOR_MAX: {
        const bool min = n.op == VN_OPERATOR_MIN;
        if (!doubles) return integer(min ? std::min(v[0].i, v[1].i) : std::max(v[0].i, v[1].i));
        const double a = v[0].asDouble();
        const double b = v[1].asDouble();
        return real(min ? (b < a ? b : a) : (b > a ? b : a));
      }
      case VN_OPERATOR_ABS: {
        if (!doubles) return integer(v[0].i < 0 ? -v[0].i : v[0].i);
        const double x = v[0].d;
        return real(x == 0 ? 0.0 : std::fabs(x));
      }
      case VN_OPERATOR_DIST:
        if (!doubles) return integer(v[0].i > v[1].i ? v[0].i - v[1].i : v[1].i - v[0].i);
        return real(std::fabs(v[1].asDouble() - v[0].asDouble()));
      case VN_OPERATOR_MOD:
        return integer(v[0].i % v[1].i);
      case VN_OPERATOR_DIV:
        return real(v[0].asDouble() / v[1].asDouble());
      case VN_OPERATOR_FLOOR:
        if (v[0].type != Type::Double) return v[0];
        return rounded(std::floor(v[0].d + 1e-6));
      case VN_OPERATOR_CEIL:
        if (v[0].type != Type::Double) return v[0];
        return rounded(std::ceil(v[0].d - 1e-6));
      case VN_OPERATOR_ROUND:
        if (v[0].type != Type::Double) return v[0];
        return rounded(std::floor((v[0].d + 0.5) + 1e-6));
      case VN_OPERATOR_NOT:
        return boolValue(v[0].i != 1);
      case VN_OPERATOR_AND:
        return boolValue(v[0].i == 1 && v[1].i == 1);
      case VN_OPERATOR_OR:
        return boolValue(v[0].i == 1 || v[1].i == 1);
      default:
        return compare(n, v[0], v[1]);
    }
  }

  template <class T>
  Value compare(int op, T a, T b) {
    switch (op) {
      case VN_OPERATOR_EQ: return boolValue(a == b);
      case VN_OPERATOR_NEQ: return boolValue(a != b);
      case VN_OPERATOR_GEQ: return boolValue(a >= b);
      case VN_OPERATOR_LEQ: return boolValue(a <= b);
      case VN_OPERATOR_GT: return boolValue(a > b);
      default: return boolValue(a < b);
    }
  }

  Value compare(const Node& n, const Value& x, const Value& y) {
    if (x.type != Type::Double && y.type != Type::Double) {
      const Wide a = x.i;
      const Wide b = y.i;
      switch (n.op) {
        case VN_OPERATOR_EQ: return boolValue(a == b);
        case VN_OPERATOR_NEQ: return boolValue(a != b);
        case VN_OPERATOR_GEQ: return boolValue(a >= b);
        case VN_OPERATOR_LEQ: return boolValue(a <= b);
        case VN_OPERATOR_GT: return boolValue(a > b);
        default: return boolValue(a < b);
      }
    }
    const double a = x.asDouble();
    const double b = y.asDouble();
    if (exactComparisons_) return compare(n.op, a, b);
    const double scale = std::max(sumConstantScale(n.children[0]), sumConstantScale(n.children[1]));
    switch (n.op) {
      case VN_OPERATOR_EQ: return boolValue(a == b || nearlyEqual(a, b, scale));
      case VN_OPERATOR_GEQ: return boolValue(a >= b || nearlyEqual(a, b, scale));
      case VN_OPERATOR_LEQ: return boolValue(a <= b || nearlyEqual(a, b, scale));
      case VN_OPERATOR_NEQ: return boolValue(a != b && !approxEqual(a, b));
      case VN_OPERATOR_GT: return boolValue(a > b && !approxEqual(a, b));
      default: return boolValue(a < b && !approxEqual(a, b));
    }
  }

  // --- writing ---

  int expression(VnOptimizer* o, int index) {
    int& e = exprs_[static_cast<std::size_t>(index)];
    if (e >= 0) return e;
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    if (n.op == kConstant) {
      e = n.type == Type::Double ? vn_create_double_constant(o, n.real)
                                 : vn_create_int_constant(o, static_cast<std::int64_t>(n.value));
    } else if (n.op == kIntDecision) {
      e = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, static_cast<std::int64_t>(n.value)),
                                 vn_create_int_constant(o, static_cast<std::int64_t>(n.value + n.width)));
    } else if (n.op == kBoolDecision) {
      e = vn_create_expression(o, VN_OPERATOR_BOOL);
    } else {
      std::vector<int> operands;
      for (int c : n.children) operands.push_back(expression(o, c));
      e = vn_create_expression_n(o, n.op, operands.data(), static_cast<int>(operands.size()));
    }
    return e;
  }

  std::string text(int index) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    if (n.op == kConstant) {
      const std::string t = n.type == Type::Double ? doubleText(n.real) : wideText(n.value);
      return t[0] == '-' ? "(" + t + ")" : t;
    }
    if (n.op == kIntDecision || n.op == kBoolDecision) return n.name;
    const auto child = [&](std::size_t k) { return text(n.children[k]); };
    const auto infix = [&](const char* symbol) { return "(" + child(0) + " " + symbol + " " + child(1) + ")"; };
    const auto call = [&](const char* name) {
      std::string out = std::string(name) + "(";
      for (std::size_t k = 0; k < n.children.size(); ++k) out += (k ? ", " : "") + child(k);
      return out + ")";
    };
    switch (n.op) {
      case VN_OPERATOR_SUM: return call("sum");
      case VN_OPERATOR_PROD: return call("prod");
      case VN_OPERATOR_MIN: return call("min");
      case VN_OPERATOR_MAX: return call("max");
      case VN_OPERATOR_ABS: return call("abs");
      case VN_OPERATOR_DIST: return call("dist");
      case VN_OPERATOR_IF: return call("iif");
      case VN_OPERATOR_FLOOR: return call("floor");
      case VN_OPERATOR_CEIL: return call("ceil");
      case VN_OPERATOR_ROUND: return call("round");
      case VN_OPERATOR_SUB: return infix("-");
      case VN_OPERATOR_DIV: return infix("/");
      case VN_OPERATOR_MOD: return infix("%");
      case VN_OPERATOR_EQ: return infix("==");
      case VN_OPERATOR_NEQ: return infix("!=");
      case VN_OPERATOR_GEQ: return infix(">=");
      case VN_OPERATOR_LEQ: return infix("<=");
      case VN_OPERATOR_GT: return infix(">");
      case VN_OPERATOR_LT: return infix("<");
      case VN_OPERATOR_AND: return infix("&&");
      case VN_OPERATOR_OR: return infix("||");
      case VN_OPERATOR_NOT: return "!" + child(0);
      default: return "?";
    }
  }

  std::mt19937 rng_;
  Family family_;
  std::vector<Node> nodes_;
  std::vector<int> decisions_;
  std::vector<int> pool_;     // the price chains' integer decisions
  std::vector<Wide> weights_;  // the price chains' weights drawn
  int chainPart_ = -1;         // the price chain's objective: its chain, and the sign the objective takes it with
  int chainSign_ = 1;
  std::vector<Constraint> constraints_;
  std::map<int, Wide> values_;
  std::vector<int> exprs_;
  int objective_ = -1;
  bool maximize_ = true;
  bool bad_ = false;
  bool exactComparisons_ = false;  // double comparisons without their tolerance
};

// The family's name as the oracle's program takes it (claim_oracle FAMILY);
// a switch over every family, so that a new one cannot read past a table.
inline const char* familyName(ExpressionModel::Family family) {
  switch (family) {
    case ExpressionModel::Family::Wide: return "wide";
    case ExpressionModel::Family::Small: return "small";
    case ExpressionModel::Family::WideRows: return "wide-rows";
    case ExpressionModel::Family::SmallRows: return "small-rows";
    case ExpressionModel::Family::WideProducts: return "wide-products";
    case ExpressionModel::Family::PriceChains: return "price-chains";
  }
  return "unknown";
}

// Draws, solves and judges the expression model of `seed`: each seed is
// solved twice (defaults and "ls" 0, on 1 thread for even seeds, 4 for odd
// ones), every claim against the enumeration.
inline SeedOutcome checkExpressionSeed(std::uint32_t seed, ExpressionModel::Family family, int timeLimit = 1) {
  SeedOutcome out;
  out.tally.models = 1;
  ExpressionModel model(seed, family);
  model.draw();
  if (model.pointCount() > ExpressionModel::kMaxPoints || !model.settleThresholds()) {
    out.tally.skipped = 1;
    return out;
  }
  const std::optional<Truth> truth = model.truth();
  if (!truth) {
    out.tally.skipped = 1;
    return out;
  }
  if (truth->optimum) out.tally.feasibleModels = 1;
  const std::string optimumText = truth->optimum ? rationalText(*truth->optimum) : std::string("none");
  showModel(model.cProgram("seed " + std::to_string(seed)));
  for (int k = 0; k < 2; ++k) {
    SolveSettings settings = settingsOf(seed, k);
    settings.timeLimit = timeLimit;
    VnOptimizer* o = vn_create_optimizer();
    applySettings(o, settings);
    model.write(o);
    std::string error = lastError();
    SolveClaims claims;
    claims.gapLimit = vn_attrs_get_double(vn_params(o), "gapLimit");
    if (error.empty()) {
      vn_close(o);
      error = lastError();
      // The close refuses a model where some value can leave the finite
      // integers by the bounds of its operands: a refusal, not a claim.
      if (error.find("can overflow") != std::string::npos) {
        ++out.tally.refused;
        vn_delete_optimizer(o);
        continue;
      }
    }
    if (error.empty()) {
      ++out.tally.solves;
      VnSolution* closed = vn_best_solution(o);
      if (vn_solution_status(closed) == VN_SOLUTION_STATUS_INCONSISTENT) {
        claims.closeInconsistent = true;
      } else {
        claims.closeBound = readBound(closed, model.integralObjective());
        vn_solve(o);
        error = lastError();
        VnSolution* solution = vn_best_solution(o);
        claims.status = vn_solution_status(solution);
        if (claims.status != VN_SOLUTION_STATUS_INCONSISTENT) {
          claims.bound = readBound(solution, model.integralObjective());
          claims.hasPoint = claims.status != VN_SOLUTION_STATUS_INFEASIBLE;
          if (claims.status == VN_SOLUTION_STATUS_INFEASIBLE) {
            // An infeasible point is no claim; read it only when it is one.
            claims.hasPoint = false;
          } else {
            model.readPoint(solution);
            bool feasible = false;
            const ExpressionModel::Value v = model.evaluatePoint(feasible);
            claims.pointFeasible = feasible && !model.undecided();
            claims.value = model.rationalOf(v);
            const int f = model.objectiveExpression();
            const Rational read = model.integralObjective() ? wideRational(vn_solution_int_value(solution, f))
                                                            : exact(vn_solution_double_value(solution, f));
            // A double read may differ from the evaluation at the point by
            // the order of the engines' operations (up to 1e-9 relative, as
            // the solve road's oracle allows); an integer is exact.
            const Rational allowance = model.integralObjective()
                                           ? Rational(0)
                                           : Rational(std::max(Rational(1), Rational(abs(claims.value))) / 1000000000);
            if (abs(read - claims.value) > allowance) claims.readValue = read;
          }
        }
      }
    }
    if (!error.empty()) {
      ++out.tally.errors;
      out.failures += "  " + settings.text() + ": the library failed: " + error + "\n";
    } else {
      const std::string failures = judge(*truth, claims, out.tally);
      if (!failures.empty()) {
        out.failures += "  " + settings.text() + " (status " + std::to_string(claims.status) +
                        (claims.hasPoint ? ", value " + rationalText(claims.value) : std::string()) +
                        (claims.bound ? ", bound " + rationalText(*claims.bound) : std::string()) + "):\n" + failures;
      }
    }
    vn_delete_optimizer(o);
  }
  if (!out.failures.empty() || keepEveryModel()) {
    const std::string comment = std::string(familyName(family)) + " expression model, seed " + std::to_string(seed) +
                                ": the exact optimum is " + optimumText;
    out.model = model.program(comment);
    out.source = model.cProgram(comment);
  }
  return out;
}

}  // namespace vorlan::test::claims
