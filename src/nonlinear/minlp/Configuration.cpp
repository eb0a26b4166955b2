#include "nonlinear/minlp/Configuration.h"

#include <algorithm>
#include <utility>

#include "nonlinear/factored/FactoredModel.h"

namespace vorlan {

Configuration::Configuration(std::unique_ptr<FactoredModel> model) : model_(std::move(model)) {}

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

std::unique_ptr<FactoredModel> Configuration::releaseFactoredModel() noexcept { return std::move(model_); }

}  // namespace vorlan
