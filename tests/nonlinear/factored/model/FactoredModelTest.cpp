/*
 * Builds small models through FactoredModel's add methods and compares what the model stored,
 * counted and announced with hand-computed results. Rows and relations pass through listeners,
 * which turn notifications into text lines in a shared log, so that content and order are checked
 * together. The model size is read before and after an addition, because the growth depends on
 * which form of the call was used. Later tests run the passes over finished models: integrality
 * and sign inference, normalization, completion of defined values, statistics and the reset of the
 * search structures. Models, parameters and listeners are locals of a test, linked by plain
 * pointers, so nothing is shared between tests.
 */
#include "nonlinear/factored/model/FactoredModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModelListener.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"
#include "nonlinear/minlp/search/SearchWorkspace.h"

namespace vorlan::FactoredModelTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "c [v:a v:a ...]": the constant and the terms in order.
std::string describe(const SparseLinearFunction& f) {
  // The stream keeps its default of six significant digits, and the expected texts rely on it: a
  // coefficient 1.2546432174537438e-12 prints as 1.25464e-12, and a constant of 1 - 1e-10 prints
  // as 1.
  std::ostringstream out;
  out << f.constant << " [";
  // Indices and coefficients are parallel vectors; the loop runs over the indices and expects a
  // coefficient at the same position.
  for (std::size_t i = 0; i < f.indices.size(); ++i) out << (i == 0 ? "" : " ") << f.indices[i] << ':' << f.coefficients[i];
  out << ']';
  return out.str();
}

// Logs every notification as "eq <row text> @<index>" / "ineq ...", and
// checks that the row handed over is the last of its vector.
class RowLog final : public FactoredModelListener {
public:
  // Only the addresses of the model and the log are kept, so both must outlive the listener. The
  // tag tells apart several listeners that write to one log.
  RowLog(const FactoredModel& model, std::vector<std::string>& log, std::string tag)
      : model_(&model), log_(&log), tag_(std::move(tag)) {}
  void onLinearEq(const SparseLinearEq& row) override {
    // Addresses are compared, not contents: the model must append the row first and then pass a
    // reference to the stored element. A notification sent before the append, or one with a
    // temporary copy, fails here.
    EXPECT_EQ(&row, &model_->linearEqs.back());
    log_->push_back(tag_ + " eq " + describe(row));
  }
  void onLinearIneq(const SparseLinearIneq& row) override {
    EXPECT_EQ(&row, &model_->linearIneqs.back());
    // The suffix makes the objective-bound flag part of the logged text, so a row that loses the
    // flag on its way shows up as a different line.
    log_->push_back(tag_ + " ineq " + describe(row) + (row.isObjectiveBound ? " (bound)" : ""));
  }

private:
  const FactoredModel* model_;
  std::vector<std::string>* log_;
  std::string tag_;
};

// A dual callback with a fixed cutoff. Without a log it ignores lower bounds, which suits tests
// that need nothing but an address or a value.
class Cutoff final : public FactoredModel::DualCallback {
public:
  Cutoff(double value, std::vector<std::string>* log = nullptr, std::string tag = "")
      : value_(value), log_(log), tag_(std::move(tag)) {}
  double objectiveCutoff() override { return value_; }
  void onObjectiveLowerBound(double bound) override {
    // std::to_string prints six decimals, so a bound of 2 is logged as "2.000000".
    if (log_ != nullptr) log_->push_back(tag_ + " " + std::to_string(bound));
  }

private:
  double value_;
  std::vector<std::string>* log_;
  std::string tag_;
};

// The tests use objects of this class for their addresses, to see which entries of the callback
// list a removal takes out.
class Incumbent final : public FactoredModel::PrimalCallback {
public:
  double bestPrimalValue() override { return kInf; }
};

LinearExpression expressionOf(std::vector<LinearExpression::Term> terms, double constant) {
  LinearExpression e;
  e.terms = std::move(terms);
  e.constant = constant;
  return e;
}

std::vector<std::uint64_t> indicesOf(const SparseLinearFunction& f) { return f.indices; }

// The domain starts unbounded and consistent, and the eigenvalue interval of the objective is the
// whole line as long as eigenvaluesKnown is false.
TEST(FactoredModelTest, NewModelIsEmptyAndOwnsItsSearchStructures) {
  NlpParameters parameters;
  // A recognizable tolerance, found again in domain.customTolerance below, which shows that the
  // domain takes its value from the parameters.
  parameters.epsilonFeas = 3e-6;
  FactoredModel model(parameters);
  // The model points at the caller's parameters object and does not copy it, so that object has to
  // live as long as the model.
  EXPECT_EQ(model.parameters, &parameters);
  EXPECT_EQ(model.nbVariables, 0u);
  EXPECT_EQ(model.size, 0u);
  EXPECT_EQ(model.nbContinuous, 0);
  EXPECT_EQ(model.nbGeneralIntegers, 0u);
  EXPECT_EQ(model.nbBinaries, 0u);
  EXPECT_TRUE(model.keepQuadratic);
  EXPECT_FALSE(model.integralObjective);
  EXPECT_EQ(model.domain.objectiveLowerBound, -kInf);
  EXPECT_EQ(model.domain.objectiveUpperBound, kInf);
  EXPECT_TRUE(model.domain.consistent);
  EXPECT_FALSE(model.domain.useCustomTolerance);
  EXPECT_FALSE(model.domain.forceUpdates);
  EXPECT_EQ(model.domain.minRelativeChange, 1e-9);
  EXPECT_EQ(model.domain.customTolerance, 3e-6);
  EXPECT_EQ(model.domain.callbacks.size(), 0u);
  EXPECT_EQ(model.objective.nbLinear, 0u);
  EXPECT_EQ(model.objective.nbQuadratic, 0u);
  EXPECT_EQ(model.objective.minEigenvalue, -kInf);
  EXPECT_EQ(model.objective.maxEigenvalue, kInf);
  EXPECT_FALSE(model.objective.eigenvaluesKnown);
  ASSERT_NE(model.fbbt, nullptr);
  ASSERT_NE(model.probing, nullptr);
  ASSERT_NE(model.directionTracker, nullptr);
  ASSERT_NE(model.searchWorkspace, nullptr);
  // Identity is what counts here: the bound tightening structure refers back to this very model,
  // and the workspace to the model's own tightening structure.
  EXPECT_EQ(&model.fbbt->model(), &model);
  EXPECT_EQ(&model.searchWorkspace->fbbt(), model.fbbt.get());
  EXPECT_TRUE(model.probing->startConsistent);
  EXPECT_EQ(model.binaryRowIndex, nullptr);
  EXPECT_EQ(model.implicationTable, nullptr);
  // With no dual callback registered, the minimum over the cutoffs is +infinity, which leaves an
  // upper bound unchanged when it is passed on.
  EXPECT_EQ(model.minTrackedValue(), kInf);
}

