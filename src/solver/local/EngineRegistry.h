// Where the local solver finds its engines, its model preprocessor and the
// two searches of its inconsistency cores.
//
// The solver layer names no engine and no presolve class: those live in the
// layers above it. They are plugged in here, as factories, by one explicit
// registration function of the C interface that runs once before the first
// optimizer is created. Until then every slot is empty: an engine without a
// factory is not part of the build, and closing a model needs a
// preprocessor factory.
//
// The slots are written only by that registration and by the scoped
// overrides of the tests, while no close runs; closes on any thread read
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

class BCorvane;
class BModel;
class Environment;
class InconsistencyCalculator;
class ModelPreprocessor;

// The engines, in the fixed order in which the local solver builds their
// environments, preprocesses with them, creates their tasks and prints
// their reports.
enum class Engine : std::uint8_t { Bb, Scheduling, Minlp, Nlp, Vrp, Ls };

inline constexpr std::size_t kEngineCount = 6;

// The engines in their fixed order, with the integer parameter (named after
// the engine) that switches each on when it is at least 1.
struct EngineSlot {
  Engine engine;
  ParamHandle<std::int32_t> parameter;
};
inline constexpr std::array<EngineSlot, kEngineCount> kEngineOrder = {{
    {Engine::Bb, param::bb},
    {Engine::Scheduling, param::scheduling},
    {Engine::Minlp, param::minlp},
    {Engine::Nlp, param::nlp},
    {Engine::Vrp, param::vrp},
    {Engine::Ls, param::ls},
}};

// Builds the environment of one engine for a solver whose model is closed.
// Never returns null.
using EnvironmentFactory = std::function<std::unique_ptr<Environment>(BCorvane& solver)>;
// Builds a preprocessor with an empty presolve graph over `model`. Never
// returns null.
using PreprocessorFactory = std::function<std::unique_ptr<ModelPreprocessor>(BModel& model)>;

// Installs (empty: removes) the factory of `engine`.
void registerEnvironmentFactory(Engine engine, EnvironmentFactory factory);
// The factory of `engine`; empty when none is registered.
const EnvironmentFactory& environmentFactory(Engine engine) noexcept;

void registerPreprocessorFactory(PreprocessorFactory factory);
const PreprocessorFactory& preprocessorFactory() noexcept;
// A new preprocessor over `model`. Throws std::logic_error "No model
// preprocessor is registered." when there is no factory.
std::unique_ptr<ModelPreprocessor> createPreprocessor(BModel& model);

// Builds the inconsistency search over the whole closed `model`, converted
// into a presolve graph the search owns; once the search has run, `core`
// holds the model expressions of the causes it found, in its order. Never
// returns null.
using InconsistencySearchFactory =
    std::function<std::unique_ptr<InconsistencyCalculator>(BModel& model, std::vector<std::int32_t>& core)>;

void registerInconsistencySearchFactory(InconsistencySearchFactory factory);
const InconsistencySearchFactory& inconsistencySearchFactory() noexcept;
// A new search over `model` filling `core`. Throws std::logic_error "No
// inconsistency search is registered." when there is no factory.
std::unique_ptr<InconsistencyCalculator> makeInconsistencySearch(BModel& model, std::vector<std::int32_t>& core);

// A monotone property over the elements 0 .. count - 1, as a minimal-subset
// search sees it: `group` puts an element with a negative value into every
// result and otherwise changes nothing; `holds` tells whether the property
// holds on a subset (distinct elements, any order).
struct SubsetProperty {
  std::int64_t count = 0;
  std::function<std::int64_t(std::int64_t element)> group;
  std::function<bool(const std::vector<std::int64_t>& subset)> holds;
};
// Returns, ascending, the elements of an inclusion-minimal subset on which
// the property holds (empty when it fails on the whole set). Exceptions of
// `holds` pass through.
using MinimalSubsetFinder = std::function<std::vector<std::int64_t>(const SubsetProperty& property)>;

void registerMinimalSubsetFinder(MinimalSubsetFinder finder);
// Throws std::logic_error "No minimal subset search is registered." when
// there is none.
std::vector<std::int64_t> findMinimalSubset(const SubsetProperty& property);

// Replaces the factory of one engine for the lifetime of a scope and puts
// the previous one back at its end.
class ScopedEnvironmentFactory {
public:
  ScopedEnvironmentFactory(Engine engine, EnvironmentFactory factory);
  ~ScopedEnvironmentFactory();
  ScopedEnvironmentFactory(const ScopedEnvironmentFactory&) = delete;
  ScopedEnvironmentFactory& operator=(const ScopedEnvironmentFactory&) = delete;

private:
  Engine engine_;
  EnvironmentFactory previous_;
};

// The same for the preprocessor factory.
class ScopedPreprocessorFactory {
public:
  explicit ScopedPreprocessorFactory(PreprocessorFactory factory);
  ~ScopedPreprocessorFactory();
  ScopedPreprocessorFactory(const ScopedPreprocessorFactory&) = delete;
  ScopedPreprocessorFactory& operator=(const ScopedPreprocessorFactory&) = delete;

private:
  PreprocessorFactory previous_;
};

// The same for the inconsistency search factory.
class ScopedInconsistencySearchFactory {
public:
  explicit ScopedInconsistencySearchFactory(InconsistencySearchFactory factory);
  ~ScopedInconsistencySearchFactory();
  ScopedInconsistencySearchFactory(const ScopedInconsistencySearchFactory&) = delete;
  ScopedInconsistencySearchFactory& operator=(const ScopedInconsistencySearchFactory&) = delete;

private:
  InconsistencySearchFactory previous_;
};

}  // namespace vorlan
