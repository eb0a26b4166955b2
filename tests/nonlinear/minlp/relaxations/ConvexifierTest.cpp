/*
 * Checks that the weights a Convexifier picks make a quadratic relaxation convex and keep it below
 * the form it relaxes. Most tests build a Bench, set parameters on it, then call
 * eigenvectorWeights and chooseWeights in that order, with computeObjectivePenalty first where
 * penalty rows take part. The weights end up in relaxation.perturbation, and the matrix M is then
 * rebuilt from the raw terms and judged by LAPACK, independently of the convexifier's own
 * eigenvalue solver. Random instances cover the general property, while small forms with
 * hand-computed weights, costs and eigenvalues pin down each rule, the choice between them and the
 * handling of NaN, infinite and interrupted input.
 */
#include "nonlinear/minlp/relaxations/Convexifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

// LAPACK's Fortran routine, so scalars go by pointer and the matrix is column-major. The two
// trailing lengths are the hidden arguments that Fortran compilers append for the character
// parameters.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t jobzLength,
                       std::size_t uploLength);

namespace vorlan {
namespace convexifier_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Doubles as a failure value: comparisons with NaN are false, so an EXPECT_GE on a NaN eigenvalue
// fails instead of passing silently.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Absolute slack on the smallest eigenvalue. Uniform weights shift that eigenvalue to exactly 0 in
// theory, so rounding can leave it slightly negative even when the weights are right.
constexpr double kTolerance = 1.5e-8;

using Choice = Convexifier::Choice;
using Quadratic = std::vector<QuadraticExpression::QuadraticTerm>;
using Linear = std::vector<QuadraticExpression::LinearTerm>;
using Row = std::vector<std::pair<std::uint64_t, double>>;

// Builds a form ready for evaluation. The terms are normalised before the form is made from them,
// and the sort space can be sized only afterwards, from the number of quadratic terms left. The
// position map has one slot per variable of the box, not per variable of the form, and starts with
// every slot at kNoPosition.
SparseQuadraticFunction prepared(const Linear& linear, const Quadratic& quadratic, std::uint64_t n,
                                 double constant = 0.0) {
  QuadraticExpression e;
  e.constant = constant;
  for (const auto& t : linear) e.addLinearTerm(t.coefficient, t.variable);
  for (const auto& t : quadratic) e.addQuadraticTerm(t.coefficient, t.i, t.j);
  e.normalize();
  SparseQuadraticFunction f(e);
  std::vector<std::uint64_t> sortSpace(f.nbQuadratic + 1);
  std::vector<std::uint64_t> positionMap(n, SparseQuadraticFunction::kNoPosition);
  f.prepare(sortSpace, positionMap);
  return f;
}

// A relaxation of one form over a box, with its convexifier and an
// optional penalty record (members stay put: they point at each other).
struct Bench {
  // Members are initialised in declaration order, and that order matters: nbVariables reads lo
  // before lo is moved from, form needs nbVariables, and the relaxation and convexifier are built
  // on the form, bounds and parameters already in place. The body then sizes the workspaces and
  // derives the box weights from the bounds, so a new Bench starts with zero weights and can be
  // used at once.
  Bench(const Linear& linear, const Quadratic& quadratic, std::vector<double> lo, std::vector<double> up,
        bool negated = false)
      : nbVariables(lo.size()),
        lower(std::move(lo)),
        upper(std::move(up)),
        form(prepared(linear, quadratic, nbVariables)),
        relaxation(form, lower, upper, negated),
        convexifier(parameters, nbVariables, lower, upper) {
    relaxation.resetWorkspace();
    convexifier.resize();
    convexifier.resetBoxWeights();
    record.relaxation = &relaxation;
  }
  // Declaring the copy operations deleted also suppresses the implicit moves, so a Bench has to be
  // built where it is used.
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Turns (variable, coefficient) lists into equality rows owned by this Bench and registers their
  // addresses in the record. The rows are held by unique_ptr, so their addresses survive a
  // reallocation of the vector. The second loop walks all of rows, so the method is meant to be
  // called once per Bench.
  void addPenaltyRows(const std::vector<Row>& penaltyRows) {
    for (const Row& r : penaltyRows) {
      SparseLinearFunction f;
      for (const auto& [v, a] : r) {
        f.indices.push_back(v);
        f.coefficients.push_back(a);
      }
      f.nbTerms = f.indices.size();
      rows.push_back(std::make_unique<SparseLinearEq>(f));
    }
    for (const auto& row : rows) record.penaltyRows.push_back(row.get());
  }

  // The relaxation's M, column-major over the form's quadratic variables:
  // s Q + diag(w) (+ rho R^T R when penalised), from the terms.
  std::vector<double> assembled(bool penalised) const {
    const std::uint64_t n = form.nbQuadraticVariables;
    const double s = relaxation.negated ? -1.0 : 1.0;
    // Maps a variable number to its position among the form's quadratic variables. An unknown
    // variable yields n, which is not a valid index into m, so penalty rows must mention quadratic
    // variables only.
    auto local = [this, n](std::uint64_t v) {
      for (std::uint64_t p = 0; p < n; ++p) {
        if (form.variables[p] == v) return static_cast<std::size_t>(p);
      }
      return static_cast<std::size_t>(n);
    };
    std::vector<double> m(static_cast<std::size_t>(n * n), 0.0);
    for (std::uint64_t t = 0; t < form.nbQuadratic; ++t) {
      const std::size_t i = local(form.quadFirst[t]);
      const std::size_t j = local(form.quadSecond[t]);
      // Each term is split evenly over the two symmetric entries: x*y with coefficient 1 gives 0.5
      // at (0,1) and at (1,0). For a square term both lines hit the same diagonal entry, so the
      // halves add up to the whole coefficient.
      m[i + j * n] += 0.5 * s * form.quadCoefficients[t];
      m[j + i * n] += 0.5 * s * form.quadCoefficients[t];
    }
    for (std::size_t p = 0; p < n; ++p) m[p + p * n] += relaxation.perturbation[p];
    // The rows stay in this Bench even when computeObjectivePenalty empties the record's list. In
    // those cases rho is 0, so this condition keeps the unused rows out of M.
    if (penalised && record.rho > 0.0) {
      for (const auto& row : rows) {
        for (std::size_t a = 0; a < row->indices.size(); ++a) {
          for (std::size_t b = 0; b < row->indices.size(); ++b) {
            m[local(row->indices[a]) + local(row->indices[b]) * n] +=
                record.rho * row->coefficients[a] * row->coefficients[b];
          }
        }
      }
    }
    return m;
  }

