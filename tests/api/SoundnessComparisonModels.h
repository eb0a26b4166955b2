// The comparison family of the soundness oracle (SoundnessOracle.h): small
// models of integer and boolean decisions whose constraints and objectives
// compare sums, products, abs, dist, min, max and iif of them, weighted by
// integers and by binary fractions (1.5, -0.5, 0.25, ...), under <, <=, >,
// >=, == and !=, combined by and, or, not and a double not.
//
// ComparisonModel keeps what it writes as a small expression tree, so that
// its true values come from exact rational arithmetic here, independent of
// the library's evaluator: exactOptimum enumerates every point of the
// decision space (at most a few hundred) and keeps the best feasible one.
// comparisonFailures then holds the claims of a SoundnessCheck run against
// it: the library's brute force meets the exact optimum, no INCONSISTENT
// status with a feasible point, an OPTIMAL status at the optimum within the
// gap limit, no bound past the optimum, a FEASIBLE or OPTIMAL point
// feasible, its objective the exact value there.
//
// Binary fractions keep every value a double represents exactly at these
// magnitudes, so the model's own comparisons and the rational ones agree:
// a value past a threshold passes it by 1/8 at least, never by a tolerance.
// A seed draws one model, the same in any optimizer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/SoundnessOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::soundness {

// A rational n / d with d > 0 and gcd(n, d) = 1; the values of these
// models stay far inside 64 bits.
struct Rational {
  std::int64_t n = 0;
  std::int64_t d = 1;

  static Rational of(std::int64_t n, std::int64_t d = 1) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    const std::int64_t g = std::gcd(n < 0 ? -n : n, d);
    return g > 1 ? Rational{n / g, d / g} : Rational{n, d};
  }
  // A double that is a binary fraction with a small denominator.
  static Rational ofDouble(double x) {
    std::int64_t d = 1;
    while (x * static_cast<double>(d) != std::floor(x * static_cast<double>(d))) d *= 2;
    return of(static_cast<std::int64_t>(x * static_cast<double>(d)), d);
  }
  double toDouble() const { return static_cast<double>(n) / static_cast<double>(d); }
  bool isIntegral() const { return d == 1; }
};

inline Rational operator+(Rational a, Rational b) { return Rational::of(a.n * b.d + b.n * a.d, a.d * b.d); }
inline Rational operator-(Rational a, Rational b) { return Rational::of(a.n * b.d - b.n * a.d, a.d * b.d); }
inline Rational operator*(Rational a, Rational b) { return Rational::of(a.n * b.n, a.d * b.d); }
inline bool operator<(Rational a, Rational b) { return a.n * b.d < b.n * a.d; }
inline bool operator==(Rational a, Rational b) { return a.n == b.n && a.d == b.d; }
inline bool operator!=(Rational a, Rational b) { return !(a == b); }
inline bool operator<=(Rational a, Rational b) { return !(b < a); }
inline Rational absOf(Rational a) { return a.n < 0 ? Rational{-a.n, a.d} : a; }

enum class CompareOp {
  Decision,
  Constant,
  Sum,   // operands, each times its weight
  Sub,   // operand 0 - operand 1
  Prod,  // operand 0 * operand 1
  Abs,
  Dist,
  Min,
  Max,
  Iif,  // iif(operand 0, operand 1, operand 2)
  Lt,
  Leq,
  Gt,
  Geq,
  Eq,
  Neq,
  And,
  Or,
  Not,
  NotNot,  // !!operand 0
};

struct CompareNode {
  CompareOp op = CompareOp::Constant;
  std::vector<int> operands;
  std::vector<Rational> weights;  // of a Sum, one per operand
  Rational value;                 // of a Constant
  int decision = -1;              // of a Decision
  bool boolean = false;           // a boolean value (a comparison, a logical operator, a boolean decision)
  bool integer = true;            // the library types it integer or boolean
  std::string text;
};

struct CompareDecision {
  int lo;
  int hi;
  bool boolean;
};

// A comparison model: decisions, its expression tree, the roots of its
// constraints and of its single objective.
class ComparisonModel : public ModelRecord {
public:
  ComparisonModel() = default;

  // --- Building by hand (the regression table) or by the random draw.

