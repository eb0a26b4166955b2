// The condensed node of a bounded cumul function: over a time window (or
// at all times) the cumul function of an interned expression stays within
// a lower and an upper side. Each side is a constant, an integer expression
// plus a constant, or a constant function of time; an absent side bounds
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

// One side of the comparison. When present it bounds the function at time t
// by function(t) when a function is set, else by value(expression) +
// constant when an expression is set, else by the constant.
struct CumulBound {
  std::int64_t constant = 0;
  PNode expression;
  std::int32_t function = -1;
  bool present = false;

  friend bool operator==(const CumulBound&, const CumulBound&) = default;
};

class CPNodeCumulCt : public SCondenser::CPNode {
 public:
  static constexpr std::uint32_t kNoWindow = 0xFFFFFFFFu;

  // Reads, each when not null: the window's model node (with a window), the
  // expression node of each present side, then for each term of the
  // expression its variable factor, its time node and, the first time it is
  // met, its collection node.
  CPNodeCumulCt(const SCondenser& condenser, std::uint32_t window, std::uint32_t expression, const CumulBound& lower,
                const CumulBound& upper);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Cumul); }
  bool skip() const override { return false; }
  // Posts the bounds on the engine cumul function of the expression
  // (SchedulingTranslator::buildCumulCt). When the function cannot be built
  // or the engine refuses a part, the node reports that it was not built,
  // so the driver counts the constraint among the lifted ones, and hands a
  // capacity root (fun_cumulative) to the translator's lifted capacities,
  // as the plain translation of that root would, so that its restriction
  // still applies.
  bool build(SchedulingTranslator& translator) override;
  // "cumul".
  std::string toString(const SCondenser& condenser) const override;

  // The condenser interval variable of the window; kNoWindow when the
  // bounds hold at all times.
  std::uint32_t window = kNoWindow;
  // The index of the interned expression (SCondenser::cumulExprs).
  std::uint32_t expression = 0;
  CumulBound lower;
  CumulBound upper;

  // The model constraint the node was recognised from (none for point
  // evaluations), read only by build.
  void keepRoot(PNode root) noexcept { root_ = root; }

 private:
  PNode root_;
};

}  // namespace vorlan
