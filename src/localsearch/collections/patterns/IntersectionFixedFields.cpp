/*
 * Turns intersection records into per-node data for the kernel: the values an intersection can
 * still contain and a tightened bound on its count. detectIntersectionFixedFields drops records
 * the kernel or the fixed fields do not know, computes the possible values of the others and
 * indexes them by collection position. The holder owns the objects, while the per-collection lists
 * point into them. The kernel is kept by pointer and must outlive the holder's use of it, and the
 * collection fields must be filled beforehand because value counts and positions are read from
 * them.
 */
#include "localsearch/collections/patterns/IntersectionFixedFields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/HistogramReports.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace intersection_fixed_fields_detail {

// The elements of a constant or compact array, in order.
std::vector<double> constArrayElements(const KernelDag& kernel, NodeIndex array) {
  std::vector<double> out;
  // An index outside the kernel yields no elements, as does a node that is neither sort of array.
  if (array >= kernel.nbNodes) return out;
  if (kernel.kind[array] == kind::kConstArray) {
    const std::span<const double> c = kernel.coefficientsOf(array);
    out.assign(c.begin(), c.end());
    return out;
  }
  const auto* compact = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(array));
  if (compact == nullptr) return out;
  // The last run closes the array: its start is the length.
  for (std::size_t r = 0; r + 1 < compact->runs.size(); ++r) {
    for (std::int64_t k = compact->runs[r].start; k < compact->runs[r + 1].start; ++k) {
      out.push_back(compact->runs[r].value);
    }
  }
  return out;
}

const std::vector<const IntersectionFixedFields*>& noIntersections() {
  // Static because intersectionsOf returns a reference, which must stay valid after the call.
  static const std::vector<const IntersectionFixedFields*> none;
  return none;
}

}  // namespace intersection_fixed_fields_detail

std::int64_t intersectionElementValue(double x) noexcept {
  // 2^63 is exact as a double, while the largest int64 is not. Values at or beyond either limit
  // are handled before the cast, which would be undefined for them.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(x)) return std::numeric_limits<std::int64_t>::min();
  if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  // One above the minimum, so that a huge negative number stays distinct from NaN.
  if (x <= -kTwo63) return std::numeric_limits<std::int64_t>::min() + 1;
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(x);
}

IntersectionFixedFields::IntersectionFixedFields(NodeIndex node, const KernelDag& kernel,
                                                 std::vector<NodeIndex> collections,
                                                 std::vector<NodeIndex> constArrays, std::array<double, 2> bounds)
    : node(node),
      kernel(&kernel),
      collections(std::move(collections)),
      constArrays(std::move(constArrays)),
      bounds(bounds) {}

bool IntersectionFixedFields::isValueAllowed(std::int64_t value, const CollectionVarFixedFields& fields) const {
  // The fixed fields are asked with 32-bit values. Without this test 4294967296 would wrap to 0
  // and get the answer for another value.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return true;
  for (NodeIndex c : collections) {
    if (!fields.valueNotForced(static_cast<std::uint32_t>(value), c)) return false;
  }
  return true;
}

// Rebuilds possibleValues in ascending order without duplicates. Running it again starts the list
// afresh but keeps bounds already narrowed.
void IntersectionFixedFields::computePossibleValues(const CollectionVarFixedFields& fields) {
  possibleValues.clear();
  std::int64_t n = std::numeric_limits<std::int64_t>::max();
  // A common value must lie in the range of every collection, so the smallest value count limits
  // the candidates to 0..n-1.
  for (NodeIndex c : collections) n = std::min<std::int64_t>(n, fields.valueCount(c));
  // Without collections n would still be the largest int64 and the loop below would practically
  // never end.
  if (collections.empty()) n = 0;
  if (constArrays.empty()) {
    for (std::int64_t v = 0; v < n; ++v) {
      if (isValueAllowed(v, fields)) possibleValues.push_back(v);
    }
  } else {
    // Each array's kept values once; a value every array holds occurs once
    // per array in the gathered list.
    std::vector<std::int64_t> gathered;
    for (NodeIndex array : constArrays) {
      std::vector<std::int64_t> kept;
      for (double x : intersection_fixed_fields_detail::constArrayElements(*kernel, array)) {
        const std::int64_t v = intersectionElementValue(x);
        if (v >= 0 && v < n && isValueAllowed(v, fields)) kept.push_back(v);
      }
      std::sort(kept.begin(), kept.end());
      // A value repeated inside one array must count once, or it could pass for a value held by
      // several arrays.
      kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
      gathered.insert(gathered.end(), kept.begin(), kept.end());
    }
    std::sort(gathered.begin(), gathered.end());
    for (std::size_t i = 0; i < gathered.size();) {
      std::size_t j = i;
      while (j < gathered.size() && gathered[j] == gathered[i]) ++j;
      // Arrays {1, 1, 3} and {3, 4} gather 1, 3, 3, 4; only 3 has a run as long as the number of
      // arrays, so it alone is kept.
      if (j - i == constArrays.size()) possibleValues.push_back(gathered[i]);
      i = j;
    }
  }
  if (!boundsEmpty()) {
    const double p = static_cast<double>(possibleValues.size());
    // With three possible values, bounds [0, 10] become [0, 3].
    if (bounds[1] > p) bounds[1] = p;
    if (bounds[0] < 0) bounds[0] = 0;
  }
}

