// Scheduling models with capacities over time written through the C
// interface, for the local-search tests and the benchmarks: a project of
// tasks under precedences and renewable resources, a flexible job-shop
// whose machines run a number of operations at once, their seeded
// generators, their models and a plain check of a schedule.
//
// Every capacity is written over the time range of the horizon,
//   and(range(0, H), t => sum(request_i * contains(T_i, t)) <= C),
// the flexible job-shop's over the operations a machine's set decision
// holds, and(range(0, H), t => sum(S_k, o => contains(T[o], t)) <= C).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::cumul_models {

using Values = std::vector<std::int64_t>;

// A project: tasks of given durations, precedences (before, after) and
// renewable resources, each with its capacity and the request of every
// task. The horizon is the sum of the durations, so that the tasks one
// after the other fit.
struct Project {
  Values durations;
  std::vector<std::pair<std::size_t, std::size_t>> precedences;
  std::vector<Values> requests;  // [resource][task]
  Values capacities;
  std::int64_t horizon = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Project& p) {
  os << "horizon " << p.horizon << "\ndurations:";
  for (const std::int64_t d : p.durations) os << ' ' << d;
  os << "\nprecedences:";
  for (const auto& [a, b] : p.precedences) os << ' ' << a << '<' << b;
  for (std::size_t r = 0; r < p.requests.size(); ++r) {
    os << "\nresource " << r << " capacity " << p.capacities[r] << ", requests:";
    for (const std::int64_t q : p.requests[r]) os << ' ' << q;
  }
  return os;
}

// 30 tasks of durations 1 to 10; each task after up to two earlier ones;
// four resources, each task using each with probability one half (1 to 10
// units); a capacity between the largest request and half the total
// request, so that the resources bind.
inline Project randomProject(unsigned seed) {
  std::mt19937 draw(seed);
  Project p;
  const std::size_t n = 30;
  for (std::size_t i = 0; i < n; ++i) {
    p.durations.push_back(1 + static_cast<std::int64_t>(draw() % 10));
    p.horizon += p.durations.back();
    for (int k = 0; k < 2 && i > 0; ++k) {
      const std::size_t before = draw() % i;
      if (draw() % 3 == 0) continue;
      if (std::find(p.precedences.begin(), p.precedences.end(), std::make_pair(before, i)) == p.precedences.end()) {
        p.precedences.emplace_back(before, i);
      }
    }
  }
  for (int r = 0; r < 4; ++r) {
    Values q(n, 0);
    std::int64_t largest = 1;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (draw() % 2 == 0) q[i] = 1 + static_cast<std::int64_t>(draw() % 10);
      largest = std::max(largest, q[i]);
      total += q[i];
    }
    p.requests.push_back(q);
    p.capacities.push_back(std::max(largest, total / 6));
  }
  return p;
}

// What a schedule of the project breaks, empty when it holds.
inline std::string projectBreak(const Project& p, const Values& starts) {
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] < 0 || starts[i] + p.durations[i] > p.horizon) return "task " + std::to_string(i) + " out";
  }
  for (const auto& [a, b] : p.precedences) {
    if (starts[a] + p.durations[a] > starts[b]) return "precedence " + std::to_string(a) + "<" + std::to_string(b);
  }
  for (std::size_t r = 0; r < p.requests.size(); ++r) {
    for (std::int64_t t = 0; t < p.horizon; ++t) {
      std::int64_t load = 0;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] <= t && t < starts[i] + p.durations[i]) load += p.requests[r][i];
      }
      if (load > p.capacities[r]) return "resource " + std::to_string(r) + " at " + std::to_string(t);
    }
  }
  return "";
}

