// Element access at a position given as a double, the form in which
// positions travel through the Dag, on the committed side of a collection.
//
// A NaN position reads no element (NaN); any other is converted with
// toInt64Saturated (truncation toward zero, the infinities saturated) and
// read with listDataValueAt. The tentative twin is
// CollectionData::valueAtDouble.
#pragma once

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

// The committed element at position p of a list or constant array.
double listDataValueAtDouble(const CollectionData<double>& view, double p) noexcept;
// The same on the view a collection handler holds (its first member).
double listHolderValueAtDouble(const NodeSet<double>& holder, double p) noexcept;

}  // namespace vorlan
