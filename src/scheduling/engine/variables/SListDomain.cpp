// The state of a list variable: block partition, element flags and chains.
#include <algorithm>
#include <string>
#include <utility>

#include "scheduling/engine/variables/SListVar.h"

#include "scheduling/engine/SError.h"

namespace vorlan {

// --- BlockPartition ------------------------------------------------------------

void BlockPartition::init(std::uint32_t size, std::uint32_t blocks) {
  n = size;
  blockCount = blocks;
  elements.resize(size);
  positions.resize(size);
  for (std::uint32_t e = 0; e < size; ++e) {
    elements[e] = e;
    positions[e] = e;
  }
  // With each start at 0 the last block holds all the elements; resetBlocks then chooses the block
  // that really gets them.
  starts.assign(blocks, 0);
}

// Puts all elements into block b without reordering them. With n = 5, four blocks and b = 1 the
// starts become 0, 0, 5, 5, so block 1 spans positions 0 to 4 and the others are empty.
void BlockPartition::resetBlocks(std::uint32_t b) {
  for (std::uint32_t j = 0; j < blockCount; ++j) starts[j] = j <= b ? 0 : n;
}

// Searches from the last block down, because an empty block shares its start with the next one.
// With starts 0, 2, 2, 5 position 2 yields block 2, not the empty block 1. This relies on the
// starts never decreasing.
std::uint32_t BlockPartition::blockOf(std::uint32_t e) const noexcept {
  const std::uint32_t p = positions[e];
  std::uint32_t b = blockCount - 1;
  while (b > 0 && p < starts[b]) --b;
  return b;
}

// elements and positions are inverse to each other; both entries must be rewritten after the swap,
// or later lookups by element would go to the wrong place. Equal p and q change nothing.
void BlockPartition::exchange(std::uint32_t p, std::uint32_t q) noexcept {
  std::swap(elements[p], elements[q]);
  positions[elements[p]] = p;
  positions[elements[q]] = q;
}

std::uint32_t BlockPartition::blockAt(std::uint32_t position) const {
  if (position >= n || blockCount == 0) {
    throw SError("block partition: position " + std::to_string(position) + " lies outside every block (size " +
                 std::to_string(n) + ")");
  }
  std::uint32_t b = blockCount - 1;
  while (b > 0 && position < starts[b]) --b;
  return b;
}

// Carries e across one block boundary at a time, so the cost depends on the blocks crossed and not
// on their sizes. Elements 0 1 2 3 with starts 0, 0, 4, 4 and a move of 2 to block 0 give 2 1 0 3
// with starts 0, 1, 4, 4. An element entering block 0 lands at its end, which keeps the head in
// order of appending; the order inside the other blocks is not kept.
void BlockPartition::moveToBlock(std::uint32_t e, std::uint32_t target) {
  if (e >= n) {
    throw SError("block partition: element " + std::to_string(e) + " is not among the " + std::to_string(n) +
                 " elements");
  }
  if (target >= blockCount) {
    throw SError("block partition: block " + std::to_string(target) + " does not exist (" +
                 std::to_string(blockCount) + " blocks)");
  }
  std::uint32_t b = blockAt(positions[e]);
  while (b > target) {
    // Exchange with the first element of block b, then the boundary moves
    // past e: e is now the last element of block b - 1.
    exchange(positions[e], starts[b]);
    ++starts[b];
    --b;
  }
  while (b < target) {
    // Exchange with the last element of block b; e becomes the first
    // element of block b + 1.
    const std::uint32_t lastPosition = blockEnd(b) - 1;
    exchange(positions[e], lastPosition);
    --starts[b + 1];
    ++b;
  }
}

// --- SListChains ---------------------------------------------------------------

std::uint32_t SListChains::newChain() {
  chains.emplace_back();
  return static_cast<std::uint32_t>(chains.size() - 1);
}

void SListChains::place(std::uint32_t e, std::uint32_t c, std::uint32_t position) noexcept {
  chainIndex[e] = static_cast<std::int32_t>(c);
  chainPosition[e] = static_cast<std::int32_t>(position);
}

// Records that b comes right after a and returns the index of the chain holding both. A
// contradiction does not fail here: the chain is marked absent and the caller decides what
// follows.
std::uint32_t SListChains::addSuccessor(std::uint32_t a, std::uint32_t b) {
  // The index arrays are sized on the first request only, with -1 meaning that an element is in no
  // chain.
  if (chainIndex.empty()) {
    chainIndex.assign(n, -1);
    chainPosition.assign(n, -1);
  }
  const std::int32_t ca = chainIndex[a];
  const std::int32_t cb = chainIndex[b];
  // No element can follow itself, so its chain, made of a alone if there was none, can only be
  // absent.
  if (a == b) {
    std::uint32_t c = 0;
    if (ca < 0) {
      c = newChain();
      chains[c].elements.push_back(a);
      place(a, c, 0);
    } else {
      c = static_cast<std::uint32_t>(ca);
    }
    chains[c].absent = 1;
    return c;
  }
  // In a chain 3 4 5 the pair (3, 4) is already known and changes nothing, while (3, 5) marks the
  // chain absent because 4 holds that place.
  if (ca >= 0 && ca == cb) {
    const auto c = static_cast<std::uint32_t>(ca);
    if (chainPosition[b] != chainPosition[a] + 1) chains[c].absent = 1;
    return c;
  }
  // A join needs a at the end of its chain and b at the start of its own. With chain 1 2 3 the
  // request (2, 7) contradicts this, yet 7 is still appended, so that the absent mark covers it
  // too.
  bool contradiction = false;
  if (ca >= 0 && static_cast<std::size_t>(chainPosition[a]) + 1 != chains[static_cast<std::size_t>(ca)].elements.size()) {
    contradiction = true;
  }
  if (cb >= 0 && chainPosition[b] != 0) contradiction = true;
  std::uint32_t result = 0;
  if (cb >= 0 && ca >= 0) {
    result = static_cast<std::uint32_t>(ca);
    SListChain& from = chains[static_cast<std::size_t>(cb)];
    for (const std::uint32_t e : from.elements) {
      place(e, result, static_cast<std::uint32_t>(chains[result].elements.size()));
      chains[result].elements.push_back(e);
    }
    // The absent mark of b's old chain must survive the merge, as its elements now belong to the
    // result.
    if (chains[static_cast<std::size_t>(cb)].absent != 0) contradiction = true;
    // The emptied record keeps its slot, because removing it would shift the indices by which
    // other chains are known. compact removes it later.
    SListChain& emptied = chains[static_cast<std::size_t>(cb)];
    emptied.elements.clear();
    emptied.absent = 0;
  } else if (cb >= 0) {
    result = static_cast<std::uint32_t>(cb);
    auto& elements = chains[result].elements;
    elements.insert(elements.begin(), a);
    // Inserting at the front shifts the whole chain, so each position is written again.
    for (std::uint32_t i = 0; i < elements.size(); ++i) place(elements[i], result, i);
  } else if (ca >= 0) {
    result = static_cast<std::uint32_t>(ca);
    place(b, result, static_cast<std::uint32_t>(chains[result].elements.size()));
    chains[result].elements.push_back(b);
  } else {
    result = newChain();
    chains[result].elements = {a, b};
    place(a, result, 0);
    place(b, result, 1);
  }
  if (contradiction) chains[result].absent = 1;
  return result;
}

void SListChains::dissolve(std::uint32_t c) {
  SListChain& chain = chains[c];
  for (const std::uint32_t e : chain.elements) {
    chainIndex[e] = -1;
    chainPosition[e] = -1;
  }
  chain.elements.clear();
  chain.absent = 0;
}

// Fills each empty slot with the last record, so chain indices change and any index kept outside
// becomes stale. With slots A, empty, C, chain C moves to slot 1 and its elements get index 1;
// their positions in the chain stay valid.
void SListChains::compact() {
  for (std::size_t c = 0; c < chains.size();) {
    if (!chains[c].elements.empty()) {
      ++c;
      continue;
    }
    const std::size_t lastChain = chains.size() - 1;
    if (c != lastChain) {
      chains[c].elements = std::move(chains[lastChain].elements);
      chains[c].absent = chains[lastChain].absent;
      for (const std::uint32_t e : chains[c].elements) chainIndex[e] = static_cast<std::int32_t>(c);
    }
    chains.pop_back();
    // The moved record may be empty too: look at slot c again.
  }
  for (auto& chain : chains) chain.elements.shrink_to_fit();
  chains.shrink_to_fit();
}

// Two chains, the second marked absent, print as "{ BLOCKS: [ 1 2 ][ ABSENT: 4 ] }". Emptied slots
// are skipped.
std::string SListChains::toString() const {
  if (chains.empty()) return {};
  std::string text = "{ BLOCKS: ";
  for (const auto& chain : chains) {
    if (chain.elements.empty()) continue;
    text += "[ ";
    if (chain.absent != 0) text += "ABSENT: ";
    for (const std::uint32_t e : chain.elements) text += std::to_string(e) + " ";
    text += "]";
  }
  text += " }";
  return text;
}

// --- SListDomain ---------------------------------------------------------------

void SListDomain::init(std::uint32_t n) {
  blocks.init(n, 4);
  // At first the head is empty and any element may open the list, so all of them are candidates.
  blocks.resetBlocks(kCandidates);
  required.assign(n, 0);
  excluded.assign(n, 0);
  requiredCount = 0;
  chains = SListChains();
  // addSuccessor sizes its index arrays from this count, so it must be set again after the chains
  // are replaced.
  chains.n = n;
  forbiddenSuccessors.clear();
}

std::uint32_t SListDomain::last() const noexcept {
  const std::uint32_t h = headSize();
  return h == 0 ? kSListNoElement : blocks.elements[h - 1];
}

// Adjacency comes from two sources: consecutive places in the head, or consecutive places in one
// chain. The second holds even while neither element is ranked.
bool SListDomain::isSuccessor(std::uint32_t a, std::uint32_t b) const noexcept {
  if (isRanked(a) && isRanked(b) && position(b) == position(a) + 1) return true;
  const std::int32_t ca = chains.chainOf(a);
  return ca >= 0 && ca == chains.chainOf(b) && chains.positionOf(b) == chains.positionOf(a) + 1;
}

// Tests the blocks first, then forbidden pairs, then chains. With head 4 7, candidate 2 and 5 in
// the rest, 2 can follow 7, but 5 cannot for now, and 2 cannot follow 4, whose successor is
// decided.
bool SListDomain::canSucceed(std::uint32_t a, std::uint32_t b) const noexcept {
  bool blockTest = false;
  if (isRanked(b)) {
    blockTest = isRanked(a) && position(b) == position(a) + 1;
  } else if (!isRanked(a)) {
    blockTest = !isExcluded(a) && !isExcluded(b);
  } else {
    blockTest = isLast(a) && isCandidate(b);
  }
  if (!blockTest || isForbiddenSuccessor(a, b)) return false;
  if (!chains.hasChains()) return true;
  const std::int32_t ca = chains.chainOf(a);
  const std::int32_t cb = chains.chainOf(b);
  if (ca >= 0 && ca == cb) return chains.positionOf(b) == chains.positionOf(a) + 1;
  // Elements of different chains can meet only end to start: with chains 1 2 and 3 4 the pair (2,
  // 3) passes and (1, 3) does not.
  const bool aEnds = ca < 0 || static_cast<std::size_t>(chains.positionOf(a)) + 1 ==
                                   chains.chains[static_cast<std::size_t>(ca)].elements.size();
  const bool bStarts = cb < 0 || chains.positionOf(b) == 0;
  return aEnds && bStarts;
}

// Pairs are stored predecessor first, so the order of the arguments matters.
bool SListDomain::isForbiddenSuccessor(std::uint32_t a, std::uint32_t b) const noexcept {
  return std::find(forbiddenSuccessors.begin(), forbiddenSuccessors.end(), std::make_pair(a, b)) !=
         forbiddenSuccessors.end();
}

// Optional elements stand in parentheses, as in "[ 3 ][ 1 (2) ][ (0) ]" for head, candidates and
// rest. Absent elements are not shown.
std::string SListDomain::toString() const {
  std::string text = "[ ";
  for (std::uint32_t p = 0; p < blocks.blockEnd(kHead); ++p) text += std::to_string(blocks.elements[p]) + " ";
  const auto appendBlock = [&](std::uint32_t b) {
    text += "][ ";
    for (std::uint32_t p = blocks.blockStart(b); p < blocks.blockEnd(b); ++p) {
      const std::uint32_t e = blocks.elements[p];
      text += isRequired(e) ? std::to_string(e) + " " : "(" + std::to_string(e) + ") ";
    }
  };
  appendBlock(kCandidates);
  appendBlock(kRest);
  text += "]";
  text += chains.toString();
  return text;
}

}  // namespace vorlan
