// Random models of one float decision for the claims oracle
// (ClaimOracle.h), with an exact supremum.
//
// A model maximises or minimises a piecewise-linear tree of a float x (a
// box of eighths), of an integer n of a few values and of a boolean b, under
// 0 or 1 constraint: sums, sub, products by a constant, min, max, abs, dist,
// floor, ceil and round, iif of the comparisons <, <=, >, >=, == and !=
// (tolerant between doubles: a difference of 2e-6 relative to max(1, |a|,
// |b|), widened by a sum operand's largest constant for ==, <= and >=),
// and, or, not; sometimes under exp (a monotone outer function). Constants
// are small eighths or magnitudes C drawn log-uniformly from 1 to 3e11 that
// the tree adds and takes away again (x + C ... - C), the shape where the
// doubles resolve the rounding tolerance (1e-6) less and less.
//
// The truth: at every value of n and b, each node is a piecewise-linear
// function of x over cells (the breakpoints, and the open intervals between
// them) with rational breakpoints: where a min or a max switches, a rounding
// steps (f + 1e-6 meets an integer), a comparison's sides, magnitudes or
// tolerance lines cross. On each cell every rounding and comparison is
// constant, so the supremum over the feasible cells is the best value at a
// breakpoint cell or the best limit at the ends of an open cell (not
// attained: the open side of a strict comparison). A value that only a
// single breakpoint takes that is no double (a spike the doubles need not
// reach) counts for the values a point may show, not for the bounds. The
// truth is read twice, with the comparisons' tolerance (the model's rule)
// and without (the rows as written): bounds and OPTIMAL answer to the worse
// optimum of the two, a returned point's value to the better. Claims are judged with
// the slack of the doubles at the model's magnitudes (the largest value any
// node takes, times 2^-45), not a tolerance window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/ClaimOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::claims {

class FloatModel {
public:
  // `edges`: conditions compare, half the time, a difference of x and a
  // constant at an end of x's box or inside it with n or 0, written as a
  // difference (C - x, x - C) or as a sum (sum(C, -x)), where the window of
  // ==, <= and >= differs by the sum's constant (the threshold sits where the
  // box ends).
  // `scaled`: x's box and the constants drawn on it are in eighths times a
  // power of two from 1 to 2^20, so that the comparisons' windows, relative
  // to their operands' magnitudes, reach past the one at magnitude 1.
  explicit FloatModel(std::uint32_t seed, bool edges = false, bool scaled = false)
      : rng_(seed * 3266489917u + 7), edges_(edges), scaled_(scaled) {}

  enum class Type { Bool, Int, Double };
  static constexpr int kConstant = -1;
  static constexpr int kX = -2;
  static constexpr int kN = -3;
  static constexpr int kB = -4;
  static constexpr std::size_t kMaxCells = 6000;

  struct Node {
    int op = kConstant;
    Type type = Type::Double;
    Rational value = 0;  // a constant
    bool integral = false;  // a constant written as an integer
    std::vector<int> children;
  };

  void draw() {
    if (scaled_) shift_ = uniform(0, 20);
    lo_ = uniform(-32, 24);
    hi_ = lo_ + uniform(1, 40);
    nLow_ = uniform(-2, 1);
    nWidth_ = uniform(0, 2);
    far_ = uniform(0, 2) == 0;
    if (far_) {
      const double e = std::uniform_real_distribution<double>(0, std::log(3e11))(rng_);
      farConstant_ = std::max(1.0, std::round(std::exp(e)));
    }
    exp_ = uniform(0, 3) == 0;
    objective_ = tree(3);
    if (exp_) objective_ = node(VN_OPERATOR_EXP, Type::Double, {objective_});
    if (uniform(0, 1) == 1) {
      static const int kComparisons[] = {VN_OPERATOR_LT,  VN_OPERATOR_LEQ, VN_OPERATOR_GT,
                                         VN_OPERATOR_GEQ, VN_OPERATOR_EQ,  VN_OPERATOR_NEQ};
      const int a = tree(2);
      // The other side: a tree, or the value of `a` at a drawn point of
      // eighths, moved by a few millionths (either side of the tolerance).
      int b;
      if (uniform(0, 1) == 0) {
        b = tree(2);
      } else {
        const Rational x = eighths(uniform(lo_, hi_));
        const Rational v = valueAt(a, x, nLow_, 1);
        static const int kShifts[] = {0, 0, 1, -1, 3, -3, 1000, -1000};
        const Rational shifted = v + Rational(kShifts[uniform(0, 7)], 1000000) * std::max(Rational(1), Rational(abs(v)));
        b = constant(Rational(exact(shifted.get_d())), false);
      }
      constraint_ = node(kComparisons[uniform(0, 5)], Type::Bool, {a, b});
    }
    maximize_ = uniform(0, 1) == 1;
  }

  bool maximize() const { return maximize_; }

  // A model written by hand in place of a drawn one: x over [lo, hi]
  // eighths times 2^shift, n over [nLow, nLow + nWidth], then its objective
  // and constraint built of x(), n(), b(), number() and apply() and set by
  // written().
  void box(int lo, int hi, int shift, int nLow, int nWidth) {
    lo_ = lo;
    hi_ = hi;
    shift_ = shift;
    nLow_ = nLow;
    nWidth_ = nWidth;
    far_ = false;
    exp_ = false;
    nodes_.clear();
  }
  int x() { return leaf(kX); }
  int n() { return leaf(kN); }
  int b() { return leaf(kB); }
  int number(const Rational& v) { return constant(v, v.get_den() == 1); }
  // A comparison, and, or, not: boolean; a numeric operator: integer over
  // integer operands, float otherwise.
  int apply(int op, std::vector<int> children) {
    static const int kBoolean[] = {VN_OPERATOR_LT, VN_OPERATOR_LEQ, VN_OPERATOR_GT, VN_OPERATOR_GEQ,
                                   VN_OPERATOR_EQ, VN_OPERATOR_NEQ, VN_OPERATOR_AND, VN_OPERATOR_OR,
                                   VN_OPERATOR_NOT};
    const bool boolean = std::find(std::begin(kBoolean), std::end(kBoolean), op) != std::end(kBoolean);
    const Type type = boolean ? Type::Bool : numericType(children);
    return node(op, type, std::move(children));
  }
  void written(int objective, int constraint, bool maximize) {
    objective_ = objective;
    constraint_ = constraint;
    maximize_ = maximize;
  }

