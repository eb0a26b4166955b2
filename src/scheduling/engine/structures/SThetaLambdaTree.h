// The theta-lambda tree of the edge-finding passes.
//
// A balanced binary tree over a resource's tasks, sorted by earliest start,
// whose inner nodes aggregate two task sets: Theta, the tasks known to be
// scheduled together, and Lambda, the gray tasks of which at most one is
// added. Every node keeps the energy and the envelope (the largest
// C * est(k) + energy of the Theta tasks from k on) of the Theta tasks
// below it, the same two values when one gray task below is added, the gray
// task responsible for each, and the c-envelope that the cumulative update
// reads. A leaf's gray part holds its gray task alone (empty otherwise); an
// inner node's gray values are those of its Theta tasks with at most one of
// its gray tasks added, so at the root a gray envelope whose responsible
// task is none is the envelope of Theta itself. Inserting a task or emptying a leaf recomputes the leaf's path up
// to the root in O(log n) (Vilim, "Edge finding filtering algorithm for
// discrete cumulative resources in O(kn log n)", CP 2009; Vilim, Bartak and
// Cepek, "Extension of O(n log n) filtering algorithms for the unary
// resource constraint to optional activities", Constraints 10(4), 2005).
//
// The nodes are a flat array: node k has the children 2k+1 and 2k+2, node
// 0 is the root and the task at sorted position j sits at leaf I + j, I the
// number of inner nodes. All sums saturate in the engine's integer value
// space; minus infinity (an empty envelope) absorbs whatever is added to it.
#pragma once

#include <cstdint>
#include <vector>

#include "scheduling/engine/variables/SIntervalSnapshot.h"

namespace vorlan {

// One node's aggregates, in this order.
struct SThetaLambdaNode {
  std::int64_t energy;            // total energy of the Theta tasks below
  std::int64_t envelope;          // envelope of the Theta tasks below
  std::int64_t grayEnergy;        // largest energy with at most one gray task below added
  std::int64_t grayEnvelope;      // largest envelope with at most one gray task below added
  std::uint32_t grayEnergyTask;   // the gray task giving grayEnergy, or kNoTask (Theta alone)
  std::uint32_t grayEnvelopeTask; // the gray task giving grayEnvelope, or kNoTask (Theta alone)
  std::int64_t envelopeC;         // max of (C - c) * est + energy, c given at insertion
};

class SThetaLambdaTree {
 public:
  static constexpr std::uint32_t kNoTask = 0xFFFFFFFFU;

  // A tree over the tasks of the list for a resource of the given capacity
  // (1 for a disjunctive resource); order is 0 .. n-1 and every node empty.
  // The list is read by every later call and must outlive the tree.
  SThetaLambdaTree(const std::vector<SIntervalSnapshotEntry>& taskList, std::int64_t capacity);

  // Re-sorts the tasks by their current est, stably (equal est values keep
  // their previous relative order), and empties every node. Allocates
  // nothing.
  void reset() noexcept;
  // Puts task i into Theta with energy h * p(i); c is the height of the
  // c-envelope. Nothing happens when its leaf already holds a Theta task.
  void insert(std::uint32_t i, std::int64_t h, std::int64_t c) noexcept;
  // Puts task i into Lambda with its plain duration. Nothing happens when
  // its leaf already holds a gray task.
  void insertGray(std::uint32_t i) noexcept;
  // Recomputes every ancestor of node v from its children, up to the root.
  void updatePath(std::uint32_t v) noexcept;
  // The bound of the cumulative edge-finding update for task i and height
  // c: the envelope of the Theta tasks up to the split that the
  // c-envelopes place against (C - c) * lct(i), plus the energy of the
  // Theta tasks after it. Minus infinity when no Theta task lies at or
  // after the split.
  std::int64_t envelopeBound(std::uint32_t i, std::int64_t c) const noexcept;

  // The node with every field at its empty value for this capacity.
  SThetaLambdaNode emptyNode() const noexcept;
  bool isThetaEmpty(std::uint32_t node) const noexcept;
  bool isLambdaEmpty(std::uint32_t node) const noexcept;
  // Empties the leaf of task i for Theta, resp. Lambda, and updates its path.
  void removeTheta(std::uint32_t i) noexcept;
  void removeGray(std::uint32_t i) noexcept;

  std::uint32_t leafOf(std::uint32_t task) const noexcept { return innerCount + position[task]; }
  std::uint32_t nodeCount() const noexcept { return static_cast<std::uint32_t>(nodes.size()); }
  const SThetaLambdaNode& root() const noexcept { return nodes[0]; }

  const std::vector<SIntervalSnapshotEntry>* tasks;
  std::int64_t capacity;
  // Task indices sorted by est; position[order[j]] == j.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> position;
  // I: max(L - 1, 1) for L the smallest power of two not below n.
  std::uint32_t innerCount;
  // 2 * I + 1 nodes.
  std::vector<SThetaLambdaNode> nodes;

 private:
  std::vector<std::uint32_t> sortBuffer_;
};

}  // namespace vorlan
