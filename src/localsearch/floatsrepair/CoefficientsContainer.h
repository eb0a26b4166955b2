// Registries of the floats-repair LP entries whose coefficients are
// multiples of a value that only the combinatorial decisions fix.
//
// While the LP model linearises the kernel model it meets matrix terms of
// two forms: factor times the value of a node (the boolean factor of a
// product with a float expression, say), and factor times the value at one
// position of a collection node (1 when element p is in a set or list, 0
// otherwise; the element of a constant array). Each such term is
// registered here with the (row, column) it sits at. A coefficient object
// stands for one value source and accumulates, per (row, column), the
// factors of every term that reads it.
//
// Once the matrix is complete, finalize indexes the sources by the
// decisions they depend on, so that the LP synchronisation finds, for the
// decisions a move changed, the sources whose value may have moved and the
// entries each one scales.
//
// Built by the LP model over a finalised kernel model; read-only after
// finalize, when every search thread reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class FloatsRepairClassification;

// One value source and the LP entries it scales.
class BaseCoefficient {
public:
  // (LP row, LP column), row first.
  using EntryKey = std::pair<std::int32_t, std::int32_t>;

  explicit BaseCoefficient(NodeIndex sourceNode) noexcept : node(sourceNode) {}
  virtual ~BaseCoefficient() = default;

  // entries[(row, column)] += factor, a new key starting at 0.
  void addEntry(std::int32_t row, std::int32_t column, double factor) { entries[{row, column}] += factor; }

  NodeIndex node;                       // the source node
  std::map<EntryKey, double> entries;  // accumulated factor per entry
};

// A source that is the value of a node.
class BinaryCoefficient final : public BaseCoefficient {
public:
  static constexpr std::int32_t kKind = 1;

  BinaryCoefficient(NodeIndex sourceNode, std::int32_t coefficientIndex) noexcept
      : BaseCoefficient(sourceNode), index(coefficientIndex) {}

  std::int32_t kind = kKind;
  std::int32_t index;  // position in its container
};

// A source that is the value at one position of a collection node.
class VariadicCoefficient final : public BaseCoefficient {
public:
  static constexpr std::int32_t kKind = 2;

  VariadicCoefficient(NodeIndex sourceNode, std::int32_t coefficientIndex, std::uint32_t element) noexcept
      : BaseCoefficient(sourceNode), index(coefficientIndex), position(element) {}

  std::int32_t kind = kKind;
  std::int32_t index;       // position in its container
  std::uint32_t position;  // the element of the source node
};

// The part both registries share: the coefficients in registration order
// and, after finalize, the sources reachable from each decision.
//
// Invariants: coefficients[i]->index == i; dependentSources and marked are
// sized to the kernel's node count. During registration `marked` holds the
// source nodes; after finalize it also holds every combinatorial decision
// some source depends on.
template <class T>
class CoefficientsContainer {
public:
  explicit CoefficientsContainer(const KernelDag& kernel);
  virtual ~CoefficientsContainer() = default;
  CoefficientsContainer(const CoefficientsContainer&) = delete;
  CoefficientsContainer& operator=(const CoefficientsContainer&) = delete;

  // Indexes the sources by the decisions they depend on: each source is
  // listed under itself and under every combinatorial decision of its
  // decision list (classification, collected). Once, after the last add.
  virtual void finalize(const FloatsRepairClassification& classification) = 0;

  std::size_t size() const noexcept { return coefficients.size(); }
  const T& coefficient(std::size_t i) const noexcept { return *coefficients[i]; }
  bool isMarked(NodeIndex node) const noexcept { return marked.test(node); }
  // The source nodes whose value can change when `node` changes, ascending;
  // the shared empty set for a node that has none.
  const std::set<std::int32_t>& dependentSourcesOf(NodeIndex node) const noexcept;
  const KernelDag& kernel() const noexcept { return *kernel_; }

  std::vector<std::unique_ptr<T>> coefficients;  // registration order
  // Per node; null stands for the empty set (most nodes have none).
  std::vector<std::unique_ptr<std::set<std::int32_t>>> dependentSources;
  KernelBitset marked;

protected:
  // The steps of finalize, the same for every kind of source.
  void indexDependentSources(const FloatsRepairClassification& classification);

private:
  void addDependentSource(NodeIndex node, NodeIndex source);

  const KernelDag* kernel_;
};

// The sources of the terms "factor times the value of node n".
class BinaryCoefficientsContainer final : public CoefficientsContainer<BinaryCoefficient> {
public:
  static constexpr std::uint64_t kNoCoefficient = 2147483647;

  explicit BinaryCoefficientsContainer(const KernelDag& kernel);

  // Registers the term factor * value(node) at (row, column): the node's
  // coefficient is created on its first term.
  void add(NodeIndex node, std::int32_t row, std::int32_t column, double factor);
  void finalize(const FloatsRepairClassification& classification) override;

  // By node: the index of its coefficient, kNoCoefficient for no source.
  std::vector<std::uint64_t> coefficientOfNode;
  // By coefficient index (sized to the node count): its source node, -1
  // past the last coefficient.
  std::vector<std::int32_t> nodeOfCoefficient;
};

// The sources of the terms "factor times the value at position p of node
// n".
class VariadicCoefficientsContainer final : public CoefficientsContainer<VariadicCoefficient> {
public:
  static constexpr std::int64_t kNoCoefficient = 2147483647;

  explicit VariadicCoefficientsContainer(const KernelDag& kernel);

  // Registers the term factor * element(node, position) at (row, column):
  // the pair's coefficient is created on its first term.
  void add(NodeIndex node, std::uint32_t position, std::int32_t row, std::int32_t column, double factor);
  void finalize(const FloatsRepairClassification& classification) override;

  // The index of the pair's coefficient, kNoCoefficient for none (also for
  // a position past the node's vector).
  std::int64_t coefficientIndexOf(NodeIndex node, std::uint32_t position) const noexcept;
  // The number of positions a node's vector gets on its first
  // registration: the domain size of a list or set decision, the length of
  // an array, 0 for other nodes.
  static std::uint32_t maxCollectionSize(const KernelDag& kernel, NodeIndex node) noexcept;

  // By node, then element position: the coefficient index, kNoCoefficient
  // for none. Empty until the node's first registration, then at least the
  // node's maximum collection size long.
  std::vector<std::vector<std::int64_t>> coefficientOfElement;

  struct PairHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& p) const noexcept {
      return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(p.first) << 32) | p.second);
    }
  };
  // The (node, position) pairs that have a coefficient.
  std::unordered_set<std::pair<std::uint32_t, std::uint32_t>, PairHash> registeredPairs;
};

extern template class CoefficientsContainer<BinaryCoefficient>;
extern template class CoefficientsContainer<VariadicCoefficient>;

}  // namespace vorlan
