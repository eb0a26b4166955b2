// The scheduling engine's lines that can repeat at the rate of its search,
// through the C interface at "schedulingVerbosity" 2: a flexible job-shop
// whose optional copies the model refuses to leave absent makes every proof
// of the engine rest on a refused schedule, thousands of times a second.
// The log shows the line at most once a second per task, with its count.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace repeated_scheduling_lines_test {

constexpr int kJobs = 4;
constexpr int kSteps = 3;
constexpr int kOps = kJobs * kSteps;
constexpr int kMachines = 3;
constexpr int kThreads = 2;
constexpr int kTimeLimit = 3;
using Durations = std::array<std::array<std::int64_t, kMachines>, kOps>;

constexpr const char* kProofLine = "Proof rests on a schedule the model refused";

// The lines of `log` that hold `text`.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < log.size()) {
    std::size_t to = log.find('\n', from);
    if (to == std::string::npos) to = log.size();
    const std::string line = log.substr(from, to - from);
    if (line.find(text) != std::string::npos) lines.push_back(line);
    from = to + 1;
  }
  return lines;
}

// The occurrences a line stands for: 1, or the count of its suffix.
std::uint64_t occurrencesOf(const std::string& line) {
  const std::size_t at = line.find(" (repeated ");
  if (at == std::string::npos) return 1;
  return std::strtoull(line.c_str() + at + 11, nullptr, 10);
}

// Operations with an optional copy per eligible machine, exactly one copy
// present, the copies of a machine apart, the copy tied to its operation by
// presence(y) <= (y == op) and its length under its presence: an absent
// copy's interval equality is undefined, so the model refuses the schedules
// with absent copies that the engine finds (which reads the equality as
// holding where y is present), and each proof of the engine rests on a
// refused schedule. (Written presence(y) <= (length(y) == d), the length
// would make every copy present, as the model does, and the engine would
// prove the model has no schedule.)
int build(VnOptimizer* m, const Durations& durations) {
  const std::int64_t horizon = scheduling_solve::horizonOf(durations);
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  std::vector<int> ops;
  std::vector<std::vector<int>> onMachine(kMachines);
  for (int i = 0; i < kOps; ++i) {
    const int op = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, c(0), c(horizon));
    ops.push_back(op);
    std::vector<int> presences;
    for (int k = 0; k < kMachines; ++k) {
      const std::int64_t d = durations[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      if (d == 0) continue;
      const int y = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(horizon));
      const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y);
      presences.push_back(presence);
      onMachine[static_cast<std::size_t>(k)].push_back(y);
      const int same = vn_create_expression_2(m, VN_OPERATOR_EQ, y, op);
      const int lasts = vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, y), c(d));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, presence, same));
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence, lasts, c(1)));
    }
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                vn_create_expression_n(m, VN_OPERATOR_SUM, presences.data(),
                                                                       static_cast<int>(presences.size())),
                                                c(1)));
  }
  for (const std::vector<int>& copies : onMachine) {
    for (std::size_t a = 0; a < copies.size(); ++a) {
      for (std::size_t b = a + 1; b < copies.size(); ++b) scheduling_solve::addApartWhenBothPresent(m, copies[a], copies[b]);
    }
  }
  return scheduling_solve::addJobsAndMakespan(m, ops, kJobs, kSteps);
}

class RepeatedSchedulingLinesTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  RepeatedSchedulingLinesTest() {
    settings_.verbosity = 2;
    settings_.threads = kThreads;
    settings_.timeLimit = kTimeLimit;
  }
};

// Each task writes the line when it first comes and then at most once a
// second; the solve lasts its time limit, so a few lines per task at most,
// however often the proofs came.
TEST_F(RepeatedSchedulingLinesTest, ARefusedProofLineIsWrittenAtMostOnceASecond) {
  std::mt19937 draw(20270101);
  Durations durations{};
  scheduling_solve::drawDurations(durations, draw);
  const Solved solved = solveModel([&](VnOptimizer* m) { build(m, durations); });
  const std::vector<std::string> lines = linesWith(log_, kProofLine);
  ASSERT_GE(lines.size(), 1u) << log_;
  // A loaded machine may stretch the solve past its limit by a second or two.
  EXPECT_LE(lines.size(), static_cast<std::size_t>(kThreads * (kTimeLimit + 4))) << log_.substr(0, 4000);
  std::uint64_t occurrences = 0;
  for (const std::string& line : lines) occurrences += occurrencesOf(line);
  EXPECT_GE(occurrences, lines.size());
}

}  // namespace repeated_scheduling_lines_test
}  // namespace vorlan::test