  // s q(x), constant included.
  double relaxedForm(const std::vector<double>& x) const {
    const CompensatedPair pair = form.evaluate(x);
    const double value = form.constant + pair.sum + pair.error;
    return relaxation.negated ? -value : value;
  }

  // Tests change these after construction and expect the next call on the convexifier to follow,
  // just as they do with the bounds below.
  MinlpParameters parameters;
  std::uint64_t nbVariables;
  std::vector<double> lower;
  std::vector<double> upper;
  SparseQuadraticFunction form;
  SparseQuadraticRelaxation relaxation;
  Convexifier convexifier;
  std::vector<std::unique_ptr<SparseLinearEq>> rows;
  ObjectivePenaltyRecord record;
};

// The smallest eigenvalue of the column-major symmetric n x n matrix, by
// DSYEV (0 for n = 0, NaN on a LAPACK failure).
double lapackSmallest(std::vector<double> m, std::size_t n) {
  if (n == 0) return 0.0;
  const int order = static_cast<int>(n);
  const int lwork = 3 * order + 1;
  std::vector<double> values(n);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  dsyev_("N", "U", &order, m.data(), &order, values.data(), work.data(), &lwork, &info, 1, 1);
  return info == 0 ? values[0] : kNaN;
}

double smallestOfM(const Bench& setup, bool penalised) {
  return lapackSmallest(setup.assembled(penalised), static_cast<std::size_t>(setup.form.nbQuadraticVariables));
}

std::string describe(const Bench& setup) {
  std::ostringstream out;
  // Seventeen significant digits are enough to reproduce a double exactly, so a failing instance
  // can be rebuilt from the message.
  out.precision(17);
  out << "form: " << setup.form.toString() << (setup.relaxation.negated ? " (negated)" : "") << "\nbox:";
  for (std::size_t v = 0; v < setup.lower.size(); ++v) out << " [" << setup.lower[v] << ", " << setup.upper[v] << "]";
  out << "\nweights:";
  for (const double w : setup.relaxation.perturbation) out << " " << w;
  out << "\nrho: " << setup.record.rho << "\nrows:";
  for (const auto& row : setup.rows) {
    out << " {";
    for (std::size_t k = 0; k < row->indices.size(); ++k) out << " " << row->coefficients[k] << "*x" << row->indices[k];
    out << " }";
  }
  return out.str();
}

// A random box: widths from 1e-2 to 10 around random centres, now and then
// a degenerate (fixed) variable.
void randomBox(std::mt19937& rng, std::uint64_t n, std::vector<double>& lower, std::vector<double>& upper) {
  std::uniform_real_distribution<double> centre(-5.0, 5.0);
  std::uniform_real_distribution<double> logWidth(-2.0, 1.0);
  std::uniform_int_distribution<int> fixed(0, 19);
  lower.resize(n);
  upper.resize(n);
  for (std::uint64_t v = 0; v < n; ++v) {
    const double c = centre(rng);
    // One draw in twenty gives width 0. Otherwise the exponent is uniform in [-2, 1], which
    // spreads the widths evenly over the orders of magnitude instead of favouring wide boxes.
    const double w = fixed(rng) == 0 ? 0.0 : std::pow(10.0, logWidth(rng));
    lower[v] = c - w / 2;
    upper[v] = c + w / 2;
  }
}

// Visits the pairs with i <= j, squares included, and keeps each with probability density. If none
// is kept, one term joining the first and last variable is added, so the form has a quadratic
// part; for n = 1 that term is a square.
Quadratic randomTerms(std::mt19937& rng, std::uint64_t n, double density) {
  std::uniform_real_distribution<double> coefficient(-5.0, 5.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Quadratic terms;
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = i; j < n; ++j) {
      if (unit(rng) < density) terms.push_back({i, j, coefficient(rng)});
    }
  }
  if (terms.empty()) terms.push_back({0, n - 1, coefficient(rng)});
  return terms;
}

// The checks of one convexified relaxation: finite non-negative weights, M
// positive semidefinite by DSYEV, and the relaxation below s q at random
// points of the box.
void checkConvexified(Bench& setup, bool penalised, std::mt19937& rng, const std::string& label) {
  SCOPED_TRACE(label + "\n" + describe(setup));
  for (const double w : setup.relaxation.perturbation) {
    ASSERT_TRUE(std::isfinite(w));
    ASSERT_GE(w, 0.0);
  }
  EXPECT_GE(smallestOfM(setup, penalised), -kTolerance);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(setup.lower.size());
  for (int k = 0; k < 20; ++k) {
    for (std::size_t v = 0; v < x.size(); ++v) x[v] = setup.lower[v] + unit(rng) * (setup.upper[v] - setup.lower[v]);
    const double exact = setup.relaxedForm(x);
    EXPECT_LE(setup.relaxation.evaluate(x), exact + 1e-9 * (1.0 + std::fabs(exact)));
  }
}

