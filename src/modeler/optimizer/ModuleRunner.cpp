// The program runner. See ModuleRunner.h for the flows; this file keeps the
// order of their steps, which programs observe: globals assigned by one of
// their functions take effect before the next function or the solve, and
// the settings that need a closed model (seed, displays, thresholds, ...)
// wait until the model is closed.
#include "modeler/optimizer/ModuleRunner.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "modeler/modules/CmdLineModule.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"
#include "modeler/runtime/VmCustomization.h"
#include "solver/BSolver.h"
#include "solver/parameters/ParameterTable.h"
#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedPhases.h"

namespace vorlan {

namespace {

// While a solve runs: an interruption request stops the solve (as the
// optimizer's stop does), and the machine leaves the requests pending, so
// that the solve's callbacks run on. The request the solve answered is
// dropped at the end.
class SolveInterruption final : public VModeler::InterruptRelay {
public:
  SolveInterruption(VModeler& modeler, BSolver& solver) : modeler_(modeler), solver_(solver) {
    modeler_.maskInterrupts(true);
    previous_ = modeler_.setInterruptRelay(this);
  }
  ~SolveInterruption() override {
    modeler_.setInterruptRelay(previous_);
    modeler_.maskInterrupts(false);
    modeler_.takeInterrupt();
  }
  SolveInterruption(const SolveInterruption&) = delete;
  SolveInterruption& operator=(const SolveInterruption&) = delete;

