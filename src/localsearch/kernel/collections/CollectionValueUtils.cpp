/*
 * Reads committed elements at double positions, the holder form going through its view.
 */
#include "localsearch/kernel/collections/CollectionValueUtils.h"

#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/evaluation/CommittedReads.h"

namespace vorlan {

double listDataValueAtDouble(const CollectionData<double>& view, double p) noexcept {
  // An integer cannot carry NaN, so it is caught before the conversion; 2.9 reads position 2.
  if (std::isnan(p)) return std::numeric_limits<double>::quiet_NaN();
  return listDataValueAt(view, toInt64Saturated(p));
}

double listHolderValueAtDouble(const NodeSet<double>& holder, double p) noexcept {
  return listDataValueAtDouble(holder.view(), p);
}

}  // namespace vorlan
