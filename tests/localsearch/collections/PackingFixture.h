// Bin-packing models for the tests of the packing utilities, their
// structure and the packing moves: k bins as set decisions over the items
// 0 .. n - 1, tied by a partition of their family, one weight lambda
// x => W[x] over a constant array W (integer or float weights), one
// fun_sum(bin, lambda) per bin bounded by the bin's capacity (a checked
// constraint), and as the minimised objective the number of non-empty bins.
//
// PackingContext builds the kernel model, the search context, the
// collection structure record (its packing weight records filled by hand:
// one weight function over the family), the occurrence tracker, the
// collection move structure and the packing structure over it.
//
// Node layout, in this order: the bins 0 .. k - 1; the family; the
// partition; the weight array; the lambda's argument, its lookup and the
// lambda; the sums (bin order); the bin counts (bin order); the constant 0;
// per bin a non-emptiness test; the objective.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/collections/PackingKernelRows.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_packing {

struct BinPackingModel {
  std::vector<double> weights;     // by item
  std::vector<double> capacities;  // by bin
  bool floatWeights = false;
  // Bins as list decisions instead of set decisions.
  bool lists = false;
  // The size every bin's count is fixed to; -1 leaves the sizes free.
  std::int64_t fixedSize = -1;
  // A content per bin to start from (empty: every bin empty).
  std::vector<std::vector<std::int64_t>> start;
  // Rows appended to the kernel model after the bins, weights and counts
  // and before the objective (constant arrays a test reads, say).
  std::function<void(KernelDagBuilder&)> extraRows;

  std::uint32_t nbItems() const { return static_cast<std::uint32_t>(weights.size()); }
  std::uint32_t nbBins() const { return static_cast<std::uint32_t>(capacities.size()); }

  std::string describe() const {
    std::ostringstream os;
    os.precision(17);
    os << nbBins() << " bins over " << nbItems() << (floatWeights ? " float" : " integer") << " items\n  weights";
    for (double w : weights) os << " " << w;
    os << "\n  capacities";
    for (double c : capacities) os << " " << c;
    os << "\n";
    for (std::size_t b = 0; b < start.size(); ++b) {
      os << "  start bin " << b << ":";
      for (std::int64_t v : start[b]) os << " " << v;
      os << "\n";
    }
    return os.str();
  }
  friend std::ostream& operator<<(std::ostream& os, const BinPackingModel& m) { return os << m.describe(); }
};

// Integer (or float) weights in [1, maxWeight], equal capacities.
inline BinPackingModel uniformBinPacking(std::vector<double> weights, std::uint32_t nbBins, double capacity,
                                         bool floatWeights = false) {
  BinPackingModel m;
  m.weights = std::move(weights);
  m.capacities.assign(nbBins, capacity);
  m.floatWeights = floatWeights;
  return m;
}

// A random model: items in [minItems, maxItems], bins in [minBins,
// maxBins], integer weights in [1, 50] or float weights in [0.5, 50)
// with three decimals, capacities drawn in [50, 150] (integers).
// Rng: any generator with operator() returning an unsigned integer.
template <class Rng>
BinPackingModel randomBinPacking(Rng& rng, bool floatWeights, std::uint32_t minItems = 5,
                                 std::uint32_t maxItems = 80, std::uint32_t minBins = 2, std::uint32_t maxBins = 20) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(rng() % (hi - lo + 1));
  };
  BinPackingModel m;
  m.floatWeights = floatWeights;
  const std::uint32_t n = draw(minItems, maxItems);
  const std::uint32_t k = draw(minBins, maxBins);
  for (std::uint32_t i = 0; i < n; ++i) {
    m.weights.push_back(floatWeights ? 0.5 + static_cast<double>(draw(0, 49499)) / 1000.0
                                     : static_cast<double>(draw(1, 50)));
  }
  for (std::uint32_t b = 0; b < k; ++b) m.capacities.push_back(static_cast<double>(draw(50, 150)));
  return m;
}

