// The extraction against the graph's evaluator. Random small linear and
// quadratic light DFFs over booleans, integers and floats are extracted
// with buildFactoredModel; at random points (booleans and integers at
// integer values) the factored model's objective must equal the
// evaluator's objective within 1e-12 relative, and the model must hold
// (every row satisfied, every variable in its bounds) exactly when the
// graph's constraints hold.
//
// The model's variables beyond the graph's stand for nodes (originNodes):
// they take the evaluator's value of their node; the rest (quotients of
// remainders, parities, squares of proportional products) are solved from
// the equalities that define them, one unknown at a time, and the selectors
// of array cells take the value their inequalities allow.
//
// Each instance is extracted without constraints (the model must hold at
// every point and the objective match everywhere), with each constraint
// alone (the model holds exactly when that constraint does), and with all
// of them (the model holds exactly when all do; the objective is compared
// where they do, since rules may lean on the rows the constraints add).
//
// The nonlinear instances add every nonlinear operator: a relation's new
// variables are completed by evaluating the relation from the variables
// it is a function of (the argument, the factors, the operands; the
// result for a relation stored inverted; either side of a constant
// product), alternating with the equalities, and the model holds when
// every relation holds as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../ExtractionTestSupport.h"
#include "../RandomLinearQuadraticDff.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace model_extractor_oracle_test {

using random_linear_quadratic_dff::Instance;
using N = DffNodeType;

constexpr int kInstances = 1000;
constexpr int kPointsPerInstance = 12;
constexpr double kRowTolerance = 1e-9;
constexpr double kObjectiveTolerance = 1e-12;
// The nonlinear instances' objectives go through exp, log, powers and
// quotients evaluated in another order than the graph's.
constexpr double kNonlinearObjectiveTolerance = 1e-9;
constexpr int kNonlinearInstances = 400;
constexpr double kUnset = -1.2345e300;

// The objective of the factored model at y.
double objectiveValue(const SparseQuadraticFunction& f, const std::vector<double>& y) {
  double v = f.constant;
  for (std::size_t k = 0; k < f.linearVariables.size(); ++k) v += f.linearCoefficients[k] * y[f.linearVariables[k]];
  for (std::size_t k = 0; k < f.quadFirst.size(); ++k) {
    v += f.quadCoefficients[k] * y[f.quadFirst[k]] * y[f.quadSecond[k]];
  }
  return v;
}

// Solves one equality c + sum a_k y_k = 0 for its only unset variable;
// false when it has none or several.
bool solveForUnset(const SparseLinearFunction& row, std::vector<double>& y) {
  std::size_t unset = row.indices.size();
  double rest = row.constant;
  for (std::size_t k = 0; k < row.indices.size(); ++k) {
    if (y[row.indices[k]] == kUnset) {
      if (unset != row.indices.size()) return false;
      unset = k;
    } else {
      rest += row.coefficients[k] * y[row.indices[k]];
    }
  }
  if (unset == row.indices.size()) return false;
  y[row.indices[unset]] = -rest / row.coefficients[unset];
  return true;
}

// Solves a quadratic equality for its only unset variable when that
// variable has a linear term and no quadratic one.
bool solveQuadraticForUnset(const SparseQuadraticEq& row, std::vector<double>& y) {
  for (std::size_t k = 0; k < row.quadFirst.size(); ++k) {
    if (y[row.quadFirst[k]] == kUnset || y[row.quadSecond[k]] == kUnset) return false;
  }
  std::size_t unset = row.linearVariables.size();
  double rest = row.constant;
  for (std::size_t k = 0; k < row.linearVariables.size(); ++k) {
    if (y[row.linearVariables[k]] == kUnset) {
      if (unset != row.linearVariables.size()) return false;
      unset = k;
    } else {
      rest += row.linearCoefficients[k] * y[row.linearVariables[k]];
    }
  }
  if (unset == row.linearVariables.size()) return false;
  for (std::size_t k = 0; k < row.quadFirst.size(); ++k) {
    rest += row.quadCoefficients[k] * y[row.quadFirst[k]] * y[row.quadSecond[k]];
  }
  y[row.linearVariables[unset]] = -rest / row.linearCoefficients[unset];
  return true;
}

