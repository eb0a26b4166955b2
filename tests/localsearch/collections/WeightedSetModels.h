// Set (or list) models with weighted sums, for the tests of the packing
// weight detection and of the collection structure report: k collection
// decisions over the values 0 .. n - 1, partition families over some of
// them (each over its own value count when given), weight tables as lambdas v => W[v] over constant arrays, and sums
// fun_sum(collection, lambda) bounded above by a capacity.
//
// Node layout, in this order: the collections; per partition its
// collection_family node and its partition node (a constraint); per weight
// table its constant array, parameter, lookup and function; per sum its
// fun_sum node (a constraint when asked); the objective, the total of the
// sums (minimised). Built with one priority level.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_weighted {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct WeightTable {
  std::vector<double> weights;  // by value; shorter than n leaves the lookup undefined beyond
  bool isFloat = false;
  // The lower bound of the lookup: a negative one makes the lambda
  // possibly negative.
  double lowerBound = 0;
};

struct WeightedSum {
  std::uint32_t collection = 0;
  std::uint32_t table = 0;
  double capacity = kInf;
  bool constraint = true;
  bool isFloat = false;  // a float-valued sum
};

struct WeightedModel {
  std::uint32_t nbValues = 0;
  std::uint32_t nbCollections = 0;
  bool lists = false;
  std::vector<std::vector<std::uint32_t>> partitions;  // member collections, in operand order
  std::vector<WeightTable> tables;
  std::vector<WeightedSum> sums;
  // The value count of each collection; empty: nbValues for all.
  std::vector<std::uint32_t> valueCounts = {};

  std::uint32_t valueCountOf(std::uint32_t c) const { return c < valueCounts.size() ? valueCounts[c] : nbValues; }

  friend std::ostream& operator<<(std::ostream& os, const WeightedModel& m) {
    os << m.nbCollections << (m.lists ? " lists" : " sets") << " over " << m.nbValues << " values\n";
    for (std::size_t c = 0; c < m.valueCounts.size(); ++c) os << "  c" << c << " over " << m.valueCounts[c] << " values\n";
    for (const auto& p : m.partitions) {
      os << "  partition over";
      for (std::uint32_t c : p) os << " c" << c;
      os << "\n";
    }
    for (std::size_t t = 0; t < m.tables.size(); ++t) {
      os << "  W" << t << (m.tables[t].isFloat ? " float" : " int") << " {";
      for (std::size_t v = 0; v < m.tables[t].weights.size(); ++v) os << (v ? ", " : "") << m.tables[t].weights[v];
      os << "}\n";
    }
    for (const WeightedSum& s : m.sums) {
      os << "  sum(c" << s.collection << ", W" << s.table << ") <= " << s.capacity << (s.constraint ? "" : " (free)")
         << (s.isFloat ? " float" : "") << "\n";
    }
    return os;
  }
};

class WeightedContext {
public:
  explicit WeightedContext(WeightedModel model) : model_(std::move(model)) {
    KernelDagBuilder b;
    const auto add = [&](NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children,
                         std::vector<double> coefficients = {}, std::unique_ptr<NodeStructure> structure = nullptr,
                         bool constraint = false) {
      return testing_kernel::appendKernelRow(
          b, {k, type, lo, hi, std::move(children), std::move(coefficients), 0, std::move(structure), constraint});
    };
    const std::uint32_t n = model_.nbValues;
    for (std::uint32_t i = 0; i < model_.nbCollections; ++i) {
      std::unique_ptr<NodeCollectionStructure> s;
      if (model_.lists) {
        s = std::make_unique<NodeListStructure>();
      } else {
        s = std::make_unique<NodeSetStructure>();
      }
      s->node = i;
      s->domainSize = model_.valueCountOf(i);
      s->minSize = 0;
      s->maxSize = s->domainSize;
      collections_.push_back(
          add(model_.lists ? kind::kList : kind::kSet, KernelDag::kIntegerType, 0, 0, {}, {}, std::move(s)));
    }
    for (const auto& members : model_.partitions) {
      auto s = std::make_unique<NodeCollectionFamilyStructure>();
      s->globalOccurrence = {1, 1};
      s->nbValues = n;
      s->node = static_cast<NodeIndex>(b.kinds.size());
      std::vector<NodeIndex> children;
      for (std::uint32_t m : members) children.push_back(collections_[m]);
      const NodeIndex family =
          add(kind::kCollectionFamily, KernelDag::kIntegerType, 0, 0, children, {}, std::move(s));
      families_.push_back(family);
      add(kind::kPartition, KernelDag::kBooleanType, 1, 1, {family}, {}, nullptr, true);
    }
    for (const WeightTable& t : model_.tables) {
      const std::uint8_t type = t.isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType;
      double hi = 0;
      for (double w : t.weights) hi = std::max(hi, w);
      const NodeIndex array = add(kind::kConstArray, type, t.lowerBound, hi, {}, t.weights);
      const NodeIndex parameter = add(kind::kFunArg, KernelDag::kIntegerType, 0, n, {});
      const NodeIndex lookup = add(kind::kAt, type, t.lowerBound, hi, {array, parameter});
      functions_.push_back(add(kind::kFunction, type, t.lowerBound, hi, {parameter, lookup}));
    }
    for (const WeightedSum& s : model_.sums) {
      const std::uint8_t type = s.isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType;
      sums_.push_back(add(kind::kFunSum, type, 0, s.capacity, {collections_[s.collection], functions_[s.table]}, {},
                          nullptr, s.constraint));
    }
    const NodeIndex zero = add(kind::kConstant, KernelDag::kIntegerType, 0, 0, {});
    std::vector<NodeIndex> terms{zero};
    terms.insert(terms.end(), sums_.begin(), sums_.end());
    objective_ = add(kind::kSum, KernelDag::kFloatType, -kInf, kInf, terms);
    b.objectives = {objective_};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
  }

  const WeightedModel& model() const { return model_; }
  KernelDag& kernel() { return *kernel_; }
  Dag& dag() { return *dag_; }

  NodeIndex collection(std::uint32_t i) const { return collections_[i]; }
  NodeIndex family(std::uint32_t p) const { return families_[p]; }
  NodeIndex function(std::uint32_t t) const { return functions_[t]; }
  NodeIndex sum(std::uint32_t s) const { return sums_[s]; }
  NodeIndex objective() const { return objective_; }

private:
  WeightedModel model_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::vector<NodeIndex> collections_;
  std::vector<NodeIndex> families_;
  std::vector<NodeIndex> functions_;
  std::vector<NodeIndex> sums_;
  NodeIndex objective_ = 0;
};

}  // namespace vorlan::testing_weighted
