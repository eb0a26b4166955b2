// The arc-flow bounder engine: the run (truck bound, tree bound, the LP
// with cut-and-price and probing, the optimality check), the reading of
// known solutions, and the statistics.
//
// Soundness rules every step keeps:
// - a bound is only read from an LP the facade solved to optimality, and
//   then from its pricing bound (a Lagrangian bound with a rounding margin
//   over every arc, the arcs outside the LP included), never from the
//   reported objective alone;
// - an LP that is not optimal gives no bound (-infinity), except when it is
//   proven infeasible over every arc, which gives +infinity; an LP that is
//   infeasible only for want of arcs gets the arcs its infeasibility proof
//   misses and is solved again;
// - arcs are removed for good only at the root: by probing (all branches
//   using them pruned by the distance upper bound) and by reduced costs
//   against the upper bound with a tolerance.
#include "routing/arcs/VrpArcsBounderEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "core/TraceContext.h"
#include "routing/arcs/SpanningTreeBounds.h"
#include "routing/arcs/VrpArcsProber.h"
#include "routing/arcs/VrpArcsTreeSearch.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_arcs_bounder_engine {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// How long the probing loop may climb: it ends when the depth reaches this.
constexpr std::uint32_t kMaxProbingDepth = 5;
// A cut row or column counts as used from this dual or value on.
constexpr double kNonZero = 1e-6;
// The largest model whose arc tree is searched for the solutions the bound
// leaves open: beyond it the tree is too large to finish, and the thread
// is better left to the other engines.
constexpr std::uint32_t kTreeSearchMaxCustomers = 20;

// The millisecond tick count in microseconds (the statistics are kept in
// microseconds, measured at millisecond resolution).
std::uint64_t nowMicroseconds() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(ms.count()) * 1000;
}

// Adds the time since its construction to a counter when it goes.
class ScopedTimer {
public:
  explicit ScopedTimer(std::uint64_t& counter) : counter_(counter), start_(nowMicroseconds()) {}
  ~ScopedTimer() { counter_ += nowMicroseconds() - start_; }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
  std::uint64_t& counter_;
  std::uint64_t start_;
};

// ceil(total / capacity) with a tolerance that can only weaken the bound,
// so that a rounding error in the sum never adds a truck.
std::int64_t trucksForDemand(double total, double capacity) {
  if (!(capacity > 0) || !std::isfinite(capacity) || !std::isfinite(total) || total <= 0) return 0;
  const double ratio = total / capacity;
  return static_cast<std::int64_t>(std::ceil(ratio - 1e-6 * std::max(1.0, ratio)));
}

}  // namespace vrp_arcs_bounder_engine

VrpArcsBounderEngine::VrpArcsBounderEngine(const VrpModel& model, std::int64_t seed, VrpArcsBounderOptions options)
    : model_(model), seed_(seed), options_(std::move(options)) {
  if (model.truckTypes.empty()) throw std::invalid_argument("The arc bounder needs a routing model with a truck type.");
}

VrpArcsBounderEngine::~VrpArcsBounderEngine() = default;

// ---------------------------------------------------------------------------
// Hosts and callbacks.

bool VrpArcsBounderEngine::isStopped() const {
  return finished_ || stopRequested_.load(std::memory_order_relaxed);
}

void VrpArcsBounderEngine::stop() { stopRequested_.store(true, std::memory_order_relaxed); }

void VrpArcsBounderEngine::tick() {
  for (VrpCallback* callback : callbacks) callback->tick();
}

void VrpArcsBounderEngine::newSolution(const VrpSolution& solution) {
  for (VrpCallback* callback : callbacks) callback->onSolution(solution);
}

double VrpArcsBounderEngine::fixingUpperBound() const noexcept {
  if (model_.nbTrucksPriority() && truckUpperBound_ > truckLowerBound_) return std::numeric_limits<double>::infinity();
  return upperBound_;
}

void VrpArcsBounderEngine::reportDistanceBound(double x) {
  if (!(x > bound_ + kTolerance)) return;
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "distance lower bound: " << x << std::endl;
  bound_ = x;
  // The truck bound holds for every solution as well, so it travels with
  // the distance: the task replaces a slot's pair with each report.
  const std::pair<double, double> pair{static_cast<double>(truckLowerBound_), x};
  for (VrpCallback* callback : callbacks) callback->onDualBounds(pair);
}

// ---------------------------------------------------------------------------
// The run.

