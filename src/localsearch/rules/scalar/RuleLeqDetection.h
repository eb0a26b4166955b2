// Detection of linear relations between a few decisions in one comparison
// constraint: the walk that splits a comparison into decision terms,
// parameter terms and a constant, the handling of parameter terms, and the
// detector of relations between exactly two decisions.
//
// A detector lives on the stack of one detection function, runs on one
// node and is discarded. T is long long (integer relations: only boolean
// or integer valued sub-expressions are walked) or double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class RulesNetworkFixedFields;

// The decomposition of a comparison into
//   sum of coefficient * decision + sum of coefficient * parameter <= rightHandSide,
// every constant met moved to the right-hand side. Derived detectors say
// what a decision, a parameter and an "at" term are, complete the terms
// once the walk is over and validate the result.
template <class T>
class RuleLeqTerDetectorBase {
public:
  static constexpr std::uint32_t kMaxDepth = 10;

  virtual ~RuleLeqTerDetectorBase() = default;

  // Walks both operands of a comparison ("leq", "lt", "geq", "gt"; for
  // double also "double_leq" and "double_geq"), then completes the terms.
  // True when exactly expectedDecisions() decisions were found and the
  // result validates.
  bool decompose(const KernelDag& kernel, NodeIndex node);

  std::uint32_t expectedDecisions() const noexcept { return expectedDecisions_; }
  std::uint32_t foundDecisions() const noexcept { return foundDecisions_; }
  double rightHandSide() const noexcept { return rightHandSide_; }

protected:
  explicit RuleLeqTerDetectorBase(std::uint32_t expectedDecisions) noexcept
      : expectedDecisions_(expectedDecisions) {}

  // An "at" term that is not a parameter; the base refuses it.
  virtual bool matchAt(const KernelDag& kernel, NodeIndex node, double coefficient, std::uint32_t depth);
  // Records a decision term; called only while foundDecisions() is below
  // expectedDecisions().
  virtual bool addDecision(const KernelDag& kernel, NodeIndex node, double coefficient) = 0;
  virtual bool addParameter(NodeIndex node, double coefficient);
  virtual bool isParameter(const KernelDag& kernel, NodeIndex node, double coefficient);
  virtual void completeTerms(const KernelDag& kernel);
  virtual bool validate(const KernelDag& kernel) = 0;

  std::uint32_t expectedDecisions_;
  std::uint32_t foundDecisions_ = 0;
  double rightHandSide_ = 0;

private:
  bool addExpression(const KernelDag& kernel, NodeIndex node, double coefficient, std::uint32_t depth);
};

// The parameter terms of a relation: sub-expressions whose value the rule
// reads as a given quantity instead of moving it. Invariant: parameters()
// and parameterCoefficients() have one length, at most maxParameters().
template <class T>
class RuleParamDetector {
public:
  static constexpr std::uint32_t kMaxParameters = 10;

  virtual ~RuleParamDetector() = default;

  // False for the kinds whose nodes are walked or moved (integer and float
  // decisions, sums, one-operand products) and for function and external
  // kinds; true for any other kind.
  virtual bool acceptsKind(const KernelDag& kernel, NodeIndex node) const;
  // Appends the node with the negated coefficient (the term moved to the
  // right-hand side); false when maxParameters() are held already.
  bool add(NodeIndex node, double coefficient);
  // Whether the parameters can be read by a rule over `decisions`: every
  // parameter is a boolean decision or a simple array access whose index
  // is not one of the decisions. The indices of simple accesses over
  // integer constant arrays are recorded in watchedNodes(). At the first
  // parameter of another form generalParameters() becomes true and the
  // answer is false: general parameters need compiled functions over their
  // leaves, which rules do not have yet.
  bool checkParameters(const KernelDag& kernel, std::span<const NodeIndex> decisions);
  // acceptsKind, a scalar node, boolean or integer valued.
  bool isScalarIntParameter(const KernelDag& kernel, NodeIndex node, double coefficient) const;

