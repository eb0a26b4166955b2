// Tour models solved by the mixed-integer engine alone through
// libvorlan.so: a list L holding every one of its n values, whose cost is
// read from constant arrays along the list (the legs between consecutive
// values, the arc closing the tour, the legs from and to a depot). At close
// the routing member of the group "Linearization" turns the list into arc
// and position variables with their rows; the MINLP task searches them and
// its solution comes back with L a tour. Random small models are checked
// against enumeration of every permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace permutation_linearization_solve_test {

// An optimizer on which only the mixed-integer engine searches.
OptimizerPtr minlpOnly(std::string& log, int preprocessingVerbosity = 0, int minlp = 1) {
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "preprocessingVerbosity", preprocessingVerbosity);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "bb", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "minlp", minlp);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 30);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  return o;
}

std::vector<std::string> channelLines(const std::string& log, const std::string& tag) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
  }
  return lines;
}

// The lines from `first` on (none when it is absent).
std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& first) {
  const auto it = std::find(lines.begin(), lines.end(), first);
  return {it, lines.end()};
}

std::vector<std::int64_t> collectionValues(VnSolution* solution, int e) {
  std::vector<std::int64_t> values;
  VnCollection* c = vn_solution_collection_value(solution, e);
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

using Matrix = std::vector<std::vector<std::int64_t>>;

// A permutation model: the cost of the order L is
//   sum over k < n - 1 of M[L[k]][L[k + 1]]
//   + M[L[n - 1]][L[0]]      (closing)
//   + out[L[0]]              (outbound)
//   + back[L[n - 1]]         (inbound)
// each part optional, minimised or maximised.
struct Instance {
  int n = 5;
  Matrix m;
  bool closing = true;
  std::vector<std::int64_t> out;   // empty: no outbound leg
  std::vector<std::int64_t> back;  // empty: no inbound leg
  // Time windows (empty: none): the visits end at
  //   end[0] = max(ready[L[0]], depart[L[0]]) + service[L[0]],
  //   end[k] = max(ready[L[k]], end[k - 1] + M[L[k - 1]][L[k]]) + service[L[k]],
  // and the cost adds sum over k < n of max(0, end[k] - due[L[k]]).
  std::vector<std::int64_t> ready, depart, service, due;
  bool maximize = false;

  std::int64_t lateness(const std::vector<std::int64_t>& order) const {
    if (ready.empty()) return 0;
    std::int64_t late = 0;
    std::int64_t end = 0;
    for (int k = 0; k < n; ++k) {
      const std::int64_t v = order[k];
      const std::int64_t arrival = k == 0 ? depart[v] : end + m[order[k - 1]][v];
      end = std::max(ready[v], arrival) + service[v];
      late += std::max<std::int64_t>(0, end - due[v]);
    }
    return late;
  }

  std::int64_t cost(const std::vector<std::int64_t>& order) const {
    std::int64_t c = 0;
    for (int k = 0; k + 1 < n; ++k) c += m[order[k]][order[k + 1]];
    if (closing) c += m[order[n - 1]][order[0]];
    if (!out.empty()) c += out[order[0]];
    if (!back.empty()) c += back[order[n - 1]];
    return c + lateness(order);
  }

  std::int64_t bruteForceOptimum() const {
    std::vector<std::int64_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::int64_t best = maximize ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    do {
      const std::int64_t c = cost(order);
      best = maximize ? std::max(best, c) : std::min(best, c);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
  }

  std::string text() const {
    std::ostringstream os;
    os << "n " << n << (maximize ? " maximise" : " minimise") << (closing ? ", closing arc" : "") << "\nM";
    for (const auto& row : m) {
      os << "\n ";
      for (const std::int64_t v : row) os << ' ' << v;
    }
    const auto legs = [&](const char* name, const std::vector<std::int64_t>& v) {
      if (v.empty()) return;
      os << '\n' << name;
      for (const std::int64_t x : v) os << ' ' << x;
    };
    legs("out", out);
    legs("back", back);
    legs("ready", ready);
    legs("depart", depart);
    legs("service", service);
    legs("due", due);
    return os.str();
  }

  // Builds the model; returns (list, objective).
  std::pair<int, int> build(VnOptimizer* o) const {
    const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
    const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, c(n));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list),
                                                c(n)));
    std::vector<int> rows;
    for (const auto& row : m) rows.push_back(vn_create_int_const_array(o, row.data(), n));
    const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
    const auto element = [&](int index) { return vn_create_expression_2(o, VN_OPERATOR_AT, list, index); };
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int next = vn_create_expression_2(o, VN_OPERATOR_SUM, i, c(1));
    const int step = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(i), element(next));
    const int total = vn_create_expression(o, VN_OPERATOR_SUM);
    vn_expr_add_operand(o, total,
                        vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, c(0), c(n - 1)),
                                               vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, step)));
    if (closing) {
      vn_expr_add_operand(o, total, vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(c(n - 1)), element(c(0))));
    }
    if (!out.empty()) {
      const int array = vn_create_int_const_array(o, out.data(), n);
      vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_AT, array, element(c(0))));
    }
    if (!back.empty()) {
      const int array = vn_create_int_const_array(o, back.data(), n);
      vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_AT, array, element(c(n - 1))));
    }
    if (!ready.empty()) {
      const auto array = [&](const std::vector<std::int64_t>& v) { return vn_create_int_const_array(o, v.data(), n); };
      const int readyArray = array(ready);
      const int departArray = array(depart);
      const int serviceArray = array(service);
      const int dueArray = array(due);
      const int k = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int previous = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int here = element(k);
      const int before = element(vn_create_expression_2(o, VN_OPERATOR_SUB, k, c(1)));
      const int arrival = vn_create_expression_3(
          o, VN_OPERATOR_IF, vn_create_expression_2(o, VN_OPERATOR_EQ, k, c(0)),
          vn_create_expression_2(o, VN_OPERATOR_AT, departArray, here),
          vn_create_expression_2(o, VN_OPERATOR_SUM, previous, vn_create_expression_3(o, VN_OPERATOR_AT, matrix, before, here)));
      const int begin =
          vn_create_expression_2(o, VN_OPERATOR_MAX, vn_create_expression_2(o, VN_OPERATOR_AT, readyArray, here), arrival);
      const int done = vn_create_expression_2(o, VN_OPERATOR_SUM, begin, vn_create_expression_2(o, VN_OPERATOR_AT, serviceArray, here));
      const int ends = vn_create_expression_2(o, VN_OPERATOR_ARRAY, vn_create_expression_2(o, VN_OPERATOR_RANGE, c(0), c(n)),
                                              vn_create_expression_3(o, VN_OPERATOR_LAMBDA_FUNCTION, k, previous, done));
      const int j = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int late = vn_create_expression_2(
          o, VN_OPERATOR_MAX, c(0),
          vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_2(o, VN_OPERATOR_AT, ends, j),
                                 vn_create_expression_2(o, VN_OPERATOR_AT, dueArray, element(j))));
      vn_expr_add_operand(o, total,
                          vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, c(0), c(n)),
                                                 vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, j, late)));
    }
    vn_add_objective(o, total, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    return {list, total};
  }

  static Instance draw(std::mt19937& random, int n) {
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Instance x;
    x.n = n;
    x.m.assign(n, std::vector<std::int64_t>(n, 0));
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) x.m[a][b] = a == b ? uniform(0, 3) : uniform(0, 20);
    x.closing = uniform(0, 2) != 0;
    const auto legs = [&] {
      std::vector<std::int64_t> v;
      for (int a = 0; a < n; ++a) v.push_back(uniform(0, 15));
      return v;
    };
    if (uniform(0, 1) == 1) x.out = legs();
    if (uniform(0, 1) == 1) x.back = legs();
    x.maximize = uniform(0, 3) == 0;
    // Lateness is linearized only where over-estimating it is safe: in a
    // minimised objective.
    if (!x.maximize && uniform(0, 1) == 1) {
      const auto values = [&](int lo, int hi) {
        std::vector<std::int64_t> v;
        for (int a = 0; a < n; ++a) v.push_back(uniform(lo, hi));
        return v;
      };
      x.ready = values(0, 30);
      x.depart = values(0, 10);
      x.service = values(0, 5);
      x.due = values(10, 60);
    }
    return x;
  }
};

