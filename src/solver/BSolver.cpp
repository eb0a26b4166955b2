/*
 * Ties a solver's parameters, log output and host callbacks together. Logger text and trace
 * channels share one stream, which ends in the host's writer or the standard output, while
 * parameter changes reach the logger, the channels or the log file through a listener.
 * Construction relies on its order: the stream is attached, the parameters registered, the
 * listener added, and only then are configured defaults applied through the ordinary setters. Host
 * callbacks are run from a list they may themselves change, with the state switched to Paused
 * around the call.
 */
#include "solver/BSolver.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/ConfigFile.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/EnvironmentFiles.h"
#include "solver/messaging/LogFile.h"
#include "solver/messaging/SynchronizedStream.h"

namespace vorlan {

namespace {

constexpr const char* kDefaultParametersSection = "DEFAULT_PARAMETERS";
constexpr const char* kLogFileParameter = "logFile";

// Integer parameters that set a verbosity: the logger's level (no channel)
// or the verbosity of one trace channel.
struct VerbosityReceiver {
  std::string_view parameter;
  std::optional<TraceChannel> channel;
};

// The size must match the rows: a larger one would compile and add entries with an empty name and
// no channel, which stand for the logger's level.
constexpr std::array<VerbosityReceiver, 10> kVerbosityReceivers = {{
    {"verbosity", std::nullopt},
    {"builderVerbosity", TraceChannel::Builder},
    {"preprocessingVerbosity", TraceChannel::Preprocessing},
    {"lsVerbosity", TraceChannel::Ls},
    {"minlpVerbosity", TraceChannel::Minlp},
    {"nlpVerbosity", TraceChannel::Nlp},
    {"vrpVerbosity", TraceChannel::Vrp},
    {"schedulingVerbosity", TraceChannel::Scheduling},
    {"bbVerbosity", TraceChannel::Bb},
    {"cloudVerbosity", TraceChannel::Cloud},
}};

}  // namespace

// Turns parameter changes into logger and trace settings: the verbosities
// and the log file. Registers itself on construction and leaves the
// parameters' listeners when destroyed.
class BSolver::ParametersListener final : public BAbstractAttributesListener {
public:
  explicit ParametersListener(BSolver& solver) : solver_(solver) { solver_.parameters().addListener(this); }
  ~ParametersListener() override { solver_.parameters().removeListener(this); }
  ParametersListener(const ParametersListener&) = delete;
  ParametersListener& operator=(const ParametersListener&) = delete;

  // Names match exactly and the first match ends the search. Setting "lsVerbosity" to 2 changes
  // the Ls channel alone; "verbosity" has no channel, so its value goes to the logger's level. A
  // name outside the table changes nothing here.
  void onIntChanged(const std::string& name, std::int32_t value) override {
    for (const VerbosityReceiver& receiver : kVerbosityReceivers) {
      if (receiver.parameter != name) continue;
      if (receiver.channel) {
        solver_.traceContext_.channel(*receiver.channel).verbosity = value;
      } else {
        solver_.logger_.level = value;
      }
      return;
    }
  }

  void onStringChanged(const std::string& name, const std::string& value) override {
    if (name == kLogFileParameter) solver_.switchLogFile(value);
  }

private:
  BSolver& solver_;
};

// Members are initialised in the header's declaration order, so model_ already exists when
// inconsistency_ takes its raw pointer, and logger_ when the log file receives it. If a default is
// refused in the body, ~BSolver does not run, but the members built so far are still destroyed.
BSolver::BSolver(std::unique_ptr<ConfigFile> configuration, const BModel* modelToCopy)
    : logFile_(std::make_unique<LogFile>(logger_)),
      stream_(std::make_unique<SynchronizedStream>(*this)),
      model_(modelToCopy != nullptr ? std::make_unique<BModel>(*modelToCopy) : std::make_unique<BModel>()),
      inconsistency_{model_.get(), {}},
      parameters_(std::make_unique<BParameters>(this)) {
  logOutput_.owner = this;
  logger_.removeTarget(stream_.get());
  logger_.addTarget(stream_.get(), detectConsoleColourMode(std::cout.rdbuf()));
  for (TraceContext::Entry& entry : traceContext_.entries) entry.handler = stream_.get();
  parameters_->registerParameters();
  // Registered before the defaults are applied, so that a default
  // "verbosity" or "logFile" takes effect at once.
  parametersListener_ = std::make_unique<ParametersListener>(*this);
  if (configuration != nullptr) applyDefaultParameters(*configuration);
  configuration.reset();
}

// Defined here because the header only forward-declares the owned types, and unique_ptr needs them
// complete to delete them. The BPhase include serves this too.
BSolver::~BSolver() = default;

// The three tests cover different moments: a claimed operation may hold the solver while the state
// is still Modeling, and a warning about a log file can be in delivery with neither a claim nor a
// solve.
bool BSolver::insideOwnCall() const {
  const VnState current = state();
  return claimed() || current == VnState::Running || current == VnState::Paused || stream_->delivering();
}

void BSolver::applyDefaultParameters(const ConfigFile& configuration) {
  if (configuration.sections().count(kDefaultParametersSection) == 0) return;
  const ConfigSection& section = configuration.section(kDefaultParametersSection);
  std::vector<std::string> names;
  section.propertyNames(names);
  BParameters& p = *parameters_;
  for (const std::string& name : names) {
    if (!p.isDefined(name)) continue;  // names of other versions or typos pass silently
    // The registered type, not the look of the configured text, selects both the getter and the
    // setter. An exception from either leaves the loop, so the names after it are not applied.
    switch (p.getType(name)) {
      case AttributeType::Bool: p.setBool(name, section.getBool(name)); break;
      case AttributeType::Int: p.setInt(name, section.getInt(name)); break;
      case AttributeType::Llong: p.setLlong(name, section.getInt64(name)); break;
      // The checked setter refuses a negative "gapLimit".
      case AttributeType::Double: p.setDouble(name, section.getDouble(name)); break;
      case AttributeType::String: p.setString(name, section.getString(name)); break;
      case AttributeType::BoolArray: p.setBoolArray(name, section.getBoolList(name)); break;
      case AttributeType::IntArray: p.setIntArray(name, section.getIntList(name)); break;
      case AttributeType::LlongArray: p.setLlongArray(name, section.getInt64List(name)); break;
      case AttributeType::DoubleArray: p.setDoubleArray(name, section.getDoubleList(name)); break;
      case AttributeType::StringArray: p.setStringArray(name, section.getList(name)); break;
    }
  }
}

CallbackEntry& BSolver::addCallback(VnCallbackType type, CallbackFunction function, void* userData) {
  return callbacks_.emplace_back(CallbackEntry{type, function, userData});
}

bool BSolver::removeCallback(VnCallbackType type, CallbackFunction function, void* userData) {
  const auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [&](const CallbackEntry& e) {
    return e.type == type && e.function == function && e.userData == userData;
  });
  if (it == callbacks_.end()) return false;
  callbacks_.erase(it);
  return true;
}

