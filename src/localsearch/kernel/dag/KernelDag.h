// The flat, read-only model of the expression graph on which the local
// search evaluates moves. Every per-node field is a column indexed by the
// node index; children, coefficients and parents are compressed rows.
//
// A model is built once from a KernelDagBuilder, whose columns it takes
// over, and finalised in the constructor: constraint positions, canonical
// child order of the commutative kinds, parent rows grouped by priority
// level, ranks, priorities and bound repair. It is never modified afterwards
// while an evaluation context uses it, so every context may read it at once.
//
// The columns are public. Handler tests may also fill the columns they need
// by hand on a default-built model (no finalisation then).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/NodeStructure.h"
#include "presolve/graph/PNodeList.h"

namespace vorlan {

using NodeIndex = std::uint32_t;

class AgregatedCategory;
class ConstArrayShapes;
class NodeCategory;
class NodeClassification;
class NodePropagator;
class SubDagFunctionDefinition;
struct KernelCategories;

// The standard node groups of a model, in creation order: a node belongs to
// the first one whose kinds (or list) include it.
enum class KernelCategory : std::uint8_t {
  BooleanDecisions,     // boolean
  IntegerDecisions,     // integer
  FloatDecisions,       // float
  IntervalDecisions,    // interval
  ListDecisions,        // list
  SetDecisions,         // set
  Partitions,           // partition
  Disjoints,            // disjoint
  Covers,               // cover
  CollectionFamilies,   // collection_family
  Stocks,               // stock
  Functions,            // function, array_function, interval_function
  PureFunArrays,        // pure_fun_array
  ConstArrays,          // const_array, compact_array
  Arrays,               // array_of_arrays, array, const_array, collection_family, compact_array,
                        // interval_array
  FormerDecisions,      // the list formerDecisions
  Expressions,          // every kind that is evaluated from children
};
inline constexpr std::size_t kNbKernelCategories = 17;

// Joins of the categories above, each in the order listed.
enum class KernelAggregate : std::uint8_t {
  FormerDecisionsAndExpressions,  // former decisions, expressions
  ScalarDecisions,                // boolean, integer, float decisions
  Decisions,                      // scalar, then interval, list, set decisions
  ListAndSetDecisions,            // list, set decisions
  CollectionConstraints,          // partitions, disjoints, covers
};
inline constexpr std::size_t kNbKernelAggregates = 5;

// A set of node indices over 32-bit words: bit i in word i / 32 at position
// i mod 32. Invariant: words.size() == (bitCount + 31) / 32.
struct KernelBitset {
  std::vector<std::uint32_t> words;
  std::uint32_t bitCount = 0;

  void resize(std::uint32_t n) {
    words.assign((static_cast<std::size_t>(n) + 31) / 32, 0);
    bitCount = n;
  }
  bool test(std::uint32_t i) const noexcept { return (words[i >> 5] >> (i & 31)) & 1u; }
  void set(std::uint32_t i) noexcept { words[i >> 5] |= 1u << (i & 31); }
  void reset(std::uint32_t i) noexcept { words[i >> 5] &= ~(1u << (i & 31)); }
};

// Which propagators the model builds and which parents they track, each
// read from the parameter of its name (all on by default).
struct PropagatorSettings {
  bool setVar = true;                                // "setVarPropagatorEnabled"
  bool listVar = true;                               // "listVarPropagatorEnabled"
  bool collectionContainsConstant = true;            // "collectionContainsConstantPropagationEnabled"
  bool collectionCount = true;                       // "collectionCountPropagationEnabled"
  bool collectionIntersectionConstArray = true;      // "collectionIntersectionConstArrayPropagationEnabled"
  bool listIndexOfConstant = true;                   // "listIndexOfConstantPropagationEnabled"
  bool listAtConstant = true;                        // "listAtConstantPropagationEnabled"
  bool interval = true;                              // "intervalPropagatorEnabled"
  bool intervalContainsConstant = true;              // "intervalContainsConstantPropagationEnabled"
  bool intervalIntersectionConstantRange = true;     // "intervalIntersectionConstantRangePropagationEnabled"
  bool collectionFamily = true;                      // "collectionFamilyPropagatorEnabled"
  bool collectionFamilyFindConstant = true;          // "collectionFamilyFindConstantPropagationEnabled"
  bool eq = true;                                    // "eqPropagatorEnabled"

