// Draws of values of a collection decision measured against another
// collection's current value, for the share-and-split moves: values the
// other collection holds that may join the collection, and values both
// hold that may leave it. The fixed values consulted are those of the
// filter's collection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// k distinct values of [0, n) passing `accepts`, from k sorted random
// starting points: each slot moves on from its start (and past the value
// the slot before took) until a value passes. Offsets from the first start
// only grow, so the walk goes once round the universe and probes each
// value at most once; values between a slot's find and the next slot's
// start are passed over, so one value passing is always found, several
// not always.
template <class Accepts>
bool probeDistinctValues(std::uint32_t n, RandomGenerator& random, std::vector<std::uint32_t>& out, Accepts&& accepts) {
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
