// Detection of presence chains in the presolve graph: sequences x0, x1, ..
// of interval expressions in which each interval may be present only if its
// predecessor is, and, when present, starts no earlier than the
// predecessor's end plus a delay.
//
// Two matcher searches feed it. The first finds presence implications,
// presence(x1) <= presence(x0) written with leq/double_leq or
// geq/double_geq. The second, restricted to intervals met by the first,
// finds optional precedences: if(presence(x1), PREC, 1) or
// if(and(presence(x1), presence(x0)), PREC, 1), PREC being before(x0, x1),
// leq(E, start(x1)) or geq(start(x1), E), with E end(x0), a one-operand
// integer sum of end(x0) (delay: the sum's constant part) or a two-operand
// integer sum of end(x0) and a scalar v (delay: the lower bound of v, 1 when
// v's range is empty). A pair with both facts is a link; links are joined
// into chains, a link closing a cycle empties its chain, and every
// non-empty chain becomes one PresenceChain with node indices of the graph.
//
// The detector is built, used once and discarded. The hash containers are
// only searched, so their hashing does not affect the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "localsearch/intervals/PresenceChain.h"
#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class PDag;
struct PMatcherContext;

struct PNodeIndexHash {
  std::size_t operator()(const PNode& node) const noexcept { return std::hash<std::uint32_t>{}(node.index); }
};

struct PNodePairHash {
  std::size_t operator()(const std::pair<PNode, PNode>& p) const noexcept {
    const PNodeIndexHash h;
    return h(p.first) ^ (h(p.second) << 1);
  }
};

using PNodeSet = std::unordered_set<PNode, PNodeIndexHash>;

// presence(x1) <= presence(x0) over interval-class operands: x0 bound to
// slot 0, x1 to slot 1. The comparison need not be a constraint.
POrPattern presenceImplicationPattern();
// The optional precedence from x0 (slot 0) to x1 (slot 1), both members of
// *intervals (the pointer is kept; the set must outlive the pattern); a
// one-operand sum is bound to slot 2, the scalar of a two-operand sum to
// slot 3.
POrPattern optionalPrecedencePattern(const PNodeSet* intervals);

class PresenceChainDetector {
public:
  PresenceChainDetector() = default;

  // Runs both searches on `graph` (the implication search to its end
  // first), links the pairs and hands the chains over. Lengths are read
  // from each chained interval's IntervalDomain (a node without one counts
  // as having the full length range [0, +inf)).
  std::vector<PresenceChain> detect(PDag& graph);

  // Callbacks of the two searches.
  void recordImplication(const PMatcherContext& context);
  void recordPrecedence(const PMatcherContext& context);
  // Links every implication that has a precedence, in match order, then
  // turns every non-empty chain into a record.
  void buildChains();
  // Adds the link x0 -> x1 to the chains under construction.
  void addLink(PNode x0, PNode x1);

  const std::vector<std::pair<PNode, PNode>>& implications() const noexcept { return implications_; }
  const std::vector<std::vector<PNode>>& chains() const noexcept { return chains_; }
  const PNodeSet& implicationIntervals() const noexcept { return implicationIntervals_; }
  const std::vector<PresenceChain>& results() const noexcept { return results_; }

private:
  std::vector<std::pair<PNode, PNode>> implications_;
  // Indexed by chain number; a chain emptied by a merge keeps its number.
  std::vector<std::vector<PNode>> chains_;
  PNodeSet implicationIntervals_;
  std::unordered_map<PNode, std::vector<std::uint32_t>, PNodeIndexHash> chainsOfInterval_;
  std::unordered_map<std::pair<PNode, PNode>, double, PNodePairHash> precedenceDelays_;
  std::vector<PresenceChain> results_;
};

}  // namespace vorlan
