/*
 * Checks the violation statistics that FactoredModel computes at a point against values worked out
 * independently. The first test draws random instances in a plain form, converts each into a
 * model, and compares the model's maxima, sums and counts with a direct recomputation from the
 * same plain data. Rows and relations refer to variables by index, so the instance, its point and
 * the model must number the variables alike. The remaining tests use small hand-computed cases: an
 * empty model, bounds and integrality, a NaN coordinate, scaled limits, and one row at a time.
 */
#include "nonlinear/factored/model/ViolationStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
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

namespace vorlan::ViolationStatisticsTest {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The order matters: kKindNames is indexed by these values, and randomInstance and recompute walk
// them as the integers 0 to 9. A new kind needs a name, a higher loop limit and a larger
// kindsSeen.
enum class Kind { Min, Max, Piecewise, Comparison, Abs, Unary, Trigo, OddPower, Product, Bilinear };
constexpr const char* kKindNames[] = {"min",   "max",   "piecewise", "comparison", "abs",
                                      "unary", "trigo", "odd power", "product",    "bilinear"};

// One relation in plain form: its result (for a product the constant is in
// `constant` and `result` is unused), its operands and its parameters (the
// unary, trigonometric or comparison code, or the half exponent m).
struct RelationSpec {
  Kind kind = Kind::Min;
  std::uint64_t result = 0;
  std::vector<std::uint64_t> operands;
  int code = 0;
  // For min and max this is one more candidate beside the operands, for a comparison the
  // threshold, and for a product the value the two factors should multiply to.
  double constant = 0.0;
  // Parallel arrays: values[k] is the function value at breakpoints[k], with straight lines
  // between neighbours. Breakpoints must ascend, since the interpolation divides by their
  // difference.
  std::vector<double> breakpoints, values;
};

// A random instance kept in plain form for the direct recomputation.
struct Instance {
  // Indexed by variable, as are integer and point; addVariable in randomInstance extends the four
  // together so that they keep one length.
  std::vector<double> lower, upper;
  std::vector<bool> integer;
  std::vector<LinearExpression> eqs, ineqs;
  std::vector<QuadraticExpression> quadraticEqs, quadraticIneqs;
  std::vector<RelationSpec> relations;
  std::vector<double> point;

