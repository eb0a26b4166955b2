// The routing environment over closed models: which models pass its fast
// structure test, what its report says after each outcome of the
// preprocessing, when it writes the routing model file, and that "vrp" = 0
// leaves it without task.
#include "routing/VrpEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpModelWriter.h"
#include "routing/RoutingEnvironmentSupport.h"
#include "solver/parameters/BParameters.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan {
namespace vrp_environment_test {

using cvrp_instances::CvrpInstance;
using cvrp_model_writer::RoutingWriter;
using cvrp_model_writer::WrittenRouting;
using routing_environment_support::ClosedRouting;
using routing_environment_support::holds;
using routing_environment_support::holdsPrefix;
using routing_environment_support::writing;

// One list of n values, its count fixed to n, a constant matrix, and an
// objective that reads the matrix at the first two positions plus the
// first value: every fact of the fast test holds, but no route distance.
void writeFullListWithoutRoute(BModel& model, std::int64_t n) {
  RoutingWriter w(model);
  std::vector<std::vector<std::int64_t>> rows(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    // Entries run from 1 to 11 and are not symmetric: row 0, column 1 holds 4, row 1, column 0
    // holds 8.
    for (std::int64_t j = 0; j < n; ++j) rows[i].push_back(1 + (i * 7 + j * 3) % 11);
  }
  const auto m = w.matrix(rows);
  const auto x = w.expr(op::kList, {w.constant(n)});
  // Fixing the count to n is what makes the list full; without it the list could hold any part of
  // the values.
  model.addConstraint(w.expr(op::kEq, {w.expr(op::kCount, {x}), w.constant(n)}));
  const auto first = w.expr(op::kAt, {x, w.constant(0)});
  // A single matrix read between the first two positions, not a sum over consecutive ones, so
  // there is no tour to recognize. It needs n of at least 2.
  const auto read = w.expr(op::kAt, {m, first, w.expr(op::kAt, {x, w.constant(1)})});
  model.addObjective(w.expr(op::kSum, {read, first}), ObjectiveDirection::Minimize);
}

// Three booleans in a knapsack: no collection at all.
void writeKnapsack(BModel& model) {
  RoutingWriter w(model);
  const auto weight = model.createExpression(op::kSum);
  const auto value = model.createExpression(op::kSum);
  for (std::int64_t i = 0; i < 3; ++i) {
    const auto x = model.createExpression(op::kBool);
    // Weights 2, 3, 4 against a capacity of 4 and values 5, 4, 3: any two items weigh at least 5,
    // so the best choice is the first item alone, worth 5.
    model.addOperand(weight, w.expr(op::kProd, {w.constant(2 + i), x}));
    model.addOperand(value, w.expr(op::kProd, {w.constant(5 - i), x}));
  }
  model.addConstraint(w.expr(op::kLeq, {weight, w.constant(4)}));
  model.addObjective(value, ObjectiveDirection::Maximize);
}

// A list of n values that need not hold them all, its route distance
// minimised: neither a full list nor a disjoint family.
void writeOpenList(BModel& model, std::int64_t n) {
  RoutingWriter w(model);
  std::vector<std::vector<std::int64_t>> rows(static_cast<std::size_t>(n), std::vector<std::int64_t>(n, 2));
  const auto m = w.matrix(rows);
  const auto x = w.expr(op::kList, {w.constant(n)});
  const auto count = w.expr(op::kCount, {x});
  // At least one value instead of exactly n. This keeps the list from being full, although matrix
  // and route distance are those of a routing model.
  model.addConstraint(w.expr(op::kGeq, {count, w.constant(1)}));
  model.addObjective(w.routeDistance(m, x, count), ObjectiveDirection::Minimize);
}

// A full list whose objective reads no sum: only at and count.
void writeListWithoutAggregate(BModel& model, std::int64_t n) {
  RoutingWriter w(model);
  const auto x = w.expr(op::kList, {w.constant(n)});
  model.addConstraint(w.expr(op::kEq, {w.expr(op::kCount, {x}), w.constant(n)}));
  // The objective reads the first value directly. The list is full as in
  // writeFullListWithoutRoute, so what is absent here is the sum and the matrix.
  model.addObjective(w.expr(op::kAt, {x, w.constant(0)}), ObjectiveDirection::Minimize);
}

// Three items in bins 1 to 3 written with one integer per item: loads
// sum(w[i] * (where[i] == k)) <= 6, uses or(where[i] == k), or, with
// `tested` false, an or over the decisions compared with each other.
void writeIntegerPacking(BModel& model, bool tested) {
  RoutingWriter w(model);
  std::vector<std::uint32_t> where;
  // The domain 1 to 3 must match the bin numbers k of the loop below, or an item could sit in a
  // bin without a load constraint.
  for (int i = 0; i < 3; ++i) where.push_back(w.expr(op::kInt, {w.constant(1), w.constant(3)}));
  const auto used = model.createExpression(op::kSum);
  for (std::int64_t k = 1; k <= 3; ++k) {
    const auto load = model.createExpression(op::kSum);
    const auto use = model.createExpression(op::kOr);
    for (std::size_t i = 0; i < where.size(); ++i) {
      // With tested false each decision is compared with its cyclic neighbour, 0 with 1, 1 with 2,
      // 2 with 0. The bin number k then plays no part, so the three loads are alike and describe
      // no bin.
      const auto test = tested ? w.expr(op::kEq, {where[i], w.constant(k)})
                               : w.expr(op::kEq, {where[i], where[(i + 1) % where.size()]});
      // The items weigh 2, 3 and 4, 9 in all, against 6 per bin, so one bin cannot hold them and
      // two can: 2 + 4 and 3.
      model.addOperand(load, w.expr(op::kProd, {w.constant(2 + static_cast<std::int64_t>(i)), test}));
      // The operands are swapped compared with the load's test, so the scan has to recognize the
      // constant on either side of the equality.
      model.addOperand(use, tested ? w.expr(op::kEq, {w.constant(k), where[i]}) : test);
    }
    model.addConstraint(w.expr(op::kLeq, {load, w.constant(6)}));
    model.addOperand(used, use);
  }
  model.addObjective(used, ObjectiveDirection::Minimize);
}

// A disjunction of unlike tests, or(x[0] == 1, x[1] == 2, x[2] == 3), with
// a sum minimized: no bin's use.
void writeDisjunction(BModel& model) {
  RoutingWriter w(model);
  std::vector<std::uint32_t> x;
  for (int i = 0; i < 3; ++i) x.push_back(w.expr(op::kInt, {w.constant(0), w.constant(3)}));
  const auto either = model.createExpression(op::kOr);
  // Each decision has its own constant. The use of a bin would test all decisions against the same
  // one, as writeIntegerPacking does.
  for (std::int64_t i = 0; i < 3; ++i) model.addOperand(either, w.expr(op::kEq, {x[i], w.constant(i + 1)}));
  model.addConstraint(either);
  // The sum is there on purpose: the model has an aggregate, so the rejection must come from the
  // shape of the disjunction.
  model.addObjective(w.expr(op::kSum, {x[0], x[1], x[2]}), ObjectiveDirection::Minimize);
}

// The limits are captured by value, because the returned function runs after this call has ended.
std::function<void(BParameters&)> sizeLimits(std::int32_t vrp, std::int32_t packing, std::int32_t cma) {
  return [=](BParameters& p) {
    p.setInt("vrpMaxSize", vrp);
    p.setInt("packingMaxSize", packing);
    p.setInt("cmaMaxSize", cma);
  };
}

TEST(VrpEnvironmentTest, TheFastStructureTestPassesRoutingShapesWithinTheLargestSizeLimit) {
  std::mt19937 rng(812);
  const CvrpInstance cvrp = cvrp_instances::randomCvrp(rng, 8, 3);
  const CvrpInstance tour = cvrp_instances::randomTsp(rng, 6);
  // Handed to the write functions below, which run later, so it is declared ahead of them and
  // outlives them.
  WrittenRouting written;
  struct Case {
    const char* name;
    std::function<void(BModel&)> write;
    std::function<void(BParameters&)> limits;
    bool passes;
  };
  // An empty limits entry sets no parameter. The tour of 6 values shows how the limits combine: 5,
  // 6, 5 and 5, 5, 6 pass because one of them reaches 6, while 5, 5, 5 fails. The rejected models
  // each break the shape in a different way, so that a scan grown too generous shows up under the
  // name of its case.
  const Case cases[] = {
      {"CVRP: a partition of lists, a distance matrix", writing(cvrp, written), {}, true},
      {"closed tour: a full list of 6 values", writing(tour, written), {}, true},
      {"closed tour, only the packing limit reaches 6", writing(tour, written), sizeLimits(5, 6, 5), true},
      {"closed tour, only the second packing limit reaches 6", writing(tour, written), sizeLimits(5, 5, 6), true},
      {"closed tour, every limit below 6", writing(tour, written), sizeLimits(5, 5, 5), false},
      {"a list that need not hold every value", [](BModel& m) { writeOpenList(m, 5); }, {}, false},
      {"a full list but no sum or function", [](BModel& m) { writeListWithoutAggregate(m, 5); }, {}, false},
      {"no collection at all", writeKnapsack, {}, false},
      {"one integer per item tested against each bin", [](BModel& m) { writeIntegerPacking(m, true); }, {}, true},
      {"integers compared with each other", [](BModel& m) { writeIntegerPacking(m, false); }, {}, false},
      {"an or of tests against unlike constants", writeDisjunction, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosedRouting closed(c.write, c.limits);
    const BParameters& p = closed.solver.parameters();
    // Computed from the parameters actually in force in the closed solver, so cases with and
    // without limits of their own take the same path.
    const std::int64_t maxSize =
        std::max({p.getInt("vrpMaxSize"), p.getInt("packingMaxSize"), p.getInt("cmaMaxSize")});
    // The scan is called directly first, to see its single facts, and preprocess() follows to
    // check that the environment comes to the same verdict.
    const VrpEnvironment::StructureFacts facts = VrpEnvironment::scanStructure(closed.common->pdag(), maxSize);
    EXPECT_FALSE(facts.blackBox);
    // On failure the six flags are printed as a row of digits in the order written here, which
    // shows the fact that decided.
    EXPECT_EQ(facts.passes(), c.passes) << facts.aggregate << facts.constantMatrix << facts.setDecision
                                        << facts.disjointFamily << facts.fullList << facts.binTest;
    closed.preprocess();
    // Any status other than kFastTestFailed counts as passed. The full detection may still find
    // nothing afterwards, so this test does not ask for a found structure.
    EXPECT_EQ(closed.environment->detectionStatus() != VrpEnvironment::kFastTestFailed, c.passes);
    // The routing preprocessing runs only behind a passed test.
    EXPECT_EQ(holds(closed.lines.pp(), "Run VRP preprocessing"), c.passes);
  }
}

TEST(VrpEnvironmentTest, TheReportFollowsTheDetectionStatus) {
  std::mt19937 rng(77);
  const CvrpInstance cvrp = cvrp_instances::randomCvrp(rng, 7, 2);
  WrittenRouting written;
  {
    ClosedRouting closed(writeKnapsack);
    closed.preprocess();
    EXPECT_EQ(closed.environment->detectionStatus(), VrpEnvironment::kFastTestFailed);
    // The whole report is compared, so an additional or missing line fails as well.
    EXPECT_EQ(closed.report(),
              (std::vector<std::string>{"VrpEnv: ", "Fast detection has not found tsp or vrp structure",
                                        "  => VrpTask(s) not created"}));
    EXPECT_FALSE(closed.environment->isApplicable());
  }
  {
    ClosedRouting closed([](BModel& m) { writeFullListWithoutRoute(m, 5); });
    closed.preprocess();
    // This model passes the fast test and is turned down only by the detector behind it, hence
    // another status and another message than for the knapsack.
    EXPECT_EQ(closed.environment->detectionStatus(), VrpEnvironment::kNothingDetected);
    EXPECT_EQ(closed.report(),
              (std::vector<std::string>{
                  "VrpEnv: ", "Detector has not found tsp or vrp structure with less than VrpMaxSize customers",
                  "  => VrpTask(s) not created"}));
    EXPECT_TRUE(closed.environment->models().empty());
    EXPECT_TRUE(closed.createTasks().empty());
  }
  {
    ClosedRouting closed(writing(cvrp, written));
    closed.preprocess();
    ASSERT_EQ(closed.environment->detectionStatus(), VrpEnvironment::kStructureFound);
    ASSERT_EQ(closed.environment->models().size(), 1u);
    const std::vector<std::string> lines = closed.report();
    // Three lines are the least for heading, size line and closing line to be distinct; the
    // assertion also guards the access to lines[1].
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "VrpEnv: ");
    // The numbers are those given to randomCvrp above, 7 customers and 2 trucks.
    EXPECT_EQ(lines[1], "  7 customers using at most 2 truck(s)");
    EXPECT_TRUE(holds(lines, "  capacity constraints detected: 1"));
    EXPECT_EQ(lines.back(), "  => VrpTask(s) created");
    EXPECT_TRUE(closed.environment->isApplicable());
    EXPECT_EQ(closed.environment->reservedTasks(), 0u);
    // One task, whatever the budget.
    EXPECT_EQ(closed.createTasks().size(), 1u);
  }
}

TEST(VrpEnvironmentTest, VrpZeroAfterTheCloseCreatesNoTaskWhileTheReportStillShowsTheModel) {
  std::mt19937 rng(5);
  const CvrpInstance cvrp = cvrp_instances::randomCvrp(rng, 6, 2);
  WrittenRouting written;
  ClosedRouting closed(writing(cvrp, written));
  closed.preprocess();
  ASSERT_EQ(closed.environment->detectionStatus(), VrpEnvironment::kStructureFound);
  // Set only after the preprocessing, so the detection has already taken place and its result
  // stays. Applicability and task creation follow the parameter as it is now, whereas the report
  // follows the detection status; that is why its last line does not change.
  closed.solver.parameters().setInt("vrp", 0);
  EXPECT_FALSE(closed.environment->isApplicable());
  EXPECT_TRUE(closed.createTasks().empty());
  EXPECT_EQ(closed.report().back(), "  => VrpTask(s) created");
}

// The process id keeps test processes running side by side from using the same file. Within one
// process the same stem gives the same path, so tests that need separate files must choose
// different stems.
std::string temporaryPath(const std::string& stem) {
  return ::testing::TempDir() + stem + "_" + std::to_string(::getpid()) + ".vrp";
}

// Tests whether the file can be opened for reading, so an unreadable file counts as absent.
bool fileExists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}

