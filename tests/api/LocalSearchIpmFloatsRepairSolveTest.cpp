// A facility location with continuous flows solved by the local search
// alone through libvorlan.so: five sites that open at a fixed cost and a
// capacity, ten clients whose demands the flows meet. The search moves the
// open sites; its floats repair re-optimises the 50 flows of every move with
// the open sites fixed.
//
// With a convex nonlinear flow cost (a linear plus a quadratic term per
// flow) the repair is solved by the interior point; with a linear flow cost
// it stays on the LP. Either way the flows of every best solution the search
// reports must be the optimal flows of its open sites: the second opinion
// is Ipopt on the fixed-site flow program, and enumerating the 32 sets of
// open sites with it gives the global optimum the search must reach. Sets
// of open sites whose capacities fall short of the demand make the repair's
// flow program infeasible: those repairs fail and are counted, and no best
// solution ever comes from one.
//
// Ipopt is linked into this test binary only, and its C header declares
// global names: this file stays out of unity batches.
#include <IpStdCInterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_ipm_floats_repair_solve_test {

constexpr int kSites = 5;
constexpr int kClients = 10;

// The instance: fixed costs and capacities of the sites, demands of the
// clients, per flow a linear cost and a quadratic one (zero for the linear
// variant).
struct Facility {
  std::vector<double> fixedCost, capacity, demand;
  std::vector<std::vector<double>> linear, quadratic;  // [site][client]

  double flowCost(const std::vector<std::vector<double>>& x) const {
    double total = 0.0;
    for (int i = 0; i < kSites; ++i) {
      for (int j = 0; j < kClients; ++j) total += linear[i][j] * x[i][j] + quadratic[i][j] * x[i][j] * x[i][j];
    }
    return total;
  }
  double capacityOf(unsigned open) const {
    double c = 0.0;
    for (int i = 0; i < kSites; ++i) c += (open >> i & 1U) != 0 ? capacity[i] : 0.0;
    return c;
  }
  double totalDemand() const {
    double d = 0.0;
    for (const double x : demand) d += x;
    return d;
  }
  double fixedCostOf(unsigned open) const {
    double c = 0.0;
    for (int i = 0; i < kSites; ++i) c += (open >> i & 1U) != 0 ? fixedCost[i] : 0.0;
    return c;
  }
};

std::string describe(const Facility& f) {
  std::ostringstream out;
  out.precision(17);
  for (int i = 0; i < kSites; ++i) out << "site " << i << ": F " << f.fixedCost[i] << " C " << f.capacity[i] << '\n';
  for (int j = 0; j < kClients; ++j) out << "client " << j << ": d " << f.demand[j] << '\n';
  for (int i = 0; i < kSites; ++i) {
    for (int j = 0; j < kClients; ++j) out << "a" << i << j << " " << f.linear[i][j] << " q " << f.quadratic[i][j] << '\n';
  }
  return out.str();
}

// Capacities between 35% and 55% of the total demand: at least two sites
// must open, and some pairs are still short.
Facility makeFacility(bool quadratic, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Facility f;
  for (int j = 0; j < kClients; ++j) f.demand.push_back(3.0 + 7.0 * unit(rng));
  const double total = f.totalDemand();
  for (int i = 0; i < kSites; ++i) {
    f.fixedCost.push_back(15.0 + 25.0 * unit(rng));
    f.capacity.push_back(total * (0.35 + 0.2 * unit(rng)));
  }
  f.linear.assign(kSites, std::vector<double>(kClients));
  f.quadratic.assign(kSites, std::vector<double>(kClients, 0.0));
  for (int i = 0; i < kSites; ++i) {
    for (int j = 0; j < kClients; ++j) {
      f.linear[i][j] = 1.0 + 5.0 * unit(rng);
      if (quadratic) f.quadratic[i][j] = 0.05 + 0.3 * unit(rng);
    }
  }
  return f;
}

// ---- Ipopt on the flows of one set of open sites ----------------------------

