/*
 * Tests the support types of the scheduling code against hand-worked layouts and against plain
 * models filled from seeded random generators, so a failing run can be repeated. Block partitions
 * come first, then two-bit state vectors, deep copies of list domains, and the match records that
 * tie graph nodes to operand numbers and element tables. The helpers build a partition, domain or
 * graph in a known state; a test then changes it through the tested call and compares the whole
 * state, including the parts that should not move. Refusals are expected as SError, often with the
 * exact message, so rewording a message means changing the test too.
 */
#include "scheduling/SchedulingSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/SError.h"

namespace vorlan::scheduling_support_test {

using Ids = std::vector<std::uint32_t>;

// Used as failure text, so that a wrong move shows the full layout and not just the first
// differing entry.
std::string describe(const BlockPartition& p) {
  std::string text = "elements";
  for (const std::uint32_t e : p.elements) text += " " + std::to_string(e);
  text += " starts";
  for (const std::uint32_t s : p.starts) text += " " + std::to_string(s);
  return text;
}

// The elements start in identity order, so position i holds element i until the first move. The
// starts must begin with 0 and not decrease; two equal starts, such as {0, 3, 3}, make the block
// between them empty.
BlockPartition partitionWithStarts(std::uint32_t n, const Ids& starts) {
  BlockPartition p;
  p.init(n, static_cast<std::uint32_t>(starts.size()));
  for (std::uint32_t j = 0; j < starts.size(); ++j) p.setBlockStart(j, starts[j]);
  return p;
}

// --- block partition moves ------------------------------------------------------------

struct MoveCase {
  const char* name;
  Ids starts;
  // With the identity layout this is also the element's number, which lets the table name a
  // position and still predict where the element ends up.
  std::uint32_t position;  // of the element moved
  std::uint32_t target;
  Ids elementsAfter;
  Ids startsAfter;
  std::uint32_t positionAfter;
};

// Crossing a boundary exchanges the element with the one at the near edge of its current block and
// shifts that boundary by one. Element 6 going from block 2 to block 0 under starts {0, 3, 5}
// swaps with position 5 (start 5 becomes 6), then with position 3 (start 3 becomes 4), and ends at
// position 3. The other elements of a crossed block stay put, so the cost follows the number of
// blocks crossed, not their sizes.
TEST(SchedulingSupportBlockPartition, MovesSwapOncePerCrossedBoundary) {
  const std::vector<MoveCase> cases = {
      {"down two blocks", {0, 3, 5}, 6, 0, {0, 1, 2, 6, 4, 3, 5, 7}, {0, 4, 6}, 3},
      {"up two blocks", {0, 3, 5}, 1, 2, {0, 2, 4, 3, 1, 5, 6, 7}, {0, 2, 4}, 4},
      {"own block", {0, 3, 5}, 4, 1, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 3, 5}, 4},
      // Block 1 is empty: crossing it costs no exchange, only its start.
      {"across an empty block", {0, 3, 3}, 1, 2, {0, 2, 1, 3, 4, 5, 6, 7}, {0, 2, 2}, 2},
      {"down across an empty block", {0, 3, 3}, 7, 0, {0, 1, 2, 7, 4, 5, 6, 3}, {0, 4, 4}, 3},
      {"into an empty last block", {0, 3, 8}, 0, 2, {2, 1, 7, 3, 4, 5, 6, 0}, {0, 2, 7}, 7},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockPartition p = partitionWithStarts(8, c.starts);
    // Read before the move, because the exchanges change what this position holds.
    const std::uint32_t e = p.elements[c.position];
    p.moveToBlock(e, c.target);
    EXPECT_EQ(p.elements, c.elementsAfter) << describe(p);
    EXPECT_EQ(p.starts, c.startsAfter) << describe(p);
    EXPECT_EQ(p.positions[e], c.positionAfter);
    EXPECT_EQ(p.blockOf(e), c.target);
    // The comparisons above cover the moved element's position only; this check also ties every
    // other position to its element.
    EXPECT_NO_THROW(checkBlockPartition(p));
  }
}