  // The exact truth, read twice: with the comparisons' tolerance (the
  // model's own rule) and without it (the rows as written). The bounds and
  // OPTIMAL answer to the worse of the two optima, a returned point's value
  // to the better: a solve may take either reading, neither may be passed.
  std::optional<Truth> truth() {
    exactComparisons_ = false;
    std::optional<Truth> tolerant = analysis();
    if (!tolerant) return std::nullopt;
    exactComparisons_ = true;
    std::optional<Truth> strict = analysis();
    exactComparisons_ = false;
    if (!strict) return std::nullopt;
    Truth t = *tolerant;
    const auto better = [&](const Rational& a, const Rational& b) { return maximize_ ? a > b : a < b; };
    if (!strict->optimum || (t.optimum && better(*t.optimum, *strict->optimum))) t.optimum = strict->optimum;
    if (strict->top && (!t.top || better(*strict->top, *t.top))) t.top = strict->top;
    t.reachedTop = tolerant->optimum;
    if (strict->optimum && (!t.reachedTop || better(*strict->optimum, *t.reachedTop))) t.reachedTop = strict->optimum;
    t.boundSlack = std::max(tolerant->boundSlack, strict->boundSlack);
    t.pointSlack = std::max(tolerant->pointSlack, strict->pointSlack);
    return t;
  }

  // The supremum (infimum) over the breakpoints and the open cells; nullopt
  // when the analysis is past its size.
  std::optional<Truth> analysis() {
    Truth t;
    t.maximize = maximize_;
    std::optional<Rational> open;  // over open cells and breakpoints that are no spike
    std::optional<Rational> all;
    magnitude_ = 1;
    Rational slope = 0;  // the objective's (or exponent's) steepest piece in x
    const auto better = [&](const Rational& a, const Rational& b) { return maximize_ ? a > b : a < b; };
    const int f = exp_ ? nodes_[static_cast<std::size_t>(objective_)].children[0] : objective_;
    for (int n = nLow_; n <= nLow_ + nWidth_; ++n) {
      for (int b = 0; b <= 1; ++b) {
        n_ = n;
        b_ = b;
        std::optional<Pieces> objective = pieces(f);
        std::optional<Pieces> feasible;
        if (constraint_ >= 0) feasible = pieces(constraint_);
        if (!objective || (constraint_ >= 0 && !feasible)) return std::nullopt;
        Pieces fo = *objective;
        if (feasible) {
          std::vector<Rational> points = merge(fo.points, feasible->points);
          if (points.size() * 2 > kMaxCells) return std::nullopt;
          fo = refine(fo, points);
          *feasible = refine(*feasible, points);
        }
        const std::size_t cells = fo.cells.size();
        for (const Linear& piece : fo.cells) slope = std::max(slope, Rational(abs(piece.a)));
        const auto holds = [&](std::size_t c) { return !feasible || feasible->cells[c].b == 1; };
        for (std::size_t c = 0; c < cells; ++c) {
          if (!holds(c)) continue;
          const std::size_t k = c / 2;
          if (c % 2 == 0) {
            const Rational v = fo.cells[c].at(fo.points[k]);
            if (!all || better(v, *all)) all = v;
            // A breakpoint whose value neither neighbouring open cell
            // approaches (where it holds) is a spike.
            bool spike = true;
            for (const std::size_t side : {c - 1, c + 1}) {
              if (c == 0 && side == c - 1) continue;
              if (side >= cells || !holds(side)) continue;
              const Rational limit = fo.cells[side].at(fo.points[k]);
              if (!better(v, limit)) spike = false;
            }
            // A breakpoint that is a double is reached all the same.
            if (cells == 1 || exact(fo.points[k].get_d()) == fo.points[k]) spike = false;
            if (!spike && (!open || better(v, *open))) open = v;
          } else {
            for (const Rational& end : {fo.points[k], fo.points[k + 1]}) {
              const Rational v = fo.cells[c].at(end);
              if (!open || better(v, *open)) open = v;
              if (!all || better(v, *all)) all = v;
            }
          }
        }
      }
    }
    // The doubles' slack at the model's magnitudes.
    slack_ = magnitude_ / Rational(mpz_class(1) << 45);
    if (exp_) {
      // exp of the exponent's supremum; its rounding and the slack carried
      // through exp (relative, times the exponent's size).
      const auto outer = [&](const Rational& v) { return exact(std::exp(v.get_d())); };
      if (all && abs(*all) > 700) return std::nullopt;
      if (open) t.optimum = outer(*open);
      if (all) t.top = outer(*all);
      if (all) {
        const Rational size = abs(*all) + 1 + slack_;
        slack_ = abs(*t.top) * (slack_ + size / Rational(mpz_class(1) << 48)) + Rational(1, mpz_class(1) << 60);
      }
    } else {
      t.optimum = open;
      t.top = all;
    }
    t.boundSlack = slack_;
    t.pointSlack = slack_ * std::max(Rational(1), slope);
    return t;
  }

