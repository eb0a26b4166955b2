#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
#include "localsearch/collections/PackingKernelRows.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/packing/CapacityExchangeMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/Sequence.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace capacity_exchange_moves_test {

using Contents = std::vector<std::vector<std::int64_t>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A capacitated assignment: bins as set decisions tied by a partition of
// their family; one covering weight per item with a capacity per bin (the
// checked constraints), and weight functions of single bins ("own"
// functions: the item's cost in that bin, unbounded), whose total is the
// minimised objective. A bin may have several own functions or none.
struct CoveringModel {
  std::vector<double> coveringWeights;  // by item
  std::vector<double> capacities;       // by bin
  bool floatCovering = false;
  struct Own {
    std::uint32_t bin = 0;
    std::vector<double> weights;  // by item
  };
  std::vector<Own> own;
  bool floatOwn = false;
  Contents start;

  std::uint32_t nbItems() const { return static_cast<std::uint32_t>(coveringWeights.size()); }
  std::uint32_t nbBins() const { return static_cast<std::uint32_t>(capacities.size()); }
  std::string describe() const {
    std::ostringstream os;
    os << nbBins() << " bins, " << nbItems() << " items, covering " << (floatCovering ? "float" : "int") << ", own "
       << (floatOwn ? "float" : "int") << "\n  covering weights";
    for (double w : coveringWeights) os << " " << w;
    os << "\n  capacities";
    for (double c : capacities) os << " " << c;
    for (const Own& o : own) {
      os << "\n  own function of bin " << o.bin << ":";
      for (double w : o.weights) os << " " << w;
    }
    for (std::size_t b = 0; b < start.size(); ++b) {
      os << "\n  start bin " << b << ":";
      for (std::int64_t v : start[b]) os << " " << v;
    }
    return os.str() + "\n";
  }
};

class CoveringContext {
public:
  explicit CoveringContext(CoveringModel model, std::uint32_t seed = 7) : model_(std::move(model)) {
    buildKernel();
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    record_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                         std::vector<std::vector<std::uint32_t>>{});
    fillRecords();
    tracker_ = std::make_unique<OccurrenceTracker>(*record_, *dag_);
    rng_ = std::make_unique<RandomGenerator>(seed);
    moves_ = std::make_unique<CollectionVarMoveStructure>(*dag_, *record_, *tracker_, nullptr, *rng_);
    write(model_.start);
    commit();
    packing_ = std::make_unique<CollectionPackingStructure>(*moves_, 5);
  }

  const CoveringModel& model() const { return model_; }
  Dag& dag() { return *dag_; }
  CollectionPackingStructure& packing() { return *packing_; }
  CollectionVarMoveStructure& moveStructure() { return *moves_; }
  const KernelDag& kernel() const { return *kernel_; }
  CollectionVarFixedFields& record() { return *record_; }

  void write(const Contents& contents) {
    for (std::uint32_t b = 0; b < contents.size() && b < model_.nbBins(); ++b) {
      dag_->clearSet(b);
      for (std::int64_t v : contents[b]) dag_->addSetElement(b, static_cast<double>(v));
    }
  }
  void evaluate() { dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false}); }
  void commit() {
    evaluate();
    dag_->commit();
  }
  void rollback() { dag_->rollback(); }

  Contents contents(bool committed = false) const {
    Contents out(model_.nbBins());
    for (std::uint32_t b = 0; b < model_.nbBins(); ++b) {
      const auto& s = static_cast<const NodeSetVar&>(dag_->handler(b));
      for (std::uint32_t v = 0; v < model_.nbItems(); ++v) {
        if (committed ? s.isCommittedMember(v) : s.isTentativeMember(v)) out[b].push_back(v);
      }
    }
    return out;
  }
  // The covering weight of item v as the tables hold it.
  double coveringWeight(std::uint32_t v) const { return typedWeight(model_.coveringWeights[v], model_.floatCovering); }
  double capacity(std::uint32_t b) const { return typedWeight(model_.capacities[b], model_.floatCovering); }
  double load(const std::vector<std::int64_t>& bin) const {
    double total = 0;
    for (std::int64_t v : bin) total += coveringWeight(static_cast<std::uint32_t>(v));
    return total;
  }