// Ignores userData: with (Display, f, a) and (Display, f, b) registered in that order, one call
// removes the first and a second call removes the other.
bool BSolver::removeCallback(VnCallbackType type, CallbackFunction function) {
  const auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                               [&](const CallbackEntry& e) { return e.type == type && e.function == function; });
  if (it == callbacks_.end()) return false;
  callbacks_.erase(it);
  return true;
}

// An index past the end throws std::out_of_range from at() before the state is touched. During a
// solve the state goes Running, Paused, Running; a callback fired from inside another finds Paused
// and restores Paused.
void BSolver::fireCallback(std::size_t index) {
  // A copy: the host may change the registry from inside its callback.
  const CallbackEntry entry = callbacks_.at(index);
  StateSwitch paused(*this, VnState::Paused);
  callHost([&] { entry.function(this, entry.type, entry.userData); });
}

void BSolver::fireCallbacks(VnCallbackType type) {
  // Taken once, so callbacks that only append do not prolong the pass: with three entries at the
  // start, a fourth added meanwhile waits for the next firing.
  const std::size_t count = callbacks_.size();
  // Bounded by the current size too: a callback that removed registrations
  // must not make the loop index past the end.
  for (std::size_t i = 0; i < count && i < callbacks_.size(); ++i) {
    if (callbacks_[i].type == type) fireCallback(i);
  }
}

void BSolver::setLogWriter(LogWriter writer, void* writerData, std::int32_t colourMode) {
  const ColourMode mode = colourMode == kDetectColourMode ? detectConsoleColourMode(std::cout.rdbuf())
                                                          : static_cast<ColourMode>(colourMode);
  {
    // Writer and data change under one lock, so code holding the stream's mutex cannot pair a new
    // writer with the old data. The block ends before the logger is called, which keeps the
    // non-recursive mutex free during those calls.
    std::lock_guard<std::mutex> lock(stream_->mutex_);
    logOutput_.writer = writer;
    logOutput_.writerData = writerData;
  }
  logOutput_.colourMode = mode;
  logger_.removeTarget(stream_.get());
  logger_.addTarget(stream_.get(), mode);
}

void BSolver::warn(const std::string& message) {
  if (parameters_->get(param::warningLevel) == 0) return;
  // The level stays at 1 after the call. With a logger level of 0 the test below gives 0 < 1 and
  // nothing is printed.
  logger_.messageLevel = 1;
  // A silent logger gets neither the styles nor an empty line.
  if (logger_.level < logger_.messageLevel) return;
  logger_.bold().yellow().print("Warning: ").print(message).resetStyle();
  logger_.endLine();
}

void BSolver::saveEnvironment(const std::string& path) {
  // A named object, so the context stays installed until the function ends, also when the save
  // throws.
  ScopedTraceContext installed(&traceContext_);
  saveEnvironmentFile(*this, path, parameters_->get(param::useAdvancedFormats));
}

void BSolver::loadEnvironment(const std::string& path) {
  ScopedTraceContext installed(&traceContext_);
  loadEnvironmentFile(*this, path, parameters_->get(param::useAdvancedFormats));
}

bool BSolver::logFileOpen() const noexcept { return logFile_->isOpen(); }

void BSolver::switchLogFile(const std::string& path) {
  // Closing comes first, so an empty path simply ends file logging, and a path that cannot be
  // opened leaves no file open rather than the earlier one.
  logFile_->close();
  if (path.empty()) return;
  if (!logFile_->open(path)) {
    warn("Cannot open the log file \"" + path + "\" for appending; no log file is written.");
  }
}

void BSolver::setSolution(std::unique_ptr<BSolution> solution) {
  // Destroys the previous solution, so pointers from solution() and references such as the one a
  // BSolutionSynchronizer holds must no longer be in use. Null is accepted and leaves the solver
  // without a solution.
  solution_ = std::move(solution);
  if (solution_) solution_->setOptimizer(this);
}

// BCorvane::stats() casts this object to BStatistics without a check, so for that subclass nothing
// else may be installed.
void BSolver::setStatistics(std::unique_ptr<BAttributes> statistics) { statistics_ = std::move(statistics); }

void BSolver::TraceConfigurator::onThreadStart() { setCurrentTraceContext(&solver_->traceContext_); }

// Clears the pointer set at the start, so an ended worker keeps no link to a context that dies
// with the solver.
void BSolver::TraceConfigurator::onThreadEnd() { setCurrentTraceContext(nullptr); }

}  // namespace vorlan
