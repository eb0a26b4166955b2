// Capacitated routing models solved by the local search through the C
// interface, for the recognition that lets the iterated local search run:
// one list per route tied by a partition, a load per list bounded by the
// capacity, the route lengths from a matrix and the depot legs, and
// optionally a count of used routes. At "lsVerbosity" 2 the log grades
// the model and says whether the iterated local search is enabled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_ils_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

enum class CapacityForm { WeightLeqCapacity, CapacityGeqWeight, WeightEqCapacity };
enum class UsedRoutes { None, CountAboveZero, CountAtLeastTwo };
// Every route's load through one demand function, through a function of
// its own with the same demands, or through functions of their own where
// the last route reads other demands.
enum class DemandForm { Shared, PerRoute, PerRouteDiffering };

struct Variant {
  const char* name = "";
  CapacityForm capacity = CapacityForm::WeightLeqCapacity;
  UsedRoutes used = UsedRoutes::None;
  bool secondPartition = false;
  int mode = 1;
  const char* grade = "PURE";
  int enabled = 1;
  DemandForm demand = DemandForm::Shared;
};

struct Point {
  double x = 0;
  double y = 0;
};

// Depot and eight customers, demands and three routes of capacity 15.
const std::vector<Point> kPoints{{50, 50}, {30, 38}, {13, 92}, {50, 61}, {19, 11},
                                 {8, 2},   {51, 70}, {37, 97}, {7, 28}};
const std::vector<std::int64_t> kDemands{9, 9, 6, 5, 3, 2, 5, 4};
// The demands the last route reads in the differing form.
const std::vector<std::int64_t> kOtherDemands{9, 12, 6, 5, 3, 2, 5, 7};
constexpr int kRoutes = 3;
constexpr std::int64_t kCapacity = 15;

std::int64_t roundedDistance(Point a, Point b) {
  return static_cast<std::int64_t>(std::lround(std::hypot(a.x - b.x, a.y - b.y)));
}

