// Handle of one node of the presolve graph: the graph and the node's index.
//
// A handle is a plain value, passed by value and compared by both fields. It
// owns nothing and stays meaningful only while the graph keeps the node at
// that index (removals and reorderings renumber nodes). The handle whose
// graph pointer is null is the empty handle.
//
// The node operations are members of the handle; they read and write the
// graph's columns and are defined with the graph (presolve/graph/PDag.h and
// the files of presolve/graph/ that name them). Include PDag.h to call them.
// None of them checks the index: a handle of a removed node, or of another
// graph, is a caller error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/domains/PDataSetManagerTable.h"  // SubValueType

namespace vorlan {

class PDag;
class PDataSet;
struct FailabilityInferenceContext;
class PDomain;
class PNodeRange;
struct ProductPowerForm;

// The index that stands for no node (model index of a node made by the
// presolve itself, renumbering of a dropped node).
inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// The bits of a node's flag byte.
enum class PNodeFlag : std::uint8_t {
  Constraint = 0x01,        // the node is in the constraint list
  Objective = 0x02,         // the node is in the objective list
  Failable = 0x04,          // evaluating the node may fail
  MarkedForRemoval = 0x08,  // dropped by the next compaction
  ParentsStale = 0x10,      // the parent list must be rebuilt before reading
  Tagged = 0x20,            // a model decision turned into an expression
};

// What a downward propagation rule found: the operands were tightened (or
// left alone) soundly, or a range came out empty, so no value of the node's
// bounds can be produced by its operands.
enum class PropagationResult : std::uint8_t { Consistent, Infeasible };

// Bits of restriction and keep marks.
inline constexpr std::uint8_t kMarkLower = 0x01;
inline constexpr std::uint8_t kMarkUpper = 0x02;
inline constexpr std::uint8_t kMarkNonFailable = 0x04;

struct PNode {
  PDag* dag = nullptr;
  std::uint32_t index = 0;

  constexpr PNode() noexcept = default;
  constexpr PNode(PDag* graph, std::uint32_t nodeIndex) noexcept : dag(graph), index(nodeIndex) {}

  constexpr bool isEmpty() const noexcept { return dag == nullptr; }

  friend constexpr bool operator==(PNode a, PNode b) noexcept { return a.dag == b.dag && a.index == b.index; }

  // --- Columns (presolve/graph/PDag.h) ---
  NodeKind type() const noexcept;
  SubValueType subValueType() const noexcept;
  std::uint32_t modelIndex() const noexcept;
  // The constant of a constant node; the folded constant part of the n-ary
  // arithmetic kinds.
  double value() const noexcept;
  std::uint8_t flags() const noexcept;
  bool hasFlag(PNodeFlag flag) const noexcept;
  bool isConstraint() const noexcept { return hasFlag(PNodeFlag::Constraint); }
  bool isObjective() const noexcept { return hasFlag(PNodeFlag::Objective); }
  bool isFailable() const noexcept { return hasFlag(PNodeFlag::Failable); }
  bool isMarkedForRemoval() const noexcept { return hasFlag(PNodeFlag::MarkedForRemoval); }
  bool isTagged() const noexcept { return hasFlag(PNodeFlag::Tagged); }
  std::uint8_t restrictionMarks() const noexcept;
  std::uint8_t keepMarks() const noexcept;
  // Exact number of operand slots that hold this node.
  std::uint64_t parentCount() const noexcept;

  std::uint32_t operandCount() const noexcept;
  PNode operand(std::uint32_t i) const noexcept;
  PNodeRange operands() const noexcept;
  std::uint32_t coefficientCount() const noexcept;
  double coefficient(std::uint32_t i) const noexcept;
  std::span<const double> coefficients() const noexcept;
  // coefficient(i) and value() through toInt64Saturated.
  std::int64_t getIntCoefficient(std::uint32_t i) const noexcept;
  std::int64_t getIntValue() const noexcept;
  // The parents, one per operand slot holding this node; rebuilds every
  // stale parent list of the graph first. The range is invalidated by any
  // change of operands.
  PNodeRange parents() const;

  // [lower, upper], or [1, -1] when that pair is empty.
  DoubleInterval getBounds() const noexcept;
  double lower() const noexcept;
  double upper() const noexcept;

  // Null when the node has none.
  PDataSet* dataSet() const noexcept;
  PDomain* domain() const noexcept;