  bool operator==(const PropagatorSettings&) const = default;
};

// The columns a kernel model is built from, one entry per node: the kinds
// define the number of nodes, and value types and bounds hold one entry
// each. Children, coefficients, constant values, changed bits and keep
// marks may stop short: a missing entry reads as empty or 0, and the
// failable set is widened with clear bits. Children name existing nodes.
// The model moves the columns out and leaves them empty.
struct KernelDagBuilder {
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint8_t> valueTypes;
  std::vector<PNodeList> children;
  std::vector<PCoeffList> coefficients;
  std::vector<double> constantValues;
  std::vector<NodeIndex> constraints;
  std::vector<NodeIndex> objectives;            // most important first
  std::vector<std::int32_t> objectiveDirections;  // 1 maximize, 0 minimize
  std::vector<NodeIndex> formerDecisions;
  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
  KernelBitset failable;
  std::vector<std::uint8_t> changedBits;
  std::vector<std::uint8_t> keepMarks;
  std::uint32_t nbPriorities = 0;  // L
  PropagatorSettings propagatorSettings;
  // The structure descriptor of each node, null for kinds without one; may
  // stop short like the other optional columns.
  std::vector<std::unique_ptr<NodeStructure>> structures;
};

class KernelDag {
public:
  // Value types of scalar nodes.
  static constexpr std::uint8_t kBooleanType = 0;
  static constexpr std::uint8_t kIntegerType = 1;
  static constexpr std::uint8_t kFloatType = 2;

  KernelDag() = default;
  // Takes over the builder's columns and finalises the model. Throws
  // KernelError "This node is already a constraint." when the constraint
  // list names a node twice.
  explicit KernelDag(KernelDagBuilder&& builder);

  std::uint32_t nbNodes = 0;
  std::vector<NodeIndex> constraints;             // model order
  std::vector<NodeIndex> objectives;              // priority order
  std::vector<NodeIndex> formerDecisions;  // scalar decisions that became expressions in presolve
  std::vector<std::int32_t> objectiveDirections;  // 1 maximize, 0 minimize
  std::vector<std::vector<NodeIndex>> nodesByRank;  // each ascending; size - 1 is the largest rank
  std::vector<std::int32_t> constraintIndex;  // position in the constraint list, or -1
  std::vector<std::uint32_t> rank;            // 0 for leaf kinds, else 1 + largest child rank
  std::vector<double> minBound;
  std::vector<double> maxBound;
  KernelBitset failable;                  // may be undefined (NaN) without being violated
  // Failable objectives: an objective without a value makes the state
  // infeasible, so these are checked like constraints (an undefined value
  // violates them) and sit at priority level 0.
  KernelBitset checkedObjectives;
  std::vector<std::uint8_t> changedBits;  // from presolve: bits 1, 2 bounds, bit 4 failability
  std::vector<std::uint8_t> keepMark;     // from presolve
  std::vector<std::uint8_t> valueClass;   // NodeValueType of the kind: 0 scalar, ...
  std::vector<std::uint8_t> valueType;    // 0 boolean, 1 integer, 2 float
  std::vector<double> coefficients;
  std::vector<std::uint32_t> coefficientStart;  // n + 1 entries, rows as childStart
  std::vector<std::uint64_t> extra;       // a constant's double, or the node's structure address
  std::vector<std::uint8_t> kind;
  std::vector<std::uint32_t> nbNodesByKind;  // up to the largest kind present
  KernelBitset decisionFree;                 // reached upward from no decision
  // Arrays whose elements are fixed: constant and compact arrays, and
  // arrays, arrays of arrays, collection families and interval arrays made
  // only of such arrays.
  KernelBitset constantArrays;
  // Arrays, constant and compact arrays, and arrays of arrays made only of
  // plain arrays.
  KernelBitset plainArrays;
  // Over function positions (a function node's index in the category of
  // functions): the body depends only on the function's own parameters.
  KernelBitset pureFunctions;
  // Pure functions of one parameter whose body is never negative.
  KernelBitset nonNegativePureFunctions;
  std::vector<std::uint32_t> childStart;  // n + 1 entries; row i is [childStart[i], childStart[i+1])
  std::vector<NodeIndex> children;
  // For node i, entry i * (L + 1) + p (p < L): the parents of priority at
  // most p; entry i * (L + 1) + L: all its parents.
  std::vector<std::uint32_t> parentLevelEnd;
  std::vector<std::uint32_t> parentStart;  // n entries
  std::vector<NodeIndex> parents;          // each row grouped by priority level
  std::vector<std::uint32_t> parentPosition;  // the node's position among that parent's children
  std::uint32_t nbPriorities = 0;             // L
  std::uint32_t lastPriority = 0;             // the largest level holding a node
  std::vector<std::uint32_t> priority;        // 0 to L
  std::vector<std::uint32_t> nbNodesByPriority;  // L + 1 entries
  std::vector<NodeIndex> collectionVariables;    // list, set and interval decisions, ascending
  // The propagator of each node that has one (see NodePropagator), indexed
  // by node; empty, or a null entry, for nodes without one. Set before any
  // context is built over the model (the engine notes them at set-up).
  // Copies of the model share them.
  std::vector<std::shared_ptr<NodePropagator>> propagators;
  PropagatorSettings propagatorSettings;

