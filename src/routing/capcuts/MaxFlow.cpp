/*
 * Computes maximum flows and minimum cuts by pushing excess from the source towards the sink along
 * arcs that drop one distance label. A caller creates a network, sets its node count, adds arcs,
 * pairs them with reverse arcs, and only then runs a flow or builds a cut tree. A run floods the
 * arcs out of the source, discharges nodes until none labelled below N is active, then labels the
 * nodes afresh to read off the cut. Residuals, labels, bucket lists and scratch arrays all live in
 * the network, so a run overwrites what the previous one left there.
 */
#include "routing/capcuts/MaxFlow.h"

#include <cstdio>
#include <limits>
#include <new>

#include "routing/capcuts/CutPool.h"

namespace vorlan {

namespace maxflow_detail {

constexpr double kInfinite = std::numeric_limits<double>::max();
// prevActive of a node that is in no active bucket.
constexpr std::int32_t kNotActive = -1;

// The test is >= so that the largest finite double and a true floating-point infinity both count;
// NaN does not.
bool isInfinite(double value) { return value >= kInfinite; }

// A zeroed block of count elements of T, or std::bad_alloc.
template <typename T>
T* allocate(std::int64_t count) {
  // The size is worked out in 64 bits, so a large element count does not wrap before it reaches
  // the allocator.
  void* block = cutpool_detail::reGetWide(nullptr, static_cast<std::uint64_t>(count) * sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  T* typed = static_cast<T*>(block);
  for (std::int64_t i = 0; i < count; ++i) typed[i] = T{};
  return typed;
}

// Once the index is gone, MXF_ChgArcCap falls back to scanning the arcs. The row count is needed
// to free the matrix, so it is cleared last.
void releaseArcIndex(MaxFlowNetwork* network) {
  if (network->arcIndex == nullptr) return;
  MemReleaseMatrix(network->arcIndex, static_cast<std::uint32_t>(network->arcIndexRows));
  network->arcIndex = nullptr;
  network->arcIndexRows = 0;
}

// The record itself goes last, because the pointers to everything else are read from it.
void releaseAll(MaxFlowNetwork* network) {
  MemRelease(network->visited);
  MemRelease(network->queue);
  MemRelease(network->outMark);
  MemRelease(network->inMark);
  MemRelease(network->outMarkArc);
  MemRelease(network->inMarkArc);
  MemRelease(network->sideList);
  MemRelease(network->activeBuckets);
  MemRelease(network->labelBuckets);
  MemRelease(network->nodes);
  MemRelease(network->arcs);
  releaseArcIndex(network);
  MemRelease(network);
}

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// --- bucket lists --------------------------------------------------------

void activeInsert(MaxFlowNetwork* net, std::int32_t v) {
  MaxFlowNode& node = net->nodes[v];
  // prevActive has three meanings: -1 for a node in no bucket, 0 for the first node of a bucket,
  // otherwise the preceding node. A second insert is therefore a no-op and cannot tie the list
  // into a loop.
  if (node.prevActive != kNotActive) return;
  std::int32_t& head = net->activeBuckets[node.label];
  node.prevActive = 0;
  node.nextActive = head;
  if (head != 0) net->nodes[head].prevActive = v;
  head = v;
}

void activeRemove(MaxFlowNetwork* net, std::int32_t v) {
  MaxFlowNode& node = net->nodes[v];
  if (node.prevActive == kNotActive) return;
  if (node.prevActive != 0) {
    net->nodes[node.prevActive].nextActive = node.nextActive;
  } else {
    // The bucket is found through the node's present label, so a node must leave its bucket before
    // its label changes; otherwise the head of the wrong bucket would be overwritten.
    net->activeBuckets[node.label] = node.nextActive;
  }
  if (node.nextActive != 0) net->nodes[node.nextActive].prevActive = node.prevActive;
  node.prevActive = kNotActive;
  node.nextActive = 0;
}

// These lists have no marker for an unlisted node: prevLabel 0 means either first or absent.
// Callers must therefore insert only unlisted nodes and remove only listed ones.
void labelInsert(MaxFlowNetwork* net, std::int32_t v) {
  MaxFlowNode& node = net->nodes[v];
  std::int32_t& head = net->labelBuckets[node.label];
  node.prevLabel = 0;
  node.nextLabel = head;
  if (head != 0) net->nodes[head].prevLabel = v;
  head = v;
}

void labelRemove(MaxFlowNetwork* net, std::int32_t v) {
  MaxFlowNode& node = net->nodes[v];
  if (node.prevLabel != 0) {
    net->nodes[node.prevLabel].nextLabel = node.nextLabel;
  } else {
    net->labelBuckets[node.label] = node.nextLabel;
  }
  if (node.nextLabel != 0) net->nodes[node.nextLabel].prevLabel = node.prevLabel;
  node.prevLabel = 0;
  node.nextLabel = 0;
}

// Needed whenever labels change as a whole, since an arc that was passed over earlier may have
// become admissible again.
void resetCurrentArcs(MaxFlowNetwork* net) {
  for (std::int32_t v = 1; v <= net->nodeListSize; ++v) net->nodes[v].currentArc = net->nodes[v].firstOut;
}

// Exact labels, label(source) = N, rebuilt buckets, and every node other
// than the sink with positive excess and a label below N made active.
// Returns the highest active label (0 when none).
std::int32_t relabelGlobally(MaxFlowNetwork* net, std::int32_t source, std::int32_t sink) {
  const std::int32_t n = net->nodeListSize;
  MXF_ComputeDLabels(net, source, sink);
  // The search may have given the source a smaller label. At N it can receive no push from a node
  // below N, because an admissible arc has to end exactly one label lower. This must come before
  // the buckets are built from the labels.
  net->nodes[source].label = n;
  MXF_BuildLabelBuckets(net);
  MXF_ClearActiveBuckets(net);
  std::int32_t highest = 0;
  for (std::int32_t v = 1; v <= n; ++v) {
    const MaxFlowNode& node = net->nodes[v];
    // The sink only collects, and a node at N cannot reach the sink, so its excess stays where it
    // is.
    if (v == sink || !(node.excess > 0.0) || node.label >= n) continue;
    activeInsert(net, v);
    if (node.label > highest) highest = node.label;
  }
  resetCurrentArcs(net);
  return highest;
}

// Moves `amount` along arc a, keeping infinite values infinite.
void push(MaxFlowNetwork* net, std::int32_t a, double amount) {
  MaxFlowArc& arc = net->arcs[a];
  MaxFlowNode& from = net->nodes[arc.tail];
  MaxFlowNode& to = net->nodes[arc.head];
  // With residual 5, tail excess 3 and amount 3, the arc keeps 2, the tail drops to 0, and the
  // head's excess and the mate's residual each grow by 3.
  if (!isInfinite(arc.residual)) arc.residual -= amount;
  if (!isInfinite(from.excess)) {
    from.excess -= amount;
  } else if (isInfinite(amount)) {
    // An unbounded supply sent along an unbounded arc: the head now carries
    // it all, and the tail has nothing more to discharge.
    from.excess = 0.0;
  }
  if (!isInfinite(to.excess)) to.excess = isInfinite(amount) ? kInfinite : to.excess + amount;
  MaxFlowArc& mate = net->arcs[arc.mate];
  if (arc.mate != 0 && !isInfinite(mate.residual)) mate.residual = isInfinite(amount) ? kInfinite : mate.residual + amount;
}

// The saturating pushes out of the source that open a run.
void saturateSource(MaxFlowNetwork* net, std::int32_t source, bool fromZero) {
  for (std::int32_t a = net->nodes[source].firstOut; a != 0; a = net->arcs[a].nextOut) {
    MaxFlowArc& arc = net->arcs[a];
    if (arc.head == source) continue;
    const double amount = fromZero ? arc.capacity : arc.residual;
    // The arc is emptied even when its capacity was infinite, unlike in push. No residual arc then
    // leads from the source to another node, which keeps the source on its own side of the cut.
    arc.residual = 0.0;
    if (!(amount > 0.0)) continue;
    MaxFlowNode& head = net->nodes[arc.head];
    // The amounts add up, so parallel arcs from the source to one head all count. The source's own
    // excess is not touched.
    if (!isInfinite(head.excess)) head.excess = isInfinite(amount) ? kInfinite : head.excess + amount;
    if (arc.mate != 0) {
      MaxFlowArc& mate = net->arcs[arc.mate];
      if (!isInfinite(mate.residual)) mate.residual = isInfinite(amount) ? kInfinite : mate.residual + amount;
    }
  }
}

// Lifts every node of labels above the emptied label `gap` (below N) to N,
// out of the run.
void liftAboveGap(MaxFlowNetwork* net, std::int32_t gap) {
  const std::int32_t n = net->nodeListSize;
  for (std::int32_t label = gap + 1; label < n; ++label) {
    std::int32_t v = net->labelBuckets[label];
    while (v != 0) {
      // The successor is read first because labelInsert overwrites nextLabel when the node moves
      // to bucket N.
      const std::int32_t next = net->nodes[v].nextLabel;
      activeRemove(net, v);
      labelRemove(net, v);
      net->nodes[v].label = n;
      labelInsert(net, v);
      v = next;
    }
  }
}

// Relabels g from label h; returns the new highest label to look at.
std::int32_t relabel(MaxFlowNetwork* net, std::int32_t g) {
  const std::int32_t n = net->nodeListSize;
  MaxFlowNode& node = net->nodes[g];
  const std::int32_t h = node.label;
  // Starting from N means that a node with no usable arc is relabelled N and leaves the run.
  std::int32_t lowest = n;
  for (std::int32_t a = node.firstOut; a != 0; a = net->arcs[a].nextOut) {
    const MaxFlowArc& arc = net->arcs[a];
    if (arc.residual > 0.0 && arc.head != g && net->nodes[arc.head].label < lowest) {
      lowest = net->nodes[arc.head].label;
    }
  }
  // With N = 6, a lowest neighbour label of 3 gives 4, while 5 gives 6, which is N. Labels never
  // exceed N, so they stay within the bucket arrays.
  const std::int32_t u = lowest >= n - 1 ? n : lowest + 1;
  node.currentArc = node.firstOut;
  // Both removals look up the bucket by the old label, so they precede the assignment, and both
  // inserts follow it.
  activeRemove(net, g);
  labelRemove(net, g);
  node.label = u;
  labelInsert(net, g);
  if (u < n) activeInsert(net, g);
  // Tested only after g has left h, so it is true when g was the last node there. g itself then
  // sits above the gap and is lifted to N along with the others.
  const bool gap = net->labelBuckets[h] == 0;
  if (gap) liftAboveGap(net, h);
  if (u < n && !gap) return u;
  // g is out of the run here, and so is everything above h, so the search for the next active
  // label goes down from h. Bucket 0 ends it.
  std::int32_t c = h;
  while (c > 0 && net->activeBuckets[c] == 0) --c;
  return c;
}

// The first admissible arc of g from its current arc on, or 0.
std::int32_t admissibleArc(MaxFlowNetwork* net, std::int32_t g) {
  MaxFlowNode& node = net->nodes[g];
  for (std::int32_t a = node.currentArc; a != 0; a = net->arcs[a].nextOut) {
    const MaxFlowArc& arc = net->arcs[a];
    if (arc.residual > 0.0 && net->nodes[arc.head].label == node.label - 1) {
      // Remembering the arc lets the next call for g resume here instead of rescanning arcs that
      // have already been rejected. Relabelling g starts the scan over.
      node.currentArc = a;
      return a;
    }
  }
  node.currentArc = 0;
  return 0;
}

// Pushes and relabels until no node below label N is active.
void discharge(MaxFlowNetwork* net, std::int32_t source, std::int32_t sink, std::int32_t highest) {
  const std::int32_t n = net->nodeListSize;
  std::int32_t c = highest;
  // Counts the relabels since the last global one.
  std::int32_t relabels = 0;
  while (true) {
    while (c > 0 && net->activeBuckets[c] == 0) --c;
    // Bucket 0 is never discharged, so reaching it means that no node from 1 to N - 1 is active.
    if (c <= 0) return;
    const std::int32_t g = net->activeBuckets[c];
    const std::int32_t a = admissibleArc(net, g);
    if (a != 0) {
      const MaxFlowArc& arc = net->arcs[a];
      const std::int32_t head = arc.head;
      // Read before the push, which changes it. A head that already had excess needs no insert;
      // one that had none becomes active now.
      const double headExcess = net->nodes[head].excess;
      const double amount = arc.residual < net->nodes[g].excess ? arc.residual : net->nodes[g].excess;
      push(net, a, amount);
      if (!(net->nodes[g].excess > 0.0)) activeRemove(net, g);
      if (headExcess == 0.0 && head != sink) activeInsert(net, head);
      // c stays valid after a push: g may still be active at c, and the head lies at c - 1.
      continue;
    }
    // The Nth node found without an admissible arc is handled by a global relabel in place of a
    // local one: with N = 4, three local relabels and then a global one.
    if (++relabels >= n) {
      relabels = 0;
      c = relabelGlobally(net, source, sink);
      continue;
    }
    c = relabel(net, g);
  }
}

}  // namespace maxflow_detail

void MXF_NewNetwork(MaxFlowNetwork** handle, std::int32_t nodeDimension, std::int32_t arcDimension) {
  using maxflow_detail::allocate;
  if (nodeDimension < 0) nodeDimension = 0;
  if (arcDimension < 0) arcDimension = 0;
  auto* network = static_cast<MaxFlowNetwork*>(MemGet(sizeof(MaxFlowNetwork)));
  if (network == nullptr) throw std::bad_alloc();
  *network = MaxFlowNetwork{};
  // The record was set to its defaults beforehand, so if an allocation throws, releaseAll finds
  // null in the fields not yet filled. The caller's handle is written only on success.
  try {
    // One extra element, because numbering starts at 1 and because labels run from 0 to N
    // inclusive.
    const std::int64_t nodes = static_cast<std::int64_t>(nodeDimension) + 1;
    network->arcs = allocate<MaxFlowArc>(static_cast<std::int64_t>(arcDimension) + 1);
    network->arcDimension = arcDimension;
    network->nodes = allocate<MaxFlowNode>(nodes);
    network->nodeDimension = nodeDimension;
    network->activeBuckets = allocate<std::int32_t>(nodes);
    network->labelBuckets = allocate<std::int32_t>(nodes);
    network->visited = allocate<unsigned char>(nodes);
    network->queue = allocate<std::int32_t>(nodes);
    network->outMark = allocate<std::int32_t>(nodes);
    network->inMark = allocate<std::int32_t>(nodes);
    network->outMarkArc = allocate<std::int32_t>(nodes);
    network->inMarkArc = allocate<std::int32_t>(nodes);
    network->sideList = allocate<std::int32_t>(nodes);
  } catch (...) {
    maxflow_detail::releaseAll(network);
    throw;
  }
  // A zeroed node has prevActive 0, which reads as first in a bucket; this sets it to -1.
  MXF_ClearActiveBuckets(network);
  *handle = network;
}

void MXF_DeleteNetwork(MaxFlowNetwork** handle) {
  if (*handle == nullptr) return;
  maxflow_detail::releaseAll(*handle);
  *handle = nullptr;
}

void MXF_ResetNodes(MaxFlowNetwork* network) {
  // Only the node side is cleared. The arc records and the arc count remain, though no node list
  // leads to them any more.
  for (std::int32_t v = 0; v <= network->nodeDimension; ++v) network->nodes[v] = MaxFlowNode{};
  network->nodeListSize = 0;
  // The index is keyed by the old node numbering.
  maxflow_detail::releaseArcIndex(network);
}

void MXF_ResetArcs(MaxFlowNetwork* network) {
  for (std::int32_t a = 0; a <= network->arcDimension; ++a) network->arcs[a] = MaxFlowArc{};
  network->arcCount = 0;
  // Every node record is covered, not just 1..N, so that no list head survives if N is raised
  // later. Labels, excesses and N itself are kept.
  for (std::int32_t v = 0; v <= network->nodeDimension; ++v) {
    MaxFlowNode& node = network->nodes[v];
    node.firstIn = node.lastIn = node.firstOut = node.lastOut = node.currentArc = 0;
  }
  maxflow_detail::releaseArcIndex(network);  // it would point at arcs that are gone
}

void MXF_SetNodeListSize(MaxFlowNetwork* network, std::int32_t n) {
  if (n > network->nodeDimension) {
    std::printf("Insufficient memory allocated:\n");
    std::printf("MXF_SetNodeListSize: TotalNodes > NodeListDim (%d > %d)\n", n, network->nodeDimension);
    std::fflush(stdout);
    return;
  }
  // A negative count becomes 0. Arcs and a built index are left as they are, so the index keeps
  // the size it was built with.
  network->nodeListSize = n < 0 ? 0 : n;
}

void MXF_AddArc(MaxFlowNetwork* network, std::int32_t tail, std::int32_t head, double capacity, std::int32_t* arc) {
  const std::int32_t n = network->nodeListSize;
  // Written as a negated comparison so that a NaN capacity is refused too.
  if (tail <= 0 || tail > n || head <= 0 || head > n || !(capacity >= 0.0)) {
    std::printf("Error in input to MXF_AddArc(NodeListSize=%d)\n", n);
    std::fflush(stdout);
    return;
  }
  const std::int32_t a = network->arcCount + 1;
  if (a > network->arcDimension) {
    // A full array of 10 arcs grows to 111 for arc 11, leaving room for 100 more. The array may
    // move, so references to arcs must not be held across this call; arc numbers stay valid.
    const std::int32_t dimension = a + 100;
    const std::uint64_t bytes = (static_cast<std::uint64_t>(dimension) + 1) * sizeof(MaxFlowArc);
    void* grown = cutpool_detail::reGetWide(network->arcs, bytes);
    if (grown == nullptr) throw std::bad_alloc();
    network->arcs = static_cast<MaxFlowArc*>(grown);
    for (std::int32_t i = network->arcDimension + 1; i <= dimension; ++i) network->arcs[i] = MaxFlowArc{};
    network->arcDimension = dimension;
  }
  MaxFlowArc& record = network->arcs[a];
  record = MaxFlowArc{};
  record.residual = capacity;
  record.capacity = capacity;
  record.tail = tail;
  record.head = head;
  MaxFlowNode& from = network->nodes[tail];
  // Appending at the tail keeps both lists in the order the arcs were added.
  if (from.lastOut != 0) {
    network->arcs[from.lastOut].nextOut = a;
  } else {
    from.firstOut = a;
  }
  from.lastOut = a;
  MaxFlowNode& to = network->nodes[head];
  if (to.lastIn != 0) {
    network->arcs[to.lastIn].nextIn = a;
  } else {
    to.firstIn = a;
  }
  to.lastIn = a;
  network->arcCount = a;
  // Keep a built index in step, later arcs winning as when it was built.
  if (network->arcIndex != nullptr && tail < network->arcIndexRows && head < network->arcIndexRows) {
    network->arcIndex[tail][head] = a;
  }
  if (arc != nullptr) *arc = a;
}

void MXF_PutArc(MaxFlowNetwork* network, std::int32_t tail, std::int32_t head, double capacity) {
  MXF_AddArc(network, tail, head, capacity, nullptr);
}

void MXF_AddReverseArcs(MaxFlowNetwork* network) {
  const std::int32_t n = network->nodeListSize;
  // Old pairs are dropped and all pairs are found afresh, which matters when arcs were added since
  // the last call.
  for (std::int32_t a = 1; a <= network->arcCount; ++a) network->arcs[a].mate = 0;
  for (std::int32_t v = 0; v <= n; ++v) {
    network->outMark[v] = network->inMark[v] = 0;
    network->outMarkArc[v] = network->inMarkArc[v] = 0;
  }
  for (std::int32_t k = 1; k <= n; ++k) {
    for (std::int32_t a = network->nodes[k].firstOut; a != 0; a = network->arcs[a].nextOut) {
      network->outMark[network->arcs[a].head] = k;
      network->outMarkArc[network->arcs[a].head] = a;
    }
    // Stamping with k means the marks need no clearing between nodes: an entry counts only if it
    // equals the current k. Of several arcs from one tail, the last in the list is remembered.
    for (std::int32_t a = network->nodes[k].firstIn; a != 0; a = network->arcs[a].nextIn) {
      network->inMark[network->arcs[a].tail] = k;
      network->inMarkArc[network->arcs[a].tail] = a;
    }
    // Out-arcs first: pair (k, h) with a remembered unpaired (h, k).
    for (std::int32_t a = network->nodes[k].firstOut; a != 0; a = network->arcs[a].nextOut) {
      if (network->arcs[a].mate != 0) continue;
      const std::int32_t h = network->arcs[a].head;
      std::int32_t reverse = 0;
      // Arcs (1,2) and (2,1) pair with each other; (1,2) alone gets a new (2,1) of capacity 0. The
      // mate test stops an arc from being paired twice, and the last test stops a loop from
      // becoming its own mate.
      if (network->inMark[h] == k && network->arcs[network->inMarkArc[h]].mate == 0 && network->inMarkArc[h] != a) {
        reverse = network->inMarkArc[h];
      } else {
        MXF_AddArc(network, h, k, 0.0, &reverse);
      }
      network->arcs[a].mate = reverse;
      network->arcs[reverse].mate = a;
    }
    // What is still unpaired here are arcs into k that no arc out of k could take. The arcs added
    // in either loop get their mates at once, so meeting them later in a list does no harm.
    for (std::int32_t a = network->nodes[k].firstIn; a != 0; a = network->arcs[a].nextIn) {
      if (network->arcs[a].mate != 0) continue;
      std::int32_t reverse = 0;
      MXF_AddArc(network, k, network->arcs[a].tail, 0.0, &reverse);
      network->arcs[a].mate = reverse;
      network->arcs[reverse].mate = a;
    }
  }
}

// Memory grows with the square of N: 1000 nodes take 1001 x 1001 entries. An entry of 0 means no
// such arc.
void MXF_BuildArcIndex(MaxFlowNetwork* network) {
  maxflow_detail::releaseArcIndex(network);
  const auto rows = static_cast<std::uint32_t>(network->nodeListSize) + 1;
  std::int32_t** index = MemGetIntMatrix(rows, rows);
  bool complete = index != nullptr;
  // The matrix can come back with some rows missing, so each row pointer is checked before use.
  for (std::uint32_t row = 0; complete && row < rows; ++row) complete = index[row] != nullptr;
  if (!complete) {
    MemReleaseMatrix(index, rows);
    throw std::bad_alloc();
  }
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < rows; ++column) index[row][column] = 0;
  }
  for (std::int32_t a = 1; a <= network->arcCount; ++a) index[network->arcs[a].tail][network->arcs[a].head] = a;
  network->arcIndex = index;
  network->arcIndexRows = static_cast<std::int32_t>(rows);
}

