// A quadratic form over numbered variables: constant + sum of linear terms
// a * x_v + sum of quadratic terms c * x_i * x_j.
//
// Terms may repeat (and pairs appear as (i, j) or (j, i)) until normalize()
// sorts and merges them; a quadratic term (i, i, c) stands for c * x_i^2 and
// (i, j, c) with i != j for c * x_i * x_j, so the Hessian of the form has
// 2c on the diagonal and c in both off-diagonal halves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorlan {

struct QuadraticExpression {
  struct LinearTerm {
    std::uint64_t variable;
    double coefficient;
  };
  struct QuadraticTerm {
    std::uint64_t first;
    std::uint64_t second;
    double coefficient;
  };

  double constant = 0.0;
  std::vector<LinearTerm> linear;
  std::vector<QuadraticTerm> quadratic;

  // Terms held: linear plus quadratic (the constant is not a term).
  std::uint64_t termCount() const noexcept { return linear.size() + quadratic.size(); }
  bool empty() const noexcept { return linear.empty() && quadratic.empty() && constant == 0.0; }
  void clear() noexcept {
    constant = 0.0;
    linear.clear();
    quadratic.clear();
  }

  // Sorts the linear terms by variable and merges equal variables, then
  // orders each pair as (min, max), sorts the pairs and merges equal ones.
  void normalize() {
    std::sort(linear.begin(), linear.end(),
              [](const LinearTerm& a, const LinearTerm& b) { return a.variable < b.variable; });
    std::size_t out = 0;
    for (std::size_t k = 0; k < linear.size(); ++k) {
      if (out > 0 && linear[out - 1].variable == linear[k].variable) {
        linear[out - 1].coefficient += linear[k].coefficient;
      } else {
        linear[out++] = linear[k];
      }
    }
    linear.resize(out);
    for (QuadraticTerm& q : quadratic) {
      if (q.first > q.second) std::swap(q.first, q.second);
    }
    std::sort(quadratic.begin(), quadratic.end(), [](const QuadraticTerm& a, const QuadraticTerm& b) {
      return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    out = 0;
    for (std::size_t k = 0; k < quadratic.size(); ++k) {
      if (out > 0 && quadratic[out - 1].first == quadratic[k].first &&
          quadratic[out - 1].second == quadratic[k].second) {
        quadratic[out - 1].coefficient += quadratic[k].coefficient;
      } else {
        quadratic[out++] = quadratic[k];
      }
    }
    quadratic.resize(out);
  }

  // Appends the constant and every term of `other`, each multiplied by x.
  void addScaled(const QuadraticExpression& other, double x) {
    constant += x * other.constant;
    for (const LinearTerm& t : other.linear) linear.push_back({t.variable, x * t.coefficient});
    for (const QuadraticTerm& q : other.quadratic) quadratic.push_back({q.first, q.second, x * q.coefficient});
  }

  void scaleQuadraticTerms(double x) {
    if (x == 1.0) return;
    for (QuadraticTerm& q : quadratic) q.coefficient *= x;
  }

  // Appends x * (sum a_i x_i) * (sum b_j x_j): one term per pair (i, j).
  void addOuterProduct(const std::vector<LinearTerm>& a, const std::vector<LinearTerm>& b, double x) {
    for (const LinearTerm& s : a) {
      for (const LinearTerm& t : b) quadratic.push_back({s.variable, t.variable, x * s.coefficient * t.coefficient});
    }
  }

  // Appends x * (sum a_i x_i)^2: a_i^2 on the diagonal and one term
  // 2 a_i a_j per unordered pair i < j of positions.
  void addSquare(const std::vector<LinearTerm>& a, double x) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      quadratic.push_back({a[i].variable, a[i].variable, x * a[i].coefficient * a[i].coefficient});
      for (std::size_t j = i + 1; j < a.size(); ++j) {
        quadratic.push_back({a[i].variable, a[j].variable, 2.0 * x * a[i].coefficient * a[j].coefficient});
      }
    }
  }

  // The value of the form at the point x (indexed by variable number).
  double evaluate(const std::vector<double>& x) const {
    double r = constant;
    for (const LinearTerm& t : linear) r += t.coefficient * x[t.variable];
    for (const QuadraticTerm& q : quadratic) r += q.coefficient * x[q.first] * x[q.second];
    return r;
  }
};

}  // namespace vorlan
