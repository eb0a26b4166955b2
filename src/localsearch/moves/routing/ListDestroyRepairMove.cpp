// One attempt: a feasible current solution, the destroyer's target, the
// target's distance and neighbour lists, a count drawn up to the
// destroyer's and the move's bounds, the removal, then the repair.
#include "localsearch/moves/routing/ListDestroyRepairMove.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace list_destroy_repair {

// A negative setting becomes 0. A plain cast would turn -1 into 4294967295, which as a limit would
// mean almost no limit at all.
std::uint32_t unsignedSetting(std::int32_t value) { return value < 0 ? 0u : static_cast<std::uint32_t>(value); }

// Whether the tentative state differs from the committed one: a modified
// list compares its length and the positions its overlay holds (two
// undefined elements are equal); any other modified decision counts as a
// change.
bool tentativeStateDiffers(const Dag& dag) {
  // Only modified decisions are visited, and only the changed positions of a list, so the cost
  // follows the size of the change and not that of the solution. With no modified decision the
  // answer is false.
  const KernelDag& kernel = dag.kernel();
  for (const NodeIndex node : dag.commitEngine().modifiedDecisions()) {
    if (!kernel.isList(node)) return true;
    const auto& list = static_cast<const NodeListVar&>(dag.handler(node));
    if (list.tentativeLength() != list.committedLength()) return true;
    for (const ListChangeEntry& change : list.changes()) {
      const double t = list.tentativeElementAt(change.position);
      const double c = list.committedElementAt(change.position);
      // Undefined elements are NaN, which differs from itself. When both are NaN the second test
      // fails and they count as equal; NaN against 4 passes both tests and counts as a change.
      if (t != c && !(t != t && c != c)) return true;
    }
  }
  return false;
}

}  // namespace list_destroy_repair

// ---------------------------------------------------------------------------
// RoutingDestroyRepairStructure

RoutingDestroyRepairStructure::RoutingDestroyRepairStructure(ListMoveStructure& structure,
                                                             const BlinkSettings& blinks)
    : structure_(&structure) {
  // The slots of both arrays are addressed by number in the rows of addDestroyRepairMoves.
  // Reordering them here without changing those rows would give the moves other operators under
  // the same names.
  repairers_[0] = std::make_unique<PackingRepairer>(structure);
  repairers_[1] = std::make_unique<GreedyInsertWithBlinksRepairer>(structure, blinks);
  destroyers_[0] = std::make_unique<IntervalDestroyer>(structure);
  destroyers_[1] = std::make_unique<SingleRouteDestroyer>(structure);
  destroyers_[2] = std::make_unique<NearRoutesDestroyer>(structure);
  destroyers_[3] = std::make_unique<RandomNeighborsDestroyer>(structure);
  destroyers_[4] = std::make_unique<WorstDestroyer>(structure);
  destroyers_[5] = std::make_unique<RandomDestroyer>(structure);
  destroyers_[6] = std::make_unique<NearIntervalsDestroyer>(structure);
  destroyers_[7] = std::make_unique<LongArcsDestroyer>(structure);
}

RoutingDestroyRepairStructure::~RoutingDestroyRepairStructure() = default;

// All five limits and rates pass through unsignedSetting, so a negative parameter acts as 0.
BlinkSettings RoutingDestroyRepairStructure::blinkSettings(const BParameters& parameters) {
  BlinkSettings s;
  s.routeSizeLimit = list_destroy_repair::unsignedSetting(parameters.get(param::drRouteSizeLimit));
  s.costLimit = list_destroy_repair::unsignedSetting(parameters.get(param::drCostLimit));
  s.latenessLimit = list_destroy_repair::unsignedSetting(parameters.get(param::drLatenessLimit));
  s.costComputationRate = list_destroy_repair::unsignedSetting(parameters.get(param::drCostComputationRate));
  s.dimensionComputationRate = list_destroy_repair::unsignedSetting(parameters.get(param::drDimensionComputationRate));
  return s;
}

// ---------------------------------------------------------------------------
// MoveListDestroyRepair

MoveListDestroyRepair::MoveListDestroyRepair(const DestroyRepairDescriptor& descriptor, ListMoveStructure& structure,
                                             int weight, std::int32_t targeting)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      repairer_(descriptor.repairer),
      destroyer_(descriptor.destroyer),
      targeting_(targeting),
      maxDestroySize_(descriptor.maxDestroySize),
      ratio_(descriptor.ratio) {
  // Takes the name from the descriptor; the move keeps only pointers to the destroyer and
  // repairer, so their owner must outlive it.
  name_ = descriptor.name;
}

bool MoveListDestroyRepair::isApplicable(const Dag& dag, const RoutingStructure& routing) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t level = dag.optimizedPriority();
  if (kernel.category(KernelCategory::ListDecisions).countAt(level) == 0) return false;
  // Either a partition or a list counted in allLists at this level is enough; the move is ruled
  // out when both are missing.
  if (kernel.category(KernelCategory::Partitions).countAt(level) == 0 &&
      routing.collections().allLists.countAt(level) == 0) {
    return false;
  }
  // apply needs a distance for its target list, so a model without one could never produce a
  // candidate.
  return !routing.distances().distances().empty();
}

std::uint32_t MoveListDestroyRepair::removalCount(double u, std::uint32_t limit) {
  const float product = static_cast<float>(u) * static_cast<float>(limit);
  const float k = std::ceil(product);
  if (!(k > 0.0f)) return 0;
  // The value is capped before the cast because converting a float beyond the unsigned range is
  // undefined. A limit of 4294967295 becomes 4294967296 as a float, so u = 1 would exceed the
  // range. The outer minimum also absorbs float rounding above the limit.
  return std::min(limit, static_cast<std::uint32_t>(std::min<double>(k, 4294967295.0)));
}

