// A maximum-flow network for the separation routines.
//
// Highest-label push-relabel (Goldberg and Tarjan, "A new approach to the
// maximum-flow problem", 1988), preflow phase only: a run finds the maximum
// flow value and one side of a minimum cut, not a flow decomposition. Exact
// initial distance labels come from a reverse breadth-first search from the
// sink; a global relabel runs after every N relabels, and the gap rule lifts
// every node above an emptied label out of the run. Runs can be warm-started
// from an earlier state after raising capacities (the seeded minimum-cut
// search solves one flow from scratch and then many cheap variations), and
// the network builds a Gomory-Hu cut tree by Gusfield's method.
//
// Nodes are 1..N and arcs 1..count; record 0 of each array is unused and
// every linked list ends with 0. A capacity or excess of at least the
// largest finite double counts as infinite: pushes never add to it.
//
// Input errors print a message on standard output and leave the network
// unchanged; none stops the program.
#pragma once

#include <cstdint>

namespace vorlan {

struct MaxFlowArc {
  double residual = 0.0;
  double capacity = 0.0;
  std::int32_t tail = 0;
  std::int32_t head = 0;
  std::int32_t mate = 0;      // the reverse arc, 0 until MXF_AddReverseArcs
  std::int32_t nextIn = 0;    // next arc with the same head
  std::int32_t nextOut = 0;   // next arc with the same tail
};

struct MaxFlowNode {
  std::int32_t label = 0;
  double excess = 0.0;
  std::int32_t firstIn = 0;
  std::int32_t lastIn = 0;
  std::int32_t firstOut = 0;
  std::int32_t lastOut = 0;
  std::int32_t currentArc = 0;
  std::int32_t prevActive = 0;  // neighbours in the active bucket of the label
  std::int32_t nextActive = 0;
  std::int32_t prevLabel = 0;   // neighbours in the bucket of all nodes of the label
  std::int32_t nextLabel = 0;
};

struct MaxFlowNetwork {
  MaxFlowArc* arcs = nullptr;  // arcs[0..arcDimension]
  std::int32_t arcDimension = 0;
  std::int32_t arcCount = 0;
  MaxFlowNode* nodes = nullptr;  // nodes[0..nodeDimension]
  std::int32_t nodeDimension = 0;
  std::int32_t nodeListSize = 0;  // N: nodes 1..N are in use
  std::int32_t* activeBuckets = nullptr;  // first active node per label 0..nodeDimension
  std::int32_t* labelBuckets = nullptr;   // first node per label 0..nodeDimension
  std::int32_t** arcIndex = nullptr;      // [tail][head] -> arc, (N + 1) x (N + 1) once built
  std::int32_t arcIndexRows = 0;          // rows of arcIndex (N + 1 when it was built)
  unsigned char* visited = nullptr;       // breadth-first search flags
  std::int32_t* queue = nullptr;          // breadth-first search queue
  std::int32_t* outMark = nullptr;        // reverse-arc pairing: heads of k's out-arcs
  std::int32_t* inMark = nullptr;         // reverse-arc pairing: tails of k's in-arcs
  std::int32_t* outMarkArc = nullptr;
  std::int32_t* inMarkArc = nullptr;
  std::int32_t* sideList = nullptr;       // cut-tree source side
};

// A network with room for nodes 1..nodeDimension and arcs 1..arcDimension;
// no arcs, N = 0, empty buckets, no arc index. Throws std::bad_alloc when an
// allocation fails.
void MXF_NewNetwork(MaxFlowNetwork** handle, std::int32_t nodeDimension, std::int32_t arcDimension);
// Frees the network and everything it owns; sets *handle to null. A handle
// holding no network is left alone.
void MXF_DeleteNetwork(MaxFlowNetwork** handle);
// Clears label, excess and arc lists of every node record; N = 0.
void MXF_ResetNodes(MaxFlowNetwork* network);
// Clears every arc record; no arcs.
void MXF_ResetArcs(MaxFlowNetwork* network);
// Sets N; refused (two lines printed, N kept) above the node dimension.
void MXF_SetNodeListSize(MaxFlowNetwork* network, std::int32_t n);
// Appends the arc (tail, head) of the given capacity and returns its number
// in *arc (when arc is not null); grows the arc array when full. Refused
// (message printed, nothing added, *arc untouched) for an end outside 1..N
// or a negative capacity.
void MXF_AddArc(MaxFlowNetwork* network, std::int32_t tail, std::int32_t head, double capacity, std::int32_t* arc);
// MXF_AddArc without the arc number.
void MXF_PutArc(MaxFlowNetwork* network, std::int32_t tail, std::int32_t head, double capacity);
// Gives every arc a mate: an existing opposite arc where one is available,
// otherwise a new opposite arc of capacity 0. Two opposite arcs of positive
// capacity pair up, so an undirected edge is two arcs.
void MXF_AddReverseArcs(MaxFlowNetwork* network);
// Builds the [tail][head] -> arc index (later arcs overwrite earlier ones
// with the same ends) that makes MXF_ChgArcCap constant-time.
void MXF_BuildArcIndex(MaxFlowNetwork* network);
// Sets the capacity of the arc (tail, head), moving its residual by the same
// amount; prints a message and changes nothing when there is no such arc.
void MXF_ChgArcCap(MaxFlowNetwork* network, std::int32_t tail, std::int32_t head, double capacity);
// Copies residuals of arcs 1..count and excesses of nodes 1..N into (out of)
// 1-based arrays of count + 1 and N + 1 elements.
void MXF_SaveState(const MaxFlowNetwork* network, double* residuals, double* excesses);
void MXF_RestoreState(MaxFlowNetwork* network, const double* residuals, const double* excesses);
// N and the arc count.
void MXF_GetSizes(const MaxFlowNetwork* network, std::int32_t* n, std::int32_t* arcCount);
// Exact distance labels towards the sink in the residual graph; nodes that
// cannot reach it get N. Refused (message printed) for a source or sink
// outside 1..N.
void MXF_ComputeDLabels(MaxFlowNetwork* network, std::int32_t source, std::int32_t sink);
// Every node 1..N at the head of the label bucket of its label, in node
// order (so the bucket lists end up in reverse node order).
void MXF_BuildLabelBuckets(MaxFlowNetwork* network);
// Empties the active bucket of every label.
void MXF_ClearActiveBuckets(MaxFlowNetwork* network);
// Maximum flow from source to sink into *flowValue, from zero or warm-started
// from the current residuals and excesses (after MXF_RestoreState and
// MXF_ChgArcCap). list[1..*count] gets, in node order, the nodes that still
// reach the sink (sink included) when sinkSide is set, otherwise the others
// (source included): one side of a minimum cut. list needs N + 1 elements.
// Needs reverse arcs (MXF_AddReverseArcs).
void MXF_MaxFlow(MaxFlowNetwork* network, bool startFromZero, std::int32_t source, std::int32_t sink,
                 double* flowValue, bool sinkSide, std::int32_t* count, std::int32_t* list);
// Gomory-Hu cut tree (Gusfield) of a network with reverse arcs: for every
// node i != root, parents[i] is its tree parent and cutValues[i] the value of
// the minimum cut between i and its parent; parents[root] = root and
// cutValues[root] = 0. Both arrays need N + 1 elements.
void MXF_CutTree(MaxFlowNetwork* network, std::int32_t root, double* cutValues, std::int32_t* parents);

}  // namespace vorlan
