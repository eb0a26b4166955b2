/*
 * Defines the bins of a packing model as paths through a state space, and prices and limits the
 * arcs. The constructor orders the items, groups identical neighbours and gathers bin types into
 * families; labels, transitions, constraints and costs then read these tables without changing
 * them. States hold a family, a position, loads and colour sets, and forEachLabel offers the steps
 * that transition carries out. Item labels name the first position of a group, so identical items
 * share one flow constraint, and createConstraints has to run before arcConstraints can look it
 * up. The fit tests and packingArcCost are also used by the diagram that is copied from the
 * sub-diagram.
 */
#include "routing/packing/PackingDynamicProgram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/NumericHelpers.h"

namespace vorlan {

namespace packing_dynamic_program {

constexpr double kFitTolerance = 1e-8;

// Sums of weights pick up rounding noise, so a load a hair above the capacity still fits: 0.1 +
// 0.2 is slightly more than 0.3 in floating point but passes against 0.3. A comparison with NaN is
// false, so a NaN capacity sets no limit.
bool exceeds(double load, double capacity) { return load > capacity && !approxEqual(load, capacity, kFitTolerance); }

std::uint32_t countColors(const VrpBitset& colors) {
  std::uint32_t count = 0;
  for (const std::uint32_t word : colors.words()) count += static_cast<std::uint32_t>(__builtin_popcount(word));
  return count;
}

// The shifts of the seed make the result depend on the order of the values, so the same numbers
// held in different fields tend to hash differently.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Only indices present in both lists are compared; a load without a matching capacity is not
// limited.
bool loadsFit(const std::vector<double>& loads, const std::vector<double>& capacities) {
  for (std::size_t j = 0; j < loads.size() && j < capacities.size(); ++j)
    if (exceeds(loads[j], capacities[j])) return false;
  return true;
}

bool colorsFit(const std::vector<VrpBitset>& colors, const std::vector<std::uint32_t>& maxColors) {
  for (std::size_t k = 0; k < colors.size() && k < maxColors.size(); ++k)
    if (countColors(colors[k]) > maxColors[k]) return false;
  return true;
}

// Arc capacities are ints, while bin and item counts are unsigned and may be larger. Clamping
// avoids a negative capacity: 3000000000 becomes 2147483647.
int saturatedCapacity(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Two bin types whose bins cost and hold the same: they may share a family.
bool sameFamily(const PackingModel::BinType& a, const PackingModel::BinType& b) {
  // Colour limits and bin counts are not compared, so the members of a family may differ in both.
  // That is why closing a bin tests each member type again.
  if (a.capacities != b.capacities) return false;  // == on each value: a NaN capacity matches nothing
  if (a.allocationCostFactor != b.allocationCostFactor || a.openingCost != b.openingCost ||
      a.allocationCostOffset != b.allocationCostOffset)
    return false;
  if (a.wasteCosts != b.wasteCosts) return false;
  // The item arcs are priced with the representative's allocation costs, so
  // members must agree on them: a member whose items cost (or earn) more than
  // the representative's would be priced at the representative's costs and
  // the flow bound could cut off its optimal packings.
  if (a.allocationCostBase != b.allocationCostBase) return false;
  // With equal sizes, finding each item of one set in the other proves the sets equal, so no
  // second loop is needed.
  if (a.forbiddenItems.size() != b.forbiddenItems.size()) return false;
  for (const std::uint32_t item : b.forbiddenItems)
    if (a.forbiddenItems.count(item) == 0) return false;
  return true;
}

}  // namespace packing_dynamic_program

// ---- states ------------------------------------------------------------------

bool PackingStateEqual::operator()(const PackingState& a, const PackingState& b) const {
  if (a.kind != b.kind || a.family != b.family || a.binType != b.binType || a.position != b.position ||
      a.copy != b.copy)
    return false;
  // The sizes are compared first so that the loops below can index both states. An open_bin state
  // made by transition has no colour sets, unlike an item state of a model with colour
  // constraints.
  if (a.loads.size() != b.loads.size() || a.colors.size() != b.colors.size()) return false;
  for (std::size_t j = 0; j < a.loads.size(); ++j)
    if (!(a.loads[j] == b.loads[j])) return false;
  for (std::size_t k = 0; k < a.colors.size(); ++k)
    if (!(a.colors[k] == b.colors[k])) return false;
  return true;
}

// The hash reads the same fields as PackingStateEqual. A field added to one of them has to be
// weighed for the other, because states that compare equal must hash alike.
std::size_t PackingStateHash::operator()(const PackingState& s) const {
  using packing_dynamic_program::combine;
  std::size_t h = combine(s.kind, s.family);
  h = combine(h, s.binType);
  h = combine(h, s.position);
  h = combine(h, s.copy);
  // +0.0 and -0.0 are equal loads: hash them alike.
  for (const double load : s.loads) h = combine(h, load == 0 ? 0 : std::hash<double>{}(load));
  for (const VrpBitset& colors : s.colors) {
    h = combine(h, colors.size());
    for (const std::uint32_t word : colors.words()) h = combine(h, word);
  }
  return h;
}

// ---- fit tests ---------------------------------------------------------------

BinFamily::BinFamily(const PackingModel& model, std::uint32_t index)
    : model(&model),
      index(index),
      capacities(model.capacityConstraints.size(), 0.0),
      maxColors(model.colorConstraints.size(), 0) {}

// The family's largest capacities give a quick rejection, and then one member has to hold the
// loads. Members have equal capacities, so loads that fit one of them fit the others too.
bool BinFamily::fitsLoads(const std::vector<double>& loads) const {
  if (!packing_dynamic_program::loadsFit(loads, capacities)) return false;
  for (const std::uint32_t t : binTypes)
    if (binTypeFitsLoads(*model, t, loads)) return true;
  return false;
}

bool BinFamily::fitsColors(const std::vector<VrpBitset>& colors) const {
  // Passing the family maxima is necessary but not sufficient. With member limits (3, 1) and (1,
  // 3) the maxima are (3, 3); a bin with 2 colours in each constraint passes here, yet neither
  // member takes it.
  if (!packing_dynamic_program::colorsFit(colors, maxColors)) return false;
  for (const std::uint32_t t : binTypes)
    if (binTypeFitsColors(*model, t, colors)) return true;
  return false;
}

bool binTypeFitsLoads(const PackingModel& model, std::uint32_t binType, const std::vector<double>& loads) {
  return packing_dynamic_program::loadsFit(loads, model.binTypes.at(binType).capacities);
}

bool binTypeFitsColors(const PackingModel& model, std::uint32_t binType, const std::vector<VrpBitset>& colors) {
  return packing_dynamic_program::colorsFit(colors, model.binTypes.at(binType).maxColors);
}

// ---- construction ------------------------------------------------------------

PackingDynamicProgram::PackingDynamicProgram(const PackingModel& model) : model_(&model) {
  // These checks come first because the steps below index weights and colours by item without
  // testing the sizes.
  for (const PackingModel::CapacityConstraint& cc : model.capacityConstraints)
    if (cc.weights.size() != model.nbItems)
      throw std::invalid_argument("PackingDynamicProgram: a capacity constraint does not weigh every item");
  for (const PackingModel::ColorConstraint& cc : model.colorConstraints)
    if (cc.itemColors.size() != model.nbItems)
      throw std::invalid_argument("PackingDynamicProgram: a colour constraint does not colour every item");
  largestCapacity_.assign(model.capacityConstraints.size(), 0.0);
  // A NaN capacity replaces the value found so far and then stays, since no later capacity
  // compares greater than NaN. This agrees with the fit test, where such a capacity sets no limit.
  for (const PackingModel::BinType& type : model.binTypes) {
    for (std::size_t j = 0; j < largestCapacity_.size() && j < type.capacities.size(); ++j)
      if (type.capacities[j] > largestCapacity_[j] || std::isnan(type.capacities[j]))
        largestCapacity_[j] = type.capacities[j];
  }
  // The order of these calls matters: orderItems divides by largestCapacity_, buildGroups compares
  // neighbours in the finished item order, and findUnitWeightConstraints reads largestCapacity_
  // again.
  items.model = &model;
  orderItems();
  buildGroups();
  buildFamilies();
  findUnitWeightConstraints();
}

PackingDynamicProgram::~PackingDynamicProgram() = default;

void PackingDynamicProgram::orderItems() {
  const std::uint32_t n = model_->nbItems;
  items.itemOrder.resize(n);
  if (model_->binTypes.empty()) {
    // Without a bin type there is no capacity to measure the items by, and
    // no bin to put them in: every key would be a division by zero. The
    // items keep the order equal keys give (decreasing index).
    for (std::uint32_t p = 0; p < n; ++p) items.itemOrder[p] = n - 1 - p;
  } else {
    // An item's key is the sum of its weights, each as a share of the largest capacity in that
    // constraint. Weights 3 and 2 against largest capacities 10 and 4 give 0.3 + 0.5 = 0.8.
    std::vector<double> key(n, 0.0);
    for (std::size_t j = 0; j < model_->capacityConstraints.size(); ++j) {
      const std::vector<double>& weights = model_->capacityConstraints[j].weights;
      // Zero weights are left out because a constraint whose largest capacity is 0 would otherwise
      // turn the key into 0 / 0.
      for (std::uint32_t i = 0; i < n; ++i)
        if (weights[i] != 0) key[i] += weights[i] / largestCapacity_[j];
    }
    std::iota(items.itemOrder.begin(), items.itemOrder.end(), 0u);
    // Larger keys first, larger indices first between equal keys. A key that
    // is not a number (a NaN weight or capacity) goes after every other so
    // that the order stays a strict weak one.
    std::sort(items.itemOrder.begin(), items.itemOrder.end(), [&key](std::uint32_t a, std::uint32_t b) {
      const bool aNan = std::isnan(key[a]);
      const bool bNan = std::isnan(key[b]);
      if (aNan != bNan) return bNan;
      if (!aNan && key[a] != key[b]) return key[a] > key[b];
      return a > b;
    });
  }
  // The inverse of itemOrder: it gives the position of an item, and solutionLabels uses it to find
  // the item's group.
  items.itemPosition.assign(n, -1);
  for (std::uint32_t p = 0; p < n; ++p) items.itemPosition[items.itemOrder[p]] = static_cast<std::int32_t>(p);
}

// Two items are identical when swapping them changes neither the fit nor the cost of a bin: same
// weights, same colours, and for each bin type the same allocation cost and the same permission. A
// NaN weight equals nothing, so an item with one forms a group of its own.
bool PackingDynamicProgram::identicalItems(std::uint32_t a, std::uint32_t b) const {
  for (const PackingModel::CapacityConstraint& cc : model_->capacityConstraints)
    if (!(cc.weights[a] == cc.weights[b])) return false;
  for (const PackingModel::ColorConstraint& cc : model_->colorConstraints)
    if (!(cc.itemColors[a] == cc.itemColors[b])) return false;
  for (std::uint32_t t = 0; t < model_->binTypes.size(); ++t) {
    if (model_->allocationCost(a, t) != model_->allocationCost(b, t)) return false;
    const auto& forbidden = model_->binTypes[t].forbiddenItems;
    if ((forbidden.count(a) != 0) != (forbidden.count(b) != 0)) return false;
  }
  return true;
}

// Groups are runs of identical neighbours in the item order. For five positions where 1, 2 and 3
// are identical, groupEnd is 1, 4, 4, 4, 5, groupStart is 0, 1, 1, 1, 4 and groupSize is 1, 3, 0,
// 0, 1. The size is kept at the first position of a group; the others hold 0.
void PackingDynamicProgram::buildGroups() {
  const std::uint32_t n = model_->nbItems;
  items.groupStart.assign(n, 0);
  items.groupEnd.assign(n, 0);
  items.groupSize.assign(n, 0);
  if (n == 0) return;
  items.groupEnd[n - 1] = n;
  // The ends are filled from the back, as each position copies the end of its successor. The
  // decrement inside the test runs p from n - 2 down to 0 without wrapping, and with one item the
  // body is not entered.
  for (std::uint32_t p = n - 1; p-- > 0;)
    items.groupEnd[p] = identicalItems(items.itemOrder[p], items.itemOrder[p + 1]) ? items.groupEnd[p + 1] : p + 1;
  items.groupSize[0] = 1;
  // The starts are filled from the front and rely on the ends: a new group begins where the
  // previous position's end equals p.
  for (std::uint32_t p = 1; p < n; ++p) {
    if (items.groupEnd[p - 1] == p) {
      items.groupStart[p] = p;
      items.groupSize[p] = 1;
    } else {
      items.groupStart[p] = items.groupStart[p - 1];
      ++items.groupSize[items.groupStart[p]];
    }
  }
}

// Each type joins the first family whose representative matches it, or opens a new one. A family's
// index is its slot in families, which lets labels and states refer to it by number.
void PackingDynamicProgram::buildFamilies() {
  const std::vector<PackingModel::BinType>& types = model_->binTypes;
  familyOfBinType.assign(types.size(), 0);
  for (std::uint32_t t = 0; t < types.size(); ++t) {
    BinFamily* family = nullptr;
    for (const std::unique_ptr<BinFamily>& f : families) {
      if (packing_dynamic_program::sameFamily(types[f->representative()], types[t])) {
        family = f.get();
        break;
      }
    }
    if (family == nullptr) {
      families.push_back(std::make_unique<BinFamily>(*model_, static_cast<std::uint32_t>(families.size())));
      family = families.back().get();
    }
    const PackingModel::BinType& type = types[t];
    family->binTypes.push_back(t);
    // The sum is formed in 64 bits and then clamped, so that many large bin counts cannot wrap
    // round to a small one.
    const std::uint64_t bins = static_cast<std::uint64_t>(family->nbBins) + type.nbBins;
    family->nbBins = bins > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bins);
    for (std::size_t j = 0; j < family->capacities.size() && j < type.capacities.size(); ++j)
      if (type.capacities[j] > family->capacities[j] || std::isnan(type.capacities[j]))
        family->capacities[j] = type.capacities[j];
    for (std::size_t k = 0; k < family->maxColors.size() && k < type.maxColors.size(); ++k)
      family->maxColors[k] = std::max(family->maxColors[k], type.maxColors[k]);
    familyOfBinType[t] = family->index;
  }
}

// A constraint keeps the mark when its weights are limited to 0, 1 and the largest capacity. With
// a largest capacity of 8, weights 0, 1 and 8 keep it, while a weight of 0.5 clears it.
// initialMultiplier leaves marked constraints out.
void PackingDynamicProgram::findUnitWeightConstraints() {
  unitWeightConstraints.assign(model_->capacityConstraints.size(), true);
  for (std::size_t j = 0; j < model_->capacityConstraints.size(); ++j) {
    for (const double w : model_->capacityConstraints[j].weights) {
      if (w != 0 && w != 1 && w != largestCapacity_[j]) {
        unitWeightConstraints[j] = false;
        break;
      }
    }
  }
}

// ---- flow constraints --------------------------------------------------------

double PackingDynamicProgram::initialMultiplier(std::uint32_t item) const {
  // The starting multiplier is the share of a bin the item takes in its tightest constraint,
  // averaged over the bin types. With a factor of 1, a weight of 3 and capacities 10 and 6, that
  // is (0.3 + 0.5) / 2 = 0.4. With waste costs or without bin types it is 0.
  const std::vector<PackingModel::BinType>& types = model_->binTypes;
  if (model_->hasWasteCosts || types.empty()) return 0;
  double sum = 0;
  for (std::uint32_t t = 0; t < types.size(); ++t) {
    // When bins are not simply counted, the allocation cost scales the share, but a cost below 1
    // does not reduce it.
    const double factor = model_->countsBins ? 1.0 : std::max(1.0, model_->allocationCost(item, t));
    double largest = 0;
    for (std::size_t j = 0; j < model_->capacityConstraints.size(); ++j) {
      if (unitWeightConstraints[j]) continue;
      // A bin type without room in a constraint says nothing about the
      // share of a bin an item takes.
      const double capacity = types[t].capacities[j];
      if (!(capacity > 0)) continue;
      const double share = factor * model_->capacityConstraints[j].weights[item] / capacity;
      if (share > largest) largest = share;
    }
    sum += largest;
  }
  return sum / static_cast<double>(types.size());
}

unsigned PackingDynamicProgram::createConstraints(
    const std::function<unsigned(std::unique_ptr<FlowConstraint<PackingState, PackingLabel>>)>& registerConstraint) {
  const std::uint32_t n = model_->nbItems;
  groupConstraint.assign(n, 0);
  unsigned created = 0;
  // The loop jumps from group to group, so one constraint is made per group and its id is stored
  // at the group's first position. Other positions keep 0, which is harmless because item labels
  // name first positions.
  for (std::uint32_t p = 0; p < n; p = items.groupEnd[p]) {
    const auto k = static_cast<std::int32_t>(items.groupSize[p]);
    std::unique_ptr<FlowConstraint<PackingState, PackingLabel>> constraint;
    // Optional items may stay out, so a group is used at most k times and starts from a multiplier
    // of 0. Otherwise its k items have to be used exactly.
    if (model_->itemsOptional != 0) {
      constraint = std::make_unique<LessEqualKFlowConstraint<PackingState, PackingLabel>>(k, 0.0);
    } else {
      constraint =
          std::make_unique<ExactlyKFlowConstraint<PackingState, PackingLabel>>(k, initialMultiplier(items.itemOrder[p]));
    }
    groupConstraint[p] = registerConstraint(std::move(constraint));
    ++created;
  }
  return created;
}

// An index outside its table gives capacity 0, so no flow can use such an arc.
int PackingDynamicProgram::arcCapacity(const PackingState& from, PackingLabel label, const PackingState& to) {
  switch (label.kind) {
    case kPackingOpenBin:
      return to.family < families.size() ? packing_dynamic_program::saturatedCapacity(families[to.family]->nbBins) : 0;
    case kPackingItem:
      // Identical items share the arc, so it may carry as many units as the group has items.
      return label.value < items.groupSize.size() ? static_cast<int>(items.groupSize[label.value]) : 0;
    case kPackingSkip:
      return packing_dynamic_program::saturatedCapacity(model_->nbItems);
    case kPackingCloseBin:
      return to.binType < model_->binTypes.size()
                 ? packing_dynamic_program::saturatedCapacity(model_->binTypes[to.binType].nbBins)
                 : 0;
    case kPackingTerminal:
      // The bin type is read from the tail here, since a terminal state made by transition does
      // not carry one.
      return from.binType < model_->binTypes.size()
                 ? packing_dynamic_program::saturatedCapacity(model_->binTypes[from.binType].nbBins)
                 : 0;
    default:
      return 0;
  }
}

void PackingDynamicProgram::arcConstraints(const PackingState&, PackingLabel label, const PackingState&,
                                           const std::function<void(unsigned)>& add) {
  if (label.kind != kPackingItem) return;
  if (label.value >= groupConstraint.size())
    throw std::logic_error("PackingDynamicProgram: an item arc before the constraints were created");
  add(groupConstraint[label.value]);
}

// ---- costs -------------------------------------------------------------------

double PackingDynamicProgram::itemArcCost(std::uint32_t family, std::uint32_t item) const {
  // Costs are taken from the representative. This holds for the whole family, because sameFamily
  // requires equal allocation and waste costs.
  const std::uint32_t rep = families[family]->representative();
  double cost = model_->allocationCost(item, rep);
  // Each item takes back the waste cost of the room it fills; packingArcCost charges the full
  // capacity when the bin closes. With capacity 10, a waste cost of 2 and items of 3 and 4, the
  // total is 20 - 6 - 8 = 6, the cost of the 3 units left free.
  if (model_->hasWasteCosts) {
    const std::vector<double>& waste = model_->binTypes[rep].wasteCosts;
    for (std::size_t j = 0; j < waste.size(); ++j) cost -= waste[j] * model_->capacityConstraints[j].weights[item];
  }
  return cost;
}

double packingArcCost(const PackingDynamicProgram& program, const PackingState& from, PackingLabel label,
                      const PackingState& to) {
  const PackingModel& model = program.model();
  // Choosing a family is free. The opening cost falls on the first item or skip arc out of the
  // open_bin node instead, so a bin that closes straight away costs nothing.
  if (from.kind == kPackingRoot || to.kind == kPackingTerminal) return 0;
  if (to.kind == kPackingCloseBin) {
    // A bin closed directly from open_bin is unused, so it is not charged for its empty room
    // either.
    if (from.kind == kPackingOpenBin || !model.hasWasteCosts) return 0;
    const PackingModel::BinType& type = model.binTypes.at(to.binType);
    double charge = 0;
    for (std::size_t j = 0; j < type.wasteCosts.size(); ++j) charge += type.wasteCosts[j] * type.capacities[j];
    return charge;
  }
  const bool isItem = label.kind == kPackingItem;
  const std::uint32_t item = isItem ? program.items.itemOrder.at(label.value) : 0;
  if (from.kind == kPackingOpenBin) {
    const double opening = model.binTypes[program.families.at(from.family)->representative()].openingCost;
    return isItem ? opening + program.itemArcCost(from.family, item) : opening;
  }
  return isItem ? program.itemArcCost(from.family, item) : 0;
}

double PackingDynamicProgram::cost(const PackingState& from, PackingLabel label, const PackingState& to) {
  return packingArcCost(*this, from, label, to);
}

// ---- the state space ---------------------------------------------------------

PackingState PackingDynamicProgram::rootState() { return PackingState{}; }

bool PackingDynamicProgram::isTerminal(const PackingState& state) { return state.kind == kPackingTerminal; }

// Root, open_bin, one layer per item at most, close_bin.
unsigned PackingDynamicProgram::nbLayers() { return model_->nbItems + 3; }

std::vector<VrpBitset> PackingDynamicProgram::emptyColors() const {
  std::vector<VrpBitset> colors;
  colors.reserve(model_->colorConstraints.size());
  for (const PackingModel::ColorConstraint& cc : model_->colorConstraints) colors.emplace_back(cc.nbColors);
  return colors;
}

// Fills just the loads and colours of the new state. Kind, family and position are left to the
// caller, which lets forEachLabel use it to try an item without making a full transition.
void PackingDynamicProgram::addItem(const PackingState& from, std::uint32_t item, PackingState& to) const {
  to.loads = from.loads;
  for (std::size_t j = 0; j < to.loads.size(); ++j) to.loads[j] += model_->capacityConstraints[j].weights[item];
  // An open_bin state has no colour sets yet, so the first item starts from empty ones, one per
  // colour constraint.
  to.colors = from.kind == kPackingItem ? from.colors : emptyColors();
  for (std::size_t k = 0; k < to.colors.size(); ++k) {
    const VrpBitset& itemColors = model_->colorConstraints[k].itemColors[item];
    // Colours outside the constraint's range are passed over, so set is not called beyond the size
    // of the bitset.
    itemColors.forEachSet([&to, k](std::uint32_t c) {
      if (c < to.colors[k].size()) to.colors[k].set(c);
    });
  }
}

void PackingDynamicProgram::forEachLabel(const PackingState& state, const std::function<void(PackingLabel)>& visit,
                                         unsigned) {
  const std::uint32_t n = model_->nbItems;
  switch (state.kind) {
    case kPackingRoot:
      for (const std::unique_ptr<BinFamily>& family : families) visit(PackingLabel{kPackingOpenBin, family->index});
      return;
    case kPackingOpenBin:
    case kPackingItem: {
      const BinFamily& family = *families.at(state.family);
      const std::uint32_t p = state.position;
      if (p < n) {
        // The label names the group's first position even when the state stands further inside the
        // group. In a group at positions 1 to 3, taking the item at position 2 also gives label 1,
        // which leads to the shared constraint and capacity.
        const std::uint32_t g = items.groupStart[p];
        const std::uint32_t item = items.itemOrder[p];
        // The representative can answer for the family, since its members forbid the same items.
        if (model_->binTypes[family.representative()].forbiddenItems.count(item) == 0) {
          PackingState next;
          addItem(state, item, next);
          if (family.fitsLoads(next.loads) && family.fitsColors(next.colors)) visit(PackingLabel{kPackingItem, g});
        }
        // Skipping to the end of the order gives the same bins as closing
        // here, so skips only lead to a later group.
        if (items.groupEnd[g] < n) visit(PackingLabel{kPackingSkip, n});
      }
      // One type has to pass both tests, because the limits are checked per type and not for the
      // family as a whole. An empty bin needs no test.
      for (const std::uint32_t t : family.binTypes) {
        if (state.kind == kPackingOpenBin ||
            (binTypeFitsLoads(*model_, t, state.loads) && binTypeFitsColors(*model_, t, state.colors)))
          visit(PackingLabel{kPackingCloseBin, t});
      }
      return;
    }
    case kPackingCloseBin:
      visit(PackingLabel{kPackingTerminal, n});
      return;
    default:
      return;
  }
}

PackingState PackingDynamicProgram::transition(const PackingState& state, PackingLabel label) {
  PackingState next;
  switch (label.kind) {
    case kPackingOpenBin:
      next.kind = kPackingOpenBin;
      next.family = label.value;
      // The loads start at zero for each constraint, while the colour sets are left out until the
      // first item or skip.
      next.loads.assign(model_->capacityConstraints.size(), 0.0);
      return next;
    case kPackingItem:
      next.kind = kPackingItem;
      next.family = state.family;
      next.position = state.position + 1;
      // The item comes from the state's position and not from the label, which names only the
      // group.
      addItem(state, items.itemOrder.at(state.position), next);
      return next;
    case kPackingSkip:
      next.kind = kPackingItem;
      next.family = state.family;
      // A skip leaves the whole rest of the group: from position 2 in a group at 1 to 3 it leads
      // to 4. Identical items are thus taken from the front of their group, and bins that differ
      // only in which of them they hold are not repeated.
      next.position = items.groupEnd.at(items.groupStart.at(state.position));
      next.loads = state.loads;
      next.colors = state.kind == kPackingItem ? state.colors : emptyColors();
      return next;
    case kPackingCloseBin:
      // Position, loads and colours are dropped, so different contents that close with the same
      // type reach an equal state.
      next.kind = kPackingCloseBin;
      next.family = state.family;
      next.binType = label.value;
      return next;
    case kPackingTerminal:
      next.kind = kPackingTerminal;
      return next;
    default:
      // The label kinds that forEachLabel can produce are handled above, so any other value is
      // treated as a caller's error.
      throw std::invalid_argument("PackingDynamicProgram: unknown label kind " + std::to_string(label.kind));
  }
}

}  // namespace vorlan
