/*
 * Computes both level orders with a queue that releases a node once its counter of unprocessed
 * slots reaches zero, so the graph must be acyclic: a node on a cycle would never be released.
 * PDagLevels climbs from operands to parents in computeLevels, whose levels_ and levelCount_
 * buildLevelIndex then sorts into order_ and offsets_. PDagObjectiveLevels descends from parents
 * to operands inside its constructor, where compute asks levelOf for each node leaving the queue.
 */
#include "presolve/graph/PDagLevels.h"

#include <algorithm>
#include <deque>

#include "presolve/graph/PDag.h"

namespace vorlan {

void PDagLevels::computeLevels() {
  PDag& dag = *dag_;
  const std::uint32_t n = dag.nodeCount();
  levels_.assign(n, 0);
  std::vector<std::uint32_t> pending(n);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Counts slots, not distinct operands: a node holding one operand twice waits for two
    // decrements, and gets them because parent lists carry one entry per slot.
    pending[i] = dag.operands(i).size();
    if (pending[i] == 0) queue.push_back(i);
  }
  std::uint32_t highest = 0;
  while (!queue.empty()) {
    const std::uint32_t node = queue.front();
    queue.pop_front();
    highest = std::max(highest, levels_[node]);
    for (const std::uint32_t p : dag.parents(node)) {
      levels_[p] = std::max(levels_[p], levels_[node] + 1);
      if (--pending[p] == 0) queue.push_back(p);
    }
  }
  levelCount_ = n == 0 ? 0 : std::uint64_t{highest} + 1;
}

void PDagLevels::buildLevelIndex() {
  offsets_.assign(levelCount_ + 1, 0);
  // Example: levels {0, 1, 0} count to offsets {0, 2, 1}, sum up to {0, 2, 3} and give the order
  // {0, 2, 1}.
  for (const std::uint32_t l : levels_) ++offsets_[l + 1];
  for (std::uint64_t k = 0; k < levelCount_; ++k) offsets_[k + 1] += offsets_[k];
  order_.assign(levels_.size(), 0);
  std::vector<std::uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (std::uint32_t i = 0; i < levels_.size(); ++i) order_[next[levels_[i]]++] = i;
}

PDagObjectiveLevels::PDagObjectiveLevels(PDag& dag)
    : dag_(&dag), levelCount_(dag.objectives().size() + 1), objectiveCount_(dag.objectives().size()) {
  compute();
}

std::uint32_t PDagObjectiveLevels::levelOf(std::uint32_t d) {
  PDag& dag = *dag_;
  if (dag.testFlag(d, PNodeFlag::Constraint) || dag.testFlag(d, PNodeFlag::Failable) ||
      dag.restrictionMarks(d) != 0 || dag.keepMarks(d) != 0) {
    return 0;
  }
  // A node that is no objective itself starts at the last level; the minimum over its parents then
  // brings one shared by objectives 0 and 1 to level 1.
  std::uint32_t level = objectivePosition_[d] != kNoNode ? objectivePosition_[d] + 1
                                                          : static_cast<std::uint32_t>(objectiveCount_);
  for (const std::uint32_t p : dag.parents(d)) level = std::min(level, levels_[p]);
  return level;
}

void PDagObjectiveLevels::compute() {
  PDag& dag = *dag_;
  const std::uint32_t n = dag.nodeCount();
  objectivePosition_.assign(n, kNoNode);
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  for (std::uint32_t k = 0; k < objectives.size(); ++k) {
    if (objectivePosition_[objectives[k]] == kNoNode) objectivePosition_[objectives[k]] = k;
  }
  levels_.assign(n, 0);
  std::vector<std::uint64_t> pending(n);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < n; ++i) {
    pending[i] = dag.parentCount(i);
    if (pending[i] == 0) queue.push_back(i);
  }
  std::vector<std::vector<std::uint32_t>> buckets(levelCount_);
  while (!queue.empty()) {
    const std::uint32_t d = queue.front();
    queue.pop_front();
    levels_[d] = levelOf(d);
    buckets[levels_[d]].push_back(d);
    for (const std::uint32_t w : dag.operands(d)) {
      if (--pending[w] == 0) queue.push_back(w);
    }
  }
  order_.clear();
  order_.reserve(n);
  offsets_.assign(levelCount_ + 1, 0);
  // No operand has a higher level than its parents and buckets keep queue order, so order_ lists
  // parents before their operands throughout.
  for (std::uint64_t k = levelCount_; k-- > 0;) {
    order_.insert(order_.end(), buckets[k].begin(), buckets[k].end());
    offsets_[k] = static_cast<std::uint32_t>(order_.size());
  }
  // Only levelOf reads these positions, so it cannot be called after this point.
  objectivePosition_.clear();
  objectivePosition_.shrink_to_fit();
}

}  // namespace vorlan
