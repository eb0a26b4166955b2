#include "modeler/optimizer/OptimizerObjects.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VmCustomization.h"
#include "solver/BSolver.h"

namespace vorlan {
namespace optimizer_objects_test {

class RecordingListener final : public VModeler::NativeResourceListener {
public:
  void resourceRegistered(Reference* object, int kind) override { events.push_back({object, kind, true}); }
  void resourceUnregistered(Reference* object, int kind) override { events.push_back({object, kind, false}); }
  struct Event {
    Reference* object;
    int kind;
    bool registered;
  };
  std::vector<Event> events;
};

class OptimizerObjectsTest : public ::testing::Test {
protected:
  OptimizerObjectsTest() { modeler.setUpMachine(nullptr); }
  ~OptimizerObjectsTest() override { modeler.closeNativeResources(kOptimizerResourceKind); }

  template <class F>
  std::string failure(F&& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  VModeler modeler;
  RefPtr<VorlanModule> module{new VorlanModule(modeler)};
};

TEST_F(OptimizerObjectsTest, ConstantsFollowTheModelsRules) {
  const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
  VModel& model = o->model();
  const std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(failure([&] { model.createIntConstant(smallest); }),
            "Cannot use this number as an integer constant. Constants cannot be smaller than -9223372036854775807");
  EXPECT_EQ(failure([&] { model.createDoubleConstant(std::nan("")); }),
            "Cannot use NaN (Not a Number) as a double constant.");
  EXPECT_EQ(failure([&] { model.createDoubleConstant(-INFINITY); }), "Cannot use infinity as a double constant.");
  EXPECT_EQ(o->handle().solver().model().expressionCount(), 0u);

  const RefPtr<VNode> low(model.createIntConstant(smallest + 1));
  const RefPtr<VNode> half(model.createDoubleConstant(0.5));
  const RefPtr<VNode> again(model.createIntConstant(smallest + 1));
  EXPECT_EQ(again->index(), low->index());  // one constant per value
  EXPECT_NE(half->index(), low->index());
  EXPECT_EQ(low->vclass(), &module->vnClass(VnClass::Expression));
  EXPECT_EQ(&low->handle(), &o->handle());
  EXPECT_EQ(o->handle().solver().model().op(static_cast<std::uint32_t>(half->index())), op::kConst);
}

TEST_F(OptimizerObjectsTest, AClosedHandleInvalidatesEverythingOfItsOptimizer) {
  RecordingListener listener;
  modeler.addNativeResourceListener(listener);
  const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
  VHandle& handle = o->handle();
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0].object, &handle);
  EXPECT_EQ(listener.events[0].kind, kOptimizerResourceKind);

  VModel& model = o->model();
  const RefPtr<VNode> x(model.createIntConstant(3));
  EXPECT_TRUE(handle.vclass()->ops().exit(&handle));
  EXPECT_EQ(handle.optimizer(), nullptr);
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_FALSE(listener.events[1].registered);
  EXPECT_TRUE(handle.vclass()->ops().exit(&handle));  // a second close does nothing
  EXPECT_EQ(listener.events.size(), 2u);

  const std::string invalid = "Cannot call this method on an object that is no longer valid.";
  // The validity check comes before the constant's own checks.
  EXPECT_EQ(failure([&] { model.createIntConstant(std::numeric_limits<std::int64_t>::min()); }), invalid);
  EXPECT_EQ(failure([&] { x->solver(); }), invalid);
  EXPECT_EQ(failure([&] { o->model(); }), invalid);
  EXPECT_EQ(x->index(), 0);  // the object itself stays usable
  modeler.removeNativeResourceListener(listener);
}

TEST_F(OptimizerObjectsTest, DestroyingAnOpenHandleUnregistersThenDeletesItsSolver) {
  RecordingListener listener;
  modeler.addNativeResourceListener(listener);
  {
    const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
    const RefPtr<VNode> x(o->model().createIntConstant(1));
    EXPECT_EQ(o->handle().refCount(), 3u);  // optimizer, model, expression
  }
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_FALSE(listener.events[1].registered);
  {
    const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
    o->handle().close();
    EXPECT_EQ(listener.events.size(), 4u);
  }
  EXPECT_EQ(listener.events.size(), 4u);  // a closed handle unregisters nothing more
  modeler.removeNativeResourceListener(listener);
}

TEST_F(OptimizerObjectsTest, GenerationsTellStaleCopies) {
  const RefPtr<VVorlanOptimizer> o(module->createOptimizer());
  VHandle& handle = o->handle();
  const std::uint64_t made = handle.generation();
  EXPECT_EQ(made, 1u);
  EXPECT_TRUE(handle.isCurrent(made));
  handle.bumpGeneration();
  EXPECT_FALSE(handle.isCurrent(made));
  EXPECT_TRUE(handle.isCurrent(0));
  EXPECT_TRUE(handle.isCurrent(handle.generation()));
}

TEST_F(OptimizerObjectsTest, OperandsMustComeFromTheSameOptimizer) {
  const RefPtr<VVorlanOptimizer> a(module->createOptimizer());
  const RefPtr<VVorlanOptimizer> b(module->createOptimizer());
  const RefPtr<VNode> x(a->model().createIntConstant(1));
  EXPECT_EQ(a->model().ownIndex(*x), x->index());
  EXPECT_EQ(failure([&] { b->model().ownIndex(*x); }),
            "The given element does not belong to the same Vorlan Optimizer instance.");
}

}  // namespace
}  // namespace vorlan
