// The routing model: customers 0 .. n-1 and a depot (node number n), trucks
// grouped into truck types that share cost data, truck formats that share
// capacities, capacity constraints, time windows, precedences and fixed
// route pieces. The routing structure detector builds it from a user model;
// the routing task and its bounder engines read it.
//
// Costs and travel times are never stored per truck type: every call
// computes them from the shared referenced tables, weights and constants.
// The tables are not owned (they live in the detector's environment or in a
// TableStore), so truck types sharing a table share its memory, a clone
// points at the same data, and truck types compare by table identity.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "routing/vrp/VrpSolution.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {

// The interface shared by the routing model and the packing model, read by
// the routing task.
class AbstractVrpModel {
public:
  virtual ~AbstractVrpModel() = default;
  // 0 for a routing model, 1 for a packing model.
  virtual std::int32_t kind() const = 0;
  virtual std::uint32_t optionalVisitMode() const = 0;
  virtual std::uint32_t nbTrucks() const = 0;
  virtual std::uint32_t nbCustomers() const = 0;
  virtual bool hasTimeWindows() const = 0;
  virtual std::int32_t minNbTrucks() const = 0;
  virtual bool nbTrucksPriority() const = 0;
  virtual bool secondPriority() const = 0;
  virtual std::uint32_t nbTruckTypes() const = 0;
  virtual std::uint32_t nbTrucksOfType(std::uint32_t truckType) const = 0;
  virtual VrpSolution solutionFromLists(const VrpListValues& lists) const = 0;
  virtual void solutionToLists(const VrpSolution& solution, VrpListValues& lists) const = 0;
  virtual bool isFeasible(const VrpSolution& solution) const = 0;
  // 1 when a is better, -1 when b is better, 0 when equal.
  virtual std::int32_t compareSolutions(const VrpSolution& a, const VrpSolution& b) const = 0;
  virtual double routeCost(const VrpRoute& route, std::uint32_t truckType) const = 0;
  virtual std::string describe() const = 0;
  virtual std::unique_ptr<AbstractVrpModel> clone() const = 0;
};

struct TimeWindow {
  double readyTime = 0;    // earliest start of service
  double dueTime = 0;      // latest end of service (start plus service time)
  double serviceTime = 0;
  friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

struct FixedNeighbour {
  std::uint32_t truckType = 0;
  std::uint32_t customer = 0;
  friend bool operator==(const FixedNeighbour&, const FixedNeighbour&) = default;
};

struct CapacityConstraint {
  std::vector<double> demands;  // one per customer
  double truckCapacity = 0;     // the largest capacity of any format for it
  double totalDemand = 0;       // sum of demands
};

// Trucks of one or more truck types that share their capacities.
struct TruckFormat {
  std::vector<double> capacities;             // one per capacity constraint
  std::vector<double> incrementalCapacities;  // one per incremental constraint
  std::uint64_t nbTrucks = 0;                 // sum over its truck types
  std::vector<std::uint64_t> truckTypes;      // indices of its truck types
};

// An unowned vector of doubles (null: absent) and an unowned n by n table,
// row-major (entry (i, j) at i * n + j).
using VrpVectorRef = const double*;
using VrpMatrixRef = const double*;

class VrpModel final : public AbstractVrpModel {
public:
  static constexpr double kCostCap = 1'000'000.0;
  static constexpr std::uint32_t kNoFormat = std::numeric_limits<std::uint32_t>::max();

  struct TruckType {
    std::uint32_t depotIndex = 0;  // always n
    bool depotIsNode = false;      // the model's isTsp
    VrpMatrixRef arcMatrix = nullptr;
    double arcWeight = 0;
    VrpVectorRef depotOutCosts = nullptr;
    double depotOutWeight = 0;
    VrpVectorRef depotInCosts = nullptr;
    double depotInWeight = 0;
    // n entries, n + 1 (the depot's last) when depotIsNode.
    VrpVectorRef nodeCosts = nullptr;
    double nodeWeight = 0;
    double perArcCost = 0;
    double perRouteCost = 0;  // counted half on each depot leg
    std::unordered_set<std::uint32_t> incompatibleCustomers;
    std::uint32_t formatIndex = kNoFormat;
    std::uint32_t nbTrucks = 0;
    std::vector<std::uint32_t> truckLists;  // the user's list decisions of this type
    // Truck list index -> the fixed first customers, in route order.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> fixedStarts;
    // Truck list index -> the fixed last customers, from the last backwards.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> fixedEnds;
  };

