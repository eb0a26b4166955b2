// Critical multipliers by bisection over nested maximum closures.
//
// A scan of resource r keeps a sorted list of multiplier intervals, each with
// the closure that is optimal throughout it; the closures shrink as the
// multiplier grows. It starts from the pit at multiplier 0 and the empty
// closure at lambdaMax (above which no block pays for its consumption). A
// period's cumulative capacity is bracketed by bisecting the gap between the
// last interval whose closure uses more and the first that uses at most the
// capacity; a closure step at a multiplier inside a gap either extends a
// neighbouring interval (same closure) or inserts a new one. Intervals are
// matched with a tolerance of 5e-7, half the 1e-6 width at which a bracket is
// accepted.
//
// A closure step builds the cut network over the free blocks only (those in
// the lower neighbour's closure and not in the upper one's): source -> i with
// capacity v(i) when v(i) > 0, i -> sink with -v(i) otherwise, i -> j with
// capacity P + 1e-6 (P the total positive weight, so never saturated by a
// minimum cut) for every precedence among free blocks, and sink -> source
// with the same capacity at cost -1. The minimum-cost circulation is then a
// maximum flow; a block is in the closure when its potential differs from
// the sink's.
#include "algorithms/CriticalMultiplier.h"

#include "algorithms/LemonNetworkSimplex.h"
#include "core/NumericConstants.h"

#include <lemon/smart_graph.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace vorlan::CMA {

namespace {

constexpr double kTolerance = 1e-6;          // usage, width and potential comparisons
constexpr double kIntervalTolerance = 5e-7;  // membership of a multiplier in an interval

// min and max that give NaN when either operand is NaN.
using numeric_constants::kNaN;
double nanMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }
double nanMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }

bool near(double a, double b) { return a == b || std::fabs(a - b) < kTolerance; }

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// Must run before the other checks, which dereference these pointers. One period is the minimum
// because computePit reads discount 0.
void checkLists(const CPIT::Instance& instance) {
  if (!instance.precedences || !instance.values || !instance.capacities || !instance.resources || !instance.discounts)
    refuse("The instance lacks one of its precedence, value, capacity, resource or discount lists.");
  if (instance.discounts->empty()) refuse("The instance has 0 periods; at least 1 is required.");
}

// buildCutNetwork uses dependencies as indices into nodeOfBlock_, whose two extra entries are the
// source and the sink, so an index past the blocks has to be stopped here.
void checkPrecedences(const CPIT::Instance& instance) {
  const std::size_t blocks = instance.values->size();
  if (instance.precedences->size() != blocks)
    refuse("The instance has " + std::to_string(instance.precedences->size()) + " precedence lists for " +
           std::to_string(blocks) + " blocks.");
  for (std::size_t b = 0; b < blocks; ++b)
    for (uint32_t j : (*instance.precedences)[b])
      if (j >= blocks)
        refuse("Block " + std::to_string(b) + " depends on block " + std::to_string(j) + ", but the instance has " +
               std::to_string(blocks) + " blocks.");
}

void checkCapacities(const CPIT::Instance& instance) {
  const std::size_t periods = instance.discounts->size();
  const std::size_t resources = instance.resources->size();
  if (resources == 0) return;  // never read
  if (instance.capacities->size() != periods)
    refuse("The instance has " + std::to_string(instance.capacities->size()) + " capacity rows for " +
           std::to_string(periods) + " periods.");
  for (std::size_t t = 0; t < periods; ++t) {
    const std::vector<double>& row = (*instance.capacities)[t];
    if (row.size() != resources)
      refuse("Capacity row " + std::to_string(t) + " has " + std::to_string(row.size()) + " entries for " +
             std::to_string(resources) + " resources.");
    for (std::size_t r = 0; r < resources; ++r)
      if (std::isnan(row[r]))
        refuse("The capacity of resource " + std::to_string(r) + " in period " + std::to_string(t) + " is NaN.");
  }
}

// Values and weights must be finite: an infinite one makes lambdaMax infinite
// or NaN, and the bisection would halve an infinite gap forever.
const char* nonFinite(double x) { return std::isnan(x) ? "NaN" : std::isinf(x) ? "infinite" : nullptr; }

