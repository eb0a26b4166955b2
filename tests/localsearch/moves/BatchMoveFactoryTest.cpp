// The batch wrappers of the move factory: which set moves a model with
// batch families gets wrapped, into which wrapper, in which order, and that
// the wrapped moves are objects of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RuleFactory.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/BatchFamilyMoves.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskStructures.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace batch_move_factory_test {

using Names = std::vector<std::string>;

// Each constant is the position of its row in the spec built by kernelOf(), so adding or moving a
// row there means renumbering here. Otherwise the family, the array and the objective would refer
// to the wrong nodes.
constexpr NodeIndex kW0 = 0, kW1 = 1, kS0 = 2, kS1 = 3, kOutside = 4, kWindows = 5, kFamily = 6, kCount = 7;
constexpr std::uint32_t kNbTasks = 4;

const BatchTable kLengths = {{0, 3}, {2, 5}};
const BatchTable kReleases = {{1, 4}, {2, 7}};

// Two batch windows (intervals in an array), their task sets over four
// tasks, a set outside every batch, the collection family of the batch
// sets and a count as objective; the rules network keeps the length and
// release factories asked for, and the task structures detect the batch
// families over it.
struct Task {
  // The rules network starts from an empty DetectedRules, so its batch factories come from the
  // keep() calls below. The generator is missing from this list because its seed sits on the
  // member, which is declared before the heuristic that takes it.
  Task(bool lengths, bool releases)
      : kernel(kernelOf()),
        best(*kernel),
        dag(*kernel, &best, DagSettings{}),
        heuristic(dag, random, best),
        collections(*kernel, {}, {}),
        routing(collections),
        basicFields(*kernel),
        structures(dag, basicFields, random),
        rulesParameters(testing_rules::defaultParameters()),
        rules(*kernel, rulesParameters, DetectedRules{}) {
    parameters.registerParameters();
    // Both keep() calls have to come before the TaskStructures are built at the end of this
    // constructor, since batch families are detected there from the rules network. A factory kept
    // later would not be seen by that detection.
    if (lengths) keep(std::make_unique<RuleAtFactory<RuleLengthAt>>(), kind::kLength, kLengths);
    if (releases) keep(std::make_unique<RuleAtFactory<RuleEndPointAt>>(), kind::kStart, kReleases);
    // The order of these four steps matters. The collection move structure dereferences the
    // tracker, the list move structure dereferences the collection move structure, and the task
    // structures take the editor of the list move structure. Moving one up would dereference an
    // empty pointer.
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(collections, dag);
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        dag, collections, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
    structures.taskStructures = std::make_unique<TaskStructures>(
        dag, random, structures.targeting, rules, &structures.listMoveStructure->editor(), collections);
  }

  // Static because it runs in the initializer of the first member, when no other member of Task
  // exists yet.
  static std::unique_ptr<KernelDag> kernelOf() {
    using testing_interval::Row;
    // Rows are listed in the order of the node constants. The collection family takes kS0 and kS1
    // but not kOutside, which is what leaves that set outside the batches. The count reads kS0
    // alone and ranges from 0 to kNbTasks.
    testing_interval::Spec spec{{Row{kind::kInterval}, Row{kind::kInterval},
                                 Row{kind::kSet, {}, testing_interval::kInt, 0, 0},
                                 Row{kind::kSet, {}, testing_interval::kInt, 0, 0},
                                 Row{kind::kSet, {}, testing_interval::kInt, 0, 0},
                                 Row{kind::kIntervalArray, {kW0, kW1}}, Row{kind::kCollectionFamily, {kS0, kS1}},
                                 Row{kind::kCount, {kS0}, testing_interval::kInt, 0, kNbTasks}}};
    testing_interval::Domain window;
    window.start = {0, 50};
    window.end = {0, 60};
    window.length = {1, 20};
    spec.domains[kW0] = window;
    spec.domains[kW1] = window;
    spec.objective = kCount;
    spec = testing_interval::allFailable(spec);
    testing_interval::Structures extra(kCount);
    // The set outside the batches gets the same structure as the two batch sets. With sizes from 0
    // to kNbTasks, a set may be empty or hold all four tasks.
    for (const NodeIndex s : {kS0, kS1, kOutside}) {
      auto structure = std::make_unique<NodeSetStructure>();
      structure->node = s;
      structure->domainSize = kNbTasks;
      structure->minSize = 0;
      structure->maxSize = kNbTasks;
      extra[s] = std::move(structure);
    }
    return testing_interval::kernelOf(spec, std::move(extra));
  }

