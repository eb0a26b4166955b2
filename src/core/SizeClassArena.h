// Bump allocation of many small objects of a few sizes, freed all at once.
//
// One pool per object size in bytes; each pool hands out consecutive slots
// of its last block and opens a new block (128, 256, ... up to 8192 objects)
// when it is full. Objects are never moved or freed one by one, so their
// addresses stay stable until releaseAll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace vorlan {

class SizeClassArena {
public:
  static constexpr std::uint64_t kMinBlockObjects = 128;
  static constexpr std::uint64_t kMaxBlockObjects = 8192;

  SizeClassArena() = default;
  ~SizeClassArena() { releaseAll(); }
  SizeClassArena(const SizeClassArena&) = delete;
  SizeClassArena& operator=(const SizeClassArena&) = delete;

  // Uninitialised storage of at least `size` bytes (sizes below 1 are served
  // from the 1-byte pool), aligned for any object of that size. Throws
  // std::bad_alloc when a new block cannot be had; the pool is left as it was.
  void* allocate(std::size_t size);

  // Frees every block; every pointer handed out becomes invalid. The arena
  // can be used again afterwards.
  void releaseAll() noexcept;

  struct Pool {
    std::vector<unsigned char*> blocks;  // in allocation order; the last is being filled
    std::uint64_t objectSize = 0;
    std::uint64_t blockCapacity = 0;     // objects the last block holds
    std::uint64_t used = 0;              // objects handed out from the last block
  };

  // Pools indexed by object size (entry 0 is never used for allocation).
  const std::vector<Pool>& pools() const noexcept { return pools_; }

private:
  std::vector<Pool> pools_;
};

// Placement-style allocation of node objects: `new (arena) Node(...)`.
}  // namespace vorlan

inline void* operator new(std::size_t size, vorlan::SizeClassArena& arena) { return arena.allocate(size); }
// Called only when a constructor throws; the storage stays in the arena.
inline void operator delete(void*, vorlan::SizeClassArena&) noexcept {}
