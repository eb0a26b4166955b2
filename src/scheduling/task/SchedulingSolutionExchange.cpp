#include "scheduling/task/SchedulingSolutionExchange.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/Errors.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "model/BSolution.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/task/SchedulingSearchTask.h"
#include "solver/attributes/BSolutionDescriptor.h"
#include "solver/messaging/MessageBus.h"

namespace vorlan {
namespace solution_exchange {

template <class Entries>
auto& entryAt(Entries& entries, std::uint32_t index) {
  if (entries.size() <= index) entries.resize(static_cast<std::size_t>(index) + 1);
  return entries[index];
}

// [lo, hi] := [lo, hi] & [v, v] unless the range is empty already; a value
// outside the range gives an empty range.
template <class T>
void intersectWithValue(T& lo, T& hi, T v) {
  if (hi < lo) return;
  lo = std::max(lo, v);
  hi = std::min(hi, v);
}

bool isFloatDecision(const BModel& model, std::uint32_t e) { return model.op(e) == op::kFloat; }

// An engine integer value for a scalar decision: the integer itself for a
// boolean or integer decision, its double for a float decision.
void storeIntegerValue(const BModel& model, std::uint32_t e, std::uint32_t p, std::int64_t v, BDecisions& out) {
  if (isFloatDecision(model, e)) {
    out.setDoubleClamped(p, int64ToDouble(v));
  } else {
    out.setIntClamped(p, v);
  }
}

void writeList(const SModel& engine, std::uint32_t index, const BDynamicCollection& values, SSolution& out) {
  if (index >= engine.listVars.size()) return;
  SSolution::ListEntry& entry = entryAt(out.lists, index);
  if (entry.requiredCount == -1) {
    entry.domain.init(engine.listVars[index]->domain.size());
    entry.requiredCount = 0;
  }
  SListDomain& domain = entry.domain;
  const std::uint32_t n = domain.size();
  for (const std::int64_t v : values.values()) {
    if (v < 0 || v >= static_cast<std::int64_t>(n)) continue;
    const auto element = static_cast<std::uint32_t>(v);
    if (domain.required[element] == 0) {
      domain.required[element] = 1;
      ++entry.requiredCount;
    }
    // Each element moved to the head ends as its last one: the head holds
    // the list in order.
    if (domain.blockOf(element) != SListDomain::kHead) domain.blocks.moveToBlock(element, SListDomain::kHead);
  }
  for (std::uint32_t element = 0; element < n; ++element) {
    if (domain.blockOf(element) == SListDomain::kHead) continue;
    if (domain.blockOf(element) != SListDomain::kAbsent) domain.blocks.moveToBlock(element, SListDomain::kAbsent);
    domain.excluded[element] = 1;
  }
  domain.requiredCount = entry.requiredCount;
}

bool bitOf(const std::vector<std::uint64_t>& words, std::uint64_t bit) {
  return ((words[bit >> 6] >> (bit & 63)) & 1u) != 0;
}

void setBit(std::vector<std::uint64_t>& words, std::uint64_t bit) { words[bit >> 6] |= std::uint64_t{1} << (bit & 63); }

void writeSet(const SModel& engine, std::uint32_t index, const BDynamicCollection& values, SSolution& out) {
  if (index >= engine.setVars.size()) return;
  SSolution::SetEntry& entry = entryAt(out.sets, index);
  if (entry.requiredCount == -1) {
    const std::uint64_t n = engine.setVars[index]->universeSize();
    entry.bitCount = 2 * n;
    entry.words.assign((entry.bitCount + 63) / 64, 0);
    entry.requiredCount = 0;
    entry.excludedCount = 0;
  }
  const std::uint64_t n = entry.bitCount / 2;
  for (const std::int64_t v : values.values()) {
    if (v < 0 || static_cast<std::uint64_t>(v) >= n) continue;
    const std::uint64_t bit = 2 * static_cast<std::uint64_t>(v);
    if (bitOf(entry.words, bit)) continue;
    setBit(entry.words, bit);
    ++entry.requiredCount;
  }
  for (std::uint64_t k = 0; k < n; ++k) {
    if (bitOf(entry.words, 2 * k) || bitOf(entry.words, 2 * k + 1)) continue;
    setBit(entry.words, 2 * k + 1);
    ++entry.excludedCount;
  }
}

void writeInterval(std::uint32_t index, const IntervalPair& value, SchedulingSolutionExchange::UndefinedBound policy,
                   SSolution& out) {
  const bool undefined = value.first == kIntUndefined || value.second == kIntUndefined;
  if (undefined && policy == SchedulingSolutionExchange::UndefinedBound::Free) return;
  SIntervalDomain& entry = entryAt(out.intervals, index);
  if (undefined || value.second < value.first) {
    entry.absent = 1;
    return;
  }
  entry.present = 1;
  entry.startMin = std::max(entry.startMin, value.first);
  entry.startMax = std::min(entry.startMax, value.first);
  entry.endMin = std::max(entry.endMin, value.second);
  entry.endMax = std::min(entry.endMax, value.second);
}

void writeEnum(std::uint32_t index, std::int64_t v, SSolution& out) {
  SSolution::EnumEntry& entry = entryAt(out.enums, index);
  entry.present = 1;
  const bool unset = entry.domain.base == SSolution::kUnsetEnumBase;
  if (unset || entry.domain.contains(v)) {
    entry.domain = SEnumDomain::range(v, v);
  } else {
    // The empty domain; its base marks the entry as set.
    entry.domain = SEnumDomain();
  }
}

}  // namespace solution_exchange

SchedulingSolutionExchange::SchedulingSolutionExchange(const BModel& model,
                                                       const std::vector<std::int64_t>& decisionMap,
                                                       const std::vector<FixedScalarValue>& fixedScalars,
                                                       const std::vector<std::uint32_t>& emptyCollections,
                                                       const std::vector<FixedIntervalValue>& fixedIntervals)
    : model_(model),
      decisionMap_(decisionMap),
      fixedScalars_(fixedScalars),
      emptyCollections_(emptyCollections),
      fixedIntervals_(fixedIntervals) {}

bool SchedulingSolutionExchange::engineDecisionOf(std::uint32_t p, std::uint32_t& code, std::uint32_t& index) const {
  const std::vector<std::uint32_t>& decisions = model_.decisions();
  if (p >= decisions.size() || decisions[p] >= decisionMap_.size()) return false;
  const auto packed = static_cast<std::uint64_t>(decisionMap_[decisions[p]]);
  code = static_cast<std::uint32_t>(packed >> 32);
  index = static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
  return index != 0xFFFFFFFFu && code >= kList && code <= kFloat;
}

void SchedulingSolutionExchange::toEngineDomains(const SModel& engine, const BDecisions& decisions, SSolution& out,
                                                 UndefinedBound undefinedBound) const {
  using namespace solution_exchange;
  for (std::uint32_t p = 0; p < decisions.count(); ++p) {
    if (!decisions.isDefined(p)) continue;
    std::uint32_t code = 0;
    std::uint32_t index = 0;
    if (!engineDecisionOf(p, code, index)) continue;
    switch (code) {
      case kIntegerRange: {
        // A float decision kept as an integer (a makespan bounded by integer
        // ends) takes the integer at or above its value.
        const bool kept = isFloatDecision(model_, model_.decisions()[p]);
        if (kept && std::isnan(decisions.decisionValueAsDouble(p))) break;
        const std::int64_t v =
            kept ? toInt64Saturated(std::ceil(decisions.decisionValueAsDouble(p))) : decisions.intValueAt(p);
        SSolution::IntegerEntry& entry = entryAt(out.integers, index);
        entry.present = 1;
        intersectWithValue(entry.min, entry.max, v);
        break;
      }
      case kBoolean: {
        const std::int64_t v = decisions.intValueAt(p);
        SSolution::BoolEntry& entry = entryAt(out.booleans, index);
        entry.present = 1;
        // trueFlag removes 0, falseFlag removes 1: anything but 0 or 1
        // removes both.
        if (v >= 1 || v <= -1) entry.trueFlag = 1;
        if (v <= 0 || v >= 2) entry.falseFlag = 1;
        break;
      }
      case kEnumerated:
        writeEnum(index, decisions.intValueAt(p), out);
        break;
      case kFloat: {
        const double x = decisions.decisionValueAsDouble(p);
        SSolution::FloatEntry& entry = entryAt(out.floats, index);
        entry.present = 1;
        if (std::isnan(x)) {
          entry.min = 1.0;
          entry.max = -1.0;
        } else {
          intersectWithValue(entry.min, entry.max, x);
        }
        break;
      }
      case kInterval:
        writeInterval(index, decisions.intervalAt(p), undefinedBound, out);
        break;
      case kList:
        writeList(engine, index, decisions.collectionAt(p), out);
        break;
      case kSet:
        writeSet(engine, index, decisions.collectionAt(p), out);
        break;
      default:
        break;
    }
  }
}

std::int64_t SchedulingSolutionExchange::firstUndefinedInterval(const BDecisions& decisions) const {
  for (std::uint32_t p = 0; p < decisions.count(); ++p) {
    if (!decisions.isDefined(p)) continue;
    std::uint32_t code = 0;
    std::uint32_t index = 0;
    if (!engineDecisionOf(p, code, index) || code != kInterval) continue;
    const IntervalPair& value = decisions.intervalAt(p);
    if (value.first == kIntUndefined || value.second == kIntUndefined) return p;
  }
  return -1;
}

void SchedulingSolutionExchange::fillFixedDecisions(BDecisions& decisions) const {
  using namespace solution_exchange;
  const std::vector<std::uint32_t>& list = model_.decisions();
  for (const FixedScalarValue& fixed : fixedScalars_) {
    if (fixed.ordinal >= decisions.count()) continue;
    if (isFloatDecision(model_, list[fixed.ordinal])) {
      decisions.setDoubleClamped(fixed.ordinal, fixed.doubleValue());
    } else {
      decisions.setIntClamped(fixed.ordinal, fixed.intValue());
    }
  }
  for (const std::uint32_t ordinal : emptyCollections_) {
    if (ordinal < decisions.count()) decisions.setCollectionClamped(ordinal, std::make_unique<BDynamicCollection>());
  }
  for (const FixedIntervalValue& fixed : fixedIntervals_) {
    if (fixed.ordinal >= decisions.count()) continue;
    // An undefined bound is no value: clamping it would invent a present
    // interval at the decision's bounds. The decision keeps no value, and
    // the model's check of the solution decides about it.
    if (fixed.start == kIntUndefined || fixed.end == kIntUndefined) continue;
    IntervalPair value{fixed.start, fixed.end};
    decisions.setIntervalClamped(fixed.ordinal, value);
  }
}

void SchedulingSolutionExchange::fillMappedDecisions(const SSolution& engine, BDecisions& decisions) const {
  using namespace solution_exchange;
  const std::vector<std::uint32_t>& list = model_.decisions();
  for (std::uint32_t p = 0; p < decisions.count(); ++p) {
    std::uint32_t code = 0;
    std::uint32_t index = 0;
    if (!engineDecisionOf(p, code, index)) continue;
    const std::uint32_t e = list[p];
    switch (code) {
      case kIntegerRange:
        if (index < engine.integers.size()) storeIntegerValue(model_, e, p, engine.integers[index].min, decisions);
        break;
      case kBoolean:
        if (index < engine.booleans.size()) {
          storeIntegerValue(model_, e, p, engine.booleans[index].trueFlag != 0 ? 1 : 0, decisions);
        }
        break;
      case kEnumerated:
        if (index < engine.enums.size()) storeIntegerValue(model_, e, p, engine.enums[index].domain.min, decisions);
        break;
      case kFloat:
        if (index < engine.floats.size()) {
          if (isFloatDecision(model_, e)) {
            decisions.setDoubleClamped(p, engine.floats[index].min);
          } else {
            decisions.setNumber(p, engine.floats[index].min);
          }
        }
        break;
      case kInterval:
        if (index < engine.intervals.size()) {
          const SIntervalDomain& d = engine.intervals[index];
          IntervalPair value = d.present != 0 && d.absent == 0 ? IntervalPair{d.startMin, d.endMin} : IntervalPair{0, -1};
          decisions.setIntervalClamped(p, value);
        }
        break;
      case kList:
        if (index < engine.lists.size()) {
          const SListDomain& d = engine.lists[index].domain;
          std::vector<std::int64_t> values;
          values.reserve(d.headSize());
          for (std::uint32_t position = 0; position < d.headSize(); ++position) values.push_back(d.elementAt(position));
          decisions.setCollectionClamped(p, std::make_unique<BDynamicCollection>(std::move(values)));
        }
        break;
      case kSet:
        if (index < engine.sets.size()) {
          const SSolution::SetEntry& entry = engine.sets[index];
          std::vector<std::int64_t> values;
          for (std::uint64_t k = 0; k < entry.bitCount / 2; ++k) {
            if (bitOf(entry.words, 2 * k)) values.push_back(static_cast<std::int64_t>(k));
          }
          decisions.setCollectionClamped(p, std::make_unique<BDynamicCollection>(std::move(values)));
        }
        break;
      default:
        break;
    }
  }
}

bool SchedulingSolutionExchange::checkDecisions(BModel& model, const BDecisions& decisions, BPrimalBounds& bounds) {
  BSolution check(model);
  check.importDecisions(decisions);
  check.computeInfeasibility();
  check.fillObjectiveBounds(bounds, bounds.objectiveCount());
  return bounds.infeasibility() == 0;
}

bool SchedulingSolutionExchange::loadIntoEngine(SModel& engine, const SSolution& imposed, SSolution& out) {
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // The imposed domains are propagated eagerly; the search's mode comes
  // back for the propagation that returns the model to its root state.
  const bool lazy = engine.isLazyMode();
  engine.clearFlag(SModel::kLazyMode);
  bool consistent = engine.propagateFromScratch(false);
  if (consistent) {
    imposed.restore(engine);
    consistent = engine.conflict == nullptr;
  }
  if (consistent) {
    SSolution loaded(engine);
    loaded.capture(engine, true);
    out = std::move(loaded);
  }
  if (lazy) engine.setFlag(SModel::kLazyMode);
  engine.propagateFromScratch(false);
  return consistent;
}

// --- the task's side of the exchange ---

namespace solution_exchange {

SchedulingSolutionExchange exchangeOf(const SchedulingEnvironment& environment) {
  return SchedulingSolutionExchange(environment.model(), environment.decisionMap(), environment.fixedScalars(),
                                    environment.emptyCollections(), environment.fixedIntervals());
}

// The user's solution as a value buffer: a decision is defined when the
// user gave it. Interval values are taken as given (an undefined bound
// stays undefined, where clamping would make it a present interval).
BDecisions userValues(BSolution& solution) {
  const BModel& model = solution.model();
  BDecisions values(model);
  solution.exportDecisions(values);
  const std::vector<std::uint32_t>& decisions = model.decisions();
  for (std::uint32_t p = 0; p < values.count(); ++p) {
    const std::uint32_t e = decisions[p];
    const bool given = solution.isAssigned(e);
    if (given && (model.op(e) == op::kInterval || model.op(e) == op::kOptionalInterval)) {
      if (const BInterval* interval = solution.slotInterval(e)) {
        try {
          values.setIntervalChecked(p, IntervalPair{interval->start, interval->end});
        } catch (const BuilderError&) {
          // Outside the domain: the exported, clamped value stays.
        }
      }
    }
    values.setDefined(p, given);
  }
  return values;
}

bool anyDefined(const BDecisions& values) {
  for (std::uint32_t p = 0; p < values.count(); ++p) {
    if (values.isDefined(p)) return true;
  }
  return false;
}

}  // namespace solution_exchange

void SchedulingSearchTask::receiveInitialSolution(BSolution& solution) {
  const BDecisions values = solution_exchange::userValues(solution);
  if (!solution_exchange::anyDefined(values)) return;
  // A partial solution gives a partial hint; an interval with an undefined
  // bound stays free in it.
  solution_exchange::exchangeOf(environment_).toEngineDomains(model_, values, hintSolution_,
                                                              SchedulingSolutionExchange::UndefinedBound::Free);
}

void SchedulingSearchTask::toEngineDomains(const BDecisions& decisions, SSolution& out) const {
  solution_exchange::exchangeOf(environment_).toEngineDomains(model_, decisions, out,
                                                              SchedulingSolutionExchange::UndefinedBound::Absent);
}

bool SchedulingSearchTask::loadExternalSolution(const BDecisions& decisions, SSolution& out) {
  SSolution converted;
  toEngineDomains(decisions, converted);
  return SchedulingSolutionExchange::loadIntoEngine(model_, converted, out);
}

void SchedulingSearchTask::receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) {
  // Runs with the action's bounds mutex held: nothing here publishes.
  if (!exchangesSolutions() || bounds.infeasibility() != 0 || bounds.compare(ownPrimal()) <= 0) return;
  const std::int64_t undefined = solution_exchange::exchangeOf(environment_).firstUndefinedInterval(decisions);
  if (undefined >= 0) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "Received solution refused: interval decision " << undefined << " has an undefined bound" << std::endl;
    }
    return;
  }
  SSolution loaded;
  if (!loadExternalSolution(decisions, loaded)) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "Received infeasible solution " << bounds.toString() << std::endl;
    }
    return;
  }
  if (!loaded.allFixed) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "Received unfixed solution " << bounds.toString() << std::endl;
    }
    if (auto* os = trace(TraceChannel::Scheduling, 10)) *os << loaded.toString() << std::flush;
    return;
  }
  if (auto* os = trace(TraceChannel::Scheduling, 4)) {
    *os << "Received fixed solution " << loaded.objectiveValues.toString() << std::endl;
  }
  adoptSolution(loaded);
  initialSolution_ = loaded;
  master_->setStatus(scheduling::SSearch::kHasSolution | scheduling::SSearch::kSolutionElsewhere);
}

