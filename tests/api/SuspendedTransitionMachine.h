// A single machine whose setups pause over the breaks of a calendar
// (suspended transitions), shared by the solve tests and the bench: the
// random machine, the enumeration of every order, and the model written
// as a condition over the consecutive elements of a list. The next job
// starts after the previous one ends, the calendar's work between the two
// covers the setup sum(range(end(T[L[i - 1]]), start(T[L[i]])), t => C[t])
// >= S[L[i - 1]][L[i]] (or, with plain setups, end(T[L[i - 1]]) + S <=
// start(T[L[i]])), and both start after their release dates. When jobs
// pause, a job's length holds its processing time and some slack, and the
// calendar's work over its span covers the processing time. Free of gtest,
// so that a bench may include it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/MachineOrderMakespan.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::suspended_transition {

inline constexpr std::int64_t kHorizon = 60;

struct Machine {
  bool pausingJobs = false;
  std::vector<std::int64_t> lengths, work, releases;  // work: processing times
  std::vector<std::vector<std::int64_t>> setups;
  std::vector<std::int64_t> calendar;  // kHorizon rates

  std::string toString() const {
    std::ostringstream out;
    out << (pausingJobs ? "jobs pause" : "jobs run through breaks") << "\ncalendar:";
    for (const std::int64_t v : calendar) out << " " << v;
    out << "\n";
    for (std::size_t j = 0; j < work.size(); ++j)
      out << "job " << j << ": length " << lengths[j] << ", work " << work[j] << ", release " << releases[j] << "\n";
    out << "setups:";
    for (const auto& row : setups) {
      for (const std::int64_t v : row) out << " " << v;
      out << ";";
    }
    return out.str();
  }

  // The calendar's work over [a, b), 0 when b <= a.
  std::int64_t workOver(std::int64_t a, std::int64_t b) const {
    std::int64_t w = 0;
    for (std::int64_t t = std::max<std::int64_t>(a, 0); t < b && t < kHorizon; ++t)
      w += calendar[static_cast<std::size_t>(t)];
    return w;
  }

  // The earliest time from t by which a setup of w is done: w units of the
  // calendar's work when `suspended`, past the horizon when never; t + w
  // for a plain setup.
  std::int64_t earliestEnd(std::int64_t t, std::int64_t w, bool suspended) const {
    if (!suspended) return t + w;
    std::int64_t e = t;
    while (e <= kHorizon && workOver(t, e) < w) ++e;
    return e;
  }

  // The earliest start from t at which job j fits within the horizon (and
  // does its work when jobs pause); past the horizon when none.
  std::int64_t earliestStart(std::size_t j, std::int64_t t) const {
    for (std::int64_t s = t; s + lengths[j] <= kHorizon; ++s)
      if (!pausingJobs || workOver(s, s + lengths[j]) >= work[j]) return s;
    return kHorizon + 1;
  }
};

// The least makespan over every order, each job as early as its release,
// the previous job's end and the setup (suspended or plain) allow; -1 when
// no order fits within the horizon. The starts a job may take only shrink
// as the jobs before it end later, so the earliest schedule of an order is
// its best.
inline std::int64_t enumerate(const Machine& m, bool suspended) {
  const std::size_t n = m.work.size();
  return scheduling_solve::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
    std::int64_t end = 0;
    for (std::size_t k = 0; k < n && end <= kHorizon; ++k) {
      const std::size_t j = order[k];
      std::int64_t start = m.releases[j];
      if (k > 0) start = std::max(start, m.earliestEnd(end, m.setups[order[k - 1]][j], suspended));
      start = m.earliestStart(j, start);
      end = start + m.lengths[j];
    }
    return end <= kHorizon ? end : -1;
  });
}

// A machine of n jobs drawn from `draw`: jobs that pause when round % 4 >=
// 2, a calendar of rates 1 and 2 on odd rounds (else 0/1); breaks of 1 to
// 4 units every 3 to 8 open units.
inline Machine randomMachine(std::mt19937& draw, std::size_t n, int round) {
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  Machine mc;
  mc.pausingJobs = round % 4 >= 2;
  const bool rates = round % 2 == 1;
  while (static_cast<std::int64_t>(mc.calendar.size()) < kHorizon) {
    for (std::int64_t k = pick(3, 8); k > 0; --k) mc.calendar.push_back(rates ? pick(1, 2) : 1);
    for (std::int64_t k = pick(1, 4); k > 0; --k) mc.calendar.push_back(0);
  }
  mc.calendar.resize(static_cast<std::size_t>(kHorizon));
  mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t j = 0; j < n; ++j) {
    mc.work.push_back(pick(1, 4));
    mc.lengths.push_back(mc.work.back() + (mc.pausingJobs ? pick(0, 2) : 0));
    mc.releases.push_back(pick(0, 6));
    for (std::size_t k = 0; k < n; ++k)
      if (j != k) mc.setups[j][k] = pick(0, 5);
  }
  return mc;
}