  // Builders of the propagators, run at the end of the finalisation, each
  // when its switch is on; a propagator put into a node's slot replaces the
  // one there. A SetVarPropagator on every set decision, a ListVarPropagator
  // on every list decision, whatever their number of parents.
  void addSetVarPropagators(const PropagatorSettings& settings);
  void addListVarPropagators(const PropagatorSettings& settings);
  // An EqPropagator on every node compared with constants by at least 10
  // eq nodes (finite constants), when the span of their values fits.
  void addEqPropagators(const PropagatorSettings& settings);
  // An IntervalPropagator on every interval-valued node tested by at least
  // 10 contains(I, constant) nodes, or intersected with at least 10
  // non-empty constant ranges, under the switch of that parent shape.
  void addIntervalPropagators(const PropagatorSettings& settings);
  // A CollectionFamilyPropagator on every collection family searched by at
  // least 10 find nodes with a constant element.
  void addCollectionFamilyPropagators(const PropagatorSettings& settings);
  // The shapes of the constant arrays, when the move framework worked them
  // out (it owns them and sets this before any context is built over the
  // model); null otherwise. Copies of the model share them.
  const ConstArrayShapes* constArrayShapes = nullptr;

  std::span<const NodeIndex> childrenOf(NodeIndex node) const noexcept {
    return {children.data() + childStart[node], children.data() + childStart[node + 1]};
  }
  std::uint32_t nbChildren(NodeIndex node) const noexcept { return childStart[node + 1] - childStart[node]; }
  NodeIndex child(NodeIndex node, std::uint32_t position) const noexcept {
    return children[childStart[node] + position];
  }
  std::span<const double> coefficientsOf(NodeIndex node) const noexcept {
    return {coefficients.data() + coefficientStart[node], coefficients.data() + coefficientStart[node + 1]};
  }
  // Every parent of a finalised model's node, lowest priority level first.
  std::span<const NodeIndex> parentsOf(NodeIndex node) const noexcept {
    return {parents.data() + parentStart[node], nbParents(node)};
  }
  std::uint32_t nbParents(NodeIndex node) const noexcept {
    return parentLevelEnd[static_cast<std::size_t>(node) * (nbPriorities + 1) + nbPriorities];
  }
  bool isFailable(NodeIndex node) const noexcept { return failable.test(node); }
  bool isCheckedObjective(NodeIndex node) const noexcept {
    return node < checkedObjectives.bitCount && checkedObjectives.test(node);
  }
  NodePropagator* propagator(NodeIndex node) const noexcept {
    return node < propagators.size() ? propagators[node].get() : nullptr;
  }
  // The node's structure descriptor, or null. Those of the list, set and
  // interval decisions carry their position in collectionVariables as
  // decision slot; every descriptor is bound to the model that built it.
  const NodeStructure* structure(NodeIndex node) const noexcept {
    return structures_ && node < structures_->size() ? (*structures_)[node].get() : nullptr;
  }
  // False for a node that is not a function.
  bool isPureFunction(NodeIndex node) const noexcept;
  // The definition of a function node's body (parameters: the node's
  // children but the last; root: the last child), its free variables
  // computed; null for any other node and in models not finalised.
  const SubDagFunctionDefinition* functionDefinition(NodeIndex node) const noexcept;
  // The node's range holds a single value up to 1e-6.
  bool isFixed(NodeIndex node) const noexcept;
  // The extra word of a constant (or of an n-ary node's constant term).
  double extraAsDouble(NodeIndex node) const noexcept;

