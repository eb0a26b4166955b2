// The data-set managers of the presolve graph's node kinds.
#pragma once

#include "presolve/domains/PDataSetManagerTable.h"

namespace vorlan {

// Registers one manager object of its own for every (node kind, sub value
// type) pair that has a data set:
//   DomainSizeDataSet             set, list, collection_family, at_set,
//                                 at_list                        bool int float
//   NativeDataSet<int64_t>        external, array_external, black_box,
//                                 array_black_box                bool int
//   NativeDataSet<double>         the same kinds                 float
//   StockDataSet                  stock                          bool int float
//   CompactArrayDataSet<int64_t>  compact_array                  bool int
//   CompactArrayDataSet<double>   compact_array                  float
//   CumulativeDataSet             fun_cumulative                 bool int float
//   StateDataSet                  fun_state                      bool int float
//   IntCumulDataSet               int_cumul                      bool int float
//   IntervalCumulDataSet          interval_cumul                 bool int float
//   StepCumulDataSet              step_cumul                     bool int float
// Every other pair stays without manager (its nodes have no data set).
void registerDataSetManagers(PDataSetManagerTable& table);

}  // namespace vorlan