std::uint32_t IntersectionFixedFields::maxCount() const noexcept {
  if (boundsEmpty()) return 0;
  const double u = bounds[1];
  // Written as a negation so that NaN also gives 0.
  if (!(u > 0)) return 0;
  // Saturates, since casting a larger double to 32 bits would be undefined; below that the
  // fraction is cut, 3.7 giving 3.
  if (u >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(u);
}

const std::vector<const IntersectionFixedFields*>& IntersectionsFixedFields::intersectionsOf(
    std::uint32_t position) const noexcept {
  // This also covers a holder filled from no records, whose per-collection table was never sized.
  if (position >= intersectionsPerCollection.size()) return intersection_fixed_fields_detail::noIntersections();
  return intersectionsPerCollection[position];
}

std::string IntersectionsFixedFields::report(bool details) const {
  std::ostringstream os;
  os << "[IntersectionFixedFields]\n";
  os << "- Nb IntersectionFixedFields detected: " << intersections.size() << "\n";
  if (intersections.empty()) return os.str();
  const HistogramLayout layout;
  // The measure is a generic parameter because the lambdas passed in have different types.
  auto line = [&](const char* title, const auto& measure) {
    os << title << formatMinMaxText(intersections, measure);
    if (details) os << formatHistogramSection(intersections, measure, "", layout);
    os << "\n";
  };
  using Item = std::unique_ptr<IntersectionFixedFields>;
  line("- Nb collections per IntersectionFixedFields: ",
       [](const Item& x) { return static_cast<std::uint64_t>(x->collections.size()); });
  line("- Nb const arrays per IntersectionFixedFields: ",
       [](const Item& x) { return static_cast<std::uint64_t>(x->constArrays.size()); });
  line("- Max count € ", [](const Item& x) { return x->maxCount(); });
  line("- Nb Possible values € ", [](const Item& x) { return static_cast<std::uint64_t>(x->possibleValues.size()); });
  return os.str();
}

void detectIntersectionFixedFields(IntersectionsFixedFields& holder, const KernelDag& kernel,
                                   const std::vector<IntersectionPattern>& records,
                                   const CollectionVarFixedFields& fields) {
  holder.kernel = &kernel;
  if (!records.empty()) {
    // One list per collection position, so positionOf can index the table directly below.
    holder.intersectionsPerCollection.assign(fields.nbCollections(), {});
    for (const IntersectionPattern& record : records) {
      bool known = !record.collections.empty();
      for (std::uint32_t c : record.collections) known = known && fields.positionOf(c) != NodeCategory::kNone;
      for (std::uint32_t a : record.constArrays) {
        // The range test comes first and guards the read of kernel.kind.
        known = known && a < kernel.nbNodes &&
                (kernel.kind[a] == kind::kConstArray || kernel.kind[a] == kind::kCompactArray);
      }
      if (!known) continue;
      auto x = std::make_unique<IntersectionFixedFields>(
          record.node, kernel, std::vector<NodeIndex>(record.collections.begin(), record.collections.end()),
          std::vector<NodeIndex>(record.constArrays.begin(), record.constArrays.end()), record.bounds);
      x->computePossibleValues(fields);
      // The pointer stays valid when the holder's vector grows, because only the unique_ptr moves
      // and not the object. It is taken before x is moved away.
      for (NodeIndex c : x->collections) holder.intersectionsPerCollection[fields.positionOf(c)].push_back(x.get());
      holder.intersections.push_back(std::move(x));
    }
  }
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    // The report is printed from verbosity 2 and gains its histograms from 5.
    const std::int32_t verbosity = currentTraceContext()->channel(TraceChannel::Ls).verbosity;
    *os << std::endl;
    *os << holder.report(verbosity >= 5) << std::endl;
  }
}

}  // namespace vorlan
