// A soundness oracle for the task moves: random task-family models, and a
// loop that applies random task moves to them, commits or rolls back each
// attempt, and checks after every step what no task move may break.
//
// A model is one family of tasks on 1 to 4 resources, each resource a
// list decision over the tasks: integer starts under the chain rules
// s[L[i]] + d[L[i]] + separation <= s[L[i + 1]], durations constant per
// resource or one integer decision per task; or interval decisions
// (always present, optional or always absent, with start, end and length
// ranges) in a family built by hand, of fixed durations per resource or of
// their own lengths. Separations may be negative (tasks may overlap), and
// lists need not hold every task (tasks may stay unassigned). Every task
// starts in at most one list, each list in start order.
//
// Some lists require or exclude some tasks in their value tables, and the
// targeting manager, asked while the state violates a chain, points at a
// uniform list.
//
// After every application, before the outcome: every start and duration
// lies within the bounds the model gave it (and is an integer), every
// listed task within its view's start, end and duration bounds on that
// resource, no list holds a task twice or a value that is no task, and
// every required task is still in its list and no excluded one entered.
// After every rollback, lists, starts and durations equal their state
// before the attempt; a commit makes the new state the reference.
//
// The unit cases use forSeeds() over hand-written models. A test hands
// its moves to run() through a builder over the harness's
// task move structure; the report counts attempts and successes per move
// name so that a test can ask every move to have done something.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "localsearch/tasks/TaskTestModels.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan::task_move_oracle {

struct TaskSpec {
  double startLo = 0;
  double startHi = 0;
  // Bounds of the duration decision (variable durations), or of the
  // interval's length (interval tasks).
  double durationLo = 0;
  double durationHi = 0;
  double initialStart = 0;
  // The initial duration, or the initial length of an interval task.
  double initialDuration = 0;
  // Interval tasks only: the end range, the presence mode and whether the
  // task starts present.
  double endLo = 0;
  double endHi = 0;
  std::int32_t presenceMode = NodeIntervalStructure::kAlwaysPresent;
  bool initialPresent = true;
};

// A task of fixed duration with start bounds [lo, hi] starting at s.
inline TaskSpec fixedTask(double lo, double hi, double s) { return TaskSpec{lo, hi, 0, 0, s, 0}; }
// A task with start bounds [lo, hi] starting at s, duration bounds
// [dlo, dhi] and duration d.
inline TaskSpec variableTask(double lo, double hi, double s, double dlo, double dhi, double d) {
  return TaskSpec{lo, hi, dlo, dhi, s, d};
}

// A value table entry: the task is required in (or excluded from) the
// resource's list.
struct FixedValue {
  std::uint32_t resource;
  std::uint32_t task;
  bool required;
};

struct ModelSpec {
  bool variableDurations = false;
  std::vector<TaskSpec> tasks;
  // Per resource: its separation, its constant durations (one per task,
  // fixed durations only) and its initial list.
  std::vector<double> separations;
  std::vector<std::vector<double>> durations;
  std::vector<std::vector<std::uint32_t>> lists;
  // Required entries name tasks of the initial list, excluded ones tasks
  // outside it.
  std::vector<FixedValue> fixedValues = {};
  // Interval decisions behind the tasks (the family then built by hand),
  // rather than integer starts and durations under chain rules.
  bool intervals = false;

  std::uint32_t nbTasks() const { return static_cast<std::uint32_t>(tasks.size()); }
  std::uint32_t nbResources() const { return static_cast<std::uint32_t>(separations.size()); }
};

