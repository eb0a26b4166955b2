/*
 * Improves bin packing on set decisions, using the first set utility found, which must have more
 * than one collection. One move swaps a few items between two bins so that the fuller one gets no
 * lighter; the other gathers a small group of bins and shifts items among them in the hope of
 * emptying one. The chain works on its own copies of loads and contents, which transfer updates
 * together with each Dag edit, so later steps see the effect of earlier ones. Nothing is committed
 * here, and a chain that returns false can leave edits behind for the caller to undo.
 */
#include "localsearch/moves/packing/SetPackingMoves.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The arithmetic of one weight type.
template <class T>
struct PackingArithmetic;

// Integer sums and differences go through the kernel helpers, so large weights saturate instead of
// wrapping around.
template <>
struct PackingArithmetic<long long> {
  static long long add(long long a, long long b) noexcept { return addIntValues(a, b); }
  static long long sub(long long a, long long b) noexcept { return subIntValues(a, b); }
  // value <= bound; an undefined operand fits.
  static bool fitsWithin(long long value, long long bound) noexcept {
    // An undefined bound is the smallest 64-bit value, so without this test it would refuse every
    // other value.
    if (value == kIntUndefined || bound == kIntUndefined) return true;
    return value <= bound;
  }
};

// The tolerance lets a bin that is full up to rounding error still count as fitting; strict
// comparisons elsewhere in the chain do not use it.
template <>
struct PackingArithmetic<double> {
  static constexpr double kTolerance = 1e-6;
  static double add(double a, double b) noexcept { return a + b; }
  static double sub(double a, double b) noexcept { return a - b; }
  static bool fitsWithin(double value, double bound) noexcept {
    return value <= bound || approxEqual(value, bound, kTolerance);
  }
};

// The first set utility of family groups 0 to 5, null when none.
AbstractCollectionPackingUtils* firstSetUtility(const CollectionPackingStructure& packing) {
  for (AbstractCollectionPackingUtils* utils : packing.levelZeroSetRange()) {
    if (utils != nullptr) return utils;
  }
  return nullptr;
}

