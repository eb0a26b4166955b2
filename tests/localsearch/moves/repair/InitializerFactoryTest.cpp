/*
 * Checks which initializers the factory builds from the parameters, the model, the distance data
 * and the heuristic's repairers, and that numeric parameters reach the initializers built. A setup
 * owns the model context, the parameters and the heuristic; a test changes parameters first, then
 * asks for a factory and lets it append to a list. Some tests stop at the names in that list,
 * others apply the initializer and look at its effect on the solution or on its own state.
 */
#include "localsearch/moves/repair/InitializerFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/moves/repair/CollectionInitializers.h"
#include "localsearch/moves/InitializerModels.h"
#include "localsearch/moves/repair/Repairer.h"
#include "localsearch/search/Heuristic.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::initializer_factory_test {

using namespace testing_init;
using Names = std::vector<std::string>;

// Stands in for a real repairer where its presence in the heuristic's list is all that matters.
class NoRepair final : public Repairer {
public:
  NoRepair() : Repairer("NoRepair") {}
  bool apply(HeuristicPulsar*) override { return false; }
};

// A task's set-up over a model: registered parameters at their defaults,
// the search loop, and the factory over both.
struct TaskSetup {
  // The heuristic is initialized from the context, so the context must remain the first member.
  // Registration runs once all members exist and before a test sets a parameter by name.
  explicit TaskSetup(const ModelSpec& spec) : context(spec) { parameters.registerParameters(); }

  // The distances may be null, as in the tests that do not need a matrix. Parameters and repairers
  // should be set before the factory is asked to add anything, since the choice is made then.
  InitializerFactory factory(const CollectionDistanceData* distances) {
    return InitializerFactory{parameters, heuristic, context.dag, context.random, context.structure.get(), distances};
  }

  InitContext context;
  BParameters parameters{nullptr};
  Heuristic heuristic{context.dag, context.random, context.best};
};

Names namesOf(const InitializerList& list) {
  Names names;
  for (const auto& initializer : list) names.push_back(initializer->name());
  return names;
}

// Returns names and not the initializers, because these were built over a setup and distance data
// that end with this function.
Names collectionInitializers(const ModelSpec& spec, bool matrix, const std::function<void(BParameters&)>& configure) {
  TaskSetup setup(spec);
  CollectionDistanceData distances;
  // A one-by-one matrix is enough here: the initializers are built but not applied, so just the
  // presence of a matrix counts.
  if (matrix) distances.matrices.push_back(CollectionDistanceMatrix{0, 1, {0.0}});
  if (configure) configure(setup.parameters);
  InitializerList list;
  setup.factory(&distances).addCollectionInitializers(list);
  return namesOf(list);
}

TEST(InitializerFactoryTest, CollectionInitializersFollowSwitchesAndApplicability) {
  const ModelSpec sets{{{3, 6}}, {{kind::kPartition, 0, 1}}};
  const ModelSpec lists{{{3, 6, true}}, {{kind::kDisjoint, 0, 1}}};
  const ModelSpec unconstrained{{{3, 6}}, {}};
  const ModelSpec noCollection{};
  // No model here has a precedence-packing family: the precedence packing
  // is never built.
  const Names all = {"InitCollectionRepartition", "InitCollectionClusteringDistance"};
  struct Case {
    std::string label;
    const ModelSpec* spec;
    bool matrix;
    std::function<void(BParameters&)> configure;
    Names names;
  };
  // Clustering needs a matrix, repartition does not, and without a distribution constraint or a
  // collection neither is built, even with all switches on. Turning precedence packing off gives
  // the same list as the defaults, since these models do not call for it.
  const Case cases[] = {
      {"defaults", &sets, true, {}, all},
      {"lists", &lists, true, {}, all},
      {"no matrix", &sets, false, {}, {"InitCollectionRepartition"}},
      {"master switch off", &sets, true, [](BParameters& p) { p.setBool("initCollectionEnabled", false); }, {}},
      {"precedence off", &sets, true,
       [](BParameters& p) { p.setBool("initCollectionPrecedencePackingEnabled", false); },
       {"InitCollectionRepartition", "InitCollectionClusteringDistance"}},
      {"repartition off", &sets, true, [](BParameters& p) { p.setBool("initCollectionRepartitionEnabled", false); },
       {"InitCollectionClusteringDistance"}},
      {"clustering off", &sets, true,
       [](BParameters& p) { p.setBool("initCollectionClusteringDistanceEnabled", false); },
       {"InitCollectionRepartition"}},
      {"no distribution constraint", &unconstrained, true, {}, {}},
      {"no collection decision", &noCollection, true, {}, {}},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(collectionInitializers(*t.spec, t.matrix, t.configure), t.names) << t.label;
  }
}

