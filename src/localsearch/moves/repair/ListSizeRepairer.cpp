/*
 * Moves the length of list decisions into the range set by their count nodes. apply selects the
 * lists, repairList derives the range and picks a direction, and shrink or grow does the editing.
 * Lengths are read from the tentative state, so they follow the edits made during the same repair.
 * grow refills candidates_ for its list before the filler uses it.
 */
#include "localsearch/moves/repair/ListSizeRepairer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"

namespace vorlan {

ListSizeRepairer::ListSizeRepairer(CollectionVarMoveStructure& structure)
    : Repairer("RepairListSize"),
      dag_(&structure.dag()),
      structure_(&structure),
      fields_(&structure.fixedFields()),
      filler_(structure) {}

bool ListSizeRepairer::apply(HeuristicPulsar* /*pulsar*/) {
  const KernelDag& kernel = dag_->kernel();
  const Category& lists = kernel.category(KernelCategory::ListDecisions);
  bool result = false;
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    const NodeIndex list = lists.at(i);
    if (kernel.priority[list] > dag_->optimizedPriority()) continue;
    const std::uint32_t position = fields_->positionOf(list);
    // isClosed is indexed by position, so a list without one must not reach that call.
    if (position != Category::kNone && structure_->isClosed(position)) continue;
    if (fields_->isFreeUnlinkedList(list)) continue;
    result |= repairList(list);
  }
  return result;
}

bool ListSizeRepairer::repairList(NodeIndex list) {
  if (fields_->positionOf(list) == Category::kNone || !fields_->isList(list)) return false;
  const std::int32_t count = fields_->countNode(list);
  if (count < 0) return false;
  const KernelDag& kernel = dag_->kernel();
  const auto z = static_cast<NodeIndex>(count);
  const auto n = static_cast<double>(fields_->valueCount(list));
  // NaN bounds stay NaN and make every comparison below false.
  double lo = std::trunc(kernel.minBound[z]);
  // With count bounds of -2 and 7.9 and five possible values, lo becomes 0 and hi becomes 7, then
  // 5.
  if (lo < 0) lo = 0;
  double hi = std::trunc(kernel.maxBound[z]);
  if (hi > n) hi = n;
  // A lower bound of 6 on a list with five values ends here, since no length could satisfy it.
  if (hi < lo) return false;
  const auto size = static_cast<double>(static_cast<const NodeListVar&>(dag_->handler(list)).tentativeLength());
  if (lo <= size && size <= hi) return false;
  if (size > hi) return shrink(list, hi);
  if (size < lo) return grow(list, static_cast<std::uint32_t>(lo));
  // Reached when an undefined bound leaves the comparisons undecided, for example an undefined lo
  // with a size not above hi.
  return false;
}

bool ListSizeRepairer::shrink(NodeIndex list, double hi) {
  const auto& handler = static_cast<const NodeListVar&>(dag_->handler(list));
  RandomGenerator& random = structure_->random();
  // Only failed draws use up attempts. Successful ones shorten the list instead, so the loop ends
  // either way.
  std::uint32_t attempts = handler.tentativeLength();
  bool changed = false;
  while (static_cast<double>(handler.tentativeLength()) > hi && attempts > 0) {
    const double x = handler.tentativeElementAt(random.below(handler.tentativeLength()));
    // The x == x test rejects NaN and x >= 0 rejects negatives. Both must precede the cast, which
    // is undefined for such values.
    const bool removable = x == x && x >= 0 && fields_->valueAllowed(static_cast<std::uint32_t>(x), list);
    if (removable && dag_->removeListElement(list, x)) {
      changed = true;
    } else {
      --attempts;
    }
  }
  // Refusals may use up the attempts while elements that may leave remain:
  // those go from the back until the list is within its bound.
  for (std::uint32_t p = handler.tentativeLength(); p-- > 0 && static_cast<double>(handler.tentativeLength()) > hi;) {
    const double x = handler.tentativeElementAt(p);
    if (x == x && x >= 0 && fields_->valueAllowed(static_cast<std::uint32_t>(x), list) &&
        dag_->removeListElement(list, x)) {
      changed = true;
    }
  }
  return changed;
}

void ListSizeRepairer::prepareCandidates(NodeIndex list) {
  const auto& handler = static_cast<const NodeListVar&>(dag_->handler(list));
  const std::uint32_t n = fields_->valueCount(list);
  candidates_.reset(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (handler.tentativePositionOf(v) < 0 && fields_->valueNotForced(v, list)) candidates_.insert(v);
  }
  candidates_.shuffle(structure_->random());
}

bool ListSizeRepairer::grow(NodeIndex list, std::uint32_t lo) {
  const auto& handler = static_cast<const NodeListVar&>(dag_->handler(list));
  const std::uint32_t before = handler.tentativeLength();
  prepareCandidates(list);
  filler_.setSharing(std::max<std::uint32_t>(1, fields_->nbCollections()));
  filler_.fill(list, candidates_, nullptr, lo);
  // Reports a change even when lo was not reached, as when the candidates run out first.
  return handler.tentativeLength() != before;
}

}  // namespace vorlan
