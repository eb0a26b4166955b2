/*
 * Checks computeViolationStats against a direct recomputation on 400 random models and against
 * points worked out by hand. In the random test, randomInstance draws an instance in plain form,
 * buildModel turns it into a FactoredModel, and recompute evaluates the same rows, relations and
 * bounds with simple loops over the plain form, so the two results share only the input data and
 * the tolerance. The other tests fix the results for an empty model, for integrality and bounds,
 * for a NaN in the point and for the scaled counts. Bilinear relations are passed beside the
 * model, through a pointer to a vector whose cached values the call must fill.
 */
#include "nonlinear/factored/ViolationStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/BilinearRelation.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/SparseLinearConstraint.h"
#include "nonlinear/factored/SparseQuadraticConstraint.h"

namespace vorlan::ViolationStatisticsTest {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A random instance kept in plain form for the direct recomputation.
struct Instance {
  // The bounds, the integer flags and the point are parallel: index v is variable v in each, and
  // the rows and relations refer to variables by that index.
  std::vector<double> lower, upper;
  std::vector<bool> integer;
  std::vector<LinearExpression> eqs, ineqs;
  std::vector<QuadraticExpression> quadraticEqs, quadraticIneqs;
  std::vector<BilinearRelation> bilinears;
  std::vector<double> point;

  // Text of the whole instance for failure messages. With 17 significant digits each double reads
  // back as the same value, so a failing round can be rebuilt by hand.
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
    for (const auto& r : bilinears) out << r.toString() << '\n';
    return out.str();
  }
};

// The result depends on the order of the draws: adding, removing or moving one changes every
// instance that follows in the same stream. The tolerance only sets how far the results of
// relations are moved from their products.
Instance randomInstance(std::mt19937_64& random, double tolerance) {
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  std::uniform_int_distribution<int> count(0, 4);
  Instance instance;
  // Between 2 and 6 variables, so the index distribution below is never empty.
  const int n = 2 + count(random);
  std::uniform_int_distribution<std::uint64_t> variable(0, n - 1);
  for (int v = 0; v < n; ++v) {
    const bool isInteger = random() % 3 == 0;
    double lo = std::round(value(random));
    // Rounded bounds are integral for integer variables too. The width runs from 0 to 3, and a
    // width of 0 gives a fixed variable.
    double hi = lo + std::round(std::abs(value(random)));
    instance.lower.push_back(lo);
    instance.upper.push_back(hi);
    instance.integer.push_back(isInteger);
    // Points on the bounds, inside, outside, and integer values.
    double x = value(random) * 1.5;
    // Before rounding x lies in [-4.5, 4.5), so it can miss the bounds on either side. Rounding
    // one point in four lets x fall exactly on an integral bound and gives integer variables a
    // fractional part of 0.
    if (random() % 4 == 0) x = std::round(x);
    instance.point.push_back(x);
  }
  const auto linearRow = [&] {
    LinearExpression row;
    row.constant = value(random);
    // One to three terms. The same variable may be drawn twice in a row, in which case both terms
    // add up.
    const int terms = 1 + count(random) % 3;
    for (int t = 0; t < terms; ++t) row.terms.push_back({variable(random), value(random)});
    return row;
  };
  const auto quadraticRow = [&] {
    QuadraticExpression row;
    // The wider range, up to 12 in magnitude, often makes the constant decide the row's scale.
    row.constant = value(random) * 4;
    row.linearTerms.push_back({variable(random), value(random)});
    const std::uint64_t i = variable(random);
    // Keeps i <= j in each product. Any second draw not above i gives a square.
    const std::uint64_t j = std::max(i, variable(random));
    row.quadraticTerms.push_back({i, j, value(random)});
    return row;
  };
  for (int k = count(random); k > 0; --k) instance.eqs.push_back(linearRow());
  for (int k = count(random); k > 0; --k) instance.ineqs.push_back(linearRow());
  for (int k = count(random) % 3; k > 0; --k) instance.quadraticEqs.push_back(quadraticRow());
  for (int k = count(random) % 3; k > 0; --k) instance.quadraticIneqs.push_back(quadraticRow());
  for (int k = count(random); k > 0; --k) {
    instance.bilinears.emplace_back(variable(random), variable(random), variable(random));
  }
  // Relations held exactly or missed by a few tolerances, relative to the
  // result's magnitude, so that both counts and both scales are reached.
  std::uniform_real_distribution<double> offset(-3.0, 3.0);
  for (const BilinearRelation& r : instance.bilinears) {
    // A relation whose result is also a factor is left alone, because writing the result would
    // change the product just computed. About a third of the others also keep their random point.
    if (r.result == r.factor1 || r.result == r.factor2 || random() % 3 == 0) continue;
    const double product = instance.point[r.factor1] * instance.point[r.factor2];
    // With tolerance 0.05, product 10 and offset 0.5 the miss is 0.25 and the result 10.25: above
    // 0.05, so counted unscaled, but below 0.05 * 10.25 = 0.5125, so not counted scaled.
    const double miss = random() % 4 == 0 ? 0.0 : offset(random) * tolerance * std::max(1.0, std::fabs(product));
    // A later relation may overwrite this result or use it as a factor, so a relation made exact
    // here need not be exact in the final point. The recomputation reads the final point and is
    // not affected.
    instance.point[r.result] = product + miss;
  }
  return instance;
}

