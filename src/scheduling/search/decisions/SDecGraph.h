// The decision graph of an engine model: groups of decisions (nodes) in a
// partial order. A node's decisions become available once every
// predecessor node is complete; the last node, the final node, holds the
// fix-soft decision and waits for every other node.
//
// The builder fills the graph when the model is closed and the model then
// saves it with its other objects. Nodes and edges added for one dive (by
// fragments and the positional network) go at the next restore.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"
#include "scheduling/search/decisions/SDec.h"

namespace vorlan::scheduling {

struct SDecNode {
  std::vector<SDec*> decisions;
  std::vector<SDecNode*> predecessors;
  std::vector<SDecNode*> successors;
  // Decisions not settled yet in the current dive.
  std::uint32_t openCount = 0;
  // Predecessors not completed yet (the final node: every other node).
  std::uint32_t waitingCount = 0;
  std::uint32_t level = 0;
  std::uint32_t index = 0;
  std::int32_t savedPredecessorCount = -1;
  std::int32_t savedSuccessorCount = -1;

  bool isComplete() const noexcept { return openCount == 0; }
};

class SDecGraph final : public SObject {
 public:
  static constexpr std::uint8_t kHasValueDecisions = 0x01;

  explicit SDecGraph(SModel& owner);
  ~SDecGraph() override;

  SCategory category() const override { return SCategory::DecisionGraph; }
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  // The graph's text (toString); the short form flag is ignored.
  std::string print(bool verbose) const override;

  // Makes the nodes without waiting predecessors ready (the last one is
  // examined first) and appends their open decisions to out.
  void collectInitial(std::vector<SDec*>& out);
  // Appends the decisions of the nodes that became ready; decisions found
  // fixed are marked done and settle their node without being handed out.
  void collectReady(std::vector<SDec*>& out);
  // The decision was handed out (or found fixed); appends what its node's
  // completion makes available.
  void markTaken(std::vector<SDec*>& out, SDec* decision);
  // A new empty node just before the final node.
  SDecNode* addNode();
  void addEdge(SDecNode* from, SDecNode* to);
  // Gives back the spare capacity of every list.
  void compact();

  // "Decisions:", the decisions, the nodes and the arcs, one per line.
  std::string toString() const;
  std::string nodeToString(const SDecNode& node, bool detail) const;
  // Fixed decision variables over decision variables (1 without any).
  double fixedVariableRatio() const;

  bool hasValueDecisions() const noexcept { return (graphFlags & kHasValueDecisions) != 0; }
  SDecNode* finalNode() const noexcept { return nodes.empty() ? nullptr : nodes.back().get(); }

  std::vector<SDecNode*> readyStack;
  std::uint32_t examinedCount = 0;
  std::uint32_t decidedCount = 0;
  std::vector<std::unique_ptr<SDec>> decisions;
  std::vector<std::unique_ptr<SDecNode>> nodes;
  std::int32_t savedNodeCount = -1;
  std::uint8_t graphFlags = 0;

 private:
  void restoreNode(SDecNode& node);
};

}  // namespace vorlan::scheduling
