// Element tables of `at` nodes, read by the presolve's table matchers
// (values) and indexing reader (element nodes) with the index as the one
// free argument.
#include "scheduling/translation/SElementTables.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

namespace element_tables {

// The upper end hi of a usable index range, or -1 when the range is refused.
std::int64_t tableEnd(PNode index) {
  constexpr std::int64_t kInfinity = std::numeric_limits<std::int64_t>::max();
  const Int64Interval r = toIntInterval(index.getBounds());
  if (r.lo > r.hi) return -1;
  if (r.lo == kInfinity || r.lo == -kInfinity || r.lo == std::numeric_limits<std::int64_t>::min()) return -1;
  if (r.hi < 1 || r.hi > kInfinity - 1) return -1;
  return r.hi;
}

std::int64_t constantIndexValue(PNode node) { return intConstantValueOf(node); }

// An entry the matcher could not read as a constant: the undefined integer
// (an element that is no integer constant) or NaN.
bool isUndefined(std::int64_t v) { return v == std::numeric_limits<std::int64_t>::min(); }
bool isUndefined(double v) { return std::isnan(v); }

template <class T>
bool tabulateValues(PNode at, PNode index, std::vector<T>& out) {
  const std::int64_t hi = tableEnd(index);
  if (hi < 0) return false;
  SumTermsMatch<T> matcher(at, {index}, &constantIndexValue);
  if (!matcher.valid()) return false;
  const TermRange range{index, 0, hi + 1};
  std::vector<T> values;
  if (!matcher.match(std::span<const TermRange>(&range, 1), false, values)) return false;
  if (values.size() != static_cast<std::uint64_t>(hi) + 1) return false;
  for (const T v : values) {
    if (isUndefined(v)) return false;
  }
  out = std::move(values);
  return true;
}

}  // namespace element_tables

bool tabulateIntegerElements(PNode at, PNode index, std::vector<std::int64_t>& out) {
  return element_tables::tabulateValues(at, index, out);
}

bool tabulateDoubleElements(PNode at, PNode index, std::vector<double>& out) {
  return element_tables::tabulateValues(at, index, out);
}

bool tabulateElementNodes(PNode at, PNode index, std::vector<PNode>& out) {
  const std::int64_t hi = element_tables::tableEnd(index);
  if (hi < 0) return false;
  const OrderedChildrenMatch matcher(at, {index}, &element_tables::constantIndexValue);
  if (!matcher.isValid()) return false;
  const IndexRange range{index, 0, hi + 1};
  std::optional<std::vector<PNode>> nodes = matcher.collect(std::span<const IndexRange>(&range, 1));
  if (!nodes.has_value() || nodes->size() != static_cast<std::uint64_t>(hi) + 1) return false;
  out = std::move(*nodes);
  return true;
}

}  // namespace vorlan