private:
  static double typedWeight(double w, bool isFloat) { return isFloat ? w : static_cast<double>(packingWeightToInt(w)); }

  static NodeIndex appendLambda(KernelDagBuilder& b, const std::vector<double>& weights, std::uint8_t type) {
    return testing_packing::appendWeightLambda(b, weights, type);
  }

  void buildKernel() {
    using testing_kernel::appendKernelRow;
    using testing_kernel::KernelRow;
    KernelDagBuilder b;
    const std::uint32_t n = model_.nbItems();
    const std::uint32_t k = model_.nbBins();
    const testing_packing::PartitionedBins partitioned = testing_packing::appendPartitionedSetBins(b, n, k);
    const std::vector<NodeIndex>& bins = partitioned.bins;
    family_ = partitioned.family;
    const std::uint8_t coveringType = model_.floatCovering ? KernelDag::kFloatType : KernelDag::kIntegerType;
    const std::uint8_t ownType = model_.floatOwn ? KernelDag::kFloatType : KernelDag::kIntegerType;
    std::vector<double> w;
    for (std::uint32_t v = 0; v < n; ++v) w.push_back(coveringWeight(v));
    coveringLambda_ = appendLambda(b, w, coveringType);
    for (const CoveringModel::Own& own : model_.own) {
      std::vector<double> ow;
      for (double x : own.weights) ow.push_back(typedWeight(x, model_.floatOwn));
      ownLambdas_.push_back(appendLambda(b, ow, ownType));
    }
    for (std::uint32_t i = 0; i < k; ++i) {
      coveringSums_.push_back(appendKernelRow(
          b, KernelRow{
                 kind::kFunSum, coveringType, -kInf, capacity(i), {bins[i], coveringLambda_}, {}, 0, nullptr, true}));
    }
    for (std::size_t j = 0; j < model_.own.size(); ++j) {
      ownSums_.push_back(appendKernelRow(
          b,
          KernelRow{
              kind::kFunSum, ownType, -kInf, kInf, {bins[model_.own[j].bin], ownLambdas_[j]}, {}, 0, nullptr, false}));
    }
    std::vector<NodeIndex> terms = ownSums_;
    if (terms.empty()) {
      terms.push_back(appendKernelRow(b, KernelRow{kind::kConstant, ownType, 0, 0, {}, {}, 0, nullptr, false}));
    }
    const NodeIndex objective =
        appendKernelRow(b, KernelRow{kind::kSum, ownType, -kInf, kInf, terms, {}, 0, nullptr, false});
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
  }

  template <class T>
  void addTable(std::vector<std::unique_ptr<PackingWeights<T>>>& tables, const PackingWeightFunction& function,
                const std::vector<double>& weights, bool isFloat, const std::vector<double>& capacities,
                bool constrained) {
    auto table = std::make_unique<PackingWeights<T>>();
    table->function = &function;
    for (double x : weights) {
      const T v = static_cast<T>(typedWeight(x, isFloat));
      table->weights.push_back(v);
      table->minWeight = std::min(table->minWeight, v);
      table->maxWeight = std::max(table->maxWeight, v);
    }
    for (double c : capacities) {
      table->capacities.push_back(isFloat ? static_cast<T>(c) : static_cast<T>(packingWeightToInt(c)));
      table->constrained.push_back(constrained);
    }
    tables.push_back(std::move(table));
  }

  // Registers one function over `bins` (a part of the family or all of it).
  void addFunction(NodeIndex lambda, const std::vector<std::uint32_t>& bins, const std::vector<NodeIndex>& sums,
                   const std::vector<double>& weights, bool isFloat, const std::vector<double>& capacities,
                   bool constrained) {
    PackingWeightRecords& records = record_->packingWeights();
    auto function = std::make_unique<PackingWeightFunction>();
    function->kernel = kernel_.get();
    for (std::size_t i = 0; i < bins.size(); ++i) function->addSumNode(sums[i], bins[i], lambda);
    function->valueCount = model_.nbItems();
    function->rangeNode = static_cast<std::int32_t>(family_);
    function->ordinal = static_cast<std::int64_t>(records.intFunctions.size() + records.floatFunctions.size());
    const PackingWeightRecords::Key key{lambda, static_cast<std::int32_t>(family_)};
    auto& byCollection = isFloat ? records.floatFunctionsByCollection : records.intFunctionsByCollection;
    byCollection.resize(record_->nbCollections());
    for (std::uint32_t bin : bins) byCollection[record_->positionOf(bin)].push_back(function.get());
    if (isFloat) {
      addTable(records.floatWeights, *function, weights, true, capacities, constrained);
      records.floatFunctionIndex[key] = static_cast<std::uint32_t>(records.floatFunctions.size());
      records.floatFunctions.push_back(std::move(function));
    } else {
      addTable(records.intWeights, *function, weights, false, capacities, constrained);
      records.intFunctionIndex[key] = static_cast<std::uint32_t>(records.intFunctions.size());
      records.intFunctions.push_back(std::move(function));
    }
  }

  void fillRecords() {
    PackingWeightRecords& records = record_->packingWeights();
    records.intFunctionsByCollection.assign(record_->nbCollections(), {});
    records.floatFunctionsByCollection.assign(record_->nbCollections(), {});
    std::vector<std::uint32_t> all;
    for (std::uint32_t b = 0; b < model_.nbBins(); ++b) all.push_back(b);
    addFunction(coveringLambda_, all, coveringSums_, model_.coveringWeights, model_.floatCovering, model_.capacities,
                true);
    for (std::size_t j = 0; j < model_.own.size(); ++j) {
      addFunction(ownLambdas_[j], {model_.own[j].bin}, {ownSums_[j]}, model_.own[j].weights, model_.floatOwn, {kInf},
                  false);
    }
  }

  CoveringModel model_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<CollectionVarFixedFields> record_;
  std::unique_ptr<OccurrenceTracker> tracker_;
  std::unique_ptr<RandomGenerator> rng_;
  std::unique_ptr<CollectionVarMoveStructure> moves_;
  std::unique_ptr<CollectionPackingStructure> packing_;
  NodeIndex family_ = 0;
  NodeIndex coveringLambda_ = 0;
  std::vector<NodeIndex> ownLambdas_;
  std::vector<NodeIndex> coveringSums_;
  std::vector<NodeIndex> ownSums_;
};

