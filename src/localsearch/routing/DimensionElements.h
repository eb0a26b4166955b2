// The route dimension elements: quantities that the model accumulates along
// a list decision (travel times read from arrays, service times with time
// windows, the lateness that follows from them, a function of the route
// given as a sub-graph of the model, the load of a route).
//
// Each element is recorded once in the dimensions registry, which owns it;
// two equal elements found by the detectors are merged into the first one
// (`equals`, then `mergeInto`). Some kinds build on another element (time
// windows on their array distances, lateness on its time windows, a sub-DAG
// dimension on its unrooted function): `linkToBase` records the dependent
// on its base so that the lists that use a base element can be collected.
//
// Node references are kernel node indices; kAbsent means "no node". Real
// fields use NaN for "none" where stated.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class RoutingDimensions;
class SubDagFunctionBuilder;
class SubDagFunctionDefinition;

struct ArrayDistancesFixedFields;
struct TimeWindowsFixedFields;
struct LatenessFixedFields;
struct SubDagDimensionFixedFields;
struct UnrootedSubDagFixedFields;
struct PickUpAndDeliveryWeightFixedFields;

// What a dimension adds to a route's evaluation: the cost of its objective
// outputs, the number of violated constraint outputs and the number of
// outputs whose value is undefined (NaN). Values add field by field.
struct DimensionValue {
  double cost = 0.0;
  std::int32_t violations = 0;
  std::int32_t undefined = 0;

  DimensionValue& operator+=(const DimensionValue& other) noexcept {
    cost += other.cost;
    violations += other.violations;
    undefined += other.undefined;
    return *this;
  }
  friend DimensionValue operator+(DimensionValue a, const DimensionValue& b) noexcept { return a += b; }
  bool operator==(const DimensionValue&) const = default;
};

// Fills a set with the lists that use an element (clearing it first).
using DimensionListsOf = std::function<void(std::set<NodeIndex>&)>;

// One operation per element kind; each does nothing unless overridden.
class DimensionElementVisitor {
public:
  virtual ~DimensionElementVisitor() = default;
  virtual void visitArrayDistances(const ArrayDistancesFixedFields& /*element*/, const DimensionListsOf& /*listsOf*/) {}
  virtual void visitTimeWindows(const TimeWindowsFixedFields& /*element*/, const DimensionListsOf& /*listsOf*/) {}
  virtual void visitLateness(const LatenessFixedFields& /*element*/, const DimensionListsOf& /*listsOf*/) {}
  virtual void visitSubDagDimension(const SubDagDimensionFixedFields& /*element*/,
                                    const DimensionListsOf& /*listsOf*/) {}
  virtual void visitUnrootedSubDag(const UnrootedSubDagFixedFields& /*element*/, const DimensionListsOf& /*listsOf*/) {}
  virtual void visitPickUpAndDeliveryWeight(const PickUpAndDeliveryWeightFixedFields& /*element*/,
                                            const DimensionListsOf& /*listsOf*/) {}
};

// The common interface of every element.
struct DimensionElementFixedFields {
  static constexpr NodeIndex kAbsent = ~NodeIndex{0};
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

  enum Kind : int {
    kArrayDistances = 0,
    kTimeWindows = 1,
    kLateness = 2,
    kSubDagDimension = 3,
    kUnrootedSubDag = 4,
    kPickUpAndDeliveryWeight = 5,
  };
  static constexpr int kNbKinds = 6;

  DimensionElementFixedFields() = default;
  DimensionElementFixedFields(const DimensionElementFixedFields&) = delete;
  DimensionElementFixedFields& operator=(const DimensionElementFixedFields&) = delete;
  virtual ~DimensionElementFixedFields() = default;

