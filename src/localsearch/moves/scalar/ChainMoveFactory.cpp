// The factory's ejection-chain family: per value type of sums, the path,
// cycle, fork and branch chains of every length the weight lists name.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/ChainMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

using ChainWeightList = std::vector<std::int32_t>;

// Counts the sums of value type T that a chain can run through. bool and long long have their own
// sets, and what is left, here double, falls to the float sums.
template <class T>
std::uint64_t chainRootSumCount(const BasicMoveFixedFields& f) {
  if constexpr (std::is_same_v<T, bool>) return f.sumsOfBools().count();
  else if constexpr (std::is_same_v<T, long long>) return f.intSums().count();
  else return f.floatSums().count();
}

// Same split by type, but counting only the sums that are not fixed; addChainMoves uses the result
// just as a yes or no for the path moves.
template <class T>
std::uint64_t chainFreeRootSumCount(const BasicMoveFixedFields& f) {
  if constexpr (std::is_same_v<T, bool>) return f.notFixedBoolSums().count();
  else if constexpr (std::is_same_v<T, long long>) return f.freeIntSums().count();
  else return f.freeFloatSums().count();
}

}  // namespace

// Reads the lists and switches once, then walks k upwards and adds for each k the path, the cycle,
// and the fork and branch shapes with m = 2 and m = 3. The pool receives the moves in that order.
template <class T>
void MoveFactory::addChainMoves(Pool& target) const {
  if (!parameters.get(param::chainMovesEnabled)) return;
  const std::uint32_t rate = targetingRate();
  // Each list is indexed by k itself, so entries 0 and 1 are never read: a list of 4 entries can
  // yield moves for k = 2 and k = 3. The entry is handed to the move as its copy count.
  const ChainWeightList path = parameters.get(param::movePathWeights);
  const ChainWeightList cycle = parameters.get(param::moveCycleWeights);
  const ChainWeightList forkCycle2 = parameters.get(param::move2ForkCycleWeights);
  const ChainWeightList forkCycle3 = parameters.get(param::move3ForkCycleWeights);
  const ChainWeightList forkPath2 = parameters.get(param::move2ForkPathWeights);
  const ChainWeightList forkPath3 = parameters.get(param::move3ForkPathWeights);
  const ChainWeightList branchCycle2 = parameters.get(param::move2BranchCycleWeights);
  const ChainWeightList branchCycle3 = parameters.get(param::move3BranchCycleWeights);
  const ChainWeightList branchPath2 = parameters.get(param::move2BranchPathWeights);
  const ChainWeightList branchPath3 = parameters.get(param::move3BranchPathWeights);
  const std::int32_t neighborhoodSize = parameters.get(param::neighborhoodSize);

  BasicMoveStructure& structure = structures.basicMoveStructure;
  TargetingManager& targeting = structures.targeting;
  const BasicMoveFixedFields& fields = structure.fixedFields();
  const std::uint64_t roots = chainRootSumCount<T>(fields);
  const bool hasFreeRoot = chainFreeRootSumCount<T>(fields) > 0;

  // Past the longest list no variant exists, whatever the size says.
  std::size_t longest = 0;
  for (const ChainWeightList* list : {&path, &cycle, &forkCycle2, &forkCycle3, &forkPath2, &forkPath3, &branchCycle2,
                                 &branchCycle3, &branchPath2, &branchPath3}) {
    longest = std::max(longest, list->size());
  }
  // Sizes of zero or less are caught before the cast, which would turn -1 into a huge bound. The
  // bound is exclusive: size 10 with a longest list of 4 gives end = 4, so k takes 2 and 3, while
  // size 3 gives k = 2 only.
  const std::uint64_t end =
      neighborhoodSize <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(neighborhoodSize), longest);
  const bool pathOn = parameters.get(param::movePathEnabled);
  const bool cycleOn = parameters.get(param::moveCycleEnabled);
  const bool forkPathOn = parameters.get(param::moveForkPathEnabled);
  const bool forkCycleOn = parameters.get(param::moveForkCycleEnabled);
  const bool branchPathOn = parameters.get(param::moveBranchPathEnabled);
  const bool branchCycleOn = parameters.get(param::moveBranchCycleEnabled);

  for (std::uint64_t kk = 2; kk < end; ++kk) {
    const auto k = static_cast<std::uint32_t>(kk);
    const auto has = [kk](const ChainWeightList& list) { return kk < list.size(); };
    // Besides k sums, a path needs one that is not fixed; the cycle below has no such condition.
    if (pathOn && has(path) && roots >= k && hasFreeRoot) {
      target.add(std::make_unique<MoveChainPath<T>>(k, path[k], rate, structure, targeting));
    }
    if (cycleOn && has(cycle) && roots >= k) {
      target.add(std::make_unique<MoveChainCycle<T>>(k, cycle[k], rate, structure, targeting));
    }
    // One move of the fork or branch shape M per m of 2 and 3 whose list
    // reaches k and whose shape applies.
    const auto addForkOrBranch = [&](auto shape, bool on, const ChainWeightList& list2, const ChainWeightList& list3,
                                     bool (*applicable)(std::uint32_t, std::uint32_t, const BasicMoveFixedFields&)) {
      using M = typename decltype(shape)::type;
      for (std::uint32_t m = 2; m <= 3; ++m) {
        const ChainWeightList& list = m == 2 ? list2 : list3;
        // has(list) must come before list[k] is read, since the lists may differ in length. The
        // applicability tests ask for k + m sums, so k = 3 with m = 2 needs 5.
        if (on && has(list) && applicable(k, m, fields)) {
          target.add(std::make_unique<M>(k, m, list[k], rate, structure, targeting));
        }
      }
    };
    // type_identity carries the move class as a mere type, so the lambda learns which shape to
    // build without an object of it.
    addForkOrBranch(std::type_identity<MoveChainForkPath<T>>{}, forkPathOn, forkPath2, forkPath3,
                    &isForkOrBranchPathApplicable<T>);
    addForkOrBranch(std::type_identity<MoveChainForkCycle<T>>{}, forkCycleOn, forkCycle2, forkCycle3,
                    &isForkCycleApplicable<T>);
    addForkOrBranch(std::type_identity<MoveChainBranchPath<T>>{}, branchPathOn, branchPath2, branchPath3,
                    &isForkOrBranchPathApplicable<T>);
    addForkOrBranch(std::type_identity<MoveChainBranchCycle<T>>{}, branchCycleOn, branchCycle2, branchCycle3,
                    &isBranchCycleApplicable<T>);
  }
}

// The template body lives in this source file, so callers elsewhere can link only against the
// value types instantiated here.
template void MoveFactory::addChainMoves<bool>(Pool&) const;
template void MoveFactory::addChainMoves<long long>(Pool&) const;
template void MoveFactory::addChainMoves<double>(Pool&) const;

}  // namespace vorlan
