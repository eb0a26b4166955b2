// The running totals of a pick-up and delivery weight along a list, kept
// by a best-insertion evaluator so that it can refuse a position where the
// load would pass the capacity. Entry i of the totals is the weight of the
// list's first i + 1 elements; weights may be negative (deliveries).
//
// The evaluator builds the totals of its list (build), then calls insert
// each time it places an element, after the list already holds it. An
// insertion that pushes a later total over the capacity records the first
// such position in firstOverflow; one that pushes none leaves it as it is.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
struct PickUpAndDeliveryWeightFixedFields;

class CumulativeListWeights {
public:
  // No overflow known.
  static constexpr std::int64_t kNoOverflow = std::numeric_limits<std::int32_t>::max();

  // `dag` holds the lists (read for their current length and elements);
  // `weightFunction` is the dimension whose weights are summed, null when
  // the list has none (then nothing here may be called but the reads).
  CumulativeListWeights(const Dag& dag, const PickUpAndDeliveryWeightFixedFields* weightFunction) noexcept;

  // The totals of the list's current (tentative) elements; firstOverflow
  // back to kNoOverflow. An undefined element weighs nothing.
  void build(NodeIndex list);
  // `element` now sits at `position` of `list`: its total (its weight plus
  // the total before it) is inserted there and its weight is added to the
  // totals of the later positions of the list; the first of them that now
  // passes the capacity (a total equal to it does not) becomes
  // firstOverflow. An element without a weight, or a position past the
  // totals, throws std::out_of_range.
  void insert(NodeIndex list, std::uint32_t position, std::uint32_t element);

  const std::vector<double>& prefixWeights() const noexcept { return prefixWeights_; }
  std::int64_t firstOverflow() const noexcept { return firstOverflow_; }
  void setFirstOverflow(std::int64_t position) noexcept { firstOverflow_ = position; }
  const PickUpAndDeliveryWeightFixedFields* weightFunction() const noexcept { return weightFunction_; }
  double capacity() const noexcept;

private:
  std::uint32_t listLength(NodeIndex list) const;
  double weightOf(std::uint32_t element) const;

  const Dag* listValues_;
  std::vector<double> prefixWeights_;
  std::int64_t firstOverflow_ = kNoOverflow;
  const PickUpAndDeliveryWeightFixedFields* weightFunction_;
};

}  // namespace vorlan
