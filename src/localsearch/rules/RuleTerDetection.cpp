#include "localsearch/rules/RuleTerDetection.h"

namespace vorlan {

template <class T>
bool RuleTerDetector<T>::addDecision(const KernelDag&, NodeIndex node, double coefficient) {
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
  if (this->foundDecisions_ > 3) return;
  this->promoteBooleans(kernel, 3 - this->foundDecisions_, [this](NodeIndex node, double c) {
    decision_[this->foundDecisions_] = node;
    coefficient_[this->foundDecisions_] = c;
    ++this->foundDecisions_;
  });
}

template <class T>
bool RuleTerDetector<T>::validate(const KernelDag& kernel) {
  if (!distinctFiniteDecisions(kernel, decision_)) return false;
  if (this->parameters_.empty()) return true;
  return this->checkParameters(kernel, decision_);
}

template class RuleTerDetector<long long>;
template class RuleTerDetector<double>;

}  // namespace vorlan