  // --- Building (presolve/graph/PDag.cpp) ---
  // Appends the indices as operands: each gets this node appended to its
  // parent list and its parent count incremented. The indices must not lie
  // in this node's own operand list.
  void appendOperands(std::span<const std::uint32_t> indices) const;
  void appendCoefficients(std::span<const double> xs) const;
  // Drops every operand slot and coefficient (storage kept): each former
  // operand loses one parent count per slot and is flagged ParentsStale,
  // its parent list left as it is.
  void clearOperands() const;

  // --- Bounds (presolve/graph/PDag.cpp); each returns whether the stored
  // bounds changed, and a change is told to every DomainListener. ---
  // Stores b unless it equals the stored bounds (a NaN never compares
  // equal).
  bool setBounds(DoubleInterval b) const;
  // Stores b when b is empty, [1, -1] when the node's bounds are empty, else
  // the intersection ([1, -1] when empty).
  bool intersectBounds(DoubleInterval b) const;
  // intersectBounds, with b first rounded inward to integers for bool and
  // int nodes (bool nodes are not clamped to [0, 1]).
  bool intersectBoundsTyped(DoubleInterval b) const;

  // --- Operations of the other graph files are declared below, grouped by
  // file. ---

  // --- Texts (presolve/graph/PDagText.cpp), in the trace format ---
  // "#", the index, a blank, the type's name: "#12 sum".
  std::string refText() const;
  // Six columns, a letter or a blank each: N restriction marks set, D keep
  // marks set, O objective, C constraint, F failable, T tagged.
  std::string flagsText() const;
  // The bounds in the notation of the sub value type: "[ false, true ]",
  // "[ -int_inf, 7 ]", "[ 2.5 ]", "[ empty int ]".
  std::string boundsText() const;
  // The value of the value-carrying types (empty for the others).
  std::string constantText() const;
  // The operand slots start to end-1, joined by ", ", each the coefficient
  // of the slot and the refText of its operand (as far as the node has
  // them), a blank between the two.
  std::string operandsText(std::uint32_t start, std::uint32_t end) const;
  // The one-line description: flags, reference, bounds, then "( ", the
  // constant, the operand slots and " )", then the data set and domain.
  std::string toString() const;
  // toString with more than six slots shortened to the first three,
  // ", ..., " and the last three.
  std::string toShortString() const;

  // --- Building and editing (presolve/graph/NodeEditing.cpp) ---
  // Appends `child` as an operand: one more parent entry and parent count
  // for the child per call (a child may fill several slots).
  void addOperand(PNode child) const;
  // Appends the children in order, as addOperand does for each.
  void addOperands(std::span<const PNode> children) const;
  void addCoefficient(double x) const;
  // Appends v as a double: INT64_MIN (undefined) a NaN, -INT64_MAX -inf,
  // INT64_MAX +inf.
  void addIntCoefficient(std::int64_t v) const;
  void addOperandWithIntCoefficient(PNode child, std::int64_t v) const;
  // Puts `child` in operand slot i (i < operandCount()), coefficients
  // untouched. The former operand loses one parent entry and count (a
  // stale parent list only its count: it stays stale), `child` gains one.
  // Nothing changes when the slot already holds `child`.
  void setOperand(std::uint32_t i, PNode child) const;
  // Removes operand slot i (i < operandCount()), shifting the later slots
  // down, and the coefficient at i when the node has one there. The former
  // operand loses one parent count and, unless its parent list is stale,
  // the one entry naming this node.
  void removeOperand(std::uint32_t i) const;
  // Removes every operand slot holding one of `children` (matched by node
  // index), with its coefficient, from the last slot to the first; each
  // removal is a removeOperand.
  void removeOperands(std::span<const PNode> children) const;
  // The restriction marks the node should carry after an edit, given the
  // marks it had: both bound bits stay when both were set, else the bound
  // bits are inferred afresh; the non-failability bit stays when set, else
  // it is set for a non-failable node that may fail by its own kind.
  std::uint8_t finalize(std::uint8_t marks) const;
  // True when the node has no domain or its domain says nothing beyond
  // what its operands imply.
  bool checkDomain() const;
  // Carries this node's bounds, non-failability, domain and keep marks over
  // to `target`, whose restriction marks record what it gained. False when
  // the domain could not be carried over completely (the keep marks then
  // stay here). Merging a node into itself changes nothing.
  bool mergeInto(PNode target) const;
  // Turns the node in place into the constant x of sub value type s (an
  // integer in [0, 1] becomes a boolean): no operands, bounds intersected
  // with [x, x] (rounded inward unless double), not failable, restriction
  // marks 0, or 3 when the bounds came out empty.
  void resetToFloatConstant(SubValueType s, double x) const;
  // Sets or clears the failable flag; on a change tells the DomainListeners
  // and returns true.
  bool setFailable(bool failable) const;
  // Stores b (an assignment, not an intersection), rounded inward to
  // integers unless the node is double; an empty result as [1, -1].
  void setBoundsRounded(DoubleInterval b) const;