// An empty list weighs zero, and a value listed twice is counted twice.
template <class T>
T weightOf(const CollectionPackingUtils<T>& utils, std::span<const std::uint32_t> values) {
  T total = 0;
  for (const std::uint32_t v : values) total = PackingArithmetic<T>::add(total, utils.weight(v));
  return total;
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveSetPacking

MoveSetPacking::MoveSetPacking(std::string name, int weight, std::int32_t giveCount, std::int32_t takeCount,
                               CollectionPackingStructure& packing, CollectionPackingTargeter& targeter)
    : Move(weight, &packing.dag(), &packing.random(), true),
      giveCount_(giveCount),
      takeCount_(takeCount),
      packing_(&packing),
      targeter_(&targeter),
      giveDraw_(static_cast<std::size_t>(std::max(giveCount, 0))),
      takeDraw_(static_cast<std::size_t>(std::max(takeCount, 0))) {
  name_ = std::move(name);
}

// Draws a first bin with items in it, then a partner, preferring one related to the first when the
// picker asks for it. Both are indices in the utility, not node indices.
bool MoveSetPacking::apply(HeuristicPulsar* /*pulsar*/) {
  AbstractCollectionPackingUtils* utils = firstSetUtility(*packing_);
  if (utils == nullptr || utils->nbCollections() <= 1) return false;
  PackingTargetList& list = packing_->targets();
  std::vector<PackingTarget>& targets = list.targets();
  targets.clear();
  if (utils->emptyCount() >= utils->nbCollections()) return false;
  if (!list.addNonEmpty(*utils)) return false;
  const std::uint32_t first = targets.back().index;

  // The size is kept so that a targeter that reports success without appending a target is not
  // believed; back() would then still be the first bin.
  const std::size_t before = targets.size();
  const std::int32_t family = utils->rangeNode();
  CollectionCandidatePicker& picker = packing_->moveStructure().picker();
  bool added = false;
  if (family >= 0 && picker.useNearPick(static_cast<NodeIndex>(family))) {
    added = targeter_->addRelatedTarget(*utils, first) && targets.size() > before;
  }
  // Also reached when the related draw was tried and failed, so an unsuccessful near pick does not
  // end the move.
  if (!added) added = targeter_->addTarget(*utils) && targets.size() > before;
  if (!added) return false;
  const std::uint32_t second = targets.back().index;
  // A bin exchanging with itself changes nothing.
  if (second == first) return false;

  if (utils->isFloat() != 0) {
    return exchange(static_cast<CollectionPackingUtils<double>&>(*utils), first, second);
  }
  return exchange(static_cast<CollectionPackingUtils<long long>&>(*utils), first, second);
}

// Accepts an exchange only if the fuller bin gains between zero and its free room. The lighter bin
// then loses that same amount, which is why its own capacity is not tested. All tests come before
// the first edit, so a refusal changes nothing.
template <class T>
bool MoveSetPacking::exchange(CollectionPackingUtils<T>& utils, std::uint32_t first, std::uint32_t second) {
  using A = PackingArithmetic<T>;
  // The fuller bin F (the first target on a tie) gives, the other one L
  // takes back.
  const bool secondFuller = utils.load(second) > utils.load(first);
  const std::uint32_t fuller = secondFuller ? second : first;
  const std::uint32_t lighter = secondFuller ? first : second;
  if (utils.elementCount(fuller) < static_cast<std::uint32_t>(giveCount_)) return false;
  if (utils.elementCount(lighter) < static_cast<std::uint32_t>(takeCount_)) return false;

  CollectionVarMoveStructure& structure = packing_->moveStructure();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const NodeIndex f = utils.collectionAt(fuller);
  const NodeIndex l = utils.collectionAt(lighter);
  // The draw vectors got their sizes in the constructor, and the size is the number of items to
  // sample. An empty one skips the call, so a one-sided exchange is possible.
  if (!giveDraw_.empty() && !structure.sampleRemovableMembers(f, giveDraw_)) return false;
  if (!takeDraw_.empty() && !structure.sampleRemovableMembers(l, takeDraw_)) return false;
  given_.clear();
  taken_.clear();
  const bool groups = fields.nbGroups() > 0;
  // With groups the exchanged items are the expanded lists, so everything below uses given_ and
  // taken_ and not the draws.
  if (groups) {
    structure.expandPresentGroups(f, giveDraw_, given_);
    structure.expandPresentGroups(l, takeDraw_, taken_);
  } else {
    given_ = giveDraw_;
    taken_ = takeDraw_;
  }

  // d: the net gain of F.
  const T d = A::sub(weightOf(utils, taken_), weightOf(utils, given_));
  if (!A::fitsWithin(T{0}, d)) return false;
  // With load 80 and capacity 100, giving 10 and taking 25 makes d 15, which fits the room of 20.
  // Taking 35 would make it 25 and be refused.
  if (!A::fitsWithin(d, A::sub(utils.capacity(fuller), utils.load(fuller)))) return false;
  // Expansion can make the sides unequal, say two items out and three in. Both bins then change
  // size, so neither may have a fixed one.
  if (groups && given_.size() != taken_.size() && !(fields.sizeNotFixed(f) && fields.sizeNotFixed(l))) {
    return false;
  }
  // No item enters a bin that excludes it.
  if (!fields.noValueExcluded(given_, l) || !fields.noValueExcluded(taken_, f)) return false;

  Dag& context = dag();
  for (const std::uint32_t v : given_) {
    context.removeSetElement(f, v);
    context.addSetElement(l, v);
  }
  for (const std::uint32_t v : taken_) {
    context.removeSetElement(l, v);
    context.addSetElement(f, v);
  }
  if constexpr (std::is_same_v<T, double>) {
    lastGain_ = d;
  } else {
    lastGain_ = int64ToDouble(d);
  }
  // With both lists empty nothing was edited, and the move must not report a change.
  return !given_.empty() || !taken_.empty();
}

// ---------------------------------------------------------------------------
// MoveSetPackingChain

MoveSetPackingChain::MoveSetPackingChain(const std::string& baseName, int weight,
                                         CollectionPackingStructure& packing, std::int32_t maxSteps,
                                         std::int32_t groupSize, std::int32_t relocate, std::int32_t windowMode)
    : Move(weight, &packing.dag(), &packing.random(), true),
      packing_(&packing),
      maxSteps_(maxSteps),
      groupSize_(groupSize),
      relocate_(relocate),
      windowMode_(windowMode) {
  // Group size 4, base name "X", relocate 0 and windowMode 1 give "4-X-ej-pp".
  name_ = std::to_string(groupSize) + "-" + baseName + "-" + (relocate != 0 ? "hr" : "ej") +
          (windowMode == 1 ? "-pp" : "");
}

// The tests on the model's structure come first and the scan of all nodes last. `force` replaces
// only that scan: the other conditions hold for a forced move too.
bool MoveSetPackingChain::isApplicable(const CollectionPackingStructure& packing, bool force,
                                       std::int32_t windowMode) {
  const CollectionVarFixedFields& fields = packing.fixedFields();
  const KernelDag& kernel = fields.kernel();
  if (windowMode != 0 && !packing.moveStructure().hasPrecedencePacking()) return false;
  // Ready: some set utility over several collections.
  if (packing.multiCollectionCount() == 0 || firstSetUtility(packing) == nullptr) return false;
  if (fields.linkedVariableSets.count() < 2) return false;
  if (kernel.category(KernelCategory::Partitions).count() + kernel.category(KernelCategory::Disjoints).count() == 0) {
    return false;
  }
  if (kernel.category(KernelCategory::SetDecisions).count() < 2) return false;
  if (!fields.hasWeightFunctions()) return false;
  return force || countsUsedCollections(kernel);
}

// Looks for a comparison that tells an empty collection from a used one, such as count > 0 or 1 >
// count. It may stand anywhere in the graph; of the objectives, only their presence is tested.
bool MoveSetPackingChain::countsUsedCollections(const KernelDag& kernel) {
  if (kernel.objectives.empty()) return false;
  const auto isConstant = [&](NodeIndex node, double value) {
    return kernel.kind[node] == kind::kConstant && kernel.extraAsDouble(node) == value;
  };
  const auto isCollectionCount = [&](NodeIndex node) {
    if (kernel.kind[node] != kind::kCount || kernel.nbChildren(node) != 1) return false;
    const NodeIndex c = kernel.child(node, 0);
    return kernel.isSet(c) || kernel.isList(c);
  };
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (!isCollectionCount(node)) continue;
    for (const NodeIndex parent : kernel.parentsOf(node)) {
      if (kernel.nbChildren(parent) != 2) continue;
      const NodeIndex a = kernel.child(parent, 0);
      const NodeIndex b = kernel.child(parent, 1);
      // (count op k) when the count is the left operand, (k op count) when
      // it is the right one.
      double left = -1;
      double right = -1;
      // The constant depends on the side the count is on, as the operator is not symmetric: count
      // >= 1 and 0 >= count both separate empty from used, so kGeq has 1 on the left and 0 on the
      // right. Another operator goes on to the next parent.
      switch (kernel.kind[parent]) {
        case kind::kEq: left = 0; right = 0; break;
        case kind::kGt: left = 0; right = 1; break;
        case kind::kGeq: left = 1; right = 0; break;
        case kind::kLt: left = 1; right = 0; break;
        case kind::kLeq: left = 0; right = 1; break;
        default: continue;
      }
      if (a == node && isConstant(b, left)) return true;
      if (b == node && isConstant(a, right)) return true;
    }
  }
  return false;
}

