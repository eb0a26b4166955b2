// The order in which the local-search move search hands out the decisions:
// the decision graph's nodes in a sequence of positions, each with its own
// copy of the node's decisions in the order they are tried. The final node
// always holds the last position.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorlan {
class SModel;
class SSolution;
}  // namespace vorlan

namespace vorlan::scheduling {

class SDec;
class SDecGraph;
struct SDecNode;

// The local-search move search. Only its plan is here so far.
class SSearchLS {
 public:
  struct PlanEntry {
    SDecNode* node = nullptr;
    std::vector<SDec*> decisions;
  };

  class Plan {
   public:
    // A fresh plan of the graph's nodes in graph order.
    void build(const SDecGraph& graph);
    void swapPositions(std::uint32_t a, std::uint32_t b);
    // The entries between the two shift one position towards from.
    void movePosition(std::uint32_t from, std::uint32_t to);
    // Every node after all its predecessors, the smallest ready position
    // first; positions caught in a cycle follow in their old order.
    void repairOrder();
    // Sorts the first count entries (and their decisions) by the start and
    // end values of a stored solution, then repairs the order.
    void sortBySolution(const SSolution& solution, std::uint32_t count);
    // The same by the model's current bounds.
    void sortByBounds(const SModel& model, std::uint32_t count);

    std::uint32_t positionCount = 0;
    std::vector<PlanEntry> planEntries;
    std::vector<std::uint32_t> multiDecisionNodes;
    std::vector<std::uint32_t> positionOfNode;
    std::vector<PlanEntry> spareEntries;
    std::vector<std::pair<std::uint32_t, double>> sortKeys;
    std::vector<std::uint32_t> waitingCounts;
  };
};

}  // namespace vorlan::scheduling
