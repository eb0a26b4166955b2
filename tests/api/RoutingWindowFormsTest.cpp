// Time windows written in every form users give them (TimeWindowForms.h),
// solved through the C interface by the routing engine alone: each form is
// recognised as time windows, and the solve proves the optimum that the
// enumeration of every plan finds, with the same status, value and bound
// whatever the form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/RoutingSolveSupport.h"
#include "api/TimeWindowForms.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_window_forms_test {

using namespace time_window_forms;
using time_window_models::bruteForceTwoRoutes;
using routing_solve_support::appendToLog;
using routing_solve_support::Result;
using routing_solve_support::routingAlone;
using routing_solve_support::solveInto;

class RoutingWindowFormsTest : public ApiTest {
protected:
  // The routing engine alone, its detector's report at verbosity 2.
  static Result solve(const TimeWindowInstance& t, const Form& f, int timeLimit = 60) {
    Result r;
    OptimizerPtr o = routingAlone(r, 2, timeLimit);
    CInterfaceWriter w{o.get()};
    const TimeWindowModel model = writeTimeWindowForm(w, t, f);
    solveInto(o.get(), model.distance, r);
    return r;
  }
};

// Six customers and two vehicles, windows drawn around a plan that meets
// them (TimeWindowModels.h), the horizon lowered until the return deadline
// costs distance: each form's optimum then depends on every structure it
// states. The first seed whose horizon can bind so.
TimeWindowInstance instance() {
  for (std::uint32_t seed = 1;; ++seed) {
    TimeWindowInstance t = time_window_models::randomInstance(seed, 6, 2);
    const std::int64_t free = bruteForceTwoRoutes(t, false);
    while (t.horizon > 0) {
      --t.horizon;
      const std::int64_t bound = bruteForceTwoRoutes(t, true);
      if (bound == std::numeric_limits<std::int64_t>::max()) break;
      if (bound > free) return t;
    }
  }
}

std::vector<Form> forms() {
  std::vector<Form> out;
  const Form canonical;
  out.push_back(canonical);
  for (const Scope s : {Scope::AllRoutes}) {
    Form f = canonical;
    f.scope = s;
    out.push_back(f);
  }
  for (const Scope s : {Scope::PerRoute, Scope::AllRoutes}) {
    for (const Forcing g : {Forcing::AtMostZero}) {
      Form f = canonical;
      f.scope = s;
      f.forcing = g;
      out.push_back(f);
    }
    for (const Lateness l : {Lateness::MaxZeroReversed, Lateness::Iif, Lateness::Comparison}) {
      Form f = canonical;
      f.scope = s;
      f.lateness = l;
      out.push_back(f);
    }
  }
  {
    Form f = canonical;
    f.forcing = Forcing::EachVisit;
    out.push_back(f);
  }
  // The returns' lateness summed over the routes, or joined to the
  // visits' lateness in their sum over the routes or in each route's own.
  {
    Form f = canonical;
    f.returnForm = ReturnForm::Summed;
    out.push_back(f);
  }
  for (const Scope s : {Scope::AllRoutes, Scope::PerRoute}) {
    for (const Forcing g : {Forcing::EqualZero, Forcing::AtMostZero}) {
      Form f = canonical;
      f.scope = s;
      f.forcing = g;
      f.returnForm = ReturnForm::WithLateness;
      out.push_back(f);
    }
  }
  for (const bool service : {true, false}) {
    for (const bool deadline : {true, false}) {
      for (const Departure d : {Departure::LegArray, Departure::MatrixRow}) {
        Form f = canonical;
        f.service = service;
        f.returnDeadline = deadline;
        f.departure = d;
        if (service && deadline && d == Departure::LegArray) continue;
        out.push_back(f);
      }
    }
  }
  return out;
}