  // Takes ownership of the factory. Its fields are filled in first because the pointer is moved
  // into the rules network on the last line and is empty afterwards.
  void keep(std::unique_ptr<RuleAtFactoryBase> f, NodeKind endPoint, const BatchTable& values) {
    f->endPointKind = endPoint;
    f->intervalArray = kWindows;
    f->family = kFamily;
    f->values = values;
    rules.keepFactory(std::move(f));
  }

  // Builds a new factory on each call, over the same model and structures. A test can therefore
  // fill several pools from one Task, and a parameter changed between construction and this call
  // is already in place.
  MoveFactory factory(Pool& target) { return {parameters, target, dag, random, structures, &heuristic}; }

  // Members are constructed in this order whatever the initializer list says, and destroyed in
  // reverse. The kernel comes first because the solution, the dag, the collections and the rules
  // are built from it, and best precedes dag, which receives its address.
  std::unique_ptr<KernelDag> kernel;
  RootSolution best;
  Dag dag;
  RandomGenerator random{23};
  Heuristic heuristic;
  CollectionVarFixedFields collections;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields;
  MoveStructures structures;
  RulesNetworkParameters rulesParameters;
  RulesNetworkFixedFields rules;
  BParameters parameters{nullptr};
};

// Names come out in pool order, so comparing two results checks the order of the moves as well as
// their presence.
Names namesOf(const Pool& pool) {
  Names names;
  for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
  return names;
}

Names suffixed(const Names& names, const std::string& suffix) {
  Names out;
  for (const std::string& name : names) out.push_back(name + suffix);
  return out;
}

struct Case {
  const char* name;
  bool lengths;
  bool releases;
  bool enabled;
  std::int32_t kind;  // the batch kind detected; -1 for none
  bool lengthWrappers;
  bool releaseWrappers;
};

// In the last row the family is still detected with kind kBatchAll although no wrapper is
// expected: the switch acts on the factory, not on the detection.
const Case kCases[] = {
    {"lengths only", true, false, true, kBatchLength, true, false},
    {"releases only", false, true, true, kBatchMaxRelease, false, true},
    {"both tables make a family of kind all", true, true, true, kBatchAll, true, true},
    {"no batch family", false, false, true, -1, false, false},
    {"batch moves switched off", true, true, false, kBatchAll, false, false},
};

// Every set move of the model, wrapped once per wrapper the batch kinds ask
// for: the length wrappers first, then the release wrappers, each in the
// order the set moves are built, each wrapping an object of its own with
// the wrapped move's weight.
TEST(BatchMoveFactoryTest, WrapsTheSetMovesOncePerWrapperTheBatchKindsAskFor) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Task task(c.lengths, c.releases);
    // Set after the Task is built, hence after detection has run, but before the factory that
    // fills the pool is created.
    task.parameters.setBool("moveBatchEnabled", c.enabled);
    const SchedulingFixedFields& fields = task.structures.taskStructures->fixedFields();
    if (c.kind < 0) {
      EXPECT_EQ(fields.nbBatchFamilies(), 0u);
    } else {
      ASSERT_EQ(fields.nbBatchFamilies(), 1u);
      EXPECT_EQ(fields.batchFamilies()[0]->kind(), c.kind);
    }

    // Reference pool of unwrapped moves. It stays alive beside the wrapper pool, so the address
    // comparisons below cannot be fooled by reused memory.
    Pool setMoves;
    task.factory(setMoves).addSequenceMoves(setMoves);
    const Names setNames = namesOf(setMoves);
    // An empty list would make the expected names empty too, and the rest of the case would pass
    // without checking anything.
    ASSERT_FALSE(setNames.empty());

    Pool pool;
    task.factory(pool).addBatchMoves(pool);
    Names expected;
    if (c.lengthWrappers) expected = suffixed(setNames, "Batch");
    // With set moves A and B and both wrappers, the expected list is ABatch, BBatch, ABatchR,
    // BBatchR.
    if (c.releaseWrappers) {
      const Names release = suffixed(setNames, "BatchR");
      expected.insert(expected.end(), release.begin(), release.end());
    }
    // Asserted rather than expected because the loop below derives the wrapper type and the
    // original move from the index alone, which holds only if the names match.
    ASSERT_EQ(namesOf(pool), expected);

    std::vector<const Move*> wrapped;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      auto* wrapper = dynamic_cast<MoveBatchWrapper*>(&pool.at(i));
      ASSERT_NE(wrapper, nullptr) << pool.at(i).name();
      // With n set moves and both wrappers, indices 0 to n-1 are length wrappers and n to 2n-1
      // release wrappers. Without length wrappers the bound is 0, so each entry must be a release
      // wrapper.
      const bool length = i < (c.lengthWrappers ? setNames.size() : 0);
      EXPECT_EQ(dynamic_cast<const MoveBatchLength*>(wrapper) != nullptr, length) << wrapper->name();
      EXPECT_EQ(dynamic_cast<const MoveBatchRelease*>(wrapper) != nullptr, !length) << wrapper->name();
      // The modulo maps both halves onto the same originals: with three set moves, index 4 is the
      // release wrapper of set move 1.
      PoolElement& original = setMoves.at(i % setNames.size());
      EXPECT_EQ(wrapper->wrapped().name(), original.name());
      EXPECT_EQ(wrapper->statistics().initialRate, original.statistics().initialRate) << wrapper->name();
      EXPECT_NE(static_cast<const PoolElement*>(&wrapper->wrapped()), &original) << wrapper->name();
      // Compares with the wrapped moves of all earlier entries, so the length and the release
      // wrapper of one set move may not share an object either.
      for (const Move* other : wrapped) EXPECT_NE(other, &wrapper->wrapped()) << wrapper->name();
      wrapped.push_back(&wrapper->wrapped());
    }
  }
}

