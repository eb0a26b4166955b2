// Fixture of the optimizer module's tests: a modeler whose machine runs
// under the optimizer customization, the module "vorlan", and one optimizer
// made active as the program runner will. Programs are loaded from source
// text; expressions are evaluated in their module; the optimizer's model is
// read back directly; models close without a presolve.
//
//   VModule& m = load("m", "function f() { x <- bool(); return x + 1; }");
//   EXPECT_EQ(evaluate(m, "f()"), "...");
//   EXPECT_EQ(model().op(1), op::kSum);
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "model/BModel.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "solver/BSolver.h"
#include "solver/local/EngineRegistry.h"
#include "solver/SolveTestSupport.h"

namespace vorlan {

// The message of the ModelerError that `action` raises, or "(no error)".
template <class F>
std::string messageOfModelerError(F&& action) {
  try {
    action();
  } catch (const ModelerError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace vorlan

namespace vorlan::optimizer_test {

class OptimizerFixture : public ::testing::Test {
protected:
  OptimizerFixture() {
    modeler.setUpMachine(std::make_unique<VorlanCustomization>());
    vorlan = &static_cast<VorlanModule&>(modeler.getBuiltinModule("vorlan"));
    optimizer = RefPtr<VVorlanOptimizer>(vorlan->createOptimizer());
    vorlan->pushActiveOptimizer(*optimizer);
  }
  ~OptimizerFixture() override {
    vorlan->popActiveOptimizer();
    optimizer.reset();
    modeler.closeNativeResources(kOptimizerResourceKind);
  }

  // Loads `source` as the module `name` (file "<name>.vnm").
  VModule& load(std::string_view name, std::string_view source) {
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(modeler).newMemoryInputStream(source.data(), source.data() + source.size()));
    return modeler.loadModule(name, *stream, std::string(name) + ".vnm");
  }
  // The message of the error that loading `source` raises, or "(loaded)".
  std::string loadError(std::string_view name, std::string_view source) {
    try {
      load(name, source);
    } catch (const ModelerError& e) {
      return e.what();
    } catch (const UncaughtModelerError& e) {
      return e.what();
    }
    return "(loaded)";
  }

  std::string text(const Value& v) {
    const RefPtr<VString> s(valueToString(v, modeler));
    return std::string(s->view());
  }
  // The text form of the value of `expression` in `module`, or "error: "
  // and the message of the error it raises.
  std::string evaluate(VModule& module, std::string_view expression) {
    try {
      return text(modeler.eval(module, expression).get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }
  // The value of `expression` in `module` (errors propagate).
  HeldValue value(VModule& module, std::string_view expression) { return modeler.eval(module, expression); }

  // Stores `v` in the global `name` of `m`, declaring it when new: programs
  // cannot reach every object yet, so tests hand them in this way.
  void setGlobal(VModule& m, std::string_view name, const Value& v) {
    std::uint32_t index = 0;
    if (m.findGlobal(modeler.intern(name), index)) {
      m.storeGlobal(index, v);
    } else {
      m.addGlobal(modeler.intern(name), kGlobalAssigned, v);
    }
  }

  // The active optimizer's solver and model.
  BSolver& solver() { return optimizer->handle().solver(); }
  BModel& model() { return solver().model(); }
  // The expression index behind a VnExpression value (-1 for other values).
  std::int32_t indexOf(const Value& v) {
    const VNode* node = asNode(v, &vorlan->vnClass(VnClass::Expression));
    return node != nullptr ? node->index() : -1;
  }

  // Models close through the idle preprocessor while the fixture lives.
  ScopedPreprocessorFactory idle{[](BModel&) { return std::make_unique<solvetest::IdlePreprocessor>(); }};
  VModeler modeler;
  VorlanModule* vorlan = nullptr;  // kept by the modeler's registry
  RefPtr<VVorlanOptimizer> optimizer;
};

}  // namespace vorlan::optimizer_test
