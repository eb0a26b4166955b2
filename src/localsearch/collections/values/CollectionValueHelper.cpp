/*
 * Answers membership questions about the tentative solution and, on top of them, proposes and
 * repairs values for list moves. Everything rests on isPresent, which looks a value up in one
 * collection or in the children of a family; counts are recomputed on each call, so they follow
 * the edits the current move has already made. proposeSegmentValues only reads and draws.
 * restoreDisplacedValues edits the lists that give values up, and has to run while the segment
 * still holds its old values, because it reads them from there.
 */
#include "localsearch/collections/values/CollectionValueHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueAlternatives.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListInsertionHelper.h"

namespace vorlan {

// The value count is tested before holds, so holds is asked only about values inside a
// collection's own range. For children with value counts 5 and 8, value 6 skips the first and is
// looked up in the second alone.
bool CollectionValueHelper::isPresent(NodeIndex node, std::uint32_t value) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.isSet(node) || fields.isList(node)) {
    return value < fields.valueCount(node) && structure_->holds(node, value);
  }
  for (const NodeIndex c : fields.kernel().childrenOf(node)) {
    if ((fields.isSet(c) || fields.isList(c)) && value < fields.valueCount(c) && structure_->holds(c, value)) {
      return true;
    }
  }
  return false;
}

void CollectionValueHelper::splitByMembership(const AlternativeSet& record, std::vector<std::uint32_t>& present,
                                              std::vector<std::uint32_t>& absent) const {
  present.clear();
  absent.clear();
  for (const std::uint32_t v : record.values) (isPresent(record.node, v) ? present : absent).push_back(v);
}

void CollectionValueHelper::splitByContent(const AlternativeSet& record, std::vector<std::uint32_t>& present,
                                           std::vector<std::uint32_t>& absent) const {
  splitByMembership(record, present, absent);
}

// A family's value counts once here however many children hold it, unlike in holderCount, which
// counts the children.
std::uint32_t CollectionValueHelper::presentCount(const AlternativeSet& record) const {
  std::uint32_t n = 0;
  for (const std::uint32_t v : record.values) n += isPresent(record.node, v) ? 1 : 0;
  return n;
}

bool CollectionValueHelper::isWithinBounds(const AlternativeSet& record) const {
  const std::uint32_t n = presentCount(record);
  return record.lowerBound <= n && n <= record.upperBound;
}

std::uint32_t CollectionValueHelper::holderCount(NodeIndex family, std::uint32_t value) const {
  std::uint32_t n = 0;
  for (const NodeIndex c : structure_->fixedFields().kernel().childrenOf(family)) n += isPresent(c, value) ? 1 : 0;
  return n;
}

bool CollectionValueHelper::canAddValue(NodeIndex collection, std::uint32_t value) const {
  const ValueAlternatives* alternatives = structure_->fixedFields().alternatives();
  if (alternatives == nullptr || !alternatives->hasValueIndex()) return true;
  for (const AlternativeSet* record :
       alternatives->recordsWith(structure_->fixedFields().positionOf(collection), value)) {
    // A record with upper bound 2 and two present values refuses. The value asked about is not
    // left out of the count, so one already present in a full record is refused too.
    if (presentCount(*record) >= record->upperBound) return false;
  }
  return true;
}

std::int64_t CollectionValueHelper::valueAt(NodeIndex list, std::uint32_t position) const {
  const Dag& dag = structure_->dag();
  if (!dag.kernel().isList(list)) return 0;
  const auto& l = static_cast<const NodeListVar&>(dag.handler(list));
  // The smallest 64-bit integer stands for a position without a value. Being negative, it fails
  // the range tests of the callers, which then treat the position as undefined. NaN has to be
  // caught before the cast below, since converting it to an integer is undefined behaviour.
  if (position >= l.tentativeLength()) return std::numeric_limits<std::int64_t>::min();
  const double x = l.tentativeElementAt(position);
  return std::isnan(x) ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(x);
}

