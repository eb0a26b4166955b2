// The two visitors that walk a model's expression graph downward, from a
// node that should take another value to a decision a move can change.
//
// FindBetweenVisitor carries a target interval from node to child. Each
// step of a walk dispatches the node named by `next` (see
// TargetingContext::runBetweenWalk): the step first clears `next` and
// `success`, then calls the node's accept(), whose visit operation either
// names a child with a new target (setTarget and its siblings set `next`),
// or accepts a decision (acceptDecision ends the walk with success), or
// does nothing, which ends the walk with a failure. A node class without a
// handler therefore fails the walk.
//
// FindNodeForSatVisitor chooses, for a violated constraint, the value the
// constraint node should take and hands it to the between walk.
//
// Both visitors are embedded in the TargetingContext and reused by every
// walk; they allocate nothing per walk (a few handlers gather candidate
// children in a member buffer). Single-threaded; walks must not nest.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

class Dag;
class Move;
class RandomGenerator;
class TargetingContext;

// The part of an interval decision that a targeted value is meant for.
enum class IntervalPart : std::int32_t {
  None = 0,
  Start = 1,
  End = 2,
  Length = 3,
};

// The node index that ends a walk.
inline constexpr NodeIndex kNoTargetNode = ~NodeIndex{0};
// The value classes the walks tell apart (KernelDag::valueClass).
inline constexpr std::uint8_t kScalarValueClass = 0;
inline constexpr std::uint8_t kIntervalValueClass = 4;

// Every node class the visitors dispatch on, in the order of NodeVisitor.
#define VORLAN_TARGETED_NODE_CLASSES(X)                                                                     \
  X(NodeAt<4>) X(NodeAt<3>) X(NodeAt<2>) X(NodeAt<1>) X(NodeAt<0>) X(NodeStock) X(NodeSort) X(NodeExternal) \
  X(NodeExternalEval<double>) X(NodeExternalEval<long long>) X(NodeExternalArrayEval<double>)              \
  X(NodeExternalArrayEval<long long>) X(NodeAtArray<double>) X(NodeAtArray<NodeIndex>) X(NodeAtFunArray)     \
  X(NodeCompactArray) X(NodeCompactArrayAggregate<CompactArrayOrEvaluator>)                                 \
  X(NodeCompactArrayAggregate<CompactArrayAndEvaluator>) X(NodeCompactArrayAggregate<CompactArrayMaxEvaluator>) \
  X(NodeCompactArrayAggregate<CompactArrayMinEvaluator>) X(NodeCompactArrayAggregate<CompactArraySumEvaluator>) \
  X(NodeIntCumul) X(NodeIntervalCumul) X(NodeStepCumul) X(NodeFunState) X(NodeFunCumulative) X(NodeFunArg)   \
  X(NodePiecewise) X(NodeNaryReference) X(NodeScalarSum) X(NodeDoubleScalarSum) X(NodeAnd) X(NodeOr)         \
  X(NodeXor) X(NodeProduct) X(NodeDoubleProduct) X(NodeScalarMin) X(NodeScalarMax) X(NodeTan) X(NodeSqrt)    \
  X(NodeCos) X(NodeSin) X(NodeRound) X(NodePow) X(NodeLog) X(NodeDivide) X(NodeDistance) X(NodeAbs)          \
  X(NodeCeil) X(NodeFloor) X(NodeExp) X(NodeIf) X(NodeRange) X(NodeIntervalFunCall) X(NodeIntervalVar)        \
  X(NodeAtInterval) X(NodeBinaryIntervalIntersection) X(NodeHull) X(NodeFunHull) X(NodeIntervalIntersection) \
  X(NodeIntervalFunction) X(NodeStart) X(NodeEnd) X(NodeLength) X(NodePresence) X(NodeBefore)               \
  X(NodeIntervalEq) X(NodeIntervalContains) X(NodeListAdjSum) X(NodeContains) X(NodeCount)                 \
  X(NodeListIndexOf) X(NodeCollectionFamily) X(NodeFind) X(NodeFamilyContains) X(NodePartition)             \
  X(NodeDisjoint) X(NodeCover) X(NodeAggregateSum<long long>) X(NodeAggregateSum<double>)                   \
  X(NodeAggregateProduct) X(NodeAggregateMin) X(NodeAggregateMax) X(NodeAggregateAnd) X(NodeAggregateOr)     \
  X(NodeAggregateXor) X(NodeFunSum<long long>) X(NodeFunSum<double>) X(NodeFunProduct) X(NodeFunMin)         \
  X(NodeFunMax) X(NodeFunAnd) X(NodeFunOr) X(NodeFunXor) X(NodeLeq<double>) X(NodeNeq<double>)               \
  X(NodeLt<double>) X(NodeGt<double>) X(NodeGeq<double>) X(NodeEq<double>) X(NodeLt<long long>)              \
  X(NodeLeq<long long>) X(NodeEq<long long>) X(NodeNeq<long long>) X(NodeGt<long long>)                     \
  X(NodeGeq<long long>) X(NodeNot) X(NodeModulo) X(NodeListVar) X(NodeSetVar) X(NodeUnion) X(NodeDistinct)   \
  X(NodeFunDistinct) X(NodeIntersection) X(NodeConstArray<double>) X(NodeValueArray)                       \
  X(NodeConstArray<NodeIndex>) X(NodeFunction) X(NodeFunCall) X(NodeArrayFunArray) X(NodePureFunArray)      \
  X(NodeFunArray) X(NodeArrayFunction) X(NodeFunArgArray) X(NodeArrayFunCall) X(NodeConstant)               \
  X(NodeValueVariable) X(NodeBooleanVar)

