// Recognition of a min-cost-flow structure in a local-search model.
//
// Float decisions and linear sums of them become flow variables; every sum
// (or difference in a comparison) whose terms flatten to float decisions
// with coefficients +-1 becomes a flow node, one conservation equation
//   node variable = own constant + sum of its signed member variables.
// Bounds come from the decisions, the sums and the comparisons with
// constants; costs from the first objective. A boolean decision y linked to
// a flow variable v by a comparison v <= m * y - l switches on the part of
// v's range above a threshold (fixed charges); sums of such booleans bounded
// by a constant are cardinality groups.
//
// A network needs every variable to leave one node and enter another: a
// variable shared by more nodes is reduced (substituting a node variable by
// its expansion, or embedding a sub-sum into a larger sum), and nodes whose
// equation has the wrong orientation are flipped by a 2-SAT over the
// components of consistently oriented nodes. The last node of the result is
// the outside node, the other end of every variable used in one node only.
//
// Every variable left in an equation must have finite bounds: they become
// the offset and the capacity of its arcs.
//
// The detector is built, runs once (detect, then extract) and is
// discarded; the DetectedFlow it fills outlives it. Any step that finds the
// model is not such a flow makes detect return false, which is no error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

struct DetectedFlow;

class FlowDetector {
public:
  // A node's sum flattened down to float decisions (decision-list indices,
  // each list ascending): node value = expanded constant + sum(plus) -
  // sum(minus).
  struct Expansion {
    std::vector<std::uint32_t> plus;
    std::vector<std::uint32_t> minus;
    bool operator==(const Expansion&) const = default;
  };
  struct ExpansionHash {
    std::size_t operator()(const Expansion& e) const noexcept;
  };

  static constexpr std::uint8_t kDecisionVariable = 0;
  static constexpr std::uint8_t kNodeVariable = 1;
  static constexpr std::uint8_t kPositive = 0;
  static constexpr std::uint8_t kNegative = 1;

  struct FlowVariable {
    std::uint8_t kind = kDecisionVariable;
    std::uint32_t index = 0;  // in the decision list, or of the flow node
    double lb = 0;
    double ub = 0;
    double cost = 0;
  };

  struct FlowNode {
    NodeIndex node = 0;
    NodeIndex second = 0;
    bool hasSecond = false;
    std::uint32_t variable = 0;
    double ownConstant = 0;
    std::shared_ptr<const Expansion> expansion;
    double expandedConstant = 0;
  };

  // node = sign * (variable + offset).
  struct AffineView {
    std::uint32_t variable = 0;
    double sign = 1;
    double offset = 0;
  };

  // node = coefficient * x + offset, x a flow variable or a boolean
  // decision node.
  struct AffineForm {
    bool isBoolean = false;
    std::uint32_t index = 0;
    double coefficient = 0;
    double offset = 0;
  };

  struct Membership {
    std::uint32_t node = 0;  // flow node
    std::uint8_t sign = kPositive;
  };

  explicit FlowDetector(const KernelDag& kernel) : kernel_(kernel) {}

  // Every detection step in order; false at the first one that finds the
  // model is not a flow.
  bool detect();
  // Fills `flow` (empty) from a successful detection.
  void extract(DetectedFlow& flow);

  // Detection steps, in the order detect runs them.
  bool scanNodes();
  void computeForms();
  bool linkBooleans();
  void eliminateFixed();
  bool substituteNodeVariables();
  bool embedExpansion(std::uint32_t variable);
  bool flipConstraints();
  void computeCosts(NodeIndex objective, double weight);

  // Read access to the working state, for reports and tests.
  const std::vector<FlowVariable>& variables() const noexcept { return variables_; }
  const std::vector<FlowNode>& nodes() const noexcept { return nodes_; }
  const std::vector<NodeIndex>& decisions() const noexcept { return decisionNodes_; }
  const std::vector<Membership>& membershipsOf(std::uint32_t variable) const { return memberships_[variable]; }
  const std::unordered_map<NodeIndex, AffineView>& views() const noexcept { return views_; }
  bool isFlipped(std::uint32_t node) const { return flipped_[node] != 0; }
  const std::map<NodeIndex, std::uint32_t>& booleanIndex() const noexcept { return booleanIndex_; }
  const std::set<NodeIndex>& forcedTrue() const noexcept { return forcedTrue_; }
  const std::set<NodeIndex>& forcedFalse() const noexcept { return forcedFalse_; }

private:
  enum class Outcome : std::uint8_t { NewNode, View, Constant, NotFlow, Infeasible };
  struct ExpandResult {
    Outcome outcome = Outcome::NotFlow;
    AffineView view;
    double constant = 0;
  };
  using Terms = std::vector<std::pair<NodeIndex, double>>;

