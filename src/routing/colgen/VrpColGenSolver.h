// The column-generation solver of the routing models: the linear bound of a
// VrpModel computed over a set-partitioning master whose columns are routes.
//
// The master LP lives in one MipSolver instance and keeps a fixed layout,
// read directly by the branch-cut-price tree:
//
//   columns 0 .. T-1        y_t, the number of trucks of type t (free)
//   columns T + p           route column of pool index p (>= 0)
//
//   rows 0 .. n-1           customer c visited exactly once        (= 1)
//   row n                   fleet: sum of y_t within [minNbTrucks, nbTrucks]
//   rows n+1 .. n+T         link of t: routes of type t - y_t      (= 0)
//   rows n+T+1 .. n+2T      count of t: y_t within [lower, trucks of t]
//   row n+2T+1              lateness of the routes <= maxLateness (only
//                           with time windows)
//   next K rows             capacity of constraint k: sum of y_t times the
//                           capacity of t's profile >= total demand
//   then                    capacity-cut, rank-one and branching rows, in
//                           the order they are added
//
// Pricing vertices are 0 (start depot), 1 (end depot) and c + 2 for
// customer c. Bitsets are vectors of 32-bit words, bit b at position b % 32
// of word b / 32.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "routing/bcp/BranchingDecisions.h"
#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/PricingBitset.h"
#include "routing/colgen/PricingCallback.h"
#include "routing/colgen/RankOneCut.h"

namespace vorlan {

class VrpModel;
class VrpColgenCallback;
class TruckCountBoundModel;
struct CutPool;
struct VrpSolution;
struct BranchingCandidate;

// A route column: its truck type, its customers in visiting order (depots
// implicit; a customer may occur more than once in an ng-route) and the best
// known lower bound on the cost of a solution using it.
struct VrpColgenColumn {
  std::int32_t truckType = 0;
  std::vector<std::uint32_t> customers;
  double bound = -std::numeric_limits<double>::infinity();
};

// A capacity-cut row of the master: the customer subset, the right-hand
// side of its at-most row and the row's index.
struct VrpColgenCapacityCut : VrpColgenCustomerSubset {
  double rhs = 0;
  std::int32_t row = -1;
};

// The outcome of one master solve. duals holds one value per master row
// when the master solved to optimality; farkasDuals holds the duals of the
// phase-one LP when the master was infeasible and that LP had a solution.
struct MasterSolveOutcome {
  bool infeasible = false;
  bool error = false;
  bool stopped = false;
  std::vector<double> duals;
  std::vector<double> farkasDuals;
};

// What ended one pricing iteration of the run.
enum class ColgenPricingEnd : std::int32_t {
  Leave = 0,     // a stop, a resynchronisation or a bound failure: the run ends
  NextPass = 1,  // columns found, or an exact pricing that did not complete
  NewBound = 2,  // every exact pricing completed and lowerBound was replaced
};

// A branching row of the master and the decision that wrote it (not owned).
struct BranchingRow {
  std::int32_t row = 0;
  VrpBcpBranchingDecision* decision = nullptr;
};

class VrpColGenSolver {
public:
  // Stops a running master solve once a stop or a resynchronisation has
  // been requested.
  class VrpMipCallback final : public mipsolver::MipSolverCallbackTick {
  public:
    explicit VrpMipCallback(VrpColGenSolver* owner) noexcept : solver(owner) {}
    void tick(mipsolver::MipSolver* lp, std::int32_t where) override;
    VrpColGenSolver* solver;
  };

  static constexpr std::uint32_t kNgNeighbours = 8;
  static constexpr std::uint32_t kBucketCount = 25;
  static constexpr std::uint32_t kStabilizeMinPairs = 3500;
  static constexpr double kStabilizeTightness = 0.035;
  static constexpr double kEntryTolerance = 1e-6;
  static constexpr std::int32_t kCapacityCutPoolDimension = 100;

  // Builds the master with its first block of rows, the ng-neighbourhoods,
  // one pricing graph per capacity profile and the capacity-cut pool. The
  // model is not owned and must outlive the solver. Errors of the LP facade
  // propagate.
  VrpColGenSolver(const VrpModel& model, double gapLimit, std::int32_t verbosity);
  ~VrpColGenSolver();
  VrpColGenSolver(const VrpColGenSolver&) = delete;
  VrpColGenSolver& operator=(const VrpColGenSolver&) = delete;

