// The arc-flow bounder: lower bounds on the total distance of a routing
// model from the linear relaxation over arc variables, for the routing task.
//
// A run reports, in order: the truck bound of the capacities, a spanning-
// tree (one truck) or spanning-forest distance bound, then the bounds of the
// arc LP as cut-and-price raises them (pricing of the arcs outside the LP,
// separation of routing cuts), strengthened at the root by probing (a small
// branching tree whose pruned branches fix arcs and cut rows) and by
// reduced-cost fixing once a solution is known. When the LP optimum is
// integral, no arc prices out and no cut is violated, its routes are an
// optimal solution and are reported as such. On a small model a gap left
// then is searched by a branch and cut for its solutions.
//
// Only bounds that hold are reported: an LP ended by a limit, a failure or
// a stop gives none (never +infinity, never a pruning); +infinity comes
// from an LP proven infeasible over every arc only. The engine uses the
// costs and capacities of truck type 0: the task reduces the model to one
// truck type before it builds the engine.
//
// Threads: everything runs on the task's thread except `stop`, which only
// raises an atomic flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "routing/VrpBounderEngine.h"
#include "routing/arcs/VrpArcCutPool.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/arcs/VrpCutSeparator.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {

class VrpArcsProber;
class VrpCallback;
class VrpModel;

struct VrpArcsBounderOptions {
  VrpArcsLpOptions lp;
  // Called once with the LP right after it is built, before its first
  // solve: a place for facade parameters (limits) of the caller's.
  std::function<void(VrpArcsLpSolver&)> configureLp;
};

// The counters of a run.
struct VrpArcsBounderStatistics {
  std::uint64_t cutFinderMicroseconds = 0;
  std::uint64_t lpMicroseconds = 0;
  std::uint64_t boundMicroseconds = 0;
  std::uint32_t fixedArcs = 0;   // by probing at the root
  std::uint32_t fixedCuts = 0;   // cut rows restricted by probing
  std::uint32_t reducedCostFixedArcs = 0;
  std::uint32_t lpSolves = 0;
  std::uint32_t addedArcs = 0;
  std::uint32_t addedCuts = 0;
  std::uint64_t nonZeroRows = 0;     // cut rows with dual >= 1e-6, summed over optimal solves
  std::uint64_t nonZeroColumns = 0;  // columns with value >= 1e-6, summed over optimal solves
};

class VrpArcsBounderEngine final : public VrpBounderEngine, public VrpArcsLpHost, public VrpCutSeparatorHost {
public:
  static constexpr std::int64_t kNoTruckUpperBound = 2147483647;
  static constexpr double kTolerance = 1e-6;

  // The model is not owned and must outlive the engine; seed drives the
  // prober's shuffles. The LP, separator and prober are built by run.
  VrpArcsBounderEngine(const VrpModel& model, std::int64_t seed, VrpArcsBounderOptions options = {});
  ~VrpArcsBounderEngine() override;
  VrpArcsBounderEngine(const VrpArcsBounderEngine&) = delete;
  VrpArcsBounderEngine& operator=(const VrpArcsBounderEngine&) = delete;

  // VrpBounderEngine.
  void run() override;
  void stop() override;
  // Known solutions lower the truck and distance upper bounds; with time
  // windows only solutions without lateness count, and the first one turns
  // on the elimination of the arcs that must create lateness.
  bool onExternalSolution(double lateness, std::int64_t nbTrucks, double distance) override;

  // VrpArcsLpHost and VrpCutSeparatorHost.
  bool isStopped() const override;
  void tick() override;
  void newSolution(const VrpSolution& solution) override;
  VrpCutPool& cutPool() override { return pool_; }
  bool latenessCutsEnabled() const override { return latenessCutsEnabled_; }

  // What the engine reports through; not owned, filled by the task after
  // construction.
  std::vector<VrpCallback*> callbacks;

  // ---- The steps probing uses (valid once run built the LP) ----------------