TEST(VrpEnvironmentTest, TheRoutingModelFileIsWrittenOnlyWhenNamed) {
  std::mt19937 rng(31);
  const CvrpInstance cvrp = cvrp_instances::randomCvrp(rng, 6, 2);
  WrittenRouting written;
  const std::string path = temporaryPath("vrp_environment_dump");
  // A file left by an earlier process with the same id would spoil the first check for absence.
  // The result is ignored, since usually there is nothing to remove.
  std::remove(path.c_str());
  {
    ClosedRouting closed(writing(cvrp, written));
    closed.preprocess();
    EXPECT_FALSE(fileExists(path));
    // True although nothing was written: the flag reports that no dump failed, not that one took
    // place.
    EXPECT_TRUE(closed.environment->lastDumpSucceeded());
  }
  {
    // The name has to be set through this function, before preprocess(), as the file is written
    // during the preprocessing. Capturing path by reference works because it outlives the block.
    ClosedRouting closed(writing(cvrp, written), [&path](BParameters& p) { p.setString("dumpRoutingFile", path); });
    closed.preprocess();
    ASSERT_EQ(closed.environment->models().size(), 1u);
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::string first;
    std::string second;
    std::getline(in, first);
    std::getline(in, second);
    // The file carries its full path as name, not just the stem.
    EXPECT_EQ(first, "NAME: " + path);
    EXPECT_EQ(second, "TYPE: ACVRP");
    EXPECT_TRUE(closed.environment->lastDumpSucceeded());
    // Removed here because the next block uses the same path and expects no file there.
    std::remove(path.c_str());
  }
  {
    // Nothing detected: nothing to write, even with a name.
    ClosedRouting closed([](BModel& m) { writeFullListWithoutRoute(m, 5); },
                         [&path](BParameters& p) { p.setString("dumpRoutingFile", path); });
    closed.preprocess();
    EXPECT_FALSE(fileExists(path));
  }
}

TEST(VrpEnvironmentTest, AFailingDumpIsTracedAndTheDetectionGoesOn) {
  std::mt19937 rng(32);
  const CvrpInstance cvrp = cvrp_instances::randomCvrp(rng, 6, 2);
  WrittenRouting written;
  // The directory does not exist, so opening the file for writing fails.
  const std::string path = "/nonexistent-directory-of-the-routing-tests/model.vrp";
  ClosedRouting closed(writing(cvrp, written), [&path](BParameters& p) { p.setString("dumpRoutingFile", path); });
  EXPECT_NO_THROW(closed.preprocess());
  EXPECT_FALSE(closed.environment->lastDumpSucceeded());
  // Only the beginning is compared, as the reason after it may differ between systems.
  EXPECT_TRUE(holdsPrefix(closed.lines.vrp(), "Vrp dump to file " + path + " failed: "));
  // The failed dump leaves the found structure in place, and the task is created as it would be
  // without a dump.
  EXPECT_EQ(closed.environment->detectionStatus(), VrpEnvironment::kStructureFound);
  EXPECT_EQ(closed.createTasks().size(), 1u);
}

}  // namespace vrp_environment_test
}  // namespace vorlan
