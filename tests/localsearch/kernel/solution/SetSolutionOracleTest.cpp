// Random edit sequences on the set decisions of a context, inside nested
// transactions, against plain reference sets: after every commit, rollback
// and transaction close the context's committed sets equal the reference;
// a solution saved from the context (the base transaction committed into
// the root) holds them, a copy of it loaded into another context gives
// equal sets, and an incremental layer loaded into the context installs its
// own sets. A failure prints the seed and the edits.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/kernel/evaluation/Transaction.h"

#include "localsearch/kernel/solution/CollectionLayerFixture.h"

namespace vorlan {
namespace set_solution_oracle_test {

using testing_collection_layers::committedSet;
using testing_collection_layers::makeSetKernel;
using testing_collection_layers::Members;
using testing_collection_layers::push;
using testing_collection_layers::setText;
using testing_collection_layers::storedSet;
using testing_collection_layers::storeSet;

using Sets = std::vector<std::vector<bool>>;  // membership by value, one per set

// Set i of the reference is node 2 + i of the kernel, so with three sets the nodes are 2, 3 and 4.
NodeIndex setNode(std::size_t i) { return static_cast<NodeIndex>(2 + i); }

// Lists the members ascending, the form in which compare() checks sets: {false, true, true} gives
// {1, 2}.
Members membersOf(const std::vector<bool>& set) {
  Members out;
  for (std::uint32_t v = 0; v < set.size(); ++v) {
    if (set[v]) out.push_back(v);
  }
  return out;
}

// Keeps a context and the reference committed_ in step. Methods that can fail return an error
// text, and an empty one means that nothing differed. The random choices come from rng_ alone, so
// adding, removing or reordering a draw changes what every seed tests.
class OracleRun {
public:
  OracleRun(std::uint64_t seed, std::ostringstream& log) : rng_(seed), log_(log) {
    const std::uint32_t count = 1 + rng_.below(3);
    // Small domains have 0 to 39 values, so an empty domain can occur; large ones have 200 to 999.
    for (std::uint32_t i = 0; i < count; ++i) {
      // Now and then a large domain, where assignments take the sparse path.
      domains_.push_back(rng_.below(5) == 0 ? 200 + rng_.below(800) : rng_.below(40));
    }
    log_ << "domains";
    for (std::uint32_t n : domains_) log_ << " " << n;
    log_ << "\n";
    kernel_ = std::make_unique<KernelDag>(makeSetKernel(domains_));
    root_ = std::make_unique<RootSolution>(*kernel_);
    committed_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      committed_[i] = randomSet(domains_[i]);
      storeSet(*root_, setNode(i), membersOf(committed_[i]));
      log_ << "root " << i << " = " << setText(membersOf(committed_[i])) << "\n";
    }
    // The root has to be filled before this: the new context starts with empty sets, its base
    // transaction records the root's members, and the rollback installs them.
    dag_ = std::make_unique<Dag>(*kernel_, root_.get(), DagSettings{});
    dag_->baseTransaction()->rollbackChanges();
  }

  // Six steps in ten are moves. A step whose precondition fails, such as a pop with nothing
  // pushed, returns an empty text and still counts as a step.
  std::string step() {
    const std::uint32_t kind = rng_.below(10);
    if (kind == 0) return pushTransaction();
    if (kind == 1) return popTransaction();
    if (kind == 2) return save();
    if (kind == 3) return loadIncremental();
    return move();
  }

  std::string check(const char* when) {
    std::string error = compare(dagSets(*dag_), committed_, when);
    for (std::size_t i = 0; error.empty() && i < domains_.size(); ++i) {
      if (!dag_->handler(setNode(i)).isCorrectlyCommitted(*dag_, setNode(i))) {
        error = std::string("set ") + std::to_string(i) + " is not correctly committed " + when;
      }
    }
    return error;
  }

private:
  // The transaction is held by pointer so that its address stays the same when stack_ grows while
  // the context uses it. The sets in before are what a rollbackChanges() has to bring back.
  struct Pushed {
    std::unique_ptr<Transaction> transaction;
    Sets before;
  };

  // A value is in the set with a chance of one in density + 1, so from one half at density 1 down
  // to one fifth at density 4.
  std::vector<bool> randomSet(std::uint32_t n) {
    std::vector<bool> set(n, false);
    const std::uint32_t density = 1 + rng_.below(4);
    for (std::uint32_t v = 0; v < n; ++v) set[v] = rng_.below(density + 1) == 0;
    return set;
  }

  std::vector<Members> dagSets(const Dag& dag) const {
    std::vector<Members> out;
    for (std::size_t i = 0; i < domains_.size(); ++i) out.push_back(committedSet(dag, setNode(i)));
    return out;
  }

  std::vector<Members> layerSets(LoadableSolution& layer) const {
    std::vector<Members> out;
    for (std::size_t i = 0; i < domains_.size(); ++i) out.push_back(storedSet(layer, setNode(i)));
    return out;
  }

