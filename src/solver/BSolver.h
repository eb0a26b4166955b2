// The solver object a host holds while it models and solves.
//
// BSolver owns the model, the parameters, the statistics, the best solution,
// the registered host callbacks and everything that carries the solver's
// text: the console logger, the nine trace channels and the synchronized
// stream through which both leave the solver, ending in the host's log
// writer or the standard output, plus an optional log file. Subclasses (the
// local optimizer, the remote solver) implement close, open, solve, stop and
// computeInconsistency.
//
// A front: the stream (solver/messaging/SynchronizedStream.h), the log file
// (solver/messaging/LogFile.h) and the report texts (solver/reports/SolverReports.h) live in
// collaborators, so that the many files including this header compile
// neither <fstream> nor <mutex>.
//
// State: one atomic word. Every operation that changes it exchanges in its
// own state, keeps the previous one and exchanges that back when it ends,
// also by an exception (StateSwitch). Which operation a state allows is the
// C interface's business; the solver accepts every call. The C interface
// also runs each operation that changes the state under the solver's
// exclusive claim (tryClaim), so that two such operations never overlap.
//
// Threads: callbacks and log text may come from worker threads of a solve.
// The stream serialises deliveries, so the host's log writer is never called
// concurrently for one solver and receives one whole block per call. The
// callback registry and the parameters change only while no solve runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/TraceContext.h"
#include "solver/tasks/ThreadCallback.h"

namespace vorlan {

class BAttributes;
class BModel;
class BParameters;
class BPhase;
class BSolution;
class BSolver;
class ConfigFile;
class LogFile;

enum class VnState : std::int32_t { Modeling = 0, Running = 1, Paused = 2, Stopped = 3 };

// SolveStarted is fired right after a solve enters Running, SolveEnded at
// the end of a solve, before the previous state comes back.
enum class VnCallbackType : std::int32_t {
  PhaseStarted = 0,
  PhaseEnded = 1,
  Display = 2,
  TimeTicked = 3,
  IterationTicked = 4,
  SolveStarted = 5,
  SolveEnded = 6,
};

using CallbackFunction = void (*)(BSolver* solver, VnCallbackType type, void* userData);
// Receives one block of log text; text[length] is a NUL.
using LogWriter = void (*)(BSolver* solver, const char* text, std::int32_t length, void* userData);

// One registration of a host callback. The tick periods hold -1 while the
// parameters "timeBetweenTicks" and "iterationBetweenTicks" apply.
struct CallbackEntry {
  VnCallbackType type;
  CallbackFunction function;
  void* userData;
  std::int32_t timeBetweenTicks = -1;
  std::int32_t lastTimeTick = 0;
  std::int64_t iterationBetweenTicks = -1;
  std::int64_t lastIterationTick = 0;
  bool option = false;  // the host's registration flag; the solver does not read it
};

// Where the stream delivers the log. `writer` is null while the standard
// output receives it.
struct LogOutput {
  BSolver* owner = nullptr;
  LogWriter writer = nullptr;
  void* writerData = nullptr;
  ColourMode colourMode = ColourMode::None;
};

// The last inconsistency core: expression indices of `model` (not owned).
struct InconsistencyRecord {
  BModel* model = nullptr;
  std::vector<std::int32_t> expressions;
};

class BSolver {
public:
  // Colour mode argument of setLogWriter that asks for the mode detected on
  // the standard output.
  static constexpr std::int32_t kDetectColourMode = -1;
  // The most phases a host may add; the C interface refuses the next one.
  static constexpr std::int32_t kMaxPhases = 20000;

  // The solver's log stream, a std::streambuf and the TraceHandler of every
  // channel (solver/messaging/SynchronizedStream.h).
  class SynchronizedStream;

  // Installs the solver's trace channels on the worker threads of its task
  // groups, from their start to their end.
  class TraceConfigurator : public ThreadCallback {
  public:
    explicit TraceConfigurator(BSolver& solver) noexcept : solver_(&solver) {}
    void onThreadStart() override;
    void onThreadEnd() override;

  private:
    BSolver* solver_;
  };

  // Sets the solver's state by atomic exchange for the lifetime of a scope
  // and exchanges the previous state back when the scope ends, exceptions
  // included, unless keep() was called (a close that succeeded stays
  // Stopped).
  class StateSwitch {
  public:
    StateSwitch(BSolver& solver, VnState state) noexcept
        : solver_(solver), previous_(solver.exchangeState(state)) {}
    ~StateSwitch() {
      if (!kept_) solver_.exchangeState(previous_);
    }
    StateSwitch(const StateSwitch&) = delete;
    StateSwitch& operator=(const StateSwitch&) = delete;

