// The propagation loop: variables come out of the queue in the order they
// went in; each one runs the tightening steps of its rows and relations,
// whose bound changes queue their variables again through the observer.
#include "nonlinear/minlp/tightening/FBBTStructure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {

namespace fbbt_structure {

// Both values go into the domain's minRelativeChange for the length of a run. The local one is a
// hundred times coarser, in step with the smaller work limit of the local entries.
constexpr double kFullTolerance = 1e-9;
constexpr double kLocalTolerance = 1e-7;
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr std::uint64_t kStopPollPeriod = 1000;
// Size checks have the form count > limit, so with this value no constraint is skipped.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Whether every variable field of a relation names a variable of the model
// (a deleted relation holds 2147483647 in its fields).
template <class Relation>
bool isLiveRelation(const Relation& r, std::uint64_t n) {
  // Min and max relations keep a list of operands instead of a single argument, so each operand
  // has to be in range. With an empty list, all_of is true and the result field alone decides.
  if constexpr (std::is_same_v<Relation, MinRelation> || std::is_same_v<Relation, MaxRelation>) {
    if (r.result >= n) return false;
    return std::all_of(r.operands.begin(), r.operands.end(), [n](std::uint64_t v) { return v < n; });
  } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
    return r.factor1 < n && r.factor2 < n && r.result < n;
  } else {
    return r.argument < n && r.result < n;
  }
}

// The number of terms a size limit compares: the terms of a quadratic
// row, the variables of a linear row or a relation.
template <class Constraint>
std::uint64_t termCount(const Constraint& c) {
  if constexpr (std::is_base_of_v<SparseQuadraticFunction, Constraint>) {
    return c.nbLinear + c.nbQuadratic;
  } else {
    return c.nbVariables();
  }
}

// One step of relation `index` of a kind, when it exists and is live;
// returns the work spent.
template <class Relation>
std::uint64_t tightenRelation(std::vector<Relation>& relations, std::uint64_t index, FactoredModel& model,
                              std::uint64_t sizeLimit) {
  // The index comes from an occurrence list that may be older than the vector, so it is compared
  // with the size before the element is read. All skipped cases return 0 and cost the caller no
  // work.
  if (index >= relations.size() || !isLiveRelation(relations[index], model.nbVariables)) return 0;
  if (termCount(relations[index]) > sizeLimit) return 0;
  relations[index].tightenBounds(model.domain);
  return relations[index].size();
}

// One step of row `index`, when it exists and is not deleted.
template <class Row>
std::uint64_t tightenRow(std::vector<Row>& rows, std::uint64_t index, FactoredDomain& domain,
                         std::uint64_t sizeLimit) {
  // A NaN constant marks a deleted row. The index test has to come first, since it guards the read
  // of the constant.
  if (index >= rows.size() || std::isnan(rows[index].constant)) return 0;
  if (termCount(rows[index]) > sizeLimit) return 0;
  rows[index].tightenBounds(domain);
  return rows[index].size();
}

// Runs one step of each row in v's occurrence list, for one kind of row, and returns the summed
// work. The caller adds that sum only afterwards, so the work limit is not looked at between two
// rows. The loop holds iterators into lists[v], so a tightening step must not change the
// occurrence lists.
template <class Row>
std::uint64_t tightenRowsOf(std::vector<Row>& rows, const std::vector<std::vector<FactoredModel::RowOccurrence>>& lists,
                            std::uint64_t v, FactoredModel& model, std::uint64_t sizeLimit) {
  if (v >= lists.size()) return 0;
  std::uint64_t spent = 0;
  for (const auto& occurrence : lists[v]) {
    // An earlier row may have emptied the box, and the remaining rows would then work on bounds
    // that no longer mean anything.
    if (!model.domain.consistent) break;
    spent += tightenRow(rows, occurrence.first, model.domain, sizeLimit);
  }
  return spent;
}

