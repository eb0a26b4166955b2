// Guarded intensity reads of an optional interval solved by the scheduling
// engine alone through the C interface: the objective is
// iif(presence(I), agg(I, t => C[t]) + offset, K), agg a sum, minimum,
// maximum, conjunction or disjunction of a constant calendar over I's span,
// or iif(presence(I), C[start(I)], K) and the like at the end or length.
// Minimised or maximised over every placement of I (absent included), or
// with I's start within a window when present, the engine reaches the
// value an enumeration of the placements gives, the model's own evaluation of the returned solution
// agrees with it, and nothing is lifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace optional_intensity_solve_test {

constexpr std::int64_t kHorizon = 10;

enum class Read { Sum, Min, Max, And, Or, AtStart, AtEnd, AtLength };

const char* nameOf(Read r) {
  switch (r) {
    case Read::Sum: return "sum";
    case Read::Min: return "min";
    case Read::Max: return "max";
    case Read::And: return "and";
    case Read::Or: return "or";
    case Read::AtStart: return "at start";
    case Read::AtEnd: return "at end";
    default: return "at length";
  }
}

struct Instance {
  Read read = Read::Sum;
  std::vector<std::int64_t> calendar;  // kHorizon + 1 values
  std::int64_t length = 1;
  std::int64_t offset = 0;
  std::int64_t absent = 0;
  bool maximize = false;
  // When present, I starts within [window, window + 2] (and by the horizon).
  std::optional<std::int64_t> window;

  std::string text() const {
    std::ostringstream out;
    out << nameOf(read) << " over";
    for (const std::int64_t v : calendar) out << " " << v;
    out << ", length " << length << ", offset " << offset << ", absent " << absent
        << (maximize ? ", maximised" : ", minimised");
    if (window) out << ", starting from " << *window << " to " << lastStart();
    return out.str();
  }

  // The value of the guarded read for I starting at s, or absent.
  std::int64_t value(std::optional<std::int64_t> s) const {
    if (!s) return absent;
    const std::int64_t e = *s + length;
    const auto at = [this](std::int64_t t) { return calendar[static_cast<std::size_t>(t)]; };
    std::int64_t v = 0;
    switch (read) {
      case Read::Sum:
        for (std::int64_t t = *s; t < e; ++t) v += at(t);
        break;
      case Read::Min:
        v = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t t = *s; t < e; ++t) v = std::min(v, at(t));
        break;
      case Read::Max:
        v = std::numeric_limits<std::int64_t>::min();
        for (std::int64_t t = *s; t < e; ++t) v = std::max(v, at(t));
        break;
      case Read::And:
        v = 1;
        for (std::int64_t t = *s; t < e; ++t) v = v && at(t) != 0;
        break;
      case Read::Or:
        for (std::int64_t t = *s; t < e; ++t) v = v || at(t) != 0;
        break;
      case Read::AtStart: v = at(*s); break;
      case Read::AtEnd: v = at(e); break;
      case Read::AtLength: v = at(length); break;
    }
    return v + offset;
  }

  std::int64_t lastStart() const { return window ? std::min(*window + 2, kHorizon - length) : kHorizon - length; }

  // The best value over the placements the instance allows.
  std::int64_t best() const {
    std::vector<std::optional<std::int64_t>> placements;
    placements.push_back(std::nullopt);
    for (std::int64_t s = window.value_or(0); s <= lastStart(); ++s) placements.push_back(s);
    std::int64_t b = maximize ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    for (const auto& p : placements) b = maximize ? std::max(b, value(p)) : std::min(b, value(p));
    return b;
  }
};

