// The compact-array pass of rule detection: finds, in the presolve graph,
// the aggregates of compact arrays ("compact_array_sum", "_min", "_max",
// "_and", "_or") that the model bounds and turns each into a
// RuleIntervalCompactArray or a RuleIntCompactArray with one pair of bounds
// per collection of the family that selects the array element.
//
// A bound is a comparison of the aggregate X (alone, or as the only operand
// of an integer sum holding a constant) with a value V: a constant, or an
// element W of a constant table indexed by the same find as the aggregate
// (alone or inside a sum with a constant). A bare aggregate whose presolve
// bounds are established counts as bounded by them. Several bounds on one
// aggregate fold into one rule. A bound whose comparison is not itself a
// constraint (the condition of an "if", an operand of an "or") becomes no
// rule of the network: it is filed in the rule pool under the comparison,
// where the condition and choice passes pick it up.
//
// Only the sides a rule can repair are accepted, read from the comparison
// node's own kind: a sum or a minimum needs a lower bound ("eq", "geq",
// "gt"), a maximum an upper bound ("eq", "leq", "lt"), "and" and "or"
// either.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

struct PMatcherContext;
struct RuleDetectionContext;
class RuleCompactArray;

namespace compact_array_detection {

// The capture slots of the pattern.
inline constexpr std::uint32_t kIntervalSlot = 0;    // the interval decision x
inline constexpr std::uint32_t kEndPointsSlot = 1;   // range(start(x), end(x))
inline constexpr std::uint32_t kSpanStartSlot = 2;   // a of range(a, b)
inline constexpr std::uint32_t kSpanEndSlot = 3;     // b of range(a, b)
inline constexpr std::uint32_t kFindValueSlot = 4;   // v of find(F, v)
inline constexpr std::uint32_t kFamilySlot = 5;      // F
inline constexpr std::uint32_t kFindSlot = 6;        // find(F, v)
inline constexpr std::uint32_t kAggregateSlot = 7;   // the aggregate A
inline constexpr std::uint32_t kAggregateSumSlot = 8;  // an integer sum of A alone
inline constexpr std::uint32_t kArrayValueSlot = 9;  // the table element W
inline constexpr std::uint32_t kValueSlot = 10;      // the value side V
inline constexpr std::uint32_t kComparisonSlot = 11;
inline constexpr std::uint32_t kLtSlot = 12;  // X < V
inline constexpr std::uint32_t kLeqSlot = 13;
inline constexpr std::uint32_t kEqSlot = 14;
inline constexpr std::uint32_t kGeqSlot = 15;
inline constexpr std::uint32_t kGtSlot = 16;  // X > V

// The comparison of X with V in five forms, the operands in either order,
// each form captured in its slot (12 X < V to 16 X > V) and the comparison
// in slot 11.
PAndPattern makeComparisonPattern(const PAndPattern& x, const PAndPattern& v);
// The kind code of X op V in a match of that pattern: "lt", "leq", "geq",
// "gt" from slots 12, 13, 15, 16, else "eq".
std::uint8_t matchedComparisonKind(const PMatcherContext& match) noexcept;
// No value occurs twice over the family's collections: by the family's own
// global occurrence range, or by that of another family holding every
// collection of this one.
bool isDisjointFamily(PNode family);
// The value of the table element `at` when the find at `find` yields j:
// every other index a constant. False when an index is neither, or one
// leaves its array.
bool arrayValueAt(PNode at, PNode find, std::int64_t j, std::int64_t& value);

}  // namespace compact_array_detection

// The pass's pattern: the comparison, or else an aggregate alone.
POrPattern buildCompactArrayPattern();

class RuleCompactArrayDetector {
public:
  virtual ~RuleCompactArrayDetector() = default;

  // Builds the rule of one match and registers it or files it in the pool.
  void onMatch(const PMatcherContext& match, RuleDetectionContext& context);
  // The bound pairs of the current match, one per collection; false when
  // the family is not disjoint or a table element cannot be read.
  bool computeBounds();
  // The comparison gives the side the aggregate's kind needs.
  bool hasRequiredSide();
  // Folds the rule into an earlier one on the same target and aggregate,
  // or appends it to the detected rules.
  void registerRule(std::unique_ptr<RuleCompactArray> rule, RuleDetectionContext& context);

  const std::vector<std::int64_t>& lowerBounds() const noexcept { return lowerBounds_; }
  const std::vector<std::int64_t>& upperBounds() const noexcept { return upperBounds_; }

private:
  std::vector<std::int64_t> lowerBounds_;
  std::vector<std::int64_t> upperBounds_;
  PNode family_, find_, aggregate_, aggregateSum_, arrayValue_, value_, comparison_;
  std::uint8_t comparisonKind_ = 0;
  std::uint8_t aggregateKind_ = 0;
  bool lowerSide_ = false;
  bool upperSide_ = false;
  std::unordered_map<std::uint32_t, std::vector<RuleCompactArray*>> rulesByTarget_;
};

// Runs the pass over the context's graph (nothing without one).
void detectCompactArrayRules(RuleDetectionContext& context);

}  // namespace vorlan