  void interrupt() noexcept override {
    try {
      apiCheckedStop(&solver_);
    } catch (...) {
      // A solver that cannot stop now is not running: nothing to stop.
    }
  }

private:
  VModeler& modeler_;
  BSolver& solver_;
  VModeler::InterruptRelay* previous_ = nullptr;
};

constexpr std::int64_t kLargestInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLargestLlong = std::numeric_limits<std::int64_t>::max();

// A solver parameter fed by a 32-bit integer global.
struct IntegerGlobal {
  const char* name;
  const char* legacyName;  // "" when there is none
  const char* parameter;
};

// Applied in every state.
constexpr IntegerGlobal kEarlyIntegers[] = {
    {"vnVerbosity", "cvVerbosity", "verbosity"},
    {"vnWarningLevel", "", "warningLevel"},
    {"vnNbThreads", "cvNbThreads", "nbThreads"},
};
// Applied once the model is closed (state Stopped).
constexpr IntegerGlobal kStoppedIntegers[] = {
    {"vnSeed", "cvSeed", "seed"},
    {"vnNbDisplayedObjectives", "", "nbDisplayedObjectives"},
    {"vnNbDisplayedViolatedConstraints", "", "nbDisplayedViolatedConstraints"},
    {"vnAnnealingLevel", "cvAnnealingLevel", "annealingLevel"},
    {"vnTimeBetweenDisplays", "cvTimeBetweenDisplays", "timeBetweenDisplays"},
    {"vnTimeBetweenTicks", "cvTimeBetweenTicks", "timeBetweenTicks"},
};

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string textOf(const Value& v, VModeler& modeler) {
  const RefPtr<VString> text(valueToString(v, modeler));
  return std::string(text->view());
}

// The default format of an output stream ("1.79769e+308").
std::string streamText(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// Writes "Run <what>..." as a line of detail level 1.
void logStep(BSolver& solver, std::string_view what) {
  ConsoleLogger& log = solver.logger();
  log.messageLevel = 1;
  log.print("Run ").print(std::string(what)).print("...");
  if (log.level >= log.messageLevel) log.endLine();
}

// Every phase disabled and unlimited: limits of an earlier run or of the
// program's own phases must not bound this solve.
void resetPhases(BSolver& solver) {
  const std::int32_t count = apiCheckedPhaseCount(&solver);
  for (std::int32_t i = 0; i < count; ++i) {
    BAttributes* phase = apiCheckedPhaseParameters(apiCheckedPhase(&solver, i));
    apiCheckedSetBoolAttribute(phase, "enabled", false);
    apiCheckedSetIntAttribute(phase, "timeLimit", static_cast<std::int32_t>(kLargestInt));
    apiCheckedSetLlongAttribute(phase, "iterationLimit", kLargestLlong);
  }
}

// The values of the parameters that only closing the model reads, in table
// order, as texts: compared after param, they show which of them param set
// too late.
std::vector<std::string> closeTimeValues(BSolver& solver) {
  const BAttributes& parameters = *apiCheckedParameters(&solver);
  std::vector<std::string> values;
  for (const ParameterRow& row : parameterTable()) {
    if (!row.readAtClose) continue;
    const std::string name(row.name);
    switch (row.type) {
      case AttributeType::Bool:
        values.push_back(parameters.getBool(name) ? "1" : "0");
        break;
      case AttributeType::Int:
        values.push_back(std::to_string(parameters.getInt(name)));
        break;
      case AttributeType::Llong:
        values.push_back(std::to_string(parameters.getLlong(name)));
        break;
      case AttributeType::Double:
        values.push_back(streamText(parameters.getDouble(name)));
        break;
      case AttributeType::String:
        values.push_back(parameters.getString(name));
        break;
      default:
        values.emplace_back();
        break;
    }
  }
  return values;
}

// One warning line per close-time parameter whose value differs from
// `before`: the model was closed with the old value, and the solve keeps it.
void warnLateParameters(BSolver& solver, const std::vector<std::string>& before) {
  const std::vector<std::string> after = closeTimeValues(solver);
  std::size_t i = 0;
  for (const ParameterRow& row : parameterTable()) {
    if (!row.readAtClose) continue;
    if (i < before.size() && i < after.size() && before[i] != after[i]) {
      solver.warn("Parameter '" + std::string(row.name) +
                  "' was set in param(), after the model was closed; it is read only when the model "
                  "closes, so this solve does not use the new value. Set it in model().");
    }
    ++i;
  }
}

}  // namespace

ModuleRunner::ModuleRunner(VModeler& modeler, VModule& module) : modeler_(modeler), module_(&module) {}

// --- globals by name ---

Value ModuleRunner::globalValue(std::string_view name) const {
  std::uint32_t index = 0;
  if (name.empty() || !module_->findGlobal(modeler_.intern(name), index)) return Value::nil();
  return module_->global(index);
}

bool ModuleRunner::isMap(std::string_view name) const {
  return globalValue(name).isInstanceOf(&modeler_.mapClass());
}

void ModuleRunner::bindGlobal(std::string_view name, std::string_view legacyName, const Value& value) {
  std::uint32_t index = 0;
  if (module_->findGlobal(modeler_.intern(name), index) ||
      module_->findGlobal(modeler_.intern(legacyName), index)) {
    module_->defineGlobal(index, value);
  }
}

std::string_view ModuleRunner::chooseGlobal(std::string_view name, std::string_view legacyName) const {
  if (!isUnset(name)) return name;
  if (!isUnset(legacyName)) return legacyName;
  return {};
}

// --- readers ---

std::int64_t ModuleRunner::readIntegerGlobal(std::string_view name) const {
  const Value v = globalValue(name);
  if (!v.isIntegerKind()) {
    throw ModelerError("An integer is expected for " + quoted(name) + " but a value of type '" +
                       std::string(v.typeName()) + "' was found.");
  }
  // Compared unsigned: negative values fall outside as well.
  if (v.payload > static_cast<std::uint64_t>(kLargestInt)) {
    throw ModelerError("An integer within [0, " + std::to_string(kLargestInt) + "] is expected for " +
                       quoted(name) + " but " + std::to_string(v.asInt()) + " was found.");
  }
  return v.asInt();
}

VMap& ModuleRunner::readMapGlobal(std::string_view name) const {
  const Value v = globalValue(name);
  if (!v.isInstanceOf(&modeler_.mapClass())) {
    throw ModelerError("A map is expected for " + quoted(name) + " but a value of type '" +
                       std::string(v.typeName()) + "' was found");
  }
  return *VMap::fromValue(v);
}

std::string ModuleRunner::readStringGlobal(std::string_view name) const {
  const Value v = globalValue(name);
  if (!v.isInstanceOf(&modeler_.stringClass())) {
    throw ModelerError("A string is expected for " + quoted(name) + " but a value of type '" +
                       std::string(v.typeName()) + "' was found");
  }
  return std::string(static_cast<const VString*>(v.asReference())->view());
}

double ModuleRunner::readGapLimit() const {
  const Value v = globalValue("vnGapLimit");
  if (!v.isDouble()) {
    throw ModelerError("An double is expected for 'vnGapLimit' but a value of type '" +
                       std::string(v.typeName()) + "' was found.");
  }
  const double x = v.asDouble();
  constexpr double kLargest = std::numeric_limits<double>::max();
  // NaN passes: the parameter's own setter judges it.
  if (x < 0 || x > kLargest) {
    throw ModelerError("An double within [0, " + streamText(kLargest) +
                       "] is expected for 'vnGapLimit' but " + streamText(x) + " was found.");
  }
  return x;
}

// --- parameter globals ---

void ModuleRunner::applyParameterGlobals(VVorlanOptimizer& optimizer) {
  BSolver& solver = optimizer.handle().solver();
  BAttributes* parameters = apiCheckedParameters(&solver);
  for (const IntegerGlobal& row : kEarlyIntegers) {
    const std::string_view name = chooseGlobal(row.name, row.legacyName);
    if (name.empty()) continue;
    apiCheckedSetIntAttribute(parameters, row.parameter, static_cast<std::int32_t>(readIntegerGlobal(name)));
  }
  if (!isUnset("vnGapLimit")) apiCheckedSetDoubleAttribute(parameters, "gapLimit", readGapLimit());
  const std::string_view advanced = chooseGlobal("vnAdvancedParams", "cvAdvancedParams");
  if (!advanced.empty()) applyAdvancedParameters(*parameters, advanced);

  // During input and model the solver is still Modeling.
  if (apiCheckedState(&solver) != VnState::Stopped) return;
  for (const IntegerGlobal& row : kStoppedIntegers) {
    const std::string_view name = chooseGlobal(row.name, row.legacyName);
    if (name.empty()) continue;
    apiCheckedSetIntAttribute(parameters, row.parameter, static_cast<std::int32_t>(readIntegerGlobal(name)));
  }
  const std::string_view ticks = chooseGlobal("vnIterationBetweenTicks", "cvIterationBetweenTicks");
  if (!ticks.empty()) {
    apiCheckedSetLlongAttribute(parameters, "iterationBetweenTicks", readIntegerGlobal(ticks));
  }
  const std::string_view logFile = chooseGlobal("vnLogFile", "cvLogFile");
  if (!logFile.empty()) {
    apiCheckedSetStringAttribute(parameters, "logFile", readStringGlobal(logFile).c_str());
  }
  const std::string_view threshold = chooseGlobal("vnObjectiveThreshold", "cvObjectiveThreshold");
  if (!threshold.empty()) applyObjectiveThreshold(optimizer, threshold);
}

// Entries that name no parameter or hold a value no setter takes are
// skipped: the map may carry settings of other solver versions.
void ModuleRunner::applyAdvancedParameters(BAttributes& parameters, std::string_view name) {
  const VMap& map = readMapGlobal(name);
  const VClass* stringClass = &modeler_.stringClass();
  VMap::Cursor cursor(map);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (!key.isInstanceOf(stringClass)) continue;
    const std::string parameter(static_cast<const VString*>(key.asReference())->view());
    if (!apiCheckedIsAttributeDefined(&parameters, parameter.c_str())) continue;
    if (value.isIntegerKind()) {
      const std::int64_t n = value.asInt();
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= kLargestInt) {
        apiCheckedSetIntAttribute(&parameters, parameter.c_str(), static_cast<std::int32_t>(n));
      } else {
        apiCheckedSetLlongAttribute(&parameters, parameter.c_str(), n);
      }
    } else if (value.isDouble()) {
      apiCheckedSetDoubleAttribute(&parameters, parameter.c_str(), value.asDouble());
    } else if (value.isInstanceOf(stringClass)) {
      const std::string text(static_cast<const VString*>(value.asReference())->view());
      apiCheckedSetStringAttribute(&parameters, parameter.c_str(), text.c_str());
    }
  }
}

