#include "routing/VrpCmaBounderEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "core/TraceContext.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {

namespace vrp_cma_detail {

constexpr double kRowTolerance = 1e-8;     // a cost row against a multiple of the first
constexpr double kFactorStep = 1e-6;       // the least strict fall or rise of the factors
constexpr double kAutomaticPrecedenceShare = 0.5;
constexpr std::int16_t kAutomatic = 0;
constexpr std::int16_t kCriticalMultiplier = 4;

// Whether some item has a non-zero raw allocation cost in the bin type.
bool isCosted(const PackingModel::BinType& type, std::uint32_t nbItems) {
  const std::size_t count = std::min<std::size_t>(type.allocationCostBase.size(), nbItems);
  for (std::size_t i = 0; i < count; ++i)
    if (type.allocationCostBase[i] != 0) return true;
  return false;
}

CmaTimeStructure kindOfOnePeriod(std::size_t leadingCount, std::size_t trailingCount) {
  if (leadingCount == 0) return CmaTimeStructure::Forward;
  if (trailingCount == 0) return CmaTimeStructure::Reversed;
  return CmaTimeStructure::Aggregated;
}

// The factors of rows 1 .. T-1 against row 0, or none when some row is not
// a multiple of it (or row 0 has no non-zero entry).
bool rowFactors(const std::vector<std::vector<double>>& rows, std::vector<double>& factors) {
  factors.assign(1, 1.0);
  const std::vector<double>& first = rows[0];
  const auto pivot = std::find_if(first.begin(), first.end(), [](double x) { return x != 0; });
  if (pivot == first.end()) return false;
  const std::size_t i = static_cast<std::size_t>(pivot - first.begin());
  for (std::size_t j = 1; j < rows.size(); ++j) {
    const double g = rows[j][i] / first[i];
    for (std::size_t k = 0; k < first.size(); ++k)
      if (!(std::fabs(g * first[k] - rows[j][k]) <= kRowTolerance)) return false;
    factors.push_back(g);
  }
  return true;
}

// The kind of T >= 2 periods with the given factors.
CmaTimeStructure kindOfFactors(const std::vector<double>& factors, std::size_t leadingCount,
                               std::size_t trailingCount) {
  bool falling = true;
  bool rising = true;
  for (std::size_t j = 1; j < factors.size(); ++j) {
    if (!(factors[j] <= factors[j - 1] - kFactorStep)) falling = false;
    if (!(factors[j] >= factors[j - 1] + kFactorStep)) rising = false;
  }
  if (falling) {
    return leadingCount == 0 && factors.back() >= 0 ? CmaTimeStructure::Forward : CmaTimeStructure::Aggregated;
  }
  if (rising && trailingCount == 0) return CmaTimeStructure::Reversed;
  return CmaTimeStructure::Aggregated;
}

// A packing of the pit of a model with two bin types and one period bin.
VrpSolution pitPacking(const CMA::BitSet& bits, std::uint32_t nbItems, std::uint32_t periodType,
                       std::uint32_t otherType) {
  VrpSolution solution;
  solution.nbTruckTypes = 2;
  solution.valid = true;
  solution.routes.resize(2);
  VrpRoute selected;
  VrpRoute others;
  for (std::uint32_t i = 0; i < nbItems; ++i) (i < bits.size() && bits.test(i) ? selected : others).push_back(i);
  solution.routes[periodType].push_back(std::move(selected));
  solution.routes[otherType].push_back(std::move(others));
  return solution;
}

}  // namespace vrp_cma_detail

namespace vrp_cma {

TimeStructure analyseTimeStructure(const std::vector<std::vector<double>>& costRows, std::size_t leadingCount,
                                   std::size_t trailingCount) {
  namespace d = vrp_cma_detail;
  TimeStructure out;
  if (costRows.empty()) return out;
  std::vector<double> factors;
  const bool multiples = d::rowFactors(costRows, factors);
  if (multiples) {
    out.kind = costRows.size() == 1 ? d::kindOfOnePeriod(leadingCount, trailingCount)
                                    : d::kindOfFactors(factors, leadingCount, trailingCount);
  }
  if (out.kind != CmaTimeStructure::Aggregated) {
    out.blockValues = costRows[0];
    out.discounts = std::move(factors);
    return out;
  }
  // One period for them all: an item is worth its cheapest period, and
  // nothing more than a free bin outside the periods when there is one.
  out.blockValues = costRows[0];
  if (leadingCount != 0 || trailingCount != 0) {
    for (double& v : out.blockValues) v = std::min(v, 0.0);
  }
  for (std::size_t j = 1; j < costRows.size(); ++j)
    for (std::size_t i = 0; i < out.blockValues.size(); ++i)
      out.blockValues[i] = std::min(out.blockValues[i], costRows[j][i]);
  out.discounts.assign(1, 1.0);
  return out;
}

CPIT::Instance CmaInstance::view() const {
  CPIT::Instance instance;
  instance.precedences = &precedences;
  instance.values = &blockValues;
  instance.capacities = &capacities;
  instance.resources = &weights;
  instance.discounts = &discounts;
  instance.maximize = maximize;
  return instance;
}

}  // namespace vrp_cma

