// The dive shared by the diving searches: select, execute, repeat; then
// judge the complete state against the task's solution store.
#include "scheduling/search/SDive.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

const char* varAspectName(std::uint8_t code) noexcept {
  static const char* const kNames[] = {"presence", "value", "start", "end", "length", "unknown"};
  return code <= 5 ? kNames[code] : "";
}

namespace {

// Hands the dive context to the selector and the executor for the scope of
// a dive, exceptions included.
class SDiveContextScope {
 public:
  SDiveContextScope(SDiveContext& context, SSelector& selector, SExecutor& executor) noexcept
      : selector_(selector), executor_(executor) {
    selector_.context = &context;
    executor_.context = &context;
  }
  ~SDiveContextScope() { release(); }
  SDiveContextScope(const SDiveContextScope&) = delete;
  SDiveContextScope& operator=(const SDiveContextScope&) = delete;
  void release() noexcept {
    selector_.context = nullptr;
    executor_.context = nullptr;
  }

 private:
  SSelector& selector_;
  SExecutor& executor_;
};

// A percentage with two decimals; 100 for an empty population. The dive runs
// under downward rounding, where some compilers' conversion of an unsigned
// zero to double yields -0.0: a zero count is written as 0 directly so that
// it never prints as -0.00.
std::string diveFormatPercent(std::size_t settled, std::size_t total) {
  const double percent = total == 0    ? 100.0
                         : settled == 0 ? 0.0
                                        : 100.0 * static_cast<double>(settled) / static_cast<double>(total);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", percent);
  return buffer;
}

template <class List>
void diveCountDecisionVars(const List& list, std::size_t& fixed, std::size_t& total) {
  for (const auto* var : list) {
    if (!var->hasFlag(sflag::kDecision)) continue;
    ++total;
    if (var->isFixed()) ++fixed;
  }
}

// The lower end of the first objective term of values, as a double.
double diveFirstTermLow(const SObjectiveValues& values) {
  if (values.terms.empty()) return 0.0;
  const SObjectiveValues::Term& term = values.terms[0];
  if (term.isInteger != 0) return int64ToDouble(values.integerRanges[term.slot].lo);
  return values.floatRanges[term.slot].lo;
}

}  // namespace

std::string diveMessage(const SDiveContext& context, int kind, const SSelector& selector) {
  std::string text;
  if (context.search != nullptr) {
    text += context.search->header();
    text += ' ';
    text += kind == 1 ? "solution improved, " : kind == 2 ? "equivalent solution, " : "no solution, ";
    text += context.search->describe();
  }
  text += selector.toString();
  if (kind == 3 && context.model != nullptr) {
    const SModel& model = *context.model;
    std::size_t settled = 0;
    std::size_t decisions = 0;
    if (model.decGraph != nullptr) {
      for (const auto& decision : model.decGraph->decisions) {
        ++decisions;
        if (decision->isFixed()) ++settled;
      }
    }
    std::size_t fixed = 0;
    std::size_t total = 0;
    diveCountDecisionVars(model.intervalVars, fixed, total);
    diveCountDecisionVars(model.integerVars, fixed, total);
    diveCountDecisionVars(model.boolVars, fixed, total);
    diveCountDecisionVars(model.enumVars, fixed, total);
    diveCountDecisionVars(model.floatVars, fixed, total);
    diveCountDecisionVars(model.listVars, fixed, total);
    text += ", completion: decisions=" + diveFormatPercent(settled, decisions) + "% variables=" +
            diveFormatPercent(fixed, total) + "%";
  }
  return text;
}

void noteDiveResult(SSearch& search, SDiveResult result) noexcept {
  if (result == SDiveResult::rootConflict) search.markExhausted();
  if (result == SDiveResult::improved) search.setStatus(SSearch::kHasSolution | SSearch::kImprovedSolution);
}

SDiveResult runDive(SDiveContext& context, SSelector& selector, SExecutor& executor, SSolution* store,
                    bool propagateFirst) {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  SModel& model = *context.model;
  // A dive that ends at the root gained nothing either: its caller must not
  // read the gain of the dive before it.
  context.gain = 0.0;
  if (propagateFirst) model.propagateFromScratch(true);
  if (model.conflict != nullptr) {
    return model.isLazyMode() || model.stopRequested != 0 ? SDiveResult::noSolution : SDiveResult::rootConflict;
  }

  SDiveContextScope scope(context, selector, executor);
  selector.init();
  executor.init();
  context.gain = 0.0;
  const bool storeHeldSolution = store != nullptr && store->allFixed;

  if (auto* os = trace(TraceChannel::Scheduling, 20)) {
    *os << "---- STATE AT ITERATION ROOT\n" << model.toString() << '\n' << std::flush;
  }

  bool failed = false;
  // The last decision applied and the propagation counter before and after
  // its execution: a selector that hands it out again although nothing
  // moved would loop forever.
  SDec* previous = nullptr;
  std::uint64_t stepsBefore = 0;
  std::uint64_t stepsAfter = 0;
  for (;;) {
    // A stop ends the dive between two decisions, whatever the selector
    // still hands out.
    if (model.stopRequested != 0) break;
    SDec* decision = selector.select();
    if (decision == nullptr) break;
    if (decision == previous && stepsBefore == stepsAfter && model.propagationSteps == stepsAfter &&
        !decision->isFixed()) {
      throw SError("The scheduling search was handed decision " + decision->toString(false, 0) +
                   " twice in a row without any change.");
    }
    stepsBefore = model.propagationSteps;
    if (!executor.execute(*decision)) {
      failed = true;
      break;
    }
    stepsAfter = model.propagationSteps;
    previous = decision;
    decision->setDone();
    selector.notify(decision);
  }
  scope.release();

  if (model.stopRequested != 0) return SDiveResult::stopped;
  if (failed || model.conflict != nullptr) {
    if (auto* os = trace(TraceChannel::Scheduling, 8)) *os << diveMessage(context, 3, selector) << std::endl;
    return SDiveResult::noSolution;
  }

  const SObjectiveValues values(model);
  const int comparison = storeHeldSolution ? values.compare(store->objectiveValues) : 1;
  SDiveResult result = SDiveResult::equivalent;
  if (context.cut != 0) {
    model.updateObjectiveCut();
    if (comparison > 0) {
      if (auto* os = trace(TraceChannel::Scheduling, 5)) *os << diveMessage(context, 1, selector) << std::endl;
      if (storeHeldSolution) {
        SObjectiveValues improvement = values;
        improvement.improvementOver(store->objectiveValues);
        context.gain = diveFirstTermLow(improvement);
      } else {
        context.gain = 1.0;
      }
      result = SDiveResult::improved;
    }
  }
  if (result == SDiveResult::equivalent) {
    if (auto* os = trace(TraceChannel::Scheduling, 7)) *os << diveMessage(context, 2, selector) << std::endl;
    context.gain = 0.0;
  }
  if (store != nullptr) store->capture(model, true);
  return result;
}

}  // namespace vorlan::scheduling