class LocalSearchIlsSolveTest : public LocalSearchSolveFixture {
protected:
  int c(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int e1(int op, int a) { return vn_create_expression_1(m_, op, a); }
  int e2(int op, int a, int b) { return vn_create_expression_2(m_, op, a, b); }
  int e3(int op, int a, int b, int d) { return vn_create_expression_3(m_, op, a, b, d); }

  // The model of the variant; returns the lists.
  std::vector<int> write(const Variant& v) {
    const int n = static_cast<int>(kDemands.size());
    std::vector<int> rows;
    std::vector<std::int64_t> out;
    std::vector<std::int64_t> in;
    for (int i = 1; i <= n; ++i) {
      std::vector<std::int64_t> row;
      for (int j = 1; j <= n; ++j) row.push_back(roundedDistance(kPoints[i], kPoints[j]));
      rows.push_back(vn_create_int_const_array(m_, row.data(), n));
      out.push_back(roundedDistance(kPoints[0], kPoints[i]));
      in.push_back(roundedDistance(kPoints[i], kPoints[0]));
    }
    const int matrix = vn_create_expression_n(m_, VN_OPERATOR_ARRAY, rows.data(), n);
    const int demands = vn_create_int_const_array(m_, kDemands.data(), n);
    const int otherDemands = vn_create_int_const_array(m_, kOtherDemands.data(), n);
    const int depotOut = vn_create_int_const_array(m_, out.data(), n);
    const int depotIn = vn_create_int_const_array(m_, in.data(), n);
    // One demand function shared by every route's load.
    const int a = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int demand = e2(VN_OPERATOR_LAMBDA_FUNCTION, a, e2(VN_OPERATOR_AT, demands, a));
    std::vector<int> lists;
    std::vector<int> costs;
    std::vector<int> used;
    for (int k = 0; k < kRoutes; ++k) {
      const int x = e1(VN_OPERATOR_LIST, c(n));
      lists.push_back(x);
      const int count = e1(VN_OPERATOR_COUNT, x);
      const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
      const int arc = e3(VN_OPERATOR_AT, matrix, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, i, c(1))),
                         e2(VN_OPERATOR_AT, x, i));
      const int between =
          e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(1), count), e2(VN_OPERATOR_LAMBDA_FUNCTION, i, arc));
      const int legs = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, depotOut, e2(VN_OPERATOR_AT, x, c(0))),
                          e2(VN_OPERATOR_AT, depotIn, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, count, c(1)))));
      costs.push_back(
          e2(VN_OPERATOR_SUM, between, e3(VN_OPERATOR_IF, e2(VN_OPERATOR_GT, count, c(0)), legs, c(0))));
      int load = -1;
      if (v.demand == DemandForm::Shared) {
        load = e2(VN_OPERATOR_SUM, x, demand);
      } else {
        const int read = v.demand == DemandForm::PerRouteDiffering && k == kRoutes - 1 ? otherDemands : demands;
        const int b = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
        load = e2(VN_OPERATOR_SUM, x, e2(VN_OPERATOR_LAMBDA_FUNCTION, b, e2(VN_OPERATOR_AT, read, b)));
      }
      switch (v.capacity) {
        case CapacityForm::WeightLeqCapacity:
          vn_add_constraint(m_, e2(VN_OPERATOR_LEQ, load, c(kCapacity)));
          break;
        case CapacityForm::CapacityGeqWeight:
          vn_add_constraint(m_, e2(VN_OPERATOR_GEQ, c(kCapacity), load));
          break;
        case CapacityForm::WeightEqCapacity:
          vn_add_constraint(m_, e2(VN_OPERATOR_EQ, load, c(kCapacity)));
          break;
      }
      if (v.used == UsedRoutes::CountAboveZero) used.push_back(e2(VN_OPERATOR_GT, count, c(0)));
      if (v.used == UsedRoutes::CountAtLeastTwo) used.push_back(e2(VN_OPERATOR_GEQ, count, c(2)));
    }
    vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, lists.data(), kRoutes));
    if (v.secondPartition) {
      // The same routes partitioned a second time, written in another
      // order.
      std::vector<int> reversed(lists.rbegin(), lists.rend());
      vn_add_constraint(m_, vn_create_expression_n(m_, VN_OPERATOR_PARTITION, reversed.data(), kRoutes));
    }
    total_ = vn_create_expression_n(m_, VN_OPERATOR_SUM, costs.data(), kRoutes);
    vn_add_objective(m_, total_, VN_OBJECTIVE_MINIMIZE);
    if (!used.empty()) {
      vn_add_objective(m_, vn_create_expression_n(m_, VN_OPERATOR_SUM, used.data(), kRoutes),
                       VN_OBJECTIVE_MINIMIZE);
    }
    return lists;
  }

  OptimizerPtr start(int mode) {
    OptimizerPtr o = searchOnly();
    m_ = o.get();
    vn_attrs_set_int(vn_params(m_), "lsVerbosity", 2);
    vn_attrs_set_int(vn_params(m_), "moveListIlsEnabled", mode);
    vn_attrs_set_llong(vn_params(m_), "iterationLimit", 2000);
    return o;
  }

  // The report: its title line, then the grade and the switch on the two
  // lines after it.
  void expectReport(const std::string& grade, int enabled) {
    const std::size_t title = log_.find("[IlsFixedFields]\n");
    ASSERT_NE(title, std::string::npos) << log_;
    const std::size_t gradeLine = log_.find("recognized model as: ", title);
    const std::size_t enabledLine = log_.find("ilsEnabled: ", title);
    ASSERT_NE(gradeLine, std::string::npos) << log_;
    ASSERT_NE(enabledLine, std::string::npos) << log_;
    EXPECT_EQ(log_.substr(gradeLine, log_.find('\n', gradeLine) - gradeLine),
              "recognized model as: " + grade + " CVRP");
    EXPECT_EQ(log_.substr(enabledLine, log_.find('\n', enabledLine) - enabledLine),
              "ilsEnabled: " + std::to_string(enabled));
    EXPECT_EQ(log_.find("[IlsFixedFields]", title + 1), std::string::npos) << "reported twice";
  }

  // Checks the solution against the model of `demand`: every customer on
  // one route, every route within the capacity by the demands it reads,
  // the objective the routes' length; returns that length.
  std::int64_t checkRoutes(VnSolution* solution, const std::vector<int>& lists, DemandForm demand) {
    std::vector<int> seen(kDemands.size(), 0);
    std::int64_t total = 0;
    for (std::size_t k = 0; k < lists.size(); ++k) {
      const std::vector<std::int64_t>& demands =
          demand == DemandForm::PerRouteDiffering && k + 1 == lists.size() ? kOtherDemands : kDemands;
      VnCollection* value = vn_solution_collection_value(solution, lists[k]);
      std::int64_t load = 0;
      int previous = 0;
      for (int p = 0; p < vn_collection_count(value); ++p) {
        const auto c = static_cast<int>(vn_collection_get(value, p));
        ++seen[c];
        load += demands[c];
        total += roundedDistance(kPoints[previous], kPoints[c + 1]);
        previous = c + 1;
      }
      if (previous != 0) total += roundedDistance(kPoints[previous], kPoints[0]);
      EXPECT_LE(load, kCapacity) << "route " << k;
    }
    for (const int count : seen) EXPECT_EQ(count, 1);
    EXPECT_EQ(vn_solution_int_value(solution, total_), total);
    return total;
  }

  VnOptimizer* m_ = nullptr;
  int total_ = -1;
};