namespace ipopt_flows {

// Variable k = i * kClients + j is the flow from site i to client j; rows
// 0..kClients-1 are the demands (equalities), then one capacity row per
// site (at most the capacity when open, 0 when closed).
struct Run {
  const Facility* f = nullptr;
};

const Facility& facility(UserDataPtr data) { return *static_cast<Run*>(data)->f; }

Bool objective(Index n, Number* x, Bool, Number* value, UserDataPtr data) {
  const Facility& f = facility(data);
  double total = 0.0;
  for (Index k = 0; k < n; ++k) {
    const int i = static_cast<int>(k) / kClients;
    const int j = static_cast<int>(k) % kClients;
    total += f.linear[i][j] * x[k] + f.quadratic[i][j] * x[k] * x[k];
  }
  *value = total;
  return TRUE;
}

Bool gradient(Index n, Number* x, Bool, Number* g, UserDataPtr data) {
  const Facility& f = facility(data);
  for (Index k = 0; k < n; ++k) {
    const int i = static_cast<int>(k) / kClients;
    const int j = static_cast<int>(k) % kClients;
    g[k] = f.linear[i][j] + 2.0 * f.quadratic[i][j] * x[k];
  }
  return TRUE;
}

Bool rows(Index n, Number* x, Bool, Index, Number* g, UserDataPtr) {
  std::fill(g, g + kClients + kSites, 0.0);
  for (Index k = 0; k < n; ++k) {
    g[k % kClients] += x[k];
    g[kClients + k / kClients] += x[k];
  }
  return TRUE;
}

// Two entries per variable: its demand row and its capacity row.
Bool jacobian(Index n, Number*, Bool, Index, Index, Index* iRow, Index* jCol, Number* values, UserDataPtr) {
  for (Index k = 0; k < n; ++k) {
    if (values == nullptr) {
      iRow[2 * k] = k % kClients;
      jCol[2 * k] = k;
      iRow[2 * k + 1] = kClients + k / kClients;
      jCol[2 * k + 1] = k;
    } else {
      values[2 * k] = 1.0;
      values[2 * k + 1] = 1.0;
    }
  }
  return TRUE;
}

Bool hessian(Index n, Number*, Bool, Number factor, Index, Number*, Bool, Index, Index* iRow, Index* jCol,
             Number* values, UserDataPtr data) {
  const Facility& f = facility(data);
  for (Index k = 0; k < n; ++k) {
    if (values == nullptr) {
      iRow[k] = k;
      jCol[k] = k;
    } else {
      values[k] = 2.0 * factor * f.quadratic[static_cast<int>(k) / kClients][static_cast<int>(k) % kClients];
    }
  }
  return TRUE;
}

// The optimal flow cost of the open sites, NaN when Ipopt does not solve
// the program; the caller checks the capacities first.
double optimalFlowCost(const Facility& f, unsigned open) {
  const Index n = kSites * kClients;
  const Index m = kClients + kSites;
  std::vector<Number> xl(n, 0.0), xu(n), gl(m), gu(m);
  for (Index k = 0; k < n; ++k) xu[k] = f.demand[static_cast<std::size_t>(k % kClients)];
  for (int j = 0; j < kClients; ++j) gl[j] = gu[j] = f.demand[j];
  for (int i = 0; i < kSites; ++i) {
    gl[kClients + i] = -1e20;
    gu[kClients + i] = (open >> i & 1U) != 0 ? f.capacity[i] : 0.0;
  }
  IpoptProblem problem = CreateIpoptProblem(n, xl.data(), xu.data(), m, gl.data(), gu.data(), 2 * n, n, 0,
                                            objective, rows, gradient, jacobian, hessian);
  AddIpoptIntOption(problem, const_cast<char*>("print_level"), 0);
  AddIpoptStrOption(problem, const_cast<char*>("sb"), const_cast<char*>("yes"));
  AddIpoptNumOption(problem, const_cast<char*>("tol"), 1e-11);
  AddIpoptIntOption(problem, const_cast<char*>("max_iter"), 3000);
  std::vector<Number> x(n);
  for (Index k = 0; k < n; ++k) x[k] = xu[k] / kSites;
  Number value = 0.0;
  Run run{&f};
  const ApplicationReturnStatus status =
      IpoptSolve(problem, x.data(), nullptr, &value, nullptr, nullptr, nullptr, &run);
  FreeIpoptProblem(problem);
  return status == Solve_Succeeded || status == Solved_To_Acceptable_Level ? value : std::nan("");
}

}  // namespace ipopt_flows

// ---- The solve through vn_* ------------------------------------------------

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