void ModuleRunner::applyObjectiveThreshold(VVorlanOptimizer& optimizer, std::string_view name) {
  VParam& param = optimizer.param();
  const Value v = globalValue(name);
  if (v.isIntegerKind() || v.isDouble()) {
    param.setThreshold(0, v);
    return;
  }
  if (!v.isInstanceOf(&modeler_.mapClass())) {
    throw ModelerError("An integer, a double or a map is expected for " + quoted(name) + ".");
  }
  VMap::Cursor cursor(*VMap::fromValue(v));
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (!key.isIntegerKind()) {
      throw ModelerError("Invalid key: an integer was expected but " + textOf(key, modeler_) + " was found");
    }
    const std::int64_t position = key.asInt();
    // A key beyond 32 bits must not wrap onto an existing objective.
    if (position < 0 || position > kLargestInt) {
      checkIndex("Objective", position, static_cast<std::uint32_t>(param.objectiveCount()));
    }
    param.setThreshold(static_cast<std::int32_t>(position), value);
  }
}

// --- limits ---

bool ModuleRunner::applyLimits(VVorlanOptimizer& optimizer, std::string_view timeName,
                               std::string_view iterationName) {
  const bool timeUnset = isUnset(timeName);
  const bool iterationUnset = isUnset(iterationName);
  if (timeUnset && iterationUnset) return false;
  if ((timeUnset || isInteger(timeName)) && (iterationUnset || isInteger(iterationName))) {
    BSolver& solver = optimizer.handle().solver();
    resetPhases(solver);
    BAttributes* parameters = apiCheckedParameters(&solver);
    if (!timeUnset) {
      apiCheckedSetIntAttribute(parameters, "timeLimit",
                                static_cast<std::int32_t>(readIntegerGlobal(timeName)));
    }
    if (!iterationUnset) {
      apiCheckedSetLlongAttribute(parameters, "iterationLimit", readIntegerGlobal(iterationName));
    }
    return true;
  }
  if ((timeUnset || isMap(timeName)) && (iterationUnset || isMap(iterationName))) {
    applyObjectiveLimits(optimizer, timeName, iterationName);
    return true;
  }
  throw ModelerError(quoted(timeName) + " and " + quoted(iterationName) + " must be maps or integers.");
}