// Sets the domain's tightening tolerance (unless NaN, which keeps the
// caller's) and its feasibility tolerance for a run and restores both.
class ToleranceScope {
public:
  ToleranceScope(FactoredDomain& domain, double tolerance, double feasibility)
      : domain_(domain), savedChange_(domain.minRelativeChange), savedFeasibility_(domain.feasibilityTolerance) {
    // NaN works as "leave as is" here, and a negative or NaN feasibility value does the same on
    // the next line. The old values were saved in the initialiser list, so the destructor can
    // restore both in either case.
    if (!std::isnan(tolerance)) domain.minRelativeChange = tolerance;
    if (feasibility >= 0.0) domain.feasibilityTolerance = feasibility;
  }
  ~ToleranceScope() {
    domain_.minRelativeChange = savedChange_;
    domain_.feasibilityTolerance = savedFeasibility_;
  }
  ToleranceScope(const ToleranceScope&) = delete;
  ToleranceScope& operator=(const ToleranceScope&) = delete;

private:
  FactoredDomain& domain_;
  double savedChange_;
  double savedFeasibility_;
};

// Raises a counter for a scope.
class CounterScope {
public:
  // Holds a reference, so the counter must outlive the scope. The decrement in the destructor also
  // happens when an exception leaves the scope, which keeps the nesting count balanced.
  explicit CounterScope(std::int32_t& counter) noexcept : counter_(counter) { ++counter_; }
  ~CounterScope() { --counter_; }
  CounterScope(const CounterScope&) = delete;
  CounterScope& operator=(const CounterScope&) = delete;

private:
  std::int32_t& counter_;
};

// Sets a flag for a scope and puts the previous value back.
class FlagScope {
public:
  // The saved value is put back rather than false, so an inner scope that ends does not switch off
  // a flag an outer scope has set.
  FlagScope(bool& flag, bool value) noexcept : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

private:
  bool& flag_;
  bool saved_;
};

}  // namespace fbbt_structure

// Everything an entry changes for its duration, undone in reverse order
// by the destructor whichever way the entry is left. The members are
// declared in the order they are set up, so that a failure while setting
// one up (the observer list being full) undoes the earlier ones.
class FBBTStructure::RunFrame {
public:
  // `tolerance` NaN keeps the caller's tightening tolerance; `root` marks
  // the full entry, whose time also raises the largest single run.
  RunFrame(FBBTStructure& structure, double tolerance, bool root)
      : structure_(structure),
        root_(root),
        start_(statisticsClockMicroseconds()),
        ticksAtStart_(structure.ticks),
        nesting_(structure.nesting),
        rounding_(RoundingModeGuard::kUpward),
        tolerance_(structure.model().domain, tolerance, structure.model().parameters->epsilonFeas),
        observer_(structure, structure.model().domain) {}
  // This body runs before the members are destroyed, so the time is taken while the observer, the
  // tolerances and the rounding mode are still in place. If the constructor throws, the body does
  // not run and nothing is recorded, but the members already built are still undone.
  ~RunFrame() {
    MinlpStatistics* statistics = structure_.statistics;
    if (statistics == nullptr) return;
    const std::int64_t elapsed = statisticsClockMicroseconds() - start_;
    statistics->time.fbbt += elapsed;
    if (root_) statistics->time.fbbtMaxRoot = std::max(statistics->time.fbbtMaxRoot, elapsed);
    statistics->fbbt.ticks += static_cast<std::int64_t>(structure_.ticks - ticksAtStart_);
  }
  RunFrame(const RunFrame&) = delete;
  RunFrame& operator=(const RunFrame&) = delete;

private:
  FBBTStructure& structure_;
  bool root_;
  std::int64_t start_;
  std::uint64_t ticksAtStart_;
  fbbt_structure::CounterScope nesting_;
  RoundingModeGuard rounding_;
  fbbt_structure::ToleranceScope tolerance_;
  FBBTCallback observer_;
};

FBBTStructure::FBBTCallback::FBBTCallback(FBBTStructure& structure, FactoredDomain& domain)
    : FactoredDomain::BoundTighteningCallback(domain), structure_(&structure) {
  // The base constructor registers the callback first. If that throws, this line is not reached
  // and the count still matches the callbacks alive. run() relies on the count to decide whether
  // it needs an observer of its own.
  ++structure.observers_;
}