void VrpArcsBounderEngine::run() {
  reportTruckBound();
  reportDistanceBound(distanceTreeBound());
  // Without customers the tree bound (0) is all there is to prove.
  if (isStopped() || model_.nbCustomers() == 0) return;
  createParts();
  if (!isStopped()) {
    if (model_.hasTimeWindows())
      cutAndPrice(false);
    else
      probingLoop();
  }
  writeStatistics();
  if (!isStopped()) checkOptimality();
  if (!isStopped()) searchTree();
}

// Without time windows, whose lateness the tree does not follow.
void VrpArcsBounderEngine::searchTree() {
  if (model_.hasTimeWindows() || model_.nbCustomers() > vrp_arcs_bounder_engine::kTreeSearchMaxCustomers) return;
  if (upperBound_ <= bound_ + kTolerance) return;
  VrpArcsTreeSearch search(*this);
  search.run();
  if (auto* os = trace(TraceChannel::Vrp, 2)) {
    *os << "tree search: " << search.nodes() << " nodes, " << search.solutions() << " solutions" << std::endl;
  }
}

void VrpArcsBounderEngine::reportTruckBound() {
  using namespace vrp_arcs_bounder_engine;
  std::int64_t t = 0;
  if (model_.nbCustomers() > 0) {
    t = 1;
    for (const CapacityConstraint& cc : model_.capacityConstraints)
      t = std::max(t, trucksForDemand(cc.totalDemand, cc.truckCapacity));
  }
  truckLowerBound_ = t;
  const std::pair<double, double> pair{static_cast<double>(t), -kInfinity};
  for (VrpCallback* callback : callbacks) callback->onDualBounds(pair);
}

double VrpArcsBounderEngine::distanceTreeBound() {
  const std::uint32_t n = model_.nbCustomers();
  const auto forbidArcs = [this, n](auto& bound) {
    for (std::uint32_t i = 0; i <= n; ++i)
      for (std::uint32_t j = 0; j <= n; ++j)
        if (i != j && model_.isArcForbidden(0, i, j, 0)) bound.forbid(i, j);
  };
  if (model_.nbTrucks() == 1) {
    VrpOneTreeBound tree(model_, n + 1);
    forbidArcs(tree);
    tree.stopCallbacks.push_back([this, &tree] {
      tick();
      if (isStopped()) tree.stopRequested = true;
    });
    return tree.compute();
  }
  VrpForestBound forest(model_, n + 1, model_.minNbTrucks(), model_.nbTrucks());
  forbidArcs(forest);
  forest.stopCallbacks.push_back([this, &forest] {
    tick();
    if (isStopped()) forest.stopRequested = true;
  });
  return forest.compute();
}

void VrpArcsBounderEngine::createParts() {
  if (lp_ == nullptr) {
    lp_ = std::make_unique<VrpArcsLpSolver>(*this, model_, options_.lp);
    if (options_.configureLp) options_.configureLp(*lp_);
  }
  if (separator_ == nullptr) separator_ = std::make_unique<VrpCutSeparator>(*this, model_);
  if (prober_ == nullptr) prober_ = std::make_unique<VrpArcsProber>(*this, static_cast<std::uint32_t>(seed_));
}

// The depth climbs while probing gains nothing and falls back after a gain.
void VrpArcsBounderEngine::probingLoop() {
  using namespace vrp_arcs_bounder_engine;
  std::int64_t depth = 1;
  while (true) {
    const std::uint32_t fixedArcs = stats_.fixedArcs;
    const std::uint32_t fixedCuts = stats_.fixedCuts;
    const double upper = upperBound_;
    const double lower = bound_;
    cutAndPrice(false);
    if (isStopped()) break;
    probingDepths_.push_back(static_cast<std::uint32_t>(depth));
    prober_->probeNode(0, static_cast<std::uint32_t>(depth));
    if (isStopped()) break;
    const bool changed =
        fixedArcs != stats_.fixedArcs || fixedCuts != stats_.fixedCuts || upper != upperBound_ || lower != bound_;
    depth += changed ? -1 : 1;
    if (depth < 1 || depth >= static_cast<std::int64_t>(kMaxProbingDepth)) break;
  }
}

// The LP optimum is optimal for the model when it is integral, no arc
// outside the LP prices out and no cut is violated; the model still judges
// the routes.
void VrpArcsBounderEngine::checkOptimality() {
  if (solveWithStatistics() != VrpLpSolveResult::Solved || !lp_->isIntegral()) return;
  const double priced = timedPricingBound();
  if (isStopped() || priced == -std::numeric_limits<double>::infinity() || !lp_->arcsToAdd().empty()) return;
  std::uint32_t cuts = 0;
  {
    vrp_arcs_bounder_engine::ScopedTimer timer(stats_.cutFinderMicroseconds);
    cuts = separator_->separate(*lp_, 1);
  }
  if (cuts > 0 || isStopped()) return;
  const std::optional<VrpSolution> solution = lp_->extractSolution();
  if (!solution || !model_.isFeasible(*solution)) return;
  newSolution(*solution);
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "Vrp solver found optimal solution" << std::endl;
}

