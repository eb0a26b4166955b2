// Domains of the list and set decisions: what the presolve has learned
// about a collection of distinct values from 0 .. n - 1.
//
// Besides the range of the number of elements (count), a decision domain
// records per value whether it is certainly in, certainly out, or
// undecided, and for lists the position at which an in-value stands. A
// contradiction (a value both required and excluded, a required value
// outside 0 .. n - 1, two positions for one list value, two values at one
// position) marks the value invalid and sets has_invalid, after which the
// domain stays empty until it is re-initialised or overwritten.
//
// Invariants while has_invalid is clear: nb_in + nb_out + nb_unknown = n
// (the counters count the statuses); every recording narrows count to
// [nb_in, n - nb_out], and for lists to at least p + 1 elements for every
// taken position p. The counters make isEmpty constant-time. The per-value
// statuses, the position bits and the recorded lists are allocated on the
// first recording, so a domain that never learned a value costs only its
// fixed fields; the recorded lists make the in/out enumeration proportional
// to what was recorded, and are sorted lazily, at most once after each
// out-of-order append.
//
// Statuses are read through one encoding for both classes: a position
// p >= 0 (the value is in at p, lists only), kOut, kIn (in, position not
// known), kUndecided, kInvalid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/domains/CollectionDomain.h"

namespace vorlan {

class DecisionCollectionDomain : public CollectionDomain {
public:
  // "{ count = C, nb_in = I, nb_out = O, nb_unknown = U, has_invalid = 0|1 }".
  std::string toString() const override;
  // has_invalid, an empty count, or a count that cannot hold the in-values
  // or cannot be reached with the values not out.
  bool isEmpty() const override;
  // The counts include each other and every in-value (and its position) and
  // out-value recorded here follows from other's knowledge; a domain that
  // recorded statuses includes none that recorded nothing.
  bool includes(const PDomain& other) const override;
  // The same count ends, the same has_invalid, and each domain's recorded
  // knowledge follows from the other's.
  bool equals(const PDomain& other) const override;
  // Narrows the count and records other's in-values (with their positions)
  // and out-values; an empty other makes this domain invalid. Nothing
  // happens when this domain is already empty.
  void intersectWith(PNode node, const PDomain& other) override;

  void restrictCount(PNode node, DoubleInterval x) override;
  DoubleInterval count() const override { return count_; }
  // count is non-empty and its lower end reaches n.
  bool certainlyContainsAll() const override;
  bool isInvalid(std::int64_t v) const override { return statusOf(v) == kInvalid; }
  bool isUndecided(std::int64_t v) const override { return statusOf(v) == kUndecided; }
  // Each records the values in order, notifies once when the domain changed
  // and returns false; an empty input does nothing. A value outside
  // 0 .. n - 1 required in makes the domain invalid; excluded, it is
  // ignored.
  bool addInAll(PNode node, const std::vector<std::int64_t>& values) override;
  bool addIn(PNode node, std::int64_t v) override;
  bool addOutAll(PNode node, const std::vector<std::int64_t>& values) override;
  bool addOut(PNode node, std::int64_t v) override;
  // All values in when certainlyContainsAll (and `in` is given), all out
  // when the count is at most 0 (and `out` is given), else the recorded
  // values.
  void inOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const override;
  void sortedInOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const override;
  // count differs from [0, n] ([1, -1] when n < 0).
  bool countIsRestricted() const override;
  bool hasValueStatuses() const override { return statusesRecorded(); }
  bool hasIn() const override { return nbIn_ != 0; }
  bool isIn(std::int64_t v) const override;
  bool isOut(std::int64_t v) const override { return statusOf(v) == kOut; }

  // The values recorded in and out, in recording order (a value made
  // invalid later stays listed); both vectors are emptied when nothing was
  // ever recorded. Either pointer may be null.
  void recordedInOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const;
  // The same, ascending; sorts the recorded lists in place when needed.
  void sortedRecordedInOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const;
  // Notifies the listeners with `node`, as after a change made without one
  // (init).
  void notifyChanged(PNode node) const { notifyListeners(node); }
  // The full domain of size n: count [0, n] ([1, -1] when n < 0), every
  // value undecided, nothing recorded.
  virtual void init(std::int64_t n);

  std::int64_t domainSize() const noexcept { return domainSize_; }
  std::uint32_t nbIn() const noexcept { return nbIn_; }
  std::uint32_t nbOut() const noexcept { return nbOut_; }
  std::uint32_t nbUnknown() const noexcept { return nbUnknown_; }
  bool hasInvalid() const noexcept { return hasInvalid_; }

protected:
  static constexpr std::int32_t kOut = -1;
  static constexpr std::int32_t kIn = -2;
  static constexpr std::int32_t kUndecided = -3;
  static constexpr std::int32_t kInvalid = -4;

  // Every domain starts as init(0).
  explicit DecisionCollectionDomain(PDomainManager& manager) noexcept : CollectionDomain(manager) {}
  DecisionCollectionDomain(const DecisionCollectionDomain&) = default;
  DecisionCollectionDomain& operator=(const DecisionCollectionDomain&) = default;

  // The status store of the class, in the shared encoding. status and
  // setStatus take a value of 0 .. n - 1 and need the store sized.
  virtual bool statusesRecorded() const = 0;
  // Sizes the store to n, every value undecided.
  virtual void sizeStatuses() = 0;
  virtual std::int32_t status(std::int64_t v) const = 0;
  virtual void setStatus(std::int64_t v, std::int32_t code) = 0;

