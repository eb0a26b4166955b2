// The zero-objective heuristic of the mixed-integer nonlinear engine,
// through the C interface ("minlpZeroObjDffLevel" 2: the feasibility model
// is always solved by a nested search before the configurations are
// built):
//   - vn_stop during a long nested search (x^2 = 2 y^2 over large integer
//     ranges, whose relaxations stay feasible) ends the nested search and the whole solve, which records
//     the stop as the objective's status ("TIME"), proves nothing and
//     leaves the optimizer stopped; the nested search's own trace, indented
//     by four blanks, shows it received the stop;
//   - on a feasible model the point the nested search finds is published
//     and satisfies every constraint of the model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_zero_objective_dff_test {

// Safety net: a solve that the stop does not end is stopped again here and
// fails the test by its status, never by a duration.
constexpr auto kHangGuard = std::chrono::seconds(120);

struct SharedLog {
  std::mutex mutex;
  std::string text;

  bool contains(const std::string& needle) {
    std::lock_guard lock(mutex);
    return text.find(needle) != std::string::npos;
  }
};

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  auto* log = static_cast<SharedLog*>(data);
  std::lock_guard lock(log->mutex);
  log->text.append(text, static_cast<std::size_t>(length));
}

int binary(VnOptimizer* o) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 1));
}

int sum(VnOptimizer* o, const std::vector<int>& operands) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, operands.data(), static_cast<int>(operands.size()));
}

void constrain(VnOptimizer* o, int lhs, int op, double rhs) {
  vn_add_constraint(o, vn_create_expression_2(o, op, lhs, vn_create_double_constant(o, rhs)));
}

// x[p][h] = 1 puts pigeon p in hole h; every pigeon in a hole, at most one
// pigeon per hole, and exp(z) + (number of placements) <= e + pigeons
// (never binding, but nonlinear). Minimises the number of placements.
std::vector<std::vector<int>> pigeonModel(VnOptimizer* o, int pigeons, int holes, int& z) {
  std::vector<std::vector<int>> x(pigeons, std::vector<int>(holes));
  std::vector<int> all;
  for (int p = 0; p < pigeons; ++p) {
    for (int h = 0; h < holes; ++h) {
      x[p][h] = binary(o);
      all.push_back(x[p][h]);
    }
    constrain(o, sum(o, x[p]), VN_OPERATOR_GEQ, 1.0);
  }
  for (int h = 0; h < holes; ++h) {
    std::vector<int> column;
    for (int p = 0; p < pigeons; ++p) column.push_back(x[p][h]);
    constrain(o, sum(o, column), VN_OPERATOR_LEQ, 1.0);
  }
  z = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                             vn_create_double_constant(o, 1.0));
  const int exponential = vn_create_expression_1(o, VN_OPERATOR_EXP, z);
  constrain(o, vn_create_expression_2(o, VN_OPERATOR_SUM, exponential, sum(o, all)), VN_OPERATOR_LEQ,
            std::exp(1.0) + pigeons);
  vn_add_objective(o, sum(o, all), VN_OBJECTIVE_MINIMIZE);
  return x;
}

// x^2 = 2 y^2 over the integers 1 .. 10^6: no solution (the square root of
// 2 is irrational), but every relaxation along the line x = sqrt(2) y is
// feasible, so that the search has to split the boxes down to single
// points. Minimises x.
void sqrtTwoModel(VnOptimizer* o) {
  const auto integer = [o] {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 1),
                                  vn_create_int_constant(o, 1000000));
  };
  const int x = integer();
  const int y = integer();
  const int xx = vn_create_expression_2(o, VN_OPERATOR_PROD, x, x);
  const int yy = vn_create_expression_2(o, VN_OPERATOR_PROD, y, y);
  const int twoYy = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, 2.0), yy);
  constrain(o, vn_create_expression_2(o, VN_OPERATOR_SUB, xx, twoYy), VN_OPERATOR_EQ, 0.0);
  vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
}

