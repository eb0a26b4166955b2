/*
 * Checks the registries through which engines, preprocessors and inconsistency searches are
 * created: they start empty, a scoped object installs a factory and puts the previous one back,
 * and creating through an empty registry throws std::logic_error. The registries are reached
 * through free functions and so are shared between tests, which is why each override lives in a
 * block that ends before the final check.
 */
#include "solver/local/EngineRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/BModel.h"
#include "solver/local/BCorvane.h"
#include "solver/tasks/InapplicableEnvironment.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan {
namespace engine_registry_test {

// An environment that remembers which factory built it.
class TaggedEnvironment final : public InapplicableEnvironment {
public:
  explicit TaggedEnvironment(std::string tag) : tag(std::move(tag)) {}
  std::string tag;
};

EnvironmentFactory taggedFactory(const std::string& tag) {
  // The tag is captured by value, because the factory is called after the argument string may be
  // gone.
  return [tag](BCorvane&) { return std::make_unique<TaggedEnvironment>(tag); };
}

std::string tagBuiltBy(Engine engine) {
  const EnvironmentFactory& factory = environmentFactory(engine);
  if (!factory) return "(none)";
  BCorvane solver;
  // The cast holds only for factories made by taggedFactory. The tag is copied into the result
  // before the temporary environment is destroyed at the end of the statement.
  return static_cast<TaggedEnvironment&>(*factory(solver)).tag;
}

TEST(EngineRegistryTest, EveryEngineSlotStartsEmpty) {
  for (const EngineSlot& slot : kEngineOrder) EXPECT_EQ(tagBuiltBy(slot.engine), "(none)");
}

TEST(EngineRegistryTest, ScopedOverridesNestAndPutThePreviousFactoryBack) {
  {
    ScopedEnvironmentFactory outer(Engine::Vrp, taggedFactory("outer"));
    EXPECT_EQ(tagBuiltBy(Engine::Vrp), "outer");
    {
      ScopedEnvironmentFactory inner(Engine::Vrp, taggedFactory("inner"));
      EXPECT_EQ(tagBuiltBy(Engine::Vrp), "inner");
      EXPECT_EQ(tagBuiltBy(Engine::Ls), "(none)");  // other slots untouched
    }
    // Ending the inner scope must bring back the outer factory, not an empty slot.
    EXPECT_EQ(tagBuiltBy(Engine::Vrp), "outer");
  }
  EXPECT_EQ(tagBuiltBy(Engine::Vrp), "(none)");
}

TEST(EngineRegistryTest, APreprocessorNeedsARegisteredFactory) {
  BModel model;
  try {
    createPreprocessor(model);
    ADD_FAILURE() << "no error without a factory";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No model preprocessor is registered.");
  }

  BModel* seen = nullptr;
  {
    // Returning null shows that the creator hands on whatever the factory gives, and the captured
    // address shows that the factory received the caller's model and not a copy.
    ScopedPreprocessorFactory scoped([&seen](BModel& m) -> std::unique_ptr<ModelPreprocessor> {
      seen = &m;
      return nullptr;
    });
    EXPECT_EQ(createPreprocessor(model), nullptr);
    EXPECT_EQ(seen, &model);
  }
  EXPECT_FALSE(preprocessorFactory());
}

TEST(EngineRegistryTest, TheInconsistencySearchesNeedRegisteredFactories) {
  BModel model;
  std::vector<std::int32_t> core;
  try {
    makeInconsistencySearch(model, core);
    ADD_FAILURE() << "no error without a factory";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No inconsistency search is registered.");
  }
  try {
    findMinimalSubset(SubsetProperty{});
    ADD_FAILURE() << "no error without a finder";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No minimal subset search is registered.");
  }

  std::vector<std::int32_t>* seen = nullptr;
  {
    ScopedInconsistencySearchFactory scoped(
        [&seen](BModel&, std::vector<std::int32_t>& c) -> std::unique_ptr<InconsistencyCalculator> {
          seen = &c;
          return nullptr;
        });
    EXPECT_EQ(makeInconsistencySearch(model, core), nullptr);
    // The search must get the caller's own vector, since results written to a copy would be lost.
    EXPECT_EQ(seen, &core);
  }
  EXPECT_FALSE(inconsistencySearchFactory());
}

}  // namespace
}  // namespace vorlan