  int decision(int lo, int hi, bool boolean = false) {
    CompareNode n;
    n.op = CompareOp::Decision;
    n.decision = static_cast<int>(vars_.size());
    n.boolean = boolean;
    n.text = "x" + std::to_string(n.decision);
    vars_.push_back({boolean ? 0 : lo, boolean ? 1 : hi, boolean});
    return push(std::move(n));
  }
  int boolean() { return decision(0, 1, true); }
  int constant(double v) {
    CompareNode n;
    n.op = CompareOp::Constant;
    n.value = Rational::ofDouble(v);
    n.integer = n.value.isIntegral();
    n.text = numberText(v);
    return push(std::move(n));
  }
  // sum of w_i * t_i; a weight 1 writes the term alone.
  int sum(const std::vector<int>& terms, const std::vector<double>& weights) {
    CompareNode n;
    n.op = CompareOp::Sum;
    n.operands = terms;
    std::string text;
    for (std::size_t k = 0; k < terms.size(); ++k) {
      const Rational w = Rational::ofDouble(weights[k]);
      n.weights.push_back(w);
      n.integer = n.integer && w.isIntegral() && nodes_[terms[k]].integer;
      const std::string& t = nodes_[terms[k]].text;
      const std::string term = weights[k] == 1 ? t : numberText(weights[k]) + " * " + t;
      text += k == 0 ? term : " + " + term;
    }
    n.text = "(" + text + ")";
    return push(std::move(n));
  }
  int binary(CompareOp op, int a, int b) {
    CompareNode n;
    n.op = op;
    n.operands = {a, b};
    const std::string& ta = nodes_[a].text;
    const std::string& tb = nodes_[b].text;
    switch (op) {
      case CompareOp::Sub: n.text = "(" + ta + " - " + tb + ")"; break;
      case CompareOp::Prod: n.text = "(" + ta + " * " + tb + ")"; break;
      case CompareOp::Dist: n.text = "dist(" + ta + ", " + tb + ")"; break;
      case CompareOp::Min: n.text = "min(" + ta + ", " + tb + ")"; break;
      case CompareOp::Max: n.text = "max(" + ta + ", " + tb + ")"; break;
      case CompareOp::And: n.text = "(" + ta + " && " + tb + ")"; break;
      case CompareOp::Or: n.text = "(" + ta + " || " + tb + ")"; break;
      default: n.text = "(" + ta + " " + comparisonSymbol(op) + " " + tb + ")"; break;
    }
    const bool comparison = op == CompareOp::Lt || op == CompareOp::Leq || op == CompareOp::Gt ||
                            op == CompareOp::Geq || op == CompareOp::Eq || op == CompareOp::Neq;
    n.boolean = comparison || op == CompareOp::And || op == CompareOp::Or;
    n.integer = n.boolean || (nodes_[a].integer && nodes_[b].integer);
    return push(std::move(n));
  }
  int unary(CompareOp op, int a) {
    CompareNode n;
    n.op = op;
    n.operands = {a};
    const std::string& ta = nodes_[a].text;
    n.text = op == CompareOp::Abs ? "abs(" + ta + ")" : op == CompareOp::Not ? "!" + ta : "!!" + ta;
    n.boolean = op != CompareOp::Abs;
    n.integer = n.boolean || nodes_[a].integer;
    return push(std::move(n));
  }
  int iif(int c, int a, int b) {
    CompareNode n;
    n.op = CompareOp::Iif;
    n.operands = {c, a, b};
    n.text = "iif(" + nodes_[c].text + ", " + nodes_[a].text + ", " + nodes_[b].text + ")";
    n.integer = nodes_[a].integer && nodes_[b].integer;
    n.boolean = nodes_[a].boolean && nodes_[b].boolean;
    return push(std::move(n));
  }
  void constrainNode(int node) { constraintRoots_.push_back(node); }
  void objectiveNode(int node, bool maximize) {
    objectiveRoot_ = node;
    maximize_ = maximize;
  }

