// The root search of one scheduling task: it decides the task's portfolio
// at construction, owns it through one composite and runs it one step per
// call. It also holds what the searches of a task share through their
// master pointer: the task index of the run lines, the initial solution,
// the guide tables, the objective landscape and the relaxation hints.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scheduling/search/SSearch.h"

namespace vorlan {
class SObject;
class SVar;
}

namespace vorlan::scheduling {

class SObjectiveLandscape;
class SSearchComposite;

// One resource's order in a relaxed solution: the resource (a disjunctive
// constraint or a cumul function of the engine model), the relaxation's
// value for it, copied along, and the positions of the resource's
// intervals in the relaxed order.
struct SRelaxHint {
  SObject* resource = nullptr;
  double value = 0.0;
  std::vector<std::uint32_t> order;
};
// The hints of one relaxation, one entry per resource it ordered.
using SRelaxHintList = std::vector<SRelaxHint>;

// The search settings of one task, as read from the scheduling parameters.
struct SSearchSettings {
  std::uint32_t taskIndex = 0;
  // 0 base search, 1 large-neighbourhood search, 2 complete search.
  std::uint32_t taskMode = 0;
  std::uint64_t initialSolutionIterations = 500;
  std::uint64_t simuIterations = 20;
  std::uint64_t randomEvalIterations = 1500;
  bool skipBounds = false;
  std::int64_t relaxBackpropagationBudget = 500000000;
  bool skipSearchFromRelax = false;
  bool skipLazyPropagation = false;
  bool skipObjectiveLandscapes = false;
  bool skipLS = false;
  bool skipLNS = false;
  bool forceLNS = false;
  std::uint32_t completeSearch = 1;
  std::uint64_t runsBetweenExternalRequestsCompleteSearch = 100;
  std::int64_t nrjLPMaxAbsentValue = 1000000;
  std::uint32_t nrjLPMaxCliqueNodes = 1000;
  std::string dumpDir;
  std::uint64_t shavingBudget = 25000000;
  bool useAllMoves = false;
  double probaHigherMoveSize = 0.1;
  double probaDiversifyEquivalent = 0.9;
  std::uint64_t maxUnsuccessfulLazyMoves = 100;
  std::uint64_t colElimMaxNbArcs = 2000000;
  bool colElimDumpDD = false;
  // No complete-search task runs beside this one (it runs alone, or beside
  // large-neighbourhood tasks only), so its own pool also holds the
  // complete search.
  bool noCompleteSearchTask = false;
};

// A guide: ranges of doubles keyed by (variable, aspect byte). A missing key
// answers [1, -1], which gives no guidance.
class SGuideTable {
 public:
  SGuideTable(SModel* model, std::uint32_t index) noexcept : model_(model), index_(index) {}

  void set(const SVar* variable, std::uint8_t aspect, std::pair<double, double> range);
  std::pair<double, double> get(const SVar* variable, std::uint8_t aspect) const;
  std::size_t size() const noexcept { return ranges_.size(); }
  std::uint32_t index() const noexcept { return index_; }
  SModel* model() const noexcept { return model_; }

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<const SVar*, std::uint8_t>& key) const noexcept;
  };

  SModel* model_;
  std::unordered_map<std::pair<const SVar*, std::uint8_t>, std::pair<double, double>, KeyHash> ranges_;
  std::uint32_t index_;
};

class SSearchMaster final : public SSearch {
 public:
  // Initial-solution states.
  static constexpr std::uint32_t kInitialSolutionPending = 0;
  static constexpr std::uint32_t kInitialSolutionIncomplete = 1;
  static constexpr std::uint32_t kInitialSolutionInfeasible = 2;
  static constexpr std::uint32_t kInitialSolutionDone = 3;

  // Builds the portfolio of the task from the settings.
  SSearchMaster(SModel& model, SSolution* initialSolution, SSolution* solutionStore, SObjectiveValues* bounds,
                const SSearchSettings& settings);
  ~SSearchMaster() override;

  bool run() override;
  const char* tag() const override { return "master"; }

  // Replaces guide table index (0..2) by a new empty one and returns it.
  SGuideTable* resetGuide(std::uint32_t index);
  SGuideTable* guide(std::uint32_t index) const noexcept { return guides[index].get(); }
  std::uint32_t taskIndex() const noexcept { return settings.taskIndex; }

  std::unique_ptr<SGuideTable> guides[3];
  std::unique_ptr<SObjectiveLandscape> landscape;
  SSearchSettings settings;
  SSolution* initialSolution = nullptr;
  std::uint32_t initialSolutionState = kInitialSolutionPending;
  std::unique_ptr<SSearchComposite> composite;
  // Appended by the dichotomic bound search, read by the search from the
  // relaxations; they point into the engine model.
  std::vector<SRelaxHintList> relaxationHints;
  // The best value of the single minimised integer term that any search of
  // the engine found in a schedule the model accepted (null: only this
  // master's own): the bound search's shaving tries to refute a schedule
  // beating it.
  const std::atomic<std::int64_t>* sharedBestTerm = nullptr;
  // The members the settings asked for that this engine cannot build yet,
  // in the order the portfolio would have held them.
  std::vector<std::string> unavailable;

 private:
  void buildCompleteSearch();
  void buildPortfolio();
  SSearchArgs memberArgs(std::uint8_t memberOptions) const;
  void skip(const char* name);
};

}  // namespace vorlan::scheduling
