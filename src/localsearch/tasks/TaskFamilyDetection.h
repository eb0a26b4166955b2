// The scheduling view of a model for the task moves: the task families the
// chain rules of the rules network reveal, indexed by shape and by
// decision.
//
// A chain rule over a list decision whose terms read, for consecutive
// positions, start[L[i]] + duration[L[i]] + separation <= start[L[i + 1]]
// describes tasks sequenced on one resource. The detection tries a fixed
// list of family patterns on every rule, in priority order; the first that
// accepts a rule either adds it as one more resource to a factory over the
// same tasks in the same order, or starts a new factory. Every factory then
// builds one family. Detection is one pass over the rules and never fails:
// a rule no pattern accepts is ignored.
//
// The first two patterns read the batch chains over interval decisions
// (each consecutive pair apart by the setup, or run as one batch with the
// same placement): every length pinned gives a fixed-duration batch
// family, every length free and bound by no length rule a variable-duration
// one; either has chain kind kBatchChain. The next read the integer
// chains: a leq chain with constant durations (fixed-duration families)
// and a ter chain whose third term is a duration decision
// (variable-duration families). Sequence chains over interval decisions
// (A[L[i]] before A[L[i + 1]], or end plus a separation at most the next
// start, over the whole list) are read from the model's constraints and
// count under the fixed-duration pattern when every interval's length is
// pinned, under the variable-duration one otherwise.
//
// The batch families come from the rules network's at-factories
// (BatchFamily.h): every factory is offered to the batch patterns, and each
// description they gather becomes one batch family.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/TaskFamily.h"

namespace vorlan {

class RandomGenerator;
class Rule;
class RulesNetworkFixedFields;

// Whether the tasks of `family` may stay out of every resource, read on the
// list of its first resource: not when a single list must hold every task
// (a count of the list forced to its domain size), nor when several lists
// are a collection family under a partition or a cover whose lower bound
// is 1.
bool allowsUnassignedTasks(const KernelDag& kernel, const TaskFamily& family);

class SchedulingFixedFields {
public:
  // Names of the family patterns, in priority order.
  static constexpr std::string_view kFixedDurationBatchFamily = "fixed_duration_batch_family";
  static constexpr std::string_view kVariableDurationBatchFamily = "variable_duration_batch_family";
  static constexpr std::string_view kFixedDurationTaskFamily = "fixed_duration_task_family";
  static constexpr std::string_view kVariableDurationTaskFamily = "variable_duration_task_family";

  // How many factories one pattern started.
  struct PatternCount {
    std::string_view name;
    std::int32_t count = 0;
  };

  // Detects the families among the rules of `rules` (built over `kernel`)
  // and the interval chains among the constraints of `kernel`,
  // and writes the report to the "ls" trace channel at verbosity 2. Both
  // must outlive the fixed fields.
  SchedulingFixedFields(const KernelDag& kernel, const RulesNetworkFixedFields& rules);
  ~SchedulingFixedFields();
  SchedulingFixedFields(const SchedulingFixedFields&) = delete;
  SchedulingFixedFields& operator=(const SchedulingFixedFields&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  // In build order: pattern by pattern, factory by factory.
  const std::vector<std::unique_ptr<TaskFamily>>& families() const noexcept { return families_; }
  // The families of a shape index (taskShapeIndex, 0 codes meaning any).
  const std::vector<const TaskFamily*>& familiesOfShape(std::size_t shapeIndex) const noexcept {
    return familiesByShape_[shapeIndex];
  }
  // Whether some family uses `node` (a task decision or a list decision).
  bool containsNode(NodeIndex node) const noexcept { return familiesByNode_.contains(node); }
  // The families using `node`, in build order. Throws std::out_of_range
  // when none does: test containsNode first.
  const std::vector<const TaskFamily*>& familiesOf(NodeIndex node) const { return familiesByNode_.at(node); }
  // The patterns with the number of factories each started.
  const std::vector<PatternCount>& patternCounts() const noexcept { return patternCounts_; }
  // In build order.
  const std::vector<std::unique_ptr<BatchFamily>>& batchFamilies() const noexcept { return batchFamilies_; }
  std::size_t nbBatchFamilies() const noexcept { return batchFamilies_.size(); }
  // The batch families of kind kBatchLength, kBatchMaxRelease or kBatchAll.
  const std::vector<const BatchFamily*>& batchFamiliesOfKind(std::int32_t kind) const noexcept {
    return batchFamiliesByKind_[static_cast<std::size_t>(kind)];
  }
  // A batch whose set decision is `set`: one of the batch families holding
  // that set, drawn uniformly (no draw when one holds it), and its first
  // member over the set. Null when no batch family holds it.
  const BatchMember* randomBatchMemberOf(NodeIndex set, RandomGenerator& random) const;

  // Files a family built outside the detection, as one more family after
  // the detected ones: it is kept, indexed by its shapes and decisions, and
  // counts for allowsUnassignedTasks. The report is not rewritten.
  void addFamily(std::unique_ptr<TaskFamily> family);

  // The applicability checks of the move registry.
  bool hasTaskFamilies() const noexcept { return !familiesByShape_[0].empty(); }
  // Kind 1 asks for families of several resources; any other kind for any
  // family.
  bool hasTaskFamiliesOfResourceKind(std::int32_t kind) const noexcept;
  bool hasMultiResourceFamilies() const noexcept {
    return !familiesByShape_[taskShapeIndex(kAnyTaskShape, kSeveralResources, kAnyTaskShape)].empty();
  }
  // Some resource of some family lets consecutive tasks overlap.
  bool hasOverlappingResources() const noexcept;
  // Some family's tasks may stay out of every resource.
  bool allowsUnassignedTasks() const noexcept { return allowsUnassigned_; }

  // "[SchedulingFixedFields]", "- Nb taskFamilies detected: <n>", one
  // " * <pattern> = <count>" line per pattern that started a factory,
  // "- Nb batchFamilies detected: <n>", then one " * batch_family_<kind>
  // = <n>" line per batch kind holding families; each line ends in "\n".
  std::string report() const;
  // Writes the report to the "ls" trace channel when its verbosity is at
  // least 2; formats nothing otherwise.
  void log() const;

private:
  void detectFamilies(const RulesNetworkFixedFields& rules);
  void detectBatchFamilies(const RulesNetworkFixedFields& rules);
  void fileFamily(const TaskFamily& family);

  const KernelDag* kernel_;
  std::array<std::vector<const TaskFamily*>, kNbTaskShapes> familiesByShape_;
  std::vector<PatternCount> patternCounts_;
  std::vector<std::unique_ptr<TaskFamily>> families_;
  std::unordered_map<NodeIndex, std::vector<const TaskFamily*>> familiesByNode_;
  std::vector<std::unique_ptr<BatchFamily>> batchFamilies_;
  std::array<std::vector<const BatchFamily*>, kNbBatchKinds> batchFamiliesByKind_;
  // Per set decision of a member, the batch families holding it.
  std::unordered_map<NodeIndex, std::vector<const BatchFamily*>> batchFamiliesBySet_;
  bool allowsUnassigned_ = false;
};

}  // namespace vorlan
