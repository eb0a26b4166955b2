// Bringing the truck types of a routing model down to a limit: exact merges
// of equal formats and truck types first, then, while still above the
// limit, a fixed sequence of relaxing steps (dropping incompatibilities,
// giving every format the largest capacities, giving every truck type the
// smallest of each cost component), each followed by merging the truck
// types that have become equal. Every step lowers a cost, raises a capacity
// or removes an incompatibility, so bounds computed on the reduced model
// stay valid for the original one.
//
// The model is changed in place and left with built = false; the caller
// runs finalize next. Tables made by the steps go to the store, which must
// outlive the model.
#pragma once

#include <cstdint>

namespace vorlan {

class VrpModel;
class TableStore;

void reduceTruckTypes(VrpModel& model, TableStore& store, std::uint32_t limit);

// The steps, usable alone.
// Formats with equal capacity vectors become one (in order of first
// appearance); their truck counts and truck-type lists add up.
void mergeTruckFormats(VrpModel& model);
// Truck types with equal keys (tables by identity, weights and constants
// exactly, format, incompatible set) become one; truck lists, fixed pieces
// and truck counts add up, and the formats' lists are rebuilt.
void mergeIdenticalTruckTypes(VrpModel& model);
void unifyCapacities(VrpModel& model, std::uint32_t limit);
void unifyNodeCosts(VrpModel& model, TableStore& store);
void unifyDepotCosts(VrpModel& model, TableStore& store);
void unifyArcCosts(VrpModel& model, TableStore& store);

}  // namespace vorlan
