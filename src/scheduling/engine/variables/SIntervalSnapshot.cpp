/*
 * Copies the presence and bounds of a resource's intervals into a flat array, lets a pass narrow
 * them there, and writes the results back through the interval setters. The expected order is
 * load, pass, mirror, pass, mirror, apply. The changed bit set links the pass to apply, since an
 * entry narrowed without its bit set is never written back. The two free functions derive the
 * opposite bound of an entry from its length.
 */
#include "scheduling/engine/variables/SIntervalSnapshot.h"

#include <bit>

#include "core/NumericHelpers.h"
#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan {

void SSnapshotBits::clear() noexcept {
  for (std::uint32_t& block : blocks_) block = 0;
}

bool SSnapshotBits::none() const noexcept {
  for (std::uint32_t block : blocks_) {
    if (block != 0) return false;
  }
  return true;
}

std::uint32_t SSnapshotBits::count() const noexcept {
  std::uint32_t n = 0;
  for (std::uint32_t block : blocks_) n += static_cast<std::uint32_t>(std::popcount(block));
  return n;
}

SIntervalSnapshot::SIntervalSnapshot(const std::vector<SIntervalVar*>& list)
    : intervals(&list),
      model(list.empty() ? nullptr : list.front()->model),
      entries(list.size()),
      changed(static_cast<std::uint32_t>(list.size())),
      pending(static_cast<std::uint32_t>(list.size())) {}

SIntervalSnapshot::SIntervalSnapshot(const SIntervalSnapshot& other)
    : intervals(other.intervals),
      model(other.model),
      entries(other.entries),
      changed(other.changed.size()),
      pending(other.pending.size()) {}

void SIntervalSnapshot::load() {
  const std::vector<SIntervalVar*>& list = *intervals;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SIntervalDomain& d = list[i]->domain;
    SIntervalSnapshotEntry& e = entries[i];
    // Only the two presence bits are replaced, so other bits in flags survive a reload.
    std::uint8_t f =
        static_cast<std::uint8_t>(e.flags & ~(SIntervalSnapshotEntry::kPresent | SIntervalSnapshotEntry::kAbsent));
    if (d.present != 0) f |= SIntervalSnapshotEntry::kPresent;
    if (d.absent != 0) f |= SIntervalSnapshotEntry::kAbsent;
    e.flags = f;
    if (d.absent != 0) continue;
    e.est = d.startMin;
    e.lct = d.endMax;
    e.p = d.lengthMin;
  }
  changed.clear();
}

// Negation that maps each infinity onto the other and keeps undefined.
static inline std::int64_t snapshotNegate(std::int64_t v) noexcept { return v == kIntUndefined ? v : -v; }

void SIntervalSnapshot::mirror() noexcept {
  for (SIntervalSnapshotEntry& e : entries) {
    // est is saved first because the next line overwrites it. An entry with est 3 and lct 10
    // becomes est -10 and lct -3.
    const std::int64_t est = e.est;
    e.est = snapshotNegate(e.lct);
    e.lct = snapshotNegate(est);
  }
}

void SIntervalSnapshot::apply() {
  const std::vector<std::uint32_t>& blocks = changed.blocks();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::uint32_t word = blocks[b];
    while (word != 0) {
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(word));
      // Clears the lowest set bit, so the loop runs once per marked entry. Bit 3 of block 1 gives
      // entry 35.
      word &= word - 1;
      const std::size_t i = b * 32 + bit;
      SIntervalVar* v = (*intervals)[i];
      const SIntervalSnapshotEntry& e = entries[i];
      if (e.isPresent()) (void)v->setPresent();
      if (e.isAbsent()) {
        (void)v->setAbsent();
      } else {
        (void)v->setStartMin(e.est);
        (void)v->setEndMax(e.lct);
        (void)v->setLengthMin(e.p);
      }
    }
  }
  changed.clear();
}

std::int64_t sSnapshotEct(std::int64_t est, std::int64_t p) noexcept {
  if (est == kIntMinusInfinity || est == kIntPlusInfinity) return est;
  return addInt64Saturated(est, p);
}

std::int64_t sSnapshotLst(std::int64_t lct, std::int64_t p) noexcept {
  // An infinite lct is returned before p is looked at, so opposite infinities are never added.
  if (lct == kIntMinusInfinity || lct == kIntPlusInfinity) return lct;
  if (p == kIntPlusInfinity) return kIntMinusInfinity;
  return addInt64Saturated(lct, -p);
}

}  // namespace vorlan
