/*
 * Builds small factored models and compares what the LP, MIP and interior-point views and the
 * model's own counting methods report with numbers written by hand or recounted independently. The
 * two dual views reach the model through a ConvexRelaxation and add its relaxation and cut rows to
 * their counts, while the primal view is built straight on the model. Most tests add variables,
 * then rows and relations, call rebuildIndices, and only then query. The random test keeps its own
 * record of every row it adds, and recounts from that record alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <random>
#include <set>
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
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"
#include "nonlinear/models/IpmPrimalModel.h"
#include "nonlinear/models/LpMipDualModels.h"

namespace vorlan {
namespace relaxation_model_views_test {

// Builds the sum of a * v plus a constant, with the comparison to zero chosen by the caller's add
// method. A limit therefore goes in negated: x0 + x1 <= 3 is passed with constant -3. Terms are
// appended as given, and a repeated variable isn't merged.
LinearExpression linear(const std::vector<std::pair<std::uint64_t, double>>& terms, double constant) {
  LinearExpression e;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  e.constant = constant;
  return e;
}

// Stands for x - y - 1. The slot test depends on how many such rows there are, not on their
// coefficients.
Relax2 relax2(std::uint64_t x, std::uint64_t y) {
  Relax2 r;
  r.firstVar = x;
  r.secondVar = y;
  r.firstCoef = 1.0;
  r.secondCoef = -1.0;
  r.constant = -1.0;
  return r;
}

Relax3 relax3(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
  Relax3 r;
  r.firstVar = x;
  r.secondVar = y;
  r.thirdVar = z;
  r.firstCoef = 1.0;
  r.secondCoef = 1.0;
  r.thirdCoef = 1.0;
  r.constant = -5.0;
  return r;
}

// ---- The slots of the two dual views ------------------------------------

// One hand-made model: three variables x0 in [0, 1], x1 in [-2, 2] and x2
// (continuous [0, 3], integer [0, 3] or boolean [0, 1]), one linear
// inequality x0 + x1 + x2 - 2 <= 0, then what the case adds.
struct SlotCase {
  const char* name;
  enum class Third { Float, Integer, Boolean } third;
  int equalities;       // x0 - x1 = 0, repeated
  bool bilinear;        // x2 = x0 x1
  bool quadraticRow;    // x0^2 + x1 - 1 <= 0
  bool quadraticObjective;  // x1^2 in the objective
  // Each unit adds four inequalities, one per list.
  int relaxRows;        // rows in each of the four relaxation lists
  int cuts;             // cut rows, of which the separation limit keeps 2
  // Expected.
  std::int32_t inequalities;
  // Counts the distinct variables of each model row and relation; relaxation rows and cuts add
  // nothing. The "quadratic row" case gives 3 for the linear inequality, 2 for the equality and 2
  // for x0^2 + x1 - 1, so 7.
  std::int64_t terms;
  // In the table this is true exactly when x2 is continuous, even with a bilinear relation or a
  // quadratic row present. The MIP flag below depends on linearity instead, so the two can differ
  // in either direction.
  bool lpExact;
  bool mipExact;
  bool mipIntegers;
};

TEST(RelaxationModelViews, SlotsOfTheDualViewsOnHandMadeModels) {
  using T = SlotCase::Third;
  // The inequality count is 1 linear row, plus 4 per relaxation unit, plus the cuts up to the
  // limit of 2. "Quadratic row" gives 1 + 8 + 1 = 10 and "quadratic objective" gives 1 + 4 + 2 =
  // 7. The quadratic row itself and the bilinear relation are not counted as rows of the dual
  // views, although their variables do enter the term count.
  const SlotCase cases[] = {
      // name, third, eq, bil, qrow, qobj, relax, cuts, ineq, terms, lpExact, mipExact, mipInt
      {"linear, continuous", T::Float, 0, false, false, false, 0, 0, 1, 3, true, true, false},
      {"linear, integer", T::Integer, 1, false, false, false, 0, 0, 1, 5, false, true, true},
      {"linear, boolean", T::Boolean, 2, false, false, false, 1, 0, 5, 7, false, true, true},
      {"bilinear only, continuous", T::Float, 0, true, false, false, 0, 0, 1, 6, true, false, false},
      {"bilinear only, boolean", T::Boolean, 0, true, false, false, 0, 0, 1, 6, false, false, true},
      {"quadratic row", T::Float, 1, false, true, false, 2, 1, 10, 7, true, false, false},
      {"quadratic objective", T::Integer, 0, false, false, true, 1, 3, 7, 3, false, false, true},
      {"cuts beyond the limit", T::Float, 0, false, false, false, 0, 5, 3, 3, true, true, false},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    NlpParameters params;
    // Lowered so that the cases with 3 and 5 cuts go over the limit and contribute 2 each, while
    // the case with one cut stays below it.
    params.minlpMaxSepaCuts = 2;
    FactoredModel model(params);
    model.addFloatVariable(0, 1);
    model.addFloatVariable(-2, 2);
    if (c.third == T::Float) model.addFloatVariable(0, 3);
    if (c.third == T::Integer) model.addIntVariable(0, 3);
    if (c.third == T::Boolean) model.addIntVariable(0, 1);
    model.addLinearIneq(linear({{0, 1.0}, {1, 1.0}, {2, 1.0}}, -2.0));
    for (int k = 0; k < c.equalities; ++k) model.addLinearEq(linear({{0, 1.0}, {1, -1.0}}, 0.0));
    // The result comes first, then the two factors.
    if (c.bilinear) model.addBilinearRelation(2, 0, 1);
    if (c.quadraticRow) {
      QuadraticExpression q;
      q.linearTerms.push_back({1, 1.0});
      q.quadraticTerms.push_back({0, 0, 1.0});
      q.constant = -1.0;
      model.addQuadraticIneq(q, false);
    }
    if (c.quadraticObjective) {
      QuadraticExpression q;
      q.quadraticTerms.push_back({1, 1, 1.0});
      model.objective.assign(q);
    }
    model.rebuildIndices();
    // The two values differ and are exact in binary, so a swapped pair would show up and EXPECT_EQ
    // needs no tolerance.
    model.domain.objectiveLowerBound = -3.5;
    model.domain.objectiveUpperBound = 8.25;
    ConvexRelaxation relaxation(model, params, true);
    // The rows are pushed straight into the lists, which gives each case an exact count without
    // running any relaxation procedure.
    for (int k = 0; k < c.relaxRows; ++k) {
      relaxation.linear.staticRelax2.push_back(relax2(0, 1));
      relaxation.linear.boundRelax2.push_back(relax2(1, 2));
      relaxation.linear.staticRelax3.push_back(relax3(0, 1, 2));
      relaxation.linear.boundRelax3.push_back(relax3(0, 1, 2));
    }
    for (int k = 0; k < c.cuts; ++k) {
      SparseLinearFunction cut;
      cut.addTerm(0, 1.0);
      cut.constant = -1.0;
      relaxation.cutRows.push_back(cut);
    }
    LPDualModel lp(params, relaxation);
    MipDualModel mip(params, relaxation);
    EXPECT_EQ(lp.isExact(), c.lpExact);
    EXPECT_EQ(mip.isExact(), c.mipExact);
    // Ties the flag to the model as well as to the table. A quadratic objective alone is enough to
    // make isLinear false, as the "quadratic objective" case shows.
    EXPECT_EQ(mip.isExact(), model.isLinear());
    EXPECT_FALSE(lp.hasIntegers());
    EXPECT_EQ(mip.hasIntegers(), c.mipIntegers);
    std::uint64_t terms = 0;
    model.countConstraintTerms(terms);
    EXPECT_EQ(terms, static_cast<std::uint64_t>(c.terms));
    // These slots must agree for both views, so one loop checks them through the base class. The
    // exactness and integer flags differ between the views and are checked above.
    for (const AbstractModel* m : {static_cast<const AbstractModel*>(&lp), static_cast<const AbstractModel*>(&mip)}) {
      EXPECT_FALSE(m->isDff());
      EXPECT_TRUE(m->isFactored());
      EXPECT_TRUE(m->isRelaxation());
      EXPECT_TRUE(m->isConvex());
      EXPECT_EQ(m->size(), static_cast<std::int64_t>(model.size));
      EXPECT_EQ(m->nbVariables(), 3);
      EXPECT_EQ(m->nbEqualities(), c.equalities);
      EXPECT_EQ(m->nbInequalities(), c.inequalities);
      EXPECT_EQ(m->constraintSize(), c.terms);
      // Comparing addresses shows that the dual views hand out the model's own vectors, so a
      // change to the domain is visible through them at once and the model must outlive any
      // reference taken here.
      EXPECT_EQ(&m->lowerBounds(), &model.domain.lowerBounds);
      EXPECT_EQ(&m->upperBounds(), &model.domain.upperBounds);
      EXPECT_EQ(m->lowerBounds(), (std::vector<double>{0.0, -2.0, 0.0}));
      EXPECT_EQ(m->upperBounds()[1], 2.0);
      EXPECT_EQ(m->objectiveLowerBound(), -3.5);
      EXPECT_EQ(m->objectiveUpperBound(), 8.25);
    }
  }
}

// ---- The slots of the primal interior-point view -------------------------

// x0 in [0, 1], x1 in [-2, 2], x2 (continuous or integer) in [0, 3], one
// linear inequality and one linear equality, then what the case adds.
struct PrimalSlotCase {
  const char* name;
  bool integer;
  double objectiveSquare;  // coefficient of x0^2 in the objective, 0 for none
  bool minRelation;        // x2 = min(x0, x1)
  bool bilinear;           // x2 = x0 x1
  bool quadraticRow;       // x0^2 + x1^2 - 4 <= 0
  bool quadraticEquality;  // x0^2 - x1 = 0
  // Expected.
  std::int32_t equalities;
  std::int32_t inequalities;
  std::int64_t terms;
  // Integer variables don't affect this flag, but a negative square in the objective, a relation
  // or a quadratic equality clears it.
  bool convex;
  // Unlike the other two convexity flags, this one is also cleared by an integer variable: see
  // "linear, integer" against "linear".
  bool convexQcqp;
  // A convex quadratic objective is allowed, but a quadratic row clears this flag even when the
  // row is convex.
  bool convexQp;
};

TEST(RelaxationModelViews, SlotsOfThePrimalViewOnHandMadeModels) {
  const PrimalSlotCase cases[] = {
      // name, int, objSq, min, bil, qrow, qeq, mE, mI, terms, convex, qcqp, qp
      {"linear", false, 0.0, false, false, false, false, 1, 1, 5, true, true, true},
      {"linear, integer", true, 0.0, false, false, false, false, 1, 1, 5, true, false, true},
      {"convex objective", false, 1.5, false, false, false, false, 1, 1, 5, true, true, true},
      {"concave objective", false, -1.5, false, false, false, false, 1, 1, 5, false, false, false},
      {"min relation, convex objective", false, 1.5, true, false, false, false, 2, 1, 8, false, false, false},
      {"bilinear relation", false, 0.0, false, true, false, false, 2, 1, 8, false, false, false},
      {"convex quadratic row", false, 0.0, false, false, true, false, 1, 2, 7, true, true, false},
      {"quadratic equality", true, 0.0, false, false, false, true, 2, 1, 7, false, false, false},
  };
  for (const PrimalSlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    NlpParameters params;
    FactoredModel model(params);
    model.addFloatVariable(0, 1);
    model.addFloatVariable(-2, 2);
    if (c.integer) {
      model.addIntVariable(0, 3);
    } else {
      model.addFloatVariable(0, 3);
    }
    model.addLinearIneq(linear({{0, 1.0}, {1, 1.0}, {2, 1.0}}, -2.0));
    model.addLinearEq(linear({{0, 1.0}, {2, -1.0}}, 0.0));
    if (c.objectiveSquare != 0.0) {
      QuadraticExpression q;
      q.quadraticTerms.push_back({0, 0, c.objectiveSquare});
      // The linear x1 term has no effect on curvature, so the sign of objectiveSquare alone
      // decides whether the objective is convex.
      q.linearTerms.push_back({1, 1.0});
      model.objective.assign(q);
    }
    if (c.minRelation) {
      MinRelation min(2, {0, 1});
      model.addMinRelation(min);
    }
    if (c.bilinear) model.addBilinearRelation(2, 0, 1);
    if (c.quadraticRow) {
      QuadraticExpression q;
      q.quadraticTerms.push_back({0, 0, 1.0});
      q.quadraticTerms.push_back({1, 1, 1.0});
      q.constant = -4.0;
      model.addQuadraticIneq(q, false);
    }
    if (c.quadraticEquality) {
      QuadraticExpression q;
      q.quadraticTerms.push_back({0, 0, 1.0});
      q.linearTerms.push_back({1, -1.0});
      model.addQuadraticEq(q);
    }
    model.rebuildIndices();
    model.domain.objectiveLowerBound = -1.25;
    model.domain.objectiveUpperBound = 6.5;
    const IpmPrimalModel view(params, model);
    EXPECT_FALSE(view.isDff());
    EXPECT_TRUE(view.isFactored());
    EXPECT_TRUE(view.isExact());
    EXPECT_FALSE(view.isRelaxation());
    EXPECT_EQ(view.size(), static_cast<std::int64_t>(model.size));
    EXPECT_EQ(view.nbVariables(), 3);
    EXPECT_EQ(view.nbEqualities(), c.equalities);
    std::uint64_t equalityRows = 0;
    model.countEqualityRows(equalityRows);
    // Cross-checks the view against the model's own count, which also takes each relation as an
    // equality row.
    EXPECT_EQ(static_cast<std::uint64_t>(view.nbEqualities()), equalityRows);
    EXPECT_EQ(view.nbInequalities(), c.inequalities);
    EXPECT_EQ(view.constraintSize(), c.terms);
    EXPECT_EQ(view.isConvex(), c.convex);
    EXPECT_EQ(view.hasIntegers(), c.integer);
    EXPECT_EQ(view.isConvexQcqp(), c.convexQcqp);
    EXPECT_EQ(view.isConvexQp(), c.convexQp);
    EXPECT_EQ(view.lowerBounds(), (std::vector<double>{0.0, -2.0, 0.0}));
    EXPECT_EQ(view.upperBounds(), (std::vector<double>{1.0, 2.0, 3.0}));
    // The contents match but the addresses differ: this view owns copies of the bounds, in
    // contrast to the dual views above.
    EXPECT_NE(&view.lowerBounds(), &model.domain.lowerBounds);
    EXPECT_EQ(view.objectiveLowerBound(), -1.25);
    EXPECT_EQ(view.objectiveUpperBound(), 6.5);
  }
}

TEST(RelaxationModelViews, PrimalViewKeepsItsBoundCopiesUntilRefreshed) {
  NlpParameters params;
  FactoredModel model(params);
  model.addFloatVariable(0, 1);
  model.addFloatVariable(-2, 2);
  model.rebuildIndices();
  IpmPrimalModel view(params, model);
  // Changing the domain after the view exists leaves its copies stale, which the next two checks
  // expect.
  model.domain.lowerBounds[1] = 0.5;
  model.domain.upperBounds[0] = 0.5;
  EXPECT_EQ(view.lowerBounds(), (std::vector<double>{0.0, -2.0}));
  EXPECT_EQ(view.upperBounds(), (std::vector<double>{1.0, 2.0}));
  // The fixed test reads the model's current bounds.
  model.domain.lowerBounds[0] = 0.5;
  // The model now holds [0.5, 0.5] for x0 while the view's copy still says [0, 1], so the value
  // 0.5 can only come from the model.
  EXPECT_EQ(view.fixedValue(0, 0.0), std::optional<double>(0.5));
  // x1 is [0.5, 2] in the model by now, which is not a single point, so no value comes back.
  EXPECT_EQ(view.fixedValue(1, 0.0), std::nullopt);
  // Code that reads the bounds through this view has to call this after the domain changes; until
  // then it sees the earlier interval.
  view.refreshBounds();
  EXPECT_EQ(view.lowerBounds(), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(view.upperBounds(), (std::vector<double>{0.5, 2.0}));
}

// ---- The measures ------------------------------------------------------

TEST(RelaxationModelViews, CountsOfAModelWithEqualitiesQuadraticRowsAndAMinRelation) {
  NlpParameters params;
  FactoredModel model(params);
  for (int j = 0; j < 4; ++j) model.addFloatVariable(-1, 1);
  for (int k = 0; k < 3; ++k) model.addLinearEq(linear({{0, 1.0}, {static_cast<std::uint64_t>(k + 1), 2.0}}, 0.5));
  for (int k = 0; k < 2; ++k) {
    QuadraticExpression q;
    q.quadraticTerms.push_back({static_cast<std::uint64_t>(k), 3, 1.0});
    q.constant = -1.0;
    model.addQuadraticIneq(q, false);
  }
  MinRelation min(3, {0, 1, 2});
  model.addMinRelation(min);
  model.rebuildIndices();

  // A non-zero start shows that the count is added to the argument rather than assigned: 10 + 3
  // equalities + 2 quadratic rows + 1 relation = 16.
  std::uint64_t all = 10;
  model.countConstraints(all);
  EXPECT_EQ(all, 16u);
  std::uint64_t relations = 1;
  // Two results come out of one call: the number of relations is added to the argument, 1 + 1 = 2,
  // and the number of bilinear ones is returned, 0 here.
  EXPECT_EQ(model.countConstraintsByKind(relations), 0u);
  EXPECT_EQ(relations, 2u);
  std::uint64_t equalities = 0;
  model.countEqualityRows(equalities);
  // The three linear equalities plus the min relation; the quadratic rows are inequalities.
  EXPECT_EQ(equalities, 4u);
  std::uint64_t terms = 0;
  model.countConstraintTerms(terms);
  EXPECT_EQ(terms, 3u * 2u + 2u * 2u + 4u);
  std::uint64_t work = 0;
  model.propagationWorkEstimate(work);
  // Each row costs the square of its size. A linear equality has 2 terms and a constant, so 9; a
  // quadratic row has 1 term and a constant, so 4; the min relation has 3 operands plus 2, so 25.
  // The total is 60.
  EXPECT_EQ(work, 3u * 9u + 2u * 4u + 25u);
  EXPECT_FALSE(model.isLinear());
  // x0: the three equalities, the first quadratic row and the min
  // relation; x3: the last equality, both quadratic rows and the min
  // relation's result; x1: one equality, the second quadratic row, the min.
  EXPECT_EQ(model.constraintDegree(0), 4u);
  // degree adds the relations that constraintDegree leaves out, so the min relation accounts for
  // the difference of one.
  EXPECT_EQ(model.degree(0), 5u);
  EXPECT_EQ(model.constraintDegree(3), 3u);
  EXPECT_EQ(model.degree(3), 4u);
  EXPECT_EQ(model.constraintDegree(1), 2u);
  EXPECT_EQ(model.degree(1), 3u);
  // An index beyond the four variables yields zero.
  EXPECT_EQ(model.degree(99), 0u);
}

TEST(RelaxationModelViews, OneBilinearRelationMakesTheModelNonlinear) {
  struct Case {
    const char* name;
    bool integer;
    bool mipFlag;
    bool lpFlag;
  };
  // The relation makes the model nonlinear, so the MIP flag is false in both cases, while the LP
  // flag follows only whether x2 is continuous.
  const Case cases[] = {{"continuous", false, false, true}, {"integer", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NlpParameters params;
    FactoredModel model(params);
    model.addFloatVariable(0, 2);
    model.addFloatVariable(0, 2);
    if (c.integer) {
      model.addIntVariable(0, 4);
    } else {
      model.addFloatVariable(0, 4);
    }
    model.addLinearIneq(linear({{0, 1.0}, {1, 1.0}}, -3.0));
    // Asked before and after the relation is added, with no rebuildIndices in between, so the
    // answer has to follow the rows as they stand.
    ASSERT_TRUE(model.isLinear());
    model.addBilinearRelation(2, 0, 1);
    EXPECT_FALSE(model.isLinear());
    std::uint64_t relations = 0;
    EXPECT_EQ(model.countConstraintsByKind(relations), 1u);
    EXPECT_EQ(relations, 1u);
    ConvexRelaxation relaxation(model, params, true);
    EXPECT_EQ(MipDualModel(params, relaxation).isExact(), c.mipFlag);
    EXPECT_EQ(LPDualModel(params, relaxation).isExact(), c.lpFlag);
  }
}

// A random model with a record of every row it holds: its kind, its set
// of variables and its size.
struct RecordedRow {
  enum class Kind { LinearEq, LinearIneq, QuadraticEq, QuadraticIneq, Relation };
  Kind kind;
  // A set, so a variable that occurs in both a square and a product of one row counts once.
  std::set<std::uint64_t> variables;
  // The length that is squared for the work estimate. It can differ from the number of variables.
  std::uint64_t size;
  bool bilinear;
};

struct RandomModel {
  explicit RandomModel(std::uint64_t seed) : model(params) {
    std::mt19937_64 rng(seed);
    // Draws from 0 to n - 1. The argument must be at least 1, since n - 1 would wrap around for
    // zero.
    auto uniform = [&rng](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    // The magnitude lies between 0.5 and 2 with a random sign, so no term has a zero coefficient
    // that could make the recorded variables disagree with the row.
    auto coefficient = [&rng] {
      const double a = std::uniform_real_distribution<double>(0.5, 2.0)(rng);
      return std::bernoulli_distribution(0.5)(rng) ? a : -a;
    };
    // Gives 4 to 12 variables. The lower end matters: the relations draw three distinct variables,
    // and the ranges used for the other picks rely on it too.
    n = 4 + uniform(9);
    for (std::uint64_t j = 0; j < n; ++j) {
      if (uniform(3) == 0) {
        model.addIntVariable(0, uniform(2) == 0 ? 1 : 5);
      } else {
        model.addFloatVariable(-3, 3);
      }
    }
    // k distinct variables.
    auto pick = [&](std::uint64_t k) {
      // Shuffles all indices and keeps the first k, which makes them distinct. k must not exceed
      // n, as resize would otherwise append zeros and repeat variable 0.
      std::vector<std::uint64_t> all(n);
      for (std::uint64_t j = 0; j < n; ++j) all[j] = j;
      std::shuffle(all.begin(), all.end(), rng);
      all.resize(k);
      return all;
    };
    const std::uint64_t rows = 3 + uniform(15);
    for (std::uint64_t r = 0; r < rows; ++r) {
      // Values 0 and 1 give linear rows, 2 and 3 quadratic rows, 4 and 5 relations, so each group
      // gets about a third.
      const std::uint64_t kind = uniform(6);
      if (kind <= 1) {
        const std::vector<std::uint64_t> vars = pick(1 + uniform(std::min<std::uint64_t>(n, 5)));
        std::vector<std::pair<std::uint64_t, double>> terms;
        for (const std::uint64_t v : vars) terms.emplace_back(v, coefficient());
        if (kind == 0) {
          model.addLinearEq(linear(terms, 0.25));
        } else {
          model.addLinearIneq(linear(terms, -1.0));
        }
        recorded.push_back({kind == 0 ? RecordedRow::Kind::LinearEq : RecordedRow::Kind::LinearIneq,
                            {vars.begin(), vars.end()}, vars.size() + 1, false});
      } else if (kind <= 3) {
        // Draws at least two variables for the product and at most five. With n = 4 the range is 2
        // to 4, so the pick never asks for more than exist.
        const std::vector<std::uint64_t> vars = pick(2 + uniform(std::min<std::uint64_t>(n - 1, 4)));
        QuadraticExpression q;
        // A product of the first two, a square of the first, the rest
        // linear.
        q.quadraticTerms.push_back({std::min(vars[0], vars[1]), std::max(vars[0], vars[1]), coefficient()});
        q.quadraticTerms.push_back({vars[0], vars[0], coefficient()});
        for (std::size_t k = 2; k < vars.size(); ++k) q.linearTerms.push_back({vars[k], coefficient()});
        q.constant = -2.0;
        // Linear terms, the two quadratic terms and the constant. With four variables this is 2 +
        // 2 + 1 = 5, so the row adds 25 to the work but only 4 to the term count.
        const std::uint64_t size = (vars.size() - 2) + 2 + 1;
        if (kind == 2) {
          model.addQuadraticEq(q);
        } else {
          model.addQuadraticIneq(q, false);
        }
        recorded.push_back({kind == 2 ? RecordedRow::Kind::QuadraticEq : RecordedRow::Kind::QuadraticIneq,
                            {vars.begin(), vars.end()}, size, false});
      } else {
        addRelation(uniform(9), pick(3), pick(1 + uniform(std::min<std::uint64_t>(n - 1, 4))), uniform);
      }
    }
    model.rebuildIndices();
  }

  template <class Uniform>
  void addRelation(std::uint64_t kind, const std::vector<std::uint64_t>& v, const std::vector<std::uint64_t>& some,
                   Uniform& uniform) {
    const std::uint64_t y = v[0], x = v[1], z = v[2];
    // The default record fits cases 1 to 6, which link two variables. The bilinear and min/max
    // cases replace it.
    RecordedRow row{RecordedRow::Kind::Relation, {y, x}, 2, false};
    switch (kind) {
      case 0:
        model.addBilinearRelation(z, x, y);
        row = {RecordedRow::Kind::Relation, {x, y, z}, 3, true};
        break;
      case 1:
        model.addAbsRelation(y, x);
        break;
      case 2:
        model.addUnaryRelation(y, x, UnaryKind::Exp);
        break;
      case 3:
        model.addTrigoRelation(y, x, static_cast<std::int16_t>(uniform(3)));
        break;
      case 4:
        model.addOddPowerRelation(y, x, 1 + uniform(2));
        break;
      case 5:
        model.addProductRelation(x, y, 2.0);
        break;
      case 6:
        model.addComparisonRelation(y, x, static_cast<std::uint16_t>(uniform(3)), 0.5);
        break;
      default: {
        // The result is not among the operands.
        std::vector<std::uint64_t> operands;
        for (const std::uint64_t w : some) {
          if (w != y) operands.push_back(w);
        }
        // The list is empty when the only variable drawn was y; x differs from y and takes its
        // place.
        if (operands.empty()) operands.push_back(x);
        // The size is the operand count plus 2, and y joins the variable set separately. Three
        // operands give size 5 and four variables, as in the min relation counted by hand above.
        row = {RecordedRow::Kind::Relation, {operands.begin(), operands.end()}, operands.size() + 2, false};
        row.variables.insert(y);
        if (kind == 7) {
          MinRelation r(y, operands);
          model.addMinRelation(r);
        } else {
          MaxRelation r(y, operands);
          model.addMaxRelation(r);
        }
        break;
      }
    }
    recorded.push_back(row);
  }

  std::string describe() const {
    std::ostringstream out;
    out << n << " variables";
    for (const RecordedRow& r : recorded) {
      out << "\n kind " << static_cast<int>(r.kind) << " size " << r.size << " vars";
      for (const std::uint64_t v : r.variables) out << ' ' << v;
    }
    return out.str();
  }

  // Has to stay declared before model: members are initialised in declaration order, and the
  // constructor passes params to model.
  NlpParameters params;
  FactoredModel model;
  std::uint64_t n = 0;
  std::vector<RecordedRow> recorded;
};

TEST(RelaxationModelViews, MeasuresMatchARecountOnRandomModels) {
  using Kind = RecordedRow::Kind;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    RandomModel random(seed);
    const FactoredModel& model = random.model;
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << random.describe());
    std::uint64_t rows = 0, relations = 0, bilinears = 0, equalities = 0, terms = 0, work = 0;
    bool nonlinear = false;
    for (const RecordedRow& r : random.recorded) {
      ++rows;
      relations += r.kind == Kind::Relation;
      bilinears += r.bilinear;
      // Each relation counts as one equality row, whatever its kind, including min and max.
      equalities += r.kind == Kind::LinearEq || r.kind == Kind::QuadraticEq || r.kind == Kind::Relation;
      terms += r.variables.size();
      work += r.size * r.size;
      nonlinear = nonlinear || (r.kind != Kind::LinearEq && r.kind != Kind::LinearIneq);
    }
    const std::uint64_t start = seed;  // each measure adds into its accumulator
    std::uint64_t got = start;
    model.countConstraints(got);
    EXPECT_EQ(got, start + rows);
    got = start;
    EXPECT_EQ(model.countConstraintsByKind(got), bilinears);
    EXPECT_EQ(got, start + relations);
    got = start;
    model.countEqualityRows(got);
    EXPECT_EQ(got, start + equalities);
    got = start;
    model.countConstraintTerms(got);
    EXPECT_EQ(got, start + terms);
    got = start;
    model.propagationWorkEstimate(got);
    EXPECT_EQ(got, start + work);
    EXPECT_EQ(model.isLinear(), !nonlinear);
    for (std::uint64_t v = 0; v < random.n; ++v) {
      std::uint64_t inRows = 0, inRelations = 0;
      for (const RecordedRow& r : random.recorded) {
        // A row counts once per variable however often the variable occurs in it, and the result
        // of a relation counts like an operand.
        if (r.variables.count(v) == 0) continue;
        (r.kind == Kind::Relation ? inRelations : inRows) += 1;
      }
      EXPECT_EQ(model.constraintDegree(v), inRows) << "x" << v;
      EXPECT_EQ(model.degree(v), inRows + inRelations) << "x" << v;
    }
    // Stops at the first failing seed, so its description isn't buried under the failures of later
    // ones.
    if (::testing::Test::HasFailure()) return;
  }
}

struct FixedIntervalCase {
  double lower;
  double upper;
  bool fixed;
};

TEST(RelaxationModelViews, FixedIntervalToleranceGrowsWithTheMagnitude) {
  // The tolerance is 1e-9 times the magnitude, with a floor for values near zero. A width of 1e-8
  // is too wide at 5, where 5e-9 is allowed, yet the wider 1e-7 passes at 1000, where 1e-6 is
  // allowed. Around zero the floor gives 2.23e-16, so [-1e-8, 1e-8] is not fixed but [-1e-17,
  // 1e-17] is.
  const FixedIntervalCase cases[] = {
      {0.0, 1e-17, true},                // both ends below 2.23e-16
      {5.0, 5.0 + 1e-8, false},          // tolerance 5e-9
      {5.0, 5.0 + 4e-9, true},
      {1000.0, 1000.0 + 1e-7, true},     // tolerance 1e-6
      {1000.0, 1000.0 + 2e-6, false},
      {-1e-8, 1e-8, false},              // tolerance 1e-9 * max(2.23e-7, 1e-8)
      {-1e-17, 1e-17, true},
  };
  for (const FixedIntervalCase& c : cases) {
    EXPECT_EQ(isFixedInterval(c.lower, c.upper), c.fixed) << "[" << c.lower << ", " << c.upper << "]";
  }
}

}  // namespace relaxation_model_views_test
}  // namespace vorlan
