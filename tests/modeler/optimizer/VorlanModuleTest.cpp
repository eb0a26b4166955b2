#include "modeler/optimizer/VorlanModule.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/runtime/VString.h"
#include "modeler/optimizer/OptimizerTestSupport.h"

namespace vorlan {
namespace vorlan_module_test {

// The module built directly, on a modeler without customization.
class VorlanModuleTest : public ::testing::Test {
protected:
  VorlanModuleTest() { modeler.setUpMachine(nullptr); }
  ~VorlanModuleTest() override { modeler.closeNativeResources(kOptimizerResourceKind); }

  std::string member(VnEnum e, std::size_t code) {
    const std::vector<VString*>& members = module->enumeration(e).members();
    if (code >= members.size()) return "(beyond)";
    return members[code] != nullptr ? std::string(members[code]->view()) : "(nil)";
  }
  std::string evaluateIn(VModule& m, std::string_view text) {
    try {
      const HeldValue v = modeler.eval(m, text);
      const RefPtr<VString> s(valueToString(v.get(), modeler));
      return std::string(s->view());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  VModeler modeler;
  RefPtr<VorlanModule> module{new VorlanModule(modeler)};
};

TEST_F(VorlanModuleTest, EnumerationsMapCodesToMemberNames) {
  struct Row {
    VnEnum e;
    std::string name;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::string>> members;
  };
  const Row rows[] = {
      {VnEnum::ObjectiveDirection, "VnObjectiveDirection", 2, {{0, "MINIMIZE"}, {1, "MAXIMIZE"}}},
      {VnEnum::State, "VnState", 4, {{0, "MODELING"}, {3, "STOPPED"}}},
      {VnEnum::SolutionStatus, "VnSolutionStatus", 4, {{0, "INCONSISTENT"}, {3, "OPTIMAL"}}},
      {VnEnum::CallbackType, "VnCallbackType", 5, {{0, "PHASE_STARTED"}, {4, "ITERATION_TICKED"}}},
      {VnEnum::Operator,
       "VnOperator",
       66,
       {{0, "BOOL"}, {2, "CONST"}, {14, "IF"}, {43, "EXTERNAL_FUNCTION"}, {49, "SET"}, {50, "(nil)"}, {51, "COVER"},
        {62, "CONST_ARRAY"}, {65, "PRESENCE"}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(module->enumeration(row.e).name()->view(), row.name);
    EXPECT_EQ(module->enumeration(row.e).members().size(), row.size) << row.name;
    for (const auto& [code, name] : row.members) EXPECT_EQ(member(row.e, code), name) << row.name << " " << code;
  }
}

TEST_F(VorlanModuleTest, ClassesAreFinalReadOnlyGlobalsInCreationOrderThenCreate) {
  const std::vector<std::string> expected = {
      "VnHandle", "VorlanOptimizer", "VnVector", "VnVectorIterator", "VnCollection", "VnCollectionIterator",
      "VnArray", "VnArrayIterator", "VnExternalArgumentValues", "VnExternalArgumentValuesIterator", "VnPhase",
      "VnModel", "VnExpression", "VnInconsistency", "VnParam", "VnSolution", "VnStatistics",
      "VnExternalContext", "VnSurrogateParameters", "VnEvaluationPoint", "create"};
  ASSERT_EQ(module->globalCount(), expected.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(module->globalName(i)->view(), expected[i]);
    EXPECT_EQ(module->globalFlags(i), kGlobalReadOnly) << expected[i];
    if (i + 1 == expected.size()) break;
    const Value& v = module->global(i);
    ASSERT_TRUE(v.isReference());
    const auto* cls = static_cast<const VClass*>(v.asReference());
    EXPECT_EQ(cls->name(), "vorlan." + expected[i]);
    EXPECT_TRUE(cls->isFinal()) << expected[i];
    EXPECT_EQ(cls->module(), module.get());
  }
  EXPECT_EQ(module->vnClass(VnClass::Model).name(), "vorlan.VnModel");
  EXPECT_EQ(module->vnClass(VnClass::EvaluationPoint).name(), "vorlan.VnEvaluationPoint");
}

TEST_F(VorlanModuleTest, CreateMakesIndependentInactiveOptimizers) {
  EXPECT_EQ(evaluateIn(*module, "create(1)"), "error: 0 argument(s) were expected but 1 were provided.");
  const HeldValue a = modeler.eval(*module, "create()");
  const HeldValue b = modeler.eval(*module, "create()");
  ASSERT_TRUE(a.get().isInstanceOf(&module->vnClass(VnClass::Optimizer)));
  auto& first = *static_cast<VVorlanOptimizer*>(a.get().asReference());
  auto& second = *static_cast<VVorlanOptimizer*>(b.get().asReference());
  EXPECT_NE(&first.handle().solver(), &second.handle().solver());
  EXPECT_EQ(module->activeOptimizer(), nullptr);
  EXPECT_EQ(first.handle().generation(), 1u);
}

TEST_F(VorlanModuleTest, ActiveOptimizersFormAStack) {
  EXPECT_EQ(messageOfModelerError([&] { module->activeModel(); }),
            "There is no active solver. Please create a solver before attempting this action.");
  const RefPtr<VVorlanOptimizer> a(module->createOptimizer());
  const RefPtr<VVorlanOptimizer> b(module->createOptimizer());
  module->pushActiveOptimizer(*a);
  module->pushActiveOptimizer(*b);
  EXPECT_EQ(module->activeOptimizer(), b.get());
  EXPECT_EQ(&module->activeModel(), &b->model());
  EXPECT_EQ(b->refCount(), 2u);  // ours and the module's
  module->popActiveOptimizer();
  EXPECT_EQ(module->activeOptimizer(), a.get());
  EXPECT_EQ(b->refCount(), 1u);
  module->popActiveOptimizer();
  EXPECT_EQ(module->activeOptimizer(), nullptr);
  module->popActiveOptimizer();  // empty stack: nothing
  EXPECT_EQ(module->activeOptimizer(), nullptr);
  EXPECT_EQ(a->refCount(), 1u);
}

TEST_F(VorlanModuleTest, TheModelWrapperIsMadeOnceAndKept) {
  const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
  VModel& model = o->model();
  EXPECT_EQ(&o->model(), &model);
  EXPECT_EQ(model.vclass(), &module->vnClass(VnClass::Model));
  EXPECT_EQ(&model.expressionClass(), &module->vnClass(VnClass::Expression));
}

}  // namespace
}  // namespace vorlan

namespace vorlan::optimizer_test {
namespace vorlan_module_test {

using ProgramsSeeTheModule = OptimizerFixture;

TEST_F(ProgramsSeeTheModule, ItsClassesAreFinalAndItsGlobalsReadOnly) {
  EXPECT_EQ(loadError("e", "use vorlan;\nclass E extends vorlan.VnExpression {}"),
            "At line 2, file 'e.vnm': Cannot extend the class 'vorlan.VnExpression' which is marked final.");
  // The compiler names the class as the source wrote it.
  EXPECT_EQ(loadError("c", "use corvane;\nclass M extends corvane.VnModel {}"),
            "At line 2, file 'c.vnm': Cannot extend the class 'corvane.VnModel' which is marked final.");
  VModule& m = load("m", "use vorlan;\nfunction f() { vorlan.VnModel = 1; }\nfunction g() { return vorlan.create(); }");
  EXPECT_EQ(evaluate(m, "f()"),
            "error: The class, function or global variable 'VnModel' for the module 'vorlan' is readonly and cannot "
            "be modified.");
  EXPECT_EQ(evaluate(m, "g() == g()"), "false");
  EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());  // creating does not activate
}

}  // namespace
}  // namespace vorlan::optimizer_test