TEST(FactoredModelTest, VariablesGrowEveryPerVariableVector) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  // Each add method returns the index of the new variable, counted from 0 over both kinds, and
  // raises nbVariables and size by one.
  EXPECT_EQ(model.addIntVariable(0, 1), 0u);
  EXPECT_EQ(model.addFloatVariable(-2.5, 4), 1u);
  EXPECT_EQ(model.addIntVariable(-3, 8), 2u);
  EXPECT_EQ(model.nbVariables, 3u);
  EXPECT_EQ(model.size, 3u);
  EXPECT_EQ(model.domain.integer, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(model.domain.nonzero, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(model.impliedInteger, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(model.domain.lowerBounds, (std::vector<double>{0, -2.5, -3}));
  EXPECT_EQ(model.domain.upperBounds, (std::vector<double>{1, 4, 8}));
  ASSERT_EQ(model.originNodes.size(), 3u);
  for (std::int64_t node : model.originNodes) {
    // The mark for a missing origin node is 2^32 - 1 held in a signed 64-bit integer. It stays
    // positive there, so a comparison with -1 does not find it.
    EXPECT_EQ(node, 4294967295);
    EXPECT_NE(node, -1);
  }
  // The kind counts wait for countVariableKinds.
  EXPECT_EQ(model.nbBinaries, 0u);
  // The integer variable on [0, 1] counts as binary, the one on [-3, 8] as general, and the float
  // one as continuous. Until this call the counters stay at 0, even though the variables exist.
  model.countVariableKinds();
  EXPECT_EQ(model.nbBinaries, 1u);
  EXPECT_EQ(model.nbGeneralIntegers, 1u);
  EXPECT_EQ(model.nbContinuous, 1);
}

TEST(FactoredModelTest, AppendedBoundsAreClampedBySquaredMaxBound) {
  struct Row {
    double maxBound, lo, hi, expectedLo, expectedHi;
  };
  // The product is computed rather than written as one literal, because the checks compare exactly
  // and a rounded product need not equal the nearest double to 1e64.
  const double M = 1e32 * 1e32;  // the default bound squared
  // With a maximum of 10 the limit is 10 * 10 = 100, so -1000 becomes -100 while 50 stays. A NaN
  // bound passes through the clamp as NaN and leaves the other bound alone; a NaN maximum turns
  // both bounds into NaN.
  const Row rows[] = {
      {1e32, -1e70, 1e70, -M, M}, {1e32, kNaN, 1, kNaN, 1},       {1e32, -kInf, kInf, -M, M},
      {10, -1000, 50, -100, 50},        {kNaN, -1, 1, kNaN, kNaN},      {1e32, -3, kNaN, -3, kNaN},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "M " << r.maxBound << " [" << r.lo << ", " << r.hi << "]");
    NlpParameters parameters;
    parameters.factoredMaxBound = r.maxBound;
    FactoredModel model(parameters);
    model.appendBounds(r.lo, r.hi);
    ASSERT_EQ(model.domain.lowerBounds.size(), 1u);
    // NaN equals nothing, itself included, so the expected NaN cases need std::isnan in place of
    // EXPECT_EQ.
    if (std::isnan(r.expectedLo)) {
      EXPECT_TRUE(std::isnan(model.domain.lowerBounds[0]));
    } else {
      EXPECT_EQ(model.domain.lowerBounds[0], r.expectedLo);
    }
    if (std::isnan(r.expectedHi)) {
      EXPECT_TRUE(std::isnan(model.domain.upperBounds[0]));
    } else {
      EXPECT_EQ(model.domain.upperBounds[0], r.expectedHi);
    }
  }
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addFloatVariable(-0.0, 1);
  // -0.0 == 0.0 holds, so a plain comparison could not see the difference. The sign bit shows that
  // a negative zero is stored as positive zero.
  EXPECT_FALSE(std::signbit(model.domain.lowerBounds[0]));
}

// Two thresholds are at work: coefficients and constants below 1e-10 in magnitude are negligible,
// and a row without terms is dropped when its constant is within 1e-6 for an equality, or at most
// 0 for an inequality.
TEST(FactoredModelTest, ExpressionRowsDropNegligibleTermsAndTrivialRows) {
  struct Row {
    const char* name;
    bool equality;
    std::vector<LinearExpression::Term> terms;
    double constant;
    bool appended;
    // Left empty in the NaN cases, where the text is not compared.
    std::string text;  // the row as printed
    std::uint64_t sizeAdded;
  };
  // The constant is zeroed before the dropped terms add their minimum. In "negligible term and
  // constant" 5e-11 becomes 0 and then 1e-11 * -10 gives -1e-10; in the other order 5e-11 - 1e-10
  // = -5e-11 would vanish. In "all terms negligible" the constant is 1e-8 - 1e-11, well within
  // 1e-6, so the row goes. NaN fails every "is small" comparison, hence it is kept.
  const Row rows[] = {
      {"empty equality within tolerance", true, {}, 1e-7, false, "", 0},
      {"empty equality beyond tolerance", true, {}, 1e-5, true, "1e-05 []", 0},
      {"empty inequality at 0", false, {}, 0.0, false, "", 0},
      {"empty inequality above 0", false, {}, 1e-9, true, "1e-09 []", 0},
      {"empty inequality with a negligible constant", false, {}, 1e-12, false, "", 0},
      {"empty inequality below 0", false, {}, -3.0, false, "", 0},
      // The negligible constant goes; the term keeps its smallest value,
      // 1e-11 * -10, in the constant.
      {"negligible term and constant", true, {{3, 1e-11}, {4, 2.0}}, 5e-11, true, "-1e-10 [4:2]", 1},
      {"negligible term of an inequality", false, {{3, -1e-11}, {4, 2.0}}, 1.0, true, "1 [4:2]", 1},
      {"coefficient equal to the threshold stays", false, {{1, 1e-10}}, 0.0, true, "0 [1:1e-10]", 1},
      {"order kept, no merge", true, {{4, 1.0}, {2, -3.0}, {4, 1.0}}, 1.0, true, "1 [4:1 2:-3 4:1]", 3},
      {"all terms negligible leaves a trivial row", true, {{0, 1e-12}}, 1e-8, false, "", 0},
      {"NaN constant is never dropped", true, {}, kNaN, true, "", 0},
      {"NaN constant of an inequality stays", false, {}, kNaN, true, "", 0},
      {"NaN coefficient stays", false, {{2, kNaN}}, -1.0, true, "", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NlpParameters parameters;
    FactoredModel model(parameters);
    // The range [-10, 10] enters the expected constants, since a dropped term leaves its smallest
    // value over this range behind.
    for (int i = 0; i < 5; ++i) model.addFloatVariable(-10, 10);
    std::vector<std::string> log;
    RowLog listener(model, log, "L");
    model.listeners.push_back(&listener);
    // Taken after the variables were added, because they count in the size as well.
    const std::uint64_t sizeBefore = model.size;
    if (r.equality) {
      model.addLinearEq(expressionOf(r.terms, r.constant));
    } else {
      model.addLinearIneq(expressionOf(r.terms, r.constant));
    }
    const std::size_t count = r.equality ? model.linearEqs.size() : model.linearIneqs.size();
    EXPECT_EQ(count, r.appended ? 1u : 0u);
    // A dropped row must not be announced either: the log has one entry exactly when a row was
    // stored.
    EXPECT_EQ(log.size(), r.appended ? 1u : 0u);
    EXPECT_EQ(model.size - sizeBefore, r.sizeAdded);
    if (r.appended && !std::string(r.text).empty()) {
      const std::string text = r.equality ? describe(model.linearEqs[0]) : describe(model.linearIneqs[0]);
      EXPECT_EQ(text, r.text);
    }
    if (!r.equality && r.appended) {
      EXPECT_FALSE(model.linearIneqs[0].isObjectiveBound);
    }
    // Outside an extraction an equality cannot keep what its dropped terms
    // varied: the model is marked restricted, so that none of its bounds
    // is claimed; an inequality holds every point the full row does.
    const bool varied = std::any_of(r.terms.begin(), r.terms.end(),
                                    [](const LinearExpression::Term& t) { return std::fabs(t.coefficient) < 1e-10; });
    // The flag does not depend on the row being stored. The equality with the lone term 1e-12 is
    // dropped as trivial and still marks the model. A NaN coefficient does not count as varied, as
    // its comparison with 1e-10 is false.
    EXPECT_EQ(model.restricted, r.equality && varied);
  }
}

// An equality whose dropped terms vary: the extraction keeps their range as
// a new variable, so that the row holds exactly the points the full row
// holds (the varying part of 5.13e-19 x over x in [220474166326,
// 220474166329] beside a boolean: the value 1.131e-7 stays in the constant).
TEST(FactoredModelTest, AnExtractedEqualityKeepsItsDroppedTermsRange) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  // The lower bound of x times its coefficient is the part that goes into the row's constant; the
  // upper bound gives the width of the range variable.
  const std::uint64_t x = model.addIntVariable(220474166326.0, 220474166329.0);
  const std::uint64_t b = model.addIntVariable(0.0, 1.0);
  const std::uint64_t y = model.addFloatVariable(-1.0, 1.0);
  const double a = 1.0 / 1.94935175683413e18;
  // Has to be set before the row is added. With the flag at its default, an equality that loses a
  // varying term marks the model as restricted instead.
  model.rangeVariablesForDroppedTerms = true;
  model.addLinearEq(expressionOf({{x, a}, {b, -1.0}, {y, -1.0}}, 0.0));
  ASSERT_EQ(model.linearEqs.size(), 1u);
  const SparseLinearEq& row = model.linearEqs[0];
  ASSERT_EQ(row.indices.size(), 3u);
  // An exact comparison: the constant is the product at the lower bound of x, computed in one
  // multiplication just as here.
  EXPECT_EQ(row.constant, a * 220474166326.0);
  const std::uint64_t range = row.indices[2];
  // Indices 0 to 2 belong to x, b and y, so the range variable is the fourth one. Its term comes
  // last, after the two kept terms.
  EXPECT_EQ(range, 3u);
  EXPECT_EQ(row.coefficients[2], 1.0);
  EXPECT_EQ(model.domain.lowerBounds[range], 0.0);
  // The width is about 3 * 5.13e-19 = 1.5e-18. The upper bound may be rounded outward but not
  // inward, or points of the full row would be lost; the limit 1e-17 keeps it from growing loose.
  EXPECT_GE(model.domain.upperBounds[range], a * 220474166329.0 - a * 220474166326.0);
  EXPECT_LT(model.domain.upperBounds[range], 1e-17);
  EXPECT_FALSE(model.restricted);
  // Every value of the full row is one of the row with its range variable.
  for (double xv = 220474166326.0; xv <= 220474166329.0; xv += 1.0) {
    // What the dropped term adds beyond the constant at this x; the range variable must be able to
    // take this value.
    const double varying = a * xv - row.constant;
    EXPECT_GE(varying, model.domain.lowerBounds[range]) << "x = " << xv;
    EXPECT_LE(varying, model.domain.upperBounds[range]) << "x = " << xv;
  }
}

// A coefficient below the threshold stays where its variable's range makes
// the term reach the feasibility tolerance: a product near 5.4e14 divided
// by 7.97e11 is worth 680, not nothing; on a variable within [-10, 10] it
// goes, and so does a quadratic term whose two variables keep it small.
TEST(FactoredModelTest, ASmallCoefficientOnALargeVariableStays) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t q = model.addFloatVariable(0.0, 681.0);
  const std::uint64_t p = model.addIntVariable(0.0, 542642863934574.0);
  const std::uint64_t x = model.addFloatVariable(-10.0, 10.0);
  // The term on p reaches 1.2546e-12 * 5.426e14, about 680.8, and is kept. The term on x reaches
  // at most 1e-12 * 10 = 1e-11, so it goes and leaves its minimum, -1e-11, as the constant.
  model.addLinearEq(expressionOf({{q, -1.0}, {p, 1.2546432174537438e-12}, {x, 1e-12}}, 0.0));
  ASSERT_EQ(model.linearEqs.size(), 1u);
  EXPECT_EQ(describe(model.linearEqs[0]), "-1e-11 [0:-1 1:1.25464e-12]");
  QuadraticExpression e;
  e.addTerm(q, -1.0);
  // Here the ranges of both variables count: p * x with this coefficient reaches about 6808,
  // whereas 1e-12 * x * x stays within 1e-10 and is dropped.
  e.addQuadraticTerm(1.2546432174537438e-12, p, x);
  e.addQuadraticTerm(1e-12, x, x);
  model.addQuadraticEq(e);
  ASSERT_EQ(model.quadraticEqs.size(), 1u);
  EXPECT_EQ(model.quadraticEqs[0].nbQuadratic, 1u);
}

