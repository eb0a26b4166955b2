// Helpers of the api tests whose machine runs four jobs in the order of a
// list, with asymmetric setups between neighbours: the instance, the
// schedule read back from a solution and its checks, and a fixture that
// creates the jobs, the setup table and the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::local_search_chain_support {

using Values = std::vector<std::int64_t>;
using Matrix = std::vector<Values>;

inline const Values kLengths{3, 2, 4, 1};
// Asymmetric setups: the best order is not the order of the jobs.
inline const Matrix kSetups{{0, 4, 1, 3}, {2, 0, 5, 1}, {1, 3, 0, 4}, {3, 1, 2, 0}};
inline constexpr std::int64_t kHorizon = 60;

struct Schedule {
  Values order;
  std::vector<VnInterval> jobs;
};

inline std::string toString(const Schedule& s) {
  std::ostringstream out;
  out << "order";
  for (const std::int64_t j : s.order) out << ' ' << j;
  for (std::size_t j = 0; j < s.jobs.size(); ++j) out << "; job " << j << " [" << s.jobs[j].start << ", " << s.jobs[j].end << ")";
  return out.str();
}

// Every job once in the list, each of its length within the horizon.
inline bool placesEveryJobOnce(const Schedule& s) {
  Values sorted = s.order;
  std::sort(sorted.begin(), sorted.end());
  Values all(kLengths.size());
  std::iota(all.begin(), all.end(), 0);
  if (sorted != all) return false;
  for (std::size_t j = 0; j < kLengths.size(); ++j) {
    if (s.jobs[j].start < 0 || s.jobs[j].end > kHorizon || s.jobs[j].end - s.jobs[j].start != kLengths[j]) return false;
  }
  return true;
}

inline std::int64_t makespanOf(const Schedule& s) {
  std::int64_t m = 0;
  for (const VnInterval& job : s.jobs) m = std::max(m, job.end);
  return m;
}

class ChainMachineFixture : public local_search_solve_support::LocalSearchModelFixture {
protected:
  // The jobs, each of its length in [0, kHorizon], kept in jobs_; their
  // ends returned.
  std::vector<int> addJobs() {
    std::vector<int> ends;
    for (const std::int64_t length : kLengths) {
      const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
      vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, job), constant(length)));
      jobs_.push_back(job);
      ends.push_back(op1(VN_OPERATOR_END, job));
    }
    return ends;
  }

  // The setups as an array of constant arrays, read S[a][b].
  int setupTable() {
    std::vector<int> rows;
    for (const Values& row : kSetups) {
      std::vector<int> entries;
      for (const std::int64_t v : row) entries.push_back(constant(v));
      rows.push_back(array(entries));
    }
    return array(rows);
  }

  // The list of the jobs in list_, holding every job; its count returned.
  int addFullList() {
    const auto n = static_cast<std::int64_t>(kLengths.size());
    list_ = op1(VN_OPERATOR_LIST, constant(n));
    const int count = op1(VN_OPERATOR_COUNT, list_);
    vn_add_constraint(m_, op2(VN_OPERATOR_EQ, count, constant(n)));
    return count;
  }

  Schedule read(VnSolution* solution) const {
    Schedule s;
    VnCollection* order = vn_solution_collection_value(solution, list_);
    for (int k = 0; k < vn_collection_count(order); ++k) s.order.push_back(vn_collection_get(order, k));
    for (const int job : jobs_) s.jobs.push_back(vn_solution_interval_value(solution, job));
    return s;
  }

  std::vector<int> jobs_;
  int list_ = -1;
  int makespan_ = -1;
};

}  // namespace vorlan::test::local_search_chain_support
