// Directions of change over float decisions that keep the float sums inside
// their bounds, the moves built on them, and three small readings of the
// kernel model shared with other moves.
//
// A float sum is a sum or scalar sum of at least two scalar decisions, one
// at least a float (BasicMoveFixedFields::floatSums); its index is its
// position in that aggregated category. A decision's float links are the
// pairs (float sum, position of the decision among the sum's operands) of
// its DecisionSumRecord.
//
// FloatSumDirection holds a delta per decision (the change per unit step),
// the change each delta induces on every float sum, the sums that block the
// direction and the largest step the bounds allow. A move fills it in
// `apply`, sets the tentative values of the step (applyStep), and its
// onOutcome clears it again, so between attempts it is empty.
//
// Tolerances: "about equal" is within 1e-6 (absolute or relative); a sum
// has room in a direction when its distance to the bound there is at least
// 2e-6.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveFixedFields;
class BasicMoveStructure;
class Dag;
class TargetingManager;
struct DecisionSumRecord;

// The coefficient of the operand at `position` of a scalar_sum node; 1 for
// any other node.
double operandCoefficient(const KernelDag& kernel, NodeIndex node, std::uint32_t position);
double operandCoefficient(const Dag& dag, NodeIndex node, std::uint32_t position);

// The first position p of [from, count) of the decision's float links
// whose sum is not `excluded` and is admissible (priority level at most the
// optimized one); `count` when there is none. A link of sum -1 never
// qualifies.
std::uint32_t firstAdmissibleFloatLink(const Dag& dag, const DecisionSumRecord& links, std::uint32_t from,
                                       std::uint32_t count, NodeIndex excluded);

// An element lookup at(array, i1, ..., im) with constant indices and one
// integer function argument among them.
struct ArrayLookupPattern {
  std::uint32_t array = 0;             // the looked-up array node
  std::uint32_t nbIndexOperands = 0;   // m
  std::uint32_t variablePosition = 0;  // position of the function argument among the m indices
  std::uint32_t nbElements = 0;        // elements of the array the argument indexes
};

// Whether `at` (an "at" node) reads a constant array through constant
// indices and exactly one integer function argument; the constant indices
// before the argument select sub-arrays, those after it are only required
// to be constants. Fills `out` (partly on failure).
bool analyseArrayLookup(const KernelDag& kernel, NodeIndex at, ArrayLookupPattern& out);

class FloatSumDirection {
public:
  // Sizes the records to the float sums of the structure's fixed fields.
  // The structure and the manager must outlive the record.
  FloatSumDirection(BasicMoveStructure& structure, TargetingManager& targeting);
  FloatSumDirection(const FloatSumDirection&) = delete;
  FloatSumDirection& operator=(const FloatSumDirection&) = delete;

  BasicMoveStructure& structure() const noexcept { return *structure_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }
  Dag& dag() const noexcept;
  const BasicMoveFixedFields& fixedFields() const noexcept;
  RandomGenerator& random() const noexcept;

  // Records delta x of decision d (replacing an earlier delta of d; the
  // sums keep both contributions), limits the step by d's bounds, and adds
  // c * x to the change of every admissible float sum holding d.
  void addDecision(NodeIndex d, double x, bool strict);
  // Stores the change y of float sum i and updates blocked, changed and the
  // step: a violated sum limits the step to its way back to the violated
  // bound; a sum without room in the direction of y (or, when strict, at
  // either bound) blocks the direction.
  void setSumChange(std::uint32_t i, double y, bool strict);
  // Rebalances blocked sums, each by one operand moved against its change,
  // until none is blocked or `stallLimit` rounds did not reduce their
  // number. True when the step is finite, nothing is blocked and some
  // decision has a delta.
  bool rebalance(std::uint32_t stallLimit, bool strict);
  // An operand of float sum i that can move to cancel the sum's change,
  // preferring the largest coefficient, with that delta; -1 when none.
  std::pair<std::int64_t, double> pickRebalancingOperand(std::uint32_t i);
  // Whether d is a decision without delta that can move by x (downward for
  // x < 0, upward for x > 0).
  bool canMove(NodeIndex d, double x) const;
  // Bounds reached by the step minus bounds left, over the decisions with
  // a delta and the changed sums.
  std::int64_t tightnessBalance() const;
  // Sets the tentative values of the step through the move's helpers.
  void applyStep(Move& move);
  // Empties the record.
  void clear();