// What the generator draws from.
struct ModelOptions {
  std::uint32_t minResources = 1;
  std::uint32_t maxResources = 4;
  // At least 2: over a single task the chain's readers of the next
  // position are never defined, and, not failable, they fail the first
  // commit's check.
  std::uint32_t minTasks = 3;
  std::uint32_t maxTasks = 8;
  // -1: either, drawn per model; 0 fixed; 1 variable.
  int variableDurations = -1;
  // The chance that a task starts in no list.
  double unassignedRate = 0.25;
  // The chance that a resource's separation is negative.
  double overlapRate = 0.3;
  // The chance that a (resource, task) pair gets a value table entry.
  double fixedValueRate = 0.1;
  // -1: either, drawn per model; 0 integer tasks; 1 interval tasks.
  int intervals = 0;
  // Interval tasks: the chances of an optional task and of one that must
  // stay absent (the others must be present).
  double optionalRate = 0.4;
  double absentRate = 0.05;
};

inline std::string describe(const ModelSpec& m) {
  std::ostringstream os;
  os << (m.variableDurations ? "variable" : "fixed") << " durations, " << (m.intervals ? "interval" : "integer")
     << " tasks, " << m.nbTasks() << " tasks, " << m.nbResources() << " resources\n";
  for (std::uint32_t t = 0; t < m.nbTasks(); ++t) {
    const TaskSpec& s = m.tasks[t];
    os << "task " << t << ": start [" << s.startLo << ", " << s.startHi << "] = " << s.initialStart;
    if (m.intervals) {
      os << ", end [" << s.endLo << ", " << s.endHi << "], length [" << s.durationLo << ", " << s.durationHi
         << "] = " << s.initialDuration << ", presence mode " << s.presenceMode << ", "
         << (s.initialPresent ? "present" : "absent");
    } else if (m.variableDurations) {
      os << ", duration [" << s.durationLo << ", " << s.durationHi << "] = " << s.initialDuration;
    }
    os << "\n";
  }
  for (std::uint32_t r = 0; r < m.nbResources(); ++r) {
    os << "resource " << r << ": separation " << m.separations[r];
    if (!m.variableDurations) {
      os << ", durations";
      for (const double d : m.durations[r]) os << " " << d;
    }
    os << ", list [";
    for (std::size_t i = 0; i < m.lists[r].size(); ++i) os << (i ? " " : "") << m.lists[r][i];
    os << "]\n";
  }
  for (const FixedValue& f : m.fixedValues) {
    os << "task " << f.task << (f.required ? " required in" : " excluded from") << " resource " << f.resource << "\n";
  }
  return os.str();
}

