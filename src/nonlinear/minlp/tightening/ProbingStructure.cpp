// The probing driver: the saved state, the candidates and the probes of
// binary-like, integer and continuous variables. Clique probing lives in
// ProbingCliques.cpp, objective probing in ProbingObjective.cpp.
#include "nonlinear/minlp/tightening/ProbingStructure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/search/DomainCheckpoint.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"

namespace vorlan {

namespace probing_structure {

// The tightening tolerance of variable probing: smaller changes are not
// worth a probe's propagation.
constexpr double kVariableProbingTolerance = 1e-5;
// Closeness of the two ends of a continuous range below which it is not
// probed, and of a shrinking step below which the shrinking stops.
constexpr double kFloatRangeTolerance = 1e-9;
constexpr double kShrinkStepTolerance = 1e-8;
// One shrinking round makes at most this many bisection probes. From above on [0, 32] they start
// at 16, 24, 28, 30 and 31, so the last one tests 1/32 of the range.
constexpr int kShrinkProbes = 5;

// Doubles as the check of the kind: a value outside the enumeration leaves the switch and throws,
// which probeWorkLimitOf relies on in its default branch.
const char* tagOf(ProbingKind kind) {
  switch (kind) {
    case ProbingKind::Boolean: return "BPRB";
    case ProbingKind::Integer: return "IPRB";
    case ProbingKind::Float: return "FPRB";
    case ProbingKind::All: return "ABBT";
  }
  throw std::invalid_argument("probing kind " + std::to_string(static_cast<std::int32_t>(kind)) +
                              " is not one of 0 (BPRB), 1 (IPRB), 2 (FPRB), 3 (ABBT)");
}

}  // namespace probing_structure

// ---------------------------------------------------------------------------
// Entry frame

ProbingStructure::EntryFrame::EntryFrame(ProbingStructure& owner, double tolerance, bool objectiveInRestricted)
    : owner_(owner),
      start_(statisticsClockMicroseconds()),
      rounding_(RoundingModeGuard::kUpward),
      savedTolerance_(owner.model().domain.minRelativeChange),
      savedFeasibility_(owner.model().domain.feasibilityTolerance),
      savedRestricted_(owner.model().fbbt->restricted),
      savedObjectiveInRestricted_(owner.model().fbbt->objectiveInRestricted),
      savedFullRun_(owner.model().fbbt->fullRun) {
  // The initializer list has already copied the caller's tolerances and propagation flags, so they
  // can be replaced here. The destructor puts them back, and a setting added here needs a matching
  // save and restore.
  FactoredModel& model = owner.model();
  model.domain.minRelativeChange = tolerance;
  model.domain.feasibilityTolerance = model.parameters->epsilonFeas;
  FBBTStructure& fbbt = *model.fbbt;
  ++fbbt.nesting;
  fbbt.restricted = true;
  fbbt.objectiveInRestricted = objectiveInRestricted;
  fbbt.fullRun = false;
}

// Runs on early returns and exceptions too, so an entry needs no clean-up of its own. The bounds
// of a probe that was cut short are discarded by writeBack, while results committed before it
// survive.
ProbingStructure::EntryFrame::~EntryFrame() {
  FactoredModel& model = owner_.model();
  FBBTStructure& fbbt = *model.fbbt;
  fbbt.restricted = savedRestricted_;
  fbbt.objectiveInRestricted = savedObjectiveInRestricted_;
  fbbt.fullRun = savedFullRun_;
  --fbbt.nesting;
  // Whichever way the entry ends, the domain keeps exactly what was
  // committed.
  owner_.writeBack();
  model.domain.minRelativeChange = savedTolerance_;
  model.domain.feasibilityTolerance = savedFeasibility_;
  if (MinlpStatistics* statistics = owner_.statisticsRecord()) {
    statistics->time.abbt += statisticsClockMicroseconds() - start_;
  }
}

// ---------------------------------------------------------------------------
// Construction and saved state

void ProbingStructure::ChangeRecord::clear() {
  // Unmarks just the listed variables, so the cost follows the size of the record and not that of
  // the model. Old entries of position may stay, because position is read only where marked is
  // true.
  for (const std::uint64_t v : variables) marked[v] = false;
  variables.clear();
  lower.clear();
  upper.clear();
}

// Keeps the first range given for a variable and ignores later ones. The vectors variables, lower
// and upper run in parallel, and position[v] is the index of v in them, which lets mergeBranches
// look up a variable of one branch in the other without a search.
void ProbingStructure::ChangeRecord::add(std::uint64_t v, double lo, double hi) {
  // Grows both lookup vectors together for a variable beyond the size set by reset; a variable
  // between the old and the new end starts unmarked.
  if (v >= marked.size()) {
    marked.resize(v + 1, false);
    position.resize(v + 1, 0);
  }
  if (marked[v]) return;
  marked[v] = true;
  position[v] = variables.size();
  variables.push_back(v);
  lower.push_back(lo);
  upper.push_back(hi);
}

// Keeps a pointer to the model without owning it, so the model must outlive this object. The reset
// call then sizes the per-variable arrays to the domain.
ProbingStructure::ProbingStructure(FactoredModel& model)
    : startObjectiveLowerBound(model.domain.objectiveLowerBound),
      startObjectiveUpperBound(model.domain.objectiveUpperBound),
      startConsistent(model.domain.consistent),
      model_(&model) {
  reset();
}

ProbingStructure::~ProbingStructure() = default;

// Drops the saved state without writing it back, so the live domain stays as it is and the start
// values are read from it. Afterwards commit and undo throw until snapshot is called again.
void ProbingStructure::reset() {
  FactoredModel& model = *model_;
  saved_.reset();
  const std::uint64_t n = model.domain.nbVariables();
  for (ChangeRecord* record : {&atLower_, &atUpper_}) {
    record->variables.clear();
    record->lower.clear();
    record->upper.clear();
    record->marked.assign(n, false);
    record->position.assign(n, 0);
  }
  // An empty hull has its lower end at +infinity and its upper end at -infinity, so the first
  // scenario's min and max simply take that scenario's bounds. probeClique returns the entries it
  // used to this state before the next clique.
  cliqueLower_.assign(n, std::numeric_limits<double>::infinity());
  cliqueUpper_.assign(n, -std::numeric_limits<double>::infinity());
  cliqueCount_.assign(n, 0);
  accumulated_.clear();
  touched_.assign(n, false);
  implications_.clear();
  candidates_.clear();
  position_ = 0;
  toVisit_ = 0;
  nextStep_ = 100;
  probes = 0;
  startObjectiveLowerBound = model.domain.objectiveLowerBound;
  startObjectiveUpperBound = model.domain.objectiveUpperBound;
  startConsistent = model.domain.consistent;
}

// Mirrors the saved scalars in the public start values, which shrinkObjectiveSide reads as its
// current range. It needs a saved state, and has to follow whatever changes that state, or the
// objective loop would work on an old range.
void ProbingStructure::syncScalars() {
  startObjectiveLowerBound = saved_->objectiveLowerBound;
  startObjectiveUpperBound = saved_->objectiveUpperBound;
  startConsistent = saved_->consistent;
}

// Makes the current domain the state that probes return to. It has to come before the first probe
// of an entry, since commit and undo throw without a saved state.
void ProbingStructure::snapshot() {
  FactoredModel& model = *model_;
  if (saved_) {
    saved_->reset();
  } else {
    saved_ = std::make_unique<DomainCheckpoint>(model.domain);
  }
  // The propagation marks the variables it overwrites without telling the
  // domain's observers; those marks count from here on.
  model.fbbt->clearChanged();
  syncScalars();
}

// Copies the saved bounds over the live ones and then gives up the saved state. An entry that
// returned before snapshot has nothing saved, and its domain is left alone; a second call does
// nothing for the same reason.
void ProbingStructure::writeBack() {
  if (!saved_) return;
  FactoredDomain& domain = model_->domain;
  // The domain and the saved state may differ in length, so only the variables present in both are
  // copied.
  const std::size_t n = std::min(saved_->lowerBounds.size(), domain.lowerBounds.size());
  std::copy_n(saved_->lowerBounds.begin(), n, domain.lowerBounds.begin());
  std::copy_n(saved_->upperBounds.begin(), n, domain.upperBounds.begin());
  domain.objectiveLowerBound = saved_->objectiveLowerBound;
  domain.objectiveUpperBound = saved_->objectiveUpperBound;
  domain.consistent = saved_->consistent;
  syncScalars();
  model_->fbbt->clearChanged();
  saved_.reset();
}

// Settles the differences that the propagation left outside the recorder. With keepLive the live
// bounds become the saved ones, otherwise the saved bounds overwrite the live ones. Clearing the
// marks at the end keeps one probe's changes from being settled again after the next.
void ProbingStructure::takeOverwrittenVariables(bool keepLive) {
  // Variables the propagation overwrote directly are not in the recorder's
  // list: commit or undo them here.
  FactoredDomain& domain = model_->domain;
  FBBTStructure& fbbt = *model_->fbbt;
  for (const std::uint64_t v : fbbt.changedVariables()) {
    if (v >= saved_->lowerBounds.size() || v >= domain.lowerBounds.size()) continue;
    if (keepLive) {
      saved_->lowerBounds[v] = domain.lowerBounds[v];
      saved_->upperBounds[v] = domain.upperBounds[v];
    } else {
      domain.lowerBounds[v] = saved_->lowerBounds[v];
      domain.upperBounds[v] = saved_->upperBounds[v];
    }
  }
  fbbt.clearChanged();
}

// Turns the live domain into the new saved state. Bounds that the propagation wrote directly are
// copied first, as the recorder does not list them; without that step the next undo would work
// from outdated saved values.
void ProbingStructure::commit() {
  if (!saved_) throw std::logic_error("ProbingStructure::commit: no saved state (snapshot first)");
  takeOverwrittenVariables(true);
  saved_->commit();
  syncScalars();
}

// Returns the live domain to the saved state. Callers read the consistency flag, the changed
// variables and the bounds of a probe before this call, because it discards them.
void ProbingStructure::undo() {
  if (!saved_) throw std::logic_error("ProbingStructure::undo: no saved state (snapshot first)");
  takeOverwrittenVariables(false);
  saved_->undo();
  syncScalars();
}

// During a probe the live bounds are those of the probed box, so decisions about the real range
// read the saved ones. Without a saved state, or for a variable it does not cover, the live bound
// is the answer.
double ProbingStructure::savedLowerBound(std::uint64_t v) const {
  const FactoredDomain& domain = model_->domain;
  if (saved_ && v < saved_->lowerBounds.size()) return saved_->lowerBounds[v];
  if (v >= domain.lowerBounds.size()) {
    throw std::out_of_range("ProbingStructure::savedLowerBound: variable " + std::to_string(v) + " out of range");
  }
  return domain.lowerBounds[v];
}

double ProbingStructure::savedUpperBound(std::uint64_t v) const {
  const FactoredDomain& domain = model_->domain;
  if (saved_ && v < saved_->upperBounds.size()) return saved_->upperBounds[v];
  if (v >= domain.upperBounds.size()) {
    throw std::out_of_range("ProbingStructure::savedUpperBound: variable " + std::to_string(v) + " out of range");
  }
  return domain.upperBounds[v];
}

// The result is a reference, so the case without a saved state needs an empty list that outlives
// the call.
const std::vector<std::uint64_t>& ProbingStructure::changedVariables() const noexcept {
  static const std::vector<std::uint64_t> kNone;
  return saved_ ? saved_->changedVariables() : kNone;
}

// Picks one value from [a, b]: the integer nearest the midpoint if it lies inside, otherwise the
// end closer to zero, or zero itself when the range spans it. [2.2, 3.4] has midpoint 2.8 and
// gives 3; [0.2, 0.4] rounds to 0, which lies outside, and gives 0.2; [-0.4, -0.2] gives -0.2.
double ProbingStructure::simplestValue(double a, double b) noexcept {
  if (a == b) return a;
  const double rounded = std::floor(0.5 * (a + b) + 0.5 + 1e-6);
  if (a <= rounded && rounded <= b) return rounded;
  if (a >= 0.0) return a;
  if (b <= 0.0) return b;
  return 0.0;
}

// Tests for an integer whose saved range is exactly one unit wide, so [3, 4] qualifies as well as
// [0, 1]. Code handling such a variable must therefore use its two bounds and not the constants 0
// and 1.
bool ProbingStructure::isBinaryLike(std::uint64_t v) const {
  const double lb = savedLowerBound(v);
  // Far from 0 (or infinite) a bound plus 1 may round to itself.
  return model_->domain.integer[v] && std::isfinite(lb) && savedUpperBound(v) == lb + 1.0 && lb + 1.0 != lb;
}

// ---------------------------------------------------------------------------
// Statistics, counters and the stop

MinlpStatistics* ProbingStructure::statisticsRecord() const noexcept {
  // A record set on this object takes precedence over the engine's. The result may be null, and
  // callers test it before use.
  return statistics != nullptr ? statistics : model_->fbbt->statistics;
}

bool ProbingStructure::stopRequested() { return model_->checkStop(); }

void ProbingStructure::countTightening(ProbingCounters* counters) {
  if (MinlpStatistics* s = statisticsRecord()) ++s->abbt.nbTight;
  if (counters != nullptr) ++counters->successes;
}

// A refuted box counts as the success, because refuting it is what allows a bound to move; a box
// that survives counts as a failure. The caller's counters receive the work even when there is no
// statistics record.
void ProbingStructure::addProbeWork(std::uint64_t work, bool infeasible, ProbingCounters* counters) {
  if (counters != nullptr) counters->work += work;
  MinlpStatistics* s = statisticsRecord();
  if (s == nullptr) return;
  const auto w = static_cast<double>(work);
  s->abbt.ticks += static_cast<std::int64_t>(work);
  if (infeasible) {
    s->abbt.maxSuccT = std::max(s->abbt.maxSuccT, w);
    s->abbt.totSuccT += w;
    s->abbt.nbSuccP += 1.0;
  } else {
    s->abbt.maxFailT = std::max(s->abbt.maxFailT, w);
    s->abbt.totFailT += w;
    s->abbt.nbFailP += 1.0;
  }
}

// Work spent propagating an accepted bound enters the ticks and the success maximum, but not the
// success total and count, which remain those of the probes alone.
void ProbingStructure::addApplyWork(std::uint64_t work, ProbingCounters* counters) {
  if (counters != nullptr) counters->work += work;
  MinlpStatistics* s = statisticsRecord();
  if (s == nullptr) return;
  s->abbt.ticks += static_cast<std::int64_t>(work);
  s->abbt.maxSuccT = std::max(s->abbt.maxSuccT, static_cast<double>(work));
}

// ---------------------------------------------------------------------------
// Propagation

std::uint64_t ProbingStructure::propagateQueued() {
  // Runs the engine on what the caller has queued, under the limit chosen for this entry. The work
  // counter starts at zero, so the value returned is the cost of this run alone.
  FBBTStructure& fbbt = *model_->fbbt;
  fbbt.work = 0;
  fbbt.workLimit = probeWorkLimit_;
  fbbt.run();
  const std::uint64_t spent = fbbt.work;
  // These ticks go to the engine's own record under fbbt; callers pass the same amount to
  // addProbeWork or addApplyWork, which book it under abbt.
  if (fbbt.statistics != nullptr) fbbt.statistics->fbbt.ticks += static_cast<std::int64_t>(spent);
  // A run ended by its limit or a stop leaves variables queued; they belong
  // to this probe's box and must not run in the next one.
  if (spent >= fbbt.workLimit || model_->stopped()) dropQueued();
  return spent;
}

void ProbingStructure::dropQueued() {
  // The engine's reset empties its queue; its counters are not probing's
  // to clear.
  FBBTStructure& fbbt = *model_->fbbt;
  const std::uint64_t stallRound = fbbt.stallRound;
  const std::uint64_t fixings = fbbt.fixings;
  fbbt.reset();
  fbbt.stallRound = stallRound;
  fbbt.fixings = fixings;
}

void ProbingStructure::overwrite(std::uint64_t v, double lo, double hi) {
  // setBounds tells the observers, so the change recorder lists v.
  model_->domain.setBounds(v, lo, hi);
  // The new bounds alone start no propagation; queueing v is what makes the following run examine
  // their consequences.
  model_->fbbt->push(v);
}

// ---------------------------------------------------------------------------
// Work limit and candidates

std::uint64_t ProbingStructure::probeWorkLimitOf(ProbingKind kind) const {
  const FactoredModel& model = *model_;
  const NlpParameters& p = *model.parameters;
  // A nonzero abbtTicks replaces the computed limit altogether. A negative one becomes a limit of
  // 0, at which propagateQueued drops the queue after each run.
  if (p.abbtTicks != 0) return static_cast<std::uint64_t>(std::max<std::int32_t>(0, p.abbtTicks));
  const FactoredDomain& domain = model.domain;
  const std::uint64_t n = domain.nbVariables();
  // Counts the variables of the requested kind, as an estimate of how many will share the work. It
  // may exceed the number probed, since the exclusions in buildCandidates and the cap maxAbbtVars
  // are not applied here.
  std::uint64_t c = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    const bool integer = domain.integer[v];
    const bool binary = integer && isBinaryLike(v);
    switch (kind) {
      case ProbingKind::Boolean: c += binary ? 1 : 0; break;
      case ProbingKind::Integer: c += integer && !binary ? 1 : 0; break;
      case ProbingKind::Float: c += integer ? 0 : 1; break;
      case ProbingKind::All: c += 1; break;
      default: probing_structure::tagOf(kind);  // throws
    }
  }
  // The lower end avoids a division by zero when no variable has the kind; the upper end keeps the
  // shared term below from dropping under 100000000 / 40000 = 2500.
  c = std::clamp<std::uint64_t>(c, 1, 20000);
  // The last term spreads 100000000 units of work over two probes per candidate. With n = 1000,
  // size = 30000 and c = 1000 the terms are 10000, 60000, 50000 and 50000, so the limit is 10000.
  const std::uint64_t limit = std::min<std::uint64_t>({10 * n, 2 * model.size, 50000, 100000000 / (2 * c)});
  // The configured minimum is applied last, so it wins over all four caps.
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int32_t>(0, p.minAbbtTicks)), limit);
}