// Bins with one own function each; `ownWeights[b]` gives item weights in bin b.
CoveringModel twoLevelModel(std::vector<double> covering, std::vector<double> capacities,
                            std::vector<std::vector<double>> ownWeights, Contents start) {
  CoveringModel m;
  m.coveringWeights = std::move(covering);
  m.capacities = std::move(capacities);
  for (std::uint32_t b = 0; b < ownWeights.size(); ++b) m.own.push_back({b, std::move(ownWeights[b])});
  m.start = std::move(start);
  return m;
}

// --- The KL set exchange ------------------------------------------------

TEST(MoveKLCapacitySetExchangeTest, NoCountsChangeNothing) {
  for (const bool isFloat : {false, true}) {
    CoveringModel m =
        twoLevelModel({3, 4, 5, 6}, {10, 10, 10}, {{1, 2, 3, 4}, {4, 3, 2, 1}, {2, 2, 2, 2}}, {{0, 1}, {2}, {3}});
    m.floatCovering = isFloat;
    m.floatOwn = isFloat;
    CoveringContext context(m);
    MoveKLCapacitySetExchange move("Move00CapacitySetExchange", 10, context.packing(), 0, 0);
    const Contents before = context.contents();
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(move.apply(nullptr)) << m.describe();
      EXPECT_EQ(context.contents(), before) << m.describe();
      context.rollback();
    }
  }
}

struct RoomCase {
  const char* name;
  std::uint32_t closeCount;
  std::uint32_t openCount;
  double room;  // free covering capacity of the target
  bool moves;
};

