// A working copy of the bounds of a resource's intervals.
//
// The disjunctive and cumulative propagators do not narrow their intervals
// one bound at a time. They load the presence flags, the start minimum, the
// end maximum and the length minimum of every interval of the resource into
// one flat array, run their pass over it, mirror the time axis so that the
// same pass narrows the other side, mirror back and write only the entries
// they marked back through the interval setters. Listener traffic and
// queueing thus stay out of the inner loops, and one pass serves both time
// directions.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class SIntervalVar;
class SModel;

// One interval as the resource passes see it; a plain value record.
struct SIntervalSnapshotEntry {
  static constexpr std::uint8_t kPresent = 0x01;
  static constexpr std::uint8_t kAbsent = 0x02;

  bool isPresent() const noexcept { return (flags & kPresent) != 0; }
  bool isAbsent() const noexcept { return (flags & kAbsent) != 0; }
  // Neither present nor absent.
  bool isOptional() const noexcept { return (flags & (kPresent | kAbsent)) == 0; }

  std::uint8_t flags = 0;
  std::int64_t est = -1;  // start minimum
  std::int64_t lct = -1;  // end maximum
  std::int64_t p = -1;    // length minimum
  // Scratch bound of the owner's pass; never loaded, mirrored or applied.
  std::int64_t pendingValue = -1;
};

// A fixed-size bit set over 32-bit blocks; the bits beyond the size in the
// last block stay clear.
class SSnapshotBits {
 public:
  SSnapshotBits() = default;
  explicit SSnapshotBits(std::uint32_t size) : size_(size), blocks_((size + 31) / 32, 0) {}

  std::uint32_t size() const noexcept { return size_; }
  bool test(std::uint32_t i) const noexcept { return ((blocks_[i >> 5] >> (i & 31)) & 1U) != 0; }
  void set(std::uint32_t i) noexcept { blocks_[i >> 5] |= 1U << (i & 31); }
  void reset(std::uint32_t i) noexcept { blocks_[i >> 5] &= ~(1U << (i & 31)); }
  void clear() noexcept;
  bool none() const noexcept;
  std::uint32_t count() const noexcept;
  const std::vector<std::uint32_t>& blocks() const noexcept { return blocks_; }

 private:
  std::uint32_t size_ = 0;
  std::vector<std::uint32_t> blocks_;
};

// The snapshot of one resource: entry i belongs to intervals[i]. It owns
// its entries and bit sets, neither the interval list nor the intervals;
// the list must hold at least one interval and keep its length while the
// snapshot lives.
class SIntervalSnapshot {
 public:
  explicit SIntervalSnapshot(const std::vector<SIntervalVar*>& intervals);
  // Same list, model and entries (scratch values included); both bit sets
  // sized like other's and clear.
  SIntervalSnapshot(const SIntervalSnapshot& other);
  SIntervalSnapshot& operator=(const SIntervalSnapshot&) = delete;

  // Reads presence and, for intervals not absent, the bounds of every
  // interval; the entries of absent intervals keep their earlier bounds.
  // Clears changed.
  void load();
  // (est, lct) := (-lct, -est) for every entry; twice is the identity.
  void mirror() noexcept;
  // Writes the entries marked in changed back through the interval setters
  // (present, then absent or the three bounds), then clears changed. A
  // conflict raised by a setter does not stop the loop.
  void apply();

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(entries.size()); }

  const std::vector<SIntervalVar*>* intervals;
  SModel* model;
  std::vector<SIntervalSnapshotEntry> entries;
  SSnapshotBits changed;
  SSnapshotBits pending;
};

// est + p in the value space: minus infinity stays minus infinity, sums
// saturate.
std::int64_t sSnapshotEct(std::int64_t est, std::int64_t p) noexcept;
// lct - p in the value space: plus infinity stays plus infinity, the
// difference saturates.
std::int64_t sSnapshotLst(std::int64_t lct, std::int64_t p) noexcept;

}  // namespace vorlan
