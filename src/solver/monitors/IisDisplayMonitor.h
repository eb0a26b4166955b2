// Prints the progress of an inconsistency-core search every
// "timeBetweenDisplays" seconds and fires the host's DISPLAY callbacks, in
// the rhythm of an ordinary solve's display but with nothing else: no
// statistics, no solution publication, no gap line.
#pragma once

#include <cstdint>

#include "solver/tasks/TaskMonitor.h"
#include "solver/monitors/MonitorSupport.h"

namespace vorlan {

class BSolver;
class InconsistencyCalculator;

// Contract: the solver and the calculator outlive the monitor; the
// calculator is the task the group runs.
//
// Invariants: `nextDisplay_` is a multiple of the period after the elapsed
// seconds of the last synchronisation (the period itself before the first);
// it is read by `check` on the task's thread and written only while the task
// is parked or not yet started.
class IisDisplayMonitor final : public TaskMonitor {
public:
  IisDisplayMonitor(BSolver& solver, InconsistencyCalculator& calculator);

  // Enabled when "verbosity" > 0; schedules the first display at the
  // period ("timeBetweenDisplays"; a period below 1 counts as 1).
  void onStart(TaskGroup& group) override;
  void onEnd(TaskGroup&) override {}
  void onFailure(TaskGroup&) override {}
  // A stateless token while enabled; none otherwise, so a silent search
  // never stops here.
  std::unique_ptr<Token> makeToken(TaskContext& context) override;
  std::unique_ptr<PreExecWork> makePreExecWork(TaskContext&) override { return nullptr; }
  // Elapsed seconds >= nextDisplay.
  bool check(TaskContext& context, Token& token) override;
  // Asks the participating displayable tasks to display; when a period has
  // passed since the last line, writes the calculator's progress line and
  // fires the DISPLAY callbacks; schedules the next display. Errors of the
  // host's callbacks propagate.
  void synchronise(TaskGroup& group) override;

  bool enabled() const noexcept { return enabled_; }
  std::int32_t periodSeconds() const noexcept { return periodSeconds_; }
  std::int32_t nextDisplay() const noexcept { return nextDisplay_; }
  std::int32_t lastDisplay() const noexcept { return lastDisplay_; }

private:
  BSolver& solver_;
  InconsistencyCalculator& calculator_;
  bool enabled_ = false;
  std::int32_t periodSeconds_ = 0;
  std::int32_t nextDisplay_ = 0;
  std::int32_t lastDisplay_ = 0;
};

}  // namespace vorlan