  void write(VnOptimizer* o) {
    exprs_.assign(nodes_.size(), -1);
    if (constraint_ >= 0) vn_add_constraint(o, expression(o, constraint_));
    vn_add_objective(o, expression(o, objective_), maximize_ ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  }
  int objectiveExpression() const { return exprs_[static_cast<std::size_t>(objective_)]; }
  // The float decision x as written, -1 when the model does not use it.
  int xExpression() const { return xExpr_; }

  // At a returned point: whether the constraint holds (rationally) and the
  // objective's exact value (exp rounded once).
  bool accepts(VnSolution* s, Rational& value) {
    // A decision the model does not use keeps the lower end of its domain.
    const Rational x = xExpr_ >= 0 ? exact(vn_solution_double_value(s, xExpr_)) : eighths(lo_);
    const int n = nExpr_ >= 0 ? static_cast<int>(vn_solution_int_value(s, nExpr_)) : nLow_;
    const int b = bExpr_ >= 0 ? static_cast<int>(vn_solution_int_value(s, bExpr_)) : 0;
    point_ = "x = " + doubleText(x.get_d()) + ", n = " + std::to_string(n) + ", b = " + std::to_string(b);
    const int f = exp_ ? nodes_[static_cast<std::size_t>(objective_)].children[0] : objective_;
    const Rational v = valueAt(f, x, n, b);
    value = exp_ ? exact(std::exp(v.get_d())) : v;
    if (x < eighths(lo_) || x > eighths(hi_) || n < nLow_ || n > nLow_ + nWidth_) return false;
    return constraint_ < 0 || valueAt(constraint_, x, n, b) == 1;
  }
  // Whether the model's own evaluator accepts the point of `s`: the model
  // written again into a reference optimizer closed without preprocessing,
  // the point set on its solution. Leaves the model's expressions those of
  // the reference.
  bool referenceAccepts(VnSolution* s) {
    if (constraint_ < 0) return true;
    return atReference(s, [this](VnSolution* r) {
      return !vn_solution_is_violated(r, exprs_[static_cast<std::size_t>(constraint_)]);
    });
  }
  // The objective's value at the point of `s` as the model's own evaluator
  // reads it (set up as referenceAccepts does), in doubles; nullopt when the
  // reference fails.
  std::optional<double> referenceValue(VnSolution* s, bool integral) {
    std::optional<double> value;
    const bool ran = atReference(s, [this, integral, &value](VnSolution* r) {
      const int f = objectiveExpression();
      value = integral ? static_cast<double>(vn_solution_int_value(r, f)) : vn_solution_double_value(r, f);
      return true;
    });
    return ran ? value : std::nullopt;
  }

  // `read` (true when it reads what it wants) on the point of `s` set on
  // the solution of a reference optimizer that holds the model closed
  // without preprocessing; false when `read` is or the library fails.
  template <typename Read>
  bool atReference(VnSolution* s, Read read) {
    const double x = xExpr_ >= 0 ? vn_solution_double_value(s, xExpr_) : eighthsValue(lo_);
    const std::int64_t n = nExpr_ >= 0 ? vn_solution_int_value(s, nExpr_) : nLow_;
    const std::int64_t b = bExpr_ >= 0 ? vn_solution_int_value(s, bExpr_) : 0;
    VnOptimizer* reference = vn_create_optimizer();
    vn_attrs_set_int(vn_params(reference), "verbosity", 0);
    vn_attrs_set_bool(vn_params(reference), "preprocessingEnabled", false);
    reset();
    write(reference);
    vn_close(reference);
    VnSolution* r = vn_best_solution(reference);
    if (xExpr_ >= 0) vn_solution_set_double_value(r, xExpr_, x);
    if (nExpr_ >= 0) vn_solution_set_int_value(r, nExpr_, n);
    if (bExpr_ >= 0) vn_solution_set_int_value(r, bExpr_, b);
    const bool accepted = read(r);
    const bool failed = !lastError().empty();
    vn_delete_optimizer(reference);
    return accepted && !failed;
  }

  const std::string& pointText() const { return point_; }
  Rational slack() const { return slack_; }

  std::string program(const std::string& comment) const {
    std::string out = "// " + comment + "\nfunction model() {\n";
    out += "    x <- float(" + doubleText(eighthsValue(lo_)) + ", " + doubleText(eighthsValue(hi_)) + ");\n";
    out += "    n <- int(" + std::to_string(nLow_) + ", " + std::to_string(nLow_ + nWidth_) + ");\n";
    out += "    b <- bool();\n";
    if (constraint_ >= 0) out += "    constraint " + text(constraint_) + ";\n";
    out += "    f <- " + text(objective_) + ";\n    " + (maximize_ ? "maximize" : "minimize") + " f;\n}\n";
    out += "function param() { if (vnTimeLimit is nil) vnTimeLimit = 1; }\n";
    out += "function output() { println(\"RESULT \", vnOptimizer.solution.status, \" \", f.value, \" \", "
           "vnOptimizer.solution.objectiveBounds[0], \" x = \", x.value, \" n = \", n.value, \" b = \", b.value); }\n";
    return out;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
  struct Linear {
    Rational a = 0;
    Rational b = 0;
    Rational at(const Rational& x) const { return a * x + b; }
  };
  // Cells 2k are the breakpoints points[k]; cells 2k+1 the open intervals
  // (points[k], points[k+1]).
  struct Pieces {
    std::vector<Rational> points;
    std::vector<Linear> cells;
  };

  // --- drawing ---

  int add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }
  int node(int op, Type type, std::vector<int> children) {
    Node n;
    n.op = op;
    n.type = type;
    n.children = std::move(children);
    return add(n);
  }
  int constant(const Rational& v, bool integral) {
    Node n;
    n.op = kConstant;
    n.value = v;
    n.integral = integral && v.get_den() == 1;
    n.type = n.integral ? Type::Int : Type::Double;
    return add(n);
  }
  int leaf(int op) {
    Node n;
    n.op = op;
    n.type = op == kX ? Type::Double : op == kN ? Type::Int : Type::Bool;
    return add(n);
  }
  Type typeOf(int i) const { return nodes_[static_cast<std::size_t>(i)].type; }
  Type numericType(const std::vector<int>& c) const {
    for (int k : c) {
      if (typeOf(k) == Type::Double) return Type::Double;
    }
    return Type::Int;
  }
  int smallConstant() {
    const int k = uniform(-16, 16);
    return uniform(0, 2) ? constant(fraction(k, 4), true) : constant(fraction(k, 8), false);
  }
  int terminal() {
    const int pick = uniform(0, 7);
    if (pick <= 3) return leaf(kX);
    if (pick == 4) return leaf(kN);
    if (pick == 5) return leaf(kB);
    return smallConstant();
  }
  int tree(int depth) {
    if (depth <= 0 || uniform(0, 6) == 0) return terminal();
    switch (uniform(0, 13)) {
      case 0:
      case 1: {
        std::vector<int> c;
        for (int k = uniform(2, 3); k > 0; --k) c.push_back(tree(depth - 1));
        // Far from 0: x + C among the operands, C taken off outside.
        if (far_ && uniform(0, 1) == 0) {
          c.push_back(constant(Rational(farConstant_), true));
          const int sum = node(VN_OPERATOR_SUM, Type::Double, c);
          nodes_[static_cast<std::size_t>(sum)].type = numericType(c);
          return sum;
        }
        return node(VN_OPERATOR_SUM, numericType(c), c);
      }
      case 2: {
        std::vector<int> c{tree(depth - 1), tree(depth - 1)};
        if (far_ && uniform(0, 1) == 0) c[0] = constant(Rational(farConstant_), true);
        return node(VN_OPERATOR_SUB, numericType(c), c);
      }
      case 3: {
        // A constant weight: an eighth or an integer up to 1000.
        const int w = uniform(0, 1) ? smallConstant() : constant(Rational(uniform(-1000, 1000)), true);
        std::vector<int> c{w, tree(depth - 1)};
        if (uniform(0, 1)) std::swap(c[0], c[1]);
        return node(VN_OPERATOR_PROD, numericType(c), c);
      }
      case 4:
      case 5: {
        std::vector<int> c{tree(depth - 1), tree(depth - 1)};
        return node(uniform(0, 1) ? VN_OPERATOR_MIN : VN_OPERATOR_MAX, numericType(c), c);
      }
      case 6: {
        const int operand = tree(depth - 1);
        return node(VN_OPERATOR_ABS, numericType({operand}), {operand});
      }
      case 7: {
        std::vector<int> c{tree(depth - 1), tree(depth - 1)};
        return node(VN_OPERATOR_DIST, numericType(c), c);
      }
      case 8:
      case 9: {
        static const int kRoundings[] = {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND};
        return node(kRoundings[uniform(0, 2)], Type::Int, {tree(depth - 1)});
      }
      case 10:
      case 11: {
        std::vector<int> c{condition(depth - 1), tree(depth - 1), tree(depth - 1)};
        return node(VN_OPERATOR_IF, numericType({c[1], c[2]}), c);
      }
      default:
        return terminal();
    }
  }
  int condition(int depth) {
    const int pick = uniform(0, 5);
    if (pick == 0) return leaf(kB);
    if (pick == 1 && depth > 0) {
      return node(uniform(0, 1) ? VN_OPERATOR_AND : VN_OPERATOR_OR, Type::Bool, {condition(depth - 1), condition(depth - 1)});
    }
    if (pick == 2 && depth > 0) return node(VN_OPERATOR_NOT, Type::Bool, {condition(depth - 1)});
    static const int kComparisons[] = {VN_OPERATOR_LT,  VN_OPERATOR_LEQ, VN_OPERATOR_GT,
                                       VN_OPERATOR_GEQ, VN_OPERATOR_EQ,  VN_OPERATOR_NEQ};
    if (edges_ && uniform(0, 1) == 0) return edgeComparison(kComparisons[uniform(0, 5)]);
    const int a = tree(std::max(depth, 0));
    const int b = uniform(0, 1) ? tree(std::max(depth - 1, 0)) : smallConstant();
    return node(kComparisons[uniform(0, 5)], Type::Bool, {a, b});
  }

  // (C - x, x - C or sum(C, -x)) op (n or 0), C an end of x's box or an
  // eighth inside it, the sides in either order.
  int edgeComparison(int op) {
    const int pick = uniform(0, 3);
    const int e = pick == 0 ? lo_ : pick == 1 ? hi_ : uniform(lo_, hi_);
    const int c = constant(eighths(e), uniform(0, 1) == 0);
    int d = -1;
    switch (uniform(0, 2)) {
      case 0: d = node(VN_OPERATOR_SUB, Type::Double, {c, leaf(kX)}); break;
      case 1: d = node(VN_OPERATOR_SUB, Type::Double, {leaf(kX), c}); break;
      default: {
        const int minusX = node(VN_OPERATOR_PROD, Type::Double, {constant(Rational(-1), true), leaf(kX)});
        d = node(VN_OPERATOR_SUM, Type::Double, {c, minusX});
      }
    }
    const int other = uniform(0, 1) ? leaf(kN) : constant(Rational(0), true);
    std::vector<int> sides{d, other};
    if (uniform(0, 1)) std::swap(sides[0], sides[1]);
    return node(op, Type::Bool, sides);
  }

  // The largest constant among a sum's direct operands (at least 1).
  Rational sumScale(int index) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    Rational scale = 1;
    if (n.op != VN_OPERATOR_SUM) return scale;
    for (int c : n.children) {
      const Node& k = nodes_[static_cast<std::size_t>(c)];
      if (k.op == kConstant) scale = std::max(scale, Rational(abs(k.value)));
    }
    return scale;
  }