  // Writes the model into `o` (in state Modeling) and its text.
  void write(VnOptimizer* o) {
    exprs_.assign(nodes_.size(), -1);
    for (std::size_t v = 0; v < vars_.size(); ++v) {
      const CompareDecision& d = vars_[v];
      const int e = d.boolean ? vn_create_expression(o, VN_OPERATOR_BOOL)
                              : vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, d.lo),
                                                       vn_create_int_constant(o, d.hi));
      Decision decision{e, d.boolean ? Kind::Bool : Kind::Int, {}};
      for (int k = d.lo; k <= d.hi; ++k) decision.points.push_back(k);
      decisions_.push_back(decision);
      names_.push_back("x" + std::to_string(v));
      text_ << "x" << v << " = " << (d.boolean ? std::string("bool()")
                                               : "int(" + std::to_string(d.lo) + ", " + std::to_string(d.hi) + ")")
            << "\n";
    }
    for (const int c : constraintRoots_) {
      const int e = exprOf(o, c);
      vn_add_constraint(o, e);
      constraints_.push_back(e);
      text_ << "constraint " << nodes_[c].text << "\n";
    }
    const int f = exprOf(o, objectiveRoot_);
    vn_add_objective(o, f, maximize_ ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    objectives_.push_back({f, maximize_, nodes_[objectiveRoot_].integer});
    text_ << (maximize_ ? "maximize " : "minimize ") << nodes_[objectiveRoot_].text << "\n";
  }

  // --- Exact values.

  const std::vector<CompareDecision>& variables() const { return vars_; }
  bool maximizes() const { return maximize_; }

  Rational value(int node, const std::vector<int>& point) const {
    const CompareNode& n = nodes_[node];
    const auto at = [&](std::size_t k) { return value(n.operands[k], point); };
    const auto truth = [](bool b) { return Rational::of(b ? 1 : 0); };
    switch (n.op) {
      case CompareOp::Decision: return Rational::of(point[n.decision]);
      case CompareOp::Constant: return n.value;
      case CompareOp::Sum: {
        Rational s;
        for (std::size_t k = 0; k < n.operands.size(); ++k) s = s + n.weights[k] * at(k);
        return s;
      }
      case CompareOp::Sub: return at(0) - at(1);
      case CompareOp::Prod: return at(0) * at(1);
      case CompareOp::Abs: return absOf(at(0));
      case CompareOp::Dist: return absOf(at(0) - at(1));
      case CompareOp::Min: return std::min(at(0), at(1));
      case CompareOp::Max: return std::max(at(0), at(1));
      case CompareOp::Iif: return at(0) != Rational{} ? at(1) : at(2);
      case CompareOp::Lt: return truth(at(0) < at(1));
      case CompareOp::Leq: return truth(at(0) <= at(1));
      case CompareOp::Gt: return truth(at(1) < at(0));
      case CompareOp::Geq: return truth(at(1) <= at(0));
      case CompareOp::Eq: return truth(at(0) == at(1));
      case CompareOp::Neq: return truth(at(0) != at(1));
      case CompareOp::And: return truth(at(0) != Rational{} && at(1) != Rational{});
      case CompareOp::Or: return truth(at(0) != Rational{} || at(1) != Rational{});
      case CompareOp::Not: return truth(at(0) == Rational{});
      case CompareOp::NotNot: return truth(at(0) != Rational{});
    }
    return {};
  }

  bool feasibleAt(const std::vector<int>& point) const {
    for (const int c : constraintRoots_) {
      if (value(c, point) == Rational{}) return false;
    }
    return true;
  }
  Rational objectiveAt(const std::vector<int>& point) const { return value(objectiveRoot_, point); }

  std::string pointText(const std::vector<int>& point) const {
    std::string text;
    for (std::size_t v = 0; v < point.size(); ++v) {
      text += (v == 0 ? "x0 = " : ", x" + std::to_string(v) + " = ") + std::to_string(point[v]);
    }
    return text;
  }

  static const char* comparisonSymbol(CompareOp op) {
    switch (op) {
      case CompareOp::Lt: return "<";
      case CompareOp::Leq: return "<=";
      case CompareOp::Gt: return ">";
      case CompareOp::Geq: return ">=";
      case CompareOp::Eq: return "==";
      default: return "!=";
    }
  }

