/*
 * Keeps a saved copy of a domain and moves only the recorded differences between the two. The
 * recorder lists a variable at its first bound change; commit copies the listed bounds from domain
 * to copy, undo copies them back, and both then empty the list for the next trial.
 */
#include "nonlinear/minlp/search/DomainCheckpoint.h"

namespace vorlan {

void DomainCheckpoint::Recorder::onTighten(std::uint64_t v, double, double) {
  DomainCheckpoint& owner = *owner_;
  if (v >= owner.isChanged_.size()) owner.isChanged_.resize(v + 1, false);
  if (owner.isChanged_[v]) return;
  owner.isChanged_[v] = true;
  owner.changed_.push_back(v);
}

// recorder_ is the last member, so the list and marks it writes to exist before it registers.
DomainCheckpoint::DomainCheckpoint(FactoredDomain& domain) : domain_(&domain), recorder_(domain, *this) { reset(); }

void DomainCheckpoint::clearList() noexcept {
  // Resets only the marks that were set, so the cost follows the changes, not the domain's size.
  for (const std::uint64_t v : changed_) isChanged_[v] = false;
  changed_.clear();
}

void DomainCheckpoint::reset() {
  lowerBounds = domain_->lowerBounds;
  upperBounds = domain_->upperBounds;
  objectiveLowerBound = domain_->objectiveLowerBound;
  objectiveUpperBound = domain_->objectiveUpperBound;
  consistent = domain_->consistent;
  clearList();
}

void DomainCheckpoint::commit() {
  for (const std::uint64_t v : changed_) {
    if (v >= lowerBounds.size()) {
      lowerBounds.resize(v + 1, -std::numeric_limits<double>::infinity());
      upperBounds.resize(v + 1, std::numeric_limits<double>::infinity());
    }
    lowerBounds[v] = domain_->lowerBounds[v];
    upperBounds[v] = domain_->upperBounds[v];
  }
  objectiveLowerBound = domain_->objectiveLowerBound;
  objectiveUpperBound = domain_->objectiveUpperBound;
  consistent = domain_->consistent;
  clearList();
}

void DomainCheckpoint::undo() {
  for (const std::uint64_t v : changed_) {
    // A variable appended after the last save has nothing to go back to.
    if (v >= lowerBounds.size() || v >= domain_->lowerBounds.size()) continue;
    domain_->lowerBounds[v] = lowerBounds[v];
    domain_->upperBounds[v] = upperBounds[v];
  }
  domain_->objectiveLowerBound = objectiveLowerBound;
  domain_->objectiveUpperBound = objectiveUpperBound;
  domain_->consistent = consistent;
  clearList();
}

}  // namespace vorlan