FBBTStructure::FBBTCallback::~FBBTCallback() { --structure_->observers_; }

// The link that closes the propagation loop: a tightening step changes a bound through the domain,
// the domain calls this, and the variable goes back into the queue. Equal ends count as a fixing
// as well as a tightening. It must not start propagation itself, since it is called in the middle
// of a step.
void FBBTStructure::FBBTCallback::onTighten(std::uint64_t v, double lo, double hi) {
  if (lo == hi) ++structure_->fixings;
  ++structure_->tightenings;
  structure_->markChanged(v);
  structure_->push(v);
}

FBBTStructure::FBBTStructure(FactoredModel& model) : model_(&model) {}

// Leaves tightenings, ticks, work and the mode flags alone. The changed list is emptied through
// clearChanged() so that its membership bits are cleared along with it.
void FBBTStructure::reset() {
  queue_.clear();
  head_ = 0;
  queued_.assign(model_->nbVariables, false);
  objectivePending_ = false;
  clearChanged();
  stallRound = 2147483647;
  fixings = 0;
}

// The bit vector grows on demand, so a variable added to the model after the last reset can still
// be queued. Because pop() clears the bit before the variable is processed, a variable whose own
// rows tighten it again is appended once more and gets another turn.
void FBBTStructure::push(std::uint64_t v) {
  if (v >= queued_.size()) queued_.resize(v + 1, false);
  if (queued_[v]) return;
  queued_[v] = true;
  queue_.push_back(v);
}

// Unlike the queue bit, this bit stays set after the variable has been popped. A variable
// tightened five times in a run therefore appears once in the list, at the place of its first
// change.
void FBBTStructure::markChanged(std::uint64_t v) {
  if (v >= inChanged_.size()) inChanged_.resize(v + 1, false);
  if (inChanged_[v]) return;
  inChanged_[v] = true;
  changed_.push_back(v);
}

void FBBTStructure::clearChanged() {
  // Only the listed variables have their bit set, so walking the list is enough and the cost
  // follows the number of changes, not the size of the model.
  for (std::uint64_t v : changed_) inChanged_[v] = false;
  changed_.clear();
}

// Needs a non-empty queue; run() checks this before the call. Popping only advances head_, and the
// consumed front is erased once it passes 1024 entries and makes up more than half of the vector.
// With head_ at 1025 and 2000 entries, 2050 > 2000 holds, so 1025 entries go and 975 move down.
// Fewer entries are moved than were consumed, which keeps the average cost of a pop constant.
std::uint64_t FBBTStructure::pop() {
  const std::uint64_t v = queue_[head_++];
  queued_[v] = false;
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
  } else if (head_ > 1024 && 2 * head_ > queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return v;
}

// Entries before head_ are already popped, so only the waiting part needs its bits cleared. The
// pending objective step is cancelled too, which is why the entries set objectivePending_ after
// calling this and not before.
void FBBTStructure::clearQueue() {
  for (std::size_t i = head_; i < queue_.size(); ++i) queued_[queue_[i]] = false;
  queue_.clear();
  head_ = 0;
  objectivePending_ = false;
}

// For 200 variables and size 3000 the full budget is max(10000, 20000, 60000) = 60000 and the
// local one max(1000, 6000, 18000) = 18000. The constant floors give small models room to reach a
// fixed point.
std::uint64_t FBBTStructure::workLimitOf(Budget budget) const {
  const FactoredModel& model = *model_;
  if (budget == Budget::Full) return std::max<std::uint64_t>({10000, 100 * model.nbVariables, 20 * model.size});
  return std::max<std::uint64_t>({1000, 30 * model.nbVariables, 6 * model.size});
}

void FBBTStructure::checkVariable(std::uint64_t v, double lo, double hi, const char* entry) const {
  if (v >= model_->nbVariables) {
    throw std::out_of_range(std::string(entry) + ": variable " + std::to_string(v) + " out of range (" +
                            std::to_string(model_->nbVariables) + " variables)");
  }
  if (std::isnan(lo) || std::isnan(hi)) throw std::invalid_argument(std::string(entry) + ": NaN bound");
}

