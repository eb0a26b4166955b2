/*
 * Fills a domain manager table, keyed by node kind alone, from one list of kinds per manager
 * class. A helper walks each list and hands the table a freshly built manager for every kind in
 * it. Each kind stands in exactly one list, so none is registered twice.
 */
#include "presolve/domains/DomainRegistry.h"

#include <initializer_list>
#include <memory>

#include "model/NodeKinds.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"

namespace vorlan {

namespace {

// Manager has to be named at the call, since the kinds do not determine it, and must be default
// constructible.
template <class Manager>
void registerEach(PDomainManagerTable& table, std::initializer_list<NodeKind> kinds) {
  for (NodeKind k : kinds) table.registerManager(k, std::make_unique<Manager>());
}

}  // namespace

void registerDomainManagers(PDomainManagerTable& table) {
  using namespace kind;
  registerEach<IntervalDomainManager>(
      table, {kInterval, kRange, kAtInterval, kHull, kFunHull, kIntervalIntersection, kIntervalFunCall});
  registerEach<ListDomainManager>(table, {kList});
  registerEach<SetDomainManager>(table, {kSet});
  registerEach<AtCollectionDomainManager>(table, {kAtList, kAtSet});
  registerEach<CountableSetDomainManager>(table, {kIntersection, kUnion, kDistinct, kFunDistinct});
  registerEach<ArrayOfArraysDomainManager>(table, {kArrayOfArrays, kAtArrayOfArrays});
  registerEach<ValueArrayDomainManager>(table, {kArray, kAtScalarArray, kAtFunArray});
  registerEach<CountableArrayDomainManager>(table, {kFunArray, kPureFunArray, kArrayFunArray, kSort});
  registerEach<IntervalArrayDomainManager>(table, {kIntervalArray, kAtIntervalArray});
  registerEach<CollectionFamilyDomainManager>(table, {kCollectionFamily});
}

}  // namespace vorlan
