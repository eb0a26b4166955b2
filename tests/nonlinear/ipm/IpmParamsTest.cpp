/*
 * Checks how the interior point parameter record is built from a model's structure flags and a set
 * of NLP parameters. A stub model supplies the convexity answers, and the parameters are either
 * set directly or read from a registered parameter set. The record's constructors combine the two,
 * and the tests compare the resulting fields with expected values. Another test pins the initial
 * state of the statistics, progress and result records and the numeric status codes.
 */
#include "nonlinear/ipm/IpmParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/IpmModel.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace ipm_params_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A model that only answers the structure questions of the method choice.
class StructureModel final : public IpmModel {
public:
  // The three flags are independent here, so the stub does not enforce that a convex QP is also
  // convex. The cases below keep that consistency themselves.
  StructureModel(bool convexQp, bool convexQcqp, bool convex)
      : convexQp_(convexQp), convexQcqp_(convexQcqp), convex_(convex) {}

  bool isConvexQp() const override { return convexQp_; }
  bool isConvexQcqp() const override { return convexQcqp_; }
  bool isConvex() const override { return convex_; }

  // From here on the answers are constants describing an empty problem. They have to agree with
  // each other: zero variables goes with the empty bounds vector returned below.
  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return 0; }
  std::int32_t nbVariables() const override { return 0; }
  std::int32_t nbEqualities() const override { return 0; }
  std::int32_t nbInequalities() const override { return 0; }
  std::int64_t constraintSize() const override { return 0; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool hasIntegers() const override { return false; }
  // Both bounds return a reference to the same empty member, which is valid as long as the model
  // lives.
  const std::vector<double>& lowerBounds() const override { return bounds_; }
  const std::vector<double>& upperBounds() const override { return bounds_; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }
  void refreshBounds() override {}
  // The evaluation callbacks leave their output arguments untouched, so a test that really
  // evaluated this model would read back whatever the caller had stored there.
  void constraintValues(const IpmDecisionsVector&, IpmMultipliersVector*) override {}
  void objectiveValue(const IpmDecisionsVector&, double*) override {}
  void jacobian(const IpmDecisionsVector&, SparseTripletMatrix*) override {}
  void objectiveGradient(const IpmDecisionsVector&, IpmDecisionsVector*) override {}
  void lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector&, SparseTripletMatrix*) override {}
  // Minus infinity is a lower bound that claims nothing, so it is valid at any point.
  double dualBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  double infeasibilityBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }

private:
  bool convexQp_, convexQcqp_, convex_;
  std::vector<double> bounds_;
};

TEST(IpmParamsTest, MethodChoiceTable) {
  struct Case {
    bool convexQp, convexQcqp, convex;
    std::int32_t convexMethod, nlpMethod;
    std::int32_t expected;
  };
  // The order of the groups mirrors the precedence: QP before QCQP before the general convex case,
  // and the two method codes matter in the last two groups. For example, {false, false, true, 1,
  // 2, 3} takes code 1 from "ipmConvexMethod" and gives method 3, ignoring the 2. Codes outside
  // the listed range, such as -1 and -4, fall back to method 6 instead of failing.
  const std::vector<Case> cases = {
      // A convex QP goes to the predictor-corrector whatever the codes say.
      {true, true, true, 0, 2, 0},
      {true, false, true, 1, 0, 0},
      {true, false, true, 7, 9, 0},
      // A convex QCQP to infeasible path following.
      {false, true, true, 0, 2, 3},
      {false, true, true, 5, 5, 3},
      // Another convex model by "ipmConvexMethod".
      {false, false, true, 0, 2, 1},
      {false, false, true, 1, 2, 3},
      {false, false, true, 2, 2, 6},
      {false, false, true, -1, 2, 6},
      // A non-convex model by "ipmNlpMethod".
      {false, false, false, 0, 0, 2},
      {false, false, false, 0, 1, 4},
      {false, false, false, 0, 2, 5},
      {false, false, false, 0, 3, 6},
      {false, false, false, 1, -4, 6},
  };
  for (const Case& c : cases) {
    const StructureModel model(c.convexQp, c.convexQcqp, c.convex);
    NlpParameters parameters;
    parameters.ipmConvexMethod = c.convexMethod;
    parameters.ipmNlpMethod = c.nlpMethod;
    EXPECT_EQ(selectIpmMethod(model, parameters), c.expected)
        << "qp " << c.convexQp << " qcqp " << c.convexQcqp << " convex " << c.convex << " convexMethod "
        << c.convexMethod << " nlpMethod " << c.nlpMethod;
    // The constructor must arrive at the same method as the free function, otherwise the two ways
    // of asking could drift apart.
    EXPECT_EQ(IpmParams(model, parameters, 0).method, c.expected);
  }
}