void FBBTStructure::overwriteBounds(std::uint64_t v, double lo, double hi) {
  FactoredDomain& domain = model_->domain;
  if (!domain.consistent) return;
  // Checked before anything is written, so the old bounds of v stay in place when the branch is
  // empty.
  if (lo > hi) {
    // An empty branch: nothing of the node remains.
    domain.consistent = false;
    return;
  }
  // The comparison also matches -0.0, which is stored as +0.0 so that a bound of zero has one
  // representation. As the vectors are written directly, onTighten is not called: v is marked and
  // queued by hand below, and neither fixings nor tightenings goes up.
  domain.lowerBounds[v] = lo == 0.0 ? 0.0 : lo;
  domain.upperBounds[v] = hi == 0.0 ? 0.0 : hi;
  markChanged(v);
  push(v);
}

void FBBTStructure::propagate() {
  FactoredModel& model = *model_;
  if (!model.domain.consistent) return;
  RunFrame frame(*this, fbbt_structure::kFullTolerance, false);
  model.prepareQuadraticFunctions();
  clearQueue();
  // The queue has just been emptied, so clearing all bits keeps them in step with it, and the
  // vector gets the model's current number of variables.
  queued_.assign(model.nbVariables, false);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) push(v);
  workLimit = workLimitOf(Budget::Full);
  work = 0;
  propagateObjective();
  // run() adds to ticks only the work done after it starts, so the objective step made before it
  // is added here.
  ticks += work;
  run();
  clearQueue();
}

void FBBTStructure::runFull() {
  FactoredModel& model = *model_;
  // Set before the consistency test, so that a call on an empty box reports no work instead of the
  // figure of an earlier run.
  work = 0;
  if (!model.domain.consistent) return;
  RunFrame frame(*this, fbbt_structure::kFullTolerance, true);
  fbbt_structure::FlagScope full(fullRun, true);
  model.prepareQuadraticFunctions();
  clearQueue();
  queued_.assign(model.nbVariables, false);
  workLimit = workLimitOf(Budget::Full);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) push(v);
  // The cutoff comes in before the loop, so the objective step already prunes against it. If the
  // cutoff crosses the lower bound by more than the gap limit, the domain turns inconsistent here
  // and the loop does not start.
  tightenObjectiveBounds(model.domain.objectiveLowerBound, model.minTrackedValue());
  objectivePending_ = true;
  runEntryLoop();
}

void FBBTStructure::runAfterBoundChange(std::uint64_t v, double lo, double hi) {
  runLocal(v, lo, hi, LocalSeed::Overwrite, "runAfterBoundChange");
}

// Shared body of the three entries that start from one variable. The arguments are checked first,
// so a bad call throws before the queue or the domain is touched. The frame must be open before
// the switch, because a tightening reaches the queue only through the frame's observer.
void FBBTStructure::runLocal(std::uint64_t v, double lo, double hi, LocalSeed seed, const char* entry) {
  FactoredModel& model = *model_;
  // A NaN end of a trial fixing is no bound at all (the domain ignores it);
  // the overwriting entries need both ends.
  checkVariable(v, seed == LocalSeed::Tighten ? 0.0 : lo, seed == LocalSeed::Tighten ? 0.0 : hi, entry);
  work = 0;
  clearQueue();
  if (!model.domain.consistent) return;
  RunFrame frame(*this, fbbt_structure::kLocalTolerance, false);
  model.prepareQuadraticFunctions();
  workLimit = workLimitOf(Budget::Local);
  switch (seed) {
    case LocalSeed::Tighten:
      // The observer queues v if the domain accepts the change. If nothing changes, the queue
      // stays empty and run() returns without work. This case returns early and so skips the
      // closing pass, lastChanged and the clearing of the changed list.
      model.domain.tighten(v, lo, hi);
      run();
      clearQueue();
      lastWork = work;
      return;
    case LocalSeed::Overwrite:
      overwriteBounds(v, lo, hi);
      break;
    case LocalSeed::Branching:
      // The objective bounds come before the branch. If the cutoff already makes the domain
      // inconsistent, overwriteBounds returns at once and the bounds of v are left as they were.
      tightenObjectiveBounds(model.domain.objectiveLowerBound, model.minTrackedValue());
      objectivePending_ = true;
      overwriteBounds(v, lo, hi);
      break;
  }
  runEntryLoop();
}