  bool addSum(NodeIndex node);
  bool addComparison(NodeIndex big, NodeIndex small);
  bool addDifference(NodeIndex x, NodeIndex y, double lo, double hi);
  bool fixNode(NodeIndex node, double value);
  bool imposeBounds(const AffineView& view, double lo, double hi);
  ExpandResult expand(NodeIndex node, NodeIndex second, bool hasSecond, const Terms& terms, double constant,
                      double lb, double ub);
  // Appends `node` (its variable still to make) with the signed variables
  // of its equation, within [lb, ub] and the range its decisions allow.
  ExpandResult addFlowNode(FlowNode node, std::map<std::uint32_t, double>& variableTerms, double lb, double ub);
  std::uint32_t newVariable(std::uint8_t kind, std::uint32_t index, double lb, double ub);
  bool addMembership(std::uint32_t variable, std::uint32_t node, std::uint8_t sign);
  void removeMembership(std::uint32_t variable, std::uint32_t node);
  bool hasMembership(std::uint32_t variable, std::uint32_t node, std::uint8_t sign) const;
  bool isFixed(std::uint32_t variable) const;
  // Whether the variable's term with `sign` is in the node's equation, as a
  // membership or, for a fixed variable, folded into its constant.
  bool holdsTerm(std::uint32_t variable, std::uint32_t node, std::uint8_t sign) const;
  // Takes the term out of the node's equation (holdsTerm must be true).
  void removeTerm(std::uint32_t variable, std::uint32_t node);
  // Adds the term to the node's equation (for a fixed variable, once the
  // fixed ones were eliminated, into its constant); false when the variable
  // is there with that sign already.
  bool addTerm(std::uint32_t variable, std::uint32_t node, std::uint8_t sign);
  bool constantValue(NodeIndex node, double& value) const;
  bool raiseLowerBound(std::uint32_t variable, double x);
  bool lowerUpperBound(std::uint32_t variable, double x);

  bool formOf(NodeIndex node, AffineForm& form) const;
  bool addActivation(NodeIndex constraint);
  bool addUpperActivation(std::uint32_t variable, double l, NodeIndex boolean, double m);
  bool addLowerActivation(std::uint32_t variable, double l, NodeIndex boolean, double m);
  void addThreshold(std::uint32_t variable, NodeIndex boolean, double t);
  bool capForcedFalseThresholds();
  bool numberBooleans();

  void extractArcs(DetectedFlow& flow, std::uint32_t variable, std::uint32_t outside);
  void buildArcs(DetectedFlow& flow, std::uint32_t variable, std::uint32_t tail, std::uint32_t head,
                 std::vector<std::int32_t>& arcs);
  void addSumBool(DetectedFlow& flow, NodeIndex constraint);

  const KernelDag& kernel_;
  std::vector<NodeIndex> decisionNodes_;    // decision list: the kernel node of each
  std::vector<std::uint32_t> decisionVars_;  // decision list: its flow variable
  std::vector<FlowVariable> variables_;
  std::vector<FlowNode> nodes_;
  std::unordered_map<Expansion, std::uint32_t, ExpansionHash> expansionIndex_;
  std::unordered_map<NodeIndex, AffineView> views_;
  std::unordered_map<NodeIndex, double> constants_;
  std::unordered_map<NodeIndex, AffineForm> forms_;
  // Per variable, its nodes in the order they were recorded.
  std::vector<std::vector<Membership>> memberships_;
  // Per fixed variable, the nodes whose constant holds its value instead of
  // a membership.
  std::vector<std::vector<Membership>> folded_;
  // Per variable: threshold -> booleans that must be 1 above it.
  std::vector<std::map<double, std::set<NodeIndex>>> thresholds_;
  std::set<NodeIndex> forcedTrue_;
  std::set<NodeIndex> forcedFalse_;
  std::map<NodeIndex, std::uint32_t> booleanIndex_;
  std::vector<NodeIndex> booleanNodes_;  // by boolean index
  std::vector<double> booleanCosts_;
  std::vector<std::uint8_t> flipped_;  // per flow node
};

// The flow structure of `kernel` when `enabled`, the model has a boolean
// decision and the detection finds a network with at least one arc; null
// otherwise. Reports on the "ls" trace: "flow not found" at verbosity 9, the
// counts at 2 and the dump at 10.
std::unique_ptr<DetectedFlow> detectFlow(bool enabled, const KernelDag* kernel);

}  // namespace vorlan