// Two bins of one item each (covering weight 5): closing either one moves
// its item to the other exactly when the other keeps strictly more room
// than 5. Opening: bin 2 starts empty and item 0 weighs less there.
TEST(MoveKLCapacitySetExchangeTest, ATargetMustKeepMoreRoomThanTheItem) {
  const RoomCase cases[] = {
      {"close, room equal", 1, 0, 5, false},
      {"close, room above", 1, 0, 6, true},
      {"open, room equal", 0, 1, 5, false},
      {"open, room above", 0, 1, 6, true},
  };
  for (const RoomCase& c : cases) {
    for (const bool isFloat : {false, true}) {
      CoveringModel m;
      if (c.openCount == 0) {
        m = twoLevelModel({5, 5}, {5 + c.room, 5 + c.room}, {{1, 1}, {1, 1}}, {{0}, {1}});
      } else {
        m = twoLevelModel({5, 5}, {5, 5, c.room}, {{10, 1}, {1, 10}, {1, 1}}, {{0}, {1}, {}});
      }
      m.floatCovering = isFloat;
      m.floatOwn = isFloat;
      CoveringContext context(m);
      MoveKLCapacitySetExchange move("exchange", 10, context.packing(), c.closeCount, c.openCount);
      const Contents before = context.contents();
      bool changed = false;
      for (int i = 0; i < 20; ++i) {
        if (move.apply(nullptr) && context.contents() != before) changed = true;
        context.rollback();
      }
      EXPECT_EQ(changed, c.moves) << c.name << (isFloat ? " float\n" : " int\n") << m.describe();
    }
  }
}

// --- The inter-set exchange ----------------------------------------------

struct HalfCase {
  std::uint32_t firstCount;
  std::uint32_t secondCount;
  bool applies;
};

// Two bins of three items; each bin's items are light in the other bin.
// Half of three is one: a count of 2 on either side refuses the move, a
// count of 1 moves at most one item each way.
TEST(MoveKLCapacityInterSetTest, ACollectionOfThreeGivesAtMostOne) {
  const HalfCase cases[] = {{1, 1, true}, {1, 0, true}, {2, 1, false}, {1, 2, false}, {2, 2, false}};
  for (const HalfCase& c : cases) {
    CoveringModel m = twoLevelModel({1, 1, 1, 1, 1, 1}, {20, 20}, {{10, 10, 10, 1, 1, 1}, {1, 1, 1, 10, 10, 10}},
                                    {{0, 1, 2}, {3, 4, 5}});
    CoveringContext context(m);
    MoveKLCapacityInterSet move("inter", 10, c.firstCount, c.secondCount, context.packing());
    const Contents before = context.contents();
    bool applied = false;
    for (int i = 0; i < 30; ++i) {
      if (move.apply(nullptr)) {
        applied = true;
        const Contents after = context.contents();
        for (std::uint32_t b = 0; b < 2; ++b) {
          std::size_t left = 0;
          for (std::int64_t v : before[b]) left += std::count(after[b].begin(), after[b].end(), v) == 0 ? 1 : 0;
          EXPECT_LE(left, 1u) << "bin " << b << " counts " << c.firstCount << c.secondCount;
        }
      } else {
        EXPECT_EQ(context.contents(), before);
      }
      context.rollback();
    }
    EXPECT_EQ(applied, c.applies) << "counts " << c.firstCount << c.secondCount;
  }
}