void FBBTStructure::runWithObjectiveBounds(double lo, double hi) {
  FactoredModel& model = *model_;
  if (std::isnan(lo) || std::isnan(hi)) throw std::invalid_argument("runWithObjectiveBounds: NaN bound");
  work = 0;
  if (!model.domain.consistent) return;
  RunFrame frame(*this, fbbt_structure::kFullTolerance, false);
  model.prepareQuadraticFunctions();
  clearQueue();
  workLimit = workLimitOf(Budget::Full);
  // The two requests are applied in turn, each intersected with what the domain holds by then. No
  // variable is queued at the start, so the pending objective step is the first thing the loop
  // runs, and its tightenings fill the queue.
  tightenObjectiveBounds(model.domain.objectiveLowerBound, model.minTrackedValue());
  tightenObjectiveBounds(lo, hi);
  objectivePending_ = true;
  runEntryLoop();
}

void FBBTStructure::runAfterBranching(std::uint64_t v, double lo, double hi) {
  runLocal(v, lo, hi, LocalSeed::Branching, "runAfterBranching");
}

bool FBBTStructure::propagateVariablesOnly() {
  FactoredModel& model = *model_;
  work = 0;
  if (!model.domain.consistent) return true;
  RunFrame frame(*this, std::numeric_limits<double>::quiet_NaN(), false);
  fbbt_structure::FlagScope only(variablesOnly_, true);
  clearQueue();
  queued_.assign(model.nbVariables, false);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) push(v);
  workLimit = 10 * model.countRelations();
  run();
  // Must be read before clearQueue() empties the queue. Waiting variables alone do not prove that
  // the limit ended the loop, so an inconsistent domain and a stop request are ruled out. An
  // inconsistent domain therefore gives true, and the caller has to check the consistency flag as
  // well.
  const bool limited = head_ < queue_.size() && model.domain.consistent && !model.stopped();
  clearQueue();
  lastWork = work;
  return !limited;
}

void FBBTStructure::runEntryLoop() {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  const SparseQuadraticFunction& objective = model.objective;
  // A constant objective has one value whatever the box.
  if (objective.nbLinear + objective.nbQuadratic == 0 && !std::isnan(objective.constant)) {
    tightenObjectiveBounds(objective.constant, objective.constant);
  }
  // Runs before the loop, so bounds moved away from zero are queued and propagated in the same
  // run.
  if (fullRun && !restricted) enforceNonzero();
  run();
  // Stopped early (inconsistency, work limit, stop request) with the
  // objective's step still due: it runs once, as it costs one pass only.
  if (objectivePending_) {
    objectivePending_ = false;
    if (!restricted || objectiveInRestricted) propagateObjective();
  }
  // Taken before the closing pass, so variables first changed by that pass are not counted. What
  // the pass queues is dropped by clearQueue() below rather than propagated.
  lastChanged = changed_.size();
  if (!restricted && !heuristicMode && (model.parameters->bbUseSolvers || fullRun) && domain.consistent) {
    propagateAllRelations();
    enforceNonzero();
  }
  // Probing reads what its restricted run changed to commit or undo it.
  if (!restricted) clearChanged();
  clearQueue();
  lastWork = work;
}

void FBBTStructure::propagateAllRelations() {
  using namespace fbbt_structure;
  FactoredModel& model = *model_;
  const std::uint64_t limit = sizeLimit();
  model.visitRelationKinds([&](auto& relations) {
    for (std::size_t i = 0; i < relations.size() && model.domain.consistent; ++i) {
      tightenRelation(relations, i, model, limit);
    }
  });
}

