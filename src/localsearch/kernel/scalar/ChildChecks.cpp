/*
 * Tests what kind of scalar a node holds, if any, by reading the valueClass and valueType columns
 * of the kernel. The check functions run these tests over a node's children and leave the error to
 * throwChildError, whose message names the parent node and not the child that failed. The kernel
 * is only read.
 */
#include "localsearch/kernel/scalar/ChildChecks.h"

#include <string>

#include "core/Errors.h"

namespace vorlan {

void throwChildError(const KernelDag& kernel, NodeIndex node, const char* opening, const char* ending) {
  throw KernelError(std::string(opening) + kernel.describeNode(node) + ending);
}

bool isScalar(const KernelDag& kernel, NodeIndex node) noexcept { return kernel.valueClass[node] == 0; }

// Booleans pass too, as only the float type is ruled out.
bool isIntegerScalar(const KernelDag& kernel, NodeIndex node) noexcept {
  return isScalar(kernel, node) && kernel.valueType[node] != KernelDag::kFloatType;
}

bool isBooleanScalar(const KernelDag& kernel, NodeIndex node) noexcept {
  return isScalar(kernel, node) && kernel.valueType[node] == KernelDag::kBooleanType;
}

void checkChildCount(const KernelDag& kernel, NodeIndex node, std::uint32_t count, const char* ending) {
  if (kernel.nbChildren(node) != count) throwChildError(kernel, node, "Node ", ending);
}

// A node without children passes, so callers that need a given number also call checkChildCount.
void checkScalarChildren(const KernelDag& kernel, NodeIndex node, const char* opening, const char* ending) {
  for (NodeIndex c : kernel.childrenOf(node)) {
    if (!isScalar(kernel, c)) throwChildError(kernel, node, opening, ending);
  }
}

void checkIntegerChildren(const KernelDag& kernel, NodeIndex node, const char* opening, const char* ending) {
  for (NodeIndex c : kernel.childrenOf(node)) {
    if (!isIntegerScalar(kernel, c)) throwChildError(kernel, node, opening, ending);
  }
}

}  // namespace vorlan
