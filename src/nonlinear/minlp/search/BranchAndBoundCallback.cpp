/*
 * Answers a search's questions from the configuration it works for and passes its dual bounds
 * back. Best value and bounds go straight through, while the cutoff and the primal question are
 * gathered by casting each configuration callback to the interface that holds the answer. The link
 * lists itself with the search on construction and takes itself off on destruction, so a non-null
 * search must outlive it.
 */
#include "nonlinear/minlp/search/BranchAndBoundCallback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/configurations/Configuration.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"

namespace vorlan {

void BranchAndBound::removeCallback(const Callback* callback) {
  const auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it != callbacks_.end()) callbacks_.erase(it);
}

BranchAndBoundCallback::BranchAndBoundCallback(BranchAndBound* search, Configuration& configuration)
    : search_(search), configuration_(&configuration) {
  if (search_ != nullptr) search_->addCallback(this);
}

BranchAndBoundCallback::~BranchAndBoundCallback() {
  if (search_ != nullptr) search_->removeCallback(this);
}

double BranchAndBoundCallback::bestValue() { return configuration_->bestValue(); }

double BranchAndBoundCallback::cutoff() {
  double smallest = std::numeric_limits<double>::infinity();
  for (Configuration::Callback* callback : configuration_->callbacks()) {
    auto* dual = dynamic_cast<FactoredModel::DualCallback*>(callback);
    if (dual == nullptr) continue;
    const double answer = dual->objectiveCutoff();
    // Once the running value is NaN no number compares below it: answers 5, NaN, 3 give NaN.
    if (std::isnan(answer) || answer < smallest) smallest = answer;
  }
  return smallest;
}

void BranchAndBoundCallback::newBound(double x) { configuration_->raiseBound(x); }

bool BranchAndBoundCallback::hasPrimal() {
  bool any = false;
  for (Configuration::Callback* callback : configuration_->callbacks()) {
    auto* listener = dynamic_cast<SolutionHandler::Callback*>(callback);
    if (listener != nullptr) any = listener->hasPrimal() || any;
  }
  return any;
}

}  // namespace vorlan