TEST_F(RoutingWindowFormsTest, EveryFormIsDetectedAndProvesTheEnumeratedOptimum) {
  const TimeWindowInstance t = instance();
  ASSERT_GT(bruteForceTwoRoutes(t, true), bruteForceTwoRoutes(t, false)) << "the horizon does not bind\n" << t.text();
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.text() + "\n" + t.text());
    const TimeWindowInstance data = f.service ? t : withoutService(t);
    const std::int64_t optimum = bruteForceTwoRoutes(data, f.returnDeadline);
    ASSERT_LT(optimum, std::numeric_limits<std::int64_t>::max());
    const Result r = solve(data, f);
    EXPECT_NE(r.log.find("time windows found"), std::string::npos) << r.log;
    EXPECT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
    EXPECT_EQ(r.value, optimum) << r.log;
    EXPECT_EQ(r.bound, optimum) << r.log;
  }
}

// Forms that state something else than time windows, or state them in a
// way the detector does not read: it declines, and its report at
// verbosity 2 names the sub-expression that stopped it.
TEST_F(RoutingWindowFormsTest, AFormNotReadIsDeclinedAndTheReportNamesWhereItStopped) {
  const TimeWindowInstance t = instance();
  struct Case {
    Form form;
    const char* report;
    const char* reading = "Time windows: the visit end times ";  // what the report is about
  };
  std::vector<Case> cases;
  {
    Form f;
    f.reversedTravel = true;
    cases.push_back({f, "where the detector reads the arrival from the previous visit"});
  }
  {
    Form f;
    f.lateness = Lateness::DueByPosition;
    cases.push_back({f, "not the lateness of a visit"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.text());
    // No plan is proven.
    const Result r = solve(t, c.form, 2);
    EXPECT_NE(r.log.find("time windows not found"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(c.reading), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(c.report), std::string::npos) << r.log;
    // What the routing engine solved is a relaxation: no proof is claimed
    // from it.
    EXPECT_NE(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
    EXPECT_NE(r.status, VN_SOLUTION_STATUS_INCONSISTENT) << r.log;
  }
}

// The model of TimeWindowModels.h as it stands, with the routing engine
// alone: its windows are found and the optimum proven, no status of
// infeasibility.
TEST_F(RoutingWindowFormsTest, TheTimeWindowModelIsSolvedToItsOptimumByTheRoutingEngineAlone) {
  const TimeWindowInstance t = instance();
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "vrpVerbosity", 1);
  vn_attrs_set_int(params, "timeLimit", 60);
  std::string log;
  vn_set_log_writer(o.get(), appendToLog, &log, 0);
  const TimeWindowModel model = time_window_models::buildTimeWindowModel(o.get(), t);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  VnSolution* s = vn_best_solution(o.get());
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL) << log << t.text();
  EXPECT_EQ(vn_solution_int_value(s, model.distance), bruteForceTwoRoutes(t, true)) << log << t.text();
  EXPECT_NE(log.find("time windows found"), std::string::npos) << log;
}

// A constraint the routing detector does not read (both vehicles visit as
// many customers, of an odd number: no plan meets it) makes what the
// routing engine solves a relaxation. Its optimum is refused by the model:
// the engine's bound stands, no solution is claimed, and the solve is
// neither called optimal nor inconsistent.
TEST_F(RoutingWindowFormsTest, ARelaxationProvedOptimalClaimsNoSolution) {
  const TimeWindowInstance t = time_window_models::randomInstance(3, 5, 2);
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "vrpVerbosity", 1);
  vn_attrs_set_int(params, "timeLimit", 2);
  std::string log;
  vn_set_log_writer(o.get(), appendToLog, &log, 0);
  const TimeWindowModel model = time_window_models::buildTimeWindowModel(o.get(), t);
  const int c0 = vn_create_expression_n(o.get(), VN_OPERATOR_COUNT, &model.routes[0], 1);
  const int c1 = vn_create_expression_n(o.get(), VN_OPERATOR_COUNT, &model.routes[1], 1);
  const int same[] = {c0, c1};
  vn_add_constraint(o.get(), vn_create_expression_n(o.get(), VN_OPERATOR_EQ, same, 2));
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  VnSolution* s = vn_best_solution(o.get());
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_INFEASIBLE) << log;
  // The relaxation's proven bound: every route set drives some distance.
  EXPECT_GT(vn_solution_int_objective_bound(s, 0), 0) << log;
  EXPECT_NE(log.find("Routes refused by the model: the routing models are relaxations, their bounds stand"),
            std::string::npos)
      << log;
}

}  // namespace routing_window_forms_test
}  // namespace vorlan::test