// The project's model: an interval of fixed length in [0, H] per task
// (appended to `tasks`), end(a) <= start(b) per precedence, a capacity per
// resource; the makespan, max of the ends, minimised and returned.
inline int buildProject(VnOptimizer* m, const Project& p, std::vector<int>& tasks) {
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  std::vector<int> ends;
  for (const std::int64_t d : p.durations) {
    const int task = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(p.horizon));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, task), c(d)));
    tasks.push_back(task);
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, task));
  }
  for (const auto& [a, b] : p.precedences) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, ends[a], vn_create_expression_1(m, VN_OPERATOR_START, tasks[b])));
  }
  for (std::size_t r = 0; r < p.requests.size(); ++r) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (p.requests[r][i] == 0) continue;
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, c(p.requests[r][i]),
                                             vn_create_expression_2(m, VN_OPERATOR_CONTAINS, tasks[i], t)));
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    const int body = vn_create_expression_2(m, VN_OPERATOR_LEQ, load, c(p.capacities[r]));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, c(0), c(p.horizon)),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body)));
  }
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  return makespan;
}

// A flexible job-shop: jobs of operations in order, each operation on one
// of its eligible machines (with its duration there); every machine runs
// at most `capacity` operations at once.
struct FlexibleShop {
  struct Option {
    std::size_t machine;
    std::int64_t duration;
  };
  std::size_t machines = 0;
  std::int64_t capacity = 0;
  std::vector<std::vector<std::vector<Option>>> jobs;  // job, step, options
  std::int64_t horizon = 0;
};

inline std::ostream& operator<<(std::ostream& os, const FlexibleShop& f) {
  os << f.machines << " machines of capacity " << f.capacity << ", horizon " << f.horizon;
  for (std::size_t j = 0; j < f.jobs.size(); ++j) {
    os << "\njob " << j << ":";
    for (const auto& options : f.jobs[j]) {
      os << " {";
      for (const auto& o : options) os << ' ' << o.machine << ':' << o.duration;
      os << " }";
    }
  }
  return os;
}

// 10 jobs of 5 operations on 5 machines of capacity 2; each operation on 1
// to 3 machines, durations 1 to 9; the horizon the sum of the longest
// durations.
inline FlexibleShop randomShop(unsigned seed) {
  std::mt19937 draw(seed);
  FlexibleShop f;
  f.machines = 5;
  f.capacity = 2;
  for (int j = 0; j < 10; ++j) {
    std::vector<std::vector<FlexibleShop::Option>> job;
    for (int k = 0; k < 5; ++k) {
      std::vector<std::size_t> order(f.machines);
      for (std::size_t m = 0; m < f.machines; ++m) order[m] = m;
      std::shuffle(order.begin(), order.end(), draw);
      const std::size_t count = 1 + draw() % 3;
      std::vector<FlexibleShop::Option> options;
      std::int64_t longest = 0;
      for (std::size_t e = 0; e < count; ++e) {
        options.push_back({order[e], 1 + static_cast<std::int64_t>(draw() % 9)});
        longest = std::max(longest, options.back().duration);
      }
      f.horizon += longest;
      job.push_back(options);
    }
    f.jobs.push_back(job);
  }
  return f;
}

// The shop's decisions: an interval per operation (jobs in order, steps in
// order), a set decision per machine.
struct ShopModel {
  std::vector<int> operations;
  std::vector<int> machines;
  int makespan = -1;
};

