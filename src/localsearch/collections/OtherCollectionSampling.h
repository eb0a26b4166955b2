// Draws of values of a collection decision measured against another
// collection's current value, for the share-and-split moves: values the
// other collection holds that may join the collection, and values both
// hold that may leave it. The fixed values consulted are those of the
// filter's collection.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class RandomGenerator;

struct OtherCollectionFilter {
  const CollectionVarFixedFields* fields = nullptr;
  NodeIndex collection = 0;  // whose required and excluded values count
  NodeIndex other = 0;       // whose current value the values must be in
};

// out.size() distinct values held by the filter's other collection, not
// excluded in the filter's collection and not in `collection`, probed from
// random starting points; false at once (without drawing) when the other
// collection holds fewer values than that, false when the probe finds too
// few (each slot probes from its own random start).
bool sampleAddableFromOther(const Dag& dag, NodeIndex collection, RandomGenerator& random,
                            const OtherCollectionFilter& filter, std::vector<std::uint32_t>& out);
// The twin: values held by the other collection and by `collection`, not
// required in the filter's collection.
bool sampleRemovableInOther(const Dag& dag, NodeIndex collection, RandomGenerator& random,
                            const OtherCollectionFilter& filter, std::vector<std::uint32_t>& out);

}  // namespace vorlan