void MXF_ChgArcCap(MaxFlowNetwork* network, std::int32_t tail, std::int32_t head, double capacity) {
  std::int32_t found = 0;
  if (network->arcIndex != nullptr) {
    if (tail >= 0 && tail < network->arcIndexRows && head >= 0 && head < network->arcIndexRows) {
      found = network->arcIndex[tail][head];
    }
  } else {
    // Among parallel arcs this scan takes the first, whereas the index holds the last.
    for (std::int32_t a = 1; a <= network->arcCount && found == 0; ++a) {
      if (network->arcs[a].tail == tail && network->arcs[a].head == head) found = a;
    }
  }
  if (found == 0) {
    std::printf("MXF_ChgArcCap: Arc (%d,%d) not found => stop.\n", tail, head);
    std::fflush(stdout);
    return;
  }
  MaxFlowArc& arc = network->arcs[found];
  if (maxflow_detail::isInfinite(capacity) || maxflow_detail::isInfinite(arc.capacity)) {
    arc.residual = capacity;  // an unbounded arc keeps no count of its flow
  } else {
    // The flow on the arc is kept: capacity 5 with residual 2 carries 3, and raising it to 8 gives
    // residual 5, still carrying 3. For a warm start the new capacity must not be below that flow,
    // or the residual turns negative.
    arc.residual += capacity - arc.capacity;
  }
  arc.capacity = capacity;
}