// One enabled phase per objective that either map limits, in objective
// order; the global limits are lifted so that only the phases bound the
// search.
void ModuleRunner::applyObjectiveLimits(VVorlanOptimizer& optimizer, std::string_view timeName,
                                        std::string_view iterationName) {
  BSolver& solver = optimizer.handle().solver();
  resetPhases(solver);
  const std::int32_t objectives = apiCheckedObjectiveCount(&solver);
  const auto readLimits = [&](std::string_view name) {
    std::vector<Value> limits(static_cast<std::size_t>(objectives));  // nil: not limited
    if (isUnset(name)) return limits;
    VMap::Cursor cursor(readMapGlobal(name));
    Value key;
    Value value;
    while (cursor.next(key, value)) {
      if (!key.isIntegerKind()) throw ModelerError("Keys for map " + quoted(name) + " must be integers");
      if (!value.isIntegerKind()) throw ModelerError("Values for map " + quoted(name) + " must be integers");
      if (key.asInt() < 0) {
        throw ModelerError("Keys for map " + quoted(name) + " must be larger than or equals to 0.");
      }
      if (key.asInt() >= objectives) {
        throw ModelerError("Keys for map " + quoted(name) + " cannot exceed the number of objectives.");
      }
      limits[static_cast<std::size_t>(key.asInt())] = value;
    }
    return limits;
  };
  const std::vector<Value> times = readLimits(timeName);
  const std::vector<Value> iterations = readLimits(iterationName);

  std::int32_t phase = 0;
  for (std::int32_t j = 0; j < objectives; ++j) {
    const Value& time = times[static_cast<std::size_t>(j)];
    const Value& iteration = iterations[static_cast<std::size_t>(j)];
    if (time.isNil() && iteration.isNil()) continue;
    // Phases are reused in order; one is added only when all are taken.
    BPhase* p = phase == apiCheckedPhaseCount(&solver) ? apiCheckedAddPhase(&solver)
                                                       : apiCheckedPhase(&solver, phase);
    BAttributes* attributes = apiCheckedPhaseParameters(p);
    apiCheckedSetBoolAttribute(attributes, "enabled", true);
    apiCheckedSetIntAttribute(attributes, "optimizedObjective", j);
    if (time.isIntegerKind()) {
      // Saturated rather than truncated: a limit beyond 32 bits means no
      // limit, and a large negative one stays negative for the setter to
      // refuse.
      const std::int64_t seconds =
          std::clamp<std::int64_t>(time.asInt(), std::numeric_limits<std::int32_t>::min(), kLargestInt);
      apiCheckedSetIntAttribute(attributes, "timeLimit", static_cast<std::int32_t>(seconds));
    }
    if (iteration.isIntegerKind()) {
      apiCheckedSetLlongAttribute(attributes, "iterationLimit", iteration.asInt());
    }
    ++phase;
  }
  BAttributes* parameters = apiCheckedParameters(&solver);
  apiCheckedSetIntAttribute(parameters, "timeLimit", static_cast<std::int32_t>(kLargestInt));
  apiCheckedSetLlongAttribute(parameters, "iterationLimit", kLargestLlong);
}

