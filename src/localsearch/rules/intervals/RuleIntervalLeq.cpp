#include "localsearch/rules/intervals/RuleIntervalLeq.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

void RuleIntervalLeqBase::reportChange(RulesNetwork& network, NodeIndex node) const {
  network.notifyChanged(node, parentRule_);
}

double RuleIntervalLeqBase::endPoint(const IntervalState& interval, std::uint8_t accessor) noexcept {
  return accessor == kind::kStart ? interval.start : interval.end;
}

double RuleIntervalLeqBase::gap(const Dag& dag, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l,
                                double rhs) {
  return endPoint(readIntervalState(dag, i), k) - endPoint(readIntervalState(dag, j), l) - rhs;
}

bool RuleIntervalLeqBase::holds(const Dag& dag, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l,
                                double rhs) {
  const IntervalState a = readIntervalState(dag, i);
  const IntervalState b = readIntervalState(dag, j);
  return a.present && b.present && endPoint(a, k) - endPoint(b, l) - rhs <= 0;
}

bool RuleIntervalLeqBase::canRepair(const RulesNetwork& network, NodeIndex i, NodeIndex j, std::uint8_t k,
                                    std::uint8_t l, double rhs) {
  const IntervalState a = readIntervalState(network.dag(), i);
  const IntervalState b = readIntervalState(network.dag(), j);
  const double e = endPoint(a, k) - endPoint(b, l) - rhs;
  if (e <= 0) return true;
  // One interval on both sides moves both end points at once.
  if (i == j) return false;
  return e <= maxShiftLeft(a) + maxShiftRight(b);
}

bool RuleIntervalLeqBase::shiftToBound(RulesNetwork& network, NodeIndex interval, int direction) {
  const IntervalState s = readIntervalState(network.dag(), interval);
  const double c = direction < 0 ? -maxShiftLeft(s) : maxShiftRight(s);
  if (c == 0 || !std::isfinite(c)) return false;
  return writeInterval(network, interval, s.start + c, s.end + c, s.present);
}

bool RuleIntervalLeqBase::placeAt(RulesNetwork& network, NodeIndex interval, std::uint8_t accessor, double value) {
  const IntervalState s = readIntervalState(network.dag(), interval);
  const double length = s.length();
  const double start = accessor == kind::kStart ? value : value - length;
  return writeInterval(network, interval, start, start + length, s.present);
}

bool RuleIntervalLeqBase::repair(RulesNetwork& network, NodeIndex i, NodeIndex j, std::uint8_t k, std::uint8_t l,
                                 double rhs) {
  const IntervalState a = readIntervalState(network.dag(), i);
  const IntervalState b = readIntervalState(network.dag(), j);
  const double e = endPoint(a, k) - endPoint(b, l) - rhs;
  const bool present = a.present && b.present;
  if (present && e <= 0) return true;
  if (!present || i == j) return false;
  const double roomLeft = maxShiftLeft(a);
  const double roomRight = maxShiftRight(b);
  // Written so that a NaN gap or room refuses the repair.
  if (!(e <= roomLeft + roomRight)) return false;
  if (roomRight <= 0) {
    (void)placeAt(network, i, k, endPoint(b, l) + rhs);
  } else if (roomLeft <= 0) {
    (void)placeAt(network, j, l, endPoint(a, k) - rhs);
  } else {
    auto [p, q] = splitInTwo<long long>(network.random(), e);
    // A share of a fractional gap may exceed it; I never moves right.
    p = std::clamp(p, 0.0, e);
    q = e - p;
    if (roomLeft < p) {
      (void)shiftToBound(network, i, -1);
      (void)placeAt(network, j, l, endPoint(readIntervalState(network.dag(), i), k) - rhs);
    } else if (roomRight < q) {
      (void)shiftToBound(network, j, 1);
      (void)placeAt(network, i, k, endPoint(readIntervalState(network.dag(), j), l) + rhs);
    } else {
      (void)writeInterval(network, i, a.start - p, a.end - p, a.present);
      (void)placeAt(network, j, l, endPoint(a, k) - p - rhs);
    }
  }
  return true;
}

RuleIntervalLeq::RuleIntervalLeq(double setup, NodeIndex positiveInterval, NodeIndex negativeInterval,
                                 std::uint8_t positiveAccessor, std::uint8_t negativeAccessor, std::int32_t relation,
                                 std::unique_ptr<RuleParameterBlock> parameterBlock)
    : RuleIntervalLeqBase(RuleType::IntervalLeq, setup),
      positiveInterval_(positiveInterval),
      negativeInterval_(negativeInterval),
      positiveAccessor_(positiveAccessor),
      negativeAccessor_(negativeAccessor),
      relation_(relation),
      parameterBlock_(std::move(parameterBlock)) {
  hasSubDagFunction_ = parameterBlock_ && parameterBlock_->general;
}

double RuleIntervalLeq::currentRightHandSide(const RulesNetwork& network) const noexcept {
  return parameterBlock_ ? setup_ + parameterBlock_->value(network) : setup_;
}

RuleStatus RuleIntervalLeq::propagate(RulesNetwork& network) const {
  const IntervalState a = readIntervalState(network.dag(), positiveInterval_);
  const IntervalState b = readIntervalState(network.dag(), negativeInterval_);
  if (!a.present || !b.present) return RuleStatus::Failed;
  const double rhs = currentRightHandSide(network);
  if (std::isnan(rhs)) return RuleStatus::Failed;
  const double e = endPoint(a, positiveAccessor_) - endPoint(b, negativeAccessor_) - rhs;
  bool repaired = true;
  if (e > 0) {
    repaired = repair(network, positiveInterval_, negativeInterval_, positiveAccessor_, negativeAccessor_, rhs);
  } else if (e < 0 && relation_ == kEquality) {
    repaired = repair(network, negativeInterval_, positiveInterval_, negativeAccessor_, positiveAccessor_, -rhs);
  } else if (std::isnan(e)) {
    repaired = false;
  }
  return repaired ? RuleStatus::Holds : RuleStatus::Failed;
}

void RuleIntervalLeq::setSubDagFunction(const KernelDag&, std::size_t id) {
  subDagFunctionId_ = id;
  if (parameterBlock_) parameterBlock_->subDagFunctionId = static_cast<std::uint32_t>(id);
}

bool RuleIntervalLeq::isSatisfied(const RulesNetwork& network) const {
  const double rhs = currentRightHandSide(network);
  if (std::isnan(rhs)) return false;
  const IntervalState a = readIntervalState(network.dag(), positiveInterval_);
  const IntervalState b = readIntervalState(network.dag(), negativeInterval_);
  if (!a.present || !b.present) return false;
  const double e = endPoint(a, positiveAccessor_) - endPoint(b, negativeAccessor_) - rhs;
  return relation_ == kEquality ? e == 0 : e <= 0;
}

}  // namespace vorlan
