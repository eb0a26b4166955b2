// The bin-packing model: items with weights and colours, bins of several
// types with capacities, colour limits and costs, and the maps between the
// model's items and bins and the user model's elements and bin ids.
//
// It answers the routing model interface with bins in the place of trucks
// and items in the place of customers: a packing is a VrpSolution whose
// group t lists the bins of type t, each bin the item indices it holds (in
// no particular order). The packing environment builds it once, in this
// order: set the counts and flags, add the capacity and colour constraints,
// set the weights and colours, addBinType for every bin type,
// assignBinTypesToBins, setElementMaps, computeMinNbBins. It is read-only
// afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {

class PackingModel final : public AbstractVrpModel {
public:
  // Costs that differ from each other by this relative amount count as
  // equal, and so do the weights and bin counts the bounds compare; a load
  // never passes its capacity, which is the model's own edge.
  static constexpr double kTolerance = 1e-6;

  struct BinType {
    std::vector<double> capacities;                // one per capacity constraint
    std::unordered_set<std::uint32_t> forbiddenItems;
    std::vector<std::uint32_t> maxColors;          // one per colour constraint
    std::vector<double> allocationCostBase;        // one per item, or empty
    double allocationCostFactor = 0;
    double openingCost = 0;                        // 1.0 when the model countsBins
    double allocationCostOffset = 0;
    std::vector<double> wasteCosts;                // per capacity constraint; missing entries are 0
    std::uint32_t nbBins = 0;
    std::vector<std::uint32_t> binIds;             // the user model's ids of its bins
  };

  struct CapacityConstraint {
    std::vector<double> weights;  // one per item
    double totalWeight = 0;       // sum of the weights
    double capacity = 0;          // the largest capacity of any bin type
  };

  struct ColorConstraint {
    std::vector<VrpBitset> itemColors;  // one per item, nbColors bits each
    std::uint32_t nbColors = 0;
    std::uint32_t maxColors = 0;        // the largest maxColors of any bin type
  };

  PackingModel() = default;

  // AbstractVrpModel: bins stand for trucks, items for customers.
  std::int32_t kind() const override { return 1; }
  std::uint32_t optionalVisitMode() const override { return itemsOptional; }
  std::uint32_t nbTrucks() const override { return nbBins; }
  std::uint32_t nbCustomers() const override { return nbItems; }
  bool hasTimeWindows() const override { return false; }
  std::int32_t minNbTrucks() const override { return static_cast<std::int32_t>(minNbBins); }
  bool nbTrucksPriority() const override { return fewerBinsFirst; }
  bool secondPriority() const override { return countsBins; }
  std::uint32_t nbTruckTypes() const override { return static_cast<std::uint32_t>(binTypes.size()); }
  // Throws std::invalid_argument for an unknown bin type.
  std::uint32_t nbTrucksOfType(std::uint32_t binType) const override;
  // Bin id -> element ids, to a packing. Every bin id known to the model
  // (bin types in order, each type's ids in order, each id once) holding at
  // least one element becomes a bin of the cheapest of its possible types
  // (the first on ties); an item goes to the first bin id holding one of
  // its elements, later bins drop it (so a bin whose items all came
  // earlier stays, empty). An element that is not part of any item gives
  // the invalid empty answer.
  VrpSolution solutionFromLists(const VrpListValues& lists) const override;
  // Writes every bin id known to the model: the bins of type t go to
  // distinct ids of that type (the k-th bin to the k-th free id, the ids
  // in the order of binOrder when the model has one, ids shared
  // by several types being moved when that lets every bin have one), each
  // item expanding into its elements; the remaining ids get empty lists.
  // Under precedences the bins take their ids in an order the precedences
  // allow when there is one (the bin of an earlier item first), else in
  // their listed order; with one bin type every precedence then holds
  // whenever some order of the bins meets them all, with several types an
  // order found across the types may be missed.
  // Throws std::invalid_argument when the non-empty bins cannot all be
  // given distinct ids of their types.
  void solutionToLists(const VrpSolution& solution, VrpListValues& lists) const override;
  // Every item in at most one bin (exactly one unless items are optional),
  // every non-empty bin feasible for its type (no forbidden item, every
  // capacity, which also carries the conflicts and item-class limits, and
  // every colour limit), at most nbBins non-empty bins per type and in all,
  // no non-empty bin in a group without a bin type; when the model knows
  // bin ids, the non-empty bins can be given distinct ids of their types;
  // every precedence holds at the positions the bins are written to
  // (binPosition). Empty bins are ignored.
  bool isFeasible(const VrpSolution& solution) const override;
  // 1 when a is better, -1 when b is, 0 when equal: feasibility first, then
  // (fewerBinsFirst) the number of non-empty bins, then, unless countsBins,
  // the total cost compared with the tolerance.
  std::int32_t compareSolutions(const VrpSolution& a, const VrpSolution& b) const override;
  // binCost.
  double routeCost(const VrpRoute& items, std::uint32_t binType) const override;
  std::string describe() const override;
  std::unique_ptr<AbstractVrpModel> clone() const override;