// --- the instance ----------------------------------------------------------------

bool VrpCmaBounderEngine::buildInstance(vrp_cma::CmaInstance& out) {
  namespace d = vrp_cma_detail;
  const PackingModel& m = *model;
  const std::uint32_t n = m.nbItems;
  // The bins in the user's order, each with its type.
  const std::vector<std::uint32_t>& typeOf = m.binTypeOfBin;
  const std::size_t nbBins = typeOf.size();
  if (nbBins == 0 || nbBins < m.nbBins) return false;
  for (const std::uint32_t t : typeOf)
    if (t >= m.binTypes.size()) return false;

  std::size_t first = nbBins;
  std::size_t last = 0;
  for (std::size_t b = 0; b < nbBins; ++b) {
    if (!d::isCosted(m.binTypes[typeOf[b]], n)) continue;
    first = std::min(first, b);
    last = b;
  }
  if (first == nbBins) return false;

  for (std::size_t b = 0; b < first; ++b) leadingBins.push_back(static_cast<std::uint32_t>(b));
  for (std::size_t b = first; b <= last; ++b) periodBins.push_back(static_cast<std::uint32_t>(b));
  for (std::size_t b = last + 1; b < nbBins; ++b) trailingBins.push_back(static_cast<std::uint32_t>(b));
  // An item left unpacked stands before every bin (no precedence keeps it
  // there when the item it precedes is packed): a free bin of its own,
  // without capacity, ahead of the leading ones.
  const std::size_t leadingCount = leadingBins.size() + (m.itemsOptional != 0 ? 1 : 0);
  const std::size_t trailingCount = trailingBins.size();

  const std::size_t resources = m.capacityConstraints.size();
  out.weights.clear();
  for (const PackingModel::CapacityConstraint& cc : m.capacityConstraints)
    out.weights.push_back(std::make_unique<CPIT::DoubleWeights>(&cc.weights));

  std::vector<std::vector<double>> costRows;
  out.capacities.clear();
  for (const std::uint32_t p : periodBins) {
    const std::uint32_t t = typeOf[p];
    std::vector<double> row(n);
    for (std::uint32_t i = 0; i < n; ++i) row[i] = m.allocationCost(i, t);
    costRows.push_back(std::move(row));
    std::vector<double> capacity = m.binTypes[t].capacities;
    capacity.resize(resources, 0.0);
    out.capacities.push_back(std::move(capacity));
  }

  vrp_cma::TimeStructure structure = vrp_cma::analyseTimeStructure(costRows, leadingCount, trailingCount);
  out.kind = structure.kind;
  out.blockValues = std::move(structure.blockValues);
  out.discounts = std::move(structure.discounts);

  // (later, earlier): whenever `later` is taken, `earlier` is taken no
  // later; in reversed time the other way round.
  out.precedences.assign(n, {});
  for (const auto& [later, earlier] : m.itemPrecedences) {
    if (later >= n || earlier >= n || later == earlier) continue;
    if (out.kind == CmaTimeStructure::Reversed)
      out.precedences[earlier].push_back(later);
    else
      out.precedences[later].push_back(earlier);
  }

  if (out.kind == CmaTimeStructure::Reversed) {
    std::reverse(out.capacities.begin(), out.capacities.end());
    std::reverse(out.discounts.begin(), out.discounts.end());
    std::reverse(periodBins.begin(), periodBins.end());
    std::reverse(leadingBins.begin(), leadingBins.end());
    std::reverse(trailingBins.begin(), trailingBins.end());
    std::swap(leadingBins, trailingBins);
  } else if (out.kind == CmaTimeStructure::Aggregated) {
    std::vector<double> total(resources, 0.0);
    // Items in the free bins outside the periods use capacity the periods
    // do not have: the merged period then binds nothing.
    if (leadingCount != 0 || trailingCount != 0) {
      total.assign(resources, std::numeric_limits<double>::infinity());
    } else {
      for (const std::vector<double>& row : out.capacities)
        for (std::size_t r = 0; r < resources; ++r) total[r] += row[r];
    }
    out.capacities.assign(1, std::move(total));
  }
  out.maximize = false;
  return true;
}

