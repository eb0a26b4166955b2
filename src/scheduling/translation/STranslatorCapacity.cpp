// Capacity constraints the engine cannot propagate, replaced in a
// restricted engine model by no-overlaps over lanes of their intervals.
//
// A lane is given a share of the capacity no lower than any of its
// intervals' heights; when its intervals never overlap it loads the
// resource with at most its share, and when the shares together fit the
// capacity, such a schedule holds the constraint. The restricted model
// therefore finds schedules of the user's model (its optimum is no bound on
// the model's, and its infeasibility proves nothing).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/IntervalDomain.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_capacity {

// Operands of a fun_cumulative node before its cumuls: the range, the
// lambda and the capacity.
constexpr std::uint32_t kCapacityOperand = 2;
constexpr std::uint32_t kFirstCumulOperand = 3;
// Operands of an interval_cumul node before its intervals: the range and
// the index collection.
constexpr std::uint32_t kFirstIntervalOperand = 2;

// The largest height item i of an interval cumul can take; NaN when it
// cannot be read.
double largestHeight(PNode cumul, const IntervalCumulDataSet& data, std::size_t i) {
  const auto n = static_cast<std::size_t>(data.firstGroupSize);
  if (data.values.empty()) return std::nan("");
  const double constant = data.values.size() == 1 ? data.values.front() : data.values.at(i);
  if (data.secondGroupSize == 0) return constant;
  // A height expression multiplies the constant: its bounds give the range.
  const PNode expression = cumul.operand(static_cast<std::uint32_t>(kFirstIntervalOperand + n + i));
  return std::max(constant * expression.lower(), constant * expression.upper());
}

// The least length of an interval node (0 when its domain does not say).
double shortestLength(PNode interval) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(interval.domain());
  if (domain == nullptr) return 0.0;
  const double length = domain->bounds().length.lo;
  return std::isfinite(length) ? std::max(length, 0.0) : 0.0;
}

SIntervalVar* asIntervalVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Interval ? static_cast<SIntervalVar*>(var) : nullptr;
}

}  // namespace translator_capacity

