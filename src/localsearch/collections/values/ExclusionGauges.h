// Exclusion gauges: a node that must hold between a minimum and a maximum
// of the values of a list. The node is a set or list decision (the gauge is
// then linked to that decision) or a collection family node (a value counts
// as held when some child of the family holds it; the gauge is then listed
// as an own gauge of the family's first child, so that a walk over the
// collections meets it once).
//
// The holder is filled during set-up (detectExclusionGauges, or add) and
// read-only afterwards. The
// evaluation reads the tentative solution through the collection move
// structure, so that a repair sees its own earlier changes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class RandomGenerator;

struct ExclusionGauge {
  NodeIndex node = 0;
  std::vector<std::uint32_t> values;  // distinct
  std::uint32_t fillTarget = 0;       // the minimum number of values held
  std::uint32_t trimTarget = 0;       // the maximum
};

class ExclusionGauges {
public:
  explicit ExclusionGauges(const CollectionVarFixedFields& fields);

  // Records a gauge whose node is a collection decision or a collection
  // family with at least one child; false (nothing recorded) for any other
  // node.
  bool add(ExclusionGauge gauge);

  bool empty() const noexcept { return gauges_.empty(); }
  std::span<const ExclusionGauge> gauges() const noexcept { return gauges_; }
  // The gauges on the decision at `position`, and the family gauges listed
  // with it (indices into gauges()); empty past the table.
  std::span<const std::uint32_t> linkedGauges(std::uint32_t position) const noexcept;
  std::span<const std::uint32_t> ownGauges(std::uint32_t position) const noexcept;

  // The gauge's values its node holds (tentatively), in the gauge's order,
  // and those it does not hold and could: not excluded from a decision
  // node, not excluded from some child of a family node.
  void state(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge,
             std::vector<std::uint32_t>& members, std::vector<std::uint32_t>& candidates) const;
  // fillTarget <= held values <= trimTarget.
  bool isSatisfied(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge) const;
  // Whether the gauge's node holds the value.
  bool nodeHolds(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge,
                 std::uint32_t value) const;

  static constexpr std::uint32_t kNoValue = std::numeric_limits<std::uint32_t>::max();
  // One gauge drawn at random (the holder must not be empty), its values
  // split into those its node holds and the others, in the gauge's order.
  const ExclusionGauge& drawGauge(const CollectionVarMoveStructure& structure, RandomGenerator& random,
                                  std::vector<std::uint32_t>& held, std::vector<std::uint32_t>& free) const;
  // The exchange of a gauge move over that split: a free value in when the
  // node may hold one more, a held value out when it may hold one fewer,
  // dropping a lone addition that would pass the maximum and a lone
  // removal that would pass the minimum (kNoValue for none).
  static void drawExchange(const ExclusionGauge& gauge, const std::vector<std::uint32_t>& held,
                           const std::vector<std::uint32_t>& free, RandomGenerator& random, std::uint32_t& valueIn,
                           std::uint32_t& valueOut);

private:
  const CollectionVarFixedFields* fields_;
  std::vector<ExclusionGauge> gauges_;
  std::vector<std::vector<std::uint32_t>> linked_;  // by collection position
  std::vector<std::vector<std::uint32_t>> own_;
};

// Records the gauges of the model behind `fields`: every value-alternative
// record (a count of membership tests bounded on both sides or one) that
// restricts its node and can be met, and the pairwise exclusions written
// as membership tests on one node: not(and(contains(c, a), contains(c, b)))
// (at most one of a and b), neq(contains(c, a), contains(c, b)) and a
// two-operand xor (exactly one). A record and an exclusion over the same
// node and values make one gauge with the tighter bounds. Gauges go in
// constraint order, the records first. With `log`, one line per gauge and
// one per record left out, saying why.
void detectExclusionGauges(ExclusionGauges& gauges, const CollectionVarFixedFields& fields, std::ostream* log);

}  // namespace vorlan
