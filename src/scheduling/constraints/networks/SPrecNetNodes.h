// The nodes and arcs of the precedence network: the time points of
// intervals and integer variables and the precedences between them, as the
// nodes and arcs of a simple temporal network over 64-bit integers.
//
// A node reads and narrows the quantity it stands for (an interval's start
// or end, an integer variable, or bounds of its own). Its setters answer
// false exactly when the call left the variable failed; they do not say
// whether anything changed. An arc from S to T states T >= S + length; its
// class decides when it may push S's minimum onto T (forward) or T's
// maximum onto S (backward), which depends on the presence of its ends.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/Stn.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;
class SLogNetNode;
class SModel;
class SPrecNet;

// A node of the precedence network (a time point of a variable, or a free
// point). The temporal network's bound questions are answered by min, max,
// setMin and setMax; an absent node is ignored by the propagation, and a
// contradiction on a node is absorbed exactly when the node can be made
// absent.
class SPrecNetNode : public Stn<std::int64_t>::Node {
 public:
  virtual bool isPresent() const = 0;
  virtual bool isAbsent() const = 0;
  virtual std::int64_t min() const = 0;
  virtual std::int64_t max() const = 0;
  bool setPresent() override = 0;
  virtual bool setAbsent() = 0;
  virtual bool setMin(std::int64_t v) = 0;
  virtual bool setMax(std::int64_t v) = 0;
  std::string toString() const override = 0;
  virtual bool isInteger() const { return false; }
  virtual bool isInterval() const { return false; }
  virtual bool isStart() const { return false; }
  virtual bool isEnd() const { return false; }
  virtual bool isLinkedToInterval() const { return true; }
  // The logical network's node of the presence literal, or null.
  virtual SLogNetNode* logicNode() const = 0;
  // The owning model, the context of implication tests; null for a node
  // that belongs to no variable.
  virtual SModel* model() const = 0;

  bool isIgnored() const final { return isAbsent(); }
  std::int64_t lowerBound() const final { return min(); }
  std::int64_t upperBound() const final { return max(); }
  bool setLowerBound(std::int64_t value) final { return setMin(value); }
  bool setUpperBound(std::int64_t value) final { return setMax(value); }
  bool onInconsistent() final { return setAbsent(); }

  // Group number of the network's grouping pass; -1 until grouped.
  std::int32_t group = -1;
};

// A time point of an interval variable.
class SPrecNetIntervalNode : public SPrecNetNode {
 public:
  explicit SPrecNetIntervalNode(SIntervalVar& interval) noexcept : var(&interval) {}

  bool isPresent() const override;
  bool isAbsent() const override;
  bool setPresent() override;
  bool setAbsent() override;
  bool isInterval() const override { return true; }
  SLogNetNode* logicNode() const override;
  SModel* model() const override;

  SIntervalVar* var;
};

// The start of an interval: its start range.
class SPrecNetStartNode final : public SPrecNetIntervalNode {
 public:
  using SPrecNetIntervalNode::SPrecNetIntervalNode;

  std::int64_t min() const override;
  std::int64_t max() const override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  bool isStart() const override { return true; }
  // The start view's name when the interval has one, else "s_" and the
  // interval's name.
  std::string toString() const override;
};

// The end of an interval: its end range.
class SPrecNetEndNode final : public SPrecNetIntervalNode {
 public:
  using SPrecNetIntervalNode::SPrecNetIntervalNode;

  std::int64_t min() const override;
  std::int64_t max() const override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  bool isEnd() const override { return true; }
  // The end view's name when the interval has one, else "e_" and the
  // interval's name.
  std::string toString() const override;
};

// An integer variable taking part in precedences.
class SPrecNetIntegerNode final : public SPrecNetNode {
 public:
  explicit SPrecNetIntegerNode(SIntegerVar& variable) noexcept : var(&variable) {}

  bool isPresent() const override;
  bool isAbsent() const override;
  std::int64_t min() const override;
  std::int64_t max() const override;
  bool setPresent() override;
  bool setAbsent() override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  // The variable's name.
  std::string toString() const override;
  bool isInteger() const override { return true; }
  bool isLinkedToInterval() const override { return linkedToInterval; }
  SLogNetNode* logicNode() const override;
  SModel* model() const override;

  SIntegerVar* var;
  // Cleared by the grouping when no interval node is connected to this one.
  bool linkedToInterval = true;
};

// A free point with bounds of its own, always present. Once its bounds
// cross it never changes again and every setter fails.
class SPrecNetEmptyNode final : public SPrecNetNode {
 public:
  SPrecNetEmptyNode(std::int64_t lower, std::int64_t upper) noexcept : lo(lower), hi(upper) {}

  bool isPresent() const override { return true; }
  bool isAbsent() const override { return false; }
  std::int64_t min() const override { return lo; }
  std::int64_t max() const override { return hi; }
  bool setPresent() override { return true; }
  // It cannot be absent: a contradiction on it is a conflict.
  bool setAbsent() override { return false; }
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  // "empty_" and the node's index.
  std::string toString() const override;
  SLogNetNode* logicNode() const override { return nullptr; }
  SModel* model() const override { return nullptr; }

