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

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/HistogramReports.h"

namespace vorlan {

namespace collection_structure_report_detail {

// "[ empty ]", "[ a ]" or "[ a, b ]" over the minimum a and maximum b.
std::string rangeSummary(const std::vector<std::uint32_t>& values) { return formatMinMaxValues(values); }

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

// The report ends every statistics line itself, so a histogram section
// goes in without its last line break.
std::string withoutLastLineBreak(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The histogram section of counts with the default layout: empty when every
// value is the same, else one bar per distinct value below 20 distinct
// values, 20 buckets from there.
std::string countHistogram(std::vector<std::uint32_t> values, const std::string& prefix) {
  return withoutLastLineBreak(formatHistogramSectionOf(std::move(values), prefix, HistogramLayout{}));
}

// The same over percentages, labelled with two decimals.
std::string percentHistogram(std::vector<double> values) {
  const HistogramValueText<double> text = [](double v) { return percentText(v); };
  return withoutLastLineBreak(formatHistogramSectionOf(std::move(values), "", HistogramLayout{}, text));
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

// The line of a group: its values, then the collections it holds on. An
// ordered group writes its head values, " |=> ", its chain, " |=> " and its
// tail values.
}  // namespace collection_structure_report_detail

std::string valueGroupText(const ValueGroup& group) {
  std::string out = group.ordered ? "  OrderedGroup [" : "  UnorderedGroup {";
  if (group.ordered) {
    const std::size_t n = group.values.size();
    const std::size_t begin = std::min<std::size_t>(group.chainBegin, n);
    const std::size_t last = std::min<std::size_t>(group.chainLast, n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; i < begin; ++i) out += (i == 0 ? "" : ", ") + std::to_string(group.values[i]);
    out += " |=> ";
    for (std::size_t i = begin; i <= last && i < n; ++i) {
      out += (i == begin ? "" : " -> ") + std::to_string(group.values[i]);
    }
    out += " |=> ";
    for (std::size_t i = std::max(begin, last + 1); i < n; ++i) out += std::to_string(group.values[i]) + ", ";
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

std::string CollectionVarFixedFields::report(bool details, bool listGroups) const {
  std::string out;
  out += "[intCollectionPackingWeightFunctions]\n";
  out += "- Nb intCollectionPackingWeightFunctions detected: " + std::to_string(packing_.intFunctions.size()) + "\n";
  if (!packing_.intFunctions.empty()) {
    out += collection_structure_report_detail::weightFunctionStatistics(
        packing_.intFunctions, packing_.intFunctionsByCollection, packing_.intWeights, *this, details);
  }
  out += "\n";
  out += "[floatCollectionPackingWeightFunctions]\n";
  out +=
      "- Nb floatCollectionPackingWeightFunctions detected: " + std::to_string(packing_.floatFunctions.size()) + "\n";
  if (!packing_.floatFunctions.empty()) {
    out += collection_structure_report_detail::weightFunctionStatistics(
        packing_.floatFunctions, packing_.floatFunctionsByCollection, packing_.floatWeights, *this, details);
  }
  out += "\n";

  out += "[Groups]\n";
  std::vector<std::uint32_t> ordered;
  std::vector<std::uint32_t> unordered;
  for (const ValueGroup& g : groups_) (g.ordered ? ordered : unordered).push_back(static_cast<std::uint32_t>(g.values.size()));
  out += "- Nb ordered groups detected: " + std::to_string(ordered.size());
  if (!ordered.empty()) {
    out += "\n   Ordered groups cardinality: " + collection_structure_report_detail::rangeSummary(ordered);
    if (details) out += collection_structure_report_detail::countHistogram(ordered, "   ");
  }
  out += "\n- Nb unordered groups detected: " + std::to_string(unordered.size());
  if (!unordered.empty()) {
    out += "\n   Unordered groups cardinality: " + collection_structure_report_detail::rangeSummary(unordered);
    if (details) out += collection_structure_report_detail::countHistogram(unordered, "   ");
  }
  if (listGroups && !groups_.empty()) {
    out += "\nGroups detected: ";
    for (const ValueGroup& g : groups_) out += "\n" + valueGroupText(g);
  }
  return out;
}

}  // namespace vorlan