  // Moves every pending column into the master (entries of magnitude above
  // 1e-6 over all current rows) and into the pool, in order; clears the list.
  void addPendingColumns();
  // Deletes the pool columns of the ascending pool indices and their master
  // columns; kept columns keep their order.
  void removeColumns(const std::vector<std::uint32_t>& poolIndices);
  // The cost of a route for its truck type: departure leg, arcs, return leg.
  double routeCost(const VrpColgenColumn& column) const;
  // The dense coefficients of a route column over the current master rows.
  std::vector<double> columnCoefficients(const VrpColgenColumn& column) const;
  // The coefficients of truck-count column t over the current master rows
  // as the subgradient reads them: fleet 1, own link -1, own count 1, -1 in
  // the capacity-cut rows of complemented subsets, the decisions' truck
  // coefficients in the branching rows; 0 in the capacity rows.
  std::vector<double> truckTypeCoefficients(std::uint32_t t) const;
  // The resources of capacity profile q, in the order its pricing graph
  // takes them: the plain capacities, the incremental capacities, then the
  // time resource when the model has time windows.
  std::vector<RcspResourceSpec> resourceProfile(std::uint32_t q) const;

  // Solves the master at the current node to its bound, alternating master
  // solves and pricing; reports only through the callbacks.
  void run();
  // Starting duals and bound of the node from the flow relaxation (with
  // stabilization) or the quick estimate; reports the bound.
  void initializeDuals();
  // Calls tick on every callback.
  void tick();
  // Replaces the pending columns by the routes of the solution.
  void loadSolutionColumns(const VrpSolution& solution);
  // Asks every callback for an external solution and loads the best one;
  // fails when none offers one.
  void fetchExternalSolution();
  MasterSolveOutcome solveMaster();
  void optimizeMaster();
  // The row duals of the phase-one LP over the master with artificial
  // columns; empty when that LP has no solution.
  std::vector<double> solvePhaseOne();
  // Pricing with the phase-one duals: false when the truck counts cannot
  // make the master feasible (infeasibility proved), true to keep looping.
  bool farkasPricing(const std::vector<double>& farkasDuals);
  void notifyInfeasible();
  // Reports an error to the callbacks and drops the pending columns.
  void fail();
  void notifyBounds(std::pair<double, double> bounds);
  // True when some row or column of the master has a lower bound above its
  // upper bound.
  bool masterBoundsCross() const;
  // The loop's answer to an infeasible master outcome: true to take the
  // next pass, false when the run ends (reported to the callbacks).
  bool handleInfeasibleMaster(const MasterSolveOutcome& outcome);

  // One pricing iteration of the run with the master's duals.
  ColgenPricingEnd pricingIteration(const std::vector<double>& duals);

  // Row layout helpers.
  std::int32_t fleetRow() const noexcept { return static_cast<std::int32_t>(nbCustomers); }
  std::int32_t linkRow(std::uint32_t t) const noexcept { return static_cast<std::int32_t>(nbCustomers + 1 + t); }
  std::int32_t countRow(std::uint32_t t) const noexcept {
    return static_cast<std::int32_t>(nbCustomers + nbTruckTypes + 1 + t);
  }
  // -1 when the model has no time windows.
  std::int32_t latenessRow() const noexcept { return latenessRow_; }
  std::int32_t capacityRow(std::uint32_t k) const noexcept { return firstCapacityRow_ + static_cast<std::int32_t>(k); }
  // The number of rows built at construction.
  std::int32_t baseRowCount() const noexcept { return firstCapacityRow_ + static_cast<std::int32_t>(nbCapacityConstraints); }
  // The master column of pool index p.
  std::int32_t masterColumn(std::uint32_t p) const noexcept { return static_cast<std::int32_t>(nbTruckTypes + p); }

