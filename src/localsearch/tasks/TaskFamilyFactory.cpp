/*
 * Collects the chain rules over one task list into parallel per-resource vectors, then turns them
 * into a TaskFamily. A factory starts from its first shape; merge then either refuses a shape
 * before touching anything or takes it as a resource. build adds one view per task first, then the
 * resources, then collects the movable tasks. The two specialisations differ in what a duration
 * is: a number kept in durations_, or a decision node kept in durationNodes_.
 */
#include "localsearch/tasks/TaskFamilyFactory.h"

#include <algorithm>
#include <utility>

#include "core/ConstantMatrix.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {

TaskFamilyFactory::~TaskFamilyFactory() = default;

void TaskFamilyFactory::addResourceWithDurations(const ChainTaskShape& shape) {
  if (std::find(resourceLists_.begin(), resourceLists_.end(), shape.listNode) != resourceLists_.end()) return;
  // Counted before addResource appends, so it is the number of resources the shared vector has
  // stood for. With three resources sharing durations D, a fourth with E fills durations_ up to D,
  // D, D and then appends E.
  const std::size_t earlier = resourceLists_.size();
  addResource(shape);
  if (durations_.empty()) {
    durations_.push_back(shape.durations);
  } else if (durations_.size() > 1 || durations_.front() != shape.durations) {
    // One vector per resource from now on: the shared vector stands for
    // every earlier resource.
    while (durations_.size() < earlier) durations_.push_back(durations_.front());
    durations_.push_back(shape.durations);
  }
}

void TaskFamilyFactory::addResource(const ChainTaskShape& shape) {
  resourceLists_.push_back(shape.listNode);
  offsets_.push_back(shape.offset);
  transitions_.push_back(shape.transition);
}

void TaskFamilyFactory::addResourcesTo(TaskFamily& family, const RulesNetworkFixedFields& rules) const {
  // Index r reads the three vectors in step, which holds because addResource appends to all of
  // them together.
  for (std::size_t r = 0; r < resourceLists_.size(); ++r) {
    const ConstantMatrix* matrix = transitions_[r] < 0 ? nullptr : &rules.matrices().matrix(transitions_[r]);
    family.addResource(resourceLists_[r], offsets_[r], matrix);
  }
}

// The result has one value when the durations are shared, otherwise one per resource in resource
// order. `task` is not range checked here.
std::vector<double> TaskFamilyFactory::durationsOfTask(std::size_t task) const {
  std::vector<double> values;
  values.reserve(durations_.size());
  for (const auto& perTask : durations_) values.push_back(perTask[task]);
  return values;
}

namespace {

std::int32_t resourceKindOf(std::size_t nbResources) {
  return nbResources == 1 ? kOneResource : kSeveralResources;
}

}  // namespace

TaskFamilyFactoryInteger<double>::TaskFamilyFactoryInteger(const ChainTaskShape& shape) : TaskFamilyFactory(shape.tasks) {
  addResourceWithDurations(shape);
}

bool TaskFamilyFactoryInteger<double>::merge(const ChainTaskShape& shape) {
  // The size test is what lets durationsOfTask index every merged vector by task. A shape whose
  // list is already held still answers true, although nothing is added.
  if (shape.tasks != tasks() || shape.durations.size() != tasks().size()) return false;
  addResourceWithDurations(shape);
  return true;
}

std::unique_ptr<TaskFamily> TaskFamilyFactoryInteger<double>::build(const RulesNetworkFixedFields& rules) const {
  auto family = std::make_unique<TaskFamily>(kFixedDurations, resourceKindOf(resourceLists().size()), kSequenceChain);
  for (std::size_t i = 0; i < tasks().size(); ++i) {
    const NodeIndex start = tasks()[i];
    family->addTask(
        std::make_unique<TaskFixedTimeInteger>(static_cast<std::uint32_t>(i), *family, durationsOfTask(i), start),
        std::span<const NodeIndex>(&start, 1));
  }
  addResourcesTo(*family, rules);
  family->collectMovableTasks(rules.kernel());
  return family;
}

TaskFamilyFactoryInteger<NodeIndex>::TaskFamilyFactoryInteger(const ChainTaskShape& shape)
    : TaskFamilyFactory(shape.tasks), durationNodes_(shape.durationNodes) {
  addResource(shape);
}

bool TaskFamilyFactoryInteger<NodeIndex>::merge(const ChainTaskShape& shape) {
  // Durations are compared as nodes, so durations_ stays empty in this factory.
  if (shape.tasks != tasks() || shape.durationNodes != durationNodes_) return false;
  addResource(shape);
  return true;
}

std::unique_ptr<TaskFamily> TaskFamilyFactoryInteger<NodeIndex>::build(const RulesNetworkFixedFields& rules) const {
  auto family =
      std::make_unique<TaskFamily>(kVariableDurations, resourceKindOf(resourceLists().size()), kSequenceChain);
  for (std::size_t i = 0; i < tasks().size(); ++i) {
    const NodeIndex nodes[2] = {tasks()[i], durationNodes_[i]};
    family->addTask(
        std::make_unique<TaskVariableTimeInteger>(static_cast<std::uint32_t>(i), *family, nodes[0], nodes[1]), nodes);
  }
  addResourcesTo(*family, rules);
  family->collectMovableTasks(rules.kernel());
  return family;
}

}  // namespace vorlan
