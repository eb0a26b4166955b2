// Random edit sequences on the list decisions and an integer decision of a
// context, inside nested transactions, against plain reference values: after every commit,
// rollback and transaction close the context's committed lists equal the
// reference; a solution saved from the context (the base transaction
// committed into the root) holds them, a copy of it loaded into another
// context gives equal lists, and an incremental layer loaded into the
// context installs its own lists. A failure prints the seed and the edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/solution/ListSolution.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/kernel/evaluation/Transaction.h"

#include "localsearch/kernel/solution/CollectionLayerFixture.h"

namespace vorlan {
namespace list_solution_oracle_test {

using testing_collection_layers::committedList;
using testing_collection_layers::ListShape;
using testing_collection_layers::listText;
using testing_collection_layers::makeListKernel;
using testing_collection_layers::push;
using testing_collection_layers::sameList;

// Marks an undefined position, a hole, in the reference lists.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Lists = std::vector<std::vector<double>>;

NodeIndex listNode(std::size_t i) { return static_cast<NodeIndex>(2 + i); }

// The reference edits, as the context applies them.
void referenceSet(std::vector<double>& list, std::uint32_t p, double x) {
  // Keeps the values of a list distinct. Setting position 0 of [4, 7, 2] to 2 gives [2, 7, NaN],
  // while setting position 2 to 2 changes nothing. Holes never match, because NaN equals no x.
  // Position p must be inside the list.
  for (std::size_t q = 0; q < list.size(); ++q) {
    if (list[q] == x) {
      if (q == p) return;
      list[q] = kNaN;  // x moves and leaves a hole
    }
  }
  list[p] = x;
}

// Shrinking drops the tail and growing appends holes: [4, 7] resized to 3 becomes [4, 7, NaN].
void referenceResize(std::vector<double>& list, std::uint32_t length) { list.resize(length, kNaN); }

bool hasHole(const std::vector<double>& list) {
  for (double x : list) {
    if (std::isnan(x)) return true;
  }
  return false;
}

// A random list of distinct values of [0, n).
std::vector<double> randomList(RandomGenerator& rng, std::uint32_t n) {
  std::vector<double> values;
  for (std::uint32_t v = 0; v < n; ++v) values.push_back(v);
  // Shuffles from the back, each position swapping with one at or before it, so the values stay
  // distinct. The cut that follows leaves any length from 0 to n.
  for (std::uint32_t i = n; i > 1; --i) std::swap(values[i - 1], values[rng.below(i)]);
  values.resize(rng.below(n + 1));
  return values;
}

struct Instance {
  std::vector<ListShape> shapes;
  Lists initial;
};

Instance randomInstance(RandomGenerator& rng, std::ostream& log) {
  Instance out;
  const std::uint32_t count = 1 + rng.below(3);
  for (std::uint32_t i = 0; i < count; ++i) {
    ListShape shape{1 + rng.below(80)};
    for (std::uint32_t v = 0; v < shape.domainSize; ++v) {
      const std::uint32_t draw = rng.below(10);
      if (draw == 0) shape.needed.push_back(v);
      // One draw decides both tests, so a value is never needed and forbidden at once. A draw of 2
      // forbids the value only once the list has a needed one. The initial lists are drawn without
      // regard to either set.
      if (draw == 1 || (draw == 2 && !shape.needed.empty())) shape.forbidden.push_back(v);
    }
    out.shapes.push_back(shape);
    out.initial.push_back(randomList(rng, shape.domainSize));
    log << "list " << i << ": domain " << shape.domainSize << ", needed " << shape.needed.size() << ", forbidden "
        << shape.forbidden.size() << ", initial " << listText(out.initial.back()) << "\n";
  }
  return out;
}

void assign(LoadableSolution& layer, const Lists& lists) {
  for (std::size_t i = 0; i < lists.size(); ++i) {
    LoadableListSolution& list = *layer.nodeSolution(listNode(i))->asLoadableList();
    // The length goes first, so that every position written next exists in the layer's list.
    list.lengthChanged(list.length(), static_cast<std::uint32_t>(lists[i].size()));
    for (std::uint32_t p = 0; p < lists[i].size(); ++p) list.elementChanged(p, list.elementAt(p), lists[i][p]);
  }
}

Lists layerLists(const LoadableSolution& layer, std::size_t count) {
  Lists out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(layer.nodeSolution(listNode(i))->asLoadableList()->elements());
  return out;
}

Lists dagLists(const Dag& dag, std::size_t count) {
  Lists out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(committedList(dag, listNode(i)));
  return out;
}

// Empty when equal; else what differs.
std::string compare(const Lists& seen, const Lists& expected, const char* what) {
  // Runs over the expected lists, so seen must hold at least as many.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!sameList(seen[i], expected[i])) {
      return std::string(what) + ": list " + std::to_string(i) + " is " + listText(seen[i]) + ", expected " +
             listText(expected[i]);
    }
  }
  return {};
}

