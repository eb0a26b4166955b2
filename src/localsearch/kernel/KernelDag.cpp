/*
 * Decodes extra words, indexes former decisions and describes nodes for messages.
 */
#include "localsearch/kernel/KernelDag.h"

#include <cstring>
#include <sstream>

#include "model/NodeKinds.h"

namespace vorlan {

double KernelDag::extraAsDouble(NodeIndex node) const noexcept {
  double x;
  // Copies the bits; a cast through a double pointer would break aliasing rules.
  std::memcpy(&x, &extra[node], sizeof x);
  return x;
}

void KernelDag::indexFormerDecisions() {
  // Clears the old bits first, so nbNodes and formerDecisions must be filled before this call.
  formerDecisionSet_.resize(nbNodes);
  for (NodeIndex node : formerDecisions) formerDecisionSet_.set(node);
}

std::string KernelDag::describeNode(NodeIndex node) const {
  std::ostringstream os;
  if (constraintIndex[node] != -1) os << "Constraint:";
  os << kernelKindName(kind[node]);
  if (valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar)) {
    os << " [bounds: " << minBound[node] << ", " << maxBound[node] << "]";
  }
  return os.str();
}

}  // namespace vorlan