// Finds integers that a two-term equality ties to a binary-like variable. If y moves with 5 x,
// where x is in [0, 1] and the constant is integral, y has just two possible values, 5 apart, and
// fixing x settles it. Probing y separately is then left out.
std::vector<bool> ProbingStructure::dependentIntegers() const {
  const FactoredModel& model = *model_;
  const FactoredDomain& domain = model.domain;
  const std::uint64_t n = domain.nbVariables();
  std::vector<bool> dependent(n, false);
  // The finiteness test is needed because an infinity equals its own floor.
  const auto integral = [](double a) { return std::isfinite(a) && a == std::floor(a); };
  for (const SparseLinearEq& row : model.linearEqs) {
    if (row.nbTerms != 2 || !integral(row.constant)) continue;
    // Both terms are tried in the role of x, since either one may be the binary-like variable.
    for (int k = 0; k < 2; ++k) {
      const std::uint64_t x = row.indices[k];
      const std::uint64_t y = row.indices[1 - k];
      if (x >= n || y >= n || x == y || !domain.integer[x] || !domain.integer[y]) continue;
      // A coefficient of 1 or -1 on y, together with integral data elsewhere in the row, makes y
      // integral for both values of x.
      if (isBinaryLike(x) && std::fabs(row.coefficients[1 - k]) == 1.0 && integral(row.coefficients[k])) {
        dependent[y] = true;
      }
    }
  }
  return dependent;
}