  std::int64_t lo;
  std::int64_t hi;
};

// An arc of the precedence network.
class SPrecNetArc : public Stn<std::int64_t>::Arc {
 public:
  // The delay can be at most `bound`: a constant delay answers whether it
  // fits, a variable delay narrows its variable and answers whether the
  // variable is not failed.
  virtual bool restrictLength(std::int64_t bound) = 0;
  // One of a pair of opposite arcs tying two nodes together.
  virtual bool isEqualityLink() const = 0;
  // Stands for a precedence of the model (listed in the network's print).
  virtual bool isListed() const = 0;
  // General arcs: recompute when presence implications allow pushing.
  virtual void refreshImplications() {}
  // Called when the network is attached.
  virtual void attach() {}

  SPrecNetNode* sourceNode() const noexcept { return static_cast<SPrecNetNode*>(source()); }
  SPrecNetNode* targetNode() const noexcept { return static_cast<SPrecNetNode*>(target()); }
};

// The printed forms shared by the arc classes. Plain: "S <= T". Constant:
// "S + d <= T" for d > 0, "S - |d| <= T" for d < 0, plain for d = 0.
std::string sPrecNetPlainForm(const SPrecNetArc& arc);
std::string sPrecNetConstantForm(const SPrecNetArc& arc, std::int64_t delay);

template <bool kEqualityLink, bool kListed>
class SPrecNetBaseArc : public SPrecNetArc {
 public:
  bool isEqualityLink() const final { return kEqualityLink; }
  bool isListed() const final { return kListed; }
};

// Pushes both ways, whatever the ends.
template <bool B1, bool B2>
class SPrecNetFullArc final : public SPrecNetBaseArc<B1, B2> {
 public:
  std::int64_t length() const override { return 0; }
  bool restrictLength(std::int64_t bound) override { return bound >= 0; }
  std::string toString() const override { return sPrecNetPlainForm(*this); }
};

template <bool B1, bool B2>
class SPrecNetFullCstArc final : public SPrecNetBaseArc<B1, B2> {
 public:
  explicit SPrecNetFullCstArc(std::int64_t d) noexcept : delay(d) {}
  std::int64_t length() const override { return delay; }
  bool restrictLength(std::int64_t bound) override { return bound >= delay; }
  std::string toString() const override { return sPrecNetConstantForm(*this, delay); }

  std::int64_t delay;
};

// Only lowers the source's maximum, and only while the source may exist.
template <bool B1, bool B2>
class SPrecNetOnSourceArc final : public SPrecNetBaseArc<B1, B2> {
 public:
  std::int64_t length() const override { return 0; }
  bool restrictLength(std::int64_t bound) override { return bound >= 0; }
  bool isBackwardActive() const override { return !this->sourceNode()->isAbsent(); }
  bool isForwardActive() const override { return false; }
  std::string toString() const override { return sPrecNetPlainForm(*this); }
};

template <bool B1, bool B2>
class SPrecNetOnSourceCstArc final : public SPrecNetBaseArc<B1, B2> {
 public:
  explicit SPrecNetOnSourceCstArc(std::int64_t d) noexcept : delay(d) {}
  std::int64_t length() const override { return delay; }
  bool restrictLength(std::int64_t bound) override { return bound >= delay; }
  bool isBackwardActive() const override { return !this->sourceNode()->isAbsent(); }
  bool isForwardActive() const override { return false; }
  std::string toString() const override { return sPrecNetConstantForm(*this, delay); }

  std::int64_t delay;
};

// Only raises the target's minimum, and only while the target may exist.
template <bool B1, bool B2>
class SPrecNetOnTargetArc final : public SPrecNetBaseArc<B1, B2> {
 public:
  std::int64_t length() const override { return 0; }
  bool restrictLength(std::int64_t bound) override { return bound >= 0; }
  bool isBackwardActive() const override { return false; }
  bool isForwardActive() const override { return !this->targetNode()->isAbsent(); }
  std::string toString() const override { return sPrecNetPlainForm(*this); }
};

template <bool B1, bool B2>
class SPrecNetOnTargetCstArc final : public SPrecNetBaseArc<B1, B2> {
 public:
  explicit SPrecNetOnTargetCstArc(std::int64_t d) noexcept : delay(d) {}
  std::int64_t length() const override { return delay; }
  bool restrictLength(std::int64_t bound) override { return bound >= delay; }
  bool isBackwardActive() const override { return false; }
  bool isForwardActive() const override { return !this->targetNode()->isAbsent(); }
  std::string toString() const override { return sPrecNetConstantForm(*this, delay); }

  std::int64_t delay;
};

