// The propagators of the set and list decisions.
//
// A collection decision may have thousands of parents that each look at one
// value or one position of it: contains(C, c), indexOf(L, v), at(L, i), an
// intersection with a constant array, its count. Telling every parent of
// every change would make a one-value move cost the number of parents.
// These propagators keep tables from the constant a parent tests to that
// parent, built once with the model, and on a change look up only the
// values and positions the move touched: one table lookup per touched
// value or position. The parents they track are marked for evaluation but
// not told which child changed (their handlers read the decision's view
// when evaluated); the other parents stay generic and are scheduled as
// usual by the base.
//
// Tables are indexed by value (or position), grow during set-up to the
// largest index written, and hold -1 where no parent is tracked. They never
// change once the model is set up.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/propagation/NodePropagator.h"

namespace vorlan {

class NodeListVar;

// What set and list decisions track alike: the count parent, the
// contains(C, constant) parents and the intersections with a constant
// array, by the values of the decision's domain [0, n).
class CollectionVarPropagator : public NodePropagator {
public:
  std::uint32_t domainSize() const noexcept { return domainSize_; }
  std::int32_t countParent() const noexcept { return countParent_; }
  const std::vector<std::int32_t>& containsTable() const noexcept { return contains_; }
  const std::vector<std::int32_t>& intersectionIndex() const noexcept { return intersectionIndex_; }
  const std::vector<std::vector<std::uint32_t>>& intersectionLists() const noexcept { return intersectionLists_; }

  // Accepts the first count parent, the first contains(C, v) parent of
  // each constant v of [0, n), and every intersection with a constant or
  // compact array among its first two children, each under its switch.
  bool acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                    std::uint32_t parent) override;

protected:
  CollectionVarPropagator(std::uint32_t node, std::uint32_t domainSize) : NodePropagator(node), domainSize_(domainSize) {}

  // The value of a constant child as a domain index, or -1 when the child
  // is not a constant or its value lies outside [0, n).
  std::int64_t constantIndex(const KernelDag& kernel, std::uint32_t child) const noexcept;
  // Sets table[v] to parent unless an entry is already there (then false).
  static bool record(std::vector<std::int32_t>& table, std::int64_t v, std::uint32_t parent);
  // The tracked parent at table[v] (low 32 bits of v), -1 when none.
  static std::int32_t lookup(const std::vector<std::int32_t>& table, std::int64_t v) noexcept {
    const auto i = static_cast<std::uint32_t>(v);
    return i < table.size() ? table[i] : -1;
  }
  static void markEntry(Dag& dag, CommitEngine& engine, std::int32_t parent, std::uint32_t first,
                        std::uint32_t last, bool& pending) {
    if (parent >= 0) markParent(dag, engine, static_cast<std::uint32_t>(parent), first, last, pending);
  }
  // The contains parent and the intersection list of value v.
  void markValue(Dag& dag, CommitEngine& engine, std::int64_t v, std::uint32_t first, std::uint32_t last,
                 bool& pending) const;
  void markCount(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last, bool& pending) const {
    markEntry(dag, engine, countParent_, first, last, pending);
  }
  // For each change of the list's move, the parents of indexOfTable, the
  // contains parent and the intersection list of the value that was at the
  // position before the move and of the value there now (undefined values
  // skipped).
  void markListChanges(Dag& dag, CommitEngine& engine, const NodeListVar& list,
                       const std::vector<std::int32_t>& indexOfTable, std::uint32_t first, std::uint32_t last,
                       bool& pending) const;

private:
  bool acceptIntersection(const KernelDag& kernel, std::uint32_t parent);
  void appendToIntersectionList(std::int64_t w, std::uint32_t parent);

  std::uint32_t domainSize_;
  std::int32_t countParent_ = -1;
  std::vector<std::int32_t> contains_;
  std::vector<std::int32_t> intersectionIndex_;
  std::vector<std::vector<std::uint32_t>> intersectionLists_;
};

class SetVarPropagator final : public CollectionVarPropagator {
public:
  SetVarPropagator(std::uint32_t node, std::uint32_t domainSize) : CollectionVarPropagator(node, domainSize) {}

  // The set decision touched a value in the current move.
  bool hasChanges(const Dag& dag) const override;
  // The contains parent and the intersection list of every value whose
  // membership differs from the committed set, then the count parent when
  // the size differs.
  bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) override;
};

class ListVarPropagator final : public CollectionVarPropagator {
public:
  ListVarPropagator(std::uint32_t node, std::uint32_t domainSize) : CollectionVarPropagator(node, domainSize) {}

  const std::vector<std::int32_t>& atTable() const noexcept { return at_; }
  const std::vector<std::int32_t>& indexOfTable() const noexcept { return indexOf_; }

  // What a set tracks, then the first indexOf(L, v) parent of each
  // constant v and the first at(L, i) parent of each constant position i
  // of [0, n), each under its switch.
  bool acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                    std::uint32_t parent) override;
  // The list's change list is not empty.
  bool hasChanges(const Dag& dag) const override;
  // The at parents of the changed positions, the value parents of the
  // values that left and entered them, then the count parent when the
  // length differs.
  bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) override;

private:
  std::vector<std::int32_t> at_;
  std::vector<std::int32_t> indexOf_;
};

}  // namespace vorlan