void SchedulingSearchTask::fillFixedDecisions(BSolution& solution) const {
  BDecisions values(solution.model());
  solution.exportDecisions(values);
  solution_exchange::exchangeOf(environment_).fillFixedDecisions(values);
  solution.importDecisions(values);
}

void SchedulingSearchTask::fillMappedDecisions(const SSolution& engineSolution, BSolution& solution) const {
  BDecisions values(solution.model());
  solution.exportDecisions(values);
  solution_exchange::exchangeOf(environment_).fillMappedDecisions(engineSolution, values);
  solution.importDecisions(values);
}

bool SchedulingSearchTask::checkSolution(BSolution& solution, BPrimalBounds& bounds) const {
  solution.computeInfeasibility();
  solution.fillObjectiveBounds(bounds, bounds.objectiveCount());
  return bounds.infeasibility() == 0;
}

namespace solution_exchange {

// The API solution of an engine solution and the model's verdict on it.
struct CheckedSolution {
  explicit CheckedSolution(BModel& model) : values(model), solution(model), bounds(model) {}
  BDecisions values;
  BSolution solution;
  BPrimalBounds bounds;
  bool accepted = false;
};

// The presolve's fixed decisions, then the engine's values, evaluated by
// the model. With lifted constraints the engine solved a relaxation: its
// objective values and the model's are traced side by side.
void checkEngineSolution(SchedulingSearchTask& task, const SSolution& solution, CheckedSolution& checked) {
  if (auto* os = trace(TraceChannel::Scheduling, 10)) {
    *os << "New solution " << solution.objectiveValues.toString() << std::endl << solution.toString() << std::flush;
  }
  const SchedulingSolutionExchange exchange = exchangeOf(task.environment());
  exchange.fillFixedDecisions(checked.values);
  exchange.fillMappedDecisions(solution, checked.values);
  checked.solution.importDecisions(checked.values);
  checked.accepted = task.checkSolution(checked.solution, checked.bounds);
  if (task.environment().liftedCount() != 0) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "  lifted  obj = " << solution.objectiveValues.toString() << std::endl;
      *os << "  builder obj = " << checked.bounds.toString() << std::endl;
    }
  }
  if (!checked.accepted) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "Solution rejected by the model (" << checked.bounds.toString() << ")" << std::endl;
    }
  }
}

}  // namespace solution_exchange