  // Prints the instance for the failure trace of the random test. With 17 significant digits each
  // double can be read back to the same value, so a failing round can be rebuilt by hand.
  std::string describe() const {
    std::ostringstream out;
    out.precision(17);
    for (std::size_t v = 0; v < lower.size(); ++v) {
      out << "x" << v << (integer[v] ? " int" : " float") << " [" << lower[v] << ", " << upper[v]
          << "] = " << point[v] << '\n';
    }
    const auto linear = [&out](const char* name, const std::vector<LinearExpression>& rows) {
      for (const auto& row : rows) {
        out << name << ' ' << row.constant;
        for (const auto& t : row.terms) out << " + " << t.coefficient << " x" << t.variable;
        out << '\n';
      }
    };
    linear("eq", eqs);
    linear("ineq", ineqs);
    const auto quadratic = [&out](const char* name, const std::vector<QuadraticExpression>& rows) {
      for (const auto& row : rows) {
        out << name << ' ' << row.constant;
        for (const auto& t : row.linearTerms) out << " + " << t.coefficient << " x" << t.variable;
        for (const auto& t : row.quadraticTerms) out << " + " << t.coefficient << " x" << t.i << " x" << t.j;
        out << '\n';
      }
    };
    quadratic("qeq", quadraticEqs);
    quadratic("qineq", quadraticIneqs);
    for (const RelationSpec& r : relations) {
      out << kKindNames[static_cast<int>(r.kind)] << " x" << r.result << " of";
      for (std::uint64_t v : r.operands) out << " x" << v;
      out << " code " << r.code << " constant " << r.constant;
      for (std::size_t k = 0; k < r.breakpoints.size(); ++k) {
        out << " (" << r.breakpoints[k] << ", " << r.values[k] << ')';
      }
      out << '\n';
    }
    return out.str();
  }
};

// f(x) of a relation over its operands, straight from its definition;
// for a product the product of its two factors.
double relationValue(const RelationSpec& r, const std::vector<double>& x) {
  switch (r.kind) {
    case Kind::Min: {
      // Starting from the constant makes it take part as an operand. An infinite constant of the
      // right sign is neutral, so the result is then the minimum of the variables alone.
      double m = r.constant;
      for (std::uint64_t v : r.operands) m = std::min(m, x[v]);
      return m;
    }
    case Kind::Max: {
      double m = r.constant;
      for (std::uint64_t v : r.operands) m = std::max(m, x[v]);
      return m;
    }
    case Kind::Piecewise: {
      const double t = x[r.operands[0]];
      // Takes the first segment that contains t. At a shared breakpoint the left segment is used,
      // which gives values[k + 1], the same value the right segment starts from. A t outside the
      // breakpoints falls through to NaN.
      for (std::size_t k = 0; k + 1 < r.breakpoints.size(); ++k) {
        const double a = r.breakpoints[k], b = r.breakpoints[k + 1];
        if (t < a || t > b) continue;
        return r.values[k] + (r.values[k + 1] - r.values[k]) * (t - a) / (b - a);
      }
      return kNaN;
    }
    case Kind::Comparison: {
      const double t = x[r.operands[0]];
      if (r.code == 0) return t >= r.constant ? 1.0 : 0.0;
      if (r.code == 1) return t <= r.constant ? 1.0 : 0.0;
      // The remaining code is equality with a relative margin. For t = 1000 and a constant of
      // 1000.001 the difference 0.001 divided by about 1000 is 1e-6, within 2e-6, so the
      // comparison is true and the value is 1.
      const double scale = std::max({1.0, std::fabs(t), std::fabs(r.constant)});
      return std::fabs(t - r.constant) / scale <= 2e-6 ? 1.0 : 0.0;
    }
    case Kind::Abs:
      return std::fabs(x[r.operands[0]]);
    case Kind::Unary: {
      const double t = x[r.operands[0]];
      switch (static_cast<UnaryKind>(r.code)) {
        case UnaryKind::Exp:
          return std::exp(t);
        case UnaryKind::Log:
          return std::log(t);
        case UnaryKind::Sqrt:
          return std::sqrt(t);
        case UnaryKind::Square:
          return t * t;
        case UnaryKind::Power:
          // The exponent is fixed at 1.5 here and must match the one buildModel passes to
          // addPowerRelation, since the plain form does not store it.
          return std::pow(t, 1.5);
      }
      return kNaN;
    }
    case Kind::Trigo: {
      const double t = x[r.operands[0]];
      return r.code == TrigoRelation::kCos ? std::cos(t) : r.code == TrigoRelation::kSin ? std::sin(t) : std::tan(t);
    }
    case Kind::OddPower: {
      const double t = x[r.operands[0]];
      // Computes t to the power 2m + 1, with m in code: m = 0 gives t itself, and m = 2 gives t *
      // t^2 * t^2 = t^5.
      double p = t;
      for (int k = 0; k < r.code; ++k) p *= t * t;
      return p;
    }
    case Kind::Product:
    case Kind::Bilinear:
      return x[r.operands[0]] * x[r.operands[1]];
  }
  return kNaN;
}

// The violation of a relation at x and the variable its scale reads.
double relationViolation(const RelationSpec& r, const std::vector<double>& x) {
  // A product has no result variable. Its result field stays 0, so reading x[r.result] would
  // compare with an unrelated variable; the constant is the target instead.
  if (r.kind == Kind::Product) return std::fabs(relationValue(r, x) - r.constant);
  // The exponential's residual is taken in its Wright omega form
  // omega(x + y) - y, which vanishes on the same curve.
  if (r.kind == Kind::Unary && r.code == static_cast<int>(UnaryKind::Exp)) {
    // On the curve y = exp(x) we have y + ln(y) = x + y, which is the equation defining omega(x +
    // y) = y, so the residual is zero there. Off the curve it differs from |exp(x) - y|: for x = 0
    // and y = 2, omega(2) is about 1.557 and the residual about 0.443, where the plain form gives
    // 1. The expected value must therefore use this form.
    return std::fabs(wrightOmega(x[r.operands[0]] + x[r.result]) - x[r.result]);
  }
  return std::fabs(relationValue(r, x) - x[r.result]);
}

// Gives the index of the variable whose magnitude scales the relation's limit. A product has no
// result variable, so its factor with the larger index serves; operands {1, 3} read x3. buildModel
// passes that factor second.
std::uint64_t scaleVariable(const RelationSpec& r) {
  return r.kind == Kind::Product ? std::max(r.operands[0], r.operands[1]) : r.result;
}

// Draws variables first, then relations whose results are computed from the point, then rows over
// all variables. The order is needed: a relation's target depends on operand values that are
// already fixed, and rows may also refer to the result variables added by relations.
Instance randomInstance(std::mt19937_64& random, double tolerance) {
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  std::uniform_int_distribution<int> count(0, 4);
  Instance instance;
  // Between 2 and 6 base variables. At least 2 are needed so that a product or bilinear relation
  // can have two different factors.
  const int n = 2 + count(random);
  std::uniform_int_distribution<std::uint64_t> argument(0, n - 1);
  // Appends one variable with its coordinate and returns its index, which becomes the result index
  // of a relation.
  const auto addVariable = [&instance](bool isInteger, double lo, double hi, double x) {
    instance.lower.push_back(lo);
    instance.upper.push_back(hi);
    instance.integer.push_back(isInteger);
    instance.point.push_back(x);
    return instance.point.size() - 1;
  };
  for (int v = 0; v < n; ++v) {
    const bool isInteger = random() % 3 == 0;
    double lo = std::round(value(random));
    // The width is rounded from a magnitude and is never negative, so lower <= upper holds. It can
    // be 0, which gives a variable fixed at one value.
    double hi = lo + std::round(std::abs(value(random)));
    // Points on the bounds, inside, outside, and integer values.
    double x = value(random) * 1.5;
    // Integer variables are not rounded specially, so many of them sit at fractional points and
    // produce integrality violations.
    if (random() % 4 == 0) x = std::round(x);
    addVariable(isInteger, lo, hi, x);
  }
  std::vector<std::uint64_t> positive;  // arguments of log, sqrt and x^1.5
  for (int v = 0; v < n; ++v) {
    // Zero is left out because log(0) is -inf, which would carry over into the relation's target.
    // Coordinates already drawn do not change later, so the list stays valid.
    if (instance.point[v] > 0.0) positive.push_back(v);
  }
  // Every relation kind, 0 to 2 of each, over the first n variables; each
  // result but the products' is a new variable, so that no relation moves
  // another's operands.
  for (int k = 0; k < 10; ++k) {
    // count is uniform over 0 to 4, so the remainder is 0, 1, 2, 0 or 1 with equal chance: 0.8
    // copies of each kind on average.
    for (int copies = count(random) % 3; copies > 0; --copies) {
      RelationSpec r;
      r.kind = static_cast<Kind>(k);
      switch (r.kind) {
        case Kind::Min:
        case Kind::Max:
          // One to three operands, and the same variable may be drawn more than once, which leaves
          // a minimum or maximum unchanged.
          for (int o = 1 + count(random) % 3; o > 0; --o) r.operands.push_back(argument(random));
          // An absent constant is +inf for min, -inf for max.
          r.constant = random() % 2 == 0 ? value(random) : (r.kind == Kind::Min ? 1.0 : -1.0) * kInf;
          break;
        case Kind::Piecewise: {
          r.operands.push_back(argument(random));
          double b1 = value(random) * 2, b2 = value(random) * 2;
          if (b1 > b2) std::swap(b1, b2);
          // Equal breakpoints would make the interpolation divide by zero.
          if (b1 == b2) b2 = b1 + 1.0;
          // The outer breakpoints enclose the operands' points: base coordinates lie within 4.5 of
          // zero before rounding and within 5 after it. The NaN for an uncovered point is thus not
          // reached from here.
          r.breakpoints = {-6.0, b1, b2, 6.0};
          for (int p = 0; p < 4; ++p) r.values.push_back(value(random));
          break;
        }
        case Kind::Comparison:
          r.operands.push_back(argument(random));
          r.code = static_cast<int>(random() % 3);
          // A third of the time the threshold equals the operand's value exactly, so the boundary
          // case is exercised; there each of the three comparison codes gives 1.
          r.constant = random() % 3 == 0 ? instance.point[r.operands[0]] : value(random);
          break;
        case Kind::Unary:
          r.code = static_cast<int>(random() % 5);
          if (r.code != static_cast<int>(UnaryKind::Exp) && r.code != static_cast<int>(UnaryKind::Square)) {
            // With no positive coordinate, log, sqrt and x^1.5 have no usable operand, so the
            // relation becomes a square.
            if (positive.empty()) r.code = static_cast<int>(UnaryKind::Square);
          }
          // The code is tested again because the fallback above may have turned it into Square.
          // When this branch is taken, positive is not empty, so the remainder below does not
          // divide by zero.
          if (r.code != static_cast<int>(UnaryKind::Exp) && r.code != static_cast<int>(UnaryKind::Square)) {
            r.operands.push_back(positive[random() % positive.size()]);
          } else {
            r.operands.push_back(argument(random));
          }
          break;
        case Kind::Trigo:
          r.operands.push_back(argument(random));
          r.code = static_cast<int>(random() % 3);
          break;
        case Kind::OddPower:
          r.operands.push_back(argument(random));
          r.code = static_cast<int>(random() % 3);
          break;
        case Kind::Abs:
          r.operands.push_back(argument(random));
          break;
        case Kind::Product:
        case Kind::Bilinear: {
          const std::uint64_t a = argument(random);
          std::uint64_t b = argument(random);
          // Moves to the next variable, wrapping at n, so the factors differ. With n = 3 and a =
          // 2, b becomes 0 and the stored operands are {0, 2}, smaller index first, as
          // scaleVariable and buildModel expect.
          if (b == a) b = (a + 1) % n;
          r.operands = {std::min(a, b), std::max(a, b)};
          break;
        }
      }
      // The relation held exactly, missed by a few tolerances relative to
      // its value's magnitude (both counts and both scales are reached),
      // or far off.
      const double f = relationValue(r, instance.point);
      std::uniform_real_distribution<double> offset(-3.0, 3.0);
      // With a tolerance of 0.05 and f = 10 the miss can reach 1.5, while the absolute limit is
      // 0.05 and the scaled one about 0.5. Misses between the two limits count as violations only
      // without scaling.
      const double miss = random() % 4 == 0 ? 0.0 : offset(random) * tolerance * std::max(1.0, std::fabs(f));
      const double target = random() % 5 == 0 ? value(random) : f + miss;
      if (r.kind == Kind::Product) {
        // The product is met or missed by shifting its constant, since both factors are existing
        // variables whose values other relations may already use.
        r.constant = target;
      } else if (r.kind == Kind::Comparison) {
        // The result is an integer variable in [0, 1], so a target slightly off 0 or 1 also adds
        // an integrality distance and perhaps a bound violation. One time in five the result is
        // the opposite truth value, a miss of 1.
        r.result = addVariable(true, 0.0, 1.0, random() % 5 == 0 ? 1.0 - f : target);
      } else {
        // Results beyond 10 in magnitude, such as a fifth power of 3, also violate these bounds,
        // so relations and bounds contribute together.
        r.result = addVariable(false, -10.0, 10.0, target);
      }
      instance.relations.push_back(r);
    }
  }
  // Taken after the relations were drawn, so the rows range over their result variables as well as
  // the base variables.
  const std::uint64_t all = instance.point.size();
  std::uniform_int_distribution<std::uint64_t> variable(0, all - 1);
  const auto linearRow = [&] {
    LinearExpression row;
    row.constant = value(random);
    const int terms = 1 + count(random) % 3;
    // A variable may be drawn twice in one row; the recomputation simply adds both terms. The
    // braces evaluate left to right, so the index is drawn before the coefficient and the sequence
    // stays reproducible.
    for (int t = 0; t < terms; ++t) row.terms.push_back({variable(random), value(random)});
    return row;
  };
  const auto quadraticRow = [&] {
    QuadraticExpression row;
    row.constant = value(random) * 4;
    row.linearTerms.push_back({variable(random), value(random)});
    const std::uint64_t i = variable(random);
    // Keeps i <= j in the term. When both are equal the term is a square.
    const std::uint64_t j = std::max(i, variable(random));
    row.quadraticTerms.push_back({i, j, value(random)});
    return row;
  };
  for (int k = count(random); k > 0; --k) instance.eqs.push_back(linearRow());
  for (int k = count(random); k > 0; --k) instance.ineqs.push_back(linearRow());
  for (int k = count(random) % 3; k > 0; --k) instance.quadraticEqs.push_back(quadraticRow());
  for (int k = count(random) % 3; k > 0; --k) instance.quadraticIneqs.push_back(quadraticRow());
  return instance;
}

// The instance as a model; bounds written straight into the domain.
void buildModel(const Instance& instance, FactoredModel& model) {
  // Variables are added in index order, because rows and relations are handed over with the
  // instance's own indices.
  for (std::size_t v = 0; v < instance.lower.size(); ++v) {
    if (instance.integer[v]) {
      model.addIntVariable(instance.lower[v], instance.upper[v]);
    } else {
      model.addFloatVariable(instance.lower[v], instance.upper[v]);
    }
  }
  for (const auto& row : instance.eqs) model.linearEqs.emplace_back(row);
  for (const auto& row : instance.ineqs) model.linearIneqs.emplace_back(row);
  for (const auto& row : instance.quadraticEqs) model.quadraticEqs.emplace_back(row);
  for (const auto& row : instance.quadraticIneqs) model.quadraticIneqs.emplace_back(row);
  // The quadratic rows were placed directly in the model's vectors, so this call follows once both
  // are filled.
  model.prepareQuadraticFunctions();
  for (const RelationSpec& r : instance.relations) {
    // Each kind has at least one operand. Min and max ignore this shortcut and pass the whole
    // list.
    const std::uint64_t x = r.operands[0];
    switch (r.kind) {
      case Kind::Min: {
        MinRelation min(r.result, r.operands, r.constant);
        model.addMinRelation(min);
        break;
      }
      case Kind::Max: {
        MaxRelation max(r.result, r.operands, r.constant);
        model.addMaxRelation(max);
        break;
      }
      case Kind::Piecewise:
        model.piecewiseRelations.emplace_back(r.result, x, r.breakpoints, r.values);
        break;
      case Kind::Comparison:
        model.addComparisonRelation(r.result, x, static_cast<std::uint16_t>(r.code), r.constant);
        break;
      case Kind::Abs:
        model.addAbsRelation(r.result, x);
        break;
      case Kind::Unary:
        if (r.code == static_cast<int>(UnaryKind::Power)) {
          model.addPowerRelation(r.result, x, 1.5);
        } else {
          model.addUnaryRelation(r.result, x, static_cast<UnaryKind>(r.code));
        }
        break;
      case Kind::Trigo:
        model.addTrigoRelation(r.result, x, static_cast<std::int16_t>(r.code));
        break;
      case Kind::OddPower:
        model.addOddPowerRelation(r.result, x, static_cast<std::uint64_t>(r.code));
        break;
      case Kind::Product:
        // The factors go in with the smaller index first and the constant last; there is no result
        // variable to pass.
        model.addProductRelation(x, r.operands[1], r.constant);
        break;
      case Kind::Bilinear:
        model.addBilinearRelation(r.result, x, r.operands[1]);
        break;
    }
  }
}

double quadraticValue(const QuadraticExpression& row, const std::vector<double>& x) {
  double value = row.constant;
  for (const auto& t : row.linearTerms) value += t.coefficient * x[t.variable];
  // The coefficient is applied as it stands, with no halving on the diagonal: a term with i = j =
  // 1 and coefficient 3 adds 3 * x1 * x1.
  for (const auto& t : row.quadraticTerms) value += t.coefficient * x[t.i] * x[t.j];
  return value;
}

// The scale of a quadratic row: the largest of the largest quadratic and
// linear coefficient magnitudes (1 for a missing part), the magnitudes of
// the values of its variables, |constant| and 1.
double quadraticScale(const QuadraticExpression& row, const std::vector<double>& x) {
  // For the row 0.5 + 2 x0 + 3 x0 x1 at x0 = 4, x1 = -7, the candidates are 1, 0.5, 2, 3, 4 and 7,
  // so the scale is 7. Unlike a linear row's scale, it depends on the point.
  double scale = std::max(1.0, std::fabs(row.constant));
  double largestQ = row.quadraticTerms.empty() ? 1.0 : 0.0;
  double largestA = row.linearTerms.empty() ? 1.0 : 0.0;
  for (const auto& t : row.linearTerms) {
    largestA = std::max(largestA, std::fabs(t.coefficient));
    scale = std::max(scale, std::fabs(x[t.variable]));
  }
  for (const auto& t : row.quadraticTerms) {
    largestQ = std::max(largestQ, std::fabs(t.coefficient));
    scale = std::max({scale, std::fabs(x[t.i]), std::fabs(x[t.j])});
  }
  return std::max({scale, largestQ, largestA});
}

struct Expected {
  // Each violation is paired with the scale at the same position, so the two vectors of a pair
  // must be filled together.
  std::vector<double> constraintViolations, constraintScales, relationViolations, relationScales;
  // These enter the sums and the overall maximum but have no scale. Of them, only integrality
  // distances above the tolerance are counted.
  std::vector<double> otherMeasures;  // bounds and integrality
  std::uint64_t integrality = 0;
};

// Repeats the statistics with plain loops over the instance, without touching the model, so that
// an error in the model's evaluation or caches cannot hide in both results.
Expected recompute(const Instance& instance, double tolerance) {
  Expected e;
  const std::vector<double>& x = instance.point;
  const auto linearValue = [&x](const LinearExpression& row) {
    double value = row.constant;
    for (const auto& t : row.terms) value += t.coefficient * x[t.variable];
    return value;
  };
  for (const auto& row : instance.eqs) {
    e.constraintViolations.push_back(std::fabs(linearValue(row)));
    e.constraintScales.push_back(std::max(1.0, std::fabs(row.constant)));
  }
  for (const auto& row : instance.ineqs) {
    // An inequality means row <= 0, so only a positive value is a violation: -2 gives 0 and 2
    // gives 2.
    e.constraintViolations.push_back(std::max(0.0, linearValue(row)));
    e.constraintScales.push_back(std::max(1.0, std::fabs(row.constant)));
  }
  // In the fixed kind order, each kind in the order of addition.
  for (int k = 0; k < 10; ++k) {
    for (const RelationSpec& r : instance.relations) {
      if (static_cast<int>(r.kind) != k) continue;
      e.relationViolations.push_back(relationViolation(r, x));
      e.relationScales.push_back(std::max(1.0, std::fabs(x[scaleVariable(r)])));
    }
  }
  for (const auto& row : instance.quadraticEqs) {
    e.constraintViolations.push_back(std::fabs(quadraticValue(row, x)));
    e.constraintScales.push_back(quadraticScale(row, x));
  }
  for (const auto& row : instance.quadraticIneqs) {
    e.constraintViolations.push_back(std::max(0.0, quadraticValue(row, x)));
    e.constraintScales.push_back(quadraticScale(row, x));
  }
  for (std::size_t v = 0; v < x.size(); ++v) {
    // Since lower <= upper, at most one of the two bound measures is positive; the other adds 0.
    e.otherMeasures.push_back(std::max(0.0, instance.lower[v] - x[v]));
    e.otherMeasures.push_back(std::max(0.0, x[v] - instance.upper[v]));
    if (!instance.integer[v]) continue;
    // The distance to the nearest integer, at most 0.5. It is recorded even when it is within the
    // tolerance, because the sums include small violations; the tolerance affects just the count.
    const double f = std::fabs(std::round(x[v]) - x[v]);
    e.otherMeasures.push_back(f);
    if (f > tolerance) ++e.integrality;
  }
  return e;
}

// Counts strictly, so a violation equal to its limit is not counted. Scales of 1 turn it into the
// absolute count. scales may be longer than values but not shorter.
std::uint64_t countAbove(const std::vector<double>& values, const std::vector<double>& scales, double tolerance) {
  std::uint64_t count = 0;
  for (std::size_t k = 0; k < values.size(); ++k) count += values[k] > tolerance * scales[k] ? 1 : 0;
  return count;
}

// Returns 0 for an empty list. A NaN among the values would be skipped, because m < NaN is false,
// so this helper suits only the finite points of the random test.
double largest(const std::vector<double>& values) {
  double m = 0.0;
  for (double v : values) m = std::max(m, v);
  return m;
}

TEST(ViolationStatisticsTest, AgreesWithADirectRecomputationOnRandomModels) {
  // The fixed seed repeats the same rounds on each run with one standard library. The
  // distributions' algorithms are not fixed by the standard, so another library may draw different
  // instances.
  std::mt19937_64 random(20261220);
  // What the rounds reached: every kind, relations held and violated, and
  // violations that only the unscaled count books.
  std::vector<int> kindsSeen(10, 0);
  std::uint64_t relationsHeld = 0, relationsViolated = 0, scaledOnlyByMagnitude = 0;
  for (int round = 0; round < 400; ++round) {
    NlpParameters parameters;
    // Alternates a tight and a loose tolerance. The same value goes to the generator, which places
    // the misses around the limit, and to the model, which applies it.
    parameters.epsilonFeas = round % 2 == 0 ? 1e-6 : 0.05;
    Instance instance = randomInstance(random, parameters.epsilonFeas);
    FactoredModel model(parameters);
    buildModel(instance, model);
    const ViolationStatistics s = model.computeViolationStats(instance.point);
    const double tol = parameters.epsilonFeas;
    const Expected e = recompute(instance, tol);
    const std::vector<double> ones(e.constraintViolations.size() + e.relationViolations.size(), 1.0);
    // Joins rows, relations, bounds and integrality, since the overall maximum and the sums cover
    // the four together.
    std::vector<double> every = e.constraintViolations;
    every.insert(every.end(), e.relationViolations.begin(), e.relationViolations.end());
    every.insert(every.end(), e.otherMeasures.begin(), e.otherMeasures.end());
    double sum = 0.0;
    double squares = 0.0;
    for (double v : every) {
      sum += v;
      squares += v * v;
    }
    const std::uint64_t constraints = countAbove(e.constraintViolations, ones, tol);
    const std::uint64_t relations = countAbove(e.relationViolations, ones, tol);
    // Attaches the instance and the model's own relation report to any failure until the end of
    // this round.
    SCOPED_TRACE("round " + std::to_string(round) + ", tolerance " + std::to_string(tol) + "\n" +
                 instance.describe() + model.relationsReport());
    EXPECT_EQ(s.tolerance, tol);
    // Within 1e-9 relative to the magnitude: odd powers and squares of
    // large values reach 1e10.
    const auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    // The maxima and sums are compared with a margin because the two sides may add and multiply in
    // a different order. Counts below are compared exactly.
    EXPECT_PRED2(close, s.maxConstraintViolation, largest(e.constraintViolations));
    EXPECT_PRED2(close, s.maxRelationViolation, largest(e.relationViolations));
    EXPECT_PRED2(close, s.maxViolation, largest(every));
    EXPECT_PRED2(close, s.sumViolation, sum);
    EXPECT_PRED2(close, s.sumSquaredViolation, squares);
    EXPECT_EQ(s.nbConstraintViolations, constraints);
    EXPECT_EQ(s.nbScaledConstraintViolations, countAbove(e.constraintViolations, e.constraintScales, tol));
    EXPECT_EQ(s.nbRelationViolations, relations);
    EXPECT_EQ(s.nbScaledRelationViolations, countAbove(e.relationViolations, e.relationScales, tol));
    EXPECT_EQ(s.nbIntegralityViolations, e.integrality);
    for (const RelationSpec& r : instance.relations) ++kindsSeen[static_cast<int>(r.kind)];
    relationsHeld += instance.relations.size() - relations;
    relationsViolated += relations;
    // Relation scales are at least 1, so whatever exceeds the scaled limit also exceeds the
    // absolute one. The unsigned difference therefore does not wrap as long as the checks above
    // hold.
    scaledOnlyByMagnitude += relations - s.nbScaledRelationViolations;
    // Bound violations raise the sums and the maximum but are not part of this total.
    EXPECT_EQ(s.nbViolations, e.integrality + constraints + relations);
    // The evaluation caches hold the point's values.
    const std::vector<double>& x = instance.point;
    for (const BilinearRelation& r : model.bilinearRelations) {
      EXPECT_EQ(r.factor1Value, x[r.factor1]);
      EXPECT_EQ(r.factor2Value, x[r.factor2]);
      EXPECT_EQ(r.resultValue, x[r.result]);
    }
    for (const AbsRelation& r : model.absRelations) EXPECT_EQ(r.cachedValue, std::fabs(x[r.argument]));
    // In a product relation, argument and result name the two factors.
    for (const ProductRelation& r : model.productRelations) EXPECT_EQ(r.cachedValue, x[r.argument] * x[r.result]);
    for (const OddPowerRelation& r : model.oddPowerRelations) {
      double p = x[r.argument];
      // Multiplies in the same grouping, p times the square, so that exact equality with the
      // cached value can be expected despite rounding.
      for (std::uint64_t k = 0; k < r.halfExponent; ++k) p *= x[r.argument] * x[r.argument];
      EXPECT_EQ(r.cachedValue, p);
    }
  }
  // Guards against a generator change that would let the checks pass with little to test. At 0.8
  // copies per round, 400 rounds give about 320 relations of each kind, well above 50.
  for (int k = 0; k < 10; ++k) EXPECT_GT(kindsSeen[k], 50) << kKindNames[k];
  EXPECT_GT(relationsHeld, 500u);
  EXPECT_GT(relationsViolated, 500u);
  EXPECT_GT(scaledOnlyByMagnitude, 50u);
}

// With no variables, rows or relations, the maxima must be 0 rather than a starting value such as
// -infinity, while the tolerance is still reported from the parameters.
TEST(ViolationStatisticsTest, EmptyModelGivesZerosAndTheTolerance) {
  NlpParameters parameters;
  parameters.epsilonFeas = 3e-7;
  FactoredModel model(parameters);
  const ViolationStatistics s = model.computeViolationStats({});
  EXPECT_EQ(s.maxRelationViolation, 0.0);
  EXPECT_EQ(s.nbScaledRelationViolations, 0u);
  EXPECT_EQ(s.nbRelationViolations, 0u);
  EXPECT_EQ(s.maxConstraintViolation, 0.0);
  EXPECT_EQ(s.nbScaledConstraintViolations, 0u);
  EXPECT_EQ(s.nbConstraintViolations, 0u);
  EXPECT_EQ(s.nbIntegralityViolations, 0u);
  EXPECT_EQ(s.nbViolations, 0u);
  EXPECT_EQ(s.sumViolation, 0.0);
  EXPECT_EQ(s.sumSquaredViolation, 0.0);
  EXPECT_EQ(s.maxViolation, 0.0);
  EXPECT_EQ(s.tolerance, 3e-7);
}

// x0 integer in [0, 2], x1 float in [0, 1], one row x0 + x1 - 1.5 = 0
// and the relation x1 = x0 * x1 only in the cases that name it.
struct PointCase {
  const char* name;
  std::vector<double> point;
  // The total leaves out bound violations, whereas the maximum and sum below include them.
  std::uint64_t nbViolations, nbIntegrality, nbConstraint;
  double maxViolation, sumViolation;
};

TEST(ViolationStatisticsTest, IntegralityAndBoundViolations) {
  // In the second case the row is 0.5 + 1 - 1.5 = 0 and x0 is 0.5 from an integer, which counts
  // once. In the last, the row gives 1 + 1.25 - 1.5 = 0.75 and x1 exceeds its bound by 0.25: the
  // sum is 1.0, the maximum 0.75 and the count 1. The coordinates are exact in binary, so the
  // checks can demand equality.
  const std::vector<PointCase> cases = {
      {"feasible", {1.0, 0.5}, 0, 0, 0, 0.0, 0.0},
      {"integer at 0.5", {0.5, 1.0}, 1, 1, 0, 0.5, 0.5},
      {"bound only", {2.0, -0.5}, 0, 0, 0, 0.5, 0.5},
      {"row and bound", {1.0, 1.25}, 1, 0, 1, 0.75, 1.0},
  };
  for (const PointCase& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 2.0);
    model.addFloatVariable(0.0, 1.0);
    model.addLinearEq(LinearExpression{{{0, 1.0}, {1, 1.0}}, -1.5});
    const ViolationStatistics s = model.computeViolationStats(c.point);
    EXPECT_EQ(s.nbViolations, c.nbViolations) << c.name;
    EXPECT_EQ(s.nbIntegralityViolations, c.nbIntegrality) << c.name;
    EXPECT_EQ(s.nbConstraintViolations, c.nbConstraint) << c.name;
    EXPECT_EQ(s.maxViolation, c.maxViolation) << c.name;
    EXPECT_EQ(s.sumViolation, c.sumViolation) << c.name;
  }
}

