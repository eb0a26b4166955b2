// The read-only statistics that describe the structures the routing and
// packing engine detected: the routing statistics ("vrp...") of the first
// routing model and the packing statistics ("packing...") of the first
// packing model. Later models of a kind already described add nothing, so
// the names stay unique whatever the detection found.
//
// Every getter reads its model on each call: the models must outlive the
// attributes (the task owns both, the models declared first). The models do
// not change after detection, so the getters may run on any thread.
#pragma once

#include <vector>

namespace vorlan {

class AbstractVrpModel;
class BFunctionalAttributes;

// Registers the statistics of `models` (in order) in `attributes`.
void registerModelStatistics(BFunctionalAttributes& attributes, const std::vector<const AbstractVrpModel*>& models);

}  // namespace vorlan