void ProbingStructure::buildCandidates(ProbingKind kind) {
  const FactoredDomain& domain = model_->domain;
  const std::uint64_t n = std::min<std::uint64_t>(model_->nbVariables, domain.nbVariables());
  std::vector<bool> dependent;
  if (kind == ProbingKind::Integer) dependent = dependentIntegers();
  candidates_.clear();
  // Walks from the highest index down; testing before the decrement lets the unsigned counter stop
  // at zero and handles n = 0. The order matters when maxAbbtVars is smaller than the list,
  // because the low indices at its end are then not visited.
  for (std::uint64_t k = n; k-- > 0;) {
    bool take = false;
    switch (kind) {
      // Variables marked by probeCliques have already been fixed both ways as clique members and
      // are not probed again. The dependent vector is filled for the Integer kind alone, so no
      // other case may index it.
      case ProbingKind::Boolean: take = isBinaryLike(k) && !(k < touched_.size() && touched_[k]); break;
      case ProbingKind::Integer: take = domain.integer[k] && !isBinaryLike(k) && !dependent[k]; break;
      case ProbingKind::Float: take = !domain.integer[k]; break;
      case ProbingKind::All: take = true; break;
    }
    if (take) candidates_.push_back(k);
  }
}

// ---------------------------------------------------------------------------
// Entries

