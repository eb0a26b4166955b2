// Small shared pieces of the routing model: the bit rows of the precedence
// relation, the store that keeps the cost tables made for the models alive,
// and the bin-count lower bound used for the minimum number of trucks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorlan {

// A fixed-size row of bits in 32-bit words (ceil(size / 32) words, all zero
// at construction). Indices must be below the size (not checked).
class VrpBitset {
public:
  VrpBitset() = default;
  explicit VrpBitset(std::uint32_t size) : size_(size), words_((size + 31) / 32, 0) {}

  std::uint32_t size() const noexcept { return size_; }
  bool test(std::uint32_t i) const noexcept { return (words_[i >> 5] >> (i & 31)) & 1u; }
  void set(std::uint32_t i) noexcept { words_[i >> 5] |= 1u << (i & 31); }
  bool any() const noexcept;
  // True when some bit is set in both rows (rows of equal size).
  bool intersects(const VrpBitset& other) const noexcept;
  const std::vector<std::uint32_t>& words() const noexcept { return words_; }
  // Calls f(i) for every set bit i, in increasing order.
  template <class F>
  void forEachSet(F f) const {
    for (std::size_t w = 0; w < words_.size(); ++w)
      for (std::uint32_t bits = words_[w]; bits != 0; bits &= bits - 1)
        f(static_cast<std::uint32_t>(w * 32 + static_cast<std::size_t>(__builtin_ctz(bits))));
  }

  friend bool operator==(const VrpBitset&, const VrpBitset&) = default;

private:
  std::uint32_t size_ = 0;
  std::vector<std::uint32_t> words_;
};

// Owner of the cost tables built for routing models (the truck-type
// reduction stores its component-wise minima here). The models only point
// into it, so it must outlive every model that refers to it. A vector or
// table is never moved or removed once appended: the references stay valid
// as long as the store.
class TableStore {
public:
  // A vector of n zeros.
  std::vector<double>& appendVector(std::uint32_t n);
  // A vector of n values, entry i = value(i), called for i = 0 .. n-1.
  std::vector<double>& appendVectorFrom(std::uint32_t n, const std::function<double(std::uint32_t)>& value);
  // An n by n table of zeros, row-major (entry (i, j) at i * n + j).
  std::vector<double>& appendTable(std::uint32_t n);

  std::size_t size() const noexcept { return tables_.size(); }

private:
  std::vector<std::unique_ptr<std::vector<double>>> tables_;
};

// A lower bound on the number of bins of the given capacity that hold all
// items: the larger of the volume bound ceil(sum / capacity) and the
// Martello-Toth bound L2 (which is never below the number of items larger
// than half the capacity). Sizes and sums are compared with a relative
// tolerance of 1e-6, so a total of 20.00001 in bins of 10 needs 2 bins.
// Items of size 0 or less need no bin; with no positive item the bound is 0.
// A capacity that is not positive (or NaN) gives one bin per positive item.
std::uint32_t binPackingLowerBound(std::vector<double> sizes, double capacity);

}  // namespace vorlan
