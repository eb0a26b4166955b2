// The reader of CVRP library instances: E-n13-k4 read as published (its
// strict lower triangle of edge weights, demands and depot), rounded
// Euclidean distances, the refusals of unsupported or broken text, and the
// instance's known optimum by the brute-force oracle over a routing model
// built from what the reader returned.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "routing/CvrpInstances.h"
#include "routing/CvrpLibReader.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan::test {
namespace cvrplib_reader_test {

using cvrplib_reader::CvrpLibError;
using cvrplib_reader::CvrpLibInstance;

// The directory comes from a macro that must be defined when this file is compiled. Wrapping it in
// std::string first makes the + a string concatenation.
std::string en13k4Path() { return std::string(VORLAN_CVRP_DATA_DIR) + "/E-n13-k4.vrp"; }

// A single-type routing model over the instance's tables, which it owns.
struct OwnedModel {
  // Copies are deleted because the truck type inside model holds raw pointers into the three
  // vectors: a copied model would still point at the source's buffers. Declaring the copy
  // operations also leaves the struct without moves, so modelOf hands it out through a unique_ptr.
  OwnedModel() = default;
  OwnedModel(const OwnedModel&) = delete;
  OwnedModel& operator=(const OwnedModel&) = delete;

  // These vectors must reach their final size before their data() is stored in the model. Being
  // declared before model, they are destroyed after it.
  std::vector<double> distances, depotOut, depotIn;
  VrpModel model;
};

// Fills the tables first, then describes the fleet as one truck type and one format that refer to
// each other by index 0. The result has to outlive any use of its model, which reads the tables
// through pointers.
std::unique_ptr<OwnedModel> modelOf(const cvrp_instances::CvrpInstance& inst) {
  auto owned = std::make_unique<OwnedModel>();
  const auto n = static_cast<std::uint32_t>(inst.n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Rows are appended one after another, so the arc from i to j sits at i * n + j. With n = 12,
    // the arc from 0 to 1 is entry 1 and the arc from 1 to 0 is entry 12.
    for (std::uint32_t j = 0; j < n; ++j) owned->distances.push_back(static_cast<double>(inst.distances[i][j]));
    owned->depotOut.push_back(static_cast<double>(inst.depotOut[i]));
    owned->depotIn.push_back(static_cast<double>(inst.depotIn[i]));
  }
  VrpModel& m = owned->model;
  m.setNbCustomers(n);
  VrpModel::TruckType type;
  // Customers take the indices 0..n-1, so n is the first index free for the depot.
  type.depotIndex = n;
  // The pointer is taken only after the loop above, since a later push_back could reallocate the
  // vector and leave it dangling. The same holds for the two depot tables.
  type.arcMatrix = owned->distances.data();
  // With this weight and the two depot weights at 1, costs stay in the instance's own units, so
  // the oracle's optimum can be compared directly with routesCost.
  type.arcWeight = 1;
  type.depotOutCosts = owned->depotOut.data();
  type.depotOutWeight = 1;
  type.depotInCosts = owned->depotIn.data();
  type.depotInWeight = 1;
  type.formatIndex = 0;
  type.nbTrucks = static_cast<std::uint32_t>(inst.trucks);
  // All trucks belong to the single type, under the numbers 0..trucks-1.
  for (std::uint32_t k = 0; k < type.nbTrucks; ++k) type.truckLists.push_back(k);
  m.truckTypes.push_back(std::move(type));
  TruckFormat format;
  format.nbTrucks = static_cast<std::uint32_t>(inst.trucks);
  // Index 0 is the type pushed just above, and that type's formatIndex of 0 names this format in
  // turn. Adding a second type or format means revisiting both indices.
  format.truckTypes.push_back(0);
  format.capacities.push_back(static_cast<double>(inst.capacity));
  m.truckFormats.push_back(std::move(format));
  m.nbTrucks_ = static_cast<std::uint32_t>(inst.trucks);
  CapacityConstraint cc;
  // Demands keep the customer order of the distance rows, and their sum is built in the same pass.
  for (const std::int64_t d : inst.demands) {
    cc.demands.push_back(static_cast<double>(d));
    cc.totalDemand += static_cast<double>(d);
  }
  cc.truckCapacity = static_cast<double>(inst.capacity);
  m.capacityConstraints.push_back(std::move(cc));
  // Runs last, once customers, type, format and capacity constraint are all in place.
  m.finalize();
  return owned;
}

TEST(CvrpLibReaderTest, ReadsEn13k4AsPublished) {
  const CvrpLibInstance lib = cvrplib_reader::readFile(en13k4Path());
  EXPECT_EQ(lib.name, "E-n13-k4");
  EXPECT_EQ(lib.dimension, 13);
  EXPECT_EQ(lib.capacity, 6000);
  EXPECT_EQ(lib.depot, 0);
  EXPECT_EQ(cvrplib_reader::trucksInName(lib.name), 4);
  // Indexed by node from 0, so the first entry is the depot with its zero demand.
  const std::vector<std::int64_t> demands = {0,    1200, 1700, 1500, 1400, 1700, 1400,
                                             1200, 1900, 1800, 1600, 1700, 1100};
  EXPECT_EQ(lib.demands, demands);
  // Fatal, because the lines below index the rows without any check of their own.
  ASSERT_EQ(lib.distances.size(), 13u);
  // The first weights of the section are d(2,1), d(3,1), d(3,2), d(4,1);
  // the last one is d(13,12) (nodes from 1).
  EXPECT_EQ(lib.distances[1][0], 9);
  EXPECT_EQ(lib.distances[2][0], 14);
  EXPECT_EQ(lib.distances[2][1], 21);
  EXPECT_EQ(lib.distances[3][0], 23);
  // Row i of the strict lower triangle holds i weights, so rows 1 to 4 take the first 10 and this
  // is the 13th. The last weight, [12][11], is the 78th, from 13 * 12 / 2.
  EXPECT_EQ(lib.distances[5][2], 5);
  EXPECT_EQ(lib.distances[12][11], 10);
  EXPECT_EQ(lib.distances[12][0], 18);
  for (std::size_t i = 0; i < 13; ++i) {
    ASSERT_EQ(lib.distances[i].size(), 13u);
    EXPECT_EQ(lib.distances[i][i], 0);
    // The file gives only one half of the matrix, so this shows that the reader mirrored it.
    for (std::size_t j = 0; j < 13; ++j) EXPECT_EQ(lib.distances[i][j], lib.distances[j][i]) << i << " " << j;
  }

  // The depot is dropped and the rest renumbered: node index k of lib becomes customer k - 1.
  // Hence depotIn[11] below is the weight between node index 12 and the depot, 18.
  const cvrp_instances::CvrpInstance inst = cvrplib_reader::toCvrpInstance(lib, 4);
  EXPECT_EQ(inst.n, 12);
  EXPECT_EQ(inst.trucks, 4);
  EXPECT_EQ(inst.capacity, 6000);
  EXPECT_EQ(inst.demands.front(), 1200);
  EXPECT_EQ(inst.depotOut[0], 9);
  EXPECT_EQ(inst.depotIn[11], 18);
  EXPECT_EQ(inst.distances[0][1], 21);  // nodes 2 and 3
}

TEST(CvrpLibReaderTest, Euc2dDistancesAreRoundedToTheNearestInteger) {
  const CvrpLibInstance lib = cvrplib_reader::parse(
      "NAME: tiny-k2\nTYPE: CVRP\nDIMENSION: 4\nEDGE_WEIGHT_TYPE: EUC_2D\nCAPACITY: 10\n"
      "NODE_COORD_SECTION\n1 0 0\n2 3 4\n3 1 1\n4 2 3\nDEMAND_SECTION\n1 0\n2 4\n3 5\n4 6\n"
      "DEPOT_SECTION\n1\n-1\nEOF\n");
  EXPECT_EQ(cvrplib_reader::trucksInName(lib.name), 2);
  // The nodes lie at (0,0), (3,4), (1,1) and (2,3). Values on both sides of one half are needed:
  // 3.606 giving 4 rules out truncation, and 1.414 giving 1 rules out rounding up.
  EXPECT_EQ(lib.distances[0][1], 5);  // 5 exactly
  EXPECT_EQ(lib.distances[0][2], 1);  // 1.414
  EXPECT_EQ(lib.distances[0][3], 4);  // 3.606
  EXPECT_EQ(lib.distances[1][2], 4);  // 3.606
  EXPECT_EQ(lib.distances[2][3], 2);  // 2.236
  EXPECT_EQ(lib.distances[3][1], 1);  // 1.414
  EXPECT_EQ(lib.demands, (std::vector<std::int64_t>{0, 4, 5, 6}));
}

// The weights 4, 7, 2 are d(2,1), d(3,1), d(3,2), though the text breaks its lines elsewhere, so
// values count by order and not by line. The text also ends without EOF and closes the depot
// section on the depot's own line.
TEST(CvrpLibReaderTest, ADepotOtherThanTheFirstNodeLeavesTheOthersAsCustomers) {
  const CvrpLibInstance lib = cvrplib_reader::parse(
      "NAME : x\nTYPE : CVRP\nDIMENSION : 3\nEDGE_WEIGHT_TYPE : EXPLICIT\nEDGE_WEIGHT_FORMAT : LOWER_ROW\n"
      "CAPACITY : 9\nEDGE_WEIGHT_SECTION\n 4 7\n 2\nDEMAND_SECTION\n1 3\n2 0\n3 5\nDEPOT_SECTION\n2 -1\n");
  EXPECT_EQ(lib.depot, 1);
  // A name without a truck suffix gives 0, so the fleet size has to be passed to toCvrpInstance
  // separately.
  EXPECT_EQ(cvrplib_reader::trucksInName(lib.name), 0);
  const cvrp_instances::CvrpInstance inst = cvrplib_reader::toCvrpInstance(lib, 2);
  EXPECT_EQ(inst.n, 2);
  // Nodes 1 and 3 become customers 0 and 1, in their original order, with node 2 taken out from
  // between them.
  EXPECT_EQ(inst.demands, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(inst.depotOut, (std::vector<std::int64_t>{4, 2}));  // d(2,1), d(3,2)
  EXPECT_EQ(inst.distances[0][1], 7);                            // d(3,1)
}

// One rejected text: what labels the failure trace, and message is a part that the error's text
// must contain.
struct Refusal {
  const char* what;
  std::string text;
  const char* message;
};

TEST(CvrpLibReaderTest, RefusesWhatItDoesNotSupportWithTheLine) {
  const std::string head = "NAME: t\nTYPE: CVRP\nDIMENSION: 3\nCAPACITY: 10\n";
  const std::string explicitWeights = "EDGE_WEIGHT_TYPE: EXPLICIT\nEDGE_WEIGHT_FORMAT: LOWER_ROW\n";
  const std::string weights = "EDGE_WEIGHT_SECTION\n1 2 3\n";
  const std::string demands = "DEMAND_SECTION\n1 0\n2 4\n3 5\n";
  const std::string depot = "DEPOT_SECTION\n1\n-1\nEOF\n";
  const std::vector<Refusal> cases = {
      {"geographic distances", head + "EDGE_WEIGHT_TYPE: GEO\n", "line 5: EDGE_WEIGHT_TYPE GEO is not supported"},
      {"a full matrix", head + "EDGE_WEIGHT_TYPE: EXPLICIT\nEDGE_WEIGHT_FORMAT: FULL_MATRIX\n",
       "line 6: EDGE_WEIGHT_FORMAT FULL_MATRIX is not supported"},
      {"time windows", "NAME: t\nTYPE: CVRPTW\n", "line 2: TYPE CVRPTW is not supported"},
      {"an unknown key", head + "VEHICLES: 3\n", "line 5: 'VEHICLES' is not supported"},
      {"too few weights", head + explicitWeights + "EDGE_WEIGHT_SECTION\n1 2\n" + demands + depot,
       "line 9: 2 edge weights where a lower triangle of 3 nodes holds 3"},
      {"too many weights", head + explicitWeights + "EDGE_WEIGHT_SECTION\n1 2 3 4\n" + demands + depot,
       "line 8: more edge weights than a lower triangle of 3 nodes holds"},
      {"a fractional weight", head + explicitWeights + "EDGE_WEIGHT_SECTION\n1 2.5 3\n" + demands + depot,
       "line 8: edge weight '2.5' is not an integer"},
      {"a missing demand", head + explicitWeights + weights + "DEMAND_SECTION\n1 0\n2 4\n" + depot,
       "line 12: demands of 2 nodes of 3"},
      {"a node out of range", head + explicitWeights + weights + "DEMAND_SECTION\n1 0\n2 4\n4 5\n" + depot,
       "line 12: node 4 is outside 1..3"},
      {"two depots", head + explicitWeights + weights + demands + "DEPOT_SECTION\n1\n2\n-1\n",
       "line 15: exactly one depot is supported"},
      {"an open depot section", head + explicitWeights + weights + demands + "DEPOT_SECTION\n1\nEOF\n",
       "line 15: DEPOT_SECTION not closed by -1"},
      {"no demands", head + explicitWeights + weights + depot, "line 13: no DEMAND_SECTION"},
      {"weights before their type", head + weights, "line 5: EDGE_WEIGHT_SECTION needs EDGE_WEIGHT_TYPE EXPLICIT"},
      {"a depot with a demand", head + explicitWeights + weights + "DEMAND_SECTION\n1 2\n2 4\n3 5\n" + depot,
       "the depot has a demand"},
      {"a demand above the capacity", head + explicitWeights + weights + "DEMAND_SECTION\n1 0\n2 4\n3 11\n" + depot,
       "node 3 demands more than the capacity"},
      {"text after the end", head + explicitWeights + weights + demands + depot + "DIMENSION: 4\n",
       "line 17: text after EOF"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      cvrplib_reader::parse(c.text);
      // Reached only when parse did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const CvrpLibError& e) {
      // A substring match, so the error may carry more text around the expected part.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(CvrpLibReaderTest, AMissingFileIsNamed) {
  try {
    cvrplib_reader::readFile(en13k4Path() + ".missing");
    ADD_FAILURE() << "no error";
  } catch (const CvrpLibError& e) {
    // Compared in full, unlike the parse errors above, so the wording and the path must both match
    // exactly.
    EXPECT_EQ(std::string(e.what()), "cannot open " + en13k4Path() + ".missing");
  }
}

// The optimum by enumeration of every customer subset's best tour and the
// best partition into at most four routes; the routes it returns pass the
// instance's own checker at that cost.
TEST(CvrpLibReaderTest, En13k4BruteForceOptimumIs247) {
  // The fleet size of 4 agrees with the k4 in the instance's name. Leaving out the depot leaves 12
  // customers, hence 4096 subsets, which is small enough to enumerate.
  const cvrp_instances::CvrpInstance inst =
      cvrplib_reader::toCvrpInstance(cvrplib_reader::readFile(en13k4Path()), 4);
  const auto owned = modelOf(inst);
  std::vector<VrpRoute> best;
  EXPECT_DOUBLE_EQ(cvrp_oracles::bruteForceOptimum(owned->model, &best), 247.0);
  cvrp_instances::Routes routes;
  // Copies the customers of a route by iterator range, since the checker takes its own route type.
  for (const VrpRoute& r : best) routes.emplace_back(r.begin(), r.end());
  // An empty string means that the checker found nothing to object to.
  EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
  EXPECT_EQ(cvrp_instances::routesCost(inst, routes), 247) << cvrp_instances::routesText(routes);
}

}  // namespace cvrplib_reader_test
}  // namespace vorlan::test
