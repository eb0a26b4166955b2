// The two ends of a tracked sub-model.
//
// At the top, the comparison trackers shadow the constraints a <= b,
// a >= b and a == b over integer or double sides (child 0 is a, child 1 is
// b). Each keeps slack = b - a under the virtual flips (wrap-around 64-bit
// arithmetic for the integer forms, a double for the double forms) and
// turns the wish to make the comparison true or false into a raise or a
// lower of one side; it keeps no subset, its abilities follow from the
// slack and its sides' counts, and they reach its parents whenever they
// change, with or without a change of the truth. The double forms are true within the
// tolerance of approxEqual(slack, 0, 1e-6), i.e. |slack| <= 2e-6, and a NaN
// slack makes them false.
//
// At the bottom, the boolean tracker shadows one boolean decision: the only
// tracker that flips anything. It keeps no copy of the decision's value
// (which a commit could leave stale): its value is the committed value
// (NaN reads as true) exclusive-or whether the owner holds the decision as
// flipped. A decision is flipped at most once per move; the owner undoes
// the flips.
//
// "Which side moves" for a wish: raising the slack means raising b or
// lowering a. Making a <= b true raises the slack, a >= b lowers it, a == b
// raises it when it is negative and lowers it when it is positive; making
// a == b false takes any flip below either side. Every choice between the
// two sides draws one coin c in [0, 2): side c is tried first.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "localsearch/tracking/ConstraintTracking.h"

namespace vorlan {

enum class ComparisonSense : std::uint8_t { kLeq, kGeq, kEq };

struct LeqTraits {
  using Slack = std::int64_t;
  static constexpr ComparisonSense kSense = ComparisonSense::kLeq;
  static constexpr std::string_view kCheckMessage = "DynamicConstraintNodeLeq::check : ";
};
struct GeqTraits {
  using Slack = std::int64_t;
  static constexpr ComparisonSense kSense = ComparisonSense::kGeq;
  static constexpr std::string_view kCheckMessage = "DynamicConstraintNodeGeq::check : ";
};
struct EqTraits {
  using Slack = std::int64_t;
  static constexpr ComparisonSense kSense = ComparisonSense::kEq;
  static constexpr std::string_view kCheckMessage = "DynamicConstraintNodeEq::check : ";
};
struct DoubleLeqTraits {
  using Slack = double;
  static constexpr ComparisonSense kSense = ComparisonSense::kLeq;
  static constexpr std::string_view kCheckMessage = "DynamicConstraintNodeDoubleLeq::check : ";
};
struct DoubleGeqTraits {
  using Slack = double;
  static constexpr ComparisonSense kSense = ComparisonSense::kGeq;
  static constexpr std::string_view kCheckMessage = "DynamicConstraintNodeDoubleGeq::check : ";
};
struct DoubleEqTraits {
  using Slack = double;
  static constexpr ComparisonSense kSense = ComparisonSense::kEq;
  static constexpr std::string_view kCheckMessage = "DynamicConstraintNodeDoubleEq::check : ";
};

// The truth of a comparison of the given sense over its slack b - a.
bool comparisonHolds(ComparisonSense sense, std::int64_t slack) noexcept;
bool comparisonHolds(ComparisonSense sense, double slack) noexcept;

// The tracker of a comparison; Traits give the slack type, the sense and
// the self-test message.
template <typename Traits>
class DynamicConstraintNodeComparison final : public DynamicConstraintNode {
public:
  using Slack = typename Traits::Slack;

  // slack = b - a from the children; nothing is propagated.
  DynamicConstraintNodeComparison(AutonomousStructure& owner, const StaticConstraintNode& staticNode);

  Slack slack() const noexcept { return slack_; }
  bool holds() const noexcept { return comparisonHolds(Traits::kSense, slack_); }

