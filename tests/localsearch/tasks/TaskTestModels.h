// What the task tests build the same way: the chain rule that makes a list
// decision a resource, the family detection under a captured trace, and the
// stack of parts a task move structure stands on over a kernel model (rules
// network, scheduling fields, Dag, generator, targeting, value tables, list
// helper).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "model/NodeKinds.h"

namespace vorlan::task_test_models {

// A kernel model writer for task models: it keeps the start, duration and
// list nodes the derived model writes, states the chain rule of a
// resource, and finishes the kernel with an objective decision.
class TaskModelWriter : public testing_kernel_model::KernelModelWriter {
public:
  std::vector<NodeIndex> starts;
  std::vector<NodeIndex> durations;
  std::vector<NodeIndex> lists;
  std::unique_ptr<KernelDag> kernel;

protected:
  // The kept constraint s[L[i]] + d[L[i]] + separation <= s[L[i + 1]] for
  // every i of [0, n - 1] over the list L of n tasks, `starts` and
  // `durations` being array nodes (written by the caller first, so that
  // the node order stays the caller's).
  void chainRule(NodeIndex list, NodeIndex starts, NodeIndex durations, std::uint32_t n, double separation) {
    const NodeIndex i = funArg();
    const NodeIndex li = at({list, i});
    const NodeIndex lnext = at({list, sum({i}, 1)});
    const NodeIndex body = add(kind::kLeq, kBool,
                               {sum({at({starts, li}), at({durations, li})}, separation), at({starts, lnext})}, {},
                               0, 0, 1);
    const NodeIndex range = add(kind::kRange, kInt, {integerConstant(0), integerConstant(n - 1)});
    const NodeIndex function = add(kind::kFunction, kBool, {i, body});
    const NodeIndex node = add(kind::kFunAnd, kBool, {range, function}, {}, 0, 1, 1);
    b_.constraints.push_back(node);
    b_.keepMarks.resize(b_.kinds.size());
    b_.keepMarks[node] = 1;
  }
  NodeIndex integerConstant(double x) { return add(kind::kConstant, kInt, {}, {}, x, x, x); }
  // An integer objective decision of [0, 100], minimised; the kernel is
  // then finished into `kernel`.
  void finishWithObjective() {
    b_.objectives = {add(kind::kInteger, kInt, {}, {}, 0, 0, 100)};
    b_.objectiveDirections = {0};
    kernel = finish();
  }
};

// Keeps what a trace channel writes.
class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

// The rules of a kernel and the families detected among them, built under
// an "ls" channel of the given verbosity; `handler` holds what it wrote.
struct Detection {
  Detection(const KernelDag& kernel, std::int32_t verbosity)
      : parameters(testing_rules::defaultParameters()), rules(kernel, parameters, DetectedRules{}) {
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext installed(&context);
    fields = std::make_unique<SchedulingFixedFields>(kernel, rules);
  }

  RulesNetworkParameters parameters;
  RulesNetworkFixedFields rules;
  TextHandler handler;
  std::unique_ptr<SchedulingFixedFields> fields;
};

// The parts a task move structure stands on, over a kernel that must
// outlive them; no family is added (the detection or the owner adds them
// to `fields`). `listCapacity` is the list helper's largest list.
struct TaskMoveStack {
  TaskMoveStack(const KernelDag& kernelDag, std::uint32_t seed, std::uint32_t listCapacity = 64)
      : kernel(kernelDag),
        parameters(testing_rules::defaultParameters()),
        rules(kernel, parameters, DetectedRules{}),
        fields(kernel, rules),
        dag(kernel, nullptr, DagSettings{}),
        random(seed),
        targeting(dag, random),
        tables(kernel, {}, {}),
        picker(dag, random, tables),
        helper(dag, picker, random, tables, tables, listCapacity),
        structure(fields, dag, random, targeting, helper, tables) {}
  TaskMoveStack(const TaskMoveStack&) = delete;
  TaskMoveStack& operator=(const TaskMoveStack&) = delete;

  const KernelDag& kernel;
  RulesNetworkParameters parameters;
  RulesNetworkFixedFields rules;
  SchedulingFixedFields fields;
  Dag dag;
  RandomGenerator random;
  TargetingManager targeting;
  CollectionVarFixedFields tables;
  ListPositionPicker picker;
  ListInsertionHelper helper;
  TaskMoveStructure structure;
};

}  // namespace vorlan::task_test_models
