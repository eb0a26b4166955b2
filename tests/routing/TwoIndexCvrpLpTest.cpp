// The two-index CVRP formulation the routing bench hands to the CBC
// command line: the rows it writes (rounded capacity rows on integers),
// what it refuses, the reading of CBC's output, and, where `cbc` is
// installed, its optimum against the brute-force oracle on generated
// instances and the known optimum of E-n13-k4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TwoIndexCvrpLp.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpLibReader.h"
#include "routing/colgen/CvrpOracles.h"

namespace vorlan::test {
namespace two_index_cvrp_lp_test {

namespace lp = two_index_cvrp_lp;
using cvrp_instances::CvrpInstance;

// Three customers on a line from the depot, demands that fill two trucks
// exactly.
CvrpInstance lineOfThree() {
  CvrpInstance inst;
  inst.n = 3;
  inst.trucks = 2;
  inst.capacity = 6;
  inst.demands = {3, 3, 6};
  inst.distances = {{0, 1, 2}, {1, 0, 1}, {2, 1, 0}};
  inst.depotOut = {1, 2, 3};
  inst.depotIn = {1, 2, 3};
  return inst;
}

// The row of `name` as written, its continuation lines (which open with
// two spaces) joined.
std::string rowOf(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string row;
  bool inRow = false;
  for (std::string line; std::getline(in, line);) {
    if (inRow && line.rfind("  ", 0) == 0) {
      row += line.substr(1);
    } else if (inRow) {
      break;
    } else if (line.rfind(" " + name + ":", 0) == 0) {
      row = line.substr(1);
      inRow = true;
    }
  }
  return row;
}

TEST(TwoIndexCvrpLpTest, TruckCountsAreRoundedUpOnIntegers) {
  EXPECT_EQ(lp::trucksNeeded(12, 6), 2);  // an exact multiple takes no extra truck
  EXPECT_EQ(lp::trucksNeeded(13, 6), 3);
  EXPECT_EQ(lp::trucksNeeded(1, 6), 1);
  EXPECT_EQ(lp::trucksNeeded(0, 6), 0);
  // A quotient that a double holds as 3.0000000000000004 stays 3.
  EXPECT_EQ(lp::trucksNeeded(3 * 1000000007LL, 1000000007LL), 3);
}

TEST(TwoIndexCvrpLpTest, WritesDegreeAndRoundedCapacityRows) {
  std::ostringstream out;
  const std::int64_t rows = lp::writeLp(lineOfThree(), out);
  const std::string text = out.str();
  EXPECT_EQ(rows, 4 + 7);  // four vertices, seven customer subsets
  EXPECT_NE(text.find("obj: 1 x_0_1 + 2 x_0_2 + 3 x_0_3 + 1 x_1_2 + 2 x_1_3 + 1 x_2_3\n"), std::string::npos) << text;
  EXPECT_EQ(rowOf(text, "degree_0"), "degree_0: x_0_1 + x_0_2 + x_0_3 <= 4") << text;
  EXPECT_EQ(rowOf(text, "degree_2"), "degree_2: x_0_2 + x_1_2 + x_2_3 = 2") << text;
  // {1}: demand 3 -> one truck; {1, 2}: demand 6, exactly one truck;
  // {3}: a full truck; {1, 2, 3}: 12, exactly two.
  EXPECT_EQ(rowOf(text, "capacity_1"), "capacity_1: x_0_1 + x_1_2 + x_1_3 >= 2") << text;
  EXPECT_EQ(rowOf(text, "capacity_3"), "capacity_3: x_0_1 + x_1_3 + x_0_2 + x_2_3 >= 2") << text;
  EXPECT_EQ(rowOf(text, "capacity_5"), "capacity_5: x_0_1 + x_1_2 + x_0_3 + x_2_3 >= 4") << text;
  EXPECT_EQ(rowOf(text, "capacity_7"), "capacity_7: x_0_1 + x_0_2 + x_0_3 >= 4") << text;
  EXPECT_NE(text.find(" 0 <= x_0_3 <= 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0 <= x_2_3 <= 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Generals\n x_0_1\n"), std::string::npos) << text;
}

TEST(TwoIndexCvrpLpTest, RefusesWhatTheFormulationCannotHold) {
  struct Case {
    const char* what;
    CvrpInstance inst;
  };
  std::vector<Case> cases;
  CvrpInstance a = lineOfThree();
  a.distances[0][1] = 5;
  cases.push_back({"asymmetric distances", a});
  CvrpInstance b = lineOfThree();
  b.depotIn[2] = 9;
  cases.push_back({"asymmetric depot legs", b});
  CvrpInstance c = lineOfThree();
  c.capacity = 0;
  cases.push_back({"no capacity", c});
  std::mt19937 rng(5);
  CvrpInstance big = cvrp_instances::randomCvrp(rng, lp::kMaxCustomers + 1, 3);
  cases.push_back({"too many customers", big});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::ostringstream out;
    EXPECT_THROW(lp::writeLp(k.inst, out), std::invalid_argument);
  }
}

TEST(TwoIndexCvrpLpTest, ReadsCbcOutput) {
  const lp::CbcResult optimal = lp::parseCbcLog(
      "\nContinuous objective value is 245.5 - 0.08 seconds\n"
      "Result - Optimal solution found\n\nObjective value:                247.00000000\n"
      "Enumerated nodes:               0\nTime (Wallclock seconds):       1.62\n\n"
      "Total time (CPU seconds):       2.01   (Wallclock seconds):       1.73\n");
  EXPECT_TRUE(optimal.optimal);
  EXPECT_FALSE(optimal.stopped);
  EXPECT_TRUE(optimal.hasSolution);
  EXPECT_DOUBLE_EQ(optimal.objective, 247);
  EXPECT_TRUE(optimal.hasBound);
  EXPECT_DOUBLE_EQ(optimal.bound, 247);
  EXPECT_TRUE(optimal.hasRootBound);
  EXPECT_DOUBLE_EQ(optimal.rootBound, 245.5);
  EXPECT_DOUBLE_EQ(optimal.cbcSeconds, 1.73);

  const lp::CbcResult stopped = lp::parseCbcLog(
      "\nResult - Stopped on time limit\n\nObjective value:                1e+50\n"
      "Lower bound:                    301.25\n"
      "Total time (CPU seconds):       5.00   (Wallclock seconds):       5.01\n");
  EXPECT_FALSE(stopped.optimal);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.hasSolution);
  EXPECT_TRUE(stopped.hasBound);
  EXPECT_DOUBLE_EQ(stopped.bound, 301.25);
  EXPECT_FALSE(stopped.hasRootBound);
}

