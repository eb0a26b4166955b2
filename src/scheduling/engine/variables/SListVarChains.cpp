// List variables: propagation of the successor chains.
#include <algorithm>

#include "scheduling/engine/variables/SListVar.h"

namespace vorlan {

// For each chain listed in nextDelta the first case that applies decides: an absent flag excludes
// all its elements, a ranked element pulls its followers into the head, and an excluded or
// required element passes its state to the whole chain. A chain with nothing ranked or excluded
// also has its later elements removed as candidates. A conflict raised here ends the walk before
// checkCandidates.
void SListVar::propagateChains() {
  const std::uint64_t conflictsBefore = conflicts_;
  const auto failedHere = [&] { return conflicts_ != conflictsBefore; };
  SListChains& chains = domain.chains;

  // Repeated indices out, first occurrences kept in order.
  std::vector<std::uint32_t> unique;
  unique.reserve(nextDelta.size());
  for (const std::uint32_t c : nextDelta) {
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  }
  nextDelta.swap(unique);

  std::size_t slot = 0;
  // The last entry takes the freed slot, so slot must not advance afterwards or that entry would
  // be skipped.
  const auto removeEntry = [&] {
    nextDelta[slot] = nextDelta.back();
    nextDelta.pop_back();
  };
  while (slot < nextDelta.size()) {
    const std::uint32_t c = nextDelta[slot];
    if (chains.chains[c].elements.empty()) {
      removeEntry();
      continue;
    }
    // A copy: the walk below may dissolve the record.
    const std::vector<std::uint32_t> elements = chains.chains[c].elements;
    if (chains.chains[c].absent != 0) {
      for (const std::uint32_t x : elements) excludeNow(x);
      chains.dissolve(c);
      if (failedHere()) return;
      removeEntry();
      continue;
    }
    const auto ranked = std::find_if(elements.begin(), elements.end(), [&](std::uint32_t x) {
      return domain.isRanked(x);
    });
    if (ranked != elements.end()) {
      // The head grows only at its end, so once a later element is ranked, an unranked first
      // element can no longer come before it.
      if (ranked != elements.begin()) {
        raiseConflict();
        return;
      }
      // With chain { 1 4 6 } and 1 at position 2, 4 must be at 3 and 6 at 4. An unranked follower
      // fits only while its predecessor is last; appending it makes it the last one for the next
      // round.
      const std::uint32_t firstPosition = domain.position(elements[0]);
      for (std::size_t j = 1; j < elements.size(); ++j) {
        const std::uint32_t f = elements[j];
        if (domain.isRanked(f)) {
          if (domain.position(f) != firstPosition + j) {
            raiseConflict();
            return;
          }
        } else {
          if (!domain.isLast(elements[j - 1])) {
            raiseConflict();
            return;
          }
          applyAppendHead(f, domain.last());
          if (failedHere()) return;
        }
      }
      chains.dissolve(c);
      removeEntry();
      continue;
    }
    const auto decided = std::find_if(elements.begin(), elements.end(), [&](std::uint32_t x) {
      return domain.isExcluded(x) || domain.isRequired(x);
    });
    if (decided != elements.end() && domain.isExcluded(*decided)) {
      excludeChain(*decided);
      if (failedHere()) return;
      ++slot;
      continue;
    }
    if (decided != elements.end()) {
      for (const std::uint32_t x : elements) {
        if (domain.isExcluded(x)) {
          raiseConflict();
          return;
        }
        if (!domain.isRequired(x)) flagRequired(x);
      }
    }
    // Nothing in the chain is ranked here, so no later element has its predecessor at the end of
    // the head; only the first may stay a candidate.
    for (std::size_t j = 1; j < elements.size(); ++j) {
      applyRemoveCandidate(elements[j], domain.last());
      if (failedHere()) return;
    }
    ++slot;
  }
  checkCandidates();
}

// Matches the newly ranked elements against the chains: a chain must be entered at its first
// element and followed without a gap.
void SListVar::checkHeadChains() {
  SListChains& chains = domain.chains;
  std::size_t i = 0;
  while (i < headDelta.size()) {
    const std::int32_t ci = chains.chainOf(headDelta[i]);
    if (ci < 0) {
      ++i;
      continue;
    }
    const auto c = static_cast<std::uint32_t>(ci);
    const std::vector<std::uint32_t> elements = chains.chains[c].elements;
    if (elements[0] != headDelta[i]) {
      raiseConflict();
      return;
    }
    for (std::size_t j = 1; j < elements.size(); ++j) {
      ++i;
      if (i >= headDelta.size()) {
        // The new elements ran out inside the chain, so the remainder is requested: with chain { 1
        // 4 6 } and headDelta 1 4, element 6 is asked for.
        appendHeadSequence(std::vector<std::uint32_t>(elements.begin() + static_cast<std::ptrdiff_t>(j), elements.end()));
        break;
      }
      if (headDelta[i] != elements[j]) {
        raiseConflict();
        return;
      }
    }
    // i still points at the chain's last matched element; once dissolved it belongs to no chain,
    // so the next round steps past it.
    chains.dissolve(c);
  }
  for (const SListChain& chain : chains.chains) {
    // applyRemoveCandidate never touches the chains: the records stay put.
    for (std::size_t j = 1; j < chain.elements.size(); ++j) applyRemoveCandidate(chain.elements[j], domain.last());
  }
}

}  // namespace vorlan