// An incoming item that would fill the first bin exactly is refused. Bin 0
// holds items 0, 1, 2 (covering 2, 1, 1), bin 1 items 3, 4, 5 (covering 3
// each); each bin's heaviest item in its own weights (2 and 5) is the one
// light item it gives. With bin 0 first, item 2 leaves (u = 1) and item 5
// comes in only while 3 < u + room: with capacity 6 (room 2) bin 0 keeps
// only {0, 1}; with 7 it takes item 5. With bin 1 first (room 91) the two
// items always swap.
TEST(MoveKLCapacityInterSetTest, IncomingItemsKeepTheFirstBinStrictlyBelowItsCapacity) {
  for (const double capacity : {6.0, 7.0}) {
    CoveringModel m = twoLevelModel({2, 1, 1, 3, 3, 3}, {capacity, 100},
                                    {{10, 11, 12, 1, 1, 1}, {1, 1, 1, 10, 11, 12}}, {{0, 1, 2}, {3, 4, 5}});
    CoveringContext context(m);
    MoveKLCapacityInterSet move("inter", 10, 1, 1, context.packing());
    bool swapped = false;
    bool givenOnly = false;
    for (int i = 0; i < 40; ++i) {
      if (move.apply(nullptr)) {
        const Contents after = context.contents();
        if (after == Contents{{0, 1, 5}, {2, 3, 4}}) swapped = true;
        if (after == Contents{{0, 1}, {2, 3, 4, 5}}) givenOnly = true;
      }
      context.rollback();
    }
    EXPECT_TRUE(swapped) << "capacity " << capacity;
    EXPECT_EQ(givenOnly, capacity == 6.0) << "capacity " << capacity;
  }
}

// --- The target relocation ------------------------------------------------

// Item 0 weighs less in bin 1; bin 1's free covering capacity equal to the
// item's covering weight accepts it, one less refuses it.
TEST(MoveCapacityTargetRelocateTest, ATargetWithRoomEqualToTheItemAccepts) {
  for (const double room : {4.0, 5.0}) {
    for (const bool isFloat : {false, true}) {
      CoveringModel m = twoLevelModel({5, 5}, {5, 5 + room}, {{10, 10}, {1, 10}}, {{0}, {1}});
      m.floatCovering = isFloat;
      m.floatOwn = !isFloat;
      CoveringContext context(m);
      MoveCapacityTargetRelocate move(10, context.packing());
      EXPECT_EQ(move.name(), "MoveCapacityTargetRelocate");
      bool moved = false;
      for (int i = 0; i < 20; ++i) {
        if (move.apply(nullptr)) {
          EXPECT_EQ(context.contents(), (Contents{{}, {0, 1}})) << m.describe();
          moved = true;
        }
        context.rollback();
      }
      EXPECT_EQ(moved, room >= 5.0) << m.describe();
    }
  }
}

// --- Oracle ----------------------------------------------------------------

// Random capacitated assignments started feasible: every bin's capacity
// is its start load plus a small slack (0 included), a third of the bins
// start empty, bins get zero to two own functions, weights are multiples
// of a quarter so that float sums are exact.
CoveringModel randomModel(std::mt19937& rng) {
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  CoveringModel m;
  const int k = draw(2, 8);
  const int n = draw(3, 30);
  m.floatCovering = draw(0, 1) == 1;
  m.floatOwn = draw(0, 3) == 0 ? !m.floatCovering : m.floatCovering;
  const double unit = m.floatCovering ? 0.25 : 1.0;
  for (int v = 0; v < n; ++v) m.coveringWeights.push_back(unit * draw(1, 40));
  const int used = std::max(1, (2 * k + 2) / 3);
  m.start.assign(k, {});
  for (int v = 0; v < n; ++v) m.start[draw(0, used - 1)].push_back(v);
  for (int b = 0; b < k; ++b) {
    double load = 0;
    for (std::int64_t v : m.start[b]) load += m.coveringWeights[v];
    m.capacities.push_back(m.start[b].empty() ? unit * draw(4, 60) : load + unit * draw(0, 12));
  }
  for (int b = 0; b < k; ++b) {
    const int owns = draw(0, 3) == 0 ? 2 : (draw(0, 5) == 0 ? 0 : 1);
    for (int j = 0; j < owns; ++j) {
      CoveringModel::Own own;
      own.bin = static_cast<std::uint32_t>(b);
      for (int v = 0; v < n; ++v) own.weights.push_back((m.floatOwn ? 0.5 : 1.0) * draw(1, 30));
      m.own.push_back(std::move(own));
    }
  }
  return m;
}

