// Subsets of the child positions 0 .. n-1 of one node.
//
// Constraint trackers and n-ary operator nodes keep subsets of their child
// positions (the true children of an "or", the children that can lower a
// sum, ...). Child counts range from a handful to hundreds of thousands, so
// three families share one set of operations and a node is a template over
// the family member its child count selects (subsetKindFor):
//   SubsetMask<T>  one machine word used as a bit mask (n <= 64);
//   SubsetBits<N>  N 64-bit words and a member count (n <= 64 N);
//   Subset<T>      an index list: a permutation of the positions whose
//                  prefix holds the members, with its inverse.
// The masks and bit arrays live inside their owner; the list allocates its
// 2n indices once in init and never again. contains, promote, demote, count
// and randomMember are constant-time on the masks and lists and allocate
// nothing; at on a bit array skips whole words by population count.
//
// Every family orders the positions with the members first: at(k, n) is the
// k-th element of that order. The masks and bit arrays list the members,
// then the non-members below n, each in increasing position; the list keeps
// its own permutation order. A mask or bit array does not store n, so the
// operations that need it take it as an argument.
//
// Besides the names above every family answers size (the member count),
// add and remove (promote and demote under the names the position walks
// use); the bit arrays find the next member from a position (nextMember)
// and the lists draw a non-member (randomNonMember). The two walks at the
// end of this header test every non-member (every member) once while they
// add (remove) elements, relying on what add and remove leave at the
// position they just changed.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/RandomGenerator.h"

namespace vorlan {

// The answer of randomMember on an empty subset.
inline constexpr std::uint32_t kNoMember = 0xFFFFFFFFu;

// Position of the r-th set bit (from 0) of w; requires r < popcount(w).
inline std::uint32_t selectBit(std::uint64_t w, std::uint32_t r) {
  assert(r < static_cast<std::uint32_t>(std::popcount(w)));
  for (; r > 0; --r) w &= w - 1;  // drop the r lowest set bits
  return static_cast<std::uint32_t>(std::countr_zero(w));
}

// Draws a member index below count and returns at(index, n) of the subset:
// no member gives kNoMember, a single member is returned without a step of
// the generator, otherwise the generator steps exactly once.
template <typename S>
std::uint32_t drawMember(const S& subset, RandomGenerator& rng, std::uint32_t n) {
  const std::uint32_t members = subset.count();
  if (members == 0) return kNoMember;
  if (members == 1) return subset.at(0, n);
  return subset.at(rng.below(members), n);
}

// One word of type T; position p is a member when bit p is set. Only bits
// below n are ever set.
template <typename T>
class SubsetMask {
  static_assert(std::is_unsigned_v<T>);

 public:
  static constexpr std::uint32_t kCapacity = sizeof(T) * 8;

  void init(std::uint32_t n) {
    assert(n <= kCapacity);
    (void)n;
    word_ = 0;
  }
  void release() {}

  bool contains(std::uint32_t p) const {
    assert(p < kCapacity);
    return (word_ >> p) & 1u;
  }
  std::uint32_t count() const { return static_cast<std::uint32_t>(std::popcount(word_)); }
  std::uint32_t size() const { return count(); }
  void promote(std::uint32_t p) {
    assert(p < kCapacity);
    word_ = static_cast<T>(word_ | (T{1} << p));
  }
  void demote(std::uint32_t p) {
    assert(p < kCapacity);
    word_ = static_cast<T>(word_ & ~(T{1} << p));
  }
  void add(std::uint32_t p) { promote(p); }
  void remove(std::uint32_t p) { demote(p); }

  // The k-th position of the order (members, then non-members below n); n
  // when there is none.
  std::uint32_t at(std::uint32_t k, std::uint32_t n) const;

  // A uniformly drawn member; kNoMember when empty (see drawMember).
  std::uint32_t randomMember(RandomGenerator& rng, std::uint32_t n) const { return drawMember(*this, rng, n); }

 private:
  T word_ = 0;
};

// N 64-bit words; position p is bit p % 64 of word p / 64.
// Invariant: count_ is the number of set bits.
template <std::uint32_t N>
class SubsetBits {
 public:
  static constexpr std::uint32_t kCapacity = 64 * N;

  void init(std::uint32_t n) {
    assert(n <= kCapacity);
    (void)n;
    words_.fill(0);
    count_ = 0;
  }
  void release() {}

  bool contains(std::uint32_t p) const {
    assert(p < kCapacity);
    return (words_[p >> 6] >> (p & 63)) & 1u;
  }
  std::uint32_t count() const { return count_; }
  std::uint32_t size() const { return count_; }
  void promote(std::uint32_t p) {
    assert(p < kCapacity);
    const std::uint64_t bit = std::uint64_t{1} << (p & 63);
    if (words_[p >> 6] & bit) return;
    words_[p >> 6] |= bit;
    ++count_;
  }
  void demote(std::uint32_t p) {
    assert(p < kCapacity);
    const std::uint64_t bit = std::uint64_t{1} << (p & 63);
    if (!(words_[p >> 6] & bit)) return;
    words_[p >> 6] &= ~bit;
    --count_;
  }
  void add(std::uint32_t p) { promote(p); }
  void remove(std::uint32_t p) { demote(p); }

