#pragma once
// Branching over decision diagrams: when column elimination on a diagram
// ends with a flow that has no conflicting path but is still no solution of
// the problem (a job split over paths, paths disagreeing on a time), a
// flow-branching constraint tree splits the current node into children, each
// a view of the same diagram restricted by one more decision.
//
// FlowBranchingConstraintTree is what a branch-and-refine engine asks: the
// view of a node, and a branching of a node given its flow. Node ids are the
// tree's own (the root is node 0); a node's children are reported through a
// callback as they are made, so that the engine queues them with the
// parent's bound.
//
// BranchAndRefineCallback is the listener of such an engine: the column
// elimination listener (ticks, bounds, the start of every iteration, start
// solutions) plus the acceptance of a node's flow as a solution.

#include "diagrams/DecisionDiagram.h"
#include "diagrams/DiagramRecords.h"

#include <cstdint>
#include <functional>

namespace vorlan {

// A node of the branch-and-refine tree with the bound it is queued under.
struct BranchAndRefineNode {
  uint32_t id = 0;
  double bound = 0.0;
};

template <class State, class Label>
class FlowBranchingConstraintTree {
 public:
  using AddChild = std::function<void(uint32_t child)>;

  virtual ~FlowBranchingConstraintTree() = default;

  // Branches node on a conflict-free flow: calls addChild with every new
  // consistent child. True when the node was branched, or closed because no
  // child is consistent; false when the flow needs no branching (it is a
  // solution of the node).
  virtual bool branch(uint32_t node, const FlowSolution<State, Label>& flow, const AddChild& addChild) = 0;
  // The diagram of a node, as the flow solvers see it. Stays valid while
  // the tree lives.
  virtual AbstractDecisionDiagram<State, Label>& nodeView(uint32_t node) = 0;
};

template <class State, class Label>
class BranchAndRefineCallback : public VrpColElimCallback<State, Label> {
 public:
  // The engine accepted the flow of a node as a solution of that node.
  virtual void onSolution(const BranchAndRefineNode& node, const FlowSolution<State, Label>& flow) = 0;
};

}  // namespace vorlan
