// The black-box family of the soundness oracle: small models around one
// surrogate-enabled host function, whose every point the oracle evaluates
// by itself.
//
// RandomBlackBoxModel draws from a seed 2 or 3 integer decisions with
// domains of 2 to 4 values inside [-3, 3], and a host function of them: a
// quadratic with integer coefficients in [-3, 3], sometimes with a sine
// term. Sometimes the host is an array function returning a second value,
// a linear form with a product term, which a constraint bounds (the
// black-box constraint, at(call, 1) <= t or >= t); sometimes one or two
// linear constraints on the decisions themselves follow (the analytic
// ones). The objective is the call (or its first value), minimised or
// maximised, with an evaluation limit of 4 to 20.
//
// bruteForce evaluates the host and the constraints at every point of the
// decision space with the oracle's own arithmetic.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::soundness {

// A linear constraint sum coefficients[i] * x_i <= bound (or >= bound).
struct BlackBoxLinear {
  std::vector<int> coefficients;
  bool atMost = true;
  int bound = 0;
  int expr = -1;

  long long lhs(const std::vector<long long>& x) const {
    long long sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += coefficients[i] * x[i];
    return sum;
  }
  bool holds(const std::vector<long long>& x) const { return atMost ? lhs(x) <= bound : lhs(x) >= bound; }
};

// What the brute force finds: the feasible points and the best value.
struct BlackBoxOptimum {
  long long nbPoints = 0;
  long long nbFeasible = 0;
  bool feasible = false;
  double value = 0;
  std::vector<long long> point;
};

class RandomBlackBoxModel {
public:
  RandomBlackBoxModel(VnOptimizer* o, std::uint32_t seed) : random_(seed) {
    draw();
    write(o);
  }
  RandomBlackBoxModel(const RandomBlackBoxModel&) = delete;
  RandomBlackBoxModel& operator=(const RandomBlackBoxModel&) = delete;

  // ---- What the host computes ----