  // --- Removal (presolve/graph/NodeRemoval.cpp) ---
  // Not failable, and empty: empty bounds for a scalar kind, or a domain
  // that admits no value.
  bool isInconsistent() const;
  // A node whose parents all go may go with them: it carries no keep mark
  // and no information of its own. A scalar or interval decision always
  // qualifies, a list or set decision only when it can hold no element,
  // any other node when its operands imply its bounds and failability
  // (restrictionFlags is 0) and its domain (checkDomain). The caller holds
  // the rounding mode toward -inf.
  bool canBeDropped() const;

  // --- Value ranges and node queries (presolve/ranges/) ---
  // The values the node can take given its operands' bounds, by kind; it
  // reads only and never looks at the node's own bounds (except for
  // function arguments). [1, -1] when no value is possible. The caller
  // holds the rounding mode toward -inf.
  DoubleInterval computeFloatBounds() const;
  // Intersects the node's bounds with computeFloatBounds (clamped to [0, 1]
  // for a bool node, rounded inward unless float); returns whether they
  // changed.
  bool refreshFloatBounds() const;
  // Stores [lo, hi] in the saturated encoding (+-INT64_MAX as +-inf) as the
  // node's bounds, [1, -1] when hi < lo; returns whether they changed.
  bool setIntBounds(std::int64_t lo, std::int64_t hi) const;
  // For a product: the single non-fixed factor x, its number of
  // occurrences and the constant factor k over the nested products of the
  // same value class (fixed factors read as the product reads them).
  ProductPowerForm detectProductPower() const;
  // For a count over a list or set: whether a partition, disjoint or cover
  // node fixed to [1, 1] stands on a collection_family holding that
  // collection. An empty `structure` receives the first one found; a set
  // one matches only itself.
  bool checkCollectionOperand(PNode& structure) const;
  // List, set and interval values, and the sort of such a node: every
  // element value occurs at most once.
  bool hasDistinctElements() const;
  // Bounds ∩= x (+-INT64_MAX as +-inf, crossed ends empty); whether they
  // changed.
  bool tightenWithIntBounds(Int64Interval x) const;
  // Stores v as the node's value (+-INT64_MAX +-inf, INT64_MIN NaN) and
  // returns the double stored.
  double storeFloatFromInt(std::int64_t v) const;
  // The constant list of an array node: a compact array's data set, else
  // the coefficient list. i < nbValues().
  std::uint64_t nbValues() const;
  double valueAt(std::uint64_t i) const;
  // Element i as int64 (NaN gives INT64_MIN, the infinities saturate).
  std::int64_t intValueAt(std::uint64_t i) const;
  // The only operand whose collection may be non-empty, else the empty
  // handle. Every operand carries a collection domain.
  PNode singleNonEmptyOperand() const;
  // The integer values the node certainly holds, ascending and distinct.
  std::vector<std::int64_t> knownIntValues() const;
  // Disjoint ascending integer ranges covering the node's possible values.
  std::vector<Int64Interval> intValueRanges() const;
  // An element of the node may fail.
  bool hasUnknownArrayProperty() const;
  // The element counts the value bounds `bounds` allow.
  DoubleInterval countFromBounds(DoubleInterval bounds) const;
  // The possible numbers of elements; [1, -1] when inconsistent.
  DoubleInterval sizeRange() const;
  // The possible numbers of distinct element values.
  DoubleInterval distinctValueCountBounds() const;

  // --- Domain tightening (presolve/ranges/DomainTightening.cpp) ---
  // After a rewrite: a node flagged failable has its failability inferred
  // again (inferFailability), the flag set or cleared on a difference; then
  // a node with a domain has fillCollectionDomain applied to it.
  void refreshFailableAndArrayDomain() const;