  // Pricing iterations (VrpColGenPricing.cpp). Duals are indexed by master
  // row; a shorter vector reads 0 for the missing rows.
  //
  // The arc reduced costs of every truck type: each customer's dual split
  // over its entering and leaving arcs, the link dual of the type over the
  // two depot legs, then the capacity-cut and branching rows applied.
  // Without costs only the dual terms remain.
  ReducedCostMatrices reducedCostMatrices(const std::vector<double>& duals, bool withCosts) const;
  // The rank-one and subset-row cuts whose dual exceeds 1e-6 in magnitude,
  // with penalty max(0, -dual).
  PricingCutTables buildCutTables(const std::vector<double>& duals) const;
  ColgenPricingInput buildPricingInput(const std::vector<double>& duals, bool withCosts) const;
  // Heuristic pricing of every truck type: 0 nothing found, 1 columns
  // found, 2 stopped. trueInput (may be null) holds the master's duals
  // when x was built from smoothed ones.
  std::int32_t runPricingHeuristics(const ColgenPricingInput& x, const ColgenPricingInput* trueInput);
  // Moves the improving routes (sorted by reduced cost) into the pending
  // columns, at most limit; true when any was added.
  bool collectRoutes(const std::vector<RcspRoute>& routes, std::int32_t truckType, std::int32_t limit,
                     const ColgenPricingInput* trueInput);
  // alpha x stabilityCenter + (1 - alpha) x duals.
  std::vector<double> smoothDuals(const std::vector<double>& duals) const;
  // Per master row the bound its dual multiplies in the dual objective.
  std::vector<double> rowRhsForDuals(const std::vector<double>& duals) const;
  double dualObjective(const std::vector<double>& duals) const;
  // A subgradient of the Lagrangian at duals, from the best exact route of
  // every truck type (empty routes are skipped).
  std::vector<double> subgradient(const std::vector<double>& duals,
                                  const std::vector<VrpColgenColumn>& bestRoutes) const;
  // Raises the bound of every pool column from first on to the master's
  // value plus the column's reduced cost.
  void updateColumnBounds(std::uint32_t first);
  // After a bound computation: the result's duals become the stability
  // center (resized to the master rows), and the node's lower bound keeps
  // the largest valid value seen, so that smoothing cannot make the
  // published bound fall. Returns the bound to publish.
  double recordBound(double bound, const std::vector<double>& boundDuals);
  // Adapts alpha from the subgradient at the duals used for pricing: a
  // direction pointing from the center towards the master's duals means
  // the smoothing was too strong.
  void adaptSmoothing(const std::vector<double>& masterDuals, const std::vector<double>& gamma);
  static constexpr double kSmoothingStart = 0.9;
  static constexpr double kSmoothingStep = 0.1;
  // The bound model of a run over the truck counts: the count, fleet and
  // capacity rows and the branching rows on truck counts copied from the
  // master, with a first cut at the current bound and stability center.
  void startBoundModel();
  // How an exact pricing round ended.
  enum class ExactPricingOutcome : std::uint8_t {
    stopped,     // a stop or resync request; pending columns stay
    incomplete,  // some labeling stopped early (enough columns pending)
    boundFailed, // the bound model could not be solved
    bounded,     // every type priced to the end and the bound was updated
  };
  struct ExactPricingResult {
    ExactPricingOutcome outcome = ExactPricingOutcome::stopped;
    std::vector<double> values;               // per truck type, in cost units
    std::vector<VrpColgenColumn> bestRoutes;  // per truck type, empty when none
    double bound = -std::numeric_limits<double>::infinity();  // the node bound after the round
  };
  // Exact pricing of every truck type on x (built from usedDuals; scaled
  // here, as is trueInput when given), then the Lagrangian bound through
  // the bound model and the adaptation of the smoothing factor.
  // masterDuals are the master's own duals. Needs startBoundModel.
  ExactPricingResult runExactPricing(ColgenPricingInput& x, ColgenPricingInput* trueInput,
                                     const std::vector<double>& usedDuals, const std::vector<double>& masterDuals);
  // One pricing iteration on the master's duals: smoothing when stabilize
  // is 1, the heuristic pricing, and only when it finds nothing the exact
  // round. Publishing the bound and failing are the caller's.
  enum class PricingIterationOutcome : std::uint8_t {
    stopped,      // stop or resync request
    columnsFound, // the heuristics found columns
    incomplete,   // an exact labeling stopped early
    boundFailed,  // the bound model could not be solved
    newBound,     // lowerBound and stabilityCenter were updated
  };
  PricingIterationOutcome runPricingIteration(const std::vector<double>& masterDuals);
  std::unique_ptr<TruckCountBoundModel> boundModel;

