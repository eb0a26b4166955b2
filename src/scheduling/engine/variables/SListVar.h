// List variables of the scheduling engine.
//
// A list is an ordered selection of distinct elements among 0 .. n-1, built
// from its front during the search. Its state (SListDomain) partitions the
// elements into four blocks: the ranked head (in list order), the candidates
// for the next place, the rest (may come later, not next) and the absent
// elements. Elements also carry required and excluded flags, and pairs of
// elements can be tied by successor requirements ("b right after a, or
// neither in the list"), kept as chains.
//
// Requests are queued as pending changes; the fix-point's notification
// applies them, propagates the candidates and the chains, and calls the
// listeners of what changed. Save copies the whole state, restore copies it
// back: there is no trail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;

// The element that stands for "no element": the last of an empty head, the
// place before the first one.
inline constexpr std::uint32_t kSListNoElement = 0xFFFFFFFFu;

// A partition of 0 .. n-1 into consecutive blocks of one order. Membership
// is a comparison of the element's position with the block starts; moving
// an element costs one exchange per block boundary crossed.
class BlockPartition {
 public:
  void init(std::uint32_t size, std::uint32_t blocks);
  // Every element into block b; the blocks before b are empty, the blocks
  // after b are empty at the end.
  void resetBlocks(std::uint32_t b);

  std::uint32_t blockOf(std::uint32_t e) const noexcept;
  std::uint32_t blockStart(std::uint32_t b) const noexcept { return starts[b]; }
  std::uint32_t blockEnd(std::uint32_t b) const noexcept { return b + 1 < blockCount ? starts[b + 1] : n; }
  std::uint32_t blockSize(std::uint32_t b) const noexcept { return blockEnd(b) - blockStart(b); }
  void setBlockStart(std::uint32_t b, std::uint32_t position) noexcept { starts[b] = position; }
  // The block that covers a position; SError for a position at or beyond
  // the end of the last block, which no block covers.
  std::uint32_t blockAt(std::uint32_t position) const;
  // An element moved to an earlier block ends as that block's last element;
  // moved to a later block, as its first. SError for an element outside the
  // partition, an element whose position no block covers, or a block that
  // does not exist; nothing moves then.
  void moveToBlock(std::uint32_t e, std::uint32_t target);

  std::vector<std::uint32_t> elements;   // elements in block order
  std::vector<std::uint32_t> positions;  // position of each element
  std::vector<std::uint32_t> starts;     // start position of each block
  std::uint32_t n = 0;
  std::uint32_t blockCount = 0;

 private:
  void exchange(std::uint32_t p, std::uint32_t q) noexcept;
};

// One chain of successor requirements, its elements in chain order. An
// absent-flagged chain must be absent from the list.
struct SListChain {
  std::vector<std::uint32_t> elements;
  std::uint8_t absent = 0;
};

class SListChains {
 public:
  bool hasChains() const noexcept { return !chains.empty(); }
  // -1 for an element in no chain.
  std::int32_t chainOf(std::uint32_t e) const noexcept { return chainIndex.empty() ? -1 : chainIndex[e]; }
  std::int32_t positionOf(std::uint32_t e) const noexcept { return chainIndex.empty() ? -1 : chainPosition[e]; }
  // Records that b comes right after a; returns the chain that holds the
  // requirement.
  std::uint32_t addSuccessor(std::uint32_t a, std::uint32_t b);
  // Frees every element of the chain; the record stays, empty.
  void dissolve(std::uint32_t c);
  // Fills every empty record with the last one until none is left.
  void compact();
  // "{ BLOCKS: [ 1 4 ] }"; empty when there is no chain record.
  std::string toString() const;

  std::vector<SListChain> chains;
  std::vector<std::int32_t> chainIndex;
  std::vector<std::int32_t> chainPosition;
  std::uint32_t n = 0;

 private:
  std::uint32_t newChain();
  void place(std::uint32_t e, std::uint32_t c, std::uint32_t position) noexcept;
};