  static Rational floorOf(const Rational& v) {
    mpz_class q;
    mpz_fdiv_q(q.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    return Rational(q);
  }
  static Rational ceilOf(const Rational& v) {
    mpz_class q;
    mpz_cdiv_q(q.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    return Rational(q);
  }
  static const Rational& tolerance() {
    static const Rational t = exact(1e-6);
    return t;
  }
  static const Rational& comparisonTolerance() {
    static const Rational t = exact(1e-6 * 2);
    return t;
  }

  // The comparison at two values, as the evaluator defines it: exact
  // between integral operands, tolerant between doubles.
  bool compares(const Node& n, const Rational& a, const Rational& b) const {
    const bool integral = typeOf(n.children[0]) != Type::Double && typeOf(n.children[1]) != Type::Double;
    if (integral) {
      switch (n.op) {
        case VN_OPERATOR_EQ: return a == b;
        case VN_OPERATOR_NEQ: return a != b;
        case VN_OPERATOR_GEQ: return a >= b;
        case VN_OPERATOR_LEQ: return a <= b;
        case VN_OPERATOR_GT: return a > b;
        default: return a < b;
      }
    }
    const bool widened = n.op == VN_OPERATOR_EQ || n.op == VN_OPERATOR_GEQ || n.op == VN_OPERATOR_LEQ;
    Rational scale = 1;
    if (widened) scale = std::max(sumScale(n.children[0]), sumScale(n.children[1]));
    scale = std::max(scale, Rational(abs(a)));
    scale = std::max(scale, Rational(abs(b)));
    const bool near = a == b || (!exactComparisons_ && abs(a - b) <= comparisonTolerance() * scale);
    switch (n.op) {
      case VN_OPERATOR_EQ: return near;
      case VN_OPERATOR_NEQ: return !near;
      case VN_OPERATOR_GEQ: return a >= b || near;
      case VN_OPERATOR_LEQ: return a <= b || near;
      case VN_OPERATOR_GT: return a > b && !near;
      default: return a < b && !near;
    }
  }

  // The value of a node at one point, in rationals (the model's rules
  // without the doubles' rounding).
  Rational valueAt(int index, const Rational& x, int n, int b) const {
    const Node& e = nodes_[static_cast<std::size_t>(index)];
    const auto child = [&](std::size_t k) { return valueAt(e.children[k], x, n, b); };
    switch (e.op) {
      case kConstant: return e.value;
      case kX: return x;
      case kN: return n;
      case kB: return b;
      case VN_OPERATOR_SUM: {
        Rational s = 0;
        for (std::size_t k = 0; k < e.children.size(); ++k) s += child(k);
        return s;
      }
      case VN_OPERATOR_SUB: return child(0) - child(1);
      case VN_OPERATOR_PROD: return child(0) * child(1);
      case VN_OPERATOR_MIN: return std::min(child(0), child(1));
      case VN_OPERATOR_MAX: return std::max(child(0), child(1));
      case VN_OPERATOR_ABS: return abs(child(0));
      case VN_OPERATOR_DIST: return abs(child(0) - child(1));
      case VN_OPERATOR_FLOOR: return typeOf(e.children[0]) == Type::Double ? floorOf(child(0) + tolerance()) : child(0);
      case VN_OPERATOR_CEIL: return typeOf(e.children[0]) == Type::Double ? ceilOf(child(0) - tolerance()) : child(0);
      case VN_OPERATOR_ROUND:
        return typeOf(e.children[0]) == Type::Double ? floorOf(child(0) + Rational(1, 2) + tolerance()) : child(0);
      case VN_OPERATOR_IF: return child(0) == 1 ? child(1) : child(2);
      case VN_OPERATOR_NOT: return child(0) == 1 ? 0 : 1;
      case VN_OPERATOR_AND: return child(0) == 1 && child(1) == 1 ? 1 : 0;
      case VN_OPERATOR_OR: return child(0) == 1 || child(1) == 1 ? 1 : 0;
      case VN_OPERATOR_EXP: return exact(std::exp(child(0).get_d()));
      default: return compares(e, child(0), child(1)) ? 1 : 0;
    }
  }

  // --- the cells ---

  static std::vector<Rational> merge(const std::vector<Rational>& a, const std::vector<Rational>& b) {
    std::vector<Rational> out;
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // `p` over the finer breakpoints `points` (a superset of its own).
  static Pieces refine(const Pieces& p, const std::vector<Rational>& points) {
    Pieces out;
    out.points = points;
    out.cells.reserve(points.size() * 2);
    std::size_t k = 0;  // p's breakpoint at or before the current one
    for (std::size_t i = 0; i < points.size(); ++i) {
      while (k + 1 < p.points.size() && p.points[k + 1] <= points[i]) ++k;
      out.cells.push_back(p.points[k] == points[i] ? p.cells[2 * k] : p.cells[2 * k + 1]);
      if (i + 1 < points.size()) out.cells.push_back(p.cells[2 * k + 1]);
    }
    return out;
  }

  // The breakpoints of `p` with the roots of the linear functions g (one
  // list per open cell) strictly inside their cells added.
  static std::vector<Rational> withRoots(const Pieces& p, const std::vector<std::vector<Linear>>& g) {
    std::vector<Rational> roots;
    for (std::size_t k = 0; k + 1 < p.points.size(); ++k) {
      for (const Linear& l : g[k]) {
        if (l.a == 0) continue;
        const Rational r = -l.b / l.a;
        if (r > p.points[k] && r < p.points[k + 1]) roots.push_back(r);
      }
    }
    std::sort(roots.begin(), roots.end());
    return merge(p.points, roots);
  }

  static Rational representative(const Pieces& p, std::size_t c) {
    const std::size_t k = c / 2;
    return c % 2 == 0 ? p.points[k] : (p.points[k] + p.points[k + 1]) / 2;
  }

  std::optional<Pieces> pieces(int index) {
    std::optional<Pieces> out = build(index);
    if (out) {
      if (out->cells.size() > kMaxCells) return std::nullopt;
      for (std::size_t k = 0; k < out->points.size(); ++k) {
        for (const std::size_t c : {2 * k, 2 * k + 1}) {
          if (c >= out->cells.size()) continue;
          magnitude_ = std::max(magnitude_, Rational(abs(out->cells[c].at(out->points[k]))));
          if (c % 2 == 1) magnitude_ = std::max(magnitude_, Rational(abs(out->cells[c].at(out->points[k + 1]))));
        }
      }
    }
    return out;
  }

  std::optional<Pieces> build(int index) {
    const Node& e = nodes_[static_cast<std::size_t>(index)];
    const Rational lo = eighths(lo_);
    const Rational hi = eighths(hi_);
    const auto flat = [&](const Linear& l) {
      Pieces p;
      p.points = {lo, hi};
      p.cells = {l, l, l};
      return p;
    };
    switch (e.op) {
      case kConstant: return flat({0, e.value});
      case kX: return flat({1, 0});
      case kN: return flat({0, n_});
      case kB: return flat({0, b_});
      default: break;
    }
    // The children over common breakpoints.
    std::vector<Pieces> c;
    std::vector<Rational> points;
    for (int k : e.children) {
      std::optional<Pieces> p = pieces(k);
      if (!p) return std::nullopt;
      points = points.empty() ? p->points : merge(points, p->points);
      c.push_back(std::move(*p));
    }
    if (points.size() * 2 > kMaxCells) return std::nullopt;
    for (Pieces& p : c) p = refine(p, points);
    const std::size_t opens = points.size() - 1;
    // The roots that make each operator constant in form on a cell.
    std::vector<std::vector<Linear>> g(opens);
    const auto minus = [](const Linear& a, const Linear& b) { return Linear{a.a - b.a, a.b - b.b}; };
    const auto plus = [](const Linear& a, const Linear& b) { return Linear{a.a + b.a, a.b + b.b}; };
    const auto times = [](const Linear& a, const Rational& k) { return Linear{a.a * k, a.b * k}; };
    const auto shift = [](const Linear& a, const Rational& k) { return Linear{a.a, a.b + k}; };
    bool roots = false;
    switch (e.op) {
      case VN_OPERATOR_MIN:
      case VN_OPERATOR_MAX:
        roots = true;
        for (std::size_t k = 0; k < opens; ++k) g[k].push_back(minus(c[0].cells[2 * k + 1], c[1].cells[2 * k + 1]));
        break;
      case VN_OPERATOR_ABS:
        roots = true;
        for (std::size_t k = 0; k < opens; ++k) g[k].push_back(c[0].cells[2 * k + 1]);
        break;
      case VN_OPERATOR_DIST:
        roots = true;
        for (std::size_t k = 0; k < opens; ++k) g[k].push_back(minus(c[0].cells[2 * k + 1], c[1].cells[2 * k + 1]));
        break;
      case VN_OPERATOR_FLOOR:
      case VN_OPERATOR_CEIL:
      case VN_OPERATOR_ROUND: {
        if (typeOf(e.children[0]) != Type::Double) break;
        roots = true;
        const Rational offset = e.op == VN_OPERATOR_FLOOR   ? tolerance()
                                : e.op == VN_OPERATOR_CEIL  ? Rational(-tolerance())
                                                            : Rational(Rational(1, 2) + tolerance());
        std::size_t total = 0;
        for (std::size_t k = 0; k < opens; ++k) {
          const Linear l = shift(c[0].cells[2 * k + 1], offset);
          if (l.a == 0) continue;
          Rational from = l.at(points[k]);
          Rational to = l.at(points[k + 1]);
          if (from > to) std::swap(from, to);
          for (Rational m = floorOf(from) + 1; m < to; m += 1) {
            g[k].push_back(shift(l, -m));
            if (++total > kMaxCells) return std::nullopt;
          }
        }
        break;
      }
      case VN_OPERATOR_EQ:
      case VN_OPERATOR_NEQ:
      case VN_OPERATOR_GEQ:
      case VN_OPERATOR_LEQ:
      case VN_OPERATOR_GT:
      case VN_OPERATOR_LT: {
        roots = true;
        const bool widened = e.op == VN_OPERATOR_EQ || e.op == VN_OPERATOR_GEQ || e.op == VN_OPERATOR_LEQ;
        const Rational s = widened ? std::max(sumScale(e.children[0]), sumScale(e.children[1])) : Rational(1);
        const Rational t = comparisonTolerance();
        for (std::size_t k = 0; k < opens; ++k) {
          const Linear a = c[0].cells[2 * k + 1];
          const Linear b = c[1].cells[2 * k + 1];
          const Linear d = minus(a, b);
          const Linear one{0, 1};
          const Linear scale{0, s};
          std::vector<Linear>& r = g[k];
          r.push_back(d);
          r.push_back(a);
          r.push_back(b);
          r.push_back(plus(a, b));
          for (const Linear& m : {one, scale}) {
            r.push_back(minus(a, m));
            r.push_back(plus(a, m));
            r.push_back(minus(b, m));
            r.push_back(plus(b, m));
          }
          for (const Linear& m : {one, scale, a, times(a, -1), b, times(b, -1)}) {
            r.push_back(minus(d, times(m, t)));
            r.push_back(plus(d, times(m, t)));
          }
        }
        break;
      }
      default:
        break;
    }
    if (roots) {
      points = withRoots(c[0], g);
      if (points.size() * 2 > kMaxCells) return std::nullopt;
      for (Pieces& p : c) p = refine(p, points);
    }
    Pieces out;
    out.points = points;
    out.cells.resize(points.size() * 2 - 1);
    for (std::size_t cell = 0; cell < out.cells.size(); ++cell) {
      const Rational x = representative(out, cell);
      const auto form = [&](std::size_t k) { return c[k].cells[cell]; };
      const auto at = [&](std::size_t k) { return c[k].cells[cell].at(x); };
      Linear& r = out.cells[cell];
      switch (e.op) {
        case VN_OPERATOR_SUM: {
          r = form(0);
          for (std::size_t k = 1; k < c.size(); ++k) r = plus(r, form(k));
          break;
        }
        case VN_OPERATOR_SUB: r = minus(form(0), form(1)); break;
        case VN_OPERATOR_PROD: {
          // One operand is a constant weight.
          const bool firstConstant = form(0).a == 0;
          r = firstConstant ? times(form(1), form(0).b) : times(form(0), form(1).b);
          break;
        }
        case VN_OPERATOR_MIN: r = at(0) <= at(1) ? form(0) : form(1); break;
        case VN_OPERATOR_MAX: r = at(0) >= at(1) ? form(0) : form(1); break;
        case VN_OPERATOR_ABS: r = at(0) >= 0 ? form(0) : times(form(0), -1); break;
        case VN_OPERATOR_DIST: r = at(0) >= at(1) ? minus(form(0), form(1)) : minus(form(1), form(0)); break;
        case VN_OPERATOR_FLOOR:
        case VN_OPERATOR_CEIL:
        case VN_OPERATOR_ROUND: {
          if (typeOf(e.children[0]) != Type::Double) {
            r = form(0);
            break;
          }
          const Rational v = at(0);
          const Rational rounded = e.op == VN_OPERATOR_FLOOR  ? floorOf(v + tolerance())
                                   : e.op == VN_OPERATOR_CEIL ? ceilOf(v - tolerance())
                                                              : floorOf(v + Rational(1, 2) + tolerance());
          r = {0, rounded};
          break;
        }
        case VN_OPERATOR_IF: r = at(0) == 1 ? form(1) : form(2); break;
        case VN_OPERATOR_NOT: r = {0, at(0) == 1 ? 0 : 1}; break;
        case VN_OPERATOR_AND: r = {0, at(0) == 1 && at(1) == 1 ? 1 : 0}; break;
        case VN_OPERATOR_OR: r = {0, at(0) == 1 || at(1) == 1 ? 1 : 0}; break;
        default: r = {0, compares(e, at(0), at(1)) ? 1 : 0}; break;
      }
    }
    return out;
  }

  // --- writing ---

  int expression(VnOptimizer* o, int index) {
    int& e = exprs_[static_cast<std::size_t>(index)];
    if (e >= 0) return e;
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    switch (n.op) {
      case kConstant:
        e = n.integral ? vn_create_int_constant(o, n.value.get_num().get_si()) : vn_create_double_constant(o, n.value.get_d());
        return e;
      case kX:
        if (xExpr_ < 0) {
          xExpr_ = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, eighthsValue(lo_)),
                                          vn_create_double_constant(o, eighthsValue(hi_)));
        }
        return e = xExpr_;
      case kN:
        if (nExpr_ < 0) {
          nExpr_ = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, nLow_),
                                          vn_create_int_constant(o, nLow_ + nWidth_));
        }
        return e = nExpr_;
      case kB:
        if (bExpr_ < 0) bExpr_ = vn_create_expression(o, VN_OPERATOR_BOOL);
        return e = bExpr_;
      default: {
        std::vector<int> operands;
        for (int c : n.children) operands.push_back(expression(o, c));
        e = vn_create_expression_n(o, n.op, operands.data(), static_cast<int>(operands.size()));
        return e;
      }
    }
  }

 public:
  // Forgets the expressions of a previous optimizer.
  void reset() {
    xExpr_ = nExpr_ = bExpr_ = -1;
  }

 private:
  std::string text(int index) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    if (n.op == kConstant) {
      const std::string t = n.integral ? n.value.get_num().get_str() : doubleText(n.value.get_d());
      return t[0] == '-' ? "(" + t + ")" : t;
    }
    if (n.op == kX) return "x";
    if (n.op == kN) return "n";
    if (n.op == kB) return "b";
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
      case VN_OPERATOR_EXP: return call("exp");
      case VN_OPERATOR_SUB: return infix("-");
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
  int lo_ = 0;
  int hi_ = 8;  // the box of x, in eighths
  int nLow_ = 0;
  int nWidth_ = 0;
  bool edges_ = false;
  bool scaled_ = false;
  int shift_ = 0;  // the box's unit is 2^shift_ / 8

  Rational eighths(int e) const {
    Rational q = fraction(e, 8);
    if (shift_ > 0) q *= Rational(1L << shift_);
    q.canonicalize();
    return q;
  }
  double eighthsValue(int e) const { return std::ldexp(e / 8.0, shift_); }
  bool far_ = false;
  double farConstant_ = 0;
  bool exp_ = false;
  bool exactComparisons_ = false;
  std::vector<Node> nodes_;
  int objective_ = -1;
  int constraint_ = -1;
  bool maximize_ = true;
  int n_ = 0;
  int b_ = 0;
  Rational magnitude_ = 1;
  Rational slack_ = 0;
  std::vector<int> exprs_;
  int xExpr_ = -1;
  int nExpr_ = -1;
  int bExpr_ = -1;
  std::string point_;
};