  // Structural equality used to find an element already registered.
  virtual bool equals(const DimensionElementFixedFields& other) const = 0;
  // Copies into `existing` (an element equal to this one) what this one
  // defines and `existing` lacks.
  virtual void mergeInto(DimensionElementFixedFields& existing) const = 0;
  virtual int kind() const noexcept = 0;
  // Calls the visitor's operation of this element's kind.
  virtual void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const = 0;
  // Records this element among the dependents of the element it builds on.
  virtual void linkToBase() {}
  // Inserts the lists that use this element: those of its dependents, and
  // a dimension's own lists.
  virtual void collectLists(std::set<NodeIndex>& lists) const;
  // Whether the element sets decisions of the model that time the route.
  virtual bool hasExtraVariables() const noexcept { return false; }
  // Whether the element sets per-visit waiting decisions.
  virtual bool hasWaitingVariables() const noexcept { return false; }

  // The callable that fills a set with this element's lists.
  DimensionListsOf listsOf() const;

  std::vector<DimensionElementFixedFields*> dependents;  // not owned
};

// The base of the elements attached to lists.
struct DimensionFixedFields : DimensionElementFixedFields {
  void collectLists(std::set<NodeIndex>& lists) const override;

  // The dimension's value for a tentative content of the list (`list` may
  // be kAbsent when only the content is known).
  virtual DimensionValue evaluate(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                                  const RoutingDimensions& registry) const = 0;
  // The dimension's value for the list's current content in the Dag.
  virtual DimensionValue evaluateCurrent(Dag& dag, NodeIndex list, const RoutingDimensions& registry) const = 0;
  // True for the dimensions computed from arrays (lateness, weights), false
  // for those that run a compiled function.
  virtual bool isDirectlyEvaluated() const noexcept = 0;
  virtual bool allOutputsAreConstraints(const KernelDag& kernel) const = 0;
  // Whether `node` is a model node whose value the dimension reproduces.
  virtual bool isOutput(NodeIndex node) const noexcept = 0;
  // Sets the dimension's extra decisions for the list's current content;
  // true when something was set.
  virtual bool adjustExtraVariables(Dag& dag, RandomGenerator& random, NodeIndex list,
                                    const RoutingDimensions& registry) = 0;
  // An inactive dimension is skipped by the registry's per-list queries.
  virtual bool isInactive() const noexcept { return false; }

  std::vector<NodeIndex> lists;  // appended by RoutingDimensions::attach
};

// Travel times read from constant arrays.
struct ArrayDistancesFixedFields final : DimensionElementFixedFields {
  bool equals(const DimensionElementFixedFields& other) const override;
  void mergeInto(DimensionElementFixedFields& existing) const override;
  int kind() const noexcept override { return kArrayDistances; }
  void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const override {
    visitor.visitArrayDistances(*this, listsOf);
  }

  NodeIndex matrix = kAbsent;            // array of arrays: travel between two locations
  NodeIndex startDistArray = kAbsent;    // travel from the depot to a location
  NodeIndex endDistArray = kAbsent;      // travel from a location to the depot
  NodeIndex matrixIndexArray = kAbsent;  // an element's location in the matrix; absent: itself
  NodeIndex startIndexArray = kAbsent;   // locations read with startDistArray
  NodeIndex endIndexArray = kAbsent;     // locations read with endDistArray

  // Travel from the depot to element e (0 without startDistArray).
  double startDistance(const Dag& dag, std::int64_t e) const;
  // Travel from element e to the depot (0 without endDistArray).
  double endDistance(const Dag& dag, std::int64_t e) const;
  // Travel from element a to element b; NaN when the matrix has no row
  // for a's location.
  double travel(const Dag& dag, std::int64_t a, std::int64_t b) const;
};

// Service times and time windows over array distances.
struct TimeWindowsFixedFields final : DimensionElementFixedFields {
  bool equals(const DimensionElementFixedFields& other) const override;
  void mergeInto(DimensionElementFixedFields& existing) const override;
  int kind() const noexcept override { return kTimeWindows; }
  void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const override {
    visitor.visitTimeWindows(*this, listsOf);
  }
  void linkToBase() override;