// The lists of a context without holes are correctly committed.
std::string checkCommitted(Dag& dag, const Lists& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A list with a hole is skipped here, but compare still checks its contents.
    if (!hasHole(expected[i]) && !dag.handler(listNode(i)).isCorrectlyCommitted(dag, listNode(i))) {
      return "list " + std::to_string(i) + " is not correctly committed";
    }
  }
  return {};
}

// Drives one context and its reference side by side. The members committed_ and scalar_ hold what
// the context must have committed at the end of each step, and stack_ holds the open transactions
// with the reference from before each. All random choices come from rng_, so a seed fixes the
// whole run.
class OracleRun {
public:
  OracleRun(std::uint64_t seed, std::ostringstream& log) : rng_(seed), log_(log) {
    Instance instance = randomInstance(rng_, log_);
    shapes_ = instance.shapes;
    kernel_ = std::make_unique<KernelDag>(makeListKernel(shapes_));
    root_ = std::make_unique<RootSolution>(*kernel_);
    // The root needs its lists before the context is built over it: rolling back the base
    // transaction is what installs them in the context.
    assign(*root_, instance.initial);
    dag_ = std::make_unique<Dag>(*kernel_, root_.get(), DagSettings{});
    dag_->baseTransaction()->rollbackChanges();
    committed_ = instance.initial;
  }

  // One random step; returns what went wrong, empty when nothing.
  std::string step() {
    // Of 20 draws, 12 edit, 2 push, 3 pop, 2 save and 1 loads. Pops outnumber pushes, so the stack
    // empties often enough for save and load, which do nothing while a transaction is open.
    const std::uint32_t draw = rng_.below(20);
    if (draw < 12) return move();
    if (draw < 14) return pushTransaction();
    if (draw < 17) return popTransaction();
    if (draw < 19) return save();
    return loadIncremental();
  }

  std::string check(const char* when) {
    // The first difference found is the one reported; later checks run only while there is no
    // error.
    std::string error = compare(dagLists(*dag_, shapes_.size()), committed_, when);
    if (error.empty()) error = checkCommitted(*dag_, committed_);
    if (error.empty()) error = compareScalar(dag_->value(kScalar), when);
    return error;
  }

private:
  // A transaction and the reference as it stood when it was pushed, put back if it is rolled back.
  struct Pushed {
    std::unique_ptr<Transaction> transaction;
    Lists before;
    double scalarBefore;
  };

  // The integer decision changes with the lists; decision position 0.
  static constexpr NodeIndex kScalar = 0;

  std::string compareScalar(double seen, const char* what) const {
    // Exact comparison is enough, as the integer only takes the values 0 to 3.
    if (seen == scalar_) return {};
    return std::string(what) + ": the integer is " + std::to_string(seen) + ", expected " + std::to_string(scalar_);
  }