void checkNumbers(const CPIT::Instance& instance) {
  for (std::size_t i = 0; i < instance.values->size(); ++i)
    if (const char* bad = nonFinite((*instance.values)[i]))
      refuse("The value of block " + std::to_string(i) + " is " + bad + ".");
  for (std::size_t t = 0; t < instance.discounts->size(); ++t)
    if (std::isnan((*instance.discounts)[t])) refuse("The discount of period " + std::to_string(t) + " is NaN.");
  for (std::size_t r = 0; r < instance.resources->size(); ++r) {
    const CPIT::ResourceWeights& weights = *(*instance.resources)[r];
    for (uint32_t i = 0; i < weights.size(); ++i)
      if (const char* bad = nonFinite(weights.weight(i)))
        refuse("The weight of block " + std::to_string(i) + " on resource " + std::to_string(r) + " is " + bad + ".");
  }
}

}  // namespace

uint32_t BitSet::count() const {
  uint32_t total = 0;
  for (uint32_t word : words_) total += static_cast<uint32_t>(std::popcount(word));
  return total;
}

// The maps attach to graph, so it must be declared first: members are constructed in this order
// and destroyed in reverse.
struct CriticalMultiplierAlgorithm::Network {
  lemon::SmartDigraph graph;
  lemon::SmartDigraph::ArcMap<double> capacityMap{graph};
  lemon::SmartDigraph::ArcMap<int32_t> costMap{graph};
};

CriticalMultiplierAlgorithm::CriticalMultiplierAlgorithm(const CPIT::Instance& instance) {
  checkLists(instance);
  checkPrecedences(instance);
  checkCapacities(instance);
  checkNumbers(instance);
  instance_ = instance;
  network_ = std::make_unique<Network>();
  outsidePit_ = BitSet(blockCount());
}

CriticalMultiplierAlgorithm::~CriticalMultiplierAlgorithm() = default;

// Turns costs into negative profits so that the algorithm just maximises: a cost of 5 becomes -5.
// objectiveValue therefore returns a negated total cost when minimising.
double CriticalMultiplierAlgorithm::signedValue(uint32_t block) const {
  const double value = (*instance_.values)[block];
  return instance_.maximize ? value : -value;
}

double CriticalMultiplierAlgorithm::weight(uint32_t resource, uint32_t block) const {
  return (*instance_.resources)[resource]->weight(block);
}

