// The continuous engine's own action list: its entries in order, with the
// settings they are built with, and what it makes of the decision types
// and of bounds the constraints state already.
#include "nonlinear/NlpEnvironment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/rewriters/Constraintifier.h"
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"
#include "presolve/graph/PDag.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan {
namespace nlp_preprocessing_actions_test {

std::uint32_t expression(BModel& m, std::uint8_t code, const std::vector<std::uint32_t>& operands) {
  const std::uint32_t e = m.createExpression(code);
  for (const std::uint32_t o : operands) m.addOperand(e, o);
  return e;
}

template <class Action, class... Args>
PSimpleActionAdapter<Action, void, Args...>* entryOf(Preprocessor& preprocessor, std::size_t i) {
  return dynamic_cast<PSimpleActionAdapter<Action, void, Args...>*>(&preprocessor.actions().entry(i));
}

// x integer in [0, 1], b boolean, z integer in [0, 2], f float in [0, 3];
// x + b + z + f <= 3, maximise x + b + z + f.
struct Model {
  Model() {
    x = expression(m, op::kInt, {m.intConstant(0), m.intConstant(1)});
    b = expression(m, op::kBool, {});
    z = expression(m, op::kInt, {m.intConstant(0), m.intConstant(2)});
    f = expression(m, op::kFloat, {m.doubleConstant(0), m.doubleConstant(3)});
    const std::uint32_t total = expression(m, op::kSum, {x, b, z, f});
    m.addConstraint(expression(m, op::kLeq, {total, m.intConstant(3)}));
    m.addObjective(total, ObjectiveDirection::Maximize);
    m.close();
  }
  BModel m;
  std::uint32_t x = 0, b = 0, z = 0, f = 0;
};

TEST(NlpPreprocessingActionsTest, TheListHoldsTheSixActionsInOrder) {
  Model model;
  Preprocessor preprocessor(model.m);
  preprocessor.convert(ConversionRequest{});
  appendNlpPreprocessingActions(preprocessor);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < preprocessor.actions().size(); ++i) names.push_back(preprocessor.actions().entry(i).name());
  EXPECT_EQ(names, (std::vector<std::string>{"VariableTypeSimplifier", "NaturallyDefinedCalculator", "DomainConverter",
                                             "Constraintifier", "LightDffSimplifier", "Reorderer"}));
  // The simplifier turns integers into booleans, never the other way.
  auto* simplifier = entryOf<VariableTypeSimplifier, bool>(preprocessor, 0);
  ASSERT_NE(simplifier, nullptr);
  EXPECT_FALSE(simplifier->action().boolToInt());
  EXPECT_NE((entryOf<Constraintifier, bool>(preprocessor, 3)), nullptr);
}

// The integer bounded [0, 1] becomes a boolean, the boolean stays one, the
// integer in [0, 2] and the float keep their types; the constraint's own
// bound on the sum is not stated a second time.
TEST(NlpPreprocessingActionsTest, AnIntegerInZeroOneBecomesABooleanAndABooleanStays) {
  Model model;
  Preprocessor preprocessor(model.m);
  preprocessor.convert(ConversionRequest{});
  const std::size_t constraintsBefore = preprocessor.pdag().constraints().size();
  appendNlpPreprocessingActions(preprocessor);
  ActionProgress progress;
  preprocessor.run(progress);
  std::vector<std::uint32_t> nodeMap;
  preprocessor.exportNodeMap(nodeMap);
  PDag& dag = preprocessor.pdag();
  const auto typeOf = [&](std::uint32_t e) {
    EXPECT_LT(nodeMap[e], dag.nodeCount());
    return dag.node(nodeMap[e]).type();
  };
  EXPECT_EQ(typeOf(model.x), kind::kBoolean);
  EXPECT_EQ(typeOf(model.b), kind::kBoolean);
  EXPECT_EQ(typeOf(model.z), kind::kInteger);
  EXPECT_EQ(typeOf(model.f), kind::kFloat);
  EXPECT_EQ(preprocessor.pdag().constraints().size(), constraintsBefore);
}

}  // namespace nlp_preprocessing_actions_test
}  // namespace vorlan