  NodeIndex earliestStartArray = kAbsent;
  NodeIndex latestStartArray = kAbsent;
  NodeIndex latestEndArray = kAbsent;
  NodeIndex durationArray = kAbsent;
  double constantDuration = 0.0;  // added to every service duration
  ArrayDistancesFixedFields* arrayDistances = nullptr;

  // Earliest service start of element e (0 without earliestStartArray).
  double earliestStart(const Dag& dag, std::int64_t e) const;
  // constantDuration plus the duration array at e.
  double serviceDuration(const Dag& dag, std::int64_t e) const;
  // Due end of the service of e: latestEndArray at e, else latestStartArray
  // at e plus the service duration, else +infinity.
  double latestEnd(const Dag& dag, std::int64_t e) const;
};

// The lateness of a route over its time windows.
struct LatenessFixedFields final : DimensionFixedFields {
  bool equals(const DimensionElementFixedFields& other) const override;
  void mergeInto(DimensionElementFixedFields& existing) const override;
  int kind() const noexcept override { return kLateness; }
  void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const override {
    visitor.visitLateness(*this, listsOf);
  }
  void linkToBase() override;
  bool hasExtraVariables() const noexcept override {
    return departureDecision != kAbsent || waitingArray != kAbsent;
  }
  bool hasWaitingVariables() const noexcept override { return waitingArray != kAbsent; }

  DimensionValue evaluate(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                          const RoutingDimensions& registry) const override;
  DimensionValue evaluateCurrent(Dag& dag, NodeIndex list, const RoutingDimensions& registry) const override;
  bool isDirectlyEvaluated() const noexcept override { return true; }
  bool allOutputsAreConstraints(const KernelDag& kernel) const override;
  bool isOutput(NodeIndex node) const noexcept override;
  bool adjustExtraVariables(Dag& dag, RandomGenerator& random, NodeIndex list,
                            const RoutingDimensions& registry) override;
  // The departure the departure decision should take for `content`: the
  // latest one that delays neither the last service nor a due time of the
  // earlier visits, within the decision's bounds (0 without decision).
  double latestDeparture(const Dag& dag, std::span<const std::int64_t> content) const;

  NodeIndex perVisitLatenessNode = kAbsent;
  NodeIndex homeLatenessNode = kAbsent;
  NodeIndex durationExcessNode = kAbsent;
  NodeIndex durationNode = kAbsent;
  TimeWindowsFixedFields* timeWindows = nullptr;
  double horizon = kNone;      // time after which the return to the depot is late
  double maxDuration = kNone;  // largest route duration without excess
  NodeIndex departureDecision = kAbsent;  // scalar decision: the route's departure time
  NodeIndex waitingArray = kAbsent;       // array of the waiting decisions, by list element
  NodeIndex extraNode = kAbsent;
};

// A compiled function of the route whose outputs are model nodes.
struct SubDagDimensionFixedFields final : DimensionFixedFields {
  // Every sub-DAG dimension stays a separate element.
  bool equals(const DimensionElementFixedFields& /*other*/) const override { return false; }
  void mergeInto(DimensionElementFixedFields& /*existing*/) const override {}
  int kind() const noexcept override { return kSubDagDimension; }
  void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const override {
    visitor.visitSubDagDimension(*this, listsOf);
  }
  void linkToBase() override;
  bool hasExtraVariables() const noexcept override { return extraVariable != kAbsent; }

  DimensionValue evaluate(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                          const RoutingDimensions& registry) const override;
  DimensionValue evaluateCurrent(Dag& dag, NodeIndex list, const RoutingDimensions& registry) const override;
  bool isDirectlyEvaluated() const noexcept override { return false; }
  bool allOutputsAreConstraints(const KernelDag& kernel) const override;
  bool isOutput(NodeIndex node) const noexcept override;
  bool adjustExtraVariables(Dag& dag, RandomGenerator& random, NodeIndex list,
                            const RoutingDimensions& registry) override;