bool MoveSetPackingChain::apply(HeuristicPulsar* /*pulsar*/) {
  AbstractCollectionPackingUtils* utils = firstSetUtility(*packing_);
  if (utils == nullptr || utils->nbCollections() <= 1) return false;
  if (utils->isFloat() != 0) return run(static_cast<CollectionPackingUtils<double>&>(*utils));
  return run(static_cast<CollectionPackingUtils<long long>&>(*utils));
}

// `member` is a position in members_, not an index in the utility. Only the vector for T is filled
// by appendMember, so T must be the weight type of the utility in use.
template <class T>
T MoveSetPackingChain::loadAt(std::uint32_t member) const {
  if constexpr (std::is_same_v<T, double>) {
    return loads_[member];
  } else {
    return intLoads_[member];
  }
}

// Uses the tracked load and so includes the transfers made so far. The result is negative while a
// bin is over its capacity.
template <class T>
T MoveSetPackingChain::roomAt(CollectionPackingUtils<T>& utils, std::uint32_t member) const {
  return PackingArithmetic<T>::sub(utils.capacity(members_[member]), loadAt<T>(member));
}

// Keeps the load vector aligned with members_ and updates the two least loaded positions as it
// goes. Loads 7, 5, 6 give least 0, then least 1 with second 0, then second 2. Equal loads leave
// the earlier member ahead. The ranking must have been reset to kNone before the first member.
template <class T>
void MoveSetPackingChain::appendMember(CollectionPackingUtils<T>& utils, std::uint32_t index) {
  members_.push_back(index);
  if constexpr (std::is_same_v<T, double>) {
    loads_.push_back(utils.load(index));
  } else {
    intLoads_.push_back(utils.load(index));
  }
  const auto p = static_cast<std::int32_t>(members_.size() - 1);
  const T load = loadAt<T>(static_cast<std::uint32_t>(p));
  if (leastLoaded_ == kNone) {
    leastLoaded_ = p;
  } else if (load < loadAt<T>(static_cast<std::uint32_t>(leastLoaded_))) {
    secondLeastLoaded_ = leastLoaded_;
    leastLoaded_ = p;
  } else if (secondLeastLoaded_ == kNone || load < loadAt<T>(static_cast<std::uint32_t>(secondLeastLoaded_))) {
    secondLeastLoaded_ = p;
  }
}