private:
  int push(CompareNode n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }

  int constantExpr(VnOptimizer* o, Rational r) {
    return r.isIntegral() ? vn_create_int_constant(o, r.n) : vn_create_double_constant(o, r.toDouble());
  }

  int exprOf(VnOptimizer* o, int node) {
    if (exprs_[node] >= 0) return exprs_[node];
    const CompareNode& n = nodes_[node];
    std::vector<int> ops;
    for (const int k : n.operands) ops.push_back(exprOf(o, k));
    int e = -1;
    switch (n.op) {
      case CompareOp::Decision: e = decisions_[n.decision].expr; break;
      case CompareOp::Constant: e = constantExpr(o, n.value); break;
      case CompareOp::Sum: {
        std::vector<int> terms;
        for (std::size_t k = 0; k < ops.size(); ++k) {
          terms.push_back(n.weights[k] == Rational::of(1)
                              ? ops[k]
                              : vn_create_expression_2(o, VN_OPERATOR_PROD, constantExpr(o, n.weights[k]), ops[k]));
        }
        e = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
        break;
      }
      case CompareOp::Sub: e = vn_create_expression_2(o, VN_OPERATOR_SUB, ops[0], ops[1]); break;
      case CompareOp::Prod: e = vn_create_expression_2(o, VN_OPERATOR_PROD, ops[0], ops[1]); break;
      case CompareOp::Abs: e = vn_create_expression_1(o, VN_OPERATOR_ABS, ops[0]); break;
      case CompareOp::Dist: e = vn_create_expression_2(o, VN_OPERATOR_DIST, ops[0], ops[1]); break;
      case CompareOp::Min: e = vn_create_expression_2(o, VN_OPERATOR_MIN, ops[0], ops[1]); break;
      case CompareOp::Max: e = vn_create_expression_2(o, VN_OPERATOR_MAX, ops[0], ops[1]); break;
      case CompareOp::Iif: e = vn_create_expression_3(o, VN_OPERATOR_IF, ops[0], ops[1], ops[2]); break;
      case CompareOp::Lt: e = vn_create_expression_2(o, VN_OPERATOR_LT, ops[0], ops[1]); break;
      case CompareOp::Leq: e = vn_create_expression_2(o, VN_OPERATOR_LEQ, ops[0], ops[1]); break;
      case CompareOp::Gt: e = vn_create_expression_2(o, VN_OPERATOR_GT, ops[0], ops[1]); break;
      case CompareOp::Geq: e = vn_create_expression_2(o, VN_OPERATOR_GEQ, ops[0], ops[1]); break;
      case CompareOp::Eq: e = vn_create_expression_2(o, VN_OPERATOR_EQ, ops[0], ops[1]); break;
      case CompareOp::Neq: e = vn_create_expression_2(o, VN_OPERATOR_NEQ, ops[0], ops[1]); break;
      case CompareOp::And: e = vn_create_expression_2(o, VN_OPERATOR_AND, ops[0], ops[1]); break;
      case CompareOp::Or: e = vn_create_expression_2(o, VN_OPERATOR_OR, ops[0], ops[1]); break;
      case CompareOp::Not: e = vn_create_expression_1(o, VN_OPERATOR_NOT, ops[0]); break;
      case CompareOp::NotNot:
        e = vn_create_expression_1(o, VN_OPERATOR_NOT, vn_create_expression_1(o, VN_OPERATOR_NOT, ops[0]));
        break;
    }
    exprs_[node] = e;
    return e;
  }

  std::vector<CompareDecision> vars_;
  std::vector<CompareNode> nodes_;
  std::vector<int> exprs_;
  std::vector<int> constraintRoots_;
  int objectiveRoot_ = -1;
  bool maximize_ = true;
};

// Draws the model of `seed`: 2 to 4 decisions (booleans, integers over at
// most 5 values inside [-3, 3]), 1 or 2 constraints, one objective.
class ComparisonModelDraw {
public:
  explicit ComparisonModelDraw(std::uint32_t seed) : random_(seed) {}