  double step() const noexcept { return step_; }
  const std::vector<double>& sumChanges() const noexcept { return sumChange_; }
  const std::map<NodeIndex, double>& deltas() const noexcept { return deltas_; }
  const IndexedPermutation& blocked() const noexcept { return blocked_; }
  const IndexedPermutation& changed() const noexcept { return changed_; }
  // The float sum of index i.
  NodeIndex sumNode(std::uint32_t i) const;

private:
  bool isAdmissible(NodeIndex node) const;
  void limitStep(double r);

  BasicMoveStructure* structure_;
  TargetingManager* targeting_;
  double step_ = std::numeric_limits<double>::infinity();
  std::vector<double> sumChange_;
  std::map<NodeIndex, double> deltas_;
  IndexedPermutation blocked_;
  IndexedPermutation changed_;
};

// The common opening and closing of the moves that follow a direction: the
// shared record (not owned), the targeting rate and the strict flag.
class FloatDirectionMove : public Move {
public:
  double ratio() const override { return 0.1; }
  // As Move, then the record is cleared.
  void onOutcome(MoveOutcome outcome, bool record) override;
  std::uint32_t targetingRate() const noexcept { return rate_; }
  bool strict() const noexcept { return strict_; }
  // Both instances of a direction move carry its name: the table shows
  // the flag.
  std::string tableTag() const override { return strict_ != 0 ? "strict=1" : "strict=0"; }

protected:
  FloatDirectionMove(FloatSumDirection& direction, std::uint32_t rate, bool strict, const char* name);
  // A float decision to start from (targeted or drawn) and a direction for
  // it; false when there is none or it can move neither way.
  bool start(NodeIndex& d, double& x);
  FloatSumDirection& direction() const noexcept { return *direction_; }

private:
  FloatSumDirection* direction_;
  std::uint32_t rate_;
  std::uint8_t strict_;
};

// One float decision moved, every blocked sum rebalanced; accepted only when
// the step leaves at most one bound more than it reaches.
class MoveFloatMortage final : public FloatDirectionMove {
public:
  // Copy count 1, named "MoveFloatMortage".
  MoveFloatMortage(FloatSumDirection& direction, std::uint32_t rate, bool strict);
  bool apply(HeuristicPulsar* pulsar) override;
};

// Several operands of one float sum moved together, then rebalanced.
class MoveFloatClique final : public FloatDirectionMove {
public:
  // Copy count 1, named "MoveFloatClique".
  MoveFloatClique(FloatSumDirection& direction, std::uint32_t rate, bool strict);
  bool apply(HeuristicPulsar* pulsar) override;
};

// One float operand of a float sum raised or lowered, the opposite change
// spread evenly over the sum's other float operands.
class MoveFloatIncreaseInSum final : public Move {
public:
  // Copy count 1, named "FloatIncreaseInSum". No test of the rate.
  MoveFloatIncreaseInSum(std::uint32_t rate, BasicMoveStructure& structure, TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
  // Moves operand j of float sum s in direction a (+1 or -1) of its term by
  // a drawn share of the room, and the other float operands the other way;
  // false when the room is about 0, NaN or infinite, or j has no other
  // float operand.
  bool redistribute(NodeIndex s, std::uint32_t j, double a);
  std::uint32_t targetingRate() const noexcept { return rate_; }

private:
  std::uint32_t rate_;
  BasicMoveStructure* structure_;
  TargetingManager* targeting_;
};

}  // namespace vorlan