// Ranks from scratch because a transfer raises one load and lowers another, which the update in
// appendMember cannot follow. The tie rule is the same.
template <class T>
void MoveSetPackingChain::rankLeastLoaded() {
  leastLoaded_ = kNone;
  secondLeastLoaded_ = kNone;
  for (std::uint32_t p = 0; p < members_.size(); ++p) {
    const T load = loadAt<T>(p);
    const auto q = static_cast<std::int32_t>(p);
    if (leastLoaded_ == kNone) {
      leastLoaded_ = q;
    } else if (load < loadAt<T>(static_cast<std::uint32_t>(leastLoaded_))) {
      secondLeastLoaded_ = leastLoaded_;
      leastLoaded_ = q;
    } else if (secondLeastLoaded_ == kNone || load < loadAt<T>(static_cast<std::uint32_t>(secondLeastLoaded_))) {
      secondLeastLoaded_ = q;
    }
  }
}

// Needs three used bins: of five bins, two may be empty but not three. The chain starts from a
// used bin, and growGroup must succeed before either strategy runs, since both rely on its
// members, loads and item lists.
template <class T>
bool MoveSetPackingChain::run(CollectionPackingUtils<T>& utils) {
  PackingTargetList& list = packing_->targets();
  list.targets().clear();
  // At least three non-empty bins.
  if (utils.emptyCount() + 2 >= utils.nbCollections()) return false;
  if (!list.addNonEmpty(utils)) return false;
  if (!growGroup(utils, list.targets().back().index)) return false;
  return relocate_ == 0 ? ejectionChain(utils) : relocation(utils);
}

