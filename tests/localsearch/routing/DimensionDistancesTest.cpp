#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/FamilyModel.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceDetection.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "model/NodeKinds.h"

namespace vorlan::dimension_distances_test {

using testing_distances::matrixModel;
using testing_distances::MatrixModel;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t kEnd = -1;

// Three items with travel times t, earliest starts e, service durations s,
// due ends L, travel from the route start t0 and to the route end t1:
//   t = [[0, 7, 20], [4, 0, 8], [6, 9, 0]], e = (10, 0, 50), s = (5, 3, 2),
//   L = (100, due1, 200), t0 = (12, 3, 30), t1 = (1, 2, 3).
struct TimeWindowsModel {
  explicit TimeWindowsModel(double due1)
      : model(matrixModel({{0, 7, 20}, {4, 0, 8}, {6, 9, 0}},
                          {{10, 0, 50}, {5, 3, 2}, {100, due1, 200}, {12, 3, 30}, {1, 2, 3}})),
        dag(model.kernel) {
    travel.matrix = model.matrix;
    travel.startDistArray = model.arrays[3];
    travel.endDistArray = model.arrays[4];
    windows.earliestStartArray = model.arrays[0];
    windows.durationArray = model.arrays[1];
    windows.latestEndArray = model.arrays[2];
    windows.arrayDistances = &travel;
  }

  MatrixModel model;
  Dag dag;
  ArrayDistancesFixedFields travel;
  TimeWindowsFixedFields windows;
};

struct PairCase {
  std::int64_t from;
  std::int64_t to;
  double expected;
  const char* why;
};

// Every pair and route end, looked up twice with the cache on: the values,
// the cache filled to n (n + 1) cells, the infeasible pair stored as +inf.
TEST(DimensionDistancesTest, TimeWindowDistancesOfEveryPairAndRouteEnd) {
  const double due1 = 25 - 2e-5;  // just below 10 + 5 + 7 + 3, within the tolerance
  TimeWindowsModel m(due1);
  TimeWindowsDistanceFixedFields d(3, m.windows);
  const PairCase cases[] = {
      {kEnd, 0, 12, "travel 12 after the earliest start 10"},
      {kEnd, 1, 3, "no wait"},
      {kEnd, 2, 50, "the earliest start 50 exceeds the travel 30"},
      {0, kEnd, 6, "service 5 + travel 1"},
      {1, kEnd, 5, "service 3 + travel 2"},
      {2, kEnd, 5, "service 2 + travel 3"},
      {0, 1, 12, "due end within the tolerance: service 5 + travel 7"},
      {0, 2, 25, "service 5 + travel 20"},
      {1, 0, 7, "service 3 + travel 4"},
      {1, 2, 3 + (50 - due1), "the wait 50 - L(1) exceeds the travel 8"},
      {2, 0, 8, "service 2 + travel 6"},
      {2, 1, kInfinity, "50 + 2 + 9 + 3 = 64 is far past L(1)"},
      {1, 1, 0, "an item to itself"},
      {kEnd, kEnd, 0, "route end to route end"},
  };
  d.enableCache();
  for (int pass = 0; pass < 2; ++pass) {
    for (const PairCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "pass " << pass << " (" << c.from << ", " << c.to << "): " << c.why);
      EXPECT_DOUBLE_EQ(d.distance(m.dag, c.from, c.to), c.expected);
    }
  }
  EXPECT_EQ(d.cache().storedCount(), 12u);
  EXPECT_TRUE(d.isCacheComplete());
  EXPECT_TRUE(d.isPrecomputed());
  // Cell [from + 1][to + 1] of the 4 x 4 cache.
  EXPECT_EQ(d.cache().load(3 * 4 + 2), kInfinity);
  // The undefined integer value reads as the route end.
  EXPECT_EQ(d.distance(m.dag, testing_distances::kUndefinedItem, 2), 50.0);
}

// The due end of service at `to` against o = e(0) + s(0) + t(0, 1) + s(1) = 25.
TEST(DimensionDistancesTest, TimeWindowPairFeasibleUpToTheTolerance) {
  struct Case {
    double due1;
    double expected;
  };
  const Case cases[] = {
      {30, 12}, {25, 12}, {25 - 4e-5, 12}, {25 - 1e-3, kInfinity}, {24, kInfinity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "L(1) = " << c.due1);
    TimeWindowsModel m(c.due1);
    TimeWindowsDistanceFixedFields d(3, m.windows);
    EXPECT_EQ(d.distance(m.dag, 0, 1), c.expected);
    // Without cache nothing is stored.
    EXPECT_EQ(d.cache().storedCount(), 0u);
  }
}

