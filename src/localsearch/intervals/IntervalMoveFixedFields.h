// What the interval moves know about the interval decisions of a kernel
// model before the search starts: which interval decisions are optional,
// which sums of presences are alternatives (at most so many of their
// optional intervals present), and the chains of optional occurrences the
// chain detection found, filed into three groups.
//
// Built once per solve by the environment, the chains added once right
// after; read-only from then on, so every search task reads it without
// locking. The kernel model must outlive the record.
//
// The helpers at the top are the reads every interval move shares: the
// bounds of an interval decision and its handler in a search context.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan {

class Dag;
class NodeInterval;
struct PresenceChain;

// The domain of an interval decision as the moves read it: the ranges of
// its start, end and length and its presence mode (one of the
// NodeIntervalStructure constants: 0 always present, 1 always absent,
// 2 optional). A move never changes an interval whose mode is 1.
struct IntervalDecisionBounds {
  static constexpr std::int32_t kAlwaysPresent = 0;
  static constexpr std::int32_t kAlwaysAbsent = 1;
  static constexpr std::int32_t kOptional = 2;

  double startMin = 0;
  double startMax = 0;
  double endMin = 0;
  double endMax = 0;
  double lengthMin = 0;
  double lengthMax = 0;
  std::int32_t presenceMode = kOptional;

  bool startWithin(double s) const noexcept { return s >= startMin && s <= startMax; }
  bool endWithin(double e) const noexcept { return e >= endMin && e <= endMax; }
  bool lengthWithin(double l) const noexcept { return l >= lengthMin && l <= lengthMax; }
  // Start, end and length e - s all within their ranges (false for NaN).
  bool windowWithin(double s, double e) const noexcept { return startWithin(s) && endWithin(e) && lengthWithin(e - s); }
};

// The bounds of interval decision `node`, from its interval descriptor; a
// decision without one is optional over every start and end, of any
// non-negative length (the rule of clampToIntervalDomain).
IntervalDecisionBounds intervalDecisionBounds(const KernelDag& kernel, NodeIndex node) noexcept;

// The handler of interval decision `node` in a search context: its
// committed and tentative start, end and presence.
const NodeInterval& intervalValueOf(const Dag& dag, NodeIndex node) noexcept;

class IntervalMoveFixedFields {
public:
  // Builds the classification over the finalised model: the optional
  // intervals first, the alternatives second, closed on the model's
  // priority levels. No chain yet.
  explicit IntervalMoveFixedFields(const KernelDag& kernel);
  ~IntervalMoveFixedFields();
  IntervalMoveFixedFields(const IntervalMoveFixedFields&) = delete;
  IntervalMoveFixedFields& operator=(const IntervalMoveFixedFields&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  const NodeClassification& classification() const noexcept { return classification_; }
  // Every interval decision of presence mode 2.
  const NodeCategory& optionalIntervals() const noexcept { return optionalIntervals_; }
  // Every sum node with at least one operand, all of them presences, and
  // more than one of those presences reading an optional interval
  // decision (its first operand).
  const NodeCategory& alternatives() const noexcept { return alternatives_; }

  // The predicates of the two categories.
  bool isOptionalInterval(NodeIndex node) const noexcept;
  bool isAlternative(NodeIndex node) const noexcept;

  // Takes the chains found by the chain detection and empties `chains`.
  // In input order, a chain without interval is dropped, one with varying
  // lengths goes to the variable-length group, else one whose intervals all
  // share one fixed length to the uniform-length group, else to the others.
  void addPresenceChains(std::vector<PresenceChain>& chains);

  const std::vector<PresenceChain>& variableLengthChains() const noexcept { return variableLengthChains_; }
  const std::vector<PresenceChain>& uniformLengthChains() const noexcept { return uniformLengthChains_; }
  const std::vector<PresenceChain>& otherChains() const noexcept { return otherChains_; }
  // The three groups end to end: variable-length, uniform-length, others.
  std::uint32_t nbChains() const noexcept;
  // The i-th chain of that concatenation; i must be below nbChains().
  const PresenceChain& chainAt(std::uint32_t i) const noexcept;

  // The optional intervals at every priority level.
  std::uint32_t nbOptionalIntervals() const noexcept { return optionalIntervals_.count(); }
  // The interval decisions of the model (its interval-decision category).
  std::uint32_t nbIntervalDecisions() const noexcept;

private:
  const KernelDag* kernel_;
  NodeClassification classification_;
  NodeCategory optionalIntervals_;
  NodeCategory alternatives_;
  std::vector<PresenceChain> variableLengthChains_;
  std::vector<PresenceChain> uniformLengthChains_;
  std::vector<PresenceChain> otherChains_;
};

}  // namespace vorlan