// The instance as a model; bounds written straight into the domain.
void buildModel(const Instance& instance, FactoredModel& model) {
  // Variables are added in index order, so that the model's variable v is the instance's variable
  // v and the rows need no renumbering.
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
  // Comes after the last quadratic row, so that no row is left out of the preparation.
  model.prepareQuadraticFunctions();
}

// A square term, i == j, adds coefficient * x * x once, with no factor of one half.
double quadraticValue(const QuadraticExpression& row, const std::vector<double>& x) {
  double value = row.constant;
  for (const auto& t : row.linearTerms) value += t.coefficient * x[t.variable];
  for (const auto& t : row.quadraticTerms) value += t.coefficient * x[t.i] * x[t.j];
  return value;
}

// The scale of a quadratic row: the largest of the largest quadratic and
// linear coefficient magnitudes (1 for a missing part), the magnitudes of
// the values of its variables, |constant| and 1.
double quadraticScale(const QuadraticExpression& row, const std::vector<double>& x) {
  // For -5 + 2 x0 + 0.5 x0 x1 at x0 = 1, x1 = -7 the candidates are 5, 2, 0.5, 1 and 7, so the
  // scale is 7. Starting at 1 keeps the scale from shrinking the tolerance.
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

// Entry k of a list of violations belongs to entry k of its list of scales, so both must be pushed
// together. The other measures have no scale: they enter the largest value and the sums, but
// bounds are in no count.
struct Expected {
  std::vector<double> constraintViolations, constraintScales, relationViolations, relationScales;
  std::vector<double> otherMeasures;  // bounds and integrality
  std::uint64_t integrality = 0;
};

// Equalities are violated by their absolute value. Inequalities mean row <= 0, so only a positive
// value is a violation: a row at -2 gives 0, a row at 2 gives 2.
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
    e.constraintViolations.push_back(std::max(0.0, linearValue(row)));
    e.constraintScales.push_back(std::max(1.0, std::fabs(row.constant)));
  }
  for (const auto& r : instance.bilinears) {
    e.relationViolations.push_back(std::fabs(x[r.result] - x[r.factor1] * x[r.factor2]));
    // The scale uses the result's value, not the product, so the two sides of a relation are not
    // interchangeable here.
    e.relationScales.push_back(std::max(1.0, std::fabs(x[r.result])));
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
    // Since lower <= upper, at most one of the two bound measures is positive.
    e.otherMeasures.push_back(std::max(0.0, instance.lower[v] - x[v]));
    e.otherMeasures.push_back(std::max(0.0, x[v] - instance.upper[v]));
    if (!instance.integer[v]) continue;
    // Distance to the nearest integer, at most 0.5. It enters the sums even when it is within the
    // tolerance, but is counted only above it.
    const double f = std::fabs(std::round(x[v]) - x[v]);
    e.otherMeasures.push_back(f);
    if (f > tolerance) ++e.integrality;
  }
  return e;
}

// Counts strictly above the limit, so a violation equal to tolerance * scale is accepted. The
// scales may be longer than the values but not shorter.
std::uint64_t countAbove(const std::vector<double>& values, const std::vector<double>& scales, double tolerance) {
  std::uint64_t count = 0;
  for (std::size_t k = 0; k < values.size(); ++k) count += values[k] > tolerance * scales[k] ? 1 : 0;
  return count;
}

// Gives 0 for an empty list. A NaN element would be dropped, since std::max(m, v) returns m when
// the comparison is false; the random instances hold none.
double largest(const std::vector<double>& values) {
  double m = 0.0;
  for (double v : values) m = std::max(m, v);
  return m;
}

