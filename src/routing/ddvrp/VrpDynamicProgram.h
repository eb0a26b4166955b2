// The routing problem of a VrpModel as a layered dynamic program, from which
// the decision-diagram column elimination compiles a relaxed diagram: every
// root-to-terminal path is one route of one truck (open the route with a
// truck group, visit customers, return to the depot with one truck type of
// the group, close).
//
// The program is relaxed in three ways that refinement undoes locally:
//   - after each customer a state remembers only that customer as visited
//     (routes may revisit customers);
//   - the load is tracked in one capacity dimension, rounded down to a
//     multiple of the quantity rounder, and the time is rounded down to a
//     multiple of the time rounder (both only ever lowered, so every
//     feasible route keeps a path);
//   - after the first customer a state forgets the truck group that opened
//     the route and keeps only its distance family; the group and the truck
//     type are chosen again at the return.
// It has no merge operation: the diagram identifies equal states, and the
// coarseness above is what lets partial routes share nodes.
//
// One exception to the first point keeps the diagram acyclic: a visit that
// moves neither the tracked load nor the time (a customer without demand
// and without service or travel time) keeps the visited set of the state
// it leaves. Without it two such customers would lead into each other's
// states forever.
//
// The conflicts of a path (a revisit or broken precedence, an overload, a
// late arrival, a truck group or type that cannot serve the route), their
// refinement and the flow view (arc capacities, one constraint per
// customer) are in VrpConflicts.cpp; the choice of the relaxation, the
// rounders and the diagram size estimates in VrpRounders.cpp.
//
// Customers are 0 .. n-1 and the number n stands for the depot. Capacity
// dimensions number the model's plain capacity constraints first and its
// incremental ones after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "diagrams/DecisionDiagramRefiner.h"
#include "diagrams/DiagramPath.h"
#include "diagrams/DynamicProgram.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {

enum VrpStateKind : std::int32_t {
  kVrpRoot = 0,
  kVrpRouteStarted = 1,
  kVrpAtCustomer = 2,
  kVrpRouteEnded = 3,
  kVrpTerminal = 4,
};

struct VrpState {
  std::int32_t kind = kVrpRoot;
  std::uint32_t family = 0;  // route started, at a customer, route ended
  std::uint32_t member = 0;  // nbMembers when forgotten
  VrpBitset visited;         // the customers the state remembers as visited
  // One load per capacity dimension from the route start on; empty at the
  // root, after the return, at the terminal and when capacity is ignored.
  std::vector<double> loads;
  std::uint32_t node = 0;  // the current customer, n at the depot; the truck type after the return
  double time = 0;         // end of service at node
};

// Loads and times compare as numbers (a NaN equals nothing, 0.0 equals -0.0).
struct VrpStateEqual {
  bool operator()(const VrpState& a, const VrpState& b) const;
};
struct VrpStateHash {
  std::size_t operator()(const VrpState& s) const;
};

enum VrpLabelKind : std::int32_t {
  kVrpStartLabel = 1,   // index: the member opening the route
  kVrpVisitLabel = 2,   // index: the customer
  kVrpReturnLabel = 3,  // index: truck type * nbMembers + member
  kVrpCloseLabel = 4,   // index: n
};

struct VrpLabel {
  std::int32_t kind = 0;
  std::int32_t index = 0;
  friend bool operator==(const VrpLabel&, const VrpLabel&) = default;
};

// The rules a path can break, and what refinement restores for each.
enum class VrpConflictType : std::int32_t {
  Revisit = 0,   // a customer visited twice, or a precedence broken: the visited bit
  Capacity = 1,  // every truck type of the family overloaded: exact loads
  Time = 2,      // a window or the return deadline missed: exact time
  Group = 3,     // the route's group or type cannot serve it: exact loads and the group
};

using VrpConflict = Conflict<VrpLabel, VrpConflictType>;
using VrpConflictFilter = ConflictFilter<VrpConflictType>;
using VrpDiagramPath = DiagramPath<VrpState, VrpLabel>;