  std::unique_ptr<ComparisonModel> draw() {
    auto m = std::make_unique<ComparisonModel>();
    model_ = m.get();
    const int nbDecisions = pick(2, 4);
    for (int k = 0; k < nbDecisions; ++k) {
      if (pick(0, 9) < 3) {
        decisions_.push_back(m->boolean());
      } else {
        const int lo = pick(-3, 1);
        decisions_.push_back(m->decision(lo, std::min(3, lo + pick(2, 5))));
      }
    }
    if (pick(0, 3) == 0) return drawDisjunction(std::move(m));
    const int nbConstraints = pick(1, 2);
    for (int k = 0; k < nbConstraints; ++k) {
      // Mostly a disjunction or a conjunction of two comparisons, the shape
      // whose linearisation ties a comparison's truth to a binary.
      const int shape = pick(0, 9);
      int c = -1;
      if (shape < 5) {
        const int a = condition(2);
        c = m->binary(CompareOp::Or, a, condition(1));
      } else if (shape < 7) {
        const int a = condition(1);
        c = m->binary(CompareOp::And, a, condition(2));
      } else {
        c = condition(2);
      }
      m->constrainNode(c);
    }
    // The objective: a weighted sum of decisions and of terms of any
    // operator, a comparison among them at times.
    const int nbTerms = pick(2, 4);
    std::vector<int> terms;
    std::vector<double> weights;
    for (int k = 0; k < nbTerms; ++k) {
      const int shape = pick(0, 9);
      terms.push_back(shape < 4 ? leaf() : shape < 8 ? number(2) : comparison(1));
      weights.push_back(pick(0, 2) == 0 ? 1.0 : weight());
    }
    m->objectiveNode(nbTerms == 1 ? terms[0] : m->sum(terms, weights), pick(0, 1) == 0);
    return m;
  }

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  // A term of a weighted comparison: abs or dist of two decisions, their
  // product, a boolean decision alone.
  int comparedTerm() {
    const int a = leaf();
    const int b = leaf();
    switch (pick(0, 4)) {
      case 0: return model_->unary(CompareOp::Abs, model_->binary(CompareOp::Sub, a, b));
      case 1: return model_->binary(CompareOp::Dist, a, b);
      case 2: return model_->binary(CompareOp::Prod, a, b);
      case 3: return model_->binary(pick(0, 1) == 0 ? CompareOp::Min : CompareOp::Max, a, b);
      default: return a;
    }
  }

  // The disjunction shape: a comparison of a constant with a weighted sum
  // of two or three terms (comparedTerm) or a comparison of a decision
  // with a linear term, and an objective of weighted decisions and an abs.
  std::unique_ptr<ComparisonModel> drawDisjunction(std::unique_ptr<ComparisonModel> m) {
    static constexpr CompareOp kOps[] = {CompareOp::Lt, CompareOp::Leq, CompareOp::Gt, CompareOp::Geq};
    const int n = pick(2, 3);
    std::vector<int> terms;
    std::vector<double> weights;
    for (int k = 0; k < n; ++k) {
      terms.push_back(comparedTerm());
      weights.push_back(weight());
    }
    const int weighted = m->sum(terms, weights);
    const int threshold = m->constant(pick(-4, 4));
    const int left = pick(0, 1) == 0 ? m->binary(kOps[pick(0, 3)], threshold, weighted)
                                     : m->binary(kOps[pick(0, 3)], weighted, threshold);
    const int linear = m->sum({m->constant(pick(-2, 2)), leaf()}, {1, static_cast<double>(pick(-3, 3))});
    int right = m->binary(kOps[pick(0, 3)], leaf(), linear);
    if (pick(0, 2) == 0) right = m->unary(pick(0, 1) == 0 ? CompareOp::NotNot : CompareOp::Not, right);
    m->constrainNode(m->binary(pick(0, 3) == 0 ? CompareOp::And : CompareOp::Or, left, right));
    std::vector<int> objective;
    std::vector<double> objectiveWeights;
    for (const int d : decisions_) {
      objective.push_back(d);
      objectiveWeights.push_back(pick(-3, 3));
    }
    const int shifted = m->sum({leaf(), leaf(), m->constant(pick(-3, 3))}, {1, 1, 1});
    objective.push_back(m->unary(CompareOp::Abs, shifted));
    objectiveWeights.push_back(pick(0, 1) == 0 ? 1.0 : weight());
    m->objectiveNode(m->sum(objective, objectiveWeights), pick(0, 1) == 0);
    return m;
  }

  // An integer weight or a binary fraction.
  double weight() {
    static constexpr double kWeights[] = {1, 2, 3, -1, -2, -3, 1.5, -1.5, 0.5, -0.5, 2.5, 0.25, -0.75};
    return kWeights[pick(0, 12)];
  }

  int leaf() {
    if (pick(0, 9) < 8) return decisions_[static_cast<std::size_t>(pick(0, static_cast<int>(decisions_.size()) - 1))];
    return model_->constant(pick(0, 3) == 0 ? weight() : pick(-3, 3));
  }