void CollectionValueHelper::proposeSegmentValues(const ValueSegment& segment, std::int64_t family,
                                                 std::vector<std::int64_t>& out, NodeIndex target) const {
  out.clear();
  if (segment.length == 0) return;
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const ValueAlternatives* alternatives = fields.alternatives();
  RandomGenerator& random = structure_->random();
  const std::uint32_t position = fields.positionOf(segment.list);
  std::vector<std::uint32_t> present;
  std::vector<std::uint32_t> absent;
  for (std::uint32_t i = segment.start; i < segment.start + segment.length; ++i) {
    const std::int64_t v = valueAt(segment.list, i);
    std::int64_t proposal = v;
    const bool defined = v >= 0 && v <= std::numeric_limits<std::uint32_t>::max();
    const std::span<const AlternativeSet* const> records =
        alternatives != nullptr && alternatives->hasValueIndex() && defined
            ? alternatives->recordsWith(position, static_cast<std::uint32_t>(v))
            : std::span<const AlternativeSet* const>{};
    if (!records.empty()) {
      const AlternativeSet& record = *records[random.below(static_cast<std::uint32_t>(records.size()))];
      splitByContent(record, present, absent);
      const std::int64_t w = absent.empty() ? v : absent[random.below(static_cast<std::uint32_t>(absent.size()))];
      const auto wv = static_cast<std::uint32_t>(w);
      // Say the record is {2, 5, 7}, the position holds 2, and 5 is drawn from the absent values.
      // It replaces 2 unless one of these tests refuses it, and there is no second draw: a refusal
      // keeps the 2. The search in `out` also covers earlier positions that kept their value. With
      // no absent value w is v, and both outcomes propose v.
      const bool refused =
          isPresent(target, wv) ||
          (family >= 0 && holderCount(static_cast<NodeIndex>(family), wv) >= 2) ||
          (wv < fields.valueCount(segment.list) && !fields.valueNotForced(wv, segment.list)) ||
          std::find(out.begin(), out.end(), w) != out.end();
      if (!refused) proposal = w;
    }
    out.push_back(proposal);
  }
}

std::int64_t CollectionValueHelper::pickPartnerCollection(NodeIndex collection) const {
  if (structure_->fixedFields().isUnlinkedDecision(collection)) return -1;
  CollectionCandidatePicker& picker = structure_->picker();
  const std::int64_t first = picker.pickFromFirstList(collection);
  return first >= 0 ? first : picker.pickFromThirdList(collection);
}

void CollectionValueHelper::restoreDisplacedValues(NodeIndex family, const ValueSegment& segment,
                                                   std::span<const std::int64_t> values,
                                                   ListInsertionHelper& editor) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const Dag& dag = structure_->dag();
  for (std::uint32_t k = 0; k < segment.length && k < values.size(); ++k) {
    const std::uint32_t i = segment.start + k;
    const std::int64_t displaced = valueAt(segment.list, i);
    const std::int64_t incoming = values[segment.length - 1 - k];
    if (incoming < 0 || incoming > std::numeric_limits<std::uint32_t>::max()) continue;
    const bool defined = displaced >= 0 && displaced <= std::numeric_limits<std::uint32_t>::max();
    if (defined && displaced == incoming) continue;
    const auto c = static_cast<std::uint32_t>(incoming);
    // Nothing is exchanged when no child holds the incoming value, or when several do, as a cover
    // permits. The count sees the exchanges already made for earlier positions.
    if (holderCount(family, c) != 1) continue;
    NodeIndex holder = 0;
    bool found = false;
    for (const NodeIndex child : fields.kernel().childrenOf(family)) {
      if (isPresent(child, c)) {
        holder = child;
        found = true;
        break;
      }
    }
    if (!found || !fields.isList(holder)) continue;
    const std::int64_t at = static_cast<const NodeListVar&>(dag.handler(holder)).tentativePositionOf(c);
    if (at < 0) continue;
    // The displaced value goes in before the incoming one leaves, while `at` is still that value's
    // position. The removal names the value, so the shift caused by the insertion does not matter.
    // When the segment gives up no defined value, the holder just loses one element.
    if (defined) editor.insertValue(holder, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(displaced));
    editor.removeValue(holder, c);
    structure_->picker().activate(holder);
  }
}

}  // namespace vorlan
