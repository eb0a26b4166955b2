// Piecewise-constant 64-bit integer functions of 64-bit time, kept as the
// ordered breakpoints of a skip list.
//
// Resource profiles, bounds of function variables and energy curves are step
// functions that the scheduling search reads and changes over ranges of time
// millions of times. A skip list gives a logarithmic search to the piece that
// holds a time, and range edits then pay only for the pieces they touch. The
// representation stays canonical (no breakpoint repeats its predecessor's
// value), so equality of functions is equality of breakpoint sequences.
//
// Memory: every list carves its nodes out of one block sized at construction
// (node heights drawn in advance); removed nodes go to a free list and are
// reused first. Only when the free list runs dry is a node allocated on its
// own; such nodes are freed by the destructor. Node heights are drawn from a
// random state owned by the caller, so the list advances that state and runs
// stay reproducible.
//
// Values live in the saturated integer space: kMinusInfinity and
// kPlusInfinity stand for the infinities. Sums that would leave
// [kMinusInfinity, kPlusInfinity] are clamped to it.
//
// Not thread-safe: one thread at a time per list, and the shared random state
// must not be drawn from concurrently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace vorlan {

// Text of an integer of the saturated space: "+oo" for kPlusInfinity, "+oo-3"
// for three below it (down to nine below), "-oo" for kMinusInfinity and for
// the smallest 64-bit value, "-oo+2" for two above kMinusInfinity (up to nine
// above); any other value in decimal.
std::string formatExtendedInt(std::int64_t value);

class SkipList {
  struct Node;

public:
  static constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min() + 1;
  static constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();
  // Nodes have 1 to kMaxLevels levels; the head has all of them.
  static constexpr int kMaxLevels = 24;

  // One piece of the function: value on [key, end); the last piece ends at
  // kPlusInfinity.
  struct Piece {
    std::int64_t key;
    std::int64_t end;
    std::int64_t value;
    friend bool operator==(const Piece&, const Piece&) = default;
  };

  // Bidirectional walk over the pieces in increasing key order. Valid until
  // the next edit of the list.
  class PieceIterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Piece;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Piece;

    PieceIterator() = default;
    Piece operator*() const;
    PieceIterator& operator++();
    PieceIterator operator++(int);
    // Decrementing end() gives the last piece.
    PieceIterator& operator--();
    PieceIterator operator--(int);
    friend bool operator==(const PieceIterator&, const PieceIterator&) = default;