  // How intersectWith records an in-value whose status in the other domain
  // is `otherStatus` (a position or kIn); returns whether it changed this
  // domain.
  virtual bool recordInFrom(std::int64_t v, std::int32_t otherStatus);

  bool inRange(std::int64_t v) const noexcept { return v >= 0 && v < domainSize_; }
  // The status of v; kUndecided when nothing is recorded and for a value
  // outside 0 .. n - 1.
  std::int32_t statusOf(std::int64_t v) const;

  // The recording steps; each returns whether it changed the domain and
  // notifies nobody.
  bool recordIn(std::int64_t v);
  bool recordOut(std::int64_t v);
  bool markInvalid(std::int64_t v);
  // An undecided v becomes in, with status `code` (kIn or a position).
  void makeIn(std::int64_t v, std::int32_t code);
  // count ∩= [lo, hi], an empty pair giving [1, -1].
  void narrowCount(double lo, double hi);

private:
  // Whether this domain's recorded statuses follow from other's knowledge.
  bool valuesFollowFrom(const DecisionCollectionDomain& other) const;

  std::int64_t domainSize_ = 0;  // n
  DoubleInterval count_{0, 0};
  std::uint32_t nbIn_ = 0;
  std::uint32_t nbOut_ = 0;
  std::uint32_t nbUnknown_ = 0;
  bool hasInvalid_ = false;
  // Recorded values in recording order; sorted in place on demand, which
  // changes no content, hence mutable. A flag is true while its list is
  // ascending.
  mutable std::vector<std::int64_t> inValues_;
  mutable bool inSorted_ = true;
  mutable std::vector<std::int64_t> outValues_;
  mutable bool outSorted_ = true;
};

// The domain of set decisions.
class SetDomain final : public DecisionCollectionDomain {
public:
  explicit SetDomain(PDomainManager& manager) noexcept : DecisionCollectionDomain(manager) {}
  SetDomain(const SetDomain&) = default;
  SetDomain& operator=(const SetDomain&) = default;

  PDomainKind kind() const override { return PDomainKind::Set; }
  void init(std::int64_t n) override;
  // createFull: init with like's size.
  void makeFull(const SetDomain& like) { init(like.domainSize()); }

protected:
  bool statusesRecorded() const override { return !statuses_.empty(); }
  void sizeStatuses() override;
  std::int32_t status(std::int64_t v) const override { return -static_cast<std::int32_t>(statuses_[v]); }
  void setStatus(std::int64_t v, std::int32_t code) override { statuses_[v] = static_cast<std::uint8_t>(-code); }

private:
  // One byte per value once a value was recorded: 1 out, 2 in, 3
  // undecided, 4 invalid (the negated shared codes).
  std::vector<std::uint8_t> statuses_;
};

// The domain of list decisions: a set domain that also knows at which
// position some in-values stand.
class ListDomain final : public DecisionCollectionDomain {
public:
  explicit ListDomain(PDomainManager& manager) noexcept : DecisionCollectionDomain(manager) {}
  ListDomain(const ListDomain&) = default;
  ListDomain& operator=(const ListDomain&) = default;

  PDomainKind kind() const override { return PDomainKind::List; }

  // Record that value v stands at position p, in order, notify once when
  // the domain changed and return false; an empty input does nothing. A
  // value or position outside 0 .. n - 1 makes the domain invalid.
  bool setPositions(PNode node, const std::vector<ValuePosition>& pairs) override;
  bool setPosition(PNode node, std::int64_t v, std::int64_t p) override;
  // The recorded in-values whose position is known, in recording order.
  void positionedValues(std::vector<ValuePosition>& pairs) const override;
  // The lowest value whose status is position p.
  bool valueAtPosition(std::int64_t p, std::int64_t& v) const override;
  bool hasPositions() const override { return positionBits_ != 0; }
  // [p, p] for a value at p, else the range of positions not known taken.
  DoubleInterval positionRange(std::int64_t v) const override;

  void init(std::int64_t n) override;
  // createFull: init with like's size.
  void makeFull(const ListDomain& like) { init(like.domainSize()); }

protected:
  bool statusesRecorded() const override { return !statuses_.empty(); }
  void sizeStatuses() override;
  std::int32_t status(std::int64_t v) const override { return statuses_[v]; }
  void setStatus(std::int64_t v, std::int32_t code) override { statuses_[v] = code; }
  bool recordInFrom(std::int64_t v, std::int32_t otherStatus) override;

private:
  // The recording step of setPosition; returns whether it changed the
  // domain.
  bool recordPosition(std::int64_t v, std::int64_t p);
  // p lies in 0 .. n - 1.
  bool isTaken(std::int64_t p) const noexcept {
    return positionBits_ != 0 && ((takenPositions_[static_cast<std::size_t>(p) >> 5] >> (p & 31)) & 1u);
  }
  // Marks p taken, moves the free-position range inward past taken
  // positions and narrows count to at least p + 1 elements.
  void takePosition(std::int64_t p);

  std::vector<std::int32_t> statuses_;         // shared codes, sized on first recording
  std::vector<std::uint32_t> takenPositions_;  // bit p: some value stands at p
  std::int64_t positionBits_ = 0;              // n once a position was taken, else 0
  std::int64_t firstFreePosition_ = 0;         // lowest position not known taken
  std::int64_t lastFreePosition_ = -1;         // highest position not known taken
};

using SetDomainManager = TypedDomainManager<SetDomain>;
using ListDomainManager = TypedDomainManager<ListDomain>;

}  // namespace vorlan