// After every applied move the items still form a partition of the bins,
// and no covering capacity is newly exceeded: a bin above its capacity
// after the move was at least as loaded before. The inter-set exchange
// keeps only its first bin within capacity: at most one bin (the second)
// may be newly exceeded there. Feasible results are committed half of the
// time, the others rolled back.
TEST(CapacityExchangeMovesOracleTest, PartitionKeptAndNoCapacityNewlyExceeded) {
  std::mt19937 rng(20261228);
  std::uint64_t applied = 0;
  std::uint64_t changed = 0;
  for (int round = 0; round < 60; ++round) {
    const CoveringModel m = randomModel(rng);
    CoveringContext context(m, static_cast<std::uint32_t>(round + 1));
    std::vector<std::unique_ptr<Move>> moves;
    for (const auto& [a, b] : {std::pair{1u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{2u, 2u},
                               std::pair{2u, 1u}, std::pair{1u, 2u}}) {
      moves.push_back(std::make_unique<MoveKLCapacitySetExchange>("x", 10, context.packing(), a, b));
    }
    for (const auto& [a, b] : {std::pair{1u, 1u}, std::pair{1u, 2u}, std::pair{2u, 1u}, std::pair{2u, 2u}}) {
      moves.push_back(std::make_unique<MoveKLCapacityInterSet>("i", 10, a, b, context.packing()));
    }
    moves.push_back(std::make_unique<MoveCapacityTargetRelocate>(10, context.packing()));
    const std::size_t firstInterSet = 6;
    const std::size_t lastInterSet = 9;
    for (int step = 0; step < 200; ++step) {
      const std::size_t which = std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(rng);
      const Contents before = context.contents(true);
      const bool wasFeasible = context.dag().isFeasible();
      if (!moves[which]->apply(nullptr)) {
        context.rollback();
        continue;
      }
      ++applied;
      const Contents after = context.contents();
      if (after != before) ++changed;
      std::vector<int> seen(m.nbItems(), 0);
      for (const auto& bin : after) {
        for (std::int64_t v : bin) ++seen[static_cast<std::size_t>(v)];
      }
      ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }))
          << "move " << which << " step " << step << "\n"
          << m.describe();
      int newlyExceeded = 0;
      for (std::uint32_t b = 0; b < m.nbBins(); ++b) {
        const double load = context.load(after[b]);
        if (load > context.capacity(b) && load > context.load(before[b])) ++newlyExceeded;
      }
      const bool interSet = which >= firstInterSet && which <= lastInterSet;
      EXPECT_LE(newlyExceeded, interSet ? 1 : 0)
          << "move " << which << " step " << step << " feasible before " << wasFeasible << "\n"
          << m.describe();
      context.evaluate();
      if (context.dag().isFeasible() && std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
        context.dag().commit();
      } else {
        context.rollback();
      }
    }
  }
  // The oracle must see the moves at work, not only their refusals.
  EXPECT_GT(applied, 1000u);
  EXPECT_GT(changed, 500u);
}

// --- Factory rows -----------------------------------------------------------

// The set-move factory of a task over a covering model: the light move
// structures completed with the collection move structure and the packing
// structure.
struct FactoryTask {
  explicit FactoryTask(CoveringModel model) : context(std::move(model)) {
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(context.record(), context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), context.record(), *structures.occurrenceTracker, &structures.targeting, random);
    structures.collectionPacking = std::make_unique<CollectionPackingStructure>(*structures.collectionMoveStructure, 5);
  }
  // The capacity moves built, in order.
  std::vector<std::string> capacityMoves() {
    std::vector<std::string> names;
    const MoveFactory factory{parameters, pool, context.dag(), random, structures};
    for (const std::unique_ptr<Move>& move : factory.buildSetMoves()) {
      if (move->name().find("Capacity") != std::string::npos) names.push_back(move->name());
    }
    return names;
  }

  CoveringContext context;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{11};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// The relocation and the inter-set exchanges close the relocation block,