TEST_F(LocalSearchIlsSolveTest, TheRecognitionGradesTheModelAndEnablesTheSearchOnlyWhereTheModeAllows) {
  const std::vector<Variant> variants{
      {"leq capacity", CapacityForm::WeightLeqCapacity, UsedRoutes::None, false, 1, "PURE", 1},
      {"geq capacity", CapacityForm::CapacityGeqWeight, UsedRoutes::None, false, 1, "PURE", 1},
      {"eq capacity", CapacityForm::WeightEqCapacity, UsedRoutes::None, false, 1, "INVALID", 0},
      {"eq capacity, mode 2", CapacityForm::WeightEqCapacity, UsedRoutes::None, false, 2, "INVALID", 0},
      {"count > 0 routes", CapacityForm::WeightLeqCapacity, UsedRoutes::CountAboveZero, false, 1, "PURE", 1},
      {"count >= 2 routes", CapacityForm::WeightLeqCapacity, UsedRoutes::CountAtLeastTwo, false, 1, "IMPURE", 0},
      {"count >= 2 routes, mode 2", CapacityForm::WeightLeqCapacity, UsedRoutes::CountAtLeastTwo, false, 2,
       "IMPURE", 1},
      {"two partitions", CapacityForm::WeightLeqCapacity, UsedRoutes::None, true, 1, "IMPURE", 0},
      {"two partitions, mode 2", CapacityForm::WeightLeqCapacity, UsedRoutes::None, true, 2, "IMPURE", 1},
      {"a demand function per route", CapacityForm::WeightLeqCapacity, UsedRoutes::None, false, 1, "PURE", 1,
       DemandForm::PerRoute},
      {"a demand function per route, geq capacity", CapacityForm::CapacityGeqWeight, UsedRoutes::None, false, 1,
       "PURE", 1, DemandForm::PerRoute},
      {"a demand function per route, count > 0 routes", CapacityForm::WeightLeqCapacity,
       UsedRoutes::CountAboveZero, false, 1, "PURE", 1, DemandForm::PerRoute},
      {"a demand function per route, eq capacity", CapacityForm::WeightEqCapacity, UsedRoutes::None, false, 2,
       "INVALID", 0, DemandForm::PerRoute},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    log_.clear();
    OptimizerPtr o = start(v.mode);
    write(v);
    vn_close(m_);
    vn_solve(m_);
    expectNoError();
    expectReport(std::string(v.grade), v.enabled);
  }
}

