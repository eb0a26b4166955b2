// Index arrays sorted over a key array: the indices of a set of items in
// ascending (key, index) order, kept sorted by moving one element when its
// key changes, and searched for the items whose keys fall in a window.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vorlan {

namespace sorted_keys_detail {

inline bool before(const std::int64_t* keys, std::uint32_t a, std::int64_t keyB, std::uint32_t b) noexcept {
  return keys[a] < keyB || (keys[a] == keyB && a < b);
}

// The first position p in [lo, hi) of the sorted indices whose element does
// not come before (key, index); hi when every one does.
inline std::uint32_t firstNotBefore(const std::int64_t* keys, const std::uint32_t* indices, std::uint32_t lo,
                                    std::uint32_t hi, std::int64_t key, std::uint32_t index) noexcept {
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (before(keys, indices[mid], key, index)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace sorted_keys_detail

// The position of index in indices[0, count), whose key is key: a binary
// search on (key, index) over wide ranges, then a short linear scan.
// count when it is not there.
inline std::uint32_t findSortedPosition(std::uint32_t count, const std::int64_t* keys, const std::uint32_t* indices,
                                        std::uint32_t index, std::int64_t key) noexcept {
  std::uint32_t lo = 0;
  std::uint32_t hi = count;
  while (hi - lo > 32) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (sorted_keys_detail::before(keys, indices[mid], key, index)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (std::uint32_t p = lo; p < count; ++p) {
    if (indices[p] == index) return p;
    if (!sorted_keys_detail::before(keys, indices[p], key, index)) break;
  }
  return count;
}

// Gives index the larger key newKey and moves it toward the end past every
// element ordered before it. No-op when the key does not grow.
inline void moveKeyUp(std::uint32_t count, std::int64_t* keys, std::uint32_t* indices, std::uint32_t index,
                      std::int64_t newKey) noexcept {
  if (newKey <= keys[index]) return;
  const std::uint32_t pos = findSortedPosition(count, keys, indices, index, keys[index]);
  keys[index] = newKey;
  if (pos >= count) return;
  // The first element after pos that index comes before.
  const std::uint32_t end = sorted_keys_detail::firstNotBefore(keys, indices, pos + 1, count, newKey, index);
  std::rotate(indices + pos, indices + pos + 1, indices + end);
}

// Gives index the smaller key newKey and moves it toward the front. No-op
// when the key does not shrink.
inline void moveKeyDown(std::uint32_t count, std::int64_t* keys, std::uint32_t* indices, std::uint32_t index,
                        std::int64_t newKey) noexcept {
  if (newKey >= keys[index]) return;
  const std::uint32_t pos = findSortedPosition(count, keys, indices, index, keys[index]);
  keys[index] = newKey;
  if (pos >= count) return;
  // The first element before pos that index does not come before.
  const std::uint32_t begin = sorted_keys_detail::firstNotBefore(keys, indices, 0, pos, newKey, index);
  std::rotate(indices + begin, indices + pos, indices + pos + 1);
}

// Copies into out the indices whose keys lie in [lo, hi], in ascending
// order; outCount receives their number.
inline void collectKeyWindow(std::uint32_t count, const std::int64_t* keys, const std::uint32_t* indices,
                             std::int64_t lo, std::int64_t hi, std::uint32_t* out, std::uint32_t& outCount) noexcept {
  outCount = 0;
  if (hi < lo) return;
  const std::uint32_t* first =
      std::lower_bound(indices, indices + count, lo, [keys](std::uint32_t x, std::int64_t v) { return keys[x] < v; });
  for (const std::uint32_t* p = first; p != indices + count && keys[*p] <= hi; ++p) out[outCount++] = *p;
}

}  // namespace vorlan
