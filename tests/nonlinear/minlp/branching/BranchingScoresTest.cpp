/*
 * Exercises BranchingScores, which picks a split point and a branching score for each variable of
 * a nonlinear mixed-integer model. Each test builds a small model, hands BranchingScores a context
 * of pointers to it, and reads the public result arrays. Construction already settles candidates,
 * representatives and priorities, so the model has to be complete by then; computeScores
 * afterwards fills points, violations and scores for one node, given by a point and its bounds.
 * The pseudo-cost test feeds observations and checks the learned averages by hand-computed
 * numbers. The last test checks general rules on random models, using a separately written domain
 * test and the model's own propagation as oracles.
 */
#include "nonlinear/minlp/branching/BranchingScores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/search/BbContext.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"

namespace vorlan {
namespace branching_scores_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Point = std::vector<double>;

// A model, its parameters and statistics, and the context over them.
struct ScoresModel {
  // The model is built from the parameters member, and tests change those parameters after this
  // point but before they construct BranchingScores.
  ScoresModel() : model(parameters) {}

  // The context holds plain pointers into this object, so the ScoresModel has to stay alive and in
  // place while a BranchingScores uses it. A null relaxation stands for scoring without one.
  BbContext context(ConvexRelaxation* relaxation = nullptr) {
    BbContext c;
    c.model = &model;
    c.parameters = &parameters;
    c.statistics = &statistics;
    c.relaxation = relaxation;
    return c;
  }
  // Returns a reference to the live domain rather than a copy, so later tightening of the model
  // shows through it.
  const Point& lower() const { return model.domain.lowerBounds; }
  const Point& upper() const { return model.domain.upperBounds; }