// the six KL set exchanges the exchange block; each row stands under its
// block's switch and its applicability check.
TEST(CapacityExchangeMovesFactoryTest, RowsInOrderWithNames) {
  struct Case {
    bool relocateSwap;
    bool exchange;
  };
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    FactoryTask task(
        twoLevelModel({3, 4, 5, 6}, {10, 10, 10}, {{1, 2, 3, 4}, {4, 3, 2, 1}, {2, 2, 2, 2}}, {{0, 1}, {2}, {3}}));
    task.parameters.setBool("moveSetRelocateSwapEnabled", c.relocateSwap);
    task.parameters.setBool("moveSetExchangeEnabled", c.exchange);
    const CollectionPackingStructure& packing = *task.structures.collectionPacking;
    std::vector<std::string> expected;
    if (c.relocateSwap) {
      if (packing.hasCoveringGroup()) expected.push_back("MoveCapacityTargetRelocate");
      if (packing.hasCoveringGroupFor(1, 1)) expected.push_back("Move11CapacityInterSet");
      if (packing.hasCoveringGroupFor(1, 2)) {
        expected.push_back("Move12CapacityInterSet");
        expected.push_back("Move21CapacityInterSet");
      }
      if (packing.hasCoveringGroupFor(2, 2)) expected.push_back("Move22CapacityInterSet");
    }
    if (c.exchange && packing.hasCoveringGroup()) {
      for (const char* name : {"Move10CapacitySetExchange", "Move01CapacitySetExchange", "Move11CapacitySetExchange",
                               "Move22CapacitySetExchange", "Move21CapacitySetExchange", "Move12CapacitySetExchange"}) {
        expected.push_back(name);
      }
    }
    EXPECT_EQ(task.capacityMoves(), expected) << c.relocateSwap << c.exchange;
  }
}

// Without a packing weight function no capacity move is built.
TEST(CapacityExchangeMovesFactoryTest, NoWeightFunctionNoCapacityMove) {
  FactoryTask task(twoLevelModel({3, 4}, {10, 10}, {}, {{0}, {1}}));
  task.context.record().packingWeights() = PackingWeightRecords{};
  task.structures.collectionPacking =
      std::make_unique<CollectionPackingStructure>(*task.structures.collectionMoveStructure, 5);
  EXPECT_TRUE(task.capacityMoves().empty());
}

// The location sequence of the set-move factory: the nine capacity KL
// exchanges, then as many location-move attempts as
// "drLocationSequenceNbMaxRepairMoves" gives; a negative count gives 0
// attempts and the second stage is dropped.
TEST(CapacityExchangeMovesFactoryTest, LocationSequenceRepairStageFollowsItsCount) {
  const struct {
    std::int32_t repairMoves;
    const char* name;
    std::size_t stages;
  } cases[] = {{3000, "3001-Des&RepKLSeq22", 2}, {7, "8-Des&RepKLSeq22", 2}, {0, "1-Des&RepKLSeq22", 1},
               {-5, "1-Des&RepKLSeq22", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repairMoves);
    FactoryTask task(
        twoLevelModel({3, 4, 5, 6}, {10, 10, 10}, {{1, 2, 3, 4}, {4, 3, 2, 1}, {2, 2, 2, 2}}, {{0, 1}, {2}, {3}}));
    ASSERT_TRUE(task.structures.collectionPacking->hasCoveringGroup());
    task.parameters.setInt("drLocationSequenceNbMaxRepairMoves", c.repairMoves);
    RootSolution best{task.context.kernel()};
    Heuristic heuristic{task.context.dag(), task.random, best};
    Pool pool;
    const MoveFactory factory{task.parameters, pool, task.context.dag(), task.random, task.structures, &heuristic};
    factory.addSequenceMoves(pool);
    Sequence* sequence = nullptr;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      auto* s = dynamic_cast<Sequence*>(&pool.at(i));
      if (s != nullptr && s->baseName() == "Des&RepKLSeq22") sequence = s;
    }
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->name(), c.name);
    ASSERT_EQ(sequence->stageCount(), c.stages);
    EXPECT_EQ(sequence->stage(0).configuredAttempts(), 1u);
    EXPECT_EQ(sequence->stage(0).pool().size(), 9u);
    if (c.stages == 2) {
      EXPECT_EQ(sequence->stage(1).configuredAttempts(), static_cast<std::uint32_t>(c.repairMoves));
      EXPECT_FALSE(sequence->stage(1).pool().empty());
    }
  }
}

}  // namespace capacity_exchange_moves_test
}  // namespace vorlan