// The given bin becomes position 0. The others come either from a window around it in the family's
// order or from picks near it, and either way the group can end up smaller than groupSize_.
template <class T>
bool MoveSetPackingChain::growGroup(CollectionPackingUtils<T>& utils, std::uint32_t b) {
  members_.clear();
  loads_.clear();
  intLoads_.clear();
  leastLoaded_ = kNone;
  secondLeastLoaded_ = kNone;
  appendMember(utils, b);
  const NodeIndex bCollection = utils.collectionAt(b);
  const std::int32_t family = utils.rangeNode();
  CollectionVarMoveStructure& structure = packing_->moveStructure();

  if (windowMode_ == 1) {
    const std::vector<NodeIndex>* order =
        family >= 0 ? structure.familyOrder(static_cast<NodeIndex>(family)) : nullptr;
    if (order == nullptr) return false;
    const auto found = std::find(order->begin(), order->end(), bCollection);
    if (found == order->end()) return false;
    const auto p = static_cast<std::int64_t>(found - order->begin());
    // The window reaches h places to each side and is cut at the ends: size 5 gives h = 2, so a
    // bin at place 1 of ten gets places 0, 2 and 3. An even size of 4 also gives h = 2 and can
    // yield five members.
    const std::int64_t h = groupSize_ / 2;
    const std::int64_t last = std::min(static_cast<std::int64_t>(order->size()) - 1, p + h);
    for (std::int64_t q = std::max<std::int64_t>(0, p - h); q <= last; ++q) {
      if (q == p) continue;
      const NodeIndex c = (*order)[static_cast<std::size_t>(q)];
      if (utils.contains(c)) appendMember(utils, utils.indexOfCollection(c));
    }
  } else {
    CollectionCandidatePicker& picker = structure.picker();
    picker.reset();
    excludedFromPicks_.assign(1, bCollection);
    for (std::int32_t i = 1; i < groupSize_; ++i) {
      if (!picker.pickInFamilyPreferNear(family, bCollection, excludedFromPicks_, 1)) break;
      const NodeIndex c = picker.picked.back();
      // A pick outside the utility still uses up one round, so the group is then one member short.
      if (!utils.contains(c)) continue;
      appendMember(utils, utils.indexOfCollection(c));
      excludedFromPicks_.push_back(c);
    }
  }
  // From two members on, both least loaded positions are set, and the strategies use them as
  // indices without checking.
  if (members_.size() < 2) return false;
  // Copies the contents of each bin, so that the searches can run over plain vectors while
  // transfer keeps them in step with the Dag.
  memberItems_.resize(members_.size());
  for (std::size_t p = 0; p < members_.size(); ++p) {
    memberItems_[p].clear();
    forEachCollectionMember(dag(), utils.collectionAt(members_[p]),
                            [&](std::uint32_t v) { memberItems_[p].push_back(v); });
  }
  return true;
}

// With groups, the weight is that of all members that move along with the item, so `item` has to
// be in the bin of `member` at the time of the call. The scratch vector is overwritten each time.
template <class T>
T MoveSetPackingChain::itemWeight(CollectionPackingUtils<T>& utils, std::uint32_t member, std::uint32_t item) {
  groupScratch_.clear();
  const NodeIndex c = utils.collectionAt(members_[member]);
  if (packing_->fixedFields().nbGroups() > 0) {
    packing_->moveStructure().appendGroupMembers(c, item, groupScratch_);
  } else {
    groupScratch_.push_back(item);
  }
  return weightOf(utils, groupScratch_);
}

bool MoveSetPackingChain::mayMove(const AbstractCollectionPackingUtils& utils, std::uint32_t from, std::uint32_t to,
                                  std::uint32_t item) const {
  const CollectionVarFixedFields& fields = packing_->fixedFields();
  const NodeIndex a = utils.collectionAt(members_[from]);
  const NodeIndex b = utils.collectionAt(members_[to]);
  const auto allowed = [&](std::uint32_t v) { return fields.valueAllowed(v, a) && fields.valueNotForced(v, b); };
  if (fields.nbGroups() == 0) return allowed(item);
  std::vector<std::uint32_t> group;
  // transfer moves these items together, so a single one that is not allowed blocks them all.
  packing_->moveStructure().appendGroupMembers(a, item, group);
  return std::all_of(group.begin(), group.end(), allowed);
}

