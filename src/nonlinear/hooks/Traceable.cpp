/*
 * Keeps callbacks as raw pointers and reads the vector by index with a fresh size on each turn, so
 * a callback appended while a line is being traced receives that line too, after the earlier ones.
 */
#include "nonlinear/hooks/Traceable.h"

#include <algorithm>

namespace vorlan {

Traceable::Callback::Callback(Traceable* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->addCallback(this);
}

Traceable::Callback::~Callback() {
  if (owner_ != nullptr) owner_->removeCallback(this);
}

void Traceable::trace(const std::string& text) {
  for (std::size_t k = 0; k < callbacks_.size(); ++k) callbacks_[k]->trace(text);
}

void Traceable::trace(const char* text) {
  for (std::size_t k = 0; k < callbacks_.size(); ++k) callbacks_[k]->trace(text);
}

void Traceable::addCallback(Callback* callback) { callbacks_.push_back(callback); }

void Traceable::removeCallback(const Callback* callback) {
  std::erase(callbacks_, callback);
}

}  // namespace vorlan
