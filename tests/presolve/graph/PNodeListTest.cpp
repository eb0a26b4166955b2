/*
 * Checks growth, copying, moving and erasing of PNodeList and PCoeffList, which keep their first
 * entries inside the object and go to the heap once these no longer fit. Storage is observed from
 * outside, through data(), capacity() and isInline(). To measure allocations, the global new and
 * delete operators are replaced for the whole binary; the new forms update two thread-local
 * counters, which a test resets or copies before the calls it measures.
 */
#include "presolve/graph/PNodeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// Counts the allocations of the calling thread and keeps the largest
// request, so that a test can show that a refused reservation allocates no
// list storage (the exception's message is allocated, nothing else).
namespace p_node_list_test {
// Thread-local, so allocations made by other threads do not disturb a measurement and the
// increment needs no lock.
thread_local std::uint64_t tAllocations = 0;
thread_local std::size_t tLargestRequest = 0;
}  // namespace p_node_list_test

using namespace p_node_list_test;

// The replacements pair malloc with free themselves; the compiler cannot see
// that every new of this binary comes here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++tAllocations;
  tLargestRequest = std::max(tLargestRequest, size);
  // malloc(0) may return null, which would be mistaken for exhausted memory here, so an empty
  // request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The non-throwing forms (std::stable_sort's temporary buffer uses them)