void FBBTStructure::enforceNonzero() {
  FactoredDomain& domain = model_->domain;
  // The nonzero flags may cover fewer variables than the model has; those beyond the vector carry
  // no restriction.
  const std::uint64_t n = std::min<std::uint64_t>(model_->nbVariables, domain.nonzero.size());
  for (std::uint64_t v = 0; v < n && domain.consistent; ++v) {
    if (!domain.nonzero[v]) continue;
    const double L = domain.lowerBounds[v];
    const double U = domain.upperBounds[v];
    if (L == 0.0 && U == 0.0) {
      domain.consistent = false;
      return;
    }
    const bool isInteger = domain.integer[v];
    // An integer in [0, 5] becomes [1, 5] and one in [-3, 0] becomes [-3, -1], while a continuous
    // variable moves by the smallest normal double. A box such as [-2, 3] is left alone, since an
    // interval cannot leave out a point in its interior.
    if (L == 0.0) domain.tighten(v, isInteger ? 1.0 : fbbt_structure::kSmallestNormal, U);
    if (U == 0.0) domain.tighten(v, domain.lowerBounds[v], isInteger ? -1.0 : -fbbt_structure::kSmallestNormal);
  }
}

void FBBTStructure::tightenObjectiveBounds(double lo, double hi) {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  if (!domain.consistent) return;
  const double epsilon = model.parameters->epsilonFeas;
  if (model.integralObjective) {
    // Epsilon keeps rounding noise from costing a whole unit: with 1e-6, a lower request of
    // 3.0000001 gives 3, while 3.2 gives 4. The upper end is treated the same way, downward.
    lo = std::ceil(lo - epsilon);
    hi = std::floor(hi + epsilon);
  }
  const double objLo = domain.objectiveLowerBound;
  const double objHi = domain.objectiveUpperBound;
  lo = std::max(objLo, lo);
  hi = std::min(objHi, hi);
  // From here on, lo and hi are the intersection with the current bounds, so lo > hi means that
  // the request misses them or is itself crossed.
  if (relativeDifference(lo, hi) > model.parameters->gapLimit) {
    domain.consistent = false;
    return;
  }
  if (lo > hi) {
    // With current bounds [0, 10], and a gap limit that lets the crossing pass, a request of
    // [10.001, 20] collapses to 10 and one of [-5, -0.001] collapses to 0. In both cases the point
    // is the current bound nearest to the request.
    if (lo > objHi) {
      lo = hi = objHi;
    } else if (objLo > hi) {
      lo = hi = objLo;
    } else {
      // objLo <= hi < lo <= objHi: the middle of the crossing lies in the
      // current bounds and is as close to both requested ends as any point.
      lo = hi = 0.5 * lo + 0.5 * hi;
    }
  }
  if (lo != objLo) domain.objectiveLowerBound = lo;
  if (hi != objHi) domain.objectiveUpperBound = hi;
}

void FBBTStructure::addImplicationList(std::uint64_t v, bool value, ImplicationList list) {
  ImplicationMap& map = value ? oneImplications : zeroImplications;
  map[v].push_back(std::move(list));
}

std::uint64_t FBBTStructure::sizeLimit() const {
  // A negative parameter is raised to 0 before the cast, as it would otherwise turn into a huge
  // unsigned limit. With 50, restricted mode allows 50 terms and heuristic mode 500; when both
  // flags are set, restricted wins.
  const auto maxSize = static_cast<std::uint64_t>(std::max(0, model_->parameters->maxAbbtCtrSize));
  if (restricted) return maxSize;
  if (heuristicMode) return 10 * maxSize;
  return fbbt_structure::kUnlimited;
}