void ProbingStructure::probeVariables(ProbingKind kind, ProbingCounters* counters) {
  const char* tag = probing_structure::tagOf(kind);  // rejects an unknown kind first
  EntryFrame frame(*this, probing_structure::kVariableProbingTolerance, false);
  implications_.clear();
  runVariableProbing(kind, tag, false, counters);
  // mergeBranches records implications whichever entry is running; this one has no output for
  // them, so they are dropped.
  implications_.clear();
}

// Unlike probeVariables, this entry also probes cliques and hands back the implications found. The
// output is emptied first, so an early return does not leave the caller with implications of a
// previous call.
void ProbingStructure::probeBooleans(ProbingCounters* counters, std::vector<ProbingImplication>& implications) {
  implications.clear();
  EntryFrame frame(*this, probing_structure::kVariableProbingTolerance, false);
  implications_.clear();
  runVariableProbing(ProbingKind::Boolean, "BPRB", true, counters);
  implications.swap(implications_);
  implications_.clear();
}

void ProbingStructure::runVariableProbing(ProbingKind kind, const char* tag, bool presolve,
                                          ProbingCounters* counters) {
  FactoredModel& model = *model_;
  // Returning before snapshot leaves nothing saved, so the frame's writeBack does not touch the
  // domain.
  if (stopRequested() || !model.domain.consistent || model.nbVariables == 0) return;
  tag_ = tag;
  probeWorkLimit_ = probeWorkLimitOf(kind);
  snapshot();
  if (!savedConsistent()) return;
  model.prepareQuadraticFunctions();
  // Marks from an earlier call would wrongly exclude binaries when clique probing does not run
  // this time.
  std::fill(touched_.begin(), touched_.end(), false);
  if (presolve) {
    bool anyBinary = false;
    for (std::uint64_t v = 0; v < model.nbVariables && !anyBinary; ++v) anyBinary = model.domain.isBinary(v);
    if (!anyBinary) return;
    // Cliques come before the candidate list is built, because the marks they set and the bounds
    // they commit both affect which variables are chosen.
    if (model.parameters->minlpCliqueProbingEnabled) probeCliques(counters);
    if (!savedConsistent()) return;
  }
  buildCandidates(kind);
  toVisit_ = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(0, model.parameters->maxAbbtVars)),
                                     candidates_.size());
  nextStep_ = 100;
  // The list is not rebuilt while bounds shrink. probeOne therefore reads the saved range again,
  // and a candidate that has been fixed in the meantime is passed over if it is integer.
  for (position_ = 0; position_ < toVisit_ && savedConsistent(); ++position_) {
    if (stopRequested()) break;
    // Traces at positions 100, 1000, 10000 and so on, so the number of traces grows only with the
    // logarithm of the list length.
    if (position_ == nextStep_) {
      model.traceDomainSummary(tag_, true);
      nextStep_ *= 10;
    }
    probeOne(candidates_[position_], counters);
  }
}

