// Plain-text histograms for the structure reports printed before a search.
//
// Three layers:
//   1. formatHistogramReport turns rows (label, count) into lines of bars;
//   2. formatValueHistogram (one row per distinct value) and
//      formatBucketHistogram (equal-width value ranges) turn numbers into
//      rows;
//   3. formatHistogramSection chooses between the two and puts a heading in
//      front; formatMinMaxText prints the range of the numbers on one line.
//
// Layers 2 and 3 exist for doubles, unsigned 64-bit and unsigned 32-bit
// values, which differ only in how a value prints (the default formatting
// of a standard output stream: integers in decimal, doubles in general
// notation with 6 significant digits) and in the bucket width (integer
// division for the integer types). Everything builds strings; nothing is
// printed and nothing survives a call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorlan {

struct HistogramLayout {
  std::uint32_t labelWidth = 20;  // labels are right-aligned in this width
  std::uint32_t gap = 5;          // between the longest bar and the counts
  std::uint32_t barWidth = 100;   // length of the bar of the largest count
  // Number of buckets, and the number of distinct values from which a
  // section draws buckets rather than one row per value.
  std::uint32_t bucketCount = 20;
};

struct HistogramRow {
  std::string label;
  std::uint32_t count = 0;
};

// One line per row, in order: the label right-aligned in labelWidth
// columns (a longer one written whole), " |", count * barWidth / maxCount
// "=" (one "-" for a non-zero count too small for one "="), "(" in the
// column gap + barWidth, the count and ")" and a line break. No rows give
// the empty string.
std::string formatHistogramReport(const std::vector<HistogramRow>& rows, HistogramLayout layout);

// How a value prints in a label; the default is the stream formatting.
template <class T>
using HistogramValueText = std::function<std::string(T)>;

// One row "[ v ]" per run of equal values of `sorted` (ascending, not
// empty), counting the run.
template <class T>
std::string formatValueHistogram(const std::vector<T>& sorted, HistogramLayout layout);
// At most bucketCount buckets of equal width from `lo` to `hi` (lo < hi),
// the last closed at hi, counting `values` (any order, each within
// [lo, hi]).
template <class T>
std::string formatBucketHistogram(T lo, T hi, const std::vector<T>& values, HistogramLayout layout);
// open, low, then ", " and high when they differ, then close.
template <class T>
std::string formatBucketLabel(T low, T high, std::string_view open, std::string_view close);

// The same with a value printer of the caller's (a report that prints
// percentages, say).
template <class T>
std::string formatValueHistogram(const std::vector<T>& sorted, HistogramLayout layout,
                                 const HistogramValueText<T>& text);
template <class T>
std::string formatBucketHistogram(T lo, T hi, const std::vector<T>& values, HistogramLayout layout,
                                  const HistogramValueText<T>& text);

// "[ empty ]", "[ a ]" or "[ a, b ]" over the smallest a and largest b.
template <class T>
std::string formatMinMaxValues(const std::vector<T>& measures);
// The section over already measured values: empty for no value or a single
// distinct one; else a line break, the prefix, "   Histogram repartition:",
// a line break, then the value histogram when there are fewer than
// bucketCount distinct values, else the bucket histogram, with labels
// indented by the prefix.
template <class T>
std::string formatHistogramSectionOf(std::vector<T> measures, std::string_view prefix, HistogramLayout layout);
template <class T>
std::string formatHistogramSectionOf(std::vector<T> measures, std::string_view prefix, HistogramLayout layout,
                                     const HistogramValueText<T>& text);

namespace histogram_detail {

template <class Items, class Measure>
auto measuresOf(const Items& items, const Measure& measure) {
  using T = std::decay_t<decltype(measure(*std::begin(items)))>;
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>,
                "a histogram measures doubles, u64 or u32");
  std::vector<T> out;
  for (const auto& item : items) out.push_back(measure(item));
  return out;
}

}  // namespace histogram_detail

// The range of the measures of the items (see formatMinMaxValues).
template <class Items, class Measure>
std::string formatMinMaxText(const Items& items, const Measure& measure) {
  return formatMinMaxValues(histogram_detail::measuresOf(items, measure));
}

// The section over the measures of the items (see formatHistogramSectionOf).
template <class Items, class Measure>
std::string formatHistogramSection(const Items& items, const Measure& measure, std::string_view prefix,
                                   HistogramLayout layout) {
  return formatHistogramSectionOf(histogram_detail::measuresOf(items, measure), prefix, layout);
}

// Doubles that are their own measures, with the default layout.
std::string formatHistogramSection(const std::vector<double>& values, std::string_view prefix);

#define VORLAN_HISTOGRAM_EXTERN(T)                                                                         \
  extern template std::string formatValueHistogram<T>(const std::vector<T>&, HistogramLayout);              \
  extern template std::string formatValueHistogram<T>(const std::vector<T>&, HistogramLayout,               \
                                                      const HistogramValueText<T>&);                        \
  extern template std::string formatBucketHistogram<T>(T, T, const std::vector<T>&, HistogramLayout);       \
  extern template std::string formatBucketHistogram<T>(T, T, const std::vector<T>&, HistogramLayout,        \
                                                       const HistogramValueText<T>&);                       \
  extern template std::string formatBucketLabel<T>(T, T, std::string_view, std::string_view);               \
  extern template std::string formatMinMaxValues<T>(const std::vector<T>&);                                 \
  extern template std::string formatHistogramSectionOf<T>(std::vector<T>, std::string_view, HistogramLayout); \
  extern template std::string formatHistogramSectionOf<T>(std::vector<T>, std::string_view, HistogramLayout, \
                                                          const HistogramValueText<T>&);
VORLAN_HISTOGRAM_EXTERN(double)
VORLAN_HISTOGRAM_EXTERN(std::uint64_t)
VORLAN_HISTOGRAM_EXTERN(std::uint32_t)
#undef VORLAN_HISTOGRAM_EXTERN

}  // namespace vorlan