// Labels and buckets are not saved, because MXF_MaxFlow rebuilds them. Element 0 of both arrays is
// left untouched.
void MXF_SaveState(const MaxFlowNetwork* network, double* residuals, double* excesses) {
  for (std::int32_t a = 1; a <= network->arcCount; ++a) residuals[a] = network->arcs[a].residual;
  for (std::int32_t v = 1; v <= network->nodeListSize; ++v) excesses[v] = network->nodes[v].excess;
}

// N and the arc count must be the same as when the state was saved, since both set how much is
// read.
void MXF_RestoreState(MaxFlowNetwork* network, const double* residuals, const double* excesses) {
  for (std::int32_t a = 1; a <= network->arcCount; ++a) network->arcs[a].residual = residuals[a];
  for (std::int32_t v = 1; v <= network->nodeListSize; ++v) network->nodes[v].excess = excesses[v];
}

void MXF_GetSizes(const MaxFlowNetwork* network, std::int32_t* n, std::int32_t* arcCount) {
  *n = network->nodeListSize;
  *arcCount = network->arcCount;
}

void MXF_ComputeDLabels(MaxFlowNetwork* network, std::int32_t source, std::int32_t sink) {
  const std::int32_t n = network->nodeListSize;
  if (source < 1 || source > n || sink < 1 || sink > n) {
    maxflow_detail::say("Error in input to MXF_ComputeDLabels\n");
    return;
  }
  for (std::int32_t v = 1; v <= n; ++v) {
    // N serves as unreachable, because a shortest path visits each node at most once and so has at
    // most N - 1 arcs.
    network->nodes[v].label = n;
    network->visited[v] = 0;
  }
  network->nodes[sink].label = 0;
  network->visited[sink] = 1;
  std::int32_t first = 1;
  std::int32_t last = 0;
  // A node is flagged as it enters the queue, so it enters once and N slots are enough.
  network->queue[++last] = sink;
  while (first <= last) {
    const std::int32_t current = network->queue[first++];
    const std::int32_t next = network->nodes[current].label + 1;
    // The search walks arcs backwards from head to tail. In a chain 1, 2, 3 with sink 3 the labels
    // are 2, 1, 0; if arc (1,2) is saturated, node 1 keeps N = 3.
    for (std::int32_t a = network->nodes[current].firstIn; a != 0; a = network->arcs[a].nextIn) {
      const MaxFlowArc& arc = network->arcs[a];
      if (!(arc.residual > 0.0) || network->visited[arc.tail]) continue;
      network->nodes[arc.tail].label = next;
      network->visited[arc.tail] = 1;
      network->queue[++last] = arc.tail;
    }
  }
}

