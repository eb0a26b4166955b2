// The nogood search: candidates and choices built by probing at the root,
// one dive per run step, and the step itself. Learning and the root
// cleanings live in SSearchNogoodsLearn.cpp.
#include "scheduling/search/strategies/SSearchNogoods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <ostream>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/strategies/SSearchNogoodsSupport.h"

namespace vorlan::scheduling {

namespace nogood_search {

// Table positions of the categories 0, 6, 1, 7, 2, 8, 3, 9, 10.
int tableOf(std::uint8_t category) noexcept {
  // Each kind of variable keeps its tables side by side, presence before values, and
  // initCandidates sizes the nine tables in this same order. A change here has to be made there
  // too, or indexSlot would measure an index against the wrong table.
  switch (category) {
    case 0: return 0;
    case 6: return 1;
    case 1: return 2;
    case 7: return 3;
    case 2: return 4;
    case 8: return 5;
    case 3: return 6;
    case 9: return 7;
    case 10: return 8;
    default: return -1;
  }
}

SIntegerVar* asInteger(const SVar* var) noexcept {
  return var != nullptr && var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(const_cast<SVar*>(var))
                                                            : nullptr;
}

SIntervalVar* asInterval(const SVar* var) noexcept {
  return var != nullptr && var->type() == SVarType::Interval ? static_cast<SIntervalVar*>(const_cast<SVar*>(var))
                                                             : nullptr;
}

std::int64_t typeIndex(const SVar* var) noexcept {
  // The index counts within the variable's own kind, so it is meaningful only together with the
  // table that tableOf picks for the category. A variable that fits no table gives -1, which
  // indexSlot turns into null.
  if (const SIntervalVar* a = asInterval(var)) return a->intervalIndex;
  const SIntegerVar* x = asInteger(var);
  if (x == nullptr) return -1;
  switch (x->kind()) {
    case SIntegerKind::Range: return static_cast<const SIntegerRangeVar*>(x)->integerIndex;
    case SIntegerKind::Bool: return static_cast<const SIntegerBoolVar*>(x)->boolIndex;
    case SIntegerKind::Enumerated: {
      const auto* e = dynamic_cast<const SIntegerEnumVar*>(x);
      return e == nullptr ? -1 : static_cast<std::int64_t>(e->enumIndex);
    }
    default: return -1;
  }
}

bool isPresenceCategory(std::uint8_t category) noexcept { return category <= 4; }

bool isDecided(const SVar* var, std::uint8_t category) {
  const SIntegerVar* x = asInteger(var);
  const SIntervalVar* a = asInterval(var);
  switch (category) {
    case 0:
    case 1:
    case 2:
      return x != nullptr && x->isPresenceFixed();
    case 3:
      return a != nullptr && (a->isPresent() || a->isAbsent());
    case 6:
    case 7:
    case 8: {
      if (x == nullptr) return false;
      const SIntegerKind want = category == 6 ? SIntegerKind::Range
                                : category == 7 ? SIntegerKind::Bool
                                                : SIntegerKind::Enumerated;
      if (x->kind() != want) return false;
      // An optional variable with a single value left counts as decided here although its presence
      // may be open: the presence is a candidate of its own.
      return x->isAbsent() || x->getMin() == x->getMax();
    }
    case 9:
      // Unlike an integer, an optional interval whose start is fixed stays undecided until its
      // presence is settled too.
      return a != nullptr && (a->isAbsent() || (a->isPresent() && a->domain.startMin == a->domain.startMax));
    case 10:
      return a != nullptr && (a->isAbsent() || (a->isPresent() && a->domain.lengthMin == a->domain.lengthMax));
    default:
      return false;
  }
}

std::unique_ptr<SRestraint> makeRestraint(SVar* var, std::uint8_t category, std::int64_t lo, std::int64_t hi) {
  // A presence candidate is split over 0 to 1 like any range. The middle is 0, so the halves are
  // 0..0 and 0..1, and testing hi alone turns them into the flags false and true.
  if (category <= 3) return std::make_unique<SPresenceRestraint>(var, hi > 0);
  const SIntegerVar* x = asInteger(var);
  switch (category) {
    case 6:
      if (x != nullptr && x->kind() == SIntegerKind::Range) return std::make_unique<SIntegerRangeRestraint>(var, lo, hi);
      return nullptr;
    case 7:
      if (x != nullptr && x->kind() == SIntegerKind::Bool) return std::make_unique<SIntegerRangeRestraint>(var, lo, hi);
      return nullptr;
    case 8:
      if (x != nullptr && x->kind() == SIntegerKind::Enumerated) {
        return std::make_unique<SIntegerEnumRestraint>(var, lo, hi, false);
      }
      return nullptr;
    case 9:
      if (asInterval(var) != nullptr) return std::make_unique<SIntervalRangeRestraint>(var, SIntervalBound::Start, lo, hi);
      return nullptr;
    case 10:
      if (asInterval(var) != nullptr) return std::make_unique<SIntervalRangeRestraint>(var, SIntervalBound::Length, lo, hi);
      return nullptr;
    default:
      return nullptr;
  }
}

// A presence restraint has no range and gives false with lo and hi untouched. Callers take that as
// a restraint that cannot be split and has no gaps to consult.
bool rangeOf(const SRestraint& r, std::int64_t& lo, std::int64_t& hi) {
  if (const auto* range = dynamic_cast<const SIntegerRangeRestraint*>(&r)) {
    lo = range->lo;
    hi = range->hi;
    return true;
  }
  if (const auto* bound = dynamic_cast<const SIntervalRangeRestraint*>(&r)) {
    lo = bound->lo;
    hi = bound->hi;
    return true;
  }
  if (const auto* e = dynamic_cast<const SIntegerEnumRestraint*>(&r)) {
    lo = e->values.min;
    hi = e->values.max;
    return true;
  }
  return false;
}

// Only integer ranges and interval bounds are rewritten. A presence or enumerated restraint comes
// back unchanged and without any signal, so a caller must know which kind it holds.
void setRange(SRestraint& r, std::int64_t lo, std::int64_t hi) {
  if (auto* range = dynamic_cast<SIntegerRangeRestraint*>(&r)) {
    range->lo = lo;
    range->hi = hi;
  } else if (auto* bound = dynamic_cast<SIntervalRangeRestraint*>(&r)) {
    bound->lo = lo;
    bound->hi = hi;
  }
}

// Null means that no gaps are kept for this restraint, and allowedBy then lets it pass. Gaps exist
// for range integers and for the starts and lengths of intervals.
SVarGaps* gapsOf(SVarGapsSet& set, const SRestraint& r) {
  const std::uint8_t category = r.category();
  if (category == 6) {
    const SIntegerVar* x = asInteger(r.var());
    if (x == nullptr || x->kind() != SIntegerKind::Range) return nullptr;
    const std::uint32_t i = static_cast<const SIntegerRangeVar*>(x)->integerIndex;
    return i < set.integers.size() ? &set.integers[i] : nullptr;
  }
  if (category != 9 && category != 10) return nullptr;
  const auto* bound = dynamic_cast<const SIntervalRangeRestraint*>(&r);
  const SIntervalVar* a = asInterval(r.var());
  if (bound == nullptr || a == nullptr || a->intervalIndex >= set.starts.size()) return nullptr;
  if (bound->bound == SIntervalBound::Start) return &set.starts[a->intervalIndex];
  if (bound->bound == SIntervalBound::Length) return &set.lengths[a->intervalIndex];
  return nullptr;
}

bool allowedBy(SVarGapsSet& set, const SRestraint& r) {
  SVarGaps* gaps = gapsOf(set, r);
  if (gaps == nullptr) return true;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  if (!rangeOf(r, lo, hi)) return true;
  // A range is refused only when no allowed value is left in it. With 5 to 9 excluded, the next
  // allowed value from 5 is 10, so 5..9 is refused while 5..12 passes.
  return gaps->nextAllowed(lo) <= hi;
}

// False means there are no bounds to speak of: the variable is absent, or it is an interval whose
// restraint names no start, length or end.
bool currentBounds(const SRestraint& r, std::int64_t& lo, std::int64_t& hi) {
  if (const SIntegerVar* x = asInteger(r.var())) {
    if (x->isAbsent()) return false;
    lo = x->getMin();
    hi = x->getMax();
    return true;
  }
  const SIntervalVar* a = asInterval(r.var());
  const auto* bound = dynamic_cast<const SIntervalRangeRestraint*>(&r);
  if (a == nullptr || bound == nullptr || a->isAbsent()) return false;
  if (bound->bound == SIntervalBound::Start) {
    lo = a->domain.startMin;
    hi = a->domain.startMax;
  } else if (bound->bound == SIntervalBound::Length) {
    lo = a->domain.lengthMin;
    hi = a->domain.lengthMax;
  } else {
    lo = a->domain.endMin;
    hi = a->domain.endMax;
  }
  return true;
}

}  // namespace nogood_search

namespace ns = nogood_search;

namespace {

// A draw in [0, 1] from the search's generator, rounded to single
// precision.
double nogoodDrawUnit(RandomGenerator& rng) {
  const std::uint64_t state = rng.next();
  // The product is shifted before the division, which scales a 32-bit draw to 0..2147483646. The
  // draw 2147483648 gives 1073741823, hence just under 0.5, and the cast to float rounds it to
  // 0.5. The same rounding lets the largest draws reach exactly 1.
  const double u = static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
  return static_cast<double>(static_cast<float>(u));
}

// The current gaps of one run step. What the nogoods refute holds under
// the decisions of the moment only. Between two steps the task imposes the
// solutions of other tasks on the model, and its other searches work on it
// with the learnt nogoods still watched: a restore of the root takes their
// decisions back, but a hole left in the gaps would stay and refuse
// schedules that break no nogood. So the gaps record only during a step,
// and nothing a step recorded outlives it.
class StepGaps {
 public:
  explicit StepGaps(SVarGapsSet& gaps) : gaps_(gaps) { gaps_.recording = true; }
  ~StepGaps() {
    // Being in a destructor, this runs on every way out of a step, whatever the dive returned.
    gaps_.recording = false;
    gaps_.allowAll();
  }
  StepGaps(const StepGaps&) = delete;
  StepGaps& operator=(const StepGaps&) = delete;