// The values 0 .. n - 1, each once.
bool isPermutation(std::vector<std::int64_t> order, int n) {
  std::sort(order.begin(), order.end());
  std::vector<std::int64_t> all(n);
  std::iota(all.begin(), all.end(), 0);
  return order == all;
}

Instance tourOfFive() {
  Instance x;
  x.n = 5;
  // Asymmetric, so that the direction of the tour matters.
  x.m = {{0, 7, 3, 12, 9}, {4, 0, 8, 2, 11}, {10, 5, 0, 6, 3}, {2, 13, 9, 0, 5}, {6, 1, 14, 8, 0}};
  return x;
}

class PermutationLinearizationSolveTest : public ApiTest {};

// The tour of 5 values: at preprocessing verbosity 3 the group executes its
// routing member, after which no list is counted; the task solves the
// linearized model, L comes back as a tour of the enumerated optimal
// length, and one permutation is counted.
TEST_F(PermutationLinearizationSolveTest, ATourOfFiveValuesIsLinearizedAndSolved) {
  const Instance x = tourOfFive();
  const std::int64_t optimum = x.bruteForceOptimum();
  std::string log;
  OptimizerPtr owner = minlpOnly(log, 3);
  VnOptimizer* o = owner.get();
  const auto [list, objective] = x.build(o);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  const std::vector<std::string> pp = linesFrom(channelLines(log, "<pp...> "), "Run MINLP preprocessing");
  ASSERT_FALSE(pp.empty()) << log;
  EXPECT_TRUE(holdsLine(pp, "--- Executing Linearization/RoutingReformulator ---")) << log;
  EXPECT_FALSE(holdsLine(pp, "--- Skipping Linearization/RoutingReformulator: not available ---"));
  const std::map<std::string, long> after = countsAfter(pp, "--- Executing Linearization/RoutingReformulator ---");
  EXPECT_FALSE(after.empty()) << log;
  EXPECT_EQ(after.count("list"), 0u) << log;
  // The arcs over the 5 values and the closing node.
  EXPECT_GE(after.count("boolean") == 0 ? 0 : after.at("boolean"), 36) << log;
  const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
  EXPECT_FALSE(holdsLine(minlp, " aborted due to linearization fail")) << log;
  VnSolution* solution = vn_best_solution(o);
  const std::vector<std::int64_t> tour = collectionValues(solution, list);
  ASSERT_TRUE(isPermutation(tour, x.n)) << log;
  EXPECT_EQ(x.cost(tour), optimum);
  EXPECT_EQ(vn_solution_int_value(solution, objective), optimum);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbPermutationPb"), 1);
}