// ---------------------------------------------------------------------------
// Solving, pricing, separation.

VrpLpSolveResult VrpArcsBounderEngine::solveWithStatistics() {
  using namespace vrp_arcs_bounder_engine;
  ScopedTimer timer(stats_.lpMicroseconds);
  const VrpLpSolveResult result = lp_->solve();
  if (result == VrpLpSolveResult::Failed) finished_ = true;
  ++stats_.lpSolves;
  if (lp_->isOptimal()) {
    for (std::int32_t c = 0; c < lp_->columnCount(); ++c)
      if (lp_->columnValue(c) >= kNonZero) ++stats_.nonZeroColumns;
    if (lp_->cutRowCount() > 0) {
      const std::vector<double> duals = lp_->rowDuals();
      for (const VrpCutRow& row : lp_->cutRows())
        if (std::fabs(duals[static_cast<std::size_t>(row.row)]) >= kNonZero) ++stats_.nonZeroRows;
    }
  }
  return result;
}

double VrpArcsBounderEngine::timedPricingBound() {
  vrp_arcs_bounder_engine::ScopedTimer timer(stats_.boundMicroseconds);
  return lp_->pricingBound();
}

void VrpArcsBounderEngine::addArcsToAdd(std::uint32_t& added) {
  // Copied: adding a column does not touch the list, but keep it plain.
  const std::vector<VrpArc> arcs = lp_->arcsToAdd();
  for (const VrpArc& a : arcs) {
    const std::size_t index = lp_->arcIndex(a.tail, a.head);
    const VrpArcEntry& arc = lp_->arcs()[index];
    if (arc.inLp || arc.forbidden) continue;
    lp_->addColumn(index, true);
    ++added;
  }
  stats_.addedArcs += added;
}

VrpArcsBounderEngine::LpOutcome VrpArcsBounderEngine::solveCompleting() {
  while (true) {
    (void)solveWithStatistics();
    if (isStopped()) return LpOutcome::Stopped;
    if (lp_->isOptimal()) return LpOutcome::Optimal;
    if (lp_->isProvenInfeasible()) return LpOutcome::ProvenInfeasible;
    // Infeasible without proof: the proof fails over some missing arcs,
    // which pricing lists. A limited or failed solve lists none.
    (void)timedPricingBound();
    std::uint32_t added = 0;
    addArcsToAdd(added);
    if (added == 0) return LpOutcome::NoBound;
  }
}

double VrpArcsBounderEngine::solveAndPrice() {
  using namespace vrp_arcs_bounder_engine;
  switch (solveCompleting()) {
    case LpOutcome::Optimal: return timedPricingBound();
    case LpOutcome::ProvenInfeasible: return kInfinity;
    default: return -kInfinity;
  }
}

double VrpArcsBounderEngine::cutAndPrice(bool quiet) {
  using namespace vrp_arcs_bounder_engine;
  const std::uint32_t n = model_.nbCustomers();
  const auto limit = static_cast<std::uint32_t>(std::max(1.0, std::ceil(120.0 / std::sqrt(n + 1.0))));
  double best = -kInfinity;
  while (true) {
    (void)eliminateLateArcs();
    const LpOutcome outcome = solveCompleting();
    if (outcome == LpOutcome::ProvenInfeasible) return kInfinity;
    if (outcome != LpOutcome::Optimal) return best;
    const double g = lp_->objectiveValue();
    std::uint32_t added = 0;
    if (!isStopped()) {
      const double m = timedPricingBound();
      best = std::max(best, m);
      if (!quiet) reportDistanceBound(best);
      if (best >= upperBound_ + kTolerance) return best;
      // The duals of this solve are still the LP's: fix before the LP grows.
      if (!quiet) fixByReducedCost();
      if (!isStopped()) {
        addArcsToAdd(added);
        tick();
        if (!isStopped()) {
          if (auto* os = trace(TraceChannel::Vrp, 3))
            *os << "cut-and-price: " << m << " <= lp value " << g << " nb added arcs " << added << std::endl;
          // Pricing goes on without separation while the bound lags.
          if (added > 0 && m < std::max(0.7 * best, 0.2 * g)) continue;
        }
      }
    }
    tick();
    if (isStopped()) return best;
    const bool refined = !quiet && refineTrucks();
    const bool eliminated = eliminateLateArcs();
    const std::uint32_t cuts = separate(limit);
    tick();
    if (isStopped()) return best;
    if (cuts == 0 && added == 0 && !refined && !eliminated) return best;
  }
}