 private:
  SVarGapsSet& gaps_;
};

// The lower end of the first objective term of values.
double nogoodFirstTermLow(const SObjectiveValues& values) {
  if (values.terms.empty()) return 0.0;
  const SObjectiveValues::Term& term = values.terms[0];
  if (term.isInteger != 0) return int64ToDouble(values.integerRanges[term.slot].lo);
  return values.floatRanges[term.slot].lo;
}

std::string nogoodFixedOne(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return buffer;
}

}  // namespace

SSearchNogoods::SSearchNogoods(const SSearchArgs& args)
    : SSearch(args),
      executor(createExecutor(*args.model)),
      currentGaps(*args.model),
      permanentGaps(*args.model),
      reductionWatch(*args.model),
      nogoodPassWatch(*args.model, nogoodQueue) {
  nogoodQueue.nogoodPass = 1;
  // This watch runs for the whole life of the search and is detached only by the destructor,
  // whereas reductionWatch is started and detached around each single restraint.
  nogoodPassWatch.start();
}

SSearchNogoods::~SSearchNogoods() {
  // The order matters: the queue is emptied while the nogoods still exist, and each nogood gives
  // up its watches before it is freed, so that neither is left pointing at a dead nogood.
  nogoodQueue.clearQueue();
  for (auto& nogood : nogoods) nogood->detachWatches();
  nogoods.clear();
  reductionWatch.detach();
  nogoodPassWatch.detach();
  decisions.clear();
  candidates.clear();
}

// --- root state -------------------------------------------------------------------

void SSearchNogoods::rewatchAll() {
  for (auto& nogood : nogoods) nogood->initWatches();
}

void SSearchNogoods::resetToRoot() {
  // The root is propagated again from scratch and can itself end in conflict. Callers must test
  // for that before they read domains or apply anything.
  model->propagateFromScratch(true);
  // The propagations of the last dive are over: nothing of them is read.
  nogoodQueue.clearQueue();
  nogoodQueue.recorded.clear();
  currentGaps.resetAll();
  rewatchAll();
}

void SSearchNogoods::resetToRootNoSave() {
  model->propagateFromScratch(false);
  nogoodQueue.clearQueue();
  nogoodQueue.recorded.clear();
  currentGaps.resetAll();
  rewatchAll();
}

// A stop and a conflict end the probing loops alike, but only a real conflict may be used as a
// proof. Code that draws conclusions checks stopRequested separately.
bool SSearchNogoods::mustStop() const { return model->stopRequested != 0 || model->conflict != nullptr; }

std::int32_t* SSearchNogoods::indexSlot(const SVar* var, std::uint8_t category) {
  const int table = ns::tableOf(category);
  const std::int64_t i = ns::typeIndex(var);
  if (table < 0 || i < 0) return nullptr;
  std::vector<std::int32_t>& slots = candidateIndex[static_cast<std::size_t>(table)];
  if (static_cast<std::size_t>(i) >= slots.size()) return nullptr;
  return &slots[static_cast<std::size_t>(i)];
}

SBranchCandidate* SSearchNogoods::candidateOf(const SVar* var, std::uint8_t category) {
  const std::int32_t* slot = indexSlot(var, category);
  if (slot == nullptr || *slot < 0 || static_cast<std::size_t>(*slot) >= candidates.size()) return nullptr;
  // The pointer holds only until the next addCandidate, which may move the whole vector. Code that
  // goes on to add or probe therefore works with positions.
  return &candidates[static_cast<std::size_t>(*slot)];
}

std::size_t SSearchNogoods::addCandidate(SVar* var, std::uint8_t category) {
  SBranchCandidate candidate;
  candidate.varIndex = static_cast<std::int32_t>(var->id);
  candidate.var = var;
  candidate.category = category;
  candidates.push_back(std::move(candidate));
  const std::size_t at = candidates.size() - 1;
  // The slot stores a position in candidates, which stays right because candidates are only
  // appended while the search lives; the destructor is the one place that clears them.
  if (std::int32_t* slot = indexSlot(var, category)) *slot = static_cast<std::int32_t>(at);
  return at;
}

// --- candidates and probing ---------------------------------------------------------

void SSearchNogoods::initCandidates() {
  const SModel& m = *model;
  // -1 marks a variable without candidate. Variables already fixed at this root, or not flagged as
  // decisions, keep it, and later reprobes pass over them since they never create candidates.
  candidateIndex[0].assign(m.integerVars.size(), -1);
  candidateIndex[1].assign(m.integerVars.size(), -1);
  candidateIndex[2].assign(m.boolVars.size(), -1);
  candidateIndex[3].assign(m.boolVars.size(), -1);
  candidateIndex[4].assign(m.enumVars.size(), -1);
  candidateIndex[5].assign(m.enumVars.size(), -1);
  candidateIndex[6].assign(m.intervalVars.size(), -1);
  candidateIndex[7].assign(m.intervalVars.size(), -1);
  candidateIndex[8].assign(m.intervalVars.size(), -1);
  probeCandidates(true);
  centreScores();
}

void SSearchNogoods::reprobe() {
  resetToRoot();
  // The statistics go together with the choices because the scores are measured against them. The
  // candidates keep their activity, so the order of the next dive survives a reprobe.
  depthStats.clear();
  for (SBranchCandidate& candidate : candidates) candidate.choices.clear();
  // On this return the candidates are left without choices. Should a later dive start from a
  // consistent root, renewChoices fills them as it reaches them.
  if (model->conflict != nullptr) return;
  probeCandidates(false);
  centreScores();
}

void SSearchNogoods::probeCandidates(bool create) {
  SModel& m = *model;
  const auto probeInteger = [&](SIntegerVar* var, std::uint8_t valueCategory) {
    if (var->isFixed() || !var->hasFlag(sflag::kDecision)) return;
    SBranchCandidate* found = candidateOf(var, valueCategory);
    if (create || found != nullptr) {
      const std::size_t c = create ? addCandidate(var, valueCategory) : static_cast<std::size_t>(found - candidates.data());
      split(c, var->getMin(), var->getMax(), true, 0.0);
    }
    // Tested after the value probes on purpose: a half that failed was refuted at the root and
    // saved, and that may have settled the presence in the meantime.
    if (var->isPresenceFixed()) return;
    // The value categories 6, 7 and 8 lie six above their presence categories 0, 1 and 2.
    const auto presenceCategory = static_cast<std::uint8_t>(valueCategory - 6);
    found = candidateOf(var, presenceCategory);
    if (create || found != nullptr) {
      const std::size_t c =
          create ? addCandidate(var, presenceCategory) : static_cast<std::size_t>(found - candidates.data());
      split(c, 0, 1, true, 0.0);
    }
  };
  for (SIntegerRangeVar* var : m.integerVars) {
    if (mustStop()) return;
    probeInteger(var, 6);
  }
  for (SIntegerBoolVar* var : m.boolVars) {
    if (mustStop()) return;
    probeInteger(var, 7);
  }
  for (SIntegerEnumVar* var : m.enumVars) {
    if (mustStop()) return;
    probeInteger(var, 8);
  }
  for (SIntervalVar* var : m.intervalVars) {
    if (mustStop()) return;
    // An absent interval is skipped whole, since its start and length can no longer matter.
    if (var->isFixed() || !var->hasFlag(sflag::kDecision) || var->isAbsent()) continue;
    probeInterval(var, create);
  }
}

void SSearchNogoods::probeInterval(SIntervalVar* var, bool create) {
  const auto candidateFor = [&](std::uint8_t category) -> std::int64_t {
    // Creation appends without looking for an existing candidate, so it must run once. On a
    // reprobe, -1 tells the caller to leave out an aspect that was already settled when the
    // candidates were made.
    if (create) return static_cast<std::int64_t>(addCandidate(var, category));
    SBranchCandidate* found = candidateOf(var, category);
    return found == nullptr ? -1 : found - candidates.data();
  };
  // Interval ends are never branched on: start and length decide them.
  if (!(var->isPresent() && var->domain.startMin == var->domain.startMax)) {
    const std::int64_t c = candidateFor(9);
    if (c >= 0) {
      split(static_cast<std::size_t>(c), var->domain.startMin, var->domain.startMax, true, 0.0);
      refine(static_cast<std::size_t>(c));
    }
  }
  if (mustStop()) return;
  if (!(var->isPresent() && var->domain.lengthMin == var->domain.lengthMax)) {
    const std::int64_t c = candidateFor(10);
    if (c >= 0) {
      split(static_cast<std::size_t>(c), var->domain.lengthMin, var->domain.lengthMax, true, 0.0);
      refine(static_cast<std::size_t>(c));
    }
  }
  if (mustStop()) return;
  if (!var->isPresent()) {
    const std::int64_t c = candidateFor(3);
    if (c >= 0) split(static_cast<std::size_t>(c), 0, 1, true, 0.0);
  }
}

void SSearchNogoods::refine(std::size_t candidate) {
  for (std::int32_t round = 0; round < refineRounds; ++round) {
    // Halves appended during a round wait for the next one.
    for (std::size_t i = candidates[candidate].choices.size(); i-- > 0;) {
      // Going from the back keeps the positions still to visit valid, because refineChoice erases
      // only the choice at i or entries behind it.
      if (mustStop()) return;
      refineChoice(candidate, i);
    }
  }
}

void SSearchNogoods::centreScores() {
  double sum = 0.0;
  std::uint32_t count = 0;
  for (const SBranchCandidate& candidate : candidates) {
    for (const SBranchChoice& choice : candidate.choices) {
      sum += choice.score;
      ++count;
    }
  }
  // Scores 2, 4 and 6 have mean 4 and become -2, 0 and 2. From then on 0 means average, which is
  // why choices made without probing start at 0.
  const double mean = count == 0 ? 0.0 : sum / static_cast<double>(count);
  if (depthStats.empty()) {
    depthStats.push_back(SDepthStat{mean, count});
  } else {
    // The mean and its count also seed the statistics of depth 0, so the first decision of a dive
    // is compared with what the probes saw rather than with an empty record.
    depthStats[0] = SDepthStat{mean, count};
  }
  for (SBranchCandidate& candidate : candidates) {
    for (SBranchChoice& choice : candidate.choices) choice.score -= mean;
  }
}

void SSearchNogoods::split(std::size_t candidate, std::int64_t lo, std::int64_t hi, bool probing, double score) {
  SVar* var = candidates[candidate].var;
  const std::uint8_t category = candidates[candidate].category;
  // This also covers the second of two aspects, when probing or propagation decided it after the
  // caller looked.
  if (ns::isDecided(var, category)) return;
  lo = std::max(lo, kSMinusInf + 1);
  hi = std::min(hi, kSPlusInf - 1);
  if (hi < lo) return;
  // The unsigned difference gives the true width even where hi - lo would overflow a signed
  // integer. The range 0..9 gives the middle 4 and the halves 0..4 and 4..9; 3..4 gives 3..3 and
  // 3..4.
  const std::int64_t mid =
      lo + static_cast<std::int64_t>((static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo)) / 2);
  // The middle value lies in both halves.
  std::unique_ptr<SRestraint> first = ns::makeRestraint(var, category, lo, mid);
  std::unique_ptr<SRestraint> second = ns::makeRestraint(var, category, mid, hi);
  if (!first || !second) return;
  // Probing measures each half and ignores the score passed in. It may append two choices, one or
  // none, so callers count what was added instead of assuming a pair.
  if (probing) {
    probe(candidate, std::move(first));
    probe(candidate, std::move(second));
    return;
  }
  // Appending may move the choices, so references to a choice or its restraint taken before a
  // split are dead after it.
  candidates[candidate].choices.push_back(SBranchChoice{std::move(first), score});
  candidates[candidate].choices.push_back(SBranchChoice{std::move(second), score});
}

