// Models that keep one engine busy well past a couple of seconds, written
// through the C interface, and the parameters that leave that engine alone
// in the solve: the stop and limit tests and the stop-latency benchmark
// share them, so that both measure the same searches.
//
// - local search: a dense max-cut of 200 booleans split into two equal
//   halves (every move changes the objective through 199 terms and must
//   keep the balance);
// - mixed-integer task: a dense max-cut (every pair a term w_ij *
//   neq(x_i, x_j)), whose relaxation is weak enough that branching goes on
//   for long beyond 20 nodes;
// - interior point: a sum of tilted double wells coupled by one linear
//   equation, non-convex, so that no bound closes the gap and the restarts
//   go on;
// - scheduling: a random job-shop of intervals, one list per machine;
// - routing: a random capacitated routing instance, one list per truck;
// - black-box: Rastrigin in 8 dimensions behind a surrogate-enabled host
//   function with an evaluation budget no test reaches.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/CvrpApiWriter.h"
#include "api/JobShopModels.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::stop_limit_models {

// Wells of the interior point's model: enough to keep it busy for seconds;
// the sanitizer builds, many times slower, would not reach a feasible point
// of the full size within a short limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
inline constexpr int kInteriorPointWells = 1000;
#else
inline constexpr int kInteriorPointWells = 20000;
#endif

enum class Engine { LocalSearch, MixedInteger24, MixedInteger80, InteriorPoint, Scheduling, Routing, BlackBox };

inline constexpr Engine kEngines[] = {Engine::LocalSearch, Engine::MixedInteger24, Engine::MixedInteger80,
                                      Engine::InteriorPoint, Engine::Scheduling,    Engine::Routing,
                                      Engine::BlackBox};

inline const char* engineName(Engine engine) {
  switch (engine) {
    case Engine::LocalSearch: return "LocalSearch";
    case Engine::MixedInteger24: return "MixedInteger24";
    case Engine::MixedInteger80: return "MixedInteger80";
    case Engine::InteriorPoint: return "InteriorPoint";
    case Engine::Scheduling: return "Scheduling";
    case Engine::Routing: return "Routing";
    case Engine::BlackBox: return "BlackBox";
  }
  return "";
}

// What a caller reads back of a built model: its single objective and the
// prefix of a statistic that only the named engine writes (with
// "advancedStatsEnabled").
struct Built {
  int objective = -1;
  bool maximized = false;
  bool integral = true;
  std::string statisticsPrefix;
};

// Every engine switch off but `engine`'s.
inline void useOnly(VnAttributes* params, const char* engineSwitch) {
  for (const char* name : {"ls", "nlp", "minlp", "bb", "vrp", "scheduling"}) {
    vn_attrs_set_int(params, name, std::string(name) == engineSwitch ? 1 : 0);
  }
}

// The weights w_ij of a dense max-cut of n nodes, in [1, 20], drawn from
// `seed` pair after pair (i < j, row after row); symmetric, zero diagonal.
inline std::vector<std::vector<std::int64_t>> maxCutWeights(int n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> weight(1, 20);
  const auto size = static_cast<std::size_t>(n);
  std::vector<std::vector<std::int64_t>> w(size, std::vector<std::int64_t>(size, 0));
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = i + 1; j < size; ++j) w[i][j] = w[j][i] = weight(random);
  }
  return w;
}

inline constexpr std::uint32_t kMaxCutSeed = 20261231;
inline constexpr std::uint32_t kBalancedCutSeed = 20261230;

// Maximise sum over i < j of w_ij * neq(x_i, x_j) over booleans x; with
// `balanced`, exactly n / 2 of them are true.
inline int denseMaxCut(VnOptimizer* o, const std::vector<std::vector<std::int64_t>>& w, bool balanced) {
  const int n = static_cast<int>(w.size());
  std::vector<int> x;
  for (int i = 0; i < n; ++i) x.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
  std::vector<int> terms;
  for (std::size_t i = 0; i < w.size(); ++i) {
    for (std::size_t j = i + 1; j < w.size(); ++j) {
      const int cut = vn_create_expression_2(o, VN_OPERATOR_NEQ, x[i], x[j]);
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, w[i][j]), cut));
    }
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  if (balanced) {
    const int count = vn_create_expression_n(o, VN_OPERATOR_SUM, x.data(), n);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, count, vn_create_int_constant(o, n / 2)));
  }
  vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
  return objective;
}