// Without arrays every quantity takes its default: no earliest start (0),
// no due end (+inf), no travel (0), a constant service; a matrix without a
// row for the item gives an undefined travel, read as +inf.
TEST(DimensionDistancesTest, TimeWindowDefaultsAndUndefinedTravel) {
  TimeWindowsModel m(25);
  TimeWindowsFixedFields bare;
  bare.constantDuration = 4;
  TimeWindowsDistanceFixedFields d(3, bare);
  const PairCase cases[] = {
      {kEnd, 1, 0, "no travel, no earliest start"},
      {1, kEnd, 4, "the constant service"},
      {0, 2, 4, "the constant service, no travel, no wait"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(d.distance(m.dag, c.from, c.to), c.expected);
  }

  ArrayDistancesFixedFields shortMatrix;
  shortMatrix.matrix = m.model.matrix;
  shortMatrix.matrixIndexArray = m.model.arrays[4];  // locations 1, 2, 3: the matrix has no location 3
  TimeWindowsFixedFields windows;
  windows.arrayDistances = &shortMatrix;
  TimeWindowsDistanceFixedFields u(3, windows);
  EXPECT_EQ(u.distance(m.dag, 0, 1), 8.0);  // t[1][2]
  EXPECT_EQ(u.distance(m.dag, 0, 2), kInfinity);
  EXPECT_EQ(u.distance(m.dag, 2, 0), kInfinity);
  EXPECT_EQ(u.distance(m.dag, kEnd, 0), 0.0);
}

TEST(DimensionDistancesTest, TimeWindowDistanceAnswers) {
  TimeWindowsModel m(25);
  TimeWindowsDistanceFixedFields d(3, m.windows);
  EXPECT_EQ(d.kind(), DistanceFixedFields::kTimeWindows);
  EXPECT_EQ(d.familyCode(), 0u);
  EXPECT_FALSE(d.equals(d));
  EXPECT_TRUE(d.hasRouteEndTerms());
  EXPECT_FALSE(d.involvesExternalFunctions());
  EXPECT_EQ(d.evaluationCost(), 1u);
  EXPECT_EQ(d.weight(), 1u);
  EXPECT_EQ(d.cacheSize(), 9u);
  EXPECT_FALSE(d.isCacheEnabled());
  EXPECT_FALSE(d.isPrecomputed());
  EXPECT_EQ(d.dimensionElement(), &m.windows);
}

// Time-window distances are never equal, not even through their undirected
// forms: the registry keeps every one.
TEST(DimensionDistancesTest, TimeWindowDistancesOfOneElementAreAllKept) {
  TimeWindowsModel m(25);
  RoutingDistances registry;
  registry.setKernel(m.model.kernel);
  const std::uint32_t a = registry.addDistance(std::make_unique<TimeWindowsDistanceFixedFields>(3, m.windows));
  const std::uint32_t b = registry.addDistance(std::make_unique<TimeWindowsDistanceFixedFields>(3, m.windows));
  const std::uint32_t ua =
      registry.addDistance(std::make_unique<UndirectedDistanceFixedFields>(*registry.distances()[a]));
  const std::uint32_t ub =
      registry.addDistance(std::make_unique<UndirectedDistanceFixedFields>(*registry.distances()[b]));
  const std::uint32_t again =
      registry.addDistance(std::make_unique<UndirectedDistanceFixedFields>(*registry.distances()[a]));
  const std::set<std::uint32_t> ids{a, b, ua, ub, again};
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(registry.distances().size(), 5u);
  // The undirected form takes the smaller direction: d(1, 0) = 7 < d(0, 1) = 12.
  EXPECT_EQ(registry.distances()[ua]->distance(m.dag, 0, 1), 7.0);
}

// Three lists of sizes 10, 20 and 10 under one time-window element (through
// the lateness built on it) and a list of size 10 without dimension.
struct DetectorModel {
  DetectorModel()
      : model({testing_family::listRow(10), testing_family::listRow(20), testing_family::listRow(10),
               testing_family::listRow(10)}),
        dimensions(*model.kernel) {
    auto* windows = static_cast<TimeWindowsFixedFields*>(
        dimensions.addOrMerge(std::make_unique<TimeWindowsFixedFields>()));
    auto lateness = std::make_unique<LatenessFixedFields>();
    lateness->timeWindows = windows;
    auto* attached = static_cast<LatenessFixedFields*>(dimensions.addOrMerge(std::move(lateness)));
    for (const NodeIndex list : {kL0, kL1, kL2}) dimensions.attach(list, *attached);
    dimensions.linkToBases();
  }

  static constexpr NodeIndex kL0 = 0;
  static constexpr NodeIndex kL1 = 1;
  static constexpr NodeIndex kL2 = 2;
  static constexpr NodeIndex kL3 = 3;
  testing_family::Model model;
  RoutingDimensions dimensions;
};

// The detection groups the element's lists by size, ascending: a
// time-window distance per size mapped to the lists of that size, each
// followed by its undirected form when those are enabled; the derived
// distances come first.
TEST(DimensionDistancesTest, DetectionGroupsTheListsOfATimeWindowElementBySize) {
  struct Case {
    bool undirected;
    std::vector<std::uint32_t> kinds;
    std::vector<std::int32_t> sizes;
    std::vector<std::vector<NodeIndex>> lists;
  };
  using M = DetectorModel;
  const Case cases[] = {
      {false, {1, 1}, {10, 20}, {{M::kL0, M::kL2}, {M::kL1}}},
      {true, {1, 3, 1, 3}, {10, 10, 20, 20}, {{M::kL0, M::kL2}, {M::kL0, M::kL2}, {M::kL1}, {M::kL1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.undirected ? "with undirected distances" : "time-window distances only");
    DetectorModel m;
    RoutingDistances distances;
    detectRoutingDistances(*m.model.kernel, m.dimensions, distances, false, c.undirected, nullptr);
    ASSERT_EQ(distances.distances().size(), c.kinds.size());
    for (std::size_t id = 0; id < c.kinds.size(); ++id) {
      SCOPED_TRACE(::testing::Message() << "distance " << id);
      const DistanceFixedFields& d = *distances.distances()[id];
      EXPECT_EQ(d.kind(), c.kinds[id]);
      EXPECT_EQ(d.size(), c.sizes[id]);
      EXPECT_EQ(distances.distanceLists()[id], c.lists[id]);
      if (d.kind() == DistanceFixedFields::kUndirected) {
        EXPECT_EQ(&static_cast<const UndirectedDistanceFixedFields&>(d).underlying(),
                  distances.distances()[id - 1].get());
      } else {
        EXPECT_EQ(static_cast<const CachedDistanceFixedFields&>(d).dimensionElement(),
                  m.dimensions.elements()[0].get());
      }
    }
    EXPECT_FALSE(distances.hasDistance(M::kL3));
    EXPECT_EQ(distances.listDistances().at(M::kL0).size(), c.undirected ? 2u : 1u);
  }
}

// The detector handed a lists callback directly: lists that are no list
// decisions are skipped, a time-window element without lists gives nothing.
TEST(DimensionDistancesTest, DetectorMapsTheListsItIsGiven) {
  DetectorModel m;
  RoutingDistances distances;
  distances.setKernel(*m.model.kernel);
  DimensionDistancesDetector detector(*m.model.kernel, distances, false, false);
  TimeWindowsFixedFields windows;
  windows.accept(detector, [](std::set<NodeIndex>& lists) { lists.clear(); });
  EXPECT_TRUE(distances.distances().empty());
  windows.accept(detector, [](std::set<NodeIndex>& lists) { lists = {DetectorModel::kL3, 99, DetectorModel::kL1}; });
  ASSERT_EQ(distances.distances().size(), 2u);
  EXPECT_EQ(distances.distances()[0]->size(), 10);
  EXPECT_EQ(distances.distanceLists()[0], std::vector<NodeIndex>{DetectorModel::kL3});
  EXPECT_EQ(distances.distances()[1]->size(), 20);
  EXPECT_EQ(distances.distanceLists()[1], std::vector<NodeIndex>{DetectorModel::kL1});
}

// --- Distances from route functions

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// Three lists of four items under one family and two of six items outside
// it; over L0 the route functions
//   flat = 4 count(L0) + 6 (10 for one item, 14 for two),
//   fits = count(L0) <= 1 (a constraint),
//   legs = sum over i >= 1 of L0[i - 1] + L0[i] (reads consecutive items).
struct RouteFunctionModel {
  RouteFunctionModel() {
    l0 = list(4);
    l1 = list(4);
    l2 = list(4);
    l3 = list(6);
    l4 = list(6);
    family = add(kind::kCollectionFamily, kInt, {l0, l1, l2});
    const NodeIndex one = add(kind::kConstant, kBool, {}, 1, {}, 1, 1);
    const NodeIndex count = add(kind::kCount, kInt, {l0});
    flat = add(kind::kSum, kInt, {count, count, count, count}, 6);
    fits = add(kind::kLeq, kBool, {count, one}, 0, {}, 0, 1, true);
    const NodeIndex minusOne = add(kind::kConstant, kInt, {}, -1, {}, -1, -1);
    const NodeIndex range = add(kind::kRange, kInt, {one, count});
    const NodeIndex i = add(kind::kFunArg, kInt);
    const NodeIndex previous = add(kind::kAt, kInt, {l0, add(kind::kSum, kInt, {i, minusOne})});
    const NodeIndex current = add(kind::kAt, kInt, {l0, i});
    const NodeIndex lambda = add(kind::kFunction, kInt, {i, add(kind::kSum, kInt, {previous, current})});
    legs = add(kind::kAggregateSum, kInt, {add(kind::kFunArray, kInt, {range, lambda})});
    b_.objectives = {flat, legs};
    b_.objectiveDirections = {0, 0};
    b_.nbPriorities = 2;
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    kernel = std::make_unique<KernelDag>(std::move(b_));
    dag = std::make_unique<Dag>(*kernel);
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(*dag, node);
    dag->subDagContext().compileFunctionBodies();
    dag->commitEngine().initialize(*dag);
    dag->setOptimizedPriority(kernel->nbPriorities);
  }

  // The unrooted element of the function of L0 with these roots.
  std::unique_ptr<UnrootedSubDagFixedFields> element(const std::vector<NodeIndex>& roots) const {
    SubDagFunctionBuilderFromParams builder(*kernel);
    builder.reset();
    builder.addParameter(l0);
    for (const NodeIndex r : roots) builder.addRoot(r);
    return std::make_unique<UnrootedSubDagFixedFields>(*kernel, builder.makeDefinition());
  }

  NodeIndex add(NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {}, double constant = 0,
                std::vector<double> coefficients = {}, double lo = -1e9, double hi = 1e9, bool constraint = false) {
    const auto node = static_cast<NodeIndex>(b_.kinds.size());
    testing_engine::ModelRow row{k, type, lo, hi, std::move(children), std::move(coefficients), constant, constraint};
    testing_engine::appendRowColumns(b_, node, row);
    b_.constantValues.push_back(constant);
    b_.structures.emplace_back();
    return node;
  }
  NodeIndex list(std::uint32_t n) {
    const NodeIndex l = add(kind::kList, kInt, {}, 0, {}, 0, 0);
    auto s = std::make_unique<NodeListStructure>();
    s->node = l;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    b_.structures.back() = std::move(s);
    return l;
  }

  KernelDagBuilder b_;
  NodeIndex l0 = 0, l1 = 0, l2 = 0, l3 = 0, l4 = 0, family = 0, flat = 0, fits = 0, legs = 0;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// A one-item route's value is split between its two route ends; a pair pays
// what its route costs beyond them; a violated constraint output makes the
// route infeasible.
TEST(DimensionDistancesTest, SubDagDimensionDistancesSplitTheRouteValue) {
  RouteFunctionModel m;
  const auto flat = m.element({m.flat});
  const auto constrained = m.element({m.flat, m.fits});
  SubDagDimensionDistanceFixedFields plain(4, *flat);
  SubDagDimensionDistanceFixedFields limited(4, *constrained);
  struct Case {
    const SubDagDimensionDistanceFixedFields* distance;
    std::int64_t from;
    std::int64_t to;
    double expected;
    const char* why;
  };
  const Case cases[] = {
      {&plain, kEnd, 2, 5, "half of the one-item value 10"},
      {&plain, 2, kEnd, 5, "the other half"},
      {&plain, 0, 3, 4, "14 - 5 - 5"},
      {&plain, 3, 0, 4, "14 - 5 - 5"},
      {&limited, kEnd, 1, 5, "one item fits"},
      {&limited, 1, 2, kInfinity, "two items violate count <= 1"},
  };
  plain.enableCache();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.from << ", " << c.to << "): " << c.why);
    EXPECT_EQ(c.distance->distance(*m.dag, c.from, c.to), c.expected);
  }
  // Each pair stored its own value and the two route ends it read:
  // (-1, 2), (2, -1), then (0, 3), (-1, 0), (3, -1), then (3, 0), (-1, 3), (0, -1).
  EXPECT_EQ(plain.cache().storedCount(), 8u);
  EXPECT_EQ(plain.kind(), DistanceFixedFields::kSubDagDimension);
  EXPECT_EQ(plain.familyCode(), 0u);
  EXPECT_EQ(plain.weight(), 1u);
  EXPECT_EQ(plain.evaluationCost(), 3u * static_cast<std::uint32_t>(flat->function->order.size()));
  EXPECT_GT(plain.evaluationCost(), 0u);
}

// Equal when the function elements are equal and the sizes agree.
TEST(DimensionDistancesTest, SubDagDimensionDistanceEquality) {
  RouteFunctionModel m;
  const auto flat = m.element({m.flat});
  const auto sameShape = m.element({m.flat});
  const auto other = m.element({m.legs});
  SubDagDimensionDistanceFixedFields d(4, *flat);
  EXPECT_TRUE(d.equals(SubDagDimensionDistanceFixedFields(4, *flat)));
  EXPECT_TRUE(d.equals(SubDagDimensionDistanceFixedFields(4, *sameShape)));
  EXPECT_FALSE(d.equals(SubDagDimensionDistanceFixedFields(6, *flat)));
  EXPECT_FALSE(d.equals(SubDagDimensionDistanceFixedFields(4, *other)));
  EXPECT_FALSE(d.equals(UndirectedDistanceFixedFields(d)));
}

// An unrooted element gives distances only when enabled, when its function
// reads consecutive items, has an output that is no constraint and one of
// its lists qualifies (outside families, or in a family that has all its
// lists but one among the element's).
TEST(DimensionDistancesTest, DetectorDerivesSubDagDimensionDistancesFromQualifyingElements) {
  RouteFunctionModel m;
  struct Case {
    const char* name;
    bool enabled;
    std::vector<NodeIndex> roots;
    std::vector<NodeIndex> lists;
    bool undirected;
    std::vector<std::uint32_t> kinds;
  };
  const Case cases[] = {
      {"disabled", false, {m.legs}, {m.l3}, false, {}},
      {"outside families", true, {m.legs}, {m.l3, m.l4}, false, {2}},
      {"with undirected forms", true, {m.legs, m.fits}, {m.l3}, true, {2, 3}},
      {"no consecutive reads", true, {m.flat}, {m.l3}, false, {}},
      {"a constraint beside a cost", true, {m.fits, m.legs}, {m.l3}, false, {2}},
      {"one list of a family of three", true, {m.legs}, {m.l0}, false, {}},
      {"two lists of a family of three", true, {m.legs}, {m.l0, m.l1}, false, {2}},
      {"a family list and an outside one", true, {m.legs}, {m.l0, m.l3}, false, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = m.element(c.roots);
    RoutingDistances distances;
    distances.setKernel(*m.kernel);
    DimensionDistancesDetector detector(*m.kernel, distances, c.enabled, c.undirected);
    const std::set<NodeIndex> lists(c.lists.begin(), c.lists.end());
    element->accept(detector, [&lists](std::set<NodeIndex>& out) { out = lists; });
    ASSERT_EQ(distances.distances().size(), c.kinds.size());
    for (std::size_t id = 0; id < c.kinds.size(); ++id) {
      EXPECT_EQ(distances.distances()[id]->kind(), c.kinds[id]) << "distance " << id;
    }
  }
  // Sizes 4 and 6: one distance each, mapped to the lists of its size.
  const auto element = m.element({m.legs});
  RoutingDistances distances;
  distances.setKernel(*m.kernel);
  DimensionDistancesDetector detector(*m.kernel, distances, true, false);
  element->accept(detector, [&m](std::set<NodeIndex>& out) { out = {m.l0, m.l1, m.l3}; });
  ASSERT_EQ(distances.distances().size(), 2u);
  EXPECT_EQ(distances.distances()[0]->size(), 4);
  EXPECT_EQ(distances.distanceLists()[0], (std::vector<NodeIndex>{m.l0, m.l1}));
  EXPECT_EQ(distances.distances()[1]->size(), 6);
  EXPECT_EQ(distances.distanceLists()[1], (std::vector<NodeIndex>{m.l3}));
}

}  // namespace vorlan::dimension_distances_test