  std::int64_t intValue() const override { return holds() ? 1 : 0; }
  double doubleValue() const override { return holds() ? 1.0 : 0.0; }
  bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) override;
  bool increase(std::uint32_t& randomState, bool onlyRepairing) override;
  bool decrease(std::uint32_t& randomState, bool onlyRepairing) override;
  std::uint32_t nbIncreasing() const override;
  std::uint32_t nbDecreasing() const override;
  bool pickRepairChild(std::uint32_t& randomState, bool increase, std::uint32_t& trackerIndex,
                       bool& childIncrease) override;
  // The recomputed slack must equal the kept one (double forms: within
  // approxEqual(., ., 1e-6), so a NaN on either side fails).
  void check() const override;
  // Integer forms: the slack moves by the child's change, and the child's
  // ability flags are recorded for its side. Double forms convert plainly
  // and continue as childChangedDouble. Either way the parents hear of a
  // change of the truth or of the abilities (nbIncreasing, nbDecreasing
  // non-zero); equal values leave the slack.
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;
  // Double forms only; the integer forms ignore it.
  void childChangedDouble(std::uint32_t pos, double oldValue, double newValue, bool childCanIncrease,
                          bool childCanDecrease) override;

private:
  Slack recomputedSlack() const noexcept;
  // Whether making the comparison true raises the slack (a == b: by the
  // sign of the slack).
  bool raiseMovesSlackUp() const noexcept;
  // Moves side pos so that the slack goes up (slackUp) or down.
  bool moveSide(std::uint32_t pos, bool slackUp, std::uint32_t& randomState, bool onlyRepairing) const;
  // The side's count in the direction that moves the slack up or down.
  std::uint32_t sideCount(std::uint32_t pos, bool slackUp) const;
  // Side c first (when tracked), then the other side.
  bool moveSides(bool slackUp, std::uint32_t& randomState, bool onlyRepairing) const;
  // Records the abilities a side sent (at construction: its counts).
  void recordSide(std::uint32_t pos, bool canIncrease, bool canDecrease) noexcept;
  // Whether some side can move the slack up (slackUp) or down, by the
  // abilities the sides last sent.
  bool slackCanMove(bool slackUp) const noexcept;
  // Sends the truth before and after a child's notification, with the
  // abilities that follow from the slack and the sides' abilities.
  void afterSlackChange(bool before);

  Slack slack_;
  // The abilities each side last sent: side 0 (a) and side 1 (b), raise
  // and lower; an untracked side has none. Outside a propagation they are
  // the sides' counts read as flags, so the abilities this tracker sends
  // equal nbIncreasing() != 0 and nbDecreasing() != 0 without reading the
  // sides again.
  bool sideCanIncrease_[2] = {false, false};
  bool sideCanDecrease_[2] = {false, false};
};

using DynamicConstraintNodeLeq = DynamicConstraintNodeComparison<LeqTraits>;
using DynamicConstraintNodeGeq = DynamicConstraintNodeComparison<GeqTraits>;
using DynamicConstraintNodeEq = DynamicConstraintNodeComparison<EqTraits>;
using DynamicConstraintNodeDoubleLeq = DynamicConstraintNodeComparison<DoubleLeqTraits>;
using DynamicConstraintNodeDoubleGeq = DynamicConstraintNodeComparison<DoubleGeqTraits>;
using DynamicConstraintNodeDoubleEq = DynamicConstraintNodeComparison<DoubleEqTraits>;

// The static node of a comparison: nothing beyond the base; keeps the base
// answer false for listsChildren.
template <typename Traits>
class StaticConstraintNodeComparison final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;
  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
};

using StaticConstraintNodeLeq = StaticConstraintNodeComparison<LeqTraits>;
using StaticConstraintNodeGeq = StaticConstraintNodeComparison<GeqTraits>;
using StaticConstraintNodeEq = StaticConstraintNodeComparison<EqTraits>;
using StaticConstraintNodeDoubleLeq = StaticConstraintNodeComparison<DoubleLeqTraits>;
using StaticConstraintNodeDoubleGeq = StaticConstraintNodeComparison<DoubleGeqTraits>;
using StaticConstraintNodeDoubleEq = StaticConstraintNodeComparison<DoubleEqTraits>;

// The tracker of one boolean decision; keeps nothing but its owner and
// static node.
class DynamicConstraintNodeBool final : public DynamicConstraintNode {
public:
  DynamicConstraintNodeBool(AutonomousStructure& owner, const StaticConstraintNodeBool& staticNode)
      : DynamicConstraintNode(owner, staticNode) {}

  const StaticConstraintNodeBool& boolNode() const noexcept {
    return static_cast<const StaticConstraintNodeBool&>(staticNode());
  }
  // Whether the decision is held as flipped by the owner.
  bool isFlipped() const noexcept;
  // The committed value of the decision, NaN reading as true.
  bool committedValue() const noexcept;

  std::int64_t intValue() const override { return committedValue() != isFlipped() ? 1 : 0; }
  double doubleValue() const override { return static_cast<double>(intValue()); }
  // Flips the decision unless it is flipped already; propagates the change.
  bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) override;
  bool increase(std::uint32_t& randomState, bool onlyRepairing) override;
  bool decrease(std::uint32_t& randomState, bool onlyRepairing) override;
  std::uint32_t nbIncreasing() const override { return intValue() == 0 ? 1 : 0; }
  std::uint32_t nbDecreasing() const override { return static_cast<std::uint32_t>(intValue()); }
  void collectMovableDecisions(bool increase, std::span<const std::uint32_t> sortedList,
                               std::vector<std::uint32_t>& out) const override;
  void sampleSharedDecisions(std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                             std::vector<std::uint32_t>& out, std::uint32_t max) const override;
  void check() const override {}
  void childChanged(std::uint32_t, std::int64_t, std::int64_t, bool, bool) override {}
};

}  // namespace vorlan
