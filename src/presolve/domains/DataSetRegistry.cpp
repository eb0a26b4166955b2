/*
 * Fills a data-set manager table by crossing lists of node kinds with lists of sub value types.
 * Each call names one manager class, and the nested loops behind it build a new object for each
 * pair and hand it to the table. Kinds whose data set depends on the number type take two calls,
 * one for the integral types and one for float, so that no pair is registered twice.
 */
#include "presolve/domains/DataSetRegistry.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"

namespace vorlan {

namespace {

// Manager must be default constructible. The object count is the product of the list lengths: four
// kinds with two types give eight managers.
template <class Manager>
void registerPairs(PDataSetManagerTable& table, std::initializer_list<NodeKind> kinds,
                   std::initializer_list<SubValueType> types) {
  for (NodeKind k : kinds) {
    for (SubValueType t : types) table.registerManager(k, t, std::make_unique<Manager>());
  }
}

}  // namespace

void registerDataSetManagers(PDataSetManagerTable& table) {
  using namespace kind;
  const std::initializer_list<SubValueType> all = {subvalue::kBool, subvalue::kInt, subvalue::kFloat};
  // bool goes with the integral types, so an external of bool gets the int64 manager and one of
  // float the double manager.
  const std::initializer_list<SubValueType> integral = {subvalue::kBool, subvalue::kInt};
  const std::initializer_list<SubValueType> floating = {subvalue::kFloat};
  const std::initializer_list<NodeKind> native = {kExternal, kArrayExternal, kBlackBox, kArrayBlackBox};
  registerPairs<DomainSizeDataSetManager>(table, {kSet, kList, kCollectionFamily, kAtSet, kAtList}, all);
  registerPairs<NativeDataSetManager<std::int64_t>>(table, native, integral);
  registerPairs<NativeDataSetManager<double>>(table, native, floating);
  registerPairs<StockDataSetManager>(table, {kStock}, all);
  registerPairs<CompactArrayDataSetManager<std::int64_t>>(table, {kCompactArray}, integral);
  registerPairs<CompactArrayDataSetManager<double>>(table, {kCompactArray}, floating);
  registerPairs<CumulativeDataSetManager>(table, {kFunCumulative}, all);
  registerPairs<StateDataSetManager>(table, {kFunState}, all);
  registerPairs<IntCumulDataSetManager>(table, {kIntCumul}, all);
  registerPairs<IntervalCumulDataSetManager>(table, {kIntervalCumul}, all);
  registerPairs<StepCumulDataSetManager>(table, {kStepCumul}, all);
}

}  // namespace vorlan
