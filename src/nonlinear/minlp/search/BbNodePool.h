// The records of the mixed-integer search's nodes and the best-bound queue
// that orders them.
//
// The pool owns every node record. It starts with 10 records, one of them
// handed out as the root node, and reuses the records of released nodes
// (last released, first reused), so that a branching copies into an
// existing record whose vectors keep their capacity. When its last free
// record is taken it doubles, up to maxNodes(); when a release
// frees a record while more than three quarters of at least 20 records were
// already free, it moves the used records to the front and halves. Records are held by owning pointers: a node keeps its
// address for as long as it is in use, whatever the pool does to its slot.
//
// Memory budget: maxNodes() follows from a budget of memory for node
// records, 2e9 bytes unless the caller gives another. One node is estimated
// at w 8-byte words (the entries of its relaxation record's point and
// per-row vectors, half the byte size of its two bound vectors and its
// path, and 2 (n + 20) for its fixed fields and bookkeeping, n being the
// variable count), and maxNodes = floor(8 * budget / (64 * w)). The pool
// never grows past maxNodes(): the search tests memoryExhausted() before
// each branching and ends with its memory status instead of asking for a
// record the pool does not have. An acquisition with no free record left
// answers null; it never throws and never grows past the limit.
//
// Stored records: a node's per-row and per-cut vectors serve the solve of
// its relaxation only; a node queued (compactNode) or released keeps its
// point, its bounds and its path and gives those vectors back, and the
// records built by a growth have none. Kept for every open node, they made
// the records of the facility location 8 x 25 with an iif of the load in
// the cost (282 variables, a few hundred rows) six times their stored
// size, and the pool held 2.6 GB after 45 s.
//
// Depth-first limit: a second budget, 64 MB of stored records unless the
// caller gives another, gives depthFirstNodes() = floor(budget / (2 r)),
// r = recordBytes() the bytes of one stored record (its fixed fields, its
// point and two bound vectors, a path of 16 entries), at least 10; the
// factor 2 leaves room for the doubling that follows the last free record.
// depthFirstDue() holds from that many records in use: the search then
// takes the nodes it creates depth first, which keeps the records in use
// within the limit plus the depth of the tree, and never drops an open
// node.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "nonlinear/minlp/search/BbNode.h"

namespace vorlan {

class FactoredDomain;

class BbNodePool {
public:
  // Bytes of node records the pool may hold by default.
  static constexpr double kDefaultMemoryBudget = 2e9;
  static constexpr std::uint64_t kInitialSlots = 10;
  // Bytes of stored records from which the search goes depth first.
  static constexpr double kDefaultDepthFirstBudget = 64e6;

  // Builds the 10 initial records over `domain` (which must outlive the
  // pool; records built later take its state at that time) with relaxation
  // records of `nbRows` rows, and takes slot 9 as the root node.
  BbNodePool(const FactoredDomain& domain, std::uint64_t nbRows, double memoryBudget = kDefaultMemoryBudget,
             double depthFirstBudget = kDefaultDepthFirstBudget);
  BbNodePool(const BbNodePool&) = delete;
  BbNodePool& operator=(const BbNodePool&) = delete;
  ~BbNodePool();

  // The node handed out at construction.
  BbNode& rootNode() noexcept { return *root_; }

  // A free record holding a copy of `source` under the next id: its bounds,
  // relaxation record, decision, path, branching run and parent bounds;
  // not installed, no separation round, no direction. Null when no record
  // is free (only possible at maxNodes()).
  BbNode* acquireNode(const BbNode& source);
  // Gives the node's record back. False, and nothing done, when the node
  // is not an in-use record of this pool.
  bool releaseNode(BbNode& node);

  std::uint64_t slotCount() const noexcept { return slots_.size(); }
  std::uint64_t freeCount() const noexcept { return freeStack_.size(); }
  std::uint64_t usedCount() const noexcept { return slots_.size() - freeStack_.size(); }
  std::uint64_t maxNodes() const noexcept { return maxNodes_; }
  std::uint64_t nextId() const noexcept { return nextId_; }
  // The estimate w of one node, in 8-byte words.
  std::uint64_t nodeWords() const noexcept { return nodeWords_; }
  bool isFree(std::uint64_t slot) const noexcept { return slot < free_.size() && free_[slot]; }
  // The record of a slot, in use or free.
  BbNode& node(std::uint64_t slot) noexcept { return *slots_[slot]; }
  // The free slots, the next one to be reused last.
  const std::deque<std::uint64_t>& freeSlots() const noexcept { return freeStack_; }

  // The bytes of one stored record, the record count from which the search
  // goes depth first and whether it is reached.
  std::uint64_t recordBytes() const noexcept { return recordBytes_; }
  std::uint64_t depthFirstNodes() const noexcept { return depthFirstNodes_; }
  bool depthFirstDue() const noexcept { return usedCount() >= depthFirstNodes_; }
  // The most records in use at once since construction.
  std::uint64_t peakUsedCount() const noexcept { return peakUsed_; }
  // The bytes the records hold now, in use or free (vector capacities and
  // fixed fields): O(slotCount()).
  std::uint64_t heldBytes() const noexcept;
  // Gives back the per-row and per-cut vectors of a node's relaxation
  // record (they serve its solve only); its point, bounds and path stay.
  static void compactNode(BbNode& node) noexcept;

  // The search's memory test: some node is in use, the pool is at its
  // maximum and fewer than 4 records are free.
  bool memoryExhausted() const noexcept {
    return usedCount() >= 1 && slotCount() >= maxNodes_ && freeCount() < 4;
  }

private:
  void grow();
  void shrink();

  const FactoredDomain* domain_;
  std::vector<std::unique_ptr<BbNode>> slots_;
  std::vector<bool> free_;
  std::deque<std::uint64_t> freeStack_;
  std::uint64_t maxNodes_ = 0;
  std::uint64_t nextId_ = 0;
  std::uint64_t nodeWords_ = 0;
  std::uint64_t recordBytes_ = 0;
  std::uint64_t depthFirstNodes_ = 0;
  std::uint64_t peakUsed_ = 0;
  BbNode* root_ = nullptr;
};

// The open nodes in best-bound order: the node with the smallest lower
// bound first (a NaN bound before any number), among equal bounds the one
// with the larger id, so that the most recent node is taken first. A
// binary heap of node pointers; the nodes belong to a pool.
class BbNodeQueue {
public:
  bool empty() const noexcept { return heap_.empty(); }
  std::uint64_t size() const noexcept { return heap_.size(); }
  // The first node; the queue must not be empty.
  BbNode& top() const noexcept { return *heap_.front(); }
  void push(BbNode& node);
  // Takes the first node out; null when the queue is empty.
  BbNode* pop();
  // Takes the node out (false when it is not queued); the caller keeps it.
  bool remove(const BbNode& node);
  // Applies the node bound update with `cutoff` to every queued node and
  // gives the nodes it closes back to `pool`; answers how many.
  std::uint64_t pruneByCutoff(double cutoff, BbNodePool& pool);
  // The queued nodes, in heap order.
  const std::vector<BbNode*>& nodes() const noexcept { return heap_; }

  // Whether `a` is taken before `b`.
  static bool before(const BbNode& a, const BbNode& b) noexcept;

private:
  std::vector<BbNode*> heap_;
};

}  // namespace vorlan
