// Calendars chosen per resource, solved by the scheduling engine alone
// through the C interface: items are assigned to resources by a partition
// of lists (the list of a resource orders the items it runs, one after the
// other), and each item may only run while the calendar of its resource is
// open, written and(I, t => C[find(F, k)][t]) over a two-index table C
// (read as C[find, t] or as C[find][t]), or open over all but one of its
// slots, written sum(I, t => C[find(F, k)][t]) >= length - 1. The calendar
// reads are split per resource without lifting them, and the engine
// reaches the makespan an enumeration of the assignments and orders
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace family_intensity_solve_test {

constexpr int kItems = 4;
constexpr std::int64_t kHorizon = 20;

enum class Read { TwoIndices, RowThenColumn };

enum class Form { Open, AllButOneOpen };

const char* nameOf(Form f) {
  return f == Form::Open ? "and(I, t => C[find(F, k)][t])" : "sum(I, t => C[find(F, k)][t]) >= length - 1";
}
const char* nameOf(Read r) { return r == Read::TwoIndices ? "at(C, find, t)" : "at(at(C, find), t)"; }

struct Instance {
  Form form = Form::Open;
  Read read = Read::TwoIndices;
  int resources = 2;
  std::array<std::int64_t, kItems> lengths{};
  std::vector<std::vector<std::int64_t>> calendars;  // one 0/1 row of kHorizon values per resource

  std::string text() const {
    std::ostringstream out;
    out << nameOf(form) << " read as " << nameOf(read);
    for (int r = 0; r < resources; ++r) {
      out << "; calendar " << r << ":";
      for (const std::int64_t v : calendars[static_cast<std::size_t>(r)]) out << " " << v;
    }
    for (int k = 0; k < kItems; ++k) out << "; item " << k << ": length " << lengths[static_cast<std::size_t>(k)];
    return out.str();
  }

  // Whether item k may occupy [s, s + length) on resource r.
  bool fits(int k, int r, std::int64_t s) const {
    const std::int64_t e = s + lengths[static_cast<std::size_t>(k)];
    if (s < 0 || e > kHorizon) return false;
    std::int64_t closed = 0;
    for (std::int64_t t = s; t < e; ++t) closed += 1 - calendars[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
    return closed <= (form == Form::Open ? 0 : 1);
  }
};

// The least makespan over every assignment of the items to the resources
// and every order of the items of each resource, each item at its earliest
// fitting start after the one before it on its resource (optimal for that
// order: an item's fit depends on its own span only); -1 when nothing
// fits.
std::int64_t bruteForceMakespan(const Instance& inst) {
  std::int64_t best = -1;
  std::int64_t assignments = 1;
  for (int k = 0; k < kItems; ++k) assignments *= inst.resources;
  for (std::int64_t code = 0; code < assignments; ++code) {
    std::array<int, kItems> resourceOf{};
    std::int64_t rest = code;
    for (int k = 0; k < kItems; ++k) {
      resourceOf[static_cast<std::size_t>(k)] = static_cast<int>(rest % inst.resources);
      rest /= inst.resources;
    }
    std::int64_t makespan = 0;
    bool feasible = true;
    for (int r = 0; r < inst.resources && feasible; ++r) {
      std::vector<int> items;
      for (int k = 0; k < kItems; ++k) {
        if (resourceOf[static_cast<std::size_t>(k)] == r) items.push_back(k);
      }
      std::int64_t bestOnResource = -1;
      do {
        std::int64_t time = 0;
        bool placed = true;
        for (const int k : items) {
          std::int64_t s = time;
          while (s <= kHorizon && !inst.fits(k, r, s)) ++s;
          if (s > kHorizon) {
            placed = false;
            break;
          }
          time = s + inst.lengths[static_cast<std::size_t>(k)];
        }
        if (placed && (bestOnResource < 0 || time < bestOnResource)) bestOnResource = time;
      } while (std::next_permutation(items.begin(), items.end()));
      if (bestOnResource < 0) feasible = false;
      makespan = std::max(makespan, bestOnResource);
    }
    if (feasible && (best < 0 || makespan < best)) best = makespan;
  }
  return best;
}

Instance randomInstance(std::mt19937& rng, Form form, Read read, int resources) {
  Instance inst;
  inst.form = form;
  inst.read = read;
  inst.resources = resources;
  for (int k = 0; k < kItems; ++k) inst.lengths[static_cast<std::size_t>(k)] = 2 + static_cast<std::int64_t>(rng() % 3);
  for (int r = 0; r < resources; ++r) {
    std::vector<std::int64_t> row;
    for (std::int64_t t = 0; t < kHorizon; ++t) row.push_back(rng() % 3 == 0 ? 0 : 1);
    inst.calendars.push_back(row);
  }
  return inst;
}

// The distinct lines of the log that name a lifted node.
std::set<std::string> liftedNodes(const std::string& log) {
  std::set<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("Lifting node:") != std::string::npos) lines.insert(line);
  }
  return lines;
}