class PackingContext {
public:
  explicit PackingContext(BinPackingModel model, std::uint32_t seed = 11, std::int32_t threshold = 5)
      : model_(std::move(model)) {
    buildKernel();
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    record_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                         std::vector<std::vector<std::uint32_t>>{});
    fillWeightRecords();
    tracker_ = std::make_unique<OccurrenceTracker>(*record_, *dag_);
    rng_ = std::make_unique<RandomGenerator>(seed);
    moveStructure_ = std::make_unique<CollectionVarMoveStructure>(*dag_, *record_, *tracker_, nullptr, *rng_);
    if (!model_.start.empty()) assign(model_.start);
    packing_ = std::make_unique<CollectionPackingStructure>(*moveStructure_, threshold);
  }

  const BinPackingModel& model() const { return model_; }
  const KernelDag& kernel() const { return *kernel_; }
  Dag& dag() { return *dag_; }
  CollectionVarFixedFields& record() { return *record_; }
  RandomGenerator& rng() { return *rng_; }
  CollectionVarMoveStructure& moveStructure() { return *moveStructure_; }
  CollectionPackingStructure& packing() { return *packing_; }
  std::uint32_t nbBins() const { return model_.nbBins(); }
  std::uint32_t nbItems() const { return model_.nbItems(); }

  // Node ids.
  NodeIndex bin(std::uint32_t b) const { return b; }
  NodeIndex family() const { return family_; }
  NodeIndex partition() const { return partition_; }
  NodeIndex lambda() const { return lambda_; }
  NodeIndex sum(std::uint32_t b) const { return sums_[b]; }
  NodeIndex objective() const { return objective_; }
  NodeSetVar& set(std::uint32_t b) const { return static_cast<NodeSetVar&>(dag_->handler(bin(b))); }

  // The single packing utility of the model (integer or float).
  AbstractCollectionPackingUtils& utils() const { return *packing_->byOrdinal().front(); }
  CollectionPackingUtils<long long>& intUtils() const {
    return static_cast<CollectionPackingUtils<long long>&>(utils());
  }
  CollectionPackingUtils<double>& floatUtils() const { return static_cast<CollectionPackingUtils<double>&>(utils()); }

  // Writes the bins' contents tentatively (rows beyond the given ones are
  // left alone).
  void write(const std::vector<std::vector<std::int64_t>>& contents) {
    for (std::uint32_t b = 0; b < contents.size() && b < nbBins(); ++b) {
      dag_->clearSet(bin(b));
      for (std::int64_t v : contents[b]) dag_->addSetElement(bin(b), static_cast<double>(v));
    }
  }
  void evaluate() { dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false}); }
  void commit() {
    evaluate();
    dag_->commit();
  }
  void rollback() { dag_->rollback(); }
  void assign(const std::vector<std::vector<std::int64_t>>& contents) {
    write(contents);
    commit();
  }

  // The tentative members of bin b, ascending.
  std::vector<std::int64_t> content(std::uint32_t b) const {
    std::vector<std::int64_t> out;
    const NodeSetVar& s = set(b);
    for (std::uint32_t v = 0; v < nbItems(); ++v) {
      if (s.isTentativeMember(v)) out.push_back(v);
    }
    return out;
  }
  std::vector<std::vector<std::int64_t>> contents() const {
    std::vector<std::vector<std::int64_t>> out;
    for (std::uint32_t b = 0; b < nbBins(); ++b) out.push_back(content(b));
    return out;
  }
  // The weight of item v as the tables hold it.
  double weight(std::uint32_t v) const {
    return model_.floatWeights ? model_.weights[v] : static_cast<double>(packingWeightToInt(model_.weights[v]));
  }

