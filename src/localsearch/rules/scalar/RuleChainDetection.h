// Detection of chain constraints: a "fun_and" over a "range" whose lambda
// body states one linear relation per argument value v between terms that
// read arrays at elements of one list decision L, for instance
//   s[L[v]] + d[L[v]] + M[L[v]][L[v + 1]] <= s[L[v + 1]].
// The leq chain detectors recognise relations between two decision terms:
// both over the same decision array (a plain chain) or over two arrays (a
// duo chain). The ter chain detector recognises relations between three
// decision terms, two of them over one array.
//
// The walk of the leq detectors splits the body; every "at" term goes to
// the term classification below, any other decision or parameter fails
// it. What the terms read is re-indexed by the list's element values
// (ChainDetectorNumeric); every constant moves to the right-hand side.
//
// A detector lives on the stack of one detection function; `detect`
// answers false on the first failed test and raises nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/scalar/ChainDetector.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/scalar/RuleLeqDetection.h"

namespace vorlan {

class RuleMatrixStore;
class RulesNetworkFixedFields;

// The two-term chain: c0 * x[L[p(v)]] + c1 * y[L[q(v)]] <= rightHandSide
// plus the element constants and the matrix entry of the term. The plain
// detector requires x and y to be one array (decisionsPrev then holds it,
// decisions()); the duo detector keeps both.
template <class T>
class RuleLeqChainDetectorBase : public RuleLeqTerDetectorBase<T>, public ChainDetectorNumeric<T> {
public:
  static constexpr NodeIndex kNone = ChainDetectorData::kNone;

  // Reads the chain constraint `node`; on success the fields below hold
  // the chain and an engaged matrix has its id in `store`.
  bool detect(const KernelDag& kernel, NodeIndex node, RuleMatrixStore& store);

  // The two decision "at" terms in the order the walk met them.
  NodeIndex firstTerm = kNone;
  NodeIndex secondTerm = kNone;
  // Their coefficients, times the common coefficient of their arrays'
  // elements.
  double firstCoefficient = 0;
  double secondCoefficient = 0;
  // The decision of each element value, for the first and the second term.
  std::vector<NodeIndex> decisionsPrev;
  std::vector<NodeIndex> decisionsNext;
  // The constants taken out of each term's array elements (right-hand
  // side), per element value.
  std::vector<double> firstElementConstants;
  std::vector<double> secondElementConstants;
  // The list positions the first and the second term read, per argument
  // value.
  std::vector<std::uint32_t> indicesPrev;
  std::vector<std::uint32_t> indicesNext;

protected:
  explicit RuleLeqChainDetectorBase(bool duo) noexcept : RuleLeqTerDetectorBase<T>(2), duo_(duo) {}

  bool matchAt(const KernelDag& kernel, NodeIndex node, double coefficient, std::uint32_t depth) override;
  bool addDecision(const KernelDag& kernel, NodeIndex node, double coefficient) override;
  bool validate(const KernelDag& kernel) override;
  bool merge(const KernelDag& kernel) override;
  bool analyseElement(const KernelDag& kernel, NodeIndex element, std::int64_t position,
                      std::int32_t& count) override;

private:
  // Makes the two arrays one: equal decisions position by position, or two
  // constants whose difference goes into the per-element constants.
  bool unifyArrays(const KernelDag& kernel);

  bool duo_;
};

template <class T>
class RuleLeqChainDetector final : public RuleLeqChainDetectorBase<T> {
public:
  RuleLeqChainDetector() noexcept : RuleLeqChainDetectorBase<T>(false) {}
  // The array both terms read.
  const std::vector<NodeIndex>& decisions() const noexcept { return this->decisionsPrev; }
};

template <class T>
class RuleLeqChainDuoDetector final : public RuleLeqChainDetectorBase<T> {
public:
  RuleLeqChainDuoDetector() noexcept : RuleLeqChainDetectorBase<T>(true) {}
};

// The three-term chain a * x + b * y + c * z <= rightHandSide plus the
// element constants and the matrix entry, x and y read from one array at
// two positions of the list, z from another array.
template <class T>
class RuleTerChainDetector final : public RuleLeqTerDetectorBase<T>, public ChainDetectorNumeric<T> {
public:
  static constexpr NodeIndex kNone = ChainDetectorData::kNone;

  RuleTerChainDetector() noexcept : RuleLeqTerDetectorBase<T>(3) {}

  bool detect(const KernelDag& kernel, NodeIndex node, RuleMatrixStore& store);

  // The "at" node of each decision term; after the reordering terms 0 and
  // 1 read the same decisions. A term whose elements hold two decisions
  // takes two slots.
  NodeIndex term[3] = {kNone, kNone, kNone};
  double coefficient[3] = {0, 0, 0};
  std::vector<NodeIndex> termDecisions[3];
  std::vector<double> termConstants[3];
  std::vector<std::uint32_t> termPositions[3];

protected:
  bool matchAt(const KernelDag& kernel, NodeIndex node, double coefficient, std::uint32_t depth) override;
  bool addDecision(const KernelDag& kernel, NodeIndex node, double coefficient) override;
  bool validate(const KernelDag& kernel) override;
  bool merge(const KernelDag& kernel) override;
  bool analyseElement(const KernelDag& kernel, NodeIndex element, std::int64_t position,
                      std::int32_t& count) override;

private:
  // Puts the two terms over one array first; false unless exactly two
  // terms share their decisions.
  bool reorderTerms();
  void exchangeTerms(int a, int b);
};

// The chain constraint `node` as a RuleLeqChain<long long> (integer
// valued terms only) or a RuleLeqChain<double>; nothing when it is not a
// two-term chain over one decision array. Its matrix goes to the fixed
// fields' matrix store.
template <class T>
std::unique_ptr<Rule> detectRuleLeqChain(RulesNetworkFixedFields& fixedFields, NodeIndex node);
// The same over two decision arrays, a RuleLeqChainDuo<T>.
template <class T>
std::unique_ptr<Rule> detectRuleLeqChainDuo(RulesNetworkFixedFields& fixedFields, NodeIndex node);
// The chain constraint `node` as a RuleTerChain<T>: three decision terms,
// two of them over one array.
template <class T>
std::unique_ptr<Rule> detectRuleTerChain(RulesNetworkFixedFields& fixedFields, NodeIndex node);

}  // namespace vorlan