// With the number of trucks first, no better solution uses more trucks
// than the best known one; otherwise the model's own truck count is the
// only valid limit (a solution with fewer trucks may cost more).
bool VrpArcsBounderEngine::refineTrucks() {
  const bool priority = model_.nbTrucksPriority();
  if (!priority && model_.nbTrucks() >= lp_->degreeTruckCount()) return false;
  for (VrpCallback* callback : callbacks) callback->processMessages();
  if (isStopped() || truckUpperBound_ == kNoTruckUpperBound) return false;
  const std::int64_t target = priority ? truckUpperBound_ : static_cast<std::int64_t>(model_.nbTrucks());
  mipsolver::MipSolver& facade = lp_->lp();
  const std::int32_t inRow = lp_->inDegreeRow(lp_->depot());
  const std::int32_t outRow = lp_->outDegreeRow(lp_->depot());
  const double u = std::floor(facade.getConstraintUpper(inRow));
  if (!(static_cast<double>(target) < u - 0.5)) return false;
  const auto setUpper = [&](double value) {
    (void)facade.setConstraintUpper(inRow, value);
    (void)facade.setConstraintUpper(outRow, value);
  };
  setUpper(static_cast<double>(target));
  const LpOutcome outcome = solveCompleting();
  if (outcome == LpOutcome::Optimal) {
    lp_->setDegreeTruckCount(static_cast<std::uint32_t>(target));
    return true;
  }
  setUpper(u);
  if (outcome != LpOutcome::Stopped) (void)solveWithStatistics();
  return false;
}

std::uint32_t VrpArcsBounderEngine::separate(std::uint32_t limit) {
  vrp_arcs_bounder_engine::ScopedTimer timer(stats_.cutFinderMicroseconds);
  (void)solveWithStatistics();
  if (isStopped()) return 0;
  const std::uint32_t found = separator_->separate(*lp_, limit);
  for (std::size_t k = pool_.applied(); k < pool_.size(); ++k) {
    tick();
    if (isStopped()) continue;
    (void)lp_->addCutRow(pool_.cut(k));
    ++stats_.addedCuts;
  }
  pool_.setApplied(pool_.size());
  if (latenessCutsEnabled_) seedFromBestSolution();
  return found;
}

void VrpArcsBounderEngine::fixByReducedCost() {
  const double incumbent = fixingUpperBound();
  if (!std::isfinite(incumbent) || isStopped() || !lp_->isOptimal()) return;
  const std::vector<VrpArc> removed = lp_->fixArcsByReducedCost(incumbent, kTolerance);
  stats_.reducedCostFixedArcs += static_cast<std::uint32_t>(removed.size());
  if (!removed.empty())
    if (auto* os = trace(TraceChannel::Vrp, 2))
      *os << "removed " << removed.size() << " arcs by reduced cost" << std::endl;
}

// ---------------------------------------------------------------------------
// Lateness.

bool VrpArcsBounderEngine::eliminateLateArcs() {
  if (!model_.hasTimeWindows() || latenessCutsEnabled_) return false;
  for (VrpCallback* callback : callbacks) callback->processMessages();
  if (!latenessCutsCanBeEnabled_ || isStopped()) return false;
  const std::uint32_t n = model_.nbCustomers();
  std::uint32_t marked = 0;
  std::uint32_t fixed = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    tick();
    // The marks made so far are valid; the rest waits for a run that is
    // not stopped, which this one will not be again.
    if (isStopped()) return fixed > 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const std::size_t index = lp_->arcIndex(i, j);
      const VrpArcEntry& arc = lp_->arcs()[index];
      if (arc.forbidden || !model_.isArcForbidden(0, i, j, 1)) continue;
      lp_->setForbidden(i, j, true);
      ++marked;
      if (arc.inLp && !lp_->isFixedTo(index, 0.0)) {
        lp_->fixColumn(index, 0.0);
        ++fixed;
      }
    }
  }
  if (auto* os = trace(TraceChannel::Vrp, 1)) {
    *os << "marked " << marked << " arcs as forbidden" << std::endl;
    *os << "fixed " << fixed << " / " << lp_->columnCount() << " arcs" << std::endl;
  }
  if (fixed > 0) seedFromBestSolution();
  latenessCutsCanBeEnabled_ = false;
  latenessCutsEnabled_ = true;
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "lateness cuts enabled" << std::endl;
  return fixed > 0;
}