private:
  void buildKernel() {
    using testing_kernel::appendKernelRow;
    using testing_kernel::KernelRow;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    KernelDagBuilder b;
    const std::uint32_t n = model_.nbItems();
    const std::uint32_t k = model_.nbBins();
    const std::uint8_t weightType = model_.floatWeights ? KernelDag::kFloatType : KernelDag::kIntegerType;
    std::vector<NodeIndex> bins;
    std::vector<NodeCollectionStructure*> binStructures;
    for (std::uint32_t i = 0; i < k; ++i) {
      std::unique_ptr<NodeCollectionStructure> s;
      if (model_.lists) {
        s = std::make_unique<NodeListStructure>();
      } else {
        s = std::make_unique<NodeSetStructure>();
      }
      s->node = i;
      s->domainSize = n;
      s->minSize = model_.fixedSize >= 0 ? model_.fixedSize : 0;
      s->maxSize = model_.fixedSize >= 0 ? model_.fixedSize : n;
      binStructures.push_back(s.get());
      bins.push_back(appendKernelRow(b, KernelRow{model_.lists ? kind::kList : kind::kSet, KernelDag::kIntegerType, 0,
                                                  0, {}, {}, 0, std::move(s), false}));
    }
    auto f = std::make_unique<NodeCollectionFamilyStructure>();
    f->globalOccurrence = {1, 1};
    f->nbValues = n;
    f->minTotalSize = 0;
    f->node = static_cast<NodeIndex>(b.kinds.size());
    family_ = appendKernelRow(b, KernelRow{kind::kCollectionFamily, KernelDag::kIntegerType, 0, 0, bins, {}, 0,
                                           std::move(f), false});
    partition_ = appendKernelRow(b, KernelRow{kind::kPartition, KernelDag::kBooleanType, 1, 1, {family_}, {}, 0,
                                              nullptr, true});
    std::vector<double> w;
    for (std::uint32_t v = 0; v < n; ++v) w.push_back(weight(v));
    lambda_ = appendWeightLambda(b, w, weightType);
    for (std::uint32_t i = 0; i < k; ++i) {
      sums_.push_back(appendKernelRow(b, KernelRow{kind::kFunSum, weightType, -kInf, model_.capacities[i],
                                                   {bins[i], lambda_}, {}, 0, nullptr, true}));
    }
    std::vector<NodeIndex> counts;
    const double countLo = model_.fixedSize >= 0 ? static_cast<double>(model_.fixedSize) : 0;
    const double countHi = model_.fixedSize >= 0 ? static_cast<double>(model_.fixedSize) : static_cast<double>(n);
    for (std::uint32_t i = 0; i < k; ++i) {
      counts.push_back(appendKernelRow(
          b, KernelRow{kind::kCount, KernelDag::kIntegerType, countLo, countHi, {bins[i]}, {}, 0, nullptr, false}));
      // With fixed sizes the bins know their count, which makes them fixed-size collections.
      if (model_.fixedSize >= 0) binStructures[i]->countNode = static_cast<std::int32_t>(counts.back());
    }
    if (model_.extraRows) model_.extraRows(b);
    const NodeIndex zero =
        appendKernelRow(b, KernelRow{kind::kConstant, KernelDag::kIntegerType, 0, 0, {}, {}, 0, nullptr, false});
    std::vector<NodeIndex> nonEmpty{zero};
    for (std::uint32_t i = 0; i < k; ++i) {
      nonEmpty.push_back(appendKernelRow(
          b, KernelRow{kind::kGt, KernelDag::kBooleanType, 0, 1, {counts[i], zero}, {}, 0, nullptr, false}));
    }
    objective_ =
        appendKernelRow(b, KernelRow{kind::kSum, KernelDag::kIntegerType, -kInf, kInf, nonEmpty, {}, 0, nullptr, false});
    b.objectives = {objective_};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
  }

  // One weight function over the family: every bin's sum, the lambda's
  // weights, the bins' capacities, every sum constrained.
  template <class T>
  void fillTable(std::vector<std::unique_ptr<PackingWeights<T>>>& tables, const PackingWeightFunction& function) {
    auto table = std::make_unique<PackingWeights<T>>();
    table->function = &function;
    for (std::uint32_t v = 0; v < nbItems(); ++v) {
      const T w = static_cast<T>(weight(v));
      table->weights.push_back(w);
      table->minWeight = std::min(table->minWeight, w);
      table->maxWeight = std::max(table->maxWeight, w);
    }
    for (std::uint32_t i = 0; i < nbBins(); ++i) {
      table->capacities.push_back(model_.floatWeights ? static_cast<T>(model_.capacities[i])
                                                      : static_cast<T>(packingWeightToInt(model_.capacities[i])));
      table->constrained.push_back(true);
    }
    tables.push_back(std::move(table));
  }

  void fillWeightRecords() {
    PackingWeightRecords& records = record_->packingWeights();
    auto function = std::make_unique<PackingWeightFunction>();
    function->kernel = kernel_.get();
    for (std::uint32_t i = 0; i < nbBins(); ++i) function->addSumNode(sums_[i], bin(i), lambda_);
    function->valueCount = nbItems();
    function->rangeNode = static_cast<std::int32_t>(family_);
    function->ordinal = 0;
    const PackingWeightRecords::Key key{lambda_, static_cast<std::int32_t>(family_)};
    auto& byCollection = model_.floatWeights ? records.floatFunctionsByCollection : records.intFunctionsByCollection;
    byCollection.assign(record_->nbCollections(), {});
    for (std::uint32_t i = 0; i < nbBins(); ++i) byCollection[record_->positionOf(bin(i))].push_back(function.get());
    if (model_.floatWeights) {
      fillTable(records.floatWeights, *function);
      records.floatFunctionIndex[key] = 0;
      records.floatFunctions.push_back(std::move(function));
    } else {
      fillTable(records.intWeights, *function);
      records.intFunctionIndex[key] = 0;
      records.intFunctions.push_back(std::move(function));
    }
  }

  BinPackingModel model_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<CollectionVarFixedFields> record_;
  std::unique_ptr<OccurrenceTracker> tracker_;
  std::unique_ptr<RandomGenerator> rng_;
  std::unique_ptr<CollectionVarMoveStructure> moveStructure_;
  std::unique_ptr<CollectionPackingStructure> packing_;
  NodeIndex family_ = 0;
  NodeIndex partition_ = 0;
  NodeIndex lambda_ = 0;
  std::vector<NodeIndex> sums_;
  NodeIndex objective_ = 0;
};

}  // namespace vorlan::testing_packing
