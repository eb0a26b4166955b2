/*
 * Checks when a task's set-up ends up with the list size repairer and the repair initializer, by
 * comparing the names of what was added. TaskSetup builds the structures over a collection model,
 * a test row may then change parameters, and run calls the two factories one after the other. The
 * repairers go into the heuristic first, and the initializer factory is then given that heuristic.
 * In the rows below, the initializer appears only where a repairer does.
 */
#include "localsearch/moves/repair/RepairerFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/repair/InitializerFactory.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/search/Heuristic.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::repairer_factory_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Names = std::vector<std::string>;
using Bounds = std::optional<std::pair<double, double>>;

// A task's set-up over a collection model: registered parameters, the
// move structures with the collection move structure, and the search loop.
struct TaskSetup {
  explicit TaskSetup(CollectionModel model)
      : m(std::move(model)), record(m.kernel(), {}, {}), basic(m.kernel()), rng(7), best(m.kernel()),
        structures(m.dag(), basic, rng), heuristic(m.dag(), rng, best) {
    // Comes before everything else, as a row's configure sets switches by name on these parameters
    // before run hands them to the factories.
    parameters.registerParameters();
    // Stored before the next step, which dereferences it to build the collection move structure.
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(record, m.dag());
    structures.collectionMoveStructure =
        std::make_unique<CollectionVarMoveStructure>(m.dag(), record, *structures.occurrenceTracker, nullptr, rng);
  }

  // The list step, then the repair initializer, as the task's set-up does.
  std::pair<Names, Names> run() {
    RepairerFactory{parameters, m.dag(), rng, structures}.addListRepairers(heuristic.repairers());
    // By now the heuristic holds whatever the step above added; in the other order this factory
    // would be given a heuristic without repairers. The raw pointer is null once a test has reset
    // the move structure, as the last one does.
    InitializerFactory initializers{parameters, heuristic, m.dag(), rng, structures.collectionMoveStructure.get(),
                                    nullptr};
    InitializerList list;
    initializers.addRepairInitializer(list);
    Names repairers;
    for (const auto& r : heuristic.repairers()) repairers.push_back(r->name());
    Names inits;
    for (const auto& i : list) inits.push_back(i->name());
    return {repairers, inits};
  }

  // The order matters for construction: structures is built from m's Dag, basic and rng, and
  // heuristic from the Dag, rng and best, so those members stand above them.
  CollectionContext m;
  CollectionVarFixedFields record;
  BasicMoveFixedFields basic;
  RandomGenerator rng;
  RootSolution best;
  MoveStructures structures;
  Heuristic heuristic;
  BParameters parameters{nullptr};
};

// Builds one collection over five values for each entry of counts, lists unless `sets` is true.
// The family gathers the index of each collection but joins the model only when `linked` is true.
CollectionModel lists(std::vector<Bounds> counts, bool linked = false, bool sets = false) {
  CollectionModel model;
  model.nbValues = 5;
  FamilySpec family{{}, Tie::Partition};
  for (const Bounds& c : counts) {
    // Read before the push below, so the size is the index the new collection is about to take: 0
    // for the first, 1 for the second.
    family.members.push_back(static_cast<std::uint32_t>(model.collections.size()));
    model.collections.push_back(CollectionSpec{!sets, c, {}, {}});
  }
  if (linked) model.families.push_back(family);
  return model;
}

TEST(RepairerFactoryTest, ListRepairerFollowsSwitchesAndModel) {
  const Bounds fixed = std::make_pair(5.0, 5.0);
  const Bounds variable = std::make_pair(1.0, 4.0);
  const Names repair{"RepairListSize"};
  const Names init{"RepairInitializer"};
  struct Case {
    const char* name;
    CollectionModel model;
    std::function<void(BParameters&)> configure;
    Names repairers;
    Names initializers;
  };
  // The switch rows use a permutation, which gets both names by default, so a missing name is due
  // to the switch. Among the model rows, variable counts call for a repairer only when linked, and
  // a single fixed count among free lists is enough. Turning the size switch on does not make up
  // for the list switch being off.
  const Case cases[] = {
      {"permutation", lists({fixed}), {}, repair, init},
      {"free lists only", lists({std::nullopt, variable}), {}, {}, {}},
      {"a fixed count among free lists", lists({std::nullopt, fixed}), {}, repair, init},
      {"linked variable lists", lists({variable, std::nullopt}, true), {}, repair, init},
      {"no list", lists({fixed, fixed}, true, true), {}, {}, {}},
      {"list switch off", lists({fixed}), [](BParameters& p) { p.setBool("repairListEnabled", false); }, {}, {}},
      {"list switch off, size switch on", lists({fixed}),
       [](BParameters& p) {
         p.setBool("repairListEnabled", false);
         p.setBool("repairListSizeEnabled", true);
       },
       {}, {}},
      {"size switch off", lists({fixed}), [](BParameters& p) { p.setBool("repairListSizeEnabled", false); }, {}, {}},
      {"repair initializer off", lists({fixed}),
       [](BParameters& p) { p.setBool("repairInitializerEnabled", false); }, repair, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    TaskSetup setup(t.model);
    // Rows written with {} hold an empty std::function, and calling one would throw.
    if (t.configure) t.configure(setup.parameters);
    const auto [repairers, initializers] = setup.run();
    EXPECT_EQ(repairers, t.repairers);
    EXPECT_EQ(initializers, t.initializers);
  }
}

TEST(RepairerFactoryTest, NoCollectionMoveStructureGivesNoRepairer) {
  TaskSetup setup(lists({std::make_pair(5.0, 5.0)}));
  // The model is a permutation and would get a repairer, so the empty result comes from the
  // missing move structure.
  setup.structures.collectionMoveStructure.reset();
  EXPECT_EQ(setup.run().first, Names{});
}

}  // namespace vorlan::repairer_factory_test