bool isSet(const std::vector<double>& y, std::uint64_t v) { return y[v] != kUnset; }

// Sets `to` from `from` through the relation when only `to` is unset.
template <class Relation>
bool completeOneWay(Relation& r, std::uint64_t from, std::uint64_t to, const FactoredDomain& domain,
                    std::vector<double>& y) {
  if (!isSet(y, from) || isSet(y, to)) return false;
  r.computeValue(y, to, domain);
  return true;
}

// Evaluates the relations whose inputs are known and whose output is not.
bool completeRelations(FactoredModel& model, std::vector<double>& y) {
  const FactoredDomain& d = model.domain;
  bool progress = false;
  for (auto& r : model.absRelations) progress = completeOneWay(r, r.argument, r.result, d, y) || progress;
  for (auto& r : model.trigoRelations) progress = completeOneWay(r, r.argument, r.result, d, y) || progress;
  for (auto& r : model.comparisonRelations) progress = completeOneWay(r, r.argument, r.result, d, y) || progress;
  for (auto& r : model.piecewiseRelations) progress = completeOneWay(r, r.argument, r.result, d, y) || progress;
  for (auto& r : model.unaryRelations) {
    progress = (r.inverted ? completeOneWay(r, r.result, r.argument, d, y)
                           : completeOneWay(r, r.argument, r.result, d, y)) ||
               progress;
  }
  for (auto& r : model.oddPowerRelations) {
    progress = (r.inverted ? completeOneWay(r, r.result, r.argument, d, y)
                           : completeOneWay(r, r.argument, r.result, d, y)) ||
               progress;
  }
  for (auto& r : model.productRelations) {
    progress = completeOneWay(r, r.argument, r.result, d, y) || completeOneWay(r, r.result, r.argument, d, y) ||
               progress;
  }
  for (auto& r : model.bilinearRelations) {
    if (isSet(y, r.factor1) && isSet(y, r.factor2) && !isSet(y, r.result)) {
      r.computeValue(y, r.result, d);
      progress = true;
    } else if (isSet(y, r.result) && isSet(y, r.factor1) != isSet(y, r.factor2)) {
      r.computeValue(y, isSet(y, r.factor1) ? r.factor2 : r.factor1, d);
      progress = true;
    }
  }
  const auto extremum = [&](auto& r) {
    if (isSet(y, r.result)) return false;
    for (const std::uint64_t v : r.operands) {
      if (!isSet(y, v)) return false;
    }
    r.computeValue(y, r.result, d);
    return true;
  };
  for (auto& r : model.minRelations) progress = extremum(r) || progress;
  for (auto& r : model.maxRelations) progress = extremum(r) || progress;
  return progress;
}

// Solves the equalities with one unset variable, and evaluates the
// relations, until nothing is left to do.
void solveEqualities(FactoredModel& model, std::vector<double>& y) {
  for (bool progress = true; progress;) {
    progress = false;
    for (const SparseLinearEq& row : model.linearEqs) progress = solveForUnset(row, y) || progress;
    for (const SparseQuadraticEq& row : model.quadraticEqs) progress = solveQuadraticForUnset(row, y) || progress;
    progress = completeRelations(model, y) || progress;
  }
}