// ---------------------------------------------------------------------------
// Probes

bool ProbingStructure::probe(std::uint64_t v, double a, double b, ProbingCounters* counters, ChangeRecord* record) {
  // Tries the box with v in [a, b] and returns true if propagation refutes it. False means only
  // that no contradiction was found within the limit, not that the box holds a feasible point. The
  // saved state is unchanged either way; acting on the answer is the caller's job.
  FactoredDomain& domain = model_->domain;
  ++probes;
  overwrite(v, a, b);
  const std::uint64_t spent = propagateQueued();
  const bool infeasible = !domain.consistent;
  // The ranges must be copied before undo restores the live bounds. A refuted probe leaves the
  // record as it was, so a record may be used only after a probe that returned false.
  if (!infeasible && record != nullptr) {
    record->clear();
    for (const std::uint64_t w : changedVariables()) {
      if (w < domain.lowerBounds.size()) record->add(w, domain.lowerBounds[w], domain.upperBounds[w]);
    }
  }
  undo();
  addProbeWork(spent, infeasible, counters);
  return infeasible;
}

void ProbingStructure::applyBounds(std::uint64_t v, double lo, double hi, ProbingCounters* counters) {
  // Intersecting with the saved range prevents a caller's bound from widening it. With a saved
  // range of [3, 5], raising the lower bound to 6 gives lo = 6 > hi = 5, which is the empty case
  // below.
  lo = std::max(lo, savedLowerBound(v));
  hi = std::min(hi, savedUpperBound(v));
  if (lo > hi) {
    // Both sides proven empty: the saved box holds no feasible point.
    model_->domain.consistent = false;
    commit();
    return;
  }
  overwrite(v, lo, hi);
  const std::uint64_t spent = propagateQueued();
  // Committed even if the propagation ended inconsistent: the bounds applied here are proven, so a
  // contradiction holds for the whole saved box and must end the probing.
  commit();
  addApplyWork(spent, counters);
}