void MXF_BuildLabelBuckets(MaxFlowNetwork* network) {
  for (std::int32_t label = 0; label <= network->nodeDimension; ++label) network->labelBuckets[label] = 0;
  for (std::int32_t v = 1; v <= network->nodeListSize; ++v) maxflow_detail::labelInsert(network, v);
}

void MXF_ClearActiveBuckets(MaxFlowNetwork* network) {
  for (std::int32_t label = 0; label <= network->nodeDimension; ++label) network->activeBuckets[label] = 0;
  // Links are reset for every node record, so the lists need not be consistent beforehand.
  for (std::int32_t v = 0; v <= network->nodeDimension; ++v) {
    network->nodes[v].prevActive = maxflow_detail::kNotActive;
    network->nodes[v].nextActive = 0;
  }
}

void MXF_MaxFlow(MaxFlowNetwork* network, bool startFromZero, std::int32_t source, std::int32_t sink,
                 double* flowValue, bool sinkSide, std::int32_t* count, std::int32_t* list) {
  using namespace maxflow_detail;
  const std::int32_t n = network->nodeListSize;
  *flowValue = 0.0;
  *count = 0;
  if (source < 1 || source > n || sink < 1 || sink > n) {
    MXF_ComputeDLabels(network, source, sink);  // prints the input error
    return;
  }
  // There is no cut to find, so the results stay 0 and empty.
  if (source == sink) return;
  resetCurrentArcs(network);
  std::int32_t highest = 0;
  if (startFromZero) {
    for (std::int32_t a = 1; a <= network->arcCount; ++a) network->arcs[a].residual = network->arcs[a].capacity;
    for (std::int32_t v = 1; v <= n; ++v) network->nodes[v].excess = 0.0;
    MXF_ComputeDLabels(network, source, sink);
    network->nodes[source].label = n;
    MXF_BuildLabelBuckets(network);
    MXF_ClearActiveBuckets(network);
    saturateSource(network, source, true);
    for (std::int32_t a = network->nodes[source].firstOut; a != 0; a = network->arcs[a].nextOut) {
      const std::int32_t head = network->arcs[a].head;
      if (head == source || !(network->nodes[head].excess > 0.0)) continue;
      // The sink may land in bucket 0 and an unreachable node in bucket N. Discharge visits
      // neither, since it starts at `highest`, below N, and stops at 0.
      activeInsert(network, head);
      const std::int32_t label = network->nodes[head].label;
      if (head != sink && label < n && label > highest) highest = label;
    }
  } else {
    // This must precede the relabelling, which reads the residuals and excesses it changes. The
    // sink keeps its earlier excess, so the result is the total flow: 7 before and 2 more now
    // gives 9.
    saturateSource(network, source, false);
    // Excess stranded at N in an earlier run becomes active again if a raised capacity has
    // reopened a way to the sink.
    highest = relabelGlobally(network, source, sink);
  }
  discharge(network, source, sink, highest);

  *flowValue = network->nodes[sink].excess;
  // The labels used during the run are only lower bounds on the distance, so the cut is read from
  // exact ones.
  MXF_ComputeDLabels(network, source, sink);
  std::int32_t size = 0;
  for (std::int32_t v = 1; v <= n; ++v) {
    if ((network->nodes[v].label < n) == sinkSide) list[++size] = v;
  }
  *count = size;
}