void minlpOnly(VnOptimizer* o, SharedLog* log) {
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "verbosity", 1);
  vn_attrs_set_int(p, "nbThreads", 1);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "timeLimit", 600);
  vn_attrs_set_int(p, "minlpZeroObjDffLevel", 2);
  vn_attrs_set_int(p, "minlpVerbosity", 8);
  vn_set_log_writer(o, appendToLog, log, 0);
}

std::string stringStatistic(VnOptimizer* o, const char* name) {
  char buffer[64] = {};
  vn_attrs_get_string(vn_stats(o), name, buffer, static_cast<int>(sizeof buffer));
  return buffer;
}

class MinlpZeroObjectiveDffTest : public ApiTest {};

TEST_F(MinlpZeroObjectiveDffTest, StopDuringTheNestedSearchEndsTheSolve) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  SharedLog log;
  sqrtTwoModel(o);
  minlpOnly(o, &log);
  vn_close(o);
  std::thread solver([o] { vn_solve(o); });
  // The nested search has started once its first line reached the log.
  const auto start = std::chrono::steady_clock::now();
  while (!log.contains("    Starting solve of objective 0") && std::chrono::steady_clock::now() - start < kHangGuard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool nestedStarted = log.contains("    Starting solve of objective 0");
  // The stop goes at once: left alone, the nested search proves the model
  // inconsistent a quarter of a second after it starts.
  const bool nestedEnded = log.contains("    Internal stop received") || log.contains("    Final solution");
  vn_stop(o);
  solver.join();
  expectNoError();
  SCOPED_TRACE(log.text);
  ASSERT_TRUE(nestedStarted);
  // The stop came while the nested search was still at work ...
  ASSERT_FALSE(nestedEnded);
  // ... which heard it, and the solve recorded it as its status.
  EXPECT_TRUE(log.contains("    External stop received"));
  EXPECT_EQ(stringStatistic(o, "minlp.bb.status"), "TIME");
  EXPECT_EQ(vn_state(o), VN_STATE_STOPPED);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  // Nothing was proven: x^2 = 2 y^2 has no solution with y >= 1, but the
  // search was cut short.
  EXPECT_NE(vn_solution_status(s), VN_SOLUTION_STATUS_INCONSISTENT);
  EXPECT_NE(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
}

TEST_F(MinlpZeroObjectiveDffTest, PublishedNestedPointSatisfiesTheModel) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  SharedLog log;
  int z = 0;
  const int pigeons = 5;
  const int holes = 6;
  const std::vector<std::vector<int>> x = pigeonModel(o, pigeons, holes, z);
  minlpOnly(o, &log);
  vn_attrs_set_int(vn_params(o), "timeLimit", 60);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  SCOPED_TRACE(log.text);
  EXPECT_TRUE(std::isfinite(vn_attrs_get_double(vn_stats(o), "minlp.primal.zeroObjDff")));
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  const VnSolutionStatus status = vn_solution_status(s);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL);
  int placements = 0;
  std::vector<int> perHole(holes, 0);
  for (int p = 0; p < pigeons; ++p) {
    int placed = 0;
    for (int h = 0; h < holes; ++h) {
      const long long v = vn_solution_int_value(s, x[p][h]);
      ASSERT_TRUE(v == 0 || v == 1);
      placed += static_cast<int>(v);
      perHole[h] += static_cast<int>(v);
    }
    EXPECT_GE(placed, 1) << "pigeon " << p;
    placements += placed;
  }
  for (int h = 0; h < holes; ++h) EXPECT_LE(perHole[h], 1) << "hole " << h;
  const double zv = vn_solution_double_value(s, z);
  EXPECT_GE(zv, -1e-9);
  EXPECT_LE(zv, 1.0 + 1e-9);
  EXPECT_LE(std::exp(zv) + placements, std::exp(1.0) + pigeons + 1e-6);
}

}  // namespace minlp_zero_objective_dff_test
}  // namespace vorlan::test
