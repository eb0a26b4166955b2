// Handlers of product nodes: the node's constant times every child.
//
// Integer products (boolean or integer children) are incremental. They keep,
// committed and tentative side by side, the number of zero children, the
// number of undefined (NaN) children and the product of the constant and
// every other child in the saturated 64-bit value space (core/
// NumericHelpers.h: INT64_MIN undefined, +-INT64_MAX the infinities). A
// changed child divides its old factor out of the kept product and
// multiplies its new one in, so a move costs constant time per changed
// child; the kept product is recomputed only when it has become infinite or
// undefined (an overflow, or an infinite factor divided out). The value
// follows from the counts: NaN while a child is NaN, else +0 while a child
// is zero (a zero beats an infinite factor), else the kept product.
//
// Double products keep no state and fold their children again at every
// evaluation in plain double arithmetic (0 * inf is NaN there).
//
// Neither offers candidate sets. The decision searches go through a random
// child; the directional ones find nothing while the committed value is
// NaN.
//
// The classes built by the factory are NodeProductTemplate<S, C> and
// NodeDoubleProductTemplate<S, C>, one per subset representation S of the
// child-count rule; neither keeps a subset, so every instance runs the code
// of its base and C only supplies the constant.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

// The evaluation step of an integer product as a function of the argument
// values: r starts at the constant; each value x in order ends the fold
// with NaN when it is NaN, else r becomes the saturated product of r and x
// (both truncated to the value space) read back as a double. The running
// product passes through a double after every factor, so beyond 2^53 it is
// rounded before the next factor.
double integerProductStep(double constant, std::span<const double> values) noexcept;

// The evaluation step of a double product: constant * x0 * x1 * ... in
// plain double arithmetic, left to right.
double doubleProductStep(double constant, std::span<const double> values) noexcept;

class NodeProduct : public NodeValue<long long> {
public:
  // "Node <d> must contain at least one child." and "Child #<i> of <d>
  // must have an integer domain." for the first child that is not a
  // boolean or integer scalar.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The value-node test, then (unless the kept product is infinite or
  // undefined) the kept product against a recomputation and its tentative
  // twin, then both counts likewise.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  // The n-ary step of registerNaryStep, the fold computeTValue makes.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // The saturated product of the constant and every child's tentative
  // value, NaN at the first NaN child.
  double computeTValue(Dag& dag, NodeIndex node) override;

  // The committed kept product converted as a plain integer (the reserved
  // codes are not mapped to infinity or NaN).
  double getProductWithoutZerosAndNaN() const noexcept { return static_cast<double>(product_); }

  // The state, for tests and dumps.
  std::int64_t productWithoutZerosAndNaN() const noexcept { return product_; }
  std::int64_t tProductWithoutZerosAndNaN() const noexcept { return tProduct_; }
  std::uint32_t zerosCount() const noexcept { return zeros_; }
  std::uint32_t tZerosCount() const noexcept { return tZeros_; }
  std::uint32_t nanCount() const noexcept { return nans_; }
  std::uint32_t tNanCount() const noexcept { return tNans_; }

  // Recomputations from the children's tentative values: the saturated
  // product of the constant and every child that is neither NaN nor zero,
  // and the numbers of NaN and of zero children.
  std::int64_t computeTValueWithoutZerosAndNaN(const Dag& dag, NodeIndex node) const;
  std::uint32_t computeTNaNCount(const Dag& dag, NodeIndex node) const;
  std::uint32_t computeTZerosCount(const Dag& dag, NodeIndex node) const;

  // The node's constant factor.
  double constant(const KernelDag& kernel, NodeIndex node) const { return constantOf(kernel, node); }

protected:
  virtual double constantOf(const KernelDag& kernel, NodeIndex node) const = 0;

private:
  std::int64_t product_ = 0;
  std::int64_t tProduct_ = 0;
  std::uint32_t zeros_ = 0;
  std::uint32_t tZeros_ = 0;
  std::uint32_t nans_ = 0;
  std::uint32_t tNans_ = 0;
};

class NodeDoubleProduct : public NodeValue<double> {
public:
  // "Node <d> must contain at least one child." and "Child #<i> of <d>
  // must have an integer or double domain." for the first child that is
  // not a scalar.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The value-node dump and "constant=".
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  // The n-ary step of registerNaryStep, the fold computeTValue makes.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // doubleProductStep over the children's tentative values.
  double computeTValue(Dag& dag, NodeIndex node) override;

  // The node's constant factor.
  double constant(const KernelDag& kernel, NodeIndex node) const { return constantOf(kernel, node); }

protected:
  virtual double constantOf(const KernelDag& kernel, NodeIndex node) const = 0;
};

// The instances the factory builds; S is the subset representation of the
// child-count rule (unused: products keep no subset), C the constant
// selector.
template <class S, class C>
class NodeProductTemplate final : public NodeProduct {
public:
  explicit NodeProductTemplate(std::uint32_t) {}

protected:
  double constantOf(const KernelDag& kernel, NodeIndex node) const override { return C::constant(kernel, node); }
};

template <class S, class C>
class NodeDoubleProductTemplate final : public NodeDoubleProduct {
public:
  explicit NodeDoubleProductTemplate(std::uint32_t) {}

protected:
  double constantOf(const KernelDag& kernel, NodeIndex node) const override { return C::constant(kernel, node); }
};

// The factories of product nodes: the integer template unless the node's
// value type is double (which gets the double one).
Node& createProductTemplate(Dag& dag, NodeIndex node);
Node& createDoubleProductTemplate(Dag& dag, NodeIndex node);

}  // namespace vorlan