// Filling the whole pool puts the batch wrappers last, after the set moves
// they repeat.
TEST(BatchMoveFactoryTest, FillPoolAddsTheWrappersLast) {
  Task task(true, true);
  Pool setMoves;
  task.factory(setMoves).addSequenceMoves(setMoves);
  const Names setNames = namesOf(setMoves);
  Pool& pool = task.heuristic.pool();
  task.factory(pool).fillPool();
  const Names all = namesOf(pool);
  // The pool must hold the plain set moves and two wrappers for each of them. Stopping here also
  // keeps the iterator subtraction below within the vector.
  ASSERT_GE(all.size(), 3 * setNames.size());
  Names tail(all.end() - static_cast<std::ptrdiff_t>(2 * setNames.size()), all.end());
  Names expected = suffixed(setNames, "Batch");
  const Names release = suffixed(setNames, "BatchR");
  expected.insert(expected.end(), release.begin(), release.end());
  EXPECT_EQ(tail, expected);
  // The tail check does not cover the plain moves, so this makes sure that wrapping adds to them
  // instead of replacing them.
  for (const std::string& name : setNames) EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
}

// The search loop over the filled pool draws and runs the wrappers; the
// checked state stays consistent after every iteration.
TEST(BatchMoveFactoryTest, SearchLoopRunsTheWrappers) {
  Task task(true, true);
  testing_search::DefaultStrategies strategies(task.heuristic);
  testing_search::StopAfter stop(task.heuristic, 3000);
  // The heuristic is given the address of a local, so stop has to stay in scope until run()
  // returns.
  task.heuristic.addCallback(&stop);
  task.heuristic.setCheckEnabled(true);
  Pool& pool = task.heuristic.pool();
  task.factory(pool).fillPool();
  task.heuristic.run();
  std::uint64_t lengthAttempts = 0;
  std::uint64_t releaseAttempts = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    // Attempts are summed per wrapper type, so a single wrapper that is never drawn does not fail
    // the test. Each type as a whole must have been attempted at least once.
    const std::uint64_t attempts = pool.at(i).statistics().sinceStart(&MoveCounters::attempts);
    if (dynamic_cast<const MoveBatchLength*>(&pool.at(i)) != nullptr) lengthAttempts += attempts;
    if (dynamic_cast<const MoveBatchRelease*>(&pool.at(i)) != nullptr) releaseAttempts += attempts;
  }
  EXPECT_GT(lengthAttempts, 0u);
  EXPECT_GT(releaseAttempts, 0u);
  // Once the loop has ended, the current solution must equal the base transaction, so no
  // difference from a tried move may remain.
  EXPECT_EQ(task.dag.currentSolution(), task.dag.baseTransaction());
}

// Without task structures (a model without list decisions builds none)
// the factory adds nothing.
TEST(BatchMoveFactoryTest, NoTaskStructuresNoBatchMoves) {
  Task task(true, true);
  // Dropped only after a full construction with both tables, so the rules network still holds its
  // batch factories. The missing task structures are then the one difference from a model that
  // does get wrappers, and the factory has to accept the empty pointer.
  task.structures.taskStructures.reset();
  Pool pool;
  task.factory(pool).addBatchMoves(pool);
  EXPECT_TRUE(pool.empty());
}

}  // namespace batch_move_factory_test
}  // namespace vorlan
