// Handlers of the scalar arithmetic and logic operators: if, abs,
// distance, double_divide, double_round, double_floor, double_ceil, modulo
// and not.
//
// Each handler is stateless: it reads its children's value pairs and its
// value follows computeTValue through the NodeValue life cycle. Undefined
// operands, a division by zero and roundings beyond the int64 range give
// NaN. The finders pass a request for a lower, higher or changed value on
// to the child (or the pair of children) whose move produces it.
#pragma once

#include <cstdint>

#include "localsearch/kernel/scalar/NodeBoolean.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// The slots every operator handler of this file overrides.
#define VORLAN_OPERATOR_SLOTS                                                                              \
  void checkChildren(const Dag& dag, NodeIndex node) const override;                                      \
  void accept(NodeVisitor& visitor, NodeIndex node) override;                                             \
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override; \
  double computeTValue(Dag& dag, NodeIndex node) override;                                                \
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override; \
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override; \
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;

// iif(condition, then, else): the then branch when the condition truncates
// to a non-zero integer, NaN for an undefined condition.
class NodeIf final : public NodeValue<double> {
public:
  VORLAN_OPERATOR_SLOTS
};

// |x|, +0 for either zero.
class NodeAbs final : public NodeValue<double> {
public:
  VORLAN_OPERATOR_SLOTS
};

// |y - x|.
class NodeDistance final : public NodeValue<double> {
public:
  VORLAN_OPERATOR_SLOTS
};

// x / y in IEEE arithmetic.
class NodeDivide final : public NodeValue<double> {
public:
  VORLAN_OPERATOR_SLOTS
};

// floor(x + 0.5 + 1e-6): halves round up, as do values within 1e-6 below.
class NodeRound final : public NodeValue<long long> {
public:
  VORLAN_OPERATOR_SLOTS
};

// floor(x + 1e-6).
class NodeFloor final : public NodeValue<long long> {
public:
  VORLAN_OPERATOR_SLOTS
};

// ceil(x - 1e-6), never -0.
class NodeCeil final : public NodeValue<long long> {
public:
  VORLAN_OPERATOR_SLOTS
};

// The remainder of the truncated int64 values, with the sign of the
// dividend; infinities take part as the largest codes.
class NodeModulo final : public NodeValue<long long> {
public:
  VORLAN_OPERATOR_SLOTS
};

// 1 when x is zero (either sign), 0 otherwise.
class NodeNot final : public NodeBoolean {
public:
  VORLAN_OPERATOR_SLOTS
};

#undef VORLAN_OPERATOR_SLOTS

}  // namespace vorlan