// The model's point standing for the graph's point x.
std::vector<double> modelPoint(FactoredModel& model, const LightDff& dff, const std::vector<double>& x,
                               const std::vector<double>& values) {
  std::vector<double> y(model.nbVariables, kUnset);
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i];
  for (std::uint64_t v = x.size(); v < model.nbVariables; ++v) {
    const std::int64_t node = model.originNodes[v];
    if (node != FactoredModel::kAbsentIndex && static_cast<std::uint64_t>(node) < dff.nbNodes) y[v] = values[node];
  }
  // A variable the extraction fixed (a logical constraint's result) takes
  // its only value.
  for (std::uint64_t v = x.size(); v < model.nbVariables; ++v) {
    const double lo = model.domain.lowerBounds[v];
    if (y[v] == kUnset && lo == model.domain.upperBounds[v]) y[v] = lo;
  }
  solveEqualities(model, y);
  // A binary that no equality defines (the selector of an array cell)
  // takes the value under which the inequalities reading it hold.
  for (std::uint64_t v = x.size(); v < model.nbVariables; ++v) {
    if (y[v] != kUnset || !model.domain.isBinary(v)) continue;
    for (const double value : {0.0, 1.0}) {
      y[v] = value;
      bool holds = true;
      for (const SparseLinearIneq& row : model.linearIneqs) {
        bool reads = false;
        bool complete = true;
        for (const std::uint64_t w : row.indices) {
          reads = reads || w == v;
          complete = complete && y[w] != kUnset;
        }
        const SparseLinearFunction& f = row;
        if (reads && complete) holds = holds && f.evaluate(y) <= kRowTolerance;
      }
      if (holds) break;
    }
  }
  solveEqualities(model, y);  // what the selectors determine
  for (double& v : y) {
    if (v == kUnset) v = 0.0;  // a variable no row reads
  }
  return y;
}

// The first reason the model does not hold at y, or the empty text.
std::string modelViolation(FactoredModel& model, const std::vector<double>& y) {
  const FactoredDomain& d = model.domain;
  if (!d.consistent) return "the domain is inconsistent";
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    if (y[v] < d.lowerBounds[v] - kRowTolerance || y[v] > d.upperBounds[v] + kRowTolerance) {
      return "x" + std::to_string(v) + " = " + extraction_test_support::number(y[v]) + " out of its bounds";
    }
    if (d.integer[v] && y[v] != std::floor(y[v])) return "x" + std::to_string(v) + " is not integral";
  }
  const auto eqViolated = [](double r) { return !(std::abs(r) <= kRowTolerance); };
  const auto ineqViolated = [](double r) { return !(r <= kRowTolerance); };
  for (std::size_t k = 0; k < model.linearEqs.size(); ++k) {
    if (eqViolated(model.linearEqs[k].evaluate(y))) return "linear equality " + std::to_string(k);
  }
  for (std::size_t k = 0; k < model.linearIneqs.size(); ++k) {
    if (ineqViolated(model.linearIneqs[k].evaluate(y))) return "linear inequality " + std::to_string(k);
  }
  for (std::size_t k = 0; k < model.quadraticEqs.size(); ++k) {
    if (eqViolated(model.quadraticEqs[k].evaluate(y))) return "quadratic equality " + std::to_string(k);
  }
  for (std::size_t k = 0; k < model.quadraticIneqs.size(); ++k) {
    if (ineqViolated(model.quadraticIneqs[k].evaluate(y))) return "quadratic inequality " + std::to_string(k);
  }
  std::string relation;
  model.visitRelationKinds([&](auto& kind) {
    for (auto& r : kind) {
      if (!relation.empty()) return;
      const double residual = r.evaluate(y);
      if (!(std::abs(residual) <= kRowTolerance * r.violationScale(y))) relation = "relation " + r.toString();
    }
  });
  return relation;
}

// A comparison whose sides differ by so little that the graph's tolerance
// decides it; such points are left out of the row comparison.
bool decidedByTolerance(const LightDff& dff, const std::vector<double>& values, std::uint64_t node) {
  const int t = dff.nodeType(node);
  if (t < dffCode(N::Eq) || t > dffCode(N::Gt)) return false;
  const double a = values[dff.operand(node, 0)];
  const double b = values[dff.operand(node, 1)];
  const double gap = std::abs(a - b);
  if (gap > 0.0 && gap <= 1e-5 * std::max({1.0, std::abs(a), std::abs(b)})) return true;
  // A float comparison's row reaches out by the window its sides' ranges
  // allow (the graph accepts that much where a side is that large): with
  // unbounded sides any gap may be the row's.
  return gap > 0.0 && gap <= comparisonReach(dff, node);
}

std::string pointText(const std::vector<double>& p) {
  std::ostringstream out;
  for (std::size_t i = 0; i < p.size(); ++i) out << (i ? ", " : "") << "x" << i << " = " << p[i];
  return out.str();
}

