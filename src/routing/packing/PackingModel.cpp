#include "routing/packing/PackingModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "core/NumericHelpers.h"

namespace vorlan {

namespace packing_model {

constexpr double kTolerance = PackingModel::kTolerance;

// A load above the capacity; a capacity that is not a number holds
// nothing. The capacity is the largest load the model's own check accepts
// (acceptedCapacity: its window included, rounded up), so that no
// tolerance goes on top of it: a relative 1e-6 took 500.003632 +
// 499.996376 under load - 999 < 1, whose edge 999.999998 it passes by
// 1e-5, and every packing of three bins the engine found was refused by
// the model. (The bounds keep their tolerance: a looser capacity only
// lowers them.)
bool exceeds(double load, double capacity) noexcept { return !(load <= capacity); }

// max(0, ceil(numerator / capacity)), a quotient within the tolerance of an
// integer taken as that integer, capped at `cap`. A capacity that is not
// positive leaves nothing to fill (the items that need a bin of their own
// are counted apart).
double binsFor(double numerator, double capacity, double cap) noexcept {
  if (!(capacity > 0)) return 0;
  double x = numerator / capacity;
  if (!(x > 0)) return 0;  // NaN as well
  const double r = std::round(x);
  x = approxEqual(x, r, kTolerance) ? r : std::ceil(x);
  return std::min(x, cap);
}

std::string str(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Kuhn's augmenting path from bin f over the ids its type may take.
bool augment(std::size_t f, const std::vector<std::uint32_t>& typeOfBin,
             const std::vector<std::vector<std::size_t>>& idsOfType, std::vector<std::int64_t>& owner,
             std::vector<std::size_t>& idOf, std::vector<char>& visited) {
  for (const std::size_t id : idsOfType[typeOfBin[f]]) {
    if (visited[id] != 0) continue;
    visited[id] = 1;
    if (owner[id] < 0 ||
        augment(static_cast<std::size_t>(owner[id]), typeOfBin, idsOfType, owner, idOf, visited)) {
      owner[id] = static_cast<std::int64_t>(f);
      idOf[f] = id;
      return true;
    }
  }
  return false;
}

// The bins `where` (group, bin) in an order that puts the bin of every
// earlier item of a precedence before the bin of its later item: among the
// bins no unplaced bin must precede, always the first listed. Bins on a
// cycle of precedences keep their order after the others.
std::vector<std::size_t> precedenceOrder(const VrpSolution& solution,
                                         const std::vector<std::pair<std::size_t, std::size_t>>& where,
                                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& precedences,
                                         std::uint32_t nbItems) {
  const std::size_t n = where.size();
  std::vector<std::int64_t> binOfItem(nbItems, -1);
  for (std::size_t f = 0; f < n; ++f)
    for (const std::uint32_t i : solution.routes[where[f].first][where[f].second])
      if (i < nbItems) binOfItem[i] = static_cast<std::int64_t>(f);
  std::vector<std::vector<std::size_t>> successors(n);
  std::vector<std::size_t> nbPredecessors(n, 0);
  for (const auto& [later, earlier] : precedences) {
    if (later >= nbItems || earlier >= nbItems) continue;
    const std::int64_t to = binOfItem[later];
    const std::int64_t from = binOfItem[earlier];
    if (to < 0 || from < 0 || to == from) continue;
    successors[static_cast<std::size_t>(from)].push_back(static_cast<std::size_t>(to));
    ++nbPredecessors[static_cast<std::size_t>(to)];
  }
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> ready;
  for (std::size_t f = 0; f < n; ++f)
    if (nbPredecessors[f] == 0) ready.push(f);
  std::vector<std::size_t> order;
  std::vector<char> done(n, 0);
  while (!ready.empty()) {
    const std::size_t f = ready.top();
    ready.pop();
    order.push_back(f);
    done[f] = 1;
    for (const std::size_t g : successors[f])
      if (--nbPredecessors[g] == 0) ready.push(g);
  }
  for (std::size_t f = 0; f < n; ++f)
    if (done[f] == 0) order.push_back(f);
  return order;
}

}  // namespace packing_model

// ---- checks ----------------------------------------------------------------

void PackingModel::checkBinType(std::uint32_t binType, const char* operation) const {
  if (binType >= binTypes.size())
    throw std::invalid_argument(std::string("PackingModel::") + operation + ": bin type " + std::to_string(binType) +
                                " out of range (the model has " + std::to_string(binTypes.size()) + " bin types)");
}

void PackingModel::checkItem(std::uint32_t item, const char* operation) const {
  if (item >= nbItems)
    throw std::invalid_argument(std::string("PackingModel::") + operation + ": item " + std::to_string(item) +
                                " out of range (the model has " + std::to_string(nbItems) + " items)");
}

std::uint32_t PackingModel::nbTrucksOfType(std::uint32_t binType) const {
  checkBinType(binType, "nbTrucksOfType");
  return binTypes[binType].nbBins;
}

// ---- building --------------------------------------------------------------

void PackingModel::addCapacityConstraint() {
  CapacityConstraint cc;
  cc.weights.assign(nbItems, 0.0);
  capacityConstraints.push_back(std::move(cc));
}

void PackingModel::addColorConstraint() {
  ColorConstraint cc;
  cc.itemColors.assign(nbItems, VrpBitset());
  colorConstraints.push_back(std::move(cc));
}

void PackingModel::setWeight(std::uint32_t item, std::uint32_t constraint, double weight) {
  if (constraint >= capacityConstraints.size())
    throw std::invalid_argument("PackingModel::setWeight: capacity constraint " + std::to_string(constraint) +
                                " out of range (the model has " + std::to_string(capacityConstraints.size()) + ")");
  CapacityConstraint& cc = capacityConstraints[constraint];
  if (item >= cc.weights.size())
    throw std::invalid_argument("PackingModel::setWeight: item " + std::to_string(item) +
                                " out of range (the constraint has " + std::to_string(cc.weights.size()) + " weights)");
  cc.weights[item] = weight;
  cc.totalWeight += weight;
}

void PackingModel::setColor(std::uint32_t item, std::uint32_t constraint, std::uint32_t nbColors,
                            std::uint32_t color) {
  if (constraint >= colorConstraints.size())
    throw std::invalid_argument("PackingModel::setColor: colour constraint " + std::to_string(constraint) +
                                " out of range (the model has " + std::to_string(colorConstraints.size()) + ")");
  ColorConstraint& cc = colorConstraints[constraint];
  if (item >= cc.itemColors.size())
    throw std::invalid_argument("PackingModel::setColor: item " + std::to_string(item) +
                                " out of range (the constraint has " + std::to_string(cc.itemColors.size()) +
                                " colour sets)");
  if (color >= nbColors)
    throw std::invalid_argument("PackingModel::setColor: colour " + std::to_string(color) + " not below nbColors " +
                                std::to_string(nbColors));
  VrpBitset& colors = cc.itemColors[item];
  if (colors.size() != nbColors) {
    VrpBitset resized(nbColors);
    const std::uint32_t kept = std::min(colors.size(), nbColors);
    for (std::uint32_t c = 0; c < kept; ++c)
      if (colors.test(c)) resized.set(c);
    colors = std::move(resized);
  }
  colors.set(color);
  cc.nbColors = nbColors;
}

void PackingModel::addBinType(const std::function<void(BinType&)>& filler) {
  BinType type;
  filler(type);
  const std::string where = "PackingModel::addBinType (bin type " + std::to_string(binTypes.size()) + "): ";
  if (type.capacities.size() != capacityConstraints.size())
    throw std::invalid_argument(where + std::to_string(type.capacities.size()) + " capacities for " +
                                std::to_string(capacityConstraints.size()) + " capacity constraints");
  if (type.maxColors.size() != colorConstraints.size())
    throw std::invalid_argument(where + std::to_string(type.maxColors.size()) + " colour limits for " +
                                std::to_string(colorConstraints.size()) + " colour constraints");
  if (!type.allocationCostBase.empty() && type.allocationCostBase.size() != nbItems)
    throw std::invalid_argument(where + std::to_string(type.allocationCostBase.size()) +
                                " allocation cost bases for " + std::to_string(nbItems) + " items");
  if (type.wasteCosts.size() > capacityConstraints.size())
    throw std::invalid_argument(where + std::to_string(type.wasteCosts.size()) + " waste costs for " +
                                std::to_string(capacityConstraints.size()) + " capacity constraints");
  for (const std::uint32_t item : type.forbiddenItems)
    if (item >= nbItems)
      throw std::invalid_argument(where + "forbidden item " + std::to_string(item) + " out of range (" +
                                  std::to_string(nbItems) + " items)");
  // A model that counts bins costs every bin 1, whatever the filler found.
  if (countsBins) type.openingCost = 1.0;

  for (std::size_t j = 0; j < type.capacities.size(); ++j) {
    double& capacity = capacityConstraints[j].capacity;
    if (type.capacities[j] > capacity || std::isnan(type.capacities[j])) capacity = type.capacities[j];
  }
  for (std::size_t k = 0; k < type.maxColors.size(); ++k)
    colorConstraints[k].maxColors = std::max(colorConstraints[k].maxColors, type.maxColors[k]);
  if (!type.wasteCosts.empty()) hasWasteCosts = true;
  if (type.openingCost != 0) hasOpeningCosts = true;
  if (type.allocationCostOffset != 0) hasAllocationOffsets = true;
  const auto index = static_cast<std::uint32_t>(binTypes.size());
  for (const std::uint32_t id : type.binIds) binTypesOfBin[id].push_back(index);
  binTypes.push_back(std::move(type));
}

void PackingModel::assignBinTypesToBins(const std::vector<std::uint32_t>& binIds) {
  binOrder = binIds;
  binTypeOfBin.clear();
  for (const std::uint32_t id : binIds) {
    const auto it = binTypesOfBin.find(id);
    if (it == binTypesOfBin.end() || it->second.size() != 1) {
      binTypeOfBin.clear();
      return;
    }
    binTypeOfBin.push_back(it->second.front());
  }
}

void PackingModel::setElementMaps(const std::unordered_map<std::uint32_t, std::uint32_t>& itemOfElementMap,
                                  const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& elementsOfItemMap) {
  itemOfElement = itemOfElementMap;
  elementsOfItem = elementsOfItemMap;
}

void PackingModel::computeMinNbBins() {
  minNbBins = 0;
  if (itemsOptional != 0) return;
  for (const CapacityConstraint& cc : capacityConstraints) {
    if (std::isnan(cc.capacity)) continue;
    if (std::any_of(cc.weights.begin(), cc.weights.end(), [](double w) { return !(w >= 0); })) continue;
    minNbBins = std::max(minNbBins, binPackingLowerBound(cc.weights, cc.capacity));
  }
}

// ---- the bin-count bound ---------------------------------------------------

std::uint32_t PackingModel::binPackingLowerBound(const std::vector<double>& weights, double capacity) {
  using packing_model::kTolerance;
  if (std::isnan(capacity)) throw std::invalid_argument("PackingModel::binPackingLowerBound: capacity is not a number");
  for (const double w : weights) {
    if (std::isnan(w)) throw std::invalid_argument("PackingModel::binPackingLowerBound: a weight is not a number");
    if (w < 0) throw std::invalid_argument("PackingModel::binPackingLowerBound: negative weight " + packing_model::str(w));
  }
  std::vector<double> w(weights);
  std::sort(w.begin(), w.end(), std::greater<double>());
  const std::size_t n = w.size();
  if (n == 0) return 0;
  const double cap = static_cast<double>(n);
  const double C = capacity;
  const double half = C / 2;
  const auto near = [](double a, double b) { return approxEqual(a, b, kTolerance); };

  // K0: the largest weight not above C/2 (weights decrease).
  const auto firstSmall = std::partition_point(w.begin(), w.end(), [&](double x) { return x > half; });
  double K = firstSmall != w.end() ? *firstSmall : 0.0;

  // The classes are consecutive runs of the sorted weights: large (above
  // C - K, one bin each), medium (above C/2), then the weights of [K, C/2]
  // whose total must fit into the room the medium ones leave.
  std::size_t p = 0;
  while (p < n && w[p] > C - K && !near(w[p], C - K)) ++p;
  std::size_t nbLarge = p;
  double nbMedium = 0, sumMedium = 0;
  while (p < n && w[p] > half && !near(w[p], half)) {
    nbMedium += 1;
    sumMedium += w[p];
    ++p;
  }
  double sumK = 0;
  while (p < n && (w[p] >= K || near(w[p], K))) sumK += w[p++];
  std::size_t nextK = p;  // the position after the last weight counted in sumK
  double sumSmall = 0;
  for (const double x : w)
    if (x <= half || near(x, half)) sumSmall += x;

  const auto bound = [&](double sum) {
    return static_cast<double>(nbLarge) + nbMedium + packing_model::binsFor(sum + sumMedium - nbMedium * C, C, cap);
  };
  double best = bound(sumK);
  // Each smaller K adds its weights to sumK and may move the smallest large
  // weights to the medium class; stop once even counting every small weight
  // cannot beat the best bound.
  while (nextK < n) {
    K = w[nextK];
    while (nextK < n && (w[nextK] == K || near(w[nextK], K))) sumK += w[nextK++];
    while (nbLarge > 0 && (w[nbLarge - 1] <= C - K || near(w[nbLarge - 1], C - K))) {
      --nbLarge;
      nbMedium += 1;
      sumMedium += w[nbLarge];
    }
    best = std::max(best, bound(sumK));
    if (bound(sumSmall) <= best) break;
  }
  return static_cast<std::uint32_t>(std::min(best, cap));
}

// ---- queries ---------------------------------------------------------------

bool PackingModel::isItemAllowed(std::uint32_t item, std::uint32_t binType) const {
  checkBinType(binType, "isItemAllowed");
  checkItem(item, "isItemAllowed");
  return binTypes[binType].forbiddenItems.count(item) == 0;
}

double PackingModel::allocationCost(std::uint32_t item, std::uint32_t binType) const {
  checkBinType(binType, "allocationCost");
  checkItem(item, "allocationCost");
  const BinType& type = binTypes[binType];
  if (type.allocationCostBase.empty()) return 0;
  return type.allocationCostBase[item] * type.allocationCostFactor + type.allocationCostOffset;
}

bool PackingModel::isBinFeasible(const std::vector<std::uint32_t>& items, std::uint32_t binType) const {
  checkBinType(binType, "isBinFeasible");
  for (const std::uint32_t i : items) checkItem(i, "isBinFeasible");
  const BinType& type = binTypes[binType];
  for (const std::uint32_t i : items)
    if (type.forbiddenItems.count(i) != 0) return false;
  // The load is summed in item order, the order the model's sums over the
  // items visit them in, so that a load on the capacity's edge reads as the
  // model reads it.
  std::vector<std::uint32_t> ordered(items);
  std::sort(ordered.begin(), ordered.end());
  for (std::size_t j = 0; j < capacityConstraints.size(); ++j) {
    double load = 0;
    for (const std::uint32_t i : ordered) load += capacityConstraints[j].weights[i];
    if (packing_model::exceeds(load, type.capacities[j])) return false;
  }
  for (std::size_t k = 0; k < colorConstraints.size(); ++k) {
    const ColorConstraint& cc = colorConstraints[k];
    std::vector<std::uint32_t> united((cc.nbColors + 31) / 32, 0);
    for (const std::uint32_t i : items) {
      const std::vector<std::uint32_t>& words = cc.itemColors[i].words();
      for (std::size_t w = 0; w < words.size() && w < united.size(); ++w) united[w] |= words[w];
    }
    std::uint32_t count = 0;
    for (const std::uint32_t word : united) count += static_cast<std::uint32_t>(__builtin_popcount(word));
    if (count > type.maxColors[k]) return false;
  }
  return true;
}

double PackingModel::binCost(const std::vector<std::uint32_t>& items, std::uint32_t binType) const {
  if (items.empty()) {
    checkBinType(binType, "binCost");
    return 0;
  }
  if (!isBinFeasible(items, binType)) return std::numeric_limits<double>::infinity();
  const BinType& type = binTypes[binType];
  double cost = type.openingCost;
  for (const std::uint32_t i : items) cost += allocationCost(i, binType);
  if (hasWasteCosts) {
    for (std::size_t j = 0; j < type.wasteCosts.size(); ++j) {
      double load = 0;
      for (const std::uint32_t i : items) load += capacityConstraints[j].weights[i];
      cost += (type.capacities[j] - load) * type.wasteCosts[j];
    }
  }
  return cost;
}

double PackingModel::routeCost(const VrpRoute& items, std::uint32_t binType) const { return binCost(items, binType); }

VrpSolution PackingModel::firstFitPacking() const {
  using packing_model::exceeds;
  VrpSolution solution;
  solution.nbTruckTypes = static_cast<std::uint32_t>(binTypes.size());
  solution.routes.resize(binTypes.size());
  // The largest items first: the sum over the constraints of each weight
  // relative to the constraint's capacity.
  std::vector<double> size(nbItems, 0.0);
  for (const CapacityConstraint& cc : capacityConstraints) {
    if (!(cc.capacity > 0)) continue;
    for (std::uint32_t i = 0; i < nbItems; ++i) size[i] += cc.weights[i] / cc.capacity;
  }
  std::vector<std::uint32_t> order(nbItems);
  for (std::uint32_t i = 0; i < nbItems; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&size](std::uint32_t a, std::uint32_t b) { return size[a] > size[b]; });
  struct OpenBin {
    std::uint32_t type = 0;
    std::size_t index = 0;
    std::vector<double> loads;
  };
  std::vector<OpenBin> open;
  std::uint32_t opened = 0;
  // Whether the bin can take the item: its type allows it, every load stays
  // within the type's capacity, and the colours (with the item) within
  // their limits.
  const auto fits = [&](const std::vector<std::uint32_t>& items, const std::vector<double>& loads, std::uint32_t type,
                        std::uint32_t item) {
    const BinType& t = binTypes[type];
    if (t.forbiddenItems.count(item) != 0) return false;
    for (std::size_t j = 0; j < capacityConstraints.size(); ++j) {
      if (exceeds(loads[j] + capacityConstraints[j].weights[item], t.capacities[j])) return false;
    }
    if (colorConstraints.empty()) return true;
    std::vector<std::uint32_t> with = items;
    with.push_back(item);
    return isBinFeasible(with, type);
  };
  for (const std::uint32_t item : order) {
    bool placed = false;
    for (OpenBin& bin : open) {
      std::vector<std::uint32_t>& items = solution.routes[bin.type][bin.index];
      if (!fits(items, bin.loads, bin.type, item)) continue;
      items.push_back(item);
      for (std::size_t j = 0; j < capacityConstraints.size(); ++j) bin.loads[j] += capacityConstraints[j].weights[item];
      placed = true;
      break;
    }
    for (std::uint32_t t = 0; !placed && opened < nbBins && t < binTypes.size(); ++t) {
      if (solution.routes[t].size() >= binTypes[t].nbBins) continue;
      const std::vector<double> empty(capacityConstraints.size(), 0.0);
      if (!fits({}, empty, t, item)) continue;
      OpenBin bin{t, solution.routes[t].size(), empty};
      for (std::size_t j = 0; j < capacityConstraints.size(); ++j) bin.loads[j] += capacityConstraints[j].weights[item];
      solution.routes[t].push_back({item});
      open.push_back(std::move(bin));
      ++opened;
      placed = true;
    }
    // An item that fits nowhere stays out when items are optional; else
    // first fit has no packing.
    if (!placed && itemsOptional == 0) return VrpSolution{};
  }
  solution.valid = true;
  return solution;
}

std::uint64_t PackingModel::countNonEmptyBins(const VrpSolution& solution) {
  std::uint64_t count = 0;
  for (const std::vector<VrpRoute>& group : solution.routes)
    for (const VrpRoute& bin : group)
      if (!bin.empty()) ++count;
  return count;
}

double PackingModel::totalCost(const VrpSolution& solution) const {
  double cost = 0;
  const std::size_t nbGroups = std::min(solution.routes.size(), binTypes.size());
  for (std::size_t t = 0; t < nbGroups; ++t)
    for (const VrpRoute& bin : solution.routes[t]) cost += binCost(bin, static_cast<std::uint32_t>(t));
  return cost;
}

// ---- packings --------------------------------------------------------------

std::vector<std::uint32_t> PackingModel::knownBinIds() const {
  std::vector<std::uint32_t> ids;
  std::unordered_set<std::uint32_t> seen;
  for (const BinType& type : binTypes)
    for (const std::uint32_t id : type.binIds)
      if (seen.insert(id).second) ids.push_back(id);
  return ids;
}

bool PackingModel::assignBinIds(const VrpSolution& solution, std::vector<std::vector<std::int64_t>>& idOfBin) const {
  const std::vector<std::uint32_t> ids = knownBinIds();
  std::unordered_map<std::uint32_t, std::size_t> indexOfId;
  for (std::size_t k = 0; k < ids.size(); ++k) indexOfId.emplace(ids[k], k);
  // A type's ids in the order of the user's bins (binOrder), those it does
  // not list after them in their type's order.
  std::unordered_map<std::uint32_t, std::size_t> positionOfId;
  for (std::size_t k = 0; k < binOrder.size(); ++k) positionOfId.emplace(binOrder[k], k);
  const auto position = [&](std::size_t k) {
    const auto it = positionOfId.find(ids[k]);
    return it != positionOfId.end() ? it->second : binOrder.size();
  };
  std::vector<std::vector<std::size_t>> idsOfType(binTypes.size());
  for (std::size_t t = 0; t < binTypes.size(); ++t) {
    std::unordered_set<std::size_t> seen;
    for (const std::uint32_t id : binTypes[t].binIds) {
      const std::size_t k = indexOfId.at(id);
      if (seen.insert(k).second) idsOfType[t].push_back(k);
    }
    std::stable_sort(idsOfType[t].begin(), idsOfType[t].end(),
                     [&](std::size_t a, std::size_t b) { return position(a) < position(b); });
  }
  // The non-empty bins, flattened; each first takes the first free id of
  // its type, and only when none is left are earlier choices moved.
  std::vector<std::uint32_t> typeOfBin;
  std::vector<std::pair<std::size_t, std::size_t>> where;
  const std::size_t nbGroups = std::min(solution.routes.size(), binTypes.size());
  idOfBin.assign(nbGroups, {});
  for (std::size_t t = 0; t < nbGroups; ++t) {
    idOfBin[t].assign(solution.routes[t].size(), -1);
    for (std::size_t b = 0; b < solution.routes[t].size(); ++b) {
      if (solution.routes[t][b].empty()) continue;
      typeOfBin.push_back(static_cast<std::uint32_t>(t));
      where.emplace_back(t, b);
    }
  }
  // Under precedences the bins take their ids in an order the precedences
  // allow, when there is one, so that a type's ids, taken in order, put
  // every earlier item in a bin no later than its later item.
  if (!itemPrecedences.empty()) {
    const std::vector<std::size_t> order = packing_model::precedenceOrder(solution, where, itemPrecedences, nbItems);
    std::vector<std::uint32_t> sortedTypes;
    std::vector<std::pair<std::size_t, std::size_t>> sortedWhere;
    for (const std::size_t f : order) {
      sortedTypes.push_back(typeOfBin[f]);
      sortedWhere.push_back(where[f]);
    }
    typeOfBin = std::move(sortedTypes);
    where = std::move(sortedWhere);
  }
  std::vector<std::int64_t> owner(ids.size(), -1);
  std::vector<std::size_t> idOf(typeOfBin.size(), 0);
  std::vector<char> visited;
  for (std::size_t f = 0; f < typeOfBin.size(); ++f) {
    bool placed = false;
    for (const std::size_t id : idsOfType[typeOfBin[f]]) {
      if (owner[id] >= 0) continue;
      owner[id] = static_cast<std::int64_t>(f);
      idOf[f] = id;
      placed = true;
      break;
    }
    if (placed) continue;
    visited.assign(ids.size(), 0);
    if (!packing_model::augment(f, typeOfBin, idsOfType, owner, idOf, visited)) return false;
  }
  for (std::size_t f = 0; f < typeOfBin.size(); ++f) idOfBin[where[f].first][where[f].second] = ids[idOf[f]];
  return true;
}

VrpSolution PackingModel::solutionFromLists(const VrpListValues& lists) const {
  VrpSolution packing;
  packing.routes.resize(binTypes.size());
  // An element held by several bins stays in the first one; the elements
  // of one item (a group the model forces into one bin) in two bins are no
  // packing.
  std::vector<char> placed(nbItems, 0);
  std::vector<std::uint32_t> binOfItem(nbItems, 0);
  std::unordered_set<std::uint32_t> seen;
  for (const std::uint32_t id : knownBinIds()) {
    const auto value = lists.find(id);
    if (value == lists.end() || value->second.empty()) continue;
    std::vector<std::uint32_t> bin;
    for (const std::uint32_t element : value->second) {
      const auto item = itemOfElement.find(element);
      if (item == itemOfElement.end() || item->second >= nbItems) return VrpSolution{};
      if (!seen.insert(element).second) continue;
      if (placed[item->second] != 0) {
        if (binOfItem[item->second] != id) return VrpSolution{};
        continue;
      }
      placed[item->second] = 1;
      binOfItem[item->second] = id;
      bin.push_back(item->second);
    }
    const std::vector<std::uint32_t>& types = binTypesOfBin.at(id);
    std::uint32_t chosen = types.front();
    double best = binCost(bin, chosen);
    for (std::size_t k = 1; k < types.size(); ++k) {
      const double cost = binCost(bin, types[k]);
      if (cost < best) {
        best = cost;
        chosen = types[k];
      }
    }
    packing.routes[chosen].push_back(std::move(bin));
  }
  packing.nbTruckTypes = static_cast<std::uint32_t>(binTypes.size());
  packing.valid = true;
  return packing;
}

void PackingModel::solutionToLists(const VrpSolution& solution, VrpListValues& lists) const {
  std::vector<std::vector<std::int64_t>> idOfBin;
  if (!assignBinIds(solution, idOfBin))
    throw std::invalid_argument("PackingModel::solutionToLists: the packing has more non-empty bins of some types "
                                "than distinct bin ids those types can take");
  for (const std::uint32_t id : knownBinIds()) lists[id].clear();
  for (std::size_t t = 0; t < idOfBin.size(); ++t) {
    for (std::size_t b = 0; b < idOfBin[t].size(); ++b) {
      if (idOfBin[t][b] < 0) continue;
      std::vector<std::uint32_t>& value = lists[static_cast<std::uint32_t>(idOfBin[t][b])];
      for (const std::uint32_t item : solution.routes[t][b]) {
        const auto elements = elementsOfItem.find(item);
        if (elements != elementsOfItem.end()) value.insert(value.end(), elements->second.begin(), elements->second.end());
      }
    }
  }
}

bool PackingModel::binPositions(const VrpSolution& solution,
                                std::vector<std::vector<std::int64_t>>& binPosition) const {
  if (binTypesOfBin.empty()) {
    // No bin ids: the bins stand in the order they are listed.
    const std::size_t nbGroups = std::min(solution.routes.size(), binTypes.size());
    binPosition.assign(nbGroups, {});
    std::int64_t next = 0;
    for (std::size_t t = 0; t < nbGroups; ++t) {
      binPosition[t].assign(solution.routes[t].size(), -1);
      for (std::size_t b = 0; b < solution.routes[t].size(); ++b)
        if (!solution.routes[t][b].empty()) binPosition[t][b] = next++;
    }
    return true;
  }
  if (!assignBinIds(solution, binPosition)) return false;
  const std::vector<std::uint32_t> order = binOrder.empty() ? knownBinIds() : binOrder;
  std::unordered_map<std::uint32_t, std::int64_t> positionOfId;
  for (std::size_t k = 0; k < order.size(); ++k) positionOfId.emplace(order[k], static_cast<std::int64_t>(k));
  // An id missing from binOrder comes after every ordered one.
  const auto unordered = static_cast<std::int64_t>(order.size());
  for (std::vector<std::int64_t>& group : binPosition) {
    for (std::int64_t& p : group) {
      if (p < 0) continue;
      const auto it = positionOfId.find(static_cast<std::uint32_t>(p));
      p = it != positionOfId.end() ? it->second : unordered;
    }
  }
  return true;
}

bool PackingModel::precedencesHold(const VrpSolution& solution) const {
  if (itemPrecedences.empty()) return true;
  std::vector<std::vector<std::int64_t>> position;
  if (!binPositions(solution, position)) return false;
  std::vector<std::int64_t> positionOfItem(nbItems, -1);
  for (std::size_t t = 0; t < position.size(); ++t)
    for (std::size_t b = 0; b < position[t].size(); ++b)
      for (const std::uint32_t i : solution.routes[t][b])
        if (i < nbItems) positionOfItem[i] = position[t][b];
  for (const auto& [later, earlier] : itemPrecedences) {
    if (later >= nbItems || earlier >= nbItems) continue;
    if (positionOfItem[later] < positionOfItem[earlier]) return false;
  }
  return true;
}

bool PackingModel::isFeasible(const VrpSolution& solution) const {
  for (std::size_t t = binTypes.size(); t < solution.routes.size(); ++t)
    for (const VrpRoute& bin : solution.routes[t])
      if (!bin.empty()) return false;
  std::vector<char> packed(nbItems, 0);
  std::uint32_t nbPacked = 0;
  std::uint64_t nbUsed = 0;
  const std::size_t nbGroups = std::min(solution.routes.size(), binTypes.size());
  for (std::size_t t = 0; t < nbGroups; ++t) {
    std::uint64_t used = 0;
    for (const VrpRoute& bin : solution.routes[t]) {
      if (bin.empty()) continue;
      ++used;
      for (const std::uint32_t i : bin) {
        if (i >= nbItems || packed[i] != 0) return false;
        packed[i] = 1;
        ++nbPacked;
      }
      if (!isBinFeasible(bin, static_cast<std::uint32_t>(t))) return false;
    }
    if (used > binTypes[t].nbBins) return false;
    nbUsed += used;
  }
  if (nbUsed > nbBins) return false;
  if (itemsOptional == 0 && nbPacked != nbItems) return false;
  // The precedences need the bins' ids as well.
  if (!itemPrecedences.empty()) return precedencesHold(solution);
  if (!binTypesOfBin.empty()) {
    std::vector<std::vector<std::int64_t>> idOfBin;
    if (!assignBinIds(solution, idOfBin)) return false;
  }
  return true;
}

std::int32_t PackingModel::compareSolutions(const VrpSolution& a, const VrpSolution& b) const {
  const bool fa = isFeasible(a);
  const bool fb = isFeasible(b);
  if (fa != fb) return fa ? 1 : -1;
  if (!fa) return 0;
  if (fewerBinsFirst) {
    const std::uint64_t na = countNonEmptyBins(a);
    const std::uint64_t nb = countNonEmptyBins(b);
    if (na != nb) return na < nb ? 1 : -1;
  }
  if (countsBins) return 0;
  const double ca = totalCost(a);
  const double cb = totalCost(b);
  if (approxEqual(ca, cb, kTolerance)) return 0;
  if (ca < cb) return 1;
  if (ca > cb) return -1;
  return 0;
}

// ---- description and copy --------------------------------------------------

std::string PackingModel::describe() const {
  using packing_model::str;
  std::ostringstream out;
  out << "  " << nbItems << " items using at most " << nbBins << " bin(s)\n";
  out << "  bin types detected: " << binTypes.size() << "\n";
  out << "  capacity constraints detected: " << capacityConstraints.size() << "\n";
  for (const CapacityConstraint& cc : capacityConstraints) {
    out << "    weights [";
    for (std::size_t i = 0; i < 3 && i < cc.weights.size(); ++i) out << str(cc.weights[i]) << ", ";
    out << "...] | capacity: " << str(cc.capacity) << "\n";
  }
  out << "  color constraints detected: " << colorConstraints.size() << "\n";
  for (const ColorConstraint& cc : colorConstraints) {
    out << "    colors [";
    for (std::size_t i = 0; i < 3 && i < cc.itemColors.size(); ++i) {
      std::int64_t first = -1;
      cc.itemColors[i].forEachSet([&](std::uint32_t c) {
        if (first < 0) first = c;
      });
      out << first << ", ";
    }
    out << "...] | maxColors: " << cc.maxColors << "\n";
  }
  out << "  bin opening costs: [";
  for (std::size_t t = 0; t < 3 && t < binTypes.size(); ++t) out << str(binTypes[t].openingCost) << ", ";
  out << "...]\n";
  out << "  item allocation costs:\n";
  out << "    [\n";
  for (std::uint32_t t = 0; t < 3 && t < binTypes.size(); ++t) {
    out << "     [";
    for (std::uint32_t i = 0; i < 3 && i < nbItems; ++i) out << str(allocationCost(i, t)) << ", ";
    out << "...],\n";
  }
  out << "     ...\n";
  out << "    ]\n";
  out << "  waste costs " << (hasWasteCosts ? "found" : "not found") << "\n";
  return out.str();
}

std::unique_ptr<AbstractVrpModel> PackingModel::clone() const { return std::make_unique<PackingModel>(*this); }

}  // namespace vorlan