  // Solves the LP (with statistics) and returns its pricing bound: a valid
  // bound over every arc, +infinity only when the LP is proven infeasible,
  // -infinity when the solve gives no bound. An LP infeasible only for
  // lack of arcs gets the arcs its infeasibility proof misses and is solved
  // again.
  double solveAndPrice();
  // Pricing and separation until neither changes the LP; returns the best
  // bound of the passes (+infinity only for a proven infeasible LP).
  // Unless quiet (inside probing), each pass reports its bound, refines the
  // truck count and fixes arcs by reduced cost.
  double cutAndPrice(bool quiet);
  // Reports x when it beats the reported bound by more than 1e-6.
  void reportDistanceBound(double x);

  // Builds the LP, the separator and the prober where absent (run does it
  // after its first two bounds).
  void createParts();
  VrpArcsLpSolver* lp() noexcept { return lp_.get(); }
  VrpArcsProber* prober() noexcept { return prober_.get(); }
  const VrpModel& model() const noexcept { return model_; }
  double upperBound() const noexcept { return upperBound_; }
  // The distance against which arcs and cut rows may be removed for good:
  // upperBound, except when the number of trucks comes first and a
  // solution with fewer trucks than the best known may still exist (its
  // distance may exceed upperBound, and a later, smaller truck limit would
  // find its arcs gone); +infinity then.
  double fixingUpperBound() const noexcept;
  double bound() const noexcept { return bound_; }
  std::int64_t truckUpperBound() const noexcept { return truckUpperBound_; }
  bool finished() const noexcept { return finished_; }
  bool latenessCutsCanBeEnabled() const noexcept { return latenessCutsCanBeEnabled_; }
  const VrpArcsBounderStatistics& statistics() const noexcept { return stats_; }
  VrpArcsBounderStatistics& statistics() noexcept { return stats_; }
  // The truck bound of the capacities (0 without customers).
  std::int64_t truckLowerBound() const noexcept { return truckLowerBound_; }
  // The depths the probing loop ran, in order (for its tests).
  const std::vector<std::uint32_t>& probingDepths() const noexcept { return probingDepths_; }

private:
  // What a solve came to once the arcs an infeasibility proof misses were
  // brought in.
  enum class LpOutcome : std::uint8_t { Optimal, ProvenInfeasible, NoBound, Stopped };

  void reportTruckBound();
  double distanceTreeBound();
  void probingLoop();
  void checkOptimality();
  // The branch and cut for solutions (VrpArcsTreeSearch) of a small model
  // without time windows, while a gap is left.
  void searchTree();
  void writeStatistics() const;

  [[nodiscard]] VrpLpSolveResult solveWithStatistics();
  LpOutcome solveCompleting();
  double timedPricingBound();
  void addArcsToAdd(std::uint32_t& added);
  bool refineTrucks();
  std::uint32_t separate(std::uint32_t limit);
  bool eliminateLateArcs();
  void seedFromBestSolution();
  void fixByReducedCost();

  const VrpModel& model_;
  std::int64_t seed_;
  VrpArcsBounderOptions options_;
  std::unique_ptr<VrpArcsLpSolver> lp_;
  std::unique_ptr<VrpCutSeparator> separator_;
  std::unique_ptr<VrpArcsProber> prober_;
  VrpCutPool pool_;
  std::optional<VrpSolution> storedSolution_;
  std::int64_t truckUpperBound_ = kNoTruckUpperBound;
  std::int64_t truckLowerBound_ = 0;
  double upperBound_ = std::numeric_limits<double>::infinity();
  double bound_ = -std::numeric_limits<double>::infinity();
  bool finished_ = false;
  std::atomic<bool> stopRequested_{false};
  bool latenessCutsCanBeEnabled_ = false;
  bool latenessCutsEnabled_ = false;
  bool newIncumbent_ = true;
  VrpArcsBounderStatistics stats_;
  std::vector<std::uint32_t> probingDepths_;
};

}  // namespace vorlan
