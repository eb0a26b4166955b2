// The small vectors of the presolve graph's per-node lists.
//
// PSmallList<T> is 16 bytes: a 32-bit capacity, a 32-bit count, then either
// the entries themselves (while they fit in 8 bytes: two node indices or one
// coefficient) or a pointer to a heap array of `capacity` entries. Most nodes
// are unary or binary, so most lists never allocate. A full list doubles its
// capacity; a list can never hold more than 2^32 - 1 entries, and asking for
// more (by growth or by reserve) throws std::length_error "Maximum length
// reached" before anything is allocated or changed.
//
// Copies get storage of their own; clear() keeps the storage; moves steal
// it. Invariants: count_ <= capacity_; capacity_ >= kInline; the heap
// pointer is the active member exactly when capacity_ > kInline.
//
// PNodeRange views a run of node indices of one graph as PNode handles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "presolve/PNode.h"

namespace vorlan {

inline constexpr std::uint64_t kMaxSmallListLength = 0xFFFFFFFFu;

[[noreturn]] void throwMaximumLengthReached();

template <class T>
class PSmallList {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);

public:
  static constexpr std::uint32_t kInline = static_cast<std::uint32_t>(sizeof(T*) / sizeof(T));

  PSmallList() noexcept : capacity_(kInline), count_(0) {}
  ~PSmallList() { release(); }

  PSmallList(const PSmallList& other) : PSmallList() { assignFrom(other.data(), other.count_); }
  PSmallList(PSmallList&& other) noexcept : capacity_(other.capacity_), count_(other.count_) {
    std::memcpy(&storage_, &other.storage_, sizeof storage_);
    other.capacity_ = kInline;
    other.count_ = 0;
  }
  PSmallList& operator=(const PSmallList& other) {
    if (this != &other) {
      count_ = 0;
      assignFrom(other.data(), other.count_);
    }
    return *this;
  }
  PSmallList& operator=(PSmallList&& other) noexcept {
    if (this != &other) {
      PSmallList moved(std::move(other));
      swap(moved);
    }
    return *this;
  }

  void swap(PSmallList& other) noexcept {
    std::swap(capacity_, other.capacity_);
    std::swap(count_, other.count_);
    Storage tmp;
    std::memcpy(&tmp, &storage_, sizeof tmp);
    std::memcpy(&storage_, &other.storage_, sizeof tmp);
    std::memcpy(&other.storage_, &tmp, sizeof tmp);
  }

  std::uint32_t size() const noexcept { return count_; }
  std::uint32_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return count_ == 0; }
  bool isInline() const noexcept { return capacity_ <= kInline; }

  T* data() noexcept { return isInline() ? storage_.inline_ : storage_.heap_; }
  const T* data() const noexcept { return isInline() ? storage_.inline_ : storage_.heap_; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + count_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + count_; }
  T& operator[](std::uint32_t i) noexcept { return data()[i]; }
  const T& operator[](std::uint32_t i) const noexcept { return data()[i]; }
  std::span<const T> view() const noexcept { return {data(), count_}; }

  // Room for n entries in all; never shrinks. Throws "Maximum length
  // reached" when n > 2^32 - 1, leaving the list as it was.
  void reserve(std::uint64_t n) {
    if (n > kMaxSmallListLength) throwMaximumLengthReached();
    if (n > capacity_) reallocate(static_cast<std::uint32_t>(n));
  }

  void push_back(T x) {
    if (count_ == capacity_) grow(std::uint64_t{count_} + 1);
    data()[count_++] = x;
  }

  // Appends a range, reserving room for all of it first. The range may lie
  // inside this list.
  void append(std::span<const T> xs) {
    if (xs.empty()) return;
    const std::uint64_t needed = std::uint64_t{count_} + xs.size();
    if (needed > capacity_) {
      const std::less<const T*> before;
      const bool inside = !before(xs.data(), begin()) && before(xs.data(), end());
      const std::ptrdiff_t offset = inside ? xs.data() - begin() : 0;
      grow(needed);
      if (inside) xs = {data() + offset, xs.size()};
    }
    std::copy(xs.begin(), xs.end(), data() + count_);
    count_ = static_cast<std::uint32_t>(needed);
  }

  // Removes the entry at position i, keeping the order of the others.
  void erase(std::uint32_t i) noexcept {
    T* d = data();
    std::copy(d + i + 1, d + count_, d + i);
    --count_;
  }

  // Count 0; the storage is kept.
  void clear() noexcept { count_ = 0; }
  // Keeps the first n <= size() entries.
  void truncate(std::uint32_t n) noexcept { count_ = n; }

  friend bool operator==(const PSmallList& a, const PSmallList& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  union Storage {
    T inline_[kInline];
    T* heap_;
  };

  // Doubles the capacity (at most 2^32 - 1) until `needed` entries fit.
  void grow(std::uint64_t needed) {
    if (needed > kMaxSmallListLength) throwMaximumLengthReached();
    std::uint64_t next = capacity_;
    while (next < needed) next *= 2;
    reallocate(static_cast<std::uint32_t>(std::min(next, kMaxSmallListLength)));
  }

  void reallocate(std::uint32_t newCapacity) {
    T* fresh = new T[newCapacity];
    std::copy(begin(), end(), fresh);
    release();
    storage_.heap_ = fresh;
    capacity_ = newCapacity;
  }

  void release() noexcept {
    if (!isInline()) delete[] storage_.heap_;
  }

  void assignFrom(const T* xs, std::uint32_t n) {
    reserve(n);
    std::copy(xs, xs + n, data());
    count_ = n;
  }

  std::uint32_t capacity_;
  std::uint32_t count_;
  Storage storage_{};
};