void SchedulingSearchTask::shareBestTerm(const SObjectiveValues& values) {
  if (values.terms.size() != 1 || values.terms[0].isInteger == 0 || values.terms[0].direction != 0) return;
  const std::int64_t value = values.integerRanges[values.terms[0].slot].lo;
  std::atomic<std::int64_t>& shared = environment_.sharedBestTerm();
  std::int64_t known = shared.load(std::memory_order_acquire);
  while (value < known && !shared.compare_exchange_weak(known, value, std::memory_order_acq_rel)) {
  }
}

bool SchedulingSearchTask::onNewSolution(const SSolution& solution) {
  ++solutionCount_;
  if (!parameters_.dumpDir.empty()) {
    const SDumpReport report = dumpSolution(parameters_.dumpDir, model_, solution, index_, solutionCount_);
    for (const std::string& error : report.errors) {
      auto* os = trace(TraceChannel::Scheduling, 1);
      if (os == nullptr) break;
      const std::uint64_t n = dumpErrorLine_.admit();
      if (n == 0) continue;
      // The paths differ from one solution to the next: the count is of
      // errors like this one.
      *os << error;
      if (n > 1) *os << " (and " << n - 1 << " dump errors since the last one written)";
      *os << std::endl;
    }
  }
  solution_exchange::CheckedSolution checked(environment_.model());
  solution_exchange::checkEngineSolution(*this, solution, checked);
  // Only a solution the model accepts is published, and only an improving one.
  if (!checked.accepted) return false;
  noteAccepted(solution.objectiveValues);
  shareBestTerm(solution.objectiveValues);
  if (ownPrimal().compare(checked.bounds) >= 0) return true;
  bestSolution_ = solution;
  setOwnPrimal(checked.bounds);
  publishNewBest(checked.solution, checked.bounds);
  return true;
}

