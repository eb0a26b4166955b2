#include "routing/colgen/RouteUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace route_utilities_test {

TEST(RouteUtilitiesTest, PathsBecomeRouteColumns) {
  struct Case {
    std::int32_t truckType;
    std::vector<std::int32_t> path;
    std::vector<std::uint32_t> customers;
  };
  const Case cases[] = {
      {0, {0, 5, 3, 1}, {3, 1}},
      {2, {0, 1}, {}},
      {1, {0, 2, 1}, {0}},
      {3, {0, 4, 4, 6, 1}, {2, 2, 4}},  // an ng-route may repeat a customer
  };
  for (const Case& c : cases) {
    const VrpColgenColumn column = routeFromPath(c.truckType, c.path);
    EXPECT_EQ(column.truckType, c.truckType);
    EXPECT_EQ(column.customers, c.customers);
    EXPECT_EQ(column.bound, -std::numeric_limits<double>::infinity());
  }
}

// A model of 3 customers whose truck types differ only by their arc tables.
struct ArcModel {
  std::vector<std::vector<double>> tables;
  VrpModel model;

  explicit ArcModel(std::vector<std::vector<double>> perType) : tables(std::move(perType)) {
    model.setNbCustomers(3);
    for (std::size_t t = 0; t < tables.size(); ++t) {
      VrpModel::TruckType type;
      type.depotIndex = 3;
      type.arcMatrix = tables[t].data();
      type.arcWeight = 1;
      type.nbTrucks = 1;
      model.truckTypes.push_back(type);
    }
    model.nbTrucks_ = static_cast<std::uint32_t>(tables.size());
  }
};

// The 3 x 3 table whose only non-zero entry is (0, 1).
std::vector<double> tableWithArc01(double cost) {
  std::vector<double> table(9, 0.0);
  table[1] = cost;
  return table;
}

TEST(RouteUtilitiesTest, MinArcCostIsTheCheapestTruckTypeInEitherOrder) {
  struct Case {
    std::vector<double> costs;  // of arc 0 -> 1, per truck type
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{7}, 7},
      {{7, 5}, 5},
      {{5, 7}, 5},
      {{9, 3, 4}, 3},
      {{2e6}, VrpModel::kCostCap},
      {{3e6, 5e6}, VrpModel::kCostCap},
      {{4, nan}, 4},  // a NaN never replaces the running minimum
      {{4, nan, 2}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> tables;
    for (const double cost : c.costs) tables.push_back(tableWithArc01(cost));
    ArcModel m(tables);
    EXPECT_EQ(minArcCost(m.model, 0, 1), c.expected) << "first cost " << c.costs[0];
    // With one truck type the result is that type's own arc cost.
    if (c.costs.size() == 1) {
      EXPECT_EQ(minArcCost(m.model, 0, 1), m.model.arcCost(0, 0, 1));
    }
    EXPECT_EQ(minArcCost(m.model, 1, 0), 0.0);
  }
}

TEST(RouteUtilitiesTest, MinArcCostWithoutTruckTypesIsInfinite) {
  ArcModel m({});
  EXPECT_EQ(minArcCost(m.model, 0, 1), std::numeric_limits<double>::infinity());
}

}  // namespace route_utilities_test
}  // namespace vorlan