void ProbingStructure::raiseLowerBound(std::uint64_t v, double x, ProbingCounters* counters) {
  applyBounds(v, x, savedUpperBound(v), counters);
}

void ProbingStructure::lowerUpperBound(std::uint64_t v, double x, ProbingCounters* counters) {
  applyBounds(v, savedLowerBound(v), x, counters);
}

// Chooses the probe from the current saved range: [0, 1] goes to probeBinary, [0, 2] to
// probeInteger, and an integer fixed at 4 to neither.
void ProbingStructure::probeOne(std::uint64_t v, ProbingCounters* counters) {
  if (!savedConsistent()) return;
  const double lb = savedLowerBound(v);
  const double ub = savedUpperBound(v);
  if (model_->domain.integer[v]) {
    if (isBinaryLike(v)) {
      probeBinary(v, counters);
    } else if (ub > lb + 1.0) {
      probeInteger(v, counters);
    }
  } else {
    probeContinuous(v, counters);
  }
}

// Tests the two values in turn. If [3, 4] is refuted at 4, the upper bound falls to 3 and the
// other value needs no probe. Only when both survive are atUpper_ and atLower_ both fresh, which
// mergeBranches requires.
void ProbingStructure::probeBinary(std::uint64_t v, ProbingCounters* counters) {
  const double lb = savedLowerBound(v);
  const double ub = savedUpperBound(v);
  if (!std::isfinite(lb) || !std::isfinite(ub)) return;
  if (probe(v, ub, ub, counters, &atUpper_)) {
    countTightening(counters);
    lowerUpperBound(v, lb, counters);
    return;
  }
  if (lb == ub || !savedConsistent()) return;
  if (probe(v, lb, lb, counters, &atLower_)) {
    countTightening(counters);
    raiseLowerBound(v, ub, counters);
    return;
  }
  mergeBranches(v, lb, ub, counters);
}