// Between ends whose presence may be open. Bounds pushed into a node hold
// on the assumption that it is present, so the arc pushes into its source
// (target) when the source's (target's) presence implies the other end's,
// or when that other end is present already.
template <bool B1, bool B2>
class SPrecNetGeneralArc : public SPrecNetBaseArc<B1, B2> {
 public:
  std::int64_t length() const override { return 0; }
  bool restrictLength(std::int64_t bound) override { return bound >= 0; }
  bool isBackwardActive() const override { return backwardAlways != 0 || this->targetNode()->isPresent(); }
  bool isForwardActive() const override { return forwardAlways != 0 || this->sourceNode()->isPresent(); }
  std::string toString() const override { return sPrecNetPlainForm(*this); }
  // backwardAlways: the source's presence implies the target's;
  // forwardAlways: the target's presence implies the source's. Both kept
  // when an end has no presence literal.
  void refreshImplications() override;
  void attach() override { refreshImplications(); }

  std::uint8_t backwardAlways = 0;
  std::uint8_t forwardAlways = 0;
};

template <bool B1, bool B2>
class SPrecNetGeneralCstArc final : public SPrecNetGeneralArc<B1, B2> {
 public:
  explicit SPrecNetGeneralCstArc(std::int64_t d) noexcept : delay(d) {}
  std::int64_t length() const override { return delay; }
  bool restrictLength(std::int64_t bound) override { return bound >= delay; }
  std::string toString() const override { return sPrecNetConstantForm(*this, delay); }

  std::int64_t delay;
};

// target >= source + x + c, with x's minimum as the length.
class SPrecNetFullVarArc final : public SPrecNetBaseArc<false, true> {
 public:
  SPrecNetFullVarArc(std::int64_t c, SIntegerVar& x, SPrecNet& network) noexcept
      : constant(c), var(&x), net(&network) {}
  std::int64_t length() const override;
  // x <= bound - c.
  bool restrictLength(std::int64_t bound) override;
  // "S + c + x <= T" ("- |c|" for a negative c, nothing for 0).
  std::string toString() const override;
  // Subscribes the listener "propagateArcVarMin" to x's bounds and, for
  // lazy mode where only that list is called, to x's fixing.
  void attach() override;

  std::int64_t constant;
  SIntegerVar* var;
  SPrecNet* net;
};

// The opposite arc of an equality target = source + x + c, from the target
// back to the source: source >= target - x - c, with -x.max - c as length.
class SPrecNetFullOppVarArc final : public SPrecNetBaseArc<false, true> {
 public:
  SPrecNetFullOppVarArc(std::int64_t c, SIntegerVar& x, SPrecNet& network) noexcept
      : constant(c), var(&x), net(&network) {}
  std::int64_t length() const override;
  // x >= -bound - c.
  bool restrictLength(std::int64_t bound) override;
  // "S - c - x <= T" ("+ |c|" for a negative c, nothing for 0).
  std::string toString() const override;
  // Subscribes the listener "propagateArcVarMax" to x's bounds and, for
  // lazy mode where only that list is called, to x's fixing.
  void attach() override;

  std::int64_t constant;
  SIntegerVar* var;
  SPrecNet* net;
};

// From an interval's start to its end: end >= start + lengthMin.
class SPrecNetLMinArc final : public SPrecNetBaseArc<true, false> {
 public:
  explicit SPrecNetLMinArc(SIntervalVar& interval) noexcept : var(&interval) {}
  std::int64_t length() const override;
  // lengthMax <= bound.
  bool restrictLength(std::int64_t bound) override;

  SIntervalVar* var;
};

// From an interval's end to its start: start >= end - lengthMax.
class SPrecNetLMaxArc final : public SPrecNetBaseArc<true, false> {
 public:
  explicit SPrecNetLMaxArc(SIntervalVar& interval) noexcept : var(&interval) {}
  std::int64_t length() const override;
  // lengthMin >= -bound.
  bool restrictLength(std::int64_t bound) override;

  SIntervalVar* var;
};

// The positional arcs of the search.
class SPrecNetPosArc final : public SPrecNetBaseArc<false, true> {
 public:
  std::int64_t length() const override { return 0; }
  bool restrictLength(std::int64_t bound) override { return bound >= 0; }
  // The plain form, then " (pos)".
  std::string toString() const override;
};

class SPrecNetPosCstArc final : public SPrecNetBaseArc<false, true> {
 public:
  explicit SPrecNetPosCstArc(std::int64_t d) noexcept : delay(d) {}
  std::int64_t length() const override { return delay; }
  bool restrictLength(std::int64_t bound) override { return bound >= delay; }
  // "S + d <= T (pos)", d printed with its sign.
  std::string toString() const override;

  std::int64_t delay;
};

extern template class SPrecNetGeneralArc<false, false>;
extern template class SPrecNetGeneralArc<false, true>;
extern template class SPrecNetGeneralArc<true, false>;
extern template class SPrecNetGeneralCstArc<false, true>;

}  // namespace vorlan
