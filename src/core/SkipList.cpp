// Step functions in a skip list.
//
// Each node is one breakpoint: the function takes the node's value from its
// key up to the next node's key. The node at kMinusInfinity is never removed
// for good, so every time has a piece. Range edits locate both ends with one
// top-down search plus a finger search from the first result, unlink the
// breakpoints inside the range in one pass, and create a breakpoint only
// where the new function needs one that the removed nodes cannot provide
// (removals come first, so they refill the free list before it is drawn
// from). That keeps height draws, and thus the caller's random state, to the
// nodes the function really gains.
//
// Sums are computed in 128 bits and clamped to the saturated range, so adding
// to a profile at an infinity stays at that infinity instead of wrapping.
// Clamping can make neighbours equal inside an edited range; the additive
// edit merges them as it goes.
#include "core/SkipList.h"

#include "core/RandomGenerator.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace vorlan {

namespace {

// Node levels are drawn with the engines' generator step on the caller's state.
constexpr std::uint32_t kLcgMultiplier = RandomGenerator::kMultiplier;
constexpr std::uint32_t kLcgIncrement = RandomGenerator::kIncrement;

}  // namespace

std::string formatExtendedInt(std::int64_t value) {
  constexpr std::int64_t kPlus = SkipList::kPlusInfinity;
  constexpr std::int64_t kMinus = SkipList::kMinusInfinity;
  if (value >= kPlus - 9) {
    return value == kPlus ? std::string("+oo") : "+oo-" + std::to_string(kPlus - value);
  }
  if (value <= kMinus + 9) {
    // The smallest 64-bit value lies below minus infinity and prints as it.
    return value > kMinus ? "-oo+" + std::to_string(value - kMinus) : std::string("-oo");
  }
  return std::to_string(value);
}

// ---------------------------------------------------------------------------
// Iteration

SkipList::Piece SkipList::PieceIterator::operator*() const {
  const Node* next = node_->forward()[0];
  return Piece{node_->key, next ? next->key : kPlusInfinity, node_->value};
}

SkipList::PieceIterator& SkipList::PieceIterator::operator++() {
  node_ = node_->forward()[0];
  return *this;
}

SkipList::PieceIterator SkipList::PieceIterator::operator++(int) {
  PieceIterator old = *this;
  ++*this;
  return old;
}

SkipList::PieceIterator& SkipList::PieceIterator::operator--() {
  node_ = node_ ? node_->prev : list_->tails_[0];
  return *this;
}

SkipList::PieceIterator SkipList::PieceIterator::operator--(int) {
  PieceIterator old = *this;
  --*this;
  return old;
}

SkipList::PieceIterator SkipList::begin() const { return PieceIterator(head_->forward()[0], this); }

SkipList::PieceIterator SkipList::end() const { return PieceIterator(nullptr, this); }

SkipList::PieceIterator SkipList::pieceAt(std::int64_t t) const {
  return PieceIterator(locate(std::max(t, kMinusInfinity)), this);
}

// ---------------------------------------------------------------------------
// Construction, pool, destruction

std::size_t SkipList::nodeBytes(int level) {
  return sizeof(Node) + static_cast<std::size_t>(level + 1) * sizeof(Node*);
}

SkipList::SkipList(std::uint32_t* randomState, std::int64_t initialValue, std::size_t nodeCount)
    : randomState_(randomState) {
  allocatePool(nodeCount);
  head_ = freeList_;
  freeList_ = head_->forward()[0];
  head_->prev = nullptr;
  for (int l = 0; l < kMaxLevels; ++l) {
    head_->forward()[l] = nullptr;
    tails_[l] = update_[l] = update2_[l] = head_;
  }
  topLevel_ = 0;
  try {
    insertAfter(update_, kMinusInfinity, initialValue, nullptr);  // allocates when the pool is empty
  } catch (...) {
    ::operator delete(poolBegin_);
    throw;
  }
}

