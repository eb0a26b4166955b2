// How long a solve takes to come back once it should end: the time from
// vn_stop (sent from another thread) or from the time limit to the return
// of vn_solve, median and worst of 20 runs, for
//   - the interior-point task alone on a large non-convex model (100,000
//     tilted double wells coupled by one linear equality, on 2 threads),
//     stopped at moments spread over its first seconds;
//   - the black-box engine on a 4-dimensional Rastrigin function with its
//     default inner solves, on 4 threads, stopped by vn_stop and by a
//     2-second "timeLimit".
// A plain program printing its table.
//
//   stop_delay_bench [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/BlackBoxHosts.h"
#include "vorlan/vorlan.h"

namespace stop_delay_bench {

using Clock = std::chrono::steady_clock;
namespace hosts = vorlan::test::bb_hosts;

constexpr int kWells = 100000;
constexpr int kBbTimeLimit = 2;

int floatIn(VnOptimizer* o, double lower, double upper) {
  return vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, lower),
                                vn_create_double_constant(o, upper));
}

int nary(VnOptimizer* o, VnOperator code, std::vector<int> operands) {
  return vn_create_expression_n(o, code, operands.data(), static_cast<int>(operands.size()));
}

// min sum (x_i^2 - 1)^2 + t_i x_i over [-2, 2]^n, t_i in {-0.5, ..., 0.5}
// in turn, subject to sum x_i = n / 2: no bound closes the gap, so the
// interior-point restarts run until stopped.
void writeWells(VnOptimizer* o) {
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> x;
  std::vector<int> terms;
  const int one = c(1);
  std::vector<int> tilts;
  for (int k = 0; k < 11; ++k) tilts.push_back(c((k - 5) / 10.0));
  for (int i = 0; i < kWells; ++i) {
    const int xi = floatIn(o, -2, 2);
    x.push_back(xi);
    const int well = vn_create_expression_2(o, VN_OPERATOR_SUB, nary(o, VN_OPERATOR_PROD, {xi, xi}), one);
    terms.push_back(nary(o, VN_OPERATOR_PROD, {well, well}));
    terms.push_back(nary(o, VN_OPERATOR_PROD, {tilts[static_cast<std::size_t>(i % 11)], xi}));
  }
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, nary(o, VN_OPERATOR_SUM, x), c(kWells / 2.0)));
  vn_add_objective(o, nary(o, VN_OPERATOR_SUM, terms), VN_OBJECTIVE_MINIMIZE);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "minlp", 0);
  vn_attrs_set_int(p, "nbThreads", 2);
  vn_attrs_set_int(p, "verbosity", 0);
}

// Closes the model `write` builds, solves it and returns the milliseconds
// from the end (vn_stop after `stopAfter`, or the time limit `limit` when
// stopAfter is negative) to the return of vn_solve.
double delayOf(const std::function<void(VnOptimizer*)>& write, std::chrono::milliseconds stopAfter, int limit) {
  VnOptimizer* o = vn_create_optimizer();
  write(o);
  if (stopAfter.count() < 0) vn_attrs_set_int(vn_params(o), "timeLimit", limit);
  vn_close(o);
  const Clock::time_point started = Clock::now();
  Clock::time_point end = started + std::chrono::seconds(limit);
  std::thread stopper;
  if (stopAfter.count() >= 0) {
    stopper = std::thread([&] {
      std::this_thread::sleep_for(stopAfter);
      end = Clock::now();
      vn_stop(o);
    });
  }
  vn_solve(o);
  const Clock::time_point returned = Clock::now();
  if (stopper.joinable()) stopper.join();
  vn_delete_optimizer(o);
  return std::chrono::duration<double, std::milli>(returned - end).count();
}

void report(const char* name, std::vector<double> delays) {
  std::sort(delays.begin(), delays.end());
  const double median = delays[delays.size() / 2];
  std::printf("%-44s %10.1f %10.1f\n", name, median, delays.back());
  std::fflush(stdout);
}

}  // namespace stop_delay_bench

int main(int argc, char** argv) {
  using namespace stop_delay_bench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::mt19937 random(20261230);
  std::printf("%-44s %10s %10s   (ms, %d runs)\n", "case", "median", "worst", runs);

  std::vector<double> ipm;
  std::uniform_int_distribution<int> ipmMoment(300, 3000);
  for (int r = 0; r < runs; ++r) ipm.push_back(delayOf(writeWells, std::chrono::milliseconds(ipmMoment(random)), 600));
  report("interior point, 100000 wells, vn_stop", ipm);

  hosts::RecordingHost host([](const std::vector<double>& x) { return std::vector<double>{hosts::rastrigin(x)}; });
  const auto writeRastrigin = [&host](VnOptimizer* o) {
    const std::vector<hosts::Box> boxes(4, hosts::Box{-5.12, 5.12, false});
    hosts::writeCallModel(o, host, boxes, 100000);
    VnAttributes* p = vn_params(o);
    vn_attrs_set_int(p, "verbosity", 0);
    vn_attrs_set_int(p, "nbThreads", 4);
    vn_attrs_set_int(p, "timeLimit", 600);
  };
  std::vector<double> bbStop;
  std::uniform_int_distribution<int> bbMoment(500, 2500);
  for (int r = 0; r < runs; ++r) {
    bbStop.push_back(delayOf(writeRastrigin, std::chrono::milliseconds(bbMoment(random)), 600));
  }
  report("black box, Rastrigin-4, 4 threads, vn_stop", bbStop);
  std::vector<double> bbLimit;
  for (int r = 0; r < runs; ++r) bbLimit.push_back(delayOf(writeRastrigin, std::chrono::milliseconds(-1), kBbTimeLimit));
  report("black box, Rastrigin-4, 4 threads, timeLimit 2", bbLimit);
  return 0;
}
