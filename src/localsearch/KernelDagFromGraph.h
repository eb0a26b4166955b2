// The kernel model of the local search, built from the presolved graph.
//
// The graph's columns are moved, not copied, into a KernelDagBuilder: kinds,
// sub value types, operand and coefficient lists, constant values,
// constraints, objectives with their directions, bounds, changed bits and
// keep marks. Two columns are derived from the flag byte on the way: the
// failable set (flag 0x04) and the former decisions, the scalar nodes that
// were model decisions and became expressions (flag 0x20). The graph is
// left without nodes.
//
// The number of priority levels is the smaller of the "maxPriority"
// parameter and the number of objectives. No node is given a structure
// object: this kernel has none yet.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class BParameters;
class PDag;

// Moves the graph's columns into a builder whose number of priority levels
// is min(maxPriority, number of objectives); a negative maxPriority counts
// as 0. The graph is left empty.
KernelDagBuilder takeKernelColumns(PDag& graph, std::int32_t maxPriority);

// The kernel model of the graph, on the heap, with maxPriority read from
// the parameters. The graph is left empty. Throws what the model's
// finalisation throws (KernelError).
std::unique_ptr<KernelDag> buildKernelDag(PDag& graph, const BParameters& parameters);

}  // namespace vorlan
