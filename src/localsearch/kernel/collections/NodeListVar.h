// The list decision of the local search: an ordered sequence of distinct
// integers taken from the domain [0, n), at most n long, n being the domain
// size of the node's list descriptor.
//
// A move edits the list through a few operations (write an element, change
// the length, write a position without touching any value); its changes are
// kept as an overlay of change records on the committed list, indexed by
// position and by value through plain vectors, so that reading or writing
// one element costs constant time and a move costs time in proportion to
// the positions it touches. Commit folds the overlay into the committed
// list, rollback throws it away.
//
// The list also carries the intrinsic constraint the presolve found: values
// that must be in it (needed) and values that must not (forbidden). The
// violation count is the number of needed values missing plus the number of
// forbidden values present; evaluate updates it from the values the move
// touched.
//
// Every reader (parents, moves, solution layers) reads the list through the
// node's collection view, of the ListDecision kind, which refers to the
// fields below.
//
// Invariants between moves: memberBits_ is set exactly for the keys of
// committedPositions_; committedElements_[committedPositions_[v]] == v;
// changes_ and touchedValues_ are empty, no entry of positionChange_ or
// valueChange_ names a record and touchedBits_ is clear; tentativeLength_ equals the
// committed length; the two violation counts are equal. During a move every
// record (ListChangeEntry: a position of the list and the tentative element
// there, INT64_MIN when undefined) is indexed by positionChange_ at its
// position, and by valueChange_ at its value when that value lies in the
// domain; valueChange_[v] = r implies that record r holds v.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

class NodeListStructure;

// The committed element at `index` of a list, read with the integer
// specials (INT64_MIN NaN, INT64_MIN + 1 minus infinity, INT64_MAX plus
// infinity); NaN when the index is negative or not below the length.
double intVectorValueAt(const std::vector<std::int64_t>& elements, std::int64_t index) noexcept;

class NodeListVar final : public NodeIndexable<double> {
public:
  NodeListVar();
  ~NodeListVar() override;
  NodeListVar(const NodeListVar&) = delete;
  NodeListVar& operator=(const NodeListVar&) = delete;

  // Editing. After a true result the caller marks the node modified and
  // tells the collection listeners.
  //
  // Makes x the tentative element at position p; false when x already is
  // there. A value that sits elsewhere moves and leaves an undefined hole
  // at its former position, which the move must fill before it commits.
  bool setElement(std::uint32_t p, double x);
  // The same when the caller knows q, the tentative position of x (-1 when
  // x is not in the list).
  bool placeElement(std::uint32_t p, double x, std::int64_t q);
  // Makes the tentative list L long: new positions are undefined, the
  // values of the positions cut off leave the list. False when it already
  // is L long.
  bool resize(std::uint32_t length);
  // Writes x at p without touching any value: swaps and permutations write
  // both positions with it.
  void recordElementChange(std::uint32_t p, double x);
  // The same with the element as the list holds it (INT64_MIN undefined).
  void recordElement(std::uint32_t p, std::int64_t value);
  // Reverses positions s .. s + k - 1 (all below the tentative length) by
  // exchanging s + i with s + k - 1 - i for i = 0, 1, ..., k / 2 - 1, each
  // exchange writing the first position, then the second, as a swap of the
  // two elements does.
  void reverseRange(std::uint32_t s, std::uint32_t k);
  // Inner steps of the edits and of commit.
  void touchValue(double x);
  void setValueRecord(std::int64_t v, std::int32_t record);
  void applyCommittedChange(std::uint32_t p, std::int64_t v);

  // Reads of the node's own state (the collection view reads the same).
  std::uint32_t domainSize() const noexcept { return domainSize_; }
  std::uint32_t tentativeLength() const noexcept { return tentativeLength_; }
  std::uint32_t committedLength() const noexcept { return static_cast<std::uint32_t>(committedElements_.size()); }
  // The tentative element at p (NaN for an undefined element or a position
  // outside the list) and the committed one.
  // Read from the node's own fields, as the collection view reads them.
  double tentativeElementAt(std::int64_t p) const noexcept {
    if (p < 0 || p >= static_cast<std::int64_t>(tentativeLength_)) return std::numeric_limits<double>::quiet_NaN();
    return int64ToDouble(elementAt(static_cast<std::uint32_t>(p)));
  }
  double committedElementAt(std::int64_t p) const noexcept { return intVectorValueAt(committedElements_, p); }
  // The tentative (committed) position of v, -1 when v is not in the list.
  std::int64_t tentativePositionOf(std::int64_t v) const noexcept;
  std::int64_t committedPositionOf(std::int64_t v) const;
  const std::vector<ListChangeEntry>& changes() const noexcept { return changes_; }
  const std::vector<std::uint32_t>& touchedValues() const noexcept { return touchedValues_; }
  std::int64_t committedViolation() const noexcept { return committedViolation_; }
  std::int64_t tentativeViolation() const noexcept { return tentativeViolation_; }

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
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

private:
  bool inDomain(std::int64_t v) const noexcept { return v >= 0 && v < static_cast<std::int64_t>(domainSize_); }
  std::int32_t recordAt(std::uint32_t p) const noexcept {
    return p < positionChange_.size() ? positionChange_[p] : -1;
  }
  // The tentative element at p, a position below the tentative length.
  std::int64_t elementAt(std::uint32_t p) const noexcept {
    const std::int32_t r = recordAt(p);
    if (r >= 0) return changes_[static_cast<std::size_t>(r)].value;
    return p < committedElements_.size() ? committedElements_[p] : std::numeric_limits<std::int64_t>::min();
  }
  // Value v is placed by record r.
  bool recordsValue(std::int64_t v, std::int32_t r) const noexcept {
    return v >= 0 && v < static_cast<std::int64_t>(valueChange_.size()) &&
           valueChange_[static_cast<std::size_t>(v)] == static_cast<std::uint32_t>(r);
  }
  void dropRecord(std::uint32_t p, std::int32_t record);
  // Empties the overlay, keeping the index vectors' storage (all -1).
  void clearOverlay() noexcept;
  // Committed violation recomputed from the committed membership.
  std::int64_t recountViolation() const noexcept;

  std::uint32_t tentativeLength_ = 0;
  std::vector<std::int64_t> committedElements_;
  std::vector<std::int32_t> positionChange_;
  std::vector<std::uint32_t> valueChange_;  // kNoListEntry: none
  std::vector<ListChangeEntry> changes_;
  std::vector<std::uint32_t> touchedValues_;
  std::unordered_map<std::uint32_t, std::uint32_t> committedPositions_;
  // committedPositions_ again, by value (domainSize_ entries), for the
  // position reads of the moves; entries of values not committed are stale.
  std::vector<std::uint32_t> committedPositionByValue_;
  KernelBitset memberBits_;
  KernelBitset touchedBits_;
  const NodeListStructure* structure_ = nullptr;
  // n bits each, or empty when the descriptor lists no such value.
  KernelBitset neededBits_;
  KernelBitset forbiddenBits_;
  std::int64_t committedViolation_ = 0;
  std::int64_t tentativeViolation_ = 0;
  std::uint32_t domainSize_ = 0;
};

}  // namespace vorlan
