// The statistics of the detected models: which names the first routing and
// the first packing model register (later models of a kind add none), the
// values and types they read, and the depot-distance flags over truck
// types with and without tables or a constant depot distance.
#include "routing/VrpStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpModel.h"
#include "solver/attributes/BAttributes.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {
namespace vrp_statistics_test {

// Checks attribute registration by building small models with chosen numbers, passing them to
// registerModelStatistics with a fresh attribute set, and reading names, types and values back.
// The builders give the two models of a kind different sizes and flags, so a value read back tells
// which model supplied it. The name lists are the expected result, compared after sorting, so
// registration order is not tested. A further test varies only the truck types of one routing
// model.
const std::vector<std::string> kRoutingNames = {
    "vrpIsTsp",         "vrpIsCvrp",           "vrpHasTimeWindows",        "vrpHasFromDepotDistances",
    "vrpHasToDepotDistances", "vrpNbTrucks",   "vrpNbCustomers",           "vrpNbCapacityConstraints",
    "vrpNbTrucksPriority",    "vrpNbTruckTypes", "vrpNbTruckFormats"};
const std::vector<std::string> kPackingNames = {"packingNbBins", "packingNbItems", "packingNbCapacityConstraints",
                                                "packingNbColorConstraints", "packingNbBinsPriority"};

// isTsp drives three flags: true also turns time windows on and truck priority off, false does the
// reverse. A test choosing one therefore fixes the other two.
VrpModel routingModel(std::uint32_t customers, std::uint32_t trucks, std::uint32_t capacities, bool isTsp) {
  VrpModel m;
  m.setNbCustomers(customers);
  m.nbTrucks_ = trucks;
  m.isTsp = isTsp;
  m.nbTrucksPriority_ = !isTsp;
  m.hasTimeWindows_ = isTsp;
  // Two types against one format, so that a mix-up of the two counts would show.
  m.truckTypes.resize(2);
  m.truckFormats.resize(1);
  m.capacityConstraints.resize(capacities);
  return m;
}

PackingModel packingModel(std::uint32_t bins, std::uint32_t items, std::uint32_t capacities, std::uint32_t colors) {
  PackingModel m;
  m.nbBins = bins;
  m.nbItems = items;
  for (std::uint32_t k = 0; k < capacities; ++k) m.addCapacityConstraint();
  for (std::uint32_t k = 0; k < colors; ++k) m.addColorConstraint();
  m.fewerBinsFirst = true;
  return m;
}

// Sorting drops the order of getNames but keeps repeats, so a name listed twice would still fail
// the comparison.
std::vector<std::string> sortedNames(const BAttributes& a) {
  std::vector<std::string> names;
  a.getNames(names);
  std::sort(names.begin(), names.end());
  return names;
}

// Takes its argument by value, so the caller's list keeps its own order.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

TEST(VrpStatisticsTest, TheFirstModelOfEachKindIsDescribed) {
  const VrpModel firstRouting = routingModel(7, 3, 2, false);
  const VrpModel secondRouting = routingModel(11, 5, 0, true);
  const PackingModel firstPacking = packingModel(4, 9, 2, 1);
  const PackingModel secondPacking = packingModel(6, 13, 0, 3);
  // The list holds plain pointers, so the models above must outlive the cases.
  struct Case {
    std::string models;
    std::vector<const AbstractVrpModel*> list;
    std::vector<std::string> names;
  };
  // The last case puts packing first and lists one packing model twice, yet expects each name
  // once: neither the order of kinds nor a repeated model may change the set.
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"routing", {&firstRouting}, kRoutingNames},
      {"packing", {&firstPacking}, kPackingNames},
      {"routing, packing", {&firstRouting, &firstPacking}, joined(kRoutingNames, kPackingNames)},
      {"packing, routing, routing, packing, packing",
       {&firstPacking, &firstRouting, &secondRouting, &secondPacking, &secondPacking},
       joined(kRoutingNames, kPackingNames)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models);
    BFunctionalAttributes stats(nullptr);
    registerModelStatistics(stats, c.list);
    EXPECT_EQ(sortedNames(stats), sorted(c.names));
    if (c.names.empty()) continue;
    for (const std::string& name : c.names) {
      // Integer attributes are recognised by "Nb" in the name, except the two priority flags,
      // which contain it but are booleans. So vrpNbTrucks must be Llong, while vrpIsTsp and
      // vrpNbTrucksPriority must be Bool.
      const bool count = name.find("Nb") != std::string::npos && name != "vrpNbTrucksPriority" &&
                         name != "packingNbBinsPriority";
      EXPECT_EQ(stats.getType(name), count ? AttributeType::Llong : AttributeType::Bool) << name;
      EXPECT_TRUE(stats.isReadOnly(name)) << name;
    }
    // The values are those of the first model of each kind.
    if (std::find(c.names.begin(), c.names.end(), "vrpIsTsp") != c.names.end()) {
      EXPECT_FALSE(stats.getBool("vrpIsTsp"));
      EXPECT_TRUE(stats.getBool("vrpIsCvrp"));
      EXPECT_FALSE(stats.getBool("vrpHasTimeWindows"));
      // 3 comes from the first routing model; 5 would mean the second had replaced it.
      EXPECT_EQ(stats.getLlong("vrpNbTrucks"), 3);
      EXPECT_EQ(stats.getLlong("vrpNbCustomers"), 7);
      EXPECT_EQ(stats.getLlong("vrpNbCapacityConstraints"), 2);
      EXPECT_TRUE(stats.getBool("vrpNbTrucksPriority"));
      EXPECT_EQ(stats.getLlong("vrpNbTruckTypes"), 2);
      EXPECT_EQ(stats.getLlong("vrpNbTruckFormats"), 1);
    }
    if (std::find(c.names.begin(), c.names.end(), "packingNbBins") != c.names.end()) {
      // 4 bins, not the 6 of the second packing model, even when that one is listed twice.
      EXPECT_EQ(stats.getLlong("packingNbBins"), 4);
      EXPECT_EQ(stats.getLlong("packingNbItems"), 9);
      EXPECT_EQ(stats.getLlong("packingNbCapacityConstraints"), 2);
      EXPECT_EQ(stats.getLlong("packingNbColorConstraints"), 1);
      EXPECT_TRUE(stats.getBool("packingNbBinsPriority"));
    }
  }
}

