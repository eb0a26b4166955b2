// The local-search move search: one perturbed replay of the reference plan
// per step. The moves and their random draws are here with the step itself;
// the plan operations they use live with the plan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

namespace ls_search {

// Both learners receive the same five values, so they differ only in the moves they hold and the
// rewards they get.
constexpr double kLearningRate = 0.03;
constexpr double kExplorationRate = 0.01;
constexpr double kResetThreshold = 1e-12;
constexpr double kResetFloor = 1e-9;
constexpr std::uint32_t kWarmupRounds = 5;
// Draws of a random entry at or before the failure before "fbupb" settles
// for the last multi-decision entry there.
constexpr int kRotationDraws = 99;

// Indexed by the numeric value of the move, so the tags must stay in the order of the enumeration.
constexpr const char* kMoveTags[SSearchLS::kMoveCount] = {"upb",  "swp",   "rlc",   "rlb",   "rll",
                                                          "rlr",  "shf",   "rev",   "fbupb", "faupb",
                                                          "fbswp", "faswp", "fbrlc", "farlc"};

// These moves need an entry with at least two decisions. Even the two failure-based ones fall back
// on randomMultiDecisionEntry, which cannot draw from an empty list.
bool rotatesDecisions(SSearchLS::Move move) {
  return move == SSearchLS::Move::upb || move == SSearchLS::Move::fbupb || move == SSearchLS::Move::faupb;
}

}  // namespace ls_search

const char* learnerItemText(SSearchLSMove move) noexcept {
  const auto code = static_cast<std::uint8_t>(move);
  return code < SSearchLS::kMoveCount ? ls_search::kMoveTags[code] : "?";
}

// The limit on lazy moves is raised to at least 1 because run decrements its countdown before
// comparing it with 0; a countdown that started at 0 would step to -1 and miss the switch to
// regular propagation.
SSearchLS::SSearchLS(const SSearchArgs& args, const Options& settings)
    : SSearch(args),
      movesWithSolution(settings.movesWithSolution),
      movesWithoutSolution(settings.movesWithoutSolution),
      probaHigherMoveSize(std::clamp(settings.probaHigherMoveSize, 0.0, 1.0)),
      probaDiversifyEquivalent(std::clamp(settings.probaDiversifyEquivalent, 0.0, 1.0)),
      maxUnsuccessfulLazyMoves(std::max<std::int64_t>(settings.maxUnsuccessfulLazyMoves, 1)),
      skipLazyPropagation(settings.skipLazyPropagation),
      learnerWithoutSolution(args.rng, {}, ls_search::kLearningRate, ls_search::kExplorationRate,
                             ls_search::kResetThreshold, ls_search::kResetFloor, ls_search::kWarmupRounds),
      learnerWithSolution(args.rng, {}, ls_search::kLearningRate, ls_search::kExplorationRate,
                          ls_search::kResetThreshold, ls_search::kResetFloor, ls_search::kWarmupRounds) {
  if (model->decGraph != nullptr) reference.build(*model->decGraph);
  // Gives both plans the same positionCount and multiDecisionNodes. Later copies and swaps
  // exchange only the entries and the node positions, so these two fields must not diverge.
  working = reference;
  dive.model = model;
  dive.search = this;
  dive.gain = 0.0;
  dive.cut = 1;
  // The selector keeps a pointer to the working plan, so that member has to stay at its address;
  // new content goes into it and the object is never replaced.
  selector = std::make_unique<SSelectorLS>(&working);
  executor = createExecutor(*model);

  const std::uint32_t n = reference.positionCount;
  const bool noMultiDecision = reference.multiDecisionNodes.empty();
  const auto offered = [n, noMultiDecision](Move move) {
    if (static_cast<std::uint8_t>(move) >= kMoveCount) return false;
    if (ls_search::rotatesDecisions(move)) return !noMultiDecision;
    // The pair draws use positions 0 to n - 2, so two different ones exist only from n = 3 on. The
    // moves rely on this test and do not repeat it.
    return n > 2;
  };
  for (const Move move : movesWithoutSolution) {
    if (offered(move)) learnerWithoutSolution.add(move);
  }
  for (const Move move : movesWithSolution) {
    if (offered(move)) learnerWithSolution.add(move);
  }
  // Removes the option from this search only; the model's own lazy flag is not touched here.
  if (skipLazyPropagation) options = static_cast<std::uint8_t>(options & ~SSearchArgs::kLazyPropagation);
}