// CBC's optimum of the written formulation, proven within a minute.
double cbcOptimum(const CvrpInstance& inst, const char* name) {
  lp::ScratchFolder folder("vorlan-two-index-test");
  const auto lpPath = folder.path() / (std::string(name) + ".lp");
  lp::writeLpFile(inst, lpPath);
  const lp::CbcResult r = lp::runCbc(lpPath, folder.path() / (std::string(name) + ".log"), 60,
                                     lp::CbcSettings::noHeuristics);
  EXPECT_EQ(r.failure, "");
  EXPECT_TRUE(r.optimal) << name;
  EXPECT_TRUE(r.hasSolution) << name;
  if (!r.optimal || !r.hasSolution) return -1;
  return r.objective;
}

TEST(TwoIndexCvrpLpTest, CbcOptimumEqualsTheBruteForceOptimumOnGeneratedInstances) {
  if (!lp::cbcAvailable()) GTEST_SKIP() << "no cbc command line on the PATH";
  std::mt19937 rng(83);
  for (const std::uint32_t n : {5u, 6u, 7u, 8u}) {
    const auto generated = cvrp_oracles::makeOracleCvrp(n, rng);
    const CvrpInstance inst = lp::fromVrpInstance(*generated);
    const double optimum = cvrp_oracles::bruteForceOptimum(generated->model);
    ASSERT_TRUE(std::isfinite(optimum)) << generated->text();
    EXPECT_DOUBLE_EQ(cbcOptimum(inst, "generated"), optimum) << generated->text();
  }
}

TEST(TwoIndexCvrpLpTest, CbcProvesTheKnownOptimumOfEn13k4) {
  if (!lp::cbcAvailable()) GTEST_SKIP() << "no cbc command line on the PATH";
  const auto lib = cvrplib_reader::readFile(std::string(VORLAN_CVRP_DATA_DIR) + "/E-n13-k4.vrp");
  EXPECT_DOUBLE_EQ(cbcOptimum(cvrplib_reader::toCvrpInstance(lib, cvrplib_reader::trucksInName(lib.name)), "E-n13-k4"),
                   247.0);
}

}  // namespace two_index_cvrp_lp_test
}  // namespace vorlan::test