// Random expressions with coefficients around the negligible threshold:
// the model keeps a row exactly when a term survives or the constant fails
// the trivial-row test, the kept row takes the linear or quadratic form by
// what survives, and it evaluates like the expression without its
// negligible parts.
TEST(FactoredModelTest, RandomExpressionRowsMatchTheirFilteredForms) {
  // A constant seed, so a failing round can be run again with the same draws.
  std::mt19937_64 rng(4010101);
  // The values sit on and around the limits: 1e-10 is exactly the negligible threshold and stays,
  // while 1e-6 and 2e-6 lie on and beyond the tolerance for an equality without terms.
  const double magnitudes[] = {0.0, 1e-12, 1e-10, 5e-10, 1e-7, 1e-6, 2e-6, 0.5, 3.0};
  std::uniform_int_distribution<int> pickMagnitude(0, 8);
  std::uniform_int_distribution<std::uint64_t> pickVariable(0, 3);
  const auto draw = [&] { return (rng() % 2 == 0 ? -1.0 : 1.0) * magnitudes[pickMagnitude(rng)]; };
  for (int round = 0; round < 400; ++round) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    for (int v = 0; v < 4; ++v) model.addFloatVariable(-2, 2);
    QuadraticExpression e;
    const int linear = static_cast<int>(rng() % 3);
    const int quadratic = static_cast<int>(rng() % 2);
    for (int t = 0; t < linear; ++t) e.addTerm(pickVariable(rng), draw());
    for (int t = 0; t < quadratic; ++t) e.addQuadraticTerm(draw(), pickVariable(rng), pickVariable(rng));
    e.constant = draw();
    const bool equality = rng() % 2 == 0;
    std::ostringstream text;
    // Seventeen significant digits identify a double uniquely, so the trace of a failed round
    // allows the expression to be rebuilt exactly.
    text.precision(17);
    text << (equality ? "eq " : "ineq ") << e.constant;
    for (const auto& t : e.linearTerms) text << " + " << t.coefficient << " x" << t.variable;
    for (const auto& q : e.quadraticTerms) text << " + " << q.coefficient << " x" << q.i << " x" << q.j;
    SCOPED_TRACE(text.str());

    // A dropped term keeps its smallest value over the box [-2, 2]: -2 |a|
    // for a linear one, -4 |q| for a quadratic one.
    QuadraticExpression kept;
    // The reference filter keeps the order of steps: first the constant is zeroed if negligible,
    // then the dropped terms shift it. A shift of -2e-12 from a coefficient 1e-12 therefore
    // remains in the constant.
    kept.constant = std::fabs(e.constant) < 1e-10 ? 0.0 : e.constant;
    for (const auto& t : e.linearTerms) {
      if (std::fabs(t.coefficient) >= 1e-10) {
        kept.linearTerms.push_back(t);
      } else {
        kept.constant += -2.0 * std::fabs(t.coefficient);
      }
    }
    for (const auto& q : e.quadraticTerms) {
      if (std::fabs(q.coefficient) >= 1e-10) {
        kept.quadraticTerms.push_back(q);
      } else {
        // The same value is taken when both factors are one variable: the square is bounded like a
        // product of two independent factors, so -4 |q| is used although x * x itself is never
        // negative.
        kept.constant += -4.0 * std::fabs(q.coefficient);
      }
    }
    // A row is dropped only if no term survived. The equality test is two-sided with 1e-6, the
    // inequality test is one-sided at exactly 0, so a constant of 1e-10 keeps an empty inequality.
    const bool trivial = kept.termCount() == 0 &&
                         (equality ? std::fabs(kept.constant) <= 1e-6 : kept.constant <= 0.0);
    const bool quadraticForm = !kept.quadraticTerms.empty();
    const std::uint64_t sizeBefore = model.size;
    if (equality) {
      model.addQuadraticEq(e);
    } else {
      model.addQuadraticIneq(e, false);
    }
    std::uint64_t rows = 0;
    // countConstraints adds to its argument, so the counter has to start at 0.
    model.countConstraints(rows);
    ASSERT_EQ(rows, trivial ? 0u : 1u);
    EXPECT_EQ(model.size - sizeBefore, trivial ? 0u : kept.termCount());
    // A trivial row was not stored, so there is no element 0 to evaluate below.
    if (trivial) continue;
    const std::size_t quadraticRows = model.quadraticEqs.size() + model.quadraticIneqs.size();
    ASSERT_EQ(quadraticRows, quadraticForm ? 1u : 0u);
    for (int p = 0; p < 5; ++p) {
      std::vector<double> x(4);
      for (double& xi : x) xi = std::uniform_real_distribution<double>(-2, 2)(rng);
      const double expected = kept.evaluate(x);
      double got = 0.0;
      // Equality and quadraticForm select exactly one of the four vectors. The model is new in
      // each round and holds a single row, so that row is element 0.
      if (equality && quadraticForm) got = model.quadraticEqs[0].evaluate(x);
      if (!equality && quadraticForm) got = model.quadraticIneqs[0].evaluate(x);
      if (equality && !quadraticForm) got = model.linearEqs[0].evaluate(x);
      if (!equality && !quadraticForm) got = model.linearIneqs[0].evaluate(x);
      // The tolerance is relative because the stored row may sum its terms in another order than
      // the reference does.
      EXPECT_NEAR(got, expected, 1e-12 * (1.0 + std::fabs(expected))) << "at x0 = " << x[0];
    }
  }
}

// On [0, 1] the smallest value of 1e-11 * x is 0, so dropping the term shifts nothing and the
// constant, zeroed from 5e-11, stays exactly 0. The same row over [-10, 10] ends with -1e-10.
TEST(FactoredModelTest, NegligibleTermLeavesTheScaledVariable) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int i = 0; i < 5; ++i) model.addFloatVariable(0, 1);
  model.addLinearEq(expressionOf({{3, 1e-11}, {4, 2.0}}, 5e-11));
  ASSERT_EQ(model.linearEqs.size(), 1u);
  const SparseLinearEq& row = model.linearEqs[0];
  EXPECT_EQ(row.nbTerms, 1u);
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{2.0}));
  EXPECT_EQ(row.constant, 0.0);
}

TEST(FactoredModelTest, ShortFormsSortTheirTermsWithoutMergingAndNotify) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int i = 0; i < 6; ++i) model.addFloatVariable(-1, 1);
  std::vector<std::string> log;
  RowLog first(model, log, "A");
  RowLog second(model, log, "B");
  // Two listeners on one log: the entries must arrive in the order in which the listeners are
  // registered.
  model.listeners = {&first, &second};
  struct Step {
    const char* name;
    std::uint64_t sizeAdded;
    std::string text;
  };
  std::uint64_t size = model.size;
  // Checks the single addition made since the previous call, then moves the size baseline and
  // empties the log for the next one. An add call without its own check would make the following
  // check fail on both counts.
  const auto check = [&](const Step& s) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(model.size - size, s.sizeAdded);
    size = model.size;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "A " + s.text);
    EXPECT_EQ(log[1], "B " + s.text);
    log.clear();
  };
  // Arguments come as coefficient and variable pairs followed by the constant: this is x5 + 2 x3 -
  // 4 = 0, stored sorted by variable as 3:2 5:1.
  model.addLinearEq2(1, 5, 2, 3, -4);
  check({"two-term equality", 2, "eq -4 [3:2 5:1]"});
  // Both terms use variable 4 and would cancel if merged. They stay as two terms in the order
  // given and both count in the size.
  model.addLinearIneq2(-1, 4, 1, 4, 0.5);
  check({"two-term inequality on one variable", 2, "ineq 0.5 [4:-1 4:1]"});
  model.addLinearEq3(1, 2, 3, 0, -1, 1, 0);
  check({"three-term equality", 3, "eq 0 [0:3 1:-1 2:1]"});
  // This form and the function form below leave the size unchanged, so the running size is not the
  // sum of the stored terms. addConstraintSizes measures the rows afresh.
  model.addLinearIneq3(1, 5, 1, 4, 1, 3, -1);
  check({"three-term inequality adds no size", 0, "ineq -1 [3:1 4:1 5:1]"});
  // The vector form takes the constant first, then the coefficients, then the indices;
  // coefficients move along with their variables when the terms are sorted.
  model.addLinearEq(2.0, {1.0, -1.0, 4.0}, {3, 0, 1});
  check({"vector form", 3, "eq 2 [0:-1 1:4 3:1]"});
  SparseLinearFunction f;
  f.addTerm(2, 1.5);
  f.constant = -1.0;
  model.addLinearIneq(f);
  check({"function form adds no size", 0, "ineq -1 [2:1.5]"});
  EXPECT_EQ(model.linearEqs.size(), 3u);
  EXPECT_EQ(model.linearIneqs.size(), 3u);
  EXPECT_EQ(indicesOf(model.linearIneqs[1]), (std::vector<std::uint64_t>{3, 4, 5}));
  for (const SparseLinearIneq& row : model.linearIneqs) EXPECT_FALSE(row.isObjectiveBound);
  // Listeners are looked up at each addition, so after clearing the list a new row is stored
  // without a log entry.
  model.listeners.clear();
  model.addLinearEq2(1, 0, 1, 1, 0);
  EXPECT_TRUE(log.empty());
}