SkipList::~SkipList() {
  if (!allFromPool_) {
    // Every node is either on the level-0 chain or on the free list.
    for (Node* chain : {head_, freeList_}) {
      for (Node* node = chain; node != nullptr;) {
        Node* next = node->forward()[0];
        if (!inPool(node)) ::operator delete(node);
        node = next;
      }
    }
  }
  ::operator delete(poolBegin_);
}

bool SkipList::inPool(const Node* node) const {
  const auto* p = reinterpret_cast<const std::byte*>(node);
  return !std::less<const std::byte*>()(p, poolBegin_) && std::less<const std::byte*>()(p, poolEnd_);
}

int SkipList::randomLevel() {
  int count = 1;
  for (;;) {
    std::uint32_t& state = *randomState_;
    state = state * kLcgMultiplier + kLcgIncrement;
    // The draw is rounded to single precision before the comparison, so a
    // value just below one half counts as one half.
    const float u = static_cast<float>(
        static_cast<double>((std::uint64_t{state} * 2147483647u) >> 32) / 2147483647.0);
    if (u >= 0.5f || count > kMaxLevels - 1) break;
    ++count;
  }
  return count - 1;
}

void SkipList::allocatePool(std::size_t nodeCount) {
  const std::size_t arraysBytes = 3 * kMaxLevels * sizeof(Node*);
  const std::size_t headBytes = nodeBytes(kMaxLevels - 1);
  // A block that large could never be allocated; refuse before drawing.
  const std::size_t limit = std::numeric_limits<std::ptrdiff_t>::max();
  if (nodeCount > (limit - arraysBytes - headBytes) / nodeBytes(kMaxLevels - 1)) throw std::bad_alloc();

  // Heights are drawn once to size the block and replayed from the saved
  // state to carve it: same draws, same final state, no side array.
  const std::uint32_t savedState = *randomState_;
  std::size_t bytes = arraysBytes + headBytes;
  for (std::size_t i = 0; i < nodeCount; ++i) bytes += nodeBytes(randomLevel());
  const std::uint32_t finalState = *randomState_;

  poolBegin_ = static_cast<std::byte*>(::operator new(bytes));
  poolEnd_ = poolBegin_ + bytes;
  std::memset(poolBegin_, 0, arraysBytes);
  tails_ = reinterpret_cast<Node**>(poolBegin_);
  update_ = tails_ + kMaxLevels;
  update2_ = update_ + kMaxLevels;

  *randomState_ = savedState;
  std::byte* slot = poolBegin_ + arraysBytes;
  Node* previous = nullptr;
  for (std::size_t i = 0; i <= nodeCount; ++i) {
    const int level = i == 0 ? kMaxLevels - 1 : randomLevel();
    Node* node = new (slot) Node{0, 0, level, nullptr};
    node->forward()[0] = nullptr;
    if (previous) {
      previous->forward()[0] = node;
    } else {
      freeList_ = node;
    }
    previous = node;
    slot += nodeBytes(level);
  }
  *randomState_ = finalState;
}

SkipList::Node* SkipList::newNode(std::int64_t key, std::int64_t value) {
  Node* node = freeList_;
  if (node) {
    freeList_ = node->forward()[0];
  } else {
    allFromPool_ = false;
    const int level = randomLevel();
    node = new (::operator new(nodeBytes(level))) Node{0, 0, level, nullptr};
  }
  node->key = key;
  node->value = value;
  node->prev = nullptr;
  std::fill_n(node->forward(), node->level + 1, nullptr);
  return node;
}

// ---------------------------------------------------------------------------
// Searches and linking

const SkipList::Node* SkipList::locate(std::int64_t t) const {
  const Node* x = head_;
  for (int l = topLevel_; l >= 0; --l) {
    for (const Node* next = x->forward()[l]; next && next->key <= t; next = x->forward()[l]) x = next;
  }
  return x;
}

