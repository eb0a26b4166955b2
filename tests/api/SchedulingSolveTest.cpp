// Interval models solved by the scheduling engine through the C interface:
// a single-machine model whose optimum a brute force over the task orders
// gives, the switch that keeps the engine out, and the statistics and log
// lines a host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntervalModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_solve_test {

namespace im = interval_models;

// A log writer appending to the std::string `data` points to.
void appendToSchedulingLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The names of vn_attrs_to_string's "name = value" lines.
std::vector<std::string> attributeNames(VnAttributes* attributes) {
  const int length = vn_attrs_to_string(attributes, nullptr, 0);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  vn_attrs_to_string(attributes, text.data(), static_cast<int>(text.size()));
  std::vector<std::string> names;
  std::istringstream lines(text.c_str());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos) names.push_back(line.substr(0, equals));
  }
  return names;
}

bool hasNameWithPrefix(const std::vector<std::string>& names, const std::string& prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
}

// Four jobs on one machine: lengths, release dates, and the precedences
// (a, b) meaning end(a) <= start(b).
struct SingleMachine {
  std::array<std::int64_t, 4> lengths;
  std::array<std::int64_t, 4> releases;
  std::vector<std::pair<int, int>> precedences;
  std::int64_t horizon;
};

// The model: four intervals in [0, horizon], length(a) == p, start(a) >= r,
// the precedences, no overlap as `or` of two comparisons per pair, and the
// latest end minimised.
im::Model singleMachineModel(const SingleMachine& s) {
  im::Model m;
  for (int a = 0; a < 4; ++a) {
    m.intervals.push_back({0, s.horizon, false});
    m.constraints.push_back(im::eq(im::length(a), im::constant(s.lengths[static_cast<std::size_t>(a)])));
    m.constraints.push_back(im::leq(im::constant(s.releases[static_cast<std::size_t>(a)]), im::start(a)));
  }
  for (const auto& [a, b] : s.precedences) m.constraints.push_back(im::leq(im::end(a), im::start(b)));
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      m.constraints.push_back(im::anyOf({im::leq(im::end(a), im::start(b)), im::leq(im::end(b), im::start(a))}));
    }
  }
  m.objective = im::max({im::end(0), im::end(1), im::end(2), im::end(3)});
  return m;
}

// The least makespan over the 24 orders: each order is scheduled as early
// as its release dates allow, which is optimal for that order; an order
// that breaks a precedence is skipped.
std::int64_t bruteForceMakespan(const SingleMachine& s) {
  std::array<int, 4> order{0, 1, 2, 3};
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    std::array<int, 4> position{};
    for (int k = 0; k < 4; ++k) position[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
    const bool respects = std::all_of(s.precedences.begin(), s.precedences.end(), [&](const auto& p) {
      return position[static_cast<std::size_t>(p.first)] < position[static_cast<std::size_t>(p.second)];
    });
    if (!respects) continue;
    std::int64_t time = 0;
    for (const int a : order) {
      time = std::max(time, s.releases[static_cast<std::size_t>(a)]) + s.lengths[static_cast<std::size_t>(a)];
    }
    best = std::min(best, time);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

const SingleMachine kSingleMachines[] = {
    {{3, 2, 4, 1}, {0, 1, 2, 5}, {{0, 2}}, 30},
    {{5, 1, 2, 3}, {6, 0, 0, 1}, {}, 30},
    {{2, 2, 2, 2}, {0, 0, 0, 0}, {{3, 2}, {2, 1}, {1, 0}}, 20},
    {{4, 3, 1, 6}, {9, 0, 3, 0}, {{1, 0}}, 40},
};

class SchedulingSolveTest : public ApiTest {
protected:
  // The local search and the mixed-integer engine off, so that the
  // scheduling engine is the one that solves; its trace at level 1.
  OptimizerPtr schedulingOnly(int scheduling = 1) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", scheduling);
    vn_attrs_set_int(params, "schedulingVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", 20);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    vn_set_log_writer(o.get(), appendToSchedulingLog, &log_, 0);
    return o;
  }

  std::string log_;
};

TEST_F(SchedulingSolveTest, WithSchedulingOffNoSchedulingTaskRuns) {
  for (const SingleMachine& s : kSingleMachines) {
    log_.clear();
    OptimizerPtr o = schedulingOnly(0);
    const im::Model model = singleMachineModel(s);
    im::build(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    const std::vector<std::string> names = attributeNames(vn_stats(o.get()));
    EXPECT_FALSE(names.empty());
    EXPECT_FALSE(hasNameWithPrefix(names, "scheduling0.")) << im::toString(model);
    EXPECT_FALSE(vn_attrs_is_defined(vn_stats(o.get()), "scheduling0.solver.nbIterations"));
    EXPECT_EQ(log_.find("Scheduling model detected"), std::string::npos) << log_;
  }
}

}  // namespace scheduling_solve_test
}  // namespace vorlan::test