// Changes the Dag, both loads and both item lists together; the searches depend on these agreeing.
// It edits memberItems_ of both positions, so no caller may go on iterating over either list
// afterwards.
template <class T>
void MoveSetPackingChain::transfer(CollectionPackingUtils<T>& utils, std::uint32_t from, std::uint32_t to,
                                   std::uint32_t item) {
  using A = PackingArithmetic<T>;
  moving_.clear();
  const NodeIndex a = utils.collectionAt(members_[from]);
  const NodeIndex b = utils.collectionAt(members_[to]);
  if (packing_->fixedFields().nbGroups() > 0) {
    packing_->moveStructure().appendGroupMembers(a, item, moving_);
  } else {
    moving_.push_back(item);
  }
  Dag& context = dag();
  std::vector<std::uint32_t>& source = memberItems_[from];
  for (const std::uint32_t v : moving_) {
    // An item that was not in the source bin is skipped altogether, so it changes no load.
    // Otherwise loads 30 and 20 become 22 and 28 for a weight of 8.
    if (!context.removeSetElement(a, v)) continue;
    context.addSetElement(b, v);
    const T w = utils.weight(v);
    if constexpr (std::is_same_v<T, double>) {
      loads_[from] = A::sub(loads_[from], w);
      loads_[to] = A::add(loads_[to], w);
    } else {
      intLoads_[from] = A::sub(intLoads_[from], w);
      intLoads_[to] = A::add(intLoads_[to], w);
    }
    const auto at = std::find(source.begin(), source.end(), v);
    if (at != source.end()) source.erase(at);
    memberItems_[to].push_back(v);
  }
}

// All or nothing: every item and the total load are tested before the first transfer, so a false
// result leaves both bins as they were. The loop at the end stops only when transfer has taken
// each item out of memberItems_, which requires that list to match the bin's contents.
template <class T>
bool MoveSetPackingChain::emptyInto(CollectionPackingUtils<T>& utils, std::uint32_t from, std::uint32_t to) {
  if (from == to) return false;
  const std::vector<std::uint32_t>& items = memberItems_[from];
  for (const std::uint32_t v : items) {
    if (!mayMove(utils, from, to, v)) return false;
  }
  if (!PackingArithmetic<T>::fitsWithin(loadAt<T>(from), roomAt(utils, to))) return false;
  while (!memberItems_[from].empty()) transfer(utils, from, to, memberItems_[from].back());
  return true;
}

// Pushes one item out of the least loaded bin. If another used bin can take it, the chain is
// complete; if not, it displaces a lighter item, which becomes the one to place in the next step.
template <class T>
bool MoveSetPackingChain::ejectionChain(CollectionPackingUtils<T>& utils) {
  using A = PackingArithmetic<T>;
  auto a = static_cast<std::uint32_t>(leastLoaded_);
  const std::int64_t picked = packing_->moveStructure().pickRemovableMember(utils.collectionAt(members_[a]));
  if (picked < 0) return false;
  auto x = static_cast<std::uint32_t>(picked);
  T wx = itemWeight(utils, a, x);
  // The other members must have room for x.
  T othersRoom = 0;
  // A quick necessary test: rooms of 3 and 4 in the other bins can never take a weight of 8,
  // whatever is displaced.
  for (std::uint32_t p = 0; p < members_.size(); ++p) {
    if (p != a) othersRoom = A::add(othersRoom, roomAt(utils, p));
  }
  if (!A::fitsWithin(wx, othersRoom)) return false;

  const auto size = static_cast<std::uint32_t>(members_.size());
  for (std::int32_t step = 0; step < maxSteps_; ++step) {
    // A bin in use with room for x.
    const std::uint32_t start = random().below(size);
    std::int64_t target = -1;
    for (std::uint32_t k = 0; k < size; ++k) {
      // Starts at a random member and wraps around, so that low positions are not favoured: with
      // four members and start 3 the order is 3, 0, 1, 2.
      const std::uint32_t e = (start + k) % size;
      // Empty bins are passed over, as using one would open a bin instead of saving one.
      if (e == a || !(loadAt<T>(e) > T{0})) continue;
      if (!A::fitsWithin(A::add(loadAt<T>(e), wx), utils.capacity(members_[e]))) continue;
      if (!mayMove(utils, a, e, x)) continue;
      target = e;
      break;
    }
    if (target >= 0) {
      transfer(utils, a, static_cast<std::uint32_t>(target), x);
      rankLeastLoaded<T>();
      const auto least = static_cast<std::uint32_t>(leastLoaded_);
      const auto second = static_cast<std::uint32_t>(secondLeastLoaded_);
      // The second direction is tried only if the first was refused, which left both bins
      // untouched. Success is not required, since x has already found its place.
      if (!emptyInto(utils, least, second)) emptyInto(utils, second, least);
      return true;
    }
    // An ejection: x replaces a lighter item y of another bin, y moving on.
    std::int64_t bestBin = -1;
    std::uint32_t bestItem = 0;
    T bestWeight = 0;
    for (std::uint32_t e = 0; e < size; ++e) {
      if (e == a || memberItems_[e].empty() || !mayMove(utils, a, e, x)) continue;
      for (const std::uint32_t y : memberItems_[e]) {
        // The displaced item is required to be movable into the bin that x leaves, although the
        // next step may place it elsewhere.
        if (!mayMove(utils, e, a, y)) continue;
        const T wy = itemWeight(utils, e, y);
        if (bestBin >= 0 && !(wy < bestWeight)) continue;
        bestBin = e;
        bestItem = y;
        bestWeight = wy;
      }
    }
    // The item on the move gets strictly lighter with each ejection, for example 9, 6, 4, so the
    // chain cannot go round in circles.
    if (bestBin < 0 || !(bestWeight < wx)) return false;
    const auto e = static_cast<std::uint32_t>(bestBin);
    // The room counts as if y had already left: with room 2 and y weighing 6, an x of 7 fits.
    if (!A::fitsWithin(wx, A::add(roomAt(utils, e), bestWeight))) return false;
    // y is still in bin e after this transfer, so e may be over its capacity until a later step
    // moves y out.
    transfer(utils, a, e, x);
    x = bestItem;
    wx = bestWeight;
    a = e;
  }
  // The steps ran out with the last displaced item not yet placed, so this is no valid end even
  // though items have moved.
  return false;
}