// The shop's model: the machines' sets partition the operations; an
// operation on a machine has its duration there, one on an ineligible
// machine is forbidden; the steps of a job in order; each machine's
// capacity; the makespan minimised.
inline ShopModel buildShop(VnOptimizer* m, const FlexibleShop& f) {
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  ShopModel model;
  std::vector<const std::vector<FlexibleShop::Option>*> options;
  for (const auto& job : f.jobs) {
    for (const auto& step : job) options.push_back(&step);
  }
  const auto n = static_cast<std::int64_t>(options.size());
  for (std::int64_t i = 0; i < n; ++i) {
    model.operations.push_back(vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(f.horizon)));
  }
  const int operationArray =
      vn_create_expression_n(m, VN_OPERATOR_ARRAY, model.operations.data(), static_cast<int>(model.operations.size()));
  for (std::size_t k = 0; k < f.machines; ++k) model.machines.push_back(vn_create_expression_1(m, VN_OPERATOR_SET, c(n)));
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, model.machines.data(),
                                              static_cast<int>(model.machines.size())));
  for (std::size_t i = 0; i < options.size(); ++i) {
    for (std::size_t k = 0; k < f.machines; ++k) {
      const int on = vn_create_expression_2(m, VN_OPERATOR_CONTAINS, model.machines[k], c(static_cast<std::int64_t>(i)));
      std::int64_t duration = 0;
      for (const auto& option : *options[i]) {
        if (option.machine == k) duration = option.duration;
      }
      if (duration == 0) {
        vn_add_constraint(m, vn_create_expression_1(m, VN_OPERATOR_NOT, on));
      } else {
        const int length = vn_create_expression_1(m, VN_OPERATOR_LENGTH, model.operations[i]);
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, on, vn_create_expression_2(m, VN_OPERATOR_EQ, length, c(duration))));
      }
    }
  }
  std::vector<int> ends;
  std::size_t first = 0;
  for (const auto& job : f.jobs) {
    for (std::size_t s = 1; s < job.size(); ++s) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, model.operations[first + s - 1]),
                                                  vn_create_expression_1(m, VN_OPERATOR_START, model.operations[first + s])));
    }
    first += job.size();
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, model.operations[first - 1]));
  }
  for (std::size_t k = 0; k < f.machines; ++k) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int o = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int covers = vn_create_expression_2(
        m, VN_OPERATOR_LAMBDA_FUNCTION, o,
        vn_create_expression_2(m, VN_OPERATOR_CONTAINS, vn_create_expression_2(m, VN_OPERATOR_AT, operationArray, o), t));
    const int body = vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, model.machines[k], covers),
                                            c(f.capacity));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, c(0), c(f.horizon)),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body)));
  }
  model.makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, model.makespan, VN_OBJECTIVE_MINIMIZE);
  return model;
}

// What a schedule of the shop breaks, empty when it holds: `spans` the
// operations' [start, end), `onMachine` the operations each machine's set
// holds. Every operation on exactly one of its eligible machines with its
// duration there, within the horizon, the steps of a job in order, and no
// machine running more than its capacity at any time.
inline std::string shopBreak(const FlexibleShop& f, const std::vector<std::pair<std::int64_t, std::int64_t>>& spans,
                             const std::vector<std::vector<std::size_t>>& onMachine) {
  std::vector<const std::vector<FlexibleShop::Option>*> options;
  for (const auto& job : f.jobs) {
    for (const auto& step : job) options.push_back(&step);
  }
  if (spans.size() != options.size() || onMachine.size() != f.machines) return "wrong sizes";
  std::vector<std::size_t> machineOf(options.size(), f.machines);
  for (std::size_t k = 0; k < f.machines; ++k) {
    for (const std::size_t i : onMachine[k]) {
      if (i >= options.size()) return "machine " + std::to_string(k) + " holds " + std::to_string(i);
      if (machineOf[i] != f.machines) return "operation " + std::to_string(i) + " on two machines";
      machineOf[i] = k;
    }
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (machineOf[i] == f.machines) return "operation " + std::to_string(i) + " on no machine";
    std::int64_t duration = 0;
    for (const auto& option : *options[i]) {
      if (option.machine == machineOf[i]) duration = option.duration;
    }
    if (duration == 0) return "operation " + std::to_string(i) + " on an ineligible machine";
    const auto [s, e] = spans[i];
    if (e - s != duration) return "operation " + std::to_string(i) + " of a wrong length";
    if (s < 0 || e > f.horizon) return "operation " + std::to_string(i) + " out";
  }
  std::size_t first = 0;
  for (const auto& job : f.jobs) {
    for (std::size_t s = 1; s < job.size(); ++s) {
      if (spans[first + s - 1].second > spans[first + s].first) return "operation " + std::to_string(first + s) + " too early";
    }
    first += job.size();
  }
  for (std::size_t k = 0; k < f.machines; ++k) {
    for (std::int64_t t = 0; t < f.horizon; ++t) {
      std::int64_t load = 0;
      for (const std::size_t i : onMachine[k]) load += spans[i].first <= t && t < spans[i].second ? 1 : 0;
      if (load > f.capacity) return "machine " + std::to_string(k) + " at " + std::to_string(t);
    }
  }
  return "";
}

}  // namespace vorlan::test::cumul_models