void VrpArcsBounderEngine::seedFromBestSolution() {
  if (!newIncumbent_) return;
  (void)solveWithStatistics();
  if (isStopped() || lp_->isOptimal()) return;
  std::optional<VrpSolution> given;
  for (VrpCallback* callback : callbacks) {
    VrpSolution solution;
    if (callback->getExternalSolution(solution)) given = std::move(solution);
  }
  if (given) storedSolution_ = std::move(given);
  if (!storedSolution_) {
    finished_ = true;
    return;
  }
  newIncumbent_ = false;
  const std::uint32_t n = model_.nbCustomers();
  if (!storedSolution_->routes.empty()) {
    for (const VrpRoute& route : storedSolution_->routes[0]) {
      std::uint32_t previous = n;
      for (std::size_t k = 0; k <= route.size() && !route.empty(); ++k) {
        const std::uint32_t next = k < route.size() ? route[k] : n;
        // A solution of a model that is not this one is no route set here.
        if (next > n || next == previous) break;
        lp_->ensureArc(previous, next);
        previous = next;
      }
    }
  }
  (void)solveWithStatistics();
}

// ---------------------------------------------------------------------------
// Known solutions.

bool VrpArcsBounderEngine::onExternalSolution(double lateness, std::int64_t nbTrucks, double distance) {
  bool unchanged = true;
  if (truckUpperBound_ == kNoTruckUpperBound) {
    truckUpperBound_ = model_.nbTrucks();
    unchanged = false;
  }
  if (model_.hasTimeWindows()) {
    if (lateness > 0) return unchanged;
    if (!latenessCutsCanBeEnabled_ && !latenessCutsEnabled_) {
      truckUpperBound_ = model_.nbTrucks();
      upperBound_ = std::numeric_limits<double>::infinity();
      newIncumbent_ = true;
      if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "lateness cuts can be enabled" << std::endl;
      latenessCutsCanBeEnabled_ = true;
      unchanged = false;
    }
  }
  if (nbTrucks < truckUpperBound_) {
    if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "nbTrucks upper bound: " << nbTrucks << std::endl;
    truckUpperBound_ = nbTrucks;
    upperBound_ = distance;
    newIncumbent_ = true;
    unchanged = false;
  } else if (nbTrucks == truckUpperBound_) {
    upperBound_ = std::isnan(upperBound_) || std::isnan(distance) ? std::numeric_limits<double>::quiet_NaN()
                                                                  : std::min(upperBound_, distance);
  }
  return unchanged;
}

// ---------------------------------------------------------------------------
// Statistics.

void VrpArcsBounderEngine::writeStatistics() const {
  std::ostream* os = trace(TraceChannel::Vrp, 1);
  if (os == nullptr) return;
  const auto seconds = [](std::uint64_t us) { return static_cast<double>(us) / 1e6; };
  const std::uint64_t solves = std::max<std::uint64_t>(1, stats_.lpSolves);
  *os << "Stats: " << std::endl;
  *os << "  np lp iterations: " << stats_.lpSolves << " ; " << std::endl;
  *os << "  time in cut finder: " << seconds(stats_.cutFinderMicroseconds) << "s ; " << std::endl;
  *os << "  time in mip solver: " << seconds(stats_.lpMicroseconds) << "s ; " << std::endl;
  *os << "  time to compute bound: " << seconds(stats_.boundMicroseconds) << "s ; " << std::endl;
  *os << "  nb fixed cuts: " << stats_.fixedCuts << " ; " << std::endl;
  *os << "  nb fixed arcs: " << stats_.fixedArcs << " ; " << std::endl;
  *os << "  nb added arcs: " << stats_.addedArcs << " ; " << std::endl;
  *os << "  nb added cuts: " << stats_.addedCuts << " ; " << std::endl;
  *os << "  nb arcs removed by reduced cost: " << stats_.reducedCostFixedArcs << " ; " << std::endl;
  *os << "  avg nb nz rows: " << stats_.nonZeroRows / solves << " ; " << std::endl;
  *os << "  avg nb nz columns: " << stats_.nonZeroColumns / solves << " ; " << std::endl;
  pool_.print();
  if (separator_ != nullptr) separator_->printStats();
  *os << "best lower bound: " << bound_ << std::endl;
  if (lp_ != nullptr) {
    *os << "nb columns in lp " << lp_->columnCount() << std::endl;
    *os << "nb rows in lp " << lp_->cutRowCount() << std::endl;
  }
}

}  // namespace vorlan