  // Strengthening of a converged master (ColgenStrengthen.cpp). In order:
  // capacity cuts on the arc flows, then larger ng-neighbourhoods against
  // the cycles of the routes in use, then rank-one cuts; the first step
  // that changes the master ends the call. True when the master changed or
  // a stop flag is set (the column generation goes on), false when the
  // node's bound is final (an integral master solution is then offered).
  bool strengthen();
  // arcFlows from the master values of the pool columns.
  void computeArcFlows();
  // Separates rounded capacity cuts on arcFlows for the first capacity
  // constraint that yields any and adds their rows; false when none was
  // added (or the flows are integral and feasible).
  bool separateCapacityCuts();
  // Appends the cut to capacityCuts and adds its master row.
  void addCapacityCut(const VrpColgenCapacityCut& cut);
  // Adds to the ng-neighbourhoods the customers that close a cycle in a
  // route in use; true when a cycle was found (the non-ng columns are then
  // removed).
  bool updateNgNeighbourhoods();
  // Removes the pool columns that are no longer ng-routes.
  void removeNonNgColumns();
  // Separates limited-memory rank-one cuts over the candidate subsets of 3
  // to 5 customers; true when cuts were added.
  bool separateRankOneCuts();
  // Cliques of mutual 15-nearest customers, as sorted pricing-vertex lists.
  void buildRankOneCandidates();
  // The nine multiplier patterns with their class vectors.
  void buildRankOnePatterns();
  // Adds the master rows of the cuts and files them by family (ownership
  // moves to the solver).
  void addRankOneCuts(std::vector<std::unique_ptr<VrpColgenRankOneCut>>& cuts);
  // Rebuilds the per-vertex tables the pricing reads.
  void indexRankOneCuts();
  // Per capacity constraint, n + 1 demands: 0 at index 0, customer c at c + 1.
  std::vector<std::vector<double>> separationDemands() const;

  // Services for the branch-cut-price tree (ColgenTreeServices.cpp).
  //
  // Adds the decision's master row and records it in branchingRows.
  void addBranchingRow(VrpBcpBranchingDecision* decision);
  // Re-solves the master with the dual simplex; false when stopped or on a
  // solve error, else value is the master's objective (+inf without a
  // primal solution).
  bool evaluateMaster(double& value);
  // Removes the pool columns whose bound exceeds upperBound + 1e-6.
  void removeColumnsAboveBound(double upperBound);
  // Removes the pool columns from index first on.
  void removeColumnsFrom(std::uint32_t first);
  // Removes the pool columns whose lateness exceeds maxLateness.
  void removeLateColumns();
  // n x T: the master flow of the routes of each truck type through each
  // customer (a customer visited twice counts twice).
  std::vector<std::vector<double>> customerTruckFlows() const;
  // The number of trucks needed by the demand of the customers, filling
  // the largest trucks first, over the capacity constraints.
  std::uint32_t minTrucksForCustomers(const std::vector<std::uint32_t>& customers) const;
  // Appends at most maxCount set-branching candidates built from the
  // customer sets whose boundary flow is near 3.
  void branchingSetCandidates(std::vector<BranchingCandidate>& candidates, std::int32_t maxCount);
  // Offers the master solution to the callbacks when it is integral and
  // feasible for the model.
  void sendIntegralSolution();
  // Lowers the lateness limit of the master and drops the later columns.
  void lowerMaxLateness(double lateness);

  bool isNgNeighbour(std::uint32_t vertex, std::uint32_t other) const noexcept {
    return ngNeighbourhoods[vertex].test(other);
  }

