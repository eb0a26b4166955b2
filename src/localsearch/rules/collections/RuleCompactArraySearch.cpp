/*
 * Answers queries over one element's run table by locating a segment and computing inside it, or
 * by walking the segments next to it. Sums and thresholds combine segmentAt with prefix; extremes,
 * windows and runs scan outward from the segment segmentAt returns. The class keeps only a pointer
 * to the table, which must outlive it, and no query modifies the table. The free functions at the
 * end select an element of an aggregate node, bring double arguments into int64 and delegate, so a
 * missing element (NaN) stays distinct from a position that does not exist (an infinity).
 */
#include "localsearch/rules/collections/RuleCompactArraySearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {

// Named apart: unity builds batch this file with others.
namespace compact_array_search {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kLinearTail = 64;

// The first index in [lo, hi) at which `pred` holds, hi when none does;
// pred must be false then true over the range. Binary while more than
// kLinearTail candidates remain, then linear.
template <class Pred>
std::size_t firstWhere(std::size_t lo, std::size_t hi, Pred pred) noexcept {
  while (hi - lo > kLinearTail) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      // mid stays in the range because it may itself be the first hit. The range still shrinks,
      // since with more than kLinearTail candidates mid + 1 is below hi.
      hi = mid + 1;
    } else {
      lo = mid + 1;
    }
  }
  while (lo < hi && !pred(lo)) ++lo;
  return lo;
}

bool within(double v, double lo, double hi) noexcept { return v >= lo && v <= hi; }

// ceil(x) as a position offset, x finite and positive.
std::int64_t ceilOffset(double x) noexcept { return static_cast<std::int64_t>(std::ceil(x)); }

}  // namespace compact_array_search

std::size_t CompactArraySteps::closing() const noexcept {
  // An empty table and one holding only the closing pair both give 0, so a caller's test for zero
  // segments covers both; the check also keeps size() - 1 from wrapping.
  return array_->runs.empty() ? 0 : array_->runs.size() - 1;
}

std::int64_t CompactArraySteps::length() const noexcept {
  return array_->runs.empty() ? 0 : array_->runs.back().start;
}

std::size_t CompactArraySteps::nbSegments() const noexcept { return closing(); }

std::int64_t CompactArraySteps::segmentStart(std::size_t k) const noexcept { return array_->runs[k].start; }

double CompactArraySteps::segmentValue(std::size_t k) const noexcept { return array_->runs[k].value; }

bool CompactArraySteps::hasNegativeValue() const noexcept { return array_->range.lo < 0; }

std::size_t CompactArraySteps::segmentAt(std::int64_t p) const noexcept {
  const std::size_t n = closing();
  // The n == 0 test comes first so that runs[0] is not read from an empty table.
  if (n == 0 || p < array_->runs[0].start || p >= length()) return n;
  // The first run starting after p, minus one.
  const auto& runs = array_->runs;
  // The search can start at 1 because p is known to be at or after the first start. When no later
  // run starts after p it returns n, giving the last segment: with starts 0 and 3 closed at 7, p =
  // 3 gives 2 - 1 = 1.
  return compact_array_search::firstWhere(1, n, [&](std::size_t k) { return runs[k].start > p; }) - 1;
}

// Callers check the range first: for t before the first run segmentAt returns the closing index,
// which is no segment to interpolate in. With runs (0, 2), (3, 5) closed at 7 the prefix sums are
// 0, 6, 26, and prefix(5) = 6 + 5 * 2 = 16.
double CompactArraySteps::prefix(std::int64_t t) const noexcept {
  const std::size_t n = closing();
  // t = L lies in no segment, so the total is read directly.
  if (t >= length()) return array_->prefixSums[n];
  const std::size_t k = segmentAt(t);
  const auto& run = array_->runs[k];
  return array_->prefixSums[k] + run.value * static_cast<double>(t - run.start);
}

