// Models solved by one engine alone, through the C interface: every other
// engine is off, so nothing masks an engine that gives up on a feasible
// model.
//
// - Two integer and float models whose presolve leaves no variable: with
//   a*u - a*u as objective the point presolve rebuilds misses the equality
//   by more than the model's tolerance; with 0*a it does not.
// - A closed tour over seven cities whose starting tour is 147 and whose
//   optimum 143 the routing engine proves without reaching it by probing.
// - Models that no engine on takes: the log says so at level 1, with each
//   engine's reason, instead of an unexplained end.
//
// Each result is checked by the test alone: the constraints and the
// objective recomputed from the values read back, the shortest tour by
// enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CvrpApiWriter.h"
#include "api/SolveLogLines.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace engine_alone_solve_test {

constexpr const char* kEngines[] = {"bb", "scheduling", "minlp", "nlp", "vrp", "ls"};

using solve_log_lines::appendToLog;
using solve_log_lines::linesWith;

enum class ModelKind { RebuiltPointOffTolerance, ZeroObjective, SevenCityTour, SurrogateCall };

const char* nameOf(ModelKind kind) {
  switch (kind) {
    case ModelKind::RebuiltPointOffTolerance: return "rebuiltPointOffTolerance";
    case ModelKind::ZeroObjective: return "zeroObjective";
    case ModelKind::SevenCityTour: return "sevenCityTour";
    case ModelKind::SurrogateCall: return "surrogateCall";
  }
  return "?";
}

// Asymmetric distances, row = from; the greedy tour is 147, the optimum 143.
cvrp_instances::CvrpInstance sevenCities() {
  cvrp_instances::CvrpInstance inst;
  inst.n = 7;
  inst.trucks = 1;
  inst.closedTour = true;
  inst.distances = {{0, 28, 41, 37, 6, 57, 49},  {39, 0, 13, 51, 51, 60, 26}, {9, 22, 0, 31, 37, 18, 55},
                    {50, 52, 35, 0, 21, 19, 52}, {33, 16, 57, 14, 0, 60, 22}, {47, 50, 27, 35, 28, 0, 25},
                    {53, 59, 33, 41, 24, 48, 0}};
  return inst;
}

// The shortest closed tour by enumeration of the orders that start at 0.
std::int64_t shortestTour(const cvrp_instances::CvrpInstance& inst) {
  std::vector<std::int64_t> order(static_cast<std::size_t>(inst.n));
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = INT64_MAX;
  do {
    std::int64_t length = inst.distances[order.back()][order.front()];
    for (std::size_t k = 1; k < order.size(); ++k) length += inst.distances[order[k - 1]][order[k]];
    best = std::min(best, length);
  } while (std::next_permutation(order.begin() + 1, order.end()));
  return best;
}

// An optimizer with `engines` on and every other engine off, its log kept.
OptimizerPtr withEngines(const std::vector<std::string>& engines, std::string& log, int verbosity = 1) {
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  for (const char* engine : kEngines) {
    const bool on = std::find(engines.begin(), engines.end(), engine) != engines.end();
    vn_attrs_set_int(params, engine, on ? 1 : 0);
  }
  vn_attrs_set_int(params, "verbosity", verbosity);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_set_log_writer(o.get(), appendToLog, &log, 0);
  return o;
}

// a <- int(-2, 2); z, u <- float(-2, 2); a + z + u >= 1; u == -1 + a - z;
// minimize a*u - a*u (or 0*a). a = 1, z = -u is feasible, of value 0.
struct ScalarModel {
  int a = -1;
  int z = -1;
  int u = -1;
  int objective = -1;
};

ScalarModel writeScalarModel(VnOptimizer* o, bool zeroObjective) {
  ScalarModel m;
  m.a = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, -2), vn_create_int_constant(o, 2));
  m.z = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -2), vn_create_double_constant(o, 2));
  m.u = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -2), vn_create_double_constant(o, 2));
  const int total = vn_create_expression_3(o, VN_OPERATOR_SUM, m.a, m.z, m.u);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, total, vn_create_int_constant(o, 1)));
  const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_int_constant(o, -1), m.a);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, m.u, vn_create_expression_2(o, VN_OPERATOR_SUB, shifted, m.z)));
  if (zeroObjective) {
    m.objective = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 0), m.a);
  } else {
    const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, m.a, m.u);
    const int again = vn_create_expression_2(o, VN_OPERATOR_PROD, m.a, m.u);
    m.objective = vn_create_expression_2(o, VN_OPERATOR_SUB, product, again);
  }
  vn_add_objective(o, m.objective, VN_OBJECTIVE_MINIMIZE);
  return m;
}