// A NaN in the point reaches the sums and every largest value it touches,
// and stays there whatever comes after it.
TEST(ViolationStatisticsTest, NaNPropagatesIntoSumsAndLargestValues) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addFloatVariable(0.0, 1.0);
  model.addFloatVariable(0.0, 10.0);
  model.addFloatVariable(0.0, 10.0);
  // The relation with the NaN factor comes first, so the finite violation 21 follows it. A maximum
  // kept as std::max(m, v) would drop the NaN, since m < NaN is false, and end at 21.
  model.bilinearRelations = {BilinearRelation(1, 0, 2), BilinearRelation(2, 1, 1)};
  const ViolationStatistics s = model.computeViolationStats({kNaN, 5.0, 4.0});
  EXPECT_TRUE(std::isnan(s.maxRelationViolation));
  EXPECT_TRUE(std::isnan(s.maxViolation));
  EXPECT_TRUE(std::isnan(s.sumViolation));
  EXPECT_TRUE(std::isnan(s.sumSquaredViolation));
  EXPECT_EQ(s.maxConstraintViolation, 0.0);
  // The second relation, |4 - 25| = 21, counts; the NaN one does not.
  EXPECT_EQ(s.nbRelationViolations, 1u);
  EXPECT_EQ(s.nbScaledRelationViolations, 1u);
  // A NaN is not greater than any limit, so it adds nothing to a count. The variables are floats,
  // so there is no integrality count either.
  EXPECT_EQ(s.nbViolations, 1u);
}

