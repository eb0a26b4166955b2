/*
 * Checks the per-row records that NLPALModel builds in initRecords from the counts its subclass
 * reports. A stub subclass supplies fixed counts and bounds, and each test builds it on an
 * NlpParameters, calls initRecords and reads the result through records(). The first test covers
 * the plain rows, while the second turns on setBoundsAsRows beforehand and looks at the records
 * added for the variable bounds.
 */
#include "nonlinear/models/NLPALModel.h"

#include <gtest/gtest.h>

#include <vector>

#include "nonlinear/NlpParameters.h"

namespace vorlan {
namespace nlpal_model_test {

// One equality and two inequalities over two variables; the method's slots
// are not exercised here.
class RowsOnlyModel final : public NLPALModel {
public:
  using NLPALModel::NLPALModel;

  bool isDff() const override { return false; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return 0; }
  std::int32_t nbVariables() const override { return 2; }
  std::int32_t nbEqualities() const override { return 1; }
  std::int32_t nbInequalities() const override { return 2; }
  std::int64_t constraintSize() const override { return 2; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return lower_; }
  const std::vector<double>& upperBounds() const override { return upper_; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }

  bool isQuadratizable() const override { return false; }
  double objectiveConstant() const override { return 0.0; }
  void resetConstraintRecords() override {}
  void updateConstraintTerm(std::int32_t, AlPoint&) override {}
  bool evaluate(AlPoint&) override { return false; }
  bool evaluateObjective(AlPoint&) override { return false; }
  double evaluateConstraints(AlPoint&) override { return 0.0; }
  void constraintTermGradient(std::int32_t, AlPoint&) override {}
  double gradient(AlPoint&) override { return 0.0; }
  double objectiveGradient(AlPoint&) override { return 0.0; }
  void prepareHessian() override {}
  void releaseHessian() override {}
  void hessianTimesVector(const double*, double*, double) override {}
  void hessianPattern(SparsityPattern*) override {}
  void denseHessian(double*) override {}
  void sparseHessian(double*) override {}
  void extendedHessian(std::vector<std::int32_t>*, std::vector<std::int32_t>*, std::vector<double>*) override {}
  void extendedHessianPattern(SparsityPattern*) override {}
  std::uint32_t hessianSize() const override { return kAlNoHessianSize; }
  std::uint32_t hessianSizeWithLinear() const override { return kAlNoHessianSize; }
  std::uint32_t extendedHessianSize() const override { return kAlNoHessianSize; }
  bool isGradientFinite() const override { return true; }
  bool isHessianValid() const override { return true; }
  void setPoint(AlPoint&) override {}

private:
  // Both variables have a finite bound at each end, in keeping with the 2 * 2 = 4 bound records
  // the second test expects.
  std::vector<double> lower_{0.0, 0.0};
  std::vector<double> upper_{1.0, 1.0};
};

TEST(NLPALModelTest, RecordsFollowTheRowOrderEqualitiesFirst) {
  NlpParameters params;
  // Set before initRecords, whose records are expected to carry exactly this value as their
  // tolerance.
  params.epsilonFeas = 1e-7;
  RowsOnlyModel model(&params);
  // Comparing addresses shows that the model keeps the caller's pointer rather than a copy, so the
  // parameters have to outlive the model.
  EXPECT_EQ(model.params(), &params);
  EXPECT_FALSE(model.boundsAsRows());
  model.initRecords();
  const auto& records = model.records();
  // This is an ASSERT because the loop below indexes the three-element array inequality by record
  // number; a longer list would read past its end.
  ASSERT_EQ(records.size(), 3u);
  const bool inequality[] = {false, true, true};
  for (std::size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "record " << k);
    EXPECT_EQ(records[k].isInequality, inequality[k]);
    EXPECT_TRUE(records[k].active);
    EXPECT_FALSE(records[k].dropCurvatureAtZero);
    EXPECT_EQ(records[k].scale, 1.0);
    EXPECT_EQ(records[k].tolerance, 1e-7);
    EXPECT_EQ(records[k].penalty, 0.0);
    EXPECT_EQ(records[k].multiplier, 0.0);
  }
  // The stub returns kAlNoHessianSize, which this pins to 4294967295, the largest 32-bit unsigned
  // value, so it can't be mistaken for a real size of zero.
  EXPECT_EQ(model.hessianSize(), 4294967295u);
}

TEST(NLPALModelTest, BoundsAsRowsAppendTwoRecordsPerVariableAfterTheRows) {
  NlpParameters params;
  RowsOnlyModel model(&params);
  // The switch is off by default, as the first test checks, and is set before initRecords because
  // that call lays out the records.
  model.setBoundsAsRows(true);
  model.initRecords();
  const auto& records = model.records();
  ASSERT_EQ(records.size(), 3u + 4u);
  EXPECT_FALSE(records[0].isInequality);
  // Records 0 to 2 are the rows, so bound records start at 3. They count as inequalities and,
  // unlike the plain rows of the first test, have dropCurvatureAtZero set.
  for (std::size_t k = 3; k < records.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "record " << k);
    EXPECT_TRUE(records[k].isInequality);
    EXPECT_TRUE(records[k].dropCurvatureAtZero);
    EXPECT_TRUE(records[k].active);
    EXPECT_EQ(records[k].tolerance, 1e-8);
    EXPECT_EQ(records[k].scale, 1.0);
  }
}

}  // namespace nlpal_model_test
}  // namespace vorlan