// min sum (x_i^2 - 1)^2 + t_i x_i over x in [-2, 2]^n, t_i in {-0.5, ...,
// 0.5} in turn, subject to sum x_i = n / 2.
inline int tiltedWells(VnOptimizer* o, int n) {
  const auto constant = [o](double v) { return vn_create_double_constant(o, v); };
  const int one = constant(1);
  std::vector<int> tilts;
  for (int k = 0; k < 11; ++k) tilts.push_back(constant((k - 5) / 10.0));
  std::vector<int> x;
  std::vector<int> terms;
  for (int i = 0; i < n; ++i) {
    const int xi = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(-2), constant(2));
    x.push_back(xi);
    const int square = vn_create_expression_2(o, VN_OPERATOR_PROD, xi, xi);
    const int well = vn_create_expression_2(o, VN_OPERATOR_SUB, square, one);
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, well, well));
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, tilts[static_cast<std::size_t>(i % 11)], xi));
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, x.data(), n);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, total, constant(n / 2.0)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

// Rastrigin moved by half a unit, 10 d + sum (y_k^2 - 10 cos(2 pi y_k))
// with y = x - 0.5: its minimum 0 lies at (0.5, ..., 0.5), away from the
// origin the solve starts from.
inline double rastrigin(VnOptimizer*, VnArguments* arguments, void*) {
  const int count = vn_arguments_count(arguments);
  double sum = 10.0 * count;
  for (int k = 0; k < count; ++k) {
    const double v = vn_arguments_get_double(arguments, k) - 0.5;
    sum += v * v - 10.0 * std::cos(2 * std::numbers::pi * v);
  }
  return sum;
}

inline int surrogateRastrigin(VnOptimizer* o, int dimensions) {
  std::vector<int> operands{vn_create_double_external_function(o, rastrigin, nullptr)};
  VnAttributes* settings = vn_expr_attrs(o, operands.front());
  vn_attrs_set_bool(settings, "surrogateEnabled", true);
  vn_attrs_set_int(settings, "evaluationLimit", 1000000);
  for (int k = 0; k < dimensions; ++k) {
    operands.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -3),
                                              vn_create_double_constant(o, 7)));
  }
  const int call = vn_create_expression_n(o, VN_OPERATOR_CALL, operands.data(), static_cast<int>(operands.size()));
  vn_add_objective(o, call, VN_OBJECTIVE_MINIMIZE);
  return call;
}

// Builds the model of `engine` into `o` (state Modeling, empty model) and
// switches every other engine off. The instances are fixed: the seeds are
// constants.
inline Built build(VnOptimizer* o, Engine engine) {
  VnAttributes* params = vn_params(o);
  Built built;
  switch (engine) {
    case Engine::LocalSearch:
      useOnly(params, "ls");
      built.objective = denseMaxCut(o, maxCutWeights(200, kBalancedCutSeed), true);
      built.maximized = true;
      built.statisticsPrefix = "ls0.";
      break;
    case Engine::MixedInteger24:
    case Engine::MixedInteger80:
      useOnly(params, "minlp");
      built.objective = denseMaxCut(o, maxCutWeights(engine == Engine::MixedInteger24 ? 24 : 80, kMaxCutSeed), false);
      built.maximized = true;
      built.statisticsPrefix = "minlp.solinit.";
      break;
    case Engine::InteriorPoint:
      useOnly(params, "nlp");
      // The interior point itself: on one thread the default plan runs the
      // augmented Lagrangian alone, which reaches no feasible point of these
      // 20,000 wells within the limit.
      vn_attrs_set_int(params, "nlpPrimalSolver", 2);
      built.objective = tiltedWells(o, kInteriorPointWells);
      built.integral = false;
      built.statisticsPrefix = "minlp.primaldff.";
      break;
    case Engine::Scheduling: {
      useOnly(params, "scheduling");
      const jobshop_models::Instance instance = jobshop_models::randomInstance(20261232, 15, 10, 50);
      built.objective = jobshop_models::build(o, instance, jobshop_models::Formulation::Lists).objective;
      built.statisticsPrefix = "scheduling0.";
      break;
    }
    case Engine::Routing: {
      useOnly(params, "vrp");
      std::mt19937 random(20261233);
      const cvrp_instances::CvrpInstance instance = cvrp_instances::randomCvrp(random, 40, 6);
      built.objective = cvrp_api_writer::RoutingWriter(o).write(instance).total;
      built.statisticsPrefix = "vrpNbCustomers";
      break;
    }
    case Engine::BlackBox:
      useOnly(params, "bb");
      built.objective = surrogateRastrigin(o, 8);
      built.integral = false;
      built.statisticsPrefix = "nbEvaluations";
      break;
  }
  return built;
}

}  // namespace vorlan::test::stop_limit_models