// Draws, solves and judges the float model of `seed` (both solves of settingsOf).
// The returned point of `solution` read into `claims`: whether the model
// accepts it, its value (the model's own) and, where the solution reads
// otherwise, what it reads.
inline void readReturnedPoint(FloatModel& model, VnSolution* solution, bool integral, SolveClaims& claims) {
  claims.hasPoint = true;
  claims.pointFeasible = model.accepts(solution, claims.value);
  const int f = model.objectiveExpression();
  const Rational read = integral ? wideRational(vn_solution_int_value(solution, f))
                                 : exact(vn_solution_double_value(solution, f));
  // The read differs from the rational value by the doubles'
  // rounding at the model's magnitudes, or by 1e-9 relative (exp
  // carries its argument's rounding).
  const Rational allowance =
      std::max(model.slack(), Rational(std::max(Rational(1), Rational(abs(claims.value))) / 1000000000));
  // A rounding at its tie within the doubles' reach (round(x) at x
  // = 2.499999, whose x + 0.5 + 1e-6 the doubles take to 3 and the
  // rationals leave below it) reads a whole step apart: the
  // returned value must be the model's own at the returned point,
  // so the model's own evaluator (a reference closed without
  // preprocessing) decides, and the point's value is what it
  // reads. Any other difference is a misread value.
  if (abs(read - claims.value) > allowance) {
    const std::optional<double> own = model.referenceValue(solution, integral);
    if (own && abs(read - exact(*own)) <= allowance) {
      claims.value = exact(*own);
    } else {
      claims.readValue = read;
    }
  }
  // A point the rational reading rejects may sit at a rounding's or
  // a comparison's edge that the doubles pass: the model's own
  // evaluator decides.
  if (!claims.pointFeasible) {
    claims.pointFeasible = model.referenceAccepts(solution);
    claims.acceptedByDoublesOnly = claims.pointFeasible;
  }
}

