// Block selection instances: the checked weight views and the shape and sign
// checks of validate.
#include "algorithms/CpitInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorlan::CPIT {
namespace cpit_instance_test {

// The integer view hands out doubles, so the stored 3 reads back as 3.0. An index equal to the
// size is the first one refused: weight(3) on three entries must throw instead of reading past the
// end.
TEST(CpitInstanceTest, WeightViewsReadTheCallersVectorsWithCheckedAccess) {
  const std::vector<int64_t> ints = {7, 0, 3};
  const std::vector<double> doubles = {0.5, 2.25};
  const IntWeights intWeights(&ints);
  const DoubleWeights doubleWeights(&doubles);
  EXPECT_EQ(intWeights.size(), 3u);
  EXPECT_EQ(intWeights.weight(2), 3.0);
  EXPECT_EQ(doubleWeights.size(), 2u);
  EXPECT_EQ(doubleWeights.weight(1), 2.25);
  EXPECT_THROW(intWeights.weight(3), std::out_of_range);
  EXPECT_THROW(doubleWeights.weight(2), std::out_of_range);

  // A view, not a copy: later edits of the caller's data show through.
  std::vector<int64_t> growing = {1};
  const IntWeights view(&growing);
  // Growing the vector may move its elements, so the view has to go through the vector itself and
  // not through an element pointer kept from construction. 2^40 does not fit in 32 bits but is
  // exact as a double, which also shows that the value is not narrowed on the way.
  growing.push_back(int64_t{1} << 40);
  EXPECT_EQ(view.size(), 2u);
  EXPECT_EQ(view.weight(1), std::ldexp(1.0, 40));
}

TEST(CpitInstanceTest, WeightObjectsAreDeletedThroughTheBase) {
  // Counts its own destruction through a pointer to the test's counter, so the count can still be
  // read once the object is gone.
  struct Counted : DoubleWeights {
    Counted(const std::vector<double>* weights, int* deleted) : DoubleWeights(weights), deleted(deleted) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
  };
  const std::vector<double> weights = {1.0};
  int deleted = 0;
  {
    // The owner is typed on the base class, so leaving this scope destroys a Counted through a
    // ResourceWeights pointer; the count of 1 needs the derived destructor to run.
    std::vector<std::unique_ptr<ResourceWeights>> resources;
    resources.push_back(std::make_unique<Counted>(&weights, &deleted));
  }
  EXPECT_EQ(deleted, 1);
}

TEST(CpitInstanceTest, ValidateChecksShapesAndSigns) {
  // Three blocks; the precedences and values are never checked.
  const std::vector<std::vector<uint32_t>> precedences = {{1}, {}, {7}};
  const std::vector<double> values = {1.0, -2.0, std::nan("")};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::vector<double>> capacities;
    std::vector<std::vector<double>> weights;  // one row per resource, a DoubleWeights each
    std::vector<double> discounts;
    bool expected;
  };
  // The refused cases depart in one place from a shape of N = 3 blocks, K = 2 resources and T = 2
  // periods: one capacity row per discount, K entries in a row, N weights per resource. The
  // capacity of -1e-12 shows that the sign check has no tolerance.
  const Case cases[] = {
      {"well formed", {{1, 2}, {3, 4}}, {{1, 2, 3}, {0, 0, 1}}, {1, 0.9}, true},
      {"zero capacities and weights", {{0, 0}, {0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {1, 0.9}, true},
      {"NaN never compares below zero", {{nan, 0}, {0, 0}}, {{nan, 0, 0}, {0, 0, 0}}, {1, 0.9}, true},
      {"no period and no capacity row", {}, {{1, 2, 3}}, {}, true},
      {"one capacity row short", {{1, 2}}, {{1, 2, 3}, {1, 2, 3}}, {1, 0.9}, false},
      {"one capacity row too many", {{1, 2}, {1, 2}, {1, 2}}, {{1, 2, 3}, {1, 2, 3}}, {1, 0.9}, false},
      {"a row with K + 1 entries", {{1, 2}, {3, 4, 5}}, {{1, 2, 3}, {1, 2, 3}}, {1, 0.9}, false},
      {"a row with K - 1 entries", {{1, 2}, {3}}, {{1, 2, 3}, {1, 2, 3}}, {1, 0.9}, false},
      {"a negative capacity", {{1, 2}, {3, -1e-12}}, {{1, 2, 3}, {1, 2, 3}}, {1, 0.9}, false},
      {"a resource covering N + 1 blocks", {{1, 2}, {3, 4}}, {{1, 2, 3}, {1, 2, 3, 4}}, {1, 0.9}, false},
      {"a resource covering N - 1 blocks", {{1, 2}, {3, 4}}, {{1, 2}, {1, 2, 3}}, {1, 0.9}, false},
      {"a negative weight", {{1, 2}, {3, 4}}, {{1, 2, 3}, {1, -2, 3}}, {1, 0.9}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<ResourceWeights>> resources;
    // Each view points at a row of the case, which outlives the resources built in this pass.
    for (const std::vector<double>& row : c.weights) resources.push_back(std::make_unique<DoubleWeights>(&row));
    const Instance instance{&precedences, &values, &c.capacities, &resources, &c.discounts, true};
    EXPECT_EQ(validate(instance), c.expected) << c.name;
  }
}

TEST(CpitInstanceTest, ValidateAcceptsIntegerWeightsAndRefusesNegativeOnes) {
  const std::vector<std::vector<uint32_t>> precedences = {{}, {}};
  const std::vector<double> values = {1.0, 2.0};
  const std::vector<std::vector<double>> capacities = {{5.0}};
  const std::vector<double> discounts = {1.0};
  std::vector<int64_t> weights = {4, 0};
  std::vector<std::unique_ptr<ResourceWeights>> resources;
  resources.push_back(std::make_unique<IntWeights>(&weights));
  const Instance instance{&precedences, &values, &capacities, &resources, &discounts, false};
  EXPECT_TRUE(validate(instance));
  // The instance is not rebuilt: the view reads the edited vector, so the second validate sees the
  // -1.
  weights[1] = -1;
  EXPECT_FALSE(validate(instance));
}

}  // namespace
}  // namespace vorlan::CPIT