// A list over more values than "maxRoutingReformulationSize" fails the
// admission: the MINLP preprocessing does not start. At "minlp" 2 it runs,
// the group executes its routing member, which leaves the list as it is,
// and the linearization fails.
TEST_F(PermutationLinearizationSolveTest, AListBeyondTheSizeLimitIsNotLinearized) {
  for (const int minlp : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "minlp " << minlp);
    std::string log;
    OptimizerPtr owner = minlpOnly(log, 3, minlp);
    VnOptimizer* o = owner.get();
    vn_attrs_set_int(vn_params(o), "maxRoutingReformulationSize", 4);
    vn_attrs_set_int(vn_params(o), "timeLimit", 5);
    tourOfFive().build(o);
    vn_close(o);
    expectNoError();
    const std::vector<std::string> all = channelLines(log, "<pp...> ");
    const std::vector<std::string> minlpLines = channelLines(log, "<minlp> ");
    if (minlp == 1) {
      EXPECT_FALSE(holdsLine(all, "Run MINLP preprocessing")) << log;
      EXPECT_FALSE(holdsLine(minlpLines, " aborted due to linearization fail")) << log;
      continue;
    }
    const std::vector<std::string> pp = linesFrom(all, "Run MINLP preprocessing");
    ASSERT_FALSE(pp.empty()) << log;
    EXPECT_TRUE(holdsLine(pp, "--- Executing Linearization/RoutingReformulator ---")) << log;
    EXPECT_EQ(countsAfter(pp, "--- Executing Linearization/RoutingReformulator ---").count("list"), 1u) << log;
    EXPECT_TRUE(holdsLine(minlpLines, " aborted due to linearization fail")) << log;
  }
}

