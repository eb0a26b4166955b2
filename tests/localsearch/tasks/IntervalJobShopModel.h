// Job-shops written with interval decisions in the solver's model, for the
// tests of the task families and of the task moves: one interval per
// operation (its length the duration, or at least it), the operations of
// a job in order, one list per machine holding all its operations and
// kept in order by a loop over the list, the latest end minimised.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/LsSolverFixture.h"
#include "model/OperatorCodes.h"

namespace vorlan::testing_interval_job_shop {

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

// The loop shapes every job-shop test runs through.
inline const Form kLoopForms[] = {
    {"EndBeforeStartFromOne", 0, false, true},
    {"EndBeforeStartFromZero", 0, true, true},
    {"WithSetup", 2, false, true},
    {"VariableLengths", 0, false, false},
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
inline const std::vector<Job> kJobShop3x3 = {
    {{0, 6}, {1, 9}, {2, 1}},
    {{2, 1}, {0, 3}, {1, 2}},
    {{0, 4}, {2, 7}, {1, 9}},
};

struct Built {
  std::vector<std::vector<std::int64_t>> durationsOn;
};

inline Built buildJobShop(testing_ls::LsSolver& s, const std::vector<Job>& jobs, std::uint32_t machines, const Form& form) {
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

// A loop that may miss the machine's shape: three operations of lengths 3,
// 4 and 5 in an array, two lists of three elements, and a loop over i in
// [rangeStart, count(L0)) keeping end(a[L0[i - 1]]) <= start(a[L[i]]), with
// L the second list when `secondList`, the start in place of the end when
// `startsOnly` and < in place of <= when `strict`; the latest end
// minimised.
struct ListLoop {
  std::int64_t rangeStart = 1;
  bool secondList = false;
  bool startsOnly = false;
  bool strict = false;
  // start(L[i]) == the earlier point: the later element written first.
  bool equality = false;
};

inline void buildListLoop(testing_ls::LsSolver& s, const ListLoop& loop) {
  Writer w(s);
  std::vector<std::uint32_t> ops;
  for (const std::int64_t d : {3, 4, 5}) ops.push_back(w.interval(d, true));
  const std::uint32_t a = w.array(ops);
  std::uint32_t lists[2];
  for (std::uint32_t& list : lists) {
    list = s.expression(op::kList, {s.intConstant(3)});
    s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kCount, {list}), s.intConstant(3)}));
  }
  const std::uint32_t i = s.model().createExpression(op::kArgument);
  const std::uint32_t previous =
      s.expression(op::kAt, {a, s.expression(op::kAt, {lists[0], s.expression(op::kSub, {i, s.intConstant(1)})})});
  const std::uint32_t current = s.expression(op::kAt, {a, s.expression(op::kAt, {lists[loop.secondList ? 1 : 0], i})});
  const std::uint32_t before = s.expression(loop.startsOnly ? op::kStart : op::kEnd, {previous});
  const std::uint32_t body =
      loop.equality ? s.expression(op::kEq, {s.expression(op::kStart, {current}), before})
                    : s.expression(loop.strict ? op::kLt : op::kLeq, {before, s.expression(op::kStart, {current})});
  const std::uint32_t range =
      s.expression(op::kRange, {s.intConstant(loop.rangeStart), s.expression(op::kCount, {lists[0]})});
  s.model().addConstraint(s.expression(op::kAnd, {range, s.expression(op::kLambdaFunction, {i, body})}));
  const std::uint32_t makespan = s.model().createExpression(op::kMax);
  for (const std::uint32_t t : ops) s.model().addOperand(makespan, s.expression(op::kEnd, {t}));
  s.model().addObjective(makespan, ObjectiveDirection::Minimize);
}

}  // namespace vorlan::testing_interval_job_shop