// The state of a list variable.
class SListDomain {
 public:
  static constexpr std::uint32_t kHead = 0;
  static constexpr std::uint32_t kCandidates = 1;
  static constexpr std::uint32_t kRest = 2;
  static constexpr std::uint32_t kAbsent = 3;

  void init(std::uint32_t n);

  std::uint32_t size() const noexcept { return blocks.n; }
  std::uint32_t blockOf(std::uint32_t e) const noexcept { return blocks.blockOf(e); }
  bool isRanked(std::uint32_t e) const noexcept { return blocks.positions[e] < blocks.starts[kCandidates]; }
  bool isCandidate(std::uint32_t e) const noexcept { return blockOf(e) == kCandidates; }
  bool isInRest(std::uint32_t e) const noexcept { return blockOf(e) == kRest; }
  bool isAbsent(std::uint32_t e) const noexcept { return blocks.positions[e] >= blocks.starts[kAbsent]; }
  // Neither ranked nor absent: a candidate or in the rest.
  bool isInUndecidedRange(std::uint32_t e) const noexcept { return !isRanked(e) && !isAbsent(e); }
  // Unranked and not a candidate.
  bool isNonCandidate(std::uint32_t e) const noexcept { return blocks.positions[e] >= blocks.starts[kRest]; }
  bool isRequired(std::uint32_t e) const noexcept { return required[e] != 0; }
  bool isExcluded(std::uint32_t e) const noexcept { return excluded[e] != 0; }
  std::uint32_t position(std::uint32_t e) const noexcept { return blocks.positions[e]; }
  std::uint32_t elementAt(std::uint32_t position) const noexcept { return blocks.elements[position]; }
  std::uint32_t headSize() const noexcept { return blocks.blockSize(kHead); }
  std::uint32_t candidateCount() const noexcept { return blocks.blockSize(kCandidates); }
  std::uint32_t restCount() const noexcept { return blocks.blockSize(kRest); }
  std::uint32_t absentCount() const noexcept { return blocks.blockSize(kAbsent); }
  // The last ranked element, kSListNoElement for an empty head.
  std::uint32_t last() const noexcept;
  bool isLast(std::uint32_t p) const noexcept { return p == last(); }

  // b is right after a in the head, or right after a in a chain.
  bool isSuccessor(std::uint32_t a, std::uint32_t b) const noexcept;
  // b may still come right after a.
  bool canSucceed(std::uint32_t a, std::uint32_t b) const noexcept;
  // b was forbidden right after a while a was unranked.
  bool isForbiddenSuccessor(std::uint32_t a, std::uint32_t b) const noexcept;

  // "[ 3 0 ][ 1 (4) ][ (2) ]" followed by the chains when there are any.
  std::string toString() const;

  BlockPartition blocks;
  std::vector<std::uint8_t> required;
  std::vector<std::uint8_t> excluded;
  std::int32_t requiredCount = 0;
  SListChains chains;
  // Pairs {p, s}: s must not come right after p. Kept only while p is
  // unranked when the pair is made, and read when p is ranked; a ranked p
  // needs no record, its successor place is settled in the blocks at once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> forbiddenSuccessors;
};

// A request waiting for the next notification.
struct SListChange {
  static constexpr std::uint8_t kAppendHead = 0;
  static constexpr std::uint8_t kForbidSuccessor = 1;
  static constexpr std::uint8_t kRemoveCandidate = 2;
  static constexpr std::uint8_t kExclude = 3;
  static constexpr std::uint8_t kRequire = 4;
  static constexpr std::uint8_t kSuccessor = 5;

  std::uint8_t kind = 0;
  std::uint32_t element = 0;
  std::uint32_t other = 0;
};

class SListVar final : public SVar {
 public:
  // Flag set by the constructor.
  static constexpr std::uint8_t kConstructed = 0x04;

  SListVar(SModel& owner, std::uint32_t n);
  ~SListVar() override = default;