  static std::string compare(const std::vector<Members>& got, const Sets& expected, const char* where) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (got[i] != membersOf(expected[i])) {
        return std::string("set ") + std::to_string(i) + " of " + where + " is " + setText(got[i]) + ", expected " +
               setText(membersOf(expected[i]));
      }
    }
    return {};
  }

  // Edits go to a copy of the reference, which replaces committed_ on a commit and is dropped on a
  // rollback. Edits may cancel out: flipping 3 twice leaves it as it was, while flip 3, clear,
  // flip 3 ends with 3 in the set.
  std::string move() {
    Sets tentative = committed_;
    const std::uint32_t edits = 1 + rng_.below(6);
    for (std::uint32_t e = 0; e < edits; ++e) {
      const std::size_t i = rng_.below(static_cast<std::uint32_t>(domains_.size()));
      const NodeIndex node = setNode(i);
      std::vector<bool>& set = tentative[i];
      // The test for an empty domain comes first because there is no value to draw from it; such a
      // set can just be cleared.
      if (domains_[i] == 0 || rng_.below(12) == 0) {
        log_ << "clear " << i << "; ";
        dag_->clearSet(node);
        set.assign(set.size(), false);
        continue;
      }
      const std::uint32_t v = rng_.below(domains_[i]);
      log_ << "flip " << i << " " << v << "; ";
      dag_->flipSetElement(node, v);
      set[v] = !set[v];
    }
    if (rng_.below(3) == 0) {
      log_ << "rollback\n";
      // Undoes the edits since the last commit; commits already recorded by open transactions
      // stay.
      dag_->rollback();
      return check("after a rollback");
    }
    log_ << "commit\n";
    dag_->commit();
    committed_ = tentative;
    return check("after a commit");
  }

  std::string pushTransaction() {
    // At most three transactions are nested. Pushing changes no set, so there is nothing to check
    // here.
    if (stack_.size() >= 3) return {};
    log_ << "push\n";
    stack_.push_back({std::make_unique<Transaction>(*dag_), committed_});
    push(*dag_, *stack_.back().transaction);
    return {};
  }

  std::string popTransaction() {
    if (stack_.empty()) return {};
    Transaction& t = *stack_.back().transaction;
    if (rng_.below(2) == 0) {
      log_ << "pop with commitChanges\n";
      // The sets stay as they are and the record moves to the enclosing transaction, so committed_
      // is kept. If that outer one is rolled back later, its own before undoes these changes too.
      t.commitChanges();
    } else {
      log_ << "pop with rollbackChanges\n";
      t.rollbackChanges();
      committed_ = stack_.back().before;
    }
    dag_->popTransaction();
    // t lives in stack_, so this has to be read before the pop_back() below destroys it.
    if (!t.collectionChanges().empty()) return "a closed transaction still marks collections";
    stack_.pop_back();
    return check("after a transaction closed");
  }

  // Saves the context into the root, copies the root into another root
  // and loads that into a new context.
  std::string save() {
    // Changes made in an open transaction are not yet in the base transaction, so the root would
    // lack them and differ from committed_.
    if (!stack_.empty()) return {};
    log_ << "save and load into another context\n";
    dag_->baseTransaction()->commitChanges();
    std::string error = compare(layerSets(*root_), committed_, "the saved root");
    if (!error.empty()) return error;
    RootSolution copy(*kernel_);
    SolutionLoader loader(*kernel_);
    // The two roots have no common ancestor, so every collection is collected and copied.
    loader.collectDifferences(*root_, copy);
    loader.apply(*root_, copy);
    error = compare(layerSets(copy), committed_, "the copied root");
    if (!error.empty()) return error;
    Dag other(*kernel_, &copy, DagSettings{});
    other.baseTransaction()->rollbackChanges();
    error = compare(dagSets(other), committed_, "the other context");
    for (std::size_t i = 0; error.empty() && i < domains_.size(); ++i) {
      if (!other.handler(setNode(i)).isCorrectlyCommitted(other, setNode(i))) error = "the other context is not clean";
    }
    return error;
  }

  // An incremental layer over the root with some sets replaced, loaded
  // into the context.
  std::string loadIncremental() {
    if (!stack_.empty()) return {};
    log_ << "load an incremental layer: ";
    // The layer starts as a copy of the root, so the root must be current first; otherwise the
    // sets not replaced below would hold old members.
    dag_->baseTransaction()->commitChanges();
    IncrementalSolution layer(*root_);
    Sets wanted = committed_;
    for (std::size_t i = 0; i < domains_.size(); ++i) {
      if (rng_.below(2) == 0) continue;
      wanted[i] = randomSet(domains_[i]);
      log_ << i << " = " << setText(membersOf(wanted[i])) << " ";
      storeSet(layer, setNode(i), membersOf(wanted[i]));
    }
    log_ << "\n";
    dag_->loadSolution(layer);
    // The layer ends with this method, but its sets are now the reference, and the next save()
    // expects them in the root.
    committed_ = wanted;
    return check("after loading an incremental layer");
  }

  RandomGenerator rng_;
  // Owned by the caller, and must outlive the run.
  std::ostringstream& log_;
  std::vector<std::uint32_t> domains_;
  // Members are destroyed in reverse order: transactions still open at the end of a run go before
  // the context, then the root, then the kernel they were built on.
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<RootSolution> root_;
  std::unique_ptr<Dag> dag_;
  Sets committed_;
  std::vector<Pushed> stack_;
};

TEST(SetSolutionOracleTest, SavedAndLoadedSetsEqualTheReference) {
  for (std::uint64_t seed = 1; seed <= 120; ++seed) {
    std::ostringstream log;
    OracleRun run(seed, log);
    std::string error = run.check("after set-up");
    // Stops at the first error, so the last edits in the log are the ones that led to it.
    for (int step = 0; step < 150 && error.empty(); ++step) error = run.step();
    ASSERT_TRUE(error.empty()) << "seed " << seed << ": " << error << "\n" << log.str();
  }
}

}  // namespace set_solution_oracle_test
}  // namespace vorlan
