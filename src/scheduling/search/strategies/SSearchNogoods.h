// The complete search of the scheduling engine: restarts with nogood
// learning.
//
// Every run step restarts from the root state of the engine model,
// simplifies its nogoods and branching choices there, and makes one dive:
// variables are decided one by one with domain-splitting restraints,
// propagating after each decision, until every variable is fixed or the
// model fails. A failure is replayed from the root to find a small subset of
// the dive's decisions that still fails; that subset becomes a nogood, which
// propagates through two watched literals in later dives. What is refuted at
// the root (failed probes, unit nogoods, dead choices) is posted there and
// saved, so the root only narrows; when it becomes inconsistent the search
// space is exhausted and the search reports optimality (with a solution) or
// infeasibility.
//
// Branching reads two learnt measures: each choice's score, a running
// average of how much its decision narrowed the domains (centred on the
// mean reduction at its depth), and each candidate's activity, bumped by the
// propagations of the nogoods on its variable and decayed at every conflict.
// A small dose of randomness (positions and choices swapped now and then)
// comes from the model's random generator only.
//
// There is no search tree: every dive restarts from the saved root, so
// nothing is trailed or backtracked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SNogood.h"
#include "scheduling/search/SKernelWatch.h"
#include "scheduling/search/decisions/SRestraint.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/decisions/SVarGaps.h"

namespace vorlan {
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

class SExecutor;

// One branching alternative: a restraint and its learnt score.
struct SBranchChoice {
  std::unique_ptr<SRestraint> restraint;
  double score = 0.0;
};

// A variable and one aspect of it (a restraint category) the search
// branches on, with the choices it may take.
struct SBranchCandidate {
  // The variable's model index (its object id).
  std::int32_t varIndex = -1;
  // The variable itself.
  SVar* var = nullptr;
  std::uint8_t category = 0;
  std::vector<SBranchChoice> choices;
  double activity = 0.0;
};

// The running mean reduction of the decisions made at one depth.
struct SDepthStat {
  double mean = 0.0;
  std::uint32_t count = 0;
};

class SSearchNogoods : public SSearch {
 public:
  // Dive results.
  static constexpr int kRootConflict = 0;
  static constexpr int kImproved = 1;
  static constexpr int kEquivalent = 2;
  static constexpr int kNoSolution = 3;
  static constexpr int kStopped = 4;
  // Learnt nogoods hold at most this many literals.
  static constexpr std::size_t kMaxNogoodSize = 10;
  // A nogood that has not propagated for more root cleanings is forgotten.
  static constexpr std::uint32_t kMaxNogoodAge = 3000;
  // A dive makes at most this many decisions per candidate.
  static constexpr std::size_t kDiveDecisionsPerCandidate = 256;

  // Builds both gaps sets, the two kernel watches and the executor, and
  // enters the nogood pass in the model's end-of-fix-point list.
  explicit SSearchNogoods(const SSearchArgs& args);
  // Unwatches and destroys the nogoods and leaves every list the search
  // entered.
  ~SSearchNogoods() override;

  // One restart and one dive; always true (the end of the search is told by
  // the status bits).
  bool run() override;
  const char* tag() const override { return "nogoods"; }

  // " #decisions=<candidates>, #choices/decisions=<mean>, #nogoods=<count>,
  // #literals/nogoods=<mean>", the means with one decimal.
  std::string statistics() const;

  // Fields, in order.
  std::unique_ptr<SExecutor> executor;
  std::vector<std::unique_ptr<SNogood>> nogoods;
  // The queue of nogoods whose watches are pending; its pass flag is the
  // one the nogood pass reads (set at construction and before every dive).
  SNogoodStore nogoodQueue;
  // Reset to the root domains at every restart; receives what nogoods
  // refute during a dive.
  SVarGapsSet currentGaps;
  // Never reset; receives what is refuted at the root.
  SVarGapsSet permanentGaps;
  // Per category (in the order 0, 6, 1, 7, 2, 8, 3, 9, 10), by the
  // variable's index in its list of the model: its candidate, -1 for none.
  std::array<std::vector<std::int32_t>, 9> candidateIndex;
  std::vector<SBranchCandidate> candidates;
  std::vector<SDepthStat> depthStats;
  // The decisions of the current dive, in order.
  std::vector<std::unique_ptr<SRestraint>> decisions;
  std::int32_t refineRounds = 2;
  SReductionKernelWatch reductionWatch;
  SNogoodKernelWatch nogoodPassWatch;

 protected:
  // Restore the root state (saving it when the cut asks), reset the
  // current gaps to it and rewatch every nogood.
  void resetToRoot();
  // The same without saving the root.
  void resetToRootNoSave();
  // The stop flag is set or the model is in conflict.
  bool mustStop() const;
  // The candidate of var for the category; null when it has none.
  SBranchCandidate* candidateOf(const SVar* var, std::uint8_t category);

  void initCandidates();
  void reprobe();
  // Halves [lo, hi] into two restraints of the candidate's variable and
  // category, probed at the root (probe) or appended with score.
  void split(std::size_t candidate, std::int64_t lo, std::int64_t hi, bool probing, double score);
  void probe(std::size_t candidate, std::unique_ptr<SRestraint> restraint);
  bool refineChoice(std::size_t candidate, std::size_t choice);
  int dive(SSolution* store);
  // The most decisions one dive makes: every decision after the first of
  // a candidate narrows a domain, by at least half of a choice's range in
  // the usual case, so a sound dive stays far below it.
  std::size_t diveDecisionBudget() const { return kDiveDecisionsPerCandidate * (candidates.size() + 1); }
  // Gives an undecided candidate without any choice the halves of its
  // current domain.
  void renewChoices(std::size_t candidate);
  // The index of the choice to decide, -1 for none.
  std::int32_t firstChoice(std::size_t candidate);
  // Splits the current choice and moves current to the half taken (-1
  // when the choice was erased without a usable half).
  std::int32_t nextChoice(std::size_t candidate, std::int32_t& current);
  void applyDecision(SBranchChoice& choice);

  std::vector<std::size_t> conflictCore();
  void learn();
  // Turns the decisions at the core's indexes into a nogood: merged with a
  // nogood it differs from in one mergeable literal, dropping those it
  // subsumes; nothing for a duplicate or a nogood that is too long.
  void recordNogood(std::vector<std::size_t> core);
  void destroyNogood(std::size_t position);
  void cleanNogoods();
  void cleanChoices();

  // When clear, a failed dive is recorded as the nogood of its whole
  // decision path, without reduction, merging or subsumption: a reference
  // that is sound by construction.
  bool learning = true;

 private:
  void probeCandidates(bool create);
  void probeInterval(SIntervalVar* var, bool create);
  void refine(std::size_t candidate);
  void centreScores();
  void rewatchAll();
  // The position of a literal or choice among the candidate tables.
  std::int32_t* indexSlot(const SVar* var, std::uint8_t category);
  std::size_t addCandidate(SVar* var, std::uint8_t category);
  // Narrows a range literal of category 6 (range variable), 9 or 10 to the
  // permanent gaps and the current domain; false when no value is left.
  bool narrowToRoot(SRestraint& r);
};

}  // namespace vorlan::scheduling