double VrpCmaBounderEngine::binCountBound() const {
  return static_cast<double>(std::max<std::int32_t>(0, model->minNbTrucks()));
}

// --- the run ---------------------------------------------------------------------

void VrpCmaBounderEngine::run() {
  vrp_cma::CmaInstance instance;
  if (!buildInstance(instance)) return;
  const CPIT::Instance view = instance.view();
  if (!instance.weights.empty() && !CPIT::validate(view)) return;
  std::unique_ptr<CMA::CriticalMultiplierAlgorithm> algorithm;
  try {
    algorithm = std::make_unique<CMA::CriticalMultiplierAlgorithm>(view);
  } catch (const std::invalid_argument&) {
    // A capacity, value or weight the algorithm cannot take (not a number,
    // infinite costs or weights): no bound.
    return;
  }
  CmaVrpCallback callback(*this);
  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    *os << "CriticalMultiplier algorithm is launched with " << instance.blockValues.size() << " blocks, "
        << instance.discounts.size() << " time period(s), and " << instance.weights.size() << " resource(s)"
        << std::endl;
  }
  // Once stopped the engine reports nothing more: a step interrupted by the
  // stop fails, and the stop is read again before and after every scan.
  const auto stopped = [this] { return stopRequested.load(std::memory_order_relaxed); };
  if (stopped()) return;
  const std::uint32_t resources = static_cast<std::uint32_t>(instance.weights.size());
  if (resources == 0) {
    algorithm->computePit(callback);
    return;
  }
  double best = std::numeric_limits<double>::infinity();
  for (std::uint32_t k = 0; k < resources; ++k) {
    if (stopped()) return;
    // A stopped or failed scan proves nothing; the bounds reported stand.
    if (!algorithm->runResource(callback, k) || stopped()) return;
    const double v = algorithm->objectiveValue();
    if (v < best) {
      best = v;
      callback.newBound(-v);
    }
  }
}

void VrpCmaBounderEngine::publishSolution(const CMA::BitSet& bits) {
  const PackingModel& m = *model;
  if (m.itemsOptional == 1 || m.nbTruckTypes() != 2 || periodBins.size() != 1 || trailingBins.empty()) return;
  const std::uint32_t periodType = m.binTypeOfBin[periodBins[0]];
  const std::uint32_t otherType = m.binTypeOfBin[trailingBins[0]];
  const VrpSolution solution = vrp_cma_detail::pitPacking(bits, m.nbItems, periodType, otherType);
  // The pit ignores the capacities: only a packing the model accepts is one.
  if (!m.isFeasible(solution)) return;
  for (VrpCallback* callback : callbacks) callback->onSolution(solution);
}

// --- the algorithm's hooks -------------------------------------------------------

bool VrpCmaBounderEngine::CmaVrpCallback::shouldStop() {
  for (VrpCallback* callback : engine_->callbacks) callback->tick();
  return engine_->stopRequested.load(std::memory_order_relaxed);
}

void VrpCmaBounderEngine::CmaVrpCallback::newBound(double value) {
  const std::pair<double, double> bounds{engine_->binCountBound(), value};
  for (VrpCallback* callback : engine_->callbacks) callback->onDualBounds(bounds);
}

void VrpCmaBounderEngine::CmaVrpCallback::newSolution(const CMA::BitSet& bits) { engine_->publishSolution(bits); }

// --- the choice ------------------------------------------------------------------

bool isCriticalMultiplierApplicable(const AbstractVrpModel& model, std::int16_t choice) {
  namespace d = vrp_cma_detail;
  if (model.kind() != 1) return false;
  const auto& m = static_cast<const PackingModel&>(model);
  if (m.nbItems > m.cmaMaxSize || m.binTypeOfBin.empty()) return false;
  if (m.hasWasteCosts || m.hasOpeningCosts || m.hasAllocationOffsets) return false;
  if (choice == d::kCriticalMultiplier) return !m.itemPrecedences.empty();
  if (choice != d::kAutomatic) return false;
  return static_cast<double>(m.itemPrecedences.size()) >=
             d::kAutomaticPrecedenceShare * static_cast<double>(m.nbItems) &&
         m.colorConstraints.empty();
}

}  // namespace vorlan
