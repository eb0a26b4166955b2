#include "localsearch/kernel/Dag.h"

#include <algorithm>

#include "localsearch/kernel/Node.h"

namespace vorlan {

Dag::Dag(const KernelDag& kernel)
    : kernel_(&kernel), handlers_(kernel.nbNodes, nullptr), values_(kernel.nbNodes) {
  dirty_.resize(kernel.nbNodes);
}

Dag::~Dag() {
  // Handlers run their destructors; the arena releases the storage at once.
  for (Node* handler : handlers_) {
    if (handler != nullptr) handler->~Node();
  }
}

void Dag::clearDirty() noexcept { std::fill(dirty_.words.begin(), dirty_.words.end(), 0u); }

}  // namespace vorlan