// The scaled counts compare with tolerance * scale: a linear row's scale
// is max(1, |c|), a relation's max(1, |value of its result|).
TEST(ViolationStatisticsTest, ScaledCountsUseEachScale) {
  NlpParameters parameters;
  parameters.epsilonFeas = 0.01;
  FactoredModel model(parameters);
  model.addFloatVariable(-1e3, 1e3);
  model.addFloatVariable(-1e3, 1e3);
  model.addFloatVariable(-1e3, 1e3);
  model.addLinearEq(LinearExpression{{{0, 1.0}}, -100.0});  // |x0 - 100|, scale 100
  model.addLinearIneq(LinearExpression{{{1, 1.0}}, 0.0});   // max(0, x1), scale 1
  model.addBilinearRelation(2, 0, 1);
  // x0 = 100.5: 0.5 > 0.01, not > 1; x1 = 0.5: both; x2 = 50.5 against
  // x0 x1 = 50.25: 0.25 > 0.01, not > 0.505.
  const ViolationStatistics s = model.computeViolationStats({100.5, 0.5, 50.5});
  EXPECT_EQ(s.nbConstraintViolations, 2u);
  EXPECT_EQ(s.nbScaledConstraintViolations, 1u);
  EXPECT_EQ(s.nbRelationViolations, 1u);
  EXPECT_EQ(s.nbScaledRelationViolations, 0u);
  // Both rows are violated by exactly 0.5; the maximum is the plain violation, not one divided by
  // its scale.
  EXPECT_EQ(s.maxConstraintViolation, 0.5);
  EXPECT_EQ(s.maxRelationViolation, 0.25);
  // Two rows and one relation by the absolute limits; the scaled counts would add up to only 1.
  EXPECT_EQ(s.nbViolations, 3u);
}

