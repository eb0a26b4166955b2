// Shared behaviour of the collection values (text form, membership, common
// values, bulk copy) and the bodies of the owning implementations.
#include "model/BCollection.h"

#include <algorithm>
#include <string>

namespace vorlan {

namespace {

// One past the last index copy(out, start, n) writes over `count` values;
// start when start >= count. Computed without overflowing start + n.
std::uint32_t copyRangeEnd(std::uint32_t count, std::uint32_t start, std::uint32_t n) {
  if (start >= count) return start;
  return start + std::min(n, count - start);
}

}  // namespace

// --- interface defaults ---

std::string BCollection::toString() const {
  std::string text = "{ ";
  const std::uint32_t n = count();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(get(i));
  }
  return text + " }";
}

bool BCollection::contains(std::int64_t v) const {
  const std::uint32_t n = count();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (get(i) == v) return true;
  }
  return false;
}

std::int64_t BCollection::firstCommonValue(const std::int64_t* values, std::uint32_t n,
                                           std::uint32_t domainSize) const {
  std::vector<bool> seen(domainSize, false);
  // Given values outside the domain cannot index the bit set; they are kept
  // aside so that a stray value is still answered correctly.
  std::vector<std::int64_t> outside;
  const auto inDomain = [domainSize](std::int64_t v) { return v >= 0 && v < std::int64_t{domainSize}; };
  const auto isOutside = [&outside](std::int64_t v) {
    return std::find(outside.begin(), outside.end(), v) != outside.end();
  };

  for (std::uint32_t k = 0; k < n; ++k) {
    const std::int64_t v = values[k];
    if (inDomain(v)) {
      if (seen[static_cast<std::size_t>(v)]) return v;
      seen[static_cast<std::size_t>(v)] = true;
    } else {
      if (isOutside(v)) return v;
      outside.push_back(v);
    }
  }
  for (std::uint32_t i = 0; i < count(); ++i) {
    const std::int64_t v = get(i);
    if (inDomain(v) ? static_cast<bool>(seen[static_cast<std::size_t>(v)]) : isOutside(v)) return v;
  }
  return -1;
}

void BCollection::copy(std::int64_t* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = copyRangeEnd(count(), start, n);
  for (std::uint32_t i = start; i < end; ++i) *out++ = get(i);
}

// --- dynamic collection ---

std::unique_ptr<BCollection> BDynamicCollection::clone() const {
  return std::make_unique<BDynamicCollection>(values_);
}

bool BDynamicCollection::contains(std::int64_t v) const {
  return std::find(values_.begin(), values_.end(), v) != values_.end();
}

void BDynamicCollection::copy(std::int64_t* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = copyRangeEnd(count(), start, n);
  if (start >= end) return;  // no iterator past the values is formed
  std::copy(values_.begin() + start, values_.begin() + end, out);
}

// --- lazy collection ---

void BLazyCollection::fill() const {
  if (filled_) return;
  values_.clear();
  if (filler_) filler_(values_);
  filled_ = true;
}

std::uint32_t BLazyCollection::count() const {
  fill();
  return static_cast<std::uint32_t>(values_.size());
}

std::int64_t BLazyCollection::get(std::uint32_t i) const {
  fill();
  return values_[i];
}

std::unique_ptr<BCollection> BLazyCollection::clone() const {
  return std::make_unique<BLazyCollection>(filler_);
}

void BLazyCollection::copy(std::int64_t* out, std::uint32_t start, std::uint32_t n) const {
  fill();
  const std::uint32_t end = copyRangeEnd(count(), start, n);
  if (start >= end) return;
  std::copy(values_.begin() + start, values_.begin() + end, out);
}

}  // namespace vorlan
