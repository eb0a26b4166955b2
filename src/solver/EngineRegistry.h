// Where the local solver finds its engines and its model preprocessor.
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

#include "solver/ParameterHandles.h"

namespace vorlan {

class BCorvane;
class BModel;
class Environment;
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

}  // namespace vorlan