struct Tally {
  std::uint64_t points = 0;
  std::uint64_t feasiblePoints = 0;
  std::uint64_t infeasiblePoints = 0;
  std::uint64_t objectiveChecks = 0;
  std::set<int> types;  // node types met in the extracted graphs
  // Relations built, per kind in the model's visiting order (min, max,
  // piecewise, comparison, abs, unary, trigo, odd power, product,
  // bilinear).
  std::vector<std::uint64_t> relations = std::vector<std::uint64_t>(10, 0);
  std::uint64_t patterns = 0;
};

// Extracts one instance and compares it with the evaluator at random
// points; `included` names the constraints the graph keeps.
void checkInstance(std::uint64_t seed, const std::vector<bool>& included, Tally& tally, bool nonlinear = false) {
  const Instance instance = nonlinear ? random_linear_quadratic_dff::makeNonlinearInstance(seed, included)
                                      : random_linear_quadratic_dff::makeInstance(seed, included);
  const double objectiveTolerance = nonlinear ? kNonlinearObjectiveTolerance : kObjectiveTolerance;
  const LightDff& dff = *instance.dff;
  const std::string described = random_linear_quadratic_dff::describe(seed, included, dff);
  for (std::uint64_t i = 0; i < dff.nbNodes; ++i) tally.types.insert(dff.nodeType(i));
  MinlpContext minlp;
  DffObjectiveContext context;
  context.dff = &dff;
  context.objectiveIndex = 0;
  context.objectiveNode = instance.objectiveNode;
  context.objectiveBounds.assign(1, 0.0);
  // Odd nonlinear seeds linearise their piecewise functions.
  minlp.parameters.minlpLinearizePiecewise = nonlinear && seed % 2 == 1;
  std::unique_ptr<FactoredModel> model = buildFactoredModel(context, minlp, [] { return false; });
  ASSERT_NE(model, nullptr) << "no model for\n" << described;
  std::size_t kind = 0;
  model->visitRelationKinds([&](const auto& relations) { tally.relations[kind++] += relations.size(); });
  tally.patterns += static_cast<std::uint64_t>(minlp.statistics.model.patterns);
  std::vector<std::uint64_t> constraints;
  for (const std::uint64_t c : instance.constraintNodes) {
    if (c != kDffNone) constraints.push_back(c);
  }
  const double sign = instance.minimize ? 1.0 : -1.0;
  std::mt19937_64 rng(seed * 7919 + constraints.size());
  const NlpParameters parameters;
  for (int p = 0; p < kPointsPerInstance; ++p) {
    const std::vector<double> x = random_linear_quadratic_dff::randomPoint(dff, rng);
    DffSolution point(dff);
    DffEvaluator evaluator(parameters, point);
    for (std::size_t j = 0; j < x.size(); ++j) point.values[dff.variables[j]] = x[j];
    evaluator.evaluate();
    const std::vector<double>& values = point.values;
    bool ambiguous = false;
    bool graphHolds = true;
    for (const std::uint64_t c : constraints) {
      ambiguous = ambiguous || decidedByTolerance(dff, values, c);
      graphHolds = graphHolds && values[c] == 1.0;
    }
    const std::vector<double> y = modelPoint(*model, dff, x, values);
    const std::string failure = "\n" + described + "at " + pointText(x) + "\nmodel point " + pointText(y) +
                                "\nobjective " + extraction_test_support::quadraticText(model->objective) +
                                "\nrows\n" + extraction_test_support::joined(extraction_test_support::rowTexts(*model)) +
                                "relations\n" +
                                extraction_test_support::joined(extraction_test_support::relationTexts(*model));
    ++tally.points;
    if (!ambiguous) {
      const std::string violation = modelViolation(*model, y);
      ASSERT_EQ(violation.empty(), graphHolds)
          << (graphHolds ? "the model fails (" + violation + ") where the graph holds"
                         : "the model holds where the graph fails")
          << failure;
      ++(graphHolds ? tally.feasiblePoints : tally.infeasiblePoints);
    }
    if (graphHolds) {
      const double expected = sign * values[instance.objectiveNode];
      const double got = objectiveValue(model->objective, y);
      ASSERT_LE(std::abs(got - expected), objectiveTolerance * std::max({1.0, std::abs(expected), std::abs(got)}))
          << "objective " << got << " instead of " << expected << failure;
      ++tally.objectiveChecks;
    }
  }
}