inline ModelSpec randomModel(std::mt19937& rng, const ModelOptions& options = {}) {
  const auto uniformInt = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto chance = [&rng](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  ModelSpec m;
  m.variableDurations = options.variableDurations < 0 ? chance(0.5) : options.variableDurations == 1;
  const auto nbTasks = static_cast<std::uint32_t>(
      uniformInt(static_cast<int>(options.minTasks), static_cast<int>(options.maxTasks)));
  const auto nbResources = static_cast<std::uint32_t>(
      uniformInt(static_cast<int>(options.minResources), static_cast<int>(options.maxResources)));
  for (std::uint32_t t = 0; t < nbTasks; ++t) {
    TaskSpec s;
    s.startLo = uniformInt(0, 10);
    s.startHi = s.startLo + uniformInt(0, 40);
    s.initialStart = uniformInt(static_cast<int>(s.startLo), static_cast<int>(s.startHi));
    if (m.variableDurations) {
      s.durationLo = uniformInt(0, 3);
      s.durationHi = s.durationLo + uniformInt(0, 6);
      s.initialDuration = uniformInt(static_cast<int>(s.durationLo), static_cast<int>(s.durationHi));
    }
    m.tasks.push_back(s);
  }
  // One duration vector shared by all resources, or one per resource.
  const bool sameDurations = chance(0.5);
  for (std::uint32_t r = 0; r < nbResources; ++r) {
    m.separations.push_back(chance(options.overlapRate) ? -uniformInt(1, 3) : uniformInt(0, 2));
    std::vector<double> durations;
    if (!m.variableDurations) {
      if (sameDurations && r > 0) {
        durations = m.durations.front();
      } else {
        for (std::uint32_t t = 0; t < nbTasks; ++t) durations.push_back(uniformInt(1, 8));
      }
    }
    m.durations.push_back(durations);
  }
  m.intervals = options.intervals < 0 ? chance(0.5) : options.intervals == 1;
  for (std::uint32_t t = 0; m.intervals && t < nbTasks; ++t) {
    TaskSpec& s = m.tasks[t];
    if (!m.variableDurations) {
      s.durationLo = s.durationHi = m.durations.front()[t];
      for (const auto& durations : m.durations) {
        s.durationLo = std::min(s.durationLo, durations[t]);
        s.durationHi = std::max(s.durationHi, durations[t]);
      }
      s.initialDuration = m.durations.front()[t];
    }
    // The end range cut below its widest, never so far that a window of
    // any length starting at the start minimum leaves it.
    s.endLo = s.startLo + s.durationLo;
    s.endHi = s.startHi + s.durationHi - uniformInt(0, static_cast<int>(s.startHi - s.startLo));
    s.initialStart = std::min(s.initialStart, s.endHi - s.initialDuration);
    const double draw = std::uniform_real_distribution<double>(0, 1)(rng);
    if (draw < options.absentRate) {
      s.presenceMode = NodeIntervalStructure::kAlwaysAbsent;
      s.initialPresent = false;
    } else if (draw < options.absentRate + options.optionalRate) {
      s.presenceMode = NodeIntervalStructure::kOptional;
      s.initialPresent = chance(0.7);
    }
  }
  m.lists.assign(nbResources, {});
  for (std::uint32_t t = 0; t < nbTasks; ++t) {
    if (chance(options.unassignedRate)) continue;
    m.lists[static_cast<std::size_t>(uniformInt(0, static_cast<int>(nbResources) - 1))].push_back(t);
  }
  for (auto& list : m.lists) {
    std::stable_sort(list.begin(), list.end(), [&m](std::uint32_t a, std::uint32_t b) {
      return m.tasks[a].initialStart < m.tasks[b].initialStart;
    });
  }
  for (std::uint32_t r = 0; r < nbResources; ++r) {
    for (std::uint32_t t = 0; t < nbTasks; ++t) {
      if (!chance(options.fixedValueRate)) continue;
      const bool listed = std::find(m.lists[r].begin(), m.lists[r].end(), t) != m.lists[r].end();
      m.fixedValues.push_back(FixedValue{r, t, listed});
    }
  }
  return m;
}

// The kernel model of a spec: the start decisions first (task t is node
// starts[t]), then the duration decisions, the lists, the chains and an
// objective decision; for interval tasks, the interval decisions (in
// starts), the lists and the objective decision.
class KernelModel : public task_test_models::TaskModelWriter {
public:
  explicit KernelModel(const ModelSpec& m) {
    constexpr std::uint8_t kI = KernelDag::kIntegerType;
    if (m.intervals) {
      // Interval tasks: the decisions and the lists; the family is built by
      // hand.
      for (const TaskSpec& s : m.tasks) {
        auto domain = std::make_unique<NodeIntervalStructure>();
        domain->start = DoubleInterval{s.startLo, s.startHi};
        domain->end = DoubleInterval{s.endLo, s.endHi};
        domain->length = DoubleInterval{s.durationLo, s.durationHi};
        domain->presenceMode = s.presenceMode;
        starts.push_back(add(kind::kInterval, kI, {}, {}, 0, -kInfinity, kInfinity, std::move(domain)));
      }
      for (std::uint32_t r = 0; r < m.nbResources(); ++r) lists.push_back(list(m.nbTasks(), 0, 0));
      finishWithObjective();
      return;
    }
    for (const TaskSpec& s : m.tasks) starts.push_back(add(kind::kInteger, kI, {}, {}, 0, s.startLo, s.startHi));
    if (m.variableDurations) {
      for (const TaskSpec& s : m.tasks) {
        durations.push_back(add(kind::kInteger, kI, {}, {}, 0, s.durationLo, s.durationHi));
      }
    }
    const std::uint32_t n = m.nbTasks();
    for (std::uint32_t r = 0; r < m.nbResources(); ++r) {
      lists.push_back(list(n, 0, 0));
      const NodeIndex s = array(starts);
      const NodeIndex d = m.variableDurations ? array(durations) : constArray(m.durations[r]);
      chainRule(lists.back(), s, d, n, m.separations[r]);
    }
    finishWithObjective();
  }

private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();
};

// The model description and its kernel model, built before the stack over them.
struct HarnessModel {
  explicit HarnessModel(const ModelSpec& s) : spec(s), model(s) {}

  ModelSpec spec;
  KernelModel model;
};

// The model's families and everything a task move structure stands on;
// the initial values are written and committed.
struct Harness : HarnessModel, task_test_models::TaskMoveStack {
  Harness(const ModelSpec& spec, std::uint32_t seed)
      : HarnessModel(spec), TaskMoveStack(*model.kernel, seed, spec.nbTasks() + 1) {
    if (spec.intervals) addIntervalFamily();
    for (std::uint32_t t = 0; t < spec.nbTasks(); ++t) {
      const TaskSpec& s = spec.tasks[t];
      if (spec.intervals) {
        (void)dag.setIntervalValue(model.starts[t], s.initialStart, s.initialStart + s.initialDuration,
                                   s.initialPresent);
        continue;
      }
      (void)dag.setScalarValue(model.starts[t], s.initialStart);
      if (spec.variableDurations) (void)dag.setScalarValue(model.durations[t], s.initialDuration);
    }
    for (std::uint32_t r = 0; r < spec.nbResources(); ++r) {
      for (const std::uint32_t t : spec.lists[r]) (void)dag.appendListElement(model.lists[r], t);
    }
    for (const FixedValue& f : spec.fixedValues) tables.fixValue(model.lists[f.resource], f.task, f.required);
    commit();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The detection found exactly one family, the one the model was built with.
  bool familyDetected(std::string& why) const {
    std::ostringstream os;
    if (fields.families().size() != 1) {
      os << fields.families().size() << " families detected:\n" << fields.report();
      why = os.str();
      return false;
    }
    const TaskFamily& family = *fields.families().front();
    if (family.nbResources() != spec.nbResources() || family.nbTasks() != spec.nbTasks() ||
        family.durationKind() != (spec.variableDurations ? kVariableDurations : kFixedDurations)) {
      os << "family of " << family.nbTasks() << " tasks, " << family.nbResources() << " resources, duration kind "
         << family.durationKind();
      why = os.str();
      return false;
    }
    for (std::uint32_t r = 0; r < spec.nbResources(); ++r) {
      if (family.resource(r).listNode() != model.lists[r] || family.resource(r).offset() != spec.separations[r]) {
        os << "resource " << r << ": list " << family.resource(r).listNode() << ", separation "
           << family.resource(r).offset();
        why = os.str();
        return false;
      }
    }
    return true;
  }

  // One view per interval task (its duration on each resource, or its own
  // length), one resource per list with its separation.
  void addIntervalFamily() {
    auto family = std::make_unique<TaskFamily>(spec.variableDurations ? kVariableDurations : kFixedDurations,
                                               spec.nbResources() > 1 ? kSeveralResources : kOneResource,
                                               kSequenceChain);
    for (std::uint32_t t = 0; t < spec.nbTasks(); ++t) {
      const NodeIndex node = model.starts[t];
      std::unique_ptr<TaskVar> view;
      if (spec.variableDurations) {
        view = std::make_unique<TaskVariableTimeInterval>(t, *family, node);
      } else {
        std::vector<double> durations;
        for (const auto& onResource : spec.durations) durations.push_back(onResource[t]);
        view = std::make_unique<TaskFixedTimeInterval>(t, *family, std::move(durations), node);
      }
      family->addTask(std::move(view), std::span<const NodeIndex>(&node, 1));
    }
    for (std::uint32_t r = 0; r < spec.nbResources(); ++r) family->addResource(model.lists[r], spec.separations[r], nullptr);
    family->collectMovableTasks(kernel);
    fields.addFamily(std::move(family));
  }

  void evaluate() { dag.evaluateUpToLevel(EvaluationRequest{kernel.nbPriorities, false}); }
  void commit() {
    evaluate();
    dag.commit();
  }

};

// The lists, starts and durations of the tentative state.
// Interval tasks: starts, ends and presences of the windows.
struct State {
  std::vector<std::vector<double>> lists;
  std::vector<double> starts;
  std::vector<double> durations;
  std::vector<double> ends;
  std::vector<bool> presences;
  bool operator==(const State&) const = default;
};

inline const NodeInterval& windowOf(const Dag& dag, NodeIndex node) {
  return static_cast<const NodeInterval&>(dag.handler(node));
}

inline State stateOf(const Harness& h) {
  State s;
  for (const NodeIndex list : h.model.lists) {
    std::vector<double> values;
    const std::uint32_t n = tentativeListLength(h.dag, list);
    for (std::uint32_t i = 0; i < n; ++i) values.push_back(tentativeListElement(h.dag, list, i));
    s.lists.push_back(values);
  }
  for (const NodeIndex node : h.model.starts) {
    if (!h.spec.intervals) {
      s.starts.push_back(h.dag.tValue(node));
      continue;
    }
    const NodeInterval& w = windowOf(h.dag, node);
    s.starts.push_back(w.tentativeStart());
    s.ends.push_back(w.tentativeEnd());
    s.presences.push_back(w.tentativePresent());
  }
  for (const NodeIndex node : h.model.durations) s.durations.push_back(h.dag.tValue(node));
  return s;
}

inline std::string describe(const State& s) {
  std::ostringstream os;
  for (std::size_t r = 0; r < s.lists.size(); ++r) {
    os << "resource " << r << ": [";
    for (std::size_t i = 0; i < s.lists[r].size(); ++i) os << (i ? " " : "") << s.lists[r][i];
    os << "]\n";
  }
  os << "starts";
  for (const double x : s.starts) os << " " << x;
  if (!s.durations.empty()) {
    os << "\ndurations";
    for (const double x : s.durations) os << " " << x;
  }
  if (!s.ends.empty()) {
    os << "\nends";
    for (const double x : s.ends) os << " " << x;
    os << "\npresent";
    for (const bool x : s.presences) os << " " << x;
  }
  os << "\n";
  return os.str();
}

inline bool within(double x, double lo, double hi) { return x >= lo && x <= hi && x == std::trunc(x); }

// The first broken invariant of the tentative state, empty when none.
inline std::string checkTentative(const Harness& h) {
  const ModelSpec& m = h.spec;
  const Dag& dag = h.dag;
  std::ostringstream os;
  for (std::uint32_t t = 0; m.intervals && t < m.nbTasks(); ++t) {
    const TaskSpec& spec = m.tasks[t];
    const NodeInterval& w = windowOf(dag, h.model.starts[t]);
    const double s = w.tentativeStart();
    const double e = w.tentativeEnd();
    if (!within(s, spec.startLo, spec.startHi) || !within(e, spec.endLo, spec.endHi) ||
        !within(e - s, spec.durationLo, spec.durationHi)) {
      os << "task " << t << " holds [" << s << ", " << e << ") outside its start, end or length range";
      return os.str();
    }
    const bool present = w.tentativePresent();
    if ((spec.presenceMode == NodeIntervalStructure::kAlwaysAbsent && present) ||
        (spec.presenceMode == NodeIntervalStructure::kAlwaysPresent && !present)) {
      os << "task " << t << " is " << (present ? "present" : "absent") << " against its presence mode "
         << spec.presenceMode;
      return os.str();
    }
  }
  for (std::uint32_t t = 0; !m.intervals && t < m.nbTasks(); ++t) {
    const double s = dag.tValue(h.model.starts[t]);
    if (!within(s, m.tasks[t].startLo, m.tasks[t].startHi)) {
      os << "task " << t << " starts at " << s << " outside [" << m.tasks[t].startLo << ", " << m.tasks[t].startHi
         << "]";
      return os.str();
    }
    if (m.variableDurations) {
      const double d = dag.tValue(h.model.durations[t]);
      if (!within(d, m.tasks[t].durationLo, m.tasks[t].durationHi)) {
        os << "task " << t << " lasts " << d << " outside [" << m.tasks[t].durationLo << ", "
           << m.tasks[t].durationHi << "]";
        return os.str();
      }
    }
  }
  const TaskFamily& family = *h.fields.families().front();
  for (std::uint32_t r = 0; r < m.nbResources(); ++r) {
    const NodeIndex list = h.model.lists[r];
    const std::uint32_t n = tentativeListLength(dag, list);
    std::vector<bool> seen(m.nbTasks(), false);
    for (std::uint32_t i = 0; i < n; ++i) {
      const double v = tentativeListElement(dag, list, i);
      if (!(v >= 0 && v < m.nbTasks() && v == std::trunc(v))) {
        os << "resource " << r << " holds " << v << " at position " << i;
        return os.str();
      }
      const auto t = static_cast<std::uint32_t>(v);
      if (seen[t]) {
        os << "resource " << r << " holds task " << t << " twice";
        return os.str();
      }
      seen[t] = true;
      const TaskResource& resource = family.resource(r);
      const TaskVar& task = family.task(t);
      const double start = task.start(dag);
      const double duration = task.duration(dag, resource);
      const double end = task.end(dag, resource);
      if (start < task.startMin(dag) || start > task.startMax(dag) || duration < task.minDuration(dag, resource) ||
          duration > task.maxDuration(dag, resource) || end != start + duration ||
          end > task.startMax(dag) + task.maxDuration(dag, resource)) {
        os << "task " << t << " on resource " << r << ": [" << start << ", " << end << ") of duration " << duration
           << " outside its bounds";
        return os.str();
      }
    }
  }
  return {};
}

using MakeMove = std::function<std::unique_ptr<Move>(TaskMoveStructure&)>;
using SeedCheck = std::function<void(Harness&, bool applied, const State& before, std::uint32_t seed)>;

// The unit cases' loop: for `seeds` seeds, a fresh context with the
// value table entries, one application of a fresh move, and `check` on
// the outcome (the state is left tentative). Stops at a fatal failure.
inline void forSeeds(const ModelSpec& spec, const std::vector<FixedValue>& fixed, const MakeMove& make,
                     std::uint32_t seeds, const SeedCheck& check) {
  for (std::uint32_t i = 1; i <= seeds; ++i) {
    // Spread over the state space: the generator's first draws from small
    // neighbouring seeds nearly coincide.
    const std::uint32_t seed = i * 2654435761u;
    Harness h(spec, seed);
    std::string why;
    if (!h.familyDetected(why)) {
      ADD_FAILURE() << why << "\n" << describe(spec);
      return;
    }
    for (const FixedValue& f : fixed) h.tables.fixValue(h.model.lists[f.resource], f.task, f.required);
    const auto move = make(h.structure);
    const State before = stateOf(h);
    const bool applied = move->apply(nullptr);
    check(h, applied, before, seed);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Attempts and successes per move name.
struct MoveCount {
  std::uint64_t attempts = 0;
  std::uint64_t successes = 0;
};

struct Report {
  std::map<std::string, MoveCount> moves;
  // The first failure with the step, the move and the states; empty when
  // every check held.
  std::string failure;

  void add(const Report& other) {
    for (const auto& [name, count] : other.moves) {
      moves[name].attempts += count.attempts;
      moves[name].successes += count.successes;
    }
    if (failure.empty()) failure = other.failure;
  }
};

// Every one of the moves was drawn and succeeded at least once in the
// report (a gtest failure names each that did not).
inline void expectEverySucceeded(const Report& report, const std::vector<std::unique_ptr<Move>>& moves) {
  for (const auto& move : moves) {
    const auto found = report.moves.find(move->name());
    ASSERT_NE(found, report.moves.end()) << move->name() << " never drawn";
    EXPECT_GT(found->second.successes, 0u) << move->name() << " never succeeded in " << found->second.attempts
                                           << " attempts";
  }
}

// Points the targeting manager at a uniform resource list (its element
// value unused by the task picks) whenever the state violates something;
// proposes nothing else.
class ListProposal final : public TargetingFeasibilityModule {
public:
  ListProposal(std::vector<NodeIndex> lists, std::uint32_t seed) : lists_(std::move(lists)), rng_(seed) {}
  bool targetValue(NodeIndex&, double*) override { return false; }
  bool targetDecision(NodeIndex&) override { return false; }
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) override {
    decision = lists_[std::uniform_int_distribution<std::size_t>(0, lists_.size() - 1)(rng_)];
    value = 0;
    return true;
  }
  bool targetIntervalValue(NodeIndex&, double&, IntervalPart&) override { return false; }
  std::uint32_t weight() const override { return 1; }

private:
  std::vector<NodeIndex> lists_;
  std::mt19937 rng_;
};

using MoveBuilder = std::function<void(TaskMoveStructure&, std::vector<std::unique_ptr<Move>>&)>;

// Applies `steps` uniformly drawn moves of `build` to the model (the
// generator seeded with `seed` drives both the moves and the choices of the
// loop); a successful attempt is evaluated, then committed or rolled back
// with even chances, a failed one rolled back. Stops at the first broken
// check.
inline Report run(const ModelSpec& spec, const MoveBuilder& build, std::uint32_t steps, std::uint32_t seed) {
  Report report;
  Harness h(spec, seed);
  std::string why;
  if (!h.familyDetected(why)) {
    report.failure = "detection: " + why + "\n" + describe(spec);
    return report;
  }
  h.targeting.addFeasibilityModule(std::make_unique<ListProposal>(h.model.lists, seed));
  std::vector<std::unique_ptr<Move>> moves;
  build(h.structure, moves);
  if (moves.empty()) return report;
  std::mt19937 loop(seed);
  State reference = stateOf(h);
  const auto fail = [&](std::uint32_t step, const Move& move, const std::string& what, const State& before) {
    std::ostringstream os;
    os << "step " << step << ", " << move.name() << ": " << what << "\nbefore:\n"
       << describe(before) << "now:\n"
       << describe(stateOf(h)) << "model:\n"
       << describe(spec);
    report.failure = os.str();
  };
  for (std::uint32_t step = 0; step < steps; ++step) {
    Move& move = *moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(loop)];
    MoveCount& count = report.moves[move.name()];
    ++count.attempts;
    const bool applied = move.apply(nullptr);
    if (applied) ++count.successes;
    const std::string broken = checkTentative(h);
    if (!broken.empty()) {
      fail(step, move, broken, reference);
      return report;
    }
    if (applied && std::uniform_int_distribution<int>(0, 1)(loop) == 1) {
      h.commit();
      reference = stateOf(h);
      continue;
    }
    if (applied) h.evaluate();
    h.dag.rollback();
    if (stateOf(h) != reference) {
      fail(step, move, applied ? "the rollback did not restore the state" : "the rollback of a failed attempt did not restore the state",
           reference);
      return report;
    }
  }
  return report;
}

}  // namespace vorlan::task_move_oracle