// One row at a time: the violation of a linear equality, a linear
// inequality and a unary relation reaches the sums, the largest values and
// the counts of its own section only, the relative count against
// tolerance * max(1, |constant|) (linear rows) or max(1, |result|) (unary
// relations).
TEST(ViolationStatisticsTest, OneRowAccountingTable) {
  enum class Row { Eq, Ineq, Unary };
  struct Case {
    std::string name;
    Row row;
    double constant;  // linear rows: x0 + constant
    std::vector<double> point;
    double tolerance;
    double violation;
    // Expected counts, 0 or 1, against the plain tolerance and against tolerance * scale.
    std::uint64_t absolute, relative;
  };
  // Differences such as 100.05 - 100.0 are written out because the rounded result is not the
  // double nearest 0.05, and the checks are exact. For the large unary case, |9 - 9.5| = 0.5
  // exceeds 0.1 but not 0.1 * 9.5 = 0.95, giving counts 1 and 0. For the small one, |0.25 - 0.5| =
  // 0.25 exceeds 0.1 at scale 1, giving 1 and 1.
  const std::vector<Case> cases = {
      {"equality met", Row::Eq, 100.0, {-100.0, 0.0}, 1e-3, 0.0, 0, 0},
      {"equality off by 0.05 at constant 100", Row::Eq, 100.0, {-100.05, 0.0}, 1e-3, 100.05 - 100.0, 1, 0},
      {"equality off by 0.5 at constant 100", Row::Eq, 100.0, {-99.5, 0.0}, 1e-3, 0.5, 1, 1},
      {"equality below both limits", Row::Eq, 0.5, {-0.5005, 0.0}, 1e-3, 0.5005 - 0.5, 0, 0},
      {"inequality satisfied", Row::Ineq, -5.0, {3.0, 0.0}, 1e-3, 0.0, 0, 0},
      {"inequality violated", Row::Ineq, -5.0, {7.0, 0.0}, 1e-3, 2.0, 1, 1},
      {"inequality violated within the relative limit", Row::Ineq, -1000.0, {1000.5, 0.0}, 1e-3, 0.5, 1, 0},
      {"unary met", Row::Unary, 0.0, {3.0, 9.0}, 0.1, 0.0, 0, 0},
      {"unary off, large result", Row::Unary, 0.0, {3.0, 9.5}, 0.1, 0.5, 1, 0},
      {"unary off, small result", Row::Unary, 0.0, {0.5, 0.5}, 0.1, 0.25, 1, 1},
  };
  for (const Case& c : cases) {
    NlpParameters parameters;
    parameters.epsilonFeas = c.tolerance;
    FactoredModel model(parameters);
    // The wide bounds contain every point of the table, so no bound violation mixes into the sums,
    // which must equal the single row's violation.
    model.addFloatVariable(-1e4, 1e4);
    model.addFloatVariable(-1e4, 1e4);
    if (c.row == Row::Eq) model.addLinearEq(LinearExpression{{{0, 1.0}}, c.constant});
    if (c.row == Row::Ineq) model.addLinearIneq(LinearExpression{{{0, 1.0}}, c.constant});
    if (c.row == Row::Unary) model.addUnaryRelation(1, 0, UnaryKind::Square);
    const ViolationStatistics s = model.computeViolationStats(c.point);
    // Selects the section that should hold the violation; the other section must show a zero
    // maximum and zero counts.
    const bool linear = c.row != Row::Unary;
    EXPECT_EQ(s.tolerance, c.tolerance) << c.name;
    EXPECT_EQ(s.sumViolation, c.violation) << c.name;
    EXPECT_EQ(s.sumSquaredViolation, c.violation * c.violation) << c.name;
    EXPECT_EQ(s.maxViolation, c.violation) << c.name;
    EXPECT_EQ(linear ? s.maxConstraintViolation : s.maxRelationViolation, c.violation) << c.name;
    EXPECT_EQ(linear ? s.maxRelationViolation : s.maxConstraintViolation, 0.0) << c.name;
    EXPECT_EQ(linear ? s.nbConstraintViolations : s.nbRelationViolations, c.absolute) << c.name;
    EXPECT_EQ(linear ? s.nbScaledConstraintViolations : s.nbScaledRelationViolations, c.relative) << c.name;
    // The counts are unsigned, so a sum of 0 means that both are 0.
    EXPECT_EQ(linear ? s.nbRelationViolations + s.nbScaledRelationViolations
                     : s.nbConstraintViolations + s.nbScaledConstraintViolations,
              0u)
        << c.name;
    EXPECT_EQ(s.nbViolations, c.absolute) << c.name;
  }
}

}  // namespace vorlan::ViolationStatisticsTest