TEST(FactoredModelTest, QuadraticExpressionWithoutQuadraticTermsBecomesALinearRow) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int i = 0; i < 3; ++i) model.addFloatVariable(-1, 1);
  std::vector<std::string> log;
  RowLog listener(model, log, "L");
  model.listeners.push_back(&listener);
  QuadraticExpression e;
  e.addTerm(1, 2.0);
  e.addQuadraticTerm(1e-12, 0, 2);  // negligible
  e.constant = -3.0;
  // The objective-bound flag has to survive the change from a quadratic to a linear row; the
  // "(bound)" suffix in the log shows it.
  model.addQuadraticIneq(e, true);
  model.addQuadraticEq(e);
  QuadraticExpression trivial;
  trivial.addQuadraticTerm(5e-11, 1, 1);
  trivial.constant = -1.0;
  model.addQuadraticIneq(trivial, false);  // nothing is left: -1 <= 0 holds
  EXPECT_TRUE(model.quadraticEqs.empty());
  EXPECT_TRUE(model.quadraticIneqs.empty());
  ASSERT_EQ(model.linearIneqs.size(), 1u);
  ASSERT_EQ(model.linearEqs.size(), 1u);
  EXPECT_TRUE(model.linearIneqs[0].isObjectiveBound);
  EXPECT_EQ(log, (std::vector<std::string>{"L ineq -3 [1:2] (bound)", "L eq -3 [1:2]"}));
  // Three variables plus one surviving term in each of the two stored rows; the trivial inequality
  // adds nothing.
  EXPECT_EQ(model.size, 3u + 2u);
}

// RowLog overrides the two linear notifications, so the empty log shows that a row which keeps its
// quadratic term is not announced as a linear one.
TEST(FactoredModelTest, QuadraticRowsAreAppendedSilently) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int i = 0; i < 3; ++i) model.addFloatVariable(-1, 1);
  std::vector<std::string> log;
  RowLog listener(model, log, "L");
  model.listeners.push_back(&listener);
  QuadraticExpression e;
  e.addTerm(0, 1.0);
  e.addTerm(2, 1e-11);  // negligible
  e.addQuadraticTerm(2.0, 1, 2);
  e.constant = -1.0;
  model.addQuadraticEq(e);
  model.addQuadraticIneq(e, true);
  // A ready-made function is appended directly, and without a flag argument the row is not an
  // objective bound.
  SparseQuadraticFunction f(e);
  model.addQuadraticIneq(f);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(model.quadraticEqs.size(), 1u);
  ASSERT_EQ(model.quadraticIneqs.size(), 2u);
  EXPECT_TRUE(model.quadraticIneqs[0].isObjectiveBound);
  EXPECT_FALSE(model.quadraticIneqs[1].isObjectiveBound);
  EXPECT_EQ(model.quadraticEqs[0].nbLinear, 1u);
  EXPECT_EQ(model.quadraticEqs[0].nbQuadratic, 1u);
  // The two rows built from the expression count one linear and one quadratic term each, after the
  // 1e-11 term was dropped.
  EXPECT_EQ(model.size, 3u + 2u + 2u);  // the function form adds nothing
  const std::vector<double> x{0.5, -0.25, 0.75};
  // The dropped term keeps its smallest value, 1e-11 * -1, in the constant.
  EXPECT_DOUBLE_EQ(model.quadraticEqs[0].evaluate(x), 0.5 + 2.0 * -0.25 * 0.75 - 1.0 - 1e-11);
}

// The upper bound only ever goes down, and the lower bound is pulled along when it would end up
// above it.
TEST(FactoredModelTest, ObjectiveUpperBoundKeepsTheLowerBoundBelow) {
  struct Row {
    bool integral;
    double lower, upper, x, expectedLower, expectedUpper;
  };
  // With an integral objective 7.2 is rounded down to 7 and the lower bound 9 follows to 7; -0.5
  // becomes -1. Rounding down allows for a small error, so 6.99999999 gives 7 and not 6. The value
  // 8 above an upper bound of 5 changes nothing. NaN is not filtered out and ends up in both
  // bounds.
  const Row rows[] = {
      {true, 9, kInf, 7.2, 7, 7},         {false, 9, kInf, 7.2, 7.2, 7.2},   {true, -kInf, kInf, 6.99999999, -kInf, 7},
      {false, 1, 5, 8, 1, 5},             {false, 1, 5, kNaN, kNaN, kNaN},   {true, 0, 10, -0.5, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "integral " << r.integral << " [" << r.lower << ", " << r.upper << "] x "
                                    << r.x);
    NlpParameters parameters;
    FactoredModel model(parameters);
    // The flag and both bounds are set first, because setObjectiveUpperBound works from their
    // current values.
    model.integralObjective = r.integral;
    model.domain.objectiveLowerBound = r.lower;
    model.domain.objectiveUpperBound = r.upper;
    model.setObjectiveUpperBound(r.x);
    if (std::isnan(r.expectedUpper)) {
      EXPECT_TRUE(std::isnan(model.domain.objectiveUpperBound));
      EXPECT_TRUE(std::isnan(model.domain.objectiveLowerBound));
    } else {
      EXPECT_EQ(model.domain.objectiveUpperBound, r.expectedUpper);
      EXPECT_EQ(model.domain.objectiveLowerBound, r.expectedLower);
    }
  }
}

TEST(FactoredModelTest, DualCallbacksGiveTheCutoffAndReceiveLowerBounds) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  std::vector<std::string> log;
  Cutoff a(12.0, &log, "a"), b(4.5, &log, "b"), c(8.0, &log, "c");
  // b is listed twice on purpose: the minimum is unaffected, min(12, 4.5, 8, 4.5) = 4.5, but b is
  // notified twice, in list order.
  model.dualCallbacks = {&a, &b, &c, &b};
  EXPECT_EQ(model.minTrackedValue(), 4.5);
  model.notifyObjectiveLowerBound(2.0);
  EXPECT_EQ(log, (std::vector<std::string>{"a 2.000000", "b 2.000000", "c 2.000000", "b 2.000000"}));
  // Removal takes out both entries of b and keeps the order of the rest. Removing a callback that
  // is not registered, as below, changes nothing.
  model.removeDualCallback(&b);
  EXPECT_EQ(model.dualCallbacks, (std::vector<FactoredModel::DualCallback*>{&a, &c}));
  Cutoff absent(0.0);
  model.removeDualCallback(&absent);
  EXPECT_EQ(model.dualCallbacks.size(), 2u);
  EXPECT_EQ(model.minTrackedValue(), 8.0);
  // The smallest cutoff serves as the objective's upper bound; 8 replaces +infinity.
  model.setObjectiveUpperBound(model.minTrackedValue());
  EXPECT_EQ(model.domain.objectiveUpperBound, 8.0);

  Incumbent p, q;
  model.primalCallbacks = {&p, &q, &p};
  // p stands first and last in the list and both entries go; a second removal finds nothing and
  // leaves q in place.
  model.removePrimalCallback(&p);
  EXPECT_EQ(model.primalCallbacks, (std::vector<FactoredModel::PrimalCallback*>{&q}));
  model.removePrimalCallback(&p);
  EXPECT_EQ(model.primalCallbacks.size(), 1u);
}

