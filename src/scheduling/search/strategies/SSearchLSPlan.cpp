#include "scheduling/search/strategies/SSearchLSPlan.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan::scheduling {

namespace {

constexpr double kPlanNoKey = std::numeric_limits<double>::infinity();

// The key of one decision read from a stored solution.
double planSolutionKey(const SDec& d, const SSolution& s) {
  if (d.isInterval()) {
    const SIntervalVar* a = d.intervalVar();
    if (a == nullptr || a->intervalIndex >= s.intervals.size()) return kPlanNoKey;
    const SIntervalDomain& e = s.intervals[a->intervalIndex];
    if (e.absent != 0) return kPlanNoKey;
    return static_cast<double>(d.isEnd() ? e.endMin : e.startMin);
  }
  if (d.isInteger()) {
    const SIntegerVar* v = d.integerVar();
    if (v == nullptr || v->precNetNode() == nullptr || v->kind() != SIntegerKind::Range) return kPlanNoKey;
    const auto* r = static_cast<const SIntegerRangeVar*>(v);
    if (r->integerIndex >= s.integers.size()) return kPlanNoKey;
    const SSolution::IntegerEntry& e = s.integers[r->integerIndex];
    if (e.absent != 0) return kPlanNoKey;
    return static_cast<double>(e.min);
  }
  return kPlanNoKey;
}

// The key of one decision read from the model's current domains.
double planBoundsKey(const SDec& d) {
  if (d.isInterval()) {
    const SIntervalVar* a = d.intervalVar();
    if (a == nullptr || a->isAbsent()) return kPlanNoKey;
    return static_cast<double>(d.isEnd() ? a->domain.endMin : a->domain.startMin);
  }
  if (d.isInteger()) {
    const SIntegerVar* v = d.integerVar();
    if (v == nullptr || v->precNetNode() == nullptr || v->isAbsent()) return kPlanNoKey;
    return static_cast<double>(v->getMin());
  }
  return kPlanNoKey;
}

}  // namespace

void SSearchLS::Plan::build(const SDecGraph& graph) {
  const auto n = static_cast<std::uint32_t>(graph.nodes.size());
  positionCount = n;
  planEntries.clear();
  planEntries.resize(n);
  positionOfNode.assign(n, 0);
  multiDecisionNodes.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    SDecNode* node = graph.nodes[i].get();
    planEntries[i].node = node;
    planEntries[i].decisions = node->decisions;
    positionOfNode[i] = i;
    if (node->decisions.size() >= 2) multiDecisionNodes.push_back(i);
  }
  spareEntries.clear();
  spareEntries.resize(n);
  const std::uint32_t movable = n == 0 ? 0 : n - 1;
  sortKeys.assign(movable, {0, 0.0});
  waitingCounts.assign(movable, 0);
  if (n > 0) {
    spareEntries[n - 1].node = planEntries[n - 1].node;
    spareEntries[n - 1].decisions = planEntries[n - 1].decisions;
  }
}

void SSearchLS::Plan::swapPositions(std::uint32_t a, std::uint32_t b) {
  if (a == b) return;
  std::swap(planEntries[a], planEntries[b]);
  positionOfNode[planEntries[a].node->index] = a;
  positionOfNode[planEntries[b].node->index] = b;
}

void SSearchLS::Plan::movePosition(std::uint32_t from, std::uint32_t to) {
  if (from > to) {
    for (std::uint32_t i = from; i > to; --i) swapPositions(i - 1, i);
  } else {
    for (std::uint32_t i = from; i < to; ++i) swapPositions(i, i + 1);
  }
}

void SSearchLS::Plan::repairOrder() {
  if (positionCount < 2) return;
  const std::uint32_t movable = positionCount - 1;
  if (waitingCounts.size() < movable) waitingCounts.resize(movable);
  if (spareEntries.size() < positionCount) spareEntries.resize(positionCount);
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
  for (std::uint32_t p = 0; p < movable; ++p) {
    const SDecNode* node = planEntries[p].node;
    waitingCounts[node->index] = static_cast<std::uint32_t>(node->predecessors.size());
    if (waitingCounts[node->index] == 0) ready.push(p);
  }
  std::vector<std::uint8_t> emitted(movable, 0);
  std::uint32_t out = 0;
  while (!ready.empty()) {
    const std::uint32_t p = ready.top();
    ready.pop();
    SDecNode* node = planEntries[p].node;
    for (const SDecNode* succ : node->successors) {
      if (succ->index >= movable) continue;
      if (--waitingCounts[succ->index] == 0) ready.push(positionOfNode[succ->index]);
    }
    emitted[p] = 1;
    spareEntries[out] = std::move(planEntries[p]);
    ++out;
  }
  // Positions caught in a cycle of precedences never become ready: they
  // follow in their old order, so the plan stays a permutation.
  for (std::uint32_t p = 0; p < movable; ++p) {
    if (emitted[p] == 0) {
      spareEntries[out] = std::move(planEntries[p]);
      ++out;
    }
  }
  for (std::uint32_t q = 0; q < movable; ++q) positionOfNode[spareEntries[q].node->index] = q;
  std::swap(planEntries, spareEntries);
}

namespace {

template <class KeyOf>
void planSortFirst(SSearchLS::Plan& plan, std::uint32_t count, KeyOf keyOf) {
  if (plan.positionCount < 2) return;
  const std::uint32_t movable = plan.positionCount - 1;
  count = std::min(count, movable);
  if (plan.sortKeys.size() < movable) plan.sortKeys.resize(movable);
  if (plan.spareEntries.size() < plan.positionCount) plan.spareEntries.resize(plan.positionCount);
  std::vector<std::pair<SDec*, double>> keyed;
  for (std::uint32_t i = 0; i < count; ++i) {
    SSearchLS::PlanEntry& entry = plan.planEntries[i];
    keyed.clear();
    for (SDec* d : entry.decisions) keyed.emplace_back(d, keyOf(*d));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    double best = kPlanNoKey;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
      entry.decisions[k] = keyed[k].first;
      best = std::min(best, keyed[k].second);
    }
    plan.sortKeys[i] = {i, best};
  }
  std::stable_sort(plan.sortKeys.begin(), plan.sortKeys.begin() + count,
                   [](const auto& x, const auto& y) { return x.second < y.second; });
  for (std::uint32_t i = 0; i < count; ++i) {
    SSearchLS::PlanEntry& entry = plan.planEntries[plan.sortKeys[i].first];
    plan.positionOfNode[entry.node->index] = i;
    plan.spareEntries[i] = std::move(entry);
  }
  for (std::uint32_t j = count; j < movable; ++j) plan.spareEntries[j] = std::move(plan.planEntries[j]);
  std::swap(plan.planEntries, plan.spareEntries);
  plan.repairOrder();
}

}  // namespace

void SSearchLS::Plan::sortBySolution(const SSolution& solution, std::uint32_t count) {
  planSortFirst(*this, count, [&solution](const SDec& d) { return planSolutionKey(d, solution); });
}

void SSearchLS::Plan::sortByBounds(const SModel& /*model*/, std::uint32_t count) {
  planSortFirst(*this, count, [](const SDec& d) { return planBoundsKey(d); });
}

}  // namespace vorlan::scheduling
