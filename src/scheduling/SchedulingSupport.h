// Small operations that the scheduling reformulation and the engine core
// share: the consistency check of a block partition, the two-bit state
// vector of the set variables, the copy of list domains, and the match
// records of the reformulation's detection passes.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/engine/variables/SListVar.h"

namespace vorlan {

// --- block partitions and state vectors ------------------------------------------

// Throws SError naming the first broken property: the arrays sized for the
// elements and blocks, positions the inverse of elements, the first block
// starting at 0, starts non-decreasing and never beyond the size.
void checkBlockPartition(const BlockPartition& partition);

// Two bits per entry, all zero at first. The bit count is kept in 32 bits,
// so an entry count whose bit count would not fit is refused with SError.
class TwoBitStateVector {
 public:
  explicit TwoBitStateVector(std::uint32_t n);

  std::uint32_t bitCount() const noexcept { return bitCount_; }
  const std::vector<std::uint64_t>& words() const noexcept { return words_; }
  std::uint64_t extra() const noexcept { return extra_; }
  // The two bits of entry i (0 .. 3); SError for an entry out of range.
  std::uint32_t get(std::uint32_t i) const;
  void set(std::uint32_t i, std::uint32_t state);

 private:
  void checkEntry(std::uint32_t i) const;

  std::vector<std::uint64_t> words_;
  std::uint32_t bitCount_ = 0;
  std::uint64_t extra_ = 0;
};

// --- list domains ------------------------------------------------------------------

// The element blocks of a list domain: its chains of successor
// requirements, each with its absent mark, and the element index.
using SListElementBlocks = SListChains;

// A deep copy of source into target, without spare capacity, whose element
// blocks are then compacted (the source keeps its own). Copying a domain
// onto itself changes nothing. A failed allocation throws and leaves target
// as it was.
void assignListDomain(SListDomain& target, const SListDomain& source);
// The same copy, element by element, for a sequence of domains.
void assignListDomains(std::vector<SListDomain>& target, const std::vector<SListDomain>& source);

// --- detection records ---------------------------------------------------------------

// A collection seen by the detection: its element table maps each element
// value to the reformulation's entry for it.
struct SchedulingCollectionRecord {
  std::vector<std::int32_t> elementTable;
};

// An operand the detection registered; names its collection record.
struct SchedulingOperandRecord {
  std::uint32_t collection = 0;
};

// What a detection pass registered: the number of each operand node (by
// node index; -1 counts as no number), the operand records and the
// collection records.
struct SchedulingDetection {
  // -1 when the node has no number (or is the empty handle).
  std::int32_t operandNumberOf(PNode node) const;

  std::unordered_map<std::uint32_t, std::int32_t> operandNumbers;
  std::vector<SchedulingOperandRecord> operands;
  std::vector<SchedulingCollectionRecord> collections;
};

// A matched pair of constant element values of a list or set. Built from
// the matched node and the captures of the match: capture 1 the collection
// node, captures 2 and 3 the two value nodes.
class ElementPairMatch {
 public:
  // SError when fewer than four captures are given.
  ElementPairMatch(PNode matched, std::span<const PNode> captures, const SchedulingDetection& detection);

  // Checks both values against the collection's domain size, its operand
  // number and its element table, and maps them to their entries. On false
  // the record is to be dropped; on true every field below is set.
  bool resolve();

  PNode matched;
  PNode collection;
  PNode firstValue;
  PNode secondValue;
  std::int32_t operandNumber = -1;
  std::int64_t a = 0;
  std::int32_t entryOfA = -1;
  std::int64_t b = 0;
  std::int32_t entryOfB = -1;
  const SchedulingDetection* detection = nullptr;
};

// A matched term whose operands the reformulation bounds, with the element
// node, the indexed node and the comparison node around it (each may be
// the empty handle).
struct ListTermMatch {
  // The number of the term's operand i, -1 when it has none. SError for a
  // position at or beyond the term's operand count: it is never read.
  std::int32_t operandNumberAt(std::uint32_t i) const;
  // The number of the first operand that has one, -1 when none has (the
  // match is then rejected).
  std::int32_t firstOperandNumber() const;
  // +1, -1 or 0: what a strict comparison adds to the numerator of every
  // operand's bound, by its direction and the side the term stands on.
  std::int64_t strictnessOffset() const;

  PNode term;
  PNode element;
  PNode indexed;
  PNode comparison;
  const SchedulingDetection* detection = nullptr;
};

}  // namespace vorlan
