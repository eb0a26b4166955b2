// Task views: how the task moves read and change one task of a scheduling
// family without knowing which decisions stand behind it.
//
// A task is either an interval decision (start, end and presence in one
// decision) or an integer start decision whose duration is a constant per
// resource or a second integer decision. The moves ask a TaskVar where the
// task starts, how long it takes on a resource, and to move it; one
// concrete class per model shape answers:
//
//   TaskFixedTimeInteger      integer start, fixed duration per resource
//   TaskFixedTimeInterval     interval decision, fixed duration per resource
//   TaskVariableTimeInteger   integer start, integer duration decision
//   TaskVariableTimeInterval  interval decision, its own length
//
// Every read goes to the tentative values of the Dag, so a view reflects
// the move in progress and caches nothing. Every setter reports a refusal
// by returning false with the decision left unchanged (the calling move
// then fails and the search rolls the Dag back); no view throws.
//
// An interval setter makes the interval present. No setter of an interval
// view writes an interval whose presence mode is "always absent": such a
// task stays absent whatever the moves ask.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class NodeIntervalStructure;
class TaskFamily;
class TaskResource;

// The abstract view. Defaults: present, not optional, setters refuse,
// remove does nothing, every resource fits.
class TaskVar {
public:
  virtual ~TaskVar();
  TaskVar(const TaskVar&) = delete;
  TaskVar& operator=(const TaskVar&) = delete;

  // Position of the task in its family's task vector.
  std::uint32_t index() const noexcept { return index_; }
  TaskFamily& family() const noexcept { return *family_; }

  virtual bool isPresent(const Dag& dag) const;
  virtual double start(const Dag& dag) const = 0;
  // Duration and end when the task runs on `resource` (a resource of the
  // owning family).
  virtual double duration(const Dag& dag, const TaskResource& resource) const = 0;
  virtual double end(const Dag& dag, const TaskResource& resource) const = 0;
  virtual double startMin(const Dag& dag) const = 0;
  virtual double minDuration(const Dag& dag, const TaskResource& resource) const = 0;
  virtual double startMax(const Dag& dag) const = 0;
  virtual double maxDuration(const Dag& dag, const TaskResource& resource) const = 0;
  // The task may be absent (an optional interval).
  virtual bool isOptional(const Dag& dag) const;
  // Moves the start to x, keeping the duration.
  virtual bool setStart(Dag& dag, double x);
  // Sets start and duration together.
  virtual bool place(Dag& dag, double start, double duration);
  // Sets the duration, keeping the start where the bounds allow.
  virtual bool setDuration(Dag& dag, double d);
  // Makes an optional task absent, start and end kept.
  virtual void remove(Dag& dag);
  // Gives the task the duration it has on `resource`, moving it as little
  // as the end bounds require.
  virtual bool fitToResource(Dag& dag, const TaskResource& resource);
  // The task can never change: its decisions are constants or their
  // bounds pin it.
  virtual bool isFixed(const KernelDag& kernel) const = 0;

  // How far the start can move right with the end staying: min(start max
  // - start, duration - min duration). Meaningful for variable durations.
  double rightShrinkRoom(const Dag& dag) const;
  // How far the start can move left with the end staying: min(max
  // duration - duration, start - start min).
  double leftGrowRoom(const Dag& dag) const;

  // The duration questions of the variable-duration views, which ignore
  // the resource; the fixed-duration views have none (0).
  virtual double variableDuration(const Dag& dag) const;
  virtual double variableMinDuration(const Dag& dag) const;
  virtual double variableMaxDuration(const Dag& dag) const;
  // Moves the end to x by changing the duration alone: the duration wanted
  // is clamped into its bounds. False on the fixed-duration views.
  virtual bool setEnd(Dag& dag, double x);

protected:
  TaskVar(std::uint32_t index, TaskFamily& family) noexcept : index_(index), family_(&family) {}

private:
  std::uint32_t index_;
  TaskFamily* family_;
};

// The fixed-duration views: one duration per resource of the family, in
// the family's resource order, or a single duration used on every
// resource. Invariant: durations_ is not empty.
class TaskFixedTime : public TaskVar {
public:
  const std::vector<double>& durations() const noexcept { return durations_; }
  // The duration on the resource of index `resourceIndex`: the element at
  // that index when several are held, else the only one.
  double durationAt(std::uint32_t resourceIndex) const noexcept {
    return durations_.size() > 1 ? durations_[resourceIndex] : durations_.front();
  }

  double duration(const Dag& dag, const TaskResource& resource) const override;
  // start + duration on the resource, whatever the decision's own length.
  double end(const Dag& dag, const TaskResource& resource) const override;
  double minDuration(const Dag& dag, const TaskResource& resource) const override;
  double maxDuration(const Dag& dag, const TaskResource& resource) const override;

protected:
  // `durations` must not be empty.
  TaskFixedTime(std::uint32_t index, TaskFamily& family, std::vector<double> durations);

private:
  std::vector<double> durations_;
};

// Integer start decision, fixed duration. Always present.
class TaskFixedTimeInteger final : public TaskFixedTime {
public:
  TaskFixedTimeInteger(std::uint32_t index, TaskFamily& family, std::vector<double> durations, NodeIndex startNode);