double CompactArraySteps::sum(std::int64_t a, std::int64_t b) const noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return numeric_constants::kNaN;
  // Tested before the array bounds, so an empty span sums to 0 even outside the array.
  if (b <= a) return 0;
  if (closing() == 0 || a < array_->runs[0].start || b > length()) return numeric_constants::kNaN;
  return prefix(b) - prefix(a);
}

double CompactArraySteps::forward(std::int64_t a, double w) const noexcept {
  if (a == kIntUndefined) return compact_array_search::kInf;
  // Decided before the range check: a non-positive w returns a even when a lies outside the array.
  // A NaN w fails this test and is caught below.
  if (w <= 0) return static_cast<double>(a);
  const std::size_t n = closing();
  if (std::isnan(w) || n == 0 || a < array_->runs[0].start || a >= length()) return compact_array_search::kInf;
  const auto& runs = array_->runs;
  const auto& sums = array_->prefixSums;
  const std::size_t ka = segmentAt(a);
  const double target = prefix(a) + w;
  if (!hasNegativeValue()) {
    if (target > sums[n]) return compact_array_search::kInf;
    // F does not decrease: the sum crosses the target inside the segment
    // before the first run start whose prefix reaches it.
    const std::size_t j =
        compact_array_search::firstWhere(ka + 1, n + 1, [&](std::size_t i) { return sums[i] >= target; });
    // Reached when NaN sums make every comparison false; otherwise the test on sums[n] guarantees
    // a hit.
    if (j > n) return compact_array_search::kInf;
    const std::size_t k = j - 1;
    const std::int64_t s = std::max(a, runs[k].start);
    // In a's own segment the sum is counted from a, not from the segment start, so fs is F(a),
    // recovered as target - w.
    const double fs = k == ka ? target - w : sums[k];
    // With runs (0, 2), (3, 5) closed at 7, forward(1, 10) has target 2 + 10 = 12, first reached
    // by sums[2] = 26. So k = 1, s = 3, fs = 6 and t = 3 + ceil(6 / 5) = 5.
    const std::int64_t t = s + compact_array_search::ceilOffset((target - fs) / runs[k].value);
    // Rounding in the division can push t past the segment end, where the prefix is already known
    // to reach the target.
    return static_cast<double>(std::min(t, runs[j].start));
  }
  // With negative values F may fall again: every segment is looked at.
  for (std::size_t k = ka; k < n; ++k) {
    const std::int64_t s = std::max(a, runs[k].start);
    const double fs = k == ka ? target - w : sums[k];
    // Returning here also keeps the offset passed to ceilOffset below positive.
    if (fs >= target) return static_cast<double>(s);
    const double v = runs[k].value;
    // A flat or falling segment cannot raise F to the target, and the negated test skips NaN
    // values too.
    if (!(v > 0)) continue;
    const std::int64_t t = s + compact_array_search::ceilOffset((target - fs) / v);
    if (t <= runs[k + 1].start) return static_cast<double>(t);
  }
  return compact_array_search::kInf;
}

double CompactArraySteps::backward(std::int64_t b, double w) const noexcept {
  if (b == kIntUndefined) return -compact_array_search::kInf;
  if (w <= 0) return static_cast<double>(b);
  const std::size_t n = closing();
  if (std::isnan(w) || n == 0 || b <= array_->runs[0].start || b > length()) return -compact_array_search::kInf;
  const auto& runs = array_->runs;
  const auto& sums = array_->prefixSums;
  // The segment of the last position before b: the scan never reads a
  // segment before the first one.
  const std::size_t kb = segmentAt(b - 1);
  const double fb = prefix(b);
  const double goal = fb - w;  // F(t) <= goal
  if (!hasNegativeValue()) {
    if (goal < sums[0]) return -compact_array_search::kInf;
    // The last run start at or below the goal, among those before b.
    const std::size_t j =
        compact_array_search::firstWhere(0, kb + 1, [&](std::size_t i) { return sums[i] > goal; }) - 1;
    const std::int64_t hi = j == kb ? b : runs[j + 1].start;
    const double fh = j == kb ? fb : sums[j + 1];
    // Mirror of forward, counting down from the segment's upper end. With the same runs,
    // backward(5, 10) has fb = 16 and goal = 6, so j = 1 and t = 5 - ceil(10 / 5) = 3.
    const std::int64_t t = hi - compact_array_search::ceilOffset((fh - goal) / runs[j].value);
    return static_cast<double>(std::max(t, runs[j].start));
  }
  // The unsigned index is tested before it is decremented, so the body sees kb down to 0.
  for (std::size_t k = kb + 1; k-- > 0;) {
    const std::int64_t hi = k == kb ? b : runs[k + 1].start;
    const double fh = k == kb ? fb : sums[k + 1];
    if (fh <= goal) return static_cast<double>(hi);
    const double v = runs[k].value;
    if (!(v > 0)) continue;
    const std::int64_t t = hi - compact_array_search::ceilOffset((fh - goal) / v);
    if (t >= runs[k].start) return static_cast<double>(t);
  }
  return -compact_array_search::kInf;
}

