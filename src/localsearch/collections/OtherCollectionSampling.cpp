#include "localsearch/collections/OtherCollectionSampling.h"

#include <algorithm>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionSlot.h"
#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/kernel/Dag.h"

namespace vorlan {

namespace other_collection_sampling_detail {

// k distinct values of [0, n) passing `accepts`, from k sorted random
// starting points: each slot moves on from its start (and past the value
// the slot before took) until a value passes. Offsets from the first start
// only grow, so the walk goes once round the universe and probes each
// value at most once; values between a slot's find and the next slot's
// start are passed over, so one value passing is always found, several
// not always.
template <class Accepts>
bool probe(std::uint32_t n, RandomGenerator& random, std::vector<std::uint32_t>& out, Accepts&& accepts) {
  const auto k = static_cast<std::uint32_t>(out.size());
  if (k == 0) return true;
  if (n < k) return false;
  random.sampleDistinct(n, k, out);
  std::sort(out.begin(), out.end());
  const std::uint32_t origin = out[0];
  const auto offsetOf = [&](std::uint32_t v) { return v >= origin ? v - origin : v + n - origin; };
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; offset < n;) {
    const std::uint32_t v = origin + offset < n ? origin + offset : origin + offset - n;
    if (accepts(v)) {
      out[i] = v;
      if (++i == k) return true;
      offset = std::max(offsetOf(out[i]), offset + 1);
    } else {
      ++offset;
    }
  }
  return false;
}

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
  return d::probe(n, random, out, [&](std::uint32_t v) {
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
  return d::probe(n, random, out, [&](std::uint32_t v) {
    return d::otherHolds(dag, filter.other, v) && collectionHolds(dag, collection, v) &&
           (v >= filterCount || filter.fields->valueAllowed(v, filter.collection));
  });
}

}  // namespace vorlan