// Two lists sharing 4 values under a partition form a fleet of alike
// trucks: each non-empty list pays the weight of its first value, which
// the group's routing member reads as the legs out of the depot. The lists
// leave the graph, one homogeneous fleet is counted, and the task finds
// the two lightest first values (1 + 2) with both lists non-empty.
TEST_F(PermutationLinearizationSolveTest, AFleetUnderAPartitionIsLinearizedAsAlikeTrucks) {
  std::string log;
  OptimizerPtr owner = minlpOnly(log, 3);
  VnOptimizer* o = owner.get();
  vn_attrs_set_int(vn_params(o), "timeLimit", kProofAllowance);
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int first = vn_create_expression_1(o, VN_OPERATOR_LIST, c(4));
  const int second = vn_create_expression_1(o, VN_OPERATOR_LIST, c(4));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_PARTITION, first, second));
  const std::vector<std::int64_t> weights = {3, 1, 4, 2};
  const int array = vn_create_int_const_array(o, weights.data(), 4);
  const int total = vn_create_expression(o, VN_OPERATOR_SUM);
  for (const int list : {first, second}) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list), c(1)));
    vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_AT, array,
                                                         vn_create_expression_2(o, VN_OPERATOR_AT, list, c(0))));
  }
  vn_add_objective(o, total, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  const std::vector<std::string> pp = linesFrom(channelLines(log, "<pp...> "), "Run MINLP preprocessing");
  ASSERT_FALSE(pp.empty()) << log;
  EXPECT_EQ(countsAfter(pp, "--- Executing Linearization/RoutingReformulator ---").count("list"), 0u) << log;
  EXPECT_FALSE(holdsLine(channelLines(log, "<minlp> "), " aborted due to linearization fail")) << log;
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "minlp.reformulation.routing.nbHomogeneousPb"), 1) << log;
  VnSolution* solution = vn_best_solution(o);
  const std::vector<std::int64_t> a = collectionValues(solution, first);
  const std::vector<std::int64_t> b = collectionValues(solution, second);
  ASSERT_FALSE(a.empty()) << log;
  ASSERT_FALSE(b.empty()) << log;
  std::vector<std::int64_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_TRUE(isPermutation(all, 4)) << log;
  EXPECT_EQ(weights[a.front()] + weights[b.front()], 3);
  EXPECT_EQ(vn_solution_int_value(solution, total), 3);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
}

// The oracle: on random permutation models of 2 to 5 values (legs between
// consecutive values, optional closing arc, depot legs and, when
// minimised, time windows whose lateness is paid) the engine's decoded
// list is a permutation whose cost is the enumerated optimum, and the
// engine proves it.
TEST_F(PermutationLinearizationSolveTest, RandomPermutationModelsReachTheEnumeratedOptimum) {
  std::mt19937 random(20261231);
  int proven = 0;
  int withWindows = 0;
  constexpr int kRounds = 32;
  for (int round = 0; round < kRounds; ++round) {
    const Instance x = Instance::draw(random, 2 + round % 4);
    SCOPED_TRACE(x.text());
    const std::int64_t optimum = x.bruteForceOptimum();
    std::string log;
    OptimizerPtr owner = minlpOnly(log);
    VnOptimizer* o = owner.get();
    const auto [list, objective] = x.build(o);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    for (const std::string& line : channelLines(log, "<minlp> ")) ASSERT_NE(line.rfind(" aborted", 0), 0u) << log;
    VnSolution* solution = vn_best_solution(o);
    const std::vector<std::int64_t> tour = collectionValues(solution, list);
    ASSERT_TRUE(isPermutation(tour, x.n)) << "decoded" << testing::PrintToString(tour) << "\n" << log;
    EXPECT_EQ(x.cost(tour), optimum) << log;
    EXPECT_EQ(vn_solution_int_value(solution, objective), optimum);
    if (vn_solution_status(solution) == VN_SOLUTION_STATUS_OPTIMAL) ++proven;
    if (!x.ready.empty()) ++withWindows;
  }
  EXPECT_EQ(proven, kRounds);
  EXPECT_GE(withWindows, kRounds / 5);
}

}  // namespace permutation_linearization_solve_test
}  // namespace vorlan::test
