// Test support: small random factored models over integer boxes that can
// be enumerated point by point, with the feasibility and objective checks
// the brute-force oracles compare before and after a reduction.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan::small_model_enumeration {

// What the generator may put into a model.
struct Shape {
  // Must be at least 2, since the variable count is drawn from 2 up to this value.
  int maxVariables = 4;
  // Must be at least 1, because a model gets one linear row or more.
  int maxLinearRows = 3;
  bool equalities = true;
  bool quadraticRows = false;
  // Takes effect only in models that draw three variables or more.
  bool relations = false;
  bool objective = false;
  // Must be at least 1: with 0 the redraw loop for a nonzero coefficient would not end.
  int maxCoefficient = 3;
};

// Fills `model` with a random instance of `shape` and returns its text.
inline std::string generate(std::mt19937& rng, const Shape& shape, FactoredModel& model) {
  // Both ends are inclusive. The sequence of draws determines the instance, so adding, removing or
  // reordering a call changes what a given seed produces from there on.
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::ostringstream text;
  const int n = pick(2, shape.maxVariables);
  for (int v = 0; v < n; ++v) {
    double lo = 0.0;
    double hi = 1.0;
    // One variable in three keeps the box [0, 1]. The others get a lower end in -3..0 and an upper
    // end in 0..3, so 0 lies in each box and [0, 0], a fixed variable, can occur.
    if (pick(0, 2) != 0) {
      lo = pick(-3, 0);
      hi = pick(0, 3);
    }
    model.addIntVariable(lo, hi);
    text << "x" << v << " in [" << lo << ", " << hi << "]\n";
  }
  const auto variable = [&] { return static_cast<std::uint64_t>(pick(0, n - 1)); };
  const auto coefficient = [&] {
    int a = 0;
    while (a == 0) a = pick(-shape.maxCoefficient, shape.maxCoefficient);
    return static_cast<double>(a);
  };
  for (int r = 0, rows = pick(1, shape.maxLinearRows); r < rows; ++r) {
    LinearExpression e;
    e.constant = pick(-4, 4);
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    for (int k = 0, terms = pick(1, 3); k < terms; ++k) {
      const std::uint64_t v = variable();
      // A repeated variable is dropped, not merged, so a row can have fewer terms than drawn. The
      // first draw is always kept, which leaves at least one term.
      if (used[v]) continue;
      used[v] = true;
      e.terms.push_back({v, coefficient()});
    }
    // About one row in four becomes an equality. With equalities off the draw is skipped
    // altogether, which shifts the later random numbers too.
    const bool equality = shape.equalities && pick(0, 3) == 0;
    text << (equality ? "eq: " : "ineq: ") << e.constant;
    for (const auto& t : e.terms) text << " + " << t.coefficient << " x" << t.variable;
    text << (equality ? " == 0\n" : " <= 0\n");
    if (equality) {
      model.addLinearEq(e);
    } else {
      model.addLinearIneq(e);
    }
  }
  if (shape.quadraticRows && pick(0, 1) == 0) {
    QuadraticExpression q;
    q.constant = pick(-4, 2);
    const std::uint64_t a = variable();
    const std::uint64_t b = variable();
    // The pair is stored with the smaller index first; a == b gives a square. The text prints the
    // indices as drawn, which is the same product.
    q.quadraticTerms = {{std::min(a, b), std::max(a, b), coefficient()}};
    q.linearTerms = {{variable(), coefficient()}};
    text << "quadratic ineq: " << q.constant << " + " << q.quadraticTerms[0].coefficient << " x" << a << " x" << b
         << " + " << q.linearTerms[0].coefficient << " x" << q.linearTerms[0].variable << " <= 0\n";
    model.addQuadraticIneq(q, false);
  }
  if (shape.relations && n >= 3) {
    // This counts attempts, not relations: an attempt with clashing variables, or a comparison
    // whose result z is not binary, adds nothing.
    for (int r = 0, count = pick(0, 2); r < count; ++r) {
      const std::uint64_t z = variable();
      const std::uint64_t x = variable();
      const std::uint64_t y = variable();
      const int kind = pick(0, 2);
      if (kind == 0 && z != x && z != y && x != y) {
        model.addBilinearRelation(z, x, y);
        text << "x" << z << " = x" << x << " * x" << y << "\n";
      } else if (kind == 1 && z != x) {
        model.addAbsRelation(z, x);
        text << "x" << z << " = |x" << x << "|\n";
      } else if (kind == 2 && z != x && model.isBinary(z)) {
        const double c = pick(-2, 2);
        model.addComparisonRelation(z, x, ComparisonRelation::kGreaterEqual, c);
        text << "x" << z << " = (x" << x << " >= " << c << ")\n";
      }
    }
  }
  if (shape.objective) {
    QuadraticExpression o;
    for (int v = 0; v < n; ++v) {
      // Zero is allowed as a coefficient here, unlike in the rows, so the objective can hold terms
      // without effect.
      if (pick(0, 2) != 0) o.linearTerms.push_back({static_cast<std::uint64_t>(v), static_cast<double>(pick(-3, 3))});
    }
    if (pick(0, 2) == 0) {
      const std::uint64_t a = variable();
      const std::uint64_t b = variable();
      o.quadraticTerms = {{std::min(a, b), std::max(a, b), static_cast<double>(pick(-2, 2))}};
    }
    text << "minimise:";
    for (const auto& t : o.linearTerms) text << " + " << t.coefficient << " x" << t.variable;
    for (const auto& t : o.quadraticTerms) text << " + " << t.coefficient << " x" << t.i << " x" << t.j;
    text << "\n";
    model.objective.assign(o);
  }
  // Comes last, once the rows, relations and objective are all in the model.
  model.finalize();
  return text.str();
}

