// The rule that keeps a precedence between two interval decisions:
//   X_k(I) - X_l(J) <= rhs      (or = rhs)
// where X_k reads the start (kind "start") or the end (kind "end") of an
// interval. "before"(a, b) is end(a) - start(b) <= 0; end(a) + 3 <= start(b)
// is end(a) - start(b) <= -3.
//
// A broken precedence is repaired by shifting intervals, each keeping its
// length: I towards earlier times, J towards later ones, within their
// bounds and never back against what the move did to them. With room on
// one side only that side takes the whole gap; with room on both the gap
// is shared at random (the sharing of the linear rules, RuleTermMoves.h).
// When the two rooms together fall short of the gap nothing moves and the
// propagation fails. An equality broken the other way round is repaired as
// the reversed precedence: J moves left or I right until they touch.
//
// RuleIntervalLeqBase holds the relation's constant and the test and
// repair on any pair of intervals, so that the interval chains, which
// apply the relation to many pairs, share them. Each write is reported to
// the network with no source: every rule watching the interval in the
// current pass, the writing rule included, is scheduled again.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class Dag;
struct IntervalState;

class RuleIntervalLeqBase : public Rule {
public:
  // Tells the network that the rule changed `node`; the rules watching it,
  // other than parentRule(), are queued.
  virtual void reportChange(RulesNetwork& network, NodeIndex node) const;

  // The constant right-hand side of the relation.
  double setup() const noexcept { return setup_; }

  // The start of the interval for accessor kind "start", its end for any
  // other accessor.
  static double endPoint(const IntervalState& interval, std::uint8_t accessor) noexcept;
  // X_k(I) - X_l(J) - rhs on tentative values.
  static double gap(const Dag& dag, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l, double rhs);
  // Both intervals present and the gap at most 0 (false on NaN).
  static bool holds(const Dag& dag, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l, double rhs);
  // The gap is at most 0, or I and J differ and the room to shift I left
  // plus the room to shift J right reach it. Presence is not tested.
  static bool canRepair(const RulesNetwork& network, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l,
                        double rhs);
  // Restores the relation by shifting I left and J right; true when it
  // holds on return. False with nothing moved when an interval is absent,
  // I is J, or the rooms fall short of the gap.
  static bool repair(RulesNetwork& network, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l, double rhs);
  // Shifts the interval by its whole room towards earlier (direction < 0)
  // or later times; true when it moved.
  static bool shiftToBound(RulesNetwork& network, NodeIndex interval, int direction);
  // Writes the interval shifted so that X_k equals `value`, its length and
  // presence kept; true when it moved.
  static bool placeAt(RulesNetwork& network, NodeIndex interval, std::uint8_t accessor, double value);

protected:
  RuleIntervalLeqBase(RuleType type, double setup) noexcept : Rule(type), setup_(setup) {}

  double setup_;
};

// One precedence between two given intervals, with an optional parameter
// block whose value is added to the setup (0 without one). A NaN
// right-hand side fails the propagation and makes the relation unsatisfied;
// so does an absent interval.
class RuleIntervalLeq final : public RuleIntervalLeqBase {
public:
  static constexpr std::int32_t kInequality = 1;
  static constexpr std::int32_t kEquality = 2;

  // Precondition: the two intervals differ and each accessor is kind
  // "start" or "end".
  RuleIntervalLeq(double setup, NodeIndex positiveInterval, NodeIndex negativeInterval,
                  std::uint8_t positiveAccessor, std::uint8_t negativeAccessor, std::int32_t relation,
                  std::unique_ptr<RuleParameterBlock> parameterBlock = nullptr);

  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return i == 0 ? positiveInterval_ : negativeInterval_; }
  RuleStatus propagate(RulesNetwork& network) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  bool isSatisfied(const RulesNetwork& network) const override;

  NodeIndex positiveInterval() const noexcept { return positiveInterval_; }
  NodeIndex negativeInterval() const noexcept { return negativeInterval_; }
  std::uint8_t positiveAccessor() const noexcept { return positiveAccessor_; }
  std::uint8_t negativeAccessor() const noexcept { return negativeAccessor_; }
  std::int32_t relation() const noexcept { return relation_; }
  const RuleParameterBlock* parameterBlock() const noexcept { return parameterBlock_.get(); }
  // setup plus the parameter block's value on tentative values.
  double currentRightHandSide(const RulesNetwork& network) const noexcept;

private:
  NodeIndex positiveInterval_;
  NodeIndex negativeInterval_;
  std::uint8_t positiveAccessor_;
  std::uint8_t negativeAccessor_;
  std::int32_t relation_;
  std::unique_ptr<RuleParameterBlock> parameterBlock_;
};

}  // namespace vorlan
