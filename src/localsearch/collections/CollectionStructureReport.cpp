// The text of the collection structure report: what the set-up detected
// about the packing weight functions and the value groups. Its words are
// part of the local-search log.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionVarFixedFields.h"

namespace vorlan {

namespace {

// Histogram settings of the report: labels right-aligned in 20 columns
// (plus the prefix), a gap of 5 before the counts, bars of at most 100
// characters, one bar per distinct value below 20 distinct values.
constexpr std::size_t kLabelWidth = 20;
constexpr std::size_t kGap = 5;
constexpr std::size_t kBarWidth = 100;
constexpr std::size_t kDistinctThreshold = 20;
constexpr std::size_t kBuckets = 20;

struct HistogramRow {
  std::string label;
  std::uint64_t count = 0;
};

// "[ empty ]", "[ a ]" or "[ a, b ]" over the minimum a and maximum b.
std::string rangeSummary(const std::vector<std::uint32_t>& values) {
  if (values.empty()) return "[ empty ]";
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  std::string out = "[ " + std::to_string(*lo);
  if (*hi != *lo) out += ", " + std::to_string(*hi);
  return out + " ]";
}

std::string percentText(double p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f%%", p);
  return buffer;
}

std::string percentRange(const std::vector<double>& values) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  std::string out = "[ " + percentText(*lo);
  if (*hi != *lo) out += ", " + percentText(*hi);
  return out + " ]";
}

// One row per bar: the label right-aligned, " |", the bar ("-" for a
// non-zero count too small for one "="), the count in parentheses after
// padding that lines the counts up. Rows are separated by line breaks; the
// last one is left open for the caller's line end.
std::string renderRows(const std::vector<HistogramRow>& rows, std::size_t labelWidth) {
  std::uint64_t largest = 0;
  for (const HistogramRow& r : rows) largest = std::max(largest, r.count);
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const HistogramRow& r = rows[i];
    if (i > 0) out += '\n';
    if (r.label.size() < labelWidth) out.append(labelWidth - r.label.size(), ' ');
    out += r.label;
    out += " |";
    const std::size_t length = largest == 0 ? 0 : static_cast<std::size_t>(kBarWidth * r.count / largest);
    std::size_t printed = length;
    if (length == 0 && r.count != 0) {
      out += '-';
      printed = 1;
    } else {
      out.append(length, '=');
    }
    out.append(kGap + kBarWidth - std::min(printed, kBarWidth), ' ');
    out += "(" + std::to_string(r.count) + ")";
  }
  return out;
}

// Empty when every value is the same; else a line break, the prefix, the
// heading, a line break and the rows.
std::string histogramText(const std::vector<HistogramRow>& rows, const std::string& prefix) {
  return "\n" + prefix + "   Histogram repartition:\n" + renderRows(rows, kLabelWidth + prefix.size());
}

// Bars of counts: one per distinct value below the threshold, else at most
// 20 buckets of width (b - a + 20) / 20 from the minimum a to the maximum b,
// the last one closed at b.
std::string countHistogram(std::vector<std::uint32_t> values, const std::string& prefix) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::uint64_t a = values.front();
  const std::uint64_t b = values.back();
  if (a == b) return {};
  std::vector<HistogramRow> rows;
  std::vector<std::uint32_t> unique = values;
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  if (unique.size() < kDistinctThreshold) {
    for (const std::uint32_t v : unique) {
      const auto n = static_cast<std::uint64_t>(std::count(values.begin(), values.end(), v));
      rows.push_back({"[ " + std::to_string(v) + " ]", n});
    }
    return histogramText(rows, prefix);
  }
  const std::uint64_t width = (b - a + kBuckets) / kBuckets;
  for (std::uint64_t k = 0; k < kBuckets; ++k) {
    const std::uint64_t from = a + k * width;
    const std::uint64_t to = std::min(b, a + (k + 1) * width);
    const bool last = to == b;
    rows.push_back({"[ " + std::to_string(from) + ", " + std::to_string(to) + (last ? " ]" : " ["), 0});
    if (last) break;
  }
  for (const std::uint32_t v : values) {
    const std::uint64_t k = std::min<std::uint64_t>((v - a) / width, rows.size() - 1);
    ++rows[k].count;
  }
  return histogramText(rows, prefix);
}

// The same over percentages with two decimals; buckets of width
// (b - a + 20) / 20 labelled by the percentage range of their ends.
std::string percentHistogram(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const double a = values.front();
  const double b = values.back();
  if (a == b) return {};
  std::vector<double> unique = values;
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  std::vector<HistogramRow> rows;
  if (unique.size() < kDistinctThreshold) {
    for (const double v : unique) {
      const auto n = static_cast<std::uint64_t>(std::count(values.begin(), values.end(), v));
      rows.push_back({"[ " + percentText(v) + " ]", n});
    }
    return histogramText(rows, "");
  }
  const double width = (b - a + static_cast<double>(kBuckets)) / static_cast<double>(kBuckets);
  for (std::size_t k = 0; k < kBuckets; ++k) {
    const double from = a + static_cast<double>(k) * width;
    const double to = std::min(b, a + static_cast<double>(k + 1) * width);
    const bool last = to == b;
    std::string label = "[ " + percentText(from);
    if (to != from) label += ", " + percentText(to);
    rows.push_back({label + (last ? " ]" : " ["), 0});
    if (last) break;
  }
  for (const double x : values) {
    const double k = std::floor((x - a) / width);
    const std::size_t bucket = k >= static_cast<double>(rows.size() - 1) ? rows.size() - 1 : static_cast<std::size_t>(k);
    ++rows[bucket].count;
  }
  return histogramText(rows, "");
}

