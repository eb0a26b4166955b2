// The set decision of the local search: a subset of the integers [0, n),
// n being the domain size of the node's set descriptor.
//
// A move edits the set by toggling values (flip) or emptying it (clear).
// Its changes are kept as a toggle bitset over the committed membership
// bitset, together with the list of the values the move touched, so that
// commit and rollback cost what the move touched and parents can list the
// values that entered and left the set through the node's collection view
// (SetDecision kind), which refers to the fields below.
//
// The set also carries the intrinsic constraint the presolve found: values
// that must be in it (required) and values that must not (forbidden). The
// violation count is the number of required values missing plus the number
// of forbidden values present; evaluate updates it from the values the move
// added and removed.
//
// Invariants between operations: tentative membership of v is committed
// bit XOR toggle bit; every value whose toggle bit is set is in touched_
// with its touched bit set; touched_ holds no value twice; committedCount_
// is the number of committed bits and tentativeCount_ the number of
// tentative members. Between moves the toggle and touched bitsets and
// touched_ are empty, and each count equals its tentative twin.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/collections/BitsetCollectionCursor.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

class NodeSetStructure;

class NodeSetVar final : public NodeSet<double> {
public:
  // Above this domain size, a move that touched fewer than one value in
  // kPerBitClearRatio has its bitsets cleared bit by bit, else word by word.
  static constexpr std::uint32_t kPerBitClearDomain = 1024;
  static constexpr std::uint64_t kPerBitClearRatio = 1024;

  NodeSetVar();
  ~NodeSetVar() override;
  NodeSetVar(const NodeSetVar&) = delete;
  NodeSetVar& operator=(const NodeSetVar&) = delete;

  // Editing. After a flip, or a clear that returned true, the caller marks
  // the node modified and tells the collection listeners.
  //
  // Toggles the tentative membership of x truncated; the caller passes a
  // value of the domain.
  void flip(double x);
  // Toggles every tentative member off; false, changing nothing, when the
  // tentative set is already empty.
  bool clear();

  // Reads of the node's own state (the collection view reads the same).
  std::uint32_t domainSize() const noexcept { return domainSize_; }
  std::int64_t committedCount() const noexcept { return committedCount_; }
  std::int64_t tentativeCount() const noexcept { return tentativeCount_; }
  bool isCommittedMember(std::uint32_t v) const noexcept { return v < domainSize_ && committedBits_.test(v); }
  bool isTentativeMember(std::uint32_t v) const noexcept {
    return v < domainSize_ && committedBits_.test(v) != toggleBits_.test(v);
  }
  // The values toggled in the current move, once each, in order of first
  // toggle.
  const std::vector<std::uint64_t>& touchedValues() const noexcept { return touched_; }
  const BitsetCollectionCursor& memberCursor() const noexcept { return cursor_; }
  // The committed membership (n bits) and the toggles of the current move:
  // the tentative membership is their XOR.
  const KernelBitset& committedMembers() const noexcept { return committedBits_; }
  const KernelBitset& toggles() const noexcept { return toggleBits_; }
  std::int64_t committedViolation() const noexcept { return committedViolation_; }
  std::int64_t tentativeViolation() const noexcept { return tentativeViolation_; }
  // Whether the last commit or rollback cleared the bitsets bit by bit
  // (false: word by word).
  bool lastClearWasPerBit() const noexcept { return lastClearPerBit_; }

  // Node
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  bool holdsNumbers() const override { return true; }
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

private:
  // The per-bit path pays when the domain is large and the move small.
  bool clearsPerBit() const noexcept {
    return domainSize_ > kPerBitClearDomain && touched_.size() * kPerBitClearRatio < domainSize_;
  }
  // Committed violation recomputed from the committed membership.
  std::int64_t recountViolation() const noexcept;

  std::int64_t committedCount_ = 0;
  std::int64_t tentativeCount_ = 0;
  KernelBitset committedBits_;
  KernelBitset toggleBits_;
  BitsetCollectionCursor cursor_;  // over committedBits_
  KernelBitset touchedBits_;
  std::vector<std::uint64_t> touched_;
  const NodeSetStructure* structure_ = nullptr;  // domain size, required and forbidden values
  // n bits each, or empty when the descriptor lists no such value.
  KernelBitset requiredBits_;
  KernelBitset forbiddenBits_;
  std::int64_t committedViolation_ = 0;
  std::int64_t tentativeViolation_ = 0;
  std::uint32_t domainSize_ = 0;
  bool lastClearPerBit_ = false;
  std::vector<std::uint64_t> members_;  // scratch of clear
};

}  // namespace vorlan
