// The dynamic program behind the packing decision diagrams. Every path from
// the root to the terminal is one bin: it opens a bin of a family of
// interchangeable bin types, takes or skips the items in a fixed order
// (largest first, identical items in consecutive runs so that a path says
// how many items of a run it takes rather than which ones), closes the bin
// with one type of the family and ends at the terminal.
//
// The program prepares the model for the diagrams (item order and runs, bin
// families, the flow constraint of each run) and answers their flow
// questions (arc capacities, constraint membership, arc costs, fit tests).
// It is also a complete state space: compiled top down, it gives an exact
// diagram of the single-bin contents, item states carrying the next
// position of the order to decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "diagrams/DiagramPath.h"
#include "diagrams/DynamicProgram.h"
#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {

// One numbering for the kinds of states and of labels.
enum PackingStateKind : std::uint32_t {
  kPackingRoot = 0,
  kPackingOpenBin = 1,   // label value: the family index
  kPackingItem = 2,      // label value: the first position of the item group
  kPackingSkip = 3,      // never a state; label value: the number of items
  kPackingCloseBin = 4,  // label value: the bin type
  kPackingTerminal = 5,  // label value: the number of items
};

struct PackingLabel {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;
  friend bool operator==(const PackingLabel&, const PackingLabel&) = default;
  friend auto operator<=>(const PackingLabel&, const PackingLabel&) = default;
};

struct PackingState {
  std::uint32_t kind = kPackingRoot;
  std::uint32_t family = 0;   // open_bin, item and close_bin states
  std::uint32_t binType = 0;  // close_bin states
  // The next position of the item order to decide, in item states of a
  // directly compiled program; 0 elsewhere and in diagrams that do not
  // track it.
  std::uint32_t position = 0;
  std::vector<double> loads;      // one per capacity constraint; empty for root, close_bin, terminal
  std::vector<VrpBitset> colors;  // used colours per colour constraint; empty outside item states
  // Item states copied from packing sub-diagram nodes: the node's copy
  // number (nodes of equal loads and colours joined by a take arc stay
  // apart). 0 elsewhere.
  std::uint32_t copy = 0;
};

// Loads compare with ==, so a state with a NaN load equals no other state.
struct PackingStateEqual {
  bool operator()(const PackingState& a, const PackingState& b) const;
};
struct PackingStateHash {
  std::size_t operator()(const PackingState& s) const;
};

// The order of the items and its runs of identical items.
struct PackingItemOrder {
  const PackingModel* model = nullptr;
  std::vector<std::uint32_t> itemOrder;    // position -> item
  std::vector<std::int32_t> itemPosition;  // item -> position
  std::vector<std::uint32_t> groupStart;   // position -> first position of its group
  std::vector<std::uint32_t> groupEnd;     // first position -> position just after its group
  std::vector<std::uint32_t> groupSize;    // first position -> size of its group; 0 elsewhere
};

// Bin types that differ at most in their numbers and ids of bins and their
// colour limits. The family's costs are its representative's (its first
// member), which are those of every member.
class BinFamily {
public:
  BinFamily(const PackingModel& model, std::uint32_t index);

  // No load above the family's capacities, and some member holds them all.
  bool fitsLoads(const std::vector<double>& loads) const;
  // No colour count above the family's limits, and some member allows all.
  bool fitsColors(const std::vector<VrpBitset>& colors) const;
  std::uint32_t representative() const { return binTypes.front(); }

  const PackingModel* model;
  std::uint32_t index;
  std::vector<std::uint32_t> binTypes;  // registration order
  std::uint32_t nbBins = 0;             // sum over the members (saturating)
  std::vector<double> capacities;       // largest per capacity constraint
  std::vector<std::uint32_t> maxColors; // largest per colour constraint
};

// The fit tests against one bin type. A load exceeds a capacity when it is
// greater and not equal within 1e-8.
bool binTypeFitsLoads(const PackingModel& model, std::uint32_t binType, const std::vector<double>& loads);
bool binTypeFitsColors(const PackingModel& model, std::uint32_t binType, const std::vector<VrpBitset>& colors);

class PackingDynamicProgram final : public AbstractDynamicProgram<PackingState, PackingLabel>,
                                    public AbstractDynamicProgramFlow<PackingState, PackingLabel> {
public:
  // The model is not owned and must outlive the program. A model without
  // any bin type gives a program without families: no bin can be opened.
  explicit PackingDynamicProgram(const PackingModel& model);
  ~PackingDynamicProgram() override;

  // The state space, compiled top down into an exact diagram.
  PackingState rootState() override;
  bool isTerminal(const PackingState& state) override;
  void forEachLabel(const PackingState& state, const std::function<void(PackingLabel)>& visit, unsigned depth) override;
  PackingState transition(const PackingState& state, PackingLabel label) override;
  double cost(const PackingState& from, PackingLabel label, const PackingState& to) override;
  unsigned nbLayers() override;

  // Flow data: open_bin arcs carry up to the family's bins, item arcs the
  // group's size, skip arcs the number of items, close_bin and terminal
  // arcs the bin type's bins.
  int arcCapacity(const PackingState& from, PackingLabel label, const PackingState& to) override;
  // An item arc belongs to its group's constraint; no other arc to any.
  void arcConstraints(const PackingState& from, PackingLabel label, const PackingState& to,
                      const std::function<void(unsigned)>& add) override;
  // One constraint per item group: the group's items are packed exactly
  // (at most, when items are optional) as often as the group is large.
  // Returns the number of constraints created.
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<PackingState, PackingLabel>>)>& registerConstraint)
      override;

  const PackingModel& model() const { return *model_; }
  std::uint32_t nbItems() const { return model_->nbItems; }
  // The representative's allocation cost of an item, minus (with waste
  // costs) the waste charge its weights take back from the closing arc.
  double itemArcCost(std::uint32_t family, std::uint32_t item) const;
  // Whether two items are interchangeable in every bin type.
  bool identicalItems(std::uint32_t a, std::uint32_t b) const;

  PackingItemOrder items;
  // Bit j: every weight of capacity constraint j is 0, 1 or the largest
  // capacity of the constraint.
  std::vector<bool> unitWeightConstraints;
  // At each group's first position, the identifier of its constraint.
  std::vector<std::uint32_t> groupConstraint;
  std::vector<std::unique_ptr<BinFamily>> families;
  std::vector<std::uint32_t> familyOfBinType;

private:
  void orderItems();
  void buildGroups();
  void buildFamilies();
  void findUnitWeightConstraints();
  double initialMultiplier(std::uint32_t item) const;
  // Loads and colours after adding an item to a state's bin.
  void addItem(const PackingState& from, std::uint32_t item, PackingState& to) const;
  std::vector<VrpBitset> emptyColors() const;

  const PackingModel* model_;
  // The largest capacity of each capacity constraint over the bin types.
  std::vector<double> largestCapacity_;
};

// The cost of an arc. Along a path through one bin the costs add up to the
// bin's cost: the opening cost on the first arc out of the open_bin state
// (none when the bin is closed at once: an empty bin costs nothing), the
// allocation costs on item arcs and, with waste costs, the waste of the
// whole capacity on the closing arc, the item arcs taking back the part
// their weights fill.
double packingArcCost(const PackingDynamicProgram& program, const PackingState& from, PackingLabel label,
                      const PackingState& to);

}  // namespace vorlan
