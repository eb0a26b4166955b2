// The incremental handler of xor nodes over boolean children.
//
// The value is the parity of the number of true operands, the node's
// constant counting as one more operand: 1 when that number is odd, 0 when
// it is even, NaN when the constant or a child is NaN. An operand is true
// when it is a number other than 0; 0 of either sign and NaN are not.
//
// A move only moves the tentative count of true operands, one step per
// child whose truth changed, and evaluate takes the parity of the count. A
// child turning NaN makes the node's tValue NaN, a request to recompute
// from the children; a committed NaN comes back as tValue at the next move,
// so the node is recomputed until every operand is defined again. The
// count treats NaN as false throughout.
//
// The subset representation S is a template argument only, so that the
// factory builds every n-ary kind the same way: the handler stores no set.
//
// Invariant after init and after every commit: tTruesCount == truesCount
// == computeTTruesCount (one per true position, a child standing at two
// positions counted twice, plus one for a true constant).
#pragma once

#include <cstdint>
#include <iosfwd>

#include "localsearch/kernel/scalar/NodeBoolean.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

// The xor nodes seen through one class, whatever their representation.
class NodeXor : public NodeBoolean {
public:
  // "Node <d> must contain at least one child." and "Child #<i> of <d>
  // must have a boolean domain." for the first child that is not a boolean
  // scalar.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The n-ary step of registerNaryStep: NaN when the constant or an
  // argument is NaN, else the parity of the non-zero operands.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;

  // False when the committed value is NaN or already at the target (0 to
  // lower, 1 to raise); otherwise a random child is asked to change.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;

  static bool isTrue(double x) noexcept { return x == x && x != 0; }
};

template <typename S, typename C>
class NodeXorTemplate final : public NodeXor {
public:
  // The child count is the frame's construction argument; nothing is sized.
  explicit NodeXorTemplate(std::uint32_t) {}

  // The parity of the tentative count, or a recomputation when tValue is
  // NaN.
  void evaluate(Dag& dag, NodeIndex node) override;
  // One step of the tentative count per change of truth; a NaN child also
  // makes the node's tValue NaN.
  void childModified(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The boolean-node test, then tTruesCount == truesCount, then
  // tTruesCount == computeTTruesCount.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // The boolean-node lines, then "truesCount=", "tTruesCount=" and
  // "computeTTruesCount=" lines.
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  void init(Dag& dag, NodeIndex node) override;

  // NaN when the constant or a child's tValue is NaN, else the parity of
  // the true operands.
  double computeTValue(Dag& dag, NodeIndex node) override;
  // The true operands on tValues, NaN counting as false.
  std::uint32_t computeTTruesCount(const Dag& dag, NodeIndex node) const;

  std::uint32_t truesCount() const noexcept { return truesCount_; }
  std::uint32_t tTruesCount() const noexcept { return tTruesCount_; }

private:
  std::uint32_t tTruesCount_ = 0;
  std::uint32_t truesCount_ = 0;
};

#define VORLAN_XOR_EXTERN(S) extern template class NodeXorTemplate<S, ConstantSelector>;
VORLAN_XOR_EXTERN(SubsetMask<unsigned char>)
VORLAN_XOR_EXTERN(SubsetMask<unsigned short>)
VORLAN_XOR_EXTERN(SubsetMask<unsigned int>)
VORLAN_XOR_EXTERN(SubsetMask<unsigned long long>)
VORLAN_XOR_EXTERN(SubsetBits<2>)
VORLAN_XOR_EXTERN(SubsetBits<4>)
VORLAN_XOR_EXTERN(SubsetBits<8>)
VORLAN_XOR_EXTERN(SubsetBits<16>)
VORLAN_XOR_EXTERN(Subset<unsigned short>)
VORLAN_XOR_EXTERN(Subset<unsigned int>)
#undef VORLAN_XOR_EXTERN

// The factory of xor nodes.
Node& createXorTemplate(Dag& dag, NodeIndex node);

}  // namespace vorlan