// The other two initializers are switched off so that the first element is the repartition one.
// The budget is shared among lists that could each take all 20 values, which limits how many lists
// are used.
TEST(InitializerFactoryTest, RepartitionBudgetComesFromTheParameters) {
  TaskSetup setup(ModelSpec{{{10, 20, true}}, {{kind::kPartition, 0, 1}}});
  setup.parameters.setInt("initCollectionRepartitionMaxValues", 100);
  setup.parameters.setBool("initCollectionPrecedencePackingEnabled", false);
  setup.parameters.setBool("initCollectionClusteringDistanceEnabled", false);
  InitializerList list;
  setup.factory(nullptr).addCollectionInitializers(list);
  // Fatal on a mismatch, since the next line indexes the list.
  ASSERT_EQ(namesOf(list), Names{"InitCollectionRepartition"});
  EXPECT_TRUE(list[0]->apply(nullptr));
  // 100 / 20: five of the ten lists hold the values.
  std::uint32_t used = 0;
  for (NodeIndex list : setup.context.nodes.collections[0]) used += setup.context.content(list).empty() ? 0 : 1;
  EXPECT_EQ(used, 5u);
}

TEST(InitializerFactoryTest, ClusteringSampleSizeComesFromTheParameters) {
  TaskSetup setup(ModelSpec{{{2, 6}}, {{kind::kPartition, 0, 1}}});
  setup.parameters.setInt("initCollectionClusteringDistanceSampleSize", 3);
  setup.parameters.setBool("initCollectionPrecedencePackingEnabled", false);
  setup.parameters.setBool("initCollectionRepartitionEnabled", false);
  CollectionDistanceData distances;
  // Six values need 6 x 6 = 36 entries. The distances are all equal, so they favour no value, and
  // the test depends on the sample's size alone.
  distances.matrices.push_back(CollectionDistanceMatrix{setup.context.nodes.arrays[0], 6,
                                                        std::vector<double>(36, 1.0)});
  InitializerList list;
  setup.factory(&distances).addCollectionInitializers(list);
  ASSERT_EQ(namesOf(list), Names{"InitCollectionClusteringDistance"});
  // The sample is read after this call, so that it has been drawn by then.
  EXPECT_TRUE(list[0]->apply(nullptr));
  // The list holds the distribution initializer inside an adapter, so two casts are needed to
  // reach the sample. A reference cast throws std::bad_cast on the wrong type instead of yielding
  // null.
  const auto& adapter = dynamic_cast<const AllDistributionInitializer&>(*list[0]);
  const auto& clustering = dynamic_cast<const InitCollectionClusteringDistance&>(adapter.distribution());
  EXPECT_EQ(clustering.sample().size(), 3u);
}

// Both conditions are required: starting from the case where the initializer is built, the other
// two each take away one of them.
TEST(InitializerFactoryTest, RepairInitializerNeedsARepairerAndItsSwitch) {
  struct Case {
    bool repairer;
    bool enabled;
    Names names;
  };
  const Case cases[] = {
      {true, true, {"RepairInitializer"}},
      {false, true, {}},
      {true, false, {}},
  };
  for (const Case& t : cases) {
    TaskSetup setup(ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}}});
    // Must come before the factory call, which decides from the repairers present at that moment.
    if (t.repairer) setup.heuristic.repairers().push_back(std::make_unique<NoRepair>());
    setup.parameters.setBool("repairInitializerEnabled", t.enabled);
    InitializerList list;
    setup.factory(nullptr).addRepairInitializer(list);
    EXPECT_EQ(namesOf(list), t.names) << t.repairer << ' ' << t.enabled;
  }
}

// The false from apply means that nothing was modified, not that the initial solution is refused;
// acceptance is a separate answer and must be true. The empty list of modified decisions confirms
// that the call left the solution alone.
TEST(InitializerFactoryTest, RepairInitializerChangesNothingAndAcceptsTheInitialSolution) {
  TaskSetup setup(ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}}});
  RepairInitializer initializer(&setup.context.dag);
  EXPECT_EQ(initializer.name(), "RepairInitializer");
  EXPECT_EQ(initializer.kind(), ModifierKind::Initializer);
  EXPECT_TRUE(initializer.acceptsInitialSolution());
  EXPECT_FALSE(initializer.apply(nullptr));
  EXPECT_TRUE(setup.context.dag.commitEngine().modifiedDecisions().empty());
}

}  // namespace vorlan::initializer_factory_test