int countLines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
  return n;
}

// The sums of the numbers after `label` on the lines that carry it.
long long sumAfter(const std::string& text, const std::string& label) {
  long long total = 0;
  for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    total += std::stoll(text.substr(at + label.size()));
  }
  return total;
}

constexpr int kMessageLevel10 = 17;

// One best solution as the search reported it: the open sites and the
// flows.
struct Reported {
  unsigned open = 0;
  std::vector<std::vector<double>> flows;
  bool operator==(const Reported& o) const { return open == o.open && flows == o.flows; }
};

struct Model {
  std::vector<int> open;                // bool per site
  std::vector<std::vector<int>> flows;  // float per (site, client)
  std::mutex mutex;
  std::vector<Reported> reported;  // distinct, in the order seen
};

Reported readSolution(VnSolution* s, const Model& m) {
  Reported r;
  for (int i = 0; i < kSites; ++i) r.open |= vn_solution_int_value(s, m.open[i]) != 0 ? 1U << i : 0U;
  r.flows.assign(kSites, std::vector<double>(kClients));
  for (int i = 0; i < kSites; ++i) {
    for (int j = 0; j < kClients; ++j) r.flows[i][j] = vn_solution_double_value(s, m.flows[i][j]);
  }
  return r;
}

void noteBest(VnOptimizer* o, VnCallbackType, void* data) {
  auto& m = *static_cast<Model*>(data);
  VnSolution* s = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(s);
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return;
  Reported r = readSolution(s, m);
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.reported.empty() || !(m.reported.back() == r)) m.reported.push_back(std::move(r));
}

int constant(VnOptimizer* o, double c) { return vn_create_double_constant(o, c); }

void build(VnOptimizer* o, const Facility& f, Model& m) {
  m.open.clear();
  m.flows.assign(kSites, std::vector<int>(kClients));
  std::vector<int> costTerms;
  for (int i = 0; i < kSites; ++i) {
    m.open.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
    costTerms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, f.fixedCost[i]), m.open[i]));
  }
  for (int i = 0; i < kSites; ++i) {
    for (int j = 0; j < kClients; ++j) {
      const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, 0.0), constant(o, f.demand[j]));
      m.flows[i][j] = x;
      costTerms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, f.linear[i][j]), x));
      if (f.quadratic[i][j] != 0.0) {
        const int square = vn_create_expression_2(o, VN_OPERATOR_POW, x, constant(o, 2.0));
        costTerms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, f.quadratic[i][j]), square));
      }
    }
  }
  for (int j = 0; j < kClients; ++j) {
    std::vector<int> in;
    for (int i = 0; i < kSites; ++i) in.push_back(m.flows[i][j]);
    const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, in.data(), kSites);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, total, constant(o, f.demand[j])));
  }
  for (int i = 0; i < kSites; ++i) {
    const int out = vn_create_expression_n(o, VN_OPERATOR_SUM, m.flows[i].data(), kClients);
    const int limit = vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, f.capacity[i]), m.open[i]);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, out, limit));
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, costTerms.data(), static_cast<int>(costTerms.size())),
                   VN_OBJECTIVE_MINIMIZE);
}

// The flow costs by Ipopt of every set of open sites (NaN: short of the
// demand) and the global optimum over them.
struct Enumeration {
  std::vector<double> flowCost;
  double optimum = INFINITY;
  unsigned best = 0;
};

Enumeration enumerate(const Facility& f) {
  Enumeration e;
  e.flowCost.assign(1U << kSites, std::nan(""));
  for (unsigned open = 0; open < (1U << kSites); ++open) {
    if (f.capacityOf(open) < f.totalDemand()) continue;
    e.flowCost[open] = ipopt_flows::optimalFlowCost(f, open);
    EXPECT_TRUE(std::isfinite(e.flowCost[open])) << "Ipopt did not solve the open sites " << open;
    const double total = f.fixedCostOf(open) + e.flowCost[open];
    if (total < e.optimum) {
      e.optimum = total;
      e.best = open;
    }
  }
  return e;
}

struct FlowCase {
  const char* label;
  bool quadratic;
  const char* solverLine;  // the repair's solver in the activation report
  // The flows' cost of a reported solution differs from Ipopt's optimum of
  // its open sites by at most this, relative to max(1, |optimum|).
  double optimalityTolerance;
  int threads;  // every task repairs
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.label; }

