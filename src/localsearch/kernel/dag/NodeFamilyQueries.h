// Handlers of the queries over a collection family (child #0, kind
// collection_family): the position of the member holding a value (find),
// whether some member holds it (family_contains), and the structural tests
// partition (every value held exactly once), disjoint (no value held
// twice) and cover (every value held).
//
// In the Dag they read the owner map and the counters that the family
// node keeps up to date incrementally, so each evaluation costs O(1); the
// family is evaluated first, as it has a lower rank. Inside compiled
// function bodies there is no family state: the steps take the members as
// inputs and recompute from their contents.
//
// Undefined operands give NaN, never an exception; values outside the
// family's range [0, n) count as not contained (0, or -1 for find).
#pragma once

#include <cstdint>

#include "localsearch/kernel/scalar/NodeBoolean.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeCollectionFamily;

// find(F, v): the position of the first member of F holding v (truncated),
// -1 when none does or v lies outside [0, n); NaN when v is NaN.
class NodeFind final : public NodeValue<long long> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the value, every member of the family, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // The committed value against a scan of the members, then the value
  // test.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;

private:
  const NodeCollectionFamily* family_ = nullptr;
};

// family_contains(F, v): 1 when some member of F holds v (truncated), 0
// when none does or v lies outside [0, n); NaN when v is NaN.
class NodeFamilyContains final : public NodeBoolean {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the value, every member of the family, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;

private:
  const NodeCollectionFamily* family_ = nullptr;
};

// The three tests over the family at child #0; the model builder shapes
// their children, so any are accepted. Violation amounts (committed value
// and counters, or tentative ones): a NaN value 0 when the node is
// failable, else 1; with bounds [1, 1] (the test must hold) the number of
// values the family gets wrong (defects, overlaps, uncovered values); with
// an upper bound of 0 (the test must fail) 1 when it holds; else 0.
class NodeFamilyTest : public NodeBoolean {
public:
  enum class Test : std::uint8_t { Partition, Disjoint, Cover };

  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // One step: every member of the family, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;

  Test test() const noexcept { return test_; }

protected:
  explicit NodeFamilyTest(Test test) noexcept : test_(test) {}

private:
  double violationOf(const Dag& dag, NodeIndex node, double x, bool tentative) const;
  // The family's count of values this test gets wrong.
  std::int32_t wrongValues(bool tentative) const noexcept;

  Test test_;
  const NodeCollectionFamily* family_ = nullptr;
};

class NodePartition final : public NodeFamilyTest {
public:
  NodePartition() noexcept : NodeFamilyTest(Test::Partition) {}
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeDisjoint final : public NodeFamilyTest {
public:
  NodeDisjoint() noexcept : NodeFamilyTest(Test::Disjoint) {}
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeCover final : public NodeFamilyTest {
public:
  NodeCover() noexcept : NodeFamilyTest(Test::Cover) {}
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

}  // namespace vorlan
