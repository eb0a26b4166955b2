/*
 * Thin construction layer between the list move factory and the move classes: arguments go
 * straight to std::make_unique, and no state is kept between calls. Both rotation builders make
 * the same type and differ in the shift limit alone. Both swap builders end in one constructor
 * call, the shorter overload going through the longer.
 */
#include "localsearch/moves/list/ListMoveBuilders.h"

#include <utility>

namespace vorlan {

std::unique_ptr<MoveListShuffle> buildMoveListShuffle(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure,
                                                      const ListIntervalConstraint& segment) {
  // `name` is a by-value copy, so moving from it leaves the caller's string intact.
  return std::make_unique<MoveListShuffle>(std::move(name), weight, targetingRate, structure, segment);
}

std::unique_ptr<MoveListShift> buildMoveListShiftFull(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure) {
  // The sentinel takes the place of `maxShift`; passing it to the small builder would give the
  // same move.
  return std::make_unique<MoveListShift>(std::move(name), weight, targetingRate, structure, MoveListShift::kNoLimit);
}

std::unique_ptr<MoveListShift> buildMoveListShiftSmall(std::string name, int weight, std::uint32_t targetingRate,
                                                       ListMoveStructure& structure, std::uint32_t maxShift) {
  return std::make_unique<MoveListShift>(std::move(name), weight, targetingRate, structure, maxShift);
}

std::unique_ptr<MoveListReverse> buildMoveListReverse(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure,
                                                      const ListIntervalConstraint& segment,
                                                      std::int32_t alternative) {
  // `alternative` goes through unchanged: the factory passes 0 for MoveListReverse and 1 for
  // MoveListReverse_Alter, over the same segment.
  return std::make_unique<MoveListReverse>(std::move(name), weight, targetingRate, structure, segment, alternative);
}

std::unique_ptr<MoveListSwap> buildMoveListSwap(std::string name, int weight, std::uint32_t targetingRate,
                                                ListMoveStructure& structure, const ListIntervalConstraint& first,
                                                const ListIntervalConstraint& second, bool sameLength) {
  // The trailing 0 selects the eight-argument overload; without it this call would resolve to
  // itself and recurse endlessly.
  return buildMoveListSwap(std::move(name), weight, targetingRate, structure, first, second, sameLength, 0);
}

std::unique_ptr<MoveListSwap> buildMoveListSwap(std::string name, int weight, std::uint32_t targetingRate,
                                                ListMoveStructure& structure, const ListIntervalConstraint& first,
                                                const ListIntervalConstraint& second, bool sameLength,
                                                std::int32_t alternativeMode) {
  // The order of `first` and `second` matters: MoveListInsertR1 passes lengths 1 then 0,
  // MoveListInsertL1 0 then 1.
  return std::make_unique<MoveListSwap>(std::move(name), weight, targetingRate, structure, first, second, sameLength,
                                        alternativeMode);
}

}  // namespace vorlan
