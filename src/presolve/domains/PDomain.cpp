#include "presolve/domains/PDomain.h"

#include <algorithm>
#include <utility>

namespace vorlan {

bool PDomain::isFull() const {
  const std::unique_ptr<PDomain> full = manager_->createFull(*this);
  return covers(*full);
}

bool PDomain::transferTo(PNode target, PDomain* targetDomain) {
  if (targetDomain == nullptr) return !isFull();  // nothing can receive it
  if (targetDomain == this) return false;
  if (targetDomain->kind() == kind()) {
    targetDomain->intersectWith(target, *this);
    return false;
  }
  return convertInto(target, *targetDomain);
}

bool PDomain::covers(const PDomain& other) const {
  if (other.isEmpty()) return true;
  if (isEmpty()) return false;
  return includes(other);
}

void PDomain::notifyListeners(PNode node) const {
  // By index: a listener may register or remove listeners while it is called.
  const std::vector<PDomainListener*>& listeners = manager_->listeners();
  for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->onDomainChanged(node);
}

PDomainManager::~PDomainManager() = default;

void PDomainManager::addListener(PDomainListener* listener) { listeners_.push_back(listener); }

void PDomainManager::removeListener(PDomainListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void PDomainManagerTable::registerManager(NodeKind kind, std::unique_ptr<PDomainManager> manager) {
  if (managers_.size() <= kind) managers_.resize(std::size_t{kind} + 1);
  managers_[kind] = std::move(manager);
}

PDomainManager* PDomainManagerTable::manager(NodeKind kind) const noexcept {
  return kind < managers_.size() ? managers_[kind].get() : nullptr;
}

PDomainManagerTable PDomainManagerTable::cloneManagers() const {
  PDomainManagerTable copy;
  copy.managers_.resize(managers_.size());
  for (std::size_t k = 0; k < managers_.size(); ++k) {
    if (managers_[k]) copy.managers_[k] = managers_[k]->cloneManager();
  }
  return copy;
}

void PDomainManagerTable::addListener(PDomainListener* listener) {
  for (const std::unique_ptr<PDomainManager>& m : managers_) {
    if (m) m->addListener(listener);
  }
}

void PDomainManagerTable::removeListener(PDomainListener* listener) {
  for (const std::unique_ptr<PDomainManager>& m : managers_) {
    if (m) m->removeListener(listener);
  }
}

}  // namespace vorlan
