// Lower bounds and infeasibility proofs from relaxations of a scheduling
// model.
//
// Each relaxation keeps one structure of the model and drops the rest: a
// single disjunctive resource (SRelax and its rules), a resource with
// transition times, or an energy linear program. A bounding run (one
// SRelaxManager::run) first lets every relaxation work on the model as a
// whole (boundGlobally: raise the makespan bound, or prove that nothing is
// feasible), then asks each of them to bound every objective variable whose
// shape it recognises (boundObjective). The makespan bound then judges
// trials of the dichotomic bounding: a trial that leaves every interval an
// end max below the bound is refuted (isConsistent).
//
// The manager marks the intervals it collects (sflag::kMark) so that each is
// listed once and the precedence network can compute their tails; only one
// manager per model may live at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/relax/SObjectiveShape.h"
#include "scheduling/relax/SRelaxationBase.h"

namespace vorlan {
class SFloatVar;
class SIntegerVar;
class SIntervalVar;
class SModel;
class SObjectiveValues;
}  // namespace vorlan

namespace vorlan::scheduling {

class SRelaxManager;
class SSearch;

// The status byte of a relaxation.
namespace srelaxstatus {
inline constexpr std::uint8_t kDone = 0;        // a bound may have been posted
inline constexpr std::uint8_t kInfeasible = 1;  // the model has no solution
inline constexpr std::uint8_t kNothing = 2;     // not applicable, nothing done
}  // namespace srelaxstatus

class SRelaxation {
 public:
  SRelaxation() = default;
  virtual ~SRelaxation() = default;
  SRelaxation(const SRelaxation&) = delete;
  SRelaxation& operator=(const SRelaxation&) = delete;

  // Bound the variable one objective description defines.
  virtual std::uint8_t boundObjective(SRelaxObjective& objective) = 0;
  // Work on the model as a whole: raise the manager's makespan bound or
  // prove infeasibility.
  virtual std::uint8_t boundGlobally() = 0;
  // False when the current domains leave no schedule the relaxation keeps
  // (read by the trials of the dichotomy).
  virtual bool admitsDomains() const { return true; }
};

// The relaxations that work resource by resource: one ResourceRelaxation per
// disjunctive constraint, rebuilt for every objective.
class SRelax : public SRelaxation {
 public:
  explicit SRelax(SRelaxManager& manager);

  // The resource driver: builds, links within the back-propagation budget,
  // collects the records into objective.results and posts the best bound on
  // objective.objective.
  std::uint8_t boundObjective(SRelaxObjective& objective) override;
  std::uint8_t boundGlobally() override { return srelaxstatus::kNothing; }
  virtual std::unique_ptr<ResourceRelaxation> createResourceRelaxation(SObject* resource,
                                                                       const std::vector<SIntervalVar*>& intervals,
                                                                       SRelaxObjective& objective,
                                                                       SCoverCount& coverCount) = 0;
  virtual bool isApplicable(const SRelaxObjective& objective) const = 0;

  // One relaxation per disjunctive constraint with at least 3 jobs.
  void build(SRelaxObjective& objective);
  // Links every present term to the jobs that precede it.
  void backPropagate(SRelaxObjective& objective);

  SRelaxManager* manager;
  std::vector<std::unique_ptr<ResourceRelaxation>> relaxations;
  SCoverCount coverCount;
};

// What the creating search hands to the manager.
struct SRelaxParameters {
  bool enabled = true;
  // Relative tolerance of the dichotomy on float terms.
  double tolerance = 1e-6;
  std::int64_t nrjLPMaxAbsentValue = 1000000;
  std::int32_t nrjLPMaxCliqueNodes = 1000;
  // Work left for linking terms through the precedence network, in units
  // of (terms x interval variables); a negative parameter is a huge budget.
  std::uint64_t backpropagationBudget = 500000000;
};

class SRelaxManager {
 public:
  // Collects the intervals of interest and, when enabled, creates the
  // relaxations (energy LP, Held-Karp, Moore-Hodgson, Smith, Jackson, the
  // machine load of alternatives).
  SRelaxManager(SModel& model, SSearch* search, const SRelaxParameters& parameters);
  // Clears the marks of the collected intervals.
  ~SRelaxManager();
  SRelaxManager(const SRelaxManager&) = delete;
  SRelaxManager& operator=(const SRelaxManager&) = delete;

  // One bounding pass; true when a bound in values changed. A relaxation
  // that proves infeasibility puts a conflict into the model.
  bool run(SObjectiveValues& values);
  // False when some collected interval is present and the makespan bound
  // lies beyond every collected interval's end max, or when a relaxation
  // does not admit the current domains.
  bool isConsistent() const;
  // Tightens every objective term by bisection on its value and writes the
  // proved bounds into values; true when one changed.
  bool dichotomy(SObjectiveValues& values);
  // The bisection of a maximised integer term: its proved upper bound.
  std::int64_t dichotomyIntegerMax(SIntegerVar* term);

  // Appends (and owns) a relaxation; run calls them in this order.
  SRelaxation* addRelaxation(std::unique_ptr<SRelaxation> relaxation);

  SModel* model;
  SSearch* search;
  bool enabled;
  double tolerance;
  std::int64_t nrjLPMaxAbsentValue;
  std::int32_t nrjLPMaxCliqueNodes;
  std::uint64_t backpropagationBudget;
  // Per precedence-network node: the longest path to a collected interval.
  std::vector<std::int64_t> tails;
  std::vector<std::unique_ptr<SRelaxObjective>> objectives;
  std::vector<std::unique_ptr<SRelaxation>> relaxations;
  // The largest makespan lower bound found; only grows.
  std::int64_t makespanBound;
  std::vector<SIntervalVar*> collectedIntervals;
  // Called before each trial of the dichotomy with the term's index and the
  // value tried (tracing and tests).
  std::function<void(std::size_t, double)> trialObserver;

 private:
  void collect(SIntervalVar* interval);
  void collectIntervals();
  // A trial was cut short by a stop or a limit: it proves nothing.
  bool interrupted() const;
  // The bisections of one term; false when nothing was proved.
  bool dichotomyIntegerMin(std::size_t term, SIntegerVar* v, std::int64_t& bound);
  bool dichotomyIntegerMaxTerm(std::size_t term, SIntegerVar* v, std::int64_t& bound);
  bool dichotomyFloat(std::size_t term, SFloatVar* v, bool maximise, double& bound);
  void traceBound(std::size_t term, bool lower, const std::string& value) const;
  void termPrologue();
  void termEpilogue();

  std::uint8_t savedStrict_ = 0;
};

// An integer bound as a double that claims no more than the integer: a
// lower bound rounded down, an upper bound rounded up; the integer
// infinities become the infinities.
double sRelaxLowerAsDouble(std::int64_t v) noexcept;
double sRelaxUpperAsDouble(std::int64_t v) noexcept;

// The trial values of the bisection on [lo, hi] (lo < hi): lowerMid in
// [lo, hi), for a minimised term, upperMid in (lo, hi], for a maximised
// one. The difference is taken unsigned, so neither overflows.
std::int64_t dichotomyLowerMid(std::int64_t lo, std::int64_t hi) noexcept;
std::int64_t dichotomyUpperMid(std::int64_t lo, std::int64_t hi) noexcept;

}  // namespace vorlan::scheduling