  NodeIndex startNode() const noexcept { return startNode_; }

  double start(const Dag& dag) const override;
  double startMin(const Dag& dag) const override;
  double startMax(const Dag& dag) const override;
  // False outside the start node's bounds; true when x is the value.
  bool setStart(Dag& dag, double x) override;
  // setStart(start): the duration is fixed.
  bool place(Dag& dag, double start, double duration) override;
  // The start node is a constant.
  bool isFixed(const KernelDag& kernel) const override;

private:
  NodeIndex startNode_;
};

// Interval decision, fixed duration per resource. The interval's own
// length may differ from the resource's duration until fitToResource.
class TaskFixedTimeInterval final : public TaskFixedTime {
public:
  TaskFixedTimeInterval(std::uint32_t index, TaskFamily& family, std::vector<double> durations,
                        NodeIndex intervalNode);

  NodeIndex intervalNode() const noexcept { return intervalNode_; }

  bool isPresent(const Dag& dag) const override;
  double start(const Dag& dag) const override;
  double startMin(const Dag& dag) const override;
  double startMax(const Dag& dag) const override;
  bool isOptional(const Dag& dag) const override;
  // place(x, end - start): the current length stays.
  bool setStart(Dag& dag, double x) override;
  // The interval [s, s + d), present. True at once when it is already that
  // interval; false for an always-absent interval, or when d, s or s + d
  // leaves the length, start or end range.
  bool place(Dag& dag, double start, double duration) override;
  void remove(Dag& dag) override;
  // The length becomes the duration on `resource`; the interval shifts by
  // the least amount that brings its end back into the end range, and the
  // move is refused when that shift takes the start out of its range.
  bool fitToResource(Dag& dag, const TaskResource& resource) override;
  // Start and end are both pinned by their ranges.
  bool isFixed(const KernelDag& kernel) const override;

private:
  NodeIndex intervalNode_;
};

// Integer start decision and integer duration decision. Always present.
class TaskVariableTimeInteger final : public TaskVar {
public:
  TaskVariableTimeInteger(std::uint32_t index, TaskFamily& family, NodeIndex startNode, NodeIndex durationNode);

  NodeIndex startNode() const noexcept { return startNode_; }
  NodeIndex durationNode() const noexcept { return durationNode_; }

  double start(const Dag& dag) const override;
  double duration(const Dag& dag, const TaskResource& resource) const override;
  // start value + duration value.
  double end(const Dag& dag, const TaskResource& resource) const override;
  double startMin(const Dag& dag) const override;
  double minDuration(const Dag& dag, const TaskResource& resource) const override;
  double startMax(const Dag& dag) const override;
  double maxDuration(const Dag& dag, const TaskResource& resource) const override;
  bool setStart(Dag& dag, double x) override;
  // setDuration(d), then setStart(s) when that succeeded.
  bool place(Dag& dag, double start, double duration) override;
  bool setDuration(Dag& dag, double d) override;
  // Both nodes are constants.
  bool isFixed(const KernelDag& kernel) const override;

  double variableDuration(const Dag& dag) const override;
  double variableMinDuration(const Dag& dag) const override;
  double variableMaxDuration(const Dag& dag) const override;
  // The duration node takes x - start clamped into its bounds; false when
  // that is its value already.
  bool setEnd(Dag& dag, double x) override;

private:
  NodeIndex startNode_;
  NodeIndex durationNode_;
};

// Interval decision whose duration is its own length (end - start).
class TaskVariableTimeInterval final : public TaskVar {
public:
  TaskVariableTimeInterval(std::uint32_t index, TaskFamily& family, NodeIndex intervalNode);

  NodeIndex intervalNode() const noexcept { return intervalNode_; }

  bool isPresent(const Dag& dag) const override;
  double start(const Dag& dag) const override;
  double duration(const Dag& dag, const TaskResource& resource) const override;
  // The tentative end.
  double end(const Dag& dag, const TaskResource& resource) const override;
  double startMin(const Dag& dag) const override;
  double minDuration(const Dag& dag, const TaskResource& resource) const override;
  double startMax(const Dag& dag) const override;
  double maxDuration(const Dag& dag, const TaskResource& resource) const override;
  bool isOptional(const Dag& dag) const override;
  // Moves the interval to start at x, its length kept.
  bool setStart(Dag& dag, double x) override;
  // As the fixed-duration interval view.
  bool place(Dag& dag, double start, double duration) override;
  // Keeps the start unless the new end would pass the end maximum, in
  // which case the start moves left just enough.
  bool setDuration(Dag& dag, double d) override;
  void remove(Dag& dag) override;
  bool isFixed(const KernelDag& kernel) const override;

  double variableDuration(const Dag& dag) const override;
  double variableMinDuration(const Dag& dag) const override;
  double variableMaxDuration(const Dag& dag) const override;
  // The end moves to start + (x - start clamped into the length range),
  // within the end range; false when nothing changes.
  bool setEnd(Dag& dag, double x) override;

private:
  NodeIndex intervalNode_;
};

}  // namespace vorlan
