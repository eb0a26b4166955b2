/*
 * Removes from one list the values whose type signature is among those drawn for that attempt. The
 * candidate picker supplies the list, the selector its type records, and the list editor makes the
 * single edit at the very end, so an attempt given up earlier leaves the list as it was. The value
 * buffers are members refilled by each attempt and carry nothing from one to the next.
 */
#include "localsearch/moves/list/ListTypeMoves.h"

#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

MoveListRemoveType::MoveListRemoveType(std::string name, int weight, std::uint32_t targetingRate,
                                       std::uint32_t typeCount, CollectionVarMoveStructure& collections,
                                       ListMoveStructure& lists, TypeSelector& selector)
    : Move(weight, &collections.dag(), &collections.random(), true),
      targetingRate_(targetingRate),
      typeCount_(typeCount),
      collections_(&collections),
      lists_(&lists),
      selector_(&selector) {
  name_ = std::move(name);
}

bool MoveListRemoveType::isApplicable(const Dag& dag, const TypeSelector& selector) {
  const Category& lists = dag.kernel().category(KernelCategory::ListDecisions);
  // One list with type records is enough here, so apply can still draw a list that has none and
  // has to test for that itself.
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    if (!selector.recordsOf(lists.at(i)).empty()) return true;
  }
  return false;
}

bool MoveListRemoveType::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = collections_->picker();
  picker.reset();
  // The rate is a percentage: at 30, draws 0 to 29 turn targeting on. At 0 no number is drawn, so
  // the generator's sequence does not move.
  if (targetingRate_ > 0) picker.targeted = random().below(100) < targetingRate_;
  picker.sizeKind = 1;  // lists whose size may change
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  const NodeIndex list = picker.picked.back();
  // This test must stay ahead of the static_cast below, which checks nothing at run time.
  if (dag().kernel().kind[list] != kind::kList) return false;
  const auto& handler = static_cast<const NodeListVar&>(dag().handler(list));
  const std::uint32_t size = handler.tentativeLength();
  values_.clear();
  for (std::uint32_t p = 0; p < size; ++p) values_.push_back(static_cast<std::uint32_t>(handler.tentativeElementAt(p)));
  // This counts values, not distinct signatures: with a typeCount_ of 3, two values are refused,
  // while three values of one signature go on to chooseSignatures.
  if (values_.size() < typeCount_) return false;
  const TypeRecords types = selector_->selectTypesOf(list);
  if (types.empty()) return false;
  const std::vector<TypeSignature> keys = chooseSignatures(random(), typeCount_, types, values_);
  if (keys.empty()) return false;
  const CollectionVarFixedFields& fields = collections_->fixedFields();
  chosen_.clear();
  for (const std::uint32_t v : values_) {
    // A value that matches a drawn signature but is not allowed for this list stays in it, so a
    // type may be removed only in part.
    if (fields.valueAllowed(v, list) && signatureIn(typeSignature(types, v), keys)) {
      chosen_.push_back(v);
    }
  }
  if (chosen_.empty()) return false;
  return lists_->editor().removeValues(list, chosen_);
}

std::unique_ptr<MoveListRemoveType> buildMoveListRemoveType(std::string name, int weight,
                                                            std::uint32_t targetingRate, std::uint32_t typeCount,
                                                            CollectionVarMoveStructure& collections,
                                                            ListMoveStructure& lists, TypeSelector& selector) {
  return std::make_unique<MoveListRemoveType>(std::move(name), weight, targetingRate, typeCount, collections, lists,
                                              selector);
}

}  // namespace vorlan