TEST(IpmParamsTest, DefaultsGiveTheDocumentedRecord) {
  BParameters set(nullptr);
  // Registration comes before the read and before the setters used in the next test, because it is
  // what makes the named parameters known to the set.
  set.registerParameters();
  NlpParameters parameters;
  parameters.ipmPrimalMaxIter = -5;  // overwritten by the read
  readIpmParameters(set, parameters);
  // The temporary model dies at the end of this statement while the record is read afterwards, so
  // construction must take all it needs from the model. The last argument, 1, comes back as
  // strictBoundsCheck.
  const IpmParams p(StructureModel(false, false, false), parameters, 1);
  // Method 5 is what the choice table gives a non-convex model for "ipmNlpMethod" 2.
  EXPECT_EQ(p.method, 5);
  EXPECT_EQ(p.strictBoundsCheck, 1);
  EXPECT_EQ(p.skipInnerBound, 0);
  EXPECT_EQ(p.skipScaling, 0);
  EXPECT_EQ(p.maxIterations, 3000);
  // Exact comparison is intended for the tolerances: the values are passed on without arithmetic,
  // so no rounding is allowed for.
  EXPECT_EQ(p.gapTol, 1e-4);
  EXPECT_EQ(p.stationarityTol, 1e-6);
  EXPECT_EQ(p.feasibilityTol, 1e-6);
  EXPECT_EQ(p.complementarityTol, 1e-6);
  EXPECT_EQ(p.dualityGapTol, 1e-8);
  EXPECT_EQ(p.minBarrier, 0.0);
  EXPECT_EQ(p.infeasibilityFactor, 1e-6);
  EXPECT_EQ(p.regularizationMuThreshold, 1e-9);
  EXPECT_EQ(p.pushMuThreshold, 1e-11);
  EXPECT_EQ(p.skipDerivativeCheck, 1);
  EXPECT_FALSE(p.forceQuasiNewton);
  EXPECT_EQ(p.quasiNewtonMemory, 10);
  EXPECT_TRUE(p.checkQuasiNewton);
  EXPECT_TRUE(p.dampedQuasiNewton);
}