template <bool IsMin>
double CompactArraySteps::extreme(std::int64_t a, std::int64_t b) const noexcept {
  const double none = IsMin ? compact_array_search::kInf : -compact_array_search::kInf;
  const std::size_t n = closing();
  if (a == kIntUndefined || b == kIntUndefined || n == 0 || a < array_->runs[0].start || a >= b || b > length()) {
    return none;
  }
  const double overall = IsMin ? array_->range.lo : array_->range.hi;
  double m = none;
  for (std::size_t k = segmentAt(a); k < n && array_->runs[k].start < b; ++k) {
    const double v = array_->runs[k].value;
    // Both comparisons are false for NaN, so a span of NaN values alone returns none.
    if (IsMin ? v < m : v > m) m = v;
    // The range covers the whole array, so no later segment can improve on it.
    if (m == overall) break;
  }
  return m;
}

double CompactArraySteps::minimum(std::int64_t a, std::int64_t b) const noexcept { return extreme<true>(a, b); }

double CompactArraySteps::maximum(std::int64_t a, std::int64_t b) const noexcept { return extreme<false>(a, b); }

std::optional<std::int64_t> CompactArraySteps::forwardWindow(std::int64_t a, std::int64_t span, double lo,
                                                             double hi) const noexcept {
  const std::size_t n = closing();
  const std::size_t k = segmentAt(a);
  if (k >= n) return std::nullopt;
  const auto& runs = array_->runs;
  // The smallest valid start is always a segment start, since a window starting inside an accepted
  // segment could slide left to its beginning. A rejected segment moves the candidate to the next
  // start.
  std::size_t candidate = k + 1;
  std::int64_t run = 0;
  for (std::size_t j = k + 1; j < n && run < span; ++j) {
    if (compact_array_search::within(runs[j].value, lo, hi)) {
      run += runs[j + 1].start - runs[j].start;
    } else {
      run = 0;
      candidate = j + 1;
    }
  }
  // The candidate test matters when span <= 0: the loop is then skipped, and k + 1 may be the
  // closing pair.
  if (run < span || candidate >= n) return std::nullopt;
  return runs[candidate].start;
}

std::optional<std::int64_t> CompactArraySteps::backwardWindow(std::int64_t a, std::int64_t span, double lo,
                                                              double hi) const noexcept {
  const std::size_t n = closing();
  // A window ending at the array's end is followed by the closing pair.
  const std::size_t k = a == length() && n > 0 ? n : segmentAt(a);
  // segmentAt also returns n for positions outside the array, so only a = L may keep k == n. k ==
  // 0 leaves nothing before the segment, and covers an empty table.
  if (k > n || (k == n && a != length()) || k == 0) return std::nullopt;
  const auto& runs = array_->runs;
  // Without this return, the test at the loop's end would pass even after a rejected first segment
  // and give that segment's start instead.
  if (span <= 0) return runs[k].start;
  std::size_t candidate = k;
  std::int64_t run = 0;
  for (std::size_t j = k; j-- > 0;) {
    if (compact_array_search::within(runs[j].value, lo, hi)) {
      run += runs[j + 1].start - runs[j].start;
    } else {
      run = 0;
      // A window further left must end where the rejected segment starts.
      candidate = j;
    }
    if (run >= span) return runs[candidate].start;
  }
  return std::nullopt;
}

