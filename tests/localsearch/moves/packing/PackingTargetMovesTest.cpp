/*
 * Tests the packing target moves (exchange, relocation, swap and cycles) and their place in the
 * factory's move list. A TargetModel is plain data, which TargetContext turns into a kernel, a
 * Dag, hand-filled weight records and the move structures that the moves draw from. The tests read
 * the tentative contents before and after apply, then compare them with what each move promises,
 * and use rollback or commit to settle the state. Fixed scenarios cover refusals and early ends, a
 * randomized oracle covers models with one function per bin, and the last tests compare move names
 * and their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/collections/PackingKernelRows.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/packing/PackingTargetMoves.h"
#include "localsearch/moves/Pool.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace packing_target_moves_test {

using Contents = std::vector<std::vector<std::int64_t>>;
using Names = std::vector<std::string>;

// k bins (set decisions) tied by a partition of their family over the items
// 0 .. n - 1. Every bin has a weight function of its own: fun_sum(bin,
// lambda_b) over a constant array W_b, bounded by the bin's capacity. With
// a covering group, one more lambda over the family gives every item a
// common weight; its table capacities are the covering capacities (the
// kernel leaves those sums unbounded, so they never make the solution
// infeasible).
struct TargetModel {
  std::vector<std::vector<double>> weights;  // by bin, then item
  std::vector<double> capacities;            // by bin
  bool floatWeights = false;
  bool covering = false;
  std::vector<double> coveringWeights;     // by item
  std::vector<double> coveringCapacities;  // by bin
  bool floatCovering = false;
  // Items by bin. An empty list means that construction adds and commits nothing, and a list
  // shorter than the number of bins leaves the remaining bins empty. It must not name more bins
  // than weights has rows.
  Contents start;

  std::uint32_t nbBins() const { return static_cast<std::uint32_t>(weights.size()); }
  // The item count is read from bin 0 alone, so every row of weights must have that same length.
  std::uint32_t nbItems() const { return weights.empty() ? 0 : static_cast<std::uint32_t>(weights[0].size()); }

  std::string describe() const {
    std::ostringstream os;
    // Seventeen significant digits are enough to read a double back exactly, so a failing float
    // instance can be rebuilt from its trace.
    os.precision(17);
    os << nbBins() << " bins, " << nbItems() << (floatWeights ? " float" : " integer") << " items\n";
    for (std::uint32_t b = 0; b < nbBins(); ++b) {
      os << "  bin " << b << " capacity " << capacities[b] << " weights";
      for (double w : weights[b]) os << " " << w;
      os << " start";
      // The start may list fewer bins than the model has; the bins beyond it print with no items.
      if (b < start.size()) {
        for (std::int64_t v : start[b]) os << " " << v;
      }
      os << "\n";
    }
    if (covering) {
      os << "  covering" << (floatCovering ? " float" : " integer") << " weights";
      for (double w : coveringWeights) os << " " << w;
      os << " capacities";
      for (double c : coveringCapacities) os << " " << c;
      os << "\n";
    }
    return os.str();
  }
};

// The kernel model, the search context, the collection record with its
// weight records filled by hand, and the move structures of a task over it
// (tracker, collection move structure, packing structure).
class TargetContext {
public:
  // The order of the steps matters: each object is built from references to earlier ones. The
  // kernel comes before the Dag, the records are filled from the lambdas and sums that buildKernel
  // stored, and the start is committed before the packing structure is built over it. The
  // parameter has been moved from, so the body reads model_ only.
  explicit TargetContext(TargetModel model, std::uint32_t seed = 5) : model_(std::move(model)), rng_(seed) {
    buildKernel();
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    record_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                         std::vector<std::vector<std::uint32_t>>{});
    // Needs both record_ and the node indices left by buildKernel, and runs before any move
    // structure is built over the record.
    fillRecords();
    basic_ = std::make_unique<BasicMoveFixedFields>(*kernel_);
    structures_ = std::make_unique<MoveStructures>(*dag_, *basic_, rng_);
    // The collection move structure dereferences this tracker in the next statement, so the
    // tracker has to exist first.
    structures_->occurrenceTracker = std::make_unique<OccurrenceTracker>(*record_, *dag_);
    structures_->collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        *dag_, *record_, *structures_->occurrenceTracker, &structures_->targeting, rng_);
    if (!model_.start.empty()) {
      // The bin number doubles as the index of the set decision in the Dag, here and in
      // contents().
      for (std::uint32_t b = 0; b < model_.start.size(); ++b) {
        for (std::int64_t v : model_.start[b]) dag_->addSetElement(b, static_cast<double>(v));
      }
      commit();
    }
    // Built last because it dereferences the collection move structure, and so that it is created
    // over a Dag whose start is already committed.
    structures_->collectionPacking =
        std::make_unique<CollectionPackingStructure>(*structures_->collectionMoveStructure, 5);
  }

  const TargetModel& model() const { return model_; }
  Dag& dag() { return *dag_; }
  RandomGenerator& rng() { return rng_; }
  MoveStructures& structures() { return *structures_; }
  CollectionPackingStructure& packing() { return *structures_->collectionPacking; }
  std::uint32_t nbBins() const { return model_.nbBins(); }
  std::uint32_t nbItems() const { return model_.nbItems(); }

  void evaluate() { dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false}); }
  // Evaluates first, so that the committed state includes the values that follow from the pending
  // set changes.
  void commit() {
    evaluate();
    dag_->commit();
  }
  // Reads tentative membership, so a move shows up here before it is committed. Items are scanned
  // in ascending order, so each bin comes out sorted however its items were added, and two results
  // can be compared with ==. A start compared against this must list its items in ascending order
  // too.
  Contents contents() const {
    Contents out(nbBins());
    for (std::uint32_t b = 0; b < nbBins(); ++b) {
      const auto& s = static_cast<const NodeSetVar&>(dag_->handler(b));
      for (std::uint32_t v = 0; v < nbItems(); ++v) {
        if (s.isTentativeMember(v)) out[b].push_back(v);
      }
    }
    return out;
  }
  // The weight of item v in bin b's own function, as its table holds it.
  double weight(std::uint32_t b, std::uint32_t v) const { return tableValue(model_.weights[b][v], model_.floatWeights); }

private:
  // Kernel arrays, weight tables and the oracle's weights all pass through this conversion, so
  // they agree on each value. Float weights stay as they are; integer ones go through
  // packingWeightToInt and come back as a double.
  static double tableValue(double x, bool isFloat) {
    return isFloat ? x : static_cast<double>(packingWeightToInt(x));
  }

  NodeIndex lambda(KernelDagBuilder& b, const std::vector<double>& values, bool isFloat) {
    std::vector<double> w;
    for (double x : values) w.push_back(tableValue(x, isFloat));
    return testing_packing::appendWeightLambda(b, w, isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType);
  }

  // Appends the rows in dependency order, since a row names its operands by the index of a row
  // that already exists: bins and family, lambdas, weight sums, counts, comparisons, then the
  // objective. For bins {0, 1}, {2} and {} the counts are 2, 1 and 0, the comparisons give 1, 1
  // and 0, and the objective is 2, the number of non-empty bins.
  void buildKernel() {
    using testing_kernel::appendKernelRow;
    using testing_kernel::KernelRow;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    KernelDagBuilder b;
    const std::uint32_t n = nbItems();
    const std::uint32_t k = nbBins();
    // The bins are appended before the other rows because the class later addresses the decision
    // of bin b by the index b.
    const testing_packing::PartitionedBins partitioned = testing_packing::appendPartitionedSetBins(b, n, k);
    const std::vector<NodeIndex>& bins = partitioned.bins;
    family_ = partitioned.family;
    for (std::uint32_t i = 0; i < k; ++i) lambdas_.push_back(lambda(b, model_.weights[i], model_.floatWeights));
    if (model_.covering) coveringLambda_ = lambda(b, model_.coveringWeights, model_.floatCovering);
    const std::uint8_t type = model_.floatWeights ? KernelDag::kFloatType : KernelDag::kIntegerType;
    for (std::uint32_t i = 0; i < k; ++i) {
      // The upper bound is the raw capacity from the model, while addTable stores the converted
      // one. For an integer model the capacities should therefore be whole numbers, as they are in
      // smallModel and randomModel.
      sums_.push_back(appendKernelRow(
          b, KernelRow{kind::kFunSum, type, -kInf, model_.capacities[i], {bins[i], lambdas_[i]}, {}, 0, nullptr, true}));
    }
    if (model_.covering) {
      const std::uint8_t coveringType = model_.floatCovering ? KernelDag::kFloatType : KernelDag::kIntegerType;
      for (std::uint32_t i = 0; i < k; ++i) {
        coveringSums_.push_back(appendKernelRow(
            b, KernelRow{kind::kFunSum, coveringType, -kInf, kInf, {bins[i], coveringLambda_}, {}, 0, nullptr, false}));
      }
    }
    std::vector<NodeIndex> counts;
    for (std::uint32_t i = 0; i < k; ++i) {
      counts.push_back(appendKernelRow(b, KernelRow{kind::kCount, KernelDag::kIntegerType, 0, static_cast<double>(n),
                                                    {bins[i]}, {}, 0, nullptr, false}));
    }
    const NodeIndex zero =
        appendKernelRow(b, KernelRow{kind::kConstant, KernelDag::kIntegerType, 0, 0, {}, {}, 0, nullptr, false});
    // The constant zero is also the first operand of the objective sum, where it adds nothing to
    // the count of non-empty bins.
    std::vector<NodeIndex> nonEmpty{zero};
    for (std::uint32_t i = 0; i < k; ++i) {
      nonEmpty.push_back(appendKernelRow(
          b, KernelRow{kind::kGt, KernelDag::kBooleanType, 0, 1, {counts[i], zero}, {}, 0, nullptr, false}));
    }
    const NodeIndex objective = appendKernelRow(
        b, KernelRow{kind::kSum, KernelDag::kIntegerType, -kInf, kInf, nonEmpty, {}, 0, nullptr, false});
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized from the number of rows, so it must follow the last appendKernelRow call; a row added
    // after it would have no entry.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    // The builder is moved from here and must not be used afterwards; only the stored node indices
    // remain of use.
    kernel_ = std::make_unique<KernelDag>(std::move(b));
  }

  // Builds the table that belongs to one weight function. T selects the conversion: double keeps
  // the values, any other type takes the integer path. The minimum and maximum are folded in while
  // the weights are copied, so they match the stored, converted values rather than the raw ones.
  template <class T>
  static void addTable(std::vector<std::unique_ptr<PackingWeights<T>>>& tables, const PackingWeightFunction& function,
                       const std::vector<double>& weights, const std::vector<double>& capacities) {
    auto table = std::make_unique<PackingWeights<T>>();
    // A plain pointer to a function that the caller still holds in a unique_ptr. Moving that
    // unique_ptr into the records later does not move the function itself, so the pointer stays
    // valid.
    table->function = &function;
    for (double x : weights) {
      const T w = static_cast<T>(tableValue(x, std::is_same_v<T, double>));
      table->weights.push_back(w);
      table->minWeight = std::min(table->minWeight, w);
      table->maxWeight = std::max(table->maxWeight, w);
    }
    for (double c : capacities) {
      table->capacities.push_back(static_cast<T>(tableValue(c, std::is_same_v<T, double>)));
      // Every capacity is flagged as constrained, including the covering ones, although their
      // kernel sums have no bound.
      table->constrained.push_back(true);
    }
    tables.push_back(std::move(table));
  }

  // One function over the family for the bins `members` (their sums
  // `sums`), weights `weights`, capacities by member.
  void addFunction(NodeIndex fn, const std::vector<std::uint32_t>& members, const std::vector<NodeIndex>& sums,
                   const std::vector<double>& weights, const std::vector<double>& capacities, bool isFloat) {
    PackingWeightRecords& records = record_->packingWeights();
    auto function = std::make_unique<PackingWeightFunction>();
    function->kernel = kernel_.get();
    // Members and sums run in parallel: sums[i] must be the sum node of bin members[i].
    for (std::size_t i = 0; i < members.size(); ++i) function->addSumNode(sums[i], members[i], fn);
    function->valueCount = nbItems();
    function->rangeNode = static_cast<std::int32_t>(family_);
    function->ordinal = ordinal_++;
    const PackingWeightRecords::Key key{fn, static_cast<std::int32_t>(family_)};
    auto& byCollection = isFloat ? records.floatFunctionsByCollection : records.intFunctionsByCollection;
    // The first function of a type creates one list per collection. The check keeps a later
    // function from wiping the lists that earlier ones have filled.
    if (byCollection.empty()) byCollection.assign(record_->nbCollections(), {});
    // The lists hold plain pointers, while ownership goes to the records at the end of this
    // method. A collection is found by its position in the record, not by its bin number.
    for (std::uint32_t m : members) byCollection[record_->positionOf(m)].push_back(function.get());
    if (isFloat) {
      // The index is the size before the push_back below, which is the slot that the function is
      // about to take. Its table is appended in the same call, so functions and tables of one type
      // share their positions.
      records.floatFunctionIndex[key] = static_cast<std::uint32_t>(records.floatFunctions.size());
      addTable(records.floatWeights, *function, weights, capacities);
      records.floatFunctions.push_back(std::move(function));
    } else {
      records.intFunctionIndex[key] = static_cast<std::uint32_t>(records.intFunctions.size());
      addTable(records.intWeights, *function, weights, capacities);
      records.intFunctions.push_back(std::move(function));
    }
  }

  // The covering function is added first and gets ordinal 0, so bin b's own function gets ordinal
  // b + 1. Without a covering group bin b gets ordinal b.
  void fillRecords() {
    if (model_.covering) {
      std::vector<std::uint32_t> all;
      for (std::uint32_t b = 0; b < nbBins(); ++b) all.push_back(b);
      addFunction(coveringLambda_, all, coveringSums_, model_.coveringWeights, model_.coveringCapacities,
                  model_.floatCovering);
    }
    for (std::uint32_t b = 0; b < nbBins(); ++b) {
      // A function for one bin: one member, one sum and one capacity, so it forms a group of its
      // own over the shared family.
      addFunction(lambdas_[b], {b}, {sums_[b]}, model_.weights[b], {model_.capacities[b]}, model_.floatWeights);
    }
  }

  // Members are destroyed in reverse order, so structures_ goes before the record, the Dag, the
  // kernel and the generator it was built from. Keep this order when adding a member.
  TargetModel model_;
  RandomGenerator rng_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<CollectionVarFixedFields> record_;
  std::unique_ptr<BasicMoveFixedFields> basic_;
  std::unique_ptr<MoveStructures> structures_;
  NodeIndex family_ = 0;
  std::vector<NodeIndex> lambdas_;
  // Stays 0 when the model has no covering group, and is read only where model_.covering holds.
  // The list of covering sums is then empty as well.
  NodeIndex coveringLambda_ = 0;
  std::vector<NodeIndex> sums_;
  std::vector<NodeIndex> coveringSums_;
  std::int64_t ordinal_ = 0;
};

// A model of `k` bins over `n` items: item weights 1 + (3 b + 5 v) mod 7 in
// bin b, capacities 1000, the given start; a covering group of weights 1
// and the given capacities when `coveringCapacity` is given.
TargetModel smallModel(std::uint32_t k, std::uint32_t n, Contents start, bool covering = false,
                       double coveringCapacity = 1000) {
  // A traced weight: item 2 in bin 1 weighs 1 + (3 + 10) mod 7 = 7, while in bin 0 it weighs 1 +
  // 10 mod 7 = 4. Weights lie between 1 and 7, so with the few items used here a capacity of 1000
  // is never reached.
  TargetModel m;
  for (std::uint32_t b = 0; b < k; ++b) {
    m.weights.emplace_back();
    for (std::uint32_t v = 0; v < n; ++v) m.weights.back().push_back(1 + (3 * b + 5 * v) % 7);
  }
  m.capacities.assign(k, 1000);
  m.covering = covering;
  if (covering) {
    m.coveringWeights.assign(n, 1);
    m.coveringCapacities.assign(k, coveringCapacity);
  }
  m.start = std::move(start);
  return m;
}

// The bin of every item, -1 for none; -2 when an item is in two bins.
std::vector<int> binsOf(const Contents& contents, std::uint32_t n) {
  // Items index this array directly, so each one must be below n. An item met a third time stays
  // at -2, because only -1 counts as not yet seen.
  std::vector<int> bin(n, -1);
  for (std::size_t b = 0; b < contents.size(); ++b) {
    for (std::int64_t v : contents[b]) {
      const auto u = static_cast<std::size_t>(v);
      bin[u] = bin[u] == -1 ? static_cast<int>(b) : -2;
    }
  }
  return bin;
}

bool isPartition(const Contents& contents, std::uint32_t n) {
  const std::vector<int> bin = binsOf(contents, n);
  // Both markers are negative, so this one comparison rejects missing items as well as duplicated
  // ones.
  return std::all_of(bin.begin(), bin.end(), [](int b) { return b >= 0; });
}

// Looks at the list of touched decisions instead of the contents, so the refusal tests check both
// the bookkeeping and the visible state.
bool nothingModified(Dag& dag) { return dag.commitEngine().modifiedDecisions().empty(); }

// ---------------------------------------------------------------------------
// Refusals that change nothing

TEST(PackingTargetMovesTest, ExchangeRefusalsChangeNothing) {
  // One utility over the whole family: both draws give it (A = B).
  testing_packing::BinPackingModel single = testing_packing::uniformBinPacking({4, 3, 2, 5}, 3, 10);
  // Bin 1 is empty, so a refusal in this case cannot come from the lack of a bin to open.
  single.start = {{0, 1}, {}, {2, 3}};
  testing_packing::PackingContext fixture(single);
  // Every bin has its own function but none is empty (no bin to open).
  TargetContext open(smallModel(4, 6, {{0, 1}, {2}, {3, 4}, {5}}));
  struct Case {
    const char* name;
    CollectionPackingStructure* packing;
    Dag* dag;
    // A callable, because the two contexts are unrelated classes and the loop below needs only
    // their contents.
    std::function<Contents()> contents;
  };
  const Case cases[] = {
      {"one group: A = B", &fixture.packing(), &fixture.dag(), [&] { return fixture.contents(); }},
      {"no empty bin", &open.packing(), &open.dag(), [&] { return open.contents(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.dag->isFeasible());
    const Contents before = c.contents();
    MoveTargetSetExchange move(1, *c.packing);
    EXPECT_EQ(move.name(), "MoveTargetSetExchange");
    // The move draws at random, so it is tried many times. There is no rollback between the tries:
    // each refusal has to leave the Dag untouched by itself.
    for (int i = 0; i < 40; ++i) {
      EXPECT_FALSE(move.apply(nullptr));
      EXPECT_TRUE(nothingModified(*c.dag));
      EXPECT_EQ(c.contents(), before);
    }
  }
}

TEST(PackingTargetMovesTest, CycleRefusedFifteenTimesChangesNothing) {
  struct Case {
    const char* name;
    Contents start;
  };
  // Every bin empty: every draw is refused. One open bin: the first
  // position takes it, the second finds nothing in 15 draws.
  const Case cases[] = {{"all bins empty", {}}, {"one open bin", {{0, 1, 2}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TargetContext context(smallModel(4, 3, c.start, true));
    const Contents before = context.contents();
    MoveTargetSetCycleK move("MoveTargetSetCycle3", 1, 3, context.packing());
    const std::span<AbstractCollectionPackingUtils* const> range = context.packing().levelZeroSetRange();
    // Four functions for single bins plus the covering one make five groups. The draw below(5) in
    // the loop relies on this size.
    ASSERT_EQ(range.size(), 5u);
    for (int i = 0; i < 30; ++i) {
      // The probe starts from the same state as the context's generator, so its first draw tells
      // which group apply is about to pick without advancing the real generator.
      RandomGenerator probe(context.rng().state());
      const bool singleDrawn = range[probe.below(5)]->nbCollections() == 1;
      EXPECT_FALSE(move.apply(nullptr));
      ASSERT_NE(move.coveringGroup(), nullptr);
      EXPECT_EQ(move.coveringGroup()->nbCollections(), 4u);
      EXPECT_TRUE(nothingModified(context.dag()));
      EXPECT_EQ(context.contents(), before);
      if (c.start.empty()) {
        // The group draw, then 15 refused draws of the cycle's first bin
        // when the drawn group is a single one.
        for (int d = 0; singleDrawn && d < 15; ++d) probe.next();
        // Equal states mean that apply consumed exactly the predicted draws. When the covering
        // group is drawn, the loop above adds nothing, so the move may use no draw beyond the one
        // for the group.
        EXPECT_EQ(context.rng().state(), probe.state());
      }
    }
  }
}

// Three open bins of one item each and covering capacities far below the
// loads: after the first step the last position of the cycle stays the
// source (it overflows most), so it gives away what it holds and then has
// nothing left to move; the cycle ends there, having moved items.
TEST(PackingTargetMovesTest, CycleEndsAtASourceWithNothingLeftToMove) {
  // With covering weights of 1 and capacities of -1000, a bin holding one item is over by 1001 and
  // an empty bin by 1000. A bin thus overflows more the more items it holds. The bins' own
  // capacities stay at 1000 and are not in play.
  TargetContext context(smallModel(4, 3, {{0}, {1}, {2}}, true, -1000));
  MoveTargetSetCycleK move("MoveTargetSetCycle3", 1, 3, context.packing());
  int applied = 0;
  for (int attempt = 0; attempt < 200 && applied < 20; ++attempt) {
    if (!move.apply(nullptr)) {
      // A refused attempt may leave tentative steps behind, so it is rolled back before the next
      // try.
      context.dag().rollback();
      continue;
    }
    ++applied;
    const Contents after = context.contents();
    EXPECT_TRUE(isPartition(after, 3));
    // Bin 3 starts empty, and the cycle must not open it.
    EXPECT_TRUE(after[3].empty());
    // The last source gave everything away: at least one of the three bins
    // is empty, and at most three steps ran, each moving one item.
    const int emptied = static_cast<int>(after[0].empty()) + static_cast<int>(after[1].empty()) +
                        static_cast<int>(after[2].empty());
    EXPECT_GE(emptied, 1);
    context.dag().rollback();
    // Rolling back to the committed start makes every attempt begin from the same three bins.
    EXPECT_EQ(context.contents(), (Contents{{0}, {1}, {2}, {}}));
  }
  // The loop gives up after 200 attempts, so this fails when the move is refused too often,
  // instead of letting the test pass with nothing checked.
  EXPECT_EQ(applied, 20);
}

// ---------------------------------------------------------------------------
// Oracle over random single-group models

enum class Kind { Exchange, Relocate, Swap, Cycle };

// One item whose bin differs between two states. The bins use the coding of binsOf, so they are
// real bin numbers only when both states are partitions.
struct Change {
  std::uint32_t item;
  int from;
  int to;
};

// Scans the items in ascending order, so an item appears at most once and a swap yields its
// lower-numbered item first.
std::vector<Change> changesBetween(const Contents& before, const Contents& after, std::uint32_t n) {
  const std::vector<int> a = binsOf(before, n);
  const std::vector<int> b = binsOf(after, n);
  std::vector<Change> out;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (a[v] != b[v]) out.push_back({v, a[v], b[v]});
  }
  return out;
}

TargetModel randomModel(std::mt19937& rng) {
  // Both ends are included: draw(2, 7) is 2 + rng() mod 6, which gives 2 to 7.
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) { return lo + rng() % (hi - lo + 1); };
  TargetModel m;
  const std::uint32_t k = draw(2, 7);
  const std::uint32_t n = draw(3, 20);
  m.floatWeights = rng() % 2 == 0;
  for (std::uint32_t b = 0; b < k; ++b) {
    m.weights.emplace_back();
    for (std::uint32_t v = 0; v < n; ++v) {
      // Float weights run from 0.5 to 10.499 in steps of 0.001, so ties are rare; integer weights
      // from 1 to 9 tie often. The oracle thus sees both situations.
      m.weights.back().push_back(m.floatWeights ? 0.5 + static_cast<double>(draw(0, 9999)) / 1000.0 : draw(1, 9));
    }
  }
  // Twenty items weigh less than 210 together, so the bins' own capacities never bind.
  m.capacities.assign(k, 1e6);
  m.covering = rng() % 2 == 0;
  if (m.covering) {
    m.floatCovering = rng() % 2 == 0;
    for (std::uint32_t v = 0; v < n; ++v) m.coveringWeights.push_back(draw(1, 9));
    // Spread around the average covering load, so that some bins tend to be over and others under.
    // With 20 items and 4 bins the draw is 0 to 26, against an average load of about 25.
    for (std::uint32_t b = 0; b < k; ++b) m.coveringCapacities.push_back(draw(0, 5 * n / k + 1));
  }
  m.start.assign(k, {});
  std::vector<bool> open(k);
  for (std::uint32_t b = 0; b < k; ++b) open[b] = rng() % 3 != 0;
  // Guarantees one open bin; without it the redraw loop below could run forever. The bins left
  // closed give the exchange something to open.
  open[0] = true;
  for (std::uint32_t v = 0; v < n; ++v) {
    std::uint32_t b = draw(0, k - 1);
    while (!open[b]) b = draw(0, k - 1);
    m.start[b].push_back(v);
  }
  return m;
}

// The promises of the relocation, the swap and the exchange about the
// weights of the items they move; "" when kept.
std::string brokenPromise(Kind kind, const TargetContext& context, const Contents& before,
                          const std::vector<Change>& changes) {
  const std::uint32_t k = context.nbBins();
  // The bin is cast to unsigned, so a marker such as -1 would index far out of range. Callers must
  // check that both states are partitions first.
  const auto w = [&](int bin, std::uint32_t v) { return context.weight(static_cast<std::uint32_t>(bin), v); };
  std::ostringstream why;
  if (kind == Kind::Relocate) {
    if (changes.size() != 1) return "relocation moved " + std::to_string(changes.size()) + " items";
    const Change& c = changes[0];
    // The minimum covers every bin but the source, empty ones included. If an item weighs 5 where
    // it is and 3 and 4 elsewhere, it must go to a bin where it weighs 3. If it weighs 2 where it
    // is, no bin is lighter and any destination passes. The exact comparison is sound because both
    // sides are the same table values.
    double least = std::numeric_limits<double>::infinity();
    for (std::uint32_t b = 0; b < k; ++b) {
      if (static_cast<int>(b) != c.from) least = std::min(least, w(static_cast<int>(b), c.item));
    }
    if (least < w(c.from, c.item) && w(c.to, c.item) != least) {
      why << "item " << c.item << " went to bin " << c.to << " weighing " << w(c.to, c.item) << ", least " << least;
    }
  } else if (kind == Kind::Swap) {
    if (changes.size() != 2 || changes[0].from != changes[1].to || changes[0].to != changes[1].from) {
      return "swap did not exchange two items between two bins";
    }
    // With x in bin a and y in bin b, compares their total weight after trading places with the
    // total before. If x weighs 6 in a and 2 in b, and y weighs 3 in a and 4 in b, the trade gives
    // 2 + 3 = 5 against 4 + 6 = 10 and lowers it.
    const auto lowers = [&](std::uint32_t x, int a, std::uint32_t y, int b) {
      return w(b, x) + w(a, y) < w(b, y) + w(a, x);
    };
    const auto anyPartner = [&](std::uint32_t x, int a, int b) {
      for (std::int64_t y : before[static_cast<std::size_t>(b)]) {
        if (lowers(x, a, static_cast<std::uint32_t>(y), b)) return true;
      }
      return false;
    };
    const Change& p = changes[0];
    const Change& q = changes[1];
    // A swap that does not lower the weights is broken only if each of the two items had a
    // lowering partner in the other's bin. If either had none, the swap may have started from that
    // item, so it is accepted.
    if (!lowers(p.item, p.from, q.item, q.from) && anyPartner(p.item, p.from, p.to) &&
        anyPartner(q.item, q.from, q.to)) {
      why << "items " << p.item << " and " << q.item << " swapped without lowering their weights";
    }
  } else if (kind == Kind::Exchange) {
    // Finds the bin that was empty before and received items; -1 if there is none. All items that
    // went to a formerly empty bin must agree on it.
    int opened = -1;
    for (const Change& c : changes) {
      if (!before[static_cast<std::size_t>(c.to)].empty()) continue;
      if (opened >= 0 && opened != c.to) return "two empty bins were opened";
      opened = c.to;
    }
    for (const Change& c : changes) {
      // Into the opened bin, strictly lighter there; or out of the emptied
      // bin, into the lightest open (or opened) bin.
      if (c.to == opened && w(c.to, c.item) < w(c.from, c.item)) continue;
      double least = std::numeric_limits<double>::infinity();
      for (std::uint32_t b = 0; b < k; ++b) {
        // Bins that stayed closed are left out of the minimum, even if the item would weigh less
        // there, since the exchange opens at most one bin.
        const bool candidate = static_cast<int>(b) != c.from &&
                               (!before[b].empty() || static_cast<int>(b) == opened);
        if (candidate) least = std::min(least, w(static_cast<int>(b), c.item));
      }
      if (w(c.to, c.item) > least) {
        why << "item " << c.item << " went from bin " << c.from << " to bin " << c.to << " weighing "
            << w(c.to, c.item) << ", least " << least << "; ";
      }
    }
  }
  // Still empty when the promise was kept, and also for a cycle, for which no promise about
  // weights is checked here.
  return why.str();
}

TEST(PackingTargetMovesTest, OracleRandomSingleGroupModels) {
  // A fixed seed keeps the instances and the choice of moves the same from run to run. The
  // contexts draw from their own generators.
  std::mt19937 rng(20240611);
  // Indexed by the value of Kind, so the size must follow the number of enumerators.
  std::vector<int> applied(4, 0);  // by kind
  for (int instance = 0; instance < 40; ++instance) {
    const TargetModel model = randomModel(rng);
    SCOPED_TRACE("instance " + std::to_string(instance) + "\n" + model.describe());
    TargetContext context(model, 17 + static_cast<std::uint32_t>(instance));
    CollectionPackingStructure& packing = context.packing();
    std::vector<std::pair<Kind, std::unique_ptr<Move>>> moves;
    moves.emplace_back(Kind::Exchange, std::make_unique<MoveTargetSetExchange>(1, packing));
    moves.emplace_back(Kind::Relocate, std::make_unique<MoveTargetInterSet>(1, 0, packing));
    moves.emplace_back(Kind::Swap, std::make_unique<MoveTargetInterSet>(1, 1, packing));
    // A cycle over k positions is added only when the model has a covering group and at least k
    // bins.
    if (model.covering && model.nbBins() >= 3) {
      moves.emplace_back(Kind::Cycle, std::make_unique<MoveTargetSetCycleK>("MoveTargetSetCycle3", 1, 3, packing));
      if (model.nbBins() >= 4) {
        moves.emplace_back(Kind::Cycle, std::make_unique<MoveTargetSetCycleK>("MoveTargetSetCycle4", 1, 4, packing));
      }
    }
    for (int step = 0; step < 400; ++step) {
      const std::size_t pick = rng() % moves.size();
      auto& [kind, move] = moves[pick];
      const Contents before = context.contents();
      // Unlike in the refusal tests, a refused move may leave tentative changes here; what counts
      // is that rollback restores the contents.
      if (!move->apply(nullptr)) {
        context.dag().rollback();
        ASSERT_EQ(context.contents(), before) << move->name() << " at step " << step;
        continue;
      }
      ++applied[static_cast<std::size_t>(kind)];
      const Contents after = context.contents();
      // Must come before brokenPromise, which uses the bins of the changed items as table indices.
      ASSERT_TRUE(isPartition(after, model.nbItems())) << move->name() << " at step " << step;
      const std::string broken = brokenPromise(kind, context, before, changesBetween(before, after, model.nbItems()));
      ASSERT_EQ(broken, "") << move->name() << " at step " << step;
      // Feasibility is read from evaluated values, so the tentative move has to be evaluated
      // before isFeasible is asked.
      context.evaluate();
      // About two thirds of the feasible results are committed, so the walk moves on to new
      // states; the rest test that rollback restores the previous one.
      if (context.dag().isFeasible() && rng() % 3 != 0) {
        context.dag().commit();
      } else {
        context.dag().rollback();
        ASSERT_EQ(context.contents(), before);
      }
    }
  }
  // Each kind must have been applied at least once; otherwise its checks above would have passed
  // without running.
  for (std::size_t kind = 0; kind < applied.size(); ++kind) EXPECT_GT(applied[kind], 0) << "kind " << kind;
}

// ---------------------------------------------------------------------------
// Factory rows

Names namesOf(const std::vector<std::unique_ptr<Move>>& moves) {
  Names names;
  for (const auto& m : moves) names.push_back(m->name());
  return names;
}

// The cycle builder names the lengths 3 to 7 although this model has only four bins, so the list
// does not depend on the number of bins.
TEST(PackingTargetMovesTest, BuildersNameTheirMovesInOrder) {
  TargetContext context(smallModel(4, 6, {{0, 1}, {2}, {3, 4}, {5}}, true));
  std::vector<std::unique_ptr<Move>> moves;
  addTargetInterSetMoves(moves, 3, context.packing());
  addTargetSetCycleMoves(moves, 3, context.packing());
  EXPECT_EQ(namesOf(moves), (Names{"MoveTargetInterSet0", "MoveTargetInterSet1", "MoveTargetSetCycle3",
                                   "MoveTargetSetCycle4", "MoveTargetSetCycle5", "MoveTargetSetCycle6",
                                   "MoveTargetSetCycle7"}));
}

// The set moves of a task: the target moves appear under their blocks'
// switches, in the order relocation and swap (after the set swaps),
// exchange (after the set exchange), cycles (after the set cycles), each
// when the packing structure's check holds.
TEST(PackingTargetMovesTest, FactoryRowsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> switches;
  };
  const Case cases[] = {
      {"defaults", {}},
      {"no relocation block", {{"moveSetRelocateSwapEnabled", false}}},
      {"no exchange block", {{"moveSetExchangeEnabled", false}}},
      {"no cycle block", {{"moveSetCycleEnabled", false}}},
  };
  for (const bool covering : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (covering ? " with a covering group" : ""));
      TargetContext context(smallModel(5, 6, {{0, 1}, {2}, {3, 4}, {5}, {}}, covering));
      BParameters parameters(nullptr);
      // The parameters are registered before the switches of the case are set on them.
      parameters.registerParameters();
      for (const auto& [key, on] : c.switches) parameters.setBool(key, on);
      Pool pool;
      const MoveFactory factory{parameters, pool, context.dag(), context.rng(), context.structures()};
      const Names all = namesOf(factory.buildSetMoves());
      const bool relocate = parameters.get(param::moveSetRelocateSwapEnabled);
      const bool exchange = parameters.get(param::moveSetExchangeEnabled);
      const bool cycle = parameters.get(param::moveSetCycleEnabled);
      // The expected rows come from the structure's own checks, so the test verifies that the
      // factory follows them, not that they give a certain answer.
      const bool target = context.packing().canTarget();
      const bool cover = context.packing().hasCoveringGroup();
      Names expected;
      if (relocate && target) expected.insert(expected.end(), {"MoveTargetInterSet0", "MoveTargetInterSet1"});
      if (exchange && target) expected.push_back("MoveTargetSetExchange");
      if (cycle && cover) {
        for (int k = 3; k <= 7; ++k) expected.push_back("MoveTargetSetCycle" + std::to_string(k));
      }
      Names targets;
      for (const std::string& name : all) {
        // Matches the prefix only, so MoveCapacityTargetRelocate is not counted as a target move.
        if (name.rfind("MoveTarget", 0) == 0) targets.push_back(name);
      }
      EXPECT_EQ(targets, expected);
      // Placement against the moves of the same blocks.
      const auto at = [&](const std::string& name) {
        // Gives the size of the list when the name is absent, so a position below size means that
        // the move is present.
        return static_cast<long>(std::find(all.begin(), all.end(), name) - all.begin());
      };
      const long size = static_cast<long>(all.size());
      // The relocation block ends with the capacity moves, then these two.
      if (at("MoveSetSwap22") < size && at("MoveTargetInterSet0") < size) {
        // Walks through the capacity moves that are present, each of which must come after the one
        // before it; absent ones are skipped. The relocation must then directly follow the last
        // one found. If MoveSetSwap22 is at 9 and no capacity move exists, MoveTargetInterSet0
        // must be at 10.
        long previous = at("MoveSetSwap22");
        for (const char* capacity : {"MoveCapacityTargetRelocate", "Move11CapacityInterSet", "Move12CapacityInterSet",
                                     "Move21CapacityInterSet", "Move22CapacityInterSet"}) {
          if (at(capacity) < size) {
            EXPECT_GT(at(capacity), previous) << capacity;
            previous = at(capacity);
          }
        }
        EXPECT_EQ(at("MoveTargetInterSet0"), previous + 1);
      }
      if (at("MoveSetExchange") < size && at("MoveTargetSetExchange") < size) {
        // Only the relative order is required here and for the cycles below; other moves may stand
        // in between.
        EXPECT_LT(at("MoveSetExchange"), at("MoveTargetSetExchange"));
      }
      if (at("MoveSetCycle4-1") < size && at("MoveTargetSetCycle3") < size) {
        EXPECT_LT(at("MoveSetCycle4-1"), at("MoveTargetSetCycle3"));
      }
    }
  }
}

}  // namespace packing_target_moves_test
}  // namespace vorlan