  // As SubsetMask::at.
  std::uint32_t at(std::uint32_t k, std::uint32_t n) const;

  // The smallest member at or after position `from`; n when there is none
  // (also for from >= n). Listing the members in increasing order:
  //   for (p = nextMember(0, n); p < n; p = nextMember(p + 1, n)) ...
  std::uint32_t nextMember(std::uint32_t from, std::uint32_t n) const {
    assert(n <= kCapacity);
    if (from >= n) return n;
    std::uint32_t w = from >> 6;
    std::uint64_t word = words_[w] & (~std::uint64_t{0} << (from & 63));  // shift below 64
    while (word == 0) {
      ++w;
      if (w >= N || 64 * w >= n) return n;
      word = words_[w];
    }
    const std::uint32_t p = 64 * w + static_cast<std::uint32_t>(std::countr_zero(word));
    return p < n ? p : n;
  }

  std::uint32_t randomMember(RandomGenerator& rng, std::uint32_t n) const { return drawMember(*this, rng, n); }

 private:
  std::array<std::uint64_t, N> words_{};
  std::uint32_t count_ = 0;
};

// An index list over n positions: one array of 2n elements of type T, the
// items (a permutation of 0 .. n-1 whose first count_ entries are the
// members) followed by the positions (entry n + p is the index of p among
// the items). T must hold n + 1.
// Invariant: items[positions[p]] == p for every p, and p is a member exactly
// when positions[p] < count_. No array before init or after release, nor
// for n == 0.
template <typename T>
class Subset {
  static_assert(std::is_unsigned_v<T>);

 public:
  Subset() = default;
  Subset(Subset&&) noexcept = default;
  Subset& operator=(Subset&&) noexcept = default;
  Subset(const Subset&) = delete;
  Subset& operator=(const Subset&) = delete;
  ~Subset() = default;

  // Allocates the 2n elements, every position in its own slot, no member.
  void init(std::uint32_t n);
  // Frees the array; the subset then has no storage.
  void release() {
    data_.reset();
    size_ = 0;
    count_ = 0;
  }

  bool contains(std::uint32_t p) const { return indexOf(p) < count_; }
  std::uint32_t count() const { return count_; }
  std::uint32_t size() const { return count_; }
  void promote(std::uint32_t p) {
    const std::uint32_t i = indexOf(p);
    if (i < count_) return;
    if (i > count_) exchange(i, count_);
    ++count_;
  }
  void demote(std::uint32_t p) {
    const std::uint32_t i = indexOf(p);
    if (i >= count_) return;
    const std::uint32_t last = count_ - 1u;
    if (i < last) exchange(i, last);
    --count_;
  }
  // Promoting swaps p with the first non-member, demoting with the last
  // member.
  void add(std::uint32_t p) { promote(p); }
  void remove(std::uint32_t p) { demote(p); }

  // The item at index k (members in prefix order, then the others);
  // requires k < n.
  std::uint32_t at(std::uint32_t k, std::uint32_t n) const {
    assert(k < n && n == size_);
    (void)n;
    return data_[k];
  }

  std::uint32_t randomMember(RandomGenerator& rng, std::uint32_t n) const { return drawMember(*this, rng, n); }

  // A uniformly drawn non-member, drawn on the caller's generator state
  // word: kNoMember when every position is a member and the single
  // non-member when there is one, both without a step; otherwise one step
  // (the RandomGenerator rule) and the item at index count + draw.
  std::uint32_t randomNonMember(std::uint32_t& randomState, std::uint32_t n) const {
    assert(n == size_);
    const std::uint32_t others = n - count_;
    if (others == 0) return kNoMember;
    if (others == 1) return data_[count_];
    RandomGenerator rng(randomState);
    const std::uint32_t k = rng.below(others);
    randomState = rng.state();
    return data_[std::uint32_t{count_} + k];
  }

 private:
  std::uint32_t indexOf(std::uint32_t p) const {
    assert(p < size_);
    return data_[size_ + p];
  }
  // Swaps the items at indices i and j and repairs their positions.
  void exchange(std::uint32_t i, std::uint32_t j) {
    const T a = data_[i];
    const T b = data_[j];
    data_[i] = b;
    data_[j] = a;
    data_[size_ + a] = static_cast<T>(j);
    data_[size_ + b] = static_cast<T>(i);
  }