TEST(FactoredModelTest, SizeMeasuresAndCountsVisitEveryRow) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int i = 0; i < 6; ++i) model.addIntVariable(0, 3);
  model.addLinearEq2(1, 0, 1, 1, -2);
  model.addLinearEq(expressionOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, -1));
  model.addLinearIneq3(1, 0, 1, 4, 1, 5, -1);
  QuadraticExpression e;
  e.addTerm(0, 1.0);
  e.addQuadraticTerm(1.0, 1, 2);
  e.addQuadraticTerm(1.0, 2, 3);
  model.addQuadraticIneq(e, false);
  std::uint64_t count = 0;
  model.countConstraints(count);
  EXPECT_EQ(count, 4u);
  // The count is added to what the argument already holds, 10 + 4, so several models could be
  // summed into one counter.
  count = 10;
  model.countConstraints(count);
  EXPECT_EQ(count, 14u);
  std::uint64_t support = 0;
  model.maxConstraintSupport(support);
  EXPECT_EQ(support, 4u);
  // The support is a running maximum: 9 exceeds the widest row, the four-term equality, and stays.
  support = 9;
  model.maxConstraintSupport(support);
  EXPECT_EQ(support, 9u);
  // Starting from 0 leaves the six variables out of the total. A linear row then measures its
  // terms plus one: 2 + 1, 4 + 1 and 3 + 1.
  model.size = 0;
  model.addConstraintSizes();
  EXPECT_EQ(model.size, 3u + 5u + 4u + model.quadraticIneqs[0].size());
  // One linear term, two quadratic terms and one more for the row itself.
  EXPECT_EQ(model.quadraticIneqs[0].size(), 1u + 2u + 1u);

  FactoredModel empty(parameters);
  std::uint64_t none = 0;
  empty.maxConstraintSupport(none);
  EXPECT_EQ(none, 0u);
}

TEST(FactoredModelTest, IntegralityAndSignPassesReachTheRows) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x = model.addIntVariable(0, 10);
  const std::uint64_t y = model.addIntVariable(0, 10);
  const std::uint64_t z = model.addFloatVariable(-100, 100);
  const std::uint64_t w = model.addFloatVariable(-100, 100);
  // z = x + 2y makes z integer; an inequality with w does not.
  model.addLinearEq(expressionOf({{z, -1}, {x, 1}, {y, 2}}, 0));
  // The row says w >= x. An integral x does not force w to an integer, since any larger fraction
  // satisfies the row too.
  model.addLinearIneq(expressionOf({{w, -1}, {x, 1}}, 0));
  model.inferIntegralityPass();
  EXPECT_TRUE(model.domain.integer[z]);
  EXPECT_FALSE(model.domain.integer[w]);
  // Copies, not references, as the pass works on the domain's vectors in place and a reference
  // would compare them with themselves.
  const std::vector<double> lo = model.domain.lowerBounds;
  const std::vector<double> hi = model.domain.upperBounds;
  model.propagateSignsPass();  // linear rows fix no sign
  EXPECT_EQ(model.domain.lowerBounds, lo);
  EXPECT_EQ(model.domain.upperBounds, hi);
  model.normalizeRelations();  // no relation: the rows keep their form
  EXPECT_EQ(describe(model.linearEqs[0]), "0 [2:-1 0:1 1:2]");
}

TEST(FactoredModelTest, StatisticsOverwriteCountsAndAccumulateFlags) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(0, 1);
  model.addIntVariable(-7, 3);
  model.addFloatVariable(-kInf, 5);
  model.addFloatVariable(1, 2.5);
  // The flags are set by hand to give the statistics something to accumulate: one implied integer
  // and two nonzero variables.
  model.impliedInteger[3] = true;
  model.domain.nonzero[2] = true;
  model.domain.nonzero[3] = true;
  model.addLinearEq2(1, 0, 1, 1, -1);
  model.addLinearIneq(expressionOf({{0, 1}, {1, 1}, {2, 1}}, -1));
  QuadraticExpression e;
  e.addQuadraticTerm(1.0, 1, 3);
  e.constant = -1;
  model.addQuadraticEq(e);
  // addFloatVariable clamps an infinite bound to a finite one, so the infinity has to be written
  // into the domain afterwards to test that spans skip it.
  model.domain.lowerBounds[2] = -kInf;
  // The second buffer has one entry per variable, and prepare must run before the statistics so
  // that the row knows its two quadratic variables, the basis of the quad2 count.
  std::vector<std::uint64_t> sortSpace(1), positions(4, 2147483647);
  model.quadraticEqs[0].prepare(sortSpace, positions);
  ASSERT_EQ(model.quadraticEqs[0].nbQuadraticVariables, 2u);
  model.countVariableKinds();
  MinlpStatistics statistics;
  // Start values that separate the two behaviors: iivar goes from 5 to 6, div from 1 to 3 for the
  // two nonzero variables and quad2 from 2 to 3, while the 40 in lineq is replaced by 1.
  statistics.modelvar.iivar = 5;
  statistics.modelctr.div = 1;
  statistics.model.quad2 = 2;
  statistics.modelctr.lineq = 40;
  model.recordStatistics(statistics);
  EXPECT_EQ(statistics.modelvar.nvar, 4);
  EXPECT_EQ(statistics.modelvar.ivar, 2);
  EXPECT_EQ(statistics.model.nz, static_cast<std::int64_t>(model.size));
  EXPECT_EQ(statistics.modelctr.lineq, 1);
  EXPECT_EQ(statistics.modelctr.linineq, 1);
  EXPECT_EQ(statistics.modelctr.quadeq, 1);
  EXPECT_EQ(statistics.modelctr.quadineq, 0);
  EXPECT_EQ(statistics.modelvar.spanL1, 1.0 + 10.0 + 1.5);  // the infinite width is left out
  // This is the largest magnitude among the bounds of the integer variables, |-7| = 7, not the
  // largest width, which would be 3 - (-7) = 10.
  EXPECT_EQ(statistics.modelvar.intspanLinf, 7.0);
  EXPECT_EQ(statistics.model.maxctrsupp, 3);
  EXPECT_EQ(statistics.modelvar.iivar, 6);
  EXPECT_EQ(statistics.modelctr.div, 3);
  EXPECT_EQ(statistics.model.quad2, 3);
  EXPECT_EQ(statistics.model.quad3, 0);
  // A second recording on the same object repeats the overwritten counts and adds to the
  // accumulated ones again, so iivar reaches 7.
  model.recordStatistics(statistics);
  EXPECT_EQ(statistics.modelctr.lineq, 1);
  EXPECT_EQ(statistics.modelvar.iivar, 7);
}

TEST(FactoredModelTest, SearchStructuresResetForTheCurrentVariables) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int i = 0; i < 45; ++i) model.addFloatVariable(0, 10);
  // Called after the variables exist, because the reset sizes the per-variable vectors to the
  // current number of variables.
  model.resetSearchStructures();
  EXPECT_EQ(model.directionTracker->codes, std::vector<std::uint16_t>(45, DirectionTracker::kNoLock));
  EXPECT_EQ(model.searchWorkspace->batchSize, 2u);
  EXPECT_EQ(model.searchWorkspace->lowerWork, std::vector<double>(45, 0.0));
  EXPECT_EQ(model.searchWorkspace->scores.size(), 45u);
  EXPECT_EQ(model.fbbt->stallRound, 2147483647u);
  {
    // Registers with the domain for the length of this block. At the closing brace it is removed
    // again, which the empty callback list after the block confirms.
    FBBTStructure::FBBTCallback callback(*model.fbbt, model.domain);
    // Variable 3 goes from [0, 10] to [2, 2], which counts as one tightening and one fixing. The
    // two reductions of variable 7 bring the tightenings to 3. The lower bound 1 for variable 3 is
    // weaker than 2 and is not counted.
    model.domain.tighten(3, 2, 2);
    model.domain.tightenUpper(7, 5);
    model.domain.tightenLower(3, 1);  // nothing new
    model.domain.tightenUpper(7, 4);
    EXPECT_EQ(model.fbbt->fixings, 1u);
    EXPECT_EQ(model.fbbt->tightenings, 3u);
    // Variable 7 changed twice but is queued once, and the queue follows the order of the first
    // change.
    EXPECT_EQ(model.fbbt->queue(), (std::vector<std::uint64_t>{3, 7}));
    EXPECT_TRUE(model.fbbt->isQueued(7));
    EXPECT_FALSE(model.fbbt->isQueued(4));
  }
  EXPECT_EQ(model.domain.callbacks.size(), 0u);
  // The reference stays in use after the next reset, which clears this object in place and does
  // not create a new one.
  DirectionTracker& tracker = *model.directionTracker;
  tracker.codes[5] = DirectionTracker::kLockedBoth;
  tracker.push(5);
  tracker.push(2);
  // Variable 5 is still queued, so pushing it again has no effect and the queue holds 5 and 2.
  tracker.push(5);
  EXPECT_EQ(tracker.queue.size(), 2u);
  EXPECT_EQ(tracker.pop(), 5u);
  // Popping clears the mark; without that, a later push of the same variable would be ignored.
  EXPECT_FALSE(tracker.queued[5]);
  // The reset also has work to do: variable 2 is still queued, a lock code is set and the
  // tightening queue holds 3 and 7.
  model.resetSearchStructures();
  EXPECT_TRUE(model.fbbt->queue().empty());
  EXPECT_EQ(model.fbbt->fixings, 0u);
  EXPECT_TRUE(tracker.queue.empty());
  EXPECT_EQ(tracker.codes[5], DirectionTracker::kNoLock);
  FactoredModel small(parameters);
  small.addFloatVariable(0, 1);
  small.resetSearchStructures();
  EXPECT_EQ(small.searchWorkspace->batchSize, 1u);
}