void writeDotLabel(std::ostream& out, const VrpState& state);
void writeDotLabel(std::ostream& out, const VrpLabel& label);

// The demands and capacities of the capacity dimensions, and the dimension
// whose load the relaxed program tracks.
struct VrpDemandView {
  const VrpModel* model = nullptr;
  std::uint32_t trackedDimension = 0;

  std::uint32_t nbDimensions() const;
  bool isPlain(std::uint32_t d) const { return d < model->capacityConstraints.size(); }
  double demand(std::uint32_t d, std::uint32_t c) const;
  // The capacity of truck type t; -infinity for a truck type without a
  // format (which the model lets carry nothing).
  double capacity(std::uint32_t t, std::uint32_t d) const;
};

// Truck types that share the customer-to-customer arc costs.
struct TruckDistanceFamily {
  std::uint32_t index = 0;
  std::vector<std::uint32_t> members;  // member indices, in creation order
  std::uint64_t nbTrucks = 0;
  std::vector<double> maxCapacity;     // per dimension, over the family's truck types
  std::uint32_t maxCustomers = 0;      // customers one route of the family can hold
  std::uint32_t representative = 0;    // the truck type that created it
};

// Truck types of one family that also share the depot legs, the route cost
// and the customers they may serve.
struct TruckDistanceFamilyMember {
  std::uint32_t index = 0;
  std::uint32_t family = 0;
  std::vector<std::uint32_t> truckTypes;  // in model order
  std::uint64_t nbTrucks = 0;
  std::vector<double> maxCapacity;        // per dimension, over its truck types
};

class VrpDynamicProgram final : public AbstractDynamicProgram<VrpState, VrpLabel>,
                                public AbstractDynamicProgramFlow<VrpState, VrpLabel>,
                                public AbstractDynamicProgramRefiner<VrpState, VrpLabel, VrpConflictType> {
public:
  // A size estimate: nodes and arcs of the diagram.
  using SizeEstimate = std::pair<std::int64_t, std::int64_t>;

  // The model is not owned and must outlive the program; it must be
  // finalized and have at least one truck type.
  explicit VrpDynamicProgram(const VrpModel& model);
  ~VrpDynamicProgram() override;

  // The state space.
  VrpState rootState() override;
  bool isTerminal(const VrpState& state) override { return state.kind == kVrpTerminal; }
  void forEachLabel(const VrpState& state, const std::function<void(VrpLabel)>& visit, unsigned depth) override;
  VrpState transition(const VrpState& state, VrpLabel label) override;
  double cost(const VrpState& from, VrpLabel label, const VrpState& to) override;
  unsigned nbLayers() override;

  // The flow view (VrpConflicts.cpp): arc capacities from the truck counts,
  // visit arcs in their customer's constraint, one constraint per customer.
  int arcCapacity(const VrpState& from, VrpLabel label, const VrpState& to) override;
  void arcConstraints(const VrpState& from, VrpLabel label, const VrpState& to,
                      const std::function<void(unsigned)>& add) override;
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<VrpState, VrpLabel>>)>& registerConstraint) override;

  // Conflicts and refinement (VrpConflicts.cpp). The checks read only the
  // state and the label (the path gives the position of an earlier visit),
  // so an arc they refuse is refused for every path through the state.
  VrpConflict checkTransition(const VrpState& state, VrpLabel label, const VrpDiagramPath& path,
                              const VrpConflictFilter& filter) override;
  VrpState refinedTransition(const VrpState& from, VrpLabel label, const VrpState& to,
                             const VrpConflict& conflict) override;

  // The routes of the complete paths, one list per truck type (routes is
  // sized by the caller); false when a customer is covered twice, or left
  // out while customers must all be visited.
  bool pathsToRoutes(const std::vector<VrpDiagramPath>& paths, std::vector<std::vector<std::vector<std::int32_t>>>& routes) const;
  // The labels of a route served by truck type t.
  void routeLabels(const std::vector<std::int32_t>& route, std::uint32_t t, std::vector<VrpLabel>& labels) const;

  // Relaxation choice and size estimates (VrpRounders.cpp).
  std::int32_t initialQuantityRounder();
  std::int64_t initialTimeRounder();
  void tuneRelaxation();
  SizeEstimate estimateSizeByQuantity(std::int32_t q) const;
  SizeEstimate estimateSizeByTime(std::int64_t t) const;
  double distinctDemandFraction() const;
  // The estimate the column-elimination set-up reads: by quantity when the
  // relaxation tracks capacity, else by time.
  SizeEstimate sizeEstimate() const;

  const VrpModel& model() const { return *model_; }
  std::uint32_t nbCustomers() const { return n_; }
  std::uint32_t nbMembers() const { return static_cast<std::uint32_t>(members.size()); }
  bool hasCapacities() const { return demandView.nbDimensions() > 0; }
  bool hasTimeWindows() const { return model_->hasTimeWindows_; }
  bool hasPrecedences() const { return hasPrecedences_; }

  VrpDemandView demandView;
  std::vector<TruckDistanceFamily> families;
  std::vector<TruckDistanceFamilyMember> members;
  std::vector<std::uint32_t> memberOfTruckType;
  std::uint32_t maxRouteLengthByTime = 0;      // customers per route from the windows, plus one
  bool ignoreTime = false;
  double timeCompatibleFraction = 1;
  std::int64_t minServiceTime = 1;
  std::uint32_t maxRouteLengthByCapacity = 0;  // customers per route from the capacities, plus one
  std::vector<std::pair<double, double>> demandMaxima;  // per dimension: largest, second largest
  bool ignoreCapacity = false;
  std::int32_t quantityRounder = 1;
  std::int32_t demandGcd = 1;
  std::int64_t timeRounder = 1;

  // Time and load helpers shared by the transitions and the conflicts.
  // End of service at customer c reached from node i (n: the depot) with
  // service at i ending at time.
  double finishTime(std::uint32_t i, std::uint32_t c, double time) const;
  // Whether the end of service misses c's due time (beyond 1e-6).
  bool missesWindow(std::uint32_t c, double finish) const;
  // Whether returning from v at time misses the return deadline.
  bool missesReturn(std::uint32_t v, double time) const;
  // Whether a load exceeds a capacity beyond a relative 1e-6 (a NaN load
  // always does).
  static bool exceeds(double load, double capacity);

