// The large-neighbourhood move of routing list models: one attempt removes
// a random number of values from one or more lists with a routing
// destroyer and puts them back with a routing repairer. Each move is bound
// to one destroyer and one repairer of the task's destroy-and-repair
// structure, which owns the eight destroyers and the two repairers and is
// shared by every destroy-and-repair move of the task.
//
// The move only makes tentative changes; evaluation, acceptance and
// rollback belong to the search driver as for every move. It works only
// from feasible solutions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/moves/Move.h"
#include "localsearch/moves/routing/RoutingDestroyers.h"
#include "localsearch/moves/routing/RoutingRepairers.h"

namespace vorlan {

class BParameters;
class CandidateLists;
class Dag;
class DistanceFixedFields;
class ListMoveStructure;
class Pool;
class RoutingStructure;

// The destroyers and repairers of one task, by their indices: destroyers
// 0 interval, 1 single route, 2 near routes, 3 random neighbours, 4 worst,
// 5 random, 6 near intervals, 7 long arcs; repairers 0 packing, 1 greedy
// insertion with blinks.
class RoutingDestroyRepairStructure {
public:
  static constexpr std::uint32_t kNbDestroyers = 8;
  static constexpr std::uint32_t kNbRepairers = 2;

  RoutingDestroyRepairStructure(ListMoveStructure& structure, const BlinkSettings& blinks);
  RoutingDestroyRepairStructure(const RoutingDestroyRepairStructure&) = delete;
  RoutingDestroyRepairStructure& operator=(const RoutingDestroyRepairStructure&) = delete;
  ~RoutingDestroyRepairStructure();

  ListMoveStructure& structure() const noexcept { return *structure_; }
  RoutingDestroyer& destroyer(std::uint32_t index) const { return *destroyers_.at(index); }
  RoutingRepairer& repairer(std::uint32_t index) const { return *repairers_.at(index); }

  // The five settings of the greedy repairer from their parameters.
  static BlinkSettings blinkSettings(const BParameters& parameters);

private:
  ListMoveStructure* structure_;
  std::array<std::unique_ptr<RoutingDestroyer>, kNbDestroyers> destroyers_;
  std::array<std::unique_ptr<RoutingRepairer>, kNbRepairers> repairers_;
};

struct DestroyRepairDescriptor {
  std::string name;
  RoutingDestroyer* destroyer = nullptr;
  RoutingRepairer* repairer = nullptr;
  std::uint32_t maxDestroySize = 0;
  double ratio = 0.031;
};

class MoveListDestroyRepair final : public Move {
public:
  MoveListDestroyRepair(const DestroyRepairDescriptor& descriptor, ListMoveStructure& structure, int weight,
                        std::int32_t targeting);

  // True when a removal took place, the repair succeeded and the lists
  // differ from the committed ones; a repair that put every value back
  // where it was is no move.
  bool apply(HeuristicPulsar* pulsar) override;
  double ratio() const override { return ratio_; }

  // Lists at the optimized level, a partition there or some list in the
  // collection structure's list category, and some registered distance.
  static bool isApplicable(const Dag& dag, const RoutingStructure& routing);

  RoutingDestroyer& destroyer() const noexcept { return *destroyer_; }
  RoutingRepairer& repairer() const noexcept { return *repairer_; }
  std::uint32_t maxDestroySize() const noexcept { return maxDestroySize_; }
  std::int32_t targeting() const noexcept { return targeting_; }
  const RemovalSet& removal() const noexcept { return removal_; }
  // The count drawn in the last attempt that reached the destroyer.
  std::uint32_t lastCount() const noexcept { return lastCount_; }

  // k = ceil(u limit) in single precision, u uniform in [0, 1].
  static std::uint32_t removalCount(double u, std::uint32_t limit);

private:
  ListMoveStructure* structure_;
  RemovalSet removal_;
  RoutingRepairer* repairer_;
  RoutingDestroyer* destroyer_;
  std::int32_t targeting_;
  std::uint32_t maxDestroySize_;
  double ratio_;
  const DistanceFixedFields* distance_ = nullptr;
  const CandidateLists* candidateLists_ = nullptr;
  std::uint32_t lastCount_ = 0;
};

// The destroy-and-repair moves of a task, in their order, each only when
// its destroyer and its repairer apply: "MoveListDR_NR_Packing" under
// "packingRepairerEnabled", then the seven blink moves under
// "blinksRepairerEnabled". Nothing unless "moveListDestroyRepairEnabled"
// and the move applies to the model.
void addDestroyRepairMoves(Pool& target, const BParameters& parameters, RoutingDestroyRepairStructure& structure,
                           std::int32_t targeting);

}  // namespace vorlan