  // Building. Every index is checked: a bad one throws std::invalid_argument.
  // Appends a constraint with nbItems zero weights, capacity 0.
  void addCapacityConstraint();
  // Appends a constraint with nbItems empty colour sets, no colour.
  void addColorConstraint();
  // Stores the weight and adds it to the constraint's total.
  void setWeight(std::uint32_t item, std::uint32_t constraint, double weight);
  // Resizes the item's colour set to nbColors bits when its size differs
  // (keeping the bits below the new size), sets bit `color` and records
  // nbColors as the constraint's number of colours. color < nbColors.
  void setColor(std::uint32_t item, std::uint32_t constraint, std::uint32_t nbColors, std::uint32_t color);
  // Calls the filler on an empty bin type, checks it against the model
  // (one capacity per capacity constraint, one maxColors per colour
  // constraint, allocation bases empty or one per item, no more waste costs
  // than capacity constraints, forbidden items below nbItems), then raises
  // the constraints' capacities and colour limits to the type's (a capacity
  // that is not a number is taken as well), updates the cost flags, records
  // the type as possible for each of its bin ids and appends it. A rejected
  // type leaves the model unchanged.
  void addBinType(const std::function<void(BinType&)>& filler);
  // binTypeOfBin: the single type of each id in order; emptied as soon as
  // an id has no type or more than one. The ids, in this order, are the
  // bins' positions (binOrder), which the precedences compare.
  void assignBinTypesToBins(const std::vector<std::uint32_t>& binIds);
  // Copies both maps (element id -> item, item -> element ids).
  void setElementMaps(const std::unordered_map<std::uint32_t, std::uint32_t>& itemOfElementMap,
                      const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& elementsOfItemMap);
  // minNbBins: 0 when items are optional, else the largest
  // binPackingLowerBound over the capacity constraints (a constraint with a
  // capacity or a weight that is not a number, or a negative weight, gives
  // no bound).
  void computeMinNbBins();