// Every feasible point has v at lb or at ub, so the union of what the two branches imply holds
// everywhere. If d is in [1, 3] in one branch and in [5, 9] in the other, a saved range of [0, 10]
// shrinks to [1, 9].
void ProbingStructure::mergeBranches(std::uint64_t v, double lb, double ub, ProbingCounters* counters) {
  FactoredDomain& domain = model_->domain;
  const ChangeRecord& A = atLower_;
  const ChangeRecord& B = atUpper_;
  std::uint64_t tightened = 0;
  // A record of v alone implies nothing about the others.
  if (A.variables.size() > 1 && B.variables.size() > 1) {
    for (std::size_t k = 0; k < A.variables.size() && domain.consistent; ++k) {
      const std::uint64_t d = A.variables[k];
      // A variable missing from one record kept its saved range in that branch, so the union could
      // not be narrower than the saved range.
      if (d == v || d >= B.marked.size() || !B.marked[d]) continue;
      const double aLo = A.lower[k];
      const double aHi = A.upper[k];
      const double bLo = B.lower[B.position[d]];
      const double bHi = B.upper[B.position[d]];
      double lo = 0.0;
      double hi = 0.0;
      // An integer's range holds one value only when it is narrower than
      // one unit: the relative width of isFixedInterval spans whole units
      // from 1e9 on, and picking one of them would cut the others off. A
      // float's holds one only when its ends meet: a span that width calls
      // fixed beside the float's own magnitude (4e-6 at 2.4e7) may be all
      // the room a row leaves a term of magnitude 1 beside it, and fixing
      // the float at one value would fix that term too.
      const bool isInteger = domain.integer[d];
      const auto single = [isInteger](double lower, double upper) {
        return isInteger ? upper - lower < 0.5 : lower == upper;
      };
      // A float's implication needs one value per branch exactly: a range
      // the fixing width calls fixed still holds many points (a tolerance
      // window of 4e-6 at 1e4), and a row putting d at one of them in that
      // branch would cut the others off.
      const auto point = [isInteger](double lower, double upper) {
        return isInteger ? upper - lower < 0.5 : lower == upper;
      };
      const double vA = simplestValue(aLo, aHi);
      const double vB = simplestValue(bLo, bHi);
      const bool apart = !single(std::min(vA, vB), std::max(vA, vB));
      if (single(aLo, aHi) && single(bLo, bHi) && !apart) {
        // Both branches agree on one value, so d is fixed regardless of v.
        lo = hi = simplestValue(std::min(vA, vB), std::max(vA, vB));
      } else if (apart && point(aLo, aHi) && point(bLo, bHi)) {
        // d follows v: one value per branch.
        implications_.push_back({v, lb, ub, d, vA, vB});
        // If d is 2 at lb and 7 at ub, the implication keeps both values exactly, whereas the hull
        // [2, 7] would lose the link to v. The bounds of d are left unchanged in this case.
        continue;
      } else {
        lo = std::min(aLo, bLo);
        hi = std::max(aHi, bHi);
      }
      const double oldLo = savedLowerBound(d);
      const double oldHi = savedUpperBound(d);
      if (lo > oldLo || hi < oldHi) {
        domain.tighten(d, lo, hi);
        model_->fbbt->push(d);
        // Compares the resulting bounds instead of trusting the request, so a tightening that left
        // both bounds where they were is not counted.
        if (domain.lowerBounds[d] != oldLo || domain.upperBounds[d] != oldHi) ++tightened;
      }
    }
  }
  // A and B refer to these records, so they must not be read past this point.
  atLower_.clear();
  atUpper_.clear();
  if (changedVariables().empty()) return;
  const std::uint64_t spent = propagateQueued();
  commit();
  addApplyWork(spent, counters);
  for (std::uint64_t k = 0; k < tightened; ++k) countTightening(counters);
}

void ProbingStructure::probeInteger(std::uint64_t v, ProbingCounters* counters) {
  probeIntegerFromAbove(v, counters);
  if (!savedConsistent() || stopRequested()) return;
  probeIntegerFromBelow(v, counters);
}

// Removes values from the top for as long as probes refute them. The single value ub is tested
// first, so a variable that yields nothing costs one probe.
void ProbingStructure::probeIntegerFromAbove(std::uint64_t v, ProbingCounters* counters) {
  double lb = savedLowerBound(v);
  double ub = savedUpperBound(v);
  if (!std::isfinite(ub) || !(lb < ub)) return;
  if (!probe(v, ub, ub, counters)) return;
  countTightening(counters);
  lowerUpperBound(v, ub - 1.0, counters);
  if (!savedConsistent()) return;
  lb = savedLowerBound(v);
  ub = savedUpperBound(v);
  if (!(lb < ub)) return;
  // Exponential search: ranges of 1, 2, 4, ... values below the upper
  // bound, never more than its upper half.
  double d = ub;
  bool infeasible = probe(v, ub, ub, counters);
  double g = 1.0;
  while (infeasible) {
    countTightening(counters);
    // The whole of [d, ub] was refuted, so the largest value left is d - 1. Propagating it may
    // move either bound further, which is why both are read again below.
    lowerUpperBound(v, d - 1.0, counters);
    if (!savedConsistent() || stopRequested()) return;
    lb = savedLowerBound(v);
    ub = savedUpperBound(v);
    if (!(lb < ub)) return;
    // With 98 as the upper bound, and if propagation adds nothing, the probes are [97, 98], [94,
    // 96] and [89, 93] as g doubles. The midpoint takes over on short ranges: for [0, 3] and g = 4
    // it gives d = 2 instead of -1. The 1e-6 stops rounding noise just above an integral midpoint
    // from pushing d one value up.
    d = std::max(ub - g, std::ceil(0.5 * lb + 0.5 * ub - 1e-6));
    g *= 2.0;
    infeasible = probe(v, d, ub, counters);
  }
}

