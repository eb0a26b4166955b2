// A small graph of named stages run from a root: each stage's function
// answers success (0) or not, and the answer picks which of its two links
// is followed. The runner owns its stages; the builder links them after
// adding them. Tick callbacks are polled before every stage (one of them
// may set the stop flag), logging callbacks hear every stage name and the
// failure of a stage whose function threw.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vorlan {

// Results of a stage function.
inline constexpr std::uint16_t kStageSuccess = 0;
inline constexpr std::uint16_t kStageFailure = 1;
inline constexpr std::uint16_t kStageStopped = 2;

// Results of PipelineRunner::run.
inline constexpr std::uint16_t kRunnerEnded = 0;
inline constexpr std::uint16_t kRunnerStopped = 2;

struct PipelineStage {
  std::string name;
  std::function<std::uint16_t()> function;  // may be empty
  PipelineStage* onSuccess = nullptr;       // null: the run ends there
  PipelineStage* otherwise = nullptr;
};

class PipelineRunner;

class PipelineTickCallback {
public:
  virtual ~PipelineTickCallback() = default;
  virtual void tick() = 0;
};

class PipelineLoggingCallback {
public:
  virtual ~PipelineLoggingCallback() = default;
  virtual void stageStarted(const std::string& name) = 0;
  virtual void message(const std::string& text) = 0;
};

class PipelineRunner {
public:
  PipelineRunner() = default;
  PipelineRunner(const PipelineRunner&) = delete;
  PipelineRunner& operator=(const PipelineRunner&) = delete;

  // Appends an unlinked stage and returns it; the first stage added is the
  // root unless setRoot says otherwise. The pointer stays valid for the
  // runner's life.
  PipelineStage* addStage(std::string name, std::function<std::uint16_t()> function);
  void setRoot(PipelineStage* stage) noexcept { root_ = stage; }
  PipelineStage* root() const noexcept { return root_; }
  const std::deque<PipelineStage>& stages() const noexcept { return stages_; }

  void addTickCallback(PipelineTickCallback* callback) { tickCallbacks_.push_back(callback); }
  void removeTickCallback(PipelineTickCallback* callback);
  void addLoggingCallback(PipelineLoggingCallback* callback) { loggingCallbacks_.push_back(callback); }
  void removeLoggingCallback(PipelineLoggingCallback* callback);

  void requestStop() noexcept { stop_ = true; }
  bool stopRequested() const noexcept { return stop_; }

  // Walks from the root: before each stage every tick callback runs and a
  // set stop flag ends the walk (kRunnerStopped); the logging callbacks
  // hear the stage's name; its function's result 0 follows onSuccess, any
  // other result, a missing function or an exception thrown by the function
  // follows `otherwise` (the exception's text goes to the logging
  // callbacks as "Stage \"<name>\" failed: <text>"). A null link ends the
  // walk (kRunnerEnded).
  std::uint16_t run();

private:
  std::uint16_t callStage(const PipelineStage& stage);
  void sendMessage(const std::string& text);

  std::deque<PipelineStage> stages_;
  PipelineStage* root_ = nullptr;
  std::vector<PipelineTickCallback*> tickCallbacks_;
  std::vector<PipelineLoggingCallback*> loggingCallbacks_;
  bool stop_ = false;
};

}  // namespace vorlan
