// Constant sets of integer intervals, read by the within constraints: the
// intervals as given, three sorted orders over them, a merged normalised
// copy for the logarithmic lookups and, for a disjoint set restricting an
// interval variable, the tree of allowed ranges built at model close.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// A set of disjoint closed integer ranges, created as one range and then
// narrowed by removing gaps. Ranges never touch after a removal: two
// ranges always have at least one removed value between them.
class RangeTree {
 public:
  // The single range [lo, hi]; no range at all when lo > hi.
  RangeTree(std::int64_t lo, std::int64_t hi);

  // Removes every value v with after < v < before (the gap between two
  // kept values); nothing when the gap holds no integer.
  void remove(std::int64_t after, std::int64_t before);
  bool contains(std::int64_t v) const noexcept;
  // The least kept value >= v (+oo when none) and the greatest <= v (-oo
  // when none).
  std::int64_t nextAllowed(std::int64_t v) const noexcept;
  std::int64_t previousAllowed(std::int64_t v) const noexcept;
  std::size_t rangeCount() const noexcept { return ranges.size(); }
  // The ranges by ascending start.
  std::vector<SIntRange> toVector() const;

 private:
  // start -> end of every range.
  std::map<std::int64_t, std::int64_t> ranges;
};

namespace sintervalset {
// Set by the factory of an interval within constraint: the set restricts
// an interval variable that is absent or present with a fixed length.
inline constexpr std::uint8_t kRestrictsFixedLength = 1;
// No two intervals overlap (touching ones do not count).
inline constexpr std::uint8_t kDisjoint = 2;
// prepare has run.
inline constexpr std::uint8_t kPrepared = 4;
}  // namespace sintervalset

class SConstantIntervalSet final : public SConstant {
 public:
  // An interval (start, end) holds every v with start <= v <= end; the
  // intervals are kept in the order received.
  SConstantIntervalSet(SModel& model, const std::vector<std::pair<std::int64_t, std::int64_t>>& intervals);

  SConstantType constantType() const override { return SConstantType::IntervalSet; }
  // Model close, before any propagation.
  void finishConstruction() override { prepare(); }
  // Short: "W<id>"; verbose: the short text, the padding, then
  // "constant_interval_set(" and the intervals ("v" or "a..b", at most 31,
  // then "...") in start order once prepared, as given before, then ")".
  std::string print(bool verbose) const override;

  // Builds the allowed-range tree when the set is disjoint and restricts a
  // fixed-length interval variable; marks the set prepared in every case.
  void prepare();
  void markRestrictsFixedLength() noexcept { flags |= sintervalset::kRestrictsFixedLength; }
  bool isDisjoint() const noexcept { return (flags & sintervalset::kDisjoint) != 0; }
  bool isPrepared() const noexcept { return (flags & sintervalset::kPrepared) != 0; }
  std::int32_t size() const noexcept { return static_cast<std::int32_t>(intervals.size()); }

  // The least value >= a in some interval; +oo when none. A linear scan up
  // to 100 intervals, a bisection beyond.
  std::int64_t nextValue(std::int64_t a) const noexcept;
  // The greatest value <= a in some interval; -oo when none.
  std::int64_t previousValue(std::int64_t a) const noexcept;
  // The two methods on their own, whatever the size.
  std::int64_t scanNextValue(std::int64_t a) const noexcept;
  std::int64_t scanPreviousValue(std::int64_t a) const noexcept;
  std::int64_t searchNextValue(std::int64_t a) const noexcept;
  std::int64_t searchPreviousValue(std::int64_t a) const noexcept;

  // Above this many intervals the lookups bisect.
  static constexpr std::size_t kScanLimit = 100;

  std::vector<std::pair<std::int64_t, std::int64_t>> intervals;
  // Positions by start ascending (ties by end ascending), by end descending
  // (ties by start descending) and by saturated length end - start
  // descending (ties by end descending); all stable.
  std::vector<std::uint32_t> byStart;
  std::vector<std::uint32_t> byEndDesc;
  std::vector<std::uint32_t> byLengthDesc;
  // The non-empty intervals sorted by start with overlapping and touching
  // ones merged: disjoint whatever the input, so bisection over it is exact.
  std::vector<SIntRange> merged;
  std::unique_ptr<RangeTree> allowedRanges;
  std::uint8_t flags = 0;
};

}  // namespace vorlan
