/*
 * Keeps converter state that can be rolled back lambda by lambda. All open scopes share one flat
 * log, cut into segments by scopeStarts_; setValue inserts an old value into the owning scope's
 * segment, and pop replays and drops the newest segment. Each pop therefore needs an earlier push
 * that is still open.
 */
#include "presolve/convert/ConversionSnapshot.h"

#include "model/BModel.h"

namespace vorlan {

template <typename T>
void BSharedFunctionalAccessorSnapshot<T>::setValue(std::uint32_t e, T v) {
  T& slot = (*data_)[e];
  if (slot == v) return;
  if (!scopeTags_.empty() && model_->isArgumentDependent(e)) log(e, slot);
  slot = v;
}

template <typename T>
void BSharedFunctionalAccessorSnapshot<T>::log(std::uint32_t e, T old) {
  const auto owner = model_->functionOf().find(e);
  if (owner == model_->functionOf().end()) return;
  // Searches from the oldest scope, so with a repeated tag the outermost one receives the entry.
  std::size_t k = 0;
  while (k < scopeTags_.size() && scopeTags_[k] != owner->second.owner) ++k;
  if (k == scopeTags_.size()) return;  // its lambda has no open scope: the change stays
  // At the end of scope k's segment; the newer scopes start one later.
  const std::size_t at = k + 1 < scopeStarts_.size() ? scopeStarts_[k + 1] : logIndices_.size();
  logIndices_.insert(logIndices_.begin() + static_cast<std::ptrdiff_t>(at), e);
  logValues_.insert(logValues_.begin() + static_cast<std::ptrdiff_t>(at), old);
  // With starts {0, 2} and three entries, logging into scope 0 inserts at position 2 and moves the
  // second start to 3.
  for (std::size_t later = k + 1; later < scopeStarts_.size(); ++later) ++scopeStarts_[later];
}

template <typename T>
void BSharedFunctionalAccessorSnapshot<T>::push(std::uint32_t tag) {
  scopeStarts_.push_back(logIndices_.size());
  scopeTags_.push_back(tag);
}

template <typename T>
void BSharedFunctionalAccessorSnapshot<T>::pop() {
  const std::size_t start = scopeStarts_.back();
  for (std::size_t i = logIndices_.size(); i > start; --i) (*data_)[logIndices_[i - 1]] = logValues_[i - 1];
  logIndices_.resize(start);
  logValues_.resize(start);
  scopeStarts_.pop_back();
  scopeTags_.pop_back();
}

template class BSharedFunctionalAccessorSnapshot<std::uint32_t>;
template class BSharedFunctionalAccessorSnapshot<ConvertStatus>;

}  // namespace vorlan