// The number of lifted nodes the detection line gives (0 when it gives
// none), or -1 without a detection line.
int liftedCount(const std::string& log) {
  const std::string detected = "Scheduling model detected";
  const std::size_t at = log.find(detected);
  if (at == std::string::npos) return -1;
  const std::string counted = " (lifted: ";
  if (log.compare(at + detected.size(), counted.size(), counted) != 0) return 0;
  return std::atoi(log.c_str() + at + detected.size() + counted.size());
}

class FamilyIntensitySolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  FamilyIntensitySolveTest() {
    // Detection level 2 names every lifted node.
    settings_.detectionVerbosity = 2;
    settings_.debugVariable = "INTENSITY_DEBUG";
    settings_.advancedStats = false;
  }

  OptimizerPtr schedulingOnly() {
    OptimizerPtr o = SchedulingOnlyTest::schedulingOnly();
    if (std::getenv("FAMILY_PRESOLVE_DEBUG") != nullptr) vn_attrs_set_int(vn_params(o.get()), "preprocessingVerbosity", 7);
    return o;
  }

  void expectOptimum(const Instance& inst, int passes);
};

void FamilyIntensitySolveTest::expectOptimum(const Instance& inst, int passes) {
  log_.clear();
  OptimizerPtr o = schedulingOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "nbPreprocessingPasses", passes);
  if (inst.form == Form::AllButOneOpen) {
    // Some of these instances reach their optimum at once but the engine
    // does not prove it in 20 seconds: the solve stops well before.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    vn_attrs_set_int(vn_params(m), "timeLimit", 30);
#else
    vn_attrs_set_int(vn_params(m), "timeLimit", 5);
#endif
  }
  const auto cst = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  std::vector<int> rows;
  for (const auto& row : inst.calendars) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(row.size())));
  const int table = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), inst.resources);

  std::vector<int> items;
  for (int k = 0; k < kItems; ++k) {
    const int a = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, cst(0), cst(kHorizon));
    items.push_back(a);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, a),
                                                cst(inst.lengths[static_cast<std::size_t>(k)])));
  }
  const int itemArray = vn_create_expression_n(m, VN_OPERATOR_ARRAY, items.data(), kItems);
  std::vector<int> lists;
  for (int r = 0; r < inst.resources; ++r) {
    const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, cst(kItems));
    lists.push_back(list);
    // The items of a resource run one after the other in its list's order.
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int previous = vn_create_expression_2(m, VN_OPERATOR_AT, list, vn_create_expression_2(m, VN_OPERATOR_SUM, i, cst(-1)));
    const int next = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
    const int body = vn_create_expression_2(
        m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, vn_create_expression_2(m, VN_OPERATOR_AT, itemArray, previous)),
        vn_create_expression_1(m, VN_OPERATOR_START, vn_create_expression_2(m, VN_OPERATOR_AT, itemArray, next)));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                                vn_create_expression_2(m, VN_OPERATOR_RANGE, cst(1),
                                                                       vn_create_expression_1(m, VN_OPERATOR_COUNT, list)),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, lists.data(), inst.resources));
  const int family = vn_create_expression_n(m, VN_OPERATOR_ARRAY, lists.data(), inst.resources);
  for (int k = 0; k < kItems; ++k) {
    const int a = items[static_cast<std::size_t>(k)];
    const int resource = vn_create_expression_2(m, VN_OPERATOR_FIND, family, cst(k));
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int read = inst.read == Read::TwoIndices
                         ? vn_create_expression_3(m, VN_OPERATOR_AT, table, resource, t)
                         : vn_create_expression_2(m, VN_OPERATOR_AT, vn_create_expression_2(m, VN_OPERATOR_AT, table, resource), t);
    const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, read);
    if (inst.form == Form::Open) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, a, f));
    } else {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, a, f),
                                                  cst(inst.lengths[static_cast<std::size_t>(k)] - 1)));
    }
  }
  const int makespan = scheduling_solve::addMakespan(m, items);
  vn_close(m);
  vn_solve(m);
  expectNoError();

  const std::int64_t optimum = bruteForceMakespan(inst);
  ASSERT_GT(optimum, 0) << inst.text();
  // Only the numbers of items per resource, which the partition's count
  // equation reads, are left to the relaxation: no calendar read is.
  const std::set<std::string> lifted = liftedNodes(log_);
  EXPECT_EQ(liftedCount(log_), static_cast<int>(lifted.size())) << log_;
  for (const std::string& line : lifted) {
    EXPECT_NE(line.find(" count["), std::string::npos) << line << "\n" << log_;
  }
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  // Slowed tenfold and more, the search may stop on its limit short of the
  // optimum: only what it claims is checked.
  EXPECT_GE(vn_solution_int_value(solution, makespan), optimum) << log_;
  if (status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum) << log_;
  }