  int number(int depth) {
    if (depth <= 0) return leaf();
    const int shape = pick(0, 99);
    if (shape < 5) return leaf();
    if (shape < 35) {
      const int n = pick(2, 3);
      std::vector<int> terms;
      std::vector<double> weights;
      for (int k = 0; k < n; ++k) {
        terms.push_back(pick(0, 1) == 0 ? leaf() : number(depth - 1));
        weights.push_back(pick(0, 1) == 0 ? 1.0 : weight());
      }
      return model_->sum(terms, weights);
    }
    if (shape < 40) {
      const int a = number(depth - 1);
      return model_->binary(CompareOp::Sub, a, number(depth - 1));
    }
    if (shape < 50) {
      const int a = number(depth - 1);
      const int b = pick(0, 2) == 0 ? model_->constant(weight()) : number(depth - 1);
      return model_->binary(CompareOp::Prod, a, b);
    }
    if (shape < 62) return model_->unary(CompareOp::Abs, number(depth - 1));
    if (shape < 70) {
      const int a = number(depth - 1);
      return model_->binary(CompareOp::Dist, a, number(depth - 1));
    }
    if (shape < 78) {
      const int a = number(depth - 1);
      return model_->binary(CompareOp::Min, a, number(depth - 1));
    }
    if (shape < 86) {
      const int a = number(depth - 1);
      return model_->binary(CompareOp::Max, a, number(depth - 1));
    }
    if (shape < 94) {
      const int c = condition(depth - 1);
      const int a = number(depth - 1);
      return model_->iif(c, a, number(depth - 1));
    }
    return model_->sum({comparison(depth - 1)}, {weight()});
  }

  int comparison(int depth) {
    static constexpr CompareOp kOps[] = {CompareOp::Lt,  CompareOp::Leq, CompareOp::Gt,
                                         CompareOp::Geq, CompareOp::Eq,  CompareOp::Neq};
    const CompareOp op = kOps[pick(0, 5)];
    const int a = number(depth);
    const int b = pick(0, 2) == 0 ? model_->constant(pick(0, 3) == 0 ? weight() : pick(-3, 3)) : number(depth);
    return pick(0, 1) == 0 ? model_->binary(op, a, b) : model_->binary(op, b, a);
  }

  int condition(int depth) {
    const int shape = depth <= 0 ? 0 : pick(0, 9);
    if (shape < 6) return comparison(std::max(depth, 1));
    if (shape < 7) {
      const int a = condition(depth - 1);
      return model_->binary(pick(0, 1) == 0 ? CompareOp::And : CompareOp::Or, a, condition(depth - 1));
    }
    if (shape < 8) return model_->unary(CompareOp::Not, condition(depth - 1));
    if (shape < 9) return model_->unary(CompareOp::NotNot, condition(depth - 1));
    return model_->binary(CompareOp::Geq, leaf(), model_->constant(1));
  }

  std::mt19937 random_;
  ComparisonModel* model_ = nullptr;
  std::vector<int> decisions_;
};

// The exact truth of a comparison model: whether a point is feasible, the
// best objective value and one point reaching it.
struct ExactOptimum {
  bool feasible = false;
  Rational value;
  std::vector<int> point;
  long long points = 0;
};

inline ExactOptimum exactOptimum(const ComparisonModel& m) {
  ExactOptimum best;
  const std::vector<CompareDecision>& vars = m.variables();
  std::vector<int> point;
  for (const CompareDecision& d : vars) point.push_back(d.lo);
  for (;;) {
    ++best.points;
    if (m.feasibleAt(point)) {
      const Rational v = m.objectiveAt(point);
      if (!best.feasible || (m.maximizes() ? best.value < v : v < best.value)) {
        best.feasible = true;
        best.value = v;
        best.point = point;
      }
    }
    std::size_t k = 0;
    while (k < point.size() && point[k] == vars[k].hi) {
      point[k] = vars[k].lo;
      ++k;
    }
    if (k == point.size()) break;
    ++point[k];
  }
  return best;
}