SkipList::Node* SkipList::findPredecessors(std::int64_t key) {
  Node* x = head_;
  for (int l = kMaxLevels - 1; l > topLevel_; --l) update_[l] = head_;
  for (int l = topLevel_; l >= 0; --l) {
    for (Node* next = x->forward()[l]; next && next->key < key; next = x->forward()[l]) x = next;
    update_[l] = x;
  }
  return x;
}

void SkipList::findFrom(Node* const* fingers, std::int64_t key, Node** out) const {
  for (int l = kMaxLevels - 1; l > topLevel_; --l) out[l] = head_;
  Node* x = head_;
  for (int l = topLevel_; l >= 0; --l) {
    // Start from whichever is further: the node reached above or the finger.
    Node* finger = fingers[l];
    if (x == head_ || (finger != head_ && finger->key > x->key)) x = finger;
    for (Node* next = x->forward()[l]; next && next->key < key; next = x->forward()[l]) x = next;
    out[l] = x;
  }
}

SkipList::Node* SkipList::insertAfter(Node** fingers, std::int64_t key, std::int64_t value, Node** follow) {
  Node* node = newNode(key, value);
  if (node->level > topLevel_) {
    for (int l = topLevel_ + 1; l <= node->level; ++l) fingers[l] = head_;
    topLevel_ = node->level;
  }
  for (int l = 0; l <= node->level; ++l) {
    Node*& link = fingers[l]->forward()[l];
    node->forward()[l] = link;
    link = node;
    if (!node->forward()[l]) tails_[l] = node;
  }
  node->prev = fingers[0] == head_ ? nullptr : fingers[0];
  if (Node* next = node->forward()[0]) next->prev = node;
  if (follow) {
    for (int l = 0; l <= node->level; ++l) {
      if (follow[l] == head_ || follow[l]->key < key) follow[l] = node;
    }
  }
  return node;
}

void SkipList::lowerTopLevel() {
  while (topLevel_ > 0 && !head_->forward()[topLevel_]) --topLevel_;
}

void SkipList::removeAfter(Node** fingers) {
  Node* node = fingers[0]->forward()[0];
  for (int l = 0; l <= node->level; ++l) {
    Node* next = node->forward()[l];
    fingers[l]->forward()[l] = next;
    if (!next) tails_[l] = fingers[l];
  }
  if (Node* next = node->forward()[0]) next->prev = node->prev;
  lowerTopLevel();
  node->forward()[0] = freeList_;
  freeList_ = node;
}

void SkipList::removeRange(Node** first, Node* const* last) {
  // Unlinks every node after first[l] up to and including last[l].
  if (first[0] == last[0]) return;
  for (int l = topLevel_; l >= 1; --l) {
    if (first[l] == last[l]) continue;
    Node* next = last[l]->forward()[l];
    first[l]->forward()[l] = next;
    if (!next) tails_[l] = first[l];
  }
  Node* chain = first[0]->forward()[0];
  Node* next = last[0]->forward()[0];
  first[0]->forward()[0] = next;
  if (next) {
    next->prev = first[0] == head_ ? nullptr : first[0];
  } else {
    tails_[0] = first[0];
  }
  last[0]->forward()[0] = freeList_;
  freeList_ = chain;
  lowerTopLevel();
}

void SkipList::advanceFingers(Node** fingers, Node* node) {
  for (int l = 0; l <= node->level; ++l) fingers[l] = node;
}

std::int64_t SkipList::saturatedSum(std::int64_t value, __int128 delta) {
  const __int128 sum = static_cast<__int128>(value) + delta;
  if (sum > kPlusInfinity) return kPlusInfinity;
  if (sum < kMinusInfinity) return kMinusInfinity;
  return static_cast<std::int64_t>(sum);
}

// ---------------------------------------------------------------------------
// Queries

std::int64_t SkipList::valueAt(std::int64_t t) const { return locate(std::max(t, kMinusInfinity))->value; }

