// Fixture helpers shared by the tests of the factored relations and of the
// quadratic rows: domains built from a list of variable boxes, their text
// for failure messages, comparison of bounds that may be NaN, and the
// construction and preparation of quadratic expressions.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

namespace vorlan::relation_test_support {

// One variable box of a test domain.
struct Var {
  double lo, hi;
  bool integer = false;
  bool nonzero = false;
};

// A domain with variable x<k> for vars[k].
inline std::unique_ptr<FactoredDomain> makeDomain(const std::vector<Var>& vars) {
  auto d = std::make_unique<FactoredDomain>();
  for (const Var& v : vars) {
    d->lowerBounds.push_back(v.lo);
    d->upperBounds.push_back(v.hi);
    d->integer.push_back(v.integer);
    d->nonzero.push_back(v.nonzero);
  }
  return d;
}

// The two-variable domain x0 = x, x1 = y.
inline std::unique_ptr<FactoredDomain> makeDomain(Var x, Var y) { return makeDomain(std::vector<Var>{x, y}); }

// "x0 [lo, hi] x1 [lo, hi] ... consistent", bounds with 17 digits.
inline std::string boundsText(const FactoredDomain& d) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < d.lowerBounds.size(); ++v) {
    out << "x" << v << " [" << d.lowerBounds[v] << ", " << d.upperBounds[v] << "] ";
  }
  out << (d.consistent ? "consistent" : "inconsistent");
  return out.str();
}

// Equal, NaN matching NaN.
inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline QuadraticExpression make(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                                std::vector<QuadraticExpression::QuadraticTerm> quadratic = {}) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  return e;
}

// Prepares a quadratic function or row over n variables with fresh work space.
template <class F>
void prepareFor(F& f, std::uint64_t n) {
  std::vector<std::uint64_t> sortSpace(f.nbQuadratic);
  std::vector<std::uint64_t> positionMap(n, SparseQuadraticFunction::kNoPosition);
  f.prepare(sortSpace, positionMap);
}

// Sets the boxes of d; no integer flags means all continuous. No variable is
// known nonzero.
inline void fillDomain(FactoredDomain& d, const std::vector<double>& lower, const std::vector<double>& upper,
                       const std::vector<bool>& integer = {}) {
  d.lowerBounds = lower;
  d.upperBounds = upper;
  d.integer = integer.empty() ? std::vector<bool>(lower.size(), false) : integer;
  d.nonzero.assign(lower.size(), false);
}

}  // namespace vorlan::relation_test_support