void SSearchNogoods::probe(std::size_t candidate, std::unique_ptr<SRestraint> restraint) {
  resetToRoot();
  // A root already in conflict (or a stop) says nothing of this restraint.
  if (mustStop()) return;
  reductionWatch.start();
  if (!restraint->isEntailed()) restraint->apply();
  // The score has to be read before clear and detach. The watch covers only the propagation of
  // this one restraint, because it was started after the return to the root.
  const double s = reductionWatch.score();
  reductionWatch.clear();
  reductionWatch.detach();
  if (model->conflict != nullptr) {
    // A stop looks like a conflict but refutes nothing.
    if (model->stopRequested != 0) return;
    // The conflict is dropped by going back to the root, and the negation is then applied there
    // and saved. A failed half thus tightens every later dive instead of becoming a choice.
    resetToRoot();
    if (!restraint->isEntailed()) restraint->refute();
    model->saveAll();
    permanentGaps.excludeRestraint(*restraint);
  } else if (s >= 0) {
    candidates[candidate].choices.push_back(SBranchChoice{std::move(restraint), s});
  }
  // The caller reads root domains for its next half or aspect, so the effect of this restraint has
  // to be taken back.
  resetToRoot();
}

bool SSearchNogoods::refineChoice(std::size_t candidate, std::size_t choice) {
  SBranchCandidate& c = candidates[candidate];
  const SRestraint& r = *c.choices[choice].restraint;
  // Presence choices have nothing to split, and a decided or false one would only waste two
  // probes.
  if (r.isFalse() || ns::isDecided(c.var, c.category) || ns::isPresenceCategory(c.category)) return false;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  // The range and the parent's score are copied before the split, because the new choices may move
  // the restraint they come from.
  if (!ns::rangeOf(r, lo, hi) || hi <= lo) return false;
  const double parent = c.choices[choice].score;
  const std::size_t before = c.choices.size();
  split(candidate, lo, hi, true, parent);
  std::vector<SBranchChoice>& choices = candidates[candidate].choices;
  const std::size_t appended = choices.size() - before;
  if (appended == 2) {
    const double s1 = choices[before].score;
    const double s2 = choices[before + 1].score;
    // Two halves replace their parent only when they reduce clearly more. With parent 1 and halves
    // 3 and 3 the sum is 2e^-2, about 0.27, and the split stays; with halves 2 and 2 it is about
    // 0.74 and they are dropped. Equal halves must gain more than ln 4, about 1.39.
    if (std::exp(parent - s1) + std::exp(parent - s2) < 0.5) {
      choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(choice));
      return true;
    }
    choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(before), choices.end());
    return false;
  }
  // One half failed and was refuted at the root: the parent stays.
  if (appended == 1) choices.pop_back();
  return false;
}