std::int64_t SkipList::minOver(std::int64_t a, std::int64_t b) const {
  a = std::max(a, kMinusInfinity);
  std::int64_t result = kPlusInfinity;
  if (a >= b) return result;
  for (const Node* x = locate(a); x && x->key < b; x = x->forward()[0]) result = std::min(result, x->value);
  return result;
}

std::int64_t SkipList::maxOver(std::int64_t a, std::int64_t b) const {
  a = std::max(a, kMinusInfinity);
  if (a >= b) return kMinusInfinity;
  // Seeded with the first piece: a value below minus infinity is reported as is.
  const Node* x = locate(a);
  std::int64_t result = x->value;
  for (x = x->forward()[0]; x && x->key < b; x = x->forward()[0]) result = std::max(result, x->value);
  return result;
}

std::int64_t SkipList::argMaxOver(std::int64_t a, std::int64_t b) const {
  if (std::max(a, kMinusInfinity) >= b) return a;
  a = std::max(a, kMinusInfinity);
  const Node* x = locate(a);
  std::int64_t best = x->value;
  std::int64_t where = a;
  for (x = x->forward()[0]; x && x->key < b; x = x->forward()[0]) {
    if (x->value > best) {
      best = x->value;
      where = x->key;
    }
  }
  return where;
}

std::array<std::uint64_t, 2> SkipList::integral(std::int64_t a, std::int64_t b) const {
  a = std::max(a, kMinusInfinity);
  __int128 sum = 0;
  if (a < b) {
    for (const Node* x = locate(a); x && x->key < b; x = x->forward()[0]) {
      const Node* next = x->forward()[0];
      const std::int64_t from = std::max(a, x->key);
      const std::int64_t to = next ? std::min(b, next->key) : b;
      // Unsigned difference: the span of [-oo, +oo) does not fit in int64.
      const std::uint64_t length = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
      sum += static_cast<__int128>(x->value) * static_cast<__int128>(length);
    }
  }
  const auto bits = static_cast<unsigned __int128>(sum);
  return {static_cast<std::uint64_t>(bits), static_cast<std::uint64_t>(bits >> 64)};
}

std::string SkipList::toString() const {
  std::string text = "{ ";
  bool first = true;
  for (const Piece piece : *this) {
    if (!first) text += ", ";
    first = false;
    text += "[" + formatExtendedInt(piece.key) + "," + formatExtendedInt(piece.end) +
            "):" + formatExtendedInt(piece.value);
  }
  return text + " }";
}

// ---------------------------------------------------------------------------
// Edits

void SkipList::reset(std::int64_t v) {
  Node* first = head_->forward()[0];
  if (Node* rest = first->forward()[0]) {
    // The level-0 chain of the other nodes goes to the free list whole.
    tails_[0]->forward()[0] = freeList_;
    freeList_ = rest;
  }
  first->value = v;
  for (int l = 0; l < kMaxLevels; ++l) {
    if (l <= first->level) {
      first->forward()[l] = nullptr;
      tails_[l] = first;
    } else {
      head_->forward()[l] = nullptr;
      tails_[l] = head_;
    }
  }
  topLevel_ = first->level;
}

