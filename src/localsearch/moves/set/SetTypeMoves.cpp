/*
 * Implements three moves that treat values by type signature, the key a value has under a list of
 * type records, and act on all eligible values with a chosen signature together. One exchanges
 * such groups between two linked sets, one removes them from a set, and one clears a signature out
 * of a set by spreading its values over other sets showing the same signature. Each first draws
 * sets, records and signatures and copies members into buffers, and edits only once its choices
 * are made. The super-group propagation comes last and gives the result, so a false from it
 * follows edits that the caller has to roll back.
 */
#include "localsearch/moves/set/SetTypeMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

namespace set_type_moves_detail {

// Takes a snapshot of the members, so callers can edit the collection while they walk the list.
void valuesOf(const Dag& dag, NodeIndex collection, std::vector<std::uint32_t>& out) {
  out.clear();
  forEachCollectionMember(dag, collection, [&](std::uint32_t v) { out.push_back(v); });
}

// The values whose signature under `records` is one of `keys`, in order.
void valuesWithKeys(std::span<const std::uint32_t> values, std::span<const TypeFixedFields* const> records,
                    std::span<const TypeSignature> keys, std::vector<std::uint32_t>& out) {
  // `out` is emptied before `values` is read, so the two must not share storage.
  out.clear();
  for (const std::uint32_t v : values) {
    if (signatureIn(typeSignature(records, v), keys)) out.push_back(v);
  }
}

// Moves each value from `from` to `to` when it may leave `from` and enter
// `to`; `onlyHeld` skips the values `from` no longer holds.
void transfer(CollectionVarMoveStructure& structure, NodeIndex from, NodeIndex to,
              std::span<const std::uint32_t> values, bool onlyHeld) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  for (const std::uint32_t v : values) {
    if (onlyHeld && !structure.holds(from, v)) continue;
    // The test on `from` tells whether the value may leave, the one on `to` whether it may enter.
    // A value failing either stays in `from`; it is never removed without a place to go.
    if (!fields.valueAllowed(v, from) || !fields.valueNotForced(v, to)) continue;
    structure.removeValue(from, v);
    // Linked sets can overlap. Moving 5 from {3, 5} to {5} only removes it from the first set,
    // which gives {3} and {5}.
    if (!structure.holds(to, v)) structure.addValue(to, v);
  }
}

// Finds the table by the address of its weight function; null means that no table of this weight
// type belongs to it.
template <class T>
const PackingWeights<T>* weightTableOf(const std::vector<std::unique_ptr<PackingWeights<T>>>& tables,
                                       const PackingWeightFunction* function) noexcept {
  for (const auto& t : tables) {
    if (t->function == function) return t.get();
  }
  return nullptr;
}

// Maps the special integer weights to their floating-point counterparts, so one comparison serves
// both weight types. The undefined weight becomes NaN, which the sort puts last instead of
// treating it as the smallest number.
double integerWeightAsDouble(long long w) noexcept {
  if (w == std::numeric_limits<long long>::min()) return std::numeric_limits<double>::quiet_NaN();
  if (w == std::numeric_limits<long long>::min() + 1) return -std::numeric_limits<double>::infinity();
  if (w == std::numeric_limits<long long>::max()) return std::numeric_limits<double>::infinity();
  return static_cast<double>(w);
}

// Stable, decreasing, undefined weights last.
template <class WeightOf>
void sortDecreasing(std::vector<std::uint32_t>& values, WeightOf weightOf) {
  // NaN needs its own tests: a plain `wa > wb` is false both ways for it, which would make it
  // equal to every weight and break the ordering std::stable_sort requires. Weights 2, NaN, 7 come
  // out as 7, 2, NaN, and two NaN weights keep their order.
  std::stable_sort(values.begin(), values.end(), [&](std::uint32_t a, std::uint32_t b) {
    const double wa = weightOf(a);
    const double wb = weightOf(b);
    if (std::isnan(wa)) return false;
    if (std::isnan(wb)) return true;
    return wa > wb;
  });
}

}  // namespace set_type_moves_detail