// Empty when the values satisfy the model within the tolerance of its
// checks (1e-6 relative, here on values of magnitude at most 6).
std::string scalarModelFault(VnSolution* solution, const ScalarModel& m) {
  const std::int64_t a = vn_solution_int_value(solution, m.a);
  const double z = vn_solution_double_value(solution, m.z);
  const double u = vn_solution_double_value(solution, m.u);
  std::ostringstream values;
  values.precision(17);
  values << "a = " << a << ", z = " << z << ", u = " << u;
  constexpr double kTolerance = 1e-5;
  if (a < -2 || a > 2 || z < -2 || z > 2 || u < -2 || u > 2) return "out of bounds: " + values.str();
  if (static_cast<double>(a) + z + u < 1 - kTolerance) return "a + z + u < 1: " + values.str();
  if (std::fabs(u - (-1.0 + static_cast<double>(a) - z)) > kTolerance) return "u != -1 + a - z: " + values.str();
  return "";
}

struct AloneCase {
  ModelKind model;
  const char* engine;
  // 0: none; the time limit is then 10 seconds, which no row reaches.
  std::int64_t iterationLimit;
  bool provesOptimum;
};

void PrintTo(const AloneCase& c, std::ostream* os) { *os << nameOf(c.model) << " by " << c.engine; }

class EngineAloneSolveTest : public ApiTest, public ::testing::WithParamInterface<AloneCase> {};

TEST_P(EngineAloneSolveTest, TheEngineEndsOnASolutionTheModelAccepts) {
  const AloneCase& c = GetParam();
  std::string log;
  OptimizerPtr optimizer = withEngines({c.engine}, log);
  VnOptimizer* o = optimizer.get();
  VnAttributes* params = vn_params(o);
  // An engine that proves the optimum ends the solve at its proof.
  vn_attrs_set_int(params, "timeLimit", c.provesOptimum ? kProofAllowance : 10);
  if (c.iterationLimit > 0) vn_attrs_set_llong(params, "iterationLimit", c.iterationLimit);

  ScalarModel scalar;
  cvrp_api_writer::Written tour;
  const cvrp_instances::CvrpInstance cities = sevenCities();
  if (c.model == ModelKind::SevenCityTour) {
    tour = cvrp_api_writer::RoutingWriter(o).write(cities);
  } else {
    scalar = writeScalarModel(o, c.model == ModelKind::ZeroObjective);
  }
  vn_close(o);
  vn_solve(o);
  expectNoError();

  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status << "\n" << log;
  if (c.provesOptimum) {
    EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log;
  }
  if (c.model == ModelKind::SevenCityTour) {
    const cvrp_instances::Routes routes = cvrp_api_writer::readRoutes(solution, tour);
    ASSERT_EQ(cvrp_instances::checkRoutes(cities, routes), "") << cvrp_instances::routesText(routes);
    const std::int64_t length = vn_solution_int_value(solution, tour.total);
    EXPECT_EQ(length, cvrp_instances::routesCost(cities, routes)) << cvrp_instances::routesText(routes);
    const std::int64_t shortest = shortestTour(cities);
    ASSERT_EQ(shortest, 143);
    if (c.provesOptimum) {
      EXPECT_EQ(length, shortest) << log;
      EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), shortest) << log;
    }
  } else {
    EXPECT_EQ(scalarModelFault(solution, scalar), "") << log;
    // 0*a is an integer expression, a*u - a*u a float one.
    if (c.model == ModelKind::ZeroObjective) {
      EXPECT_EQ(vn_solution_int_value(solution, scalar.objective), 0);
    } else {
      EXPECT_EQ(vn_solution_double_value(solution, scalar.objective), 0.0);
    }
  }
  EXPECT_TRUE(linesWith(log, "no engine takes this model").empty()) << log;
}

