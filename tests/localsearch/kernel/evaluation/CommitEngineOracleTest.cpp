// Incremental evaluation against evaluation from scratch, on random models
// and random moves: after every evaluation, commit and rollback, the
// values, the violation partition, the violation summary and the objective
// values of the context equal those of a context initialised from scratch
// on the same decisions, bit for bit; after a rollback they equal the state
// before the move. Every other model gives some nodes a propagator that
// takes some of their parents over and marks them itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/kernel/TestPropagator.h"

namespace vorlan {
namespace commit_engine_oracle_test {

using namespace testing_oracle;
using testing_propagator::TestPropagator;

// Gives about a third of the nodes with parents a propagator taking a random
// subset of them; returns their description.
std::string attachPropagators(std::mt19937& rng, KernelDag& kernel) {
  std::ostringstream os;
  kernel.propagators.resize(kernel.nbNodes);
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    if (kernel.nbParents(n) == 0 || rng() % 3 != 0) continue;
    std::vector<bool> taken(kernel.nbParents(n));
    os << "  propagator n" << n << " takes";
    for (std::uint32_t k = 0; k < taken.size(); ++k) {
      taken[k] = rng() % 2 == 0;
      if (taken[k]) os << " n" << kernel.parentsOf(n)[k];
    }
    os << "\n";
    auto propagator = std::make_shared<TestPropagator>(kernel, n, std::move(taken));
    propagator->marksTaken = true;
    kernel.propagators[n] = std::move(propagator);
  }
  return os.str();
}

TEST(CommitEngineOracleTest, IncrementalEvaluationEqualsEvaluationFromScratch) {
  std::mt19937 rng(20261217);
  int checkedEvaluations = 0;
  std::size_t propagations = 0;
  for (int round = 0; round < 300; ++round) {
    RandomModel model(rng);
    KernelDag kernel = model.kernel();
    const std::string propagators = round % 2 == 1 ? attachPropagators(rng, kernel) : "";
    Dag dag(kernel, nullptr, DagSettings{});
    Reference reference(kernel);
    const std::uint32_t top = kernel.nbPriorities;
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    std::ostringstream moves;
    const auto context = [&] { return "model:\n" + model.describe() + propagators + "moves:\n" + moves.str(); };

    for (int step = 0; step < 40; ++step) {
      const State before = stateOf(dag);
      const int nbChanges = 1 + static_cast<int>(rng() % 3);
      moves << "  move " << step << ":";
      for (int c = 0; c < nbChanges; ++c) {
        const NodeIndex d = decisions.at(static_cast<std::uint32_t>(rng() % decisions.count()));
        const double x = randomValue(rng, kernel, d);
        dag.setScalarValue(d, x);
        moves << " n" << d << "=" << show(x);
      }
      // One or two evaluations to rising levels, in feasibility mode when the
      // committed state violates nothing, as the search driver asks.
      std::uint32_t level = static_cast<std::uint32_t>(rng() % (top + 1));
      const int nbEvaluations = static_cast<int>(rng() % 3);
      for (int e = 0; e < nbEvaluations && level <= top; ++e) {
        const bool feasibility = dag.commitEngine().nbViolatedConstraints() == 0 && rng() % 2 == 0;
        const bool ok = dag.evaluateUpToLevel({level, feasibility});
        moves << " eval(" << level << (feasibility ? ", feasibility" : "") << ")" << (ok ? "" : "=false");
        if (ok) {
          const Dag& full = reference.rebuild(decisionsOf(dag, true));
          for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
            if (kernel.priority[n] > level) continue;
            ASSERT_TRUE(sameBits(dag.tValue(n), full.value(n)))
                << "tentative value of n" << n << ": " << show(dag.tValue(n)) << " vs " << show(full.value(n))
                << "\n" << context();
          }
          if (!feasibility) {
            const std::string diff = summaryDifference(dag.commitEngine().tentativeSummary(),
                                                       full.commitEngine().committedSummary());
            ASSERT_EQ(diff, "") << "tentative summary\n" << context();
          }
          ++checkedEvaluations;
        }
        level += 1 + static_cast<std::uint32_t>(rng() % 2);
      }
      if (rng() % 2 == 0) {
        moves << " commit\n";
        dag.commit();
        const Dag& full = reference.rebuild(decisionsOf(dag, false));
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
          ASSERT_TRUE(sameBits(dag.value(n), full.value(n)) && sameBits(dag.tValue(n), full.value(n)))
              << "n" << n << ": " << show(dag.value(n)) << "/" << show(dag.tValue(n)) << " vs " << show(full.value(n))
              << "\n" << context();
          ASSERT_EQ(dag.commitEngine().violationPartition().blockOf(n),
                    full.commitEngine().violationPartition().blockOf(n))
              << "block of n" << n << "\n" << context();
        }
        ASSERT_EQ(summaryDifference(dag.commitEngine().committedSummary(), full.commitEngine().committedSummary()), "")
            << "committed summary\n" << context();
        ASSERT_EQ(dag.committedObjectivesText(), full.committedObjectivesText()) << context();
        ASSERT_NO_THROW(dag.commitEngine().checkViolationState(dag)) << context();
      } else {
        moves << " rollback\n";
        dag.rollback();
        const State after = stateOf(dag);
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
          ASSERT_TRUE(sameBits(after.values[n], before.values[n]) && sameBits(after.tValues[n], before.tValues[n]))
              << "n" << n << " after rollback\n" << context();
        }
        ASSERT_EQ(after.blocks, before.blocks) << context();
        ASSERT_EQ(summaryDifference(after.committed, before.committed), "") << context();
        ASSERT_EQ(summaryDifference(after.tentative, before.tentative), "") << context();
      }
      ASSERT_EQ(dag.commitEngine().minDirtyLevel(), top + 1);
      ASSERT_TRUE(dag.commitEngine().modifiedDecisions().empty());
    }
    for (const auto& propagator : kernel.propagators) {
      if (propagator) propagations += static_cast<const TestPropagator&>(*propagator).calls.size();
    }
  }
  EXPECT_GT(checkedEvaluations, 1000);
  EXPECT_GT(propagations, 1000u);
}

}  // namespace
}  // namespace vorlan
