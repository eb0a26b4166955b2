/*
 * Compares the model's text output with expected strings: the readable description, the TSPLIB
 * dump, and the log lines for dumps that are refused or fail. TextModel supplies a small model
 * whose cost digits tell the arcs apart, and each test then changes the fields it needs. Dumps go
 * to the temporary directory, are read back in one piece and then removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_model_text_test {

using vrp_instances::traceVrp;

struct TextModel {
  std::vector<double> matrix;
  std::vector<double> out;
  std::vector<double> in;
  VrpModel model;

  // n customers, one truck type with `trucks` trucks, costs i*10 + j between
  // customers, 100 + j from the depot, 200 + i back.
  TextModel(std::uint32_t n, std::uint32_t trucks) {
    model.setNbCustomers(n);
    // The cast widens n before the multiplication, which would otherwise be done in 32 bits.
    matrix.resize(static_cast<std::size_t>(n) * n);
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t j = 0; j < n; ++j) matrix[i * n + j] = i * 10.0 + j;
    for (std::uint32_t j = 0; j < n; ++j) {
      out.push_back(100 + j);
      in.push_back(200 + j);
    }
    VrpModel::TruckType t;
    t.depotIndex = n;
    // Only the address is stored, so the vectors may be changed in place later but not resized,
    // and a copied TextModel would read the data of the original.
    t.arcMatrix = matrix.data();
    t.arcWeight = 1;
    t.depotOutCosts = out.data();
    t.depotOutWeight = 1;
    t.depotInCosts = in.data();
    t.depotInWeight = 1;
    t.nbTrucks = trucks;
    t.formatIndex = 0;
    model.truckTypes.push_back(t);
    model.truckFormats.resize(1);
    model.nbTrucks_ = trucks;
  }
};

// A file that cannot be opened gives an empty string, so a dump that wrote nothing shows up as a
// failed comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// Named after the process, so that runs of the tests side by side do not share files.
std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

TEST(VrpModelTextTest, DescriptionLines) {
  TextModel m(4, 3);
  // Demand lists are cut after three entries, so the fourth demand does not appear in the text.
  // Numbers have six significant digits: 1234567 becomes 1.23457e+06.
  CapacityConstraint cc;
  cc.demands = {4, 2, 7, 1};
  cc.truckCapacity = 10;
  m.model.capacityConstraints.push_back(cc);
  CapacityConstraint inc;
  inc.demands = {0.5, 1e-7, 3, 3};
  inc.truckCapacity = 1234567;
  m.model.incrementalCapacityConstraints.push_back(inc);
  m.model.addPrecedence(0, 1);
  EXPECT_EQ(m.model.describe(),
            "  4 customers using at most 3 truck(s)\n"
            "  truck types detected: 1\n"
            "  capacity constraints detected: 1\n"
            "    demands [4, 2, 7, ...] | truckCapacity: 10\n"
            "  incremental capacity constraints detected: 1\n"
            "    demands [0.5, 1e-07, 3, ...] | truckCapacity: 1.23457e+06\n"
            "  precedence constraints detected: 1\n"
            "  depot -> customers distance found\n"
            "  customers -> depot distance found\n"
            "  time windows not found\n");
}

// The costs a route pays for being used and per customer it visits are
// described only when some truck pays them, one value per distinct value.
TEST(VrpModelTextTest, DescriptionOfRouteAndCustomerCosts) {
  TextModel m(3, 2);
  EXPECT_EQ(m.model.describe().find("cost per"), std::string::npos);
  EXPECT_EQ(m.model.describe().find("customer costs"), std::string::npos);
  m.model.truckTypes[0].perRouteCost = 40;
  m.model.truckTypes[0].perArcCost = 3;
  // In the end the three types pay 40, 40 and 55 per route and 3 per arc each. A repeated value is
  // printed once, hence "40 / 55" and a single 3.
  m.model.truckTypes.push_back(m.model.truckTypes[0]);
  m.model.truckTypes.push_back(m.model.truckTypes[0]);
  m.model.truckTypes[2].perRouteCost = 55;
  const std::vector<double> nodeCosts{1, 2, 3};
  // Node costs on one of the three types are enough for the line to appear.
  m.model.truckTypes[1].nodeCosts = nodeCosts.data();
  m.model.truckTypes[1].nodeWeight = 2;
  const std::string text = m.model.describe();
  EXPECT_NE(text.find("  cost per used route: 40 / 55\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  cost per visited customer: 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  customer costs found\n"), std::string::npos) << text;
}

TEST(VrpModelTextTest, DescriptionOfShortDemandListsAndDepotTests) {
  TextModel two(2, 1);
  two.model.truckTypes[0].depotOutCosts = nullptr;
  two.model.truckTypes[0].depotInCosts = nullptr;
  two.model.hasTimeWindows_ = true;
  CapacityConstraint cc;
  // The ellipsis follows even when the list has no further demands to show.
  cc.demands = {3, 5};
  cc.truckCapacity = 8;
  two.model.capacityConstraints.push_back(cc);
  const std::string text = two.model.describe();
  EXPECT_NE(text.find("    demands [3, 5, ...] | truckCapacity: 8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  depot -> customers distance not found (default value considered 0)\n"), std::string::npos);
  EXPECT_NE(text.find("  customers -> depot distance not found (default value considered 0)\n"), std::string::npos);
  EXPECT_NE(text.find("  time windows found\n"), std::string::npos);
  // A per-route cost counts as a distance on both legs.
  two.model.truckTypes[0].perRouteCost = 3;
  // Both depot tables are still null, so the answer comes from the cost of 3 alone.
  EXPECT_TRUE(two.model.hasFromDepotDistances());
  EXPECT_TRUE(two.model.hasToDepotDistances());

  TextModel none(0, 1);
  CapacityConstraint empty;
  none.model.capacityConstraints.push_back(empty);
  EXPECT_NE(none.model.describe().find("    demands [...] | truckCapacity: 0\n"), std::string::npos);
}

TEST(VrpModelTextTest, TsplibDumpOfASingleTruck) {
  TextModel m(2, 1);
  const std::string path = tempPath("vrp_model_text_test_atsp.vrp");
  // One truck without a capacity constraint is written as ATSP. The first row and column are the
  // depot, so the last row is customer 1: 201 back to the depot, 10 to customer 0, and 0 on the
  // diagonal, where the matrix itself holds 11.
  m.model.dumpTsplib(path);
  EXPECT_EQ(readFile(path),
            "NAME: " + path +
                "\n"
                "TYPE: ATSP\n"
                "DIMENSION: 3\n"
                "EDGE_WEIGHT_TYPE: EXPLICIT\n"
                "EDGE_WEIGHT_FORMAT: FULL_MATRIX\n"
                "EDGE_WEIGHT_SECTION\n"
                "0 100 101\n"
                "200 0 1\n"
                "201 10 0\n");
  std::filesystem::remove(path);
}

TEST(VrpModelTextTest, TsplibDumpOfACapacitatedFleet) {
  TextModel m(2, 5);
  // This is the arc from customer 0 to 1, printed as 1e+06. The model sees the new value through
  // its pointer.
  m.matrix[1] = 5'000'000;  // capped
  CapacityConstraint cc;
  cc.demands = {4, 2.5};
  cc.truckCapacity = 10;
  m.model.capacityConstraints.push_back(cc);
  const std::string path = tempPath("vrp_model_text_test_acvrp.vrp");
  // The depot is node 1 with demand 0 and customer c is node c + 2, so the 2.5 of customer 1
  // stands beside node 3. The -1 ends the depot list.
  m.model.dumpTsplib(path);
  EXPECT_EQ(readFile(path),
            "NAME: " + path +
                "\n"
                "TYPE: ACVRP\n"
                "DIMENSION: 3\n"
                "VEHICLES: 5\n"
                "EDGE_WEIGHT_TYPE: EXPLICIT\n"
                "EDGE_WEIGHT_FORMAT: FULL_MATRIX\n"
                "EDGE_WEIGHT_SECTION\n"
                "0 100 101\n"
                "200 0 1e+06\n"
                "201 10 0\n"
                "CAPACITY: 10\n"
                "DEMAND_SECTION\n"
                "1 0\n"
                "2 4\n"
                "3 2.5\n"
                "DEPOT_SECTION\n"
                "1\n"
                "-1\n");
  std::filesystem::remove(path);
}

TEST(VrpModelTextTest, TsplibDumpRefusalsAreLoggedAndWriteNothing) {
  struct Case {
    std::uint32_t capacities;
    std::uint32_t types;
    const char* line;
  };
  // The second row breaks both conditions and expects the capacity message, so that check has to
  // come first.
  const Case cases[] = {
      {2, 1, "Vrp dump is impossible for vrp with more than one capacity constraint."},
      {2, 2, "Vrp dump is impossible for vrp with more than one capacity constraint."},
      {1, 2, "Vrp dump is impossible for vrp with more than one truck type."},
  };
  const std::string path = tempPath("vrp_model_text_test_refused.vrp");
  // A file left behind under the same name would make the existence check below fail.
  std::filesystem::remove(path);
  for (const Case& c : cases) {
    TextModel m(2, 2);
    m.model.capacityConstraints.resize(c.capacities);
    // The added type copies the first, pointers included, so the number of types alone causes the
    // refusal.
    m.model.truckTypes.resize(c.types, m.model.truckTypes[0]);
    const std::string traced = traceVrp(1, [&] { m.model.dumpTsplib(path); });
    EXPECT_NE(traced.find(c.line), std::string::npos) << traced;
    EXPECT_EQ(traceVrp(0, [&] { m.model.dumpTsplib(path); }), "");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(VrpModelTextTest, DumpFailuresPropagateOrAreTraced) {
  TextModel m(2, 1);
  // The parent directory does not exist, so the file cannot be opened. dumpTsplib lets the stream
  // exception out, while dumpRoutingFileIfNamed turns the failure into a false result and a trace
  // line.
  const std::string bad = tempPath("no_such_directory_for_vrp_dump/model.vrp");
  EXPECT_THROW(m.model.dumpTsplib(bad), std::ios_base::failure);
  // Starts as true, so that false can only come from the call.
  bool written = true;
  const std::string traced = traceVrp(1, [&] { written = dumpRoutingFileIfNamed(m.model, bad); });
  EXPECT_FALSE(written);
  EXPECT_NE(traced.find("Vrp dump to file " + bad + " failed"), std::string::npos) << traced;
  // No name, no file and no trace.
  EXPECT_EQ(traceVrp(1, [&] { written = dumpRoutingFileIfNamed(m.model, ""); }), "");
  // The variable was false before the last call, so true shows that an empty name counts as
  // success.
  EXPECT_TRUE(written);
}

}  // namespace vrp_model_text_test
}  // namespace vorlan