Instance randomInstance(std::mt19937& draw) {
  Instance inst;
  std::uniform_int_distribution<int> pick(0, 7);
  inst.read = static_cast<Read>(pick(draw));
  const bool connective = inst.read == Read::And || inst.read == Read::Or;
  const bool signedValues = inst.read == Read::Min || inst.read == Read::Max || inst.read >= Read::AtStart;
  std::uniform_int_distribution<std::int64_t> value(connective ? 0 : signedValues ? -3 : 0, connective ? 1 : 4);
  inst.calendar.resize(kHorizon + 1);
  for (std::int64_t& v : inst.calendar) v = value(draw);
  // Two runs at least: a constant calendar is a plain constant.
  inst.calendar[0] = inst.calendar[1] == 0 ? 1 : 0;
  inst.length = std::uniform_int_distribution<std::int64_t>(1, 4)(draw);
  std::uniform_int_distribution<std::int64_t> small(-6, 6);
  inst.offset = std::uniform_int_distribution<int>(0, 2)(draw) == 0 ? 0 : small(draw);
  inst.absent = small(draw);
  inst.maximize = std::uniform_int_distribution<int>(0, 1)(draw) != 0;
  if (std::uniform_int_distribution<int>(0, 2)(draw) == 0) {
    inst.window = std::uniform_int_distribution<std::int64_t>(0, kHorizon - inst.length)(draw);
  }
  return inst;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

class OptionalIntensitySolveTest : public ApiTest {};

TEST_F(OptionalIntensitySolveTest, GuardedIntensitiesReachTheEnumeratedOptimumAndLiftNothing) {
  std::mt19937 draw(361320);
  for (int round = 0; round < 40; ++round) {
    const Instance inst = randomInstance(draw);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + inst.text());
    std::string log;
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::SchedulingOnly settings;
    settings.debugVariable = "OII_DEBUG";
    scheduling_solve::setSchedulingOnly(m, log, settings);

    const int i = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, kHorizon));
    const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, i);
    // The length, read only when I is present.
    vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                                vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                                       vn_create_expression_1(m, VN_OPERATOR_LENGTH, i),
                                                                       constant(m, inst.length)),
                                                constant(m, 1)));
    if (inst.window) {
      // Read only when I is present: a required presence would leave no
      // guard to recognise.
      const int start = vn_create_expression_1(m, VN_OPERATOR_START, i);
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                                  vn_create_expression_2(m, VN_OPERATOR_GEQ, start, constant(m, *inst.window)),
                                                  constant(m, 1)));
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                                  vn_create_expression_2(m, VN_OPERATOR_LEQ, start, constant(m, inst.lastStart())),
                                                  constant(m, 1)));
    }
    const int calendar = vn_create_int_const_array(m, inst.calendar.data(), static_cast<int>(inst.calendar.size()));
    int read = -1;
    if (inst.read >= Read::AtStart) {
      const int attribute = vn_create_expression_1(
          m, inst.read == Read::AtStart ? VN_OPERATOR_START : inst.read == Read::AtEnd ? VN_OPERATOR_END : VN_OPERATOR_LENGTH, i);
      read = vn_create_expression_2(m, VN_OPERATOR_AT, calendar, attribute);
    } else {
      const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, vn_create_expression_2(m, VN_OPERATOR_AT, calendar, t));
      const VnOperator op = inst.read == Read::Sum   ? VN_OPERATOR_SUM
                            : inst.read == Read::Min ? VN_OPERATOR_MIN
                            : inst.read == Read::Max ? VN_OPERATOR_MAX
                            : inst.read == Read::And ? VN_OPERATOR_AND
                                                     : VN_OPERATOR_OR;
      read = vn_create_expression_2(m, op, i, f);
    }
    const int value = inst.offset == 0 ? read : vn_create_expression_2(m, VN_OPERATOR_SUM, read, constant(m, inst.offset));
    const int objective = vn_create_expression_3(m, VN_OPERATOR_IF, presence, value, constant(m, inst.absent));
    vn_add_objective(m, objective, inst.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    if (std::getenv("OII_DEBUG") != nullptr) std::fputs(log.c_str(), stderr);
    VnSolution* solution = vn_best_solution(m);
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
    // The model's evaluation of the returned schedule is the enumerated best.
    EXPECT_EQ(vn_solution_int_value(solution, objective), inst.best()) << log;
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), inst.best()) << log;
    const VnInterval x = vn_solution_interval_value(solution, i);
    const std::optional<std::int64_t> placed = x.end >= x.start ? std::optional<std::int64_t>(x.start) : std::nullopt;
    EXPECT_EQ(inst.value(placed), inst.best()) << log;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log;
    EXPECT_EQ(log.find("Lifting node"), std::string::npos) << log;
  }
}

}  // namespace optional_intensity_solve_test
}  // namespace vorlan::test
