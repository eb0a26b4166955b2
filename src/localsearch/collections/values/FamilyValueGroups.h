// Family value groups: values that the model ties together on collection
// families ("v is in the family exactly when w is"), linked into one class
// per family and cut into groups of values that share the same families.
//
// Each together relation found on a collection family links its two
// values on that family: their classes join, the second class behind the
// first. The classes are then read from each root: the values of one
// chain, as long as every family of the group follows it, form a group
// (at least two values); its family list is empty when it holds on every
// family.
//
// Built once during the set-up of the collection structure record, after
// the value groups of the collections; nothing survives the build but the
// groups.
#pragma once

#include <span>
#include <vector>

#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/values/ValueGroupIndexes.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// Appends to `out` the groups of the together relations (type 2) found on
// collection families (scope 0) of the kernel model, in increasing order of
// their root values. Relations over an undefined or negative value, or on
// a node that is no collection family, are skipped.
void buildFamilyValueGroups(std::span<const ValueRelation> relations, const KernelDag& kernel,
                            std::vector<FamilyValueGroup>& out);

}  // namespace vorlan