// --- steps ---

std::exception_ptr ModuleRunner::callInterruptible(VVorlanOptimizer& optimizer, std::string_view function) {
  try {
    callIfDefined(optimizer, function);
  } catch (const UncaughtModelerError& error) {
    if (!isInterruption(error)) throw;
    return std::current_exception();
  }
  return nullptr;
}

void ModuleRunner::callIfDefined(VVorlanOptimizer& optimizer, std::string_view function) {
  if (isUnset(function)) return;
  applyParameterGlobals(optimizer);
  logStep(optimizer.handle().solver(), function);
  // Held: the function may reassign its own global.
  const HeldValue callee(globalValue(function));
  const Value receiver[1] = {Value::nil()};
  Value result;
  modeler_.call(&result, callee.get(), receiver + 1, 0);
  releaseValue(result);
}

void ModuleRunner::runOptimizer(VVorlanOptimizer& optimizer, const std::vector<std::string>* closeValues) {
  applyParameterGlobals(optimizer);
  if (closeValues != nullptr) warnLateParameters(optimizer.handle().solver(), *closeValues);
  // The vn pair and the cv pair are never mixed.
  if (!applyLimits(optimizer, "vnTimeLimit", "vnIterationLimit")) {
    applyLimits(optimizer, "cvTimeLimit", "cvIterationLimit");
  }
  if (!isUnset("display")) {
    const HeldValue display(globalValue("display"));
    for (const VnCallbackType type :
         {VnCallbackType::Display, VnCallbackType::PhaseStarted, VnCallbackType::PhaseEnded}) {
      optimizer.addCallback(static_cast<std::int32_t>(type), display.get());
    }
  }
  BSolver& solver = optimizer.handle().solver();
  const SolveInterruption interruption(modeler_, solver);
  // A request that came before the solve could start stops it at once.
  if (modeler_.takeInterrupt()) return;
  logStep(solver, "optimizer");
  // Arrays and collections the program copied before are stale afterwards.
  optimizer.handle().bumpGeneration();
  apiCheckedSolve(&solver);
  ConsoleLogger& log = solver.logger();
  if (log.level >= log.messageLevel) log.endLine();
}

