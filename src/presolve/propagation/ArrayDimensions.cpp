// Dimension vectors of arrays of arrays and the failability of the elements
// read from them. Each entry of a vector only ever grows (it is a guarantee
// on the least size), so an operand whose size is not known contributes the
// weakest guarantee its size range allows.
#include "presolve/propagation/ArrayDimensions.h"

#include <algorithm>
#include <limits>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

const MultiDimensionArrayDomain* multiDimensionDomainOf(PNode n) {
  return dynamic_cast<const MultiDimensionArrayDomain*>(n.domain());
}

// The vector one operand of an array of arrays guarantees.
std::vector<std::int64_t> operandDimensions(PNode operand) {
  if (const MultiDimensionArrayDomain* d = multiDimensionDomainOf(operand)) return d->minRanges();
  const DoubleInterval s = operand.sizeRange();
  if (s.isEmpty()) return {0};
  const std::int64_t lo = ceilToInt64(s.lo);
  const std::int64_t hi = floorToInt64(s.hi);
  // No whole size in the range: at least one element is the only safe
  // guarantee left (a range below one holds no size at all).
  return {lo > hi ? 1 : lo};
}

}  // namespace

std::vector<std::int64_t> arrayOfArraysDimensions(PNode array) {
  std::vector<std::int64_t> dims;
  for (PNode operand : array.operands()) {
    const std::vector<std::int64_t> v = operandDimensions(operand);
    if (dims.size() < v.size()) dims.resize(v.size(), kIntMax);
    for (std::size_t j = 0; j < v.size(); ++j) dims[j] = std::min(dims[j], v[j]);
  }
  dims.insert(dims.begin(), static_cast<std::int64_t>(array.operandCount()));
  return dims;
}

std::vector<std::int64_t> slicedDimensions(PNode at) {
  const MultiDimensionArrayDomain* d = multiDimensionDomainOf(at.operand(0));
  if (d == nullptr) return {};
  const std::vector<std::int64_t>& dims = d->minRanges();
  const std::size_t indices = at.operandCount() - 1;
  if (dims.size() < indices) return {};
  return {dims.begin() + static_cast<std::ptrdiff_t>(indices), dims.end()};
}

bool PNode::atMayReadFailableElement() const {
  const PNode array = operand(0);
  // With an array domain, its flag decides; constant arrays and the
  // collection values hold no failing element.
  if (!array.hasUnknownArrayProperty()) return false;
  const DoubleInterval size = array.sizeRange();
  if (size.isLessOrEqual(0)) return false;  // the array is always empty
  for (std::uint32_t i = 1; i < operandCount(); ++i) {
    if (operand(i).getBounds().isLessThan(0)) return false;  // never a valid index
  }
  if (operandCount() == 2) {
    const DoubleInterval index = operand(1).getBounds();
    if (!index.isEmpty() && !size.isEmpty() && index.lo >= size.hi) return false;
  }
  return true;
}

void fillArrayOfArraysDomain(PNode array, MultiDimensionArrayDomain& domain) {
  domain.raiseMinRanges(array, arrayOfArraysDimensions(array));
  for (PNode operand : array.operands()) {
    if (operand.isFailable() || operand.hasUnknownArrayProperty()) return;
  }
  domain.clearFailableSubChild(array);
}

void fillAtArrayDomain(PNode at, MultiDimensionArrayDomain& domain) {
  domain.raiseMinRanges(at, slicedDimensions(at));
  if (!at.atMayReadFailableElement()) domain.clearFailableSubChild(at);
}

}  // namespace vorlan