bool SchedulingSearchTask::takeStoredSolution() {
  if (onNewSolution(initialSolution_)) return true;
  refuseStoredSolution();
  return false;
}

// The engine cannot take back all that a refused incumbent R narrowed: the
// roots its searches saved under the cut hold the objective to R, and what
// they learnt under the strict cut excludes schedules of value R. What it
// can take back is the incumbent: the store and the cut's reference return
// to the last schedule the model accepted (or to none), so that the
// searches report every schedule of value R or better again and compare it
// with a real solution. The rest is accounted for in the bounds: while a
// refused schedule lies below the accepted best, a proof shows no more than
// that nothing beats the lowest refused value (see boundBelowRefused).
void SchedulingSearchTask::refuseStoredSolution() {
  const SObjectiveValues& refused = initialSolution_.objectiveValues;
  if (!refusedPending_ || refused.compare(lowestRefused_) > 0) lowestRefused_ = refused;
  refusedPending_ = true;
  refusedProofTraced_ = false;
  const bool accepted = ownPrimal().infeasibility() == 0 && bestSolution_.allFixed;
  if (accepted) {
    initialSolution_ = bestSolution_;
  } else {
    initialSolution_.allFixed = false;
  }
  if (SObjectiveCut* cut = model_.objectiveCut) {
    // A reference without terms restricts no term; a looser reference is
    // nothing to save as a root.
    cut->reference = accepted ? initialSolution_.objectiveValues : SObjectiveValues();
    cut->strict = 0;
    cut->pending = 0;
  }
  if (accepted) {
    // The searches take the accepted best back as their reference.
    master_->setStatus(scheduling::SSearch::kHasSolution | scheduling::SSearch::kSolutionElsewhere);
  } else {
    master_->clearStatus(scheduling::SSearch::kHasSolution);
  }
}