  // Has to stay declared before model: members are initialized in declaration order, and the
  // model's constructor receives this object.
  NlpParameters parameters;
  FactoredModel model;
  MinlpStatistics statistics;
};

// The domain test, written out independently of the class.
bool splittable(double l, double u) {
  // For neighbouring doubles the midpoint rounds onto one of the two ends, so both comparisons
  // cannot hold and the domain counts as unsplittable even though l < u. A fixed domain, l == u,
  // fails in the same way.
  const double m = (l + u) / 2;
  return l < m && m < u;
}

TEST(BranchingScoresTest, BranchingPointsFollowIntegralityViolationAndDomain) {
  struct Case {
    const char* name;
    bool integer;
    double lower;
    double upper;
    double x;
    bool violated;  // a relation on the variable is violated at x
    double expected;  // NaN: the domain cannot be split
  };
  // The next double after 1.0, so no representable value lies strictly between the two bounds.
  const double justAboveOne = std::nextafter(1.0, 2.0);
  // An integral value moves by one half: 3 in [0, 10] lies below the midpoint 5 and gives 3.5,
  // while 12 first comes back to 10 and then gives 9.5. A violated continuous variable takes 0.8 x
  // + 0.2 midpoint: x = 1 gives 1.8, but x = 60 would give 49, outside [0, 10], so the midpoint 5
  // is expected.
  const Case cases[] = {
      {"integral value moves up towards the midpoint", true, 0, 10, 3.0, false, 3.5},
      {"integral value at the upper end moves down", true, 6, 7, 7.0, false, 6.5},
      {"integral value at the lower end moves up", true, 0, 10, 0.0, false, 0.5},
      {"integral value above the midpoint moves down", true, 0, 10, 8.0, true, 7.5},
      {"fractional value is kept", true, 0, 10, 2.4, false, 2.4},
      {"value beyond the domain comes back inside", true, 0, 10, 12.0, false, 9.5},
      {"continuous without violation: midpoint", false, 0, 10, 1.0, false, 5.0},
      {"continuous without violation at a bound: midpoint", false, -4, 0, 0.0, false, -2.0},
      {"continuous with violation: weighted towards x", false, 0, 10, 1.0, true, 0.8 * 1.0 + 0.2 * 5.0},
      {"continuous with violation at a bound: weighted point inside", false, 0, 10, 0.0, true, 0.2 * 5.0},
      {"continuous with violation far beyond the domain: midpoint", false, 0, 10, 60.0, true, 5.0},
      {"fixed integer", true, 3, 3, 3.0, false, kNaN},
      {"fixed continuous", false, 2.5, 2.5, 2.5, true, kNaN},
      {"midpoint equals a bound in floating point", false, 1.0, justAboveOne, 1.0, true, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoresModel s;
    const std::uint64_t v = c.integer ? s.model.addIntVariable(c.lower, c.upper)
                                      : s.model.addFloatVariable(c.lower, c.upper);
    Point x{c.x};
    if (c.violated) {
      // z = v w with z off the product books a violation on v.
      const std::uint64_t w = s.model.addFloatVariable(1, 2);
      // The values pushed below follow the order in which v, w and z were added, because a point
      // is indexed by variable number. With x = 1 the product is 1.5 and z is 2.5, so the relation
      // is off by exactly 1 in each violated case.
      const std::uint64_t z = s.model.addFloatVariable(-100, 100);
      s.model.addBilinearRelation(z, v, w);
      x.push_back(1.5);
      x.push_back(c.x * 1.5 + 1.0);
    }
    // Constructed only after the optional relation is in place, since the constructor reads the
    // model's structure.
    BranchingScores scores(s.context());
    scores.computeScores(x, 1, s.lower(), s.upper());
    if (std::isnan(c.expected)) {
      // NaN compares unequal even to itself, so it needs isnan instead of an equality check.
      EXPECT_TRUE(std::isnan(scores.point[v])) << scores.point[v];
      EXPECT_EQ(scores.score[v], 0.0);
    } else {
      EXPECT_DOUBLE_EQ(scores.point[v], c.expected);
    }
    // A variable whose domain cannot be split carries no violation, even when its relation is
    // violated, as in the fixed continuous case.
    EXPECT_EQ(scores.violSum[v] > 0.0, c.violated && !std::isnan(c.expected));
  }
}

TEST(BranchingScoresTest, NodeWithoutSplittableDomainHasNoCandidate) {
  ScoresModel s;
  const std::uint64_t a = s.model.addIntVariable(4, 4);
  // The bounds differ, but only by one floating-point step, so this variable checks that
  // splittability is not decided by lower < upper alone.
  const std::uint64_t b = s.model.addFloatVariable(1.0, std::nextafter(1.0, 2.0));
  const std::uint64_t z = s.model.addFloatVariable(-1.0, -1.0);
  s.model.addBilinearRelation(z, a, b);  // violated: 4 * 1 != -1
  BranchingScores scores(s.context());
  scores.computeScores({4.0, 1.0, -1.0}, 1, s.lower(), s.upper());
  // noCandidate reports that no domain can be split, while anyPositive reports whether some
  // variable scored; both are checked because they can differ.
  EXPECT_TRUE(scores.noCandidate);
  EXPECT_FALSE(scores.anyPositive);
  for (std::uint64_t v = 0; v < 3; ++v) {
    EXPECT_TRUE(std::isnan(scores.point[v])) << v;
    EXPECT_EQ(scores.score[v], 0.0) << v;
    EXPECT_EQ(scores.violSum[v], 0.0) << v;
  }

  // The node's own bounds decide, not the model's: the same model at a
  // node that reopens b has a candidate.
  Point upper = s.upper();
  // b now spans [1, 3] with midpoint 2 and can be split, while a stays fixed at 4 and must keep a
  // zero score. The same scores object is used again, so results of the earlier call must not
  // linger.
  upper[b] = 3.0;
  scores.computeScores({4.0, 1.0, -1.0}, 1, s.lower(), upper);
  EXPECT_FALSE(scores.noCandidate);
  EXPECT_TRUE(scores.anyPositive);
  EXPECT_GT(scores.score[b], 0.0);
  EXPECT_EQ(scores.score[a], 0.0);
}

TEST(BranchingScoresTest, SatisfiedNodeWithSplittableDomainsScoresNothing) {
  ScoresModel s;
  const std::uint64_t a = s.model.addIntVariable(0, 5);
  const std::uint64_t b = s.model.addFloatVariable(-2, 2);
  const std::uint64_t z = s.model.addFloatVariable(-10, 10);
  s.model.addBilinearRelation(z, a, b);
  s.model.addLinearIneq2(1.0, a, 1.0, b, -6.0);
  BranchingScores scores(s.context());
  // The point meets both restrictions: 2 * 0.5 = 1 equals z, and 2 + 0.5 - 6 = -3.5 is not
  // positive. b is continuous and a is integral, so no fractional value adds a score either.
  scores.computeScores({2.0, 0.5, 1.0}, 0, s.lower(), s.upper());
  EXPECT_FALSE(scores.noCandidate);
  EXPECT_FALSE(scores.anyPositive);
  for (std::uint64_t v = 0; v < 3; ++v) EXPECT_EQ(scores.score[v], 0.0) << v;
  // Points still exist for the fallback on widths: the integer moved off
  // its value, the continuous variable at its midpoint.
  EXPECT_DOUBLE_EQ(scores.point[a], 2.5);
  EXPECT_DOUBLE_EQ(scores.point[b], 0.0);
}

// A binary b and a continuous c both scored (b fractional, z = b c
// violated): with priority mode 1 only the binary keeps its score; without
// priorities both do.
TEST(BranchingScoresTest, PriorityModeOneFavoursBinaries) {
  struct Case {
    std::int32_t mode;
    bool useSolvers;
    bool continuousKeepsScore;
  };
  // Modes 1 and 2 leave only the binary with a score, with or without solvers for mode 1. Mode 0
  // and the value 7 let both variables score.
  for (const Case c : {Case{1, true, false}, Case{1, false, false}, Case{2, true, false}, Case{0, true, true},
                       Case{7, true, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " solvers " << c.useSolvers);
    ScoresModel s;
    s.parameters.branchingPriorities = c.mode;
    s.parameters.bbUseSolvers = c.useSolvers;
    const std::uint64_t b = s.model.addIntVariable(0, 1);
    const std::uint64_t cv = s.model.addFloatVariable(0, 4);
    const std::uint64_t z = s.model.addFloatVariable(-10, 10);
    s.model.addBilinearRelation(z, b, cv);
    BranchingScores scores(s.context());
    if (c.mode == 1 || c.mode == 2) {
      // Priorities are readable before the first computeScores call because the constructor
      // assigns them; the larger number wins.
      EXPECT_EQ(scores.priority[b], 2u);
      EXPECT_EQ(scores.priority[cv], 1u);
    }
    // b = 0.5 is fractional and 0.5 * 3 = 1.5 misses z = 3, so both factors have a reason to score
    // and only the priority can silence cv.
    scores.computeScores({0.5, 3.0, 3.0}, 1, s.lower(), s.upper());
    EXPECT_TRUE(scores.anyPositive);
    EXPECT_GT(scores.score[b], 0.0);
    EXPECT_EQ(scores.score[cv] > 0.0, c.continuousKeepsScore) << scores.score[cv];
    EXPECT_EQ(scores.score[z], 0.0);  // z = b c is determined by its factors
  }
}

// The linked model: v1 = 2 v0 + 1, v4 = exp(v1), v3 = v0 v2; v6 = 3 v5
// (v5 integer), v7 = |v6|; integers v9 = 3 v8 + 1 and v10 = v8^2; v11 only
// in a linear inequality; the integer v12 = |v2|.
struct LinkedModel {
  // The relations below name variables by raw index, which follows the order of the add calls.
  // Inserting or moving a variable shifts the later indices and breaks both these relations and
  // the expected table in the reduction test.
  LinkedModel() {
    ScoresModel& m = s;
    for (int i = 0; i < 5; ++i) m.model.addFloatVariable(i == 2 ? 0.5 : -3.0, 3.0);  // v0 .. v4
    m.model.addIntVariable(0, 5);                                                      // v5
    m.model.addFloatVariable(-20, 20);                                                 // v6
    m.model.addFloatVariable(-20, 20);                                                 // v7
    m.model.addIntVariable(0, 10);                                                     // v8
    m.model.addIntVariable(0, 40);                                                     // v9
    m.model.addIntVariable(0, 100);                                                    // v10
    m.model.addFloatVariable(0, 1);                                                    // v11
    m.model.addIntVariable(0, 3);                                                      // v12
    // The arguments are coefficient and variable pairs followed by a constant, with the sum equal
    // to zero: 2 v0 - v1 + 1 = 0 gives v1 = 2 v0 + 1.
    m.model.addLinearEq2(2.0, 0, -1.0, 1, 1.0);
    m.model.addUnaryRelation(4, 1, UnaryKind::Exp);
    m.model.addBilinearRelation(3, 0, 2);
    m.model.addLinearEq2(3.0, 5, -1.0, 6, 0.0);
    m.model.addAbsRelation(7, 6);
    m.model.addLinearEq2(3.0, 8, -1.0, 9, 1.0);
    m.model.addPowerRelation(10, 8, 2.0);
    // Reads v11 + v0 - 2 <= 0. An inequality does not determine v11, which is why it later appears
    // as its own representative although it is no candidate.
    m.model.addLinearIneq2(1.0, 11, 1.0, 0, -2.0);
    m.model.addAbsRelation(12, 2);
  }
  ScoresModel s;
};

TEST(BranchingScoresTest, ReductionRemovesOnlyVariablesTheKeptOnesDetermine) {
  LinkedModel linked;
  ScoresModel& s = linked.s;
  BranchingScores scores(s.context());
  // variable: candidate, representative.
  const struct {
    bool candidate;
    std::uint64_t representative;
  } expected[] = {
      {true, 0},   {true, 1},  {true, 2},  {false, 0}, {false, 1}, {true, 5},
      {true, 6},   {false, 6}, {true, 8},  {false, 8}, {true, 10}, {false, 11}, {true, 12},
  };
  // Stops the test before the loop could read past the end of the table if the model gains
  // variables.
  ASSERT_EQ(s.model.nbVariables, std::size(expected));
  for (std::uint64_t v = 0; v < s.model.nbVariables; ++v) {
    EXPECT_EQ(scores.candidate[v], expected[v].candidate) << "x" << v;
    EXPECT_EQ(scores.representative[v], expected[v].representative) << "x" << v;
    // A representative must itself be kept and be a candidate, so one lookup is enough and no
    // chain of removed variables has to be followed.
    if (scores.representative[v] != v) {
      EXPECT_TRUE(scores.kept[scores.representative[v]]) << "x" << v;
      EXPECT_TRUE(scores.candidate[scores.representative[v]]) << "x" << v;
    }
  }
  EXPECT_EQ(scores.nbCandidates, 8u);
  // Agrees with nbCandidates: v0, v1, v2, v5, v6, v8, v10 and v12 remain, which makes eight.
  EXPECT_EQ(s.statistics.modelvar.brvar, 8);
  EXPECT_EQ(s.statistics.modelvar.lpvar, 1);
  EXPECT_EQ(s.statistics.modelvar.mipvar, 2);
  EXPECT_EQ(s.statistics.modelvar.lprelvar, 6);
  EXPECT_EQ(s.statistics.modelvar.miprelvar, 3);
  EXPECT_EQ(s.statistics.modelvar.nlpfloatvar, 1);
  EXPECT_EQ(s.statistics.modelvar.nlpintvar, 0);
  EXPECT_EQ(s.statistics.modelvar.maxrel, 2);

  // A feasible point of the linked model.
  Point x(s.model.nbVariables, 0.0);
  // Entries not set here stay zero and still fit: v0 = 0, v3 = 0 * 1 = 0 and v11 = 0, with 0 + 0 -
  // 2 <= 0.
  x[1] = 1.0;  // 2 * 0 + 1
  x[2] = 1.0;
  x[4] = std::exp(1.0);
  x[5] = 1.0;
  x[6] = 3.0;
  x[7] = 3.0;
  x[8] = 2.0;
  x[9] = 7.0;
  x[10] = 4.0;
  x[12] = 1.0;

  // A removed variable's violation is booked on its representative: where
  // only v4 = exp(v1) fails, v1 carries the violation twice (as argument
  // and for v4) and v4 nothing.
  Point violated = x;
  // Variable 4 occurs in no other relation, so raising it by 1 breaks exp(v1) = v4 and nothing
  // else.
  violated[4] += 1.0;
  scores.computeScores(violated, 1, s.lower(), s.upper());
  EXPECT_EQ(scores.violSum[4], 0.0);
  EXPECT_GT(scores.violSum[1], 0.0);
  EXPECT_DOUBLE_EQ(scores.violSum[1], 2.0 * scores.violMax[1]);
  for (std::uint64_t v = 0; v < s.model.nbVariables; ++v) {
    if (v != 1) {
      EXPECT_EQ(scores.violSum[v], 0.0) << "x" << v;
    }
  }
  EXPECT_GT(scores.score[1], 0.0);
  EXPECT_EQ(scores.score[4], 0.0);

  // Fixing the candidates at the feasible point and propagating through the
  // model's own rows and relations fixes every variable removed for a link.
  FactoredDomain& domain = s.model.domain;
  // Only candidates are fixed. Any other variable has to get its value from propagation, which is
  // what the reduction promises.
  for (std::uint64_t v = 0; v < s.model.nbVariables; ++v) {
    if (scores.candidate[v]) domain.tighten(v, x[v], x[v]);
  }
  // Bounds are tightened with upward rounding. The mode applies to the whole thread, so it is set
  // back to nearest before the checks compute their tolerances.
  std::fesetround(FE_UPWARD);
  // Several rounds are run because a bound tightened by one row or relation can allow another to
  // tighten further.
  for (int round = 0; round < 5; ++round) {
    for (SparseLinearEq& row : s.model.linearEqs) row.tightenBounds(domain);
    // Each kind of relation sits in its own container with its own element type, hence the generic
    // lambdas.
    s.model.visitRelationKinds([&](auto& relations) {
      for (auto& r : relations) r.tightenBounds(domain);
    });
  }
  std::fesetround(FE_TONEAREST);
  // Interval widths mean nothing once the domain is empty, and the fixed point is feasible, so
  // propagation must not contradict it.
  ASSERT_TRUE(domain.consistent);
  for (std::uint64_t v = 0; v < s.model.nbVariables; ++v) {
    if (scores.representative[v] == v) continue;
    // The tolerance is relative but never below 1e-6: v9 = 7 may keep a width of 7e-6, v3 = 0 one
    // of 1e-6. The next check makes sure that the narrow interval also lies at the right value.
    EXPECT_LE(domain.upperBounds[v] - domain.lowerBounds[v], 1e-6 * std::max(1.0, std::fabs(x[v]))) << "x" << v;
    EXPECT_NEAR(domain.lowerBounds[v], x[v], 1e-6 * std::max(1.0, std::fabs(x[v]))) << "x" << v;
  }
}

TEST(BranchingScoresTest, WithoutReductionEveryVariableIsACandidate) {
  LinkedModel linked;
  // Has to be switched off before the scores are constructed, because the reduction runs in the
  // constructor.
  linked.s.parameters.branchingSupport = false;
  BranchingScores scores(linked.s.context());
  for (std::uint64_t v = 0; v < linked.s.model.nbVariables; ++v) {
    EXPECT_TRUE(scores.candidate[v]) << v;
    EXPECT_EQ(scores.representative[v], v);
  }
  EXPECT_EQ(linked.s.statistics.modelvar.brvar, 13);
}

// q = 1 - x^2 - y^2 <= 0 at the origin: violated by 1, a nonconvex row.
TEST(BranchingScoresTest, NonconvexRowGapsWithAndWithoutSolvers) {
  for (const bool useSolvers : {false, true}) {
    SCOPED_TRACE(useSolvers ? "with solvers" : "without solvers");
    ScoresModel s;
    s.parameters.bbUseSolvers = useSolvers;
    const std::uint64_t x = s.model.addFloatVariable(-2, 2);
    const std::uint64_t y = s.model.addFloatVariable(-2, 2);
    QuadraticExpression q;
    q.quadraticTerms = {{x, x, -1.0}, {y, y, -1.0}};
    q.constant = 1.0;
    s.model.addQuadraticIneq(q, false);
    // Called after the row is added and before the relaxation is built or the scores read the
    // quadratic functions.
    s.model.prepareQuadraticFunctions();
    std::unique_ptr<ConvexRelaxation> relaxation;
    if (useSolvers) {
      relaxation = std::make_unique<ConvexRelaxation>(s.model, s.parameters, false);
      relaxation->build();
      relaxation->updateForBounds();
      ASSERT_EQ(relaxation->quadraticRelaxations.size(), 1u);
    }
    // The unique_ptr keeps ownership and is declared before scores, so the relaxation outlives the
    // object that uses its pointer. Without solvers the pointer passed is null.
    BranchingScores scores(s.context(relaxation.get()));
    EXPECT_TRUE(scores.candidate[x]);
    EXPECT_TRUE(scores.candidate[y]);
    EXPECT_EQ(scores.priority[x], 1u);
    scores.computeScores({0.0, 0.0}, 1, s.lower(), s.upper());
    // The gap is booked in one of two places: relaxGap when the relaxation is there, gapNoSolver
    // otherwise, with the other left at zero. Without solvers the violation of 1 gives each
    // variable 1 / sqrt(2), about 0.707. x and y enter the row symmetrically, so their values must
    // agree.
    if (useSolvers) {
      EXPECT_GT(scores.relaxGap[x], 0.0);
      EXPECT_DOUBLE_EQ(scores.relaxGap[x], scores.relaxGap[y]);
      EXPECT_GT(scores.secantGain[x], 0.0);
      EXPECT_EQ(scores.gapNoSolver[x], 0.0);
    } else {
      EXPECT_DOUBLE_EQ(scores.gapNoSolver[x], 1.0 / std::sqrt(2.0));
      EXPECT_DOUBLE_EQ(scores.gapNoSolver[y], 1.0 / std::sqrt(2.0));
      EXPECT_EQ(scores.relaxGap[x], 0.0);
    }
    EXPECT_TRUE(scores.anyPositive);
    EXPECT_GT(scores.score[x], 0.0);
    EXPECT_DOUBLE_EQ(scores.score[x], scores.score[y]);
    // Both points strictly inside: the row's violation is not a relation's,
    // so the split is at the midpoint.
    EXPECT_DOUBLE_EQ(scores.point[x], 0.0);
  }
}

// Direction -1 is the down child and +1 the up child, each with its own costs, counts and
// averages. One observation object is reused and changed step by step, so each update depends on
// the fields left from the step before.
TEST(BranchingScoresTest, PseudoCostsLearnFromObservations) {
  ScoresModel s;
  const std::uint64_t a = s.model.addIntVariable(0, 10);
  const std::uint64_t b = s.model.addFloatVariable(0, 10);
  BranchingScores scores(s.context());
  // Unobserved: 1 everywhere.
  EXPECT_EQ(scores.objectivePseudoCost(a, -1), 1.0);
  EXPECT_EQ(scores.integerPseudoCost(b, 1), 1.0);

  // Down child of a at 2.5 over [0, 10] from x* = 2.5, s = 1, f = 0.5, gain 3:
  // objective p = 1 / 1.5 * 3 / (10 - 2.5 + 1), integer 0.5 / 1.5 * 3 / 0.5.
  BranchingScores::PseudoCostObservation o;
  o.variable = a;
  o.direction = -1;
  o.gain = 3.0;
  o.total = 1.0;
  o.integerInfeasibility = 0.5;
  o.value = 2.5;
  o.lower = 0.0;
  o.upper = 10.0;
  o.relaxationValue = 2.5;
  scores.updatePseudoCost(o);
  // The gain 3 is shared out by infeasibility: 1 / 1.5 of it, 2, goes to the objective cost and is
  // divided by 8.5, giving about 0.235. The remaining 1 is divided by 0.5 and gives an integer
  // cost of 2.
  const double objective = 1.0 / 1.5 * 3.0 / 8.5;
  const double integer = 0.5 / 1.5 * 3.0 / 0.5;
  EXPECT_DOUBLE_EQ(scores.downObj[a], objective);
  EXPECT_DOUBLE_EQ(scores.downInt[a], integer);
  EXPECT_EQ(scores.downCount[a], 1u);
  EXPECT_EQ(scores.nbDownObserved, 1u);
  EXPECT_DOUBLE_EQ(scores.downObjAverage, objective);
  // b has no observation: it reads the average; the up side is untouched.
  EXPECT_DOUBLE_EQ(scores.objectivePseudoCost(b, -1), objective);
  EXPECT_EQ(scores.objectivePseudoCost(a, 1), 1.0);

  // A second observation averages; b's first observation joins the average.
  o.gain = 0.0;
  scores.updatePseudoCost(o);
  // A zero gain still counts as an observation, so the mean of the objective value and 0 is half
  // the first value.
  EXPECT_DOUBLE_EQ(scores.downObj[a], objective / 2);
  o.variable = b;
  o.gain = 8.5;
  o.integerInfeasibility = 0.0;
  scores.updatePseudoCost(o);
  // With no integer infeasibility the whole gain goes to the objective part: 8.5 / (10 - 2.5 + 1)
  // = 1.
  EXPECT_DOUBLE_EQ(scores.downObj[b], 1.0);
  EXPECT_EQ(scores.downInt[b], 1.0);  // continuous: no integer observation
  // Counts observed variables, not observations: a was seen twice and b once. The average
  // therefore weighs a and b equally, (0.118 + 1) / 2, about 0.559.
  EXPECT_EQ(scores.nbDownObserved, 2u);
  EXPECT_DOUBLE_EQ(scores.downObjAverage, (objective / 2 + 1.0) / 2);

  // A child closed before processing raises both by the average / depth^2.
  const double before = scores.upObj[a];
  o.variable = a;
  o.direction = 1;
  o.closedAtStart = true;
  o.depth = 2;
  scores.updatePseudoCost(o);
  // No up child has been observed yet, so the average is still 1, and depth 2 gives 1 / 2^2 =
  // 0.25. The amount is added to the old cost instead of being averaged in.
  EXPECT_DOUBLE_EQ(scores.upObj[a], before + 1.0 / 4);

  // Nothing to learn without a measure.
  o.closedAtStart = false;
  o.total = 0.0;
  o.integerInfeasibility = 0.0;
  scores.updatePseudoCost(o);
  // The single count comes from the child closed at the start; the update with zero total and zero
  // integer infeasibility leaves it alone.
  EXPECT_EQ(scores.upCount[a], 1u);

  // The estimate: (upper - v + s) pc + (x* - floor x*) pc_int down.
  const double down = scores.pseudoCostEstimate(a, -1, 2.5, 0.0, 10.0, 2.5, 1.0);
  // For a at 2.5 in [0, 10] with s = 1 the factors are 10 - 2.5 + 1 = 8.5 and 2.5 - 2 = 0.5.
  EXPECT_DOUBLE_EQ(down, 8.5 * scores.downObj[a] + 0.5 * scores.downInt[a]);
  const double upB = scores.pseudoCostEstimate(b, 1, 4.0, 0.0, 10.0, 4.0, 0.5);
  // The up direction measures from the lower bound, 4 - 0 + 0.5 = 4.5, and a continuous variable
  // adds no integer part.
  EXPECT_DOUBLE_EQ(upB, 4.5 * scores.objectivePseudoCost(b, 1));
}

TEST(BranchingScoresTest, BadInputIsRejected) {
  ScoresModel s;
  s.model.addFloatVariable(0, 1);
  s.model.addFloatVariable(0, 1);
  BranchingScores scores(s.context());
  // The model has two variables, so a point with one entry is refused, and the next check does the
  // same for a short lower bound vector.
  EXPECT_THROW(scores.computeScores({0.5}, 0, s.lower(), s.upper()), std::invalid_argument);
  EXPECT_THROW(scores.computeScores({0.5, 0.5}, 0, {0.0}, s.upper()), std::invalid_argument);
  BbContext empty;
  // The object needs a name here: BranchingScores(empty) as a statement would declare a new
  // variable called empty instead of passing the context.
  EXPECT_THROW({ BranchingScores other(empty); }, std::invalid_argument);
}

// Random small models: every point lies strictly inside its variable's
// node domain, or is NaN exactly when that domain cannot be split; a
// fractional integer candidate always scores unless a variable of higher
// priority does; only splittable candidates score.
TEST(BranchingScoresTest, RandomModelsOracle) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may give other values elsewhere.
  std::mt19937_64 rng(20261231);
  const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  const auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  for (int instance = 0; instance < 1000; ++instance) {
    ScoresModel s;
    s.parameters.branchingSupport = pick(4) != 0;
    s.parameters.branchingPriorities = pick(4);
    s.parameters.bbUseSolvers = pick(2) == 0;
    FactoredModel& m = s.model;
    const int n = 3 + pick(6);
    std::ostringstream text;
    for (int v = 0; v < n; ++v) {
      const bool integer = pick(2) == 0;
      double l = std::floor(uniform(-5, 5));
      // Widths are 0 to 3 or 0, 3, 6 and 9, so about a quarter of the variables start out fixed.
      double u = l + static_cast<double>(pick(4)) * (pick(2) == 0 ? 1.0 : 3.0);
      // Gives some continuous variables two neighbouring doubles as bounds, which differ but leave
      // nothing to split.
      if (!integer && pick(6) == 0) u = std::nextafter(l, l + 1);
      if (integer) {
        m.addIntVariable(l, u);
      } else {
        m.addFloatVariable(l, u);
      }
      // Collects a description of the instance that is printed only when a check fails, so the
      // model can be rebuilt from the message.
      text << "x" << v << (integer ? " int [" : " float [") << l << ", " << u << "]\n";
    }
    const auto var = [&]() { return static_cast<std::uint64_t>(pick(n)); };
    // Makes one to six attempts. Draws with coinciding variables are dropped in the first four
    // kinds, so a model can end up with fewer relations or none.
    for (int r = 1 + pick(6); r > 0; --r) {
      const std::uint64_t a = var();
      const std::uint64_t b = var();
      const std::uint64_t c = var();
      switch (pick(5)) {
        case 0:
          if (a != b && b != c && a != c) m.addBilinearRelation(a, b, c);
          break;
        case 1:
          if (a != b) m.addUnaryRelation(a, b, pick(2) == 0 ? UnaryKind::Square : UnaryKind::Exp);
          break;
        case 2:
          if (a != b) m.addAbsRelation(a, b);
          break;
        case 3:
          if (a != b) m.addLinearEq2(static_cast<double>(1 + pick(3)), a, -1.0, b, static_cast<double>(pick(3)));
          break;
        default: {
          QuadraticExpression q;
          // The smaller index goes first; equal indices give a square term.
          q.quadraticTerms = {{std::min(a, b), std::max(a, b), uniform(-2, 2)}};
          q.linearTerms = {{c, uniform(-1, 1)}};
          q.constant = uniform(-1, 1);
          m.addQuadraticIneq(q, false);
        }
      }
    }
    QuadraticExpression objective;
    // Variables 0 and 1 exist in each instance because n is at least 3.
    objective.quadraticTerms = {{0, 1, uniform(-1, 1)}};
    m.objective = SparseQuadraticFunction(objective);
    m.prepareQuadraticFunctions();
    m.writeRelations(text);
    std::unique_ptr<ConvexRelaxation> relaxation;
    // Half of the instances with solvers still get no relaxation, so that combination is scored
    // too.
    if (s.parameters.bbUseSolvers && pick(2) == 0) {
      relaxation = std::make_unique<ConvexRelaxation>(m, s.parameters, false);
      relaxation->build();
      relaxation->updateForBounds();
    }
    BranchingScores scores(s.context(relaxation.get()));
    text << "support " << s.parameters.branchingSupport << " priorities " << s.parameters.branchingPriorities
         << " solvers " << s.parameters.bbUseSolvers << " relaxation " << (relaxation != nullptr) << "\n";

    for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
      if (scores.representative[v] != v) {
        ASSERT_TRUE(scores.candidate[scores.representative[v]]) << text.str() << "x" << v;
        ASSERT_TRUE(scores.kept[scores.representative[v]]) << text.str() << "x" << v;
        ASSERT_FALSE(scores.candidate[v]) << text.str() << "x" << v;
      }
    }

    for (int node = 0; node < 5; ++node) {
      // A node box inside the model's, and a point near it: integral or
      // fractional values, bounds, slight excursions.
      Point lower = m.domain.lowerBounds;
      Point upper = m.domain.upperBounds;
      Point x(m.nbVariables);
      for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
        // Halves some boxes at an integral value: [0, 5] becomes [2, 5] or [0, 2]. The minimum
        // width of 2 keeps the new bound strictly inside, so the box never becomes empty.
        if (pick(3) == 0 && upper[v] - lower[v] >= 2) {
          (pick(2) == 0 ? lower[v] : upper[v]) = std::floor((lower[v] + upper[v]) / 2);
        }
        switch (pick(5)) {
          case 0: x[v] = lower[v]; break;
          case 1: x[v] = upper[v]; break;
          case 2: x[v] = std::round(uniform(lower[v], upper[v])); break;
          // Lands 1e-9 above or below the upper bound, or 5 beyond it, each about a third of the
          // time, to cover rounding noise and clear excursions.
          case 3: x[v] = upper[v] + (pick(3) == 0 ? 1e-9 : pick(2) == 0 ? -1e-9 : 5.0); break;
          default: x[v] = uniform(lower[v], upper[v]);
        }
      }
      std::ostringstream where;
      where << text.str() << "node:";
      for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
        where << " x" << v << "=" << x[v] << " in [" << lower[v] << ", " << upper[v] << "]";
      }
      scores.computeScores(x, static_cast<std::uint64_t>(pick(4)), lower, upper);
      bool anySplittable = false;
      bool fractionalCandidate = false;
      // Holds the priority shared by the positive scores seen so far; positive tells whether there
      // was one, because the initial 0 carries no meaning alone.
      std::uint64_t positivePriority = 0;
      bool positive = false;
      for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
        const bool split = splittable(lower[v], upper[v]);
        anySplittable = anySplittable || split;
        if (split) {
          // Both comparisons are false for NaN, so a missing point on a splittable domain fails
          // here as well.
          EXPECT_TRUE(lower[v] < scores.point[v] && scores.point[v] < upper[v])
              << where.str() << "\nx" << v << " point " << scores.point[v];
        } else {
          EXPECT_TRUE(std::isnan(scores.point[v])) << where.str() << "\nx" << v << " point " << scores.point[v];
        }
        EXPECT_TRUE(std::isfinite(scores.score[v]) && scores.score[v] >= 0.0) << where.str() << "\nx" << v;
        if (scores.score[v] > 0.0) {
          EXPECT_TRUE(split && scores.candidate[v]) << where.str() << "\nx" << v;
          if (positive) {
            EXPECT_EQ(scores.priority[v], positivePriority) << where.str() << "\nx" << v;
          }
          positive = true;
          positivePriority = scores.priority[v];
        }
        // Compared without tolerance, so an integer variable 1e-9 off an integral value already
        // counts as fractional and has to score.
        if (m.domain.integer[v] && split && scores.candidate[v] && x[v] != std::floor(x[v])) fractionalCandidate = true;
      }
      // Looks at every variable, including those removed by the reduction, so noCandidate speaks
      // of domains and not of candidates.
      EXPECT_EQ(scores.noCandidate, !anySplittable) << where.str();
      EXPECT_EQ(scores.anyPositive, positive) << where.str();
      if (!fractionalCandidate) continue;
      EXPECT_TRUE(scores.anyPositive) << where.str();
      for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
        if (!(m.domain.integer[v] && splittable(lower[v], upper[v]) && scores.candidate[v] &&
              x[v] != std::floor(x[v]))) {
          continue;
        }
        // A fractional candidate may score zero only if the variables that did score have a
        // strictly higher priority.
        EXPECT_TRUE(scores.score[v] > 0.0 || positivePriority > scores.priority[v])
            << where.str() << "\nfractional x" << v << " scores " << scores.score[v];
      }
    }

    // Every variable removed for a link is determined by the candidates:
    // with the candidates fixed one after the other inside the propagated
    // box, propagation through the links fixes it (unless it proves the
    // fixed values infeasible).
    FactoredDomain& domain = m.domain;
    const auto propagate = [&]() {
      std::fesetround(FE_UPWARD);
      // Stops early once a contradiction is found, since further tightening of an empty box tells
      // nothing.
      for (int round = 0; round < 10 && domain.consistent; ++round) {
        for (SparseLinearEq& row : m.linearEqs) row.tightenBounds(domain);
        m.visitRelationKinds([&](auto& relations) {
          for (auto& r : relations) r.tightenBounds(domain);
        });
      }
      std::fesetround(FE_TONEAREST);
    };
    for (std::uint64_t v = 0; v < m.nbVariables && domain.consistent; ++v) {
      if (!scores.candidate[v]) continue;
      // Bounds are read anew for each candidate because earlier fixings may have narrowed them;
      // values taken from the original box would contradict the links far more often.
      const double l = domain.lowerBounds[v];
      const double u = domain.upperBounds[v];
      double value = pick(3) == 0 ? l : uniform(l, u);
      // Rounding can leave the narrowed box: in [1.2, 2.9] the value 1.2 rounds to 1 and is
      // brought back to 2.
      if (m.domain.integer[v]) value = std::clamp(std::round(value), std::ceil(l), std::floor(u));
      domain.tighten(v, value, value);
      propagate();
    }
    // The chosen values may be infeasible together, and then the widths prove nothing about the
    // reduction.
    if (!domain.consistent) continue;
    for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
      // Skips variables that stand for themselves, including those dropped without a link, since
      // no relation promises to fix them.
      if (scores.representative[v] == v) continue;
      const double width = domain.upperBounds[v] - domain.lowerBounds[v];
      EXPECT_LE(width, 1e-6 * std::max(1.0, std::fabs(domain.lowerBounds[v])))
          << text.str() << "removed x" << v << " (representative x" << scores.representative[v]
          << ") keeps [" << domain.lowerBounds[v] << ", " << domain.upperBounds[v] << "]";
    }
  }
}

}  // namespace branching_scores_test
}  // namespace vorlan
