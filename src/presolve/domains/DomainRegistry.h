// The domain managers of the presolve graph's node kinds.
#pragma once

#include "presolve/domains/PDomain.h"

namespace vorlan {

// Registers one manager object of its own for every node kind that has a
// domain, the kinds sharing a class included:
//   IntervalDomain          interval, range, at_interval, hull, fun_hull,
//                           interval_intersection, interval_fun_call
//   ListDomain              list
//   SetDomain               set
//   AtCollectionDomain      at_list, at_set
//   CountableSetDomain      intersection, union, distinct, fun_distinct
//   ArrayOfArraysDomain     array_of_arrays, at_array_of_arrays
//   ValueArrayDomain        array, at_scalar_array, at_fun_array
//   CountableArrayDomain    fun_array, pure_fun_array, array_fun_array, sort
//   IntervalArrayDomain     interval_array, at_interval_array
//   CollectionFamilyDomain  collection_family
// Every other kind stays without manager (its nodes have no domain).
void registerDomainManagers(PDomainManagerTable& table);

}  // namespace vorlan
