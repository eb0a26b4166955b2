// Candidate slots: the collections of one class (a category of the
// collection structure record) with the non-empty ones in front, so that a
// move draws a non-empty or an empty collection of the class in constant
// time.
//
// A slot is a sparse set over the category positions 0 .. memberCount - 1:
// members is a permutation, memberPositions its inverse, and the first
// nonEmptyCount members are the active (non-empty) positions. Activation
// swaps a position with the member at nonEmptyCount and grows the prefix;
// deactivation swaps it with the last active member and shrinks it.
//
// A slot never shrinks: it covers the positions counted at the priority
// levels seen so far. Positions at or above the category's current member
// count have no member; refresh leaves them inactive.
//
// The file also holds the size and membership reads of collection
// decisions the slots and the collection moves rest on.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"

namespace vorlan {

class Category;

struct CandidateSlot {
  const Category* category = nullptr;
  std::vector<std::uint32_t> members;          // permutation of member positions
  std::vector<std::uint32_t> memberPositions;  // its inverse
  std::uint32_t nonEmptyCount = 0;
  std::uint32_t memberCount = 0;  // the permutation's size

  // Identity over n positions, none active; reallocates only when n differs.
  void reset(std::uint32_t n);
  bool isActive(std::uint32_t position) const noexcept { return memberPositions[position] < nonEmptyCount; }
  // Both leave an already active (inactive) position alone.
  void activate(std::uint32_t position) noexcept;
  void deactivate(std::uint32_t position) noexcept;
  // When the category's member count at the context's optimized priority
  // level is above memberCount, rebuilds the permutation over that count
  // in identity order; then makes the active prefix exactly the members
  // whose current (tentative) value is not empty. Positions without a
  // member stay inactive.
  void refresh(const Dag& dag);
  // Makes the slot cover `position` (new positions in identity order,
  // inactive), keeping the order and the active prefix.
  void growTo(std::uint32_t positionCount);
};

// The number of elements of a collection decision's tentative value.
std::uint64_t collectionSize(const Dag& dag, NodeIndex collection);
// The same for its committed value.
std::uint64_t committedCollectionSize(const Dag& dag, NodeIndex collection);
// Whether the collection decision's tentative value holds the value.
bool collectionHolds(const Dag& dag, NodeIndex collection, std::uint32_t value);
// The value count n of a collection decision (values 0 .. n - 1).
std::uint32_t collectionValueCount(const Dag& dag, NodeIndex collection);

// Word w (values 32w .. 32w + 31) of a set decision's tentative membership:
// the committed bits XOR the toggles of the current move. Bits at or above
// the value count may be set and mean nothing.
inline std::uint32_t tentativeMemberWord(const NodeSetVar& set, std::size_t w) noexcept {
  const std::vector<std::uint32_t>& toggles = set.toggles().words;
  return set.committedMembers().words[w] ^ (w < toggles.size() ? toggles[w] : 0u);
}

// Calls f(v) for every value of a collection decision's tentative value, in
// increasing order for a set, in list order for a list (undefined elements
// skipped); nothing for another node.
template <class F>
void forEachCollectionMember(const Dag& dag, NodeIndex collection, F&& f) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.isSet(collection)) {
    const auto& set = static_cast<const NodeSetVar&>(dag.handler(collection));
    const std::size_t words = set.committedMembers().words.size();
    for (std::size_t w = 0; w < words; ++w) {
      std::uint32_t word = tentativeMemberWord(set, w);
      while (word != 0) {
        const std::uint64_t v = w * 32 + static_cast<std::uint64_t>(std::countr_zero(word));
        if (v >= set.domainSize()) return;
        f(static_cast<std::uint32_t>(v));
        word &= word - 1;
      }
    }
  } else if (kernel.isList(collection)) {
    const auto& list = static_cast<const NodeListVar&>(dag.handler(collection));
    for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) {
      const double x = list.tentativeElementAt(p);
      if (x == x && x >= 0) f(static_cast<std::uint32_t>(x));
    }
  }
}

}  // namespace vorlan