INSTANTIATE_TEST_SUITE_P(
    ItemModels, EngineAloneSolveTest,
    ::testing::Values(AloneCase{ModelKind::RebuiltPointOffTolerance, "minlp", 0, true},
                      AloneCase{ModelKind::ZeroObjective, "minlp", 0, true},
                      AloneCase{ModelKind::RebuiltPointOffTolerance, "ls", 20000, false},
                      AloneCase{ModelKind::ZeroObjective, "ls", 20000, true},
                      AloneCase{ModelKind::SevenCityTour, "vrp", 0, true},
                      AloneCase{ModelKind::SevenCityTour, "minlp", 0, true},
                      AloneCase{ModelKind::SevenCityTour, "ls", 100000, false}),
    [](const ::testing::TestParamInfo<AloneCase>& info) {
      return std::string(nameOf(info.param.model)) + "_" + info.param.engine;
    });

double squareOfFirst(VnOptimizer*, VnArguments* arguments, void*) {
  const double x = vn_arguments_get_double(arguments, 0);
  return x * x;
}

// x <- float(-1, 1); minimize f(x), f a black-box function.
void writeSurrogateModel(VnOptimizer* o) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -1), vn_create_double_constant(o, 1));
  const int f = vn_create_double_external_function(o, squareOfFirst, nullptr);
  VnAttributes* attributes = vn_expr_attrs(o, f);
  vn_attrs_set_bool(attributes, "surrogateEnabled", true);
  vn_attrs_set_int(attributes, "evaluationLimit", 10);
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_CALL, f, x), VN_OBJECTIVE_MINIMIZE);
}

struct RefusalCase {
  const char* label;
  ModelKind model;
  std::vector<std::string> engines;
  std::string line;  // the log line, from "no engine takes this model"
  // The starting point: a model without constraints accepts it.
  VnSolutionStatus status = VN_SOLUTION_STATUS_INFEASIBLE;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class NoEngineTakesTheModelTest : public ApiTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NoEngineTakesTheModelTest, TheLogSaysSoWithEachEnginesReason) {
  const RefusalCase& c = GetParam();
  for (const int verbosity : {1, 0}) {
    SCOPED_TRACE(verbosity);
    std::string log;
    OptimizerPtr optimizer = withEngines(c.engines, log, verbosity);
    VnOptimizer* o = optimizer.get();
    vn_attrs_set_int(vn_params(o), "timeLimit", 10);
    if (c.model == ModelKind::SevenCityTour) {
      cvrp_api_writer::RoutingWriter(o).write(sevenCities());
    } else if (c.model == ModelKind::SurrogateCall) {
      writeSurrogateModel(o);
    } else {
      writeScalarModel(o, c.model == ModelKind::ZeroObjective);
    }
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(vn_solution_status(vn_best_solution(o)), c.status);
    const std::vector<std::string> lines = linesWith(log, "no engine takes this model");
    if (verbosity == 0) {
      EXPECT_TRUE(lines.empty()) << log;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_EQ(lines.front(), "Info: The search ends at once: " + c.line) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, NoEngineTakesTheModelTest,
    ::testing::Values(
        RefusalCase{"integerDecisionsForTheContinuousEngine",
                    ModelKind::RebuiltPointOffTolerance,
                    {"nlp"},
                    "no engine takes this model (nlp: the model has boolean or integer decisions)."},
        RefusalCase{"aTourForEnginesOfOtherStructures",
                    ModelKind::SevenCityTour,
                    {"bb", "scheduling", "nlp"},
                    "no engine takes this model (bb: the model calls no black-box function; scheduling: the model "
                    "has no interval decision; nlp: the model holds a collection, an interval or an array)."},
        RefusalCase{"scalarsForTheRoutingEngine",
                    ModelKind::ZeroObjective,
                    {"vrp"},
                    "no engine takes this model (vrp: the model has no list or set structure of a routing or "
                    "packing)."},
        RefusalCase{"aBlackBoxForTheMixedIntegerEngineAndTheLocalSearch",
                    ModelKind::SurrogateCall,
                    {"minlp", "ls"},
                    "no engine takes this model (minlp: its linearization does not take the model's sets, lists, "
                    "intervals or black-box functions; ls: it does not handle external functions).",
                    VN_SOLUTION_STATUS_FEASIBLE},
        RefusalCase{"everyEngineOff", ModelKind::ZeroObjective, {}, "no engine takes this model (every engine is "
                                                                     "switched off)."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

}  // namespace engine_alone_solve_test
}  // namespace vorlan::test