void SchedulingSearchTask::noteAccepted(const SObjectiveValues& values) {
  // An accepted schedule at least as good as every refused one: what a
  // proof rests on from now on is a real solution.
  if (refusedPending_ && values.compare(lowestRefused_) >= 0) refusedPending_ = false;
}

void SchedulingSearchTask::adoptSolution(const SSolution& solution) {
  solution_exchange::CheckedSolution checked(environment_.model());
  solution_exchange::checkEngineSolution(*this, solution, checked);
  if (!checked.accepted) return;
  noteAccepted(solution.objectiveValues);
  if (ownPrimal().compare(checked.bounds) >= 0) return;
  bestSolution_ = solution;
  setOwnPrimal(checked.bounds);
}

void SchedulingSearchTask::publishNewBest(BSolution& solution, const BPrimalBounds& bounds) {
  auto descriptor = std::make_shared<BSolutionDescriptor>(environment_.model());
  solution.exportDecisions(descriptor->decisions);
  descriptor->bounds = bounds;
  const BDecisions& values = descriptor->decisions;
  publishCandidate(bounds, [&values](BDecisions& out) { out = values; });
  // Sent whether or not the action published: the other engines' tasks
  // judge it against their own solutions.
  broadcast(TypedMessage<SelfDestruct<BSolutionDescriptor>>(SelfDestruct<BSolutionDescriptor>(std::move(descriptor))));
}

void SchedulingSearchTask::publishSolution() {
  if (!bestSolution_.allFixed) return;
  const SchedulingSolutionExchange exchange = solution_exchange::exchangeOf(environment_);
  publishCandidate(ownPrimal(), [this, &exchange](BDecisions& out) {
    out.reset();
    exchange.fillFixedDecisions(out);
    exchange.fillMappedDecisions(bestSolution_, out);
  });
}

}  // namespace vorlan