TEST_F(LocalSearchIlsSolveTest, ModeZeroAndUnknownModesPrintNothing) {
  for (const int mode : {0, 3, -1}) {
    SCOPED_TRACE(mode);
    log_.clear();
    OptimizerPtr o = start(mode);
    write(Variant{});
    vn_close(m_);
    vn_solve(m_);
    expectNoError();
    EXPECT_NE(log_.find("Distances"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("[IlsFixedFields]"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("ilsEnabled"), std::string::npos) << log_;
  }
}

TEST_F(LocalSearchIlsSolveTest, AFirstListAboveTheDomainLimitIsInvalidInModeOne) {
  OptimizerPtr o = start(1);
  // The order matters (the first item is maximised), so the list stays a
  // list.
  const int x = e1(VN_OPERATOR_LIST, c(40001));
  vn_add_constraint(m_, e2(VN_OPERATOR_GEQ, e1(VN_OPERATOR_COUNT, x), c(1)));
  vn_add_constraint(m_, e2(VN_OPERATOR_LEQ, e1(VN_OPERATOR_COUNT, x), c(3)));
  vn_add_objective(m_, e2(VN_OPERATOR_AT, x, c(0)), VN_OBJECTIVE_MAXIMIZE);
  vn_close(m_);
  vn_solve(m_);
  expectNoError();
  expectReport("INVALID", 0);
}

// Route functions whose demands differ are not one demand function: the
// model is not graded PURE, and the solve still answers with routes that
// respect each route's own demands.
TEST_F(LocalSearchIlsSolveTest, RouteFunctionsWithDifferentDemandsAreNotOneDemandFunction) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    log_.clear();
    OptimizerPtr o = start(mode);
    Variant v;
    v.demand = DemandForm::PerRouteDiffering;
    const std::vector<int> lists = write(v);
    VnSolution* solution = solve(m_);
    const std::size_t line = log_.find("recognized model as: ");
    ASSERT_NE(line, std::string::npos) << log_;
    EXPECT_NE(log_.substr(line, log_.find('\n', line) - line), "recognized model as: PURE CVRP") << log_;
    checkRoutes(solution, lists, v.demand);
  }
}

// The eight customers over three routes of capacity 15: the best total
// distance is 365, whether the routes share one demand function or each
// has its own.
TEST_F(LocalSearchIlsSolveTest, TheEightCustomerInstanceReachesItsOptimum) {
  for (const DemandForm demand : {DemandForm::Shared, DemandForm::PerRoute}) {
    SCOPED_TRACE(demand == DemandForm::Shared ? "shared demand function" : "a demand function per route");
    log_.clear();
    OptimizerPtr o = start(1);
    vn_attrs_set_llong(vn_params(m_), "iterationLimit", 200000);
    vn_attrs_set_int(vn_params(m_), "timeLimit", 60);
    vn_attrs_set_int(vn_params(m_), "lsVerbosity", 4);  // with the move table
    Variant v;
    v.demand = demand;
    const std::vector<int> lists = write(v);
    VnSolution* solution = solve(m_);
    expectReport("PURE", 1);
    EXPECT_NE(log_.find("  MoveListIls "), std::string::npos) << log_;
    EXPECT_EQ(checkRoutes(solution, lists, demand), 365);
  }
}

// Without the iterated local search and the k-opt moves, the
// destroy-and-repair moves are in the pool and the search still reaches
// the optimum within 10 s.
TEST_F(LocalSearchIlsSolveTest, TheEightCustomerInstanceReachesItsOptimumWithDestroyAndRepair) {
  log_.clear();
  OptimizerPtr o = start(0);
  vn_attrs_set_int(vn_params(m_), "moveListKOptEnabled", 0);
  vn_attrs_set_llong(vn_params(m_), "iterationLimit", 100000000);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  vn_attrs_set_int(vn_params(m_), "timeLimit", 60);
#else
  vn_attrs_set_int(vn_params(m_), "timeLimit", 10);
#endif
  vn_attrs_set_int(vn_params(m_), "lsVerbosity", 4);  // with the move table
  Variant v;
  const std::vector<int> lists = write(v);
  VnSolution* solution = solve(m_);
  for (const char* name : {"MoveListDR_NR_Packing", "MoveListDR_Worst_Blinks", "MoveListDR_LA_Blinks"}) {
    EXPECT_NE(log_.find(std::string("  ") + name + " "), std::string::npos) << name << "\n" << log_;
  }
  EXPECT_EQ(log_.find("  MoveListIls "), std::string::npos);
  EXPECT_EQ(checkRoutes(solution, lists, DemandForm::Shared), 365);
}

}  // namespace local_search_ils_solve_test
}  // namespace vorlan::test