TEST(ViolationStatisticsTest, AgreesWithADirectRecomputationOnRandomModels) {
  // The fixed seed makes every run draw the same 400 instances.
  std::mt19937_64 random(20261220);
  for (int round = 0; round < 400; ++round) {
    NlpParameters parameters;
    parameters.epsilonFeas = round % 2 == 0 ? 1e-6 : 0.05;
    Instance instance = randomInstance(random, parameters.epsilonFeas);
    FactoredModel model(parameters);
    buildModel(instance, model);
    // The call writes into the relations it is given, so it gets a copy and the instance stays as
    // drawn for the recomputation.
    std::vector<BilinearRelation> bilinears = instance.bilinears;
    const ViolationStatistics s = computeViolationStats(model, FactoredRelations{&bilinears}, instance.point);
    const double tol = parameters.epsilonFeas;
    const Expected e = recompute(instance, tol);
    // Unit scales turn countAbove into the unscaled count. One vector long enough for both lists
    // serves the two calls.
    const std::vector<double> ones(e.constraintViolations.size() + e.relationViolations.size(), 1.0);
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
    SCOPED_TRACE("round " + std::to_string(round) + ", tolerance " + std::to_string(tol) + "\n" +
                 instance.describe());
    EXPECT_EQ(s.tolerance, tol);
    // Values are compared within a margin because rounding depends on the order of the additions;
    // the counts below must match exactly.
    EXPECT_NEAR(s.maxConstraintViolation, largest(e.constraintViolations), 1e-9);
    EXPECT_NEAR(s.maxRelationViolation, largest(e.relationViolations), 1e-12);
    EXPECT_NEAR(s.maxViolation, largest(every), 1e-9);
    EXPECT_NEAR(s.sumViolation, sum, 1e-9);
    EXPECT_NEAR(s.sumSquaredViolation, squares, 1e-8);
    EXPECT_EQ(s.nbConstraintViolations, constraints);
    EXPECT_EQ(s.nbScaledConstraintViolations, countAbove(e.constraintViolations, e.constraintScales, tol));
    EXPECT_EQ(s.nbRelationViolations, relations);
    EXPECT_EQ(s.nbScaledRelationViolations, countAbove(e.relationViolations, e.relationScales, tol));
    EXPECT_EQ(s.nbIntegralityViolations, e.integrality);
    // The total takes the unscaled counts. A violated bound adds nothing to it, although it adds
    // to the sums.
    EXPECT_EQ(s.nbViolations, e.integrality + constraints + relations);
    // The relations' caches hold the point's values.
    for (const BilinearRelation& r : bilinears) {
      EXPECT_EQ(r.factor1Value, instance.point[r.factor1]);
      EXPECT_EQ(r.factor2Value, instance.point[r.factor2]);
      EXPECT_EQ(r.resultValue, instance.point[r.result]);
    }
  }
}

TEST(ViolationStatisticsTest, EmptyModelGivesZerosAndTheTolerance) {
  NlpParameters parameters;
  parameters.epsilonFeas = 3e-7;
  FactoredModel model(parameters);
  // No variables, rows, relations or point: the largest values must start from 0, and the
  // tolerance must still come from the parameters.
  const ViolationStatistics s = computeViolationStats(model, {}, {});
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
  std::uint64_t nbViolations, nbIntegrality, nbConstraint;
  double maxViolation, sumViolation;
};

TEST(ViolationStatisticsTest, IntegralityAndBoundViolations) {
  // In the last case the row gives 1 + 1.25 - 1.5 = 0.75 and x1 exceeds its bound by 0.25: the
  // largest is 0.75, the sum 1, and only the row is counted. All numbers are exact in binary, so
  // they can be compared with ==.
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
    const ViolationStatistics s = computeViolationStats(model, {}, c.point);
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
  // The arguments are result, factor, factor: x1 = x0 * x2 is NaN through x0, then x2 = x1 * x1 is
  // finite. The NaN comes first so that a later finite violation has the chance to replace it.
  std::vector<BilinearRelation> bilinears{BilinearRelation(1, 0, 2), BilinearRelation(2, 1, 1)};
  const ViolationStatistics s =
      computeViolationStats(model, FactoredRelations{&bilinears}, {kNaN, 5.0, 4.0});
  EXPECT_TRUE(std::isnan(s.maxRelationViolation));
  EXPECT_TRUE(std::isnan(s.maxViolation));
  EXPECT_TRUE(std::isnan(s.sumViolation));
  EXPECT_TRUE(std::isnan(s.sumSquaredViolation));
  // The model has no rows, so the NaN cannot reach this value.
  EXPECT_EQ(s.maxConstraintViolation, 0.0);
  // The second relation, |4 - 25| = 21, counts; the NaN one does not.
  EXPECT_EQ(s.nbRelationViolations, 1u);
  EXPECT_EQ(s.nbScaledRelationViolations, 1u);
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
  std::vector<BilinearRelation> bilinears{BilinearRelation(2, 0, 1)};
  // x0 = 100.5: 0.5 > 0.01, not > 1; x1 = 0.5: both; x2 = 50.5 against
  // x0 x1 = 50.25: 0.25 > 0.01, not > 0.505.
  const ViolationStatistics s =
      computeViolationStats(model, FactoredRelations{&bilinears}, {100.5, 0.5, 50.5});
  EXPECT_EQ(s.nbConstraintViolations, 2u);
  EXPECT_EQ(s.nbScaledConstraintViolations, 1u);
  EXPECT_EQ(s.nbRelationViolations, 1u);
  EXPECT_EQ(s.nbScaledRelationViolations, 0u);
  // The largest values stay unscaled: 0.5 comes from both rows, though the first is within its
  // scaled limit.
  EXPECT_EQ(s.maxConstraintViolation, 0.5);
  EXPECT_EQ(s.maxRelationViolation, 0.25);
  // Two rows and one relation, by the unscaled counts; all three points are within their bounds.
  EXPECT_EQ(s.nbViolations, 3u);
}

}  // namespace vorlan::ViolationStatisticsTest
