#include "nonlinear/minlp/FBBTStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/SparseLinearConstraint.h"

#include "SmallModelEnumeration.h"

namespace vorlan::FBBTStructureTest {

namespace enumeration = small_model_enumeration;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One linear row c + sum a x (<= or ==) 0 of a reference model.
struct Row {
  double constant;
  std::vector<std::pair<std::uint64_t, double>> terms;
  bool equality;
};

// The box that single-row tightening reaches when repeated to a fixed
// point over integer variables, in exact integer arithmetic: each row
// bounds each of its variables by the other terms' extremes. Returns false
// when a box empties.
bool repeatedRowTightening(const std::vector<Row>& rows, std::vector<double>& lo, std::vector<double>& hi) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const Row& row : rows) {
      for (std::size_t k = 0; k < row.terms.size(); ++k) {
        double restMin = row.constant;
        double restMax = row.constant;
        for (std::size_t j = 0; j < row.terms.size(); ++j) {
          if (j == k) continue;
          const auto [w, a] = row.terms[j];
          restMin += std::min(a * lo[w], a * hi[w]);
          restMax += std::max(a * lo[w], a * hi[w]);
        }
        const auto [v, a] = row.terms[k];
        // a x <= -restMin, and a x >= -restMax for an equality.
        double newLo = lo[v];
        double newHi = hi[v];
        if (a > 0) {
          newHi = std::min(newHi, std::floor(-restMin / a));
          if (row.equality) newLo = std::max(newLo, std::ceil(-restMax / a));
        } else {
          newLo = std::max(newLo, std::ceil(-restMin / a));
          if (row.equality) newHi = std::min(newHi, std::floor(-restMax / a));
        }
        if (newLo > newHi) return false;
        if (newLo != lo[v] || newHi != hi[v]) {
          lo[v] = newLo;
          hi[v] = newHi;
          changed = true;
        }
      }
    }
  }
  return true;
}

std::vector<Row> rowsOf(const FactoredModel& model) {
  std::vector<Row> rows;
  const auto add = [&rows](const SparseLinearFunction& f, bool equality) {
    Row row{f.constant, {}, equality};
    for (std::size_t t = 0; t < f.indices.size(); ++t) row.terms.emplace_back(f.indices[t], f.coefficients[t]);
    rows.push_back(row);
  };
  for (const auto& row : model.linearEqs) add(row, true);
  for (const auto& row : model.linearIneqs) add(row, false);
  return rows;
}

// Random models of linear and quadratic rows and relations over integer
// boxes: every feasible integer point of the original box lies in the
// propagated box, and a model found inconsistent has none.
TEST(FBBTStructureTest, PropagationKeepsEveryFeasiblePoint) {
  std::mt19937 rng(20261220);
  enumeration::Shape shape;
  shape.maxVariables = 5;
  shape.quadraticRows = true;
  shape.relations = true;
  int inconsistent = 0;
  int tightened = 0;
  for (int trial = 0; trial < 300; ++trial) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::string instance = enumeration::generate(rng, shape, model);
    const std::vector<double> lower = model.domain.lowerBounds;
    const std::vector<double> upper = model.domain.upperBounds;
    const auto feasible = enumeration::feasiblePoints(model, lower, upper);
    model.fbbt->propagate();
    if (!model.domain.consistent) {
      ++inconsistent;
      EXPECT_TRUE(feasible.empty()) << "trial " << trial << " found inconsistent\n" << instance;
      continue;
    }
    if (model.domain.lowerBounds != lower || model.domain.upperBounds != upper) ++tightened;
    for (const auto& x : feasible) {
      for (std::size_t v = 0; v < x.size(); ++v) {
        EXPECT_TRUE(model.domain.lowerBounds[v] <= x[v] && x[v] <= model.domain.upperBounds[v])
            << "trial " << trial << ": point " << enumeration::pointText(x) << " cut by the box"
            << enumeration::boxText(model.domain) << "\n"
            << instance;
      }
    }
  }
  // The instances exercise both outcomes.
  EXPECT_GT(inconsistent, 5);
  EXPECT_GT(tightened, 100);
}

// Pure linear models over integer boxes: the propagated box lies inside the
// box that repeated single-row tightening reaches, and an empty reference
// box is found inconsistent.
TEST(FBBTStructureTest, LinearPropagationReachesTheRowByRowFixedPoint) {
  std::mt19937 rng(7);
  enumeration::Shape shape;
  shape.maxVariables = 5;
  shape.maxLinearRows = 4;
  for (int trial = 0; trial < 300; ++trial) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::string instance = enumeration::generate(rng, shape, model);
    std::vector<double> lo = model.domain.lowerBounds;
    std::vector<double> hi = model.domain.upperBounds;
    const bool nonEmpty = repeatedRowTightening(rowsOf(model), lo, hi);
    model.fbbt->propagate();
    if (!nonEmpty) {
      EXPECT_FALSE(model.domain.consistent) << "trial " << trial << "\n" << instance;
      continue;
    }
    if (!model.domain.consistent) continue;  // tighter than the reference
    for (std::size_t v = 0; v < lo.size(); ++v) {
      EXPECT_GE(model.domain.lowerBounds[v], lo[v]) << "trial " << trial << " x" << v << "\n" << instance;
      EXPECT_LE(model.domain.upperBounds[v], hi[v]) << "trial " << trial << " x" << v << "\n" << instance;
    }
  }
}