  // Queries. Bad indices throw std::invalid_argument.
  bool isItemAllowed(std::uint32_t item, std::uint32_t binType) const;
  // allocationCostBase[i] * allocationCostFactor + allocationCostOffset; 0
  // when the type has no allocation bases.
  double allocationCost(std::uint32_t item, std::uint32_t binType) const;
  // No forbidden item, no load (summed in item order) above a capacity, no
  // more distinct colours than the type allows, per constraint.
  bool isBinFeasible(const std::vector<std::uint32_t>& items, std::uint32_t binType) const;
  // 0 for an empty bin, +infinity for an infeasible one, else the opening
  // cost, the allocation costs and (hasWasteCosts) the unused capacity
  // times the waste costs.
  double binCost(const std::vector<std::uint32_t>& items, std::uint32_t binType) const;
  // First fit decreasing: the items by decreasing size (the sum of their
  // weights relative to the constraints' capacities), each into the first
  // open bin that takes it (its type allows the item, every capacity and
  // colour limit holds), else into a new bin of the first type with a bin
  // left, within nbBins bins in all. Precedences and costs are not looked
  // at. An item that fits nowhere stays out when items are optional;
  // otherwise the answer is the invalid empty packing.
  VrpSolution firstFitPacking() const;
  // The number of non-empty bins of a packing.
  static std::uint64_t countNonEmptyBins(const VrpSolution& solution);
  // binPosition[t][b]: the position of bin b of group t in the user's
  // sequence of bins, -1 for an empty bin. With bin ids, the position in
  // binOrder (in knownBinIds order when binOrder is empty) of the id that
  // solutionToLists writes the bin to; without, the rank of the bin among
  // the non-empty bins, groups in order. False when the non-empty bins
  // cannot be given distinct ids of their types (groups beyond the bin
  // types are left out).
  bool binPositions(const VrpSolution& solution, std::vector<std::vector<std::int64_t>>& binPosition) const;
  // Whether every precedence (later, earlier) holds: the position of the
  // bin of `later` at least that of `earlier`, an unpacked item standing at
  // -1 (no bin holds it). Pairs naming items outside the model are skipped.
  bool precedencesHold(const VrpSolution& solution) const;

  // A lower bound on the number of bins of capacity C that hold items of the
  // given weights: the bound L2 of Martello and Toth, a weight within the
  // tolerance of C/2 or of C - K counting as equal to it, and a bin count
  // within the tolerance of an integer rounded to it. 0 for no weight; never
  // above the number of weights. Throws std::invalid_argument for a weight
  // or capacity that is not a number, or a negative weight.
  static std::uint32_t binPackingLowerBound(const std::vector<double>& weights, double capacity);

  // Data, read and written directly.
  std::uint32_t itemsOptional = 0;  // non-zero: items may stay unpacked
  std::uint32_t nbBins = 0;
  std::uint32_t minNbBins = 0;
  std::uint32_t nbItems = 0;
  std::vector<BinType> binTypes;
  // The type of each of the user model's bins in order; empty when some bin
  // has no type or several.
  std::vector<std::uint32_t> binTypeOfBin;
  std::vector<CapacityConstraint> capacityConstraints;
  std::vector<ColorConstraint> colorConstraints;
  // (later, earlier): the bin of `later` is never before that of `earlier`.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> itemPrecedences;
  // The user model's bin ids in their order (the positions of the bins).
  std::vector<std::uint32_t> binOrder;
  bool fewerBinsFirst = false;
  bool countsBins = false;  // the cost counts bins; every openingCost is 1.0
  bool hasWasteCosts = false;
  bool hasOpeningCosts = false;
  bool hasAllocationOffsets = false;
  std::unordered_map<std::uint32_t, std::uint32_t> itemOfElement;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> elementsOfItem;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> binTypesOfBin;  // types in registration order
  std::uint32_t packingMaxSize = 0;
  std::uint32_t cmaMaxSize = 0;

private:
  void checkBinType(std::uint32_t binType, const char* operation) const;
  void checkItem(std::uint32_t item, const char* operation) const;
  // Every bin id of the bin types, in order of first appearance.
  std::vector<std::uint32_t> knownBinIds() const;
  // idOfBin[t][b]: the bin id that bin b of group t is written to, -1 for
  // an empty bin (groups beyond the bin types are left out); false when the
  // non-empty bins cannot have distinct ids of their types.
  bool assignBinIds(const VrpSolution& solution, std::vector<std::vector<std::int64_t>>& idOfBin) const;
  double totalCost(const VrpSolution& solution) const;
};

}  // namespace vorlan
