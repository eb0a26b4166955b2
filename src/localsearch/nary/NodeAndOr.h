// Incremental handlers of and and or nodes over boolean children.
//
// An and is 1 when no child is 0, an or is 1 when some child is 1; either
// is NaN as soon as a child is NaN. Each handler keeps, on committed values,
// the set of the child positions that decide its value (the false children
// of an and, the true children of an or) and a tentative count of such
// children. A move only moves the count, one step per changed child, and
// the value follows from the count; the set is brought up to date at
// commit, one child at a time (childCommitted). While a child is NaN the
// count cannot tell the value, so the node is then recomputed from its
// children at every evaluation.
//
// A child is false when it equals 0 and true when it is a number other
// than 0; NaN is neither.
//
//                       and                  or
//   members             false children       true children
//   increase candidates the members          every position
//   decrease candidates every position       the members
//   raising asks        a member to rise     a non-member to rise
//   lowering asks       a non-member to fall a member to fall
//
// Invariants after init, commit and rollback: the tentative count equals
// the number of members; a position is a member exactly when its child's
// committed value is false (and) or true (or).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "localsearch/kernel/scalar/NodeBoolean.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

// The evaluation steps as functions of the argument values: NaN at the
// first NaN value; otherwise the and is 0 when some value is 0, else 1,
// and the or is 1 when some value differs from 0, else 0 (so 1 and 0 for
// no values).
double andStep(std::span<const double> values) noexcept;
double orStep(std::span<const double> values) noexcept;

// The two families seen through one class each, whatever their subset
// representation.
class NodeAnd : public NodeBoolean {
public:
  // "Node <d> must contain at least one child." and "Child #<i> of <d>
  // must have a boolean domain." for the first child that is not a boolean
  // scalar.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The n-ary step of registerNaryStep, the fold computeTValue makes.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // andStep over the children's tentative values.
  double computeTValue(Dag& dag, NodeIndex node) override;

  // The member predicate: x is 0 (either sign), not NaN.
  static bool isMember(double x) noexcept { return x == 0; }
  static constexpr bool kIsAnd = true;
};

class NodeOr : public NodeBoolean {
public:
  // As NodeAnd.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // orStep over the children's tentative values.
  double computeTValue(Dag& dag, NodeIndex node) override;

  // The member predicate: x is a number other than 0.
  static bool isMember(double x) noexcept { return x == x && x != 0; }
  static constexpr bool kIsAnd = false;
};

// The one implementation of both families over the subset representation
// S; Family is NodeAnd or NodeOr.
template <typename Family, typename S>
class NodeLogicTemplate : public Family {
public:
  // An empty set sized for n child positions.
  explicit NodeLogicTemplate(std::uint32_t n);

  // tValue from the tentative count, or recomputed when it is NaN.
  void evaluate(Dag& dag, NodeIndex node) override;
  // Moves the tentative count by the child's change of membership; a NaN
  // child makes the node's tValue NaN (a request to recompute).
  void childModified(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  // Re-judges the one position on the child's new value.
  void childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The boolean-node test, the set against its predicate over the
  // children's tValues, and the count against the set.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;

  // Nothing when the committed value is NaN or already at the target;
  // otherwise a random member or non-member (see the table above) is asked
  // to move its child.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  // A random child when the committed value is NaN, else the way that
  // flips the value.
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;

  // The members on one side, every position on the other. The k-th
  // candidate and the membership tests are not offered (base answers).
  std::uint32_t nbIncreaseCandidates(const Dag& dag, NodeIndex node) const override;
  std::uint32_t nbDecreaseCandidates(const Dag& dag, NodeIndex node) const override;
  // A random member (kNoCandidate when there is none) or a random position.
  std::uint32_t randomIncreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override;
  std::uint32_t randomDecreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override;

  void init(Dag& dag, NodeIndex node) override;

  // The committed set and counts (falsePositions / falsesCount /
  // tFalsesCount of an and, truePositions / truesCount / tTruesCount of an
  // or).
  const S& members() const noexcept { return members_; }
  std::uint32_t count() const noexcept { return members_.count(); }
  std::uint32_t tentativeCount() const noexcept { return tCount_; }
  // A random member over the node's n positions, kNoCandidate when there
  // is none (randomFalsePosition, randomTruePosition).
  std::uint32_t randomMember(std::uint32_t& randomState, std::uint32_t n) const;

private:
  // A random position outside the set: kNoCandidate when there is none,
  // the only one without a draw.
  std::uint32_t randomNonMember(std::uint32_t& randomState, std::uint32_t n) const;
  // The increase (up) or decrease path: a random member or non-member is
  // asked to move its child the same way.
  bool movePath(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node, bool up);

  std::uint32_t tCount_ = 0;
  S members_;
};

template <typename S>
class NodeAndTemplate final : public NodeLogicTemplate<NodeAnd, S> {
public:
  using NodeLogicTemplate<NodeAnd, S>::NodeLogicTemplate;
  const S& falsePositions() const noexcept { return this->members(); }
  std::uint32_t falsesCount() const noexcept { return this->count(); }
  std::uint32_t tFalsesCount() const noexcept { return this->tentativeCount(); }
  std::uint32_t randomFalsePosition(std::uint32_t& randomState, std::uint32_t n) const {
    return this->randomMember(randomState, n);
  }
};

template <typename S>
class NodeOrTemplate final : public NodeLogicTemplate<NodeOr, S> {
public:
  using NodeLogicTemplate<NodeOr, S>::NodeLogicTemplate;
  const S& truePositions() const noexcept { return this->members(); }
  std::uint32_t truesCount() const noexcept { return this->count(); }
  std::uint32_t tTruesCount() const noexcept { return this->tentativeCount(); }
  std::uint32_t randomTruePosition(std::uint32_t& randomState, std::uint32_t n) const {
    return this->randomMember(randomState, n);
  }
};

#define VORLAN_LOGIC_EXTERN(S)                              \
  extern template class NodeLogicTemplate<NodeAnd, S>;      \
  extern template class NodeLogicTemplate<NodeOr, S>;
VORLAN_LOGIC_EXTERN(SubsetMask<unsigned char>)
VORLAN_LOGIC_EXTERN(SubsetMask<unsigned short>)
VORLAN_LOGIC_EXTERN(SubsetMask<unsigned int>)
VORLAN_LOGIC_EXTERN(SubsetMask<unsigned long long>)
VORLAN_LOGIC_EXTERN(SubsetBits<2>)
VORLAN_LOGIC_EXTERN(SubsetBits<4>)
VORLAN_LOGIC_EXTERN(SubsetBits<8>)
VORLAN_LOGIC_EXTERN(SubsetBits<16>)
VORLAN_LOGIC_EXTERN(Subset<unsigned short>)
VORLAN_LOGIC_EXTERN(Subset<unsigned int>)
#undef VORLAN_LOGIC_EXTERN

// The factories of and and or nodes.
Node& createAndTemplate(Dag& dag, NodeIndex node);
Node& createOrTemplate(Dag& dag, NodeIndex node);

}  // namespace vorlan