// How the loop reads its two elements: bound once; read again at each
// use; read again with i - 1 written in turn as i + (-1), (-1) + i and
// i - 1.
enum class Reads { Once, EachUse, EachUseMixedIndex };

// How the setup separates consecutive jobs: the calendar's work between
// them covers it, or the time between them does.
enum class Setup { Suspended, Plain };

// The machine's model in `m`, its elements read as `reads` says, its setup
// as `setup` says, the makespan minimised; the jobs' ends in `ends` and,
// when `starts` is given, their starts in it. Returns the makespan.
inline int buildMachine(VnOptimizer* m, const Machine& mc, Reads reads, Setup setup, std::vector<int>* starts,
                        std::vector<int>& ends) {
  const std::size_t n = mc.work.size();
  const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
  const int calendar = vn_create_int_const_array(m, mc.calendar.data(), static_cast<int>(kHorizon));
  const auto workOver = [&](int from, int to) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, from, to),
                                  vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t,
                                                         vn_create_expression_2(m, VN_OPERATOR_AT, calendar, t)));
  };
  std::vector<int> jobs;
  for (std::size_t j = 0; j < n; ++j) {
    const int job = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                constant(mc.lengths[j])));
    jobs.push_back(job);
    if (starts != nullptr) starts->push_back(vn_create_expression_1(m, VN_OPERATOR_START, job));
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, job));
  }
  std::vector<int> rows;
  for (const auto& row : mc.setups) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(row.size())));
  const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
  const int releases = vn_create_int_const_array(m, mc.releases.data(), static_cast<int>(n));
  const int work = vn_create_int_const_array(m, mc.work.data(), static_cast<int>(n));
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), static_cast<int>(n));
  const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(static_cast<std::int64_t>(n)));
  const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, constant(static_cast<std::int64_t>(n))));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  int uses = 0;
  const auto previousIndex = [&] {
    if (reads != Reads::EachUseMixedIndex) return vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(-1));
    switch (uses++ % 3) {
      case 0: return vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(-1));
      case 1: return vn_create_expression_2(m, VN_OPERATOR_SUM, constant(-1), i);
      default: return vn_create_expression_2(m, VN_OPERATOR_SUB, i, constant(1));
    }
  };
  const int previousOnce = vn_create_expression_2(m, VN_OPERATOR_AT, list, previousIndex());
  const int nextOnce = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
  const auto previous = [&] {
    return reads == Reads::Once ? previousOnce : vn_create_expression_2(m, VN_OPERATOR_AT, list, previousIndex());
  };
  const auto next = [&] { return reads == Reads::Once ? nextOnce : vn_create_expression_2(m, VN_OPERATOR_AT, list, i); };
  // The job of an element is read again at each use in every spelling.
  const auto timeOf = [&](int op, int element) {
    return vn_create_expression_1(m, op, vn_create_expression_2(m, VN_OPERATOR_AT, array, element));
  };
  const auto released = [&](const auto& element) {
    return vn_create_expression_2(m, VN_OPERATOR_GEQ, timeOf(VN_OPERATOR_START, element()),
                                  vn_create_expression_2(m, VN_OPERATOR_AT, releases, element()));
  };
  const auto processed = [&](const auto& element) {
    return vn_create_expression_2(
        m, VN_OPERATOR_GEQ, workOver(timeOf(VN_OPERATOR_START, element()), timeOf(VN_OPERATOR_END, element())),
        vn_create_expression_2(m, VN_OPERATOR_AT, work, element()));
  };
  const auto separated = [&] {
    if (setup == Setup::Plain)
      return vn_create_expression_2(
          m, VN_OPERATOR_LEQ,
          vn_create_expression_2(m, VN_OPERATOR_SUM, timeOf(VN_OPERATOR_END, previous()),
                                 vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous(), next())),
          timeOf(VN_OPERATOR_START, next()));
    return vn_create_expression_2(m, VN_OPERATOR_GEQ,
                                  workOver(timeOf(VN_OPERATOR_END, previous()), timeOf(VN_OPERATOR_START, next())),
                                  vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous(), next()));
  };
  std::vector<int> conditions{
      vn_create_expression_2(m, VN_OPERATOR_LEQ, timeOf(VN_OPERATOR_END, previous()),
                             timeOf(VN_OPERATOR_START, next())),
      separated(), released(previous), released(next)};
  if (mc.pausingJobs) {
    conditions.push_back(processed(previous));
    conditions.push_back(processed(next));
  }
  const int body = vn_create_expression_n(m, VN_OPERATOR_AND, conditions.data(), static_cast<int>(conditions.size()));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                              vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(1), count),
                                              vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(n));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  return makespan;
}

}  // namespace vorlan::test::suspended_transition