// Takes N - 1 flows, each from zero, so any flow state held in the network is lost. The root must
// be in 1..N. The tree represents minimum cuts for undirected graphs, where opposite arcs have
// equal capacities.
void MXF_CutTree(MaxFlowNetwork* network, std::int32_t root, double* cutValues, std::int32_t* parents) {
  const std::int32_t n = network->nodeListSize;
  for (std::int32_t i = 1; i <= n; ++i) {
    // The tree starts as a star in which every node hangs from the root.
    parents[i] = root;
    cutValues[i] = 0.0;
  }
  std::int32_t* side = network->sideList;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (i == root) continue;
    const std::int32_t p = parents[i];
    double flow = 0.0;
    std::int32_t size = 0;
    MXF_MaxFlow(network, true, i, p, &flow, false, &size, side);
    cutValues[i] = flow;
    // After the run the source side is exactly the nodes labelled N.
    auto onSourceSide = [network, n](std::int32_t v) { return network->nodes[v].label >= n; };
    for (std::int32_t k = 1; k <= size; ++k) {
      const std::int32_t j = side[k];
      // Nodes that shared the parent p but fall on i's side of the cut now hang from i.
      if (j != i && parents[j] == p) parents[j] = i;
    }
    // If p's own parent lies on i's side, i is placed between the two. Say p = 2 hangs from 1 with
    // value 6, and the cut between 3 and 2 is 4 with node 1 on 3's side: then 3 hangs from 1 with
    // 6, and 2 from 3 with 4. The root is its own parent and is the sink when p is the root, so it
    // is never moved.
    if (onSourceSide(parents[p])) {
      parents[i] = parents[p];
      parents[p] = i;
      cutValues[i] = cutValues[p];
      cutValues[p] = flow;
    }
  }
}

}  // namespace vorlan