class FindBetweenVisitor : public NodeVisitor {
public:
  FindBetweenVisitor(TargetingContext* context, Dag& dag, RandomGenerator& random);

  // One handler per node class. The handlers of the operator and decision
  // classes live with the between-targeting rules of each family.
#define VORLAN_DECLARE_VISIT(T) void visit(T& handler, NodeIndex node) override;
  VORLAN_TARGETED_NODE_CLASSES(VORLAN_DECLARE_VISIT)
#undef VORLAN_DECLARE_VISIT

  // Ends the walk at a node that a move sets through its children: the
  // target clamped into the node's bounds (float rule of acceptDecision)
  // is reported for the node itself.
  virtual void acceptShortcut(NodeIndex node);

  // --- Operations shared by the handlers. Values are committed values
  // unless said otherwise; bounds are the kernel model's.

  // Ends the walk with a failure.
  void fail() noexcept {
    success = false;
    next = kNoTargetNode;
  }
  // A draw in [0, 2) of the shared generator; true (heads) on 1.
  bool coin();

  // Aims `node` at [a, b]: NaN ends fail; a float node gets [a, b]
  // clamped into its bounds; a boolean or integer node [ceil(a - 1e-6),
  // floor(b + 1e-6)] clamped (which may be empty); an interval-valued node
  // the rounded ends unclamped; any other value class fails.
  void setTarget(NodeIndex node, double a, double b);
  // next = node, both ends raised to the lower bound and lowered to the
  // upper bound.
  void setClampedTarget(NodeIndex node, double a, double b);
  // Integer ends: clamped for scalar nodes, kept for interval-valued ones;
  // other classes fail.
  void setIntegerTarget(NodeIndex node, std::int64_t a, std::int64_t b);
  // Any change of the node: a non-scalar node keeps the current target
  // (pendingValue cleared); a float node its whole range; a boolean or
  // integer node one step away from its value, on a random side when both
  // are open.
  void targetAnyChange(NodeIndex node);
  // Strictly below / above the value (by 1e-6 for floats, 1 otherwise),
  // within the bounds; non-scalar nodes fail.
  void targetDecrease(NodeIndex node);
  void targetIncrease(NodeIndex node);
  // a <= b and both within the bounds up to 1e-6.
  bool isValidTarget(NodeIndex node, double a, double b) const;
  // The committed value lies in [a, b] up to 1e-6.
  bool valueWithin(NodeIndex node, double a, double b) const;
  // The committed value, as a saturated integer, lies in [a, b].
  bool integerValueWithin(NodeIndex node, std::int64_t a, std::int64_t b) const;
  // Picks [a1, b1] or [a2, b2] by validity (a coin when both or neither
  // are valid, unless the second is reversed) and aims the node at it.
  void chooseSide(NodeIndex node, double a1, double b1, double a2, double b2);
  // Ends the walk at `decision` with the current target, clamped into its
  // bounds (integer rule for booleans and integers, float rule with a
  // 1e-6 tolerance for floats, untouched for other classes).
  void acceptDecision(NodeIndex decision);