void ModuleRunner::run(VVorlanOptimizer& optimizer, VMap& arguments) {
  const VmCustomization* customization = modeler_.hasMachine() ? modeler_.machine().customization() : nullptr;
  if (customization == nullptr || customization->identityCode() != VorlanCustomization::kIdentityCode) {
    throw ModelerError("Cannot run this module without the vorlan module.");
  }
  if (isUnset("model")) throw ModelerError("Cannot run this module without a model function.");

  const RefPtr<VVorlanOptimizer> held(&optimizer);
  auto& vorlan = static_cast<VorlanModule&>(modeler_.getBuiltinModule("vorlan"));
  vorlan.pushActiveOptimizer(optimizer);
  try {
    CmdLineModule& cmdline = getCmdLineModule(modeler_);
    VMap::Cursor cursor(arguments);
    Value key;
    Value argument;
    while (cursor.next(key, argument)) {
      const RefPtr<VString> text(valueToString(argument, modeler_));
      cmdline.assignArgument(*module_, *text);
    }
    bindGlobal("vnOptimizer", "cvSolver", Value::fromReference(&optimizer));
    bindGlobal("vnModel", "cvModel", Value::fromReference(&optimizer.model()));
    // An interruption that ends input, model or param ends the steps up
    // to the solve: the run goes on with output, then fails with it.
    std::exception_ptr interruption = callInterruptible(optimizer, "input");
    if (!interruption) interruption = callInterruptible(optimizer, "model");

    BSolver& solver = optimizer.handle().solver();
    bool closed = apiCheckedIsClosed(&solver);
    if (!closed) {
      optimizer.handle().bumpGeneration();
      try {
        apiCheckedClose(&solver);
        closed = true;
      } catch (const std::exception&) {
        // The model that an interruption cut short may not close: output
        // still runs, on the open model and without the solution's globals.
        if (!interruption) throw;
      }
    }
    if (closed) {
      bindGlobal("vnSolution", "cvSolution", Value::fromReference(&optimizer.solution()));
      bindGlobal("vnStatistics", "cvStatistics", Value::fromReference(&optimizer.statistics()));
    }
    if (!interruption && modeler_.takeInterrupt()) {
      interruption = std::make_exception_ptr(InterruptedError(std::string(kInterruptedMessage)));
    }
    // The close-time settings as the close saw them; what param changes
    // among them is named before the solve.
    std::vector<std::string> closeValues;
    if (closed) closeValues = closeTimeValues(solver);
    if (!interruption) interruption = callInterruptible(optimizer, "param");
    if (!interruption) runOptimizer(optimizer, closed ? &closeValues : nullptr);
    callIfDefined(optimizer, "output");
    if (interruption) std::rethrow_exception(interruption);
  } catch (...) {
    vorlan.popActiveOptimizer();
    throw;
  }
  vorlan.popActiveOptimizer();
}

void ModuleRunner::runMain(VMap& arguments) {
  const HeldValue main(globalValue("main"));
  std::int64_t count = 1;
  if (main.get().isInstanceOf(&modeler_.coreClass(CoreClass::UserFunction)) &&
      static_cast<const UserFunction*>(main.get().asReference())->argumentCount() == 0) {
    count = 0;
  }
  // Slot 0 is the receiver (nil).
  const Value frame[2] = {Value::nil(), Value::fromReference(&arguments)};
  Value result;
  modeler_.call(&result, main.get(), frame + 1, count);
  releaseValue(result);
}

}  // namespace vorlan