TEST(IpmParamsTest, NonDefaultParametersReachTheRecord) {
  BParameters set(nullptr);
  set.registerParameters();
  set.setInt("ipmConvexMethod", 1);
  set.setInt("ipmNlpMethod", 0);
  set.setBool("ipmScaleIfPossible", false);
  set.setBool("ipmInnerBound", false);
  // The three tolerances get different values so that two swapped fields would show up.
  set.setDouble("ipmStationarityTol", 1e-3);
  set.setDouble("ipmFeasibilityTol", 2e-4);
  set.setDouble("ipmComplementarityTol", 3e-5);
  set.setInt("ipmPrimalMaxIter", 77);
  set.setBool("ipmCheckDerivativesWithFiniteDiff", true);
  set.setBool("ipmForceQNPrimal", true);
  set.setInt("ipmQNMemory", 4);
  NlpParameters parameters;
  readIpmParameters(set, parameters);
  // The read is checked on its own first, which tells a failure in reading apart from one in
  // building the record.
  EXPECT_EQ(parameters.ipmConvexMethod, 1);
  EXPECT_EQ(parameters.ipmNlpMethod, 0);

  // One parameter set serves two models: the convex one uses "ipmConvexMethod" 1 and gets method
  // 3, the non-convex one uses "ipmNlpMethod" 0 and gets method 2.
  const IpmParams convex(StructureModel(false, false, true), parameters, 0);
  EXPECT_EQ(convex.method, 3);
  const IpmParams p(StructureModel(false, false, false), parameters, 0);
  EXPECT_EQ(p.method, 2);
  EXPECT_EQ(p.strictBoundsCheck, 0);
  // The skip fields hold the negation of their parameters: "ipmInnerBound" false becomes 1 here,
  // and "ipmCheckDerivativesWithFiniteDiff" true becomes 0 below.
  EXPECT_EQ(p.skipInnerBound, 1);
  EXPECT_EQ(p.skipScaling, 1);
  EXPECT_EQ(p.maxIterations, 77);
  EXPECT_EQ(p.stationarityTol, 1e-3);
  EXPECT_EQ(p.feasibilityTol, 2e-4);
  EXPECT_EQ(p.complementarityTol, 3e-5);
  EXPECT_EQ(p.skipDerivativeCheck, 0);
  EXPECT_TRUE(p.forceQuasiNewton);
  EXPECT_EQ(p.quasiNewtonMemory, 4);
}

TEST(IpmParamsTest, DualBoundingRecordOverridesThreeFields) {
  NlpParameters parameters;
  // These two values conflict with what dual bounding needs. An ordinary record would carry
  // skipInnerBound 0 and 9999 iterations, so the checks below can tell an override from a value
  // passed through.
  parameters.ipmInnerBound = true;
  parameters.ipmPrimalMaxIter = 9999;
  parameters.ipmFeasibilityTol = 5e-7;
  const IpmParams p = IpmParams::forDualBounding(StructureModel(true, true, true), parameters);
  EXPECT_EQ(p.skipInnerBound, 1);
  EXPECT_EQ(p.strictBoundsCheck, 0);
  EXPECT_EQ(p.maxIterations, 150);
  // The method is still chosen from the model, here a convex QP, and the feasibility tolerance
  // still comes from the parameters.
  EXPECT_EQ(p.method, 0);
  EXPECT_EQ(p.feasibilityTol, 5e-7);
}

TEST(IpmParamsTest, FreshRunRecords) {
  // Nothing is assigned after construction, so the values checked are those the type gives itself.
  const IpmStatistics s;
  for (const std::uint64_t counter : {s.solvesDouble, s.solvesExtended, s.factorizationsDouble,
                                      s.factorizationsExtended, s.factorizationFails, s.backsolveFails,
                                      s.relativeErrorFails})
    EXPECT_EQ(counter, 0u);
  // The maxima start at -1, below any absolute difference, so "not measured" stays distinct from a
  // measured difference of 0.
  for (const double maximum :
       {s.maxGradientFiniteDiffDifference, s.maxNorm1GradientFiniteDiffDifference, s.maxJacobianFiniteDiffDifference,
        s.maxNorm1JacobianFiniteDiffDifference, s.maxHessianFiniteDiffDifference,
        s.maxNorm1HessianFiniteDiffDifference})
    EXPECT_EQ(maximum, -1.0);

  // Measures where smaller is better start at infinity and the lower bound at minus infinity, so
  // any finite value counts as an improvement.
  const IpmProgress progress;
  EXPECT_EQ(progress.infeasibility, kInf);
  EXPECT_EQ(progress.bestInfeasibility, kInf);
  EXPECT_EQ(progress.stationarity, kInf);
  EXPECT_EQ(progress.complementarity, kInf);
  EXPECT_EQ(progress.bestLowerBound, -kInf);
  EXPECT_EQ(progress.gap, kInf);
  EXPECT_EQ(progress.iterations, 0);

  // The numeric values are pinned because reordering the enumerators would silently change them
  // for code that uses the integers.
  EXPECT_EQ(static_cast<std::int32_t>(IpmStatus::IpmOptimal), 0);
  EXPECT_EQ(static_cast<std::int32_t>(IpmStatus::IpmFeasible), 1);
  EXPECT_EQ(static_cast<std::int32_t>(IpmStatus::IpmInconsistent), 2);
  EXPECT_EQ(static_cast<std::int32_t>(IpmStatus::IpmNoSolution), 3);
  // A fresh result reports no solution and holds no point, so one returned before any work is done
  // cannot pass for a success.
  const IpmResult result;
  EXPECT_EQ(result.status, IpmStatus::IpmNoSolution);
  EXPECT_FALSE(result.solution.has_value());
  EXPECT_EQ(result.iterations, 0);
}