// Random moves against a plain model that only knows each element's block.
// A move must put the element in its block, first of it when it moved to a
// later block and last when it moved to an earlier one, and leave every
// element of an uncrossed block where it was.
TEST(SchedulingSupportBlockPartition, RandomMovesAgreeWithBlockModel) {
  std::mt19937 rng(20261229);
  for (int instance = 0; instance < 200; ++instance) {
    const std::uint32_t n = 1 + rng() % 12;
    const std::uint32_t blocks = 1 + rng() % 5;
    // Entry 0 stays 0, and sorting keeps it in front because no start is negative. The other
    // starts may repeat or equal n, which gives empty blocks in the middle and at the end.
    Ids starts(blocks, 0);
    for (std::uint32_t j = 1; j < blocks; ++j) starts[j] = static_cast<std::uint32_t>(rng() % (n + 1));
    std::sort(starts.begin(), starts.end());
    BlockPartition p = partitionWithStarts(n, starts);
    Ids model(n);
    for (std::uint32_t e = 0; e < n; ++e) {
      // Finds the last block whose start is not beyond e. With starts {0, 3, 3}, element 3 passes
      // both later starts and lands in block 2, leaving block 1 empty. This works on element
      // numbers only because the fresh partition is in identity order.
      std::uint32_t b = 0;
      while (b + 1 < blocks && starts[b + 1] <= e) ++b;
      model[e] = b;
    }
    for (int step = 0; step < 40; ++step) {
      // A full copy, needed both for the failure text and for the check that uncrossed blocks kept
      // their positions.
      const BlockPartition before = p;
      const std::uint32_t e = static_cast<std::uint32_t>(rng() % n);
      const std::uint32_t k = static_cast<std::uint32_t>(rng() % blocks);
      // Taken from the model and not from the partition, so an error in blockOf cannot hide
      // itself.
      const std::uint32_t from = model[e];
      p.moveToBlock(e, k);
      model[e] = k;
      SCOPED_TRACE("instance " + std::to_string(instance) + " move " + std::to_string(e) + " from block " +
                   std::to_string(from) + " to " + std::to_string(k) + ", before: " + describe(before) +
                   ", after: " + describe(p));
      ASSERT_NO_THROW(checkBlockPartition(p));
      std::vector<std::uint32_t> sizes(blocks, 0);
      for (std::uint32_t x = 0; x < n; ++x) {
        ASSERT_EQ(p.blockOf(x), model[x]) << "element " << x;
        ++sizes[model[x]];
        // The blocks from low to high are the ones the move may disturb. Inside that range
        // elements may trade places, so only their block is checked there.
        const std::uint32_t low = std::min(from, k);
        const std::uint32_t high = std::max(from, k);
        if (model[x] < low || model[x] > high) {
          ASSERT_EQ(p.positions[x], before.positions[x]) << "element " << x;
        }
      }
      for (std::uint32_t j = 0; j < blocks; ++j) ASSERT_EQ(p.blockSize(j), sizes[j]) << "block " << j;
      if (k > from) {
        // Going up, the boundary in front of the target block drops by one to take in the element,
        // which therefore sits at the new start.
        ASSERT_EQ(p.positions[e], p.blockStart(k));
      }
      if (k < from) {
        // Going down, the target block grows by one at its end and the element takes that slot.
        // Adding one to the position avoids an unsigned subtraction from the block end.
        ASSERT_EQ(p.positions[e] + 1, p.blockEnd(k));
      }
      if (k == from) {
        // A move into the element's own block must not reorder anything, even within the block.
        ASSERT_EQ(p.elements, before.elements);
      }
    }
  }
}

