// The presolve actions of the mixed-integer nonlinear presolve and the
// sequences that run them in rounds.
//
// An action is one reduction rule with a four-letter code. execute() runs it
// once over a Presolver: it skips the run on a stopped or inconsistent
// model, tightens the objective cutoff, snapshots the objective bounds and
// the consistency flag, calls apply(), and when the run reduced something
// (reductions above 0) marks the round as changed, reports the action's
// counters, runs the clean-up pass and writes one row of the presolve table.
//
// A sequence owns an ordered list of actions and runs them in rounds until a
// round reduces nothing (a fixed point), a stop is requested or the model
// turns inconsistent; between two rounds a fresh variable cleaner removes
// the variables the round left unused. There is no round limit.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"

namespace vorlan {

class FactoredModel;
class Presolver;

class PresolveAction {
public:
  explicit PresolveAction(std::string code) : code(std::move(code)) {}
  PresolveAction(const PresolveAction&) = default;
  PresolveAction& operator=(const PresolveAction&) = default;
  virtual ~PresolveAction() = default;

  // A new action with the same state, base fields included.
  virtual std::unique_ptr<PresolveAction> clone() const = 0;
  // Called while the action runs, just before a variable is appended to
  // `model`; an action with per-variable arrays grows them by one entry.
  virtual void onNewVariable(FactoredModel& model);
  // The reduction itself; adds to `reductions` for every change made.
  // `unused` is always 0.
  virtual void apply(Presolver& presolver, int unused) = 0;
  // Adds the action's counters to `statistics` after a reducing run.
  virtual void reportStatistics(MinlpStatistics::Presolve& statistics);

  // Runs the action once (see the file comment).
  void execute(Presolver& presolver);

  bool repeat = false;  // run again at once while the last run reduced something
  std::uint64_t reductions = 0;  // of the current run
  std::string code;
  double objectiveLowerSnapshot = -std::numeric_limits<double>::infinity();
  double objectiveUpperSnapshot = std::numeric_limits<double>::infinity();
  bool consistentSnapshot = true;
  std::uint64_t executions = 0;  // completed runs
};

class PresolveSequence {
public:
  PresolveSequence() = default;
  PresolveSequence(const PresolveSequence&) = delete;
  PresolveSequence& operator=(const PresolveSequence&) = delete;
  // Destroys the actions in order.
  ~PresolveSequence();

  // A deep copy: every action cloned, in order.
  std::unique_ptr<PresolveSequence> clone() const;
  // Runs the actions in rounds until a round reduces nothing; nothing at all
  // when "minlpPresolveActions" is off or the model is inconsistent.
  void run(Presolver& presolver);

  // Moves every element of `from` to the end of `to` and frees `from`.
  template <class List>
  static void appendAll(List& to, List& from) {
    for (auto& element : from) to.push_back(std::move(element));
    List().swap(from);
  }

  std::vector<std::unique_ptr<PresolveAction>> actions;
};

}  // namespace vorlan