// Writes every notification as one line, prefixed with the listener's tag.
class RelationRecorder final : public FactoredModelListener {
public:
  // Parameters and members share their names. Inside the parentheses of the initializers the names
  // mean the parameters, so tag and log are taken from the arguments.
  RelationRecorder(std::string tag, std::vector<std::string>& log) : tag(std::move(tag)), log(&log) {}
  void onAbsRelation(const AbsRelation& r) override {
    write("abs " + std::to_string(r.result) + " = |" + std::to_string(r.argument) + "|");
  }
  void onBilinearRelation(const BilinearRelation& r) override {
    write("bilinear " + std::to_string(r.result) + " = " + std::to_string(r.factor1) + " * " +
          std::to_string(r.factor2));
  }
  void onComparisonRelation(const ComparisonRelation& r) override {
    std::ostringstream text;
    // The kind is printed as its numeric code: an equality comparison reads "op2", and the
    // expected texts depend on these codes.
    text << "comparison " << r.result << " = (" << r.argument << " op" << r.kind << " " << r.threshold << ")";
    write(text.str());
  }
  // Linear rows leave a short line without their terms. The relation tests expect none, so a
  // relation wrongly stored as a row shows up in the log.
  void onLinearEq(const SparseLinearEq&) override { write("linear eq"); }
  void onLinearIneq(const SparseLinearIneq&) override { write("linear ineq"); }
  void onProductRelation(const ProductRelation& r) override {
    std::ostringstream text;
    text << "product " << r.argument << " * " << r.result << " = " << r.constant;
    write(text.str());
  }
  void onTrigoRelation(const TrigoRelation& r) override {
    write("trigo " + std::to_string(r.result) + " = t" + std::to_string(r.kind) + "(" + std::to_string(r.argument) +
          ")");
  }
  void onUnaryRelation(const UnaryRelation& r) override {
    std::ostringstream text;
    text << "unary " << r.result << " = f" << r.kind << "(" << r.argument << ") p " << r.exponent
         << (r.inverted ? " inverted" : "");
    write(text.str());
  }

private:
  void write(const std::string& line) { log->push_back(tag + line); }
  std::string tag;
  std::vector<std::string>* log;
};

// The number of relations of every kind, in the fixed kind order.
std::vector<std::size_t> relationCounts(const FactoredModel& m) {
  // The positions serve as kind numbers in AdditionCase, 0 for min up to 9 for bilinear. A kind
  // inserted in the middle shifts the numbers used by the cases below.
  return {m.minRelations.size(),     m.maxRelations.size(),   m.piecewiseRelations.size(),
          m.comparisonRelations.size(), m.absRelations.size(), m.unaryRelations.size(),
          m.trigoRelations.size(),   m.oddPowerRelations.size(), m.productRelations.size(),
          m.bilinearRelations.size()};
}

// One addition and its expected effects. std::function lets a case use either a lambda of its own
// or a shared helper such as lastUnary.
struct AdditionCase {
  std::string name;
  std::function<void(FactoredModel&)> add;
  // Index of the kind in relationCounts that gets the relation.
  int kind;
  std::uint64_t sizeIncrease;
  // The notification of each listener (none when empty).
  std::string notification;
  // A description of the stored relation.
  std::function<std::string(const FactoredModel&)> stored;
};

// Needs at least one unary relation. The text has the same form as the recorder's line without its
// "unary" prefix, which lets stored and announced relations be compared.
std::string lastUnary(const FactoredModel& m) {
  const UnaryRelation& r = m.unaryRelations.back();
  std::ostringstream text;
  text << r.result << " = f" << r.kind << "(" << r.argument << ") p " << r.exponent << (r.inverted ? " inverted" : "");
  return text.str();
}

// The exponent is stored as half of p - 1: a halfExponent of 2 prints as 2*2+1 and means the fifth
// power.
std::string lastOddPower(const FactoredModel& m) {
  const OddPowerRelation& r = m.oddPowerRelations.back();
  return std::to_string(r.result) + " = " + std::to_string(r.argument) + "^(2*" + std::to_string(r.halfExponent) +
         "+1)" + (r.inverted ? " inverted" : "");
}

TEST(FactoredModelTest, RelationAdditionsAppendGrowTheSizeAndNotifyInOrder) {
  // Some calls store another form than they were given. Power 2 becomes a square with exponent 0,
  // the product of 5 and 2 is stored with 2 first, and a bilinear relation with equal factors
  // becomes a unary square of size 2 instead of 3. An extremum adds its distinct operands plus
  // one, so min over {3, 1, 3} adds 3. Where the notification is empty, the recorder has no method
  // for that kind.
  const std::vector<AdditionCase> cases = {
      {"abs", [](FactoredModel& m) { m.addAbsRelation(1, 0); }, 4, 2, "abs 1 = |0|",
       [](const FactoredModel& m) { return m.absRelations[0].toString(); }},
      {"exp", [](FactoredModel& m) { m.addUnaryRelation(1, 0, UnaryKind::Exp); }, 5, 2, "unary 1 = f0(0) p 0",
       lastUnary},
      {"log", [](FactoredModel& m) { m.addUnaryRelation(2, 3, UnaryKind::Log); }, 5, 2, "unary 2 = f1(3) p 0",
       lastUnary},
      {"power 2.5", [](FactoredModel& m) { m.addPowerRelation(1, 0, 2.5); }, 5, 2, "unary 1 = f4(0) p 2.5",
       lastUnary},
      {"power 2 is a square", [](FactoredModel& m) { m.addPowerRelation(1, 0, 2); }, 5, 2, "unary 1 = f3(0) p 0",
       lastUnary},
      {"odd power", [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 2); }, 7, 2, "", lastOddPower},
      {"product stores the smaller variable first", [](FactoredModel& m) { m.addProductRelation(5, 2, 3.5); }, 8, 2,
       "product 2 * 5 = 3.5",
       [](const FactoredModel& m) {
         return std::to_string(m.productRelations[0].argument) + " " + std::to_string(m.productRelations[0].result);
       }},
      {"bilinear orders its factors", [](FactoredModel& m) { m.addBilinearRelation(3, 4, 1); }, 9, 3,
       "bilinear 3 = 1 * 4", [](const FactoredModel& m) { return m.bilinearRelations[0].toString(); }},
      {"bilinear of equal factors is a square", [](FactoredModel& m) { m.addBilinearRelation(3, 2, 2); }, 5, 2,
       "unary 3 = f3(2) p 0", lastUnary},
      {"comparison", [](FactoredModel& m) { m.addComparisonRelation(4, 0, ComparisonRelation::kEqual, 1.5); }, 3, 2,
       "comparison 4 = (0 op2 1.5)",
       [](const FactoredModel& m) {
         const ComparisonRelation& r = m.comparisonRelations[0];
         return std::to_string(r.result) + " " + std::to_string(r.argument) + " " + std::to_string(r.kind);
       }},
      {"trigo", [](FactoredModel& m) { m.addTrigoRelation(1, 0, TrigoRelation::kSin); }, 6, 2, "trigo 1 = t1(0)",
       [](const FactoredModel& m) {
         const TrigoRelation& r = m.trigoRelations[0];
         return std::to_string(r.result) + " " + std::to_string(r.argument) + " " + std::to_string(r.kind);
       }},
      {"min sorts and dedups, leaves the argument empty",
       [](FactoredModel& m) {
         // The relation needs a name because the add method takes over its operands and leaves the
         // caller's object without them.
         MinRelation r(5, {3, 1, 3}, 2.0);
         m.addMinRelation(r);
         EXPECT_TRUE(r.operands.empty());
       },
       0, 3, "",
       [](const FactoredModel& m) {
         std::string text = std::to_string(m.minRelations[0].result) + " of";
         for (const std::uint64_t v : m.minRelations[0].operands) text += " " + std::to_string(v);
         return text;
       }},
      {"max",
       [](FactoredModel& m) {
         MaxRelation r(5, {4, 0, 2});
         m.addMaxRelation(r);
         EXPECT_TRUE(r.operands.empty());
       },
       1, 4, "",
       [](const FactoredModel& m) {
         std::string text = std::to_string(m.maxRelations[0].result) + " of";
         for (const std::uint64_t v : m.maxRelations[0].operands) text += " " + std::to_string(v);
         return text;
       }},
  };
  // Matched to the cases by position, so a new case needs its text at the same place in this list.
  const std::vector<std::string> storedForms = {
      "x1 = |x0|",    "1 = f0(0) p 0", "2 = f1(3) p 0", "1 = f4(0) p 2.5", "1 = f3(0) p 0", "1 = 0^(2*2+1)",
      "2 5",          "x3 = x1 * x4",  "3 = f3(2) p 0", "4 0 2",           "1 0 1",         "5 of 1 3",
      "5 of 0 2 4"};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const AdditionCase& test = cases[c];
    SCOPED_TRACE(test.name);
    NlpParameters parameters;
    FactoredModel model(parameters);
    for (int v = 0; v < 6; ++v) model.addFloatVariable(-3, 3);
    std::vector<std::string> log;
    RelationRecorder first("A: ", log), second("B: ", log);
    model.listeners = {&first, &second};
    const std::uint64_t before = model.size;
    test.add(model);
    EXPECT_EQ(model.size, before + test.sizeIncrease);
    // Exactly one of the ten kinds may have grown, by one; a relation stored under two kinds, or
    // under the wrong one, fails here.
    std::vector<std::size_t> expected(10, 0);
    expected[static_cast<std::size_t>(test.kind)] = 1;
    EXPECT_EQ(relationCounts(model), expected);
    const std::vector<std::string> notified =
        test.notification.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>{"A: " + test.notification, "B: " + test.notification};
    EXPECT_EQ(log, notified);
    EXPECT_EQ(test.stored(model), storedForms[c]);
    // The index lists the relation under its kind code for each of its
    // variables once the model is finalized.
    model.finalize();
    std::uint64_t entries = 0;
    for (const auto& list : model.relationOccurrences) entries += list.size();
    // The count is one entry per distinct variable: three for a bilinear relation, result plus
    // distinct operands for min and max, which equals their size increase, and two for the other
    // kinds. The square made from equal factors has kind 5 and so gets two.
    EXPECT_EQ(entries, test.kind == 9 ? 3u : (test.kind <= 1 ? test.sizeIncrease : 2u));
  }
}

