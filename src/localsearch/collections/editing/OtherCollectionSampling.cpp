/*
 * Chooses random values by which a collection and another one can be made to share more or less,
 * handing the drawing to probeDistinctValues and supplying the test a value must pass. Nothing is
 * changed in either collection. When a draw returns false, `out` may hold rejected starting
 * points, so its content counts only on true.
 */
#include "localsearch/collections/editing/OtherCollectionSampling.h"

#include <algorithm>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

namespace other_collection_sampling_detail {

// The two collections may have universes of different sizes, so the range test comes before the
// membership test: with 10 values in the other collection, v = 12 is simply not held.
bool otherHolds(const Dag& dag, NodeIndex other, std::uint32_t v) {
  return v < collectionValueCount(dag, other) && collectionHolds(dag, other, v);
}

}  // namespace other_collection_sampling_detail

bool sampleAddableFromOther(const Dag& dag, NodeIndex collection, RandomGenerator& random,
                            const OtherCollectionFilter& filter, std::vector<std::uint32_t>& out) {
  namespace d = other_collection_sampling_detail;
  if (collectionSize(dag, filter.other) < out.size()) return false;
  const std::uint32_t n = collectionValueCount(dag, collection);
  const std::uint32_t filterCount = filter.fields->valueCount(filter.collection);
  return probeDistinctValues(n, random, out, [&](std::uint32_t v) {
    // A value at or beyond filterCount has no entry in the fixed fields and counts as not
    // excluded; valueNotForced is the exclusion test here.
    return d::otherHolds(dag, filter.other, v) && !collectionHolds(dag, collection, v) &&
           (v >= filterCount || filter.fields->valueNotForced(v, filter.collection));
  });
}

bool sampleRemovableInOther(const Dag& dag, NodeIndex collection, RandomGenerator& random,
                            const OtherCollectionFilter& filter, std::vector<std::uint32_t>& out) {
  namespace d = other_collection_sampling_detail;
  if (collectionSize(dag, filter.other) < out.size()) return false;
  const std::uint32_t n = collectionValueCount(dag, collection);
  const std::uint32_t filterCount = filter.fields->valueCount(filter.collection);
  return probeDistinctValues(n, random, out, [&](std::uint32_t v) {
    // Here valueAllowed is the test for values that are not required.
    return d::otherHolds(dag, filter.other, v) && collectionHolds(dag, collection, v) &&
           (v >= filterCount || filter.fields->valueAllowed(v, filter.collection));
  });
}

}  // namespace vorlan
