// The action framework of the preprocessor: how preprocessing steps are
// listed, counted, named, traced and run in order.
//
// A PAction<State> rewrites the presolve graph of one Preprocessor. It is
// never listed directly: an adapter (PActionAdapter<State>) stands for it in
// a group. PSimpleActionAdapter owns one action object and counts as one
// progress step; PActionGroup<Inner, Outer> is a named, ordered list of
// adapters of state Inner that is itself an adapter of state Outer, so a
// group can be an entry of the preprocessor's top-level group. `State` is
// the working state the members of one group share (void for most actions):
// the group builds one from its owning preprocessor at the start of every
// run, hands a pointer to it to every entry and destroys it at the end.
//
// There is no repetition, no early stop and no consistency test between
// entries: a run runs every entry once, in list order. Exceptions of
// actions pass through the adapters and groups unchanged (the group's state
// is destroyed on the way out).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"

namespace vorlan {

class PDag;
class Preprocessor;

// The graph a preprocessor owns, and its summary trace after an action
// (both defined with the preprocessor).
PDag& preprocessorGraph(Preprocessor& owner) noexcept;
void logDagSummaryAfterAction(Preprocessor& owner);

// The action itself. A concrete action keeps a reference to the graph it
// rewrites, given to its constructor by its adapter.
template <class State>
class PAction {
public:
  virtual ~PAction() = default;
  virtual void run(State& state) = 0;
  virtual std::string name() const = 0;
};

template <>
class PAction<void> {
public:
  virtual ~PAction() = default;
  virtual void run() = 0;
  virtual std::string name() const = 0;
};

// An entry of a group.
template <class State>
class PActionAdapter {
public:
  virtual ~PActionAdapter() = default;
  // Progress steps the entry accounts for.
  virtual std::uint64_t nbSteps() const = 0;
  // `state` is null for State = void.
  virtual void run(ActionProgress& progress, State* state) = 0;
  virtual std::string name() const = 0;
  // False for a planned entry this build has no class for: the group
  // announces it as skipped at its place and does not run it.
  virtual bool available() const { return true; }
};

// Owns one action, built from the owner and its graph and `args` (copied
// into the action; reference arguments bind to the caller's variables): an
// action constructible from (Preprocessor&, PDag&, args...), as the
// linearization reformulators are, gets the owner too; any other one gets
// (PDag&, args...). Any class with run() (void) or run(State&) and name()
// can be the action, a PAction subclass or not.
template <class Action, class State, class... Args>
class PSimpleActionAdapter final : public PActionAdapter<State> {
public:
  explicit PSimpleActionAdapter(Preprocessor& owner, Args... args)
      : action_(makeAction(owner, std::forward<Args>(args)...)) {}

  std::uint64_t nbSteps() const override { return 1; }

  // Runs the action, then completes one progress step; an exception of the
  // action leaves the progress record untouched.
  void run(ActionProgress& progress, State* state) override {
    if constexpr (std::is_void_v<State>) {
      (void)state;
      action_.run();
    } else {
      action_.run(*state);
    }
    progress.stepDone();
  }

  std::string name() const override { return action_.name(); }

  Action& action() noexcept { return action_; }

private:
  // Returns a prvalue, so the action needs no copy or move constructor.
  static Action makeAction(Preprocessor& owner, Args... args) {
    if constexpr (std::is_constructible_v<Action, Preprocessor&, PDag&, Args...>) {
      return Action(owner, preprocessorGraph(owner), std::forward<Args>(args)...);
    } else {
      return Action(preprocessorGraph(owner), std::forward<Args>(args)...);
    }
  }

  Action action_;
};

// Stands for a planned action this build has no class for: no step, never
// run; its group traces it as skipped at its place.
template <class State>
class PUnavailableAction final : public PActionAdapter<State> {
public:
  explicit PUnavailableAction(std::string name) : name_(std::move(name)) {}
  std::uint64_t nbSteps() const override { return 0; }
  void run(ActionProgress&, State*) override {}
  std::string name() const override { return name_; }
  bool available() const override { return false; }

private:
  std::string name_;
};

// A named, ordered list of owned entries sharing one Inner state per run.
template <class Inner, class Outer>
class PActionGroup final : public PActionAdapter<Outer> {
public:
  PActionGroup(Preprocessor& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}
  PActionGroup(const PActionGroup&) = delete;
  PActionGroup& operator=(const PActionGroup&) = delete;

  // The sum over the entries: a nested group counts the simple actions
  // below it.
  std::uint64_t nbSteps() const override {
    std::uint64_t steps = 0;
    for (const auto& entry : entries_) steps += entry->nbSteps();
    return steps;
  }

  // Builds the state, runs every entry in list order (entries appended
  // meanwhile run too), announcing each at trace level 2 and writing the
  // graph summary after each. The outer state is not used.
  void run(ActionProgress& progress, Outer* /*outer*/) override {
    if constexpr (std::is_void_v<Inner>) {
      runEntries(progress, nullptr);
    } else {
      Inner state(*owner_);
      runEntries(progress, &state);
    }
  }

  std::string name() const override { return name_; }

  // Takes ownership of `entry` and appends it.
  void append(std::unique_ptr<PActionAdapter<Inner>> entry) { entries_.push_back(std::move(entry)); }
  // Deletes every entry.
  void clear() noexcept { entries_.clear(); }

  // Builds a PSimpleActionAdapter of `Action` with the owner and `args`,
  // appends it and returns its action.
  template <class Action, class... Args>
  Action& emplace(Args&&... args) {
    auto adapter = std::make_unique<PSimpleActionAdapter<Action, Inner, Args...>>(*owner_, std::forward<Args>(args)...);
    Action& action = adapter->action();
    entries_.push_back(std::move(adapter));
    return action;
  }

  Preprocessor& owner() const noexcept { return *owner_; }
  std::size_t size() const noexcept { return entries_.size(); }
  PActionAdapter<Inner>& entry(std::size_t i) const noexcept { return *entries_[i]; }

private:
  void runEntries(ActionProgress& progress, Inner* state) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      PActionAdapter<Inner>& entry = *entries_[i];
      if (!entry.available()) {
        if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
          *os << "--- Skipping " << name_ << (name_.empty() ? "" : "/") << entry.name() << ": not available ---"
              << std::endl;
        }
        continue;
      }
      if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
        *os << std::endl << "--- Executing " << name_ << (name_.empty() ? "" : "/") << entry.name() << " ---"
            << std::endl;
      }
      entry.run(progress, state);
      logDagSummaryAfterAction(*owner_);
    }
  }

  Preprocessor* owner_;  // not owned
  std::string name_;
  std::vector<std::unique_ptr<PActionAdapter<Inner>>> entries_;
};

}  // namespace vorlan