    void keep() noexcept { kept_ = true; }
    VnState previous() const noexcept { return previous_; }

  private:
    BSolver& solver_;
    VnState previous_;
    bool kept_ = false;
  };

  class ParametersListener;

  // Takes the configuration (may be null) and a model to copy (null: a new
  // empty model). Registers the parameters, applies the configuration's
  // "DEFAULT_PARAMETERS" section through the checked setters and keeps no
  // reference to the configuration. A refused default (ApiError) or a value
  // of the wrong form (SystemError) ends the construction.
  BSolver(std::unique_ptr<ConfigFile> configuration, const BModel* modelToCopy);
  virtual ~BSolver();
  BSolver(const BSolver&) = delete;
  BSolver& operator=(const BSolver&) = delete;

  virtual void close() = 0;
  virtual void open() = 0;
  virtual void solve() = 0;
  virtual void stop() = 0;
  virtual void computeInconsistency() = 0;

  // --- state ---
  VnState state() const noexcept { return state_.load(); }
  // Stores `state` and returns the previous one, as one atomic step.
  VnState exchangeState(VnState state) noexcept { return state_.exchange(state); }
  // The exclusive claim of an operation that changes the state (close,
  // solve, open, the inconsistency core): taken in one atomic step, false
  // when another operation holds it. The holder releases it when its
  // operation has ended and the state has its final value.
  bool tryClaim() noexcept {
    bool expected = false;
    return claimed_.compare_exchange_strong(expected, true);
  }
  void releaseClaim() noexcept { claimed_.store(false); }
  bool claimed() const noexcept { return claimed_.load(); }
  // True while the solver is inside a call of its own that may run host
  // code: a claimed operation, a solve (Running or Paused) or a delivery to
  // the log writer. Deleting the solver then would pull it from under that
  // call.
  bool insideOwnCall() const;

  // --- callbacks ---
  // Appends a registration with the default tick settings. The reference is
  // valid until the registry next changes.
  CallbackEntry& addCallback(VnCallbackType type, CallbackFunction function, void* userData);
  // Remove the first registration matching all given fields; the later ones
  // keep their order. False when none matched.
  bool removeCallback(VnCallbackType type, CallbackFunction function, void* userData);
  bool removeCallback(VnCallbackType type, CallbackFunction function);
  // Runs registration `index` in state Paused and restores the previous
  // state afterwards, whatever happens. Throws InterruptionError when the
  // host called vn_interrupt inside the callback; exceptions of the
  // callback pass unchanged.
  void fireCallback(std::size_t index);
  // Fires every registration of `type` among those present at entry, in
  // registration order.
  void fireCallbacks(VnCallbackType type);
  std::vector<CallbackEntry>& callbacks() noexcept { return callbacks_; }
  const std::vector<CallbackEntry>& callbacks() const noexcept { return callbacks_; }

  // --- log output ---
  // Sends the log to `writer` (null: the standard output) and re-registers
  // the stream with the logger under `colourMode` (kDetectColourMode: the
  // mode of the standard output), which moves it to the end of the targets.
  void setLogWriter(LogWriter writer, void* writerData, std::int32_t colourMode);
  const LogOutput& logOutput() const noexcept { return logOutput_; }
  // True while the parameter "logFile" names a file that could be opened
  // for appending.
  bool logFileOpen() const noexcept;
  ConsoleLogger& logger() noexcept { return logger_; }
  TraceContext& traceContext() noexcept { return traceContext_; }
  SynchronizedStream& stream() noexcept { return *stream_; }
  // Prints "Warning: " and the message as one line, bold (unless the
  // verbosity is 0) and yellow; nothing when "warningLevel" is 0.
  void warn(const std::string& message);

  // --- owned objects ---
  BModel& model() noexcept { return *model_; }
  const BModel& model() const noexcept { return *model_; }
  // Null until a close creates it.
  BSolution* solution() const noexcept { return solution_.get(); }
  InconsistencyRecord& inconsistency() noexcept { return inconsistency_; }
  const InconsistencyRecord& inconsistency() const noexcept { return inconsistency_; }
  BParameters& parameters() noexcept { return *parameters_; }
  const BParameters& parameters() const noexcept { return *parameters_; }
  // Null until a subclass installs its statistics.
  BAttributes* statistics() const noexcept { return statistics_.get(); }

