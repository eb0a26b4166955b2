// The dial-a-ride data of a model: which values are pick-ups and
// deliveries of which partner, their loads, time windows, service
// durations and maximum ride times, the vehicle capacity and the horizon.
//
// Detected once per solve from the routing dimensions and the ordered
// two-value groups of the collection structure; inactive (the dial-a-ride
// moves are not built) unless the model has every ingredient.
#pragma once

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class RoutingDimensions;

class DarpData {
public:
  // Not detected yet: always inactive.
  bool empty() const noexcept { return true; }
  void detect(const Dag& dag, const CollectionVarFixedFields& collections, const RoutingDimensions& dimensions);
};

}  // namespace vorlan
