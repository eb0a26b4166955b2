// What one task family needs, gathered while the chain rules are scanned.
//
// Every chain rule a family pattern accepts is read into a ChainTaskShape
// (its tasks in chain order, its list decision, separation and durations).
// The first rule over a task list creates a factory; each further rule over
// the same tasks in the same order becomes one more resource of it. Once
// the scan is over every factory builds its family.
//
// Durations of fixed-duration factories are stored per resource only once
// two resources differ: a single stored vector means the same durations on
// every resource, and a family whose resources differ has one vector per
// resource.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class RulesNetworkFixedFields;
class TaskFamily;

// One accepted chain rule, as a resource of a family.
struct ChainTaskShape {
  // The task decisions (start nodes, or interval nodes) by task index.
  std::vector<NodeIndex> tasks;
  NodeIndex listNode = 0;
  // The rule's constant negated.
  double offset = 0;
  // The rule's transition matrix in the rules network's store; -1: none.
  std::int32_t transition = -1;
  // Fixed durations, one per task; empty for variable durations.
  std::vector<double> durations;
  // Duration decisions, one per task, of variable-duration integer tasks.
  std::vector<NodeIndex> durationNodes;
};

class TaskFamilyFactory {
public:
  virtual ~TaskFamilyFactory();
  TaskFamilyFactory(const TaskFamilyFactory&) = delete;
  TaskFamilyFactory& operator=(const TaskFamilyFactory&) = delete;

  // Takes `shape` as a further resource when it fits this factory (same
  // tasks in the same order, and whatever the concrete factory adds);
  // false, changing nothing, otherwise.
  virtual bool merge(const ChainTaskShape& shape) = 0;
  // The family: its codes, one view per task, one resource per list and
  // its movable tasks. The matrices are looked up in `rules`, which must
  // outlive the family.
  virtual std::unique_ptr<TaskFamily> build(const RulesNetworkFixedFields& rules) const = 0;

  const std::vector<NodeIndex>& tasks() const noexcept { return tasks_; }
  const std::vector<NodeIndex>& resourceLists() const noexcept { return resourceLists_; }
  const std::vector<double>& offsets() const noexcept { return offsets_; }
  const std::vector<std::int32_t>& transitions() const noexcept { return transitions_; }
  // Empty, one vector for every resource, or one vector per resource.
  const std::vector<std::vector<double>>& durations() const noexcept { return durations_; }

protected:
  explicit TaskFamilyFactory(std::vector<NodeIndex> tasks) : tasks_(std::move(tasks)) {}

  // Adds the resource of `shape` with its fixed durations; a list already
  // held is ignored.
  void addResourceWithDurations(const ChainTaskShape& shape);
  // Adds the resource alone, without the duplicate test.
  void addResource(const ChainTaskShape& shape);
  // Fills the family's resources from the stored lists, offsets and
  // matrices.
  void addResourcesTo(TaskFamily& family, const RulesNetworkFixedFields& rules) const;
  // Element i of every stored duration vector.
  std::vector<double> durationsOfTask(std::size_t task) const;

private:
  std::vector<NodeIndex> tasks_;
  std::vector<NodeIndex> resourceLists_;
  std::vector<double> offsets_;
  std::vector<std::int32_t> transitions_;
  std::vector<std::vector<double>> durations_;
};

// Integer start decisions with constant durations (Duration = double) or
// with integer duration decisions (Duration = NodeIndex).
template <class Duration>
class TaskFamilyFactoryInteger;

template <>
class TaskFamilyFactoryInteger<double> final : public TaskFamilyFactory {
public:
  // `shape` is the first resource; it holds one duration per task.
  explicit TaskFamilyFactoryInteger(const ChainTaskShape& shape);
  // Same tasks and one duration per task.
  bool merge(const ChainTaskShape& shape) override;
  // Fixed durations, TaskFixedTimeInteger views.
  std::unique_ptr<TaskFamily> build(const RulesNetworkFixedFields& rules) const override;
};

template <>
class TaskFamilyFactoryInteger<NodeIndex> final : public TaskFamilyFactory {
public:
  // `shape` is the first resource; it holds one duration node per task.
  explicit TaskFamilyFactoryInteger(const ChainTaskShape& shape);
  // Same tasks and the same duration nodes.
  bool merge(const ChainTaskShape& shape) override;
  // Variable durations, TaskVariableTimeInteger views.
  std::unique_ptr<TaskFamily> build(const RulesNetworkFixedFields& rules) const override;

  const std::vector<NodeIndex>& durationNodes() const noexcept { return durationNodes_; }

private:
  std::vector<NodeIndex> durationNodes_;
};

}  // namespace vorlan
