// The dial-a-ride sequence through the structures a solve builds: four
// requests (pick-up 2r, delivery 2r + 1) over two routes under a partition,
// loads within a capacity, time windows, ride bounds, the lateness then the
// distance minimised.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/DarpModelFixture.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/PresolvedModel.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/Sequence.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace darp_sequence_test {

using namespace darp_fixture;

// The structures a local-search task builds over the model.
struct Task {
  // The steps follow their dependencies: the parameters are registered before the kernel
  // construction reads them, the shared structures need the kernel and its detection results, and
  // the Dag needs the root solution found among them.
  explicit Task(DarpModel& model) : presolved(model.w.model) {
    parameters.registerParameters();
    built = constructKernel(presolved.graph(), parameters);
    buildSharedStructures(shared, *built.kernel, parameters, *built.rulesParameters, built.detection);
    dag = std::make_unique<Dag>(*built.kernel, shared.rootSolution.get(), DagSettings{});
    structures = std::make_unique<MoveStructures>(*dag, random, shared);
    heuristic = std::make_unique<Heuristic>(*dag, random, *shared.rootSolution);
  }
  // Needs a model for which buildSharedStructures made a routing structure.
  const DarpData& data() const { return shared.routingStructure->darpData(); }

  // Members are destroyed in reverse order, so the heuristic, the move structures and the Dag go
  // before the shared structures and the kernel they were built on. Keep this order when adding
  // one.
  PresolvedModel presolved;
  BParameters parameters{nullptr};
  KernelConstruction built;
  LsSharedStructures shared;
  RandomGenerator random{11};
  std::unique_ptr<Dag> dag;
  std::unique_ptr<MoveStructures> structures;
  std::unique_ptr<Heuristic> heuristic;
};

// Looks for the name as a substring, because a sequence's name starts with a count, as in
// "7-DarpSequence".
std::vector<std::string> darpSequences(const Pool& pool) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool.at(i).kind() == ModifierKind::Sequence && pool.at(i).name().find("DarpSequence") != std::string::npos) {
      out.push_back(pool.at(i).name());
    }
  }
  return out;
}

// Any one of the four switches is enough for the sequence, and several of them still give one, not
// one each. Its name is the same in every case that adds it, so a single switch does not change
// the number of attempts.
TEST(DarpSequenceTest, TheDialARideSwitchesAddExactlyOneSequence) {
  const char* const switches[] = {"moveListDarpRelocateEnabled", "moveListDarpExchangeEnabled",
                                  "moveListDarp2OptStarEnabled", "moveListDarpR4OptEnabled"};
  struct Case {
    int enabled;  // -1 all, -2 none, else only that switch
    std::size_t sequences;
  };
  for (const Case& c : {Case{-1, 1}, Case{-2, 0}, Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 1}}) {
    // Model and task are built anew for each case, so no switch or pool content carries over.
    DarpModel model(true);
    Task task(model);
    // Without detected dial-a-ride data the case that expects no sequence would pass for the wrong
    // reason.
    ASSERT_FALSE(task.data().empty());
    // All four switches are set explicitly, whatever their defaults. With enabled = 2 only
    // moveListDarp2OptStarEnabled is on; with -2 neither condition holds for s from 0 to 3, so all
    // are off.
    for (int s = 0; s < 4; ++s) task.parameters.setBool(switches[s], c.enabled == -1 || c.enabled == s);
    Pool pool;
    MoveFactory{task.parameters, pool, *task.dag, task.random, *task.structures, task.heuristic.get()}
        .addListSequences(pool);
    const std::vector<std::string> found = darpSequences(pool);
    // Ends the test on a wrong count, so found[0] below exists when it is read.
    ASSERT_EQ(found.size(), c.sequences) << "case " << c.enabled;
    if (c.sequences == 1) {
      // Both stages hold their own dial-a-ride moves: 5 + 2 attempts.
      EXPECT_EQ(found[0], "7-DarpSequence");
    }
  }
}

}  // namespace darp_sequence_test
}  // namespace vorlan