  double objectiveValue(const std::vector<long long>& x) const {
    double f = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      f += linear_[i] * x[i] + square_[i] * x[i] * x[i];
      for (std::size_t j = i + 1; j < x.size(); ++j) f += cross_[i][j] * x[i] * x[j];
    }
    if (sine_ != 0) f += sine_ * std::sin(static_cast<double>(x[0] + 2 * x[1]));
    return f;
  }
  // The second returned value (array hosts only).
  double secondValue(const std::vector<long long>& x) const {
    double g = static_cast<double>(second_.lhs(x));
    g += static_cast<double>(secondProduct_ * x.front() * x.back());
    return g;
  }
  std::vector<double> hostValues(const std::vector<long long>& x) const {
    if (!arrayHost_) return {objectiveValue(x)};
    return {objectiveValue(x), secondValue(x)};
  }

  // ---- The model's own reading of a point ----

  bool withinDomains(const std::vector<long long>& x) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] < lower_[i] || x[i] > upper_[i]) return false;
    }
    return true;
  }
  bool blackBoxConstraintHolds(const std::vector<long long>& x) const {
    if (!constrainedSecond_) return true;
    const double g = secondValue(x);
    return secondAtMost_ ? g <= secondBound_ : g >= secondBound_;
  }
  // Empty when the point satisfies the model, else what it violates.
  std::string violations(const std::vector<long long>& x) const {
    std::string text;
    if (!withinDomains(x)) text += "outside the domains; ";
    for (std::size_t k = 0; k < analytic_.size(); ++k) {
      if (!analytic_[k].holds(x)) text += "analytic constraint " + std::to_string(k) + "; ";
    }
    if (!blackBoxConstraintHolds(x)) text += "the black-box constraint; ";
    return text;
  }

  BlackBoxOptimum bruteForce() const {
    BlackBoxOptimum best;
    std::vector<long long> x(lower_.begin(), lower_.end());
    while (true) {
      ++best.nbPoints;
      if (violations(x).empty()) {
        ++best.nbFeasible;
        const double f = objectiveValue(x);
        if (!best.feasible || (minimize_ ? f < best.value : f > best.value)) {
          best.feasible = true;
          best.value = f;
          best.point = x;
        }
      }
      std::size_t i = 0;
      while (i < x.size() && x[i] == upper_[i]) x[i] = lower_[i], ++i;
      if (i == x.size()) break;
      ++x[i];
    }
    return best;
  }

  // ---- The host as the library calls it, recording its calls ----

  static double scalarHost(VnOptimizer*, VnArguments* arguments, void* data) {
    auto* model = static_cast<RandomBlackBoxModel*>(data);
    return model->record(arguments).front();
  }
  static void arrayHost(VnOptimizer*, VnArguments* arguments, VnArray* result, void* data) {
    auto* model = static_cast<RandomBlackBoxModel*>(data);
    for (const double v : model->record(arguments)) vn_array_add_double(result, v);
  }
  // While set, calls are answered but not recorded: a solution computes
  // the call's values on demand, so the checks reading them make calls of
  // their own, which are not the engine's.
  void setReading(bool reading) { reading_ = reading; }
  std::vector<std::vector<long long>> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // ---- What was written ----

  const std::vector<int>& decisions() const { return decisions_; }
  int objectiveExpr() const { return objective_; }
  int secondExpr() const { return secondExpr_; }
  bool minimize() const { return minimize_; }
  bool arrayHost() const { return arrayHost_; }
  bool constrainedSecond() const { return constrainedSecond_; }
  int nbAnalytic() const { return static_cast<int>(analytic_.size()); }
  int evaluationLimit() const { return evaluationLimit_; }
  const std::string& text() const { return text_; }

  static std::string pointText(const std::vector<long long>& x) {
    std::string text = "(";
    for (std::size_t i = 0; i < x.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(x[i]);
    return text + ")";
  }

private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return uniform(0, 99) < percent; }

  void draw() {
    const int n = uniform(2, 3);
    for (int i = 0; i < n; ++i) {
      const int lo = uniform(-3, 1);
      lower_.push_back(lo);
      upper_.push_back(std::min(3, lo + uniform(1, 3)));
    }
    cross_.assign(n, std::vector<int>(n, 0));
    for (int i = 0; i < n; ++i) {
      linear_.push_back(uniform(-3, 3));
      square_.push_back(uniform(-1, 2));
      for (int j = i + 1; j < n; ++j) cross_[i][j] = uniform(-2, 2);
    }
    sine_ = chance(30) ? 1.5 : 0;
    arrayHost_ = chance(55);
    if (arrayHost_) {
      for (int i = 0; i < n; ++i) second_.coefficients.push_back(uniform(-3, 3));
      secondProduct_ = uniform(-1, 1);
      constrainedSecond_ = chance(85);
      secondAtMost_ = chance(50);
      secondBound_ = uniform(-3, 3);
    }
    const int nbAnalytic = chance(50) ? uniform(1, 2) : 0;
    for (int k = 0; k < nbAnalytic; ++k) {
      BlackBoxLinear c;
      for (int i = 0; i < n; ++i) c.coefficients.push_back(uniform(-2, 2));
      c.atMost = chance(50);
      c.bound = uniform(-3, 3);
      analytic_.push_back(c);
    }
    minimize_ = chance(70);
    evaluationLimit_ = uniform(4, 20);
  }

  void write(VnOptimizer* o) {
    const std::size_t n = lower_.size();
    for (std::size_t i = 0; i < n; ++i) {
      decisions_.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lower_[i]),
                                                  vn_create_int_constant(o, upper_[i])));
      text_ += "x" + std::to_string(i) + " in [" + std::to_string(lower_[i]) + ", " + std::to_string(upper_[i]) + "]\n";
    }
    const int function = arrayHost_ ? vn_create_double_array_external_function(o, arrayHost, this)
                                    : vn_create_double_external_function(o, scalarHost, this);
    VnAttributes* attributes = vn_expr_attrs(o, function);
    vn_attrs_set_bool(attributes, "surrogateEnabled", true);
    vn_attrs_set_int(attributes, "evaluationLimit", evaluationLimit_);
    std::vector<int> operands{function};
    operands.insert(operands.end(), decisions_.begin(), decisions_.end());
    const int call = vn_create_expression_n(o, VN_OPERATOR_CALL, operands.data(), static_cast<int>(operands.size()));
    text_ += std::string(arrayHost_ ? "array" : "scalar") + " host, evaluation limit " +
             std::to_string(evaluationLimit_) + "\n  f = ";
    for (std::size_t i = 0; i < n; ++i) {
      const std::string x = "x" + std::to_string(i);
      text_ += std::to_string(linear_[i]) + " " + x + " + " + std::to_string(square_[i]) + " " + x + "^2 + ";
      for (std::size_t j = i + 1; j < n; ++j) text_ += std::to_string(cross_[i][j]) + " " + x + " x" + std::to_string(j) + " + ";
    }
    text_ += sine_ != 0 ? "1.5 sin(x0 + 2 x1)\n" : "0\n";
    if (arrayHost_) {
      objective_ = vn_create_expression_2(o, VN_OPERATOR_AT, call, vn_create_int_constant(o, 0));
      secondExpr_ = vn_create_expression_2(o, VN_OPERATOR_AT, call, vn_create_int_constant(o, 1));
      text_ += "  g = " + linearText(second_.coefficients) + " + " + std::to_string(secondProduct_) + " x0 x" +
               std::to_string(n - 1) + "\n";
      if (constrainedSecond_) {
        vn_add_constraint(o, vn_create_expression_2(o, secondAtMost_ ? VN_OPERATOR_LEQ : VN_OPERATOR_GEQ, secondExpr_,
                                                    vn_create_int_constant(o, secondBound_)));
        text_ += std::string("constraint g ") + (secondAtMost_ ? "<= " : ">= ") + std::to_string(secondBound_) + "\n";
      }
    } else {
      objective_ = call;
    }
    for (BlackBoxLinear& c : analytic_) {
      std::vector<int> terms;
      for (std::size_t i = 0; i < n; ++i) {
        terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, c.coefficients[i]),
                                               decisions_[i]));
      }
      const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
      c.expr = vn_create_expression_2(o, c.atMost ? VN_OPERATOR_LEQ : VN_OPERATOR_GEQ, sum,
                                      vn_create_int_constant(o, c.bound));
      vn_add_constraint(o, c.expr);
      text_ += "constraint " + linearText(c.coefficients) + (c.atMost ? " <= " : " >= ") + std::to_string(c.bound) + "\n";
    }
    vn_add_objective(o, objective_, minimize_ ? VN_OBJECTIVE_MINIMIZE : VN_OBJECTIVE_MAXIMIZE);
    text_ += std::string(minimize_ ? "minimize" : "maximize") + " f\n";
  }

  static std::string linearText(const std::vector<int>& coefficients) {
    std::string text;
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
      text += (i > 0 ? " + " : "") + std::to_string(coefficients[i]) + " x" + std::to_string(i);
    }
    return text;
  }

  std::vector<double> record(VnArguments* arguments) {
    std::vector<long long> x;
    for (int i = 0; i < vn_arguments_count(arguments); ++i) x.push_back(vn_arguments_get_int(arguments, i));
    if (!reading_) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(x);
    }
    return hostValues(x);
  }

  std::mt19937 random_;
  std::vector<int> lower_, upper_;
  std::vector<int> linear_, square_;
  std::vector<std::vector<int>> cross_;
  double sine_ = 0;
  bool arrayHost_ = false;
  BlackBoxLinear second_;
  int secondProduct_ = 0;
  bool constrainedSecond_ = false;
  bool secondAtMost_ = true;
  int secondBound_ = 0;
  std::vector<BlackBoxLinear> analytic_;
  bool minimize_ = true;
  int evaluationLimit_ = 10;

  std::vector<int> decisions_;
  int objective_ = -1;
  int secondExpr_ = -1;
  std::string text_;
  mutable std::mutex mutex_;
  std::vector<std::vector<long long>> calls_;
  std::atomic<bool> reading_{false};
};

}  // namespace vorlan::test::soundness