bool SkipList::assign(std::int64_t a, std::int64_t b, std::int64_t v) {
  a = std::max(a, kMinusInfinity);
  if (a >= b) return false;

  Node* last = tails_[0];
  if (a > last->key) {
    // Past the last breakpoint: the tails are the predecessors at every level.
    if (last->value == v) return false;
    const std::int64_t after = last->value;
    std::copy_n(tails_, kMaxLevels, update_);
    insertAfter(update_, a, v, nullptr);
    if (b < kPlusInfinity) {
      std::copy_n(tails_, kMaxLevels, update_);
      insertAfter(update_, b, after, nullptr);
    }
    return true;
  }

  Node* before = findPredecessors(a);  // last node with key < a; head_ when a is -oo
  Node* atA = before->forward()[0];    // exists: a <= last key
  const Node* pieceA = atA->key == a ? atA : before;
  const Node* afterA = pieceA->forward()[0];
  if (pieceA->value == v && (!afterA || afterA->key >= b)) return false;

  findFrom(update_, b, update2_);
  Node* lastInRange = update2_[0];  // last node with key < b
  Node* atB = lastInRange->forward()[0];
  if (atB && atB->key != b) atB = nullptr;
  const std::int64_t valueAtB = atB ? atB->value : lastInRange->value;
  const bool needA = before == head_ || before->value != v;
  const bool needB = b < kPlusInfinity && valueAtB != v;

  removeRange(update_, update2_);  // every breakpoint in [a, b)
  if (atB && !needB) removeAfter(update_);
  std::copy_n(update_, kMaxLevels, update2_);
  if (needA) insertAfter(update_, a, v, update2_);
  if (needB && !atB) insertAfter(update2_, b, valueAtB, nullptr);
  return true;
}

bool SkipList::add(std::int64_t a, std::int64_t b, std::int64_t c) { return addDelta(a, b, c); }

bool SkipList::subtract(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return false;
  // Negated in 128 bits: -c does not fit when c is the smallest value.
  return addDelta(a, b, -static_cast<__int128>(c));
}

bool SkipList::addDelta(std::int64_t a, std::int64_t b, __int128 c) {
  a = std::max(a, kMinusInfinity);
  if (a >= b) return false;
  if (c == 0) return true;  // nothing to do; a breakpoint at a would break canonical form

  Node* before = findPredecessors(a);
  Node* x = before->forward()[0];
  std::int64_t oldValue;  // value, before the edit, of the piece reaching b
  if (x && x->key == a) {
    oldValue = x->value;
    const std::int64_t value = saturatedSum(x->value, c);
    Node* next = x->forward()[0];
    if (before != head_ && before->value == value) {
      removeAfter(update_);  // merges into the piece before a
    } else {
      x->value = value;
      advanceFingers(update_, x);
    }
    x = next;
  } else {
    oldValue = before->value;
    const std::int64_t value = saturatedSum(before->value, c);
    if (value != oldValue) advanceFingers(update_, insertAfter(update_, a, value, nullptr));
  }

  for (; x && x->key < b;) {
    oldValue = x->value;
    x->value = saturatedSum(x->value, c);
    Node* next = x->forward()[0];
    if (x->value == x->prev->value) {
      removeAfter(update_);  // only after clamping at an infinity
    } else {
      advanceFingers(update_, x);
    }
    x = next;
  }

  // update_ now holds the predecessors of b.
  const Node* lastInRange = update_[0];
  if (x && x->key == b) {
    if (x->value == lastInRange->value) removeAfter(update_);
  } else if (b < kPlusInfinity && lastInRange->value != oldValue) {
    insertAfter(update_, b, oldValue, nullptr);
  }
  return true;
}

bool SkipList::capAt(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c >= kPlusInfinity - 1) return false;
  return clampRange(a, b, c, true);
}

bool SkipList::raiseTo(std::int64_t a, std::int64_t b, std::int64_t c) { return clampRange(a, b, c, false); }

bool SkipList::clampRange(std::int64_t a, std::int64_t b, std::int64_t c, bool cap) {
  a = std::max(a, kMinusInfinity);
  if (a >= b) return false;
  auto beyond = [&](const Node* node) { return cap ? node->value > c : node->value < c; };
  bool changed = false;
  Node* x = const_cast<Node*>(locate(a));  // our own node; locate is const only for the queries
  while (x && x->key < b) {
    Node* next = x->forward()[0];
    if (!beyond(x)) {
      x = next;
      continue;
    }
    const std::int64_t from = std::max(a, x->key);
    const std::int64_t to = next ? std::min(b, next->key) : b;
    // The assignment touches keys in [from, to] only, and keeps a breakpoint
    // at `to` whose value is beyond c; a next piece within c may merge away,
    // so resume after it (it needs no change anyway).
    Node* resume = nullptr;
    if (next && next->key < b) resume = beyond(next) ? next : next->forward()[0];
    changed |= assign(from, to, c);
    x = resume;
  }
  return changed;
}