// Whether every live row and relation holds at the point (within 1e-9).
inline bool satisfiesConstraints(FactoredModel& model, const std::vector<double>& x) {
  // Generated rows have integer data, so at an integer point a violated one misses by at least 1.
  // The slack matters only for rounding in rows that a reduction has rewritten.
  constexpr double kSlack = 1e-9;
  bool ok = true;
  // The visitor receives one container per constraint kind, and `ok` is shared by all of them. The
  // return inside the loop leaves only the current container; after a failure each later one
  // returns at its first element.
  model.visitConstraintKinds([&](auto& constraints) {
    for (auto& c : constraints) {
      if (!ok) return;
      using Item = std::decay_t<decltype(c)>;
      if constexpr (std::is_base_of_v<SparseLinearFunction, Item> || std::is_base_of_v<SparseQuadraticFunction, Item>) {
        // A NaN constant marks a row that is no longer live. Evaluated, a NaN residual would fail
        // either comparison and reject the point.
        if (std::isnan(c.constant)) continue;
        const double r = c.evaluate(x);
        if constexpr (std::is_same_v<Item, SparseLinearEq> || std::is_same_v<Item, SparseQuadraticEq>) {
          ok = std::fabs(r) <= kSlack;
        } else {
          ok = r <= kSlack;
        }
      } else {
        // What is neither a linear nor a quadratic row is a relation, whose value is read as a
        // residual that must vanish.
        ok = std::fabs(c.evaluate(x)) <= kSlack;
      }
    }
  });
  return ok;
}

// Calls visit(point) for every integer point of the box [lower, upper].
template <class Visit>
void forEachPoint(const std::vector<double>& lower, const std::vector<double>& upper, Visit&& visit) {
  const std::size_t n = lower.size();
  // Written as a negation so that a NaN bound also counts as an empty box. Without this check,
  // crossed bounds such as [2, 1] would still visit the lower corner.
  for (std::size_t v = 0; v < n; ++v) {
    if (!(lower[v] <= upper[v])) return;
  }
  // Steps of 1 start from the lower corner, so the bounds must be finite and integral for the walk
  // to hit exactly the integer points.
  std::vector<double> x(lower);
  while (true) {
    // The same vector is passed each time, so a visitor that keeps a point must copy it. With no
    // variables the empty point is visited once.
    visit(x);
    std::size_t v = 0;
    // Counts like an odometer with the first variable fastest: on [0, 1] x [0, 2], (1, 0) resets
    // x0 to 0 and moves x1 up, giving (0, 1). Running past the last variable ends the walk.
    while (v < n && x[v] >= upper[v]) {
      x[v] = lower[v];
      ++v;
    }
    if (v == n) return;
    x[v] += 1.0;
  }
}

// The feasible integer points of the model inside [lower, upper] (the
// model's own bounds intersected in).
inline std::vector<std::vector<double>> feasiblePoints(FactoredModel& model, const std::vector<double>& lower,
                                                       const std::vector<double>& upper) {
  std::vector<std::vector<double>> points;
  if (!model.domain.consistent) return points;
  forEachPoint(lower, upper, [&](const std::vector<double>& x) {
    for (std::size_t v = 0; v < x.size(); ++v) {
      // Bounds are compared without slack: a lower bound of 1.0000001 excludes the point 1.
      if (x[v] < model.domain.lowerBounds[v] || x[v] > model.domain.upperBounds[v]) return;
    }
    if (satisfiesConstraints(model, x)) points.push_back(x);
  });
  return points;
}

// The constant is added to the compensated sum of the terms first, and the sum's error part last.
inline double objectiveValue(const FactoredModel& model, const std::vector<double>& x) {
  const CompensatedPair terms = model.objective.evaluate(x);
  return model.objective.constant + terms.sum + terms.error;
}

// The smallest objective value over the points, +infinity without any.
inline double bestValue(const FactoredModel& model, const std::vector<std::vector<double>>& points) {
  // A NaN objective value never replaces the best one, because it compares false in std::min.
  double best = std::numeric_limits<double>::infinity();
  for (const auto& x : points) best = std::min(best, objectiveValue(model, x));
  return best;
}

// Gives for example "(1, 0, -2)", and "()" for a point without variables.
inline std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  out << '(';
  for (std::size_t v = 0; v < x.size(); ++v) out << (v ? ", " : "") << x[v];
  out << ')';
  return out.str();
}

// Each entry starts with a space, as in " x0 [0, 1] x1 [-2, 3]". The objective bounds are not
// printed.
inline std::string boxText(const FactoredDomain& domain) {
  std::ostringstream out;
  for (std::size_t v = 0; v < domain.lowerBounds.size(); ++v) {
    out << " x" << v << " [" << domain.lowerBounds[v] << ", " << domain.upperBounds[v] << "]";
  }
  return out.str();
}

}  // namespace vorlan::small_model_enumeration