std::optional<std::int64_t> CompactArraySteps::forwardRun(std::int64_t a, std::int64_t span,
                                                          double t) const noexcept {
  const std::size_t n = closing();
  const std::size_t k = segmentAt(a);
  // When k is the last segment, runs[k + 1] is the closing pair, whose value belongs to no
  // segment.
  if (k >= n || k + 1 >= n) return std::nullopt;
  const auto& runs = array_->runs;
  // Since 0 and 1 alternate, the segments equal to t are every other one: find the first, then
  // step by two. Neighbours with equal values would break this.
  for (std::size_t j = runs[k + 1].value == t ? k + 1 : k + 2; j < n; j += 2) {
    if (runs[j + 1].start - runs[j].start >= span) return runs[j].start;
  }
  return std::nullopt;
}

std::optional<std::int64_t> CompactArraySteps::backwardRun(std::int64_t a, std::int64_t span,
                                                           double t) const noexcept {
  const std::size_t n = closing();
  const std::size_t k = a == length() && n > 0 ? n : segmentAt(a);
  if (k > n || (k == n && a != length()) || k == 0) return std::nullopt;
  const auto& runs = array_->runs;
  // Keeps k - 2 from wrapping when the only earlier segment has the other value.
  if (runs[k - 1].value != t && k < 2) return std::nullopt;
  for (std::size_t j = runs[k - 1].value == t ? k - 1 : k - 2;; j -= 2) {
    if (runs[j + 1].start - runs[j].start >= span) return runs[j + 1].start;
    // Stops before the unsigned j -= 2 would wrap.
    if (j < 2) break;
  }
  return std::nullopt;
}

const NodeCompactArrayStructure* compactArrayElement(const KernelDag& kernel, NodeIndex node,
                                                     double arrayIndex) noexcept {
  // The range is checked on the double, so infinities and huge values never reach the integer
  // cast. A fraction truncates only afterwards: 2.9 selects operand 4, while -0.5 is rejected
  // rather than rounded to 0.
  if (std::isnan(arrayIndex) || !(arrayIndex >= 0) ||
      !(arrayIndex + 2 < static_cast<double>(kernel.nbChildren(node)))) {
    return nullptr;
  }
  const NodeIndex child = kernel.child(node, static_cast<std::uint32_t>(std::trunc(arrayIndex)) + 2);
  return dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(child));
}

double compactArraySum(const KernelDag& kernel, NodeIndex node, double a, double b, bool present,
                       double arrayIndex) noexcept {
  // Comes before the element look-up, so an absent or empty interval sums to 0 even when
  // arrayIndex is invalid.
  if (!present || a >= b) return 0;
  const NodeCompactArrayStructure* element = compactArrayElement(kernel, node, arrayIndex);
  if (element == nullptr) return numeric_constants::kNaN;
  return CompactArraySteps(*element).sum(toInt64Saturated(a), toInt64Saturated(b));
}

double compactArrayForward(const KernelDag& kernel, NodeIndex node, double a, double w, double arrayIndex) noexcept {
  const NodeCompactArrayStructure* element = compactArrayElement(kernel, node, arrayIndex);
  if (element == nullptr) return numeric_constants::kNaN;
  return CompactArraySteps(*element).forward(toInt64Saturated(a), w);
}

double compactArrayBackward(const KernelDag& kernel, NodeIndex node, double b, double w, double arrayIndex) noexcept {
  const NodeCompactArrayStructure* element = compactArrayElement(kernel, node, arrayIndex);
  if (element == nullptr) return numeric_constants::kNaN;
  return CompactArraySteps(*element).backward(toInt64Saturated(b), w);
}

}  // namespace vorlan