double CriticalMultiplierAlgorithm::resourceUsage(const BitSet& bits, uint32_t resource) const {
  double total = 0;
  for (uint32_t i = 0; i < blockCount(); ++i) {
    const double w = weight(resource, i);  // every block, so a short weight list throws
    if (bits.test(i)) total += w;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Closure step

void CriticalMultiplierAlgorithm::markFreeBlocks(const ClosureRequest& request) {
  fixedBlocks_ = BitSet(blockCount());
  closureBits_ = BitSet(blockCount());
  if (!request.active) return;
  const BitSet& lower = solutions_[intervals_[request.position - 1].solution].bits;
  const BitSet& upper = solutions_[intervals_[request.position].solution].bits;
  // Because closures shrink as the multiplier grows, the result contains the upper closure and
  // lies inside the lower one. With lower {0, 1, 2} and upper {0} among 4 blocks, block 0 is fixed
  // in, block 3 is fixed out, and 1 and 2 are left to solve.
  closureBits_ = upper;
  for (uint32_t i = 0; i < blockCount(); ++i)
    if (upper.test(i) || !lower.test(i)) fixedBlocks_.set(i);
}

void CriticalMultiplierAlgorithm::buildCutNetwork(const ClosureRequest& request) {
  lemon::SmartDigraph& graph = network_->graph;
  const uint32_t n = blockCount();
  auto addArc = [&](int32_t from, int32_t to, double capacity, int32_t cost) {
    const lemon::SmartDigraph::Arc arc = graph.addArc(graph.nodeFromId(from), graph.nodeFromId(to));
    network_->capacityMap[arc] = capacity;
    network_->costMap[arc] = cost;
    arcList_.push_back(graph.id(arc));
  };
  // Maps block to node id: -1 for fixed blocks, the source at n, the sink at n + 1. If blocks 1
  // and 2 of 4 are free, it becomes {-1, 0, 1, -1, 2, 3}.
  nodeOfBlock_.assign(n + 2, -1);
  for (uint32_t i = 0; i < n; ++i)
    if (!fixedBlocks_.test(i)) nodeOfBlock_[i] = graph.id(graph.addNode());
  const int32_t source = nodeOfBlock_[n] = graph.id(graph.addNode());
  const int32_t sink = nodeOfBlock_[n + 1] = graph.id(graph.addNode());

  double positive = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (fixedBlocks_.test(i)) continue;
    double v = signedValue(i);
    // Charges the block for its consumption. With value 10 and weight 4, multiplier 2 leaves 2, a
    // source arc; multiplier 3 leaves -2, a sink arc of capacity 2.
    if (request.active) v -= weight(request.resource, i) * request.multiplier;
    if (v > 0) {
      addArc(source, nodeOfBlock_[i], v, 0);
      positive += v;
    } else {
      addArc(nodeOfBlock_[i], sink, -v, 0);
    }
  }
  const double uncut = positive + kTolerance;
  for (uint32_t i = 0; i < n; ++i) {
    if (fixedBlocks_.test(i)) continue;
    // A dependency in the upper closure is already taken and needs no arc. The lower closure holds
    // the dependencies of its own blocks, so free blocks do not depend on anything outside it.
    for (uint32_t j : (*instance_.precedences)[i])
      if (!fixedBlocks_.test(j)) addArc(nodeOfBlock_[i], nodeOfBlock_[j], uncut, 0);
  }
  addArc(sink, source, uncut, -1);
}

void CriticalMultiplierAlgorithm::clearNetwork() {
  network_->graph.clear();  // the arc maps follow the graph
  nodeOfBlock_.clear();
  arcList_.clear();
}

// Clearing first also removes what a run ended by an exception left behind. markFreeBlocks must
// precede buildCutNetwork, which creates nodes for the unfixed blocks.
std::optional<BitSet> CriticalMultiplierAlgorithm::solveClosure(const ClosureRequest& request, CmaCallback& callback) {
  clearNetwork();
  markFreeBlocks(request);
  buildCutNetwork(request);
  std::optional<BitSet> result;
  {
    const lemon::SmartDigraph& graph = network_->graph;
    LemonNetworkSimplex<lemon::SmartDigraph, double, double> simplex(graph);
    simplex.setUpper(network_->capacityMap);
    simplex.setCost(network_->costMap);
    if (simplex.prepare() &&
        simplex.run(LemonPivotRule::FirstEligible, callback) == LemonNetworkSimplexStatus::Optimal) {
      const uint32_t n = blockCount();
      const double sinkPotential = simplex.potential(graph.nodeFromId(nodeOfBlock_[n + 1]));
      result = closureBits_;
      for (uint32_t i = 0; i < n; ++i)
        if (!fixedBlocks_.test(i) && !near(simplex.potential(graph.nodeFromId(nodeOfBlock_[i])), sinkPotential))
          result->set(i);
    }
  }
  clearNetwork();
  return result;
}

// ---------------------------------------------------------------------------
// Pit and resource runs

bool CriticalMultiplierAlgorithm::computePit(CmaCallback& callback) {
  // Solved once per object: later runs reuse outsidePit_, and the callback is not told of the pit
  // again.
  if (pitComputed_) return true;
  const std::optional<BitSet> pit = solveClosure(ClosureRequest{}, callback);
  if (!pit) return false;
  double value = 0;
  for (uint32_t i = 0; i < blockCount(); ++i) {
    // Values the pit as if taken whole in the first period: a pit worth 100 with first discount
    // 0.9 gives 90, reported negated as -90. outsidePit_ keeps the complement, from which later
    // steps rebuild the pit.
    if (pit->test(i))
      value += signedValue(i) * (*instance_.discounts)[0];
    else
      outsidePit_.set(i);
  }
  callback.newBound(-value);
  callback.newSolution(*pit);
  pitComputed_ = true;
  return true;
}

// Sorts resources by the first period whose cumulative capacity exceeds the pit's need, so those
// that bind longest come last. For a need of 10, capacities 4, 4, 4 give key 2, and a first
// capacity of 12 gives key 0. Ties keep index order.
std::vector<uint32_t> CriticalMultiplierAlgorithm::resourceOrder() const {
  if (!pitComputed_) throw std::logic_error("The resource order needs the pit; computePit has not succeeded.");
  std::vector<uint32_t> order(resourceCount());
  std::iota(order.begin(), order.end(), 0u);
  if (order.size() <= 1) return order;
  BitSet pit(blockCount());
  for (uint32_t i = 0; i < blockCount(); ++i)
    if (!outsidePit_.test(i)) pit.set(i);
  std::vector<uint32_t> key(order.size());
  for (uint32_t r : order) {
    const double need = resourceUsage(pit, r);
    double cumulative = 0;
    key[r] = periodCount() - 1;
    for (uint32_t t = 0; t < periodCount(); ++t) {
      cumulative += (*instance_.capacities)[t][r];
      if (cumulative > need) {
        key[r] = t;
        break;
      }
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  return order;
}

// position indexes resourceOrder(), not the resource list. A position out of range throws before
// earlier results are cleared.
bool CriticalMultiplierAlgorithm::runResource(CmaCallback& callback, uint32_t position) {
  if (resourceCount() > 0 && position >= resourceCount())
    throw std::out_of_range("Resource position " + std::to_string(position) + " is out of range: the instance has " +
                            std::to_string(resourceCount()) + " resources.");
  // Old results go before the steps that can fail, so a failed run leaves no earlier scan
  // readable.
  brackets_.clear();
  solutions_.clear();
  intervals_.clear();
  scanned_ = false;
  if (!computePit(callback)) return false;
  // The pit is the whole answer here. scanned_ stays false, so objectiveValue and expectedPeriods
  // throw.
  if (resourceCount() == 0) return true;
  scanned_ = scanResource(resourceOrder()[position], callback);
  return scanned_;
}

bool CriticalMultiplierAlgorithm::scanResource(uint32_t resource, CmaCallback& callback) {
  const uint32_t n = blockCount();
  // At the largest value-to-weight ratio the blocks counted here stop having a positive reduced
  // value. Values 12 and 5 with weights 4 and 5 give ratios 3 and 1, so lambdaMax is 3.
  double lambdaMax = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double s = signedValue(i);
    const double w = weight(resource, i);
    if (s > kTolerance && w > kTolerance) lambdaMax = std::max(lambdaMax, s / w);
  }
  BitSet pit(n);
  for (uint32_t i = 0; i < n; ++i)
    if (!outsidePit_.test(i)) pit.set(i);
  const double pitUsage = resourceUsage(pit, resource);
  solutions_.push_back({std::move(pit), pitUsage});
  solutions_.push_back({BitSet(n), 0.0});
  // Intervals name closures by index, which stays valid as solutions_ grows. Later insertions go
  // between these two points, so the pit stays first and the empty closure last.
  intervals_.push_back({0.0, 0.0, 0});
  intervals_.push_back({lambdaMax, lambdaMax, 1});

  brackets_.resize(periodCount());
  // Summed over the periods, since a bracket limits what is taken up to and including period t.
  // Periods must run in order because findBracket reads the preceding bracket.
  double capacity = 0;
  for (uint32_t t = 0; t < periodCount(); ++t) {
    capacity += (*instance_.capacities)[t][resource];
    const std::optional<PeriodBracket> bracket = findBracket(t, capacity, resource, callback);
    if (!bracket) return false;
    brackets_[t] = *bracket;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Brackets and bisection

std::optional<PeriodBracket> CriticalMultiplierAlgorithm::findBracket(uint32_t period, double capacity,
                                                                      uint32_t resource, CmaCallback& callback) {
  // With non-negative capacities the cumulative one does not fall, so the previous bracket may
  // still fit: if A uses 100 and B uses 60, a rise from 70 to 90 needs no new search.
  if (period > 0) {
    const PeriodBracket& previous = brackets_[period - 1];
    if (usage(previous.B) - kTolerance > capacity) return std::nullopt;
    if (usage(previous.A) >= capacity && capacity >= usage(previous.B))
      return PeriodBracket{previous.A, previous.B, capacity};
  }
  if (capacity >= usage(intervals_[0])) return PeriodBracket{intervals_[0], intervals_[0], capacity};  // not binding

  // Usage falls along the list. The pit was too large above, so fits - 1 exists. The last entry is
  // the empty closure with usage 0, so a search without a match means a negative capacity.
  const auto fits = std::find_if(intervals_.begin(), intervals_.end(),
                                 [&](const MultiplierInterval& interval) { return usage(interval) <= capacity; });
  if (fits == intervals_.end()) return std::nullopt;
  // Both intervals are passed by value because closureAt may insert into intervals_, which
  // invalidates fits.
  const auto refined = refineMultiplier(capacity, *(fits - 1), *fits, resource, callback);
  if (!refined) return std::nullopt;
  const auto& [lower, upper] = *refined;
  if (lower.lo < 0 || lower.hi < 0) return std::nullopt;

  // An end that matches the capacity is used alone. The last case is then left with usages about
  // 2e-6 or more apart, which keeps the divisor in takenFractions away from zero.
  if (near(usage(lower), capacity)) return PeriodBracket{lower, lower, capacity};
  if (near(usage(upper), capacity)) return PeriodBracket{upper, upper, capacity};
  if (usage(lower) > capacity - kTolerance && capacity + kTolerance > usage(upper))
    return PeriodBracket{lower, upper, capacity};
  return std::nullopt;
}

std::optional<std::pair<MultiplierInterval, MultiplierInterval>> CriticalMultiplierAlgorithm::refineMultiplier(
    double capacity, MultiplierInterval lower, MultiplierInterval upper, uint32_t resource, CmaCallback& callback) {
  if (usage(upper) > capacity || capacity > usage(lower)) return std::nullopt;
  // The gap lies between the facing ends: from points 0 and 8 the first multiplier is 4, and if
  // its closure uses too much, 4 to 8 remains. While the gap exceeds 1e-6, its midpoint is more
  // than 5e-7 from both ends, so it cannot match lower or upper again.
  while (upper.lo - lower.hi > kTolerance) {
    const double e = 0.5 * upper.lo + 0.5 * lower.hi;
    if (intervals_.size() < 2 || e < intervals_.front().lo || e > intervals_.back().hi) return std::nullopt;
    // Finds the first interval not wholly below e. With [0, 1] and [3, 3], e = 2 finds index 1 and
    // lies in the gap before it.
    const auto found = std::find_if(intervals_.begin(), intervals_.end(), [&](const MultiplierInterval& interval) {
      return e <= interval.hi + kIntervalTolerance;
    });
    if (found == intervals_.end()) return std::nullopt;
    MultiplierInterval middle;
    // Reusing a known interval saves a network solve. Since e is not below the first interval, a
    // hit on that one ends here, and closureAt gets an index of at least 1.
    if (e >= found->lo - kIntervalTolerance) {
      middle = *found;
    } else {
      const std::optional<MultiplierInterval> placed =
          closureAt(e, resource, static_cast<std::size_t>(found - intervals_.begin()), callback);
      if (!placed) return std::nullopt;
      middle = *placed;
    }
    if (usage(middle) >= capacity)
      lower = middle;
    else
      upper = middle;
  }
  return std::make_pair(lower, upper);
}

// Here e lies between intervals i - 1 and i. A nullopt return leaves intervals_ and solutions_ as
// they were, since the checks precede the changes.
std::optional<MultiplierInterval> CriticalMultiplierAlgorithm::closureAt(double e, uint32_t resource, std::size_t i,
                                                                         CmaCallback& callback) {
  std::optional<BitSet> closure = solveClosure(ClosureRequest{e, resource, i, true}, callback);
  if (!closure) return std::nullopt;
  const std::size_t count = intervals_.size();
  MultiplierInterval& before = intervals_[i - 1];
  MultiplierInterval& after = intervals_[i];
  const bool betweenNeighbours = e >= before.hi - kTolerance && e <= after.lo + kTolerance;
  if (*closure == solutions_[before.solution].bits) {
    if (!(i <= count - 1 && betweenNeighbours)) return std::nullopt;
    // Stretched to e but held below the next interval, so the two do not overlap: [0, 1] before
    // [3, 3] becomes [0, 2] for e = 2. The branch below mirrors this, giving [2, 3].
    before.hi = nanMin(nanMax(e, before.hi), after.lo);
    return before;
  }
  if (*closure == solutions_[after.solution].bits) {
    if (!(1 <= i && i <= count - 1 && betweenNeighbours)) return std::nullopt;
    after.lo = nanMax(nanMin(e, after.lo), before.hi);
    return after;
  }
  if (count < 2 || i < 1 || i > count - 1) return std::nullopt;
  const double closureUsage = resourceUsage(*closure, resource);
  solutions_.push_back({std::move(*closure), closureUsage});
  const MultiplierInterval inserted{e, e, solutions_.size() - 1};
  // Inserting may reallocate intervals_, so before and after must not be used past this line.
  intervals_.insert(intervals_.begin() + static_cast<std::ptrdiff_t>(i), inserted);
  return inserted;
}

// ---------------------------------------------------------------------------
// Fractional schedule

void CriticalMultiplierAlgorithm::requireScan() const {
  if (!scanned_)
    throw std::logic_error("No resource scan has succeeded: runResource must succeed on an instance with resources first.");
}

// Mixes the two closures so that their usage equals the capacity. With A using 100, B using 60 and
// capacity 70, theta is 30 / 40 = 0.75: a block in A alone is taken 0.25, a block in both is taken
// whole.
std::vector<double> CriticalMultiplierAlgorithm::takenFractions(const PeriodBracket& bracket) const {
  const BitSet& a = solutions_[bracket.A.solution].bits;
  const BitSet& b = solutions_[bracket.B.solution].bits;
  std::vector<double> taken(blockCount(), 0.0);
  // With one interval at both ends the usages are equal and theta would divide by zero.
  if (bracket.A.lo == bracket.B.lo && bracket.A.hi == bracket.B.hi) {
    for (uint32_t i = 0; i < blockCount(); ++i) taken[i] = a.test(i) ? 1.0 : 0.0;
    return taken;
  }
  const double theta = (usage(bracket.A) - bracket.capacity) / (usage(bracket.A) - usage(bracket.B));
  for (uint32_t i = 0; i < blockCount(); ++i)
    taken[i] = (1 - theta) * (a.test(i) ? 1.0 : 0.0) + theta * (b.test(i) ? 1.0 : 0.0);
  return taken;
}

double CriticalMultiplierAlgorithm::objectiveValue() const {
  requireScan();
  const std::vector<double>& d = *instance_.discounts;
  const uint32_t periods = periodCount();
  double total = 0;
  for (uint32_t t = 0; t < periods; ++t) {
    const std::vector<double> taken = takenFractions(brackets_[t]);
    double value = 0;
    for (uint32_t i = 0; i < blockCount(); ++i) value += signedValue(i) * taken[i];
    // The fractions are cumulative, so weighting by the drop in discount credits a block at the
    // factor of the period that takes it. Discounts 1 and 0.8 with cumulative values 10 and 15
    // give 0.2 * 10 + 0.8 * 15 = 14, which is 10 + 0.8 * 5.
    total += (t + 1 < periods ? d[t] - d[t + 1] : d[t]) * value;
  }
  return total;
}

// Cumulative fractions grow with the number of periods since a block was taken, so T + 1 minus
// their sum is its average period, counted from 1. For T = 3, fractions 0.25, 1, 1 give 4 - 2.25 =
// 1.75, and an untaken block gives 4.
std::vector<double> CriticalMultiplierAlgorithm::expectedPeriods(int mode) const {
  requireScan();
  std::vector<double> sum(blockCount(), 0.0);
  for (const PeriodBracket& bracket : brackets_) {
    const std::vector<double> taken = takenFractions(bracket);
    for (uint32_t i = 0; i < blockCount(); ++i) sum[i] += taken[i];
  }
  const double never = static_cast<double>(periodCount()) + 1;
  // Mode 1 negates the result, so blocks taken earlier get larger numbers.
  for (double& e : sum) e = mode == 1 ? e - never : never - e;
  return sum;
}

}  // namespace vorlan::CMA