  std::unique_ptr<T[]> data_;  // items, then positions
  std::uint32_t size_ = 0;     // n
  T count_ = 0;
};

// The two position walks over the members-first order (positions 0 ..
// n-1), written once for every representation. Both read size and the
// element at the current position afresh after every step and hold no
// iterator.
//
// Adds every non-member e for which passes(e) holds; each non-member is
// tested exactly once, from the last position down. Adding the element at
// a position p >= size leaves an untested non-member at p (the next lower
// non-member of a mask or bit array, the former first non-member of a
// list), so the walk stays at p; it ends when p falls below size.
template <typename S, typename Passes>
void addPassingNonMembers(S& subset, std::uint32_t n, Passes&& passes) {
  std::uint32_t end = n;  // the walk is at position end - 1
  while (end > subset.size()) {
    const std::uint32_t e = subset.at(end - 1, n);
    if (passes(e)) {
      subset.add(e);
    } else {
      --end;
    }
  }
}

// Removes every member e for which passes(e) fails; each member is tested
// exactly once, from position 0 up. Removing the element at a position p <
// size leaves an untested member at p (the next higher member of a mask or
// bit array, the former last member of a list), so the walk stays at p; it
// ends when p reaches size.
template <typename S, typename Passes>
void removeFailingMembers(S& subset, std::uint32_t n, Passes&& passes) {
  std::uint32_t p = 0;
  while (p < subset.size()) {
    const std::uint32_t e = subset.at(p, n);
    if (passes(e)) {
      ++p;
    } else {
      subset.remove(e);
    }
  }
}

// The representation the subset rule selects for a node of n children.
enum class SubsetKind : std::uint8_t {
  MaskUChar,   // n <= 8
  MaskUShort,  // 9 .. 16
  MaskUInt,    // 17 .. 32
  MaskULong,   // 33 .. 64
  Bits2,       // 65 .. 128
  Bits4,       // 129 .. 256
  Bits8,       // 257 .. 512
  Bits16,      // 513 .. 1024
  ListUShort,  // 1025 .. 65534: n + 1 must fit 16 bits
  ListUInt,    // 65535 and more
};

// The subset rule by child count; every factory of trackers and n-ary nodes
// follows it.
SubsetKind subsetKindFor(std::uint32_t childCount) noexcept;

// "SubsetMask<unsigned char>", "SubsetBits<16>", "Subset<unsigned int>", ...
const char* subsetKindName(SubsetKind kind) noexcept;

// Calls f(std::type_identity<S>{}) with the representation S the subset rule
// selects for childCount, and returns its result; lets a factory instantiate
// its node template over the right S.
template <typename F>
decltype(auto) withSubsetFor(std::uint32_t childCount, F&& f) {
  switch (subsetKindFor(childCount)) {
    case SubsetKind::MaskUChar:
      return f(std::type_identity<SubsetMask<unsigned char>>{});
    case SubsetKind::MaskUShort:
      return f(std::type_identity<SubsetMask<unsigned short>>{});
    case SubsetKind::MaskUInt:
      return f(std::type_identity<SubsetMask<unsigned int>>{});
    case SubsetKind::MaskULong:
      return f(std::type_identity<SubsetMask<unsigned long long>>{});
    case SubsetKind::Bits2:
      return f(std::type_identity<SubsetBits<2>>{});
    case SubsetKind::Bits4:
      return f(std::type_identity<SubsetBits<4>>{});
    case SubsetKind::Bits8:
      return f(std::type_identity<SubsetBits<8>>{});
    case SubsetKind::Bits16:
      return f(std::type_identity<SubsetBits<16>>{});
    case SubsetKind::ListUShort:
      return f(std::type_identity<Subset<unsigned short>>{});
    case SubsetKind::ListUInt:
      break;
  }
  return f(std::type_identity<Subset<unsigned int>>{});
}

// Applies the macro M to every representation the subset rule can select,
// in the rule's order: the handler and tracker templates declare and make
// their explicit instances through it.
#define VORLAN_FOR_EACH_SUBSET(M) \
  M(SubsetMask<unsigned char>)    \
  M(SubsetMask<unsigned short>)   \
  M(SubsetMask<unsigned int>)     \
  M(SubsetMask<unsigned long long>) \
  M(SubsetBits<2>)                \
  M(SubsetBits<4>)                \
  M(SubsetBits<8>)                \
  M(SubsetBits<16>)               \
  M(Subset<unsigned short>)       \
  M(Subset<unsigned int>)

extern template class SubsetMask<unsigned char>;
extern template class SubsetMask<unsigned short>;
extern template class SubsetMask<unsigned int>;
extern template class SubsetMask<unsigned long long>;
extern template class SubsetBits<2>;
extern template class SubsetBits<4>;
extern template class SubsetBits<8>;
extern template class SubsetBits<16>;
extern template class Subset<unsigned short>;
extern template class Subset<unsigned int>;

}  // namespace vorlan