void FBBTStructure::applyImplications(std::uint64_t v) {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  const double L = domain.lowerBounds[v];
  const double U = domain.upperBounds[v];
  // For a binary, a lower bound of 1 or an upper bound of 0 means it is fixed. Any other box
  // triggers nothing, so most calls end two lines below.
  const bool atOne = L == 1.0;
  const bool atZero = !atOne && U == 0.0;
  if (!atOne && !atZero) return;
  const ImplicationMap& map = atOne ? oneImplications : zeroImplications;
  if (!map.empty()) {
    const auto found = map.find(v);
    if (found != map.end()) {
      // Heuristic mode does not shorten the lists; the limit applies in restricted mode only. A
      // skipped list still costs its one unit of work, because that is added before the size test.
      const std::uint64_t limit = restricted ? sizeLimit() : fbbt_structure::kUnlimited;
      for (const ImplicationList& list : found->second) {
        if (!domain.consistent) return;
        work += 1;
        if (list.size() > limit) continue;
        for (const auto& [w, value] : list) {
          if (w == v || w >= model.nbVariables) continue;
          domain.tighten(w, value, value);
          if (!domain.consistent) return;
        }
      }
    }
  }
  // The implied bounds of the model's implication table, when built and
  // current for v.
  const ImplicationTable* table = model.implicationTable.get();
  // The table needs both ends equal, a stricter test than the one for the lists, which look at one
  // end only.
  if (table == nullptr || !(L == U)) return;
  const auto& offsets = atOne ? table->oneOffsets : table->zeroOffsets;
  const auto& entries = atOne ? table->oneEntries : table->zeroEntries;
  // The entries of v lie in [offsets[v], offsets[v + 1]), so both offsets must exist. With offsets
  // 0, 2, 5, variable 1 owns entries 2, 3 and 4. The end is capped at the number of entries, and
  // each entry must name v as its binary before it is used.
  if (v + 1 >= offsets.size()) return;
  const auto begin = static_cast<std::size_t>(offsets[v]);
  const auto end = std::min(static_cast<std::size_t>(offsets[v + 1]), entries.size());
  for (std::size_t k = begin; k < end && domain.consistent; ++k) {
    const Implication& implication = entries[k];
    work += 1;
    if (implication.binary != v || implication.other >= model.nbVariables) continue;
    domain.tighten(implication.other, implication.lower, implication.upper);
  }
}

void FBBTStructure::run() {
  FactoredModel& model = *model_;
  // Inside an entry frame the frame's observer feeds the queue already.
  std::optional<FBBTCallback> observer;
  if (observers_ == 0) observer.emplace(*this, model.domain);
  const std::uint64_t start = work;
  std::uint64_t nextPoll = work + fbbt_structure::kStopPollPeriod;
  // The period doubles after each trace, so long runs do not flood the log: for a model of size up
  // to 1000000 the traces come after roughly 1, 3 and 7 million units.
  std::uint64_t tracePeriod = std::max<std::uint64_t>(1000000, model.size);
  std::uint64_t nextTrace = work + tracePeriod;
  // The limit is tested between variables only, so the last one may carry work past it. The
  // objective step waits until the queue is empty; if it tightens a variable, the queue fills and
  // the loop goes on.
  while ((head_ < queue_.size() || objectivePending_) && model.domain.consistent && work < workLimit) {
    if (work >= nextPoll) {
      nextPoll = work + fbbt_structure::kStopPollPeriod;
      if (model.checkStop()) break;
    }
    if (work >= nextTrace) {
      // The figures are formatted at the usual rounding.
      RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
      model.traceDomainSummary("FBBT", true);
      tracePeriod *= 2;
      nextTrace = work + tracePeriod;
    }
    if (head_ < queue_.size()) {
      propagateVariable(pop());
    } else {
      objectivePending_ = false;
      if (!restricted || objectiveInRestricted) propagateObjective();
    }
  }
  ticks += work - start;
  // Only inconsistency empties the queue here. After the work limit or a stop the waiting
  // variables remain, which lets propagateVariablesOnly() see that the run was cut short.
  if (!model.domain.consistent) {
    for (std::size_t i = head_; i < queue_.size(); ++i) queued_[queue_[i]] = false;
    queue_.clear();
    head_ = 0;
  }
}