// must come here too, or their blocks would be freed by the deletes above
// after another allocator made them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++tAllocations;
  tLargestRequest = std::max(tLargestRequest, size);
  // Failure is reported as null, which callers of the nothrow form expect, instead of by an
  // exception.
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vorlan {
namespace p_node_list_test {

std::vector<std::uint32_t> entries(const PNodeList& list) { return {list.begin(), list.end()}; }

TEST(PNodeListTest, ListsAreSixteenBytesAndStartInline) {
  EXPECT_EQ(sizeof(PNodeList), 16u);
  EXPECT_EQ(sizeof(PCoeffList), 16u);
  const PNodeList nodes;
  const PCoeffList coefficients;
  // Two 4-byte indices or one 8-byte double take the same eight inline bytes.
  EXPECT_EQ(nodes.capacity(), 2u);
  EXPECT_EQ(coefficients.capacity(), 1u);
  EXPECT_EQ(nodes.size(), 0u);
  EXPECT_TRUE(nodes.isInline() && coefficients.isInline());
}

TEST(PNodeListTest, AppendingToAFullListDoublesItsCapacity) {
  struct Case {
    std::uint32_t appended;
    std::uint32_t nodeCapacity;
    std::uint32_t coefficientCapacity;
  };
  // Nodes grow through 2, 4, 8, 16 and coefficients through 1, 2, 4, 8, 16, so the capacities
  // differ in the first case only.
  const Case cases[] = {{1, 2, 1}, {2, 2, 2}, {3, 4, 4}, {4, 4, 4}, {5, 8, 8}, {9, 16, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appended);
    PNodeList nodes;
    PCoeffList coefficients;
    for (std::uint32_t i = 0; i < c.appended; ++i) {
      nodes.push_back(i);
      coefficients.push_back(i + 0.5);
    }
    EXPECT_EQ(nodes.capacity(), c.nodeCapacity);
    EXPECT_EQ(coefficients.capacity(), c.coefficientCapacity);
    EXPECT_EQ(nodes[c.appended - 1], c.appended - 1);
    EXPECT_EQ(coefficients[c.appended - 1], c.appended - 0.5);
  }
}

TEST(PNodeListTest, ReservingMoreThanTheLimitThrowsWithoutAllocating) {
  PNodeList list;
  list.push_back(7);
  PCoeffList coefficients;
  const std::uint32_t* storage = list.data();
  tLargestRequest = 0;
  std::string message;
  try {
    // One past the largest 32-bit value. The 64-bit argument keeps it from wrapping to 0, which
    // would look like a request for nothing.
    list.reserve(std::uint64_t{1} << 32);
  } catch (const std::length_error& e) {
    message = e.what();
  }
  EXPECT_THROW(coefficients.reserve(std::uint64_t{1} << 32), std::length_error);
  // Covers both refused calls: 2^32 entries would have asked for 16 GiB of indices or 32 GiB of
  // doubles.
  EXPECT_LT(tLargestRequest, 1024u);
  EXPECT_EQ(message, "Maximum length reached");
  EXPECT_EQ(entries(list), std::vector<std::uint32_t>{7});
  EXPECT_EQ(list.capacity(), 2u);
  EXPECT_EQ(list.data(), storage);
  EXPECT_EQ(coefficients.capacity(), 1u);
}

TEST(PNodeListTest, ReserveNeverShrinksAndAppendReservesOnce) {
  PNodeList list;
  list.reserve(10);
  EXPECT_EQ(list.capacity(), 10u);
  list.reserve(3);
  EXPECT_EQ(list.capacity(), 10u);
  PNodeList other;
  const std::uint32_t xs[] = {1, 2, 3, 4, 5};
  const std::uint64_t before = tAllocations;
  other.append(xs);
  EXPECT_EQ(tAllocations, before + 1);
  // The capacity is 8 and not 5: append keeps to the doubling steps 2, 4, 8 but gets there with
  // one allocation, whereas reserve(10) above gave exactly 10.
  EXPECT_EQ(other.capacity(), 8u);
  EXPECT_EQ(entries(other), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST(PNodeListTest, AppendingTheListToItselfReadsTheOldEntries) {
  PNodeList list;
  list.push_back(4);
  list.push_back(5);
  // The two inline slots are full, so this append has to grow to 4 while its source view still
  // points into the storage being left.
  list.append(list.view());
  EXPECT_EQ(entries(list), (std::vector<std::uint32_t>{4, 5, 4, 5}));
}

TEST(PNodeListTest, CopiesOwnTheirStorageAndClearKeepsIt) {
  PNodeList list;
  for (std::uint32_t i = 0; i < 5; ++i) list.push_back(i);
  PNodeList copy = list;
  copy[0] = 99;
  EXPECT_EQ(list[0], 0u);
  EXPECT_NE(copy.data(), list.data());
  const std::uint32_t* storage = list.data();
  list.clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.capacity(), 8u);
  list.push_back(3);
  EXPECT_EQ(list.data(), storage);
  PNodeList assigned;
  assigned = copy;
  EXPECT_EQ(entries(assigned), (std::vector<std::uint32_t>{99, 1, 2, 3, 4}));
}

TEST(PNodeListTest, MovesAndSwapsExchangeStorage) {
  PNodeList heap;
  for (std::uint32_t i = 0; i < 3; ++i) heap.push_back(i);
  PNodeList inlined;
  inlined.push_back(8);
  const std::uint32_t* storage = heap.data();
  // One list is on the heap and the other inline: the heap buffer changes owner by pointer, while
  // the inline entry has to be copied between the objects.
  heap.swap(inlined);
  EXPECT_EQ(entries(heap), std::vector<std::uint32_t>{8});
  EXPECT_TRUE(heap.isInline());
  EXPECT_EQ(inlined.data(), storage);
  PNodeList moved = std::move(inlined);
  EXPECT_EQ(moved.data(), storage);
  EXPECT_EQ(entries(moved), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(inlined.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from list is empty
}

TEST(PNodeListTest, EraseKeepsTheOrderOfTheOthers) {
  PNodeList list;
  for (std::uint32_t x : {5u, 6u, 5u, 7u}) list.push_back(x);
  // The argument is a position, not a value: the second 5 stays.
  list.erase(0);
  EXPECT_EQ(entries(list), (std::vector<std::uint32_t>{6, 5, 7}));
  list.truncate(1);
  EXPECT_EQ(entries(list), std::vector<std::uint32_t>{6});
}

}  // namespace
}  // namespace vorlan
