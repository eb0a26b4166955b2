// Builders of the list moves the move factories add: each allocates one
// move, hands it the factory's arguments in its constructor's order, fixes
// the arguments the factory does not pass, and returns the move owned and
// named, ready for Pool::add. A constructor that throws (a rejected
// targeting rate, say) leaves nothing allocated and its exception goes on.
//
// Arguments common to all: `name` as the pool shows it, `weight` the
// initial draw rate, `targetingRate` the factory's rate (10 times
// "targetingLevel", passed as it is) and `structure` the task's list move
// structure, which must outlive the move.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/list/ListSegmentMoves.h"
#include "localsearch/moves/list/ListSwapMoves.h"

namespace vorlan {

class ListMoveStructure;

// A shuffle of one segment described by `segment`.
std::unique_ptr<MoveListShuffle> buildMoveListShuffle(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure,
                                                      const ListIntervalConstraint& segment);

// A rotation of the free zone of a list by any number of positions.
std::unique_ptr<MoveListShift> buildMoveListShiftFull(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure);

// A rotation by at most `maxShift` positions (the factory passes 4).
std::unique_ptr<MoveListShift> buildMoveListShiftSmall(std::string name, int weight, std::uint32_t targetingRate,
                                                       ListMoveStructure& structure, std::uint32_t maxShift);

// A reversal of one segment; `alternative` non-zero gives the form that also
// replaces the reversed values by alternative ones.
std::unique_ptr<MoveListReverse> buildMoveListReverse(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure,
                                                      const ListIntervalConstraint& segment,
                                                      std::int32_t alternative);

// An exchange of the segments `first` and `second` of one list, in the plain
// mode; `sameLength`: both get one common length.
std::unique_ptr<MoveListSwap> buildMoveListSwap(std::string name, int weight, std::uint32_t targetingRate,
                                                ListMoveStructure& structure, const ListIntervalConstraint& first,
                                                const ListIntervalConstraint& second, bool sameLength);

// The same in the given alternative mode (0 plain, 1 mirrored segments
// replaced through the membership relations).
std::unique_ptr<MoveListSwap> buildMoveListSwap(std::string name, int weight, std::uint32_t targetingRate,
                                                ListMoveStructure& structure, const ListIntervalConstraint& first,
                                                const ListIntervalConstraint& second, bool sameLength,
                                                std::int32_t alternativeMode);

}  // namespace vorlan