  private:
    friend class SkipList;
    PieceIterator(const Node* node, const SkipList* list) : node_(node), list_(list) {}
    const Node* node_ = nullptr;
    const SkipList* list_ = nullptr;
  };

  // The constant function initialValue. Draws the heights of nodeCount pooled
  // nodes from *randomState (which must outlive the list), allocates the pool
  // in one block (std::bad_alloc when it cannot), and takes the first
  // breakpoint from the pool, or allocates it with a fresh height when
  // nodeCount is 0.
  SkipList(std::uint32_t* randomState, std::int64_t initialValue, std::size_t nodeCount);
  ~SkipList();
  SkipList(const SkipList&) = delete;
  SkipList& operator=(const SkipList&) = delete;

  // --- Queries. Times below kMinusInfinity are read as kMinusInfinity. ---

  std::int64_t valueAt(std::int64_t t) const;
  // Smallest value of the pieces meeting [a, b); kPlusInfinity when a >= b.
  std::int64_t minOver(std::int64_t a, std::int64_t b) const;
  // Largest value of the pieces meeting [a, b); kMinusInfinity when a >= b.
  std::int64_t maxOver(std::int64_t a, std::int64_t b) const;
  // First point of [a, b) where maxOver(a, b) is reached (ties go to the
  // earliest piece); a when a >= b.
  std::int64_t argMaxOver(std::int64_t a, std::int64_t b) const;
  // Exact sum of value * length over [a, b) as a two's-complement 128-bit
  // integer, {low word, high word}; zero when a >= b. Cannot overflow: the
  // whole time axis times the largest magnitude is below 2^127.
  std::array<std::uint64_t, 2> integral(std::int64_t a, std::int64_t b) const;
  // "{ [-oo,5):0, [5,10):3, [10,+oo):0 }", numbers by formatExtendedInt.
  std::string toString() const;

  PieceIterator begin() const;
  PieceIterator end() const;
  // The piece holding time t.
  PieceIterator pieceAt(std::int64_t t) const;

  // --- Edits. Each returns true when the function may have changed. Ranges
  // are half-open; a range ending at kPlusInfinity runs to the end of time.
  // Should a node allocation throw, the list stays well formed but the edit
  // may be half done. ---

  // The constant v; every breakpoint but the first goes to the free list.
  void reset(std::int64_t v);
  // f = v on [a, b). False when a >= b or the function already was v there.
  bool assign(std::int64_t a, std::int64_t b, std::int64_t v);
  // f += c on [a, b), saturating. False only when a >= b.
  bool add(std::int64_t a, std::int64_t b, std::int64_t c);
  // f -= c on [a, b), saturating. False when c is 0 or a >= b.
  bool subtract(std::int64_t a, std::int64_t b, std::int64_t c);
  // f = min(f, c) on [a, b). False at once when c >= kPlusInfinity - 1 or
  // a >= b, else true when a piece was lowered.
  bool capAt(std::int64_t a, std::int64_t b, std::int64_t c);
  // f = max(f, c) on [a, b). False when a >= b, else true when a piece was
  // raised.
  bool raiseTo(std::int64_t a, std::int64_t b, std::int64_t c);
  // f += g; true when g has a non-zero piece.
  bool addFunction(const SkipList& g);
  // f = min(f, g), ignoring the pieces of g at kPlusInfinity - 1 or above.
  bool minWith(const SkipList& g);
  // f = max(f, g), ignoring the pieces of g at kMinusInfinity + 1 or below.
  bool maxWith(const SkipList& g);
  // f = g; always true.
  bool copyFrom(const SkipList& g);

  // False once some node had to be allocated outside the pool.
  bool allFromPool() const { return allFromPool_; }

  // Debug self-check of the representation (order, canonical form, back
  // links, per-level chains, tails, top level, free list). Returns an empty
  // string when sound, else a description of the first fault found. Linear.
  std::string checkInvariants() const;

private:
  // Header of a node; its level + 1 forward pointers follow it in memory.
  struct Node {
    std::int64_t key;
    std::int64_t value;
    std::int32_t level;  // highest level index, 0 to kMaxLevels - 1
    Node* prev;          // previous breakpoint at level 0; null for the first
    Node** forward() { return reinterpret_cast<Node**>(this + 1); }
    Node* const* forward() const { return reinterpret_cast<Node* const*>(this + 1); }
  };

  static std::size_t nodeBytes(int level);
  static std::int64_t saturatedSum(std::int64_t value, __int128 delta);

  void allocatePool(std::size_t nodeCount);
  int randomLevel();
  bool inPool(const Node* node) const;
  Node* newNode(std::int64_t key, std::int64_t value);
  // Piece holding t (t >= kMinusInfinity); never the head.
  const Node* locate(std::int64_t t) const;
  Node* findPredecessors(std::int64_t key);
  void findFrom(Node* const* fingers, std::int64_t key, Node** out) const;
  Node* insertAfter(Node** fingers, std::int64_t key, std::int64_t value, Node** follow);
  void removeAfter(Node** fingers);
  void removeRange(Node** first, Node* const* last);
  void lowerTopLevel();
  static void advanceFingers(Node** fingers, Node* node);
  bool addDelta(std::int64_t a, std::int64_t b, __int128 c);
  bool clampRange(std::int64_t a, std::int64_t b, std::int64_t c, bool cap);
  template <class Apply>
  bool forEachPieceOf(const SkipList& g, Apply apply);

  Node* head_ = nullptr;       // kMaxLevels levels; its level-0 successor is the breakpoint at kMinusInfinity
  Node** tails_ = nullptr;     // per level, the last node at that level (head_ when the level is empty)
  std::int32_t topLevel_ = 0;  // highest level with a node; head_'s forwards above it are null
  Node** update_ = nullptr;    // scratch predecessors of searches and edits
  Node** update2_ = nullptr;   // second scratch array, for the end of a range
  Node* freeList_ = nullptr;   // recycled nodes, chained through forward()[0], each keeping its level
  std::uint32_t* randomState_ = nullptr;
  std::byte* poolBegin_ = nullptr;  // the block: tails_, update_, update2_, head_, pooled nodes
  std::byte* poolEnd_ = nullptr;
  bool allFromPool_ = true;
};

}  // namespace vorlan