SCapacityRestriction SchedulingTranslator::capacityRestriction(PNode cumulative) {
  using namespace translator_capacity;
  SCapacityRestriction restriction;
  const auto* data = dynamic_cast<const CumulativeDataSet*>(cumulative.dataSet());
  if (cumulative.type() != kind::kFunCumulative || data == nullptr || cumulative.operandCount() <= kFirstCumulOperand) {
    restriction.refusal = "it is not a capacity constraint over intervals";
    return restriction;
  }
  // Under a disjunction or a negation the constraint may be false in a
  // schedule: a no-overlap would restrict far more than it needs to.
  if (!(cumulative.lower() >= 1.0)) {
    restriction.refusal = "it is not imposed on every schedule";
    return restriction;
  }
  const NodeKind comparison = data->secondFlag;
  if (comparison != kind::kLeq && comparison != kind::kLt) {
    restriction.refusal = "it does not bound the load from above";
    return restriction;
  }
  const double capacity = cumulative.operand(kCapacityOperand).lower();
  if (!std::isfinite(capacity) || !std::isfinite(data->value)) {
    restriction.refusal = "its capacity has no finite lower bound";
    return restriction;
  }
  const auto fits = [&](double load) { return comparison == kind::kLeq ? load <= capacity : load < capacity; };

  // An interval read by several cumuls (or twice by one) loads the
  // resource with the sum of its heights.
  std::vector<PNode> order;
  std::unordered_map<std::uint32_t, double> heights;
  for (std::uint32_t k = kFirstCumulOperand; k < cumulative.operandCount(); ++k) {
    const PNode cumul = cumulative.operand(k);
    const auto* items = dynamic_cast<const IntervalCumulDataSet*>(cumul.dataSet());
    if (cumul.type() != kind::kIntervalCumul || items == nullptr || items->firstGroupSize < 0 ||
        items->secondGroupSize < 0) {
      restriction.refusal = "its load is not made of intervals alone";
      return restriction;
    }
    const auto n = static_cast<std::size_t>(items->firstGroupSize);
    const auto m = static_cast<std::size_t>(items->secondGroupSize);
    if (cumul.operandCount() != kFirstIntervalOperand + n + m || (m != 0 && m != n) ||
        (items->values.size() != 1 && items->values.size() != n)) {
      restriction.refusal = "its load is not made of intervals alone";
      return restriction;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double height = largestHeight(cumul, *items, i);
      if (std::isnan(height)) {
        restriction.refusal = "the heights of its intervals have no finite bound";
        return restriction;
      }
      const PNode interval = cumul.operand(static_cast<std::uint32_t>(kFirstIntervalOperand + i));
      const auto [it, added] = heights.emplace(interval.index, height);
      if (added) {
        order.push_back(interval);
      } else {
        it->second += height;
      }
    }
  }
  struct Item {
    PNode interval;
    double height;
    double length;
  };
  std::vector<Item> items;
  for (const PNode interval : order) {
    const double height = heights.at(interval.index);
    if (!(height > 0.0)) continue;
    if (std::isinf(height) || !fits(data->value + height)) {
      restriction.oversized.push_back(interval);
      continue;
    }
    items.push_back({interval, height, shortestLength(interval)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.height > b.height; });
  // Every lane's share is at least the height of any later interval, so an
  // interval that opens no lane fits every lane.
  double shares = 0.0;
  std::vector<double> work;
  for (const Item& item : items) {
    if (fits(data->value + shares + item.height)) {
      shares += item.height;
      restriction.lanes.push_back({item.interval});
      work.push_back(item.length);
      continue;
    }
    const auto lane = static_cast<std::size_t>(std::min_element(work.begin(), work.end()) - work.begin());
    restriction.lanes[lane].push_back(item.interval);
    work[lane] += item.length;
  }
  return restriction;
}

std::int32_t SchedulingTranslator::restrictLiftedCapacities() {
  using namespace translator_capacity;
  std::int32_t posted = 0;
  std::vector<std::uint32_t> seen;
  for (const PNode cumulative : liftedCapacities) {
    if (std::find(seen.begin(), seen.end(), cumulative.index) != seen.end()) continue;
    seen.push_back(cumulative.index);
    const SCapacityRestriction restriction = capacityRestriction(cumulative);
    std::string refusal = restriction.refusal;
    std::vector<std::vector<SIntervalVar*>> lanes;
    std::size_t intervals = 0;
    for (const std::vector<PNode>& lane : restriction.lanes) {
      if (!refusal.empty() || lane.size() < 2) continue;
      std::vector<SIntervalVar*>& vars = lanes.emplace_back();
      for (const PNode interval : lane) {
        const std::pair<SObject*, bool> translated = translateNode(interval);
        SIntervalVar* var = translated.second ? asIntervalVar(translated.first) : nullptr;
        if (var == nullptr) {
          refusal = "one of its intervals has no engine interval";
          break;
        }
        vars.push_back(var);
      }
      intervals += vars.size();
    }
    // With at most one interval per lane the capacity holds in every
    // schedule of the relaxation already.
    if (refusal.empty() && lanes.empty()) refusal = "no two of its intervals can load it beyond its capacity";
    if (refusal.empty()) {
      try {
        // Without all its lanes the capacity is not held: a refused lane
        // leaves the constraint counted as not restricted.
        for (const std::vector<SIntervalVar*>& vars : lanes) model().postDisjoint(vars, nullptr, nullptr, nullptr);
        ++posted;
      } catch (const SError& error) {
        refusal = std::string("the engine refused a no-overlap: ") + error.what();
      }
    }
    if (std::ostream* os = trace(TraceChannel::Scheduling, 1)) {
      if (refusal.empty()) {
        *os << "Restriction: " << cumulative.toString() << " held by " << lanes.size()
            << " no-overlaps over " << intervals << " of its intervals, in " << restriction.lanes.size()
            << " lanes" << std::endl;
      } else {
        *os << "Restriction: " << cumulative.toString() << " is left out as in the relaxation, since " << refusal
            << std::endl;
      }
      for (const PNode interval : restriction.oversized) {
        *os << "Restriction: " << interval.toString()
            << " is left out of the no-overlaps: its height alone passes the capacity, so it cannot run within the "
               "constraint's range"
            << std::endl;
      }
    }
  }
  return posted;
}

}  // namespace vorlan