// The claims of `outcome` (a SoundnessCheck run of `m`) that the exact
// truth refutes.
inline std::vector<std::string> comparisonFailures(const ComparisonModel& m, const ExactOptimum& exact,
                                                   const Outcome& outcome, double gapLimit = 1e-4) {
  std::vector<std::string> failures;
  const auto text = [](long double v) { return mixedNumberText(static_cast<double>(v)); };
  const double optimum = exact.value.toDouble();
  const bool closeInconsistent = outcome.closeStatus == VN_SOLUTION_STATUS_INCONSISTENT;
  const bool solveInconsistent = outcome.solveStatus == VN_SOLUTION_STATUS_INCONSISTENT;
  if (exact.feasible && (closeInconsistent || solveInconsistent)) {
    failures.push_back("exact: INCONSISTENT, yet " + m.pointText(exact.point) + " is feasible");
  }
  if (exact.feasible != outcome.feasible) {
    failures.push_back(std::string("exact: the library's brute force ") +
                       (outcome.feasible ? "finds a feasible point where none is" : "misses the feasible point ") +
                       (exact.feasible ? m.pointText(exact.point) : ""));
  } else if (exact.feasible && (outcome.optimum.empty() || outcome.optimum[0] != optimum)) {
    failures.push_back("exact: the library's brute force misses the optimum " + text(optimum));
  }
  if (solveInconsistent || outcome.returned.empty()) return failures;
  const int status = outcome.solveStatus;
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const char* name = status == VN_SOLUTION_STATUS_OPTIMAL ? "OPTIMAL" : "FEASIBLE";
    std::vector<int> point;
    for (const double v : outcome.returnedPoint) point.push_back(static_cast<int>(v));
    if (point.size() != m.variables().size()) {
      failures.push_back(std::string("exact: ") + name + " without the returned point");
      return failures;
    }
    const std::string at = " at " + m.pointText(point);
    if (!m.feasibleAt(point)) {
      failures.push_back(std::string("exact: ") + name + ", yet a constraint is violated" + at);
    } else {
      const double value = m.objectiveAt(point).toDouble();
      if (outcome.returned[0] != value) {
        failures.push_back("exact: the objective reads " + text(outcome.returned[0]) + " where it is " +
                           text(value) + at);
      }
      const double gap = std::fabs(value - optimum) / std::max({1.0, std::fabs(value), std::fabs(optimum)});
      if (status == VN_SOLUTION_STATUS_OPTIMAL && exact.feasible && gap > gapLimit) {
        failures.push_back("exact: OPTIMAL " + text(value) + at + ", yet " + m.pointText(exact.point) + " gives " +
                           text(optimum));
      }
    }
  }
  if (exact.feasible && !outcome.bounds.empty()) {
    const long double bound = outcome.bounds[0];
    if (m.maximizes() ? bound < optimum : bound > optimum) {
      failures.push_back("exact: the bound " + text(bound) + " cuts off the optimum " + text(optimum) + " at " +
                         m.pointText(exact.point));
    }
  }
  return failures;
}

// A model written by `build` (by hand) or drawn from a seed, checked by
// SoundnessCheck and against its exact truth; the failures of both.
struct ComparisonRun {
  Outcome outcome;
  ExactOptimum exact;
};

inline ComparisonRun checkComparisonModel(const std::function<std::unique_ptr<ComparisonModel>()>& build,
                                          const Settings& settings, std::uint32_t name = 0) {
  // The model checked against its exact truth: the writer builds a fresh
  // one for each optimizer, all from the same recipe.
  const std::unique_ptr<ComparisonModel> truth = build();
  ComparisonRun run;
  run.exact = exactOptimum(*truth);
  const ModelWriter writer = [&build](VnOptimizer* o) -> std::unique_ptr<ModelRecord> {
    std::unique_ptr<ComparisonModel> m = build();
    m->write(o);
    return m;
  };
  run.outcome = SoundnessCheck(writer, settings, name).run();
  for (const std::string& f : comparisonFailures(*truth, run.exact, run.outcome)) run.outcome.failures.push_back(f);
  if (run.exact.feasible) {
    run.outcome.text += "exact optimum " + mixedNumberText(run.exact.value.toDouble()) + " at " +
                        truth->pointText(run.exact.point) + "\n";
  } else {
    run.outcome.text += "exact: no feasible point\n";
  }
  return run;
}

inline ComparisonRun checkComparisonSeed(std::uint32_t seed, const Settings& settings) {
  return checkComparisonModel([seed] { return ComparisonModelDraw(seed).draw(); }, settings, seed);
}

}  // namespace vorlan::test::soundness
