#include "presolve/Preprocessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/ActionProgress.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/OperatorCodes.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace {

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

TEST(PreprocessorTest, PlannedActionsAreTracedAsNotAvailableFromLevelTwo) {
  const PreprocessingPlan plan = {
      {PreprocessingAction::DuplicatesRemover, DuplicatesRemoverSettings{4}, {}},
      {PreprocessingAction::BoundsCalculator,
       std::monostate{},
       {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
        {PreprocessingAction::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}}}},
      {PreprocessingAction::TwinFinder, TwinFinderSettings{}, {}},
  };
  struct Case {
    std::int32_t verbosity;
    std::string traces;
  };
  const Case cases[] = {
      {1, ""},
      {2,
       "<pp...> --- Skipping DuplicatesRemover: not available ---\n"
       "<pp...> --- Skipping BoundsCalculator/RefineBoundsCalculator: not available ---\n"
       "<pp...> --- Skipping BoundsCalculator/InferBoundsCalculator: not available ---\n"
       "<pp...> --- Skipping TwinFinder: not available ---\n"},
  };
  for (const Case& c : cases) {
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    ScopedTraceContext installed(&context);
    Preprocessor preprocessor;
    preprocessor.appendActions(plan);
    EXPECT_EQ(handler.text, c.traces) << "verbosity " << c.verbosity;
  }
}

TEST(PreprocessorTest, ACopyConvertsTheWholeModelFirstAndCarriesTheConversion) {
  Preprocessor source, copy;
  EXPECT_TRUE(source.graphEmpty());
  source.copyTo(copy);
  ASSERT_FALSE(source.graphEmpty());
  EXPECT_TRUE(source.conversion()->wholeModel);
  ASSERT_FALSE(copy.graphEmpty());
  EXPECT_TRUE(copy.conversion()->wholeModel);

  Preprocessor subset, subsetCopy;
  subset.convert(ConversionRequest{false, {2, 0}, {1}});
  subset.copyTo(subsetCopy);
  ASSERT_FALSE(subsetCopy.graphEmpty());
  EXPECT_FALSE(subsetCopy.conversion()->wholeModel);
  EXPECT_EQ(subsetCopy.conversion()->constraints, (std::vector<std::int32_t>{2, 0}));
  EXPECT_EQ(subsetCopy.conversion()->objectives, (std::vector<std::int32_t>{1}));
}

TEST(PreprocessorTest, AnEmptyGraphProvesNothing) {
  BModel model;
  const std::uint32_t x = model.createExpression(op::kBool);
  model.addObjective(x, ObjectiveDirection::Maximize);
  model.close();

  Preprocessor preprocessor;
  preprocessor.convert(ConversionRequest{});
  preprocessor.markConstraintsAndObjectivesFailable();
  ActionProgress progress;
  preprocessor.run(progress);
  EXPECT_FALSE(preprocessor.incomplete());
  EXPECT_FALSE(preprocessor.findNanRisk().has_value());
  EXPECT_EQ(preprocessor.failableCount(), 0);

  BDualBounds bounds(model);
  bounds.setInt(0, 0);
  bounds.setInfeasibility(2);
  preprocessor.exportBounds(bounds);
  EXPECT_EQ(bounds.intCell(0), kIntPlusInfinity);  // no bound on a maximised objective
  EXPECT_EQ(bounds.infeasibility(), 0u);
}

}  // namespace
}  // namespace vorlan