// Queries and moves must refuse bad input before they write. The partition p is therefore used
// again after each refusal, and its original layout is compared at the end.
TEST(SchedulingSupportBlockPartition, PositionOutsideEveryBlockIsRefused) {
  BlockPartition p = partitionWithStarts(8, {0, 3, 5});
  for (std::uint32_t position = 0; position < 8; ++position) {
    // Under starts {0, 3, 5} the blocks cover positions 0 to 2, 3 to 4 and 5 to 7; the last one
    // ends at the partition's size, as it has no later start to end it.
    EXPECT_EQ(p.blockAt(position), position < 3 ? 0u : (position < 5 ? 1u : 2u));
  }
  try {
    (void)p.blockAt(8);
    ADD_FAILURE() << "position 8 was given a block";
  } catch (const SError& error) {
    EXPECT_STREQ(error.what(), "block partition: position 8 lies outside every block (size 8)");
  }
  // The largest 32-bit value wraps to 0 when one is added, so a range test written as position + 1
  // would let it through.
  EXPECT_THROW((void)p.blockAt(std::numeric_limits<std::uint32_t>::max()), SError);

  // An element whose recorded position lies beyond the size, an element
  // beyond the partition and a block that does not exist: nothing moves.
  BlockPartition broken = p;
  // Element 6 is in range but its recorded position is one past the last, so the move has to fail
  // while looking up the source block, before the first exchange.
  broken.positions[6] = 8;
  const BlockPartition reference = broken;
  EXPECT_THROW(broken.moveToBlock(6, 0), SError);
  EXPECT_EQ(broken.elements, reference.elements);
  EXPECT_EQ(broken.positions, reference.positions);
  EXPECT_EQ(broken.starts, reference.starts);
  try {
    p.moveToBlock(8, 0);
    ADD_FAILURE() << "element 8 was moved";
  } catch (const SError& error) {
    EXPECT_STREQ(error.what(), "block partition: element 8 is not among the 8 elements");
  }
  try {
    // Blocks are numbered 0 to 2, so 3 is the first number that must be refused. Element 2 itself
    // is valid, which leaves the block as the sole reason.
    p.moveToBlock(2, 3);
    ADD_FAILURE() << "block 3 was entered";
  } catch (const SError& error) {
    EXPECT_STREQ(error.what(), "block partition: block 3 does not exist (3 blocks)");
  }
  EXPECT_EQ(p.elements, (Ids{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(p.starts, (Ids{0, 3, 5}));

  BlockPartition empty;
  // Four blocks but no elements: even element 0 and position 0 are out of range here.
  empty.init(0, 4);
  EXPECT_THROW(empty.moveToBlock(0, 0), SError);
  EXPECT_THROW((void)empty.blockAt(0), SError);
}

// Damages one property of a valid partition per case and expects the message that names it. Where
// damage could show up in more than one way, the expected text also fixes which property is
// reported first.
TEST(SchedulingSupportBlockPartition, CheckNamesTheBrokenProperty) {
  struct BrokenCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*breakIt)(BlockPartition&);
    const char* message;
  };
  const std::vector<BrokenCase> cases = {
      {"positions not the inverse", [](BlockPartition& p) { p.positions[2] = 3; },
       "block partition: position 2 holds element 2 whose position is not 2"},
      {"element beyond the size", [](BlockPartition& p) { p.elements[4] = 9; },
       "block partition: position 4 holds element 9 whose position is not 4"},
      {"first block not at 0", [](BlockPartition& p) { p.starts[0] = 1; },
       "block partition: the first block starts at 1"},
      {"starts out of order", [](BlockPartition& p) { p.starts[2] = 2; },
       "block partition: block 2 starts at 2 out of order"},
      {"start beyond the size", [](BlockPartition& p) { p.starts[2] = 9; },
       "block partition: block 2 starts at 9 out of order"},
      {"arrays too short", [](BlockPartition& p) { p.positions.pop_back(); },
       "block partition: arrays sized 8 and 7 for 8 elements"},
      {"starts missing", [](BlockPartition& p) { p.starts.pop_back(); },
       "block partition: 2 block starts for 3 blocks"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockPartition p = partitionWithStarts(8, {0, 3, 5});
    // Shows that the layout is accepted before the damage, so the failure below can come only from
    // breakIt.
    ASSERT_NO_THROW(checkBlockPartition(p));
    c.breakIt(p);
    try {
      checkBlockPartition(p);
      ADD_FAILURE() << "accepted";
    } catch (const SError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// --- two-bit state vectors ----------------------------------------------------------------

TEST(SchedulingSupportTwoBitStateVector, SizedForTwoBitsPerEntry) {
  // A 64-bit word holds 32 entries of two bits, so 32 entries fill one word exactly and the 33rd
  // opens a second. Zero entries need no word at all.
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2},
                                                                    {65, 3}};
  for (const auto& [n, words] : cases) {
    const TwoBitStateVector v(n);
    EXPECT_EQ(v.bitCount(), 2 * n);
    EXPECT_EQ(v.words(), std::vector<std::uint64_t>(words, 0)) << n << " entries";
    EXPECT_EQ(v.extra(), 0u);
  }
  // Two bits for each of 2^31 entries make 2^32 bits, which wraps to 0 in 32 bits. Such a size
  // must be refused, or the vector would look empty.
  for (const std::uint32_t n : {std::uint32_t{1} << 31, std::numeric_limits<std::uint32_t>::max()}) {
    EXPECT_THROW((void)TwoBitStateVector{n}, SError) << n << " entries";
  }
}

TEST(SchedulingSupportTwoBitStateVector, RandomWritesAgreeWithPlainVector) {
  std::mt19937 rng(7);
  // The sizes lie on both sides of the 32-entry word boundary, and 100 spreads over four words.
  for (const std::uint32_t n : {1u, 31u, 32u, 33u, 100u}) {
    TwoBitStateVector v(n);
    std::vector<std::uint32_t> model(n, 0);
    for (int step = 0; step < 500; ++step) {
      const std::uint32_t i = static_cast<std::uint32_t>(rng() % n);
      const std::uint32_t state = static_cast<std::uint32_t>(rng() % 4);
      v.set(i, state);
      model[i] = state;
      // Reads back every entry after each write, so a write that spills into a neighbour's bits or
      // the next word is caught at the step that made it.
      for (std::uint32_t j = 0; j < n; ++j) ASSERT_EQ(v.get(j), model[j]) << n << " entries, step " << step;
    }
    EXPECT_THROW((void)v.get(n), SError);
    EXPECT_THROW(v.set(n, 1), SError);
    // The states 0 to 3 fill two bits; 4 would need a third and reach into the next entry.
    EXPECT_THROW(v.set(0, 4), SError);
  }
}

// --- list-domain copies ----------------------------------------------------------------

// A domain of n elements whose element blocks are the given element lists
// (an empty list is an empty block); the last block carries the absent mark.
SListDomain domainWithBlocks(std::uint32_t n, const std::vector<Ids>& blocks) {
  // Element numbers must be below n and appear in one list at most, since a second listing would
  // overwrite the first in the index. An element in no list keeps the -1 set here for both its
  // block and its place.
  SListDomain d;
  d.init(n);
  d.chains.n = n;
  d.chains.chainIndex.assign(n, -1);
  d.chains.chainPosition.assign(n, -1);
  for (std::size_t c = 0; c < blocks.size(); ++c) {
    SListChain chain;
    chain.elements = blocks[c];
    chain.absent = c + 1 == blocks.size() ? 1 : 0;
    for (std::size_t i = 0; i < blocks[c].size(); ++i) {
      d.chains.chainIndex[blocks[c][i]] = static_cast<std::int32_t>(c);
      d.chains.chainPosition[blocks[c][i]] = static_cast<std::int32_t>(i);
    }
    d.chains.chains.push_back(chain);
  }
  return d;
}

// Reduces the blocks to their contents for comparison by value; absent marks and the element index
// are left out and need checks of their own.
std::vector<Ids> blocksOf(const SListElementBlocks& blocks) {
  std::vector<Ids> result;
  for (const SListChain& chain : blocks.chains) result.push_back(chain.elements);
  return result;
}

// Holds for a domain just filled by assignListDomain. A later push_back into one of these vectors
// may leave spare room, so call it before changing the copy.
void expectNoSpareCapacity(const SListDomain& d) {
  EXPECT_EQ(d.blocks.elements.capacity(), d.blocks.elements.size());
  EXPECT_EQ(d.blocks.positions.capacity(), d.blocks.positions.size());
  EXPECT_EQ(d.chains.chains.capacity(), d.chains.chains.size());
  for (const SListChain& chain : d.chains.chains) EXPECT_EQ(chain.elements.capacity(), chain.elements.size());
}

// Every element of block k carries k in the index, at its place in the block;
// an element of no block carries -1.
void expectIndexMatchesBlocks(const SListElementBlocks& blocks) {
  // Rebuilds the index from the block lists alone, starting at -1, and so finds stale entries that
  // still name the place a block had before it was moved.
  std::vector<std::int32_t> index(blocks.n, -1);
  std::vector<std::int32_t> place(blocks.n, -1);
  for (std::size_t c = 0; c < blocks.chains.size(); ++c) {
    for (std::size_t i = 0; i < blocks.chains[c].elements.size(); ++i) {
      index[blocks.chains[c].elements[i]] = static_cast<std::int32_t>(c);
      place[blocks.chains[c].elements[i]] = static_cast<std::int32_t>(i);
    }
  }
  for (std::uint32_t e = 0; e < blocks.n; ++e) {
    EXPECT_EQ(blocks.chainOf(e), index[e]) << "element " << e;
    EXPECT_EQ(blocks.positionOf(e), place[e]) << "element " << e;
  }
}

// The first hole, place 1, takes the last block C, and the second hole at the end is dropped: five
// places become A, C, B. B stays at place 2 while C goes from 4 to 1, so the index entries of 5
// and 6 must change with it.
TEST(SchedulingSupportListDomain, CopyFillsEmptyBlocksWithTheLastOne) {
  // Blocks A, empty, B, empty, C.
  const SListDomain source = domainWithBlocks(8, {{0, 1}, {}, {2, 3, 4}, {}, {5, 6}});
  SListDomain copy;
  // The target starts with another size, so the test also shows that the old contents are replaced
  // and not merged.
  copy.init(3);
  assignListDomain(copy, source);
  EXPECT_EQ(blocksOf(copy.chains), (std::vector<Ids>{{0, 1}, {5, 6}, {2, 3, 4}}));
  EXPECT_EQ(copy.chains.chains[1].absent, 1);  // C's mark came with it
  EXPECT_EQ(copy.chains.chains[2].absent, 0);
  EXPECT_EQ(copy.chains.chainOf(5), 1);
  EXPECT_EQ(copy.chains.chainOf(6), 1);
  EXPECT_EQ(copy.chains.positionOf(6), 1);
  expectIndexMatchesBlocks(copy.chains);
  expectNoSpareCapacity(copy);
  // Compacting happens in the copy; the source still has its five places, with C at place 4.
  EXPECT_EQ(source.chains.chains.size(), 5u);
  EXPECT_EQ(source.chains.chainOf(5), 4);
  EXPECT_EQ(copy.size(), 8u);
  EXPECT_EQ(copy.toString(), "[ ][ (0) (1) (2) (3) (4) (5) (6) (7) ][ ]{ BLOCKS: [ 0 1 ][ ABSENT: 5 6 ][ 2 3 4 ] }");
}

// With no non-empty block to fill a hole, the block list shrinks to nothing, and its storage must
// go as well.
TEST(SchedulingSupportListDomain, AllBlocksEmptyLeaveNoStorage) {
  const SListDomain source = domainWithBlocks(4, {{}, {}, {}});
  SListDomain copy;
  assignListDomain(copy, source);
  EXPECT_TRUE(copy.chains.chains.empty());
  EXPECT_EQ(copy.chains.chains.capacity(), 0u);
  EXPECT_FALSE(copy.chains.hasChains());
  EXPECT_EQ(source.chains.chains.size(), 3u);
}

TEST(SchedulingSupportListDomain, SelfAssignmentChangesNothing) {
  // The empty middle block is there on purpose: a regular copy would drop it, so three remaining
  // blocks show that the call left the domain alone.
  SListDomain d = domainWithBlocks(6, {{0}, {}, {1, 2}});
  d.blocks.moveToBlock(3, SListDomain::kHead);
  d.required[2] = 1;
  d.requiredCount = 1;
  const std::string before = d.toString();
  assignListDomain(d, d);
  EXPECT_EQ(d.toString(), before);
  EXPECT_EQ(d.chains.chains.size(), 3u);  // not even compacted
  EXPECT_EQ(d.requiredCount, 1);
}

TEST(SchedulingSupportListDomain, CopyIsDeep) {
  // Neither element block is empty, so there is nothing to compact and the copy's text can be
  // expected to equal the source's.
  SListDomain source = domainWithBlocks(6, {{0, 1}, {4}});
  source.blocks.moveToBlock(2, SListDomain::kHead);
  source.blocks.moveToBlock(5, SListDomain::kAbsent);
  source.required[0] = 1;
  source.excluded[5] = 1;
  // Set by hand along with the flags, as the tests write to required directly; the two are kept in
  // step here and for the copy below.
  source.requiredCount = 1;
  const std::string sourceText = source.toString();
  SListDomain copy;
  assignListDomain(copy, source);
  EXPECT_EQ(copy.toString(), sourceText);
  EXPECT_EQ(copy.blocks.elements, source.blocks.elements);
  EXPECT_EQ(copy.blocks.starts, source.blocks.starts);
  EXPECT_EQ(copy.required, source.required);
  EXPECT_EQ(copy.excluded, source.excluded);
  EXPECT_EQ(copy.requiredCount, 1);

  // Changes the partition, both flag vectors, the count and the element blocks of the copy. Had
  // any of these been shared, the source comparisons below would notice.
  copy.blocks.moveToBlock(3, SListDomain::kHead);
  copy.required[3] = 1;
  copy.excluded[1] = 1;
  copy.requiredCount = 2;
  copy.chains.dissolve(0);
  EXPECT_NE(copy.toString(), sourceText);
  EXPECT_EQ(source.toString(), sourceText);
  EXPECT_EQ(source.required, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(source.excluded, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(source.requiredCount, 1);
  EXPECT_EQ(blocksOf(source.chains), (std::vector<Ids>{{0, 1}, {4}}));
  EXPECT_NO_THROW(checkBlockPartition(source.blocks));
  EXPECT_NO_THROW(checkBlockPartition(copy.blocks));
}

// Random layouts of element blocks: the copy keeps the non-empty blocks'
// contents, holds no empty block, indexes every element correctly, and the
// blocks in front of the first empty one keep their places.
TEST(SchedulingSupportListDomain, RandomCopiesKeepEveryNonEmptyBlock) {
  std::mt19937 rng(1229);
  for (int instance = 0; instance < 300; ++instance) {
    const std::uint32_t n = 1 + rng() % 10;
    std::vector<std::uint32_t> shuffled(n);
    for (std::uint32_t e = 0; e < n; ++e) shuffled[e] = e;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // One to six blocks for at most ten elements, a third of which are left out on average, so
    // empty blocks come up often, also next to each other and at the end.
    std::vector<Ids> blocks(1 + rng() % 6);
    for (const std::uint32_t e : shuffled) {
      if (rng() % 3 == 0) continue;  // in no block
      blocks[rng() % blocks.size()].push_back(e);
    }
    std::string text = "instance " + std::to_string(instance) + ":";
    for (const Ids& block : blocks) {
      text += " [";
      for (const std::uint32_t e : block) text += " " + std::to_string(e);
      text += " ]";
    }
    SCOPED_TRACE(text);
    const SListDomain source = domainWithBlocks(n, blocks);
    SListDomain copy;
    assignListDomain(copy, source);
    std::vector<Ids> expected;
    for (const Ids& block : blocks) {
      if (!block.empty()) expected.push_back(block);
    }
    std::vector<Ids> got = blocksOf(copy.chains);
    for (const Ids& block : got) ASSERT_FALSE(block.empty());
    // Holes are filled from the back, so a block before the first hole has no reason to move.
    // Without a hole this covers the full list.
    std::size_t firstEmpty = 0;
    while (firstEmpty < blocks.size() && !blocks[firstEmpty].empty()) ++firstEmpty;
    for (std::size_t c = 0; c < firstEmpty; ++c) ASSERT_EQ(got[c], blocks[c]) << "block " << c;
    // Filling holes changes the order of the blocks, so both lists are sorted before comparing.
    // Only the outer lists are sorted; the order of elements inside a block must survive the copy.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, expected);
    expectIndexMatchesBlocks(copy.chains);
    expectNoSpareCapacity(copy);
    ASSERT_EQ(blocksOf(source.chains), blocks);
  }
}

TEST(SchedulingSupportListDomain, SequencesAreCopiedAndCompactedPerDomain) {
  const std::vector<SListDomain> source = {domainWithBlocks(3, {{}, {0, 1}}), domainWithBlocks(5, {{4}, {}, {2}})};
  // Starts longer than the source, so the call has to shrink the vector, and its capacity, from
  // seven to two.
  std::vector<SListDomain> copy(7);
  assignListDomains(copy, source);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.capacity(), 2u);
  EXPECT_EQ(blocksOf(copy[0].chains), (std::vector<Ids>{{0, 1}}));
  EXPECT_EQ(blocksOf(copy[1].chains), (std::vector<Ids>{{4}, {2}}));
  EXPECT_EQ(copy[1].size(), 5u);
  EXPECT_EQ(source[0].chains.chains.size(), 2u);
  for (const SListDomain& d : copy) expectIndexMatchesBlocks(d.chains);
}

// --- detection match records ------------------------------------------------------------

struct PairFixture {
  PDag dag;
  PNode list;
  SchedulingDetection detection;

  explicit PairFixture(std::int64_t domainSize) {
    list = dag.addNode(kind::kList, subvalue::kInt);
    // The cast is unchecked and relies on a list node carrying a data set of this type.
    static_cast<DomainSizeDataSet*>(list.dataSet())->domainSize = domainSize;
    // Operand number 1, not 0, so that a lookup that ignores the number ends in the first
    // collection and returns 90 or 91 instead of an expected entry.
    detection.operandNumbers[list.index] = 1;
    detection.operands = {SchedulingOperandRecord{0}, SchedulingOperandRecord{1}};
    detection.collections.resize(2);
    detection.collections[0].elementTable = {90, 91};
    for (std::int64_t v = 0; v < domainSize; ++v) {
      // The entries are spaced by three, so value v maps to 100 + 3v and cannot be confused with v
      // itself: a domain of 5 gives 100, 103, 106, 109 and 112.
      detection.collections[1].elementTable.push_back(static_cast<std::int32_t>(100 + 3 * v));
    }
  }

  // The captures are read by place: 1 is the collection, 2 gives a and 3 gives b, while 0 is left
  // empty here. The vector ends with this call, so the returned record must not refer to it.
  ElementPairMatch match(PNode first, PNode second) {
    const std::vector<PNode> captures = {PNode(), list, first, second};
    return ElementPairMatch(PNode(&dag, 0), captures, detection);
  }
};

TEST(SchedulingSupportElementPairMatch, ResolvesValuesBelowTheDomainSize) {
  struct PairCase {
    std::int64_t a;
    std::int64_t b;
    bool resolves;
  };
  // With domain size 5 the values 0 to 4 resolve, and both values may be the same. The size itself
  // and negative values are refused on either side.
  const std::vector<PairCase> cases = {
      {4, 0, true}, {0, 4, true}, {2, 2, true}, {5, 0, false}, {0, 5, false}, {-1, 0, false}, {0, -3, false}};
  for (const PairCase& c : cases) {
    SCOPED_TRACE("a " + std::to_string(c.a) + " b " + std::to_string(c.b));
    PairFixture f(5);
    ElementPairMatch m = f.match(f.dag.addIntConstant(c.a), f.dag.addIntConstant(c.b));
    // Until resolve succeeds the numbers read -1, so a caller can tell an unresolved record from
    // operand or entry 0.
    EXPECT_EQ(m.operandNumber, -1);
    EXPECT_EQ(m.entryOfA, -1);
    EXPECT_EQ(m.entryOfB, -1);
    ASSERT_EQ(m.resolve(), c.resolves);
    if (c.resolves) {
      EXPECT_EQ(m.a, c.a);
      EXPECT_EQ(m.b, c.b);
      EXPECT_EQ(m.operandNumber, 1);
      // For a = 4 this is 100 + 12 = 112, the last entry of the table.
      EXPECT_EQ(m.entryOfA, 100 + 3 * c.a);
      EXPECT_EQ(m.entryOfB, 100 + 3 * c.b);
    }
  }
}

// Each block starts from a fixture that would resolve and spoils one condition. Bad values and
// missing data make resolve return false; a capture list of the wrong length already throws in the
// constructor.
TEST(SchedulingSupportElementPairMatch, RejectsWhatCannotBeMapped) {
  {
    PairFixture f(5);
    ElementPairMatch m = f.match(f.dag.addFloatConstant(std::nan("")), f.dag.addIntConstant(0));
    EXPECT_FALSE(m.resolve()) << "undefined value";
  }
  {
    PairFixture f(5);
    f.detection.operandNumbers.clear();
    ElementPairMatch m = f.match(f.dag.addIntConstant(1), f.dag.addIntConstant(0));
    EXPECT_FALSE(m.resolve()) << "no operand number";
    EXPECT_EQ(m.operandNumber, -1);
  }
  {
    PairFixture f(5);
    // An entry that holds -1 must count the same as having no entry.
    f.detection.operandNumbers[f.list.index] = -1;
    ElementPairMatch m = f.match(f.dag.addIntConstant(1), f.dag.addIntConstant(0));
    EXPECT_FALSE(m.resolve()) << "numbered -1";
    EXPECT_EQ(m.operandNumber, -1);
  }
  {
    PairFixture f(5);
    // The table now ends at value 2. The pair (2, 3) lies below the domain size of 5, yet 3 has no
    // entry, so the domain check alone is not enough.
    f.detection.collections[1].elementTable.resize(3);
    ElementPairMatch m = f.match(f.dag.addIntConstant(2), f.dag.addIntConstant(3));
    EXPECT_FALSE(m.resolve()) << "value beyond the element table";
  }
  {
    PairFixture f(5);
    // There are two operand records, so 7 must be caught before it is used as an index.
    f.detection.operandNumbers[f.list.index] = 7;
    ElementPairMatch m = f.match(f.dag.addIntConstant(2), f.dag.addIntConstant(3));
    EXPECT_FALSE(m.resolve()) << "operand number without record";
  }
  {
    PairFixture f(5);
    const PNode constant = f.dag.addIntConstant(9);
    // The constant gets a valid operand number, which leaves the missing domain size as the reason
    // for the refusal.
    f.detection.operandNumbers[constant.index] = 1;
    const std::vector<PNode> captures = {PNode(), constant, f.dag.addIntConstant(1), f.dag.addIntConstant(0)};
    ElementPairMatch m(PNode(&f.dag, 0), captures, f.detection);
    EXPECT_FALSE(m.resolve()) << "collection without data set";
  }
  {
    PairFixture f(5);
    const std::vector<PNode> captures = {PNode(), f.list, f.dag.addIntConstant(1)};
    EXPECT_THROW(ElementPairMatch(PNode(&f.dag, 0), captures, f.detection), SError);
  }
}

struct TermFixture {
  PDag dag;
  PNode x;
  PNode y;
  PNode c;
  PNode term;
  SchedulingDetection detection;
  ListTermMatch match;

  TermFixture() {
    x = dag.addNode(kind::kInteger, subvalue::kInt);
    y = dag.addNode(kind::kInteger, subvalue::kInt);
    c = dag.addIntConstant(3);
    term = dag.addNode(kind::kSum, subvalue::kInt);
    const std::vector<PNode> operands = {x, y};
    term.addOperands(operands);
    match.term = term;
    // Points at this object's own member. Copies of the match share that detection, so later
    // registrations reach them, but a copied fixture would still read the first one's.
    match.detection = &detection;
  }

  PNode comparison(NodeKind k, PNode first, PNode second) {
    const PNode n = dag.addNode(k, subvalue::kBool);
    const std::vector<PNode> operands = {first, second};
    n.addOperands(operands);
    return n;
  }
};

// Numbers are looked up when asked for, so the same match follows each change to the registration.
// With x at -1 the search passes on to y and finds 4; once x has number 2, x comes first.
TEST(SchedulingSupportListTermMatch, OperandNumbersFollowTheRegistration) {
  TermFixture f;
  EXPECT_EQ(f.match.firstOperandNumber(), -1);
  EXPECT_EQ(f.match.operandNumberAt(0), -1);
  f.detection.operandNumbers[f.x.index] = -1;
  f.detection.operandNumbers[f.y.index] = 4;
  EXPECT_EQ(f.match.firstOperandNumber(), 4);
  EXPECT_EQ(f.match.operandNumberAt(0), -1);
  EXPECT_EQ(f.match.operandNumberAt(1), 4);
  f.detection.operandNumbers[f.x.index] = 2;
  EXPECT_EQ(f.match.firstOperandNumber(), 2);

  ListTermMatch leaf = f.match;
  leaf.term = f.c;  // no operands
  EXPECT_EQ(leaf.firstOperandNumber(), -1);
  ListTermMatch none = f.match;
  // An empty term gives -1 when searched, but asking for a given operand position throws, as there
  // is no operand to read.
  none.term = PNode();
  EXPECT_EQ(none.firstOperandNumber(), -1);
  EXPECT_THROW((void)none.operandNumberAt(0), SError);
}

TEST(SchedulingSupportListTermMatch, OperandPositionBeyondTheCountIsRefused) {
  TermFixture f;
  // Gives the last valid position, 1, a number, so the refusal of position 2 must come from the
  // operand count and not from an empty registration.
  f.detection.operandNumbers[f.y.index] = 4;
  try {
    (void)f.match.operandNumberAt(2);
    ADD_FAILURE() << "operand 2 of two was read";
  } catch (const SError& error) {
    EXPECT_STREQ(error.what(), "list term match: operand position 2 at or beyond the operand count 2");
  }
  EXPECT_THROW((void)f.match.operandNumberAt(std::numeric_limits<std::uint32_t>::max()), SError);
}

// For whole numbers a strict comparison equals a non-strict one shifted by one: element < 3 is
// element + 1 <= 3, hence 1, and 3 < element is element - 1 >= 3, hence -1. Swapping the sides or
// the direction flips the sign, and a non-strict comparison gives 0.
TEST(SchedulingSupportListTermMatch, StrictnessOffsetByDirectionAndSide) {
  struct OffsetCase {
    const char* name;
    NodeKind kind;
    bool elementFirst;
    bool useIndexed;
    std::int64_t offset;
  };
  const std::vector<OffsetCase> cases = {
      {"lt(element, c)", kind::kLt, true, false, 1},       {"lt(c, element)", kind::kLt, false, false, -1},
      {"gt(element, c)", kind::kGt, true, false, -1},      {"gt(c, element)", kind::kGt, false, false, 1},
      {"double_gt(indexed, c)", kind::kDoubleGt, true, true, -1},
      {"double_gt(c, indexed)", kind::kDoubleGt, false, true, 1},
      {"double_lt(indexed, c)", kind::kDoubleLt, true, true, 1},
      {"double_lt(c, indexed)", kind::kDoubleLt, false, true, -1},
      {"leq(element, c)", kind::kLeq, true, false, 0},     {"double_leq(c, indexed)", kind::kDoubleLeq, false, true, 0},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TermFixture f;
    ListTermMatch m = f.match;
    const PNode side = c.useIndexed ? f.y : f.x;
    if (c.useIndexed) {
      m.indexed = f.y;
    } else {
      m.element = f.x;
    }
    m.comparison = c.elementFirst ? f.comparison(c.kind, side, f.c) : f.comparison(c.kind, f.c, side);
    EXPECT_EQ(m.strictnessOffset(), c.offset);
  }
  TermFixture f;
  EXPECT_EQ(f.match.strictnessOffset(), 0) << "no comparison";
  // Empty element and indexed nodes match nothing: the term counts as second.
  ListTermMatch m = f.match;
  // lt(x, c) would give 1 if x were recognized as the term; with the term counted as second the
  // result is -1.
  m.comparison = f.comparison(kind::kLt, f.x, f.c);
  EXPECT_EQ(m.strictnessOffset(), -1);
  // The same index in another graph is another node.
  PDag other;
  (void)other.addNode(kind::kInteger, subvalue::kInt);
  // Uses the index of x on purpose, so that comparing indices without the graph would wrongly give
  // 1.
  m.element = PNode(&other, f.x.index);
  EXPECT_EQ(m.strictnessOffset(), -1);
}

}  // namespace vorlan::scheduling_support_test
