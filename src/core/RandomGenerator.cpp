// Sampling of distinct indices and the scratch structures behind it.
//
// Two methods cover the whole (n, k) plane. Floyd's algorithm (Bentley and
// Floyd, "A sample of brilliance", CACM 30(9), 1987) draws k values with k
// steps and a membership bitset; when k is close to n it is run on the n - k
// values left out instead, and the survivors are read off in order. For
// medium samples of small populations, drawing without replacement from a
// cached permutation is cheaper than touching a bitset per value. Both leave
// their scratch structure reusable, so a warm generator samples without
// allocating.
//
// Cached permutations come in geometric size classes (ratio 1.1) so that a
// handful of them serve every n; their exact sizes feed into the draws and are
// part of the reproducible behaviour.

#include "core/RandomGenerator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace vorlan {

namespace {

// Two steps in one: 389569705 = 1664525^2 and 1196435762 = 1013904223 *
// (1664525 + 1), both mod 2^32.
constexpr uint32_t kMultiplier2 = 389569705u;
constexpr uint32_t kIncrement2 = 1196435762u;
static_assert(kMultiplier2 == RandomGenerator::kMultiplier * RandomGenerator::kMultiplier);
static_assert(kIncrement2 == RandomGenerator::kIncrement * (RandomGenerator::kMultiplier + 1));

// Samples of at most kFloydMaxSample values, and populations of at least
// kFloydMinPopulation, go through Floyd's method; the cached permutations are
// only worth their size in between.
constexpr uint32_t kFloydMaxSample = 50;
constexpr uint32_t kFloydMinPopulation = 20000;

// Below this many bits clearing a whole bitset is as cheap as clearing the
// sampled bits one by one.
constexpr uint64_t kSparseClearMinBits = 1024;

// Lower bounds b(i) of the permutation size classes, by repeated
// multiplication (a power function would round differently), up to the first
// class able to hold any 32-bit n.
constexpr std::size_t kPermutationClassLimit = 240;

struct ClassBounds {
  std::array<double, kPermutationClassLimit> bound{};
  std::size_t count = 0;
};

constexpr ClassBounds makeClassBounds() {
  ClassBounds table;
  double b = 1.0;
  while (true) {
    table.bound[table.count++] = b;
    if (b >= static_cast<double>(std::numeric_limits<uint32_t>::max())) break;
    b *= 1.1;
  }
  return table;
}

constexpr ClassBounds kClassBounds = makeClassBounds();
static_assert(kClassBounds.count <= kPermutationClassLimit);

// Smallest i with b(i) >= n; class 0 for n <= 1.
std::size_t permutationClassOf(uint32_t n) {
  const double* first = kClassBounds.bound.data();
  return static_cast<std::size_t>(
      std::lower_bound(first, first + kClassBounds.count, static_cast<double>(n)) - first);
}

uint32_t permutationClassSize(std::size_t cls) {
  const double size = std::ceil(kClassBounds.bound[cls]);
  assert(size <= static_cast<double>(std::numeric_limits<uint32_t>::max()));
  return static_cast<uint32_t>(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// IndexedPermutation

IndexedPermutation::IndexedPermutation(IndexedPermutation&& other) noexcept
    : items_(std::move(other.items_)),
      top_(std::exchange(other.top_, 0)),
      size_(std::exchange(other.size_, 0)) {}

IndexedPermutation& IndexedPermutation::operator=(IndexedPermutation&& other) noexcept {
  if (this != &other) {
    items_ = std::move(other.items_);
    top_ = std::exchange(other.top_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void IndexedPermutation::reset(uint32_t n) {
  if (n != size_) {
    items_.reset();
    size_ = 0;  // stays consistent if the allocation throws
    if (n > 0) items_ = std::make_unique_for_overwrite<uint32_t[]>(2 * std::size_t{n});
    size_ = n;
  }
  uint32_t* positions = items_.get() + size_;
  for (uint32_t i = 0; i < n; ++i) {
    items_[i] = i;
    positions[i] = i;
  }
  top_ = 0;
}

uint32_t IndexedPermutation::remove(uint32_t item) {
  assert(item < size_);
  const uint32_t p = items_[size_ + item];
  if (p >= top_) return top_;
  const uint32_t last = top_ - 1;
  if (p != last) swapPositions(p, last);
  top_ = last;
  return top_;
}

uint32_t IndexedPermutation::insert(uint32_t item) {
  assert(item < size_);
  const uint32_t p = items_[size_ + item];
  if (p < top_) return top_;
  if (p != top_) swapPositions(p, top_);
  return ++top_;
}

void IndexedPermutation::shuffle(RandomGenerator& rng) {
  for (uint32_t i = 0; i < top_; ++i) {
    const uint32_t t = rng.below(top_ - i);
    if (t != 0) swapPositions(i, i + t);
  }
}

void IndexedPermutation::release() {
  items_.reset();
  top_ = 0;
  size_ = 0;
}

void IndexedPermutation::swapPositions(uint32_t p, uint32_t q) {
  uint32_t* positions = items_.get() + size_;
  const uint32_t a = items_[p];
  const uint32_t b = items_[q];
  items_[p] = b;
  items_[q] = a;
  positions[a] = q;
  positions[b] = p;
}

// ---------------------------------------------------------------------------
// IndexedPartition

IndexedPartition::IndexedPartition(const IndexedPartition& other)
    : size_(other.size_), counterCount_(other.counterCount_) {
  const std::size_t words = other.wordCount();
  if (words > 0) {
    storage_ = std::make_unique_for_overwrite<uint32_t[]>(words);
    std::copy_n(other.storage_.get(), words, storage_.get());
  }
}

IndexedPartition& IndexedPartition::operator=(const IndexedPartition& other) {
  if (this != &other) {
    IndexedPartition copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IndexedPartition::IndexedPartition(IndexedPartition&& other) noexcept
    : storage_(std::move(other.storage_)),
      size_(std::exchange(other.size_, 0)),
      counterCount_(std::exchange(other.counterCount_, 0)) {}

IndexedPartition& IndexedPartition::operator=(IndexedPartition&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    counterCount_ = std::exchange(other.counterCount_, 0);
  }
  return *this;
}

void IndexedPartition::reset(uint32_t n, uint32_t m) {
  storage_.reset();
  size_ = 0;  // stays consistent if the allocation throws
  counterCount_ = 0;
  const std::size_t words = 2 * std::size_t{n} + m;
  if (words > 0) storage_ = std::make_unique_for_overwrite<uint32_t[]>(words);
  size_ = n;
  counterCount_ = m;
  uint32_t* items = storage_.get();
  uint32_t* positions = items + n;
  for (uint32_t i = 0; i < n; ++i) {
    items[i] = i;
    positions[i] = i;
  }
  std::fill_n(items + 2 * std::size_t{n}, m, 0u);
}

// ---------------------------------------------------------------------------
// RandomGenerator

void RandomGenerator::Bitset::clear() { std::fill(words_.begin(), words_.end(), 0u); }

float RandomGenerator::normal() {
  while (true) {
    const uint32_t s = state_;
    const uint32_t s1 = s * kMultiplier + kIncrement;
    const uint32_t s2 = s * kMultiplier2 + kIncrement2;
    state_ = s2;
    // Both uniforms pass through single precision on purpose: the values are
    // part of the reproducible sequence.
    const double u1 = static_cast<double>(static_cast<float>(unitFromState(s1)));
    if (u1 == 0.0) continue;  // ln 0
    const double u2 = static_cast<double>(static_cast<float>(unitFromState(s2)));
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) *
                              std::cos((std::numbers::pi * 2.0) * u2));
  }
}

int64_t RandomGenerator::otherInRange(int64_t lo, int32_t hi, int32_t current) {
  assert(lo <= current && current <= hi);
  if (hi <= lo) return lo;
  assert(static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) <= std::numeric_limits<uint32_t>::max());
  const auto d = static_cast<uint32_t>(static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo));
  const uint32_t t = d <= 1 ? 0 : static_cast<uint32_t>((uint64_t{d} * next()) >> 32);
  // 64-bit: current - lo + 1 + t reaches 2d, beyond 32 bits for wide ranges.
  const uint64_t r = (static_cast<uint64_t>(current) - static_cast<uint64_t>(lo)) + 1 + t;
  const uint64_t width = uint64_t{d} + 1;
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + (r < width ? r : r - width));
}

void RandomGenerator::shuffle(std::vector<uint32_t>& values) {
  const std::size_t length = values.size();
  assert(length <= std::numeric_limits<uint32_t>::max());
  if (length <= 1) return;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    const uint32_t t = below(static_cast<uint32_t>(length - i));  // length - i >= 2: always a step
    std::swap(values[i], values[i + t]);
  }
}

void RandomGenerator::sampleDistinct(uint32_t n, uint32_t k, std::vector<uint32_t>& out) {
  assert(k <= n);
  assert(out.size() == k);
  if (n <= 1) {
    if (k > 0) out[0] = 0;
    return;
  }
  if (k <= kFloydMaxSample || n >= kFloydMinPopulation) {
    sampleFloyd(n, k, out);
    return;
  }
  sampleFromPermutation(n, k, out);
}

void RandomGenerator::sampleFloyd(uint32_t n, uint32_t k, std::vector<uint32_t>& out) {
  assert(k <= n);
  assert(out.size() == k);
  if (n <= 1) {
    if (k > 0) out[0] = 0;  // n == 0 admits only k == 0: nothing to write
    return;
  }
  Bitset& marks = bitsetFor(n);
  if (static_cast<double>(n) * 0.75 >= static_cast<double>(k)) {
    sampleFloydOnSample(n, k, marks, out);
  } else {
    sampleFloydOnComplement(n, k, marks, out);
  }
  // Floyd's method picks a uniform set but not a uniform order.
  shuffle(out);
}

void RandomGenerator::sampleFloydOnSample(uint32_t n, uint32_t k, Bitset& marks,
                                          std::vector<uint32_t>& out) {
  for (uint32_t j = 0; j < k; ++j) {
    const uint32_t c = n - k + j;
    const uint32_t t = below(c + 1);
    const uint32_t taken = marks.test(t) ? c : t;
    out[j] = taken;
    marks.set(taken);
  }
  // A large bitset holding a small sample is cleaned bit by bit rather than
  // swept.
  if (marks.bitCount() > kSparseClearMinBits && uint64_t{k} * 1024 < marks.bitCount()) {
    for (uint32_t j = 0; j < k; ++j) marks.reset(out[j]);
  } else {
    marks.clear();
  }
}

void RandomGenerator::sampleFloydOnComplement(uint32_t n, uint32_t k, Bitset& marks,
                                              std::vector<uint32_t>& out) {
  for (uint32_t c = k; c < n; ++c) {
    const uint32_t t = below(c + 1);
    marks.set(marks.test(t) ? c : t);
  }
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!marks.test(i)) out[written++] = i;
  }
  assert(written == k);
  marks.clear();
}

void RandomGenerator::sampleFromPermutation(uint32_t n, uint32_t k, std::vector<uint32_t>& out) {
  IndexedPermutation& perm = permutationFor(n);
  uint32_t written = 0;
  while (written < k) {
    const uint32_t x = perm.item(below(perm.top()));
    perm.remove(x);
    if (x < n) out[written++] = x;  // the class may be larger than n
  }
}

IndexedPermutation& RandomGenerator::permutationFor(uint32_t n) {
  const std::size_t cls = permutationClassOf(n);
  while (permutations_.size() <= cls) {
    IndexedPermutation perm;
    perm.reset(permutationClassSize(permutations_.size()));
    permutations_.push_back(std::move(perm));
  }
  IndexedPermutation& perm = permutations_[cls];
  perm.setTop(perm.size());
  return perm;
}

RandomGenerator::Bitset& RandomGenerator::bitsetFor(uint32_t n) {
  const auto cls = static_cast<std::size_t>(n <= 1 ? 0 : std::bit_width(n - 1));
  while (bitsets_.size() <= cls) bitsets_.emplace_back(uint64_t{1} << bitsets_.size());
  return bitsets_[cls];
}

}  // namespace vorlan