TEST(IpmParamsTest, ExplicitMethodCodeKeepsEveryOtherField) {
  NlpParameters parameters;
  parameters.ipmInnerBound = false;
  parameters.ipmScaleIfPossible = false;
  parameters.ipmPrimalMaxIter = 77;
  parameters.ipmStationarityTol = 3e-7;
  parameters.ipmForceQNPrimal = true;
  parameters.ipmQNMemory = 4;
  const IpmParams fromModel(StructureModel(false, false, false), parameters, 1);
  // The list includes -1 to show that an explicit code is stored as given, unlike the parameter
  // codes, where an unknown value is mapped to 6.
  for (std::int32_t method : {0, 3, 5, 6, -1}) {
    const IpmParams p(method, parameters, 1);
    EXPECT_EQ(p.method, method);
    EXPECT_EQ(p.strictBoundsCheck, fromModel.strictBoundsCheck);
    EXPECT_EQ(p.skipInnerBound, fromModel.skipInnerBound);
    EXPECT_EQ(p.skipScaling, fromModel.skipScaling);
    EXPECT_EQ(p.maxIterations, fromModel.maxIterations);
    EXPECT_EQ(p.gapTol, fromModel.gapTol);
    EXPECT_EQ(p.stationarityTol, fromModel.stationarityTol);
    EXPECT_EQ(p.feasibilityTol, fromModel.feasibilityTol);
    EXPECT_EQ(p.complementarityTol, fromModel.complementarityTol);
    EXPECT_EQ(p.dualityGapTol, fromModel.dualityGapTol);
    EXPECT_EQ(p.minBarrier, fromModel.minBarrier);
    EXPECT_EQ(p.infeasibilityFactor, fromModel.infeasibilityFactor);
    EXPECT_EQ(p.regularizationMuThreshold, fromModel.regularizationMuThreshold);
    EXPECT_EQ(p.pushMuThreshold, fromModel.pushMuThreshold);
    EXPECT_EQ(p.skipDerivativeCheck, fromModel.skipDerivativeCheck);
    EXPECT_EQ(p.forceQuasiNewton, fromModel.forceQuasiNewton);
    EXPECT_EQ(p.quasiNewtonMemory, fromModel.quasiNewtonMemory);
    EXPECT_EQ(p.checkQuasiNewton, fromModel.checkQuasiNewton);
    EXPECT_EQ(p.dampedQuasiNewton, fromModel.dampedQuasiNewton);
  }
  // Without these checks the loop could pass with two constructors that both ignore the
  // parameters. They show that the reference record really carries the non-default values.
  EXPECT_EQ(fromModel.method, kIpmHybridLineSearchTr);
  EXPECT_EQ(fromModel.maxIterations, 77);
  EXPECT_EQ(fromModel.quasiNewtonMemory, 4);
}

}  // namespace ipm_params_test
}  // namespace vorlan