// The share of zero weights of a table as a percentage with two decimals
// (0 for a table without weights).
template <class T>
double zeroProportion(const PackingWeights<T>& table) {
  const std::size_t n = table.weights.size();
  if (n == 0) return 0;
  const auto zeros = static_cast<double>(std::count(table.weights.begin(), table.weights.end(), T{0}));
  return std::round(10000.0 * zeros / static_cast<double>(n)) / 100.0;
}

// The four statistics lines of one kind of weight functions.
template <class T>
std::string weightFunctionStatistics(const std::vector<std::unique_ptr<PackingWeightFunction>>& functions,
                                     const std::vector<std::vector<const PackingWeightFunction*>>& rows,
                                     const std::vector<std::unique_ptr<PackingWeights<T>>>& tables,
                                     const CollectionVarFixedFields& fields, bool details) {
  std::string out;
  std::vector<std::uint32_t> perFunction;
  for (const auto& f : functions) perFunction.push_back(static_cast<std::uint32_t>(f->collections.size()));
  out += "- Nb collections per weight function: " + rangeSummary(perFunction);
  if (details) out += countHistogram(perFunction, "");
  out += '\n';

  const std::uint32_t nbCollections = fields.nbCollections();
  std::vector<std::uint32_t> perCollection(nbCollections, 0);
  for (std::uint32_t p = 0; p < nbCollections && p < rows.size(); ++p) {
    perCollection[p] = static_cast<std::uint32_t>(rows[p].size());
  }
  out += "- Nb weight function per collection: " + rangeSummary(perCollection);
  if (details) out += countHistogram(perCollection, "");
  out += '\n';

  std::vector<std::uint32_t> constrained(nbCollections, 0);
  for (const auto& table : tables) {
    const std::vector<NodeIndex>& collections = table->function->collections;
    for (std::size_t i = 0; i < collections.size(); ++i) {
      if (!table->constrained[i]) continue;
      const std::uint32_t p = fields.positionOf(collections[i]);
      if (p < nbCollections) ++constrained[p];
    }
  }
  out += "- Nb constrained weight function per collection: " + rangeSummary(constrained);
  if (details) out += countHistogram(constrained, "");
  out += '\n';

  out += "- Proportion of zeros per weight function: ";
  if (tables.empty()) {
    out += "[ empty ]";
  } else {
    std::vector<double> proportions;
    for (const auto& table : tables) proportions.push_back(zeroProportion(*table));
    out += percentRange(proportions);
    if (details) out += percentHistogram(proportions);
  }
  out += '\n';
  return out;
}

// The line of a group: its values, then the collections it holds on. The
// record keeps no head or tail block yet, so an ordered group prints all
// its values as its chain.
std::string groupText(const ValueGroup& group) {
  std::string out = group.ordered ? "  OrderedGroup [" : "  UnorderedGroup {";
  if (group.ordered) {
    out += " |=> ";
    for (std::size_t i = 0; i < group.values.size(); ++i) {
      if (i > 0) out += " -> ";
      out += std::to_string(group.values[i]);
    }
    out += " |=> ";
  } else {
    for (std::size_t i = 0; i < group.values.size(); ++i) out += (i == 0 ? " " : ", ") + std::to_string(group.values[i]);
  }
  out += group.ordered ? " ]" : " }";
  if (group.collections.empty()) {
    out += " on all collections";
  } else {
    out += " on " + std::to_string(group.collections.size()) + " collections";
  }
  return out;
}

}  // namespace

std::string CollectionVarFixedFields::report(bool details, bool listGroups) const {
  std::string out;
  out += "[intCollectionPackingWeightFunctions]\n";
  out += "- Nb intCollectionPackingWeightFunctions detected: " + std::to_string(packing_.intFunctions.size()) + "\n";
  if (!packing_.intFunctions.empty()) {
    out += weightFunctionStatistics(packing_.intFunctions, packing_.intFunctionsByCollection, packing_.intWeights,
                                    *this, details);
  }
  out += "\n";
  out += "[floatCollectionPackingWeightFunctions]\n";
  out +=
      "- Nb floatCollectionPackingWeightFunctions detected: " + std::to_string(packing_.floatFunctions.size()) + "\n";
  if (!packing_.floatFunctions.empty()) {
    out += weightFunctionStatistics(packing_.floatFunctions, packing_.floatFunctionsByCollection,
                                    packing_.floatWeights, *this, details);
  }
  out += "\n";

  out += "[Groups]\n";
  std::vector<std::uint32_t> ordered;
  std::vector<std::uint32_t> unordered;
  for (const ValueGroup& g : groups_) (g.ordered ? ordered : unordered).push_back(static_cast<std::uint32_t>(g.values.size()));
  out += "- Nb ordered groups detected: " + std::to_string(ordered.size());
  if (!ordered.empty()) {
    out += "\n   Ordered groups cardinality: " + rangeSummary(ordered);
    if (details) out += countHistogram(ordered, "   ");
  }
  out += "\n- Nb unordered groups detected: " + std::to_string(unordered.size());
  if (!unordered.empty()) {
    out += "\n   Unordered groups cardinality: " + rangeSummary(unordered);
    if (details) out += countHistogram(unordered, "   ");
  }
  if (listGroups && !groups_.empty()) {
    out += "\nGroups detected: ";
    for (const ValueGroup& g : groups_) out += "\n" + groupText(g);
  }
  return out;
}

}  // namespace vorlan