SSearchLS::~SSearchLS() = default;

// Moves are learned separately before and after a first solution. The choice changes as soon as
// kHasSolution is set, so a caller that rewards a move must keep the learner it drew from.
SLearner<SSearchLS::Move>& SSearchLS::currentLearner() noexcept {
  return hasStatus(kHasSolution) ? learnerWithSolution : learnerWithoutSolution;
}

const SLearner<SSearchLS::Move>& SSearchLS::currentLearner() const noexcept {
  return hasStatus(kHasSolution) ? learnerWithSolution : learnerWithoutSolution;
}

std::string SSearchLS::describe() const { return currentLearner().toString(false) + " "; }

// --- random draws ----------------------------------------------------------------

double SSearchLS::drawUnit() {
  // Multiplying and shifting scales the draw to an integer below 2147483647 without a modulo,
  // given a 32-bit draw; the quotient is then cut to float precision.
  const std::uint64_t state = rng->next();
  const double u = static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
  return static_cast<double>(static_cast<float>(u));
}

std::uint32_t SSearchLS::drawMoveCount() {
  // Without a cap a probability of 1 would never stop the count from
  // growing; more moves than positions only scramble the plan further.
  const std::uint32_t cap = std::max<std::uint32_t>(working.positionCount, 1);
  std::uint32_t k = 1;
  while (k < cap && probaHigherMoveSize >= drawUnit()) ++k;
  return k;
}

// Returns a position other than p, without redrawing. With n = 5 and p = 3, c is 0, 1 or 2 and the
// result (4 + c) % 4 is 0, 1 or 2. The last position, n - 1, is never returned.
std::uint32_t SSearchLS::otherPosition(std::uint32_t p) {
  const std::uint32_t n = working.positionCount;
  if (n < 2) return 0;
  const std::uint32_t c = n >= 3 ? rng->below(n - 2) : 0;
  return (p + 1 + c) % (n - 1);
}

std::pair<std::uint32_t, std::uint32_t> SSearchLS::randomPair() {
  const std::uint32_t n = working.positionCount;
  const std::uint32_t p = n >= 2 ? rng->below(n - 1) : 0;
  return {p, otherPosition(p)};
}

std::pair<std::uint32_t, std::uint32_t> SSearchLS::orderedPair() {
  const auto [p, q] = randomPair();
  return {std::min(p, q), std::max(p, q)};
}

std::pair<std::uint32_t, std::uint32_t> SSearchLS::pairBeforeFailure() {
  const std::uint32_t n = working.positionCount;
  // The failure's own position is included: with n = 10 and a failure at 3, p is drawn from 0 to
  // 3. The sum is made in 64 bits so that the largest listIndex does not wrap to 0; it is capped
  // at n - 1 instead.
  const auto m = static_cast<std::uint32_t>(std::min<std::uint64_t>(n - 1, std::uint64_t{bestFailure.listIndex} + 1));
  const std::uint32_t p = rng->below(m);
  return {p, otherPosition(p)};
}

std::pair<std::uint32_t, std::uint32_t> SSearchLS::pairAtFailure() {
  const std::uint32_t n = working.positionCount;
  const std::uint32_t p = std::min(bestFailure.listIndex, n - 2);
  return {p, otherPosition(p)};
}

// Picks among nodes and not positions, because moves change where a node stands but not how many
// decisions it has. The list must not be empty.
std::uint32_t SSearchLS::randomMultiDecisionEntry() {
  const std::vector<std::uint32_t>& nodes = working.multiDecisionNodes;
  const std::uint32_t pick = rng->below(static_cast<std::uint32_t>(nodes.size()));
  return working.positionOfNode[nodes[pick]];
}

