/*
 * Answers content queries by fetching the collection's data from the Dag on every call, so no view
 * is cached between moves.
 */
#include "localsearch/rules/collections/DagCollectionContents.h"

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

// hasMemberValue reads the committed state and containsValue, used below, the tentative one; the
// two are not interchangeable while a move is being evaluated.
bool DagCollectionContents::committedContains(NodeIndex collection, std::int64_t element) const {
  const CollectionData<double>* view = collectionDataOf<double>(*dag_, collection);
  return view != nullptr && view->hasMemberValue(element);
}

bool DagCollectionContents::tentativeContains(NodeIndex collection, std::int64_t element) const {
  const CollectionData<double>* view = collectionDataOf<double>(*dag_, collection);
  return view != nullptr && view->containsValue(element);
}

void DagCollectionContents::forEachTentative(NodeIndex collection,
                                             const std::function<void(std::int64_t)>& f) const {
  const CollectionData<double>* view = collectionDataOf<double>(*dag_, collection);
  if (view == nullptr) return;
  // Elements are held as doubles, so each is converted before f sees it: 7.0 arrives as 7.
  view->forEachTentative([&f](double x) { f(toInt64Saturated(x)); });
}

}  // namespace vorlan
