/*
 * Keeps prefix sums of element weights along a list, so that one insertion updates only the totals
 * from its position on instead of summing the list again. build reads the tentative list from the
 * Dag; insert then expects totals that match the list as it was just before the element went in.
 */
#include "localsearch/collections/packing/CumulativeListWeights.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/routing/DimensionElements.h"

namespace vorlan {

CumulativeListWeights::CumulativeListWeights(const Dag& dag,
                                             const PickUpAndDeliveryWeightFixedFields* weightFunction) noexcept
    : listValues_(&dag), weightFunction_(weightFunction) {}

double CumulativeListWeights::capacity() const noexcept {
  // Without a weight function the limit is infinite, so no total can exceed it.
  return weightFunction_ != nullptr ? weightFunction_->capacity : std::numeric_limits<double>::infinity();
}

std::uint32_t CumulativeListWeights::listLength(NodeIndex list) const {
  return static_cast<const NodeListVar&>(listValues_->handler(list)).tentativeLength();
}

double CumulativeListWeights::weightOf(std::uint32_t element) const {
  const std::vector<double>* weights = weightFunction_ != nullptr ? weightFunction_->weightTable : nullptr;
  if (weights == nullptr || element >= weights->size()) {
    throw std::out_of_range("CumulativeListWeights: element " + std::to_string(element) + " has no weight");
  }
  return (*weights)[element];
}

void CumulativeListWeights::build(NodeIndex list) {
  const auto& node = static_cast<const NodeListVar&>(listValues_->handler(list));
  prefixWeights_.clear();
  firstOverflow_ = kNoOverflow;
  double total = 0.0;
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) {
    const double x = node.tentativeElementAt(p);
    // An undefined element reads as NaN. It still gets an entry, repeating the total before it, so
    // that entry i stays aligned with list position i.
    if (!std::isnan(x)) total += weightOf(static_cast<std::uint32_t>(x));
    prefixWeights_.push_back(total);
  }
}

void CumulativeListWeights::insert(NodeIndex list, std::uint32_t position, std::uint32_t element) {
  // The weight lookup and the position test both come before the first change, so when either
  // throws the totals are as before. A position equal to the size is an append.
  const double w = weightOf(element);
  if (position > prefixWeights_.size()) {
    throw std::out_of_range("CumulativeListWeights: position " + std::to_string(position) + " is past the totals");
  }
  const double before = position > 0 ? prefixWeights_[position - 1] : 0.0;
  prefixWeights_.insert(prefixWeights_.begin() + position, before + w);
  // The list already holds the element: its length bounds the totals.
  const std::size_t end = std::min<std::size_t>(listLength(list), prefixWeights_.size());
  const double limit = capacity();
  bool found = false;
  // Starts after the new entry, which already includes w. With totals 3, 5, 9, inserting weight 2
  // at position 1 gives 3, 5, 7, 11; under a capacity of 10, firstOverflow_ becomes 3.
  for (std::size_t i = std::size_t{position} + 1; i < end; ++i) {
    prefixWeights_[i] += w;
    if (!found && prefixWeights_[i] > limit) {
      firstOverflow_ = static_cast<std::int64_t>(i);
      found = true;
    }
  }
}

}  // namespace vorlan