TEST(FactoredModelTest, ComparisonAndTrigoAdditionsStoreTheirKinds) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 3; ++v) model.addFloatVariable(-3, 3);
  model.addComparisonRelation(2, 0, ComparisonRelation::kLessEqual, -1.5);
  model.addTrigoRelation(1, 0, TrigoRelation::kTan);
  ASSERT_EQ(model.comparisonRelations.size(), 1u);
  EXPECT_EQ(model.comparisonRelations[0].result, 2u);
  EXPECT_EQ(model.comparisonRelations[0].argument, 0u);
  EXPECT_EQ(model.comparisonRelations[0].kind, ComparisonRelation::kLessEqual);
  EXPECT_EQ(model.comparisonRelations[0].threshold, -1.5);
  ASSERT_EQ(model.trigoRelations.size(), 1u);
  EXPECT_EQ(model.trigoRelations[0].result, 1u);
  EXPECT_EQ(model.trigoRelations[0].argument, 0u);
  EXPECT_EQ(model.trigoRelations[0].kind, TrigoRelation::kTan);
}

struct PowerCase {
  double p;
  // "odd" or "unary" followed by the stored relation.
  std::string expected;
};

// Exponents within a small distance of an odd integer become odd powers: 5.000000001 gives 2*2+1.
// Exactly 2 and 0.5 have kinds of their own, f3 and f2. Other exponents below 1 are turned around:
// y = x^0.25 is stored as x = y^4 and y = x^0.7 as x = y^1.42857, both marked inverted, and with
// 1/p = 3 or 5 the turned relation is an odd power.
TEST(FactoredModelTest, PowerOfChoosesTheRelationByTheExponent) {
  // y = x^p with x = 0, y = 1.
  const std::vector<PowerCase> cases = {
      {3, "odd 1 = 0^(2*1+1)"},
      {1, "odd 1 = 0^(2*0+1)"},
      {5.000000001, "odd 1 = 0^(2*2+1)"},
      {2, "unary 1 = f3(0) p 0"},
      {4, "unary 1 = f4(0) p 4"},
      {0.5, "unary 1 = f2(0) p 0"},
      {1.0 / 3.0, "odd 0 = 1^(2*1+1) inverted"},
      {0.2, "odd 0 = 1^(2*2+1) inverted"},
      {0.25, "unary 0 = f4(1) p 4 inverted"},
      {2.5, "unary 1 = f4(0) p 2.5"},
      {0.4, "unary 0 = f4(1) p 2.5 inverted"},
      {0.7, "unary 0 = f4(1) p 1.42857 inverted"},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE("p = " + std::to_string(c.p));
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addFloatVariable(-3, 3);
    model.addFloatVariable(-3, 3);
    std::vector<std::string> log;
    RelationRecorder recorder("", log);
    model.listeners = {&recorder};
    // The argument comes first and the result second here, the reverse of addPowerRelation, where
    // (1, 0, 2.5) means variable 1 is the power of variable 0.
    model.addPowerOf(0, 1, c.p);
    EXPECT_EQ(model.size, 2u + 2u);
    ASSERT_EQ(model.unaryRelations.size() + model.oddPowerRelations.size(), 1u);
    if (!model.oddPowerRelations.empty()) {
      EXPECT_EQ("odd " + lastOddPower(model), c.expected);
      // The recorder has no odd-power method, so a line in the log would mean that the relation
      // was also announced as another kind.
      EXPECT_TRUE(log.empty());
    } else {
      EXPECT_EQ("unary " + lastUnary(model), c.expected);
      ASSERT_EQ(log.size(), 1u);
      // Notified right after the append, before the inverted flag is set.
      EXPECT_EQ(log[0].rfind("unary " + std::to_string(model.unaryRelations[0].result), 0), 0u) << log[0];
    }
  }
}

// The name of the kind held by a constraint vector.
std::string kindName(const std::vector<SparseLinearEq>&) { return "linear eq"; }
// The overloads are chosen by the vector's element type inside generic lambdas. A visited kind
// without an overload does not compile, so a new kind cannot be left out by accident.
std::string kindName(const std::vector<SparseLinearIneq>&) { return "linear ineq"; }
std::string kindName(const std::vector<MinRelation>&) { return "min"; }
std::string kindName(const std::vector<MaxRelation>&) { return "max"; }
std::string kindName(const std::vector<PiecewiseRelation>&) { return "piecewise"; }
std::string kindName(const std::vector<ComparisonRelation>&) { return "comparison"; }
std::string kindName(const std::vector<AbsRelation>&) { return "abs"; }
std::string kindName(const std::vector<UnaryRelation>&) { return "unary"; }
std::string kindName(const std::vector<TrigoRelation>&) { return "trigo"; }
std::string kindName(const std::vector<OddPowerRelation>&) { return "odd power"; }
std::string kindName(const std::vector<ProductRelation>&) { return "product"; }
std::string kindName(const std::vector<BilinearRelation>&) { return "bilinear"; }
std::string kindName(const std::vector<SparseQuadraticEq>&) { return "quadratic eq"; }
std::string kindName(const std::vector<SparseQuadraticIneq>&) { return "quadratic ineq"; }

// One constraint of every kind over six variables.
void addOneOfEveryKind(FactoredModel& model) {
  // Six variables cover the highest index used below, 5. The tests rely on there being exactly one
  // constraint per kind, 14 in all.
  for (int v = 0; v < 6; ++v) model.addIntVariable(-4, 4);
  model.addLinearEq2(1, 0, 1, 1, -2);
  model.addLinearIneq3(1, 0, 1, 4, 1, 5, -1);
  MinRelation lowest(2, {0, 1, 3, 4});
  model.addMinRelation(lowest);
  MaxRelation highest(3, {0, 5});
  model.addMaxRelation(highest);
  // Put straight into the vector, so no add method updates the size. The line after it adds the 2
  // for result and argument by hand.
  model.piecewiseRelations.emplace_back(5, 4, std::vector<double>{-4, 0, 4}, std::vector<double>{1, 0, 2});
  model.size += 2;
  model.addComparisonRelation(5, 1, ComparisonRelation::kGreaterEqual, 2);
  model.addAbsRelation(4, 0);
  model.addUnaryRelation(1, 0, UnaryKind::Exp);
  model.addTrigoRelation(2, 1, TrigoRelation::kCos);
  model.addOddPowerRelation(3, 2, 1);
  model.addProductRelation(0, 1, 2);
  model.addBilinearRelation(5, 3, 4);
  QuadraticExpression e;
  e.addQuadraticTerm(1.0, 1, 2);
  e.constant = -1;
  model.addQuadraticEq(e);
  QuadraticExpression g;
  g.addTerm(0, 1.0);
  g.addQuadraticTerm(1.0, 1, 2);
  g.addQuadraticTerm(1.0, 3, 4);
  model.addQuadraticIneq(g, false);
}

TEST(FactoredModelTest, DefinedValuesAreCompletedThroughTheirOnlyRelation) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  // One range per variable, in index order. Those of x1 and x4 decide a result: x1 ends at 4 and
  // x4 starts at 2.
  const double bounds[][2] = {{-5, 5},   {0, 4},    {-100, 100}, {-5, 5},   {2, 9},    {-5, 5},  {-10, 10},
                              {-5, 5},   {-10, 10}, {-10, 10},   {-10, 10}, {-10, 10}, {-5, 5}};
  for (const auto& b : bounds) model.addFloatVariable(b[0], b[1]);
  // Puts x0, x3, x5, x7 and x12 into a row besides their relations, so they are inputs whose
  // values must come through unchanged.
  model.addLinearIneq(expressionOf({{0, 1}, {3, 1}, {5, 1}, {7, 1}, {12, 1}}, -3));
  model.addAbsRelation(1, 0);                     // x1 = |x0|, above x1's bound
  model.addBilinearRelation(2, 0, 3);             // x2 = x0 * x3
  model.addUnaryRelation(4, 5, UnaryKind::Log);   // log of a negative: NaN
  model.addAbsRelation(6, 7);                     // x6 is in the objective
  model.addAbsRelation(8, 0);                     // x8 in two relations
  model.addUnaryRelation(9, 8, UnaryKind::Exp);   // x9 = exp(x8)
  MinRelation lowest(10, {11, 12});               // x10 first, then x11 takes it
  model.addMinRelation(lowest);
  QuadraticExpression objective;
  objective.addTerm(6, 1.0);
  // Set before finalize, so that x6 already belongs to the objective when the occurrences are
  // gathered; that is why it keeps its value.
  model.objective = SparseQuadraticFunction(objective);
  model.finalize();
  // Lies outside all the ranges above, so a value that was not completed is easy to tell from a
  // computed one.
  const double unset = 777;
  std::vector<double> point = {-4.5, unset, unset, 2, unset, -1, unset, 3, 1, unset, 5, unset, 3};
  model.completeDefinedValues(point);
  // x1 is |-4.5| = 4.5 cut to its upper bound 4, x2 is -4.5 * 2 = -9, and x4 takes its lower bound
  // 2 because log(-1) is NaN. x8 occurs in two relations and keeps 1, from which x9 = exp(1)
  // follows. x10 becomes min(777, 3) = 3, then x11 receives 3.
  const std::vector<double> expected = {-4.5, 4, -9, 2, 2, -1, unset, 3, 1, std::exp(1.0), 3, 3, 3};
  EXPECT_EQ(point, expected);
}

