// The searches that work from the relaxations of the model.
//
// SSearchDichotomicBound builds the relaxations once a solution is known,
// tightens the objective bounds with them (a propagation step, then a
// bisection on each objective term) and leaves the orders the relaxations
// found for their resources in the master's relaxation hints. A conflict at
// the root under the objective cut is a proof: no schedule beats the best
// one (or, without one, there is none).
//
// SSearchFromRelax then imposes those orders, one hint list per three runs:
// the exact orders (ranking disjunctive sequences, chaining cumul items),
// then the orders as loose precedences with the entries forward, then
// backward, and completes each imposed state into a schedule by a dive.
//
// rootRelaxationBound is the same bounding at the root without any
// solution: the bounds every schedule obeys, for the task to publish before
// its search starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "scheduling/relax/SRelaxationFramework.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan {
class SIntervalVar;
class SObject;
}  // namespace vorlan

namespace vorlan::scheduling {

struct SRelaxHint;
struct SSearchSettings;

// What the master hands to the relaxations: enabled, tolerance 1e-6 and the
// energy-LP and back-propagation parameters of the task.
SRelaxParameters relaxationParameters(const SSearchSettings& settings);

// The shaving budget of the bound search of a base task, in propagations.
std::uint64_t dichotomicShavingProbes(const SModel& model);

// Builds the relaxations at the current root of the model, runs one
// bounding pass and the dichotomy into values and goes back to the root.
// True when a bound in values changed. A conflict the relaxations find is
// left to the searches (the root is propagated again, nothing is written).
bool rootRelaxationBound(SModel& model, SSearch* search, const SRelaxParameters& parameters, SObjectiveValues& values);

class SSearchDichotomicBound final : public SSearch {
 public:
  SSearchDichotomicBound(const SSearchArgs& args, const SRelaxParameters& relaxationSettings);

  // Parked while no complete solution is stored.
  bool isDelayed() override;
  // Runs once: always false.
  bool run() override;
  const char* tag() const override { return "dichobd"; }

  // Once the relaxations are done and no proof came: shaving of the
  // intervals under the hypothesis that the best schedule is beaten, then
  // a bisection of the objective's bound with shaving as the refutation.
  // True when the bounds improved; a refutation of the first hypothesis
  // leaves a conflict in the model (the proof). Single minimised integer
  // terms only.
  bool shaveBounds();

  SRelaxParameters relaxationSettings;
  // The propagations the shaving may spend in one run (0: no shaving).
  std::uint64_t shavingProbes = 0;
  // Handed to the manager of each run: called before each trial of the
  // dichotomy (tracing and tests).
  std::function<void(std::size_t, double)> trialObserver;
};

class SSearchFromRelax final : public SSearch {
 public:
  explicit SSearchFromRelax(const SSearchArgs& args);

  bool isDelayed() override;
  bool run() override;
  const char* tag() const override { return "sfrelax"; }

  // The three ways of imposing one hint entry; each sets imposed when it
  // posted something.
  void imposeSequence(const SRelaxHint& hint);
  void imposePrecedences(const SRelaxHint& hint);
  void imposeLooseOrder(const SRelaxHint& hint);
  // end(before) <= start(after) in the precedence network, then propagated.
  void postPrecedence(SIntervalVar* before, SIntervalVar* after);

  std::uint32_t listCount = 0;
  std::uint32_t listIndex = 0;
  std::uint32_t phase = 0;
  bool imposed = false;
  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::unique_ptr<SSelector> selector;
};

}  // namespace vorlan::scheduling
