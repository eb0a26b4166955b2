// The working record of the ejection-chain moves and the numeric machinery
// they share.
//
// A chain changes several scalar decisions at once so that the linear sums
// tying them together keep their values: the first decision moves, the
// change it causes in one of its sums is absorbed by a second decision of
// that sum (its compensator), whose move disturbs another sum of its own,
// absorbed by a third decision, and so on. Every decision moves by a fixed
// multiple (its delta) of one common step, bounded by a ratio test over the
// decisions' bounds and over the comparisons that hold the linking sums.
//
// A ChainState is built for one value type of sums: boolean sums (all
// children boolean), integer sums (boolean and integer children) or float
// sums (any scalar children, one float at least). The sums not tied to a
// fixed value are its inequality sums, the others its equality sums; a
// decision's links of the type list its inequality sums first.
//
// Values are never written before every check of an attempt has passed:
// the shapes plan their shifts (planShift), the record verifies that no
// decision moves twice and that every equality sum the chain links through
// keeps its value once the integral amounts are rounded (isBalancedPlan),
// and only then writes the plan (writePlan). The caller evaluates, then
// commits or rolls back.
//
// One record per move, used on the move's thread only. Vectors keep their
// capacity between attempts.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BasicMoveFixedFields;
class BasicMoveStructure;
class Category;
class Dag;
class RandomGenerator;
class TargetingManager;

enum class ChainDirection : std::uint8_t {
  Increase = 0,
  Decrease = 1,
  None = 2,
};

// Exchanges increase and decrease; none stays none.
constexpr ChainDirection flipDirection(ChainDirection d) noexcept {
  return d == ChainDirection::Increase   ? ChainDirection::Decrease
         : d == ChainDirection::Decrease ? ChainDirection::Increase
                                         : ChainDirection::None;
}
// The direction of a sum moved by a decision of coefficient c moving in d.
constexpr ChainDirection sumDirectionOf(ChainDirection d, double c) noexcept { return c > 0 ? d : flipDirection(d); }

// The value types of the sums a chain walks.
enum class ChainValueType : std::uint8_t {
  Bool = 0,
  Int = 1,
  Float = 2,
};

inline constexpr std::uint32_t kNoChainNode = ~std::uint32_t{0};

// One link of a chain: `decision` moves by delta per unit of step and
// passes its disturbance on through `sum`, where `compensator` absorbs it.
// Invariant after propagation: sumChange == delta * coefficient and, with
// a compensator, compensatorDelta == -sumChange / compensatorCoefficient.
struct ChainLink {
  std::uint32_t decision = kNoChainNode;
  std::uint32_t position = 0;
  double coefficient = 0;
  ChainDirection direction = ChainDirection::None;
  ChainDirection sumDirection = ChainDirection::None;
  double delta = 0;
  std::uint32_t sum = kNoChainNode;
  bool inequality = false;  // the sum is not tied to a fixed value
  double sumChange = 0;
  std::uint32_t compensator = kNoChainNode;
  std::uint32_t compensatorPosition = 0;
  double compensatorCoefficient = std::numeric_limits<double>::quiet_NaN();
  ChainDirection compensatorDirection = ChainDirection::None;
  double compensatorDelta = 0;

  bool hasCompensator() const noexcept { return compensator != kNoChainNode; }
};

using ChainLinks = std::vector<ChainLink>;

// Fills delta, sum change and compensator delta along the links, the first
// delta being d (NaN compensator delta where there is no compensator).
void propagateChainDeltas(ChainLinks& links, double d);

// The links of one decision to the sums of one type: `sums` and
// `positions` entry by entry, the first nbInequality entries inequality
// sums, the rest equality sums.
struct ChainDecisionLinks {
  NodeIndex decision = 0;
  std::span<const std::int32_t> sums;
  std::span<const std::uint32_t> positions;
  std::uint32_t nbInequality = 0;

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(sums.size()); }
  std::uint32_t nbEquality() const noexcept { return size() - nbInequality; }
};

class ChainState {
public:
  ChainState(BasicMoveStructure& structure, ChainValueType type);

  // Borrowed context.
  BasicMoveStructure& structure() const noexcept { return *structure_; }
  const KernelDag& kernel() const noexcept { return *kernel_; }
  RandomGenerator& random() const noexcept { return *random_; }
  Dag& dag() const noexcept { return *dag_; }
  const BasicMoveFixedFields& fields() const noexcept { return *fields_; }
  ChainValueType type() const noexcept { return type_; }

  // Scratch of the current attempt.
  std::uint32_t startDecision = kNoChainNode;
  std::uint32_t targetDecision = kNoChainNode;  // kNoChainNode: not targeted
  double targetValue = 0;
  std::vector<std::uint32_t> visited;
  bool unitStep = false;
  double step = 0;
  double lower = 0;  // L
  double upper = 0;  // U
  ChainLinks chain;

