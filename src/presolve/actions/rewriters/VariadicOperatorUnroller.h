// The action that unrolls aggregates over small collections of known size.
//
// fun_sum(C, f) over a range or an array C of n elements becomes sum(f(c0),
// ..., f(cn-1)); aggregate_max(A) becomes max(A's elements), and so on for
// products, minima, logical and, or and xor, and for arrays defined by a
// function. Each term of a function aggregate is a copy of the part of the
// function's body that depends on its arguments, the first argument bound
// to the element. A function array whose function also takes the previous
// element (a running state, a[i] = f(c_i, a[i-1]) with the initial value
// as third operand) gets each term with the second argument bound to the
// term before it, the first to the initial value. Passes repeat until one
// unrolls nothing or the pass limit is reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {

class PDag;
class PNodeArgumentMap;

// The nodes above some start nodes, up to (and without) some stop nodes:
// the part of a function's body that depends on its arguments.
class PUpwardCollector {
public:
  // Walks up the parents from `starts` (each counted once), never past a
  // stop node, skipping parents that nothing uses any more. Refuses (false,
  // empty region) at the first node when `maxSize` nodes would be reached,
  // at a function node, and at level 1 at an index_of, a list_adj_sum or an
  // `at` over a list.
  bool collect(PDag& dag, const std::vector<PNode>& starts, const std::vector<PNode>& stops, std::int32_t maxSize,
               std::int32_t level);
  // The collected nodes in visiting order.
  const std::vector<PNode>& region() const noexcept { return region_; }

private:
  std::vector<bool> visited_;
  std::vector<PNode> stack_;
  std::vector<PNode> region_;
};

// Copies a region with some of its nodes bound to given nodes.
class PSubDagCopier {
public:
  explicit PSubDagCopier(PDag& dag) noexcept : dag_(&dag) {}
  // A copy of every region node (the bound nodes standing for `first` and
  // `second` are replaced by `firstValue` and `secondValue`), linked to the
  // copies of its operands inside the region and to the operands outside
  // it as they are.
  void copy(const std::vector<PNode>& region, PNode first, PNode firstValue, PNode second, PNode secondValue);
  // The copy of `node` made by the last copy, or `node` itself.
  PNode copyOf(PNode node) const;

private:
  PDag* dag_;
  std::unordered_map<std::uint32_t, PNode> copies_;
  std::vector<PNode> copyList_;
};

class VariadicOperatorUnroller final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action. The settings are read
  // as they are (the plan keeps them in range).
  VariadicOperatorUnroller(PDag& dag, const VariadicOperatorUnrollerSettings& settings);
  ~VariadicOperatorUnroller() override;

  void run() override;
  std::string name() const override { return "VariadicOperatorUnroller"; }

  // The number of elements of a collection node: the operands of an array,
  // the values of a constant or compact array, b - a (0 when b <= a) for a
  // range whose ends are known integers; nothing for any other node.
  static std::optional<std::int64_t> iterationCount(PNode collection);
  // The integer value of a scalar integral node that is known: a single
  // point of a node that cannot fail, or the size of an array counted.
  static std::optional<std::int64_t> knownIntValue(PNode node);
  // One node per element, in order: the array's operands, or new constants.
  static std::vector<PNode> collectionElements(PNode collection);

private:
  // The terms of a function aggregate, or false when it stays as it is.
  bool expandFunction(PNode candidate, std::int64_t count);

  PDag* dag_;
  std::int32_t level_;
  std::int32_t maxRange_;
  std::int32_t maxSubDagFunctionSize_;
  std::int32_t maxNbPasses_;
  std::unique_ptr<PNodeArgumentMap> arguments_;
  std::unique_ptr<PUpwardCollector> collector_;
  std::unique_ptr<PSubDagCopier> copier_;
  std::vector<PNode> terms_;
};

}  // namespace vorlan
