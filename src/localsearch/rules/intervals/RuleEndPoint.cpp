/*
 * Implements the comparison helpers, the repair by shifting and the two target sources of the
 * interval end point rules. Propagation obtains a target, either from a constant with its
 * parameter block or from a table read over a collection, and passes it to repair, which tests the
 * relation and moves the interval if needed. NaN stands for a target that cannot be met; it
 * travels through the helpers until repair turns it into a failure. isSatisfied uses the same
 * target and the same check but moves nothing.
 */
#include "localsearch/rules/intervals/RuleEndPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_end_point {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Any kind other than the start kind reads the end, so decisionType must already be one of the
// two.
double endPointOf(const IntervalState& s, NodeKind decisionType) noexcept {
  return decisionType == kind::kStart ? s.start : s.end;
}

}  // namespace rule_end_point

const char* intervalComparisonName(std::int32_t comparisonType) noexcept {
  switch (comparisonType) {
    case kIntervalGeq: return "geq";
    case kIntervalLeq: return "leq";
    case kIntervalEq: return "eq";
    default: return "";
  }
}

// Two infinities of the same sign give a NaN difference, which satisfies no branch. A "geq" target
// of -inf against a finite value gives d = -inf and holds, so a table without a matching entry
// puts no demand on a present interval.
bool intervalComparisonHolds(std::int32_t comparisonType, double target, double measured) noexcept {
  const double d = target - measured;
  switch (comparisonType) {
    case kIntervalGeq: return d <= 0;
    case kIntervalLeq: return d >= 0;
    default: return d == 0;
  }
}

// A target of 7.5 becomes 8 for "geq", 7 for "leq" and NaN for "eq".
double integralIntervalTarget(std::int32_t comparisonType, double target) noexcept {
  switch (comparisonType) {
    case kIntervalGeq: return std::ceil(target);
    case kIntervalLeq: return std::floor(target);
    default: return std::floor(target) == target ? target : rule_end_point::kNaN;
  }
}

double intervalAtTarget(const Dag& dag, NodeIndex collection, const std::map<std::int32_t, double>* values,
                        std::int32_t comparisonType) {
  using rule_end_point::kInf;
  using rule_end_point::kNaN;
  // The range test relies on the three codes being consecutive, with "geq" the lowest and "eq" the
  // highest.
  if (values == nullptr || comparisonType < kIntervalGeq || comparisonType > kIntervalEq) return kNaN;
  double largest = -kInf;
  double smallest = kInf;
  if (const CollectionData<double>* view = collectionDataOf<double>(dag, collection)) {
    view->forEachTentative([&](double element) {
      // The negated form also skips a NaN element, since both comparisons are then false. Without
      // this filter the cast to int32 below would be undefined for NaN and for values out of
      // range.
      if (!(element >= std::numeric_limits<std::int32_t>::min() && element <= std::numeric_limits<std::int32_t>::max())) {
        return;
      }
      const auto it = values->find(static_cast<std::int32_t>(element));
      if (it == values->end()) return;
      // A NaN bound poisons the fold: the comparisons below keep it.
      largest = std::isnan(it->second) || std::isnan(largest) ? kNaN : std::max(largest, it->second);
      smallest = std::isnan(it->second) || std::isnan(smallest) ? kNaN : std::min(smallest, it->second);
    });
  }
  switch (comparisonType) {
    case kIntervalGeq: return largest;
    case kIntervalLeq: return smallest;
    // With bounds 4 and 7 selected, "geq" returns 7, "leq" returns 4 and "eq" returns NaN. With
    // nothing selected the folds keep their start values, +inf and -inf, which differ, so "eq"
    // gives NaN there too.
    default: return smallest == largest ? smallest : kNaN;
  }
}

bool isEmptyCollection(const Dag& dag, NodeIndex collection) {
  const CollectionData<double>* view = collectionDataOf<double>(dag, collection);
  return view == nullptr || view->size() <= 0;
}

bool RuleEndPointBase::check(const Dag& dag, double target) const {
  const IntervalState s = readIntervalState(dag, intervalId_);
  if (!s.present) return false;
  return intervalComparisonHolds(comparisonType_, target, rule_end_point::endPointOf(s, decisionType_));
}

RuleStatus RuleEndPointBase::shift(RulesNetwork& network, const IntervalState& s, double c) const {
  return shiftInterval(network, intervalId_, s, c) ? RuleStatus::Holds : RuleStatus::Failed;
}