  // --- environment files ---
  // Write the environment (model, phases, parameters set, solution) to the
  // file at `path`, or read it from there, in the format the file name
  // chooses, through the operations installed in solver/EnvironmentFiles.h.
  // The solver's trace context is installed on the calling thread for the
  // duration, and "useAdvancedFormats" unlocks the formats kept for
  // compatibility. Failures are FileError; a failed load keeps what it had
  // already applied.
  void saveEnvironment(const std::string& path);
  void loadEnvironment(const std::string& path);

  // --- phases (BPhase.cpp) ---
  // Appends a phase with default attributes and index nbPhases(); the
  // phase lives as long as the solver.
  BPhase& addPhase();
  std::int32_t nbPhases() const noexcept { return static_cast<std::int32_t>(phases_.size()); }
  // Precondition: 0 <= index < nbPhases().
  BPhase& phase(std::int32_t index) const { return *phases_[static_cast<std::size_t>(index)]; }
  std::int32_t nbEnabledPhases() const;
  // The parameter "timeLimit" ("iterationLimit"), or, while some phase is
  // enabled, the smaller of it and the sum of the enabled phases' limits;
  // the sum saturates at the type's largest value, which means no limit.
  std::int32_t effectiveTimeLimit() const;
  std::int64_t effectiveIterationLimit() const;

  // --- reports (BSolverReports.cpp) ---
  // Each forwards to the same member of SolverReports over this solver; its
  // header (solver/reports/SolverReports.h) states the texts.
  ConsoleLogger& printSolveHeader(ConsoleLogger& logger) const;
  ConsoleLogger& printParams(ConsoleLogger& logger) const;
  ConsoleLogger& printPhases(ConsoleLogger& logger) const;
  ConsoleLogger& printObjectiveDirections(ConsoleLogger& logger) const;
  ConsoleLogger& printObjectiveThresholds(ConsoleLogger& logger) const;
  ConsoleLogger& printProgress(ConsoleLogger& logger) const;
  ConsoleLogger& printGapLine(ConsoleLogger& logger) const;
  ConsoleLogger& printFinalReport(ConsoleLogger& logger) const;
  ConsoleLogger& printViolatedExpressions(ConsoleLogger& logger) const;
  std::string progressPrefix() const;
  std::string statusText() const;
  std::string objectiveNamesText() const;
  std::string objectiveValuesText() const;
  std::string objectiveBoundsText() const;
  std::string gapsText() const;
  std::string gapText(std::uint32_t position) const;
  bool anyObjectiveNamed() const;
  bool hasPrintableName(std::uint32_t expression) const;
  bool hasIntThreshold(std::uint32_t position) const;
  bool hasDoubleThreshold(std::uint32_t position) const;

  // --- progress display bookkeeping, kept by the display monitors ---
  std::int32_t lastDisplayTime() const noexcept { return lastDisplayTime_; }
  void setLastDisplayTime(std::int32_t seconds) noexcept { lastDisplayTime_ = seconds; }
  std::int32_t gapDisplayCount() const noexcept { return gapDisplayCount_; }
  void setGapDisplayCount(std::int32_t count) noexcept { gapDisplayCount_ = count; }

protected:
  // Replace (and destroy) the current solution or statistics; the solution
  // gets this solver as its optimizer.
  void setSolution(std::unique_ptr<BSolution> solution);
  void setStatistics(std::unique_ptr<BAttributes> statistics);

private:
  void applyDefaultParameters(const ConfigFile& configuration);
  // Closes the current log file and, for a non-empty path, opens the next
  // one for appending; a file that cannot be opened is warned about.
  void switchLogFile(const std::string& path);

  // Members in construction order; the destructor releases them in reverse,
  // so the listener leaves the parameters before they go and the log file
  // leaves the logger's targets before the logger goes.
  std::atomic<VnState> state_{VnState::Modeling};
  std::atomic<bool> claimed_{false};
  LogOutput logOutput_;
  ConsoleLogger logger_{1, 1};
  std::unique_ptr<LogFile> logFile_;  // never null
  TraceContext traceContext_;
  std::unique_ptr<SynchronizedStream> stream_;  // never null
  std::unique_ptr<BModel> model_;
  std::unique_ptr<BSolution> solution_;
  InconsistencyRecord inconsistency_;
  std::unique_ptr<BParameters> parameters_;
  std::unique_ptr<BAttributes> statistics_;
  std::unique_ptr<ParametersListener> parametersListener_;
  std::vector<CallbackEntry> callbacks_;
  std::int32_t lastDisplayTime_ = 0;
  std::int32_t gapDisplayCount_ = 0;
  std::vector<std::unique_ptr<BPhase>> phases_;  // creation order; released first
};

}  // namespace vorlan