// Scans back from the failure's position, which counts too, and gives -1 when no entry up to there
// has a choice of decisions.
std::int64_t SSearchLS::lastMultiDecisionBeforeFailure() const {
  if (working.positionCount == 0) return -1;
  const std::uint32_t from = std::min(bestFailure.listIndex, working.positionCount - 1);
  for (std::int64_t p = from; p >= 0; --p) {
    if (working.planEntries[static_cast<std::size_t>(p)].decisions.size() >= 2) return p;
  }
  return -1;
}

void SSearchLS::rotate(std::uint32_t position) {
  std::vector<SDec*>& decisions = working.planEntries[position].decisions;
  const auto k = static_cast<std::uint32_t>(decisions.size());
  if (k < 2) return;
  // Brings decision r to the front and shifts those before it by one: A B C D with r = 2 becomes C
  // A B D. Since r is at least 1, the first decision always changes. With two decisions the
  // outcome is forced and no random number is spent.
  const std::uint32_t r = k == 2 ? 1 : static_cast<std::uint32_t>(rng->inRange(1, k - 1));
  std::rotate(decisions.begin(), decisions.begin() + r, decisions.begin() + r + 1);
}

// --- moves -----------------------------------------------------------------------

void SSearchLS::applyMove(Move move) {
  Plan& plan = working;
  const std::uint32_t n = plan.positionCount;
  switch (move) {
    case Move::upb:
      rotate(randomMultiDecisionEntry());
      break;
    case Move::swp: {
      const auto [p, q] = randomPair();
      plan.swapPositions(p, q);
      break;
    }
    case Move::rlc: {
      const auto [p, q] = randomPair();
      plan.movePosition(p, q);
      break;
    }
    case Move::rlb: {
      const auto [lo, hi] = orderedPair();
      plan.movePosition(hi, lo);
      break;
    }
    case Move::rll: {
      const auto [lo, hi] = orderedPair();
      plan.movePosition(lo, hi);
      break;
    }
    case Move::rlr: {
      // Bounds the jump to a tenth of the plan but at least 100, within the plan's size: n = 2001
      // allows 200 and n = 50 allows 48. The ranges of from below keep both ends between 0 and n -
      // 2.
      const std::uint32_t distance = std::min<std::uint32_t>(n - 2, std::max<std::uint32_t>(100, (n - 1) / 10));
      const auto d = static_cast<std::uint32_t>(rng->inRange(1, distance));
      if ((rng->next() >> 31) == 0) {
        const auto from = static_cast<std::uint32_t>(rng->inRange(d, n - 2));
        plan.movePosition(from, from - d);
      } else {
        const auto from = static_cast<std::uint32_t>(rng->inRange(0, n - 2 - d));
        plan.movePosition(from, from + d);
      }
      break;
    }
    case Move::shf: {
      const auto [lo, hi] = orderedPair();
      // Shuffles the range from the left. The draw stops at hi - 1, so the entry at hi keeps its
      // place.
      for (std::uint32_t i = lo; i < hi; ++i) plan.swapPositions(i, i + rng->below(hi - i));
      break;
    }
    case Move::rev: {
      auto [lo, hi] = orderedPair();
      while (lo < hi) plan.swapPositions(lo++, hi--);
      break;
    }
    case Move::fbupb: {
      const std::int64_t last = lastMultiDecisionBeforeFailure();
      // Nothing before the failure can be rotated, so the move falls back on any entry of the plan
      // that can.
      if (last < 0) {
        rotate(randomMultiDecisionEntry());
        break;
      }
      const auto a = static_cast<std::uint32_t>(last);
      // Drawing positions until one qualifies gives each eligible entry the same chance without
      // building a list. The draws are bounded because eligible entries may be rare; entry a is
      // known to qualify and ends the search.
      for (int draw = 0; draw < ls_search::kRotationDraws; ++draw) {
        const auto p = static_cast<std::uint32_t>(rng->inRange(0, a));
        if (plan.planEntries[p].decisions.size() >= 2) {
          rotate(p);
          return;
        }
      }
      rotate(a);
      break;
    }
    case Move::faupb: {
      const std::int64_t last = lastMultiDecisionBeforeFailure();
      rotate(last < 0 ? randomMultiDecisionEntry() : static_cast<std::uint32_t>(last));
      break;
    }
    case Move::fbswp: {
      const auto [p, q] = pairBeforeFailure();
      plan.swapPositions(p, q);
      break;
    }
    case Move::faswp: {
      const auto [p, q] = pairAtFailure();
      plan.swapPositions(p, q);
      break;
    }
    case Move::fbrlc: {
      const auto [p, q] = pairBeforeFailure();
      plan.movePosition(p, q);
      break;
    }
    case Move::farlc: {
      const auto [p, q] = pairAtFailure();
      plan.movePosition(p, q);
      break;
    }
  }
}