void FBBTStructure::propagateVariable(std::uint64_t v) {
  using namespace fbbt_structure;
  FactoredModel& model = *model_;
  const std::uint64_t limit = sizeLimit();
  // Charged for every variable, even one that occurs nowhere, so each turn moves the loop towards
  // its limit.
  work += 1;
  if (v >= model.nbVariables) return;
  // Comes first, so that the rows and relations below already see the bounds implied by a fixed
  // binary.
  applyImplications(v);
  if (!variablesOnly_) {
    work += tightenRowsOf(model.linearEqs, model.linearEqOccurrences, v, model, limit);
    work += tightenRowsOf(model.linearIneqs, model.linearIneqOccurrences, v, model, limit);
    work += tightenRowsOf(model.quadraticEqs, model.quadraticEqOccurrences, v, model, limit);
    work += tightenRowsOf(model.quadraticIneqs, model.quadraticIneqOccurrences, v, model, limit);
  }
  if (v < model.relationOccurrences.size()) {
    for (const auto& [kind, index] : model.relationOccurrences[v]) {
      if (!model.domain.consistent) break;
      switch (static_cast<RelationKind>(kind)) {
        case RelationKind::Unary: work += tightenRelation(model.unaryRelations, index, model, limit); break;
        case RelationKind::Trigo: work += tightenRelation(model.trigoRelations, index, model, limit); break;
        case RelationKind::OddPower: work += tightenRelation(model.oddPowerRelations, index, model, limit); break;
        case RelationKind::Bilinear: work += tightenRelation(model.bilinearRelations, index, model, limit); break;
        case RelationKind::Min: work += tightenRelation(model.minRelations, index, model, limit); break;
        case RelationKind::Max: work += tightenRelation(model.maxRelations, index, model, limit); break;
        case RelationKind::Piecewise: work += tightenRelation(model.piecewiseRelations, index, model, limit); break;
        case RelationKind::Abs: work += tightenRelation(model.absRelations, index, model, limit); break;
        case RelationKind::Product: work += tightenRelation(model.productRelations, index, model, limit); break;
        case RelationKind::Comparison: work += tightenRelation(model.comparisonRelations, index, model, limit); break;
      }
    }
  }
  // Variables outside the objective have kAbsentIndex and do not trigger its step. The step costs
  // a pass over all objective terms each time, hence the checks before the call.
  if (!variablesOnly_ && model.domain.consistent && v < model.objectiveTermIndex.size() &&
      model.objectiveTermIndex[v] != FactoredModel::kAbsentIndex && (!restricted || objectiveInRestricted)) {
    propagateObjective();
  }
}

void FBBTStructure::propagateObjective() {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  const SparseQuadraticFunction& objective = model.objective;
  if (!domain.consistent || !objective.prepared || std::isnan(objective.constant)) return;
  const std::uint64_t terms = objective.nbLinear + objective.nbQuadratic;
  // The size limit is waived when probing has asked for the objective, unless heuristic mode is on
  // as well.
  if (terms > sizeLimit() && !(restricted && objectiveInRestricted && !heuristicMode)) return;
  work += terms + 1;
  const DoubleInterval activity = objective.computeActivityBounds(domain);
  if (std::isnan(activity.lo) || std::isnan(activity.hi)) return;
  const double lower = domain.objectiveLowerBound;
  const double upper = domain.objectiveUpperBound;
  // The upper bound is a cutoff from known solutions: a box with nothing
  // better than it is left to the caller, never declared empty here.
  if (!(activity.lo <= upper)) return;
  if (activity.lo > lower) domain.objectiveLowerBound = activity.lo;
  // With no finite cutoff, and a lower bound that the box already guarantees, the objective bounds
  // cannot cut anything and the pass is saved. With x + y on [0, 4] x [0, 4] and a cutoff of 3,
  // the activity is [0, 8], and since y is at least 0, x can come down to 3.
  if (upper < std::numeric_limits<double>::infinity() || lower > activity.lo) {
    objective.tightenVariableBounds(domain, {domain.objectiveLowerBound, upper}, activity);
  }
}

}  // namespace vorlan
