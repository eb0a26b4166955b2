#pragma once
// Minimum-cost flow with lower and upper arc bounds by the primal network
// simplex method.
//
// The basis is a spanning tree over the problem's nodes plus an extra root.
// Every node owns two artificial arcs, one to the root and one from it, whose
// cost is a symbolic big M above every real cost, so the initial tree of
// artificial arcs is primal feasible without choosing a numeric big cost and
// the problem is infeasible exactly when artificial flow is left at the
// optimum. The solver owns a copy of its problem: callers change bounds and
// costs (and add nodes and arcs) through problem() and run again, and the
// next run reuses the previous tree (see run()).

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace vorlan {

class NetworkSimplex {
 public:
  enum class Status : int32_t { Optimal = 0, Infeasible = 1, Interrupted = 2 };

  // Which arc an identifier names: a regular arc of the problem, or the
  // artificial arc of problem node `index` to the root or from the root.
  enum class ArcKind : uint32_t { Regular = 0, ToRoot = 1, FromRoot = 2, None = 3 };

  struct ArcId {
    ArcKind kind = ArcKind::None;
    uint32_t index = 0;
    friend bool operator==(const ArcId&, const ArcId&) = default;
  };

  // A cost (M count, value): compared lexicographically, with a tolerance of
  // 1e-6 on the value.
  struct CostPair {
    int32_t m = 0;
    double value = 0.0;
    bool positive() const { return m > 0 || (m == 0 && value > kTolerance); }
    bool negative() const { return m < 0 || (m == 0 && value < -kTolerance); }
    CostPair operator+(const CostPair& o) const { return {m + o.m, value + o.value}; }
    CostPair operator-(const CostPair& o) const { return {m - o.m, value - o.value}; }
    CostPair operator-() const { return {-m, -value}; }
  };

  static constexpr double kTolerance = 1e-6;
  static constexpr uint32_t kNoNode = UINT32_MAX;
  // Arc states.
  static constexpr int32_t kAtUpper = 0;
  static constexpr int32_t kAtLower = 1;
  static constexpr int32_t kInTree = 2;

  // The network. Node demands are required net inflows (negative for a node
  // that sends flow); `balance` is the demand corrected for the flow that the
  // lower bounds already carry. Every change sets `dirty`.
  class Problem {
   public:
    // Reserves room for that many nodes and arcs; the problem starts empty.
    Problem(uint32_t nodeCount, uint32_t arcCount);

    // Returns the new node's index.
    uint32_t addNode(double demand);
    // Returns the new arc's index. Throws std::out_of_range for an unknown node.
    uint32_t addArc(uint32_t tail, uint32_t head, double lower, double upper, double cost);
    // Returns |old - new|; a change below 1e-6 is ignored.
    double setCost(uint32_t arc, double cost);
    // Ignored when both bounds are within 1e-6 of the old ones.
    void setBounds(uint32_t arc, double lower, double upper);

    uint32_t nodeCount() const { return static_cast<uint32_t>(demand_.size()); }
    uint32_t arcCount() const { return static_cast<uint32_t>(tail_.size()); }
    double demand(uint32_t node) const { return demand_[node]; }
    double balance(uint32_t node) const { return balance_[node]; }
    const std::vector<uint32_t>& inArcs(uint32_t node) const { return inArcs_[node]; }
    const std::vector<uint32_t>& outArcs(uint32_t node) const { return outArcs_[node]; }
    uint32_t tail(uint32_t arc) const { return tail_[arc]; }
    uint32_t head(uint32_t arc) const { return head_[arc]; }
    double lower(uint32_t arc) const { return lower_[arc]; }
    double upper(uint32_t arc) const { return upper_[arc]; }
    double cost(uint32_t arc) const { return cost_[arc]; }
    bool fixed(uint32_t arc) const { return fixed_[arc] != 0; }
    const std::unordered_set<uint32_t>& invalidArcs() const { return invalidArcs_; }
    double totalCapacity() const { return totalCapacity_; }
    double totalDemand() const { return totalDemand_; }
    double totalAbsDemand() const { return totalAbsDemand_; }
    bool dirty() const { return dirty_; }

   private:
    friend class NetworkSimplex;
    void checkArc(uint32_t arc) const;
    // Sets the fixed bit and the membership in invalidArcs from the bounds.
    void classify(uint32_t arc);

    std::vector<double> demand_;
    std::vector<double> balance_;
    std::vector<std::vector<uint32_t>> inArcs_;
    std::vector<std::vector<uint32_t>> outArcs_;
    std::vector<uint32_t> tail_;
    std::vector<uint32_t> head_;
    std::vector<double> upper_;
    std::vector<double> lower_;
    std::vector<double> cost_;
    std::vector<uint8_t> fixed_;  // 1: |upper - lower| < 1e-6, or invalid
    std::unordered_set<uint32_t> invalidArcs_;  // lower > upper + 1e-6
    double totalCapacity_ = 0.0;  // sum of max(upper - lower, 0)
    double totalDemand_ = 0.0;
    double totalAbsDemand_ = 0.0;
    bool dirty_ = true;
  };

  // Polled after every pivot; returning true stops the run (status
  // Interrupted). An exception thrown here passes through run() and leaves
  // the status Interrupted, so that the next run re-optimises.
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual bool onPivot() = 0;
  };

  struct Candidate {
    ArcId arc;
    CostPair violation;
  };

  // Chooses entering arcs for one pivot loop.
  class AbstractPivotRule {
   public:
    virtual ~AbstractPivotRule() = default;
    // Replaces the list's content with eligible arcs; empty at the optimum.
    virtual void findCandidates(std::vector<Candidate>& candidates) = 0;
  };

  // Block pricing: scans about sqrt(m) arcs per call, cyclically, and returns
  // every eligible arc of the first block that holds one. Below 1,000 arcs
  // the cycle follows the arc indices; from there on it takes them a stride
  // of about the node count apart, one residue class of the stride after the
  // other, so that every block samples the whole network.
  class BlockSearch : public AbstractPivotRule {
   public:
    explicit BlockSearch(const NetworkSimplex& solver);
    void findCandidates(std::vector<Candidate>& candidates) override;

   private:
    struct ScanArc {
      double cost;
      uint32_t index;  // of the regular arc
      uint32_t tail;   // tree nodes
      uint32_t head;
      bool fixed;
    };

    const NetworkSimplex& solver_;
    uint64_t arcCount_;
    uint64_t start_ = 0;  // position in scan_ where the next call starts
    uint64_t blockSize_;  // max(10, sqrt(arcCount_))
    uint64_t counter_ = 0;
    std::vector<ScanArc> scan_;  // the arcs in scan order
  };

  // Copies the problem; no result yet.
  explicit NetworkSimplex(const Problem& problem);

  // Changes go through here; each sets the problem dirty.
  Problem& problem() { return problem_; }
  const Problem& problem() const { return problem_; }

  // Solves, or returns the previous status when nothing changed since a run
  // that was not interrupted. After changes the previous tree is repaired and
  // re-optimised; after an infeasible result, or when none exists, the run
  // starts from a tree of artificial arcs seeded with a shortest-path forest.
  // `callback` may be null.
  Status run(Callback* callback);

  bool hasResult() const { return hasResult_; }
  Status status() const { return status_; }
  // The flow on regular arc `arc` (lower bound included): its lower bound
  // for an arc added after the last run.
  double flow(uint32_t arc) const {
    return problem_.lower_[arc] + (arc < flowReg_.size() ? flowReg_[arc] : 0.0);
  }
  int64_t augmentations() const { return augmentations_; }

  // Fills `arcs` with the arcs of a shortest-path forest (arc costs as
  // lengths) grown from the nodes of negative demand, in the order their
  // heads are reached.
  void shortestPathArcs(std::vector<uint32_t>& arcs) const;
  // Makes the previous tree primal feasible for the changed problem: tree
  // arcs take the flows that conservation forces, and a node whose tree arc
  // cannot carry it is hung under the root by an artificial arc.
  // Precondition: a previous run built the tree and no node was added since.
  void repairTree();

  // The tree: node 0 is the root, problem node i is tree node i + 1.
  uint32_t treeNodeCount() const { return static_cast<uint32_t>(parent_.size()); }
  uint32_t parent(uint32_t treeNode) const { return parent_[treeNode]; }
  ArcId treeArc(uint32_t treeNode) const { return treeArc_[treeNode]; }
  // Flow above the lower bound and state of any arc.
  double arcFlow(ArcId arc) const;
  int32_t arcState(ArcId arc) const;
  CostPair reducedCost(ArcId arc) const;

  // Debug self-check: the thread, subtree sizes and lasts agree with the
  // parent links, every tree arc has reduced cost zero, flows lie within
  // [0, capacity] and conserve every node's balance. Linear time.
  bool treeConsistent() const;

 private:
  // Pivot bookkeeping: the cycle of the entering arc and its blocking arc.
  struct Cycle {
    ArcId entering;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t apex = 0;
    double delta = 0.0;
    uint32_t leavingNode = kNoNode;  // the node whose tree arc leaves
    bool leavingOnFirst = false;
    bool leavingAtUpper = false;
  };

  void reset();
  void allocate();
  void initTree();
  void addNodeToInitialTree(uint32_t node);
  Status pivotLoop(Callback* callback);
  void warmStart();

  bool eligible(ArcId arc, CostPair& violation) const;
  void pivot(ArcId entering);
  void findApex(Cycle& cycle) const;
  void findLeavingArc(Cycle& cycle) const;
  void augment(const Cycle& cycle);
  void updatePotentials(uint32_t c, CostPair shift);
  void changeTree(uint32_t v, uint32_t c, uint32_t d, ArcId e, uint32_t apex);
  void detachSubtree(uint32_t v, uint32_t apex);
  void attachSubtree(uint32_t x, uint32_t p, ArcId arc, bool up, uint32_t apex);
  void rehangUnderRoot(uint32_t w, ArcKind kind, double flow);
  void recomputePotentials();
  void repairNode(uint32_t w);

  uint32_t tailNode(ArcId arc) const;
  uint32_t headNode(ArcId arc) const;
  CostPair costOf(ArcId arc) const;
  double capacity(ArcId arc) const;
  double& flowRef(ArcId arc);
  int8_t& stateRef(ArcId arc);

  Problem problem_;

  // Per tree node. parent_ holds kNoNode at the root; next_/prev_ thread the
  // tree in preorder from the root and close back at it; last_ is the last
  // node of the subtree in thread order and size_ its node count.
  std::vector<ArcId> treeArc_;
  std::vector<uint8_t> up_;  // 1: the tree arc points from the node to its parent
  std::vector<uint32_t> parent_;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> prev_;
  std::vector<uint32_t> last_;
  std::vector<int64_t> size_;
  std::vector<CostPair> potential_;

  // Flow above the lower bound and state, per regular arc and per problem
  // node for each artificial kind ([0] to the root, [1] from the root).
  std::vector<double> flowReg_;
  std::vector<double> flowArt_[2];
  std::vector<int8_t> stateReg_;
  std::vector<int8_t> stateArt_[2];

  std::vector<uint32_t> firstArcs_;  // regular arcs the pivot loop tries first
  std::vector<Candidate> candidates_;
  std::vector<uint32_t> dirty_;  // thread links whose reverse a tree change must set
  Status status_ = Status::Optimal;
  bool hasResult_ = false;
  int64_t augmentations_ = 0;
};

}  // namespace vorlan
