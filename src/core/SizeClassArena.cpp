#include "core/SizeClassArena.h"

#include <cstdlib>
#include <limits>

namespace vorlan {

void* SizeClassArena::allocate(std::size_t size) {
  const std::size_t n = size < 1 ? 1 : size;
  if (pools_.size() <= n) {
    const std::size_t first = pools_.size();
    pools_.resize(n + 1);
    for (std::size_t s = first; s <= n; ++s) pools_[s].objectSize = s;
  }
  Pool& pool = pools_[n];
  if (pool.used >= pool.blockCapacity) {
    std::uint64_t capacity = 2 * pool.blockCapacity;
    if (capacity < kMinBlockObjects) capacity = kMinBlockObjects;
    if (capacity > kMaxBlockObjects) capacity = kMaxBlockObjects;
    if (n > std::numeric_limits<std::size_t>::max() / capacity) throw std::bad_alloc();
    pool.blocks.reserve(pool.blocks.size() + 1);  // so that recording the block cannot fail
    // malloc aligns for every fundamental type; slots of size n then keep
    // the alignment that an object of size n can need.
    void* block = std::malloc(capacity * n);
    if (block == nullptr) throw std::bad_alloc();
    pool.blocks.push_back(static_cast<unsigned char*>(block));
    pool.blockCapacity = capacity;
    pool.used = 0;
  }
  return pool.blocks.back() + pool.used++ * n;
}

void SizeClassArena::releaseAll() noexcept {
  for (Pool& pool : pools_) {
    for (unsigned char* block : pool.blocks) std::free(block);
  }
  pools_.clear();
  pools_.shrink_to_fit();
}

}  // namespace vorlan
