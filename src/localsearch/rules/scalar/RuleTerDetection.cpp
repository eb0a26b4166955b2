/*
 * Recognizes a comparison over three decisions and builds a RuleTer from it. decompose drives the
 * detection; the overrides here collect decisions and parameters, fill free slots with booleans
 * and check the result, and detectRuleTer reads the slots only after decompose has succeeded.
 */
#include "localsearch/rules/scalar/RuleTerDetection.h"

#include "localsearch/rules/scalar/RuleTer.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"

namespace vorlan {

template <class T>
bool RuleTerDetector<T>::addDecision(const KernelDag&, NodeIndex node, double coefficient) {
  // foundDecisions_ is both the count and the next free slot, so a fourth decision is refused
  // before it could be written past the arrays.
  if (this->foundDecisions_ >= 3) return false;
  decision_[this->foundDecisions_] = node;
  coefficient_[this->foundDecisions_] = coefficient;
  ++this->foundDecisions_;
  return true;
}

template <class T>
bool RuleTerDetector<T>::addParameter(NodeIndex node, double coefficient) {
  return this->add(node, coefficient);
}

template <class T>
bool RuleTerDetector<T>::isParameter(const KernelDag& kernel, NodeIndex node, double) {
  return isLinearParameter<T>(*this, kernel, node);
}

template <class T>
void RuleTerDetector<T>::completeTerms(const KernelDag& kernel) {
  // Keeps the number of missing terms below from going under zero. With two decisions found, one
  // boolean parameter can take slot 2.
  if (this->foundDecisions_ > 3) return;
  this->promoteBooleans(kernel, 3 - this->foundDecisions_, [this](NodeIndex node, double c) {
    decision_[this->foundDecisions_] = node;
    coefficient_[this->foundDecisions_] = c;
    ++this->foundDecisions_;
  });
}

template <class T>
bool RuleTerDetector<T>::validate(const KernelDag& kernel) {
  // The repair refuses a node standing in two terms and measures room up to a bound, so it needs
  // distinct nodes with finite bounds.
  if (!distinctFiniteDecisions(kernel, decision_)) return false;
  if (this->parameters_.empty()) return true;
  return this->checkParameters(kernel, decision_);
}

template <class T>
std::unique_ptr<Rule> detectRuleTer(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleTerDetector<T> detector;
  if (!detector.decompose(fixedFields.kernel(), node)) return nullptr;
  return std::make_unique<RuleTer<T>>(detector.coefficient(0), detector.coefficient(1), detector.coefficient(2),
                                      detector.rightHandSide(), detector.decision(0), detector.decision(1),
                                      detector.decision(2), parameterBlockOf(detector));
}

template class RuleTerDetector<long long>;
template class RuleTerDetector<double>;
template std::unique_ptr<Rule> detectRuleTer<long long>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleTer<double>(RulesNetworkFixedFields&, NodeIndex);

}  // namespace vorlan