  std::string move() {
    // Edits go to the context and to this copy alike; committed_ takes the copy over only if the
    // move commits.
    Lists tentative = committed_;
    double scalar = scalar_;
    if (rng_.below(3) == 0) {
      scalar = rng_.below(4);
      log_ << "integer = " << scalar << "; ";
      dag_->setScalarValue(kScalar, scalar);
    }
    const std::uint32_t edits = 1 + rng_.below(4);
    for (std::uint32_t e = 0; e < edits; ++e) {
      const std::uint32_t i = rng_.below(static_cast<std::uint32_t>(shapes_.size()));
      const NodeIndex node = listNode(i);
      const std::uint32_t n = shapes_[i].domainSize;
      std::vector<double>& list = tentative[i];
      const auto length = static_cast<std::uint32_t>(list.size());
      // An empty list can only be resized. Otherwise 0 resizes, 1 and 2 set an element, and 3
      // swaps, or sets when the list has a single element.
      const std::uint32_t kind = length == 0 ? 0 : rng_.below(4);
      if (kind == 0) {
        // The target may lie up to 3 above the length but never above the domain size: with n = 6
        // and length 5 it is 0 to 6. The call is thus expected to grow lists too.
        const std::uint32_t target = rng_.below(std::min(n, length + 3) + 1);
        log_ << "resize " << i << " to " << target << "; ";
        dag_->truncateList(node, target);
        referenceResize(list, target);
      } else if (kind == 3 && length > 1) {
        const std::uint32_t a = rng_.below(length);
        const std::uint32_t b = rng_.below(length);
        log_ << "swap " << i << " " << a << " " << b << "; ";
        dag_->swapListElements(node, a, b);
        std::swap(list[a], list[b]);
      } else {
        const std::uint32_t p = rng_.below(length);
        // The value may already be elsewhere in the list; it then moves and leaves a hole.
        const double x = rng_.below(n);
        log_ << "set " << i << " [" << p << "] = " << x << "; ";
        dag_->setListElement(node, p, x);
        referenceSet(list, p, x);
      }
    }
    if (rng_.below(2) == 0) fillHoles(tentative);
    if (rng_.below(3) == 0) {
      log_ << "rollback\n";
      // The reference is left alone, so the check demands the state from before this move.
      dag_->rollback();
      return check("after a rollback");
    }
    log_ << "commit\n";
    dag_->commit();
    committed_ = tentative;
    scalar_ = scalar;
    return check("after a commit");
  }

  // Sets every undefined position of the tentative lists to a value not in
  // its list, while there is one: most commits then leave no hole.
  void fillHoles(Lists& tentative) {
    for (std::size_t i = 0; i < tentative.size(); ++i) {
      std::vector<double>& list = tentative[i];
      for (std::uint32_t p = 0; p < list.size(); ++p) {
        if (!std::isnan(list[p])) continue;
        std::vector<double> absent;
        // Gathered again for every hole, since the previous fill used up a value. With domain 4
        // and [2, NaN, 0] the choices are 1 and 3. Lists never exceed their domain and hold
        // distinct values, so a hole means that some value is absent.
        for (std::uint32_t v = 0; v < shapes_[i].domainSize; ++v) {
          if (std::find(list.begin(), list.end(), static_cast<double>(v)) == list.end()) absent.push_back(v);
        }
        if (absent.empty()) return;
        const double x = absent[rng_.below(static_cast<std::uint32_t>(absent.size()))];
        log_ << "set " << i << " [" << p << "] = " << x << "; ";
        dag_->setListElement(listNode(i), p, x);
        // A plain write is enough: x is absent from the list, so no other position has to become a
        // hole.
        list[p] = x;
      }
    }
  }

  std::string pushTransaction() {
    if (stack_.size() >= 3) return {};
    log_ << "push\n";
    // The context keeps a pointer to the pushed transaction. Holding it through a unique_ptr keeps
    // its address fixed when stack_ grows.
    stack_.push_back({std::make_unique<Transaction>(*dag_), committed_, scalar_});
    push(*dag_, *stack_.back().transaction);
    return {};
  }

