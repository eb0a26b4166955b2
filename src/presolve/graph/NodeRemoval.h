// Removing nodes from the presolve graph.
//
// Two layers. removeNodes removes exactly the listed nodes: it refuses to
// cut a node out from under a parent that stays, tells the NodeListeners and
// compacts the graph. PDagCleaner decides what may go: from the nodes an
// action wants to drop, it takes those that lost every parent and walks down
// into their operands, taking every operand that in turn lost its last
// parent and carries no information of its own. The usual call sequence is
//
//   PDagCleaner cleaner;
//   cleaner.collectRemovable(dag, seeds);
//   removeNodes(dag, cleaner.output());
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

// Removes the listed nodes (repeats allowed) with their constraint and
// objective entries, renumbering the others (NodeListener::renumbered).
// Every parent of every listed node is checked first: when one is not
// listed, PreprocessorError "Cannot remove a node with parents" is thrown
// and the graph is left as it was, no listener told. Otherwise each listener
// receives removed(node) for each listed node in list order (every listed
// node already flagged MarkedForRemoval and fully readable), then the graph
// is compacted. An empty list does nothing. A listener's exception
// propagates and leaves the listed nodes marked and in place.
void removeNodes(PDag& dag, std::span<const PNode> nodes);

// How the cleaner judges its seeds.
//  - Orphaned: the seeds are nodes a rewrite has just cut loose after moving
//    their role and facts to the nodes that replace them; a seed goes as
//    soon as all its parents go, and an operand below goes when in addition
//    an edit would record no fact of its own for it (PNode::finalize).
//  - Judged: every node, seed or operand, goes only when all its parents go
//    and it carries no information beyond what its operands imply
//    (PNode::canBeDropped): the rule of the node remover, which seeds every
//    node of the graph.
enum class CleanerSeeds : std::uint8_t { Orphaned, Judged };

// Chooses the nodes that can be removed together with some seeds. Nothing
// recurses: the walk is a FIFO queue over per-node parent counters, so
// removal proceeds breadth-first from the parentless seeds downwards. The
// cleaner only reads the graph.
class PDagCleaner {
public:
  // Fills output() with the nodes to remove, in the order chosen (every
  // node after all its parents). Returns whether every distinct seed is in
  // it. A node examined stays when, tested in this order: a parent stays;
  // it is an objective; it is inconsistent; it is a constraint other than
  // [1, 1]; it is tagged; it carries information of its own, by `rule`.
  // Runs under downward rounding.
  bool collectRemovable(PDag& dag, std::span<const PNode> seeds, CleanerSeeds rule = CleanerSeeds::Orphaned);

  // Collects the nodes of [first, last) that can go, with the operands that
  // become unused, into output(); returns whether every distinct one of
  // them is in it. A node goes when no parent stays, it is no objective, it
  // may not fail (failable, or empty), it is no constraint unless its
  // bounds are [1, 1] and it is not tagged; an operand below in addition
  // only when neither its restriction marks nor its keep marks hold a bound
  // bit. Runs under downward rounding.
  bool collectFromRange(PDag& dag, const PNode* first, const PNode* last);

  // Collects the candidates left unused by a rewrite, with the operands that
  // become unused, into output(); returns whether every distinct candidate
  // is in it. Candidates and operands are judged alike: a node goes when no
  // parent stays, it is no objective, it may not fail, it is no constraint
  // unless its bounds are [1, 1], it is not tagged and neither its
  // restriction marks nor its keep marks hold a bound bit.
  bool collectUnused(PDag& dag, std::span<const PNode> candidates);

  // The rules of collectFromRange over the given seeds, except that an
  // operand reached that is not a seed goes only when PNode::canBeDropped
  // accepts it. Returns whether every distinct seed is in output().
  bool collectFromSet(PDag& dag, std::span<const PNode> seeds);

  // The nodes chosen by the last collectRemovable or collectFromRange.
  const std::vector<PNode>& output() const noexcept { return output_; }

private:
  void prepare(PDag& dag);
  void seed(std::span<const PNode> seeds);
  bool hasLiveParent(PNode node);
  void releaseOperands(PNode node);
  bool stays(PNode node);
  bool staysInRange(PNode node);
  bool staysUnused(PNode node);
  bool staysInSet(PNode node);
  template <class Stays>
  bool drain(Stays stays);

  std::deque<PNode> queue_;                   // nodes whose parent slots are all released
  std::vector<std::uint64_t> remainingParents_;  // per node: parent slots not yet released
  std::vector<PNode> output_;                 // in the order removed
  std::vector<bool> removed_;                 // per node: in output_
  std::vector<bool> seeded_;                  // per node: asked for by the caller
  std::uint32_t seedCount_ = 0;               // distinct seeds
  std::uint32_t removedSeeds_ = 0;            // distinct seeds in output_
  CleanerSeeds rule_ = CleanerSeeds::Orphaned;
};

}  // namespace vorlan