template <class Apply>
bool SkipList::forEachPieceOf(const SkipList& g, Apply apply) {
  bool changed = false;
  if (&g == this) {
    // Edits would rewrite the pieces being read: work from a snapshot.
    const std::vector<Piece> pieces(g.begin(), g.end());
    for (const Piece& piece : pieces) changed |= apply(piece);
  } else {
    for (const Piece piece : g) changed |= apply(piece);
  }
  return changed;
}

bool SkipList::addFunction(const SkipList& g) {
  return forEachPieceOf(g, [this](const Piece& p) { return p.value != 0 && add(p.key, p.end, p.value); });
}

bool SkipList::minWith(const SkipList& g) {
  return forEachPieceOf(g, [this](const Piece& p) {
    return p.value < kPlusInfinity - 1 && capAt(p.key, p.end, p.value);
  });
}

bool SkipList::maxWith(const SkipList& g) {
  return forEachPieceOf(g, [this](const Piece& p) {
    return p.value > kMinusInfinity + 1 && raiseTo(p.key, p.end, p.value);
  });
}

bool SkipList::copyFrom(const SkipList& g) {
  if (&g == this) return true;
  const Node* source = g.head_->forward()[0];
  reset(source->value);
  for (source = source->forward()[0]; source; source = source->forward()[0]) {
    std::copy_n(tails_, kMaxLevels, update_);
    insertAfter(update_, source->key, source->value, nullptr);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Self-check

std::string SkipList::checkInvariants() const {
  if (head_->level != kMaxLevels - 1) return "head does not have every level";
  if (topLevel_ < 0 || topLevel_ >= kMaxLevels) return "top level out of range";
  const Node* first = head_->forward()[0];
  if (!first) return "no breakpoint";
  if (first->key != kMinusInfinity) return "first breakpoint is not at minus infinity";

  // expected[l]: the node whose level-l successor the walk meets next.
  std::array<const Node*, kMaxLevels> expected;
  expected.fill(head_);
  const Node* previous = nullptr;
  for (const Node* x = first; x; x = x->forward()[0]) {
    const std::string at = " at key " + formatExtendedInt(x->key);
    if (x->level < 0 || x->level >= kMaxLevels) return "level out of range" + at;
    if (x->level > topLevel_) return "node above the top level" + at;
    if (x->prev != previous) return "wrong back link" + at;
    if (previous && previous->key >= x->key) return "keys not increasing" + at;
    if (previous && previous->value == x->value) return "equal neighbouring values" + at;
    if (!inPool(x) && allFromPool_) return "node outside the pool while all are pooled" + at;
    for (int l = 0; l <= x->level; ++l) {
      if (expected[l]->forward()[l] != x) return "level " + std::to_string(l) + " skips a node" + at;
      expected[l] = x;
    }
    previous = x;
  }
  for (int l = 0; l < kMaxLevels; ++l) {
    if (expected[l]->forward()[l]) return "level " + std::to_string(l) + " continues past its last node";
    if (tails_[l] != expected[l]) return "wrong tail at level " + std::to_string(l);
  }
  if (topLevel_ > 0 && !head_->forward()[topLevel_]) return "top level is empty";

  for (const Node* x = freeList_; x; x = x->forward()[0]) {
    if (x->level < 0 || x->level >= kMaxLevels) return "free node level out of range";
    if (!inPool(x) && allFromPool_) return "free node outside the pool while all are pooled";
  }
  return {};
}

}  // namespace vorlan
