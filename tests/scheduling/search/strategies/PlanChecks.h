// Checks of a local-search plan shared by the plan and move-search tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"

namespace vorlan::scheduling::plan_checks {

// The plan's nodes in plan order.
inline std::vector<std::uint32_t> nodeOrder(const SSearchLS::Plan& plan) {
  std::vector<std::uint32_t> out;
  for (const SSearchLS::PlanEntry& e : plan.planEntries) out.push_back(e.node->index);
  return out;
}

// Empty when the plan is a permutation with consistent positions, every
// entry holds its node's decisions, and the final node is last in both
// buffers; else what is wrong.
inline std::string planFault(const SSearchLS::Plan& plan) {
  const std::uint32_t n = plan.positionCount;
  if (plan.planEntries.size() != n) return "entry count";
  std::vector<int> seen(n, 0);
  for (std::uint32_t p = 0; p < n; ++p) {
    const SDecNode* node = plan.planEntries[p].node;
    if (node == nullptr || node->index >= n) return "bad node at " + std::to_string(p);
    if (seen[node->index]++ != 0) return "node twice";
    if (plan.positionOfNode[node->index] != p) return "positionOfNode of n" + std::to_string(node->index);
    if (node->decisions.size() != plan.planEntries[p].decisions.size()) return "decision count";
    for (SDec* d : plan.planEntries[p].decisions) {
      if (d->node != node) return "foreign decision";
    }
  }
  if (n > 0 && plan.planEntries[n - 1].node->index != n - 1) return "final node not last";
  if (n > 0 && plan.spareEntries.size() == n && plan.spareEntries[n - 1].node != plan.planEntries[n - 1].node) {
    return "spare final node";
  }
  return "";
}

}  // namespace vorlan::scheduling::plan_checks
