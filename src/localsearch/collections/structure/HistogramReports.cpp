/*
 * Turns numbers into text histograms by first building rows of label and count, then drawing them
 * all in one place. A section sorts its own copy of the measures, since both the range and the
 * counting of equal runs rely on ascending order, and then picks one row per value or per range.
 * Both paths end in formatHistogramReport, which scales the bars to the largest count. The
 * overloads without a value printer forward to those with one, passing the stream formatting. No
 * state is kept between calls.
 */
#include "localsearch/collections/structure/HistogramReports.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {

namespace histogram_reports_detail {

// A stream rather than std::to_string, which would print the double 0.5 as 0.500000.
template <class T>
std::string streamText(T value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

template <class T>
HistogramValueText<T> defaultText() {
  return [](T v) { return streamText(v); };
}

// The values are compared, not their texts: 0.1 and 0.1000001 differ, so the default printer gives
// "[ 0.1, 0.1 ]".
template <class T>
std::string bucketLabel(T low, T high, std::string_view open, std::string_view close,
                        const HistogramValueText<T>& text) {
  std::string out(open);
  out += text(low);
  if (high != low) {
    out += ", ";
    out += text(high);
  }
  out += close;
  return out;
}

// The bucket of v among `made` buckets of width w from a.
template <class T>
std::size_t bucketIndex(T v, T a, T w, std::size_t made) {
  // The last bucket is the fallback, so made must be at least 1. Over 0 to 10 in ten buckets of
  // width 1, the value 10 gives the quotient 10, which is no bucket, and lands in bucket 9, the
  // one closed at the top.
  std::size_t k = made - 1;
  if constexpr (std::is_floating_point_v<T>) {
    const double q = std::trunc((v - a) / w);
    // The range is tested on the double, before the cast, because converting a double that does
    // not fit the integer type is undefined. A NaN quotient fails the test and keeps the last
    // bucket.
    if (q >= 0 && q < static_cast<double>(made)) k = static_cast<std::size_t>(q);
  } else {
    const T q = (v - a) / w;
    if (q < made) k = static_cast<std::size_t>(q);
  }
  return k;
}

}  // namespace histogram_reports_detail

std::string formatHistogramReport(const std::vector<HistogramRow>& rows, HistogramLayout layout) {
  std::uint32_t maxCount = 0;
  for (const HistogramRow& r : rows) maxCount = std::max(maxCount, r.count);
  std::string out;
  for (const HistogramRow& r : rows) {
    if (r.label.size() < layout.labelWidth) out.append(layout.labelWidth - r.label.size(), ' ');
    out += r.label;
    out += " |";
    // The product is taken in 64 bits, as count * barWidth can pass 2^32. With barWidth 100 and a
    // largest count of 300, a count of 150 draws 50 characters, while a count of 2 gives 200 / 300
    // = 0 and falls to the dash below.
    std::uint64_t barLength =
        maxCount == 0 ? 0 : static_cast<std::uint64_t>(r.count) * layout.barWidth / maxCount;
    if (barLength == 0 && r.count != 0) {
      out += '-';
      // The dash takes one column, so the padding has to shrink by one for the counts to stay
      // aligned.
      barLength = 1;
    } else {
      out.append(barLength, '=');
    }
    // "(" right-aligned in a field of gap + barWidth - barLength characters.
    const std::uint64_t field = std::uint64_t{layout.gap} + layout.barWidth - std::min<std::uint64_t>(barLength, layout.barWidth);
    // The parenthesis itself takes the last column of the field: with a gap of 5, the longest bar
    // is followed by 4 spaces.
    if (field > 1) out.append(field - 1, ' ');
    out += '(';
    out += std::to_string(r.count);
    out += ")\n";
  }
  return out;
}

template <class T>
std::string formatBucketLabel(T low, T high, std::string_view open, std::string_view close) {
  return histogram_reports_detail::bucketLabel(low, high, open, close, histogram_reports_detail::defaultText<T>());
}

template <class T>
std::string formatValueHistogram(const std::vector<T>& sorted, HistogramLayout layout,
                                 const HistogramValueText<T>& text) {
  std::vector<HistogramRow> rows;
  for (std::size_t i = 0; i < sorted.size();) {
    // Equal values must be adjacent, or one value would get several rows. For 3, 3, 7 the rows are
    // "[ 3 ]" with 2 and "[ 7 ]" with 1.
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    rows.push_back({"[ " + text(sorted[i]) + " ]", static_cast<std::uint32_t>(j - i)});
    i = j;
  }
  return formatHistogramReport(rows, layout);
}

template <class T>
std::string formatValueHistogram(const std::vector<T>& sorted, HistogramLayout layout) {
  return formatValueHistogram(sorted, layout, histogram_reports_detail::defaultText<T>());
}

template <class T>
std::string formatBucketHistogram(T lo, T hi, const std::vector<T>& values, HistogramLayout layout,
                                  const HistogramValueText<T>& text) {
  // At least one bucket, so that the divisions by n are defined and rows is not empty when the
  // values are counted.
  const std::uint32_t n = std::max<std::uint32_t>(layout.bucketCount, 1);
  T w;
  if constexpr (std::is_floating_point_v<T>) {
    // Adding n to the range makes each bucket one unit wider than an equal split. For 0 to 10 with
    // n = 20, w is 30 / 20 = 1.5 and the loop stops after 7 buckets, the last from 9 to 10.
    w = (hi - lo + static_cast<T>(n)) / static_cast<T>(n);
  } else {
    // (hi + n - lo) / n, written so that it cannot wrap.
    w = static_cast<T>((hi - lo) / n + 1);
  }
  std::vector<HistogramRow> rows;
  for (std::uint32_t i = 0; i < n; ++i) {
    T low;
    T high;
    if constexpr (std::is_floating_point_v<T>) {
      low = lo + static_cast<T>(i) * w;
      high = std::min(hi, lo + static_cast<T>(i + 1) * w);
    } else {
      low = static_cast<T>(lo + static_cast<T>(i) * w);
      // Compares w with the room left before adding, since low + w could wrap near the top of the
      // type. For 0 to 100 with n = 20, w is 6 and the 17th bucket starts at 96 with 4 left, so it
      // closes at 100.
      high = w >= static_cast<T>(hi - low) ? hi : static_cast<T>(low + w);
    }
    // Reaching hi ends the loop, so fewer than n rows may come out. That is why bucketIndex is
    // given rows.size() and not n.
    if (high == hi) {
      rows.push_back({histogram_reports_detail::bucketLabel(low, hi, "[ ", " ]", text), 0});
      break;
    }
    rows.push_back({histogram_reports_detail::bucketLabel(low, high, "[ ", " [", text), 0});
  }
  for (const T v : values) ++rows[histogram_reports_detail::bucketIndex(v, lo, w, rows.size())].count;
  return formatHistogramReport(rows, layout);
}

template <class T>
std::string formatBucketHistogram(T lo, T hi, const std::vector<T>& values, HistogramLayout layout) {
  return formatBucketHistogram(lo, hi, values, layout, histogram_reports_detail::defaultText<T>());
}

template <class T>
std::string formatMinMaxValues(const std::vector<T>& measures) {
  // Must come first: on an empty range minmax_element returns the end iterator, which may not be
  // dereferenced.
  if (measures.empty()) return "[ empty ]";
  const auto [lo, hi] = std::minmax_element(measures.begin(), measures.end());
  return histogram_reports_detail::bucketLabel(*lo, *hi, "[ ", " ]", histogram_reports_detail::defaultText<T>());
}

template <class T>
std::string formatHistogramSectionOf(std::vector<T> measures, std::string_view prefix, HistogramLayout layout,
                                     const HistogramValueText<T>& text) {
  if (measures.empty()) return {};
  // layout is this call's own copy, so the wider labels reach the histograms below but not the
  // caller.
  layout.labelWidth += static_cast<std::uint32_t>(prefix.size());
  std::sort(measures.begin(), measures.end());
  const T lo = measures.front();
  const T hi = measures.back();
  if (lo == hi) return {};
  std::string out = "\n";
  out += prefix;
  out += "   Histogram repartition:\n";
  std::size_t distinct = 1;
  // With a bucketCount of 20, 19 distinct values get a row each and 20 get buckets.
  for (std::size_t i = 1; i < measures.size(); ++i) distinct += measures[i] != measures[i - 1] ? 1 : 0;
  if (distinct < layout.bucketCount) {
    out += formatValueHistogram(measures, layout, text);
  } else {
    out += formatBucketHistogram(lo, hi, measures, layout, text);
  }
  return out;
}

template <class T>
std::string formatHistogramSectionOf(std::vector<T> measures, std::string_view prefix, HistogramLayout layout) {
  return formatHistogramSectionOf(std::move(measures), prefix, layout, histogram_reports_detail::defaultText<T>());
}

// The vector is copied into a by-value parameter, so the sort leaves the caller's order alone.
std::string formatHistogramSection(const std::vector<double>& values, std::string_view prefix) {
  return formatHistogramSectionOf(values, prefix, HistogramLayout{});
}

// The header only declares these templates and marks them extern. A further value type needs an
// entry in both lists, or its use compiles but does not link.
#define VORLAN_HISTOGRAM_INSTANTIATE(T)                                                                     \
  template std::string formatValueHistogram<T>(const std::vector<T>&, HistogramLayout);                     \
  template std::string formatValueHistogram<T>(const std::vector<T>&, HistogramLayout,                      \
                                               const HistogramValueText<T>&);                               \
  template std::string formatBucketHistogram<T>(T, T, const std::vector<T>&, HistogramLayout);              \
  template std::string formatBucketHistogram<T>(T, T, const std::vector<T>&, HistogramLayout,               \
                                                const HistogramValueText<T>&);                              \
  template std::string formatBucketLabel<T>(T, T, std::string_view, std::string_view);                      \
  template std::string formatMinMaxValues<T>(const std::vector<T>&);                                        \
  template std::string formatHistogramSectionOf<T>(std::vector<T>, std::string_view, HistogramLayout);      \
  template std::string formatHistogramSectionOf<T>(std::vector<T>, std::string_view, HistogramLayout,       \
                                                   const HistogramValueText<T>&);
VORLAN_HISTOGRAM_INSTANTIATE(double)
VORLAN_HISTOGRAM_INSTANTIATE(std::uint64_t)
VORLAN_HISTOGRAM_INSTANTIATE(std::uint32_t)
#undef VORLAN_HISTOGRAM_INSTANTIATE

}  // namespace vorlan
