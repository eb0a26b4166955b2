#include "nonlinear/minlp/FBBTStructure.h"

#include "nonlinear/factored/FactoredModel.h"

namespace vorlan {

void FBBTStructure::FBBTCallback::onTighten(std::uint64_t v, double lo, double hi) {
  if (lo == hi) ++structure_->fixings;
  ++structure_->tightenings;
  structure_->push(v);
}

FBBTStructure::FBBTStructure(FactoredModel& model) : model_(&model) {}

void FBBTStructure::reset() {
  queue_.clear();
  queued_.assign(model_->nbVariables, false);
  stallRound = 2147483647;
  fixings = 0;
}

void FBBTStructure::push(std::uint64_t v) {
  if (v >= queued_.size()) queued_.resize(v + 1, false);
  if (queued_[v]) return;
  queued_[v] = true;
  queue_.push_back(v);
}

}  // namespace vorlan