// Fills the free room of one bin with an item from another, which leaves a larger free room there,
// and goes on from that bin. It stops early when the bin just relieved and the least loaded other
// one could share a single bin.
template <class T>
bool MoveSetPackingChain::relocation(CollectionPackingUtils<T>& utils) {
  using A = PackingArithmetic<T>;
  auto a = static_cast<std::uint32_t>(leastLoaded_);
  const auto size = static_cast<std::uint32_t>(members_.size());
  bool relocated = false;
  for (std::int32_t step = 0; step < maxSteps_; ++step) {
    const T aRoom = roomAt(utils, a);
    std::int64_t bestBin = -1;
    std::uint32_t bestItem = 0;
    T bestRoom = 0;
    for (std::uint32_t e = 0; e < size; ++e) {
      if (e == a) continue;
      for (const std::uint32_t y : memberItems_[e]) {
        const T wy = itemWeight(utils, e, y);
        if (!A::fitsWithin(wy, aRoom) || !mayMove(utils, e, a, y)) continue;
        const T room = A::add(roomAt(utils, e), wy);
        // With a room of 10 here, taking an item of 8 from a bin with room 4 leaves 12 there and
        // qualifies; an item of 5 leaves 9 and does not. The strict test makes the room grow at
        // every step, and among several candidates the largest resulting room wins.
        if (!(room > aRoom) || (bestBin >= 0 && !(room > bestRoom))) continue;
        bestBin = e;
        bestItem = y;
        bestRoom = room;
      }
    }
    // Having nothing more to move is still a success if an earlier step relocated an item.
    if (bestBin < 0) return relocated;
    const auto e = static_cast<std::uint32_t>(bestBin);
    transfer(utils, e, a, bestItem);
    relocated = true;
    rankLeastLoaded<T>();
    // The least loaded member other than e: when e itself ranks first, the second takes its place.
    const auto o = static_cast<std::uint32_t>(static_cast<std::uint32_t>(leastLoaded_) == e ? secondLeastLoaded_
                                                                                          : leastLoaded_);
    // Tests whether e could also hold the contents of o. emptyInto repeats the check for its own
    // direction, as the two capacities may differ, and the move succeeds even if neither direction
    // is allowed.
    if (A::fitsWithin(loadAt<T>(o), roomAt(utils, e))) {
      if (!emptyInto(utils, e, o)) emptyInto(utils, o, e);
      return true;
    }
    // The bin that gave the item now has the larger room and is the one to fill next.
    a = e;
  }
  return true;
}

}  // namespace vorlan