// --- the dive ---------------------------------------------------------------------

void SSearchNogoods::renewChoices(std::size_t candidate) {
  SBranchCandidate& c = candidates[candidate];
  // Existing choices are left alone, so learnt scores are not thrown away. The new halves come
  // from the domain at this point of the dive, not from the root.
  if (!c.choices.empty() || ns::isDecided(c.var, c.category)) return;
  if (ns::isPresenceCategory(c.category)) {
    split(candidate, 0, 1, false, 0.0);
    return;
  }
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  if (const SIntegerVar* x = ns::asInteger(c.var)) {
    lo = x->getMin();
    hi = x->getMax();
  } else if (const SIntervalVar* a = ns::asInterval(c.var)) {
    lo = c.category == 9 ? a->domain.startMin : a->domain.lengthMin;
    hi = c.category == 9 ? a->domain.startMax : a->domain.lengthMax;
  } else {
    return;
  }
  split(candidate, lo, hi, false, 0.0);
}

std::int32_t SSearchNogoods::firstChoice(std::size_t candidate) {
  // The choices were probed at a root that may have been tighter than the
  // one of this dive (a reference taken back from elsewhere loosens the
  // cut): a candidate left without any gets the halves of its domain.
  renewChoices(candidate);
  SBranchCandidate& c = candidates[candidate];
  const auto k = static_cast<std::uint32_t>(c.choices.size());
  std::vector<std::uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  // The stable sort leaves equal scores in the order the choices were made, so only the random
  // swaps below vary the result.
  std::stable_sort(order.begin(), order.end(),
                   [&c](std::uint32_t a, std::uint32_t b) { return c.choices[a].score > c.choices[b].score; });
  for (std::uint32_t i = 0; i < k; ++i) {
    // Each rank has about one chance in fifty of trading places with a random one, which now and
    // then lets a low-scoring choice be tried first.
    if (nogoodDrawUnit(*rng) < 0.02) std::swap(order[i], order[rng->below(k)]);
  }
  for (const std::uint32_t i : order) {
    const SRestraint& r = *c.choices[i].restraint;
    // False choices and those whose values are all excluded are passed over, not erased: both may
    // be usable again in another dive.
    if (r.isFalse() || !ns::allowedBy(currentGaps, r)) continue;
    // Every choice of a candidate concerns the same variable and aspect.
    if (ns::isDecided(c.var, c.category)) return -1;
    return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t SSearchNogoods::nextChoice(std::size_t candidate, std::int32_t& current) {
  // A half that already holds narrows nothing: it is split in turn, until
  // a half narrows the domain or no half is narrower than its parent (the
  // upper half of a range of two values is the range itself).
  for (;;) {
    SBranchCandidate& c = candidates[candidate];
    const SBranchChoice& choice = c.choices[static_cast<std::size_t>(current)];
    const SRestraint& r = *choice.restraint;
    // On this return current is left as it was, while the failures after the split set it to -1.
    // The dive relies on this: with -1 it will go through firstChoice again for that position.
    if (r.isFalse() || ns::isDecided(c.var, c.category) || ns::isPresenceCategory(c.category)) return -1;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (!ns::rangeOf(r, lo, hi) || hi <= lo) return -1;
    const std::size_t before = c.choices.size();
    // The score is passed by value, so both halves inherit it even though the parent may move when
    // they are appended.
    split(candidate, lo, hi, false, choice.score);
    std::vector<SBranchChoice>& choices = candidates[candidate].choices;
    const std::size_t appended = choices.size() - before;
    // The parent is replaced for good, not only for this dive: the halves stay in the candidate
    // and collect scores of their own. After the erase they are the last entries, which the loop
    // below counts on.
    choices.erase(choices.begin() + current);
    current = -1;
    for (std::size_t j = choices.size() - appended; j < choices.size(); ++j) {
      const SRestraint& half = *choices[j].restraint;
      if (!half.isFalse() && ns::allowedBy(currentGaps, half) && ns::allowedBy(permanentGaps, half)) {
        current = static_cast<std::int32_t>(j);
        break;
      }
    }
    if (current < 0) return -1;
    const SRestraint& taken = *choices[static_cast<std::size_t>(current)].restraint;
    // Take the choice 0..9 when the domain is already 0..4. Its lower half 0..4 holds and narrows
    // nothing, so the loop goes round and splits it into 0..2 and 2..4, of which 0..2 narrows the
    // domain.
    if (!taken.isTrue()) return current;
    std::int64_t takenLo = 0;
    std::int64_t takenHi = 0;
    // This guards against an endless loop. For 3..4 with 3 refused, the half taken is 3..4 again;
    // if it already holds, another split would bring back the same range.
    if (!ns::rangeOf(taken, takenLo, takenHi) || (takenLo == lo && takenHi == hi)) {
      current = -1;
      return -1;
    }
  }
}

void SSearchNogoods::applyDecision(SBranchChoice& choice) {
  reductionWatch.start();
  if (!choice.restraint->isEntailed()) choice.restraint->apply();
  // The depth is the number of decisions already taken, so the caller must add this one to the
  // list only after this call.
  const std::size_t depth = decisions.size();
  if (depthStats.size() < depth + 1) depthStats.resize(depth + 1, SDepthStat{1.0, 0});
  SDepthStat& e = depthStats[depth];
  const double keep = 0.98;
  if (model->conflict != nullptr) {
    // A conflict measures no reduction, so the score just shrinks by 2 percent towards 0, the
    // average, and the depth's statistics stay untouched.
    choice.score = keep * choice.score;
  } else {
    const double r = reductionWatch.score();
    double a = 0.0;
    if (e.count == 0) {
      e.mean = r;
      a = 1.0;
    } else {
      // With mean 2 over 3 samples and a reduction of 6, the mean becomes 3 and the advantage is
      // 3. A score of 1 then moves to 0.98 + 0.02 * 3 = 1.04. The first sample of a depth has
      // nothing to compare with and counts as an advantage of 1.
      e.mean = (static_cast<double>(e.count) * e.mean + r) / static_cast<double>(e.count + 1);
      a = r - e.mean;
    }
    ++e.count;
    choice.score = keep * choice.score + (1.0 - keep) * a;
  }
  reductionWatch.clear();
  reductionWatch.detach();
}

int SSearchNogoods::dive(SSolution* store) {
  SModel& m = *model;
  resetToRoot();
  // A root conflict proves exhaustion only outside lazy mode and without a stop. Otherwise the
  // dive just reports that it found nothing.
  if (m.conflict != nullptr) return m.isLazyMode() || m.stopRequested != 0 ? kNoSolution : kRootConflict;
  gain = 0.0;
  if (auto* os = trace(TraceChannel::Scheduling, 20)) {
    *os << "---- STATE AT ITERATION ROOT\n" << m.toString() << std::flush;
  }
  const std::size_t n = candidates.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The busiest candidates come first. From here on the arrays of the dive are indexed by position
  // in this order, and order[p] leads back to the candidate.
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return candidates[a].activity > candidates[b].activity;
  });
  std::vector<std::uint8_t> open(n, 1);
  std::vector<std::int32_t> current(n, -1);
  // Whether a position has been decided in this dive.
  std::vector<std::uint8_t> decidedOnce(n, 0);
  // Reopening is only worth a sweep when the sweep before it decided
  // something: otherwise a variable that no choice can fix (one no
  // candidate covers, or an optional interval whose start is fixed while
  // its presence is open) would make the dive reopen forever. Every
  // decision but the first of a position narrows a domain, and domains only
  // narrow during a dive, so the sweeps are finite; the budget of decisions
  // bounds the dive's memory whatever the choices.
  bool decidedSinceReopen = false;
  const std::size_t budget = diveDecisionBudget();
  // Each test builds a solution from the whole model, so the loop calls it only at the last
  // position.
  const auto complete = [&m]() { return SSolution(m).allFixed; };
  std::ptrdiff_t d = 0;
  const auto last = static_cast<std::ptrdiff_t>(n) - 1;
  while (d < static_cast<std::ptrdiff_t>(n)) {
    if (m.stopRequested != 0 || decisions.size() >= budget) break;
    if (open[static_cast<std::size_t>(d)] != 0) {
      auto g = static_cast<std::size_t>(d);
      if (nogoodDrawUnit(*rng) <= 0.05) {
        std::uint32_t k = 0;
        for (std::size_t p = 0; p < n; ++p) {
          if (open[p] == 0) continue;
          ++k;
          // The k-th open position replaces the pick with probability 1/k, which makes every open
          // one equally likely in a single pass without counting them first.
          if (k == 1 || rng->below(k) == 0) g = p;
        }
      }
      // When another position was picked, d steps back so that the increment below returns to the
      // one passed over. At position 0 this makes d equal to -1, hence the signed type.
      if (g != static_cast<std::size_t>(d)) --d;
      const std::size_t c = order[g];
      std::int32_t chosen = current[g] < 0 ? firstChoice(c) : nextChoice(c, current[g]);
      if (chosen >= 0 && current[g] < 0 && decidedOnce[g] != 0 &&
          candidates[c].choices[static_cast<std::size_t>(chosen)].restraint->isTrue()) {
        // Taken again after its halves ran out, a choice that already holds
        // would decide nothing: its halves are tried instead.
        std::int32_t at = chosen;
        chosen = nextChoice(c, at);
      }
      if (chosen >= 0) {
        current[g] = chosen;
        SBranchChoice& choice = candidates[c].choices[static_cast<std::size_t>(chosen)];
        applyDecision(choice);
        // A copy is stored because the choice itself may be erased when a later sweep splits it,
        // while the decisions must last until the dive has been learnt from. A decision that
        // caused a conflict is recorded too.
        decisions.push_back(choice.restraint->clone());
        open[g] = 0;
        decidedOnce[g] = 1;
        decidedSinceReopen = true;
      }
      if (m.conflict != nullptr) break;
    }
    if (m.conflict == nullptr && d == last && !complete()) {
      std::size_t smallest = n;
      for (std::size_t p = 0; p < n; ++p) {
        if (open[p] != 0 || current[p] < 0) continue;
        const SBranchCandidate& cand = candidates[order[p]];
        const SRestraint& r = *cand.choices[static_cast<std::size_t>(current[p])].restraint;
        if (r.isFalse() || ns::isDecided(cand.var, cand.category)) continue;
        // Only positions whose choice still stands but whose variable is not yet decided are
        // opened again. The next sweep splits their current choices further, which is how a coarse
        // first half ends in a single value.
        open[p] = 1;
        smallest = std::min(smallest, p);
      }
      if (smallest < n && decidedSinceReopen) {
        decidedSinceReopen = false;
        d = static_cast<std::ptrdiff_t>(smallest);
        continue;
      }
    }
    ++d;
  }
  // Tested before the conflict because a stop can look like one; this way an interrupted dive is
  // never reported as a failed one.
  if (m.stopRequested != 0) return kStopped;
  // A leaf counts as a solution only when every variable is fixed, the
  // results of float expressions included (their operands fixed, the
  // outward-rounded result is within the fixed test's tolerance). A result
  // left wider than that (a jump of a piecewise function met by an argument
  // that is itself only nearly fixed) gives no solution: its objective
  // value would not be the one the model computes. Nothing is learnt from
  // such a leaf, since no propagation refuted it.
  if (m.conflict != nullptr || !complete()) return kNoSolution;
  const SObjectiveValues values(m);
  const bool held = store != nullptr && store->allFixed;
  // Comparison and gain need the stored objective as it was before this dive, so both come before
  // the capture below overwrites it.
  const bool better = held ? values.compare(store->objectiveValues) > 0 : true;
  m.updateObjectiveCut();
  int result = kEquivalent;
  gain = 0.0;
  if (better) {
    if (held) {
      SObjectiveValues improvement = values;
      improvement.improvementOver(store->objectiveValues);
      // The gain is the low end of the improvement in the first objective term; a first solution,
      // with nothing to compare, counts as 1.
      gain = nogoodFirstTermLow(improvement);
    } else {
      gain = 1.0;
    }
    result = kImproved;
  }
  // The leaf is stored even when it is not better, so the store holds the latest solution of this
  // search and only the result tells whether it improved.
  if (store != nullptr) store->capture(m, true);
  return result;
}