// --- plans -----------------------------------------------------------------------

void SSearchLS::adoptWorking() {
  // Swapping avoids a copy but leaves the old reference in the working plan, so
  // copyReferenceToWorking has to run before the next moves.
  std::swap(reference.planEntries, working.planEntries);
  std::swap(reference.positionOfNode, working.positionOfNode);
}

void SSearchLS::copyReferenceToWorking() {
  working.planEntries = reference.planEntries;
  working.positionOfNode = reference.positionOfNode;
}

// Before there is a solution, progress is measured by how many selections a dive made before
// failing. Returns true only for a strictly deeper dive.
bool SSearchLS::checkProgress() {
  if (hasStatus(kHasSolution)) return false;
  const std::int32_t s = selector->selections;
  // The unsigned sum turns a selection count of -1 into depth 0, so it ranks below a dive that
  // made 0 selections, which has depth 1.
  const auto depth = static_cast<std::uint32_t>(s) + 1U;
  const auto bestDepth = static_cast<std::uint32_t>(bestFailure.selections) + 1U;
  if (depth <= bestDepth) {
    // An equally deep plan replaces the reference without counting as progress, which lets the
    // search drift between plans of the same depth.
    if (depth == bestDepth) adoptWorking();
    return false;
  }
  bestFailure.listIndex = selector->listIndex;
  bestFailure.position = selector->position;
  bestFailure.selections = s;
  working.sortByBounds(*model, bestFailure.listIndex);
  adoptWorking();
  if (auto* os = trace(TraceChannel::Scheduling, 4)) {
    const std::size_t decisions = model->decGraph != nullptr ? model->decGraph->decisions.size() : 0;
    const double percent = decisions == 0 ? std::nan("")
                           : s == 0       ? 0.0
                                          : 100.0 * static_cast<double>(s) / static_cast<double>(decisions);
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", percent);
    *os << logLine(false, false) << " completion=" << text << "%" << std::endl;
  }
  return true;
}

// Orders the reference plan after the user's solution when the whole of it can be restored. On a
// conflict the reference stays as it was built. Either way the model returns to the root in its
// former mode, so only the order of the plan remains.
void SSearchLS::initialRestore() {
  if (master == nullptr || master->initialSolution == nullptr) return;
  const SSolution& initial = *master->initialSolution;
  if (!initial.hasRestrictions() || master->initialSolutionState == SSearchMaster::kInitialSolutionDone) return;
  const bool wasLazy = model->isLazyMode();
  model->clearFlag(SModel::kLazyMode);
  model->propagateFromScratch(true);
  constexpr std::uint32_t kAllFields = 1023;
  restoreLists(initial, *model, kAllFields);
  restoreSets(initial, *model, kAllFields);
  restoreIntegers(initial, *model, kAllFields);
  restoreBooleans(initial, *model, kAllFields);
  restoreEnumerated(initial, *model, kAllFields);
  restoreFloats(initial, *model, kAllFields);
  restoreIntervals(initial, *model, kAllFields);
  if (model->conflict == nullptr) {
    const SSolution snapshot(*model);
    reference.sortBySolution(snapshot, reference.positionCount - 1);
  }
  if (wasLazy) model->setFlag(SModel::kLazyMode);
  model->propagateFromScratch(true);
}

// --- the step ----------------------------------------------------------------------