// The bookkeeping of one propagation, case by case.
struct Case {
  std::string name;
  double constant;  // of x0 + x1 + constant <= 0, x0 and x1 integers in [0, 5]
  bool deleteRow;
  bool consistent;
  double upper;  // of both variables afterwards
  std::uint64_t tightenings;
};

TEST(FBBTStructureTest, PropagationCases) {
  const std::vector<Case> cases = {
      {"tightens both variables", -1.0, false, true, 1.0, 2},
      {"slack row changes nothing", -10.0, false, true, 5.0, 0},
      {"violated row empties the box", 1.0, false, false, 5.0, 0},
      {"deleted row is skipped", 1.0, true, true, 5.0, 0},
  };
  for (const Case& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addIntVariable(0.0, 5.0);
    model.addIntVariable(0.0, 5.0);
    model.addIntVariable(0.0, 5.0);
    model.addLinearIneq3(1.0, 0, 1.0, 1, 0.0, 2, c.constant);
    model.finalize();
    if (c.deleteRow) model.linearIneqs[0].constant = std::numeric_limits<double>::quiet_NaN();
    model.domain.minRelativeChange = 1e-5;
    model.fbbt->propagate();
    EXPECT_EQ(model.domain.consistent, c.consistent) << c.name;
    if (c.consistent) {
      EXPECT_EQ(model.domain.upperBounds[0], c.upper) << c.name;
      EXPECT_EQ(model.domain.upperBounds[1], c.upper) << c.name;
    }
    EXPECT_EQ(model.fbbt->tightenings, c.tightenings) << c.name;
    EXPECT_EQ(model.domain.minRelativeChange, 1e-5) << c.name << ": tolerance restored";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << c.name << ": rounding restored";
    EXPECT_TRUE(model.fbbt->queue().empty()) << c.name;
    EXPECT_EQ(model.domain.callbacks.size(), 0u) << c.name << ": observer unregistered";
  }
}

// The objective takes part: its range raises the objective lower bound,
// and an objective upper bound tightens the variables.
TEST(FBBTStructureTest, ObjectiveBoundsPropagate) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(2.0, 9.0);
  model.addFloatVariable(1.0, 8.0);
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}, {1, 2.0}};
  objective.constant = 1.0;
  model.objective.assign(objective);
  model.finalize();
  model.domain.objectiveUpperBound = 9.0;
  model.fbbt->propagate();
  ASSERT_TRUE(model.domain.consistent);
  // 1 + x0 + 2 x1 >= 1 + 2 + 2 = 5; <= 9 leaves x0 <= 6 and x1 <= 3.
  EXPECT_EQ(model.domain.objectiveLowerBound, 5.0);
  EXPECT_EQ(model.domain.upperBounds[0], 6.0);
  EXPECT_NEAR(model.domain.upperBounds[1], 3.0, 1e-12);
  EXPECT_GE(model.domain.upperBounds[1], 3.0);
}

// An objective upper bound below every value of the box is a cutoff from
// a known solution, not a proof of infeasibility: the step leaves the box
// and the consistency flag alone.
TEST(FBBTStructureTest, CutoffBelowTheBoxIsNotInfeasibility) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(2.0, 9.0);
  QuadraticExpression objective;
  objective.linearTerms = {{0, 1.0}};
  model.objective.assign(objective);
  model.finalize();
  model.domain.objectiveUpperBound = 1.0;
  model.fbbt->propagate();
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_EQ(model.domain.lowerBounds[0], 2.0);
  EXPECT_EQ(model.domain.upperBounds[0], 9.0);
  EXPECT_EQ(model.domain.objectiveLowerBound, -kInf);
}

// run() stops at the work limit its caller writes; with no limit left it
// leaves the queue as it was.
TEST(FBBTStructureTest, RunHonoursTheWorkLimit) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(0.0, 5.0);
  model.addIntVariable(0.0, 5.0);
  model.addLinearIneq2(1.0, 0, 1.0, 1, -1.0);
  model.finalize();
  model.fbbt->push(0);
  model.fbbt->work = 0;
  model.fbbt->workLimit = 0;
  model.fbbt->run();
  EXPECT_EQ(model.domain.upperBounds[0], 5.0);
  EXPECT_EQ(model.fbbt->queue(), (std::vector<std::uint64_t>{0}));
  model.fbbt->workLimit = 100;
  model.fbbt->run();
  EXPECT_EQ(model.domain.upperBounds[0], 1.0);
  EXPECT_EQ(model.domain.upperBounds[1], 1.0);
  EXPECT_TRUE(model.fbbt->queue().empty());
  EXPECT_GT(model.fbbt->work, 0u);
}

}  // namespace vorlan::FBBTStructureTest