  // The monotone search of an index `index` into a constant array
  // `array` marked increasing or decreasing: aims the index at the
  // positions whose values come closest to [targetLow, targetHigh].
  void targetMonotoneIndex(NodeIndex array, NodeIndex index);

  // Gives `node` the value x within `move`: directly for a node that is
  // not a shortcut, through its children for a shortcut node ("product"
  // of a boolean and a scalar, "at" of an array of constants or
  // decisions). True when the node's tentative value changes; `retry`
  // excludes the committed position of an "at" index.
  bool applyTargetValue(Move& move, NodeIndex node, double x, bool retry);

  TargetingContext& context() const noexcept { return *context_; }
  Dag& dag() const noexcept { return *dag_; }
  const KernelDag& kernel() const noexcept;
  RandomGenerator& random() const noexcept { return *random_; }

  // --- Walk state (read and written by the handlers and the driver).
  double targetLow = 0.0;
  double targetHigh = 0.0;
  NodeIndex next = kNoTargetNode;
  NodeIndex found = kNoTargetNode;
  double foundLow = 0.0;
  double foundHigh = 0.0;
  // An element value carried down to a list or set decision.
  double pendingValue = std::numeric_limits<double>::quiet_NaN();
  IntervalPart intervalPart = IntervalPart::None;
  bool success = false;
  // How strongly the walk's first node follows the node named by next: the
  // product of the factors of the linear steps taken so far (a sum's
  // coefficient of the child, a product's quotient by the child); a step
  // through any other operator counts 1. The walk's entry points reset it
  // to 1.
  double sensitivity = 1.0;
  // Scratch space of the handlers that gather candidate children.
  std::vector<NodeIndex> candidates;

private:
  TargetingContext* context_;
  Dag* dag_;
  RandomGenerator* random_;
};

class FindNodeForSatVisitor : public NodeVisitor {
public:
  FindNodeForSatVisitor(TargetingContext* context, Dag& dag, RandomGenerator& random);

#define VORLAN_DECLARE_VISIT(T) void visit(T& handler, NodeIndex node) override;
  VORLAN_TARGETED_NODE_CLASSES(VORLAN_DECLARE_VISIT)
#undef VORLAN_DECLARE_VISIT

  // A scalar constraint asks the between walk for its violated bound (the
  // lower bound when it lies above the tentative value, else the upper).
  void satisfyScalar(NodeIndex node);
  // A stock asks one flow, from a random step on, to lift the level into
  // its bounds.
  void satisfyStock(NodeStock& stock, NodeIndex node);

  NodeIndex next = kNoTargetNode;
  NodeIndex found = kNoTargetNode;
  double foundValue = std::numeric_limits<double>::quiet_NaN();
  bool success = false;
  // Whether the run should choose a value for the decision it finds.
  bool wantValue = true;
  IntervalPart intervalPart = IntervalPart::None;

private:
  TargetingContext* context_;
  Dag* dag_;
  RandomGenerator* random_;
};

}  // namespace vorlan