bool SSearchLS::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  const std::uint32_t n = reference.positionCount;
  model->propagateFromScratch(true);
  bool propagateFirst = false;

  if (runCount == 1 && !hasStatus(kSolutionElsewhere)) initialRestore();
  if (hasStatus(kSolutionElsewhere) && solutionStore != nullptr) reference.sortBySolution(*solutionStore, n - 1);

  // The first lazy step dives on the plan as it stands, before any move. When that finds no
  // solution, the same run goes on to a perturbed dive.
  if (hasOption(SSearchArgs::kLazyPropagation) && runCount == 1) {
    copyReferenceToWorking();
    const SDiveResult result = runDive(dive, *selector, *executor, solutionStore, false);
    propagateFirst = true;
    if (result == SDiveResult::noSolution) {
      checkProgress();
      if (auto* os = trace(TraceChannel::Scheduling, 4)) {
        *os << logLine(true, false) << " initial lazy encoding failed" << std::endl;
      }
      lazyCountdown = maxUnsuccessfulLazyMoves;
    } else if (result == SDiveResult::improved) {
      lazyCountdown = -1;
      setStatus(kHasSolution | kImprovedSolution);
      // Returns before a move is drawn, so no learner is credited for a dive that used none.
      return true;
    }
  }

  copyReferenceToWorking();
  const std::uint32_t k = drawMoveCount();
  // Held by reference across the dive: an improvement sets kHasSolution, after which
  // currentLearner would return the other learner and the reward would go to one that did not
  // choose these moves.
  SLearner<Move>& learner = currentLearner();
  if (learner.empty()) return false;
  for (std::uint32_t i = 0; i < k; ++i) applyMove(learner.choose());
  // The moves choose positions without checking the order they produce, so the plan is repaired
  // once, after the last move and before the selector reads it.
  working.repairOrder();

  const SDiveResult result = runDive(dive, *selector, *executor, solutionStore, propagateFirst);
  switch (result) {
    case SDiveResult::rootConflict:
      markExhausted();
      break;
    case SDiveResult::improved:
      lazyCountdown = -1;
      setStatus(kHasSolution | kImprovedSolution);
      // The next steps perturb the order of the new solution, not the plan that led to it.
      if (solutionStore != nullptr) reference.sortBySolution(*solutionStore, n - 1);
      gain = dive.gain;
      learner.reward(gain);
      break;
    case SDiveResult::equivalent:
      lazyCountdown = -1;
      gain = 0.0;
      learner.reward(0.1);
      // Keeps the perturbed plan some of the time, which moves the search among solutions of equal
      // value; otherwise the reference goes back to the stored solution.
      if (probaDiversifyEquivalent >= drawUnit()) {
        adoptWorking();
      } else if (solutionStore != nullptr) {
        reference.sortBySolution(*solutionStore, n - 1);
      }
      break;
    case SDiveResult::noSolution: {
      const bool lazy = hasOption(SSearchArgs::kLazyPropagation);
      if (checkProgress()) {
        learner.reward(0.1);
        if (lazy) lazyCountdown += maxUnsuccessfulLazyMoves;
      } else {
        learner.reward(0.0);
      }
      // With a limit of 3, three failures without progress count 2, 1, 0 and switch. Progress at
      // the second gives 2 + 3 - 1 = 4 and so delays it. After a solution the countdown is
      // negative and decrementing does not bring it to 0, so lazy propagation stays on.
      if (lazy && --lazyCountdown == 0) {
        if (auto* os = trace(TraceChannel::Scheduling, 4)) {
          *os << logLine(true, false) << " switching to regular propagation" << std::endl;
        }
        options = static_cast<std::uint8_t>(options & ~SSearchArgs::kLazyPropagation);
        model->clearFlag(SModel::kLazyMode);
        if (!hasStatus(kHasSolution)) {
          copyReferenceToWorking();
          // Depths reached under lazy propagation are not comparable with regular ones, so the
          // record starts afresh and the unperturbed reference is dived once to set the new mark.
          bestFailure = Failure{};
          const SDiveResult regular = runDive(dive, *selector, *executor, solutionStore, true);
          if (regular == SDiveResult::noSolution) checkProgress();
          // A schedule this dive stored is news like any other.
          if (regular == SDiveResult::improved) {
            lazyCountdown = -1;
            setStatus(kHasSolution | kImprovedSolution);
          }
        }
      }
      break;
    }
    case SDiveResult::stopped:
      break;
  }
  // Runs after every outcome, including those that gave no reward, so that choices of this step
  // are not credited with the result of the next.
  learner.clearPending();
  return true;
}

}  // namespace vorlan::scheduling
