/*
 * Relays the events and bounds of a configuration to its registered callbacks and owns the
 * factored model and the solution handler. Stop and retire events go to every callback, while the
 * best value and new bounds concern only those that a dynamic_cast shows to be a primal or dual
 * callback of the factored model as well.
 */
#include "nonlinear/minlp/Configuration.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"

namespace vorlan {

Configuration::Configuration(std::unique_ptr<FactoredModel> model) : model_(std::move(model)) {}

// Defined here because destroying the two unique_ptr members needs the complete types, which the
// header only forward declares.
Configuration::~Configuration() = default;

void Configuration::notifyStop(std::uint32_t code) {
  // A receiver may unregister while it is told: walk a copy.
  const std::vector<Callback*> receivers = callbacks_;
  for (Callback* callback : receivers) callback->onStop(code);
}

void Configuration::retire(const std::string& reason) {
  const std::vector<Callback*> receivers = callbacks_;
  for (Callback* callback : receivers) callback->onRetire(*this, reason, 4);
}

void Configuration::removeCallback(const Callback* callback) {
  const auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it != callbacks_.end()) callbacks_.erase(it);
}

// The moved-from pointer is null, so factoredModel() returns null from then on.
std::unique_ptr<FactoredModel> Configuration::releaseFactoredModel() noexcept { return std::move(model_); }

void Configuration::setSolutionHandler(std::unique_ptr<SolutionHandler> handler) { handler_ = std::move(handler); }

// Walks the live list, not a copy, so bestPrimalValue must not add or remove callbacks here.
double Configuration::bestValue() const {
  double best = std::numeric_limits<double>::infinity();
  for (Callback* callback : callbacks_) {
    auto* primal = dynamic_cast<FactoredModel::PrimalCallback*>(callback);
    if (primal == nullptr) continue;
    const double answer = primal->bestPrimalValue();
    // NaN sticks, since no later comparison with it is true: answers 5, NaN, 3 give NaN.
    if (std::isnan(answer) || answer < best) best = answer;
  }
  return best;
}

void Configuration::raiseBound(double x) {
  // Receivers below get x even when the bound stays: with bestBound_ 7 and x = 5 it remains 7 and
  // they are told 5.
  if (std::isnan(x) || x > bestBound_) bestBound_ = x;
  const std::vector<Callback*> receivers = callbacks_;
  for (Callback* callback : receivers) {
    if (auto* dual = dynamic_cast<FactoredModel::DualCallback*>(callback)) dual->onObjectiveLowerBound(x);
  }
}

}  // namespace vorlan
