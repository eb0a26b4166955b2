#include "modeler/runtime/ValueOrder.h"

#include <cmath>

#include "modeler/runtime/VClass.h"

namespace vorlan {

namespace {

// Rank of a value's type in the order: nil, integer (int or bool), double,
// object. The two low bits of the tag are exactly this rank.
int typeRank(const Value& v) { return static_cast<int>(v.tag & 3); }

int compareDoubles(double a, double b) {
  const bool aNaN = std::isnan(a);
  const bool bNaN = std::isnan(b);
  if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
  if (a < b) return -1;
  return a > b ? 1 : 0;
}

}  // namespace

int compareValues(const Value& a, const Value& b) {
  const int rankA = typeRank(a);
  const int rankB = typeRank(b);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  switch (rankA) {
    case 0:
      return 0;
    case 1: {
      const std::int64_t x = a.asInt();
      const std::int64_t y = b.asInt();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2:
      return compareDoubles(a.asDouble(), b.asDouble());
    default:
      return a.referenceClass()->ops().compare(a.asReference(), b.asReference());
  }
}

}  // namespace vorlan
