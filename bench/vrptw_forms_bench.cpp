// Vehicle routing with time windows on seeded Solomon-like instances of 25
// and 50 customers (random coordinates, windows drawn around a reference
// plan that meets them, service 10; see tests/api/TimeWindowModels.h),
// solved through the C interface on 4 threads for 60 s with the time
// windows written in each form of tests/api/TimeWindowForms.h: per form,
// the status, the distance, the bound, the gap and the seconds the solve
// took. Every form states the same model, so the bounds should agree.
//
// Arguments: [seconds] [customers...] (default 60, then 25 and 50).
// A plain program printing its figures; built with the project, run by hand.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/CInterfaceWriter.h"
#include "api/TimeWindowForms.h"
#include "vorlan/vorlan.h"

namespace vorlan::vrptw_forms_bench {

using namespace vorlan::test::time_window_forms;
using Clock = std::chrono::steady_clock;

struct NamedForm {
  const char* name;
  Form form;
};

std::vector<NamedForm> forms() {
  std::vector<NamedForm> out;
  out.push_back({"per route == 0", Form{}});
  Form f;
  f.scope = Scope::AllRoutes;
  out.push_back({"summed == 0", f});
  f = Form{};
  f.forcing = Forcing::AtMostZero;
  out.push_back({"per route <= 0", f});
  f = Form{};
  f.lateness = Lateness::Iif;
  out.push_back({"iif", f});
  f = Form{};
  f.lateness = Lateness::Comparison;
  out.push_back({"late visits == 0", f});
  f = Form{};
  f.forcing = Forcing::EachVisit;
  out.push_back({"and of end <= due", f});
  f = Form{};
  f.departure = Departure::MatrixRow;
  out.push_back({"depot row of the matrix", f});
  return out;
}

void solve(const TimeWindowInstance& t, const NamedForm& f, int seconds) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "nbThreads", 4);
  vn_attrs_set_int(params, "verbosity", 0);
  vorlan::test::CInterfaceWriter w{o};
  const TimeWindowModel model = writeTimeWindowForm(w, t, f.form);
  vn_close(o);
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  VnSolution* s = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(s);
  static const char* names[] = {"inconsistent", "infeasible", "feasible", "optimal"};
  const long long value = status >= VN_SOLUTION_STATUS_FEASIBLE ? vn_solution_int_value(s, model.distance) : -1;
  const long long bound = vn_solution_int_objective_bound(s, 0);
  const double gap = value > 0 ? 100.0 * double(value - bound) / double(value) : 100.0;
  std::printf("  %-26s %-12s distance %6lld  bound %6lld  gap %6.2f %%  %6.1f s\n", f.name, names[status], value, bound,
              gap, elapsed);
  std::fflush(stdout);
  vn_delete_optimizer(o);
}

}  // namespace vorlan::vrptw_forms_bench

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<int> sizes;
  for (int a = 2; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
  if (sizes.empty()) sizes = {25, 50};
  for (const int n : sizes) {
    // About eight customers per vehicle.
    using namespace vorlan::vrptw_forms_bench;
    const TimeWindowInstance t = vorlan::test::time_window_models::randomInstance(2027, n, (n + 7) / 8);
    std::printf("%d customers, %d vehicles, horizon %lld, %d s on 4 threads\n", n, t.vehicles,
                static_cast<long long>(t.horizon), seconds);
    for (const NamedForm& f : forms()) solve(t, f, seconds);
  }
  return 0;
}