TEST(VrpStatisticsTest, ATspIsNoCvrpAndReportsItsOwnFlags) {
  const VrpModel tsp = routingModel(5, 1, 0, true);
  BFunctionalAttributes stats(nullptr);
  registerModelStatistics(stats, {&tsp});
  EXPECT_TRUE(stats.getBool("vrpIsTsp"));
  EXPECT_FALSE(stats.getBool("vrpIsCvrp"));
  EXPECT_TRUE(stats.getBool("vrpHasTimeWindows"));
  EXPECT_FALSE(stats.getBool("vrpNbTrucksPriority"));
  // Having no capacity constraint is reported as a count of 0; the attribute is still there to
  // read.
  EXPECT_EQ(stats.getLlong("vrpNbCapacityConstraints"), 0);
}

TEST(VrpStatisticsTest, DepotDistancesComeFromTablesOrANonZeroConstant) {
  const double table[3] = {1, 2, 3};
  // NaN compares unequal to zero, so it must count as a constant distance; a test such as "greater
  // than 0" would miss it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string types;
    std::vector<VrpModel::TruckType> truckTypes;
    bool from;
    bool to;
  };
  // Left at its defaults, which the second case expects to mean no tables and a zero constant.
  VrpModel::TruckType plain;
  VrpModel::TruckType outTable = plain;
  outTable.depotOutCosts = table;
  VrpModel::TruckType inTable = plain;
  inTable.depotInCosts = table;
  VrpModel::TruckType constant = plain;
  constant.perRouteCost = 2.5;
  VrpModel::TruckType notANumber = plain;
  notANumber.perRouteCost = nan;
  // A constant sets both flags, a table only its own direction. The out table on the second type
  // shows that types after the first count too, and in the last case each flag comes from a
  // different type.
  const std::vector<Case> cases = {
      {"no truck type", {}, false, false},
      {"neither tables nor constant", {plain, plain}, false, false},
      {"constant 2.5", {constant}, true, true},
      {"NaN constant", {notANumber}, true, true},
      {"out table on the second type", {plain, outTable}, true, false},
      {"in table", {inTable}, false, true},
      {"both tables on two types", {outTable, inTable}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    VrpModel m = routingModel(3, 2, 1, false);
    // Replaces the two default types from routingModel, and must happen before registration for
    // the flags and the count to reflect this case.
    m.truckTypes = c.truckTypes;
    BFunctionalAttributes stats(nullptr);
    registerModelStatistics(stats, {&m});
    EXPECT_EQ(stats.getBool("vrpHasFromDepotDistances"), c.from);
    EXPECT_EQ(stats.getBool("vrpHasToDepotDistances"), c.to);
    EXPECT_EQ(stats.getLlong("vrpNbTruckTypes"), static_cast<std::int64_t>(c.truckTypes.size()));
  }
}

}  // namespace vrp_statistics_test
}  // namespace vorlan
