/*
 * Holds one process-wide set of factories, which the registration functions fill and the create,
 * make and find functions call. The plain getters hand out the slot even when it is empty, while
 * the calling functions throw std::logic_error for an empty one. The scoped classes swap a factory
 * in on construction and move the earlier one back on destruction. Nothing here takes a lock.
 */
#include "solver/local/EngineRegistry.h"

#include <stdexcept>
#include <utility>

#include "solver/Environment.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan {

namespace {

struct Registry {
  std::array<EnvironmentFactory, kEngineCount> environments;
  PreprocessorFactory preprocessor;
  InconsistencySearchFactory inconsistencySearch;
  MinimalSubsetFinder minimalSubset;
};

// The function-local static is built on first use, so a registration that runs during static
// initialization still finds it constructed.
Registry& registry() noexcept {
  static Registry instance;
  return instance;
}

// The enumerator's value is the array index (Bb is 0, Ls is 5) and the subscript is unchecked, so
// a new engine also needs a larger kEngineCount.
EnvironmentFactory& slot(Engine engine) noexcept {
  return registry().environments[static_cast<std::size_t>(engine)];
}

}  // namespace

void registerEnvironmentFactory(Engine engine, EnvironmentFactory factory) { slot(engine) = std::move(factory); }

// The reference is to the slot itself, so later registrations and overrides show through it.
const EnvironmentFactory& environmentFactory(Engine engine) noexcept { return slot(engine); }

void registerPreprocessorFactory(PreprocessorFactory factory) { registry().preprocessor = std::move(factory); }

const PreprocessorFactory& preprocessorFactory() noexcept { return registry().preprocessor; }

std::unique_ptr<ModelPreprocessor> createPreprocessor(BModel& model) {
  const PreprocessorFactory& factory = registry().preprocessor;
  if (!factory) throw std::logic_error("No model preprocessor is registered.");
  return factory(model);
}

void registerInconsistencySearchFactory(InconsistencySearchFactory factory) {
  registry().inconsistencySearch = std::move(factory);
}

const InconsistencySearchFactory& inconsistencySearchFactory() noexcept { return registry().inconsistencySearch; }

std::unique_ptr<InconsistencyCalculator> makeInconsistencySearch(BModel& model, std::vector<std::int32_t>& core) {
  const InconsistencySearchFactory& factory = registry().inconsistencySearch;
  if (!factory) throw std::logic_error("No inconsistency search is registered.");
  return factory(model, core);
}

void registerMinimalSubsetFinder(MinimalSubsetFinder finder) { registry().minimalSubset = std::move(finder); }

std::vector<std::int64_t> findMinimalSubset(const SubsetProperty& property) {
  const MinimalSubsetFinder& finder = registry().minimalSubset;
  if (!finder) throw std::logic_error("No minimal subset search is registered.");
  return finder(property);
}

ScopedEnvironmentFactory::ScopedEnvironmentFactory(Engine engine, EnvironmentFactory factory)
    : engine_(engine), previous_(std::exchange(slot(engine), std::move(factory))) {}

// Each scope puts back what it found, so nested scopes on one engine must end in reverse order. A
// slot that was empty becomes empty again.
ScopedEnvironmentFactory::~ScopedEnvironmentFactory() { slot(engine_) = std::move(previous_); }

ScopedPreprocessorFactory::ScopedPreprocessorFactory(PreprocessorFactory factory)
    : previous_(std::exchange(registry().preprocessor, std::move(factory))) {}

ScopedPreprocessorFactory::~ScopedPreprocessorFactory() { registry().preprocessor = std::move(previous_); }

ScopedInconsistencySearchFactory::ScopedInconsistencySearchFactory(InconsistencySearchFactory factory)
    : previous_(std::exchange(registry().inconsistencySearch, std::move(factory))) {}

ScopedInconsistencySearchFactory::~ScopedInconsistencySearchFactory() {
  registry().inconsistencySearch = std::move(previous_);
}

}  // namespace vorlan
