// The named sequences of the local search: each builder creates one
// sequence, fills its stages with moves and returns it, ready for the main
// pool. A move whose condition fails is left out and a stage that ends up
// without moves or attempts is dropped (Sequence::addStage), so a sequence
// may have fewer stages than its builder lists, or none.
//
// Stages are written {attempts, minimum successes, tolerated count,
// infeasible allowed}. "Rate" is ten times "targetingLevel". The builders
// read their other parameters by name; every structure they are handed
// must outlive the sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/search/Sequence.h"

namespace vorlan {

class BParameters;
class BasicMoveStructure;
class CollectionPackingStructure;
class Heuristic;
class IntervalMoveStructure;
class ListMoveStructure;
class Move;
class StockMoveStructure;
class TargetingManager;
struct DestroyRepairDescriptor;
struct MoveStructures;

namespace sequences {

// "MoveBoolSequence", one stage {8, 2, 1, yes}: 1-KFlip (copies 10, rate
// 100) when there are flip candidates, 1-SimpleFlip (1, 10, 100) when the
// model has boolean decisions.
std::unique_ptr<Sequence> buildBoolSequence(Heuristic& heuristic, BasicMoveStructure& structure,
                                            TargetingManager& targeting);
// "MoveFloatSequence", one stage {8, 2, 1, yes}: the float simple flip
// (any decision), MoveFloatTight (comparisons over floats), the boolean
// flips as above, then the five float stock moves when the stock structure
// lists a stock (`stock` may be null).
std::unique_ptr<Sequence> buildFloatSequence(Heuristic& heuristic, std::uint32_t rate, BasicMoveStructure& structure,
                                             TargetingManager& targeting, StockMoveStructure* stock);
// "MoveIntSequence", one stage {8, 2, 1, yes} when the model has integer
// decisions: two integer flips to bound around an integer simple flip, then
// the boolean flips as above.
std::unique_ptr<Sequence> buildIntSequence(Heuristic& heuristic, BasicMoveStructure& structure,
                                           TargetingManager& targeting);
// "MoveIntervalSequence", one stage {8, 2, 1, yes} when the model has
// interval decisions: two start-end interval flips, the flip to the
// minimum and the flip to the maximum.
std::unique_ptr<Sequence> buildIntervalSequence(Heuristic& heuristic, IntervalMoveStructure& structure);

// The list improvement moves: the intra- and inter-list one-point moves,
// the four 2-opt forms and the list ejection chain, each family under its
// switch and its applicability test; nothing without a list structure.
std::vector<std::unique_ptr<Move>> listImprovementMoves(const BParameters& parameters, MoveStructures& structures,
                                                        std::uint32_t rate);
// The four "MoveListReplClose_B" replacements the list structure accepts.
std::vector<std::unique_ptr<Move>> replaceMoves(const BParameters& parameters, MoveStructures& structures,
                                                std::uint32_t rate);
// The target relocation and cycles and the capacity inter-set moves,
// under "moveSetRelocateSwapEnabled".
std::vector<std::unique_ptr<Move>> locationMoves(const BParameters& parameters, CollectionPackingStructure& packing);
// Whether some list improvement family is enabled and applicable.
bool anyListImprovementMove(const BParameters& parameters, MoveStructures& structures);

// Named after the setting ("MoveListDrNrPacking" from the factory): one
// destroy-and-repair attempt of the setting (copies 10) in a stage {1, 1,
// 1, no}, then the list improvement moves in a stage {repairMoves, 0, 0,
// no}.
std::unique_ptr<Sequence> buildDestroyRepairSequence(Heuristic& heuristic, const DestroyRepairDescriptor& setting,
                                                     const BParameters& parameters, MoveStructures& structures,
                                                     std::uint32_t repairMoves);
// "Des&RepKLSeq22" (copies 10): the nine capacity KL exchanges of counts 0
// to 2 in one stage {1, 1, 1, no}, then the location moves in a stage
// {repairMoves, 0, 0, no}.
std::unique_ptr<Sequence> buildLocationSequence(Heuristic& heuristic, CollectionPackingStructure& packing,
                                                const BParameters& parameters, MoveStructures& structures,
                                                std::uint32_t repairMoves);
// "LargeReplace", adaptive with factor 50: a scaled removal, then the list
// improvement and replace moves.
std::unique_ptr<Sequence> buildLargeReplaceSequence(Heuristic& heuristic, const BParameters& parameters,
                                                    MoveStructures& structures, std::uint32_t repairMoves);
// "LargeAddSequenceCombined": a clustered replacement, `addMoves` close
// replacements, then `repairMoves` improvement and replace moves.
std::unique_ptr<Sequence> buildLargeAddSequence(Heuristic& heuristic, const BParameters& parameters,
                                                MoveStructures& structures, std::uint32_t addMoves,
                                                std::uint32_t repairMoves);
// "MoveInterListOnePoint": one inter-list relocation, then the list
// improvement moves.
std::unique_ptr<Sequence> buildOnePointSequence(Heuristic& heuristic, const BParameters& parameters,
                                                MoveStructures& structures, std::uint32_t repairMoves);
// "MoveListIntervalSwap": one interval swap, then the list improvement
// moves.
std::unique_ptr<Sequence> buildIntervalSwapSequence(Heuristic& heuristic, const BParameters& parameters,
                                                    MoveStructures& structures, std::uint32_t repairMoves);
// "DarpSequence": stages {5, 5, 5, no} and {2, 0, 0, no}, each with its
// own dial-a-ride moves.
std::unique_ptr<Sequence> buildDarpSequence(Heuristic& heuristic, MoveStructures& structures);

}  // namespace sequences
}  // namespace vorlan