  std::string popTransaction() {
    if (stack_.empty()) return {};
    Transaction& t = *stack_.back().transaction;
    // Committing leaves the context's values as they are, so the reference stays. Rolling back
    // returns both to the state at the push, undoing also what inner transactions committed into
    // this one.
    if (rng_.below(2) == 0) {
      log_ << "pop with commitChanges\n";
      t.commitChanges();
    } else {
      log_ << "pop with rollbackChanges\n";
      t.rollbackChanges();
      committed_ = stack_.back().before;
      scalar_ = stack_.back().scalarBefore;
    }
    dag_->popTransaction();
    // Read before pop_back, which destroys the transaction that t refers to.
    if (!t.collectionChanges().empty()) return "a closed transaction still marks collections";
    stack_.pop_back();
    return check("after a transaction closed");
  }

  // Saves the context into the root, copies the root into another root
  // and loads that into a new context.
  std::string save() {
    // Changes made under an open transaction reach the base transaction only when it commits, so
    // the root could not yet match the reference.
    if (!stack_.empty()) return {};
    log_ << "save and load into another context\n";
    dag_->baseTransaction()->commitChanges();
    std::string error = compare(layerLists(*root_, shapes_.size()), committed_, "the saved root");
    if (error.empty()) error = compareScalar(root_->decisionValue(0), "the saved root");
    if (!error.empty()) return error;
    RootSolution copy(*kernel_);
    SolutionLoader loader(*kernel_);
    // The differences must be collected before apply, and for the same pair of layers.
    loader.collectDifferences(*root_, copy);
    loader.apply(*root_, copy);
    error = compare(layerLists(copy, shapes_.size()), committed_, "the copied root");
    if (!error.empty()) return error;
    Dag other(*kernel_, &copy, DagSettings{});
    // Installs the lists of the copy; until then the new context holds its defaults.
    other.baseTransaction()->rollbackChanges();
    error = compare(dagLists(other, shapes_.size()), committed_, "the other context");
    if (error.empty()) error = checkCommitted(other, committed_);
    if (error.empty()) error = compareScalar(other.value(kScalar), "the other context");
    return error;
  }

  // An incremental layer over the root with some lists replaced, loaded
  // into the context.
  std::string loadIncremental() {
    if (!stack_.empty()) return {};
    log_ << "load an incremental layer: ";
    // Brings the root up to date first, as the layer starts from the root's contents and the lists
    // not replaced below must equal committed_.
    dag_->baseTransaction()->commitChanges();
    IncrementalSolution layer(*root_);
    Lists wanted = committed_;
    for (std::size_t i = 0; i < shapes_.size(); ++i) {
      if (rng_.below(2) == 0) continue;
      wanted[i] = randomList(rng_, shapes_[i].domainSize);
      log_ << i << " = " << listText(wanted[i]) << " ";
    }
    if (rng_.below(2) == 0) {
      // Sets the reference directly, since this step has no rollback path.
      scalar_ = rng_.below(4);
      log_ << "integer = " << scalar_;
      layer.setDecisionValue(0, scalar_);
    }
    log_ << "\n";
    assign(layer, wanted);
    dag_->loadSolution(layer);
    committed_ = wanted;
    return check("after loading an incremental layer");
  }

  RandomGenerator rng_;
  std::ostringstream& log_;
  std::vector<ListShape> shapes_;
  // The order of these members matters: they are destroyed in reverse, so the transactions go
  // before the context they were built on, the context before its root, and the root before the
  // kernel.
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<RootSolution> root_;
  std::unique_ptr<Dag> dag_;
  Lists committed_;
  double scalar_ = 0;
  std::vector<Pushed> stack_;
};

TEST(ListSolutionOracleTest, SavedAndLoadedListsEqualTheReference) {
  for (std::uint64_t seed = 1; seed <= 120; ++seed) {
    std::ostringstream log;
    OracleRun run(seed, log);
    std::string error = run.check("after set-up");
    // Stops at the first error, so the log ends with the edits that led to it.
    for (int step = 0; step < 150 && error.empty(); ++step) error = run.step();
    ASSERT_TRUE(error.empty()) << "seed " << seed << ": " << error << "\n" << log.str();
  }
}

}  // namespace list_solution_oracle_test
}  // namespace vorlan