// --- the run step -------------------------------------------------------------------

bool SSearchNogoods::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  const StepGaps stepGaps(currentGaps);
  SModel& m = *model;
  resetToRoot();
  if (runCount == 1) {
    if (m.conflict == nullptr) {
      m.enterCompleteSearchMode();
      m.saveAll();
    }
    // This also runs after a root conflict: the tables get their sizes, the probes stop at once,
    // and the dive below then reports the conflict.
    initCandidates();
  }
  decisions.clear();
  if (hasStatus(kSolutionElsewhere) && solutionStore != nullptr) {
    resetToRoot();
    const SObjectiveValues& stored = solutionStore->objectiveValues;
    SObjectiveCut& cut = *m.objectiveCut;
    // The cut is marked pending only when the stored objective is fully fixed and either the
    // reference is not or the stored one beats it. The reference itself is replaced in every case,
    // so it can also become weaker.
    if (stored.unfixedCount == 0 && (cut.reference.unfixedCount != 0 || stored.compare(cut.reference) > 0)) {
      cut.pending = 1;
    }
    cut.reference = stored;
    // The old scores were measured under the previous cut. Reprobing starts from the root and
    // therefore measures under the new one.
    reprobe();
  }
  cleanNogoods();
  cleanChoices();
  if (runCount % 1000 == 0) {
    if (auto* os = trace(TraceChannel::Scheduling, 6)) *os << header() << statistics() << std::endl;
  }
  nogoodQueue.nogoodPass = 1;
  const int result = dive(solutionStore);
  // Learning needs the decisions and the model exactly as the dive left them, so it comes before
  // the reprobe, which returns to the root.
  if (m.conflict != nullptr) learn();
  if (result == kRootConflict) {
    markExhausted();
  } else if (result == kImproved) {
    reprobe();
    setStatus(kHasSolution | kImprovedSolution);
  }
  // The return value never ends the search; markExhausted above is what records that nothing is
  // left to find.
  return true;
}

std::string SSearchNogoods::statistics() const {
  std::size_t choices = 0;
  for (const SBranchCandidate& c : candidates) choices += c.choices.size();
  std::size_t literals = 0;
  for (const auto& nogood : nogoods) literals += nogood->size();
  const double perCandidate =
      candidates.empty() ? 0.0 : static_cast<double>(choices) / static_cast<double>(candidates.size());
  const double perNogood = nogoods.empty() ? 0.0 : static_cast<double>(literals) / static_cast<double>(nogoods.size());
  // What is printed as decisions is the number of candidates, not the length of the last dive.
  return " #decisions=" + std::to_string(candidates.size()) + ", #choices/decisions=" + nogoodFixedOne(perCandidate) +
         ", #nogoods=" + std::to_string(nogoods.size()) + ", #literals/nogoods=" + nogoodFixedOne(perNogood);
}

}  // namespace vorlan::scheduling
