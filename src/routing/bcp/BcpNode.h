// The nodes of the branch-cut-price tree and the store that owns them.
//
// A node is the column-generation master of the root plus one row per
// branching decision on its path. The store owns every node created since
// the last reset of the tree; the open-node queue and the current node only
// point into it. A node owns the decisions of its branching candidates until
// a child takes one out, which moves it into the solver's decision list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "routing/bcp/BranchingDecisions.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {

// Why the tree stopped, or RUNNING while it has no reason to.
enum class BcpStopReason : std::uint16_t {
  RUNNING = 0,
  OPT = 1,         // the gap is closed
  TIME = 2,        // a stop was received (time limit or external stop)
  INCONS = 3,      // no solution exists
  ITERLIMIT = 4,   // iteration limit
  MEMORY = 5,      // node limit
  RESTART = 6,     // the tree must be rebuilt (bounds changed from outside)
  ERROR = 7,       // crossing bounds or a column-generation error
  EMPTY_QUEUE = 8, // the queue ran empty with a solution but an open gap
};

// "RUNNING", "OPT", ..., "ERROR"; EMPTY_QUEUE and unknown values print as
// "XXXXXXXXXXX".
const char* bcpStopReasonName(BcpStopReason reason) noexcept;

// Two complementary decisions of one family and the fractional value that
// produced them. Either may have been moved out into a child (then null).
struct BranchingCandidate {
  std::unique_ptr<VrpBcpBranchingDecision> first;
  std::unique_ptr<VrpBcpBranchingDecision> second;
  double fraction = 0;
};

struct BcpNode {
  // An integral solution found while evaluating this node.
  std::optional<VrpSolution> solution;
  std::uint64_t id = 0;
  bool isRoot = true;
  // A proven lower bound on the cost of the node's subtree; -infinity for a
  // root not yet evaluated, +infinity once proved infeasible.
  double lowerBound = -std::numeric_limits<double>::infinity();
  // The cost of `solution` when one is stored.
  double solutionValue = std::numeric_limits<double>::infinity();
  // Every decision on the path from the root, in order (owned by the
  // solver's decision list).
  std::vector<VrpBcpBranchingDecision*> decisions;
  // 0 not evaluated, 1 evaluated with candidates.
  std::uint32_t status = 0;
  std::vector<BranchingCandidate> candidates;
  // Duals of the master rows other than this node's branching rows.
  std::vector<double> savedDuals;
  // Duals of this node's branching rows, in decision order.
  std::vector<double> savedBranchDuals;

  // With m = decisions.size(): savedBranchDuals = duals[start, start + m),
  // savedDuals = the other entries in order. Entries past the end of duals
  // are taken as 0.
  void saveDuals(const std::vector<double>& duals, std::size_t start);
};

struct BcpNodeStore {
  std::vector<std::unique_ptr<BcpNode>> nodes;
  std::uint64_t maxNodes = 2'147'483'647;
  std::uint64_t nextId = 0;

  // A new root: id = nextId (then incremented), isRoot, lowerBound
  // -infinity, solutionValue +infinity, everything else empty. Owned here.
  BcpNode& newNode();
  bool empty() const noexcept { return nodes.empty(); }
  std::size_t size() const noexcept { return nodes.size(); }
  // Deletes every node and sets nextId back to 0.
  void clear() noexcept;
};

}  // namespace vorlan
