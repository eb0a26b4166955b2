#include "nonlinear/hooks/Stoppable.h"

#include <algorithm>

namespace vorlan {

Stoppable::Callback::Callback(Stoppable* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->addCallback(this);
}

Stoppable::Callback::~Callback() {
  if (owner_ != nullptr) owner_->removeCallback(this);
}

void Stoppable::Callback::stopOwner() const noexcept {
  if (owner_ != nullptr) owner_->requestStop();
}

bool Stoppable::checkStop() {
  // Indexed: a check may not register or remove callbacks of this owner,
  // but indexing keeps a misbehaving one from invalidating an iterator.
  for (std::size_t k = 0; k < callbacks_.size(); ++k) callbacks_[k]->check();
  return stopped_;
}

void Stoppable::addCallback(Callback* callback) { callbacks_.push_back(callback); }

void Stoppable::removeCallback(const Callback* callback) {
  std::erase(callbacks_, callback);
}

}  // namespace vorlan