  // --- Downward propagation (presolve/propagation/) ---
  // From the node's bounds, tightens the bounds (and the domains) of its
  // operands; the rule is chosen by the node's kind. The caller holds the
  // rounding mode toward -inf. Every change goes through the bound setters
  // and the domain listeners.
  PropagationResult propagateOperandBounds() const;
  // The rules of sums and scalar extrema (propagation/SumRules.cpp): an
  // integer form for bool and int nodes, a float form for float nodes.
  PropagationResult propagateSumInt() const;
  PropagationResult propagateSumFloat() const;
  PropagationResult propagateScalarSumInt() const;
  PropagationResult propagateScalarSumFloat() const;
  PropagationResult propagateScalarMinInt() const;
  PropagationResult propagateScalarMinFloat() const;
  PropagationResult propagateScalarMaxInt() const;
  PropagationResult propagateScalarMaxFloat() const;
  // A non-failable node clears the failable flag of the operands whose
  // failure would make it fail (propagation/NonFailability.cpp). Does
  // nothing when the node itself is failable.
  void propagateNonFailability() const;

  // --- Array dimensions (presolve/propagation/ArrayDimensions.cpp) ---
  // For an `at` node over an array: whether the element it reads may be
  // one that fails. False when the array holds no failing element, is
  // always empty, or an index can never be valid (negative, or, for a
  // single index, at or past the array's largest size).
  bool atMayReadFailableElement() const;

  // --- Failability (presolve/propagation/LocalFailability.cpp,
  // presolve/bounds/FailabilityRefinement.cpp) ---
  // Whether the node can fail by the local rule of its kind, from what its
  // operands' flags and bounds tell. Reads only.
  bool inferFailability() const;
  // Clears the failable flag when the local rule proves the node cannot
  // fail, notifying on change; never sets it. Returns whether it changed.
  bool updateFailableByKind() const;
  // Whether a node flagged failable can fail, spending the credit of
  // `context` (null: no engine is consulted): function applications and
  // calls have their body evaluated, every other kind answers true. The
  // graph is left as it was.
  bool computeFailable(FailabilityInferenceContext* context) const;
  // For a node flagged failable, sets the flag to computeFailable(context),
  // notifying on change; then clears the failable_sub_child mark of a
  // fun_array-kind node's domain when no element can fail. Returns whether
  // the flag changed.
  bool refreshFailability(FailabilityInferenceContext* context) const;

  // --- Implied bounds and domains (presolve/ranges/ImpliedBounds.cpp) ---
  // Bit 1: the node's lower bound is above what its operands imply; bit 2:
  // its upper bound is below it.
  std::uint8_t inferBounds() const;
  // The range the operands imply for a function application (fun_* and
  // fun_array kinds, calls); (-inf, +inf) for every other kind.
  DoubleInterval inferFloatRange() const;
  // Writes into `domain` what the operands imply for this node.
  void inferDomainInto(PDomain& domain) const;
  // A new domain of this node's domain class, sized like its own (a family
  // or a collection picked from an array keeps its universe), holding what
  // the operands imply; null for a node without a domain.
  std::unique_ptr<PDomain> inferDomain() const;

  // --- Failability of function applications
  // (presolve/bounds/FailabilityRefinement.cpp) ---
  // computeFailable without engines.
  bool computeFailableNoCredit() const;
  // Restriction marks the node earns: 4 when it is not flagged failable but
  // may fail by its kind and its body, OR the bound bits of inferBounds.
  std::uint8_t restrictionFlags() const;
  // For a fun_array-kind node: whether one of its elements may fail, judged
  // by evaluating the function's body (spending the credit of `context`).
  bool refineCollectionDomain(FailabilityInferenceContext* context) const;

  // --- Family inference (presolve/propagation/FamilyInference.cpp) ---
  // For a node whose first operand is a list or set C: finds a partition,
  // disjoint or cover node fixed to [1, 1] over a collection_family that
  // holds C, stores it in `structure` and returns true. When `structure`
  // holds a node on entry, only that node can be found.
  bool findEnforcedFamilyConstraint(PNode& structure) const;

  // --- Families (presolve/domains/CollectionFamilyDomain.cpp) ---
  // For a collection_family node: every value lies in at most one of its
  // collections, known from its own domain (global occurrence within
  // [.., 1]) or, when the domain allows it, from a partition or disjoint
  // parent whose bounds are exactly [1, 1].
  bool isDisjointFamily() const;
};

}  // namespace vorlan