  void releaseListeners() override;
  void save() override;
  bool isDynamic() const override { return true; }
  void restore() override;
  std::string print(bool verbose) const override;
  SVarType type() const override { return SVarType::List; }
  void notify() override;
  void commitSelfUpdates() override;
  bool isFixed() const override;

  // --- requests: true when a change was recorded or a conflict raised ------

  bool appendHead(std::uint32_t e);
  bool appendHeadSequence(const std::vector<std::uint32_t>& v);
  bool removeCandidate(std::uint32_t e);
  // e comes neither before p nor right after it (p = kSListNoElement: the
  // place before the first one).
  bool removeCandidateAfter(std::uint32_t e, std::uint32_t p);
  bool require(std::uint32_t e);
  bool exclude(std::uint32_t e);
  // b right after a, or neither of them in the list.
  bool requireOrder(std::uint32_t a, std::uint32_t b);
  // a does not come right after b; a before b, or either of them out of the
  // list, stays allowed.
  bool forbidSuccessor(std::uint32_t a, std::uint32_t b);

  // --- queries -------------------------------------------------------------

  bool isRanked(std::uint32_t e) const noexcept { return domain.isRanked(e); }
  bool isInUndecidedRange(std::uint32_t e) const noexcept { return domain.isInUndecidedRange(e); }
  bool isNonCandidate(std::uint32_t e) const noexcept { return domain.isNonCandidate(e); }
  // Some required element other than v is a candidate or in the rest.
  bool hasOtherRequiredUnranked(std::uint32_t v) const noexcept;
  // Some pending change appends to the head or removes a candidate.
  bool hasPendingHeadChange() const noexcept;
  // The size of the list as an integer variable, built on first use.
  SIntegerVar* countVar();

  // In lazy mode the listener runs after a notification that applied
  // successor requirements (the lazy next list); the model owns it.
  void addLazyOrderListener(SListener* listener) { lazyNextListeners.push_back(listener); }

  // Ties the membership of e to the presence of a as the set variable's
  // namesake does; true when the pair was settled.
  bool syncMembershipWithPresence(std::uint32_t e, SIntervalVar& a);

  // --- apply level (change the domain at once) ------------------------------

  void requireNow(std::uint32_t e);
  void excludeNow(std::uint32_t e);
  void requireChain(std::uint32_t e);
  void excludeChain(std::uint32_t e);
  void applyAppendHead(std::uint32_t e, std::uint32_t p);
  void applyRemoveCandidate(std::uint32_t e, std::uint32_t p);
  void applyForbidSuccessor(std::uint32_t a, std::uint32_t b);
  void checkCandidates();
  void applyPendingChanges();
  void propagateChains();
  void checkHeadChains();

  SListDomain domain;
  SListDomain savedDomain;
  std::vector<SListChange> pending;

  // What the current notification changed.
  std::vector<std::uint32_t> headDelta;
  std::vector<std::uint32_t> requiredDelta;
  std::vector<std::uint32_t> excludedDelta;
  std::vector<std::uint32_t> nextDelta;
  std::uint8_t changed = 0;

  SListenerList headListeners;
  SListenerList presenceListeners;
  SListenerList changeListeners;
  SListenerList nextListeners;
  SListenerList lazyHeadListeners;
  SListenerList lazyPresenceListeners;
  SListenerList lazyNextListeners;

  SIntegerVar* sizeVar = nullptr;
  // Expressions built over the list.
  std::int32_t userCount = 0;
  // Expressions and constraints that read the order of the list.
  std::int32_t orderUserCount = 0;
  std::uint32_t listIndex = kSListNoElement;

 private:
  void record(std::uint8_t kind, std::uint32_t element, std::uint32_t other);
  // Fails the variable; counts the conflicts so that a walk can stop at the
  // first one it raises itself.
  void raiseConflict() noexcept;
  // Position right after p, 0 for kSListNoElement.
  std::uint32_t placeAfter(std::uint32_t p) const noexcept;
  void moveToAbsent(std::uint32_t e);
  void flagRequired(std::uint32_t e);

  std::uint64_t conflicts_ = 0;
};

}  // namespace vorlan