  // --- The sums and links of the type.
  const Category& allSums() const noexcept { return *allSums_; }
  const Category& inequalitySums() const noexcept { return *inequalitySums_; }
  const Category& equalitySums() const noexcept { return *equalitySums_; }
  ChainDecisionLinks linksOf(NodeIndex decision) const;
  // The decision's coefficient at a child position of a sum: the scalar
  // sum coefficient, 1 for a plain sum.
  double coefficientAt(NodeIndex sum, std::uint32_t position) const;
  // Boolean decision for the boolean type, boolean or integer for the
  // integer type, any scalar decision for the float type.
  bool acceptsDecision(NodeIndex decision) const;
  bool isVisited(NodeIndex decision) const;
  void markVisited(NodeIndex decision) { visited.push_back(decision); }

  // --- Step computation.
  void narrowByDecision(NodeIndex decision, double delta);
  void narrowByLinks(const ChainLinks& links);
  void narrowByComparisons(const ChainLink& link);
  // The step (also stored), NaN when there is none.
  double finaliseStep(const ChainLinks& links);

  // --- Value writes. The new tentative value of a shift of `decision` by
  // x from its committed value (rounded toward zero with a 1e-6 tolerance
  // for integral decisions, clamped to the bounds; in unit-step mode x is
  // +1 up and -1 down).
  double shiftedValue(NodeIndex decision, bool up, double x) const;
  void shiftUp(NodeIndex decision, double x);
  void shiftDown(NodeIndex decision, double x);
  // The integral form: committed value + n (64-bit value-space integer)
  // clamped; marks the decision only when its tentative value changes.
  void shiftInteger(NodeIndex decision, std::int64_t n);

  // --- Planned writes (see the header comment).
  void clearPlan() { plan_.clear(); }
  // Plans the shift of a link's decision by its direction (none: nothing).
  void planShift(NodeIndex decision, ChainDirection direction, double x);
  void planLinkDecisions(const ChainLinks& links);
  void planLastCompensator(const ChainLinks& links);
  // No decision planned twice, and every equality link sum of `links`
  // keeps its value under the plan.
  bool isBalancedPlan(std::span<const ChainLinks* const> links) const;
  void writePlan();

  // --- Chain growth (false when the chain cannot act).
  bool startChain(ChainLinks& links);
  bool startFromViolatedConstraint(ChainLinks& links);
  bool startFromViolatedSum(ChainLinks& links, NodeIndex sum);
  bool startInSum(ChainLinks& links, NodeIndex sum, ChainDirection sumDirection);
  bool addFirstLink(ChainLinks& links, NodeIndex sum, std::uint32_t position, ChainDirection sumDirection);
  std::int32_t drawCompensator(const ChainLink& link);
  std::int32_t chooseCompensator(const ChainLink& link);
  bool linkCompensator(ChainLink& link);
  // Appends the link of `decision` (moving in `direction`) through another
  // of its sums than `previousSum`, equality sums first unless its only
  // equality sum is the previous one (an equality link).
  bool extend(ChainLinks& links, NodeIndex decision, ChainDirection direction, NodeIndex previousSum,
              bool previousInequality);
  bool growChain(ChainLinks& links);
  bool closePath(ChainLink& link);

  // --- Cycle start and closing.
  bool startCycle(ChainLinks& a, ChainLinks& b);
  // The number of candidates of the link sum against its sum direction.
  std::uint32_t compensationCount(const ChainLink& link) const;
  // k - 2 growths of the chain with fewer compensation candidates.
  bool growCycle(ChainLinks& a, ChainLinks& b, std::uint32_t k);
  bool closeCycle(ChainLinks& a, ChainLinks& b);

  // Targeting for the type; true when a decision was kept.
  bool askTargeting(TargetingManager& targeting, std::uint32_t rate);
  // The direction a decision starts in: up from its lower bound, down from
  // its upper bound, else a fair coin.
  ChainDirection initialDirection(NodeIndex decision);
  // A random candidate position of `sum` raising (up) or lowering it, or
  // -1 when there is none.
  std::int32_t randomCandidate(NodeIndex sum, bool up);
  bool coin();

private:
  // The decision's coefficient in `sum` summed over its occurrences; 0
  // when it is not a child of the sum.
  double coefficientIn(NodeIndex decision, NodeIndex sum) const;
  bool appendStartLink(ChainLinks& links, NodeIndex decision, ChainDirection direction);
  // Appends the decision's link through an admissible sum of its equality
  // links (useEquality) or inequality links, other than `excluded`; false
  // when there is none or the coefficient there is 0.
  bool appendDecisionLink(ChainLinks& links, const ChainDecisionLinks& l, NodeIndex decision,
                          ChainDirection direction, bool useEquality, std::int32_t excluded);

  struct PlannedValue {
    NodeIndex decision;
    double value;
  };

  BasicMoveStructure* structure_;
  const KernelDag* kernel_;
  RandomGenerator* random_;
  Dag* dag_;
  const BasicMoveFixedFields* fields_;
  ChainValueType type_;
  const Category* allSums_;
  const Category* inequalitySums_;
  const Category* equalitySums_;
  std::vector<PlannedValue> plan_;
  mutable std::vector<NodeIndex> scratch_;
};

}  // namespace vorlan