private:
  void groupTruckTypes();
  void computeFamilyRouteBounds();
  void chooseTrackedDimension();
  bool sameCustomerCosts(std::uint32_t a, std::uint32_t b) const;
  bool sameDepotData(std::uint32_t a, std::uint32_t b) const;
  // The load tests of the enumeration on the tracked dimension (pass when
  // loads is empty).
  bool loadFits(const std::vector<double>& loads, std::uint32_t c, const std::vector<double>& maxCapacity) const;
  bool firstCustomerFeasible(const VrpState& s, std::uint32_t m, std::uint32_t c) const;
  bool nextCustomerFeasible(const VrpState& s, std::uint32_t c) const;
  bool returnFeasible(const VrpState& s, std::uint32_t m) const;
  // Conflict helpers (VrpConflicts.cpp).
  bool dimensionFails(const std::vector<double>& loads, std::uint32_t c, std::uint32_t i, double bound) const;
  bool truckTypeTakes(const std::vector<double>& loads, std::uint32_t c, std::uint32_t t) const;
  bool memberTakes(const std::vector<double>& loads, std::uint32_t c, std::uint32_t m) const;
  bool familyTakes(const std::vector<double>& loads, std::uint32_t c, std::uint32_t f) const;
  std::vector<double> exactLoads(const std::vector<double>& loads, std::uint32_t c) const;
  // The route's member as the state knows it; nbMembers when forgotten.
  std::uint32_t routeMember(const VrpState& s) const;

  const VrpModel* model_;
  std::uint32_t n_ = 0;
  bool hasPrecedences_ = false;
  double returnDeadline_ = 0;
};

}  // namespace vorlan
