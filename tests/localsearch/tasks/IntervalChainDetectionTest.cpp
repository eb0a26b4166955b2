// Task families of job-shops written with interval decisions, through the
// real presolve: one list per machine kept in order by a loop over the
// list, each operation an interval whose length is its duration.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskView.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace interval_chain_detection_test {

using testing_ls::LsSolverFixture;

struct Operation {
  std::uint32_t machine;
  std::int64_t duration;
};
using Job = std::vector<Operation>;

// How a machine's loop and the operations' lengths are written.
struct Form {
  const char* name;
  // The loop's body: before(x, y) is written end(x) + setup <= start(y).
  std::int64_t setup;
  // The loop runs over i in [1, count(L)) reading L[i - 1], L[i], or over
  // [0, count(L) - 1) reading L[i], L[i + 1].
  bool fromZero;
  // length == duration, or length >= duration (variable lengths).
  bool fixedLengths;
};

class Writer {
public:
  explicit Writer(testing_ls::LsSolver& s) : s_(s) {}

  std::uint32_t interval(std::int64_t duration, bool fixed) {
    const std::uint32_t t = s_.expression(op::kInterval, {s_.intConstant(0), s_.intConstant(1000)});
    const std::uint32_t length = s_.expression(op::kLength, {t});
    s_.model().addConstraint(s_.expression(fixed ? op::kEq : op::kGeq, {length, s_.intConstant(duration)}));
    return t;
  }
  std::uint32_t array(const std::vector<std::uint32_t>& items) {
    const std::uint32_t a = s_.model().createExpression(op::kArray);
    for (const std::uint32_t item : items) s_.model().addOperand(a, item);
    return a;
  }
  // One list holding every operation of the machine and the loop over it.
  std::uint32_t machine(const std::vector<std::uint32_t>& ops, const Form& form) {
    const auto n = static_cast<std::int64_t>(ops.size());
    const std::uint32_t a = array(ops);
    const std::uint32_t list = s_.expression(op::kList, {s_.intConstant(n)});
    const std::uint32_t count = s_.expression(op::kCount, {list});
    s_.model().addConstraint(s_.expression(op::kEq, {count, s_.intConstant(n)}));
    const std::uint32_t i = s_.model().createExpression(op::kArgument);
    const std::uint32_t one = s_.intConstant(1);
    const std::uint32_t first = form.fromZero ? i : s_.expression(op::kSub, {i, one});
    const std::uint32_t second = form.fromZero ? s_.expression(op::kSum, {i, one}) : i;
    std::uint32_t before =
        s_.expression(op::kEnd, {s_.expression(op::kAt, {a, s_.expression(op::kAt, {list, first})})});
    if (form.setup != 0) before = s_.expression(op::kSum, {before, s_.intConstant(form.setup)});
    const std::uint32_t after =
        s_.expression(op::kStart, {s_.expression(op::kAt, {a, s_.expression(op::kAt, {list, second})})});
    const std::uint32_t body = s_.expression(op::kLeq, {before, after});
    const std::uint32_t lambda = s_.expression(op::kLambdaFunction, {i, body});
    const std::uint32_t range =
        form.fromZero ? s_.expression(op::kRange, {s_.intConstant(0), s_.expression(op::kSub, {count, one})})
                      : s_.expression(op::kRange, {one, count});
    s_.model().addConstraint(s_.expression(op::kAnd, {range, lambda}));
    return list;
  }

private:
  testing_ls::LsSolver& s_;
};

// The job-shop of the solve tests: (machine, duration) in job order.
const std::vector<Job> kJobShop3x3 = {
    {{0, 6}, {1, 9}, {2, 1}},
    {{2, 1}, {0, 3}, {1, 2}},
    {{0, 4}, {2, 7}, {1, 9}},
};

struct Built {
  std::vector<std::vector<std::int64_t>> durationsOn;
};