#else
  EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum) << log_;
#endif
  // The returned schedule: each item where the calendar of its resource
  // allows it.
  for (int k = 0; k < kItems; ++k) {
    int resource = -1;
    for (int r = 0; r < inst.resources; ++r) {
      VnCollection* c = vn_solution_collection_value(solution, lists[static_cast<std::size_t>(r)]);
      for (int p = 0; p < vn_collection_count(c); ++p) {
        if (vn_collection_get(c, p) == k) resource = r;
      }
    }
    ASSERT_GE(resource, 0) << "item " << k << " on no resource";
    const std::int64_t s = vn_solution_interval_value(solution, items[static_cast<std::size_t>(k)]).start;
    EXPECT_TRUE(inst.fits(k, resource, s)) << "item " << k << " at " << s << " on resource " << resource;
  }
}

// The conjunction is a constraint of its own, which cannot fail, and is
// taken from the first preprocessing pass on.
TEST_F(FamilyIntensitySolveTest, ItemsWithinTheirResourcesCalendarsReachTheEnumeratedMakespan) {
  std::mt19937 rng(4127u);
  for (const Read read : {Read::TwoIndices, Read::RowThenColumn}) {
    for (const int resources : {2, 3}) {
      int solved = 0;
      for (int attempt = 0; attempt < 40 && solved < 3; ++attempt) {
        const Instance inst = randomInstance(rng, Form::Open, read, resources);
        if (bruteForceMakespan(inst) < 0) continue;
        SCOPED_TRACE(inst.text());
        expectOptimum(inst, 1);
        ++solved;
      }
      EXPECT_EQ(solved, 3) << nameOf(read) << ", " << resources << " resources";
    }
  }
}

// The sum under a comparison is taken only when it cannot fail, that is
// when the find is known to name a member (the partition puts every item
// in one). The find's family and the partition's own are two nodes until a
// duplicates removal merges them, which, as both are still flagged
// failable when the first pass begins, happens only at the end of the
// first pass: the second pass infers the find's range from the partition.
TEST_F(FamilyIntensitySolveTest, ItemsOverMostlyOpenCalendarsReachTheEnumeratedMakespanFromTheSecondPass) {
  std::mt19937 rng(9203u);
  for (const Read read : {Read::TwoIndices, Read::RowThenColumn}) {
    for (const int resources : {2, 3}) {
      int solved = 0;
      for (int attempt = 0; attempt < 40 && solved < 2; ++attempt) {
        const Instance inst = randomInstance(rng, Form::AllButOneOpen, read, resources);
        if (bruteForceMakespan(inst) < 0) continue;
        SCOPED_TRACE(inst.text());
        expectOptimum(inst, 2);
        ++solved;
      }
      EXPECT_EQ(solved, 2) << nameOf(read) << ", " << resources << " resources";
    }
  }
}

}  // namespace family_intensity_solve_test
}  // namespace vorlan::test
