// The tree search of a MINLP configuration: best-bound order with a
// periodic primal dive, the global dual bound LB and primal bound UB, the
// termination tests, the progress table and the final report.
//
// The search keeps two queues of open nodes: the main queue in best-bound
// order (it keeps the search complete: LB is the smallest bound among its
// nodes) and the primal queue of node copies ordered by the infeasibility
// of their relaxation point, from which every "bbPrimalBranchingFreq"-th
// iteration dives. Nodes are pruned only on proven bounds: a node's lower
// bound is the objective lower bound its tightening and its relaxation
// proved, never a relaxation value without proof.
//
// Memory: every queued node keeps only its stored record (see
// BbNodePool.h). Each time the incumbent improves, the cutoff it gives is
// applied to every queued node and the nodes it closes are freed. Once the
// pool's depth-first limit is reached the search goes depth first: the
// nodes a branching creates go to a stack, the next node is the last one
// stacked, and only an empty stack takes the best node of the main queue;
// the primal queue (copies of main nodes, which its dives never lose) keeps
// at most kPrimalKept of them. The stack's nodes are open nodes as the
// main queue's are: LB is the least bound over both, and once fewer than
// half the limit's records are in use they go back to the main queue and
// the order is best bound again. An open node no variable of which can be
// split keeps only its bound: it is never taken, and ends the search open
// once it comes first; the least of those bounds stands for them all. Best bound alone kept opening nodes with
// the root's bound on the facility location 8 x 25 with an iif of the
// load in the cost, some 700 a second, each record a few kB.
//
// End codes of run() are the search statuses: 1 OPT (gap closed), 2 TIME
// (stopped, node limit), 3 INCONS (tree exhausted without a solution),
// 4 ITERLIMIT (budget of the call spent), 5 DUAL (ended open), 6 MEMORY
// (node pool full), 7 UNBND.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "nonlinear/minlp/search/BbContext.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/search/BranchAndBound.h"

namespace vorlan {

class Brancher;
class BranchingScores;
class NodeProcessor;
class NodeTightener;
class RootNode;
struct BbNode;

class BbSearch final : public BranchAndBound {
public:
  // Over the configuration's model, relaxation and solver. `root` is the
  // configuration's processed root (null: the root is processed here);
  // its proven bound, feasibility and point start the tree. With
  // `closeNoCandidate` (an exact relaxation) a solved node without a
  // branching candidate is closed; otherwise it ends the search with DUAL.
  // `memoryBudget` and `depthFirstBudget` are the pool's budgets.
  BbSearch(const BbContext& context, const RootNode* root, bool closeNoCandidate,
           double memoryBudget = BbNodePool::kDefaultMemoryBudget,
           double depthFirstBudget = BbNodePool::kDefaultDepthFirstBudget);
  ~BbSearch() override;

  std::uint32_t run(std::uint64_t budget) override;
  void finish() override;

  double lowerBound() const noexcept { return lb_; }
  double upperBound() const noexcept { return ub_; }
  std::uint16_t status() const noexcept { return status_; }
  // The open nodes of the main queue and of the depth-first stack.
  std::uint64_t mainQueueSize() const noexcept { return main_.size() + stack_.size() + unsplitCount_; }
  std::uint64_t stackSize() const noexcept { return stack_.size(); }
  bool depthFirst() const noexcept { return depthFirst_; }
  // The most primal copies kept while the search goes depth first.
  static constexpr std::uint64_t kPrimalKept = 64;
  std::uint64_t primalQueueSize() const noexcept { return primal_.size(); }
  const BbNodePool& pool() const noexcept { return *pool_; }
  // The name of a status ("ERROR", "OPT", ..., "XXXXXXXXXXX" when unknown).
  static const char* statusName(std::uint16_t status) noexcept;

private:
  // Minima over the callbacks (NaN kept, +inf without callbacks).
  double pruningBound();
  double incumbentValue();
  bool hasSolution();
  void notifyDualBound(double x);

  std::uint16_t iterate(std::uint64_t budget);
  void branchNode();
  BbNode* selectNode();
  // Whether the model's check accepts the node's relaxation point (clamped
  // into its box) at a value within the gap limit of the node's bound; the
  // point is handed to the solution handler, which publishes it when it
  // improves.
  bool pointAccepted(const BbNode& node);
  void insertNode(BbNode& node);
  // The least lower bound over the open nodes of the main queue and the
  // stack (NaN first; +inf for none).
  double queuedBound() const;
  // The cutoff of the current incumbent applied to every queued node, the
  // nodes it closes freed; done once per improvement of the incumbent.
  void pruneQueued();
  // Enters or leaves the depth-first order as the pool's use asks.
  void updateOrder();
  void trimPrimal();
  void pushPrimal(BbNode& node);
  BbNode* popPrimal();

  std::int32_t traceLevel() const noexcept;
  void printHeader();
  void printProgress();

  BbContext context_;
  std::unique_ptr<BbNodePool> pool_;
  std::unique_ptr<BranchingScores> scores_;
  std::unique_ptr<NodeTightener> tightener_;
  std::unique_ptr<NodeProcessor> processor_;
  std::unique_ptr<Brancher> brancher_;
  bool closeNoCandidate_;

  double bestLinf_ = std::numeric_limits<double>::infinity();
  double bestL2_ = std::numeric_limits<double>::infinity();
  std::uint64_t bestL0_ = 2147483647;
  bool selectMain_ = true;
  std::uint32_t iteration_ = 0;
  std::uint32_t iterationAtEntry_ = 0;
  BbNodeQueue main_;
  std::vector<BbNode*> stack_;   // the depth-first nodes, the next one last
  // The open nodes no variable of which can be split: their count and
  // least bound (NaN first).
  std::uint64_t unsplitCount_ = 0;
  double unsplitBound_ = std::numeric_limits<double>::infinity();
  bool depthFirst_ = false;
  double prunedAt_ = std::numeric_limits<double>::infinity();  // incumbent of the last pruneQueued()
  std::vector<BbNode*> primal_;  // heap, smallest Linf on top
  double lb_ = -std::numeric_limits<double>::infinity();
  double ub_ = std::numeric_limits<double>::infinity();
  bool open_ = true;
  double lastPrintTime_ = 0.0;
  double now_ = 0.0;
  double startTime_ = 0.0;
  std::uint64_t lineCount_ = 0;
  bool firstCall_ = true;
  std::uint16_t status_ = 0;
  std::int64_t rootIterations_ = 0;
};

// The search factory the MINLP configurations use: a BbSearch over the
// configuration's model, relaxation, dual solver, cut manager, handler and
// root node; none when the configuration has no dual solver or no root.
// `memoryBudget` is the bytes of node records the search may hold.
class MinlpConfiguration;
std::unique_ptr<BranchAndBound> makeBbSearch(MinlpConfiguration& configuration, bool exact,
                                             double memoryBudget = BbNodePool::kDefaultMemoryBudget,
                                             double depthFirstBudget = BbNodePool::kDefaultDepthFirstBudget);

}  // namespace vorlan