// Operands and parents: node indices, two inline.
using PNodeList = PSmallList<std::uint32_t>;
// Coefficients: doubles, one inline.
using PCoeffList = PSmallList<double>;

static_assert(sizeof(PNodeList) == 16 && sizeof(PCoeffList) == 16);

// A run of node indices of one graph, iterated as handles.
class PNodeRange {
public:
  class Iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = PNode;

    Iterator() noexcept = default;
    Iterator(PDag* dag, const std::uint32_t* at) noexcept : dag_(dag), at_(at) {}
    PNode operator*() const noexcept { return {dag_, *at_}; }
    PNode operator[](difference_type k) const noexcept { return {dag_, at_[k]}; }
    Iterator& operator++() noexcept { ++at_; return *this; }
    Iterator operator++(int) noexcept { Iterator old = *this; ++at_; return old; }
    Iterator& operator--() noexcept { --at_; return *this; }
    Iterator operator--(int) noexcept { Iterator old = *this; --at_; return old; }
    Iterator& operator+=(difference_type k) noexcept { at_ += k; return *this; }
    Iterator& operator-=(difference_type k) noexcept { at_ -= k; return *this; }
    friend Iterator operator+(Iterator it, difference_type k) noexcept { return it += k; }
    friend Iterator operator+(difference_type k, Iterator it) noexcept { return it += k; }
    friend Iterator operator-(Iterator it, difference_type k) noexcept { return it -= k; }
    friend difference_type operator-(Iterator a, Iterator b) noexcept { return a.at_ - b.at_; }
    friend bool operator==(Iterator a, Iterator b) noexcept { return a.at_ == b.at_; }
    friend auto operator<=>(Iterator a, Iterator b) noexcept { return a.at_ <=> b.at_; }

  private:
    PDag* dag_ = nullptr;
    const std::uint32_t* at_ = nullptr;
  };

  PNodeRange(PDag* dag, std::span<const std::uint32_t> indices) noexcept : dag_(dag), indices_(indices) {}

  Iterator begin() const noexcept { return {dag_, indices_.data()}; }
  Iterator end() const noexcept { return {dag_, indices_.data() + indices_.size()}; }
  std::size_t size() const noexcept { return indices_.size(); }
  bool empty() const noexcept { return indices_.empty(); }
  PNode operator[](std::size_t k) const noexcept { return {dag_, indices_[k]}; }
  std::span<const std::uint32_t> indices() const noexcept { return indices_; }

private:
  PDag* dag_;
  std::span<const std::uint32_t> indices_;
};

}  // namespace vorlan