// The mirror image of probeIntegerFromAbove: refuted ranges start at the lower bound, and the
// bound moves to the value after the range.
void ProbingStructure::probeIntegerFromBelow(std::uint64_t v, ProbingCounters* counters) {
  double lb = savedLowerBound(v);
  double ub = savedUpperBound(v);
  if (!std::isfinite(lb) || !(lb < ub)) return;
  if (!probe(v, lb, lb, counters)) return;
  countTightening(counters);
  raiseLowerBound(v, lb + 1.0, counters);
  if (!savedConsistent()) return;
  lb = savedLowerBound(v);
  ub = savedUpperBound(v);
  if (!(lb < ub)) return;
  double f = lb;
  bool infeasible = probe(v, lb, lb, counters);
  double g = 1.0;
  while (infeasible) {
    countTightening(counters);
    raiseLowerBound(v, f + 1.0, counters);
    if (!savedConsistent() || stopRequested()) return;
    lb = savedLowerBound(v);
    ub = savedUpperBound(v);
    if (!(lb < ub)) return;
    // From a lower bound of 2 the probes are [2, 3], then [4, 6]. The floor of the midpoint keeps
    // f in the lower half; with an infinite upper bound it is infinite too, and lb + g decides.
    f = std::min(lb + g, std::floor(0.5 * lb + 0.5 * ub + 1e-6));
    g *= 2.0;
    infeasible = probe(v, lb, f, counters);
  }
}

void ProbingStructure::probeContinuous(std::uint64_t v, ProbingCounters* counters) {
  using probing_structure::kFloatRangeTolerance;
  double lb = savedLowerBound(v);
  double ub = savedUpperBound(v);
  if (relativeDifference(ub, lb) <= kFloatRangeTolerance) return;
  // The slices that shrinkFromAbove tries all contain ub, so if the end point alone is not
  // refuted, the wider slices offer little and are skipped.
  if (std::isfinite(ub) && probe(v, ub, ub, counters)) shrinkFromAbove(v, counters);
  if (!savedConsistent()) return;
  // Shrinking from above may have committed new bounds, and its propagation can move the lower end
  // as well.
  lb = savedLowerBound(v);
  ub = savedUpperBound(v);
  if (relativeDifference(ub, lb) > kFloatRangeTolerance && std::isfinite(lb) && probe(v, lb, lb, counters)) {
    shrinkFromBelow(v, counters);
  }
}

void ProbingStructure::shrinkFromAbove(std::uint64_t v, ProbingCounters* counters) {
  // Each round bisects towards the upper bound; a round whose first probe
  // already succeeded starts again on the smaller range.
  while (true) {
    if (stopRequested()) return;
    const double lb = savedLowerBound(v);
    double ub = savedUpperBound(v);
    if (relativeDifference(ub, lb) <= probing_structure::kFloatRangeTolerance || !std::isfinite(lb) || !std::isfinite(ub)) {
      return;
    }
    // Only lo moves during a round; the saved upper bound stays at ub until a slice is refuted, so
    // the slices are nested and halve in width.
    double lo = lb;
    bool firstSucceeded = false;
    for (int k = 0; k < probing_structure::kShrinkProbes; ++k) {
      const double m = 0.5 * lo + 0.5 * ub;
      if (relativeDifference(ub, m) <= probing_structure::kShrinkStepTolerance) break;
      if (probe(v, m, ub, counters)) {
        countTightening(counters);
        // The bound becomes m itself: a continuous variable has no next smaller value to step to,
        // as an integer has.
        lowerUpperBound(v, m, counters);
        // Success at k = 0 cut the range in half, which justifies another round. A later success
        // removed a thinner slice, and the shrinking ends there.
        firstSucceeded = k == 0;
        break;
      }
      lo = m;
    }
    if (!firstSucceeded || !savedConsistent()) return;
  }
}

// Works like shrinkFromAbove with the ends exchanged: on [0, 32] the slices are [0, 16], [0, 8],
// [0, 4], [0, 2] and [0, 1], and the first one refuted raises the lower bound to its upper end.
void ProbingStructure::shrinkFromBelow(std::uint64_t v, ProbingCounters* counters) {
  while (true) {
    if (stopRequested()) return;
    double lb = savedLowerBound(v);
    const double ub = savedUpperBound(v);
    if (relativeDifference(ub, lb) < probing_structure::kFloatRangeTolerance || !std::isfinite(lb) || !std::isfinite(ub)) {
      return;
    }
    double hi = ub;
    bool firstSucceeded = false;
    for (int k = 0; k < probing_structure::kShrinkProbes; ++k) {
      const double m = 0.5 * lb + 0.5 * hi;
      if (relativeDifference(m, lb) <= probing_structure::kFloatRangeTolerance) break;
      if (probe(v, lb, m, counters)) {
        countTightening(counters);
        raiseLowerBound(v, m, counters);
        firstSucceeded = k == 0;
        break;
      }
      hi = m;
    }
    if (!firstSucceeded || !savedConsistent()) return;
  }
}

}  // namespace vorlan