TEST(ConvexifierTest, ConvexifiedRelaxationsAreConvexAndUnderestimate) {
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> size(1, 8);
  std::uniform_real_distribution<double> density(0.2, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int topUps = 0;
  // The moduli 3, 2 and 4 combine the settings: every twelve consecutive instances go through all
  // mixes of negation, adapted box weights and the scaling parameter. Instance 0 has all three on,
  // while instance 7 has all three off.
  for (int instance = 0; instance < 300; ++instance) {
    const std::uint64_t n = static_cast<std::uint64_t>(size(rng));
    const Quadratic terms = randomTerms(rng, n, density(rng));
    std::vector<double> lo, up;
    randomBox(rng, n, lo, up);
    const bool negated = instance % 3 == 0;
    const bool adaptive = instance % 2 == 0;
    std::vector<double> point(n);
    // The factor runs from -0.2 to 1.2, so the point may lie up to a fifth of the width outside
    // the box on either side, which adaptBoxWeights has to cope with.
    for (std::uint64_t v = 0; v < n; ++v) point[v] = lo[v] + (unit(rng) * 1.4 - 0.2) * (up[v] - lo[v]);
    for (const std::int32_t strategy : {0, 1, 2, 3, 4, 5}) {
      // A new Bench per strategy keeps the weights found by one strategy from becoming the
      // starting point of the next.
      Bench setup({{0, 1.0}}, terms, lo, up, negated);
      setup.parameters.convStrategy = strategy;
      setup.parameters.convAdaptativeScaling = instance % 4 < 2;
      if (adaptive) setup.convexifier.adaptBoxWeights(point);
      // Two rounds: the second starts from the first one's weights.
      for (int round = 0; round < 2; ++round) {
        setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
        setup.convexifier.chooseWeights(setup.relaxation, nullptr);
        if (setup.convexifier.lastToppedUp()) ++topUps;
        checkConvexified(setup, false, rng,
                         "instance " + std::to_string(instance) + " strategy " + std::to_string(strategy));
        if (HasFatalFailure()) return;
      }
    }
  }
  // Strategy 5 never runs the eigenvector rule: its zero working weights
  // are the cheapest candidate and must be raised.
  EXPECT_GT(topUps, 0);
}

TEST(ConvexifierTest, PenalisedObjectivesAreConvex) {
  std::mt19937 rng(66124);
  std::uniform_int_distribution<int> size(2, 7);
  std::uniform_real_distribution<double> coefficient(-3.0, 3.0);
  int penalised = 0;
  for (int instance = 0; instance < 60; ++instance) {
    const std::uint64_t n = static_cast<std::uint64_t>(size(rng));
    const Quadratic terms = randomTerms(rng, n, 0.7);
    std::vector<double> lo, up;
    randomBox(rng, n, lo, up);
    std::vector<Row> rows;
    for (int r = 0; r < 1 + instance % 2; ++r) {
      Row row;
      for (std::uint64_t v = 0; v < n; ++v) {
        if (rng() % 2 == 0) row.emplace_back(v, coefficient(rng));
      }
      if (row.empty()) row.emplace_back(0, 1.0);
      rows.push_back(row);
    }
    for (const std::int32_t strategy : {0, 1, 2, 3, 4}) {
      // The form is needed before the rows can be filtered, because a variable drawn for a row may
      // appear in no quadratic term. A row that loses all its entries is dropped, so some
      // instances may run with fewer rows than were drawn.
      Bench setup({}, terms, lo, up);
      // Rows on quadratic variables only, as the relaxation chooses them.
      const auto quadraticEnd =
          setup.form.variables.begin() + static_cast<std::ptrdiff_t>(setup.form.nbQuadraticVariables);
      auto isQuadratic = [&setup, quadraticEnd](std::uint64_t v) {
        return std::find(setup.form.variables.begin(), quadraticEnd, v) != quadraticEnd;
      };
      std::vector<Row> kept;
      for (const Row& row : rows) {
        Row r;
        for (const auto& [v, a] : row) {
          if (isQuadratic(v)) r.emplace_back(v, a);
        }
        if (!r.empty()) kept.push_back(r);
      }
      setup.addPenaltyRows(kept);
      setup.parameters.convStrategy = strategy;
      setup.parameters.aggressiveConvexification = instance % 3 == 0;
      for (int round = 0; round < 2; ++round) {
        setup.convexifier.resetBoxWeights();
        // The penalty comes first because the two calls after it receive the record and work on
        // the penalised matrix. In the second round it is measured with the weights left by the
        // first.
        setup.convexifier.computeObjectivePenalty(setup.relaxation, setup.record);
        if (setup.record.rho > 0.0) ++penalised;
        setup.convexifier.eigenvectorWeights(setup.relaxation, &setup.record);
        setup.convexifier.chooseWeights(setup.relaxation, &setup.record);
        checkConvexified(setup, true, rng,
                         "instance " + std::to_string(instance) + " strategy " + std::to_string(strategy));
        if (HasFatalFailure()) return;
      }
    }
  }
  // Guards against a vacuous pass: of the 600 rounds, more than 100 must really have had a
  // positive rho.
  EXPECT_GT(penalised, 100);
}

TEST(ConvexifierTest, LargeSparseFormsGoingToTheIterativeMethodAreConvex) {
  std::mt19937 rng(42124);
  std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
  for (int instance = 0; instance < 3; ++instance) {
    const std::uint64_t n = 130;
    Quadratic terms;
    for (std::uint64_t i = 0; i < n; ++i) {
      terms.push_back({i, i, coefficient(rng)});
      // The offset lies between 1 and 7, so the partner always differs from i, and the modulo
      // wraps the last variables round to the first. Each variable adds one square and one
      // product, which keeps the matrix sparse: 260 terms for 130 variables.
      terms.push_back({i, (i + 1 + rng() % 7) % n, coefficient(rng)});
    }
    std::vector<double> lo, up;
    randomBox(rng, n, lo, up);
    for (const std::int32_t strategy : {0, 3}) {
      Bench setup({}, terms, lo, up);
      setup.parameters.convStrategy = strategy;
      setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
      setup.convexifier.chooseWeights(setup.relaxation, nullptr);
      // Without this check the test could pass on the dense path and say nothing about the
      // iterative one.
      EXPECT_TRUE(setup.convexifier.eigenSolver().lastWasIterative());
      checkConvexified(setup, false, rng, "instance " + std::to_string(instance));
    }
  }
}

// --- the candidate rules and the cheapest choice ---

struct ChoiceCase {
  std::string name;
  Quadratic terms;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> boxWeights;   // empty: from the bounds
  std::vector<double> working;      // preset working weights; empty: none
  // In the table below, 1 to 4 force one rule whatever it costs: uniform, Gershgorin, working and
  // scaled Gershgorin. With 0 and 5 the choice goes by cost.
  std::int32_t strategy;
  bool adaptiveScaling;
  Choice choice;
  std::vector<double> weights;
};

TEST(ConvexifierTest, ChoosesTheCheapestCandidate) {
  // A candidate's cost is the sum of its weights times the box weights. For boxes [0, 1] the box
  // weight is 0.25, so in the case named Gershgorin the weights (1, 0, 0) cost 0.25, against 0.75
  // for the uniform rule and 0.5 for the eigenvector rule.
  const std::vector<ChoiceCase> cases = {
      // x*y, boxes [0, 1]: every rule costs 0.25; ties favour uniform.
      {"tie goes to uniform", {{0, 1, 1.0}}, {0, 0}, {1, 1}, {}, {}, 0, true, Choice::Uniform, {0.5, 0.5}},
      // Box weights 1 and 100, scales 1 and 10: cost 10 against 50.5.
      {"scaled Gershgorin", {{0, 1, 1.0}}, {0, 0}, {2, 20}, {1, 100}, {}, 0, true, Choice::ScaledGershgorin,
       {5, 0.05}},
      // Scales from the widths 1 and 4: (2, 0.125) costs 8.25 against 25.5.
      {"scaled by widths", {{0, 1, 1.0}}, {0, 0}, {1, 4}, {1, 50}, {}, 0, false, Choice::ScaledGershgorin,
       {2, 0.125}},
      // -x^2 + y^2 + z^2: Gershgorin (1, 0, 0) against uniform 1 each and
      // the eigenvector rule's (2, 0, 0).
      {"Gershgorin", {{0, 0, -1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, {0, 0, 0}, {1, 1, 1}, {}, {}, 0, true,
       Choice::Gershgorin, {1, 0, 0}},
      // Working weights (1, 0.25) tie with the scaled Gershgorin weights at
      // cost 2 and win.
      {"working over scaled", {{0, 1, 1.0}}, {0, 0}, {1, 1}, {1, 4}, {1, 0.25}, 5, true, Choice::Working,
       {1, 0.25}},
      // x^2 - y^2 with x unbounded: Gershgorin's zero weight on x costs NaN.
      {"NaN cost takes scaled", {{0, 0, 1.0}, {1, 1, -1.0}}, {0, 0}, {kInf, 1}, {}, {}, 0, true,
       Choice::ScaledGershgorin, {0, 1}},
      {"uniform by strategy", {{0, 1, 1.0}}, {0, 0}, {2, 20}, {1, 100}, {}, 1, true, Choice::Uniform, {0.5, 0.5}},
      {"Gershgorin by strategy", {{0, 1, 1.0}}, {0, 0}, {2, 20}, {1, 100}, {}, 2, true, Choice::Gershgorin,
       {0.5, 0.5}},
      {"working by strategy", {{0, 1, 1.0}}, {0, 0}, {2, 20}, {1, 100}, {2, 0.125}, 3, true, Choice::Working,
       {2, 0.125}},
      {"scaled by strategy", {{0, 1, 1.0}}, {0, 0}, {1, 1}, {1, 4}, {}, 4, true, Choice::ScaledGershgorin,
       {1, 0.25}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench setup({}, c.terms, c.lower, c.upper);
    // Exact eigenvalues (every form here has -1 or -0.5 and its negation),
    // so that ties between rules are exact ties.
    setup.form.minEigenvalue = c.terms.size() == 1 ? -0.5 : -1.0;
    setup.form.maxEigenvalue = -setup.form.minEigenvalue;
    setup.form.eigenvaluesKnown = true;
    setup.parameters.convStrategy = c.strategy;
    setup.parameters.convAdaptativeScaling = c.adaptiveScaling;
    if (!c.boxWeights.empty()) setup.convexifier.boxWeights() = c.boxWeights;
    if (!c.working.empty()) setup.relaxation.auxiliary = c.working;
    // The eigenvector rule would replace the preset working weights under a strategy that computes
    // them, as 3 does, so it runs only when the case has none.
    if (c.working.empty()) setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
    setup.convexifier.chooseWeights(setup.relaxation, nullptr);
    EXPECT_EQ(setup.convexifier.lastChoice(), c.choice);
    // The expected weights already make M convex, so certification must leave them as the rule
    // produced them. A top-up here would mean that a rule or the certification is too pessimistic.
    EXPECT_FALSE(setup.convexifier.lastToppedUp());
    ASSERT_EQ(setup.relaxation.perturbation.size(), c.weights.size());
    for (std::size_t p = 0; p < c.weights.size(); ++p) {
      EXPECT_NEAR(setup.relaxation.perturbation[p], c.weights[p], 1e-12) << "weight " << p;
    }
    EXPECT_GE(smallestOfM(setup, false), -kTolerance);
  }
}

TEST(ConvexifierTest, CandidateRulesAndCosts) {
  // The scaled rule is w_i = max(0, sum_{j != i} |Q_ij| s_j / s_i - Q_ii). Here the roots of the
  // box weights are 1 and 10 and the widths are 2 and 20; both have ratio 10, so either choice of
  // scale gives 0.5 * 10 = 5 and 0.5 / 10 = 0.05.
  Bench setup({}, {{0, 1, 1.0}}, {0, 0}, {2, 20});
  setup.convexifier.boxWeights() = {1, 100};
  std::vector<double> weights;
  Convexifier::gershgorinWeights(setup.form, weights);
  EXPECT_EQ(weights, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(setup.convexifier.weightCost(setup.form, weights), 50.5);
  Convexifier::uniformWeights(setup.form, -0.5, weights);
  EXPECT_EQ(weights, (std::vector<double>{0.5, 0.5}));
  setup.convexifier.scaledGershgorinWeights(setup.form, weights);
  EXPECT_EQ(weights, (std::vector<double>{5, 0.05}));
  EXPECT_DOUBLE_EQ(setup.convexifier.weightCost(setup.form, weights), 10.0);

  // Gershgorin: w_i = max(0, sum_{j != i} |Q_ij| - Q_ii) for
  // q = 2 x0^2 - x1^2 - 3 x0 x1 + 4 x1 x2.
  Bench three({}, {{0, 0, 2.0}, {1, 1, -1.0}, {0, 1, -3.0}, {1, 2, 4.0}}, {0, 0, 0}, {1, 1, 1});
  Convexifier::gershgorinWeights(three.form, weights);
  EXPECT_EQ(weights, (std::vector<double>{0, 4.5, 2}));
  // Scales clamped to [1.5e-8, 1 / 1.5e-8]: a zero width and a huge one.
  three.parameters.convAdaptativeScaling = false;
  // The convexifier reads the bounds of its Bench, so changing them here takes effect at the next
  // call. The scales become 1.5e-8, 1 and 1 / 1.5e-8, and since |Q_01| = 1.5 and Q_00 = 2, the
  // first weight is 1.5 / 1.5e-8 - 2.
  three.upper = {0, 1, 1e12};
  three.convexifier.scaledGershgorinWeights(three.form, weights);
  EXPECT_DOUBLE_EQ(weights[0], 1.5 / 1.5e-8 - 2.0);
  EXPECT_DOUBLE_EQ(weights[1], 1.5 * 1.5e-8 + 2.0 / 1.5e-8 + 1.0);
  EXPECT_DOUBLE_EQ(weights[2], 1.5e-8 * 2.0);
  // A NaN scale stays NaN.
  three.upper = {kNaN, 1, 1};
  three.convexifier.scaledGershgorinWeights(three.form, weights);
  // The product of x0 and x1 puts the scale of x0 into both their weights, so the NaN must show in
  // both and not be swallowed by the maximum with 0.
  EXPECT_TRUE(std::isnan(weights[0]));
  EXPECT_TRUE(std::isnan(weights[1]));
}

// --- box weights ---

TEST(ConvexifierTest, BoxWeights) {
  struct Case {
    // The reset value is (u - l)^2 / 4, so [0, 2] gives 1. In the adapted value, g is the point
    // clipped to the box: a point of 3 in [0, 2] counts as 2, which leaves 1e-6 for u - g and 2
    // for g - l. The midpoint gives back the reset value, 0.5 + 0.5 = 1.
    double lower, upper, point, reset, adapted;
  };
  // h = 0.5: d = (u - l)^2 / 8 + max(1e-6, u - g) max(1e-6, g - l) / 2.
  const std::vector<Case> cases = {
      {0, 2, 0.5, 1.0, 0.5 + 0.5 * 1.5 * 0.5},
      {0, 2, 1.0, 1.0, 1.0},
      {0, 2, 3.0, 1.0, 0.5 + 0.5 * 1e-6 * 2.0},
      {-1, 1, -7.0, 1.0, 0.5 + 0.5 * 2.0 * 1e-6},
      {0, 0, 0.0, 0.0, 0.5 * 1e-6 * 1e-6},
      {0, kInf, 1.0, kInf, kInf},
      {0, 1, kNaN, 0.25, kNaN},
  };
  std::vector<double> lower, upper, point;
  for (const Case& c : cases) {
    lower.push_back(c.lower);
    upper.push_back(c.upper);
    point.push_back(c.point);
  }
  MinlpParameters parameters;
  const std::uint64_t n = cases.size();
  // All cases share one convexifier, each as a variable of its own, so an infinite or NaN case
  // must not spill over into its neighbours. The weights are sized by resize before they are reset
  // or adapted, and are zero until then.
  Convexifier convexifier(parameters, n, lower, upper);
  convexifier.resize();
  EXPECT_EQ(convexifier.boxWeights(), std::vector<double>(n, 0.0));
  convexifier.resetBoxWeights();
  for (std::size_t v = 0; v < n; ++v) EXPECT_EQ(convexifier.boxWeights()[v], cases[v].reset) << "variable " << v;
  convexifier.adaptBoxWeights(point);
  for (std::size_t v = 0; v < n; ++v) {
    const double d = convexifier.boxWeights()[v];
    if (std::isnan(cases[v].adapted)) {
      EXPECT_TRUE(std::isnan(d)) << "variable " << v;
    } else {
      EXPECT_DOUBLE_EQ(d, cases[v].adapted) << "variable " << v;
    }
  }
}

// --- edge cases ---

TEST(ConvexifierTest, ConvexFormKeepsItsWeights) {
  Bench setup({}, {{0, 0, 1.0}, {1, 1, 2.0}}, {0, 0}, {1, 1});
  // Values that no rule would produce for this form, so any write to either vector shows up in the
  // comparisons below.
  setup.relaxation.perturbation = {3, 4};
  setup.relaxation.auxiliary = {5, 6};
  setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
  setup.convexifier.chooseWeights(setup.relaxation, nullptr);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Kept);
  EXPECT_EQ(setup.relaxation.perturbation, (std::vector<double>{3, 4}));
  EXPECT_EQ(setup.relaxation.auxiliary, (std::vector<double>{5, 6}));
}

TEST(ConvexifierTest, EigenvectorRuleWithoutRoundsIsTheUniformTopUp) {
  Bench setup({}, {{0, 1, 1.0}}, {0, 0}, {1, 1});
  setup.parameters.convStrategy = 3;
  // With no eigenvector rounds, what remains is the final shift by the smallest eigenvalue. For
  // x*y that eigenvalue is -0.5, hence 0.5 on both variables.
  setup.parameters.smartConvIter = 0;
  setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
  ASSERT_EQ(setup.relaxation.auxiliary.size(), 2u);
  EXPECT_NEAR(setup.relaxation.auxiliary[0], 0.5, 1e-14);
  EXPECT_EQ(setup.relaxation.auxiliary[0], setup.relaxation.auxiliary[1]);
  setup.convexifier.chooseWeights(setup.relaxation, nullptr);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Working);
  EXPECT_EQ(setup.relaxation.perturbation, setup.relaxation.auxiliary);
}

TEST(ConvexifierTest, EigenvectorRoundsWeightTheNegativeDirection) {
  // -x0^2 + x1^2 + x2^2: the eigenvector is e0; the median entry is 0, so
  // round one adds 2 on x0 only and the form is convex after it.
  Bench setup({}, {{0, 0, -1.0}, {1, 1, 1.0}, {2, 2, 1.0}}, {0, 0, 0}, {1, 1, 1});
  setup.parameters.convStrategy = 3;
  setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
  ASSERT_EQ(setup.relaxation.auxiliary.size(), 3u);
  EXPECT_NEAR(setup.relaxation.auxiliary[0], 2.0, 1e-12);
  EXPECT_EQ(setup.relaxation.auxiliary[1], 0.0);
  EXPECT_EQ(setup.relaxation.auxiliary[2], 0.0);
  // Other strategies leave the working weights alone.
  Bench other({}, {{0, 0, -1.0}}, {0}, {1});
  other.parameters.convStrategy = 1;
  other.convexifier.eigenvectorWeights(other.relaxation, nullptr);
  EXPECT_EQ(other.relaxation.auxiliary, (std::vector<double>{0}));
}

TEST(ConvexifierTest, NegatedRelaxationSeesMinusTheFormAndRestoresIt) {
  // -(x^2 + 2 y^2): uniform weights 2.
  Bench setup({{0, 3.0}}, {{0, 0, 1.0}, {1, 1, 2.0}}, {0, 0}, {1, 1}, true);
  setup.form.minEigenvalue = 1.0;
  setup.form.maxEigenvalue = 2.0;
  setup.form.eigenvaluesKnown = true;
  setup.parameters.convStrategy = 1;
  setup.convexifier.chooseWeights(setup.relaxation, nullptr);
  // The negated form has eigenvalues -2 and -1, that is, minus the largest and minus the smallest
  // of the stored ones, so the uniform weight is 2. M is then diag(1, 0), which is why the
  // certified eigenvalue below is 0.
  EXPECT_EQ(setup.relaxation.perturbation, (std::vector<double>{2, 2}));
  // The form must read as before once the weights are chosen: coefficients with their original
  // signs and eigenvalues in their original order, since it is shared with the rest of the Bench.
  EXPECT_EQ(setup.form.quadCoefficients, (std::vector<double>{1, 2}));
  EXPECT_EQ(setup.form.linearCoefficients, (std::vector<double>{3}));
  EXPECT_EQ(setup.form.minEigenvalue, 1.0);
  EXPECT_EQ(setup.form.maxEigenvalue, 2.0);
  EXPECT_NEAR(setup.convexifier.certifiedSmallestEigenvalue(setup.relaxation, nullptr), 0.0, 1e-12);
  // Not negated, the same form is convex and keeps its zero weights.
  Bench plain({{0, 3.0}}, {{0, 0, 1.0}, {1, 1, 2.0}}, {0, 0}, {1, 1});
  plain.parameters.convStrategy = 1;
  plain.convexifier.chooseWeights(plain.relaxation, nullptr);
  EXPECT_EQ(plain.convexifier.lastChoice(), Choice::Kept);
  EXPECT_EQ(plain.relaxation.perturbation, (std::vector<double>{0, 0}));
}

TEST(ConvexifierTest, FormEigenvaluesAreComputedWhenUnknown) {
  Bench setup({}, {{0, 1, 1.0}}, {0, 0}, {1, 1});
  ASSERT_FALSE(setup.form.eigenvaluesKnown);
  setup.parameters.convStrategy = 1;
  setup.convexifier.chooseWeights(setup.relaxation, nullptr);
  // The missing eigenvalues are not just used but stored in the form, with the flag set.
  EXPECT_TRUE(setup.form.eigenvaluesKnown);
  EXPECT_NEAR(setup.form.minEigenvalue, -0.5, 1e-14);
  EXPECT_NEAR(setup.form.maxEigenvalue, 0.5, 1e-14);
  EXPECT_NEAR(setup.relaxation.perturbation[0], 0.5, 1e-14);
}

// --- objective penalty ---

TEST(ConvexifierTest, ObjectivePenalty) {
  struct Case {
    std::string name;
    Quadratic terms;
    std::vector<Row> rows;
    bool aggressive;
    bool cleared;
    // The expected largest eigenvalue of R^T R; NaN asks for a NaN in the record, as happens
    // without rows or with an already convex objective. A row of zeros gives 0 instead, and its
    // list is cleared as well because no rho can help.
    double sigma;
    double rho;
    double smallest;
    double largest;
  };
  const std::vector<Case> cases = {
      // x*y with x - y = 0: sigma 2, rho 1.5 (0.5 + 0.5) / 2; Q + rho R^T R
      // has eigenvalues 0.5 and 1.
      {"x*y", {{0, 1, 1.0}}, {{{0, 1.0}, {1, -1.0}}}, false, false, 2.0, 0.75, 0.5, 1.0},
      {"aggressive", {{0, 1, 1.0}}, {{{0, 1.0}, {1, -1.0}}}, true, false, 2.0, 1.5, 0.5, 2.5},
      {"no rows", {{0, 1, 1.0}}, {}, false, true, kNaN, 0.0, -0.5, 0.5},
      {"convex objective", {{0, 0, 1.0}, {1, 1, 1.0}}, {{{0, 1.0}, {1, -1.0}}}, false, true, kNaN, 0.0, 1.0, 1.0},
      {"zero row", {{0, 1, 1.0}}, {{{0, 0.0}, {1, 0.0}}}, false, true, 0.0, 0.0, -0.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench setup({}, c.terms, {0, 0}, {1, 1});
    setup.addPenaltyRows(c.rows);
    setup.parameters.aggressiveConvexification = c.aggressive;
    setup.convexifier.computeObjectivePenalty(setup.relaxation, setup.record);
    EXPECT_EQ(setup.record.penaltyRows.empty(), c.cleared);
    if (std::isnan(c.sigma)) {
      EXPECT_TRUE(std::isnan(setup.record.largestPenaltyEigenvalue));
    } else {
      EXPECT_NEAR(setup.record.largestPenaltyEigenvalue, c.sigma, 1e-14);
    }
    EXPECT_NEAR(setup.record.rho, c.rho, 1e-14);
    EXPECT_NEAR(setup.record.smallestEigenvalue, c.smallest, 1e-14);
    EXPECT_NEAR(setup.record.largestEigenvalue, c.largest, 1e-14);
  }
}

// On its own x*y has smallest eigenvalue -0.5 and would need weights. With rho = 0.75 the
// penalised matrix has eigenvalues 0.5 and 1, so both weight vectors stay at zero.
TEST(ConvexifierTest, PenalisedConvexObjectiveKeepsZeroWeights) {
  Bench setup({}, {{0, 1, 1.0}}, {0, 0}, {1, 1});
  setup.addPenaltyRows({{{0, 1.0}, {1, -1.0}}});
  setup.convexifier.computeObjectivePenalty(setup.relaxation, setup.record);
  setup.convexifier.eigenvectorWeights(setup.relaxation, &setup.record);
  setup.convexifier.chooseWeights(setup.relaxation, &setup.record);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Kept);
  EXPECT_EQ(setup.relaxation.perturbation, (std::vector<double>{0, 0}));
  EXPECT_EQ(setup.relaxation.auxiliary, (std::vector<double>{0, 0}));
}

TEST(ConvexifierTest, UniformObjectiveWeightsIgnoreTheWeightsTheRecordWasMeasuredWith) {
  // -x^2 - 2 y^2 with x + y = 0: rho = 1.5 (-1 + 2) / 2 = 0.75. Measured
  // with the stale weights (1, 1) the record's eigenvalue is 1 above that of
  // Q + rho R^T R; minus it would leave M indefinite.
  Bench setup({}, {{0, 0, -1.0}, {1, 1, -2.0}}, {0, 0}, {1, 1});
  setup.addPenaltyRows({{{0, 1.0}, {1, 1.0}}});
  setup.relaxation.perturbation = {1, 1};
  setup.parameters.convStrategy = 1;
  setup.convexifier.computeObjectivePenalty(setup.relaxation, setup.record);
  ASSERT_NEAR(setup.record.rho, 0.75, 1e-14);
  // Q + rho R^T R is [[-0.25, 0.75], [0.75, -1.25]], with trace -1.5 and determinant -0.25, so
  // lambda is about -1.651. The record holds about -0.651; uniform weights of only 0.651 would
  // leave M with smallest eigenvalue -1.
  const double lambda = (-1.5 - std::sqrt(3.25)) / 2.0;  // of Q + rho R^T R
  EXPECT_NEAR(setup.record.smallestEigenvalue, lambda + 1.0, 1e-12);
  EXPECT_NEAR(setup.record.largestEigenvalue, (-1.5 + std::sqrt(3.25)) / 2.0 + 1.0, 1e-12);
  setup.convexifier.chooseWeights(setup.relaxation, &setup.record);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Uniform);
  EXPECT_FALSE(setup.convexifier.lastToppedUp());
  EXPECT_NEAR(setup.relaxation.perturbation[0], -lambda, 1e-12);
  EXPECT_NEAR(setup.relaxation.perturbation[1], -lambda, 1e-12);
  EXPECT_GE(smallestOfM(setup, true), -kTolerance);
}

TEST(ConvexifierTest, ObjectiveWeightsChangedSinceTheRecordAreTested) {
  // Measured with the weights (3, 3) the penalised matrix is convex; the
  // zero weights put in since are not kept.
  Bench setup({}, {{0, 0, -1.0}, {1, 1, -2.0}}, {0, 0}, {1, 1});
  setup.addPenaltyRows({{{0, 1.0}, {1, 1.0}}});
  setup.relaxation.perturbation = {3, 3};
  setup.parameters.convStrategy = 1;
  setup.convexifier.computeObjectivePenalty(setup.relaxation, setup.record);
  ASSERT_GT(setup.record.smallestEigenvalue, 0.0);
  // With weights 3 the smallest eigenvalue was about 3 - 1.651 = 1.349, but with zero weights it
  // is about -1.651. The record alone therefore cannot justify keeping the weights; they also have
  // to be those it was measured with.
  setup.relaxation.perturbation = {0, 0};
  setup.convexifier.chooseWeights(setup.relaxation, &setup.record);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Uniform);
  EXPECT_GE(smallestOfM(setup, true), -kTolerance);
  // Unchanged weights that the record measured convex are kept.
  setup.relaxation.perturbation = {3, 3};
  setup.convexifier.chooseWeights(setup.relaxation, &setup.record);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Kept);
  EXPECT_EQ(setup.relaxation.perturbation, (std::vector<double>{3, 3}));
}