  std::vector<NodeIndex> outputs;          // the model nodes the function computes
  std::vector<std::int32_t> outputLabels;  // 0: feeds a constraint; j + 1: feeds objective j
  std::int32_t labelThreshold = 0;         // the largest label
  NodeIndex extraVariable = kAbsent;       // the function's second parameter
  UnrootedSubDagFixedFields* unrootedFunction = nullptr;
};

// The function of a sub-DAG dimension, shared by the dimensions whose
// functions have the same shape: its first parameter is the list, its
// optional second one a scalar decision, its roots the outputs.
struct UnrootedSubDagFixedFields final : DimensionElementFixedFields {
  UnrootedSubDagFixedFields(const KernelDag& kernel, std::unique_ptr<SubDagFunctionDefinition> function);
  ~UnrootedSubDagFixedFields() override;

  // Equal when both functions have as many roots and the same root
  // signatures as sorted sequences (parameters count by position).
  bool equals(const DimensionElementFixedFields& other) const override;
  void mergeInto(DimensionElementFixedFields& /*existing*/) const override {}
  int kind() const noexcept override { return kUnrootedSubDag; }
  void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const override {
    visitor.visitUnrootedSubDag(*this, listsOf);
  }

  // What the sub-DAG dimensions that check their outputs against the
  // committed solution pass to evaluateOutputs.
  struct OutputCheck {
    const std::vector<NodeIndex>* outputs = nullptr;
    const std::vector<std::int32_t>* labels = nullptr;
    std::int32_t labelThreshold = 0;
  };
  // The cost, violations and undefined outputs of the function evaluated
  // with its list parameter bound to `content` and, when it has two
  // parameters, its second one to x.
  DimensionValue evaluateOutputs(Dag& dag, std::span<const std::int64_t> content, double x,
                                 const OutputCheck* check = nullptr) const;
  // Whether an array lambda of the function reads the list at two positions
  // that depend only on its position argument (consecutive elements).
  bool hasTwoPureListReads(SubDagFunctionBuilder& builder) const;

  const KernelDag* kernel;
  std::unique_ptr<SubDagFunctionDefinition> function;
};

// The load of a route: the weight of each element against a capacity.
struct PickUpAndDeliveryWeightFixedFields final : DimensionFixedFields {
  bool equals(const DimensionElementFixedFields& other) const override;
  void mergeInto(DimensionElementFixedFields& existing) const override;
  int kind() const noexcept override { return kPickUpAndDeliveryWeight; }
  void accept(DimensionElementVisitor& visitor, const DimensionListsOf& listsOf) const override {
    visitor.visitPickUpAndDeliveryWeight(*this, listsOf);
  }

  DimensionValue evaluate(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                          const RoutingDimensions& registry) const override;
  DimensionValue evaluateCurrent(Dag& dag, NodeIndex list, const RoutingDimensions& registry) const override;
  bool isDirectlyEvaluated() const noexcept override { return true; }
  bool allOutputsAreConstraints(const KernelDag& /*kernel*/) const override { return true; }
  bool isOutput(NodeIndex node) const noexcept override { return node == weightRoot; }
  bool adjustExtraVariables(Dag& dag, RandomGenerator& random, NodeIndex list,
                            const RoutingDimensions& registry) override;
  // Tabulates the weight of every value of the weighed list's domain and
  // points weightTable at the registry's table of equal values.
  void buildWeightTable(const KernelDag& kernel, Dag& dag, RoutingDimensions& registry);

  NodeIndex weighedList = kAbsent;       // the list whose content is weighed
  NodeIndex weightRoot = kAbsent;        // computes the weight of one element
  NodeIndex weightParameter = kAbsent;   // stands for the element inside weightRoot
  double capacity = kNone;
  const std::vector<double>* weightTable = nullptr;  // by element; owned by the registry
};

}  // namespace vorlan
