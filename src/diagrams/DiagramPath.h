#pragma once
// The side constraints that dynamic programs attach to the arcs of a decision
// diagram: every arc of a constraint counts 1, and the flows over its arcs sum
// to exactly K or to at most K. The routing program registers one of the
// 1-classes per customer, the packing program the K-classes.

#include "diagrams/DiagramRecords.h"

#include <cstdint>

namespace vorlan {

template <class State, class Label>
class ExactlyKFlowConstraint : public FlowConstraint<State, Label> {
 public:
  ExactlyKFlowConstraint(int32_t k, double initialMultiplier)
      : FlowConstraint<State, Label>(FlowConstraintKind::Exactly, initialMultiplier), k(k) {}
  int32_t coefficient(const State&, int32_t, const Label&, const State&) const override { return 1; }
  int32_t bound() const override { return k; }

  int32_t k;
};

template <class State, class Label>
class Exactly1FlowConstraint : public ExactlyKFlowConstraint<State, Label> {
 public:
  explicit Exactly1FlowConstraint(double initialMultiplier) : ExactlyKFlowConstraint<State, Label>(1, initialMultiplier) {}
};

template <class State, class Label>
class LessEqualKFlowConstraint : public FlowConstraint<State, Label> {
 public:
  LessEqualKFlowConstraint(int32_t k, double initialMultiplier)
      : FlowConstraint<State, Label>(FlowConstraintKind::LessEqual, initialMultiplier), k(k) {}
  int32_t coefficient(const State&, int32_t, const Label&, const State&) const override { return 1; }
  int32_t bound() const override { return k; }

  int32_t k;
};

template <class State, class Label>
class LessEqual1FlowConstraint : public LessEqualKFlowConstraint<State, Label> {
 public:
  explicit LessEqual1FlowConstraint(double initialMultiplier)
      : LessEqualKFlowConstraint<State, Label>(1, initialMultiplier) {}
};

}  // namespace vorlan