bool MoveListDestroyRepair::apply(HeuristicPulsar* pulsar) {
  // Cleared first so that an early refusal does not leave the count or the pointers of the
  // previous attempt behind.
  lastCount_ = 0;
  distance_ = nullptr;
  candidateLists_ = nullptr;
  if (!dag().isFeasible()) return false;
  if (!destroyer_->selectTarget(targeting_)) return false;
  CollectionCandidatePicker& picker = structure_->context().picker();
  // The destroyer passes its choice through the shared picker: the first picked node is the target
  // whose distance is looked up next.
  if (picker.picked.empty()) return false;
  const NodeIndex target = picker.picked.front();
  RandomGenerator& rng = structure_->context().random();
  distance_ = structure_->routing().distances().pickElementForList(rng, target);
  if (distance_ == nullptr) return false;
  candidateLists_ = distance_->candidateLists();
  if (candidateLists_ == nullptr) return false;
  // The smaller bound wins, so a move's own size setting can tighten the destroyer's limit but not
  // raise it.
  const std::uint32_t limit = std::min(destroyer_->maxRemovals(), maxDestroySize_);
  const double u = rng.uniform(0.0, 1.0);
  const std::uint32_t k = removalCount(u, limit);
  lastCount_ = k;
  if (!destroyer_->destroy(pulsar, *distance_, *candidateLists_, removal_, k)) return false;
  // With nothing recorded as removed there is nothing to reinsert, so the repair is skipped.
  if (removal_.recordValues.empty()) return false;
  // Must come after the removal and before repair on every attempt: several moves share one
  // repairer, which could otherwise still hold another move's distance, lists and removal record.
  repairer_->setAttempt(destroyer_->familyNode(), distance_, candidateLists_, pulsar, &removal_);
  // The removal has already changed the lists at this point, and this method does not write them
  // back itself when it refuses.
  if (!repairer_->repair(*distance_, *candidateLists_)) return false;
  // A repair that put every removed value back where it was leaves the
  // solution as it was: no candidate for the driver to judge.
  return list_destroy_repair::tentativeStateDiffers(dag());
}

// ---------------------------------------------------------------------------
// The factory rows

void addDestroyRepairMoves(Pool& target, const BParameters& parameters, RoutingDestroyRepairStructure& structure,
                           std::int32_t targeting) {
  // Adds up to eight moves, one for each row whose repairer is enabled and whose two operators
  // apply to the model. They share one weight, ratio and targeting value and differ in operators
  // and removal bound.
  if (!parameters.get(param::moveListDestroyRepairEnabled)) return;
  ListMoveStructure& lists = structure.structure();
  if (!MoveListDestroyRepair::isApplicable(lists.dag(), lists.routing())) return;
  const int weight = parameters.get(param::moveListDestroyRepairWeight);
  const std::uint32_t sd = list_destroy_repair::unsignedSetting(parameters.get(param::drMaxDestroySize));
  const std::uint32_t ss = list_destroy_repair::unsignedSetting(parameters.get(param::drMaxDestroySizeSingleRoute));
  const std::uint32_t sp = list_destroy_repair::unsignedSetting(parameters.get(param::drMaxDestroySizePacking));
  const double ratio = parameters.get(param::moveListDestroyRepairRatio);
  const bool packing = parameters.get(param::packingRepairerEnabled);
  const bool blinks = parameters.get(param::blinksRepairerEnabled);
  // The destroyer and repairer fields are indices into the arrays filled by the
  // RoutingDestroyRepairStructure constructor.
  struct Row {
    const char* name;
    std::uint32_t destroyer;
    std::uint32_t repairer;
    std::uint32_t size;
    bool enabled;
  };
  // The first row, for instance, joins destroyer 2 (near routes) with repairer 0 (packing) under
  // the packing size bound. The other seven use repairer 1 (greedy insertion with blinks), so that
  // one switch turns them all on or off.
  const Row rows[] = {
      {"MoveListDR_NR_Packing", 2, 0, sp, packing},    {"MoveListDR_SR_Blinks", 1, 1, ss, blinks},
      {"MoveListDR_Interval_Blinks", 0, 1, sd, blinks}, {"MoveListDR_RN_Blinks", 3, 1, sd, blinks},
      {"MoveListDR_Worst_Blinks", 4, 1, sd, blinks},    {"MoveListDR_Random_Blinks", 5, 1, sd, blinks},
      {"MoveListDR_NI_Blinks", 6, 1, sd, blinks},       {"MoveListDR_LA_Blinks", 7, 1, sd, blinks},
  };
  std::vector<DestroyRepairDescriptor> descriptors;
  for (const Row& row : rows) {
    if (!row.enabled) continue;
    descriptors.push_back(DestroyRepairDescriptor{row.name, &structure.destroyer(row.destroyer),
                                                  &structure.repairer(row.repairer), row.size, ratio});
  }
  for (const DestroyRepairDescriptor& d : descriptors) {
    // Applicability is asked of both operators for each row, so one unsuitable destroyer drops its
    // own move and leaves the others.
    if (!d.destroyer->isApplicable() || !d.repairer->isApplicable()) continue;
    target.add(std::make_unique<MoveListDestroyRepair>(d, lists, weight, targeting));
  }
}

}  // namespace vorlan