// --- certification ---

TEST(ConvexifierTest, ZeroWorkingWeightsOfOtherStrategiesAreToppedUp) {
  // Strategy 5 compares the working weights without computing them: zeros
  // cost 0 and are chosen, then raised to the uniform 0.5.
  Bench setup({}, {{0, 1, 1.0}}, {0, 0}, {1, 1});
  setup.parameters.convStrategy = 5;
  setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
  setup.convexifier.chooseWeights(setup.relaxation, nullptr);
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::Working);
  EXPECT_TRUE(setup.convexifier.lastToppedUp());
  EXPECT_NEAR(setup.relaxation.perturbation[0], 0.5, 1e-12);
  EXPECT_NEAR(setup.relaxation.perturbation[1], 0.5, 1e-12);
  EXPECT_GE(smallestOfM(setup, false), -kTolerance);
}

TEST(ConvexifierTest, StoppedComputationsFallBackToDiagonalDominance) {
  // -x0^2 + 3 x0 x1 - x1^2 + x1 x2: Gershgorin weights (2.5, 3, 0.5).
  Bench setup({}, {{0, 0, -1.0}, {0, 1, 3.0}, {1, 1, -1.0}, {1, 2, 1.0}}, {0, 0, 0}, {1, 1, 1});
  // Preset so that the form's own eigenvalues need no computation, which the stop would interrupt.
  // The true smallest eigenvalue lies slightly above -2.6, so uniform weights of 2.6 would be
  // enough.
  setup.form.minEigenvalue = -2.6;
  setup.form.maxEigenvalue = 1.0;
  setup.form.eigenvaluesKnown = true;
  // Answers true at every check, so each eigenvalue computation in the loop is interrupted. The
  // callback stays registered until the end of the test.
  StopCallback<void> stop(&setup.convexifier, [] { return true; });
  for (const std::int32_t strategy : {0, 1, 3}) {
    SCOPED_TRACE(strategy);
    setup.parameters.convStrategy = strategy;
    setup.relaxation.auxiliary = {0, 0, 0};
    setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
    for (const double w : setup.relaxation.auxiliary) EXPECT_TRUE(std::isfinite(w));
    setup.convexifier.chooseWeights(setup.relaxation, nullptr);
    // Expected even under strategy 1, whose weights are sufficient: an interrupted solver cannot
    // confirm them, so the result has to rest on diagonal dominance, which needs no eigenvalues.
    EXPECT_TRUE(setup.convexifier.lastToppedUp());
    for (const double w : setup.relaxation.perturbation) EXPECT_TRUE(std::isfinite(w));
    EXPECT_GE(smallestOfM(setup, false), -kTolerance);
  }
  EXPECT_TRUE(setup.convexifier.stopped());
}