  VrpModel() = default;

  // AbstractVrpModel.
  std::int32_t kind() const override { return 0; }
  std::uint32_t optionalVisitMode() const override { return optionalVisitMode_; }
  std::uint32_t nbTrucks() const override { return nbTrucks_; }
  std::uint32_t nbCustomers() const override { return nbCustomers_; }
  bool hasTimeWindows() const override { return hasTimeWindows_; }
  std::int32_t minNbTrucks() const override { return minNbTrucks_; }
  bool nbTrucksPriority() const override { return nbTrucksPriority_; }
  bool secondPriority() const override { return false; }
  std::uint32_t nbTruckTypes() const override { return static_cast<std::uint32_t>(truckTypes.size()); }
  std::uint32_t nbTrucksOfType(std::uint32_t t) const override { return truckTypes[t].nbTrucks; }
  VrpSolution solutionFromLists(const VrpListValues& lists) const override;
  void solutionToLists(const VrpSolution& solution, VrpListValues& lists) const override;
  bool isFeasible(const VrpSolution& solution) const override;
  std::int32_t compareSolutions(const VrpSolution& a, const VrpSolution& b) const override;
  double routeCost(const VrpRoute& route, std::uint32_t t) const override;
  std::string describe() const override;
  std::unique_ptr<AbstractVrpModel> clone() const override;

  // Construction steps.
  // Sets n and resizes every per-customer table: empty precedence rows of n
  // bits, empty fixed-neighbour entries, default time windows.
  void setNbCustomers(std::uint32_t n);
  // Records "b comes before c" (a pair given twice counts twice).
  void addPrecedence(std::uint32_t b, std::uint32_t c);
  // Derives the cost flags, the fixed-neighbour tables and minNbTrucks, and
  // sets built.
  void finalize();
  // Appends a capacity constraint of unit demands with capacity n in every
  // format; with no format yet, `nbFormats` default formats are made first.
  void addUnitCapacityConstraint(std::uint32_t nbFormats);

  // Time and costs. i or j equal to n stands for the depot. Never fail.
  double travelTime(std::uint32_t i, std::uint32_t j) const noexcept;
  double arcCost(std::uint32_t t, std::uint32_t i, std::uint32_t j) const noexcept;
  double depotArcCost(std::uint32_t t, std::uint32_t j) const noexcept;
  double returnArcCost(std::uint32_t t, std::uint32_t i) const noexcept;
  double minReturnCost(std::uint32_t j) const noexcept;

  // The time-window quantities read by the measures and arc tests.
  // The smallest ready time, at least 0 (+infinity without customers).
  double horizonStart() const noexcept;
  // The smaller of the largest due time (from 0) and the horizon.
  double horizonEnd() const noexcept;
  // The latest return to the depot of a punctual route: the horizon (the
  // return deadline, or the bound boundHorizon left), or that bound when
  // the horizon is still infinite. Not horizonEnd, which a route may pass
  // when it serves its last customer before the largest due time.
  double latestReturn() const;
  // Whether j can still start in time after i served as early as possible;
  // always true outside the no-lateness mode.
  bool canFollowInTime(std::uint32_t i, std::uint32_t j) const noexcept;
  // Time from the end of service at i to the end of service at j.
  double arcDuration(std::uint32_t i, std::uint32_t j) const noexcept;

  // Window tightening (VrpTimeTightening.cpp), for a model with time
  // windows. None of them removes a schedule that meets the windows: the
  // bounds come from shortest paths over every node, in exact integer
  // arithmetic when all times are integers and with a loosening margin
  // otherwise. A window that they empty therefore proves that its customer
  // cannot be served in time, whatever the travel times.
  // Raises each ready time to the earliest arrival from the depot.
  void tightenReadyTimes();
  // Lowers the horizon to a bound on the return time of every as-early-as-
  // possible schedule.
  void boundHorizon();
  // Lowers each due time so that the depot can still be reached by the
  // horizon.
  void tightenDueTimes();
  // tightenDueTimes, then the no-lateness mode, then its log line; does
  // nothing when the mode is already on.
  void enableNoLatenessMode();
  // The customers whose window is empty (ready time plus service time above
  // the due time), ascending.
  std::vector<std::uint32_t> emptyTimeWindows() const;
  // The customers that no schedule serves within their windows, ascending:
  // the empty windows once the due times are tightened against the horizon
  // as well (on a copy; the model keeps its windows). The tightening keeps
  // every schedule that meets the windows, so under hard windows one such
  // customer that every solution visits proves the model infeasible.
  std::vector<std::uint32_t> unservableCustomers() const;