TEST(ModelExtractorOracleTest, ObjectiveAndRowsMatchTheEvaluator) {
  Tally none, single, all;
  for (std::uint64_t seed = 1; seed <= kInstances; ++seed) {
    const std::size_t count = random_linear_quadratic_dff::constraintCount(seed);
    checkInstance(seed, std::vector<bool>(count, false), none);
    if (HasFatalFailure()) return;
    for (std::size_t j = 0; j < count; ++j) {
      std::vector<bool> one(count, false);
      one[j] = true;
      checkInstance(seed, one, single);
      if (HasFatalFailure()) return;
    }
    if (count > 1) {
      checkInstance(seed, std::vector<bool>(count, true), all);
      if (HasFatalFailure()) return;
    }
  }
  // Without constraints every point is feasible; with them both outcomes
  // occur often enough to mean something.
  EXPECT_EQ(none.feasiblePoints, none.points);
  EXPECT_GE(single.feasiblePoints, 1500u);
  EXPECT_GE(single.infeasiblePoints, 1500u);
  EXPECT_GE(all.feasiblePoints, 100u);
  EXPECT_GE(all.objectiveChecks, 100u);
  // Every operator of the rules took part.
  std::set<int> types = none.types;
  types.insert(single.types.begin(), single.types.end());
  for (const N t : {N::Cte, N::Sum, N::SSum, N::Prod, N::Div, N::Pow, N::Sqrt, N::Exp, N::Log, N::Sin, N::Cos, N::Tan,
                    N::Abs, N::Min, N::Max, N::SMin, N::SMax, N::If, N::Eq, N::Neq, N::Leq, N::Lt, N::Geq, N::Gt, N::Or,
                    N::And, N::Xor, N::Not, N::Ceil, N::Floor, N::Round, N::Mod, N::Pw, N::At, N::NDArr}) {
    EXPECT_TRUE(types.count(dffCode(t)) > 0) << nodeTypeName(dffCode(t)) << " never generated";
  }
}

TEST(ModelExtractorOracleTest, NonlinearOperatorsMatchTheEvaluator) {
  Tally none, single, all;
  for (std::uint64_t seed = 1; seed <= kNonlinearInstances; ++seed) {
    const std::size_t count = random_linear_quadratic_dff::constraintCount(seed);
    checkInstance(seed, std::vector<bool>(count, false), none, true);
    if (HasFatalFailure()) return;
    for (std::size_t j = 0; j < count; ++j) {
      std::vector<bool> one(count, false);
      one[j] = true;
      checkInstance(seed, one, single, true);
      if (HasFatalFailure()) return;
    }
    if (count > 1) {
      checkInstance(seed, std::vector<bool>(count, true), all, true);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(none.feasiblePoints, none.points);
  EXPECT_GE(none.objectiveChecks, 4000u);
  EXPECT_GE(single.feasiblePoints, 500u);
  EXPECT_GE(single.infeasiblePoints, 500u);
  for (std::size_t kind = 0; kind < none.relations.size(); ++kind) {
    EXPECT_GE(none.relations[kind], 20u) << "relation kind " << kind << " rarely built";
  }
  EXPECT_GE(none.patterns, 20u);
  std::set<int> types = none.types;
  types.insert(single.types.begin(), single.types.end());
  for (const N t : {N::Prod, N::Div, N::Pow, N::Sqrt, N::Exp, N::Log, N::Sin, N::Cos, N::Tan, N::Abs, N::Min, N::Max,
                    N::SMin, N::SMax, N::If, N::Eq, N::Neq, N::Leq, N::Lt, N::Geq, N::Gt, N::Ceil, N::Floor, N::Round,
                    N::Mod, N::Pw, N::At, N::CteA, N::OneDArr, N::NDArr, N::CompA}) {
    EXPECT_TRUE(types.count(dffCode(t)) > 0) << nodeTypeName(dffCode(t)) << " never generated";
  }
}

}  // namespace model_extractor_oracle_test
}  // namespace vorlan
