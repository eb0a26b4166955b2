#include "localsearch/routing/DimensionElements.h"

#include <cmath>
#include <limits>
#include <span>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/CollectionData.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeSet.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The tentative element at position p of a number array; NaN when there
// is none. The array's view answers when its handler keeps one; a bare
// context reads constant arrays from the model's rows and plain arrays from
// their children.
double arrayAt(const Dag& dag, NodeIndex array, std::int64_t p) {
  if (p < 0) return kNaN;
  if (dag.handlerOrNull(array) != nullptr) {
    if (const CollectionData<double>* view = collectionDataOf<double>(dag, array)) return view->valueAt(p);
  }
  const KernelDag& k = dag.kernel();
  switch (k.kind[array]) {
    case kind::kConstArray: {
      const std::span<const double> row = k.coefficientsOf(array);
      return p < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(p)] : kNaN;
    }
    case kind::kArray: {
      if (p >= static_cast<std::int64_t>(k.nbChildren(array))) return kNaN;
      const NodeIndex c = k.child(array, static_cast<std::uint32_t>(p));
      return k.kind[c] == kind::kConstant ? k.extraAsDouble(c) : dag.tValue(c);
    }
    default: return kNaN;
  }
}

// An index read from an index array, truncated to a 64-bit integer (NaN
// and the infinities give codes that lie outside every array).
std::int64_t indexAt(const Dag& dag, NodeIndex array, std::int64_t p) {
  return toInt64Saturated(arrayAt(dag, array, p));
}

// Row r of an array of arrays; kAbsent when there is no such row.
NodeIndex rowOf(const KernelDag& k, NodeIndex matrix, std::int64_t r) {
  if (r < 0 || k.kind[matrix] != kind::kArrayOfArrays) return DimensionElementFixedFields::kAbsent;
  if (r >= static_cast<std::int64_t>(k.nbChildren(matrix))) return DimensionElementFixedFields::kAbsent;
  return k.child(matrix, static_cast<std::uint32_t>(r));
}

}  // namespace

// --- Array distances ---

double ArrayDistancesFixedFields::startDistance(const Dag& dag, std::int64_t e) const {
  if (startDistArray == kAbsent) return 0.0;
  const std::int64_t at = startIndexArray != kAbsent ? indexAt(dag, startIndexArray, e) : e;
  return arrayAt(dag, startDistArray, at);
}

double ArrayDistancesFixedFields::endDistance(const Dag& dag, std::int64_t e) const {
  if (endDistArray == kAbsent) return 0.0;
  const std::int64_t at = endIndexArray != kAbsent ? indexAt(dag, endIndexArray, e) : e;
  return arrayAt(dag, endDistArray, at);
}

double ArrayDistancesFixedFields::travel(const Dag& dag, std::int64_t a, std::int64_t b) const {
  if (matrixIndexArray != kAbsent) {
    a = indexAt(dag, matrixIndexArray, a);
    b = indexAt(dag, matrixIndexArray, b);
  }
  const NodeIndex row = rowOf(dag.kernel(), matrix, a);
  return row != kAbsent ? arrayAt(dag, row, b) : kNaN;
}

// --- Time windows ---

double TimeWindowsFixedFields::earliestStart(const Dag& dag, std::int64_t e) const {
  return earliestStartArray != kAbsent ? arrayAt(dag, earliestStartArray, e) : 0.0;
}

double TimeWindowsFixedFields::serviceDuration(const Dag& dag, std::int64_t e) const {
  return constantDuration + (durationArray != kAbsent ? arrayAt(dag, durationArray, e) : 0.0);
}

double TimeWindowsFixedFields::latestEnd(const Dag& dag, std::int64_t e) const {
  if (latestEndArray != kAbsent) return arrayAt(dag, latestEndArray, e);
  if (latestStartArray == kAbsent) return kInfinity;
  return arrayAt(dag, latestStartArray, e) + serviceDuration(dag, e);
}

// The schedule of a route through its time windows is not computed by this
// engine yet: no lateness is ever detected, and a hand-built element
// contributes nothing.
DimensionValue LatenessFixedFields::evaluate(Dag& /*dag*/, NodeIndex /*list*/,
                                             std::span<const std::int64_t> /*content*/,
                                             const RoutingDimensions& /*registry*/) const {
  return {};
}

DimensionValue LatenessFixedFields::evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/,
                                                    const RoutingDimensions& /*registry*/) const {
  return {};
}

// Re-timing the departure and waiting decisions is not built yet either.
bool LatenessFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/,
                                               const RoutingDimensions& /*registry*/) {
  return false;
}

}  // namespace vorlan