// ---------------------------------------------------------------------------
// MoveSetSwapType

MoveSetSwapType::MoveSetSwapType(std::string name, int weight, std::uint32_t targetingRate, std::uint32_t firstCount,
                                 std::uint32_t secondCount, CollectionVarMoveStructure& structure,
                                 TypeSelector& selector)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      firstCount_(firstCount),
      secondCount_(secondCount),
      structure_(&structure),
      selector_(&selector) {
  name_ = std::move(name);
}

bool MoveSetSwapType::isApplicable(const CollectionVarMoveStructure& structure) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  // The null test has to come before the read of the upper bound.
  return fields.linkedSets.count() > 0 && fields.types != nullptr && fields.types->maxUpperBound >= 2.0;
}

bool MoveSetSwapType::apply(HeuristicPulsar*) {
  namespace d = set_type_moves_detail;
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  // With firstCount_ at 0 nothing is asked of the first set, so it is drawn directly from the
  // slot, and the later refusals for missing types or signatures are waived for it.
  const bool pickedFirst = firstCount_ > 0 ? picker.hasCandidate() : picker.pickForSlot(picker.currentSetSlot());
  if (!pickedFirst) return false;
  const NodeIndex h = picker.picked.back();
  const std::size_t before = picker.picked.size();
  // The size comparison catches a draw that reports success without adding a set; picked.back()
  // would then still be h, and the set would be exchanged with itself.
  if (!picker.pickSetNeighborPreferNear(h, secondCount_) || picker.picked.size() == before) return false;
  const NodeIndex l = picker.picked.back();

  Dag& dag = structure.dag();
  d::valuesOf(dag, h, first_);
  d::valuesOf(dag, l, second_);
  // Each wanted signature needs at least one value, so a set with one value cannot supply two
  // signatures.
  if (first_.size() < firstCount_ || second_.size() < secondCount_) return false;
  // Records are selected for each set separately. Signatures chosen for h are therefore compared
  // only under the records of h, and those of l under the records of l.
  const TypeRecords typesOfFirst = selector_->selectTypesOf(h);
  if (typesOfFirst.empty() && firstCount_ > 0) return false;
  const TypeRecords typesOfSecond = selector_->selectTypesOf(l);
  if (typesOfSecond.empty()) return false;
  const std::vector<TypeSignature> keysOfFirst =
      chooseSignatures(structure.random(), firstCount_, typesOfFirst, first_);
  if (keysOfFirst.empty() && firstCount_ > 0) return false;
  const std::vector<TypeSignature> keysOfSecond =
      chooseSignatures(structure.random(), secondCount_, typesOfSecond, second_);
  if (keysOfSecond.empty()) return false;
  d::valuesWithKeys(first_, typesOfFirst, keysOfFirst, chosenFirst_);
  d::valuesWithKeys(second_, typesOfSecond, keysOfSecond, chosenSecond_);

  if (structure.exclusionsApply()) {
    const int mode = structure.exclusionFilterMode();
    // Each list is filtered against the set it is about to enter, not the one it leaves.
    structure.filterCompatible(l, chosenFirst_, mode);
    structure.filterCompatible(h, chosenSecond_, mode);
  }
  movingFirst_.clear();
  movingSecond_.clear();
  // Groups are expanded after the filter so that present group mates travel together. This can add
  // values the filter did not look at, and the back lists below deal with the exclusions they
  // cause.
  structure.expandPresentGroups(h, chosenFirst_, movingFirst_);
  structure.expandPresentGroups(l, chosenSecond_, movingSecond_);
  const bool exclusions = structure.fixedFields().hasExclusions();
  backFirst_.clear();
  backSecond_.clear();
  if (exclusions) {
    // Both back lists are collected before the first edit, while each set still has its old
    // members. Collected later, they could include values that have just arrived.
    structure.collectExcludedMembers(l, movingFirst_, backSecond_);
    structure.collectExcludedMembers(h, movingSecond_, backFirst_);
  }
  d::transfer(structure, h, l, movingFirst_, false);
  d::transfer(structure, l, h, movingSecond_, false);
  if (exclusions) {
    // A value can be in both a moving list and a back list, hence the test that it is still held.
    // If l gives up 4 and backSecond_ is {4, 9}, 4 has already left and only 9 moves here.
    d::transfer(structure, l, h, backSecond_, true);
    d::transfer(structure, h, l, backFirst_, true);
  }
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetRemoveType

MoveSetRemoveType::MoveSetRemoveType(std::string name, int weight, std::uint32_t targetingRate,
                                     std::uint32_t typeCount, CollectionVarMoveStructure& structure,
                                     TypeSelector& selector)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      typeCount_(typeCount),
      structure_(&structure),
      selector_(&selector) {
  name_ = std::move(name);
}

bool MoveSetRemoveType::isApplicable(const CollectionVarMoveStructure& structure) {
  return structure.fixedFields().canRemove();
}

bool MoveSetRemoveType::apply(HeuristicPulsar*) {
  namespace d = set_type_moves_detail;
  CollectionVarMoveStructure& structure = *structure_;
  set_move_picks::startSetPicks(structure, set_move_picks::kSetAnyLink, set_move_picks::kSetAnySize, targetingRate_);
  if (!structure.picker().hasCandidate()) return false;
  const NodeIndex c = structure.picker().picked.back();
  d::valuesOf(structure.dag(), c, values_);
  if (values_.size() < typeCount_) return false;
  const TypeRecords types = selector_->selectTypesOf(c);
  if (types.empty()) return false;
  const std::vector<TypeSignature> keys = chooseSignatures(structure.random(), typeCount_, types, values_);
  if (keys.empty()) return false;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  chosen_.clear();
  for (const std::uint32_t v : values_) {
    // Values that may not leave are dropped before the expansion, so they do not pull their group
    // mates out.
    if (fields.valueAllowed(v, c) && signatureIn(typeSignature(types, v), keys)) chosen_.push_back(v);
  }
  leaving_.clear();
  structure.expandPresentGroups(c, chosen_, leaving_);
  for (const std::uint32_t v : leaving_) {
    // The permission is tested again because the expansion may have added group mates that the
    // loop above did not choose.
    if (fields.valueAllowed(v, c) && structure.holds(c, v)) structure.removeValue(c, v);
  }
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetClearType

MoveSetClearType::MoveSetClearType(std::string name, int weight, CollectionVarMoveStructure& structure,
                                   TypeSelector& selector)
    : Move(weight, &structure.dag(), &structure.random(), true), structure_(&structure), selector_(&selector) {
  name_ = std::move(name);
}

bool MoveSetClearType::isApplicable(const CollectionVarMoveStructure& structure) {
  return structure.fixedFields().linkedSets.count() > 0;
}

// Looks at all operands of small families and at a twentieth of large ones, with at least 100 in
// between: 60 operands give 60, 1000 give 100 and 5000 give 250. The result never exceeds the
// operand count, which a draw of distinct positions needs.
std::uint32_t MoveSetClearType::sampleSize(std::uint32_t operands) noexcept {
  return std::min(operands, std::max<std::uint32_t>(100, operands / 20));
}

// A value beyond the end of the table counts as having an undefined weight and goes last.
void MoveSetClearType::orderByWeight(std::vector<std::uint32_t>& values, const std::vector<long long>& weights) {
  set_type_moves_detail::sortDecreasing(values, [&](std::uint32_t v) {
    return v < weights.size() ? set_type_moves_detail::integerWeightAsDouble(weights[v])
                              : std::numeric_limits<double>::quiet_NaN();
  });
}

// Same rule for floating-point tables; a NaN stored in the table also goes last.
void MoveSetClearType::orderByWeight(std::vector<std::uint32_t>& values, const std::vector<double>& weights) {
  set_type_moves_detail::sortDecreasing(values, [&](std::uint32_t v) {
    return v < weights.size() ? weights[v] : std::numeric_limits<double>::quiet_NaN();
  });
}

// Sets the order in which apply places the moving values. Without weight functions the order is
// random; otherwise one function of the cleared set is drawn and the heaviest values come first,
// while the receivers still have the most room.
void MoveSetClearType::orderMovingValues() {
  namespace d = set_type_moves_detail;
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  RandomGenerator& random = structure_->random();
  if (!hasPackingConstraints(clearedSet_, fields)) {
    random.shuffle(moving_);
    return;
  }
  const PackingWeightRecords& records = fields.packingWeights();
  const std::uint32_t position = fields.positionOf(clearedSet_);
  // Gives the two references below a lasting empty list to bind to when the position lies beyond
  // the table, so such a set counts as having no functions.
  static const std::vector<const PackingWeightFunction*> kNone;
  const auto& ints =
      position < records.intFunctionsByCollection.size() ? records.intFunctionsByCollection[position] : kNone;
  const auto& floats =
      position < records.floatFunctionsByCollection.size() ? records.floatFunctionsByCollection[position] : kNone;
  if (ints.empty() && floats.empty()) {
    random.shuffle(moving_);
    return;
  }
  bool useInts = floats.empty();
  if (!ints.empty() && !floats.empty()) {
    // The weight type is drawn in proportion to its number of functions: 3 integer and 1
    // floating-point function give integers a chance of 0.75.
    const double share = static_cast<double>(ints.size()) / static_cast<double>(ints.size() + floats.size());
    useInts = random.uniform(0.0, 1.0) < share;
  }
  if (useInts) {
    const PackingWeightFunction* f = ints[random.below(static_cast<std::uint32_t>(ints.size()))];
    // If no table is found, moving_ keeps the order in which it was collected.
    if (const PackingWeights<long long>* table = d::weightTableOf(records.intWeights, f)) {
      orderByWeight(moving_, table->weights);
    }
  } else {
    const PackingWeightFunction* f = floats[random.below(static_cast<std::uint32_t>(floats.size()))];
    if (const PackingWeights<double>* table = d::weightTableOf(records.floatWeights, f)) {
      orderByWeight(moving_, table->weights);
    }
  }
}

bool MoveSetClearType::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  RandomGenerator& random = structure.random();
  Dag& dag = structure.dag();
  const KernelDag& kernel = dag.kernel();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  // The working state lives in members, so all of it is reset first; a refusal then leaves nothing
  // behind from an earlier apply.
  selected_.clear();
  candidates_.clear();
  chosenKey_.clear();
  candidateKeys_.clear();
  // All bits set marks that no set has been chosen yet.
  clearedSet_ = ~NodeIndex{0};
  receivers_.clear();
  moving_.clear();
  examined_ = 0;

  selected_ = selector_->selectTypes();
  if (selected_.empty()) return false;
  const TypeFixedFields* drawn = selected_[random.below(static_cast<std::uint32_t>(selected_.size()))];
  const std::vector<NodeIndex>& scope = drawn->families;
  if (scope.empty()) return false;
  const auto scopeSize = static_cast<std::uint32_t>(scope.size());
  const std::uint32_t start = random.below(scopeSize);
  std::int64_t family = -1;
  // Scans the scope in a circle from a random start and stops at the first family whose first
  // operand is a set. With 4 families and start 3 the order is 3, 0, 1, 2.
  for (std::uint32_t i = 0; i < scopeSize && family < 0; ++i) {
    const NodeIndex node = scope[(start + i) % scopeSize];
    const std::span<const NodeIndex> operands = kernel.childrenOf(node);
    if (!operands.empty() && kernel.isSet(operands[0])) family = node;
  }
  if (family < 0) return false;
  const std::span<const NodeIndex> operands = kernel.childrenOf(static_cast<NodeIndex>(family));
  const auto n = static_cast<std::uint32_t>(operands.size());
  examined_ = sampleSize(n);
  std::vector<std::uint32_t> sample(examined_);
  random.sampleDistinct(n, examined_, sample);
  for (const std::uint32_t p : sample) {
    const NodeIndex h = operands[p];
    // Only the first operand was tested above, so each sampled one is checked for being a set.
    // Dropping empty sets here is also what makes the random draw of a member below valid.
    if (!kernel.isSet(h) || collectionSize(dag, h) == 0) continue;
    const std::span<const TypeFixedFields* const> own = selector_->recordsOf(h);
    // A candidate must have all the selected records, matched by id, because its values are
    // compared by their signature under the whole selection.
    const bool typed = std::all_of(selected_.begin(), selected_.end(), [&](const TypeFixedFields* t) {
      return std::any_of(own.begin(), own.end(), [&](const TypeFixedFields* o) { return o->id == t->id; });
    });
    if (typed) candidates_.push_back(h);
  }
  random.shuffle(candidates_);
  // One set to clear and at least one receiver are needed.
  if (candidates_.size() < 2) return false;

  std::vector<std::uint32_t> values;
  std::unordered_map<TypeSignature, std::uint32_t, TypeSignatureHash> holders;
  std::vector<TypeSignature> shared;
  // Each candidate is represented by the signature of one random member. A signature enters
  // `shared` exactly when its count reaches 2, so it is listed once however many sets show it:
  // keys A, B, A, A give shared = {A}.
  for (const NodeIndex h : candidates_) {
    set_type_moves_detail::valuesOf(dag, h, values);
    const std::uint32_t v = values[random.below(static_cast<std::uint32_t>(values.size()))];
    candidateKeys_.push_back(typeSignature(selected_, v));
    if (++holders[candidateKeys_.back()] == 2) shared.push_back(candidateKeys_.back());
  }
  if (shared.empty()) return false;
  chosenKey_ = shared[random.below(static_cast<std::uint32_t>(shared.size()))];

  std::vector<NodeIndex> withKey;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    // candidateKeys_ runs parallel to candidates_. The chosen key was seen at least twice, so
    // withKey has two or more sets and receivers_ cannot end up empty.
    if (candidateKeys_[i] == chosenKey_) withKey.push_back(candidates_[i]);
  }
  const std::uint32_t cleared = random.below(static_cast<std::uint32_t>(withKey.size()));
  clearedSet_ = withKey[cleared];
  for (std::size_t i = 0; i < withKey.size(); ++i) {
    if (i != cleared) receivers_.push_back(withKey[i]);
  }
  set_type_moves_detail::valuesOf(dag, clearedSet_, values);
  for (const std::uint32_t v : values) {
    // A needed value stays where it is.
    if (fields.valueAllowed(v, clearedSet_) && typeSignature(selected_, v) == chosenKey_) moving_.push_back(v);
  }
  // Has to run after clearedSet_ and moving_ are filled and before the placement, which takes the
  // values in this order.
  orderMovingValues();

  std::vector<CollectionPackingChecker> checkers(receivers_.size());
  for (std::size_t r = 0; r < receivers_.size(); ++r) {
    // One checker per receiver keeps count of the values planned for it, so later values are
    // tested against the earlier ones although no set has been edited yet.
    checkers[r].reset(structure, receivers_[r], CollectionPackingChecker::kStartCommitted);
  }
  std::vector<std::uint32_t> placement(moving_.size());
  for (std::size_t i = 0; i < moving_.size(); ++i) {
    // First fit: each value goes to the first receiver that accepts it. If capacity were the only
    // limit, receivers with room for 5 and 4 would take weights 4, 3, 1 as first, second, first.
    std::size_t r = 0;
    while (r < receivers_.size() && !checkers[r].canAdd(moving_[i])) ++r;
    // One value without a place refuses the whole move, and since only the checkers have changed,
    // there is nothing to roll back.
    if (r == receivers_.size()) return false;
    placement[i] = static_cast<std::uint32_t>(r);
    checkers[r].add(moving_[i]);
  }
  // The edits start only now that every value has a receiver, and they are applied receiver by
  // receiver.
  for (std::size_t r = 0; r < receivers_.size(); ++r) {
    for (std::size_t i = 0; i < moving_.size(); ++i) {
      if (placement[i] != r) continue;
      structure.removeValue(clearedSet_, moving_[i]);
      structure.addValue(receivers_[r], moving_[i]);
    }
  }
  return structure.superGroupCheck().propagate();
}

}  // namespace vorlan
