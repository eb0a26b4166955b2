// Child checks shared by the scalar operator handlers. Each throws
// KernelError with a message made of a fixed opening, the node's
// description and a fixed ending, and does nothing when the check passes.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// "Node <description><ending>" unless the node has `count` children.
void checkChildCount(const KernelDag& kernel, NodeIndex node, std::uint32_t count, const char* ending);

// "<opening><description><ending>" unless every child is a scalar.
void checkScalarChildren(const KernelDag& kernel, NodeIndex node, const char* opening, const char* ending);

// "<opening><description><ending>" unless every child is a boolean or
// integer scalar.
void checkIntegerChildren(const KernelDag& kernel, NodeIndex node, const char* opening, const char* ending);

// The message "<opening><description><ending>" as a KernelError.
[[noreturn]] void throwChildError(const KernelDag& kernel, NodeIndex node, const char* opening, const char* ending);

bool isScalar(const KernelDag& kernel, NodeIndex node) noexcept;
bool isIntegerScalar(const KernelDag& kernel, NodeIndex node) noexcept;
bool isBooleanScalar(const KernelDag& kernel, NodeIndex node) noexcept;

}  // namespace vorlan