  std::uint32_t maxParameters() const noexcept { return maxParameters_; }
  const std::vector<NodeIndex>& parameters() const noexcept { return parameters_; }
  const std::vector<double>& parameterCoefficients() const noexcept { return parameterCoefficients_; }
  // The leaves of general parameters: empty while those are refused.
  const std::vector<NodeIndex>& parameterLeaves() const noexcept { return parameterLeaves_; }
  // Nodes whose changes move the parameters.
  const std::vector<NodeIndex>& watchedNodes() const noexcept { return watchedNodes_; }
  bool generalParameters() const noexcept { return generalParameters_; }

protected:
  RuleParamDetector() = default;

  // Moves the parameters, all boolean decisions, into decision terms when
  // they are exactly the `missing` terms a relation lacks: calls
  // place(node, coefficient in the relation) for each in order and empties
  // the parameters. False (nothing changed) otherwise.
  template <class Place>
  bool promoteBooleans(const KernelDag& kernel, std::uint32_t missing, Place place) {
    if (parameters_.empty() || parameters_.size() != missing) return false;
    for (const NodeIndex p : parameters_) {
      if (!isBooleanDecision(kernel, p)) return false;
    }
    for (std::size_t i = 0; i < parameters_.size(); ++i) place(parameters_[i], -parameterCoefficients_[i]);
    parameters_.clear();
    parameterCoefficients_.clear();
    return true;
  }

  std::uint32_t maxParameters_ = kMaxParameters;
  std::vector<NodeIndex> parameters_;
  std::vector<double> parameterCoefficients_;
  std::vector<NodeIndex> parameterLeaves_;
  std::vector<NodeIndex> watchedNodes_;
  bool generalParameters_ = false;
};

// Whether the parameter is a simple array access: operand 0 a constant
// array compatible with the at's value type, operand 1 a boolean or
// integer decision, any further operand a boolean or integer "constant".
bool isSimpleArrayAccess(const KernelDag& kernel, NodeIndex at);

// A relation c0 * x0 + c1 * x1 <= rightHandSide + parameters between two
// distinct decisions with finite bounds.
template <class T>
class RuleLeqDetector final : public RuleLeqTerDetectorBase<T>, public RuleParamDetector<T> {
public:
  RuleLeqDetector() noexcept : RuleLeqTerDetectorBase<T>(2) {}

  NodeIndex decision(std::uint32_t i) const noexcept { return decision_[i]; }
  double coefficient(std::uint32_t i) const noexcept { return coefficient_[i]; }

protected:
  bool addDecision(const KernelDag& kernel, NodeIndex node, double coefficient) override;
  bool addParameter(NodeIndex node, double coefficient) override;
  bool isParameter(const KernelDag& kernel, NodeIndex node, double coefficient) override;
  void completeTerms(const KernelDag& kernel) override;
  bool validate(const KernelDag& kernel) override;

private:
  NodeIndex decision_[2] = {Rule::kNoNode, Rule::kNoNode};
  double coefficient_[2] = {0, 0};
};

// isParameter of the linear detectors: acceptsKind and a scalar node, for
// long long also boolean or integer valued.
template <class T>
bool isLinearParameter(const RuleParamDetector<T>& detector, const KernelDag& kernel, NodeIndex node);

// Whether none of `decisions` repeats and each has finite bounds.
bool distinctFiniteDecisions(const KernelDag& kernel, std::span<const NodeIndex> decisions);

// The parameter block of what a detector found, or none when no parameter
// remains.
template <class T>
std::unique_ptr<RuleParameterBlock> parameterBlockOf(const RuleParamDetector<T>& detector);

// A linear relation between exactly two decisions in the comparison `node`:
// a RuleLeq<long long> (integer valued terms only) or a RuleLeq<double>;
// nothing when the node is not of that form.
template <class T>
std::unique_ptr<Rule> detectRuleLeq(RulesNetworkFixedFields& fixedFields, NodeIndex node);

}  // namespace vorlan
