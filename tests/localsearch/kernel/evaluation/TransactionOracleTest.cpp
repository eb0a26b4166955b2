// Transactions against evaluation from scratch, on random models: random
// blocks of moves run in nested transactions that close by committing into
// their parent or by rolling back into the context. After a rollback the
// context equals, bit for bit, its state when the block was pushed; after
// every step it equals a context initialised from scratch on the same
// decisions, and the current layer's snapshot holds the committed objective
// values and summary. Published into a root solution, the assignment loads
// into a new context and reproduces the same state.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

#include "localsearch/kernel/OracleFixture.h"

namespace vorlan {
namespace transaction_oracle_test {

using testing_oracle::decisionsOf;
using testing_oracle::randomValue;
using testing_oracle::RandomModel;
using testing_oracle::Reference;
using testing_oracle::sameBits;
using testing_oracle::show;
using testing_oracle::State;
using testing_oracle::stateOf;
using testing_oracle::summaryDifference;

// Empty when the two states agree bit for bit, else the first difference.
std::string stateDifference(const State& a, const State& b) {
  for (std::size_t n = 0; n < a.values.size(); ++n) {
    if (!sameBits(a.values[n], b.values[n]) || !sameBits(a.tValues[n], b.tValues[n])) {
      return "n" + std::to_string(n) + ": " + show(a.values[n]) + "/" + show(a.tValues[n]) + " vs " +
             show(b.values[n]) + "/" + show(b.tValues[n]);
    }
    if (a.blocks[n] != b.blocks[n]) return "block of n" + std::to_string(n);
  }
  const std::string committed = summaryDifference(a.committed, b.committed);
  if (!committed.empty()) return "committed summary " + committed;
  const std::string tentative = summaryDifference(a.tentative, b.tentative);
  return tentative.empty() ? "" : "tentative summary " + tentative;
}

// The committed state of `dag` against a context built from scratch on its
// decisions, and the current layer's snapshot against the committed state.
std::string differenceFromScratch(const Dag& dag, Reference& reference) {
  const Dag& full = reference.rebuild(decisionsOf(dag, false));
  const std::string diff = stateDifference(stateOf(dag), stateOf(full));
  if (!diff.empty()) return diff;
  const StateSnapshot& saved = dag.currentSolution()->snapshot();
  for (std::size_t i = 0; i < dag.kernel().objectives.size(); ++i) {
    if (!sameBits(saved.objectiveValues[i], dag.value(dag.kernel().objectives[i]))) {
      return "saved objective " + std::to_string(i);
    }
  }
  const std::string summary = summaryDifference(saved.summary, dag.commitEngine().committedSummary());
  return summary.empty() ? "" : "saved summary " + summary;
}

void push(Dag& dag, Transaction& t) {
  t.saveObjectiveValues();
  t.setParent(dag.currentSolution());
  dag.setCurrentSolution(&t);
}

TEST(TransactionOracleTest, NestedBlocksAgreeWithEvaluationFromScratch) {
  std::mt19937 rng(1812);
  int rollbacks = 0;
  for (int round = 0; round < 80; ++round) {
    RandomModel model(rng);
    const KernelDag kernel = model.kernel();
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    RootSolution root(kernel);
    for (std::uint32_t p = 0; p < decisions.count(); ++p) {
      root.decisionChanged(p, 0.0, randomValue(rng, kernel, decisions.at(p)));
    }
    Dag dag(kernel, &root, DagSettings{});
    Reference reference(kernel);
    std::ostringstream moves;
    const auto context = [&] { return "\nmodel:\n" + model.describe() + "moves:\n" + moves.str(); };

    // The base transaction holds the root's values as old values: rolling it
    // back installs them.
    dag.baseTransaction()->rollbackChanges();
    for (std::uint32_t p = 0; p < decisions.count(); ++p) {
      ASSERT_TRUE(sameBits(dag.value(decisions.at(p)), root.decisionValue(p))) << "position " << p << context();
    }
    ASSERT_EQ(differenceFromScratch(dag, reference), "") << "after installing the root" << context();

    std::vector<std::unique_ptr<Transaction>> pool;
    for (int i = 0; i < 4; ++i) pool.push_back(std::make_unique<Transaction>(dag));
    std::vector<Transaction*> open = {dag.baseTransaction()};
    std::vector<State> saved = {stateOf(dag)};
    for (int step = 0; step < 50; ++step) {
      const std::uint32_t op = rng() % 10;
      if (op < 5) {
        const int nbChanges = 1 + static_cast<int>(rng() % 3);
        moves << "  move:";
        for (int c = 0; c < nbChanges; ++c) {
          const NodeIndex d = decisions.at(static_cast<std::uint32_t>(rng() % decisions.count()));
          const double x = randomValue(rng, kernel, d);
          dag.setScalarValue(d, x);
          moves << " n" << d << "=" << show(x);
        }
        const bool keep = rng() % 2 == 0;
        moves << (keep ? " commit\n" : " rollback\n");
        if (keep) {
          dag.commit();
        } else {
          dag.rollback();
        }
      } else if (op < 7) {
        if (open.size() > pool.size()) continue;
        moves << "  push\n";
        push(dag, *pool[open.size() - 1]);
        open.push_back(pool[open.size() - 1].get());
        saved.push_back(stateOf(dag));
      } else {
        if (open.size() == 1) continue;
        const bool keep = rng() % 2 == 0;
        moves << (keep ? "  close: commit changes\n" : "  close: roll back changes\n");
        if (keep) {
          open.back()->commitChanges();
        } else {
          open.back()->rollbackChanges();
          ASSERT_EQ(stateDifference(stateOf(dag), saved.back()), "") << "after rolling back a block" << context();
          ++rollbacks;
        }
        ASSERT_EQ(dag.popTransaction(), open[open.size() - 2]) << context();
        open.pop_back();
        saved.pop_back();
      }
      ASSERT_EQ(differenceFromScratch(dag, reference), "") << context();
      ASSERT_NO_THROW(dag.commitEngine().checkViolationState(dag)) << context();
    }

    // Publish: close every block into its parent, then the base transaction
    // into the root; a new context over the root reproduces the state.
    while (open.size() > 1) {
      open.back()->commitChanges();
      dag.popTransaction();
      open.pop_back();
    }
    dag.baseTransaction()->commitChanges();
    for (std::uint32_t p = 0; p < decisions.count(); ++p) {
      ASSERT_TRUE(sameBits(root.decisionValue(p), dag.value(decisions.at(p))) ||
                  (!root.isFloatDecision(p) && root.decisionValue(p) == dag.value(decisions.at(p))))
          << "published position " << p << context();
    }
    Dag copy(kernel, &root, DagSettings{});
    copy.baseTransaction()->rollbackChanges();
    for (std::uint32_t p = 0; p < decisions.count(); ++p) {
      const NodeIndex n = decisions.at(p);
      ASSERT_TRUE(root.isFloatDecision(p) ? sameBits(copy.value(n), dag.value(n)) : copy.value(n) == dag.value(n))
          << "reloaded n" << n << context();
    }
    ASSERT_EQ(summaryDifference(copy.commitEngine().committedSummary(), dag.commitEngine().committedSummary()), "")
        << context();

    // Stacked incremental layers over the root load into the context by
    // their changes since the common ancestor.
    IncrementalSolution child(root);
    IncrementalSolution grandChild(child);
    for (IncrementalSolution* layer : {&child, &grandChild}) {
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t p = static_cast<std::uint32_t>(rng() % decisions.count());
        layer->decisionChanged(p, 0.0, randomValue(rng, kernel, decisions.at(p)));
      }
    }
    LoadableSolution* const loadOrder[] = {&grandChild, &child, &root};
    for (LoadableSolution* layer : loadOrder) {
      dag.loadSolution(*layer);
      for (std::uint32_t p = 0; p < decisions.count(); ++p) {
        const NodeIndex n = decisions.at(p);
        ASSERT_TRUE(root.isFloatDecision(p) ? sameBits(dag.value(n), layer->decisionValue(p))
                                            : dag.value(n) == layer->decisionValue(p))
            << "loaded n" << n << context();
      }
      ASSERT_EQ(differenceFromScratch(dag, reference), "") << "after loading a layer" << context();
    }
  }
  EXPECT_GT(rollbacks, 200);
}

}  // namespace
}  // namespace vorlan
