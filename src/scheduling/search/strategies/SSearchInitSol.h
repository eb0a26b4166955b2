// The searches that turn a user's initial solution into a first solution of
// the task. The solution is replayed on the engine model and classified in
// the master's initialSolutionState: a complete replay is stored at once, an
// incomplete one is completed by dives, and one that conflicts is partly
// restored, every non-empty combination of its variable kinds in turn, and
// completed by dives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

// The dive orders used to complete an initial solution; the lazy list freezes
// the bound, length and slack rules at the start of each dive.
std::vector<std::unique_ptr<SSelector>> makeInitialSelectors(const SModel& model);
std::vector<std::unique_ptr<SSelector>> makeInitialSelectorsLazy(const SModel& model);

class SSearchInitSol final : public SSearchComposite {
 public:
  SSearchInitSol(SSearchMaster* owner, const SSearchArgs& args, std::uint64_t iterationLimit);
  bool isCanceled() override;
  const char* tag() const override { return "ins"; }
};

class SSearchInitSolFixed final : public SSearch {
 public:
  explicit SSearchInitSolFixed(const SSearchArgs& args) : SSearch(args) {}
  bool isCanceled() override;
  bool run() override;
  const char* tag() const override { return "insfxd"; }
};

class SSearchInitSolIncomplete final : public SSearch {
 public:
  explicit SSearchInitSolIncomplete(const SSearchArgs& args);
  bool isCanceled() override;
  bool run() override;
  const char* tag() const override { return "insicp"; }

  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;
  // Dives made, for the accounting of the tests and the run lines.
  std::uint64_t dives = 0;
};

class SSearchInitSolInfeasible final : public SSearchComposite {
 public:
  SSearchInitSolInfeasible(SSearchMaster* owner, const SSearchArgs& args, std::uint64_t iterationLimit);
  bool isCanceled() override;
  const char* tag() const override { return "insinf"; }
};

class SSearchInitSolInfeasiblePartialRestore final : public SSearch {
 public:
  // One restore operation over one variable kind, with its field mask.
  struct RestoreStep {
    void (*restore)(const SSolution&, SModel&, std::uint32_t) = nullptr;
    std::uint32_t mask = 0;
  };

  SSearchInitSolInfeasiblePartialRestore(const SSearchArgs& args, std::uint64_t iterationLimit);
  bool isCanceled() override;
  bool run() override;
  const char* tag() const override { return "insinfp"; }
  // Fills restorePlan with the kinds whose entries would still narrow the
  // model's domains; true when it holds at least one step.
  bool buildRestorePlan(const SSolution& initial, bool lazy);

  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::vector<RestoreStep> restorePlan;
  std::uint32_t maskCounter = 0;
  std::uint32_t maskEnd = 0;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;
  std::uint64_t iterationLimit = 0;
  std::uint64_t dives = 0;
};

}  // namespace vorlan::scheduling