  // Data, in the order the column generation documents them.
  const VrpModel* model;
  std::vector<std::unique_ptr<VrpColgenColumn>> columns;
  std::vector<VrpColgenColumn> pendingColumns;
  std::uint32_t nbCustomers = 0;
  std::uint32_t nbVertices = 0;
  std::uint32_t nbCapacityConstraints = 0;
  std::uint32_t nbIncrementalConstraints = 0;
  std::uint32_t nbTruckTypes = 0;
  std::uint32_t nbCapacityProfiles = 0;
  std::uint32_t nbTrucks = 0;
  double maxLateness = 0;
  bool rankOneReady = false;
  std::vector<std::vector<double>> demands;
  std::vector<std::vector<double>> incrementalDemands;
  std::vector<VrpColgenCallback*> callbacks;
  std::atomic<bool> stopRequested{false};  // raised from any thread by a stop
  bool resyncRequested = false;
  bool symmetricPricing = false;
  bool rankOneEnabled = true;
  std::vector<PricingBitset> ngNeighbourhoods;  // bit w of vertex v: w is a neighbour of v
  std::int32_t stabilize = 0;
  std::vector<double> stabilityCenter;
  double alpha = 0;
  double lowerBound = -std::numeric_limits<double>::infinity();
  mipsolver::MipSolver master;
  VrpMipCallback mipTick;
  bool masterInfeasible = false;
  bool masterError = false;
  std::int32_t maxColumnsPerTruckType = 30;
  double gapLimit = 0;
  double zeroTolerance = 1e-7;
  std::int32_t verbosity = 0;
  bool feasibleReached = false;
  bool phaseOneActive = false;
  bool justFeasible = false;
  std::vector<std::vector<double>> arcFlows;  // (n+1) x (n+1), depot 0, customer c at c + 1
  struct PhaseOneBasis {
    std::vector<double> columnValues;
    std::vector<double> artificialValues;
    std::vector<double> rowValues;
    std::vector<std::uint8_t> columnStatuses;
    std::vector<std::uint8_t> artificialStatuses;
    std::vector<std::uint8_t> rowStatuses;
  } phaseOneBasis;
  // One per capacity profile, in the model's order; a truck type prices on
  // the graph of its profile. Null for a profile without any capacity or
  // time resource, which gives the buckets nothing to span.
  std::vector<std::unique_ptr<RcspBucketGraph>> pricingGraphs;
  std::vector<BranchingRow> branchingRows;
  // Every capacity cut found so far (owned; created with 100 slots).
  CutPool* capacityCutPool = nullptr;
  std::vector<VrpColgenCapacityCut> capacityCuts;
  std::vector<std::vector<std::uint32_t>> rankOneCandidates[3];  // subsets of 3, 4 and 5 customers
  std::vector<RankOnePattern> rankOnePatterns;
  // The patterns for subsets of size s have indices in
  // [patternRange[s], patternRange[s + 1]).
  std::int32_t patternRange[7] = {0, 0, 0, 0, 1, 2, 9};
  std::vector<std::unique_ptr<VrpColgenRankOneCut>> rankOneCuts;    // denominators other than 2
  std::vector<std::unique_ptr<VrpColgenRankOneCut>> subsetRowCuts;  // denominator 2
  // Per pricing vertex, the cut indexes the pricing reads: (rank-one cut,
  // numerator) pairs, and the subset-row cuts whose memory (members) hold
  // the vertex.
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> vertexRankOneLists;
  std::vector<PricingBitset> vertexHalfMemory;
  std::vector<PricingBitset> vertexHalfMembers;
  std::uint32_t maxRankOneCuts = 300;

private:
  // The convergence step; true when the loop takes another pass.
  bool convergenceStep(std::uint32_t poolStart);
  // Set by farkasPricing when it could neither continue nor prove
  // infeasibility.
  bool farkasFailed_ = false;
  // Appends the phase-one artificial columns; returns how many.
  std::int32_t addPhaseOneArtificials();

  void buildDemands();
  void chooseStabilization();
  void buildMaster();
  void tightenCountRows();
  void buildNgNeighbourhoods();
  void buildPricingGraphs();
  // The capacity of constraint k (incremental when asked) in t's profile.
  double truckCapacity(std::uint32_t t, std::uint32_t k, bool incremental) const noexcept;

  std::int32_t latenessRow_ = -1;
  std::int32_t firstCapacityRow_ = 0;
};

}  // namespace vorlan
