#include "routing/vrp/VrpTables.h"

#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"

namespace vorlan {

bool VrpBitset::any() const noexcept {
  return std::any_of(words_.begin(), words_.end(), [](std::uint32_t w) { return w != 0; });
}

bool VrpBitset::intersects(const VrpBitset& other) const noexcept {
  const std::size_t count = std::min(words_.size(), other.words_.size());
  for (std::size_t w = 0; w < count; ++w)
    if ((words_[w] & other.words_[w]) != 0) return true;
  return false;
}

std::vector<double>& TableStore::appendVector(std::uint32_t n) {
  tables_.push_back(std::make_unique<std::vector<double>>(n, 0.0));
  return *tables_.back();
}

std::vector<double>& TableStore::appendVectorFrom(std::uint32_t n, const std::function<double(std::uint32_t)>& value) {
  auto table = std::make_unique<std::vector<double>>(n);
  for (std::uint32_t i = 0; i < n; ++i) (*table)[i] = value(i);
  tables_.push_back(std::move(table));
  return *tables_.back();
}

std::vector<double>& TableStore::appendTable(std::uint32_t n) {
  tables_.push_back(std::make_unique<std::vector<double>>(static_cast<std::size_t>(n) * n, 0.0));
  return *tables_.back();
}

namespace {

constexpr double kBinTolerance = 1e-6;

bool binGreater(double a, double b) noexcept { return a > b && !approxEqual(a, b, kBinTolerance); }

// ceil(x) that does not round a value a hair above an integer up to the next.
double binCeil(double x) noexcept {
  const double r = std::round(x);
  if (approxEqual(x, r, kBinTolerance)) return r;
  return std::ceil(x);
}

// L(K) of Martello and Toth: the items above C - K each need a bin of their
// own, so do the items above C/2; the items of [K, C/2] must fit into the
// room the latter leave, or open further bins.
double martelloTothBound(const std::vector<double>& sizes, double capacity, double k) {
  double n1 = 0, n2 = 0, sum2 = 0, sum3 = 0;
  const double half = capacity / 2;
  for (const double w : sizes) {
    if (binGreater(w, capacity - k)) {
      n1 += 1;
    } else if (binGreater(w, half)) {
      n2 += 1;
      sum2 += w;
    } else if (w >= k || approxEqual(w, k, kBinTolerance)) {
      sum3 += w;
    }
  }
  const double extra = binCeil((sum3 - (n2 * capacity - sum2)) / capacity);
  return n1 + n2 + std::max(0.0, extra);
}

}  // namespace

std::uint32_t binPackingLowerBound(std::vector<double> sizes, double capacity) {
  std::erase_if(sizes, [](double w) { return !(w > 0); });
  if (sizes.empty()) return 0;
  if (!(capacity > 0)) return static_cast<std::uint32_t>(sizes.size());
  if (std::isinf(capacity)) return 1;
  std::sort(sizes.begin(), sizes.end());
  double total = 0;
  for (const double w : sizes) total += w;
  double best = std::max(1.0, binCeil(total / capacity));
  // K = 0 and every distinct size up to C/2 are the only values at which
  // L(K) can change.
  best = std::max(best, martelloTothBound(sizes, capacity, 0.0));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (binGreater(sizes[i], capacity / 2)) break;
    if (i > 0 && sizes[i] == sizes[i - 1]) continue;
    best = std::max(best, martelloTothBound(sizes, capacity, sizes[i]));
  }
  const double limit = static_cast<double>(sizes.size());
  return static_cast<std::uint32_t>(std::min(best, limit));
}

}  // namespace vorlan
