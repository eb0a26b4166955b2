// Block partition check, two-bit state vectors, list-domain copies and the
// detection match records.
#include "scheduling/SchedulingSupport.h"

#include <limits>
#include <string>
#include <utility>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/SError.h"

namespace vorlan {

// --- block partitions --------------------------------------------------------------

void checkBlockPartition(const BlockPartition& partition) {
  const std::uint32_t n = partition.n;
  // Sizes are compared before anything is indexed, so the loops below can read elements, positions
  // and starts without leaving the arrays.
  if (partition.elements.size() != n || partition.positions.size() != n) {
    throw SError("block partition: arrays sized " + std::to_string(partition.elements.size()) + " and " +
                 std::to_string(partition.positions.size()) + " for " + std::to_string(n) + " elements");
  }
  if (partition.starts.size() != partition.blockCount) {
    throw SError("block partition: " + std::to_string(partition.starts.size()) + " block starts for " +
                 std::to_string(partition.blockCount) + " blocks");
  }
  // Requiring positions[elements[p]] == p at each p also rules out duplicates: with elements {2,
  // 0, 2}, positions[2] would have to be both 0 and 2. The test e >= n comes first so that
  // positions is not read out of range.
  for (std::uint32_t p = 0; p < n; ++p) {
    const std::uint32_t e = partition.elements[p];
    if (e >= n || partition.positions[e] != p) {
      throw SError("block partition: position " + std::to_string(p) + " holds element " + std::to_string(e) +
                   " whose position is not " + std::to_string(p));
    }
  }
  // Without blocks starts is empty, so there is no first start to test, and such a partition
  // passes whatever n is.
  if (partition.blockCount > 0 && partition.starts[0] != 0) {
    throw SError("block partition: the first block starts at " + std::to_string(partition.starts[0]));
  }
  for (std::uint32_t j = 0; j < partition.blockCount; ++j) {
    const std::uint32_t start = partition.starts[j];
    // Equal neighbours and a start equal to n are accepted, which allows empty blocks: for n = 5,
    // starts {0, 3, 3, 5} give blocks of 3, 0, 2 and 0 elements.
    if (start > n || (j > 0 && start < partition.starts[j - 1])) {
      throw SError("block partition: block " + std::to_string(j) + " starts at " + std::to_string(start) +
                   " out of order");
    }
  }
}

// --- two-bit state vectors -----------------------------------------------------------

TwoBitStateVector::TwoBitStateVector(std::uint32_t n) {
  // The largest accepted n is 2147483647, giving 4294967294 bits; one entry more would wrap the
  // 32-bit count to 0.
  if (n > std::numeric_limits<std::uint32_t>::max() / 2) {
    throw SError("two-bit state vector: " + std::to_string(n) + " entries need more than 2^32 - 1 bits");
  }
  bitCount_ = 2 * n;
  // The count is widened before 63 is added, since the sum could wrap in 32 bits. The division
  // rounds up: 33 entries take 66 bits and (66 + 63) / 64 = 2 words.
  words_.assign((static_cast<std::size_t>(bitCount_) + 63) / 64, 0);
}

void TwoBitStateVector::checkEntry(std::uint32_t i) const {
  // The bit count is twice the entry count, so halving it gives the entry count back exactly.
  if (i >= bitCount_ / 2) {
    throw SError("two-bit state vector: entry " + std::to_string(i) + " beyond the " +
                 std::to_string(bitCount_ / 2) + " entries");
  }
}

std::uint32_t TwoBitStateVector::get(std::uint32_t i) const {
  checkEntry(i);
  // Bit positions are even, so an entry never straddles two words: entry 31 takes bits 62 and 63
  // of word 0, entry 32 bits 0 and 1 of word 1.
  const std::uint64_t bit = 2 * static_cast<std::uint64_t>(i);
  return static_cast<std::uint32_t>((words_[bit / 64] >> (bit % 64)) & 3u);
}

void TwoBitStateVector::set(std::uint32_t i, std::uint32_t state) {
  checkEntry(i);
  // A larger state would spill into the bits of the next entry.
  if (state > 3) throw SError("two-bit state vector: state " + std::to_string(state) + " does not fit two bits");
  const std::uint64_t bit = 2 * static_cast<std::uint64_t>(i);
  std::uint64_t& word = words_[bit / 64];
  // The old pair is cleared before the new one is merged, as a plain OR could only add bits: entry
  // 1 going from 3 to 1 has bits 2 and 3 cleared, then bit 2 set.
  word = (word & ~(std::uint64_t{3} << (bit % 64))) | (std::uint64_t{state} << (bit % 64));
}

// --- list domains ----------------------------------------------------------------------

void assignListDomain(SListDomain& target, const SListDomain& source) {
  if (&target == &source) return;
  // Copy-constructed vectors hold exactly their length; building the whole
  // copy before moving it in leaves target untouched when an allocation
  // fails.
  SListDomain copy(source);
  copy.chains.compact();
  target = std::move(copy);
}

void assignListDomains(std::vector<SListDomain>& target, const std::vector<SListDomain>& source) {
  if (&target == &source) return;
  // The sequence is built aside, so a failure at any domain discards the partial copy and target
  // keeps its old contents.
  std::vector<SListDomain> copy;
  copy.reserve(source.size());
  for (const SListDomain& domain : source) {
    copy.emplace_back(domain);
    copy.back().chains.compact();
  }
  target = std::move(copy);
}

// --- detection records -------------------------------------------------------------------

std::int32_t SchedulingDetection::operandNumberOf(PNode node) const {
  if (node.isEmpty()) return -1;
  const auto found = operandNumbers.find(node.index);
  // A stored -1 and a node that was never registered look the same to the caller.
  return found == operandNumbers.end() ? -1 : found->second;
}

ElementPairMatch::ElementPairMatch(PNode matchedNode, std::span<const PNode> captures,
                                   const SchedulingDetection& owner)
    : matched(matchedNode), detection(&owner) {
  // Capture 0 is not read, but 3 is the highest index used, hence four captures.
  if (captures.size() < 4) {
    throw SError("element pair match: " + std::to_string(captures.size()) + " captures, 4 needed");
  }
  collection = captures[1];
  firstValue = captures[2];
  secondValue = captures[3];
}

// Fields are filled as the checks go along, so a false result can leave a, b or operandNumber
// already set; the values are meaningful together only after true.
bool ElementPairMatch::resolve() {
  if (firstValue.isEmpty() || secondValue.isEmpty() || collection.isEmpty()) return false;
  // An undefined value reads as the most negative integer.
  const std::int64_t first = firstValue.getIntValue();
  const std::int64_t second = secondValue.getIntValue();
  if (first < 0 || second < 0) return false;
  a = first;
  b = second;
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  // Values count from 0: a domain size of 5 accepts 0 to 4. A collection whose data set is of
  // another kind is refused too.
  if (size == nullptr || a >= size->domainSize || b >= size->domainSize) return false;
  operandNumber = detection->operandNumberOf(collection);
  // Any negative number is brought to -1, so the field has a single value for "no number".
  if (operandNumber < 0) {
    operandNumber = -1;
    return false;
  }
  // The entries are reached in hops, from operand number to operand record to collection record to
  // element table, and each index is checked before it is followed.
  const auto k = static_cast<std::size_t>(operandNumber);
  if (k >= detection->operands.size()) return false;
  const std::size_t c = detection->operands[k].collection;
  if (c >= detection->collections.size()) return false;
  const std::vector<std::int32_t>& table = detection->collections[c].elementTable;
  // The table may be shorter than the domain, so both values are tested again, before either entry
  // is written.
  if (static_cast<std::uint64_t>(a) >= table.size() || static_cast<std::uint64_t>(b) >= table.size()) return false;
  entryOfA = table[static_cast<std::size_t>(a)];
  entryOfB = table[static_cast<std::size_t>(b)];
  return true;
}

std::int32_t ListTermMatch::operandNumberAt(std::uint32_t i) const {
  // An empty term counts as having no operands, so any position throws, even when there is no
  // detection to ask.
  const std::uint32_t count = term.isEmpty() ? 0 : term.operandCount();
  if (i >= count) {
    throw SError("list term match: operand position " + std::to_string(i) + " at or beyond the operand count " +
                 std::to_string(count));
  }
  return detection == nullptr ? -1 : detection->operandNumberOf(term.operand(i));
}

std::int32_t ListTermMatch::firstOperandNumber() const {
  if (term.isEmpty() || detection == nullptr) return -1;
  const std::uint32_t count = term.operandCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t number = detection->operandNumberOf(term.operand(i));
    if (number != -1) return number;
  }
  return -1;
}

// The sign depends on direction and side: "element > x" gives -1, "x > element" gives 1, "element
// < x" gives 1 and "x < element" gives -1. Other comparison kinds give 0.
std::int64_t ListTermMatch::strictnessOffset() const {
  if (comparison.isEmpty()) return 0;
  const NodeKind k = comparison.type();
  const bool greater = k == kind::kGt || k == kind::kDoubleGt;
  const bool less = k == kind::kLt || k == kind::kDoubleLt;
  if (!greater && !less) return 0;
  // A comparison without operands has no side for the term to stand on.
  if (comparison.operandCount() == 0) return 0;
  const PNode first = comparison.operand(0);
  // Empty handles are left out of the match, and a term not recognised as the first operand is
  // taken to stand second.
  const bool termFirst = (!element.isEmpty() && first == element) || (!indexed.isEmpty() && first == indexed);
  if (greater) return termFirst ? -1 : 1;
  return termFirst ? 1 : -1;
}

}  // namespace vorlan