  // The value structure of the node's kind: 0 scalar, 1 array, 2 list,
  // 3 set, 4 interval, 5 function (the valueClass column).
  std::uint8_t valueStructure(NodeIndex node) const noexcept { return valueClass[node]; }
  // The kinds that define the interval, list and set decisions.
  bool isInterval(NodeIndex node) const noexcept;
  bool isList(NodeIndex node) const noexcept;
  bool isSet(NodeIndex node) const noexcept;

  // The node groups, closed over the priority levels. Finalised models
  // only.
  const NodeClassification& classification() const noexcept;
  const NodeCategory& category(KernelCategory which) const noexcept;
  const AgregatedCategory& aggregate(KernelAggregate which) const noexcept;

  // Membership in the category of former decisions. The set is rebuilt from
  // `formerDecisions` by indexFormerDecisions().
  bool isFormerDecision(NodeIndex node) const noexcept { return formerDecisionSet_.test(node); }
  void indexFormerDecisions();
  // Membership in the category built from `formerDecisions`: the nodes whose
  // values every solution keeps besides the decisions. Finalised models only.
  bool isExtraSolutionNode(NodeIndex node) const noexcept;
  // The size of the category of list decisions. Finalised models only.
  std::uint32_t nbListDecisions() const noexcept;
  // The number of partition, disjoint and cover nodes. Finalised models
  // only.
  std::uint32_t familyConstraintCount() const noexcept;
  // The number of children of the node.
  std::uint32_t operandCount(NodeIndex node) const noexcept { return nbChildren(node); }

  // "Constraint:" when the node is a constraint, the kind name, and for a
  // scalar node " [bounds: lo, hi]" with default stream formatting:
  // "integer [bounds: 0, 10]".
  std::string describeNode(NodeIndex node) const;
  // Counts of nodes, decisions, constraints, objectives, the largest rank,
  // operands and nodes of each kind present, then the nodes per priority.
  std::ostream& printStatistics(std::ostream& os) const;

private:
  void takeOver(KernelDagBuilder& builder);
  void finalise();
  void indexConstraints();
  void sortCommutativeChildren();
  void buildParents();
  void computeRanks();
  void markCheckedObjectives();
  void computePriorities();
  void buildCategories();
  void computeDecisionFree();
  void groupParentsByPriority();
  void repairEmptyBounds();
  void markConstantAndPlainArrays();
  void markPureFunctions();
  void bindStructures();
  void buildFunctionDefinitions();
  void buildPropagators();
  void setPropagator(NodeIndex node, std::shared_ptr<NodePropagator> propagator);

  KernelBitset formerDecisionSet_;
  // Copies of the model share the descriptors, which are read-only once
  // bound.
  std::shared_ptr<std::vector<std::unique_ptr<NodeStructure>>> structures_;
  // Held apart so that the categories' references survive a move; copies
  // share it, as it is never modified once built.
  std::shared_ptr<const KernelCategories> categories_;
  // By position in the category of functions; copies share them, as they
  // are never modified once built.
  std::vector<std::shared_ptr<const SubDagFunctionDefinition>> functionDefinitions_;
};

}  // namespace vorlan
