/*
 * Repairs an interval whose length breaks its relation to a target, by moving one or both end
 * points. Control runs from propagate, which obtains the target, through repair, which decides
 * whether and in which direction to act, to grow or shrink, which measure the room at the end
 * points. Both hand over to resize, which makes the write itself or leaves it to splitResize.
 * Reading the state changes nothing, and the feasibility tests come before the write, so a failed
 * repair leaves the interval as it was.
 */
#include "localsearch/rules/collections/RuleLength.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/intervals/RuleEndPoint.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

bool RuleLengthBase::check(const Dag& dag, double target) const {
  const IntervalState s = readIntervalState(dag, intervalId_);
  if (!s.present) return false;
  return intervalComparisonHolds(comparisonType_, target, s.length());
}

RuleStatus RuleLengthBase::repair(RulesNetwork& network, double target) const {
  if (std::isnan(target)) return RuleStatus::Failed;
  // The relation is tested before the length bounds: a target beyond them
  // that the interval satisfies anyway ("leq" above the longest length)
  // needs no repair.
  if (check(network.dag(), target)) return RuleStatus::Holds;
  const IntervalState s = readIntervalState(network.dag(), intervalId_);
  const double t = integralIntervalTarget(comparisonType_, target);
  // Written as a negated conjunction so that a NaN bound or target also fails.
  if (!(t >= s.lengthMin && t <= s.lengthMax)) return RuleStatus::Failed;
  if (!s.present) return RuleStatus::Failed;
  // The sign picks the direction: a length of 5 with t = 8 gives d = 3 and grows, with t = 4 it
  // gives -1 and shrinks.
  const double d = t - s.length();
  if (d > 0) return grow(network, t);
  if (d < 0) return shrink(network, t);
  return RuleStatus::Failed;  // an undefined length
}

RuleStatus RuleLengthBase::grow(RulesNetwork& network, double t) const {
  const IntervalState s = readIntervalState(network.dag(), intervalId_);
  const EndPointRooms rooms = endPointRooms(s, mobility());
  return resize(network, s, t, t - s.length(), rooms.increaseEnd, rooms.decreaseStart, true);
}

RuleStatus RuleLengthBase::shrink(RulesNetwork& network, double t) const {
  const IntervalState s = readIntervalState(network.dag(), intervalId_);
  const EndPointRooms rooms = endPointRooms(s, mobility());
  // Shrinking pulls the end back and pushes the start forward, so the rooms are the opposite ones
  // to those grow uses.
  return resize(network, s, t, s.length() - t, rooms.decreaseEnd, rooms.increaseStart, false);
}

RuleStatus RuleLengthBase::resize(RulesNetwork& network, const IntervalState& s, double t, double a, double re,
                                  double rs, bool outward) const {
  // This bound also justifies the one-sided branches: with rs <= 0, a <= rs + re implies a <= re,
  // so the end alone can take the whole amount, and likewise for the start.
  if (!(a > 0) || a > rs + re) return RuleStatus::Failed;
  const double sign = outward ? 1 : -1;
  if (rs <= 0) {
    (void)writeInterval(network, intervalId_, s.start, s.end + sign * a, s.present);
  } else if (re <= 0) {
    (void)writeInterval(network, intervalId_, s.start - sign * a, s.end, s.present);
  } else {
    splitResize(network, s, t, a, re, rs, outward);
  }
  return RuleStatus::Holds;
}

void RuleLengthBase::splitResize(RulesNetwork& network, const IntervalState& s, double t, double a, double re,
                                 double rs, bool outward) const {
  const double sign = outward ? 1 : -1;
  const auto [p, q] = splitInTwo<long long>(network.random(), a);  // p for the end, q for the start
  double start = s.start;
  double end = s.end;
  // The end's share exceeds its room, so it takes all of it and the start absorbs the rest, which
  // fits because a <= re + rs. Growing [10, 15) to t = 11 with re = 2, rs = 5 and p = 4 gives end
  // 17 and start 6.
  if (re < p) {
    end += sign * re;
    start = end - t;
  } else if (rs < q) {
    start -= sign * rs;
    end = start + t;
  } else {
    end += sign * p;
    start = end - t;
  }
  (void)writeInterval(network, intervalId_, start, end, s.present);
}

bool RuleLengthBase::isSatisfied(const RulesNetwork& network) const { return check(network.dag(), target(network)); }

std::string RuleLengthBase::toString() const {
  std::ostringstream os;
  os << Rule::toString() << "intervalId: " << intervalId_
     << ", comparisonType: " << intervalComparisonName(comparisonType_);
  return os.str();
}

RuleLength::RuleLength(NodeIndex interval, std::int32_t comparisonType, double constant,
                       std::unique_ptr<RuleParameterBlock> parameterBlock, std::vector<NodeIndex> parameterNodes)
    : RuleLengthBase(RuleType::Length, interval, comparisonType),
      RuleConstantTarget(constant, std::move(parameterBlock), std::move(parameterNodes)) {
  hasSubDagFunction_ = hasGeneralBlock();
}

RuleStatus RuleLength::propagate(RulesNetwork& network) const { return repair(network, target(network)); }

void RuleLength::setSubDagFunction(const KernelDag&, std::size_t id) {
  subDagFunctionId_ = id;
  setBlockFunction(id);
}

double RuleLength::target(const RulesNetwork& network) const { return constantTarget(network.dag()); }

RuleLengthAt::RuleLengthAt(NodeIndex interval, std::int32_t comparisonType, NodeIndex setId,
                           const std::map<std::int32_t, double>& lengths)
    : RuleLengthBase(RuleType::LengthAt, interval, comparisonType), RuleTableTarget(setId, lengths) {}

RuleStatus RuleLengthAt::propagate(RulesNetwork& network) const {
  // Tested before the target is computed, so the table is not consulted for an empty collection.
  if (emptyCollection(network.dag())) return RuleStatus::Holds;
  return repair(network, target(network));
}

double RuleLengthAt::target(const RulesNetwork& network) const { return tableTarget(network.dag(), comparisonType_); }

std::string RuleLengthAt::toString() const { return RuleLengthBase::toString() + tableText("lengths"); }

}  // namespace vorlan