Built buildJobShop(testing_ls::LsSolver& s, const std::vector<Job>& jobs, std::uint32_t machines, const Form& form) {
  Writer w(s);
  Built built;
  built.durationsOn.resize(machines);
  std::vector<std::vector<std::uint32_t>> onMachine(machines);
  std::vector<std::uint32_t> lastEnds;
  for (const Job& job : jobs) {
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < job.size(); ++k) {
      const std::uint32_t t = w.interval(job[k].duration, form.fixedLengths);
      if (k > 0) {
        s.model().addConstraint(
            s.expression(op::kLeq, {s.expression(op::kEnd, {previous}), s.expression(op::kStart, {t})}));
      }
      onMachine[job[k].machine].push_back(t);
      built.durationsOn[job[k].machine].push_back(job[k].duration);
      previous = t;
    }
    lastEnds.push_back(s.expression(op::kEnd, {previous}));
  }
  for (const auto& ops : onMachine) w.machine(ops, form);
  const std::uint32_t makespan = s.model().createExpression(op::kMax);
  for (const std::uint32_t e : lastEnds) s.model().addOperand(makespan, e);
  s.model().addObjective(makespan, ObjectiveDirection::Minimize);
  return built;
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

class IntervalChainDetectionTest : public LsSolverFixture, public ::testing::WithParamInterface<Form> {};

// Whatever the loop's shape, each machine is one family of one resource
// over its intervals, in the order of the machine's array, with the
// loop's setup as separation; pinned lengths give fixed durations, and
// the report counts the families under their pattern.
TEST_P(IntervalChainDetectionTest, EachMachineIsOneFamilyOverItsIntervals) {
  const Form form = GetParam();
  const Built built = buildJobShop(*this, kJobShop3x3, 3, form);
  LsEnvironment& environment = close();
  const KernelDag& kernel = *environment.kernel();
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  RulesNetworkFixedFields rules(kernel, parameters, DetectedRules{});
  TextHandler handler;
  std::unique_ptr<SchedulingFixedFields> fields;
  {
    TraceContext context;
    context.channel(TraceChannel::Ls) = {2, &handler};
    ScopedTraceContext installed(&context);
    fields = std::make_unique<SchedulingFixedFields>(kernel, rules);
  }
  const std::string pattern = form.fixedLengths ? " * fixed_duration_task_family = 3\n"
                                                : " * variable_duration_task_family = 3\n";
  EXPECT_EQ(fields->report(), "[SchedulingFixedFields]\n- Nb taskFamilies detected: 3\n" + pattern +
                                  "- Nb batchFamilies detected: 0\n");
  EXPECT_NE(handler.text().find("- Nb taskFamilies detected: 3"), std::string::npos) << handler.text();
  ASSERT_EQ(fields->families().size(), 3u);
  std::vector<bool> machineSeen(3, false);
  for (const auto& family : fields->families()) {
    ASSERT_EQ(family->nbResources(), 1u);
    ASSERT_EQ(family->nbTasks(), 3u);
    EXPECT_EQ(family->durationKind(), form.fixedLengths ? kFixedDurations : kVariableDurations);
    EXPECT_EQ(family->resourceKind(), kOneResource);
    EXPECT_DOUBLE_EQ(family->resource(0).offset(), static_cast<double>(form.setup));
    EXPECT_TRUE(fields->containsNode(family->resource(0).listNode()));
    std::vector<std::int64_t> durations;
    for (const auto& task : family->tasks()) {
      const NodeIndex interval = form.fixedLengths
                                     ? dynamic_cast<const TaskFixedTimeInterval&>(*task).intervalNode()
                                     : dynamic_cast<const TaskVariableTimeInterval&>(*task).intervalNode();
      EXPECT_EQ(kernel.kind[interval], kind::kInterval);
      EXPECT_TRUE(fields->containsNode(interval));
      if (form.fixedLengths) {
        durations.push_back(static_cast<std::int64_t>(dynamic_cast<const TaskFixedTime&>(*task).durations().front()));
      }
    }
    if (!form.fixedLengths) continue;
    // The machine is the one whose operations have these durations.
    for (std::uint32_t m = 0; m < 3; ++m) {
      if (built.durationsOn[m] == durations) machineSeen[m] = true;
    }
  }
  if (form.fixedLengths) {
    EXPECT_EQ(machineSeen, std::vector<bool>(3, true));
  }
}

const Form kForms[] = {
    {"EndBeforeStartFromOne", 0, false, true},
    {"EndBeforeStartFromZero", 0, true, true},
    {"WithSetup", 2, false, true},
    {"VariableLengths", 0, false, false},
};

INSTANTIATE_TEST_SUITE_P(Forms, IntervalChainDetectionTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace interval_chain_detection_test
}  // namespace vorlan