TEST(ConvexifierTest, NanBoxWeightsGiveGershgorinWeights) {
  Bench setup({}, {{0, 1, 1.0}, {0, 0, -1.0}}, {0, 0}, {1, 1});
  setup.convexifier.adaptBoxWeights({kNaN, 0.5});
  setup.convexifier.eigenvectorWeights(setup.relaxation, nullptr);
  setup.convexifier.chooseWeights(setup.relaxation, nullptr);
  // The choice names the candidate that was picked, while lastToppedUp tells that its weights were
  // changed afterwards. The final values are the plain Gershgorin ones: 0.5 + 1 = 1.5 for x0 and
  // 0.5 for x1.
  EXPECT_EQ(setup.convexifier.lastChoice(), Choice::ScaledGershgorin);
  EXPECT_TRUE(setup.convexifier.lastToppedUp());
  EXPECT_EQ(setup.relaxation.perturbation, (std::vector<double>{1.5, 0.5}));
  EXPECT_GE(smallestOfM(setup, false), -kTolerance);
}

TEST(ConvexifierTest, StopCallbackForwardsTheModelsStop) {
  Bench setup({}, {{0, 1, 1.0}}, {0, 0}, {1, 1});
  Stoppable model;
  {
    // The inner block ends the link's lifetime before the last check, which shows that its
    // destructor removes the callback from the convexifier. While the link exists, a stop
    // requested on the model is seen by the convexifier's next checkStop.
    ConvexifierStopCallback link(setup.convexifier, model);
    EXPECT_FALSE(setup.convexifier.checkStop());
    model.requestStop();
    EXPECT_TRUE(setup.convexifier.checkStop());
  }
  EXPECT_TRUE(setup.convexifier.callbacks().empty());
}

}  // namespace convexifier_test
}  // namespace vorlan