class LocalSearchIpmFloatsRepairSolveTest : public ApiTest, public ::testing::WithParamInterface<FlowCase> {};

// The model's float comparisons hold within their own tolerance.
constexpr double kFeasibilityTolerance = 1e-5;

TEST_P(LocalSearchIpmFloatsRepairSolveTest, EveryBestSolutionHasTheOptimalFlowsOfItsOpenSites) {
  const FlowCase& c = GetParam();
  for (const unsigned seed : {11U, 12U}) {
    const Facility f = makeFacility(c.quadratic, seed);
    SCOPED_TRACE(describe(f));
    const Enumeration e = enumerate(f);
    ASSERT_TRUE(std::isfinite(e.optimum));

    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", c.threads);
    vn_attrs_set_bool(params, "floatsRepairOnAllThreads", true);
    vn_attrs_set_int(params, "minlp", 0);  // the local search alone
    // The repairing task reports its counters with the progress lines,
    // once a second. The sanitizer builds, many times slower (the interior
    // point most of all), get longer to reach the optimum.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    vn_attrs_set_int(params, "timeLimit", 30);
#else
    vn_attrs_set_int(params, "timeLimit", 3);
#endif
    vn_attrs_set_int(params, "verbosity", kMessageLevel10);
    vn_attrs_set_int(params, "lsVerbosity", 3);
    std::string log;
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    Model m;
    build(o.get(), f, m);
    VnCallbackOptions ticks{};
    ticks.iterationBetweenTicks = 1;  // every best solution is seen
    vn_add_callback_2(o.get(), VN_CALLBACK_ITERATION_TICKED, noteBest, &ticks, &m);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    noteBest(o.get(), VN_CALLBACK_SOLVE_ENDED, &m);

    EXPECT_EQ(countLines(log, "Floats repairer activated = true"), 1) << log;
    EXPECT_EQ(countLines(log, c.solverLine), 1) << log;
    EXPECT_EQ(log.find("Floats repairer deactivated."), std::string::npos) << log;
    EXPECT_GT(sumAfter(log, "nb solver feasible: "), 0) << log;
    // The search starts with every site closed, a flow program without
    // solution: such repairs fail and are counted.
    EXPECT_GT(sumAfter(log, "nb solver infeasible: "), 0) << log;

    ASSERT_FALSE(m.reported.empty()) << log;
    for (const Reported& r : m.reported) {
      SCOPED_TRACE("open sites " + std::to_string(r.open));
      ASSERT_GE(f.capacityOf(r.open), f.totalDemand());
      for (int j = 0; j < kClients; ++j) {
        double in = 0.0;
        for (int i = 0; i < kSites; ++i) {
          EXPECT_GE(r.flows[i][j], -kFeasibilityTolerance);
          if ((r.open >> i & 1U) == 0) {
            EXPECT_NEAR(r.flows[i][j], 0.0, kFeasibilityTolerance);
          }
          in += r.flows[i][j];
        }
        EXPECT_NEAR(in, f.demand[j], kFeasibilityTolerance * f.demand[j]);
      }
      const double reference = e.flowCost[r.open];
      EXPECT_NEAR(f.flowCost(r.flows), reference, c.optimalityTolerance * std::max(1.0, std::abs(reference)));
    }
    const Reported& last = m.reported.back();
    EXPECT_EQ(last.open, e.best);
    EXPECT_NEAR(f.fixedCostOf(last.open) + f.flowCost(last.flows), e.optimum,
                c.optimalityTolerance * std::max(1.0, std::abs(e.optimum)));
  }
}

INSTANTIATE_TEST_SUITE_P(FlowCosts, LocalSearchIpmFloatsRepairSolveTest,
                         // The LP's flows come within the simplex's tolerances
                         // (their cost within 9e-7 relative on these instances).
                         ::testing::Values(FlowCase{"ConvexQuadratic", true, "  solver : NLP", 1e-6, 1},
                                           FlowCase{"ConvexQuadraticTwoTasks", true, "  solver : NLP", 1e-6, 2},
                                           FlowCase{"Linear", false, "  solver : LP", 1e-5, 1}),
                         [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_ipm_floats_repair_solve_test
}  // namespace vorlan::test