// Solves and judges `model` under each of `settings`; `name` opens the
// program printed on a failure.
inline SeedOutcome checkFloatModel(FloatModel& model, const std::string& name,
                                   const std::vector<SolveSettings>& settingsList) {
  SeedOutcome out;
  out.tally.models = 1;
  const std::optional<Truth> truth = model.truth();
  if (!truth) {
    out.tally.skipped = 1;
    return out;
  }
  if (truth->optimum || truth->top) out.tally.feasibleModels = 1;
  showModel(model.program(name));
  for (const SolveSettings& settings : settingsList) {
    VnOptimizer* o = vn_create_optimizer();
    applySettings(o, settings);
    model.reset();
    model.write(o);
    std::string error = lastError();
    SolveClaims claims;
    claims.gapLimit = vn_attrs_get_double(vn_params(o), "gapLimit");
    if (error.empty()) {
      vn_close(o);
      error = lastError();
    }
    if (error.empty()) {
      ++out.tally.solves;
      VnSolution* closed = vn_best_solution(o);
      if (vn_solution_status(closed) == VN_SOLUTION_STATUS_INCONSISTENT) {
        claims.closeInconsistent = true;
      } else {
        const int type = vn_expr_type(o, model.objectiveExpression());
        const bool integral = type == VN_TYPE_INT || type == VN_TYPE_BOOL;
        claims.closeBound = readBound(closed, integral);
        vn_solve(o);
        error = lastError();
        VnSolution* solution = vn_best_solution(o);
        claims.status = vn_solution_status(solution);
        if (claims.status != VN_SOLUTION_STATUS_INCONSISTENT) {
          claims.bound = readBound(solution, integral);
          if (claims.status == VN_SOLUTION_STATUS_FEASIBLE || claims.status == VN_SOLUTION_STATUS_OPTIMAL) {
            readReturnedPoint(model, solution, integral, claims);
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
                        (claims.hasPoint ? ", value " + rationalText(claims.value) + " at " + model.pointText()
                                         : std::string()) +
                        (claims.bound ? ", bound " + rationalText(*claims.bound) : std::string()) + "):\n" + failures;
      }
    }
    vn_delete_optimizer(o);
  }
  if (!out.failures.empty() || keepEveryModel()) {
    out.model = model.program(name + ": the exact supremum is " +
                              (truth->optimum ? rationalText(*truth->optimum) : std::string("none")) +
                              (truth->top && truth->top != truth->optimum
                                   ? " (" + rationalText(*truth->top) + " at a single breakpoint)"
                                   : std::string()) +
                              ", the doubles' slack " + rationalText(truth->boundSlack));
  }
  return out;
}

inline SeedOutcome checkFloatSeed(std::uint32_t seed, int timeLimit = 1, bool edges = false, bool scaled = false) {
  FloatModel model(seed, edges, scaled);
  model.draw();
  std::vector<SolveSettings> settings;
  for (int k = 0; k < 2; ++k) {
    settings.push_back(settingsOf(seed, k));
    settings.back().timeLimit = timeLimit;
  }
  return checkFloatModel(model,
                         std::string(scaled ? "float-scaled" : edges ? "float-edges" : "float") + " model, seed " +
                             std::to_string(seed),
                         settings);
}

}  // namespace vorlan::test::claims
