// Builds the decision graph of a closed engine model: a decision for every
// open aspect of every decision variable, grouped and linked by the model's
// structure, then contracted over its cycles, simplified, levelled and
// handed to the graph.
#pragma once

#include <cstdint>

namespace vorlan {
class SModel;
}

namespace vorlan::scheduling {

class SDecGraph;

struct SDecGraphSwitches {
  bool noListHeads = true;
  bool noPresence = true;
  bool noEnds = false;
};

class SDecGraphBuilder {
 public:
  // Fills the model's empty graph; everything left out of it (groups,
  // links, decisions in no node) is destroyed with the builder.
  static void build(SModel& model, SDecGraph& graph, const SDecGraphSwitches& switches);
};

}  // namespace vorlan::scheduling
