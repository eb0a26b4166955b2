/*
 * Keeps search nodes in a pool of reusable records and orders the queued ones in a heap.
 * acquireNode copies a source node into a free record, the queue hands nodes out by lower bound,
 * and releaseNode makes a record available again. The pool doubles when its last free record is
 * taken, up to a node count derived from the memory budget, and halves when it is mostly free. The
 * queue holds plain pointers into the pool, so a node must leave the queue before it is released.
 */
#include "nonlinear/minlp/search/BbNodePool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "nonlinear/factored/model/FactoredDomain.h"

namespace vorlan {

namespace bb_node_pool {

// min(a, b), NaN when either is NaN.
double minOrNaN(double a, double b) noexcept {
  // With a NaN in a, the comparison below would be false and return b, losing the NaN.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}

// The estimate of one node in 8-byte words.
std::uint64_t nodeWords(const BbNode& node) {
  const BbRelaxationRecord& r = node.relax;
  std::uint64_t words = r.point.size() + r.rowActivities.size() + r.rowDuals.size() + r.cutActivities.size() +
                        r.cutViolations.size() + r.cutDuals.size();
  words += (node.lower.size() * sizeof(double) + node.upper.size() * sizeof(double) +
            node.path.size() * sizeof(std::uint64_t)) /
           2;
  words += 2 * (node.lower.size() + 20);
  return words;
}

// floor(8 * budget / (64 * words)) as an unsigned count: 0 for a budget
// that is not a positive number, the largest count beyond its range.
std::uint64_t maxNodesFor(double budget, std::uint64_t words) {
  const double count = std::floor(8.0 * budget / (64.0 * static_cast<double>(words)));
  // The negated test also catches NaN, and both limits are checked before the cast because
  // converting an out-of-range double is undefined. A budget of 1e6 with 100 words per node gives
  // 1250.
  if (!(count >= 1.0)) return 0;
  if (count >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

// The bytes of a record that holds `n` variables and a path of 16 entries.
std::uint64_t recordBytesFor(std::uint64_t n) {
  // The three vectors of n doubles are the lower bounds, the upper bounds and the relaxation
  // point; row and cut vectors are not counted.
  return sizeof(BbNode) + sizeof(std::unique_ptr<BbNode>) + 3 * n * sizeof(double) + 16 * sizeof(std::uint64_t);
}

// floor(budget / (2 bytes)), at least the initial slots.
std::uint64_t depthFirstNodesFor(double budget, std::uint64_t bytes) {
  const double count = std::floor(budget / (2.0 * static_cast<double>(bytes)));
  if (!(count >= static_cast<double>(BbNodePool::kInitialSlots))) return BbNodePool::kInitialSlots;
  if (count >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

template <typename T>
std::uint64_t capacityBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

template <typename T>
void giveBack(std::vector<T>& v) noexcept {
  // Swapping with an empty temporary frees the storage, which clear() would keep.
  std::vector<T>().swap(v);
}

}  // namespace bb_node_pool

BbNode::BbNode(const FactoredDomain& domain, std::uint64_t nbRows, std::uint64_t slot)
    : lowerBound(domain.objectiveLowerBound),
      upperBound(domain.objectiveUpperBound),
      open(domain.consistent),
      lower(domain.lowerBounds),
      upper(domain.upperBounds),
      relax(domain.nbVariables(), nbRows),
      parentLower(domain.objectiveLowerBound),
      parentUpper(domain.objectiveUpperBound),
      slot(slot) {}

void BbNode::updateUpperBound(double x) noexcept {
  upperBound = bb_node_pool::minOrNaN(upperBound, x);
  // Tested before lowerBound is reduced, since afterwards it could not hold. Bounds 3 and 10 with
  // x = 2 become 2 and 2 and the node closes; with NaN the comparison is false and open is
  // unchanged.
  if (upperBound < lowerBound) open = false;
  lowerBound = bb_node_pool::minOrNaN(lowerBound, upperBound);
}

BbNodePool::BbNodePool(const FactoredDomain& domain, std::uint64_t nbRows, double memoryBudget,
                       double depthFirstBudget)
    : domain_(&domain) {
  slots_.resize(kInitialSlots);
  free_.assign(kInitialSlots, true);
  for (std::uint64_t s = 0; s < kInitialSlots; ++s) {
    freeStack_.push_back(s);
    slots_[s] = std::make_unique<BbNode>(domain, nbRows, s);
  }
  nodeWords_ = bb_node_pool::nodeWords(*slots_[0]);
  maxNodes_ = bb_node_pool::maxNodesFor(memoryBudget, nodeWords_);
  recordBytes_ = bb_node_pool::recordBytesFor(domain.nbVariables());
  depthFirstNodes_ = bb_node_pool::depthFirstNodesFor(depthFirstBudget, recordBytes_);
  // The root takes the last slot without acquireNode, as there is no node to copy from.
  const std::uint64_t s = freeStack_.back();
  freeStack_.pop_back();
  free_[s] = false;
  root_ = slots_[s].get();
  peakUsed_ = 1;
}

std::uint64_t BbNodePool::heldBytes() const noexcept {
  using bb_node_pool::capacityBytes;
  std::uint64_t bytes = 0;
  for (const std::unique_ptr<BbNode>& record : slots_) {
    const BbNode& node = *record;
    const BbRelaxationRecord& r = node.relax;
    bytes += sizeof(BbNode) + sizeof(std::unique_ptr<BbNode>) + capacityBytes(node.lower) +
             capacityBytes(node.upper) + capacityBytes(node.path) + capacityBytes(r.point) +
             capacityBytes(r.rowActivities) + capacityBytes(r.rowDuals) + capacityBytes(r.cutActivities) +
             capacityBytes(r.cutViolations) + capacityBytes(r.cutDuals);
  }
  return bytes;
}

// The bounds, path and point stay, so the next acquireNode can reuse their capacity.
void BbNodePool::compactNode(BbNode& node) noexcept {
  using bb_node_pool::giveBack;
  BbRelaxationRecord& r = node.relax;
  giveBack(r.rowActivities);
  giveBack(r.rowDuals);
  giveBack(r.cutActivities);
  giveBack(r.cutViolations);
  giveBack(r.cutDuals);
}

BbNodePool::~BbNodePool() = default;

BbNode* BbNodePool::acquireNode(const BbNode& source) {
  if (freeStack_.empty()) return nullptr;
  const std::uint64_t s = freeStack_.back();
  freeStack_.pop_back();
  BbNode& node = *slots_[s];
  node.installed = false;
  node.id = nextId_;
  node.relax = source.relax;
  node.lower = source.lower;
  node.upper = source.upper;
  node.lowerBound = source.lowerBound;
  node.upperBound = source.upperBound;
  node.open = source.open;
  node.decision = source.decision;
  node.path = source.path;
  node.lastIndex = source.lastIndex;
  node.runLength = source.runLength;
  node.depth = source.depth;
  node.parentLower = source.parentLower;
  node.parentUpper = source.parentUpper;
  node.sepaRounds = 0;
  node.direction = 0;
  free_[s] = false;
  peakUsed_ = std::max(peakUsed_, usedCount());
  // Growing as soon as the last free slot is taken keeps one ready for the next call, until
  // maxNodes_ is reached and acquireNode returns null. Records sit behind pointers, so growth
  // moves no node.
  if (freeStack_.empty()) grow();
  ++nextId_;
  return &node;
}

bool BbNodePool::releaseNode(BbNode& node) {
  const std::uint64_t s = node.slot;
  // Refuses a foreign record or one already free. After a successful release the reference must
  // not be used again, because shrink may have destroyed the record.
  if (s >= slots_.size() || slots_[s].get() != &node || free_[s]) return false;
  // The shrink test counts the records that were free before this one, so
  // that 20 records shrink on the release that frees the 17th.
  const std::uint64_t freeBefore = freeStack_.size();
  compactNode(node);
  free_[s] = true;
  freeStack_.push_back(s);
  if (slots_.size() >= 20 && 4 * freeBefore > 3 * slots_.size()) shrink();
  return true;
}

void BbNodePool::grow() {
  const std::uint64_t size = slots_.size();
  if (size >= maxNodes_) return;
  const std::uint64_t grown = std::min(2 * size, maxNodes_);
  slots_.resize(grown);
  free_.resize(grown, false);
  for (std::uint64_t s = size; s < grown; ++s) {
    free_[s] = true;
    freeStack_.push_back(s);
    // A grown record gets its row vectors from the node copied into it.
    slots_[s] = std::make_unique<BbNode>(*domain_, 0, s);
  }
}

void BbNodePool::shrink() {
  const std::uint64_t used = usedCount();
  std::uint64_t front = 0;
  std::uint64_t back = slots_.size();
  // While a slot below used is free, some used record lies at or beyond used, so the backward
  // search ends. Only the pointers are swapped: node addresses stay valid and just the slot
  // numbers need updating.
  while (true) {
    while (front < used && !free_[front]) ++front;
    if (front >= used) break;
    do {
      --back;
    } while (free_[back]);
    std::swap(slots_[front], slots_[back]);
    slots_[front]->slot = front;
    slots_[back]->slot = back;
    free_[front] = false;
    free_[back] = true;
  }
  // The used records fit, as fewer than a quarter of the slots are in use: 20 slots with 3 used
  // become 10, with slots 3 to 9 on the rebuilt free stack.
  const std::uint64_t halved = slots_.size() / 2;
  slots_.resize(halved);
  free_.resize(halved);
  freeStack_.clear();
  for (std::uint64_t s = used; s < halved; ++s) {
    free_[s] = true;
    freeStack_.push_back(s);
  }
}

bool BbNodeQueue::before(const BbNode& a, const BbNode& b) noexcept {
  const bool aNaN = std::isnan(a.lowerBound);
  const bool bNaN = std::isnan(b.lowerBound);
  // NaN bounds go first by a rule of their own, because plain comparisons with NaN would break the
  // strict order the heap algorithms require. At equal bounds the larger id, the node acquired
  // later, goes first.
  if (aNaN != bNaN) return aNaN;
  if (!aNaN && a.lowerBound != b.lowerBound) return a.lowerBound < b.lowerBound;
  return a.id > b.id;
}

namespace bb_node_pool {

// The heap's order: the node taken first on top.
bool later(const BbNode* a, const BbNode* b) noexcept { return BbNodeQueue::before(*b, *a); }

}  // namespace bb_node_pool

// A queued node's lowerBound must not change unless the heap is rebuilt, as pruneByCutoff does.
void BbNodeQueue::push(BbNode& node) {
  heap_.push_back(&node);
  std::push_heap(heap_.begin(), heap_.end(), bb_node_pool::later);
}

BbNode* BbNodeQueue::pop() {
  if (heap_.empty()) return nullptr;
  std::pop_heap(heap_.begin(), heap_.end(), bb_node_pool::later);
  BbNode* node = heap_.back();
  heap_.pop_back();
  return node;
}

bool BbNodeQueue::remove(const BbNode& node) {
  const auto it = std::find(heap_.begin(), heap_.end(), &node);
  if (it == heap_.end()) return false;
  heap_.erase(it);
  // Erasing from the middle breaks the heap order, so it is rebuilt in linear time.
  std::make_heap(heap_.begin(), heap_.end(), bb_node_pool::later);
  return true;
}

std::uint64_t BbNodeQueue::pruneByCutoff(double cutoff, BbNodePool& pool) {
  std::vector<BbNode*> closed;
  std::vector<BbNode*> kept;
  kept.reserve(heap_.size());
  for (BbNode* node : heap_) {
    // A lower bound equal to the cutoff survives: cutoff 5 on open nodes with lower bounds 3, 5
    // and 7 closes only the last.
    node->updateUpperBound(cutoff);
    (node->open ? kept : closed).push_back(node);
  }
  // The heap drops the closed nodes before any release, since a release can shrink the pool and
  // destroy free records.
  heap_ = std::move(kept);
  std::make_heap(heap_.begin(), heap_.end(), bb_node_pool::later);
  for (BbNode* node : closed) pool.releaseNode(*node);
  return closed.size();
}

}  // namespace vorlan