RuleStatus RuleEndPointBase::repair(RulesNetwork& network, double target) const {
  if (std::isnan(target)) return RuleStatus::Failed;
  // Testing before rounding leaves a satisfied interval where it is: with "geq", a target of 7.5
  // and a start of 9, nothing moves although the start is not on the target.
  if (check(network.dag(), target)) return RuleStatus::Holds;
  const IntervalState s = readIntervalState(network.dag(), intervalId_);
  if (!s.present) return RuleStatus::Failed;
  // Rounding comes before the distance is computed so that an integral end point stays integral.
  // For "geq", a target of 7.5 and a start of 5 give t = 8 and c = 3.
  const double t = integralIntervalTarget(comparisonType_, target);
  // The end point lands on the target exactly, whatever the comparison.
  const double c = t - rule_end_point::endPointOf(s, decisionType_);
  // The shift is all or nothing: a distance beyond the room left fails instead of moving part of
  // the way, which would still leave the relation broken.
  if (c > 0) return c > maxShiftRight(s) ? RuleStatus::Failed : shift(network, s, c);
  if (c < 0) return -c > maxShiftLeft(s) ? RuleStatus::Failed : shift(network, s, c);
  return RuleStatus::Failed;  // NaN: no target or no end point to reach
}

bool RuleEndPointBase::isSatisfied(const RulesNetwork& network) const { return check(network.dag(), target(network)); }

std::string RuleEndPointBase::toString() const {
  std::ostringstream os;
  os << Rule::toString() << "intervalId: " << intervalId_ << ", decisionType: " << kernelKindName(decisionType_)
     << ", comparisonType: " << intervalComparisonName(comparisonType_);
  return os.str();
}

RuleEndPoint::RuleEndPoint(NodeIndex interval, NodeKind decisionType, std::int32_t comparisonType, double constant,
                           std::unique_ptr<RuleParameterBlock> parameterBlock, std::vector<NodeIndex> parameterNodes)
    : RuleEndPointBase(decisionType == kind::kStart ? RuleType::Start : RuleType::End, interval, decisionType,
                       comparisonType),
      RuleConstantTarget(constant, std::move(parameterBlock), std::move(parameterNodes)) {
  // Set in the body because hasGeneralBlock belongs to the RuleConstantTarget base, which has
  // taken over the parameter block by then.
  hasSubDagFunction_ = hasGeneralBlock();
}

RuleStatus RuleEndPoint::propagate(RulesNetwork& network) const { return repair(network, target(network)); }

void RuleEndPoint::setSubDagFunction(const KernelDag&, std::size_t id) {
  // The id is stored in the rule and also handed to the block, so both refer to the same function.
  subDagFunctionId_ = id;
  setBlockFunction(id);
}

double RuleEndPoint::target(const RulesNetwork& network) const { return constantTarget(network.dag()); }

RuleEndPointAt::RuleEndPointAt(NodeIndex interval, NodeKind decisionType, std::int32_t comparisonType,
                               NodeIndex setId, const std::map<std::int32_t, double>& endPoints)
    : RuleEndPointBase(decisionType == kind::kStart ? RuleType::StartAt : RuleType::EndAt, interval, decisionType,
                       comparisonType),
      RuleTableTarget(setId, endPoints) {}

// The early exit matters because an empty collection gives "eq" a NaN target, which repair would
// fail, and because repair also fails for an absent interval, whatever the comparison.
RuleStatus RuleEndPointAt::propagate(RulesNetwork& network) const {
  // Nothing selects a bound yet; isSatisfied makes no such exception.
  if (emptyCollection(network.dag())) return RuleStatus::Holds;
  return repair(network, target(network));
}

double RuleEndPointAt::target(const RulesNetwork& network) const {
  return tableTarget(network.dag(), comparisonType_);
}

std::string RuleEndPointAt::toString() const { return RuleEndPointBase::toString() + tableText("endPoints"); }

std::string RuleTableTarget::tableText(const char* label) const {
  std::ostringstream os;
  os << "setId: " << setId_ << ", " << label << ": [";
  // The map iterates in ascending element order, so equal tables print the same text.
  for (const auto& [element, value] : *table_) os << element << ": " << value << "; ";
  os << ']';
  return os.str();
}

}  // namespace vorlan
