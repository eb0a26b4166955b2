#include "presolve/linearization/TaggedRangeHelper.h"

#include "presolve/graph/PDag.h"

namespace vorlan {

void TaggedRangeHelper::TaggedRangeDagListener::renumbered(const std::vector<std::uint32_t>& renumbering) {
  helper_->renumber(renumbering);
}

TaggedRangeHelper::TaggedRangeHelper(PDag& dag) : dag_(&dag), listener_(*this) { dag_->addListener(&listener_); }

TaggedRangeHelper::~TaggedRangeHelper() {
  dag_->removeListener(&listener_);
  rangesByNode_.clear();
  ranges_.clear();
}

const TaggedRange& TaggedRangeHelper::addRange(std::uint32_t expression, std::uint32_t lower, std::uint32_t upper) {
  ranges_.push_back(std::make_unique<TaggedRange>(TaggedRange{expression, lower, upper}));
  TaggedRange& range = *ranges_.back();
  index(range);
  return range;
}

void TaggedRangeHelper::index(TaggedRange& range) {
  rangesByNode_[range.lower].push_back(&range);
  rangesByNode_[range.upper].push_back(&range);
}

// Each bound is translated once, from its index before the renumbering:
// walking the old indices and rewriting a bound as soon as its index
// matches would move a bound twice when a node takes the old index of
// another bound of the same record. A bound already dropped (kNoNode)
// stays so.
void TaggedRangeHelper::renumber(const std::vector<std::uint32_t>& renumbering) {
  if (renumbering.empty()) return;
  const auto translate = [&](std::uint32_t& node) {
    if (node == kNoNode || node >= renumbering.size() || renumbering[node] == node) return false;
    node = renumbering[node];
    return true;
  };
  bool changed = false;
  for (const auto& range : ranges_) {
    const bool lowerMoved = translate(range->lower);
    const bool upperMoved = translate(range->upper);
    changed = changed || lowerMoved || upperMoved;
  }
  if (!changed) return;
  rangesByNode_.clear();
  for (const auto& range : ranges_) index(*range);
}

}  // namespace vorlan