  // Admissibility and measures (VrpMeasures.cpp). The time test flag
  // switches the time-window test on only when it is 1.
  bool canServe(std::uint32_t t, std::uint32_t c) const;
  bool isArcForbidden(std::uint32_t t, std::uint32_t i, std::uint32_t j, std::int32_t timeTest) const;
  bool isFirstArcForbidden(std::uint32_t t, std::uint32_t j, std::int32_t timeTest) const;
  bool isLastArcForbidden(std::uint32_t t, std::uint32_t i, std::int32_t timeTest) const;
  bool canAppend(std::uint32_t t, std::uint32_t i, std::uint32_t j) const;
  double timeWindowTightness() const;
  double capacityTightness() const;
  double meanSuccessorTime() const;
  std::uint64_t nbTwoWayCompatiblePairs() const;
  double timeCompatibleArcRatio() const;
  double meanWindowSlack() const;
  std::uint32_t maxRouteLengthByCapacity() const;
  std::uint32_t maxRouteLengthByTime() const;
  // Members may include the depot number n (demand 0).
  std::uint32_t minTrucksForSubset(const std::vector<std::uint32_t>& members, bool hasDepot) const;

  // The TSPLIB-like dump of a model with at most one truck type and one
  // capacity constraint (VrpModelText.cpp). A refusal is a log line on the
  // "vrp" channel; an I/O failure throws the stream's failure exception.
  void dumpTsplib(const std::string& fileName) const;

  // The depot tests of the description ("found" when some truck type has the
  // vector or a non-zero per-route cost).
  bool hasFromDepotDistances() const noexcept;
  bool hasToDepotDistances() const noexcept;

  // Data. The six fields answered by the virtual accessors above carry a
  // trailing underscore; the others are read and written directly.
  bool built = false;
  std::uint32_t nbTrucks_ = 0;
  std::uint32_t nbCustomers_ = 0;
  std::int32_t minNbTrucks_ = 0;
  bool hasTimeWindows_ = false;
  bool nbTrucksPriority_ = false;
  VrpMatrixRef travelMatrix = nullptr;
  VrpVectorRef depotTravelTimes = nullptr;
  double depotTravelOffset = 0;
  VrpVectorRef returnTravelTimes = nullptr;
  double returnTravelOffset = 0;
  bool heterogeneousArcCosts = false;
  bool heterogeneousDepotCosts = false;
  bool symmetricCosts = true;
  std::uint32_t optionalVisitMode_ = 0;
  bool isTsp = false;
  bool noLatenessMode = false;
  // The user's model forces the lateness to zero: a late schedule is
  // infeasible whatever the mode.
  bool latenessForbidden = false;
  std::vector<TruckType> truckTypes;
  std::vector<CapacityConstraint> capacityConstraints;
  std::vector<CapacityConstraint> incrementalCapacityConstraints;
  std::vector<TruckFormat> truckFormats;
  std::uint32_t nbPrecedences = 0;
  std::vector<VrpBitset> predecessors;  // bit b of c's row: b comes before c
  std::vector<VrpBitset> successors;    // bit c of b's row: c comes after b
  std::vector<std::optional<std::uint32_t>> fixedFirst;
  std::vector<std::optional<std::uint32_t>> fixedLast;
  std::vector<std::optional<FixedNeighbour>> fixedSuccessor;
  std::vector<std::optional<FixedNeighbour>> fixedPredecessor;
  std::vector<TimeWindow> timeWindows;
  double horizon = std::numeric_limits<double>::infinity();

private:
  // The cost of the depot leg to or from customer j, from one depot vector.
  double depotLegCost(const TruckType& type, VrpVectorRef costs, double weight, std::uint32_t j) const noexcept;
};

// One time walk of a node sequence: its end time and its lateness (the sum
// of the positive terms: end of service minus due time at customers,
// arrival minus horizon at the depot). The first node starts at 0 for the
// depot, at its ready time plus service time for a customer. Fewer than two
// nodes give (0, 0).
std::pair<double, double> sequenceTiming(const std::vector<std::uint32_t>& nodes, const VrpModel& model);

// Writes the model to `fileName` with dumpTsplib when the name is not empty.
// A failure to write is traced on the "vrp" channel and answered with false,
// so that a report file the user asked for never fails the solve itself.
bool dumpRoutingFileIfNamed(const VrpModel& model, const std::string& fileName);

}  // namespace vorlan
