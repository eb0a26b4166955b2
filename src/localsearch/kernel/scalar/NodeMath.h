// Handlers of the float-valued mathematical functions: square root, natural
// logarithm, exponential, power, cosine, sine and tangent of scalar
// children, and the piecewise-linear function given by two constant arrays.
//
// The handlers own no data: the value is computed from the children's
// tentative values by the C library functions of IEEE double arithmetic, so
// a domain error gives NaN or an infinity and never throws. The power node
// squares by a product when the exponent is exactly 2; otherwise it is
// std::pow, which gives 1 for pow(x, 0) and pow(1, y) even when the other
// operand is NaN.
#pragma once

#include <cstdint>
#include <span>

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// The piecewise-linear function through the points (xs[k], ys[k]) at `a`.
// Preconditions: xs.size() == ys.size() >= 2 and xs is non-decreasing
// (equal neighbours make a jump). At a jump the right-hand piece wins; NaN
// for a NaN `a` and for `a` outside [xs.front(), xs.back()]. O(log n), no
// allocation.
double piecewiseLinearValue(std::span<const double> xs, std::span<const double> ys, double a) noexcept;

// The six one-child functions: one scalar child, whose tentative value is
// the function's argument. The finders pass the question to the child: in
// the same direction for the increasing functions (sqrt, log, exp), as a
// change for the periodic ones; none while the node's value is NaN. The log
// node asks a clearly negative argument to increase instead of to change.
class NodeSqrt final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

class NodeLog final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

class NodeExp final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

class NodeCos final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

class NodeSin final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

class NodeTan final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

// pow(base, exponent): child 1 is the base (a scalar), child 2 the exponent.
// The finders move the exponent or the base, as a random bit draws: a base
// of at least 1 grows with the exponent, a smaller one shrinks.
class NodePow final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

// The piecewise-linear function of child 3 through the points whose
// abscissas (child 1) and ordinates (child 2) are the coefficient rows of two
// constant arrays of the same length, at least 2. The rows are read in place.
// Its decision finders are not written yet: it proposes no move.
class NodePiecewise final : public NodeValue<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

}  // namespace vorlan
