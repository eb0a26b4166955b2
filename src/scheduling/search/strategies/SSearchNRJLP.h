// The searches built on the energy LP relaxation of the model.
//
// A solved relaxation says, for every interval not absent, how much of it
// the LP wants present; the relaxation leaves these values in the master's
// guide table 0. SSearchNRJLPInfeasibility solves the relaxation once at
// the root: an LP proved infeasible proves the model infeasible, a solved
// one fills the guide, which the two other searches need. SSearchNRJLPGuided
// dives with rule lists that prefer decisions on the intervals the LP wants
// present. SSearchNRJLPForcePresence rounds the LP greedily: every optional
// interval is made present in decreasing order of its LP value, with
// propagation after each so that intervals excluded by earlier choices drop
// out, then one dive completes the schedule.
//
// Only the LP's proven statuses count: an optimal LP gives a bound and the
// guide, an infeasible one the proof; a stopped, limited or failed solve
// changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "scheduling/energylp/SEnergyLp.h"
#include "scheduling/relax/SRelaxationFramework.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

class SSearchNRJLPInfeasibility final : public SSearch {
 public:
  // Makes the relaxation solved by a run; tests give one whose solve they
  // control.
  using RelaxationMaker = std::function<std::unique_ptr<SRelaxNRJLP>(SRelaxNRJLPContext&)>;

  SSearchNRJLPInfeasibility(const SSearchArgs& args, const SRelaxParameters& settings);

  // A solution makes the proof pointless.
  bool isCanceled() override;
  // Propagates the root, solves the relaxation once and proves the model
  // infeasible when the LP is (with a solution stored, under the cut: that
  // solution optimal); always false (the search runs once).
  bool run() override;
  const char* tag() const override { return "infeas "; }

  SRelaxParameters relaxationSettings;
  RelaxationMaker relaxationMaker;
  // The result of the last solve (SRelaxNRJLP::kSolved, kInfeasible or
  // kNoResult; kNoResult before any) and the makespan bound it proved
  // (the smallest value when none).
  int lastResult = SRelaxNRJLP::kNoResult;
  std::int64_t lastBound = -9223372036854775807LL;
};

class SSearchNRJLPGuided final : public SSearch {
 public:
  explicit SSearchNRJLPGuided(const SSearchArgs& args);

  // Without LP presence values there is nothing to follow.
  bool isCanceled() override;
  // Waits for a first solution in the store.
  bool isDelayed() override;
  // One dive per run, each with the next selector; false after the last.
  bool run() override;
  const char* tag() const override { return "lpguide"; }

  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  // The LP presence value, highest first.
  SEvaluatorPtr presenceGuide;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;

 private:
  void buildSelectors(SGuideTable* lpGuide);
  // The table the selectors read (the master may replace its tables).
  const SGuideTable* builtGuide_ = nullptr;
};

class SSearchNRJLPForcePresence final : public SSearch {
 public:
  // forceFeasible 1: the variant that looks for a first solution ("lpfrcpf");
  // 0: the one that improves on solutions, guided by the landscape
  // ("lpfrcpo").
  SSearchNRJLPForcePresence(const SSearchArgs& args, std::uint8_t forceFeasible);

  bool isCanceled() override;
  bool isDelayed() override;
  // Forces the optional intervals present by LP value, then one dive with
  // the next selector; false after the last selector or when forcing fails.
  bool run() override;
  const char* tag() const override { return forceFeasible != 0 ? "lpfrcpf" : "lpfrcpo"; }

  // The intervals that have an LP presence value, highest value first, ties
  // in the model's order: the order in which a run makes those still
  // optional present.
  std::vector<SIntervalVar*> forcingOrder() const;

  std::uint8_t forceFeasible;
  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;

 private:
  void buildSelectors(SGuideTable* landscapeGuide);
  const SGuideTable* builtGuide_ = nullptr;
  // The empty guide of a master that holds a landscape but no guide table 2.
  std::unique_ptr<SGuideTable> ownGuide_;
};

}  // namespace vorlan::scheduling