TEST(FactoredModelTest, PassesVisitTheKindsInTheFixedOrder) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  addOneOfEveryKind(model);
  std::vector<std::string> order;
  model.visitConstraintKinds([&order](const auto& rows) {
    EXPECT_EQ(rows.size(), 1u) << kindName(rows);
    order.push_back(kindName(rows));
  });
  const std::vector<std::string> expected = {"linear eq", "linear ineq", "min",        "max",
                                             "piecewise", "comparison",  "abs",        "unary",
                                             "trigo",     "odd power",   "product",    "bilinear",
                                             "quadratic eq", "quadratic ineq"};
  EXPECT_EQ(order, expected);
  std::vector<std::string> relationOrder;
  model.visitRelationKinds([&relationOrder](auto& rows) { relationOrder.push_back(kindName(rows)); });
  // The relation kinds are the constraint kinds without the two linear ones in front and the two
  // quadratic ones at the end, in the same order.
  EXPECT_EQ(relationOrder, std::vector<std::string>(expected.begin() + 2, expected.end() - 2));

  // The counting passes reach every kind.
  std::uint64_t count = 0;
  model.countConstraints(count);
  EXPECT_EQ(count, 14u);
  std::uint64_t support = 0;
  model.maxConstraintSupport(support);
  EXPECT_EQ(support, 5u);  // the min relation: result and four operands
  // Saved before the size is overwritten, to compare the value grown during building with the one
  // measured from the rows.
  const std::uint64_t incremental = model.size;
  model.size = 0;
  model.addConstraintSizes();
  std::uint64_t sum = 0;
  model.visitConstraintKinds([&sum](const auto& rows) {
    for (const auto& row : rows) sum += row.size();
  });
  EXPECT_EQ(model.size, sum);
  // Linear rows measure terms + 1, the min and max 4 + 2 and 2 + 2, two-variable relations 2 and
  // the bilinear one 3, which makes 34 before the two quadratic rows.
  EXPECT_EQ(sum, 3u + 4u + 6u + 4u + 2u + 2u + 2u + 2u + 2u + 2u + 2u + 3u + model.quadraticEqs[0].size() +
                     model.quadraticIneqs[0].size());
  // Building counts one per variable and the terms of a row, where the
  // measure of a row adds 1; an extremum adds operands + 1, where its
  // measure counts operands + 2; the three-term inequality added nothing.
  EXPECT_EQ(incremental, 6u + sum - 1u - 4u - 1u - 1u - 1u - 1u);
}

TEST(FactoredModelTest, RelationPassesReachEveryRelation) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x = model.addIntVariable(-5, 5);
  const std::uint64_t y = model.addFloatVariable(-10, 10);
  const std::uint64_t u = model.addFloatVariable(0.5, 10);
  const std::uint64_t w = model.addFloatVariable(-10, 10);
  const std::uint64_t s = model.addFloatVariable(-10, 10);
  const std::uint64_t t = model.addFloatVariable(-10, 10);
  // Since x is integer, so is |x|, and y is marked integer although it was added as a float
  // variable. The sign pass then lifts its lower bound from -10 to 0.
  model.addAbsRelation(y, x);                     // integer through abs
  model.addUnaryRelation(w, u, UnaryKind::Log);   // normalized into u = exp(w)
  model.addUnaryRelation(t, s, UnaryKind::Sqrt);  // normalized into s = t^2
  model.inferIntegralityPass();
  EXPECT_TRUE(model.domain.integer[y]);
  model.propagateSignsPass();
  EXPECT_EQ(model.domain.lowerBounds[y], 0.0);  // |x| >= 0
  model.normalizeRelations();
  ASSERT_EQ(model.unaryRelations.size(), 2u);
  // t = sqrt(s) has become s = t^2: the kind changes to the square, the two variables swap roles
  // and the inverted flag records the turn.
  EXPECT_EQ(lastUnary(model), std::to_string(s) + " = f3(" + std::to_string(t) + ") p 0 inverted");
  // lastUnary shows the last relation only, so the sqrt one is removed to look at the former log
  // relation before it.
  model.unaryRelations.pop_back();
  EXPECT_EQ(lastUnary(model), std::to_string(u) + " = f0(" + std::to_string(w) + ") p 0 inverted");
}

TEST(FactoredModelTest, StatisticsCountEveryRelationKind) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  addOneOfEveryKind(model);
  // exp, log inverted (an exp), log, exp inverted (a log), square, sqrt
  // inverted (square-like), power 4 (square-like), sqrt, square inverted (a
  // sqrt), power 2.5 and power 0.5.
  model.addUnaryRelation(1, 0, UnaryKind::Log);
  // The flag is set on the element just appended, so this line must directly follow its add call.
  // An inverted relation is counted under the kind of its inverse function.
  model.unaryRelations.back().inverted = true;
  model.addUnaryRelation(1, 0, UnaryKind::Log);
  model.addUnaryRelation(1, 0, UnaryKind::Exp);
  model.unaryRelations.back().inverted = true;
  model.addUnaryRelation(1, 0, UnaryKind::Square);
  model.addUnaryRelation(1, 0, UnaryKind::Sqrt);
  model.unaryRelations.back().inverted = true;
  model.addPowerRelation(1, 0, 4);
  model.addUnaryRelation(1, 0, UnaryKind::Sqrt);
  model.addUnaryRelation(1, 0, UnaryKind::Square);
  model.unaryRelations.back().inverted = true;
  model.addPowerRelation(1, 0, 2.5);
  // addPowerRelation keeps 0.5 as a general power, so it counts under pow and not under sqrt.
  // addPowerOf, in contrast, turns 0.5 into the square-root kind.
  model.addPowerRelation(1, 0, 0.5);
  model.addOddPowerRelation(1, 0, 3);  // exponent 7 beats 4
  model.finalize();
  MinlpStatistics statistics;
  model.recordStatistics(statistics);
  const auto& rows = statistics.modelctr;
  EXPECT_EQ(rows.minmax, 2);
  EXPECT_EQ(rows.abs, 1);
  EXPECT_EQ(rows.oddpow, 2);
  EXPECT_EQ(rows.trigo, 1);
  EXPECT_EQ(rows.bilin, 1);
  EXPECT_EQ(rows.product, 1);
  EXPECT_EQ(rows.comp, 1);
  // One from the helper's exponential and one from the inverted logarithm. The other sums follow
  // the same rule: evenpow is the square, the inverted sqrt and power 4; sqrt is the plain sqrt
  // and the inverted square.
  EXPECT_EQ(rows.exp, 2);
  EXPECT_EQ(rows.log, 2);
  EXPECT_EQ(rows.evenpow, 3);
  EXPECT_EQ(rows.sqrt, 2);
  EXPECT_EQ(rows.pow, 2);
  // The odd power with half exponent 3 has exponent 2 * 3 + 1 = 7, the largest here.
  EXPECT_EQ(rows.maxpow, 7);
  EXPECT_EQ(statistics.model.maxctrsupp, 5);

  FactoredModel noPowers(parameters);
  noPowers.addFloatVariable(0, 1);
  noPowers.addFloatVariable(0, 1);
  noPowers.addPowerRelation(1, 0, 2.5);
  MinlpStatistics fewer;
  noPowers.recordStatistics(fewer);
  EXPECT_EQ(fewer.modelctr.maxpow, 2);  // 2.5 as an integer

  // A NaN or out-of-range largest exponent has no integer value: 0 is
  // recorded instead of an undefined conversion.
  for (const double p : {std::nan(""), 1e300}) {
    FactoredModel odd(parameters);
    odd.addFloatVariable(0, 1);
    odd.addFloatVariable(0, 1);
    // An ordinary exponent goes in first, so the result 0 shows that the recording does not fall
    // back to 3 when the largest exponent has no integer value.
    odd.addPowerRelation(1, 0, 3.5);
    odd.addPowerRelation(1, 0, p);
    MinlpStatistics recorded;
    // Starts at a value that cannot be mistaken for the result, so the 0 below must have been
    // written by the recording.
    recorded.modelctr.maxpow = 99;
    odd.recordStatistics(recorded);
    EXPECT_EQ(recorded.modelctr.maxpow, 0) << p;
  }
}

}  // namespace vorlan::FactoredModelTest
