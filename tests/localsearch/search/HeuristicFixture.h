// Test doubles around the search loop: a strategy that answers what the
// test scripts and logs what it is told, callbacks that stop a run, and a
// trace receiver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/moves/repair/Initializer.h"
#include "localsearch/moves/Move.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicCallback.h"
#include "localsearch/search/HeuristicStrategy.h"
#include "localsearch/search/OutcomeCodes.h"

namespace vorlan::testing_search {

// Handles the decisions it is given an answer for, and logs every call as
// "<operation>" or "<operation>:<outcome name>".
class ScriptedStrategy final : public HeuristicStrategy {
public:
  struct Answer {
    bool handles = false;
    MoveOutcome outcome = MoveOutcome::Rejected;
  };
  Answer move, sequence, initializer, repair;
  bool handlesPriority = false;
  PriorityAnswer priorityAnswer = PriorityAnswer::ChangeOnly;
  std::vector<std::string> log;

  void startRun() override { log.push_back("startRun"); }
  void endRun() override { log.push_back("endRun"); }
  bool decideMove(Move&, MoveOutcome& o) override { return answer("decideMove", move, o); }
  bool decideSequence(PoolElement&, MoveOutcome& o) override { return answer("decideSequence", sequence, o); }
  bool decideInitializer(Initializer&, MoveOutcome& o) override { return answer("decideInitializer", initializer, o); }
  bool decideRepair(MoveOutcome& o) override { return answer("decideRepair", repair, o); }
  bool decidePriorityChange(std::uint32_t, std::uint32_t, PriorityAnswer& a) override {
    log.push_back("decidePriorityChange");
    if (handlesPriority) a = priorityAnswer;
    return handlesPriority;
  }
  void onMoveDecided(Move&, MoveOutcome o) override { note("onMoveDecided", o); }
  void onSequenceDecided(PoolElement&, MoveOutcome o) override { note("onSequenceDecided", o); }
  void onInitializerDecided(Initializer&, MoveOutcome o) override { note("onInitializerDecided", o); }
  void onRepairDecided(MoveOutcome o) override { note("onRepairDecided", o); }
  void beforeMove(Move&) override { log.push_back("beforeMove"); }
  void afterMove(Move&, MoveOutcome o) override { note("afterMove", o); }
  void afterSequence(PoolElement&, MoveOutcome o) override { note("afterSequence", o); }
  void afterInitializer(Initializer&, MoveOutcome o) override { note("afterInitializer", o); }
  void afterRepair(MoveOutcome o) override { note("afterRepair", o); }

  // The entries of the log that start with `prefix`.
  std::vector<std::string> entries(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : log) {
      if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    }
    return found;
  }

private:
  bool answer(const char* operation, const Answer& a, MoveOutcome& o) {
    log.push_back(operation);
    if (a.handles) o = a.outcome;
    return a.handles;
  }
  void note(const char* operation, MoveOutcome o) { log.push_back(std::string(operation) + ":" + outcomeName(o)); }
};

// Stops the run once the loop has counted `iterations` iterations.
class StopAfter final : public HeuristicCallback {
public:
  StopAfter(Heuristic& heuristic, std::uint64_t iterations) : heuristic_(heuristic), iterations_(iterations) {}
  void onIteration() override {
    if (heuristic_.nbIterations() >= iterations_) heuristic_.stop();
  }

private:
  Heuristic& heuristic_;
  std::uint64_t iterations_;
};

// Runs a test action on every tick.
class OnTick final : public HeuristicCallback {
public:
  explicit OnTick(std::function<void()> action) : action_(std::move(action)) {}
  void onTick() override { action_(); }

private:
  std::function<void()> action_;
};

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

// Collects the "ls" channel at `verbosity` while it lives.
class LsTrace {
public:
  explicit LsTrace(std::int32_t verbosity) : installed_(&context_) {
    context_.channel(TraceChannel::Ls) = {verbosity, &handler_};
  }
  const std::string& text() const { return handler_.text(); }

private:
  TextHandler handler_;
  TraceContext context_;
  ScopedTraceContext installed_;
};

}  // namespace vorlan::testing_search
